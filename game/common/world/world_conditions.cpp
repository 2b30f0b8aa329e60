// The track world's conditions; see world_conditions.h.
#include "game/common/world/world_conditions.h"

#include "game/common/app/app_trace.h"

namespace {
// Both start at 0, which the getters return until the first World_SetConditions call.
int32_t gWeather = 0, gTime = 0;
}

void World_SetConditions(int32_t weather, int32_t timeOfDay) {
  APP_TRACE_CALL();
  gWeather = weather;
  gTime = timeOfDay;
}
// Changes no state: only its call is recorded.
void World_PostLoad() { APP_TRACE_CALL(); }
int32_t World_Weather() { return gWeather; }
int32_t World_TimeOfDay() { return gTime; }
