// The frame of the car simulation: initialisation, placing on the path,
// track bookkeeping, the ground step with gravity and landing, integration
// of position and orientation, angular-velocity limits, re-orthonormalising
// and the rest of prop vehicles.
#include <cmath>
#include <cstring>

#include "game/common/app/game_random.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/ai/ai_car.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

using namespace csim;

// Indexed by surface type. The ground step hands the entry to the body contact, except for cars
// tilted less than about 45 degrees, which use 0.1.
const float kCarSurfaceFriction[16] = {0.5f, 0.4f, 0.6f, 0.6f, 0.4f, 0.6f, 0.25f, 0.4f,
                                       0.1f, 0.2f, 0.55f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f};
// Also indexed by surface type: the share of speed given back on a landing (scaled by 0.4) or
// taken out of the fall of a tipped body.
const float kCarSurfaceRestitution[16] = {0.5f, 0.7f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f, 0.4f,
                                          0.7f, 0.5f, 0.6f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};

namespace {
int32_t gRaceTick = 0;
int32_t (*gTickSource)() = nullptr;
bool gAutobahn = false;

bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }
bool TinyCar(const Car_tObj* c) { return c->setup && c->setup->tinyCar != 0; }
}  // namespace

// An installed source takes precedence over the stored tick; setting the source to null returns to
// the stored one.
int32_t CarSim_RaceTick() { return gTickSource ? gTickSource() : gRaceTick; }
void CarSim_SetTickSource(int32_t (*source)()) { gTickSource = source; }
void CarSim_SetRaceTick(int32_t tick) { gRaceTick = tick; }
void CarSim_SetAutobahn(bool on) { gAutobahn = on; }
bool CarSim_Autobahn() { return gAutobahn; }

float CarSim_RandomFraction() {
  // Drops the low 8 bits and keeps the next 16, so the result runs from 0 to 65535/65536 and never
  // reaches 1.0.
  return static_cast<float>((GameRandom_Next() >> 8) & 0xFFFFu) * (1.0f / 65536.0f);
}

int32_t CarSim_SurfaceType(int32_t word) {
  // The mask keeps the type within the 16-entry surface tables. Rally races treat types 1 and 10
  // as 2.
  int32_t t = word & 15;
  if (gGameSetup.rally != 0 && (t == 1 || t == 10)) t = 2;
  return t;
}

// The car's kind and setup must be in place before this call, because they decide the mass.
// Position and speeds are zeroed here, so placing the car has to come afterwards.
void CarSim_InitCar(Car_tObj* car, int32_t identity, float mass, float hx, float hy, float hz) {
  car->id = identity;
  car->asleep = 0;
  car->dynamic = 1;
  // Created once and kept when the same car is initialised again.
  if (!car->lock) car->lock = new std::recursive_mutex();
  car->net = CarNetState{};
  car->netDriven = 0;
  car->position = V3(0, 0, 0);
  car->velocity = V3(0, 0, 0);
  car->planarSpeed = 0;
  car->angularVelocity = V3(0, 0, 0);

  car->halfExtent = V3(hx, hy, hz);
  // Half the box diagonal: the sphere around the centre that encloses the whole box.
  float xy = std::sqrt(hx * hx + hy * hy);
  car->boundRadius = std::sqrt(xy * xy + hz * hz);

  // Traffic ignores the mass passed in: half extents 1, 0.5 and 2 give 9. The scaling must finish
  // before the inverse and inertia are derived. For a human car the heavy option takes precedence
  // over the tiny one.
  if (car->kind & kCarTraffic) mass = 9.0f * hx * hy * hz;
  if ((car->kind & kCarHuman) && gGameSetup.heavy != 0)
    mass *= 12.0f;
  else if (TinyCar(car))
    mass *= 0.083333336f;
  car->mass = mass;
  car->invMass = 1.0f / mass;
  car->inertia = 6.0f * mass;
  car->invInertia = 1.0f / car->inertia;

  car->rightDotNormal = 0;
  car->upDotNormal = 1.0f;
  car->forwardDotNormal = 0;
  car->surfaceWord = 1;
  car->surfaceType = 1;
  car->gravityFactor = 1.0f;
  car->unsettled = 0;
  car->groundVerticalSpeed = 0;
  car->previousGroundSpeed = 0;
  car->clearance = 0;
  car->meanClearance = 0;
  car->groundAccel = 0;
  // The prop kind is carried across the reset because it identifies the prop, while the rest of
  // the impact record describes past hits.
  int32_t propKind = car->impact.propKind;
  car->impact = CarImpact{};
  car->impact.propKind = propKind;
  for (float& z : car->damageZones) z = 0;
  car->orthoCountdown = 0;
  car->active = 1;
  CarSim_UpdateWorldPoints(car);
}

