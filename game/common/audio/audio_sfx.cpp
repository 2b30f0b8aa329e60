// Effect playback, channels and the race audio lifecycle; see audio_sfx.h.
#include "game/common/audio/audio_sfx.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_car.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_engine.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/audio/audio_track.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/synctask.h"
#include "sound/snd.h"

namespace {

// Turns the game's sound requests into driver voices and carries the sounds through a race. A play
// picks its volume by a rule on bank and sample, then uses a loaded bank or asks the cache for
// one. Channels keep one voice each, which later calls adjust instead of restarting. For a race
// the banks are loaded into slots, old sounds are cleared and state reset, and the end frees it
// all. Levels live in two places: the live ones scale playback, while the setup block holds the
// copies that pausing, resuming and muting move to and fro.
AudioSfxChannel gChannels[kAudioSfxChannels];
int32_t gActiveVoices = 0;
bool gSoundOn = true;
int32_t gReverbAmount = 0;
bool gReverbActive = false;
// A delayed sound: sample -1 means none is waiting, and the countdown is in update calls.
struct SkyFlash {
  int32_t countdown = 0, sample = -1, position = 0;
} gSkyFlash;

// The bank slot of each channel when the sample rules do not decide it.
int32_t ChannelSlot(int32_t ch) {
  // The tests run upwards, so each range begins where the one above it ended: 6 to 29 give slot 3,
  // 30 to 33 slot 5.
  if (ch <= 3) return 3;
  if (ch == 4) return 0;
  if (ch == 5) return 2;
  if (ch <= 29) return 3;
  if (ch <= 33) return 5;
  if (ch <= 37) return 3;
  if (ch == 38) return 5;
  if (ch <= 42) return 2;
  if (ch == 43) return 0;
  if (ch == 44) return 1;
  if (ch <= 48) return 2;
  if (ch <= 50) return 0;
  if (ch == 51) return 3;
  if (ch <= 71) return 5;
  return 0;
}

int32_t SlotHandle(int32_t slot) { return AudioCmn_State().slots[slot].handle; }
int32_t Level(int32_t entry) { return AudioCmn_State().levels[entry]; }
AudioLiveLevels& Live() { return AudioCmn_State().live; }

bool Off() { return gGameSetup.audioOff != 0; }
int32_t Quality() { return AudioCmn_State().appliedQuality; }

// Three 0..127 levels multiplied: 127^3 scales to 83.
int32_t Scale3(int32_t a, int32_t b, int32_t c) {
  // The product is 64-bit because AudioSfx_Play passes the requested volume on without limiting it
  // first.
  return static_cast<int32_t>(int64_t(a) * b * c * 85 >> 21);
}

bool IsEngineBank(int32_t bank) { return bank == SlotHandle(0) || bank == SlotHandle(1); }

// While set, voices outside the engine banks get a low-pass of 3000, at qualities up to 1 only.
bool gMuffled = false;

void LiveFromKeys() {
  Live() = {gGameSetup.musicLevel, gGameSetup.sfxLevel, gGameSetup.engineLevel,
            gGameSetup.speechLevel, gGameSetup.ambientLevel};
}

// Clearing both fields matters: a remembered sample would make AudioSfx_PlayChannel think it is
// still sounding.
void StopEveryChannel() {
  for (AudioSfxChannel& c : gChannels) {
    if (c.voice >= 0) SNDstop(c.voice);
    c.voice = -1;
    c.sample = -1;
  }
}

// The voices go on silently and keep their channels, so the next AudioSfx_PlayChannel update makes
// them heard again.
void SilenceChannels() {
  for (const AudioSfxChannel& c : gChannels)
    if (c.voice >= 0) SNDvol(c.voice, 0);
}

void RampMaster() {
  // Ends at full volume whatever the level was before; callers first set the master to 0 while
  // they cut voices.
  for (int32_t i = 0; i <= 127; ++i) SNDmastervol(i);
}

std::string SoundFile(const char* name) {
  std::string s = AudioCmn_SoundDir();
  // The prefix goes before the file name, not the folder: "fesfx" is read as "Lilfesfx".
  if (Quality() == 2) s += "Lil";
  return s + name;
}

void LoadRaceLevels() {
  AudioCmn_ResetLevels();
  const std::string path =
      std::string(AudioCmn_SoundDir()) + (gGameSetup.replay >= 2 ? "replay.spl" : "game.spl");
  AudioCmn_LoadLevels(path.c_str(), AudioCmn_State().levels, kLevelCount);
}

// Whether the banks the race start waits for are cached: rain.bnk in the
// rain, and both banks of every computer-driven rival (setup car i owns
// ids 2i + 1 and 2i + 2).  Asking queues what is missing.
bool RaceBanksCached() {
  bool all = true;
  // `all` stands last in the expression so that the request is made even after an earlier bank was
  // missing; otherwise only one bank would be queued per pass.
  if (gGameSetup.weather == 1 && AudioSpeech_HasEntry(1, 0)) all = AudioSfx_RequestBank(1, 0, false) >= 0 && all;
  const int32_t cars = std::clamp(gGameSetup.numCars, 0, 8);
  for (int32_t i = 0; i < cars; ++i) {
    if (gGameSetup.cars[i].carClass != 2) continue;
    for (int32_t id : {2 * i + 1, 2 * i + 2})
      if (AudioSpeech_HasEntry(1, id)) all = AudioSfx_RequestBank(1, id, false) >= 0 && all;
  }
  return all;
}

}  // namespace

