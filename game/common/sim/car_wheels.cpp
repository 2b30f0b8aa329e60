// Wheels and tyres: wheel loads with weight transfer and downforce, the
// tyre forces with slip, lock-up, traction control and ABS, the sliding tyre
// and the friction limit, and the wheels' spin phase.
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/skid_marks.h"
#include "game/common/sim/car_specs.h"

using namespace csim;

// Grip by surface type (rows) and tyre class (columns).
const float kCarGripTableA[21 * 3] = {
    0.5f, 0.5f, 0.5f,   1.0f, 0.9f, 1.1f,    0.85f, 0.9f, 0.85f, 0.7f, 0.775f, 0.625f,
    0.95f, 0.9f, 1.05f, 0.85f, 0.875f, 0.8f, 0.7f, 0.8f, 0.6f,   0.9f, 0.9f, 1.0f,
    0.6f, 0.75f, 0.5f,  0.675f, 0.75f, 0.6f, 0.85f, 0.8f, 0.95f, 0.9f, 0.85f, 0.9f,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Table A with the first two tyre class columns swapped; the race column is the same. On surface
// 1, class 0 has 1.0 in table A and 0.9 here, class 1 the reverse.
const float kCarGripTableB[21 * 3] = {
    0.5f, 0.5f, 0.5f,   0.9f, 1.0f, 1.1f,    0.9f, 0.85f, 0.85f, 0.775f, 0.7f, 0.625f,
    0.9f, 0.95f, 1.05f, 0.875f, 0.85f, 0.8f, 0.8f, 0.7f, 0.6f,   0.9f, 0.9f, 1.0f,
    0.75f, 0.6f, 0.5f,  0.75f, 0.675f, 0.6f, 0.8f, 0.85f, 0.95f, 0.85f, 0.9f, 0.9f,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
// The share of the grip limit a sliding tyre loses, as a divisor: 8 leaves 87.5 percent, the race
// class's 6 about 83.
const float kSlideDivisor[3] = {8.0f, 8.0f, 6.0f};

bool Traction(const Car_tObj* c) { return c->setup && c->setup->traction != 0; }
bool Abs(const Car_tObj* c) { return c->setup && c->setup->abs != 0; }
int TyreClass(const Car_tObj* c) {
  // A missing spec or a class outside 0..2 counts as class 0, so the result can index the grip
  // columns and kSlideDivisor.
  int t = c->specs ? c->specs->tyreClass : 0;
  return t < 0 || t > 2 ? 0 : t;
}

// Turns (lat, long) by t turns.
void Rotate(float t, float* lat, float* lng) {
  float s, c;
  MATH_sincos(t, &s, &c);
  // Both results are formed before either is stored, since each needs the old lat and lng.
  float a = c * *lat - s * *lng;
  float b = c * *lng + s * *lat;
  *lat = a;
  *lng = b;
}
}  // namespace

// Load, drive request, contact velocities and the skid emitter are not touched here and keep their
// values.
void CarSim_ResetWheel(Car_tObj* car, int32_t i) {
  CarWheel& w = car->wheels[i];
  w.locator = car->locator;
  w.probePoint = w.contactPoint = w.previousContactPoint = V3(0, 0, 0);
  w.suspensionPush = V3(0, 0, 0);
  w.heightDiff = w.suspension = w.compression = w.camber = 0;
  w.rumble[0] = w.rumble[1] = w.rumble[2] = 0;
  w.onAutobahnGrip = 0;
  w.airborne = 0;
  w.spinPhase = 0;
  w.groundNormal = V3(0, 1, 0);
  w.surfaceWord = 1;
  w.skid = 0;
  w.steerAngle = 0;
  w.displayedSteer = 0;
  w.latForce = w.longForce = w.scratch = 0;
  w.locked = 0;
  w.steered = i < 2 ? 1 : 0;
}

void CarSim_WheelLoads(Car_tObj* car) {
  const CarSpecs& s = *car->specs;
  // Loads carry no mass: they are grip limits in the units of the tyre forces. With m[4], grip and
  // mu at 1 and a front share of 0.5, W is 9.8 and each wheel starts at 2.45.
  const float W = car->groundFrame.m[4] * s.grip * 9.8f;
  bool tableB = false;
  if (CarSim_Autobahn()) {
    WTreeElem_Face* roof = nullptr;
    // On the autobahn, table B applies where no roof face is found over the car; under a roof
    // table A stays in force.
    tableB = car->locator.FindRoofFace(car->position, &roof) == 0 || !roof;
  }
  const float* table = tableB ? kCarGripTableB : kCarGripTableA;
  int cls = TyreClass(car);
  if ((car->kind & kCarOpponent) || car->aiDrive) {
    // Computer-driven cars on class 0 or 1 switch to whichever of the two has 1.0 on surface 1 in
    // the current table. Race tyres keep their class.
    if (tableB && cls == 0) cls = 1;
    else if (!tableB && cls == 1) cls = 0;
  }
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    float mu = table[(w.surfaceWord & 15) * 3 + cls];
    w.onAutobahnGrip = tableB ? 1 : 0;
    w.load = W * mu * (i < 2 ? s.frontWeightShare : 1.0f - s.frontWeightShare) / 2.0f;
  }

  const float fwd = car->localVelocity[2];
  {
    // The factor -0.10204081 is -1/9.8 and cancels the 9.8 in W; the two minus signs make a
    // forward force unload the front. With W 9.8, force 5, cgHeight 0.5 and pitchStiffness 1, d is
    // 0.5 per wheel.
    float d = W * (car->localForce[2] * s.cgHeight * -0.10204081f) * -0.2f / s.pitchStiffness;
    // Wheelspin takes the transfer away: a slip ratio of 0.05 halves it and 0.1 or more removes
    // it. The floor of 0 keeps it from changing sign.
    if (car->throttle > 0 && fwd > 0.0f) d *= std::fmax(1.0f - 10.0f * std::fabs(car->slipRatio), 0.0f);
    car->wheels[0].load -= d;
    car->wheels[1].load -= d;
    car->wheels[2].load += d;
    car->wheels[3].load += d;
    if (gGameSetup.rally != 0) {
      car->wheels[0].load *= 1.1f;
      car->wheels[1].load *= 1.1f;
    }
  }
  {
    float t = W * (car->localForce[0] * s.cgHeight * -0.10204081f) * 0.2f / s.pitchStiffness;
    // The gaining side takes the full transfer, while the losing side gives up that amount divided
    // by rollStiffness. With t = -1 and rollStiffness 2, wheels 0 and 2 gain 1 and wheels 1 and 3
    // lose 0.5, so the total load is kept only at a stiffness of 1.
    float l = t / s.rollStiffness;
    if (t > 0.0f) {
      car->wheels[0].load -= l;
      car->wheels[2].load -= l;
      car->wheels[1].load += t;
      car->wheels[3].load += t;
    } else {
      car->wheels[0].load -= t;
      car->wheels[2].load -= t;
      car->wheels[1].load += l;
      car->wheels[3].load += l;
    }
  }
  car->gravityFactor = 1.16f;
  if (fwd > 5.0f) {
    // Downforce grows linearly with forward speed and is added after the grip table, so the
    // surface does not reduce it. Aero damage of 100 would halve it.
    float k = 1.0f - 0.005f * CarDamage_PartDamage(car, kPartAero);
    car->wheels[0].load += k * s.frontDownforce * fwd;
    car->wheels[1].load += k * s.frontDownforce * fwd;
    car->wheels[2].load += k * s.rearDownforce * fwd;
    car->wheels[3].load += k * s.rearDownforce * fwd;
    if (car->upDotNormal > 0.939f) car->gravityFactor += 8.0f * k * s.rearDownforce * fwd;
  }
  // A wheel that the transfer lifts off entirely carries nothing (a negative
  // load would make the tyre's grip limit negative, and its forces not finite).
  for (CarWheel& w : car->wheels) w.load = std::fmax(w.load, 0.0f);
}

