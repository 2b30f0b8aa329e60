// The race side of the session: the start message, the race clock that
// follows the host's, finishes and places, barrier toggles and link grades.
// The session runs on a virtual millisecond clock over a capturing wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_stream.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "tests/common/error_capture.h"

namespace {

int64_t g_nowMs = 0;
int64_t VirtualNow() { return g_nowMs; }

struct Wire {
  std::vector<std::vector<uint8_t>> sent;
};
int32_t WireSend(void* h, const uint8_t* data, int32_t length) {
  static_cast<Wire*>(h)->sent.emplace_back(data, data + length);
  return 1;
}

struct RaceTest : ::testing::Test {
  Wire wire;
  NetSession s;
  void SetUp() override {
    g_nowMs = 50000;
    gGameSetup.commsPositional = 0;
    s.nowMs = VirtualNow;
    s.AttachClient(new CConClient(WireSend, &wire));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    s.Receive(&up);
    NetSession_Register(&s);
    Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
    Deliver(NETMSG_SEAT, 1, NETMSG_ABSENT, "Harbour");
    for (int32_t slot = 0; slot < 4; ++slot) Deliver(NETMSG_JOINED, slot, NETMSG_ABSENT, "P");
    for (NetPlayer& p : s.players) p.carIndex = p.slot;  // the race set-up's seating
  }
  void TearDown() override {
    NetSession_Register(nullptr);
    gGameSetup.commsPositional = 0;
  }
  void Deliver(uint8_t type, int32_t value, int32_t value32, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(buf, type, value, value32, text);
    ConmanEvent e{CONMAN_DATA, n, {}, buf};
    s.Receive(&e);
  }
  std::vector<std::vector<uint8_t>> Sent() {
    for (int i = 0; i < 8; ++i) s.Client()->Flush();
    return wire.sent;
  }
};

TEST(NetRaceClock, SetJumpsForwardAndSlowsByAMillisecondPerStep) {
  NetRaceClock c;
  c.Set(1000, 40);
  EXPECT_EQ(c.Now(40), 1000);
  EXPECT_EQ(c.Now(140), 1100);
  c.Slew(1500, 140);  // 400 ms ahead of it: jumps there
  EXPECT_EQ(c.Now(140), 1500);
  c.Slew(1490, 140);  // behind: one millisecond at a time
  EXPECT_EQ(c.Now(140), 1499);
  c.Slew(1499, 140);
  EXPECT_EQ(c.Now(140), 1499);
  // Across the 32-bit wrap of the tick count.
  c.Set(5, int32_t(0xFFFFFFF0u));
  EXPECT_EQ(c.Now(int32_t(0x00000010u)), 5 + 0x20);
}

TEST_F(RaceTest, TheStartSetsTheClockAndTheRaceTimeRunsFromTheHostsStart) {
  s.raceClock.Set(777, 0);
  s.barrierMask.store(0xFFFF);
  Deliver(NETMSG_START, 0, 90000, nullptr);  // the server's tick at the start
  EXPECT_TRUE(s.awaitingClock.load());
  EXPECT_EQ(s.barrierMask.load(), 0u);
  EXPECT_EQ(s.readyMask.load(), 0x0Fu);  // everybody joined is racing
  EXPECT_EQ(s.packerFill, 3);
  EXPECT_EQ(NetSession_GetRaceTime(), 0);  // no clock start yet
  Deliver(NETMSG_CLOCK_START, 0, 90200, nullptr);
  EXPECT_FALSE(s.awaitingClock.load());
  g_nowMs += 1000;
  EXPECT_EQ(NetSession_GetRaceTime(), 800);  // 90000 + 1000 - 90200
  // A later 197 tells who races (a late joiner's view); it moves no clock.
  s.readyMask.store(0x01);
  Deliver(NETMSG_CLOCK_START, 3, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(s.readyMask.load(), 0x09u);
  EXPECT_EQ(NetSession_GetRaceTime(), 800);
  // The host's clock pulls it forward at once, and back 1 ms per step.
  Deliver(NETMSG_HOST_CLOCK, 0, 91500, nullptr);
  s.SlewRaceClock();
  EXPECT_EQ(NetSession_GetRaceTime(), 1300);
  g_nowMs += 100;
  Deliver(NETMSG_HOST_CLOCK, 0, 91550, nullptr);  // 50 ms behind now
  for (int i = 0; i < 3; ++i) s.SlewRaceClock();
  EXPECT_EQ(NetSession_GetRaceTime(), 1397);
  // The clock start sent by the race loop: one byte, 197.
  wire.sent.clear();
  NetSession_SendClockStart();
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent().back(), (std::vector<uint8_t>{0xC5}));
}

// The host stalls (its program stopped: no host clock, no frame), and its
// clock, which does not count its own stall, comes again: a lockstep race's
// clock, which ran on meanwhile, goes back to it at once; a positional
// race's is slewed back a millisecond a step as before.
TEST_F(RaceTest, ALockstepRacesClockGoesBackToTheHostsAfterTheHostsStall) {
  for (const bool lockstep : {true, false}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "positional");
    s.lockstep.store(lockstep);
    Deliver(NETMSG_START, 0, 90000, nullptr);
    Deliver(NETMSG_CLOCK_START, 0, 90000, nullptr);
    Deliver(NETMSG_HOST_CLOCK, 0, 90000, nullptr);
    s.SlewRaceClock();
    g_nowMs += 900;
    s.SlewRaceClock();
    EXPECT_EQ(NetSession_GetRaceTime(), 900);
    // Seven seconds of the host's stall.
    for (int i = 0; i < 70; ++i) {
      g_nowMs += 100;
      s.SlewRaceClock();
    }
    EXPECT_EQ(NetSession_GetRaceTime(), 7900);
    // The host runs again; its clock went on a quarter of a second.
    Deliver(NETMSG_HOST_CLOCK, 0, 91250, nullptr);
    s.SlewRaceClock();
    EXPECT_EQ(NetSession_GetRaceTime(), lockstep ? 1250 : 7899);
    g_nowMs += 100;
    s.SlewRaceClock();
    EXPECT_EQ(NetSession_GetRaceTime(), lockstep ? 1350 : 7998);
  }
  s.lockstep.store(false);
}

