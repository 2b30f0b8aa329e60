// Sound sample data: time-stretch blocks prepared from samples, reverb
// presets, a bank of effects that carry them, and the sound files of the
// sample data folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A time-stretch block for `samples` with segments of 2h samples: for each
// segment the longest splice distance d (L/2 .. L) whose crossfade joins
// stretches of the signal nearly as alike as the best one, stored as the
// offset d - L/2.
std::vector<uint8_t> stretch_prepare(const std::vector<int16_t>& samples, int h);

// A reverb preset: three groups of damped all-pass lines (delay in ms,
// feedback and damping over 127) and the damping base.
struct ReverbLine {
  int delayms = 0, feedback = 0, damping = 0;
};
std::vector<uint8_t> reverb_preset(const std::array<std::vector<ReverbLine>, 3>& groups, int dampbase);
// A hall: four lines in group 0 and two in each of groups 1 and 2 (left and
// right differ).
std::vector<uint8_t> reverb_hall();

// A bank of effects: sample 0 a 16-bit voice-like sound with time-stretch
// data, sample 1 a resident frame-codec sound (format 4) of 6 frames.
std::vector<uint8_t> bnk_effects_bank();
// Sample 0's samples.
std::vector<int16_t> effects_voice();

// A race effects bank of `count` samples: each a short tone that plays once
// (0.1 s at `rate`, fading out), sample i at 2000 + 40 x i Hz, well above
// the engine layers' range.  The little banks of the low audio quality
// ("Lil" before the name) hold the same tones at kLittleBankRate, the
// low quality's output rate.
constexpr int32_t kLittleBankRate = 16000;
std::vector<uint8_t> race_effects_bank(int32_t count, int32_t rate = 22050);

// The level blocks of the sample sound folder: "game.spl" for races (the
// engine layers at kRaceEngineLevel, above the default 20: the sample
// engine is a plain tone) and "replay.spl" for the menus and replays (the
// master level, which scales the music, at kMenuMasterLevel); every other
// entry is its default.
constexpr int32_t kDefaultLevels[15] = {80, 127, 127, 127, 127, 95, 20, 127, 127, 127, 70, 70, 70, 70, 0};
constexpr int32_t kRaceEngineLevel = 32, kMenuMasterLevel = 100;
std::vector<int32_t> race_levels();
std::vector<int32_t> menu_levels();

// The spoken messages of the sample speech archive: message numbers 0 ..
// kSpeechMessages - 1, each a call of three notes (0.12 s apart by 0.04 s
// rests, 11025 Hz) whose pitches spell the number's three digits in base 6,
// digit d at kSpeechLowHz + d x kSpeechStepHz: above the engine layers and
// below the race effects, and no two messages alike.
constexpr int32_t kSpeechMessages = 161;
constexpr double kSpeechLowHz = 1100.0, kSpeechStepHz = 150.0;
std::array<double, 3> speech_message_tones(int32_t id);
std::vector<uint8_t> speech_message_bank(int32_t id);

// The sample track banks (sound/track.viv): the grandstand crowd's murmur,
// 1.3 s of noise in a band about kCrowdHz, and the weather vane's creak,
// 0.6 s rising from kCreakHz; both at kTrackBankRate, each small
// enough to load whole into the 32 KB speech buffer.
// The crowd's bank holds it in 4-bit ADPCM, its loudness swaying over
// kCrowdSwayTicks voice ticks (1/100 s each); the creak's in 8-bit PCM
// under an envelope that rises for kCreakAttackTicks and falls to nothing
// in kCreakDecayTicks, which ends it, its pitch wavering kCreakWaverCents
// over kCreakWaverTicks.  Nothing is drawn at random: two runs of a race
// sound the same.
constexpr double kCrowdHz = 900.0, kCreakHz = 2900.0;
// The default engine's layers' effect send (bank tag 19): the engine is
// heard through the race's reverb, a trace in the open and full under a
// roof.
constexpr int32_t kEngineEffectSend = 96;
constexpr int32_t kTrackBankRate = 11025;
constexpr int32_t kCrowdSwayTicks = 80, kCreakAttackTicks = 8, kCreakDecayTicks = 36, kCreakWaverTicks = 12,
                  kCreakWaverCents = 150;
std::vector<int16_t> crowd_murmur();
std::vector<int16_t> vane_creak();
// The storm's thunder claps, track banks kThunderFirstId .. + 8 (the sounds
// a sky flash cues at random): clap k (0-8) at kTrackBankRate, 2 + k / 10
// seconds of 4-bit ADPCM, a crack of broad noise in its first tenth of a
// second, then a rumble below kThunderTopHz rolling in three bursts.
constexpr int32_t kThunderFirstId = 991, kThunderClaps = 9;
constexpr double kThunderTopHz = 120.0;
std::vector<int16_t> thunder_clap(int32_t k);
// The crowd's cheer (track bank "cheer003.bnk", ADPCM): 1.5 s of noise in a
// wide band about kCheerHz, rising for a fifth of a second and dying away.
constexpr double kCheerHz = 1500.0;
std::vector<int16_t> crowd_cheer();

// The sample data's race sounds, in the sound folder `dir` (ending in a
// separator): the front-end and race effects banks ("fesfx.bnk" with the
// menus' 54 sounds, up to the 3D car's doors and lids 48-53,
// "SND_coll.bnk"), the default engine archive "sd7a.viv" (a positional and
// a wide 220 Hz layer in every set, over the whole engine-speed range), the
// car banks "zzzwzzz.viv" (rain and the default car banks) and the speech
// archive "zzzxeng.viv" with "oneshots.txt" naming "msg000" ..
// "msg160", every message the race speaks (speech_message_bank), the
// track banks "track.viv" ("crowd001.bnk", "creak002.bnk", "cheer003.bnk"
// and the thunder claps "thund991.bnk" .. "thund999.bnk"), the little
// banks "Lilfesfx.bnk" and "LilSND_coll.bnk" and the level blocks
// "game.spl" and "replay.spl".  Each file is saved to a temporary name, then renamed.
bool WriteRaceSounds(const std::string& dir);

// Writes the sound files of the sample data folder: "sound/effects.bnk",
// "sound/hall.fx" (a reverb preset), the song archive "zzzymus.viv" and
// the game audio's race sounds in "sound/" (WriteRaceSounds).
bool WriteSoundSampleData(const std::string& dir);

}  // namespace tools
