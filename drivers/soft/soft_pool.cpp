// The drawing threads; see soft_pool.h.
#include "drivers/soft/soft_pool.h"

#include <emmintrin.h>

namespace soft {
namespace {

// Calls done() until it is true or spin has passed; the clock is read
// every few dozen polls only.  After the first rounds the thread yields
// between rounds, so on a busy machine a spinning thread gives its
// processor to one with work (another drawing thread among them).
template <typename Done>
bool SpinUntil(std::chrono::nanoseconds spin, Done done) {
  if (spin.count() <= 0) return done();
  const auto end = std::chrono::steady_clock::now() + spin;
  for (int round = 0;; ++round) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
    if (round >= 8) std::this_thread::yield();
  }
}

}  // namespace

Pool::Pool(int32_t threads, std::chrono::nanoseconds spin) : spin_(spin) {
  for (int32_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

Pool::~Pool() {
  Wait();
  stop_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  for (std::thread& t : workers_) t.join();
}

bool Pool::Claim(uint32_t gen, int32_t tasks, int32_t* task) {
  uint64_t v = next_.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(v >> 32) != gen) return false;
    const int32_t t = static_cast<int32_t>(v & 0xffffffffu);
    if (t >= tasks) return false;
    if (next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      *task = t;
      return true;
    }
  }
}

// The last task of a run wakes the caller if it went to sleep.  With the
// caller's store of waiting_ before its load of finished_ (both in the one
// total order), either it sees the count complete or this sees it waiting.
void Pool::Finish(int32_t tasks) {
  if (finished_.fetch_add(1) + 1 == tasks && waiting_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.notify_one();
  }
}

uint64_t Pool::Await(uint64_t seen) {
  uint64_t job = seen;
  auto offered = [&] {
    job = job_.load(std::memory_order_acquire);
    return job != seen || stop_.load(std::memory_order_relaxed);
  };
  if (SpinUntil(spin_, offered)) return job;
  // Asleep: counted before the job word is looked at again, so a run that
  // stores its word and then finds no sleeper cannot be missed.
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, [&] {
    job = job_.load();
    return job != seen || stop_.load();
  });
  sleepers_.fetch_sub(1);
  return job;
}

void Pool::Work() {
  uint64_t seen = 0;
  for (;;) {
    seen = Await(seen);
    if (stop_.load()) return;
    const uint32_t gen = static_cast<uint32_t>(seen >> 32);
    const int32_t tasks = static_cast<int32_t>(seen & 0xffffffffu);
    // Once a task of gen is claimed, Run(gen) cannot return before it is
    // finished, so fn_ holds gen's function throughout.
    for (int32_t t; Claim(gen, tasks, &t);) {
      (*fn_.load(std::memory_order_acquire))(t);
      Finish(tasks);
    }
  }
}

uint32_t Pool::Offer(int32_t tasks, const std::function<void(int32_t)>* fn) {
  const uint32_t gen = ++generation_;
  fn_.store(fn, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  next_.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);
  job_.store(static_cast<uint64_t>(gen) << 32 | static_cast<uint32_t>(tasks));
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  return gen;
}

void Pool::AwaitFinished(int32_t tasks) {
  auto finished = [&] { return finished_.load(std::memory_order_acquire) == tasks; };
  if (SpinUntil(spin_, finished)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.store(true);
  done_.wait(lock, [&] { return finished_.load() == tasks; });
  waiting_.store(false);
}

void Pool::Run(int32_t tasks, const std::function<void(int32_t)>& fn) {
  Wait();
  if (tasks <= 0) return;
  const uint32_t gen = Offer(tasks, &fn);
  for (int32_t t; Claim(gen, tasks, &t);) {
    fn(t);
    Finish(tasks);
  }
  AwaitFinished(tasks);
}

void Pool::Post(int32_t tasks, std::function<void(int32_t)> fn) {
  Wait();
  if (tasks <= 0) return;
  if (workers_.empty()) {
    for (int32_t t = 0; t < tasks; ++t) fn(t);
    return;
  }
  posted_fn_ = std::move(fn);
  posted_ = tasks;
  posted_gen_ = Offer(tasks, &posted_fn_);
}

// The caller takes the tasks no worker has claimed yet (on a busy machine
// the workers may not have been scheduled), then waits for the others.
// Every task has then finished (and with it every call of the function),
// so the function can go.
void Pool::Wait() {
  if (posted_ == 0) return;
  for (int32_t t; Claim(posted_gen_, posted_, &t);) {
    posted_fn_(t);
    Finish(posted_);
  }
  AwaitFinished(posted_);
  posted_ = 0;
  posted_fn_ = nullptr;
}

}  // namespace soft
