// Drivetrain and engine: the drive step of a car (pedals, steering, gear
// changes, engine and gearbox, drive and brake over the wheels, tyre forces,
// integration of velocity and angular velocity) and the reset of the
// drivetrain before a placement.
#include <cmath>
#include <cstdlib>

#include "game/common/app/game_random.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"

using namespace csim;

namespace {
// One context serves all cars. CarSim_DriveStep fills in the axle contacts and
// CarSim_UpdateDriverInputs the pedal levels, so the engine and shift code must run after both,
// for the same car.
CarStepContext gStep;

bool TinyCar(const Car_tObj* c) { return c->setup && c->setup->tinyCar != 0; }
bool Automatic(const Car_tObj* c) { return c->setup && c->setup->transmission == 1; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounds symmetrically, 2.5 to 3 and -2.5 to -3, so left and right steering terms are treated
// alike.
float RoundHalfAway(float v) { return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

// Blip of the throttle while downshifting, by requested gear.
const float kBlipBraking[8] = {0, 0, 200, 175, 150, 125, 100, 0};
const float kBlip[8] = {0, 0, 250, 200, 175, 150, 125, 0};

// Limits a requested gear to the car's own gears and to the table size. Gear 0 is reverse, 1
// neutral and 2 the first forward gear; without specs only 0 and 1 remain.
int GearIndex(const Car_tObj* c, int g) {
  int top = c->specs ? c->specs->gearCount - 1 : 1;
  if (g < 0) g = 0;
  if (g > top) g = top;
  if (g > kCarGearSlots - 1) g = kCarGearSlots - 1;
  return g;
}
}  // namespace

CarStepContext& CarSim_StepContext() { return gStep; }

namespace {
// An axle has contact unless both its wheels hang and the car floats more
// than this above the ground.
constexpr float kAxleContactClearance = 0.05f;
int32_t AxleContact(const Car_tObj* car, int first) {
  const CarWheel* w = car->wheels + first;
  return (w[0].airborne && w[1].airborne && car->clearance > kAxleContactClearance) ? 0 : 1;
}
}  // namespace

bool CarSim_HasGroundContact(const Car_tObj* car) { return AxleContact(car, 0) || AxleContact(car, 2); }

void CarSim_ResetDynamics(Car_tObj* car) {
  int g = Automatic(car) ? 2 : 1;
  car->gear = static_cast<int8_t>(g);
  car->requestedGear = static_cast<int8_t>(g);
  car->previousGear = 1;
  car->throttleInput = car->brakeInput = 0;
  car->throttle = car->brake = 0;
  car->downshifting = 0;
  car->shiftTimer = 0;
  car->handbrake = 0;
  car->steerInput = car->steer = 0;
  car->reverseLatch = 0;
  car->revCutCounter = 0;
  // The inputs are overridden while this count is below 64. A car that was already running
  // therefore gets its controls back on the fourth step, while one starting from 1 waits for 62
  // steps. Zero would never count up by itself.
  car->engineRunTicks = car->engineRunTicks != 0 ? 60 : 1;
  car->rpm = 0;
  car->boost = 0;
  car->launchMarks[0] = car->launchMarks[1] = 0;
  car->slipRatio = 0;
  car->pitchTerm = car->rollTerm = 0;
  car->force = car->torque = V3(0, 0, 0);
  for (int i = 0; i < 3; ++i) car->localForce[i] = car->localVelocity[i] = car->localAngular[i] = 0;
  car->smoothLongForce = car->smoothLatForce = 0;
  car->ffbSpeed = car->ffbCentre = car->ffbSkid = 0;
  for (int i = 0; i < kCarWheels; ++i) CarSim_ResetWheel(car, i);
  car->locator.section = -1;
}

void CarSim_DriveCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->specs) return;
  // A car tipped too far from the ground normal gets no tyre or engine forces. Its engine loses
  // 500 rpm a step, and near the ground the body is slowed by 5 percent a step, with its rotation
  // damped as well once it lies almost on its side or beyond.
  if (car->upDotNormal >= 0.5f) {
    CarSim_DriveStep(car);
    return;
  }
  car->launchMarks[0] = 0;
  car->slipRatio = 0;
  for (CarWheel& w : car->wheels) w.skid = 0;
  car->rpm = std::fmax(car->rpm - 500.0f, 0.0f);
  if (car->clearance < 0.5f) {
    car->velocity *= 0.95f;
    if (car->upDotNormal < 0.2f) {
      car->angularVelocity.y *= 0.98f;
      car->pitchTerm *= 0.98f;
      car->rollTerm *= 0.98f;
    }
  }
}

