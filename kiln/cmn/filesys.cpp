/*
 * Runs file operations in the background, with one worker thread per device started on first use.
 * An operation record leaves the free pool, waits in its device's sorted pending queue, is carried
 * out by the worker, and rests in the completed list until FILESYS_completeop collects its result
 * and returns the record to the pool. Callers hold only a numeric handle, and the device's queue
 * lock guards the moves between lists. Open archives are kept in a shared list, which
 * FILESYS_openpath searches when a name is not found on disk. FILESYS_init must run before
 * operations can be queued.
 */
#include "kiln/cmn/filesys.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "kiln/cmn/big.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/queue.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"

// Made when an archive open is queued and filled in by the device thread. It joins g_archives only
// when that open is collected, and archive_free ends it.
struct ArchiveRecord {
  ArchiveRecord* link = nullptr;
  int32_t id = 0;
  // Passed on to the memory files opened from its entries, so that their operations queue on the
  // same device.
  int32_t device = 0;
  int32_t file = 0;
  const uint8_t* base = nullptr;  // the mapped archive; its directory first
  int64_t size = 0;               // bytes of the mapped archive
  char name[FILE_PATHMAX] = {};
};

namespace {

// Which list a record is in, changed under its device's queue lock. WHERE_FREE also covers a
// record that has been allocated but not yet queued.
enum : int8_t { WHERE_FREE = 0, WHERE_PENDING = 1, WHERE_CURRENT = 2, WHERE_COMPLETED = 3 };

struct FileDevice {
  std::atomic<int32_t> running{0};
  ThreadRecord thread;
  FileOp* current = nullptr;
  LockedQueue pending;
  LockedQueue completed;  // shares the pending queue's lock
  KHANDLE wake = nullptr;  // auto-reset: work may have arrived
  // Recursive, so that a function run by FILESYS_atomic can call FILESYS_atomic again for the same
  // device.
  std::recursive_mutex atomiclock;
  // Finished operations: a generation count under its own mutex, so that a
  // waiter that looked before a finish never misses its wake-up.
  std::mutex donemutex;
  std::condition_variable donecv;
  uint64_t donegen = 0;
  // Goes into the handle above the device bits; it runs from 1 to 0xFFFFFF and then starts at 1
  // again, so no handle is 0.
  uint32_t nextserial = 1;
  // Operations with a priority number above this stay pending; 255 lets all of them through.
  std::atomic<int32_t> ceiling{255};
};

std::atomic<bool> g_ready{false};
std::atomic<bool> g_stop{false};
FileDevice g_devices[FILESYS_DEVICES];
std::unique_ptr<FileOp[]> g_ops;
int32_t g_opcount = 0;
LockedQueue g_free;      // its lock also serialises device start-up
LockedQueue g_archives;  // open archives, oldest first
std::mutex g_archiveidlock;
// Archive ids count down from -1, which leaves 0 free to mean failure.
int32_t g_nextarchiveid = -1;
std::once_flag g_atexit;

// Priority fills the top 8 bits and the handle's serial the low 24, so equal priorities are
// ordered by serial. Priority 2 with serial 5 gives 0x02000005.
uint32_t op_key(void* item, void*) {
  FileOp* op = static_cast<FileOp*>(item);
  return (static_cast<uint32_t>(op->priority) << 24) | ((op->handle.load() >> 5) & 0xFFFFFFu);
}

// The low five bits of a handle are the device number, as FILE_allocateop packs them.
int32_t device_of_handle(uint32_t handle) { return static_cast<int32_t>(handle & 31); }

struct QueueHold {
  LockedQueue* q;
  explicit QueueHold(LockedQueue* queue) : q(queue) { QUEUE_lock(q); }
  ~QueueHold() { QUEUE_unlock(q); }
};

// Recently handed-out records by handle, to spare most lookups the walk over
// the pool.  A hint is only trusted when the record still has the handle.
constexpr uint32_t kHints = 1024;
std::atomic<FileOp*> g_hints[kHints];

// Folds higher handle bits into a slot from 0 to 1023. Two handles can share a slot; the later one
// then takes it, and find_op reaches the earlier one by walking the pool.
uint32_t hint_of(uint32_t handle) { return (handle ^ (handle >> 10)) & (kHints - 1); }

// The live record with this handle, or null.  Call under the device's queue
// lock to have it stay what it is.
FileOp* find_op(uint32_t handle) {
  // Handle 0 marks a record that is not in use, so searching for it would match a free record.
  if (!handle || !g_ops) return nullptr;
  if (FileOp* h = g_hints[hint_of(handle)].load(std::memory_order_acquire))
    if (h->handle.load() == handle) return h;
  for (int32_t i = 0; i < g_opcount; ++i)
    if (g_ops[i].handle.load() == handle) return &g_ops[i];
  return nullptr;
}

// Called when an operation finishes or is cancelled and when a device thread starts or ends. The
// count changes under the mutex, so a waiter testing it under that mutex cannot miss the change.
void signal_done(FileDevice& d) {
  {
    std::lock_guard<std::mutex> hold(d.donemutex);
    ++d.donegen;
  }
  d.donecv.notify_all();
}

// A null name becomes an empty string. The copy belongs to the operation, whose FILEOP_OWNSNAME
// flag gets it freed on collection or shutdown.
char* copy_name(const char* name) {
  if (!name) name = "";
  size_t n = std::strlen(name) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, name, n);
  return p;
}

