/*
 * Turns queued file-system operations into calls that block until the work is done. The small
 * wrappers queue one operation and pass its handle to finish; reads and writes go through
 * FILE_transfer, which chains pieces from a completion callback while the caller waits. The
 * high-level calls pack their arguments into a CallArgs and pass a body function to FILESYS_atomic
 * through run, and most bodies are built from the same blocking wrappers. Both CallArgs and
 * TransferRecord live on the caller's stack, which works only because the caller does not return
 * before the work has ended. Bodies give 0 for failure and carry pointers back as integers.
 */
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kiln/cmn/big.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"

// ---- synchronous wrappers ---------------------------------------------------------

namespace {

// Waits for and collects one operation; 0 when it could not be queued.
int64_t finish(uint32_t handle, int32_t* status = nullptr) {
  // A handle of 0 has nothing to wait for. The status -3 differs from the 1 that callers test for,
  // so a failed queueing reads as a failed operation.
  if (!handle) {
    if (status) *status = -3;
    return 0;
  }
  // The order matters: wait until the operation has ended, read its status, and only then collect
  // the result.
  FILESYS_waitop(handle);
  if (status) *status = FILESYS_opstatus(handle);
  return FILESYS_completeop(handle);
}

}  // namespace

bool FILE_open(const char* name, int32_t mode, int32_t priority, int32_t* file) {
  int32_t status = 0;
  int64_t f = finish(FILE_queueopen(name, mode, priority, nullptr), &status);
  // The output is written on failure too, as 0, so the caller is not left with an old handle.
  if (file) *file = status == 1 ? static_cast<int32_t>(f) : 0;
  return status == 1 && f != 0;
}

int64_t FILE_read(int32_t file, int64_t offset, void* buffer, int64_t length, int32_t priority) {
  return FILE_transfer(file, offset, buffer, length, priority, FILE_queueread);
}

namespace {
// Has the signature of FileQueueFunction, so FILE_transfer can drive writes exactly as it drives
// reads.
uint32_t queue_write(int32_t file, int64_t offset, void* buffer, int64_t length, int32_t priority,
                     void* userdata) {
  return FILE_queuewrite(file, offset, buffer, length, priority, userdata);
}
}  // namespace

int64_t FILE_write(int32_t file, int64_t offset, const void* buffer, int64_t length,
                   int32_t priority) {
  // The const is dropped only to fit the shared signature; the transfer code moves the pointer
  // along but does not write through it.
  return FILE_transfer(file, offset, const_cast<void*>(buffer), length, priority, queue_write);
}

int32_t FILE_close(int32_t file, int32_t priority) {
  return static_cast<int32_t>(finish(FILE_queueclose(file, priority, nullptr)));
}

int64_t FILE_handlesize(int32_t file, int32_t priority) {
  // A result of 0 can mean an empty file or an operation that was not queued, because no status is
  // asked for here.
  return finish(FILE_queuesize(file, priority, nullptr));
}

int32_t FILE_setend(int32_t file, int64_t length, int32_t priority) {
  return static_cast<int32_t>(finish(FILE_queuesetend(file, length, priority, nullptr)));
}

int32_t FILE_checkexists(const char* name, int32_t priority) {
  return static_cast<int32_t>(finish(FILE_queueexists(name, priority, nullptr)));
}

int32_t FILE_delete(const char* name, int32_t priority) {
  return static_cast<int32_t>(finish(FILE_queuedelete(name, priority, nullptr)));
}

bool FILE_openarchive(const char* name, int32_t priority, int32_t ignored, int32_t* archiveid) {
  int32_t status = 0;
  int64_t id = finish(FILE_queueopenarchive(name, priority, ignored, nullptr), &status);
  // Same rule as FILE_open: the id is stored only for status 1 and is otherwise set to 0.
  if (archiveid) *archiveid = status == 1 ? static_cast<int32_t>(id) : 0;
  return status == 1 && id != 0;
}

int32_t FILE_closearchive(int32_t archiveid, int32_t priority) {
  return static_cast<int32_t>(finish(FILE_queueclosearchive(archiveid, priority, nullptr)));
}

int32_t FILE_exists(const char* name) { return FILE_checkexists(name, FILE_DEFAULTPRIORITY); }

// ---- transfers ------------------------------------------------------------------------