// A player who left the game's last race (and stayed in its lobby) races
// the next one the host starts.
TEST_F(RaceTest, TheNextStartOfTheGameTakesBackAPlayerWhoLeftTheLastRace) {
  Deliver(NETMSG_START, 0, 1, nullptr);
  NetSession_LeaveRace();
  ASSERT_TRUE(s.leftRace.load());
  ASSERT_TRUE(s.ignoreControlFrames.load());
  Deliver(NETMSG_START, 0, 2, nullptr);
  EXPECT_FALSE(s.leftRace.load());
  EXPECT_FALSE(s.ignoreControlFrames.load());
  EXPECT_FALSE(s.finishSent.load());
}

TEST_F(RaceTest, BarrierTogglesFlipTheirBitAndNothingOutsideSixteen) {
  for (int32_t v : {1, 9, 3, 1, 16, 200, -1}) Deliver(NETMSG_READY_TOGGLE, v, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(s.barrierMask.load(), (1u << 9) | (1u << 3));
}

TEST_F(RaceTest, FinishPlacesShareTiesAndSkipUnfinished) {
  Deliver(NETMSG_START, 0, 1, nullptr);
  Deliver(NETMSG_FINISH, 0, 5000, nullptr);
  Deliver(NETMSG_FINISH, 2, 5000, nullptr);
  Deliver(NETMSG_FINISH, 3, 4000, nullptr);
  // slot 1 (this machine) has not finished: finish value -1.
  EXPECT_EQ(NetSession_GetFinishPlace(3), 1);
  EXPECT_EQ(NetSession_GetFinishPlace(0), 2);
  EXPECT_EQ(NetSession_GetFinishPlace(2), 2);  // a tie shares the place
  EXPECT_EQ(NetSession_GetFinishPlace(1), -1);
  EXPECT_EQ(NetSession_GetFinishPlace(7), -1);  // nobody drives car 7
  Deliver(NETMSG_FINISH, 1, 4500, nullptr);
  EXPECT_EQ(NetSession_GetFinishPlace(1), 2);
  EXPECT_EQ(NetSession_GetFinishPlace(0), 3);
  // Finish -2: left for the frontend; no longer ready.
  EXPECT_EQ(NetSession_GetLinkQuality(2), 0);
  Deliver(NETMSG_FINISH, 2, -2, nullptr);
  EXPECT_EQ(NetSession_GetLinkQuality(2), 4);
  EXPECT_EQ(NetSession_GetFinishPlace(2), 3);  // its finish stays
  Deliver(NETMSG_FINISH, 9, 100, nullptr);     // no such slot: ignored
}

// Positional races: a finish is final only when every unfinished player's
// latest frame (race-start ticks) is past it (countdown-end ticks).
TEST_F(RaceTest, PositionalFinishesWaitForPlayersWhoCouldStillBeatThem) {
  gGameSetup.commsPositional = 1;
  Deliver(NETMSG_START, 0, 1, nullptr);
  Deliver(NETMSG_FINISH, 0, 1000, nullptr);
  Deliver(NETMSG_FINISH, 1, 3000, nullptr);
  Deliver(NETMSG_FINISH, 3, -1, nullptr);  // left: latest frame unknown
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.FindPlayerBySlot(3)->finishValue = 4000;  // slot 3 finished after all
    s.FindPlayerBySlot(2)->latestFrame = 1000 + NETRACE_COUNTDOWN_TICKS;
  }
  EXPECT_EQ(NetSession_GetFinishTime(0), -1);  // slot 2 is exactly there
  EXPECT_EQ(NetSession_GetFinishPlace(0), -1);
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.FindPlayerBySlot(2)->latestFrame = 1001 + NETRACE_COUNTDOWN_TICKS;
  }
  EXPECT_EQ(NetSession_GetFinishTime(0), 1000);
  EXPECT_EQ(NetSession_GetFinishPlace(0), 1);
  EXPECT_EQ(NetSession_GetFinishTime(1), -1);  // 3000 is still beatable
  gGameSetup.commsPositional = 0;
  EXPECT_EQ(NetSession_GetFinishTime(1), 3000);  // lockstep: final at once
}

