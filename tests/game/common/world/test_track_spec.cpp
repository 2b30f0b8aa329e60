// The track spec file's selection by weather and time, and the visibility
// segments.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "game/common/world/track_spec.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/game/common/world/world_data_folder.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/scene_writer.h"

namespace {

class TrackSpecFile : public ::testing::Test {
 protected:
  void SetUp() override {
    TrackSpec_Reset();
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    gGameSetup.weather = 0;
    gGameSetup.time = 0;
  }
  void WriteSpecs(const std::vector<TrackSpecRecord>& records) {
    const std::vector<uint8_t> bytes = tools::TrackSpecFile(records);
    folder.Write("Tr00.bin", std::string(bytes.begin(), bytes.end()));
  }
  WorldDataFolder folder{"spec"};
};

TEST_F(TrackSpecFile, RecordIsChosenByWeatherAndTime) {
  // Record n holds weather n + 10 so the chosen one can be told apart.
  std::vector<TrackSpecRecord> recs;
  for (int n = 0; n < 4; ++n) recs.push_back(tools::TrackSpecMake(static_cast<int16_t>(n + 10), 1,
                                                                   static_cast<uint8_t>(n)));
  WriteSpecs(recs);
  const struct {
    int weather, time, record;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}};
  for (const auto& c : cases) {
    gGameSetup.weather = c.weather;
    gGameSetup.time = c.time;
    TrackSpec_Select(c.weather, c.time);
    EXPECT_EQ(gGameSetup.weather, c.record + 10) << c.weather << "," << c.time;
    EXPECT_EQ(gGameSetup.time, 1);
    EXPECT_EQ(TrackSpec_Current().bytes[20], c.record);  // the unread bytes come along
  }
  EXPECT_NE(App_TakePrinted().find("FOUND TRACK SPEC FILE WITH 4 SPECS!\n"), std::string::npos);
}

TEST_F(TrackSpecFile, DayRecordTurnsANightRaceIntoADayRace) {
  WriteSpecs({tools::TrackSpecMake(0, 0), tools::TrackSpecMake(-1, 0)});
  gGameSetup.time = 1;
  TrackSpec_Select(0, 1);
  EXPECT_EQ(gGameSetup.time, 0);
  EXPECT_EQ(gGameSetup.weather, -1);  // sign-extended
  EXPECT_EQ(TrackSpec_Current().Night(), 0);
}

TEST_F(TrackSpecFile, MissingRecordKeepsTheSetUpAndSaysSo) {
  WriteSpecs({tools::TrackSpecMake(0, 0), tools::TrackSpecMake(0, 1), tools::TrackSpecMake(1, 0)});
  gGameSetup.weather = 1;
  gGameSetup.time = 1;
  App_TakePrinted();
  TrackSpec_Select(1, 1);
  const std::string printed = App_TakePrinted();
  EXPECT_NE(printed.find("-----------------------------------------------\n"), std::string::npos);
  EXPECT_NE(printed.find("REQUEST FOR SPEC FILE 3 WHEN ONLY 3 EXIST\n"), std::string::npos);
  EXPECT_EQ(gGameSetup.weather, 1);
  EXPECT_EQ(gGameSetup.time, 1);
  EXPECT_EQ(TrackSpec_Current().Weather(), 1);
  EXPECT_EQ(TrackSpec_Current().Night(), 1);
  // Weather and time outside 0..1 have no spec: the set-up stays.
  gGameSetup.weather = 5;
  TrackSpec_Select(5, 1);
  EXPECT_EQ(gGameSetup.weather, 5);
  EXPECT_EQ(TrackSpec_Current().Weather(), 5);
}

TEST_F(TrackSpecFile, MissingFileChangesNothingButThePrintedLine) {
  gGameSetup.weather = 1;
  TrackSpec_Current().SetNight(7);
  EXPECT_FALSE(TrackSpec_Load(0));
  EXPECT_EQ(gGameSetup.weather, 1);
  EXPECT_EQ(TrackSpec_Current().Night(), 7);
  EXPECT_EQ(App_TakePrinted(), "-----------------------------------------------\n");
}

