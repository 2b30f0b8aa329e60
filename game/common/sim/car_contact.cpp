/*
 * Turns contacts into velocity, spin and zone damage, and condenses that damage into figures per
 * part and per car. A body contact averages the touching points, applies one impulse there, moves
 * the car out and passes the remaining impact on to a damage zone. Car and wall impacts enter at
 * the zone step, which reads the strength already stored in the car's impact record, so callers
 * must set it first. Zones 0 to 7 form a ring around the car and zone 8 stands apart. The damage
 * figures read the same zones, together with the wear of the fitted parts.
 */
#include "game/common/sim/car_contact.h"

#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"

using namespace csim;

namespace {
bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }
bool TinyCar(const Car_tObj* c) { return c->setup && c->setup->tinyCar != 0; }

// Mean of the zones a part covers (their sum when it covers fewer than two).
float PartZones(const Car_tObj* car, const Parts_tCarParts& p) {
  float sum = 0.0f;
  int n = 0;
  for (int z = 0; z < kCarDamageZones; ++z)
    if (p.zones[z]) {
      sum += car->damageZones[z];
      ++n;
    }
  return n >= 2 ? sum / static_cast<float>(n) : sum;
}

float PartZoneShare(const Car_tObj* car, const Parts_tCarParts& p) {
  // Quality softens the effect of zone damage: a zone value of 40 counts as 60 at quality 0 and as
  // 40 at quality 100.
  return (1.5f - 0.005f * p.quality) * PartZones(car, p);
}

float PartShare(const Car_tObj* car, const Parts_tCarParts& p) {
  return p.wear + PartZoneShare(car, p);
}
}  // namespace

// ---- damage values ----

float CarDamage_EngineDamage(const Car_tObj* car) {
  // Zone 1 counts as one member of the mean, so the divisor is never zero. A zone value of 30 and
  // one engine part at 50 give 40.
  float sum = car->damageZones[1];
  int n = 0;
  for (const Parts_tCarParts* p : car->parts)
    if (p && p->type == kPartEngine) {
      sum += PartShare(car, *p);
      ++n;
    }
  return sum / static_cast<float>(1 + n);
}

// A plain sum over the matching parts, not a mean, so it grows with their number and is 0 when
// none is fitted.
float CarDamage_PartDamage(const Car_tObj* car, int32_t type) {
  float sum = 0.0f;
  for (const Parts_tCarParts* p : car->parts)
    if (p && p->type == type) sum += PartShare(car, *p);
  return sum;
}

float CarDamage_SteeringDamage(const Car_tObj* car) {
  float sum = 0.0f;
  int n = 0;
  for (const Parts_tCarParts* p : car->parts)
    if (p && (p->type == kPartSuspension4 || p->type == kPartSuspension5 || p->type == kPartSuspension8)) {
      sum += PartShare(car, *p);
      ++n;
    }
  return n >= 2 ? sum / static_cast<float>(n) : sum;
}

float CarDamage_FrontCornerDamage(const Car_tObj* car) {
  return (car->damageZones[0] + car->damageZones[2]) / 2.0f;
}

float CarDamage_BodyDamage(const Car_tObj* car) {
  float sum = 0.0f;
  for (int z = 0; z <= 8; ++z) sum += car->damageZones[z];
  // Nine zones are divided by 12, so a car with all of them at 100 reports 75.
  return sum * 0.083333336f;
}

float CarDamage_MeanDamage(const Car_tObj* car) {
  float sum = 0.0f;
  for (float z : car->damageZones) sum += z;
  return sum / static_cast<float>(kCarDamageZones);
}

bool CarDamage_Wrecked(const Car_tObj* car) {
  for (int z = 0; z < kCarRingZones; ++z)
    if (!(car->damageZones[z] > kCarWreckedZoneDamage)) return false;
  return true;
}

// Adds the present zone share to each part's wear, or takes it off again. The two cancel only
// while zones and quality are unchanged and the cap of 100 was not reached.
void CarDamage_UpdatePartWear(Car_tObj* car, int32_t remove) {
  for (int k = 0; k < kCarPartBlocks; ++k) {
    Parts_tCarParts* p = car->parts[k];
    if (!p || p->type < 1 || p->type > 10) continue;
    float share = PartZoneShare(car, *p);
    if (remove) {
      p->wear -= share;
    } else {
      p->wear = std::fmin(p->wear + share, 100.0f);
      car->race.partWear[k] = p->wear;
    }
  }
}

// ---- impacts ----

