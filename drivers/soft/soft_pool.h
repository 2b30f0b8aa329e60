// The drawing threads of the software rasterizer.
#pragma once

#include <atomic>
#include <chrono>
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
//
// A frame is drawn as a handful of runs a few microseconds apart, so a
// worker that has run out of tasks spins for a while (`spin`) watching for
// the next run before it sleeps: the runs of one frame then wake the
// workers once, and a run finds them already awake.  The caller likewise
// spins a while for the last tasks to finish before it sleeps.  Run, Post
// and Wait are called by one thread at a time (the caller).
class Pool {
 public:
  static constexpr std::chrono::microseconds kSpin{200};
  explicit Pool(int32_t threads, std::chrono::nanoseconds spin = kSpin);  // workers besides the caller
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  int32_t Threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
  void Run(int32_t tasks, const std::function<void(int32_t)>& fn);
  // Offers tasks to the workers and returns at once; the caller may go on
  // with other work.  The pool keeps fn until they are done.  Wait takes
  // the tasks still unclaimed and waits for the rest; Run and Post wait for
  // them first.  Without workers Post runs the tasks itself.
  void Post(int32_t tasks, std::function<void(int32_t)> fn);
  void Wait();

 private:
  void Work();
  // The next job word other than seen (or any word once stopping).
  uint64_t Await(uint64_t seen);
  // Claims the next task of generation gen (false: none left there).
  bool Claim(uint32_t gen, int32_t tasks, int32_t* task);
  void Finish(int32_t tasks);
  // Offers generation gen's tasks; waits (spinning, then asleep) until
  // they are finished.
  uint32_t Offer(int32_t tasks, const std::function<void(int32_t)>* fn);
  void AwaitFinished(int32_t tasks);
  const std::chrono::nanoseconds spin_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint32_t generation_ = 0;  // the caller's only
  // The posted run not yet waited for: its task count (0: none) and its
  // function (the caller's only).
  int32_t posted_ = 0;
  uint32_t posted_gen_ = 0;
  std::function<void(int32_t)> posted_fn_;
  // The run on offer: generation in the high half, task count in the low
  // half, so a worker reads the two together.
  std::atomic<uint64_t> job_{0};
  // The task function of the generation in next_; read only after a task
  // of that generation was claimed, while it cannot change.
  std::atomic<const std::function<void(int32_t)>*> fn_{nullptr};
  // Generation in the high half, next task in the low half: a worker that
  // looks late cannot take a task of a later generation with the count it
  // read for an earlier one.
  std::atomic<uint64_t> next_{0};
  std::atomic<int32_t> finished_{0};  // tasks of this generation done
  std::atomic<int32_t> sleepers_{0};  // workers asleep on wake_ (or going to)
  std::atomic<bool> waiting_{false};  // the caller asleep on done_ (or going to)
  std::atomic<bool> stop_{false};
};

}  // namespace soft
