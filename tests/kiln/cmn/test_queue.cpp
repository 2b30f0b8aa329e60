// tsan: the locked queue between threads.
// LockedQueue.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kiln/cmn/queue.h"

namespace {

// Exercises a LockedQueue with items owned by the tests: both ends, sorted insertion, lookups,
// walks, sorting, a shared lock and several threads. Items are linked through their own next
// field, so each must stay alive and in place while it is queued. Most tests use a fixture that
// gives them a fresh queue keyed by item_key and items tagged 0 to 5, then compare the order as a
// list of tags. Tests that need no key function, or a second queue, set up and destroy their own.
struct Item {
  Item* next = nullptr;
  uint32_t key = 0;
  int tag = 0;
};

uint32_t item_key(void* item, void*) { return static_cast<Item*>(item)->key; }

// Reads by position until QUEUE_nth returns null, one past the last item, so an empty queue gives
// an empty vector.
std::vector<int> tags(LockedQueue* q) {
  std::vector<int> out;
  for (int i = 0; void* p = QUEUE_nth(q, i); ++i) out.push_back(static_cast<Item*>(p)->tag);
  return out;
}

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    QUEUE_init(&q, &item_key, nullptr);
    for (int i = 0; i < 6; ++i) items[i].tag = i;
  }
  void TearDown() override { QUEUE_destroy(&q); }
  LockedQueue q;
  Item items[6];
};

