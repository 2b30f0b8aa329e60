/*
 * Moves cars that are not racers one step at a time: the callback refreshes speeds, gear and
 * reverse state, then picks one of two controllers, which turn heading error and target speed into
 * a demand that is integrated into velocity and yaw rate. The order matters, because the heading
 * step fills the body-frame speeds, target vector and heading error the controllers work from.
 * Step length and count are shared through gAIDriveStep, which the rate check fills at the start
 * of a step. A coasting car leaves early with its demand zeroed.
 */
#include "game/common/ai/ai_drive.h"

#include <cmath>

#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"

namespace {

// In m/s, 32 km/h. Below this ground speed a car may take over a new wantedDirection as its
// travelDirection.
constexpr float kSlowTurnSpeed = 8.888889f;
constexpr float kRunawaySpeed = 115.0f;
constexpr float kRunawayOutside = 35.0f;
// In ticks. Serves two tests: a recent impact ends a spin-out hold, and one without another car
// restores full grip at once.
constexpr int32_t kRecentContact = 64;
// Velocity kept per step by a coasting car: wrecked, lying over, waiting
// for a reset, or asked to stop.
constexpr float kCoastWrecked = 0.98f;
constexpr float kCoastOverturned = 0.94f;
constexpr float kCoastResetting = 0.99f;
constexpr float kCoastStopping = 0.94f;
// By SKILL 0, 1, 2: hold after a contact with a human cop (ticks), the
// acceleration factor and the braking during it.
constexpr int32_t kCopContactHold[3] = {140, 100, 80};
constexpr float kCopContactAccel[3] = {0.3f, 0.5f, 0.5f};
constexpr float kCopContactBraking[3] = {9.0f, 8.25f, 7.0f};
// Event bits of the event memory that the control reads.
constexpr int32_t kEventHurry = 4;
constexpr int32_t kEventSpinOut = 2048;

float VDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The sign of the limit is ignored, and a limit of 0 forces the result to 0; the controllers
// switch steering off that way.
float Clamp(float v, float lim) {
  lim = std::fabs(lim);
  return v > lim ? lim : (v < -lim ? -lim : v);
}
int32_t Skill() {
  const int32_t s = gGameSetup.skill;
  return s < 0 ? 0 : (s > 2 ? 2 : s);
}
int32_t Now() { return CarSim_RaceTick(); }
bool Reversing(const Car_tObj* car) { return car->ai.gearDirection == -1; }
// The full road edge: the inner strip plus the lanes. WithinLanes leaves the inner strip out, so
// the two give different borders.
float LeftExtent(const SimPathNode& n) { return n.leftInner + static_cast<float>(n.lanesLeft) * n.laneWidthLeft; }
float RightExtent(const SimPathNode& n) {
  return n.rightInner + static_cast<float>(n.lanesRight) * n.laneWidthRight;
}
bool WithinLanes(const SimPathNode& n, float offset) {
  return offset >= -n.laneWidthLeft * static_cast<float>(n.lanesLeft) &&
         offset <= n.laneWidthRight * static_cast<float>(n.lanesRight);
}
// In turns, not radians: 0 along +z, 0.25 along +x, and 0.5 or -0.5 along -z.
float Heading(const Vec3& v) {
  return std::atan2(v.x, v.z) / 6.2831855f;
}
// Brings a difference of headings to the short way round: 0.45 - (-0.45) = 0.9 becomes -0.1.
// Without it a car facing close to -z could be told to turn almost a full circle.
float WrapTurn(float t) {
  while (t > 0.5f) t -= 1.0f;
  while (t < -0.5f) t += 1.0f;
  return t;
}
bool EventActive(const Car_tObj* car, int32_t bits) {
  return AIEventMemory_Query(&car->ai.eventMemory, bits) != -1;
}
}  // namespace

