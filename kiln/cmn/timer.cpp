// The KILN timer thread and the tick waits.
#include "kiln/cmn/timer.h"

#include <cstdlib>
#include <mutex>

#include "kiln/cmn/error.h"
#include "kiln/cmn/lowtimer.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"

// Turns a clock into ticks on one thread. TIMER_init chooses the clock, starts timer_thread and
// waits for its first tick; the thread sleeps until the time the schedule gives, then advances
// both counters and runs the callbacks. TIMER_stop clears g_running, which the loop tests, wakes
// the sleeper and waits for the thread to end. The tick waits poll the count and pump the task
// list, and give up when TIMERHZ falls to 0.
std::atomic<int32_t> TIMERHZ{0};
std::atomic<int32_t> TIMER_clock{0};

namespace {
constexpr int32_t kCallbacks = 8;

std::atomic<int32_t> g_running{0};  // the rate the thread runs at; 0 stops it
std::atomic<int32_t> g_ticks{0};
std::atomic<int32_t> g_hold{0};
std::atomic<TimerCallback> g_callbacks[kCallbacks];
std::mutex g_callback_lock;  // add and remove; the thread reads the atomics
std::atomic<TimerClock*> g_clock{nullptr};
std::atomic<TimerClock*> g_active{nullptr};
std::atomic<int32_t> g_thread_id{0};
std::recursive_mutex g_control;  // init and stop
ThreadRecord g_thread;
std::atomic<int32_t> g_mark{0};
std::atomic<int32_t> g_deadline{0};
std::once_flag g_atexit;

void timer_thread() {
  g_thread_id.store(THREAD_currentid());
  TimerClock* clock = g_active.load();
  TimerSchedule schedule;
  // The first firing is placed by hand; it counts no tick.
  TIMER_schedulestart(&schedule, g_running.load(), clock->now_ms());
  int64_t wake = TIMER_schedulenext(&schedule, clock->now_ms());
  while (g_running.load() != 0) {
    clock->sleep_until_ms(wake);
    if (g_running.load() == 0) break;
    int64_t now = clock->now_ms();
    if (now < wake) continue;  // woken early
    // The next firing is fixed before the callbacks run, so the time they take does not shift the
    // schedule.
    wake = TIMER_schedulenext(&schedule, now);
    if (g_hold.load() == 0) {
      g_ticks.fetch_add(1);
      TIMER_clock.fetch_add(1);
      for (auto& entry : g_callbacks)
        if (TimerCallback f = entry.load(std::memory_order_acquire)) f();
    }
    LOWTIMER_signal();
  }
  TIMERHZ.store(0);
  g_thread_id.store(0);
}

void stop_at_exit() { TIMER_stop(); }
}  // namespace

TimerClock* TIMER_setclock(TimerClock* clock) { return g_clock.exchange(clock); }

void TimerClock::pass_ms(int64_t ms) { THREAD_sleep(static_cast<int32_t>(ms)); }

void TIMER_schedulestart(TimerSchedule* schedule, int32_t rate, int64_t now) {
  schedule->step = rate > 0 ? 65536000u / static_cast<uint32_t>(rate) : 0;
  schedule->fraction = 0;
  schedule->next_due = now;
}

int64_t TIMER_schedulenext(TimerSchedule* schedule, int64_t now) {
  // At 128 Hz step is 512000 (7.8125 ms): the first tick adds 7 ms and carries 53248, the second
  // sums to 565248, adding 8 ms and carrying 40960. 128 ticks come to exactly 1000 ms.
  uint32_t sum = schedule->step + schedule->fraction;
  schedule->next_due += sum >> 16;
  schedule->fraction = sum & 0xFFFF;
  int64_t delay = schedule->next_due - now;
  if (delay < 1) {
    // A smaller lag leaves next_due in the past, so the following calls return now + 1 until the
    // late ticks are caught up.
    if (delay < -1000) schedule->next_due = now + 1;  // forget a long stall
    return now + 1;
  }
  return schedule->next_due;
}