TEST_F(RaceTest, LeavingSendsMinusOneOnlyWithoutAFinishThenMinusTwo) {
  Deliver(NETMSG_START, 0, 1, nullptr);
  wire.sent.clear();
  NetSession_LeaveRace();
  const std::vector<std::vector<uint8_t>> a = Sent();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], (std::vector<uint8_t>{0xB7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(a[1], (std::vector<uint8_t>{0xB7, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(s.ignoreControlFrames.load());
  Deliver(NETMSG_START, 0, 1, nullptr);
  EXPECT_FALSE(s.ignoreControlFrames.load());
  wire.sent.clear();
  NetSession_SendFinish(321, 769);
  NetSession_LeaveRace();
  const std::vector<std::vector<uint8_t>> b = Sent();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], (std::vector<uint8_t>{0xB7, 0x00, 0x01, 0x41, 0x00, 0x00, 0x03, 0x01}));
  EXPECT_EQ(b[1][3], 0xFE);
}

TEST(NetRaceGrade, PositionalAndLockstepThresholds) {
  struct Case { double x; bool positional; int32_t grade; } cases[] = {
      {0.3, true, 0}, {0.31, true, 1}, {1.0, true, 1}, {1.2, true, 2},
      {0.2, false, 0}, {0.21, false, 1}, {0.5, false, 1}, {0.6, false, 2}};
  for (const Case& c : cases) EXPECT_EQ(NetRace_Grade(c.x, c.positional), c.grade) << c.x << c.positional;
}

TEST_F(RaceTest, LinkQualityMeasuresTheRightDelay) {
  Deliver(NETMSG_START, 0, 1, nullptr);
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.links[2].intervalMs = 600;
    s.links[3].intervalMs = 200;
    s.FindPlayerBySlot(1)->ping = 310;
    s.FindPlayerBySlot(2)->carIndex = 5;  // links follow the player's slot
  }
  EXPECT_EQ(NetSession_GetLinkQuality(5), 2);
  EXPECT_EQ(NetSession_GetLinkQuality(3), 0);
  EXPECT_EQ(NetSession_GetLinkQuality(2), 3);  // nobody drives car 2 now
  gGameSetup.commsPositional = 1;
  EXPECT_EQ(NetSession_GetLinkQuality(1), 1);  // this machine: its ping
  NetSession_Register(nullptr);
  EXPECT_EQ(NetSession_GetLinkQuality(1), 3);
}

}  // namespace

