// A car against the world: the wall test of its box corners against the
// track's wall edges, and the tests against the solid scenery objects of the
// collision tree (cylinders and boxes), with their pushes and impacts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/wtree.h"

using namespace csim;

namespace {

// A corner whose face lies further than this from the car's height counts as
// off the road.
constexpr float kFaceHeightLimit = 4.0f;
// Impacts above this set the car's impact strength and damage a zone.
constexpr float kWallDamageImpact = 20.0f;
// Wall materials 16, 32 ... 96 give sound sub-kinds 0 .. 5.
constexpr int32_t kWallMaterialLast = 96;
// Objects are looked for this far around the car.
constexpr float kObjectSearch = 5.0f;
constexpr float kObjectImpact = 15.0f;

// Shared between CarSim_WorldCollision, which stores the material of the edge just crossed, and
// CarSim_WallResponse, which turns it into a sound kind. It has to be stored before the response
// is called.
int32_t gLastWallMaterial = kWallMaterialLast;
void (*gWallHitReaction)(Car_tObj*) = nullptr;

bool ValidWallMaterial(int32_t m) { return m >= 16 && m <= kWallMaterialLast && m % 16 == 0; }

// True when the locator (updated at p) has a driving surface whose face lies
// within the height limit of y.
bool OnRoadNear(TrackLocator& loc, const Vec3& p, float y) {
  if ((loc.surface & 15) == 0 || !loc.Face()) return false;
  const Vec4* v0 = loc.GetFaceVertex(0);
  if (!v0) return false;
  // The face is extended as a plane through its first vertex and measured at p, so the height is
  // right on slopes too.
  float h = CarSim_PlaneHeightAt(p, loc.GetUp(), V3(*v0));
  return std::fabs(h - y) <= kFaceHeightLimit;
}

Vec3 Horizontal(const Vec3& v) { return V3(v.x, 0.0f, v.z); }

}  // namespace

int32_t CarSim_LastWallMaterial() { return gLastWallMaterial; }
void CarSim_SetWallHitReaction(void (*reaction)(Car_tObj*)) { gWallHitReaction = reaction; }

// ---- walls ----

void CarSim_WallYawKick(Car_tObj* car, float s, const Vec3& n) {
  // Cleared ahead of the early return, so a wall or object hit never keeps the partner of an
  // earlier car impact.
  car->impact.other = nullptr;
  if (s >= 15.0f && car->localVelocity[2] >= 20.0f) return;
  float f = Dot(n, Row(car->groundFrame, 2));
  float r = Dot(n, Row(car->groundFrame, 0));
  // The smaller of the two components makes the kick strongest at 45 degrees and zero for a square
  // or a parallel contact. With f = -0.8 and r = 0.6 it is 0.15.
  float m = 0.25f * std::fmin(std::fabs(f), std::fabs(r));
  // The kick replaces the yaw rate instead of adding to it. It has full size when the car faces
  // the wall and half size when it faces away, where the turn is also reversed.
  if (f < 0.0f) car->angularVelocity.y = r >= 0.0f ? m : -m;
  else car->angularVelocity.y = r > 0.0f ? -m / 2.0f : m / 2.0f;
}

