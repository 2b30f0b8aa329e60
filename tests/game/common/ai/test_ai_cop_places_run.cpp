// The whole program's race on the sample stadium with COPS on and a police
// car on the grid (FE=0, LOCKSIM=1, the computer driving the first car,
// which speeds), from the sample folder's cop file: the cop comes into play
// at the file's places ahead of the racer.  The first place keeps it off
// the road on the verge, held still there while the racer comes; once the
// speeding racer comes near it is released, pulls away from rest and
// drives back onto the road.  A later place parks it beside the road, from
// where it pulls out after the offender.  One race is watched for both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_states.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/trackgen.h"

namespace {

constexpr int32_t kCop = 2;
constexpr int32_t kParkedMission = 3, kChaseMission = 4, kOffroadMission = 5;

struct Watch {
  int status = -1;
  // Off the road.
  int32_t waitTicks = 0;         // control polls while the cop waited off the road
  float waitMoved = 0;           // how far it moved while it waited
  float waitOut = 0;             // its least distance from the centre line while waiting
  bool sawWait = false;
  Vec3 waitAt{};
  bool released = false;         // the first wait's go flag came up
  float releasedSpeed = 0;       // its top road speed while still off the road after that
  float releasedMoved = 0;       // how far it got from its spot
  bool backOnRoad = false;       // it left the off-road state for the road
  // Parked.
  bool sawParked = false;
  Vec3 parkedAt{};
  float parkedOut = 0;           // its distance from the centre line when parked
  float parkedSpeed = -1;        // its road speed when parked
  float pulledOutSpeed = 0;      // its top road speed in the chase that follows
  float pulledOutMoved = 0;      // how far that chase took it from its spot
  bool parkedDone = false;       // the chase from the parked spot is over (or went on long enough)
  int32_t chasePolls = 0;
};
Watch gWatch;
int32_t gLastMission = -1;

float FromCentre(const Car_tObj* car) {
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return -1;
  const int32_t n = std::clamp<int32_t>(car->locator.node, 0, path->nodeCount - 1);
  const SimPathNode& p = path->nodes[static_cast<size_t>(n)];
  const float dx = car->position.x - p.position.x, dz = car->position.z - p.position.z;
  return std::fabs(dx * p.right.x + dz * p.right.z);
}

float Moved(const Car_tObj* car, const Vec3& from) {
  return std::hypot(car->position.x - from.x, car->position.z - from.z);
}

void WatchOffroad(const Car_tObj* cop, const AIHigh_Base* high, int32_t mission) {
  const AIState_Offroad* offroad = dynamic_cast<const AIState_Offroad*>(high->state);
  if (gWatch.backOnRoad) return;
  if (mission == kOffroadMission && offroad && offroad->go) {
    gWatch.released = true;
    gWatch.releasedSpeed = std::max(gWatch.releasedSpeed, std::fabs(cop->localVelocity[2]));
    gWatch.releasedMoved = std::max(gWatch.releasedMoved, Moved(cop, gWatch.waitAt));
  } else if (mission == kOffroadMission) {
    if (!gWatch.sawWait || gLastMission != kOffroadMission) {
      gWatch.sawWait = true;
      gWatch.waitAt = cop->position;
      gWatch.waitOut = 1e9f;
    }
    ++gWatch.waitTicks;
    gWatch.waitMoved = std::max(gWatch.waitMoved, Moved(cop, gWatch.waitAt));
    gWatch.waitOut = std::min(gWatch.waitOut, FromCentre(cop));
  }
  if (gWatch.released && gLastMission == kOffroadMission && mission != kOffroadMission)
    gWatch.backOnRoad = mission == 2 || mission == kChaseMission;
}

void WatchParked(const Car_tObj* cop, int32_t mission) {
  if (gWatch.parkedDone) return;
  if (!gWatch.sawParked) {
    if (mission == kParkedMission && gLastMission == 1) {
      gWatch.sawParked = true;
      gWatch.parkedAt = cop->position;
      gWatch.parkedOut = FromCentre(cop);
      gWatch.parkedSpeed = std::fabs(cop->localVelocity[2]);
    }
    return;
  }
  if (mission == kChaseMission) {
    gWatch.pulledOutSpeed = std::max(gWatch.pulledOutSpeed, std::fabs(cop->localVelocity[2]));
    gWatch.pulledOutMoved = std::max(gWatch.pulledOutMoved, Moved(cop, gWatch.parkedAt));
    if (++gWatch.chasePolls > 10 * 32) gWatch.parkedDone = true;
  } else if (mission != kParkedMission) {
    gWatch.parkedDone = true;
  }
}

uint64_t Watching(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if ((gWatch.backOnRoad && gWatch.parkedDone) || gRace.tick > kCountdownOverTick + 120 * 64) return kActionExit;
  Car_tObj* cop = Car_Get(kCop);
  const AIHigh_Base* high = AIHigh_Get(kCop);
  if (!cop || !high) return 0;
  const int32_t mission = high->mission;
  WatchOffroad(cop, high, mission);
  WatchParked(cop, mission);
  gLastMission = mission;
  return 0;
}

// The one race both tests read, run by the first of them.
const Watch& CopRace() {
  static bool ran = false;
  if (ran) return gWatch;
  ran = true;
  gWatch = Watch{};
  gLastMission = -1;
  std::string cop = "NUMCARS = 3\nCOPS = 1\n";
  for (const char* line : {".TYPE = 0", ".CLASS = 8", ".TRANSMISSION = 1", ".FILENAME = refcar.crp",
                           ".SPECNAME = refcar", ".AISPECNAME = refcar", ".STARTINGPOS = 2"})
    cop += std::string("CAR[2]") + line + "\n";
  testing_support::SampleRace race;
  race.tag = "copplaces";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.feLines = cop;
  race.script = &Watching;
  gWatch.status = testing_support::RunSampleRace(race);
  return gWatch;
}

TEST(OffroadCopRace, TheCopWaitsOnTheVerge) {
  const Watch& w = CopRace();
  ASSERT_EQ(w.status, 0);
  ASSERT_TRUE(w.sawWait) << "the cop never waited off the road";
  // Held at its spot on the verge (within half a metre), beyond the road's
  // edge and inside the wall, while it is watched.
  EXPECT_GT(w.waitTicks, 64);  // two seconds of control polls
  EXPECT_LT(w.waitMoved, 0.5f);
  EXPECT_GT(w.waitOut, TrackGenModel::kLaneWidth);
  EXPECT_LT(w.waitOut, TrackGenModel::kWallOffset);
  // Released, it pulls away from rest and drives onto the road, patrolling
  // or chasing.
  ASSERT_TRUE(w.released) << "the racer never released the waiting cop";
  EXPECT_GT(w.releasedSpeed, 2.0f);
  EXPECT_GT(w.releasedMoved, 3.0f);
  EXPECT_TRUE(w.backOnRoad) << "the released cop never drove back onto the road";
}

TEST(ParkedCopRace, TheCopStandsBesideTheRoadThenPullsOut) {
  const Watch& w = CopRace();
  ASSERT_EQ(w.status, 0);
  ASSERT_TRUE(w.sawParked) << "the cop was never parked";
  // Put down standing still, beyond the road's edge.
  EXPECT_LT(w.parkedSpeed, 0.5f);
  EXPECT_GT(w.parkedOut, TrackGenModel::kLaneWidth + 1.5f);
  // The speeding racer is an offender: the cop pulls out after it from
  // rest (within the ten seconds watched).
  EXPECT_GT(w.pulledOutSpeed, 4.0f);
  EXPECT_GT(w.pulledOutMoved, 10.0f);
}

}  // namespace