// FILEMODE_READ wins over the writing modes: create and truncate have no effect beside it. A file
// opened for writing can also be read.
uint32_t openflags_of_mode(int64_t mode) {
  uint32_t f;
  if (mode & FILEMODE_READ) {
    f = FILEOPEN_READ | FILEOPEN_SHAREREAD;
  } else {
    f = FILEOPEN_READ | FILEOPEN_WRITE | FILEOPEN_SHAREREAD;
    if (mode & FILEMODE_CREATE) f |= FILEOPEN_CREATE;
    if (mode & FILEMODE_TRUNCATE) f |= FILEOPEN_TRUNCATE;
  }
  if (mode & FILEMODE_MAP) f |= FILEOPEN_MAP;
  if (mode & FILEMODE_NOBUFFER) f |= FILEOPEN_NOBUFFER;
  if (mode & FILEMODE_SEQUENTIAL) f |= FILEOPEN_SEQUENTIAL;
  return f;
}

// Runs on the device thread without the queue lock. It leaves 1 in status for success and -2 for
// failure, with the error code in op->error. Some operations reuse their input fields for results:
// length becomes the bytes moved, mode the file size or the exists answer.
void carry_out(FileOp* op) {
  switch (op->code) {
    case FILEOP_OPEN: {
      // Archives are searched only for read-only opens, since their entries are read-only memory
      // files.
      int32_t f = FILESYS_openpath(static_cast<const char*>(op->ptr), openflags_of_mode(op->mode),
                                   (op->mode & FILEMODE_READ) != 0);
      op->file = f;
      if (f) op->status.store(1);
      else {
        // A failure that left no error code is recorded as ENOENT, so that the caller still sees a
        // nonzero error.
        op->error = FILE_lasterror() ? FILE_lasterror() : ENOENT;
        op->status.store(-2);
      }
      break;
    }
    case FILEOP_CLOSE:
      // The file itself is closed in FILESYS_completeop; here the operation only takes its turn in
      // the queue.
      op->status.store(1);
      break;
    case FILEOP_READ:
    case FILEOP_WRITE: {
      int64_t moved = 0;
      // For reads and writes op->mode is the byte offset. If the seek fails, nothing is moved and
      // its error is picked up below.
      if (fileseek(op->file, op->mode)) {
        moved = op->code == FILEOP_READ ? fileread(op->file, op->ptr, op->length)
                                        : filewrite(op->file, op->ptr, op->length);
      }
      op->length = moved;
      op->status.store(1);
      // Each platform call clears the last error when it starts, so this is the error of the last
      // call made above. The bytes moved before it stay in op->length.
      if (int32_t e = FILE_lasterror()) {
        op->error = e;
        op->status.store(-2);
      }
      break;
    }
    case FILEOP_SIZE: {
      int64_t size = 0;
      if (fileinfo(op->file, nullptr, nullptr, &size)) {
        op->mode = size;
        op->status.store(1);
      } else {
        op->mode = 0;
        op->error = FILE_lasterror();
        op->status.store(-2);
      }
      break;
    }
    case FILEOP_SETEND:
      if (filesetend(op->file, op->length)) op->status.store(1);
      else {
        op->error = FILE_lasterror() ? FILE_lasterror() : EINVAL;
        op->status.store(-2);
      }
      break;
    case FILEOP_EXISTS: {
      int32_t f = FILESYS_openpath(static_cast<const char*>(op->ptr),
                                   FILEOPEN_READ | FILEOPEN_SHAREREAD, true);
      if (f) fileclose(f);
      // A missing file is an answer, not a failure: status is 1 either way. Since the test is an
      // open, entries of open archives count as existing.
      op->mode = f ? 1 : 0;
      op->status.store(1);
      break;
    }
    case FILEOP_DELETE:
      if (filedelete(static_cast<const char*>(op->ptr))) op->status.store(1);
      else {
        op->error = FILE_lasterror();
        op->status.store(-2);
      }
      break;
    case FILEOP_NOP:
      op->error = 0;
      op->status.store(1);
      break;
    case FILEOP_OPENARCHIVE: {
      ArchiveRecord* a = static_cast<ArchiveRecord*>(op->ptr);
      int32_t f = FILESYS_openpath(a->name, FILEOPEN_READ | FILEOPEN_SHAREREAD | FILEOPEN_MAP, true);
      int64_t size = 0;
      const uint8_t* base = f ? fileaddress(f) : nullptr;
      if (f) fileinfo(f, nullptr, nullptr, &size);
      // The file must be mapped and its contents recognised by BIG_kind. Anything else that opened
      // is closed again and reported as EINVAL.
      if (f && base && BIG_kind(base, static_cast<size_t>(size)) != 0) {
        a->file = f;
        a->base = base;
        a->size = size;
        op->status.store(1);
      } else {
        op->error = f ? EINVAL : (FILE_lasterror() ? FILE_lasterror() : ENOENT);
        if (f) fileclose(f);
        op->status.store(-2);
      }
      break;
    }
    case FILEOP_CLOSEARCHIVE: {
      // Files opened from its entries read the archive's mapping: while any
      // is open the archive stays.
      auto* a = static_cast<ArchiveRecord*>(op->ptr);
      // Held across both the check and the removal. FILESYS_openpath holds the same lock while it
      // opens an entry, so no new user can appear between the two.
      QueueHold hold(&g_archives);
      if (filememusers(a->base, a->size, a->file) > 0) {
        op->error = EBUSY;
        op->status.store(-2);
        break;
      }
      QUEUE_remove(&g_archives, a);
      op->status.store(1);
      break;
    }
    default:
      KILN_ERROR("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", op->code);
      break;
  }
}

