// Frame codec: the bit reader, both excitation modes' codewords, zero runs
// and escapes, the excitation and synthesis arithmetic, and the resident and
// queue readers, on streams the codec writer makes from given fields.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sound/snd_codec.h"
#include "sound/snd_mixer.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/snd_codec_writer.h"

namespace {

using tools::BitWriter;
using tools::FrameFields;
using tools::FrameHeaderFields;

// Decodes every frame of a stream (frames 432 samples each).
std::vector<float> decodeall(const std::vector<uint8_t>& s, int frames, std::vector<int>* results = nullptr) {
  auto d = std::make_unique<SNDFRAMEDEC>();
  std::vector<float> out;
  EXPECT_EQ(sndframestart(d.get(), s.data(), static_cast<int64_t>(s.size())), 0);
  for (int i = 0; i < frames; ++i) {
    const int r = sndframedecode(d.get());
    if (results) results->push_back(r);
    out.insert(out.end(), d->output(), d->output() + SND_FRAME_SAMPLES);
  }
  return out;
}

// Writes the fields of subframe header (lag 0, no pitch gain, gain index
// 0, the given phase and fill).
void subhead(BitWriter& w, int phase = 0, int fill = 1, int lag = 0, int pitchgain = 0, int gain = 0) {
  w.put(static_cast<uint32_t>(lag), 8);
  w.put(static_cast<uint32_t>(pitchgain), 4);
  w.put(static_cast<uint32_t>(gain), 6);
  w.put(static_cast<uint32_t>(phase), 1);
  w.put(static_cast<uint32_t>(fill), 1);
}

void coefs(BitWriter& w, const FrameFields& f) {
  for (int c = 0; c < 4; ++c) w.put(static_cast<uint32_t>(f.coef[static_cast<size_t>(c)]), 6);
  for (int c = 4; c < 12; ++c) w.put(static_cast<uint32_t>(f.coef[static_cast<size_t>(c)]), 5);
}

// A silent coded subframe: one zero run over all 54 positions.
void silentsub(BitWriter& w) {
  subhead(w);
  tools::frame_write_zero_run(w, 0, 63);
}

TEST(SndFrameBits, LeastSignificantBitFirstAndBoundedByTheData) {
  BitWriter w;
  w.put(5, 3);
  w.put(0xAB, 8);
  w.put(0, 0);
  w.put(1, 1);
  w.put(0x3F, 6);
  const std::vector<uint8_t> b = w.bytes();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], 0x5D);   // 101 then the low five bits of 0xAB (01011)
  SNDBITS r;
  sndbitsstart(&r, b.data(), static_cast<int64_t>(b.size()));
  EXPECT_EQ(sndbitsread(&r, 3), 5u);
  EXPECT_EQ(sndbitsread(&r, 8), 0xABu);
  EXPECT_EQ(sndbitsread(&r, 0), 0u);
  EXPECT_EQ(sndbitsread(&r, 1), 1u);
  EXPECT_EQ(sndbitsread(&r, 6), 0x3Fu);
  EXPECT_FALSE(sndbitsover(&r));
  EXPECT_EQ(sndbitsread(&r, 6), 0u);   // the last 6 bits of the third byte
  EXPECT_FALSE(sndbitsover(&r));
  EXPECT_EQ(sndbitsread(&r, 1), 0u);   // past the data: 0, and noticed
  EXPECT_TRUE(sndbitsover(&r));
  // An empty buffer reads zeros and is over at the first bit.
  sndbitsstart(&r, nullptr, 0);
  EXPECT_FALSE(sndbitsover(&r));
  EXPECT_EQ(sndbitsread(&r, 8), 0u);
  EXPECT_TRUE(sndbitsover(&r));
}

