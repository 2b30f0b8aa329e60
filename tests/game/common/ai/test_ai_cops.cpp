// Cops and traffic: the cop file and its index, offences, duty, formation
// slots, the traffic spawn and the traffic car's reaction to cops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "game/common/ai/ai_car.h"
#include "game/common/ai/ai_cops.h"
#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_place.h"
#include "game/common/ai/ai_states.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/game_random.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "tests/game/common/ai/straight_road.h"
#include "tests/common/error_capture.h"
#include "tools/lib/cop_writer.h"

namespace {

using tools::CopFileEntry;

class Cops : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    CarSim_SetRaceTick(1000);
    AI_LoadDriveParams();
    AILane_ClearRaceState();
    gAIHighStep = AIStepRecord{1, 1.0f / 32.0f};
  }
  void TearDown() override {
    AIHigh_DestroyAll();
    AIStatePool_Reset();
    CopData_Free();
    gCarLists = CarLists{};
    CarSim_SetRaceTick(0);
    SimPath_Destroy();
  }
  Car_tObj* Add(int32_t kind, int32_t node = 0) {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->kind = kind;
    c->carNumber = gCarLists.allCount;
    c->id = 0x100 | c->carNumber;
    c->active = 1;
    c->halfExtent = Vec3{1.0f, 0.7f, 2.2f};
    c->pathFrame = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    c->lastImpactTick = -10000;
    gCarLists.all[gCarLists.allCount++] = c;
    gCarLists.byPosition[0][gCarLists.byPositionCount[0]++] = c;
    if (kind & kCarTraffic) gCarLists.traffic[gCarLists.trafficCount++] = c;
    if (kind & kCarHuman) gCarLists.humans[gCarLists.humanCount++] = c;
    if (kind & kCarCop) gCarLists.cops[gCarLists.copCount++] = c;
    if (kind & kCarPerpetrator) gCarLists.perpetrators[gCarLists.perpetratorCount++] = c;
    AI_ResetCar(c);
    c->active = 1;
    SetNode(c, node);
    return c;
  }
  void SetNode(Car_tObj* c, int32_t node) {
    c->locator.node = node;
    c->position = Vec3{0, 0, 6.0f * static_cast<float>(node)};
  }
  void MakePath(int count, uint32_t (*mask)(int node) = nullptr) {
    ASSERT_TRUE(testing_support::BuildStraightRoad(count, [&](int i, SimPathNode& n) { testing_support::TwoLanesEachSide(n, mask ? mask(i) : 0x1E00); }));
  }
  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

constexpr int32_t kHuman = kCarHuman | kCarRacer | kCarPerpetrator;
constexpr int32_t kTraffic = kCarTraffic | kCarComputer;
constexpr int32_t kCop = kCarCop | kCarComputer;

CopFileEntry Entry(int32_t type, int32_t node) {
  CopFileEntry e;
  e.type = type;
  e.node = node;
  return e;
}

// ---- the cop file ----

TEST_F(Cops, ParseSortsByNodeAndSizesEveryType) {
  CopFileEntry five = Entry(5, 7);
  five.records = 2;
  CopFileEntry three = Entry(3, 3);
  three.direction = -1;
  three.position[1] = 4.5f;
  three.speedKmh = 36.0f;
  three.driveToNode = 12;
  CopData_SetForTest(tools::CopFileBytes({Entry(1, 40), five, three, Entry(2, 10)}));
  const CopPlacementBlock* b = CopData_Block();
  ASSERT_EQ(b->count, 4);
  EXPECT_FLOAT_EQ(b->inverseCount, 0.25f);
  const int32_t nodes[4] = {3, 7, 10, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->entries[i].node, nodes[i]);
  EXPECT_EQ(b->entries[0].type, 3);
  EXPECT_EQ(b->entries[0].direction, -1);
  EXPECT_FLOAT_EQ(b->entries[0].position.y, 4.5f);
  EXPECT_FLOAT_EQ(b->entries[0].speed, 36.0f);
  EXPECT_EQ(b->entries[0].driveToNode, 12);
  EXPECT_EQ(b->entries[1].recordCount, 2);
  EXPECT_EQ(b->entries[1].recordsOffset, 4u + 20u + 64u);  // records in the file image
  EXPECT_EQ(b->lastUsed[0], -2560);
}

