// What the cars need of the computer drivers.
//
// STAND-IN: the computer drivers are built later.  Until then no car is
// driven by the AI: a computer-driven car's drive slot runs the ordinary
// drive step on the AI's (zero) outputs, so it stands with its brake on; the
// update-rate gate lets every car's ground step run at the full 32 Hz.
#pragma once

#include <cstdint>

struct Car_tObj;

// Slot 0 of opponents and slot 4 of computer-driven cars.
void AI_DriveCallback(void* car);
// Slot 2 of computer-driven cars: nothing to do.
void AI_EmptyCallback(void* car);
void AI_InitCarFromSpecs(Car_tObj* car);
void AI_ResetCar(Car_tObj* car);
void AI_FreeCar(Car_tObj* car);
// The check after a collision whether the car should back off.
void AI_ReverseAfterCollisionCheck(Car_tObj* car);
// The update-rate gate of the ground step: rate in Hz (32, 16 or 8) and
// period in Sc32 steps (1, 2 or 4); false when the car skips this step.
bool AI_UpdateRateGate(Car_tObj* car, int32_t* rate, int32_t* period);
