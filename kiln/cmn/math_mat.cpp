// 3 x 3 and 4 x 4 matrices, Euler angles, packed angle words, quaternions.
#include <cmath>

#include "kiln/cmn/math.h"

// ---- Mat3 ----------------------------------------------------------------

static void mat3_identity(Mat3* m) { *m = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

// With row vectors, v * out equals (v * a) * b, so a acts on the vector first and b second.
void MAT3_multiply(const Mat3* a, const Mat3* b, Mat3* out) {
  // Inputs are copied first, so out may be a, b or both.
  const Mat3 p = *a, q = *b;
  Mat3 r;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      r.m[3 * row + col] = p.m[3 * row] * q.m[col] + p.m[3 * row + 1] * q.m[3 + col] +
                           p.m[3 * row + 2] * q.m[6 + col];
    }
  }
  *out = r;
}

void MAT3_transpose(const Mat3* in, Mat3* out) {
  // The copy lets in and out be the same matrix; without it an in-place transpose would read
  // elements it had already overwritten. For a pure rotation the transpose is also the inverse.
  const Mat3 p = *in;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out->m[3 * row + col] = p.m[3 * col + row];
}

// At t = 0.25, s is 1 and c is about 0, so row 1 becomes (0, 0, 1): the Y axis turns onto Z.
void MAT3_setrotationx(Mat3* m, float t) {
  float s, c;
  MATH_sincos(t, &s, &c);
  *m = Mat3{{1, 0, 0, 0, c, s, 0, -s, c}};
}

void MAT3_setrotationy(Mat3* m, float t) {
  float s, c;
  MATH_sincos(t, &s, &c);
  *m = Mat3{{c, 0, -s, 0, 1, 0, s, 0, c}};
}