// Gives a locked tyre a force of fixed size along its contact velocity. With a limit of 8 and
// class 0 the size is 7, however fast the tyre slides.
void CarSim_TyreSlide(Car_tObj* car, CarWheel* w) {
  float v = Octagonal(w->latContactVel, w->longContactVel);
  float cap = (1.0f - 0.005f * CarDamage_PartDamage(car, kPartTyres)) * w->load;
  float r = cap - cap / kSlideDivisor[TyreClass(car)];
  // With skid at zero on entry, as CarSim_WheelForces leaves it, a speed 40 above the limit gives
  // 10 here and a full skid of 1 after the scaling below.
  float skid = v > cap ? (v - cap + 3.0f * w->skid) / 4.0f : 0.0f;
  w->skid = std::fmin(skid * 0.1f, 1.0f);
  // Near standstill the division by v is avoided; the tiny lateral speed serves as the scale, so
  // the force fades to almost nothing.
  float scale = v > 0.01f ? r / v : std::fabs(w->latContactVel);
  w->latForce = scale * w->latContactVel;
  w->longForce = scale * w->longContactVel;
}

void CarSim_TyreFrictionLimit(Car_tObj* car, CarWheel* w, int32_t index) {
  const bool rear = index >= 2;
  const bool rally = gGameSetup.rally != 0;
  // The longitudinal force is weighted below 1, so driving or braking uses up less of the limit
  // than cornering does, least of all in rally.
  float h = Octagonal(w->longForce * (rally ? 0.5f : 0.9f), w->latForce);
  float cap = (1.0f - 0.005f * CarDamage_PartDamage(car, kPartTyres)) * w->load;
  bool launching = (std::fabs(w->longForce) > cap && car->throttle > 128) ||
                   car->launchMarks[rear ? 0 : 1] == 2;
  float g = (launching && rear) ? 4.0f : kSlideDivisor[TyreClass(car)];
  if (cap < h) {
    bool assisted = (Traction(car) && rear && std::fabs(car->slipRatio) < 0.15f) ||
                    (car->aiDrive && (w->surfaceWord > 1 || TyreClass(car) == 2));
    float e;
    // Assisted tyres are cut back exactly to the limit and leave no skid. In gear slots up to 2 a
    // human driver's lateral force is not cut.
    if (assisted) {
      w->skid = 0.0f;
      e = cap / h;
      if (car->gear > 2 || car->aiDrive) w->latForce *= e;
    } else {
      float o = h - cap;
      // From a skid of zero, a rear wheel reaches full skid at an excess of about 0.33, a front
      // wheel at 8.
      w->skid = ((rear ? 12.0f * o : 0.5f * o) + 3.0f * w->skid) / 4.0f;
      // Past the limit the force falls below it, by at most cap / g. With cap 8, g 8 and h 12 the
      // excess is 4, the loss 0.5, and e is 7.5 / 12 = 0.625. Since cap is below h here, h is not
      // zero.
      e = (cap - std::fmin(cap / g, o / g)) / h;
      w->latForce *= e;
    }
    w->longForce *= e;
  } else {
    w->skid = 0.0f;
  }
  // A launching rear wheel marks by its whole force, even when that is within the limit.
  if (launching && rear && !Traction(car)) w->skid = h;
  w->skid = std::fmin(w->skid, 1.0f);
  // Halved after the clamp, so with traction control the skid never exceeds 0.5.
  if (Traction(car)) w->skid *= 0.5f;
}

