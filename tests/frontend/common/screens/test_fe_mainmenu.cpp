// The main menu's command screen on the sample pages "mainmenu" and
// "selectname", drawn on the soft driver and driven by scripted commands,
// events and a fake tick clock, over a fake network session: control
// states, the name rules (empty, cheat code), creating and deleting a
// profile, the attract movie after a minute without input, the sign-on
// going to the server list once the session reports "Connection Ok", and
// the password kept out of the saved profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_badges.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/screens/fe_mainmenu.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/update.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/bytes.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/cheat_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace fs = std::filesystem;

namespace {

int32_t g_now = 1000;
int32_t Now() { return g_now; }
int g_attracts = 0;
void CountAttract() { ++g_attracts; }

// A session that records the sign-on and connects nowhere.
class FakeSession : public NetSession {
 public:
  bool Join(int32_t kind, int32_t index, const char* address) override {
    joins.push_back({kind, index, address ? address : ""});
    status.store(NETSTATUS_CONNECTING);
    return true;
  }
  struct Call {
    int32_t kind, index;
    std::string address;
  };
  std::vector<Call> joins;
};

class MainMenuTest : public FEPageTest {
 protected:
  MainMenuTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageMenus | kFEPageArt | kFEPageText;
    o.strings = true;
    o.clock = Now;
    o.now = &g_now;
    o.cars = o.saveModules = true;
    o.factories = o.runtime = o.screens = o.commandLists = o.app = true;
    o.clearWarnings = false;
    return o;
  }
  void StartData() override {
    // The server list's page stands in as a bare page.
    tools::FeLayout list;
    list.screen = {"screen", "SCREEN.Plain", "", "", {{"screen", "ID_SERVERLIST", ""}, {"room", "NONE", ""}}};
    std::ofstream(FEFolder::tmp_ / tools::kFeSampleLayoutDir / "serverlist.lay") << tools::FeLayoutWriter_Layout(list);
    g_attracts = 0;
    FEMainScreen_SetAttractPlayer(&CountAttract);
    FECheatCodes_Reset();

    // Profiles: the save folder, the default profile and what it saves.
    fs::create_directories(FEFolder::tmp_ / "lists");
    FEProfiles_SetFolders({"save/", "lists/"});
    Write("lists", "vlx5-1.hud", HudWriter_LayoutBytes(HudWriter_Templates()));
    Write("lists", "vlx5-2.hud", HudWriter_OptionsBytes(HudWriter_Templates()));
  }
  void StartAccessors() override {
    const std::vector<uint8_t> knockout = tools::SavWriter_Knockout({});
    ByteReader r(knockout.data(), knockout.size());
    ASSERT_TRUE(Knockout_Load(r));
    accessors_.push_back(std::make_unique<FEStringAccessor>("UserList.NameInput", 0, 16, kFEAccessorLocal, true));
    accessors_.push_back(
        std::make_unique<FESpecialUserListCharVectAccessor>("UserList.UserList", 0, false, 0, nullptr, nullptr));
    accessors_.push_back(std::make_unique<FEStringAccessor>("COMMS.ACCOUNTID", 0, 32, kFEAccessorLocal, false));
    accessors_.push_back(
        std::make_unique<FEStringAccessor>(FEStringAccessor::kPasswordName, 0, 16, kFEAccessorLocal, false));
    accessors_.push_back(std::make_unique<FEIntAccessor>("Game.GameType", 0, 0, 0, 12, kFEAccessorLocal, nullptr));
    PlayerInfo_SetName("");
    PlayerInfo_SetNetworkName("");
    ASSERT_TRUE(FEProfiles_SaveDefault());
    FEPlayerDriverPicture_SetSelected(kFEDriverPictureNone);
    session_.readSettings = false;
    std::snprintf(session_.lobbyAddress, sizeof session_.lobbyAddress, "127.0.0.1");
    NetSession_Register(&session_);
  }
  void Begun() override {
    app_.GoToScreen("mainmenu", 0, true);
    Frames(40);
    screen_ = dynamic_cast<FEMainScreen*>(app_.GetCommandScreen());
    ASSERT_NE(screen_, nullptr);
  }
  void StopScreens() override { NetSession_Register(nullptr); }
  void StopAccessors() override { accessors_.clear(); }
  void StopData() override {
    FEProfiles_SetFolders({});
    FEMainScreen_SetAttractPlayer(nullptr);
    FECheatCodes_Reset();
  }
  // Frames with the clock moving `step` ticks each.
  void Frames(int n, int32_t step = 16) {
    for (int i = 0; i < n; ++i) {
      g_now += step;
      app_.SwitchScreens();
      if (FECallBackList* c = app_.GetCommandScreen()) c->Update();
      FEDialogs_UpdateAll();
    }
  }
  static std::string Layout(const char* name) { return name; }
  static FEStringAccessor* Text(const char* name) { return AccessorRegistry_FindAs<FEStringAccessor>(name); }
  static FECharVectAccessor* Users() { return AccessorRegistry_FindAs<FECharVectAccessor>("UserList.UserList"); }
  void Type(const char* text) {
    Text("UserList.NameInput")->Clear();
    Text("UserList.NameInput")->AppendText(text);
  }
  void OpenSelectName() {
    ASSERT_TRUE(screen_->RunCommand("CREATEPLAYERENTER"));
    app_.GoToScreen("selectname", 1, true);
    Frames(40);
    ASSERT_EQ(TopLayout(), Layout("selectname.lay"));
  }
  void SaveFrame(const char* file) {
    CapturePage(app_.GetTopScreen(), 0xFF000000u, 3, true);
    KeepFrame(file);
  }

