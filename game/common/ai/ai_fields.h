// The computer drivers' field group of a car (Car_tObj::ai).  The car
// record includes this header; the AI code owns the fields.
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;
struct SimPathJunction;

// Named bits of the AI flag word, by value.
enum AIFlagBits : uint32_t {
  kAIFlagPursuit = 2,             // cop in pursuit mode
  kAIFlagOutOfPlay = 4,           // out of play
  kAIFlagOnDuty = 8,              // cop allowed to come into play
  kAIFlagPhysicalController = 16, // driven by the physical controller
};

// What human players did to the car and the reaction running for it (kinds
// 0..6, 7 = none; see ai_lane.h).
struct AIEventMemory {
  int32_t pendingKind, pendingCar;
  int32_t currentKind, currentCar;
  int32_t step;            // script step 0..3
  int32_t activeBits;      // bit 0 set while a reaction runs
  int32_t timer;           // ticks
  int32_t scriptSet;       // the personality's reaction scripts
  int32_t scriptPos[7];    // -1: cleared
  int32_t lastRecordTick;
  int32_t age;             // steps aged in all (diagnostics)
};

// A car's braking record: its braking deceleration in m/s^2.
struct AIBrakeRecord {
  float deceleration;
};

struct AICarFields {
  int32_t personality;              // 0..4
  const float* personalityRecord;   // 21 floats
  AIEventMemory eventMemory;
  const SimPathJunction* lastJunction;
  int32_t chosenBranch;
  int32_t speedBand;                // 0 slow, 1 medium, 2 fast
  float speedBandFactor;
  int32_t stuckTicks;
  uint32_t laneMask;                // bit n: the car covers lane n
  int32_t wantedDirection;
  int32_t travelDirection;
  float targetOffset;
  float targetSpeed;                // m/s along the path, signed
  float trackSpeed;
  float groundSpeed;
  float laneBias;
  uint32_t aiFlags;                 // AIFlagBits
  Car_tObj* targetCar;
  int32_t stallTicks;
  int32_t maxRpm;
  int32_t purgatoryTicks;
  float speedFactor;
  AIBrakeRecord* brakeRecord;
  float speedScale;
  int32_t roadChangeTicks;
  int32_t lane;                     // 0..13; 7 is right of the centre line
  float pursuitSpeed;
  Vec3 targetVector;
  float headingError;
  int32_t reverseHold;
  int32_t gearDirection;
  int32_t reverseSince;
  float lateralVelocity;
  Vec3 targetPoint;
  float targetPointOffset;
  float steerOffset;
  float preferredOffset;
  float preferredWeight;
  int32_t reverseCount;
  float lateralGrip;
  float steerLimit;
  float pursuitSpeedFactor;
  float speedMultiplier;
  float chaseSpeedMultiplier;
  int32_t nextHornTick;
  int32_t holdUntilTick;
  int32_t lookAheadNode;
  int32_t isRacer;
  float contactRamp;
  int32_t opponentRank;
  float skillFactorA, skillFactorB;
  // Demanded body-frame accelerations of the driving control (sideways, up,
  // forward) and its yaw acceleration, in m/s^2 and turns/s^2.
  float demand[3];
  float demandYaw;
  // Per human car number (0..8): on which side of the car along the path it
  // was last seen (+1 ahead, -1 behind, 0 unknown) and the tick they swapped.
  int32_t humanSide[9];
  int32_t humanSwapTick[9];
};