// Folds a 16-bit angle into a pan of 0 to 127, with front and back alike: 0 gives 64, 0x4000 gives
// 127, 0x8000 gives 63 and 0xC000 gives 0. The mask wraps negative and larger angles.
int32_t AudioSfx_Pan(int32_t p) {
  p &= 0xFFFF;
  if (p >= 0x4000 && p < 0xC000) return (0xBFFF - p) >> 8;
  return ((p + 0x4000) >> 8) & 255;
}

namespace {
// The first volume rule of a play that matches, 1..10.
int32_t PlayRule(const AudioSfxRequest& r) {
  // Bank tests come before most sample tests because the order decides: sample 12 from slot 2's
  // bank follows rule 2, not rule 4.
  const int32_t s = r.sample, b = r.bank;
  if (b == kAudioBankSpeech) return 1;
  if (b == SlotHandle(2)) return 2;
  if (b == SlotHandle(5)) return 3;
  if (s == 12 || s == 13) return 4;
  if (IsEngineBank(b) && s == 2) return 5;
  if (s >= 3 && s <= 5 && b == SlotHandle(0)) return 6;
  if (s >= 17 && s <= 28) return 7;
  if (s == 10 || s == 11) return 8;
  if (s == 15) return 9;
  return 10;
}
}  // namespace

int32_t AudioSfx_PlayVolume(const AudioSfxRequest& r) {
  const AudioLiveLevels& l = Live();
  const int32_t v = r.volume;
  switch (PlayRule(r)) {
    // Speech ignores the requested volume; both levels at 127 give 83, the same top as Scale3.
    case 1: return static_cast<int32_t>(int64_t(l.speech) * Level(kLevelCountdown) * 85 >> 14);
    case 2: return Scale3(l.engine, Level(kLevelCarBanks), v);
    case 3: return Scale3(l.ambient, Level(kLevelTrackBanks), v);
    case 4: return l.sfx * v >> 7;
    // Here the request is a plain multiplier: level 50 with a request of 2 gives 100, and anything
    // higher stops at 127.
    case 5: return std::min(127, l.sfx * v);
    case 6: return Scale3(Level(kLevelOwnEngineFx), l.sfx, v);
    case 7: return Scale3(Level(kLevelImpacts), l.sfx, v);
    case 8: return Scale3(Level(kLevelHorns), l.ambient, v);
    case 9: return Scale3(Level(kLevelSample15), l.engine, v);
    default: {
      int32_t vol = Scale3(Level(kLevelEffects), l.sfx, v);
      // Reverb takes volume from the direct sound: an amount of 75 halves it.
      if (r.sample >= 48) vol = vol * (150 - gReverbAmount) / 150;
      return vol;
    }
  }
}