TEST_F(Cops, BadFilesKeepTheGoodEntriesAndReport) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;
  };
  std::vector<uint8_t> truncated = tools::CopFileBytes({Entry(1, 1), Entry(3, 2)});
  truncated.resize(truncated.size() - 10);
  std::vector<CopFileEntry> many;
  for (int i = 0; i < 130; ++i) many.push_back(Entry(1, i));
  CopFileEntry hugeFive = Entry(5, 4);
  std::vector<uint8_t> five = tools::CopFileBytes({Entry(1, 1), hugeFive});
  five[4 + 20 + 56] = 0xFF;  // n far beyond the file
  std::vector<uint8_t> negative = tools::CopFileBytes({Entry(1, 1)});
  negative[3] = 0x80;
  const Case cases[] = {
      {"count beyond entries", tools::CopFileBytes({Entry(1, 1), Entry(1, 2)}, 9), 2},
      {"unknown type", tools::CopFileBytes({Entry(1, 1), Entry(4, 2), Entry(1, 3)}), 1},
      {"truncated", truncated, 1},
      {"more than 100", tools::CopFileBytes(many), 100},
      {"type 5 beyond the file", five, 1},
      {"negative count", negative, 0},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    CopData_SetForTest(c.bytes);
    EXPECT_EQ(CopData_Block()->count, c.count) << c.what;
    EXPECT_TRUE(testing_support::warning_contains("CopData_Parse - ")) << c.what;
  }
}

TEST_F(Cops, FindWalksTheCursorAndTakenEntriesRestFor2560Ticks) {
  CopData_SetForTest(tools::CopFileBytes({Entry(1, 10), Entry(1, 20), Entry(2, 30), Entry(5, 40), Entry(1, 50)}));
  EXPECT_EQ(CopData_FindEntry(0, 15), -1);
  EXPECT_EQ(CopData_Block()->cursor[0], 1);  // stopped at the first node >= 15
  EXPECT_EQ(CopData_FindEntry(0, 20), 1);
  EXPECT_EQ(CopData_FindEntry(0, 30), -1);  // type 2 is never found
  EXPECT_EQ(CopData_FindEntry(0, 40), 3);   // type 5 is found
  EXPECT_EQ(CopData_FindEntry(0, 10), 0);   // walking back
  EXPECT_EQ(CopData_Block()->cursor[0], 0);
  EXPECT_EQ(CopData_Block()->cursor[1], 0);  // another racer's cursor stays
  bool recent = true;
  ASSERT_NE(CopData_TakeEntry(1, &recent), nullptr);
  EXPECT_FALSE(recent);
  CarSim_SetRaceTick(1000 + 2560);
  EXPECT_EQ(CopData_FindEntry(0, 20), -1);
  CarSim_SetRaceTick(1000 + 2561);
  EXPECT_EQ(CopData_FindEntry(0, 20), 1);
  EXPECT_EQ(CopData_TakeEntry(5, &recent), nullptr);
  EXPECT_EQ(CopData_FindEntry(9, 20), -1);  // no cursor for car number 9
}

// ---- offences ----

TEST_F(Cops, OffenceTable) {
  MakePath(100);
  struct Case {
    const char* what;
    int32_t tick;
    float speed;
    int32_t lane;
    float impact;  // < 0: none
    int32_t before, after;
  } cases[] = {
      {"speeding", 600, 23.0f, 8, -1, 0, 1},
      {"within the limit", 600, 21.0f, 8, -1, 0, 0},
      {"before the countdown ends", 500, 23.0f, 8, -1, 0, 0},
      {"wrong side", 600, 10.0f, 5, -1, 0, 2},
      {"own side", 600, 10.0f, 8, -1, 0, 0},
      {"backwards in the right lanes", 600, -10.0f, 8, -1, 0, 2},
      {"touched a cop", 600, 1.0f, 8, 15.0f, 0, 3},
      {"rammed a cop over speeding", 600, 30.0f, 8, 25.0f, 1, 4},
      {"a touch does not replace speeding", 600, 1.0f, 8, 15.0f, 1, 1},
  };
  Car_tObj* h = Add(kHuman, 10);
  Car_tObj* cop = Add(kCop, 50);
  AIHigh_Human perp(h);
  for (const Case& c : cases) {
    CarSim_SetRaceTick(c.tick);
    perp.offence = c.before;
    h->ai.trackSpeed = c.speed;
    h->ai.lane = c.lane;
    h->lastImpactOther = c.impact >= 0.0f ? cop : nullptr;
    h->lastImpactStrength = c.impact;
    h->lastImpactTick = c.tick - 3;
    perp.CheckOffence();
    EXPECT_EQ(perp.offence, c.after) << c.what;
  }
  // Without an active cop nothing is recorded.
  cop->active = 0;
  perp.offence = 0;
  h->ai.trackSpeed = 40.0f;
  h->lastImpactOther = nullptr;
  perp.CheckOffence();
  EXPECT_EQ(perp.offence, 0);
}

