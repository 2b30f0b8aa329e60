// tsan: the sound library's mixing thread and its callers.
// The mixing thread on the null device while the main thread plays, changes
// and stops sounds, feeds a queue and takes capture records, and a third
// thread moves the device's cursors.  Built a second time with
// ThreadSanitizer (test_sound_tsan), where any data race fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_codec_writer.h"

namespace {

// Atomic, so the callback can count from whichever thread releases a buffer without taking a lock.
std::atomic<int32_t> g_releases{0};
void onrelease(const void*) { g_releases.fetch_add(1); }

TEST(SndThread, MixingThreadOnTheNullDevice) {
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  sndprobereset();
  // The library gets a raw pointer while dev keeps ownership, so the device has to outlive the
  // mixing thread. That is why the test ends with SNDshutdown and then SNDsetdevice(nullptr),
  // before dev goes out of scope.
  SNDsetdevice(dev.get());
  SNDsetmanual(0);
  SNDCAPS caps;
  ASSERT_EQ(SNDcaps(&caps), 0);
  caps.mixsleep = 1;
  caps.swvoices = 8;
  SNDconfigure(&caps);
  std::vector<uint8_t> arena(262144);
  ASSERT_EQ(SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0), 0);
  const std::vector<uint8_t> image = tools::bnk_sample_bank();
  int32_t bank = -1;
  ASSERT_EQ(SNDbankadd(&bank, image.data(), image.size()), 8);

