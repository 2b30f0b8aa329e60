// tsan: the control-frame ring between the game clock's timer thread and the race loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

ControlState Frame(uint8_t n) { return ControlState{uint8_t(n << 3), int8_t(n), n, uint8_t(n + 1)}; }

std::atomic<int32_t> gScripted{0};
uint64_t Scripted(int32_t poll, ControlState frames[2]) {
  frames[0] = Frame(static_cast<uint8_t>(poll & 0x1F));
  frames[1] = Frame(static_cast<uint8_t>((poll + 7) & 0x1F));
  gScripted.fetch_add(1);
  return poll == 5 ? kActionExit : 0;
}

class ControlFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_errors();
    GameClock_Stop();
    GameClock_SetTimerHooks(GameClockTimerHooks{nullptr, nullptr});
    ControlFrames_SetRaceOver(false);
    Prepare(0, 1, 0, 0);
    ControlFrames_Reset();
    Controls_SetSource(&Scripted);
  }
  void TearDown() override {
    Controls_SetSource(nullptr);
    GameClock_Stop();
    NetSession_Register(nullptr);
  }
  static void Prepare(int comm, int players, int local, int type, int lockSim = 0) {
    ControlFramesSetup s;
    s.commMode = comm;
    s.playerCars = players;
    s.localCar = local;
    s.feGameType = type;
    s.lockSim = lockSim;
    ControlFrames_Prepare(s);
  }
};

TEST_F(ControlFramesTest, ResetGivesNeutralFirstFrameAndSlotOne) {
  ControlFrames_Put(0, Frame(3));  // slot 1
  ControlFrames_Advance(0);
  EXPECT_EQ(ControlFrames_Get(0), ControlState{});
  ControlFrames_Advance(1);
  EXPECT_EQ(ControlFrames_Get(0), Frame(3));
  EXPECT_EQ(ControlFrames_Consumed(), 2);
  EXPECT_FALSE(ControlFrames_Stopped());
}

TEST_F(ControlFramesTest, RingFullRefusesThe129thPut) {
  // Slot 0 holds the neutral frame; 127 puts fill slots 1..127, the 128th
  // put wraps to slot 0 (still valid) and is refused, so is every later one.
  for (int i = 1; i <= 127; ++i) ASSERT_TRUE(ControlFrames_Put(2, Frame(uint8_t(i & 0x1F))));
  EXPECT_FALSE(ControlFrames_Put(2, Frame(1)));
  ControlFrames_Advance(0);  // frees slot 0 of players 0 (only one player car)
  EXPECT_FALSE(ControlFrames_Put(2, Frame(1)));  // player 2's ring is not advanced
  Prepare(0, 3, 0, 0);
  ControlFrames_Advance(128);  // slot 0 again, now for players 0..2
  EXPECT_TRUE(ControlFrames_Put(2, Frame(9)));
  EXPECT_FALSE(ControlFrames_Put(8, Frame(1)));
  EXPECT_TRUE(error_contains("no ring for player 8"));
}

TEST_F(ControlFramesTest, AdvanceReadsSlotModulo128) {
  Prepare(0, 1, 0, 0);
  for (int i = 1; i <= 2; ++i) ControlFrames_Put(0, Frame(uint8_t(i)));
  ControlFrames_Advance(130);  // slot 2
  EXPECT_EQ(ControlFrames_Get(0), Frame(2));
}

TEST_F(ControlFramesTest, OfflineCountsOnlyStoredFrames) {
  // COMM_MODE 0, one player: frames go to the local player's ring.
  Prepare(0, 1, 3, 0);
  for (int i = 0; i < 200; ++i) {
    Controls_Poll();
    ControlFrames_Publish();
  }
  // Ring of car 3: slot 0 valid from the reset, 127 stored, the rest refused.
  EXPECT_EQ(ControlFrames_Available(), 127);
  ControlFrames_Stop();
  Controls_Poll();
  ControlFrames_Publish();
  EXPECT_EQ(ControlFrames_Available(), 127);
  ControlFrames_Release();
  ControlFrames_SetRaceOver(true);
  ControlFrames_Publish();
  EXPECT_EQ(ControlFrames_Available(), 127);
  ControlFrames_SetRaceOver(false);
}

