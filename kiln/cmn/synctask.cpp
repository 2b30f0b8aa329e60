// The task list.  Entries are atomics so that pumps on several threads and
// adds and removes on others never see half-written entries; adds and
// removes take a small lock, the pumps take none.
#include "kiln/cmn/synctask.h"

#include <atomic>
#include <mutex>

#include "kiln/cmn/error.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"

namespace {
struct SyncTask {
  std::atomic<SyncTaskFunction> function{nullptr};
  std::atomic<int32_t> period{0};
  std::atomic<int32_t> due{0};
  std::atomic<int32_t> busy{0};
};

SyncTask g_tasks[SYNCTASK_MAX];
std::mutex g_edit_lock;
std::atomic<int32_t> g_adding{0};
std::atomic<int32_t> g_last_pass{-1};
}  // namespace

int32_t SYNCTASK_add(SyncTaskFunction function, int32_t period, int32_t delay) {
  g_adding.fetch_add(1);
  {
    std::lock_guard<std::mutex> hold(g_edit_lock);
    SyncTask* chosen = nullptr;
    for (SyncTask& t : g_tasks) {
      SyncTaskFunction f = t.function.load();
      if (f == function) {
        chosen = &t;
        break;
      }
      if (!f && !chosen) chosen = &t;
    }
    if (!chosen || !function) {
      if (function) KILN_ERROR("SYNCTASK_add - LIST FULL\n");
    } else {
      // A running entry keeps its busy flag: the runner clears it.
      chosen->period.store(period);
      chosen->due.store(TIMER_clock.load() + delay);
      chosen->function.store(function, std::memory_order_release);
    }
  }
  return g_adding.fetch_sub(1) - 1;
}

void SYNCTASK_remove(SyncTaskFunction function) {
  if (!function) return;
  std::lock_guard<std::mutex> hold(g_edit_lock);
  for (SyncTask& t : g_tasks)
    if (t.function.load() == function) t.function.store(nullptr);
}

int32_t SYNCTASK_run(int32_t argument) {
  int32_t clock = TIMER_clock.load();
  int32_t last = g_last_pass.load();
  if (clock == last || !g_last_pass.compare_exchange_strong(last, clock)) return 0;
  int32_t result = 0;
  for (SyncTask& t : g_tasks) {
    SyncTaskFunction f = t.function.load(std::memory_order_acquire);
    if (!f) continue;
    int32_t late = TIMER_clock.load() - t.due.load();
    if (late < 0) continue;
    int32_t idle = 0;
    if (!t.busy.compare_exchange_strong(idle, 1)) continue;
    if (t.function.load(std::memory_order_acquire) == f) {
      result |= f(argument, late);
      // Missed periods are not made up: the next run counts from now.
      if (t.function.load() == f) t.due.store(TIMER_clock.load() + t.period.load());
    }
    t.busy.store(0);
  }
  return result;
}

int32_t SYNCTASK_runfor(int32_t ticks) {
  int32_t start = TIMER_ticks();
  for (;;) {
    int32_t r = SYNCTASK_run(0);
    if (r != 0) return r;
    if (TIMER_ticks() - start >= ticks || TIMERHZ.load() == 0) return 0;
    THREAD_sleep(0);
  }
}

void SYNCTASK_clear() {
  std::lock_guard<std::mutex> hold(g_edit_lock);
  for (SyncTask& t : g_tasks) t.function.store(nullptr);
  g_last_pass.store(TIMER_clock.load() - 1);
}

int32_t SYNCTASK_count() {
  int32_t n = 0;
  for (SyncTask& t : g_tasks)
    if (t.function.load()) ++n;
  return n;
}

int32_t sys_emptyhook() { return 0; }