// Takes one operation at a time from the head of the pending queue, carries it out with the lock
// released, then moves it to the completed list. It ends when g_stop is set, after finishing the
// operation in hand.
void device_thread(void* argument) {
  const int32_t number = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
  FileDevice& d = g_devices[number];
  d.running.store(1);
  signal_done(d);
  while (!g_stop.load()) {
    FileOp* op;
    bool cancelled = false;
    {
      QueueHold hold(&d.pending);
      op = static_cast<FileOp*>(QUEUE_removehead(&d.pending));
      // An operation above the ceiling goes back under the same lock, and the thread sleeps.
      // FILESYS_atomic sets the wake event once it has restored the ceiling.
      if (op && op->priority > d.ceiling.load()) {
        QUEUE_insertsorted(&d.pending, op);
        op = nullptr;
      }
      d.current = op;
      if (op) {
        op->where = WHERE_CURRENT;
        cancelled = (op->flags & FILEOP_CANCELLED) != 0;
      }
    }
    if (!op) {
      // Work queued between the check above and this wait leaves the event set, so the wait
      // returns at once.
      EVENT_wait(d.wake);
      continue;
    }
    if (!cancelled) carry_out(op);
    FileOpCallback cb = nullptr;
    uint32_t handle;
    int32_t status;
    void* userdata;
    {
      QueueHold hold(&d.pending);
      QUEUE_addhead(&d.completed, op);
      op->where = WHERE_COMPLETED;
      d.current = nullptr;
      // Handle, status and userdata are copied while the lock is held, because the record may be
      // collected and reused as soon as it is released.
      handle = op->handle.load();
      // A cancel that arrived while the operation ran takes precedence over its real status.
      status = (op->flags & FILEOP_CANCELLED) ? -1 : op->status.load();
      userdata = op->userdata;
      if ((op->flags & FILEOP_HASCALLBACK) && op->callback) {
        cb = op->callback;
        // Cleared so that the function runs once.
        op->callback = nullptr;
        op->flags |= FILEOP_CALLBACKRAN;
      }
    }
    // The function may collect the operation: the record is not touched
    // after this.
    if (cb) cb(handle, status, userdata);
    signal_done(d);
  }
  // Waiters test running as well as the generation, so this releases those whose operation will no
  // longer be carried out.
  d.running.store(0);
  signal_done(d);
}

// Closing the file ends the mapping that base points into, so files opened from its entries must
// be gone by then. After a failed open file is 0 and only the record is deleted.
void archive_free(ArchiveRecord* a) {
  if (!a) return;
  if (a->file) fileclose(a->file);
  delete a;
}

bool is_main_thread() { return THREAD_iscurrent(THREAD_MAIN) != 0; }

// Needed by the hook table in FILESYS_init; the bodies stand at the end, after file.h is included.
int32_t bigopen_hook(const char* name, int32_t priority);
int32_t bigclose_hook(int32_t id, int32_t priority);

}  // namespace

// ---- set-up -------------------------------------------------------------------

int32_t FILESYS_init(int32_t filetablesize, int32_t, int32_t opcount) {
  // While the system is up a further call succeeds without changing anything, and its sizes are
  // ignored.
  if (g_ready.load()) return 1;
  fileinit(filetablesize);
  QUEUE_init(&g_free, nullptr, nullptr);
  QUEUE_init(&g_archives, nullptr, nullptr);
  g_stop.store(false);
  for (FileDevice& d : g_devices) {
    d.running.store(0);
    d.current = nullptr;
    d.nextserial = 1;
    d.ceiling.store(255);
  }
  if (opcount <= 0) opcount = 64;
  // Whole pages of records, as many as fit.
  const size_t page = 4096;
  // If a record took 96 bytes, 64 of them would need 6144 bytes, rounded up to 8192, which gives
  // 85 records.
  size_t bytes = (static_cast<size_t>(opcount) * sizeof(FileOp) + page - 1) / page * page;
  g_opcount = static_cast<int32_t>(bytes / sizeof(FileOp));
  g_ops = std::make_unique<FileOp[]>(static_cast<size_t>(g_opcount));
  for (int32_t i = 0; i < g_opcount; ++i) QUEUE_addtail(&g_free, &g_ops[i]);
  {
    std::lock_guard<std::mutex> hold(g_archiveidlock);
    g_nextarchiveid = -1;
  }
  // Static, so that the table outlives this call.
  static const BigArchiveHooks hooks = {bigopen_hook, bigclose_hook};
  BIG_setarchivehooks(&hooks);
  // The exit handler is registered once even if the system is started and shut down several times;
  // it returns at once when nothing is running.
  std::call_once(g_atexit, [] { std::atexit(FILESYS_shutdown); });
  // Set last, because the other calls test it before using the tables filled above.
  g_ready.store(true);
  return 1;
}

