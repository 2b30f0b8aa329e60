// The AI's track measures: path distances with wrapping, the fine measure,
// lanes, the one-way test and the update-rate gate.
#include <gtest/gtest.h>

#include <vector>

#include "game/common/ai/ai_track.h"
#include "game/common/sim/car.h"
#include "game/common/world/sim_path.h"
#include "tests/game/common/ai/straight_road.h"

namespace {

// A straight path along +z, nodes 6 m apart, lanes of the given width.
class StraightPath : public ::testing::Test {
 protected:
  void Make(int count, float laneWidth = 3.6f, int lanesLeft = 2, int lanesRight = 2) {
    ASSERT_TRUE(testing_support::BuildStraightRoad(count, [&](int, SimPathNode& n) {
      n.lanesLeft = lanesLeft;
      n.lanesRight = lanesRight;
      n.laneWidthLeft = n.laneWidthRight = laneWidth;
      for (int l = 7 - lanesLeft; l < 7 + lanesRight; ++l) n.laneMask |= 1u << (22 - l);
    }));
    AI_FillReciprocalTable();
  }
  void TearDown() override { SimPath_Destroy(); }

  static Car_tObj At(int node, float z) {
    Car_tObj c{};
    c.locator.node = static_cast<int16_t>(node);
    c.position = Vec3{0, 0, z};
    CarSetRow(c.pathFrame, 2, Vec3{0, 0, 1});
    return c;
  }
};

TEST_F(StraightPath, PathDistancesTakeTheShortWayRound) {
  Make(1000);
  const Car_tObj a = At(10, 60), b = At(990, 5940);
  EXPECT_FLOAT_EQ(AI_PathDistance(&a, &b), 120.0f);
  EXPECT_FLOAT_EQ(AI_PathDistance(&b, &a), -120.0f);
  EXPECT_FLOAT_EQ(AI_PathDistanceToNode(&a, 990), 120.0f);
  EXPECT_FLOAT_EQ(AI_NodeToCarDistance(990, &a), -120.0f);
  EXPECT_FLOAT_EQ(AI_NodeDistance(0, 500), -3000.0f);  // exactly half: not wrapped
  EXPECT_FLOAT_EQ(AI_NodeDistance(0, 501), 2994.0f);
  EXPECT_EQ(AI_WrapNodes(-500, 1000), -500);
  EXPECT_EQ(AI_WrapNodes(-501, 1000), 499);
}

TEST_F(StraightPath, FineDistanceUsesPositionsWithinTwelveMetres) {
  Make(100);
  // Two nodes apart but 9 m apart in position.
  const Car_tObj a = At(12, 72.0f), b = At(10, 63.0f);
  EXPECT_FLOAT_EQ(AI_PathDistanceFine(&a, &b), 9.0f);
  EXPECT_FLOAT_EQ(AI_PathDistanceFine(&b, &a), -9.0f);
  // Three nodes apart is beyond 12 m: node measure.
  const Car_tObj c = At(13, 75.0f);
  EXPECT_FLOAT_EQ(AI_PathDistanceFine(&c, &b), 18.0f);
  EXPECT_FLOAT_EQ(AI_PathDistanceFineToPoint(&a, 10, Vec3{0, 0, 70.0f}), 2.0f);
}

TEST_F(StraightPath, LanesAtOffsetsAndTheirBits) {
  Make(20);
  struct Case {
    float offset;
    int lane;
  } cases[] = {{5, 8}, {-5, 5}, {0, 7}, {-0.1f, 6}, {100, 11}, {-100, 2}, {1.9f, 7}, {2.1f, 8}};
  for (const Case& c : cases) EXPECT_EQ(AI_LaneAtOffset(3, c.offset), c.lane) << c.offset;
  EXPECT_EQ(AI_LaneBit(7), 1u << 15);
  EXPECT_EQ(AI_LaneBit(-9), 1u << 31);
  EXPECT_EQ(AI_LaneBit(-40), 1u << 31);  // every lane below -9
  EXPECT_EQ(AI_LaneBit(23), 0u);          // no bit, never a shift of 32 or more
  EXPECT_EQ(AI_LaneBit(1000), 0u);
  EXPECT_NE(AI_LaneOpen(3, 5), 0u);
  EXPECT_EQ(AI_LaneOpen(3, 4), 0u);
  EXPECT_EQ(AI_LanesClosedBetween(3, 5, 8), 0u);
  EXPECT_NE(AI_LanesClosedBetween(3, 8, 4), 0u);
  EXPECT_NE(AI_LanesClosedBetween(3, -1000, 1000), 0u);
}

TEST_F(StraightPath, WideLanesAreComputedNotReadPastTheTable) {
  Make(20, 25.0f);
  // 1 / 25 per metre: +40 m is lane 7 + round(1.6) = 9.
  EXPECT_EQ(AI_LaneAtOffset(3, 40.0f), 9);
  EXPECT_FLOAT_EQ(AI_ReciprocalWidth(25.0f), 1.0f / 25.0f);
  EXPECT_FLOAT_EQ(AI_ReciprocalWidth(0.4f), 0.0f);
  EXPECT_FLOAT_EQ(AI_ReciprocalWidth(4.0f), 0.25f);
}

TEST_F(StraightPath, CarLanesCoverTheCarsCrossTrackExtent) {
  Make(20, 4.0f);
  Car_tObj c = At(5, 30);
  c.body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};  // along the road
  c.halfExtent = Vec3{0.9f, 0.7f, 2.2f};
  c.lateralOffset = 2.2f;  // lane 8, reaching into lane 7
  AI_UpdateCrossTrackExtent(&c);
  EXPECT_FLOAT_EQ(c.crossTrackExtent, 0.9f);
  AI_UpdateCarLanes(&c);
  EXPECT_EQ(c.ai.lane, 8);
  EXPECT_EQ(c.ai.laneMask, (1u << 7) | (1u << 8));
  // At 5 m along the road it covers lane 8 only; turned across the road
  // its length reaches into lane 9 as well.
  c.lateralOffset = 5.0f;
  AI_UpdateCarLanes(&c);
  EXPECT_EQ(c.ai.laneMask, 1u << 8);
  c.body = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
  AI_UpdateCrossTrackExtent(&c);
  EXPECT_FLOAT_EQ(c.crossTrackExtent, 2.2f);
  AI_UpdateCarLanes(&c);
  EXPECT_EQ(c.ai.laneMask, (1u << 8) | (1u << 9));
  // Half turned: the three axes' shares add up.
  const float h = 0.70710678f;
  c.body = Mat3{{h, 0, -h, 0, 1, 0, h, 0, h}};
  EXPECT_NEAR(AI_CrossTrackExtent(&c), h * 0.9f + h * 2.2f, 1e-5f);
  c.ai.aiFlags = kAIFlagOutOfPlay;
  AI_UpdateCarLanes(&c);
  EXPECT_EQ(c.ai.laneMask, 0u);
}

