// Single-precision 3D math: vectors, matrices, quaternions and packed angles.
//
// Angles are in turns (1.0 is a full circle).  Vectors are rows multiplied on
// the left (v' = v * M): x' = x*m00 + y*m10 + z*m20.  The rows of an
// orientation matrix are the object's own axes in world coordinates.  A Mat4
// holds its translation in row 3 (indices 12, 13, 14).
//
// Everything works on caller-owned records and allocates nothing.  Unless a
// function says otherwise, an output may be the same record as an input: each
// element is loaded whole before anything is stored.
//
// Rotation matrices (c = MATH_cos(t), s = MATH_sin(t)); each turns a vector
// counter-clockwise about its axis when seen from the positive axis:
//   Rx(t): (1, 0, 0), (0, c, s), (0, -s, c)
//   Ry(t): (c, 0, -s), (0, 1, 0), (s, 0, c)
//   Rz(t): (c, s, 0), (-s, c, 0), (0, 0, 1)
#pragma once

#include <cstddef>
#include <cstdint>

struct Vec3 {
  float x, y, z;
};

// A homogeneous vector.  Operations on two Vec4 scale the second to the
// first's w before they combine x, y, z, and keep the first's w.
struct Vec4 {
  float x, y, z, w;
};

// 3 x 3 matrix in rows: element (r, c) at m[3r + c].
struct Mat3 {
  float m[9];
};

// 4 x 4 matrix in rows: element (r, c) at m[4r + c]; translation in row 3.
struct Mat4 {
  float m[16];
};

struct Quat {
  float x, y, z, w;
};

// 2 pi rounded to single precision; the angle factor of MATH_sin/MATH_cos.
inline constexpr float MATH_TWOPI = 6.2831845f;
// 1 / (2 pi) as MATH_atan2 and the angle functions use it.
inline constexpr float MATH_INVTWOPI = 0.15915495f;

// ---- Scalars -------------------------------------------------------------
float MATH_sqrt(float x);
float MATH_sin(float turns);
float MATH_cos(float turns);
void MATH_sincos(float turns, float* sine, float* cosine);
float MATH_tan(float turns);
// atan2(y, x) in turns, in (-0.5, 0.5].
float MATH_atan2(float y, float x);

// ---- Vec3 ----------------------------------------------------------------
// a + b, a - b; return the element after a.
const Vec3* VEC3_add(const Vec3* a, const Vec3* b, Vec3* out);
const Vec3* VEC3_sub(const Vec3* a, const Vec3* b, Vec3* out);
void VEC3_addarray(int n, const Vec3* in, const Vec3* v, Vec3* out);
void VEC3_subarray(int n, const Vec3* in, const Vec3* v, Vec3* out);
void VEC3_scalearray(int n, const Vec3* in, float s, Vec3* out);
float VEC3_dot(const Vec3* a, const Vec3* b);
// out[i] = VEC3_dot(a[i], b), n floats.
void VEC3_dotarray(int n, const Vec3* a, const Vec3* b, float* out);
void VEC3_cross(const Vec3* a, const Vec3* b, Vec3* out);
void VEC3_crossnormal(const Vec3* a, const Vec3* b, Vec3* out);
float VEC3_length(const Vec3* v);
float VEC3_distance(const Vec3* a, const Vec3* b);
// v * (1 / length).  A zero vector gives non-finite values.
void VEC3_normalize(const Vec3* v, Vec3* out);
void VEC3_setlength(const Vec3* v, float length, Vec3* out);
// Angle between the vectors in turns, 0..0.5.
float VEC3_angle(const Vec3* a, const Vec3* b);
// v * M; return the element after v.
const Vec3* VEC3_mulmat3(const Vec3* v, const Mat3* m, Vec3* out);
// x, y, z of (v, 1) * M; return the element after v.
const Vec3* VEC3_mulmat4(const Vec3* v, const Mat4* m, Vec3* out);
// out[i] = in[i] * M through the transform pipeline (packed 12-byte output).
// Borrows the pipeline's state for the call: main thread only.
void VEC3_rotatearray(int n, const Vec3* in, const Mat3* m, Vec3* out);
// out[i] = in[i] * M + t through the pipeline; output records `stride` bytes
// apart (0 = the pipeline's default of 32).  Main thread only.
void VEC3_transformarray(int n, const Vec3* in, const Mat3* m, const Vec3* t,
                         void* out, int stride);