void FILESYS_shutdown() {
  if (!g_ready.load()) return;
  // Comes before the device threads are stopped, so that an archive close made through
  // bigclose_hook still has a thread to run it.
  BIG_shutdown();
  while (ArchiveRecord* a = static_cast<ArchiveRecord*>(QUEUE_removehead(&g_archives)))
    archive_free(a);
  g_stop.store(true);
  for (FileDevice& d : g_devices) {
    // A device that was never started has no queues to empty and no thread to wait for.
    if (!d.running.load() && !d.wake) continue;
    while (d.running.load()) {
      // Set on every turn, since the thread may be asleep or still busy, and looks at g_stop only
      // between operations.
      EVENT_set(d.wake);
      THREAD_sleep(0);
    }
    THREAD_waitend(&d.thread, 0);
    THREAD_forget(&d.thread);
    EVENT_close(d.wake);
    d.wake = nullptr;
    // Operations never collected: drop their name copies and archive records.
    while (FileOp* op = static_cast<FileOp*>(QUEUE_removehead(&d.pending)))
      if (op->flags & FILEOP_OWNSNAME) std::free(op->ptr);
    // Results nobody collected still own things: an opened file is closed here, and an archive
    // record is freed, as it had not yet joined g_archives.
    while (FileOp* op = static_cast<FileOp*>(QUEUE_removehead(&d.completed))) {
      if (op->flags & FILEOP_OWNSNAME) std::free(op->ptr);
      if (op->code == FILEOP_OPENARCHIVE) archive_free(static_cast<ArchiveRecord*>(op->ptr));
      if (op->code == FILEOP_OPEN && op->file) fileclose(op->file);
    }
    // The completed list goes first because it uses the pending queue's lock.
    QUEUE_destroy(&d.completed);
    QUEUE_destroy(&d.pending);
    signal_done(d);
  }
  g_ready.store(false);
  // Cleared before the pool is released, so that no hint points at a freed record.
  for (auto& h : g_hints) h.store(nullptr);
  g_ops.reset();
  g_opcount = 0;
  QUEUE_destroy(&g_free);
  QUEUE_destroy(&g_archives);
  fileshutdown();
}

bool FILESYS_ready() { return g_ready.load(); }
int32_t FILESYS_opcount() { return g_opcount; }

