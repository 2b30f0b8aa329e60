// Race progress and results: how far every racer has come (laps plus the
// fraction of the current lap along the simulation path), lap counting and
// lap times, the order of the cars, finishes and knock-outs, the end of the
// race a few seconds after the last human finished, and each car's final
// record, with a finishing time estimated for racers that had not finished.
//
// The per-car work runs in the car's slot 3 ("Sc64", priority 25) on even
// ticks; the position table and the end detection run on odd ticks.  Every
// tick is read from the car simulation's race tick (CarSim_RaceTick), so the
// module works under the race session and under tools::CarTestRace alike.
//
// The record of a car is its CarRaceResult (game/common/sim/car.h); de-init
// copies it into the results array that the frontend and the HUD read.
#pragma once

#include <cstdint>
#include <string>

#include "game/common/sim/car.h"

constexpr int kRaceResultSlots = 9;
// Ticks the race waits after the last human finished.
constexpr int32_t kRaceEndDelay = 320;
// A racer's time when it cannot be estimated, per lap.
constexpr int32_t kRaceUnknownLapTime = 250000;
constexpr int32_t kRaceNoBestLap = 99999;

// The nine records copied at de-init (one per set-up car, in car order).
CarRaceResult* RaceProgress_Results();

// The lap fraction 0..1 of a node: its section's lap fractions interpolated
// by its place in the section; 1 - x under REVERSE; 1 becomes 0 on circuits.
float Race_NodeToLapFraction(int32_t node);

// Slot 3 of every car: on even ticks the car's progress step.
void RaceProgress_CarCallback(void* car);
// Lap wraps from a change of progress (not in a skills test).
void RaceProgress_CountLap(Car_tObj* car);
// The start values of the record, for a car placed on node `node` for the
// start (a finish trigger of the scene gives linear tracks their finish).
void RaceProgress_StartAt(Car_tObj* car, int32_t node);

// Even ticks: the position scratch table is emptied before "Sc32" ...
void RaceProgress_ClearScratch();
// ... and after it every car's track measures, the two position lists, the
// random draws that follow the first human's driving and the racer chain.
void RaceProgress_UpdateAllCars();
void RaceProgress_SortPositions();
// Odd ticks.
void RaceProgress_CheckRaceEnd();
void RaceProgress_UpdatePositionTable();
// 1 when the race is left, 2 when it ended normally.
void RaceProgress_FinishResults(int32_t mode);
// How many times the final results were made (tests).
int32_t RaceProgress_FinishCount();
// The cars' records as the final results of a recorded run left them (a
// playback of that run afterwards resets the cars; de-init reports the
// race, not how far its replay was watched).  Null when no recorded run of
// this race has made its final results.
const CarRaceResult* RaceProgress_RaceRecord(int32_t carNumber);
void RaceProgress_ForgetRaceRecords();
// Whether the last race run was a network race of this machine's player
// alone (no other player in its game when it started): its times are a
// single race's, which the results fold enters in the track records.
void RaceProgress_SetSoloNetworkRace(bool solo);
bool RaceProgress_SoloNetworkRace();

// Cross-track extent and lateral offset from the car's node's path frame.
float Car_GetLateralOffset(const Car_tObj* car);
float Car_GetCrossTrackExtent(const Car_tObj* car);

// The position scratch table of the current even tick, highest first.
struct RacePositionEntry {
  int32_t car;        // car number, -1 empty
  float progress;     // -100 empty
  int32_t changeTick;
  int32_t human;
};
const RacePositionEntry* RaceProgress_Scratch();  // kRaceResultSlots entries

// The results array as a table, one line per car in finishing order (for
// the program's output and the demo).
std::string RaceProgress_FormatResults(const CarRaceResult* results, int32_t count);
