// tsan: the session and the host's server, driven by the connection manager's threads.
// Hosting and joining through the connection manager in one process, on
// 127.0.0.1 only: the host's own server and same-machine seat, joiners by
// address, chat, ejection, a wrong version, the host quitting, and a solo
// host whose sockets bind the loopback address only.  Every wait is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/modem.h"
#include "kiln/net/tcp.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/kiln/net/spawn.h"
#include "tools/lib/net_sessionpump.h"
#include "tools/lib/net_testlobby.h"

namespace {

std::mutex g_chatLock;
std::vector<std::string> g_chat;
void Chat(const char* text, int32_t sender, int32_t target) {
  std::lock_guard<std::mutex> g(g_chatLock);
  g_chat.push_back(std::to_string(sender) + ">" + std::to_string(target) + ":" + text);
}

void Prepare(NetSession* s, const char* name, const char* version) {
  s->readSettings = false;
  s->closeWaitMs = 300;
  std::snprintf(s->playerName, sizeof s->playerName, "%s", name);
  std::snprintf(s->clientVersion, sizeof s->clientVersion, "%s", version);
  s->chatCallback = Chat;
}

std::string DebugGames(NetSession& s) {
  std::lock_guard<std::recursive_mutex> g(s.lock);
  std::string out = "status " + std::to_string(s.status.load()) + " games";
  for (const NetGameEntry& e : s.games) out += std::string(" [") + e.name + "]";
  return out;
}

int32_t HostPort(NetSession* s) {
  return s->Server() && s->Server()->Host() ? CONMAN_hostport(s->Server()->Host()->handle()) : 0;
}

// Local addresses (hex, as /proc shows them) of this process's sockets on
// the port, from /proc/net/{tcp,udp}.
std::vector<std::string> BoundAddresses(int32_t port) {
  std::vector<std::string> out;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const char* file : {"/proc/self/net/tcp", "/proc/self/net/udp"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::string num, local;
      std::istringstream is(line);
      is >> num >> local;
      if (local.size() > 5 && local.substr(local.size() - 5) == want) out.push_back(local.substr(0, 8));
    }
  }
  return out;
}

struct HostJoinTest : ::testing::Test {
  void SetUp() override {
    NET_setlocaladdress("127.0.0.1");
    std::lock_guard<std::mutex> g(g_chatLock);
    g_chat.clear();
  }
  void TearDown() override {
    NET_setlocaladdress(nullptr);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  bool Said(const std::string& line) {
    return NetWaitFor(10000, [&] {
      std::lock_guard<std::mutex> g(g_chatLock);
      for (const std::string& l : g_chat)
        if (l == line) return true;
      return false;
    });
  }
};

TEST_F(HostJoinTest, HostAndTwoJoinersAreSeatedChatOneIsEjectedAndTheHostQuits) {
  NetSessionPump pump;
  NetSession host, a, b, old;
  Prepare(&host, "Host", "1.2");
  Prepare(&a, "Ann", "1.2");
  Prepare(&b, "Bob", "1.2");
  Prepare(&old, "Old", "1.1");
  host.gamePort.store(0);  // any free port
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame() && host.status.load() == NETSTATUS_OK; }));
  EXPECT_EQ(host.localSlot.load(), 0);
  EXPECT_STREQ(host.gameName, "Harbour");
  const int32_t port = HostPort(&host);
  ASSERT_GT(port, 0);
  for (NetSession* j : {&a, &b, &old}) j->gamePort.store(port);
  ASSERT_TRUE(a.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return a.InGame(); })) << a.status.load();
  ASSERT_TRUE(b.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return b.InGame(); })) << b.status.load();
  EXPECT_EQ(a.localSlot.load(), 1);
  EXPECT_EQ(b.localSlot.load(), 2);
  EXPECT_TRUE(NetWaitFor(5000, [&] { return host.presenceMask.load() == 7u; }));

  // Another version is told 10 and stays unseated.
  ASSERT_TRUE(old.Join(1, 0, "127.0.0.1"));
  EXPECT_TRUE(NetWaitFor(15000, [&] { return old.status.load() == NETSTATE_VERSION; })) << old.status.load();
  EXPECT_FALSE(old.InGame());

  a.SendNotice("hi", -1);
  EXPECT_TRUE(Said("1>-1:hi"));

  host.RemovePlayer(2);
  EXPECT_TRUE(NetWaitFor(10000, [&] { return b.status.load() == NETSTATE_EJECTED; })) << b.status.load();
  EXPECT_TRUE(NetWaitFor(5000, [&] { return host.presenceMask.load() == 3u; }));

  host.Disconnect();
  EXPECT_TRUE(NetWaitFor(10000, [&] { return a.status.load() == NETSTATE_HOSTLEFT; })) << a.status.load();
  for (NetSession* j : {&a, &b, &old}) j->Disconnect();
}