TEST(SndFrameCodec, ReflectionTableAndGainTable) {
  EXPECT_EQ(g_sndframetable[0], 0.0f);
  EXPECT_EQ(g_sndframetable[32], 0.0f);
  EXPECT_FLOAT_EQ(g_sndframetable[33], 0.051587f);
  EXPECT_FLOAT_EQ(g_sndframetable[63], 0.996776f);
  EXPECT_FLOAT_EQ(g_sndframetable[31], -0.051587f);
  EXPECT_FLOAT_EQ(g_sndframetable[1], -0.996776f);
  BitWriter w;
  tools::frame_write_header(w, FrameHeaderFields{15, 2, 10});
  const std::vector<uint8_t> b = w.bytes();
  auto d = std::make_unique<SNDFRAMEDEC>();
  ASSERT_EQ(sndframestart(d.get(), b.data(), static_cast<int64_t>(b.size())), 0);
  EXPECT_EQ(d->threshold, 17);
  EXPECT_EQ(d->gains[0], 24.0f);
  EXPECT_NEAR(d->gains[63], 24.0 * std::pow(1.05, 63), 1e-3 * d->gains[63]);
  // A header cut short is refused.
  EXPECT_EQ(sndframestart(d.get(), b.data(), 1), -1);
}

// Every codeword of both states: the value decoded and the state it leaves
// (seen in how the following codeword, written for that state, decodes).
TEST(SndFrameCodec, EveryCodewordOfBothStates) {
  struct Code {
    int state;
    const char* bits;
    int value;
    int next;
  } codes[] = {
      {0, "00", 0, 0},           {0, "01", -1, 0},          {0, "10", 1, 0},
      {0, "1100", -2, 1},        {0, "1101", 2, 1},         {0, "11100", -3, 1},
      {0, "11101", 3, 1},        {0, "111100", -4, 1},      {0, "111101", 4, 1},
      {0, "1111100", -5, 1},     {0, "1111101", 5, 1},      {0, "11111100", -6, 1},
      {0, "11111101", 6, 1},     {0, "1111111001", 7, 1},   {0, "111111101100", -9, 1},
      {1, "00", 0, 0},           {1, "010", -1, 0},         {1, "011", 1, 0},
      {1, "100", -2, 1},         {1, "101", 2, 1},          {1, "1100", -3, 1},
      {1, "1101", 3, 1},         {1, "11100", -4, 1},       {1, "11101", 4, 1},
      {1, "111100", -5, 1},      {1, "111101", 5, 1},       {1, "1111100", -6, 1},
      {1, "1111101", 6, 1},      {1, "111111000", -7, 1},   {1, "11111101100", -9, 1},
      {1, "11111101111101", 12, 1},
  };
  for (const Code& c : codes) {
    SCOPED_TRACE(c.bits);
    BitWriter w;
    tools::frame_write_header(w, FrameHeaderFields{0, 0, 0});   // T 32, base gain 8
    coefs(w, tools::frame_identity());
    subhead(w);
    std::vector<int> expect;
    if (c.state == 1) {
      tools::frame_write_code(w, 0, 2);
      expect.push_back(2);
    }
    w.putcode(c.bits);
    expect.push_back(c.value);
    const int after = tools::frame_write_code(w, c.next, -1);
    expect.push_back(-1);
    tools::frame_write_zero_run(w, after, 63);
    for (int s = 1; s < 4; ++s) silentsub(w);
    const std::vector<float> out = decodeall(w.bytes(), 1);
    for (size_t k = 0; k < 54; ++k) {
      const float want = k < expect.size() ? 8.0f * static_cast<float>(expect[k]) : 0.0f;
      ASSERT_EQ(out[2 * k], want) << k;
      ASSERT_EQ(out[2 * k + 1], 0.0f) << k;
    }
  }
}

