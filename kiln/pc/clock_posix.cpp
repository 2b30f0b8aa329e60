// The system's monotonic clock for the KILN timer.
#include <errno.h>
#include <time.h>

#include <atomic>

#include "kiln/cmn/timer.h"

namespace {
int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class SystemClock final : public TimerClock {
 public:
  int64_t now_ms() override { return monotonic_ms(); }

  // Absolute sleeps in slices of at most 10 ms, so interrupt() is seen soon.
  void sleep_until_ms(int64_t when) override {
    for (;;) {
      if (interrupted_.exchange(false)) return;
      int64_t now = monotonic_ms();
      if (now >= when) return;
      int64_t target = when - now > 10 ? now + 10 : when;
      timespec ts{static_cast<time_t>(target / 1000), static_cast<long>(target % 1000) * 1000000L};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
      }
    }
  }

  void interrupt() override { interrupted_.store(true); }

 private:
  std::atomic<bool> interrupted_{false};
};
}  // namespace

TimerClock* TIMER_systemclock() {
  static SystemClock* clock = new SystemClock;  // never destroyed
  return clock;
}
