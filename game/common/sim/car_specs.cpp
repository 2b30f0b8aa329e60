#include "game/common/sim/car_specs.h"

#include <cmath>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// The two reserved driver names.  The game defines none, so the table is
// empty.
const char* const kReservedDrivers[2] = {nullptr, nullptr};

bool Finite(float f) { return std::isfinite(f); }

float Fixed(int32_t v) { return static_cast<float>(v) / 65536.0f; }

// Text of a fixed field that may lack its terminator.
bool FieldEquals(const char* field, size_t width, const char* text) {
  size_t n = strlen(text);
  return n < width && strncmp(field, text, width) == 0;
}

bool IsReservedDriver(const GameSetupCar& setup, int which) {
  const char* name = kReservedDrivers[which];
  return name && FieldEquals(setup.driverName, sizeof setup.driverName, name);
}

// A divisor or scale factor of the modifier formulas: parts and tuning keys
// can drive it to zero or below, which would make the car's values infinite
// or flip their sign.  Sound values are far above this floor.
constexpr float kMinFactor = 0.05f;
float Factor(float f) { return std::isnan(f) ? 1.0f : std::fmax(f, kMinFactor); }

// Ranges of the combined values (after parts and tuning keys) in which the
// simulation stays finite: shares and per-step retentions are fractions,
// divisors and grip stay positive, the rest is bounded well beyond any car.
struct CombinedRange {
  const char* name;
  float CarSpecs::*field;
  float lo, hi;
};
const CombinedRange kCombinedRanges[] = {
    {"mass", &CarSpecs::mass, 10.0f, 100000.0f},
    {"topSpeed", &CarSpecs::topSpeed, 1.0f, 300.0f},
    {"grip", &CarSpecs::grip, 0.01f, 100.0f},
    {"finalDrive", &CarSpecs::finalDrive, 0.01f, 100.0f},
    {"brakeForce", &CarSpecs::brakeForce, 0.0f, 100000.0f},
    {"brakeBias", &CarSpecs::brakeBias, 0.0f, 1.0f},
    {"frontWeightShare", &CarSpecs::frontWeightShare, 0.0f, 1.0f},
    {"frontDriveShare", &CarSpecs::frontDriveShare, 0.0f, 1.0f},
    {"pitchDamping", &CarSpecs::pitchDamping, 0.0f, 1.0f},
    {"rollDamping", &CarSpecs::rollDamping, 0.0f, 1.0f},
    {"pitchStiffness", &CarSpecs::pitchStiffness, 0.01f, 10000.0f},
    {"rollStiffness", &CarSpecs::rollStiffness, 0.01f, 10000.0f},
    {"pitchCompliance", &CarSpecs::pitchCompliance, 0.0f, 1000.0f},
    {"rollCompliance", &CarSpecs::rollCompliance, 0.0f, 1000.0f},
    {"rideHeight", &CarSpecs::rideHeight, 0.0f, 1.0f},
    {"suspensionTravel", &CarSpecs::suspensionTravel, 0.0f, 2.0f},
    {"frontDownforce", &CarSpecs::frontDownforce, 0.0f, 1000.0f},
    {"rearDownforce", &CarSpecs::rearDownforce, 0.0f, 1000.0f},
    {"toe", &CarSpecs::toe, -64.0f, 64.0f},
    {"aiSteerGain", &CarSpecs::aiSteerGain, -1000.0f, 1000.0f},
    {"driveForceScale", &CarSpecs::driveForceScale, 0.25f, 100.0f},
    {"engineBrakeScale", &CarSpecs::engineBrakeScale, 0.0f, 10.0f},
    // Tyre sizes (mm, percent of the width, inches): the circumference they
    // give stays between about 0.4 m and 10 m.
    {"tyreWidth", &CarSpecs::tyreWidth, 50.0f, 1000.0f},
    {"tyreAspect", &CarSpecs::tyreAspect, 0.0f, 100.0f},
    {"rimDiameter", &CarSpecs::rimDiameter, 5.0f, 50.0f},
};
constexpr float kMaxGearRatio = 100.0f;
constexpr float kMaxTorque = 100000.0f;

