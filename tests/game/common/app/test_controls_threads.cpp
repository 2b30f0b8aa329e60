// tsan: the key tables written by the window's thread and polled on the timer's.
// Keys written by one thread (the window's) and polled on another (the
// timer's): every tap between two polls is seen as exactly one press.  The
// thread sanitizer build checks the key tables' hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/setup_keys.h"
#include "kiln/cmn/window.h"

TEST(ControlsThreads, EveryTapBetweenPollsIsOnePress) {
  GameClock_Stop();
  Controls_SetSource(nullptr);
  KEY_cleardowntable();
  for (int32_t& b : InputBindings) b = 0;
  InputBindings[518] = kDeviceKey | (0x3F << 8);  // I_TOGGLEHUD on F5
  constexpr int kTaps = 300;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> presses{0};
  std::thread poller([&] {
    while (!stop.load()) {
      Controls_Poll();
      if (Controls_TestAction(GameClock_PollCount(), Controls_InterfaceBit(518), true)) presses.fetch_add(1);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kTaps; ++i) {
    // Down and up again before the next poll: the table alone would miss it.
    KeyDownTable[0x3F].store(1);
    KeyPressTable[0x3F].store(1);
    KeyDownTable[0x3F].store(0);
    // The tap shows in one or two polls (one may be half done); a clear poll
    // follows before the next tap.
    const int32_t at = GameClock_PollCount();
    while (GameClock_PollCount() < at + 3) std::this_thread::yield();
  }
  stop = true;
  poller.join();
  EXPECT_EQ(presses.load(), kTaps);
  InputBindings[518] = 0;
}