void MAT3_setrotationz(Mat3* m, float t) {
  float s, c;
  MATH_sincos(t, &s, &c);
  *m = Mat3{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

void MAT3_rotatex(const Mat3* in, float t, Mat3* out) {
  Mat3 r;
  MAT3_setrotationx(&r, t);
  // The new rotation is the left factor, so it acts before in. Since r is local and MAT3_multiply
  // copies its inputs, out may be in itself.
  MAT3_multiply(&r, in, out);
}

void MAT3_rotatey(const Mat3* in, float t, Mat3* out) {
  Mat3 r;
  MAT3_setrotationy(&r, t);
  MAT3_multiply(&r, in, out);
}

void MAT3_rotatez(const Mat3* in, float t, Mat3* out) {
  Mat3 r;
  MAT3_setrotationz(&r, t);
  MAT3_multiply(&r, in, out);
}

// The axis is normalized here, so its length does not matter, but a zero axis with a non-zero t
// gives non-finite elements. The early return for t == 0 comes before that step, so there the axis
// is not read at all.
void MAT3_setrotationaxis(const Vec3* axis, float t, Mat3* out) {
  if (t == 0.0f) {
    mat3_identity(out);
    return;
  }
  float s, c;
  MATH_sincos(t, &s, &c);
  // With the axis (1, 0, 0) the first element becomes k + c = 1 and the rest reduces to Rx(t), a
  // quick check on the signs below.
  const float k = 1.0f - c;
  Vec3 n;
  VEC3_normalize(axis, &n);
  // The transpose of the column-vector form, so that v * out turns v in the
  // same sense as Rx, Ry and Rz.
  *out = Mat3{{k * n.x * n.x + c, k * n.x * n.y + s * n.z, k * n.x * n.z - s * n.y,
               k * n.x * n.y - s * n.z, k * n.y * n.y + c, k * n.y * n.z + s * n.x,
               k * n.x * n.z + s * n.y, k * n.y * n.z - s * n.x, k * n.z * n.z + c}};
}

// Equals diag(v) * in, so with row vectors the scale acts first, along the object's own axes. The
// factors are copied before the loop, so v may lie inside out.
void MAT3_scalerows(const Mat3* in, const Vec3* v, Mat3* out) {
  const Mat3 p = *in;
  const float k[3] = {v->x, v->y, v->z};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out->m[3 * row + col] = p.m[3 * row + col] * k[row];
}

// The Z rotation acts on a vector first, then Y, then X. The product has m20 = sin(b), m21 =
// -sin(a)cos(b), m22 = cos(a)cos(b), m10 = -sin(c)cos(b) and m00 = cos(c)cos(b); MAT3_toeuler
// reads the angles back from these elements, so the two must change together.
void MAT3_fromeuler(float a, float b, float c, Mat3* out) {
  Mat3 rz, ry, rx, m;
  MAT3_setrotationz(&rz, c);
  MAT3_setrotationy(&ry, b);
  MAT3_setrotationx(&rx, a);
  MAT3_multiply(&rz, &ry, &m);
  MAT3_multiply(&m, &rx, out);
}

static float wrap_positive(float angle) { return angle < 0.0f ? angle + 1.0f : angle; }

// The Y angle comes back within a quarter turn of zero, since cy is taken as the non-negative
// root. The angles can therefore differ from those given to MAT3_fromeuler and still describe the
// same matrix: (0, 0.4, 0) comes back as about (0.5, 0.1, 0.5).
void MAT3_toeuler(const Mat3* m, float* a, float* b, float* c) {
  const float* e = m->m;
  // A rotation that has gathered rounding can hold |m20| just above 1; the
  // sine of the Y angle is clamped so its cosine stays a number.
  float s = -e[6];
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  const float cy = std::sqrt(1.0f - s * s);
  float ra, rb, rc;
  if (cy != 0.0f) {
    ra = -MATH_atan2(e[7] / cy, e[8] / cy);
    rb = -MATH_atan2(s, cy);
    rc = -MATH_atan2(e[3] / cy, e[0] / cy);
  } else {
    // The Y angle is a quarter turn either way: X and Z turn about one axis.
    ra = -MATH_atan2(-e[5], e[4]);
    // Here s is 1 or -1, so rb is -0.25 or 0.25 before wrapping. With Z fixed at 0, the whole
    // shared turn goes to X, read from row 1, which is then (0, cos(a), sin(a)).
    rb = -MATH_atan2(s, 0.0f);
    rc = 0.0f;
  }
  *a = wrap_positive(ra);
  *b = wrap_positive(rb);
  *c = wrap_positive(rc);
}

// Each angle is rounded to its nearest step, so one just below a full turn can round up to the
// step count itself. The masks on Y and Z turn that into 0 and keep it out of the field above. An
// X angle of 0.25 gives step 512, stored as 0x40000000.
void MAT3_packeuler(const Mat3* m, uint32_t* word) {
  float a, b, c;
  MAT3_toeuler(m, &a, &b, &c);
  const uint32_t pa = static_cast<uint32_t>(std::lrint(a * 2048.0f));
  const uint32_t pb = static_cast<uint32_t>(std::lrint(b * 2048.0f));
  const uint32_t pc = static_cast<uint32_t>(std::lrint(c * 1024.0f));
  // 2048 steps of X wrap to 0 as they leave the top of the word.
  *word = (pa << 21) | ((pb & 0x7FFu) << 10) | (pc & 0x3FFu);
}

void MAT3_unpackeuler(uint32_t word, Mat3* m) {
  // The step factors are a hair below 1/2048 and 1/1024, so step 512 of X unpacks to about
  // 0.24999987 rather than exactly 0.25.
  const float a = static_cast<float>(word >> 21) * 0.00048828099f;
  const float b = static_cast<float>((word >> 10) & 0x7FFu) * 0.00048828099f;
  const float c = static_cast<float>(word & 0x3FFu) * 0.00097656198f;
  MAT3_fromeuler(a, b, c, m);
}

// Inverts QUAT_tomat3 and expects a rotation matrix. There the trace is 4w² - 1, so d is 2|w|, and
// a difference such as m21 - m12 is 4xw, which k = 1/(4w) turns into x. The identity has trace 3,
// giving d = 2 and w = 1.
void MAT3_toquat(const Mat3* mat, Quat* q) {
  const float* e = mat->m;
  const float m00 = e[0], m01 = e[1], m02 = e[2];
  const float m10 = e[3], m11 = e[4], m12 = e[5];
  const float m20 = e[6], m21 = e[7], m22 = e[8];
  const float trace = m00 + m11 + m22;
  Quat r;
  if (trace > 0.0f) {
    const float d = std::sqrt(trace + 1.0f);
    const float k = 0.5f / d;
    r.w = d / 2.0f;
    r.x = k * (m21 - m12);
    r.y = k * (m02 - m20);
    r.z = k * (m10 - m01);
  } else {
    // With a small or zero w the division above would lose precision, so the largest diagonal
    // element picks the component to take from the root. A half turn about Z has diagonal (-1, -1,
    // 1): pick is 2, d is 2 and z is 1.
    int pick = m11 > m00 ? 1 : 0;
    const float big = pick == 1 ? m11 : m00;
    if (m22 > big) pick = 2;
    float d;
    if (pick == 2) {
      d = std::sqrt(m22 - m00 - m11 + 1.0f);
      // For a true rotation d is at least 1 here; the test matters for other matrices, where a
      // zero root would otherwise give infinities.
      const float k = d != 0.0f ? 0.5f / d : 0.0f;
      r.z = d / 2.0f;
      r.w = k * (m10 - m01);
      r.x = k * (m20 + m02);
      r.y = k * (m21 + m12);
    } else if (pick == 1) {
      d = std::sqrt(m11 - m00 - m22 + 1.0f);
      const float k = d != 0.0f ? 0.5f / d : 0.0f;
      r.y = d / 2.0f;
      r.w = k * (m02 - m20);
      r.z = k * (m21 + m12);
      r.x = k * (m10 + m01);
    } else {
      d = std::sqrt(m00 - m11 - m22 + 1.0f);
      const float k = d != 0.0f ? 0.5f / d : 0.0f;
      r.x = d / 2.0f;
      r.w = k * (m21 - m12);
      r.y = k * (m10 + m01);
      r.z = k * (m20 + m02);
    }
  }
  *q = r;
}

// ---- Mat4 ----------------------------------------------------------------

void MAT4_multiply(const Mat4* a, const Mat4* b, Mat4* out) {
  // As in MAT3_multiply, a acts first on a row vector, and the copies let out be either input.
  const Mat4 p = *a, q = *b;
  Mat4 r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      r.m[4 * row + col] = p.m[4 * row] * q.m[col] + p.m[4 * row + 1] * q.m[4 + col] +
                           p.m[4 * row + 2] * q.m[8 + col] + p.m[4 * row + 3] * q.m[12 + col];
    }
  }
  *out = r;
}

