// Positional car audio: the local players' cars (engine, road noise, wind,
// turbo whine, gear clunk, tyres, impacts, horn, siren) and up to four other
// cars nearest the listener (engine layers from their own banks plus a
// generic layer, their events, horns and sirens), each with distance
// attenuation, a Doppler pitch factor and a pan from the race camera.  Also
// the tunnel reverb and the wrong-way beep.  AudioCar_Update is the
// car-audio step (32 a second, main thread).
#pragma once

#include <cstdint>

#include "game/common/audio/audio_camera.h"

struct Car_tObj;
struct CarSoundEvent;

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
  bool hornEnded = false;   // the horn sample ran out while held
};

// The wind buffet's wandering level and 16.16 pitch.
struct AudioWind {
  int32_t level = 40, levelStep = 0;
  int32_t pitch = 64036, pitchStep = 0;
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
  int32_t impactCooldown = 0;    // an impact plays only when its strength / 16 exceeds it
  int32_t impactMemory[17];      // each sound group's last random choice (-1 none)
  int32_t wrongWay[9] = {};      // steps each car number spent going the wrong way
  int32_t scrape[9] = {};        // each car's scrape level (0 silent)
  int32_t eventBend[73] = {};    // bend latched when an event channel's sample started
  int32_t pathAngle[2] = {};     // each player's path direction as the listener sees it
  AudioWind wind;
};

AudioCarState& AudioCar_State();
void AudioCar_Reset();
void AudioCar_Update();
// Sets the listener used by the next positional calls (the step fetches it
// from the race camera).
void AudioCar_SetListener(const AudioListener& l);
// Called at the end of every car-audio step with the race tick (tools and
// tests: a stepped output device follows the race clock).  Null for none.
using AudioCarStepObserver = void (*)(int32_t tick);
void AudioCar_SetStepObserver(AudioCarStepObserver observer);
// Holds the steps to a listener of the caller's in place of the race
// camera's (null lets the camera lead again); for tools and tests.
void AudioCar_PinListener(const AudioListener* l);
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
// The tyre channel (18 or 20) of a car sound event, -1 for an impact.
int32_t AudioCar_EventChannel(const CarSoundEvent& event);
// One event: an impact (channel -1; played on the one-shot channel unless
// the cooldown holds it back) or a tyre sound on its channel, with strength
// and distance in 16.16.  Materials a and b pick the sample.
void AudioCar_PlayEvent(int32_t channel, int32_t a, int32_t b, int32_t strength, int32_t dist16, int32_t angle,
                        Car_tObj* car);
// One of the impact sounds of materials a and b (0 none); a sound group
// never repeats its last choice.
int32_t AudioCar_PickImpactSample(int32_t c, int32_t a, int32_t b);
// One step of a local car's wrong-way count (steps moving against the
// path's direction, not in reverse gear); true when the cue sounded, after
// 2, 3 and 4 s.
bool AudioCar_WrongWayStep(Car_tObj* car);
// Race start: throttle smoothing, impact memory, wrong-way counts, wind and
// sirens cleared.
void AudioCar_ClearRaceState();
// Race shutdown, once the cars are destroyed: the player and positional
// entries let go of them (the next race picks its own at start-up).
void AudioCar_ForgetCars();
void AudioCar_Siren(Car_tObj* car, int32_t on);