void Car_AlignBodyToPath(Car_tObj* car, int32_t direction) {
  Mat3 m = car->pathFrame;
  // Negating both the side and forward rows is a half turn about the up axis; negating just one
  // would mirror the car.
  if (direction != 1) {
    SetRow(m, 0, -Row(m, 0));
    SetRow(m, 2, -Row(m, 2));
  }
  car->body = m;
}

void Car_AlignGroundFrameToPath(Car_tObj* car, int32_t direction) {
  Mat3 m = car->pathFrame;
  if (direction != 1) {
    SetRow(m, 0, -Row(m, 0));
    SetRow(m, 2, -Row(m, 2));
  }
  car->groundFrame = m;
}

int32_t Car_PlaceOnPath(Car_tObj* car, int32_t node, const Vec3& offset, int32_t direction) {
  const SimPath* path = SimPath_Get();
  // Node 0 is not used as a start unless the path has a single node, where the upper clamp brings
  // the index back to 0.
  int32_t n = node < 1 ? 1 : node;
  // The node is clamped above as well as below.
  if (path && path->nodeCount > 0 && n > path->nodeCount - 1) n = path->nodeCount - 1;
  if (!path || path->nodeCount <= n) {
    // With no usable path the offset is taken as a world position, and the frames and locators
    // stay untouched.
    car->position = offset;
    return car->surfaceType;
  }
  car->locator.ResetToNode(n);
  const SimPathNode& nd = path->nodes[n];
  Vec3 p = nd.position;
  // For an opponent after tick 448 a non-zero offset is already a world position; in other cases
  // it is relative to the node.
  bool absolute = (car->kind & kCarOpponent) && CarSim_RaceTick() > 448 && !IsZero(offset);
  if (absolute) p = offset;

  car->locator.Update(p, true);
  if (WTreeElem_Face* f = car->locator.Face(); f != nullptr) {
    (void)f;
    Vec3 sum = V3(0, 0, 0);
    for (int i = 0; i < 4; ++i) {
      const Vec4* v = car->locator.GetFaceVertex(i);
      if (v) sum += V3(*v);
    }
    car->faceCentre = sum * 0.25f;
  }
  for (CarWheel& w : car->wheels) w.locator.ResetToNode(n);

  // Up comes from the road surface, and the node's forward need not be perpendicular to it.
  // Crossing twice keeps up exact and tilts forward into the surface plane.
  Vec3 up = car->locator.GetUp();
  Vec3 fwd = nd.forward;
  Vec3 side = NormaliseMul(Cross(up, fwd));
  fwd = NormaliseMul(Cross(side, up));
  car->pathFrame = FromRows(side, up, fwd);

  // The body must face the right way before the track update below, which derives the heading from
  // its forward row.
  Car_AlignBodyToPath(car, direction);
  Car_AlignGroundFrameToPath(car, direction);
  car->groundUp = up;
  car->groundAlong = car->locator.GetDirection();
  car->groundSide = Cross(car->groundUp, car->groundAlong);

  // The offset is turned by the path frame, not the body, so a car facing backwards still stands
  // on the same side of the road.
  if (!absolute) car->position = nd.position + ToWorld(car->pathFrame, offset);
  else car->position = p;

  car->planarSpeed = 0;
  Car_UpdateTrackPosition(car);
  Car_AlignBodyToPath(car, direction);
  Car_AlignGroundFrameToPath(car, direction);

  CarSim_UpdateWorldPoints(car);
  if (!IsProp(car)) {
    for (int i = 0; i < kCarWheels; ++i) {
      // Equal previous and current points keep the wheels from seeing the jump to the new place as
      // travel.
      car->wheels[i].previousContactPoint = car->bodyPointsWorld[i];
      car->wheels[i].contactPoint = car->bodyPointsWorld[i];
    }
  }
  if (car->active) {
    Vec3 normal;
    // The first contact measures the gap under the car, which is then lowered by that gap; the
    // second measures the ground at the corrected height.
    CarSim_GroundContact(car, &normal);
    car->position.y -= car->clearance;
    car->clearance = 0;
    // The ground height starts from where the car stands, so the first
    // ground step does not read the placement as ground movement.
    car->groundHeight = CarSim_GroundContact(car, &normal);
    for (CarWheel& w : car->wheels) {
      w.suspension = 0;
      w.compression = 0;
      w.camber = 0;
      w.suspensionPush = V3(0, 0, 0);
    }
  }
  // The height changed after the last refresh, so the world points are computed again.
  CarSim_UpdateWorldPoints(car);
  car->surfaceWord = car->locator.surface;
  car->surfaceType = CarSim_SurfaceType(car->surfaceWord);
  return car->surfaceType;
}

