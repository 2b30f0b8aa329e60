// The game's memory layer over the KILN pools: the memory start-up (the RAM
// pool and the object heap), the memory interface through which blocks are
// reached, heap slots with the cell allocator for small container blocks
// (chunky_alloc), and the pool forms of operator new.
//
// The global operator new is left alone.  Objects go into a pool through
// `new (flags) T` (operator new(size_t, int) below, null when the pool is
// full) and come back through UMemory_Delete; classes that must live in the
// object heap derive from UMemoryObject.  Containers use the pooled
// allocator of kiln/cmn/heap_alloc.h through its aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

// The memory interface: ten entries (entry 5 empty).  Before UMemory_Init and
// after UMemory_Shutdown the null interface is in force: every entry answers
// 0 except resize, which returns the block passed to it.
struct UMemoryInterface {
  int32_t* slotpools;  // the pool id each of the 16 heap slots allocates from
  void* (*alloc)(const char* name, int64_t size, uint32_t flags);
  int32_t (*free)(void* block);
  void* (*resize)(void* block, int64_t size);
  void* (*findblock)(const void* address);
  void* unused;
  int64_t (*size)(const void* block);
  const char* (*name)(const void* block);
  uint32_t (*flags)(const void* block);
  int64_t (*poollargestfree)(int32_t pool);
};

constexpr int32_t UMEMORY_SLOTS = 16;
constexpr int32_t UMEMORY_CLASSES = 32;      // cell classes of 8, 16, ... 256 bytes
constexpr int32_t UMEMORY_PAGESIZE = 4096;   // a "FastBlock" page
constexpr size_t UMEMORY_LARGESTCELL = 256;

// A heap slot: pages for cells and one free list per cell class.  Pages and
// cells are linked through their first pointer-sized word; cells start 8
// bytes into their page.
struct UMemoryHeapSlot {
  std::recursive_mutex lock;
  void* freepages = nullptr;
  void* usedpages = nullptr;
  void* cells[UMEMORY_CLASSES] = {};
};

const UMemoryInterface* UMemory_Interface();

// The memory start-up: a RAM pool of ramsize bytes (whole pages), an object
// heap of heapsize bytes in pool slot 1 (none when 0), then FILESYS_init
// (filevalue1, 0, filevalue2), whose result it returns.  When memory cannot
// be had it reports "Insufficient memory to launch application (%d
// MBytes).\n" and goes on.  Running it again shuts the previous set-up down
// first.
int32_t UMemory_Init(int64_t ramsize, int64_t heapsize, int32_t filevalue1, int32_t filevalue2);
// Gives every heap slot's pages back, destroys the heaps and the RAM pool,
// releases their pages and makes the null interface current.
void UMemory_Shutdown();

// A locked or unlocked pool of size bytes (whole pages) under a free pool id;
// heap slot -slotref is bound to it when slotref is not 0.  Returns the pool
// id, or -1 when no memory or no pool id can be had.
int32_t UMemory_CreateHeap(int64_t size, const char* name, int32_t slotref, int32_t lock,
                           uint32_t alignment);
void UMemory_DestroyHeap(int32_t pool);

void* UMemory_Alloc(int64_t size, uint32_t flags, const char* name);
void UMemory_Free(void* block);
int64_t UMemory_BlockSize(const void* block);
int64_t UMemory_PoolLargest(int32_t pool);
int64_t UMemory_ObjectHeapLargest();
// The pool id of the object heap (0, the RAM pool, when there is none).
int32_t UMemory_ObjectHeapId();

void* UMemory_PageAlloc(size_t* size);
void UMemory_PageFree(void* memory);

// Puts count fresh pages on the slot's free-page list; returns how many it
// could take.
int32_t UMemory_AddFastBlocks(int32_t count, int32_t slotref);
// How many pages wait on the slot's free-page list (0 for a bad slot).
int32_t UMemory_FreePageCount(int32_t slotref);
// Cuts one page into cells of class k ((k + 1) * 8 bytes).  1, or 0 when no
// page can be had.
int32_t UMemory_CarveFastBlock(int32_t k, int32_t slotref);
// Gives all of the slot's pages back to its pool and empties its lists.
void UMemory_ResetHeapSlot(int32_t slotref);
// The slot for a slot reference (0 for slot 0, -1 for slot 1, ...), or null.
UMemoryHeapSlot* UMemory_HeapSlot(int32_t slotref);

// The cell allocator.  Up to 256 bytes come from the cells of the slot's
// class (one lock, one list pop); larger blocks are "FastAlloc" pool blocks.
// Null when memory runs out.  deallocate must get the same n as allocate.
struct chunky_alloc {
  static void* allocate(size_t n, int32_t slotref = 0) noexcept;
  static void deallocate(void* p, size_t n, int32_t slotref = 0) noexcept;
};

// Small objects and container blocks (the collision tree, the article
// quadtree, folder scans, the pooled allocator's containers) through heap
// slot 0's cells while the memory layer runs, from UMemory_Init to
// UMemory_Shutdown.  Before the start-up (the tools, and tests that build a
// world without the game's start-up) the blocks come from the C++ heap.
// UMemory_FastNew returns null when memory runs out; UMemory_FastDelete
// must get the same size and tells the two kinds apart by address.  A block
// must not outlive the memory set-up it came from: after the shut-down its
// page is gone and giving it back does nothing.
void* UMemory_FastNew(size_t bytes) noexcept;
void UMemory_FastDelete(void* block, size_t bytes) noexcept;
// True when the address lies in page memory the memory layer took for one
// of its pools (the RAM pool and the heaps): cells and pool blocks.
bool UMemory_InPools(const void* address);

// Object-heap and default-pool blocks for objects ("new" and "new[]").
void* UMemory_New(size_t size) noexcept;
void* UMemory_NewArray(size_t size) noexcept;

// Runs the destructor and frees the block through the interface.
template <class T>
void UMemory_Delete(T* object) noexcept {
  if (!object) return;
  object->~T();
  UMemory_Free(const_cast<void*>(static_cast<const volatile void*>(object)));
}

// Base for classes that live in the object heap: `new T` takes an object-heap
// block, `new (flags) T` one of the given pool, `delete` frees it.  Both
// return null when the pool is full.
struct UMemoryObject {
  static void* operator new(size_t size) noexcept { return UMemory_New(size); }
  static void* operator new[](size_t size) noexcept { return UMemory_NewArray(size); }
  static void* operator new(size_t size, int flags) noexcept;
  static void* operator new[](size_t size, int flags) noexcept;
  static void operator delete(void* p) noexcept { UMemory_Free(p); }
  static void operator delete[](void* p) noexcept { UMemory_Free(p); }
  static void operator delete(void* p, int) noexcept { UMemory_Free(p); }
  static void operator delete[](void* p, int) noexcept { UMemory_Free(p); }
};

// Pool blocks for objects: "new" / "new[]" blocks of the pool (and with the
// placement flags) given.  Free them with UMemory_Delete or UMemory_Free.
void* operator new(size_t size, int flags) noexcept;
void* operator new[](size_t size, int flags) noexcept;
void operator delete(void* p, int flags) noexcept;
void operator delete[](void* p, int flags) noexcept;
