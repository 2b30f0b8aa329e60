// Control frames and the game clock.
//
// The game clock runs on the 128 Hz timer thread and counts 64 Hz and 32 Hz
// ticks; on every 32 Hz tick it has the game controls polled and publishes
// each local player's frame into that player's ring.  The race loop on the
// main thread consumes one frame per player for every two simulation ticks.
//
// Each ring slot is handed over by its valid flag: the producer stores the
// frame, then sets the flag (release); the consumer reads the flag
// (acquire), copies the frame, then clears the flag (release).  Counters
// written by the producers are atomics read by the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "game/common/app/control_state.h"

constexpr int kControlPlayers = 8;
constexpr int kControlRingSize = 128;

// ---- control frames ----
// Every slot zero, slot 0 valid (a neutral first frame), write index 1,
// counts 0, frames flowing.
void ControlFrames_Reset();
// Stores a frame in the player's ring; false (frame dropped) when the slot
// still holds a frame not consumed.  Counts the frame as available only for
// COMM_MODE 1 and a player other than 0 (the second player at one machine).
bool ControlFrames_Put(int32_t player, const ControlState& frame);
// Makes the frames of slot (frame number mod 128) current for players
// 0 .. max(NUMPLAYERRACECARS, localRing + 1) - 1 and frees those slots.
void ControlFrames_Advance(uint32_t frameNumber);
ControlState ControlFrames_Get(int32_t player);
void ControlFrames_Stop();
void ControlFrames_Release();
bool ControlFrames_Stopped();
int32_t ControlFrames_Available();
void ControlFrames_AddAvailable(int32_t n);
int32_t ControlFrames_Consumed();
// Publishes the frames of the poll just made (timer thread, or the main
// thread under LOCKSIM).
void ControlFrames_Publish();

// The set-up values the producers read, copied from the game-setup block on
// the main thread before the frames flow (race start-up, after options).
//
// Rings are indexed by player: ring p holds the frames of the car whose human
// index is p (the p-th Human car of the set-up), which is the frame the car's
// controls read.  A network race numbers its player cars 0..n-1 and sends
// LOCAL_CAR's frames; one player at this machine puts its frames into
// `localRing`, the human index of LOCAL_CAR.  The race loop consumes rings
// 0 .. max(NUMPLAYERRACECARS, localRing + 1) - 1, so every ring filled here
// is also emptied.
struct ControlFramesSetup {
  int32_t commMode = 0;
  int32_t playerCars = 1;  // NUMPLAYERRACECARS
  int32_t localCar = 0;
  int32_t feGameType = 0;
  int32_t lockSim = 0;
  int32_t localRing = 0;   // ControlFrames_LocalRing(LOCAL_CAR)
};
void ControlFrames_Prepare(const ControlFramesSetup& setup);
// The ring of the set-up's car `localCar`: the number of Human cars before it
// among the set-up's cars, or 0 when it is not a Human car of the set-up.
int32_t ControlFrames_LocalRing(int32_t localCar);
ControlFramesSetup ControlFrames_Setup();
// False, with a message, for set-ups whose frames would never be released:
// COMM_MODE 0 with two player cars, COMM_MODE 1 with one.
bool ControlFrames_CheckSetup(int32_t commMode, int32_t playerCars);
// The race-over flag the producers test (the race session keeps it here).
void ControlFrames_SetRaceOver(bool over);

// ---- game clock ----
// Registers the step with the timer (clears all counts on first install);
// always clears the suspend flag and the 128 Hz count.
void GameClock_Start();
void GameClock_Stop();
bool GameClock_Installed();
// One 128 Hz timer step.
void GameClock_Step();
// Steps the clock makes in a network game for a pacing difference
// d = 128 x race time (ms) - pacing total, given the hold count (updated).
int32_t GameClock_PaceSteps(int64_t d, int32_t* holdCount);
// The suspend ("stop") flag: the clock counts nothing while it is set.
void GameClock_SetSuspended(bool on);
bool GameClock_Suspended();
int32_t GameClock_Count128();
// Waits until the 128 Hz count differs from seen or the clock stops, at
// most maxMs on the wait clock, sleeping between wake-ups; returns at once
// when no timer drives the clock.
void GameClock_WaitForStep(int32_t seen, int32_t maxMs);
// Wakes every waiter so it tests the count again (each step does this).
void GameClock_WakeWaiters();

// The clock GameClock_WaitForStep reads and sleeps on.
class GameClockWaitClock {
 public:
  virtual ~GameClockWaitClock() = default;
  virtual int64_t now_ms() = 0;
  // Called with `lock` held: sleeps on `wake` until woken (it may wake
  // early) or the clock reaches untilMs, and returns with `lock` held.
  virtual void sleep_until_ms(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              int64_t untilMs) = 0;
};
// Installs the wait clock (null: the steady clock); returns the previous one.
GameClockWaitClock* GameClock_SetWaitClock(GameClockWaitClock* clock);
// A lockstep network race's clock stands a second past the game's frames
// until more come (the host's program stalled): true while it does.
bool GameClock_WaitsForFrames();
int32_t GameClock_Count64();      // since clock start
int32_t GameClock_Count64Loop();  // since the race loop started
void GameClock_ResetCount64Loop();
int32_t GameClock_Count32();
int32_t GameClock_PollCount();
// Poll n has been stored; the count becomes n (one producer at a time).
void GameClock_CommitPoll(int32_t n);

// How the clock's step is driven: registered with a timer by Start/Stop.
// Tests install null hooks and call GameClock_Step themselves.
struct GameClockTimerHooks {
  void (*add)(void (*step)());
  void (*remove)(void (*step)());
};
void GameClock_SetTimerHooks(const GameClockTimerHooks& hooks);
