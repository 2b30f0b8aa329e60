// Screens, the screen cache, layers and navigation, and command screens on
// the sample pages: fade timing on an injected tick clock, cache keys,
// screen attributes and their defaults, the backdrop choice, one request a
// frame, histories and closing layers, covering, music, and the commands.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_racelaunch.h"
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/common/screens/fe_records_screens.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/parts.h"
#include "frontend/fert/window.h"
#include "game/common/app/app_main.h"
#include "game/common/audio/audio_music.h"
#include "tools/lib/big_writer.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/audio/audio_game.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/headless.h"
#include "tests/common/error_capture.h"
#include "tests/common/layout_damage.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/common/fe_script_button.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

int32_t g_ticks = 0;
int32_t Ticks() { return g_ticks; }

int64_t g_freeTexture = 64 << 20;
uint64_t g_physical = 256u << 20;
int64_t FreeTexture() { return g_freeTexture; }
uint64_t Physical() { return g_physical; }

class ScreensTest : public FEPageTest {
 protected:
  ScreensTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.display = o.drawList = o.heap = false;
    o.folders = FEPage_RunFolders();
    o.samples = kFEPageLayouts | kFEPageControls;  // the controls: the options page's templates
    o.clock = Ticks;
    o.now = &g_ticks;
    o.factories = true;
    o.parts = o.controls = false;
    o.runtime = o.screens = o.commandLists = true;
    o.metrics = false;
    o.clearErrors = false;
    return o;
  }
  void StartRuntime() override { SetMachine(false, false); }
  void Ending() override {
    app_.EndForTest();
    // A launch a test left (a test drive, a network game's way) is not the
    // next test's last race.
    FEEntry_SetFirstRun(true);
  }
  // A run's audio page starts the sound library when its quality is not
  // the one applied; the program shuts it down at its end, as here.
  void StopApp() override { AudioCmn_Shutdown(); }
  void StopLast() override { FEMachine_SetProbe(FEMachineProbe{}); }
  static void SetMachine(bool lite, bool lowMemory) {
    g_freeTexture = lite ? 1000 : 64 << 20;
    g_physical = lowMemory ? 16u << 20 : 256u << 20;
    FEMachineProbe p;
    p.freeTextureBytes = &FreeTexture;
    p.physicalBytes = &Physical;
    FEMachine_SetProbe(p);
    FEScreen_SetMetrics(640, 480, 640, 480, 16);
  }
  // Frames with the clock moving `step` ticks each, until the layers settle.
  void Frames(int n, int32_t step = 16) {
    for (int i = 0; i < n; ++i) {
      g_ticks += step;
      app_.SwitchScreens();
      if (FECallBackList* c = app_.GetCommandScreen()) c->Update();
    }
  }
  static std::string Layout(const char* name) { return std::string(tools::kFeSampleLayoutDir) + name; }
  // The application begun on that page, `frames` frames on.
  void BeginAt(const char* page, int frames) {
    app_.BeginForTest();
    app_.GoToScreen(page, 0, true);
    Frames(frames);
  }
};

TEST_F(ScreensTest, FadeRunsHalfASecondAfterThreeUpdatesOfGrace) {
  struct Case {
    bool in;
    int32_t ticksAfterStart;
    int32_t amount, state;
  };
  const Case cases[] = {
      {true, 0, 512, FEMenu::kFadingIn},  {true, 32, 256, FEMenu::kFadingIn}, {true, 63, 8, FEMenu::kFadingIn},
      {true, 64, 0, FEMenu::kShown},      {true, 500, 0, FEMenu::kShown},     {false, 0, 0, FEMenu::kFadingOut},
      {false, 16, 128, FEMenu::kFadingOut}, {false, 64, 512, FEMenu::kHidden},
  };
  for (const Case& c : cases) {
    FEMenu m;
    m.SetFade(c.in ? 512 : 0, c.in ? FEMenu::kHidden : FEMenu::kShown);
    c.in ? m.FadeIn() : m.FadeOut();
    for (int i = 0; i < 3; ++i) {  // the grace: the clock may run, nothing moves
      g_ticks += 40;
      m.UpdateFade();
      EXPECT_EQ(m.GetFadeAmount(), c.in ? 512 : 0);
    }
    m.UpdateFade();  // the fourth update starts the clock
    g_ticks += c.ticksAfterStart;
    m.UpdateFade();
    EXPECT_EQ(m.GetFadeAmount(), c.amount) << c.in << " " << c.ticksAfterStart;
    EXPECT_EQ(m.GetFadeState(), c.state) << c.in << " " << c.ticksAfterStart;
  }
}

TEST_F(ScreensTest, CacheKeysIgnoreCaseAndAddLayOnlyWhenMissing) {
  FEMenu* a = FEScreenCache_Get("GameSetup");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FEScreenCache_Get("gamesetup.lay"), a);
  EXPECT_EQ(FEScreenCache_Get("GAMESETUP.LAY"), a);
  EXPECT_NE(FEScreenCache_Get("second"), a);
  EXPECT_EQ(a->GetLayoutName(), Layout("gamesetup.lay"));
  // Made but not loaded: the controls come with the first showing.
  EXPECT_FALSE(a->IsLoaded());
  EXPECT_EQ(a->GetChildCount(), 0);
  a->Load();
  const auto& pages = tools::FeLayoutWriter_FrontendLayouts();
  ASSERT_EQ(pages[0].file, "gamesetup.lay");
  EXPECT_EQ(a->GetChildCount(), int32_t(pages[0].layout.controls.size()));
  EXPECT_EQ(FEScreenCache_Count(), 2);
}

TEST_F(ScreensTest, ScreenAttributesAndTheirDefaults) {
  struct Case {
    const char* layout;
    const char* screen;
    const char* callbacks;
    const char* room;
    int32_t canPlay;
    const char* music;
  };
  const Case cases[] = {
      {"gamesetup", "ID_MOVIEOVAL", "ID_MAINSCREEN", "ID_NONE", 0, "NONE"},
      {"sample", "SAMPLE", "SAMPLEMENU", "ID_NONE", 1, "menu.mus"},
      {"screenempty", "ID_SCREEN", "ID_NONE", "ID_TESTROOM", 0, ""},
  };
  for (const Case& c : cases) {
    FEMenu* m = FEScreenCache_Get(c.layout);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDataScreen(), c.screen) << c.layout;
    EXPECT_EQ(m->GetDataCallBackList(), c.callbacks) << c.layout;
    EXPECT_EQ(m->GetDataRoom(), c.room) << c.layout;
    EXPECT_EQ(m->GetCanPlayGame(), c.canPlay) << c.layout;
    EXPECT_EQ(m->GetMusicFile(), c.music) << c.layout;
  }
}

TEST_F(ScreensTest, BackdropByIdAndMachine) {
  struct Case {
    bool lite, lowMemory;
    int32_t inRace;
    const char* id;
    const char* layout;  // null: none
  };
  const Case cases[] = {
      {false, false, 0, "ID_SCREEN", "screenempty"},
      {false, false, 0, "ID_DARKOVAL", "screendarkoval"},
      {false, false, 0, "ID_MOVIEOVAL", "screenmovieoval"},
      {false, false, 0, "id_screen", nullptr},  // IDs compare exactly
      {false, false, 0, "ID_ELSEWHERE", nullptr},
      {true, false, 0, "ID_SCREEN", "screenveryempty"},
      {true, false, 0, "ID_DARKOVAL", "screenveryempty"},
      {true, false, 0, "ID_FULLOVAL", "screenfulloval"},
      {true, false, 0, "ID_ELSEWHERE", "screenveryempty"},
      {true, false, 0, "ID_OPTIONOVAL", "screenoptionoval"},  // lite outside the race
      {true, false, 1, "ID_OPTIONOVAL", "screenoptionovallite"},
      {false, true, 1, "ID_OPTIONOVAL", "screenoptionovallite"},
      {false, false, 1, "ID_OPTIONOVAL", "screenoptionoval"},
  };
  for (const Case& c : cases) {
    SetMachine(c.lite, c.lowMemory);
    app_.BeginForTest(c.inRace);
    const char* got = FEScreenCache_BackdropLayout(c.id);
    if (c.layout) EXPECT_STREQ(got, c.layout) << c.id;
    else EXPECT_EQ(got, nullptr) << c.id;
    app_.EndForTest();
  }
  SetMachine(false, false);
  FEMenu* b = FEScreenCache_GetBackdrop("ID_SCREEN");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->GetScreenId(), "ID_SCREEN");
  EXPECT_TRUE(b->IsLoaded());  // backdrops load in full at once
  // An ID that names no backdrop gets the plain one, under that ID.
  FEMenu* plain = FEScreenCache_GetBackdrop("ID_ELSEWHERE");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetLayoutName(), Layout("screenempty.lay"));
  EXPECT_STREQ(plain->GetScreenId(), "ID_ELSEWHERE");
}

TEST_F(ScreensTest, FirstRequestOfAFrameWinsAndTheHistoryHoldsItOnce) {
  BeginAt("gamesetup", 10);
  app_.GoToScreen("second", 0, true);
  app_.GoToScreen("second", 0, true);
  app_.GoToScreen("options", 0, true);
  EXPECT_EQ(app_.GetLayer(0)->History(), (std::vector<std::string>{"gamesetup", "second"}));
  Frames(20);
  EXPECT_EQ(TopLayout(), Layout("second.lay"));
  EXPECT_TRUE(app_.GetTopScreen()->IsShown());
  // The base screen chose the backdrop and the plain command screen.
  ASSERT_NE(app_.GetBackdrop(), nullptr);
  EXPECT_STREQ(app_.GetBackdrop()->GetScreenId(), "ID_SCREEN");
  ASSERT_NE(app_.GetCommandScreen(), nullptr);
  EXPECT_STREQ(app_.GetCommandScreen()->GetScreenId(), "ID_NONE");
}

TEST_F(ScreensTest, PopUpLayerGoesBackThenCloses) {
  BeginAt("options", 10);
  app_.GoToScreen("gamesetup", 1, true);
  Frames(10);
  app_.GoToScreen("second", 0, true);
  Frames(20);
  ASSERT_EQ(app_.LayerCount(), 2);
  EXPECT_EQ(app_.GetLayer(1)->History(), (std::vector<std::string>{"gamesetup", "second"}));
  // The pop-up covers the page below.
  EXPECT_TRUE(app_.GetLayer(0)->current->IsCovered());
  EXPECT_FALSE(app_.GetLayer(1)->current->IsCovered());

  app_.GoBack(0);
  Frames(20);
  EXPECT_EQ(app_.GetLayer(1)->History(), (std::vector<std::string>{"gamesetup"}));
  EXPECT_EQ(TopLayout(), Layout("gamesetup.lay"));

  app_.GoBack(0);
  EXPECT_TRUE(app_.GetLayer(1)->History().empty());
  EXPECT_EQ(app_.LayerCount(), 2);  // until its screen has faded out
  Frames(20);
  EXPECT_EQ(app_.LayerCount(), 1);
  EXPECT_EQ(TopLayout(), Layout("options.lay"));
  EXPECT_FALSE(app_.GetTopScreen()->IsCovered());
}

