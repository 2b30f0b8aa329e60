// tsan: the object heaps and their locks, used from several threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/heap.h"
#include "kiln/cmn/heap_alloc.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/print.h"
#include "tests/common/error_capture.h"

namespace {

// Gives each test a 1 MiB RAM pool and a 256 KiB object heap. Tests that need the state before
// start-up or after shut-down use plain TEST and make those calls themselves.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MEM_init();
    // Cleared after MEM_init, so the check below sees only what UMemory_Init reports.
    testing_support::clear_errors();
    ASSERT_EQ(UMemory_Init(1 << 20, 256 << 10, 256, 256), 1);
    ASSERT_TRUE(testing_support::errors().empty());
  }
  // The heaps live in MEM's pools, so they are shut down before MEM itself.
  void TearDown() override {
    UMemory_Shutdown();
    MEM_shutdown();
  }
  // Counts the free cells of list k, which holds cells of (k + 1) * 8 bytes. The first bytes of a
  // free cell hold the pointer to the next one, and null ends the list. The slot's lock is held
  // throughout, since another thread's allocation would change the links during the walk.
  static int32_t cellsonlist(int32_t k, int32_t slotref = 0) {
    UMemoryHeapSlot* s = UMemory_HeapSlot(slotref);
    std::lock_guard<std::recursive_mutex> lk(s->lock);
    int32_t count = 0;
    for (void* c = s->cells[k]; c; std::memcpy(&c, c, sizeof c)) ++count;
    return count;
  }
};

TEST(HeapNull, NullInterfaceBeforeStartUpAndAfterShutDown) {
  MEM_init();
  EXPECT_EQ(UMemory_Alloc(100, 0, "x"), nullptr);
  int dummy = 0;
  // With no memory running, resize hands back the pointer it was given and the block size is 0,
  // even for an address that never came from a pool.
  EXPECT_EQ(UMemory_Interface()->resize(&dummy, 10), &dummy);
  EXPECT_EQ(UMemory_BlockSize(&dummy), 0);
  EXPECT_EQ(UMemory_New(8), nullptr);
  // This operator new may return null; the constructor is then skipped, so the 5 is not written
  // through a null pointer.
  EXPECT_EQ(new (0) int(5), nullptr);
  UMemory_Free(nullptr);

  ASSERT_EQ(UMemory_Init(1 << 20, 0, 256, 256), 1);
  void* p = UMemory_Alloc(100, 0, "x");
  EXPECT_NE(p, nullptr);
  UMemory_Shutdown();
  EXPECT_EQ(UMemory_Alloc(100, 0, "x"), nullptr);
  chunky_alloc::deallocate(p, 16, 0);  // ignored once the pages are gone
  MEM_shutdown();
}

// Small objects and container blocks: the C++ heap before the start-up, the
// cells (and pool blocks above 256 bytes) while memory runs; each goes back
// where it came from, and one handed back after the shut-down that took its
// pages is dropped.
TEST(HeapFast, BlocksGoBackWhereTheyCameFrom) {
  MEM_init();
  void* early = UMemory_FastNew(24);
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(UMemory_InPools(early));

  ASSERT_EQ(UMemory_Init(1 << 20, 0, 256, 256), 1);
  void* cell = UMemory_FastNew(24);
  void* big = UMemory_FastNew(300);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(UMemory_InPools(cell));
  EXPECT_TRUE(UMemory_InPools(big));
  EXPECT_FALSE(UMemory_InPools(early));
  UMemory_FastDelete(cell, 24);
  // 17 and 24 bytes both round up to the 24-byte class, so this takes the cell just freed.
  EXPECT_EQ(UMemory_FastNew(17), cell);   // the same class: last freed, first reused
  UMemory_FastDelete(early, 24);          // the C++ heap's block goes back there
  UMemory_FastDelete(big, 300);

  // A container over the pooled allocator lives in the cells too.
  {
    UVector<int32_t> v(4, 7);
    EXPECT_TRUE(UMemory_InPools(v.data()));
  }
  void* stale = UMemory_FastNew(40);
  UMemory_Shutdown();
  UMemory_FastDelete(stale, 40);          // its page is gone: dropped
  void* late = UMemory_FastNew(40);       // the C++ heap again
  EXPECT_FALSE(UMemory_InPools(late));
  UMemory_FastDelete(late, 40);
  MEM_shutdown();
}

