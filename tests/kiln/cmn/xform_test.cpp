// Tuned transform routines and clip outcodes, checked against plain loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/xform.h"

namespace {

// Side bits from plain float comparisons.
unsigned reference_sides(float x, float y, float z, float limit) {
  // Bits 0x10 and 0x20 are the negative and positive x sides, 0x08 and 0x04 the negative and
  // positive y sides. The caller passes |z| or a widened multiple of it as the limit.
  unsigned b = 0;
  // Strict comparisons keep a point lying exactly on a side plane free of side bits.
  const bool bx = std::fabs(x) > limit, by = std::fabs(y) > limit;
  if (bx) b |= std::signbit(x) ? 0x10 : 0x20;
  if (by) b |= std::signbit(y) ? 0x08 : 0x04;
  // Behind the eye, an axis within its limit gets both of its bits, while an axis outside keeps
  // the single bit set above. signbit also counts -0.0 as behind, which z < 0 would not.
  if (std::signbit(z)) {
    if (!bx) b |= 0x30;
    if (!by) b |= 0x0C;
  }
  return b;
}

unsigned reference_depth(float z, float nearz, float farz) {
  // Depths equal to nearz or farz set nothing. A negative z, including -0.0, sets the near bit
  // whatever nearz is.
  unsigned r = 0;
  if (!std::signbit(z) && z > farz) r |= 2;
  if (std::signbit(z) || z < nearz) r |= 1;
  return r;
}

float rnd(MathRandState* s, float range) {
  // Maps 0 to -range, 0.5 to 0 and 1 to +range.
  return (MATH_frand_r(s) * 2.0f - 1.0f) * range;
}

// Init and shutdown surround each test because the setters change shared state.
// RunDropsFlagsWhoseSettingsAreMissing needs this: it expects no translation and an input stride
// of 0 at its start, though another test sets both.
struct XformTest : ::testing::Test {
  void SetUp() override { XFORM_init(); }
  void TearDown() override { XFORM_shutdown(); }
};

const float kMatrix[9] = {0.8f, 0.1f, -0.3f, -0.2f, 0.9f, 0.4f, 0.5f, -0.6f, 0.7f};
const float kMove[3] = {1.5f, -2.0f, 20.0f};

// Reference for the transform family: the same arithmetic in the same order.
void reference_point(const float* p, bool move, bool project, float* out) {
  const float* t = move ? kMove : nullptr;
  // Points are row vectors, so each output takes a column of the matrix: elements 0, 3 and 6 for
  // X. Regrouping the sums could change the rounding and break the exact comparisons made with the
  // result.
  const float X = p[0] * kMatrix[0] + p[1] * kMatrix[3] + p[2] * kMatrix[6] + (t ? t[0] : 0.0f);
  const float Y = p[0] * kMatrix[1] + p[1] * kMatrix[4] + p[2] * kMatrix[7] + (t ? t[1] : 0.0f);
  const float Z = p[0] * kMatrix[2] + p[1] * kMatrix[5] + p[2] * kMatrix[8] + (t ? t[2] : 0.0f);
  // Without projection out[3] stays unwritten, so callers must compare three values, not four.
  if (!project) {
    out[0] = X;
    out[1] = Y;
    out[2] = Z;
    return;
  }
  const XformProjection& pr = *XFORM_projection();
  // Z = 0 takes a fixed w of 10000 in place of a division by zero.
  const float w = Z == 0.0f ? 10000.0f : pr.numerator / Z;
  out[0] = X * pr.xscale * w + pr.xoffset;
  // Y is subtracted from the offset, so with a positive scale and w a larger Y gives a smaller
  // result. Depth below is linear in Z and does not use w.
  out[1] = pr.yoffset - Y * pr.yscale * w;
  out[2] = (Z - pr.depthoffset) * pr.depthscale;
  out[3] = w;
}

void set_projection() {
  XformProjection& pr = *XFORM_projection();
  pr = XformProjection{1.0f, 1.0f, 1.0f / 999.0f, 320.0f, 240.0f, 320.0f, 240.0f, true};
}

}  // namespace