// Returns 1 when the device's thread is running, whether started now or earlier.
int32_t FILE_startdevice(int32_t device) {
  if (device < 0 || device >= FILESYS_DEVICES || !g_ready.load()) return 0;
  FileDevice& d = g_devices[device];
  QueueHold hold(&g_free);
  // Tested under the lock, so that two callers racing to start a device create one thread between
  // them.
  if (d.running.load()) return 1;
  if (d.wake) {  // a thread from before: it has ended
    EVENT_close(d.wake);
    d.wake = nullptr;
  }
  d.current = nullptr;
  QUEUE_init(&d.pending, op_key, nullptr);
  // With one lock for both lists, an operation can change from pending to completed in a single
  // step.
  QUEUE_initshared(&d.completed, nullptr, nullptr, &d.pending);
  d.wake = EVENT_create();
  d.nextserial = 1;
  d.ceiling.store(255);
  d.thread = ThreadRecord{};
  if (!THREAD_createarg(device_thread, reinterpret_cast<void*>(static_cast<intptr_t>(device)), 0,
                        1, 0, &d.thread)) {
    KILN_ERROR("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    return 0;
  }
  // Returns only after the thread has reported itself running, so callers can queue and wait at
  // once. The thread signals through donemutex, so the report cannot slip past this wait.
  std::unique_lock<std::mutex> wait(d.donemutex);
  d.donecv.wait(wait, [&] { return d.running.load() != 0; });
  return 1;
}

// ---- operations ------------------------------------------------------------------

FileOp* FILE_allocateop(int32_t code, int32_t priority, void* userdata, int32_t device) {
  if (!g_ready.load() || device < 0 || device >= FILESYS_DEVICES) {
    KILN_ERROR("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    return nullptr;
  }
  // An empty pool is an error, not a wait: records come back only as finished operations are
  // collected. The caller fills in the remaining fields and passes the record to FILE_queueop.
  FileOp* op = static_cast<FileOp*>(QUEUE_removehead(&g_free));
  if (!op) {
    KILN_ERROR("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
    return nullptr;
  }
  FileDevice& d = g_devices[device];
  if (!d.running.load() && !FILE_startdevice(device)) {
    QUEUE_addtail(&g_free, op);
    return nullptr;
  }
  op->code = code;
  // Out-of-range priorities are clamped: -5 becomes 0 and 300 becomes 255.
  op->priority = static_cast<uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);
  op->userdata = userdata;
  op->status.store(0);
  op->error = 0;
  op->file = 0;
  op->callback = nullptr;
  op->mode = 0;
  op->length = 0;
  op->ptr = nullptr;
  op->flags = 0;
  op->where = WHERE_FREE;
  QueueHold hold(&d.pending);
  // Device 3 with serial 2 gives 3 + 64 = 67. Stored after the other fields are reset, since the
  // record can be found by handle from here on.
  op->handle.store(static_cast<uint32_t>(device) | (d.nextserial << 5));
  g_hints[hint_of(op->handle.load())].store(op, std::memory_order_release);
  d.nextserial = d.nextserial >= 0xFFFFFFu ? 1 : d.nextserial + 1;
  return op;
}

// Also puts an operation back after FILESYS_setoppriority has changed its place in the order.
uint32_t FILE_queueop(FileOp* op) {
  if (!op || !g_ready.load()) {
    KILN_ERROR("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    return 0;
  }
  // Read before queueing: once in the queue the operation may finish and be collected, which
  // resets the record's handle to 0.
  uint32_t handle = op->handle.load();
  FileDevice& d = g_devices[device_of_handle(handle)];
  {
    QueueHold hold(&d.pending);
    op->where = WHERE_PENDING;
    QUEUE_insertsorted(&d.pending, op);
  }
  // Set after the insertion, so that the woken thread finds the operation.
  EVENT_set(d.wake);
  return handle;
}

namespace {

// The name is copied, so the caller's string may go away once this returns. The name's drive picks
// the device.
uint32_t queue_named(int32_t code, const char* name, int32_t mode, int32_t priority,
                     void* userdata) {
  FileOp* op = FILE_allocateop(code, priority, userdata, FILE_namedevice(name ? name : ""));
  if (!op) return 0;
  op->ptr = copy_name(name);
  op->flags |= FILEOP_OWNSNAME;
  op->mode = mode;
  return FILE_queueop(op);
}

// Operations on one file go to the device of its drive. The buffer is not copied and must stay
// valid until the operation has finished; op->mode carries the offset.
uint32_t queue_onfile(int32_t code, int32_t file, int64_t offset, void* buffer, int64_t length,
                      int32_t priority, void* userdata) {
  FileOp* op = FILE_allocateop(code, priority, userdata, filedrive(file) & 31);
  if (!op) return 0;
  op->file = file;
  op->mode = offset;
  op->length = length;
  op->ptr = buffer;
  return FILE_queueop(op);
}

}  // namespace

// The returned value is the operation's handle; the file handle comes from FILESYS_completeop.
uint32_t FILE_queueopen(const char* name, int32_t mode, int32_t priority, void* userdata) {
  return queue_named(FILEOP_OPEN, name, mode, priority, userdata);
}
uint32_t FILE_queueclose(int32_t file, int32_t priority, void* userdata) {
  return queue_onfile(FILEOP_CLOSE, file, 0, nullptr, 0, priority, userdata);
}
uint32_t FILE_queueread(int32_t file, int64_t offset, void* buffer, int64_t length,
                        int32_t priority, void* userdata) {
  return queue_onfile(FILEOP_READ, file, offset, buffer, length, priority, userdata);
}
// The const is cast away only because reads and writes share op->ptr; the write path does not
// change the buffer.
uint32_t FILE_queuewrite(int32_t file, int64_t offset, const void* buffer, int64_t length,
                         int32_t priority, void* userdata) {
  return queue_onfile(FILEOP_WRITE, file, offset, const_cast<void*>(buffer), length, priority,
                      userdata);
}
uint32_t FILE_queuesize(int32_t file, int32_t priority, void* userdata) {
  return queue_onfile(FILEOP_SIZE, file, 0, nullptr, 0, priority, userdata);
}
uint32_t FILE_queuesetend(int32_t file, int64_t length, int32_t priority, void* userdata) {
  return queue_onfile(FILEOP_SETEND, file, 0, nullptr, length, priority, userdata);
}
uint32_t FILE_queueexists(const char* name, int32_t priority, void* userdata) {
  return queue_named(FILEOP_EXISTS, name, 0, priority, userdata);
}
uint32_t FILE_queuedelete(const char* name, int32_t priority, void* userdata) {
  return queue_named(FILEOP_DELETE, name, 0, priority, userdata);
}
uint32_t FILE_queuenop(int32_t device, int32_t priority, void* userdata) {
  // Checked here as well so that a bad device number gives a quiet 0 instead of the error
  // FILE_allocateop reports.
  if (device < 0 || device >= FILESYS_DEVICES) return 0;
  FileOp* op = FILE_allocateop(FILEOP_NOP, priority, userdata, device);
  return op ? FILE_queueop(op) : 0;
}

uint32_t FILE_queueopenarchive(const char* name, int32_t priority, int32_t, void* userdata) {
  if (!name) name = "";
  const int32_t device = FILE_namedevice(name);
  FileOp* op = FILE_allocateop(FILEOP_OPENARCHIVE, priority, userdata, device);
  if (!op) return 0;
  // Allocated after the operation, so that a full pool leaves no record behind.
  auto* a = new ArchiveRecord;
  {
    std::lock_guard<std::mutex> hold(g_archiveidlock);
    a->id = g_nextarchiveid;
    // Starts again at -1 after INT32_MIN + 1, so ids stay negative.
    g_nextarchiveid = g_nextarchiveid <= INT32_MIN + 1 ? -1 : g_nextarchiveid - 1;
  }
  a->device = device;
  // Holds at most FILE_PATHMAX - 1 = 259 characters. FILESYS_openpath compares this text exactly
  // when a name asks for a particular archive.
  std::snprintf(a->name, sizeof a->name, "%s", name);
  op->ptr = a;
  return FILE_queueop(op);
}

// Finds only archives whose open has been collected; an unknown id gives 0 without queueing
// anything.
uint32_t FILE_queueclosearchive(int32_t archiveid, int32_t priority, void* userdata) {
  if (!g_ready.load()) return 0;
  ArchiveRecord* a = nullptr;
  {
    QueueHold hold(&g_archives);
    for (auto* p = static_cast<ArchiveRecord*>(g_archives.head); p; p = p->link)
      if (p->id == archiveid) {
        a = p;
        break;
      }
  }
  if (!a) return 0;
  FileOp* op = FILE_allocateop(FILEOP_CLOSEARCHIVE, priority, userdata, filedrive(a->file) & 31);
  if (!op) return 0;
  op->ptr = a;
  op->file = a->file;
  return FILE_queueop(op);
}

// ---- operations in flight -----------------------------------------------------------

int32_t FILESYS_opstatus(uint32_t handle) {
  // Results: -3 for an unknown or already collected handle, 0 while unfinished, -1 when cancelled,
  // otherwise the status left by carry_out, 1 or -2.
  if (!handle || !g_ready.load()) return -3;
  FileDevice& d = g_devices[device_of_handle(handle)];
  // A set wake event shows that the device's queues were initialised; without it there is no lock
  // to take.
  if (!d.running.load() && !d.wake) return -3;
  QueueHold hold(&d.pending);
  FileOp* op = find_op(handle);
  if (!op) return -3;
  if (op->where == WHERE_PENDING || op->where == WHERE_CURRENT) return 0;
  if (op->flags & FILEOP_CANCELLED) return -1;
  return op->status.load();
}

// Waits for the operation to finish and reports its status, but does not collect it.
int32_t FILESYS_waitop(uint32_t handle) {
  if (!handle || !g_ready.load()) return -3;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.running.load()) return -3;
  const bool main = is_main_thread();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> hold(d.donemutex);
      // Taken before looking at the operation. If it reads 7 and the operation finishes just after
      // the look, the count is 8 by the time of the wait, which then returns at once.
      seen = d.donegen;
    }
    {
      QueueHold hold(&d.pending);
      FileOp* op = find_op(handle);
      if (!op || (op->where != WHERE_PENDING && op->where != WHERE_CURRENT)) break;
    }
    if (!d.running.load()) break;
    // The main thread keeps running SYNCTASK_run while it waits, so its sleep below is cut to 1 ms
    // a turn. Other threads sleep until the generation moves or the device stops.
    if (main) SYNCTASK_run(0);
    std::unique_lock<std::mutex> wait(d.donemutex);
    auto changed = [&] { return d.donegen != seen || !d.running.load(); };
    if (main) d.donecv.wait_for(wait, std::chrono::milliseconds(1), changed);
    else d.donecv.wait(wait, changed);
  }
  return FILESYS_opstatus(handle);
}