// Volume for a channel voice already sounding. Its rules are not those of PlayRule: sample 16 has
// its own level here, and samples 12 and 13 take the general effects level.
int32_t AudioSfx_UpdateVolume(int32_t b, int32_t s, int32_t v) {
  const AudioLiveLevels& l = Live();
  if (b == SlotHandle(2)) return Scale3(l.engine, Level(kLevelCarBanks), v);
  if (b == SlotHandle(5)) return Scale3(l.ambient, Level(kLevelTrackBanks), v);
  if (s == 16) return Scale3(Level(kLevelSample16), l.ambient, v);
  if (s >= 3 && s <= 5 && b == SlotHandle(0)) return Scale3(l.sfx, Level(kLevelOwnEngineFx), v);
  if (s >= 17 && s <= 28) return Scale3(Level(kLevelImpacts), l.sfx, v);
  if (s == 10 || s == 11) return Scale3(Level(kLevelHorns), l.ambient, v);
  if (s == 15) return Scale3(Level(kLevelSample15), l.engine, v);
  return Scale3(Level(kLevelEffects), l.sfx, v);
}

int32_t AudioSfx_Play(const AudioSfxRequest& r) {
  if (!AudioCmn_Running()) return -1;
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  int32_t bank = r.bank, sample = r.sample;
  // Limited before the cast, since a value above 127 would not fit the signed byte.
  p.volume = static_cast<int8_t>(std::clamp(AudioSfx_PlayVolume(r), 0, 127));
  if (r.sample >= 48 && PlayRule(r) == 10)
    p.send = static_cast<int8_t>(std::clamp(127 - r.velocity, 0, 127));
  p.bend = static_cast<int8_t>(std::clamp(r.bend, 0, 127));
  // A request of 0x10000 becomes 0x1000; the lower limit keeps the pitch from reaching 0.
  p.pitch = static_cast<uint16_t>(std::clamp(r.pitch >> 4, 1, 0xFFFF));
  p.positional = 0;
  p.pan = static_cast<int8_t>(AudioSfx_Pan(r.position));
  p.velocity = static_cast<int8_t>(std::clamp(r.velocity, 0, 127));
  if (gMuffled && !IsEngineBank(bank) && Quality() <= 1) p.lowpass = 3000;
  ++gActiveVoices;
  // Values below -1 name a family of cached banks, not a loaded one. The sample number then picks
  // the bank, and sample 0 inside it is what plays.
  if (bank < -1) {
    const int32_t kind = bank == kAudioBankSpeech ? 2 : bank == kAudioBankCar ? 1 : 0;
    bank = AudioSfx_RequestBank(kind, sample, false);
    sample = 0;
  }
  // The bank is not ready; the request above has queued it, so a later try can succeed.
  if (bank < 0) return -1;
  const int32_t h = SNDplay(bank, sample, &p);
  return h >= 0 ? h : -1;
}

// Meant to be called repeatedly while a sound lasts. The same sample adjusts the running voice,
// another sample fades the old voice and starts anew, and a finished one starts again. Gives the
// voice, or -1.
int32_t AudioSfx_PlayChannel(int32_t ch, int32_t sample, int32_t bend, int32_t pitch, int32_t volume,
                             int32_t position, int32_t velocity) {
  if (ch < 0 || ch >= kAudioSfxChannels || !AudioCmn_Running()) return -1;
  bend = std::clamp(bend, 0, 127);
  volume = std::clamp(volume, 0, 127);
  int32_t bank;
  if ((ch >= 30 && ch <= 33) || ch == 38 || ch >= 52) bank = SlotHandle(5);
  else if ((ch >= 10 && ch <= 17) || ch == 28 || ch == 29) bank = SlotHandle(2);
  else if (sample == 6 || sample == 10 || sample == 11) bank = SlotHandle(3);
  else bank = SlotHandle(ChannelSlot(ch));
  AudioSfxChannel& c = gChannels[ch];
  const AudioSfxRequest req{bank, sample, position, volume, bend, pitch, velocity};
  // Channel 51 starts a new voice on each call and never adjusts or fades the last one, so its
  // plays are taken out of the tally at once.
  if (ch == 51) {
    c.voice = AudioSfx_Play(req);
    --gActiveVoices;
    return c.voice;
  }
  if (c.sample == sample && c.voice >= 0) {
    // Forgetting a finished voice makes the sample differ below, which starts it again in this
    // same call.
    if (SNDdone(c.voice)) {
      c.voice = -1;
      c.sample = -1;
    } else if (bank < -1 && AudioSfx_RequestBank(bank == kAudioBankCar ? 1 : 0, sample, false) == -1) {
      c.voice = -1;
      c.sample = -1;
    }
  }
  if (c.sample != sample) {
    if (c.voice >= 0) {
      SNDfade(c.voice, 25, -1);
      --gActiveVoices;
    }
    c.voice = AudioSfx_Play(req);
    // A failed play leaves no sample remembered, so the next call retries, for instance while a
    // bank is still being read.
    c.sample = c.voice >= 0 ? sample : -1;
    return c.voice;
  }
  if (c.voice < 0) {
    c.sample = -1;
    return c.voice;
  }
  SNDvol(c.voice, std::clamp(AudioSfx_UpdateVolume(bank, sample, volume), 0, 127));
  SNDpan(c.voice, AudioSfx_Pan(position));
  SNDbend(c.voice, bend);
  SNDpitch(c.voice, std::clamp(pitch >> 4, 1, 0xFFFF));
  // The filter is set both ways on each update, so a voice started while muffled opens up again at
  // 65535.
  if (!IsEngineBank(bank) && Quality() <= 1) SNDlowpass(c.voice, gMuffled ? 3000 : 65535);
  return c.voice;
}

