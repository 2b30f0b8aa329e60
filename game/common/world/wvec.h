// Small vector and matrix records of the track world.
//
// These stand in for the library's Vec3/Mat3 until the math module lands;
// they hold the same fields (x, y, z floats; row-vector matrices) so the
// switch is a rename.  Vectors are rows: v' = v * M.
#pragma once

#include <cmath>

struct WVec3 {
  float x = 0, y = 0, z = 0;
};

// Points of the track geometry: x, y, z plus a free fourth float.
struct WVec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct WMat3 {
  WVec3 r[3];
};

inline WVec3 WV3(float x, float y, float z) { return WVec3{x, y, z}; }
inline WVec3 WV3(const WVec4& v) { return WVec3{v.x, v.y, v.z}; }
inline WVec4 WV4(float x, float y, float z, float w = 0) { return WVec4{x, y, z, w}; }

inline WVec3 operator+(const WVec3& a, const WVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline WVec3 operator-(const WVec3& a, const WVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline WVec3 operator*(const WVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(const WVec3& a, const WVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline float WDot(const WVec3& a, const WVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline WVec3 WCross(const WVec3& a, const WVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float WLength(const WVec3& a) { return std::sqrt(WDot(a, a)); }
// Unit vector along a; a zero vector stays zero.
inline WVec3 WNormalise(const WVec3& a) {
  float l = WLength(a);
  return l > 0 ? WVec3{a.x / l, a.y / l, a.z / l} : WVec3{0, 0, 0};
}
// Squared distance in plan (x and z only).
inline float WDistSqXZ(const WVec3& a, const WVec3& b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