// Needs the load from CarSim_WheelLoads. Turns the contact velocity into the wheel's frame,
// settles the drive or brake request, then takes either the slide path or the slip angle path, and
// turns the resulting force back.
void CarSim_WheelForces(Car_tObj* car, CarWheel* w, int32_t index) {
  const CarSpecs& s = *car->specs;
  const CarStepContext& st = CarSim_StepContext();
  const bool rear = index >= 2;
  const float L = w->load;
  const float fwd = car->localVelocity[2];
  w->skid = 0.0f;
  w->locked = 0;
  w->latForce = 0.0f;
  w->longForce = 0.0f;
  const float a = s.steeringLock * w->steerAngle / 17.0f;
  // The contact velocity is rotated in place and stays in the wheel's frame after the return; only
  // the forces are turned back at the end.
  if (a != 0.0f) Rotate(a / 256.0f, &w->latContactVel, &w->longContactVel);

  float D = w->driveRequest;
  const float V = w->longContactVel;
  bool limited = false;
  if (D > 0.0f && V > 0.0f && (st.throttleLevel <= 0.25f || car->gear < 2)) {
    // A holding or braking request is capped at the contact velocity, as the lateral force is
    // below, so it fades out with the slip: a request of 10 at a velocity of 3 becomes 3.
    D = std::fmin(D, V);
    limited = true;
  } else if (D < 0.0f && V < 0.0f && (st.throttleLevel <= 0.25f || car->gear != 0)) {
    D = std::fmax(D, V);
    limited = true;
  }
  D *= s.grip;

  bool done = false;
  // Two ways into lock-up: a capped request still above the load, or the handbrake on a moving
  // rear wheel.
  if ((limited && std::fabs(D) > L) || (car->handbrake && rear && std::fabs(fwd) > 0.5f)) {
    if (car->handbrake && rear) {
      CarSim_TyreSlide(car, w);
      w->locked = 1;
      done = true;
    } else if (!Abs(car)) {
      // Without ABS, full locking needs near-full brake and a forward speed under a bound that
      // shrinks with load: at a load of 10 it is 12.
      if (fwd <= 2.0f * (16.0f - L) && car->brake > 235 &&
          (std::fabs(fwd) >= 5.0f || car->launchMarks[0] == 2) &&
          (!car->aiDrive || (w->surfaceWord < 2 && TyreClass(car) != 2))) {
        CarSim_TyreSlide(car, w);
        w->locked = 1;
        done = true;
      }
    }
    if (!done) {
      D = std::fmax(-L, std::fmin(L, D));
      if (Abs(car) && fwd < 25.0f) {
        // Below 25, ABS lets the wheel lock on one tick in four; on the others it rolls with the
        // request clamped to the load.
        if ((CarSim_RaceTick() & 3) == 0) {
          CarSim_TyreSlide(car, w);
          w->locked = 1;
          done = true;
        } else {
          w->skid = 0.0f;
        }
      }
    }
  }

  if (!done) {
    // Slip angle in 1/256 turns; moving backwards the angle is mirrored so
    // that it keeps the sign of the lateral contact velocity.
    float sa = 0.0f;
    if (V != 0.0f) {
      // Halving V roughly doubles small slip angles: lat 1 at V 10 gives about 8 units.
      float t = MATH_atan2(w->latContactVel, -V / 2.0f);
      if (V < 0.0f) sa = 256.0f * t;
      else if (w->latContactVel > 0.0f) sa = 256.0f * (0.5f - t);
      else if (w->latContactVel < 0.0f) sa = 256.0f * (-0.5f - t);
    }
    const float lat = w->latContactVel;
    const float dir = lat > 0.0f ? 1.0f : (lat < 0.0f ? -1.0f : 0.0f);
    float f;
    if (!rear) {
      // The front force builds up to 16 units, where it is 4/3 of the load;
      // CarSim_TyreFrictionLimit then trims the excess.
      f = L * std::fmin(std::fabs(sa), 16.0f) / 12.0f;
      if (std::fabs(lat) + std::fabs(w->longContactVel) < 32.0f) f = std::fmin(f, std::fabs(lat));
    } else {
      // The rear tyre reaches its full load at 2 units and starts from half of it, so it responds
      // far sooner than the front. The cap by lateral speed below keeps it from pushing a wheel
      // that is not sliding sideways.
      f = L * std::fmax(1.0f, std::fmin(std::fabs(sa), 2.0f)) / 2.0f;
      f = std::fmin(f, std::fabs(lat));
    }
    w->latForce = dir * f;
    w->longForce = D;
    CarSim_TyreFrictionLimit(car, w, index);
    // Applied after the friction limit, so a rally front tyre may exceed it.
    if (gGameSetup.rally != 0 && !rear) w->latForce *= 1.2f;
  }
  if (a != 0.0f) Rotate(-a / 256.0f, &w->latForce, &w->longForce);
}

