// Vectors, matrices, quaternions and angle words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kiln/cmn/math.h"
#include "kiln/cmn/xform.h"

namespace {

// About seventeen single-precision steps at 1.0, enough for a few rounded operations.
constexpr float kTol = 2e-6f;

// Passing a tolerance of 0 turns this into an exact comparison, in which 0 and -0 still count as
// equal.
void expect_vec3(const Vec3& got, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
  EXPECT_NEAR(got.z, z, tol);
}

void expect_mat3(const Mat3& got, const Mat3& want, float tol = kTol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

// Reference product in double precision.
Mat3 product(const Mat3& a, const Mat3& b) {
  // Matrices are stored row by row, so element (i, j) sits at 3 * i + j. Each sum is rounded to
  // float once, at the end, and the result is a fresh matrix, so the inputs are never overwritten
  // midway.
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += double(a.m[3 * i + k]) * b.m[3 * k + j];
      r.m[3 * i + j] = float(s);
    }
  return r;
}

Mat4 product4(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(a.m[4 * i + k]) * b.m[4 * k + j];
      r.m[4 * i + j] = float(s);
    }
  return r;
}

// The two do not commute, so a swapped order shows: the first element of kA * kB is 9.5, that of
// kB * kA is 18.5.
const Mat3 kA = {{1, 2, 3, -4, 5, 6, 7, -8, 9}};
const Mat3 kB = {{0.5f, -1, 2, 3, 0.25f, -2, 1, 1, 4}};

}  // namespace

TEST(MathScalar, TurnsAndAtan2) {
  // Angles are in turns, not radians, and y comes first: straight up is 0.25, and straight down
  // comes back as -0.25, not 0.75.
  EXPECT_EQ(MATH_atan2(1, 0), 0.25f);
  EXPECT_EQ(MATH_atan2(0, -1), 0.5f);
  EXPECT_EQ(MATH_atan2(0, 1), 0.0f);
  EXPECT_NEAR(MATH_atan2(-1, 0), -0.25f, 1e-7f);
  EXPECT_NEAR(MATH_sin(0.25f), 1.0f, 1e-7f);
  EXPECT_NEAR(MATH_cos(0.5f), -1.0f, 1e-7f);
  EXPECT_NEAR(MATH_tan(0.125f), 1.0f, 1e-6f);
  // The angle factor is 2 pi rounded to single precision.
  EXPECT_EQ(MATH_sin(1.0f), static_cast<float>(std::sin(double(6.2831845f))));
  float s, c;
  MATH_sincos(0.1f, &s, &c);
  EXPECT_EQ(s, MATH_sin(0.1f));
  EXPECT_EQ(c, MATH_cos(0.1f));
}