// NaN goes to the low end, infinities to their end.
float ClampTo(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// Brings every combined value into its range; the first value that was out
// of range is reported.
void CheckCombined(CarSpecs* s) {
  bool reported = false;
  auto fix = [&reported](const char* name, float* v, float lo, float hi) {
    const float c = ClampTo(*v, lo, hi);
    if (c == *v) return;
    if (!reported)
      KILN_WARNING("CarSpecs_ApplyModifiers - %s %g after parts and tuning is outside %g .. %g; "
                   "set to %g\n", name, static_cast<double>(*v), static_cast<double>(lo),
                   static_cast<double>(hi), static_cast<double>(c));
    reported = true;
    *v = c;
  };
  for (const CombinedRange& r : kCombinedRanges) fix(r.name, &(s->*r.field), r.lo, r.hi);
  for (float& g : s->gearRatio) fix("gear ratio", &g, -kMaxGearRatio, kMaxGearRatio);
  for (float& t : s->torque) fix("torque", &t, -kMaxTorque, kMaxTorque);
}

}  // namespace

float CarSpecs_TorqueAt(const float* torque, float rpm) {
  if (!(rpm > 0.0f)) rpm = 0.0f;  // also NaN
  if (rpm > 10000.0f) rpm = 10000.0f;
  float x = rpm * 0.002f;
  int i = static_cast<int>(x);
  if (i > kCarTorquePoints - 2) i = kCarTorquePoints - 2;
  float f = x - static_cast<float>(i);
  return torque[i] + (torque[i + 1] - torque[i]) * f;
}

bool CarSpecs_Read(const uint8_t* data, size_t size, CarSpecs* out) {
  if (!data || size < kCarSpecsFileSize) {
    KILN_ERROR("CarSpecs_Read - spec of %zu bytes is shorter than %zu\n", data ? size : 0,
               kCarSpecsFileSize);
    return false;
  }
  CarSpecs s{};
  ByteReader r(data, kCarSpecsFileSize);
  r.bytes(s.head, sizeof s.head);
  s.mass = r.f32();
  s.wheelbase = r.f32();
  r.bytes(s.pad72, sizeof s.pad72);
  s.induction = r.i32();
  s.gearCount = r.i32();
  s.shiftTime = r.i32();
  s.driveForceScale = r.f32();
  s.frontDriveShare = r.f32();
  for (float& g : s.gearRatio) g = r.f32();
  s.finalDrive = r.f32();
  s.tyreWidth = r.f32();
  s.tyreAspect = r.f32();
  s.rimDiameter = r.f32();
  s.topSpeed = r.f32();
  s.maxRpm = r.f32();
  s.engineBrakeScale = r.f32();
  for (float& t : s.torque) t = r.f32();
  float* rest[] = {&s.frontWeightShare, &s.grip, &s.cgHeight, &s.steeringLock, &s.toe,
                   &s.brakeForce, &s.brakeBias, &s.frontDownforce, &s.rearDownforce,
                   &s.pitchDamping, &s.rollDamping, &s.pitchStiffness, &s.rideHeight,
                   &s.suspensionTravel, &s.pitchCompliance, &s.rollCompliance,
                   &s.rollStiffness, &s.pitchLimit, &s.rollLimit, &s.aiLookAheadScale,
                   &s.aiSteerGain, &s.aiCornerScale};
  for (float* f : rest) *f = r.f32();
  // Offsets 328..451 hold derived values; they are recomputed at load.
  if (!r.ok() || r.pos() != 328) {
    KILN_ERROR("CarSpecs_Read - spec layout error\n");
    return false;
  }

  // Every number the simulation reads must be finite.
  const float* all[] = {&s.mass, &s.wheelbase, &s.driveForceScale, &s.frontDriveShare,
                        &s.finalDrive, &s.tyreWidth, &s.tyreAspect, &s.rimDiameter,
                        &s.topSpeed, &s.maxRpm, &s.engineBrakeScale};
  for (const float* f : all)
    if (!Finite(*f)) goto bad_number;
  for (float g : s.gearRatio)
    if (!Finite(g)) goto bad_number;
  for (float t : s.torque)
    if (!Finite(t)) goto bad_number;
  for (float* f : rest)
    if (!Finite(*f)) goto bad_number;

  if (s.gearCount < 1 || s.gearCount > kCarMaxForwardGears) {
    KILN_ERROR("CarSpecs_Read - %d forward gears (1 to %d allowed)\n", s.gearCount,
               kCarMaxForwardGears);
    return false;
  }
  if (!(s.mass > 0.0f) || !(s.maxRpm >= 500.0f && s.maxRpm <= 10000.0f) ||
      !(s.topSpeed > 0.0f) || !(s.grip > 0.0f) || !(s.tyreWidth > 0.0f) ||
      !(s.tyreAspect >= 0.0f) || !(s.rimDiameter > 0.0f) || !(s.finalDrive > 0.0f) ||
      !(s.wheelbase > 0.0f) || s.shiftTime < 0 || s.shiftTime > 255 ||
      !(s.pitchStiffness > 0.0f) || !(s.rollStiffness > 0.0f) || !(s.steeringLock > 0.0f)) {
    KILN_ERROR("CarSpecs_Read - spec value out of range\n");
    return false;
  }
  *out = s;
  return true;

bad_number:
  KILN_ERROR("CarSpecs_Read - spec holds a value that is not a number\n");
  return false;
}