// Below 2 m/s the result is neutral even while reversing. With top speeds of 15, 25 and 35 m/s in
// gears 2 to 4 (count 5), 20 m/s passes one gear and gives 3; 40 m/s passes all three, and 5 is
// cut back to 4.
int32_t AI_ChooseGear(const Car_tObj* car, float roadSpeed) {
  if (roadSpeed < 2.0f) return 1;
  if (car->ai.gearDirection == -1) return 0;
  int32_t gear = 2;
  const CarSpecs* s = car->specs;
  if (!s) return gear;
  const int32_t count = s->gearCount < kCarGearSlots ? s->gearCount : kCarGearSlots;
  for (int32_t i = 2; i < count; ++i) {
    // A gear's top speed: the maximum engine speed over its rpm per m/s.
    if (s->gearRatio[i] > 0.0f && s->maxRpm / s->gearRatio[i] < roadSpeed) ++gear;
  }
  return gear < count ? gear : (count > 2 ? count - 1 : 2);
}

float AI_CatchUpFactor(const Car_tObj* car) {
  if (gCarLists.opponentCount < 2 || gGameSetup.raceType == 1 || Now() >= 1920 || gCarLists.humanCount != 1)
    return 1.0f;
  const Car_tObj* h = gCarLists.humans[0];
  if (!h || AI_RaceDistance(h) >= AI_RaceDistance(car)) return 1.0f;
  return 1.0f + 0.2f * static_cast<float>(gCarLists.opponentCount - car->ai.opponentRank);
}

float AI_AccelLimit(const Car_tObj* car, float s) {
  const AICarFields& ai = car->ai;
  if (ai.stallTicks > 0) return 0.0f;
  float a = 1.0f;
  if (car->kind & kCarTraffic) {
    // Traffic pulls away gently and fades out with speed: 0.25 at rest, 0.125 at 7 m/s and 0 from
    // 14 m/s on. The factors below multiply this, so they cannot lift it off 0.
    a = 0.25f - std::fabs(s) / 56.0f;
    if (a < 0.0f) a = 0.0f;
    if (a > 0.25f) a = 0.25f;
  }
  if (ai.speedMultiplier != 1.0f) a *= ai.speedMultiplier;
  a *= ai.skillFactorB;
  if (gGameSetup.weather > 0) a *= 0.9f;
  if (EventActive(car, kEventHurry)) a *= 1.5f;
  const float c = AI_CatchUpFactor(car);
  if (c != 1.0f) a *= c;
  return a;
}

int32_t AI_LookAheadNodes(float trackSpeed) {
  const AIDriveParams& p = AI_DriveParams();
  // The parameters are divided by 6 in whole numbers to get nodes, so a minimum under 6 counts as
  // unset and becomes 2 nodes; a maximum that does not exceed the minimum becomes 5.
  const int32_t lo = p.minLookAhead / 6 > 0 ? p.minLookAhead / 6 : 2;
  const int32_t hi = p.maxLookAhead / 6 > lo ? p.maxLookAhead / 6 : 5;
  // At 30 m/s this gives (21 + 3) / 6 = 4 nodes.
  int32_t e = static_cast<int32_t>(std::lround((0.7f * std::fabs(trackSpeed) + 3.0f) / 6.0f));
  if (e < lo) e = lo;
  if (e > hi) e = hi;
  return e;
}

int32_t AI_ShortenLookAhead(int32_t e, float l) {
  // Multiplies by a 16.16 fraction and drops the remainder, so results land lower than the plain
  // product: 10 nodes at l = 0.85 give 8, not 9. At l = 0.97 the two factors in turn give 10, 7,
  // 5.
  auto mul = [](int32_t v, uint32_t f) { return static_cast<int32_t>((static_cast<int64_t>(v) * f) >> 16); };
  if (l > 0.95f) return mul(mul(e, 51773), 55050);
  if (l > 0.9f) return mul(e, 55050);
  if (l > 0.8f) return mul(e, 58982);
  if (l > 0.75f) return mul(e, 62259);
  return e;
}

