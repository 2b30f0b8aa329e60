// What the cars need of the computer drivers: the per-car callbacks, the AI
// field set-up from the specs and its reset, and the update-rate gate of the
// ground step.
#pragma once

#include <cstdint>

struct Car_tObj;

// Slot 0 of opponents and slot 4 of computer-driven cars: AI_DriveCallback
// (ai_drive.h).  Racers return at once (their behaviour state drives them).
#include "game/common/ai/ai_drive.h"
// Slot 2 of computer-driven cars: nothing to do.
void AI_EmptyCallback(void* car);
void AI_InitCarFromSpecs(Car_tObj* car);
void AI_ResetCar(Car_tObj* car);
// Frees the car's AI extras (its braking record).
void AI_FreeCar(Car_tObj* car);
// The check after a collision whether the car should back off
// (AI_ReverseAfterCollision).
void AI_ReverseAfterCollisionCheck(Car_tObj* car);
// The update-rate gate of the ground step (row 3 of the gate): rate in Hz
// (32, 16 or 8) and period in Sc32 steps (1, 2 or 4); false when the car
// skips this step.
bool AI_UpdateRateGate(Car_tObj* car, int32_t* rate, int32_t* period);
