// The collision step of a car (slot 8) and the car-car impacts: two cars
// are tested as oriented boxes, moved apart and given an impulse; up to four
// further passes follow while they still overlap.
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"

using namespace csim;

namespace {

// Spin is kept in turns per second, but crossing it with a lever arm needs radians per second, so
// a pair test converts on the way in and back on the way out.
constexpr float kTurnsToRadians = 6.2831855f;
constexpr float kRadiansToTurns = 0.15915491f;
// Each step is 1/32 of the full shift, so after all rounds the two cars have parted by one unit in
// total. The 32 in the step formulas has to change together with this count.
constexpr int kSeparationRounds = 32;
constexpr int kExtraPasses = 4;
// A relative plan speed above 60 m/s (squared) backs cars off along their
// own velocities when they meet nearly head on.
constexpr float kRamSpeedSq = 3600.0f;
// A relative speed above this picks the contact normal by the penetrating
// car's velocity.
constexpr float kFastContact = 15.0f;

// The cars whose collision step ran in the current step.
Car_tObj* gCollisionList[kCarMaxVehicles];
int32_t gCollisionCount = 0;

bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }

// The world point of a box's local point.
Vec3 BoxPoint(const Car_tObj* c, float x, float y, float z) {
  return c->position + ToWorld(c->body, V3(x, y, z));
}

bool Inside(const Car_tObj* box, const Vec3& local) {
  return std::fabs(local.x) <= box->halfExtent.x && std::fabs(local.y) <= box->halfExtent.y &&
         std::fabs(local.z) <= box->halfExtent.z;
}

Vec3 InFrame(const Car_tObj* box, const Vec3& world) { return ToLocal(box->body, world - box->position); }

float Axis(const Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
float Half(const Car_tObj* c, int k) { return Axis(c->halfExtent, k); }

// Face centres of `of` inside `in`: the first one found, with the face's
// outward axis of `of`.
bool FaceCentreInside(const Car_tObj* of, const Car_tObj* in, Vec3* contact, Vec3* axis) {
  for (int k = 0; k < 3; ++k)
    for (int s = 1; s >= -1; s -= 2) {
      Vec3 local{};
      if (k == 0) local.x = static_cast<float>(s) * of->halfExtent.x;
      if (k == 1) local.y = static_cast<float>(s) * of->halfExtent.y;
      if (k == 2) local.z = static_cast<float>(s) * of->halfExtent.z;
      const Vec3 w = BoxPoint(of, local.x, local.y, local.z);
      if (!Inside(in, InFrame(in, w))) continue;
      *contact = w;
      *axis = Row(of->body, k) * static_cast<float>(s);
      return true;
    }
  // The outputs stay untouched on a miss, which lets CarSim_SeparateCars keep the contact of its
  // last overlapping round.
  return false;
}

// A corner of `of` inside `in`: its world point and its coordinates in
// `in`'s frame.
bool CornerInside(const Car_tObj* of, const Car_tObj* in, Vec3* contact, Vec3* local) {
  // Bits 0, 1 and 2 of the index pick the sign on x, y and z, so i = 5 is the corner at plus x,
  // minus y, plus z.
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? of->halfExtent.x : -of->halfExtent.x;
    const float y = (i & 2) ? of->halfExtent.y : -of->halfExtent.y;
    const float z = (i & 4) ? of->halfExtent.z : -of->halfExtent.z;
    const Vec3 w = BoxPoint(of, x, y, z);
    const Vec3 c = InFrame(in, w);
    if (!Inside(in, c)) continue;
    *contact = w;
    *local = c;
    return true;
  }
  return false;
}

// The normal of a corner contact, as an axis of the penetrated box pointing
// into it.
Vec3 CornerNormal(const Car_tObj* penetrated, const Car_tObj* penetrating, const Vec3& c, bool fast) {
  // At speed the nearest face need not be the one the corner came through, so the axis most in
  // line with the penetrating car's velocity is taken. The corner's side of the centre then fixes
  // the sign.
  if (fast) {
    Vec3 best{};
    // Starting below zero gives even a standing car the first axis instead of a zero normal.
    float bestDot = -1.0f;
    for (int k = 0; k < 3; ++k) {
      Vec3 axis = Row(penetrated->body, k);
      if (Axis(c, k) > 0.0f) axis = -axis;
      float d = std::fabs(Dot(axis, penetrating->velocity));
      if (d > bestDot) {
        bestDot = d;
        best = axis;
      }
    }
    return best;
  }
  // Otherwise the face nearest to the corner wins. With half extents 1, 0.7, 2.2 and a corner at
  // 0.9, 0.2, 1.0 the depths are 0.1, 0.5, 1.2, so the normal is the negated x axis.
  float depth[3];
  for (int k = 0; k < 3; ++k) depth[k] = Half(penetrated, k) - std::fabs(Axis(c, k));
  int k;
  if (depth[0] < depth[1] && depth[0] < depth[2]) k = 0;
  else if (depth[2] <= depth[1]) k = 2;
  else k = 1;
  const Vec3 axis = Row(penetrated->body, k);
  return Axis(c, k) > 0.0f ? -axis : axis;
}

}  // namespace