TEST_F(ControlFramesTest, TheLocalPlayersRingIsTheOneTheRaceConsumesAndTheCarReads) {
  // An offline race whose human car is not car 0 runs for good: every frame
  // published is consumed, and the frames reach the ring of the car's human
  // index (the frame its controls read).
  struct Case {
    int32_t classes[3];
    int32_t localCar;
    int32_t ring;
  } cases[] = {
      {{2, 1, 2}, 1, 0},  // car 0 AI, car 1 Human: the first human
      {{1, 1, 2}, 1, 1},  // two Human cars, the second local
      {{2, 2, 1}, 2, 0},
      {{1, 2, 2}, 0, 0},  // the usual set-up
      {{2, 2, 2}, 1, 0},  // no Human car: the frames drive nobody
      {{2, 1, 2}, 7, 0},  // not a car of the set-up
  };
  for (const Case& c : cases) {
    GameSetup_ClearBlock();
    gGameSetup.numCars = 3;
    for (int i = 0; i < 3; ++i) gGameSetup.cars[i].carClass = c.classes[i];
    EXPECT_EQ(ControlFrames_LocalRing(c.localCar), c.ring) << c.localCar;
  }
  GameSetup_ClearBlock();
  gGameSetup.numCars = 2;
  gGameSetup.cars[0].carClass = 1;
  gGameSetup.cars[1].carClass = 1;
  ControlFramesSetup s;
  s.commMode = 0;
  s.playerCars = 1;
  s.localCar = 1;
  s.localRing = ControlFrames_LocalRing(1);
  ControlFrames_Prepare(s);
  ControlFrames_Reset();
  // A race of 300 polls (600 ticks): each poll's frame is stored and counted,
  // and the race consumes it.
  uint32_t frame = 0;
  ControlFrames_Advance(frame);  // the neutral first frame
  for (int32_t poll = 1; poll <= 300; ++poll) {
    Controls_Poll();
    ControlFrames_Publish();
    ASSERT_EQ(ControlFrames_Available(), poll) << "frame dropped at poll " << poll;
    ControlFrames_Advance(++frame);
    EXPECT_EQ(ControlFrames_Get(1), Controls_SampledFrame(0)) << poll;
  }
  GameSetup_ClearBlock();
}

TEST_F(ControlFramesTest, TwoPlayersAtOneMachine) {
  Prepare(1, 2, 0, 0);
  Controls_Poll();
  ControlFrames_Publish();
  EXPECT_EQ(ControlFrames_Available(), 1);  // one per pair of puts
  ControlFrames_Advance(1);
  EXPECT_EQ(ControlFrames_Get(0), Controls_SampledFrame(0));
  EXPECT_EQ(ControlFrames_Get(1), Controls_SampledFrame(1));
  // When player 0's put fails, player 1's frame is not put.
  for (int i = 0; i < 127; ++i) ControlFrames_Put(0, Frame(1));
  const int before = ControlFrames_Available();
  Controls_Poll();
  ControlFrames_Publish();
  EXPECT_EQ(ControlFrames_Available(), before);
}

TEST_F(ControlFramesTest, SetupsThatNeverAdvanceAreRefused) {
  EXPECT_TRUE(ControlFrames_CheckSetup(0, 1));
  EXPECT_TRUE(ControlFrames_CheckSetup(0, 0));
  EXPECT_TRUE(ControlFrames_CheckSetup(1, 2));
  EXPECT_TRUE(ControlFrames_CheckSetup(4, 1));
  EXPECT_FALSE(ControlFrames_CheckSetup(0, 2));
  EXPECT_TRUE(error_contains("COMM_MODE 0 cannot drive 2 player cars"));
  EXPECT_FALSE(ControlFrames_CheckSetup(1, 1));
  EXPECT_TRUE(error_contains("COMM_MODE 1 needs two player cars"));
}

