// The factory driver's pages as the sample data writes them, on the software
// driver: the factory screen's first-visit page, the works driver's picture
// following the profile, the narrator's picture, the mission map (nothing
// without a mission), the career hub's prize race map and the won-mission
// screen (the prize car, the back lock, its two ways back).  Expected
// colours are the sample sheets' flat colours, the profile-to-picture table
// is written out by hand.  With CORVANE_FRAME_DIR set, the pages' frames are
// saved there to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_factory.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_factory_controls.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/window.h"
#include "game/common/sim/car_parts.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"


namespace {

int32_t g_now = 1000;
int32_t Now() { return g_now; }

// "FactoryPeople" shapes of profiles 0..5, written out by hand.
constexpr int32_t kProfileShape[6] = {2, 0, 3, 1, 4, 5};
constexpr uint32_t kFrame = 0x262626;  // the picture templates' frame (the sample's dim face)

// Broken data ends a test with its message, not the test program.
void ThrowingHook(const char* message) { throw std::runtime_error(message); }

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Texts that say a string, a value or an accessor was not found.
bool MissingText(const std::string& t) {
  return t.find("CANTFINDSTRING") != std::string::npos || t == "Not Found" || t == "NOT FOUND" ||
         t == "This is a bug" || t == "BAD ACCESSOR!";
}

class FactoryPagesTest : public FEPageTest {
 protected:
  FactoryPagesTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.heapFirst = false;
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageMenus | kFEPageCareer | kFEPageArt | kFEPageText;
    o.strings = o.fonts = true;
    o.clock = Now;
    o.now = &g_now;
    o.cars = true;
    o.carList = tools::ListWriter_CarBytes(tools::ListWriter_SampleCars());
    o.factories = o.runtime = o.screens = o.commandLists = o.app = true;
    return o;
  }
  void StartFirst() override { previousHook_ = FEError_SetFatalHook(ThrowingHook); }
  void StartAccessors() override {
    gameType_ = std::make_unique<FEIntAccessor>("Game.GameType", 0, 9, 0, 12, kFEAccessorLocal, nullptr);
    FEdaCar_Area()->CreateAccessors();
    Factory_CreateAccessors();
    Tournament_CreateAccessors();
  }
    void StopAccessors() override {
    Tournament_DestroyAccessors();
    Factory_DestroyAccessors();
    FEdaCar_Area()->DestroyAccessors();
    gameType_.reset();
  }
  void StopLast() override { FEError_SetFatalHook(previousHook_); }

  // ---- pages through the application ----
  void Go(const char* page, int32_t mode = 0) {
    app_.GoToScreen(page, mode, true);
    Frames(40);
  }
  std::string TopLayout() const { return TopLayoutFile(); }

  // The texts the top page draws; each is checked to be found.
  std::set<std::string> TopTexts() {
    fe_draw_test::Recorder rec;
    FEDraw_SetSink(&rec);
    FEDraw_BeginFrame();
    FEMenu* top = app_.GetTopScreen();
    top->Draw({0, 0});
    top->DrawSecondPass({0, 0});
    FEDraw_Flush();
    FEDraw_SetSink(nullptr);
    std::set<std::string> texts;
    for (const auto& t : rec.Texts()) {
      EXPECT_FALSE(MissingText(t.text)) << TopLayout() << ": " << t.text;
      texts.insert(t.text);
    }
    return texts;
  }
  // The top page on the soft driver, saved to CORVANE_FRAME_DIR when set.
  void SaveTop(const char* file) {
    CapturePage(app_.GetTopScreen(), kBackground, 2);
    KeepFrame(file);
  }
  // Pixels inside a control's box (near its corners and at its middle) and
  // just outside it.
  void ExpectBox(FEControl* c, uint32_t inside, uint32_t outside) {
    const FERT::Rect r = c->GetScreenRect();
    for (auto [x, y] : {std::pair{r.left + 2, r.top + 2}, std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                        std::pair{r.right - 3, r.bottom - 3}})
      EXPECT_TRUE(Near(At(x, y), inside, 4)) << std::hex << At(x, y) << " at " << std::dec << x << "," << y;
    for (auto [x, y] : {std::pair{r.left - 3, r.top + 10}, std::pair{r.right + 2, r.bottom - 10}})
      EXPECT_TRUE(Near(At(x, y), outside, 4)) << std::hex << At(x, y) << " at " << std::dec << x << "," << y;
  }

  FEFatalHook previousHook_ = nullptr;
  std::unique_ptr<FEIntAccessor> gameType_;
};

