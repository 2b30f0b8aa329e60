// The game room's race on fake connection-manager events and a virtual
// clock: start and clock messages, the merged control frames, free seats,
// action codes, lagging and silent members, joiners refused while racing,
// stored setups, forged seats.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/net/net_server.h"
#include "tests/common/error_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

int64_t g_now = 100000;
int64_t Now() { return g_now; }

struct Wire {
  std::map<const NetPeerInfo*, std::vector<Bytes>> queued, direct, fast;
  std::set<const NetPeerInfo*> refuse;  // direct sends to these are refused
  bool inFlush = false;
};
int32_t SendQueued(void* h, const NetPeerInfo* p, const uint8_t* d, int32_t n) {
  auto* w = static_cast<Wire*>(h);
  // The queued path and the ring's direct path share this transport; the
  // ring's frames are the 24-byte packets below 176.
  if (n == NETFRAME_ROOMBYTES && d[0] < NETMSG_JOINED) {
    if (w->refuse.count(p)) return 0;
    w->direct[p].emplace_back(d, d + n);
    return 1;
  }
  w->queued[p].emplace_back(d, d + n);
  return 1;
}
int32_t SendFast(void* h, const NetPeerInfo* p, const uint8_t* d, int32_t n) {
  static_cast<Wire*>(h)->fast[p].emplace_back(d, d + n);
  return 1;
}
const NetPeerInfo* g_local = nullptr;
int32_t IsLocal(const NetPeerInfo* p) { return p == g_local ? 1 : 0; }

struct RoomTest : ::testing::Test {
  Wire wire;
  CConHost host{SendQueued, &wire, SendFast};
  std::unique_ptr<NetServer> server;
  std::vector<std::unique_ptr<NetPeerInfo>> infos;
  // Members kept running: their last control goes again every 50 ms
  // (without its action code), as a racing program's frames do.
  std::map<const NetPeerInfo*, std::array<uint8_t, 3>> last;
  std::set<const NetPeerInfo*> live;

  void SetUp() override {
    g_now = 100000;
    NetGameDesc d;
    NetDefaultDesc(&d);
    std::strcpy(d.name, "Harbour~1.0.3");
    NetServerOptions o;
    o.isLocal = IsLocal;
    o.now = Now;
    server = std::make_unique<NetServer>(&host, d, o);
  }
  const NetPeerInfo* Connect(const char* name, bool local = false) {
    auto info = std::make_unique<NetPeerInfo>();
    NetConnectRecord("c", "", name, "1.0.3", info.get());
    const NetPeerInfo* p = info.get();
    infos.push_back(std::move(info));
    if (local) g_local = p;
    EXPECT_EQ(server->OnAsk(p), 1);
    server->OnJoined(p);
    Pump();
    return p;
  }
  void Pump() {
    for (int i = 0; i < 64; ++i) host.Flush();
  }
  void Msg(const NetPeerInfo* p, uint8_t type, int32_t value = NETMSG_ABSENT, int32_t value32 = NETMSG_ABSENT) {
    uint8_t buf[NETMSG_MAXBYTES];
    server->OnData(p, buf, NetMsgBuild(buf, type, value, value32, nullptr));
    Pump();
  }
  void Control(const NetPeerInfo* p, uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint8_t f[3] = {b0, b1, b2};
    server->OnData(p, f, 3);
    last[p] = {uint8_t(b0 & 7), b1, b2};
  }
  void Keep(const NetPeerInfo* p) { live.insert(p); }
  // The member's program stops sending (killed, or its link gone).
  void Silence(const NetPeerInfo* p) { live.erase(p); }
  // Advances the clock a millisecond at a time, ticking the server.
  void Run(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      ++g_now;
      if (g_now % 50 == 0)
        for (const NetPeerInfo* p : live) server->OnData(p, last[p].data(), 3);
      server->Tick();
    }
    Pump();
  }
  // Messages of a type a player was sent on the queued path.
  std::vector<NetMsgView> Sent(const NetPeerInfo* p, uint8_t type) {
    std::vector<NetMsgView> out;
    for (const Bytes& m : wire.queued[p]) {
      NetMsgView v;
      if (m[0] == type && NetMsgRead(m.data(), int32_t(m.size()), NetFrom::server, &v)) out.push_back(v);
    }
    return out;
  }
  int32_t LastState(const NetPeerInfo* p) {
    auto v = Sent(p, NETMSG_STATE);
    return v.empty() ? -1 : v.back().value;
  }
  // Both players seated and racing with the clock started.
  void StartRace(const NetPeerInfo* h, const NetPeerInfo* a) {
    Msg(h, NETMSG_START);
    Msg(a, NETMSG_START);
    Msg(h, NETMSG_CLOCK_START);
  }
};