TEST(XformOutcode, SideTableAgainstPlainComparisons) {
  // A point behind the eye inside the side planes gets all four side bits
  // in both bytes, plus the near bit.
  EXPECT_EQ(xform_outcode(0.5f, -0.5f, -1.0f, 1.0f, 100.0f), 0x3C3Du);
  EXPECT_EQ(xform_outcodeguard(0.5f, -0.5f, -1.0f, 1.0f, 100.0f, 1), 0x3C3Du);
  // On a side plane exactly: no side bit.
  EXPECT_EQ(xform_outcode(5.0f, -5.0f, 5.0f, 1.0f, 100.0f), 0u);
  // Outside on positive x gives 0x20, repeated in both bytes when there is no guard band.
  EXPECT_EQ(xform_outcode(5.0001f, 0.0f, 5.0f, 1.0f, 100.0f), 0x2020u);
  EXPECT_EQ(xform_outcode(-6.0f, 6.0f, 5.0f, 1.0f, 100.0f), 0x1414u);
  // Far and near.
  EXPECT_EQ(xform_outcode(0, 0, 101.0f, 1.0f, 100.0f), 2u);
  EXPECT_EQ(xform_outcode(0, 0, 0.5f, 1.0f, 100.0f), 1u);
  // Guard band: beyond |Z| but within 2|Z| sets only the high byte.
  EXPECT_EQ(xform_outcodeguard(7.0f, 0, 5.0f, 1.0f, 100.0f, 1), 0x2000u);
  EXPECT_EQ(xform_outcodeguard(11.0f, 0, 5.0f, 1.0f, 100.0f, 1), 0x2020u);
  // The last argument doubles the low byte's limit that many times: 2 gives 4 * 5 = 20, so 15 is
  // inside the guard but still outside the plain limit of 5 in the high byte.
  EXPECT_EQ(xform_outcodeguard(15.0f, 0, 5.0f, 1.0f, 100.0f, 2), 0x2000u);
  // A huge depth does not carry the guard into the sign bit.
  EXPECT_EQ(xform_outcodeguard(1e38f, 0, 3e38f, 1.0f, INFINITY, 3), 0u);

  MathRandState s;
  MATH_srand_r(&s, 11);
  for (int i = 0; i < 20000; ++i) {
    const float x = rnd(&s, 10), y = rnd(&s, 10), z = rnd(&s, 10);
    const unsigned side = reference_sides(x, y, z, std::fabs(z));
    const unsigned depth = reference_depth(z, 0.5f, 8.0f);
    // Side bits fill both bytes, but the depth bits go into the low byte alone.
    ASSERT_EQ(xform_outcode(x, y, z, 0.5f, 8.0f), ((side << 8) | side | depth)) << x << " " << y << " " << z;
    const unsigned guard = reference_sides(x, y, z, 2.0f * std::fabs(z));
    ASSERT_EQ(xform_outcodeguard(x, y, z, 0.5f, 8.0f, 1), ((side << 8) | guard | depth));
  }
}

TEST_F(XformTest, ProjectClipMatchesAPlainLoop) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float((i * 5) % 7) * 0.3f - 0.8f;
  m[14] = 3.0f;
  XformClipState& cs = *XFORM_clipstate();
  uint32_t codes[2 * 64];
  cs.matrix = m;
  // Strides are in bytes: 20 is one row of in, 24 one row of out, and 8 skips every second entry
  // of codes.
  cs.instride = 20;  // 3 or 4 floats in a 20-byte record
  cs.outstride = 24;
  cs.outcodestride = 8;
  cs.outcodes = codes;
  cs.nearz = 0.5f;
  cs.farz = 6.0f;
  MathRandState s;
  MATH_srand_r(&s, 2);
  float in[64][5], out[64][6];
  for (auto& p : in)
    for (float& v : p) v = rnd(&s, 4);
  // Bit 1 selects three-float input with w taken as 1; without it the fourth float is w. Bits 8
  // and 9 choose the outcode: 1 is the plain one, while 2 and 3 both expect the guarded one. So
  // 0x200 reads four floats and uses the guard band.
  for (uint32_t flags : {0x202u, 0x102u, 0x200u, 0x302u}) {
    // Clearing before each pass keeps results of the previous flags from passing as new ones, and
    // gives the gap checks below a known zero.
    std::memset(out, 0, sizeof out);
    std::memset(codes, 0, sizeof codes);
    ASSERT_EQ(xform_projectclip(flags, 64, in, out), 64);
    const bool three = flags & 2;
    for (int i = 0; i < 64; ++i) {
      const float w = three ? 1.0f : in[i][3];
      float r[3];
      for (int c = 0; c < 3; ++c)
        r[c] = in[i][0] * m[c] + in[i][1] * m[4 + c] + in[i][2] * m[8 + c] + w * m[12 + c];
      EXPECT_EQ(out[i][0], r[0]);
      EXPECT_EQ(out[i][1], r[1]);
      EXPECT_EQ(out[i][2], r[2]);
      // The fourth output is the reciprocal of the transformed Z; x, y and z are stored undivided.
      EXPECT_EQ(out[i][3], 1.0f / r[2]);
      EXPECT_EQ(out[i][4], 0.0f);  // nothing past the 16 bytes of a record
      const uint32_t want = ((flags >> 8) & 3) == 1
                                ? xform_outcode(r[0], r[1], r[2], 0.5f, 6.0f)
                                : xform_outcodeguard(r[0], r[1], r[2], 0.5f, 6.0f, 1);
      EXPECT_EQ(codes[2 * i], want);
      EXPECT_EQ(codes[2 * i + 1], 0u);
    }
  }
  EXPECT_EQ(xform_projectclip(0x202, 0, in, out), 0);
}

