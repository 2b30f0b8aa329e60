// The same scenes through the "soft" and "gl" rendering drivers, headless at
// 640x480x32, in one run: each benchmark is one frame (clear, scene, and a
// one-pixel read-back so that the GL has finished), reported as "ms_frame";
// the gl rows add "x_soft", their frame time over soft's in this run.  gl
// runs on whatever OpenGL the machine has (Mesa's software GL on a machine
// without a graphics card); without one its rows are skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"

namespace {

constexpr int kW = 640, kH = 480;

// The driver now selected. A non-empty name with ok false records a failed attempt, so the name
// alone doesn't mean that the driver can be used.
struct Bound {
  std::string driver;
  bool ok = false;
  uint32_t texture = 0;
};

Bound& Current() {
  static Bound b;
  return b;
}

// Binds and opens the driver unless it is the one open already.
bool Use(const std::string& driver) {
  Bound& b = Current();
  // A driver that failed is remembered too: asking for it again returns false at once, without
  // another attempt to open it.
  if (b.driver == driver) return b.ok;
  // Only one driver is open at a time. Clearing the record along with the shutdown also drops the
  // texture handle, which belonged to the old driver.
  QUARRY_shutdown();
  b = Bound{};
  // The name is stored before the steps that can fail, so each early return below leaves a record
  // of the failure with ok still false.
  b.driver = driver;
  GRAPH_setbackend(HEADLESS_window());
  if (!QUARRY_selectdll(("!" + driver).c_str()) || !QUARRY_open(1)) return false;
  QuarryEntries& q = QUARRY_entries();
  if (!q.setvideomode(2, 2, QUARRY_DEPTH_SHALLOW) || !q.window(QUARRY_WINDOW_HIDDEN)) return false;
  std::vector<uint32_t> texels;
  // All seven mip levels go into one array, largest first: 4096 + 1024 + 256 + 64 + 16 + 4 + 1 =
  // 5461 texels. The last level, 6, must agree with the last argument of talloc. The level term
  // shifts the colours so that the levels differ.
  for (int level = 0; level <= 6; ++level)
    for (int i = 0; i < (64 >> level) * (64 >> level); ++i)
      texels.push_back(0xff000000u | static_cast<uint32_t>(i * 0x010305u + level * 0x203040u));
  b.texture = q.talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 6);
  if (!b.texture || !q.tupdate(b.texture, texels.data(), nullptr)) return false;
  b.ok = true;
  return true;
}

// --- Scenes -------------------------------------------------------------------

std::vector<QuarryVertex> Triangles(float size, int count) {
  std::vector<QuarryVertex> v;
  // The generator restarts from the same seed on each call, so a given size and count always
  // produce the same list.
  uint32_t seed = 12345;
  auto rnd = [&seed](float range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % 10000) / 10000.0f * range;
  };
  for (int i = 0; i < count; ++i) {
    // The ranges keep whole triangles inside the window: with size 200, x stays below 439 and the
    // right corner below 639. Depth stays between 0.2 and 0.8.
    float x = rnd(kW - size - 1), y = rnd(kH - size - 1), z = 0.2f + rnd(0.6f);
    v.push_back(QuarryVertex{x, y, z, 1.0f, 0xffffffffu, 0, 0, 0});
    v.push_back(QuarryVertex{x + size, y, z, 1.0f, 0xffc0c0c0u, 0, 1, 0});
    v.push_back(QuarryVertex{x, y + size, z, 1.0f, 0xff808080u, 0, 0, 1});
  }
  return v;
}

// Many triangles of few pixels: 4096 of about 50 pixels each, some 205,000 in all, so work per
// triangle weighs heavily. The static list is built on the first call and then shared by both
// drivers.
void SmallTriangles(QuarryEntries& q) {
  static const std::vector<QuarryVertex> v = Triangles(10.0f, 4096);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_MIPFILTER, 0);
  q.settexture(Current().texture);
  // No index list is passed; the array already holds three vertices for each triangle, in order.
  q.drawtrimesh(4096, v.data(), nullptr);
}

// The opposite balance to SmallTriangles: 64 triangles of about 20,000 pixels, some 1.28 million
// in all or four times the window, so filling pixels dominates.
void LargeTriangles(QuarryEntries& q) {
  static const std::vector<QuarryVertex> v = Triangles(200.0f, 64);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_MIPFILTER, 0);
  q.settexture(Current().texture);
  q.drawtrimesh(64, v.data(), nullptr);
}

// Eight full-screen quads blended over each other, fogged.
void BlendedLayers(QuarryEntries& q) {
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
  QUARRY_setstate(QS_BLENDMODE, QBMODE_NORMAL);
  QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
  // Later layers have a larger z, from 0 up to 0.7, so the less-or-equal test would reject them
  // behind the first one.
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_ALWAYS);
  q.settexture(Current().texture);
  for (int i = 0; i < 8; ++i) {
    // Alpha is 0x60 in each layer. The largest colour term, 7 * 0x203010 = 0xe15070, fits in 24
    // bits and can't disturb it.
    const uint32_t c = 0x60000000u | static_cast<uint32_t>(i * 0x203010u);
    const float z = 0.1f * static_cast<float>(i);
    // With u up to 4 and v up to 3, one texture unit covers 160 by 160 pixels and stays square.
    QuarryVertex f[4] = {{0, 0, z, 1, c, 0, 0, 0}, {kW, 0, z, 1, c, 0, 4, 0}, {kW, kH, z, 1, c, 0, 4, 3},
                         {0, kH, z, 1, c, 0, 0, 3}};
    q.drawquad(&f[0], &f[1], &f[2], &f[3]);
  }
  // The other scenes don't set fog or the depth test themselves, so both are put back here;
  // otherwise the cubes would be drawn fogged and without depth ordering.
  QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
}

