// The software reverb on the mixer's buses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tests/common/error_capture.h"
#include "tests/sound/snd_fixture.h"

namespace {

class SndReverbTest : public ::testing::Test {
 protected:
  void init(int buses) {
    sndmemopen(mem_.data(), static_cast<uint32_t>(mem_.size()));
    SNDMIXCONFIG c{};
    c.rate = 22050;
    c.voices = 2;
    c.buses = static_cast<uint8_t>(buses);
    ASSERT_EQ(sndmixinit(&c), 0);
    // Voice 0 sends with gain 1.
    const float gains[4] = {1, 1, 1, 1};
    sndmixgains(0, 1.0f, gains);
    sndmixfxsend(0, 1.0f / 1.5f);
    sndmixstart(0);
  }
  void TearDown() override {
    sndfxfree();
    sndmixshutdown();
    sndmemopen(nullptr, 0);
  }
  // Sends `in` (one block) and returns what the effect adds to a bus.
  std::vector<float> block(const std::vector<float>& in, int32_t bus = 0, bool send = true) {
    for (int32_t b = 0; b < sndmixbuses(); ++b) std::fill(sndmixbus(b), sndmixbus(b) + SND_BLOCK, 0.0f);
    if (send) sndfxsend(0, SND_BLOCK, in.data(), 0);
    sndfxprocess(SND_BLOCK);
    return std::vector<float>(sndmixbus(bus), sndmixbus(bus) + SND_BLOCK);
  }
  static std::vector<float> impulse() {
    std::vector<float> v(SND_BLOCK, 0.0f);
    v[0] = 1.0f;
    return v;
  }
  std::vector<uint8_t> mem_ = std::vector<uint8_t>(1 << 20);
};

// A preset of one group layout and lines {ms, g, d}.
std::vector<uint8_t> preset(int g0, int g1, int g2, int c, const std::vector<std::array<int, 3>>& lines) {
  std::vector<uint8_t> p = {'F', 'X', 0, 0, uint8_t(g0), uint8_t(g1), uint8_t(g2), uint8_t(c)};
  for (const auto& l : lines) {
    p.push_back(uint8_t(l[0] >> 8));
    p.push_back(uint8_t(l[0]));
    p.push_back(uint8_t(int8_t(l[1])));
    p.push_back(uint8_t(int8_t(l[2])));
  }
  return p;
}

TEST_F(SndReverbTest, LineLengthsAreThePrimesFromTheDelays) {
  init(2);
  ASSERT_EQ(sndfxsetup(22050, nullptr, 0), 0);
  int32_t n[8] = {};
  ASSERT_EQ(sndfxlines(n, 8), 4);
  EXPECT_EQ(n[0], 2207);
  EXPECT_EQ(n[1], 1543);
  EXPECT_EQ(n[2], 1087);
  EXPECT_EQ(n[3], 751);
  const auto zero = preset(1, 0, 0, 250, {{0, 0, 0}});
  ASSERT_EQ(sndfxsetup(44100, zero.data(), static_cast<int32_t>(zero.size())), 0);
  ASSERT_EQ(sndfxlines(n, 8), 1);
  EXPECT_EQ(n[0], 2);
  // A preset that holds fewer lines than it counts is refused.
  testing_support::clear_errors();
  EXPECT_LT(sndfxsetup(22050, zero.data(), 11), 0);
  EXPECT_TRUE(testing_support::error_contains("sndfxsetup - PRESET HOLDS FEWER"));
}

TEST_F(SndReverbTest, OneUndampedLineIsAnAllPass) {
  init(1);
  const auto p = preset(1, 0, 0, 250, {{0, 64, 0}});   // 2 samples, g = 64/127
  ASSERT_EQ(sndfxsetup(22050, p.data(), static_cast<int32_t>(p.size())), 0);
  const float g = 64.0f / 127.0f;
  const std::vector<float> y = block(impulse());
  EXPECT_NEAR(y[0], -g, 1e-5);
  EXPECT_NEAR(y[1], 0.0f, 1e-6);
  EXPECT_NEAR(y[2], 1 - g * g, 1e-5);
  EXPECT_NEAR(y[4], g * (1 - g * g), 1e-5);
  EXPECT_NEAR(y[6], g * g * (1 - g * g), 1e-5);
  // Energy is kept: the squares of the response sum to 1.
  double e = 0;
  for (float v : y) e += double(v) * v;
  EXPECT_NEAR(e, 1.0, 1e-3);
}

TEST_F(SndReverbTest, DampingFiltersTheFeedback) {
  init(1);
  // d = 127/127: k1 = 1, k2 = 0: nothing is stored, so only the direct -g x.
  const auto p = preset(1, 0, 0, 250, {{0, 64, 127}});
  ASSERT_EQ(sndfxsetup(22050, p.data(), static_cast<int32_t>(p.size())), 0);
  const std::vector<float> y = block(impulse());
  EXPECT_NEAR(y[0], -64.0f / 127.0f, 1e-5);
  for (int i = 1; i < SND_BLOCK; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-6) << i;
}

// Feedback, damping and base bytes that would make a line's recursion grow
// are clamped to the stable range (with a warning): an impulse's response
// stays finite and bounded long after, instead of swamping the mix.
TEST_F(SndReverbTest, UnstablePresetValuesAreClampedToBoundedLines) {
  init(1);
  struct Case {
    int base, feedback, damping;
  } cases[] = {{250, -128, -128}, {255, -128, 0}, {255, 127, -50}, {250, 100, -128}};
  for (const Case& c : cases) {
    const auto p = preset(1, 0, 0, c.base, {{0, c.feedback, c.damping}, {3, c.feedback, c.damping}});
    testing_support::clear_warnings();
    ASSERT_EQ(sndfxsetup(22050, p.data(), static_cast<int32_t>(p.size())), 0);
    EXPECT_TRUE(testing_support::warning_contains("clamped")) << c.base << " " << c.feedback << " " << c.damping;
    float peak = 0;
    std::vector<float> in = impulse();
    for (int b = 0; b < 1500; ++b) {
      for (float v : block(in)) {
        ASSERT_TRUE(std::isfinite(v)) << c.base << " " << c.feedback << " " << c.damping << " block " << b;
        peak = std::max(peak, std::fabs(v));
      }
      in.assign(SND_BLOCK, 0.0f);
    }
    EXPECT_LE(peak, 2.0f) << c.base << " " << c.feedback << " " << c.damping;
  }
  // Values inside the range are taken as they are.
  testing_support::clear_warnings();
  const auto ok = preset(1, 0, 0, 250, {{0, -127, 127}});
  ASSERT_EQ(sndfxsetup(22050, ok.data(), static_cast<int32_t>(ok.size())), 0);
  EXPECT_TRUE(testing_support::warnings().empty());
}

TEST_F(SndReverbTest, IdleAfterResetUntilAVoiceSends) {
  init(2);
  ASSERT_EQ(sndfxsetup(22050, nullptr, 0), 0);
  std::vector<float> y = block(impulse(), 0, false);
  for (float v : y) ASSERT_EQ(v, 0.0f);
  y = block(impulse());
  EXPECT_NE(y[0], 0.0f);
  // The tail keeps coming without sends for 1999 blocks, then stops.
  for (int i = 0; i < 1998; ++i) block(impulse(), 0, false);
  EXPECT_EQ(sndfxidle(), 1999);
  block(impulse(), 0, false);
  EXPECT_EQ(sndfxidle(), 2000);
  // Built-in preset: both buses carry group 0's output.
  y = block(impulse());
  const std::vector<float> right(sndmixbus(1), sndmixbus(1) + SND_BLOCK);
  EXPECT_EQ(y, right);
}

TEST_F(SndReverbTest, BusesGetTheGroupsThatHaveLines) {
  struct Case {
    int g1, g2;
  };
  // Both buses get a line's output, whichever of groups 1 and 2 has lines.
  for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    SCOPED_TRACE(c.g1 * 10 + c.g2);
    init(2);
    std::vector<std::array<int, 3>> lines;
    for (int i = 0; i < c.g1 + c.g2; ++i) lines.push_back({0, 64, 0});
    const auto p = preset(0, c.g1, c.g2, 250, lines);
    ASSERT_EQ(sndfxsetup(22050, p.data(), static_cast<int32_t>(p.size())), 0);
    block(impulse());
    // A line's output is -g x at once, never the plain input.
    EXPECT_NEAR(sndmixbus(0)[0], -64.0f / 127.0f, 1e-5);
    EXPECT_NEAR(sndmixbus(1)[0], -64.0f / 127.0f, 1e-5);
    sndfxfree();
    sndmixshutdown();
  }
}

class SndReverbSwitchTest : public SndTest {};

TEST_F(SndReverbSwitchTest, EffectUnitSwitchesTheReverb) {
  start();
  int32_t n[8];
  EXPECT_EQ(SNDfxset(0x20, 100, 40, -1, -1), 0);
  EXPECT_EQ(sndfxlines(n, 8), 4);   // built-in preset
  const auto own = preset(1, 0, 0, 250, {{10, 64, 0}});
  SNDfxpreset(own.data(), static_cast<int32_t>(own.size()));
  SNDfxset(0x20, 100, 1, -1, -1);
  ASSERT_EQ(sndfxlines(n, 8), 1);
  EXPECT_EQ(n[0], 223);   // first prime from 220
  SNDfxset(0x20, 0, 0, -1, -1);
  EXPECT_EQ(sndfxlines(n, 8), 0);
  SNDfxpreset(nullptr, 0);
}

}  // namespace
