// Engine audio; see audio_engine.h.
#include "game/common/audio/audio_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "kiln/cmn/big.h"
#include "kiln/cmn/bytes.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posix_io.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"

// Readers clamp their index to 0..128, which is why there are 129 entries. Looking it up at x and
// at 128 - x crossfades two sets of layers; at 64 both get the same weight.
const uint8_t kAudioCurveTable[129] = {
    0,   3,   7,   10,  13,  16,  19,  22,  24,  27,  29,  31,  33,  35,  37,  39,  41,  43,  45,
    46,  48,  50,  51,  53,  54,  55,  57,  58,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,
    71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  84,  85,  86,  87,  88,
    88,  89,  90,  91,  91,  92,  93,  94,  94,  95,  96,  96,  97,  98,  98,  99,  100, 100, 101,
    101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107, 108, 108, 109, 109, 110, 110, 111, 111,
    112, 112, 113, 113, 114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 119, 119, 120, 120,
    121, 121, 122, 122, 122, 123, 123, 124, 124, 125, 125, 125, 126, 127, 127};

namespace {

// Shared by the update calls and the service hook, so Update, Service, StopVoices, Reset and Free
// hold SndLockGuard while they work on the records.
EngineAudio gRecords[kEngineRecords];
bool gServiceOn = false;
int32_t gCrowd = 128;

// Starting values of EngineAudio::params, which Load then overlays with the car's level file;
// Update and GetViewLevel pick entries by index, so the order matters.
constexpr int32_t kParamDefaults[13] = {50, 0, 70, 20, 64, 128, 128, 170, 80, 104, 25, 220, 30};
constexpr int64_t kMaxArchiveBytes = 64ll << 20;
// The second offset row starts at 296 + 8 * 4 = 328 and ends at 360.
constexpr size_t kTableHead = 360;  // through the second offset row

int32_t Quality() { return AudioCmn_State().appliedQuality; }

// Fails on an empty file or one above kMaxArchiveBytes. After a short read out holds partial data,
// so use it only on true.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = AudioCmn_OpenData("AudioEngine_Read", path);
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size > 0 && size <= kMaxArchiveBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.assign(static_cast<size_t>(size), 0);
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

bool EndsWith(const char* s, const char* tail) {
  const size_t a = std::strlen(s), b = std::strlen(tail);
  return a >= b && strcasecmp(s + a - b, tail) == 0;
}

// Clears the caller's handle too, so a repeated call does nothing.
void StopVoice(int32_t& h) {
  if (h >= 0) SNDstop(h);
  h = -1;
}

// The ramp volumes go to 0 with the voices, so layers fade in again from silence.
void StopLayerVoices(EngineAudio& e) {
  for (EngineLayer& l : e.layers) {
    StopVoice(l.main.handle);
    StopVoice(l.second.handle);
    l.main = l.second = EngineVoice{};
  }
  std::fill(std::begin(e.volume), std::end(e.volume), 0);
}

// Overwrites the voice handles without stopping them, so voices must be stopped first, as Free
// does.
void ResetRecord(EngineAudio& e) {
  e = EngineAudio{};
  std::copy(std::begin(kParamDefaults), std::end(kParamDefaults), e.params);
}

// Plays or updates one layer voice.
void DriveVoice(EngineVoice& v, int32_t bank, int32_t sample, int32_t volume, int32_t azimuth, int32_t pitch) {
  // A voice that has ended counts as absent and is started again below.
  if (v.handle >= 0 && SNDdone(v.handle)) v.handle = -1;
  if (v.handle < 0) {
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    p.positional = 1;
    p.elevation = 0;
    p.azimuth = static_cast<uint16_t>(azimuth);
    p.pitch = static_cast<uint16_t>(std::clamp(pitch, 1, 0xFFFF));
    p.volume = static_cast<int8_t>(volume);
    const int32_t h = SNDplay(bank, sample, &p);
    // A failed start leaves the handle at -1, so the next pass tries again.
    v = EngineVoice{h >= 0 ? h : -1, volume, azimuth, pitch};
    return;
  }
  // Only values that changed since the last call are sent to the library.
  if (v.volume != volume) SNDvol(v.handle, volume);
  if (v.pan != azimuth) SNDpan3d(v.handle, azimuth, 0);
  if (v.pitch != pitch) SNDpitch(v.handle, std::clamp(pitch, 1, 0xFFFF));
  v.volume = volume;
  v.pan = azimuth;
  v.pitch = pitch;
}

// Starts a start or stop sound, or follows the state with it.
int32_t PlayOneShot(EngineAudio& e, int32_t sample, int32_t volume, int32_t azimuth) {
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  p.positional = 1;
  p.azimuth = static_cast<uint16_t>(azimuth);
  p.volume = static_cast<int8_t>(std::clamp(volume, 0, 127));
  const int32_t h = SNDplay(e.bank, sample, &p);
  return h >= 0 ? h : -1;
}

// Turns the four tables into layers: table k fills layers 8k to 8k + 7, and the used part of each
// curve is packed into one block. A bad table or curve is reported and skipped, leaving its layers
// at sample -1, which the service passes over.
void Prepare(EngineAudio& e, std::vector<uint8_t> (&tables)[4], const std::string& archive,
             const std::string (&names)[4]) {
  std::vector<int8_t> block;
  for (int32_t k = 0; k < 4; ++k) {
    const std::vector<uint8_t>& t = tables[k];
    if (t.size() < kTableHead) {
      std::printf("%s|%s - file too short.\n", archive.c_str(), names[k].c_str());
      continue;
    }
    for (int32_t j = 0; j < 8; ++j) {
      const int8_t sample = static_cast<int8_t>(t[32 + j]);
      if (sample < 0) continue;
      // The offset counts from its own field: for j = 2 the field is at 304, so a stored 100 puts
      // the curve at 404.
      const size_t field = 296 + 4 * size_t(j);
      ByteReader r(t.data() + field, 4);
      const int64_t at = int64_t(field) + r.i32();
      if (at < 0 || at + 512 > int64_t(t.size())) {
        std::printf("%s|%s - curve %d lies outside the file.\n", archive.c_str(), names[k].c_str(), j);
        continue;
      }
      const int8_t* curve = reinterpret_cast<const int8_t*>(t.data() + at);
      // Keeps the first run of non-zero values: ten zeros, five values and a zero give first 10
      // and end 15. An all-zero curve gives 512 and 512, a range no index falls in.
      int32_t first = 0;
      while (first < 512 && curve[first] == 0) ++first;
      int32_t end = first;
      while (end < 512 && curve[end] != 0) ++end;
      EngineLayer& l = e.layers[8 * k + j];
      l.sample = sample;
      l.first = static_cast<int16_t>(first);
      l.end = static_cast<int16_t>(end);
      // An offset rather than a pointer, because the block may move as it grows.
      l.data = block.size();
      block.insert(block.end(), curve + first, curve + end);
    }
  }
  e.tables = std::move(block);
}

void ServiceRecord(EngineAudio& e);

}  // namespace

