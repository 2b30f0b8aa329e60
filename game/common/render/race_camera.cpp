// The race camera; see race_camera.h.
#include "game/common/render/race_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_services.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/anim.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"

namespace {

constexpr float kNormalFov = 37.5f;
constexpr float kNormalNear = 0.5f;
constexpr float kTwoPi = 6.2831853f;

const RaceCameraMode kModes[kCameraModes] = {
    {0.0f, 0.4f, 0.9f, 0x02},     {0.0f, 0.4f, 0.9f, 0x00},     {0.0f, 1.15f, -3.3f, 0x2d},
    {0.0f, 1.35f, -4.5f, 0x2d},   {0.0f, 1.15f, -4.8f, 0x2d},   {0.0f, 2.0f, -6.0f, 0x2d},
    {0.0f, 2.0f, -6.0f, 0x2d},    {0.0f, 4.9f, -6.7f, 0x2d},    {-1.75f, 0.25f, -3.75f, 0x3c},
    {0.0f, 1.53f, 4.1f, 0x38},    {0.0f, 0.0f, 0.0f, 0x3c},     {0.0f, 0.0f, 0.0f, 0x14},
    {0.0f, 0.0f, 0.0f, 0x14},     {0.0f, 15.0f, -2.0f, 0x14},   {0.0f, 0.0f, 0.0f, 0x10},
    {0.0f, 1.0f, -0.499f, 0x12},  {0.0f, 0.0f, 0.0f, 0x18},     {0.0f, 0.0f, 0.0f, 0x18},
    {0.0f, 0.0f, 0.0f, 0x14},     {0.0f, 0.0f, 0.0f, 0x14},
};
// Row 1 takes the local car's camera point at race start.
RaceCameraMode gModes[kCameraModes];

RaceCameraView gRecords[2];
int32_t gRecordCount = 0;

// What each record keeps beside RaceCameraView: the look-at shake and the
// scene camera's animation (made on first use in mode 14).
struct CameraExtra {
  Vec3 shakeTarget{}, shakeApplied{};
  int32_t shakeLastFrame = 0, shakeInterval = 0;
  int32_t frames = 0;  // main views drawn from this record
  std::unique_ptr<CamAnim> scene;
};
CameraExtra gExtra[2];
CameraExtra& ExtraOf(const RaceCameraView& r) { return gExtra[&r == &gRecords[1] ? 1 : 0]; }
void ResetShake(RaceCameraView& r) {
  CameraExtra& e = ExtraOf(r);
  e.shakeTarget = e.shakeApplied = V3(0, 0, 0);
  e.shakeLastFrame = e.frames;
  e.shakeInterval = 0;
}
int32_t gLookAngle = 0;
bool gLook[4] = {false, false, false, false};
bool gMirrorFlag = false;

bool IsChase(int32_t mode) { return mode >= 2 && mode <= 7; }

// The ground and wall rules take a face or wall edge into account when it
// lies within 3.5 units of the car's ground height; on the track named
// "castle" (set at race start) every one counts.
bool gEverythingInReach = false;
bool InReach(float low, float high, float ground) {
  return gEverythingInReach || (high + 3.5f >= ground && low - 3.5f <= ground);
}

Vec3 Row(const Mat3& m, int r) { return V3(m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]); }
void SetRow(Mat3& m, int r, const Vec3& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}
// A car-space offset in world axes.
Vec3 Rotate(const Vec3& v, const Mat3& m) { return Row(m, 0) * v.x + Row(m, 1) * v.y + Row(m, 2) * v.z; }
Vec3 Normalised(const Vec3& v) {
  const float l = Length(v);
  return l > 0.0f ? v * (1.0f / l) : v;
}
Mat3 Identity() { return Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

Car_tObj* CarOf(int32_t number) {
  return number >= 0 && number < Car_Count() ? Car_Get(number) : nullptr;
}

// The race state as the camera reads it: 2 once the race is over, 1 while
// it runs (countdown included).
int32_t RaceStateValue() { return gRace.raceOver ? 2 : 1; }

// The replay's camera sequence: a playback whose camera choice is the
// track's camera sequence (20), not stopped.
constexpr int32_t kSequenceChoice = 20;
bool SequenceRunning() {
  return gGameSetup.replay >= 2 && Replay_CameraChoice() == kSequenceChoice && !Replay_StopRequest();
}
// The track cameras follow the human cars' trigger zones after the race and
// during the sequence; the viewed car's camera is selected under choice 20.
void FollowTrackCameras() { Replay_UpdateTrackCameras(Replay_CameraChoice() == kSequenceChoice); }
// A paused playback without a single step, or the game paused: nothing moves.
bool Frozen() {
  if (gRace.paused != 0) return true;
  return gGameSetup.replay >= 2 && Replay_PauseToggle() && !Replay_SingleStep();
}

// The player's first preferred camera; one outside the table means chase.
int32_t PreferredCamera(int32_t index) {
  const int32_t local = gGameSetup.localCar;
  if (local < 0 || local >= kGameSetupNumCars) return 2;
  const int32_t m = gGameSetup.cars[local].camera[index & 3];
  if (m >= 0 && m < kCameraModes) return m;
  const int32_t first = gGameSetup.cars[local].camera[0];
  return first >= 0 && first < kCameraModes ? first : 2;
}

// A car's planar speed estimate: the larger of its sideways and forward
// speeds plus a quarter of the smaller.
float PlanarSpeed(const Car_tObj* car) {
  const float s = std::fabs(Dot(car->velocity, Row(car->body, 0)));
  const float f = std::fabs(Dot(car->velocity, Row(car->body, 2)));
  return std::max(s, f) + 0.25f * std::min(s, f);
}

const SimPathNode* PathNode(int32_t node) {
  SimPath* path = SimPath_Get();
  if (path == nullptr || path->nodes.empty()) return nullptr;
  if (node < 0 || node >= static_cast<int32_t>(path->nodes.size())) return nullptr;
  return &path->nodes[static_cast<size_t>(node)];
}
int32_t StepNode(int32_t node, int32_t steps) {
  SimPath* path = SimPath_Get();
  if (PathNode(node) == nullptr) return node;
  return path->StepNode(node, steps, 0);
}

void CopyModeFlags(RaceCameraView& r) {
  r.flags = static_cast<uint8_t>((r.flags & (kCamModeChanged | kCamHeld)) |
                                 ((gModes[r.mode].flags << 1) & 0x7e));
  if (r.mode <= 1)
    r.viewFlags |= 0x08;
  else
    r.viewFlags &= static_cast<uint8_t>(~0x08);
}

void ResetZoom(RaceCameraView& r) {
  r.zoomFollow = r.zoomStep = 0;
  r.zoomValue = r.zoomReference = r.zoomTarget = kNormalFov;
  r.zoomRate = 1.0f;
  r.zoomSpeed = 0.02f;
  r.fov = kNormalFov;
  r.nearPlane = kNormalNear;
  r.baseHeight = 3.0f;
}

void RigidStep(RaceCameraView& r, Car_tObj* car);
float KeepUnderCeiling(Car_tObj* car, float height, const Vec3& at);
// The offset with its height kept under ceilings over the car and over the
// camera's point.
Vec3 UnderCeiling(Car_tObj* car, Vec3 offset) {
  offset.y = KeepUnderCeiling(car, car->position.y + offset.y, car->position + offset) - car->position.y;
  return offset;
}
void Orthonormalise(Mat3& m);

// Places the trackside camera a few nodes ahead of the car.
void PlaceTrackside(RaceCameraView& r, Car_tObj* car) {
  const SimPathNode* at = PathNode(car->locator.node);
  if (at == nullptr) {
    r.position = car->position + V3(0, r.baseHeight, 0);
    return;
  }
  int32_t g = Dot(Row(car->body, 2), at->forward) >= 0.0f ? 1 : -1;
  if (gGameSetup.reverse) g = -g;
  if (Dot(car->velocity, Row(car->body, 2)) < 0.0f) g = -g;
  r.direction = g;
  if (Replay_CameraChoice() == kSequenceChoice && gGameSetup.replay >= 2) return;
  const int32_t n = static_cast<int32_t>((1.0f - r.tracksideZoom) * 15.0f);
  int32_t u = std::min(n + 1, 8) * g;
  // A fork on the way cuts the jump short at it.
  if (SimPath* path = SimPath_Get())
    for (int32_t k = 1; k <= std::abs(u); ++k) {
      const SimPathJunction* j = path->JunctionAt(StepNode(car->locator.node, k * g));
      if (j != nullptr && j->branchCount > 2) {
        u = k * g;
        break;
      }
    }
  r.trackNode = StepNode(car->locator.node, u - g);
  const SimPathNode* node = PathNode(r.trackNode);
  r.position = node->position + V3(0, r.baseHeight > 0 ? r.baseHeight : 3.0f, 0);
  r.tracksideOffsets[0] = r.tracksideOffsets[1] = r.tracksideOffsets[2] = 0;
}

// Outside the chase modes the rigid step places the camera once; the
// trackside camera keeps the place its placement gave it.
void RunRigidOnceIfIdle(RaceCameraView& r) {
  if (IsChase(r.mode) || r.mode == 11) return;
  if (RaceStateValue() >= 2) return;
  if (Car_tObj* car = CarOf(r.targetCar)) RigidStep(r, car);
}

void SetModeOf(RaceCameraView& r, int32_t mode) {
  Car_tObj* car = CarOf(r.targetCar);
  ResetShake(r);
  ResetZoom(r);
  r.turnAngle = 0;
  r.spinSpeed = 0;
  r.settle = 50;
  if (!IsChase(r.mode) && car) r.offset = Row(car->body, 2) * -4.0f;
  // 20 and above, and anything outside the table, mean the first
  // preferred camera.
  r.mode = mode >= 0 && mode < kCameraModes ? mode : PreferredCamera(0);
  if (r.mode == 11 && car) PlaceTrackside(r, car);
  CopyModeFlags(r);
  r.requests += 1;
  RunRigidOnceIfIdle(r);
}

// ---- mode functions ------------------------------------------------------------------

void LookAround(RaceCameraView& r, Mat3& m) {
  const int32_t c = RaceCamera_LookTarget(gLook[0], gLook[1], gLook[2], gLook[3]);
  gLookAngle = RaceCamera_StepLookAngle(gLookAngle, c);
  const float a = gLookAngle / 360.0f * kTwoPi;
  const Vec3 right = Row(m, 0), forward = Row(m, 2);
  SetRow(m, 0, right * std::cos(a) - forward * std::sin(a));
  SetRow(m, 2, forward * std::cos(a) + right * std::sin(a));
  (void)r;
}

void BumperStep(RaceCameraView& r, Car_tObj* car) {
  r.orientation = car->body;
  LookAround(r, r.orientation);
  r.offset = Rotate(V3(gModes[0].x, gModes[0].y, gModes[0].z), car->body);
  r.position = car->position + r.offset;
}

void TurnAbout(Mat3& m, int axis, float turns) {
  const float a = turns * kTwoPi, c = std::cos(a), s = std::sin(a);
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  const Vec3 ri = Row(m, i), rj = Row(m, j);
  SetRow(m, i, ri * c + rj * s);
  SetRow(m, j, rj * c - ri * s);
}

void DriverStep(RaceCameraView& r, Car_tObj* car) {
  const Vec3 point = V3(gModes[1].x, gModes[1].y, gModes[1].z);
  r.lookOrigin = car->position + Rotate(point, car->body);
  r.orientation = car->body;
  LookAround(r, r.orientation);
  if (Frozen()) return;
  Vec3 local = point;
  if (gLook[2]) local.x = 0.0f;
  const Vec3 target = Rotate(local, car->body);
  if (gLook[1] || gLook[3]) {
    r.position = car->position + target;
    return;
  }
  for (int axis = 0; axis < 3; ++axis)
    if (r.cockpitAngles[axis] != 0.0f) TurnAbout(r.orientation, axis, r.cockpitAngles[axis] / 360.0f);
  r.offset.x += (target.x - r.offset.x) * 0.2f;
  r.offset.y += (target.y - r.offset.y) * 0.2f;
  r.offset.z += (target.z - r.offset.z) * 0.5f;
  r.position = car->position + r.offset;
}

void ChaseStep(RaceCameraView& r, Car_tObj* car) {
  if (Frozen()) return;
  const bool chaseB = r.mode >= 5;
  const int32_t variant = (r.mode - 2) % 3;
  const RaceCameraMode& row = gModes[r.mode];
  const float v = PlanarSpeed(car);
  Vec3 local = V3(row.x, row.y, row.z);
  const bool wrongWay = car->race.wantedDirection != 0 &&
                        car->race.wantedDirection != car->race.travelDirection;
  const int32_t d = ((gGameSetup.reverse != 0) != wrongWay) ? 3 : -3;
  const SimPathNode* ahead = PathNode(StepNode(car->locator.node, d));
  const SimPathNode* behind = PathNode(StepNode(car->locator.node, -d));
  const float h = ahead && behind ? ahead->position.y - behind->position.y : 0.0f;
  if (variant == 1)
    local.y += chaseB ? std::clamp(h / 2, 0.25f, 1.25f) : std::clamp(h / 3, 0.25f, 1.0f);
  else if (variant == 2)
    local.y += chaseB ? std::clamp(h / 2, -0.75f, 3.0f) : std::clamp(h / 3, -0.25f, 2.0f);
  if (chaseB) local.z -= std::min(0.05f * v, 2.0f);
  float a = 0.1f;
  if (variant != 0) a = std::clamp(v * 0.0011111111f, 0.02f, variant == 1 ? 0.1f : 0.05f);
  if (!chaseB && gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0) a = 0.1f;
  if (chaseB && RaceStateValue() >= 2) a = 0.01f;
  if (gLook[2]) {
    local.z = -local.z;
    r.offset = Rotate(local, car->body);
    r.position = car->position + r.offset;
    return;
  }
  const Vec3 target = UnderCeiling(car, Rotate(local, car->body));
  r.offset.x += (target.x - r.offset.x) * a;
  r.offset.z += (target.z - r.offset.z) * a;
  r.offset.y += (target.y - r.offset.y) * (r.settle > 0 ? 0.1f : 0.05f);
  if (r.settle > 0) {
    --r.settle;
  } else {
    const float least = chaseB ? 6.32f : 4.94f;
    const float len = Length(r.offset);
    if (len > 0.0f && len < least) r.offset *= least / len;
  }
  r.position = car->position + r.offset;
}

void RigidStep(RaceCameraView& r, Car_tObj* car) {
  const RaceCameraMode& row = gModes[r.mode];
  r.offset = UnderCeiling(car, Rotate(V3(row.x, row.y, row.z), car->body));
  r.orientation = car->body;
  for (int i : {0, 1, 2, 6, 7, 8}) r.orientation.m[i] = -r.orientation.m[i];
  r.position = car->position + r.offset;
}

void OrbitStep(RaceCameraView& r, Car_tObj* car) {
  if (Frozen()) return;
  r.turnAngle += 1;
  const int32_t m512 = r.turnAngle % 512;
  if (m512 == 256) r.orbitStep = (r.orbitStep + 1) % 3;
  float h = static_cast<float>(r.orbitStep + 1);
  if (m512 >= 128 && m512 <= 255) {
    const float next = static_cast<float>((r.orbitStep + 1) % 3 + 1);
    h += (next - h) * static_cast<float>(r.turnAngle % 128) / 128.0f;
  }
  const float a = r.turnAngle / 1024.0f * kTwoPi;
  r.offset = UnderCeiling(car, Rotate(V3(4.5f * std::cos(a), h, 6.0f * std::sin(a)), car->body));
  r.position = car->position + r.offset;
}

// The zoom rule: the field of view (and near plane) for a camera x units
// from the car.
void ZoomRule(RaceCameraView& r, float x) {
  if (Frozen()) return;
  if (r.zoomFollow) {
    if (x < r.zoomReference) return;
    const float g = x * r.zoomValue / kNormalFov;
    const float spread = r.zoomRate * std::fabs(g - r.zoomReference);
    const float e = g > r.zoomReference ? g - spread : g < r.zoomReference ? g + spread : g;
    if (g != 0.0f) r.fov = e * r.zoomValue / g;
    r.zoomRate = std::clamp(r.zoomRate + r.zoomSpeed * (1.0f - r.zoomRate), 0.01f, 1.0f);
  } else if (r.zoomStep) {
    if (r.zoomRate != 0.0f) {
      r.fov = r.zoomValue;
      r.zoomRate = 0.0f;
    }
    if (r.zoomValue < r.zoomTarget)
      r.zoomValue = std::min(r.zoomValue + r.zoomSpeed, r.zoomTarget);
    else if (r.zoomValue > r.zoomTarget)
      r.zoomValue = std::max(r.zoomValue - r.zoomSpeed, r.zoomTarget);
    r.fov = r.zoomValue;
  } else {
    r.fov = kNormalFov;
  }
  r.nearPlane = RaceCamera_NearPlane(r.fov);
}

// Node distance the shorter way round the closed path.
int32_t NodeDistance(int32_t a, int32_t b) {
  SimPath* path = SimPath_Get();
  const int32_t count = path ? static_cast<int32_t>(path->nodes.size()) : 0;
  int32_t d = std::abs(a - b);
  if (count > 0 && d > count / 2) d = count - d;
  return d;
}

// The trackside camera glides along the path ahead of the car at a pace set
// by the car's speed along the track, and jumps ahead again once the car
// has left it behind.
void TracksideStep(RaceCameraView& r, Car_tObj* car) {
  if (Frozen()) return;
  SimPath* path = SimPath_Get();
  const SimPathNode* carNode = PathNode(car->locator.node);
  if (path == nullptr || carNode == nullptr) return;
  r.trackNode = path->NearestNode(r.position, r.trackNode);
  int32_t g = Dot(Row(car->body, 2), carNode->forward) >= 0.0f ? 1 : -1;
  if (gGameSetup.reverse) g = -g;
  const float forwardSpeed = Dot(car->velocity, Row(car->body, 2));
  if (gGameSetup.reverse ? forwardSpeed > 0.0f : forwardSpeed < 0.0f) g = -g;
  r.direction = g;
  const bool sequence = Replay_CameraChoice() == kSequenceChoice && gGameSetup.replay >= 2;
  const int32_t n = static_cast<int32_t>((1.0f - r.tracksideZoom) * 15.0f);
  if (NodeDistance(car->locator.node, r.trackNode) > n + 3 && r.tracksideZoom < 1.0f &&
      Length(r.position - car->position) > 25.0f && !sequence) {
    PlaceTrackside(r, car);
    r.trackNode = path->NearestNode(r.position, r.trackNode);
  }
  const float lift = r.baseHeight > 0.0f ? r.baseHeight : 3.0f;
  // One node on in the glide's direction; at a fork, the last branch that
  // leaves it that way.
  const SimPathNode* next = PathNode(path->StepNode(r.trackNode, g, -1));
  const SimPathNode* here = PathNode(r.trackNode);
  if (next != nullptr && here != nullptr) {
    const Vec3 target = next->position + V3(0, lift, 0) +
                        (next->right * r.tracksideOffsets[0] + next->up * r.tracksideOffsets[1] +
                         next->forward * r.tracksideOffsets[2]) *
                            static_cast<float>(g);
    const Vec3 from = sequence ? here->position + V3(0, lift, 0) : r.position;
    const bool positional = gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0;
    const float w = positional ? 0.0f : static_cast<float>(g) * Dot(car->velocity, carNode->forward);
    r.position += Normalised(target - from) * (w * r.tracksideZoom / 64.0f);
  }
  ZoomRule(r, Length(r.position - car->position));
}

void ZoomingStep(RaceCameraView& r, Car_tObj* car) {
  if (r.position.x != r.rememberedX) {
    r.rememberedX = r.position.x;
    r.rememberedHeight = r.position.y;
  }
  const float x = Length(car->position - r.position);
  const float b = r.baseHeight;
  r.position.y = r.rememberedHeight + std::max(0.0f, std::min(0.25f * b * x - 0.25f, b));
  ZoomRule(r, x);
}

void EasedFollowStep(RaceCameraView& r, Car_tObj* car) {
  const Vec3 target = UnderCeiling(car, V3(gModes[13].x, gModes[13].y, gModes[13].z));
  r.offset += (target - r.offset) * 0.1f;
  r.position = car->position + r.offset;
}

// The scene camera: one of the track's camera tracks (made on first use)
// places the camera relative to the car.  At its end (or without a track)
// the next camera is chosen; true when the mode's step should run again.
bool SceneStep(RaceCameraView& r, Car_tObj* car) {
  CameraExtra& e = ExtraOf(r);
  if (!e.scene)
    if (CamAnimManager* m = CamAnimManager_Get()) e.scene.reset(m->CreateCamAnim(0));
  if (e.scene) {
    AnimMatrix at{};
    float fov = 0.0f;
    if (e.scene->Evaluate(&at, &fov) != kAnimFinished) {
      r.position = car->position + Rotate(at.translation, car->body);
      Mat3 m;
      for (int row = 0; row < 3; ++row) SetRow(m, row, Rotate(Row(at.rotation, row), car->body));
      TurnAbout(m, 0, 0.25f);
      Orthonormalise(m);
      r.orientation = m;
      return false;
    }
  }
  bool replayCameras = false;
  int32_t next = -1;
  if (RaceStateValue() == 2 && Scene_CameraCount() > 0) {
    if (gGameSetup.feGameType == 9) {
      next = 10;
    } else {
      const int32_t first = Scene_FirstReplayCamera();
      for (int32_t i = 0; i < gCarLists.humanCount; ++i)
        if (gCarLists.humans[i]) gCarLists.humans[i]->cameraZone = first;
      Replay_SelectTrackCamera(first);
      replayCameras = true;
    }
    Replay_SetCameraChoice(kSequenceChoice);
  } else {
    next = RaceStateValue() == 2 ? 10 : PreferredCamera(0);
  }
  if (!replayCameras) {
    ResetShake(r);
    if (!(r.flags & kCamModeChanged)) SetModeOf(r, next == 14 ? 2 : next);
  }
  e.scene.reset();
  return r.mode != 14;
}

void TwoCarStep(RaceCameraView& r, Car_tObj* first, Car_tObj* second) {
  if (r.mode == 17) {
    const Vec3 d = Normalised(first->position - second->position) * 4.0f;
    r.position = first->position + V3(d.x + d.z, 1.5f, d.z - d.x);
    r.lookAt = (first->position + second->position) * 0.5f;
  } else {
    const Vec3 u = Normalised(second->position - first->position);
    r.position = first->position + V3(-2.0f * u.x, 1.2f, -2.0f * u.z);
    r.lookAt = first->position;
  }
}

void CrashStep(RaceCameraView& r, Car_tObj* car) {
  const SimPathNode* node = PathNode(car->locator.node);
  if (r.crash == 0) {
    const Vec3 forward = node ? node->forward : Row(car->body, 2);
    if (Dot(Row(r.orientation, 2), forward) < 0.0f)
      r.viewFlags |= 0x01;
    else
      r.viewFlags &= static_cast<uint8_t>(~0x01);
  }
  r.crash = 100;
  --r.crash;
  if (!Frozen()) {
    const Vec3 local = V3(0.0f, 3.0f, (r.viewFlags & 0x01) ? 10.0f : -10.0f);
    const Vec3 target =
        UnderCeiling(car, node ? node->right * local.x + node->up * local.y + node->forward * local.z
                               : Rotate(local, car->body));
    r.offset += (target - r.offset) * 0.02f;
    r.position = car->position + r.offset;
  }
  r.flags = static_cast<uint8_t>((r.flags | 0x7a | kCamModeChanged) & ~0x04);
  r.viewFlags &= static_cast<uint8_t>(~0x08);
}

void UpdateRecord(RaceCameraView& r, int depth = 0) {
  if (r.flags & kCamHeld) return;
  Car_tObj* car = CarOf(r.targetCar);
  if (car == nullptr) return;
  // The camera's own place on the path (the draw distance reads it).
  if (r.mode != 11)
    if (SimPath* path = SimPath_Get(); path != nullptr && !path->nodes.empty())
      r.trackNode = path->NearestNode(r.position, PathNode(r.trackNode) ? r.trackNode : car->locator.node);
  const bool sequence = SequenceRunning();
  // A HUD panel open during the race: the spin camera turns round the car.
  if (HudManager_IsPanelOpen() && RaceStateValue() < 2 && !sequence) {
    // A panel that opened by itself (the finish's result panels, with no
    // key pressed) starts the spin from where the camera stood: an offset
    // never kept put the camera at the car's middle, inside its body.
    if (!r.spinning) {
      r.spinning = true;
      r.spinOffset = r.position - car->position;
      r.turnAngle = 0;
    }
    if (r.mode > 1 && r.mode != 14) {
      r.turnAngle += r.spinSpeed;
      const float a = r.turnAngle / 1024.0f * kTwoPi;
      const Vec3 o = r.spinOffset;
      r.position = car->position + V3(o.x * std::cos(a) + o.z * std::sin(a), o.y,
                                      o.z * std::cos(a) - o.x * std::sin(a));
    }
    return;
  }
  r.spinning = false;
  // Crash camera: while the car lies on its side or roof.
  if (r.flags & 0x40) {
    if (car->body.m[4] < 0.5f) {
      CrashStep(r, car);
      return;
    }
    r.crash = 0;
  } else {
    r.crash = 0;
  }
  if (r.flags & kCamModeChanged) {
    CopyModeFlags(r);
    r.flags &= static_cast<uint8_t>(~kCamModeChanged);
    if (!sequence) {
      r.targetCar = r.secondCar = gGameSetup.localCar;
      car = CarOf(r.targetCar);
      if (car == nullptr) return;
      if (RaceStateValue() >= 2) FollowTrackCameras();
    }
  }
  if (sequence) FollowTrackCameras();
  car = CarOf(r.targetCar);
  if (car == nullptr) return;
  Car_tObj* second = CarOf(r.secondCar);
  if (second == nullptr) second = car;
  switch (r.mode) {
    case 0: BumperStep(r, car); break;
    case 1: DriverStep(r, car); break;
    case 2: case 3: case 4: case 5: case 6: case 7: ChaseStep(r, car); break;
    case 8: case 9: case 15: RigidStep(r, car); break;
    case 10: OrbitStep(r, car); break;
    case 11: TracksideStep(r, car); break;
    case 12: ZoomingStep(r, car); break;
    case 13: EasedFollowStep(r, car); break;
    case 14:
      if (SceneStep(r, car) && depth == 0) UpdateRecord(r, depth + 1);
      break;
    case 17: case 18: case 19: TwoCarStep(r, car, second); break;
    default: break;  // 16: fixed
  }
}

// Ceiling rule: under a roof above the car the camera stays 1 below it, but
// no lower than 1 above the car.
// Tested over the car and over the camera's point `at`; the lower answer
// holds.
float KeepUnderCeiling(Car_tObj* car, float height, const Vec3& at) {
  if (WorldCollision_Tree() == nullptr) return height;
  float result = height;
  for (const Vec3& point : {car->position, V3(at.x, car->position.y, at.z)}) {
    WTreeElem_Face* roof = nullptr;
    TrackLocator probe = car->locator;
    probe.FindRoofFace(point, &roof);
    if (roof == nullptr) continue;
    Vec3 c{};
    roof->GetCentre(&c);
    if (std::fabs(c.y - car->position.y) <= 2.0f || c.y - 1.0f >= height) continue;
    result = std::min(result, std::max(c.y - 1.0f, car->position.y + 1.0f));
  }
  return result;
}

// The crossing of segments a-b and c-d in the ground plane: the fraction
// along a-b, or -1 when they do not cross.
float CrossXZ(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const float rx = b.x - a.x, rz = b.z - a.z, sx = d.x - c.x, sz = d.z - c.z;
  const float den = rx * sz - rz * sx;
  if (den == 0.0f) return -1.0f;
  const float t = ((c.x - a.x) * sz - (c.z - a.z) * sx) / den;
  const float u = ((c.x - a.x) * rz - (c.z - a.z) * rx) / den;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f ? t : -1.0f;
}

// Wall rule: each wall edge within reach that the line from the camera to
// the car crosses moves the camera to the crossing, 1 unit out from the
// wall on the car's side; the height becomes twice the old one less the
// crossing's.  True when the camera moved.
bool AvoidWalls(Car_tObj* car, Vec3* p) {
  WTree* tree = WorldCollision_Tree();
  if (tree == nullptr || car->locator.Face() == nullptr) return false;
  // Solid scenery between the car and the camera: the camera comes in front
  // of it, a unit toward the car, at its height.  Objects a hit would knock
  // over or that animate (answers 0 and 1) and drive-through objects
  // (answer 3) do not stop the view.
  {
    const Vec3 seg[2] = {car->position, *p};
    std::vector<WTreeElem_Object*> objects = Collision_FindObjectsOnSegment(*tree, *p, seg);
    std::vector<WTreeElem_Object*> seen;
    for (WTreeElem_Object* o : objects) {
      if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
      seen.push_back(o);
      if (o->HitAnswer() != kHitSolid) continue;
      // The crossing nearest the camera: a box answers it; a post's answer
      // is its contact point, so its circle is met here.
      const Vec3 now[2] = {car->position, *p};
      Vec3 n{}, q{};
      if (const auto* post = dynamic_cast<const WTreeElem_CylinderObject*>(o)) {
        Vec3 c{};
        post->GetCentre(&c);
        float t1 = 2.0f, t2 = 2.0f;
        GeomUtil_SegmentCircleXZ(p->x, p->z, car->position.x, car->position.z, c.x, c.z,
                                 post->GetRadius(), &t1, &t2);
        float t = 2.0f;
        for (float u : {t1, t2})
          if (u >= 0.0f && u <= 1.0f) t = std::min(t, u);
        if (t > 1.0f) continue;
        q = *p + (car->position - *p) * t;
      } else if (o->CollideSegmentFrom(*p, now, &n, &q) == 0) {
        continue;
      }
      const Vec3 toward = Normalised(V3(car->position.x - p->x, 0, car->position.z - p->z));
      *p = V3(q.x + toward.x, p->y, q.z + toward.z);
    }
  }
  const float before = p->y;
  bool moved = false;
  for (int pass = 0; pass < 4; ++pass) {
    float ends[6];
    int16_t value = 0;
    TrackLocator probe = car->locator;
    if (!probe.FindWallCrossing(*p, car->position, ends, &value)) break;
    const Vec3 e0 = V3(ends[0], ends[1], ends[2]), e1 = V3(ends[3], ends[4], ends[5]);
    if (!InReach(std::min(e0.y, e1.y), std::max(e0.y, e1.y), car->groundHeight)) break;
    const float t = CrossXZ(*p, car->position, e0, e1);
    if (t < 0.0f) break;
    const Vec3 cross = *p + (car->position - *p) * t;
    const Vec3 d = Normalised(V3(e1.x - e0.x, 0, e1.z - e0.z));
    Vec3 n = V3(-d.z, 0, d.x);
    if (Dot(n, car->position - cross) < 0.0f) n = -n;
    *p = V3(cross.x + n.x, 2.0f * before - cross.y, cross.z + n.z);
    moved = true;
  }
  if (!moved) {
    // Walls within a unit of the camera, found by short probes along the
    // ground axes: the camera steps out to a unit from each, on the car's
    // side, at its height.
    static const Vec3 kProbes[4] = {{1.42f, 0, 0}, {-1.42f, 0, 0}, {0, 0, 1.42f}, {0, 0, -1.42f}};
    for (const Vec3& dir : kProbes) {
      float ends[6];
      int16_t value = 0;
      TrackLocator probe = car->locator;
      if (!probe.FindWallCrossing(*p, *p + dir, ends, &value)) continue;
      const Vec3 e0 = V3(ends[0], ends[1], ends[2]), e1 = V3(ends[3], ends[4], ends[5]);
      if (!InReach(std::min(e0.y, e1.y), std::max(e0.y, e1.y), car->groundHeight)) continue;
      const Vec3 d = Normalised(V3(e1.x - e0.x, 0, e1.z - e0.z));
      Vec3 n = V3(-d.z, 0, d.x);
      if (Dot(n, car->position - e0) < 0.0f) n = -n;
      const float dist = Dot(*p - e0, n);
      if (dist >= 1.0f) continue;
      *p = V3(p->x + n.x * (1.0f - dist), before, p->z + n.z * (1.0f - dist));
      moved = true;
    }
  }
  if (moved) p->y = KeepUnderCeiling(car, p->y, *p);
  return moved;
}

void Orthonormalise(Mat3& m) {
  const Vec3 f = Normalised(Row(m, 2));
  const Vec3 r = Normalised(Cross(Row(m, 1), f));
  SetRow(m, 0, r);
  SetRow(m, 1, Normalised(Cross(f, r)));
  SetRow(m, 2, f);
}

}  // namespace

