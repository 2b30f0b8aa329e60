// tsan: connections and the session, sent to, flushed and fed events from three threads.
// Connections and the session shared by threads (run under ThreadSanitizer
// by scripts/sanitize.sh): sends from one thread, flushes from another,
// events from a third.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_lists.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "kiln/net/ping.h"

namespace {

struct Wire {
  std::mutex m;
  std::vector<uint8_t> tags;
};
int32_t WireSend(void* h, const uint8_t* data, int32_t) {
  auto* w = static_cast<Wire*>(h);
  std::lock_guard<std::mutex> g(w->m);
  w->tags.push_back(data[3]);
  return 1;
}
int32_t WireSendPlayer(void* h, const NetPeerInfo*, const uint8_t* data, int32_t length) {
  return WireSend(h, data, length);
}

TEST(NetConnThreads, SendsAndFlushesOnTwoThreadsKeepOrder) {
  Wire w;
  CConClient c(WireSend, &w);
  c.SetConnected(true);
  constexpr int kCount = 200;
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    while (!done.load() || c.Queued() > 0) c.Flush();
  });
  for (int i = 0; i < kCount; ++i) {
    uint8_t m[4] = {NETMSG_LEFT, 0, 0, uint8_t(i)};
    c.Send(nullptr, m, 4);
  }
  done.store(true);
  flusher.join();
  ASSERT_EQ(w.tags.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(w.tags[size_t(i)], uint8_t(i));
}

TEST(NetConnThreads, HostPeersSentAndFlushedOnTwoThreads) {
  Wire w;
  CConHost h(WireSendPlayer, &w);
  NetPeerInfo info{};
  NetPeer p;
  p.connection = &info;
  p.greeted = true;
  constexpr int kCount = 200;
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    while (!done.load() || h.FlushListSize() > 0) h.Flush();
  });
  for (int i = 0; i < kCount; ++i) {
    uint8_t m[4] = {NETMSG_LEFT, 0, 0, uint8_t(i)};
    h.Send(&p, m, 4);
  }
  done.store(true);
  flusher.join();
  ASSERT_EQ(w.tags.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(w.tags[size_t(i)], uint8_t(i));
}

TEST(NetSessionThreads, EventsTimerAndDisconnectOnThreeThreads) {
  Wire w;
  NetSession s;
  s.AttachClient(new CConClient(WireSend, &w));
  ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
  s.Receive(&up);
  std::atomic<bool> stop{false};
  std::thread events([&] {
    for (int i = 0; !stop.load(); ++i) {
      uint8_t buf[NETMSG_MAXBYTES];
      int32_t n = NetMsgBuild(buf, i % 2 ? NETMSG_LEFT : NETMSG_JOINED, i % 8, NETMSG_ABSENT,
                              i % 2 ? nullptr : "p");
      ConmanEvent e{CONMAN_DATA, n, {}, buf};
      s.Receive(&e);
    }
  });
  std::thread timer([&] {
    for (int64_t t = 0; !stop.load(); t += 40) s.TimerStep(t);
  });
  for (int i = 0; i < 300; ++i) s.SendNotice("hi", -1);
  s.Disconnect();
  stop.store(true);
  events.join();
  timer.join();
  EXPECT_TRUE(s.players.empty());
  EXPECT_FALSE(s.Connected());
}

