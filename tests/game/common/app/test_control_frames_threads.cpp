// tsan: the control-frame ring between a producer thread and the race loop.
// The control-frame ring between a producer thread (the timer thread's game
// clock) and the consumer (the race loop on the main thread): every frame
// arrives once, in order, across many wraps of the ring, and a full ring
// holds the producer back instead of overwriting.  The thread sanitizer
// build checks the hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "game/common/app/control_frames.h"
#include "tests/common/error_capture.h"

namespace {

ControlState Numbered(uint32_t n) {
  return ControlState{uint8_t(n & 0xF8), int8_t(n >> 8), uint8_t(n), uint8_t(n >> 16)};
}

TEST(ControlFrameRing, ProducerAndConsumerThreadsHandOverEveryFrame) {
  testing_support::clear_errors();
  ControlFramesSetup setup;
  setup.playerCars = 1;
  ControlFrames_Prepare(setup);
  ControlFrames_Reset();
  constexpr uint32_t kFrames = 20000;  // about 156 wraps of the 128 slots
  std::atomic<uint32_t> published{0};
  std::atomic<uint32_t> refused{0};
  std::thread producer([&] {
    for (uint32_t k = 1; k <= kFrames; ++k) {
      while (!ControlFrames_Put(0, Numbered(k))) {
        refused.fetch_add(1);
        std::this_thread::yield();
      }
      published.store(k, std::memory_order_release);
    }
  });
  uint32_t wrong = 0;
  const int32_t consumed0 = ControlFrames_Consumed();
  ControlFrames_Advance(0);  // the neutral first frame frees slot 0
  EXPECT_TRUE(ControlFrames_Get(0) == ControlState{});
  for (uint32_t k = 1; k <= kFrames; ++k) {
    while (published.load(std::memory_order_acquire) < k) std::this_thread::yield();
    ControlFrames_Advance(k);
    if (!(ControlFrames_Get(0) == Numbered(k)) && ++wrong <= 5)
      ADD_FAILURE() << "frame " << k << " lost or out of order";
    // Let the producer run ahead now and then, so that it meets a full ring.
    if (k % 1000 == 0)
      while (published.load(std::memory_order_acquire) < std::min(kFrames, k + 127))
        std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ControlFrames_Consumed() - consumed0, static_cast<int32_t>(kFrames) + 1);
  EXPECT_GT(refused.load(), 0u);  // the full ring held the producer back
  EXPECT_TRUE(testing_support::errors().empty());
}

}  // namespace
