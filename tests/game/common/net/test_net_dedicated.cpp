// The dedicated server on fake events: registrations of other servers
// checked by where they come from, the lobby service's server list, and an
// event log that escapes what peers wrote and never shows a password.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/common/net/net_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds what the host sent, keyed by the address of the receiver's record, in sending order.
struct Wire {
  std::map<const NetPeerInfo*, std::vector<Bytes>> to;
};
// Copies the bytes, so a check can read them after the caller's buffer is reused, and returns 1 to
// report the message as taken.
int32_t SendPlayer(void* h, const NetPeerInfo* p, const uint8_t* d, int32_t n) {
  static_cast<Wire*>(h)->to[p].emplace_back(d, d + n);
  return 1;
}
// Global because AddressOf ignores its context argument; Make empties it so that no address from
// an earlier test remains.
std::map<const NetPeerInfo*, std::string> g_addresses;
// Returns 0 and leaves text untouched for a record without an address, which is how the NoAddr
// case arises.
int32_t AddressOf(void*, const NetPeerInfo* p, char* text, size_t size) {
  auto it = g_addresses.find(p);
  if (it == g_addresses.end()) return 0;
  std::snprintf(text, size, "%s", it->second.c_str());
  return 1;
}
int32_t NeverLocal(const NetPeerInfo*) { return 0; }
std::vector<std::string> g_log;
void LogLine(const char* line) { g_log.emplace_back(line); }

// The host keeps the address of wire and the server that of host, so the members are declared in
// that order: the server is destroyed before the host, and the host before the wire.
struct DedicatedTest : ::testing::Test {
  Wire wire;
  CConHost host{SendPlayer, &wire};
  std::unique_ptr<NetServer> server;
  std::vector<std::unique_ptr<NetPeerInfo>> infos;

  void Make(bool primary) {
    g_addresses.clear();
    g_log.clear();
    NetGameDesc d;
    NetDefaultDesc(&d);
    NetServerOptions o;
    o.dedicated = true;
    o.primary = primary;
    o.isLocal = NeverLocal;
    o.serverAddresses = {"10.1.1.1"};
    o.addressText = AddressOf;
    o.logLine = LogLine;
    server = std::make_unique<NetServer>(&host, d, o);
  }
  // The record lives on the heap, so its address, which keys both maps, stays the same when infos
  // grows. A null address leaves the record out of g_addresses.
  const NetPeerInfo* Peer(const char* text1, const char* name, const char* address) {
    auto info = std::make_unique<NetPeerInfo>();
    NetConnectRecord(text1, "", name, "1.0", info.get());
    const NetPeerInfo* p = info.get();
    infos.push_back(std::move(info));
    if (address) g_addresses[p] = address;
    return p;
  }
  // Returns false when the server refuses at the ask, and then nothing was joined. Otherwise the
  // tick and the flushes run before it returns, so a caller can check the greeting in wire
  // straight away.
  bool Join(const NetPeerInfo* p) {
    if (!server->OnAsk(p)) return false;
    server->OnJoined(p);
    server->Tick();
    for (int i = 0; i < 64; ++i) host.Flush();
    return true;
  }
  // Picks messages by their first byte, the type. A peer that was sent nothing gives an empty
  // list.
  std::vector<Bytes> Of(const NetPeerInfo* p, uint8_t type) {
    std::vector<Bytes> out;
    for (const Bytes& m : wire.to[p])
      if (m[0] == type) out.push_back(m);
    return out;
  }
};

