// tsan: the network session's seat and connection words, written by the receive thread while the frontend reads the local car index
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frontend/common/base/fe_datastream.h"
#include "game/common/net/net_session.h"

namespace {

TEST(LocalCarThreads, TheAnswerIsAlwaysASeatOrZeroWhileTheReceiveThreadChangesIt) {
  NetSession s;
  s.hasConnection.store(true);
  s.localSlot.store(3);
  NetSession_Register(&s);
  std::atomic<bool> started{false}, done{false};
  // As the receive thread does: seated, the lists cleared (-2), seated
  // again, now and then a lost or closing connection.
  std::thread receive([&] {
    started.store(true);
    for (uint32_t i = 0; i < 4000000; ++i) {
      s.localSlot.store((i & 1) ? -2 : 3);
      if ((i & 1023) == 0) {
        s.dropped.store((i & 2048) != 0);
        s.closing.store((i & 4096) != 0);
      }
    }
    done.store(true);
  });
  while (!started.load()) std::this_thread::yield();
  int32_t other = 0;
  while (!done.load() && other == 0) {
    const int32_t car = FEComms_GetLocalCarIndex();
    if (car != 0 && car != 3) other = car;
  }
  receive.join();
  NetSession_Register(nullptr);
  EXPECT_EQ(other, 0) << "an index that was never a seat";
}

}  // namespace