TEST_F(ControlFramesTest, ClockCountsAndPolls) {
  GameClock_Start();
  const int32_t polls = GameClock_PollCount();
  for (int i = 0; i < 128; ++i) GameClock_Step();
  EXPECT_EQ(GameClock_Count128(), 128);
  EXPECT_EQ(GameClock_Count64(), 64);
  EXPECT_EQ(GameClock_Count64Loop(), 64);
  EXPECT_EQ(GameClock_Count32(), 32);
  EXPECT_EQ(GameClock_PollCount() - polls, 32);
  EXPECT_EQ(ControlFrames_Available(), 32);
  // Under LOCKSIM the clock counts but neither polls nor publishes.
  Prepare(0, 1, 0, 0, 1);
  for (int i = 0; i < 8; ++i) GameClock_Step();
  EXPECT_EQ(GameClock_Count32(), 34);
  EXPECT_EQ(GameClock_PollCount() - polls, 32);
  // Suspended: nothing counts.
  GameClock_SetSuspended(true);
  GameClock_Step();
  EXPECT_EQ(GameClock_Count128(), 136);
  GameClock_SetSuspended(false);
  // Start again while installed keeps the 64 Hz counts, clears the 128 Hz one.
  GameClock_Start();
  EXPECT_EQ(GameClock_Count128(), 0);
  EXPECT_EQ(GameClock_Count64(), 68);
  GameClock_Stop();
  GameClock_Start();
  EXPECT_EQ(GameClock_Count64(), 0);
  EXPECT_EQ(GameClock_PollCount(), 0);
}

TEST_F(ControlFramesTest, NetworkPacingTable) {
  struct Row {
    int64_t d;
    int32_t hold, steps, holdAfter;
  } rows[] = {
      {0, 0, 1, 0},     {1000, 0, 1, 0}, {1001, 0, 2, 4}, {-1, 0, 0, 4},
      {-5000, 3, 1, 2}, {5000, 1, 1, 0}, {999, 0, 1, 0},  {-1, 1, 1, 0},
  };
  for (const Row& r : rows) {
    int32_t hold = r.hold;
    EXPECT_EQ(GameClock_PaceSteps(r.d, &hold), r.steps) << r.d << " " << r.hold;
    EXPECT_EQ(hold, r.holdAfter);
  }
}

TEST_F(ControlFramesTest, NetworkClockWithRaceTimeZeroRunsFourOfFive) {
  Prepare(4, 1, 0, 3);
  GameClock_Start();
  for (int i = 0; i < 100; ++i) GameClock_Step();
  EXPECT_EQ(GameClock_Count128(), 80);
  // Stopped frames hold a network clock.
  ControlFrames_Stop();
  GameClock_Step();
  EXPECT_EQ(GameClock_Count128(), 80);
  ControlFrames_Release();
  // So does the session's hold flag while in a race.
  NetSession s;
  s.hasConnection = true;
  s.joined = true;
  s.localSlot = 0;
  s.hold = true;
  NetSession_Register(&s);
  for (int i = 0; i < 10; ++i) GameClock_Step();
  EXPECT_EQ(GameClock_Count128(), 80);
  NetSession_Register(nullptr);
}

