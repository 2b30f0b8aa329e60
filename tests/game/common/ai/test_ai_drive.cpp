// The driving control of traffic and cops, the lane choice and the event
// memory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/common/ai/ai_car.h"
#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_drive.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "tests/game/common/ai/straight_road.h"

namespace {

class Drive : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    CarSim_SetRaceTick(1000);
    AI_LoadDriveParams();
    AILane_ClearRaceState();
    gAIDriveStep = AIStepRecord{1, 1.0f / 32.0f};
    gAIHighStep = AIStepRecord{1, 1.0f / 32.0f};
  }
  void TearDown() override {
    gCarLists = CarLists{};
    CarSim_SetRaceTick(0);
    SimPath_Destroy();
  }
  Car_tObj* Add(int32_t kind) {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->kind = kind;
    c->carNumber = gCarLists.allCount;
    c->id = 0x100 | c->carNumber;
    c->active = 1;
    c->body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    c->pathFrame = c->body;
    c->halfExtent = Vec3{1.0f, 0.7f, 2.2f};
    c->lastImpactTick = -10000;
    gCarLists.all[gCarLists.allCount++] = c;
    gCarLists.byPosition[0][gCarLists.byPositionCount[0]++] = c;
    if (kind & kCarTraffic) gCarLists.traffic[gCarLists.trafficCount++] = c;
    if (kind & kCarHuman) gCarLists.humans[gCarLists.humanCount++] = c;
    AI_ResetCar(c);
    c->active = 1;
    c->ai.skillFactorB = 1.0f;
    c->ai.lateralGrip = 9.8f;
    return c;
  }
  // A straight two-way road along +z: two 4 m lanes each side.
  void MakePath(int count, uint32_t mask = 0x1E00) {
    ASSERT_TRUE(testing_support::BuildStraightRoad(count, [&](int, SimPathNode& n) { testing_support::TwoLanesEachSide(n, mask); }));
  }
  // The same road with every road lane open (lanes 5 to 8), changed node by
  // node by `edit`.
  template <typename Edit>
  void MakeRoad(int count, Edit edit) {
    ASSERT_TRUE(testing_support::BuildStraightRoad(count, [&](int i, SimPathNode& n) {
      testing_support::TwoLanesEachSide(n, kRoadLanes);
      edit(i, n);
    }));
  }
  static void Put(Car_tObj* c, int node, int32_t lane, float speed) {
    c->locator.node = node;
    c->position = Vec3{0, 0, 6.0f * static_cast<float>(node)};
    c->ai.lane = lane;
    c->ai.laneMask = 1u << lane;
    c->ai.trackSpeed = c->ai.targetSpeed = speed;
    c->ai.travelDirection = 1;
  }
  static constexpr uint32_t kRoadLanes = 0x3C000;  // lanes 5..8 (bit 22 - lane)
  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

constexpr int32_t kTraffic = kCarTraffic | kCarComputer;
constexpr int32_t kCop = kCarCop | kCarComputer;

TEST_F(Drive, TrafficAccelerationLadderFallsToNothingAt14) {
  Car_tObj* t = Add(kTraffic);
  struct Row {
    float speed, accel;
  } rows[] = {{0, 0.25f}, {-7, 0.125f}, {7, 0.125f}, {14, 0.0f}, {30, 0.0f}};
  for (const Row& r : rows) EXPECT_NEAR(AI_AccelLimit(t, r.speed), r.accel, 1e-6f) << r.speed;
  Car_tObj* c = Add(kCop);
  EXPECT_FLOAT_EQ(AI_AccelLimit(c, 30.0f), 1.0f);
  gGameSetup.weather = 1;
  c->ai.speedMultiplier = 3.0f;
  EXPECT_FLOAT_EQ(AI_AccelLimit(c, 30.0f), 2.7f);
  c->ai.stallTicks = 3;
  EXPECT_EQ(AI_AccelLimit(c, 0.0f), 0.0f);
}