const RaceCameraMode& RaceCamera_ModeRow(int32_t mode) {
  return gModes[std::clamp(mode, 0, kCameraModes - 1)];
}

void RaceCamera_Init() {
  std::copy(kModes, kModes + kCameraModes, gModes);
  gRecordCount = gGameSetup.commMode == GameSetup_kSplitScreen ? 2 : 1;
  gLookAngle = 0;
  gEverythingInReach =
      std::strncmp(gGameSetup.trackName, "castle", sizeof gGameSetup.trackName) == 0;
  const int32_t local = gGameSetup.localCar;
  Car_tObj* car = CarOf(local);
  // The driver's view sits at the local car's own camera point, turned by
  // its camera angles, when its model gave them.
  float cockpit[3] = {0, 0, 0};
  if (car && car->cameraSet) {
    gModes[1].x = car->cameraPoint.x;
    gModes[1].y = car->cameraPoint.y;
    gModes[1].z = car->cameraPoint.z;
    cockpit[0] = car->cameraAngles.x;
    cockpit[1] = car->cameraAngles.y;
    cockpit[2] = car->cameraAngles.z;
  }
  for (int32_t i = 0; i < 2; ++i) {
    RaceCameraView& r = gRecords[i];
    r = RaceCameraView{};
    gExtra[i].scene.reset();
    ResetShake(r);
    r.targetCar = r.secondCar = local;
    ResetZoom(r);
    r.tracksideZoom = 0.9f;
    r.zoomReference = 0.0f;
    r.orientation = car ? car->body : Identity();
    if (car) r.position = r.lookOrigin = car->position;
    r.mode = 14;
    r.flags = gRecordCount == 2 ? 0xa0 : 0x20;
    std::copy(cockpit, cockpit + 3, r.cockpitAngles);
  }
  RaceCamera_Update(nullptr);
}

