// Prop vehicles: the loose objects of a track's world (signs, crates,
// pylons, bushes) driven by the car simulation.  One set-up record per
// smackable body of the world is made when a race is set up; each prop
// vehicle takes its mass, impact sound kind, collision points and box from
// its body and starts at the body's rest pose, asleep.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/world/smack_body.h"
#include "kiln/cmn/math.h"

struct Car_tObj;

// The world's smackable body list: the loaded world installs it (and
// clears it before its bodies are freed); tests install their own.  The
// list is not owned.
void PropVehicles_SetBodies(const std::vector<SmackBody*>& bodies);
const std::vector<SmackBody*>& PropVehicles_Bodies();

// Impact sub-kind of a body's audio type (19 for unknown types).
int32_t PropVehicle_KindOfAudio(int32_t audioType);

// Counts the world's smackable bodies into NUMSMACKABLES (at most the 128
// vehicles less NUMCARS: a prop vehicle finds its body by the 7-bit car
// number of its identity) and fills their set-up records.
void PropVehicles_InitSetup();
void PropVehicles_Setup();
// Fills the first count prop set-up records (kept apart from the game
// set-up block); PropVehicles_SetupRecord gives record index.
void PropVehicles_FillSetups(int32_t count);
struct GameSetupCar* PropVehicles_SetupRecord(int32_t index);
// Whether the identity's car number names one of the world's bodies.
bool PropVehicle_HasBody(int32_t identity);

// Mass, impact kind, collision points and box from the car's body; false
// (reported, nothing changed) when the identity names no body.
bool PropVehicle_SetupPhysics(Car_tObj* car, int32_t identity);
// Puts the prop vehicle at its body's rest pose, asleep.
void PropVehicle_Place(Car_tObj* car);
// Unbinds the body from a prop vehicle that is freed.
void PropVehicle_Release(Car_tObj* car);
