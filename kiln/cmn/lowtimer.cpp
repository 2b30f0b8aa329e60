// The low timer.  Each start makes a control block that the thread and the
// starter share; the entry table and its lock live for the process, so a
// low-timer function may remove the last entry (and so stop the low timer)
// from inside a pass.
#include "kiln/cmn/lowtimer.h"

#include <atomic>
#include <mutex>

#include "kiln/cmn/error.h"
#include "kiln/cmn/thread.h"

namespace {
struct LowCtl {
  std::atomic<bool> stop{false};
  std::atomic<bool> orphan{false};  // stopped from its own thread: frees itself
  KHANDLE event = nullptr;
  ThreadRecord record;
};

std::recursive_mutex g_lock;
LowTimerFunction g_entries[LOWTIMER_MAX];
int32_t g_count = 0;
LowCtl* g_ctl = nullptr;             // under g_lock
std::atomic<KHANDLE> g_event{nullptr};  // read by the KILN timer thread
std::once_flag g_atexit;
thread_local LowCtl* t_own = nullptr;

void low_thread(void* arg) {
  LowCtl* ctl = static_cast<LowCtl*>(arg);
  t_own = ctl;
  while (!ctl->stop.load()) {
    EVENT_wait(ctl->event);
    if (ctl->stop.load()) break;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_ctl != ctl) break;
    for (int32_t i = 0; i < g_count && g_ctl == ctl; ++i) {
      LowTimerFunction f = g_entries[i];
      if (!f) break;
      f();
    }
  }
  EVENT_close(ctl->event);
  t_own = nullptr;
  if (ctl->orphan.load()) delete ctl;
}

// Detaches the running low timer; returns it when the caller must wait for
// its thread and free it.
LowCtl* detach_locked() {
  LowCtl* ctl = g_ctl;
  if (!ctl) return nullptr;
  g_ctl = nullptr;
  g_event.store(nullptr);
  ctl->stop.store(true);
  EVENT_set(ctl->event);
  if (t_own == ctl) {
    ctl->orphan.store(true);
    return nullptr;
  }
  return ctl;
}

void finish(LowCtl* ctl) {
  if (!ctl) return;
  THREAD_waitend(&ctl->record, 0);
  delete ctl;
}

void shutdown_at_exit() { LOWTIMER_shutdown(); }
}  // namespace

void LOWTIMER_add(LowTimerFunction function) {
  if (!function) return;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_ctl) {
    std::call_once(g_atexit, [] { std::atexit(&shutdown_at_exit); });
    LowCtl* ctl = new LowCtl;
    ctl->event = EVENT_create();
    g_ctl = ctl;
    if (!THREAD_createarg(&low_thread, ctl, 0, 1, 0, &ctl->record)) {
      g_ctl = nullptr;
      EVENT_close(ctl->event);
      delete ctl;
      KILN_ERROR("wininittimer - FAILED TO CREATE SECONDARY TIMER`S THREAD.\n");
      return;
    }
    g_event.store(ctl->event);
  }
  for (int32_t i = 0; i < g_count; ++i)
    if (g_entries[i] == function) return;
  if (g_count < LOWTIMER_MAX) g_entries[g_count++] = function;
}

void LOWTIMER_remove(LowTimerFunction function) {
  LowCtl* wait = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int32_t i = 0; i < g_count; ++i) {
      if (g_entries[i] != function) continue;
      for (int32_t j = i; j + 1 < g_count; ++j) g_entries[j] = g_entries[j + 1];
      g_entries[--g_count] = nullptr;
      break;
    }
    if (g_count == 0) wait = detach_locked();
  }
  finish(wait);
}

void LOWTIMER_signal() {
  if (KHANDLE e = g_event.load()) EVENT_set(e);
}

void LOWTIMER_shutdown() {
  LowCtl* wait;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& entry : g_entries) entry = nullptr;
    g_count = 0;
    wait = detach_locked();
  }
  finish(wait);
}

int32_t LOWTIMER_count() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_count;
}

int32_t LOWTIMER_running() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_ctl ? 1 : 0;
}
