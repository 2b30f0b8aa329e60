/*
 * Keeps the network core moving from a background thread between construction and destruction; the
 * clock it installs is shared by the whole core, so use one pump at a time.
 */
#include "tools/lib/net_sessionpump.h"

#include <chrono>

#include "game/common/net/net_session.h"
#include "kiln/net/netdev.h"

namespace {
int32_t MsNow() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
int32_t MsRate() { return 1000; }
int32_t MsWait() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
const NetClock kMsClock{MsNow, MsRate, MsWait};
}  // namespace

NetSessionPump::NetSessionPump() {
  NETDEV_setclock(&kMsClock);
  CONNpackettimeout.store(15 * 1000);
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      NETDEV_pollall();
      NetSession_TimerTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

NetSessionPump::~NetSessionPump() {
  stop_.store(true);
  // Joined before the clock is cleared, so no poll runs while it is replaced.
  thread_.join();
  NETDEV_setclock(nullptr);
}
