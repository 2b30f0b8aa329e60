// tsan: the game server, fed by a thread holding the network core's global lock while the tick sends under it.
// A joined player floods the hosted server from a delivering thread that
// holds the network core's global lock, as the network core's threads hold
// their locks while they hand data up, while another thread runs the tick,
// whose sends take that lock.  The flooder is dropped with one warning, a
// joiner who comes meanwhile is seated, and nothing waits for ever (a
// bounded wait ends the program when it would).  A player that does not
// read what it is sent is dropped the same way while another chats.  And the
// rate: a player may send NETSERVER_MAXRATE messages a second of the
// server's clock.  And records the manager hands to the next caller while
// the joins of the callers before wait in the server's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/common/app/setup_keys.h"
#include "game/common/net/net_server.h"
#include "kiln/cmn/globallock.h"
#include "kiln/net/tcp.h"
#include "tests/common/error_capture.h"

namespace {

// The transport takes the global lock, as the TCP send does.
// A player marked deaf takes nothing (it does not read what it is sent).
struct Wire {
  std::atomic<int64_t> sent{0};
  std::atomic<const NetPeerInfo*> deaf{nullptr};
};
int32_t SendLocked(void* h, const NetPeerInfo* to, const uint8_t*, int32_t) {
  auto* w = static_cast<Wire*>(h);
  if (to && to == w->deaf.load()) return 0;
  LockNode* g = kiln_globallock();
  LOCK_enter(g);
  w->sent.fetch_add(1);
  LOCK_leave(g);
  return 1;
}

std::atomic<const NetPeerInfo*> g_local{nullptr};
int32_t IsLocal(const NetPeerInfo* p) { return p == g_local.load() ? 1 : 0; }
std::atomic<int64_t> g_now{0};
int64_t Now() { return g_now.load(); }

struct FloodTest : ::testing::Test {
  Wire wire;
  CConHost host{SendLocked, &wire};
  std::unique_ptr<NetServer> server;
  std::vector<std::unique_ptr<NetPeerInfo>> infos;

