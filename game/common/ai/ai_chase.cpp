// The cops' behaviour states: waiting off the road and the chase.
#include <cmath>

#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_states.h"
#include "game/common/ai/ai_track.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

namespace {

// 120 km/h becomes about 33.3 m/s.
constexpr float kKmhToMs = 0.2777f;
constexpr uint32_t kOffRoadKind = 0x800;
int32_t Now() { return CarSim_RaceTick(); }
int32_t Sign(float v) { return v < 0.0f ? -1 : 1; }
// Gives -1 below lo, 1 above hi and 0 between them, both edges included.
int32_t Side(float v, float lo, float hi) { return v < lo ? -1 : (v > hi ? 1 : 0); }
float Abs(float v) { return std::fabs(v); }
// Counts at least one step, so timers built on it advance even when the step count is zero.
int32_t Steps() { return gAIHighStep.stepCount > 0 ? gAIHighStep.stepCount : 1; }

// Scores the lanes, then picks one from the scores. Callers reset the scores first and add any
// favoured lane before calling this.
void LaneChoice(Car_tObj* car) {
  AILane_ScoreEvents(car);
  AILane_Choose(car);
}

}  // namespace

// ---- off the road ----

AIState_Offroad::AIState_Offroad(Car_tObj* c, int32_t entry, Vec3 position, Mat3 orientation, float speedKmh,
                                 float release, int32_t driveTo)
    : AIState_Base(c),
      entryNode(entry),
      waitPosition(position),
      waitOrientation(orientation),
      driveToNode(driveTo),
      driveToPosition{},
      releaseFactor(release),
      speed(speedKmh * kKmhToMs) {
  // An unknown node leaves the drive-to position at the origin.
  const SimPathNode* n = AI_Node(driveTo);
  if (n) driveToPosition = n->position;
  // The flag lasts as long as the state: the destructor clears it again.
  car->kind |= kOffRoadKind;
}

AIState_Offroad::~AIState_Offroad() {
  car->ai.targetPoint = Vec3{0, 0, 0};
  car->ai.targetPointOffset = 0.0f;
  car->kind &= ~static_cast<int32_t>(kOffRoadKind);
}

// Lets the waiting car go once the other car is within its own speed times the release factor, and
// never less than 20. At speed 30 and factor 2 the limit is 60. Nothing here clears the flag
// again, so a release is final.
void AIState_Offroad::CheckRelease(const Car_tObj* other) {
  float limit = Abs(other->localVelocity[2]) * releaseFactor;
  if (limit < 20.0f) limit = 20.0f;
  if (Abs(AI_PathDistance(car, other)) < limit) go = 1;
}

void AIState_Offroad::Update() {
  AICarFields& ai = car->ai;
  // Until release the car is pinned: position, orientation and velocities are rewritten at each
  // update, so nothing else can push it off its spot.
  if (!go) {
    car->velocity = Vec3{0, 0, 0};
    car->angularVelocity = Vec3{0, 0, 0};
    ai.targetSpeed = 0.0f;
    car->position = waitPosition;
    car->body = waitOrientation;
    ai.targetPoint = Vec3{0, 0, 0};
  } else {
    const float d = AI_PathDistanceToNode(car, driveToNode);
    lastDistance = d;
    ai.targetSpeed = speed;
    // A positive distance means the node lies behind along the path, so both the direction and the
    // signed target speed turn negative.
    if (d > 0.0f) {
      ai.wantedDirection = -1;
      ai.targetSpeed = -ai.targetSpeed;
    } else {
      ai.wantedDirection = 1;
    }
    AILane_ResetScores(car);
    LaneChoice(car);
    ai.targetPoint = driveToPosition;
  }
  ai.targetPointOffset = 0.0f;
}

// ---- the chase ----

AIState_Chase::AIState_Chase(Car_tObj* c, Car_tObj* t, Vec3 o, int32_t budget, float ahead, float behind,
                             int32_t aggr, float blend)
    : AIState_Base(c), boostBudget(budget), boostAheadDistance(ahead), boostBehindDistance(behind), aggression(aggr) {
  // The blend must be in place before SetTarget, whose Refresh already uses it.
  track.blend = blend;
  track.pursuer = car;
  SetTarget(t, o);
  car->ai.speedMultiplier = car->ai.chaseSpeedMultiplier = 1.0f;
  slowUntilTick = 0;
  blockedTime = 0;
}

AIState_Chase::~AIState_Chase() {
  AICarFields& ai = car->ai;
  ai.targetPoint = Vec3{0, 0, 0};
  ai.targetPointOffset = ai.preferredOffset = ai.preferredWeight = 0.0f;
  ai.speedMultiplier = ai.chaseSpeedMultiplier = 1.0f;
}