int32_t CarSim_CollisionListCount() { return gCollisionCount; }

// Tries face centres before corners. In all four cases the normal points from b towards a, which
// is why the two tests of a's points inside b are negated.
bool CarSim_BoxOverlap(const Car_tObj* a, const Car_tObj* b, Vec3* contact, Vec3* normal) {
  Vec3 axis{};
  if (FaceCentreInside(b, a, contact, &axis)) {
    *normal = axis;
    return true;
  }
  if (FaceCentreInside(a, b, contact, &axis)) {
    *normal = -axis;
    return true;
  }
  const Vec3 dv = a->velocity - b->velocity;
  const bool fast = std::fmax(std::fabs(dv.x), std::fmax(std::fabs(dv.y), std::fabs(dv.z))) > kFastContact;
  Vec3 c{};
  if (CornerInside(b, a, contact, &c)) {
    // The normal points into a, which is from b towards a.
    *normal = CornerNormal(a, b, c, fast);
    return true;
  }
  if (CornerInside(a, b, contact, &c)) {
    *normal = -CornerNormal(b, a, c, fast);
    return true;
  }
  return false;
}

// Steps the cars apart until they are clear or the rounds run out. The step is chosen once, at the
// first overlap, and contact and normal hold the values of the last overlapping round. The result
// tells whether they overlapped at all, not whether they still do.
bool CarSim_SeparateCars(Car_tObj* a, Car_tObj* b, Vec3* contact, Vec3* normal) {
  bool overlapped = false;
  Vec3 stepA{}, stepB{};
  for (int round = 0; round < kSeparationRounds; ++round) {
    if (!CarSim_BoxOverlap(a, b, contact, normal)) return overlapped;
    if (!overlapped) {
      overlapped = true;
      const Vec3 o = b->position - a->position;
      const Vec3 t = a->velocity - b->velocity;
      const float planeO = o.x * o.x + o.z * o.z;
      // A positive dot product means a is closing on b. Centres almost above each other count as
      // head on too, since their offset gives no usable plan direction.
      if (t.x * t.x + t.z * t.z > kRamSpeedSq &&
          (planeO < 0.05f || Dot(NormaliseMul(t), NormaliseMul(o)) > 0.85f)) {
        // With a at 40 and b at -30 on one line the relative speed is 70, so 32 rounds move a back
        // 0.57 and b back 0.43.
        const float k = -1.0f / (32.0f * Length(t));
        stepA = a->velocity * k;
        stepB = b->velocity * k;
      } else {
        // Two cars at one point have no centre line: they part along x.
        const Vec3 n = IsZero(o) ? V3(1, 0, 0) : NormaliseMul(o);
        const float sum = a->mass + b->mass;
        // Each car moves by the other's share of the mass: with masses 1 and 3 the light one
        // covers three quarters of the shift.
        stepA = n * (-b->mass / sum / 32.0f);
        stepB = n * (a->mass / sum / 32.0f);
      }
    }
    a->position += stepA;
    b->position += stepB;
  }
  return overlapped;
}

