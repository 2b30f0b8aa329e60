// Connections and the session shared by threads (run under ThreadSanitizer
// by scripts/sanitize.sh): sends from one thread, flushes from another,
// events from a third.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"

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

}  // namespace
