// Ground contact and suspension: the car's collision points, the contact
// step under the four wheels with suspension, ground normal and body tilt,
// the clearance above the ground, and the simpler contact step of prop
// vehicles.
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/error.h"

using namespace csim;

namespace {
bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }
bool TinyCar(const Car_tObj* c) { return c->setup && c->setup->tinyCar != 0; }
bool NetworkDriven(const Car_tObj* c) { return gGameSetup.commsPositional != 0 && c->netDriven; }

Vec3 FaceCentreOf(TrackLocator& loc) {
  Vec3 sum = V3(0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    const Vec4* v = loc.GetFaceVertex(i);
    if (v) sum += V3(*v);
  }
  return sum * 0.25f;
}
}  // namespace

float CarSim_PlaneHeightAt(const Vec3& p, const Vec3& n, const Vec3& q) {
  // A vertical plane has no height at a point: the plane point's height.
  if (n.y == 0.0f) return q.y;
  return q.y - ((p.x - q.x) * n.x + (p.z - q.z) * n.z) / n.y;
}

bool CarSim_InitBodyPoints(Car_tObj* car, const Vec3* points, int32_t count) {
  if (!points || count < 4) {
    KILN_ERROR("CarSim_InitBodyPoints - model has %d collision points; 4 wheel points needed\n",
               count);
    return false;
  }
  if (count > kCarBodyPoints) count = kCarBodyPoints;
  Vec3 p[kCarBodyPoints];
  for (int i = 0; i < count; ++i) p[i] = points[i];
  // Bubble sort by ascending height.
  for (int i = 0; i < count - 1; ++i)
    for (int j = 0; j < count - 1 - i; ++j)
      if (p[j].y > p[j + 1].y) {
        Vec3 t = p[j];
        p[j] = p[j + 1];
        p[j + 1] = t;
      }
  // The four lowest become the wheels: front left, front right, rear left,
  // rear right.
  Vec3 wheel[4];
  bool found[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    const Vec3& q = p[i];
    int slot = -1;
    if (q.x < 0 && q.z > 0) slot = 0;
    else if (q.x > 0 && q.z > 0) slot = 1;
    else if (q.x < 0 && q.z < 0) slot = 2;
    else if (q.x > 0 && q.z < 0) slot = 3;
    if (slot >= 0 && !found[slot]) {
      wheel[slot] = q;
      found[slot] = true;
    }
  }
  for (bool f : found)
    if (!f) {
      KILN_ERROR("CarSim_InitBodyPoints - the four lowest collision points are not one per wheel\n");
      return false;
    }
  for (int i = 0; i < 4; ++i) p[i] = wheel[i];
  for (int i = 0; i < count; ++i) car->bodyPointsLocal[i] = p[i];
  for (int i = count; i < kCarBodyPoints; ++i) car->bodyPointsLocal[i] = V3(0, 0, 0);
  car->bodyPointCount = count;
  return true;
}

void CarSim_UpdateWorldPoints(Car_tObj* car) {
  Vec3 r = Row(car->body, 0), u = Row(car->body, 1), f = Row(car->body, 2);
  int n = car->bodyPointCount;
  if (n > kCarBodyPoints) n = kCarBodyPoints;
  for (int i = 0; i < n; ++i) {
    const Vec3& p = car->bodyPointsLocal[i];
    car->bodyPointsWorld[i] = car->position + r * p.x + u * p.y + f * p.z;
  }
}

void CarSim_ResetWheelContacts(Car_tObj* car) {
  CarSim_UpdateWorldPoints(car);
  for (int i = 0; i < kCarWheels; ++i) {
    car->wheels[i].probePoint = car->bodyPointsWorld[i];
    car->wheels[i].contactPoint = car->bodyPointsWorld[i];
  }
}

void CarSim_UpdateLocator(Car_tObj* car) {
  car->locator.UpdatePathNode(car->position);
  car->locator.Update(car->position, true);
}

void CarSim_RefreshGroundReference(Car_tObj* car) {
  if (!car->active) return;
  if (car->locator.Face()) {
    Vec3 c = FaceCentreOf(car->locator);
    if (!IsZero(c)) car->faceCentre = c;
  }
  car->groundUp = car->locator.GetUp();
  car->groundAlong = car->locator.GetDirection();
  car->groundSide = Cross(car->groundUp, car->groundAlong);
  const SimPath* path = SimPath_Get();
  int n = car->locator.node;
  if (path && n >= 0 && n < path->nodeCount) {
    const SimPathNode& nd = path->nodes[n];
    car->pathFrame = FromRows(nd.right, nd.up, nd.forward);
  }
}

