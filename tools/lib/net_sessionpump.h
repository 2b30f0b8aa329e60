// Drives the network for programs and tests that run no KILN timer: the
// network core on a millisecond clock, and a thread that polls the devices
// and runs the session timer step every millisecond.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class NetSessionPump {
 public:
  // Installs the millisecond clock (15 s link timeout) and starts the thread.
  NetSessionPump();
  ~NetSessionPump();
  NetSessionPump(const NetSessionPump&) = delete;
  NetSessionPump& operator=(const NetSessionPump&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits (at most ms milliseconds, polling each millisecond) until done()
// is true; returns its last value.
template <typename F>
bool NetWaitFor(int32_t ms, F done) {
  for (int32_t i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}
