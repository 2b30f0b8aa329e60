// Geometry helpers shared by the track world: bounds, plan segment tests,
// plane normals and heights, key interpolation, quaternion matrices, the
// plan convex hull, polygon/rectangle overlap and the primitive-list
// accessors of model and track packs.
//
// "In plan" means in the ground plane: x and z, ignoring y (y is up).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/cmn/vec_ops.h"

// A four-character pack tag with its first character in the top byte.
constexpr uint32_t WTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Per-axis bounds of count points; with no points min stays at 999999 and
// max at -999999 on every axis.
void GeomUtil_Bounds(const Vec4* points, int count, Vec3* outMin, Vec3* outMax);

// 1 when segments a (a[0] to a[1]) and b cross in plan, both parameters in
// [0, 1]; parallel segments never cross.  out gets the crossing point on a.
int GeomUtil_SegmentsCrossXZ(const Vec3* a, const Vec3* b, Vec3* out);

// Parameters t1 <= t2 where the line (x0,z0)-(x1,z1) meets the circle
// (always written, non-numbers on a miss); 1 when either lies in [0, 1].
int GeomUtil_SegmentCircleXZ(float x0, float z0, float x1, float z1, float cx, float cz,
                             float r, float* t1, float* t2);

// Nearest point to p on the segment's (unclamped) line in plan, y = 0.
void GeomUtil_NearestOnLineXZ(const Vec3& p, const Vec3* segment, Vec3* out);

// Plane normal of three points with y limited to 0.9999.
void GeomUtil_PlaneNormal(Vec3* out, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// y at (q.x, q.z) of the plane through point with that normal.  A plane
// with normal.y == 0 (vertical) has no height there: the point's y is
// returned instead of dividing by zero.
float Geom_PlaneHeightAt(const Vec3& normal, const Vec3& point, const Vec3& q);

// |p3.y - height of the plane through p0, p1, p2 at p3|; for a vertical
// plane, p3's distance off it.
float GeomUtil_QuadNonPlanarity(const Vec4* p0, const Vec4* p1, const Vec4* p2,
                                const Vec4* p3);

// Linear interpolation of a four-float key and a position.
void GeomUtil_LerpKey(const float* keyA, const float* keyB, const Vec3& posA,
                      const Vec3& posB, float t, float* outKey, Vec3* outPos);

// The row-vector rotation matrix of quaternion q (x, y, z, w).
void GeomUtil_QuatToMatrix(const float* q, Mat3* out);

// Convex hull in plan of n points into out (room for n points); returns the
// hull's point count.
int GeomUtil_ConvexHullXZ(int n, const Vec4* points, Vec4* out);

// Whether a convex polygon (hull winding) overlaps [min.x, max.x] x
// [min.z, max.z] in plan.
bool GeomUtil_PolygonOverlapsRect(int n, const Vec4* polygon, const Vec3& min,
                                  const Vec3& max);

// Read-only view of a primitive-list block (the data of a "pr  " item).
// Every offset read from the block is checked against its size.
class PrimList {
 public:
  PrimList(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool Valid() const;   // header and stream/record tables lie inside
  int Type() const;     // signed 16-bit primitive type, -1 when unreadable
  uint16_t Material() const;  // low half of the second word
  uint32_t StreamCount() const;
  uint32_t RecordCount() const;

  int VertsPerPrim() const;
  int Step() const;
  // Primitives in c indices; 0 when c is below one primitive's vertex count.
  uint32_t PrimCount(uint32_t c) const;
  // Writes VertsPerPrim() indices of primitive i; 1, or 0 (reported) when
  // the record or an index byte lies outside the block.
  int GetIndices(uint32_t i, uint32_t* out, uint32_t base, uint32_t record) const;
  // The (n + 1)-th stream descriptor whose kind names tag, or null; *after
  // gets the number of descriptors after it.
  const uint8_t* FindStream(uint32_t tag, int n, int* after) const;

  // Fields of a stream descriptor returned by FindStream.
  static uint32_t StreamOffset(const uint8_t* desc);
  static uint16_t StreamKind(const uint8_t* desc);
  static uint16_t StreamRecord(const uint8_t* desc);
  // The tag a stream kind names, 0 for kinds 7 to 255.
  static uint32_t KindTag(uint16_t kind);

 private:
  uint32_t U32(size_t at) const;
  const uint8_t* data_;
  size_t size_;
};
