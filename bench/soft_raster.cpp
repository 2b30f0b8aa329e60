// Software rasterizer speed at 640x480x32, side by side in one run:
//   - a full-screen fill against a plain memset of the same frame, timed
//     side by side in every iteration (the "x_memset" counter is fill time
//     / memset time; the Time column holds both);
//   - textured, bilinear, z-tested triangles of 10 and 200 pixels on a side
//     ("tris_per_s"), with 1 worker thread and with all of them;
//   - the kind most of a race frame's pixels take: 40-pixel textured,
//     bilinear, z-tested, alpha-tested, alpha-blended triangles at 16 bits
//     ("tris_per_s", 1 thread and all);
//   - a mixed 640x480 scene with about 3x overdraw: a sky fill, a z-tested
//     textured track, gouraud cars, alpha-blended particles and a flat HUD
//     ("ms_per_frame", and "x_memset": its ratio to a memset of the page
//     timed beside every frame), with 1 thread and with all;
//   - gouraud, z-tested lines with points ("lines_per_s").
// The thread count is the driver's "QUARRY_SOFT_THREADS" setting (0: the
// processors), read when the video mode is set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/pc/quarry.h"

namespace {

QuarryEntries* q = nullptr;
uint32_t texture = 0;

// Mode 2 is 640x480x32, mode 1 640x480x16.
void Open(int threads, int mode = 2) {
  static int current = -1, current_mode = -1;
  if (!q) {
    if (!QUARRY_selectdll("!soft") || !QUARRY_open(1)) {
      std::fprintf(stderr, "soft driver not found beside the benchmark\n");
      std::exit(1);
    }
    q = &QUARRY_entries();
  }
  if (threads == current && mode == current_mode) return;
  current = threads;
  current_mode = mode;
  setenv("QUARRY_SOFT_THREADS", std::to_string(threads).c_str(), 1);
  q->treset();
  q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW);
  q->window(QUARRY_WINDOW_HIDDEN);
  std::vector<uint32_t> texels(64 * 64);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010305u);
  texture = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 0);
  q->tupdate(texture, texels.data(), nullptr);
}

uint32_t seed = 12345;
float Rnd(float range) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 8) % 10000 / 10000.0f * range;
}

void ClearDepth() {
  q->window(QUARRY_WINDOW_DEPTH);
  q->clearwindow();
  q->window(QUARRY_WINDOW_HIDDEN);
}