// Null keeps the present target. A new target copies its real values into the track, so smoothing
// does not start from the old target's; the same target keeps its smoothed track. Either way the
// wanted offset is replaced and a running manoeuvre is dropped.
void AIState_Chase::SetTarget(Car_tObj* t, Vec3 o) {
  if (!t) return;
  if (t != target) {
    target = t;
    track.target = t;
    const SimPath* path = SimPath_Get();
    const int32_t n = path ? path->nodeCount : 0;
    track.distance = static_cast<float>(AI_WrapNodes(t->locator.node - car->locator.node, n)) * kAINodeSpacing;
    track.node = t->locator.node;
    track.vector = Vec3{t->position.x - car->position.x, t->position.y - car->position.y,
                        t->position.z - car->position.z};
    track.position = t->position;
    track.lateralDifference = t->lateralOffset - car->lateralOffset;
    track.lateral = t->lateralOffset;
    track.lane = t->ai.lane;
    track.speed = t->ai.trackSpeed;
  }
  offset = o;
  // Turns the offset into a wanted side: with a half-width of 1, an x of 3 gives 1, and an x of
  // 0.5 gives 0, level with the target.
  lateralSide = Side(o.x, -t->halfExtent.x, t->halfExtent.x);
  alongSide = Side(o.z, -t->halfExtent.z, t->halfExtent.z);
  manoeuvre = manoeuvreEnd = relationTime = 0;
  Refresh();
}

// Ignored while another manoeuvre runs; Refresh ends it once its time is up.
void AIState_Chase::StartManoeuvre(int32_t kind, int32_t duration) {
  if (manoeuvre) return;
  manoeuvre = kind;
  manoeuvreEnd = Now() + duration;
}

// Moves the tracked picture of the target toward the truth by the blend fraction, so the driver
// reacts with a lag. With a blend of 0.25, a tracked distance of 100 and a true one of 60 give 90.
// The node, lateral position and lane are derived from the blended values, so they must follow
// them.
void AIState_Chase::Refresh() {
  AICarFields& ai = car->ai;
  const float b = track.blend;
  const SimPath* path = SimPath_Get();
  const float trueDistance = AI_PathDistance(target, car);
  track.distance += (trueDistance - track.distance) * b;
  if (path && path->nodeCount > 0)
    track.node = path->StepNode(car->locator.node, static_cast<int32_t>(std::lround(track.distance / 6.0f)), 0);
  const Vec3 v{target->position.x - car->position.x, target->position.y - car->position.y,
               target->position.z - car->position.z};
  track.vector = Vec3{track.vector.x + (v.x - track.vector.x) * b, track.vector.y + (v.y - track.vector.y) * b,
                      track.vector.z + (v.z - track.vector.z) * b};
  track.position = Vec3{car->position.x + track.vector.x, car->position.y + track.vector.y,
                        car->position.z + track.vector.z};
  track.lateralDifference += (target->lateralOffset - car->lateralOffset - track.lateralDifference) * b;
  track.lateral = car->lateralOffset + track.lateralDifference;
  track.lane = AI_LaneAtOffset(track.node, track.lateral);
  track.speed += (target->ai.trackSpeed - track.speed) * b;
  ownSpeedSign = Sign(ai.trackSpeed);
  targetSpeedSign = Sign(track.speed);
  lateralDistance = car->lateralOffset - track.lateral;
  // Positive when the car is ahead of the target along the path. Within 12 the fine, unsmoothed
  // distance is used, because the lag would matter too much there.
  alongDistance = Abs(trueDistance) < 12.0f ? -AI_PathDistanceFine(target, car) : -track.distance;
  ai.targetPoint = Vec3{0, 0, 0};
  ai.targetPointOffset = 0.0f;
  if (manoeuvre && Now() >= manoeuvreEnd) manoeuvre = 0;
  // The multiplier still holds what the last update left, so the budget must be charged before the
  // reset below.
  if (ai.speedMultiplier != 1.0f) boostBudget -= Steps();
  // Every update starts from plain multipliers and a weak pull toward
  // offset 1.0; the follow and approach steps set their own pull.
  ai.speedMultiplier = ai.chaseSpeedMultiplier = 1.0f;
  ai.preferredOffset = ai.preferredWeight = 1.0f;
}

