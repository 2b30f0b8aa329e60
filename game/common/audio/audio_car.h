// Requests of the computer drivers to a car's sounds: horn patterns and the
// siren.
//
// STAND-IN: the car audio is built later.  Until then the requests are only
// counted and the last one kept, so the drivers' reactions can be checked.
#pragma once

#include <cstdint>

struct Car_tObj;

struct AudioCarRequests {
  int32_t honks;
  int32_t lastPattern, lastDuration, lastDelay;
  int32_t sirenOn;  // last siren request of any car: 1 on, 0 off
  int32_t sirenRequests;
};

void AudioCar_Honk(Car_tObj* car, int32_t pattern, int32_t duration, int32_t startDelay);
void AudioCar_Siren(Car_tObj* car, int32_t on);
AudioCarRequests& AudioCar_Requests();
