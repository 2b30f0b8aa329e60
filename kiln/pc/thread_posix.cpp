// Threads and events over POSIX threads.
//
// Events and thread handles are entries of one handle table; all waitable
// state is guarded by one mutex and every change wakes every waiter, which
// lets a thread wait for any of several handles.  The program has a handful
// of threads, so the shared condition variable costs nothing that matters.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"

// Held through the whole of a thread's creation, so creations run one at a time.
std::atomic<LockNode*> SystemLock{nullptr};

// A thread's stop request, shared by its slot and the thread itself.
struct ThreadCtl {
  // Only a request: THREAD_kill sets it, and the routine has to ask THREAD_killrequested and end
  // by itself.
  std::atomic<bool> kill{false};
};

// A serial of 0 marks a free slot. A record names its thread by slot and serial together, so an
// old record does not match a slot that has since been given to another thread.
struct ThreadSlot {
  int32_t serial = 0;
  KHANDLE handle = nullptr;
  int32_t id = 0;
  std::shared_ptr<ThreadCtl> ctl;
};


namespace {

// ---------------------------------------------------------------- handles

struct Waitable {
  // A manual object stays signalled until it is reset; otherwise the first waiter to see the
  // signal clears it.
  bool manual = false;
  bool signalled = false;
  uint64_t pulse_gen = 0;    // raised by EVENT_pulse
  uint64_t pulse_taken = 0;  // last pulse an auto-reset waiter claimed
};

// The mutex guards the table, next_id and the fields of every Waitable. The table shares ownership
// with waiters, so closing a handle does not free an object somebody still waits on.
struct WaitState {
  std::mutex m;
  std::condition_variable cv;
  std::unordered_map<uintptr_t, std::shared_ptr<Waitable>> table;
  // Starts at 1 so that no handle equals null. Numbers are counted up, not reused, so a closed
  // handle does not come to name a newer object.
  uintptr_t next_id = 1;
};

// Never destroyed: threads may still wait while the process exits.
WaitState& ws() {
  static WaitState* s = new WaitState;
  return *s;
}

uintptr_t key(KHANDLE h) { return reinterpret_cast<uintptr_t>(h); }

KHANDLE make_handle(bool manual, std::shared_ptr<Waitable>* out = nullptr) {
  auto obj = std::make_shared<Waitable>();
  obj->manual = manual;
  WaitState& s = ws();
  std::lock_guard<std::mutex> hold(s.m);
  uintptr_t id = s.next_id++;
  s.table.emplace(id, obj);
  if (out) *out = obj;
  return reinterpret_cast<KHANDLE>(id);
}

// The caller holds the WaitState mutex, which is not recursive, so this must not lock it.
std::shared_ptr<Waitable> find_locked(KHANDLE h) {
  auto it = ws().table.find(key(h));
  return it == ws().table.end() ? nullptr : it->second;
}

// Takes the object, not the handle, so an ending thread can still wake its waiters after its
// handle was closed.
void signal_object(Waitable* obj) {
  WaitState& s = ws();
  {
    std::lock_guard<std::mutex> hold(s.m);
    obj->signalled = true;
  }
  s.cv.notify_all();
}

// ms < 0 waits without limit.
KHANDLE wait_any(int32_t count, const KHANDLE* handles, int64_t ms) {
  if (count <= 0 || !handles) return nullptr;
  WaitState& s = ws();
  std::unique_lock<std::mutex> lk(s.m);
  // These references keep the objects alive while the wait sleeps with the mutex released.
  std::vector<std::shared_ptr<Waitable>> objs(count);
  std::vector<uint64_t> gen0(count);
  for (int32_t i = 0; i < count; ++i) {
    objs[i] = find_locked(handles[i]);
    if (!objs[i]) return nullptr;
    // Only pulses raised after this point count for this wait; an earlier one is already in the
    // snapshot.
    gen0[i] = objs[i]->pulse_gen;
  }
  // Fixed once, so wakes meant for other handles do not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    // The lowest index wins when several handles are ready.
    for (int32_t i = 0; i < count; ++i) {
      Waitable* o = objs[i].get();
      if (o->signalled) {
        if (!o->manual) o->signalled = false;
        return handles[i];
      }
      if (o->pulse_gen != gen0[i]) {
        if (o->manual) return handles[i];
        // One auto-reset waiter gets the pulse. When pulse_gen goes from 4 to 5, the first waiter
        // to run finds pulse_taken at 4, sets it to 5 and returns; the next finds 5 and sleeps on.
        if (o->pulse_taken < o->pulse_gen) {
          o->pulse_taken = o->pulse_gen;
          return handles[i];
        }
      }
    }
    if (ms == 0) return nullptr;
    if (ms < 0) {
      s.cv.wait(lk);
    } else if (s.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
      ms = 0;  // one last look, then time-out
    }
  }
}