TEST_F(StraightPath, OneWayWhenNodeOneHasNoLeftLanes) {
  Make(20, 4.0f, 0, 2);
  AI_InitTrackFlags();
  EXPECT_EQ(gAIOneWayTrack, 1);
  Make(20, 4.0f, 1, 1);
  AI_InitTrackFlags();
  EXPECT_EQ(gAIOneWayTrack, 0);
}

struct GateResult {
  bool due;
  int32_t perSecond, steps;
  float time;
};

GateResult Gate(int32_t tick, int32_t row, float distance, int32_t id, int32_t racer) {
  GateResult g{};
  g.due = UpdateRate_ShouldUpdateAt(tick, 1, row, distance, id, &g.perSecond, &g.steps, &g.time, racer);
  return g;
}

// How many of 64 consecutive even ticks a car is due on.
int DueCount(int32_t row, float distance, int32_t id, int32_t racer) {
  int n = 0;
  for (int32_t t = 100; t < 100 + 128; t += 2) n += Gate(t, row, distance, id, racer).due ? 1 : 0;
  return n;
}

TEST(UpdateRateGate, LevelsByDistanceRowAndRacer) {
  struct Case {
    int32_t row;
    float distance;
    int32_t racer;
    int32_t steps;
    int dueOf64;
  } cases[] = {
      {0, 200.0f, 0, 4, 16}, {0, 250.0f, 0, 8, 8},  {0, 5000.0f, 1, 4, 16}, {0, 239.9f, 0, 4, 16},
      {1, 159.0f, 0, 1, 64}, {1, 160.0f, 0, 2, 32}, {3, 95.0f, 0, 1, 64},    {3, 100.0f, 0, 2, 32},
      {3, 130.0f, 0, 4, 16}, {3, 1.0e9f, 0, 4, 16}, {2, 20.0f, 0, 2, 32},    {0, -5.0f, 0, 4, 16},
  };
  for (const Case& c : cases) {
    const GateResult g = Gate(100, c.row, c.distance, 0x105, c.racer);
    EXPECT_EQ(g.steps, c.steps) << c.row << " " << c.distance;
    EXPECT_FLOAT_EQ(g.time, static_cast<float>(c.steps) / 32.0f);
    EXPECT_EQ(g.perSecond * g.steps, 32);
    EXPECT_EQ(DueCount(c.row, c.distance, 0x105, c.racer), c.dueOf64) << c.row << " " << c.distance;
  }
}

TEST(UpdateRateGate, FirstSixteenTicksAlwaysDueAtFullRate) {
  for (int32_t t = 0; t <= 15; ++t) {
    const GateResult g = Gate(t, 0, 900.0f, 0x103, 0);
    EXPECT_TRUE(g.due);
    EXPECT_EQ(g.steps, 1);
    EXPECT_FLOAT_EQ(g.time, 0.03125f);
  }
  EXPECT_EQ(Gate(16, 0, 900.0f, 0x103, 0).steps, 8);
}

TEST(UpdateRateGate, CarsAreStaggeredByTheirId) {
  // Eight far cars at one eighth of the rate: each even tick exactly one is due.
  for (int32_t t = 100; t < 132; t += 2) {
    int due = 0;
    for (int32_t id = 0x100; id < 0x108; ++id) due += Gate(t, 0, 300.0f, id, 0).due ? 1 : 0;
    EXPECT_EQ(due, 1) << t;
  }
}

}  // namespace
