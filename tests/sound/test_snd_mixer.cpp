// The software mixer on its own: blocks, clipping, gain ramps, the stop
// fade, interleaving, the resampler and the filters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_codec_writer.h"

namespace {

class SndMixerTest : public ::testing::Test {
 protected:
  void init(int buses, int interleave, int voices = 4) {
    sndmemopen(mem_.data(), static_cast<uint32_t>(mem_.size()));
    SNDMIXCONFIG c{};
    c.rate = 22050;
    c.voices = static_cast<uint8_t>(voices);
    c.buses = static_cast<uint8_t>(buses);
    c.interleave = static_cast<uint8_t>(interleave);
    c.ended = [](int32_t v) { ended_.push_back(v); };
    ended_.clear();
    ASSERT_EQ(sndmixinit(&c), 0);
  }
  void TearDown() override {
    sndmixshutdown();
    sndmemopen(nullptr, 0);
  }
  // A resident 16-bit voice over `data`, started with the given bus gains.
  void voice(int32_t v, const std::vector<int16_t>& data, std::vector<float> gains, float volume = 1.0f) {
    ASSERT_EQ(sndmixsetup(v, 8, 1, reinterpret_cast<const uint8_t*>(data.data()), nullptr,
                          static_cast<int32_t>(data.size()), -1, -1, static_cast<int64_t>(data.size() * 2)),
              0);
    gains.resize(4, 0.0f);
    sndmixgains(v, volume, gains.data());
    sndmixstart(v);
  }
  std::vector<int16_t> mix(int32_t n, int buses = 1) {
    std::vector<int16_t> out(static_cast<size_t>(n) * buses);
    if (buses == 1) {
      int16_t* outs[1] = {out.data()};
      sndmixrun(outs, n);
    } else {
      std::vector<std::vector<int16_t>> b(static_cast<size_t>(buses), std::vector<int16_t>(static_cast<size_t>(n) + 256));
      int16_t* outs[4] = {};
      for (int i = 0; i < buses; ++i) outs[i] = b[static_cast<size_t>(i)].data();
      sndmixrun(outs, n);
      for (int i = 0; i < buses; ++i)
        for (int32_t j = 0; j < n; ++j) out[static_cast<size_t>(j) * buses + i] = b[static_cast<size_t>(i)][static_cast<size_t>(j)];
    }
    return out;
  }

  std::vector<uint8_t> mem_ = std::vector<uint8_t>(1 << 20);
  static inline std::vector<int32_t> ended_;
};

TEST_F(SndMixerTest, NoVoiceGivesSilenceOnEveryBus) {
  init(4, 0);
  for (int16_t s : mix(300, 4)) ASSERT_EQ(s, 0);
}

TEST_F(SndMixerTest, BusSumsClipAndRoundToEven) {
  init(1, 0);
  const std::vector<int16_t> hi(300, 20000), lo(300, -20000);
  voice(0, hi, {1.0f});
  voice(1, hi, {1.0f});
  std::vector<int16_t> out = mix(256);
  for (int16_t s : out) ASSERT_EQ(s, 32767);
  sndmixstop(0);
  sndmixstop(1);
  mix(256);
  voice(2, lo, {1.0f});
  voice(3, lo, {1.0f});
  out = mix(40);
  for (int16_t s : out) ASSERT_EQ(s, -32768);
  sndmixstop(2);
  sndmixstop(3);
  mix(256);
  // 2.5 and 3.5 round to even.
  const std::vector<int16_t> five(100, 5);
  voice(0, five, {0.5f});
  EXPECT_EQ(mix(1)[0], 2);
  const std::vector<int16_t> seven(100, 7);
  voice(1, seven, {0.5f});
  EXPECT_EQ(mix(1)[0], 2 + 4);   // 2.5 + 3.5 = 6
}

TEST_F(SndMixerTest, GainChangeRampsOverThirtyTwoSamples) {
  init(1, 0);
  const std::vector<int16_t> dc(2000, 10000);
  voice(0, dc, {1.0f});
  mix(64);
  const float to[4] = {0.5f, 0, 0, 0};
  sndmixgains(0, 1.0f, to);
  const std::vector<int16_t> out = mix(64);
  for (int j = 0; j < 32; ++j) {
    const float g = 1.0f + (j + 1) * (0.5f - 1.0f) / 32.0f;
    EXPECT_NEAR(out[static_cast<size_t>(j)], 10000.0f * g, 2.0f) << j;
  }
  for (int j = 32; j < 64; ++j) EXPECT_EQ(out[static_cast<size_t>(j)], 5000);
}

TEST_F(SndMixerTest, StopAddsAFadeToTheNextBlock) {
  init(1, 0);
  const std::vector<int16_t> dc(2000, 8000);
  voice(0, dc, {1.0f});
  mix(100);
  sndmixstop(0);
  EXPECT_EQ(sndmixstate(0), 0);
  const std::vector<int16_t> out = mix(64);
  EXPECT_GT(out[0], 7000);
  for (int j = 1; j < 32; ++j) EXPECT_LT(out[static_cast<size_t>(j)], out[static_cast<size_t>(j - 1)]);
  EXPECT_LT(out[31], 300);
  for (int j = 32; j < 64; ++j) EXPECT_EQ(out[static_cast<size_t>(j)], 0);
}

TEST_F(SndMixerTest, SourceEndEndsTheVoiceAndCallsBack) {
  init(1, 0);
  const std::vector<int16_t> dc(100, 1000);
  voice(2, dc, {1.0f});
  const std::vector<int16_t> out = mix(256);
  EXPECT_EQ(out[99], 1000);
  EXPECT_EQ(out[100], 0);
  EXPECT_TRUE(ended_.empty());
  mix(256);
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_[0], 2);
  EXPECT_EQ(sndmixstate(2), 0);
}