// ---------------------------------------------------------------- threads

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Indexed by level + 3: level 2 reads entry 5, nice -10.
constexpr int kNice[7] = {19, 10, 5, 0, -5, -10, -15};  // levels -3..3

// A level out of range becomes the normal level 0, not the nearest end: 7 gives 0, not 3.
int32_t clamp_level(int32_t level) { return level < -3 || level > 3 ? 0 : level; }

// The level must have passed clamp_level, since it indexes kNice unchecked. Linux takes a thread
// id here and changes that thread alone.
void apply_nice(pid_t tid, int32_t level) {
  // Best effort: raising priority needs privileges; a refusal is ignored.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[level + 3]);
}

std::recursive_mutex g_init_lock;
std::atomic<bool> g_ready{false};
std::recursive_mutex g_table_lock;  // never destroyed: late threads release through it
// Null before THREAD_init and after THREAD_shutdown, so users check it under g_table_lock.
std::vector<ThreadSlot>* g_table = nullptr;
std::atomic<int32_t> g_table_size{0};
std::atomic<int32_t> g_serial{0};
pid_t g_main_id = 0;
std::atomic<int32_t> g_main_priority{0};
thread_local int32_t t_priority = 0;
// Points into the ThreadCtl that thread_start's own reference keeps alive. Null on threads not
// started here.
thread_local ThreadCtl* t_ctl = nullptr;

// Lives on the creator's stack and carries the start handshake. The thread publishes its id, the
// creator fills in slot and priority, the thread copies what it needs, and only then may the
// creator return.
struct StartBlock {
  std::atomic<int32_t> stage{0};  // 1 id published, 2 registered, 3 copied
  pid_t tid = 0;
  ThreadRoutine routine = nullptr;
  ThreadArgRoutine argroutine = nullptr;
  void* argument = nullptr;
  int32_t priority = 0;
  int32_t serial = 0;
  int32_t slot = -1;
  KHANDLE handle = nullptr;
  std::shared_ptr<Waitable> obj;
  std::shared_ptr<ThreadCtl> ctl;
};

// The inner wait returns once the value differs from v, so the loop checks again whether the stage
// is high enough.
void stage_wait(std::atomic<int32_t>& stage, int32_t at_least) {
  for (int32_t v = stage.load(); v < at_least; v = stage.load()) stage.wait(v);
}

void stage_set(std::atomic<int32_t>& stage, int32_t v) {
  stage.store(v);
  stage.notify_all();
}

// Under the table lock: frees the slot when it still carries the serial.
// The handle is closed under the lock too, so a thread seen as ended has
// no handle left in the table.
bool release_slot(int32_t serial, int32_t slot) {
  std::lock_guard<std::recursive_mutex> hold(g_table_lock);
  if (!g_table || slot < 0 || slot >= static_cast<int32_t>(g_table->size())) return false;
  ThreadSlot& s = (*g_table)[slot];
  // Serial 0 is refused because it would match any free slot. A mismatch means the slot was
  // released before, and its handle closed with it.
  if (serial == 0 || s.serial != serial) return false;
  EVENT_close(s.handle);
  s = ThreadSlot{};
  return true;
}

