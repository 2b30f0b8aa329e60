/*
 * Decides whether a car sets off a trigger and starts the sound or object change that follows.
 * Placement, length and modes are the inputs; gate ends and the facing and moving directions are
 * derived from them in world space and must be refreshed when an input changes, which the setters
 * do. TestCar combines the volume, facing, moving and speed tests. Trigger_UpdateAll runs it for
 * one car over the tick triggers and passes hits to ActivateAudio or UpdateTargetObject, which
 * find their targets by scene index.
 */
#include "game/common/world/scene_trigger.h"

#include <algorithm>
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/audio/audio_game.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/render/prim_draw.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_objects.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/wtree.h"

namespace {
// A zero vector stands for no direction, and TestFacing and TestMoving then let every car pass.
// Facing has four modes, moving two.
Vec3 LocalAxis(int32_t mode, bool facing) {
  if (facing) {
    switch (mode) {
      case 1: return Vec3{1, 0, 0};
      case 2: return Vec3{0, 0, -1};
      case 3: return Vec3{-1, 0, 0};
      case 4: return Vec3{0, 0, 1};
      default: return Vec3{0, 0, 0};
    }
  }
  switch (mode) {
    case 1: return Vec3{1, 0, 0};
    case 2: return Vec3{-1, 0, 0};
    default: return Vec3{0, 0, 0};
  }
}

bool IsZero(const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
}  // namespace

CTriggerElem::CTriggerElem() {
  UpdateGate();
  UpdateMoving();
  UpdateFacing();
}

Vec3 CTriggerElem::Transform(const Vec3& local) const {
  Vec3 out;
  VEC3_mulmat3(&local, &rotation_, &out);
  return out + position_;
}

// The gate runs along local z with the position at its middle: length 10 puts the ends at 5 and
// -5.
void CTriggerElem::UpdateGate() {
  gateEnd0 = Transform(Vec3{0, 0, length / 2});
  gateEnd1 = Transform(Vec3{0, 0, -length / 2});
}

void CTriggerElem::UpdateMoving() {
  const Vec3 m = LocalAxis(movingMode, false);
  // Subtracting the position leaves the rotated direction alone. Zero is kept apart because it has
  // no length to divide by.
  movingDir = IsZero(m) ? m : NormaliseDiv(Transform(m) - position_);
}

void CTriggerElem::UpdateFacing() {
  const Vec3 f = LocalAxis(facingMode, true);
  facingDir = IsZero(f) ? f : NormaliseDiv(Transform(f) - position_);
}

// The directions do not depend on position, so only the gate needs refreshing.
void CTriggerElem::SetPosition(float x, float y, float z) {
  CSceneElem::SetPosition(x, y, z);
  UpdateGate();
}

void CTriggerElem::SetRotation(const float* m) {
  CSceneElem::SetRotation(m);
  UpdateGate();
  UpdateMoving();
  UpdateFacing();
}

void CTriggerElem::SetLength(float l) {
  length = l;
  UpdateGate();
}

void CTriggerElem::SetMovingMode(int32_t mode) {
  movingMode = mode;
  UpdateMoving();
}

void CTriggerElem::SetFacingMode(int32_t mode) {
  facingMode = mode;
  UpdateFacing();
}

void CTriggerElem::RotateBy(float, float a, float b) {
  // A trigger laid across the road takes its orientation from the path in MoveTo, so turning it by
  // hand is ignored.
  if (acrossRoad != 0) return;
  Mat3 ra, rb, m;
  // Degrees become fractions of a full turn: 90 gives 0.25.
  MAT3_setrotationy(&ra, a / 360.0f);
  MAT3_setrotationy(&rb, b / 360.0f);
  MAT3_multiply(&ra, &rb, &m);
  MAT3_multiply(&m, &rotation_, &m);
  SetRotation(m.m);
}

// Only dy counts, at a tenth of its value: 5 adds 0.5. The length goes through SetLength so that
// the gate ends follow; the radius has nothing derived from it. Neither drops below zero.
void CTriggerElem::ScaleBy(float, float dy, float, int32_t) {
  if (shape == 0) {
    radius = std::max(radius + dy * 0.1f, 0.0f);
  } else if (shape == 1) {
    SetLength(std::max(length + dy * 0.1f, 0.0f));
  }
}

// With acrossRoad 1 and a path and collision tree at hand, the trigger snaps to the nearest path
// node and stretches between the walls. Otherwise it goes to the given x and z at ground height,
// or at y where no ground is found.
void CTriggerElem::MoveTo(float x, float y, float z) {
  const Vec3 p{x, y, z};
  SimPath* path = SimPath_Get();
  WTree* tree = WorldCollision_Tree();
  if (acrossRoad == 1 && path && tree && !path->nodes.empty()) {
    size_t node = 0;
    for (size_t i = 1; i < path->nodes.size(); ++i)
      if (DistSqXZ(path->nodes[i].position, p) < DistSqXZ(path->nodes[node].position, p)) node = i;
    const SimPathNode& n = path->nodes[node];
    // The nearest wall crossing on each side of the node's lateral line.
    const Vec3 line[2] = {n.position - n.right * 100.0f, n.position + n.right * 100.0f};
    // Negative means no wall found yet on that side; found distances are zero or more.
    float left = -1, right = -1;
    for (WTreeElem_Edge* e : Collision_FindEdgesCrossing(*tree, line)) {
      const Vec3 edge[2] = {V3(*e->GetEndpoint(0)), V3(*e->GetEndpoint(1))};
      Vec3 hit;
      if (!GeomUtil_SegmentsCrossXZ(line, edge, &hit)) continue;
      // Signed distance from the node along its right vector: negative is the left side. The
      // smallest distance on each side is kept.
      const float along = Dot(Vec3{hit.x - n.position.x, 0, hit.z - n.position.z}, n.right);
      if (along < 0 && (left < 0 || -along < left)) left = -along;
      if (along >= 0 && (right < 0 || along < right)) right = along;
    }
    Vec3 centre = n.position;
    // Walls 6 to the left and 10 to the right move the centre 2 to the right and give length 16.
    // If either side has no wall, the centre stays on the node and the length is unchanged.
    if (left >= 0 && right >= 0) {
      centre = n.position + n.right * ((right - left) / 2);
      length = std::min(left + right, 100.0f);
    }
    TrackLocator ground;
    if (ground.FindGroundFace(centre)) centre.y = TrackLocator::GroundHeightAt(centre);
    const float rot[9] = {n.forward.x, n.forward.y, n.forward.z, n.up.x,    n.up.y,
                          n.up.z,      n.right.x,   n.right.y,   n.right.z};
    // The base setter is enough here, because SetRotation comes last and rebuilds the gate from
    // the new position and length.
    CSceneElem::SetPosition(centre.x, centre.y, centre.z);
    SetRotation(rot);
    return;
  }
  TrackLocator loc;
  const float h = loc.FindGroundFace(p) ? TrackLocator::GroundHeightAt(p) : y;
  SetPosition(x, h, z);
}

uint32_t CTriggerElem::KindColour() const {
  switch (kind) {
    case kTriggerCheckpoint: return 0xFFFFFF00u;
    case kTriggerFinish: return 0xFFFF0000u;
    case kTriggerStart: return 0xFF00FF00u;
    case kTriggerSound: return 0xFF00FFFFu;
    case kTriggerCamera: return 0xFF0000FFu;
    case kTriggerSceneObject: return 0xFFFF00FFu;
    default: return kMarkerWhite;
  }
}

void CTriggerElem::DrawShape(uint32_t colour) const {
  if (shape == 0) {
    // Two circles of the radius: one level, one upright along local x.
    constexpr int kSteps = 12;
    for (int i = 0; i < kSteps; ++i) {
      // Angles are fractions of a full turn, so twelve steps close the circle.
      const float a0 = static_cast<float>(i) / kSteps, a1 = static_cast<float>(i + 1) / kSteps;
      const Vec3 h0 = Transform(Vec3{radius * MATH_cos(a0), 0, radius * MATH_sin(a0)});
      const Vec3 h1 = Transform(Vec3{radius * MATH_cos(a1), 0, radius * MATH_sin(a1)});
      const Vec3 v0 = Transform(Vec3{radius * MATH_cos(a0), radius * MATH_sin(a0), 0});
      const Vec3 v1 = Transform(Vec3{radius * MATH_cos(a1), radius * MATH_sin(a1), 0});
      Prim_DrawLine(h0, colour, h1, colour);
      Prim_DrawLine(v0, colour, v1, colour);
    }
  } else {
    // The gate: a flat band along the gate line, width across it.
    const Vec3 across = Transform(Vec3{width / 2, 0, 0}) - position_;
    const Vec3 q[4] = {gateEnd0 + across, gateEnd1 + across, gateEnd1 - across, gateEnd0 - across};
    Prim_DrawQuad(q, colour);
  }
  if (!IsZero(facingDir)) Prim_DrawLine(position_, colour, position_ + facingDir * 2.0f, colour);
  if (!IsZero(movingDir)) Prim_DrawLine(position_, colour, position_ + movingDir * 3.0f, colour);
}

// ---- text block ----------------------------------------------------------

int32_t CTriggerElem::Serialize(SceneText& t, bool write) {
  if (write) {
    WriteHead(t, "TRIGGER_ELEMENT", kVersion);
    // The order of fields here must match the reads below, which expect this layout for the newest
    // version.
    t.Printf("%d %d %f %f %f %f %f %d %d %d %d %d %d %d %d %d %d\n", kind, shape, radius, length,
             width, minSpeed, maxSpeed, sequence, reservedA, audioIndex, reservedB, cameraIndex,
             geomIndex, reservedC, fixedSound, acrossRoad, once);
    t.Printf("%f %f %f\t%f %f %f\n", gateEnd0.x, gateEnd0.y, gateEnd0.z, gateEnd1.x, gateEnd1.y,
             gateEnd1.z);
    t.Printf("%d %f %f %f\t%d %f %f %f\n", movingMode, movingDir.x, movingDir.y, movingDir.z,
             facingMode, facingDir.x, facingDir.y, facingDir.z);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  if (version < 1 || version > kVersion) return version - 1;
  if (!ReadPlacement(t)) return 0;
  // Results are not checked one by one: after a failure the remaining reads leave their fields
  // alone, and the single Failed test below catches it.
  t.ReadInt(&kind);
  t.ReadInt(&shape);
  t.ReadFloat(&radius);
  t.ReadFloat(&length);
  t.ReadFloat(&width);
  t.ReadFloat(&minSpeed);
  t.ReadFloat(&maxSpeed);
  // 16-bit fields take the low half of the number read.
  auto i16 = [&t](int16_t* field) {
    // Starting from the present value keeps the field unchanged when the read fails. A 65535 in
    // the file becomes -1.
    int32_t v = *field;
    t.ReadInt(&v);
    *field = static_cast<int16_t>(v);
  };
  i16(&sequence);
  i16(&reservedA);
  i16(&audioIndex);
  // Fields added by later versions keep their present values when an older block is read.
  if (version >= 3) {
    i16(&reservedB);
    i16(&cameraIndex);
    i16(&geomIndex);
  }
  t.ReadInt(&reservedC);
  if (version >= 4) {
    t.ReadInt(&fixedSound);
    t.ReadInt(&acrossRoad);
  }
  if (version >= 5) t.ReadInt(&once);
  // Read into locals first, so a failed block does not overwrite the gate and directions.
  Vec3 g0{}, g1{}, md{}, fd{};
  t.ReadFloat(&g0.x);
  t.ReadFloat(&g0.y);
  t.ReadFloat(&g0.z);
  t.ReadFloat(&g1.x);
  t.ReadFloat(&g1.y);
  t.ReadFloat(&g1.z);
  t.ReadInt(&movingMode);
  t.ReadFloat(&md.x);
  t.ReadFloat(&md.y);
  t.ReadFloat(&md.z);
  t.ReadInt(&facingMode);
  t.ReadFloat(&fd.x);
  t.ReadFloat(&fd.y);
  t.ReadFloat(&fd.z);
  if (t.Failed()) return 0;
  // The stored vectors are taken as they are, not derived again from length and modes; the next
  // setter call that refreshes them will replace them.
  gateEnd0 = g0;
  gateEnd1 = g1;
  movingDir = md;
  facingDir = fd;
  if (version >= 2) ReadName(t);
  return 0;
}

// ---- tests against a car -----------------------------------------------------

int32_t CTriggerElem::TestVolume(const Car_tObj* car) const {
  // Squared distances avoid a square root. A car exactly on the radius is outside, so radius 0
  // never fires.
  if (shape == 0) {
    const Vec3 d = car->position - position_;
    return Dot(d, d) < radius * radius ? 1 : 0;
  }
  // Shapes other than 0 and 1 have no volume and pass at once.
  if (shape != 1) return 1;
  const Vec3 gate[2] = {gateEnd0, gateEnd1};
  const bool tiny = car->setup && car->setup->tinyCar;
  // The two diagonals between the wheel contact points stand for the car's footprint; it is on the
  // gate when either crosses the gate line seen from above.
  Vec3 diag[2][2] = {{car->wheels[0].contactPoint, car->wheels[3].contactPoint},
                     {car->wheels[1].contactPoint, car->wheels[2].contactPoint}};
  if (tiny) {
    for (auto& d : diag) {
      // Lengthens the diagonals of a tiny car. The second step uses the end already moved, so ends
      // at 0 and 1 become -2 and 2; swapping the lines would change the result.
      d[1] = d[1] + (d[1] - d[0]);
      d[0] = d[0] + (d[0] - d[1]);
    }
  }
  for (const Vec3& end : diag[0]) {
    // The crossing test ignores height, so this keeps cars on a road above or below from firing.
    // With the gate at height 10, both ends must lie between 6.5 and 13.5.
    if (end.y + 3.5f < gateEnd0.y || end.y - 3.5f > gateEnd0.y) return 0;
  }
  Vec3 hit;
  if (GeomUtil_SegmentsCrossXZ(diag[0], gate, &hit)) return 1;
  return GeomUtil_SegmentsCrossXZ(diag[1], gate, &hit) ? 1 : 0;
}

int32_t CTriggerElem::TestFacing(const Car_tObj* car) const {
  if (IsZero(facingDir)) return 1;
  const Vec3 forward = CarRow(car->body, 2);
  // For unit vectors, a dot product above 0.5 means less than 60 degrees apart.
  return Dot(facingDir, forward) > 0.5f ? 1 : 0;
}

int32_t CTriggerElem::TestMoving(const Car_tObj* car) const {
  if (IsZero(movingDir)) return 1;
  Vec3 v = car->velocity;
  // A standing car has no direction to normalise. Straight up takes its place, and against a level
  // movingDir that gives 0, so the test fails.
  v = IsZero(v) ? Vec3{0, 1, 0} : NormaliseDiv(v);
  return Dot(v, movingDir) > 0.5f ? 1 : 0;
}

int32_t CTriggerElem::TestSpeed(const Car_tObj* car) const {
  const float s = car->planarSpeed;
  // The slack of 0.1 lets a car at rest pass limits of 0 and 0; limits of 20 and 30 accept speeds
  // between 19.9 and 30.1.
  return (s + 0.1f > minSpeed && s < maxSpeed + 0.1f) ? 1 : 0;
}

int32_t CTriggerElem::TestCar(const Car_tObj* car) const {
  if (!car) return 0;
  return TestVolume(car) && TestFacing(car) && TestMoving(car) && TestSpeed(car) ? 1 : 0;
}

// ---- actions -------------------------------------------------------------

void CTriggerElem::ActivateAudio() const {
  // The fixed sound takes precedence, and audioIndex is then not looked at.
  if (fixedSound == 1 && (kind == kTriggerCheckpoint || kind == kTriggerFinish)) {
    AudioSfx_PlayTriggerSound();
    return;
  }
  if (audioIndex < 0) return;
  // The cast gives null both for an index out of range and for an element of another type.
  auto* audio = dynamic_cast<CAudioElem*>(Scene_ElementAt(audioIndex));
  if (!audio || audio->GetPlayMode() != 1) return;
  if (audio->GetSoundParams()->bankId >= 0) audio->SetTriggered(1);
}

int32_t CTriggerElem::UpdateTargetObject() const {
  if (geomIndex < 0) return 0;
  auto* geom = dynamic_cast<CGeomElem*>(Scene_ElementAt(geomIndex));
  if (!geom) return 0;
  // An inactive target leaves the shown objects as they are, and its active value is returned.
  if (geom->active != 1) return geom->active;
  SceneObjects* objects = SceneObjects_Get();
  return objects ? objects->ShowOnly(geom->GetObjectId(), geom->Position()) : 0;
}

// Tests only the first car in the list. Scene_BuildTickTriggers must have run since the last load,
// or new triggers are missed.
void Trigger_UpdateAll() {
  Car_tObj* car = gCarLists.allCount > 0 ? gCarLists.all[0] : nullptr;
  if (!car) return;
  for (CTriggerElem* t : Scene_GetTickTriggers()) {
    // The tick list also holds kinds that have no action here.
    if (t->kind != kTriggerSound && t->kind != kTriggerSceneObject) continue;
    if (!t->MayAct() || !t->TestCar(car)) continue;
    if (t->kind == kTriggerSound) {
      t->ActivateAudio();
    } else {
      t->UpdateTargetObject();
    }
    // Set once the tests pass, even if the action found no target to work on.
    t->fired = 1;
  }
}