void TIMER_init(int32_t rate) {
  std::lock_guard<std::recursive_mutex> hold(g_control);
  TIMER_stop();
  if (rate == 0) {
    rate = 100;
  } else if (rate < 1 || rate > 10000) {
    KILN_ERROR("TIMER_init - BAD FREQUENCY %d, USING 100 HZ.\n", rate);
    rate = 100;
  }
  g_ticks.store(0);
  // Rate 1000 gives exactly 65536 and passes, 1001 gives 65470 and fails. The old timer is already
  // stopped here, so the timer stays off.
  if (65536000u / static_cast<uint32_t>(rate) < 65536u) {
    KILN_ERROR("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");
    return;
  }
  TimerClock* clock = g_clock.load();
  g_active.store(clock ? clock : TIMER_systemclock());
  g_running.store(rate);
  g_thread = ThreadRecord{};
  if (!THREAD_create(&timer_thread, 0, 2, 0, &g_thread)) {
    g_running.store(0);
    KILN_ERROR("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
    return;
  }
  std::call_once(g_atexit, [] { std::atexit(&stop_at_exit); });
  TIMERHZ.store(rate);
  // The first tick must come within 5 x rate milliseconds (640 ms at
  // 128 Hz), time passing on the timer's own clock; else the timer stops.
  TimerClock* active = g_active.load();
  const int32_t first = g_ticks.load();
  for (int32_t waited = 0; g_ticks.load() == first && waited < 5 * rate; ++waited)
    active->pass_ms(1);
  if (g_ticks.load() == first) TIMER_stop();
  if (TIMERHZ.load() == 0)
    KILN_ERROR("TIMER_init - FAILED TO INITIALIZE TIMER, TRY RE-RUNNING.\n");
}

void TIMER_stop() {
  // Tested before g_control is taken: another thread may hold that lock in TIMER_stop while it
  // waits for this one to end, and locking here would block both.
  if (TIMER_isthread()) {  // from a tick callback: the thread ends after it
    g_running.store(0);
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(g_control);
  // The second test covers a stop from a callback, which has cleared g_running while the thread
  // may still be on its way out.
  if (g_running.exchange(0) != 0 || !THREAD_hasended(&g_thread)) {
    if (TimerClock* clock = g_active.load()) clock->interrupt();
    if (g_thread.handle) THREAD_waitend(&g_thread, 0);
  }
  TIMERHZ.store(0);
  // A hold left over would keep the first tick from coming and make the next TIMER_init fail.
  g_hold.store(0);
}

int32_t TIMER_ticks() { return g_ticks.load(); }

void TIMER_addcallback(TimerCallback function) {
  if (!function) return;
  std::lock_guard<std::mutex> hold(g_callback_lock);
  for (auto& entry : g_callbacks)
    if (entry.load() == function) return;
  for (auto& entry : g_callbacks) {
    if (!entry.load()) {
      entry.store(function, std::memory_order_release);
      return;
    }
  }
}

void TIMER_removecallback(TimerCallback function) {
  std::lock_guard<std::mutex> hold(g_callback_lock);
  for (auto& entry : g_callbacks)
    if (entry.load() == function) entry.store(nullptr);
}

int32_t TIMER_hold() { return g_hold.fetch_add(1) + 1; }

int32_t TIMER_release() {
  int32_t v = g_hold.load();
  // A failed exchange reloads v and tries again; an unmatched release leaves the count at 0.
  while (v > 0 && !g_hold.compare_exchange_weak(v, v - 1)) {
  }
  return v > 0 ? v - 1 : 0;
}

int32_t TIMER_wait(int32_t ticks) {
  int32_t start = g_ticks.load();
  for (;;) {
    int32_t passed = g_ticks.load() - start;
    // Asked for 3 ticks and waking after 5, it returns 2.
    if (passed >= ticks) return passed - ticks;
    if (TIMERHZ.load() == 0) return 0;
    SYNCTASK_run(0);
    THREAD_sleep(0);
  }
}

int32_t TIMER_elapsed() {
  int32_t now = g_ticks.load();
  return now - g_mark.exchange(now);
}

// The mark goes back with the count; a mark left at 500 would make the next TIMER_elapsed
// negative. TIMER_clock is not touched.
void TIMER_reset() {
  g_ticks.store(0);
  g_mark.store(0);
  g_deadline.store(0);
}

void TIMER_setdeadline(int32_t ticks) { g_deadline.store(g_ticks.load() + ticks); }

int32_t TIMER_deadlinepassed() { return g_ticks.load() - g_deadline.load() >= 0 ? 1 : 0; }

void TIMER_waitdeadline() {
  while (!TIMER_deadlinepassed() && TIMERHZ.load() != 0) {
    SYNCTASK_run(0);
    THREAD_sleep(0);
  }
}

int32_t TIMER_waitrate() {
  int32_t rate = TIMERHZ.load();
  return rate > 0 ? rate : 100;
}

int32_t TIMER_isthread() {
  int32_t id = g_thread_id.load();
  return id != 0 && id == THREAD_currentid() ? 1 : 0;
}