// Ends a finished operation: takes it off the completed list, turns its fields into a result and
// frees the record. The handle is unknown afterwards. An operation still pending or running is
// refused with an error.
int64_t FILESYS_completeop(uint32_t handle) {
  if (!handle || !g_ready.load()) {
    KILN_ERROR("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
    return 0;
  }
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) {
    KILN_ERROR("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
    return 0;
  }
  FileOp* op;
  {
    QueueHold hold(&d.pending);
    op = find_op(handle);
    if (!op || op->where != WHERE_COMPLETED) op = nullptr;
    else QUEUE_remove(&d.completed, op);
  }
  if (!op) {
    KILN_ERROR("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
    return 0;
  }
  const bool cancelled = (op->flags & FILEOP_CANCELLED) != 0;
  const int8_t status = op->status.load();
  int64_t result = 0;
  switch (op->code) {
    case FILEOP_OPEN:
      if (cancelled) {
        // An open cancelled while it ran may still have succeeded; the caller is given 0, so the
        // file is closed here.
        if (op->file) fileclose(op->file);
      } else if (status == 1) {
        result = op->file;
      }
      break;
    case FILEOP_CLOSE:
      // The actual close, on the collecting thread.
      result = fileclose(op->file);
      break;
    case FILEOP_READ:
    case FILEOP_WRITE:
      // A failed transfer still reports the bytes moved before the error. Status 0 means it was
      // never carried out, as after a cancel while pending.
      result = status == 0 ? 0 : op->length;
      break;
    case FILEOP_SIZE:
      result = op->mode;
      break;
    case FILEOP_SETEND:
    case FILEOP_DELETE:
      result = status == 1 ? 1 : 0;
      break;
    case FILEOP_EXISTS:
      result = status == 1 ? op->mode : 0;
      break;
    case FILEOP_OPENARCHIVE: {
      auto* a = static_cast<ArchiveRecord*>(op->ptr);
      if (!cancelled && status == 1) {
        // From here on FILESYS_openpath can see the archive, so an archive open must be collected
        // before its entries can be used.
        QUEUE_addtail(&g_archives, a);
        result = a->id;
      } else {
        archive_free(a);
      }
      op->ptr = nullptr;
      break;
    }
    case FILEOP_CLOSEARCHIVE: {
      auto* a = static_cast<ArchiveRecord*>(op->ptr);
      if (a && status == 1) {
        archive_free(a);
        result = 1;
      } else if (a) {
        // The record is still in g_archives, so the close can be tried again once the entries are
        // closed.
        KILN_ERROR("FILE_closearchive - archive %s has open entries\n", a->name);
      }
      op->ptr = nullptr;
      break;
    }
    default:
      break;
  }
  // Only name copies are freed; for reads and writes ptr is the caller's own buffer.
  if (op->flags & FILEOP_OWNSNAME) std::free(op->ptr);
  op->ptr = nullptr;
  op->flags = 0;
  {
    // The handle must be cleared before the record returns to the pool, where another thread may
    // take it at once and give it a new one.
    QueueHold hold(&d.pending);
    op->where = WHERE_FREE;
    op->handle.store(0);
  }
  QUEUE_addtail(&g_free, op);
  return result;
}

// An unfinished operation stores the function for whichever thread finishes or cancels it. A
// finished one has it called right here, on the caller's thread.
void FILESYS_callbackop(uint32_t handle, FileOpCallback function) {
  if (!function) {
    KILN_ERROR("FILESYS_callbackop - can not specify a NULL callback.\n");
    return;
  }
  if (!handle || !g_ready.load()) {
    KILN_ERROR("FILESYS_callbackop - UNKNOWN FILEOP.\n");
    return;
  }
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) {
    KILN_ERROR("FILESYS_callbackop - UNKNOWN FILEOP.\n");
    return;
  }
  QueueHold hold(&d.pending);
  FileOp* op = find_op(handle);
  if (!op || op->where == WHERE_FREE) {
    KILN_ERROR("FILESYS_callbackop - UNKNOWN FILEOP.\n");
    return;
  }
  if (op->where == WHERE_PENDING || op->where == WHERE_CURRENT) {
    // A second function given before the finish replaces the first.
    op->callback = function;
    op->flags |= FILEOP_HASCALLBACK;
    return;
  }
  op->flags |= FILEOP_HASCALLBACK | FILEOP_CALLBACKRAN;
  op->callback = nullptr;
  const int32_t status = (op->flags & FILEOP_CANCELLED) ? -1 : op->status.load();
  // The queue lock is still held during this call, unlike in device_thread, so a slow function
  // holds up the device.
  function(handle, status, op->userdata);
}

void FILESYS_cancelop(uint32_t handle) {
  if (!handle || !g_ready.load()) return;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return;
  FileOpCallback cb = nullptr;
  void* userdata = nullptr;
  {
    QueueHold hold(&d.pending);
    FileOp* op = find_op(handle);
    if (!op) return;
    switch (op->code) {
      case FILEOP_CLOSE:
      case FILEOP_SETEND:
      case FILEOP_DELETE:
      case FILEOP_CLOSEARCHIVE:
        // These kinds are left unmarked and run to their end, so their real result stands.
        return;
      default:
        break;
    }
    // A running transfer is asked to stop after its current piece. Other running operations go on
    // to their end; either way the status becomes -1.
    if (op->where == WHERE_CURRENT && (op->code == FILEOP_READ || op->code == FILEOP_WRITE))
      fileabortread(op->file);
    if (op->where != WHERE_PENDING && op->where != WHERE_CURRENT) return;
    op->flags |= FILEOP_CANCELLED;
    if (op->where == WHERE_PENDING) {
      QUEUE_remove(&d.pending, op);
      // The requested length would otherwise be reported as bytes moved when the operation is
      // collected.
      op->length = 0;
      op->where = WHERE_COMPLETED;
      QUEUE_addhead(&d.completed, op);
      if ((op->flags & FILEOP_HASCALLBACK) && op->callback) {
        cb = op->callback;
        op->callback = nullptr;
        op->flags |= FILEOP_CALLBACKRAN;
        userdata = op->userdata;
      }
      // Called under the queue lock, like a function attached late.
      if (cb) cb(handle, -1, userdata);
    }
  }
  // Wakes threads in FILESYS_waitop, since no device thread will report an operation cancelled
  // while pending.
  signal_done(d);
}

// Returns the same handle, or 0 once the operation is no longer pending.
uint32_t FILESYS_setoppriority(uint32_t handle, int32_t priority) {
  if (!handle || !g_ready.load()) return 0;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return 0;
  FileOp* op;
  {
    QueueHold hold(&d.pending);
    op = find_op(handle);
    if (!op || op->where != WHERE_PENDING) return 0;
    // Taken out before the priority changes because the queue is sorted by it. The serial is kept,
    // so among equals it still ranks by when it was allocated.
    QUEUE_remove(&d.pending, op);
    op->priority = static_cast<uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);
  }
  return FILE_queueop(op);
}

