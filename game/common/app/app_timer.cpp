// STAND-IN timer thread; see app_timer.h.
#include "game/common/app/app_timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
constexpr int kMaxCallbacks = 8;
std::atomic<void (*)()> gCallbacks[kMaxCallbacks];
std::atomic<bool> gRun{false};
std::atomic<int32_t> gTicks{0};
std::thread gThread;
std::mutex gStartLock;
// Held by the thread while it calls callbacks, so a removal waits for a
// callback in flight.
std::mutex gCallLock;

void Loop(int32_t rate) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1000000000LL / rate);
  auto next = clock::now() + period;
  while (gRun.load()) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto now = clock::now();
    if (now - next > std::chrono::seconds(1)) next = now + period;  // a stall is forgotten
    gTicks.fetch_add(1);
    std::lock_guard<std::mutex> g(gCallLock);
    for (auto& c : gCallbacks) {
      void (*f)() = c.load();
      if (f) f();
    }
  }
}
}  // namespace

void AppTimer_Start(int32_t rate) {
  std::lock_guard<std::mutex> g(gStartLock);
  if (gRun.load()) return;
  if (rate <= 0 || rate > 1000) rate = 128;
  gTicks.store(0);
  gRun.store(true);
  gThread = std::thread(Loop, rate);
}

void AppTimer_Stop() {
  std::lock_guard<std::mutex> g(gStartLock);
  if (!gRun.load()) return;
  gRun.store(false);
  gThread.join();
  gTicks.store(0);
}

bool AppTimer_Running() { return gRun.load(); }

void AppTimer_AddCallback(void (*callback)()) {
  std::lock_guard<std::mutex> g(gCallLock);
  for (auto& c : gCallbacks)
    if (c.load() == callback) return;
  for (auto& c : gCallbacks) {
    if (!c.load()) {
      c.store(callback);
      return;
    }
  }
}

void AppTimer_RemoveCallback(void (*callback)()) {
  std::lock_guard<std::mutex> g(gCallLock);
  for (auto& c : gCallbacks)
    if (c.load() == callback) c.store(nullptr);
}

int32_t AppTimer_Ticks() { return gTicks.load(); }

void AppTimer_Wait(int32_t ticks) {
  if (!gRun.load()) return;
  const int32_t until = gTicks.load() + ticks;
  while (gRun.load() && gTicks.load() - until < 0) {
    AppTasks_Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AppTasks_Run() {}