namespace {

// The start barrier against a fake game: each pass of the barrier's loop
// reads a key; the reader is the test's pump, which flushes the session's
// client, echoes its toggles (as the game does, to everybody) and plays
// the other racing players' toggles.  After 200 passes without an end it
// answers Esc, so a barrier that cannot pass ends in an abort.
struct BarrierGame {
  RaceTest* t = nullptr;
  std::vector<int32_t> others;  // slots that toggle along with this one
  int32_t silentSlot = -1;      // one of them never sends
  int32_t passes = 0;
  size_t echoed = 0;
  int32_t escAt = 200;
};
BarrierGame* g_game = nullptr;

uint32_t PumpTheGame() {
  BarrierGame& g = *g_game;
  ++g.passes;
  std::vector<std::vector<uint8_t>> sent = g.t->Sent();
  for (; g.echoed < sent.size(); ++g.echoed) {
    const std::vector<uint8_t>& m = sent[g.echoed];
    if (m[0] != NETMSG_READY_TOGGLE) continue;
    const int32_t v = NetMsgValue24(m.data() + 1);
    g.t->Deliver(NETMSG_READY_TOGGLE, v, NETMSG_ABSENT, nullptr);
    for (int32_t o : g.others)
      if (o != g.silentSlot) g.t->Deliver(NETMSG_READY_TOGGLE, o + (v >= 8 ? 8 : 0), NETMSG_ABSENT, nullptr);
  }
  return g.passes >= g.escAt ? 27 : 0;
}

struct BarrierTest : RaceTest {
  BarrierGame game;
  void SetUp() override {
    RaceTest::SetUp();
    game.t = this;
    g_game = &game;
    KEY_setstate(10, reinterpret_cast<intptr_t>(PumpTheGame));
  }
  void TearDown() override {
    KEY_setstate(10, 0);
    g_game = nullptr;
    RaceTest::TearDown();
  }
  std::vector<int32_t> Toggles() {
    std::vector<int32_t> out;
    for (const std::vector<uint8_t>& m : Sent())
      if (m[0] == NETMSG_READY_TOGGLE) out.push_back(NetMsgValue24(m.data() + 1));
    return out;
  }
};

TEST_F(BarrierTest, OnePlayerPassesOnItsOwnEchoedToggles) {
  // Alone in the game: only slot 1 (this machine) is racing.
  s.presenceMask.store(1u << 1);
  Deliver(NETMSG_START, 0, 1, nullptr);
  EXPECT_EQ(s.WaitForAllPlayers(), 1);
  EXPECT_EQ(Toggles(), (std::vector<int32_t>{1, 9, 1, 9}));
  EXPECT_EQ(s.barrierMask.load(), 0u);
}

TEST_F(BarrierTest, ThreePlayersPassOnlyWhenEveryToggleCameBack) {
  s.presenceMask.store(0x07);
  Deliver(NETMSG_START, 0, 1, nullptr);
  game.others = {0, 2};
  EXPECT_EQ(s.WaitForAllPlayers(), 1);
  EXPECT_EQ(Toggles(), (std::vector<int32_t>{1, 9, 1, 9}));
  EXPECT_FALSE(s.aborted.load());
  NetSession_StartBarrierAndReset();  // the next barrier passes as well
  for (const NetPlayer& p : s.players) EXPECT_EQ(p.carIndex, -1);

  // Slot 2 never toggles: the barrier holds until the Esc comes.
  Deliver(NETMSG_START, 0, 1, nullptr);
  game.silentSlot = 2;
  game.passes = 0;
  EXPECT_EQ(s.WaitForAllPlayers(), 0);
  EXPECT_EQ(game.passes, game.escAt);
  EXPECT_TRUE(s.aborted.load());
  EXPECT_TRUE(s.ignoreControlFrames.load());
}

TEST_F(BarrierTest, EscOrALostLinkAbortsWithMinusTwoAndLaterBarriersReturnAtOnce) {
  Deliver(NETMSG_START, 0, 1, nullptr);
  game.escAt = 3;
  const size_t before = Sent().size();
  EXPECT_EQ(s.WaitForAllPlayers(), 0);
  const std::vector<std::vector<uint8_t>> sent = Sent();
  ASSERT_EQ(sent.size(), before + 2);  // one toggle, then finish -2
  EXPECT_EQ(sent.back(), (std::vector<uint8_t>{0xB7, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(s.finishSent.load());
  game.passes = 0;
  EXPECT_EQ(s.WaitForAllPlayers(), 0);  // aborted: at once
  EXPECT_EQ(game.passes, 0);
  EXPECT_EQ(Sent().size(), before + 3);  // its first toggle only

  // A new start; the link is lost during the barrier.
  Deliver(NETMSG_START, 0, 1, nullptr);
  game.escAt = 1000;
  ConmanEvent lost{CONMAN_TIMEDOUT, 0, {}, nullptr};
  s.Receive(&lost);
  EXPECT_EQ(s.WaitForAllPlayers(), 0);
  EXPECT_EQ(game.passes, 0);
}

}  // namespace

namespace {

constexpr uint32_t kNumLaps = 17;  // race-wide
constexpr uint32_t kCarType = 543;  // .TYPE, per car

std::vector<uint8_t> SetupMessage(uint8_t sender, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> m = {NETMSG_SETUP, sender, 0, 0};
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) m.push_back(uint8_t(w >> (8 * b)));
  return m;
}

// Records go out batched: a record that would take a message past 240
// bytes sends the batch first; a flush sends what is left.
TEST_F(RaceTest, SetupRecordsAreBatchedUpTo240Bytes) {
  wire.sent.clear();
  for (uint32_t car = 0; car < 20; ++car) {  // 20 records of 12 bytes
    const uint32_t rec[3] = {kCarType, car % 9, car};
    NetSession_AddSetupRecord(rec, 3);
  }
  NetSession_FlushSetupRecords();
  NetSession_FlushSetupRecords();  // nothing left: nothing sent
  const std::vector<std::vector<uint8_t>> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 4u + 19 * 12);  // 232 bytes; a 20th would pass 240
  EXPECT_EQ(sent[1].size(), 4u + 12);
  EXPECT_EQ((std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 8)),
            (std::vector<uint8_t>{0xBC, 1, 0, 0, 0x1F, 0x02, 0, 0}));
  // A stream: each record in a message of its own.
  wire.sent.clear();
  const uint32_t stream[] = {kNumLaps, 3, kCarType, 1, 4, 0};
  NetSession_SendSetupStream(stream, 6);
  const std::vector<std::vector<uint8_t>> each = Sent();
  ASSERT_EQ(each.size(), 2u);
  EXPECT_EQ(each[0], SetupMessage(1, {kNumLaps, 3}));
  EXPECT_EQ(each[1], SetupMessage(1, {kCarType, 1, 4}));
}

TEST_F(RaceTest, ReceivedSetupTakesHostRecordsAndEachSendersOwnCar) {
  gGameSetup.numLaps = 1;
  for (GameSetupCar& c : gGameSetup.cars) c.type = 0;
  const auto receive = [&](const std::vector<uint8_t>& m) {
    ConmanEvent e{CONMAN_DATA, int32_t(m.size()), {}, m.data()};
    s.Receive(&e);
    s.ApplyPeerRecords();
  };
  // Slot 2 (car 2) sets the laps, its own car and car 3: only its car.
  receive(SetupMessage(2, {kNumLaps, 5, kCarType, 2, 7, kCarType, 3, 9}));
  EXPECT_EQ(gGameSetup.numLaps, 1);
  EXPECT_EQ(gGameSetup.cars[2].type, 7);
  EXPECT_EQ(gGameSetup.cars[3].type, 0);
  // The host's seat (slot 0, first in the list) sets anything.
  receive(SetupMessage(0, {kNumLaps, 5, kCarType, 3, 9}));
  EXPECT_EQ(gGameSetup.numLaps, 5);
  EXPECT_EQ(gGameSetup.cars[3].type, 9);
  // A record whose size leaves the message stops the walk; earlier ones
  // stay; a zero word ends it.  No hang, no read past the end.
  receive(SetupMessage(0, {kNumLaps, 6, kCarType, 4}));
  EXPECT_EQ(gGameSetup.numLaps, 6);
  receive(SetupMessage(0, {0, kNumLaps, 7}));
  EXPECT_EQ(gGameSetup.numLaps, 6);
  receive(SetupMessage(7, {kNumLaps, 8}));  // no player in slot 7
  EXPECT_EQ(gGameSetup.numLaps, 6);
  // A player's car is the numbered one once the race set-up numbered it,
  // its seat before (the lobby): slot 3 as car 1, then not yet numbered.
  const struct {
    int32_t carIndex, car;
    bool taken;
  } cars[] = {{1, 1, true}, {1, 3, false}, {-1, 3, true}, {-1, 1, false}, {-1, 2, false}};
  for (const auto& c : cars) {
    SCOPED_TRACE(::testing::Message() << "car index " << c.carIndex << ", record for car " << c.car);
    for (GameSetupCar& car : gGameSetup.cars) car.type = 0;
    s.FindPlayerBySlot(3)->carIndex = c.carIndex;
    receive(SetupMessage(3, {kCarType, uint32_t(c.car), 11}));
    EXPECT_EQ(gGameSetup.cars[c.car].type, c.taken ? 11 : 0);
  }
  // A malformed record from a peer is a warning, not an error.
  testing_support::clear_errors();
  testing_support::clear_warnings();
  receive(SetupMessage(0, {kNumLaps, 7, kCarType, 4}));
  EXPECT_EQ(gGameSetup.numLaps, 7);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warning_contains("runs past the end"));
  GameSetup_ClearBlock();
}

