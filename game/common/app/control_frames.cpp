/*
 * Carries sampled controls from the timer to the race and keeps the clock that paces them.
 * GameClock_Step derives 64 Hz and 32 Hz counts from a 128 Hz count, and on a 32 Hz tick polls the
 * controls and publishes a frame. That frame goes to the network session or into a per-player
 * ring, from which ControlFrames_Advance copies it to the state that ControlFrames_Get returns.
 * ControlFrames_Prepare supplies the settings that choose the route. The stop gate starts closed,
 * so nothing is published until ControlFrames_Reset or ControlFrames_Release opens it.
 */
#include "game/common/app/control_frames.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "game/common/app/controls.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

// A slot belongs to the writer while valid is 0 and to the reader while it is 1. Each side changes
// the flag last, with release order, so the other never takes over a half-finished slot.
struct Ring {
  std::atomic<uint32_t> frame[kControlRingSize];
  std::atomic<uint8_t> valid[kControlRingSize];
  std::atomic<uint32_t> writeIndex;
};

Ring gRings[kControlPlayers];
std::atomic<uint32_t> gCurrent[kControlPlayers];
std::atomic<int32_t> gConsumed{0};
std::atomic<int32_t> gAvailable{0};
std::atomic<bool> gStopped{true};
std::atomic<bool> gRaceOver{false};

std::atomic<int32_t> gCommMode{0}, gPlayerCars{1}, gLocalCar{0}, gFeGameType{0}, gLockSim{0},
    gLocalRing{0};

// Game clock.
std::atomic<bool> gInstalled{false};
std::atomic<bool> gSuspended{false};
std::atomic<int32_t> gCount128{0}, gCount64{0}, gCount64Loop{0}, gCount32{0}, gPolls{0};
// Steps made so far times 1000, the same scale as 128 times the race time in milliseconds.
int64_t gPaceTotal = 0;  // timer thread only
// How far (64 Hz ticks) a lockstep race's clock runs past its frames.
constexpr int64_t kLockstepLeadTicks = 64;
int32_t gHold = 0;       // timer thread only
GameClockTimerHooks gHooks{nullptr, nullptr};
// Wakes a race loop waiting for the next 128 Hz step.
std::mutex gStepLock;
std::condition_variable gStepWake;

// The steady clock: the waiter sleeps on the condition variable until woken
// or the time-out.
class SteadyWaitClock : public GameClockWaitClock {
 public:
  int64_t now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleep_until_ms(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                      int64_t untilMs) override {
    wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(untilMs)));
  }
};
SteadyWaitClock gSteadyWait;
std::atomic<GameClockWaitClock*> gWaitClock{&gSteadyWait};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void ControlFrames_Reset() {
  for (Ring& r : gRings) {
    for (int i = 0; i < kControlRingSize; ++i) {
      r.frame[i].store(0, std::memory_order_relaxed);
      // Slot 0 starts as a ready zero frame and writing starts at slot 1, so the first sampled
      // frame becomes frame 1.
      r.valid[i].store(i == 0 ? 1 : 0, std::memory_order_release);
    }
    r.writeIndex.store(1, std::memory_order_release);
  }
  for (auto& c : gCurrent) c.store(0, std::memory_order_relaxed);
  gConsumed.store(0);
  gAvailable.store(0);
  gStopped.store(false);
}

bool ControlFrames_Put(int32_t player, const ControlState& frame) {
  if (player < 0 || player >= kControlPlayers) {
    KILN_ERROR("ControlFrames_Put - no ring for player %d\n", player);
    return false;
  }
  Ring& r = gRings[player];
  const uint32_t w = r.writeIndex.load(std::memory_order_relaxed);
  const uint32_t slot = w % kControlRingSize;
  // The slot has not been consumed yet: the new frame is refused and the write index stays, so no
  // waiting frame is overwritten.
  if (r.valid[slot].load(std::memory_order_acquire)) return false;
  r.frame[slot].store(frame.Pack(), std::memory_order_relaxed);
  r.valid[slot].store(1, std::memory_order_release);
  r.writeIndex.store(w + 1, std::memory_order_relaxed);
  // With two local players a frame counts once, when player 1's half is stored; player 0's half
  // alone does not count.
  if (gCommMode.load(std::memory_order_relaxed) == 1 && player != 0) gAvailable.fetch_add(1);
  return true;
}

