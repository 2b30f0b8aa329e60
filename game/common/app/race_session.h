// The race session: the race's two callback lists, the fixed 1/64 s tick
// with its order of work and the start countdown, restarts, the quit
// request and the race's shut-down.
#pragma once

#include <cstdint>

#include "game/common/app/setup_block.h"

struct CallbackList;

struct RaceState {
  int32_t tick = 0;
  uint8_t countdownStage = 0;
  int32_t countdownOver = 0;
  int32_t raceOver = 0;  // change through Race_SetOver (the frame producers read it)
  int32_t paused = 0;
  int32_t runAgain = 0;
  int32_t replayPauseApplied = 0;
  int32_t stepsDue = 0;
  int32_t stepsRun = 0;
  int32_t autobahn = 0;
  int32_t pauseReleaseCount = 0;
  int32_t recordedWeather = 0;  // WEATHER as the race was set up
  int32_t carsMade = 0;         // the cars of the set-up could be made
  int32_t abandoned = 0;        // the player left the race from a HUD panel
  CallbackList* sc32 = nullptr;
  CallbackList* sc64 = nullptr;
};
extern RaceState gRace;

// Tick of each countdown announcement; the countdown is over at 448.
constexpr int32_t kCountdownTicks[4] = {256, 320, 384, 448};
constexpr int32_t kCountdownOverTick = 448;

void Race_Init();
void Race_Restart();
void Race_Shutdown();
void Race_Tick();
// Handles the pause/quit action of one handled control poll.
void Race_CheckQuit(bool pausePressed);
// What a race of this machine alone (not a network race, not a replay
// played back, past tick 32, no panel open) lets the player open over it:
// true when it may.  The cheat panel pauses the race as the pause panel
// does; its actions resume it.
bool Race_MayOpenOverRace();
void Race_OpenCheatPanel();
void Race_SetOver(bool over);
// Leaves the race: audio stopped, force feedback stopped, not paused, race
// over, no run again; unless a replay plays back, REPLAY 3 and the final
// results.
void Race_Leave();
// The copy of the game-setup block a replay file stores: the block as it is,
// with the WEATHER the race was set up with.
void Race_BlockForReplay(GameSetupBlock* out);
// Cars and prop vehicles of the race (NUMCARS and NUMSMACKABLES, bounded).
int32_t Race_VehicleCount();
// Called at every restart so key presses made before it are not acted on
// (the race loop keeps the counter).
void RaceLoop_SkipPendingPolls();