TEST_F(Drive, LookAheadIsClampedAndShortenedInNarrowTurns) {
  EXPECT_EQ(AI_LookAheadNodes(0.0f), 2);   // round(0.5) -> 1, at least 2
  EXPECT_EQ(AI_LookAheadNodes(20.0f), 3);  // round(17/6)
  EXPECT_EQ(AI_LookAheadNodes(-20.0f), 3);
  EXPECT_EQ(AI_LookAheadNodes(80.0f), 5);
  // 16-bit factors: 5 x 0.79 -> 3, x 0.84 -> 2.
  EXPECT_EQ(AI_ShortenLookAhead(5, 0.99f), 2);
  EXPECT_EQ(AI_ShortenLookAhead(5, 0.92f), 4);
  EXPECT_EQ(AI_ShortenLookAhead(5, 0.85f), 4);
  EXPECT_EQ(AI_ShortenLookAhead(5, 0.78f), 4);
  EXPECT_EQ(AI_ShortenLookAhead(5, 0.5f), 5);
}

TEST_F(Drive, CoastingFactors) {
  Car_tObj* t = Add(kTraffic);
  t->unsettled = 1;
  t->ai.groundSpeed = 10.0f;
  t->ai.targetSpeed = 0.0f;
  EXPECT_FLOAT_EQ(AI_CoastFactor(t), 0.94f);
  t->ai.targetSpeed = 10.0f;
  EXPECT_EQ(AI_CoastFactor(t), 0.0f);
  t->stuckTimer = 5;
  EXPECT_FLOAT_EQ(AI_CoastFactor(t), 0.99f);
  t->stuckTimer = 0;
  t->unsettled = 0;
  t->body.m[4] = 0.2f;  // lying on its side
  EXPECT_FLOAT_EQ(AI_CoastFactor(t), 0.94f);
}

TEST_F(Drive, AWreckedCarCoastsBeforeEveryOtherTest) {
  MakePath(50);
  Car_tObj* t = Add(kTraffic);
  t->unsettled = 1;
  t->ai.targetSpeed = 10.0f;
  t->ai.trackSpeed = 2.0f;
  for (int z = 0; z < 8; ++z) t->damageZones[z] = 31.0f;
  t->damageZones[5] = 30.0f;  // one zone of the ring at 30: still driving
  EXPECT_EQ(AI_CoastFactor(t), 0.0f);
  t->damageZones[5] = 31.0f;
  EXPECT_FLOAT_EQ(AI_CoastFactor(t), 0.98f);
  // Slow as it is, it keeps its forward speed and rolls on at 0.98 a step,
  // with no demand of its own.
  t->velocity = Vec3{0, 0, 3.0f};
  t->ai.demand[2] = 1.0f;
  AI_DriveCallback(t);
  EXPECT_NEAR(t->velocity.z, 2.94f, 1e-5f);
  EXPECT_EQ(t->ai.demand[2], 0.0f);
  // The roof (zone 8) and zone 9 do not make a wreck.
  for (int z = 0; z < 8; ++z) t->damageZones[z] = 0.0f;
  t->damageZones[8] = t->damageZones[9] = 100.0f;
  EXPECT_EQ(AI_CoastFactor(t), 0.0f);
}

TEST_F(Drive, TheSlopeTermOfTheDriveStepActsOnCopsNotOnTraffic) {
  Car_tObj* cop = Add(kCop);
  Car_tObj* t = Add(kTraffic);
  // Nose up a 0.1 slope: gravity takes 0.1 x 4.9 m/s^2 off the forward
  // speed, while the brake ramp is at most 63.
  const float s = 0.1f, c = std::sqrt(1.0f - s * s);
  for (Car_tObj* car : {cop, t}) {
    car->body = Mat3{{1, 0, 0, 0, c, -s, 0, s, c}};
    car->velocity = Vec3{0, 10.0f * s, 10.0f * c};
  }
  auto forward = [](const Car_tObj* car) {
    return car->velocity.y * car->body.m[7] + car->velocity.z * car->body.m[8];
  };
  AI_ApplyControl(cop);
  EXPECT_NEAR(forward(cop), 10.0f - 0.49f / 32.0f, 1e-5f);
  AI_ApplyControl(t);
  EXPECT_NEAR(forward(t), 10.0f, 1e-5f);
  cop->velocity = Vec3{0, 10.0f * s, 10.0f * c};
  cop->brake = 64;  // braking holds it
  AI_ApplyControl(cop);
  EXPECT_NEAR(forward(cop), 10.0f, 1e-5f);
  // Leaning 0.6 to the side (up.y 0.8 < 0.833): the lateral term pulls it
  // down the side at 0.6 x 19.6 m/s^2.
  cop->body = Mat3{{0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0, 0, 1}};
  cop->velocity = Vec3{0, 0, 10.0f};
  cop->localVelocity[0] = 0.0f;
  AI_ApplyControl(cop);
  EXPECT_NEAR(cop->velocity.x * 0.8f + cop->velocity.y * 0.6f, -0.6f * 19.6f / 32.0f, 1e-5f);
}