// A positive quarter turn takes x to y about Z, y to z about X, and z to x about Y. This fixes the
// sign convention the Euler tests build on.
TEST(MathRotation, DirectionOfEachAxis) {
  struct Case {
    void (*set)(Mat3*, float);
    Vec3 in, want;
  };
  const Case cases[] = {
      {MAT3_setrotationz, {1, 0, 0}, {0, 1, 0}},
      {MAT3_setrotationx, {0, 1, 0}, {0, 0, 1}},
      {MAT3_setrotationy, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& k : cases) {
    Mat3 m;
    k.set(&m, 0.25f);
    Vec3 out;
    // The return value points just past the input vector, so a caller can step through an array
    // with it.
    EXPECT_EQ(VEC3_mulmat3(&k.in, &m, &out), &k.in + 1);
    // The angle factor is just under 2 pi, so a quarter turn is a hair short.
    expect_vec3(out, k.want.x, k.want.y, k.want.z, 1e-6f);
  }
}

TEST(MathRotation, AxisRotationMatchesTheAxisMatricesAndZeroIsIdentity) {
  // The axes have lengths 2, 3 and 0.5 on purpose: the rotation must depend on the direction
  // alone.
  const Vec3 z2{0, 0, 2}, x3{3, 0, 0}, y1{0, 0.5f, 0};
  for (float t : {0.1f, 0.25f, -0.3f, 0.7f}) {
    Mat3 a, r;
    MAT3_setrotationaxis(&z2, t, &a);
    MAT3_setrotationz(&r, t);
    expect_mat3(a, r);
    MAT3_setrotationaxis(&x3, t, &a);
    MAT3_setrotationx(&r, t);
    expect_mat3(a, r);
    MAT3_setrotationaxis(&y1, t, &a);
    MAT3_setrotationy(&r, t);
    expect_mat3(a, r);
  }
  const Vec3 zero{0, 0, 0};
  Mat3 m;
  MAT3_setrotationaxis(&zero, 0.0f, &m);
  const Mat3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // Comparing bytes also rules out a -0 element, which a float comparison would let through.
  EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
}

TEST(MathMatrix, MultiplyGivesTrueProductsWhenTheOutputIsAnInput) {
  // The expected products come from the untouched constants, before any call writes over its own
  // input. The three calls then alias the output with the left factor, with both, and with the
  // right factor.
  const Mat3 ab = product(kA, kB), aa = product(kA, kA), ba = product(kB, kA);
  Mat3 a = kA;
  MAT3_multiply(&a, &kB, &a);
  expect_mat3(a, ab);
  a = kA;
  MAT3_multiply(&a, &a, &a);
  expect_mat3(a, aa);
  Mat3 b = kA;
  MAT3_multiply(&kB, &b, &b);
  expect_mat3(b, ba);

  Mat4 p, q;
  // Multiples of a half and a quarter are exact in float. The cycles of 5 and 11 do not line up
  // with rows of 4, so rows and columns differ.
  for (int i = 0; i < 16; ++i) {
    p.m[i] = float(i % 5) - 1.5f;
    q.m[i] = float((i * 7) % 11) * 0.25f;
  }
  const Mat4 pq = product4(p, q), pp = product4(p, p);
  Mat4 x = p;
  MAT4_multiply(&x, &q, &x);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(x.m[i], pq.m[i], 1e-5f);
  x = p;
  MAT4_multiply(&x, &x, &x);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(x.m[i], pp.m[i], 1e-5f);

  // Rotating in place is the product with the axis matrix on the left.
  struct Axis {
    void (*rotate)(const Mat3*, float, Mat3*);
    void (*set)(Mat3*, float);
  };
  for (const Axis& k : {Axis{MAT3_rotatex, MAT3_setrotationx}, Axis{MAT3_rotatey, MAT3_setrotationy},
                        Axis{MAT3_rotatez, MAT3_setrotationz}}) {
    Mat3 m = kB, r;
    k.rotate(&m, 0.15f, &m);
    k.set(&r, 0.15f);
    expect_mat3(m, product(r, kB), 1e-5f);
  }

  Mat3 t = kA;
  // In place, elements have to be swapped across the diagonal; plain copying would overwrite one
  // half before it was read.
  MAT3_transpose(&t, &t);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t.m[3 * i + j], kA.m[3 * j + i]);
  Mat4 t4 = p;
  MAT4_transposecopy(&t4, &t4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t4.m[4 * i + j], p.m[4 * j + i]);
}