  std::vector<std::unique_ptr<FEAccessor>> accessors_;
  FakeSession session_;
  FEMainScreen* screen_ = nullptr;
};

// The car lists follow the mode the menus choose.  Career (game type 4)
// admits a model kept out of every other mode (availability 3) and drops
// one kept out of the career (availability 2); the race set-up page, shown
// again, races (game type 0) with its own lists.
TEST_F(MainMenuTest, CareerAndTheSetUpPageEachRebuildTheCarListsForTheirGameType) {
  const struct {
    int16_t availability;
    bool inCareer, onSetUp;
  } cases[] = {{3, true, false}, {2, false, true}, {0, true, true}};
  auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
  ASSERT_NE(type, nullptr);
  auto listed = [] { return CarList_ModeList() && !CarList_ModeList()->empty(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.availability);
    CarListEntry e = tools::ListWriter_RefCar();
    e.availability = c.availability;
    const std::vector<uint8_t> bytes = tools::ListWriter_CarBytes({e});
    CarListSettings packs;
    packs.modelPackExists = [](const CarListEntry&) { return true; };
    CarList_LoadBytes(bytes.data(), bytes.size(), packs);
    app_.GoToScreen("mainmenu", 0, true);
    Frames(40);
    auto* menu = dynamic_cast<FEMainScreen*>(app_.GetCommandScreen());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->RunCommand("TOURNAMENT"));
    EXPECT_EQ(type->GetIndex(), kGameTypeCareer);
    EXPECT_EQ(listed(), c.inCareer);
    app_.GoToScreen("gamesetup", 0, true);
    Frames(40);
    ASSERT_EQ(TopLayout(), Layout("gamesetup.lay"));
    EXPECT_EQ(type->GetIndex(), 0);
    EXPECT_EQ(listed(), c.onSetUp);
  }
  CarList_Free();
}