// Without the frontend the host starts the race once enough players sit in
// its game; a joiner answers the start it receives; both then race.
TEST_F(HostJoinTest, WithoutTheFrontendTheHostStartsOnceEnoughPlayersSit) {
  NetSessionPump pump;
  NetSession host, a;
  Prepare(&host, "Host", "1.2");
  Prepare(&a, "Ann", "1.2");
  host.gamePort.store(0);
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  std::string why;
  EXPECT_FALSE(NetSession_AutoStart(&host, 2, 100, {}, &why));  // nobody else came
  EXPECT_NE(why.find("1 of 2 players came"), std::string::npos) << why;
  EXPECT_TRUE(testing_support::errors().empty()) << "a start nobody came to is told, not an error";
  EXPECT_EQ(host.startsReceived.load(), 0);
  bool hostStarted = false;
  std::thread h([&] { hostStarted = NetSession_AutoStart(&host, 2, 15000); });
  a.gamePort.store(HostPort(&host));
  ASSERT_TRUE(a.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return a.InGame(); })) << a.status.load();
  // The host's start may come before the joiner looks for it.
  ASSERT_TRUE(NetWaitFor(15000, [&] { return a.startsReceived.load() > 0; }));
  EXPECT_TRUE(NetSession_AutoStart(&a, 2, 3000));
  h.join();
  EXPECT_TRUE(hostStarted);
  EXPECT_GE(a.startsReceived.load(), 1);
  EXPECT_EQ(a.readyMask.load(), 3u);
  EXPECT_EQ(host.readyMask.load(), 3u);
  host.Disconnect();
  a.Disconnect();
}

// A joiner's set-up records reach the others through the game, which
// stamps the sender's seat whatever the message claims: race-wide records
// (track, direction, laps, positional updates) and records for another
// player's car are dropped.  A chat line sent after them marks that the
// host has taken the message.  (The records a player may send are applied
// in test_net_race.cpp: two sessions here share one set-up block.)
TEST_F(HostJoinTest, AJoinersForgedRaceRecordsAndOtherCarsRecordsAreDropped) {
  NetSessionPump pump;
  NetSession host, a;
  Prepare(&host, "Host", "1.2");
  Prepare(&a, "Ann", "1.2");
  a.chatCallback = nullptr;  // only the host's session hears the marker
  host.gamePort.store(0);
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
  a.gamePort.store(HostPort(&host));
  ASSERT_TRUE(a.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return a.InGame(); })) << a.status.load();
  ASSERT_TRUE(NetWaitFor(5000, [&] {
    std::scoped_lock g(host.lock, a.lock);
    return host.players.size() == 2 && a.players.size() == 2;
  }));

  const GameSetupBlock saved = gGameSetup;
  SetupFrontendVars& vars = GameSetup_FrontendVars();
  const SetupFrontendVars savedVars = vars;
  vars.trackLocaleId0 = 4;
  vars.trackDirection0 = 0;
  vars.trackLaps0 = 2;
  gGameSetup.commsPositional = 0;
  gGameSetup.cars[0].colour = 0x11;
  // Claims the host's seat (byte 1 = 0); Ann sits in seat 1.
  const uint32_t forged[] = {12, 7, 13, 1, 15, 9, 20, 1, 549, 0, 0xAA};
  std::vector<uint8_t> m = {NETMSG_SETUP, 0, 0, 0};
  for (uint32_t w : forged)
    for (int b = 0; b < 4; ++b) m.push_back(uint8_t(w >> (8 * b)));
  a.SendRaceRaw(m.data(), int32_t(m.size()));
  a.SendNotice("after", -1);
  ASSERT_TRUE(Said("1>-1:after"));
  {
    std::lock_guard<std::recursive_mutex> g(host.lock);
    EXPECT_TRUE(host.peerRecords.empty());  // none was taken
  }
  host.ApplyPeerRecords();
  EXPECT_EQ(vars.trackLocaleId0, 4);
  EXPECT_EQ(vars.trackDirection0, 0);
  EXPECT_EQ(vars.trackLaps0, 2);
  EXPECT_EQ(gGameSetup.commsPositional, 0);
  EXPECT_EQ(gGameSetup.cars[0].colour, 0x11);
  host.Disconnect();
  a.Disconnect();
  gGameSetup = saved;
  vars = savedVars;
}

