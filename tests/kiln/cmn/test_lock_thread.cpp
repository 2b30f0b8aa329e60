// tsan: locks, threads and events.
// Locks, threads and events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kiln/cmn/lock.h"
#include "kiln/cmn/thread.h"

namespace {

TEST(Lock, FirstCreateSetsUpThreadLayerAndSystemLock) {
  LockNode* node = LOCK_create();
  ASSERT_NE(node, nullptr);
  EXPECT_NE(SystemLock.load(), nullptr);
  EXPECT_GT(THREAD_tablesize(), 0);
  LOCK_destroy(node);
  // The node is read after it was destroyed. This relies on the pool keeping the memory and only
  // marking the node as free.
  EXPECT_EQ(node->tag, LOCK_FREETAG);
  LOCK_destroy(nullptr);
}

TEST(Lock, PoolGrowsByAWholeBatchWhenEmpty) {
  // One create and destroy makes sure that the pool exists, so the batch size is known before it
  // is asked for.
  LOCK_destroy(LOCK_create());
  int32_t batch = LOCK_batchcount();
  // A batch is what the whole pages holding the first 32 nodes hold.
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Despite its name this is a number of bytes, rounded up to whole pages. If a node took 64 bytes
  // and a page 4096, 32 nodes would need 2048 bytes, rounded to 4096, and a batch would be 64
  // nodes.
  size_t pages = (32 * sizeof(LockNode) + page - 1) / page * page;
  EXPECT_EQ(static_cast<size_t>(batch), pages / sizeof(LockNode));
  std::vector<LockNode*> held;
  while (LOCK_freecount() > 0) held.push_back(LOCK_create());
  // Read once the pool is empty, so the next create has to add a batch. One node of that batch is
  // handed out at once, which leaves batch - 1 free.
  int32_t batches = LOCK_batches();
  held.push_back(LOCK_create());
  EXPECT_EQ(LOCK_batches(), batches + 1);
  EXPECT_EQ(LOCK_freecount(), batch - 1);
  for (LockNode* n : held) LOCK_destroy(n);
}

TEST(Lock, IsRecursiveAndExcludesOtherThreads) {
  LockNode* lock = LOCK_create();
  LOCK_enter(lock);
  // The second enter by the same thread must not block, and it takes two leaves before another
  // thread gets in.
  LOCK_enter(lock);
  std::atomic<bool> got{false};
  std::thread other([&] {
    LOCK_enter(lock);
    got = true;
    LOCK_leave(lock);
  });
  // Gives the other thread time to reach the lock. On a slow machine it may not have got there
  // yet, and then the check passes without having tested much, but it does not fail wrongly.
  THREAD_sleep(20);
  EXPECT_FALSE(got.load());
  EXPECT_EQ(LOCK_leave(lock), 0);
  THREAD_sleep(10);
  EXPECT_FALSE(got.load());  // still held once
  LOCK_leave(lock);
  other.join();
  EXPECT_TRUE(got.load());
  LOCK_destroy(lock);
}

TEST(Lock, CreateAndDestroyOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      // Each thread holds two locks at a time, so up to 16 nodes are out at once while the free
      // list is changed from eight threads. A node handed out twice to one thread would show as a
      // equal to b.
      for (int i = 0; i < 500; ++i) {
        LockNode* a = LOCK_create();
        LockNode* b = LOCK_create();
        ASSERT_NE(a, b);
        LOCK_enter(a);
        LOCK_leave(a);
        LOCK_destroy(a);
        LOCK_destroy(b);
      }
    });
  for (auto& t : threads) t.join();
}

// THREAD_create routines take no argument, so they report through these globals. Tests reset the
// ones they use before creating a thread; 99 and -1 are values no routine stores, so a routine
// that never ran can be told apart.
std::atomic<int> g_ran{0};
std::atomic<bool> g_release{false};
std::atomic<int32_t> g_seen_priority{99};
std::atomic<int32_t> g_iscurrent_main{-1};

void quick_routine() {
  g_seen_priority = THREAD_getpriority(THREAD_SELF);
  g_iscurrent_main = THREAD_iscurrent(THREAD_MAIN);
  g_ran.fetch_add(1);
}

// Keeps a thread alive until g_release is set. A test must set it before waiting without a limit,
// or the wait does not return.
void wait_routine() {
  while (!g_release.load()) THREAD_sleep(1);
  g_ran.fetch_add(1);
}

// The argument must point to a std::atomic<int> that outlives the thread.
void arg_routine(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(5); }

