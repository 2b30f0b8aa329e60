/*
 * Sets up, resets and frees the AI fields each car carries, and decides whether a car takes part
 * in a ground step. AI_InitCarFromSpecs derives the fixed limits from the specs and zeroes the
 * skill factors, so it has to run before AI_LoadRaceData fills those in. AI_ResetCar then restores
 * the driving state and leaves the limits and skill factors alone, so it can be repeated at each
 * start.
 */
#include "game/common/ai/ai_car.h"

#include "game/common/ai/ai_drive.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"

namespace {
constexpr float kGravity = 9.8f;
constexpr float kSteerLimit = 2.6f;
constexpr float kPursuitSpeed = 100.0f;
}  // namespace

void AI_EmptyCallback(void*) {}

void AI_InitCarFromSpecs(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const CarSpecs* s = car->specs;
  ai.maxRpm = s ? static_cast<int32_t>(s->maxRpm) : 0;
  // A grip of 1.5 gives 14.7; a car without specs gets 0.
  ai.lateralGrip = s ? kGravity * s->grip : 0.0f;
  ai.steerLimit = kSteerLimit;
  ai.speedScale = 1.0f;
  ai.contactRamp = 1.0f;
  ai.skillFactorA = ai.skillFactorB = 0.0f;
}

void AI_ResetCar(Car_tObj* car) {
  CarAIState& ai = car->ai;
  ai.lastJunction = nullptr;
  ai.chosenBranch = 0;
  ai.speedBand = 0;
  ai.speedBandFactor = 1.0f;
  ai.stuckTicks = 0;
  ai.laneMask = 0;
  const int32_t dir = gGameSetup.reverse != 0 ? -1 : 1;
  ai.wantedDirection = ai.travelDirection = dir;
  ai.targetOffset = ai.targetSpeed = ai.trackSpeed = ai.groundSpeed = ai.laneBias = 0.0f;
  ai.aiFlags = 0;
  car->lateralOffset = 0.0f;
  // The car starts as its own target, so the pointer is not null after a reset.
  ai.targetCar = car;
  ai.stallTicks = 0;
  ai.purgatoryTicks = 0;
  ai.speedFactor = 0.0f;
  ai.speedScale = 1.0f;
  ai.roadChangeTicks = 0;
  ai.lane = 7;
  ai.pursuitSpeed = kPursuitSpeed;
  ai.reverseHold = 0;
  ai.gearDirection = 1;
  ai.reverseSince = 0;
  ai.targetPoint = Vec3{0, 0, 0};
  ai.targetPointOffset = ai.steerOffset = ai.preferredOffset = ai.preferredWeight = 0.0f;
  ai.reverseCount = 0;
  ai.speedMultiplier = ai.chaseSpeedMultiplier = 1.0f;
  ai.nextHornTick = ai.holdUntilTick = ai.lookAheadNode = 0;
  ai.isRacer = (car->kind & kCarRacer) ? 1 : 0;
  ai.contactRamp = 1.0f;
  ai.opponentRank = 0;
  // The skill factors keep what AI_LoadRaceData gave them: clearing them at
  // every start place would leave a restarted race without acceleration.
  ai.throttle = ai.brake = 0;
  ai.steer = 0;
  ai.action = 0;
  ai.clutchDelay = 0;
  ai.stepTick = -1;
  for (int32_t i = 0; i < 9; ++i) ai.humanSide[i] = ai.humanSwapTick[i] = 0;
  // Computer cars that are not opponents wait out of play until their
  // high-level object places them.
  if ((car->kind & kCarComputer) && !(car->kind & kCarOpponent)) car->active = 0;
}

// Clearing the pointer after the delete makes a second call harmless.
void AI_FreeCar(Car_tObj* car) {
  delete car->ai.brakeRecord;
  car->ai.brakeRecord = nullptr;
}

void AI_ReverseAfterCollisionCheck(Car_tObj* car) { AI_ReverseAfterCollision(car); }

// The gate also hands back a time, which is dropped here.
bool AI_UpdateRateGate(Car_tObj* car, int32_t* rate, int32_t* period) {
  float time = 0.0f;
  return UpdateRate_ShouldUpdate(1, 3, car->racerDistance, car->id, rate, period, &time, car->ai.isRacer);
}
