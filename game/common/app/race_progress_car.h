// What the cars need of race progress and replays.
//
// STAND-IN: race progress and replays are built later.  The racer distance
// is measured as race progress measures it; the per-car progress step and
// the replay step of a car do nothing; the race record's start values are
// the ones the cars read.
#pragma once

struct Car_tObj;

// Distance to the nearest racer (0 for racers; octagonal plan distance,
// at most 1000, for the others).
void Car_UpdateRacerDistance(Car_tObj* car);
// Slot 3: the car's race progress.
void RaceProgress_CarCallback(void* car);
// Puts the car's race record to its start values.
void RaceProgress_ResetCar(Car_tObj* car);
// STAND-IN: the car's race progress in laps: its forward lap wraps plus the
// lap fraction of its node (race progress counts the wraps later).
float RaceProgress_CarProgress(const Car_tObj* car);
// Slot 1: records or plays back the car's control frame.
void Replay_CarCallback(void* car);