void CarSim_UpdateDriverInputs(Car_tObj* car) {
  const CarSpecs& s = *car->specs;
  const int32_t tick = CarSim_RaceTick();
  const bool human = (car->kind & kCarHuman) != 0;
  const bool finished = car->race.finishState > 1;
  if (car->engineRunTicks != 0) ++car->engineRunTicks;

  // A human driver who has finished, or a car whose engine count is zero, is held on full brake
  // whatever the inputs say.
  if ((human && finished) || car->engineRunTicks == 0) {
    car->throttle = 0;
    car->brake = 255;
    car->downshifting = 0;
    car->shiftTimer = 0;
    car->reverseLatch = 0;
  } else {
    car->throttle = car->throttleInput;
    car->brake = car->brakeInput;
    if (car->shiftTimer > 0) --car->shiftTimer;
    // Gear requests are ignored through tick 448. An automatic is then put into first for ticks
    // 449 to 451, and from 452 on the pedals can select reverse.
    if (tick > 448 && Automatic(car)) {
      if (tick >= 452) {
        if (car->gear != car->requestedGear || finished) {
          car->reverseLatch = 0;
        } else if (car->stuckTimer == 0) {
          // While a reset runs the latch is kept: the reset drives by it.
          if (car->planarSpeed < 0.2f && car->brake > 128 && car->throttle == 0 && car->gear >= 2 &&
              !car->reverseLatch) {
            // Standing still with the brake held and no throttle selects reverse. The request is
            // carried out further down in this same step, so the mismatch test above does not
            // clear the latch on the next one.
            car->requestedGear = 0;
            car->reverseLatch = 1;
          } else if (car->planarSpeed < 0.2f && car->gear == 0 && car->throttle > 128 &&
                     car->reverseLatch) {
            // The pedals are swapped in latched reverse, so the driver's throttle first brakes the
            // car and then, once it stands, selects forward.
            car->requestedGear = 2;
            car->reverseLatch = 0;
          }
        }
      } else {
        car->requestedGear = 2;
      }
    }
  }

  if (car->requestedGear != car->gear && tick > 448) {
    int req = GearIndex(car, car->requestedGear);
    car->requestedGear = static_cast<int8_t>(req);
    // A manual gearbox takes the requested gear at once. An automatic or AI car obeys requests for
    // reverse, neutral or leaving them, but a request between two forward gears changes nothing
    // here because CarSim_AutoShift decides those.
    if (!Automatic(car) && !car->aiDrive) {
      car->downshifting = (req < car->gear && req > 1) ? 1 : 0;
      car->previousGear = car->gear;
      car->gear = static_cast<int8_t>(req);
      car->shiftTimer = static_cast<uint8_t>(s.shiftTime);
    } else if (req <= 1) {
      car->downshifting = 0;
      car->previousGear = car->gear;
      car->gear = static_cast<int8_t>(req);
      car->shiftTimer = static_cast<uint8_t>(s.shiftTime);
    } else if (car->gear <= 1) {
      // Picks the last gear whose speed at maxRpm lies below the forward speed, or 2 if there is
      // none. With 15, 25 and 35 m/s for gears 2 to 4, a car rolling at 28 m/s gets gear 3.
      int g = 2;
      for (int i = 2; i < s.gearCount; ++i)
        if (s.maxRpm * s.speedPerRpm[i] < car->localVelocity[2]) g = i;
      car->previousGear = car->gear;
      car->gear = static_cast<int8_t>(g);
      car->downshifting = 0;
      car->shiftTimer = static_cast<uint8_t>(s.shiftTime);
    }
  }

  if (car->aiDrive) {
    // Each step covers half the remaining distance in whole numbers: towards 100 the steering goes
    // 0, 50, 75, 87.
    car->steer = (car->steer + car->steerInput) / 2;
  } else if (car->setup && car->setup->rampS != 0) {
    // Limits the change per step. From centre to 127 takes 11 steps at rate 12 and 8 at rate 18.
    int rate = (gGameSetup.rally != 0 || TinyCar(car)) ? 18 : 12;
    int d = car->steerInput - car->steer;
    if (d > rate) d = rate;
    if (d < -rate) d = -rate;
    car->steer += d;
  } else {
    car->steer = car->steerInput;
  }

  // These overrides follow the input copy and the order counts: the stuck-car settings come last
  // and replace the full brake set by the two before them.
  if (car->engineRunTicks < 64) {
    car->throttle = 0;
    car->brake = 255;
  }
  if (tick < 448) car->brake = 255;
  if (car->stuckTimer != 0) {
    if (car->reverseLatch) {
      car->throttle = 128;
      car->brake = 0;
    } else {
      car->throttle = 0;
      car->brake = 128;
    }
    car->downshifting = 0;
  }

  const float S = gGameSetup.commMode <= 0 ? 252.0f : 240.0f;
  // Pedals reach full level slightly before 255, at 252 or 240. The steering level is not capped,
  // so it can pass 1.
  gStep.throttleLevel = std::fmin(car->throttle / S, 1.0f);
  gStep.brakeLevel = std::fmin(car->brake / S, 1.0f);
  gStep.steerLevel = std::fabs(static_cast<float>(car->steer) / (S / 2.0f));
  // In latched reverse the brake pedal drives and the throttle pedal brakes. Only the levels are
  // swapped; car->throttle and car->brake keep the driver's view.
  if (car->gear == 0 && Automatic(car) && car->reverseLatch == 1) {
    float t = gStep.throttleLevel;
    gStep.throttleLevel = gStep.brakeLevel;
    gStep.brakeLevel = t;
  }
}