void Car_UpdateTrackPosition(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || !car->dynamic || car->asleep) return;
  Car_UpdateRacerDistance(car);
  car->locator.UpdatePathNode(car->position);
  car->locator.Update(car->position, true);
  // Ground reference data belongs to one face, so it is refreshed just when the car has crossed
  // onto another.
  if (car->locator.faceChanged) CarSim_RefreshGroundReference(car);
  car->surfaceWord = car->locator.surface;
  car->surfaceType = CarSim_SurfaceType(car->surfaceWord);

  const SimPath* path = SimPath_Get();
  int n = car->locator.node;
  if (path && n >= 0 && n < path->nodeCount) {
    const SimPathNode& nd = path->nodes[n];
    Vec3 fwd = Row(car->body, 2);
    float s = Dot(fwd, nd.right);
    // Rounding can push the dot product slightly past 1, where asin gives NaN.
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    float h = std::asin(s);
    // asin covers only the forward half circle, so a car facing against the path is mirrored into
    // the rear half. A sine of 0.5 gives 0.52 facing forward and 2.62 facing back.
    if (Dot(fwd, nd.forward) < 0.0f) h = (h > 0.0f ? 3.1415923f : -3.1415923f) - h;
    car->heading = h;
  }
}

void CarSim_UpdateGroundFrame(Car_tObj* car, const Vec3& n, float u) {
  Vec3 right = Row(car->body, 0), fwd = Row(car->body, 2);
  // Nearly upright non-racers skip the normalising; their frame is only roughly orthogonal, as
  // right and forward come straight from the body.
  if (!(car->kind & kCarRacer) && u > 0.9f) {
    car->groundFrame = FromRows(right, n, fwd);
    return;
  }
  Vec3 r, f;
  // For a car on its side the right axis runs almost along the normal and their cross product
  // nearly vanishes, so the frame is built from forward instead.
  if (u < 0.5f && std::fabs(Dot(right, n)) > 0.5f) {
    r = NormaliseMul(Cross(n, fwd));
    f = NormaliseMul(Cross(r, n));
  } else {
    f = NormaliseMul(Cross(right, n));
    r = NormaliseMul(Cross(n, f));
  }
  car->groundFrame = FromRows(r, n, f);
}

// Limits each axis on its own, not the length of the vector. Tiny cars may spin three times as
// fast as normal ones, and light props nine times.
void CarSim_ClampAngularVelocity(Car_tObj* car) {
  float limit = 0.75f;
  if (TinyCar(car))
    limit = 2.25f;
  else if (IsProp(car) && car->mass < 0.75f)
    limit = 6.75f;
  float* w[3] = {&car->angularVelocity.x, &car->angularVelocity.y, &car->angularVelocity.z};
  for (float* c : w) {
    if (*c > limit) *c = limit;
    if (*c < -limit) *c = -limit;
  }
}

void CarSim_ClampLocalAngularVelocity(Car_tObj* car) {
  for (float& c : car->localAngular) {
    if (c > 0.75f) c = 0.75f;
    if (c < -0.75f) c = -0.75f;
  }
}

void CarSim_RotationFromAngles(Mat3* out, float ax, float ay, float az) {
  Mat3 rx, ry, rz, t;
  MAT3_setrotationx(&rx, ax);
  MAT3_setrotationy(&ry, ay);
  MAT3_setrotationz(&rz, az);
  MAT3_multiply(&rx, &ry, &t);
  MAT3_multiply(&t, &rz, out);
}

void MatrixOrthonormalize(Mat3* m) {
  for (int round = 0; round < 4; ++round) {
    Mat3 mt, e, e2, e3, s;
    MAT3_transpose(m, &mt);
    MAT3_multiply(&mt, m, &e);
    e.m[0] -= 1.0f;
    e.m[4] -= 1.0f;
    e.m[8] -= 1.0f;
    MAT3_multiply(&e, &e, &e2);
    MAT3_multiply(&e2, &e, &e3);
    for (int i = 0; i < 9; ++i) s.m[i] = -0.125f * e.m[i] + 0.09375f * e2.m[i] - 0.078125f * e3.m[i];
    s.m[0] += 1.0f;
    s.m[4] += 1.0f;
    s.m[8] += 1.0f;
    // m is both input and output, so the multiply has to allow that.
    MAT3_multiply(m, &s, m);
  }
}

