// Sample readers, ADPCM decoding against the encoder's reconstruction, and
// the SSE kernels against the plain ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tools/lib/bnk_writer.h"

namespace {

// Sound memory over a local arena (readers allocate their stages there).
struct LocalArena {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 20);
  LocalArena() {
    sndmemopen(mem.data(), static_cast<uint32_t>(mem.size()));
    sndreadertablefill();
  }
  // Runs before mem is freed, so the global sound memory is not left pointing at it.
  ~LocalArena() { sndmemopen(nullptr, 0); }
};

// Runs the stage once for count samples, at most SND_SCRATCH, the size of both buffers. The output
// starts at 12345 so that a sample the stage fails to write shows up as a wrong value. result gets
// 1 while there were samples to deliver and -1 once the sound has ended.
std::vector<float> pull(SNDSTAGE* s, int32_t count, int32_t* result) {
  std::vector<float> in(SND_SCRATCH), out(SND_SCRATCH, 12345.0f);
  *result = s->process(s, count, in.data(), out.data(), 0);
  out.resize(static_cast<size_t>(count));
  return out;
}

// Builds a reader that the caller frees with sndchainfree. The default loopstart of -1 means no
// loop; loopend is the last sample of the loop, not the one after it.
SNDSTAGE* reader(int32_t format, const void* data, int32_t length, int32_t loopstart = -1, int32_t loopend = -1,
                 uint8_t cpu = 1) {
  SndReaderParams p{};
  p.data = static_cast<const uint8_t*>(data);
  p.length = length;
  p.loopstart = loopstart;
  p.loopend = loopend;
  p.format = format;
  p.cpuflags = cpu;
  return sndreadermake(&p, 1);
}

TEST(SndReaders, BigEndianValuesAndFormatCodes) {
  const uint8_t a[] = {0xFF, 0xFF, 0xFE}, b[] = {0xFF, 0xFF, 0xFF, 0xFE}, c[] = {0x80, 0x00}, d[] = {0x7F},
                e[] = {0x80};
  // The top bit of the first byte is the sign: FF FF FE is 0xFFFFFE, and less 0x1000000 that is
  // -2.
  EXPECT_EQ(sndbeint(a, 3), -2);
  EXPECT_EQ(sndbeint(b, 4), -2);
  EXPECT_EQ(sndbeint(c, 2), -32768);
  EXPECT_EQ(sndbeint(d, 1), 127);
  EXPECT_EQ(sndbeint(e, 1), -128);
  struct Row {
    int32_t compression, bits, code;
  } rows[] = {{0, 8, 2}, {0, 16, 0}, {7, 16, 3}, {9, 16, 4}, {5, 16, 0}};
  for (const Row& r : rows) EXPECT_EQ(sndformatcode(r.compression, r.bits), r.code);
}

TEST(SndReaders, PcmResidentEndsAfterTheLength) {
  LocalArena arena;
  std::vector<int16_t> pcm(100);
  for (int i = 0; i < 100; ++i) pcm[static_cast<size_t>(i)] = static_cast<int16_t>(i * 300 - 15000);
  SNDSTAGE* s = reader(8, pcm.data(), 100);
  ASSERT_NE(s, nullptr);
  int32_t r;
  std::vector<float> a = pull(s, 64, &r);
  EXPECT_EQ(r, 1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], pcm[static_cast<size_t>(i)]);
  // 36 samples are left, so the rest of the 64 is filled with zeros and the result is still 1. The
  // end is reported by the next pull, so a result of 1 does not mean a full buffer.
  std::vector<float> b = pull(s, 64, &r);
  EXPECT_EQ(r, 1);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], pcm[static_cast<size_t>(64 + i)]);
  for (int i = 36; i < 64; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], 0.0f);
  pull(s, 64, &r);
  EXPECT_EQ(r, -1);
  SNDSTAGE* head = s;
  sndchainfree(&head);
}

