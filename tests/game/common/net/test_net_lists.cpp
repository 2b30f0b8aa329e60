// Game and server lists, LAN search rounds, pings of listed hosts (a fake
// echo backend) and of players (message 195).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_lists.h"
#include "game/common/net/net_session.h"
#include "kiln/net/ping.h"
#include "tests/common/error_capture.h"
#include "tools/lib/net_sessionpump.h"

namespace {

using Bytes = std::vector<uint8_t>;

// hostByte fills only the first byte of the address, so the LAN test can announce two games from
// different hosts.
Bytes Announcement(const char* name, int32_t players, uint8_t hostByte = 0) {
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::snprintf(d.name, sizeof d.name, "%s", name);
  NetAddress at{};
  at.bytes[0] = hostByte;
  Bytes a(NETANNOUNCE_BYTES);
  NetAnnounceEncode(&at, &d, players, a.data());
  return a;
}

// NetMsgBuild returns the length it wrote, so the copy holds the message alone and not the rest of
// the buffer.
Bytes Msg(uint8_t type, int32_t value, int32_t value32, const char* text) {
  uint8_t b[NETMSG_MAXBYTES];
  return Bytes(b, b + NetMsgBuild(b, type, value, value32, text));
}

Bytes GameMsg(int32_t id, const char* name, int32_t players) {
  const Bytes a = Announcement(name, players);
  uint8_t b[NETGAME_BYTES];
  return Bytes(b, b + NetMsgBuildGame(b, id, a.data()));
}

TEST(NetLists, GameAndServerMessagesKeepTheirLists) {
  NetGameList games, servers;
  // 180 creates, then refreshes by id (read unsigned); 181 removes.
  Bytes m = GameMsg(-1, "Harbour~1.2", 3);
  ASSERT_EQ(NetSession_UpdateGameList(&games, m.data(), int32_t(m.size())), 1);
  ASSERT_EQ(games.size(), 1u);
  // The id travels as 24 bits and is not sign-extended on reading, so -1 comes back as 0xFFFFFF.
  EXPECT_EQ(games[0].id, 0xFFFFFF);
  // The announced name is split at the '~': "Harbour" before it, the info "1.2" after it.
  EXPECT_STREQ(games[0].name, "Harbour");
  EXPECT_STREQ(games[0].info, "1.2");
  EXPECT_EQ(games[0].Players(), 3);
  m = GameMsg(-1, "Harbour~1.2", 5);
  NetSession_UpdateGameList(&games, m.data(), int32_t(m.size()));
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].Players(), 5);
  m = Msg(NETMSG_GAME_GONE, 0xFFFFFF, NETMSG_ABSENT, nullptr);
  NetSession_UpdateGameList(&games, m.data(), int32_t(m.size()));
  EXPECT_TRUE(games.empty());

  // 184 for a new id creates the entry with zero counts; applied again
  // (the session applies each twice) it gets them; later counts update.
  m = Msg(NETMSG_SERVER, 7, (3 << 16) + 12, "10.0.0.5.9400 North");
  // The 32-bit value packs two counts: the low half is the players (12), the high half (3) lands
  // in announcement bytes 42 and 43, low byte first.
  NetSession_UpdateGameList(&servers, m.data(), int32_t(m.size()));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].Players(), 0);
  NetSession_UpdateGameList(&servers, m.data(), int32_t(m.size()));
  EXPECT_EQ(servers[0].Players(), 12);
  EXPECT_EQ(servers[0].announcement[42] | servers[0].announcement[43] << 8, 3);
  EXPECT_STREQ(servers[0].name, "10.0.0.5.9400 North");
  m = Msg(NETMSG_SERVER, 7, (1 << 16) + 2, "ignored");
  NetSession_UpdateGameList(&servers, m.data(), int32_t(m.size()));
  ASSERT_EQ(servers.size(), 1u);
  // A known id takes only the new counts: (1 << 16) + 2 gives 2 players, and the text "ignored"
  // does not replace the name.
  EXPECT_EQ(servers[0].Players(), 2);
  EXPECT_STREQ(servers[0].name, "10.0.0.5.9400 North");
  m = Msg(NETMSG_SERVER_GONE, 7, NETMSG_ABSENT, nullptr);
  NetSession_UpdateGameList(&servers, m.data(), int32_t(m.size()));
  EXPECT_TRUE(servers.empty());

  // Malformed messages change nothing; a flood stops at the bound.
  const Bytes cut(m.begin(), m.begin() + 2);
  // Two bytes end inside the 24-bit value that follows the type byte, so the message is refused
  // with 0.
  EXPECT_EQ(NetSession_UpdateGameList(&servers, cut.data(), int32_t(cut.size())), 0);
  testing_support::clear_errors();
  // Sends 399 different ids, so the check below works only while NETLIST_MAXENTRIES is no more
  // than that.
  for (int32_t id = 1; id < 400; ++id) {
    m = Msg(NETMSG_SERVER, id, 0, "s");
    NetSession_UpdateGameList(&servers, m.data(), int32_t(m.size()));
  }
  EXPECT_EQ(servers.size(), NETLIST_MAXENTRIES);
}