void CarSpecs_Write(const CarSpecs& s, ByteWriter& w) {
  w.bytes(s.head, sizeof s.head);
  w.f32(s.mass);
  w.f32(s.wheelbase);
  w.bytes(s.pad72, sizeof s.pad72);
  w.i32(s.induction);
  w.i32(s.gearCount);
  w.i32(s.shiftTime);
  w.f32(s.driveForceScale);
  w.f32(s.frontDriveShare);
  for (float g : s.gearRatio) w.f32(g);
  w.f32(s.finalDrive);
  w.f32(s.tyreWidth);
  w.f32(s.tyreAspect);
  w.f32(s.rimDiameter);
  w.f32(s.topSpeed);
  w.f32(s.maxRpm);
  w.f32(s.engineBrakeScale);
  for (float t : s.torque) w.f32(t);
  const float rest[] = {s.frontWeightShare, s.grip, s.cgHeight, s.steeringLock, s.toe,
                        s.brakeForce, s.brakeBias, s.frontDownforce, s.rearDownforce,
                        s.pitchDamping, s.rollDamping, s.pitchStiffness, s.rideHeight,
                        s.suspensionTravel, s.pitchCompliance, s.rollCompliance,
                        s.rollStiffness, s.pitchLimit, s.rollLimit, s.aiLookAheadScale,
                        s.aiSteerGain, s.aiCornerScale};
  for (float f : rest) w.f32(f);
  w.f32(s.tyreCircumference);
  w.f32(s.invMaxRpm);
  for (float f : s.invGearTopSpeed) w.f32(f);
  for (float f : s.speedPerRpm) w.f32(f);
  for (float f : s.gearForce) w.f32(f);
  w.f32(s.dragCoeff);
  w.f32(s.yawToAxle);
  w.f32(s.invYawToAxle);
  w.f32(s.invGrip);
  w.i32(s.tyreClass);
}