namespace {

// Lives on the waiting caller's stack; the completion step runs on the
// device thread.  The last step sets done under the record's mutex and
// touches nothing after leaving it; the caller waits on the condition.
struct TransferRecord {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int32_t priority;
  int32_t file;
  int64_t offset;
  // Bytes still to move, counting the piece in flight; a piece is subtracted only once it has
  // completed.
  std::atomic<int64_t> remaining;
  std::atomic<int64_t> total;
  // Size asked for in the operation in flight. transfer_step compares the result with it to notice
  // a short piece.
  int64_t piece;
  uint8_t* position;
  FileQueueFunction queue;
  std::atomic<uint32_t> current;
};

// Completion of one piece: books its bytes, then either queues the next piece or ends the
// transfer. A length of 20000 runs as 8192, 8192 and 3616 bytes, with 11808, 3616 and 0 left after
// each.
void transfer_step(uint32_t handle, int32_t status, void* userdata) {
  auto* r = static_cast<TransferRecord*>(userdata);
  // Collected before the status is tested, so a failed operation is collected too; its count is
  // then left out of the total.
  const int64_t n = FILESYS_completeop(handle);
  if (status == 1) {
    r->offset += n;
    r->total.fetch_add(n);
    r->position += n;
    // A short piece, such as one that meets the end of the file, sets left to 0 and so ends the
    // transfer normally.
    int64_t left = n < r->piece ? 0 : r->remaining.load() - n;
    if (left > 0) {
      r->piece = left < FILE_TRANSFERPIECE ? left : FILE_TRANSFERPIECE;
      uint32_t next = r->queue(r->file, r->offset, r->position, r->piece, r->priority, r);
      // If the next piece cannot be queued, control falls through to the ending below and the
      // caller gets the bytes moved so far.
      if (next) {
        // The record must be up to date before FILESYS_callbackop, because from then on the next
        // step may run and finish the transfer.
        r->remaining.store(left);
        r->current.store(next);
        FILESYS_callbackop(next, transfer_step);
        return;  // r may be gone by now
      }
    }
  }
  std::lock_guard<std::mutex> hold(r->m);
  r->current.store(0);
  r->remaining.store(0);
  r->done = true;
  // Notifying while the mutex is held keeps the condition variable alive: after the release the
  // waiter could see done, return and destroy the record.
  r->cv.notify_all();
}

}  // namespace

int64_t FILE_transfer(int32_t file, int64_t offset, void* buffer, int64_t length,
                      int32_t priority, FileQueueFunction queue) {
  if (length <= 0 || !buffer || !queue) return 0;
  TransferRecord r;
  r.priority = priority;
  r.file = file;
  r.offset = offset;
  r.remaining.store(length);
  r.total.store(0);
  r.piece = length < FILE_TRANSFERPIECE ? length : FILE_TRANSFERPIECE;
  r.position = static_cast<uint8_t*>(buffer);
  r.queue = queue;
  uint32_t first = queue(file, offset, buffer, r.piece, priority, &r);
  // No callback has been attached yet, so nothing else will use the record and it may go out of
  // scope.
  if (!first) return 0;
  r.current.store(first);
  FILESYS_callbackop(first, transfer_step);
  const bool main = THREAD_iscurrent(THREAD_MAIN) != 0;
  std::unique_lock<std::mutex> wait(r.m);
  while (!r.done) {
    // The mutex is released around SYNCTASK_run so that the last step can take it and set done
    // meanwhile. The wait is limited to 1 ms so that the task list gets its next turn even if no
    // piece has finished.
    if (main) {
      // The main thread keeps the task list running while it waits.
      wait.unlock();
      SYNCTASK_run(0);
      wait.lock();
      r.cv.wait_for(wait, std::chrono::milliseconds(1), [&] { return r.done; });
    } else {
      // The predicate covers a transfer that ended before the wait began as well as spurious
      // wakeups.
      r.cv.wait(wait, [&] { return r.done; });
    }
  }
  // Less than length when a piece failed, came up short or could not be queued; callers that need
  // every byte must compare.
  return r.total.load();
}

// ---- high-level calls -----------------------------------------------------------------