TEST_F(SndMixerTest, InterleavedFramesAreBusOneThenBusZero) {
  init(2, 1);
  const std::vector<int16_t> dc(600, 1000);
  voice(0, dc, {1.0f, 0.0f});
  std::vector<int16_t> out(600);
  int16_t* outs[1] = {out.data()};
  sndmixrun(outs, 300);
  for (int j = 0; j < 300; ++j) {
    ASSERT_EQ(out[static_cast<size_t>(2 * j)], 0) << j;
    ASSERT_EQ(out[static_cast<size_t>(2 * j + 1)], 1000) << j;
  }
}

TEST_F(SndMixerTest, UnitStepPassesSamplesThroughReadingAhead) {
  for (int quality : {0, 50}) {
    sndlib().caps.quality = static_cast<uint8_t>(quality);
    init(1, 0);
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 7);
    voice(0, ramp, {1.0f});
    sndmixpitch(0, 0x10000);
    const std::vector<int16_t> out = mix(256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], ramp[static_cast<size_t>(i)]) << i;
    // Linear reads 2 ahead, cubic 3.
    EXPECT_EQ(sndmixposition(0), 256 + (quality >= 50 ? 3 : 2));
    sndmixshutdown();
  }
  sndlib().caps.quality = 0;
}

TEST_F(SndMixerTest, PitchStepIsLimitedToFour) {
  init(1, 0);
  std::vector<int16_t> data(4000, 100);
  voice(0, data, {1.0f});
  sndmixpitch(0, 0x80000);   // 8.0 asked
  mix(256);
  EXPECT_EQ(sndmixposition(0), 256 * 4 + 2);
  // Half speed reads half as much.
  voice(1, data, {1.0f});
  sndmixpitch(1, 0x8000);
  mix(256);
  EXPECT_EQ(sndmixposition(1), 128 + 2);
}

TEST_F(SndMixerTest, LowPassRemovedAtOneAndRecreatedWithZeroState) {
  init(1, 0);
  const std::vector<int16_t> dc(4000, 1000);
  voice(0, dc, {1.0f});
  sndmixlowpass(0, 0.5f);
  std::vector<int16_t> out = mix(4);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], 750);
  mix(200);   // settled at the DC level
  sndmixlowpass(0, 1.0f);
  out = mix(2);
  EXPECT_EQ(out[0], 1000);
  sndmixlowpass(0, 0.25f);   // a new stage, its state back at 0
  out = mix(1);
  EXPECT_EQ(out[0], 250);
}

TEST_F(SndMixerTest, HighPassGlidesToItsCutoffAndRemovesDc) {
  init(1, 0);
  const std::vector<int16_t> dc(20000, 10000);
  voice(0, dc, {1.0f});
  sndmixhighpass(0, 13230);   // 0.6 of the rate: limited to 0.49
  std::vector<int16_t> first = mix(256);
  // The first block runs at cutoff 0.1 already: the DC starts to fall.
  EXPECT_LT(std::abs(first[255]), 10000);
  std::vector<int16_t> out;
  for (int k = 0; k < 8; ++k) out = mix(256);
  for (int16_t s : out) EXPECT_LE(std::abs(s), 1);
  sndmixhighpass(0, 0);   // removed: DC passes again
  out = mix(256);
  EXPECT_EQ(out[255], 10000);
}

}  // namespace

