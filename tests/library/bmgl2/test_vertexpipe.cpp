// The 3D library's vertex pipeline: settings, routine selection, outcodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/xform.h"
#include "library/bmgl2/include/vertexpipe.h"

namespace {

class VertexPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XFORM_init();
    VertexPipe_Reset();
  }
  void TearDown() override { VertexPipe_Reset(); }
};

TEST_F(VertexPipeTest, GuardClampsAndPicksTheOutcodeKind) {
  uint32_t codes[1];
  VertexPipe_SetOutcodes(codes);
  EXPECT_EQ(VertexPipe_SetGuard(20), 0);
  EXPECT_EQ(VertexPipe_SetGuard(-1), 16);
  EXPECT_EQ(VertexPipe_SetGuard(0), 0);
  // Guard 0: the guard kinds fall back to the plain ones.
  EXPECT_EQ((VertexPipe_EffectiveFlags(kVertexPipePerspective) >> 8) & 7, 1u);
  EXPECT_EQ((VertexPipe_EffectiveFlags(kVertexPipeOrthographic) >> 8) & 7, 5u);
  VertexPipe_SetGuard(1);
  EXPECT_EQ((VertexPipe_EffectiveFlags(kVertexPipePerspective) >> 8) & 7, 2u);
  EXPECT_EQ((VertexPipe_EffectiveFlags(kVertexPipeOrthographic) >> 8) & 7, 6u);
  // Without an outcode array the kind is cleared; bits outside 0x1079f go.
  VertexPipe_SetOutcodes(nullptr);
  EXPECT_EQ(VertexPipe_EffectiveFlags(kVertexPipePerspective | 0x20000u | 0x40u), 0x0bu);
}

TEST_F(VertexPipeTest, OutcodeSidesAreStrictAndGuardScaled) {
  const float nf[2] = {1.0f, 100.0f};
  VertexPipe_SetDepthRange(nf);
  struct Case {
    unsigned kind;
    int guard;
    float x, y, z;
    uint32_t want;
  } cases[] = {
      {1, 0, 5.0f, 0.0f, 5.0f, 0x0000},     // on the side plane: no bit
      {1, 0, -5.0f, 5.0f, 5.0f, 0x0000},
      {1, 0, 5.5f, 0.0f, 5.0f, 0x2020},
      {1, 0, 0.0f, -6.0f, 5.0f, 0x0808},
      {2, 1, 7.0f, 0.0f, 5.0f, 0x2000},     // inside the guard band, outside the view
      {2, 1, 10.0f, 0.0f, 5.0f, 0x2000},    // on the guard plane
      {2, 1, 10.5f, 0.0f, 5.0f, 0x2020},
      {1, 0, 0.0f, 0.0f, 0.5f, 0x0001},     // nearer than near
      {1, 0, 0.0f, 0.0f, 200.0f, 0x0002},   // beyond far
      {1, 0, 0.5f, -0.5f, -1.0f, 0x3C3D},   // behind the eye
      {5, 0, 1.0f, -1.0f, 1.0f, 0x0000},    // orthographic: on the unit square
      {5, 0, 1.5f, 0.0f, 1.0f, 0x2020},
      {6, 1, 1.5f, 0.0f, 1.0f, 0x2000},
      {6, 1, 0.0f, -2.5f, 1.0f, 0x0808},
  };
  for (const Case& c : cases) {
    VertexPipe_SetGuard(c.guard);
    EXPECT_EQ(VertexPipe_Outcode(c.kind, c.x, c.y, c.z), c.want)
        << "kind " << c.kind << " at " << c.x << "," << c.y << "," << c.z;
  }
}

TEST_F(VertexPipeTest, FastPerspectiveMatchesTheGenericRoutine) {
  MathRandState rs;
  MATH_srand_r(&rs, 7);
  constexpr int kN = 300;
  std::vector<float> in(kN * 4);
  for (float& f : in) f = (MATH_frand_r(&rs) * 2.0f - 1.0f) * 50.0f;
  const float m[16] = {0.8f, 0.1f, -0.3f, 0, -0.2f, 0.9f, 0.4f, 0, 0.5f, -0.4f, 0.7f, 0,
                       3.0f, -2.0f, 20.0f, 1};
  VertexPipe_SetMatrix(m);
  const float nf[2] = {1.0f, 60.0f};
  VertexPipe_SetDepthRange(nf);
  for (int guard : {0, 1, 3}) {
    VertexPipe_SetGuard(guard);
    std::vector<float> fast(kN * 4), generic(kN * 4);
    std::vector<uint32_t> cfast(kN), cgen(kN);
    VertexPipe_SetOutcodes(cfast.data());
    VertexPipe_Run(kVertexPipePerspective, kN, in.data(), fast.data());
    VertexPipe_SetOutcodes(cgen.data());
    VertexPipe_Run(kVertexPipePerspective | VPIPE_GENERIC, kN, in.data(), generic.data());
    EXPECT_EQ(std::memcmp(fast.data(), generic.data(), fast.size() * sizeof(float)), 0);
    EXPECT_EQ(cfast, cgen);
  }
}

TEST_F(VertexPipeTest, RunsByFlagsWithStrides) {
  const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0.5f, 1, 1, 1, 1};
  VertexPipe_SetMatrix(m);
  // Three-float points 12 bytes apart into 32-byte records.
  const float in[6] = {1, 1, 1, 2, 2, 2};
  float out[16] = {};
  VertexPipe_SetInStride(12);
  VertexPipe_SetOutStride(32);
  EXPECT_EQ(VertexPipe_Run(0x3, 2, in, out), 0x3u);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_FLOAT_EQ(out[2], 5.0f);
  EXPECT_FLOAT_EQ(out[3], 1.5f);  // w from the fourth column
  EXPECT_FLOAT_EQ(out[8], 5.0f);
  EXPECT_FLOAT_EQ(out[11], 2.0f);
  // Orthographic: rhw 1.0.
  VertexPipe_Run(0x13, 1, in, out);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  // Without the matrix the input is copied, w = 1 for three floats.
  VertexPipe_Run(0x2, 1, in, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  // Null matrix is the identity; zero strides give the defaults.
  VertexPipe_SetMatrix(nullptr);
  EXPECT_EQ(VertexPipe_SetInStride(0), 12);
  EXPECT_EQ(VertexPipe_SetOutStride(0), 32);
  const float in4[4] = {1, 2, 4, 1};
  VertexPipe_Run(0x9, 1, in4, out);
  EXPECT_FLOAT_EQ(out[3], 0.25f);
}

}  // namespace
