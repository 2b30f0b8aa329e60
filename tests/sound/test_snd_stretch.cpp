// The time-stretch stage over a source stage that counts its samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// A source stage giving x[i] = i (as floats), endlessly.
struct Counter {
  SNDSTAGE stage;
  int64_t next;
};

int32_t counterprocess(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  Counter* c = reinterpret_cast<Counter*>(s);
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(c->next++);
  return count;
}

// Time-stretch block: half segment h, N covered samples, offset bytes.
std::vector<uint8_t> block(int h, uint32_t n, const std::vector<uint8_t>& offsets) {
  std::vector<uint8_t> b(6 + offsets.size());
  const uint8_t head[6] = {0, uint8_t(h), uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  std::copy(head, head + 6, b.begin());
  std::copy(offsets.begin(), offsets.end(), b.begin() + 6);
  return b;
}

class SndStretchTest : public ::testing::Test {
 protected:
  void SetUp() override { sndmemopen(mem_.data(), static_cast<uint32_t>(mem_.size())); }
  void TearDown() override {
    if (stage_) sndmemfree(stage_);
    sndmemopen(nullptr, 0);
  }
  void make(const std::vector<uint8_t>& data, int32_t rate) {
    data_ = data;
    stage_ = sndstretchmake(3, data_.data(), static_cast<int32_t>(data_.size()), -1);
    ASSERT_NE(stage_, nullptr);
    src_ = Counter{};
    src_.stage.process = counterprocess;
    stage_->next = &src_.stage;
    sndstretchrate(stage_, rate);
  }
  std::vector<float> pull(int32_t count) {
    std::vector<float> in(SND_SCRATCH), out(SND_SCRATCH);
    EXPECT_EQ(stage_->process(stage_, count, in.data(), out.data(), 0), count);
    return std::vector<float>(out.begin(), out.begin() + count);
  }
  std::vector<uint8_t> mem_ = std::vector<uint8_t>(1 << 20);
  std::vector<uint8_t> data_;
  SNDSTAGE* stage_ = nullptr;
  Counter src_{};
};

TEST_F(SndStretchTest, RateOnePassesTheInputUnchanged) {
  make(block(32, 64 * 40, std::vector<uint8_t>(40, 10)), 4096);
  std::vector<float> all;
  for (int i = 0; i < 16; ++i) {
    const std::vector<float> b = pull(i % 3 ? 256 : 100);
    all.insert(all.end(), b.begin(), b.end());
  }
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(i)) << i;
}

TEST_F(SndStretchTest, DurationFollowsTheRate) {
  struct Case {
    int32_t value;
    double factor;
  };
  // 100 is limited to 0.5 and 20000 to 2.0.
  for (const Case c : {Case{8192, 2.0}, Case{2048, 0.5}, Case{100, 0.5}, Case{20000, 2.0}, Case{6144, 1.5}}) {
    SCOPED_TRACE(c.value);
    const int32_t h = 40, segments = 200;
    const uint32_t n = 2 * h * segments;
    // Splice distance o + h = L: a lengthen doubles a segment, a shorten halves two.
    std::vector<uint8_t> offsets(segments, static_cast<uint8_t>(h));
    if (stage_) sndmemfree(stage_);
    make(block(h, n, offsets), c.value);
    // Pull until the covered input is consumed; count the outputs.
    int64_t outputs = 0;
    while (src_.next < n) {
      pull(256);
      outputs += 256;
    }
    const double want = c.factor * static_cast<double>(src_.next);
    EXPECT_NEAR(static_cast<double>(outputs), want, 2.0 * 2 * h + 256 * c.factor + 256);
  }
}

TEST_F(SndStretchTest, LengthenCrossfadesOnARamp) {
  const int32_t h = 16, L = 32, o = 4, d = o + h;
  make(block(h, L * 10, std::vector<uint8_t>(10, o)), 8192);
  const std::vector<float> y = pull(d + L);
  // The segment's first d samples, then the crossfade back from S[j + d] to A[j].
  for (int32_t i = 0; i < d; ++i) ASSERT_FLOAT_EQ(y[i], static_cast<float>(i));
  for (int32_t j = 0; j < L; ++j) {
    const float w = 1.0f - static_cast<float>(j) / L;
    ASSERT_NEAR(y[d + j], (1 - w) * j + w * (j + d), 1e-3) << j;
  }
}

TEST_F(SndStretchTest, ShortenCrossfadesThenSkips) {
  const int32_t h = 16, L = 32, o = 4, d = o + h;
  make(block(h, L * 10, std::vector<uint8_t>(10, o)), 2048);
  const std::vector<float> y = pull(2 * L - d);
  for (int32_t j = 0; j < L; ++j) {
    const float w = static_cast<float>(j) / L;
    ASSERT_NEAR(y[j], (1 - w) * j + w * (j + d), 1e-3) << j;
  }
  for (int32_t k = L; k < 2 * L - d; ++k) ASSERT_FLOAT_EQ(y[k], static_cast<float>(k + d));
}

TEST_F(SndStretchTest, HostileBlocksStayInsideTheirBytes) {
  // Offsets above h (d clamped to L), and fewer offset bytes than segments.
  make(block(8, 16 * 100, {255, 255, 200}), 8192);
  int64_t outputs = 0;
  while (src_.next < 16 * 100 + 100) {
    const std::vector<float> b = pull(256);
    for (float v : b) ASSERT_TRUE(std::isfinite(v));
    outputs += 256;
  }
  EXPECT_GT(outputs, 16 * 100);
  EXPECT_EQ(sndstretchmake(3, data_.data(), 5, -1), nullptr);
  const auto big = block(0, 10, {1});
  EXPECT_EQ(sndstretchmake(3, big.data(), static_cast<int32_t>(big.size()), -1), nullptr);
}

}  // namespace