// The receive path only queues what it takes: the block changes when its
// owner applies the queue, in the order the records came.  A flood keeps
// the first records up to the bound of records or of words, with one
// warning, and the bound counts again after the queue is applied.
TEST_F(RaceTest, ReceivedRecordsWaitForTheirApplicationAndKeepTheirOrderUpToABound) {
  const auto receive = [&](const std::vector<uint8_t>& m) {
    ConmanEvent e{CONMAN_DATA, int32_t(m.size()), {}, m.data()};
    s.Receive(&e);
  };
  gGameSetup.numLaps = 1;
  for (GameSetupCar& c : gGameSetup.cars) c.type = 0;
  receive(SetupMessage(0, {kNumLaps, 5, kCarType, 2, 7}));
  receive(SetupMessage(2, {kCarType, 2, 8}));
  receive(SetupMessage(0, {kNumLaps, 3}));
  EXPECT_EQ(gGameSetup.numLaps, 1);
  EXPECT_EQ(gGameSetup.cars[2].type, 0);
  EXPECT_EQ(s.ApplyPeerRecords(), 4);
  EXPECT_EQ(gGameSetup.numLaps, 3);  // 5, then 3
  EXPECT_EQ(gGameSetup.cars[2].type, 8);  // 7, then 8
  EXPECT_EQ(s.ApplyPeerRecords(), 0);

  constexpr uint32_t kTrackName = 271;  // TRACK_NAME, a text
  // Record i of a flood: NUM_LAPS i + 1 (2 words, 29 a message), or a
  // TRACK_NAME of 231 characters starting with i + 1 (59 words, one a
  // message, 1110 of them fill 65536 words).
  const auto laps = [](uint32_t i) { return std::vector<uint32_t>{kNumLaps, i + 1}; };
  const auto name = [](uint32_t i) {
    char text[232];
    std::snprintf(text, sizeof text, "%05u", i + 1);
    std::memset(text + 5, 'x', sizeof text - 6);
    text[sizeof text - 1] = '\0';
    std::vector<uint32_t> r = {kTrackName};
    for (size_t at = 0; at < sizeof text; at += 4)
      r.push_back(uint32_t(uint8_t(text[at])) | uint32_t(uint8_t(text[at + 1])) << 8 |
                  uint32_t(uint8_t(text[at + 2])) << 16 | uint32_t(uint8_t(text[at + 3])) << 24);
    return r;
  };
  const struct {
    const char* what;
    std::function<std::vector<uint32_t>(uint32_t)> record;
    size_t perMessage;
    int32_t kept;
    std::function<int32_t()> lastApplied;
  } floods[] = {
      {"records", laps, 29, 4096, [] { return gGameSetup.numLaps; }},
      {"words", name, 1, 1110, [] { return std::atoi(gGameSetup.trackName); }},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.what);
    testing_support::clear_warnings();
    const uint32_t sent = uint32_t(f.kept) + 100;
    for (uint32_t i = 0; i < sent;) {
      std::vector<uint32_t> words;
      for (size_t k = 0; k < f.perMessage && i < sent; ++k, ++i) {
        const std::vector<uint32_t> r = f.record(i);
        words.insert(words.end(), r.begin(), r.end());
      }
      receive(SetupMessage(0, words));
    }
    size_t dropped = 0;
    for (const std::string& w : testing_support::warnings()) dropped += w.find("later ones are dropped") != std::string::npos;
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(s.ApplyPeerRecords(), f.kept);
    EXPECT_EQ(f.lastApplied(), f.kept);  // the first ones were kept
    receive(SetupMessage(0, f.record(0)));
    EXPECT_EQ(s.ApplyPeerRecords(), 1);
    EXPECT_EQ(f.lastApplied(), 1);
  }
  GameSetup_ClearBlock();
}

}  // namespace

