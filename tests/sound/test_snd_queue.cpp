// Sample queues and voice capture on the stepped null device.
#include <cmath>
#include <cstring>

#include "sound/snd_mixer.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"

namespace {

// Drives sample queues and voice capture through their calls and checks the return codes, the
// callbacks and the sound itself. A queue test creates a queue in the fixture's memory, ties it to
// a voice with SNDqueueplay and adds buffers; most then step the output and compare the device
// ring with the samples put in. The callbacks are plain functions, so they leave their findings in
// these globals. Capture tests feed samples to the device, run it and collect finished records
// with SNDcaptureget.
std::vector<const void*> g_released;
int32_t g_played = 0;
void onrelease(const void* p) { g_released.push_back(p); }
void onplayed(int32_t, int32_t frames) { g_played += frames; }

class SndQueueTest : public SndTest {
 protected:
  void SetUp() override {
    g_released.clear();
    g_played = 0;
  }
  alignas(16) uint8_t mem_[4096] = {};
};

// Fills a descriptor that points into data without copying it, so the vector must stay alive and
// unresized until the queue lets go. Samples take two bytes: 100 of them give 200.
SNDQUEUEBUF buffer(const std::vector<int16_t>& data) {
  SNDQUEUEBUF b{};
  b.length = static_cast<int32_t>(data.size());
  b.data[0] = data.data();
  b.bytes = static_cast<int32_t>(data.size() * 2);
  return b;
}

TEST_F(SndQueueTest, CapacityFourTakesThreeBuffers) {
  start();
  const int32_t q = SNDqueuecreate(onrelease, onplayed, mem_, SNDqueuesize(4));
  ASSERT_GE(q, 0);
  SNDFORMAT f{22050, 1, 0};
  SNDSAMPLEHDR h;
  SNDsamplehdrinit(&h);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t handle = SNDqueueplay(q, &f, &h, &p);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(sndlib().voices[handle & 255].priority, 101);
  std::vector<int16_t> a(100, 1);
  EXPECT_EQ(SNDqueuefree(q), 3);
  SNDQUEUEBUF b = buffer(a);
  // A successful add returns how many buffers were already waiting. Nothing is stepped in this
  // test, so all three stay pending: 3 x 100 = 300 samples.
  EXPECT_EQ(SNDqueueadd(q, &b), 0);
  EXPECT_EQ(SNDqueueadd(q, &b), 1);
  EXPECT_EQ(SNDqueueadd(q, &b), 2);
  EXPECT_EQ(SNDqueuefree(q), 0);
  EXPECT_EQ(SNDqueueadd(q, &b), SND_ERR_FULL);
  EXPECT_EQ(SNDqueuepending(q), 300);
  // A buffer shorter than its length says is refused.
  b.bytes = 199;
  testing_support::clear_errors();
  // 100 samples need 200 bytes. The queue is still full, yet the answer is not SND_ERR_FULL, so
  // the buffer check comes before the check for room.
  EXPECT_EQ(SNDqueueadd(q, &b), SND_ERR_HANDLE);
  EXPECT_TRUE(testing_support::error_contains("SNDqueueadd - BUFFER"));
  // Unaligned or too small memory is refused.
  EXPECT_EQ(SNDqueuecreate(nullptr, nullptr, mem_ + 4, 1000), SND_ERR_QUEUEMEM);
  // One slot of the capacity stays unused, so a capacity of 1 could hold no buffer.
  EXPECT_EQ(SNDqueuecreate(nullptr, nullptr, mem_, SNDqueuesize(1)), SND_ERR_QUEUEMEM);
  // The buffers stay the caller's until released: stop before they go.
  EXPECT_EQ(SNDqueuestop(q), 0);
  EXPECT_EQ(SNDqueuedestroy(q), 0);
}

TEST_F(SndQueueTest, BuffersAreReleasedWhenTheNextIsTaken) {
  SndConfig c;
  c.speakers = 1;
  start(c);
  const int32_t q = SNDqueuecreate(onrelease, onplayed, mem_, SNDqueuesize(8));
  SNDFORMAT f{22050, 1, 0};
  SNDSAMPLEHDR h;
  SNDsamplehdrinit(&h);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  ASSERT_GE(SNDqueueplay(q, &f, &h, &p), 0);
  std::vector<int16_t> b0(300, 100), b1(300, 200), b2(300, 300);
  // x ends with each pass, but b0 to b2 must live until the queue is stopped. Their values show
  // which buffer a frame came from.
  for (auto* b : {&b0, &b1, &b2}) {
    SNDQUEUEBUF x = buffer(*b);
    ASSERT_GE(SNDqueueadd(q, &x), 0);
  }
  SNDoutstep();   // 432 frames: takes b0 (nothing released) and b1 (releases b0)
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0], b0.data());
  int16_t* ring = dev_->lock(0, 432);
  EXPECT_EQ(ring[0], 100);
  EXPECT_EQ(ring[299], 100);
  EXPECT_EQ(ring[300], 200);
  dev_->unlock();
  // Stopping releases the playing buffer exactly once.
  EXPECT_EQ(SNDqueuestop(q), 0);
  // b1 had played 432 - 300 = 132 of its frames. b2 was still waiting and gets no callback, so a
  // caller can't count on one release for each buffer added.
  ASSERT_EQ(g_released.size(), 2u);
  EXPECT_EQ(g_released[1], b1.data());
  EXPECT_EQ(SNDqueuestop(q), 0);
  EXPECT_EQ(g_released.size(), 2u);
  EXPECT_EQ(SNDqueuedestroy(q), 0);
  EXPECT_EQ(SNDqueuefree(q), SND_ERR_HANDLE);
}

