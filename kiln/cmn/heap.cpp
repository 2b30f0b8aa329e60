/*
 * Puts heaps and a small-cell allocator on top of the MEM pools, reached through a table of
 * functions that can be swapped. UMemory_Init takes the RAM range, installs the working table and
 * may make an object heap; UMemory_Shutdown returns everything and installs a null table. Small
 * chunky_alloc requests take cells from per-slot lists, which are refilled by carving pages;
 * larger ones go straight to the slot's pool. The address range of each pool is recorded so that
 * UMemory_FastDelete can tell where a block came from.
 */
#include "kiln/cmn/heap.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/thread.h"

#include <atomic>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"

namespace {

// The pool each slot takes its pages and large blocks from; 0, the RAM pool, unless
// UMemory_CreateHeap binds another.
int32_t g_slotpools[UMEMORY_SLOTS];
UMemoryHeapSlot g_slots[UMEMORY_SLOTS];
void* g_ranges[MEM_MAXPOOLS];  // page memory taken for each pool id
// The ranges' starts and sizes as the address test reads them (any thread).
std::atomic<uintptr_t> g_rangestart[MEM_MAXPOOLS];
std::atomic<size_t> g_rangesize[MEM_MAXPOOLS];
// Ranges a shut-down gave back: blocks still handed back from them are
// dropped (their pages are gone), not given to the C++ heap.
constexpr int kRetired = 8;
std::atomic<uintptr_t> g_retiredstart[kRetired];
std::atomic<size_t> g_retiredsize[kRetired];
// Runs round the retired entries, so the ninth range given back replaces the first.
std::atomic<int> g_retirednext{0};
std::atomic<int32_t> g_objectheap{0};
std::atomic<bool> g_started{false};

void* null_alloc(const char*, int64_t, uint32_t) { return nullptr; }
int32_t null_free(void*) { return 0; }
void* null_resize(void* block, int64_t) { return block; }
void* null_findblock(const void*) { return nullptr; }
int64_t null_size(const void*) { return 0; }
const char* null_name(const void*) { return nullptr; }
uint32_t null_flags(const void*) { return 0; }
int64_t null_largest(int32_t) { return 0; }

const UMemoryInterface kNullInterface{g_slotpools, &null_alloc,  &null_free, &null_resize,
                                      &null_findblock, nullptr, &null_size, &null_name,
                                      &null_flags,     &null_largest};
const UMemoryInterface kWorkingInterface{g_slotpools, &MEM_reserve, &MEM_free, &MEM_resize,
                                         &MEM_findblock, nullptr, &MEM_size, &MEM_name,
                                         &MEM_flags,     &MEM_poollargestfree};
// Starts as the null table: until UMemory_Init, allocations through it return null and frees do
// nothing.
std::atomic<const UMemoryInterface*> g_interface{&kNullInterface};

const UMemoryInterface& iface() { return *g_interface.load(std::memory_order_acquire); }

// Pages and cells are linked through their first word.  A link is a whole
// pointer (8 bytes) and the smallest cell is 8 bytes, so a link kept in a
// cell's second word would run past the cell; a page's link lies in the 8
// bytes before its first cell.  Nothing reads a free cell's first word.
void* link(void* p) {
  void* n;
  std::memcpy(&n, p, sizeof n);
  return n;
}
void setlink(void* p, void* n) { std::memcpy(p, &n, sizeof n); }

// Slots are named by zero or negative numbers, so -2 is slot 2; positive or too large references
// give -1.
int32_t slotindex(int32_t slotref) {
  int32_t k = -slotref;
  return k >= 0 && k < UMEMORY_SLOTS ? k : -1;
}

void* newpage(int32_t slot) {
  // The pool id travels in the flags argument.
  return iface().alloc("FastBlock", UMEMORY_PAGESIZE, uint32_t(g_slotpools[slot]) & MEM_POOLMASK);
}

// Subtracts instead of adding start and size, so a range near the top of the address space can't
// wrap. A start of 0 marks an empty entry.
bool inside(uintptr_t a, uintptr_t start, size_t size) { return start != 0 && a >= start && a - start < size; }

// Records (or, with null, forgets) the page memory of a pool id.  A range
// taken anew is no longer a retired one.
void setrange(int32_t id, void* range, size_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(range);
  g_ranges[id] = range;
  // The size is stored before the start. For a new range, a reader that sees the start also finds
  // its size; when forgetting, size 0 already matches no address.
  g_rangesize[id] = range ? size : 0;
  g_rangestart[id] = start;
  if (!range) return;
  for (int k = 0; k < kRetired; ++k) {
    const uintptr_t r = g_retiredstart[k].load();
    const size_t n = g_retiredsize[k].load();
    // The system may hand out the same addresses again. Any overlap drops the retired entry, or
    // live blocks would later be taken for dead ones.
    if (r != 0 && r < start + size && start < r + n) g_retiredstart[k] = 0;
  }
}

// Gives a pool id's page memory back to the system and remembers it as
// retired.
void releaserange(int32_t id) {
  if (!g_ranges[id]) return;
  const int k = g_retirednext.fetch_add(1) % kRetired;
  // Start 0 switches the entry off while its size is being replaced.
  g_retiredstart[k] = 0;
  g_retiredsize[k] = g_rangesize[id].load();
  g_retiredstart[k] = g_rangestart[id].load();
  UMemory_PageFree(g_ranges[id]);
  // The range leaves the live list only after it is on the retired one, so a late delete finds its
  // address in one of the two.
  setrange(id, nullptr, 0);
}

bool retired(uintptr_t a) {
  for (int k = 0; k < kRetired; ++k)
    if (inside(a, g_retiredstart[k].load(), g_retiredsize[k].load())) return true;
  return false;
}

}  // namespace