TEST_F(ScreensTest, ModeMinusOneOnTheOnlyLayerActsLikeModeZero) {
  BeginAt("gamesetup", 10);
  app_.GoToScreen("second", -1, true);
  Frames(20);
  EXPECT_EQ(app_.LayerCount(), 1);
  EXPECT_EQ(TopLayout(), Layout("second.lay"));
}

TEST_F(ScreensTest, LayerZeroEmptiedKeepsItsBackdropAndCommandScreen) {
  BeginAt("gamesetup", 20);
  FEMenu* backdrop = app_.GetBackdrop();
  FECallBackList* commands = app_.GetCommandScreen();
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(commands, nullptr);
  app_.GoBack(0);  // past the first page
  Frames(30);
  EXPECT_EQ(app_.LayerCount(), 1);
  EXPECT_EQ(app_.GetTopScreen(), nullptr);
  EXPECT_EQ(app_.GetBackdrop(), backdrop);
  EXPECT_EQ(app_.GetCommandScreen(), commands);
  // A page can come back into it.
  app_.GoToScreen("second", 0, true);
  Frames(20);
  EXPECT_EQ(TopLayout(), Layout("second.lay"));
}

TEST_F(ScreensTest, MusicFollowsTheBaseScreen) {
  app_.BeginForTest();
  app_.GoToScreen("screenempty", 0, true);  // no music text
  EXPECT_EQ(app_.GetMusicName(), "menu*");
  Frames(20);
  app_.GoToScreen("gamesetup", 0, true);
  EXPECT_EQ(app_.GetMusicName(), "NONE");
}

// The menus shuffle their songs whatever the race's order setting; once the
// frontend has left, music follows the setting again.
TEST_F(ScreensTest, MenuMusicIsShuffledWhileTheFrontendRuns) {
  Write("save", "zzzmenus.viv",
        tools::big_write(1, {{"menu-A-One", std::vector<uint8_t>(16, 0)},
                             {"menu-B-Two", std::vector<uint8_t>(16, 0)},
                             {"menu-C-Three", std::vector<uint8_t>(16, 0)}}));
  std::map<int, std::string> folders = FEPage_RunFolders();
  folders[29] = Abs("save", "").string();
  FEPage_ParseInstallPaths(folders);
  AudioMusic_Init(0, 0, "menus");
  ASSERT_EQ(AudioMusic_Globals().songCount, 3);
  AudioMusic_Globals().volume = 100;
  gGameSetup.randomPlaylist = 0;
  app_.BeginForTest();
  app_.GoToScreen("screenempty", 0, true);  // the menus' songs, "menu*"
  EXPECT_EQ(app_.GetMusicName(), "menu*");
  EXPECT_EQ(AudioMusic_Globals().length, 3);
  EXPECT_EQ(AudioMusic_Globals().random, 1);
  app_.EndForTest();
  AudioMusic_Play(nullptr, 0);  // a race's start
  EXPECT_EQ(AudioMusic_Globals().random, 0);
  AudioMusic_Close();
}

TEST_F(ScreensTest, UnknownBackdropKeepsTheOneShown) {
  BeginAt("gamesetup", 20);
  FEMenu* backdrop = app_.GetBackdrop();
  ASSERT_NE(backdrop, nullptr);
  app_.GoToScreen("sample", 0, true);  // "SAMPLE" has no backdrop
  Frames(30);
  EXPECT_EQ(TopLayout(), Layout("sample.lay"));
  EXPECT_EQ(app_.GetBackdrop(), backdrop);
  EXPECT_TRUE(backdrop->IsShown());
}

// A first page whose ID names no backdrop (as the lobby a game hosted from
// the command line opens on) shows the plain backdrop, fully, as the same
// page reached from another page keeps that page's.
TEST_F(ScreensTest, AFirstPageOfAnUnknownBackdropShowsThePlainOne) {
  BeginAt("sample", 30);
  ASSERT_EQ(TopLayout(), Layout("sample.lay"));
  FEMenu* backdrop = app_.GetBackdrop();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->GetLayoutName(), Layout("screenempty.lay"));
  EXPECT_TRUE(backdrop->IsShown());
}

TEST_F(ScreensTest, UnregisteredCommandScreenIsAPlainOne) {
  BeginAt("sample", 20);
  FECallBackList* c = app_.GetCommandScreen();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->GetScreenId(), "SAMPLEMENU");
  EXPECT_TRUE(c->HasCommand("QUIT"));
  EXPECT_TRUE(testing_support::warning_contains("SAMPLEMENU"));
}

// The factory's command screen opens its first-visit page once it is the
// command screen: the welcome, whose flag it sets.
TEST_F(ScreensTest, FactoryScreenStartsWhenItBecomesTheCommandScreen) {
  FECallBackListRegistry_Register("SAMPLEMENU",
                                  [](const char* id) -> FECallBackList* { return new FEFactoryCallBackList(id); });
  FECallBackListRegistry_Build();
  PlayerInfo_Init();
  app_.BeginForTest();
  app_.GoToScreen("sample", 0, true);
  EXPECT_FALSE(PlayerInfo_IsFactoryWelcomeSeen());
  Frames(20);
  ASSERT_NE(dynamic_cast<FEFactoryCallBackList*>(app_.GetCommandScreen()), nullptr);
  EXPECT_TRUE(PlayerInfo_IsFactoryWelcomeSeen());
  PlayerInfo_Free();
}

TEST_F(ScreensTest, CommandsByName) {
  BeginAt("gamesetup", 20);
  FECallBackList* c = app_.GetCommandScreen();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->RunCommand("NOSUCHCOMMAND"));
  int runs = 0;
  static int* counter;
  counter = &runs;
  c->AddCommand("PING", [](FECallBackList*) { ++*counter; });
  c->AddCommand("PING", [](FECallBackList*) { *counter += 10; });  // replaces
  EXPECT_TRUE(c->RunCommand("PING"));
  EXPECT_EQ(runs, 10);

  EXPECT_TRUE(c->RunCommand("OPTIONS"));
  Frames(20);
  EXPECT_EQ(TopLayout(), Layout("options.lay"));
  ASSERT_NE(app_.GetCommandScreen(), nullptr);
  EXPECT_TRUE(app_.GetCommandScreen()->RunCommand("GOBACK"));
  Frames(20);
  EXPECT_EQ(TopLayout(), Layout("gamesetup.lay"));
}

// A control's place is looked up from the top layer down: the first open
// page that has a control of the name gives its "pos"; none leaves the
// outputs as they were, and the x of a name nobody has is 0.
TEST_F(ScreensTest, ControlPositionsComeFromTheTopmostPageThatHasThem) {
  EXPECT_EQ(FEApplication_GetControlX("ID_QUIT"), 0);  // no application
  BeginAt("gamesetup", 20);
  app_.GoToScreen("options", 1, true);
  Frames(20);
  ASSERT_EQ(app_.LayerCount(), 2);
  auto posIn = [](FEMenu* page, const char* name) { return page->GetChildAt(page->FindChild(name))->GetPos(); };
  FEMenu* setup = app_.GetLayer(0)->current;
  FEMenu* options = app_.GetLayer(1)->current;
  ASSERT_GE(setup->FindChild("ID_QUIT"), 0);
  ASSERT_GE(options->FindChild("ID_QUIT"), 0);
  ASSERT_LT(options->FindChild("ID_PLAY"), 0);
  ASSERT_NE(posIn(setup, "ID_QUIT"), posIn(options, "ID_QUIT"));
  struct Row {
    const char* name;
    bool found;
    FERT::Point pos;
  } rows[] = {
      {"ID_QUIT", true, posIn(options, "ID_QUIT")},  // on both pages: the top one's
      {"ID_PLAY", true, posIn(setup, "ID_PLAY")},    // only under the top page
      {"ID_NOSUCHCONTROL", false, {-7, -9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int32_t x = -7, y = -9;
    EXPECT_EQ(app_.FindControlPos(r.name, &x, &y), r.found);
    EXPECT_EQ((FERT::Point{x, y}), r.pos);
    EXPECT_EQ(FEApplication_GetControlX(r.name), r.found ? r.pos.x : 0);
  }
}

// The set-up page's command screen steps the track lists, wrapping, and
// notes the direction the track selection animates in.
TEST_F(ScreensTest, TrackSteppersWrapAndNoteTheirDirection) {
  AccessorRegistry_Create();
  {
    std::vector<std::unique_ptr<FEPositionableAccessor>> lists;
    for (const char* name : {"Track1.Track", "Knockout.Track", "Tournament.RemainingTracks", "LoopedTrack.Track"})
      lists.push_back(std::make_unique<FEPositionableAccessor>(name, 0, 4, kFEAccessorLocal, false, nullptr, nullptr));
    app_.BeginForTest();
    app_.GoToScreen("gamesetup", 0, true);
    Frames(20);
    FECallBackList* c = app_.GetCommandScreen();
    ASSERT_NE(c, nullptr);
    struct Row {
      const char* command;
      const char* accessor;
      int32_t from, to, direction;
    } rows[] = {
        {"TRACK1INC", "Track1.Track", 1, 2, 0},
        {"TRACK1INC", "Track1.Track", 3, 0, 0},
        {"TRACK1DEC", "Track1.Track", 0, 3, 1},
        {"KNOCKOUTTRACKINC", "Knockout.Track", 3, 0, 0},
        {"KNOCKOUTTRACKDEC", "Knockout.Track", 2, 1, 1},
        {"TOURNREMAININC", "Tournament.RemainingTracks", 0, 1, 0},
        {"TOURNREMAINDEC", "Tournament.RemainingTracks", 0, 3, 1},
        {"LOOPEDINC", "LoopedTrack.Track", 2, 3, 0},
        {"LOOPEDDEC", "LoopedTrack.Track", 0, 3, 1},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.command);
      auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(r.accessor);
      ASSERT_NE(a, nullptr);
      a->SetIndex(r.from);
      FECallBackList_Flags().trackStepDirection = 1 - r.direction;
      EXPECT_TRUE(c->RunCommand(r.command));
      EXPECT_EQ(a->GetIndex(), r.to);
      EXPECT_EQ(FECallBackList_Flags().trackStepDirection, r.direction);
      for (const auto& other : lists)
        if (other.get() != a) { EXPECT_EQ(other->GetIndex(), 0) << other->GetName(); }
      a->SetIndex(0);
    }
    app_.EndForTest();
  }
  AccessorRegistry_Destroy();
}

// MAKERANDOMKNOCKOUT draws, slot by slot from 1 to 7, the traffic, the
// direction, the laps and the track, each rand() modulo its item count;
// slot 0 keeps its settings.  CLEARACCOUNTINFO empties the account and the
// password; CHEATALLCARS offers every car at the dealer.
TEST_F(ScreensTest, KnockoutDrawAccountClearAndAllCars) {
  AccessorRegistry_Create();
  {
    const char* const kinds[] = {"Traffic", "Direction", "Laps", "Track"};
    std::vector<std::unique_ptr<FEPositionableAccessor>> slots;
    for (int slot = 0; slot <= 7; ++slot)
      for (int k = 0; k < 4; ++k) {
        const std::string name = "Track" + std::to_string(slot) + "." + kinds[k];
        const int32_t count = 2 + slot + 3 * k;  // every list a count of its own
        slots.push_back(std::make_unique<FEPositionableAccessor>(name.c_str(), 0, count, kFEAccessorLocal, false,
                                                                 nullptr, nullptr));
        slots.back()->SetIndex(count - 1);
      }
    FEStringAccessor account("COMMS.ACCOUNTID", 0, 32, kFEAccessorLocal, false);
    FEStringAccessor password(FEStringAccessor::kPasswordName, 0, 7, kFEAccessorLocal, false);
    account.AppendText("racer");
    password.AppendText("secret");
    CarListEntry car = tools::ListWriter_RefCar();
    car.firstYear = car.lastYear = 1960;  // not on sale in 1950
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({car});
    CarList_ResetAllCars();
    CarList_LoadBytes(cars.data(), cars.size());
    ASSERT_TRUE(CarList_DealerList() == nullptr || CarList_DealerList()->empty());

    app_.BeginForTest();
    app_.GoToScreen("gamesetup", 0, true);
    Frames(20);
    FECallBackList* c = app_.GetCommandScreen();
    ASSERT_NE(c, nullptr);
    std::srand(7);
    std::vector<int32_t> expected;
    for (const auto& a : slots) expected.push_back(a->GetCount() - 1);
    for (size_t i = 4; i < slots.size(); ++i) expected[i] = std::rand() % slots[i]->GetCount();
    std::srand(7);
    EXPECT_TRUE(c->RunCommand("MAKERANDOMKNOCKOUT"));
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i]->GetIndex(), expected[i]) << slots[i]->GetName();

    EXPECT_TRUE(c->RunCommand("CLEARACCOUNTINFO"));
    EXPECT_STREQ(account.GetText(), "");
    EXPECT_STREQ(password.GetText(), "");

    EXPECT_TRUE(c->RunCommand("CHEATALLCARS"));
    ASSERT_NE(CarList_DealerList(), nullptr);
    EXPECT_EQ(CarList_DealerList()->size(), 1u);
    app_.EndForTest();
    CarList_ResetAllCars();
    CarList_Free();
  }
  AccessorRegistry_Destroy();
}

