// Software rasterizer: the pixel kinds with specular, fog, colour key and
// two texture stages, each against the general loop in the same run.
// Every case draws 1,024 textured, bilinear, z-tested triangles of 40
// pixels a side at 640x480x32 on one thread, through the kind's own loop
// (the Time column, "tris_per_s") and, in the same iteration, through the
// general loop ("QUARRY_SOFT_REFERENCE=1"); "x_reference" is the kind's
// time over the general loop's (below 1: the kind's loop is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln/pc/quarry.h"

namespace {

QuarryEntries* q = nullptr;
uint32_t texture = 0, texture2 = 0, keyed = 0;

void Open(bool reference) {
  if (!q) {
    if (!QUARRY_selectdll("!soft") || !QUARRY_open(1)) {
      std::fprintf(stderr, "soft driver not found beside the benchmark\n");
      std::exit(1);
    }
    q = &QUARRY_entries();
  }
  setenv("QUARRY_SOFT_THREADS", "1", 1);
  if (reference)
    setenv("QUARRY_SOFT_REFERENCE", "1", 1);
  else
    unsetenv("QUARRY_SOFT_REFERENCE");
  q->treset();
  q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW);
  q->window(QUARRY_WINDOW_HIDDEN);
  // 64x64 with 3 mip levels on the first stage, 32x32 on the second.
  std::vector<uint32_t> texels(64 * 64 + 32 * 32 + 16 * 16 + 8 * 8);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010305u);
  texture = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 3);
  q->tupdate(texture, texels.data(), nullptr);
  texture2 = q->talloc(32, 32, QUARRY_TEX_ARGB_8888, 0, 0x10000);
  q->tupdate(texture2, texels.data(), nullptr);
  // Checks of red and grey, the red keyed out.
  std::vector<uint32_t> checks(64 * 64);
  for (size_t i = 0; i < checks.size(); ++i) checks[i] = ((i ^ (i >> 6)) & 4) ? 0xffff0000u : 0xff808080u;
  keyed = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 0);
  q->tupdate(keyed, checks.data(), nullptr);
}

struct Case {
  bool specular = false;
  int fog = QFOG_OFF;
  bool key = false, mip = false, stage2 = false;
  int op0 = QOP_MODULATE, op1 = QOP_MODULATE;
};

uint32_t seed = 12345;
float Rnd(float range) {
  seed = seed * 1103515245u + 12345u;
  return static_cast<float>((seed >> 8) % 10000) / 10000.0f * range;
}

void States(const Case& c) {
  q->settexture(c.key ? keyed : texture);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_FILTER, 1);
  QUARRY_setstate(QS_MIPFILTER, c.mip ? 2 : 0);
  QUARRY_setstate(QS_STAGEOP, c.op0);
  QUARRY_setstate(QS_DEPTHMODE, 1);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
  QUARRY_setstate(QS_TRANSPARENCY, c.key ? QTRANS_COLOURKEY : QTRANS_OPAQUE);
  QUARRY_setstate(QS_COLOURKEY, 0xffff0000u);
  QUARRY_setstate(QS_SPECULAR, c.specular);
  QUARRY_setstate(QS_FOGMODE, c.fog);
  QUARRY_setstate(QS_FOGCOLOUR, 0xff8090a0u);
  QUARRY_setstate(QS_FOGSTART, QUARRY_FLOATBITS(0.1f));
  QUARRY_setstate(QS_FOGEND, QUARRY_FLOATBITS(0.9f));
  QUARRY_setstate(QS_FOGDENSITY, QUARRY_FLOATBITS(0.7f));
  QUARRY_setstate(QS_STAGE2, c.stage2);
  QUARRY_setstate(QS_STAGEOP | QS_STAGE1, c.op1);
  QUARRY_setstate(QS_FILTER | QS_STAGE1, 1);
  q->settexture(c.stage2 ? texture2 : 2);
}

// Records of two stages (40 bytes), used with the first 32 when one.
std::vector<float> Scene(const Case& c) {
  std::vector<float> v;
  const int stride = c.stage2 ? QUARRY_VERTEX2_STRIDE / 4 : QUARRY_VERTEX_STRIDE / 4;
  seed = 12345;
  const float size = 40;
  for (int i = 0; i < 1024; ++i) {
    const float x = Rnd(640 - size - 1), y = Rnd(480 - size - 1), z = 0.2f + Rnd(0.6f);
    const float rhw = 0.5f + Rnd(1.0f);
    const float corner[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const uint32_t dif[3] = {0xffffffffu, 0xffc0c0c0u, 0xff808080u}, spe[3] = {0x00402010u, 0x00102040u, 0};
    for (int k = 0; k < 3; ++k) {
      float rec[10] = {x + corner[k][0] * size, y + corner[k][1] * size, z, rhw, 0, 0,
                       corner[k][0], corner[k][1], corner[k][1], corner[k][0]};
      std::memcpy(&rec[4], &dif[k], 4);
      std::memcpy(&rec[5], &spe[k], 4);
      v.insert(v.end(), rec, rec + stride);
    }
  }
  return v;
}

double DrawSeconds(const std::vector<float>& v) {
  const auto t0 = std::chrono::steady_clock::now();
  q->window(QUARRY_WINDOW_DEPTH);
  q->clearwindow();
  q->window(QUARRY_WINDOW_HIDDEN);
  q->drawtrimesh(1024, v.data(), nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The kind's loop and the general loop take turns in every iteration (the
// mode set between them is not timed), so both see the same load.
void Run(benchmark::State& state, const Case& c) {
  const std::vector<float> v = Scene(c);
  double fast = 0, reference = 0;
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Open(true);
    States(c);
    reference += DrawSeconds(v);
    Open(false);
    States(c);
    state.ResumeTiming();
    fast += DrawSeconds(v);
    ++n;
  }
  QUARRY_setstate(QS_STAGE2, 0);
  state.counters["tris_per_s"] = benchmark::Counter(static_cast<double>(n * 1024), benchmark::Counter::kIsRate);
  state.counters["x_reference"] = reference > 0 ? fast / reference : 0;
}

void BM_Plain(benchmark::State& s) { Run(s, {}); }
void BM_Specular(benchmark::State& s) { Run(s, {.specular = true}); }
void BM_FogLinear(benchmark::State& s) { Run(s, {.fog = QFOG_LINEAR}); }
void BM_FogExp(benchmark::State& s) { Run(s, {.fog = QFOG_EXP}); }
void BM_ColourKey(benchmark::State& s) { Run(s, {.key = true}); }
void BM_MipBlend(benchmark::State& s) { Run(s, {.mip = true}); }
void BM_TwoStages(benchmark::State& s) { Run(s, {.stage2 = true}); }
void BM_TwoStagesAdd(benchmark::State& s) { Run(s, {.stage2 = true, .op1 = QOP_ADD}); }
void BM_SpecularFogTwoStages(benchmark::State& s) {
  Run(s, {.specular = true, .fog = QFOG_LINEAR, .stage2 = true});
}

}  // namespace

BENCHMARK(BM_Plain)->UseRealTime();
BENCHMARK(BM_Specular)->UseRealTime();
BENCHMARK(BM_FogLinear)->UseRealTime();
BENCHMARK(BM_FogExp)->UseRealTime();
BENCHMARK(BM_ColourKey)->UseRealTime();
BENCHMARK(BM_MipBlend)->UseRealTime();
BENCHMARK(BM_TwoStages)->UseRealTime();
BENCHMARK(BM_TwoStagesAdd)->UseRealTime();
BENCHMARK(BM_SpecularFogTwoStages)->UseRealTime();
BENCHMARK_MAIN();