namespace {

// A room frame: each player's 3 bytes.
std::vector<uint8_t> RoomFrame(const ControlState& state, uint8_t actionCode, uint32_t toggles) {
  std::vector<uint8_t> f(NETFRAME_ROOMBYTES);
  for (int32_t i = 0; i < NETFRAME_SLOTS; ++i) {
    ControlState c = state;
    c.action = uint8_t((actionCode << 3) | 1);
    NetFramePack(c, (toggles >> i & 1) != 0, f.data() + NETFRAME_BYTES * i);
  }
  return f;
}

TEST_F(RaceTest, ARoomFrameBecomesTwoFramesPerCarWithTheActionCodeOnce) {
  ControlFramesSetup setup = ControlFrames_Setup();
  setup.playerCars = 5;  // rings 0..4 are taken
  ControlFrames_Prepare(setup);
  ControlFrames_Reset();
  Deliver(NETMSG_START, 0, 1, nullptr);
  ControlState c{};
  c.steering = 20;
  c.throttle = 96;
  const std::vector<uint8_t> f = RoomFrame(c, 5, 0);
  ConmanEvent e{CONMAN_DATA, int32_t(f.size()), {}, f.data()};
  const int32_t before = ControlFrames_Available();
  s.hostFrames = 7;  // a count left from an earlier race: the start cleared it
  Deliver(NETMSG_START, 0, 1, nullptr);
  s.Receive(&e);
  EXPECT_EQ(s.framesReceived, 2);
  EXPECT_EQ(ControlFrames_Available() - before, 2);
  EXPECT_EQ(s.hostFrames.load(), 2);  // a lockstep race may now run four steps
  for (uint32_t n : {1u, 2u}) {
    ControlFrames_Advance(n);
    for (int32_t car = 0; car < 4; ++car) {
      const ControlState got = ControlFrames_Get(car);
      EXPECT_EQ(got.action >> 3, n == 1 ? 5 : 0) << car;
      EXPECT_EQ(got.action & 3, 1) << car;
      EXPECT_EQ(got.throttle, NetFrameUnpack(f.data()).throttle);
    }
    EXPECT_EQ(ControlFrames_Get(4).action, 0);  // no player in slot 4
  }
  // Frames are ignored once the race is left.
  NetSession_LeaveRace();
  s.Receive(&e);
  EXPECT_EQ(s.framesReceived, 2);
  ControlFrames_Prepare(ControlFramesSetup{});
  ControlFrames_Reset();
}

// The game's message that a player left may come before frames the game
// built while that player still raced (a member's frames wait their turn to
// be sent, the message does not): those frames drive its car here as they
// did everywhere else, and so do the frames after it.
TEST_F(RaceTest, FramesAfterAPlayersLeaveStillDriveItsCarInStep) {
  ControlFramesSetup setup = ControlFrames_Setup();
  setup.playerCars = 4;
  ControlFrames_Prepare(setup);
  ControlFrames_Reset();
  Deliver(NETMSG_START, 0, 1, nullptr);
  const std::vector<int8_t> steering = {20, -30, 44};
  for (size_t i = 0; i < steering.size(); ++i) {
    if (i == 1) Deliver(NETMSG_LEFT, 2, NETMSG_ABSENT, nullptr);
    ControlState c{};
    c.steering = steering[i];
    std::vector<uint8_t> f = RoomFrame(c, 0, 0);
    ConmanEvent e{CONMAN_DATA, int32_t(f.size()), {}, f.data()};
    s.Receive(&e);
  }
  ASSERT_EQ(s.FindPlayerBySlot(2), nullptr);
  for (uint32_t n = 1; n <= 2 * steering.size(); ++n) {
    ControlFrames_Advance(n);
    for (int32_t car : {1, 2}) EXPECT_EQ(ControlFrames_Get(car).steering, steering[(n - 1) / 2]) << n << " " << car;
  }
  ControlFrames_Prepare(ControlFramesSetup{});
  ControlFrames_Reset();
}

TEST_F(RaceTest, AFullRingAbortsTheRaceWithMinusTwo) {
  ControlFrames_Reset();
  Deliver(NETMSG_START, 0, 1, nullptr);
  const std::vector<uint8_t> f = RoomFrame(ControlState{}, 0, 0);
  ConmanEvent e{CONMAN_DATA, int32_t(f.size()), {}, f.data()};
  wire.sent.clear();
  for (int i = 0; i < 63; ++i) s.Receive(&e);  // 126 frames + the first slot: full but one
  EXPECT_FALSE(s.aborted.load());
  s.Receive(&e);
  EXPECT_TRUE(s.aborted.load());
  EXPECT_TRUE(s.ignoreControlFrames.load());
  const std::vector<std::vector<uint8_t>> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xB7, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
  ControlFrames_Reset();
}

// Lockstep link timing: another slot's interval is the time between flips
// of its toggle bit; an unflipped bit changes nothing.
TEST_F(RaceTest, ToggleFlipsTimeTheOtherSlotsLinks) {
  ControlFrames_Reset();
  Deliver(NETMSG_START, 0, 1, nullptr);
  const auto deliver = [&](uint32_t toggles) {
    const std::vector<uint8_t> f = RoomFrame(ControlState{}, 0, toggles);
    ConmanEvent e{CONMAN_DATA, int32_t(f.size()), {}, f.data()};
    s.Receive(&e);
    ControlFrames_Reset();
  };
  deliver(0);  // slot 2 shows 0 as expected: first flip, no interval
  EXPECT_EQ(s.links[2].intervalMs, 0);
  g_nowMs += 250;
  deliver(0);  // still 0: not the expected 1
  EXPECT_EQ(s.links[2].intervalMs, 0);
  g_nowMs += 350;
  deliver(1u << 2);
  EXPECT_EQ(s.links[2].intervalMs, 600);
  EXPECT_EQ(NetSession_GetLinkQuality(2), 2);
  EXPECT_EQ(s.links[1].intervalMs, 0);  // this machine's slot: its publisher's
}

}  // namespace

