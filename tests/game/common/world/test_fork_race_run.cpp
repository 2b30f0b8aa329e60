// The whole program's race on the sample quarry run (fe_quarry.txt, one
// lap, LOCKSIM=1, the player against one computer car): the stadium's loop with
// a bypass that leaves its far straight and rejoins it.  The loaded path
// cuts the loop at the fork and the rejoin into four sections meeting at
// three junctions, and the fork's branch weights are the junction file's.
// The test drives the player's car round the lap by the bypass: the track
// locator follows it onto the bypass's nodes, its lap progress runs on
// through them without falling back, and the lap counts at the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/bworld.h"
#include "game/common/world/sim_path.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/trackgen.h"

namespace {

struct ForkWatch {
  TrackGenModel track;
  std::vector<int32_t> route;     // the player's nodes: the loop to the fork, the bypass, the loop on
  size_t at = 0;                  // the player's place on the route
  bool seen = false;
  int sections = 0;
  size_t junctions = 0;
  int32_t lapLength = 0;
  std::vector<float> forkWeights;  // the fork's start ends: the loop's, then the bypass's
  float forkFraction = -1, rejoinFraction = -1;
  std::set<int32_t> bypassNodes;  // the bypass's nodes the locator put the player on
  float lowOnBypass = 9, highOnBypass = -9;  // the player's lap progress there
  float progress = 0, fallback = 0;          // the latest progress and its largest fall
  int32_t laps = 0, finish = 0;
};
ForkWatch gFork;
constexpr int32_t kLastTick = kCountdownOverTick + 150 * 64;

void LookAtPath(const SimPath& path) {
  gFork.sections = path.SectionCount();
  gFork.junctions = path.junctions.size();
  gFork.lapLength = path.lapLength;
  const int32_t loop = gFork.track.sectionCounts[0];
  for (const SimPathJunction& j : path.junctions) {
    float main = -1, bypass = -1;
    for (int b = 0; b < j.branchCount; ++b) {
      const SimPathEnd& e = path.End(j.branch[b]);
      if (e.finish) continue;
      (e.node < loop ? main : bypass) = e.weight;
    }
    if (bypass >= 0) {
      gFork.forkWeights = {main, bypass};
      gFork.forkFraction = j.lapFraction;
    }
    bool rejoin = false;
    for (int b = 0; b < j.branchCount; ++b) {
      const SimPathEnd& e = path.End(j.branch[b]);
      rejoin = rejoin || (e.finish && e.node >= loop);
    }
    if (rejoin) gFork.rejoinFraction = j.lapFraction;
  }
  gFork.seen = true;
}

uint64_t DriveTheBypass(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kLastTick) return kActionExit;
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  const SimPath* path = SimPath_Get();
  if (!car || !path || path->nodeCount <= 0 || !BWorld_Get() || !BWorld_Get()->Loaded()) return 0;
  if (!gFork.seen) LookAtPath(*path);
  // The nearest route node a little behind to well ahead of the last.
  const std::vector<SimPathNode>& nodes = gFork.track.nodes;
  const std::vector<int32_t>& route = gFork.route;
  float best = 1e30f;
  const size_t from = gFork.at, to = std::min(route.size(), gFork.at + 20);
  for (size_t k = from; k < to; ++k) {
    const Vec3 d = nodes[static_cast<size_t>(route[k])].position - car->position;
    if (d.x * d.x + d.z * d.z < best) best = d.x * d.x + d.z * d.z, gFork.at = k;
  }
  const int32_t loop = gFork.track.sectionCounts[0];
  if (gRace.tick > kCountdownOverTick && car->race.finishState == 0) {
    const float p = car->race.progress;
    gFork.fallback = std::max(gFork.fallback, gFork.progress - p);
    gFork.progress = std::max(gFork.progress, p);
    if (car->locator.node >= loop) {
      gFork.bypassNodes.insert(car->locator.node);
      gFork.lowOnBypass = std::min(gFork.lowOnBypass, p);
      gFork.highOnBypass = std::max(gFork.highOnBypass, p);
    }
  }
  gFork.laps = car->race.lapsDone;
  gFork.finish = car->race.finishState;
  // Steer at the route five nodes ahead; up to 45 m/s where the route runs
  // straight for the next 25 nodes, else 27 m/s.
  auto routeNode = [&](size_t k) { return nodes[static_cast<size_t>(route[k % route.size()])]; };
  const Vec3 target = routeNode(gFork.at + 5).position;
  const Vec3 ahead = CarRow(car->body, 2);
  const float tx = target.x - car->position.x, tz = target.z - car->position.z;
  const float angle = std::atan2(ahead.z * tx - ahead.x * tz, ahead.x * tx + ahead.z * tz);
  frames[0].steering = static_cast<int8_t>(std::clamp(angle * 150.0f, -127.0f, 127.0f));
  const float cap = Dot(routeNode(gFork.at).forward, routeNode(gFork.at + 25).forward) > 0.97f ? 45.0f : 27.0f;
  const float speed = std::hypot(car->velocity.x, car->velocity.z);
  frames[0].throttle = speed < cap ? 127 : 0;
  frames[0].brake = speed > cap + 1.0f ? 200 : 0;
  return car->race.finishState == 2 ? kActionExit : 0;
}

