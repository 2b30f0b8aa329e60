// 2D blitters on a 640 x 480 memory window: opaque 565 to 8888, transparent
// 8-bit and fills, in bytes written per second, each with its ratio to a
// memcpy of the same bytes measured in the same run ("x_memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"

namespace {

constexpr int W = 640, H = 480;

// The memory pool and palette, set up once for the whole run.
void setup() {
  static const bool done = [] {
    MEM_initramsize(64u << 20);
    for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) * 0x010203u;
    return true;
  }();
  (void)done;
}

// Seconds per memcpy of n bytes, the baseline of this run.
double memcpy_seconds(size_t n) {
  std::vector<uint8_t> a(n, 1), b(n);
  const int reps = 50;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

template <class Draw>
void run(benchmark::State& state, int32_t window_depth, size_t bytes, Draw draw) {
  setup();
  DrawWindow* w = WINDOW_new(W, H, window_depth, 0);
  WINDOW_set(w);
  const double base = memcpy_seconds(bytes);
  double spent = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    draw();
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(n * static_cast<int64_t>(bytes));
  state.counters["x_memcpy"] = n && spent > 0 ? base / (spent / n) : 0;
  WINDOW_deselect();
  WINDOW_kill(w);
}

void Opaque565To8888(benchmark::State& state) {
  setup();
  Shape* s = SHAPE_create(W, H, 16, 0);
  for (int64_t i = 0; i < int64_t{W} * H; ++i)
    SHAPE_wr16(SHAPE_pixels(s) + 2 * i, static_cast<int32_t>(i * 2654435761u >> 16));
  run(state, 32, size_t{W} * H * 4, [&] { SHAPE_draw(s, 0, 0); });
  MEM_free(s);
}

void Transparent8(benchmark::State& state) {
  setup();
  Shape* s = SHAPE_create(W, H, 8, 0);
  for (int64_t i = 0; i < int64_t{W} * H; ++i) SHAPE_pixels(s)[i] = static_cast<uint8_t>(i % 7 ? i : 255);
  run(state, 8, size_t{W} * H, [&] { drawtransparent(s, 0, 0); });
  MEM_free(s);
}

void Fill565(benchmark::State& state) {
  run(state, 16, size_t{W} * H * 2, [] { WINDOW_fillrect(0, 0, W, H, 0x1234); });
}

void Fill8888(benchmark::State& state) {
  run(state, 32, size_t{W} * H * 4, [] { WINDOW_fillrect(0, 0, W, H, 0xFF123456u); });
}

}  // namespace

BENCHMARK(Opaque565To8888);
BENCHMARK(Transparent8);
BENCHMARK(Fill565);
BENCHMARK(Fill8888);

BENCHMARK_MAIN();
