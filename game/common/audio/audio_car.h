// Positional car audio: the car-audio step and the computer drivers' horn
// and siren requests.
//
// STAND-IN: the car audio is built later.  The step only records its name
// (app_trace.h); the requests are counted and the last one kept, so the
// drivers' reactions can be checked.
#pragma once

#include <cstdint>

struct Car_tObj;

struct AudioCarRequests {
  int32_t honks;
  int32_t lastPattern, lastDuration, lastDelay;
  int32_t sirenOn;  // last siren request of any car: 1 on, 0 off
  int32_t sirenRequests;
};

void AudioCar_Update();
void AudioCar_Reset();
void AudioCar_Honk(Car_tObj* car, int32_t pattern, int32_t duration, int32_t startDelay);
void AudioCar_Siren(Car_tObj* car, int32_t on);
AudioCarRequests& AudioCar_Requests();
