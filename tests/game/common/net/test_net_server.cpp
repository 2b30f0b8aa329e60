// The hosted game server on fake connection-manager events: seating,
// refusals, ejection, the host leaving, chat.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "game/common/net/net_server.h"

namespace {

// Drives a real server and connection host without sockets: the fixture feeds connect, data and
// leave events straight into the server, and the packets it queues come out through a fake send
// function. That function stores each packet under the receiving player's record pointer. Tests
// then read back the stored bytes to see what each player was told. A player must be announced by
// an ask and then a join, and the queue must be flushed before anything is read.
struct Wire {
  std::map<const NetPeerInfo*, std::vector<std::vector<uint8_t>>> to;
};
int32_t WireSendPlayer(void* h, const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  static_cast<Wire*>(h)->to[player].emplace_back(data, data + length);
  return 1;
}

// IsLocal is a plain function with no context argument, so the same-machine player has to be kept
// in a global.
const NetPeerInfo* g_local = nullptr;
int32_t IsLocal(const NetPeerInfo* p) { return p == g_local ? 1 : 0; }

struct ServerTest : ::testing::Test {
  Wire wire;
  CConHost host{WireSendPlayer, &wire};
  std::unique_ptr<NetServer> server;
  // Owns the records. The server and the wire map know players by address, and the unique_ptr
  // keeps each address fixed while the vector grows.
  std::vector<std::unique_ptr<NetPeerInfo>> infos;

  void SetUp() override {
    NetGameDesc d;
    NetDefaultDesc(&d);
    std::strcpy(d.name, "Harbour~1.0.3");
    server = std::make_unique<NetServer>(&host, d, IsLocal);
  }
  // A player connecting; every queued packet is flushed at once.
  const NetPeerInfo* Connect(const char* name, const char* version = "1.0.3", bool local = false) {
    auto info = std::make_unique<NetPeerInfo>();
    NetConnectRecord("c", "", name, version, info.get());
    const NetPeerInfo* p = info.get();
    infos.push_back(std::move(info));
    // Set before OnAsk and OnJoined, so the server sees the player as local from its first event.
    if (local) g_local = p;
    // The ask is accepted even for players who are later refused. A full game or wrong version is
    // told by a state message after the join.
    EXPECT_EQ(server->OnAsk(p), 1);
    server->OnJoined(p);
    Pump();
    return p;
  }
  void Pump() {
    // Packets still queued would look to the tests as if they had never been sent.
    for (int i = 0; i < 64; ++i) host.Flush();
  }
  void Data(const NetPeerInfo* p, uint8_t type, int32_t value, int32_t value32, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    server->OnData(p, buf, NetMsgBuild(buf, type, value, value32, text));
    Pump();
  }
  // The last state (198) a player was sent, or -1.
  int32_t LastState(const NetPeerInfo* p) {
    // Later messages overwrite earlier ones, so a player accepted and then ejected reads as
    // ejected.
    int32_t st = -1;
    for (auto& m : wire.to[p])
      if (m[0] == NETMSG_STATE) st = NetMsgValue24(&m[1]);
    return st;
  }
  int32_t Seat(const NetPeerInfo* p) {
    // The default is neither a seat nor -2, which the server sends on ejection, so -99 means no
    // seat message came at all.
    int32_t seat = -99;
    for (auto& m : wire.to[p])
      if (m[0] == NETMSG_SEAT) seat = NetMsgValue24(&m[1]);
    return seat;
  }
};

TEST_F(ServerTest, HostAndJoinersAreSeatedLowestFirstAndTheNinthIsRefused) {
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);
  EXPECT_EQ(Seat(h), 0);
  std::vector<const NetPeerInfo*> joiners;
  for (int i = 1; i < 8; ++i) {
    joiners.push_back(Connect("P"));
    EXPECT_EQ(Seat(joiners.back()), i);
    EXPECT_EQ(LastState(joiners.back()), NETSTATE_ACCEPTED);
  }
  const NetPeerInfo* ninth = Connect("Nine");
  EXPECT_EQ(LastState(ninth), NETSTATE_FULL);
  EXPECT_EQ(Seat(ninth), -99);
  // Seat 3 leaves; the next joiner takes seat 3.
  server->OnGone(joiners[2]);
  Pump();
  const NetPeerInfo* again = Connect("Again");
  EXPECT_EQ(Seat(again), 3);
  // Bits 0 to 7 are all set: eight members, with the refused ninth leaving no trace.
  EXPECT_EQ(server->Room()->JoinedMask(), 0xFFu);
}

TEST_F(ServerTest, WrongVersionAndWrongProtocolAreKeptOut) {
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  const NetPeerInfo* old = Connect("Old", "0.9");
  EXPECT_EQ(LastState(old), NETSTATE_VERSION);
  EXPECT_EQ(Seat(old), -99);
  auto info = std::make_unique<NetPeerInfo>();
  std::strcpy(info->longname, "c");
  // Written by hand to vary the middle field alone. The last field matches the game's 1.0.3, so
  // the refusal must come from 2.7.
  std::strcpy(info->shortname, "Odd~2.7~1.0.3");
  server->OnAsk(info.get());
  server->OnJoined(info.get());
  Pump();
  EXPECT_EQ(LastState(info.get()), NETSTATE_VERSION);
  EXPECT_EQ(Seat(info.get()), -99);
  EXPECT_EQ(server->Room()->Players(), 1);
  (void)h;
}