int32_t CarSim_CheckWheelFace(Car_tObj* car, TrackLocator* loc, const Vec3& point) {
  if ((loc->surface & 15) == 0 || !loc->Face()) return 1;
  const Vec4* v0 = loc->GetFaceVertex(0);
  if (!v0) return 1;
  float h = CarSim_PlaneHeightAt(point, loc->GetUp(), V3(*v0));
  return std::fabs(h - car->position.y) > 4.0f ? 2 : 0;
}

float CarSim_SurfaceRumble(Car_tObj* car, int32_t i) {
  if (car->upDotNormal < 0.86f) return 0.0f;
  CarWheel& w = car->wheels[i];
  float period = 0.5f, amplitude = 0.0f;
  switch (w.surfaceWord & 15) {
    case 2: case 7: period = 0.25f; amplitude = 0.03f; break;
    case 3: case 5: case 9: period = 2.5f; amplitude = 0.1f; break;
    case 4: case 10: period = 0.5f; amplitude = 0.03f; break;
    default: break;
  }
  w.rumble[2] += car->planarSpeed * 0.03125f;
  if (w.rumble[2] > period || amplitude < 0.01f) {
    w.rumble[2] = 0.0f;
    w.rumble[0] = w.rumble[1];
    w.rumble[1] = amplitude / 6.0f - amplitude * CarSim_RandomFraction();
  }
  return w.rumble[0] + (w.rumble[1] - w.rumble[0]) * w.rumble[2] / period;
}

void CarSim_AdjustSuspension(Car_tObj* car, float e) {
  if (IsProp(car) || !car->specs) return;
  const CarSpecs& s = *car->specs;
  float upY = car->body.m[4];
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    float v = w.suspension - e * upY;
    if (v > 0.0f) {
      float limit = (s.suspensionTravel - s.rideHeight) * (i < 2 ? 0.9f : 0.75f);
      w.suspension = std::fmin(v, limit);
    } else {
      w.suspension = std::fmax(v, -s.suspensionTravel);
    }
  }
}

void CarSim_GroundClearance(Car_tObj* car, const Vec3& n, const Vec3& P) {
  float best[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
  auto track = [&](float d) {
    for (int k = 0; k < 4; ++k) {
      if (d < best[k]) {
        for (int j = 3; j > k; --j) best[j] = best[j - 1];
        best[k] = d;
        return;
      }
    }
  };
  if (car->upDotNormal > 0.939f && !IsProp(car)) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
      float d = Dot(n, car->bodyPointsWorld[i] - P);
      track(d);
      sum += d;
    }
    car->clearance = car->meanClearance = (best[0] + sum * 0.25f) / 2.0f;
  } else {
    int count = car->bodyPointCount;
    for (int i = 0; i < count; ++i) track(Dot(n, car->bodyPointsWorld[i] - P));
    car->clearance = best[0];
    int m = count < 3 ? count : 3;
    float sum = 0.0f;
    for (int k = 0; k < m; ++k) sum += best[k];
    car->meanClearance = m > 0 ? sum / static_cast<float>(m) : 1000.0f;
  }
}

