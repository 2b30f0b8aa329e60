// Effect playback for the whole game: every effect goes through
// AudioSfx_Play, which picks the volume from the level block and the live
// levels by a fixed rule table and turns a position angle into a pan; a
// table of 73 effect channels lets callers restart the same sample every
// frame and only update its voice.  Also the race audio lifecycle (per-race
// levels and banks, restart, pause, stop, race end) and the mute toggle.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kAudioSfxChannels = 73;

struct AudioSfxRequest {
  int32_t bank = -1;       // handle, or the on-demand markers -2, -3, -4
  int32_t sample = 0;
  int32_t position = 0;    // 16-bit angle about the listener
  int32_t volume = 127;
  int32_t bend = 64;
  int32_t pitch = 0x10000; // 16.16 rate factor
  int32_t velocity = 127;
};

struct AudioSfxChannel {
  int32_t voice = -1;
  int32_t sample = -1;
};

// The pan of a 16-bit position angle: 0 centre (64), 0x4000 right (127),
// 0x8000 63, 0xC000 left (0).
int32_t AudioSfx_Pan(int32_t position);
// The volume rule of a play and the update rule of a running channel voice.
int32_t AudioSfx_PlayVolume(const AudioSfxRequest& r);
int32_t AudioSfx_UpdateVolume(int32_t bank, int32_t sample, int32_t volume);

int32_t AudioSfx_Play(const AudioSfxRequest& request);
int32_t AudioSfx_PlayChannel(int32_t channel, int32_t sample, int32_t bend, int32_t pitch,
                             int32_t volume, int32_t position, int32_t velocity);
void AudioSfx_StopChannel(int32_t channel);
const AudioSfxChannel& AudioSfx_Channel(int32_t channel);
int32_t AudioSfx_ActiveVoices();

int32_t AudioSfx_PlayFrontEnd(int32_t sample);
void AudioSfx_PlayTriggerSound();
void AudioSfx_PlayCounterCue();
void AudioSfx_PlayWrongWayCue();
void AudioSfx_ScheduleSkyFlashSound(int32_t delay, int32_t position);
void AudioSfx_UpdateSkyFlashSound();

void AudioSfx_LoadFrontEndBank();
void AudioSfx_LoadCollisionBank();
void AudioSfx_RaceInit();
void AudioSfx_PrepareRace();
void AudioSfx_RaceEnd();
void AudioSfx_Pause();
void AudioSfx_Resume();
void AudioSfx_StopAll();
void AudioSfx_ResetForRestart();
void AudioSfx_ToggleMute();
bool AudioSfx_SoundOn();
// Effects heard from inside a closed car are muffled (a 3000 Hz low-pass
// at quality 0 and 1; the engine banks are not); the car audio sets it
// from the race camera each step.
void AudioSfx_SetMuffled(bool muffled);
bool AudioSfx_Muffled();

// The tunnel reverb's amount and flag (the car audio drives them).
int32_t AudioSfx_ReverbAmount();
void AudioSfx_SetReverb(int32_t amount);
void AudioSfx_ClearReverb();
// Switches an active reverb off.
void AudioSfx_ReverbOff();

// The live effects level (the countdown fades it in) and the five live
// levels at once (race set-up).
int32_t AudioSfx_GetLiveSfxLevel();
void AudioSfx_SetLiveSfxLevel(int32_t level);
void AudioSfx_SetLevels(int32_t music, int32_t sfx, int32_t engine, int32_t speech,
                        int32_t ambient);

// The on-demand bank of (kind, id): its handle when cached, else -1 (the
// load is queued).
int32_t AudioSfx_RequestBank(int32_t kind, int32_t id, bool wait);