// Raises both multipliers while budget remains and no slow-down is running. With testHumans the
// boost is withdrawn when a human car is near: at a boostAheadDistance of 50, being 30 ahead of
// one cancels it.
void AIState_Chase::Boost(bool testHumans) {
  AICarFields& ai = car->ai;
  if (boostBudget <= 0 || Now() < slowUntilTick) return;
  ai.speedMultiplier = 3.0f;
  ai.chaseSpeedMultiplier = 2.5f;
  if (!testHumans) return;
  for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
    const Car_tObj* h = gCarLists.humans[i];
    if (!h) continue;
    const float x = AI_PathDistance(car, h) * static_cast<float>(ai.travelDirection);
    if ((x > 0.0f && x < boostAheadDistance) || (x < 0.0f && x > -boostBehindDistance)) {
      ai.speedMultiplier = ai.chaseSpeedMultiplier = 1.0f;
      return;
    }
  }
}

// Handles closed lanes between the car's lane and the target's. It needs scores already reset and
// must run before LaneChoice, or its favoured lane would have no effect. Missing nodes, a gap over
// 500 or a car off the road leave blockedTime as it was.
void AIState_Chase::Blocked() {
  const SimPathNode* tn = AI_Node(target->locator.node);
  const SimPathNode* cn = AI_Node(car->locator.node);
  if (!tn || !cn || Abs(alongDistance) > 500.0f) return;
  // Lanes count outward from the middle, with 7 the first on the right: two left and three right
  // lanes make 5 to 9 valid.
  auto onRoad = [](const SimPathNode* n, int32_t lane) { return lane >= 7 - n->lanesLeft && lane <= 6 + n->lanesRight; };
  if (!onRoad(tn, target->ai.lane) || !onRoad(cn, car->ai.lane)) return;
  const bool atTarget = AI_LanesClosedBetween(target->locator.node, target->ai.lane, car->ai.lane) != 0;
  const bool here = AI_LanesClosedBetween(car->locator.node, target->ai.lane, car->ai.lane) != 0;
  if (!atTarget) {
    blockedTime = 0;
  } else if (here) {
    blockedTime += Steps();
  } else {
    blockedTime = 0;
    for (int32_t i = 0; i < 3; ++i) AILane_FavourLane(car, target->ai.lane);
  }
}

void AIState_Chase::Follow() {
  AICarFields& ai = car->ai;
  Boost(true);
  int32_t wantLat = lateralSide, wantAlong = alongSide;
  // A manoeuvre boosts without regard to human cars and aims for the target itself instead of a
  // place beside it.
  if (manoeuvre) {
    Boost(false);
    wantLat = wantAlong = 0;
  }
  const float dir = static_cast<float>(ai.travelDirection);
  const float hw = target->halfExtent.x, hl = target->halfExtent.z;
  const int32_t l = Side(dir * lateralDistance, -hw, hw);
  // The two tests differ only at the rear edge. With a half-length of 2.5, a car 3 behind gives u
  // = -1 and v = 0: still short of its place for speed, but already alongside for steering.
  const int32_t u = Side(dir * alongDistance, -(hl - 2.0f), hl + 2.0f);
  const int32_t v = Side(dir * alongDistance, -(hl + 2.0f), hl + 2.0f);
  if (l == wantLat && u == wantAlong)
    relationTime += Steps();
  else
    relationTime = 0;
  enum { kNone, kHoldBack, kCloseIn } m = kNone;
  int32_t s = 0;
  bool aim = true;
  // The car is at the opposite end from the one wanted and must get past, which selects the wide
  // offset below.
  if (wantAlong * v == -1) {
    s = wantLat != 0 ? wantLat : -1;
  } else if (wantLat * l == -1 && v == 0) {
    m = kHoldBack;
    aim = false;
  } else if (wantLat == 0 && v == 0 && !manoeuvre) {
    aim = false;
  } else if (wantAlong == 1 && v == 1 && l == 0 && alongDistance < 20.0f) {
    m = kCloseIn;
  }
  const float G = Abs(track.speed);
  float F;
  // Short of its place the car runs at 1.4 times the target's speed, in place it matches it, and
  // too far ahead it eases off more with distance. For a target at 30, being 60 ahead gives 24.
  if (u < wantAlong) {
    F = 1.4f * G;
  } else if (u == wantAlong && m != kHoldBack && alongDistance <= 20.0f) {
    static const float kClose[3] = {0.79f, 0.73f, 0.65f};
    F = m == kCloseIn ? kClose[aggression >= 0 && aggression < 3 ? aggression : 0] * G : G;
  } else {
    const float H = Abs(alongDistance);
    F = (H < 30.0f ? 0.95f : H < 100.0f ? 0.8f : H < 150.0f ? 0.75f : H < 200.0f ? 0.7f : 0.6f) * G;
  }
  AI_CruiseSpeed(car);
  float cruise = Abs(ai.targetSpeed);
  // Cruise speed caps the result and 5 is the floor, so the car keeps rolling beside a very slow
  // target. A wish of 42 with a cruise speed of 35 gives 35.
  float sp = F < cruise ? F : cruise;
  if (sp < 5.0f) sp = 5.0f;
  ai.targetSpeed = dir * sp;
  AILane_ResetScores(car);
  if (aim) {
    if (manoeuvre) {
      ai.preferredOffset = track.lateral;
      ai.preferredWeight = 30.0f;
    } else {
      float o = s != 0 ? dir * (hw + 6.0f) : dir * offset.x;
      o += track.lateral;
      const SimPathNode* n = AI_Node(car->locator.node);
      if (n) {
        // Keeps the wanted offset on the road at the car's node: two left lanes of 3.5 limit it to
        // -7.
        const float lo = -n->laneWidthLeft * static_cast<float>(n->lanesLeft);
        const float hi = n->laneWidthRight * static_cast<float>(n->lanesRight);
        o = o < lo ? lo : (o > hi ? hi : o);
      }
      ai.preferredOffset = o;
      ai.preferredWeight = 15.0f;
    }
  }
  Blocked();
  LaneChoice(car);
}

