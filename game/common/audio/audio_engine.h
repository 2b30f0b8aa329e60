// Engine audio: the local car's engine built from up to 32 looping layers of
// its own engine bank.  Each layer has a response curve over engine speed
// (four "CRDl" tables); layers are weighted by throttle (off- and
// on-throttle sets), by view (exterior layers 0..15, cockpit layers 16..31)
// and, outside the car, by which side faces the listener.  The car-audio
// step queues one state per step into a ring; the service (a per-tick hook
// of the sound library, and after each update) applies every third state,
// moving each layer's volume by at most 8 per pass.  Record 0 is the local
// car's engine, record 1 the second local player's.
//
// Engine archive: a BIG archive holding the bank (first ".bnk" entry) and
// the tables ".ect", ".elt" (exterior off/on throttle), ".cct", ".clt"
// (cockpit).  Table file, little-endian: "CRDl", version byte 2, prepared
// byte; at 32 eight signed sample numbers; at 296 eight 32-bit curve
// offsets counted from each offset field; at 328 eight more offsets (not
// used).  A curve is 512 signed bytes indexed by engine-speed index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kEngineRecords = 2;
constexpr int32_t kEngineLayers = 32;
constexpr int32_t kEngineRing = 32;

struct EngineState {
  int16_t volume, pitch, azimuth, spread, index, facing, throttle, view;
};

struct EngineVoice {
  int32_t handle = -1, volume = -1, pan = -1, pitch = -1;
};

struct EngineLayer {
  int16_t first = 512, end = 512;
  size_t data = 0;      // offset of the used stretch in the tables block
  int8_t sample = -1;   // -1: no layer
  EngineVoice main, second;
};

struct EngineAudio {
  bool loaded = false;
  int32_t params[13];
  int32_t countdown = 3;
  int32_t startVoice = -1, stopVoice = -1;
  bool finished = false, stopPlayed = false;
  int32_t volume[kEngineLayers] = {};
  int32_t azimuth = 0, spread = 0, pitch = 4096;
  int32_t bank = -1;
  EngineState ring[kEngineRing] = {};
  uint8_t write = 0, read = 0;
  EngineLayer layers[kEngineLayers];
  std::vector<int8_t> tables;
};

// The shared 129-entry volume curve (index 0..128).
extern const uint8_t kAudioCurveTable[129];

EngineAudio& AudioEngine_Record(int32_t record);
// Loads engine record 0 or 1 from the sound folder: the parameter block of
// ".SPECNAME" of the local car, the archive of the (bare) sound name or the
// default "sd7a".  Returns the bank's size (0 when no bank was loaded).
int32_t AudioEngine_Load(int32_t record, const char* soundName);
void AudioEngine_StartService();
void AudioEngine_StopService();
// Queues one state and runs the service.  Volume 0..; rpm fraction and
// facing in 16.16; throttle 0..255 (-1 = engine off); view 0..3; pitch
// factor 16.16; azimuth 16-bit angle.
void AudioEngine_Update(int32_t record, int32_t volume, int32_t rpmFraction, int32_t throttle,
                        int32_t view, int32_t pitchFactor, int32_t azimuth, int32_t facing);
void AudioEngine_Service();
int32_t AudioEngine_GetViewLevel(int32_t view);
void AudioEngine_StopVoices();
void AudioEngine_Reset();
void AudioEngine_Free();
// The crowd scale (0..128) that widens the cockpit layers' spread.
void AudioEngine_SetCrowdScale(int32_t scale);