void ControlFrames_Advance(uint32_t frameNumber) {
  const uint32_t slot = frameNumber % kControlRingSize;
  int32_t players = gPlayerCars.load(std::memory_order_relaxed);
  const int32_t localRing = gLocalRing.load(std::memory_order_relaxed);
  // The local ring is advanced even when it lies beyond the player count: 1 player car with local
  // ring 2 gives 3 rings.
  if (players < localRing + 1) players = localRing + 1;
  players = Clamp(players, 0, kControlPlayers);
  for (int32_t p = 0; p < players; ++p) {
    Ring& r = gRings[p];
    (void)r.valid[slot].load(std::memory_order_acquire);
    gCurrent[p].store(r.frame[slot].load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Frees the slot only after its frame is copied, since the writer may refill it at once.
    r.valid[slot].store(0, std::memory_order_release);
  }
  gConsumed.fetch_add(1);
}

ControlState ControlFrames_Get(int32_t player) {
  if (player < 0 || player >= kControlPlayers) return ControlState{};
  return ControlState::Unpack(gCurrent[player].load(std::memory_order_relaxed));
}

void ControlFrames_Stop() { gStopped.store(true); }
void ControlFrames_Release() { gStopped.store(false); }
bool ControlFrames_Stopped() { return gStopped.load(); }
int32_t ControlFrames_Available() { return gAvailable.load(); }
void ControlFrames_AddAvailable(int32_t n) { gAvailable.fetch_add(n); }
int32_t ControlFrames_Consumed() { return gConsumed.load(); }
void ControlFrames_SetRaceOver(bool over) { gRaceOver.store(over); }

void ControlFrames_Prepare(const ControlFramesSetup& s) {
  gCommMode.store(s.commMode);
  gPlayerCars.store(s.playerCars);
  gLocalCar.store(s.localCar);
  gFeGameType.store(s.feGameType);
  gLockSim.store(s.lockSim);
  // Clamped to a valid ring, so ControlFrames_Setup may return a different ring from the one
  // passed in.
  gLocalRing.store(Clamp(s.localRing, 0, kControlPlayers - 1));
}

ControlFramesSetup ControlFrames_Setup() {
  return ControlFramesSetup{gCommMode.load(), gPlayerCars.load(), gLocalCar.load(),
                            gFeGameType.load(), gLockSim.load(), gLocalRing.load()};
}

// Rings are numbered by human cars in order, not by car index. With cars human, non-human, human,
// local car 2 gets ring 1. A local car that is out of range or not human gets ring 0.
int32_t ControlFrames_LocalRing(int32_t localCar) {
  const int32_t cars = Clamp(gGameSetup.numCars, 0, kGameSetupNumCars);
  if (localCar < 0 || localCar >= cars || !(gGameSetup.cars[localCar].carClass & kClassHuman))
    return 0;
  int32_t ring = 0;
  for (int32_t i = 0; i < localCar; ++i)
    if (gGameSetup.cars[i].carClass & kClassHuman) ++ring;
  return ring;
}

bool ControlFrames_CheckSetup(int32_t commMode, int32_t playerCars) {
  // With two cars in mode 0, ControlFrames_Publish would fill both rings, but ControlFrames_Put
  // counts frames only in mode 1, so none would become available.
  if (commMode == 0 && playerCars > 1) {
    KILN_ERROR("ControlFrames_CheckSetup - COMM_MODE 0 cannot drive %d player cars; use "
               "COMM_MODE 1 for two players at one machine\n", playerCars);
    return false;
  }
  if (commMode == 1 && playerCars < 2) {
    KILN_ERROR("ControlFrames_CheckSetup - COMM_MODE 1 needs two player cars "
               "(NUMPLAYERRACECARS is %d)\n", playerCars);
    return false;
  }
  return true;
}

void ControlFrames_Publish() {
  if (gStopped.load() || gRaceOver.load()) return;
  const int32_t commMode = gCommMode.load(std::memory_order_relaxed);
  const int32_t localCar = gLocalCar.load(std::memory_order_relaxed);
  if (commMode > 1) {
    NetSession* s = NetSession_Get();
    // A connected session takes the frame instead of a local ring. Without one, control falls
    // through to the one-player path at the end.
    if (s && s->Connected()) {
      NetSession_SendControls(Controls_SampledFrame(0), localCar);
      return;
    }
  } else if (gPlayerCars.load(std::memory_order_relaxed) > 1) {
    if (ControlFrames_Put(0, Controls_SampledFrame(0))) ControlFrames_Put(1, Controls_SampledFrame(1));
    return;
  }
  // One player at this machine: only a stored frame is counted, so the race
  // never advances onto a slot that was not written.
  const int32_t ring = gLocalRing.load(std::memory_order_relaxed);
  if (ControlFrames_Put(ring, Controls_SampledFrame(0))) gAvailable.fetch_add(1);
}

// ---- game clock ----

void GameClock_SetTimerHooks(const GameClockTimerHooks& hooks) { gHooks = hooks; }

// Calling this on an installed clock only lifts the suspension and restarts the 128 Hz count; the
// other counts and the pacing state carry on.
void GameClock_Start() {
  gSuspended.store(false);
  gCount128.store(0);
  if (!gInstalled.load()) {
    gCount64.store(0);
    gCount64Loop.store(0);
    gCount32.store(0);
    gPolls.store(0);
    // These two are plain integers, so they are reset before the hook lets the timer call the
    // step.
    gPaceTotal = 0;
    gHold = 0;
    gInstalled.store(true);
    if (gHooks.add) gHooks.add(&GameClock_Step);
  }
}

void GameClock_Stop() {
  if (!gInstalled.load()) return;
  if (gHooks.remove) gHooks.remove(&GameClock_Step);
  // Cleared before the wake-up, because a waiter that still saw the clock installed would go back
  // to sleep until its time-out.
  gInstalled.store(false);
  GameClock_WakeWaiters();
}

bool GameClock_Installed() { return gInstalled.load(); }

// Picks 0, 1 or 2 steps from d, the lag behind race time in thousandths of a step. After a
// correction the next four calls make single steps whatever d is, so the clock shifts by at most
// one step in five calls.
int32_t GameClock_PaceSteps(int64_t d, int32_t* hold) {
  if (*hold != 0) {
    *hold -= 1;
    return 1;
  }
  if (d < 0) {
    *hold = 4;
    return 0;
  }
  if (d > 1000) {
    *hold = 4;
    return 2;
  }
  return 1;
}

// One host frame spans two 64 Hz ticks: with hostFrames at 100, the clock waits from count 264 on.
bool GameClock_WaitsForFrames() {
  NetSession* s = NetSession_Get();
  return s && s->InGame() && s->lockstep.load() && !s->unpaced.load() &&
         int64_t(gCount64.load()) >= 2 * int64_t(s->hostFrames.load()) + kLockstepLeadTicks;
}

void GameClock_Step() {
  if (gSuspended.load()) return;
  int32_t n = 1;
  if (gFeGameType.load(std::memory_order_relaxed) == 3) {
    NetSession* s = NetSession_Get();
    if (gStopped.load()) return;
    if (s && s->InGame() && s->hold.load()) return;
    // A lockstep race waits for its slowest member: its clock runs no
    // further than a second past the game's frames, so a stall of the game
    // (the host's program stopped or starved) stops it too, and the race
    // goes on with the frames when they come again.  Left to run on, the
    // clock would leave the frames behind, and the network watch would count
    // this machine out of the game (on every machine of the game at once).
    if (GameClock_WaitsForFrames()) return;
    const int64_t t = NetSession_GetRaceTime();
    // At 1000 ms the target is 128000. With 126 steps made, d is 2000 and two steps follow; with
    // 129 made, d is -1000 and none does, unless a hold is running.
    n = GameClock_PaceSteps(128 * t - gPaceTotal, &gHold);
    gPaceTotal += 1000 * int64_t(n);
    if (n == 0) return;
  }
  // Steps are made singly so a double step skips no derived tick: from 3, the counts 4 and 5 are
  // both visited, and 4 brings the 64 Hz tick.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c128 = gCount128.fetch_add(1) + 1;
    if (c128 % 2 != 0) continue;
    const int32_t c64 = gCount64.fetch_add(1) + 1;
    gCount64Loop.fetch_add(1);
    if (c64 % 2 != 0) continue;
    gCount32.fetch_add(1);
    // With the lock set, the clock still counts but controls are neither polled nor published.
    if (!gLockSim.load(std::memory_order_relaxed)) {
      Controls_Poll();
      ControlFrames_Publish();
    }
  }
  GameClock_WakeWaiters();
}