  void SetUp() override {
    g_now.store(100000);
    NetGameDesc d;
    NetDefaultDesc(&d);
    std::strcpy(d.name, "Harbour~1.0");
    NetServerOptions o;
    o.isLocal = IsLocal;
    o.now = Now;
    server = std::make_unique<NetServer>(&host, d, o);
    testing_support::clear_warnings();
  }
  void TearDown() override { server->Stop(); }
  int32_t Event(const NetPeerInfo* p, int32_t code, const uint8_t* data = nullptr, int32_t length = 0) {
    ConmanEvent e{code, length, {}, data};
    return server->Deliver(p, &e);
  }
  const NetPeerInfo* Join(const char* name, bool local = false) {
    auto info = std::make_unique<NetPeerInfo>();
    NetConnectRecord("c", "", name, "1.0", info.get());
    const NetPeerInfo* p = info.get();
    infos.push_back(std::move(info));
    if (local) g_local.store(p);
    EXPECT_EQ(Event(p, CONMAN_ASKJOIN), 1);
    Event(p, CONMAN_JOINED);
    return p;
  }
  // Waits (at most 10 s) for the server's state to hold.
  template <typename F>
  bool WaitFor(F done) {
    for (int i = 0; i < 10000; ++i) {
      {
        std::lock_guard<std::recursive_mutex> g(server->Lock());
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool Seated(const NetPeerInfo* p) {
    NetServerPeer* peer = server->FindPeer(p);
    return peer && peer->inGame;
  }
  int32_t Seat(const NetPeerInfo* p) {
    NetServerPeer* peer = server->FindPeer(p);
    return peer ? peer->slot : -1;
  }
  int32_t FloodWarnings(const char* what = "messages in a second") {
    int32_t n = 0;
    for (const std::string& w : testing_support::warnings()) n += w.find(what) != std::string::npos;
    return n;
  }
};

std::vector<uint8_t> SetupMessage(int32_t seat, int32_t i) {
  // One per-car record (code, car, value) for the sender's own seat.
  const uint32_t words[3] = {549, uint32_t(seat), uint32_t(i & 15)};
  std::vector<uint8_t> m{NETMSG_SETUP, uint8_t(seat), 0, 0};
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) m.push_back(uint8_t(w >> (8 * b)));
  return m;
}

std::vector<uint8_t> ChatMessage(int32_t, int32_t i) {
  uint8_t buf[NETMSG_MAXBYTES];
  const std::string text = "spam " + std::to_string(i);
  return std::vector<uint8_t>(buf, buf + NetMsgBuild(buf, NETMSG_CHAT, -1, NETMSG_ABSENT, text.c_str()));
}

TEST_F(FloodTest, AFlooderIsDroppedOnceWhileTheTickSendsAndAJoinerIsSeated) {
  ASSERT_EQ(GameSetup_KindOfCode(549), SetupKind::CarInteger);
  struct Case {
    const char* what;
    int32_t count;
    std::vector<uint8_t> (*message)(int32_t seat, int32_t i);
  };
  const Case cases[] = {{"set-up messages", 2000, SetupMessage}, {"chat lines", 5000, ChatMessage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const NetPeerInfo* h = Join("Host", true);
    const NetPeerInfo* f = Join("Flood");
    ASSERT_TRUE(WaitFor([&] { return Seated(h) && Seated(f); }));
    const int32_t seat = Seat(f);
    std::atomic<bool> stop{false}, flooded{false};
    // The tick, as the timer runs it: the server's lock, then sends.
    std::thread tick([&] {
      while (!stop.load()) {
        g_now.fetch_add(1);
        server->Tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // The delivering thread holds the global lock across a pass of frames,
    // as the network core's receive threads hold their locks when they
    // call up.
    std::thread flood([&] {
      LockNode* g = kiln_globallock();
      for (int32_t i = 0; i < c.count; ++i) {
        if (i % TCP_FRAMESPERPASS == 0) LOCK_enter(g);
        const std::vector<uint8_t> m = c.message(seat, i);
        Event(f, CONMAN_DATA, m.data(), int32_t(m.size()));
        if (i % TCP_FRAMESPERPASS == TCP_FRAMESPERPASS - 1 || i == c.count - 1) LOCK_leave(g);
      }
      flooded.store(true);
    });
    const NetPeerInfo* j = Join("Joiner");
    // A server that waited for the tick's lock would never get here.
    for (int i = 0; i < 10000 && !flooded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!flooded.load()) {
      std::fprintf(stderr, "the flood did not end: the delivering thread and the tick wait for each other\n");
      std::_Exit(1);
    }
    flood.join();
    EXPECT_TRUE(WaitFor([&] { return !server->FindPeer(f) && Seated(j) && Seated(h); }));
    stop.store(true);
    tick.join();
    EXPECT_EQ(FloodWarnings(), 1);
    // The flooder's seat is free again: the joiner (when it came after the
    // drop) or a newcomer takes it.
    const NetPeerInfo* k = Join("Later");
    EXPECT_TRUE(WaitFor([&] { return Seated(k) && (Seat(j) == seat || Seat(k) == seat); }));
  }
}

// The connection manager hands the record of a player that left to the
// next caller at once, writing the newcomer's names into it, while the
// server's thread still takes the joins queued before: a join's names come
// from the copy it kept when it came.  Callers ask, join and leave on four
// records, two thousand of them; the server ends with none of them, the
// host stays seated, and a later player is seated.
TEST_F(FloodTest, RecordsHandedToTheNextCallerWhileTheirJoinsWaitInTheQueue) {
  const NetPeerInfo* h = Join("Host", true);
  ASSERT_TRUE(WaitFor([&] { return Seated(h); }));
  NetPeerInfo records[4];
  for (int32_t i = 0; i < 2000; ++i) {
    NetPeerInfo& r = records[i % 4];
    NetConnectRecord("c", "", ("Caller" + std::to_string(i)).c_str(), "1.0", &r);
    Event(&r, CONMAN_ASKJOIN);
    Event(&r, CONMAN_JOINED);
    Event(&r, CONMAN_CLOSED);
  }
  const NetPeerInfo* later = Join("Later");
  EXPECT_TRUE(WaitFor([&] {
    for (const NetPeerInfo& r : records)
      if (server->FindPeer(&r)) return false;
    return Seated(h) && Seated(later);
  }));
}

// A player that does not read (its transport takes nothing) while another
// chats under the rate from a delivering thread and the tick runs: every
// line is sent to it too, and once NETPEER_MAXQUEUED wait for it, it is
// dropped, once, with one warning; the chatter and the host stay.
TEST_F(FloodTest, APlayerThatDoesNotReadIsDroppedOnceWhileAnotherChats) {
  const NetPeerInfo* h = Join("Host", true);
  const NetPeerInfo* c = Join("Chat");
  const NetPeerInfo* d = Join("Deaf");
  ASSERT_TRUE(WaitFor([&] { return Seated(h) && Seated(c) && Seated(d); }));
  wire.deaf.store(d);
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      g_now.fetch_add(1);
      server->Tick();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // One line per 3 ms of the server's clock: under the rate.
  std::thread chat([&] {
    int64_t last = g_now.load();
    for (int32_t i = 0; i < int32_t(NETPEER_MAXQUEUED) + 200 && !stop.load(); ++i) {
      while (g_now.load() - last < 3 && !stop.load()) std::this_thread::yield();
      last = g_now.load();
      const std::vector<uint8_t> m = ChatMessage(0, i);
      Event(c, CONMAN_DATA, m.data(), int32_t(m.size()));
    }
  });
  chat.join();
  EXPECT_TRUE(WaitFor([&] { return !server->FindPeer(d); })) << "the deaf player was kept";
  stop.store(true);
  tick.join();
  {
    std::lock_guard<std::recursive_mutex> g(server->Lock());
    EXPECT_TRUE(Seated(h) && Seated(c));
  }
  EXPECT_EQ(FloodWarnings("does not read what it is sent"), 1);
  EXPECT_EQ(FloodWarnings(), 0);
}

// A player has a credit of NETSERVER_MAXRATE messages that comes back at
// that many a second of the server's clock: one more at once and it is
// dropped; a second later the whole credit is back.  A player under the
// rate whose messages reach the server in bunches (its link stalled a
// while) is not dropped.  The host's own player (the same-machine link)
// races at its race's own pace, unpaced under LOCKSIM far above the rate:
// it is never dropped for it.
TEST_F(FloodTest, ThePerPlayerRateCountsOnTheServersClock) {
  struct Burst {
    int64_t afterMs;  // the server's clock moves this far first
    int32_t count;
  };
  struct Case {
    const char* what;
    std::vector<Burst> bursts;
    bool host;  // sent by the host's own player, else by a joiner
    bool dropped;
  };
  // 350 a second, 35 every 1/10 s, with the link stalled for a third of a
  // second: three bursts come at once.
  std::vector<Burst> bunched(8, Burst{100, 35});
  bunched.push_back({350, 105});
  bunched.insert(bunched.end(), 10, Burst{100, 35});
  const Case cases[] = {
      {"the rate at once", {{0, NETSERVER_MAXRATE}}, false, false},
      {"one more", {{0, NETSERVER_MAXRATE + 1}}, false, true},
      {"the rate, a second later the rate", {{0, NETSERVER_MAXRATE}, {1000, NETSERVER_MAXRATE}}, false, false},
      {"350 a second in bunches", bunched, false, false},
      {"the host's own race, unpaced", {{0, 4 * NETSERVER_MAXRATE}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const NetPeerInfo* h = Join("Host", true);
    const NetPeerInfo* a = Join("A");
    ASSERT_TRUE(WaitFor([&] { return Seated(h) && Seated(a); }));
    const NetPeerInfo* sender = c.host ? h : a;
    uint8_t ping[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(ping, NETMSG_PING, 0, 1, nullptr);
    for (const Burst& b : c.bursts) {
      g_now.fetch_add(b.afterMs);
      for (int32_t i = 0; i < b.count; ++i) Event(sender, CONMAN_DATA, ping, n);
    }
    // A message after the others tells when they have all been taken.
    const NetPeerInfo* mark = Join("Mark");
    ASSERT_TRUE(WaitFor([&] { return Seated(mark); }));
    EXPECT_EQ(server->FindPeer(sender) == nullptr, c.dropped);
    EXPECT_EQ(FloodWarnings(), c.dropped ? 1 : 0);
  }
}

}  // namespace