const UMemoryInterface* UMemory_Interface() { return g_interface.load(std::memory_order_acquire); }

UMemoryHeapSlot* UMemory_HeapSlot(int32_t slotref) {
  int32_t k = slotindex(slotref);
  return k < 0 ? nullptr : &g_slots[k];
}

void* UMemory_PageAlloc(size_t* size) { return MEM_pagealloc(size); }
void UMemory_PageFree(void* memory) { MEM_pagefree(memory); }

int32_t UMemory_Init(int64_t ramsize, int64_t heapsize, int32_t filevalue1, int32_t filevalue2) {
  // A second call begins with a full shut-down, so old ranges are not lost.
  if (g_started.load()) UMemory_Shutdown();
  THREAD_init(0);
  (void)MEM_pagesize();  // asks the system once and keeps it
  g_started = true;
  g_interface.store(&kWorkingInterface, std::memory_order_release);

  for (int32_t k = 0; k < UMEMORY_SLOTS; ++k) {
    std::lock_guard<std::recursive_mutex> lk(g_slots[k].lock);
    // The lists are simply forgotten, not freed: a shut-down has already returned any pages they
    // held.
    g_slots[k].freepages = g_slots[k].usedpages = nullptr;
    std::memset(g_slots[k].cells, 0, sizeof g_slots[k].cells);
    g_slotpools[k] = 0;
  }

  size_t rounded = ramsize > 0 ? size_t(ramsize) : 0;
  void* range = ramsize > 0 ? UMemory_PageAlloc(&rounded) : nullptr;
  setrange(0, range, rounded);
  // On failure the pages go back and range becomes null, which the check further down uses to
  // report the error.
  if (range && !MEM_initram(range, rounded)) {
    UMemory_PageFree(range);
    setrange(0, nullptr, 0);
    range = nullptr;
  }

  int32_t heap = 0;
  // Slot reference -1 binds slot 1 to the new heap, so cells asked for with -1 come from the
  // object heap.
  if (heapsize > 0) heap = UMemory_CreateHeap(heapsize, "objectHeap", -1, 1, 16);
  // Falls back to 0 when there is no object heap, so UMemory_New then allocates with flags 0.
  g_objectheap = heap > 0 ? heap : 0;
  if (!range || heap == -1)
    KILN_ERROR("Insufficient memory to launch application (%d MBytes).\n",
               int32_t((int64_t(rounded) + (heapsize > 0 ? heapsize : 0)) / 1048576));

  // The game prints its own lines on channel 16 and library alerts on
  // channel 2, both to the debugger device; the environment still has the
  // last word (every switch applies PRINT_DEVICE / PRINT_CHANNEL again).
  PRINT_init();
  PRINT_enabledevice(0, 0);
  PRINT_enabledevice(1, 0);
  PRINT_enabledevice(2, 1);
  PRINT_namechannel(16, "VLXPrintf");
  PRINT_enablechannel(2, 1);
  PRINT_enablechannel(16, 1);

  return FILESYS_init(filevalue1, 0, filevalue2);
}