EngineAudio& AudioEngine_Record(int32_t record) { return gRecords[std::clamp(record, 0, kEngineRecords - 1)]; }

void AudioEngine_SetCrowdScale(int32_t scale) { gCrowd = std::clamp(scale, 0, 128); }

// Returns 0 at once for a record already loaded, so call Free before loading another engine. The
// record counts as loaded even when no archive is found; it then has no layers.
int32_t AudioEngine_Load(int32_t record, const char* soundName) {
  if (record < 0 || record >= kEngineRecords || gRecords[record].loaded) return 0;
  EngineAudio& e = gRecords[record];
  ResetRecord(e);
  e.loaded = true;
  const std::string dir = AudioCmn_SoundDir();
  const int32_t local = gGameSetup.localCar;
  if (local >= 0 && local < int32_t(sizeof(gGameSetup.cars) / sizeof(gGameSetup.cars[0]))) {
    const char* spec = gGameSetup.cars[local].specName;
    if (DataPath_PlainName(spec)) AudioCmn_LoadLevels((dir + spec + ".spl").c_str(), e.params, 13);
  }
  std::vector<std::string> tries;
  if (DataPath_PlainName(soundName)) {
    // Candidates run from most to least specific and the first readable one wins. The last is
    // added unconditionally, so tries.back() below is valid.
    if (Quality() == 2) tries.push_back(dir + soundName + "16.viv");
    tries.push_back(dir + soundName + ".viv");
  }
  if (Quality() == 2) tries.push_back(dir + "sd7a16.viv");
  tries.push_back(dir + "sd7a.viv");
  std::vector<uint8_t> big;
  std::string archive;
  for (const std::string& t : tries)
    if (ReadWhole(t, big)) {
      archive = t;
      break;
    }
  if (archive.empty()) {
    std::printf("AudioEngine_Load(): DID NOT LOAD '%s'\n", tries.back().c_str());
    return 0;
  }
  // The order sets the layer numbers in Prepare: exterior off and on throttle, then cockpit off
  // and on.
  static const char* const kTail[4] = {".ect", ".elt", ".cct", ".clt"};
  std::vector<uint8_t> tables[4];
  std::string names[4];
  bool have[4] = {};
  int32_t bankSize = 0;
  bool haveBank = false;
  const uint32_t count = BIG_entrycount(big.data(), big.size());
  for (uint32_t i = 0; i < count && i < 4096; ++i) {
    char name[256];
    if (!BIG_entryname(big.data(), big.size(), int32_t(i), name, sizeof(name))) break;
    uint32_t size = 0;
    const uint8_t* data = BIG_entryat(big.data(), big.size(), int32_t(i), &size);
    if (!data) continue;
    // Only the first bank is taken; it goes into the slot with the record's own number, and its
    // handle is read back from there.
    if (!haveBank && EndsWith(name, ".bnk")) {
      haveBank = true;
      bankSize = AudioCmn_AddBank(name, std::vector<uint8_t>(data, data + size), record);
      e.bank = AudioCmn_State().slots[record].handle;
      continue;
    }
    for (int32_t k = 0; k < 4; ++k) {
      if (have[k] || !EndsWith(name, kTail[k])) continue;
      have[k] = true;
      names[k] = name;
      tables[k].assign(data, data + size);
      if (size < 4 || std::memcmp(data, "CRDl", 4) != 0)
        std::printf("%s|%s - file id incorrect.\n", archive.c_str(), name);
      else if (size < 5 || data[4] != 2)
        std::printf("%s|%s - file version incorrect.\n", archive.c_str(), name);
    }
  }
  // Layers need the bank and all four tables; otherwise every sample stays -1 and no layer plays.
  if (haveBank && e.bank >= 0 && have[0] && have[1] && have[2] && have[3]) Prepare(e, tables, archive, names);
  return bankSize;
}