TEST_F(RoomTest, FramesMergeEveryMembersControlsAndFreeSeatsBrake) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  // 179 carries the server's tick count; 197 starts the clock.
  ASSERT_EQ(Sent(a, NETMSG_START).size(), 1u);
  EXPECT_EQ(Sent(a, NETMSG_START)[0].value32, int32_t(100000));
  EXPECT_EQ(Sent(a, NETMSG_CLOCK_START).size(), 1u);
  // No frame until every racing seat has sent a control.
  Control(h, 0x08, 0x00, 0x1F);
  Run(200);
  EXPECT_TRUE(wire.direct[h].empty());
  Control(a, 0x01, 0x7C, 0x00);
  Run(63);
  ASSERT_GE(wire.direct[a].size(), 1u);
  const Bytes& f = wire.direct[a][0];
  ASSERT_EQ(f.size(), 24u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), (Bytes{0x08, 0x00, 0x1F}));
  EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 6), (Bytes{0x01, 0x7C, 0x00}));
  // Both members get the same frames, 16 a second.
  const size_t before = wire.direct[a].size();
  Run(1000);
  EXPECT_EQ(wire.direct[h], wire.direct[a]);
  EXPECT_NEAR(double(wire.direct[a].size() - before), 16.0, 1.0);
  // The host clock went out unsequenced, about once a second.
  std::vector<Bytes> clocks;
  for (const Bytes& m : wire.fast[a])
    if (m[0] == NETMSG_HOST_CLOCK) clocks.push_back(m);
  ASSERT_EQ(clocks.size(), 2u);
  // 196, three 0 bytes, the server's tick count big-endian (100001: the
  // room's first update after the start).
  EXPECT_EQ(clocks[0], (Bytes{0xC4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x86, 0xA1}));
}

// A member who is gone (its link lost) does not drive on with its last
// controls: its seat brakes in every later frame while the others race on.
TEST_F(RoomTest, ALostMembersSeatBrakesInLaterFrames) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Msg(h, NETMSG_START);  // the host starts; then each member's own start
  Msg(b, NETMSG_START);
  StartRace(h, a);
  Control(h, 0x00, 0x10, 0x00);
  Control(a, 0x01, 0x7C, 0x00);
  Control(b, 0x00, 0x7C, 0x00);
  Run(200);
  ASSERT_FALSE(wire.direct[h].empty());
  EXPECT_EQ(Bytes(wire.direct[h].back().begin() + 3, wire.direct[h].back().begin() + 6), (Bytes{0x01, 0x7C, 0x00}));
  server->OnGone(a);
  wire.direct[h].clear();
  Run(500);
  ASSERT_FALSE(wire.direct[h].empty());
  for (const Bytes& f : wire.direct[h]) {
    EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 6), (Bytes{0x08, 0x00, 0x1F}));
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 9), (Bytes{0x00, 0x7C, 0x00}));
  }
}

TEST_F(RoomTest, AnActionCodeIsInOneFrameOnlyWhileFlagsCarryOver) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  Control(a, 0x08, 0, 0);
  Control(h, 0x19, 0xDB, 0xE0);  // action code 3, flag bit 0
  Run(200);
  ASSERT_GE(wire.direct[h].size(), 3u);
  EXPECT_EQ(wire.direct[h][0][0], 0x19);
  EXPECT_EQ(wire.direct[h][1][0], 0x01);
  EXPECT_EQ(wire.direct[h][2][0], 0x01);
  EXPECT_EQ(wire.direct[h][1][1], 0xDB);  // steering and pedals carry over
}

