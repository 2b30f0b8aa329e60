// The track picture control follows the track the current game type races.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_trackcontrols.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_soft_frame.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/list_writer.h"

namespace {

class TrackPictureTest : public SoftDrawTest {
 protected:
  void SetUp() override {
    SoftDrawTest::SetUp();
    SymbolTable_Free();
    SymbolTable_Init();
    AccessorRegistry_Create();
    const std::vector<uint8_t> b = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    TrackListSettings s;
    s.trackPacks = [] { return std::vector<std::string>{"farmland", "Skidpad"}; };
    TrackList_LoadBytes(b.data(), b.size(), s);
    gameType_ = new FEIntAccessor("Game.GameType", 0, 3, 0, 12, 0, nullptr);
    FEdaTrack_Area()->CreateAccessors();
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "farmland_pic.fsh").string(),
                                        {tools::FEArt_Flat("pic0", 0x7D, 0, 0, 16, 8, 0xFF2040C0),
                                         tools::FEArt_Flat("pic1", 0x7D, 0, 16, 32, 8, 0xFF40C020)}));
    path_ = Rel("art", "farmland_pic.fsh");
  }
  void TearDown() override {
    FEdaTrack_Area()->DestroyAccessors();
    delete gameType_;
    AccessorRegistry_Destroy();
    TrackList_Free();
    SymbolTable_Free();
    SoftDrawTest::TearDown();
  }
  FEIntAccessor* gameType_ = nullptr;
  std::string path_;
};

}  // namespace

TEST_F(TrackPictureTest, LoadsTheRacedTracksSheetAndLetsItGo) {
  FETrackPicture picture;
  fert_test::Build(&picture, {"T", "d", {{"size", "32,8"}}, {{"data", "DATA", {{"number", "1", "INT"}}}}, {}},
                   {{"name", "ID_PIC", ""}});
  picture.Refresh();
  picture.OnInUse();
  picture.Update();
  EXPECT_EQ(picture.SheetName(), "farmland_pic");
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 1);
  ASSERT_NE(picture.Shown(), nullptr);
  EXPECT_EQ(picture.Shown(), FEShapeCache_GetShape(path_.c_str(), 1));  // "data.number"
  picture.Update();  // the same track: nothing more is loaded
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 1);

  gameType_->SetValue(4);  // no tournament track: nothing shown, the sheet let go
  picture.Update();
  EXPECT_EQ(picture.Shown(), nullptr);
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 0);

  gameType_->SetValue(1);  // the circuit choice: farmland again
  picture.Update();
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 1);
  picture.OnNotInUse();
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 0);
  EXPECT_EQ(picture.Shown(), nullptr);
}

// On a page that fades out, the track picture and the knockout list (each
// with "fade" transitions) move nowhere and draw at the page's
// transition alpha: half way out, the picture's blue and the list's
// unchosen rows are half blended into the background; shown, they are
// whole.
TEST_F(TrackPictureTest, PictureAndKnockoutListDrawAtTheTransitionAlpha) {
  auto* races = new FEIntAccessor("Game.NumKOOpponents", 0, 4, 1, 7, 0, nullptr);
  FEMenu page;
  FETrackPicture picture;
  const tools::FeAttr on{"transon", "fade", "STRING"}, off{"transoff", "fade", "STRING"};
  fert_test::Build(&picture, {"T", "d", {{"size", "16,8"}}, {{"data", "DATA", {{"number", "0", "INT"}, on, off}}}, {}},
                   {{"name", "ID_PIC", ""}, {"pos", "100,100", ""}});
  FEKnockoutTrackListControl list;
  fert_test::Build(&list, {"T", "d", {{"size", "210,140"}}, {{"data", "DATA", {on, off}}}, {}},
                   {{"name", "ID_KO", ""}, {"pos", "300,100", ""}});
  for (FEControl* c : {static_cast<FEControl*>(&picture), static_cast<FEControl*>(&list)}) {
    c->SetParent(&page);
    c->ReadAttributes();
    c->Refresh();
  }
  picture.OnInUse();
  picture.Update();
  ASSERT_NE(picture.Shown(), nullptr);
  const uint32_t bg = kBackground & 0xFFFFFF;
  auto blend = [](uint32_t a, uint32_t b, int32_t alpha) {  // a over b
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
      const int32_t x = int32_t(a >> shift & 0xFF), y = int32_t(b >> shift & 0xFF);
      out |= uint32_t(y + (x - y) * alpha / 255) << shift;
    }
    return out;
  };
  const uint32_t rows = blend(0xFEDD81, bg, 128);  // the races' fill, alpha 128, shown
  const struct {
    int32_t amount, state;
    uint32_t pictureRgb, rowRgb;
  } fades[] = {
      {0, FEMenu::kShown, 0x2040C0, rows},
      {256, FEMenu::kFadingOut, blend(0x2040C0, bg, 128), blend(0xFEDD81, bg, 128 * 128 / 255)},
  };
  for (const auto& f : fades) {
    SCOPED_TRACE(f.amount);
    page.SetFade(f.amount, f.state);
    Frame([&] {
      picture.Draw({0, 0});
      list.Draw({0, 0});
    });
    EXPECT_TRUE(Near(At(108, 104), f.pictureRgb, 6)) << std::hex << At(108, 104);
    EXPECT_TRUE(Near(At(400, 100 + 20 + 10), f.rowRgb, 6)) << std::hex << At(400, 130);  // row 1, not chosen
  }
  picture.OnNotInUse();
  delete races;
}

namespace {
int32_t g_splineTicks = 0;
int32_t SplineTicks() { return g_splineTicks; }
}  // namespace

// The small track map holds its font from coming into use until it leaves
// use; each 256-tick period fades in by 8 a tick over 32 ticks and out as
// 2047 - 8 x tick over the last 31; with no tournament tracks it stays on
// the first and queues no drawing.
TEST_F(TrackPictureTest, SmallMapHoldsItsFontAndFadesEachPeriod) {
  ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
  ASSERT_GE(FEHeap_Create(), 0);
  FEResourceCache_Create();
  FERT_SetTickClock(&SplineTicks, 128);
  g_splineTicks = 1000;
  {
    FETrackSmall2DSpline map;
    fert_test::Build(&map, {"T", "d", {{"size", "160,120"}}, {}, {}}, {{"name", "ID_MAP", ""}});
    map.OnInUse();
    ASSERT_NE(map.Font(), nullptr);
    EXPECT_EQ(FEResourceCache_References(map.Font()), 1);
    const struct {
      int32_t tick, alpha;
    } ticks[] = {{0, 0}, {1, 8}, {31, 248}, {32, 255}, {224, 255}, {225, 247}, {255, 7}, {256, 0}, {257, 8}};
    for (const auto& t : ticks) {
      SCOPED_TRACE(t.tick);
      g_splineTicks = 1000 + t.tick;
      map.Update();
      EXPECT_EQ(map.Alpha(), t.alpha);
      EXPECT_EQ(map.Shown(), 0);
    }
    FEDraw_BeginFrame();
    const int32_t queued = FEDraw_Count();
    map.Draw({0, 0});
    EXPECT_EQ(FEDraw_Count(), queued);
    FEDraw_Flush();
    const FEFont* font = map.Font();
    map.OnNotInUse();
    EXPECT_EQ(map.Font(), nullptr);
    EXPECT_EQ(FEResourceCache_References(font), 0);
  }
  FERT_SetTickClock(nullptr, 0);
  FEResourceCache_Free();
  FEHeap_Destroy();
}
