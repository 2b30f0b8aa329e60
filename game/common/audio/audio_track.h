// Track ambience: the scene's sound emitters (CAudioElem, "AUDIO_ELEMENT")
// and the sound records of the world's animated objects, heard through
// sixteen shared voices, "trck globals".  Emitters start when
// the listener comes within their radius + 100, repeat, restart on their
// schedule, fade with distance and give their voice up when the listener
// leaves.  Slot i plays on effect channel 57 + i: sample 0 of the on-demand
// track bank of the emitter's bank id.  Main thread, in the car-audio step.
#pragma once

#include <cstdint>

#include "kiln/cmn/vec_ops.h"

struct AudioEmitterParams;
struct Car_tObj;

constexpr int32_t kAudioTrackSlots = 16;

struct AudioTrackSlot {
  AudioEmitterParams* params = nullptr;
  int32_t voice = -1;
  int16_t bank = -1;
  int16_t repeatsLeft = 0;
};

const AudioTrackSlot& AudioTrack_Slot(int32_t i);
void AudioTrack_Init();
void AudioTrack_Reset();
void AudioTrack_Free();
// Waits (up to 640 service passes) until the banks of the emitters near the
// track's start are cached.  Prints "Loading track sounds..." and "OK" or
// "FAILED".
bool AudioTrack_LoadSounds();
// One ambience step at race tick `tick` (the listener is the car audio's).
void AudioTrack_Update(Car_tObj* car, int32_t pan, int32_t tick);
// One emitter (exposed for tests): now in steps of 8 ticks, velocity may
// be null, volume factor 0..128.
// The sound records of the world's animated objects (made at race start
// from their object definitions' sound states).
int32_t AudioTrack_AnimEmitterCount();
AudioEmitterParams* AudioTrack_AnimEmitter(int32_t record, int32_t sound);
void AudioTrack_UpdateEmitter(AudioEmitterParams* p, int32_t now, const Vec3* velocity, int32_t factor,
                              int32_t pan);

// An animatable object started moving (its bounding sphere): the scene's
// nearest sound emitter of play mode 1, by the plan distance max(|dx|, |dz|)
// + 0.25 min(|dx|, |dz|) and no farther than kAudioTriggerReach, is marked
// triggered; the next ambience step sounds it.
constexpr float kAudioTriggerReach = 5.0f;
void AudioTrack_TriggerNearest(const Vec3& centre, float radius);