void CarSim_WheelSpin(Car_tObj* car) {
  if (!car->specs) return;
  const CarSpecs& s = *car->specs;
  const float circ = s.tyreCircumference;
  // Written as a negated test so that a NaN circumference is refused as well as zero or less.
  if (!(circ > 0.0f)) return;
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    if (car->netDriven) {
      w.spinPhase += car->planarSpeed / circ / 64.0f;
    } else if (!w.locked) {
      bool undriven = i < 2 ? s.frontDriveShare < 0.01f : s.frontDriveShare > 0.99f;
      float ratio = s.gearRatio[car->gear < 0 ? 0 : (car->gear > 7 ? 7 : car->gear)];
      // Wheels without drive, slot 1 (neutral) and a zero ratio follow the road speed, which also
      // avoids dividing by zero. Otherwise the engine turns the wheel: 3000 rpm at 150 rpm per m/s
      // is 20 m/s, or 10 turns a second on a 2 m tyre, and 1/64 of that is added per call.
      if (undriven || car->gear == 1 || ratio == 0.0f)
        w.spinPhase += car->localVelocity[2] / circ / 64.0f;
      else
        w.spinPhase += car->rpm / (ratio * circ) / 64.0f;
    }
    // Rounds to the nearest whole turn, so 1.3 becomes 0.3 and 1.7 becomes -0.3, the same wheel
    // position.
    if (w.spinPhase > 1.0f) w.spinPhase -= std::nearbyint(w.spinPhase);
  }
}

