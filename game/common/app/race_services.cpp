// STAND-IN loading screen, replays and race progress; see race_services.h.
#include "game/common/app/race_services.h"

#include <atomic>
#include <cstdio>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"

namespace {
int32_t gReplayMode = 0;
int32_t gReplaySpeed = 2;
CarRaceResult gResults[kRaceResultSlots];
std::atomic<int32_t> gFinishes{0};
}  // namespace

void LoadingScreen_Show(int32_t step) {
  if (!AppTrace_Enabled()) return;
  char name[40];
  std::snprintf(name, sizeof(name), "LoadingScreen_Show %d", step);
  AppTrace_Add(name);
}

void Replay_RaceStartUp() {
  APP_TRACE_CALL();
  // The mode follows REPLAY: 2 plays back (nothing to play: it stops at
  // once), anything else records (nothing is kept).
  gReplayMode = gGameSetup.replay == 2 ? 2 : 1;
}
void Replay_ResetRun() { APP_TRACE_CALL(); }
void Replay_Save() { APP_TRACE_CALL(); }
int32_t Replay_Mode() { return gReplayMode; }
void Replay_SetMode(int32_t mode) { gReplayMode = mode; }
int32_t Replay_Speed() { return gReplaySpeed; }
void Replay_SetSpeed(int32_t speed) { gReplaySpeed = speed; }
bool Replay_StopRequest() { return gReplayMode == 2; }
bool Replay_PauseToggle() { return false; }
void Replay_Command(int32_t) { APP_TRACE_CALL(); }

CarRaceResult* RaceProgress_Results() { return gResults; }
void RaceProgress_ClearScratch() { APP_TRACE_CALL(); }
void RaceProgress_UpdateAllCars() { APP_TRACE_CALL(); }
void RaceProgress_CheckRaceEnd() { APP_TRACE_CALL(); }
void RaceProgress_UpdatePositionTable() { APP_TRACE_CALL(); }
void RaceProgress_FinishResults(int32_t) {
  APP_TRACE_CALL();
  gFinishes.fetch_add(1);
}
int32_t RaceProgress_FinishCount() { return gFinishes.load(); }
