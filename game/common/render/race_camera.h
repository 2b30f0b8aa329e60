// The race camera: where the viewer stands and where it looks, once per
// rendered frame.  A record per viewing player (the second only in split
// screen) follows a car in one of twenty modes (mode table below); the
// per-tick step moves it by its mode, and RaceCamera_UpdateView turns it
// into a view's camera matrix, field of view and near plane.
//
// The record of player 0 is the RaceCameraView of render_race.h, so the
// replay's camera choice writes into the camera it drives.
#pragma once

#include <cstdint>

#include "game/common/render/render_race.h"
#include "kiln/cmn/vec_ops.h"

struct RaceCameraMode {
  float x, y, z;   // offset in car space: right, up, forward
  uint32_t flags;  // kFlag* below
};

// Mode-table flag bits; the record's flags byte keeps them one bit higher.
constexpr uint32_t kCamTiltLook = 0x01, kCamRollWithBody = 0x02, kCamLookAtCar = 0x04,
                   kCamAvoidWalls = 0x08, kCamCrashCamera = 0x20;
// Record flags bit 0 reloads the mode's flags; bit 7 holds the camera.
constexpr uint8_t kCamModeChanged = 0x01, kCamHeld = 0x80;

constexpr int32_t kCameraModes = 20;
const RaceCameraMode& RaceCamera_ModeRow(int32_t mode);

// Race start: records made, camera at the local car, mode 14; then one
// update.  Free drops them.
void RaceCamera_Init();
void RaceCamera_Free();
// The record of a player (0, or 1 in split screen); null when none.
RaceCameraView* RaceCamera_Record(int32_t player);
void RaceCamera_NextCamera(int32_t player);
// The spin camera while a HUD panel is open in the race: Start keeps the
// camera's offset from the car, which then turns about the vertical by
// the spin speed (Left 3, Right -3, Stop 0; 1024 a whole turn) each frame.
// The race loop's key actions reach these through RaceCamera_KeepOffset
// and the Rotate and StopRotation calls of render_race.h.
void RaceCamera_SpinStart();
void RaceCamera_SpinLeft();
void RaceCamera_SpinRight();
void RaceCamera_SpinStop();
int32_t RaceCamera_GetMode(int32_t player);
int32_t RaceCamera_ViewedCar();

// One step of the look-around angle t (degrees) toward target c.
int32_t RaceCamera_StepLookAngle(int32_t t, int32_t c);
// Target of the look-around from the four look flags (forward, right,
// behind, left).
int32_t RaceCamera_LookTarget(bool forward, bool right, bool behind, bool left);
// The near plane for a field of view: 0.5 at 37.5 degrees or more, else
// (37.5 - fov) / fov, at least 0.2.
float RaceCamera_NearPlane(float fov);
// Orientation rows (right, up, forward) looking from `from` toward `to`;
// `previous` supplies the up row when the look is nearly vertical.
Mat3 RaceCamera_LookAt(const Vec3& from, const Vec3& to, const Mat3& previous, float tilt);

// The listener for the audio frame: the camera position and orientation of
// a player as the main view takes them, and the followed car's velocity
// (none in modes 12 and 14); false when the player has no camera record or
// no followed car (the audio then keeps its own).
struct RaceCameraListener {
  Vec3 position{};
  Mat3 orientation{};  // rows right, up, forward
  bool hasVelocity = false;
  Vec3 velocity{};     // the followed car's, while the camera moves with it
  int32_t mode = 0;
  bool insideCar = false;  // bumper and driver's view
};
bool RaceCamera_Listener(int32_t player, RaceCameraListener* out);
