// The HUD preview control on a screen over the HUD layout store and its
// files in the save folder: the options load from the layout chosen and
// save back, the old layout's before a new one's are read; the picture's
// elements sit at their stored places at the size they have on the chosen
// display (probed on the software driver); the player's name reaches file
// names only through the store's check.
#include "frontend/common/controls/fe_hud_preview.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "game/common/hud/hud_layout.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_options_layout.h"
#include "tools/lib/hud_writer.h"

namespace {

using tools::FeTemplate;

int32_t g_now = 0;
int32_t Now() { return g_now; }

// Two display modes: 640 x 480 and 1024 x 768.
int32_t ModeCount() { return 2; }
bool ModeGet(int32_t i, int32_t* w, int32_t* h, int32_t* d) {
  *w = i == 0 ? 640 : 1024;
  *h = i == 0 ? 480 : 768;
  *d = 32;
  return true;
}
bool ModeUsable(int32_t) { return true; }
const FEDisplayModeSource kModes{&ModeCount, &ModeGet, &ModeUsable};

// Words of the options record by accessor (word 9 is the driver snapshot,
// which no accessor shows).
enum Word { kSpeedo = 0, kTach = 2, kDamage = 3, kMap = 4, kOpp = 6, kSplit = 7, kRear = 11, kGear = 13 };

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class HudPreviewTest : public FEPageTest {
 protected:
  static constexpr const char* kOptionNames[FEHudDisplayControl::kOptionCount] = {
      "Display.ScreenLayout", "Display.Speedometer", "Display.SpeedUnits", "Display.Tach",
      "Display.Damage",       "Display.Map",         "Display.MapScale",   "Display.OppList",
      "Display.SplitTimes",   "Display.DispCols",    "Display.Translucency", "Display.RearView",
      "Display.RecordTime",   "Display.Gear"};

  HudPreviewTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o = FEPage_ControlOptions(Now, &g_now);
    o.samples = 0;  // the HUD sheet alone
    return o;
  }
  void StartData() override {
    const tools::FEArtSheet hud = tools::FEOptions_HudSheet();
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", hud.file).string(), hud.shapes));
  }
  void StartControls() override {
    FEDisplayModes_SetSource(&kModes);
    for (const char* name : kOptionNames)
      options_.push_back(std::make_unique<FEPositionableAccessor>(name, 0, 5, kFEAccessorLocal, false, nullptr,
                                                                  nullptr));
    modes_ = std::make_unique<FEScreenResolutionAccessor>("Graphics.Resolutions");
    modes_->SetIndex(0);
    PlayerInfo_SetName("Ann");
    files_ = HudWriter_Templates();
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
  }
  void StopControls() override {
    screen_.reset();
    EXPECT_EQ(HudLayout_References(), 0);  // the control closed the store
    PlayerInfo_SetName("");
    modes_.reset();
    options_.clear();
    FEDisplayModes_SetSource(nullptr);
  }

  void WriteFiles() {
    ASSERT_TRUE(HudWriter_Write(files_, Abs("save", "XXhud1XX.hud").string(),
                                       Abs("save", "XXhud2XX.hud").string()));
  }
  // The options record of layout record i as the files hold it now.
  HudOptionsRecord Saved(int32_t i) {
    HudRecordPair p;
    EXPECT_TRUE(HudWriter_ReadPair(ReadFile(Abs("save", "XXhud1XX.hud")),
                                          ReadFile(Abs("save", "XXhud2XX.hud")), i, &p));
    return p.options;
  }
  FEPositionableAccessor& Option(int32_t i) { return *options_[size_t(i)]; }

  // The 240 x 180 preview at (kX, kY), in use.
  static constexpr int32_t kX = 100, kY = 100;
  FEHudDisplayControl* Place() {
    FeTemplate t{"VLX5.HUD", "d", {{"size", "240,180"}}, {}, {{"normal", {}}}};
    return FEPage_Place<FEHudDisplayControl>(screen_.get(), t.id.c_str(), t, "ID_HUDPREVIEW", "100,100");
  }
  void Draw() {
    Frame([&] { screen_->Draw({0, 0}); });
  }

  std::vector<std::unique_ptr<FEPositionableAccessor>> options_;
  std::unique_ptr<FEScreenResolutionAccessor> modes_;
  HudFiles files_;
  std::unique_ptr<FEMenu> screen_;
};

