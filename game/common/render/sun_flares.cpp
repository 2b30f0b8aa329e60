// STAND-IN fixed sun; see sun_flares.h.
#include "game/common/render/sun_flares.h"

namespace {
float gSun[3] = {3000.0f, 6000.0f, 2000.0f};
}  // namespace

void SunFlares_SunPosition(float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = gSun[i];
}

void SunFlares_SetSunPosition(float x, float y, float z) {
  gSun[0] = x;
  gSun[1] = y;
  gSun[2] = z;
}