void RaceCamera_Free() {
  for (CameraExtra& e : gExtra) e.scene.reset();
  gRecordCount = 0;
}

RaceCameraView* RaceCamera_Record(int32_t player) {
  // Player 0's record always exists, so the replay can choose its camera
  // before the race starts.
  if (player < 0 || player >= std::max(gRecordCount, 1)) return nullptr;
  return &gRecords[player];
}
RaceCameraView& RaceCamera_View() { return gRecords[0]; }

void RaceCamera_SetMode(int32_t player, int32_t mode) {
  if (RaceCameraView* r = RaceCamera_Record(player)) SetModeOf(*r, mode);
}
void RaceCamera_RequestMode(int32_t player, int32_t mode) {
  RaceCameraView* r = RaceCamera_Record(player);
  if (r) ResetShake(*r);
  if (r && !r->locked && !(r->flags & kCamModeChanged)) SetModeOf(*r, mode);
}
void RaceCamera_SetTarget(int32_t player, int32_t carNumber) {
  if (RaceCameraView* r = RaceCamera_Record(player)) r->targetCar = r->secondCar = carNumber;
}

void RaceCamera_ResetToCar(int32_t player) {
  RaceCameraView* r = RaceCamera_Record(player);
  Car_tObj* car = r ? CarOf(r->targetCar) : nullptr;
  if (car == nullptr) return;
  const RaceCameraMode& m = gModes[r->mode >= 0 && r->mode < kCameraModes ? r->mode : 2];
  r->offset = Rotate(V3(m.x, m.y, m.z), car->body);
  r->position = car->position + r->offset;
  r->lookOrigin = r->position;
  r->orientation = car->body;
}