bool AISpecs_Read(const uint8_t* data, size_t size, AISpecs* out) {
  if (!data || size < kAISpecsFileSize) {
    KILN_ERROR("AISpecs_Read - spec of %zu bytes is shorter than %zu\n", data ? size : 0,
               kAISpecsFileSize);
    return false;
  }
  AISpecs a{};
  ByteReader r(data, kAISpecsFileSize);
  r.bytes(a.head, sizeof a.head);
  for (float& f : a.lookAhead) f = r.f32();
  for (float& f : a.cornerSpeed) f = r.f32();
  r.bytes(a.tail, sizeof a.tail);
  if (!r.ok()) return false;
  for (float f : a.lookAhead)
    if (!Finite(f)) goto bad;
  for (float f : a.cornerSpeed)
    if (!Finite(f)) goto bad;
  *out = a;
  return true;
bad:
  KILN_ERROR("AISpecs_Read - spec holds a value that is not a number\n");
  return false;
}

void AISpecs_Write(const AISpecs& a, ByteWriter& w) {
  w.bytes(a.head, sizeof a.head);
  for (float f : a.lookAhead) w.f32(f);
  for (float f : a.cornerSpeed) w.f32(f);
  w.bytes(a.tail, sizeof a.tail);
}

void CarSpecs_ConvertUnits(CarSpecs* s, const GameSetupCar& setup) {
  s->gearCount += 2;
  s->topSpeed *= 0.44642857f;
  s->driveForceScale *= 0.01f;
  s->frontDriveShare *= 0.01f;
  s->engineBrakeScale *= 0.01f;
  s->frontWeightShare *= 0.01f;
  s->cgHeight *= 0.01f;
  s->brakeBias *= 0.01f;
  s->pitchDamping *= 0.01f;
  s->rollDamping *= 0.01f;
  s->wheelbase *= 0.001f;
  s->frontDownforce *= 0.001f;
  s->rearDownforce *= 0.001f;
  s->rideHeight *= 0.001f;
  s->suspensionTravel *= 0.001f;
  s->pitchCompliance *= 0.001f;
  s->rollCompliance *= 0.001f;
  if (setup.tinyCar != 0) {
    s->wheelbase *= 0.8f;
    s->pitchDamping *= 0.8333333f;
    s->rollDamping *= 0.8333333f;
    s->grip *= 1.25f;
  }
}