TEST_F(XformTest, FamilyPlainPathMatchesAPlainLoopExactly) {
  set_projection();
  TRANSFORM_setmatrix(kMatrix);
  TRANSFORM_settranslation(kMove);
  TRANSFORM_setinstride(16);
  TRANSFORM_setoutstride(20);
  MathRandState s;
  MATH_srand_r(&s, 9);
  std::vector<float> in(4 * 100);
  for (float& v : in) v = rnd(&s, 50);
  // With x and y zero, Z is z * 0.7 + 20, so z = -20 / 0.7 cancels the translation.
  in[4 * 7 + 0] = 0;  // a point that lands at Z = 0 with the translation
  in[4 * 7 + 1] = 0;
  in[4 * 7 + 2] = -kMove[2] / kMatrix[8];
  // Out of order on purpose of coverage: both ends of the array, and point 7 with its zero depth.
  const uint32_t idx[5] = {3, 0, 99, 7, 42};
  TRANSFORM_setindices(idx);

  using Fn = int (*)(int, const void*, void*);
  struct Case {
    Fn fn;
    bool move, project, indexed;
  };
  const Case cases[] = {
      {xform_rot, false, false, false},         {xform_rotmov, true, false, false},
      {xform_rotproj, false, true, false},      {xform_rotmovproj, true, true, false},
      {xform_rotidx, false, false, true},       {xform_rotmovidx, true, false, true},
      {xform_rotprojidx, false, true, true},    {xform_rotmovprojidx, true, true, true},
  };
  for (bool sse : {false, true}) {
    XFORM_setsse(sse);
    // The force flag overrides the SSE setting, so it must be lowered for the SSE pass and raised
    // for the plain one.
    XFORM_pipestate()->forcex87 = !sse;
    for (const Case& k : cases) {
      // The -123 filler exposes writes to skipped records and past the end of a written one.
      std::vector<float> out(5 * 100, -123.0f);
      const int n = k.indexed ? 5 : 100;
      ASSERT_EQ(k.fn(n, in.data(), out.data()), n);
      for (int j = 0; j < 100; ++j) {
        // Indexed routines write each result at its source index rather than packing them, so
        // records outside idx must keep the filler.
        bool touched = !k.indexed;
        for (uint32_t i : idx) touched = touched || i == uint32_t(j);
        const float* o = &out[5 * j];
        if (!touched) {
          EXPECT_EQ(o[0], -123.0f);
          continue;
        }
        float want[4];
        reference_point(&in[4 * j], k.move, k.project, want);
        const int written = k.project ? 4 : 3;
        for (int c = 0; c < written; ++c) {
          // Depth, c == 2, does not depend on w and must match exactly even here. For a wanted 320
          // the tolerance is 0.00064 + 0.0001 = 0.00074.
          if (sse && k.project && (c == 0 || c == 1 || c == 3)) {
            // Reciprocal estimate plus one Newton step: single precision.
            EXPECT_NEAR(o[c], want[c], std::fabs(want[c]) * 2e-6f + 1e-4f) << j << "," << c;
          } else {
            EXPECT_EQ(o[c], want[c]) << j << "," << c << " sse " << sse;
          }
        }
        EXPECT_EQ(o[written], -123.0f);  // only 12 or 16 bytes of a record
        if (j == 7 && k.move && k.project) {
          EXPECT_EQ(o[3], 10000.0f);  // Z = 0 exactly
        }
      }
    }
  }
}