// n must point away from the wall. A car that is not moving into the wall gets 0 back and is
// neither moved nor slowed; otherwise the result is three times the impact speed used for the
// contact.
float CarSim_WallResponse(Car_tObj* car, const Vec3& n, const Vec3& p, const Vec3& push, int yawKick) {
  TrackLocator probe = car->locator;
  probe.Update(p + push, false);
  // The car is shifted only if the corner would land on a driving surface; otherwise just its
  // velocity is corrected.
  const Vec3 move = (probe.surface & 15) != 0 ? push * 1.05f : V3(0, 0, 0);
  const float a = -Dot(car->velocity, n);
  if (a <= 0.0f) return 0.0f;

  const int32_t m = gLastWallMaterial;
  float d;
  // At plan speed 40 an approach of 3 is under 40 / 8 = 5, so it is a scrape and returns 40 / 12 *
  // 3 = 10. An approach of 10 is a hit and returns 30.
  if (car->planarSpeed / 8.0f > a) {
    // A glancing contact: a scrape along the wall.
    car->impact.kind = ValidWallMaterial(m) ? 0x40015 + m / 16 - 1 : 0x4001f;
    d = car->planarSpeed * 0.083333336f;
  } else {
    car->impact.kind = ValidWallMaterial(m) ? 0x40008 + m / 16 - 1 : 0x4001f;
    d = a;
  }
  // Adding 1.1 times the approach speed cancels it and leaves a tenth as rebound.
  car->velocity += n * (1.1f * a);
  car->planarSpeed = Octagonal(car->velocity.x, car->velocity.z);
  car->position += move;
  for (CarWheel& w : car->wheels) {
    w.contactPoint.x += move.x;
    w.contactPoint.z += move.z;
  }
  // Must precede the damping, which rewrites the local velocity that the kick tests.
  if (yawKick) CarSim_WallYawKick(car, a, n);
  CarSim_DampAfterContact(car);
  return std::fabs(3.0f * d);
}

void CarSim_WorldCollision(Car_tObj* car) {
  const Vec3 r = Row(car->body, 0) * car->halfExtent.x;
  const Vec3 u = Row(car->body, 1) * car->halfExtent.y;
  const Vec3 f = Row(car->body, 2) * car->halfExtent.z;
  const Vec3& c = car->position;
  // The lower four points span the full length and the upper four only half of it, following a
  // cabin shorter than the body. They are fixed before the loop, so a push by one corner does not
  // move the points still to be tested.
  const Vec3 points[8] = {c - u + f - r, c - u + f + r, c - u - f - r, c - u - f + r,
                          c + u + f * 0.5f - r, c + u + f * 0.5f + r, c + u - f * 0.5f - r,
                          c + u - f * 0.5f + r};
  const Vec3 step = car->velocity * (1.0f / 32.0f);
  TrackLocator loc = car->locator;
  float largest = 0.0f;

  for (const Vec3& p : points) {
    loc.Update(p, true);
    if (OnRoadNear(loc, p, car->position.y)) continue;
    // The search for a crossed edge needs a start on the road. That is the car's centre or, if the
    // centre has left the road too, where it was 1/32 second earlier at the present velocity.
    Vec3 A = car->position;
    loc.Update(A, true);
    if (!OnRoadNear(loc, A, car->position.y)) {
      A = car->position - step;
      loc.Update(A, true);
    }
    float ends[6];
    int16_t value = 0;
    if (!loc.FindWallCrossing(A, p, ends, &value)) continue;
    gLastWallMaterial = value;

    const Vec3 e0 = V3(ends[0], ends[1], ends[2]), e1 = V3(ends[3], ends[4], ends[5]);
    const Vec3 d = e1 - e0;
    // The edge direction turned a quarter in plan: an edge along x gives a normal along z.
    Vec3 n = NormaliseMul(V3(-d.z, 0.0f, d.x));
    const Vec3 seg[2] = {e0, e1};
    Vec3 w{};
    GeomUtil_NearestOnLineXZ(p, seg, &w);
    // Wall edges carry no side: the normal is turned to the side the test
    // started from, so a wall pushes the car back whichever way its edge
    // runs.
    if (Dot(A - w, n) < 0.0f) n = -n;
    // Leads from the corner to the nearest point on the edge line, with 1 percent extra so that it
    // ends beyond the line.
    const Vec3 push = V3(w.x - p.x, 0.0f, w.z - p.z) * 1.01f;
    const float impact = CarSim_WallResponse(car, n, p, push, 1);
    car->impact.point = p;
    if (gWallHitReaction) gWallHitReaction(car);
    largest = std::fmax(largest, impact);
    if (impact > kWallDamageImpact) {
      // CarSim_ImpactZone reads its strength from the car, so it has to be stored first.
      car->impact.strength = impact;
      CarSim_ImpactZone(car, n, 1);
    }
  }
  car->impact.strength = std::fmax(car->impact.strength, largest);
}

