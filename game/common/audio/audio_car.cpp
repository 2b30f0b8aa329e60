// Positional car audio; see audio_car.h.
#include "game/common/audio/audio_car.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/common/app/app_trace.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_engine.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/audio/audio_track.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_specs.h"
#include "sound/snd.h"

namespace {

AudioCarState gCar;
// The siren switch of each car number, as the drivers last set it.
bool gSirenOn[kCarMaxVehicles] = {};

bool SirenOn(const Car_tObj* car) {
  return car->carNumber >= 0 && car->carNumber < kCarMaxVehicles && gSirenOn[car->carNumber];
}

constexpr uint8_t kHornBend[50] = {88, 80, 70, 65, 60, 50, 85, 90, 60, 45, 90, 50, 85, 75, 84, 74, 50,
                                   70, 45, 72, 60, 60, 55, 70, 60, 45, 50, 75, 65, 82, 72, 60, 86, 34,
                                   47, 82, 47, 80, 30, 30, 64, 74, 55, 50, 52, 52, 62, 21, 64, 21};

int32_t To16(double v) {
  return static_cast<int32_t>(std::clamp(v * 65536.0, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

int32_t Quality() { return AudioCmn_State().appliedQuality; }
int32_t EntriesInUse() { return Quality() == 0 ? 4 : Quality() == 1 ? 2 : 1; }

int32_t CarType(const Car_tObj* car) {
  const int32_t t = car && car->setup ? car->setup->type : 0;
  return std::clamp(t, 0, 49);
}

int32_t RpmFraction(const Car_tObj* car) {
  const float rev = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0f;
  return std::clamp(To16(double(car->rpm) / rev), 0, 2 << 16);
}

float Distance(const Vec3& p) { return Length(p - gCar.listener.position); }

void StopEntryChannels(int32_t e) {
  if (gCar.sirens[e].active) AudioCar_SirenStop(e);
  for (int32_t ch : {6 + e, 10 + e, 14 + e, 34 + e, 39 + e, 45 + e}) AudioSfx_StopChannel(ch);
}

// The siren of a cop car: on while its siren switch is on.
void DriveSiren(Car_tObj* car, int32_t entry, int32_t channel, int32_t volume, int32_t doppler, int32_t angle) {
  if (!(car->kind & (kCarCop | kCarSuperCop))) return;
  const bool alt = (car->kind & kCarSuperCop) != 0;
  AudioSiren& s = gCar.sirens[entry];
  if (SirenOn(car)) {
    if (!s.active) AudioCar_SirenStart(entry, alt);
    else AudioCar_SirenUpdate(entry, volume, doppler, angle, alt);
  } else if (s.active) {
    AudioCar_SirenStop(entry);
    AudioSfx_StopChannel(channel);
  }
}

void UpdateRemote(int32_t e) {
  AudioCarEntry& x = gCar.entries[e];
  Car_tObj* car = x.car;
  const int32_t doppler = AudioCar_Doppler(car->position, &car->velocity);
  if (doppler < 0) return;
  const float dist = Distance(car->position);
  const int32_t dist16 = To16(dist);
  const Vec3 d = car->position - gCar.listener.position;
  const int32_t facing =
      dist16 > 0 ? std::clamp(Fixed16_Div(To16(Dot(d, CarRow(car->body, 2))), dist16), -65536, 65536) : 0;
  const int32_t angle = AudioCar_Pan(gCar.listener, car->position);
  const int32_t whole = static_cast<int32_t>(std::min(dist, 70.0f));
  x.distance2 = std::min(4900, whole * whole);
  x.relSpeed = gCar.listener.hasVelocity ? To16(std::fabs(Length(car->velocity) - Length(gCar.listener.velocity)))
                                         : To16(std::fabs(Length(car->velocity)));
  const int32_t rf = RpmFraction(car);
  const int32_t fwd = To16(std::fabs(car->localVelocity[2]));
  // Engine layers: two from the car's own banks crossfaded by facing, and
  // the generic layer by speed.
  const int32_t base = 6 + e;
  const int32_t a = gCar.listener.cameraMode == 11 ? Fixed16_Div(4096 << 16, dist16 + (1 << 16)) >> 16
                                                   : AudioCar_Attenuation(dist16);
  if (a == 0) {
    for (int32_t ch : {base, base + 4, base + 8}) AudioSfx_StopChannel(ch);
  } else {
    const int32_t pitch = static_cast<int32_t>((((int64_t(rf) + 13107) * doppler >> 16) * 80 / 1024) * 16);
    const int32_t lim = Quality() == 2 ? 63 : 64;
    const int32_t c = std::clamp((facing + facing / 2) >> 10, -lim, lim);
    const int32_t idx = car->carNumber;
    AudioSfx_PlayChannel(base + 4, 2 * idx + 1, 64, pitch, kAudioCurveTable[64 - c] * a >> 7, angle, 127);
    AudioSfx_PlayChannel(base + 8, 2 * idx + 2, 64, pitch, kAudioCurveTable[64 + c] * a >> 7, angle, 127);
    const int32_t cap = 40 << 16;
    const int32_t generic = static_cast<int32_t>((int64_t(a) * std::min(fwd, cap) / cap) * gCar.crowd >> 7);
    AudioSfx_PlayChannel(base, 16, rf, doppler, generic, angle, 127);
  }
  // Horn: human cars follow their horn flag; the others run their pattern.
  const int32_t hornVol = 127 * (4900 - x.distance2) / 4900;
  DriveSiren(car, e, 45 + e, hornVol, doppler, angle);
  const int32_t hornSample = CarType(car) == 48 ? 11 : 10;
  const int32_t bend = kHornBend[CarType(car)];
  if (car->kind & kCarHuman) {
    if (car->horn) AudioSfx_PlayChannel(39 + e, hornSample, bend, doppler, hornVol, angle, 127);
    else AudioSfx_StopChannel(39 + e);
    return;
  }
  if (x.hornCountdown > 0) {
    if (x.hornLength > 0) --x.hornCountdown;
    if (x.hornCountdown > 0) {
      x.hornFlag = true;
      AudioSfx_PlayChannel(39 + e, hornSample, bend, doppler, hornVol, angle, 127);
    } else {
      x.hornFlag = false;
      AudioSfx_StopChannel(39 + e);
      if (--x.hornRepeats > 0) x.hornCountdown = x.hornPause;
    }
  } else if (x.hornCountdown < 0) {
    if (++x.hornCountdown == 0) x.hornCountdown = x.hornLength;
  }
}

void UpdateLocal(int32_t p) {
  AudioPlayerEntry& pl = gCar.players[p];
  Car_tObj* car = pl.car;
  if (!car) return;
  int32_t doppler = AudioCar_Doppler(car->position, &car->velocity);
  doppler = std::max(doppler, 1);   // an own car always sounds
  int32_t angle = gCar.listener.cameraMode == 0 ? 0 : AudioCar_Pan(gCar.listener, car->position);
  if (gGameSetup.commMode == 1) angle = p == 0 ? 0xC000 : 0x3FFF;
  const float dist = Distance(car->position);
  const int32_t dist16 = To16(dist);
  const Vec3 d = car->position - gCar.listener.position;
  const int32_t facing =
      dist16 > 0 ? std::clamp(Fixed16_Div(To16(Dot(d, CarRow(car->body, 2))), dist16), -65536, 65536) : 0;
  const float rev = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0f;
  const bool smallRange = car->setup && car->setup->transmission == 1;
  const float L = rev + (smallRange ? 1000.0f : 2000.0f) - (car->gear > 5 ? 500.0f : 0.0f);
  const int32_t rpmVol = std::clamp(static_cast<int32_t>(car->rpm * 127.0f / L), 0, 150);
  pl.relSpeed = gCar.listener.hasVelocity ? 0 : To16(std::fabs(car->localVelocity[2]));
  if (!AudioCmn_Running()) return;
  if (p == 0) AudioTrack_Update(car, angle, gRace.tick);
  // Own sounds.
  const int32_t a = AudioCar_Attenuation(dist16);
  const float fs = std::fabs(car->localVelocity[2]);
  const int32_t s = static_cast<int32_t>(car->surfaceType == 1 ? fs : 3 * fs);
  const int32_t speedBend = std::min(127, s / 2 + 64);
  const bool inside = gCar.listener.insideCar;
  const int32_t mode = gCar.listener.cameraMode;
  int32_t view, t;
  if (mode == 0 || mode == 15) view = 1, t = s;
  else if (mode >= 2 && mode <= 4) view = 2, t = s / 2;
  else if (inside) view = 0, t = s;
  else view = 3, t = s / 2;
  const int32_t n = std::clamp(car->carNumber, 0, 8);
  const int32_t target = car->throttle;
  int32_t& k = gCar.smoothing[n];
  const int32_t diff = target - k;
  if (diff > 0) k += std::max(diff / 2, 1);
  else if (diff < 0) k += std::min(diff / 8, -1);
  k = std::clamp(k, 0, 255);
  const int32_t w = std::max(a, a * (rpmVol + 40) / 128);
  int32_t u = w * 127 >> 7;
  const int32_t road = t > 15 ? std::min(122, (t - 15) * w >> 7) : 0;
  if (road > 0)
    AudioSfx_PlayChannel(24, 17 + std::clamp(car->surfaceType, 0, 4), speedBend, doppler, road, angle, 127);
  else
    AudioSfx_StopChannel(24);
  if (pl.relSpeed != 0 || mode == 11) u = static_cast<int32_t>(int64_t(u) * 65536 / doppler);
  // The engine: the view's level, halved in an open car, then the engine
  // levels; throttle -1 while the engine is off.
  const int32_t m = AudioEngine_GetViewLevel(view);
  u = static_cast<int32_t>(std::min<int64_t>(127, int64_t(m) * u >> 7));
  if (view == 1 && inside) u /= 2;
  const int32_t level = AudioCmn_State().live.engine * AudioCmn_State().levels[kLevelEngine] * 85 >> 7;
  const int32_t engineVol = static_cast<int32_t>(int64_t(level) * u >> 14);
  const int32_t record = p;   // each local player has its own engine record
  const bool tiny = car->setup && car->setup->tinyCar != 0;
  const int32_t pitch = tiny ? static_cast<int32_t>(std::min<int64_t>(int64_t(doppler) * 2, 0x7FFFFFFF)) : doppler;
  AudioEngine_Update(record, engineVol, RpmFraction(car), car->engineRunTicks != 0 ? k / 2 : -1, view, pitch, angle,
                     facing);
  // Siren: silent beyond 70 m.
  const int64_t d2 = int64_t(dist) * int64_t(dist);
  DriveSiren(car, 4 + p, 49 + p, d2 > 4899 ? 0 : static_cast<int32_t>(127 * (4900 - d2) / 4900), doppler, angle);
  // Horn.
  if (car->horn) {
    AudioSfx_PlayChannel(43 + p, CarType(car) == 48 ? 11 : 10, 64, doppler, 127, angle, 127);
    pl.hornPlaying = 1;
  } else if (pl.hornPlaying) {
    AudioSfx_StopChannel(43 + p);
    pl.hornPlaying = 0;
  }
}

void PickPlayers();

}  // namespace

AudioCarState& AudioCar_State() { return gCar; }
void AudioCar_SetListener(const AudioListener& l) { gCar.listener = l; }

int32_t AudioCar_Doppler(const Vec3& position, const Vec3* velocity) {
  const AudioListener& l = gCar.listener;
  Vec3 d = position - l.position;
  const float len = Length(d);
  if (!(len > 0.0f)) return 0x10000;
  d = d * (1.0f / len);
  double v = velocity ? Dot(d, *velocity) : 0.0;
  if (l.hasVelocity) v -= Dot(d, l.velocity);
  // A source moving away from the listener raises v; one approaching at the
  // speed of sound or faster has no defined factor.
  if (v + 340.0 <= 0.0) return -1;
  return To16(340.0 / (v + 340.0));
}

int32_t AudioCar_Pan(const AudioListener& l, const Vec3& position) {
  const Vec3 d = position - l.position;
  int32_t x = To16(Dot(d, l.right));
  const int32_t y = To16(Dot(d, l.forward));
  if (gGameSetup.mirror) x = -x;
  return (SNDangle(x >> 8, y >> 8) & 1023) << 6;
}

int32_t AudioCar_Attenuation(int32_t distance16) {
  return Fixed16_Div(2048 << 16, std::max(distance16, 0) + (2 << 16)) >> 16;
}

void AudioCar_Reset() {
  AppTrace_Add("AudioCar_Reset");
  for (AudioCarEntry& e : gCar.entries) e = AudioCarEntry{};
  for (AudioPlayerEntry& p : gCar.players) p = AudioPlayerEntry{};
  gCar.listener.hasVelocity = false;
  for (int32_t i = 0; i < 6; ++i) AudioCar_SirenStop(i);
  gCar.sirenCount = 0;
  std::fill(std::begin(gSirenOn), std::end(gSirenOn), false);
  PickPlayers();
}

namespace {
// Player 0 is the car at "LOCAL_CAR"; player 1 the other human car when
// two players share the machine.
void PickPlayers() {
  gCar.players[0].car = gCar.players[1].car = nullptr;
  const int32_t n = std::clamp(gCarLists.allCount, 0, kCarMaxSetupCars);
  for (int32_t i = 0; i < n; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == gGameSetup.localCar) gCar.players[0].car = gCarLists.all[i];
  if (gGameSetup.commMode <= 1)
    for (int32_t i = 0; i < n; ++i) {
      Car_tObj* c = gCarLists.all[i];
      if (c && c != gCar.players[0].car && (c->kind & kCarHuman)) {
        gCar.players[1].car = c;
        break;
      }
    }
}

}  // namespace

void AudioCar_AssignChannels(int32_t player, int32_t first, int32_t count) {
  count = std::clamp(count, 0, kAudioCarEntries - first);
  struct Cand { Car_tObj* car; float dist; };
  Cand cand[kAudioCarEntries];
  for (int32_t i = 0; i < count; ++i) cand[i] = {nullptr, 300.0f};
  const Car_tObj* own = gCar.players[player].car;
  const int32_t cars = std::clamp(gCarLists.allCount, 0, kCarMaxSetupCars);
  for (int32_t i = 0; i < cars; ++i) {
    Car_tObj* c = gCarLists.all[i];
    if (!c || !c->active) continue;
    if (gGameSetup.commMode == 1 ? (c->kind & kCarHuman) != 0 : c == own) continue;
    const float d = Distance(c->position);
    if (!(d < 400.0f)) continue;
    // Ahead of use: the car's two banks (setup car i owns 2i + 1 and 2i + 2).
    AudioSfx_RequestBank(1, 2 * c->carNumber + 1, false);
    AudioSfx_RequestBank(1, 2 * c->carNumber + 2, false);
    const float range = (c->kind & kCarTraffic) ? 50.0f : 300.0f;
    if (!(d < range)) continue;
    for (int32_t k = 0; k < count; ++k)
      if (d < cand[k].dist) {
        for (int32_t m = count - 1; m > k; --m) cand[m] = cand[m - 1];
        cand[k] = {c, d};
        break;
      }
  }
  for (int32_t e = first; e < first + count; ++e) {
    AudioCarEntry& x = gCar.entries[e];
    x.release = x.car != nullptr;
    for (Cand& c : cand)
      if (x.car && c.car == x.car) {
        x.release = false;
        c.car = nullptr;
      }
  }
  for (int32_t k = 0; k < count; ++k) {
    if (!cand[k].car) continue;
    for (int32_t e = first; e < first + count; ++e) {
      AudioCarEntry& x = gCar.entries[e];
      if (x.car && !x.release) continue;
      if (x.release) StopEntryChannels(e);
      x = AudioCarEntry{};
      x.car = cand[k].car;
      break;
    }
  }
  for (int32_t e = first; e < first + count; ++e) {
    AudioCarEntry& x = gCar.entries[e];
    if (!x.release) continue;
    StopEntryChannels(e);
    x = AudioCarEntry{};
  }
}

void AudioCar_Update() {
  AppTrace_Add("AudioCar_Update");
  if (gGameSetup.audioOff) return;
  AudioSfx_SetCacheClock(gRace.tick);
  AudioSpeech_Service();
  AudioSfx_UpdateSkyFlashSound();
  AudioListener l;
  if (AudioCamera_Listener(&l)) gCar.listener = l;
  if (!gCar.players[0].car) PickPlayers();
  const int32_t count = EntriesInUse();
  AudioCar_AssignChannels(0, 0, count);
  if (gGameSetup.commMode == 1) {
    gCar.crowd = 128;
  } else {
    int32_t s = 192;
    for (const AudioCarEntry& e : gCar.entries)
      if (e.car) {
        const float d = Distance(e.car->position);
        if (d < 128.0f) s -= 128 - static_cast<int32_t>(d);
      }
    gCar.crowd = std::clamp(s, 0, 128);
  }
  AudioEngine_SetCrowdScale(gCar.crowd);
  UpdateLocal(0);
  UpdateLocal(1);
  if (AudioCmn_Running() && AudioCmn_State().live.ambient > 0)
    for (int32_t e = 0; e < count; ++e)
      if (gCar.entries[e].car) UpdateRemote(e);
}

void AudioCar_SirenStart(int32_t entry, bool alternative) {
  if (entry < 0 || entry >= 6) return;
  AudioSiren& s = gCar.sirens[entry];
  s.active = true;
  int32_t sample;
  if (alternative) {
    sample = 9;
    s.marker = -1;
  } else {
    sample = entry % 2 == 0 ? 8 : 6;
    s.marker = gCar.sirenCount++;
  }
  s.voice = AudioSfx_Play({AudioCmn_State().slots[3].handle, sample, 0x40, 0, s.bend, 0x10000, 127});
}

void AudioCar_SirenUpdate(int32_t entry, int32_t volume, int32_t doppler, int32_t angle, bool alternative) {
  if (entry < 0 || entry >= 6) return;
  AudioSiren& s = gCar.sirens[entry];
  if (s.voice < 0 || SNDdone(s.voice)) {
    const int32_t sample = alternative ? 9 : entry % 2 == 0 ? 8 : 6;
    s.voice = AudioSfx_Play({AudioCmn_State().slots[3].handle, sample, angle, 0, s.bend, 0x10000, 127});
  }
  ++s.updates;
  s.bend = static_cast<int32_t>(std::clamp<int64_t>(int64_t(doppler) * 64 >> 16, 0, 127));
  const int64_t ambient = AudioCmn_State().live.ambient, siren = AudioCmn_State().levels[kLevelSiren];
  const int64_t vol = alternative ? ((ambient * siren * 85) >> 7) * volume >> 14 : ambient * siren * volume * 85 >> 21;
  if (s.voice >= 0) {
    SNDvol(s.voice, static_cast<int32_t>(std::clamp<int64_t>(vol, 0, 127)));
    SNDbend(s.voice, s.bend);
    SNDpan(s.voice, AudioSfx_Pan(angle));
  }
}

void AudioCar_SirenStop(int32_t entry) {
  if (entry < 0 || entry >= 6) return;
  AudioSiren& s = gCar.sirens[entry];
  if (s.voice >= 0) SNDfade(s.voice, 5, -1);
  s = AudioSiren{};
}

void AudioCar_Honk(Car_tObj* car, int32_t repeats, int32_t length, int32_t pause) {
  for (AudioCarEntry& x : gCar.entries)
    if (car && x.car == car && x.hornCountdown == 0) {
      x.hornCountdown = length;
      x.hornLength = length;
      x.hornPause = -pause;
      x.hornRepeats = repeats;
    }
}

void AudioCar_Siren(Car_tObj* car, int32_t on) {
  if (car && car->carNumber >= 0 && car->carNumber < kCarMaxVehicles) gSirenOn[car->carNumber] = on != 0;
  for (AudioCarEntry& x : gCar.entries) {
    if (!car || x.car != car) continue;
    if (on) {
      x.hornCountdown = 1;
      x.hornLength = 0;
    } else if (x.hornCountdown > 0) {
      x.hornCountdown = 1;
      x.hornLength = 1;
      x.hornRepeats = 1;
    }
  }
}