// The host's set-up records sent before anybody joined reach a later
// joiner after it knows the players, so it takes the race-wide ones (the
// host is the only sender of those).
TEST_F(HostJoinTest, ALateJoinerTakesTheHostsEarlierRaceRecords) {
  NetSessionPump pump;
  NetSession host, a;
  Prepare(&host, "Host", "1.2");
  Prepare(&a, "Ann", "1.2");
  host.gamePort.store(0);
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
  SetupFrontendVars& vars = GameSetup_FrontendVars();
  const SetupFrontendVars savedVars = vars;
  vars.trackLaps0 = 0;
  const uint32_t laps[] = {15, 2};  // TRACKLAPS0, from the host's seat
  host.AppendSetupRecord(laps, 2);
  host.FlushSetup();
  host.SendNotice("stored", -1);
  ASSERT_TRUE(Said("0>-1:stored"));  // the record reached the server first
  a.gamePort.store(HostPort(&host));
  ASSERT_TRUE(a.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return a.InGame(); })) << a.status.load();
  EXPECT_TRUE(NetWaitFor(5000, [&] {
    a.ApplyPeerRecords();  // the joiner's; the host's own queue stays unapplied
    return vars.trackLaps0 == 2;
  }));
  host.Disconnect();
  a.Disconnect();
  vars = savedVars;
}

TEST_F(HostJoinTest, ASoloHostsSocketsBindTheLoopbackAddressOnly) {
  NetSessionPump pump;
  NetSession solo;
  Prepare(&solo, "Solo", "1.2");
  solo.gamePort.store(0);
  solo.localOnly.store(true);
  ASSERT_TRUE(solo.Host(nullptr, 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return solo.InGame(); }));
  const int32_t port = HostPort(&solo);
  ASSERT_GT(port, 0);
  const std::vector<std::string> bound = BoundAddresses(port);
  ASSERT_GE(bound.size(), 2u);  // the UDP game and the TCP listener beside it
  for (const std::string& a : bound) EXPECT_EQ(a, "0100007F");
  solo.Disconnect();
  // A game for others listens everywhere again.
  NetSession open;
  Prepare(&open, "Open", "1.2");
  open.gamePort.store(0);
  ASSERT_TRUE(open.Host(nullptr, 0));
  const std::vector<std::string> wide = BoundAddresses(HostPort(&open));
  ASSERT_FALSE(wide.empty());
  for (const std::string& a : wide) EXPECT_EQ(a, "00000000");
  open.Disconnect();
}

