// tsan: the ping service's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kiln/net/ping.h"
#include "net_sockets.h"

namespace {

// Fake echoes: the answers for successive echoes, in order.
std::atomic<int32_t> g_echo{0};
// Indexed by g_echo modulo 4; -1 stands for an echo that got no answer.
int32_t g_answers[4] = {-1, -1, -1, -1};
std::atomic<int32_t> g_block{0};
std::atomic<int32_t> g_inside{0};
int32_t fake_open() { return 7; }
int32_t fake_echo(int32_t handle, uint32_t, const uint8_t* payload, int32_t length, int32_t, int32_t* rtt) {
  EXPECT_EQ(handle, 7);
  EXPECT_EQ(length, 32);
  // Only the ends of the payload are checked: 32 bytes counting up from 0x20 finish at 0x20 + 31 =
  // 0x3F.
  EXPECT_EQ(payload[0], 0x20);
  EXPECT_EQ(payload[31], 0x3F);
  g_inside = 1;
  while (g_block.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *rtt = g_answers[g_echo.fetch_add(1) % 4];
  return 1;
}
void fake_close(int32_t) {}
const IcmpBackend kFake{fake_open, fake_echo, fake_close};
int32_t fail_open() { return -1; }
const IcmpBackend kMissing{fail_open, fake_echo, fake_close};

// -100 means no callback yet; it has to differ from -1, which is a real outcome.
std::atomic<int32_t> g_result{-100};
std::atomic<uint32_t> g_user{0};
// The user value is stored before the result because the test waits on g_result and then reads
// g_user; the other order could show it a stale user.
void done(uint32_t user, int32_t ms) {
  g_user = user;
  g_result = ms;
}

TEST(Ping, ReportsTheLastAnsweredEchoOrMinusOne) {
  ICMP_stop();
  EXPECT_EQ(ICMP_ping("127.0.0.1", done, 1), 0);  // not started
  ICMP_setbackend(&kFake);
  ASSERT_EQ(ICMP_start(), 1);
  struct Case {
    int32_t answers[4];
    int32_t want;
  } cases[] = {{{-1, 12, -1, -1}, 12}, {{-1, -1, -1, -1}, -1}, {{3, 4, 5, 6}, 6}};
  for (const Case& c : cases) {
    std::memcpy(g_answers, c.answers, sizeof g_answers);
    // Restarting the index lines answers[0] up with the request's first echo: {-1, 12, -1, -1}
    // gives 12, as the later -1s do not replace it, and {3, 4, 5, 6} gives 6.
    g_echo = 0;
    g_result = -100;
    ASSERT_EQ(ICMP_ping("127.0.0.1", done, 42), 1);
    ASSERT_TRUE(socktest::wait_for([] { return g_result.load() != -100; }));
    EXPECT_EQ(g_result.load(), c.want);
    EXPECT_EQ(g_user.load(), 42u);
  }
  EXPECT_EQ(ICMP_ping("localhost", done, 1), 0);  // no name lookup
  // With every message posted the next request is refused (the worker
  // holds one while it echoes).
  g_block = 1;
  // The cases above left this at 1; without the reset the wait below could pass before the worker
  // had taken its message, and the count of 19 would depend on timing.
  g_inside = 0;
  ASSERT_EQ(ICMP_ping("127.0.0.1", nullptr, 0), 1);
  ASSERT_TRUE(socktest::wait_for([] { return g_inside.load() == 1; }));
  int32_t queued = 0;
  while (ICMP_ping("127.0.0.1", nullptr, 0) && queued < 100) ++queued;
  EXPECT_EQ(queued, 19);
  // Cleared before the stop, since a worker inside fake_echo loops until g_block is zero.
  g_block = 0;
  ICMP_stop();
  ICMP_setbackend(nullptr);
}

TEST(Ping, NoEchoFacilityMeansNotRunning) {
  ICMP_setbackend(&kMissing);
  EXPECT_EQ(ICMP_start(), 0);
  EXPECT_EQ(ICMP_ping("127.0.0.1", done, 1), 0);
  ICMP_setbackend(nullptr);
}

TEST(Ping, LoopbackEchoWhenTheMachineAllowsIt) {
  if (!ICMP_start()) GTEST_SKIP() << "no ping or raw socket here";
  g_result = -100;
  ASSERT_EQ(ICMP_ping("127.0.0.1", done, 5), 1);
  ASSERT_TRUE(socktest::wait_for([] { return g_result.load() != -100; }, 12000));
  EXPECT_GE(g_result.load(), 0);
  ICMP_stop();
}

}  // namespace