// ---- Vec4 ----------------------------------------------------------------
// out[i].xyz = in[i].xyz +- (in[i].w / v.w) * v.xyz; out[i].w = in[i].w.
void VEC4_addarray(int n, const Vec4* in, const Vec4* v, Vec4* out);
void VEC4_subarray(int n, const Vec4* in, const Vec4* v, Vec4* out);
// out[i].xyz = s * in[i].xyz; w kept.
void VEC4_scalearray(int n, const Vec4* in, float s, Vec4* out);
float VEC4_dot(const Vec4* a, const Vec4* b);
void VEC4_cross(const Vec4* a, const Vec4* b, Vec4* out);
void VEC4_crossnormal(const Vec4* a, const Vec4* b, Vec4* out);
float VEC4_length(const Vec4* v);
float VEC4_distance(const Vec4* a, const Vec4* b);
// out.xyz = (v.w / length) * v.xyz, out.w = v.w.
void VEC4_normalize(const Vec4* v, Vec4* out);
void VEC4_setlength(const Vec4* v, float length, Vec4* out);
float VEC4_angle(const Vec4* a, const Vec4* b);

// ---- Mat3 ----------------------------------------------------------------
void MAT3_multiply(const Mat3* a, const Mat3* b, Mat3* out);
void MAT3_transpose(const Mat3* in, Mat3* out);
void MAT3_setrotationx(Mat3* m, float t);
void MAT3_setrotationy(Mat3* m, float t);
void MAT3_setrotationz(Mat3* m, float t);
// out = R(t) * in: with row vectors the new rotation acts first, in the
// frame of in.
void MAT3_rotatex(const Mat3* in, float t, Mat3* out);
void MAT3_rotatey(const Mat3* in, float t, Mat3* out);
void MAT3_rotatez(const Mat3* in, float t, Mat3* out);
// Rotation by t turns about the axis (any length), in the same sense as
// Rx/Ry/Rz.  t == 0 gives the identity.
void MAT3_setrotationaxis(const Vec3* axis, float t, Mat3* out);
void MAT3_scalerows(const Mat3* in, const Vec3* v, Mat3* out);
// Rz(c) * Ry(b) * Rx(a).
void MAT3_fromeuler(float a, float b, float c, Mat3* out);
// The angles, each in [0, 1), that MAT3_fromeuler turns back into m.
void MAT3_toeuler(const Mat3* m, float* a, float* b, float* c);
// Packed angle word: bits 21..31 X in 1/2048 turn, 10..20 Y in 1/2048 turn,
// 0..9 Z in 1/1024 turn.
void MAT3_packeuler(const Mat3* m, uint32_t* word);
void MAT3_unpackeuler(uint32_t word, Mat3* m);
void MAT3_toquat(const Mat3* m, Quat* q);

// ---- Mat4 ----------------------------------------------------------------
void MAT4_multiply(const Mat4* a, const Mat4* b, Mat4* out);
// x, y, z of (p, 1) * M.
void MAT4_transformpoint(const Vec3* p, const Mat4* m, Vec3* out);
// (p, 1) * M, all four components.
void MAT4_transformtovec4(const Vec3* p, const Mat4* m, Vec4* out);
void MAT4_transformvec4(const Vec4* v, const Mat4* m, Vec4* out);
void MAT4_transformvec4to3(const Vec4* v, const Mat4* m, Vec3* out);
void MAT4_transformpoints(int n, const Vec3* in, const Mat4* m, Vec3* out);
// Row i scaled by v[i] (x, y, z, w).
void MAT4_scalerows(const Mat4* in, const Vec4* v, Mat4* out);
// Rows 0..2 copied; row 3 = v.x*row0 + v.y*row1 + v.z*row2 + row3.
void MAT4_pretranslate(const Mat4* in, const Vec3* v, Mat4* out);
void MAT4_transposecopy(const Mat4* in, Mat4* out);

// ---- Quaternions -----------------------------------------------------------
void QUAT_tomat3(const Quat* q, Mat3* m);
// a0 turns about Y, a1 about Z, a2 about X; QUAT_tomat3 of the result equals
// MAT3_fromeuler(-a2, -a0, -a1).
void QUAT_fromeuler(float a0, float a1, float a2, Quat* q);
void QUAT_toeuler(const Quat* q, float* a, float* b, float* c);

// Overlap-safe copy with the source first.
void MEM_bcopy(const void* source, void* destination, size_t length);
