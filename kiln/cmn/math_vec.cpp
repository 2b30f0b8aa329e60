// Three- and four-component vector operations.
#include <cmath>

#include "kiln/cmn/math.h"
#include "kiln/cmn/xform.h"

// acos of a cosine in turns.  Rounding can push the cosine of two unit
// vectors just past +-1, where acos has no value: clamp it first.  A NaN
// (from a zero vector) stays NaN.
static float acos_turns(float cosine) {
  // Both comparisons are false for a NaN, which is how it passes through unchanged.
  if (cosine > 1.0f) cosine = 1.0f;
  if (cosine < -1.0f) cosine = -1.0f;
  return static_cast<float>(std::acos(static_cast<double>(cosine)) *
                            static_cast<double>(MATH_INVTWOPI));
}

// ---- Vec3 ----------------------------------------------------------------

const Vec3* VEC3_add(const Vec3* a, const Vec3* b, Vec3* out) {
  // All three sums are formed before the first store, so out may be a or b.
  const float x = a->x + b->x, y = a->y + b->y, z = a->z + b->z;
  out->x = x;
  out->y = y;
  out->z = z;
  // The returned pointer lets a caller step through a packed array by feeding it back in as a.
  return a + 1;
}

const Vec3* VEC3_sub(const Vec3* a, const Vec3* b, Vec3* out) {
  const float x = a->x - b->x, y = a->y - b->y, z = a->z - b->z;
  out->x = x;
  out->y = y;
  out->z = z;
  return a + 1;
}

void VEC3_addarray(int n, const Vec3* in, const Vec3* v, Vec3* out) {
  // v may point into out: without this copy, writing that element would change the addend for
  // those after it.
  const Vec3 d = *v;
  for (int i = 0; i < n; ++i) VEC3_add(&in[i], &d, &out[i]);
}

void VEC3_subarray(int n, const Vec3* in, const Vec3* v, Vec3* out) {
  const Vec3 d = *v;
  for (int i = 0; i < n; ++i) VEC3_sub(&in[i], &d, &out[i]);
}

void VEC3_scalearray(int n, const Vec3* in, float s, Vec3* out) {
  for (int i = 0; i < n; ++i) {
    const Vec3 p = in[i];
    out[i] = Vec3{p.x * s, p.y * s, p.z * s};
  }
}

float VEC3_dot(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void VEC3_dotarray(int n, const Vec3* a, const Vec3* b, float* out) {
  // Copied so that storing results over b cannot change the vector in mid-run.
  const Vec3 v = *b;
  for (int i = 0; i < n; ++i) out[i] = VEC3_dot(&a[i], &v);
}

// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1), and swapping a and b flips the sign.
void VEC3_cross(const Vec3* a, const Vec3* b, Vec3* out) {
  const Vec3 p = *a, q = *b;
  out->x = p.y * q.z - p.z * q.y;
  out->y = p.z * q.x - p.x * q.z;
  out->z = p.x * q.y - p.y * q.x;
}

// Parallel or zero inputs have a zero cross product, which VEC3_normalize turns into non-finite
// values.
void VEC3_crossnormal(const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 c;
  VEC3_cross(a, b, &c);
  VEC3_normalize(&c, out);
}

float VEC3_length(const Vec3* v) { return std::sqrt(VEC3_dot(v, v)); }

float VEC3_distance(const Vec3* a, const Vec3* b) {
  Vec3 d;
  // The difference runs from a to b, but squaring in VEC3_length removes the sign, so the order
  // does not matter.
  VEC3_sub(b, a, &d);
  return VEC3_length(&d);
}

void VEC3_normalize(const Vec3* v, Vec3* out) {
  const Vec3 p = *v;
  // One division serves all three components: (3, 0, 4) has length 5, so k is 0.2 and the result
  // is about (0.6, 0, 0.8).
  const float k = 1.0f / VEC3_length(&p);
  *out = Vec3{p.x * k, p.y * k, p.z * k};
}

// A negative length reverses the direction. A zero vector has no direction, so it gives NaN even
// when length is 0.
void VEC3_setlength(const Vec3* v, float length, Vec3* out) {
  Vec3 n;
  VEC3_normalize(v, &n);
  *out = Vec3{n.x * length, n.y * length, n.z * length};
}

// Normalizing both inputs makes their dot product the cosine of the angle; perpendicular vectors
// give 0.25. The result has no sign, so it does not tell which way a turns to reach b.
float VEC3_angle(const Vec3* a, const Vec3* b) {
  Vec3 na, nb;
  VEC3_normalize(a, &na);
  VEC3_normalize(b, &nb);
  return acos_turns(VEC3_dot(&na, &nb));
}

const Vec3* VEC3_mulmat3(const Vec3* v, const Mat3* m, Vec3* out) {
  const Vec3 p = *v;
  const float* e = m->m;
  const float x = p.x * e[0] + p.y * e[3] + p.z * e[6];
  const float y = p.x * e[1] + p.y * e[4] + p.z * e[7];
  const float z = p.x * e[2] + p.y * e[5] + p.z * e[8];
  *out = Vec3{x, y, z};
  return v + 1;
}

// The point's w is taken as 1 and column 3 of the matrix is not read, so no projective divide
// takes place.
const Vec3* VEC3_mulmat4(const Vec3* v, const Mat4* m, Vec3* out) {
  const Vec3 p = *v;
  const float* e = m->m;
  const float x = p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12];
  const float y = p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13];
  const float z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
  *out = Vec3{x, y, z};
  return v + 1;
}