// The records page resets the records from the master list; creating the
// knockout page's command screen ends a running knockout.
TEST_F(ScreensTest, RecordsAndKnockoutScreensAreRegistered) {
  std::unique_ptr<FECallBackList> records(FECallBackListRegistry_Create("ID_TRACKRECORDSCREEN"));
  EXPECT_NE(dynamic_cast<FETrackRecordsCallBackList*>(records.get()), nullptr);
  EXPECT_TRUE(records->HasCommand("RESETRECORDS"));
  EXPECT_TRUE(records->HasCommand("PLAYGAME"));

  Knockout_BindAccessors({});
  Knockout_Start();
  ASSERT_TRUE(Knockout_IsActive());
  std::unique_ptr<FECallBackList> knockout(FECallBackListRegistry_Create("ID_KNOCKOUTSCREEN"));
  EXPECT_NE(dynamic_cast<FEKnockoutScreen*>(knockout.get()), nullptr);
  EXPECT_FALSE(Knockout_IsActive());
  Knockout_UnbindAccessors();
  EXPECT_FALSE(testing_support::warning_contains("No command screen"));
}

// The knockout page's screen, started after the race that ended a
// knockout, tells the player how it ended, once; the knockout's race page's
// screen leaves a running knockout running.
TEST_F(ScreensTest, TheKnockoutPageTellsHowTheKnockoutEnded) {
  Write("text", "FEStrings.loc", tools::FETextWriter_Bank(tools::FETextWriter_SampleStrings()));
  ASSERT_TRUE(FEStrings_Load());
  int32_t opponents = 2;
  Knockout_BindAccessors({[&opponents] { return opponents; }, {}, {}, {}});
  // The texts of the open dialogs (the screens' own questions stand
  // closed on the stack), which are then closed.
  auto told = [] {
    std::vector<std::string> texts;
    for (int32_t d = 0; d < FEDialogs_Count(); ++d) {
      FEDialog* dialog = FEDialogs_At(d);
      if (dialog->IsClosed()) continue;
      std::string text;
      const FETextBlock& block = dialog->GetTextBlock();
      for (int32_t l = 0; l < block.GetLineCount(); ++l) text += (l ? " " : "") + std::string(block.GetLine(l));
      texts.push_back(text);
      dialog->Close();
    }
    return texts;
  };
  const struct {
    std::vector<std::vector<int32_t>> races;
    const char* text;
  } cases[] = {
      {{{2, 1, 3}, {1, 2}}, "You won the knockout against 2 opponents!"},
      {{{1, 3, 2}, {2, 1}}, "You are out of the knockout: in race 2 of 2 only the first 1 went through."},
      {{{3, 1, 2}}, "You are out of the knockout: in race 1 of 2 only the first 2 went through."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Knockout_Start();
    for (size_t r = 0; r < c.races.size(); ++r) {
      if (r > 0) {
        // The page between the races keeps the knockout going.
        std::unique_ptr<FECallBackList> race(FECallBackListRegistry_Create("ID_KNOCKOUTRACESCREEN"));
        ASSERT_NE(dynamic_cast<FEKnockoutRaceScreen*>(race.get()), nullptr);
        race->Start();
        EXPECT_TRUE(Knockout_IsActive());
        EXPECT_TRUE(race->HasCommand("PLAYGAME"));
      }
      Knockout_EndRace(c.races[r].data(), c.races[r].size());
    }
    ASSERT_FALSE(Knockout_IsActive());
    std::unique_ptr<FECallBackList> page(FECallBackListRegistry_Create("ID_KNOCKOUTSCREEN"));
    page->Start();
    EXPECT_EQ(told(), std::vector<std::string>{c.text});
    page->Start();  // told once
    EXPECT_TRUE(told().empty());
  }
  // Leaving the set-up of a knockout that was not raced says nothing.
  Knockout_Start();
  std::unique_ptr<FECallBackList> page(FECallBackListRegistry_Create("ID_KNOCKOUTSCREEN"));
  page->Start();
  EXPECT_TRUE(told().empty());
  page.reset();
  FEDialogs_Shutdown();
  Knockout_UnbindAccessors();
  FEStrings_Free();
}

// Clicks a dialog button's centre through the application's event routing.
void ClickDialogButton(FEApplication& app, const FEDialogButton* b) {
  const int32_t x = b->Left() + FEDialogButton::kWidth / 2, y = b->Top() + FEDialogButton::kHeight / 2;
  app.HandleEvent(FERT::MouseMoveEvent(x, y));
  app.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
}

TEST_F(ScreensTest, QuitAsksAndOnlyYesLeaves) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    FEApplication app;
    app.BeginForTest();
    app.GoToScreen("gamesetup", 0, true);
    for (int i = 0; i < 20; ++i) g_ticks += 16, app.SwitchScreens();
    FECallBackList* c = app.GetCommandScreen();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->RunCommand("QUIT"));
    FEDialogTwoItem* q = c->QuitQuestion();
    ASSERT_FALSE(q->IsClosed());
    EXPECT_TRUE(app.GetTopScreen()->IsCovered());  // the question covers the page
    g_ticks += FEDialog::kFadeTicks;
    FEDialogs_UpdateAll();
    ASSERT_TRUE(FEDialogs_AnyOpen());
    app.LeaveFrontend(!yes);  // a result the answer must change, or keep
    ClickDialogButton(app, yes ? q->First() : q->Second());
    FEDialogs_UpdateAll();
    c->Update();
    EXPECT_EQ(app.GetResult(), yes ? 1 : 0);
    EXPECT_FALSE(app.GetTopScreen()->IsCovered());
    app.EndForTest();
  }
}

// The keys Escape and B act only through the bottom bar's buttons that do
// not show disabled; B also needs the back lock clear and a page to go
// back to (or the in-race options).
class BarKeysTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    ASSERT_GE(FEHeap_Create(), 0);
    FEResourceCache_Create();
    FEShapeCache_Init();
    FEControl_Register();
  }
  void TearDown() override {
    app_.EndForTest();
    FEShapeCache_Shutdown();
    FEResourceCache_Free();
    FEHeap_Destroy();
    ScreensTest::TearDown();
  }
};

TEST_F(BarKeysTest, EscapeAndBFollowTheBarsButtons) {
  enum Change { kNone, kExitOff, kBackOff, kBackOnByHand, kLockWithBackOn, kPopUp };
  struct Case {
    const char* what;
    int32_t key, inRace, pages;
    Change change;
    bool acts;
  } cases[] = {
      {"Escape, exit shown", 27, 0, 1, kNone, true},
      {"Escape, exit disabled", 27, 0, 1, kExitOff, false},
      {"Escape, bar covered by a pop-up layer", 27, 0, 1, kPopUp, false},
      {"B, a page to go back to", 'b', 0, 2, kNone, true},
      {"B, back button disabled", 'b', 0, 2, kBackOff, false},
      {"B, back lock with the button on", 'b', 0, 2, kLockWithBackOn, false},
      {"B, first page, button on by hand", 'b', 0, 1, kBackOnByHand, false},
      {"B, first page of the in-race options", 'b', 1, 1, kNone, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    app_.BeginForTest(k.inRace);
    app_.CreateBottomBar();
    FEBottomBarMenu* bar = app_.GetBottomBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->Back(), nullptr);
    const int32_t exitIndex = bar->FindChild("ID_EXITBUTTON");
    auto* exit = dynamic_cast<FEControl*>(bar->GetChildAt(exitIndex));
    ASSERT_NE(exit, nullptr);
    app_.GoToScreen("gamesetup", 0, true);
    Frames(20);
    if (k.pages == 2) app_.GoToScreen("second", 0, true), Frames(20);
    if (k.change == kPopUp) app_.GoToScreen("second", 1, true), Frames(20);
    app_.UpdateBottomBarButtons();
    if (k.change == kExitOff) exit->Disable();
    if (k.change == kBackOff) bar->Back()->Disable();
    if (k.change == kLockWithBackOn) app_.DisableBackButton(), bar->Back()->Enable();
    if (k.change == kBackOnByHand) bar->Back()->Enable();
    FECallBackList* c = app_.GetCommandScreen();
    ASSERT_NE(c, nullptr);
    const size_t history = app_.GetLayer(app_.LayerCount() - 1)->History().size();
    app_.HandleEvent(FERT::KeyPressEvent(k.key));
    if (k.key == 27) EXPECT_EQ(!c->QuitQuestion()->IsClosed(), k.acts);
    else EXPECT_EQ(app_.GetLayer(app_.LayerCount() - 1)->History().size(), k.acts ? history - 1 : history);
    app_.EndForTest();
  }
}