// Sizes up to 256 round up to a multiple of 8, so 9 takes a 16-byte cell; from 257 on, a request
// gets a pool block of its own.
TEST_F(HeapTest, CellClassesBySize) {
  struct Case {
    size_t n;
    size_t cell;  // 0: a "FastAlloc" pool block
  };
  const Case cases[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}, {255, 256}, {256, 256},
                        {257, 0}, {5000, 0}};
  for (const Case& c : cases) {
    // Without the reset, the second 8-byte case would find b and then a on the free list, and a -
    // b would be -8 instead of 8.
    UMemory_ResetHeapSlot(0);  // fresh pages for every case
    auto* a = static_cast<uint8_t*>(chunky_alloc::allocate(c.n, 0));
    auto* b = static_cast<uint8_t*>(chunky_alloc::allocate(c.n, 0));
    ASSERT_TRUE(a && b) << c.n;
    std::memset(a, 1, c.n);
    std::memset(b, 2, c.n);
    if (c.cell) {
      // Cells of one page are handed out from its end downward.
      EXPECT_EQ(a - b, ptrdiff_t(c.cell)) << c.n;
      // MEM_findblock accepts an address inside a block; for a cell it finds the page the cell was
      // cut from.
      EXPECT_EQ(MEM_size(MEM_findblock(a)), UMEMORY_PAGESIZE) << c.n;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    } else {
      EXPECT_EQ(MEM_findblock(a), a) << c.n;
      EXPECT_EQ(MEM_size(a), int64_t(c.n));
    }
    chunky_alloc::deallocate(a, c.n, 0);
    chunky_alloc::deallocate(b, c.n, 0);
  }
}

TEST_F(HeapTest, PagesCutIntoWholeCellsAndFreedCellsComeBackFirst) {
  chunky_alloc::allocate(256, 0);
  // A page gives 15 cells of 256 bytes or 511 of 8 bytes. The first allocation cuts the whole page
  // and takes one cell, which leaves the rest on the list.
  EXPECT_EQ(cellsonlist(31), 15 - 1);
  chunky_alloc::allocate(8, 0);
  EXPECT_EQ(cellsonlist(0), 511 - 1);

  void* a = chunky_alloc::allocate(40, 0);
  void* b = chunky_alloc::allocate(40, 0);
  chunky_alloc::deallocate(a, 40, 0);
  EXPECT_EQ(chunky_alloc::allocate(33, 0), a);  // same class, last freed first
  chunky_alloc::deallocate(b, 40, 0);
  EXPECT_EQ(chunky_alloc::allocate(40, 0), b);
}

TEST_F(HeapTest, FastBlocksAndSlotResetReturnEveryPage) {
  const int64_t before = MEM_totalfree();
  EXPECT_EQ(UMemory_AddFastBlocks(40, 0), 40);
  // The loss is strictly more than 40 pages' worth because each pool block also costs some
  // overhead.
  EXPECT_LT(MEM_totalfree(), before - 40 * UMEMORY_PAGESIZE);
  const int64_t withpages = MEM_totalfree();
  // One cell from each class, 8 to 256 bytes, needs 32 separate pages, which the 40 given in
  // advance cover.
  for (int k = 0; k < 32; ++k) chunky_alloc::allocate(size_t(k + 1) * 8, 0);
  EXPECT_EQ(MEM_totalfree(), withpages);  // carving used the pages given
  // The reset frees the pages even though 32 cells are still handed out, so pointers to those
  // cells are dead from here on.
  UMemory_ResetHeapSlot(0);
  EXPECT_EQ(MEM_totalfree(), before);
  EXPECT_EQ(cellsonlist(3), 0);
  EXPECT_EQ(MEM_checkpool(0, nullptr), 1);
}