bool CarSim_IsAnyCarNear(const Car_tObj* car) {
  int32_t n = Car_Count();
  for (int32_t i = 0; i < n; ++i) {
    const Car_tObj* o = Car_Get(i);
    // Props do not count, so a heap of them cannot keep itself awake. Sleeping cars do count, and
    // height is ignored.
    if (!o || o == car || !o->active || IsProp(o)) continue;
    if (Octagonal(o->position.x - car->position.x, o->position.z - car->position.z) < 10.0f)
      return true;
  }
  return false;
}

void CarSim_GroundCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || !car->dynamic || car->asleep) return;
  int32_t rateA = 32, periodC = 1;
  // The gate can skip this tick for a car. rateA turns height differences into speeds and periodC
  // scales gravity, so the two must describe the same step length.
  if (!AI_UpdateRateGate(car, &rateA, &periodC)) return;

  Vec3 n{0, 1, 0};
  float h = IsProp(car) ? CarSim_PropGroundContact(car, &n) : CarSim_GroundContact(car, &n);
  // The landing and resting rules use the clearance this contact step
  // measured.  (The clearance of the step before is a step old: a car that
  // lands at speed has fallen on by then and would stay sunk in the ground
  // by that distance.)
  const float c0 = car->clearance;
  // Vertical speed of the ground under the car: a rise of 0.1 at rateA 32 gives 3.2.
  float gv = (h - car->groundHeight) * static_cast<float>(rateA);
  car->groundHeight = h;
  car->groundVerticalSpeed = gv;

  car->rightDotNormal = Dot(Row(car->body, 0), n);
  car->upDotNormal = Dot(Row(car->body, 1), n);
  car->forwardDotNormal = Dot(Row(car->body, 2), n);
  const float u = car->upDotNormal;
  CarSim_UpdateGroundFrame(car, n, u);

  // A car resting on the ground gets no gravity, so it does not build up downward speed. At 32
  // steps a second 0.30625 adds up to 9.8 per second.
  if (car->meanClearance > 0.005f || TinyCar(car))
    car->velocity.y -= static_cast<float>(periodC) * 0.30625f * car->gravityFactor;

  car->planarSpeed = Octagonal(car->velocity.x, car->velocity.z);
  // Running mean with seven eighths of the old value: a jump of 4 from rest shows up as 0.5.
  car->groundAccel = ((gv - car->previousGroundSpeed) + 7.0f * car->groundAccel) / 8.0f;
  car->previousGroundSpeed = gv;
  // Positive when car and ground approach each other: falling at 8 onto still ground gives 8.
  const float closing = gv - car->velocity.y;
  const bool idle = (car->kind & kCarIdleRequest) != 0;
  const float R = kCarSurfaceRestitution[car->surfaceType & 15];

  car->bodyContacts = 0;
  // Cars within about 20 degrees of upright, and anything off the ground, use the landing rules;
  // the rest touch with their body.
  if ((u >= 0.939f && !IsProp(car)) || c0 >= 0.001f) {
    // Hard landing. With closing 8, clearance -0.2 and still ground of type 1, the car is lifted
    // 0.15 and leaves at 0.7 * 0.4 * 8 = 2.24. A fast approach that is not yet 0.05 deep matches
    // neither rule and carries on falling.
    if (closing > 6.0f && c0 < -0.05f) {
      if (car->kind & kCarRacer) CarSim_RefreshSlip(car);
      Car_AddSoundEvent(car, 1, -1, 0, 5, closing, 0);
      car->clearance = -0.05f;
      float e = -0.05f - c0;
      car->position.y += e;
      CarSim_AdjustSuspension(car, e);
      if (!idle && u > 0.9f) car->unsettled = 0;
      car->velocity.y = gv + R * 0.4f * closing;
      CarSim_ClampAngularVelocity(car);
    } else if (closing <= 6.0f && c0 < 0.005f) {
      // Resting contact: the car is set exactly on the ground and takes its vertical speed. While
      // both move up the larger speed is kept, so a car leaving a crest at 3 over ground rising at
      // 2 keeps its 3.
      car->position.y -= c0;
      car->clearance = 0;
      if (!idle && u > 0.86f) car->unsettled = 0;
      car->velocity.y = (car->velocity.y > 0.0f && gv > 0.0f) ? std::fmax(car->velocity.y, gv) : gv;
      CarSim_AdjustSuspension(car, -c0);
    }
  } else {
    float f = kCarSurfaceFriction[car->surfaceType & 15];
    if (u > 0.707f && !IsProp(car)) f = 0.1f;
    car->bodyContacts = CarSim_BodyContact(car, car->locator.GetUp(), car->faceCentre, f);
    if (u < 0.0f) car->engineRunTicks = 0;
    if (u < 0.707f && car->velocity.y < -2.0f) {
      // Restitution is subtracted here: at 0.7 a fall of 10 drops to 3.
      car->velocity.y -= car->velocity.y * R;
      car->velocity.x *= 0.95f;
      car->velocity.z *= 0.95f;
      car->angularVelocity *= 0.95f;
    }
    // Applies within about 31 degrees of upside down. Raising the zone to 40 also stops the sound
    // and damage from repeating on later steps.
    if (gGameSetup.damage != 0 && u < -0.86f && car->damageZones[8] < 40.0f &&
        car->race.finishState == 0) {
      Car_AddSoundEvent(car, 1, -1, 4, 3, 40.0f, 0);
      car->damageZones[8] = 40.0f;
    }
  }

  car->lastGroundTick = CarSim_RaceTick();
  WTreeElem_Face* roof = nullptr;
  // The roof search runs only for a car rising more than 8 above its ground face; a hit turns the
  // climb into an equal fall.
  if (car->velocity.y > 0.0f && car->position.y - car->faceCentre.y > 8.0f &&
      car->locator.FindRoofFace(car->position, &roof) != 0 && roof) {
    car->velocity.y = -car->velocity.y;
  }
  // A zero velocity has no direction to normalise, so the car's forward axis stands in.
  car->motionDir = IsZero(car->velocity) ? Row(car->body, 2) : NormaliseMul(car->velocity);
}