TEST(NetLists, ALanGameAnsweringEachRoundKeepsItsIdAndOneMissingARoundGoes) {
  NetGameList games;
  int32_t counter = 0;
  const Bytes a = Announcement("A~1", 1, 1), b = Announcement("B~1", 1, 2);
  // New games take their ids from the caller's counter (1, then 2); the last argument is the ping
  // to store.
  NetGameList_Answer(&games, a.data(), int32_t(a.size()), &counter, 12);
  NetGameList_Answer(&games, b.data(), int32_t(b.size()), &counter, 30);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].id, 1);
  EXPECT_EQ(games[1].id, 2);
  EXPECT_EQ(games[1].ping, 30);
  NetGameList_RoundEnd(&games);  // both seen: kept, marked for the next round
  // A known game's answer updates its entry: the id stays 1 and the ping goes from 12 to 8.
  NetGameList_Answer(&games, a.data(), int32_t(a.size()), &counter, 8);
  NetGameList_RoundEnd(&games);  // b missed a whole round
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].id, 1);
  EXPECT_EQ(games[0].ping, 8);
  const Bytes shortOne(a.begin(), a.begin() + 40);
  NetGameList_Answer(&games, shortOne.data(), int32_t(shortOne.size()), &counter, 1);
  EXPECT_EQ(games.size(), 1u);
  testing_support::clear_errors();
}

// Guards g_echoed, since echoes are made while the test waits and reads the list.
std::mutex g_echoLock;
std::vector<uint32_t> g_echoed;
int32_t FakeOpen() { return 1; }
// Notes each address as it comes, in network byte order, and answers at once with a round trip of
// 17.
int32_t FakeEcho(int32_t, uint32_t address, const uint8_t*, int32_t, int32_t, int32_t* rtt) {
  std::lock_guard<std::mutex> g(g_echoLock);
  g_echoed.push_back(address);
  *rtt = 17;
  return 1;
}
void FakeClose(int32_t) {}
const IcmpBackend kFakeIcmp{FakeOpen, FakeEcho, FakeClose};

