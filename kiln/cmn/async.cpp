/*
 * Runs file loads as chains in which the completion of one queued operation, handled by step,
 * queues the next. A request occupies a block from a fixed pool; its id joins the block's index
 * with a serial, so an id kept after the block is recycled no longer matches. Finished requests
 * with a callback go to a done list that asyncpump empties, while those without one wait until
 * asyncstatus, asyncbuffer or a cancel releases them. Segment reads share one open file and one
 * read position. A request's lock may be held while g_listlock is taken, but not the other way
 * round. initasync must come first, and closeasync ends everything.
 */
#include "kiln/cmn/async.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"

namespace {

// KIND_BUFFER reads into a block allocated once the size is known, KIND_AT into the caller's
// memory. KIND_SEGMENT reads the shared segment file and so neither opens nor closes anything.
enum Kind : int32_t { KIND_BUFFER, KIND_AT, KIND_SEGMENT };
// Names the operation in flight, whose result step will receive, not the one to queue next. Whole
// files go OPEN, SIZE, READ as often as needed, CLOSE; segments go SEGREAD, with a NOP first for
// asyncread.
enum Stage : int32_t { STAGE_OPEN, STAGE_SIZE, STAGE_READ, STAGE_CLOSE, STAGE_NOP, STAGE_SEGREAD };
// A request leaves STATE_ACTIVE at the cancel itself, so its id answers -2 at once even while an
// operation is still being carried out. Cleaning up follows in finish_cancelled.
enum State : int32_t { STATE_ACTIVE = 0, STATE_CANCELASKED = 1, STATE_CANCELLED = 2 };

// Not a real address: it must be neither freed nor handed out, so each use of result tests for it.
void* const kBufferMark = reinterpret_cast<void*>(intptr_t{1});

// One request.  Its fields are changed by one chain step at a time, under the
// request's own lock; cancels and the collecting calls take it too.
struct AsyncRequest {
  std::atomic<uint32_t> id{0};  // index | serial; serial 0 while free
  AsyncRequest* link = nullptr;
  std::atomic<int64_t> bytes{0};
  std::atomic<int32_t> state{STATE_ACTIVE};
  void* result = nullptr;  // kBufferMark until a whole-file block exists
  AsyncCallback callback = nullptr;
  // Handle of the operation in flight, 0 when there is none; closeasync also reads it without the
  // lock.
  std::atomic<uint32_t> current{0};
  std::atomic<bool> finished{false};
  int32_t file = 0;
  int64_t offset = 0;
  uint32_t memflags = 0;
  int64_t remaining = 0;  // bytes the destination can still take
  uint8_t* destination = nullptr;
  int32_t kind = KIND_BUFFER;
  int32_t stage = STAGE_OPEN;
  int64_t asked = 0;  // bytes asked for by the read in flight
  // Recursive because cancelling a pending operation runs step within asynccancel, and a callback
  // may ask about its own request while asyncpump holds the lock.
  std::recursive_mutex lock;
};

std::atomic<bool> g_ready{false};
std::unique_ptr<AsyncRequest[]> g_blocks;
int32_t g_count = 0;
int64_t g_piece = 8192;
std::mutex g_listlock;
AsyncRequest* g_freehead = nullptr;
AsyncRequest* g_freetail = nullptr;
AsyncRequest* g_donehead = nullptr;
AsyncRequest* g_donetail = nullptr;
std::atomic<uint32_t> g_serial{0};
std::atomic<int32_t> g_segfile{0};
std::atomic<int64_t> g_segpos{0};

// Callers hold g_listlock. A block has a single link, so it may be on one list at a time. Adding
// at the tail makes callbacks run in order of completion and reuses the longest-free block first.
void push(AsyncRequest*& head, AsyncRequest*& tail, AsyncRequest* r) {
  r->link = nullptr;
  if (tail) tail->link = r;
  else head = r;
  tail = r;
}

AsyncRequest* pop(AsyncRequest*& head, AsyncRequest*& tail) {
  AsyncRequest* r = head;
  if (r) {
    head = r->link;
    if (!head) tail = nullptr;
    r->link = nullptr;
  }
  return r;
}

uint32_t next_serial() {
  for (;;) {
    // Steps of 256 leave the low eight bits free for the block index. The first serial is 256, so
    // block 5 would get id 256 | 5 = 261. When the counter wraps round to 0 that value is skipped,
    // as it marks a free block.
    uint32_t s = g_serial.fetch_add(256) + 256;
    if (s != 0) return s;
  }
}

AsyncRequest* take_block() {
  std::lock_guard<std::mutex> hold(g_listlock);
  return pop(g_freehead, g_freetail);
}

void recycle(AsyncRequest* r) {
  // Dropping the serial makes old ids fail in find; the index stays for the next use.
  r->id.store(r->id.load() & 0xFF);
  r->current.store(0);
  std::lock_guard<std::mutex> hold(g_listlock);
  push(g_freehead, g_freetail, r);
}

// Looks without the request's lock, so the block can be recycled right after the match. Callers
// therefore take the lock and compare the id again.
AsyncRequest* find(uint32_t id) {
  if (!g_ready.load() || id < 256) return nullptr;
  uint32_t index = id & 0xFF;
  if (index >= static_cast<uint32_t>(g_count)) return nullptr;
  AsyncRequest* r = &g_blocks[index];
  return r->id.load() == id ? r : nullptr;
}

// Ends a request that was not cancelled, with or without data. Without a callback the block is put
// on no list and stays taken until the caller collects it.
void complete(AsyncRequest* r) {
  r->current.store(0);
  r->finished.store(true);
  if (r->callback) {
    std::lock_guard<std::mutex> hold(g_listlock);
    push(g_donehead, g_donetail, r);
  }
}

// Frees a block that was allocated for the file, then the request itself; the callback is not
// called. The caller's own destination is not touched, since result never points to it.
void finish_cancelled(AsyncRequest* r) {
  if (r->state.load() == STATE_CANCELASKED) r->state.store(STATE_CANCELLED);
  if (r->result && r->result != kBufferMark) MEM_free(r->result);
  r->result = nullptr;
  r->finished.store(true);
  recycle(r);
}

void step(uint32_t handle, int32_t status, void* userdata);

// Queues an operation of the chain and attaches the step; false when it
// could not be queued.
bool chain(AsyncRequest* r, int32_t stage, uint32_t handle) {
  if (!handle) return false;
  // Stage and handle are stored before step is attached, because step reads the stage to know what
  // has ended.
  r->stage = stage;
  r->current.store(handle);
  FILESYS_callbackop(handle, step);
  return true;
}

bool queue_close(AsyncRequest* r, const char* what) {
  if (chain(r, STAGE_CLOSE, FILE_queueclose(r->file, 99, r))) return true;
  KILN_ERROR("%s - unable to initiate file close\n", what);
  return false;
}

const char* name_of(const AsyncRequest* r) {
  return r->kind == KIND_BUFFER ? "asyncloadfile" : r->kind == KIND_AT ? "asyncloadfileat"
                                                                       : "asyncloadsegment";
}

// The next piece of a whole-file load, bounded by what the destination can
// still take.
bool queue_piece(AsyncRequest* r, int32_t priority, int32_t stage) {
  // With pieces of 8192 and 3616 bytes of room left, asks for 3616, so a read cannot run past the
  // destination.
  r->asked = r->remaining < g_piece ? r->remaining : g_piece;
  return chain(r, stage,
               FILE_queueread(r->file, r->offset, r->destination, r->asked, priority, r));
}

// When no close can be queued there will be no further step, so the request has to be ended here
// or it would stay busy for good.
void close_or_complete(AsyncRequest* r) {
  if (!queue_close(r, name_of(r))) {
    if (r->state.load() == STATE_CANCELASKED) finish_cancelled(r);
    else complete(r);
  }
}

void step(uint32_t handle, int32_t status, void* userdata) {
  auto* r = static_cast<AsyncRequest*>(userdata);
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  const int64_t result = FILESYS_completeop(handle);
  r->current.store(0);
  // An operation ended with status -1 counts as a cancel even when nobody called asynccancel; the
  // next line records that in the state, so that later stages and the caller see it too.
  const bool cancel = r->state.load() != STATE_ACTIVE || status == -1;
  if (status == -1 && r->state.load() == STATE_ACTIVE) r->state.store(STATE_CANCELASKED);
  switch (r->stage) {
    case STAGE_OPEN:
      // Nothing was opened, so there is nothing to close. An open that succeeded in spite of a
      // cancel goes through the close stage first.
      if (status != 1 || !result) {
        if (cancel) finish_cancelled(r);
        else complete(r);
        return;
      }
      r->file = static_cast<int32_t>(result);
      if (cancel) {
        close_or_complete(r);
        return;
      }
      if (!chain(r, STAGE_SIZE, FILE_queuesize(r->file, 99, r))) {
        KILN_ERROR("%s - unable to initiate file size get\n", name_of(r));
        close_or_complete(r);
      }
      return;
    case STAGE_SIZE: {
      if (cancel) {
        close_or_complete(r);
        return;
      }
      const int64_t size = result;
      if (r->kind == KIND_BUFFER) {
        void* block = MEM_alloc("ASYNCBUF", size, r->memflags);
        if (!block) {
          // No block, no read: the request completes with no data.
          KILN_ERROR("asyncloadfile - unable to reserve memory (%lld bytes)\n",
                     static_cast<long long>(size));
          close_or_complete(r);
          return;
        }
        r->result = block;
        r->destination = static_cast<uint8_t*>(block);
        r->remaining = size;
      } else if (size > r->remaining) {
        KILN_ERROR("asyncloadfileat - file of %lld bytes does not fit the destination (%lld bytes)\n",
                   static_cast<long long>(size), static_cast<long long>(r->remaining));
        close_or_complete(r);
        return;
      }
      if (!queue_piece(r, 99, STAGE_READ)) {
        KILN_ERROR("%s - unable to initiate file read\n", name_of(r));
        close_or_complete(r);
      }
      return;
    }
    case STAGE_READ: {
      const int64_t n = result > 0 ? result : 0;
      r->bytes.fetch_add(n);
      // A read below the piece size is the last. With pieces of 8192, a file of 20000 bytes takes
      // reads of 8192, 8192 and 3616; one of 16384 in a buffer of its own size takes two full
      // reads and an empty one that ends the chain.
      if (n < g_piece || cancel) {
        close_or_complete(r);
        return;
      }
      r->offset += n;
      r->destination += n;
      r->remaining -= n;
      if (!queue_piece(r, 99, STAGE_READ)) {
        KILN_ERROR("%s - unable to initiate file read\n", name_of(r));
        close_or_complete(r);
      }
      return;
    }
    case STAGE_CLOSE:
      r->file = 0;
      if (cancel) finish_cancelled(r);
      else complete(r);
      return;
    case STAGE_NOP:
      if (cancel) {
        finish_cancelled(r);
        return;
      }
      // Taken now rather than in asyncread, so that it includes the progress of segment reads that
      // ended while this request was queued.
      r->offset = g_segpos.load();
      if (!queue_piece(r, 99, STAGE_SEGREAD)) {
        KILN_ERROR("asyncread - unable to initiate file read\n");
        complete(r);
      }
      return;
    case STAGE_SEGREAD: {
      const int64_t n = result > 0 ? result : 0;
      r->bytes.fetch_add(n);
      r->offset += n;
      // Moved on for asyncloadsegment as well, so a later asyncread goes on where the last
      // finished piece ended. This comes before the cancel test: a piece read by a cancelled
      // request still counts.
      g_segpos.store(r->offset);
      if (cancel) {
        finish_cancelled(r);
        return;
      }
      r->remaining -= n;
      r->destination += n;
      // Ends at a short read or once the length is filled; unlike the whole-file stage, a full
      // last piece needs no empty read after it.
      if (n < r->asked || r->remaining <= 0) {
        complete(r);
        return;
      }
      if (!queue_piece(r, 99, STAGE_SEGREAD)) {
        KILN_ERROR("asyncloadsegment - unable to initiate file read\n");
        complete(r);
      }
      return;
    }
    default:
      return;
  }
}

// Takes a free block and fills the common fields; null (reported) when none.
AsyncRequest* start(const char* what, int32_t kind, AsyncCallback callback) {
  if (!g_ready.load()) {
    KILN_ERROR("%s - out of async request blocks\n", what);
    return nullptr;
  }
  AsyncRequest* r = take_block();
  if (!r) {
    KILN_ERROR("%s - out of async request blocks\n", what);
    return nullptr;
  }
  r->bytes.store(0);
  r->state.store(STATE_ACTIVE);
  r->finished.store(false);
  r->callback = callback;
  r->current.store(0);
  r->file = 0;
  r->offset = 0;
  r->memflags = 0;
  r->remaining = 0;
  r->destination = nullptr;
  r->result = nullptr;
  r->kind = kind;
  r->asked = 0;
  // Stored after the fields are reset, since from here on find can return the block.
  r->id.store(next_serial() | (r->id.load() & 0xFF));
  return r;
}

uint32_t start_load(const char* what, AsyncRequest* r, const char* name) {
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  // Kept in a local because a recycled block has lost its serial.
  const uint32_t id = r->id.load();
  if (!chain(r, STAGE_OPEN, FILE_queueopen(name, FILEMODE_READ, 100, r))) {
    KILN_ERROR("%s - unable to initiate file open\n", what);
    // Here the caller gets 0 and the callback is not called; the block goes straight back to the
    // pool.
    r->finished.store(true);
    recycle(r);
    return 0;
  }
  return id;
}

uint32_t start_segment(const char* what, AsyncRequest* r, bool afterqueued) {
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  const uint32_t id = r->id.load();
  const int32_t file = g_segfile.load();
  // Without a segment file the caller still gets a valid id: the request is finished at once with
  // no data, and a callback comes through asyncpump as usual.
  if (!file) {
    complete(r);
    return id;
  }
  r->file = file;
  bool queued = afterqueued
                    ? chain(r, STAGE_NOP, FILE_queuenop(FILE_handledevice(file), 100, r))
                    : queue_piece(r, 100, STAGE_SEGREAD);
  if (!queued) {
    KILN_ERROR(afterqueued ? "%s - unable to initiate file operation\n"
                           : "%s - unable to initiate file read\n",
               what);
    r->finished.store(true);
    recycle(r);
    return 0;
  }
  return id;
}

}  // namespace