TEST_F(Drive, ACarWithTargetSpeedZeroCoastsInsteadOfBraking) {
  MakePath(50);
  Car_tObj* t = Add(kTraffic);
  t->unsettled = 1;
  t->velocity = Vec3{0, 0, 10.0f};
  t->ai.targetSpeed = 0.0f;
  AI_DriveCallback(t);
  EXPECT_NEAR(t->velocity.z, 9.4f, 1e-5f);
  EXPECT_EQ(t->ai.demand[2], 0.0f);
}

TEST_F(Drive, ReverseToggleWaitsHalfTheHold) {
  Car_tObj* t = Add(kTraffic);
  t->ai.trackSpeed = 5.0f;
  t->ai.reverseSince = 1000;
  t->ai.reverseHold = 64;
  CarSim_SetRaceTick(1032);  // exactly half: no change
  AI_ToggleReverse(t, 96);
  EXPECT_EQ(t->ai.gearDirection, 1);
  CarSim_SetRaceTick(1033);
  AI_ToggleReverse(t, 96);
  EXPECT_EQ(t->ai.gearDirection, -1);
  EXPECT_EQ(t->ai.reverseHold, 96);
  EXPECT_EQ(t->ai.reverseSince, 1033);
  CarSim_SetRaceTick(1033 + 49);
  AI_ToggleReverse(t, 64);
  EXPECT_EQ(t->ai.gearDirection, 1);
  // Too fast to start reversing.
  t->ai.trackSpeed = 25.0f;
  CarSim_SetRaceTick(5000);
  AI_ToggleReverse(t, 64);
  EXPECT_EQ(t->ai.gearDirection, 1);
  // The wall-hit reaction never reverses a human.
  Car_tObj* h = Add(kCarHuman | kCarRacer);
  AI_ToggleReverseAfterWallHit(h);
  EXPECT_EQ(h->ai.gearDirection, 1);
  t->ai.trackSpeed = 5.0f;
  AI_ToggleReverseAfterWallHit(t);
  EXPECT_EQ(t->ai.gearDirection, -1);
  EXPECT_EQ(t->ai.reverseHold, 96);
}

TEST_F(Drive, RunawayOnEitherSideAndEitherVelocitySign) {
  MakePath(20);
  Car_tObj* t = Add(kTraffic);
  EXPECT_FALSE(AI_IsRunaway(t));
  t->velocity = Vec3{-116.0f, 0, 0};
  EXPECT_TRUE(AI_IsRunaway(t));
  t->velocity = Vec3{0, 0, 0};
  t->lateralOffset = -(3.0f + 8.0f + 35.5f);
  EXPECT_TRUE(AI_IsRunaway(t));
  t->lateralOffset = 3.0f + 8.0f + 35.5f;
  EXPECT_TRUE(AI_IsRunaway(t));
  t->lateralOffset = 3.0f + 8.0f + 34.5f;
  EXPECT_FALSE(AI_IsRunaway(t));
}

TEST_F(Drive, TrafficBrakesHardAfterHittingAHumanCop) {
  MakePath(50);
  Car_tObj* cop = Add(kCarHuman | kCarHumanCop | kCarRacer);
  Car_tObj* t = Add(kTraffic);
  t->ai.targetSpeed = 20.0f;
  t->ai.trackSpeed = 10.0f;
  t->lastImpactOther = cop;
  t->lastImpactTick = 1000 - 96;  // three seconds ago, within the 140-tick hold of SKILL 0
  AI_NormalControl(t);
  EXPECT_FLOAT_EQ(t->ai.demand[2], -9.0f);
  EXPECT_EQ(t->ai.demandYaw, 0.0f);
  t->lastImpactTick = 1000 - 141;
  AI_NormalControl(t);
  EXPECT_GT(t->ai.demand[2], 0.0f);
}