TEST_F(RoomTest, ALaggingMemberIsMovedOutWithState5AndDoesNotHoldTheOthersBack) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Msg(h, NETMSG_START);  // the host starts; then each member's own start
  Msg(b, NETMSG_START);
  StartRace(h, a);
  for (auto* p : {h, a, b}) {
    Control(p, 8, 0, 0);
    Keep(p);
  }
  wire.refuse.insert(a);  // a's link takes nothing: it falls behind
  Run(2000);
  // b is after a in the room, and still gets every frame.
  EXPECT_NEAR(double(wire.direct[b].size()), 33.0, 1.0);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(wire.direct[a].size(), 0u);
  // At 128 frames behind (8 s) a is moved out with state 5.
  Run(5800);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  Run(300);
  EXPECT_EQ(LastState(a), NETSTATE_DROPPED);
  EXPECT_EQ(server->Room()->Players(), 2);
}

TEST_F(RoomTest, AWaitForTheFirstControlIsNotMadeUpInABurst) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  Control(h, 8, 0, 0);
  Run(NETROOM_BRAKEMS - 50);  // a's first control comes late, within the bound
  EXPECT_EQ(server->Room()->FrameCounter(), 0);
  Control(a, 8, 0, 0);
  Run(200);
  EXPECT_LE(server->Room()->FrameCounter(), 5);
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);  // nobody is a ring behind
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(server->Room()->Players(), 2);
}

TEST_F(RoomTest, AMemberBehindCatchesUpAtTwiceTheFrameRate) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  Control(h, 8, 0, 0);
  Control(a, 8, 0, 0);
  wire.refuse.insert(a);
  Run(1000);  // 16 frames a did not take
  wire.refuse.clear();
  const size_t hostHad = wire.direct[h].size();
  Run(1500);  // 24 more frames, 48 sending steps: a takes all 41
  EXPECT_EQ(wire.direct[a].size(), wire.direct[h].size());
  EXPECT_GT(wire.direct[a].size(), hostHad);
  EXPECT_EQ(Bytes(wire.direct[a].back()), Bytes(wire.direct[h].back()));
}

// Unpaced (the machine's own game under LOCKSIM), a race of one entrant
// gets a frame for every control at once, with no clock running; a frame
// whose send was refused goes with the next tick.
TEST_F(RoomTest, UnpacedARaceOfOneHasAFrameForEveryControlAtOnce) {
  server->SetUnpaced(true);
  const NetPeerInfo* h = Connect("Host", true);
  Msg(h, NETMSG_START);
  Msg(h, NETMSG_CLOCK_START);
  for (uint8_t i = 0; i < 40; ++i) Control(h, 8, i, 0);
  ASSERT_EQ(wire.direct[h].size(), 40u);
  for (uint8_t i = 0; i < 40; ++i) EXPECT_EQ(wire.direct[h][i][1], i);
  wire.refuse.insert(h);
  Control(h, 8, 99, 0);
  EXPECT_EQ(wire.direct[h].size(), 40u);
  wire.refuse.clear();
  Run(1);
  ASSERT_EQ(wire.direct[h].size(), 41u);
  EXPECT_EQ(wire.direct[h].back()[1], 99);
  // Ticks make no frames of their own.
  Run(500);
  EXPECT_EQ(server->Room()->FrameCounter(), 41);
}

// With two entrants the ask changes nothing: frames keep the clock's pace.
TEST_F(RoomTest, UnpacedAskedARaceOfTwoKeepsItsPace) {
  server->SetUnpaced(true);
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  for (int i = 0; i < 10; ++i) {
    Control(h, 8, 0, 0);
    Control(a, 8, 0, 0);
  }
  EXPECT_TRUE(wire.direct[h].empty());
  Keep(h);
  Keep(a);
  Run(1000);
  EXPECT_NEAR(double(wire.direct[h].size()), 16.0, 1.0);
}