// The local publisher of a lockstep race: two 32 Hz states make one 3-byte
// frame (means of the two, flags ORed, one action code a frame), sent
// unsequenced every second step; the toggle flips only after the game
// echoed the last one.
TEST_F(RaceTest, ThePublisherPacksTwoStatesIntoOneFrameWithTheToggle) {
  ControlFrames_Reset();
  Deliver(NETMSG_START, 0, 1, nullptr);
  wire.sent.clear();
  const auto step = [](uint8_t action, int8_t steer, uint8_t throttle, uint8_t brake) {
    NetSession_SendControls(ControlState{action, steer, throttle, brake}, 1);
  };
  step(uint8_t(3 << 3 | 1), 40, 100, 0);
  EXPECT_TRUE(wire.sent.empty());
  step(uint8_t(5 << 3 | 2), 20, 60, 8);
  ASSERT_EQ(wire.sent.size(), 1u);
  ControlState mean{uint8_t(3 << 3 | 3), 30, 80, 4};
  uint8_t expect[NETFRAME_BYTES];
  NetFramePack(mean, true, expect);
  EXPECT_EQ(wire.sent[0], std::vector<uint8_t>(expect, expect + NETFRAME_BYTES));
  // No echo yet: the next frame keeps the toggle and carries code 5.
  step(0, 0, 0, 0);
  step(0, 0, 0, 0);
  ASSERT_EQ(wire.sent.size(), 2u);
  EXPECT_EQ(wire.sent[1][0], uint8_t(5 << 3 | 4));
  // The game's frame shows this slot's toggle: the link time is measured
  // and the next frame flips the bit.
  g_nowMs += 120;
  const std::vector<uint8_t> f = RoomFrame(ControlState{}, 0, 1u << 1);
  ConmanEvent e{CONMAN_DATA, int32_t(f.size()), {}, f.data()};
  s.Receive(&e);
  EXPECT_EQ(s.links[1].intervalMs, 120);
  step(0, -8, 0, 0);
  step(0, -8, 0, 0);
  ASSERT_EQ(wire.sent.size(), 3u);
  EXPECT_EQ(wire.sent[2][0] & 4, 0);
  EXPECT_EQ(NetFrameUnpack(wire.sent[2].data()).steering, -8);
  // A positional race keeps the frame in the local car's ring instead.
  gGameSetup.commsPositional = 1;
  const int32_t before = ControlFrames_Available();
  step(0, 0, 0, 0);
  step(0, 0, 0, 0);
  EXPECT_EQ(wire.sent.size(), 3u);
  EXPECT_EQ(ControlFrames_Available() - before, 2);
  ControlFrames_Reset();
}

