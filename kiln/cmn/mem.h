// KILN memory manager: pools of blocks over caller-owned ranges, plus the
// memory utilities the library uses (tuned copy and fill, whole pages, page
// protection, memory status, debug break).
//
// A pool lays a range out as a "LOW" sentinel block, one free block and a
// "HIGH" sentinel block.  Every block has a 16-byte header in front of its
// data: kind (two characters: "MB" allocated or sentinel, "FB" free, "SB" the
// free-list head), flags (16 bits), size (32 bits) and the offsets of the next
// and previous headers in address order.  Offsets are 32-bit, counted from the
// start of the pool's range, so a range holds at most 4 GB.  Free blocks are
// kept on one address-ordered list and merge with both neighbours on free.
//
// Up to 16 pools exist at once; the low four bits of an allocation's flags
// name the pool.  Pool 0, "RAM", is the default; once it exists pool id 1
// names the same pool.  Blocks never move: they are allocated, resized in
// place and freed back to the pool recorded in their own header.
//
// Frees and resizes check the pointer: a pointer that is not the data of an
// allocated block of a live pool (a foreign pointer, a double free) is
// reported through the error callback and the pool is left untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/cmn/fastmem.h"

// Allocation flags (the low 16 bits are stored in the block header).
constexpr uint32_t MEM_POOLMASK = 0x000F;   // pool id
constexpr uint32_t MEM_TOP = 0x0010;        // allocate from the top of the pool
constexpr uint32_t MEM_LARGEST = 0x0020;    // allocate from the largest free block
constexpr uint32_t MEM_NAMED = 0x0100;      // a name is stored behind the block
constexpr uint32_t MEM_GUARD = 0x0200;      // "BEND" is written behind the data
constexpr uint32_t MEM_CLEARWORD = 0x0800;  // the fourth word behind the data is cleared
constexpr uint32_t MEM_FREEBIT = 0x4000;    // the block is free
constexpr uint32_t MEM_SENTINEL = 0x8000;   // the block is a sentinel

constexpr int32_t MEM_MAXPOOLS = 16;
constexpr uint32_t MEM_HEADERSIZE = 16;
// Splits leave a free block only when more than this many bytes would remain.
constexpr uint32_t MEM_SPLITSPARE = 64;

// Clears the pool table (forgetting every pool; ranges stay the callers').
void MEM_init();
// Clears the pool table and releases the range MEM_initramsize took.
void MEM_shutdown();

// Lays a pool over [start, start + size) and enters it under id & 15,
// replacing any earlier entry.  Names longer than 7 characters are cut.
// Returns the data capacity of the pool's free block, or 0 (with an error
// report) when the range cannot hold the pool.
int64_t MEM_createpool(int32_t id, const char* name, void* start, size_t size,
                       uint32_t blockalign, uint32_t basealign, uint32_t extra,
                       int32_t guards, int32_t unused1, int32_t names, int32_t lock,
                       int32_t unused2);
// 1, or 0 when no pool has that id.  The range is the caller's to release.
int32_t MEM_destroypool(int32_t id);
// The pool's name (at most 7 characters), null when no pool has that id.
const char* MEM_poolname(int32_t id);
// The first free id from 3 up; 16 when the table is full.
int32_t MEM_freepoolid();
// Creates pool 0 "RAM" over the range (block alignment 16 so that blocks
// suit any object, base alignment 64, a lock) and makes id 1 refer to it.
int64_t MEM_initram(void* start, size_t size);
// Takes the range from the C heap; 0 when it has no such block.
int64_t MEM_initramsize(size_t size);
// A 32 MB RAM pool.
int64_t MEM_initdefault();

// Allocates size bytes (at least 8 reserved) from the pool of flags & 15.
// Null when the pool is missing, size is negative or too large, or no free
// block fits.  The name labels the block only when the pool stores names.
void* MEM_alloc(const char* name, int64_t size, uint32_t flags);
void* MEM_reserve(const char* name, int64_t size, uint32_t flags);
// MEM_alloc (no name, size, the library's default flags) and MEM_free.
void* MEM_allocplain(int64_t size);
int32_t MEM_freeplain(void* p);
// The library's default memory-flags word for its own work blocks (0 unless
// set).
uint32_t MEM_defaultflags();
void MEM_setdefaultflags(uint32_t flags);
// 1; null is accepted.  0 (with an error report) for a pointer that is not an
// allocated block.
int32_t MEM_free(void* p);
// Resizes in place and returns p; a new size of -1 asks for as much as the
// block can get.  The block grows only into a free block directly behind it:
// read MEM_size to learn what it got.  Null for a bad pointer.
void* MEM_resize(void* p, int64_t n);
// The size asked for, the stored flags, the stored name (null when none);
// 0 or null for a pointer that is not an allocated block.
int64_t MEM_size(const void* p);
uint32_t MEM_flags(const void* p);
const char* MEM_name(const void* p);
// Data pointer of the allocated block whose data contains the address, null
// when none (free blocks and sentinels do not count).
void* MEM_findblock(const void* address);
// Largest free capacity of the default pool / of a pool; total free capacity
// of the default pool.
int64_t MEM_largestfree();
int64_t MEM_poollargestfree(int32_t id);
int64_t MEM_totalfree();

// A summary of a pool, for tests and diagnostics.
struct MemPoolStats {
  int64_t freeblocks = 0, freebytes = 0, largestfree = 0, usedblocks = 0;
};
// Fills stats and checks the pool's links (address order, free list order,
// no two free neighbours).  1 when consistent, 0 (reported) otherwise.
int32_t MEM_checkpool(int32_t id, MemPoolStats* stats);

// Copy and fill through the routine the processor flags choose.  The copy
// ranges must not overlap; MEM_move accepts overlap.
void MEM_copy(void* dst, const void* src, size_t n);
void MEM_move(void* dst, const void* src, size_t n);
void MEM_fill(void* dst, int32_t value, size_t n);
// The routines MEM_copy and MEM_fill would use now.
MemCopyFn MEM_copyroutine();
MemFillFn MEM_fillroutine();

// Whole pages from the system.  The size is rounded up to whole pages and
// written back.  MEM_pagefree takes only the pointer.
void* MEM_pagealloc(size_t* size);
void MEM_pagefree(void* p);
size_t MEM_pagesize();
// Makes length (rounded down to whole pages) from the page-aligned address
// on read-only or read-write.  1 on success, 0 (reported) otherwise.
int32_t MEM_protect(void* address, size_t length, int32_t readonly);

// System memory status in bytes.
uint64_t MEM_totalphys();
uint64_t MEM_availphys();
uint64_t MEM_availpagefile();
// Total physical memory less the locked memory the system reports (6291456
// when it reports none).
uint64_t MEM_usablephys();
// Tests: the figures are read from this file (in the form of /proc/meminfo:
// "MemTotal", "MemAvailable", "SwapFree", "Mlocked" in kB) in place of the
// system's; null restores the system's.
void MEM_setmeminfofile(const char* path);

// Nonzero when a debugger is attached.
int32_t SYS_debuggerpresent();
// 0.  Does nothing unless the debug switch is on; then stops in the debugger.
int32_t SYS_debugbreak();
void SYS_setdebugswitch(int32_t on);