// Setups sent in the set-up are stored, the latest per record code, and go
// to a member back from the race; a racing member's setup reaches only the
// racing members, unstored.
TEST_F(RoomTest, SetupsAreStoredForMembersBackFromTheRace) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const Bytes s1 = {NETMSG_SETUP, 5, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0};
  const Bytes s2 = {NETMSG_SETUP, 5, 0, 0, 0x10, 0, 0, 0, 2, 0, 0, 0};
  server->OnData(h, s1.data(), int32_t(s1.size()));
  server->OnData(h, s2.data(), int32_t(s2.size()));
  StartRace(h, a);
  for (auto* p : {h, a}) Control(p, 8, 0, 0);
  Run(3000);
  const Bytes racing = {NETMSG_SETUP, 0, 0, 0, 0x20, 0, 0, 0, 9, 0, 0, 0};
  server->OnData(h, racing.data(), int32_t(racing.size()));
  Pump();
  wire.queued[a].clear();
  Msg(a, NETMSG_FINISH, -2, -1);
  std::vector<Bytes> setups;
  for (const Bytes& m : wire.queued[a])
    if (m[0] == NETMSG_SETUP) setups.push_back(m);
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0][8], 2);  // the later record, the host's seat stamped
  EXPECT_EQ(setups[0][1], 0);
  // Ever new record codes do not grow a peer's store without bound.
  NetServerPeer flood;
  for (uint32_t code = 0; code < 2000; ++code) {
    const uint8_t m[8] = {NETMSG_SETUP, 0, 0, 0, uint8_t(code), uint8_t(code >> 8), 0, 0};
    flood.StoreSetup(m, 8);
  }
  EXPECT_EQ(flood.stored.size(), NETSERVER_MAXSTORED);
}

// Only the members seated when the race started race: a racing room takes
// no joiner, and a member back in the set-up cannot make its seat racing
// again with another 179.
TEST_F(RoomTest, ARacingRoomTakesNoJoinerAndOnlyItsEntrantsRace) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Msg(h, NETMSG_START);  // the host starts; then each member's own start
  Msg(b, NETMSG_START);
  StartRace(h, a);
  EXPECT_EQ(server->Room()->EntrantMask(), 0x7u);
  for (auto* p : {h, a, b}) {
    Control(p, 8, 0, 0);
    Keep(p);
  }
  Run(1000);
  const NetPeerInfo* late = Connect("Late");
  EXPECT_EQ(LastState(late), NETSTATE_FULL);
  EXPECT_EQ(server->Room()->Players(), 3);
  Msg(late, NETMSG_START);  // not a member: nothing
  EXPECT_EQ(server->Room()->FreeMask() & 0x7u, 0u);
  Msg(b, NETMSG_FINISH, -2, -1);
  Silence(b);
  Msg(b, NETMSG_START);
  EXPECT_TRUE(server->Room()->FreeMask() >> 2 & 1);
  EXPECT_EQ(server->Room()->EntrantMask(), 0x3u);
  // The others race on.
  const size_t before = wire.direct[h].size();
  Run(1000);
  EXPECT_NEAR(double(wire.direct[h].size() - before), 16.0, 1.0);
  // Once the race is over the room takes joiners again.
  Msg(h, NETMSG_FINISH, -2, -1);
  Msg(a, NETMSG_FINISH, -2, -1);
  EXPECT_FALSE(server->Room()->Started());
  const NetPeerInfo* next = Connect("Next");
  EXPECT_EQ(LastState(next), NETSTATE_ACCEPTED);
  EXPECT_EQ(server->Room()->Players(), 4);
}

// A racing seat that sends no control (a member that started and went
// silent, or a killed program) is not waited for: within a second its seat
// brakes in the frames while the others race on, and after the drop bound
// it is moved out with state 5.  Braked, it is still in the race (no action
// code): only a seat that left gets the free-seat frame, whose code takes
// the car out of the race on every machine.
TEST_F(RoomTest, ASilentRacingSeatBrakesWithinASecondAndIsDroppedNotWaitedFor) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Msg(h, NETMSG_START);
  Msg(b, NETMSG_START);  // b starts and then sends nothing at all
  StartRace(h, a);
  const int64_t started = g_now;  // the clock's start
  Control(h, 0x00, 0x10, 0x00);
  Control(a, 0x01, 0x7C, 0x00);  // full throttle
  Keep(h);
  Keep(a);
  Run(NETROOM_BRAKEMS + 100);
  ASSERT_FALSE(wire.direct[h].empty());  // frames flow without b's controls
  for (const Bytes& f : wire.direct[h]) EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 9), (Bytes{0, 0, 31}));
  // a's program is killed with full throttle held: within a second (and a
  // frame) its seat brakes; the frames never stop.
  Silence(a);
  Run(NETROOM_BRAKEMS + 2 * 63);
  const Bytes& last = wire.direct[h].back();
  EXPECT_EQ(Bytes(last.begin() + 3, last.begin() + 6), (Bytes{0, 0, 31}));
  const size_t before = wire.direct[h].size();
  Run(1000);
  EXPECT_NEAR(double(wire.direct[h].size() - before), 16.0, 1.0);
  // b has been silent past the drop bound (a is not yet).
  Run(started + NETROOM_DROPMS + 300 - g_now);
  EXPECT_EQ(LastState(b), NETSTATE_DROPPED);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  // Moved out, b's seat is a free seat: it has left the race.
  EXPECT_EQ(Bytes(wire.direct[h].back().begin() + 6, wire.direct[h].back().begin() + 9), (Bytes{8, 0, 31}));
  Run(NETROOM_DROPMS);
  EXPECT_EQ(LastState(a), NETSTATE_DROPPED);
  EXPECT_EQ(server->Room()->Players(), 1);
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);
  EXPECT_TRUE(server->Room()->Started());
}