namespace {

// A format and mode without a reader (resident voice-codec data) builds no
// source: filters and the resampler added to such a voice yield nothing.
TEST_F(SndMixerTest, VoiceWithoutAReaderStaysSilent) {
  init(1, 0);
  const uint8_t data[64] = {};
  ASSERT_EQ(sndmixsetup(0, 64, 1, data, nullptr, 100, -1, -1, sizeof data), 0);
  const float g[4] = {1, 0, 0, 0};
  sndmixgains(0, 1.0f, g);
  sndmixstart(0);
  sndmixpitch(0, 0x18000);
  sndmixlowpass(0, 0.5f);
  sndmixhighpass(0, 500);
  for (int16_t s : mix(300)) ASSERT_EQ(s, 0);
  EXPECT_EQ(sndmixposition(0), -1);
  EXPECT_EQ(sndmixstate(0), 2);
}

// With SSE the codec readers decode ahead of the voices, several at once
// (sndreadersahead); without it they decode as they are read.  Both must
// give the same samples, positions and endings: ADPCM played once and
// looping, frame-codec data played whole, cut short by its length and cut
// short by its bytes (the decode that runs out comes ahead of the read).
TEST_F(SndMixerTest, CodecVoicesDecodedAheadMatchDecodedOnRead) {
  std::vector<int16_t> tone(6000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(7000.0 * std::sin(static_cast<double>(i) * 0.021));
  const std::vector<uint8_t> adpcm = tools::adpcm_encode(tone, nullptr);
  const std::vector<uint8_t> frames = tools::frame_sample_stream(9, 5);
  const std::vector<uint8_t> frames2 = tools::frame_sample_stream(9, 6);
  struct Run {
    std::vector<int16_t> out;
    std::vector<int32_t> positions, ended;
  };
  auto play = [&](uint8_t cpuflags) {
    sndlib().cpuflags = cpuflags;
    init(2, 0, 6);
    const float gains[4] = {0.25f, 0.2f, 0, 0};
    auto start = [&](int32_t v) {
      sndmixpitch(v, 0x10000);   // a resampler that copies: reads a little ahead
      sndmixgains(v, 1.0f, gains);
      sndmixstart(v);
    };
    sndmixsetup(0, 10, 1, adpcm.data(), nullptr, 5000, -1, -1, 0);
    start(0);
    sndmixsetup(1, 10, 1, adpcm.data(), nullptr, 5600, 1234, 5555, 0);
    start(1);
    sndmixsetup(2, 4, 1, frames.data(), nullptr, 9 * 432, -1, -1, static_cast<int64_t>(frames.size()));
    start(2);
    sndmixsetup(3, 4, 1, frames2.data(), nullptr, 3000, -1, -1, static_cast<int64_t>(frames2.size()));
    start(3);
    sndmixsetup(4, 4, 1, frames.data(), nullptr, 9 * 432, -1, -1, static_cast<int64_t>(frames.size() / 2));
    start(4);
    Run r;
    for (int32_t k = 0; k < 150; ++k) {
      const std::vector<int16_t> o = mix(1 + (k * 173) % 150, 2);
      r.out.insert(r.out.end(), o.begin(), o.end());
      for (int32_t v = 0; v < 5; ++v) r.positions.push_back(sndmixposition(v));
    }
    r.ended = ended_;
    sndmixshutdown();
    return r;
  };
  const Run ahead = play(SND_CPU_PLAIN | SND_CPU_SSE);
  const Run onread = play(SND_CPU_PLAIN);
  ASSERT_EQ(ahead.out.size(), onread.out.size());
  for (size_t i = 0; i < ahead.out.size(); ++i) ASSERT_EQ(ahead.out[i], onread.out[i]) << i;
  EXPECT_EQ(ahead.positions, onread.positions);
  EXPECT_EQ(ahead.ended, onread.ended);
  // Every voice sounded, and the three that end did.
  EXPECT_EQ(ahead.ended, (std::vector<int32_t>{4, 3, 2, 0}));
}

}  // namespace
