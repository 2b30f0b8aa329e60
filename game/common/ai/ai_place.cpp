/*
 * Decides when traffic cars and cops are too far away to stay in play, and puts them back on or
 * beside the road. A traffic respawn draws its random traits, picks a racer and a node some way
 * from it, then works out an offset and a speed. Those AI fields are filled in first because the
 * final placement step takes position, heading and velocity from them. Each placement ends by
 * measuring where the car really stands and rewriting its offsets from that.
 */
#include "game/common/ai/ai_place.h"

#include <cmath>

#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

namespace {

constexpr float kTrafficRange = 400.0f;
constexpr float kCopRange = 216.0f;
constexpr float kHumanNear = 360.0f;
constexpr float kHumanNearNode = 172.0f;
constexpr float kSpawnNear = 360.0f;
constexpr float kSpeedFactors[4] = {1.0f, 0.9f, 0.8f, 0.7f};

int32_t OneWayDirection(int32_t d) {
  if (AI_IsOneWayTrack()) return gGameSetup.reverse != 0 ? -1 : 1;
  return d;
}

// Projects the vector from the node to the car onto the node's right axis, so right of the node is
// positive.
float ActualLateralOffset(const Car_tObj* car) {
  const SimPathNode* n = AI_Node(car->locator.node);
  if (!n) return car->lateralOffset;
  const Vec3 d{car->position.x - n->position.x, car->position.y - n->position.y, car->position.z - n->position.z};
  return d.x * n->right.x + d.y * n->right.y + d.z * n->right.z;
}

void ResetAfterPlacement(Car_tObj* car) {
  AICarFields& ai = car->ai;
  ai.gearDirection = 1;
  car->angularVelocity = Vec3{0, 0, 0};
  car->lastGroundTick = 0;
  ai.stallTicks = 0;
  ai.reverseSince = 0;
  ai.reverseHold = 0;
  ai.holdUntilTick = 0;
  ai.nextHornTick = 0;
  // Measured from the final position, since AI_PlaceCopOffroad puts the car wherever its caller
  // says.
  const float x = ActualLateralOffset(car);
  car->lateralOffset = ai.steerOffset = ai.targetOffset = x;
  AI_UpdateCrossTrackExtent(car);
  AI_UpdateCarLanes(car);
}

void ClearResetCountdowns(Car_tObj* car) {
  car->stuckTimer = 0;
  car->stuckHold = 0;
  car->overturnTimer = 0;
  car->resetCooldown = 0;
}

}  // namespace

// Avoids a square root: offsets of 30 and 40 give 40 + 7.5 = 47.5, where the true distance is 50.
float AI_PlanarDistance(const Car_tObj* a, const Car_tObj* b) {
  const float dx = std::fabs(a->position.x - b->position.x), dz = std::fabs(a->position.z - b->position.z);
  return dx > dz ? dx + dz / 4.0f : dz + dx / 4.0f;
}

// May change the car's target: when the current one is beyond range, the first perpetrator within
// range takes over. If none is near, the target is cleared, and further calls return false until a
// new one is set.
bool AI_TrafficOutOfRange(Car_tObj* car) {
  AICarFields& ai = car->ai;
  if (!ai.targetCar) return false;
  const SimPath* path = SimPath_Get();
  if (gGameSetup.linearTrack != 0 && path) {
    const int32_t node = car->locator.node;
    // On a linear track the first six nodes, and the six ending at the finish node, are out of
    // range whatever the distance to a racer.
    if (node >= 0 && node <= 5) return true;
    const int32_t before = path->finishNode - node;
    if (before >= 0 && before <= 5) return true;
  }
  if (AI_PlanarDistance(car, ai.targetCar) <= kTrafficRange) return false;
  for (int32_t i = 0; i < gCarLists.perpetratorCount; ++i) {
    Car_tObj* p = gCarLists.perpetrators[i];
    if (p && AI_PlanarDistance(car, p) <= kTrafficRange) {
      ai.targetCar = p;
      return false;
    }
  }
  ai.targetCar = nullptr;
  return true;
}

bool AI_CopOutOfRange(const Car_tObj* car) {
  return car->ai.targetCar && AI_PlanarDistance(car, car->ai.targetCar) > kCopRange;
}

void AI_DrawSpeedFactor(Car_tObj* car) { car->ai.speedFactor = kSpeedFactors[(AI_Draw16() >> 8) & 3]; }