// The machine's own player racing alone stalls past the drop bound (its
// program stopped, or its window inactive): it is braked but never moved
// out, so its game (and race) goes on, and its next control drives again.
// A joiner silent as long is moved out as before.
TEST_F(RoomTest, TheHostsOwnPlayerIsNeverDroppedForSilence) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  Control(h, 0x00, 0x10, 0x00);
  Control(a, 0x00, 0x10, 0x00);
  Keep(a);
  Run(2 * NETROOM_DROPMS);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);
  EXPECT_EQ(server->Room()->Players(), 2);
  Silence(a);
  Run(2 * NETROOM_DROPMS);
  EXPECT_EQ(LastState(a), NETSTATE_DROPPED);
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);
  ASSERT_EQ(server->Room()->Players(), 1);
  EXPECT_TRUE(server->Room()->Started());
  EXPECT_TRUE(server->Room()->Racing(0));
  // Back: its control is in the frames it is sent again.
  Control(h, 0x00, 0x22, 0x00);
  Keep(h);
  const size_t before = wire.direct[h].size();
  Run(500);
  ASSERT_GT(wire.direct[h].size(), before);
  EXPECT_EQ(Bytes(wire.direct[h].back().begin(), wire.direct[h].back().begin() + 3), (Bytes{0, 0x22, 0}));
}

// The server's own stall (its program stopped: no tick, nothing read for
// seven seconds) is nobody's silence: a member whose controls waited
// through it is neither dropped nor braked when the server runs again,
// before or after they come in.  A member silent on both sides of the
// stall is dropped once its silence while the server ran passes the bound.
TEST_F(RoomTest, TheServersOwnStallIsNoMembersSilence) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Msg(h, NETMSG_START);
  Msg(b, NETMSG_START);
  StartRace(h, a);
  Control(h, 0x00, 0x10, 0x00);
  Control(a, 0x01, 0x7C, 0x00);  // full throttle
  Control(b, 0x00, 0x10, 0x00);
  for (const NetPeerInfo* p : {h, a, b}) Keep(p);
  Run(1000);
  Silence(b);
  Run(2000);
  g_now += 7000;    // stopped: no tick, no control read
  server->Tick();   // its first tick, before what waited is read
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(server->Room()->Players(), 3);
  Run(200);
  EXPECT_EQ(Bytes(wire.direct[h].back().begin() + 3, wire.direct[h].back().begin() + 6), (Bytes{0x01, 0x7C, 0}));
  Run(800);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(LastState(b), NETSTATE_ACCEPTED);  // silent 3 s and a bit of the server's time
  App_CapturePrint(true);
  Run(NETROOM_DROPMS - 3000);
  const std::string said = App_TakePrinted();
  App_CapturePrint(false);
  EXPECT_EQ(LastState(b), NETSTATE_DROPPED);
  EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
  EXPECT_EQ(server->Room()->Players(), 2);
  // What the host's program says is true: b was silent for the bound while
  // the server ran, after the server itself stood still.
  EXPECT_EQ(said, "Network game: B (seat 3) was dropped (silent for 5 s after this machine stood still for 7 s)\n");
}

