// tsan: the file system's devices and their threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/file.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/timer.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {

class FilesysTest : public FileSystemTest {
 protected:
  // Opens a file and holds its drive lock, so that the device blocks in the
  // first operation that touches the file.
  void block_device() {
    write_text(dir_ / "block.bin", "0123456789");
    ASSERT_TRUE(FILE_open((dir_ / "block.bin").c_str(), FILEMODE_READ, 100, &blockfile_));
    filelock(blockfile_);
    blocker_ = FILE_queueread(blockfile_, 0, blockbuf_, 4, 0, nullptr);
    ASSERT_NE(blocker_, 0u);
    for (int i = 0; i < 5000 && !FILESYS_oprunning(blocker_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(FILESYS_oprunning(blocker_), 1);
  }
  void unblock_device() {
    fileunlock(blockfile_);
    FILESYS_waitop(blocker_);
    EXPECT_EQ(FILESYS_completeop(blocker_), 4);
    FILE_close(blockfile_, 100);
  }

  int32_t blockfile_ = 0;
  uint32_t blocker_ = 0;
  char blockbuf_[16] = {};
};

struct Order {
  std::mutex lock;
  std::vector<std::pair<int, int32_t>> seen;  // (tag, status)
};
Order* g_order = nullptr;

void record(uint32_t, int32_t status, void* userdata) {
  std::lock_guard<std::mutex> hold(g_order->lock);
  g_order->seen.emplace_back(static_cast<int>(reinterpret_cast<intptr_t>(userdata)), status);
}

// The recorded calls, copied under the lock once there are `count` of them
// (or after a bounded wait).
std::vector<std::pair<int, int32_t>> SeenOnceItHolds(Order& order, size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(order.lock);
      if (order.seen.size() >= count || std::chrono::steady_clock::now() > until) return order.seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t queue_tagged_nop(int tag, int priority) {
  uint32_t h = FILE_queuenop(0, priority, reinterpret_cast<void*>(static_cast<intptr_t>(tag)));
  FILESYS_callbackop(h, record);
  return h;
}

}  // namespace

TEST_F(FilesysTest, HandlesCarryDeviceAndSerial) {
  uint32_t a = FILE_queuenop(0, 100, nullptr);
  uint32_t b = FILE_queuenop(3, 100, nullptr);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(a & 31, 0u);
  EXPECT_EQ(b & 31, 3u);
  EXPECT_EQ(FILESYS_waitop(a), 1);
  EXPECT_EQ(FILESYS_waitop(b), 1);
  EXPECT_EQ(FILESYS_opdevice(b), 3);
  EXPECT_EQ(FILESYS_completeop(a), 0);
  EXPECT_EQ(FILESYS_completeop(b), 0);
  // Collected operations are gone.
  EXPECT_EQ(FILESYS_opstatus(a), -3);
  EXPECT_EQ(FILESYS_completeop(a), 0);
  EXPECT_TRUE(testing_support::error_contains("OPERATION NOT FOUND IN COMPLETED LIST"));
  EXPECT_EQ(FILE_queuenop(32, 100, nullptr), 0u);
  EXPECT_EQ(FILESYS_waitop(0), -3);
}

// While the device is busy, queued operations start by priority and, within
// one priority, in the order they were queued; a pending operation can be
// cancelled (its function runs at once with -1) or re-prioritised.
TEST_F(FilesysTest, QueueOrderCancelAndPriorityChange) {
  Order order;
  g_order = &order;
  block_device();
  uint32_t a = queue_tagged_nop(1, 100);
  uint32_t b = queue_tagged_nop(2, 99);
  uint32_t c = queue_tagged_nop(3, 100);
  uint32_t d = queue_tagged_nop(4, 100);
  uint32_t e = queue_tagged_nop(5, 150);
  uint32_t f = queue_tagged_nop(6, 200);

  FILESYS_cancelop(c);
  ASSERT_EQ(order.seen.size(), 1u);
  EXPECT_EQ(order.seen[0], std::make_pair(3, -1));
  EXPECT_EQ(FILESYS_opstatus(c), -1);
  EXPECT_EQ(FILESYS_setoppriority(f, 10), f);  // now the most urgent
  EXPECT_EQ(FILESYS_setoppriority(c, 10), 0u);  // no longer pending

  unblock_device();
  for (uint32_t h : {a, b, d, e, f}) EXPECT_EQ(FILESYS_waitop(h), 1);
  // An operation counts as done before the device thread calls its
  // function: the last one may still be on its way, and is read under the
  // recorder's lock.
  std::vector<std::pair<int, int32_t>> want = {{3, -1}, {6, 1}, {2, 1}, {1, 1}, {4, 1}, {5, 1}};
  EXPECT_EQ(SeenOnceItHolds(order, want.size()), want);
  for (uint32_t h : {a, b, c, d, e, f}) FILESYS_completeop(h);
  // A function attached after the operation finished runs before the call
  // returns.
  order.seen.clear();
  uint32_t g = FILE_queuenop(0, 100, reinterpret_cast<void*>(intptr_t{7}));
  FILESYS_waitop(g);
  FILESYS_callbackop(g, record);
  ASSERT_EQ(order.seen.size(), 1u);
  EXPECT_EQ(order.seen[0], std::make_pair(7, 1));
  FILESYS_completeop(g);
  g_order = nullptr;
}

TEST_F(FilesysTest, CloseAndDeleteCannotBeCancelled) {
  write_text(dir_ / "del.txt", "x");
  block_device();
  uint32_t del = FILE_queuedelete((dir_ / "del.txt").c_str(), 100, nullptr);
  uint32_t open = FILE_queueopen((dir_ / "block.bin").c_str(), FILEMODE_READ, 100, nullptr);
  FILESYS_cancelop(del);
  FILESYS_cancelop(open);
  EXPECT_EQ(FILESYS_opstatus(del), 0);
  EXPECT_EQ(FILESYS_opstatus(open), -1);
  unblock_device();
  EXPECT_EQ(FILESYS_waitop(del), 1);
  EXPECT_EQ(FILESYS_completeop(del), 1);
  EXPECT_EQ(FILESYS_completeop(open), 0);  // never opened
  EXPECT_FALSE(std::filesystem::exists(dir_ / "del.txt"));
}

namespace {
struct CeilingJob {
  FilesysTest* test;
  uint32_t low = 0, high = 0;
  int32_t lowstatus_inside = 99;
  int64_t refused = -1;
};
}  // namespace

// An atomic job at priority 100 holds back less urgent operations until it
// ends; operations at 100 or less run at once.  A nested job at a less urgent
// priority is refused.
TEST_F(FilesysTest, AtomicCeiling) {
  CeilingJob job{this};
  auto body = [](int32_t priority, void* arg) -> int64_t {
    auto* j = static_cast<CeilingJob*>(arg);
    j->low = FILE_queuenop(0, 101, nullptr);
    j->high = FILE_queuenop(0, 100, nullptr);
    FILESYS_waitop(j->high);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    j->lowstatus_inside = FILESYS_opstatus(j->low);
    j->refused = FILESYS_atomic([](int32_t, void*) -> int64_t { return 5; }, 0, 120, nullptr);
    return priority + 1;
  };
  EXPECT_EQ(FILESYS_atomic(body, 0, 100, &job), 101);
  EXPECT_EQ(job.lowstatus_inside, 0);
  EXPECT_EQ(job.refused, 0);
  EXPECT_TRUE(testing_support::error_contains(
      "FILESYS_atomic - CALLED AT PRIORITY (120) LOWER THAN CURRENT DEVICE PRIORITY (100)"));
  EXPECT_EQ(FILESYS_waitop(job.low), 1);
  FILESYS_completeop(job.low);
  FILESYS_completeop(job.high);
  EXPECT_EQ(FILESYS_atomic(nullptr, 40, 100, nullptr), 0);
  EXPECT_TRUE(testing_support::error_contains("ILLEGAL FILE DEVICE (40)"));
}

TEST(FilesysNotReady, AtomicBeforeInitReturnsZero) {
  // Data-path reads start the file system on demand and leave it up: this
  // test takes it down first.
  FILESYS_shutdown();
  testing_support::clear_errors();
  EXPECT_EQ(FILESYS_atomic([](int32_t, void*) -> int64_t { return 7; }, 0, 100, nullptr), 0);
  EXPECT_TRUE(testing_support::error_contains("FILE SYSTEM NOT INITIALIZED"));
  EXPECT_EQ(FILE_queuenop(0, 100, nullptr), 0u);
}

// Several threads wait on operations of one device at once; every waiter
// wakes for its own operation (no lost wake-up), with the main thread waiting
// too.
TEST_F(FilesysTest, ManyWaitersNoLostWakeup) {
  constexpr int kThreads = 8, kOps = 300;
  std::atomic<int> done{0};
  auto work = [&] {
    for (int i = 0; i < kOps; ++i) {
      uint32_t h = FILE_queuenop(0, 100 + (i % 3), nullptr);
      if (!h) continue;
      if (FILESYS_waitop(h) == 1) done.fetch_add(1);
      FILESYS_completeop(h);
    }
  };
  auto all = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
  });
  work();  // the main thread
  ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a waiter hung";
  EXPECT_EQ(done.load(), (kThreads + 1) * kOps);
}