void CarSim_ImpactDamage(Car_tObj* car, float x, int a, int mode) {
  if (a < 0 || a >= kCarDamageZones) return;
  if (gGameSetup.damage != 0 && car->race.finishState == 0) {
    // A strength of 80 gives 40, or the cap of 100 in a derby.
    float e = std::fmin((gGameSetup.derby != 0 ? 1.5f : 0.5f) * x, 100.0f);
    // Has to look at the old value before it is raised, so that the sound comes only when the zone
    // first passes 30.
    if ((a == 0 || a == 2 || a == 4 || a == 6 || a == 8) && e > 30.0f && car->damageZones[a] < 30.0f)
      Car_AddSoundEvent(car, 1, -1, 4, 3, e, 0);
    car->damageZones[a] = std::fmax(car->damageZones[a], e);
    if (a < 8) {
      for (int side = -1; side <= 1; side += 2) {
        int nb = (a + side + 8) % 8;
        // Neighbours are raised to at least the mean of the zones beside them, never lowered. A
        // hit of 60 on zone 1 with zone 3 at 0 brings zone 2 to 30.
        float mean = (car->damageZones[(nb + 7) % 8] + car->damageZones[(nb + 1) % 8]) / 2.0f;
        car->damageZones[nb] = std::fmax(car->damageZones[nb], mean);
      }
    }
  }
  if (mode == 0) return;
  float s = x;
  if (gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0) s = x / 2.0f;
  else if (TinyCar(car)) s = 2.0f * x;
  float f, g;
  if (s > 80.0f) {
    if (!IsProp(car)) car->impact.heavyImpact = 1;
    if (!TinyCar(car) && s > 120.0f) car->engineRunTicks = 0;
    car->unsettled = 1;
    car->impact.heavyClear = 0.0f;
    car->overturnTimer = 192;
    car->heavyImpactFlag = 1;
    if (car->clearance < 0.1f) car->position.y += 0.1f;
    // For a strength of 160 this is 20, which gives a spin factor of 0.625 and, for a car of mass
    // 1, an upward speed of 6.7.
    float m = s / 8.0f;
    g = std::fmin(m / 32.0f, 2.0f);
    if (IsProp(car) || car->mass >= 1.0f) m /= 3.0f;
    else m *= std::fmax(car->mass, 0.1f + 0.05f * CarSim_RandomFraction()) * 0.33f;
    car->velocity.y += m;
    f = TinyCar(car) ? 3.0f : 1.2f;
    // The random tumble is given only to a car that is hardly rolling or pitching yet, so repeated
    // passes do not replace a tumble under way.
    if (mode == 2 && std::fabs(car->angularVelocity.x) < 0.5f && std::fabs(car->angularVelocity.z) < 0.5f) {
      bool wild = IsProp(car) || TinyCar(car);
      float A = wild ? 20.0f : 5.0f, W = wild ? 10.0f : 2.5f, V = wild ? 10.0f : 2.0f, U = wild ? 5.0f : 1.0f;
      car->angularVelocity.x = CarSim_RandomFraction() * A - W;
      car->angularVelocity.y = CarSim_RandomFraction() * V - U;
      car->angularVelocity.z = CarSim_RandomFraction() * A - W;
    }
  } else {
    f = 1.0f;
    g = std::fmin(s / 32.0f, 0.33f);
  }
  float o = f * g / 2.0f;
  Vec3 local = ToLocal(car->body, car->angularVelocity);
  local.x += a <= 2 ? -o : o;
  bool minus = a == 0 || a == 1 || a >= 5;
  local.y += minus ? -o : o;
  local.z += minus ? -o : o;
  // No partner means a wall or an object was hit; only then is the height shifted.
  if (car->impact.other == nullptr) {
    float sn, cs;
    MATH_sincos(local.z, &sn, &cs);
    Vec3 d = ToWorld(car->body, V3(-sn * car->halfExtent.x, -cs * car->halfExtent.y, 0.0f));
    car->position.y += d.y / 32.0f;
  }
  car->angularVelocity = ToWorld(car->body, local);
  // In a car pair the spin is still in radians per second here; CarSim_CollisionCallback clamps it
  // after converting back.
  if (mode != 2) CarSim_ClampAngularVelocity(car);
}

void CarSim_ImpactZone(Car_tObj* car, const Vec3& n, int mode) {
  float e = car->impact.strength;
  if (e <= 10.0f) return;
  float b = Dot(n, Row(car->body, 0)), c = Dot(n, Row(car->body, 1)), d = Dot(n, Row(car->body, 2));
  // A push downwards along the car's own up axis is a roof hit. It is counted in addition to the
  // ring zone chosen below.
  if (c < -0.5f && !IsProp(car)) CarSim_ImpactDamage(car, e, 8, mode);
  int zone = -1;
  // n is the direction the car is pushed, so a push straight back means the front was hit. A
  // mostly vertical push matches no case and leaves the ring alone.
  if (d < -0.1f && std::fabs(b) < 0.1f) zone = 1;
  else if (d > 0.1f && std::fabs(b) < 0.1f) zone = 5;
  else if (std::fabs(d) < 0.1f && b < -0.1f) zone = 3;
  else if (std::fabs(d) < 0.1f && b > 0.1f) zone = 7;
  else if (d < -0.1f) zone = b > 0.1f ? 0 : (b < -0.1f ? 2 : -1);
  else if (d > 0.1f) zone = b > 0.1f ? 6 : (b < -0.1f ? 4 : -1);
  if (zone >= 0) CarSim_ImpactDamage(car, e, zone, mode);
}