// A zero run is cut at the subframe's end: the next subframe's fields follow
// at once.  Zero runs from state 1 return to state 0.
TEST(SndFrameCodec, ZeroRunsCutAtTheSubframeEnd) {
  BitWriter w;
  tools::frame_write_header(w, FrameHeaderFields{0, 0, 0});
  coefs(w, tools::frame_identity());
  subhead(w);
  for (int k = 0; k < 50; ++k) tools::frame_write_code(w, 0, 1);   // +1 keeps state 0
  tools::frame_write_zero_run(w, 0, 0);   // 7 positions asked, 4 left (100..106)
  subhead(w, 1);
  tools::frame_write_code(w, 0, 3);   // state 1
  w.putcode("1111111");               // zero run from state 1
  w.put(2, 6);                        // 9 positions
  w.putcode("01");                    // state 0 again: -1
  tools::frame_write_zero_run(w, 0, 63);
  silentsub(w);
  silentsub(w);
  const std::vector<float> out = decodeall(w.bytes(), 1);
  for (int i = 0; i < 108; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], (i % 2 == 0 && i < 100) ? 8.0f : 0.0f) << i;
  const float* s1 = out.data() + 108;
  EXPECT_EQ(s1[1], 24.0f);
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(s1[1 + 2 * k], 0.0f) << k;
  EXPECT_EQ(s1[1 + 2 * 10], -8.0f);
  for (int i = 216; i < 432; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
}

// The first coefficient index picks the mode: below T the coded mode, at T
// and above the ternary mode (0 -> 0, 10 -> -2, 11 -> +2).
TEST(SndFrameCodec, ModeSwitchAtTheThreshold) {
  for (const int first : {16, 17}) {
    SCOPED_TRACE(first);
    BitWriter w;
    tools::frame_write_header(w, FrameHeaderFields{15, 0, 0});   // T = 17
    FrameFields f = tools::frame_identity();
    f.coef[0] = first;
    coefs(w, f);
    for (int s = 0; s < 4; ++s) {
      subhead(w);
      if (first < 17) {
        w.putcode("1101");              // +2
        w.putcode("100");               // -2 (state 1)
        tools::frame_write_zero_run(w, 1, 63);
      } else {
        w.putcode("11");
        w.putcode("10");
        for (int k = 2; k < 54; ++k) w.putcode("0");
      }
    }
    const std::vector<float> out = decodeall(w.bytes(), 1);
    // Reference: one reflection coefficient, reached in quarters from 0.
    const float k1 = g_sndframetable[first];
    float y = 0.0f;
    for (int n = 0; n < 432; ++n) {
      const int i = n % 108;
      const float e = i == 0 ? 16.0f : (i == 2 ? -16.0f : 0.0f);
      const float k = n < 12 ? 0.25f * k1 : n < 24 ? 0.5f * k1 : n < 36 ? 0.75f * k1 : k1;
      y = e - k * y;
      ASSERT_NEAR(out[static_cast<size_t>(n)], y, 1e-3f) << n;
    }
  }
}

// A lattice run directly, for the direct-form conversion.
float lattice(const float* k, float* b, float x) {
  float f = x;
  float nb[13];
  for (int j = 12; j >= 1; --j) {
    f = f - k[j - 1] * b[j - 1];
    nb[j] = b[j - 1] + k[j - 1] * f;
  }
  nb[0] = f;
  std::memcpy(b, nb, sizeof nb);
  return f;
}

TEST(SndFrameCodec, DirectFormMatchesTheLattice) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(14, 50);   // |k| up to 0.7: a filter that rings little
  for (int trial = 0; trial < 5; ++trial) {
    float k[12];
    for (float& v : k) v = g_sndframetable[pick(rng)];
    float c[13];
    sndframedirect(k, c);
    EXPECT_EQ(c[0], 1.0f);
    float b[13] = {}, y[64] = {};
    for (int n = 0; n < 64; ++n) {
      const float x = n == 0 ? 1.0f : (n == 5 ? -0.5f : 0.0f);
      float s = x;
      for (int j = 1; j <= 12 && j <= n; ++j) s += c[j] * y[n - j];
      y[n] = s;
      ASSERT_NEAR(lattice(k, b, x), s, 1e-4f * std::max(1.0f, std::fabs(s))) << trial << " " << n;
    }
  }
  // One coefficient in closed form: c1 = -k1.
  float k[12] = {0.5f};
  float c[13];
  sndframedirect(k, c);
  EXPECT_FLOAT_EQ(c[1], -0.5f);
  for (int j = 2; j <= 12; ++j) EXPECT_EQ(c[j], 0.0f);
}