void RaceCamera_NextCamera(int32_t player) {
  RaceCameraView* rp = RaceCamera_Record(player);
  if (rp == nullptr) return;
  RaceCameraView& r = *rp;
  ResetShake(r);
  if (r.mode == 14 || (r.flags & kCamModeChanged)) return;
  Car_tObj* car = CarOf(r.targetCar);
  if (r.mode == 11 || r.mode == 12) ResetZoom(r);
  if (!IsChase(r.mode) && car) r.offset = Row(car->body, 2) * -4.0f;
  int32_t next;
  if (r.flags & kCamHeld) {
    r.cycle += 1;
    static constexpr int32_t kHeldList[3] = {0, 2, 5};
    next = kHeldList[r.cycle % 3];
  } else {
    next = PreferredCamera((r.cycle + 1) % 4);
    r.cycle += 1;
  }
  r.mode = next;
  if (r.mode == 11 && car) PlaceTrackside(r, car);
  r.settle = 50;
  r.turnAngle = r.spinSpeed = 0;
  CopyModeFlags(r);
  RunRigidOnceIfIdle(r);
}
void RaceCamera_CycleMode() { RaceCamera_NextCamera(0); }

int32_t RaceCamera_GetMode(int32_t player) {
  const RaceCameraView* r = RaceCamera_Record(player);
  return r ? r->mode : 0;
}
int32_t RaceCamera_ViewedCar() {
  return gGameSetup.replay == 2 || gGameSetup.replay == 3 ? Replay_ViewedCar() : gGameSetup.localCar;
}

