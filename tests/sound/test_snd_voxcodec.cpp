// Voice codec: the analysis pieces, the frame fields, the decoder's timing
// and the path from captured samples through format-64 records, a queue
// and the codec reader.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "sound/snd_codec.h"
#include "sound/snd_mixer.h"
#include "tests/common/temp_dir.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/snd_codec_writer.h"

namespace {

TEST(SndVoxAnalysis, AutocorrelationAndTheReflectionRecursionOnAr1) {
  const float x[4] = {1, 2, 3, 4};
  float r[3];
  sndvoxautocorr(x, 4, 2, r);
  EXPECT_EQ(r[0], 30.0f);
  EXPECT_EQ(r[1], 20.0f);   // 2 + 6 + 12
  EXPECT_EQ(r[2], 11.0f);   // 3 + 8
  // AR(1): r[k] = rho^k gives k1 = -rho, the rest 0, error 1 - rho^2.
  for (const float rho : {0.9f, -0.5f, 0.3f}) {
    float ar[11], k[11], rms = 0.0f;
    for (int i = 0; i <= 10; ++i) ar[i] = std::pow(rho, static_cast<float>(i));
    sndvoxlevinson(ar, 10, k, &rms);
    EXPECT_NEAR(k[1], -rho, 1e-5f);
    for (int i = 2; i <= 10; ++i) EXPECT_NEAR(k[i], 0.0f, 1e-4f) << i;
    EXPECT_NEAR(rms, std::sqrt(1.0f - rho * rho), 1e-4f);
  }
  // A second-order case against the textbook values.
  const float r2[3] = {1.0f, 0.5f, 0.1f};
  float k2[3], rms2 = 0.0f;
  sndvoxlevinson(r2, 2, k2, &rms2);
  EXPECT_NEAR(k2[1], -0.5f, 1e-6f);
  EXPECT_NEAR(k2[2], (0.25f - 0.1f) / 0.75f, 1e-6f);
  // A zero error stops the recursion: the later coefficients are 0.
  const float z[5] = {0, 0, 0, 0, 0};
  float kz[5] = {9, 9, 9, 9, 9}, rz = 9.0f;
  sndvoxlevinson(z, 4, kz, &rz);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(kz[i], 0.0f);
  EXPECT_EQ(rz, 0.0f);
}

TEST(SndVoxAnalysis, LatticeInverseFilter) {
  // One stage: f1 = x[n] + k1 x[n-1]; further stages off.
  float x[48];
  for (int i = 0; i < 48; ++i) x[i] = static_cast<float>((i * 7) % 11) - 5.0f;
  float y[48];
  std::memcpy(y, x, sizeof x);
  const float k[5] = {0, 0.5f, 0, 0, 0};
  sndvoxlattice(y, k);
  for (int n = 0; n < 48; ++n) EXPECT_FLOAT_EQ(y[n], x[n] + (n ? 0.5f * x[n - 1] : 0.0f)) << n;
  // Inverse filtering an AR(1) sequence with its own coefficient whitens it.
  float a[48];
  a[0] = 1.0f;
  for (int n = 1; n < 48; ++n) a[n] = 0.8f * a[n - 1];
  const float ka[5] = {0, -0.8f, 0, 0, 0};
  sndvoxlattice(a, ka);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  for (int n = 1; n < 48; ++n) EXPECT_NEAR(a[n], 0.0f, 1e-6f) << n;
}

// Runs the encoder over samples, 160 at a time.
std::vector<std::array<uint8_t, 14>> encode(const std::vector<int16_t>& s) {
  std::vector<std::array<uint8_t, 14>> frames;
  for (size_t at = 0; at + 160 <= s.size(); at += 160) {
    std::array<uint8_t, 14> f;
    f.fill(0xEE);
    sndvoxencode(s.data() + at, f.data());
    frames.push_back(f);
  }
  return frames;
}

int pitchfield(const std::array<uint8_t, 14>& f) { return f[0] | (f[1] << 8); }

// The encoder's state lives in sound memory.
struct VoxArena {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 18);
  VoxArena() {
    sndmemopen(mem.data(), static_cast<uint32_t>(mem.size()));
    EXPECT_EQ(sndvoxinit(), 0);
  }
  ~VoxArena() {
    sndvoxfree();
    sndmemopen(nullptr, 0);
  }
};

std::vector<int16_t> pulses(int count, int period, int16_t height) {
  std::vector<int16_t> s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) s[static_cast<size_t>(i)] = i % period == 0 ? height : 0;
  return s;
}

