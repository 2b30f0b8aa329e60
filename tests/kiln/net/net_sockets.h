// Helpers of the socket tests: a real-time network clock (1 ms ticks) and
// bounded waits, plus raw loopback sockets that play the far end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/net/netdev.h"

namespace socktest {

inline int32_t ms_now() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
inline int32_t ms_rate() { return 1000; }
inline int32_t ms_wait() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
inline const NetClock kRealClock{ms_now, ms_rate, ms_wait};

struct ClockScope {
  const NetClock* old;
  ClockScope() : old(NETDEV_setclock(&kRealClock)) {}
  ~ClockScope() { NETDEV_setclock(old); }
};

// The least time a wait gives its condition: a bound only ends a wait that
// went wrong, and a machine under heavy load may take many times the usual
// time to get there.
constexpr int32_t kLeastWaitMs = 60000;

// Waits until the condition holds (at most the given time of real time, or
// kLeastWaitMs when that is longer).
inline bool wait_for(const std::function<bool()>& condition, int32_t ms = 5000) {
  const int32_t end = ms_now() + std::max(ms, kLeastWaitMs);
  while (!condition()) {
    if (ms_now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A wait-abort callback that gives up once the wait has lasted the given
// time.  A wait is known by its device, the test and the thread; a device
// that a later test (or a later wait in the same test) places at the same
// address starts a wait of its own: the test's name tells tests apart, and a
// thread that has not asked for a second is in a new wait.
template <int32_t Ms>
int32_t abort_after(NetDevice* d) {
  static thread_local int32_t start = 0;
  static thread_local int32_t last = 0;
  static thread_local NetDevice* who = nullptr;
  static thread_local const ::testing::TestInfo* test = nullptr;
  const ::testing::TestInfo* now_test = ::testing::UnitTest::GetInstance()->current_test_info();
  const int32_t now = ms_now();
  if (who != d || test != now_test || now - last > 1000) {
    who = d;
    test = now_test;
    start = now;
  }
  last = now;
  return now - start > Ms ? 1 : 0;
}

inline int32_t abort_after_5s(NetDevice* d) { return abort_after<5000>(d); }

struct Inbox {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> got;
  std::atomic<int32_t> closed{0};
  size_t size() {
    std::lock_guard<std::mutex> h(lock);
    return got.size();
  }
};
inline int32_t take(NetDevice* d, const void* data, int32_t n) {
  Inbox* in = static_cast<Inbox*>(d->user);
  std::lock_guard<std::mutex> h(in->lock);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  in->got.emplace_back(p, p + n);
  return 1;
}
inline void note_closed(NetDevice* d) { static_cast<Inbox*>(d->user)->closed++; }

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

// A burst of TCP connections to the loopback port, all started at once, one
// thread each, far faster than a listening socket takes them (the kernel
// sends again the calls it dropped): each sends `bytes` as soon as it is
// connected and closes at once, every third resetting instead.  A call not
// answered within `ms` is given up.  How many sent.
inline int hello_burst(uint16_t port, const std::vector<uint8_t>& bytes, int count, int32_t ms) {
  const sockaddr_in to = loopback(port);
  std::atomic<int> sent{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < count; ++i)
    callers.emplace_back([&, i] {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) return;
      const timeval limit{ms / 1000, (ms % 1000) * 1000};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
          send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
        ++sent;
      if (i % 3 == 2) {
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      close(fd);
    });
  for (std::thread& t : callers) t.join();
  return sent.load();
}

// Reads exactly n bytes (bounded wait); the bytes read.
inline std::vector<uint8_t> read_exact(int fd, size_t n, int32_t ms = 5000) {
  std::vector<uint8_t> out;
  const int32_t end = ms_now() + ms;
  while (out.size() < n && ms_now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    uint8_t buf[2048];
    const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

}  // namespace socktest
