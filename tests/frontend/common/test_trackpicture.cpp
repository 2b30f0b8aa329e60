// The track picture control follows the track the current game type races.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/fe_accessor_kinds.h"
#include "frontend/common/fe_shape_cache.h"
#include "frontend/common/fe_trackcontrols.h"
#include "frontend/common/fe_trackselect.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/list_writer.h"

namespace {

// Sets up a track list, a game type accessor the test can change, and a real sheet on disk for the
// farmland track.
class TrackPictureTest : public FEDisplayTest {
 protected:
  void SetUp() override {
    FEDisplayTest::SetUp();
    FEShapeCache_Init();
    SymbolTable_Free();
    SymbolTable_Init();
    // The registry must exist before the accessors below are made; TearDown removes them before
    // destroying it.
    AccessorRegistry_Create();
    const std::vector<uint8_t> b = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    TrackListSettings s;
    s.trackPacks = [] { return std::vector<std::string>{"farmland", "Skidpad"}; };
    TrackList_LoadBytes(b.data(), b.size(), s);
    gameType_ = new FEIntAccessor("Game.GameType", 0, 3, 0, 12, 0, nullptr);
    FEdaTrack_Area()->CreateAccessors();
    // Two shapes of different width and colour, so showing index 1 cannot be mistaken for showing
    // the first.
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "farmland_pic.fsh").string(),
                                        {tools::FEArt_Flat("pic0", 0x7D, 0, 0, 16, 8, 0xFF2040C0),
                                         tools::FEArt_Flat("pic1", 0x7D, 0, 16, 32, 8, 0xFF40C020)}));
    // The relative path is the key used to ask the shape cache; the absolute one above is only for
    // writing the file.
    path_ = Rel("art", "farmland_pic.fsh");
  }
  void TearDown() override {
    FEdaTrack_Area()->DestroyAccessors();
    // The fixture owns this accessor.
    delete gameType_;
    AccessorRegistry_Destroy();
    TrackList_Free();
    SymbolTable_Free();
    FEShapeCache_Shutdown();
    FEDisplayTest::TearDown();
  }
  FEIntAccessor* gameType_ = nullptr;
  std::string path_;
};

}  // namespace

// Follows the sheet's reference count through the control's life: 1 after loading, still 1 on a
// repeated update, 0 with no track, 1 again, and 0 once out of use.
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
  // A second reference here would keep the sheet in the cache after the control's single release.
  picture.Update();  // the same track: nothing more is loaded
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 1);

  gameType_->SetValue(4);  // no tournament track: nothing shown, the sheet let go
  picture.Update();
  EXPECT_EQ(picture.Shown(), nullptr);
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 0);

  gameType_->SetValue(1);  // the circuit choice: farmland again
  picture.Update();
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 1);
  // The game type still names farmland, so leaving use must release the sheet by itself, without a
  // track change.
  picture.OnNotInUse();
  EXPECT_EQ(FEShapeCache_References(path_.c_str()), 0);
  EXPECT_EQ(picture.Shown(), nullptr);
}