// Gives 0 both for no error and for an unknown handle; ask before collecting, which makes the
// handle unknown.
int32_t FILESYS_operror(uint32_t handle) {
  if (!handle || !g_ready.load()) return 0;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return 0;
  QueueHold hold(&d.pending);
  FileOp* op = find_op(handle);
  return op ? op->error : 0;
}

int32_t FILESYS_opdevice(uint32_t handle) {
  if (!handle || !g_ready.load()) return 0;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return 0;
  QueueHold hold(&d.pending);
  // Device 0 and an unknown handle give the same answer.
  return find_op(handle) ? device_of_handle(handle) : 0;
}

void* FILESYS_opuserdata(uint32_t handle) {
  if (!handle || !g_ready.load()) return nullptr;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return nullptr;
  QueueHold hold(&d.pending);
  FileOp* op = find_op(handle);
  return op ? op->userdata : nullptr;
}

int32_t FILESYS_oprunning(uint32_t handle) {
  if (!handle || !g_ready.load()) return 0;
  FileDevice& d = g_devices[device_of_handle(handle)];
  if (!d.wake) return 0;
  QueueHold hold(&d.pending);
  FileOp* op = find_op(handle);
  // Pending and completed operations both give 0.
  return op && op->where == WHERE_CURRENT ? 1 : 0;
}

// ---- exclusive jobs -------------------------------------------------------------------