void* thread_start(void* p) {
  StartBlock* b = static_cast<StartBlock*>(p);
  b->tid = current_tid();
  stage_set(b->stage, 1);
  // The routine must not start before its slot and priority are set.
  stage_wait(b->stage, 2);
  ThreadRoutine routine = b->routine;
  ThreadArgRoutine argroutine = b->argroutine;
  void* argument = b->argument;
  int32_t serial = b->serial;
  int32_t slot = b->slot;
  KHANDLE handle = b->handle;
  // This reference outlives the handle, which THREAD_forget, THREAD_kill or THREAD_shutdown may
  // close while the routine runs.
  std::shared_ptr<Waitable> obj = b->obj;
  std::shared_ptr<ThreadCtl> ctl = b->ctl;
  t_priority = b->priority;
  t_ctl = ctl.get();
  stage_set(b->stage, 3);  // the block on the creator's stack is gone after this

  // Runs when the routine returns and when the thread ends with
  // THREAD_exit (thread exit unwinds the stack).
  struct End {
    std::shared_ptr<Waitable>& obj;
    int32_t serial, slot;
    KHANDLE handle;
    ~End() {
      // The signal comes before the release, so threads waiting on the handle wake. With serial 0
      // no slot was free and nobody else owns the handle, so it is closed here; a failed release
      // with a real serial means it is closed already.
      signal_object(obj.get());
      if (!release_slot(serial, slot) && serial == 0) EVENT_close(handle);
      t_ctl = nullptr;
    }
  } end{obj, serial, slot, handle};

  if (argroutine) argroutine(argument);
  else if (routine) routine();
  return nullptr;
}

KHANDLE create_thread(ThreadRoutine routine, ThreadArgRoutine argroutine, void* argument,
                      uint32_t stacksize, int32_t priority, ThreadRecord* record) {
  if (!g_ready.load()) THREAD_init(0);
  ThreadRecord scratch;
  if (!record) record = &scratch;
  LockNode* sys = THREAD_systemlock();
  LOCK_enter(sys);

  StartBlock blk;
  blk.routine = routine;
  blk.argroutine = argroutine;
  blk.argument = argument;
  blk.ctl = std::make_shared<ThreadCtl>();
  // Manual-reset, so every waiter sees the thread's end, not just the first.
  KHANDLE h = make_handle(true, &blk.obj);
  blk.handle = h;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nothing joins these threads; their end is told through the handle and the slot.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stacksize) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t want = stacksize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stacksize;
    // Rounded up to whole pages: with 4096-byte pages, 20000 becomes 20480.
    pthread_attr_setstacksize(&attr, (want + page - 1) / page * page);
  }
  pthread_t pt;
  int rc = pthread_create(&pt, &attr, thread_start, &blk);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    EVENT_close(h);
    LOCK_leave(sys);
    return nullptr;
  }
  // The slot and the nice value need the thread's id, which only the new thread can tell.
  stage_wait(blk.stage, 1);

  record->stacksize = stacksize;
  record->priority = priority;
  record->reserved = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(g_table_lock);
    if (g_table) {
      // When no slot is free the thread still runs, with serial 0 and slot -1 in its block.
      for (size_t i = 0; i < g_table->size(); ++i) {
        ThreadSlot& s = (*g_table)[i];
        if (s.serial != 0) continue;
        int32_t serial = g_serial.fetch_add(1) + 1;
        s.serial = serial;
        s.handle = h;
        s.id = blk.tid;
        s.ctl = blk.ctl;
        record->handle = h;
        record->id = blk.tid;
        record->serial = serial;
        record->slot = static_cast<int32_t>(i);
        blk.serial = serial;
        blk.slot = static_cast<int32_t>(i);
        break;
      }
    }
  }
  int32_t level = clamp_level(priority);
  record->priority = level;
  blk.priority = level;
  apply_nice(blk.tid, level);

  stage_set(blk.stage, 2);
  // blk must stay in place until the thread has copied it.
  stage_wait(blk.stage, 3);
  LOCK_leave(sys);
  return h;
}

}  // namespace