// Draws before testing the record, so a car without one uses up the same number of draws.
void AILane_DrawBias(Car_tObj* car) {
  const uint32_t r = AI_Draw16();
  const float* p = car->ai.personalityRecord;
  car->ai.laneBias = p ? p[kAIPersBias0 + ((r >> 8) & 3)] : 0.0f;
}

namespace {

int32_t PositionIndex(const Car_tObj* car) {
  for (int32_t i = 0; i < gCarLists.byPositionCount[0]; ++i)
    if (gCarLists.byPosition[0][i] == car) return i;
  return 0;
}

bool IsPerpetrator(const Car_tObj* c) { return c && (c->kind & kCarPerpetrator); }

// Returns the spawn node and leaves the chosen racer in targetCar. The caller must have checked
// perpetratorCount, as the first pick reads the list at once.
int32_t ChooseSpawnNode(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const SimPath* path = SimPath_Get();
  const uint32_t pick = AI_Draw16();
  const int64_t count = gCarLists.perpetratorCount;
  ai.targetCar = gCarLists.perpetrators[static_cast<int64_t>(pick) * count / 65536];
  int32_t g = (AI_Draw16() * 1000u) / 65536u >= 500u ? -1 : 1;
  // A racer faster than 30 overrides the random side, so the spawn lies ahead of it in its travel
  // direction.
  if (std::fabs(ai.targetCar->ai.trackSpeed) > 30.0f) g = ai.targetCar->ai.travelDirection >= 0 ? 1 : -1;
  const int32_t n = gCarLists.byPositionCount[0];
  if (path && path->nodeCount > 0 && n > 0) {
    // Walks the race order in direction g, wrapping at both ends. A perpetrator on that side and
    // within 360 of the point 66 nodes past the target becomes the new target, and the test
    // repeats from there, so the spawn moves beyond a bunch of racers.
    int32_t idx = PositionIndex(ai.targetCar);
    for (int32_t k = 1; k < n; ++k) {
      idx = ((idx + g) % n + n) % n;
      Car_tObj* o = gCarLists.byPosition[0][idx];
      if (!o || o == car || o == ai.targetCar) continue;
      if (!IsPerpetrator(o)) continue;
      const int32_t beyond = path->StepNode(ai.targetCar->locator.node, 66 * g, 0);
      const SimPathNode* b = AI_Node(beyond);
      const float dx = std::fabs(o->position.x - b->position.x), dz = std::fabs(o->position.z - b->position.z);
      const float d = dx > dz ? dx + dz / 4.0f : dz + dx / 4.0f;
      const bool onSide = static_cast<float>(g) * AI_PathDistance(o, ai.targetCar) > 0.0f;
      if (d < kSpawnNear && onSide)
        ai.targetCar = o;
      else
        break;
    }
  }
  const uint32_t dirDraw = AI_Draw16();
  ai.travelDirection = OneWayDirection((dirDraw & 0x8000u) ? -1 : 1);
  ai.wantedDirection = ai.travelDirection;
  const int32_t step = g * (60 + static_cast<int32_t>((AI_Draw16() * 6u) >> 16));
  if (!path || path->nodeCount <= 0) return 0;
  const int32_t from = ai.targetCar->locator.node;
  const int32_t node = path->StepNode(from, step, 0);
  return node == from ? 2 : node;
}

}  // namespace

bool AI_RespawnTraffic(Car_tObj* car) {
  if (gCarLists.perpetratorCount <= 0) return false;
  AICarFields& ai = car->ai;
  (void)AI_Draw16();
  AILane_DrawBias(car);
  AI_DrawSpeedFactor(car);
  car->locator.node = ChooseSpawnNode(car);
  const SimPathNode* n = AI_Node(car->locator.node);
  float offset = 0.0f;
  const uint32_t r = AI_Draw16();
  if (n) {
    if (ai.travelDirection >= 0) {
      // With 2 lanes 4 wide, a draw of 40000 gives k = 2 and an offset of 4 * 1.75 = 7. The left
      // branch uses the middle of the lane instead: -4 * 1.5 = -6.
      const int32_t k = 1 + static_cast<int32_t>((static_cast<int64_t>(r) * n->lanesRight) / 65536);
      offset = n->laneWidthRight * (static_cast<float>(k) - 0.25f);
    } else {
      const int32_t k = 1 + static_cast<int32_t>((static_cast<int64_t>(r) * n->lanesLeft) / 65536);
      offset = -n->laneWidthLeft * (static_cast<float>(k) - 0.5f);
    }
  }
  ai.targetOffset = offset + ai.laneBias;
  ai.steerOffset = ai.targetOffset;
  AI_CruiseSpeed(car);
  // Must be set before AI_PlaceCar, which copies trackSpeed back to targetSpeed and derives the
  // velocity from it.
  ai.trackSpeed = ai.targetSpeed;
  AI_PlaceCar(car, 0.0f);
  for (float& z : car->damageZones) z = 0.0f;
  return true;
}