void AudioSfx_StopChannel(int32_t ch) {
  if (ch < 0 || ch >= kAudioSfxChannels || !AudioCmn_Running()) return;
  AudioSfxChannel& c = gChannels[ch];
  if (c.voice < 0) return;
  SNDfade(c.voice, 5, -1);
  --gActiveVoices;
  c.voice = -1;
  c.sample = -1;
}

// A channel number out of range gives a shared empty channel, so callers need no check.
const AudioSfxChannel& AudioSfx_Channel(int32_t ch) {
  static const AudioSfxChannel kNone{};
  return ch >= 0 && ch < kAudioSfxChannels ? gChannels[ch] : kNone;
}
int32_t AudioSfx_ActiveVoices() { return gActiveVoices; }

// Returns the voice tally, not a voice, so the sound cannot be adjusted afterwards.
int32_t AudioSfx_PlayFrontEnd(int32_t sample) {
  if (Off() || !AudioCmn_Running()) return gActiveVoices;
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t sfx = Live().sfx;
  // The effects level is used twice, which makes the volume fall faster than the setting: halving
  // the level leaves about a quarter.
  p.volume = static_cast<int8_t>(std::clamp(Scale3(Level(kLevelFrontEnd), sfx, sfx), 0, 127));
  p.pan = 64;
  p.bend = 64;
  p.positional = 0;
  p.send = 0;
  ++gActiveVoices;
  if (SlotHandle(7) >= 0) SNDplay(SlotHandle(7), sample, &p);
  return gActiveVoices;
}

void AudioSfx_PlayTriggerSound() {
  AppTrace_Add("AudioSfx_PlayTriggerSound");
  AudioSfx_Play({SlotHandle(3), 2, 0, 127, 64, 0x10000, 127});
}
void AudioSfx_PlayCounterCue() { AudioSfx_Play({SlotHandle(3), 0, 0, 127, 64, 0x10000, 127}); }
void AudioSfx_PlayWrongWayCue() { AudioSfx_Play({SlotHandle(3), 1, 0, 40, 64, 0x10000, 127}); }

void AudioSfx_ScheduleSkyFlashSound(int32_t delay, int32_t position) {
  // A delay of 35 waits 100 updates; one of 135 or more plays at the next update. A new call
  // replaces a sound still waiting.
  gSkyFlash.countdown = 135 - delay;
  // Picks one of the nine samples 991 to 999.
  gSkyFlash.sample = 991 + static_cast<int32_t>(MATH_rand() % 9u);
  gSkyFlash.position = position;
}

void AudioSfx_UpdateSkyFlashSound() {
  if (gSkyFlash.countdown > 0) {
    --gSkyFlash.countdown;
    // Asked for on every step of the countdown so that the bank can be read before it is needed.
    if (gSkyFlash.sample >= 0) AudioSfx_RequestBank(0, gSkyFlash.sample, false);
  }
  if (gSkyFlash.countdown <= 0 && gSkyFlash.sample >= 0) {
    AudioSfx_Play({SlotHandle(5), gSkyFlash.sample, gSkyFlash.position, 127, 64, 0x10000, 127});
    // Cleared whether or not the play worked, so the sound is tried once.
    gSkyFlash.sample = -1;
  }
}