TEST_F(Cops, DutyLimitsOfOnePerpetrator) {
  MakePath(100);
  Add(kHuman, 10);
  Car_tObj* c[3] = {Add(kCop), Add(kCop), Add(kCop)};
  AIHigh_CreateAll();
  for (Car_tObj* x : c) x->ai.aiFlags |= kAIFlagOutOfPlay;
  AI_AssignCopDuty();
  EXPECT_TRUE(c[0]->ai.aiFlags & kAIFlagOnDuty);
  EXPECT_TRUE(c[1]->ai.aiFlags & kAIFlagOnDuty);
  EXPECT_FALSE(c[2]->ai.aiFlags & kAIFlagOnDuty);  // the type-0 limit is 2
  c[2]->ai.aiFlags &= ~static_cast<uint32_t>(kAIFlagOutOfPlay);
  AI_AssignCopDuty();
  EXPECT_TRUE(c[2]->ai.aiFlags & kAIFlagOnDuty);
  EXPECT_TRUE(c[0]->ai.aiFlags & kAIFlagOnDuty);
  EXPECT_FALSE(c[1]->ai.aiFlags & kAIFlagOnDuty);
}

TEST_F(Cops, CopsClimbTheFormationOnlyWhenMoreThan12mAhead) {
  MakePath(200);
  Car_tObj* h = Add(kHuman, 10);
  Car_tObj* a = Add(kCop, 50);
  Car_tObj* b = Add(kCop, 52);  // 12 m ahead of a
  AIHigh_Human perp(h);
  EXPECT_EQ(perp.AddCop(0, 1, 0), 0);  // free slots are taken at once
  EXPECT_EQ(perp.AddCop(1, 2, 0), 1);
  SetNode(b, 53);  // 18 m ahead
  EXPECT_EQ(perp.ReorderCop(1, 2), 0);
  EXPECT_EQ(perp.slotOfCop[0], 1);
  EXPECT_EQ(perp.copSlots[1].cop, 0);
  EXPECT_EQ(perp.assignedCops[0], 2);
  perp.ReleaseCop(1, 2, 0);
  EXPECT_EQ(perp.copSlots[0].cop, -1);
  EXPECT_EQ(perp.assignedCops[0], 1);
  // Cop numbers beyond the table are refused; a cop taking slot 5 over
  // releases the one there.
  EXPECT_EQ(perp.AddCop(6, 1, 0), -1);
  (void)a;
}

// ---- traffic ----

TEST_F(Cops, RespawnDrawsEightTimesInOrder) {
  MakePath(400);
  Car_tObj* h = Add(kHuman, 100);
  Car_tObj* t = Add(kTraffic, 0);
  t->halfExtent = Vec3{1.0f, 0.7f, 2.2f};
  GameRandom_Seed(77);
  std::vector<uint32_t> d;
  for (int i = 0; i < 9; ++i) d.push_back((GameRandom_Next() >> 8) & 0xFFFF);
  GameRandom_Seed(77);
  ASSERT_TRUE(AI_RespawnTraffic(t));
  // Exactly eight draws were made: the next one is the ninth.
  EXPECT_EQ((GameRandom_Next() >> 8) & 0xFFFF, d[8]);
  const float factors[4] = {1.0f, 0.9f, 0.8f, 0.7f};
  EXPECT_FLOAT_EQ(t->ai.speedFactor, factors[(d[2] >> 8) & 3]);
  EXPECT_EQ(t->ai.targetCar, h);
  const int32_t g = (d[4] * 1000u) / 65536u >= 500u ? -1 : 1;
  const int32_t dir = (d[5] & 0x8000u) ? -1 : 1;
  EXPECT_EQ(t->ai.travelDirection, dir);
  const int32_t step = 60 + static_cast<int32_t>((d[6] * 6u) >> 16);
  EXPECT_EQ(t->locator.node, 100 + g * step);
  const float dist = std::fabs(t->position.z - h->position.z);
  EXPECT_GE(dist, 359.0f);
  EXPECT_LE(dist, 391.0f);
  EXPECT_TRUE(t->active);
  EXPECT_NEAR(std::fabs(t->velocity.z), std::fabs(t->ai.targetSpeed), 1e-3f);
  // Placed along the road: its cross-track extent is its half-width, and
  // its lanes are those its width covers at the spawn offset.
  EXPECT_NEAR(t->crossTrackExtent, 1.0f, 1e-5f);
  uint32_t lanes = 0;
  for (int32_t l = AI_LaneAtOffset(t->locator.node, t->lateralOffset - 0.5f);
       l <= AI_LaneAtOffset(t->locator.node, t->lateralOffset + 0.5f); ++l)
    lanes |= 1u << l;
  EXPECT_EQ(t->ai.laneMask, lanes);
}

