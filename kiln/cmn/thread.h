// Threads, events and the SystemLock.
//
// Every thread of the program is created here.  A created thread is entered
// in the thread table under a serial that is never reused, so its owner can
// ask whether it has ended long after the fact.  Priorities run from -3
// (idle) to 3 (time critical); they are applied as per-thread nice values on
// a best-effort basis (a refused change is ignored) and always recorded.
//
// Events and thread handles share one handle type.  A handle names a
// waitable object through a table, so a closed or stale handle only makes a
// wait fail (result 0); it never reaches freed memory.  Handles are never
// reused.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiln/cmn/lock.h"

struct KilnWaitable;
using KHANDLE = KilnWaitable*;  // opaque; null is no handle

struct ThreadRecord {
  KHANDLE handle = nullptr;
  uint32_t stacksize = 0;  // as requested; 0 = system default
  int32_t priority = 0;    // -3..3
  int32_t reserved = 0;
  int32_t id = 0;          // system thread id
  int32_t serial = 0;      // never 0 once registered, never reused
  int32_t slot = -1;       // index in the thread table
};

// Special records for the priority and "is current" calls.
inline ThreadRecord* const THREAD_MAIN = nullptr;
inline ThreadRecord* const THREAD_SELF = reinterpret_cast<ThreadRecord*>(intptr_t{-1});

// The lock shared by the whole library (thread creation, error boxes off the
// main thread, the window painter, driver binding, the mouse, transports).
// Null until the thread layer is set up; THREAD_systemlock() sets it up.
extern std::atomic<LockNode*> SystemLock;
LockNode* THREAD_systemlock();

using ThreadRoutine = void (*)();
using ThreadArgRoutine = void (*)(void* argument);

// Sets up the layer (count 0 = 100 slots, rounded up to whole pages).
// Runs once; THREAD_shutdown makes it run again.
void THREAD_init(int32_t count);
void THREAD_shutdown();
// Number of slots of the table (0 while the layer is not set up).
int32_t THREAD_tablesize();

// Both return only after the new thread runs and has its record filled;
// null when the thread cannot be created.
KHANDLE THREAD_create(ThreadRoutine routine, uint32_t stacksize, int32_t priority,
                      int32_t ignored, ThreadRecord* record);
KHANDLE THREAD_createarg(ThreadArgRoutine routine, void* argument, uint32_t stacksize,
                         int32_t priority, int32_t ignored, ThreadRecord* record);

KHANDLE THREAD_handle(const ThreadRecord* record);
int32_t THREAD_id(const ThreadRecord* record);
// 1 when the caller is that thread (THREAD_MAIN: the main thread;
// THREAD_SELF: always 1).
int32_t THREAD_iscurrent(const ThreadRecord* record);
int32_t THREAD_currentid();

// THREAD_MAIN means the main thread, THREAD_SELF the caller.  Levels outside
// -3..3 set 0.  THREAD_getpriority returns the level last set.
void THREAD_setpriority(ThreadRecord* record, int32_t level);
int32_t THREAD_getpriority(const ThreadRecord* record);

void THREAD_sleep(int32_t milliseconds);  // 0 yields
void THREAD_sleepticks(int32_t ticks);    // ticks of the KILN timer (100 Hz when off)

struct ThreadSlot;
// The record's table slot while it still belongs to that thread, else null.
const ThreadSlot* THREAD_slot(const ThreadRecord* record);
int32_t THREAD_hasended(const ThreadRecord* record);
// ticks 0: waits until the thread has ended, then 1.  ticks > 0: waits at
// most that long; 1 when it has ended.  0 when the record has no handle.
int32_t THREAD_waitend(const ThreadRecord* record, int32_t ticks);
// Releases the record's slot; the thread, if still running, runs on
// unregistered.
void THREAD_forget(ThreadRecord* record);
// THREAD_SELF (or the caller's own record): releases the slot and ends the
// calling thread.  Another thread cannot be ended safely from outside: its
// slot is released and it is asked to stop; it sees THREAD_killrequested()
// become 1 and is expected to return.
void THREAD_kill(ThreadRecord* record);
int32_t THREAD_killrequested();
// Releases the caller's slot and ends the calling thread with code 0.
[[noreturn]] void THREAD_exit();
void THREAD_releasebyid(int32_t id);

// Events.  Waits are not alertable; a wait returns the handle that became
// signalled first, or null on time-out, failure or a closed handle.
KHANDLE EVENT_create();        // auto-reset, not signalled
KHANDLE EVENT_createmanual();  // manual-reset, not signalled
void EVENT_set(KHANDLE event);
void EVENT_setmanual(KHANDLE event);
void EVENT_reset(KHANDLE event);
void EVENT_pulse(KHANDLE event);
void EVENT_setclose(KHANDLE event);
void EVENT_close(KHANDLE handle);
KHANDLE EVENT_waitany(int32_t count, const KHANDLE* handles, int32_t milliseconds);
KHANDLE EVENT_waitanyforever(int32_t count, const KHANDLE* handles);
KHANDLE EVENT_wait(KHANDLE event);
KHANDLE EVENT_waitmanual(KHANDLE event);
int32_t EVENT_poll(KHANDLE event);  // consumes an auto-reset event
// 1 when signalled within ticks of the KILN timer (0 polls).
int32_t EVENT_waitticks(KHANDLE handle, int32_t ticks);
// Live handles in the table (for leak checks).
int32_t EVENT_handlecount();

void SYS_setlasterror(int32_t code);
