// STAND-IN race camera frame; see audio_camera.h.
#include "game/common/audio/audio_camera.h"

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

bool AudioCamera_Listener(AudioListener* out) {
  const Car_tObj* car = nullptr;
  const int32_t n = gCarLists.allCount < kCarMaxSetupCars ? gCarLists.allCount : kCarMaxSetupCars;
  for (int32_t i = 0; i < n && !car; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == gGameSetup.localCar) car = gCarLists.all[i];
  if (!car) return false;
  AudioListener l;
  l.right = CarRow(car->body, 0);
  l.up = CarRow(car->body, 1);
  l.forward = CarRow(car->body, 2);
  l.position = Vec3{car->position.x - 6 * l.forward.x + 2 * l.up.x, car->position.y - 6 * l.forward.y + 2 * l.up.y,
                    car->position.z - 6 * l.forward.z + 2 * l.up.z};
  l.hasVelocity = true;
  l.velocity = car->velocity;
  *out = l;
  return true;
}