// The room follows the base screen's "data.room": made and faded in with
// the page, faded out and dropped when a page names another ID (or one no
// room class has), made anew for the next; while the dealer's row slides,
// the application takes no input (B does not go back).
TEST_F(BarKeysTest, TheBaseScreensRoomComesGoesAndBlocksInput) {
  // Test pages: the second page with a dealer's row or a garage behind it.
  for (const auto& [file, room] : {std::pair{"dealerpage.lay", "ID_DEALER"}, std::pair{"garagepage.lay", "ID_GARAGE"}}) {
    tools::FeLayout page = tools::FeLayoutWriter_FrontendLayouts()[1].layout;
    for (auto& v : page.screen.values)
      if (v.key == "room") v.value = room;
    std::ofstream(tmp_ / tools::kFeSampleLayoutDir / file) << tools::FeLayoutWriter_Layout(page);
  }
  LayoutCache_Free();
  LayoutCache_Build();
  AccessorRegistry_Create();
  auto* cars = new FEIntAccessor("DealerCar.Car", 0, 0, 0, 3, 0, nullptr);
  FE3DRoomRegistry_ClearRegistrations();
  FE3DRoomRegistry_RegisterBuiltIns();
  FE3DRoomRegistry_Build();
  app_.BeginForTest();
  app_.CreateBottomBar();
  app_.GoToScreen("gamesetup", 0, true);
  Frames(20);
  ASSERT_NE(dynamic_cast<FEEmpty3DRoom*>(app_.GetRoom()), nullptr);  // the empty room behind the set-up page
  EXPECT_STREQ(app_.GetRoom()->GetScreenId(), "ID_NONE");
  app_.GoToScreen("dealerpage", 0, true);
  Frames(20);
  auto* dealer = dynamic_cast<FEDealership3DRoom*>(app_.GetRoom());
  ASSERT_NE(dealer, nullptr);
  EXPECT_TRUE(dealer->IsShown());
  EXPECT_FLOAT_EQ(app_.GetRoomFieldOfView(), 37.5f);
  app_.UpdateBottomBarButtons();
  dealer->Update();
  cars->SetIndex(1);
  dealer->Update();
  ASSERT_TRUE(dealer->IsInputBlocked());
  const size_t history = app_.GetLayer(0)->History().size();
  app_.HandleEvent(FERT::KeyPressEvent('b'));
  EXPECT_EQ(app_.GetLayer(0)->History().size(), history);
  g_ticks += 300;
  dealer->Update();
  ASSERT_FALSE(dealer->IsInputBlocked());
  app_.HandleEvent(FERT::KeyPressEvent('b'));
  EXPECT_EQ(app_.GetLayer(0)->History().size(), history - 1);
  EXPECT_EQ(dealer->GetFadeState(), FEMenu::kFadingOut);
  Frames(40);
  EXPECT_EQ(TopLayout(), Layout("gamesetup.lay"));
  EXPECT_EQ(dynamic_cast<FEEmpty3DRoom*>(app_.GetRoom()), app_.GetRoom());  // the empty room again, or none yet
  app_.GoToScreen("garagepage", 0, true);
  Frames(20);
  ASSERT_NE(dynamic_cast<FEGarage3DRoom*>(app_.GetRoom()), nullptr);
  EXPECT_STREQ(app_.GetRoom()->GetScreenId(), "ID_GARAGE");
  app_.EndForTest();
  FE3DRoomRegistry_Free();
  FE3DRoomRegistry_ClearRegistrations();
  AccessorRegistry_Destroy();
}

// In a developer's run (the error reporter writing to the debugger) the
// keys no screen takes tune the room: a nudge per key, "1" switches the
// readout of 28 lines, the tints wrap into 0..255, and the field of view
// reaches the application; "b" still goes back.  In a player's run (boxes)
// the keys leave the room alone.
TEST_F(BarKeysTest, DebugKeysTuneTheRoomInADevelopersRun) {
  tools::FeLayout page = tools::FeLayoutWriter_FrontendLayouts()[1].layout;
  for (auto& v : page.screen.values)
    if (v.key == "room") v.value = "ID_GARAGE";
  std::ofstream(tmp_ / tools::kFeSampleLayoutDir / "garagepage.lay") << tools::FeLayoutWriter_Layout(page);
  LayoutCache_Free();
  LayoutCache_Build();
  AccessorRegistry_Create();
  FE3DRoomRegistry_ClearRegistrations();
  FE3DRoomRegistry_RegisterBuiltIns();
  FE3DRoomRegistry_Build();
  const int32_t mode = Error_GetMode();
  app_.BeginForTest();
  app_.CreateBottomBar();
  app_.GoToScreen("gamesetup", 0, true);
  Frames(10);
  app_.GoToScreen("garagepage", 0, true);
  Frames(20);
  FE3DRoom* room = app_.GetRoom();
  ASSERT_NE(room, nullptr);
  const FERoomValues before = room->Values();
  auto press = [&](int32_t key) { app_.HandleEvent(FERT::KeyPressEvent(key)); };
  Error_SetMode(ERROR_MODE_BOX);
  for (int32_t key : {int32_t('x'), kRoomKeyLeft, int32_t('1'), int32_t('c')}) press(key);
  EXPECT_FLOAT_EQ(room->Values().z, before.z);
  EXPECT_FLOAT_EQ(room->Values().x, before.x);
  EXPECT_FALSE(room->DebugReadoutOn());

  Error_SetMode(ERROR_MODE_DEBUGGER);
  const struct {
    int32_t key, times;
    std::function<float(const FERoomValues&)> value;
    float change;
  } nudges[] = {
      {'x', 3, [](const FERoomValues& v) { return v.z; }, 0.3f},
      {kRoomKeyLeft, 1, [](const FERoomValues& v) { return v.x; }, 0.1f},
      {kRoomKeyUp, 2, [](const FERoomValues& v) { return v.y; }, -0.2f},
      {'s', 1, [](const FERoomValues& v) { return v.yRot; }, 0.01f},
      {'c', 5, [](const FERoomValues& v) { return v.fieldOfView; }, 0.5f},
      {'Q', 2, [](const FERoomValues& v) { return v.ambient[1]; }, 2.0f},
      {'K', 1, [](const FERoomValues& v) { return v.sun[2]; }, -1.0f},
      {'u', 1, [](const FERoomValues& v) { return v.sunDir[2]; }, -0.1f},
      {'8', 2, [](const FERoomValues& v) { return v.cardif; }, -0.1f},
      {'{', 1, [](const FERoomValues& v) { return v.zOff; }, -0.01f},
  };
  for (const auto& n : nudges) {
    SCOPED_TRACE(n.key);
    const float was = n.value(room->Values());
    for (int i = 0; i < n.times; ++i) press(n.key);
    EXPECT_NEAR(n.value(room->Values()) - was, n.change, 1e-4f);
  }
  EXPECT_FLOAT_EQ(app_.GetRoomFieldOfView(), room->Values().fieldOfView);
  press('2');
  EXPECT_EQ(room->Values().spin, 0.0f);
  press('f');
  EXPECT_FLOAT_EQ(room->Values().spin, 0.1f);  // never below 0.1
  for (int i = 0; i < 30; ++i) press('&');     // 165 + 30 = 195
  for (int i = 0; i < 30; ++i) press('(');     // 210 + 30 = 240
  for (int i = 0; i < 30; ++i) press('_');     // 230 + 30 = 260: wraps to 6
  EXPECT_EQ(room->Values().tint[0], 195);
  EXPECT_EQ(room->Values().tint[1], 240);
  EXPECT_EQ(room->Values().tint[2], 6);
  press('1');
  EXPECT_TRUE(room->DebugReadoutOn());
  const std::vector<std::string> lines = room->DebugLines();
  ASSERT_EQ(lines.size(), size_t(kRoomDebugLines));
  char z[32];
  std::snprintf(z, sizeof z, "Z   : %2.2f", double(room->Values().z));
  EXPECT_EQ(lines[2], z);
  EXPECT_EQ(lines[25], "TintB: 6");
  EXPECT_EQ(lines[27].rfind("ZOff : ", 0), 0u);
  const size_t history = app_.GetLayer(0)->History().size();
  press('b');
  EXPECT_EQ(app_.GetLayer(0)->History().size(), history - 1);
  Error_SetMode(mode);
  app_.EndForTest();
  FE3DRoomRegistry_Free();
  FE3DRoomRegistry_ClearRegistrations();
  AccessorRegistry_Destroy();
}

TEST_F(BarKeysTest, TheBarFadesAndIsCoveredWithTheLayers) {
  app_.BeginForTest();
  app_.CreateBottomBar();
  FEBottomBarMenu* bar = app_.GetBottomBar();
  EXPECT_EQ(bar->GetFadeState(), FEMenu::kFadingIn);
  app_.GoToScreen("gamesetup", 0, true);
  Frames(20);
  EXPECT_TRUE(bar->IsShown());
  EXPECT_FALSE(bar->IsCovered());
  // Back is off on the first page, on after a second one (the application's
  // answers reach the bar).
  app_.UpdateBottomBarButtons();
  EXPECT_TRUE(bar->Back()->IsDisabled());
  app_.GoToScreen("second", 0, true);
  Frames(20);
  app_.UpdateBottomBarButtons();
  EXPECT_FALSE(bar->Back()->IsDisabled());
  app_.GoToScreen("options", 1, true);
  Frames(20);
  EXPECT_TRUE(bar->IsCovered());
  app_.GoBack(-1);
  Frames(20);
  EXPECT_EQ(app_.LayerCount(), 1);
  EXPECT_FALSE(bar->IsCovered());
}

TEST_F(ScreensTest, StartConfirmationAnsweredYesStartsTheRace) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    FEApplication app;
    app.BeginForTest();
    app.OpenStartConfirmation(858);
    ASSERT_NE(app.GetStartConfirmation(), nullptr);
    app.GetStartConfirmation()->Answer(yes ? 1 : 0);
    app.Update();
    EXPECT_EQ(app.IsStartConfirmed(), yes);
    EXPECT_EQ(app.GetResult(), yes ? 0 : 1);
    EXPECT_EQ(app.GetStartConfirmation() == nullptr, yes);  // the race start drops it
    app.EndForTest();
  }
}

// What an application kept to tell its player (a page it could not open)
// goes with it: a later application in the same process tells only its own.
TEST_F(ScreensTest, AMissingPageIsToldOnlyByTheApplicationThatMetIt) {
  auto openDialogs = [] {
    int32_t n = 0;
    for (int32_t i = 0; i < FEDialogs_Count(); ++i) n += FEDialogs_At(i) && FEDialogs_At(i)->IsOpen() ? 1 : 0;
    return n;
  };
  const int32_t before = openDialogs();
  {
    FEApplication first;
    first.BeginForTest();
    first.GoToScreen("nosuchpage", 0, true);
    EXPECT_TRUE(testing_support::warning_contains("the page \"nosuchpage\" has no layout"));
    first.EndForTest();
  }
  FEApplication second;
  second.BeginForTest();
  second.Update();
  EXPECT_EQ(openDialogs(), before);
  second.EndForTest();
}