// A fresh profile's first visit to the factory shows the welcome over it;
// the next visit the mission brief (no mission is current).  Both pages draw
// every text they name.
TEST_F(FactoryPagesTest, FactoryOpensTheWelcomeThenTheBrief) {
  Go("factorydriver");
  ASSERT_NE(dynamic_cast<FEFactoryCallBackList*>(app_.GetCommandScreen()), nullptr);
  EXPECT_EQ(TopLayout(), "factwelcome.lay");
  EXPECT_TRUE(PlayerInfo_IsFactoryWelcomeSeen());
  SaveTop("factwelcome.tga");
  {
    const std::set<std::string> texts = TopTexts();
    for (int32_t id : {3501, 3502, 3503, 3504}) EXPECT_TRUE(texts.count(FEStrings_Get(id))) << id;
  }
  EXPECT_TRUE(Run("PROFILEINC"));
  Frames(2);
  EXPECT_TRUE(TopTexts().count(FEStrings_Get(3501 + 4)));
  SaveTop("factwelcome-next.tga");
  // The welcome's Continue button closes it.
  EXPECT_TRUE(Run("GOBACK"));
  Frames(40);
  EXPECT_EQ(TopLayout(), "factorydriver.lay");
  EXPECT_TRUE(app_.HasOneLayer());
  TopTexts();
  SaveTop("factorydriver.tga");

  Go("tournament");
  Go("factorydriver");
  EXPECT_EQ(TopLayout(), "missionbrief.lay");
  TopTexts();
  SaveTop("missionbrief.tga");
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

// The works driver's picture is the profile's shape of "FactoryPeople"
// inside the control's box, and follows the profile as it steps (wrapping
// from 5 to 0); the narrator's picture without a mission is shape 0.
TEST_F(FactoryPagesTest, PicturesShowTheirPersonInTheirBox) {
  auto* profile = AccessorRegistry_FindAs<FEPositionableAccessor>("Factory.ProfileNum");
  ASSERT_NE(profile, nullptr);
  for (int32_t p = 0; p < 6; ++p) {
    SCOPED_TRACE(p);
    profile->SetIndex(p);
    OpenPage("factwelcome.lay");
    auto* pic = PageChild<FEFactoryDriverPictureControl>("ID_PROFILEPIC");
    ASSERT_NE(pic, nullptr);
    Frame([&] { pic->Draw({0, 0}); });
    ExpectBox(pic, Rgb(tools::FECareer_PersonColour(kProfileShape[p])), Rgb(kBackground));
    Factory_StepProfile(+1);
    Frame([&] { pic->Draw({0, 0}); });
    ExpectBox(pic, Rgb(tools::FECareer_PersonColour(kProfileShape[(p + 1) % 6])), Rgb(kBackground));
  }
  for (const char* layout : {"missionbrief.lay", "factoryvictory.lay"}) {
    SCOPED_TRACE(layout);
    OpenPage(layout);
    auto* narrator = PageChild<FEFactoryDriverPictureControl>("ID_NARRATOR");
    ASSERT_NE(narrator, nullptr);
    Frame([&] { narrator->Draw({0, 0}); });
    ExpectBox(narrator, Rgb(tools::FECareer_PersonColour(0)), Rgb(kBackground));
  }
  // The sample colours tell the six pictures apart.
  std::set<uint32_t> colours;
  for (int32_t s = 0; s < 6; ++s) colours.insert(tools::FECareer_PersonColour(s));
  EXPECT_EQ(colours.size(), 6u);
  // The prize car shown on the victory stage has no car model in this
  // folder: its load warns; nothing else does.
  std::vector<std::string> others;
  for (const std::string& w : testing_support::warnings())
    if (w.find("R3DObject::Load") == std::string::npos) others.push_back(w);
  EXPECT_TRUE(others.empty()) << others.front();
}

// The career hub's prize race map is era 521's "mclass" in its box; coming
// into use again it holds the sheet once, and out of use it lets it go.
// The mission map, with no mission, holds nothing and shows its frame.
TEST_F(FactoryPagesTest, MapsShowTheEraMapAndNothingWithoutAMission) {
  OpenPage("tournament.lay");
  auto* prize = PageChild<FEPrizeCarMapControl>("ID_PRIZEMAP");
  ASSERT_NE(prize, nullptr);
  Frame([&] { prize->Draw({0, 0}); });
  ExpectBox(prize, Rgb(tools::FECareer_MapColour("mclass")), Rgb(kBackground));
  const std::string sheet = prize->Sheet();
  EXPECT_EQ(sheet, "art/mclass.fsh");
  EXPECT_EQ(FEShapeCache_References(sheet.c_str()), 1);
  page_->SendInUse();
  EXPECT_EQ(FEShapeCache_References(sheet.c_str()), 1);
  page_->SendNotInUse();
  EXPECT_EQ(FEShapeCache_References(sheet.c_str()), 0);
  EXPECT_EQ(prize->Picture(), nullptr);

  OpenPage("missionbrief.lay");
  auto* map = PageChild<FEFactoryDriverMapControl>("ID_MISSIONMAP");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Sheet(), "");
  EXPECT_EQ(map->Picture(), nullptr);
  Frame([&] { map->Draw({0, 0}); });
  ExpectBox(map, kFrame, Rgb(kBackground));
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// The eras' map sheets, and sheet names from data: only a plain file name
// makes a path.
TEST_F(FactoryPagesTest, MapSheetNamesAndPaths) {
  const struct {
    int32_t era;
    const char* sheet;
  } eras[] = {{521, "mclass"}, {522, "mgold"}, {523, "mmod"}, {520, nullptr}, {524, nullptr}, {0, nullptr}};
  for (const auto& e : eras) {
    const char* got = FactoryControls_PrizeMapSheet(e.era);
    EXPECT_EQ(got ? std::string(got) : "(none)", e.sheet ? std::string(e.sheet) : "(none)") << e.era;
  }
  const struct {
    const char* name;
    const char* path;
    bool warned;
  } names[] = {{"mclass", "art/mclass.fsh", false}, {"", "", false},          {nullptr, "", false},
               {"../mclass", "", true},              {"maps/m1", "", true},    {"/etc/m1", "", true}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name ? n.name : "(null)");
    testing_support::clear_warnings();
    EXPECT_EQ(FactoryControls_SheetPath(kFactoryArtEntry, n.name), n.path);
    EXPECT_EQ(testing_support::warning_contains("not a plain file name"), n.warned);
  }
}