namespace {

// ---- the steps of CarSim_GroundContact ----

// Front wheels wobble with steering damage as they spin.
constexpr float kWobbleTurn = 6.28318f;
constexpr float kWobbleHeight = 0.00066666667f;
// Share of the travel above the ride height a wheel may rise (front, rear);
// a wheel pushed up beyond twice that bottoms out and pushes harder.
constexpr float kFrontTravelShare = 0.9f, kRearTravelShare = 0.75f;
constexpr float kBottomingPush = 1.25f;
// A wheel droops at most this many travels (more while it hangs).
constexpr float kDroopTravels = -1.6f, kHangingDroopTravels = -1.65f;
// A body this far over (up.y) lets every wheel droop a little.
constexpr float kLyingUpY = 0.3f, kLyingDroop = -0.1f;
constexpr float kCamberPerMetre = 0.1f;
// Wheel drop below its probe: limited, and beyond kHangingDrop it hangs
// and pushes with 0.8 of its drop (all of it on a tiny car).
constexpr float kMaxDrop = -0.30625f, kHangingDrop = -0.20416667f;
constexpr float kHangingPush = 0.8f;
// Sideways scrub of a wheel: from the last drive force across the car, or
// from the sideways speed while the wheel was in the air.
constexpr float kScrubMinSpeed = 0.01f;
constexpr float kScrubForce = 0.0625f, kScrubAirborneSpeed = 0.06666667f;
// A contact normal flatter than this counts as four hanging wheels.
constexpr float kSteepNormalY = 0.5f;
// Tilt: skipped (terms halved) on a body leaning past 45 degrees.
constexpr float kTiltUpDotNormal = 0.707f, kTiltTermDecay = 0.5f;
constexpr float kTiltDivisor = 8.0f, kTinyTiltDivisor = 4.0f;
constexpr float kTermKeep = 0.8f;
constexpr float kCopForceLimit = 10.0f, kCopPitchShare = 0.125f, kCopRollShare = 0.15f;
constexpr float kBrakingPitchShare = 0.175f, kDrivingPitchShare = 0.125f, kRollShare = 0.25f;
constexpr float kThrottleRollRelief = 0.0007843137f;  // 0.2 / 255 per throttle step
constexpr float kPitchDampingKeep = 0.925f;
constexpr float kHangingShiftPerStep = 1.0f / 32.0f;

struct ContactStep {
  const CarSpecs* specs;
  float rideHeight, travel;
  Vec3 right, up, fwd;
  bool tiny;
  bool suspend;                     // the suspension works (from tick 2, not network-driven)
  float push[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // per-wheel push factors (bottoming)
  float steerDamage = 0.0f;
  bool haveSteerDamage = false;
  int hanging = 0;
  bool hangLeft = false, hangRight = false;
};

// Step 2: the wheel's probe, surface and contact point on the ground below.
void ProbeWheel(Car_tObj* car, ContactStep& k, int i) {
  CarWheel& w = car->wheels[i];
  Vec3 probe = car->bodyPointsWorld[i];
  probe.y += k.rideHeight * k.up.y;
  w.probePoint = probe;
  w.locator.Update(probe, true);
  Vec3 n = w.locator.GetUp();
  int32_t word = w.locator.surface;
  if (gGameSetup.rally != 0 && ((word & 15) == 1 || (word & 15) == 10)) word = (word & ~15) | 2;
  w.surfaceWord = word;
  float y;
  if (CarSim_CheckWheelFace(car, &w.locator, probe) == 0) {
    y = CarSim_PlaneHeightAt(probe, n, V3(*w.locator.GetFaceVertex(0))) + CarSim_SurfaceRumble(car, i);
    if (i < 2) {
      if (!k.haveSteerDamage) {
        k.steerDamage = CarDamage_SteeringDamage(car);
        k.haveSteerDamage = true;
      }
      if (k.steerDamage != 0.0f)
        y += k.steerDamage * std::sin(kWobbleTurn * (w.spinPhase + static_cast<float>(i) / 2.0f)) * kWobbleHeight;
    }
  } else {
    n = car->groundUp.y > 0.1f ? car->groundUp : V3(0, 1, 0);
    y = CarSim_PlaneHeightAt(probe, n, car->faceCentre);
  }
  w.contactPoint = V3(probe.x, y, probe.z);
  w.groundNormal = n;
}

// Step 3: the wheel's suspension within its travel, and its camber.
void SuspendWheel(Car_tObj* car, ContactStep& k, int i) {
  CarWheel& w = car->wheels[i];
  if (!k.suspend) {
    w.suspension = 0;
    w.camber = 0;
    return;
  }
  float v = k.up.y < kLyingUpY ? kLyingDroop : Dot(w.contactPoint - w.probePoint, k.up);
  if (v > 0.0f) {
    float limit = (k.travel - k.rideHeight) * (i < 2 ? kFrontTravelShare : kRearTravelShare);
    if (v > 2.0f * limit) k.push[i] = kBottomingPush;
    w.suspension = std::fmin(v, limit);
  } else {
    v = std::fmax(v, (w.airborne ? kHangingDroopTravels : kDroopTravels) * k.travel);
    w.suspension = (v + w.suspension) / 2.0f;
  }
  float a = kCamberPerMetre * k.rideHeight + (v > 0.0f ? kCamberPerMetre * w.suspension : 0.0f);
  if (a > 1.0f) a = 1.0f;
  if (a < -1.0f) a = -1.0f;
  w.camber = std::asin(a);
  if (i == 1 || i == 3) w.camber = -w.camber;
}

// Step 4: how far the wheel hangs, and the push it gives the body.
void PushWheel(Car_tObj* car, ContactStep& k, int i) {
  CarWheel& w = car->wheels[i];
  float d = w.contactPoint.y - w.probePoint.y;
  w.heightDiff = d;
  d = std::fmax(d, kMaxDrop);
  Vec3 push = V3(k.right.y, k.up.y, k.fwd.y) * d;
  if (car->upDotNormal <= 0.0f) push = -push;
  float extra = 0.0f;
  if (d < kHangingDrop) {
    w.airborne = 1;
    ++k.hanging;
    if (i == 0 || i == 2)
      k.hangLeft = true;
    else
      k.hangRight = true;
    if (!k.tiny) push.y *= kHangingPush;
    w.compression = push.y;
  } else {
    w.compression = k.up.y != 0.0f ? push.y / k.up.y : 0.0f;
    if (std::fabs(car->velocity.x) > kScrubMinSpeed && std::fabs(car->velocity.z) > kScrubMinSpeed) {
      Vec3 u = NormaliseMul(V3(-car->velocity.x, 0, -car->velocity.z));
      u = Cross(Cross(w.groundNormal, u), w.groundNormal);
      float s = w.airborne ? std::fabs(Dot(car->velocity, k.right)) * kScrubAirborneSpeed
                           : std::fabs(Dot(car->force, k.right)) * kScrubForce;
      extra = Dot(u * s, k.up);
    }
    w.airborne = 0;
  }
  w.suspensionPush = V3(push.x * k.push[i], push.y * k.push[i] + extra, push.z * k.push[i]);
}

// Step 5: the ground normal from the four contact points (front minus rear
// axle crossed with right minus left side).
Vec3 ContactNormal(const Car_tObj* car, ContactStep& k) {
  const Vec3& c0 = car->wheels[0].contactPoint;
  const Vec3& c1 = car->wheels[1].contactPoint;
  const Vec3& c2 = car->wheels[2].contactPoint;
  const Vec3& c3 = car->wheels[3].contactPoint;
  Vec3 F = (c0 + c1 - c2 - c3) * 0.5f;
  Vec3 R = (c1 + c3 - c0 - c2) * 0.5f;
  Vec3 N = V3(0, 1, 0);
  if (!IsZero(F) && !IsZero(R)) {
    N = NormaliseMul(Cross(NormaliseMul(F), NormaliseMul(R)));
    if (N.y < 0.0f) N = -N;
    if (N.y < kSteepNormalY) k.hanging = 4;
  }
  return N;
}

// The pitch term follows the longitudinal force of the last drive step.
void UpdatePitchTerm(Car_tObj* car, const ContactStep& k) {
  const CarSpecs* sp = k.specs;
  const float Fl = car->localForce[2];
  if (NetworkDriven(car)) {
    car->pitchTerm = 0.0f;
  } else if (car->kind & kCarCop) {
    float c = std::fmax(-kCopForceLimit, std::fmin(kCopForceLimit, Fl));
    car->pitchTerm = kTermKeep * car->pitchTerm + c * sp->pitchCompliance * kCopPitchShare;
  } else if (k.tiny) {
    car->pitchTerm = Fl * sp->pitchCompliance;
  } else {
    car->pitchTerm = kTermKeep * car->pitchTerm +
                     Fl * sp->pitchCompliance * (Fl <= 0.0f ? kBrakingPitchShare : kDrivingPitchShare);
  }
}

// The roll term follows the lateral force of the last drive step.
void UpdateRollTerm(Car_tObj* car, const ContactStep& k) {
  const CarSpecs* sp = k.specs;
  const float Fs = car->localForce[0];
  if (NetworkDriven(car)) {
    car->rollTerm = 0.0f;
  } else if (car->kind & kCarCop) {
    car->rollTerm = kTermKeep * car->rollTerm + sp->rollCompliance * Fs * kCopRollShare;
  } else if (k.tiny) {
    car->rollTerm = sp->rollCompliance * Fs;
  } else {
    car->rollTerm = kTermKeep * car->rollTerm + sp->rollCompliance * Fs * kRollShare;
  }
}

// A car hanging on one side only drops toward it as it rolls.
void ShiftTowardHangingSide(Car_tObj* car, const ContactStep& k) {
  float r = car->localAngular[2];
  float s, c;
  MATH_sincos(r, &s, &c);
  Vec3 o = V3(-2.0f * car->halfExtent.x * s, -2.0f * car->halfExtent.y * c, 0.0f);
  if ((k.hangLeft && r < 0.0f) || (k.hangRight && r > 0.0f)) o.y = -o.y;
  car->position += ToWorld(car->body, o) * kHangingShiftPerStep;
}

// Step 6: the body pitches and rolls with the wheel pushes and the drive
// forces.
void TiltBody(Car_tObj* car, const ContactStep& k) {
  if (car->upDotNormal < kTiltUpDotNormal) {
    car->pitchTerm *= kTiltTermDecay;
    car->rollTerm *= kTiltTermDecay;
    return;
  }
  if (k.hanging >= 4 || !k.specs) return;
  const CarSpecs* sp = k.specs;
  const float div = k.tiny ? kTinyTiltDivisor : kTiltDivisor;
  Vec3 la = ToLocal(car->body, car->angularVelocity);
  car->localAngular[0] = la.x;
  car->localAngular[1] = la.y;
  car->localAngular[2] = la.z;
  const Vec3* push[4] = {&car->wheels[0].suspensionPush, &car->wheels[1].suspensionPush,
                         &car->wheels[2].suspensionPush, &car->wheels[3].suspensionPush};
  UpdatePitchTerm(car, k);
  float pitch = ((push[2]->y + push[3]->y) - (push[0]->y + push[1]->y)) / div - car->pitchTerm;
  pitch = std::fmax(-sp->pitchLimit, std::fmin(sp->pitchLimit, pitch));
  UpdateRollTerm(car, k);
  float roll = (1.0f - static_cast<float>(car->throttle) * kThrottleRollRelief) * car->rollTerm +
               ((push[1]->y + push[3]->y) - (push[0]->y + push[2]->y)) / div;
  roll = std::fmax(-sp->rollLimit, std::fmin(sp->rollLimit, roll));
  car->localAngular[0] = sp->pitchDamping * car->localAngular[0] * kPitchDampingKeep + pitch;
  car->localAngular[2] = sp->rollDamping * car->localAngular[2] + roll;
  CarSim_ClampLocalAngularVelocity(car);
  car->angularVelocity = ToWorld(car->body, V3(car->localAngular[0], car->localAngular[1], car->localAngular[2]));
  if (k.hanging > 0 && !(k.hangLeft && k.hangRight)) ShiftTowardHangingSide(car, k);
}

}  // namespace

float CarSim_GroundContact(Car_tObj* car, Vec3* normalOut) {
  ContactStep k;
  k.specs = car->specs;
  k.rideHeight = k.specs ? k.specs->rideHeight : 0.0f;
  k.travel = k.specs ? k.specs->suspensionTravel : 0.0f;
  k.right = Row(car->body, 0);
  k.up = Row(car->body, 1);
  k.fwd = Row(car->body, 2);
  k.tiny = TinyCar(car);
  k.suspend = CarSim_RaceTick() >= 2 && !NetworkDriven(car);

  CarSim_UpdateWorldPoints(car);
  for (int i = 0; i < kCarWheels; ++i) {
    ProbeWheel(car, k, i);
    SuspendWheel(car, k, i);
  }
  for (int i = 0; i < kCarWheels; ++i) PushWheel(car, k, i);
  const Vec3 N = ContactNormal(car, k);
  TiltBody(car, k);

  // Step 7: settled unless two wheels hang; the clearance over the plane
  // through the mean contact point.
  car->unsettled = k.hanging >= 2 ? 1 : 0;
  CarSim_UpdateWorldPoints(car);
  const Vec3 mean = (car->wheels[0].contactPoint + car->wheels[1].contactPoint + car->wheels[2].contactPoint +
                     car->wheels[3].contactPoint) *
                    0.25f;
  CarSim_GroundClearance(car, N, mean);
  if (normalOut) *normalOut = N;
  return mean.y;
}

float CarSim_PropGroundContact(Car_tObj* car, Vec3* normalOut) {
  car->locator.Update(car->position, true);
  Vec3 n = car->locator.GetUp();
  float h;
  // No face under the prop: no ground (the locator keeps its last normal).
  if (car->locator.Face() && n.y > 0.1f) {
    CarSim_GroundClearance(car, n, car->faceCentre);
    h = CarSim_PlaneHeightAt(car->position, n, car->faceCentre);
  } else {
    h = -2.097152e9f;
  }
  Vec3 up = Row(car->body, 1), fwd = Row(car->body, 2), right = Row(car->body, 0);
  Vec3 b = car->position - up * car->halfExtent.y;
  Vec3 f = fwd * (0.7f * car->halfExtent.z), r = right * (0.9f * car->halfExtent.x);
  car->wheels[0].contactPoint = b + f - r;
  car->wheels[1].contactPoint = b + f + r;
  car->wheels[2].contactPoint = b - f - r;
  car->wheels[3].contactPoint = b - f + r;
  if (normalOut) *normalOut = n;
  return h;
}
