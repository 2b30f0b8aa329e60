// What the HUD gauges read besides their visuals (hud_visual.h): text
// measures, the local car, the racers, the race tick, HUD texts, the
// countdown's reduced look.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/hud/hud_overlay.h"
#include "game/common/hud/hud_visual.h"

struct Car_tObj;

// Text alignments: right-aligned texts end at their x.
constexpr int32_t kTextAlignLeft = 0, kTextAlignRight = 1;

// A text's width and its font's line height (from HTextVisual::Measure).
float HudText_Width(HTextVisual& visual, const char* text);
float HudText_LineHeight(HTextVisual& visual, const char* text);

// The race values of the gauges.
Car_tObj* HudGauge_LocalCar();
// Racers in table order (at most nine).
int32_t HudGauge_RacerCount();
Car_tObj* HudGauge_Racer(int32_t i);
int32_t HudGauge_RaceTick();
// A text of "hud.loc" ("" when the table has none).
const char* HudGauge_Text(int32_t id);
// The car's displayed speed, metres per second (never negative).
float HudGauge_DisplayedSpeed(const Car_tObj* car);
// Night track: the track's time of day is not 0.
bool HudGauge_NightTrack();
// The countdown's reduced look (display without the capability flag).
void HudGauge_SetReducedLook(bool reduced);
bool HudGauge_ReducedLook();
