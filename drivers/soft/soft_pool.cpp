// The drawing threads; see soft_pool.h.
#include "drivers/soft/soft_pool.h"

namespace soft {

Pool::Pool(int32_t threads) {
  for (int32_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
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

void Pool::Finish(int32_t tasks) {
  if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.notify_one();
  }
}

void Pool::Work() {
  uint32_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    const std::function<void(int32_t)>* fn = fn_;
    const int32_t tasks = tasks_;
    lock.unlock();
    // The function stays alive while a task of its generation is unfinished.
    for (int32_t t; Claim(seen, tasks, &t);) {
      (*fn)(t);
      Finish(tasks);
    }
    lock.lock();
  }
}

void Pool::Run(int32_t tasks, const std::function<void(int32_t)>& fn) {
  if (tasks <= 0) return;
  uint32_t gen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gen = ++generation_;
    fn_ = &fn;
    tasks_ = tasks;
    finished_.store(0, std::memory_order_relaxed);
    next_.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);
  }
  wake_.notify_all();
  for (int32_t t; Claim(gen, tasks, &t);) {
    fn(t);
    Finish(tasks);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == tasks; });
  fn_ = nullptr;
}

}  // namespace soft
