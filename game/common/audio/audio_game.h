// Game audio as the program's spine calls it.
//
// STAND-IN: game audio is built later.  Audio stays off: AudioCmn_Init
// reports that no audio runs, so race set-up switches the audio settings
// off.  The calls record their names (app_trace.h) for order checks; the
// live effects level is kept so the countdown fade-in can be observed.
#pragma once

#include <cstdint>

#include "kiln/cmn/vec_ops.h"

bool AudioCmn_Init(int32_t heapBytes, int32_t streamBytes);
void AudioCmn_Shutdown();
bool AudioCmn_Running();

void AudioSfx_StopRaceVoices();
void AudioSfx_PrepareRace();
void AudioSfx_ResetRace();
void AudioSfx_RaceInit();
void AudioSfx_Pause();
void AudioSfx_Resume();
void AudioSfx_StopAll();
void AudioSfx_StopAndReset();
void AudioSfx_LoadCollisionBank();
void AudioSfx_FreeRaceBanks();
void AudioSfx_TouchBanks();
void AudioSfx_ToggleEffects();
// The fixed trigger sound of checkpoints and finishes.
void AudioSfx_PlayTriggerSound();
// An animatable object started moving (its bounding sphere): the scene's
// nearest sound emitter of play mode 1, by the plan distance max(|dx|, |dz|)
// + 0.25 min(|dx|, |dz|) and no farther than kAudioTriggerReach, is marked
// triggered; the track ambience sounds it (STAND-IN: nothing sounds it yet).
constexpr float kAudioTriggerReach = 5.0f;
void AudioTrack_TriggerNearest(const Vec3& centre, float radius);
// The live effects level (the countdown fades it in).
int32_t AudioSfx_GetLiveSfxLevel();
void AudioSfx_SetLiveSfxLevel(int32_t level);
// The five current levels: music, effects, engine, speech, ambience.
void AudioSfx_SetLevels(int32_t music, int32_t sfx, int32_t engine, int32_t speech,
                        int32_t ambient);

void AudioSpeech_Load();
void AudioSpeech_Free();
void AudioSpeech_Countdown(int32_t stage);
// What the race end waits for: the queued speech requests and the two
// speech voices (-1 idle).  No speech ever runs here; tests set the record.
struct AudioSpeechState {
  int32_t queued = 0;
  int32_t voice[2] = {-1, -1};
};
AudioSpeechState& AudioSpeech_State();

void AudioCar_Update();
void AudioMusic_Toggle();
void AudioMusic_SetPlaylist(int32_t count, const int32_t* songs);
// The music stream's position and the position it must reach before a
// track load goes on (STAND-IN: both 0, no music is preloading).
int32_t AudioMusic_GetStreamPosition();
int32_t AudioMusic_GetPreloadTarget();
