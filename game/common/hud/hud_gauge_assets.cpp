/*
 * Reads race, car and text globals for the gauges and bounds them on the way: a bad index gives a
 * null car, a missing text an empty string, and a speed below zero reads as zero.
 */
#include "game/common/hud/hud_gauge_assets.h"

#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/loc.h"

namespace {

bool gReduced = false;

}  // namespace

float HudText_Width(HTextVisual& visual, const char* text) {
  float l = 0, t = 0, w = 0, h = 0;
  visual.Measure(text, &l, &t, &w, &h);
  return w;
}

float HudText_LineHeight(HTextVisual& visual, const char* text) {
  float l = 0, t = 0, w = 0, h = 0;
  visual.Measure(text, &l, &t, &w, &h);
  return h;
}

// ---- race values ----

Car_tObj* HudGauge_LocalCar() {
  const int32_t i = gGameSetup.localCar;
  // The index has to lie inside both the filled part of the list and the fixed car limit; callers
  // must handle null.
  if (i < 0 || i >= gCarLists.allCount || i >= kCarMaxSetupCars) return nullptr;
  return gCarLists.all[i];
}

int32_t HudGauge_RacerCount() {
  const int32_t n = gCarLists.racerCount;
  // HudGauge_Racer uses this count as its array bound, so it is held between 0 and
  // kCarMaxSetupCars.
  return n < 0 ? 0 : (n > kCarMaxSetupCars ? kCarMaxSetupCars : n);
}

Car_tObj* HudGauge_Racer(int32_t i) { return i >= 0 && i < HudGauge_RacerCount() ? gCarLists.racers[i] : nullptr; }

int32_t HudGauge_RaceTick() { return gRace.tick; }

const char* HudGauge_Text(int32_t id) {
  const LocStringBank* bank = HudLayout_GetTextBank();
  const char* s = bank ? LOC_getstring(bank, id) : nullptr;
  return s ? s : "";
}

float HudGauge_DisplayedSpeed(const Car_tObj* car) {
  // A NaN speed fails the comparison and also gives 0.
  return car && car->planarSpeed > 0.0f ? car->planarSpeed : 0.0f;
}

bool HudGauge_NightTrack() { return gGameSetup.time != 0; }
void HudGauge_SetReducedLook(bool reduced) { gReduced = reduced; }
bool HudGauge_ReducedLook() { return gReduced; }