void Triangles(benchmark::State& state, float size, bool blend = false) {
  Open(static_cast<int>(state.range(0)), blend ? 1 : 2);
  q->settexture(texture);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, blend ? QTRANS_ALPHA : QTRANS_OPAQUE);
  QUARRY_setstate(QS_FILTER, 1);
  QUARRY_setstate(QS_DEPTHMODE, 1);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
  std::vector<QuarryVertex> v;
  seed = 12345;
  for (int i = 0; i < 1024; ++i) {
    float x = Rnd(640 - size - 1), y = Rnd(480 - size - 1), z = 0.2f + Rnd(0.6f);
    v.push_back(QuarryVertex{x, y, z, 1.0f, 0xffffffffu, 0, 0, 0});
    v.push_back(QuarryVertex{x + size, y, z, 1.0f, 0xffc0c0c0u, 0, 1, 0});
    v.push_back(QuarryVertex{x, y + size, z, 1.0f, 0xff808080u, 0, 0, 1});
  }
  int64_t n = 0;
  for (auto _ : state) {
    ClearDepth();
    q->drawtrimesh(1024, v.data(), nullptr);
    n += 1024;
  }
  state.SetItemsProcessed(n);
  state.counters["tris_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

// What most of a race frame's pixels are (smoke, flares, the windscreen):
// 40-pixel textured, bilinear, z-tested, alpha-tested and alpha-blended
// triangles at 640x480x16 ("tris_per_s").
void BM_RaceBlend16(benchmark::State& state) {
  QUARRY_setstate(QS_ALPHAREF, 10);
  QUARRY_setstate(QS_DEPTHWRITE, 0);
  Triangles(state, 40.0f, true);
  QUARRY_setstate(QS_DEPTHWRITE, 1);
  QUARRY_setstate(QS_ALPHAREF, 0);
}

void BM_Textured10(benchmark::State& state) { Triangles(state, 10.0f); }
void BM_Textured200(benchmark::State& state) { Triangles(state, 200.0f); }

void BM_FullScreenFill(benchmark::State& state) {
  Open(1);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_DEPTHMODE, 0);
  q->settexture(0);
  QuarryVertex f[4] = {{0, 0, 0.5f, 1, 0xff336699u, 0, 0, 0}, {640, 0, 0.5f, 1, 0xff336699u, 0, 0, 0},
                       {640, 480, 0.5f, 1, 0xff336699u, 0, 0, 0}, {0, 480, 0.5f, 1, 0xff336699u, 0, 0, 0}};
  // A memset of one 640x480x32 frame is timed beside every fill, so both
  // see the same load on the machine; the ratio is of their sums.
  std::vector<uint8_t> frame(640 * 480 * 4);
  double memsetSec = 0, fillSec = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memset(frame.data(), static_cast<int>(frames), frame.size());
    benchmark::DoNotOptimize(frame.data());
    const auto t1 = std::chrono::steady_clock::now();
    q->drawquad(&f[0], &f[1], &f[2], &f[3]);
    const auto t2 = std::chrono::steady_clock::now();
    memsetSec += std::chrono::duration<double>(t1 - t0).count();
    fillSec += std::chrono::duration<double>(t2 - t1).count();
    ++frames;
  }
  state.SetBytesProcessed(frames * static_cast<int64_t>(frame.size()));
  state.counters["x_memset"] = memsetSec > 0 ? fillSec / memsetSec : 0;
  QUARRY_setstate(QS_DEPTHMODE, 1);
}