TEST_F(HeapTest, CarvingFailsCleanlyWhenThePoolIsFull) {
  // Takes the largest free block of pool 0, so that no page can be had for carving.
  void* all = MEM_alloc(nullptr, MEM_largestfree(), 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(chunky_alloc::allocate(24, 0), nullptr);
  EXPECT_EQ(cellsonlist(2), 0);
  EXPECT_EQ(UMemory_AddFastBlocks(3, 0), 0);
  UString s;
  // The raw allocator reports failure with null, but the containers must throw, as the standard
  // library expects of an allocator.
  EXPECT_THROW(s.assign(40, 'x'), std::bad_alloc);
  UVector<int> v;
  EXPECT_THROW(v.reserve(1 << 20), std::bad_alloc);
  MEM_free(all);
  // The failed assign left the string usable, and the same call works once the pool has room.
  s.assign(40, 'x');
  EXPECT_EQ(s.size(), 40u);
}

struct Probe {
  int32_t value;
  explicit Probe(int32_t v) : value(v) {}
};
// The base class supplies operator new and delete, so a plain new of this type lands in the object
// heap. Probe has no such base and must name its heap.
struct HeapThing : UMemoryObject {
  double d[5] = {1, 2, 3, 4, 5};
};

TEST_F(HeapTest, ObjectsGoToTheObjectHeapArraysToTheRamPool) {
  const int32_t heap = UMemory_ObjectHeapId();
  ASSERT_GE(heap, 3);
  const int64_t heapfree = UMemory_ObjectHeapLargest();

  // A request for zero bytes still gives a real block, here of size 1, that has to be freed like
  // any other. The bits under MEM_POOLMASK tell which pool a block belongs to.
  void* n0 = UMemory_New(0);
  void* a0 = UMemory_NewArray(0);
  ASSERT_TRUE(n0 && a0);
  EXPECT_EQ(MEM_flags(n0) & MEM_POOLMASK, uint32_t(heap));
  EXPECT_EQ(MEM_size(n0), 1);
  EXPECT_EQ(MEM_flags(a0) & MEM_POOLMASK, 0u);
  UMemory_Free(n0);
  UMemory_Free(a0);

  Probe* p = new (heap) Probe(42);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value, 42);
  EXPECT_EQ(MEM_flags(p) & MEM_POOLMASK, uint32_t(heap));
  // C++ has no delete expression that takes a heap id, so objects made with new (heap) go back
  // through UMemory_Delete.
  UMemory_Delete(p);

  HeapThing* t = new HeapThing;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->d[4], 5);
  EXPECT_EQ(MEM_flags(t) & MEM_POOLMASK, uint32_t(heap));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
  delete t;
  HeapThing* ts = new (0) HeapThing[3];
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(MEM_findblock(ts) != nullptr, true);
  delete[] ts;
  // The largest free block is as big as at the start, so everything taken from the object heap
  // came back and merged.
  EXPECT_EQ(UMemory_ObjectHeapLargest(), heapfree);

  // A full object heap gives null, not an exception.
  void* all = MEM_alloc(nullptr, UMemory_ObjectHeapLargest(), uint32_t(heap));
  // The null must also skip the initialisers of d, as they would otherwise write through it.
  EXPECT_EQ(new HeapThing, nullptr);
  EXPECT_EQ(new (heap) Probe(1), nullptr);
  MEM_free(all);
}

TEST_F(HeapTest, WithoutObjectHeapObjectsUseTheRamPool) {
  // Starts up again over the fixture's running memory, this time with an object heap of size 0;
  // the id then becomes 0, which is the RAM pool.
  ASSERT_EQ(UMemory_Init(1 << 20, 0, 256, 256), 1);
  EXPECT_EQ(UMemory_ObjectHeapId(), 0);
  void* p = UMemory_New(24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_flags(p) & MEM_POOLMASK, 0u);
  EXPECT_EQ(MEM_findblock(static_cast<char*>(p) + 3), p);
  UMemory_Free(p);
}

