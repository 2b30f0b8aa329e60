// tsan: the timer thread's schedule and clock.
// The KILN timer: schedule arithmetic, the thread on a fake clock, the
// start-up wait for the first tick, the real clock running, and the low
// timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/lowtimer.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"
#include "tests/common/error_capture.h"
#include "tests/kiln/cmn/fake_timer_clock.h"

namespace {

using testing_support::clear_errors;
using testing_support::error_contains;
using testing_support::errors;

TEST(TimerSchedule, At128HzFiringsAre7Or8MsApartAnd128PerSecond) {
  TimerSchedule s;
  TIMER_schedulestart(&s, 128, 0);
  EXPECT_EQ(s.step, 512000u);  // 7.8125 ms in 16.16
  int64_t now = 0;
  int count = 0;
  while (true) {
    int64_t next = TIMER_schedulenext(&s, now);
    if (next > 1000) break;
    int64_t gap = next - now;
    EXPECT_TRUE(gap == 7 || gap == 8) << gap;
    now = next;
    ++count;
  }
  EXPECT_EQ(count, 128);
  EXPECT_EQ(now, 1000);  // no drift after a whole second
}

TEST(TimerSchedule, LateFiringsCatchUpAndLongStallsAreForgotten) {
  TimerSchedule s;
  TIMER_schedulestart(&s, 100, 0);
  EXPECT_EQ(TIMER_schedulenext(&s, 0), 10);
  // Woken 25 ms late: the next two are already due, so they come 1 ms apart.
  EXPECT_EQ(TIMER_schedulenext(&s, 35), 36);  // due 20
  EXPECT_EQ(TIMER_schedulenext(&s, 36), 37);  // due 30
  EXPECT_EQ(TIMER_schedulenext(&s, 37), 40);  // back on the schedule
  // More than a second behind: the schedule restarts from now.
  EXPECT_EQ(TIMER_schedulenext(&s, 5000), 5001);
  EXPECT_EQ(s.next_due, 5001);
  EXPECT_EQ(TIMER_schedulenext(&s, 5001), 5011);
}

std::atomic<int> g_ticks_seen{0};
FakeTimerClock* g_fake = nullptr;
std::vector<int64_t>* g_times = nullptr;
void count_tick() {
  g_ticks_seen.fetch_add(1);
  if (g_times) g_times->push_back(g_fake->now_ms());
}

class FakeTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_errors();
    g_fake = &clock_;
    TIMER_setclock(&clock_);
  }
  void TearDown() override {
    TIMER_stop();
    TIMER_removecallback(&count_tick);
    TIMER_setclock(nullptr);
    g_times = nullptr;
  }
  FakeTimerClock clock_;
};

TEST_F(FakeTimer, CountsTicksOnScheduleAndCallsCallbacks) {
  TIMER_init(128);
  ASSERT_EQ(TIMERHZ.load(), 128);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(TIMER_ticks(), 1);  // init returns once the first tick has come
  std::vector<int64_t> times;
  g_times = &times;
  g_ticks_seen = 0;
  TIMER_addcallback(&count_tick);
  TIMER_addcallback(&count_tick);  // already there: one entry
  int32_t clock0 = TIMER_clock.load();
  clock_.advance(1000);
  EXPECT_EQ(TIMER_ticks(), 129);
  EXPECT_EQ(TIMER_clock.load() - clock0, 128);
  EXPECT_EQ(g_ticks_seen.load(), 128);
  ASSERT_EQ(times.size(), 128u);
  for (size_t i = 1; i < times.size(); ++i) {
    int64_t gap = times[i] - times[i - 1];
    EXPECT_TRUE(gap == 7 || gap == 8) << gap;
  }
  EXPECT_EQ(TIMER_elapsed(), 129);
  EXPECT_EQ(TIMER_elapsed(), 0);

  // Held firings count nothing; the clock goes on from where it was.
  EXPECT_EQ(TIMER_hold(), 1);
  clock_.advance(100);
  EXPECT_EQ(TIMER_ticks(), 129);
  EXPECT_EQ(TIMER_release(), 0);
  EXPECT_EQ(TIMER_release(), 0);  // not below 0
  clock_.advance(100);
  EXPECT_GE(TIMER_ticks(), 141);

  g_times = nullptr;
  TIMER_removecallback(&count_tick);
  int seen = g_ticks_seen.load();
  clock_.advance(50);
  EXPECT_EQ(g_ticks_seen.load(), seen);

  TIMER_stop();
  EXPECT_EQ(TIMERHZ.load(), 0);
}

TEST_F(FakeTimer, RateChecks) {
  TIMER_init(0);  // 100 Hz, no message
  EXPECT_EQ(TIMERHZ.load(), 100);
  EXPECT_TRUE(errors().empty());
  clock_.advance(100);
  EXPECT_EQ(TIMER_ticks(), 11);

  TIMER_init(20000);  // reported, runs at 100
  EXPECT_TRUE(error_contains("TIMER_init - BAD FREQUENCY"));
  EXPECT_EQ(TIMERHZ.load(), 100);
  EXPECT_EQ(TIMER_ticks(), 1);  // restarting clears the count, then one tick

  clear_errors();
  TIMER_init(1001);
  EXPECT_TRUE(error_contains("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"));
  EXPECT_EQ(TIMERHZ.load(), 0);

  clear_errors();
  TIMER_init(1000);
  EXPECT_EQ(TIMERHZ.load(), 1000);
  clock_.advance(20);
  EXPECT_EQ(TIMER_ticks(), 21);
  EXPECT_TRUE(errors().empty());
}