// The game port is the machine setting "Game Port": 9400 on a clean
// machine; a stored port is the one Host listens on and Join connects to;
// a stored number that is no port is reported and 9400 used.
TEST_F(HostJoinTest, TheGamePortIsTheStoredSetting) {
  testing_support::TempDir dir("netport");
  REGSTORE_setroot((dir.str() + "/config").c_str());
  const char* const key = "SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo";
  const auto store = [&](uint32_t port) {
    RegStoreKey* k = REGSTORE_createkey(key);
    ASSERT_NE(k, nullptr);
    const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), uint8_t(port >> 16), uint8_t(port >> 24)};
    REGSTORE_setvalue(k, "Game Port", REGSTORE_DWORD, bytes, 4);
    REGSTORE_closekey(k);
  };
  NetSession probe;
  probe.gamePort.store(1234);
  probe.LoadGamePort();
  EXPECT_EQ(probe.gamePort.load(), 9400);  // the default, now written to the store
  for (uint32_t bad : {0u, 65536u, 0xFFFFFFFFu}) {
    store(bad);
    probe.gamePort.store(1234);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    probe.LoadGamePort();
    EXPECT_EQ(probe.gamePort.load(), 9400) << bad;
    EXPECT_TRUE(testing_support::warning_contains("NetSession::LoadGamePort - ")) << bad;
  }

  // A port nothing listens on, for this machine's game.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint32_t free = ntohs(a.sin_port);
  close(fd);
  store(free);

  NetSessionPump pump;
  NetSession host, joiner;
  for (NetSession* s : {&host, &joiner}) {
    Prepare(s, s == &host ? "Host" : "Ann", "");
    s->readSettings = true;
  }
  host.localOnly.store(true);
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
  EXPECT_EQ(HostPort(&host), int32_t(free));
  ASSERT_TRUE(joiner.Join(1, 0, "127.0.0.1"));
  EXPECT_EQ(joiner.gamePort.load(), int32_t(free));
  EXPECT_TRUE(NetWaitFor(15000, [&] { return joiner.InGame(); })) << joiner.status.load();
  joiner.Disconnect();
  host.Disconnect();
  REGSTORE_setroot(nullptr);
}

TEST_F(HostJoinTest, PlayersOnADedicatedServerCreateJoinAndLeaveGames) {
  NetSessionPump pump;
  ASSERT_NE(UDP_register("UDP"), nullptr);
  NetGameDesc d;
  NetDefaultDesc(&d);
  NetServerOptions o;
  o.dedicated = true;
  NetServer server(nullptr, d, o);
  CConHost host(&NETGUID_UDP, NetServer_Event, &server, &d, 0);
  ASSERT_NE(host.handle(), nullptr);
  server.SetHost(&host);
  NetServer_StartTicking(&server);
  NetSession a, b;
  Prepare(&a, "Ann", "1.2");
  Prepare(&b, "Bob", "1.2");
  for (NetSession* s : {&a, &b}) {
    s->gamePort.store(CONMAN_hostport(host.handle()));
    ASSERT_TRUE(s->Join(1, 0, "127.0.0.1"));
  }
  // Accepted into the server's lobby, not seated; each sees the other.
  for (NetSession* s : {&a, &b}) {
    ASSERT_TRUE(NetWaitFor(15000, [&] { return s->joined.load() && s->status.load() == NETSTATUS_OK; }));
    EXPECT_EQ(s->localSlot.load(), -2);
  }
  EXPECT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::recursive_mutex> g(b.lock);
    return b.players.size() == 2;
  }));
  // Ann creates a game there; Bob finds it in his list and joins it.
  ASSERT_TRUE(a.Host("Race", 0));
  ASSERT_TRUE(NetWaitFor(5000, [&] { return a.InGame(); }));
  EXPECT_EQ(a.localSlot.load(), 0);
  int32_t id = -1;
  ASSERT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::recursive_mutex> g(b.lock);
    for (const NetGameEntry& e : b.games)
      if (std::strcmp(e.name, "Race") == 0) id = e.id;
    return id >= 0;
  }));
  ASSERT_TRUE(b.Join(1, id, nullptr));
  ASSERT_TRUE(NetWaitFor(5000, [&] { return b.InGame(); }));
  EXPECT_EQ(b.localSlot.load(), 1);
  // Leaving the game keeps the server connection; an empty game goes.
  b.Leave();
  ASSERT_TRUE(NetWaitFor(5000, [&] { return b.localSlot.load() == -2; }));
  EXPECT_TRUE(b.Connected());
  a.Leave();
  EXPECT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::recursive_mutex> g(b.lock);
    return b.games.empty();
  }));
  EXPECT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::recursive_mutex> g(server.Lock());
    return server.Rooms() == 0;
  }));
  a.Disconnect();
  b.Disconnect();
  NetServer_StopTicking(&server);
  server.Stop();
  // The host goes before the server here (declared after it): the server
  // must not reach it from its destructor.
  server.SetHost(nullptr);
}