namespace {

// One argument block shared by all the bodies, each reading only the fields it needs. The defaults
// let callers name just the fields they set, so leaving out report gives the quiet form.
struct CallArgs {
  const char* name = nullptr;
  const char* const* names = nullptr;
  void* buffer = nullptr;
  void** results = nullptr;
  int64_t length = 0;  // maximum length, capacity or count
  uint32_t memflags = 0;
  bool report = false;
};

int64_t run(FileAtomicFunction body, CallArgs* args) {
  // A null name is replaced by a real string here, so the bodies can format and search it without
  // a null check. Scatter loads have names instead and keep name null.
  if (!args->name && !args->names) args->name = "";
  // A scatter load runs on the device of its first name, whatever devices the other names belong
  // to.
  const char* first = args->name ? args->name : (args->names ? args->names[0] : nullptr);
  return FILESYS_atomic(body, FILE_namedevice(first ? first : ""), FILE_DEFAULTPRIORITY, args);
}

int64_t size_body(int32_t p, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  int32_t file = 0;
  if (!FILE_open(a->name, FILEMODE_READ, p, &file)) {
    if (a->report) KILN_ERROR("FILE_size - unable to open file %s\n", a->name);
    // Callers cannot tell this 0 from the size of an empty file.
    return 0;
  }
  int64_t size = FILE_handlesize(file, p - 1);
  FILE_close(file, p - 1);
  return size;
}

int64_t load_body(int32_t p, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  int32_t file = 0;
  if (!FILE_open(a->name, FILEMODE_READ, p, &file)) {
    if (a->report) KILN_ERROR("FILE_load - unable to open file %s\n", a->name);
    return 0;
  }
  const int64_t size = FILE_handlesize(file, p - 1);
  void* block = MEM_alloc(a->name, size, a->memflags);
  if (!block) {
    if (a->report) KILN_ERROR("FILE_load - unable to reserve memory for file %s\n", a->name);
    FILE_close(file, p - 1);
    return 0;
  }
  // An empty file skips the read, and 0 of 0 bytes counts as a full load, so the caller still gets
  // its block.
  const int64_t got = size > 0 ? FILE_read(file, 0, block, size, p - 1) : 0;
  FILE_close(file, p - 1);
  if (got != size) {
    // A block only partly filled is not the file.
    MEM_free(block);
    if (a->report)
      KILN_ERROR("FILE_load - short read of file %s (%lld of %lld bytes)\n", a->name,
                 static_cast<long long>(got), static_cast<long long>(size));
    return 0;
  }
  // The pointer travels as an integer because bodies return int64_t; FILE_load casts it back, and
  // 0 becomes null. The block then belongs to the caller.
  return reinterpret_cast<intptr_t>(block);
}

int64_t loadat_body(int32_t p, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  int32_t file = 0;
  if (!FILE_open(a->name, FILEMODE_READ, p, &file)) {
    if (a->report) KILN_ERROR("FILE_loadat - unable to open file %s\n", a->name);
    return 0;
  }
  // With no maximum the request is INT32_MAX bytes and the file's end stops it: a 10000-byte file
  // gives 8192, then 1808, which is short of the piece asked for. Fewer bytes than wanted is
  // therefore no error here, unlike in load_body.
  int64_t want = a->length > 0 ? a->length : INT32_MAX;
  int64_t got = FILE_read(file, 0, a->buffer, want, p - 1);
  FILE_close(file, p - 1);
  return got;
}

// Loads the whole file into the caller's buffer, refusing a file larger than
// the capacity (no capacity: the caller vouches for the buffer).
int64_t loadinto_body(int32_t p, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  int32_t file = 0;
  if (!FILE_open(a->name, FILEMODE_READ, p, &file)) {
    if (a->report) KILN_ERROR("FILE_loadinto - unable to open file %s\n", a->name);
    return 0;
  }
  const int64_t size = FILE_handlesize(file, p - 1);
  // Checked before any read, so a refused file leaves the buffer untouched. A length of 0 or less
  // turns the check off.
  if (a->length > 0 && size > a->length) {
    FILE_close(file, p - 1);
    if (a->report)
      KILN_ERROR("FILE_loadinto - file %s (%lld bytes) does not fit the buffer (%lld bytes)\n",
                 a->name, static_cast<long long>(size), static_cast<long long>(a->length));
    return 0;
  }
  const int64_t got = size > 0 ? FILE_read(file, 0, a->buffer, size, p - 1) : 0;
  FILE_close(file, p - 1);
  // By now the buffer may hold part of the file, so its contents mean nothing after this failure.
  if (got != size) {
    if (a->report)
      KILN_ERROR("FILE_loadinto - short read of file %s (%lld of %lld bytes)\n", a->name,
                 static_cast<long long>(got), static_cast<long long>(size));
    return 0;
  }
  // A plain success flag; FILE_loadintocap turns it into the buffer address.
  return 1;
}

// Loads each name through FILE_loadquiet, which starts a FILESYS_atomic of its own inside this
// one. A failure does not stop the loop: its slot is null, the other slots keep their blocks, and
// the caller must free those even when the result is 0.
int64_t scatter_body(int32_t, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  bool all = true;
  for (int64_t i = 0; i < a->length; ++i) {
    a->results[i] = FILE_loadquiet(a->names[i], a->memflags);
    if (!a->results[i]) {
      all = false;
      // Reported here because the quiet load said nothing, so each missing file gives one message.
      if (a->report) KILN_ERROR("FILE_scatterload - unable to load file %s\n", a->names[i]);
    }
  }
  return all ? 1 : 0;
}

int64_t bigheader_body(int32_t p, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  int32_t file = 0;
  if (!FILE_open(a->name, FILEMODE_READ, p, &file)) {
    if (a->report) KILN_ERROR("FILE_loadbigheader - unable to open file %s\n", a->name);
    return 0;
  }
  const int64_t filesize = FILE_handlesize(file, p - 1);
  auto* block = static_cast<uint8_t*>(MEM_alloc(a->name, FILE_BIGHEADERREAD, a->memflags));
  if (!block) {
    if (a->report)
      KILN_ERROR("FILE_loadbigheader - unable to reserve memory for file %s\n", a->name);
    FILE_close(file, p - 1);
    return 0;
  }
  // A file shorter than the block would otherwise leave old memory contents after its last byte.
  std::memset(block, 0, FILE_BIGHEADERREAD);
  const int64_t first = filesize < FILE_BIGHEADERREAD ? filesize : FILE_BIGHEADERREAD;
  const int64_t got = first > 0 ? FILE_read(file, 0, block, first, p - 1) : 0;
  const uint32_t length =
      got == first ? BIG_headerlength(block, static_cast<size_t>(got)) : 0;
  // The header must have been read whole and its length must lie inside the
  // file.
  if (got != first || BIG_kind(block, static_cast<size_t>(got)) == 0 || length == 0 ||
      length > filesize) {
    if (a->report)
      KILN_ERROR("FILE_loadbigheader - invalid big file header in file %s\n", a->name);
    MEM_free(block);
    FILE_close(file, p - 1);
    return 0;
  }
  // The header already lies within the first read, so this block is returned as it is. It keeps
  // its full 2704 bytes, which may include file data after the header.
  if (length <= FILE_BIGHEADERREAD) {
    FILE_close(file, p - 1);
    return reinterpret_cast<intptr_t>(block);
  }
  // A longer header gets a block of its exact length. For 5000 bytes, the 2704 already read are
  // copied and the other 2296 are read from offset 2704.
  auto* whole = static_cast<uint8_t*>(MEM_alloc(a->name, length, a->memflags));
  if (!whole) {
    if (a->report)
      KILN_ERROR("FILE_loadbigheader - unable to reserve memory for file %s\n", a->name);
    MEM_free(block);
    FILE_close(file, p - 1);
    return 0;
  }
  std::memcpy(whole, block, FILE_BIGHEADERREAD);
  MEM_free(block);
  // Always above 0, since shorter headers returned earlier.
  const int64_t rest = length - FILE_BIGHEADERREAD;
  const int64_t got2 = FILE_read(file, FILE_BIGHEADERREAD, whole + FILE_BIGHEADERREAD, rest, p - 1);
  FILE_close(file, p - 1);
  if (got2 != rest) {
    if (a->report)
      KILN_ERROR("FILE_loadbigheader - invalid big file header in file %s\n", a->name);
    MEM_free(whole);
    return 0;
  }
  return reinterpret_cast<intptr_t>(whole);
}

// Saves go through the platform's one save path (a temporary file made new
// beside the file, renamed over it once every byte is on disk), so a failed
// save leaves the old file as it was.  A failure is a warning (report set)
// or quiet: the caller goes on.
int64_t save_body(int32_t, void* argument) {
  auto* a = static_cast<CallArgs*>(argument);
  std::string to;
  // Names containing '|' are refused before any path is resolved, so nothing is written for them.
  if (std::strchr(a->name, '|') || !PATH_resolve(a->name, &to)) {
    if (a->report) KILN_WARNING("FILE_save - unable to open file %s", a->name);
    return 0;
  }
  // The label is null for the quiet form, which is how the report choice reaches filesave.
  const int32_t saved = filesave(a->report ? "FILE_save" : nullptr, to.c_str(), a->buffer, a->length);
  // Runs after a failed save as well as a good one, because the result is not looked at first.
  PATH_flushcache();
  return saved;
}

}  // namespace