void AI_SetTargetPoint(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const Vec3 p = car->position;
  // An explicit target point wins over the path. All three coordinates at 0 mean that no point is
  // set, so the exact origin cannot be a target.
  if (ai.targetPoint.x != 0.0f || ai.targetPoint.y != 0.0f || ai.targetPoint.z != 0.0f) {
    ai.targetVector = Vec3{ai.targetPoint.x - p.x, ai.targetPoint.y - p.y, ai.targetPoint.z - p.z};
    ai.steerOffset = ai.targetPointOffset;
    return;
  }
  const SimPath* path = SimPath_Get();
  const SimPathNode* here = AI_Node(car->locator.node);
  if (!path || !here || path->nodeCount <= 0) {
    // With no usable path the car aims along its own forward axis.
    ai.targetVector = CarRow(car->body, 2);
    return;
  }
  int32_t e = AI_LookAheadNodes(ai.trackSpeed);
  // Steps against the travel direction while reversing, so the look-ahead node lies behind the
  // car.
  const int32_t step = ai.travelDirection * ai.gearDirection;
  // The dot product below grows from 0 on a straight to 1 at a right-angle bend. On roads narrower
  // than 18 m a sharp bend shortens the look-ahead, so that the car does not cut across it.
  const SimPathNode* ahead = AI_Node(path->StepNode(car->locator.node, step * e, 0));
  if (ahead && LeftExtent(*ahead) + RightExtent(*ahead) < 18.0f)
    e = AI_ShortenLookAhead(e, std::fabs(VDot(here->right, ahead->forward)));
  Vec3 target = here->position;
  // Pulls the target closer while the straight line to it would leave the lanes of the car's node
  // and the ground beside the car is not open. Each try keeps 0.8 of the distance with a floor of
  // 4 nodes: 10, 8, 6, 4, 4. After the fifth try the last target stands.
  for (int32_t attempt = 0; attempt < 5; ++attempt) {
    ai.lookAheadNode = path->StepNode(car->locator.node, step * e, 0);
    const SimPathNode* n = AI_Node(ai.lookAheadNode);
    target = Vec3{n->position.x + n->right.x * ai.steerOffset, n->position.y + n->right.y * ai.steerOffset,
                  n->position.z + n->right.z * ai.steerOffset};
    const Vec3 d{target.x - here->position.x, target.y - here->position.y, target.z - here->position.z};
    const float u = VDot(d, here->right);
    const float lo = -here->laneWidthLeft * static_cast<float>(here->lanesLeft);
    const float hi = here->laneWidthRight * static_cast<float>(here->lanesRight);
    if ((u >= lo && u <= hi) || (u < car->lateralOffset) == (hi <= car->lateralOffset)) break;
    const float toward = u > car->lateralOffset ? 1.0f : -1.0f;
    // Probes the lanes 8 m and 4 m from the car on the target's side; when both are open, the car
    // may cut across there and the target stays.
    if (AI_LaneOpen(car->locator.node, AI_LaneAtOffset(car->locator.node, car->lateralOffset + 8.0f * toward)) &&
        AI_LaneOpen(car->locator.node, AI_LaneAtOffset(car->locator.node, car->lateralOffset + 4.0f * toward)))
      break;
    e = static_cast<int32_t>(static_cast<float>(e) * 0.8f);
    if (e < 4) e = 4;
  }
  ai.targetVector = Vec3{target.x - p.x, target.y - p.y, target.z - p.z};
}

// Must run after the reverse and steer-offset decisions of the step, since AI_SetTargetPoint uses
// gearDirection and steerOffset. The body-frame speeds are recomputed from the world velocity
// here, which also undoes the zeroed forward speed AI_CoastFactor leaves on a slow car.
void AI_UpdateHeading(Car_tObj* car) {
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), fwd = CarRow(car->body, 2);
  car->localVelocity[0] = VDot(car->velocity, right);
  car->localVelocity[1] = VDot(car->velocity, up);
  car->localVelocity[2] = VDot(car->velocity, fwd);
  car->localAngular[0] = VDot(car->angularVelocity, right);
  car->localAngular[1] = VDot(car->angularVelocity, up);
  car->localAngular[2] = VDot(car->angularVelocity, fwd);
  car->slipRatio = car->localVelocity[0] != 0.0f ? 0.5f : 0.0f;
  AI_SetTargetPoint(car);
  Vec3 f = fwd;
  // A reversing car is judged by its tail: error 0 means that its back points at the target.
  if (Reversing(car)) f = Vec3{-f.x, -f.y, -f.z};
  car->ai.headingError = WrapTurn(Heading(f) - Heading(car->ai.targetVector));
}