// Moves at most one gear per call and leaves reverse and neutral alone. It needs the current pedal
// levels and local velocity.
void CarSim_AutoShift(Car_tObj* car) {
  const CarSpecs& s = *car->specs;
  if (car->gear < 2) return;
  // The upshift point is drawn anew each call between 90 and 100 percent of maxRpm, for example
  // 6300 to 7000.
  const float U = s.maxRpm * (0.9f + 0.1f * CarSim_RandomFraction());
  int top = s.gearCount - 1;
  // The last gear is left out when the one below it already reaches topSpeed, since shifting up
  // would gain nothing.
  if (top - 1 >= 2 && s.maxRpm * s.speedPerRpm[top - 1] >= s.topSpeed) top = s.gearCount - 2;
  const float fwd = car->localVelocity[2];
  const float sign = fwd < 0.0f ? -1.0f : 1.0f;
  float wheel = std::fabs(car->planarSpeed) * s.gearRatio[car->gear] * sign;
  // When the engine turns at least 20 percent faster than the wheels call for, the road speed is
  // used instead, so wheelspin does not trigger an upshift.
  float E = car->rpm >= 1.2f * wheel ? wheel : car->rpm;
  int lower = car->gear - 1 < 2 ? 2 : car->gear - 1;
  // The engine speed the car would have one gear down. A downshift needs it below 80 percent of
  // maxRpm, 5600 for 7000, so the shift itself does not over-rev the engine.
  float d = std::fabs(car->planarSpeed) * s.gearRatio[lower] * sign;
  bool changed = false;
  if (gStep.throttleLevel > 0.5f || std::fabs(E) > s.maxRpm) {
    if (E > U && car->gear < top) {
      car->downshifting = 0;
      car->previousGear = car->gear;
      car->gear = static_cast<int8_t>(car->gear + 1);
      changed = true;
    } else if (d < 0.8f * s.maxRpm && car->gear > 2) {
      car->downshifting = 1;
      car->previousGear = car->gear;
      car->gear = static_cast<int8_t>(car->gear - 1);
      changed = true;
    }
  } else if (d < 0.8f * s.maxRpm && car->gear > 2 && std::fabs(car->slipRatio) < 0.1f) {
    car->downshifting = 1;
    car->gear = static_cast<int8_t>(car->gear - 1);
    changed = true;
  }
  if (changed) {
    car->shiftTimer = static_cast<uint8_t>(s.shiftTime);
  }
}

float CarSim_SlipstreamFactor(Car_tObj* car) {
  float best = 0.0f;
  const float fwd = car->localVelocity[2];
  if (fwd <= 15.0f) return 1.0f;
  int n = gCarLists.racerCount;
  if (n > gCarLists.allCount) n = gCarLists.allCount;
  Vec3 f = Row(car->body, 2);
  for (int i = 0; i < n; ++i) {
    Car_tObj* o = gCarLists.all[i];
    if (!o || o == car) continue;
    Vec3 q = o->position - car->position;
    float b = Length(q);
    // The lower limit keeps a car at almost the same position from giving a meaningless direction.
    if (b < fwd / 3.0f && b > 0.1f) {
      float c = Dot(NormaliseMul(q), f);
      if (c > 0.991f) {
        float bonus = (1.0f - 3.0f * b / fwd) * (c - 0.991f) * 111.111115f * 0.5f;
        best = std::fmax(best, bonus);
      }
    }
  }
  return 1.0f - best;
}