void CarSim_RefreshSlip(Car_tObj* car) {
  car->localVelocity[0] = Dot(car->velocity, Row(car->groundFrame, 0));
  car->localVelocity[2] = Dot(car->velocity, Row(car->groundFrame, 2));
  car->slipRatio = 0.0f;
  for (CarWheel& w : car->wheels) w.skid = 0.0f;
  car->launchMarks[0] = 0;
}

void CarSim_DampAfterContact(Car_tObj* car) {
  car->velocity *= 0.998f;
  Vec3 l = ToLocal(car->body, car->velocity);
  car->localVelocity[0] = l.x;
  car->localVelocity[1] = l.y;
  car->localVelocity[2] = l.z;
  car->planarSpeed = Octagonal(car->velocity.x, car->velocity.z);
  // Runs last because for human cars it replaces the sideways and forward speeds by those in the
  // ground frame.
  if (car->kind & kCarHuman) CarSim_RefreshSlip(car);
}

// ---- body contact ----

void CarSim_ContactImpulse(Car_tObj* car, const Vec3& P, const Vec3& v, const Vec3& n, float f) {
  Vec3 r = P - car->position;
  Vec3 s = Cross(r, n);
  Vec3& w = car->angularVelocity;  // radians per second while here
  float denom = Length(s) * 2.0f * car->invInertia * 0.5f + car->invMass * 0.25f;
  float j = denom != 0.0f ? -(Dot(w, s) + Dot(n, car->velocity)) / denom : 0.0f;
  float m;
  if (IsProp(car)) {
    float e = std::fmax(car->halfExtent.x, std::fmax(car->halfExtent.y, car->halfExtent.z));
    // Large props bounce less: a greatest half extent of 3 gives a factor of 0.2, against 0.4 for
    // small ones.
    m = e > 1.5f ? j * 0.6f / e : j * 0.4f;
  } else {
    m = j * 0.3f;
  }
  car->impact.other = nullptr;
  car->impact.strength = std::fabs(Dot(n, car->velocity));
  car->impact.kind = car->surfaceType | 0x30000;
  car->impact.point = P;

  Vec3 fi = V3(0, 0, 0);
  if (f > 0.0f && !IsZero(v)) {
    Vec3 t = v - n * Dot(v, n);
    float T = Length(t);
    // Below a sliding speed of 0.01 the slide itself is used instead of a unit vector, so friction
    // fades out without a division by almost zero.
    Vec3 u = T > 0.01f ? t * (-1.0f / T) : -t;
    float a = f * m;
    Vec3 dv = u * (car->invMass / 2.0f) + Cross(Cross(u, r), r) * (2.0f * car->invInertia);
    float along = Dot(dv, u);
    if (along > T && along != 0.0f) a = a * T / along;
    fi = u * a;
  }
  // The car is hardly pressing into the surface or is leaving it, so it is only damped.
  if (m < 0.001f) {
    w *= 0.9f;
    car->velocity *= 0.9f;
    return;
  }
  Vec3 I = n * m + fi;
  car->velocity += I * (car->invMass / 2.0f);
  w += Cross(r, I) * (2.0f * car->invInertia);
  if (car->upDotNormal >= 0.2f) return;
  if (car->meanClearance < 0.005f && m < 10.0f && std::fabs(w.x) < 1.0f && std::fabs(w.y) < 1.0f &&
      std::fabs(w.z) < 1.0f) {
    w *= 0.75f;
    car->velocity *= 0.95f;
  }
}

int32_t CarSim_BodyContact(Car_tObj* car, const Vec3& n, const Vec3& P, float f) {
  int k = 0;
  float D = 0.0f;
  Vec3 C = V3(0, 0, 0);
  for (int i = 0; i < car->bodyPointCount; ++i) {
    float depth = Dot(car->bodyPointsWorld[i] - P, n);
    // Points up to 0.01 above the plane count as touching. Depths of 0.005, -0.02 and -0.05 give
    // three contacts and a push of 0.05.
    if (depth < 0.01f) {
      ++k;
      D = std::fmax(D, -depth);
      C += car->bodyPointsWorld[i];
    }
  }
  if (k == 0) return 0;
  C = C * (1.0f / static_cast<float>(k));
  car->angularVelocity *= 6.2831855f;
  Vec3 v = Cross(car->angularVelocity, C - car->position) + car->velocity;
  CarSim_ContactImpulse(car, C, v, n, f);
  // The push out follows the impulse, whose lever arm needs the contact point and the car's
  // position from before the move.
  car->position += n * D;
  for (CarWheel& w : car->wheels) w.contactPoint += n * D;
  car->angularVelocity *= 0.15915491f;
  CarSim_ClampAngularVelocity(car);
  // Replaces the strength stored by the impulse with the speed left along n. More than 2.5 is
  // needed to pass the limit of 10 for zone damage.
  car->impact.strength = 4.0f * std::fabs(Dot(n, car->velocity));
  CarSim_ImpactZone(car, n, 0);
  return k;
}
