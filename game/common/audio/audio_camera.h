// The race camera's frame as the car audio hears it.
//
// STAND-IN: the game renderer's race camera is built later.  Until then the
// listener sits 6 m behind and 2 m above the local car, looking along it,
// moving with it, camera mode 3 (an outside view).
#pragma once

#include <cstdint>

#include "kiln/cmn/vec_ops.h"

struct AudioListener {
  Vec3 position{};
  Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  bool hasVelocity = false;
  Vec3 velocity{};
  int32_t cameraMode = 3;
  bool insideCar = false;
};

// The listener of view 0 (false when there is no local car).
bool AudioCamera_Listener(AudioListener* out);
