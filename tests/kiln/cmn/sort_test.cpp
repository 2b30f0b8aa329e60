// tsan: the sort called from several threads at once.
// The generic in-place sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/sort.h"

namespace {

// An 8-byte record: a key and where the record started.
struct Rec {
  int32_t key;
  int32_t origin;
};

int by_key(const void* a, const void* b) {
  const int32_t x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

int ints(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<Rec> records(const std::vector<int32_t>& keys) {
  std::vector<Rec> r;
  for (size_t i = 0; i < keys.size(); ++i) r.push_back({keys[i], int32_t(i)});
  return r;
}

void expect_sorted_permutation(const std::vector<Rec>& got, const std::vector<int32_t>& keys) {
  std::vector<int32_t> want = keys;
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size());
  std::vector<bool> seen(keys.size(), false);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i]) << i;
    ASSERT_FALSE(seen[got[i].origin]);
    seen[got[i].origin] = true;
    EXPECT_EQ(keys[got[i].origin], got[i].key);
  }
}

}  // namespace

TEST(SortSort, SortsEveryShapeOfInput) {
  MathRandState rng;
  MATH_srand_r(&rng, 5);
  std::vector<std::vector<int32_t>> inputs = {
      {}, {1}, {2, 1}, {3, 1, 2}, {4, 3, 2, 1}, {5, 5, 5, 5, 5, 5, 5},
      {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
      {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN, INT32_MAX}};
  for (int n : {5, 6, 7, 13, 64, 100, 1000, 4097}) {
    std::vector<int32_t> v(n);
    for (auto& x : v) x = int32_t(MATH_rand_r(&rng) % 50);  // many duplicates
    inputs.push_back(v);
    for (auto& x : v) x = int32_t(MATH_rand_r(&rng));
    inputs.push_back(v);
    std::vector<int32_t> organ(n);  // rises then falls
    for (int i = 0; i < n; ++i) organ[i] = i < n / 2 ? i : n - i;
    inputs.push_back(organ);
  }
  for (const auto& keys : inputs) {
    std::vector<Rec> r = records(keys);
    SORT_sort(r.data(), r.size(), sizeof(Rec), by_key);
    expect_sorted_permutation(r, keys);
  }
}

TEST(SortSort, OrderedInputMovesNothing) {
  // Equal keys carry their origin: an element that moved would show.
  for (const std::vector<int32_t>& keys :
       {std::vector<int32_t>{1, 1, 2, 2, 2, 3, 3, 7, 7, 7, 7, 9, 9, 9},
        std::vector<int32_t>(300, 4), std::vector<int32_t>{5, 5, 6}}) {
    std::vector<Rec> r = records(keys);
    SORT_sort(r.data(), r.size(), sizeof(Rec), by_key);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].origin, int32_t(i));
  }
}

TEST(SortSort, OddWidthsAndShortCounts) {
  // 3-byte elements, sorted on their first byte.
  unsigned char data[] = {9, 'a', 'b', 3, 'c', 'd', 7, 'e', 'f', 1, 'g', 'h', 5, 'i', 'j'};
  SORT_sort(data, 5, 3, [](const void* a, const void* b) {
    return int(*static_cast<const unsigned char*>(a)) - int(*static_cast<const unsigned char*>(b));
  });
  const unsigned char want[] = {1, 'g', 'h', 3, 'c', 'd', 5, 'i', 'j', 7, 'e', 'f', 9, 'a', 'b'};
  EXPECT_EQ(std::memcmp(data, want, sizeof want), 0);
  int32_t one[] = {5, 1};
  SORT_sort(one, 1, 4, ints);  // fewer than 2 elements: nothing
  EXPECT_EQ(one[1], 1);
  SORT_sort(one, 0, 4, ints);
  SORT_sort(one, 2, 0, ints);
  EXPECT_EQ(one[0], 5);
}

TEST(SortSort, InconsistentComparisonStaysInsideTheArray) {
  // Guards on both sides of the array must survive comparisons that claim
  // every element sorts after every other, or give random answers.
  for (int mode = 0; mode < 2; ++mode) {
    std::vector<int32_t> buf(64 + 200 + 64, 0x5A5A5A5A);
    int32_t* a = buf.data() + 64;
    for (int i = 0; i < 200; ++i) a[i] = i;
    static thread_local MathRandState rng;
    MATH_srand_r(&rng, 3);
    SortCompare cmp = mode == 0 ? [](const void*, const void*) { return 1; }
                                : [](const void*, const void*) { return int(MATH_rand_r(&rng) % 3) - 1; };
    SORT_sort(a, 200, 4, cmp);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(buf[i], 0x5A5A5A5A);
      EXPECT_EQ(buf[64 + 200 + i], 0x5A5A5A5A);
    }
    std::vector<int32_t> got(a, a + 200);
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);  // still a permutation
  }
}

namespace {

// Each outer element holds its own small array, sorted from inside the outer
// sort's comparison: a sort keeping its width or comparison in shared state
// would corrupt the outer one.
struct Bag {
  int32_t key;
  int32_t inner[5];
};

int by_bag(const void* a, const void* b) {
  Bag* x = const_cast<Bag*>(static_cast<const Bag*>(a));
  SORT_sort(x->inner, 5, sizeof(int32_t), ints);
  return by_key(a, b);  // key is the first member, like Rec
}

}  // namespace

TEST(SortSort, NestedAndConcurrentSortsDoNotShareState) {
  std::vector<Bag> bags(50);
  for (int i = 0; i < 50; ++i) bags[i] = Bag{(i * 37) % 50, {5 * i, -i, 3, 2 * i, 0}};
  SORT_sort(bags.data(), bags.size(), sizeof(Bag), by_bag);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(bags[i].key, i);
    EXPECT_TRUE(std::is_sorted(bags[i].inner, bags[i].inner + 5));
  }

  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      MathRandState rng;
      MATH_srand_r(&rng, 100 + t);
      bool good = true;
      for (int round = 0; round < 50; ++round) {
        if (t % 2 == 0) {
          std::vector<int32_t> v(500);
          for (auto& x : v) x = int32_t(MATH_rand_r(&rng));
          SORT_sort(v.data(), v.size(), 4, ints);
          good = good && std::is_sorted(v.begin(), v.end());
        } else {
          std::vector<Rec> v(300);
          for (auto& x : v) x = Rec{int32_t(MATH_rand_r(&rng) % 1000), 0};
          SORT_sort(v.data(), v.size(), sizeof(Rec), by_key);
          good = good && std::is_sorted(v.begin(), v.end(),
                                        [](const Rec& a, const Rec& b) { return a.key < b.key; });
        }
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}