// Fill mode 0: the other phase is interpolated from six neighbours (zeros
// outside the subframe) and the excitation gain halved.
TEST(SndFrameCodec, FillInterpolation) {
  for (const int phase : {0, 1}) {
    SCOPED_TRACE(phase);
    std::mt19937 rng(static_cast<unsigned>(phase) + 9);
    std::uniform_int_distribution<int> val(-6, 6);
    tools::FrameSubframeFields s;
    s.phase = phase;
    s.fill = 0;
    s.gain = 5;
    for (int& v : s.values) v = val(rng);
    FrameFields f = tools::frame_identity();
    f.sub[0] = s;
    for (int i = 1; i < 4; ++i) f.sub[static_cast<size_t>(i)].fill = 1;
    BitWriter w;
    tools::frame_write_header(w, FrameHeaderFields{0, 1, 7});
    ASSERT_TRUE(tools::frame_write(w, f, 32));
    const std::vector<float> out = decodeall(w.bytes(), 1);
    double x[118] = {};
    for (int k = 0; k < 54; ++k) x[5 + phase + 2 * k] = s.values[static_cast<size_t>(k)];
    for (int q = 1 - phase; q < 108; q += 2) {
      const double* p = x + 5 + q;
      x[5 + q] = 0.01803268 * (p[-5] + p[5]) - 0.11459156 * (p[-3] + p[3]) + 0.59738594 * (p[-1] + p[1]);
    }
    const double ge = 16.0 * std::pow(1.047f, 5) * 0.5;
    for (int i = 0; i < 108; ++i) ASSERT_NEAR(out[static_cast<size_t>(i)], ge * x[5 + i], 1e-3) << i;
  }
}

// Pitch prediction: lag code 0 repeats the excitation one subframe back;
// lag code 255 (363 samples) in a frame's first subframe reaches into the
// previous frame.
TEST(SndFrameCodec, PitchPredictionLags) {
  FrameFields a = tools::frame_identity();
  for (int k = 0; k < 54; ++k) a.sub[0].values[static_cast<size_t>(k)] = (k % 5) - 2;
  a.sub[1].lag = 0;
  a.sub[1].pitchgain = 15;   // gain 1.0
  for (int k = 0; k < 54; ++k) a.sub[3].values[static_cast<size_t>(k)] = k % 3;
  FrameFields b = tools::frame_identity();
  b.sub[0].lag = 255;
  b.sub[0].pitchgain = 15;
  BitWriter w;
  tools::frame_write_header(w, FrameHeaderFields{0, 0, 0});
  ASSERT_TRUE(tools::frame_write(w, a, 32));
  ASSERT_TRUE(tools::frame_write(w, b, 32));
  const std::vector<float> out = decodeall(w.bytes(), 2);
  for (int i = 0; i < 108; ++i) {
    ASSERT_NEAR(out[static_cast<size_t>(108 + i)], out[static_cast<size_t>(i)], 1e-4f) << i;
    ASSERT_NE(i % 2 == 0 && (i / 2) % 5 != 2 ? out[static_cast<size_t>(i)] : 1.0f, 0.0f);
  }
  // Frame b's first subframe: e[i] = e[i - 363], i.e. frame a's sample 69 + i.
  for (int i = 0; i < 108; ++i)
    ASSERT_NEAR(out[static_cast<size_t>(432 + i)], out[static_cast<size_t>(69 + i)], 1e-3f) << i;
}

