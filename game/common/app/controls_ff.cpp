// Force feedback of the first player's car: four effects on the last bound
// device that has force feedback (collision jolts, road rumble, engine
// vibration, grip spring), driven from the car every even tick.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "kiln/cmn/input.h"

namespace {
enum { kCollision = 0, kRoad, kEngine, kGrip, kEffects };

constexpr float kMetresPerSecondToMph = 2.24f;
constexpr float kAtRestSpeed = 0.2f;        // m/s: slower counts as standing
// Landing jolt: full force for half a second, then the grip spring rests.
constexpr int32_t kLandingMagnitude = 10000;
constexpr int32_t kLandingDuration = 500000;  // microseconds
constexpr int32_t kLandingGripHoldOff = 2;    // even ticks
// Tyre damage (parts of type 9) at which the road feels rougher: the
// surface counts as at most 3, at most 2, and as 7 (loose) from the last.
constexpr float kTyreDamageRough = 30.0f, kTyreDamageRougher = 45.0f, kTyreDamageFlat = 60.0f;
constexpr int32_t kSurfaceLoose = 7;
// Grip spring: centre offset per turn/s of the car's local x rotation.
constexpr float kGripOffsetScale = 0.125f * 32500.0f;
constexpr int32_t kFFMaxLevel = 10000;
// Engine vibration: magnitude added per point of engine damage.
constexpr double kEngineDamageMagnitude = 100.0;

struct FFState {
  int32_t device = -1;
  bool wheel = false;
  int32_t slot[kEffects] = {-1, -1, -1, -1};
  Car_tObj* car = nullptr;
  CallbackList* listed = nullptr;  // the list the callback is in, with this argument
  Car_tObj* listedCar = nullptr;
  bool roadRunning = false, gripRunning = false, airborne = false, landingPending = false;
  int32_t roadFreq = 0, roadMag = 0;
  // Even ticks until the road effect stops (0: not running).  No step of
  // the race starts it yet; the tick counts a running one down.
  int32_t roadStopCountdown = 0;
  int32_t gripHoldOff = 0;        // even ticks the grip effect is left alone
  int32_t nextCollisionTick = 0;
};
FFState gFF;

int32_t Volume(const int32_t (&v)[8]) { return v[0]; }

bool IsWheel(int32_t device) {
  const auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
  if (!info) return false;
  char name[261] = {};
  std::memcpy(name, info->product, 260);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::strstr(name, "wheel") != nullptr;
}

void StopEffect(int32_t which) {
  if (gFF.slot[which] >= 0) INPUT_ffstop(gFF.slot[which]);
}

void CreateEffects() {
  const int32_t d = gFF.device;
  FFDescription c;
  c.kind = FF_CONSTANT;
  c.params.constant.magnitude = 10000;
  c.direction = gFF.wheel ? 90 : 0;
  c.gain = Volume(gGameSetup.ffCollisionVolume);
  gFF.slot[kCollision] = INPUT_ffcreate(d, &c);
  FFDescription r;
  r.kind = FF_SQUARE;
  r.params.periodic = FFPeriodic{10000, 0, 0, 29412};
  r.gain = Volume(gGameSetup.ffRoadVolume);
  gFF.slot[kRoad] = INPUT_ffcreate(d, &r);
  FFDescription e;
  e.kind = FF_SINE;
  e.params.periodic = FFPeriodic{2000, 0, 0, 100000};
  e.gain = Volume(gGameSetup.ffEngineVolume);
  gFF.slot[kEngine] = INPUT_ffcreate(d, &e);
  FFDescription g;
  g.kind = FF_SPRING;
  for (FFCondition& k : g.params.condition) k = FFCondition{0, 10000, 10000, 10000, 10000, 5000};
  g.gain = Volume(gGameSetup.ffRoadGripVolume);
  gFF.slot[kGrip] = INPUT_ffcreate(d, &g);
}

// Frequency (Hz) and magnitude of the road rumble by speed band (mph).
void RoadBand(float mph, int32_t* f, int32_t* m) {
  static const struct { float below; int32_t f, m; } kBands[] = {
      {5, 6, 2500},   {10, 6, 3000},  {15, 7, 3500},   {20, 8, 4000},   {30, 9, 4500},
      {40, 10, 5000}, {60, 11, 4500}, {80, 12, 4000},  {100, 13, 4000}, {140, 14, 3500},
      {170, 15, 3500}, {200, 16, 3500},
  };
  for (const auto& b : kBands)
    if (mph < b.below) {
      *f = b.f;
      *m = b.m;
      return;
    }
  *f = 17;
  *m = 3000;
}

void StopRoad() {
  if (gFF.roadRunning) StopEffect(kRoad);
  gFF.roadRunning = false;
}

void StopRoadAndGrip() {
  StopRoad();
  if (gFF.gripRunning) StopEffect(kGrip);
  gFF.gripRunning = false;
}

// The surface the road effect answers to: worn tyres make any road feel
// rougher, and a car whose wheels have lost the ground feels loose.
int32_t FeltSurface(const Car_tObj* car) {
  const float tyres = CarDamage_PartDamage(car, kPartTyres);
  int32_t surface = car->surfaceType;
  if (tyres >= kTyreDamageFlat || !CarSim_HasGroundContact(car)) return kSurfaceLoose;
  if (tyres >= kTyreDamageRougher) return std::min(surface, 2);
  if (tyres >= kTyreDamageRough) return std::min(surface, 3);
  return surface;
}

void Road(Car_tObj* car) {
  auto stop = [] { StopRoad(); };
  const float mph = car->planarSpeed * kMetresPerSecondToMph;
  if (mph < 2.0f) return stop();
  int32_t f = 0, m = 0;
  RoadBand(mph, &f, &m);
  switch (FeltSurface(car)) {
    case 3: f -= 2; m -= 1000; break;
    case 4: f += 1; m += 1000; break;
    case 5: f += 4; m -= 1500; break;
    case 6: return;
    case 7: case 11: f -= 5; m += 2000; break;
    case 9: f -= 3; break;
    case 2: case 10: f += 1; m -= 500; break;
    default: return stop();  // 1, 8 and unknown surfaces
  }
  if (f <= 0) return stop();
  if (gFF.roadRunning && f == gFF.roadFreq && m == gFF.roadMag) return;
  FFParams p{};
  p.periodic = FFPeriodic{static_cast<uint32_t>(std::max(m, 0)), 0, 0,
                          static_cast<uint32_t>(std::lround(1000000.0 / f))};
  INPUT_ffmodify(gFF.slot[kRoad], 0, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
  INPUT_ffstart(gFF.slot[kRoad]);
  gFF.roadRunning = true;
  gFF.roadFreq = f;
  gFF.roadMag = m;
}

void Engine(const Car_tObj* car) {
  const double over = std::max(0.0, double(car->rpm) - 5000.0);
  const double exponent = over * 3054198967.0 / 549755813888.0;  // 2^39
  double mag = std::min(10.0 * std::exp2(exponent) + 1700.0, 5000.0) + 3000.0 +
               kEngineDamageMagnitude * double(CarDamage_EngineDamage(car));
  mag = std::clamp(mag, 0.0, double(kFFMaxLevel));
  const double period = 1000000.0 / (double(car->rpm) * 0.0026666666 + 10.0);
  FFParams p{};
  p.periodic = FFPeriodic{static_cast<uint32_t>(mag), 0, 0, static_cast<uint32_t>(std::lround(period))};
  INPUT_ffmodify(gFF.slot[kEngine], 0, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
  INPUT_ffstart(gFF.slot[kEngine]);
}

// The spring centres the wheel while the tyres are on the ground, pulled
// off centre as the car rotates about its own x axis; in the air it is
// slack (offset and coefficient 0).
void Grip(const Car_tObj* car) {
  int32_t offset = 0;
  if (CarSim_HasGroundContact(car)) {
    const float o = -(car->localAngular[0] * kGripOffsetScale);
    offset = static_cast<int32_t>(std::clamp(o, float(-kFFMaxLevel), float(kFFMaxLevel)));
  }
  const int32_t coefficient = offset < 0 ? -offset : offset;
  FFParams p{};
  for (FFCondition& k : p.condition) k = FFCondition{offset, coefficient, coefficient, 10000, 10000, 5000};
  INPUT_ffmodify(gFF.slot[kGrip], 0, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
  INPUT_ffstart(gFF.slot[kGrip]);
  gFF.gripRunning = true;
}

// A jolt through the wheel as the car comes down off its body.
void LandingJolt() {
  int32_t direction = (GameClock_Count128() & 1) ? 315 : 45;
  int32_t duration = kLandingDuration;
  FFParams p{};
  p.constant.magnitude = kLandingMagnitude;
  INPUT_ffmodify(gFF.slot[kCollision], 0, &p, &duration, nullptr, nullptr, &direction, nullptr);
  INPUT_ffstart(gFF.slot[kCollision]);
}

void FFTick(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car || car != gFF.car || gFF.device < 0) return;
  if (car->clearance < 0) {  // below the ground
    if (!gFF.airborne) {
      StopEffect(kRoad);
      StopEffect(kGrip);
      gFF.roadRunning = gFF.gripRunning = false;
      gFF.airborne = true;
    }
    return;
  }
  gFF.airborne = false;
  if (car->bodyContacts > 0) {  // lying on its body: the tyres feel nothing
    StopRoadAndGrip();
    gFF.landingPending = true;
    return;
  }
  if (gFF.landingPending && car->planarSpeed >= kAtRestSpeed) {
    LandingJolt();
    gFF.landingPending = false;
    gFF.gripHoldOff = kLandingGripHoldOff;
  }
  if (gFF.roadStopCountdown > 0 && --gFF.roadStopCountdown == 0) StopRoad();
  if (Volume(gGameSetup.ffRoadVolume) != 0) Road(car);
  if (gFF.gripHoldOff > 0) {
    --gFF.gripHoldOff;
  } else if (Volume(gGameSetup.ffRoadGripVolume) != 0) {
    Grip(car);
  }
  if (Volume(gGameSetup.ffEngineVolume) != 0) Engine(car);
}

bool Active() {
  return gFF.device >= 0 && gGameSetup.replay < 2 && Volume(gGameSetup.ffTotalVolume) != 0;
}
}  // namespace

void Controls_Start() {
  APP_TRACE_CALL();
  // The last device in use with force feedback that can be acquired: one
  // that refuses falls back to the one bound before it.
  int32_t inUse = 0;
  while (Controls_DeviceInUse(inUse) >= 0) ++inUse;
  int32_t device = -1;
  bool ready = false;
  for (int32_t i = inUse - 1; i >= 0 && device < 0; --i) {
    const int32_t d = Controls_DeviceInUse(i);
    const auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(d, INPUT_STATE_ABOUT));
    if (!info || !(info->flags & INPUT_INFO_FORCEFEEDBACK)) continue;
    // The effects survive a repeated start on the same device; KILN input
    // restarted in between (the in-race options) has dropped them.
    ready = d == gFF.device && (INPUT_deviceflags(d) & 1);
    for (int32_t s : gFF.slot) ready = ready && s >= 0 && INPUT_ffslotdevice(s) == d;
    if (ready || INPUT_ffacquire(d)) device = d;
  }
  gFF.device = device;
  if (device < 0) return;
  if (!ready) {
    gFF.wheel = IsWheel(device);
    CreateEffects();
    gFF.roadRunning = gFF.gripRunning = false;
  }
  INPUT_ffgain(device, std::clamp(Volume(gGameSetup.ffTotalVolume), 0, 100));
  gFF.car = gCarLists.allCount > 0 ? gCarLists.all[0] : nullptr;
  // Once in the list however often the options return: a second entry
  // would run the effects twice and could fill the list.
  if (gFF.listed && gFF.listed == gRace.sc32) CallbackList_Remove(gFF.listed, &FFTick, gFF.listedCar);
  gFF.listed = nullptr;
  if (Active() && gRace.sc32 && gFF.car && CallbackList_Add(gRace.sc32, &FFTick, gFF.car, 10)) {
    gFF.listed = gRace.sc32;
    gFF.listedCar = gFF.car;
  }
}

void Controls_FFRestart() {
  gFF.car = gCarLists.allCount > 0 ? gCarLists.all[0] : nullptr;
  gFF.airborne = gFF.landingPending = false;
  gFF.roadStopCountdown = gFF.gripHoldOff = 0;
  // The 128 Hz count starts again with every race: a jolt time left from
  // the last race would hold the jolts off for as long as that race ran.
  gFF.nextCollisionTick = 0;
  if (gFF.device >= 0) INPUT_ffactuatorson(gFF.device);
}

void Controls_FFRelease() {
  APP_TRACE_CALL();
  if (gFF.device >= 0) INPUT_ffactuatorsoff(gFF.device);
  // The race's cars and lists are freed next; nothing may point at them.
  gFF.car = nullptr;
  gFF.listed = nullptr;
  gFF.listedCar = nullptr;
}

void Controls_FFStopEffects() {
  for (int32_t w = 0; w < kEffects; ++w) StopEffect(w);
  gFF.roadRunning = gFF.gripRunning = false;
}

void Controls_FFStopAll() {
  APP_TRACE_CALL();
  if (gFF.device >= 0) INPUT_ffstopall(gFF.device);
}

void Controls_FFCollision(Car_tObj* car, const float contact[3], float strength, int32_t kind) {
  if (!car || car != gFF.car || !Active() || !(strength >= 1.0f)) return;
  if (kind == 1 && car->planarSpeed < kAtRestSpeed) return;  // a scrape at rest
  // The contact's angle around the car, in its own frame.
  const float* m = car->body.m;  // rows right, up, forward
  const float dx = contact[0] - car->position.x, dy = contact[1] - car->position.y,
              dz = contact[2] - car->position.z;
  const float right = dx * m[0] + dy * m[1] + dz * m[2];
  const float ahead = dx * m[6] + dy * m[7] + dz * m[8];
  int32_t direction = static_cast<int32_t>(std::lround(std::atan2(right, ahead) * 57.29577951308232));
  if (direction < 0) direction += 360;
  const int32_t duration = static_cast<int32_t>(std::clamp<double>(strength * 10000.0, 100000, 500000));
  const int32_t magnitude = static_cast<int32_t>(std::clamp<double>(std::lround(strength) * 1000.0, 5000, 10000));
  if (Volume(gGameSetup.ffCollisionVolume) == 0) return;
  const int32_t now = GameClock_Count128();
  if (now < gFF.nextCollisionTick) return;
  gFF.nextCollisionTick = now + static_cast<int32_t>(int64_t(duration) * 128 / 900000);
  if (gFF.wheel) {
    if (direction % 180 == 0)
      direction = (now & 1) ? 270 : 90;
    else
      direction = direction < 180 ? 90 : 270;
  }
  FFParams p{};
  p.constant.magnitude = magnitude;
  const FFEnvelope env{static_cast<uint32_t>(magnitude), static_cast<uint32_t>(duration / 2),
                       static_cast<uint32_t>(magnitude), 0};
  INPUT_ffmodify(gFF.slot[kCollision], 0, &p, &duration, nullptr, nullptr, &direction, &env);
  INPUT_ffstart(gFF.slot[kCollision]);
}

int32_t Controls_FFDevice() { return gFF.device; }
int32_t Controls_FFEffect(int32_t which) { return which >= 0 && which < kEffects ? gFF.slot[which] : -1; }