// A lockstep race waits for its frames: its clock runs up to a second (64
// ticks) past the frames received and stands there until more come, however
// far the race time (here held far ahead, as after the host's stall) has
// gone.  A positional race's clock, and an unpaced one's, are not held.
TEST_F(ControlFramesTest, ALockstepRacesClockRunsASecondPastItsFramesAndWaits) {
  struct Case {
    const char* what;
    bool lockstep, unpaced;
  } cases[] = {{"lockstep", true, false}, {"positional", false, false}, {"unpaced", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(4, 1, 0, 3);
    GameClock_Stop();
    GameClock_Start();
    NetSession s;
    s.hasConnection = true;
    s.joined = true;
    s.localSlot = 0;
    s.lockstep = c.lockstep;
    s.unpaced = c.unpaced;
    s.hostFrames = 10;
    // The race time is far ahead: the clock would step every time.
    s.hostStartTime = -1000000;
    NetSession_Register(&s);
    const bool held = c.lockstep && !c.unpaced;
    for (int i = 0; i < 400; ++i) GameClock_Step();
    if (held)
      EXPECT_EQ(GameClock_Count64(), 2 * 10 + 64);
    else
      EXPECT_GT(GameClock_Count64(), 200);
    // More frames: it goes on with them.
    s.hostFrames = 30;
    for (int i = 0; i < 400; ++i) GameClock_Step();
    if (held)
      EXPECT_EQ(GameClock_Count64(), 2 * 30 + 64);
    else
      EXPECT_GT(GameClock_Count64(), 400);
    NetSession_Register(nullptr);
  }
}

// A network race's first frames may come while this machine still waits in
// the start barrier (another player passed it first and started the game's
// clock): they are the race's first frames, kept, so that every machine
// steps the same frame at the same tick; the game clock waits meanwhile.
TEST_F(ControlFramesTest, FramesThatComeDuringTheStartBarrierAreTheRacesFirst) {
  static uint8_t frame[NETFRAME_ROOMBYTES] = {};
  NetFramePack(ControlState{0, 20, 100, 0}, false, frame);  // seat 0: the other player
  class EarlyFrames : public NetSession {
   public:
    EarlyFrames() {
      hasConnection = true;
      joined = true;
      localSlot = 1;
      for (int32_t slot : {0, 1}) {
        NetPlayer p;
        p.slot = slot;
        p.carIndex = slot;
        players.push_back(p);
      }
      presenceMask = 3;
    }
    int32_t WaitForAllPlayers() override {
      ReceiveFrames(frame);
      // The game clock's timer goes on ticking meanwhile.
      const int32_t before = GameClock_Count128();
      for (int i = 0; i < 50; ++i) GameClock_Step();
      clockSteps = GameClock_Count128() - before;
      return 1;
    }
    int32_t clockSteps = -1;
  } net;
  NetSession_Register(&net);
  Prepare(3, 2, 1, 3, 1);
  ControlFrames_Stop();  // as the race's loading leaves the rings
  RaceLoop_StartFrames(&net);
  EXPECT_EQ(net.hostFrames.load(), 2);
  // The clock stood still in the barrier: it paces the race from the game's
  // clock start, and steps counted before would hold the race's polls back.
  EXPECT_EQ(net.clockSteps, 0);
  EXPECT_FALSE(net.hold.load());
  ControlFrames_Advance(0);  // the rings' neutral first frame
  ControlFrames_Advance(1);
  const ControlState first = NetFrameUnpack(frame);
  EXPECT_EQ(ControlFrames_Get(0).steering, first.steering);
  EXPECT_EQ(ControlFrames_Get(0).throttle, first.throttle);
  EXPECT_NE(first.throttle, 0);
}

TEST(RaceLoopRules, StepsDueTable) {
  struct Row {
    RacePacing pacing;
    int32_t host, c, expect;
  } rows[] = {
      {RacePacing::Lockstep, 10, 100, 20},
      {RacePacing::Lockstep, 100, 30, 29},
      {RacePacing::Lockstep, 0, 5, 0},
      {RacePacing::Lockstep, 0, 0, -1},
      {RacePacing::Positional, 0, 30, 29},
      {RacePacing::Positional, 50, 1, 0},
      {RacePacing::Unpaced, 10, 3, 20},  // the frames back, not the clock
      {RacePacing::Unpaced, 0, 500, 0},
  };
  for (const Row& r : rows) {
    OfflinePacing o;
    EXPECT_EQ(RaceLoop_StepsDue(r.pacing, r.host, r.c, 0, 0, false, &o), r.expect);
  }
  // Offline: after frame k arrives steps up to 2k are due at once, 2k + 1
  // with the next 64 Hz tick.
  OfflinePacing o{0 + 10000, 0};
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 0, 0, false, &o), 0);
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 1, 2, false, &o), 2);  // frame 1
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 1, 2, false, &o), 2);  // no progress
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 1, 3, false, &o), 3);  // next 64 Hz tick
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 2, 4, false, &o), 4);  // frame 2
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 2, 5, false, &o), 5);
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 2, 9, false, &o), 5);  // never past 2k + 1
  // LOCKSIM: two steps per frame, whatever the clock does.
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 3, 500, true, &o), 6);
  EXPECT_EQ(RaceLoop_StepsDue(RacePacing::Offline, 0, 0, 3, 900, true, &o), 6);
}

// Under LOCKSIM a network race polls once per 32 Hz step of its clock, not
// once per pass: the publisher turns every two polls into a frame for the
// others, so polling faster would send frames ahead of the room's rate.
TEST(RaceLoopRules, LockSimPollsFollowTheClockInANetworkRace) {
  struct Row {
    RacePacing pacing;
    int32_t count32, published, expect, publishedAfter;
  } rows[] = {
      {RacePacing::Offline, 0, 0, 1, 0},       // offline: one every pass
      {RacePacing::Offline, 50, 3, 1, 3},
      {RacePacing::Lockstep, 10, 10, 0, 10},   // no new step: none
      {RacePacing::Lockstep, 11, 10, 1, 11},
      {RacePacing::Lockstep, 13, 10, 3, 13},
      {RacePacing::Positional, 12, 10, 2, 12},
      {RacePacing::Lockstep, 100, 10, 8, 100},  // a long stall: the newest 8
      {RacePacing::Lockstep, 9, 10, 0, 10},     // clock behind: none
  };
  for (const Row& r : rows) {
    int32_t published = r.published;
    EXPECT_EQ(RaceLoop_LockSimPolls(r.pacing, r.count32, &published), r.expect) << r.count32;
    EXPECT_EQ(published, r.publishedAfter) << r.count32;
  }
}