TEST_F(XformTest, SsePathRefreshesItsCopiesAndRestoresTheControlRegister) {
#if defined(__SSE__)
  set_projection();
  XFORM_setsse(true);
  const float a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float b[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  const float p[3] = {1, 2, 3};
  float out[8];
  TRANSFORM_setmatrix(a);
  TRANSFORM_setoutstride(12);
  const unsigned csr = _mm_getcsr();
  ASSERT_EQ(xform_rot(1, p, out), 1);
  EXPECT_EQ(_mm_getcsr(), csr);
  EXPECT_EQ(out[2], 3.0f);
  // A lowered flag means the SSE path's copy is current. The projection flag drops too, although
  // this routine does not project.
  EXPECT_FALSE(XFORM_pipestate()->matrixchanged);
  EXPECT_FALSE(XFORM_projection()->changed);
  TRANSFORM_setmatrix(b);
  EXPECT_TRUE(XFORM_pipestate()->matrixchanged);
  // A stale copy of the first matrix would give 3 again instead of 3 * 2 = 6.
  xform_rot(1, p, out);
  EXPECT_EQ(out[2], 6.0f);
  // The plain path reads the pipeline's values and leaves the flags alone.
  TRANSFORM_setmatrix(a);
  XFORM_pipestate()->forcex87 = true;
  xform_rot(1, p, out);
  // The SSE copy still holds b, which would give 6; 3 shows that a was read directly. The flag
  // stays raised, so the copy is still marked as out of date.
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_TRUE(XFORM_pipestate()->matrixchanged);
#else
  GTEST_SKIP() << "no SSE on this processor family";
#endif
}

TEST_F(XformTest, RunDropsFlagsWhoseSettingsAreMissing) {
  const float p[2][3] = {{1, 2, 3}, {4, 5, 6}};
  float out[2][8];
  std::memset(out, 0, sizeof out);
  TRANSFORM_setmatrix(kMatrix);
  // The output stride matches the eight-float rows. The input stride is still 0, and the match of
  // out[1] with p[1] below shows that 0 steps through packed 12-byte points.
  TRANSFORM_setoutstride(32);
  // Rotate and translate without a translation runs the rotation.
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, 2, p, out), XFORM_ROTATE);
  float want[4];
  reference_point(p[1], false, false, want);
  EXPECT_EQ(out[1][0], want[0]);
  EXPECT_EQ(out[1][2], want[2]);
  // Indexed without an index list is the plain form.
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_INDEXED, 2, p, out), XFORM_ROTATE);
  // Nothing to do: count 0 or a missing array.
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE, 0, p, out), 0u);
  // The return value reports the flags that were run, so 0 means no routine was called; the
  // cleared output confirms it.
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE, 2, nullptr, out), 0u);
  EXPECT_EQ(out[0][0], 0.0f);
  // Bit 28 sets the force flag.
  TRANSFORM_run(XFORM_ROTATE | XFORM_FORCEX87, 1, p, out);
  EXPECT_TRUE(XFORM_pipestate()->forcex87);
  // Translate only, and project only, are plain routines.
  set_projection();
  TRANSFORM_settranslation(kMove);
  EXPECT_EQ(TRANSFORM_run(XFORM_TRANSLATE, 1, p, out), XFORM_TRANSLATE);
  EXPECT_EQ(out[0][2], 3.0f + kMove[2]);
  // Removing the matrix drops the rotation and leaves projection alone, whose input Z of 0 gives
  // the fixed w.
  TRANSFORM_setmatrix(nullptr);
  const float zero[3] = {1, 1, 0};
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_PROJECT, 1, zero, out), XFORM_PROJECT);
  EXPECT_EQ(out[0][3], 10000.0f);
  // Setters return the previous value.
  EXPECT_EQ(TRANSFORM_setinstride(16), 0);
  EXPECT_EQ(TRANSFORM_setinstride(0), 16);
  // This compares addresses, so the setter must hand back the caller's own pointer, not one to a
  // copy.
  EXPECT_EQ(TRANSFORM_settranslation(nullptr), kMove);
}
