// STAND-IN speech and on-demand banks; see audio_speech.h.
#include "game/common/audio/audio_speech.h"

#include <cstdio>

#include "game/common/app/app_trace.h"
#include "game/common/audio/audio_sfx.h"

void AudioSpeech_Load() { AppTrace_Add("AudioSpeech_Load"); }
void AudioSpeech_Free() { AppTrace_Add("AudioSpeech_Free"); }

void AudioSpeech_Countdown(int32_t stage) {
  if (!AppTrace_Enabled()) return;
  char name[40];
  std::snprintf(name, sizeof(name), "AudioSpeech_Countdown %d", stage);
  AppTrace_Add(name);
}

int32_t AudioSfx_RequestBank(int32_t, int32_t, bool) { return -1; }
