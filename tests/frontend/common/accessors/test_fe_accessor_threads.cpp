// tsan: the network session's connection, admission and end words and its player list, written by the receive thread while accessors decide whether to share
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "frontend/common/accessors/fe_accessor.h"
#include "game/common/net/net_session.h"
#include "tests/common/error_capture.h"

namespace {

NetPlayer Seat(int32_t slot) {
  NetPlayer p;
  p.slot = slot;
  return p;
}

TEST(AccessorThreads, SharingReadsTheSessionWhileItsReceiveThreadChangesIt) {
  NetSession s;
  s.hasConnection.store(true);
  s.joined.store(true);
  s.localSlot.store(1);
  s.players = {Seat(1), Seat(2)};
  NetSession_Register(&s);
  FEAccessor_SetSession(nullptr);
  AccessorRegistry_Create();
  {
    // No setup key: nothing is sent, only the decision is made.
    FEPositionableAccessor hostOnly("Track1.Laps", 0, 5, kFEAccessorSharedHost, false, nullptr, nullptr);
    std::atomic<bool> started{false}, done{false};
    // As the receive thread does: the host leaves and comes back (the list
    // rebuilt under the lock), the game's state message arrives, the link
    // is lost and found.
    std::thread receive([&] {
      started.store(true);
      for (uint32_t i = 0; i < 200000; ++i) {
        {
          std::lock_guard<std::recursive_mutex> g(s.lock);
          s.players = (i & 1) ? std::vector<NetPlayer>{Seat(2), Seat(1)} : std::vector<NetPlayer>{Seat(1), Seat(2)};
        }
        if ((i & 255) == 0) {
          s.joined.store((i & 512) == 0);
          s.dropped.store((i & 1024) != 0);
        }
      }
      done.store(true);
    });
    while (!started.load()) std::this_thread::yield();
    while (!done.load()) {
      (void)hostOnly.ShouldShare();
      hostOnly.NextWrap();
    }
    receive.join();
    // Settled: the first player is this machine, admitted, not ended.
    s.joined.store(true);
    s.dropped.store(false);
    s.players = {Seat(1), Seat(2)};
    EXPECT_TRUE(hostOnly.ShouldShare());
    s.players = {Seat(2), Seat(1)};
    EXPECT_FALSE(hostOnly.ShouldShare());
  }
  AccessorRegistry_Destroy();
  NetSession_Register(nullptr);
}

}  // namespace