// Layout 0 shows a digital speed and one map, layout 1 a dial and the whole
// track.  Changes made on layout 0 are in its record before layout 1's
// options show; leaving the screen saves layout 1's.
TEST_F(HudPreviewTest, ALayoutChangeSavesTheOldLayoutFirst) {
  files_.pairs[0].options.words[kSpeedo] = 1;
  files_.pairs[0].options.words[kMap] = 1;
  files_.pairs[1].options.words[kSpeedo] = 2;
  files_.pairs[1].options.words[kMap] = 3;
  WriteFiles();
  FEHudDisplayControl* c = Place();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->InUse());
  EXPECT_EQ(HudLayout_References(), 1);
  EXPECT_EQ(Option(FEHudDisplayControl::kSpeedometer).GetIndex(), 1);
  EXPECT_EQ(Option(FEHudDisplayControl::kMap).GetIndex(), 1);

  Option(FEHudDisplayControl::kSpeedometer).SetIndex(0);
  Option(FEHudDisplayControl::kMap).SetIndex(2);
  Option(FEHudDisplayControl::kScreenLayout).SetIndex(1);
  Draw();
  EXPECT_EQ(c->ShownLayout(), 1);
  EXPECT_EQ(Saved(0).words[kSpeedo], 0);
  EXPECT_EQ(Saved(0).words[kMap], 2);
  EXPECT_EQ(Option(FEHudDisplayControl::kSpeedometer).GetIndex(), 2);
  EXPECT_EQ(Option(FEHudDisplayControl::kMap).GetIndex(), 3);
  EXPECT_EQ(Saved(1).words[kGear], 1);

  Option(FEHudDisplayControl::kGear).SetIndex(0);
  c->SendMessage("NOTINUSE");
  EXPECT_FALSE(c->InUse());
  EXPECT_EQ(HudLayout_References(), 0);
  EXPECT_EQ(Saved(1).words[kGear], 0);
  EXPECT_EQ(Saved(1).words[kSpeedo], 2);
  EXPECT_EQ(Saved(0).words[kSpeedo], 0);  // layout 0 untouched since
}

