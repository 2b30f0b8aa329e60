// The task list: 16 periodic tasks pumped by SYNCTASK_run from the main
// thread and from every wait loop of the program.
//
// A task is called with (argument, ticks late) when TIMER_clock has reached
// its due value; its result bits are ORed into SYNCTASK_run's result.  The
// list runs at most once per tick, and a task never runs inside itself
// (a busy flag taken by compare-and-swap), even when it pumps the list from
// its own wait loop or several threads pump at once.  Tasks must not block.
#pragma once

#include <cstdint>

using SyncTaskFunction = int32_t (*)(int32_t argument, int32_t late);

constexpr int32_t SYNCTASK_MAX = 16;

// Enters the task (or re-arms it in place when present) with its first run
// `delay` ticks from now.  Returns the number of other adds still in
// progress (0 normally).  A full list is reported.
int32_t SYNCTASK_add(SyncTaskFunction function, int32_t period, int32_t delay);
void SYNCTASK_remove(SyncTaskFunction function);
// OR of the results of the tasks that ran; 0 when nothing ran.
int32_t SYNCTASK_run(int32_t argument);
// Pumps SYNCTASK_run(0) until a pass returns nonzero (that result) or the
// tick count has advanced by `ticks` (0).  Returns at once when the timer
// is off.
int32_t SYNCTASK_runfor(int32_t ticks);
// Empties the list (start-up and tests).
void SYNCTASK_clear();
// Number of entries in use.
int32_t SYNCTASK_count();

// The empty function that library hook entries hold by default.
int32_t sys_emptyhook();