bool thread_layer_ready() { return g_ready.load(std::memory_order_acquire); }

void THREAD_init(int32_t count) {
  std::lock_guard<std::recursive_mutex> hold(g_init_lock);
  if (g_ready.load()) return;
  if (count <= 0) count = 100;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The table fills whole pages, so it may hold more than count: with 40-byte slots and 4096-byte
  // pages, 100 slots take 4000 bytes and become 102.
  size_t bytes = (static_cast<size_t>(count) * sizeof(ThreadSlot) + page - 1) / page * page;
  {
    std::lock_guard<std::recursive_mutex> table(g_table_lock);
    g_table = new std::vector<ThreadSlot>(bytes / sizeof(ThreadSlot));
    g_table_size.store(static_cast<int32_t>(g_table->size()));
  }
  g_main_id = getpid();
  g_ready.store(true, std::memory_order_release);
  // The SystemLock outlives shutdown: code on other threads may hold it.
  if (!SystemLock.load()) SystemLock.store(LOCK_create(), std::memory_order_release);
}

void THREAD_shutdown() {
  std::lock_guard<std::recursive_mutex> hold(g_init_lock);
  if (!g_ready.load()) return;
  g_ready.store(false);
  std::vector<KHANDLE> handles;
  {
    std::lock_guard<std::recursive_mutex> table(g_table_lock);
    for (ThreadSlot& s : *g_table)
      if (s.handle) handles.push_back(s.handle);
    delete g_table;
    g_table = nullptr;
    g_table_size.store(0);
  }
  // Threads that still run find no table, and their serial is not 0, so they do not close these
  // handles again. Their end still signals waiters that hold the object.
  for (KHANDLE h : handles) EVENT_close(h);
}

int32_t THREAD_tablesize() { return g_table_size.load(); }

LockNode* THREAD_systemlock() {
  LockNode* l = SystemLock.load(std::memory_order_acquire);
  if (!l) {
    // When another thread is inside THREAD_init, this call waits on its lock, so the second load
    // sees the lock it created.
    THREAD_init(0);
    l = SystemLock.load(std::memory_order_acquire);
  }
  return l;
}

KHANDLE THREAD_create(ThreadRoutine routine, uint32_t stacksize, int32_t priority, int32_t,
                      ThreadRecord* record) {
  return create_thread(routine, nullptr, nullptr, stacksize, priority, record);
}

KHANDLE THREAD_createarg(ThreadArgRoutine routine, void* argument, uint32_t stacksize,
                         int32_t priority, int32_t, ThreadRecord* record) {
  return create_thread(nullptr, routine, argument, stacksize, priority, record);
}

KHANDLE THREAD_handle(const ThreadRecord* record) { return record ? record->handle : nullptr; }
int32_t THREAD_id(const ThreadRecord* record) { return record ? record->id : 0; }
int32_t THREAD_currentid() { return current_tid(); }

int32_t THREAD_iscurrent(const ThreadRecord* record) {
  if (record == THREAD_SELF) return 1;
  // On Linux the main thread's id equals the process id.
  if (record == THREAD_MAIN) return current_tid() == getpid() ? 1 : 0;
  return record->id != 0 && record->id == current_tid() ? 1 : 0;
}

