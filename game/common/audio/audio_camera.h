// The race camera's frame as the car audio hears it: the main view's camera
// position and axes (rows right, up, forward), the followed car's velocity
// (none in the camera modes that do not follow a car), the camera mode and
// whether the camera sits inside the viewed car.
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
  bool roofOpen = false;   // the viewed car's roof, when the camera sits inside it
};

// The listener of view 0 (false while the race camera has no record).
bool AudioCamera_Listener(AudioListener* out);
// Whether the car's model has its roof open (the wind buffet and the
// open-car engine levels are heard only then).
bool AudioCamera_RoofOpen(int32_t carNumber);
