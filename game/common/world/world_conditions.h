// What the renderer's race set-up asks of the track world: its conditions
// (weather, time of day) and its step after the track has loaded.
//
// STAND-IN: World_SetConditions and World_PostLoad; the world's conditions
// and post-load step come with the drawable world; both calls record their names (app_trace.h) and the
// conditions are kept.
#pragma once

#include <cstdint>

void World_SetConditions(int32_t weather, int32_t timeOfDay);
void World_PostLoad();
// The conditions last set.
int32_t World_Weather();
int32_t World_TimeOfDay();