// ---- scenery objects ----

bool CarSim_NearObject(const Car_tObj* car, const Vec3& centre, float radius) {
  // Works in the car's own axes: the object counts as near when its centre lies within the car's
  // plan box grown by the radius. Height is ignored.
  const Vec3 d = Horizontal(centre - car->position);
  return std::fabs(Dot(d, Row(car->body, 0))) <= radius + car->halfExtent.x &&
         std::fabs(Dot(d, Row(car->body, 2))) <= radius + car->halfExtent.z;
}

// Moves the car so that its point Q reaches the object's surface point S, measured along n only.
// Sideways distance between the two points is left alone.
void CarSim_ObjectPush(Car_tObj* car, const Vec3& n, const Vec3& S, const Vec3& Q) {
  const Vec3 m = n * Dot(n, S - Q);
  car->position += m;
  for (CarWheel& w : car->wheels) {
    w.contactPoint.x += m.x;
    w.contactPoint.z += m.z;
  }
  const float c = Dot(car->velocity, n);
  car->impact.strength = std::fabs(3.0f * c);
  const float before = car->planarSpeed;
  // Gives the car the speed that would cover the push in 1/32 second.
  car->velocity += m * 32.0f;
  const float after = Octagonal(car->velocity.x, car->velocity.z);
  // The push never speeds the car up.
  if (after > before && after > 0.0f) {
    // If the plan speed went from 10 to 12.5, velocity and strength are both scaled by 0.8.
    const float k = before / after;
    car->velocity *= k;
    car->impact.strength *= k;
  }
  CarSim_WallYawKick(car, -c, n);
  CarSim_DampAfterContact(car);
  if (car->impact.strength > 10.0f) {
    const float h = Dot(n, Row(car->body, 0)), l = Dot(n, Row(car->body, 2));
    int zone;
    // The limit of 0.95 takes pushes within about 18 degrees of a body axis as square hits, so a
    // push straight back damages zone 1 and one straight ahead zone 5.
    if (l < -0.95f) zone = 1;
    else if (l > 0.95f) zone = 5;
    else if (h < -0.95f) zone = 3;
    else if (h > 0.95f) zone = 7;
    else if (l >= 0.0f) zone = h >= 0.0f ? 4 : 6;
    else zone = h >= 0.0f ? 2 : 0;
    CarSim_ImpactDamage(car, car->impact.strength, zone, 1);
  }
}

void CarSim_CylinderCollision(Car_tObj* car, WTreeElem_Object* object) {
  Vec3 centre{};
  object->GetCentre(&centre);
  const float radius = object->GetRadius();
  Vec3 u = Horizontal(car->position - centre);
  const float dist = Length(u);
  // With the centres this close there is no direction to push along, and the division below would
  // blow up.
  if (dist <= 0.01f) return;
  u = u * (1.0f / dist);
  const float ur = std::fabs(Dot(u, Row(car->body, 0))), uf = std::fabs(Dot(u, Row(car->body, 2)));
  // The distance from the car's centre to its outline along u. Half extents 1 and 2.2 with
  // components 0.6 and 0.8 give the smaller of 1.67 and 2.75. The value 10 stands in where a
  // component is too small to divide by.
  const float e = std::fmin(ur <= 0.1f ? 10.0f : car->halfExtent.x / ur, uf <= 0.1f ? 10.0f : car->halfExtent.z / uf);
  if (!(dist < radius + e)) return;
  // A fast car whose centre ran past the post's centre is pushed on
  // through, not back.
  if (car->planarSpeed > 5.0f && Dot(car->motionDir, u) > 0.5f && dist < 0.75f) u = -u;
  const Vec3 surface = centre + u * radius;
  CarSim_ObjectPush(car, u, surface, car->position - u * e);
  car->impact.kind = object->attribute | 0x50000;
  car->impact.other = nullptr;
  car->impact.point = surface;
}