// The pipeline calls install their settings, run the pipeline and put every
// setting back, so the pipeline is in the same state afterwards.  The input
// stride is set too: packed Vec3 arrays are 12 bytes per element whatever a
// caller left there.
void VEC3_rotatearray(int n, const Vec3* in, const Mat3* m, Vec3* out) {
  // This must be a copy, not a reference: the calls below change the live state, and the old
  // values are needed to restore it.
  const XformPipeState saved = *XFORM_pipestate();
  TRANSFORM_setmatrix(m->m);
  TRANSFORM_setinstride(sizeof(Vec3));
  TRANSFORM_setoutstride(sizeof(Vec3));
  // The run asks for rotation alone, so the translation is neither installed nor restored here.
  TRANSFORM_run(XFORM_ROTATE, n, in, out);
  TRANSFORM_setmatrix(saved.matrix);
  TRANSFORM_setinstride(saved.instride);
  TRANSFORM_setoutstride(saved.outstride);
  // This setting is written straight into the state, since none of the restoring calls here names
  // it.
  XFORM_pipestate()->forcex87 = saved.forcex87;
}

// Differs from VEC3_rotatearray in also installing and restoring the translation, and in passing
// the caller's output stride on to the pipeline.
void VEC3_transformarray(int n, const Vec3* in, const Mat3* m, const Vec3* t, void* out,
                         int stride) {
  const XformPipeState saved = *XFORM_pipestate();
  TRANSFORM_setmatrix(m->m);
  TRANSFORM_settranslation(&t->x);
  TRANSFORM_setinstride(sizeof(Vec3));
  TRANSFORM_setoutstride(stride);
  TRANSFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, n, in, out);
  TRANSFORM_setmatrix(saved.matrix);
  TRANSFORM_settranslation(saved.translation);
  TRANSFORM_setinstride(saved.instride);
  TRANSFORM_setoutstride(saved.outstride);
  XFORM_pipestate()->forcex87 = saved.forcex87;
}

// ---- Vec4 ----------------------------------------------------------------

