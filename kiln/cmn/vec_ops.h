// Small inline helpers over the library's Vec3/Vec4 records (kiln/cmn/math.h):
// arithmetic operators, dot and cross products, lengths, unit vectors and the
// plan distance.  The track world and the car simulation both use these; they
// are C++ conveniences for game code (KILN's own functions keep their prefixes).
//
// Each helper computes component by component in plain float arithmetic, so
// results are bit-identical wherever they are used (see the conventions on
// bit-identical replays).
#pragma once

#include <cmath>

#include "kiln/cmn/math.h"

inline Vec3 V3(float x, float y, float z) { return Vec3{x, y, z}; }
// x, y, z of a point; w dropped.
inline Vec3 V3(const Vec4& v) { return Vec3{v.x, v.y, v.z}; }
inline Vec4 V4(float x, float y, float z, float w = 0) { return Vec4{x, y, z, w}; }

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { a = a + b; return a; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { a = a - b; return a; }
inline Vec3& operator*=(Vec3& a, float s) { a = a * s; return a; }
inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// Two unit-vector forms, kept apart because they round differently and each
// caller's results must stay bit-identical; a zero vector stays zero in both.
// NormaliseDiv divides each component by the length (the track world's form).
inline Vec3 NormaliseDiv(const Vec3& a) {
  float l = Length(a);
  return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 0, 0};
}
// NormaliseMul multiplies by 1 / length (the car simulation's form).
inline Vec3 NormaliseMul(const Vec3& a) {
  float l = Length(a);
  return l > 0.0f ? a * (1.0f / l) : Vec3{0, 0, 0};
}

// Squared distance in plan (x and z only).
inline float DistSqXZ(const Vec3& a, const Vec3& b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