TEST_F(Queue, AddRemoveEndsAndCount) {
  EXPECT_EQ(QUEUE_removehead(&q), nullptr);
  EXPECT_EQ(QUEUE_removetail(&q), nullptr);
  // QUEUE_NOKEY stands in for the key when there is no head item to ask.
  EXPECT_EQ(QUEUE_headkey(&q), QUEUE_NOKEY);
  QUEUE_addtail(&q, &items[1]);
  QUEUE_addhead(&q, &items[0]);
  QUEUE_addtail(&q, &items[2]);
  // A null item is ignored, so the count below is 3 after four adds.
  QUEUE_addtail(&q, nullptr);
  EXPECT_EQ(QUEUE_count(&q), 3);
  EXPECT_EQ(tags(&q), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(QUEUE_nth(&q, 3), nullptr);
  EXPECT_EQ(QUEUE_nth(&q, 2), &items[2]);
  EXPECT_EQ(QUEUE_removetail(&q), &items[2]);
  EXPECT_EQ(items[2].next, nullptr);
  EXPECT_EQ(QUEUE_removehead(&q), &items[0]);
  EXPECT_EQ(items[0].next, nullptr);
  // One item left: removing the tail empties both ends.
  EXPECT_EQ(QUEUE_removetail(&q), &items[1]);
  EXPECT_EQ(QUEUE_count(&q), 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  QUEUE_addtail(&q, &items[3]);  // the ends work again
  EXPECT_EQ(q.head, &items[3]);
  EXPECT_EQ(q.tail, &items[3]);
}

TEST_F(Queue, SortedInsertKeyLookupsAndEqualKeys) {
  // Keys 5, 3, 5, 1 belong to tags 0 to 3. The order grows as 0; then 1 0; then 1 2 0, the second
  // 5 going before the first; then 3 1 2 0.
  uint32_t keys[4] = {5, 3, 5, 1};
  for (int i = 0; i < 4; ++i) {
    items[i].key = keys[i];
    QUEUE_insertsorted(&q, &items[i]);
  }
  // Among equal keys the newer goes first.
  EXPECT_EQ(tags(&q), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(q.tail, &items[0]);
  EXPECT_EQ(QUEUE_headkey(&q), 1u);
  EXPECT_EQ(QUEUE_findkey(&q, 5), &items[2]);
  EXPECT_EQ(QUEUE_findkey(&q, 4), nullptr);
  EXPECT_EQ(QUEUE_removekey(&q, 2), nullptr);
  EXPECT_EQ(QUEUE_removekey(&q, 3), &items[1]);
  EXPECT_EQ(QUEUE_count(&q), 3);
}

TEST(QueueNoKey, OrdersByAddress) {
  LockedQueue q;
  QUEUE_init(&q, nullptr, nullptr);
  // Array elements have rising addresses, so inserting 2, 0, 1 must come out as 0, 1, 2.
  Item arr[3];
  QUEUE_insertsorted(&q, &arr[2]);
  QUEUE_insertsorted(&q, &arr[0]);
  QUEUE_insertsorted(&q, &arr[1]);
  EXPECT_EQ(QUEUE_nth(&q, 0), &arr[0]);
  EXPECT_EQ(QUEUE_nth(&q, 2), &arr[2]);
  EXPECT_EQ(QUEUE_headkey(&q), reinterpret_cast<QueueKey>(&arr[0]));
  QUEUE_destroy(&q);
}

int32_t is_tag(void* item, void* arg) { return static_cast<Item*>(item)->tag == *static_cast<int*>(arg); }

TEST_F(Queue, RemoveFindExtractAndPositions) {
  for (int i = 0; i < 5; ++i) QUEUE_addtail(&q, &items[i]);
  EXPECT_EQ(QUEUE_remove(&q, &items[5]), 0);  // not in the queue
  EXPECT_EQ(QUEUE_remove(&q, nullptr), 0);
  EXPECT_EQ(tags(&q), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(QUEUE_indexof(&q, &items[3]), 3);
  EXPECT_EQ(QUEUE_indexof(&q, &items[5]), -1);
  // Without a predicate the first item matches; QUEUE_extract below follows the same rule.
  EXPECT_EQ(QUEUE_find(&q, nullptr, nullptr), &items[0]);
  int want = 2;
  EXPECT_EQ(QUEUE_find(&q, &is_tag, &want), &items[2]);
  EXPECT_EQ(QUEUE_extract(&q, &is_tag, &want), &items[2]);
  want = 9;
  EXPECT_EQ(QUEUE_extract(&q, &is_tag, &want), nullptr);
  EXPECT_EQ(QUEUE_extract(&q, nullptr, nullptr), &items[0]);
  EXPECT_EQ(tags(&q), (std::vector<int>{1, 3, 4}));
  // The queue is 1, 3, 4 here. Offset 0 means the item right behind the given one, so offset 1
  // takes 4, and the tail must move back to 3.
  EXPECT_EQ(QUEUE_removenext(&q, &items[1], 1), &items[4]);  // two behind
  EXPECT_EQ(q.tail, &items[3]);
  EXPECT_EQ(QUEUE_removenext(&q, &items[3], 0), nullptr);
  EXPECT_EQ(QUEUE_removenth(&q, 1), &items[3]);
  EXPECT_EQ(QUEUE_removenth(&q, 1), nullptr);
  EXPECT_EQ(QUEUE_remove(&q, &items[1]), 1);
  EXPECT_EQ(QUEUE_count(&q), 0);
  EXPECT_EQ(q.tail, nullptr);
}

int32_t stop_on_second(void* item, void*) { return static_cast<Item*>(item)->tag == 1 ? 0 : 1; }
int32_t keep_going(void*, void*) { return 1; }
int32_t remove_self(void* item, void* q) {
  QUEUE_remove(static_cast<LockedQueue*>(q), item);
  return 1;
}

TEST_F(Queue, ForeachAndWalkStopOnZeroOrChange) {
  for (int i = 0; i < 3; ++i) QUEUE_addtail(&q, &items[i]);
  // Cleared first, so the check after the full walk proves that walking alone does not set the
  // bit.
  q.flags.fetch_and(~QUEUE_CHANGED);
  EXPECT_EQ(QUEUE_foreach(&q, &keep_going, nullptr), -1);
  EXPECT_EQ(q.flags.load() & QUEUE_CHANGED, 0u);
  // The result is the number of items visited when the callback returned 0; a walk that reaches
  // the end gives -1.
  EXPECT_EQ(QUEUE_foreach(&q, &stop_on_second, nullptr), 2);
  EXPECT_NE(q.flags.load() & QUEUE_CHANGED, 0u);
  EXPECT_EQ(QUEUE_walk(&q, &stop_on_second, nullptr), 2);
  EXPECT_EQ(QUEUE_walk(&q, &keep_going, nullptr), -1);
  EXPECT_NE(q.flags.load() & QUEUE_CHANGED, 0u);  // the bit before the walk is kept
  // Removing its own item stops the walk after it.
  EXPECT_EQ(QUEUE_foreach(&q, &remove_self, &q), 1);
  EXPECT_EQ(items[0].next, nullptr);
  EXPECT_EQ(tags(&q), (std::vector<int>{1, 2}));
}

// The casts keep the difference signed: keys 1 and 3 give -2, not a huge unsigned value. Keys must
// be small enough for that difference to fit.
int32_t by_key(void* a, void* b) {
  return static_cast<int32_t>(static_cast<Item*>(a)->key) - static_cast<int32_t>(static_cast<Item*>(b)->key);
}

TEST_F(Queue, SortIsStable) {
  uint32_t keys[5] = {3, 1, 2, 1, 3};
  for (int i = 0; i < 5; ++i) {
    items[i].key = keys[i];
    QUEUE_addtail(&q, &items[i]);
  }
  QUEUE_sort(&q, &by_key);
  EXPECT_EQ(tags(&q), (std::vector<int>{1, 3, 2, 0, 4}));
  EXPECT_EQ(q.tail, &items[4]);
  EXPECT_EQ(QUEUE_count(&q), 5);
}

TEST(QueueShared, SharedLockOutlivesTheSharer) {
  LockedQueue owner, sharer;
  QUEUE_init(&owner, nullptr, nullptr);
  EXPECT_EQ(QUEUE_initshared(&sharer, nullptr, nullptr, &owner), &sharer);
  EXPECT_EQ(sharer.lock, owner.lock);
  EXPECT_EQ(sharer.flags.load() & QUEUE_OWNSLOCK, 0u);
  // The sharer goes first: it does not own the lock, so destroying it only drops its pointer.
  QUEUE_destroy(&sharer);
  EXPECT_EQ(sharer.lock, nullptr);
  EXPECT_NE(owner.lock->tag, LOCK_FREETAG);
  EXPECT_EQ(QUEUE_lock(&owner), 0);  // still usable
  QUEUE_unlock(&owner);
  QUEUE_destroy(&owner);
}

TEST(QueueThreads, ProducersAndConsumersKeepTheCount) {
  LockedQueue q;
  QUEUE_init(&q, nullptr, nullptr);
  constexpr int kPer = 2000;
  std::vector<Item> pool(4 * kPer);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each producer has its own slice of the pool, t = 1 adding items 2000 to 3999, so no item
      // is queued twice.
      for (int i = 0; i < kPer; ++i) QUEUE_addtail(&q, &pool[t * kPer + i]);
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      // Only successful removals count, so consumers keep polling an empty queue until all 8000
      // items are taken. A lost item would keep this loop from ending.
      while (taken.load() < 4 * kPer)
        if (QUEUE_removehead(&q)) taken.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(QUEUE_count(&q), 0);
  EXPECT_EQ(q.head, nullptr);
  QUEUE_destroy(&q);
}

}  // namespace