// The spin camera of a HUD panel: the offset at its start turned by the
// spin angle each frame.
void RaceCamera_SpinStart() {
  RaceCameraView& r = gRecords[0];
  if (Car_tObj* car = CarOf(r.targetCar)) r.spinOffset = r.position - car->position;
  r.turnAngle = 0;
  r.spinning = true;  // the offset is kept: the spin's first update keeps it
}
void RaceCamera_SpinLeft() { gRecords[0].spinSpeed = 3; }
void RaceCamera_SpinRight() { gRecords[0].spinSpeed = -3; }
void RaceCamera_SpinStop() { gRecords[0].spinSpeed = 0; }
void RaceCamera_KeepOffset() {
  AppTrace_Add("RaceCamera_KeepOffset");
  RaceCamera_SpinStart();
}
void RaceCamera_ResetOffsets() {
  AppTrace_Add("RaceCamera_ResetOffsets");
  RaceCamera_Init();
}
void RaceCamera_RotateCounterClockwise() { RaceCamera_SpinLeft(); }
void RaceCamera_RotateClockwise() { RaceCamera_SpinRight(); }
void RaceCamera_StopRotation() { RaceCamera_SpinStop(); }

void RaceCamera_SetLook(bool forward, bool right, bool behind, bool left) {
  gLook[0] = forward;
  gLook[1] = right;
  gLook[2] = behind;
  gLook[3] = left;
}
bool RaceCamera_Looking(int32_t direction) {
  return direction >= 0 && direction < 4 && gLook[direction];
}