void MAT4_transformpoint(const Vec3* p, const Mat4* m, Vec3* out) { VEC3_mulmat4(p, m, out); }

void MAT4_transformtovec4(const Vec3* p, const Mat4* m, Vec4* out) {
  // The w of 1 brings the translation row in at full weight.
  const Vec4 v{p->x, p->y, p->z, 1.0f};
  MAT4_transformvec4(&v, m, out);
}

void MAT4_transformvec4(const Vec4* v, const Mat4* m, Vec4* out) {
  const Vec4 p = *v;
  const float* e = m->m;
  Vec4 r;
  r.x = p.x * e[0] + p.y * e[4] + p.z * e[8] + p.w * e[12];
  r.y = p.x * e[1] + p.y * e[5] + p.z * e[9] + p.w * e[13];
  r.z = p.x * e[2] + p.y * e[6] + p.z * e[10] + p.w * e[14];
  r.w = p.x * e[3] + p.y * e[7] + p.z * e[11] + p.w * e[15];
  *out = r;
}

void MAT4_transformvec4to3(const Vec4* v, const Mat4* m, Vec3* out) {
  Vec4 r;
  // The w result is dropped without dividing by it, so a projective matrix needs
  // MAT4_transformvec4 and a divide by the caller.
  MAT4_transformvec4(v, m, &r);
  *out = Vec3{r.x, r.y, r.z};
}

void MAT4_transformpoints(int n, const Vec3* in, const Mat4* m, Vec3* out) {
  // Working in place is fine, but an out that starts partway into in would overwrite points not
  // yet read.
  for (int i = 0; i < n; ++i) VEC3_mulmat4(&in[i], m, &out[i]);
}

void MAT4_scalerows(const Mat4* in, const Vec4* v, Mat4* out) {
  const Mat4 p = *in;
  // v.w scales the whole translation row, including m33.
  const float k[4] = {v->x, v->y, v->z, v->w};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out->m[4 * row + col] = p.m[4 * row + col] * k[row];
}

void MAT4_pretranslate(const Mat4* in, const Vec3* v, Mat4* out) {
  const Mat4 p = *in;
  const Vec3 d = *v;
  Mat4 r = p;
  // Column 3 is included, so the result equals a translation by v times in even for a projective
  // matrix. With unit axes and row 3 at (10, 0, 0, 1), v = (1, 2, 3) gives (11, 2, 3, 1).
  for (int col = 0; col < 4; ++col)
    r.m[12 + col] = d.x * p.m[col] + d.y * p.m[4 + col] + d.z * p.m[8 + col] + p.m[12 + col];
  *out = r;
}

void MAT4_transposecopy(const Mat4* in, Mat4* out) {
  const Mat4 p = *in;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out->m[4 * row + col] = p.m[4 * col + row];
}

// ---- Quaternions -----------------------------------------------------------

void QUAT_tomat3(const Quat* quat, Mat3* m) {
  // The quaternion must have unit length, as nothing here normalizes it; q and -q give the same
  // matrix. A positive z with a positive w makes m01 negative, so the turn runs opposite to Rz.
  const float x = quat->x, y = quat->y, z = quat->z, w = quat->w;
  *m = Mat3{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,
             2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
             2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
}

// The products use half angles. With a1 = 0.25 alone, s1 and c1 are about 0.7071, so z and w are
// both about 0.7071 and QUAT_tomat3 gives Rz(-0.25).
void QUAT_fromeuler(float a0, float a1, float a2, Quat* q) {
  float s0, c0, s1, c1, s2, c2;
  MATH_sincos(a0 * 0.5f, &s0, &c0);
  MATH_sincos(a1 * 0.5f, &s1, &c1);
  MATH_sincos(a2 * 0.5f, &s2, &c2);
  Quat r;
  r.x = c0 * c1 * s2 - s0 * s1 * c2;
  r.y = c0 * s1 * s2 + s0 * c1 * c2;
  r.z = c0 * s1 * c2 - s0 * c1 * s2;
  r.w = s0 * s1 * s2 + c0 * c1 * c2;
  *q = r;
}

// The results are the X, Y and Z angles of MAT3_toeuler, not the a0, a1, a2 that QUAT_fromeuler
// takes; both order and sign differ.
void QUAT_toeuler(const Quat* q, float* a, float* b, float* c) {
  Mat3 m;
  QUAT_tomat3(q, &m);
  MAT3_toeuler(&m, a, b, c);
}