// A host is pinged at the dotted address its name starts with: a game's
// "10.0.0.300" (each number modulo 256), a lobby server's
// "address.port.name".
TEST(NetLists, ListedHostsArePingedByTheirDottedNameModulo256) {
  ICMP_setbackend(&kFakeIcmp);
  ASSERT_EQ(NetPing_Start(), 1);
  NetGameEntry far("10.0.0.300", 1), named("north.example", 2), server("10.1.2.3.9400.North", 3);
  // The arguments are a tick count and the ticks in a second. The first call has no answer yet, so
  // it gives -1 and leaves a request behind.
  EXPECT_EQ(far.GetPing(1000, 100), -1);
  EXPECT_EQ(named.GetPing(1000, 100), -1);
  EXPECT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::mutex> g(g_echoLock);
    return !g_echoed.empty();
  }));
  EXPECT_TRUE(NetWaitFor(5000, [&] { return far.GetPing(1001, 100) == 17; }));
  {
    std::lock_guard<std::mutex> g(g_echoLock);
    ASSERT_GE(g_echoed.size(), 1u);
    // 300 modulo 256 is 44, or 0x2C.
    EXPECT_EQ(ntohl(g_echoed[0]), 0x0A00002Cu);  // 10.0.0.44
    g_echoed.clear();
  }
  EXPECT_EQ(server.GetPing(1000, 100), -1);
  EXPECT_TRUE(NetWaitFor(5000, [&] { return server.GetPing(1001, 100) == 17; }));
  {
    std::lock_guard<std::mutex> g(g_echoLock);
    ASSERT_GE(g_echoed.size(), 1u);
    for (const uint32_t a : g_echoed) EXPECT_EQ(ntohl(a), 0x0A010203u);  // 10.1.2.3
    g_echoed.clear();
  }
  // Not again within five seconds; a name that is no address never.
  far.GetPing(1400, 100);
  // The call at tick 1400 came (1400 - 1000) / 100 = 4 seconds after the first request, so it must
  // add no echo to the list emptied above.
  EXPECT_EQ(named.ping, -1);
  // Pinging stops before the fake backend is taken away, so no echo can run while it is swapped.
  NetPing_Stop();
  ICMP_setbackend(nullptr);
  std::lock_guard<std::mutex> g(g_echoLock);
  EXPECT_TRUE(g_echoed.empty());
}

// h is the pointer given to CConClient, here the test's wire; each send is kept as an entry of its
// own.
int32_t Sent(void* h, const uint8_t* d, int32_t n) {
  static_cast<std::vector<Bytes>*>(h)->emplace_back(d, d + n);
  return 1;
}
// The session's clock, moved by hand so that the test needs no real waiting.
int64_t g_ms = 5000;
int64_t Ms() { return g_ms; }

TEST(NetLists, PlayerPingsAskAtMostOnceASecondAndAnswersSetTheRoundTrip) {
  NetSession s;
  std::vector<Bytes> wire;
  s.nowMs = Ms;
  auto* c = new CConClient(Sent, &wire);
  c->SetConnected(true);
  s.AttachClient(c);
  const Bytes seat = Msg(NETMSG_SEAT, 0, NETMSG_ABSENT, "G");
  const Bytes ok = Msg(NETMSG_STATE, 4, NETMSG_ABSENT, nullptr);
  const Bytes p1 = Msg(NETMSG_JOINED, 1, NETMSG_ABSENT, "Ann");
  // Seats the session at 0 and tells it of Ann at 1, so PlayerPing(1) has a player to ask.
  for (const Bytes* m : {&ok, &seat, &p1}) s.Dispatch(m->data(), int32_t(m->size()));
  EXPECT_EQ(s.PlayerPing(1), -1);
  EXPECT_EQ(s.PlayerPing(1), -1);  // pending: no second request
  g_ms += 40;
  // The answer carries the player's own figure, 55; the session's round trip is measured by its
  // clock, 5040 - 5000 = 40.
  const Bytes answer = Msg(NETMSG_PING, 1, 55, nullptr);
  s.Dispatch(answer.data(), int32_t(answer.size()));
  EXPECT_EQ(s.ownRoundTrip, 40);
  EXPECT_EQ(s.PlayerPing(1), 55);  // under a second since the request
  // The clock is now 6040, 1040 ms after the first request, so the next call may ask again.
  g_ms += 1000;
  s.PlayerPing(1);
  // Requests are counted on the wire, so the client has to send what it holds first.
  for (int i = 0; i < 4; ++i) c->Flush();
  int requests = 0;
  for (const Bytes& m : wire)
    if (m[0] == NETMSG_PING) {
      ++requests;
      EXPECT_EQ(NetMsgValue24(&m[1]), 1);
    }
  // Four PlayerPing calls make two requests, at 5000 and at 6040.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(NetMsgValue32(&wire.back()[4]), 40);  // the session's own round trip
}

}  // namespace