int64_t FILE_size(const char* name) {
  CallArgs a{.name = name, .report = true};
  return run(size_body, &a);
}
int64_t FILE_sizequiet(const char* name) {
  CallArgs a{.name = name};
  return run(size_body, &a);
}

void* FILE_load(const char* name, uint32_t memflags) {
  CallArgs a{.name = name, .memflags = memflags, .report = true};
  return reinterpret_cast<void*>(static_cast<intptr_t>(run(load_body, &a)));
}
void* FILE_loadquiet(const char* name, uint32_t memflags) {
  CallArgs a{.name = name, .memflags = memflags};
  return reinterpret_cast<void*>(static_cast<intptr_t>(run(load_body, &a)));
}

int64_t FILE_loadat(const char* name, void* buffer, int64_t maximum) {
  CallArgs a{.name = name, .buffer = buffer, .length = maximum, .report = true};
  return run(loadat_body, &a);
}
int64_t FILE_loadatquiet(const char* name, void* buffer, int64_t maximum) {
  CallArgs a{.name = name, .buffer = buffer, .length = maximum};
  return run(loadat_body, &a);
}

void* FILE_loadintocap(const char* name, void* buffer, int64_t capacity, bool report) {
  CallArgs a{.name = name, .buffer = buffer, .length = capacity, .report = report};
  // The body's flag, not the byte count, decides the result, so loading an empty file still
  // returns the buffer.
  return run(loadinto_body, &a) ? buffer : nullptr;
}
void* FILE_loadinto(const char* name, void* buffer) {
  // Capacity 0 means no size check, which leaves the buffer's size to the caller.
  return FILE_loadintocap(name, buffer, 0, true);
}
void* FILE_loadintoquiet(const char* name, void* buffer) {
  return FILE_loadintocap(name, buffer, 0, false);
}

