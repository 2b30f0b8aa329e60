// Small inline helpers of the car simulation over the library's Vec3 and Mat3
// records; the shared vector operators are in kiln/cmn/vec_ops.h.
#pragma once

#include <cmath>

#include "kiln/cmn/math.h"
#include "kiln/cmn/vec_ops.h"

namespace csim {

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

}  // namespace csim