TEST_F(HeapTest, HeapsBindSlotsAndGoAwayCleanly) {
  // Binds the new heap to slot -2, so cells asked for with that slot are cut from pages in this
  // pool and not in pool 0.
  const int32_t id = UMemory_CreateHeap(64 << 10, "FEMemory", -2, 1, 8);
  ASSERT_GE(id, 3);
  EXPECT_NE(id, UMemory_ObjectHeapId());
  void* cell = chunky_alloc::allocate(64, -2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(MEM_flags(MEM_findblock(cell)) & MEM_POOLMASK, uint32_t(id));
  UMemory_DestroyHeap(id);
  EXPECT_EQ(MEM_findblock(cell), nullptr);
  // 64-byte cells are on list 7. Destroying the heap has to empty the slot's lists as well, or a
  // later allocation would hand out a cell from a page that is gone.
  EXPECT_EQ(UMemory_HeapSlot(-2)->cells[7], nullptr);
  EXPECT_EQ(MEM_freepoolid(), id);  // the id is free again
  // Slot numbers have a lower bound: -16 has no slot, and creating a heap on -40 is refused with
  // -1.
  EXPECT_EQ(UMemory_HeapSlot(-16), nullptr);
  EXPECT_EQ(UMemory_CreateHeap(4096, "x", -40, 1, 8), -1);
}

TEST_F(HeapTest, StartUpReportsWhenMemoryCannotBeHad) {
  testing_support::clear_errors();
  // 1 << 50 bytes is a pebibyte, more than can be had. The return value is still 1, so the
  // reported error and the null allocations are the signs of failure.
  EXPECT_EQ(UMemory_Init(int64_t(1) << 50, 4 << 20, 256, 256), 1);
  EXPECT_TRUE(testing_support::error_contains("Insufficient memory to launch application ("));
  EXPECT_EQ(UMemory_Alloc(16, 0, "x"), nullptr);  // no RAM pool
  EXPECT_GE(UMemory_ObjectHeapId(), 3);           // the object heap was still made
}

// Four threads allocate and free through slot 0 together, each with its own containers, so only
// the allocator's shared lists and pools are contended.
TEST_F(HeapTest, ContainersLiveInThePoolAcrossThreads) {
  UMemory_AddFastBlocks(50, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        UMap<int, UString> m;
        UVector<long double> v;  // over-aligned: pool blocks
        for (int i = 0; i < 200; ++i) {
          // Lengths run from 0 to 49, and the character and the keys depend on t, so the threads'
          // contents differ. The size check below reads the strings back after all the insertions.
          m[i * 7 + t] = UString(size_t(i % 50), char('a' + t));
          v.push_back(i);
        }
        // A failing ASSERT here leaves only this thread's lambda; the others run on and are still
        // joined.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(m[i * 7 + t].size(), size_t(i % 50));
        ASSERT_NE(MEM_findblock(v.data()), nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(v.data()) % alignof(long double), 0u);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Checked after the joins, when no thread can be changing the pool's block list.
  EXPECT_EQ(MEM_checkpool(0, nullptr), 1);
}

}  // namespace

TEST_F(HeapTest, StartUpRoutesGameAndAlertChannelsToTheDebugger) {
  // These variables change the channel and device set-up, so the defaults below hold only without
  // them.
  if (getenv("PRINT_CHANNEL") || getenv("PRINT_DEVICE")) GTEST_SKIP() << "environment overrides print set-up";
  EXPECT_STREQ(PRINT_channelname(16), "VLXPrintf");
  EXPECT_EQ(PRINT_channelon(16), 1);
  EXPECT_EQ(PRINT_channelon(2), 1);
  EXPECT_EQ(PRINT_channelon(3), 0);
  // Of the three devices checked, only device 2 is on.
  EXPECT_EQ(PRINT_deviceon(0), 0);
  EXPECT_EQ(PRINT_deviceon(1), 0);
  EXPECT_EQ(PRINT_deviceon(2), 1);
}