// Chooses the controller for this step. During a hold the normal controller keeps the car until it
// slows below 3 m/s; the manoeuvre controller then ends the hold by setting holdUntilTick to the
// current tick.
bool AI_UseManoeuvreControl(const Car_tObj* car) {
  const AICarFields& ai = car->ai;
  const float ts = std::fabs(ai.trackSpeed);
  if (Now() < ai.holdUntilTick) return ts < 3.0f;
  // 0.25 turns is 90 degrees, so a car with the target behind its side axis needs the manoeuvre
  // controller.
  if (std::fabs(ai.headingError) > 0.25f || Reversing(car)) return true;
  if (ts < AI_DriveParams().manoeuvre.slowSpeed - 3.0f) return true;
  const SimPathNode* n = AI_Node(car->locator.node);
  if (n && !WithinLanes(*n, car->lateralOffset)) return true;
  const SimPath* path = SimPath_Get();
  if (path && path->nodeCount > 0) {
    const bool slowTraffic = (car->kind & kCarTraffic) && ts < 20.0f;
    const SimPathNode* a = AI_Node(slowTraffic ? car->locator.node : path->StepNode(car->locator.node, 4, 0));
    if (a && std::fabs(VDot(car->velocity, a->right)) > 0.8f) return true;
  }
  return car->localVelocity[0] > 0.4f * ai.groundSpeed && ts < 15.0f;
}

namespace {
// Sets an acceleration that opposes the body-frame forward speed and raises the brake level by 4
// per step, capped at 255 because the field is one byte. Without a brake record it uses 12 m/s^2.
void Brake(Car_tObj* car, float* a, int32_t steps) {
  const AICarFields& ai = car->ai;
  float b = ai.brakeRecord ? ai.brakeRecord->deceleration : 12.0f;
  if (ai.pursuitSpeedFactor > 1.0f) b *= ai.pursuitSpeedFactor;
  *a = car->localVelocity[2] < 0.0f ? b : -b;
  int32_t ramp = car->brake + 4 * steps;
  car->brake = static_cast<uint8_t>(ramp > 255 ? 255 : ramp);
  if (car->brake >= 4) car->brakeInput = 1;
}
// The brake level falls by 1 per step, a quarter of the rate at which it rises, and brakeInput
// clears only at 0. One braking step therefore keeps brakeInput set through three releasing steps
// and clears on the fourth.
void Release(Car_tObj* car, int32_t steps) {
  int32_t ramp = car->brake - steps;
  car->brake = static_cast<uint8_t>(ramp < 0 ? 0 : ramp);
  if (car->brake == 0) car->brakeInput = 0;
}
}  // namespace