TEST_F(MainMenuTest, SinglePlayerButtonsDisabledAndTheProtocolChoiceOffered) {
  for (const tools::FEMenuButton& b : tools::FEMenus_MainMenuButtons()) {
    SCOPED_TRACE(b.name);
    FEControl* c = Control(b.name);
    ASSERT_NE(c, nullptr);
    const bool offered = std::string(b.command) != "" || std::string(b.destination) != "";
    EXPECT_EQ(c->IsDisabled(), !offered);
  }
  for (const tools::FEMenuButton& b : tools::FEMenus_TrayButtons()) {
    SCOPED_TRACE(b.name);
    FEControl* c = Control(b.name);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsDisabled());
  }
  // A disabled button shows the dim face at its middle row (the shading
  // leaves the face's own colour there), an offered one its blue face.
  SaveFrame("mainmenu.tga");
  const int32_t x = tools::kFEMenuButtonX + tools::kFEMenuButtonW - 20;
  const int32_t y0 = tools::kFEMenuButtonY + tools::kFEMenuButtonH / 2;
  const int32_t profiles = 7;  // "Profiles" in the button table
  EXPECT_TRUE(Near(At(x, y0), 0x262626)) << std::hex << At(x, y0);
  EXPECT_TRUE(Near(At(x, y0 + profiles * tools::kFEMenuButtonStep), 0x2C4A6E))
      << std::hex << At(x, y0 + profiles * tools::kFEMenuButtonStep);
  // A disabled button's caption is grey (no white letters in its box); an
  // offered one's is white.
  auto white = [&](int32_t row) {
    int32_t n = 0;
    const int32_t top = tools::kFEMenuButtonY + row * tools::kFEMenuButtonStep;
    for (int32_t y = top + 4; y < top + tools::kFEMenuButtonH - 4; ++y)
      for (int32_t px = tools::kFEMenuButtonX + 6; px < tools::kFEMenuButtonX + 110; ++px) {
        const uint32_t c = At(px, y);
        n += (c >> 16 & 0xFF) > 0xE8 && (c >> 8 & 0xFF) > 0xE8 && (c & 0xFF) > 0xE8;
      }
    return n;
  };
  for (int32_t row = 0; row < profiles; ++row) EXPECT_EQ(white(row), 0) << tools::FEMenus_MainMenuButtons()[size_t(row)].name;
  EXPECT_GT(white(profiles), 20) << "the Profiles caption";
}

TEST_F(MainMenuTest, EmptyNameDoesNothingAndACheatNameMakesNoProfile) {
  OpenSelectName();
  SaveFrame("selectname.tga");
  EXPECT_TRUE(Control("ID_CREATEPLAYEROKBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_REMOVEBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_CONTINUEBUTTON")->IsDisabled());
  screen_->RunCommand("CREATEPLAYERDONE");
  Frames(4);
  EXPECT_EQ(TopLayout(), Layout("selectname.lay"));
  EXPECT_EQ(screen_->LastMessage(), 0);
  EXPECT_TRUE(FEProfiles_ListUserNames().empty());

  // A cheat code: the first row's bit is set, the field cleared, no file.
  const tools::PlainCheatCode code = tools::CheatWriter_PlainCodes()[0];
  const int32_t bit = code.bit;
  ASSERT_FALSE(FECheatCodes_IsActive(bit));
  Type(code.text);
  Frames(1);
  EXPECT_FALSE(Control("ID_CREATEPLAYEROKBUTTON")->IsDisabled());
  screen_->RunCommand("CREATEPLAYERDONE");
  Frames(4);
  EXPECT_TRUE(FECheatCodes_IsActive(bit));
  EXPECT_STREQ(Text("UserList.NameInput")->GetText(), "");
  EXPECT_TRUE(FEProfiles_ListUserNames().empty());
  EXPECT_EQ(TopLayout(), Layout("selectname.lay"));
}

// The new-profile field takes a name of at most kFEProfileNameLength
// letters, and the label over it says so.
TEST_F(MainMenuTest, TheProfilePageSaysHowLongANameMayBe) {
  OpenSelectName();
  FEControl* label = Control("ID_NEWNAMELABEL");
  ASSERT_NE(label, nullptr);
  auto* caption = dynamic_cast<FETextPart*>(label->GetPartAt(label->FindPart("caption")));
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(std::string(caption->GetText()), "New profile (" + std::to_string(kFEProfileNameLength) + " letters at most)");
  SaveFrame("selectname-limit.tga");
}

