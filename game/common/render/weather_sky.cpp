// The sky values the weather reads (weather_sky.h).
#include "game/common/render/weather_sky.h"

#include "game/common/app/setup_block.h"

namespace {
WeatherAmounts gAmounts;
int32_t gPlaceMoves = 0;
}  // namespace

WeatherAmounts WeatherSky_Amounts(const GameRenderView* view) {
  // Without the sky's draw nothing else moves its place along the track.
  if (view != nullptr && gGameSetup.skyOff != 0) ++gPlaceMoves;
  return gAmounts;
}

WeatherAmounts WeatherSky_CurrentAmounts() { return gAmounts; }

void WeatherSky_SetAmounts(float rain, float snow) {
  gAmounts.rain = rain;
  gAmounts.snow = snow;
}

int32_t WeatherSky_PlaceMoves() { return gPlaceMoves; }
void WeatherSky_ResetPlaceMoves() { gPlaceMoves = 0; }