TEST_F(DedicatedTest, RegistrationsComeOnlyFromThisMachineOrTheListedAddresses) {
  Make(true);
  struct Case {
    const char* text1;
    const char* address;
    bool taken;
  } cases[] = {
      {"p127.0.0.1.9400.Main", "127.0.0.1", true},   // the lobby's own machine
      {"p10.9.9.9.9400.Fake", "10.9.9.9", false},    // "primary" from elsewhere
      {"s10.1.1.1.9400.North", "10.1.1.1", true},    // a listed server
      {"s10.2.2.2.9400.Other", "10.2.2.2", false},   // not listed
      {"s10.1.1.1.9400.NoAddr", nullptr, false},     // no address to check
      {"cPlayer", "10.1.1.1", false},                // the lobby's server takes no players
  };
  for (const Case& c : cases) EXPECT_EQ(Join(Peer(c.text1, "", c.address)), c.taken) << c.text1;
  // A registered server's count report goes to every registered server,
  // under the sender's id and text.
  const NetPeerInfo* main = infos[0].get();
  // Peer stores refused callers too, so an index into infos equals the row in cases: 0 is the
  // lobby's own machine, 2 is North.
  const NetPeerInfo* north = infos[2].get();
  // Drops what was sent during the joins, so the count below covers the report alone.
  wire.to.clear();
  uint8_t m[NETMSG_MAXBYTES];
  server->OnData(north, m, NetMsgBuild(m, NETMSG_SERVER, 0, (2 << 16) + 5, "forged name"));
  for (int i = 0; i < 8; ++i) host.Flush();
  ASSERT_EQ(Of(main, NETMSG_SERVER).size(), 1u);
  NetMsgView v;
  // A named copy, because Of returns a temporary and the view is read from these bytes.
  const Bytes r = Of(main, NETMSG_SERVER)[0];
  ASSERT_EQ(NetMsgRead(r.data(), int32_t(r.size()), NetFrom::server, &v), 1);
  EXPECT_EQ(v.value32, (2 << 16) + 5);
  EXPECT_STREQ(v.text, "s10.1.1.1.9400.North");
}

TEST_F(DedicatedTest, TheLobbysServerListIsKeptAndRelayedToPlayers) {
  Make(false);
  const NetPeerInfo* a = Peer("c1", "Ann", "10.5.5.5");
  ASSERT_TRUE(Join(a));
  EXPECT_EQ(server->LobbyPeers(), 1u);
  uint8_t m[NETMSG_MAXBYTES];
  server->OnLobbyData(m, NetMsgBuild(m, NETMSG_SERVER, 9, 3, "10.1.1.1.9400 North"));
  // The same id 9 again: the entry's counts go from 3 to 4 and no second entry appears.
  server->OnLobbyData(m, NetMsgBuild(m, NETMSG_SERVER, 9, 4, "10.1.1.1.9400 North"));
  ASSERT_EQ(server->ServerList().size(), 1u);
  EXPECT_EQ(server->ServerList()[0].counts, 4u);
  // A later player gets the list when greeted.
  const NetPeerInfo* b = Peer("c2", "Bob", "10.5.5.6");
  ASSERT_TRUE(Join(b));
  EXPECT_EQ(Of(b, NETMSG_SERVER).size(), 1u);
  server->OnLobbyData(m, NetMsgBuild(m, NETMSG_SERVER_GONE, 9, NETMSG_ABSENT, nullptr));
  for (int i = 0; i < 8; ++i) host.Flush();
  EXPECT_TRUE(server->ServerList().empty());
  EXPECT_EQ(Of(a, NETMSG_SERVER_GONE).size(), 1u);
  // A game a player creates is announced; another joins it by id; a
  // wrong version is told 10.
  NetGameDesc d;
  NetDefaultDesc(&d);
  // The part before the tilde is the game's name, as Name() shows below; the part after it is the
  // version that joiners must match.
  std::strcpy(d.name, "Race~1.0");
  uint8_t ann[NETANNOUNCE_BYTES], g[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &d, 0, ann);
  server->OnData(a, g, NetMsgBuildGame(g, 0, ann));
  ASSERT_EQ(server->Rooms(), 1u);
  const int32_t id = server->Room()->Id();
  const NetPeerInfo* old = Peer("c3", "Old", "10.5.5.7");
  // Turns the record's version from 1.0 into 1.9, so it differs from the game's 1.0. This must
  // happen before Join, while the server has not yet seen the record.
  infos.back()->shortname[std::strlen(infos.back()->shortname) - 1] = '9';  // "Old~2.8~1.9"
  ASSERT_TRUE(Join(old));
  server->OnData(old, m, NetMsgBuild(m, NETMSG_JOIN_GAME, id, NETMSG_ABSENT, nullptr));
  server->OnData(b, m, NetMsgBuild(m, NETMSG_JOIN_GAME, id, NETMSG_ABSENT, nullptr));
  for (int i = 0; i < 16; ++i) host.Flush();
  // The creator and Bob; the caller with the other version was not added.
  EXPECT_EQ(server->Room()->Players(), 2);
  const auto states = Of(old, NETMSG_STATE);
  ASSERT_FALSE(states.empty());
  // The value starts at byte 1, behind the type. The last state message is the one that answers
  // the join request, as earlier ones may stem from the greeting.
  EXPECT_EQ(NetMsgValue24(&states.back()[1]), NETSTATE_VERSION);
  // Only the game's creator re-describes it.
  std::strcpy(d.name, "Hijacked~1.0");
  NetAnnounceEncode(nullptr, &d, 0, ann);
  // Bob is in the game but did not create it, so his announcement must leave the name as it was.
  server->OnData(b, g, NetMsgBuildGame(g, 0, ann));
  EXPECT_EQ(server->Room()->Name(), "Race");
  // A game that races takes no joiner: told 11, it stays in the lobby.
  server->OnData(a, m, NetMsgBuild(m, NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr));
  ASSERT_TRUE(server->Room()->Started());
  const NetPeerInfo* late = Peer("c4", "Late", "10.5.5.8");
  ASSERT_TRUE(Join(late));
  server->OnData(late, m, NetMsgBuild(m, NETMSG_JOIN_GAME, id, NETMSG_ABSENT, nullptr));
  for (int i = 0; i < 16; ++i) host.Flush();
  EXPECT_EQ(server->Room()->Players(), 2);
  const auto lateStates = Of(late, NETMSG_STATE);
  ASSERT_FALSE(lateStates.empty());
  EXPECT_EQ(NetMsgValue24(&lateStates.back()[1]), NETSTATE_FULL);
}

