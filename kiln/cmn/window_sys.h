// Window-module internals shared by its files: the task list, thread and
// lock services it uses, and test resets.
#pragma once

#include <cstdint>
#include <mutex>

struct GraphWindow;

using GraphTask = int32_t (*)(int32_t argument, int32_t late);
// Task list entries (period and first delay in timer ticks).
void GRAPH_addtask(GraphTask task, int32_t period, int32_t delay);
void GRAPH_removetask(GraphTask task);
// One pass of the task list (the wait loops pump it).
void GRAPH_runtasks();
// 1 on the program's main thread.
int32_t GRAPH_onmainthread();
// The painter's lock (the library-wide system lock).
std::recursive_mutex& GRAPH_painterlock();

// Default processing through the replaceable procedure.
intptr_t GRAPH_windowproc_default(GraphWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Tests: empties the handler table and hook state so the next GRAPH_init
// installs the handlers again.  Only while no window is open.
void GRAPH_resetforTests();

struct LockNode;
// Leaves the lock an abort callback returned.
void GRAPH_leaveabortlock(LockNode* lock);

// Timer ticks per second (the KILN timer's rate, 100 while it is off).
int32_t GRAPH_tickrate();
