// A timer clock that moves only when the test says so.
#pragma once

#include <condition_variable>
#include <mutex>

#include "kiln/cmn/timer.h"

class FakeTimerClock : public TimerClock {
 public:
  int64_t now_ms() override {
    std::lock_guard<std::mutex> hold(m_);
    return now_;
  }
  void sleep_until_ms(int64_t when) override {
    std::unique_lock<std::mutex> lk(m_);
    sleeping_until_ = when;
    cv_.notify_all();
    cv_.wait(lk, [&] { return now_ >= when || interrupted_; });
    interrupted_ = false;
    sleeping_until_ = -1;
    cv_.notify_all();
  }
  void interrupt() override {
    std::lock_guard<std::mutex> hold(m_);
    interrupted_ = true;
    cv_.notify_all();
  }
  // Time passing for TIMER_init's wait: the clock moves itself.
  void pass_ms(int64_t ms) override { advance(ms); }
  // Moves time on one millisecond at a time, each time waiting until the
  // timer thread has done what was due and sleeps again.
  void advance(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      std::unique_lock<std::mutex> lk(m_);
      ++now_;
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::seconds(5), [&] { return sleeping_until_ > now_; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int64_t now_ = 1000;
  int64_t sleeping_until_ = -1;
  bool interrupted_ = false;
};