TEST_F(ServerTest, OnlyTheHostEjectsAndTheHostLeavingEndsTheGame) {
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  Data(a, NETMSG_LEFT, 2, NETMSG_ABSENT, nullptr);  // a member cannot eject
  EXPECT_EQ(server->Room()->Players(), 3);
  Data(h, NETMSG_LEFT, 2, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(LastState(b), NETSTATE_EJECTED);
  // The ejected player's earlier seat 2 is replaced by a second seat message carrying -2.
  EXPECT_EQ(Seat(b), -2);
  EXPECT_EQ(server->Room()->Players(), 2);
  Data(h, NETMSG_LEFT, 0, NETMSG_ABSENT, nullptr);  // the host's own seat: game over
  EXPECT_EQ(LastState(a), NETSTATE_HOSTLEFT);
  // The count drops from 2 to 1: A is told the host left but the room is not emptied at once.
  EXPECT_EQ(server->Room()->Players(), 1);
}

TEST_F(ServerTest, TheFirstRemotePlayerIsNeverTheHost) {
  const NetPeerInfo* stranger = Connect("Early");  // not over the same-machine link
  EXPECT_NE(LastState(stranger), NETSTATE_ACCEPTED);
  // There is no room until a host is seated, so Room() can be null; the leave message below must
  // cope with that.
  EXPECT_EQ(server->Room(), nullptr);
  Data(stranger, NETMSG_LEFT, 0, NETMSG_ABSENT, nullptr);
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  EXPECT_EQ(Seat(h), 0);  // the same-machine player hosts, whoever came first
  EXPECT_EQ(LastState(h), NETSTATE_ACCEPTED);
}

TEST_F(ServerTest, ChatGoesToTheTargetWithACopyToTheSender) {
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  // Drops the packets from connecting, so the counts below cover the chat alone.
  for (auto* p : {h, a, b}) wire.to[p].clear();
  Data(a, NETMSG_CHAT, -1, NETMSG_ABSENT, "hi");
  for (auto* p : {h, a, b}) {
    ASSERT_EQ(wire.to[p].size(), 1u);
    NetMsgView v;
    ASSERT_EQ(NetMsgRead(wire.to[p][0].data(), int32_t(wire.to[p][0].size()), NetFrom::server, &v), 1);
    // The client puts the target in the first value. The server's copy has the sender's seat
    // there, 1 for A, and moves the target to the second value.
    EXPECT_EQ(v.value, 1);
    EXPECT_EQ(v.value32, -1);
    EXPECT_STREQ(v.text, "hi");
  }
  for (auto* p : {h, a, b}) wire.to[p].clear();
  // B holds seat 2, so B and the sender get one copy each and the host gets none.
  Data(a, NETMSG_CHAT, 2, NETMSG_ABSENT, "psst");
  EXPECT_EQ(wire.to[h].size(), 0u);
  EXPECT_EQ(wire.to[a].size(), 1u);
  EXPECT_EQ(wire.to[b].size(), 1u);
}

TEST_F(ServerTest, RelaysCarryTheSendersSeatNotTheOneItWrote) {
  const NetPeerInfo* h = Connect("Host", "1.0.3", true);
  const NetPeerInfo* a = Connect("A");
  const NetPeerInfo* b = Connect("B");
  for (auto* p : {h, a, b}) wire.to[p].clear();
  // A setup message (188) with a forged byte 1: every member, the sender
  // included, gets it with the sender's seat there.
  std::vector<uint8_t> setup = {NETMSG_SETUP, 7, 0, 0, 1, 2, 3, 4};
  server->OnData(a, setup.data(), int32_t(setup.size()));
  // A data chunk claiming seat 0 goes to the others only, stamped seat 1.
  std::vector<uint8_t> chunk = {NETMSG_DATA_FIRST, 0, 1, 0, 4, 0, 0, 0, 'd', 'a', 't', 'a'};
  // Queued behind the setup message and flushed with it, so B's packet 0 is the setup and packet 1
  // the chunk.
  server->OnData(a, chunk.data(), int32_t(chunk.size()));
  Pump();
  for (auto* p : {h, a, b}) {
    ASSERT_GE(wire.to[p].size(), 1u);
    EXPECT_EQ(wire.to[p][0][0], NETMSG_SETUP);
    EXPECT_EQ(wire.to[p][0][1], 1);
  }
  EXPECT_EQ(wire.to[a].size(), 1u);
  ASSERT_EQ(wire.to[b].size(), 2u);
  EXPECT_EQ(wire.to[b][1][0], NETMSG_DATA_FIRST);
  EXPECT_EQ(wire.to[b][1][1], 1);
  // A barrier toggle for another seat is dropped; its own (seat + 8) goes
  // to everybody, the sender included.
  for (auto* p : {h, a, b}) wire.to[p].clear();
  Data(a, NETMSG_READY_TOGGLE, 2, NETMSG_ABSENT, nullptr);
  EXPECT_TRUE(wire.to[h].empty());
  // A sits in seat 1, so its own barrier value is 1 + 8 = 9; the 2 sent before matched neither.
  Data(a, NETMSG_READY_TOGGLE, 9, NETMSG_ABSENT, nullptr);
  for (auto* p : {h, a, b}) EXPECT_EQ(wire.to[p].size(), 1u);
}

}  // namespace
