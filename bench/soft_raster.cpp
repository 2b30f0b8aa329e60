// Software rasterizer speed at 640x480x32: textured triangles of 10 and 200
// pixels on a side, and a full-screen fill against a plain memset of the
// same frame (the "x_memset" counter is fill time / memset time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln/pc/quarry.h"

namespace {

QuarryEntries* Open() {
  static QuarryEntries* q = nullptr;
  if (q) return q;
  if (!QUARRY_selectdll("!soft") || !QUARRY_open(1)) {
    std::fprintf(stderr, "soft driver not found beside the benchmark\n");
    std::exit(1);
  }
  q = &QUARRY_entries();
  q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW);
  q->window(QUARRY_WINDOW_HIDDEN);
  std::vector<uint32_t> texels(64 * 64);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010305u);
  uint32_t t = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 0);
  q->tupdate(t, texels.data(), nullptr);
  q->settexture(t);
  return q;
}

void Triangles(benchmark::State& state, float size) {
  QuarryEntries* q = Open();
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_DEPTHMODE, 1);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_ALWAYS);
  // A fixed set of triangles spread over the screen.
  std::vector<QuarryVertex> v;
  uint32_t seed = 12345;
  auto rnd = [&seed](float range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000 / 10000.0f * range;
  };
  for (int i = 0; i < 1024; ++i) {
    float x = rnd(640 - size - 1), y = rnd(480 - size - 1), z = 0.2f + rnd(0.6f);
    v.push_back(QuarryVertex{x, y, z, 1.0f, 0xffffffffu, 0, 0, 0});
    v.push_back(QuarryVertex{x + size, y, z, 1.0f, 0xffc0c0c0u, 0, 1, 0});
    v.push_back(QuarryVertex{x, y + size, z, 1.0f, 0xff808080u, 0, 0, 1});
  }
  int64_t n = 0;
  for (auto _ : state) {
    q->drawtrimesh(1024, v.data(), nullptr);
    n += 1024;
  }
  state.SetItemsProcessed(n);
  state.counters["tris_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
}

void BM_SmallTexturedTriangles(benchmark::State& state) { Triangles(state, 10.0f); }
void BM_LargeTexturedTriangles(benchmark::State& state) { Triangles(state, 200.0f); }

void BM_FullScreenFill(benchmark::State& state) {
  QuarryEntries* q = Open();
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_DEPTHMODE, 0);
  q->settexture(0);
  QuarryVertex f[4] = {{0, 0, 0.5f, 1, 0xff336699u, 0, 0, 0}, {640, 0, 0.5f, 1, 0xff336699u, 0, 0, 0},
                       {640, 480, 0.5f, 1, 0xff336699u, 0, 0, 0}, {0, 480, 0.5f, 1, 0xff336699u, 0, 0, 0}};
  // memset of one 640x480x32 frame, for the ratio.
  std::vector<uint8_t> frame(640 * 480 * 4);
  auto t0 = std::chrono::steady_clock::now();
  const int reps = 200;
  for (int i = 0; i < reps; ++i) {
    std::memset(frame.data(), i, frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  double memsetSec =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
  int64_t frames = 0;
  auto f0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    q->drawquad(&f[0], &f[1], &f[2], &f[3]);
    ++frames;
  }
  double fillSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count() /
                   static_cast<double>(frames ? frames : 1);
  state.SetBytesProcessed(frames * static_cast<int64_t>(frame.size()));
  state.counters["x_memset"] = fillSec / memsetSec;
  QUARRY_setstate(QS_DEPTHMODE, 1);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> frame(640 * 480 * 4);
  int i = 0;
  for (auto _ : state) {
    std::memset(frame.data(), ++i, frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

}  // namespace

BENCHMARK(BM_SmallTexturedTriangles);
BENCHMARK(BM_LargeTexturedTriangles);
BENCHMARK(BM_FullScreenFill);
BENCHMARK(BM_Memset);
BENCHMARK_MAIN();