// A peer's car state (190) whose record is refused costs a counted warning
// on the network thread, never the error path (a box under the session's
// lock); the next good record is still taken.
TEST_F(RaceTest, ARefusedCarStateFromAPeerIsAWarningNotAnError) {
  const auto carState = [](int32_t tick, float x) {
    std::vector<uint8_t> m(NETCARSTATE_BYTES, 0);
    m[0] = NETMSG_CAR_STATE;
    m[1] = 2;  // the seat the game stamped
    uint8_t* rec = m.data() + 4;
    std::memcpy(rec + 4, &tick, 4);  // little-endian, as the record is
    const int16_t w = 16384;         // the identity orientation
    std::memcpy(rec + 10, &w, 2);
    std::memcpy(rec + 24, &x, 4);
    return m;
  };
  ControlFrames_Reset();  // the race's frames run
  Deliver(NETMSG_START, 0, 50000, nullptr);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  const uint64_t before = KILN_warningcount();
  std::vector<uint8_t> bad = carState(7, std::numeric_limits<float>::quiet_NaN());
  ConmanEvent e{CONMAN_DATA, int32_t(bad.size()), {}, bad.data()};
  s.Receive(&e);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warning_contains("not a number"));
  EXPECT_EQ(KILN_warningcount(), before + 1);
  std::vector<uint8_t> good = carState(9, 1.0f);
  ConmanEvent g{CONMAN_DATA, int32_t(good.size()), {}, good.data()};
  s.Receive(&g);
  EXPECT_EQ(s.FindPlayerBySlot(2)->latestFrame, 9);
  EXPECT_EQ(KILN_warningcount(), before + 1);
  EXPECT_TRUE(testing_support::errors().empty());
  ControlFrames_Reset();
}
