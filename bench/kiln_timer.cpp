// The KILN timer on the system clock: ticks counted over a stretch of real
// time, as a ratio to the ticks the requested rate gives over the time the
// steady clock measured in the same run (1.0 is exact).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "kiln/cmn/timer.h"

namespace {

void BM_TimerRate(benchmark::State& state) {
  const int32_t rate = static_cast<int32_t>(state.range(0));
  TIMER_setclock(nullptr);
  TIMER_init(rate);
  if (TIMERHZ.load() != rate) {
    state.SkipWithError("timer did not start");
    return;
  }
  double ticks = 0, seconds = 0;
  for (auto _ : state) {
    const int32_t t0 = TIMER_ticks();
    const auto s0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ticks += TIMER_ticks() - t0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
  }
  TIMER_stop();
  state.counters["rate_ratio"] = seconds > 0 ? ticks / (seconds * rate) : 0;
}
BENCHMARK(BM_TimerRate)->Arg(64)->Arg(128)->Arg(1000)->Iterations(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