TEST_F(Drive, GearsFollowTheTopSpeedOfEachGear) {
  Car_tObj* t = Add(kTraffic);
  EXPECT_EQ(AI_ChooseGear(t, 1.0f), 1);
  t->ai.gearDirection = -1;
  EXPECT_EQ(AI_ChooseGear(t, 5.0f), 0);
}

// ---- lane choice ----

TEST_F(Drive, LaneChoiceTiesAndClamps) {
  MakePath(20);
  Car_tObj* t = Add(kTraffic);
  struct Case {
    int32_t l, a, r, lane, choice, chosen;
  } cases[] = {
      {0, 0, 0, 8, 1, 8},    // all equal: ahead
      {5, 0, 5, 8, 0, 7},    // left and right tie above ahead: left
      {0, 0, 1, 8, 2, 9},    // right best
      {3, 3, 0, 8, 1, 8},    // left only ties ahead: ahead
      {9, 0, 0, 0, 0, 0},    // left of lane 0 stays 0
      {0, 0, 9, 13, 2, 13},  // right of 13 stays 13
  };
  for (const Case& c : cases) {
    AILane_ResetScores(t);
    AILaneState& s = AILane_State();
    s.score[0] = c.l;
    s.score[1] = c.a;
    s.score[2] = c.r;
    t->ai.lane = c.lane;
    t->ai.targetSpeed = 10.0f;
    AILane_Choose(t);
    EXPECT_EQ(s.choice, c.choice) << c.l << c.a << c.r << " lane " << c.lane;
    EXPECT_EQ(s.chosenLane, c.chosen);
    EXPECT_EQ(t->ai.lane, c.chosen);
  }
}

TEST_F(Drive, ScoresTruncateTowardZeroAndKeepRightCostsTraffic) {
  MakePath(20);
  Car_tObj* t = Add(kTraffic);
  AILane_ResetScores(t);
  AILane_Add(0, -1.7f);
  AILane_Add(0, -1.7f);
  EXPECT_EQ(AILane_State().score[0], -2);
  AILane_ResetScores(t);
  t->ai.lane = 6;
  t->ai.travelDirection = 1;
  AILane_KeepRight(t);
  EXPECT_EQ(AILane_State().score[0], -12);
  EXPECT_EQ(AILane_State().score[1], -12);
  EXPECT_EQ(AILane_State().score[2], 0);
  AILane_ResetScores(t);
  t->ai.travelDirection = -1;
  t->ai.lane = 7;
  AILane_KeepRight(t);
  EXPECT_EQ(AILane_State().score[1], -12);
  EXPECT_EQ(AILane_State().score[2], -12);
}

TEST_F(Drive, LaneCentresAndLimitToTheCarAhead) {
  MakePath(20);
  Car_tObj* t = Add(kTraffic);
  AILane_ResetScores(t);
  t->ai.lane = 8;
  t->ai.targetSpeed = 16.0f;
  AILane_Choose(t);
  EXPECT_FLOAT_EQ(t->ai.targetOffset, 6.0f);  // (8 - 6.5) x 4
  // A shoulder lane puts the car's near edge at the road edge.
  AILane_ResetScores(t);
  t->ai.lane = 8;
  AILane_State().score[2] = 1;
  AILane_Choose(t);
  EXPECT_EQ(t->ai.lane, 9);
  EXPECT_FLOAT_EQ(t->ai.targetOffset, 9.0f);
  // The ahead slot's follow speed caps the target speed.
  AILane_ResetScores(t);
  t->ai.lane = 8;
  AILane_State().slot[1].follow = 5.0f;
  t->ai.targetSpeed = 16.0f;
  AILane_Choose(t);
  EXPECT_FLOAT_EQ(t->ai.targetSpeed, 5.0f);
}