// Every page is judged as it comes in, however it is opened: the first
// page of an empty layer, a page over the others in a layer of its own,
// and a page that follows another.  A page that lost part of itself is
// shown and its damage told; one the layout cache left out is not shown
// and told as missing; a whole page is not told.
TEST_F(ScreensTest, APageIsJudgedAndToldAlikeHoweverItIsOpened) {
  const std::filesystem::path path = tmp_ / tools::kFeSampleLayoutDir / "second.lay";
  std::vector<uint8_t> original;
  {
    std::ifstream in(path, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(original.size(), 500u);
  const auto told = [] {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < FEDialogs_Count(); ++i) {
      if (!FEDialogs_At(i) || !FEDialogs_At(i)->IsOpen()) continue;
      std::string shown;
      const FETextBlock& block = FEDialogs_At(i)->GetTextBlock();
      for (int32_t k = 0; k < block.GetLineCount(); ++k) shown += (k ? " " : "") + std::string(block.GetLine(k));
      texts.push_back(shown);
    }
    return texts;
  };
  enum Way { kFirstPage, kOwnLayer, kFollowing };
  const char* const kWays[] = {"the first page", "a layer of its own", "following a page"};
  for (const auto& kind : testing_support::LayoutDamageKinds()) {
    const std::vector<uint8_t> bytes = kind.damage(original);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    LayoutCache_Free();
    LayoutCache_Build();
    for (Way way : {kFirstPage, kOwnLayer, kFollowing}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + kWays[way]);
      const std::vector<std::string> before = told();
      FEApplication app;
      app.BeginForTest();
      if (way != kFirstPage) {
        app.GoToScreen("gamesetup", 0, true);
        for (int i = 0; i < 20; ++i) app.SwitchScreens(), g_ticks += 16;
      }
      app.GoToScreen("second", way == kOwnLayer ? 1 : 0, true);
      for (int i = 0; i < 40; ++i) app.SwitchScreens(), g_ticks += 16;
      app.Update();
      std::vector<std::string> after = told();
      for (const std::string& t : before) after.erase(std::remove(after.begin(), after.end(), t), after.end());
      const bool shown = app.GetTopScreen() && app.GetTopScreen()->GetLayoutName() == Layout("second.lay");
      switch (kind.verdict) {
        case testing_support::kLayoutWhole:
          EXPECT_TRUE(shown);
          EXPECT_TRUE(after.empty()) << after.front();
          break;
        case testing_support::kLayoutToldDamaged:
          EXPECT_TRUE(shown);
          ASSERT_EQ(after.size(), 1u);
          EXPECT_EQ(after[0].rfind("The page \"second\" is damaged: its layout file (fe/layouts/second.lay) ", 0), 0u)
              << after[0];
          if (kind.told) EXPECT_NE(after[0].find(kind.told), std::string::npos) << after[0];
          break;
        case testing_support::kLayoutLeftOut:
          EXPECT_FALSE(shown);
          ASSERT_EQ(after.size(), 1u);
          EXPECT_EQ(after[0], "The page \"second\" cannot be shown: its layout file (fe/layouts/second.lay) is missing "
                              "or damaged.");
          break;
      }
      app.EndForTest();
      FEDialogs_Shutdown();
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
  LayoutCache_Free();
  LayoutCache_Build();
}

// The remove-replay question: no keeps everything; yes deletes the selected
// replay's file and fills the list again from the save folder, sorted.  The
// list offers only replays that can be played: a name with a space, or
// longer than 63 characters, is left out.
TEST_F(ScreensTest, RemoveReplayRebuildsASortedList) {
  const std::string longest(59, 'k');  // with ".rpl", 63 characters
  const std::vector<std::string> files = {"mike.rpl",   "alpha.rpl",  "zulu.rpl",          "kilo.v2.rpl",
                                          "echo.rpl",   "notes.txt",  "golf.rpl",          "bravo.rpl",
                                          "yankee.rpl", "my race.rpl", "x" + longest + ".rpl", longest + ".rpl"};
  for (const std::string& f : files) Write("save", f, {1, 2, 3});
  const std::vector<std::string> sorted = {"alpha", "bravo", "echo",  "golf", "kilo.v2",
                                           longest, "mike",  "yankee", "zulu"};
  EXPECT_EQ(FECallBackList_ReplayNames(), sorted);

  AccessorRegistry_Create();
  {
    FECharVectAccessor list("Replay.List", 0, true, false, 0, nullptr, nullptr);
    for (const char* n : {"zulu", "kilo.v2", "alpha"}) list.AddString(n, true);
    list.SetIndex(1);  // "kilo.v2"
    app_.BeginForTest();
    app_.GoToScreen("gamesetup", 0, true);
    Frames(20);
    FECallBackList* c = app_.GetCommandScreen();
    ASSERT_NE(c, nullptr);
    c->RunCommand("KILLREPLAY");
    c->RemoveReplayQuestion()->Answer(0);
    c->Update();
    EXPECT_TRUE(std::filesystem::exists(Abs("save", "kilo.v2.rpl")));
    EXPECT_EQ(list.GetStrings(), (std::vector<std::string>{"zulu", "kilo.v2", "alpha"}));

    c->RunCommand("KILLREPLAY");
    c->RemoveReplayQuestion()->Answer(1);
    c->Update();
    EXPECT_FALSE(std::filesystem::exists(Abs("save", "kilo.v2.rpl")));
    std::vector<std::string> left = sorted;
    std::erase(left, "kilo.v2");
    EXPECT_EQ(list.GetStrings(), left);

    // A name that leaves the save folder removes nothing.
    Write("", "outside.rpl", {1});
    list.AddString("../outside", false);
    list.SetIndex(0);
    c->RunCommand("KILLREPLAY");
    c->RemoveReplayQuestion()->Answer(1);
    c->Update();
    EXPECT_TRUE(std::filesystem::exists(Abs("", "outside.rpl")));
    EXPECT_TRUE(testing_support::warning_contains("../outside"));
    EXPECT_EQ(list.GetStrings(), left);
    app_.EndForTest();
  }
  AccessorRegistry_Destroy();
}

TEST_F(ScreensTest, TwoPlayGamesInAFrameStartOneRace) {
  BeginAt("gamesetup", 20);
  FECallBackList* c = app_.GetCommandScreen();
  ASSERT_NE(c, nullptr);
  // A test drive (a single or a network race would need a network game),
  // which runs PLAYGAME.
  c->RunCommand("TESTDRIVENEW");
  EXPECT_TRUE(c->IsBusy());
  EXPECT_EQ(app_.GetResult(), 0);  // leaving for the race
  app_.LeaveFrontend(false);
  c->RunCommand("PLAYGAME");  // ignored while the first one is under way
  EXPECT_EQ(app_.GetResult(), 1);
}

// A test drive that does not leave for its race (here no track is
// installed: it is refused) is no longer asked for, so a later start is not
// taken for a test drive.
TEST_F(ScreensTest, ARefusedTestDriveIsNoLongerAskedFor) {
  TrackList_LoadBytes(nullptr, 0);  // loaded, and empty
  BeginAt("gamesetup", 20);
  FECallBackList* c = app_.GetCommandScreen();
  ASSERT_NE(c, nullptr);
  c->RunCommand("TESTDRIVEUSED");
  EXPECT_FALSE(c->IsBusy());
  EXPECT_FALSE(FECallBackList_Flags().testDrive);
  EXPECT_NE(app_.GetResult(), 0);  // not leaving for a race
  TrackList_Free();
}

// Waits for a page to show with no question changing, then acts; a
// watchdog leaves a stuck run.
struct Script {
  static constexpr int32_t kLeave = -1;
  struct Step {
    const char* page;   // shown, not fading (null: any)
    const char* click;  // a control of the top page to click at its centre
    int32_t key;        // else a key (kLeave: leave as a quit answered yes)
    int32_t answer = -1;  // else the top dialog's first (1) or second (0) button
  };
  std::vector<Step> steps;
  size_t next = 0;
  int32_t frames = 0;
  bool stuck = false;
  std::vector<std::string> shown;

  static void Run(FEApplication* app, void* user) {
    auto* s = static_cast<Script*>(user);
    FEPage_ScriptFrame(app, &g_ticks, &s->frames, &s->stuck, 5000);
    FEMenu* top = app->GetTopScreen();
    if (s->next >= s->steps.size() || !top || !top->IsShown() || app->GetPump()->Queued() > 0) return;
    for (int32_t i = 0; i < FEDialogs_Count(); ++i)
      if (!FEDialogs_At(i)->IsShown() && !FEDialogs_At(i)->IsClosed()) return;  // a dialog fading
    const Step& step = s->steps[s->next];
    if (step.answer >= 0) {
      auto* d = FEDialogs_Count() ? dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1)) : nullptr;
      if (!d || !d->IsShown()) return;
      ++s->next;
      const FEDialogButton* b = step.answer == 1 ? d->First() : d->Second();
      const int32_t x = b->Left() + FEDialogButton::kWidth / 2, y = b->Top() + FEDialogButton::kHeight / 2;
      app->GetPump()->Post(new FERT::MouseMoveEvent(x, y));
      app->GetPump()->Post(new FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
      return;
    }
    if (step.page && top->GetLayoutName().find(std::string("/") + step.page + ".lay") == std::string::npos) return;
    s->shown.push_back(top->GetLayoutName());
    ++s->next;
    if (!step.click && step.key == kLeave) {
      app->LeaveFrontend(false);
      return;
    }
    if (step.click) {
      const int32_t i = top->FindChild(step.click);
      ASSERT_GE(i, 0) << step.click;
      const FERT::Rect r = top->GetChildAt(i)->GetBounds();
      FEPage_PostClick(app, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    } else {
      app->GetPump()->Post(new FERT::KeyPressEvent(step.key));
    }
  }
};

class RunTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // Run starts the runtime and the caches itself.
    FEScreenCache_Free();
    FECallBackListRegistry_Free();
    FECallBackListRegistry_ClearRegistrations();
    LayoutCache_Free();
    FERT_Stop();
    ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new ScriptButton; });
    AppTrace_Enable(true);
    AppTrace_Take();
    // A later Run of the program, with a last profile and no race since the
    // Run before: the first page is the one named.
    FEEntry_SetFirstRun(false);
    WriteLastProfile();
  }
  void TearDown() override {
    FEEntry_SetFirstRun(true);
    AppTrace_Enable(false);
    ControlFactory_ClearRegistrations();
    PartFactory_ClearRegistrations();
    FERT_Start(tools::kFeSampleTemplateDir, "art/");  // the base fixture stops it
    FEScreenCache_Init();
    ScreensTest::TearDown();
  }
  int32_t RunWith(Script* script, const char* page, std::vector<uint32_t>* records, int32_t inRace,
                  FERenderer* renderer = nullptr) {
    FEApplication app;
    app.SetRenderer(renderer);
    app.SetUpdateHook(&Script::Run, script);
    const int32_t rc = app.Run(page, *records, inRace);
    EXPECT_FALSE(script->stuck);
    EXPECT_EQ(script->next, script->steps.size());
    EXPECT_EQ(FEApplication_Get(), nullptr);
    return rc;
  }
};

