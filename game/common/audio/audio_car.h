// Positional car audio: the local players' cars (engine, road noise, horn)
// and up to four other cars nearest the listener (engine layers from their
// own banks plus a generic layer, horns), each with distance attenuation, a
// Doppler pitch factor and a pan from the race camera.  AudioCar_Update is
// the car-audio step (32 a second, main thread).
#pragma once

#include <cstdint>

#include "game/common/audio/audio_camera.h"

struct Car_tObj;

constexpr int32_t kAudioCarEntries = 4;

struct AudioCarEntry {
  Car_tObj* car = nullptr;
  bool release = false;
  int32_t relSpeed = 0;       // 16.16
  int32_t distance2 = 4900;   // whole metres squared, capped
  int32_t hornCountdown = 0, hornLength = 0, hornPause = 0, hornRepeats = 0;
  bool hornFlag = false;
};

struct AudioPlayerEntry {
  Car_tObj* car = nullptr;
  int32_t relSpeed = 0;
  int32_t hornPlaying = 0;
};

struct AudioSiren {
  bool active = false;
  int32_t voice = -1;
  int32_t marker = 0;   // -1 the alternative sound, else the running siren count
  int32_t bend = 32;
  int32_t updates = 0;
};

struct AudioCarState {
  AudioListener listener;
  AudioCarEntry entries[kAudioCarEntries];
  AudioPlayerEntry players[2];
  int32_t crowd = 128;
  int32_t smoothing[9] = {};
  AudioSiren sirens[6];   // 0..3 the positional entries, 4 and 5 the local players
  int32_t sirenCount = 0;
};

AudioCarState& AudioCar_State();
void AudioCar_Reset();
void AudioCar_Update();
// Sets the listener used by the next positional calls (the step fetches it
// from the race camera).
void AudioCar_SetListener(const AudioListener& l);
// 16.16 Doppler factor of a source (velocity may be null); negative when
// the source approaches at the speed of sound or faster.
int32_t AudioCar_Doppler(const Vec3& position, const Vec3* velocity);
// The source's 16-bit position angle about the listener.
int32_t AudioCar_Pan(const AudioListener& listener, const Vec3& position);
// 2048 / (distance + 2), distance in 16.16 metres.
int32_t AudioCar_Attenuation(int32_t distance16);
// Fills the positional entries from the cars nearest the listener.
void AudioCar_AssignChannels(int32_t player, int32_t first, int32_t count);
void AudioCar_SirenStart(int32_t entry, bool alternative);
void AudioCar_SirenUpdate(int32_t entry, int32_t volume, int32_t doppler, int32_t angle, bool alternative);
void AudioCar_SirenStop(int32_t entry);
void AudioCar_Honk(Car_tObj* car, int32_t repeats, int32_t length, int32_t pause);
void AudioCar_Siren(Car_tObj* car, int32_t on);
