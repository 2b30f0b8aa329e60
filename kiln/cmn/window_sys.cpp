// The task list, thread and lock services of the window module.
#include "kiln/cmn/window_sys.h"

#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"

// Forwards the window module's task, main-thread, lock and tick-rate requests to the task list,
// thread, lock and timer modules, keeping no state of its own. GRAPH_leaveabortlock accepts null
// and then does nothing.
void GRAPH_addtask(GraphTask task, int32_t period, int32_t delay) { SYNCTASK_add(task, period, delay); }
void GRAPH_removetask(GraphTask task) { SYNCTASK_remove(task); }
void GRAPH_runtasks() { SYNCTASK_run(0); }
int32_t GRAPH_onmainthread() { return THREAD_iscurrent(THREAD_MAIN); }
std::recursive_mutex& GRAPH_painterlock() { return THREAD_systemlock()->cs; }
int32_t GRAPH_tickrate() { return TIMER_waitrate(); }
void GRAPH_leaveabortlock(LockNode* lock) {
  if (lock) LOCK_leave(lock);
}