// About 3x overdraw of 640x480: sky (1x, flat, no depth), track (~1x,
// textured, bilinear, z-tested), cars (~0.5x, gouraud, z-tested),
// particles (~0.4x, textured, alpha-blended) and a HUD strip (flat).
void BM_MixedScene(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  seed = 777;
  std::vector<QuarryVertex> track, cars, parts;
  for (int gy = 0; gy < 12; ++gy)
    for (int gx = 0; gx < 16; ++gx) {
      float x = gx * 40.0f, y = 120 + gy * 30.0f, z = 0.9f - gy * 0.05f, rhw = 1.0f / (1 + gy * 0.3f);
      QuarryVertex a{x, y, z, rhw, 0xffffffffu, 0, 0, 0}, b{x + 40, y, z, rhw, 0xffffffffu, 0, 1, 0},
          c{x + 40, y + 30, z, rhw, 0xffffffffu, 0, 1, 1}, d{x, y + 30, z, rhw, 0xffffffffu, 0, 0, 1};
      for (const QuarryVertex& v : {a, b, c, a, c, d}) track.push_back(v);
    }
  for (int i = 0; i < 200; ++i) {
    float x = Rnd(560), y = 150 + Rnd(250), s = 30 + Rnd(50), z = 0.2f + Rnd(0.5f);
    cars.push_back(QuarryVertex{x, y, z, 1, 0xffff0000u, 0, 0, 0});
    cars.push_back(QuarryVertex{x + s, y, z, 1, 0xff00ff00u, 0, 0, 0});
    cars.push_back(QuarryVertex{x, y + s, z, 1, 0xff0000ffu, 0, 0, 0});
  }
  for (int i = 0; i < 300; ++i) {
    float x = Rnd(600), y = Rnd(440), s = 8 + Rnd(40);
    parts.push_back(QuarryVertex{x, y, 0.1f, 1, 0x80ffffffu, 0, 0, 0});
    parts.push_back(QuarryVertex{x + s, y, 0.1f, 1, 0x80ffffffu, 0, 1, 0});
    parts.push_back(QuarryVertex{x, y + s, 0.1f, 1, 0x80ffffffu, 0, 0, 1});
  }
  QuarryVertex sky[4] = {{0, 0, 1, 1, 0xff6080c0u, 0, 0, 0}, {640, 0, 1, 1, 0xff6080c0u, 0, 0, 0},
                         {640, 480, 1, 1, 0xff6080c0u, 0, 0, 0}, {0, 480, 1, 1, 0xff6080c0u, 0, 0, 0}};
  QuarryVertex hud[4] = {{0, 440, 0, 1, 0xff202020u, 0, 0, 0}, {640, 440, 0, 1, 0xff202020u, 0, 0, 0},
                         {640, 480, 0, 1, 0xff202020u, 0, 0, 0}, {0, 480, 0, 1, 0xff202020u, 0, 0, 0}};
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_FILTER, 1);
  int64_t frames = 0;
  // A memset of the page is timed beside every frame (as for the fill), so
  // the ratio "x_memset" sees the machine's load as the frame does.
  std::vector<uint8_t> page(640 * 480 * 4);
  double memsetSec = 0, frameSec = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memset(page.data(), static_cast<int>(frames), page.size());
    benchmark::DoNotOptimize(page.data());
    const auto t1 = std::chrono::steady_clock::now();
    ClearDepth();
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QUARRY_setstate(QS_DEPTHMODE, 0);
    q->settexture(0);
    q->drawquad(&sky[0], &sky[1], &sky[2], &sky[3]);
    QUARRY_setstate(QS_DEPTHMODE, 1);
    QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
    q->settexture(texture);
    q->drawtrimesh(static_cast<int32_t>(track.size() / 3), track.data(), nullptr);
    q->settexture(0);
    q->drawtrimesh(static_cast<int32_t>(cars.size() / 3), cars.data(), nullptr);
    q->settexture(texture);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
    QUARRY_setstate(QS_DEPTHWRITE, 0);
    q->drawtrimesh(static_cast<int32_t>(parts.size() / 3), parts.data(), nullptr);
    QUARRY_setstate(QS_DEPTHWRITE, 1);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QUARRY_setstate(QS_DEPTHMODE, 0);
    q->settexture(0);
    q->drawquad(&hud[0], &hud[1], &hud[2], &hud[3]);
    memsetSec += std::chrono::duration<double>(t1 - t0).count();
    frameSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    ++frames;
  }
  state.counters["ms_per_frame"] = frames ? 1000.0 * frameSec / static_cast<double>(frames) : 0;
  state.counters["x_memset"] = memsetSec > 0 ? frameSec / memsetSec : 0;
  QUARRY_setstate(QS_DEPTHMODE, 1);
}

// 2,000 gouraud, z-tested lines of about 100 pixels and 2,000 points
// ("lines_per_s"; lines and points draw on the calling thread).
void BM_LinesAndPoints(benchmark::State& state) {
  Open(1);
  q->settexture(0);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_DEPTHMODE, 1);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
  seed = 99;
  std::vector<QuarryVertex> v;
  for (int i = 0; i < 2000; ++i) {
    const float x = 50 + Rnd(540), y = 50 + Rnd(380);
    v.push_back(QuarryVertex{x, y, Rnd(1), 1, 0xff000000u | (seed & 0xffffff), 0, 0, 0});
    v.push_back(QuarryVertex{x + Rnd(100) - 50, y + Rnd(100) - 50, Rnd(1), 1, 0xff00ff00u, 0, 0, 0});
  }
  int64_t n = 0;
  for (auto _ : state) {
    ClearDepth();
    q->drawlinemesh(2000, v.data(), nullptr);
    q->drawpointmesh(2000, v.data(), nullptr);
    n += 2000;
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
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

// Argument: worker threads (0: all processors).
BENCHMARK(BM_FullScreenFill);
BENCHMARK(BM_Memset);
// Wall time: the workers' time is not the calling thread's.
BENCHMARK(BM_Textured10)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Textured200)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_RaceBlend16)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_LinesAndPoints)->UseRealTime();
BENCHMARK(BM_MixedScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