// Updates rpm, boost and gear and returns the drive force with drag already taken off. The engaged
// path ties rpm to the wheels; the other lets the engine turn freely and returns drag alone.
float CarSim_EngineStep(Car_tObj* car) {
  const CarSpecs& s = *car->specs;
  const float fwd = car->localVelocity[2];
  // The cube keeps the sign of the speed, so subtracting drag opposes motion forwards and
  // backwards.
  const float drag = CarSim_SlipstreamFactor(car) * fwd * fwd * fwd * s.dragCoeff;
  const float r0 = CarSim_RandomFraction();
  const bool forwardGear = car->gear >= 2;
  const float margin = (car->gear != 1 && gStep.rearContact) ? 100.0f : 250.0f;
  // Full throttle aims past maxRpm, by 100 under load and 250 without, so that the engine can run
  // into the limiter below.
  float target = gStep.throttleLevel * (s.maxRpm + margin);

  // The limiter sets rpm just above maxRpm and cuts the throttle for a number of steps. In gear 3
  // that is 9 or 10, counting this one. Without load it is 2 or 3, or 10 to 29 for other cars
  // before the race is near its start.
  if (car->rpm >= s.maxRpm && car->rpm < s.maxRpm + 250.0f) {
    car->rpm = s.maxRpm + 50.0f;
    if (forwardGear && gStep.rearContact)
      car->revCutCounter = car->gear * 3 + static_cast<int32_t>((GameRandom_Next() >> 8) & 1u);
    else if ((car->kind & kCarHuman) || CarSim_RaceTick() > 415)
      car->revCutCounter = 2 + static_cast<int32_t>(CarSim_RandomFraction() * 2.0f);
    else
      car->revCutCounter = 10 + static_cast<int32_t>(CarSim_RandomFraction() * 20.0f);
  }
  if (car->revCutCounter > 0) {
    gStep.throttleLevel = 0.0f;
    target = 0.0f;
    --car->revCutCounter;
  }

  if (car->specs->induction == 1 || car->specs->induction == 2) {
    float high, low;
    if (s.induction == 1) {
      high = s.maxRpm / 2.0f;
      low = s.maxRpm / 4.0f;
    } else {
      high = s.maxRpm * 2.0f / 3.0f;
      low = s.maxRpm / 6.0f;
    }
    // Boost builds up linearly between low and high. For type 1 at maxRpm 6000, these are 1500 and
    // 3000, so 2250 rpm gives 0.5 before the throttle is applied.
    float b = car->rpm < low ? 0.0f : Clamp((car->rpm - low) / (high - low), 0.0f, 1.0f);
    float a = car->rpm / s.maxRpm / 2.0f;
    if (s.induction == 1) a *= gStep.throttleLevel;
    b = std::fmax(b * gStep.throttleLevel, a);
    if (car->shiftTimer == 0) {
      // Type 2 rises at once and falls by at most 0.1 a step; type 1 moves by at most 0.05 either
      // way, 20 steps from empty to full. During a shift this part leaves boost as it is.
      if (s.induction == 2)
        car->boost = b > car->boost ? b : std::fmax(b, car->boost - 0.1f);
      else
        car->boost += Clamp(b - car->boost, -0.05f, 0.05f);
    }
  }

  car->launchMarks[0] = car->launchMarks[1] = 0;
  const float engineDamage = CarDamage_EngineDamage(car);
  // A damaged engine misfires at random: damage 30 gives a chance of about one step in ten, and
  // 300 or more nearly every step.
  const bool fires = !(engineDamage * 0.0033333334f > r0);

  if (car->gear != 1 && car->shiftTimer == 0 && gStep.rearContact) {
    if (Automatic(car) || car->aiDrive) CarSim_AutoShift(car);
    // The automatic may have started a shift on the line above. An upshift still takes its wheel
    // speed from the old gear this step, while a downshift uses the new ratio at once.
    const int g = (car->shiftTimer == 0 || car->downshifting) ? car->gear : car->previousGear;
    const float wheelRpm = fwd * s.gearRatio[g];
    const float W = std::fabs(wheelRpm);
    const float gearboxDamage = CarDamage_PartDamage(car, kPartGearbox);
    float torque = CarSpecs_TorqueAt(s.torque, Clamp(car->rpm, 0.0f, s.maxRpm));
    // Gearbox damage of 100 halves the force, as does engine damage of 150; the two losses
    // multiply.
    float drive = (1.0f - 0.005f * gearboxDamage) * (1.0f - 0.0033333334f * engineDamage) * torque *
                  s.gearForce[car->gear];
    // C compares the throttle's target with the wheel speed and selects braking, holding or
    // driving. Differences below 125 rpm count as zero, except near maxRpm, so a steady throttle
    // does not flicker between states.
    float C = target - W;
    if (std::fabs(C) < 125.0f && target < s.maxRpm - 300.0f) C = 0.0f;
    float F = car->rpm - W;
    // Engine and wheels count as slipping when the engine is over 250 rpm too fast, or when the
    // car rolls against the selected gear.
    const bool slip = (F > 250.0f && car->shiftTimer == 0 && car->gear != 1) ||
                      (car->gear >= 2 && fwd < -0.1f) || (car->gear == 0 && fwd > 0.1f);
    if (slip) {
      const bool frontDriven = s.frontDriveShare > 0.0f;
      float loads = 0.0f;
      for (int i = frontDriven ? 0 : 2; i < kCarWheels; ++i) loads += car->wheels[i].load;
      // K shrinks as the drive force outgrows the load on the driven wheels, so a car short of
      // grip sheds less rpm per step and spins its wheels longer. Cars with any front drive count
      // all four loads.
      float K = (frontDriven ? 120.0f : 100.0f) - (std::fabs(drive * 15.0f) - loads);
      float a = K / std::fmax(car->throttle * 0.003937008f, 0.3f) + (1.0f - gStep.throttleLevel) * 100.0f;
      float sl = F / 6.0f;
      if (s.shiftTime <= 4 && car->gear > 2) car->rpm -= sl;
      if (gStep.throttleLevel < 0.5f || !fires) {
        car->rpm -= sl;
      } else {
        car->rpm -= std::fmin(F, a);
        // Launch marks need a surplus of an eighth of maxRpm, 875 at 7000, and a throttle of at
        // least half.
        if (F > s.maxRpm / 8.0f) {
          car->launchMarks[0] = 2;
          if (frontDriven) car->launchMarks[1] = 2;
        }
      }
    } else if (C < 0.0f) {
      F = W - car->rpm;
      float lim = s.speedPerRpm[car->gear] * 81920.0f;
      if (car->gear >= 2) F = std::fmin(F, lim);
      else if (car->gear == 0) F = std::fmax(F, lim);
      // Wheels turning over 500 rpm past maxRpm drag the engine up, and the full drive force is
      // turned against the car.
      if (W > s.maxRpm + 500.0f) {
        car->rpm += F;
        drive = -drive;
      } else {
        car->rpm = std::fmax(car->rpm + F, target);
        // Engine braking grows with gearbox damage up to five times, reached at 200, and is four
        // times stronger while the limiter cuts the throttle.
        drive = -s.engineBrakeScale * std::fmin(1.0f + 0.02f * gearboxDamage, 5.0f) *
                (car->revCutCounter > 0 ? 4.0f * drive : drive);
      }
    } else if (C > 0.0f) {
      if (fires) {
        // The engine closes on the wheel speed by 200 rpm a step and locks to it once within 200,
        // which avoids a jump after a shift.
        if (F > 200.0f) car->rpm -= 200.0f;
        else if (F < -200.0f) car->rpm += 200.0f;
        else car->rpm = wheelRpm;
        car->rpm = std::fmin(car->rpm, target);
        drive *= gStep.throttleLevel;
        if (gGameSetup.rally != 0) drive *= 1.25f * std::fmin(std::fabs(car->slipRatio) + 1.0f, 2.0f);
      } else {
        car->rpm = std::fmin(car->rpm - 100.0f, target);
        drive = 0.0f;
      }
    } else {
      car->rpm = wheelRpm;
      // Matching the drag makes the result zero, so the car holds its speed.
      drive = drag;
    }
    car->rpm = std::fmin(car->rpm, 1.25f * s.maxRpm);
    if (car->rpm < 0.0f) {
      // Negative rpm means the wheels turn against the gear. A force of 32 times the speed would
      // cancel that speed in one 1/32 s step; it replaces the drive unless the drive pushes the
      // same way and is stronger.
      float stop = -32.0f * fwd;
      bool same = (drive > 0.0f) == (stop > 0.0f) && drive != 0.0f && stop != 0.0f;
      if (!(same && std::fabs(drive) > std::fabs(stop))) {
        car->rpm = 0.0f;
        return stop - drag;
      }
    }
    return drive - drag;
  }

  // Not engaged: neutral, shifting, or the driven wheels in the air.
  if (fires) {
    // A free engine climbs by up to 250 rpm a step and falls by up to 200, stopping at the target.
    // Leaving neutral also permits the fall during the shift.
    if (car->rpm < target && car->shiftTimer == 0) {
      car->rpm = std::fmin(car->rpm + 250.0f, target);
    } else if (car->shiftTimer == 0 || car->previousGear == 1) {
      if (car->rpm > target) {
        car->rpm = std::fmax(car->rpm - 200.0f, target);
      } else {
        car->boost = std::fmax(car->boost - 0.1f, 0.0f);
        return -drag;
      }
    } else if (car->downshifting) {
      // On a downshift the engine is revved up to meet the lower gear, less when braking, and is
      // held at maxRpm.
      int rq = GearIndex(car, car->requestedGear);
      const float* blip = car->brake > 64 ? kBlipBraking : kBlip;
      car->rpm = std::fmin(car->rpm + blip[rq], s.maxRpm);
    } else {
      car->rpm = std::fmax(car->rpm - (car->gear < 4 ? 100.0f : 200.0f), 0.0f);
    }
  } else {
    car->rpm = std::fmax(car->rpm - 100.0f, 0.0f);
  }
  car->boost = std::fmax(car->boost - 0.1f, 0.0f);
  return -drag;
}