// The flag keeps the hook from being added twice; if adding fails it stays false, so a later call
// can try again.
void AudioEngine_StartService() {
  if (gServiceOn || !SNDrunning()) return;
  gServiceOn = sndhookadd(AudioEngine_Service) >= 0;
}

void AudioEngine_StopService() {
  if (!gServiceOn) return;
  sndhookremove(AudioEngine_Service);
  gServiceOn = false;
}

// Reads record 0 whatever car is meant. With the defaults, view 0 gives 220 * 16 = 3520, view 1
// gives 25 and the others 30.
int32_t AudioEngine_GetViewLevel(int32_t view) {
  const int32_t* p = gRecords[0].params;
  return view == 0 ? p[11] * 16 : view == 1 ? p[10] : p[12];
}

void AudioEngine_Update(int32_t record, int32_t v, int32_t r, int32_t t, int32_t w, int32_t f, int32_t p,
                        int32_t c) {
  if (record < 0 || record >= kEngineRecords || !SNDrunning()) return;
  // AudioEngine_Service takes the guard again inside this one, so the lock must allow nesting on
  // one thread.
  SndLockGuard hold;
  EngineAudio& e = gRecords[record];
  // One ring slot stays free to tell full from empty, so at most 31 states wait. When full, the
  // whole update is dropped, start and stop handling included.
  if (!e.loaded || uint8_t((e.write + 1) % kEngineRing) == e.read) return;
  const int32_t* P = e.params;
  r = std::max(r, 0);
  w = std::clamp(w, 0, 3);
  c = std::clamp(c, -65536, 65536);
  EngineState s{};
  // With the default 104, a fraction of 1.0 gives 65536 * 104 >> 14 = 416; the cap keeps the index
  // inside a 512-entry curve.
  s.index = static_cast<int16_t>(std::min<int64_t>(511, int64_t(r) * P[9] >> 14));
  // 13107 is about 0.2 in 16.16, so pitch does not fall to zero at rest. With factor 1.0 and the
  // default 80, r = 0 gives 1023 and r = 65536 gives 6143.
  const int64_t scaled = (int64_t(r) + 13107) * f;
  const int64_t rounded = (scaled + (scaled >= 0 ? 32768 : -32768)) / 65536;
  s.pitch = static_cast<int16_t>(std::clamp<int64_t>(rounded * P[8] >> 10, 0, 32767));
  // Full weight comes early: 124 + 1 + 3 = 128. An engine-off -1 clamps to 0.
  s.throttle = static_cast<int16_t>(std::clamp(t + t / 64 + t / 32, 0, 128));
  s.view = static_cast<int16_t>(w);
  int64_t vol;
  if (w <= 1) {
    s.facing = static_cast<int16_t>(w == 0 ? P[3] : P[1]);
    s.azimuth = 0;
    const bool spread = Quality() <= 1 && gGameSetup.commMode != 1;
    // A crowd scale of 128 gives 16383, just under a quarter turn to each side.
    s.spread = static_cast<int16_t>(spread ? gCrowd * 16383 >> 7 : 0);
    vol = std::min<int64_t>(2047, int64_t(w == 0 ? P[2] : P[0]) * v >> 6);
  } else {
    // Facing swings about P[4], with its own reach each way. With the defaults 64, 128 and 128, c
    // = -65536 gives 0, c = 0 gives 64 and c = 65536 gives 128.
    const int64_t swing = c < 0 ? int64_t(P[4]) * P[5] : int64_t(128 - P[4]) * P[6];
    s.facing = static_cast<int16_t>(P[4] + ((int64_t(c) * swing) >> 7) / 65536);
    s.spread = 0;
    s.azimuth = static_cast<int16_t>(uint16_t(p));
    vol = std::min<int64_t>(2047, int64_t(P[7]) * v >> 6);
  }
  vol = std::max<int64_t>(vol, 0);
  // The start and stop sounds.
  const int32_t k = std::min(w, 2);
  const int32_t oneShotVol = std::min<int32_t>(int32_t(vol), AudioCmn_State().live.engine);
  // Gain runs from 0 to 512 and holds the layers back until the start sound is nearly over.
  int32_t gain = 0;
  if (t >= 0) {
    StopVoice(e.stopVoice);
    e.stopPlayed = false;
    if (e.finished) {
      gain = 512;
    } else if (e.startVoice < 0) {
      e.startVoice = PlayOneShot(e, 6 + k, oneShotVol, p);
      // With no start sound to wait for, the layers come in at full gain at once.
      if (e.startVoice < 0) e.finished = true, gain = 512;
    } else if (SNDdone(e.startVoice)) {
      e.startVoice = -1;
      e.finished = true;
      gain = 512;
    } else {
      SNDvol(e.startVoice, std::clamp(oneShotVol, 0, 127));
      SNDpan3d(e.startVoice, uint16_t(p), 0);
      const int32_t left = SNDtimeleft(e.startVoice);
      // Fades the layers in over the last 512 units of the start sound: 128 left gives a gain of
      // 384.
      gain = left > 512 || left < 0 ? 0 : 512 - left;
    }
  } else {
    StopVoice(e.startVoice);
    // stopPlayed makes the stop sound start once per switch-off. Clearing finished when it ends
    // lets the next switch-on play the start sound; switching on earlier brings the layers
    // straight back.
    if (!e.stopPlayed) {
      e.finished = true;
      e.stopPlayed = true;
      e.stopVoice = PlayOneShot(e, 9 + k, oneShotVol, p);
    } else if (e.stopVoice >= 0 && SNDdone(e.stopVoice)) {
      e.stopVoice = -1;
      e.finished = false;
    }
  }
  s.volume = static_cast<int16_t>(vol * gain / 512);
  e.ring[e.write] = s;
  e.write = uint8_t((e.write + 1) % kEngineRing);
  AudioEngine_Service();
}