TEST_F(Cops, RespawnWithoutPerpetratorsMakesNoDraw) {
  MakePath(100);
  Car_tObj* t = Add(kTraffic, 0);
  GameRandom_Seed(5);
  const uint32_t first = GameRandom_Next();
  GameRandom_Seed(5);
  EXPECT_FALSE(AI_RespawnTraffic(t));
  EXPECT_EQ(GameRandom_Next(), first);
}

TEST_F(Cops, TrafficChangesItsRacerBeforeLeavingPlay) {
  MakePath(400);
  Car_tObj* a = Add(kHuman, 0);
  Car_tObj* b = Add(kHuman, 200);
  Car_tObj* t = Add(kTraffic, 0);
  t->ai.targetCar = a;
  t->position = Vec3{0, 0, 401.0f};
  b->position = Vec3{0, 0, 800.0f};
  EXPECT_FALSE(AI_TrafficOutOfRange(t));
  EXPECT_EQ(t->ai.targetCar, b);
  t->position = Vec3{0, 0, 1300.0f};
  EXPECT_TRUE(AI_TrafficOutOfRange(t));
  EXPECT_EQ(t->ai.targetCar, nullptr);
}

TEST_F(Cops, TrafficStopsOrPullsOverForAMovingCop) {
  MakePath(400);
  Add(kHuman, 100);
  Car_tObj* cop = Add(kCop, 112);
  Car_tObj* t = Add(kTraffic, 100);
  AIHigh_CreateAll();
  AIHigh_Traffic* o = dynamic_cast<AIHigh_Traffic*>(AIHigh_Get(2));
  ASSERT_NE(o, nullptr);
  cop->ai.trackSpeed = 0.0f;  // standing, chasing nobody: not near
  EXPECT_EQ(o->NearbyCop(), nullptr);
  cop->ai.trackSpeed = 3.0f;
  EXPECT_NE(o->NearbyCop(), nullptr);
  int stopped = 0, carried = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    o->SwitchState<AIState_Normal>();
    o->mission = 2;
    o->copIgnore = 0;
    t->ai.targetCar = gCarLists.all[0];
    GameRandom_Seed(seed);
    const uint32_t v = (((GameRandom_Next() >> 8) & 0xFFFF) * 10u) >> 16;
    GameRandom_Seed(seed);
    o->Update();
    if (o->mission == 3) ++stopped;
    if (o->copIgnore == 1) ++carried;
    EXPECT_EQ(o->mission == 3, v <= 7) << seed;
  }
  EXPECT_EQ(stopped + carried, 200);
}

}  // namespace

namespace {
TEST_F(Cops, WaitingPlacesOutsideTheWorldOrNotNumbersAreLeftOutWithAWarning) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int axis;     // 0..2 a place coordinate, 3..11 an orientation value
    float value;
    bool kept;
  } cases[] = {
      {"in the world", 0, 8000.0f, true},       {"a turned row", 5, -1.0f, true},
      {"x NaN", 0, kNaN, false},                {"y 1e30", 1, 1e30f, false},
      {"z beyond the world", 2, -8200.0f, false}, {"x infinite", 0, kInf, false},
      {"orientation NaN", 3, kNaN, false},      {"orientation 1e30", 11, 1e30f, false},
      {"orientation -infinite", 7, -kInf, false},
  };
  for (const Case& c : cases) {
    CopFileEntry waiting = Entry(3, 2);
    if (c.axis < 3) waiting.position[c.axis] = c.value;
    else waiting.orientation[c.axis - 3] = c.value;
    testing_support::clear_warnings();
    testing_support::clear_errors();
    CopData_SetForTest(tools::CopFileBytes({Entry(1, 1), waiting, Entry(1, 5)}));
    const CopPlacementBlock* b = CopData_Block();
    ASSERT_EQ(b->count, c.kept ? 3 : 2) << c.what;
    // The entries after a left-out one are still read.
    EXPECT_EQ(b->entries[b->count - 1].node, 5) << c.what;
    for (int i = 0; i < b->count; ++i)
      if (b->entries[i].type == 3) {
        for (float v : {b->entries[i].position.x, b->entries[i].position.y, b->entries[i].position.z})
          EXPECT_LE(std::fabs(v), 8192.0f) << c.what;
      }
    EXPECT_EQ(testing_support::warning_contains("CopData_Parse - entry 1 waits at"), !c.kept) << c.what;
    EXPECT_TRUE(testing_support::errors().empty()) << c.what;
  }
}

