// STAND-IN car audio requests; see audio_car.h.
#include "game/common/audio/audio_car.h"

#include "game/common/app/app_trace.h"

namespace {
AudioCarRequests gRequests;
}

void AudioCar_Honk(Car_tObj*, int32_t pattern, int32_t duration, int32_t startDelay) {
  ++gRequests.honks;
  gRequests.lastPattern = pattern;
  gRequests.lastDuration = duration;
  gRequests.lastDelay = startDelay;
}

void AudioCar_Siren(Car_tObj*, int32_t on) {
  ++gRequests.sirenRequests;
  gRequests.sirenOn = on;
}

AudioCarRequests& AudioCar_Requests() { return gRequests; }

void AudioCar_Update() { AppTrace_Add("AudioCar_Update"); }
void AudioCar_Reset() { AppTrace_Add("AudioCar_Reset"); }