void AI_PlaceCar(Car_tObj* car, float turn) {
  AICarFields& ai = car->ai;
  car->active = 1;
  ai.targetSpeed = ai.trackSpeed;
  ai.steerOffset = ai.targetOffset;
  ClearResetCountdowns(car);
  Car_PlaceOnPath(car, car->locator.node, Vec3{ai.targetOffset, 1.0f, 0.0f}, ai.travelDirection);
  // Taken before the turn below, so a turned car still moves along the heading Car_PlaceOnPath
  // gave it.
  const Vec3 f = CarRow(car->body, 2);
  const float s = std::fabs(ai.trackSpeed);
  car->velocity = Vec3{f.x * s, f.y * s, f.z * s};
  if (car->kind & kCarHuman) CarSim_ResetDynamics(car);
  if (turn != 0.0f) {
    Mat3 r;
    CarSim_RotationFromAngles(&r, 0.0f, turn, 0.0f);
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) out.m[3 * i + j] += car->body.m[3 * i + k] * r.m[3 * k + j];
    car->body = out;
  }
  car->groundFrame = car->body;
  ResetAfterPlacement(car);
}

void AI_PlaceCopInLane(Car_tObj* car, int32_t node, int32_t d, int32_t s, int32_t inLane) {
  AICarFields& ai = car->ai;
  car->locator.node = node;
  d = OneWayDirection(d);
  ai.travelDirection = ai.wantedDirection = d;
  const SimPathNode* n = AI_Node(node);
  const float lw = n ? n->laneWidthLeft : 0.0f, rw = n ? n->laneWidthRight : 0.0f;
  const float ll = n ? static_cast<float>(n->lanesLeft) : 0.0f, rl = n ? static_cast<float>(n->lanesRight) : 0.0f;
  if (inLane) {
    // Centre of the outermost lane: with 2 lanes 4 wide, -8 + 2 = -6 on the left or 8 - 2 = 6 on
    // the right. Without left lanes the right side serves both directions.
    ai.targetOffset = (d != 1 && ll > 0.0f) ? -lw * ll + lw / 2.0f : rw * rl - rw / 2.0f;
    AI_CruiseSpeed(car);
    ai.trackSpeed = ai.targetSpeed;
  } else {
    // Stands the cop 2 units outside the lanes, on the left only for s == -1.
    ai.targetOffset = s == -1 ? -(lw * ll) - 2.0f : rw * rl + 2.0f;
    ai.targetSpeed = ai.trackSpeed = 0.0f;
  }
  ai.steerOffset = car->lateralOffset = ai.targetOffset;
  AI_PlaceCar(car, 0.0f);
}

void AI_PlaceCopOffroad(Car_tObj* car, int32_t node, int32_t d, const Vec3& position, const Mat3& orientation) {
  AICarFields& ai = car->ai;
  car->locator.node = node;
  ai.travelDirection = ai.wantedDirection = OneWayDirection(d);
  ai.targetSpeed = ai.trackSpeed = 0.0f;
  ClearResetCountdowns(car);
  Car_PlaceOnPath(car, node, Vec3{0, 0, 0}, ai.travelDirection);
  // Replaces the pose set by Car_PlaceOnPath, so it must follow that call.
  car->position = position;
  car->body = orientation;
  car->groundFrame = orientation;
  car->velocity = Vec3{0, 0, 0};
  ResetAfterPlacement(car);
}

// Returns the first human in list order within range, which need not be the nearest.
Car_tObj* AI_HumanNear(const Car_tObj* car) {
  for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
    Car_tObj* h = gCarLists.humans[i];
    if (h && AI_PlanarDistance(car, h) < kHumanNear) return h;
  }
  return nullptr;
}

Car_tObj* AI_HumanNearNode(int32_t node) {
  for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
    Car_tObj* h = gCarLists.humans[i];
    if (h && std::fabs(AI_PathDistanceToNode(h, node)) < kHumanNearNode) return h;
  }
  return nullptr;
}