TEST_F(HostJoinTest, ADedicatedServerRegistersWithTheLobbyRelaysItsListAndReportsCounts) {
  NetSessionPump pump;
  ASSERT_NE(UDP_register("UDP"), nullptr);
  NetTestLobby lobby;
  lobby.AddServer(5, (1 << 16) + 2, "10.1.1.1.9400 North");
  ASSERT_EQ(lobby.Start(0), 1);
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "Quay");
  NetServerOptions o;
  o.dedicated = true;
  NetServer server(nullptr, d, o);
  CConHost host(&NETGUID_UDP, NetServer_Event, &server, &d, 0);
  server.SetHost(&host);
  NetServer_StartTicking(&server);
  ASSERT_TRUE(server.ConnectLobby("127.0.0.1", lobby.Port()));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return server.LobbyUp(); }));
  // Registered as "s", this server's address, port and name; counts 0.
  ASSERT_TRUE(NetWaitFor(5000, [&] {
    auto r = lobby.Registered();
    return r.size() == 1 && r[0].second == 0;
  }));
  const std::string reg = lobby.Registered()[0].first;
  EXPECT_EQ(reg, "s127.0.0.1." + std::to_string(CONMAN_hostport(host.handle())) + ".Quay");
  ASSERT_TRUE(NetWaitFor(5000, [&] {
    std::lock_guard<std::recursive_mutex> g(server.Lock());
    return server.ServerList().size() == 1;
  }));
  // A player on the server gets the lobby's list; the lobby hears one player.
  NetSession a;
  Prepare(&a, "Ann", "1.2");
  a.gamePort.store(CONMAN_hostport(host.handle()));
  ASSERT_TRUE(a.Join(1, 0, "127.0.0.1"));
  EXPECT_TRUE(NetWaitFor(15000, [&] {
    std::lock_guard<std::recursive_mutex> g(a.lock);
    return a.servers.size() == 1 && a.servers[0].Players() == 2;
  }));
  EXPECT_TRUE(NetWaitFor(5000, [&] { return lobby.Registered()[0].second == 1; }));
  a.Disconnect();
  NetServer_StopTicking(&server);
  server.Stop();
  // The host goes before the server here (declared after it): the server
  // must not reach it from its destructor.
  server.SetHost(nullptr);
  lobby.Stop();
}

// A game over the loopback modem: the joiner lists the modems, dials the
// host's number and is seated.
TEST_F(HostJoinTest, AModemPlayerDialsTheHostAndIsSeated) {
  testing_support::TempDir folder("netgame-modem");
  ASSERT_EQ(TAPI_setbackend(TAPI_LOOPBACK, folder.str().c_str()), 1);
  ASSERT_EQ(TAPI_setanswernumber("5550142"), 1);
  {
    NetSessionPump pump;
    NetSession host, caller;
    NetSession_Register(&host);
    Prepare(&host, "Host", "1.2");
    Prepare(&caller, "Dial", "1.2");
    EXPECT_TRUE(NetSession_IsProtocolAvailable(2));
    NetSession_Register(nullptr);
    host.kind.store(2);
    ASSERT_TRUE(host.Host("Line", 0));
    ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
    ASSERT_TRUE(caller.Join(2, 0, nullptr));
    ASSERT_EQ(caller.modems.size(), 1u);
    EXPECT_EQ(caller.kind.load(), 2);
    ASSERT_TRUE(caller.Join(2, caller.modems[0].index, "5550142"));
    ASSERT_TRUE(NetWaitFor(20000, [&] { return caller.InGame(); })) << caller.status.load();
    EXPECT_EQ(caller.localSlot.load(), 1);
    // Leaving the game hangs up and lists the modems again, to dial or
    // host from.
    caller.Leave();
    EXPECT_FALSE(caller.Connected());
    EXPECT_EQ(caller.kind.load(), 2);
    ASSERT_EQ(caller.modems.size(), 1u);
    EXPECT_STREQ(caller.modems[0].name, TapiGetModem(0)->name);
    caller.Disconnect();
    host.Disconnect();
  }
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
}