// The race's time through the server's own stall (seven seconds stopped):
// in a lockstep race the host clock stops with the frames, and after the
// stall both go on together, a frame every 1/16 s of the clock, so no
// member is left behind its clock; a positional race's clock is the
// server's clock, which runs on through the stall.
TEST_F(RoomTest, ALockstepRacesTimeStandsStillThroughTheServersOwnStall) {
  for (const bool lockstep : {true, false}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "positional");
    SetUp();
    live.clear();
    last.clear();
    wire = Wire{};
    server->SetLockstep(lockstep);
    const NetPeerInfo* h = Connect("Host", true);
    const NetPeerInfo* a = Connect("A");
    StartRace(h, a);
    const int32_t start = Sent(a, NETMSG_CLOCK_START).at(0).value32;
    Control(h, 0x00, 0x10, 0x00);
    Control(a, 0x00, 0x10, 0x00);
    Keep(h);
    Keep(a);
    Run(2000);
    g_now += 7000;
    Run(3000);
    // The host clock last sent, and the frames sent since the clock's start.
    int32_t clock = 0;
    for (const Bytes& m : wire.fast[a]) {
      NetMsgView v;
      if (m[0] == NETMSG_HOST_CLOCK && NetMsgRead(m.data(), int32_t(m.size()), NetFrom::server, &v)) clock = v.value32;
    }
    const double framesMs = 62.5 * double(wire.direct[a].size());
    const double clockMs = double(clock - start);
    if (lockstep)
      EXPECT_NEAR(clockMs, framesMs, 1100.0) << clockMs << " ms of clock, " << framesMs << " ms of frames";
    else
      EXPECT_GT(clockMs, framesMs + 5000.0) << clockMs << " ms of clock, " << framesMs << " ms of frames";
  }
}

// A member that sees the start late (its first control comes past the
// brake bound) or stalls for a moment mid-race is braked meanwhile, never
// given the leaving code, and its next controls drive its car again: every
// machine keeps it in the race.
TEST_F(RoomTest, ALateOrStalledSeatIsBrakedAndDrivesAgainOnItsNextControl) {
  const struct {
    const char* what;
    bool stallFirst;  // it raced before it went quiet
  } cases[] = {{"sees the start late", false}, {"stalls mid-race", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    live.clear();
    last.clear();
    wire = Wire{};
    const NetPeerInfo* h = Connect("Host", true);
    const NetPeerInfo* a = Connect("A");
    StartRace(h, a);
    Control(h, 0x00, 0x10, 0x00);
    Keep(h);
    if (c.stallFirst) {
      Control(a, 0x00, 0x7C, 0x00);
      Keep(a);
      Run(500);
      Silence(a);
    }
    Run(NETROOM_BRAKEMS + 1500);
    ASSERT_FALSE(wire.direct[h].empty());
    Control(a, 0x01, 0x7C, 0x00);  // full throttle
    Keep(a);
    Run(500);
    EXPECT_EQ(LastState(a), NETSTATE_ACCEPTED);
    EXPECT_EQ(Bytes(wire.direct[h].back().begin() + 3, wire.direct[h].back().begin() + 6), (Bytes{0x01, 0x7C, 0x00}));
    for (const Bytes& f : wire.direct[h]) EXPECT_NE(f[3] >> 3, 1) << "a's seat was given the leaving code";
  }
}

TEST_F(RoomTest, FinishingWithMinus2FreesTheSeatAndTheLastStopsTheRace) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  StartRace(h, a);
  Control(h, 8, 0x40, 0);
  Control(a, 8, 0x40, 0);
  Run(500);
  Msg(a, NETMSG_FINISH, -2, -1);
  const auto fin = Sent(h, NETMSG_FINISH);
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_EQ(fin[0].value, 1);
  EXPECT_EQ(fin[0].value32, -2);
  Run(300);
  const Bytes& last = wire.direct[h].back();
  EXPECT_EQ(Bytes(last.begin() + 3, last.begin() + 6), (Bytes{8, 0, 31}));
  EXPECT_EQ(Bytes(last.begin(), last.begin() + 3), (Bytes{0, 0x40, 0}));  // its code went once
  EXPECT_TRUE(server->Room()->Started());
  Msg(h, NETMSG_FINISH, -2, -1);
  EXPECT_FALSE(server->Room()->Started());
}