// out[i].xyz = in[i].xyz + sign * k * v.xyz with k = in[i].w / v.w, k being
// recomputed only when w changes from the previous element; equal w take the
// plain sum.
static void vec4_combine(int n, const Vec4* in, const Vec4* v, Vec4* out, float sign) {
  const Vec4 d = *v;
  // prevw starts at 0, which could equal the first element's w, so the loop tests i == 0 as well;
  // without that test, k would stay 1 for a first w of 0.
  float prevw = 0.0f, k = 1.0f;
  for (int i = 0; i < n; ++i) {
    const Vec4 p = in[i];
    if (i == 0 || p.w != prevw) {
      // Scales v to this element's w. For in = (1, 0, 0, 2) and v = (3, 0, 0, 1), k is 2 and the
      // sum is (7, 0, 0, 2), which stands for 0.5 + 3 = 3.5.
      k = p.w / d.w;
      prevw = p.w;
    }
    Vec4 r;
    // Equal w need no scaling, and when both are 0 this branch also avoids using the NaN that 0 /
    // 0 left in k.
    if (d.w == p.w) {
      r = Vec4{p.x + sign * d.x, p.y + sign * d.y, p.z + sign * d.z, p.w};
    } else {
      r = Vec4{p.x + sign * (k * d.x), p.y + sign * (k * d.y), p.z + sign * (k * d.z), p.w};
    }
    out[i] = r;
  }
}

void VEC4_addarray(int n, const Vec4* in, const Vec4* v, Vec4* out) {
  vec4_combine(n, in, v, out, 1.0f);
}

void VEC4_subarray(int n, const Vec4* in, const Vec4* v, Vec4* out) {
  vec4_combine(n, in, v, out, -1.0f);
}

void VEC4_scalearray(int n, const Vec4* in, float s, Vec4* out) {
  for (int i = 0; i < n; ++i) {
    const Vec4 p = in[i];
    // Keeping w means the point that xyz / w stands for is scaled too.
    out[i] = Vec4{p.x * s, p.y * s, p.z * s, p.w};
  }
}

float VEC4_dot(const Vec4* a, const Vec4* b) {
  const float d = a->x * b->x + a->y * b->y + a->z * b->z;
  if (a->w == b->w) return d;
  // The result is in a's scale, so order matters when the w differ: w of 2 and 1 give a factor of
  // 2 one way and 0.5 the other.
  return (a->w / b->w) * d;
}

void VEC4_cross(const Vec4* a, const Vec4* b, Vec4* out) {
  const Vec4 p = *a;
  Vec4 q = *b;
  // b is brought to a's w first, so the result can carry a's w.
  if (p.w != q.w) {
    const float k = p.w / q.w;
    q = Vec4{q.x * k, q.y * k, q.z * k, p.w};
  }
  out->x = p.y * q.z - p.z * q.y;
  out->y = p.z * q.x - p.x * q.z;
  out->z = p.x * q.y - p.y * q.x;
  out->w = p.w;
}

void VEC4_crossnormal(const Vec4* a, const Vec4* b, Vec4* out) {
  Vec4 c;
  VEC4_cross(a, b, &c);
  VEC4_normalize(&c, out);
}

// w is left out, so the length is in the record's own scale, not that of xyz / w.
float VEC4_length(const Vec4* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float VEC4_distance(const Vec4* a, const Vec4* b) {
  Vec4 d;
  // The difference takes a's w, so the distance is measured in a's scale.
  VEC4_subarray(1, a, b, &d);
  return VEC4_length(&d);
}

void VEC4_normalize(const Vec4* v, Vec4* out) {
  const Vec4 p = *v;
  // Makes xyz / w a unit vector. (3, 0, 4, 2) has length 5, so k is 0.4 and the result is about
  // (1.2, 0, 1.6, 2).
  const float k = p.w / VEC4_length(&p);
  *out = Vec4{p.x * k, p.y * k, p.z * k, p.w};
}

void VEC4_setlength(const Vec4* v, float length, Vec4* out) {
  Vec4 n;
  // n.xyz already carries the factor w, so after this xyz / w has the requested length.
  VEC4_normalize(v, &n);
  *out = Vec4{n.x * length, n.y * length, n.z * length, n.w};
}

float VEC4_angle(const Vec4* a, const Vec4* b) {
  Vec4 na, nb;
  VEC4_normalize(a, &na);
  VEC4_normalize(b, &nb);
  return acos_turns(VEC4_dot(&na, &nb));
}