void RaceCamera_Update(void*) {
  AppTrace_Add("RaceCamera_Update");
  UpdateRecord(gRecords[0]);
  // A single step of a paused playback lasts one update, held camera
  // included.
  Replay_SetSingleStep(false);
}

int32_t RaceCamera_LookTarget(bool forward, bool right, bool behind, bool left) {
  const int32_t base = right ? 90 : left ? -90 : 0;
  int32_t target = behind ? 180 - base / 2 : base;
  if (forward) target /= 2;
  if (target < 0) target += 360;
  return target;
}

int32_t RaceCamera_StepLookAngle(int32_t t, int32_t c) {
  if (c >= 180) {
    if (t > c)
      t -= std::abs((c - t) / 4);
    else if (t < c)
      t = t <= c - 180 ? t - std::abs((c - t - 360) / 4) : t + std::abs((c - t) / 4);
  } else {
    if (t > c)
      t = t <= c + 180 ? t - std::abs((c - t) / 4) : t + std::abs((c - t + 360) / 4);
    else if (t < c)
      t += std::abs((c - t) / 4);
  }
  if (t > 360) t -= 360;
  if (t < 0) t += 360;
  return t;
}

float RaceCamera_NearPlane(float fov) {
  if (fov >= kNormalFov) return kNormalNear;
  return std::max((kNormalFov - fov) / fov, 0.2f);
}