TEST_F(TrackSpecFile, CountThatDoesNotFitTheFileIsRefused) {
  const struct {
    int32_t count;
    size_t records;
  } cases[] = {{5, 2}, {-1, 2}, {0x7FFFFFFF, 1}, {2, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes =
        tools::TrackSpecFile(std::vector<TrackSpecRecord>(c.records, tools::TrackSpecMake(1, 1)));
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(c.count >> (8 * i));
    folder.Write("Tr00.bin", std::string(bytes.begin(), bytes.end()));
    gGameSetup.weather = 0;
    testing_support::clear_warnings();
    EXPECT_FALSE(TrackSpec_Load(1)) << c.count;
    EXPECT_EQ(gGameSetup.weather, 0);
    EXPECT_TRUE(testing_support::warning_contains("TrackSpec_Load - ")) << c.count;
  }
  folder.Write("Tr00.bin", "abc");  // shorter than the header
  testing_support::clear_warnings();
  EXPECT_FALSE(TrackSpec_Load(0));
  EXPECT_TRUE(testing_support::warning_contains("TrackSpec_Load - "));
}

// ---- visibility segments ---------------------------------------------------

TEST(VisSegment, DistanceIsToTheNearestPointOfTheSegment) {
  VisSegment s;
  s.Set(Vec3{0, 0, 0}, Vec3{10, 0, 0});
  EXPECT_FLOAT_EQ(s.lengthSq, 100.0f);
  // Beside the segment: across distance 3 (squared 9).
  EXPECT_FALSE(s.IsFar(5, 3, 9.0f));
  EXPECT_TRUE(s.IsFar(5, 3, 8.9f));
  // Beyond its end: distance to the end point, 4 along and 3 across = 5.
  EXPECT_FALSE(s.IsFar(14, 3, 25.0f));
  EXPECT_TRUE(s.IsFar(14, 3, 24.9f));
  // Before its start.
  EXPECT_FALSE(s.IsFar(-4, -3, 25.0f));
  EXPECT_TRUE(s.IsFar(-4, -3, 24.9f));
}

class VisPack : public ::testing::Test {
 protected:
  bool Load(const std::vector<tools::VisSegmentPoints>& segs, uint32_t countOverride = 0) {
    CrpWriter w;
    CrpItem& item = tools::AddVisItem(w.Root(), segs);
    if (countOverride) item.value = countOverride;
    if (!w.Build(&bytes_)) return false;
    if (!pack_.LoadFromMemory(bytes_.data(), bytes_.size(), true)) return false;
    return vis.Load(pack_.Root());
  }
  VisSegments vis;

 private:
  std::vector<uint8_t> bytes_;
  UDataFile pack_;
};

TEST_F(VisPack, SegmentsHideArticlesBehindThem) {
  // A wall on the ground from (0, 0) to (0, 10), and a raised one (mid-ground)
  // from (20, 0) to (20, 10).
  ASSERT_TRUE(Load({{Vec3{0, 0, 0}, Vec3{0, 0, 10}}, {Vec3{20, 0.5f, 0}, Vec3{20, 0, 10}}}));
  ASSERT_EQ(vis.Count(), 2);
  EXPECT_EQ(vis.At(0).midGround, 0);
  EXPECT_EQ(vis.At(1).midGround, 1);
  vis.UpdateFlags(10, 5, 1e6f);  // both near
  const Vec3 camera{-5, 0, 5};
  EXPECT_TRUE(vis.IsHidden(Vec3{5, 0, 5}, camera, false));
  EXPECT_FALSE(vis.IsHidden(Vec3{5, 0, 5}, camera, true));   // ground wall: mid-ground seen
  EXPECT_TRUE(vis.IsHidden(Vec3{25, 0, 5}, camera, true));   // the raised wall hides it
  EXPECT_FALSE(vis.IsHidden(Vec3{-2, 0, 5}, camera, false)); // in front of both
  // A sight line ending exactly on the wall crosses it.
  EXPECT_TRUE(vis.IsHidden(Vec3{0, 0, 5}, camera, false));
  // Parallel to a wall, even along it, never hidden by it.
  EXPECT_FALSE(vis.IsHidden(Vec3{0, 0, 8}, Vec3{0, 0, 2}, false));
  // Far walls are not looked at.
  vis.UpdateFlags(-100, 5, 50.0f);
  EXPECT_EQ(vis.FarFlag(0), 1);
  EXPECT_FALSE(vis.IsHidden(Vec3{5, 0, 5}, camera, false));
}

TEST_F(VisPack, CountThatDoesNotFitIsRefused) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_FALSE(Load({{Vec3{0, 0, 0}, Vec3{0, 0, 10}}}, 1000));
  EXPECT_EQ(vis.Count(), 0);
  EXPECT_TRUE(testing_support::error_contains("VisSegments::Load - 1000 segments"));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_FALSE(Load({{Vec3{nan, 0, 0}, Vec3{0, 0, 10}}}));
  EXPECT_EQ(vis.Count(), 0);
  // No item: no segments, nothing hidden.
  EXPECT_TRUE(vis.Load(nullptr));
  EXPECT_FALSE(vis.IsHidden(Vec3{5, 0, 5}, Vec3{-5, 0, 5}, false));
}

}  // namespace
