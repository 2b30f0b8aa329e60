// Transform routines against a plain loop over the same points.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kiln/cmn/math.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/xform.h"

namespace {

constexpr int kPoints = 4096;
const float kMatrix[9] = {0.8f, 0.1f, -0.3f, -0.2f, 0.9f, 0.4f, 0.5f, -0.6f, 0.7f};
const float kMove[3] = {1.5f, -2.0f, 20.0f};

std::vector<Vec3> points() {
  // A local generator with a fixed seed gives each benchmark the same points. The braces below fix
  // the order of the calls, so x, y and z are drawn in that order.
  MathRandState s;
  MATH_srand_r(&s, 1);
  std::vector<Vec3> v(kPoints);
  for (auto& p : v) p = Vec3{MATH_frand_r(&s), MATH_frand_r(&s), MATH_frand_r(&s) + 1.0f};
  return v;
}

// The transform calls take only a count and two arrays; matrix, translation, stride and projection
// are state held by the library. This must therefore run before each timed loop, also to replace
// the SSE choice of the row before.
void set_up(bool sse) {
  XFORM_init();
  XFORM_setsse(sse);
  TRANSFORM_setmatrix(kMatrix);
  TRANSFORM_settranslation(kMove);
  // 16 bytes is four floats a point, which must match the 4 * kPoints floats of the output
  // buffers.
  TRANSFORM_setoutstride(16);
  XformProjection& pr = *XFORM_projection();
  pr = XformProjection{1.0f, 1.0f, 1.0f / 999.0f, 320.0f, 240.0f, 320.0f, 240.0f, true};
}

void PlainLoopRotMov(benchmark::State& state) {
  const std::vector<Vec3> in = points();
  std::vector<float> out(4 * kPoints);
  // Reads the nine floats as a Mat3, which relies on that type being nine floats in a row.
  const Mat3* m = reinterpret_cast<const Mat3*>(kMatrix);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      Vec3 r;
      VEC3_mulmat3(&in[i], m, &r);
      // Writes three floats and skips the fourth, keeping the spacing of the library's output.
      out[4 * i] = r.x + kMove[0];
      out[4 * i + 1] = r.y + kMove[1];
      out[4 * i + 2] = r.z + kMove[2];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void RotMov(benchmark::State& state) {
  const std::vector<Vec3> in = points();
  std::vector<float> out(4 * kPoints);
  set_up(state.range(0) != 0);
  for (auto _ : state) {
    xform_rotmov(kPoints, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(state.range(0) ? "sse" : "plain");
}

void RotMovProj(benchmark::State& state) {
  const std::vector<Vec3> in = points();
  std::vector<float> out(4 * kPoints);
  set_up(state.range(0) != 0);
  for (auto _ : state) {
    xform_rotmovproj(kPoints, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(state.range(0) ? "sse" : "plain");
}

}  // namespace

BENCHMARK(PlainLoopRotMov);
// Argument 0 turns SSE off and 1 turns it on; the label names the choice.
BENCHMARK(RotMov)->Arg(0)->Arg(1);
BENCHMARK(RotMovProj)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