TEST_F(FakeTimer, TickWaitsAndDeadlines) {
  EXPECT_EQ(TIMER_wait(5), 0);  // timer off: returns at once
  TIMER_init(100);
  EXPECT_EQ(TIMER_wait(0), 0);
  std::atomic<int32_t> over{-1};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    over = TIMER_wait(2);
    done = true;
  });
  int32_t start = TIMER_ticks();
  // Time moves until the waiter has seen its two ticks, however late it
  // starts on a busy machine.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done.load() && std::chrono::steady_clock::now() < give_up) clock_.advance(1);
  waiter.join();
  EXPECT_GE(over.load(), 0);
  EXPECT_GE(TIMER_ticks() - start, 2);

  TIMER_setdeadline(3);
  EXPECT_EQ(TIMER_deadlinepassed(), 0);
  clock_.advance(20);
  EXPECT_EQ(TIMER_deadlinepassed(), 0);
  clock_.advance(10);
  EXPECT_EQ(TIMER_deadlinepassed(), 1);
  TIMER_waitdeadline();  // passed: returns
  TIMER_reset();
  EXPECT_EQ(TIMER_ticks(), 0);
}

// A clock on which no firing ever comes: time passes for TIMER_init's wait
// but the timer thread's sleep never ends until it is interrupted.
class StalledClock : public TimerClock {
 public:
  int64_t now_ms() override { return 5000; }
  void sleep_until_ms(int64_t) override {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return interrupted_; });
    interrupted_ = false;
  }
  void interrupt() override {
    std::lock_guard<std::mutex> hold(m_);
    interrupted_ = true;
    cv_.notify_all();
  }
  void pass_ms(int64_t ms) override { passed_ += ms; }
  int64_t passed_ = 0;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

TEST(TimerStart, NoFirstTickStopsTheTimerAndReports) {
  clear_errors();
  StalledClock stalled;
  TIMER_setclock(&stalled);
  TIMER_init(128);
  EXPECT_EQ(stalled.passed_, 5 * 128);  // 640 ms of waiting
  EXPECT_EQ(TIMERHZ.load(), 0);
  EXPECT_EQ(TIMER_ticks(), 0);
  EXPECT_TRUE(error_contains("TIMER_init - FAILED TO INITIALIZE TIMER, TRY RE-RUNNING.\n"));
  TIMER_stop();
  TIMER_setclock(nullptr);
}

// On the system clock: running after init, and ticking on.  How close the
// rate comes to its figure is measured in bench/kiln_timer.cpp.
TEST(TimerRealClock, RunsFromItsFirstTick) {
  TIMER_setclock(nullptr);
  TIMER_init(128);
  ASSERT_EQ(TIMERHZ.load(), 128);
  EXPECT_GE(TIMER_ticks(), 1);
  EXPECT_EQ(TIMER_waitrate(), 128);
  const int32_t start = TIMER_ticks();
  EXPECT_GE(TIMER_wait(3), 0);
  EXPECT_GE(TIMER_ticks() - start, 3);
  TIMER_stop();
  EXPECT_EQ(TIMERHZ.load(), 0);
  EXPECT_EQ(TIMER_waitrate(), 100);
}

std::vector<int>* g_order = nullptr;
std::atomic<int> g_low_calls{0};
void low_a() { g_order->push_back(1); }
void low_b() { g_order->push_back(2); }
void low_c() {
  g_order->push_back(3);
  g_low_calls.fetch_add(1);
}
void low_self_remove() {
  g_low_calls.fetch_add(1);
  LOWTIMER_remove(&low_self_remove);
}

TEST_F(FakeTimer, LowTimerRunsInOrderAndStopsWhenEmpty) {
  std::vector<int> order;
  g_order = &order;
  TIMER_init(100);
  LOWTIMER_add(&low_a);
  LOWTIMER_add(&low_b);
  LOWTIMER_add(&low_c);
  LOWTIMER_add(&low_b);  // present already
  EXPECT_EQ(LOWTIMER_count(), 3);
  EXPECT_EQ(LOWTIMER_running(), 1);
  LOWTIMER_remove(&low_b);
  EXPECT_EQ(LOWTIMER_count(), 2);
  g_low_calls = 0;
  clock_.advance(10);
  for (int i = 0; i < 2000 && g_low_calls.load() == 0; ++i) THREAD_sleep(1);
  LOWTIMER_remove(&low_a);
  LOWTIMER_remove(&low_c);
  EXPECT_EQ(LOWTIMER_running(), 0);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 3);

  // The last function may remove itself from inside a pass.
  g_low_calls = 0;
  LOWTIMER_add(&low_self_remove);
  clock_.advance(10);
  for (int i = 0; i < 2000 && LOWTIMER_running(); ++i) THREAD_sleep(1);
  EXPECT_EQ(LOWTIMER_running(), 0);
  EXPECT_EQ(g_low_calls.load(), 1);
  g_order = nullptr;
}

}  // namespace