TEST(SndVoxEncoder, SilencePulseTrainsAndSaturatedFields) {
  VoxArena arena;
  // Silence: every field 0 (byte 13 is not the encoder's).
  for (const auto& f : encode(std::vector<int16_t>(480, 0))) {
    for (int i = 0; i < 13; ++i) EXPECT_EQ(f[static_cast<size_t>(i)], 0) << i;
  }
  EXPECT_EQ(sndvoxhistory(), 0);
  // A pulse train of period 40: voiced at 40 +- 1 once the analysis span
  // is full, and the voicing history says so.
  const auto voiced = encode(pulses(160 * 10, 40, 12000));
  for (size_t i = 2; i < voiced.size(); ++i) {
    EXPECT_NEAR(pitchfield(voiced[i]) / 256.0, 40.0, 1.0) << i;
    EXPECT_GT(voiced[i][2], 0) << i;
  }
  EXPECT_EQ(sndvoxhistory(), 3);
  // Full-scale noise: the residual level is above 1.0 and the gain byte
  // saturates at 255 instead of wrapping.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> full(-32768, 32767);
  std::vector<int16_t> noise(160 * 4);
  for (int16_t& v : noise) v = static_cast<int16_t>(full(rng));
  const auto loud = encode(noise);
  for (size_t i = 1; i < loud.size(); ++i) {
    EXPECT_EQ(loud[i][2], 255) << i;
    EXPECT_EQ(pitchfield(loud[i]), 0) << i;
  }
  // A fresh init keeps the voicing history (the pitch buffer is kept too).
  EXPECT_EQ(sndvoxinit(), 0);
  EXPECT_EQ(sndvoxhistory() & 1, 0);
}

TEST(SndVoxDecoder, SilenceTimingAndPulses) {
  SNDVOXSTATE st{};
  std::vector<float> out(160);
  const auto silent = tools::vox_frame(0, 0, {});
  sndvoxdecode(silent.data(), out.data(), &st);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // Unvoiced with gain: its noise plays over the next frame, whatever
  // that frame is; the voiced frame after it is synthesised with the
  // unvoiced parameters, and its pulses start one frame later.
  const auto noisy = tools::vox_frame(0, 64, {});
  const auto voiced = tools::vox_frame(40 * 256, 128, {});
  sndvoxdecode(noisy.data(), out.data(), &st);
  for (float v : out) ASSERT_EQ(v, 0.0f);   // the silent frame's parameters
  sndvoxdecode(voiced.data(), out.data(), &st);
  const double noiseamp = 0.25 / std::sqrt(240.0 / 3.0) * 32767.0;
  int distinct = 0;
  for (size_t i = 0; i < 160; ++i) {
    ASSERT_GE(out[i], 0.0f);
    ASSERT_LE(out[i], noiseamp + 1e-3);
    if (i && out[i] != out[i - 1]) ++distinct;
  }
  EXPECT_GT(distinct, 100);   // noise, not pulses
  // Voiced after voiced: pulses of the voiced amplitude, 41 samples apart
  // (the countdown runs from the period to 0).
  sndvoxdecode(voiced.data(), out.data(), &st);
  std::vector<float> second(160);
  sndvoxdecode(voiced.data(), second.data(), &st);
  out.insert(out.end(), second.begin(), second.end());
  const float pulse = static_cast<float>(0.5 / std::sqrt(240.0 / 40.0) * 32767.0);
  std::vector<size_t> at;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0.0f) {
      EXPECT_NEAR(out[i], pulse, 0.01f) << i;
      at.push_back(i);
    }
  }
  ASSERT_GE(at.size(), 7u);
  EXPECT_EQ(at[0], 0u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 41u);
}