// Expects n to point from b to a and both spins in radians per second. Returns false, with no
// velocity changed, when the contact points are already moving apart; the pair loop uses that to
// stop.
bool CarSim_CarImpulse(Car_tObj* a, Car_tObj* b, const Vec3& P, const Vec3& n) {
  const Vec3 ra = P - a->position, rb = P - b->position;
  const Vec3 ta = Cross(ra, n), tb = Cross(rb, n);
  // The halves here cancel against the half taken of j later. Two cars with inverse mass 1,
  // closing at 10 through their centres, give a denominator of 1, j = 10 and an impulse of 5,
  // which removes the closing speed.
  const float denom = Dot(tb, tb) * b->invInertia / 2.0f + Dot(ta, ta) * a->invInertia / 2.0f +
                      b->invMass / 2.0f + a->invMass / 2.0f;
  float j = denom != 0.0f ? (Dot(b->angularVelocity, tb) + (Dot(b->velocity, n) - Dot(a->velocity, n)) -
                             Dot(a->angularVelocity, ta)) /
                                denom
                          : 0.0f;
  for (Car_tObj* c : {a, b})
    if (IsProp(c) && !c->dynamic) {
      // A resting prop is woken by its first hit, and taking the absolute value makes that hit go
      // through whatever the sign of j.
      c->dynamic = 1;
      j = std::fabs(j);
    }
  if (j < 0.0f) return false;

  for (Car_tObj* c : {a, b})
    if (IsProp(c) && c->impact.propKind == 16) c->impact.heavyImpact = 1;
  float C = j / 2.0f;
  if (gGameSetup.commsPositional != 0 && (a->netDriven || b->netDriven)) C *= 0.2f;
  const Vec3 D = n * C;

  // Both figures must be taken before the velocities change below. Two cars of mass 1 closing at
  // 10 along n give a magnitude of 20 for M and 40 for K, so each gets strength 20.
  const float M = (Dot(a->velocity, n) - Dot(b->velocity, n)) * (a->mass + b->mass);
  const float K = 4.0f * Length(a->velocity - b->velocity);
  auto strength = [&](const Car_tObj* self, const Car_tObj* other) {
    // The fixed 9 for a light partner stays under the limit of 10 in CarSim_ImpactZone, so such a
    // hit damages no zone.
    if (!IsProp(self) || self->mass >= 3.0f)
      return other->mass > 0.65f ? std::fmin(std::fabs(M * self->invMass), K) : 9.0f;
    return std::fmin(std::fabs(M * self->invMass), K * (4.0f - self->mass));
  };
  a->impact.strength = strength(a, b);
  b->impact.strength = strength(b, a);

  a->velocity += D * (a->invMass * (a->impact.strength >= 80.0f ? 1.25f : 1.0f));
  b->velocity -= D * (b->invMass * (b->impact.strength >= 80.0f ? 1.25f : 1.0f));
  a->impact.kind = IsProp(b) ? (b->impact.propKind | 0x50000) : 0x50003;
  b->impact.kind = IsProp(a) ? (a->impact.propKind | 0x50000) : 0x50003;
  // Has to be set before the zone calls below, because CarSim_ImpactDamage treats a null partner
  // as a hit on something other than a car.
  a->impact.other = b;
  b->impact.other = a;

  auto spin = [](const Car_tObj* c) {
    if (IsProp(c) && c->mass < 0.75f) return 1.5f / c->mass;
    return c->impact.strength > 80.0f ? 3.0f : 1.5f;
  };
  a->angularVelocity += Cross(ra, D) * (spin(a) * a->invInertia);
  b->angularVelocity -= Cross(rb, D) * (spin(b) * b->invInertia);

  ++a->unsettled;
  ++b->unsettled;
  const Vec3 mid = (a->position + b->position) * 0.5f;
  a->impact.point = mid;
  b->impact.point = mid;
  const Vec3 ab = a->position - b->position;
  const Vec3 d = IsZero(ab) ? V3(0, 1, 0) : NormaliseMul(ab);
  CarSim_ImpactZone(a, d, 2);
  CarSim_ImpactZone(b, -d, 2);
  return true;
}

namespace {
// Parting two cars can push one into a wall or an object, so the world tests run again after each
// impulse.
void WorldAndObjects(Car_tObj* c) {
  if (!c->dynamic) return;
  CarSim_WorldCollision(c);
  CarSim_ObjectCollisions(c);
}
}  // namespace

bool CarSim_CarPairCollision(Car_tObj* a, Car_tObj* b) {
  Vec3 P{}, n{};
  if (!CarSim_SeparateCars(a, b, &P, &n)) return false;
  CarSim_CarImpulse(a, b, P, n);
  WorldAndObjects(a);
  WorldAndObjects(b);
  for (int pass = 0; pass < kExtraPasses; ++pass) {
    // Stops as soon as the boxes are clear or the impulse finds the cars moving apart.
    if (!CarSim_SeparateCars(a, b, &P, &n) || !CarSim_CarImpulse(a, b, P, n)) break;
    WorldAndObjects(a);
    WorldAndObjects(b);
  }
  return true;
}

// Each car is tested only against those listed before it, so a pair meets once per step: the
// second car tests the first, the third tests both. The list has to be emptied by
// CarSim_ResetCollisionStep before the next step.
void CarSim_CollisionCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep) return;
  if (car->impact.objectCooldown > 0) --car->impact.objectCooldown;
  if (car->dynamic) {
    CarSim_WorldCollision(car);
    CarSim_ObjectCollisions(car);
  }
  if (gGameSetup.commsPositional != 0 && gGameSetup.noCollision != 0) return;
  // Keeps the list inside its array; a car beyond the limit gets its world tests but no car tests.
  if (gCollisionCount >= kCarMaxVehicles) return;
  gCollisionList[gCollisionCount++] = car;
  for (int32_t i = 0; i < gCollisionCount - 1; ++i) {
    Car_tObj* p = gCollisionList[i];
    const float reach = car->boundRadius + p->boundRadius;
    const Vec3 d = car->position - p->position;
    // A cheap reject on each axis by the sum of the bounding radii. The offset is taken anew for
    // each partner, since an earlier pair may have moved this car.
    if (!(std::fabs(d.z) < reach && std::fabs(d.x) < reach && std::fabs(d.y) < reach)) continue;
    car->angularVelocity *= kTurnsToRadians;
    p->angularVelocity *= kTurnsToRadians;
    CarSim_CarPairCollision(car, p);
    car->angularVelocity *= kRadiansToTurns;
    p->angularVelocity *= kRadiansToTurns;
    CarSim_ClampAngularVelocity(car);
    CarSim_ClampAngularVelocity(p);
  }
}

void CarSim_ResetCollisionStep() {
  gCollisionCount = 0;
  const int32_t n = Car_Count();
  for (int32_t i = 0; i < n; ++i) {
    Car_tObj* c = Car_Get(i);
    if (c && (c->active || (c->kind & kCarProp))) c->soundEventCount = 0;
  }
}