// A LAN game over the emulated IPX: the host's game is found by another
// session's search and joined.  The run's first LAN game is preceded by one
// host that takes nobody; later ones are not.
TEST_F(HostJoinTest, ALanGameIsFoundAndJoinedAndOnlyTheFirstIsPrecededByAHostThatTakesNobody) {
  const int32_t sap = nettest::FreePort();
  ASSERT_GT(sap, 0);
  IPX_setemulation(1);
  IPX_setsapport(sap);
  DGRAM_setbroadcast("127.255.255.255", 0);
  {
    NetSessionPump pump;
    NetSession host, finder;
    Prepare(&host, "Host", "1.2");
    Prepare(&finder, "Find", "1.2");
    host.kind.store(0);
    ASSERT_TRUE(host.Host("Barn", 0));
    EXPECT_EQ(NetSession_LanFirstHosts(), 1);
    ASSERT_TRUE(NetWaitFor(10000, [&] { return host.InGame(); }));
    EXPECT_EQ(host.kind.load(), 0);
    ASSERT_TRUE(finder.Join(0, 0, nullptr));
    EXPECT_EQ(finder.status.load(), NETSTATUS_LOOKING);
    int32_t id = -1;
    ASSERT_TRUE(NetWaitFor(20000, [&] {
      std::lock_guard<std::recursive_mutex> g(finder.lock);
      for (const NetGameEntry& e : finder.games)
        if (std::strcmp(e.name, "Barn") == 0) id = e.id;
      return id >= 0;
    })) << DebugGames(finder);
    ASSERT_TRUE(finder.Join(0, id, nullptr));
    ASSERT_TRUE(NetWaitFor(20000, [&] { return finder.InGame(); })) << finder.status.load();
    EXPECT_EQ(finder.localSlot.load(), 1);
    EXPECT_TRUE(NetWaitFor(10000, [&] { return host.presenceMask.load() == 3u; })) << host.presenceMask.load();
    // Leaving a LAN game looks for games again.
    finder.Leave();
    EXPECT_EQ(finder.status.load(), NETSTATUS_LOOKING);
    finder.Disconnect();
    host.Disconnect();
    host.kind.store(0);
    ASSERT_TRUE(host.Host("Barn again", 0));
    EXPECT_EQ(NetSession_LanFirstHosts(), 1);
    host.Disconnect();
  }
  NetPeerInfo anyone{};
  ConmanEvent ask{CONMAN_ASKJOIN, 0, {}, nullptr};
  EXPECT_EQ(NetSession_RefuseEveryone(nullptr, &anyone, &ask), 0);
  DGRAM_setbroadcast("255.255.255.255", 0);
  IPX_setsapport(1106);
  IPX_setemulation(0);
}

// The client version: the machine settings' "Client Version" (first four
// characters), overridden by "version.txt" without its line end.
TEST(NetSessionVersion, SettingsThenTheVersionFileWithoutItsLineEnd) {
  testing_support::TempDir dir("netversion");
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.str());
  REGSTORE_setroot((dir.str() + "/config").c_str());
  NetSession s;
  s.LoadVersion();
  EXPECT_STREQ(s.clientVersion, "0.0");  // the settings' default
  std::ofstream("version.txt", std::ios::binary) << "1.21\r\n";
  s.LoadVersion();
  EXPECT_STREQ(s.clientVersion, "1.21");
  std::ofstream("version.txt", std::ios::binary) << "";
  s.LoadVersion();
  EXPECT_STREQ(s.clientVersion, "0.0");  // an empty file leaves the settings' text
  REGSTORE_setroot(nullptr);
  std::filesystem::current_path(old);
}

}  // namespace