TEST(MathMatrix, Mat4PointTransformsAndPretranslate) {
  Mat4 m;
  Mat3 r;
  MAT3_fromeuler(0.1f, 0.2f, 0.3f, &r);
  std::memset(&m, 0, sizeof m);
  // Points are row vectors, so the rotation fills the upper-left 3 by 3 and the translation goes
  // in the last row, elements 12 to 14. Element 15 is 1, which keeps a point's w at 1.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[4 * i + j] = r.m[3 * i + j];
  m.m[12] = 10;
  m.m[13] = -20;
  m.m[14] = 30;
  m.m[15] = 1;
  const Vec3 p{1, 2, 3};
  Vec3 a, rotated;
  MAT4_transformpoint(&p, &m, &a);
  VEC3_mulmat3(&p, &r, &rotated);
  expect_vec3(a, rotated.x + 10, rotated.y - 20, rotated.z + 30, 1e-5f);
  Vec4 h;
  MAT4_transformtovec4(&p, &m, &h);
  // Tolerance 0: both transforms must give the same x, y and z exactly.
  expect_vec3({h.x, h.y, h.z}, a.x, a.y, a.z, 0);
  EXPECT_EQ(h.w, 1.0f);
  const Vec4 v4{1, 2, 3, 0};  // a direction: no translation
  Vec3 d;
  MAT4_transformvec4to3(&v4, &m, &d);
  expect_vec3(d, rotated.x, rotated.y, rotated.z, 1e-6f);
  Vec3 pts[2] = {p, p};
  // Source and destination are the same array, so each point must be read in full before it is
  // written.
  MAT4_transformpoints(2, pts, &m, pts);
  expect_vec3(pts[1], a.x, a.y, a.z, 0);

  // Pretranslate is a translation by v applied before m.
  const Vec3 v{4, -5, 6};
  Mat4 t = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, v.x, v.y, v.z, 1}};
  Mat4 pre;
  MAT4_pretranslate(&m, &v, &pre);
  const Mat4 want = product4(t, m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(pre.m[i], want.m[i], 1e-5f);

  const Vec4 k{2, 3, 4, 5};
  Mat4 s = m;
  MAT4_scalerows(&s, &k, &s);
  // Row r is scaled by component r, reached by indexing on from x. The translation row, elements
  // 12 to 15, takes w = 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.m[i], m.m[i] * (&k.x)[i / 4]);
  const Vec3 k3{2, 3, 4};
  Mat3 s3 = r;
  MAT3_scalerows(&s3, &k3, &s3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s3.m[i], r.m[i] * (&k3.x)[i / 3]);
}

// The Y angles stay within a quarter turn of 0 (0.9 is the same as -0.1), because beyond that
// another triple describes the same matrix. Results come back in the range from 0 up to but not
// including 1.
TEST(MathEuler, RoundTrips) {
  const float cases[][3] = {{0.1f, 0.05f, 0.2f}, {0.9f, 0.2f, 0.05f}, {0.5f, 0.1f, 0.75f},
                            {0.0f, 0.0f, 0.0f},  {0.3f, 0.9f, 0.6f}};
  for (const auto& k : cases) {
    Mat3 m;
    MAT3_fromeuler(k[0], k[1], k[2], &m);
    float a, b, c;
    MAT3_toeuler(&m, &a, &b, &c);
    EXPECT_NEAR(a, k[0], 1e-5f);
    EXPECT_NEAR(b, k[1], 1e-5f);
    EXPECT_NEAR(c, k[2], 1e-5f);
    for (float v : {a, b, c}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 1.0f);
    }
  }
}

TEST(MathEuler, QuarterTurnAboutYAndRoundingPastOneStayFinite) {
  // With the Y angle a quarter turn, X and Z turn about one axis: the angles
  // found rebuild the same matrix.
  Mat3 m, back;
  MAT3_fromeuler(0.1f, 0.25f, 0.2f, &m);
  // Element 6 is the sine of the Y angle. Setting it to exactly 1 makes sure the limit case is
  // reached however the sine was rounded.
  m.m[6] = 1.0f;
  float a, b, c;
  MAT3_toeuler(&m, &a, &b, &c);
  EXPECT_NEAR(b, 0.25f, 1e-6f);
  MAT3_fromeuler(a, b, c, &back);
  expect_mat3(back, m, 1e-5f);

  // A matrix whose m20 has drifted just past 1 (or -1) still gives numbers.
  for (float drift : {std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 1.0000005f}) {
    // The arcsine of a value beyond 1 in size is NaN, so drift of a single float step is enough to
    // matter.
    m.m[6] = drift;
    MAT3_toeuler(&m, &a, &b, &c);
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c)) << drift;
  }
}

