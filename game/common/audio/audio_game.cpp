// STAND-IN game audio; see audio_game.h.
#include "game/common/audio/audio_game.h"

#include <atomic>
#include <cstdio>

#include "game/common/app/app_trace.h"

namespace {
std::atomic<int32_t> gLiveSfx{0};
}

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }

bool AudioCmn_Init(int32_t, int32_t) {
  AppTrace_Add("AudioCmn_Init");
  return false;
}
bool AudioCmn_Running() { return false; }
TRACED(AudioCmn_Shutdown)
TRACED(AudioSfx_StopRaceVoices)
TRACED(AudioSfx_PrepareRace)
TRACED(AudioSfx_ResetRace)
TRACED(AudioSfx_RaceInit)
TRACED(AudioSfx_Pause)
TRACED(AudioSfx_Resume)
TRACED(AudioSfx_StopAll)
TRACED(AudioSfx_StopAndReset)
TRACED(AudioSfx_LoadCollisionBank)
TRACED(AudioSfx_FreeRaceBanks)
TRACED(AudioSfx_TouchBanks)
TRACED(AudioSfx_ToggleEffects)
TRACED(AudioSfx_PlayTriggerSound)
TRACED(AudioSpeech_Load)
TRACED(AudioSpeech_Free)
TRACED(AudioCar_Update)
TRACED(AudioMusic_Toggle)

int32_t AudioSfx_GetLiveSfxLevel() { return gLiveSfx.load(); }
void AudioSfx_SetLiveSfxLevel(int32_t level) { gLiveSfx.store(level); }
void AudioSfx_SetLevels(int32_t, int32_t sfx, int32_t, int32_t, int32_t) { gLiveSfx.store(sfx); }

AudioSpeechState& AudioSpeech_State() {
  static AudioSpeechState state;
  return state;
}

void AudioSpeech_Countdown(int32_t stage) {
  if (!AppTrace_Enabled()) return;
  char name[40];
  std::snprintf(name, sizeof(name), "AudioSpeech_Countdown %d", stage);
  AppTrace_Add(name);
}

void AudioMusic_SetPlaylist(int32_t, const int32_t*) {}

int32_t AudioMusic_GetStreamPosition() { return 0; }
int32_t AudioMusic_GetPreloadTarget() { return 0; }