// An unpaced race (the machine's own game under LOCKSIM) polls ahead of the
// game's frames by a fixed window, whatever the clock: two polls make a
// frame the game answers at once.
TEST(RaceLoopRules, UnpacedPollsKeepAWindowAheadOfTheFrames) {
  struct Row {
    int32_t hostFrames, published, expect, publishedAfter;
  } rows[] = {
      {0, 0, 8, 8},     // the start: at most 8 a pass
      {0, 8, 8, 16},    // up to the window
      {0, 16, 0, 16},   // the window full: wait for frames
      {2, 16, 2, 18},   // one game frame back: one more frame out
      {40, 20, 8, 28},  // frames ahead of the polls (a restart): 8
      {10, 30, 0, 30},  // past the window: none
  };
  for (const Row& r : rows) {
    int32_t published = r.published;
    EXPECT_EQ(RaceLoop_UnpacedPolls(r.hostFrames, &published), r.expect) << r.hostFrames << " " << r.published;
    EXPECT_EQ(published, r.publishedAfter) << r.hostFrames << " " << r.published;
  }
  static_assert(RACELOOP_UNPACEDAHEAD == 16, "the table's window");
}

TEST(RaceLoopRules, PollBacklog) {
  struct Row {
    int32_t latest, next, first, last, nextAfter;
  } rows[] = {
      {10, 11, 11, 10, 11},  // nothing new
      {11, 11, 11, 11, 12},  // one poll
      {27, 11, 11, 27, 28},  // 17 waiting: all handled
      {28, 11, 28, 28, 29},  // 18 waiting: only the newest
      {100, 11, 100, 100, 101},
      {5, 9, 9, 8, 9},       // counter ahead: none
  };
  for (const Row& r : rows) {
    int32_t next = r.next;
    const PollRange p = RaceLoop_PollRange(r.latest, &next);
    EXPECT_EQ(p.first, r.first) << r.latest << " " << r.next;
    EXPECT_EQ(p.last, r.last);
    EXPECT_EQ(next, r.nextAfter);
  }
}