TEST(MathEuler, PackedWords) {
  Mat3 m, want;
  // X takes the top 11 bits, Y the next 11 and Z the low 10. The step is slightly less than 1 /
  // 2048, and the byte comparison below holds the unpacking to that exact factor.
  MAT3_unpackeuler(0x7FFu << 21, &m);
  MAT3_fromeuler(2047 * 0.00048828099f, 0, 0, &want);
  EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0);
  // The X angle is just under a full turn.
  float a, b, c;
  MAT3_toeuler(&m, &a, &b, &c);
  EXPECT_NEAR(a, 2047.0f / 2048.0f, 1e-5f);

  // Clearing bit 20, the top bit of the Y field, brings the second word's Y from 1301 steps down
  // to 277.
  for (uint32_t word : {0x00000000u, 0x12345678u & ~(0x400u << 10), 0xABC00123u, 0x7FF003FFu}) {
    // Y angles beyond a quarter turn come back as another triple; keep them
    // within a quarter of 0 so the word is reproduced.
    const uint32_t yb = (word >> 10) & 0x7FF;
    // With 2048 steps to the turn, 512 is a quarter, so 512 to 1536 are the steps a quarter turn
    // or more away from 0.
    if (yb > 511 && yb < 1537) continue;
    MAT3_unpackeuler(word, &m);
    uint32_t again;
    MAT3_packeuler(&m, &again);
    EXPECT_EQ(again, word) << std::hex << word;
  }
  // A turn of 2048 steps wraps to 0 in the X field.
  MAT3_fromeuler(0.99995f, 0, 0, &m);
  uint32_t w;
  MAT3_packeuler(&m, &w);
  // 0.99995 of 2048 steps is 2047.9, which rounds to 2048 and needs a twelfth bit; the field keeps
  // the low 11, all zero.
  EXPECT_EQ(w >> 21, 0u);
}

TEST(MathQuat, MatrixConversionsAreInverse) {
  Mat3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  Quat q;
  MAT3_toquat(&identity, &q);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  // Half turns exercise each diagonal branch (trace <= 0).
  const float angles[][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {0.1f, 0.2f, 0.3f},
                             {0.45f, 0.1f, 0.4f}, {0.7f, 0.05f, 0.55f}};
  // A half turn about X has the diagonal 1, -1, -1 and a trace of -1, so w is 0 and cannot serve
  // as the divisor. The check goes back to the matrix because q and -q describe the same rotation.
  for (const auto& k : angles) {
    Mat3 m, back;
    MAT3_fromeuler(k[0], k[1], k[2], &m);
    MAT3_toquat(&m, &q);
    QUAT_tomat3(&q, &back);
    expect_mat3(back, m, 1e-5f);
  }
}

TEST(MathQuat, FromEulerMatchesTheMatrixOfNegatedAngles) {
  const float a0 = 0.1f, a1 = 0.05f, a2 = 0.2f;
  Quat q;
  QUAT_fromeuler(a0, a1, a2, &q);
  Mat3 m, want;
  QUAT_tomat3(&q, &m);
  // The quaternion's angles are for Y, Z and X in that order, each turning the opposite way: 0.1,
  // 0.05, 0.2 matches X = -0.2, Y = -0.1, Z = -0.05.
  MAT3_fromeuler(-a2, -a0, -a1, &want);
  expect_mat3(m, want, 1e-5f);
  float a, b, c, wa, wb, wc;
  QUAT_toeuler(&q, &a, &b, &c);
  MAT3_toeuler(&m, &wa, &wb, &wc);
  // No tolerance here: the angles read from the quaternion must equal those read from its matrix.
  EXPECT_EQ(a, wa);
  EXPECT_EQ(b, wb);
  EXPECT_EQ(c, wc);
}

