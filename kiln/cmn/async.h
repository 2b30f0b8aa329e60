// Asynchronous file requests: load a whole file, or parts of one open
// segment file, while the caller goes on.
//
// A request is a chain of file-system operations (open, size, reads of one
// piece each, close), each queued by the completion of the one before.  The
// caller gets a request id at once and polls it (asyncstatus, asyncbuffer) or
// gives a callback, which the task asyncpump calls on the main thread once
// the request has finished.
//
//   initasync(30, 8192, 0);
//   uint32_t id = asyncloadfile("data\\cars.viv", 0);
//   while (asyncstatus(id) == 0) SYNCTASK_run(0);
//   void* block = asyncbuffer(id);  // the caller's now; MEM_free it
#pragma once

#include <cstdint>

using AsyncCallback = void (*)(uint32_t id);

constexpr int32_t ASYNC_MAXREQUESTS = 256;

// Sets the module up with count request blocks (at most 256) and reads of
// piecesize bytes; adds asyncpump to the task list.
void initasync(int32_t count, int32_t piecesize, uint32_t memflags);
// Cancels every request, waits for their operations, closes the segment
// file, removes the pump task and frees the blocks.  May run many times.
void closeasync();
bool asyncready();

// Loads the whole file into a new block named "ASYNCBUF" (MEM_alloc with the
// flags).  When no block can be had the request completes with no data.
uint32_t asyncloadfile(const char* name, uint32_t memflags, AsyncCallback callback = nullptr);
// Loads the whole file into the caller's destination of capacity bytes; a
// larger file is refused (the request completes with no data).
uint32_t asyncloadfileat(const char* name, void* destination, int64_t capacity,
                         AsyncCallback callback = nullptr);
// Opens (or, with null, forgets) the segment file that the two calls below
// read; its read position starts at 0.
void asyncsetfile(const char* name);
uint32_t asyncloadsegment(int64_t offset, void* destination, int64_t length,
                          AsyncCallback callback = nullptr);
// Reads at the segment file's read position, after every operation queued
// before it on the file's device; successive calls read consecutive parts.
uint32_t asyncread(void* destination, int64_t length, AsyncCallback callback = nullptr);

void asynccancel(uint32_t id);
// The block of a finished asyncloadfile (null while busy or for an id of no
// live request).  A request without a callback is freed for reuse by this
// call; the block then belongs to the caller.
void* asyncbuffer(uint32_t id);
// -2 no live request (or cancelled), 0 busy, -1 finished without data, else
// the bytes read.
int64_t asyncstatus(uint32_t id);

// The task: calls the callbacks of finished requests and recycles them.
int32_t asyncpump(int32_t argument, int32_t late);