TEST(ProgramFork, ThePlayersLapByTheBypassCountsAndTheForkTakesTheJunctionFilesWeights) {
  gFork = ForkWatch{};
  ASSERT_TRUE(TrackGen_Make("quarry", &gFork.track));
  // The loop's nodes, then the bypass's: the fork beside the loop's last
  // node before the bypass's first, the rejoin beside the first after its
  // last.
  ASSERT_EQ(gFork.track.sectionCounts.size(), 2u);
  const int32_t loop = gFork.track.sectionCounts[0], bypass = gFork.track.sectionCounts[1];
  auto nearestOnLoop = [&](const Vec3& p) {
    int32_t best = 0;
    for (int32_t i = 1; i < loop; ++i)
      if (DistSqXZ(gFork.track.nodes[static_cast<size_t>(i)].position, p) <
          DistSqXZ(gFork.track.nodes[static_cast<size_t>(best)].position, p))
        best = i;
    return best;
  };
  const int32_t fork = nearestOnLoop(gFork.track.nodes[static_cast<size_t>(loop)].position);
  const int32_t rejoin = nearestOnLoop(gFork.track.nodes[static_cast<size_t>(loop + bypass - 1)].position);
  for (int32_t i = 0; i <= fork; ++i) gFork.route.push_back(i);
  for (int32_t i = loop; i < loop + bypass; ++i) gFork.route.push_back(i);
  for (int32_t i = rejoin + 1; i < loop; ++i) gFork.route.push_back(i);

  testing_support::SampleRace race;
  race.tag = "fork";
  race.words = {"FE=0", "LOCKSIM=1", "DRIVER=record", "@fe_quarry", "NUM_LAPS=1"};
  race.script = &DriveTheBypass;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);

  ASSERT_TRUE(gFork.seen);
  // The loop cut at the fork and at the rejoin, and the bypass: four
  // sections; the lap is the longer way round, by the bypass.
  EXPECT_EQ(gFork.sections, 4);
  EXPECT_EQ(gFork.junctions, 3u);
  EXPECT_EQ(gFork.lapLength, fork + 1 + bypass + (loop - rejoin - 1));
  // The junction file favours the loop at the fork (an even split without it).
  EXPECT_EQ(gFork.forkWeights, (std::vector<float>{0.75f, 0.25f}));
  // The player went by the bypass, its progress between the fork's and the
  // rejoin's lap fractions there, never falling back, and the lap counted.
  ASSERT_FALSE(gFork.bypassNodes.empty());
  EXPECT_LT(*gFork.bypassNodes.begin(), loop + bypass / 3);
  EXPECT_GT(*gFork.bypassNodes.rbegin(), loop + bypass * 2 / 3);
  EXPECT_GE(gFork.lowOnBypass, gFork.forkFraction - 0.01f);
  EXPECT_LE(gFork.highOnBypass, gFork.rejoinFraction + 0.01f);
  EXPECT_GT(gFork.highOnBypass, gFork.lowOnBypass + 0.15f);
  EXPECT_LT(gFork.fallback, 0.01f);
  EXPECT_EQ(gFork.laps, 1);
  EXPECT_EQ(gFork.finish, 2);
}

}  // namespace