TEST_F(SndQueueTest, PlayedFramesAreReportedAndTheQueueRunsDry) {
  SndConfig c;
  c.speakers = 1;
  start(c);
  const int32_t q = SNDqueuecreate(onrelease, onplayed, mem_, SNDqueuesize(8));
  SNDFORMAT f{22050, 1, 0};
  SNDSAMPLEHDR h;
  SNDsamplehdrinit(&h);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  ASSERT_GE(SNDqueueplay(q, &f, &h, &p), 0);
  std::vector<int16_t> b0(500, 7);
  SNDQUEUEBUF x = buffer(b0);
  SNDqueueadd(q, &x);
  run(10);
  EXPECT_EQ(g_played, 500);
  EXPECT_EQ(SNDqueueplaying(q), 0);
  EXPECT_EQ(SNDqueuepending(q), 0);
}

TEST_F(SndQueueTest, AdpcmEntryOfThirtySamples) {
  SndConfig c;
  c.speakers = 1;
  start(c);
  const int32_t q = SNDqueuecreate(onrelease, onplayed, mem_, SNDqueuesize(8));
  SNDFORMAT f{22050, 1, 3};
  SNDSAMPLEHDR h;
  SNDsamplehdrinit(&h);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  ASSERT_GE(SNDqueueplay(q, &f, &h, &p), 0);
  // At 15 bytes for 28 samples, 30 samples take two blocks, 30 bytes, plus 4 bytes of history: 34.
  // The last 26 samples of the second block are padding and must not be heard, hence the zeros
  // checked from ring[30].
  std::vector<int16_t> src(30);
  for (int i = 0; i < 30; ++i) src[static_cast<size_t>(i)] = static_cast<int16_t>(1000 * std::sin(i * 0.3));
  std::vector<float> rec;
  std::vector<uint8_t> entry = {0, 0, 0, 0};   // history y1, y2
  const std::vector<uint8_t> blocks = tools::adpcm_encode(src, &rec);
  entry.insert(entry.end(), blocks.begin(), blocks.end());
  ASSERT_EQ(entry.size(), 4u + 30u);
  SNDQUEUEBUF x{};
  x.length = 30;
  x.data[0] = entry.data();
  x.bytes = static_cast<int32_t>(entry.size());
  ASSERT_EQ(SNDqueueadd(q, &x), 0);
  x.bytes = 33;
  EXPECT_EQ(SNDqueueadd(q, &x), SND_ERR_HANDLE);   // a block short
  SNDoutstep();
  int16_t* ring = dev_->lock(0, 432);
  // ADPCM is lossy, so the ring is held against the encoder's reconstruction, not against src.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ring[i], static_cast<int16_t>(std::nearbyint(rec[static_cast<size_t>(i)]))) << i;
  for (int i = 30; i < 60; ++i) EXPECT_EQ(ring[i], 0) << i;
  dev_->unlock();
}

// ---- Capture -----------------------------------------------------------------------

class SndCaptureTest : public SndTest {};

TEST_F(SndCaptureTest, RecordsHoldTheCapturedSamples) {
  start();
  alignas(8) static uint8_t ring[8192];
  EXPECT_EQ(SNDcapturestop(), SND_ERR_NOTSTARTED);
  EXPECT_EQ(SNDcaptureget(), nullptr);
  EXPECT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 16}, ring, sizeof ring), SND_ERR_CAPTURE);
  EXPECT_EQ(SNDcapturestop(), SND_ERR_NOTSTARTED);   // stayed off
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring, sizeof ring), 0);
  std::vector<int16_t> pulse(1000);
  // Apart from the spikes each sample equals its own index, so a lost or shifted one shows up in
  // the comparison.
  for (int i = 0; i < 1000; ++i) pulse[static_cast<size_t>(i)] = static_cast<int16_t>(i % 50 == 0 ? 20000 : i);
  dev_->feed(pulse.data(), 100);   // less than one record
  run(2);
  EXPECT_EQ(SNDcaptureget(), nullptr);
  // The first record spans both feeds: 100 samples from the first and 60 from this one.
  dev_->feed(pulse.data() + 100, 900);
  run(2);
  std::vector<int16_t> got;
  while (const SNDCAPRECORD* r = SNDcaptureget()) {
    EXPECT_EQ(r->samples, 160u);
    EXPECT_EQ(r->bytes, 320);
    EXPECT_EQ(r->format.code, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(r->data), reinterpret_cast<const uint8_t*>(r) + 32);
    const int16_t* s = reinterpret_cast<const int16_t*>(r->data);
    got.insert(got.end(), s, s + 160);
  }
  ASSERT_EQ(got.size(), 960u);   // six whole records of the 1000 samples
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pulse[i]) << i;
  EXPECT_EQ(SNDcapturestop(), 0);
}

TEST_F(SndCaptureTest, RingTooSmallForTwoRecordsStaysEmpty) {
  start();
  alignas(8) static uint8_t ring[1024];
  const int32_t rec = SNDcapturerecordsize(160);
  // Eight bytes short of two records. The start still succeeds, so a caller sees the shortage only
  // as records that never come.
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring, 2 * rec - 8), 0);
  std::vector<int16_t> s(2000, 5);
  dev_->feed(s.data(), 2000);
  run(4);
  EXPECT_EQ(SNDcaptureget(), nullptr);
  SNDcapturestop();
}

}  // namespace