int64_t FILESYS_atomic(FileAtomicFunction function, int32_t device, int32_t priority,
                       void* argument) {
  if (!g_ready.load()) {
    KILN_ERROR("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
    return 0;
  }
  if (device < 0 || device >= FILESYS_DEVICES) {
    KILN_ERROR("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
    return 0;
  }
  FileDevice& d = g_devices[device];
  // Runs the function on the calling thread, not the device's, though the device is started first
  // if needed.
  if (!d.running.load() && !FILE_startdevice(device)) return 0;
  std::lock_guard<std::recursive_mutex> hold(d.atomiclock);
  const int32_t ceiling = d.ceiling.load();
  // Larger numbers are less urgent. Inside a job at priority 3 a nested call at 2 or 3 is allowed,
  // and one at 5 is refused.
  if (ceiling < priority) {
    KILN_ERROR("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).\n",
               priority, ceiling);
    return 0;
  }
  // While the function runs, the device thread leaves operations with a larger priority number
  // pending.
  d.ceiling.store(priority);
  int64_t result = function ? function(priority, argument) : 0;
  // Put back to the earlier value, not to 255, so an outer job keeps its own ceiling. The wake-up
  // lets the thread look again at what it held back.
  d.ceiling.store(ceiling);
  EVENT_set(d.wake);
  return result;
}

// ---- opening names --------------------------------------------------------------------

int32_t FILESYS_openpath(const char* name, uint32_t openflags, bool archives) {
  if (!name) return 0;
  std::string_view archive, entry;
  int32_t handle = 0;
  // A name that splits into archive and entry skips the disk. Any other name is tried on disk
  // first and then, if allowed, in the open archives from oldest to newest.
  if (!BIG_splitname(name, &archive, &entry)) {
    archive = {};
    entry = name;
    if (!fileopen(name, openflags, 0, &handle)) handle = 0;
  }
  if (handle || !archives || !g_ready.load()) return handle;
  // Stored archive names are shorter than this, so none could match.
  if (archive.size() >= FILE_PATHMAX) return 0;
  // BIG_findentry takes a terminated string, which a string_view does not promise.
  const std::string entryname(entry);
  QueueHold hold(&g_archives);
  for (auto* a = static_cast<ArchiveRecord*>(g_archives.head); a; a = a->link) {
    const bool named = !archive.empty();
    if (named && archive != std::string_view(a->name)) continue;
    uint32_t offset = 0, size = 0;
    const char* found = BIG_findentry(a->base, static_cast<size_t>(a->size), entryname.c_str(), 0,
                                      &offset, &size);
    if (found) {
      // The entry must lie inside the archive.
      if (!BIG_entryfits(offset, size, static_cast<size_t>(a->size))) {
        KILN_ERROR("FILESYS_openpath - entry %s lies outside archive %s\n", entryname.c_str(),
                   a->name);
        FILE_setlasterror(EINVAL);
        return 0;
      }
      // The new file reads straight from the archive's mapping without a copy, which is why an
      // archive with open entries cannot be closed.
      if (!fileopenmem(a->base + offset, size, a->device, 0, &handle)) handle = 0;
      return handle;
    }
    // The requested archive lacks the entry, so the others are not searched.
    if (named) break;
  }
  FILE_setlasterror(ENOENT);
  return 0;
}

// ---- path and drive services ---------------------------------------------------------

int32_t FILE_fullpath(const char* name, char* buffer) {
  return getfullpath(name, buffer, FILE_PATHMAX);
}
int32_t FILE_setdirectory(const char* path) {
  // Dropped because relative names mean other folders after the change.
  PATH_flushcache();
  return setdirectory(path);
}
int32_t FILE_getdirectory(char* buffer) { return getdirectory(buffer); }
int32_t FILE_namedevice(const char* name) {
  if (!name) return 0;
  // Names containing '|' are all queued on device 0, whatever drive they mention.
  if (std::strchr(name, '|')) return 0;
  return getdrivenumber(name) & 31;
}
int32_t FILE_handledevice(int32_t file) { return filedrive(file); }
const uint8_t* FILE_handleaddress(int32_t file) { return fileaddress(file); }
uint32_t FILE_drivemask() { return getdrivemask(); }
int32_t FILE_driveletter(const char* name, char* root) { return getdriveletter(name, root); }
int32_t FILE_drive(const char* name) { return getdrive(name); }
uint64_t FILE_freespace(const char* root) { return getfreespace(root); }

int32_t FILESYS_archivecount() { return g_ready.load() ? QUEUE_count(&g_archives) : 0; }

// The pointer holds only while the archive stays open. On failure *size is 0.
const uint8_t* FILESYS_archivebase(int32_t archiveid, int64_t* size) {
  if (size) *size = 0;
  if (!g_ready.load()) return nullptr;
  QueueHold hold(&g_archives);
  for (auto* a = static_cast<ArchiveRecord*>(g_archives.head); a; a = a->link)
    if (a->id == archiveid) {
      if (size) *size = a->size;
      return a->base;
    }
  return nullptr;
}

// ---- the default archive's calls ---------------------------------------------------

#include "kiln/cmn/file.h"

namespace {
// Adapts FILE_openarchive to a hook that returns the id directly; ids are negative, so 0 clearly
// means failure.
int32_t bigopen_hook(const char* name, int32_t priority) {
  int32_t id = 0;
  return FILE_openarchive(name, priority, 0, &id) ? id : 0;
}
int32_t bigclose_hook(int32_t id, int32_t priority) { return FILE_closearchive(id, priority); }
}  // namespace