void AudioEngine_Service() {
  SndLockGuard hold;
  for (EngineAudio& e : gRecords) ServiceRecord(e);
}

namespace {
void ServiceRecord(EngineAudio& e) {
  if (!e.loaded || e.read == e.write) return;
  // Passes with an empty ring do not count. Of the others, every third takes the oldest state, so
  // states are used in order.
  if (--e.countdown > 0) return;
  e.countdown = 3;
  const EngineState& s = e.ring[e.read];
  const int32_t q = Quality();
  const int32_t facing = std::clamp<int32_t>(s.facing, 0, 128);
  const int32_t throttle = std::clamp<int32_t>(s.throttle, 0, 128);
  // Layers of the other set keep a target of 0, so a view change fades them out instead of cutting
  // them.
  const int32_t setFirst = s.view == 0 ? 16 : 0;
  for (int32_t j = 0; j < kEngineLayers; ++j) {
    const EngineLayer& l = e.layers[j];
    if (l.sample < 0) continue;
    int64_t d = 0;
    if (j >= setFirst && j < setFirst + 16 && s.index >= l.first && s.index < l.end) {
      const int32_t byte = e.tables[l.data + size_t(s.index - l.first)];
      const bool on = (j % 16) >= 8;
      d = int64_t(byte) * kAudioCurveTable[on ? throttle : 128 - throttle];
      // Samples below 64 are weighted by facing and silent at quality 2; the rest use the opposite
      // weight, or a fixed 127 at quality 2.
      if (l.sample < 64) {
        d = q <= 1 ? d * kAudioCurveTable[facing] : 0;
      } else {
        d = q == 2 ? d * 127 : d * kAudioCurveTable[128 - facing];
        if (s.spread != 0) d = d * 94 / 128;
      }
    }
    // Three weights of 127 multiply to 2048383; with a state volume of 64 the target is 62.
    const int32_t target = static_cast<int32_t>(std::clamp<int64_t>((d >> 3) * s.volume >> 18, 0, 127));
    int32_t& cur = e.volume[j];
    // From 0 to a target of 62 takes eight passes: seven steps of 8, then 6.
    cur += std::clamp(target - cur, -8, 8);
  }
  e.azimuth = uint16_t(s.azimuth);
  e.spread = s.spread;
  e.pitch = s.pitch;
  // Advanced only now, because s refers to this ring slot.
  e.read = uint8_t((e.read + 1) % kEngineRing);
  for (int32_t j = 0; j < kEngineLayers; ++j) {
    EngineLayer& l = e.layers[j];
    if (l.sample < 0) continue;
    const int32_t vol = e.volume[j];
    if (vol <= 0) {
      StopVoice(l.main.handle);
      StopVoice(l.second.handle);
      continue;
    }
    const bool wide = l.sample >= 64;
    if (wide) {
      // The cast wraps the angle: 0 - 16383 becomes 49153. With a spread, the second voice mirrors
      // the first on the other side.
      DriveVoice(l.main, e.bank, l.sample, vol, uint16_t(e.azimuth - e.spread), e.pitch);
      if (e.spread != 0)
        DriveVoice(l.second, e.bank, l.sample, vol, uint16_t(e.azimuth + e.spread), e.pitch);
      else
        StopVoice(l.second.handle);
    } else {
      // While the wide layers are spread, the others sit at half a turn. An audible voice leaving
      // that angle is first driven to volume 0 there, and the next pass moves it, so the jump is
      // not heard.
      const int32_t az = e.spread > 0 ? 0x8000 : e.azimuth;
      if (l.main.pan == 0x8000 && l.main.volume > 0 && az != 0x8000)
        DriveVoice(l.main, e.bank, l.sample, 0, 0x8000, e.pitch);
      else
        DriveVoice(l.main, e.bank, l.sample, vol, az, e.pitch);
      StopVoice(l.second.handle);
    }
  }
}

}  // namespace

// Emptying the rings first keeps the service from restarting voices out of old states. The
// finished and stopPlayed flags stay as they are.
void AudioEngine_StopVoices() {
  SndLockGuard hold;
  for (EngineAudio& e : gRecords) {
    e.read = e.write;
    StopVoice(e.startVoice);
    StopVoice(e.stopVoice);
    StopLayerVoices(e);
  }
}

void AudioEngine_Reset() {
  AppTrace_Add("AudioEngine_Reset");
  SndLockGuard hold;
  for (EngineAudio& e : gRecords) {
    // With this cleared, the next update with the engine on plays the start sound again.
    e.finished = false;
    e.stopPlayed = false;
    e.read = e.write;
    e.startVoice = e.stopVoice = -1;
    StopLayerVoices(e);
  }
}

// The hook goes first, so no service pass runs on records being cleared. Voices stop before
// ResetRecord wipes their handles, and loaded becomes false, which lets Load use the record again.
void AudioEngine_Free() {
  AudioEngine_StopService();
  SndLockGuard hold;
  for (EngineAudio& e : gRecords) {
    if (!e.loaded) continue;
    StopLayerVoices(e);
    StopVoice(e.startVoice);
    StopVoice(e.stopVoice);
    ResetRecord(e);
  }
}