void UMemory_Shutdown() {
  if (!g_started.load()) return;
  // Slots come first, while the working table is still current: their pages are returned through
  // it, and the null table would ignore them.
  for (int32_t k = 0; k < UMEMORY_SLOTS; ++k) UMemory_ResetHeapSlot(-k);
  // Pools 0 and 1 are left for last and destroyed below, because they go with the RAM range
  // itself.
  for (int32_t id = 2; id < MEM_MAXPOOLS; ++id)
    if (g_ranges[id]) UMemory_DestroyHeap(id);
  g_objectheap = 0;
  g_interface.store(&kNullInterface, std::memory_order_release);
  g_started = false;
  // Nothing may use the pools once the null interface is current, so the RAM
  // range goes back to the system too.
  if (g_ranges[0]) {
    MEM_destroypool(1);
    MEM_destroypool(0);
    releaserange(0);
  }
  for (int32_t k = 0; k < UMEMORY_SLOTS; ++k) g_slotpools[k] = 0;
}

int32_t UMemory_CreateHeap(int64_t size, const char* name, int32_t slotref, int32_t lock,
                           uint32_t alignment) {
  (void)name;  // heaps are not named in the pool table
  int32_t id = MEM_freepoolid();
  if (id >= MEM_MAXPOOLS) {
    KILN_ERROR("UMemory_CreateHeap - no free pool id\n");
    return -1;
  }
  // A reference of 0 means no slot is bound, so slot 0 can't be moved to another pool here.
  if (slotref != 0) {
    int32_t k = slotindex(slotref);
    if (k < 0) {
      KILN_ERROR("UMemory_CreateHeap - bad heap slot %d\n", slotref);
      return -1;
    }
    g_slotpools[k] = id;
  }
  if (size <= 0) return -1;
  size_t rounded = size_t(size);
  // Passes the size by address, and the value that comes back is the one recorded and given to the
  // pool.
  void* range = UMemory_PageAlloc(&rounded);
  if (!range) return -1;
  setrange(id, range, rounded);
  if (!MEM_createpool(id, "", range, rounded, alignment, 32, 0, 0, 0, 0, lock, 0)) {
    // No block was handed out from this range, so it is forgotten without being put on the retired
    // list.
    UMemory_PageFree(range);
    setrange(id, nullptr, 0);
    return -1;
  }
  return id;
}

void UMemory_DestroyHeap(int32_t pool) {
  if (pool < 0 || pool >= MEM_MAXPOOLS) return;
  for (int32_t k = 0; k < UMEMORY_SLOTS; ++k) {
    if (g_slotpools[k] == pool) {
      // The slot's pages belong to this pool and must be freed before it is destroyed; afterwards
      // the slot uses pool 0 again.
      UMemory_ResetHeapSlot(-k);
      g_slotpools[k] = 0;
      break;
    }
  }
  MEM_destroypool(pool);
  releaserange(pool);
  if (g_objectheap.load() == pool) g_objectheap = 0;
}