void AudioSfx_LoadFrontEndBank() {
  if (Quality() < 0 || Quality() > 2) return;
  const std::string levels = std::string(AudioCmn_SoundDir()) + "replay.spl";
  AudioCmn_LoadLevels(levels.c_str(), AudioCmn_State().levels, kLevelCount);
  AudioCmn_LoadBank(SoundFile("fesfx").c_str(), 7);
}

// Loads the engines first, then the shared bank into slot 3. Nothing happens without running
// sound.
void AudioSfx_LoadCollisionBank() {
  AppTrace_Add("AudioSfx_LoadCollisionBank");
  if (!AudioCmn_Running() || Quality() > 2) return;
  // The first four characters of the local car's sound name name its engine.
  char engine[5] = {};
  std::snprintf(engine, sizeof(engine), "%.4s", gGameSetup.cars[0].soundName);
  AudioEngine_Load(0, engine);
  // A second player on this machine has its own engine record.
  if (gGameSetup.commMode <= 1)
    for (int32_t i = 1; i < std::min<int32_t>(gGameSetup.numCars, 8); ++i)
      if (gGameSetup.cars[i].carClass & 1) {
        std::snprintf(engine, sizeof(engine), "%.4s", gGameSetup.cars[i].soundName);
        AudioEngine_Load(1, engine);
        break;
      }
  AudioEngine_StartService();
  AudioCmn_LoadBank(SoundFile("SND_coll").c_str(), 3);
  // Slots 5 and 2 get family marks instead of loaded banks. Channels that use them go through the
  // cache, and the volume rules recognise them by the same marks.
  AudioCmn_State().slots[5].handle = kAudioBankTrack;
  AudioCmn_State().slots[2].handle = kAudioBankCar;
}

// Resets state without stopping voices: the channel records are simply overwritten, so callers
// stop the channels first or their voices could no longer be reached.
void AudioSfx_RaceInit() {
  AppTrace_Add("AudioSfx_RaceInit");
  if (Off()) return;
  LoadRaceLevels();
  if (AudioCmn_Running())
    for (AudioSfxChannel& c : gChannels) c = AudioSfxChannel{};
  gSkyFlash = SkyFlash{};
  AudioSfx_FreeCachedBanks();
  AudioCar_ClearRaceState();
  AudioTrack_Init();
  gReverbAmount = 0;
  gReverbActive = false;
  gSoundOn = true;
  gGameSetup.sfxLevel = Live().sfx;
}

void AudioSfx_PrepareRace() {
  AppTrace_Add("AudioSfx_PrepareRace");
  AudioEngine_StopVoices();
  // Comes before the check for audio being off, so a song still fades out in that case.
  AudioMusic_Stop(1500);
  if (Off()) return;
  AudioSpeech_Silence();
  AudioSpeech_Flush();
  AudioSfx_FreeCachedBanks();
  StopEveryChannel();
  AudioSfx_ReverbOff();
  AudioSfx_RaceInit();
  // The rivals' car banks (and rain) are read before the start: up to 5 s.
  if (AudioCmn_Running() && Live().ambient > 0)
    for (int32_t pass = 0; pass < 640 && !RaceBanksCached(); ++pass) {
      // Each pass moves the reads along and runs the task list, which keeps the music callback
      // going during the wait. When the passes run out the race starts with whatever has arrived.
      AudioSpeech_Service();
      AudioSpeech_WaitReads();
      SYNCTASK_run(0);
    }
  AudioTrack_LoadSounds();
  if (gGameSetup.replay < 2) {
    // Replays from 2 up get no play list and no music.
    AudioMusic_SetPlaylist(gGameSetup.numPlaylistSongs, gGameSetup.playlist);
    AudioMusic_Play(nullptr, 0);
  }
}

// Engines, speech, levels and track sounds are put away even when the driver is not running;
// channels and bank slots need it.
void AudioSfx_RaceEnd() {
  AppTrace_Add("AudioSfx_RaceEnd");
  AudioEngine_StopService();
  AudioEngine_Free();
  AudioSpeech_Flush();
  LiveFromKeys();
  AudioTrack_Free();
  if (!AudioCmn_Running()) return;
  AudioSfx_FreeCachedBanks();
  StopEveryChannel();
  AudioCmn_FreeBankSlots();
  AudioSfx_ReverbOff();
}

