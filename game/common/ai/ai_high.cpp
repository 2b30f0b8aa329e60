/*
 * Runs the decision layer of the cars: each car in the global list gets an object at the same
 * index in a table, and an update pass measures the cars against the track before the objects act
 * on the result. Around that it loads and releases per-car race data, sets cruising speeds and
 * ranks the opponents. Objects must be destroyed before the state pool is reset, and personalities
 * loaded before braking is derived from them.
 */
#include "game/common/ai/ai_high.h"

#include <cmath>
#include <new>

#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_drive.h"
#include "game/common/sim/car_contact.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/game_random.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

namespace {

// Slots match the indices of gCarLists.all. A slot is null before creation, after destruction or
// when an allocation failed.
AIHigh_Base* gHighTable[kAIHighTableSize];

// Braking deceleration of AI-managed cars before the personality's factor.
constexpr float kBrakingRacerOrCop = 11.0f;
constexpr float kBrakingOther = 12.0f;

// Cruising speed of oncoming traffic by the speed of the racer it is held
// near: {racer speed below, cruising speed}.
struct OncomingRow {
  float below, speed;
};
// Sorted by rising limit, and the first match wins: a racer at 30 m/s gives 8.89. From 71.1 m/s on
// no row fits and kOncomingFastest applies.
constexpr OncomingRow kOncoming[] = {
    {13.333333f, 22.222221f}, {26.666666f, 13.333333f}, {40.0f, 8.888889f},
    {55.555557f, 4.4444447f}, {71.111115f, 2.2222223f},
};
constexpr float kOncomingFastest = 2.77f;
constexpr float kCruiseSpeed = 16.5f;
constexpr float kCruiseFloor = 8.888889f;

}  // namespace

// Drops the lowest 8 bits of the random number and returns 0 to 65535.
uint32_t AI_Draw16() { return (GameRandom_Next() >> 8) & 0xFFFFu; }

// ---- objects ----

AIHigh_Base::AIHigh_Base(Car_tObj* c) : car(c) { state = new AIState_None(car); }

// The object owns its current state.
AIHigh_Base::~AIHigh_Base() { delete state; }

void AIHigh_Human::Update() {
  UpdatePursuit();
  RunState();
}

// The first update only enters the racing state; that state runs from the next update on.
void AIHigh_Opponent::Update() {
  if (mission == 0) {
    SwitchState<AIState_Racing>();
    mission = kMissionRacing;
    return;
  }
  RunState();
}

AIHigh_Base* AIHigh_Get(int32_t index) {
  return index >= 0 && index < kAIHighTableSize ? gHighTable[index] : nullptr;
}

// ---- entry points ----

void AI_Init() {
  CarSim_SetWallHitReaction(&AI_ToggleReverseAfterWallHit);
  AI_FillReciprocalTable();
  AI_InitTrackFlags();
  AIDataRecords_Create();
}

void AIHigh_CreateAll() {
  // Objects left from a race that was not torn down go before the pool is
  // cleared, so no old state can free a slot a new one holds.
  AIHigh_DestroyAll();
  AIStatePool_Reset();
  int32_t copNumber = 0;
  const int32_t count = gCarLists.allCount < kAIHighTableSize ? gCarLists.allCount : kAIHighTableSize;
  for (int32_t i = 0; i < count; ++i) {
    Car_tObj* car = gCarLists.all[i];
    AIHigh_Base* o;
    // The first matching kind decides, so a human playing a cop gets the human object. copNumber
    // counts only the cars that reach the cop branch, giving them 0, 1, 2 and so on.
    if (car->kind & kCarHuman)
      o = new (std::nothrow) AIHigh_Human(car);
    else if (car->kind & kCarOpponent)
      o = new (std::nothrow) AIHigh_Opponent(car);
    else if (car->kind & kCarTraffic)
      o = new (std::nothrow) AIHigh_Traffic(car);
    else if (car->kind & kCarCop)
      o = new (std::nothrow) AIHigh_Cop(car, copNumber++);
    else
      o = new (std::nothrow) AIHigh_None(car);
    gHighTable[i] = o;
  }
}

void AIHigh_DestroyAll() {
  // Slots are set to null, so a repeated call does nothing.
  for (AIHigh_Base*& o : gHighTable) {
    delete o;
    o = nullptr;
  }
}

void AIHigh_RecreateAll() {
  AIStatePool_Reset();
  AIHigh_CreateAll();
}

