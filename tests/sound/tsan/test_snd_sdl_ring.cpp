// tsan: the SDL output callback and the mixing thread share the ring of mixed spans.
// The SDL device's output hand-over on SDL's dummy driver, whose thread
// calls the output callback in real time.  Built a second time with
// ThreadSanitizer (test_sound_tsan): the mixer's side and the callback share
// the ring and the list of mixed spans.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sound/snd_device.h"

#if KILN_HAVE_SDL2
#include <SDL.h>

namespace {

class SndSdlRing : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    old_ = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dev_ = SNDdevicesdl();
    ASSERT_NE(dev_, nullptr);
    if (dev_->open(22050, 2, 4096) != 0) GTEST_SKIP() << "SDL's dummy audio driver does not open here";
    ASSERT_EQ(dev_->play(), 0);
  }
  void TearDown() override {
    if (dev_) dev_->close();
    dev_.reset();
    if (old_.empty())
      unsetenv("SDL_AUDIODRIVER");
    else
      setenv("SDL_AUDIODRIVER", old_.c_str(), 1);
  }
  // Waits (bounded) until the play cursor leaves `from`.
  bool PlayMovesFrom(int32_t from) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int32_t play = 0, write = 0;
      dev_->cursors(&play, &write);
      if (play != from) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::unique_ptr<SndDevice> dev_;
  std::string old_;
};

// While the mixer holds the ring for a whole mix, the device's thread goes
// on playing: the play cursor moves (silence where nothing was handed over).
TEST_F(SndSdlRing, TheCallbackDoesNotWaitWhileTheMixerHoldsTheRing) {
  int32_t play = 0, write = 0;
  dev_->cursors(&play, &write);
  int16_t* out = dev_->lock(write, 64);
  ASSERT_NE(out, nullptr);
  for (int32_t i = 0; i < 128; ++i) out[i] = static_cast<int16_t>(i + 1);
  const bool moved = PlayMovesFrom(play);
  dev_->unlock();
  EXPECT_TRUE(moved) << "the play cursor stayed at " << play << " while the ring was held";
}

// A mixer thread writes ahead of the write cursor as the library's does,
// while SDL's thread takes the frames: the cursors keep moving and every
// region is written whole (ThreadSanitizer checks the hand-over).
TEST_F(SndSdlRing, AMixerThreadAndTheCallbackShareTheRing) {
  std::thread mixer([this] {
    int64_t next = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      int32_t play = 0, write = 0;
      dev_->cursors(&play, &write);
      int32_t from = next < 0 ? write : static_cast<int32_t>(next % 4096);
      int32_t count = ((write + 512 - from) % 4096 + 4096) % 4096;
      if (count > 1024) count = 0;
      count = std::min(count, 4096 - from);
      if (count > 0) {
        int16_t* out = dev_->lock(from, count);
        ASSERT_NE(out, nullptr);
        for (int32_t i = 0; i < 2 * count; ++i) out[i] = static_cast<int16_t>(1000 + (from + i / 2) % 4096);
        dev_->unlock();
        next = from + count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int32_t play = 0, write = 0;
  dev_->cursors(&play, &write);
  EXPECT_TRUE(PlayMovesFrom(play));
  mixer.join();
}

}  // namespace

#endif