namespace {
constexpr uint8_t kSlopeBrakeLimit = 63;      // harder braking holds the car on a slope
constexpr float kSlopeLongitudinal = -4.9f;   // half of gravity, along body.forward.y
constexpr float kSlopeLateral = -19.6f;       // twice gravity, along body.right.y
constexpr float kSlopeSlideSpeed = 1.0f;      // lateral m/s that count as sliding
constexpr float kSlopeLeanUp = 0.833f;        // body.up.y below this counts as leaning
}  // namespace

// Works out the slope's pull without applying it. Uphill, with body.forward.y at 0.1, the
// longitudinal term is -0.49, which holds the car back; downhill it pushes. The on flags tell a
// term that is switched off from one that is zero.
CarSlopeTerm CarSim_SlopeTerm(const Car_tObj* car) {
  CarSlopeTerm t;
  if (car->kind & kCarTraffic) return t;
  if (gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0) return t;
  if (car->brake <= kSlopeBrakeLimit) {
    t.longitudinalOn = true;
    t.longitudinal = car->body.m[7] * kSlopeLongitudinal;
  }
  // Sideways pull needs sliding above 1 m/s or a lean of about 34 degrees, so a car parked across
  // a gentle slope stays put.
  if (std::fabs(car->localVelocity[0]) > kSlopeSlideSpeed || car->body.m[4] < kSlopeLeanUp) {
    t.lateralOn = true;
    t.lateral = car->body.m[1] * kSlopeLateral;
  }
  return t;
}