// A stream cut inside a frame: the frames before decode as in the whole
// stream, the cut frame is silence and so is everything after it.
TEST(SndFrameCodec, TruncatedStreamsReadNothingPastTheData) {
  const std::vector<uint8_t> full = tools::frame_sample_stream(4, 7);
  std::vector<int> rfull;
  const std::vector<float> whole = decodeall(full, 4, &rfull);
  for (int r : rfull) EXPECT_EQ(r, 0);
  // Find the byte where frame 2 ends: the smallest prefix decoding 3 frames.
  for (size_t cut : {full.size() - 1, full.size() / 2, size_t{3}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    part.shrink_to_fit();
    std::vector<int> r;
    const std::vector<float> got = decodeall(part, 4, &r);
    bool over = false;
    for (size_t f = 0; f < 4; ++f) {
      if (r[f] < 0) over = true;
      for (size_t i = 0; i < 432; ++i) ASSERT_EQ(got[f * 432 + i], over ? 0.0f : whole[f * 432 + i]) << f << " " << i;
    }
    EXPECT_TRUE(over);
  }
}

// ---- Readers ---------------------------------------------------------------------------

struct LocalArena {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 20);
  LocalArena() {
    sndmemopen(mem.data(), static_cast<uint32_t>(mem.size()));
    sndreadertablefill();
  }
  ~LocalArena() { sndmemopen(nullptr, 0); }
};

// Three streams synthesised side by side (one lane idle) against each
// decoded alone: the same samples, bit for bit, frame after frame.
TEST(SndFrameCodec, SynthesisLanesEqualEachDecoderAlone) {
  constexpr int kFrames = 12;
  std::vector<std::vector<uint8_t>> streams;
  for (uint32_t seed : {3u, 8u, 21u}) streams.push_back(tools::frame_sample_stream(kFrames, seed));
  for (int idle = 0; idle < 4; ++idle) {
    std::vector<std::unique_ptr<SNDFRAMEDEC>> decs;
    SNDFRAMEDEC* lanes[4] = {};
    for (int j = 0, k = 0; j < 4; ++j) {
      if (j == idle) continue;
      decs.push_back(std::make_unique<SNDFRAMEDEC>());
      lanes[j] = decs.back().get();
      ASSERT_EQ(sndframestart(lanes[j], streams[k].data(), static_cast<int64_t>(streams[k].size())), 0);
      ++k;
    }
    std::vector<std::vector<float>> got(3);
    for (int f = 0; f < kFrames; ++f) {
      for (SNDFRAMEDEC* d : lanes)
        if (d) {
          ASSERT_EQ(sndframeexcite(d), 0);
        }
      sndframesynthlanes(lanes);
      size_t k = 0;
      for (SNDFRAMEDEC* d : lanes) {
        if (!d) continue;
        got[k].insert(got[k].end(), d->output(), d->output() + SND_FRAME_SAMPLES);
        ++k;
      }
    }
    for (size_t k = 0; k < streams.size(); ++k) {
      const std::vector<float> want = decodeall(streams[k], kFrames);
      ASSERT_EQ(got[k].size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[k][i], want[i]) << idle << " " << k << " " << i;
    }
  }
}

TEST(SndFrameReader, ResidentDeliversByLengthAndStopsAtTheDataEnd) {
  LocalArena arena;
  const std::vector<uint8_t> s = tools::frame_sample_stream(3, 2);
  const std::vector<float> whole = decodeall(s, 3);
  struct Row {
    int32_t length;
    size_t bytes;
    int32_t audible;   // samples that match the decoded stream
  } rows[] = {{1000, s.size(), 1000}, {1296, s.size(), 1296}, {2000, s.size(), 1296}, {1296, s.size() / 2, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    SndReaderParams p{};
    p.data = s.data();
    p.length = row.length;
    p.bytes = static_cast<int64_t>(row.bytes);
    p.format = 4;
    p.loopstart = p.loopend = -1;
    SNDSTAGE* st = sndreadermake(&p, 1);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(p.position, nullptr);
    std::vector<float> got;
    std::vector<float> in(SND_SCRATCH), out(SND_SCRATCH);
    int32_t calls = 0;
    while (st->process(st, 256, in.data(), out.data(), 0) > 0) {
      got.insert(got.end(), out.begin(), out.begin() + 256);
      ASSERT_LT(++calls, 100);
    }
    const int32_t audible = row.audible >= 0 ? row.audible : 432;   // half the data: frame 0 at least
    for (int32_t i = 0; i < audible; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], whole[static_cast<size_t>(i)]) << i;
    for (size_t i = static_cast<size_t>(audible); i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << i;
    EXPECT_EQ(p.position(st), row.length);
    sndchainfree(&st);
  }
}

}  // namespace