// Only the gear is on, stored at (128, 128) of the 640 x 480 design.  Its
// 32 x 16 shape takes 240/640 of the stored place in the 240 x 180 picture
// and is drawn at 640 / width of its size: whole at 640 x 480, 0.625 of it
// at 1024 x 768 (where the store's copy of the layout keeps the place in
// pixels, 128 / 1024 and 128 / 768 of the display).
TEST_F(HudPreviewTest, ElementsTakeTheirPlacesAtTheDisplaysScale) {
  for (int32_t w = 0; w < 14; ++w) files_.pairs[0].options.words[w] = 0;
  files_.pairs[0].options.words[kGear] = 1;
  files_.pairs[0].pos[kHudGear][0] = 128.0f / 640.0f;
  files_.pairs[0].pos[kHudGear][1] = 128.0f / 480.0f;
  const tools::FEOptHudShape& gear = tools::FEOptions_HudShapes()[11];
  const tools::FEOptHudShape& back = tools::FEOptions_HudShapes()[0];
  ASSERT_EQ(gear.width, 32);
  ASSERT_EQ(gear.height, 16);
  struct Case {
    int32_t mode;
    float left, top, width, height;  // in the picture
  };
  const Case cases[] = {{0, 48, 48, 32, 16}, {1, 30, 30, 20, 10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    WriteFiles();
    modes_->SetIndex(k.mode);
    FEHudDisplayControl* c = Place();
    ASSERT_NE(c, nullptr);
    Draw();
    auto at = [&](float x, float y) { return At(kX + int(x), kY + int(y)); };
    const uint32_t g = gear.argb & 0xFFFFFF, b = back.argb & 0xFFFFFF;
    const float r = k.left + k.width, d = k.top + k.height;
    EXPECT_TRUE(Near(at(k.left + 1, k.top + 1), g)) << std::hex << at(k.left + 1, k.top + 1);
    EXPECT_TRUE(Near(at(r - 2, d - 2), g)) << std::hex << at(r - 2, d - 2);
    EXPECT_TRUE(Near(at(r + 1, k.top + 2), b)) << std::hex << at(r + 1, k.top + 2);
    EXPECT_TRUE(Near(at(k.left + 2, d + 1), b)) << std::hex << at(k.left + 2, d + 1);
    EXPECT_TRUE(Near(at(k.left - 2, k.top + 2), b)) << std::hex << at(k.left - 2, k.top + 2);
    // The picture's corners are its background, and nothing spills past it.
    EXPECT_TRUE(Near(at(1, 1), b));
    EXPECT_TRUE(Near(at(238, 178), b));
    EXPECT_TRUE(Near(At(kX + 241, kY + 90), kBackground & 0xFFFFFF));
    c->SendMessage("NOTINUSE");
    screen_->DeleteAllChildren();
  }
}

// Each option shows its shape where the race draws that element: the
// damage picture (option 1) at the picture's place, the two damage texts
// (options 2 and 3) at the text rows' place, the maps, the opponents, the
// mirror, the split times and the digital or dial gauges at theirs.  Only
// the element of the case has its place at the picture's middle; the
// others stay in the corner, so a shape drawn at another element's place
// misses the middle.
TEST_F(HudPreviewTest, EachOptionDrawsItsShapeAtItsElementsPlace) {
  struct Case {
    int32_t word, value;
    HudElement where;
    int32_t shape;  // in hud.fsh; -1: nothing drawn
  } cases[] = {
      {kDamage, 1, kHudDamagePicture, 3}, {kDamage, 2, kHudDamageText, 1}, {kDamage, 3, kHudDamageText, 2},
      {kDamage, 0, kHudDamageText, -1},   {kMap, 1, kHudMap, 4},           {kMap, 2, kHudMap, 4},
      {kMap, 3, kHudMap, 5},              {kOpp, 1, kHudPositions, 6},     {kRear, 1, kHudMirror, 7},
      {kSplit, 1, kHudSplitTimes, 10},    {kTach, 1, kHudDigitalTach, 12}, {kTach, 2, kHudTachDial, 14},
      {kSpeedo, 1, kHudDigitalSpeed, 12}, {kSpeedo, 2, kHudSpeedometerDial, 13},
  };
  const uint32_t back = tools::FEOptions_HudShapes()[0].argb & 0xFFFFFF;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.word) + "=" + std::to_string(k.value));
    for (int32_t w = 0; w < 14; ++w) files_.pairs[0].options.words[w] = 0;
    for (int32_t e = 0; e < kHudElementCount; ++e) {
      files_.pairs[0].pos[e][0] = 0.9f;
      files_.pairs[0].pos[e][1] = 0.9f;
    }
    files_.pairs[0].options.words[k.word] = k.value;
    files_.pairs[0].pos[k.where][0] = 0.5f;
    files_.pairs[0].pos[k.where][1] = 0.5f;
    WriteFiles();
    FEHudDisplayControl* c = Place();
    ASSERT_NE(c, nullptr);
    Draw();
    const uint32_t at = At(kX + 120 + 3, kY + 90 + 3);
    const uint32_t want = k.shape < 0 ? back : tools::FEOptions_HudShapes()[size_t(k.shape)].argb & 0xFFFFFF;
    EXPECT_TRUE(Near(at, want)) << std::hex << at << " not " << want;
    c->SendMessage("NOTINUSE");
    screen_->DeleteAllChildren();
  }
}

// A name that would leave the save folder is not joined to it: the files
// beside the save folder that such a name would reach stay as they were,
// and the options go to the default files.
TEST_F(HudPreviewTest, PlayerNamesReachFilesOnlyThroughTheStoresCheck) {
  WriteFiles();
  const std::vector<uint8_t> bait = {1, 2, 3, 4};
  ASSERT_NO_FATAL_FAILURE(Write("art", "Ann1.hud", bait));
  ASSERT_NO_FATAL_FAILURE(Write("art", "Ann2.hud", bait));
  PlayerInfo_SetName("../art/Ann");
  FEHudDisplayControl* c = Place();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(testing_support::warning_contains("player name unfit"));
  Option(FEHudDisplayControl::kGear).SetIndex(0);
  c->SendMessage("NOTINUSE");
  EXPECT_EQ(ReadFile(Abs("art", "Ann1.hud")), bait);
  EXPECT_EQ(ReadFile(Abs("art", "Ann2.hud")), bait);
  EXPECT_EQ(Saved(0).words[kGear], 0);
}

}  // namespace