// Used for cars that are moving and roughly aligned with the road. It steers the velocity onto the
// line to the target and holds the track speed; AI_UpdateHeading must have run first in the same
// step.
void AI_NormalControl(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const AIDriveSet& p = AI_DriveParams().normal;
  const int32_t steps = gAIDriveStep.stepCount > 0 ? gAIDriveStep.stepCount : 1;
  const float dir = static_cast<float>(ai.travelDirection);
  float t = (1.0f + 0.0015f * car->localVelocity[2]) * ai.contactRamp;
  float S = ai.steerLimit;
  const int32_t now = Now();
  float& yawRate = car->localAngular[1];
  // With S and t at 0 the clamps below force yaw demand and side force to 0, so the car slides
  // freely. An impact within the last 64 ticks ends the hold from the next step on.
  if (EventActive(car, kEventSpinOut) || now < ai.holdUntilTick) {
    if (now - car->lastImpactTick < kRecentContact) ai.holdUntilTick = now;
    S = 0.0f;
    t = 0.0f;
    const float m = std::fabs(yawRate) + 0.007f;
    yawRate = (yawRate < 0.0f ? -1.0f : 1.0f) * (m < 0.2f ? m : 0.2f);
  }
  bool copHold = false;
  // After contact with a human cop the car loses its steering and part of its side grip, and the
  // braking set further down replaces whatever the speed control chose. On skill 0 that is 140
  // ticks at 0.3 grip and 9 m/s^2.
  if (car->lastImpactOther && (car->lastImpactOther->kind & kCarHumanCop) &&
      now - car->lastImpactTick < kCopContactHold[Skill()]) {
    S = 0.0f;
    t *= kCopContactAccel[Skill()];
    copHold = true;
  }
  float g = t * ai.lateralGrip, k = p.slipGain * t;
  if (ai.pursuitSpeedFactor > 1.0f) {
    g *= ai.pursuitSpeedFactor;
    k *= ai.pursuitSpeedFactor;
  }
  // Y is the wanted yaw rate in turns/s, turning against the heading error. At low speed it is
  // also tied to ground speed, so a nearly stopped car does not spin on the spot.
  float Y = Clamp(-2.0f * p.headingGain * ai.headingError, p.yawRateLimit);
  if (std::fabs(ai.trackSpeed) < p.slowSpeed) Y = Clamp(Y, p.slowYawFactor * ai.groundSpeed);
  const float Z = Clamp(p.yawGain * (Y - yawRate), S);
  Vec3 tv = ai.targetVector;
  const float len = std::sqrt(VDot(tv, tv));
  if (len > 0.0f) tv = Vec3{tv.x / len, tv.y / len, tv.z / len};
  // The target direction turned a quarter to the right, (0, 0, 1) giving (1, 0, 0). Velocity along
  // it is drift off the line, and Q pushes back: 2 m/s of drift with k = 3 asks for -6, cut to g
  // if g is smaller.
  const Vec3 perp{tv.z, tv.y, -tv.x};
  const float Q = Clamp(-k * VDot(car->velocity, perp), g);
  float A = 0.0f;
  // Multiplying by dir lets one test serve both path directions: with dir -1, speed -10 and target
  // -15 compare as 10 < 15, so the car accelerates. A pending change of direction brakes instead.
  if (dir * ai.trackSpeed < dir * ai.targetSpeed && car->stuckTimer == 0 && ai.wantedDirection == ai.travelDirection) {
    A = AI_AccelLimit(car, ai.trackSpeed);
    Release(car, steps);
  } else {
    Brake(car, &A, steps);
  }
  if (copHold) A = -kCopContactBraking[Skill()];
  ai.demand[0] = Q;
  ai.demand[1] = 0.0f;
  ai.demand[2] = A;
  ai.demandYaw = Z;
}

// For slow, misaligned, reversing or off-lane cars. Unlike the normal controller it derives a
// sideways speed from the wanted yaw rate and works with the body-frame forward speed, so it can
// drive backwards.
void AI_ManoeuvreControl(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const AIDriveSet& p = AI_DriveParams().manoeuvre;
  const int32_t steps = gAIDriveStep.stepCount > 0 ? gAIDriveStep.stepCount : 1;
  const float dir = static_cast<float>(ai.travelDirection);
  // The car rolls against its travel direction without being in reverse; the demands are cut
  // further down for this case.
  const bool against = dir * ai.trackSpeed < 0.0f && !Reversing(car);
  ai.holdUntilTick = Now();
  float Y = Clamp(-2.0f * p.headingGain * ai.headingError, p.yawRateLimit);
  float X = Clamp(Clamp(10.0f * Y, p.lateralLimit), ai.groundSpeed);
  if (std::fabs(ai.trackSpeed) < p.slowSpeed) {
    X = Clamp(X, p.slowLateralFactor * ai.groundSpeed);
    Y = Clamp(Y, p.slowYawFactor * ai.groundSpeed);
  }
  float Z = p.yawGain * (Y - car->localAngular[1]);
  if (std::fabs(ai.trackSpeed) > 18.0f) Z *= 0.5f;
  Z = Clamp(Z, ai.steerLimit);
  float Q = Clamp(p.slipGain * (X - car->localVelocity[0]), ai.lateralGrip);
  const bool hasPoint = ai.targetPoint.x != 0.0f || ai.targetPoint.y != 0.0f || ai.targetPoint.z != 0.0f;
  // The wanted body-frame forward speed. On a path run backwards, target -15 and dir -1 give 15,
  // or -15 when reversing to a set point. Reversing without a point uses the slow speed.
  const float w = Reversing(car) && !hasPoint ? -p.slowSpeed
                                              : static_cast<float>(ai.gearDirection) * ai.targetSpeed * dir;
  const float f = car->localVelocity[2];
  float A = 0.0f;
  // Accelerates only while the speed lies between 0 and w, with 2 m/s of slack on the far side of
  // 0 so that a car rolling slightly the wrong way can still start. Outside that range it brakes,
  // unless it stands still.
  const bool inRange = (w >= 0.0f && f >= -2.0f && f <= w) || (w < 0.0f && f >= w && f <= 2.0f);
  if (car->stuckTimer == 0 && ai.wantedDirection == ai.travelDirection && inRange) {
    A = AI_AccelLimit(car, f) * static_cast<float>(ai.gearDirection);
    Release(car, steps);
  } else if (f != 0.0f) {
    Brake(car, &A, steps);
  }
  if (against) {
    const float m = ai.groundSpeed > 20.0f && ai.groundSpeed < 50.0f ? 0.25f : 0.75f;
    Z *= m;
    A *= m;
    Q *= 0.375f;
  }
  ai.demand[0] = Q;
  ai.demand[1] = 0.0f;
  ai.demand[2] = A;
  ai.demandYaw = Z;
}