TEST(SndVoxDecoder, CoefficientsAndTheUnusedByte) {
  // k1 = -1.0 (byte -128) is accepted: a one-pole filter at the edge of
  // stability, its output clipped to full scale.
  SNDVOXSTATE a{}, b{};
  std::array<int, 10> k{};
  k[0] = -128;
  auto f = tools::vox_frame(50 * 256, 200, k);
  std::vector<float> oa(160), ob(160);
  for (int i = 0; i < 4; ++i) sndvoxdecode(f.data(), oa.data(), &a);
  for (float v : oa) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LE(std::fabs(v), 32767.0f);
  }
  // One reflection coefficient: y[n] = e[n] - k1 y[n-1] after the first
  // frame, with k held (same frame twice in a row).
  SNDVOXSTATE c{};
  k[0] = 64;   // 0.5
  f = tools::vox_frame(40 * 256, 100, k);
  sndvoxdecode(f.data(), oa.data(), &c);
  sndvoxdecode(f.data(), oa.data(), &c);
  const double amp = 100.0 / 256.0 / std::sqrt(6.0);
  double y = 0.0;
  for (int n = 0; n < 160; ++n) {
    const double e = (n % 41 == 0) ? amp : 0.0;
    y = e - 0.5 * y;
    ASSERT_NEAR(oa[static_cast<size_t>(n)], y * 32767.0, 0.05) << n;
  }
  // Byte 13 has no effect.
  SNDVOXSTATE d{}, e{};
  auto g = f;
  g[13] = 0x5A;
  for (int i = 0; i < 3; ++i) {
    sndvoxdecode(f.data(), oa.data(), &d);
    sndvoxdecode(g.data(), ob.data(), &e);
  }
  EXPECT_EQ(oa, ob);
  (void)b;
}

// ---- Capture, queue and reader ---------------------------------------------------------------

std::vector<const void*> g_released;
void onrelease(const void* p) { g_released.push_back(p); }

// Queues play at the device's rate, so decoded samples reach the file one
// for one.
class SndVoxTest : public SndWavTest {
 protected:
  void begin() {
    SndWavTest::begin();
    g_released.clear();
  }
  int32_t playqueue(int32_t entries) {
    const int32_t q = SNDqueuecreate(onrelease, nullptr, qmem_, SNDqueuesize(entries));
    EXPECT_GE(q, 0);
    SNDFORMAT f{11025, 1, 64};
    SNDSAMPLEHDR h;
    SNDsamplehdrinit(&h);
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    EXPECT_GE(SNDqueueplay(q, &f, &h, &p), 0);
    return q;
  }
  // Mixes at least `frames` samples, shuts the library down and returns
  // the first `frames` samples played from now on.
  std::vector<int16_t> mix(int32_t frames) {
    const size_t from = played_;
    step(frames / 64 + 8, 64);   // less than the mixer's lead each step
    SNDshutdown();
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> got;
    EXPECT_TRUE(tools::wav_read(path_, &rate, &channels, &got));
    EXPECT_GE(got.size(), from + static_cast<size_t>(frames));
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())));
    got.resize(static_cast<size_t>(frames));
    return got;
  }
  alignas(16) uint8_t qmem_[8192] = {};
};

TEST_F(SndVoxTest, CaptureFormatsAndRecordSize) {
  begin();
  alignas(8) static uint8_t ring[4096];
  EXPECT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 16}, ring, sizeof ring), SND_ERR_CAPTURE);
  EXPECT_EQ(SNDcapturestart(320, SNDFORMAT{8000, 1, 64}, ring, sizeof ring), SND_ERR_CAPTURE);
  EXPECT_EQ(SNDcapturestop(), SND_ERR_NOTSTARTED);
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 64}, ring, sizeof ring), 0);
  EXPECT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 64}, ring, sizeof ring), SND_ERR_CAPTURE);
  const std::vector<int16_t> s = pulses(480, 40, 9000);
  wav_->feed(s.data(), 480);
  step(2);
  int count = 0;
  while (const SNDCAPRECORD* r = SNDcaptureget()) {
    EXPECT_EQ(r->format.code, 64);
    EXPECT_EQ(r->samples, 160u);
    EXPECT_EQ(r->bytes, 14);
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SNDcapturestop(), 0);
  // The queue refuses a codec buffer shorter than a frame.
  const int32_t q = playqueue(8);
  static const uint8_t frame[14] = {};   // queued data must outlive the playback
  SNDQUEUEBUF b{};
  b.length = 160;
  b.data[0] = frame;
  b.bytes = 13;
  EXPECT_EQ(SNDqueueadd(q, &b), SND_ERR_HANDLE);
  b.bytes = 14;
  EXPECT_EQ(SNDqueueadd(q, &b), 0);
}