void GameClock_WakeWaiters() {
  {
    // Taken so that a waiter between its test and its sleep cannot miss it.
    std::lock_guard<std::mutex> hold(gStepLock);
  }
  gStepWake.notify_all();
}

// Returns the previous clock so a caller can put it back; null selects the steady clock. Only the
// pointer is kept, so the clock must outlive its use.
GameClockWaitClock* GameClock_SetWaitClock(GameClockWaitClock* clock) {
  return gWaitClock.exchange(clock ? clock : &gSteadyWait);
}

void GameClock_WaitForStep(int32_t seen, int32_t maxMs) {
  // Only a timer advances the clock while the caller waits; without one
  // (tests step it by hand) there is nothing to wait for.
  if (!gInstalled.load() || !gHooks.add) return;
  // Read once, so the deadline and the sleeps use the same clock even if another is set meanwhile.
  GameClockWaitClock* clock = gWaitClock.load();
  const int64_t until = clock->now_ms() + (maxMs > 0 ? maxMs : 0);
  std::unique_lock<std::mutex> hold(gStepLock);
  // Tested again after each wake-up, since a wake-up need not mean a step. If the count has
  // already left seen, or maxMs is 0 or less, there is no sleep.
  while (gCount128.load() == seen && gInstalled.load() && clock->now_ms() < until)
    clock->sleep_until_ms(hold, gStepWake, until);
}

void GameClock_SetSuspended(bool on) { gSuspended.store(on); }
bool GameClock_Suspended() { return gSuspended.load(); }
int32_t GameClock_Count128() { return gCount128.load(); }
int32_t GameClock_Count64() { return gCount64.load(); }
int32_t GameClock_Count64Loop() { return gCount64Loop.load(); }
void GameClock_ResetCount64Loop() { gCount64Loop.store(0); }
int32_t GameClock_Count32() { return gCount32.load(); }
int32_t GameClock_PollCount() { return gPolls.load(); }
// Release order lets a thread that reads the new count also see what was written before the
// commit.
void GameClock_CommitPoll(int32_t n) { gPolls.store(n, std::memory_order_release); }