void CarSim_AddSlopeForces(Car_tObj* car) {
  const CarSlopeTerm t = CarSim_SlopeTerm(car);
  if (t.longitudinalOn) car->localForce[2] += t.longitudinal;
  if (t.lateralOn) car->localForce[0] += t.lateral;
}

// The order matters: contacts and local velocities feed the inputs and engine, the engine's force
// and the wheel loads feed the tyre forces, and their sum changes the velocity over 1/32 s.
void CarSim_DriveStep(Car_tObj* car) {
  const CarSpecs& s = *car->specs;
  CarWheel* w = car->wheels;
  gStep.frontContact = AxleContact(car, 0);
  gStep.rearContact = AxleContact(car, 2);

  Vec3 lv = ToLocal(car->groundFrame, car->velocity);
  Vec3 la = ToLocal(car->groundFrame, car->angularVelocity);
  car->localVelocity[0] = lv.x;
  car->localVelocity[1] = lv.y;
  car->localVelocity[2] = lv.z;
  car->localAngular[0] = la.x;
  car->localAngular[1] = la.y;
  car->localAngular[2] = la.z;
  // Sideways over forward speed; at 5 m/s or less it is set to zero, as the quotient would grow
  // without limit near standstill.
  car->slipRatio = lv.z > 5.0f ? lv.x / lv.z : 0.0f;
  Vec3 g = ToLocal(car->groundFrame, V3(0, -9.8f, 0));

  // Contact velocities of the wheels.
  {
    const float ps = car->planarSpeed;
    float h = -16.0f * lv.x;
    // Both formulas give a factor of 1 at 10 m/s, so there is no jump. It is 0.75 at rest and 1.5
    // at 50 m/s, making turning count for more at speed.
    float y = -16.0f * s.yawToAxle * car->angularVelocity.y *
              (ps >= 10.0f ? (ps + 70.0f) * 0.0125f : (ps + 30.0f) * 0.025f);
    for (int i = 0; i < kCarWheels; ++i) {
      w[i].latContactVel = i < 2 ? h + y : h - y;
      w[i].vertContactVel = -16.0f * lv.y;
      w[i].longContactVel = -16.0f * lv.z;
    }
  }

  CarSim_UpdateDriverInputs(car);

  // Steering.
  {
    float slope = Clamp(RoundHalfAway(g.x * 8.0f), -64.0f, 64.0f);
    // Uneven front damage pulls the steering to one side: a difference of 20 adds 5 on the scale
    // of 127.
    float pull = (car->damageZones[2] - car->damageZones[0]) * 0.25f;
    float wobble = 0.0f;
    // Damaged steering shakes on every fourth tick, fading out below 15 m/s so that a standing car
    // does not twitch.
    if ((CarSim_RaceTick() & 3) == 0) {
      wobble = CarDamage_SteeringDamage(car) * (CarSim_RandomFraction() - 0.5f) * 0.5f;
      if (car->planarSpeed < 15.0f) wobble *= car->planarSpeed / 15.0f;
      pull += wobble;
    }
    float wv = Clamp(RoundHalfAway(pull) + static_cast<float>(car->steer) + slope, -127.0f, 127.0f);
    if (gStep.frontContact) {
      // D is the share of grip lost to skidding. Its cap of 0.8 leaves at least a fifth of the
      // centring force.
      float D = std::fmin((w[0].skid + w[1].skid) * 4.0f / s.grip, 0.8f);
      car->ffbSkid = std::fabs(D * 2000.0f + wobble * 200.0f);
      car->ffbCentre = (pull + slope) * (1.0f - D) * 100.0f;
      car->ffbSpeed = car->planarSpeed > 50.0f ? (1.0f - D) * 10000.0f
                                               : (1.0f - D) * car->planarSpeed * 200.0f;
    } else {
      car->ffbSkid = car->ffbCentre = car->ffbSpeed = 0.0f;
    }
    float L = s.steeringLock;
    // Slow cars may steer further, 1.75 times the lock at rest and back to normal at 30 m/s. F is
    // then 17 for a lock up to 20; a lock of 10 gives 29.75 at rest.
    if (car->planarSpeed < 30.0f) L *= 1.75f - 0.025f * car->planarSpeed;
    float F = 17.0f / s.steeringLock * std::fmin(L, 20.0f);
    // Front damage weakens its own wheel's steering, to three quarters at 128. Toe turns the two
    // wheels in opposite directions.
    float a0 = (1.0f - car->damageZones[0] / 512.0f) * (wv + s.toe) * F / 127.0f;
    float a1 = (1.0f - car->damageZones[2] / 512.0f) * (wv - s.toe) * F / 127.0f;
    if (lv.z > 80.0f) {
      a0 /= lv.z / 80.0f;
      a1 /= lv.z / 80.0f;
    }
    w[0].steerAngle = a0;
    w[1].steerAngle = a1;
    w[0].displayedSteer = 0.5f * w[0].displayedSteer + 0.5f * a0;
    w[1].displayedSteer = 0.5f * w[1].displayedSteer + 0.5f * a1;
  }

  // The engine runs before the airborne exit so that it still revs when no axle has contact.
  const float drive = CarSim_EngineStep(car);
  if (!gStep.frontContact && !gStep.rearContact) {
    for (float& f : car->localForce) f = 0.0f;
    for (int i = 0; i < kCarWheels; ++i) w[i].skid = 0.0f;
    return;
  }

  // Brake and drive over the wheels.
  {
    float B = (1.0f - 0.005f * CarDamage_PartDamage(car, kPartBrakes)) * s.brakeForce * gStep.brakeLevel;
    // Brake force is capped at what stops the car in one step, 16 at 0.5 m/s, so braking does not
    // push it backwards.
    B = std::fmin(B, std::fabs(lv.z) * 32.0f);
    if (lv.z > 0.0f) B = -B;
    else if (lv.z == 0.0f) B = 0.0f;
    CarSim_WheelLoads(car);
    float front = w[0].load + w[1].load, rear = w[2].load + w[3].load;
    for (int i = 0; i < kCarWheels; ++i) {
      if (i < 2) {
        // Drive is shared by load within the axle, and an unloaded axle gets none, which avoids
        // dividing by zero. Brakes split evenly instead: with B at -100 and bias 0.6, each front
        // wheel gets -30 and each rear wheel -20.
        w[i].driveRequest = front > 0.0f ? drive * s.frontDriveShare * w[i].load / front : 0.0f;
        w[i].driveRequest += s.brakeBias * B / 2.0f;
      } else {
        w[i].driveRequest = rear > 0.0f ? drive * (1.0f - s.frontDriveShare) * w[i].load / rear : 0.0f;
        w[i].driveRequest += (B - s.brakeBias * B) / 2.0f;
      }
    }
  }

  if (gStep.frontContact) {
    CarSim_WheelForces(car, &w[0], 0);
    CarSim_WheelForces(car, &w[1], 1);
  }
  if (gStep.rearContact) {
    CarSim_WheelForces(car, &w[2], 2);
    CarSim_WheelForces(car, &w[3], 3);
  }

  float longSum = 0.0f, latSum = 0.0f;
  for (int i = 0; i < kCarWheels; ++i) {
    longSum += w[i].longForce;
    latSum += w[i].latForce;
  }
  car->localForce[2] = longSum * s.invGrip;
  car->localForce[0] = latSum;
  car->localForce[1] = 0.0f;
  // The car turns by the difference between front and rear side forces and between the long forces
  // of its two sides.
  float yaw = ((w[0].latForce + w[1].latForce) - (w[2].latForce + w[3].latForce)) * s.invYawToAxle -
              s.invYawToAxle * ((w[2].longForce + w[0].longForce) - (w[1].longForce + w[3].longForce));
  // Slope pull must be added after the tyre sums overwrite localForce and before the conversion to
  // world axes.
  CarSim_AddSlopeForces(car);

  car->force = ToWorld(car->groundFrame, V3(car->localForce[0], car->localForce[1], car->localForce[2]));
  car->torque = ToWorld(car->groundFrame, V3(0.0f, yaw, 0.0f));
  car->velocity += car->force * (1.0f / 32.0f);
  car->angularVelocity.x += car->torque.x / 32.0f;
  car->angularVelocity.z += car->torque.z / 32.0f;
  // Dividing by 48 rather than 32 makes ordinary cars slower to start and stop turning.
  car->angularVelocity.y += car->torque.y / (TinyCar(car) ? 32.0f : 48.0f);

  car->smoothLatForce = 0.25f * car->localForce[0] + 0.75f * car->smoothLatForce;
  car->smoothLongForce = 0.9f * car->smoothLongForce + 0.1f * car->localForce[2];

  if (gGameSetup.rally != 0) car->velocity *= 1.0f - 0.002f * std::fmin(std::fabs(car->slipRatio), 5.0f);

  // Rolling resistance.  Read so that only a car in neutral on the level
  // loses speed by the fixed rates; a car in gear is slowed by its drag and
  // engine braking alone (otherwise no car could reach its top speed).
  if (car->surfaceType == 3 && car->planarSpeed > 44.64f) {
    // Half a percent a step adds up to about 15 percent a second.
    car->velocity *= 0.995f;
  } else if (car->gear >= 2 && gStep.throttleLevel < 0.25f && car->planarSpeed < 30.0f && s.grip > 2.5f) {
    // Coasting slowly through a bend costs speed in proportion to the turn rate; vertical speed is
    // left alone.
    float k = 1.0f - 0.05f * std::fabs(car->angularVelocity.y);
    car->velocity.x *= k;
    car->velocity.z *= k;
  } else if (car->gear != 1 || std::fabs(g.z) >= 0.5f) {
    if (car->handbrake && car->planarSpeed < 1.0f) car->velocity *= 0.5f;
  } else {
    // Per second this loses about 6 percent when rolling fast and fairly straight, and about 28
    // percent otherwise.
    float k = (std::fabs(lv.z) >= 20.0f && std::abs(car->steer) < 33) ? 0.998f : 0.99f;
    car->velocity *= k;
    car->angularVelocity *= k;
  }
}
