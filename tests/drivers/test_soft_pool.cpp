// tsan: the software driver's worker pool and the runs its threads share.
// The software driver's worker pool: every task of every run runs exactly
// once with that run's function, what the tasks wrote is seen by the caller
// after Run and by the next run's tasks, and runs follow each other whether
// the workers are still spinning or already asleep.  Also run under
// ThreadSanitizer, which reports a run whose writes are not ordered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "drivers/soft/soft_pool.h"

namespace {

using namespace std::chrono_literals;

TEST(SoftPool, EveryTaskRunsOnceAndItsWritesAreSeenAfterTheRun) {
  struct Case {
    const char* name;
    int32_t workers;
    std::chrono::nanoseconds spin;
  };
  const Case cases[] = {
      {"the caller alone", 0, soft::Pool::kSpin},
      {"workers asleep before every run", 3, 0ns},
      {"workers spinning through every run", 3, 10s},
      {"the usual spin, more workers than tasks at times", 7, soft::Pool::kSpin},
  };
  constexpr int32_t kMaxTasks = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    soft::Pool pool(c.workers, c.spin);
    EXPECT_EQ(pool.Threads(), c.workers + 1);
    // Plain words: a run's task t alone writes cell[t] of one half, from
    // cells t and t + 1 of the other half, which the previous run's tasks
    // wrote (maybe on other threads).
    std::vector<int64_t> cell[2], expect[2];
    for (int h = 0; h < 2; ++h) cell[h] = expect[h] = std::vector<int64_t>(kMaxTasks + 1, 0);
    for (int32_t run = 0; run < 400; ++run) {
      const int32_t tasks = run % 5 == 0 ? 1 + run % 3 : 1 + (run * 37) % kMaxTasks;
      const int64_t weight = run + 1;  // a stale function would add another run's weight
      const int out = run & 1;
      auto step = [weight](const std::vector<int64_t>& in, std::vector<int64_t>& to, int32_t t) {
        to[t] = in[t] + weight * (t + 1) + (in[t + 1] & 1);
      };
      pool.Run(tasks, [&cell, &step, out](int32_t t) { step(cell[1 - out], cell[out], t); });
      for (int32_t t = 0; t < tasks; ++t) step(expect[1 - out], expect[out], t);
      ASSERT_EQ(cell[out], expect[out]) << "run " << run << " of " << tasks << " tasks";
    }
    const std::vector<int64_t> before = cell[0];
    pool.Run(0, [&cell](int32_t) { cell[0][0] = -1; });  // no task, no call
    EXPECT_EQ(cell[0], before);
  }
}

}  // namespace

// Posted runs: the caller goes on while the workers draw, and what the
// tasks wrote is seen after Wait, by the next posted run or Run (each waits
// for the one before), and after the pool is gone (its end waits too).
// Without workers Post runs the tasks itself.
TEST(SoftPool, PostedRunsFinishBeforeTheNextRunAndAreSeenAfterWait) {
  struct Case {
    const char* name;
    int32_t workers;
    std::chrono::nanoseconds spin;
  };
  const Case cases[] = {
      {"no workers", 0, soft::Pool::kSpin},
      {"workers asleep before every run", 3, 0ns},
      {"workers spinning through every run", 3, 10s},
  };
  constexpr int32_t kTasks = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unsigned cells: the values wrap (tripled each run) without overflow.
    std::vector<uint64_t> cell[2], expect[2];
    for (int h = 0; h < 2; ++h) cell[h] = expect[h] = std::vector<uint64_t>(kTasks + 1, 0);
    {
      soft::Pool pool(c.workers, c.spin);
      for (int32_t run = 0; run < 300; ++run) {
        const int32_t tasks = 1 + (run * 29) % kTasks;
        const uint64_t weight = uint64_t(run) + 1;
        const int out = run & 1;
        auto step = [weight](const std::vector<uint64_t>& in, std::vector<uint64_t>& to, int32_t t) {
          to[t] = in[t] * 3 + weight * uint64_t(t + 1) + (in[t + 1] & 1);
        };
        // Posted (its function a copy the pool keeps), or run in place; a
        // run reads the cells the one before wrote.
        if (run % 3 != 2)
          pool.Post(tasks, [&cell, step, out](int32_t t) { step(cell[1 - out], cell[out], t); });
        else
          pool.Run(tasks, [&cell, &step, out](int32_t t) { step(cell[1 - out], cell[out], t); });
        for (int32_t t = 0; t < tasks; ++t) step(expect[1 - out], expect[out], t);
        if (run % 7 == 0) {
          pool.Wait();
          ASSERT_EQ(cell[out], expect[out]) << "run " << run << " of " << tasks << " tasks";
        }
      }
    }  // the last posted run is waited for by the pool's end
    EXPECT_EQ(cell[0], expect[0]);
    EXPECT_EQ(cell[1], expect[1]);
  }
}
