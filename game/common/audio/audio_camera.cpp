// The race camera's frame as the car audio hears it; see audio_camera.h.
#include "game/common/audio/audio_camera.h"

#include "game/common/render/r3d_car.h"
#include "game/common/render/race_camera.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

bool AudioCamera_Listener(AudioListener* out) {
  RaceCameraListener c;
  // On failure out is left as it was.
  if (!RaceCamera_Listener(0, &c)) return false;
  const Mat3& m = c.orientation;
  AudioListener l;
  l.position = c.position;
  l.right = Vec3{m.m[0], m.m[1], m.m[2]};
  l.up = Vec3{m.m[3], m.m[4], m.m[5]};
  l.forward = Vec3{m.m[6], m.m[7], m.m[8]};
  l.hasVelocity = c.hasVelocity;
  l.velocity = c.velocity;
  l.cameraMode = c.mode;
  l.insideCar = c.insideCar;
  // The roof is looked up only for a camera inside the car; otherwise roofOpen is false and the
  // camera record is not read.
  l.roofOpen = l.insideCar && AudioCamera_RoofOpen(RaceCamera_Record(0)->targetCar);
  *out = l;
  return true;
}

bool AudioCamera_RoofOpen(int32_t carNumber) {
  const Car_tObj* car = Car_Get(carNumber);
  // A missing car or model counts as a closed roof.
  return car && car->model && car->model->IsRoofOpen();
}
