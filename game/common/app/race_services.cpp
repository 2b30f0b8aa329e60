// STAND-IN replays and race progress; see race_services.h.
#include "game/common/app/race_services.h"

#include <atomic>
#include <cstdio>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"

namespace {
int32_t gReplayMode = 0;
// Replay_RaceStartUp leaves this alone, so a speed set during one race still holds in the next.
int32_t gReplaySpeed = 2;
CarRaceResult gResults[kRaceResultSlots];
// Counts up for the life of the program and is not reset at a race's start; compare two readings
// to count finishes between them.
std::atomic<int32_t> gFinishes{0};
}  // namespace

void Replay_RaceStartUp() {
  AppTrace_Add("Replay_RaceStartUp");
  // The mode follows REPLAY: 2 plays back (nothing to play: it stops at
  // once), anything else records (nothing is kept).
  gReplayMode = gGameSetup.replay == 2 ? 2 : 1;
}
void Replay_ResetRun() { AppTrace_Add("Replay_ResetRun"); }
void Replay_Save() { AppTrace_Add("Replay_Save"); }
int32_t Replay_Mode() { return gReplayMode; }
void Replay_SetMode(int32_t mode) { gReplayMode = mode; }
int32_t Replay_Speed() { return gReplaySpeed; }
void Replay_SetSpeed(int32_t speed) { gReplaySpeed = speed; }
// Worked out from the mode on each call, not latched: it stays true until Replay_SetMode or a new
// start-up moves the mode off 2.
bool Replay_StopRequest() { return gReplayMode == 2; }
bool Replay_PauseToggle() { return false; }
void Replay_Command(int32_t) { AppTrace_Add("Replay_Command"); }

// Hands out the array itself, so writes through the pointer persist across races; valid indexes
// are 0 to 8.
CarRaceResult* RaceProgress_Results() { return gResults; }
void RaceProgress_ClearScratch() { AppTrace_Add("RaceProgress_ClearScratch"); }
void RaceProgress_UpdateAllCars() { AppTrace_Add("RaceProgress_UpdateAllCars"); }
void RaceProgress_CheckRaceEnd() { AppTrace_Add("RaceProgress_CheckRaceEnd"); }
void RaceProgress_UpdatePositionTable() { AppTrace_Add("RaceProgress_UpdatePositionTable"); }
// The argument is ignored: two calls for one race add two.
void RaceProgress_FinishResults(int32_t) {
  AppTrace_Add("RaceProgress_FinishResults");
  gFinishes.fetch_add(1);
}
int32_t RaceProgress_FinishCount() { return gFinishes.load(); }
