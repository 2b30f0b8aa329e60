// The common module of the game's audio layer: starts the sound library at
// the quality the user chose, owns the audio heap it runs in, keeps the
// eight bank slots every other audio module names its banks by, and holds
// the level block and the user's live levels that every volume formula
// multiplies in.  Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SNDCAPS;

constexpr int32_t kAudioHeapBytes = 262144;
constexpr int32_t kAudioBankSlots = 8;
// Markers of the banks loaded on demand (see the bank cache).
constexpr int32_t kAudioBankTrack = -2;
constexpr int32_t kAudioBankCar = -3;
constexpr int32_t kAudioBankSpeech = -4;

struct AudioBankSlot {
  int32_t handle = -1;            // -1 empty; -2 / -3 on-demand markers
  std::vector<uint8_t> image;     // the bank image the library reads in place
};

// The level block: fifteen 0..127 entries, loaded over the defaults from a
// ".spl" file of little-endian 32-bit integers.
enum AudioLevelEntry : int32_t {
  kLevelMaster = 0, kLevelSpeech, kLevelFrontEnd, kLevelTrackBanks, kLevelCountdown,
  kLevelSiren, kLevelEngine, kLevelImpacts, kLevelOwnEngineFx, kLevelEffects, kLevelCarBanks,
  kLevelSample16, kLevelHorns, kLevelUnused13, kLevelSample15, kLevelCount
};

struct AudioLiveLevels {
  int32_t music = 127, sfx = 127, engine = 127, speech = 127, ambient = 127;
};

struct AudioCmnState {
  bool enabled = true;
  std::vector<uint8_t> heap;  // empty while audio is off
  int32_t appliedQuality = 0;
  int32_t appliedMusicBuffer = 0;
  bool noDevice = false;  // the library's last start found no sound device
  AudioLiveLevels live;
  int32_t levels[kLevelCount];
  AudioBankSlot slots[kAudioBankSlots];
};

AudioCmnState& AudioCmn_State();
// The level block's defaults.
void AudioCmn_ResetLevels();
// Reads a level block over the current one; a shorter file leaves the rest.
// False when the file cannot be read.
bool AudioCmn_LoadLevels(const char* path, int32_t* block, int32_t count);
// The sound directory (install path 30), "" when none is set.
const char* AudioCmn_SoundDir();
// The full name of a sound data file: under the installation folder when it
// is there, else under the CD's (a name given as an absolute path stands as
// it is).  False, *path empty, when neither holds it.
bool AudioCmn_ResolveData(const std::string& name, std::string* path);
// Opens a sound data file for reading through AudioCmn_ResolveData; null
// when it is missing or no regular file.  *path, when given, gets the name
// opened.
std::FILE* AudioCmn_OpenData(const char* who, const std::string& name, std::string* path = nullptr);

bool AudioCmn_Init(int32_t musicBufferSize, int32_t musicArg);
bool AudioCmn_Configure();
void AudioCmn_Shutdown();
void AudioCmn_Reconfigure(int32_t off, int32_t unused1, int32_t quality, int32_t musicBufferSize,
                          int32_t unused2);
// True while the library runs and game audio is active.
bool AudioCmn_Running();
// True when the library's last start failed for want of a sound device (the
// game then runs silent, its sound set off), false when it started or the
// sound was switched off.
bool AudioCmn_NoDevice();
int32_t AudioCmn_LoadBank(const char* name, int32_t slot);
int32_t AudioCmn_AddBank(const char* name, std::vector<uint8_t> image, int32_t slot);
void AudioCmn_FreeBankSlots();
void AudioCmn_TouchBankSlots();
void AudioCmn_EffectsOn();
void AudioCmn_EffectsOff();
int32_t AudioCmn_ScaleByMaster(int32_t level);
// Fills the library's configuration for quality 0..2 over its capabilities.
void AudioCmn_FillConfig(SNDCAPS& caps, int32_t quality);

// 16.16 quotient of two 16.16 numbers, in 64-bit arithmetic (0 for b = 0;
// saturated to the 32-bit range).
int32_t Fixed16_Div(int32_t a, int32_t b);
int32_t Fixed16_DivLong(int32_t a, int32_t b);