void AIState_Chase::Approach(bool close) {
  AICarFields& ai = car->ai;
  relationTime = 0;
  ai.wantedDirection = alongDistance > 0.0f ? -1 : 1;
  AI_CruiseSpeed(car);
  const float dx = Abs(target->position.x - car->position.x), dz = Abs(target->position.z - car->position.z);
  // Estimates the distance without a square root: the larger difference plus a quarter of the
  // smaller, so 40 and 30 give 47.5.
  const float D = dx > dz ? dx + dz / 4.0f : dz + dx / 4.0f;
  static const float kOver[6] = {150, 100, 50, 25, 10, 6};
  static const float kCap[3][7] = {
      {60, 50, 40, 35, 20, 3, 0}, {60, 50, 40, 35, 10, 3, 0}, {80, 70, 50, 40, 14, 6, 0}};
  float cap = 25.0f;
  // The first threshold exceeded picks the cap: 47.5 passes 25, giving 35 at aggression 0 and 40
  // at 2. At 6 or less the cap is 0, so the car stops. An aggression outside the table keeps 25.
  if (aggression >= 0 && aggression < 3) {
    int32_t k = 6;
    for (int32_t i = 0; i < 6; ++i)
      if (D > kOver[i]) {
        k = i;
        break;
      }
    cap = kCap[aggression][k];
  }
  if (ai.travelDirection >= 0) {
    if (ai.targetSpeed > cap) ai.targetSpeed = cap;
  } else if (ai.targetSpeed < -cap) {
    ai.targetSpeed = -cap;
  }
  AILane_ResetScores(car);
  Blocked();
  LaneChoice(car);
  // Steers at the target itself; Refresh clears the point, so it has to be set anew at each
  // update.
  if (close) {
    ai.targetPoint = target->position;
    ai.targetPointOffset = target->lateralOffset;
    ai.preferredOffset = target->lateralOffset;
    ai.preferredWeight = 15.0f;
  }
}

void AIState_Chase::Update() {
  AICarFields& ai = car->ai;
  if (!target) return;
  Refresh();
  const float own = ai.trackSpeed, tgt = target->ai.trackSpeed;
  // Far means over 140 away and too distant for the speed difference to matter yet: at 200 the
  // difference must be under 5.
  const bool far = Abs(0.025f * alongDistance) > Abs(own - tgt) && Abs(alongDistance) > 140.0f;
  const bool slow = Abs(tgt) < 6.6667f;
  // Also taken when an oncoming target has already been passed: the car heads back toward it at
  // cruise speed.
  if (far || (static_cast<float>(ownSpeedSign) * alongDistance >= 0.0f && !slow && ownSpeedSign != targetSpeedSign)) {
    relationTime = 0;
    ai.wantedDirection = alongDistance > 0.0f ? -1 : 1;
    Boost(true);
    AI_CruiseSpeed(car);
    AILane_ResetScores(car);
    Blocked();
    LaneChoice(car);
  } else if (ownSpeedSign == targetSpeedSign && !slow) {
    Follow();
  } else {
    // Left for a slow target, or an oncoming one not yet passed.
    Approach(Abs(own - tgt) <= 26.6667f && Abs(alongDistance) <= 80.0f);
  }
  // Comes last so that a slow-down overrides the multipliers chosen above.
  if (Now() < slowUntilTick) {
    ai.speedMultiplier = 0.5f;
    ai.chaseSpeedMultiplier = 0.75f;
  }
}
