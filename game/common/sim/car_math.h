// Small inline vector helpers of the car simulation (over the library's Vec3
// and Mat3 records), and conversions to the track world's own records.
#pragma once

#include <cmath>

#include "game/common/world/wvec.h"
#include "kiln/cmn/math.h"

namespace csim {

inline Vec3 V3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { a = a + b; return a; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { a = a - b; return a; }
inline Vec3& operator*=(Vec3& a, float s) { a = a * s; return a; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// Unit vector; a zero vector stays zero.
inline Vec3 Normalize(const Vec3& a) {
  float l = Length(a);
  return l > 0.0f ? a * (1.0f / l) : Vec3{0, 0, 0};
}
inline bool IsZero(const Vec3& a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
// max(|x|, |z|) + 0.25 min(|x|, |z|): the fast plan distance.
inline float Octagonal(float x, float z) {
  float a = std::fabs(x), b = std::fabs(z);
  return a > b ? a + 0.25f * b : b + 0.25f * a;
}

inline Vec3 Row(const Mat3& m, int r) { return Vec3{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
inline void SetRow(Mat3& m, int r, const Vec3& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}
inline Mat3 FromRows(const Vec3& a, const Vec3& b, const Vec3& c) {
  return Mat3{{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}};
}
// (v . row0, v . row1, v . row2): world to the frame's axes.
inline Vec3 ToLocal(const Mat3& m, const Vec3& v) { return {Dot(v, Row(m, 0)), Dot(v, Row(m, 1)), Dot(v, Row(m, 2))}; }
// l.x row0 + l.y row1 + l.z row2: the frame's axes to world.
inline Vec3 ToWorld(const Mat3& m, const Vec3& l) {
  return Row(m, 0) * l.x + Row(m, 1) * l.y + Row(m, 2) * l.z;
}

inline WVec3 ToW(const Vec3& v) { return WVec3{v.x, v.y, v.z}; }
inline Vec3 FromW(const WVec3& v) { return Vec3{v.x, v.y, v.z}; }
inline Vec3 FromW(const WVec4& v) { return Vec3{v.x, v.y, v.z}; }

}  // namespace csim
