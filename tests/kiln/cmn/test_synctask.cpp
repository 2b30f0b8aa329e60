// tsan: the task list, run from the timer and the main thread.
// The task list, driven by moving TIMER_clock by hand (the timer is off).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"
#include "tests/common/error_capture.h"

namespace {

using testing_support::clear_errors;
using testing_support::error_contains;

std::vector<int32_t> g_lates;
int32_t record_task(int32_t, int32_t late) {
  g_lates.push_back(late);
  return 4;
}
int32_t other_task(int32_t argument, int32_t) { return argument; }

class TaskList : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_errors();
    SYNCTASK_clear();
    g_lates.clear();
  }
  void TearDown() override { SYNCTASK_clear(); }
  void tick(int n = 1) { TIMER_clock.fetch_add(n); }
};

TEST_F(TaskList, PeriodicTaskRunsOncePerTickAtMost) {
  EXPECT_EQ(SYNCTASK_add(&record_task, 10, 0), 0);
  EXPECT_EQ(SYNCTASK_run(0), 4);  // due at once
  EXPECT_EQ(SYNCTASK_run(0), 0);  // same tick: the list does not run again
  for (int i = 0; i < 9; ++i) {
    tick();
    EXPECT_EQ(SYNCTASK_run(0), 0);
  }
  tick();
  EXPECT_EQ(SYNCTASK_run(0), 4);
  // Late by 5: reported, and the next run counts from now (no make-up runs).
  tick(15);
  EXPECT_EQ(SYNCTASK_run(0), 4);
  tick();
  EXPECT_EQ(SYNCTASK_run(0), 0);
  EXPECT_EQ(g_lates, (std::vector<int32_t>{0, 0, 5}));
}

TEST_F(TaskList, ReAddRearmsInPlaceAndFullListIsReported) {
  SYNCTASK_add(&record_task, 1, 0);
  SYNCTASK_add(&record_task, 1, 3);  // re-armed, not a second entry
  EXPECT_EQ(SYNCTASK_count(), 1);
  tick();
  EXPECT_EQ(SYNCTASK_run(0), 0);
  tick(2);
  EXPECT_EQ(SYNCTASK_run(0), 4);
  SYNCTASK_add(&other_task, 1, 0);
  tick();
  EXPECT_EQ(SYNCTASK_run(8), 12);  // results are ORed
  SYNCTASK_remove(&record_task);
  EXPECT_EQ(SYNCTASK_count(), 1);
  SYNCTASK_clear();

  // Distinct functions: fill 16 entries with lambdas turned into pointers.
  static constexpr SyncTaskFunction fs[17] = {
      [](int32_t, int32_t) { return 0; }, [](int32_t, int32_t) { return 1; },
      [](int32_t, int32_t) { return 2; }, [](int32_t, int32_t) { return 3; },
      [](int32_t, int32_t) { return 4; }, [](int32_t, int32_t) { return 5; },
      [](int32_t, int32_t) { return 6; }, [](int32_t, int32_t) { return 7; },
      [](int32_t, int32_t) { return 8; }, [](int32_t, int32_t) { return 9; },
      [](int32_t, int32_t) { return 10; }, [](int32_t, int32_t) { return 11; },
      [](int32_t, int32_t) { return 12; }, [](int32_t, int32_t) { return 13; },
      [](int32_t, int32_t) { return 14; }, [](int32_t, int32_t) { return 15; },
      [](int32_t, int32_t) { return 16; }};
  for (int i = 0; i < 16; ++i) SYNCTASK_add(fs[i], 1, 0);
  EXPECT_FALSE(error_contains("LIST FULL"));
  SYNCTASK_add(fs[16], 1, 0);
  EXPECT_TRUE(error_contains("SYNCTASK_add - LIST FULL\n"));
  EXPECT_EQ(SYNCTASK_count(), 16);
  SYNCTASK_add(fs[3], 2, 0);  // present: still accepted
  EXPECT_EQ(SYNCTASK_count(), 16);
}

std::atomic<int> g_inside{0};
std::atomic<int> g_max_inside{0};
std::atomic<int> g_runs{0};
int32_t guarded_task(int32_t, int32_t) {
  int now = g_inside.fetch_add(1) + 1;
  int seen = g_max_inside.load();
  while (now > seen && !g_max_inside.compare_exchange_weak(seen, now)) {
  }
  g_runs.fetch_add(1);
  SYNCTASK_run(0);  // pumping from inside must not re-enter this task
  std::this_thread::yield();
  g_inside.fetch_sub(1);
  return 1;
}

TEST_F(TaskList, ConcurrentPumpsNeverRunATaskTwiceAtOnce) {
  g_inside = 0;
  g_max_inside = 0;
  g_runs = 0;
  SYNCTASK_add(&guarded_task, 1, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> pumps;
  for (int t = 0; t < 6; ++t)
    pumps.emplace_back([&] {
      while (!stop.load()) SYNCTASK_run(0);
    });
  // Adds and removes of other tasks while the pumps run.
  std::thread editor([&] {
    for (int i = 0; i < 2000; ++i) {
      SYNCTASK_add(&other_task, 1, 0);
      SYNCTASK_remove(&other_task);
    }
  });
  const int ticks = 3000;
  for (int i = 0; i < ticks; ++i) {
    tick();
    if (i % 64 == 0) THREAD_sleep(0);
  }
  editor.join();
  stop = true;
  for (auto& p : pumps) p.join();
  EXPECT_EQ(g_max_inside.load(), 1);
  EXPECT_GE(g_runs.load(), 1);
  EXPECT_LE(g_runs.load(), ticks + 1);
  EXPECT_EQ(SYNCTASK_count(), 1);
}

TEST_F(TaskList, RunForStopsOnANonzeroResult) {
  EXPECT_EQ(sys_emptyhook(), 0);
  EXPECT_EQ(SYNCTASK_runfor(10), 0);  // timer off, nothing due: returns
  SYNCTASK_add(&record_task, 1, 0);
  tick();
  EXPECT_EQ(SYNCTASK_runfor(10), 4);
}

}  // namespace