Mat3 RaceCamera_LookAt(const Vec3& from, const Vec3& to, const Mat3& previous, float tilt) {
  Vec3 forward = (to - from) * 0.25f;
  forward.y += tilt;
  forward = Normalised(forward);
  Vec3 up = V3(0, 1, 0);
  if (std::fabs(Dot(up, forward)) > 0.99f) up = Row(previous, 1);
  const Vec3 right = Normalised(Cross(up, forward));
  up = Normalised(Cross(forward, right));
  Mat3 m;
  SetRow(m, 0, right);
  SetRow(m, 1, up);
  SetRow(m, 2, forward);
  return m;
}

namespace {
// The look-at shake after the race (outside the chase, orbit and trackside
// modes): every 3 to 6 frames new offsets within 0.025 x the car's planar
// speed either way; the applied shake eases toward them.
Vec3 Shake(RaceCameraView& r, const Car_tObj* car) {
  CameraExtra& e = ExtraOf(r);
  if (RaceStateValue() != 2 || IsChase(r.mode) || r.mode == 10 || r.mode == 11) return V3(0, 0, 0);
  const int32_t frame = e.frames;
  if (frame - e.shakeLastFrame > e.shakeInterval) {
    e.shakeLastFrame = frame;
    const float v = PlanarSpeed(car);
    float o[3];
    for (float& c : o)
      c = static_cast<float>(RenderRandom_Draw()) * 0.05f * v / 65536.0f - 0.025f * v;
    e.shakeTarget = V3(o[0], o[1], o[2]);
    e.shakeInterval = 3 + static_cast<int32_t>(std::lround(3.0f * RenderRandom_Draw() / 65536.0f));
  }
  if (!gRace.paused && !(gGameSetup.replay >= 2 && Replay_PauseToggle())) {
    const int32_t speed = Replay_Speed();
    const float k = speed == 1 ? 0.0025f : speed == 0 ? 0.005f : 0.01f;
    e.shakeApplied += (e.shakeTarget - e.shakeApplied) * k;
  }
  return e.shakeApplied;
}

// The camera of a player as a view of kind `kind` sees it; the shake moves
// only for the drawn views.
void ViewState(RaceCameraView& r, int32_t kind, Vec3* position, Mat3* orientation,
               bool shake = true) {
  Car_tObj* car = CarOf(r.targetCar);
  Mat3 m = r.orientation;
  Vec3 p = r.position;
  // Modes that move with the body lean with it: rolled by twice the body's
  // roll about the forward axis (a positive roll lifts the right side), then
  // pitched by its pitch about the right axis (a positive pitch lifts the
  // nose); both in radians.
  if (car && (r.flags & (kCamRollWithBody << 1))) {
    TurnAbout(m, 2, 2.0f * car->rollTerm / kTwoPi);
    TurnAbout(m, 0, -car->pitchTerm / kTwoPi);
  }
  if (kind == GameRenderView::kMirror && car) {
    p = car->position + V3(0, gModes[r.mode].y, 0);
    m = car->body;
    for (int i : {0, 1, 2, 6, 7, 8}) m.m[i] = -m.m[i];
  } else if (car) {
    if (r.flags & (kCamAvoidWalls << 1)) AvoidWalls(car, &p);
    if (r.mode > 1 && r.mode != 12 && WorldCollision_Tree() != nullptr) {
      // Ground rule: 1 above the ground face under the camera when that face
      // is within 3.5 of the car's ground.
      const float face = TrackLocator::GroundHeightAt(p);
      if (std::isfinite(face) && face + 1.0f > p.y && InReach(face, face, car->groundHeight))
        p.y = face + 1.0f;
    }
    if (r.flags & (kCamLookAtCar << 1)) {
      Car_tObj* second = CarOf(r.secondCar);
      Vec3 target = second ? second->position : car->position;
      if (r.mode >= 17 && r.mode <= 19) target = r.lookAt;
      if (shake) target += Shake(r, second ? second : car);
      const float tilt = (r.flags & (kCamTiltLook << 1)) ? (r.mode >= 2 && r.mode <= 4 ? 0.325f : 0.4f) : 0.0f;
      m = RaceCamera_LookAt(p, target, r.orientation, tilt);
      r.orientation = m;
    }
  }
  for (int row = 0; row < 3; ++row) {
    const float l = Dot(Row(m, row), Row(m, row));
    if (l < 0.95f || l > 1.05f) {
      Orthonormalise(m);
      break;
    }
  }
  const bool mirrored = gGameSetup.mirror > 0;
  if ((kind == GameRenderView::kMirror) != mirrored)
    for (int i = 0; i < 3; ++i) m.m[i] = -m.m[i];
  *position = p;
  *orientation = m;
}
}  // namespace