void AudioSfx_Pause() {
  AppTrace_Add("AudioSfx_Pause");
  if (Off()) return;
  AudioSpeech_Silence();
  SilenceChannels();
  AudioMusic_Stop(0);
  AudioSfx_ReverbOff();
  AudioEngine_StopVoices();
  // Live levels go back to the setup's values, which drops changes made only to the live ones.
  LiveFromKeys();
}

void AudioSfx_Resume() {
  AppTrace_Add("AudioSfx_Resume");
  if (Off()) return;
  // If the volume was 0 this call already starts the music; otherwise the next one does.
  AudioMusic_SetVolume(AudioCmn_ScaleByMaster(Live().music));
  AudioMusic_Play(nullptr, 0);
  // The reverse of the copy in AudioSfx_Pause: levels changed while paused are stored in the
  // setup.
  gGameSetup.musicLevel = Live().music;
  gGameSetup.sfxLevel = Live().sfx;
  gGameSetup.engineLevel = Live().engine;
  gGameSetup.speechLevel = Live().speech;
  gGameSetup.ambientLevel = Live().ambient;
}

void AudioSfx_StopAll() {
  AppTrace_Add("AudioSfx_StopAll");
  if (Off()) return;
  AudioSpeech_Flush();
  // The master goes silent before voices are cut and comes back only after that.
  SNDmastervol(0);
  AudioMusic_Stop(0);
  StopEveryChannel();
  LiveFromKeys();
  AudioSfx_ReverbOff();
  RampMaster();
}

void AudioSfx_ResetForRestart() {
  AppTrace_Add("AudioSfx_ResetForRestart");
  if (Off()) return;
  AudioSpeech_Flush();
  SNDmastervol(0);
  AudioSfx_FreeCachedBanks();
  AudioMusic_Stop(0);
  StopEveryChannel();
  RampMaster();
  AudioSfx_ReverbOff();
  gGameSetup.sfxLevel = Live().sfx;
  gGameSetup.musicLevel = Live().music;
  // Last, because it clears the channel records that the stop above needs to find its voices.
  AudioSfx_RaceInit();
}

// The setup block keeps the four levels while muted, so anything that writes them there meanwhile
// changes what comes back. Music is not affected.
void AudioSfx_ToggleMute() {
  AppTrace_Add("AudioSfx_ToggleMute");
  if (Off()) return;
  AudioLiveLevels& l = Live();
  if (gSoundOn) {
    AudioSpeech_Silence();
    AudioEngine_StopVoices();
    SilenceChannels();
    gGameSetup.sfxLevel = l.sfx;
    gGameSetup.engineLevel = l.engine;
    gGameSetup.speechLevel = l.speech;
    gGameSetup.ambientLevel = l.ambient;
    l.sfx = l.engine = l.speech = l.ambient = 0;
    gSoundOn = false;
  } else {
    l.sfx = gGameSetup.sfxLevel;
    l.engine = gGameSetup.engineLevel;
    l.speech = gGameSetup.speechLevel;
    l.ambient = gGameSetup.ambientLevel;
    gSoundOn = true;
  }
}

bool AudioSfx_SoundOn() { return gSoundOn; }

void AudioSfx_SetMuffled(bool muffled) { gMuffled = muffled; }
bool AudioSfx_Muffled() { return gMuffled; }

int32_t AudioSfx_ReverbAmount() { return gReverbAmount; }
// Only records the amount for the volume rule and for AudioSfx_ReverbOff; the driver is not called
// here.
void AudioSfx_SetReverb(int32_t amount) {
  gReverbAmount = amount;
  gReverbActive = amount > 0;
}
void AudioSfx_ClearReverb() {
  gReverbAmount = 0;
  gReverbActive = false;
}
void AudioSfx_ReverbOff() {
  // The driver's effect level is reset only if reverb was on, so repeated calls cost nothing.
  if (!gReverbActive) return;
  SNDfxlevel(0, 0);
  AudioSfx_ClearReverb();
}

int32_t AudioSfx_GetLiveSfxLevel() { return Live().sfx; }
void AudioSfx_SetLiveSfxLevel(int32_t level) { Live().sfx = level; }
void AudioSfx_SetLevels(int32_t music, int32_t sfx, int32_t engine, int32_t speech, int32_t ambient) {
  Live() = {music, sfx, engine, speech, ambient};
}