void CarSim_BoxCollision(Car_tObj* car, WTreeElem_Object* object) {
  const Vec3 r = Row(car->body, 0) * car->halfExtent.x;
  const Vec3 u = Row(car->body, 1) * car->halfExtent.y;
  const Vec3 f = Row(car->body, 2) * car->halfExtent.z;
  const Vec3& c = car->position;
  const Vec3 frontLeft = c - u + f - r, frontRight = c + u + f + r;
  const Vec3 rearLeft = c + u - f - r, rearRight = c - u - f + r;
  const Vec3 sides[4][2] = {{rearLeft, frontLeft}, {frontLeft, frontRight}, {frontRight, rearRight},
                            {rearRight, rearLeft}};
  // The deepest overlap accepted grows with speed: 5 at plan speed 40, and 0.1 for a car at rest.
  const float limit = std::fmax(car->planarSpeed / 8.0f, 0.1f);
  bool found = false;
  float bestDepth = 999.0f;
  Vec3 bestN{}, bestQ{};
  for (const auto& side : sides) {
    Vec3 seg[2] = {Horizontal(side[0]), Horizontal(side[1])};
    Vec3 n{}, q{};
    int hit = object->CollideSegment(car->position, seg, &n, &q);
    // A result of 2 or more settles the contact at once; a result of 1 has to compete by depth,
    // and the shallowest side wins.
    if (hit >= 2) {
      bestN = n;
      bestQ = q;
      found = true;
      break;
    }
    if (hit != 1) continue;
    float depth = -99.0f;
    for (int i = 0; i < car->bodyPointCount; ++i) {
      // Positive when the body point lies behind the surface through q. The side's depth is that
      // of its deepest point, and it stays at -99 when no point reaches the surface.
      float d = Dot(q - car->bodyPointsWorld[i], n);
      if (d > -0.01f) depth = std::fmax(depth, d);
    }
    if (depth < 999.0f && depth > -0.01f && depth < limit && depth < bestDepth) {
      bestDepth = depth;
      bestN = n;
      bestQ = q;
      found = true;
    }
  }
  if (!found) return;
  CarSim_BodyContact(car, bestN, bestQ, 0.1f);
  // Kind and point are set after the contact call, because CarSim_ContactImpulse writes its own
  // values to both.
  car->impact.kind = object->attribute | 0x50000;
  car->impact.point = car->position;
}

void CarSim_ObjectCollisions(Car_tObj* car) {
  if (car->impact.objectCooldown > 0) return;
  const WTree* tree = WorldCollision_Tree();
  if (!tree) return;
  std::vector<WTreeElem_Object*> found = Collision_FindObjectsNear(*tree, car->position, kObjectSearch);
  // An object filed in several leaves comes back once per leaf; it is hit
  // once.
  std::vector<WTreeElem_Object*> objects;
  for (WTreeElem_Object* o : found)
    if (std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);

  for (WTreeElem_Object* o : objects) {
    Vec3 centre{};
    o->GetCentre(&centre);
    // Uses the car's present position, which a push by an earlier object in the list may have
    // changed.
    if (!CarSim_NearObject(car, centre, o->GetRadius())) continue;
    switch (o->OnHit(car->velocity)) {
      case kHitKnocked:
        car->impact.kind = car->impact.propKind | 0x50000;
        car->impact.point = car->position;
        car->impact.strength = kObjectImpact;
        break;
      case kHitSolid:
        // Any solid object that is not a cylinder is handled as a box.
        if (dynamic_cast<WTreeElem_CylinderObject*>(o)) CarSim_CylinderCollision(car, o);
        else CarSim_BoxCollision(car, o);
        break;
      case kHitDriveThru:
        // Nothing pushes the car here; above a speed of 2 the impact is only recorded.
        if (car->planarSpeed > 2.0f) {
          car->impact.strength = kObjectImpact;
          car->impact.kind = 0x6000f;
          car->impact.point = car->position;
        }
        break;
      default:
        break;
    }
  }
}