TEST(SndReaders, EightBitAndLoopingPcm) {
  LocalArena arena;
  const int8_t bytes[6] = {1, -1, 127, -128, 0, 5};
  SNDSTAGE* s = reader(9, bytes, 6);
  int32_t r;
  std::vector<float> a = pull(s, 6, &r);
  const float want[6] = {256, -256, 32512, -32768, 0, 1280};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], want[i]);
  SNDSTAGE* head = s;
  sndchainfree(&head);
  // Loop 2..4 of a 6-frame sample: 0 1 2 3 4 2 3 4 2 3 ...
  std::vector<int16_t> pcm = {10, 11, 12, 13, 14, 15};
  s = reader(8, pcm.data(), 6, 2, 4);
  // Five samples up to the loop end, then two loops of three: 5 + 3 + 3 = 11, so the reader has to
  // wrap twice within one call.
  std::vector<float> b = pull(s, 11, &r);
  const float loop[11] = {10, 11, 12, 13, 14, 12, 13, 14, 12, 13, 14};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], loop[i]) << i;
  head = s;
  sndchainfree(&head);
}

TEST(SndAdpcm, NibblesScaleByTheShift) {
  uint8_t blk[15] = {};
  blk[0] = 0x0C;     // predictor 0, shift 12
  blk[1] = 0x78;     // nibbles 7, 8
  float out[28];
  // The signed nibble is multiplied by 4096 and then shifted down: 7 x 4096 = 28672, which shift
  // 12 brings back to 7 and shift 0 leaves alone. The high nibble comes first. Although remaining
  // is 1, the whole block is decoded, so out needs room for 28.
  SndAdpcmState st{1, 0, 0, blk, out};
  sndadpcmplain(&st);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], -8.0f);
  blk[0] = 0x00;     // shift 0
  SndAdpcmState st2{1, 0, 0, blk, out};
  sndadpcmplain(&st2);
  EXPECT_EQ(out[0], 28672.0f);
  EXPECT_EQ(out[1], -32768.0f);
  // A header outside the tables decodes as silence and keeps the history.
  blk[0] = 0x4D;
  SndAdpcmState st3{1, 5.0f, 6.0f, blk, out};
  sndadpcmplain(&st3);
  for (float f : out) EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(st3.y1, 5.0f);
}