TEST_F(MainMenuTest, CreateThenDeleteAProfileAfterQuestion803) {
  OpenSelectName();
  Type("Anna");
  screen_->RunCommand("CREATEPLAYERDONE");
  Frames(40);
  // Made in the slot of no picture (8), loaded, and the layer closed.
  EXPECT_EQ(FEProfiles_ListUserNames(), std::vector<std::string>{"8Anna"});
  EXPECT_STREQ(PlayerInfo_GetName(), "Anna");
  EXPECT_EQ(TopLayout(), Layout("mainmenu.lay"));
  EXPECT_EQ(screen_->LastMessage(), 0);

  // The same name again: refused with 801, nothing new.
  OpenSelectName();
  SaveFrame("selectname-anna.tga");
  Type("Anna");
  screen_->RunCommand("CREATEPLAYERDONE");
  Frames(4);
  EXPECT_EQ(screen_->LastMessage(), kMainMenuNameTakenString);
  EXPECT_EQ(FEProfiles_ListUserNames(), std::vector<std::string>{"8Anna"});
  FEDialogs_Shutdown();

  ASSERT_EQ(Users()->GetStrings(), std::vector<std::string>{"8Anna"});
  Frames(1);
  EXPECT_FALSE(Control("ID_REMOVEBUTTON")->IsDisabled());
  EXPECT_FALSE(Control("ID_CONTINUEBUTTON")->IsDisabled());
  // Answered no: the profile stays; yes: it goes and the list empties.
  for (const int32_t answer : {0, 1}) {
    SCOPED_TRACE(answer);
    screen_->RunCommand("REMOVEPLAYER");
    FEDialogTwoItem* q = screen_->DeleteQuestion();
    ASSERT_FALSE(q->IsClosed());
    q->Answer(answer);
    Frames(2);
  }
  EXPECT_TRUE(FEProfiles_ListUserNames().empty());
  EXPECT_TRUE(Users()->GetStrings().empty());
  EXPECT_FALSE(fs::exists(Abs("save", "8Anna.sav")));
  // Anna was the loaded player: no one is now, and no list names her.
  EXPECT_STREQ(PlayerInfo_GetName(), "");
  EXPECT_FALSE(fs::exists(Abs("save", "player.lst")));
  EXPECT_EQ(screen_->LastMessage(), kMainMenuNameTakenString);  // no failure shown
  Frames(1);
  EXPECT_TRUE(Control("ID_REMOVEBUTTON")->IsDisabled());
}

// Continue on a damaged profile: the page stays, the player stays who they
// were, and the message (806) says where the file's bytes are kept; the
// list no longer offers the profile.
TEST_F(MainMenuTest, ADamagedProfileIsToldAndKeptAside) {
  PlayerInfo_SetName("Carl");
  std::vector<uint8_t> damaged = tools::SavWriter_Bytes(tools::SavWriter_SampleSections());
  damaged.pop_back();
  Write("save", "4Zed.sav", damaged);
  OpenSelectName();
  FEProfiles_RebuildUserList();
  ASSERT_EQ(Users()->GetStrings(), std::vector<std::string>{"4Zed"});
  Users()->SetIndex(0);
  screen_->RunCommand("SETNAMETHENBACK");
  Frames(20);
  EXPECT_EQ(TopLayout(), Layout("selectname.lay"));
  EXPECT_EQ(screen_->LastMessage(), kMainMenuLoadFailedString);
  // The one open dialog's lines, one blank apart.
  std::vector<FEDialog*> open;
  for (int32_t i = 0; i < FEDialogs_Count(); ++i)
    if (!FEDialogs_At(i)->IsClosed()) open.push_back(FEDialogs_At(i));
  ASSERT_EQ(open.size(), 1u);
  std::string shown;
  const FETextBlock& block = open[0]->GetTextBlock();
  for (int32_t i = 0; i < block.GetLineCount(); ++i) shown += (i ? " " : "") + std::string(block.GetLine(i));
  EXPECT_EQ(shown, "The profile could not be loaded. The file 4Zed.sav is damaged. It is kept as 4Zed.sav.bad.");
  SaveFrame("selectname-damaged.tga");
  EXPECT_STREQ(PlayerInfo_GetName(), "Carl");
  EXPECT_FALSE(fs::exists(Abs("save", "4Zed.sav")));
  EXPECT_TRUE(Users()->GetStrings().empty());
  // Told once.
  FEDialogs_Shutdown();
  Frames(4);
  EXPECT_FALSE(FEDialogs_AnyOpen());
}