void AI_ApplyControl(Car_tObj* car) {
  AICarFields& ai = car->ai;
  // Falls back to 1/32 s when no step time has been set.
  const float dt = gAIDriveStep.stepTime > 0.0f ? gAIDriveStep.stepTime : 1.0f / 32.0f;
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), fwd = CarRow(car->body, 2);
  // The drive step's slope term: gravity along the car's own axes.
  float a[3] = {ai.demand[0], ai.demand[1], ai.demand[2]};
  const CarSlopeTerm slope = CarSim_SlopeTerm(car);
  if (slope.lateralOn) a[0] += slope.lateral;
  if (slope.longitudinalOn) a[2] += slope.longitudinal;
  car->velocity.x += dt * (right.x * a[0] + up.x * a[1] + fwd.x * a[2]);
  car->velocity.y += dt * (right.y * a[0] + up.y * a[1] + fwd.y * a[2]);
  car->velocity.z += dt * (right.z * a[0] + up.z * a[1] + fwd.z * a[2]);
  car->angularVelocity.x += dt * up.x * ai.demandYaw;
  car->angularVelocity.y += dt * up.y * ai.demandYaw;
  car->angularVelocity.z += dt * up.z * ai.demandYaw;
  const float forward = VDot(car->velocity, fwd);
  const float yaw = VDot(car->angularVelocity, up);
  // Yaw fades out at low speed: the kept share is 0.15 x speed, so 0.6 at 4 m/s and all of it from
  // about 6.7 m/s. Under 1 m/s the yaw and every part of the velocity off the forward axis are
  // removed, which stops a halted car from creeping sideways.
  float factor;
  if (std::fabs(forward) >= 1.0f) {
    factor = 0.15f * std::fabs(forward);
    if (factor > 1.0f) factor = 1.0f;
  } else {
    factor = 0.0f;
    car->velocity = Vec3{fwd.x * forward, fwd.y * forward, fwd.z * forward};
  }
  // Adds the negative of the unwanted share along the up axis only, so pitch and roll rates are
  // untouched.
  const float d = yaw * (factor - 1.0f);
  car->angularVelocity.x += up.x * d;
  car->angularVelocity.y += up.y * d;
  car->angularVelocity.z += up.z * d;
}

float AI_CoastFactor(Car_tObj* car) {
  AICarFields& ai = car->ai;
  if (CarDamage_Wrecked(car)) return kCoastWrecked;
  // A slow car's body-frame forward speed reads 0 before the coasting
  // tests; its velocity stays (a car at rest must still be able to pull
  // away: driving recomputes the body-frame speeds from the velocity).
  if (ai.groundSpeed < 4.0f) car->localVelocity[2] = 0.0f;
  // The first matching case decides, so an overturned car uses its own factor even when it also
  // waits for a reset or has a target speed of 0.
  if (car->unsettled == 0 && car->body.m[4] < 0.3f) return kCoastOverturned;
  if (car->stuckTimer != 0) return kCoastResetting;
  if (ai.targetSpeed == 0.0f) return kCoastStopping;
  return 0.0f;
}