TEST_F(RunTest, GoToBackAndQuitWithYes) {
  Script script;
  // Escape asks; the question alone takes input (the page's go-to button
  // clicked under it does nothing); no stays, yes leaves.
  script.steps = {{"gamesetup", "ID_GOTO_SECOND", 0}, {"second", nullptr, 'b'},       {"gamesetup", nullptr, 27},
                  {"gamesetup", "ID_GOTO_SECOND", 0}, {nullptr, nullptr, 0, 0},       {"gamesetup", nullptr, 27},
                  {nullptr, nullptr, 0, 1}};
  std::vector<uint32_t> records = {7, 0};
  EXPECT_EQ(RunWith(&script, "gamesetup", &records, 0), 1);
  EXPECT_EQ(records, (std::vector<uint32_t>{7, 0}));  // quitting writes nothing
  const std::vector<std::string> trace = AppTrace_Take();
  // Tear-down in order: screens released, layers, modules, runtime, caches, heap last.
  const std::vector<std::string> order = {"AudioMusic_Stop",  "release backdrop and command screen",
                                          "delete layers",    "FEScreenCache_Free",
                                          "FECallBackListRegistry_Free", "FEDraw_Shutdown",
                                          "FEStrings_Free",   "LayoutCache_Free",
                                          "FERT_Stop",        "FEFonts_Release",
                                          "FEResourceCache_Free", "FEShapeCache_Shutdown",
                                          "FEHeap_Destroy"};
  std::vector<std::string> got;
  for (const std::string& t : trace)
    if (std::find(order.begin(), order.end(), t) != order.end()) got.push_back(t);
  EXPECT_EQ(got, order);
  EXPECT_EQ(FEScreenCache_Count(), 0);
}

// A signal or the window's close while the menus run: the frontend leaves
// as a quit does (1, leave the race), long before the watchdog would.
TEST_F(RunTest, AnInterruptLeavesAsAQuit) {
  Script script;  // nothing clicked or typed
  std::vector<uint32_t> records = {5, 6, 0};
  App_RequestInterrupt();
  const int32_t result = RunWith(&script, "options", &records, 1);
  App_ClearInterrupt();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(script.stuck);
  EXPECT_LT(script.frames, 100);
}

// A key pressed while the menus run (Escape refused on a page whose bar is
// covered, a letter no page takes) was the pages': the race that follows,
// which samples the window's press latches, and the next Run find none.
TEST_F(RunTest, KeysPressedInTheMenusAreNotTheRaces) {
  constexpr int32_t kEscapeScan = 1, kLetterScan = 0x30;  // Escape, B
  Script script;
  script.steps = {{"gamesetup", nullptr, Script::kLeave}};
  std::vector<uint32_t> records = {0};
  KEY_clearpresses();
  KeyPressTable[kEscapeScan].store(1);
  KeyPressTable[kLetterScan].store(1);
  EXPECT_EQ(RunWith(&script, "gamesetup", &records, 0), 1);
  EXPECT_FALSE(KEY_takepress(kEscapeScan));
  EXPECT_FALSE(KEY_takepress(kLetterScan));
}

TEST_F(RunTest, InRaceOptionsReturnByPlayOrQuit) {
  struct Case {
    const char* control;
    int32_t key;
    int32_t result;
  };
  for (const Case& c : {Case{"ID_RESUME", 0, 0}, Case{"ID_QUIT", 0, 1}, Case{nullptr, 27, 1}}) {
    Script script;
    script.steps = {{"options", c.control, c.key}};
    if (c.result == 1) script.steps.push_back({nullptr, nullptr, 0, 1});
    std::vector<uint32_t> records = {5, 6, 0};
    EXPECT_EQ(RunWith(&script, "options", &records, 1), c.result) << (c.control ? c.control : "Escape");
    // Back to the race: the accessors' records from the block's start, the
    // first in name order "Audio.AmbientLevel" (59) at 127, and no launch
    // records ("FEGAME_TYPE", 48).
    if (c.result == 0) {
      ASSERT_GE(records.size(), 3u);
      EXPECT_EQ(GameSetup_CheckStream(records.data(), records.size()), int64_t(records.size()));
      EXPECT_EQ(records[0], 59u);
      EXPECT_EQ(records[1], 127u);
      std::vector<int32_t> codes;
      for (size_t i = 0; i + 1 < records.size(); i += size_t(GameSetup_RecordSize(&records[i], records.size() - i))) {
        codes.push_back(int32_t(records[i]));
      }
      EXPECT_EQ(std::count(codes.begin(), codes.end(), 48), 0);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), 77), 1);  // "GAMMACORRECTION"
    } else {
      EXPECT_EQ(records, (std::vector<uint32_t>{5, 6, 0}));
    }
  }
}

// A race on a test session hosting a one-machine network game in slot 0:
// PLAYGAME's start leaves Run with the launch after the block's records
// and the profile saved; a race result comes back; the next Run, the game
// over, loads the profile, folds the result and opens the named page.  The
// same Run twice gives the same stream and the same profile bytes.
// Leaving with the knockout chosen starts it, and the start makes the rival
// cars afresh: more draws than a Run that leaves with a single race.
TEST_F(RunTest, KnockoutStartRegeneratesTheRivals) {
  static int draws;
  static int32_t type;
  // The one model's list and its pack: the rivals' list is the installed one.
  std::ofstream(tmp_ / "vlx5.car", std::ios::binary).write(
      reinterpret_cast<const char*>(tools::ListWriter_CarBytes({tools::ListWriter_RefCar()}).data()),
      std::streamsize(tools::ListWriter_CarBytes({tools::ListWriter_RefCar()}).size()));
  std::ofstream(tmp_ / (std::string(tools::ListWriter_RefCar().modelCode) + ".crp")) << "pack";
  FEOpponentCarAccessor_SetRandom({[] { return uint32_t(++draws); }, [] { return int32_t(++draws); }});
  FEApplication_SetGlobalUpdateHook(
      [](FEApplication*, void*) {
        if (auto* t = AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")) t->SetValue(type);
      },
      nullptr);
  int counted[2] = {};
  for (int i = 0; i < 2; ++i) {
    type = i == 0 ? 0 : 2;
    draws = 0;
    Script script;
    script.steps = {{"gamesetup", nullptr, 27}, {nullptr, nullptr, 0, 1}};
    std::vector<uint32_t> records = {0};
    EXPECT_EQ(RunWith(&script, "gamesetup", &records, 0), 1);
    counted[i] = draws;
  }
  FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
  FEOpponentCarAccessor_SetRandom({});
  ASSERT_GT(counted[0], 0) << "the rivals are made when their accessor is";
  EXPECT_GT(counted[1], counted[0]);
}

// Every frame the command screen switches the top page's controls: the
// race options by the game type, the chosen car and whether this machine
// hosts; laps on a circuit only; the merged list's colour button for
// another's car and its (always disabled) set-up button for an owned one;
// the buttons no page offers stay disabled; the replay buttons of the
// "second" page follow "Replay.List".
TEST_F(RunTest, PerFrameSwitchesFollowTheGameTheCarAndTheHost) {
  // The one model (anti-lock brakes and traction control, no soft top), its
  // pack, and the farmland circuit with its pack.
  CarListEntry model = tools::ListWriter_RefCar();
  model.abs = 1, model.traction = 0, model.convertible = 0;
  const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({model});
  std::ofstream(tmp_ / "vlx5.car", std::ios::binary).write(reinterpret_cast<const char*>(cars.data()),
                                                            std::streamsize(cars.size()));
  std::ofstream(tmp_ / (std::string(model.modelCode) + ".crp")) << "pack";
  const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
  std::ofstream(tmp_ / "vlx5.prt", std::ios::binary).write(reinterpret_cast<const char*>(parts.data()),
                                                            std::streamsize(parts.size()));
  const std::vector<uint8_t> tracks = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
  std::ofstream(tmp_ / "vlx5.trk", std::ios::binary).write(reinterpret_cast<const char*>(tracks.data()),
                                                            std::streamsize(tracks.size()));
  std::ofstream(tmp_ / "farmland.crp") << "pack";
  // The track folder (install entry 6) is searched as it stands, so it is
  // named in full.
  std::map<int, std::string> folders = FEPage_RunFolders();
  folders[6] = tmp_.slash();
  FEPage_ParseInstallPaths(folders);
  // In a network game this machine hosts when it holds the first slot.
  static NetSession session;
  session.hasConnection.store(true);
  NetPlayer host, guest;
  host.slot = 0, guest.slot = 1;
  struct Row {
    const char* what;
    const char* page;
    int32_t type;
    int32_t local;  // this machine's slot; -1: no session
    int32_t positional;
    bool owned;    // an owned car chosen in the merged list
    int replays;   // items of "Replay.List"
    std::vector<std::pair<const char*, bool>> enabled;
    std::vector<std::pair<const char*, bool>> shown;
  };
  static const std::vector<Row> rows = {
      {"single race", "gamesetup", 0, -1, 0, false, 0,
       {{"ID_DAMAGE", true}, {"ID_ABS", true}, {"ID_TRACTION", false}, {"ID_ROOF", false},
        {"ID_LAPSSELECTOR", true}, {"ID_DIRECTION", true}, {"ID_COLLISION", true}, {"ID_MERGEDLISTCARSETUP", false}},
       {{"ID_MERGEDLISTCOLOR", true}, {"ID_MERGEDLISTCARSETUP", false}}},
      {"career", "gamesetup", 4, -1, 0, false, 0,
       {{"ID_DAMAGE", false}, {"ID_LAPSSELECTOR", false}, {"ID_DIRECTION", false}}, {}},
      {"mission", "gamesetup", 9, -1, 0, false, 0, {{"ID_DAMAGE", false}}, {}},
      {"circuit race", "gamesetup", 1, -1, 0, false, 0, {{"ID_DAMAGE", true}, {"ID_LAPSSELECTOR", true}}, {}},
      {"tournament test drive", "gamesetup", 5, -1, 0, false, 0, {{"ID_LAPSSELECTOR", false}}, {}},
      {"network guest", "gamesetup", 3, 1, 1, false, 0,
       {{"ID_DAMAGE", false}, {"ID_COLLISION", false}, {"ID_DIRECTION", false}}, {}},
      {"network host, positional", "gamesetup", 3, 0, 1, false, 0,
       {{"ID_DAMAGE", true}, {"ID_COLLISION", true}, {"ID_DIRECTION", true}}, {}},
      {"network host, not positional", "gamesetup", 3, 0, 0, false, 0,
       {{"ID_DAMAGE", true}, {"ID_COLLISION", false}}, {}},
      {"owned car", "gamesetup", 0, -1, 0, true, 0, {{"ID_MERGEDLISTCARSETUP", false}},
       {{"ID_MERGEDLISTCOLOR", false}, {"ID_MERGEDLISTCARSETUP", true}}},
      {"no replay", "second", 0, -1, 0, false, 0, {{"ID_LOADREPLAYBUTTON", false}, {"ID_REMOVEREPLAYBUTTON", false}},
       {}},
      {"a replay", "second", 0, -1, 0, false, 1, {{"ID_LOADREPLAYBUTTON", true}, {"ID_REMOVEREPLAYBUTTON", true}},
       {}},
  };
  struct Walk {
    size_t row = 0;
    int32_t settled = 0;  // frames since the row was applied
    std::vector<std::string> failures;
    NetPlayer host, guest;
    static FEControl* Control(FEApplication* app, const char* name) {
      FEMenu* top = app->GetTopScreen();
      const int32_t i = top ? top->FindChild(name) : -1;
      return i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
    }
    static void Hook(FEApplication* app, void* user) {
      auto* w = static_cast<Walk*>(user);
      g_ticks += 8;
      FEMenu* top = app->GetTopScreen();
      if (w->row >= rows.size()) {
        if (w->settled++ == 0) app->LeaveFrontend(false);
        return;
      }
      const Row& r = rows[w->row];
      if (!top || !top->IsShown()) return;
      if (top->GetLayoutName().find(std::string("/") + r.page + ".lay") == std::string::npos) {
        if (!top->IsFading() && r.page == std::string("second")) app->GoToScreen("second", 0, true);
        return;
      }
      if (w->settled == 0) {
        AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")->SetValue(r.type);
        AccessorRegistry_FindAs<FEPositionableAccessor>("Comms.Positional")->SetIndex(r.positional);
        session.localSlot.store(r.local);
        session.players = {w->host, w->guest};
        NetSession_Register(r.local >= 0 ? &session : nullptr);
        if (r.owned && PlayerInfo_GetOwnedList().empty()) {
          if (!PlayerInfo_AwardPrizeCar(tools::ListWriter_RefCar().id, {})) w->failures.push_back("no owned car");
          PlayerInfo_RebuildOwnedList();
        }
        auto* merged = AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car");
        merged->Refresh();
        merged->SetIndex(r.owned ? 0 : merged->GetCount() - 1);  // the owned cars come first
        auto* replays = AccessorRegistry_FindAs<FECharVectAccessor>("Replay.List");
        while (!replays->GetStrings().empty()) replays->RemoveString(0);
        for (int i = 0; i < r.replays; ++i) replays->AddString("lap", true);
      }
      if (++w->settled < 3) return;  // the command screen's frame has run
      for (const auto& [name, enabled] : r.enabled) {
        FEControl* c = Control(app, name);
        if (!c || c->IsDisabled() == enabled)
          w->failures.push_back(std::string(r.what) + ": " + name + (enabled ? " not enabled" : " not disabled"));
      }
      for (const auto& [name, shown] : r.shown) {
        FEControl* c = Control(app, name);
        if (!c || c->IsHidden() == shown)
          w->failures.push_back(std::string(r.what) + ": " + name + (shown ? " not shown" : " not hidden"));
      }
      ++w->row;
      w->settled = 0;
    }
  };
  Walk walk;
  walk.host = host;
  walk.guest = guest;
  FEApplication app;
  app.SetUpdateHook(&Walk::Hook, &walk);
  std::vector<uint32_t> records = {0};
  app.Run("gamesetup", records, 0);
  NetSession_Register(nullptr);
  EXPECT_EQ(walk.row, rows.size());
  EXPECT_EQ(walk.failures, std::vector<std::string>{});
}

// With PRELOAD 1 every page is parsed before the first one shows, between
// the two preparse lines of the debug output; loading the profile refreshes
// every cached page, so a page not shown yet already follows the loaded
// player.  Without PRELOAD a page is parsed when it is first shown.
TEST_F(RunTest, PreloadParsesEveryPageAndTheProfileRefreshesThem) {
  static std::vector<std::string> refreshedFor;  // the player at each refresh of a sample.lay button
  static std::string debug;
  struct NamedButton : ScriptButton {
    void Refresh() override {
      ScriptButton::Refresh();
      refreshedFor.push_back(PlayerInfo_GetName());
    }
  };
  ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new NamedButton; });
  const DebugOutputSink before = SYS_setdebugoutputsink([](const char* text) { debug += text; });
  for (const int32_t preload : {0, 1}) {
    SCOPED_TRACE(preload);
    refreshedFor.clear();
    debug.clear();
    GameSetup_FrontendVars().preload = preload;
    Script script;
    script.steps = {{"gamesetup", nullptr, Script::kLeave}};
    std::vector<uint32_t> records = {0};
    EXPECT_EQ(RunWith(&script, "gamesetup", &records, 0), 1);
    const size_t start = debug.find("Starting to preparse lay files...\n");
    const std::regex finished("Finished parsing lay files \\(ticks -?[0-9]+ to -?[0-9]+, [0-9]+ secs\\)\n");
    std::smatch m;
    const bool found = std::regex_search(debug, m, finished);
    if (preload == 1) {
      ASSERT_NE(start, std::string::npos);
      ASSERT_TRUE(found) << debug;
      EXPECT_LT(start, size_t(m.position(0)));
      ASSERT_FALSE(refreshedFor.empty());
      EXPECT_EQ(refreshedFor.back(), "Ann");
    } else {
      EXPECT_EQ(start, std::string::npos);
      EXPECT_FALSE(found);
      EXPECT_TRUE(refreshedFor.empty());  // the sample page was never parsed
    }
  }
  GameSetup_FrontendVars().preload = 0;
  SYS_setdebugoutputsink(before);
}