// The scoring rules after keep-right, one situation each: the three scores
// after AILane_ScoreEvents.  Cops chase in pursuit mode here, which keeps
// the keep-right rule out of the sums.
TEST_F(Drive, NeighboursRoadAndShouldersScoreTheThreeLanes) {
  struct Expect {
    int32_t left, ahead, right;
  };
  auto scores = [](Car_tObj* c) {
    AILane_ResetScores(c);
    AILane_ScoreEvents(c);
    const AILaneState& s = AILane_State();
    return Expect{s.score[0], s.score[1], s.score[2]};
  };
  auto expect = [](const Expect& got, const Expect& want, const char* what) {
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.ahead, want.ahead) << what;
    EXPECT_EQ(got.right, want.right) << what;
  };
  const uint32_t lane8Closed = kRoadLanes & ~(1u << (22 - 8));
  const uint32_t lane6Closed = kRoadLanes & ~(1u << (22 - 6));
  Car_tObj* cop = Add(kCop);
  cop->ai.aiFlags |= kAIFlagPursuit;

  // A stopped car 18 m ahead in the lane: close (-14), then the speed costs
  // at 25 m/s: follow 16 x 1.25 = 20 (-1.3 x 5), slow follow 16 x 0.5556
  // (-0.5 x 16.11); the running score truncates toward zero each time.
  MakeRoad(60, [](int, SimPathNode&) {});
  Car_tObj* other = Add(kTraffic);
  Put(cop, 10, 7, 25.0f);
  Put(other, 13, 7, 0.0f);
  expect(scores(cop), {0, -28, 0}, "slow car ahead");
  // The same car 60 m ahead is far enough: no cost.
  Put(other, 20, 7, 0.0f);
  expect(scores(cop), {0, 0, 0}, "slow car far ahead");
  // Level with the car, a lane to the left: the left lane costs 6; lane 8 is
  // the rightmost road lane (cop shoulder -4.9, truncated to -4) and the
  // shoulder lane 9 is closed (-10).
  Put(cop, 10, 8, 0.0f);
  Put(other, 10, 7, 0.0f);
  expect(scores(cop), {-6, 0, -4 - 10}, "alongside");  // lane 9 is closed: -10
  other->active = 0;

  // Road layout: a lane closed here costs 10; a lane that closes within the
  // look-ahead (20 nodes at 30 m/s) costs 40 once, and the change is held
  // for 73 steps.
  MakeRoad(60, [&](int, SimPathNode& n) { n.laneMask = lane6Closed; });
  Put(cop, 10, 7, 0.0f);
  expect(scores(cop), {-10, 0, 0}, "closed here");
  MakeRoad(60, [&](int i, SimPathNode& n) {
    if (i >= 20) n.laneMask = lane8Closed;
  });
  Put(cop, 10, 7, 30.0f);
  cop->ai.roadChangeTicks = 0;
  expect(scores(cop), {0, 0, -40}, "closing ahead");
  EXPECT_EQ(cop->ai.roadChangeTicks, 72);
  // Lane ends: lane 8 stops being a road lane 5 nodes on: +40 to the left.
  MakeRoad(60, [&](int i, SimPathNode& n) {
    if (i >= 15) n.lanesRight = 1;
  });
  Put(cop, 10, 8, 0.0f);
  cop->ai.roadChangeTicks = 0;
  expect(scores(cop), {40, 0, -4 - 10}, "lane ends");

  // Traffic on the leftmost road lane: keep right (-12 left and ahead), the
  // shoulder -38, or +5 with a fast racer in the lane ahead (which, 24 m
  // away, costs the lane 14 as a close neighbour); the closed shoulder lane
  // 4 costs 10.
  MakeRoad(60, [](int, SimPathNode&) {});
  Car_tObj* traffic = Add(kTraffic);
  Put(traffic, 10, 5, 0.0f);
  cop->active = 0;
  expect(scores(traffic), {-12 - 38 - 10, -12, 0}, "traffic on the left edge");
  Car_tObj* racer = Add(kCarRacer | kCarHuman);
  Put(racer, 14, 5, 20.0f);
  expect(scores(traffic), {-12 + 5 - 10, -12 - 14, 0}, "a fast racer ahead");
  // Lanes beyond the shoulder cost 1000; a narrow shoulder 100 more.
  MakeRoad(60, [](int, SimPathNode& n) { n.leftInner = 0.5f; });
  racer->active = 0;
  Put(traffic, 10, 4, 0.0f);
  expect(scores(traffic), {-12 - 10 - 1000, -12 - 10 - 38 - 100, 0}, "on the shoulder");
}

// ---- event memory ----