TEST(Thread, CreateReturnsWithRecordFilledAndEndIsSeen) {
  g_ran = 0;
  g_release = false;
  ThreadRecord rec;
  KHANDLE h = THREAD_create(&wait_routine, 0, 1, 0, &rec);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rec.handle, h);
  EXPECT_NE(rec.id, 0);
  EXPECT_GT(rec.serial, 0);
  EXPECT_GE(rec.slot, 0);
  EXPECT_EQ(rec.priority, 1);
  EXPECT_EQ(THREAD_hasended(&rec), 0);
  // The second argument is a time limit, and 0 means wait until the end. This differs from
  // EVENT_waitticks, where 0 polls and returns at once.
  EXPECT_EQ(THREAD_waitend(&rec, 2), 0);  // still running: times out
  EXPECT_EQ(THREAD_iscurrent(&rec), 0);
  g_release = true;
  EXPECT_EQ(THREAD_waitend(&rec, 0), 1);
  EXPECT_EQ(THREAD_hasended(&rec), 1);
  EXPECT_EQ(g_ran.load(), 1);
  EXPECT_EQ(THREAD_waitend(&rec, 0), 1);  // again, without waiting

  // A later thread may take the same slot; the old record stays ended.
  ThreadRecord next;
  g_release = false;
  ASSERT_NE(THREAD_create(&wait_routine, 0, 0, 0, &next), nullptr);
  // The serial tells two threads apart when they use the same slot; without it the old record
  // would seem to be running again.
  EXPECT_NE(next.serial, rec.serial);
  EXPECT_EQ(THREAD_hasended(&rec), 1);
  EXPECT_EQ(THREAD_hasended(&next), 0);
  g_release = true;
  EXPECT_EQ(THREAD_waitend(&next, 0), 1);
}

TEST(Thread, ArgumentPriorityAndIsCurrent) {
  std::atomic<int> value{1};
  ThreadRecord rec;
  // value is a local of the test, so the wait on the next line has to come before it goes out of
  // scope. 1 + 5 gives the 6 checked below.
  ASSERT_NE(THREAD_createarg(&arg_routine, &value, 64 * 1024, -1, 0, &rec), nullptr);
  EXPECT_EQ(THREAD_waitend(&rec, 0), 1);
  EXPECT_EQ(value.load(), 6);
  EXPECT_EQ(rec.stacksize, 64u * 1024u);

  g_ran = 0;
  ThreadRecord quick;
  // 5 is not a known level and is taken as 0, both seen from inside the thread and read from its
  // record after it ended.
  ASSERT_NE(THREAD_create(&quick_routine, 0, 5, 0, &quick), nullptr);  // 5 -> normal
  EXPECT_EQ(THREAD_waitend(&quick, 0), 1);
  EXPECT_EQ(g_seen_priority.load(), 0);
  EXPECT_EQ(THREAD_getpriority(&quick), 0);
  EXPECT_EQ(g_iscurrent_main.load(), 0);
  EXPECT_EQ(THREAD_iscurrent(THREAD_MAIN), 1);
  EXPECT_EQ(THREAD_iscurrent(THREAD_SELF), 1);

  THREAD_setpriority(THREAD_SELF, 5);
  EXPECT_EQ(THREAD_getpriority(THREAD_SELF), 0);
  THREAD_setpriority(THREAD_SELF, -2);  // refused raises are ignored; the level is kept
  EXPECT_EQ(THREAD_getpriority(THREAD_MAIN), -2);
  // Puts the main thread back to normal for the tests that follow in the same process.
  THREAD_setpriority(THREAD_MAIN, 0);
}

void exit_routine() {
  g_ran.fetch_add(1);
  THREAD_exit();
}

std::atomic<int> g_polls{0};
// Ends only because it asks THREAD_killrequested() itself. The 10 it adds stands out from the 1 of
// the other routines in the shared count.
void cooperative_routine() {
  while (!THREAD_killrequested()) {
    g_polls.fetch_add(1);
    THREAD_sleep(1);
  }
  g_ran.fetch_add(10);
}

TEST(Thread, ExitForgetAndCooperativeKill) {
  g_ran = 0;
  ThreadRecord rec;
  ASSERT_NE(THREAD_create(&exit_routine, 0, 0, 0, &rec), nullptr);
  EXPECT_EQ(THREAD_waitend(&rec, 0), 1);
  EXPECT_EQ(g_ran.load(), 1);

  ThreadRecord coop;
  ASSERT_NE(THREAD_create(&cooperative_routine, 0, 0, 0, &coop), nullptr);
  // Taken before the kill, so the handle value is still at hand once the record has been released.
  ThreadRecord copy = coop;
  THREAD_kill(&coop);
  EXPECT_EQ(THREAD_hasended(&coop), 1);  // slot released at once
  KHANDLE h = copy.handle;
  EXPECT_EQ(EVENT_waitticks(h, 0), 0);  // the slot's handle was closed
  // The kill is a request, so the thread may run on for a moment after its record reads as ended.
  // The loop waits for 1 + 10 = 11 and gives up after 2000 short sleeps instead of hanging.
  for (int i = 0; i < 2000 && g_ran.load() < 11; ++i) THREAD_sleep(1);
  EXPECT_EQ(g_ran.load(), 11);

  g_release = false;
  ThreadRecord forgotten;
  ASSERT_NE(THREAD_create(&wait_routine, 0, 0, 0, &forgotten), nullptr);
  // Forgetting gives up the record while the thread runs on, so the record reads as ended and can
  // no longer be used to wait for it.
  THREAD_forget(&forgotten);
  EXPECT_EQ(THREAD_hasended(&forgotten), 1);
  g_release = true;
  // The forgotten thread still runs: its count lands here, not in the next
  // test's.
  for (int i = 0; i < 2000 && g_ran.load() < 12; ++i) THREAD_sleep(1);
  EXPECT_EQ(g_ran.load(), 12);
}