int32_t FILE_scatterload(int32_t count, const char* const* names, void** results,
                         uint32_t memflags) {
  // Tested before run, which reads names[0] to choose the device.
  if (count <= 0 || !names || !results) return 0;
  CallArgs a{.names = names, .results = results, .length = count, .memflags = memflags,
             .report = true};
  return static_cast<int32_t>(run(scatter_body, &a));
}
int32_t FILE_scatterloadquiet(int32_t count, const char* const* names, void** results,
                              uint32_t memflags) {
  if (count <= 0 || !names || !results) return 0;
  CallArgs a{.names = names, .results = results, .length = count, .memflags = memflags};
  return static_cast<int32_t>(run(scatter_body, &a));
}

void* FILE_loadbigheader(const char* name, uint32_t memflags) {
  CallArgs a{.name = name, .memflags = memflags, .report = true};
  return reinterpret_cast<void*>(static_cast<intptr_t>(run(bigheader_body, &a)));
}
void* FILE_loadbigheaderquiet(const char* name, uint32_t memflags) {
  CallArgs a{.name = name, .memflags = memflags};
  return reinterpret_cast<void*>(static_cast<intptr_t>(run(bigheader_body, &a)));
}

int32_t FILE_save(const char* name, const void* buffer, int64_t length) {
  // A null buffer is accepted with length 0, which saves an empty file. Bad arguments go to the
  // error callback, while a save that fails later is only a warning.
  if (!name || length < 0 || (length > 0 && !buffer)) {
    KILN_ERROR("FILE_save - unable to open file %s\n", name ? name : "(null)");
    return 0;
  }
  // The cast fits the shared buffer field; save_body only hands the pointer on to filesave.
  CallArgs a{.name = name, .buffer = const_cast<void*>(buffer), .length = length, .report = true};
  return static_cast<int32_t>(run(save_body, &a));
}
int32_t FILE_savequiet(const char* name, const void* buffer, int64_t length) {
  if (!name || length < 0 || (length > 0 && !buffer)) return 0;
  CallArgs a{.name = name, .buffer = const_cast<void*>(buffer), .length = length};
  return static_cast<int32_t>(run(save_body, &a));
}
int32_t FILE_savefile(const char* name, const void* buffer, int64_t length) {
  return FILE_save(name, buffer, length);
}