void CarSim_IntegratePosition(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep) return;
  Vec3 d = car->velocity * (1.0f / 64.0f);
  car->position += d;
  if (!IsProp(car)) {
    // The contact points travel with the body before the wheel spin and skid steps run.
    for (CarWheel& w : car->wheels) w.contactPoint += d;
    CarSim_WheelSpin(car);
    CarSim_EmitSkids(car);
  }
}

void CarSim_IntegratePositionScaled(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  // Catch-up stretches horizontal travel only, leaving height to the normal vertical speed. At 1.5
  // a car moving at 64 along x advances 1.5 units.
  float k = car->catchUp;
  car->position.x += k * car->velocity.x / 64.0f;
  car->position.y += car->velocity.y / 64.0f;
  car->position.z += k * car->velocity.z / 64.0f;
}

void CarSim_IntegrateOrientation(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep) return;
  Vec3 a = car->angularVelocity * (1.0f / 64.0f);
  Mat3 r;
  CarSim_RotationFromAngles(&r, a.x, a.y, a.z);
  MAT3_multiply(&car->body, &r, &car->body);
  // Network-driven cars under positional updates follow their owner's state.
  NetCar_OrientationStep(car);
  // Comes after the network step, which may have changed the orientation.
  CarSim_UpdateWorldPoints(car);
  // Repeated multiplication lets the matrix drift, so it is corrected every 32 steps. A count
  // starting at 0 wraps to 255 first, which puts the first correction on step 256.
  car->orthoCountdown = static_cast<uint8_t>(car->orthoCountdown - 1);
  if (car->orthoCountdown == 0) {
    MatrixOrthonormalize(&car->body);
    car->orthoCountdown = 32;
  }
}

void CarSim_RestCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (car->asleep) {
    if (car->dynamic) {
      // Speed picked up while asleep is discarded each call, so the vehicle does not lurch when a
      // car comes near and wakes it.
      car->velocity = V3(0, 0, 0);
      car->angularVelocity = V3(0, 0, 0);
    }
    if (CarSim_IsAnyCarNear(car)) car->asleep = 0;
    return;
  }
  if (car->clearance < 0.005f) {
    // Damping compounds per call: after ten calls on the ground about 46% of the speed is left. In
    // the air only spins above 4 are slowed.
    car->velocity *= 0.925f;
    car->angularVelocity.x *= 0.995f;
    car->angularVelocity.y *= 0.98f;
    car->angularVelocity.z *= 0.995f;
  } else {
    float* w[3] = {&car->angularVelocity.x, &car->angularVelocity.y, &car->angularVelocity.z};
    for (float* c : w)
      if (std::fabs(*c) > 4.0f) *c *= 0.995f;
  }
  const Vec3& v = car->velocity;
  const Vec3& o = car->angularVelocity;
  // The nearness test comes last because it walks the whole vehicle list. It is the same test that
  // wakes a sleeper, so a vehicle does not doze off beside a car and wake on the next call.
  if (std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) < 0.1f &&
      std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z) < 0.05f && car->meanClearance < 0.01f &&
      !CarSim_IsAnyCarNear(car))
    car->asleep = 1;
}