void* UMemory_Alloc(int64_t size, uint32_t flags, const char* name) {
  return iface().alloc(name, size, flags);
}
void UMemory_Free(void* block) {
  if (block) iface().free(block);
}
int64_t UMemory_BlockSize(const void* block) { return iface().size(block); }
int64_t UMemory_PoolLargest(int32_t pool) { return iface().poollargestfree(pool); }
int64_t UMemory_ObjectHeapLargest() { return iface().poollargestfree(g_objectheap.load()); }
int32_t UMemory_ObjectHeapId() { return g_objectheap.load(); }

int32_t UMemory_AddFastBlocks(int32_t count, int32_t slotref) {
  int32_t k = slotindex(slotref);
  if (k < 0) {
    KILN_ERROR("UMemory_AddFastBlocks - bad heap slot %d\n", slotref);
    return 0;
  }
  UMemoryHeapSlot& s = g_slots[k];
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  int32_t added = 0;
  // Stops at the first page that can't be had, so the result may be less than count.
  for (; added < count; ++added) {
    void* page = newpage(k);
    if (!page) break;
    setlink(page, s.freepages);
    s.freepages = page;
  }
  return added;
}

int32_t UMemory_FreePageCount(int32_t slotref) {
  const int32_t k = slotindex(slotref);
  if (k < 0) return 0;
  UMemoryHeapSlot& s = g_slots[k];
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  int32_t n = 0;
  for (void* page = s.freepages; page; page = link(page)) ++n;
  return n;
}

int32_t UMemory_CarveFastBlock(int32_t kclass, int32_t slotref) {
  int32_t k = slotindex(slotref);
  if (k < 0 || kclass < 0 || kclass >= UMEMORY_CLASSES) {
    KILN_ERROR("UMemory_CarveFastBlock - bad class %d or heap slot %d\n", kclass, slotref);
    return 0;
  }
  UMemoryHeapSlot& s = g_slots[k];
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  // Pages set aside by UMemory_AddFastBlocks are used up before a new one is asked for.
  if (!s.freepages) {
    void* page = newpage(k);
    if (!page) return 0;
    setlink(page, nullptr);
    s.freepages = page;
  }
  char* page = static_cast<char*>(s.freepages);
  // The next page must be read before the line below reuses the same word to link this page into
  // the used list.
  s.freepages = link(page);
  setlink(page, s.usedpages);
  s.usedpages = page;
  // Class 0 has 8-byte cells and class 2 has 24-byte ones. The first 8 bytes of the page hold its
  // link, so they are left out of the count.
  const size_t cell = size_t(kclass + 1) * 8;
  const size_t count = (UMEMORY_PAGESIZE - 8) / cell;
  for (size_t i = 0; i < count; ++i) {
    char* c = page + 8 + i * cell;
    // Each cell is pushed on the front, so the last one in the page is handed out first.
    setlink(c, s.cells[kclass]);
    s.cells[kclass] = c;
  }
  return 1;
}

// Every cell handed out from this slot becomes invalid, in use or not, because the pages under
// them are freed.
void UMemory_ResetHeapSlot(int32_t slotref) {
  int32_t k = slotindex(slotref);
  if (k < 0) {
    KILN_ERROR("UMemory_ResetHeapSlot - bad heap slot %d\n", slotref);
    return;
  }
  UMemoryHeapSlot& s = g_slots[k];
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  while (s.usedpages) {
    void* page = s.usedpages;
    s.usedpages = link(page);
    setlink(page, s.freepages);
    s.freepages = page;
  }
  while (s.freepages) {
    void* page = s.freepages;
    s.freepages = link(page);
    UMemory_Free(page);
  }
  // The cell lists point into the pages just freed and must not survive them.
  std::memset(s.cells, 0, sizeof s.cells);
}