namespace {

// ---- the steps of CarSpecs_Modify ----

// Tyre sizes: the aspect ratio is a percentage of the width, and both
// sidewalls add to the rim's diameter (inches); the circumference is in
// metres (pi / 1000 per millimetre of diameter).
constexpr float kSidewallsPerAspectPercent = 0.02f;
constexpr float kMillimetresPerInch = 25.4f;
constexpr float kCircumferencePerMillimetre = 0.0031416f;
// A bolt-on engine part adds two thirds of its torque curve.
constexpr float kBoltOnTorqueShare = 0.67f;
// Drag of a part: percent off the top speed.
constexpr float kDragPercent = 0.01f;
// Ride height of a suspension part and tuning keys: millimetres.
constexpr float kMetresPerMillimetre = 0.001f;
// Gear tables: wheel turns per minute per m/s of road speed.
constexpr float kSecondsPerMinute = 60.0f;
constexpr float kGearForceScale = 0.1f;
constexpr float kReservedDriverGearForce = 1.2f;
constexpr float kManualGearForce = 1.05f;
// Yaw arm: half the wheelbase in the tyre model's units (1/256 of 0.025 m^-1).
constexpr float kTyreUnitsPerMetre = 0.025f;
constexpr float kTyreUnitScale = 256.0f;

float PeakTorque(const CarSpecs& s) {
  float t = s.torque[0];
  for (float v : s.torque) t = std::fmax(t, v);
  return t;
}

// 1. The tyre class the model's race class gives (a tyre part may change it).
void ChooseTyreClass(CarSpecs* s, const GameSetupCar& setup) {
  char spec[sizeof setup.aiSpecName + 1] = {};
  memcpy(spec, setup.aiSpecName, sizeof setup.aiSpecName);
  s->tyreClass = AISpecs_IsRaceClass(spec) ? 2 : 0;
}

// 2. Values derived from the file's own: the rpm reciprocal and the tyre
// circumference.
void DeriveBasics(CarSpecs* s) {
  s->invMaxRpm = 1.0f / s->maxRpm;
  s->tyreCircumference =
      (s->tyreAspect * kSidewallsPerAspectPercent * s->tyreWidth + s->rimDiameter * kMillimetresPerInch) *
      kCircumferencePerMillimetre;
}

void ApplyEnginePart(CarSpecs* s, const Parts_tCarParts& p) {
  if (FieldEquals(p.name, sizeof p.name, "Engine")) {
    memcpy(s->torque, p.torque, sizeof s->torque);
    return;
  }
  for (int i = 0; i < kCarTorquePoints; ++i) s->torque[i] += kBoltOnTorqueShare * p.torque[i];
  if (FieldEquals(p.name, sizeof p.name, "Turbo")) s->induction = 1;
  if (FieldEquals(p.name, sizeof p.name, "Supercharged")) s->induction = 2;
}

void ApplyGearboxPart(CarSpecs* s, const Parts_tCarParts& p) {
  if (FieldEquals(p.name, sizeof p.name, "Gear Box")) {
    // A gearbox with more forward gears than the tables hold is refused;
    // the car keeps its own.
    if (p.gearCount >= 1 && p.gearCount <= kCarMaxForwardGears && p.valueP > 0.0f) {
      s->shiftTime = p.shiftTime;
      s->gearCount = p.gearCount + 2;
      s->finalDrive = p.valueP;
      memcpy(s->gearRatio, p.gearRatio, sizeof s->gearRatio);
    } else {
      KILN_WARNING("CarSpecs_ApplyModifiers - gearbox part %d has %d gears\n", p.number, p.gearCount);
    }
  } else {
    s->shiftTime += p.shiftTime;
  }
  if (s->shiftTime < 0) s->shiftTime = 0;
  if (s->shiftTime > 255) s->shiftTime = 255;
}

void ApplyTyrePart(CarSpecs* s, const Parts_tCarParts& p) {
  float t = s->grip, k3 = 3.0f * t;
  float a = Factor((k3 + p.valueP) / (k3 + 1.0f));
  float b = Factor((k3 + p.valueQ) / (k3 + 1.0f)) + a;
  s->grip = t * (b + 1.0f) / 3.0f;
  s->frontWeightShare *= (2.0f * a / b + 1.0f) / 2.0f;
  s->tyreClass = p.tyreClass >= 0 && p.tyreClass <= 2 ? p.tyreClass : 0;
}

// 3. One part: its weight and drag, then what its type changes.
void ApplyPart(CarSpecs* s, const Parts_tCarParts& p) {
  s->mass += p.weight;
  s->topSpeed /= 1.0f + kDragPercent * p.drag;
  const float P = p.valueP, Q = p.valueQ;
  switch (p.type) {
    case kPartEngine:
      ApplyEnginePart(s, p);
      break;
    case kPartBrakes:
      s->brakeForce *= Factor((P + 3.0f) / 4.0f);
      break;
    case kPartGearbox:
      ApplyGearboxPart(s, p);
      break;
    case kPartSuspension4:
      s->pitchStiffness *= Factor((P + 4.0f) * 0.2f);
      s->rollStiffness *= Factor((P + 4.0f) * 0.2f);
      s->grip *= Factor((P + 15.0f) / 16.0f);
      s->rollCompliance /= Factor((P + 3.0f) / 4.0f);
      s->rideHeight = Q * kMetresPerMillimetre;
      break;
    case kPartSuspension5:
      s->pitchDamping /= Factor((P + 4.0f) * 0.2f);
      s->rollDamping /= Factor((P + 4.0f) * 0.2f);
      s->grip *= Factor((P + 11.0f) * 0.083333336f);
      break;
    case kPartAero:
      s->frontDownforce *= Factor(1.0f + 0.005f * P);
      s->rearDownforce *= Factor(1.0f + 0.005f * Q);
      break;
    case kPartSuspension8:
      s->pitchStiffness *= Factor((P + 4.0f) * 0.2f);
      s->grip *= Factor((P + 11.0f) * 0.083333336f);
      s->rollCompliance /= Factor((P + 3.0f) / 4.0f);
      break;
    case kPartTyres:
      ApplyTyrePart(s, p);
      break;
    default:
      break;
  }
}

void ApplyParts(CarSpecs* s, Parts_tCarParts* const* parts) {
  for (int k = 0; parts && k < kCarPartSlots; ++k) {
    const Parts_tCarParts* p = parts[k];
    if (p && p->type != kPartNone) ApplyPart(s, *p);
  }
}

// 4. The top speed follows the peak torque the parts gained (a quarter of
// the gain).
void ScaleTopSpeedByTorque(CarSpecs* s, float peakBefore) {
  const float peakAfter = PeakTorque(*s);
  if (peakBefore > 0.0f) s->topSpeed *= (peakAfter / peakBefore + 3.0f) / 4.0f;
}

// 5. The grip the parts left over the grip before them; the AI steers
// more gently with more grip.
float GripRatio(CarSpecs* s, float gripBefore) {
  float gripRatio = gripBefore > 0.0f ? s->grip / gripBefore : 1.0f;
  if (!std::isfinite(gripRatio)) gripRatio = 1.0f;
  s->aiSteerGain /= Factor((gripRatio + 2.0f) / 3.0f);
  return gripRatio;
}

// 6. The set-up's tuning keys (16.16 values): downforce, ratios, brake
// bias, toe, shocks, suspension travel, ride height and tyre pressures.
void ApplyTuningKeys(CarSpecs* s, const GameSetupCar& setup) {
  float f = (Fixed(setup.frontDownforce) * 0.02f + 1.0f) / 2.0f;
  float r = (Fixed(setup.rearDownforce) * 0.02f + 1.0f) / 2.0f;
  s->topSpeed /= Factor((f + r + 3.0f) * 0.2f);
  s->frontDownforce *= Factor(f);
  s->rearDownforce *= Factor(r);
  s->finalDrive += Fixed(setup.finalRatio);
  s->gearRatio[0] += Fixed(setup.reverseRatio);
  for (int g = 0; g < 6; ++g) s->gearRatio[2 + g] += Fixed(setup.gearRatio[g]);
  s->brakeBias += (Fixed(setup.brakeBias / 100) - 0.5f) / 2.0f;
  s->toe += Fixed(setup.steeringToe);
  float sr = Fixed(setup.shockRate);
  s->pitchStiffness *= Factor((sr + 2.0f) / 3.0f);
  s->grip *= Factor((s->pitchStiffness + 9.0f) * 0.1f);
  s->pitchDamping += (1.0f - sr) * 0.2f;
  s->rollDamping += (1.0f - sr) * 0.2f;
  s->rollCompliance /= Factor((s->pitchStiffness + 1.0f) / 2.0f);
  float m = Fixed(setup.suspensionTravel) * kMetresPerMillimetre;
  s->suspensionTravel += m;
  s->grip *= Factor(m + 1.0f);
  s->rollCompliance /= Factor(m + 1.0f);
  s->rideHeight = Fixed(setup.rideHeight) * kMetresPerMillimetre;
  s->rollCompliance /= Factor(s->rideHeight * 6.0f + 1.0f);
  float pf = Fixed(setup.frontTirePressure) / 30.0f;
  float pr = Fixed(setup.rearTirePressure) / 30.0f;
  if (pf < 1.0f) pf *= 0.9090909f;
  if (pr < 1.0f) pr *= 0.9090909f;
  float n = pf + pr;
  s->grip *= Factor((n + 8.0f) * 0.1f);
  // Both pressures 0 (or pressures below 0): the front share stays as it is.
  if (pf >= 0.0f && pr >= 0.0f && n > 0.0f) s->frontWeightShare *= (2.0f * pf / n + 1.0f) / 2.0f;
}

// 7. Gear tables: ratios in engine rpm per m/s, then per gear the speed per
// rpm, the drive force and the reciprocal top speed (zero past the gears).
void BuildGearTables(CarSpecs* s, const GameSetupCar& setup) {
  const bool reserved0 = IsReservedDriver(setup, 0);
  for (int i = 0; i < kCarGearSlots; ++i)
    s->gearRatio[i] = s->finalDrive * s->gearRatio[i] * kSecondsPerMinute / s->tyreCircumference;
  for (int i = 0; i < kCarGearSlots; ++i) {
    if (i >= s->gearCount) {
      s->speedPerRpm[i] = 0.0f;
      s->gearForce[i] = 0.0f;
      s->invGearTopSpeed[i] = 0.0f;
      continue;
    }
    float ratio = s->gearRatio[i];
    s->speedPerRpm[i] = ratio != 0.0f ? 1.0f / ratio : 0.1f;
    s->gearForce[i] = ratio / s->mass * kGearForceScale * s->driveForceScale;
    if (reserved0)
      s->gearForce[i] *= kReservedDriverGearForce;
    else if (setup.transmission == 0)
      s->gearForce[i] *= kManualGearForce;
    s->invGearTopSpeed[i] = 1.0f / (s->maxRpm * s->speedPerRpm[i]);
  }
}

// 8. The two reserved drivers' own handling.
void ApplyDriverAdjustments(CarSpecs* s, const GameSetupCar& setup) {
  if (IsReservedDriver(setup, 0)) {
    s->grip *= 1.2f;
    s->rollCompliance *= 0.8f;
    s->rollDamping *= 0.9090909f;
  } else if (IsReservedDriver(setup, 1)) {
    s->grip *= 1.5f;
    s->rollCompliance *= 1.33f;
  }
}

// 9. Drag: drive and drag balance at the top speed in top gear.
void SetDragCoefficient(CarSpecs* s) {
  int top = s->gearCount - 1;
  float u = s->gearRatio[top] * s->topSpeed;
  int ui = std::isfinite(u) && u > 0.0f ? static_cast<int>(std::fmin(u, s->maxRpm)) : 0;
  float torqueU = CarSpecs_TorqueAt(s->torque, static_cast<float>(ui));
  float v3 = s->topSpeed * s->topSpeed * s->topSpeed;
  s->dragCoeff = v3 > 0.0f ? torqueU * s->gearForce[top] / v3 : 0.0f;
}

// 10. Axle and grip reciprocals.
void SetAxleReciprocals(CarSpecs* s) {
  s->yawToAxle = s->wheelbase * 0.5f * kTyreUnitsPerMetre * kTyreUnitScale;
  s->invYawToAxle = 1.0f / s->yawToAxle;
  s->invGrip = 1.0f / s->grip;
}

}  // namespace

float CarSpecs_Modify(CarSpecs* s, const GameSetupCar& setup, Parts_tCarParts* const* parts) {
  ChooseTyreClass(s, setup);
  const float peakTorqueBefore = PeakTorque(*s);
  const float gripBefore = s->grip;
  ApplyParts(s, parts);
  ScaleTopSpeedByTorque(s, peakTorqueBefore);
  const float gripRatio = GripRatio(s, gripBefore);
  ApplyTuningKeys(s, setup);
  CheckCombined(s);
  // After the range check, so the circumference follows tyre sizes that
  // were brought into range (parts and tuning keys do not change it).
  DeriveBasics(s);
  BuildGearTables(s, setup);
  ApplyDriverAdjustments(s, setup);
  SetDragCoefficient(s);
  SetAxleReciprocals(s);
  return gripRatio;
}

void AISpecs_Normalise(AISpecs* a, float gripRatio, float trackSpeedFactor) {
  float m = 100.0f;
  for (float v : a->cornerSpeed) m = std::fmin(m, v);
  for (float& v : a->cornerSpeed) v = (m + (v - m) * gripRatio) * trackSpeedFactor;
}