void AI_ToggleReverse(Car_tObj* car, int32_t hold) {
  AICarFields& ai = car->ai;
  const int32_t now = Now();
  // With a hold of 96, calls are ignored until 49 ticks after the last change, which stops
  // repeated contacts from flipping the direction back and forth. A car too fast to reverse keeps
  // its old hold.
  if (ai.reverseHold / 2 >= now - ai.reverseSince) return;
  if (Reversing(car)) {
    ai.gearDirection = 1;
  } else if (std::fabs(ai.trackSpeed) < 20.0f) {
    ai.gearDirection = -1;
  } else {
    return;
  }
  ai.reverseSince = now;
  ai.reverseHold = hold;
}

// Ends reversing once the hold has run out. Relies on lateralVelocity and steerOffset being fresh,
// and leaves steerOffset at 0 so that the car backs along the path's own line.
void AI_ReverseCheck(Car_tObj* car) {
  AICarFields& ai = car->ai;
  if (!Reversing(car)) return;
  const int32_t now = Now();
  // While the car is over 10 m from its offset and closing in, the age of the reversal is pinned
  // at 24 ticks. With a hold of 64 it thus cannot end until 41 ticks after the last pin.
  if ((ai.steerOffset - 10.0f > car->lateralOffset && ai.lateralVelocity > 0.0f) ||
      (car->lateralOffset > ai.steerOffset + 10.0f && ai.lateralVelocity < 0.0f))
    ai.reverseSince = now - 24;
  if (ai.reverseHold < now - ai.reverseSince) {
    ai.gearDirection = 1;
    ai.reverseSince = now;
  }
  if (ai.targetSpeed > 20.0f) ai.targetSpeed = 20.0f;
  if (ai.targetSpeed < -20.0f) ai.targetSpeed = -20.0f;
  ai.steerOffset = 0.0f;
}

// Asks for a direction change only outside the node's lanes. The counter runs while reversing, so
// more than 8 steps of backing off the lanes sends the car forward again; in forward gear it
// restarts at 0.
bool AI_ReverseOffLane(Car_tObj* car, int32_t steps) {
  AICarFields& ai = car->ai;
  const SimPathNode* n = AI_Node(car->locator.node);
  if (!n) return false;
  if (ai.lane >= kAIFirstRightLane - n->lanesLeft && ai.lane <= kAIFirstRightLane - 1 + n->lanesRight) return false;
  ai.reverseCount = Reversing(car) ? ai.reverseCount + steps : 0;
  return ai.reverseCount > 8 || car->pathFrame.m[4] <= 0.85f;
}

void AI_ReverseAfterCollision(Car_tObj* car) {
  if (car->lastImpactStrength > 0.85f && car->impact.other != nullptr && std::fabs(car->ai.trackSpeed) < 10.0f)
    AI_ToggleReverse(car, (car->kind & kCarTraffic) ? 160 : 96);
}

// Installed by AI_Init as the wall-hit reaction. Human cars are left out because their direction
// is not the AI's to change.
void AI_ToggleReverseAfterWallHit(Car_tObj* car) {
  if (!(car->kind & kCarHuman) && std::fabs(car->ai.trackSpeed) < 10.0f) AI_ToggleReverse(car, 96);
}

bool AI_IsRunaway(const Car_tObj* car) {
  // The x and z speeds are tested separately, so (100, 100) passes here although the car does 141
  // m/s; the forward-speed test can still catch it.
  if (std::fabs(car->velocity.x) > kRunawaySpeed || std::fabs(car->velocity.z) > kRunawaySpeed) return true;
  if (std::fabs(car->localVelocity[2]) > kRunawaySpeed) return true;
  const SimPathNode* n = AI_Node(car->locator.node);
  if (!n) return false;
  return car->lateralOffset < -LeftExtent(*n) - kRunawayOutside ||
         car->lateralOffset > RightExtent(*n) + kRunawayOutside;
}