namespace {

class SndFrameQueueTest : public SndWavTest {};

// Queue entries: a stream start (first byte non-zero), a continuation of the
// same stream from a fresh byte, a new stream, and an entry longer than its
// data (silence past the data's end).
TEST_F(SndFrameQueueTest, EntriesStartContinueAndRestartStreams) {
  begin();
  alignas(16) static uint8_t qmem[4096];
  const int32_t q = SNDqueuecreate(nullptr, nullptr, qmem, SNDqueuesize(8));
  ASSERT_GE(q, 0);
  SNDFORMAT f{11025, 1, 4};
  SNDSAMPLEHDR h;
  SNDsamplehdrinit(&h);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  ASSERT_GE(SNDqueueplay(q, &f, &h, &p), 0);

  std::vector<uint8_t> a = {1};
  const std::vector<uint8_t> sa = tools::frame_sample_stream(2, 11);
  a.insert(a.end(), sa.begin(), sa.end());
  // A continuation: frames alone, from a byte boundary.
  tools::BitWriter wb;
  tools::FrameFields fb = tools::frame_identity();
  for (int k = 0; k < 54; ++k) fb.sub[1].values[static_cast<size_t>(k)] = (k % 4) - 1;
  fb.sub[1].gain = 20;
  ASSERT_TRUE(tools::frame_write(wb, fb, 32));
  std::vector<uint8_t> b = {0};
  const std::vector<uint8_t> sb = wb.bytes();
  b.insert(b.end(), sb.begin(), sb.end());
  std::vector<uint8_t> c = {1};
  const std::vector<uint8_t> sc = tools::frame_sample_stream(1, 12);
  c.insert(c.end(), sc.begin(), sc.end());
  struct Entry {
    const std::vector<uint8_t>* data;
    int32_t length;
  } entries[] = {{&a, 864}, {&b, 432}, {&c, 500}};
  for (const Entry& e : entries) {
    SNDQUEUEBUF x{};
    x.length = e.length;
    x.data[0] = e.data->data();
    x.bytes = static_cast<int32_t>(e.data->size());
    ASSERT_GE(SNDqueueadd(q, &x), 0);
  }
  const std::vector<int16_t> got = mix(864 + 432 + 500 + 100);

  auto d = std::make_unique<SNDFRAMEDEC>();
  std::vector<float> ref;
  auto frame = [&]() {
    sndframedecode(d.get());
    ref.insert(ref.end(), d->output(), d->output() + 432);
  };
  ASSERT_EQ(sndframestart(d.get(), sa.data(), static_cast<int64_t>(sa.size())), 0);
  frame();
  frame();
  sndframecontinue(d.get(), sb.data(), static_cast<int64_t>(sb.size()));
  frame();
  ASSERT_EQ(sndframestart(d.get(), sc.data(), static_cast<int64_t>(sc.size())), 0);
  frame();
  ref.resize(864 + 432 + 500 + 100, 0.0f);   // past entry c's data, then a dry queue
  float loudest = 0.0f;
  for (size_t i = 0; i < ref.size(); ++i) {
    const float want = std::clamp(ref[i], -32768.0f, 32767.0f);
    ASSERT_NEAR(got[i], want, 1.0f) << i;
    loudest = std::max(loudest, std::fabs(want));
  }
  EXPECT_GT(loudest, 100.0f);
}

}  // namespace