// The other players' set-up records come on the receive thread while the
// thread that owns the set-up block reads it (as the lobby's pages do) and
// applies what waits: the receive thread never writes the block, and the
// records reach it in the order they came.
TEST(NetSessionThreads, SetupRecordsComeOnTheReceiveThreadWhileTheBlockIsReadAndApplied) {
  Wire w;
  NetSession s;
  s.AttachClient(new CConClient(WireSend, &w));
  ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
  s.Receive(&up);
  const auto deliver = [&](const uint8_t* data, int32_t n) {
    ConmanEvent e{CONMAN_DATA, n, {}, data};
    s.Receive(&e);
  };
  uint8_t buf[NETMSG_MAXBYTES];
  deliver(buf, NetMsgBuild(buf, NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr));
  deliver(buf, NetMsgBuild(buf, NETMSG_SEAT, 1, NETMSG_ABSENT, "Harbour"));
  for (int32_t slot = 0; slot < 2; ++slot) deliver(buf, NetMsgBuild(buf, NETMSG_JOINED, slot, NETMSG_ABSENT, "P"));
  const GameSetupBlock saved = gGameSetup;
  gGameSetup.numLaps = 0;
  gGameSetup.cars[0].type = 0;
  constexpr int32_t kNumLaps = 17, kCarType = 543, kCount = 3000;
  std::atomic<bool> done{false};
  std::atomic<int32_t> seen{0};  // the laps the main thread saw last
  std::thread receiver([&] {
    // The host's laps, and the host's car's type, counting up; at most
    // 500 messages ahead of what was applied (the queue has a bound).
    for (int32_t i = 1; i <= kCount; ++i) {
      while (i - seen.load() > 500) std::this_thread::yield();
      const uint32_t words[5] = {kNumLaps, uint32_t(i), kCarType, 0, uint32_t(i)};
      uint8_t m[4 + sizeof words] = {NETMSG_SETUP, 0, 0, 0};
      for (size_t k = 0; k < 5; ++k)
        for (size_t b = 0; b < 4; ++b) m[4 + 4 * k + b] = uint8_t(words[k] >> (8 * b));
      deliver(m, int32_t(sizeof m));
    }
    done.store(true);
  });
  int32_t last = 0;
  bool ordered = true, matched = true;
  int32_t applications = 0;
  while (!done.load() || applications < 1) {
    s.ApplyPeerRecords();
    ++applications;
    const int32_t laps = gGameSetup.numLaps;
    ordered = ordered && laps >= last;
    matched = matched && gGameSetup.cars[0].type == laps;  // whole messages only
    last = laps;
    seen.store(laps);
  }
  receiver.join();
  s.ApplyPeerRecords();
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(matched);
  EXPECT_EQ(gGameSetup.numLaps, kCount);
  EXPECT_EQ(gGameSetup.cars[0].type, kCount);
  s.Disconnect();
  gGameSetup = saved;
}

std::atomic<int64_t> g_clock{1000};
int64_t Clock() { return g_clock.load(); }
const NetPeerInfo* g_hostInfo = nullptr;
int32_t HostIsLocal(const NetPeerInfo* p) { return p == g_hostInfo ? 1 : 0; }
int32_t WireCount(void* h, const NetPeerInfo*, const uint8_t*, int32_t) {
  auto* w = static_cast<Wire*>(h);
  std::lock_guard<std::mutex> g(w->m);
  w->tags.push_back(0);
  return 1;
}

// A server of the game "T~1.0" on the test's clock, whose local player is
// g_hostInfo.
std::unique_ptr<NetServer> MakeServer(CConHost* h) {
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "T~1.0");
  NetServerOptions o;
  o.isLocal = HostIsLocal;
  o.now = Clock;
  return std::make_unique<NetServer>(h, d, o);
}

// Two connection threads deliver controls, chat and setups while the
// timer thread ticks the server (frames, flushes) and the main thread
// drops a player.
TEST(NetServerThreads, PlayersDataOnTwoThreadsWhileTheTickRunsTheRace) {
  Wire w;
  CConHost h(WireCount, &w);
  const std::unique_ptr<NetServer> owned = MakeServer(&h);
  NetServer& server = *owned;
  NetPeerInfo infos[3];
  for (NetPeerInfo& i : infos) NetConnectRecord("c", "", "P", "1.0", &i);
  g_hostInfo = &infos[0];
  for (NetPeerInfo& i : infos) {
    server.OnAsk(&i);
    server.OnJoined(&i);
  }
  auto msg = [&](NetPeerInfo* from, uint8_t type) {
    uint8_t b[NETMSG_MAXBYTES];
    server.OnData(from, b, NetMsgBuild(b, type, NETMSG_ABSENT, NETMSG_ABSENT, nullptr));
  };
  for (NetPeerInfo& i : infos) msg(&i, NETMSG_START);
  msg(&infos[0], NETMSG_CLOCK_START);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> sent[2] = {0, 0};
  auto player = [&](NetPeerInfo* who, uint8_t tag) {
    for (int i = 0; !stop.load(); ++i) {
      const uint8_t frame[3] = {uint8_t(8 | (i & 3)), tag, 0};
      server.OnData(who, frame, 3);
      sent[tag - 1].fetch_add(1);
      uint8_t b[NETMSG_MAXBYTES];
      server.OnData(who, b, NetMsgBuild(b, NETMSG_CHAT, -1, NETMSG_ABSENT, "x"));
      const uint8_t setup[12] = {NETMSG_SETUP, 0, 0, 0, uint8_t(i & 7), 0, 0, 0, 1, 0, 0, 0};
      server.OnData(who, setup, 12);
    }
  };
  std::thread a(player, &infos[0], 1), b(player, &infos[1], 2);
  // The clock moves only up to the limit the main thread sets, and only
  // once both players have sent again (a racing seat silent for a second
  // would brake, and for longer be moved out).
  std::atomic<int64_t> limit{4000};
  std::thread tick([&] {
    int32_t seen[2] = {0, 0};
    while (!stop.load()) {
      const int32_t now[2] = {sent[0].load(), sent[1].load()};
      if (g_clock.load() < limit.load() && now[0] != seen[0] && now[1] != seen[1]) {
        g_clock.fetch_add(3);
        seen[0] = now[0];
        seen[1] = now[1];
      }
      server.Tick();
    }
  });
  // Both players have sent controls before the clock runs on (a loaded
  // machine may not have run their threads yet).
  while (g_clock.load() < 4000 || sent[0].load() == 0 || sent[1].load() == 0) std::this_thread::yield();
  server.OnGone(&infos[2]);  // the one racer that sent no control goes
  limit.store(8000);
  while (g_clock.load() < 8000) std::this_thread::yield();
  stop.store(true);
  a.join();
  b.join();
  tick.join();
  std::lock_guard<std::recursive_mutex> g(server.Lock());
  ASSERT_NE(server.Room(), nullptr);
  EXPECT_EQ(server.Room()->Players(), 2);
  EXPECT_GT(server.Room()->FrameCounter(), 50);
}

