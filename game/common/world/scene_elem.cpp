/*
 * Moves, turns, draws and serialises the elements that scene files place on a track. The base
 * class holds placement and name and supplies the shared head, placement and name steps, which
 * each kind's Serialize calls around its own fields. Reading runs in file order: version,
 * placement, kind fields, then name, with older versions lacking some fields. Serialize returns 0
 * both on success and on a failed stream, so the caller has to ask the stream which it was.
 * Geometry elements also cache a scaled rotation that must follow each change of rotation or
 * scale.
 */
#include "game/common/world/scene_elem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/render/prim_draw.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/track_locator.h"

namespace {
constexpr Mat3 kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

Vec3 Row(const Mat3& m, int r) { return Vec3{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
void SetRow(Mat3& m, int r, const Vec3& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}

// The shared re-orthonormalisation of rotation matrices.
void Orthonormalise(Mat3& m) { MatrixOrthonormalize(&m); }
}  // namespace

// ---- base ----------------------------------------------------------------

CSceneElem::CSceneElem() : rotation_(kIdentity) {}

// Angles are passed on as fractions of a turn, so 90 becomes 0.25. The products are written back
// into one of their own inputs, which MAT3_multiply has to allow.
void CSceneElem::RotateBy(float a, float b, float c) {
  Mat3 rx, ryb, ryc;
  MAT3_setrotationx(&rx, a / 360.0f);
  MAT3_setrotationy(&ryb, b / 360.0f);
  MAT3_setrotationy(&ryc, c / 360.0f);
  Mat3 m;
  MAT3_multiply(&rx, &ryb, &m);
  MAT3_multiply(&m, &ryc, &m);
  MAT3_multiply(&m, &rotation_, &m);
  // Rounding errors would otherwise build up over repeated turns. The result goes through the
  // virtual SetRotation so that a geometry element also refreshes its scaled rotation.
  Orthonormalise(m);
  SetRotation(m.m);
}

void CSceneElem::DrawAxes(const Mat3& rows, uint32_t colour, float size) const {
  for (int r = 0; r < 3; ++r) Prim_DrawLine(position_, colour, position_ + Row(rows, r) * size, colour);
}

bool CSceneElem::HitTest(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  // Widened to 64 bits because the difference of two 32-bit values can overflow. A distance of 9
  // still hits, 10 does not.
  return std::llabs(int64_t{x1} - x2) <= 9 && std::llabs(int64_t{y1} - y2) <= 9;
}

float* CSceneElem::GetRotation(float* out) const {
  std::memcpy(out, rotation_.m, sizeof rotation_.m);
  return out;
}

void CSceneElem::SetRotation(const float* m) { std::memcpy(rotation_.m, m, sizeof rotation_.m); }

// A null text stores an empty name and returns 1.
int32_t CSceneElem::SetName(const char* text) {
  size_t n = 0;
  if (text)
    while (n < kNameSize - 1 && text[n]) ++n;
  std::memcpy(name_, text ? text : "", n);
  name_[n] = 0;
  return static_cast<int32_t>(n + 1);
}

// The order here must match ReadPlacement, which starts after the keyword and version have been
// read.
void CSceneElem::WriteHead(SceneText& t, const char* keyword, int32_t version) const {
  t.Printf("%s %d\n", keyword, version);
  t.Printf("%f %f %f\n", position_.x, position_.y, position_.z);
  const float* r = rotation_.m;
  t.Printf("%f %f %f\t%f %f %f\t%f %f %f\n", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
           r[8]);
}

void CSceneElem::WriteName(SceneText& t) const { t.Printf("%s\n", name_); }

bool CSceneElem::ReadPlacement(SceneText& t) {
  // Values go into locals first, so a bad number or an out-of-range position leaves the element's
  // placement as it was.
  Vec3 p{};
  Mat3 r{};
  t.ReadFloat(&p.x);
  t.ReadFloat(&p.y);
  t.ReadFloat(&p.z);
  for (float& f : r.m) t.ReadFloat(&f);
  if (t.Failed()) return false;
  if (std::fabs(p.x) > kCoordinateLimit || std::fabs(p.y) > kCoordinateLimit ||
      std::fabs(p.z) > kCoordinateLimit) {
    t.Fail("a position lies outside the world");
    return false;
  }
  position_ = p;
  // Assigned directly, without SetRotation, so a derived class that caches something from the
  // rotation must refresh it after this call.
  rotation_ = r;
  return true;
}

void CSceneElem::ReadName(SceneText& t) {
  char rest[kNameSize];
  // The number reads stop on the last number line; without this read, its remainder would be taken
  // for the name.
  t.ReadLine(rest, sizeof rest);
  t.ReadLine(name_, sizeof name_);
  const size_t n = std::strlen(name_);
  if (n) name_[n - 1] = 0;
}

// ---- camera --------------------------------------------------------------

CCameraElem::CCameraElem() { SetName("Replay Camera"); }

int32_t CCameraElem::Serialize(SceneText& t, bool write) {
  if (write) {
    WriteHead(t, "CAMERA_ELEMENT", kVersion);
    t.Printf("%d %f %d\n", liftOn, lift, keepOrientation);
    t.Printf("%d %d %d %d %d %f %d %f %f\n", usePosition, switchMode, mode, useRange, direction,
             range, useFov, fov, param);
    t.Printf("%f %f %f\n", target.x, target.y, target.z);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  // Version 1 is accepted, so a refused version cannot return 0: version 7 gives 6, version 0
  // gives -1. The rest of the block stays unread.
  if (version < 1 || version > kVersion) return version - 1;
  if (!ReadPlacement(t)) return 0;
  t.ReadInt(&liftOn);
  t.ReadFloat(&lift);
  t.ReadInt(&keepOrientation);
  t.ReadInt(&usePosition);
  t.ReadInt(&switchMode);
  t.ReadInt(&mode);
  t.ReadInt(&useRange);
  // Only version 4 has a direction, and it sits between useRange and range. Reading it for an
  // older block would shift each later field by one.
  if (version == 4) t.ReadInt(&direction);
  t.ReadFloat(&range);
  t.ReadInt(&useFov);
  t.ReadFloat(&fov);
  t.ReadFloat(&param);
  // Version 2 stores an integer and six floats here, of which the third to fifth are the target.
  // Version 1 has no target and keeps the default.
  if (version == 2) {
    int32_t unused = 0;
    float f[6] = {};
    t.ReadInt(&unused);
    for (float& v : f) t.ReadFloat(&v);
    target = Vec3{f[2], f[3], f[4]};
  } else if (version >= 3) {
    t.ReadFloat(&target.x);
    t.ReadFloat(&target.y);
    t.ReadFloat(&target.z);
  }
  // Checked before the name, so a broken block keeps the default name, though fields read so far
  // have already changed.
  if (t.Failed()) return 0;
  ReadName(t);
  return 0;
}

void CCameraElem::DrawShape(uint32_t colour) const {
  DrawAxes(rotation_, colour, 1.0f);
  // Row 2 is the forward axis; its line is 3 units long to stand out from the unit axes.
  Prim_DrawLine(position_, colour, position_ + Row(rotation_, 2) * 3.0f, colour);
  if (mode == 11) Prim_DrawLine(position_, colour, target, colour);
}

void CCameraElem::ScaleBy(float, float dy, float, int32_t) {
  if (mode != 11 && mode != 12) return;
  // Only dy counts: 37.5 plus 100 is cut from 137.5 to 135.
  fov = std::clamp(fov + dy, 1.0f, 135.0f);
}

// ---- geometry ------------------------------------------------------------

CGeomElem::CGeomElem() {
  SetName("Geometry Element");
  // The member starts as a zero matrix, so markers would collapse to a point without this.
  UpdateScaledRotation();
}

// Scale is in percent, so 100 on each axis makes d the identity and leaves the rotation unchanged.
void CGeomElem::UpdateScaledRotation() {
  const Mat3 d{{scale.x / 100.0f, 0, 0, 0, scale.y / 100.0f, 0, 0, 0, scale.z / 100.0f}};
  MAT3_multiply(&rotation_, &d, &scaledRotation);
}

void CGeomElem::SetRotation(const float* m) {
  CSceneElem::SetRotation(m);
  UpdateScaledRotation();
}

void CGeomElem::SetScale(const Vec3& s) {
  scale = s;
  UpdateScaledRotation();
}

float* CGeomElem::GetScaledRotation(float* out) {
  // scale is a public field and may have been set without SetScale, so the cached matrix is
  // rebuilt before it is copied.
  UpdateScaledRotation();
  std::memcpy(out, scaledRotation.m, sizeof scaledRotation.m);
  return out;
}

void CGeomElem::ScaleBy(float dx, float dy, float dz, int32_t flag) {
  if (flag) {
    scale = scale + Vec3{dy / 2, dy / 2, dy / 2};
  } else {
    scale = scale + Vec3{dx / 2, dy / 2, dz / 2};
  }
  // Keeps the scale from reaching zero or turning negative: 100 with a delta of -250 becomes -25,
  // then 1.
  scale = Vec3{std::max(scale.x, 1.0f), std::max(scale.y, 1.0f), std::max(scale.z, 1.0f)};
  UpdateScaledRotation();
}

void CGeomElem::MoveTo(float x, float y, float z) {
  const Vec3 p{x, y, z};
  TrackLocator loc;
  // Ground is looked up only when snapping is on; a null face covers both snapping off and no
  // ground found.
  WTreeElem_Face* ground = snapToGround == 1 ? loc.FindGroundFace(p) : nullptr;
  if (!ground) {
    SetPosition(x, y, z);
    return;
  }
  SetPosition(x, TrackLocator::GroundHeightAt(p), z);
  if (alignToGround != 1) return;
  Vec3 n;
  ground->GetNormal(&n);
  // A face without a usable normal cannot give a tilt, so the element moves but keeps its
  // rotation.
  if (Dot(n, n) == 0) return;
  // The rows are built from the normal alone and replace the earlier rotation. On flat ground, n =
  // (0, 1, 0), side is (0, 0, 1) and the result is the identity.
  const Vec3 side = NormaliseDiv(Cross(Vec3{1, 0, 0}, n));
  Mat3 m;
  SetRow(m, 0, NormaliseDiv(Cross(n, side)));
  SetRow(m, 1, NormaliseDiv(n));
  SetRow(m, 2, side);
  Orthonormalise(m);
  SetRotation(m.m);
}

int32_t CGeomElem::Serialize(SceneText& t, bool write) {
  if (write) {
    WriteHead(t, "GEOM_ELEMENT", kVersion);
    t.Printf("%d %u %d %d %d %d %d %f %f %f\n", active, objectId, reserved1, reserved2, reserved3,
             snapToGround, alignToGround, scale.x, scale.y, scale.z);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  if (version < 1 || version > kVersion) return version - 1;
  if (!ReadPlacement(t)) return 0;
  // active and reserved3 are 16-bit, but the stream reads 32-bit integers, so they pass through
  // locals. Starting from the members keeps active unchanged for versions 1 and 2, which lack it.
  int32_t a = active, r3 = reserved3;
  if (version >= 3) t.ReadInt(&a);
  if (version == 5) {
    t.ReadUInt(&objectId);
  } else {
    // Older versions store the id as signed, so -1 in the text becomes 0xFFFFFFFF.
    int32_t id = static_cast<int32_t>(objectId);
    t.ReadInt(&id);
    objectId = static_cast<uint32_t>(id);
  }
  t.ReadInt(&reserved1);
  t.ReadInt(&reserved2);
  t.ReadInt(&r3);
  t.ReadInt(&snapToGround);
  t.ReadInt(&alignToGround);
  // Version 4 has one whole percentage for all three axes, version 5 one float per axis; earlier
  // versions keep the scale they had.
  if (version == 4) {
    int32_t percent = 100;
    t.ReadInt(&percent);
    const float p = static_cast<float>(percent);
    scale = Vec3{p, p, p};
  } else if (version == 5) {
    t.ReadFloat(&scale.x);
    t.ReadFloat(&scale.y);
    t.ReadFloat(&scale.z);
  }
  active = static_cast<int16_t>(a);
  reserved3 = static_cast<int16_t>(r3);
  // Runs before the failure check because rotation and scale may already have changed, and the
  // cached matrix must match them even then.
  UpdateScaledRotation();
  if (t.Failed()) return 0;
  if (version >= 2) ReadName(t);
  return 0;
}

// ---- particle system -----------------------------------------------------

CParticleElem::CParticleElem() { SetName("Particle System"); }

int32_t CParticleElem::Serialize(SceneText& t, bool write) {
  if (write) {
    WriteHead(t, "PARTICLE_ELEMENT", kVersion);
    t.Printf("%d\n", system);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  // Only version 1 exists for this kind, so a refused block returns a nonzero value and keeps its
  // defaults.
  if (version != kVersion) return version - 1;
  if (!ReadPlacement(t)) return 0;
  t.ReadInt(&system);
  if (t.Failed()) return 0;
  ReadName(t);
  return 0;
}
