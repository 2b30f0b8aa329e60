// The KILN timer: a thread that counts ticks at a fixed rate (the game runs
// it at 128 Hz) and calls up to eight tick callbacks on every tick.
//
// The schedule is kept in 1/65536 ms so no tick is lost to drift: each
// firing is placed from the schedule, not from the time the previous one
// happened; a late firing is caught up (at most one per millisecond) and a
// stall of more than a second is forgotten rather than replayed.  The
// thread sleeps on a TimerClock, the system's monotonic clock unless a test
// installs its own.
#pragma once

#include <atomic>
#include <cstdint>

// Timer rate in Hz while the timer runs, 0 while it is off.
extern std::atomic<int32_t> TIMERHZ;
// Tick count that is never cleared (the task list, the frame-rate meter and
// the network code read it).  Advances together with TIMER_ticks().
extern std::atomic<int32_t> TIMER_clock;

// The time source of the timer thread.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  // Monotonic milliseconds.
  virtual int64_t now_ms() = 0;
  // Returns once now_ms() >= when, or earlier after interrupt().
  virtual void sleep_until_ms(int64_t when) = 0;
  // Wakes a sleeper early (TIMER_stop calls it).
  virtual void interrupt() {}
  // Lets ms milliseconds pass for a caller other than the timer thread
  // (TIMER_init waiting for the first tick).  The system clock sleeps; a
  // clock that tests drive moves itself on.
  virtual void pass_ms(int64_t ms);
};

// The system's monotonic clock (clock_nanosleep with an absolute time).
TimerClock* TIMER_systemclock();
// Installs the clock the next TIMER_init uses (null: the system clock).
// Returns the previous one.  Call only while the timer is off.
TimerClock* TIMER_setclock(TimerClock* clock);

// The firing schedule.  step is milliseconds per tick in 16.16 fixed point.
struct TimerSchedule {
  int64_t next_due = 0;  // milliseconds on the clock's scale
  uint32_t step = 0;
  uint32_t fraction = 0;  // carried fraction of a millisecond, 16 bits
};
// Starts a schedule at `now` for the rate.
void TIMER_schedulestart(TimerSchedule* schedule, int32_t rate, int64_t now);
// Advances the schedule by one tick and returns when the next firing is
// due: never earlier than now + 1 once the schedule has fallen behind, and
// a schedule more than a second behind restarts from now.
int64_t TIMER_schedulenext(TimerSchedule* schedule, int64_t now);

using TimerCallback = void (*)();

// Starts (or restarts) the timer.  0 means 100 Hz; a rate below 1 or above
// 10000 is reported and replaced by 100; a rate above 1000 cannot be served
// (ticks shorter than 1 ms) and leaves the timer off.  Returns after the
// first tick; when none comes within 5 x rate milliseconds the timer is
// stopped again and the failure reported (TIMERHZ stays 0).
void TIMER_init(int32_t rate);
void TIMER_stop();
int32_t TIMER_ticks();
// First empty entry of the eight unless already present; a full table
// ignores the function.
void TIMER_addcallback(TimerCallback function);
void TIMER_removecallback(TimerCallback function);
// While the hold count is above 0 firings do not count ticks.
int32_t TIMER_hold();
int32_t TIMER_release();
// Pumps the task list until the tick count has advanced by `ticks`; returns
// how many ticks beyond the target it returned.  Returns 0 at once when the
// timer is off (the count would never advance).
int32_t TIMER_wait(int32_t ticks);
int32_t TIMER_elapsed();
void TIMER_reset();
void TIMER_setdeadline(int32_t ticks);
int32_t TIMER_deadlinepassed();
void TIMER_waitdeadline();
// The rate used to turn ticks into milliseconds: TIMERHZ, or 100 when off.
int32_t TIMER_waitrate();
// 1 when the caller is the timer thread.
int32_t TIMER_isthread();