TEST_F(Drive, EventMemoryPendingCurrentAndForgetting) {
  AIEventMemory m;
  AIEventMemory_Init(&m, 0);
  AIEventMemory_Record(&m, 3, kAIEventHumanBehind, 100);
  AIEventMemory_Record(&m, 4, kAIEventContact, 101);  // lower kind replaces
  EXPECT_EQ(m.pendingKind, kAIEventContact);
  EXPECT_EQ(m.pendingCar, 4);
  AIEventMemory_Record(&m, 5, kAIEventFaster, 102);  // higher kind does not
  EXPECT_EQ(m.pendingCar, 4);
  // Script: horn for 2 x 16 ticks, then hurry for 1 x 16.
  AIScript s{{12, 2, 0, 0}, {2, 1, 0, 0}};
  AIEventMemory_AgeWith(&m, 1, &s);
  EXPECT_EQ(m.currentKind, kAIEventContact);
  EXPECT_EQ(m.timer, 32);
  EXPECT_EQ(AIEventMemory_Query(&m, kAIReactHorn), 4);
  EXPECT_EQ(AIEventMemory_Query(&m, kAIReactHurry), -1);
  // Nothing becomes pending while an event is current.
  AIEventMemory_Record(&m, 6, kAIEventContact, 110);
  EXPECT_EQ(m.pendingKind, kAIEventNone);
  AIEventMemory_AgeWith(&m, 32, &s);
  EXPECT_EQ(AIEventMemory_Query(&m, kAIReactHorn), -1);
  // The next contact event continues the script at its second step.
  AIEventMemory_Record(&m, 6, kAIEventContact, 120);
  AIEventMemory_AgeWith(&m, 1, &s);
  EXPECT_EQ(AIEventMemory_Query(&m, kAIReactHurry), 6);
  EXPECT_EQ(AIEventMemory_Timer(&m), 16);
  EXPECT_EQ(m.scriptPos[0], 1);
  // After 1280 quiet ticks the script starts again.
  AIEventMemory_AgeWith(&m, 16, &s);
  AIEventMemory_Record(&m, 6, kAIEventContact, 120 + 1281);
  EXPECT_EQ(m.scriptPos[0], -1);
}

// The siren reaction sets the car's siren request (the drawn driver reaches
// for the switch); the horn afterwards clears it; a pursuit race keeps it off.
TEST_F(Drive, TheSirenReactionSetsTheCarsSirenRequest) {
  Car_tObj* cop = Add(kCop);
  AIScript s{{3, 0, 0, 0}, {2, 0, 0, 0}};  // bit 3: the siren, for 2 x 16 ticks
  auto react = [&cop, &s](bool siren, uint8_t horn) {
    cop->horn = horn;
    if (siren) {
      AIEventMemory_Init(&cop->ai.eventMemory, 0);
      AIEventMemory_Record(&cop->ai.eventMemory, 3, kAIEventContact, 1000);
      AIEventMemory_AgeWith(&cop->ai.eventMemory, 1, &s);
      ASSERT_EQ(AIEventMemory_Query(&cop->ai.eventMemory, kAIReactSiren), 3);
    }
    AILane_ScoreEvents(cop);
  };
  react(false, 1);
  EXPECT_EQ(cop->sirenRequest, 0);
  react(true, 0);
  EXPECT_EQ(cop->sirenRequest, 1);
  AIEventMemory_AgeWith(&cop->ai.eventMemory, 40, &s);  // the reaction is over
  react(false, 0);
  EXPECT_EQ(cop->sirenRequest, 1);  // held until the horn
  react(false, 1);
  EXPECT_EQ(cop->sirenRequest, 0);
  gGameSetup.raceType = 1;
  cop = Add(kCop);
  react(true, 0);
  EXPECT_EQ(cop->sirenRequest, 0);
}

TEST_F(Drive, AScriptWithoutReactionDropsTheEvent) {
  AIEventMemory m;
  AIEventMemory_Init(&m, 0);
  AIEventMemory_Record(&m, 2, kAIEventHorn, 10);
  AIScript s{{0, 0, 0, 0}, {1, 0, 0, 0}};
  AIEventMemory_AgeWith(&m, 1, &s);
  EXPECT_EQ(m.currentKind, kAIEventNone);
  EXPECT_EQ(m.pendingKind, kAIEventNone);
}

}  // namespace