TEST(SndAdpcm, ResidentAndLoopingReadersMatchTheEncoder) {
  LocalArena arena;
  const std::vector<int16_t> tone = tools::bnk_sample_tone(1000);
  std::vector<float> rec;
  const std::vector<uint8_t> data = tools::adpcm_encode(tone, &rec);
  ASSERT_EQ(rec.size(), tone.size());
  // The encoder tracks the signal closely.
  double err = 0;
  for (size_t i = 0; i < tone.size(); ++i) err = std::max(err, static_cast<double>(std::fabs(rec[i] - tone[i])));
  EXPECT_LT(err, 2000.0);
  // Decoding must give the encoder's reconstruction exactly with both sets of CPU flags, so even a
  // change in the order of the float operations can break this test.
  for (uint8_t cpu : {uint8_t{1}, uint8_t{3}}) {
    SNDSTAGE* s = reader(10, data.data(), 1000, -1, -1, cpu);
    std::vector<float> got;
    int32_t r = 1;
    while (true) {
      std::vector<float> b = pull(s, 64, &r);
      if (r < 0) break;
      got.insert(got.end(), b.begin(), b.end());
    }
    ASSERT_GE(got.size(), 1000u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(got[i], rec[i]) << "sample " << i << " cpu " << int(cpu);
    for (size_t i = 1000; i < got.size(); ++i) EXPECT_EQ(got[i], 0.0f);
    SNDSTAGE* head = s;
    sndchainfree(&head);
  }
  // Looping 100..899: after the first pass, the loop repeats exactly.
  SNDSTAGE* s = reader(10, data.data(), 1000, 100, 899);
  std::vector<float> got;
  int32_t r;
  // 40 x 61 = 2440 samples cover the first 900 and then most of two loops. Pulls of 61 end at
  // changing places within the 28-sample blocks. The loop start is also inside a block, 100 = 3 x
  // 28 + 16, so the jump back must bring the right history with it.
  for (int k = 0; k < 40; ++k) {
    std::vector<float> b = pull(s, 61, &r);
    got.insert(got.end(), b.begin(), b.end());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    // Sample 900 maps to 100, 1699 to 899 and 1700 to 100 again.
    const size_t src = i < 900 ? i : 100 + (i - 900) % 800;
    ASSERT_EQ(got[i], rec[src]) << i;
  }
  SNDSTAGE* head = s;
  sndchainfree(&head);
}

// ---- Kernels -----------------------------------------------------------------------

TEST(SndKernels, MixAddSseEqualsPlain) {
  alignas(64) float src[64], a[64], b[64];
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-30000, 30000);
  for (int32_t count : {0, 1, 15, 16, 17, 33, 64}) {
    for (int32_t misalign : {0, 1}) {
      for (int i = 0; i < 64; ++i) {
        src[i] = u(rng);
        a[i] = b[i] = u(rng);
      }
      // Keeps the shifted run inside the 64 floats. The comparison covers the whole array, so a
      // write outside the n samples is caught as well.
      const int32_t n = std::min(count, 64 - misalign);
      sndmixaddplain(n, 0.37f, src, a + misalign);
      sndmixaddsse(n, 0.37f, src, b + misalign);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], b[i]) << count << " " << misalign << " " << i;
      // Two buses at once: each as the one-bus kernel adds it.
      alignas(64) float e0[64], e1[64], f0[64], f1[64];
      // The second bus starts negated, so a kernel that swaps the buses fails.
      for (int i = 0; i < 64; ++i) e0[i] = f0[i] = a[i], e1[i] = f1[i] = -a[i];
      sndmixaddplain(n, 0.37f, src, e0 + misalign);
      sndmixaddplain(n, -1.5f, src, e1 + misalign);
      sndmixadd2sse(n, 0.37f, -1.5f, src, f0 + misalign, f1 + misalign);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(e0[i], f0[i]) << count << " " << misalign << " " << i;
        ASSERT_EQ(e1[i], f1[i]) << count << " " << misalign << " " << i;
      }
    }
  }
}

TEST(SndKernels, ResamplersSseMatchPlain) {
  std::vector<float> src(2400);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(20000.0 * std::sin(i * 0.05));
  for (int32_t step : {0x8000, 0x10000, 0x18000, 0x2A3C1, 0x40000}) {
    for (int cubic = 0; cubic < 2; ++cubic) {
      std::vector<float> a(256), b(256);
      int32_t ia = 0, ib = 0;
      uint32_t fa = 0x12340000u, fb = 0x12340000u;
      const int32_t si = step >> 16;
      // step is 16.16 fixed point. The fraction goes to the top of 32 bits so that its overflow is
      // the carry into the index: 0x18000, a step of 1.5, gives si = 1 and sf = 0x80000000.
      const uint32_t sf = static_cast<uint32_t>(step & 0xFFFF) << 16;
      if (cubic) {
        sndcubicplain(255, src.data() + 1, a.data(), &ia, &fa, si, sf);
        sndcubicsse(255, src.data() + 1, b.data(), &ib, &fb, si, sf);
      } else {
        sndlinearplain(255, src.data(), a.data(), &ia, &fa, si, sf);
        sndlinearsse(255, src.data(), b.data(), &ib, &fb, si, sf);
      }
      // The position must agree exactly, since the next call would go on from it and an error
      // there would add up. The samples themselves are allowed a small difference.
      EXPECT_EQ(ia, ib);
      EXPECT_EQ(fa, fb);
      // Cubic members differ by the fraction scale (0.000015258 against 1/65536).
      for (int i = 0; i < 255; ++i) ASSERT_NEAR(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)], cubic ? 2.0f : 0.01f);
    }
  }
}