TEST(MathVec3, ElementOpsInPlaceAndArrays) {
  Vec3 v[3] = {{1, 2, 3}, {-1, 0.5f, 4}, {0, 0, 1}};
  const Vec3 d{1, 1, 1};
  // Like the matrix product, this returns the address after its first input.
  EXPECT_EQ(VEC3_add(&v[0], &d, &v[0]), &v[1]);
  expect_vec3(v[0], 2, 3, 4, 0);
  VEC3_sub(&v[0], &v[0], &v[0]);
  expect_vec3(v[0], 0, 0, 0, 0);
  VEC3_addarray(3, v, &d, v);
  expect_vec3(v[1], 0, 1.5f, 5, 0);
  // By now v[0] is (1, 1, 1) and v[2] is (1, 1, 2), which gives (0, 0, -1) and zero.
  VEC3_subarray(3, v, &v[2], v);  // v[2] is both input and output
  expect_vec3(v[0], 0, 0, -1, 0);
  expect_vec3(v[2], 0, 0, 0, 0);
  Vec3 w[2] = {{1, 2, 3}, {4, 5, 6}};
  VEC3_scalearray(2, w, 2, w);
  expect_vec3(w[1], 8, 10, 12, 0);
  float dots[2];
  VEC3_dotarray(2, w, &d, dots);
  EXPECT_EQ(dots[0], 12);
  EXPECT_EQ(dots[1], 30);

  Vec3 a{1, 0, 0}, b{0, 1, 0};
  // The output replaces a, so no component may be stored while another still needs the old value.
  VEC3_cross(&a, &b, &a);
  expect_vec3(a, 0, 0, 1, 0);
  const Vec3 p{3, 0, 0}, q{0, 2, 0};
  Vec3 n;
  VEC3_crossnormal(&p, &q, &n);
  // The plain cross product has length 6; this variant scales it to 1.
  expect_vec3(n, 0, 0, 1);
  EXPECT_EQ(VEC3_length(&w[0]), std::sqrt(56.0f));
  EXPECT_EQ(VEC3_distance(&p, &q), std::sqrt(13.0f));
  Vec3 s;
  VEC3_setlength(&p, 5, &s);
  expect_vec3(s, 5, 0, 0);
  EXPECT_NEAR(VEC3_angle(&p, &q), 0.25f, 1e-7f);
  const Vec3 back{-1, 0, 0};
  EXPECT_NEAR(VEC3_angle(&p, &back), 0.5f, 1e-7f);
}

TEST(MathVec3, AngleOfAVectorWithItselfIsZeroNotNaN) {
  // The normalised vector's dot with itself rounds to just above 1.
  const Vec3 v{0x1.1c28f6p+0f, 0x1.54fdf4p-2f, 0x1.8ccccep+0f};
  Vec3 n;
  VEC3_normalize(&v, &n);
  // Guards the premise: unless the dot product really exceeds 1, the angle checks below would not
  // reach the case where an arccosine gives NaN.
  ASSERT_GT(VEC3_dot(&n, &n), 1.0f);
  EXPECT_EQ(VEC3_angle(&v, &v), 0.0f);
  const Vec3 opposite{-v.x, -v.y, -v.z};
  EXPECT_NEAR(VEC3_angle(&v, &opposite), 0.5f, 1e-7f);
  const Vec4 v4{v.x, v.y, v.z, 1};
  EXPECT_EQ(VEC4_angle(&v4, &v4), 0.0f);
}

// Zero length is not special-cased, so a caller that cannot accept NaN or infinity has to rule it
// out first.
TEST(MathVec3, ZeroVectorNormalisesToNonFiniteValues) {
  const Vec3 zero{0, 0, 0};
  Vec3 n;
  VEC3_normalize(&zero, &n);
  EXPECT_FALSE(std::isfinite(n.x));
}