TEST_F(RunTest, LaunchThenFoldOnAOneMachineNetworkGame) {
  NetSession session;
  session.hasConnection.store(true);
  session.joined.store(true);
  session.localSlot.store(0);
  NetPlayer me;
  me.slot = 0;
  me.carIndex = 0;
  session.players = {me};
  struct Start {
    static void Hook(FEApplication* app, void* user) {
      auto* started = static_cast<bool*>(user);
      g_ticks += 8;
      FEMenu* top = app->GetTopScreen();
      if (*started || !top || !top->IsShown()) return;
      AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")->SetValue(3);
      *started = app->StartRace(false);
    }
  };
  auto launch = [&](std::vector<uint32_t>* stream, std::vector<uint8_t>* profile) {
    NetSession_Register(&session);
    gGameSetup.raceQuitMark = 1;
    bool started = false;
    FEApplication app;
    app.SetUpdateHook(&Start::Hook, &started);
    *stream = {8, 1, 0};
    EXPECT_EQ(app.Run("gamesetup", *stream, 0), 0);
    EXPECT_TRUE(started);
    std::ifstream f(Abs("save", "1Ann.sav"), std::ios::binary);
    profile->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    NetSession_Register(nullptr);
  };
  std::vector<uint32_t> first, second;
  std::vector<uint8_t> firstProfile, secondProfile;
  launch(&first, &firstProfile);
  launch(&second, &secondProfile);
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstProfile, secondProfile);
  ASSERT_GT(first.size(), 3u);
  EXPECT_EQ(first[0], 8u);  // the records before the launch stay first
  EXPECT_EQ(GameSetup_CheckStream(first.data(), first.size()), int64_t(first.size()));
  std::vector<std::pair<uint32_t, uint32_t>> ints;  // FEGAME_TYPE, LOCAL_CAR, NUMCARS
  for (size_t i = 0; i + 1 < first.size(); i += size_t(GameSetup_RecordSize(&first[i], first.size() - i)))
    if (first[i] == 48 || first[i] == 61 || first[i] == 38) ints.emplace_back(first[i], first[i + 1]);
  EXPECT_EQ(ints, (std::vector<std::pair<uint32_t, uint32_t>>{{61, 0}, {48, 3}, {38, 8}}));

  // The race ran: its result in slot 0, the results flag clear.
  GameSetup_ClearBlock();
  gGameSetup.feGameType = 3;
  gGameSetup.numCars = 8;
  RaceProgress_Results()[0].finalPlace = 1;
  Script script;
  script.steps = {{"gamesetup", nullptr, 27}, {nullptr, nullptr, 0, 1}};
  std::vector<uint32_t> records = {0};
  EXPECT_EQ(RunWith(&script, "gamesetup", &records, 0), 1);
  EXPECT_STREQ(PlayerInfo_GetName(), "Ann");
  EXPECT_EQ(FEResults_LastFold().gameType, 3);
  EXPECT_EQ(FEResults_LastFold().resultIndex, 0);
  RaceProgress_Results()[0].finalPlace = 0;
}

// Runs with the player's keys and mouse coming through KILN's input layer
// from the headless window, as the program gets them: the pump polls the
// key queue and the mouse state, so a click takes three frames (move,
// press, release), each handled by the window thread before the next poll.
class HeadlessRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    Reset();
    GRAPH_setbackend(HEADLESS_window());
    INPUT_setbackend(HEADLESS_input());
    ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
    ASSERT_EQ(KEY_init(), 1);
    ASSERT_EQ(MOUSE_init(), 1);
  }
  void TearDown() override {
    Reset();
    GRAPH_setbackend(nullptr);
    INPUT_setbackend(nullptr);
    RunTest::TearDown();
  }
  static void Reset() {
    GRAPH_shutdown();
    INPUT_shutdown();
    MOUSE_shutdown();
    KEY_shutdown();
    GRAPH_resetforTests();
    KEY_resetforTests();
    HEADLESS_window()->reset();
    HEADLESS_input()->reset();
  }

  struct Input {
    struct Step {
      const char* page;     // the top page shown, or null: the top question's button `answer`
      const char* control;  // a control of the page (or else of the bottom bar) to click
      uint32_t vk, ch;      // else a key
      int32_t answer = -1;  // 1 the first button, 0 the second
    };
    std::vector<Step> steps;
    size_t next = 0;
    int32_t frames = 0, phase = 0;
    bool stuck = false;
    std::string asked;  // the text of the last question answered
  };
  static void Send(uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t character = 0) {
    HEADLESS_window()->inject(message, wparam, lparam, character);
    ASSERT_EQ(GRAPH_sync(), 1);
  }
  // One frame of the script: waits for its page with nothing fading, then
  // clicks (over three frames) or types.
  static void Step(FEApplication* app, void* user) {
    auto* s = static_cast<Input*>(user);
    FEPage_ScriptFrame(app, &g_ticks, &s->frames, &s->stuck, 5000);
    FEMenu* top = app->GetTopScreen();
    if (s->next >= s->steps.size() || !top) return;
    const Input::Step& step = s->steps[s->next];
    auto* question =
        FEDialogs_Count() ? dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1)) : nullptr;
    if (s->phase == 0) {
      if (!top->IsShown() || app->GetPump()->Queued() > 0) return;
      if (app->GetBackdrop() && app->GetBackdrop()->IsFading()) return;
      if (app->GetBottomBar() && app->GetBottomBar()->IsFading()) return;
      for (int32_t i = 0; i < FEDialogs_Count(); ++i)
        if (!FEDialogs_At(i)->IsShown() && !FEDialogs_At(i)->IsClosed()) return;
      if (step.page ? FEDialogs_AnyOpen() ||
                          top->GetLayoutName().find(std::string("/") + step.page + ".lay") == std::string::npos
                    : !question || !question->IsShown())
        return;
    }
    if (!step.page || step.control) {
      int32_t x = 0, y = 0;
      if (!step.page) {
        const FETextBlock& block = question->GetTextBlock();
        s->asked.clear();
        for (int32_t l = 0; l < block.GetLineCount(); ++l) s->asked += (l ? " " : "") + std::string(block.GetLine(l));
        const FEDialogButton* b = step.answer == 1 ? question->First() : question->Second();
        x = b->Left() + FEDialogButton::kWidth / 2, y = b->Top() + FEDialogButton::kHeight / 2;
      } else {
        FERT::Window* w = top;
        int32_t i = top->FindChild(step.control);
        if (i < 0 && app->GetBottomBar()) i = (w = app->GetBottomBar())->FindChild(step.control);
        ASSERT_GE(i, 0) << step.control;
        const FERT::Rect r = w->GetChildAt(i)->GetBounds();
        x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      }
      const uint32_t message[3] = {KWM_MOUSEMOVE, KWM_LBUTTONDOWN, KWM_LBUTTONUP};
      Send(message[s->phase], s->phase == 1 ? uint32_t(KMK_LBUTTON) : 0u, GRAPH_mouselparam(x, y));
      if (++s->phase < 3) return;
      s->phase = 0;
    } else {
      Send(KWM_KEYDOWN, step.vk, GRAPH_keylparam(1, 0, false), step.ch);
      Send(KWM_KEYUP, step.vk, GRAPH_keylparam(1, 0, false, false, true, true));
    }
    ++s->next;
  }
};

