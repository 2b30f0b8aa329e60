// One physics tick of nine reference cars on the stadium loop, driving with
// full or part throttle, next to the 15.6 ms a 64 Hz tick allows.  An even
// tick runs "Sc32" and "Sc64", an odd tick "Sc64" only; the pair is timed
// and reported per tick.  The cars are put back on the grid every 10 s of
// race time (not timed).
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/error.h"
#include "tools/lib/car_testrace.h"

namespace {

int32_t QuietErrors(const char*, ...) { return 0; }

void SetFrames(tools::CarTestRace& race) {
  for (int i = 0; i < 9; ++i) race.car(i)->controlFrame = tools::CarFrame((i % 3) - 1, 60 + 7 * i, 0);
}

void BM_PhysicsTick9Cars(benchmark::State& state) {
  KILN_seterrorcallback(&QuietErrors);
  tools::CarTestRace race("stadium");
  race.SetCars(9);
  for (int i = 0; i < 9; ++i) gGameSetup.cars[i].carClass = 1;  // every car driven by its frames
  if (!race.Start(true)) {
    state.SkipWithError("the race could not be set up");
    return;
  }
  SetFrames(race);
  int pairs = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    race.Ticks(2);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (++pairs == 320) {
      state.PauseTiming();
      Car_PlaceAllForStart();
      race.Ticks(2 * 64);  // engines start again
      SetFrames(race);
      pairs = 0;
      state.ResumeTiming();
    }
  }
  const double perTickUs = seconds * 1e6 / (2.0 * static_cast<double>(state.iterations()));
  state.counters["us_per_tick"] = perTickUs;
  state.counters["share_of_64Hz_tick"] = perTickUs / 15625.0;
  KILN_seterrorcallback(nullptr);
}
BENCHMARK(BM_PhysicsTick9Cars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
