// tsan: the engine audio's state ring between the main thread and the mixing thread.
// The engine audio's state ring, shared by the car-audio step on the main
// thread (AudioEngine_Update writes states and runs the service) and the
// sound library's mixing thread (the service as a per-tick hook reads them
// and drives the layer voices).  Built a second time with ThreadSanitizer
// (test_audio_tsan), where any data race fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_engine.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tools/lib/audio_writer.h"

namespace {

TEST(AudioEngineRing, UpdatesOnTheMainThreadWhileTheMixingThreadServices) {
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  sndprobereset();
  SNDsetdevice(dev.get());
  SNDsetmanual(0);
  SNDCAPS caps;
  ASSERT_EQ(SNDcaps(&caps), 0);
  caps.mixsleep = 1;
  caps.swvoices = 64;
  SNDconfigure(&caps);
  std::vector<uint8_t> arena(262144);
  ASSERT_EQ(SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0), 0);
  const std::vector<uint8_t> image = tools::engine_bank(12);
  int32_t bank = -1;
  ASSERT_GE(SNDbankadd(&bank, image.data(), image.size()), 7);

  // Record 0 by hand: eight exterior layers over the whole speed range.
  EngineAudio& e = AudioEngine_Record(0);
  e = EngineAudio{};
  const int32_t defaults[13] = {50, 0, 70, 20, 64, 128, 128, 170, 80, 104, 25, 220, 30};
  std::copy(std::begin(defaults), std::end(defaults), e.params);
  e.bank = bank;
  e.finished = true;
  e.tables.assign(512, 100);
  for (int32_t j = 0; j < 16; ++j) {
    e.layers[j].sample = static_cast<int8_t>(j % 6);
    e.layers[j].first = 0;
    e.layers[j].end = 512;
    e.layers[j].data = 0;
  }
  e.loaded = true;
  AudioEngine_StartService();

  std::atomic<bool> stop{false};
  std::thread stepper([&] {
    while (!stop.load()) {
      dev->step(64);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (int i = 0; i < 600; ++i) {
    AudioEngine_Update(0, 800, (i * 331) % 120000, (i * 7) % 256, 2 + i % 2, 0x10000, (i * 977) & 0xFFFF,
                       (i * 113) % 65536);
    if (i % 97 == 0) AudioEngine_StopVoices();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The mixing thread has run its ticks (bounded wait).
  uint32_t ticks = 0;
  for (int k = 0; k < 5000 && ticks < 10; ++k) {
    sndlock();
    ticks = sndlib().tickcount;
    sndunlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(ticks, 10u);
  // Some layer sounded: the states reached the voices.
  int32_t loudest = 0;
  sndlock();
  for (int32_t v : e.volume) loudest = std::max(loudest, v);
  sndunlock();
  EXPECT_GT(loudest, 0);
  stop.store(true);
  stepper.join();
  AudioEngine_StopService();
  AudioEngine_StopVoices();
  e = EngineAudio{};
  SNDbankremove(bank);
  EXPECT_GE(SNDshutdown(), 0);
  SNDsetdevice(nullptr);
}

}  // namespace