TEST(RaceLoopRules, ReplaySpeeds) {
  std::vector<int> quarter, half, normal, dbl, other;
  for (int s = 0; s < 8; ++s) {
    quarter.push_back(RaceLoop_ReplayTicks(1, s));
    half.push_back(RaceLoop_ReplayTicks(0, s));
    normal.push_back(RaceLoop_ReplayTicks(2, s));
    dbl.push_back(RaceLoop_ReplayTicks(3, s));
    other.push_back(RaceLoop_ReplayTicks(7, s));
  }
  EXPECT_EQ(quarter, (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(half, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(normal, (std::vector<int>(8, 1)));
  EXPECT_EQ(dbl, (std::vector<int>(8, 2)));
  EXPECT_EQ(other, (std::vector<int>(8, 0)));
}

// The HUD's frame count: control frames taken while running, the clock's
// 32 Hz steps while paused (from the first paused pass on), nothing for a
// clock that went back.
TEST(RaceLoopRules, HudFramesCountTheClockWhilePaused) {
  struct Pass {
    bool paused;
    int32_t count32, consumed, frames;
  };
  const Pass passes[] = {
      {false, 100, 10, 10},  // running: the frames taken
      {false, 105, 12, 12},
      {true, 106, 12, 12},   // the pause begins: nothing counted yet
      {true, 110, 12, 16},   // four 32 Hz steps while paused
      {true, 110, 12, 16},   // a pass with no clock step
      {true, 111, 12, 17},
      {false, 140, 13, 18},  // running again: the steps since are frames again
      {true, 150, 13, 18},
      {true, 149, 13, 18},   // a clock that went back adds nothing
      {true, 152, 13, 21},
  };
  HudFrameClock clock;
  for (size_t i = 0; i < std::size(passes); ++i) {
    const Pass& p = passes[i];
    HudFrameClock_Pass(&clock, p.paused, p.count32);
    EXPECT_EQ(HudFrameClock_Frames(clock, p.consumed), p.frames) << i;
  }
}

TEST(RaceLoopRules, ScreenshotTakesTheNextFreeNumber) {
  namespace fs = std::filesystem;
  const testing_support::TempDir tmp("shots");
  const std::string dir = tmp.slash();
  EXPECT_EQ(RaceLoop_ScreenshotName(dir.c_str()), dir + "Farwind00.tga");
  std::ofstream(dir + "Farwind00.tga") << "x";
  std::ofstream(dir + "Farwind01.tga") << "x";
  std::ofstream(dir + "Farwind03.tga") << "x";
  EXPECT_EQ(RaceLoop_ScreenshotName(dir.c_str()), dir + "Farwind02.tga");
  for (int i = 0; i <= 99; ++i) {
    char n[32];
    std::snprintf(n, sizeof(n), "Farwind%02d.tga", i);
    std::ofstream(dir + n) << "x";
  }
  EXPECT_EQ(RaceLoop_ScreenshotName(dir.c_str()), "");  // never overwrites
}

TEST_F(ControlFramesTest, ActionEdges) {
  GameClock_Start();  // poll numbers count from here
  for (int i = 0; i < 6; ++i) Controls_Poll();
  ASSERT_EQ(GameClock_PollCount(), 6);
  // The scripted source asks to exit at poll 5 only.
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(Controls_ExitHeld(n), n == 5) << n;
  EXPECT_TRUE(Controls_TestAction(5, kActionExit, true));
  EXPECT_FALSE(Controls_TestAction(6, kActionExit, true));
}

}  // namespace

// A wait clock that moves only when the test says so.  Its sleep counts
// itself and blocks until something wakes the waiters, so a wait that
// sleeps is seen asleep and one that spins never is.
class FakeWaitClock : public GameClockWaitClock {
 public:
  int64_t now_ms() override { return now_.load(); }
  void sleep_until_ms(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                      int64_t) override {
    sleeps_.fetch_add(1);
    wake.wait(lock);
  }
  // Time passes and the waiters look at the clock again.
  void advance(int64_t ms) {
    now_.fetch_add(ms);
    GameClock_WakeWaiters();
  }
  // Waits (bounded, as a guard only) until the waiter has gone to sleep n
  // times in all.
  bool asleep(int n) const {
    for (int i = 0; i < 20000 && sleeps_.load() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sleeps_.load() >= n;
  }
  std::atomic<int64_t> now_{1000};
  std::atomic<int> sleeps_{0};
};

// A race loop with nothing due sleeps until the clock's next step or its
// time-out instead of spinning; without a timer it does not wait.
TEST_F(ControlFramesTest, WaitForStepSleepsUntilTheNextStepOrItsTimeOut) {
  FakeWaitClock clock;
  GameClock_SetWaitClock(&clock);
  GameClock_Start();  // no timer: the wait returns at once
  const int32_t idle = GameClock_Count128();
  GameClock_WaitForStep(idle, 8);
  EXPECT_EQ(clock.sleeps_.load(), 0);
  GameClock_Stop();

  GameClock_SetTimerHooks(GameClockTimerHooks{[](void (*)()) {}, [](void (*)()) {}});
  GameClock_Start();
  enum End { kStep, kTimeOut, kStop };
  for (End end : {kStep, kTimeOut, kStop}) {
    clock.sleeps_.store(0);
    const int32_t before = GameClock_Count128();
    std::atomic<bool> back{false};
    std::thread waiter([&] {
      GameClock_WaitForStep(before, 8);
      back.store(true);
    });
    ASSERT_TRUE(clock.asleep(1)) << end;  // a spinning wait never sleeps
    EXPECT_FALSE(back.load()) << end;
    clock.advance(7);  // not yet due: it sleeps again
    ASSERT_TRUE(clock.asleep(2)) << end;
    EXPECT_FALSE(back.load()) << end;
    if (end == kStep) GameClock_Step();
    if (end == kTimeOut) clock.advance(1);
    if (end == kStop) GameClock_Stop();
    waiter.join();
    EXPECT_TRUE(back.load());
    EXPECT_EQ(GameClock_Count128(), before + (end == kStep ? 1 : 0)) << end;
  }
  GameClock_SetWaitClock(nullptr);
}
