// Text: laying out a line of 64 characters with the built-in font, and
// drawing it with the software driver into a 640 x 480 8888 window, each
// with its ratio to a memcpy of the layout's vertex bytes measured in the
// same run ("x_memcpy": above 1 is faster than copying what it makes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"

namespace {

const char kLine[] = "Lap 3/5  1:23.456  Pos 2/8  Speed 187 mph  Corvane GT, 60 fps..";

void setup() {
  static const bool done = [] {
    MEM_initramsize(64u << 20);
    FONT_setdriver(&FONT_softdriver);
    FONT_initdefault();
    return true;
  }();
  (void)done;
}

double memcpy_seconds(size_t n) {
  std::vector<uint8_t> a(n, 1), b(n);
  const int reps = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

template <class Work>
void run(benchmark::State& state, Work work) {
  setup();
  const size_t bytes = sizeof(QuarryVertex) * 4 * (sizeof kLine - 1);
  const double base = memcpy_seconds(bytes);
  double spent = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    benchmark::ClobberMemory();
  }
  state.counters["x_memcpy"] = n && spent > 0 ? base / (spent / n) : 0;
}

void BM_Layout(benchmark::State& state) {
  run(state, [] {
    QuarryVertex* v = nullptr;
    benchmark::DoNotOptimize(FONT_layout(FONT_default(), 10, 10, kLine, &v, nullptr, nullptr));
    FONT_freelayout(v);
  });
}
BENCHMARK(BM_Layout);

void BM_SoftDraw(benchmark::State& state) {
  setup();
  DrawWindow* w = WINDOW_new(640, 480, 8888, 0);
  WINDOW_set(w);
  run(state, [] { FONT_drawstring(FONT_default(), 10, 10, kLine); });
  WINDOW_deselect();
  WINDOW_kill(w);
}
BENCHMARK(BM_SoftDraw);

}  // namespace

BENCHMARK_MAIN();
