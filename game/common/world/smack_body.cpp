/*
 * Builds the centred hull and rest pose of a loose body and reports whether its current pose has
 * left that rest position.
 */
#include "game/common/world/smack_body.h"

#include <cmath>

#include "kiln/cmn/vec_ops.h"

namespace {
Vec3 RowOf(const Mat3& m, int r) { return Vec3{m.m[r * 3], m.m[r * 3 + 1], m.m[r * 3 + 2]}; }
}  // namespace

// Row lengths of R become the scale and the normalised rows the rotation. Points beyond the first
// 20 are dropped before the box is measured.
SmackBody SmackBody::Make(const Vec3* points, int count, const Mat3& R, const Vec3& P, float mass,
                          int32_t audioType) {
  SmackBody b;
  if (count < 0) count = 0;
  if (count > kMaxHullPoints) count = kMaxHullPoints;
  const Vec3 r0 = RowOf(R, 0), r1 = RowOf(R, 1), r2 = RowOf(R, 2);
  b.scale = V3(Length(r0), Length(r1), Length(r2));
  const Vec3 n0 = NormaliseMul(r0), n1 = NormaliseMul(r1), n2 = NormaliseMul(r2);
  b.restRotation = Mat3{{n0.x, n0.y, n0.z, n1.x, n1.y, n1.z, n2.x, n2.y, n2.z}};
  Vec3 lo = V3(1e8f, 1e8f, 1e8f), hi = V3(-1e8f, -1e8f, -1e8f);
  for (int i = 0; i < count; ++i) {
    lo = V3(std::fmin(lo.x, points[i].x), std::fmin(lo.y, points[i].y), std::fmin(lo.z, points[i].z));
    hi = V3(std::fmax(hi.x, points[i].x), std::fmax(hi.y, points[i].y), std::fmax(hi.z, points[i].z));
  }
  b.offset = count > 0 ? (lo + hi) * -0.5f : V3(0, 0, 0);
  // Moving the origin to the box's centre must not move the body: points spanning x 2 to 6 get
  // offset -4, and P.x = 10 becomes 14.
  b.restPosition = P - b.offset;
  for (int i = 0; i < count; ++i) b.hull.push_back(points[i] + b.offset);
  b.mass = mass;
  b.audioType = audioType;
  return b;
}

// The pointers are kept, not the values, so the pose must outlive the binding.
void SmackBody::Bind(const Mat3* rotation, const Vec3* position) {
  currentRotation = rotation;
  currentPosition = position;
}

bool SmackBody::HasMoved() const {
  const Vec3& p = Position();
  // Each axis is tested alone, and height is ignored.
  return std::fabs(p.x - restPosition.x) > 0.01f || std::fabs(p.z - restPosition.z) > 0.01f;
}
