// Computer drivers racing on the stadium loop: a human car driven by the AI
// (.AIDRIVE) and three opponents, three laps.  Laps are counted here from the
// cars' nodes (the race's own lap counting is not part of this build).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/common/ai/ai_racer.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/car_testrace.h"

namespace {

constexpr int kCars = 4;
constexpr int kLaps = 3;
constexpr uint32_t kSeed = 3;

struct LapRecord {
  int laps = 0;
  int lastNode = -1;
  int lapStartTick = 0;
  std::vector<int> lapTicks;
  std::vector<double> lapMeanTarget;
  double targetSum = 0;
  int targetSamples = 0;
  int finishTick = -1;
  float widest = 0;  // largest distance from the path's centre line
};

struct RaceOutcome {
  std::vector<LapRecord> cars;
  std::vector<int> order;  // car numbers by finishing tick
  int resetRequests = 0;
  double lapMetres = 0;
};

RaceOutcome RunRace(uint32_t seed, bool reverse = false) {
  RaceOutcome out;
  tools::CarTestRace race("stadium");
  EXPECT_TRUE(race.ready);
  if (!race.ready) return out;
  race.ai = true;
  race.SetCars(kCars);
  gGameSetup.cars[0].aiDrive = 1;
  // The grid's leader drives fastest, so the field spreads out.
  for (int i = 0; i < kCars; ++i) {
    GameSetupCar& c = gGameSetup.cars[i];
    c.skillSlow = c.skillMedium = c.skillFast = c.skillDefault = 65536 - 5243 * i;
  }
  gGameSetup.randSeed = static_cast<int32_t>(seed);
  gGameSetup.numLaps = kLaps;
  gGameSetup.reverse = reverse ? 1 : 0;
  EXPECT_TRUE(race.Start());
  const SimPath* path = SimPath_Get();
  const int n = path->nodeCount;
  out.lapMetres = race.model.centreLength;
  out.cars.resize(kCars);
  for (LapRecord& r : out.cars) r.lapStartTick = race.tick();
  int finished = 0;
  for (int t = 0; t < 64 * 60 * 6 && finished < kCars; t += 2) {
    race.Ticks(2);
    for (int i = 0; i < kCars; ++i) {
      Car_tObj* c = race.car(i);
      LapRecord& r = out.cars[static_cast<size_t>(i)];
      const int node = c->locator.node;
      if (r.finishTick < 0) {
        // The AI's request to be put back on the track, while racing.
        if (c->ai.action == 5) ++out.resetRequests;
        const SimPathNode& nd = path->nodes[static_cast<size_t>(node)];
        r.widest = std::fmax(r.widest, std::fabs(Dot(c->position - nd.position, nd.right)));
        r.targetSum += c->ai.targetSpeed;
        r.targetSamples += 1;
      }
      const bool crossed = reverse ? (r.lastNode >= 0 && r.lastNode < 20 && node >= n - 20)
                                   : (r.lastNode >= n - 20 && node < 20);
      if (crossed && r.finishTick < 0) {
        r.laps += 1;
        r.lapTicks.push_back(race.tick() - r.lapStartTick);
        r.lapMeanTarget.push_back(r.targetSum / r.targetSamples);
        r.targetSum = 0;
        r.targetSamples = 0;
        r.lapStartTick = race.tick();
        if (r.laps == kLaps) {
          r.finishTick = race.tick();
          c->race.finishState = 2;  // the race's finish: the racer stops
          out.order.push_back(i);
          ++finished;
        }
      }
      r.lastNode = node;
    }
  }
  gGameSetup.reverse = 0;
  return out;
}

TEST(AIRace, EveryCarFinishesThreeLapsAndTheSeedRepeatsTheRace) {
  const RaceOutcome a = RunRace(kSeed);
  ASSERT_EQ(a.cars.size(), static_cast<size_t>(kCars));
  for (int i = 0; i < kCars; ++i) {
    const LapRecord& r = a.cars[static_cast<size_t>(i)];
    ASSERT_EQ(r.laps, kLaps) << "car " << i;
    // On the road or its verge: clear of the walls 6 m out.
    EXPECT_LT(r.widest, 5.0f) << "car " << i;
    // Flying laps take about the lap length over the mean target speed.
    for (int lap = 1; lap < kLaps; ++lap) {
      const double seconds = r.lapTicks[static_cast<size_t>(lap)] / 64.0;
      const double expected = a.lapMetres / r.lapMeanTarget[static_cast<size_t>(lap)];
      EXPECT_NEAR(seconds, expected, 0.2 * expected) << "car " << i << " lap " << lap + 1;
    }
  }
  EXPECT_EQ(a.resetRequests, 0);
  const RaceOutcome b = RunRace(kSeed);
  EXPECT_EQ(a.order, b.order);
  for (int i = 0; i < kCars; ++i)
    EXPECT_EQ(a.cars[static_cast<size_t>(i)].lapTicks, b.cars[static_cast<size_t>(i)].lapTicks) << "car " << i;
}

TEST(AIRace, RacesTheOtherWayRoundWithReverse) {
  const RaceOutcome a = RunRace(kSeed, true);
  ASSERT_EQ(a.cars.size(), static_cast<size_t>(kCars));
  for (int i = 0; i < kCars; ++i) EXPECT_EQ(a.cars[static_cast<size_t>(i)].laps, kLaps) << "car " << i;
  EXPECT_EQ(a.resetRequests, 0);
}

}  // namespace
