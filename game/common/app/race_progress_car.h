// What the cars need of race progress and replays (race_progress.h and
// replay.h hold the rest).
#pragma once

#include <cstdint>

struct Car_tObj;

// Distance to the nearest racer (0 for racers; octagonal plan distance,
// at most 1000, for the others).
void Car_UpdateRacerDistance(Car_tObj* car);
// Slot 3: the car's race progress (even ticks).
void RaceProgress_CarCallback(void* car);
// Puts the car's race record and lap counters to their start values.
void RaceProgress_ResetCar(Car_tObj* car);
// The start values that depend on the car's start node.
void RaceProgress_StartAt(Car_tObj* car, int32_t node);
// The car's race progress in laps as the race step measures it: lap wraps
// less cancelled wraps plus the lap fraction of the car's node.
float RaceProgress_CarProgress(const Car_tObj* car);
// Slot 1: records or plays back the car's control frame.
void Replay_CarCallback(void* car);