class CopMissions : public Cops {};

TEST_F(CopMissions, EntriesPlaceCopsAndAFinishedOffenderEndsTheChase) {
  MakePath(400);
  Car_tObj* h = Add(kHuman, 100);
  Car_tObj* c = Add(kCop, 0);
  tools::CopFileEntry away = Entry(3, 131);
  away.direction = -1;  // faces against the race: never placed while REVERSE is off
  tools::CopFileEntry moving = Entry(1, 132);
  moving.moving = 1;
  CopData_SetForTest(tools::CopFileBytes({away, moving}));
  gGameSetup.cops = 1;
  AIHigh_CreateAll();
  AIHigh_Human* human = dynamic_cast<AIHigh_Human*>(AIHigh_Get(0));
  AIHigh_Cop* cop = dynamic_cast<AIHigh_Cop*>(AIHigh_Get(1));
  ASSERT_TRUE(human && cop);
  EXPECT_FLOAT_EQ(human->spawnChance, 0.5f * 16.0f);
  cop->Update();
  EXPECT_EQ(cop->mission, 1);
  EXPECT_FALSE(c->active);
  // The racer's scan window moves one node at a time toward node 131, 132.
  c->ai.aiFlags |= kAIFlagOnDuty;
  human->lastScannedNode = 130;
  SetNode(h, 100);  // 31 nodes ahead: 131
  cop->Update();    // scans node 130 only
  EXPECT_EQ(cop->mission, 1);
  SetNode(h, 101);
  cop->Update();    // node 131: type 3 facing the other way
  EXPECT_EQ(cop->mission, 1);
  SetNode(h, 102);
  cop->Update();    // node 132: a moving cop on the road
  EXPECT_EQ(cop->mission, 2);
  EXPECT_TRUE(c->active);
  EXPECT_EQ(c->locator.node, 132);
  EXPECT_FLOAT_EQ(c->ai.targetOffset, 4.0f * 2 - 2.0f);  // centre of the outermost right lane
  // An offence makes the cop chase its offender.
  human->offence = 1;
  SetNode(c, 110);
  c->position = Vec3{0, 0, 660.0f};
  cop->Update();
  EXPECT_EQ(cop->mission, 4);
  EXPECT_EQ(cop->pursued, human);
  EXPECT_EQ(human->assignedCops[0], 1);
  EXPECT_EQ(cop->formationSlot, 0);
  h->race.finishState = 2;
  cop->Update();
  EXPECT_EQ(cop->mission, 2);
  EXPECT_EQ(cop->pursued, nullptr);
  EXPECT_EQ(human->assignedCops[0], 0);
}

}  // namespace

