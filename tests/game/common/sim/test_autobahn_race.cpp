// The sample autobahn race (fe_autobahn.txt: the track "autobahn", the
// stadium's loop with a roof over part of its start straight), the whole
// program in this process.  The player's car drives under the roof and out
// again, braking hard in both places; the wheels take the second grip table
// only away from the roof, the computer opponent's tyre class is swapped on
// it, and the tyres' squeal plays sample 6 in place of 5 only away from it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/trackgen.h"

namespace {

constexpr int32_t kStartTick = 448;                 // the countdown's end
constexpr int32_t kGiveUpTick = kStartTick + 64 * 40;

struct Poll {
  int32_t tick = 0;
  float x = 0, z = 0;    // the player's place (the start straight runs along x = 100)
  int32_t grip[4] = {};  // the wheels' second-table flags
  std::vector<int32_t> squeals;  // the samples of its squeal events
};

struct AutobahnRun {
  std::vector<Poll> polls;
  bool sawAutobahn = false;
  // The wheels' grip factors at rest on the grid (load over its share of the
  // car's weight), player and opponent, and their tyre classes.
  float restMu[2] = {-1, -1};
  int32_t tyreClass[2] = {-1, -1};
  int32_t kinds[2] = {0, 0};
} gRun;

// The roof's span along the start straight (x = 100, the race running
// toward +z), one metre in from each end.
float RoofNodeZ(int32_t node) { return -300.0f + 6.0f * static_cast<float>(node); }
const float kRoofFrom = RoofNodeZ(TrackGenModel::kRoofFirstNode) + 1.0f;
const float kRoofTo = RoofNodeZ(TrackGenModel::kRoofEndNode) - 1.0f;
bool UnderRoof(float x, float z) { return std::fabs(x - 100.0f) < 6.0f && z > kRoofFrom && z < kRoofTo; }
bool ClearOfRoof(float x, float z) {
  return std::fabs(x - 100.0f) > 12.0f || z < kRoofFrom - 3.0f || z > kRoofTo + 3.0f;
}

float RestMu(const Car_tObj* c) {
  const float w = c->groundFrame.m[4] * c->specs->grip * 9.8f;
  return c->wheels[0].load / (w * c->specs->frontWeightShare / 2.0f);
}

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (Car_Count() < 2) return 0;
  Car_tObj* c = Car_Get(0);
  gRun.sawAutobahn = gRun.sawAutobahn || gRace.autobahn != 0;
  if (gRace.tick > 64 && gRace.tick < kStartTick - 32) {
    for (int k = 0; k < 2; ++k) {
      Car_tObj* car = Car_Get(k);
      gRun.restMu[k] = RestMu(car);
      gRun.tyreClass[k] = car->specs->tyreClass;
      gRun.kinds[k] = car->kind;
    }
  }
  if (gRace.tick < kStartTick) return 0;
  Poll p;
  p.tick = gRace.tick;
  p.x = c->position.x;
  p.z = c->position.z;
  for (int i = 0; i < 4; ++i) p.grip[i] = c->wheels[i].onAutobahnGrip;
  for (int32_t e = 0; e < c->soundEventCount; ++e)
    if (c->soundEvents[e].type == 2 || c->soundEvents[e].type == 4) p.squeals.push_back(c->soundEvents[e].sample);
  gRun.polls.push_back(p);
  // Throttle up the straight; a hard brake with a little steering from
  // the roof's first third to its end, and again some way past its end.
  const float third = (kRoofTo - kRoofFrom) / 3.0f;
  const bool brake = (p.z > kRoofFrom + third && p.z < kRoofTo) || p.z > kRoofTo + 30.0f;
  if (brake) {
    frames[0].brake = 255;
    frames[0].steering = 20;
  } else {
    frames[0].throttle = 255;
  }
  const bool stopped = p.z > kRoofTo + 30.0f && std::fabs(c->localVelocity[2]) < 1.0f;
  return (stopped || p.z > kRoofTo + 120.0f || gRace.tick > kGiveUpTick) ? kActionExit : 0;
}

TEST(AutobahnRace, GripTableSquealAndOpponentsClassFollowTheRoof) {
  gRun = AutobahnRun{};
  testing_support::SampleRace race;
  race.tag = "autobahn";
  race.words = {"FE=0", "LOCKSIM=1", "DRIVER=record", "@fe_autobahn"};
  race.script = &Script;
  std::string printed;
  EXPECT_EQ(testing_support::RunSampleRace(race, &printed), 0) << printed;
  CarSim_SetAutobahn(false);  // the race's flag stays with the car simulation after it
  ASSERT_TRUE(gRun.sawAutobahn) << printed;

  // On the grid (off the roof): the player's class-0 tyres read the second
  // table's 0.9 on the road; the opponent's are read as class 1 there, 1.0.
  EXPECT_EQ(gRun.tyreClass[0], 0);
  EXPECT_EQ(gRun.tyreClass[1], 0);
  EXPECT_TRUE(gRun.kinds[1] & kCarOpponent);
  EXPECT_NEAR(gRun.restMu[0], 0.9f, 0.02f);
  EXPECT_NEAR(gRun.restMu[1], 1.0f, 0.02f);

  int under = 0, clear = 0;
  std::vector<int32_t> squealUnder, squealClear;
  for (const Poll& p : gRun.polls) {
    SCOPED_TRACE(testing::Message() << "tick " << p.tick << " z " << p.z);
    if (UnderRoof(p.x, p.z)) {
      ++under;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(p.grip[i], 0) << "wheel " << i;
      for (int32_t q : p.squeals)
        if (q == 5 || q == 6) squealUnder.push_back(q);  // the road's squeal
    } else if (ClearOfRoof(p.x, p.z)) {
      ++clear;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(p.grip[i], 1) << "wheel " << i;
      for (int32_t q : p.squeals)
        if (q == 5 || q == 6) squealClear.push_back(q);
    }
  }
  EXPECT_GT(under, 10);
  EXPECT_GT(clear, 10);
  // The road's squeal (surface sample 5) is sample 6 only away from the
  // roof (the verge's, 7, stays).
  ASSERT_FALSE(squealUnder.empty());
  ASSERT_FALSE(squealClear.empty());
  for (int32_t s : squealUnder) EXPECT_EQ(s, 5);
  for (int32_t s : squealClear) EXPECT_EQ(s, 6);
}

}  // namespace