void AIHigh_UpdateAll() {
  APP_TRACE_CALL();
  const int32_t count = gCarLists.allCount < kAIHighTableSize ? gCarLists.allCount : kAIHighTableSize;
  // Every car in play is measured against the path before any object reads
  // the measures.
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    if (car && car->active && !(car->ai.aiFlags & kAIFlagOutOfPlay))
      AI_UpdateTrackMeasures(car);
  }
  for (int32_t i = 0; i < count; ++i) {
    AIHigh_Base* o = gHighTable[i];
    if (!o) continue;
    // These objects run on every pass, without the rate check, so gAIHighStep still holds what an
    // earlier check wrote.
    if (o->alwaysUpdate) {
      o->Update();
      continue;
    }
    const Car_tObj* car = o->car;
    int32_t perSecond = 0;
    if (UpdateRate_ShouldUpdate(1, 0, car->racerDistance, car->id, &perSecond, &gAIHighStep.stepCount,
                                &gAIHighStep.stepTime, car->ai.isRacer))
      o->Update();
  }
}

void AI_LoadRaceData() {
  AI_LoadTuning();
  AI_LoadDriveParams();
  for (int32_t i = 0; i < gCarLists.allCount; ++i) AIEventMemory_Clear(&gCarLists.all[i]->ai.eventMemory);
  AI_LoadPersonalities();
  AIDataRecords_LoadAll();
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    if (car->kind & kCarComputer) {
      // The old record is freed first, so loading again does not leak it. If the allocation fails
      // the pointer stays null, and Brake falls back to 12 m/s^2. A cop with a personal factor of
      // 1.1 gets 11 x 1.1 = 12.1.
      delete car->ai.brakeRecord;
      car->ai.brakeRecord = new (std::nothrow) AIBrakeRecord{};
      if (car->ai.brakeRecord) {
        const float base = (car->kind & (kCarOpponent | kCarCop)) ? kBrakingRacerOrCop : kBrakingOther;
        const float personal = car->ai.personalityRecord ? car->ai.personalityRecord[kAIPersBraking] : 1.0f;
        car->ai.brakeRecord->deceleration = base * personal;
      }
    }
    car->ai.skillFactorA = 1.0f;
    car->ai.skillFactorB = 1.0f;
  }
}

void AI_Restart() {
  for (int32_t i = 0; i < gCarLists.allCount; ++i) AIEventMemory_Clear(&gCarLists.all[i]->ai.eventMemory);
  AILane_ClearRaceState();
}

void AI_ReleaseCars() {
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    delete car->ai.brakeRecord;
    car->ai.brakeRecord = nullptr;
  }
  AI_FreeTuning();
}

void AI_FreeRaceData() { AIDataRecords_FreeLineSpeed(); }

// ---- cruising speed and racer chain ----

void AI_CruiseSpeed(Car_tObj* car) {
  // Cars that are neither cops nor traffic end with a target speed of 0. The sign of the result
  // follows travelDirection, as the driving control expects.
  AICarFields& ai = car->ai;
  ai.targetSpeed = 0.0f;
  if ((car->kind & kCarCop) && (ai.aiFlags & kAIFlagPursuit)) {
    ai.pursuitSpeedFactor = ai.chaseSpeedMultiplier;
    car->gravityFactor = ai.pursuitSpeedFactor > 1.0f ? ai.pursuitSpeedFactor : 1.0f;
    ai.targetSpeed = ai.pursuitSpeed * ai.pursuitSpeedFactor * static_cast<float>(ai.travelDirection);
    return;
  }
  if (!(car->kind & (kCarCop | kCarTraffic))) return;
  float v = kCruiseSpeed;
  const int32_t raceDirection = gGameSetup.reverse != 0 ? -1 : 1;
  // Only a car travelling against the race direction with a target car uses the oncoming table.
  if (ai.travelDirection != raceDirection && ai.targetCar) {
    const float c = std::fabs(ai.targetCar->ai.trackSpeed);
    v = kOncomingFastest;
    for (const OncomingRow& row : kOncoming)
      if (c < row.below) {
        v = row.speed;
        break;
      }
  }
  if (car->kind & kCarTraffic) {
    // Traffic takes the largest of the scaled speed, v - 13.4 and 8.9: v = 16.5 with factor 0.5
    // gives 8.25, raised to 8.9. speedScale comes after these floors, so the last line applies its
    // own.
    float s = v * ai.speedFactor;
    if (v - 13.4f > s) s = v - 13.4f;
    if (8.9f > s) s = 8.9f;
    v = s * ai.speedScale;
  }
  ai.targetSpeed = (v > kCruiseFloor ? v : kCruiseFloor) * static_cast<float>(ai.travelDirection);
}

// Numbers the opponents from 0 in position order, skipping other cars. AI_CatchUpFactor reads the
// rank, and a lower one gives a larger boost.
void AI_UpdateRacerChain() {
  int32_t k = 0;
  for (int32_t i = 0; i < gCarLists.byPositionCount[0]; ++i) {
    Car_tObj* car = gCarLists.byPosition[0][i];
    if (car && (car->kind & kCarOpponent)) car->ai.opponentRank = k++;
  }
}