namespace {

TEST_F(Cops, OffroadCopWaitsUntilAnOffenderComesNear) {
  MakePath(400);
  Car_tObj* h = Add(kHuman, 100);
  Car_tObj* c = Add(kCop, 150);
  AIStatePool_Reset();
  const Mat3 m{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  AIState_Offroad* o = new AIState_Offroad(c, 150, Vec3{30, 0, 900}, m, 36.0f, 2.0f, 160);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(c->kind & kCarOffRoad);
  EXPECT_NEAR(o->speed, 9.997f, 1e-3f);
  c->velocity = Vec3{5, 0, 5};
  o->Update();
  EXPECT_EQ(c->velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(c->position.x, 30.0f);
  h->localVelocity[2] = 20.0f;  // release within max(20, 20 x 2) = 40 m
  SetNode(h, 142);              // 48 m
  o->CheckRelease(h);
  EXPECT_EQ(o->go, 0);
  SetNode(h, 144);  // 36 m
  o->CheckRelease(h);
  EXPECT_EQ(o->go, 1);
  SetNode(c, 150);
  o->Update();
  EXPECT_EQ(c->ai.wantedDirection, 1);
  EXPECT_GT(c->ai.targetSpeed, 0.0f);
  delete o;
  EXPECT_FALSE(c->kind & kCarOffRoad);
}

TEST_F(Cops, AChaseStartsItsEstimateFromTheTargetsTrueValues) {
  MakePath(400);
  Car_tObj* h = Add(kHuman, 100);
  Car_tObj* c = Add(kCop, 90);
  h->lateralOffset = 3.0f;
  h->ai.trackSpeed = 25.0f;
  c->ai.trackSpeed = 20.0f;
  AIStatePool_Reset();
  AIState_Chase* s = new AIState_Chase(c, h, Vec3{0, 0, -5}, 512, 20, 20, 1, 0.05f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->track.node, 100);
  EXPECT_FLOAT_EQ(s->track.distance, 60.0f);
  EXPECT_FLOAT_EQ(s->track.lateral, 3.0f);
  EXPECT_FLOAT_EQ(s->track.speed, 25.0f);
  EXPECT_FLOAT_EQ(s->alongDistance, -60.0f);  // the cop is behind
  EXPECT_EQ(s->alongSide, -1);
  EXPECT_EQ(s->lateralSide, 0);
  // A slow target is approached with the distance caps, never followed.
  h->ai.trackSpeed = 3.0f;
  s->track.speed = 3.0f;
  c->ai.aiFlags |= kAIFlagPursuit;  // cruising at the pursuit speed, 100 m/s
  s->Update();
  EXPECT_FLOAT_EQ(c->ai.targetSpeed, 40.0f);  // aggression 1, 50..100 m away
  delete s;
  EXPECT_FLOAT_EQ(c->ai.speedMultiplier, 1.0f);
}

}  // namespace

namespace {

TEST_F(Cops, NoticingAHumanRecordsTheLowestKind) {
  MakePath(400);
  Car_tObj* t = Add(kTraffic, 100);
  Car_tObj* h = Add(kHuman, 101);
  AIEventMemory& m = t->ai.eventMemory;
  AIEventMemory_Init(&m, 0);
  t->ai.lane = h->ai.lane = 8;
  t->ai.travelDirection = 1;
  AILane_NoticeHuman(t, h);  // ahead in its lane, within 12 m
  EXPECT_EQ(m.pendingKind, kAIEventHumanAhead);
  SetNode(h, 99);  // the traffic car has passed the human
  CarSim_SetRaceTick(1010);
  AILane_NoticeHuman(t, h);
  EXPECT_EQ(m.pendingKind, kAIEventHumanAhead);  // 2 stays below 3 and 4
  AIEventMemory_Init(&m, 0);
  SetNode(h, 101);
  CarSim_SetRaceTick(1020);
  AILane_NoticeHuman(t, h);  // the human passed back
  AIEventMemory_Init(&m, 0);
  h->ai.lane = 7;            // no longer in the same lane
  AILane_NoticeHuman(t, h);
  EXPECT_EQ(m.pendingKind, kAIEventHumanPassed);
  CarSim_SetRaceTick(1040);  // 20 ticks later the swap is old news
  AIEventMemory_Init(&m, 0);
  AILane_NoticeHuman(t, h);
  EXPECT_EQ(m.pendingKind, kAIEventNone);
  h->lastImpactOther = t;
  h->lastImpactTick = 1035;
  AILane_NoticeHuman(t, h);
  EXPECT_EQ(m.pendingKind, kAIEventContact);
  EXPECT_EQ(m.pendingCar, h->carNumber);
}

}  // namespace

namespace {

constexpr uint32_t kRoadLanes = 0x3C000;  // lanes 5..8 open (bit 22 - lane)

// A cop chasing a human 25 m/s down the road, both in pursuit, in lanes that
// keep the human out of the cop's lane slots.
struct ChaseSetUp {
  Car_tObj* cop;
  Car_tObj* human;
};

}  // namespace

TEST_F(Cops, ChaseUpdatesStartFromAWeakPullTowardOffsetOne) {
  MakePath(400, [](int) { return kRoadLanes; });
  Car_tObj* h = Add(kHuman, 200);
  Car_tObj* c = Add(kCop, 10);  // 1140 m behind: far, so it cruises
  h->ai.trackSpeed = c->ai.trackSpeed = 25.0f;
  h->ai.laneMask = 1u << 12;
  c->ai.aiFlags |= kAIFlagPursuit;
  AIStatePool_Reset();
  AIState_Chase* s = new AIState_Chase(c, h, Vec3{0, 0, -5}, 0, 20, 20, 1, 0.05f);
  c->ai.preferredOffset = c->ai.preferredWeight = 7.0f;
  s->Update();
  EXPECT_EQ(c->ai.wantedDirection, 1);
  EXPECT_FLOAT_EQ(c->ai.preferredOffset, 1.0f);
  EXPECT_FLOAT_EQ(c->ai.preferredWeight, 1.0f);
  delete s;
  EXPECT_FLOAT_EQ(c->ai.preferredWeight, 0.0f);  // cleared when the chase ends
}

// Following a target of the same direction: the speed from the table by
// where the cop is against the wanted side of the target.
TEST_F(Cops, FollowSpeedsByTheCarsPlaceAgainstTheWantedSide) {
  MakePath(400, [](int) { return kRoadLanes; });
  struct Case {
    int32_t copNode;
    float wantedAlong;
    float speed;  // the target drives 25 m/s, the cop 35
  } cases[] = {
      {202, -5, 0.95f * 25},  // wanted behind, 12 m ahead
      {210, -5, 0.8f * 25},   // 60 m ahead
      {220, -5, 0.75f * 25},  // 120 m
      {230, -5, 0.7f * 25},   // 180 m
      {250, -5, 0.6f * 25},   // 300 m
      {190, -5, 25.0f},       // on the wanted side, nearer than 20 m ahead: the target's speed
      {190, 5, 1.4f * 25},    // behind where it should be ahead: 1.4 times
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cop at " << k.copNode << " wanted " << k.wantedAlong);
    cars_.clear();
    gCarLists = CarLists{};
    Car_tObj* h = Add(kHuman, 200);
    Car_tObj* c = Add(kCop, k.copNode);
    h->ai.trackSpeed = 25.0f;
    c->ai.trackSpeed = 35.0f;
    h->ai.laneMask = 1u << 12;
    c->ai.aiFlags |= kAIFlagPursuit;  // cruising at 100 m/s: the table decides
    AIStatePool_Reset();
    AIState_Chase* s = new AIState_Chase(c, h, Vec3{0, 0, k.wantedAlong}, 0, 20, 20, 1, 0.05f);
    s->Update();
    EXPECT_FLOAT_EQ(c->ai.targetSpeed, k.speed);
    delete s;
  }
}

// Level with the target on the wrong side of it: the cop holds back
// (0.95 of its speed) and does not aim; on the wanted side it matches the
// target and aims 6 m beside it with weight 15.
TEST_F(Cops, FollowHoldsBackOnTheWrongSideAndAimsOnTheRightOne) {
  MakePath(400, [](int) { return kRoadLanes; });
  struct Case {
    float copLateral;
    float speed, weight, offset;
    int32_t relation;
  } cases[] = {{-3.0f, 0.95f * 25, 1.0f, 1.0f, 0}, {5.0f, 25.0f, 15.0f, 5.0f, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cop lateral " << k.copLateral);
    cars_.clear();
    gCarLists = CarLists{};
    Car_tObj* h = Add(kHuman, 200);
    Car_tObj* c = Add(kCop, 200);
    h->ai.trackSpeed = 25.0f;
    c->ai.trackSpeed = 35.0f;
    h->ai.laneMask = 1u << 12;
    c->lateralOffset = k.copLateral;
    c->ai.aiFlags |= kAIFlagPursuit;
    AIStatePool_Reset();
    AIState_Chase* s = new AIState_Chase(c, h, Vec3{5, 0, 0}, 0, 20, 20, 1, 0.05f);
    ASSERT_EQ(s->lateralSide, 1);
    s->Update();
    EXPECT_FLOAT_EQ(c->ai.targetSpeed, k.speed);
    EXPECT_FLOAT_EQ(c->ai.preferredWeight, k.weight);
    EXPECT_FLOAT_EQ(c->ai.preferredOffset, k.offset);
    EXPECT_EQ(s->relationTime, k.relation);
    delete s;
  }
}

// The boost: 3 and 2.5 while budget lasts, only out of the humans' sight
// (a manoeuvre boosts regardless); each boosted update spends a step; a
// slow-down time halves the speed instead.
TEST_F(Cops, TheBoostRunsOutOfSightUntilItsBudgetIsSpent) {
  MakePath(400, [](int) { return kRoadLanes; });
  struct Case {
    int32_t copNode;
    float ahead, behind;
    bool manoeuvre;
    float multiplier;
  } cases[] = {
      {190, 20, 20, false, 3.0f},    // 60 m behind, seen from 20 m: boost
      {190, 20, 100, false, 1.0f},   // seen from 100 m behind: none
      {202, 20, 100, false, 1.0f},   // 12 m ahead, within 20: none
      {202, 10, 100, false, 3.0f},   // 12 m ahead, seen from 10: boost
      {190, 20, 100, true, 3.0f},    // a manoeuvre boosts in sight
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cop at " << k.copNode << " sight " << k.ahead << "/" << k.behind);
    cars_.clear();
    gCarLists = CarLists{};
    Car_tObj* h = Add(kHuman, 200);
    Car_tObj* c = Add(kCop, k.copNode);
    h->ai.trackSpeed = c->ai.trackSpeed = 25.0f;
    h->ai.laneMask = 1u << 12;
    c->ai.aiFlags |= kAIFlagPursuit;
    AIStatePool_Reset();
    AIState_Chase* s = new AIState_Chase(c, h, Vec3{0, 0, -5}, 1, k.ahead, k.behind, 1, 0.05f);
    if (k.manoeuvre) s->StartManoeuvre(1, 100);
    s->Update();
    EXPECT_FLOAT_EQ(c->ai.speedMultiplier, k.multiplier);
    EXPECT_FLOAT_EQ(c->ai.chaseSpeedMultiplier, k.multiplier == 3.0f ? 2.5f : 1.0f);
    s->Update();  // the one step of budget went on the boost
    EXPECT_EQ(s->boostBudget, k.multiplier == 3.0f ? 0 : 1);
    if (k.multiplier == 3.0f) {
      EXPECT_FLOAT_EQ(c->ai.speedMultiplier, 1.0f);
    }
    s->slowUntilTick = CarSim_RaceTick() + 10;
    s->Update();
    EXPECT_FLOAT_EQ(c->ai.speedMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(c->ai.chaseSpeedMultiplier, 0.75f);
    delete s;
  }
}

// A lane closed between the cop's lane and the target's: at both cars'
// nodes the blocked time grows; closed only at the target's node, the cop
// turns toward the target's lane.
TEST_F(Cops, ALaneClosedBetweenTheCarsBlocksTheChase) {
  static int32_t closedFrom = 0;
  MakePath(400, [](int i) { return i >= closedFrom ? kRoadLanes & ~(1u << (22 - 6)) : kRoadLanes; });
  Car_tObj* h = Add(kHuman, 210);
  Car_tObj* c = Add(kCop, 200);
  h->ai.trackSpeed = c->ai.trackSpeed = 25.0f;
  h->ai.laneMask = 1u << 5;
  h->ai.lane = 5;
  c->ai.lane = 8;
  c->ai.laneMask = 1u << 8;
  c->ai.aiFlags |= kAIFlagPursuit;
  AIStatePool_Reset();
  AIState_Chase* s = new AIState_Chase(c, h, Vec3{0, 0, -5}, 0, 20, 20, 1, 0.05f);
  s->Update();
  s->Update();
  EXPECT_EQ(s->blockedTime, 2);
  delete s;
  closedFrom = 205;  // open at the cop's node, closed at the human's
  MakePath(400, [](int i) { return i >= closedFrom ? kRoadLanes & ~(1u << (22 - 6)) : kRoadLanes; });
  c->ai.lane = 8;
  s = new AIState_Chase(c, h, Vec3{0, 0, -5}, 0, 20, 20, 1, 0.05f);
  s->blockedTime = 5;
  s->Update();
  EXPECT_EQ(s->blockedTime, 0);
  EXPECT_EQ(c->ai.lane, 7);  // 15 points toward the human's lane
  closedFrom = 400;  // open everywhere: nothing blocks
  MakePath(400, [](int i) { return i >= closedFrom ? kRoadLanes & ~(1u << (22 - 6)) : kRoadLanes; });
  s->blockedTime = 5;
  s->Update();
  EXPECT_EQ(s->blockedTime, 0);
  delete s;
  closedFrom = 0;
}
