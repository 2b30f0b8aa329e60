/*
 * Gathers call names in a mutex-guarded list while an atomic flag is on; switching the flag either
 * way empties the list, so names must be taken before tracing is turned off.
 */
#include "game/common/app/app_trace.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> gOn{false};
std::mutex gLock;
std::vector<std::string> gCalls;
}  // namespace

void AppTrace_Enable(bool on) {
  std::lock_guard<std::mutex> g(gLock);
  gOn.store(on);
  gCalls.clear();
}

bool AppTrace_Enabled() { return gOn.load(std::memory_order_relaxed); }

void AppTrace_Add(const char* name) {
  if (!gOn.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(gLock);
  gCalls.emplace_back(name);
}

std::vector<std::string> AppTrace_Take() {
  std::lock_guard<std::mutex> g(gLock);
  std::vector<std::string> out;
  out.swap(gCalls);
  return out;
}