void RaceCamera_UpdateView(GameRenderView* view, int32_t kind) {
  RaceCameraView* r = RaceCamera_Record(0);
  if (view == nullptr || r == nullptr) return;
  Vec3 p;
  Mat3 m;
  if (kind == GameRenderView::kMain) ExtraOf(*r).frames += 1;
  ViewState(*r, kind, &p, &m);
  float fov = r->fov > 0.0f ? r->fov : kNormalFov;
  if (gGameSetup.widescreen && r->mode != 1) fov *= 1.2f;
  view->fov = fov;
  float nearZ = r->nearPlane;
  if (kind == GameRenderView::kMirror || r->mode == 1) nearZ -= 0.35f;
  if (view->camera)
    view->SetNearFar(nearZ, view->farZ);
  else
    view->nearZ = nearZ;
  view->UpdateDepthFactor();
  view->matrix.SetRotation(m.m);
  const float pos[3] = {p.x, p.y, p.z};
  view->matrix.SetPosition(pos);
}

bool RaceCamera_Listener(int32_t player, RaceCameraListener* out) {
  RaceCameraView* r = RaceCamera_Record(player);
  Car_tObj* car = r ? CarOf(r->targetCar) : nullptr;
  if (car == nullptr || out == nullptr) return false;
  ViewState(*r, GameRenderView::kMain, &out->position, &out->orientation, false);
  out->hasVelocity = r->mode != 12 && r->mode != 14;
  out->velocity = out->hasVelocity ? car->velocity : V3(0, 0, 0);
  out->mode = r->mode;
  out->insideCar = r->mode <= 1;
  return true;
}

float RaceCamera_FieldOfView() {
  const RaceCameraView* r = RaceCamera_Record(0);
  return r && r->fov > 0.0f ? r->fov : kNormalFov;
}
int32_t RaceCamera_CurrentSlice() {
  const RaceCameraView* r = RaceCamera_Record(0);
  return r ? r->trackNode : 0;
}
void RaceCamera_SetMirrorFlag(bool on) {
  gMirrorFlag = on;
  if (on)
    gRecords[0].viewFlags |= 0x10;
  else
    gRecords[0].viewFlags &= static_cast<uint8_t>(~0x10);
}
bool RaceCamera_MirrorFlag() { return gMirrorFlag; }