TEST(SndKernels, LinearInterpolatesAndCarriesTheFraction) {
  const float src[4] = {0, 100, 200, 300};
  float out[4];
  int32_t index = 0;
  uint32_t frac = 0;
  sndlinearplain(4, src, out, &index, &frac, 0, 0x80000000u);   // step 0.5
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 50.0f);
  EXPECT_EQ(out[2], 100.0f);
  EXPECT_EQ(out[3], 150.0f);
  // The position after four half steps is 2.0, where a next call would start.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(frac, 0u);
}

TEST(SndKernels, AdpcmSseEqualsPlain) {
  const std::vector<int16_t> tone = tools::bnk_sample_tone(560);
  const std::vector<uint8_t> data = tools::adpcm_encode(tone, nullptr);
  std::vector<float> a(560), b(560);
  SndAdpcmState sa{560, 0, 0, data.data(), a.data()}, sb{560, 0, 0, data.data(), b.data()};
  sndadpcmplain(&sa);
  sndadpcmsse(&sb);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
  EXPECT_EQ(sa.y1, sb.y1);
  EXPECT_EQ(sa.y2, sb.y2);
}

// Four streams a block at a time through the lanes against each alone,
// with idle lanes and a block whose header is outside the tables (silence,
// history kept).
TEST(SndKernels, AdpcmLanesEqualEachStreamAlone) {
  constexpr int32_t kBlocks = 12;
  std::vector<std::vector<uint8_t>> data;
  for (int j = 0; j < 4; ++j) {
    std::vector<int16_t> tone(kBlocks * SND_ADPCM_SAMPLES);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(9000.0 * std::sin(static_cast<double>(i) * (0.03 + 0.02 * j)));
    data.push_back(tools::adpcm_encode(tone, nullptr));
  }
  // Spoils the header of block 5 in stream 2, samples 140 to 167. Block 6 then goes on from the
  // history block 4 left, so a lane that clears its history there can be told from the plain
  // decoder.
  data[2][5 * SND_ADPCM_BLOCK] = 0x4D;   // predictor 4, shift 13
  for (const std::array<bool, 4>& used : {std::array<bool, 4>{true, true, true, true},
                                          std::array<bool, 4>{false, true, true, false}}) {
    std::vector<std::vector<float>> alone(4, std::vector<float>(kBlocks * SND_ADPCM_SAMPLES));
    std::vector<std::vector<float>> lanes(4, std::vector<float>(kBlocks * SND_ADPCM_SAMPLES, -1.0f));
    SndAdpcmState a[4], b[4];
    for (int j = 0; j < 4; ++j) {
      // Both decoders start from the same nonzero history, so that dropping or swapping y1 and y2
      // can show.
      a[j] = SndAdpcmState{kBlocks * SND_ADPCM_SAMPLES, 3.0f, -2.0f, data[j].data(), alone[j].data()};
      b[j] = SndAdpcmState{kBlocks * SND_ADPCM_SAMPLES, 3.0f, -2.0f, data[j].data(), lanes[j].data()};
      sndadpcmplain(&a[j]);
    }
    // The lanes decode one block a call and move each state on, so pointers and history carry over
    // to the next call. Twelve calls use up the 336 samples that sndadpcmplain decodes in one.
    for (int32_t k = 0; k < kBlocks; ++k) {
      SndAdpcmState* ptr[4];
      for (int j = 0; j < 4; ++j) ptr[j] = used[j] ? &b[j] : nullptr;
      sndadpcmlanes(ptr);
    }
    for (int j = 0; j < 4; ++j) {
      if (!used[j]) {
        EXPECT_EQ(lanes[j][0], -1.0f) << "an idle lane wrote to its stream";
        continue;
      }
      for (size_t i = 0; i < alone[j].size(); ++i) ASSERT_EQ(lanes[j][i], alone[j][i]) << j << " " << i;
      EXPECT_EQ(b[j].y1, a[j].y1);
      EXPECT_EQ(b[j].y2, a[j].y2);
      EXPECT_EQ(b[j].remaining, 0);
    }
  }
}

}  // namespace
