// What the behaviour states need of the AI's lane choice and event memory.
//
// STAND-IN: the lane choice and the event memory (neighbour scan, reaction
// scripts, lane scores) are built later.  Until then a car keeps the lane of
// its target offset, and the event memory only records its script set and
// counts its age.
#pragma once

#include <cstdint>

struct Car_tObj;
struct AIEventMemory;

void AIEventMemory_Init(AIEventMemory* memory, int32_t scriptSet);
void AIEventMemory_Clear(AIEventMemory* memory);
// Ages the memory by a number of 1/32 s steps.
void AIEventMemory_Age(AIEventMemory* memory, int32_t steps);
void AILane_ResetScores(Car_tObj* car);
void AILane_ScoreEvents(Car_tObj* car);
// Sets the car's lane and target offset.
void AILane_Choose(Car_tObj* car);
// Clears the race-wide lane-choice state.
void AILane_ClearRaceState();