void THREAD_setpriority(ThreadRecord* record, int32_t level) {
  level = clamp_level(level);
  pid_t self = current_tid();
  pid_t tid;
  if (record == THREAD_MAIN) {
    tid = getpid();
  } else if (record == THREAD_SELF) {
    tid = self;
  } else {
    tid = record->id;
    record->priority = level;
  }
  // t_priority belongs to the calling thread, so it changes only when that thread is the target.
  if (tid == self) t_priority = level;
  if (tid == getpid()) g_main_priority.store(level);
  if (tid) apply_nice(tid, level);
}

int32_t THREAD_getpriority(const ThreadRecord* record) {
  if (record == THREAD_MAIN) return g_main_priority.load();
  if (record == THREAD_SELF)
    return current_tid() == getpid() ? g_main_priority.load() : t_priority;
  return record->priority;
}

void THREAD_sleep(int32_t milliseconds) {
  // Zero or less gives up the processor once and does not sleep.
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a signal does not cut the sleep short or start
  // it over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void THREAD_sleepticks(int32_t ticks) {
  // At a wait rate of 60, 30 ticks give 500 ms. The product is 64-bit so that large tick counts do
  // not overflow.
  THREAD_sleep(static_cast<int32_t>(static_cast<int64_t>(ticks) * 1000 / TIMER_waitrate()));
}

