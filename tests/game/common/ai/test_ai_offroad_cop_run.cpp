// The whole program's race on the sample stadium with COPS on and a police
// car on the grid (FE=0, LOCKSIM=1, the computer driving the first car,
// which speeds), from the sample folder's cop file: the cop comes into play
// at the file's places ahead of the racer, the first where it waits off
// the road on the verge, held still there while the racer comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/common/ai/ai_high.h"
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

struct Watch {
  int32_t waitTicks = 0;         // control polls while the cop waited off the road
  float waitMoved = 0;           // how far it moved while it waited
  float waitOut = 0;             // its least distance from the centre line while waiting
  bool sawWait = false;
  Vec3 waitAt{};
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

uint64_t Watching(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gWatch.waitTicks > 4 * 64 || gRace.tick > kCountdownOverTick + 60 * 64) return kActionExit;
  Car_tObj* cop = Car_Get(kCop);
  const AIHigh_Base* high = AIHigh_Get(kCop);
  if (!cop || !high) return 0;
  const int32_t mission = high->mission;
  if (mission == 5) {
    if (!gWatch.sawWait || gLastMission != 5) {
      gWatch.sawWait = true;
      gWatch.waitAt = cop->position;
      gWatch.waitOut = 1e9f;
    }
    ++gWatch.waitTicks;
    gWatch.waitMoved = std::max(gWatch.waitMoved, std::hypot(cop->position.x - gWatch.waitAt.x,
                                                             cop->position.z - gWatch.waitAt.z));
    gWatch.waitOut = std::min(gWatch.waitOut, FromCentre(cop));
  }
  gLastMission = mission;
  return 0;
}

TEST(OffroadCopRace, TheCopWaitsOnTheVerge) {
  gWatch = Watch{};
  gLastMission = -1;
  std::string cop = "NUMCARS = 3\nCOPS = 1\n";
  for (const char* line : {".TYPE = 0", ".CLASS = 8", ".TRANSMISSION = 1", ".FILENAME = refcar.crp",
                           ".SPECNAME = refcar", ".AISPECNAME = refcar", ".STARTINGPOS = 2"})
    cop += std::string("CAR[2]") + line + "\n";
  testing_support::SampleRace race;
  race.tag = "offroadcop";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.feLines = cop;
  race.script = &Watching;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);

  ASSERT_TRUE(gWatch.sawWait) << "the cop never waited off the road";
  // Held at its spot on the verge (within half a metre), beyond the road's
  // edge and inside the wall, while it is watched.
  EXPECT_GT(gWatch.waitTicks, 4 * 64);
  EXPECT_LT(gWatch.waitMoved, 0.5f);
  EXPECT_GT(gWatch.waitOut, TrackGenModel::kLaneWidth);
  EXPECT_LT(gWatch.waitOut, TrackGenModel::kWallOffset);
}

}  // namespace