void AI_DriveCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (car->kind & kCarRacer) return;
  AICarFields& ai = car->ai;
  int32_t perSecond = 0;
  // Also writes the step count and time the rest of this step works with, so nothing that depends
  // on them may move above this call.
  if (!UpdateRate_ShouldUpdate(1, 1, car->racerDistance, car->id, &perSecond, &gAIDriveStep.stepCount,
                               &gAIDriveStep.stepTime, ai.isRacer))
    return;
  const int32_t steps = gAIDriveStep.stepCount > 0 ? gAIDriveStep.stepCount : 1;
  if (car->kind & kCarComputer) {
    const float ax = std::fabs(car->velocity.x), az = std::fabs(car->velocity.z);
    // A cheap length without a square root: (12, 8) gives 12 + 2 = 14 where the exact value is
    // 14.4.
    ai.groundSpeed = ax > az ? ax + az / 4.0f : az + ax / 4.0f;
  }
  if (ai.groundSpeed < kSlowTurnSpeed) ai.travelDirection = ai.wantedDirection;
  if (ai.contactRamp < 1.0f) {
    const float* pr = ai.personalityRecord;
    const float rate = pr ? pr[kAIPersRampRate] : 1.0f;
    const float floor = pr ? pr[kAIPersRampFloor] : 0.0f;
    // Grip returns gradually after a contact, then jumps to full once a quarter of the way from
    // the floor to 1 is passed: with a floor of 0.2, at 0.4.
    ai.contactRamp += static_cast<float>(steps) * rate;
    if (Now() - car->lastImpactTick < kRecentContact && car->impact.other == nullptr)
      ai.contactRamp = 1.0f;
    else if (ai.contactRamp > floor + (1.0f - floor) / 4.0f)
      ai.contactRamp = 1.0f;
  }
  if (car->kind & kCarTraffic) {
    if (ai.targetOffset < car->lateralOffset - 4.0f) {
      car->blinkLeft = 1;
      car->blinkRight = 0;
    } else if (ai.targetOffset > car->lateralOffset + 4.0f) {
      car->blinkLeft = 0;
      car->blinkRight = 1;
    } else {
      car->blinkLeft = car->blinkRight = 0;
    }
  }
  const Vec3 side = CarRow(car->pathFrame, 0);
  ai.lateralVelocity = VDot(car->velocity, side);
  // Reloaded every step, because the reverse and wrong-way rules below overwrite it with 0.
  ai.steerOffset = ai.targetOffset;
  if ((ai.aiFlags & kAIFlagOutOfPlay) || !car->active) return;
  if (ai.stallTicks > 0) {
    ai.stallTicks -= steps;
    car->rpm = car->rpm > 100.0f ? car->rpm - 100.0f : 0.0f;
  } else {
    const float road = std::fabs(car->localVelocity[2]);
    car->gear = static_cast<int8_t>(AI_ChooseGear(car, road));
    if (car->specs && car->gear >= 0 && car->gear < kCarGearSlots)
      car->rpm = car->specs->gearRatio[static_cast<int>(car->gear)] * road;
  }
  const float f = AI_CoastFactor(car);
  if (f > 0.0f) {
    ai.demand[0] = ai.demand[1] = ai.demand[2] = ai.demandYaw = 0.0f;
    // Coasting skips the controllers and AI_ApplyControl, so the zeroed demand is not integrated.
    // With factor 0.94, 20 m/s becomes 18.8 after one step.
    car->velocity = Vec3{car->velocity.x * f, car->velocity.y * f, car->velocity.z * f};
    car->angularVelocity = Vec3{car->angularVelocity.x * 0.98f, car->angularVelocity.y * 0.98f,
                                car->angularVelocity.z * 0.98f};
    return;
  }
  ai.aiFlags |= kAIFlagPhysicalController;
  AI_ReverseCheck(car);
  // A car rolling against its travel direction in forward gear aims at the path line instead of
  // its target offset.
  if (static_cast<float>(ai.travelDirection) * ai.trackSpeed < 0.0f && !Reversing(car)) ai.steerOffset = 0.0f;
  if (AI_ReverseOffLane(car, steps)) AI_ToggleReverse(car, 64);
  AI_UpdateHeading(car);
  if (AI_UseManoeuvreControl(car))
    AI_ManoeuvreControl(car);
  else
    AI_NormalControl(car);
  AI_ApplyControl(car);
  // Tested last, so the reset works on the velocity this step has just produced.
  if (AI_IsRunaway(car)) Car_ResetToTrack(car, 0);
}