const ThreadSlot* THREAD_slot(const ThreadRecord* record) {
  if (!record || record == THREAD_SELF) return nullptr;
  int32_t slot = record->slot;
  if (slot < 0 || slot >= g_table_size.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(g_table_lock);
  if (!g_table || slot >= static_cast<int32_t>(g_table->size())) return nullptr;
  const ThreadSlot& s = (*g_table)[slot];
  // A record with serial 7 gets null once its slot has passed to serial 9.
  return record->serial != 0 && s.serial == record->serial ? &s : nullptr;
}

// Tells whether the record still owns a slot, so it is also 1 after THREAD_forget or THREAD_kill,
// even while the routine runs on.
int32_t THREAD_hasended(const ThreadRecord* record) { return THREAD_slot(record) ? 0 : 1; }

int32_t THREAD_waitend(const ThreadRecord* record, int32_t ticks) {
  if (!record || record == THREAD_SELF || !record->handle) return 0;
  if (ticks == 0) {
    // Zero ticks waits without limit, in steps of about a hundredth of a second. A rate of 60
    // divides to 0, hence the minimum of one tick.
    int32_t step = TIMER_waitrate() / 100;
    if (step < 1) step = 1;
    while (!THREAD_hasended(record)) {
      // A handle closed by now fails at once: pause instead of spinning.
      if (!EVENT_waitticks(record->handle, step) && !THREAD_hasended(record)) THREAD_sleep(1);
    }
    return 1;
  }
  EVENT_waitticks(record->handle, ticks);
  return THREAD_hasended(record);
}

// Gives up the slot and closes the handle, but the thread itself runs on.
void THREAD_forget(ThreadRecord* record) {
  if (!record || record == THREAD_SELF) return;
  release_slot(record->serial, record->slot);
}

void THREAD_kill(ThreadRecord* record) {
  if (record == THREAD_MAIN) return;
  if (record == THREAD_SELF || record->id == current_tid()) THREAD_exit();
  // Copied under the lock so that the flag outlives the slot, which the thread may release at any
  // moment.
  std::shared_ptr<ThreadCtl> ctl;
  {
    std::lock_guard<std::recursive_mutex> hold(g_table_lock);
    int32_t slot = record->slot;
    if (g_table && slot >= 0 && slot < static_cast<int32_t>(g_table->size()) &&
        record->serial != 0 && (*g_table)[slot].serial == record->serial)
      ctl = (*g_table)[slot].ctl;
  }
  if (ctl) ctl->kill.store(true);
  release_slot(record->serial, record->slot);
}

int32_t THREAD_killrequested() { return t_ctl && t_ctl->kill.load() ? 1 : 0; }

void THREAD_exit() {
  // pthread_exit then unwinds through End in thread_start, which signals the object and finds the
  // slot already released.
  THREAD_releasebyid(current_tid());
  pthread_exit(nullptr);
}

void THREAD_releasebyid(int32_t id) {
  if (id == 0) return;
  int32_t serial = 0, slot = -1;
  {
    std::lock_guard<std::recursive_mutex> hold(g_table_lock);
    if (!g_table) return;
    for (size_t i = 0; i < g_table->size(); ++i) {
      if ((*g_table)[i].serial != 0 && (*g_table)[i].id == id) {
        serial = (*g_table)[i].serial;
        slot = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // The lock was dropped in between; release_slot compares the serial again, so a slot reused
  // meanwhile is left alone.
  release_slot(serial, slot);
}

// ---------------------------------------------------------------- events

KHANDLE EVENT_create() { return make_handle(false); }
KHANDLE EVENT_createmanual() { return make_handle(true); }

// Setting a signalled event again adds nothing, and a closed handle is ignored.
void EVENT_set(KHANDLE event) {
  WaitState& s = ws();
  {
    std::lock_guard<std::mutex> hold(s.m);
    auto obj = find_locked(event);
    if (!obj) return;
    obj->signalled = true;
  }
  s.cv.notify_all();
}

void EVENT_setmanual(KHANDLE event) { EVENT_set(event); }

void EVENT_reset(KHANDLE event) {
  std::lock_guard<std::mutex> hold(ws().m);
  if (auto obj = find_locked(event)) obj->signalled = false;
}

void EVENT_pulse(KHANDLE event) {
  WaitState& s = ws();
  {
    std::lock_guard<std::mutex> hold(s.m);
    auto obj = find_locked(event);
    if (!obj) return;
    ++obj->pulse_gen;  // releases the waiters present now (one for auto-reset)
    // Waiters that come after the pulse must not pass on an older signal.
    obj->signalled = false;
  }
  s.cv.notify_all();
}

// Waiters already inside wait_any hold the object and still see the signal; a wait begun after the
// close fails at once.
void EVENT_setclose(KHANDLE event) {
  EVENT_set(event);
  EVENT_close(event);
}

void EVENT_close(KHANDLE handle) {
  if (!handle) return;
  // Declared before the lock guard, so it is destroyed after the mutex is released.
  std::shared_ptr<Waitable> keep;  // freed outside the lock
  std::lock_guard<std::mutex> hold(ws().m);
  auto it = ws().table.find(key(handle));
  if (it == ws().table.end()) return;
  keep = std::move(it->second);
  ws().table.erase(it);
}

KHANDLE EVENT_waitany(int32_t count, const KHANDLE* handles, int32_t milliseconds) {
  // A negative time becomes a poll here, because wait_any would take it as no limit.
  return wait_any(count, handles, milliseconds < 0 ? 0 : milliseconds);
}

KHANDLE EVENT_waitanyforever(int32_t count, const KHANDLE* handles) {
  return wait_any(count, handles, -1);
}

// Returns null at once when the handle is not in the table.
KHANDLE EVENT_wait(KHANDLE event) { return wait_any(1, &event, -1); }
KHANDLE EVENT_waitmanual(KHANDLE event) { return wait_any(1, &event, -1); }
int32_t EVENT_poll(KHANDLE event) { return wait_any(1, &event, 0) ? 1 : 0; }

int32_t EVENT_waitticks(KHANDLE handle, int32_t ticks) {
  if (ticks < 0) ticks = 0;
  // Rounds down: one tick at a rate of 60 waits 16 ms.
  int64_t ms = static_cast<int64_t>(ticks) * 1000 / TIMER_waitrate();
  return wait_any(1, &handle, ms) ? 1 : 0;
}

// Counts events and the handles of threads alike.
int32_t EVENT_handlecount() {
  std::lock_guard<std::mutex> hold(ws().m);
  return static_cast<int32_t>(ws().table.size());
}

void SYS_setlasterror(int32_t code) { errno = code; }