  std::atomic<bool> stop{false};
  // Stands in for the hardware clock: each pass advances the device by 64 and feeds as many
  // microphone samples. The lambda captures dev and stop by reference, so it must be joined before
  // either is destroyed.
  std::thread stepper([&] {
    std::vector<int16_t> mic(64, 300);
    while (!stop.load()) {
      dev->step(64);
      dev->feed(mic.data(), 64);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  alignas(16) static uint8_t qmem[4096];
  const int32_t q = SNDqueuecreate(onrelease, nullptr, qmem, SNDqueuesize(8));
  ASSERT_GE(q, 0);
  SNDFORMAT f{22050, 1, 0};
  SNDSAMPLEHDR hdr;
  SNDsamplehdrinit(&hdr);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  ASSERT_GE(SNDqueueplay(q, &f, &hdr, &p), 0);
  // 512 samples of 16 bits make the 1024 bytes given with each queue entry. Every entry points at
  // this one block, which nothing writes to after its construction.
  static std::vector<int16_t> block(512, 1000);
  alignas(8) static uint8_t ring[16384];
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring, sizeof ring), 0);

  int32_t records = 0;
  for (int i = 0; i < 400; ++i) {
    // A negative result means no handle was given, and the round then skips the per-sound calls.
    // Failure is tolerated here because the test is about concurrent access, not about every play
    // succeeding.
    const int32_t h = SNDplay(bank, i % 4, &p);
    if (h >= 0) {
      SNDvol(h, i % 128);
      SNDpan(h, (i * 7) % 128);
      SNDpitch(h, 2048 + i * 16);
      // When i is a multiple of 15 both conditions hold, so the fade, like the two queries after
      // it, is called on a handle that was just stopped.
      if (i % 3 == 0) SNDstop(h);
      if (i % 5 == 0) SNDfade(h, 3, -1);
      SNDtimeleft(h);
      SNDdone(h);
    }
    if (SNDqueuefree(q) > 0) {
      SNDQUEUEBUF b{};
      b.length = 512;
      b.data[0] = block.data();
      b.bytes = 1024;
      SNDqueueadd(q, &b);
    }
    SNDqueueplaying(q);
    SNDqueuepending(q);
    while (SNDcaptureget()) ++records;
    SNDoutdelay();
    if (i % 50 == 0) SNDmastervol(100 + i % 27);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The mixing thread has run: wait (bounded) for its ticks.
  uint32_t ticks = 0;
  // Gives up after 5000 sleeps of 1 ms, so a stalled mixer fails the check below instead of
  // hanging the test. The tick count is copied under the library's lock, and the sleep comes after
  // the unlock so that other threads can take it.
  for (int k = 0; k < 5000 && ticks < 10; ++k) {
    sndlock();
    ticks = sndlib().tickcount;
    sndunlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(ticks, 10u);
  // Capture and queue are stopped while the stepper still drives the device, so stopping is
  // exercised under load too. The stepper is joined before the shutdown, so nothing steps the
  // device once the library lets go of it.
  EXPECT_EQ(SNDcapturestop(), 0);
  EXPECT_EQ(SNDqueuestop(q), 0);
  stop.store(true);
  stepper.join();
  SNDbankremove(bank);
  EXPECT_GE(SNDshutdown(), 0);
  SNDsetdevice(nullptr);
  (void)records;
}

// Voice-codec capture started and stopped again and again (the encoder's
// state comes and goes) while the mixing thread pumps it, its frames queued
// on a format-64 voice, and a frame-codec queue voice decoding beside it.
TEST(SndThread, CodecCaptureAndCodecQueues) {
  std::unique_ptr<SndStepDevice> dev = SNDdevicenull();
  sndprobereset();
  SNDsetdevice(dev.get());
  SNDsetmanual(0);
  SNDCAPS caps;
  ASSERT_EQ(SNDcaps(&caps), 0);
  caps.mixsleep = 1;
  caps.swvoices = 8;
  SNDconfigure(&caps);
  std::vector<uint8_t> arena(262144);
  ASSERT_EQ(SNDinit(arena.data(), static_cast<int32_t>(arena.size()), 0), 0);

  std::atomic<bool> stop{false};
  std::thread stepper([&] {
    std::vector<int16_t> mic(160);
    // Pulses at samples 0, 40, 80 and 120. As 160 is a multiple of 40, feeding the buffer
    // repeatedly keeps the spacing even across its ends.
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<int16_t>(i % 40 == 0 ? 12000 : 0);
    while (!stop.load()) {
      dev->step(64);
      dev->feed(mic.data(), 160);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  alignas(16) static uint8_t vmem[8192], fmem[4096];
  const int32_t vq = SNDqueuecreate(nullptr, nullptr, vmem, SNDqueuesize(64));
  const int32_t fq = SNDqueuecreate(nullptr, nullptr, fmem, SNDqueuesize(8));
  ASSERT_GE(vq, 0);
  ASSERT_GE(fq, 0);
  SNDSAMPLEHDR hdr;
  SNDsamplehdrinit(&hdr);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  SNDFORMAT vf{8000, 1, 64}, ff{22050, 1, 4};
  ASSERT_GE(SNDqueueplay(vq, &vf, &hdr, &p), 0);
  ASSERT_GE(SNDqueueplay(fq, &ff, &hdr, &p), 0);
  std::vector<uint8_t> song = {1};
  const std::vector<uint8_t> body = tools::frame_sample_stream(4, 5);
  song.insert(song.end(), body.begin(), body.end());
  // One 14-byte buffer for each of the queue's 64 entries. They are static because the queue
  // entries point into them.
  static std::vector<std::vector<uint8_t>> frames(64, std::vector<uint8_t>(14));
  alignas(8) static uint8_t ring[4096];
  size_t next = 0;
  for (int round = 0; round < 20; ++round) {
    // A start is refused while a capture is running, so this succeeds only if the previous round's
    // stop fully ended its capture.
    ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 64}, ring, sizeof ring), 0);
    for (int i = 0; i < 20; ++i) {
      while (const SNDCAPRECORD* r = SNDcaptureget()) {
        // With the voice queue full the record is dropped, but the loop goes on so that the ring
        // is still drained.
        if (SNDqueuefree(vq) <= 0) continue;
        // The counter runs on across rounds and advances only for queued frames, so buffers are
        // reused in turn: the 65th queued frame goes into buffer 0 again. The record is copied out
        // of the ring because the entry needs its bytes after the ring has moved on.
        std::vector<uint8_t>& f = frames[next++ % frames.size()];
        std::copy(r->data, r->data + 14, f.begin());
        SNDQUEUEBUF b{};
        b.length = 160;
        b.data[0] = f.data();
        b.bytes = 14;
        SNDqueueadd(vq, &b);
      }
      if (SNDqueuefree(fq) > 0) {
        SNDQUEUEBUF b{};
        b.length = 4 * 432;
        // Every entry shares this one stream, which is not modified after it is built and stays
        // alive until after the shutdown.
        b.data[0] = song.data();
        b.bytes = static_cast<int32_t>(song.size());
        SNDqueueadd(fq, &b);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(SNDcapturestop(), 0);
  }
  stop.store(true);
  stepper.join();
  SNDqueuestop(vq);
  SNDqueuestop(fq);
  EXPECT_GE(SNDshutdown(), 0);
  SNDsetdevice(nullptr);
}

}  // namespace
