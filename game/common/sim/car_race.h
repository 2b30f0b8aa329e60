// The cars of a race as the race session reaches them: create the cars of
// the race and register their per-tick callbacks, place them for a start,
// clear their per-tick sound events, free them.
//
// STAND-IN: the car object and its physics are built later.  These cars are
// plain records: each registers six entries in "Sc32" (track position 6,
// controls 21, drive 30, ground 30, collisions 40, housekeeping 50) and two
// in "Sc64" (race progress 25, integration 30) as the real cars do; the
// controls step takes the car's current control frame, the others only
// count.  With tracing on (app_trace.h) every step records "car<i>.<step>".
#pragma once

#include <cstdint>

#include "game/common/app/control_state.h"

struct CallbackList;

// Creates NUMCARS + NUMSMACKABLES cars and registers their entries.
void Car_CreateAll(CallbackList* sc32, CallbackList* sc64);
// Removes every car's entries and frees the cars.
void Car_DestroyAll(CallbackList* sc32, CallbackList* sc64);
void Car_PlaceAllForStart();
void Car_ClearSoundEvents();
// The world's prop vehicles are counted and their set-up records made
// (NUMSMACKABLES); the stand-in world has none.
void PropVehicles_Setup();

int32_t Car_Count();
// The kind flags of car i (derived from .CLASS), 0 without such a car.
int32_t Car_KindFlags(int32_t car);
// The control frame car i took in its last controls step.
ControlState Car_LastControls(int32_t car);
// How many controls steps car i has run.
int32_t Car_ControlSteps(int32_t car);