// The in-race options with the player's input through the headless window:
// Resume, and the bottom bar's Play and Back, go back to the race (0) with
// the accessors' records and the end word; the Leave button, the bar's Exit
// or Escape asks, and yes leaves the race (1) with the caller's block
// untouched.  The question says what yes does there: leave the race.
TEST_F(HeadlessRunTest, InRaceOptionsByTheWindowsKeysAndMouse) {
  Write("text", "FEStrings.loc", tools::FETextWriter_Bank(tools::FETextWriter_SampleStrings()));
  struct Case {
    const char* what;
    const char* control;
    uint32_t vk, ch;
    int32_t result;
  };
  for (const Case& c : {Case{"Resume", "ID_RESUME", 0, 0, 0}, Case{"Leave", "ID_QUIT", 0, 0, 1},
                        Case{"Escape", nullptr, KVK_ESCAPE, 27, 1}, Case{"Bar's Play", "ID_PLAYGAMEBUTTON", 0, 0, 0},
                        Case{"Bar's Back", "ID_BACKBUTTON", 0, 0, 0}, Case{"Bar's Exit", "ID_EXITBUTTON", 0, 0, 1}}) {
    Input input;
    input.steps = {{"options", c.control, c.vk, c.ch}};
    if (c.result == 1) input.steps.push_back({nullptr, nullptr, 0, 0, 1});
    std::vector<uint32_t> records = {5, 6, 0};
    FEApplication app;
    app.SetUpdateHook(&Step, &input);
    testing_support::clear_warnings();
    EXPECT_EQ(app.Run("options", records, 1), c.result) << c.what;
    EXPECT_FALSE(input.stuck) << c.what;
    EXPECT_EQ(input.next, input.steps.size()) << c.what;
    if (c.result == 0) {
      // The accessors' records from the block's start ("Audio.AmbientLevel"
      // first), ended by the 0 word.
      ASSERT_GE(records.size(), 3u) << c.what;
      EXPECT_EQ(GameSetup_CheckStream(records.data(), records.size()), int64_t(records.size())) << c.what;
      EXPECT_EQ(records[0], 59u) << c.what;
      EXPECT_EQ(records.back(), 0u) << c.what;
    } else {
      EXPECT_EQ(records, (std::vector<uint32_t>{5, 6, 0})) << c.what;
      EXPECT_EQ(input.asked, "Leave the race?") << c.what;
    }
    EXPECT_FALSE(testing_support::warning_contains("never freed in the frontend heap")) << c.what;
  }
}

// On the program's first Run the name page opens over the set-up page with
// the pointer at (320, 394); a later Run leaves the pointer where it was.
TEST_F(HeadlessRunTest, FirstRunPutsThePointerOnTheNamePage) {
  struct Row {
    bool firstRun;
    const char* page;
    int32_t x, y;
  } rows[] = {{true, "selectname", 320, 394}, {false, "gamesetup", 5, 7}};
  // The name page: the frontend goes only to a page that has a layout.
  const std::filesystem::path layouts = std::filesystem::path(tmp_.str()) / tools::kFeSampleLayoutDir;
  std::filesystem::copy_file(layouts / "gamesetup.lay", layouts / "selectname.lay",
                             std::filesystem::copy_options::overwrite_existing);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.page);
    Reset();
    ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
    ASSERT_EQ(KEY_init(), 1);
    ASSERT_EQ(MOUSE_init(), 1);
    Send(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(5, 7));
    FEEntry_SetFirstRun(r.firstRun);
    static MouseState seen;
    static std::string page;
    seen = {};
    page.clear();
    struct Look {
      static void Hook(FEApplication* app, void*) {
        g_ticks += 8;
        FEMenu* top = app->GetTopScreen();
        if (!page.empty() || !top || !top->IsShown()) return;
        page = top->GetLayoutName();
        MOUSE_readstate(&seen);
        app->LeaveFrontend(false);
      }
    };
    std::vector<uint32_t> records = {0};
    FEApplication app;
    app.SetUpdateHook(&Look::Hook, nullptr);
    app.Run("gamesetup", records, 0);
    EXPECT_NE(page.find(std::string("/") + r.page + ".lay"), std::string::npos) << page;
    EXPECT_EQ(seen.x, r.x);
    EXPECT_EQ(seen.y, r.y);
  }
}

// What Run asks of its renderer, in order; each call is also traced so its
// place among the frontend's own steps shows.
class RecordingRenderer : public FERenderer {
 public:
  std::vector<std::string> calls;
  void Add(std::string call) {
    AppTrace_Add(("renderer " + call).c_str());
    calls.push_back(std::move(call));
  }
  void SetDisplayMode(int32_t w, int32_t h, int32_t d, int32_t kind) override {
    Add("mode " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d) + " " + std::to_string(kind));
  }
  void ShowLoadProgress(int32_t step) override { Add("progress " + std::to_string(step)); }
  void ReleaseRaceTextures() override { Add("release textures"); }
  void EnterFrontend() override { Add("enter"); }
  void CreateMaterialStore() override { Add("materials"); }
  void StartCarRenderer() override { Add("cars"); }
  void CreateViews() override { Add("views"); }
  void Set2DStates() override { Add("2D states"); }
  void CreateDynamicTextureTypes() override { Add("dtex types"); }
  void BeginFrame() override { Add("frame"); }
  void Begin3D(int32_t pass) override { Add("3D " + std::to_string(pass)); }
  void End3D() override { Add("end 3D"); }
  void Begin2D(int32_t pass) override { Add("2D " + std::to_string(pass)); }
  void End2D() override { Add("end 2D"); }
  void Present() override { Add("present"); }
  void DeleteViews() override { Add("delete views"); }
  void StopCarRenderer() override { Add("stop cars"); }
};

size_t TraceIndex(const std::vector<std::string>& trace, const std::string& name) {
  return size_t(std::find(trace.begin(), trace.end(), name) - trace.begin());
}

// Run's renderer steps: progress only after the program's first Run, the
// race's textures dropped and the car renderer run only outside the in-race
// options, the dynamic-texture types only in them; the frame's passes in
// order, the first 2D pass switched off by FEBIGOLOVALENABLED; the views
// deleted with the modules and the car renderer stopped before the sheets.
TEST_F(RunTest, RendererStepsAndFramePasses) {
  const std::vector<std::string> progress = {"progress 0", "progress 1", "progress 2", "progress 3", "progress 4",
                                             "progress 5", "progress 6", "progress 7", "progress 8", "progress 9"};
  struct Case {
    const char* what;
    bool firstRun;
    int32_t inRace, bigOval;
    std::vector<std::string> start, frame, end;
  };
  const std::vector<std::string> frame = {"frame", "3D 0", "end 3D", "2D 0", "end 2D",
                                          "3D 1",  "end 3D", "2D 1", "end 2D", "present"};
  const std::vector<std::string> frameNoFirst2D = {"frame", "3D 0", "end 3D", "3D 1", "end 3D", "2D 1", "end 2D", "present"};
  const Case cases[] = {
      {"program's first Run", true, 0, 0,
       {"mode 640x480x16 2", "enter", "materials", "cars", "views", "2D states"}, frame, {"delete views", "stop cars"}},
      {"a later Run", false, 0, 0,
       {"mode 640x480x16 2", "progress 0", "progress 1", "release textures", "enter", "materials", "progress 2", "cars",
        "progress 3", "progress 4", "progress 5", "progress 6", "views", "progress 7", "progress 8", "progress 9",
        "2D states"},
       frame, {"delete views", "stop cars"}},
      {"in-race options", false, 1, 0,
       {"mode 640x480x16 2", "progress 0", "progress 1", "enter", "progress 2", "progress 3", "progress 4",
        "progress 5", "progress 6", "views", "progress 7", "progress 8", "progress 9", "2D states", "dtex types"},
       frame, {"delete views"}},
      {"FEBIGOLOVALENABLED 1", true, 0, 1,
       {"mode 640x480x16 2", "enter", "materials", "cars", "views", "2D states"}, frameNoFirst2D,
       {"delete views", "stop cars"}},
  };
  for (const Case& c : cases) {
    FEEntry_SetFirstRun(c.firstRun);
    gGameSetup.feBigOvalEnabled = c.bigOval;
    RecordingRenderer renderer;
    Script script;
    // The program's first Run opens the name page over the named one (when
    // the sample has it): the player leaves at the first page shown.
    if (c.firstRun)
      script.steps = {{nullptr, nullptr, Script::kLeave}};
    else
      script.steps = {{c.inRace ? "options" : "gamesetup", nullptr, 27}, {nullptr, nullptr, 0, 1}};
    std::vector<uint32_t> records = {0};
    AppTrace_Take();
    EXPECT_EQ(RunWith(&script, c.inRace ? "options" : "gamesetup", &records, c.inRace, &renderer), 1) << c.what;
    gGameSetup.feBigOvalEnabled = 0;
    EXPECT_FALSE(FEEntry_IsFirstRun()) << c.what;
    const std::vector<std::string>& got = renderer.calls;
    const auto first = std::find(got.begin(), got.end(), "frame");
    ASSERT_NE(first, got.end()) << c.what;
    EXPECT_EQ(std::vector<std::string>(got.begin(), first), c.start) << c.what;
    const auto second = std::find(first + 1, got.end(), "frame");
    ASSERT_NE(second, got.end()) << c.what;
    EXPECT_EQ(std::vector<std::string>(first, second), c.frame) << c.what;
    const auto last = std::find(got.rbegin(), got.rend(), "present").base();
    EXPECT_EQ(std::vector<std::string>(last, got.end()), c.end) << c.what;
    const std::vector<std::string> trace = AppTrace_Take();
    EXPECT_LT(TraceIndex(trace, "FEStrings_Free"), TraceIndex(trace, "renderer delete views")) << c.what;
    EXPECT_LT(TraceIndex(trace, "renderer delete views"), TraceIndex(trace, "LayoutCache_Free")) << c.what;
    if (c.inRace == 0) {
      EXPECT_LT(TraceIndex(trace, "FEResourceCache_Free"), TraceIndex(trace, "renderer stop cars")) << c.what;
      EXPECT_LT(TraceIndex(trace, "renderer stop cars"), TraceIndex(trace, "FEShapeCache_Shutdown")) << c.what;
    }
  }
}

}  // namespace