TEST_F(DedicatedTest, TheLogEscapesPeerTextsAndNeverShowsAPassword) {
  Make(false);
  // The part of the first text after the tilde is the password, and the name carries markup, so
  // one join tests both rules.
  const NetPeerInfo* a = Peer("c7~hunter2", "<b>Ann</b>", "10.5.5.5");
  ASSERT_TRUE(Join(a));
  uint8_t m[NETMSG_MAXBYTES];
  server->OnData(a, m, NetMsgBuild(m, NETMSG_CHAT, -1, NETMSG_ABSENT, "<script>&"));
  std::string all;
  // All lines are joined into one string, so the searches cover the whole log, whichever line a
  // text landed in.
  for (const std::string& l : g_log) all += l;
  EXPECT_EQ(all.find("hunter2"), std::string::npos);
  EXPECT_EQ(all.find("<script>"), std::string::npos);
  EXPECT_EQ(all.find("<b>Ann"), std::string::npos);
  // The escaped form must be present: without this check, a log that left the chat line out would
  // pass too.
  EXPECT_NE(all.find("&lt;script&gt;&amp;"), std::string::npos);
  EXPECT_NE(all.find("Connection Ok"), std::string::npos);
  // The status texts end at 10; later numbers have none.
  EXPECT_STREQ(NetServer_StatusText(10), "Game Full");
  EXPECT_STREQ(NetServer_StatusText(11), "");
  EXPECT_STREQ(NetServer_StatusText(-1), "");
  char t[80];
  // Times count 64 units to the second: 3840 + 320 + 32 = 4192 units are 65.5 seconds, shown as
  // 01:05.50, and 64 * 61 units are 61 seconds, shown as 01:01.00.
  NetServer_FinishText(3840 + 64 * 5 + 32, 64 * 61, t, sizeof t);
  EXPECT_STREQ(t, "Finish 01:05.50, Best Lap 01:01.00");
}

}  // namespace
