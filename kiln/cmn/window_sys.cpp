// The task list, thread and lock services of the window module.
#include "kiln/cmn/window_sys.h"

#include <atomic>
#include <vector>

#if __has_include("kiln/cmn/synctask.h")
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"

void GRAPH_addtask(GraphTask task, int32_t period, int32_t delay) { SYNCTASK_add(task, period, delay); }
void GRAPH_removetask(GraphTask task) { SYNCTASK_remove(task); }
void GRAPH_runtasks() { SYNCTASK_run(0); }
int32_t GRAPH_onmainthread() { return THREAD_iscurrent(THREAD_MAIN); }
std::recursive_mutex& GRAPH_painterlock() { return THREAD_systemlock()->cs; }
int32_t GRAPH_tickrate() { return TIMER_waitrate(); }
void GRAPH_leaveabortlock(LockNode* lock) {
  if (lock) LOCK_leave(lock);
}
#else
#include <unistd.h>
#include <mutex>
namespace {
struct Task {
  GraphTask task;
  int32_t period, due;
};
std::mutex g_lock;
std::vector<Task> g_tasks;
int32_t g_pass = 0;
}  // namespace
void GRAPH_addtask(GraphTask task, int32_t period, int32_t delay) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (Task& t : g_tasks)
    if (t.task == task) {
      t.period = period, t.due = g_pass + delay;
      return;
    }
  g_tasks.push_back(Task{task, period, g_pass + delay});
}
void GRAPH_removetask(GraphTask task) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (auto it = g_tasks.begin(); it != g_tasks.end(); ++it)
    if (it->task == task) {
      g_tasks.erase(it);
      return;
    }
}
void GRAPH_runtasks() {
  std::vector<Task> due;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_pass;
    for (Task& t : g_tasks)
      if (g_pass >= t.due) {
        due.push_back(t);
        t.due = g_pass + t.period;
      }
  }
  for (Task& t : due) t.task(0, 0);
}
int32_t GRAPH_onmainthread() { return getpid() == gettid() ? 1 : 0; }
std::recursive_mutex& GRAPH_painterlock() {
  static std::recursive_mutex lock;
  return lock;
}
void GRAPH_leaveabortlock(LockNode*) {}
int32_t GRAPH_tickrate() { return 100; }
#endif

void GRAPH_setthreadpriority(std::thread&, int32_t) {}