// A field of perspective cubes, mip-mapped, depth-tested.
void Cubes(QuarryEntries& q) {
  static const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  static const int face[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                                 {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_MIPFILTER, 1);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  q.settexture(Current().texture);
  for (int c = 0; c < 48; ++c) {
    // Eight columns and six rows, 3 units apart: x runs from -10.5 to 10.5 and z from 6 to 21.
    // Cube 9 is in column 1, row 1, at x = -7.5, z = 9.
    const float ox = static_cast<float>(c % 8) * 3.0f - 10.5f, oz = 6.0f + static_cast<float>(c / 8) * 3.0f;
    const float a = 0.3f * static_cast<float>(c), ca = std::cos(a), sa = std::sin(a);
    for (int f = 0; f < 6; ++f) {
      QuarryVertex v[4];
      for (int k = 0; k < 4; ++k) {
        const float* p = corner[face[f][k]];
        // Turns the corner about the vertical axis, then moves it. A turned corner comes at most
        // 1.42 nearer than its cube's centre, so z stays above 4.5 and the division below is never
        // by zero.
        const float x = p[0] * ca + p[2] * sa + ox, y = p[1] - 1.0f, z = -p[0] * sa + p[2] * ca + oz;
        const float rhw = 1.0f / z;
        // Both axes scale by half the height, which keeps the cubes' proportions. A corner at x =
        // 3, y = -2, z = 6 lands at 320 + 120 = 440 across and 240 + 80 = 320 down, with depth 1 -
        // 1/6 = 0.83. Depth grows with distance, as the less-or-equal test needs.
        v[k] = QuarryVertex{kW * 0.5f + x * rhw * kH * 0.5f, kH * 0.5f - y * rhw * kH * 0.5f,
                            1.0f - rhw, rhw, 0xffffffffu, 0, uv[k][0], uv[k][1]};
      }
      q.drawquad(&v[0], &v[1], &v[2], &v[3]);
    }
  }
  // BlendedLayers doesn't set the mip filter, so it must not be left on.
  QUARRY_setstate(QS_MIPFILTER, 0);
}

// Frame times of the soft rows by scene name, kept between benchmarks so that the gl rows can be
// divided by them.
std::map<std::string, double>& SoftMs() {
  static std::map<std::string, double> ms;
  return ms;
}

void Frame(benchmark::State& state, const char* driver, const char* scene, void (*draw)(QuarryEntries&)) {
  // Opening or switching the driver happens before the clock starts, so its cost isn't part of the
  // frame time.
  if (!Use(driver)) {
    state.SkipWithError((std::string(driver) + " cannot be opened here").c_str());
    return;
  }
  QuarryEntries& q = QUARRY_entries();
  QUARRY_setstate(QS_CLEARCOLOUR, 0xff203040u);
  uint32_t pixel = 0;
  int64_t frames = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    q.clip(0, 0, kW, kH);
    // clearwindow acts on the window selected last, so the hidden window and the depth window are
    // cleared in turn. The hidden one is selected again before drawing, or the scene would be
    // aimed at the depth window.
    q.clearwindow();
    q.window(QUARRY_WINDOW_DEPTH);
    q.clearwindow();
    q.window(QUARRY_WINDOW_HIDDEN);
    draw(q);
    q.readrect(kW / 2, kH / 2, 1, 1, &pixel);  // waits for the frame
    benchmark::DoNotOptimize(pixel);
    ++frames;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(frames ? frames : 1);
  state.counters["ms_frame"] = ms;
  // When the library repeats a row with more iterations, the later time replaces the earlier one.
  // A gl row whose soft row was filtered out or failed finds no entry and reports no ratio.
  if (std::string(driver) == "soft") {
    SoftMs()[scene] = ms;
  } else if (SoftMs().count(scene) && SoftMs()[scene] > 0) {
    state.counters["x_soft"] = ms / SoftMs()[scene];
  }
}

}  // namespace

// The soft row is registered before the gl row because the gl row reads the time that soft stored.
// The scene's name serves both as the function to draw and as the key of that time.
#define DRIVER_SCENE(scene)                                                                              \
  BENCHMARK_CAPTURE(Frame, scene##_soft, "soft", #scene, &scene)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(Frame, scene##_gl, "gl", #scene, &scene)->Unit(benchmark::kMillisecond);

DRIVER_SCENE(SmallTriangles)
DRIVER_SCENE(LargeTriangles)
DRIVER_SCENE(BlendedLayers)
DRIVER_SCENE(Cubes)

BENCHMARK_MAIN();
