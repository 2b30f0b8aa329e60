// What the renderer's race set-up asks of the track world: its conditions
// (weather, time of day, from the race set-up) and its step after the track
// has loaded.  BWorld::Load files every article, builds the drawable faces
// and binds the track's material set, so the post-load step has nothing
// left to do; it stays the renderer's one call into the world at that point.
#pragma once

#include <cstdint>

void World_SetConditions(int32_t weather, int32_t timeOfDay);
void World_PostLoad();
// The conditions last set.
int32_t World_Weather();
int32_t World_TimeOfDay();