TEST_F(MainMenuTest, AMinuteWithoutInputStartsTheAttractMovie) {
  Frames(1, 0);
  const int32_t start = g_now;
  // Input half-way restarts the count.
  g_now = start + kMainMenuIdleTicks / 2;
  app_.HandleEvent(FERT::MouseMoveEvent(600, 20));
  const int32_t moved = g_now;
  g_now = moved + kMainMenuIdleTicks;
  screen_->Update();
  EXPECT_EQ(g_attracts, 0) << "exactly a minute is not past it";
  g_now = moved + kMainMenuIdleTicks + 1;
  screen_->Update();
  EXPECT_EQ(g_attracts, 1);
  // The count starts again from the movie.
  g_now += kMainMenuIdleTicks;
  screen_->Update();
  EXPECT_EQ(g_attracts, 1);
  g_now += 1;
  screen_->Update();
  EXPECT_EQ(g_attracts, 2);
}

TEST_F(MainMenuTest, SignOnGoesToTheServerListAtStatus4WithThePasswordInTheSessionOnly) {
  Text("COMMS.ACCOUNTID")->AppendText("racer");
  Text(FEStringAccessor::kPasswordName)->AppendText("secret99");
  PlayerInfo_SetNetworkName("Anna");
  screen_->RunCommand("SIGNON");
  ASSERT_EQ(session_.joins.size(), 1u);
  EXPECT_EQ(session_.joins[0].kind, 1);
  EXPECT_EQ(session_.joins[0].address, "127.0.0.1");
  EXPECT_STREQ(session_.persona, "racer");
  EXPECT_STREQ(session_.password, "secret9");  // 7 characters at most
  EXPECT_STREQ(session_.playerName, "Anna");
  EXPECT_TRUE(screen_->SignOnPending());
  // Connecting (3) and a refused account (6) stay on the menu.
  for (const int32_t status : {int32_t(NETSTATUS_CONNECTING), int32_t(NETSTATUS_BADACCOUNT)}) {
    session_.status.store(status);
    Frames(20);
    EXPECT_EQ(TopLayout(), Layout("mainmenu.lay"));
    EXPECT_TRUE(screen_->SignOnPending());
  }
  session_.status.store(NETSTATUS_OK);
  screen_->Update();
  EXPECT_FALSE(screen_->SignOnPending());
  Frames(40);
  EXPECT_EQ(TopLayout(), Layout("serverlist.lay"));
  // The saved profile never holds the password.
  ASSERT_TRUE(FEProfiles_Save("Anna", 1));
  std::ifstream f(Abs("save", "1Anna.sav"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
}

}  // namespace

// Sign on goes online: the update check (SETMODENET) runs first, and the
// line under the button, empty until then, says what it found.  This
// build's service finds nothing: no dialog stays and the sign-on goes on.
// A service that wants a repair is told with 77, one that offers an update
// with 812 and the update's size; closing either ends the check without
// going online.
TEST_F(MainMenuTest, SignOnRunsTheUpdateCheckFirstAndItsLineShowsWhatItFound) {
  struct Service : UpdateService {
    int32_t repair = 0, available = 0;
    intptr_t InitUpdate(const char*, const char*) override { return 1; }
    int32_t IsPrepareNeeded(intptr_t) override { return 0; }
    int32_t IsRepairNeeded(intptr_t) override { return repair; }
    int32_t IsUpdateAvailable(intptr_t, uint32_t* size) override {
      *size = 3072;
      return available;
    }
    void TermUpdate(intptr_t) override {}
  };
  Service repair, offer;
  repair.repair = 1;
  offer.available = 1;
  const std::string nothing = FEStrings_Get(kMainMenuNoUpdateString);
  ASSERT_FALSE(nothing.empty());
  const struct {
    const char* name;
    UpdateService* service;
    std::string dialog, line;
    size_t joins;
  } rows[] = {{"this build's", nullptr, "", nothing, 1},
              {"a repair", &repair, FEStrings_Get(kMainMenuRepairString), FEStrings_Get(kMainMenuRepairString), 0},
              {"an update", &offer, std::string(FEStrings_Get(kMainMenuUpdateOfferString)) + " (3.0KB)",
               FEStrings_Get(kMainMenuUpdateOfferString), 0}};
  const int32_t taverlin = gGameSetup.taverlin;
  gGameSetup.taverlin = 1;  // the check switched on
  auto openDialog = []() -> FEDialog* {
    for (int32_t i = FEDialogs_Count() - 1; i >= 0; --i)
      if (!FEDialogs_At(i)->IsClosed()) return FEDialogs_At(i);
    return nullptr;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GameUpdater().ResetForTest();
    GameUpdater().SetService(row.service);
    FEComms_SetUpdateNote("");
    session_.joins.clear();
    session_.status.store(NETSTATUS_IDLE);
    app_.GoToScreen("mainmenu", 0, true);
    Frames(40);
    screen_ = dynamic_cast<FEMainScreen*>(app_.GetCommandScreen());
    ASSERT_NE(screen_, nullptr);
    auto* line = dynamic_cast<FEAccessorWatch*>(Control("ID_UPDATENOTE"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(FEComms_UpdateNote(), "");  // no check ran yet
    EXPECT_TRUE(line->IsHidden());
    FEControl* button = Control("ID_SIGNONBUTTON");
    ASSERT_NE(button, nullptr);
    const FERT::Rect r = button->GetBounds();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    app_.HandleEvent(FERT::MouseMoveEvent(x, y));
    app_.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
    app_.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
    Frames(1);
    GameUpdater().WaitForCheck();
    Frames(30);
    FEDialog* d = openDialog();
    std::string shown;
    for (int32_t l = 0; d && l < d->GetTextBlock().GetLineCount(); ++l)
      shown += (l ? " " : "") + std::string(d->GetTextBlock().GetLine(l));
    EXPECT_EQ(shown, row.dialog);
    EXPECT_EQ(FEComms_UpdateNote(), row.line);
    EXPECT_FALSE(line->IsHidden());
    EXPECT_EQ(screen_->UpdateCheckPending(), !row.dialog.empty());
    if (d) {
      // Closed with its button (an offer's second, "no").
      FEDialogButton* b = nullptr;
      if (auto* one = dynamic_cast<FEDialogOneItemNonSelfDeleting*>(d)) b = one->Button();
      if (auto* two = dynamic_cast<FEDialogTwoItem*>(d)) b = two->Second();
      ASSERT_NE(b, nullptr);
      b->Press();
      Frames(2);
      EXPECT_FALSE(screen_->UpdateCheckPending());
      EXPECT_EQ(openDialog(), nullptr);
      Frames(10);
    }
    // Online only after a check that found nothing.
    EXPECT_EQ(session_.joins.size(), row.joins);
  }
  GameUpdater().SetService(nullptr);
  GameUpdater().ResetForTest();
  FEComms_SetUpdateNote("");
  gGameSetup.taverlin = taverlin;
}
