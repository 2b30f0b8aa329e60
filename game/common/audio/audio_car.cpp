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
#include "game/common/world/sim_path.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/synctask.h"
#include "sound/snd.h"

namespace {

AudioCarStepObserver gObserver = nullptr;
// While set, each update takes the listener from gPinnedListener and does not ask the race camera.
bool gPinned = false;
AudioListener gPinnedListener;
// The impact memory starts at -1 because 0 to 2 are real choices; a 0 would bar the first sound of
// each group from its first pick.
AudioCarState gCar = [] {
  AudioCarState s;
  std::fill(std::begin(s.impactMemory), std::end(s.impactMemory), -1);
  return s;
}();
// The siren switch of each car number, as the drivers last set it.
bool gSirenOn[kCarMaxVehicles] = {};

bool SirenOn(const Car_tObj* car) {
  return car->carNumber >= 0 && car->carNumber < kCarMaxVehicles && gSirenOn[car->carNumber];
}

// Indexed by CarType, whose clamp to 0..49 matches the 50 entries; change both together.
constexpr uint8_t kHornBend[50] = {88, 80, 70, 65, 60, 50, 85, 90, 60, 45, 90, 50, 85, 75, 84, 74, 50,
                                   70, 45, 72, 60, 60, 55, 70, 60, 45, 50, 75, 65, 82, 72, 60, 86, 34,
                                   47, 82, 47, 80, 30, 30, 64, 74, 55, 50, 52, 52, 62, 21, 64, 21};

// Converts to 16.16 and saturates: 1.5 gives 98304, while 40000 does not fit and gives the largest
// int32.
int32_t To16(double v) {
  return static_cast<int32_t>(std::clamp(v * 65536.0, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

int32_t Quality() { return AudioCmn_State().appliedQuality; }
// The number of remote cars heard at once: 4 at quality 0, 2 at quality 1, otherwise 1.
int32_t EntriesInUse() { return Quality() == 0 ? 4 : Quality() == 1 ? 2 : 1; }

int32_t CarType(const Car_tObj* car) {
  const int32_t t = car && car->setup ? car->setup->type : 0;
  return std::clamp(t, 0, 49);
}

// Engine speed as a 16.16 share of the maximum, held to 0..2.0; 3500 of 7000 gives 32768. Without
// a usable maximum, 7000 is taken.
int32_t RpmFraction(const Car_tObj* car) {
  const float rev = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0f;
  return std::clamp(To16(double(car->rpm) / rev), 0, 2 << 16);
}

float Distance(const Vec3& p) { return Length(p - gCar.listener.position); }

// Silences what entry e owns: engine layers on 6 + e, 10 + e and 14 + e, events on 34 + e, horn on
// 39 + e and siren on 45 + e. With four entries these ranges do not overlap, so a new channel must
// stay clear of them.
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
    // Starting only launches the voice; volume, bend and pan follow from SirenUpdate on the next
    // step.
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
  // A car closing in at the speed of sound or faster has no factor: its channels stay as they are
  // and its horn pattern does not advance this step.
  if (doppler < 0) return;
  const float dist = Distance(car->position);
  const int32_t dist16 = To16(dist);
  const Vec3 d = car->position - gCar.listener.position;
  // The cosine between the line from listener to car and the car's third body row: 65536 when that
  // row points straight away from the listener, -65536 when it points at it. The clamp takes up
  // rounding, and distance 0 gives 0 instead of a division by zero.
  const int32_t facing =
      dist16 > 0 ? std::clamp(Fixed16_Div(To16(Dot(d, CarRow(car->body, 2))), dist16), -65536, 65536) : 0;
  const int32_t angle = AudioCar_Pan(gCar.listener, car->position);
  const int32_t whole = static_cast<int32_t>(std::min(dist, 70.0f));
  // Whole metres squared, at most 70 * 70 = 4900, which makes the horn volume below reach exactly
  // 0 at 70 m.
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
    // Adds about 0.2 to the revs and scales by about 1.25, so with no Doppler shift the pitch runs
    // from about 0.25 at zero revs to 1.5 at full revs. The product is taken in 64 bits because
    // two 16.16 values overflow 32.
    const int32_t pitch = static_cast<int32_t>((((int64_t(rf) + 13107) * doppler >> 16) * 80 / 1024) * 16);
    const int32_t lim = Quality() == 2 ? 63 : 64;
    // One and a half times the facing, scaled to steps of the curve table: facing 16384 gives c =
    // 24, so the two banks read entries 40 and 88. The limit keeps both indexes within 0..128, or
    // 1..127 at quality 2.
    const int32_t c = std::clamp((facing + facing / 2) >> 10, -lim, lim);
    // The sample numbers 2n + 1 and 2n + 2 must match the banks that AudioCar_AssignChannels
    // requests for car n.
    const int32_t idx = car->carNumber;
    AudioSfx_PlayChannel(base + 4, 2 * idx + 1, 64, pitch, kAudioCurveTable[64 - c] * a >> 7, angle, 127);
    AudioSfx_PlayChannel(base + 8, 2 * idx + 2, 64, pitch, kAudioCurveTable[64 + c] * a >> 7, angle, 127);
    const int32_t cap = 40 << 16;
    // Grows with forward speed up to 40 and shrinks with the crowd factor: a = 128 at speed 20
    // with crowd 64 gives 64 * 64 >> 7 = 32.
    const int32_t generic = static_cast<int32_t>((int64_t(a) * std::min(fwd, cap) / cap) * gCar.crowd >> 7);
    AudioSfx_PlayChannel(base, 16, rf, doppler, generic, angle, 127);
  }
  // Events, last first: impacts on the one-shot channel, the rest on the
  // entry's event channel.
  for (int32_t i = std::min(car->soundEventCount, kCarSoundEvents) - 1; i >= 0; --i) {
    const CarSoundEvent& ev = car->soundEvents[i];
    // Only the sign of the event's channel counts here: a remote car's tyre sounds go to its own
    // event channel, leaving 18 to 21 to the local players.
    const int32_t ch = AudioCar_EventChannel(ev) < 0 ? -1 : 34 + e;
    AudioCar_PlayEvent(ch, ev.bank, ev.sample, To16(ev.strength), dist16, angle, car);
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
  // The countdown is positive while the horn sounds, negative while it pauses and 0 when idle.
  // With repeats 2, length 3 and pause 5 it plays two steps, stops on the third, waits five steps,
  // sounds once more and stays idle. A hornLength of 0 freezes the countdown, so the horn holds
  // until AudioCar_Siren ends it; a pause of 0 ends the pattern after the first sounding.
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

// The listener's view of a car: whole-metre distance, 16.16 distance and
// the facing (-1..1, 16.16) of the car toward the listener.
struct Seen {
  float dist = 0;
  int32_t dist16 = 0;
  int32_t facing = 0;
};

Seen Look(const Car_tObj* car) {
  Seen s;
  const Vec3 d = car->position - gCar.listener.position;
  s.dist = Length(d);
  s.dist16 = To16(s.dist);
  // The same measure as in UpdateRemote, including the 0 for a car at the listener's own position.
  s.facing = s.dist16 > 0 ? std::clamp(Fixed16_Div(To16(Dot(d, CarRow(car->body, 2))), s.dist16), -65536, 65536) : 0;
  return s;
}

// 512 / (distance + 2), or 4 x 2048 / (distance + 1) in camera mode 12.
int32_t EventAttenuation(int32_t dist16) {
  dist16 = std::max(dist16, 0);
  // Both forms add to the distance so that the divisor cannot be 0: the normal one gives 256 at 0
  // m and 128 at 2 m.
  if (gCar.listener.cameraMode == 12) return Fixed16_Div(8192 << 16, dist16 + (1 << 16)) >> 16;
  return Fixed16_Div(512 << 16, dist16 + (2 << 16)) >> 16;
}

// The angle of a direction seen in the listener's axes.
int32_t DirectionAngle(const Vec3& dir) {
  int32_t x = To16(Dot(dir, gCar.listener.right));
  const int32_t y = To16(Dot(dir, gCar.listener.forward));
  // On a mirrored track left and right change places, so the sideways part is negated before the
  // angle is taken.
  if (gGameSetup.mirror) x = -x;
  // Keeps 1024 steps and spreads them over 16 bits: a result of 256 becomes 0x4000.
  return (SNDangle(x >> 8, y >> 8) & 1023) << 6;
}

}  // namespace

// Counts the steps a car spends going the wrong way and sounds a cue at counts 64, 96 and 128
// only. From 148 on it stays silent until the count is reset. Returns true just on the steps that
// sound the cue.
bool AudioCar_WrongWayStep(Car_tObj* car) {
  const int32_t n = car->carNumber;
  if (n < 0 || n >= kCarMaxSetupCars) return false;
  int32_t& count = gCar.wrongWay[n];
  float g = 0.0f;
  const SimPath* path = SimPath_Get();
  const int32_t node = car->locator.node;
  if (car->kind & kCarHumanCop) {
    // A police car driven by a player goes by its path words, not its velocity.
    g = car->pathPosition[0] == car->pathPosition[1] ? 0.0f : -1.0f;
  } else {
    if (path && node >= 0 && node < int32_t(path->nodes.size())) g = Dot(car->velocity, path->nodes[size_t(node)].forward);
    if (gGameSetup.reverse) g = -g;
  }
  // Any of these starts the count again. The negated test also catches a g that is not a number,
  // and a car without a valid path node keeps g = 0 and resets too.
  if (car->race.finishState == 2 || gGameSetup.feGameType == 9 || car->stuckTimer != 0 || !(g < 0.0f)) {
    count = 0;
    return false;
  }
  // Backing up in reverse gear is not going the wrong way.
  if (car->gear == 0) return false;
  // Reached only outside gear 0; reversing above neither raises nor clears the count, so it
  // resumes where it stood.
  ++count;
  if (count < 64 || count >= 148 || count % 32 != 0) return false;
  AudioSfx_PlayWrongWayCue();
  return true;
}

namespace {

// The tunnel reverb: full under a roof, falling back to a trace outside.
void Reverb(Car_tObj* car) {
  if (Quality() == 2) AudioSfx_ReverbOff();
  const int32_t amount = AudioSfx_ReverbAmount();
  // Bit 0x8000 of the answer tells whether a roof face was found over the car.
  const bool roof = (car->locator.FindRoofFace(car->position, nullptr) & 0x8000) != 0;
  if (roof) {
    if (gGameSetup.commMode != 1 && amount < 100) {
      AudioSfx_SetReverb(100);
      SNDfxlevel(0x80, 50);
      SNDfxlevel(0x20, 100);
    }
    return;
  }
  // Steps down over several calls after a roof ends: 100, 68, 36, then 8, where it stays. An
  // amount below 8 is raised to 8.
  int32_t next = amount;
  if (amount < 8) next = 8;
  else if (amount > 40) next = amount - 32;
  else if (amount > 8) next = 8;
  // Leaves the sound library alone once the amount has settled.
  if (next == amount) return;
  AudioSfx_SetReverb(next);
  SNDfxlevel(0x80, next / 2);
  SNDfxlevel(0x20, next);
}

// The wind buffet heard inside an open car: level and pitch wander between
// their bounds by random steps.
void Wind(const Car_tObj* car, bool open, int32_t speedBend) {
  if (!open) {
    AudioSfx_StopChannel(26);
    return;
  }
  AudioWind& w = gCar.wind;
  // The step is redrawn only at a bound, so the level drifts one way until it reaches the other
  // end; the clamp makes it land on the bound exactly, which the next test relies on.
  if (w.level >= 127) w.levelStep = -1 - int32_t(MATH_rand() % 8u);
  else if (w.level <= 40) w.levelStep = 1 + int32_t(MATH_rand() % 8u);
  w.level = std::clamp(w.level + w.levelStep, 40, 127);
  // The same bouncing for pitch, with steps of 20 to 99 down and 10 to 59 up.
  if (w.pitch >= 67036) w.pitchStep = -20 - int32_t(MATH_rand() % 80u);
  else if (w.pitch <= 64036) w.pitchStep = 10 + int32_t(MATH_rand() % 50u);
  w.pitch = std::clamp(w.pitch + w.pitchStep, 64036, 67036);
  // Five times the speed, then scaled by the level: speed 20 at level 127 gives 100 * 127 >> 7 =
  // 99.
  const int32_t h = static_cast<int32_t>(std::fabs(Length(car->velocity)) * 5.0f);
  AudioSfx_PlayChannel(26, 31, speedBend, w.pitch, std::min<int64_t>(127, int64_t(h) * w.level >> 7), 0, 127);
}

// The turbo whine, loudest where the boost works hardest.
void Turbo(const Car_tObj* car, int32_t doppler, int32_t u) {
  // Written as a negated test so that a boost that is not a number also stops the whine.
  if (!(car->boost > 0.1f)) {
    AudioSfx_StopChannel(0);
    return;
  }
  const double R = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0, r = car->rpm;
  double U, S;
  if (R / 2 >= r) {
    U = R / 4;
    S = r / 2 - U;
  } else {
    U = 0.9 * R;
    S = U - r;
  }
  S = std::max(S, 0.0);
  // Rises from 0.5 at zero revs to 3.0 at the maximum. The Doppler factor is already 16.16, so it
  // is divided back before To16 scales the result.
  const int32_t pitch = To16((2.5 * r / R + 0.5) * doppler / 65536.0);
  const double v = std::rint(double(car->throttle) * car->boost / 127.0 * (U > 0 ? S / U : 0.0) * u);
  AudioSfx_PlayChannel(0, 15, 64, pitch, static_cast<int32_t>(std::clamp(v, 0.0, 127.0)), 0, 127);
}

void UpdateOwnSounds(int32_t p, Car_tObj* car, const Seen& seen, int32_t rpmVol, int32_t doppler, int32_t angle,
                     int32_t relSpeed) {
  // Counted down before the running check and once for each local player with a car;
  // AudioCar_PlayEvent weighs new impacts against it.
  --gCar.impactCooldown;
  if (!AudioCmn_Running()) return;
  const AudioListener& l = gCar.listener;
  const int32_t mode = l.cameraMode;
  int32_t a = AudioCar_Attenuation(seen.dist16);
  // The zooming replay camera: 2 x 20000 / (distance + 15) for the viewed car
  // (40000 in 16.16 would not fit 32 bits).
  if (mode == 12 && gGameSetup.replay >= 2) a = 2 * (Fixed16_Div(20000 << 16, seen.dist16 + (15 << 16)) >> 16);
  const float fs = std::fabs(car->localVelocity[2]);
  // Speed counts three times on every surface type but 1; the bend then tops out at s = 126, which
  // is a speed of 42 on those surfaces.
  const int32_t s = static_cast<int32_t>(car->surfaceType == 1 ? fs : 3 * fs);
  const int32_t speedBend = std::min(127, s / 2 + 64);
  rpmVol = std::clamp(rpmVol, 0, 150);
  Reverb(car);
  const bool inside = l.insideCar;
  const bool open = inside && l.roofOpen;
  // view selects the engine's level and sound set; t is the speed used for road noise, halved for
  // the views outside the car. Modes 0 and 15 are tested first, so they take view 1 whatever
  // insideCar says.
  int32_t view, t;
  if (mode == 0 || mode == 15) view = 1, t = s;
  else if (mode >= 2 && mode <= 4) view = 2, t = s / 2;
  else if (inside) view = open ? 1 : 0, t = s;
  else view = 3, t = s / 2;
  // Throttle smoothing: quick to rise, slow to fall.
  const int32_t n = std::clamp(car->carNumber, 0, 8);
  // A reference into the shared state: the value carries over between steps, and the gear change
  // cuts below are kept as well.
  int32_t& k = gCar.smoothing[n];
  // Rising covers half the gap and falling an eighth, each at least 1 so that the target is
  // reached: from 0 towards 200 it goes 100, 150, 175; from 200 towards 0 the first step gives
  // 175.
  const int32_t diff = int32_t(car->throttle) - k;
  if (diff > 0) k += std::max(diff / 2, 1);
  else if (diff < 0) k += std::min(diff / 8, -1);
  k = std::clamp(k, 0, 255);
  // Revs can only add to the distance level: up to rpmVol 88 it stays at a, and a = 128 with
  // rpmVol 120 gives 160.
  const int32_t w = std::max(a, a * (rpmVol + 40) / 128);
  int32_t u = w * 127 >> 7;
  // Road noise by surface: a sample for each of the 16 surface types (the
  // override word sounds surface 4).
  const int32_t roadW = mode == 12 ? (100 * 128 << 16) / std::max(seen.dist16 + (1 << 16), 1) : w;
  // Silent up to t = 15, then in proportion and capped at 122: t = 65 with weight 128 gives 50.
  const int32_t road = t > 15 ? static_cast<int32_t>(std::min<int64_t>(122, int64_t(t - 15) * roadW >> 7)) : 0;
  if (road > 0)
    AudioSfx_PlayChannel(24, 17 + (car->surfaceOverride ? 4 : std::clamp(car->surfaceType, 0, 15)), speedBend, doppler, road, angle, 127);
  else
    AudioSfx_StopChannel(24);
  // relSpeed is nonzero only when the listener has no velocity. UpdateLocal has raised doppler to
  // at least 1, so the division is defined, and the cap keeps a tiny factor from overflowing.
  if (relSpeed != 0 || mode == 11) u = static_cast<int32_t>(std::min<int64_t>(int64_t(u) * 65536 / doppler, 1 << 20));
  Wind(car, open, speedBend);
  // A gear change dips the engine and the throttle; the clunk sounds inside.
  const int32_t phase = car->shiftTimer;
  // Applies to upshifts from a gear other than 1, and only while some smoothed throttle is left.
  if (phase > 0 && car->previousGear < car->gear && car->previousGear != 1 && k != 0) {
    const int32_t div = car->specs && car->specs->shiftTime > 0 ? car->specs->shiftTime : 1;
    // Fades from the full level at the start of the shift towards half at its end: u = 100 with
    // phase 5 of 10 gives (50 + 100) / 2 = 75.
    u = (phase * u / div + u) / 2;
    // Cuts the smoothed throttle harder as the timer runs out; afterwards it climbs back through
    // the smoothing above.
    switch (phase) {
      case 5: k = k - k / 4; break;
      case 4: k = k / 2; break;
      case 3: k = k / 4; break;
      case 1: case 2: k = 0; break;
      default: break;
    }
    if (inside && mode != 0 && mode != 15 && phase == 1)
      AudioSfx_Play({AudioCmn_State().slots[0].handle, 2, angle, 127, 64, 0x10000, 127});
  }
  const int32_t m = AudioEngine_GetViewLevel(view);
  // The view level works in 128ths, and the cap at 127 comes before the turbo and the engine use
  // the value.
  u = static_cast<int32_t>(std::min<int64_t>(127, int64_t(m) * u >> 7));
  // Takes the level before an open roof halves it, so the halving touches the engine only.
  Turbo(car, doppler, u);
  if (open) u /= 2;
  // Combines the live and the configured level at 85/128. With both at 127 this is 10710, and u =
  // 127 then gives an engine volume of 83.
  const int32_t level = AudioCmn_State().live.engine * AudioCmn_State().levels[kLevelEngine] * 85 >> 7;
  const int32_t engineVol = static_cast<int32_t>(int64_t(level) * u >> 14);
  const bool tiny = car->setup && car->setup->tinyCar != 0;
  // A tiny car plays at double pitch; the 64-bit product and cap are needed because doppler can
  // already be near the int32 limit.
  const int32_t pitch = tiny ? static_cast<int32_t>(std::min<int64_t>(int64_t(doppler) * 2, 0x7FFFFFFF)) : doppler;
  // Each local player drives its own engine record.
  AudioEngine_Update(p, engineVol, RpmFraction(car), car->engineRunTicks != 0 ? k / 2 : -1, view, pitch, angle,
                     seen.facing);
}

void PlayLocalHorn(int32_t p, Car_tObj* car, const Seen& seen, int32_t angle, int32_t doppler) {
  AudioPlayerEntry& pl = gCar.players[p];
  const int32_t mode = gCar.listener.cameraMode;
  const int32_t vol = mode == 12 ? Fixed16_Div(8192 << 16, seen.dist16 + (1 << 16)) >> 16
                                 : Fixed16_Div(2048 << 16, seen.dist16 + (2 << 16)) >> 16;
  const bool shared = gGameSetup.commMode == 1;
  // Two players sharing the machine need separate horn channels; otherwise 43 serves alone.
  const int32_t ch = shared && p != 0 ? 44 : 43;
  // Shared play uses the common horn 10; otherwise the sample depends on the view: 4 in modes 0
  // and 15, 3 inside the car, 5 outside.
  int32_t sample = 10;
  if (!shared) sample = mode == 0 || mode == 15 ? 4 : gCar.listener.insideCar ? 3 : 5;
  const AudioSfxChannel& c = AudioSfx_Channel(ch);
  // A horn sample that has ended waits for the horn to be let go.
  if (c.voice >= 0 && c.sample == sample && SNDdone(c.voice)) pl.hornEnded = true;
  // hornEnded stays set until StopLocalHorn clears it, so holding the horn does not restart a
  // finished sample.
  if (!pl.hornEnded) AudioSfx_PlayChannel(ch, sample, 64, doppler, vol, angle, 127);
  (void)car;
}

int32_t StopLocalHorn(int32_t p, const Car_tObj* car) {
  const int32_t ch = gGameSetup.commMode == 1 && p != 0 ? 44 : 43;
  gCar.players[p].hornEnded = false;
  const AudioSfxChannel& c = AudioSfx_Channel(ch);
  // Type 20's horn plays to its end after release: the 1 keeps hornPlaying set, so UpdateLocal
  // calls here again each step until the sample is done.
  if (CarType(car) == 20 && c.voice >= 0 && !SNDdone(c.voice)) return 1;
  AudioSfx_StopChannel(ch);
  return 0;
}

// The side a scraping car leans on: + right, - left (the way it slides).
float SideOf(const Car_tObj* car) { return car->localVelocity[0]; }

// A car's sound events, last first.  Tyre sounds of player 1 move to its
// own channels; impacts of the local car take the contact's angle.
void LocalEvents(int32_t p, Car_tObj* car, const Seen& seen, int32_t angle) {
  for (int32_t i = std::min(car->soundEventCount, kCarSoundEvents) - 1; i >= 0; --i) {
    const CarSoundEvent& ev = car->soundEvents[i];
    int32_t ch = AudioCar_EventChannel(ev);
    // Moves 18 to 19 and 20 to 21, so that the second player's tyres do not cut off the first
    // player's.
    if (ch >= 0 && p == 1) ch += 1;
    // Types 3 and 5 end a tyre sound; the front channels also carry a scrape on the channel 4
    // above, which must stop with them.
    if (ch >= 0 && (ev.type == 3 || ev.type == 5)) {
      AudioSfx_StopChannel(ch);
      if (ch == 18 || ch == 19) AudioSfx_StopChannel(ch + 4);
      continue;
    }
    int32_t a = angle;
    if (ch < 0 && gGameSetup.commMode != 1 && ev.bank != 28 && ev.bank != 30 &&
        (ev.type == 1 && Length(car->impactSoundPoint) > 0.0f))
      a = AudioCar_Pan(gCar.listener, car->impactSoundPoint);
    AudioCar_PlayEvent(ch, ev.bank, ev.sample, To16(ev.strength), seen.dist16, a, car);
  }
}

// Drives one local player's car for a step; a player without a car is skipped. The order matters:
// own sounds first, as they also lower the impact cooldown, then events, horn and siren.
void UpdateLocal(int32_t p) {
  AudioPlayerEntry& pl = gCar.players[p];
  Car_tObj* car = pl.car;
  if (!car) return;
  AudioCar_WrongWayStep(car);
  int32_t doppler = AudioCar_Doppler(car->position, &car->velocity);
  doppler = std::max(doppler, 1);   // an own car always sounds
  int32_t angle = gCar.listener.cameraMode == 0 ? 0 : AudioCar_Pan(gCar.listener, car->position);
  // Sharing the machine, each player keeps a fixed side, about three quarters and one quarter of
  // the 65536-step circle, wherever the camera is.
  if (gGameSetup.commMode == 1) angle = p == 0 ? 0xC000 : 0x3FFF;
  const Seen seen = Look(car);
  const float rev = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0f;
  const bool smallRange = car->setup && car->setup->transmission == 1;
  // The revs that count as 127: with a maximum of 7000, transmission not 1 and gear 3, L is 9000
  // and 4500 rpm gives 63.
  const float L = rev + (smallRange ? 1000.0f : 2000.0f) - (car->gear > 5 ? 500.0f : 0.0f);
  const int32_t rpmVol = static_cast<int32_t>(std::clamp(car->rpm * 127.0f / L, -1000.0f, 1000.0f));
  pl.relSpeed = gCar.listener.hasVelocity ? 0 : To16(std::fabs(car->localVelocity[2]));
  // The track ambience hears the car's direction along the path.
  const int32_t pathAngle = DirectionAngle(CarRow(car->pathFrame, 2));
  gCar.pathAngle[p] = pathAngle;
  // There is one track ambience, so only player 0 drives it.
  if (p == 0) AudioTrack_Update(car, pathAngle, gRace.tick);
  UpdateOwnSounds(p, car, seen, rpmVol, doppler, angle, pl.relSpeed);
  if (!AudioCmn_Running()) return;
  if (AudioCmn_State().live.sfx > 0) LocalEvents(p, car, seen, angle);
  if (car->horn) {
    PlayLocalHorn(p, car, seen, angle, doppler);
    pl.hornPlaying = 1;
  } else if (pl.hornPlaying) {
    pl.hornPlaying = StopLocalHorn(p, car);
  }
  // Siren: silent beyond 70 m.
  const int64_t d2 = int64_t(seen.dist) * int64_t(seen.dist);
  // Sirens 0 to 3 belong to the remote entries, so local players use 4 and 5 with channels 49 and
  // 50.
  DriveSiren(car, 4 + p, 49 + p, d2 > 4899 ? 0 : static_cast<int32_t>(127 * (4900 - d2) / 4900), doppler, angle);
}

void PickPlayers();

}  // namespace

AudioCarState& AudioCar_State() { return gCar; }
// Lasts only until the next AudioCar_Update that has a pinned or a camera listener.
void AudioCar_SetListener(const AudioListener& l) { gCar.listener = l; }
// Copies the listener, so the caller's object need not live on; null hands control back to the
// race camera.
void AudioCar_PinListener(const AudioListener* l) {
  gPinned = l != nullptr;
  if (l) gPinnedListener = *l;
}

// Returns the pitch factor in 16.16 from the speed along the line between listener and source.
// Moving apart at 34 gives 340 / 374, or 59578; a source at the listener's position gives 0x10000.
// A null velocity means a still source, and -1 must be checked before the result is used as a
// factor.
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

// 2048 / (distance + 2): 1024 at 0 m and 128 at 14 m. Values above 128 are normal close up, so
// callers cap the volumes they derive.
int32_t AudioCar_Attenuation(int32_t distance16) {
  return Fixed16_Div(2048 << 16, std::max(distance16, 0) + (2 << 16)) >> 16;
}

void AudioCar_Reset() {
  AppTrace_Add("AudioCar_Reset");
  for (AudioCarEntry& e : gCar.entries) e = AudioCarEntry{};
  for (AudioPlayerEntry& p : gCar.players) p = AudioPlayerEntry{};
  gCar.listener.hasVelocity = false;
  // Covers the four remote entries and the two local players.
  for (int32_t i = 0; i < 6; ++i) AudioCar_SirenStop(i);
  gCar.sirenCount = 0;
  std::fill(std::begin(gSirenOn), std::end(gSirenOn), false);
  // Must follow the clearing of the players above, which drops the cars found here.
  PickPlayers();
}

namespace {
// Player 0 is the car at "LOCAL_CAR"; player 1 the other human car when
// two players share the machine.
void PickPlayers() {
  // Cleared first, so a car that has left the list does not remain as a stale pointer.
  gCar.players[0].car = gCar.players[1].car = nullptr;
  const int32_t n = std::clamp(gCarLists.allCount, 0, kCarMaxSetupCars);
  for (int32_t i = 0; i < n; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == gGameSetup.localCar) gCar.players[0].car = gCarLists.all[i];
  if (gGameSetup.commMode <= 1)
    for (int32_t i = 0; i < n; ++i) {
      Car_tObj* c = gCarLists.all[i];
      if (c && c != gCar.players[0].car && (c->kind & kCarHuman)) {
        // The first other human car in list order wins.
        gCar.players[1].car = c;
        break;
      }
    }
}

}  // namespace

// Gives the nearest cars the entries first to first + count - 1. A car that stays among the
// nearest keeps its entry, and with it its running channels and horn pattern; the rest are stopped
// and replaced.
void AudioCar_AssignChannels(int32_t player, int32_t first, int32_t count) {
  count = std::clamp(count, 0, kAudioCarEntries - first);
  struct Cand { Car_tObj* car; float dist; };
  Cand cand[kAudioCarEntries];
  // An empty slot counts as 300 m away, so any nearer car displaces it.
  for (int32_t i = 0; i < count; ++i) cand[i] = {nullptr, 300.0f};
  const Car_tObj* own = gCar.players[player].car;
  const int32_t cars = std::clamp(gCarLists.allCount, 0, kCarMaxSetupCars);
  for (int32_t i = 0; i < cars; ++i) {
    Car_tObj* c = gCarLists.all[i];
    if (!c || !c->active) continue;
    // When the machine is shared, UpdateLocal voices the human cars, so none of them may take an
    // entry; otherwise only the player's own car is left out.
    if (gGameSetup.commMode == 1 ? (c->kind & kCarHuman) != 0 : c == own) continue;
    const float d = Distance(c->position);
    // Wider than the 300 m hearing range, so a car's banks are requested before it needs them.
    if (!(d < 400.0f)) continue;
    // Ahead of use: the car's two banks (setup car i owns 2i + 1 and 2i + 2).
    AudioSfx_RequestBank(1, 2 * c->carNumber + 1, false);
    AudioSfx_RequestBank(1, 2 * c->carNumber + 2, false);
    const float range = (c->kind & kCarTraffic) ? 50.0f : 300.0f;
    if (!(d < range)) continue;
    for (int32_t k = 0; k < count; ++k)
      if (d < cand[k].dist) {
        // Inserts in order of distance and drops the farthest: slots at 40 and 90 with a new car
        // at 60 become 40 and 60.
        for (int32_t m = count - 1; m > k; --m) cand[m] = cand[m - 1];
        cand[k] = {c, d};
        break;
      }
  }
  for (int32_t e = first; e < first + count; ++e) {
    AudioCarEntry& x = gCar.entries[e];
    // Every used entry is marked for release first; the mark is lifted when its car is still a
    // candidate, and that candidate is struck out so that it gets no second entry.
    x.release = x.car != nullptr;
    // Only the first `count` candidates were filled in.
    for (int32_t k = 0; k < count; ++k)
      if (x.car && cand[k].car == x.car) {
        x.release = false;
        cand[k].car = nullptr;
      }
  }
  for (int32_t k = 0; k < count; ++k) {
    if (!cand[k].car) continue;
    for (int32_t e = first; e < first + count; ++e) {
      AudioCarEntry& x = gCar.entries[e];
      if (x.car && !x.release) continue;
      // The old car's sounds must stop before the entry is overwritten, since the new car uses the
      // same channels.
      if (x.release) StopEntryChannels(e);
      x = AudioCarEntry{};
      x.car = cand[k].car;
      break;
    }
  }
  // Frees entries whose car has dropped out and that no new car took over.
  for (int32_t e = first; e < first + count; ++e) {
    AudioCarEntry& x = gCar.entries[e];
    if (!x.release) continue;
    StopEntryChannels(e);
    x = AudioCarEntry{};
  }
}

// One audio step. The listener is settled first because distances, pan and Doppler all read it;
// entries are assigned before the crowd factor, which measures their cars; the local and remote
// cars come last.
void AudioCar_Update() {
  AppTrace_Add("AudioCar_Update");
  if (gGameSetup.audioOff) return;
  AudioSfx_SetCacheClock(gRace.tick);
  // The race loop pumps no task list while it races: the sound library's
  // service (which feeds the music stream) and the music service run from
  // here.
  SYNCTASK_run(0);
  AudioSpeech_Service();
  AudioSfx_UpdateSkyFlashSound();
  AudioListener l;
  // With no pinned listener and no camera record, the previous listener stays in use.
  if (gPinned) gCar.listener = gPinnedListener;
  else if (AudioCamera_Listener(&l)) gCar.listener = l;
  {
    const AudioListener& m = gCar.listener;
    AudioSfx_SetMuffled(m.insideCar && !m.roofOpen && m.cameraMode != 0 && m.cameraMode != 15);
  }
  if (!gCar.players[0].car) PickPlayers();
  const int32_t count = EntriesInUse();
  AudioCar_AssignChannels(0, 0, count);
  if (gGameSetup.commMode == 1) {
    gCar.crowd = 128;
  } else {
    // Nearby cars lower the factor by 128 minus their distance, starting from 192: one car at 28 m
    // gives 92, two at 64 m give 64, and none gives the full 128.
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
  // Called after all sounds of the step have been set; not reached when audio is off.
  if (gObserver) gObserver(gRace.tick);
}

void AudioCar_SetStepObserver(AudioCarStepObserver observer) { gObserver = observer; }

void AudioCar_SirenStart(int32_t entry, bool alternative) {
  if (entry < 0 || entry >= 6) return;
  AudioSiren& s = gCar.sirens[entry];
  s.active = true;
  int32_t sample;
  if (alternative) {
    sample = 9;
    s.marker = -1;
  } else {
    // Even and odd entries use different samples, so neighbouring sirens do not sound alike.
    sample = entry % 2 == 0 ? 8 : 6;
    s.marker = gCar.sirenCount++;
  }
  s.voice = AudioSfx_Play({AudioCmn_State().slots[3].handle, sample, 0x40, 0, s.bend, 0x10000, 127});
}

void AudioCar_SirenUpdate(int32_t entry, int32_t volume, int32_t doppler, int32_t angle, bool alternative) {
  if (entry < 0 || entry >= 6) return;
  AudioSiren& s = gCar.sirens[entry];
  // Restarts a voice that never started or has run out, so a failed start is tried again on the
  // next update.
  if (s.voice < 0 || SNDdone(s.voice)) {
    const int32_t sample = alternative ? 9 : entry % 2 == 0 ? 8 : 6;
    s.voice = AudioSfx_Play({AudioCmn_State().slots[3].handle, sample, angle, 0, s.bend, 0x10000, 127});
  }
  ++s.updates;
  // 64 is the unshifted bend: a factor of 0x8000 gives 32, and factors near 2 or more stop at 127.
  s.bend = static_cast<int32_t>(std::clamp<int64_t>(int64_t(doppler) * 64 >> 16, 0, 127));
  const int64_t ambient = AudioCmn_State().live.ambient, siren = AudioCmn_State().levels[kLevelSiren];
  // Both forms scale by 85 and shift by 21 in all; they differ only in where they round. All
  // levels at 127 give 83.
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
  // Clearing the record also drops active, which lets DriveSiren start the siren afresh.
  s = AudioSiren{};
}

// Starts a horn pattern only on an idle entry; a call during a running pattern, or for a car
// without an entry, does nothing.
void AudioCar_Honk(Car_tObj* car, int32_t repeats, int32_t length, int32_t pause) {
  for (AudioCarEntry& x : gCar.entries)
    if (car && x.car == car && x.hornCountdown == 0) {
      x.hornCountdown = length;
      x.hornLength = length;
      // Stored negative because UpdateRemote counts pauses up towards 0.
      x.hornPause = -pause;
      x.hornRepeats = repeats;
    }
}

void AudioCar_Siren(Car_tObj* car, int32_t on) {
  // Kept by car number apart from the entries, so a car that gains an entry later still has its
  // siren on.
  if (car && car->carNumber >= 0 && car->carNumber < kCarMaxVehicles) gSirenOn[car->carNumber] = on != 0;
  for (AudioCarEntry& x : gCar.entries) {
    if (!car || x.car != car) continue;
    if (on) {
      // A countdown of 1 with length 0 never runs down, so the horn sounds until switched off.
      x.hornCountdown = 1;
      x.hornLength = 0;
    } else if (x.hornCountdown > 0) {
      // Length 1 lets the countdown move again: the next step reaches 0, stops the horn and uses
      // up the single repeat.
      x.hornCountdown = 1;
      x.hornLength = 1;
      x.hornRepeats = 1;
    }
  }
}

// The -1 for all other events sends them to the impact branch of AudioCar_PlayEvent.
int32_t AudioCar_EventChannel(const CarSoundEvent& ev) {
  // The car code marks tyre sounds by their channel (18 front, 20 rear).
  return ev.type != 1 && (ev.flags == 18 || ev.flags == 20) ? ev.flags : -1;
}

void AudioCar_PlayEvent(int32_t channel, int32_t a, int32_t b, int32_t strength, int32_t dist16, int32_t angle,
                        Car_tObj* car) {
  if (!AudioCmn_Running()) return;
  const int32_t att = EventAttenuation(dist16);
  if (channel < 0) {
    int32_t c;
    // Maps strength to 66..127 for most samples: 5.0 gives 31 + 64 = 95. Samples 21 to 26 use a
    // steeper scale from 2 to 127, where 1.0 gives 76.
    if (b < 21 || b > 26) c = static_cast<int32_t>(std::clamp<int64_t>((int64_t(strength) * 63 / 10) >> 16, 2, 63)) + 64;
    else c = static_cast<int32_t>(std::clamp<int64_t>((int64_t(strength) * 127 * 10000 / 16667) >> 16, 2, 127));
    // One channel serves all impacts, so a new one must beat the remaining cooldown: after c = 95
    // sets 5, a hit of 127 (7) sounds at once, while another 95 must wait a step.
    if (gCar.impactCooldown >= c / 16) return;
    gCar.impactCooldown = c / 16;
    AudioSfx_PlayChannel(51, AudioCar_PickImpactSample(c, a, b), 64, 0x10000, std::min(att, 127), angle, c);
    return;
  }
  if (strength < 1) {
    AudioSfx_StopChannel(channel);
    if (channel == 18 || channel == 19) AudioSfx_StopChannel(channel + 4);
    return;
  }
  int32_t sample;
  // The event's sample number decides, and its bank matters only for 5, 6, 8, 9 and 13.
  if (b < 5 || b > 13) sample = 44;
  else if (b == 5 || b == 8 || b == 9 || b == 13) sample = a == 3 ? 40 : a == 1 ? 46 : a == 2 ? 47 : 42;
  else if (b == 6) sample = a == 3 ? 40 : 45;
  else if (b == 7) sample = 41;
  else if (b == 10 || b == 11) sample = 43;
  else sample = 44;
  int32_t f = static_cast<int32_t>(std::min<int64_t>(int64_t(strength) * 127 / 10 >> 16, 1 << 20));
  const bool tyre = channel >= 18 && channel <= 21;
  int32_t vol;
  if (tyre) {
    f = std::min(f, 127);
    // Strength counts fully from 1.0 up. The result may exceed 127 close to the listener and is
    // capped only after the scrape test below.
    const int64_t v = std::min<int64_t>(int64_t(strength) * 127 >> 16, 127) * att >> 7;
    vol = static_cast<int32_t>(std::min<int64_t>(v, 1 << 20));
    if (channel == 18 || channel == 19) {
      const int32_t n = car ? std::clamp(car->carNumber, 0, 8) : 0;
      const float side = car ? SideOf(car) : 0.0f;
      // Scraping needs more than 30 damage on the side the car slides towards: zone 7 for positive
      // sideways speed, zone 3 for negative.
      const bool dented = car && ((side > 0 && car->damageZones[7] > 30) || (side < 0 && car->damageZones[3] > 30));
      if (vol <= 30) {
        AudioSfx_StopChannel(channel + 4);
        gCar.scrape[n] = 0;
      } else if (dented) {
        AudioSfx_PlayChannel(channel + 4, 40, f + 10, 0x10000, 3 * vol, angle, 127);
        gCar.scrape[n] = vol;
      }
    }
    vol = std::min(vol, 127);
  } else {
    // Other channels keep the bend the sample started with.
    if (AudioSfx_Channel(channel).sample == sample && AudioSfx_Channel(channel).voice >= 0)
      f = gCar.eventBend[channel];
    // Remembered so that later steps of the same running sample reuse it. Strength does not affect
    // the volume here, only distance does.
    gCar.eventBend[channel] = f;
    vol = std::min(att, 127);
  }
  AudioSfx_PlayChannel(channel, sample, f, 0x10000, vol, angle, 127);
}

namespace {
// One of three sounds from `base`, never the group's last choice twice.
int32_t OneOfThree(int32_t base, int32_t group) {
  int32_t r = static_cast<int32_t>(MATH_rand() % 3u);
  int32_t& last = gCar.impactMemory[group];
  // A repeat moves on to the next of the three: last 2 and drawn 2 gives 0. The memory belongs to
  // the group, so calls with different bases but one group share it.
  if (r == last) r = (r + 1) % 3;
  last = r;
  return base + r;
}
}  // namespace

// Chooses by bank a, then by sample b. Banks 30 and 4 have fixed sounds, and banks other than 0
// and 3 give 13 for sample 29 and 0 otherwise.
int32_t AudioCar_PickImpactSample(int32_t, int32_t a, int32_t b) {
  if (a == 30) return 19;
  if (a == 4) return 32;
  if (a != 0 && a != 3) return b == 29 ? 13 : 0;
  const bool three = a == 3;
  switch (b) {
    case 0: return OneOfThree(64, 2);
    case 3: return OneOfThree(48, 1);
    case 5: return three ? OneOfThree(60, 12) : OneOfThree(64, 0);
    case 7: return three ? OneOfThree(60, 12) : OneOfThree(70, 3);
    case 8: return three ? OneOfThree(48, 1) : OneOfThree(64, 0);
    case 9: return three ? OneOfThree(51, 11) : OneOfThree(64, 0);
    case 10: return three ? OneOfThree(54, 8) : OneOfThree(67, 8);
    case 11: return three ? OneOfThree(54, 8) : OneOfThree(80, 9);
    // Bank 3 draws here without a memory, so the same sound can come twice in a row.
    case 12: return three ? 57 + static_cast<int32_t>(MATH_rand() % 3u) : OneOfThree(76, 10);
    case 13: return three ? OneOfThree(60, 12) : 0;
    case 14: return three ? OneOfThree(83, 7) : 0;
    case 15: return three ? OneOfThree(124, 6) : 0;
    case 16: return OneOfThree(86, 14);
    case 17: return OneOfThree(118, 13);
    case 18: return OneOfThree(115, 5);
    case 19: return three ? OneOfThree(112, 5) : 0;
    case 20: return OneOfThree(121, 15);
    case 21: return three ? OneOfThree(96, 16) : 0;
    case 22: return three ? OneOfThree(99, 16) : 0;
    case 23: case 24: return three ? OneOfThree(102, 16) : 0;
    case 25: return three ? OneOfThree(105, 16) : 0;
    case 26: return three ? OneOfThree(108, 16) : 0;
    default: return 0;
  }
}

// Drops the car pointers without stopping a channel; the next AudioCar_Update picks the players
// again because player 0 has no car.
void AudioCar_ForgetCars() {
  for (AudioCarEntry& e : gCar.entries) e = AudioCarEntry{};
  for (AudioPlayerEntry& p : gCar.players) p = AudioPlayerEntry{};
}

// Clears what builds up during a race but leaves the entries, players and siren switches, which
// AudioCar_Reset handles.
void AudioCar_ClearRaceState() {
  std::fill(std::begin(gCar.smoothing), std::end(gCar.smoothing), 0);
  // Back to -1, meaning no earlier choice, as at start-up.
  std::fill(std::begin(gCar.impactMemory), std::end(gCar.impactMemory), -1);
  std::fill(std::begin(gCar.wrongWay), std::end(gCar.wrongWay), 0);
  std::fill(std::begin(gCar.scrape), std::end(gCar.scrape), 0);
  gCar.impactCooldown = 0;
  gCar.wind = AudioWind{};
  for (int32_t i = 0; i < 6; ++i) AudioCar_SirenStop(i);
  gCar.sirenCount = 0;
}