// Queue entries of 100 samples: a frame is decoded only when the previous
// frame's 160 samples are all delivered, and then it is the frame of the
// entry current at that moment (entries 0, 1, 3 and 4 start at samples 0,
// 160, 320 and 480; entry 2 ends before a frame is due).
TEST_F(SndVoxTest, ReaderDeliversLeftoversBeforeTheNextFrame) {
  begin();
  const int32_t q = playqueue(16);
  std::vector<std::array<uint8_t, 14>> frames;
  for (int i = 0; i < 5; ++i) frames.push_back(tools::vox_frame((30 + 5 * i) * 256, 40 + 30 * i, {20, -10}));
  for (const auto& f : frames) {
    SNDQUEUEBUF b{};
    b.length = 100;
    b.data[0] = f.data();
    b.bytes = 14;
    ASSERT_GE(SNDqueueadd(q, &b), 0);
  }
  const std::vector<int16_t> got = mix(500);
  // Reference: frames decoded whole, back to back, the first 500 samples.
  SNDVOXSTATE st{};
  std::vector<float> ref;
  for (const size_t i : {0u, 1u, 3u, 4u}) {
    std::vector<float> o(160);
    sndvoxdecode(frames[i].data(), o.data(), &st);
    ref.insert(ref.end(), o.begin(), o.end());
  }
  for (size_t i = 0; i < 500; ++i) ASSERT_NEAR(got[i], ref[i], 1.0f) << i;
  EXPECT_EQ(g_released.size(), 4u);   // entries 0..3 once entry 4 was taken
}

// A spoken-like signal saved as a WAV, read back, captured as codec frames,
// queued and played: one frame per 160 samples, the pitch of the voiced
// part, and an energy envelope that follows the input one frame late.
TEST_F(SndVoxTest, WavThroughCaptureQueueAndReader) {
  begin();
  constexpr int kFrames = 30;
  std::vector<int16_t> src(160 * kFrames, 0);
  double y1 = 0, y2 = 0;
  for (int i = 0; i < 160 * kFrames; ++i) {
    const int frame = i / 160;
    const bool voiced = frame >= 8 && frame < 22;
    const double e = voiced && i % 50 == 0 ? 9000.0 : 0.0;
    const double y = e + 1.3 * y1 - 0.7 * y2;   // a resonance
    y2 = y1;
    y1 = y;
    src[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(y, -32767.0, 32767.0));
  }
  const testing_support::TempDir tmp("vox_speech");
  const std::string path = (tmp / "speech.wav").string();
  ASSERT_TRUE(tools::wav_write(path, 8000, 1, src));
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(path, &rate, &channels, &wav));
  std::filesystem::remove(path);
  ASSERT_EQ(wav, src);

  alignas(8) static uint8_t ring[8192];
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{static_cast<uint16_t>(rate), 1, 64}, ring, sizeof ring), 0);
  std::vector<std::array<uint8_t, 14>> frames;
  for (int at = 0; at < 160 * kFrames; at += 160) {
    wav_->feed(wav.data() + at, 160);
    step(2, 64);   // a voice tick or more: the capture pump runs
    while (const SNDCAPRECORD* r = SNDcaptureget()) {
      std::array<uint8_t, 14> f;
      std::memcpy(f.data(), r->data, 14);
      frames.push_back(f);
    }
  }
  ASSERT_EQ(SNDcapturestop(), 0);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (int i = 10; i < 22; ++i) EXPECT_NEAR(pitchfield(frames[static_cast<size_t>(i)]) / 256.0, 50.0, 1.5) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)][2], 0) << i;

  const int32_t q = playqueue(64);
  for (const auto& f : frames) {
    SNDQUEUEBUF b{};
    b.length = 160;
    b.data[0] = f.data();
    b.bytes = 14;
    ASSERT_GE(SNDqueueadd(q, &b), 0);
  }
  const std::vector<int16_t> out = mix(160 * kFrames);
  auto energy = [](const int16_t* s) {
    double e = 0;
    for (int i = 0; i < 160; ++i) e += static_cast<double>(s[i]) * s[i];
    return std::sqrt(e / 160);
  };
  for (int i = 0; i + 1 < kFrames; ++i) {
    const double in = energy(src.data() + 160 * i);
    const double got = energy(out.data() + 160 * (i + 1));
    SCOPED_TRACE(i);
    // The analysis span reaches 80 samples back: silence counts after a
    // silent frame.
    if (in == 0.0 && (i == 0 || energy(src.data() + 160 * (i - 1)) == 0.0)) {
      EXPECT_LT(got, 50.0);
    } else if (i >= 10 && i < 21) {
      EXPECT_GT(got, in / 4);
      EXPECT_LT(got, in * 4);
    }
  }
}

}  // namespace