TEST(MathVec4, ScalesTheSecondVectorToTheFirstW) {
  const Vec4 in[3] = {{1, 2, 3, 2}, {1, 1, 1, 2}, {1, 1, 1, 1}};
  const Vec4 v{2, 2, 2, 1};
  Vec4 out[3];
  VEC4_addarray(3, in, &v, out);
  // The first w is 2 and v's is 1, so v counts as (4, 4, 4) and the sum is (5, 6, 7) with w still
  // 2. Binding the temporary to a const reference lets its address be taken; it lives until the
  // full expression ends.
  EXPECT_EQ(std::memcmp(&out[0], &(const Vec4&)Vec4{5, 6, 7, 2}, sizeof(Vec4)), 0);
  EXPECT_EQ(out[1].x, 5);
  EXPECT_EQ(out[2].x, 3);  // equal w: plain sum
  EXPECT_EQ(out[2].w, 1);
  VEC4_subarray(3, in, &v, out);
  EXPECT_EQ(out[0].x, -3);
  EXPECT_EQ(out[0].w, 2);

  const Vec4 a{3, 0, 4, 2};
  Vec4 n;
  VEC4_normalize(&a, &n);
  // The unit direction (0.6, 0, 0.8) is multiplied by w = 2, so that dividing by w gives length 1.
  EXPECT_NEAR(n.x, 1.2f, 1e-6f);
  EXPECT_EQ(n.y, 0);
  EXPECT_NEAR(n.z, 1.6f, 1e-6f);
  EXPECT_EQ(n.w, 2);
  // Length, by contrast, ignores w: it is 5 from x, y and z alone.
  EXPECT_EQ(VEC4_length(&a), 5);
  Vec4 s;
  VEC4_setlength(&a, 2, &s);
  // 0.6 times the length 2 times w = 2.
  EXPECT_NEAR(s.x, 2.4f, 1e-6f);

  const Vec4 p{1, 0, 0, 2}, q{0, 3, 0, 1};
  EXPECT_EQ(VEC4_dot(&p, &p), 1);
  const Vec4 r{2, 0, 0, 1};
  EXPECT_EQ(VEC4_dot(&p, &r), 4);  // r scaled by 2 / 1
  Vec4 c;
  VEC4_cross(&p, &q, &c);
  EXPECT_EQ(c.z, 6);  // q scaled to w 2: (0, 6, 0)
  EXPECT_EQ(c.w, 2);
  VEC4_crossnormal(&p, &q, &c);
  EXPECT_NEAR(c.z, 2, 1e-6f);
  // a - b with b scaled to a's w: (1, 0, 0) - (4, 0, 0).
  EXPECT_EQ(VEC4_distance(&p, &r), 3);
  Vec4 sc[1] = {{1, 2, 3, 4}};
  VEC4_scalearray(1, sc, 2, sc);
  // Scaling touches x, y and z and leaves w alone.
  EXPECT_EQ(sc[0].z, 6);
  EXPECT_EQ(sc[0].w, 4);
}

TEST(MathVec3, PipelineArraysMatchThePlainProductAndRestoreThePipeline) {
  XFORM_init();
  Mat3 m;
  MAT3_fromeuler(0.1f, 0.2f, 0.3f, &m);
  const Vec3 in[4] = {{1, 2, 3}, {-4, 5, 0.5f}, {0, 0, 0}, {1e3f, -2e2f, 7}};
  const float other[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float othert[3] = {1, 2, 3};
  // Puts recognisable settings into the shared pipeline, different from what the array calls need,
  // so that both a leak into their results and a failure to restore would show.
  TRANSFORM_setmatrix(other);
  TRANSFORM_settranslation(othert);
  TRANSFORM_setinstride(16);
  TRANSFORM_setoutstride(40);

  Vec3 out[4];
  VEC3_rotatearray(4, in, &m, out);
  for (int i = 0; i < 4; ++i) {
    Vec3 want;
    VEC3_mulmat3(&in[i], &m, &want);
    expect_vec3(out[i], want.x, want.y, want.z, 0);
  }
  const Vec3 t{10, 20, 30};
  // Each output row is 5 floats, or 20 bytes, while a vector fills 12, so the output stride has to
  // be honoured for rows 1 to 3 to land correctly.
  float strided[4][5];
  VEC3_transformarray(4, in, &m, &t, strided, 20);
  for (int i = 0; i < 4; ++i) {
    Vec3 want;
    VEC3_mulmat3(&in[i], &m, &want);
    EXPECT_EQ(strided[i][0], want.x + t.x);
    EXPECT_EQ(strided[i][1], want.y + t.y);
    EXPECT_EQ(strided[i][2], want.z + t.z);
  }
  const XformPipeState* st = XFORM_pipestate();
  // These compare addresses, not contents: the pipeline keeps pointers to the caller's arrays,
  // which must therefore outlive their use.
  EXPECT_EQ(st->matrix, other);
  EXPECT_EQ(st->translation, othert);
  EXPECT_EQ(st->instride, 16);
  EXPECT_EQ(st->outstride, 40);
  XFORM_shutdown();
}

TEST(MathMem, BcopyTakesTheSourceFirstAndHandlesOverlap) {
  char buf[] = "abcdefgh";
  // Source and destination overlap by three bytes. A simple front-to-back copy would reread bytes
  // it had just written and give "abababah"; the second call overlaps in the other direction.
  MEM_bcopy(buf, buf + 2, 5);
  EXPECT_STREQ(buf, "ababcdeh");
  MEM_bcopy(buf + 2, buf, 5);
  EXPECT_STREQ(buf, "abcdedeh");
}
