// Parts of the race that the spine calls and that are built later: replays
// and race progress (the loading screen is loading_screen.h).
//
// STAND-IN: each keeps only what the spine needs.  The replay module plays
// nothing back (a playback run ends at once: its stop request is set) and
// writes no file; race progress keeps the results array the spine fills at
// race end.
#pragma once

#include <cstdint>

#include "game/common/app/loading_screen.h"

// ---- replays ----
void Replay_RaceStartUp();
void Replay_ResetRun();
void Replay_Save();
// Replay mode: 0 none, 1 recording, 2 playback, 3 finished.
int32_t Replay_Mode();
void Replay_SetMode(int32_t mode);
// Playback speed: 0 half, 1 quarter, 2 normal, 3 double.
int32_t Replay_Speed();
void Replay_SetSpeed(int32_t speed);
bool Replay_StopRequest();
bool Replay_PauseToggle();
void Replay_Command(int32_t command);

// ---- race progress and results ----
struct CarRaceResult {
  char driverName[68];
  int32_t type;
  int32_t carClass;
  int32_t kindFlags;
  char multiplayerCarName[64];
};
constexpr int kRaceResultSlots = 9;
CarRaceResult* RaceProgress_Results();  // kRaceResultSlots entries
void RaceProgress_ClearScratch();
void RaceProgress_UpdateAllCars();
void RaceProgress_CheckRaceEnd();
void RaceProgress_UpdatePositionTable();
void RaceProgress_FinishResults(int32_t final);
int32_t RaceProgress_FinishCount();
