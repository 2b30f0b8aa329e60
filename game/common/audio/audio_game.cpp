// STAND-IN game audio; see audio_game.h.
#include "game/common/audio/audio_game.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "game/common/app/app_trace.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/world/scene_file.h"

namespace {
// Answers the game's audio calls with no sound behind them: start-up reports failure, the running
// query says false and the stream queries give 0. The effect level is the one setting kept, shared
// through this atomic by two setters and a getter. The search for the nearest trigger does real
// work on the scene's elements.
std::atomic<int32_t> gLiveSfx{0};
}

bool AudioCmn_Init(int32_t, int32_t) {
  APP_TRACE_CALL();
  return false;
}
bool AudioCmn_Running() { return false; }
APP_TRACED(AudioCmn_Shutdown)
APP_TRACED(AudioSfx_StopRaceVoices)
APP_TRACED(AudioSfx_PrepareRace)
APP_TRACED(AudioSfx_ResetRace)
APP_TRACED(AudioSfx_RaceInit)
APP_TRACED(AudioSfx_Pause)
APP_TRACED(AudioSfx_Resume)
APP_TRACED(AudioSfx_StopAll)
APP_TRACED(AudioSfx_StopAndReset)
APP_TRACED(AudioSfx_LoadCollisionBank)
APP_TRACED(AudioSfx_FreeRaceBanks)
APP_TRACED(AudioSfx_TouchBanks)
APP_TRACED(AudioSfx_ToggleEffects)
APP_TRACED(AudioSfx_PlayTriggerSound)
APP_TRACED(AudioSpeech_Load)
APP_TRACED(AudioSpeech_Free)
APP_TRACED(AudioCar_Update)
APP_TRACED(AudioMusic_Toggle)

int32_t AudioSfx_GetLiveSfxLevel() { return gLiveSfx.load(); }
void AudioSfx_SetLiveSfxLevel(int32_t level) { gLiveSfx.store(level); }
void AudioSfx_SetLevels(int32_t, int32_t sfx, int32_t, int32_t, int32_t) { gLiveSfx.store(sfx); }

AudioSpeechState& AudioSpeech_State() {
  static AudioSpeechState state;
  return state;
}

void AudioSpeech_Countdown(int32_t stage) {
  // Checked first so that nothing is formatted while tracing is off.
  if (!AppTrace_Enabled()) return;
  char name[40];
  std::snprintf(name, sizeof(name), "AudioSpeech_Countdown %d", stage);
  AppTrace_Add(name);
}

void AudioMusic_SetPlaylist(int32_t, const int32_t*) {}

int32_t AudioMusic_GetStreamPosition() { return 0; }
int32_t AudioMusic_GetPreloadTarget() { return 0; }

void AudioTrack_TriggerNearest(const Vec3& centre, float radius) {
  (void)radius;  // the nearness is the centre's alone
  CAudioElem* nearest = nullptr;
  float best = kAudioTriggerReach;
  for (CSceneElem* e : Scene_GetElements()) {
    auto* a = dynamic_cast<CAudioElem*>(e);
    if (!a || a->GetPlayMode() != 1) continue;
    const float dx = std::fabs(a->Position().x - centre.x);
    const float dz = std::fabs(a->Position().z - centre.z);
    // Estimates the ground distance without a square root, ignoring height: offsets 3 and 4 give 4
    // + 0.75 = 4.75, where the true distance is 5.
    const float d = std::max(dx, dz) + 0.25f * std::min(dx, dz);
    // An element exactly at the reach still counts, and of two equally near ones the later in the
    // scene list wins.
    if (d <= best) {
      best = d;
      nearest = a;
    }
  }
  if (nearest) nearest->SetTriggered(1);
}