TEST_F(FilesysTest, ExistenceAndOpenResults) {
  write_text(dir_ / "here.txt", "x");
  uint32_t e1 = FILE_queueexists((dir_ / "here.txt").c_str(), 100, nullptr);
  uint32_t e2 = FILE_queueexists((dir_ / "gone.txt").c_str(), 100, nullptr);
  uint32_t o = FILE_queueopen((dir_ / "gone.txt").c_str(), FILEMODE_READ, 100, nullptr);
  EXPECT_EQ(FILESYS_waitop(e1), 1);
  EXPECT_EQ(FILESYS_waitop(e2), 1);
  EXPECT_EQ(FILESYS_waitop(o), -2);
  EXPECT_EQ(FILESYS_operror(o), ENOENT);
  EXPECT_EQ(FILESYS_completeop(e1), 1);
  EXPECT_EQ(FILESYS_completeop(e2), 0);
  EXPECT_EQ(FILESYS_completeop(o), 0);
  int32_t f = 123;
  EXPECT_FALSE(FILE_open((dir_ / "gone.txt").c_str(), FILEMODE_READ, 100, &f));
  EXPECT_EQ(f, 0);
}

namespace {
std::atomic<int> g_taskruns{0};
int32_t count_task(int32_t, int32_t) {
  g_taskruns.fetch_add(1);
  return 0;
}
}  // namespace

// While the main thread waits for an operation, the task list keeps running.
TEST_F(FilesysTest, MainThreadPumpsTheTaskListWhileWaiting) {
  write_text(dir_ / "slow.bin", "0123456789");
  int32_t file = 0;
  ASSERT_TRUE(FILE_open((dir_ / "slow.bin").c_str(), FILEMODE_READ, 100, &file));
  SYNCTASK_clear();
  SYNCTASK_add(count_task, 1, 0);
  g_taskruns.store(0);
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    filelock(file);  // the device blocks on the file's drive lock
    locked.store(true);
    for (int i = 0; i < 40; ++i) {
      TIMER_clock.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fileunlock(file);
  });
  while (!locked.load()) std::this_thread::yield();
  char buf[16];
  uint32_t h = FILE_queueread(file, 0, buf, 10, 100, nullptr);
  EXPECT_EQ(FILESYS_waitop(h), 1);
  holder.join();
  EXPECT_EQ(FILESYS_completeop(h), 10);
  EXPECT_GT(g_taskruns.load(), 0);
  SYNCTASK_clear();
  FILE_close(file, 100);
}