// The won-mission screen locks the back button while it is the command
// screen; the base go-back does nothing, the play button is off; taking the
// prize gives the player the car list's fallback model (no mission) with
// exterior -1, opaque black inside, no stripes, package 0 and no race
// number, and goes back a page; "FDMSGGOBACK" closes the level page above.
TEST_F(FactoryPagesTest, VictoryScreenAwardsThePrizeCarAndLocksBack) {
  EXPECT_TRUE(app_.CanGoBack());
  {
    FEFactoryVictoryScreen screen("ID_FDVICTORYSCREEN");
    EXPECT_FALSE(app_.CanGoBack());
    EXPECT_FALSE(screen.CanPlayNow());
    EXPECT_TRUE(screen.UsesPlainBottomBar());
  }
  EXPECT_TRUE(app_.CanGoBack());

  Go("tournament");
  Go("factoryvictory");
  ASSERT_NE(dynamic_cast<FEFactoryVictoryScreen*>(app_.GetCommandScreen()), nullptr);
  EXPECT_EQ(TopLayout(), "factoryvictory.lay");
  EXPECT_TRUE(TopTexts().count(CarList_GetById(0)->displayName));
  SaveTop("factoryvictory.tga");
  EXPECT_TRUE(Run("GOBACK"));
  Frames(40);
  EXPECT_EQ(TopLayout(), "factoryvictory.lay");

  Go("levelvictory", 1);
  EXPECT_EQ(TopLayout(), "levelvictory.lay");
  TopTexts();
  SaveTop("levelvictory.tga");
  EXPECT_TRUE(Run("FDMSGGOBACK"));
  Frames(40);
  EXPECT_EQ(TopLayout(), "factoryvictory.lay");

  ASSERT_TRUE(PlayerInfo_OwnedCars().empty());
  EXPECT_TRUE(Run("ACCEPTPRIZECAR"));
  Frames(40);
  EXPECT_EQ(TopLayout(), "tournament.lay");
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 1u);
  const FEPlayerCar& car = *PlayerInfo_OwnedCars()[0];
  EXPECT_EQ(car.model.id, tools::kListRefCarId);  // the sample list's first model
  EXPECT_EQ(car.exterior, 0xFFFFFFFFu);
  EXPECT_EQ(car.interior, 0xFF000000u);
  EXPECT_EQ(car.stripe1, 0u);
  EXPECT_EQ(car.stripe2, 0u);
  EXPECT_EQ(car.package, 0);
  EXPECT_EQ(car.raceNumber, -1);
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
}

}  // namespace
