// The sky values the weather reads (weather_sky.h).
#include "game/common/render/weather_sky.h"

#include "game/common/app/setup_block.h"
#include "game/common/render/sky_manager.h"

namespace {
WeatherAmounts gAmounts;
bool gSet = false;
int32_t gPlaceMoves = 0;
}  // namespace

WeatherAmounts WeatherSky_CurrentAmounts() {
  if (gSet) return gAmounts;
  WeatherAmounts a;
  if (SkyManager* sky = SkyManager_Get()) {
    a.rain = sky->RainAmount();
    a.snow = sky->SnowAmount();
  }
  return a;
}

WeatherAmounts WeatherSky_Amounts(const GameRenderView* view) {
  // The race views move the sky's place with every view (Sky_FollowView),
  // drawn or not; with the sky off that is the only thing moving it.
  if (view != nullptr && gGameSetup.skyOff != 0) ++gPlaceMoves;
  return WeatherSky_CurrentAmounts();
}

void WeatherSky_SetAmounts(float rain, float snow) {
  gAmounts.rain = rain;
  gAmounts.snow = snow;
  gSet = true;
}

void WeatherSky_UseSky() { gSet = false; }

int32_t WeatherSky_PlaceMoves() { return gPlaceMoves; }
void WeatherSky_ResetPlaceMoves() { gPlaceMoves = 0; }
