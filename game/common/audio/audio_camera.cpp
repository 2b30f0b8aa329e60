// The race camera's frame as the car audio hears it; see audio_camera.h.
#include "game/common/audio/audio_camera.h"

#include "game/common/render/race_camera.h"

bool AudioCamera_Listener(AudioListener* out) {
  RaceCameraView* r = RaceCamera_Record(0);
  if (!r) return false;
  Vec3 position{};
  Mat3 m{};
  const Vec3* velocity = nullptr;
  RaceCamera_GetListener(0, &position, &m, &velocity);
  AudioListener l;
  l.position = position;
  l.right = Vec3{m.m[0], m.m[1], m.m[2]};
  l.up = Vec3{m.m[3], m.m[4], m.m[5]};
  l.forward = Vec3{m.m[6], m.m[7], m.m[8]};
  l.hasVelocity = velocity != nullptr;
  if (velocity) l.velocity = *velocity;
  l.cameraMode = r->mode;
  l.insideCar = (r->viewFlags & 0x08) != 0;
  l.roofOpen = l.insideCar && AudioCamera_RoofOpen(r->targetCar);
  *out = l;
  return true;
}

// STAND-IN: the car models do not say yet whether their roof is open; every
// car is heard as a closed car.
bool AudioCamera_RoofOpen(int32_t) { return false; }