void initasync(int32_t count, int32_t piecesize, uint32_t) {
  if (g_ready.load()) {
    KILN_ERROR("initasync - already initialized\n");
    return;
  }
  // The index has eight bits of the id, so 255 is the highest a block may have.
  if (count > ASYNC_MAXREQUESTS) {
    KILN_ERROR("initasync - too many async request blocks specified\n");
    return;
  }
  if (count <= 0) count = 30;
  g_piece = piecesize > 0 ? piecesize : 8192;
  g_blocks = std::make_unique<AsyncRequest[]>(static_cast<size_t>(count));
  g_count = count;
  {
    std::lock_guard<std::mutex> hold(g_listlock);
    g_freehead = g_freetail = g_donehead = g_donetail = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      g_blocks[i].id.store(static_cast<uint32_t>(i));
      push(g_freehead, g_freetail, &g_blocks[i]);
    }
  }
  g_segfile.store(0);
  g_segpos.store(0);
  // Set once pool and lists are complete, because the other calls test it before they touch them.
  g_ready.store(true);
  SYNCTASK_add(asyncpump, 1, 1);
}

bool asyncready() { return g_ready.load(); }

void closeasync() {
  if (!g_ready.load()) return;
  for (int32_t i = 0; i < g_count; ++i) {
    uint32_t id = g_blocks[i].id.load();
    if (id >= 256) asynccancel(id);
  }
  // Wait until no request has an operation in flight and no chain step is
  // still running (a step holds its request's lock throughout).
  for (;;) {
    bool busy = false;
    for (int32_t i = 0; i < g_count; ++i)
      if (g_blocks[i].current.load()) busy = true;
    if (!busy) {
      // A step clears current and may set it again by queueing the next operation, so a 0 seen
      // without the lock proves nothing; taking each lock waits for a running step to end.
      for (int32_t i = 0; i < g_count; ++i) {
        std::lock_guard<std::recursive_mutex> hold(g_blocks[i].lock);
        if (g_blocks[i].current.load()) busy = true;
      }
      if (!busy) break;
    }
    if (THREAD_iscurrent(THREAD_MAIN)) SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  // Only after the wait, when no read uses the file any more. The pump is then called directly to
  // release cancelled requests on the done list, which works only while g_ready is set.
  asyncsetfile(nullptr);
  SYNCTASK_remove(asyncpump);
  asyncpump(0, 0);
  // Finished requests nobody collected: their blocks go back to the pool.
  for (int32_t i = 0; i < g_count; ++i) {
    AsyncRequest& r = g_blocks[i];
    if (r.id.load() >= 256 && r.result && r.result != kBufferMark) MEM_free(r.result);
  }
  g_ready.store(false);
  std::lock_guard<std::mutex> hold(g_listlock);
  g_freehead = g_freetail = g_donehead = g_donetail = nullptr;
  g_blocks.reset();
  g_count = 0;
}

uint32_t asyncloadfile(const char* name, uint32_t memflags, AsyncCallback callback) {
  AsyncRequest* r = start("asyncloadfile", KIND_BUFFER, callback);
  if (!r) return 0;
  // Set before the chain starts, since the size stage replaces it with the block.
  r->result = kBufferMark;
  r->memflags = memflags;
  return start_load("asyncloadfile", r, name);
}

uint32_t asyncloadfileat(const char* name, void* destination, int64_t capacity,
                         AsyncCallback callback) {
  if (!destination || capacity < 0) {
    KILN_ERROR("asyncloadfileat - no destination\n");
    return 0;
  }
  AsyncRequest* r = start("asyncloadfileat", KIND_AT, callback);
  if (!r) return 0;
  r->destination = static_cast<uint8_t*>(destination);
  r->remaining = capacity;
  return start_load("asyncloadfileat", r, name);
}

void asyncsetfile(const char* name) {
  // The exchange makes sure one caller alone gets the old handle to close. If the new open fails
  // the handle stays 0, and segment requests then finish without data.
  if (int32_t f = g_segfile.exchange(0)) FILE_close(f, 100);
  g_segpos.store(0);
  if (name) {
    int32_t f = 0;
    if (FILE_open(name, FILEMODE_READ, 100, &f)) g_segfile.store(f);
  }
}

uint32_t asyncloadsegment(int64_t offset, void* destination, int64_t length,
                          AsyncCallback callback) {
  AsyncRequest* r = start("asyncloadsegment", KIND_SEGMENT, callback);
  if (!r) return 0;
  r->offset = offset;
  r->destination = static_cast<uint8_t*>(destination);
  // A negative length counts as 0.
  r->remaining = length > 0 ? length : 0;
  return start_segment("asyncloadsegment", r, false);
}

uint32_t asyncread(void* destination, int64_t length, AsyncCallback callback) {
  AsyncRequest* r = start("asyncread", KIND_SEGMENT, callback);
  if (!r) return 0;
  r->destination = static_cast<uint8_t*>(destination);
  r->remaining = length > 0 ? length : 0;
  return start_segment("asyncread", r, true);
}

void asynccancel(uint32_t id) {
  AsyncRequest* r = find(id);
  if (!r) return;
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  if (r->id.load() != id || r->state.load() != STATE_ACTIVE) return;
  r->state.store(STATE_CANCELASKED);
  if (uint32_t cur = r->current.load()) {
    // A pending operation runs its step at once; one being carried out
    // finishes the request at its next step.
    FILESYS_cancelop(cur);
  } else if (r->finished.load() && !r->callback) {
    finish_cancelled(r);
  }
}

void* asyncbuffer(uint32_t id) {
  AsyncRequest* r = find(id);
  if (!r) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  if (r->id.load() != id || r->state.load() != STATE_ACTIVE || !r->finished.load()) return nullptr;
  void* buffer = r->result == kBufferMark ? nullptr : r->result;
  if (buffer) {
    // The block is the caller's now.
    r->result = nullptr;
    // With a callback the block stays taken, because asyncpump recycles it when the callback
    // returns.
    if (!r->callback) recycle(r);
  }
  return buffer;
}

int64_t asyncstatus(uint32_t id) {
  AsyncRequest* r = find(id);
  if (!r) return -2;
  std::lock_guard<std::recursive_mutex> hold(r->lock);
  if (r->id.load() != id || r->state.load() != STATE_ACTIVE) return -2;
  if (!r->finished.load()) return 0;
  const int64_t bytes = r->bytes.load();
  const bool hasbuffer = r->result && r->result != kBufferMark;
  // Reporting the end also releases a request that has neither block nor callback: a finished
  // asyncloadfileat of 5000 bytes answers 5000 once and -2 after that. With a block it can be
  // asked again until asyncbuffer takes the block.
  if (!hasbuffer && !r->callback) {
    r->result = nullptr;
    recycle(r);
  }
  return bytes > 0 ? bytes : -1;
}

int32_t asyncpump(int32_t, int32_t) {
  if (!g_ready.load()) return 0;
  for (;;) {
    AsyncRequest* r;
    {
      std::lock_guard<std::mutex> hold(g_listlock);
      // The list lock is let go before the callback runs, so the callback can start new requests,
      // which need that lock.
      r = pop(g_donehead, g_donetail);
    }
    if (!r) break;
    std::lock_guard<std::recursive_mutex> hold(r->lock);
    if (r->state.load() != STATE_ACTIVE) {
      finish_cancelled(r);
      continue;
    }
    if (r->callback) r->callback(r->id.load());
    // A whole-file block the callback did not take with asyncbuffer is
    // freed with the request.
    if (r->result && r->result != kBufferMark) MEM_free(r->result);
    r->result = nullptr;
    recycle(r);
  }
  return 0;
}
