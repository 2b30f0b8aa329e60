// The drawing threads of the software rasterizer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace soft {

// A fixed set of worker threads that run numbered tasks; the calling
// thread takes tasks too, and Run returns when every task is done.  Run
// waits for the tasks only, not for every worker to wake: on a busy
// machine a worker that is not scheduled in time simply takes no task.
class Pool {
 public:
  explicit Pool(int32_t threads);  // workers besides the caller
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  int32_t Threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
  void Run(int32_t tasks, const std::function<void(int32_t)>& fn);

 private:
  void Work();
  // Claims the next task of generation gen (false: none left there).
  bool Claim(uint32_t gen, int32_t tasks, int32_t* task);
  void Finish(int32_t tasks);
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int32_t)>* fn_ = nullptr;  // under mutex_
  int32_t tasks_ = 0;                                 // under mutex_
  uint32_t generation_ = 0;                           // under mutex_
  bool stop_ = false;                                 // under mutex_
  // Generation in the high half, next task in the low half: a worker that
  // wakes late cannot take a task of a later generation with the task
  // function it read for an earlier one.
  std::atomic<uint64_t> next_{0};
  std::atomic<int32_t> finished_{0};  // tasks of this generation done
};

}  // namespace soft