void* chunky_alloc::allocate(size_t n, int32_t slotref) noexcept {
  int32_t k = slotindex(slotref);
  if (k < 0) return nullptr;
  if (n == 0) n = 1;
  if (n > UMEMORY_LARGESTCELL) {
    // The pool takes a signed size; a larger value would turn negative.
    if (n > size_t(INT64_MAX)) return nullptr;
    return UMemory_Alloc(int64_t(n), uint32_t(g_slotpools[k]) & MEM_POOLMASK, "FastAlloc");
  }
  UMemoryHeapSlot& s = g_slots[k];
  // Rounds up to steps of 8 bytes: sizes 1 to 8 give class 0, 9 gives class 1, 24 gives class 2.
  const size_t c = (n - 1) / 8;
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  // UMemory_CarveFastBlock takes the same lock again, which works because the mutex is recursive.
  if (!s.cells[c] && !UMemory_CarveFastBlock(int32_t(c), slotref)) return nullptr;
  void* cell = s.cells[c];
  s.cells[c] = link(cell);
  return cell;
}

// n must be the size given to allocate: it alone decides between pool and cell list and picks the
// class, since cells carry no header.
void chunky_alloc::deallocate(void* p, size_t n, int32_t slotref) noexcept {
  int32_t k = slotindex(slotref);
  // After shut-down the pages are gone: nothing to give back.
  if (!p || k < 0 || !g_started.load(std::memory_order_acquire)) return;
  if (n == 0) n = 1;
  if (n > UMEMORY_LARGESTCELL) {
    UMemory_Free(p);
    return;
  }
  UMemoryHeapSlot& s = g_slots[k];
  const size_t c = (n - 1) / 8;
  std::lock_guard<std::recursive_mutex> lk(s.lock);
  setlink(p, s.cells[c]);
  s.cells[c] = p;
}

// Takes no lock and reads only the atomic starts and sizes, so any thread may call it.
bool UMemory_InPools(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (int32_t id = 0; id < MEM_MAXPOOLS; ++id)
    if (inside(a, g_rangestart[id].load(), g_rangesize[id].load())) return true;
  return false;
}

void* UMemory_FastNew(size_t bytes) noexcept {
  // Before UMemory_Init, and after a shut-down, the block comes from the C++ heap instead.
  if (g_started.load(std::memory_order_acquire)) return chunky_alloc::allocate(bytes, 0);
  return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
}

void UMemory_FastDelete(void* block, size_t bytes) noexcept {
  if (!block) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(block);
  // Goes by the address, not by whether the heaps are running: a block made before UMemory_Init
  // may be deleted after it and still belongs to the C++ heap.
  if (UMemory_InPools(block)) {
    chunky_alloc::deallocate(block, bytes, 0);
  } else if (!retired(a)) {
    ::operator delete(block);
  }
}

void* UMemory_New(size_t size) noexcept {
  if (size == 0) size = 1;
  if (size > size_t(INT64_MAX)) return nullptr;
  // The object heap's id serves as the flags.
  return UMemory_Alloc(int64_t(size), uint32_t(g_objectheap.load()), "new");
}

void* UMemory_NewArray(size_t size) noexcept {
  if (size > size_t(INT64_MAX)) return nullptr;
  // Arrays are allocated with flags 0, not from the object heap.
  return UMemory_Alloc(int64_t(size), 0, "new[]");
}

void* UMemoryObject::operator new(size_t size, int flags) noexcept {
  return ::operator new(size, flags);
}
void* UMemoryObject::operator new[](size_t size, int flags) noexcept {
  return ::operator new[](size, flags);
}

void* operator new(size_t size, int flags) noexcept {
  if (size == 0) size = 1;
  if (size > size_t(INT64_MAX)) return nullptr;
  return UMemory_Alloc(int64_t(size), uint32_t(flags), "new");
}

void* operator new[](size_t size, int flags) noexcept {
  if (size > size_t(INT64_MAX)) return nullptr;
  return UMemory_Alloc(int64_t(size), uint32_t(flags), "new[]");
}

// C++ calls these matching forms by itself when a constructor throws after the operator new with
// flags.
void operator delete(void* p, int) noexcept { UMemory_Free(p); }
void operator delete[](void* p, int) noexcept { UMemory_Free(p); }
