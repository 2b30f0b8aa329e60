// tsan: the memory pools and their locks, used from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kiln/cmn/mem.h"
#include "tests/common/error_capture.h"

namespace {

// A caller-owned range for the pools under test.
class PoolTest : public ::testing::Test {
 protected:
  static constexpr size_t kRange = 256 * 1024;
  void SetUp() override {
    MEM_init();
    testing_support::clear_errors();
    range_ = static_cast<uint8_t*>(std::aligned_alloc(64, kRange));
  }
  void TearDown() override {
    MEM_shutdown();
    std::free(range_);
  }
  // A plain pool with the given block alignment under id 5.
  int64_t plainpool(uint32_t align, size_t size = kRange) {
    return MEM_createpool(5, "test", range_, size, align, 64, 0, 0, 0, 0, 1, 0);
  }
  MemPoolStats stats(int32_t id) {
    MemPoolStats s;
    EXPECT_EQ(MEM_checkpool(id, &s), 1);
    return s;
  }
  uint8_t* range_ = nullptr;
};

TEST_F(PoolTest, FreshPoolAllocFreeRestoresOneFreeBlock) {
  const int64_t cap = plainpool(8);
  ASSERT_GT(cap, 0);
  EXPECT_EQ(MEM_poollargestfree(5), cap);

  void* p = MEM_alloc("x", 0, 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_size(p), 0);
  EXPECT_EQ(MEM_flags(p) & MEM_POOLMASK, 5u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  std::memset(p, 0xAB, 8);  // the 8 reserved bytes are usable
  EXPECT_EQ(stats(5).usedblocks, 1);

  EXPECT_EQ(MEM_free(p), 1);
  MemPoolStats s = stats(5);
  EXPECT_EQ(s.freeblocks, 1);
  EXPECT_EQ(s.freebytes, cap);
  EXPECT_EQ(s.usedblocks, 0);
  EXPECT_EQ(MEM_free(nullptr), 1);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(PoolTest, TopFlagAllocatesDownwardAndDefaultUpward) {
  plainpool(16);
  uint8_t* b1 = static_cast<uint8_t*>(MEM_alloc(nullptr, 100, 5));
  uint8_t* b2 = static_cast<uint8_t*>(MEM_alloc(nullptr, 100, 5));
  uint8_t* t1 = static_cast<uint8_t*>(MEM_alloc(nullptr, 100, 5 | MEM_TOP));
  uint8_t* t2 = static_cast<uint8_t*>(MEM_alloc(nullptr, 100, 5 | MEM_TOP));
  ASSERT_TRUE(b1 && b2 && t1 && t2);
  EXPECT_GT(b2, b1);
  EXPECT_LT(t2, t1);
  EXPECT_GT(t2, b2);
  EXPECT_LT(t1 + 100, range_ + kRange);
  for (uint8_t* p : {b1, b2, t1, t2}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  stats(5);
}

TEST_F(PoolTest, LargestFlagSkipsASmallerFirstFit) {
  plainpool(8);
  void* a = MEM_alloc(nullptr, 64, 5);
  void* small = MEM_alloc(nullptr, 1000, 5);
  void* b = MEM_alloc(nullptr, 64, 5);
  void* big = MEM_alloc(nullptr, 3000, 5);
  void* c = MEM_alloc(nullptr, 64, 5);
  void* rest = MEM_alloc(nullptr, MEM_poollargestfree(5), 5);  // takes the tail
  ASSERT_TRUE(a && small && b && big && c && rest);
  EXPECT_EQ(MEM_poollargestfree(5), 0);
  MEM_free(small);
  MEM_free(big);

  void* first = MEM_alloc(nullptr, 50, 5);
  EXPECT_EQ(first, small) << "the plain search takes the first fit";
  MEM_free(first);
  for (uint32_t top : {0u, MEM_TOP}) {
    auto* largest = static_cast<uint8_t*>(MEM_alloc(nullptr, 50, 5 | MEM_LARGEST | top));
    EXPECT_GE(largest, big);
    EXPECT_LT(largest, c);
    MEM_free(largest);
  }
  stats(5);
}

// Splits happen only when more than 64 bytes would be left over.
TEST_F(PoolTest, SplitThresholdIsMoreThan64SpareBytes) {
  struct Case {
    int64_t spare;
    uint32_t top;
    int64_t freeblocks;
  };
  const Case cases[] = {{64, 0, 0}, {65, 0, 1}, {64, MEM_TOP, 0}, {65, MEM_TOP, 1}};
  for (const Case& c : cases) {
    MEM_init();
    // Block alignment 1: the data capacity needed is exactly the size.
    const int64_t cap = plainpool(1);
    void* p = MEM_alloc(nullptr, cap - c.spare, 5 | c.top);
    ASSERT_NE(p, nullptr);
    MemPoolStats s = stats(5);
    EXPECT_EQ(s.freeblocks, c.freeblocks) << "spare " << c.spare << " top " << c.top;
    EXPECT_EQ(s.freebytes, c.freeblocks ? c.spare - MEM_HEADERSIZE : 0);
    EXPECT_EQ(MEM_size(p), cap - c.spare);
    MEM_free(p);
    EXPECT_EQ(stats(5).freebytes, cap);
  }
}

TEST_F(PoolTest, ResizeGrowsIntoTheFreeNeighbourAndShrinks) {
  const int64_t cap = plainpool(16);
  uint8_t* p = static_cast<uint8_t*>(MEM_alloc(nullptr, 100, 5));
  void* q = MEM_alloc(nullptr, 100, 5);
  std::memset(p, 0x5A, 100);
  MEM_free(q);  // p is now followed by one free block up to "HIGH"

  EXPECT_EQ(MEM_resize(p, -1), p);
  EXPECT_EQ(MEM_size(p), cap);  // all of the merged space
  EXPECT_EQ(stats(5).freeblocks, 0);
  EXPECT_EQ(p[99], 0x5A);

  EXPECT_EQ(MEM_resize(p, 1000), p);  // shrink: the rest becomes free again
  EXPECT_EQ(MEM_size(p), 1000);
  MemPoolStats s = stats(5);
  EXPECT_EQ(s.freeblocks, 1);
  EXPECT_EQ(s.freebytes, cap - 1008 - MEM_HEADERSIZE);

  EXPECT_EQ(MEM_resize(p, 3), p);  // 0..7 become 8
  EXPECT_EQ(MEM_size(p), 8);
  MEM_free(p);
  EXPECT_EQ(stats(5).freebytes, cap);
}

TEST_F(PoolTest, ResizeWithoutFreeNeighbourKeepsTrailerAndName) {
  ASSERT_GT(MEM_createpool(6, "named", range_, kRange, 16, 64, 8, 1, 0, 1, 1, 0), 0);
  uint8_t* p = static_cast<uint8_t*>(MEM_alloc("blk", 90, 6));
  void* after = MEM_alloc(nullptr, 10, 6);
  ASSERT_TRUE(p && after);
  EXPECT_EQ(MEM_flags(p) & (MEM_NAMED | MEM_GUARD), MEM_NAMED | MEM_GUARD);
  EXPECT_STREQ(MEM_name(p), "blk");
  EXPECT_EQ(std::memcmp(p + 90, "BEND", 4), 0);

  // 90 + 8 extra + "blk\0" + 16 rounds to 128: capacity 112, trailer 12.
  EXPECT_EQ(MEM_resize(p, -1), p);
  EXPECT_EQ(MEM_size(p), 100);
  EXPECT_STREQ(MEM_name(p), "blk");
  EXPECT_EQ(std::memcmp(p + 100, "BEND", 4), 0);
  EXPECT_EQ(MEM_resize(p, 5000), p);  // cannot grow: capped at the capacity
  EXPECT_EQ(MEM_size(p), 100);

  void* unnamed = MEM_alloc(nullptr, 20, 6);
  EXPECT_EQ(MEM_flags(unnamed) & MEM_NAMED, 0u);
  EXPECT_EQ(MEM_name(unnamed), nullptr);
  stats(6);
}

TEST_F(PoolTest, CallerNameAndGuardBitsNeedAPoolThatKeepsThem) {
  plainpool(8);
  uint8_t* p = static_cast<uint8_t*>(MEM_alloc("a-rather-long-name", 8, 5 | MEM_NAMED | MEM_GUARD));
  uint8_t* q = static_cast<uint8_t*>(MEM_alloc(nullptr, 8, 5));
  ASSERT_TRUE(p && q);
  EXPECT_EQ(MEM_flags(p) & (MEM_NAMED | MEM_GUARD), 0u);
  EXPECT_EQ(MEM_name(p), nullptr);
  EXPECT_EQ(q, p + 8 + MEM_HEADERSIZE);  // nothing was stored behind p
  stats(5);
}

TEST_F(PoolTest, FindblockSkipsFreeBlocksAndSentinels) {
  plainpool(8);
  uint8_t* p = static_cast<uint8_t*>(MEM_alloc(nullptr, 40, 5));
  uint8_t* q = static_cast<uint8_t*>(MEM_alloc(nullptr, 40, 5));
  uint8_t* r = static_cast<uint8_t*>(MEM_alloc(nullptr, 40, 5));
  MEM_free(q);
  EXPECT_EQ(MEM_findblock(p), p);
  EXPECT_EQ(MEM_findblock(p + 39), p);
  EXPECT_EQ(MEM_findblock(p + 40), nullptr);  // spare bytes behind the data
  EXPECT_EQ(MEM_findblock(r + 17), r);
  EXPECT_EQ(MEM_findblock(q + 4), nullptr);                  // free block
  EXPECT_EQ(MEM_findblock(range_ + 16 + 8), nullptr);        // "LOW" data
  EXPECT_EQ(MEM_findblock(range_ + kRange - 1), nullptr);    // behind "HIGH"
  int local = 0;
  EXPECT_EQ(MEM_findblock(&local), nullptr);
}

TEST_F(PoolTest, DoubleFreesAndForeignPointersAreRefused) {
  plainpool(8);
  uint8_t* a = static_cast<uint8_t*>(MEM_alloc(nullptr, 64, 5));
  uint8_t* b = static_cast<uint8_t*>(MEM_alloc(nullptr, 64, 5));
  uint8_t* c = static_cast<uint8_t*>(MEM_alloc(nullptr, 64, 5));
  ASSERT_TRUE(a && b && c);
  MEM_free(a);
  MEM_free(b);  // merges into a's free block: b's header is absorbed
  const MemPoolStats before = stats(5);

  struct Case {
    void* p;
    const char* message;
  };
  int local = 0;
  const Case cases[] = {
      {a, "already free"},
      {b, "already free"},
      {c + 8, "not an allocated block"},
      {&local, "is not a block of any pool"},
      {range_ + 3, "is not a block of any pool"},
  };
  for (const Case& k : cases) {
    testing_support::clear_errors();
    EXPECT_EQ(MEM_free(k.p), 0);
    EXPECT_TRUE(testing_support::error_contains(k.message)) << k.message;
    EXPECT_TRUE(testing_support::error_contains("MEM_free - "));
    testing_support::clear_errors();
    EXPECT_EQ(MEM_resize(k.p, 10), nullptr);
    EXPECT_TRUE(testing_support::error_contains("MEM_resize - "));
  }
  const MemPoolStats after = stats(5);
  EXPECT_EQ(after.freebytes, before.freebytes);
  EXPECT_EQ(after.freeblocks, before.freeblocks);
  EXPECT_EQ(MEM_free(c), 1);
}

TEST_F(PoolTest, HugeAndNegativeSizesAreRefused) {
  const int64_t cap = plainpool(8);
  EXPECT_EQ(MEM_alloc(nullptr, -1, 5), nullptr);
  EXPECT_EQ(MEM_alloc(nullptr, 0x7FFFFFFF, 5), nullptr);
  EXPECT_EQ(MEM_alloc(nullptr, int64_t(1) << 40, 5), nullptr);
  EXPECT_TRUE(testing_support::error_contains("MEM_alloc - size"));
  EXPECT_EQ(MEM_alloc(nullptr, cap + 1, 5), nullptr);
  EXPECT_EQ(MEM_alloc(nullptr, 8, 9), nullptr);  // no pool 9
  EXPECT_EQ(stats(5).freebytes, cap);
}

TEST_F(PoolTest, PoolTableIdsNamesAndBadRanges) {
  EXPECT_EQ(MEM_freepoolid(), 3);
  ASSERT_GT(MEM_initram(range_, kRange), 0);
  EXPECT_EQ(MEM_freepoolid(), 3);
  EXPECT_STREQ(MEM_poolname(0), "RAM");
  EXPECT_STREQ(MEM_poolname(1), "RAM");

  // Pool id 1 names the RAM pool; blocks remember id 1 and free correctly.
  const int64_t total = MEM_totalfree();
  void* p = MEM_alloc(nullptr, 500, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_flags(p) & MEM_POOLMASK, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_LT(MEM_totalfree(), total);
  EXPECT_EQ(MEM_free(p), 1);
  EXPECT_EQ(MEM_totalfree(), total);
  EXPECT_EQ(MEM_largestfree(), total);

  // Names longer than 7 characters are cut.
  static uint8_t second[8192];
  ASSERT_GT(MEM_createpool(3, "ABCDEFGHIJK", second, sizeof second, 8, 8, 0, 0, 0, 1, 0, 0), 0);
  EXPECT_STREQ(MEM_poolname(3), "ABCDEFG");
  EXPECT_EQ(MEM_freepoolid(), 4);
  EXPECT_EQ(MEM_destroypool(3), 1);
  EXPECT_EQ(MEM_destroypool(3), 0);

  EXPECT_EQ(MEM_createpool(4, "tiny", second, 100, 8, 8, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(testing_support::error_contains("too small"));
  EXPECT_EQ(MEM_poolname(4), nullptr);
}

// Random allocations and frees keep the pool consistent: address order, no
// two free neighbours, all memory back at the end.
TEST_F(PoolTest, RandomTrafficKeepsThePoolConsistent) {
  const int64_t cap = plainpool(8);
  std::mt19937 rng(1234);
  std::vector<std::pair<uint8_t*, uint32_t>> live;
  for (int i = 0; i < 4000; ++i) {
    if (live.empty() || rng() % 3 != 0) {
      uint32_t size = rng() % 700;
      uint32_t flags = 5 | (rng() % 2 ? MEM_TOP : 0) | (rng() % 5 == 0 ? MEM_LARGEST : 0);
      auto* p = static_cast<uint8_t*>(MEM_alloc(nullptr, size, flags));
      if (p) {
        std::memset(p, int(size & 0xFF), size);
        live.push_back({p, size});
      }
    } else if (rng() % 4 == 0) {
      auto& [p, size] = live[rng() % live.size()];
      uint32_t n = rng() % 900;
      ASSERT_EQ(MEM_resize(p, n), p);
      size = uint32_t(MEM_size(p));
      std::memset(p, int(size & 0xFF), size);
    } else {
      size_t k = rng() % live.size();
      auto [p, size] = live[k];
      for (uint32_t j = 0; j < size; ++j) ASSERT_EQ(p[j], uint8_t(size & 0xFF));
      ASSERT_EQ(MEM_free(p), 1);
      live.erase(live.begin() + k);
    }
    if (i % 97 == 0) {
      ASSERT_EQ(MEM_checkpool(5, nullptr), 1);
    }
  }
  for (auto& [p, size] : live) MEM_free(p);
  MemPoolStats s = stats(5);
  EXPECT_EQ(s.freeblocks, 1);
  EXPECT_EQ(s.freebytes, cap);
}

TEST_F(PoolTest, ThreadsShareALockedPool) {
  ASSERT_GT(MEM_initram(range_, kRange), 0);
  const int64_t total = MEM_totalfree();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::mt19937 rng(t);
      std::vector<void*> mine;
      for (int i = 0; i < 5000; ++i) {
        if (mine.size() < 20 && rng() % 2) {
          if (void* p = MEM_alloc(nullptr, rng() % 300, rng() % 2)) mine.push_back(p);
        } else if (!mine.empty()) {
          MEM_free(mine.back());
          mine.pop_back();
        }
      }
      for (void* p : mine) MEM_free(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(MEM_checkpool(0, nullptr), 1);
  EXPECT_EQ(MEM_totalfree(), total);
}

// A block's size, flags and name are read under the pool lock: another
// thread that allocates and frees beside it rewrites its neighbours' links,
// which the block check follows.
TEST_F(PoolTest, BlockQueriesHoldThePoolLock) {
  ASSERT_GT(MEM_createpool(6, "named", range_, kRange, 16, 64, 8, 1, 0, 1, 1, 0), 0);
  // A free gap before the neighbour block: each free of the neighbour
  // merges with it and each allocation splits it, which rewrites the
  // block's link to its previous neighbour.
  void* gap = MEM_alloc(nullptr, 200, 6);
  void* before = MEM_alloc(nullptr, 40, 6);
  void* block = MEM_alloc("blk", 90, 6);
  ASSERT_TRUE(gap && before && block);
  MEM_free(gap);
  const uint32_t flags = MEM_flags(block);
  std::atomic<int> cycles{0};
  std::thread neighbour([&] {
    std::mt19937 rng(7);
    // Frees and takes back the block before it, and churns the space after.
    for (int i = 0; i < 5000; ++i) {
      MEM_free(before);
      before = MEM_alloc(nullptr, 40, 6);
      void* after = MEM_alloc(nullptr, 16 + rng() % 200, 6);
      if (after) MEM_free(after);
      cycles.store(i + 1);
    }
  });
  // The queries run for as long as the neighbour does (the sanitizer build
  // sees every unlocked read that overlaps its writes).
  int wrong = 0;
  while (cycles.load() == 0) std::this_thread::yield();
  while (cycles.load() < 5000) {
    wrong += MEM_size(block) != 90;
    wrong += MEM_flags(block) != flags;
    const char* name = MEM_name(block);
    wrong += !name || std::strcmp(name, "blk") != 0;
  }
  neighbour.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MEM_free(block), 1);
  EXPECT_EQ(MEM_free(before), 1);
  stats(6);
}

TEST_F(PoolTest, InitramsizeTakesItsOwnRange) {
  EXPECT_GT(MEM_initramsize(1 << 20), (1 << 20) - 256);
  void* p = MEM_alloc(nullptr, 1000, 0);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(MEM_free(p), 1);
  EXPECT_GT(MEM_initramsize(1 << 19), 0);  // replaces the earlier one
  EXPECT_LT(MEM_largestfree(), 1 << 19);
}

}  // namespace