// Surface words that mark at a fixed strength.
constexpr int32_t kSkidSoftSurface = 9, kSkidFadingSurface = 6;
constexpr float kSkidFixedStrength = 0.7f;

// Uses the skid left by the tyre forces and the grip flag set in CarSim_WheelLoads, so both must
// have run for the step.
void CarSim_EmitSkids(Car_tObj* car) {
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    if (!w.skidEmitter) continue;
    // Soft surfaces (word 9) and word 6, or the road on the autobahn's grip,
    // mark at a fixed strength whatever the tyre does; 6 is the fading kind.
    if (w.surfaceWord == kSkidSoftSurface) {
      w.skidEmitter->Emit(w.contactPoint, kSkidFixedStrength, kSkidSoftSurface, car->motionDir,
                          car->planarSpeed, 0.0f, 1.0f);
    } else if (w.surfaceWord == kSkidFadingSurface || (w.surfaceWord == 1 && w.onAutobahnGrip)) {
      // Passes the fading surface word even when the wheel is on surface 1, so open autobahn road
      // marks like surface 6.
      w.skidEmitter->Emit(w.contactPoint, kSkidFixedStrength, kSkidFadingSurface, car->motionDir,
                          car->planarSpeed, 0.0f, 1.0f);
    } else {
      // Front wheels mark from a skid of 0.1 up, rear wheels from 0.5 (they
      // slide more readily); both reach full strength at a skid of 1.
      const bool rear = i >= 2;
      w.skidEmitter->Emit(w.contactPoint, w.skid, w.surfaceWord, car->motionDir, car->planarSpeed,
                          rear ? 0.5f : 0.1f, rear ? 2.0f : 1.111f);
    }
  }
}
