// The lane choice of traffic cars and cops, and the event memory of what
// human players did to a car.
//
// Lanes are numbered 0..13 across the road; lane 7 is the first right of the
// centre line.  Each high-level update a car scores staying in its lane and
// moving one lane left or right (road layout, oncoming side, cars ahead and
// alongside, shoulders, reactions); the best score wins and gives the car its
// targetOffset and a limit on its targetSpeed.
#pragma once

#include <cstdint>

struct Car_tObj;
struct AIEventMemory;

// Event kinds recorded about human cars.
enum AIEventKind : int32_t {
  kAIEventContact = 0,
  kAIEventFaster = 1,
  kAIEventHumanAhead = 2,
  kAIEventHumanBehind = 3,
  kAIEventPassedHuman = 4,
  kAIEventHumanPassed = 5,
  kAIEventHorn = 6,
  kAIEventNone = 7,
};
// Reaction bits of the active bits.
enum AIReactionBits : int32_t {
  kAIReactHurry = 4,
  kAIReactSiren = 8,
  kAIReactMakeRoom = 32,
  kAIReactPassBy = 512,
  kAIReactSpinOut = 2048,
  kAIReactHorn = 4096,
};

void AIEventMemory_Init(AIEventMemory* memory, int32_t scriptSet);
void AIEventMemory_Clear(AIEventMemory* memory);
void AIEventMemory_Record(AIEventMemory* memory, int32_t carNumber, int32_t kind, int32_t tick);
// Ages the memory by a number of 1/32 s steps, starting a pending reaction.
void AIEventMemory_Age(AIEventMemory* memory, int32_t steps);
// The other car's number of the current event when it is active and its
// active bits meet the bits, else -1.
// The same with the reaction script of the pending kind given.
void AIEventMemory_AgeWith(AIEventMemory* memory, int32_t steps, const struct AIScript* script);
int32_t AIEventMemory_Query(const AIEventMemory* memory, int32_t bits);
int32_t AIEventMemory_Timer(const AIEventMemory* memory);

// One car's lane choice at a time (race-wide; cleared by AI_Restart).
struct AILaneSlot {
  Car_tObj* car;
  float distance;
  float follow;
  float slowFollow;
};
struct AILaneState {
  int32_t score[3];  // left, ahead, right
  AILaneSlot slot[3];
  int32_t chosenLane;
  int32_t choice;  // 0 left, 1 ahead, 2 right
};
AILaneState& AILane_State();
// Adds points to a score the way every rule does: in floating point,
// truncated toward zero.
void AILane_Add(int32_t which, float points);

void AILane_ResetScores(Car_tObj* car);
void AILane_ScoreEvents(Car_tObj* car);
// Picks the lane, then sets the target offset and limits the target speed.
void AILane_Choose(Car_tObj* car);
// Records what a human car did to this car (event kinds above).
void AILane_NoticeHuman(Car_tObj* car, Car_tObj* human);
void AILane_FavourLane(Car_tObj* car, int32_t lane);
void AILane_KeepRight(Car_tObj* car);
void AILane_FindNeighbours(Car_tObj* car);
void AILane_SetOffset(Car_tObj* car);
void AILane_LimitSpeed(Car_tObj* car);
// Clears the race-wide lane-choice state.
void AILane_ClearRaceState();