// The unpaced ask is set on the main thread while a lone racer's controls
// make frames on the receive thread and the tick runs on the timer's.
TEST(NetServerThreads, UnpacedAskedWhileALoneRacersControlsAndTheTickRun) {
  Wire w;
  CConHost h(WireCount, &w);
  const std::unique_ptr<NetServer> owned = MakeServer(&h);
  NetServer& server = *owned;
  NetPeerInfo info;
  NetConnectRecord("c", "", "P", "1.0", &info);
  g_hostInfo = &info;
  server.OnAsk(&info);
  server.OnJoined(&info);
  uint8_t b[NETMSG_MAXBYTES];
  server.OnData(&info, b, NetMsgBuild(b, NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr));
  server.OnData(&info, b, NetMsgBuild(b, NETMSG_CLOCK_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr));
  std::atomic<bool> stop{false};
  std::atomic<int32_t> sent{0};
  // Asked before the racer starts: its first controls would otherwise all
  // go out paced while the threads are still being made.
  server.SetUnpaced(true);
  std::thread racer([&] {
    for (int i = 0; !stop.load(); ++i) {
      const uint8_t frame[3] = {8, uint8_t(i), 0};
      server.OnData(&info, frame, 3);
      sent.fetch_add(1);
    }
  });
  std::thread tick([&] {
    while (!stop.load()) server.Tick();
  });
  while (sent.load() < 2000) std::this_thread::yield();
  // Asked again while the controls and the tick run.
  for (int i = 0; i < 50; ++i) {
    server.SetUnpaced(false);
    server.SetUnpaced(true);
  }
  stop.store(true);
  racer.join();
  tick.join();
  std::lock_guard<std::recursive_mutex> g(server.Lock());
  ASSERT_NE(server.Room(), nullptr);
  // The clock never moved: every frame came with a control.
  EXPECT_GT(server.Room()->FrameCounter(), 1000);
}

std::atomic<int32_t> g_echoes{0};
int32_t EchoOpen() { return 1; }
int32_t Echo(int32_t, uint32_t, const uint8_t*, int32_t, int32_t, int32_t* rtt) {
  g_echoes.fetch_add(1);
  *rtt = 3;
  return 1;
}
void EchoClose(int32_t) {}
const IcmpBackend kEcho{EchoOpen, Echo, EchoClose};

// Answers come on the ping service's thread while entries ask for pings
// and are removed (their pings forgotten) on the main thread.
TEST(NetPingThreads, AnswersWhileEntriesAskAndGo) {
  ICMP_setbackend(&kEcho);
  ASSERT_EQ(NetPing_Start(), 1);
  int answered = 0;
  // Two entries are removed with their pings in flight; the other two
  // wait for their answers (four echoes, 100 ms apart).
  NetGameList keep, drop;
  for (int i = 0; i < 2; ++i) keep.emplace_back(("127.0.0." + std::to_string(i + 1)).c_str(), i);
  for (int i = 0; i < 2; ++i) drop.emplace_back(("127.0.1." + std::to_string(i + 1)).c_str(), i);
  for (NetGameEntry& e : drop) e.GetPing(1000, 100);
  for (NetGameEntry& e : keep) e.GetPing(1000, 100);
  NetGameList_Clear(&drop);
  for (int t = 0; t < 5000 && answered < 2; ++t) {
    answered = 0;
    for (NetGameEntry& e : keep) answered += e.GetPing(1001, 100) == 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(answered, 2);
  NetPing_Stop();
  ICMP_setbackend(nullptr);
  EXPECT_GT(g_echoes.load(), 0);
  EXPECT_GT(answered, 0);
}

}  // namespace