TEST_F(RoomTest, RelaysStampTheSendersSeatAndShortFramesAreDropped) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  Bytes car(NETCARSTATE_BYTES, 0);
  car[0] = NETMSG_CAR_STATE;
  car[1] = 0;  // claims the host's seat
  server->OnData(a, car.data(), int32_t(car.size()));
  ASSERT_EQ(wire.fast[h].size(), 1u);
  EXPECT_EQ(wire.fast[h][0][1], 1);
  EXPECT_TRUE(wire.fast[a].empty());
  // A two-byte control frame never reaches the ring.
  StartRace(h, a);
  const uint8_t shortFrame[2] = {0x19, 0xFF};
  server->OnData(a, shortFrame, 2);
  EXPECT_EQ(server->Room()->ReadyMask(), 0u);
  EXPECT_TRUE(testing_support::warning_contains("control frame length"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  // A ping asks for a member's last reported time.
  Msg(h, NETMSG_PING, 1, 40);
  Msg(a, NETMSG_PING, 0, 25);
  ASSERT_EQ(Sent(a, NETMSG_PING).size(), 1u);
  EXPECT_EQ(Sent(a, NETMSG_PING)[0].value32, 40);
}

// In the lobby only the game's host acts for the game, and a member only for
// its own seat: a joiner's start, clock start, finish time, ejection,
// description, seat and another seat's barrier toggle are dropped with one
// warning, and the game is as before (the host still starts it).
TEST_F(RoomTest, AJoinerActsOnlyForItsOwnSeatAndOnlyTheHostForTheGame) {
  struct Case {
    const char* what;
    bool hostStarted;  // the host started the race (the joiner has not sent its start)
    uint8_t type;
    int32_t value, value32;
  };
  const Case cases[] = {
      {"start in the lobby", false, NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT},
      {"clock start in the lobby", false, NETMSG_CLOCK_START, NETMSG_ABSENT, NETMSG_ABSENT},
      {"clock start from a seat not racing", true, NETMSG_CLOCK_START, NETMSG_ABSENT, NETMSG_ABSENT},
      {"finish time in the lobby", false, NETMSG_FINISH, 5000, 1000},
      {"finish time from a seat not racing", true, NETMSG_FINISH, 5000, 1000},
      {"ejecting the host", false, NETMSG_LEFT, 0, NETMSG_ABSENT},
      {"ready toggle for the host's seat", false, NETMSG_READY_TOGGLE, 0, NETMSG_ABSENT},
      {"seating itself", false, NETMSG_SEAT, 0, NETMSG_ABSENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    wire = Wire{};
    const NetPeerInfo* h = Connect("Host", true);
    const NetPeerInfo* a = Connect("A");
    if (c.hostStarted) Msg(h, NETMSG_START);
    wire = Wire{};
    testing_support::clear_warnings();
    uint8_t buf[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(buf, c.type, c.value, c.value32, c.type == NETMSG_SEAT ? "A" : nullptr);
    for (int i = 0; i < 3; ++i) server->OnData(a, buf, n);
    Pump();
    // Nothing reached the host; one warning for the three.
    EXPECT_TRUE(wire.queued[h].empty()) << int(wire.queued[h].empty() ? 0 : wire.queued[h][0][0]);
    int32_t warned = 0;
    for (const std::string& w : testing_support::warnings()) warned += w.find("dropped:") != std::string::npos;
    EXPECT_EQ(warned, 1);
    NetRoom* room = server->Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->Started(), c.hostStarted);
    EXPECT_FALSE(room->ClockStarted());
    EXPECT_EQ(room->JoinedMask(), 3u);
    if (!c.hostStarted) {
      // The host still starts its race.
      Msg(h, NETMSG_START);
      EXPECT_TRUE(room->Started());
      EXPECT_EQ(Sent(a, NETMSG_START).size(), 1u);
    }
  }
}

// The description stays the host's: a joiner's is dropped with a warning.
TEST_F(RoomTest, OnlyTheHostDescribesTheGame) {
  const NetPeerInfo* h = Connect("Host", true);
  const NetPeerInfo* a = Connect("A");
  testing_support::clear_warnings();
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "Stolen~1.0.3");
  uint8_t ann[NETANNOUNCE_BYTES], msg[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &d, 0, ann);
  server->OnData(a, msg, NetMsgBuildGame(msg, 0, ann));
  EXPECT_EQ(server->Room()->Name(), "Harbour");
  EXPECT_TRUE(testing_support::warning_contains("only the game's host describes it"));
  server->OnData(h, msg, NetMsgBuildGame(msg, 0, ann));
  EXPECT_EQ(server->Room()->Name(), "Stolen");
}

}  // namespace