TEST(Thread, InitAndShutdownRunAgain) {
  THREAD_shutdown();
  EXPECT_EQ(THREAD_tablesize(), 0);
  // The table must be set up again here, because the thread created below needs it after the
  // shutdown.
  THREAD_init(10);
  EXPECT_GE(THREAD_tablesize(), 10);  // rounded up to whole pages
  int32_t before = EVENT_handlecount();
  ThreadRecord rec;
  ASSERT_NE(THREAD_create(&quick_routine, 0, 0, 0, &rec), nullptr);
  EXPECT_EQ(THREAD_waitend(&rec, 0), 1);
  // A thread that has ended and been waited for must not leave a handle behind.
  EXPECT_LE(EVENT_handlecount(), before);
  EXPECT_NE(THREAD_systemlock(), nullptr);
}

TEST(Event, AutoResetPollConsumesManualStays) {
  KHANDLE a = EVENT_create();
  KHANDLE m = EVENT_createmanual();
  EXPECT_EQ(EVENT_poll(a), 0);
  EVENT_set(a);
  // The first successful poll clears an auto-reset event, so the second one finds nothing. A
  // manual event stays set until EVENT_reset.
  EXPECT_EQ(EVENT_poll(a), 1);
  EXPECT_EQ(EVENT_poll(a), 0);
  EVENT_set(m);
  EXPECT_EQ(EVENT_poll(m), 1);
  EXPECT_EQ(EVENT_poll(m), 1);
  EVENT_reset(m);
  EXPECT_EQ(EVENT_poll(m), 0);
  EXPECT_EQ(EVENT_waitticks(m, 0), 0);  // polls without waiting
  EVENT_close(a);
  EVENT_close(m);
  EXPECT_EQ(EVENT_poll(a), 0);  // a closed handle fails, it does not crash
  EVENT_set(a);
}

TEST(Event, WaitAnyReturnsTheSignalledHandle) {
  KHANDLE e[3] = {EVENT_create(), EVENT_create(), EVENT_createmanual()};
  EXPECT_EQ(EVENT_waitany(3, e, 10), nullptr);  // time-out
  std::thread setter([&] {
    THREAD_sleep(20);
    EVENT_set(e[1]);
  });
  EXPECT_EQ(EVENT_waitany(3, e, 5000), e[1]);
  setter.join();
  EXPECT_EQ(EVENT_poll(e[1]), 0);  // consumed by the wait
  EVENT_set(e[2]);
  EVENT_set(e[0]);
  // e[2] was set first, yet e[0] is returned: the position in the array decides, not the order of
  // the signals. Taking e[0] also clears it, so the next wait reaches e[2].
  EXPECT_EQ(EVENT_waitanyforever(3, e), e[0]);  // the first in order among signalled
  EXPECT_EQ(EVENT_waitanyforever(3, e), e[2]);
  EXPECT_EQ(EVENT_waitanyforever(3, e), e[2]);  // manual stays set
  KHANDLE closed = EVENT_create();
  EVENT_close(closed);
  KHANDLE mixed[2] = {e[0], closed};
  // e[0] was cleared by the earlier wait, so the closed handle alone decides the result. Null
  // stands for a failure as well as for a time-out, and the result does not tell them apart.
  EXPECT_EQ(EVENT_waitany(2, mixed, 1000), nullptr);  // failure, at once
  for (KHANDLE h : e) EVENT_close(h);
}

TEST(Event, WaitOnThreadHandleAndPulse) {
  g_release = false;
  ThreadRecord rec;
  KHANDLE h = THREAD_create(&wait_routine, 0, 0, 0, &rec);
  KHANDLE ev = EVENT_create();
  KHANDLE both[2] = {ev, h};
  std::thread releaser([] {
    THREAD_sleep(20);
    g_release = true;
  });
  // The event is never set here, so the wait can end early only through the thread's own handle.
  EXPECT_EQ(EVENT_waitany(2, both, 5000), h);  // thread handles signal at the end
  releaser.join();
  THREAD_waitend(&rec, 0);

  // A pulse releases a waiter that is waiting now and leaves the event clear.
  std::atomic<int> woke{0};
  std::thread waiter([&] {
    if (EVENT_waitany(1, &ev, 20000) == ev) woke = 1;
  });
  // A pulse with nobody waiting is lost, so pulse until the waiter is there.
  for (int i = 0; i < 1000 && !woke.load(); ++i) {
    // At 5 ms a round the loop lasts about 5 seconds, well inside the waiter's limit of 20000, so
    // the waiter does not time out while pulses are still coming.
    EVENT_pulse(ev);
    THREAD_sleep(5);
  }
  waiter.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(EVENT_poll(ev), 0);
  // Sets the event and closes it in one call; the poll that follows gives 0 because the handle is
  // closed by then.
  EVENT_setclose(ev);
  EXPECT_EQ(EVENT_poll(ev), 0);
}

}  // namespace
