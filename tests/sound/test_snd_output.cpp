// Output steps run synchronously on the stepped null device: ring length,
// lead, tick spacing, the pan law, bank playback frames, sndplay to a WAV
// file, and the hardware voice driver against a fake device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sound/snd_mixer.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/snd_sample_sounds.h"

namespace {

// Adds nothing to SndTest and only gives these tests a suite of their own. The device moves only
// when a test steps it, so frame counts can be compared exactly.
class SndOutputTest : public SndTest {};

// The hook takes no arguments, so its readings go through this global. A test must clear it before
// adding the hook, or it would count ticks from an earlier run.
std::vector<int64_t> g_ticktotals;
void recordtick() { g_ticktotals.push_back(sndoutfigures().ticktotal); }

// The lengths are whole blocks of 16 frames: 2192 is 137 blocks, 432 is 27 and 1744 is 109. A tick
// at 100 Hz would be 220.5 frames, which is no whole number of blocks, so the spacing alternates
// between 13 blocks (208) and 14 (224).
TEST_F(SndOutputTest, RingLeadAndTickSpacingAt22050) {
  start();
  SndOutFigures f = sndoutfigures();
  EXPECT_EQ(f.L, 2192);
  EXPECT_EQ(f.lead, 432);
  EXPECT_EQ(f.maxlead, 1744);
  g_ticktotals.clear();
  ASSERT_EQ(sndhookadd(recordtick), 0);
  run(200);
  // The loop below proves nothing on a short list, so a hook that hardly ran has to fail here
  // first.
  ASSERT_GT(g_ticktotals.size(), 100u);
  // The hook runs before the next spacing is added: totals at ticks 1, 2, ...
  for (size_t i = 1; i < g_ticktotals.size(); ++i) {
    const int64_t gap = g_ticktotals[i] - g_ticktotals[i - 1];
    EXPECT_TRUE(gap == 208 || gap == 224) << "tick " << i << " gap " << gap;
    // The total may lag the exact time by less than one block and may not pass it, so the rounding
    // never adds up. From a total of 0, tick 1 is due at 220.5 and lands on 208, tick 2 at 441
    // lands on 432, and tick 5 at 1102.5 lands on 1088, a gap of 208 again.
    const double exact = static_cast<double>(i) * 220.5;
    EXPECT_LE(g_ticktotals[i], exact);
    EXPECT_GT(g_ticktotals[i], exact - 16.0);
  }
  sndhookremove(recordtick);
}

// Both figures are the multiple of 16 just below half their value at 22050 Hz: 2192 / 2 = 1096
// gives 1088, and 432 / 2 = 216 gives 208.
TEST_F(SndOutputTest, RingAndLeadAt11025) {
  SndConfig c;
  c.rate = 11025;
  start(c);
  const SndOutFigures f = sndoutfigures();
  EXPECT_EQ(f.L, 1088);
  EXPECT_EQ(f.lead, 208);
}

// The first step mixes up to the lead, then the device moves 1000 frames, more than twice the
// starting lead of 432. The second step finds the cursor ahead of the data and has to raise the
// lead, still in blocks of 16 and within maxlead.
TEST_F(SndOutputTest, LeadGrowsWhenThePlayCursorOvertakes) {
  start();
  run(20);
  const int32_t before = sndoutfigures().lead;
  SNDoutstep();
  dev_->step(1000);   // the device played far past the mixed data
  SNDoutstep();
  const int32_t after = sndoutfigures().lead;
  EXPECT_GT(after, before);
  EXPECT_LE(after, sndoutfigures().maxlead);
  EXPECT_EQ(after % 16, 0);
}

// Checks both sides of the waiting time: after 3000 steps the lead is still the starting 432, and
// 400 steps later it has dropped but not to zero.
TEST_F(SndOutputTest, LeadShrinksWhileTheGapStaysLarge) {
  start();
  run(3000);
  EXPECT_EQ(sndoutfigures().lead, 432);   // not before 3000 steps
  run(400);
  const int32_t lead = sndoutfigures().lead;
  EXPECT_LT(lead, 432);
  EXPECT_EQ(lead % 16, 0);
  EXPECT_GT(lead, 0);
}

// A full turn is 0x10000, so 0x4000 and 0xC000 are the two sides, where one speaker gets the full
// 127 and the other nothing. Straight ahead and straight behind both give 95 on each side, as two
// speakers cannot tell front from back.
TEST_F(SndOutputTest, PanLawTwoSpeakers) {
  start();
  EXPECT_EQ(sndpangains(0, 0), 95);
  EXPECT_EQ(sndpangains(0, 1), 95);
  EXPECT_EQ(sndpangains(0x4000, 0), 127);
  EXPECT_EQ(sndpangains(0x4000, 1), 0);
  EXPECT_EQ(sndpangains(0xC000, 0), 0);
  EXPECT_EQ(sndpangains(0xC000, 1), 127);
  EXPECT_EQ(sndpangains(0x8000, 0), 95);
}

TEST_F(SndOutputTest, PanLawOneSpeakerIsFull) {
  SndConfig c;
  c.speakers = 1;
  start(c);
  for (int32_t a : {0, 0x4000, 0x8000, 0xC000}) EXPECT_EQ(sndpangains(a, 0), 127);
}

// The frames a centred mono sample gives on two speakers: both 95/127.
std::vector<int16_t> centred(const std::vector<int16_t>& tone) {
  // The tests compare samples for equality, so this has to follow the mixer's arithmetic: a float
  // gain, then rounding to nearest with halves going to even. A sample of 1000 becomes 748.03 and
  // so 748.
  const float g = 1.0f * (95.0f / 127.0f);
  std::vector<int16_t> out;
  for (int16_t s : tone) {
    const int16_t v = static_cast<int16_t>(std::nearbyint(g * static_cast<float>(s)));
    // Pushed once per speaker, so the result is interleaved and twice as long as the tone.
    out.push_back(v);
    out.push_back(v);
  }
  return out;
}

TEST_F(SndOutputTest, BankSampleReachesTheRingFromFrameZero) {
  start();
  const int32_t bank = addbank(tools::bnk_sample_bank());
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  ASSERT_GE(h, 0);
  SNDoutstep();   // mixes frames 0..431
  // One step fills exactly the starting lead, so only the first 432 frames, 864 values, hold mixed
  // data. They are copied out before the unlock.
  int16_t* ring = dev_->lock(0, 432);
  std::vector<int16_t> got(ring, ring + 432 * 2);
  dev_->unlock();
  const std::vector<int16_t> want = centred(tools::bnk_sample_tone());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
  // The device has not been stepped, so the whole lead is still waiting to be heard: 432000 /
  // 22050 gives 19 ms in whole numbers.
  EXPECT_EQ(SNDoutdelay(), 432 * 1000 / 22050);
}

TEST(SndPlayTool, WritesTheMixedFramesToAWavFile) {
  const testing_support::TempDir tmp("sndplay");
  const std::filesystem::path dir = tmp.path();
  const std::string bank = (dir / "tone.bnk").string(), wav = (dir / "tone.wav").string();
  ASSERT_TRUE(TOOLS_savebytes(bank, tools::bnk_sample_bank()));
  std::string out;
  ASSERT_EQ(testing_support::run_program("sndplay", "'" + bank + "' 0 --device 'wav:" + wav + "'", &out), 0) << out;
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> frames;
  ASSERT_TRUE(tools::wav_read(wav, &rate, &channels, &frames));
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, 2);
  const std::vector<int16_t> want = centred(tools::bnk_sample_tone());
  // Strictly longer, so that the silence check below has frames to look at.
  ASSERT_GT(frames.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(frames[i], want[i]) << "sample " << i;
  for (size_t i = want.size(); i < frames.size(); ++i) ASSERT_EQ(frames[i], 0) << "sample " << i;
  // Bad input: a missing bank and a file that is no bank.
  EXPECT_NE(testing_support::run_program("sndplay", "'" + (dir / "none.bnk").string() + "' 0 --device null", &out), 0);
  // Overwrites the good bank with seven bytes, so the same path now names a file that exists but
  // cannot be loaded.
  ASSERT_TRUE(TOOLS_savebytes(bank, std::vector<uint8_t>(7, 1)));
  EXPECT_NE(testing_support::run_program("sndplay", "'" + bank + "' 0 --device null", &out), 0);
}

// The effects bank's voice (which carries time-stretch data) played at
// three stretch rates: the sound lasts the rate times its recorded length
// and keeps its pitch (its strongest tone, the 150 Hz buzz's harmonic
// through the resonances, stays where it is).
TEST(SndPlayTool, StretchRatePlaysAVoiceLongerOrShorterAtItsPitch) {
  const testing_support::TempDir tmp("sndstretch");
  const std::filesystem::path dir = tmp.path();
  const std::string bank = (dir / "effects.bnk").string();
  ASSERT_TRUE(TOOLS_savebytes(bank, tools::bnk_effects_bank()));
  const int64_t recorded = int64_t(tools::effects_voice().size());
  double pitch[3] = {0, 0, 0};
  // 4096 is the recorded speed, 8192 lasts twice as long and 2048 half as long. The recorded speed
  // comes first because its pitch is the reference for the other two.
  const int32_t rates[3] = {4096, 8192, 2048};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(rates[k]);
    const std::string wav = (dir / ("s" + std::to_string(rates[k]) + ".wav")).string();
    std::string out;
    ASSERT_EQ(testing_support::run_program("sndplay", "'" + bank + "' 0 --stretch " + std::to_string(rates[k]) +
                                                          " --device 'wav:" + wav + "'", &out), 0) << out;
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> frames;
    ASSERT_TRUE(tools::wav_read(wav, &rate, &channels, &frames));
    ASSERT_EQ(rate, 22050);
    // Finds the last frame whose first channel rises above a small threshold, so trailing silence
    // in the file does not count as length. Samples alternate between two channels, hence the
    // index 2 * i.
    int64_t last = 0;
    for (int64_t i = 0; i < int64_t(frames.size()) / 2; ++i)
      if (std::abs(frames[size_t(2 * i)]) > 8) last = i;
    // (Its end fades out: the last audible frame comes a little early.)
    EXPECT_NEAR(double(last), double(recorded) * rates[k] / 4096.0, recorded * 0.06 * rates[k] / 4096.0);
    // The strongest tone over the loud middle of the sound.
    const int64_t from = last / 2 - 2048;
    double best = 0;
    // Goertzel's method: for each trial frequency a two-term recurrence runs over the window, and
    // its last two states give the power there without a full transform. The 5 Hz step is close to
    // what the window can resolve, 22050 / 4096 = 5.4 Hz.
    for (double f = 100; f < 3000; f += 5) {
      const double c = 2.0 * std::cos(2.0 * 3.14159265358979 * f / rate);
      double s1 = 0, s2 = 0;
      for (int64_t i = from; i < from + 4096; ++i) {
        const double s0 = frames[size_t(2 * i)] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
      // Strictly greater, so the lowest of several equal peaks is kept.
      if (p > best) best = p, pitch[k] = f;
    }
  }
  EXPECT_NEAR(pitch[1], pitch[0], pitch[0] * 0.03);
  EXPECT_NEAR(pitch[2], pitch[0], pitch[0] * 0.03);
  // A rate that is no number is refused.
  std::string out;
  // A malformed argument exits with 2, unlike the unreadable preset file in the next test, which
  // exits with 1.
  EXPECT_EQ(testing_support::run_program("sndplay", "'" + bank + "' 0 --stretch fast --device null", &out), 2);
}

// sndplay's high-pass takes a 250 Hz tone almost away; its reverb leaves
// a tail after the tone, built from the preset
// file given (the sample hall) or the built-in preset, the two unalike.
TEST(SndPlayTool, HighPassAndAReverbPresetShapeTheSound) {
  const testing_support::TempDir tmp("sndshape");
  const std::filesystem::path dir = tmp.path();
  const std::string bank = (dir / "tone.bnk").string(), hall = (dir / "hall.fx").string();
  // The sample bank's tone, its layer sending all of itself to the effect.
  tools::BnkWriter w;
  const std::vector<int16_t> tone = tools::bnk_sample_tone();
  tools::BnkSampleSpec sample;
  sample.layers = {tools::bnk_pcmlayer(w.adddata16(tone), int32_t(tone.size()), 22050, {tools::bnk_value(19, 127, 1)})};
  w.addsample(sample);
  ASSERT_TRUE(TOOLS_savebytes(bank, w.build()));
  ASSERT_TRUE(TOOLS_savebytes(hall, tools::reverb_hall()));
  // Each run writes the same out.wav, which works because the frames are read into memory before
  // the next run. The checks are EXPECT because ASSERT returns without a value and cannot be used
  // in a lambda that returns the frames.
  auto play = [&](const std::string& more) {
    const std::string wav = (dir / "out.wav").string();
    std::string out;
    EXPECT_EQ(testing_support::run_program("sndplay", "'" + bank + "' 0 " + more + " --device 'wav:" + wav + "'", &out),
              0) << out;
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> frames;
    EXPECT_TRUE(tools::wav_read(wav, &rate, &channels, &frames));
    return frames;
  };
  // Sum of squares over the values from `from` up to `to`, cut at the end of the file. The bounds
  // count single values, not stereo frames.
  auto energy = [](const std::vector<int16_t>& f, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < std::min(to, f.size()); ++i) e += double(f[i]) * f[i];
    return e;
  };
  // Where the tone ends in the interleaved output, two values for each frame. What lies beyond it
  // can only be tail.
  const size_t dry = 2 * tools::bnk_sample_tone().size();
  const std::vector<int16_t> plain = play(""), filtered = play("--highpass 2000");
  // Under a twentieth of the energy may remain, but not zero, which would mean that nothing was
  // played at all.
  EXPECT_LT(energy(filtered, 0, dry), energy(plain, 0, dry) * 0.05);
  EXPECT_GT(energy(filtered, 0, dry), 0.0);
  const std::vector<int16_t> own = play("--fx '" + hall + "'"), builtin = play("--fx builtin");
  // Without an effect the tail is exactly silent, so the energy the next two checks find there
  // comes from the reverb.
  EXPECT_EQ(energy(plain, dry, plain.size()), 0.0);
  EXPECT_GT(energy(own, dry, own.size()), 0.0);
  EXPECT_GT(energy(builtin, dry, builtin.size()), 0.0);
  // Equal lengths make sure the comparison below fails or passes on the samples and not on the
  // size of the files.
  ASSERT_EQ(own.size(), builtin.size());
  EXPECT_NE(std::vector<int16_t>(own.begin() + long(dry), own.end()),
            std::vector<int16_t>(builtin.begin() + long(dry), builtin.end()));
  std::string out;
  EXPECT_EQ(testing_support::run_program("sndplay", "'" + bank + "' 0 --fx '" + (dir / "none.fx").string() +
                                                        "' --device null", &out), 1);
}

TEST_F(SndOutputTest, CaptureBufferHoldsWholeReads) {
  start();
  std::vector<uint64_t> ring(4096);
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring.data(), 32768), 0);
  // At 8000 Hz 300 ms is 2400 frames, or 15 reads of 160, and the buffer holds 16 reads, 2560
  // frames.
  EXPECT_EQ(sndcapdevlength(), 160 * 16);
  // A second start while capture is running is refused, and the stop that follows still succeeds
  // for the first one.
  EXPECT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring.data(), 32768), SND_ERR_CAPTURE);
  EXPECT_EQ(SNDcapturestop(), 0);
  ASSERT_EQ(SNDcapturestart(1000, SNDFORMAT{2000, 1, 8}, ring.data(), 32768), 0);
  EXPECT_EQ(sndcapdevlength(), 3000);   // fewer than 2 reads in 300 ms: 3 reads
  SNDcapturestop();
}

// ---- Hardware voices against a fake device --------------------------------------------

struct FakeHw : SndHwBuffer {
  int32_t n;
  std::vector<int16_t> data;
  // volume starts at 1 because 0 is the value expected for full volume; a call that never came
  // would otherwise pass unnoticed.
  int32_t playingflag = 0, looping = 0, frequency = 0, volume = 1, cursor = 0;
  // Starting values that no test expects, so a check on them shows that the library really made
  // the call.
  float x = 9, y = 9, z = 9, mix = -1;
  explicit FakeHw(int32_t frames) : n(frames), data(static_cast<size_t>(frames)) {}
  // Defined further down, since it uses g_live, which is declared after this struct.
  ~FakeHw() override;
  int32_t frames() const override { return n; }
  int32_t play(int32_t loop) override {
    playingflag = 1;
    looping = loop;
    return 0;
  }
  void stop() override { playingflag = 0; }
  int32_t playing() override { return playingflag; }
  int32_t setfrequency(int32_t hz) override {
    frequency = hz;
    return 0;
  }
  void setvolume(int32_t cb) override { volume = cb; }
  void setposition(float a, float b, float c) override {
    x = a;
    y = b;
    z = c;
  }
  int32_t setreverbmix(float m) override {
    mix = m;
    return 0;
  }
  // The cursor does not advance by itself, and playing() changes only through play(), stop() or a
  // test that writes the flag.
  int32_t playcursor() override { return cursor; }
  int32_t writecursor() override { return cursor; }
  // Wraps at the end of the buffer as a ring does: in a buffer of 16384 frames, writing 10 at
  // frame 16380 puts the last 6 at the start.
  void write(int32_t frame, const int16_t* d, int32_t count) override {
    for (int32_t k = 0; k < count; ++k) data[static_cast<size_t>((frame + k) % n)] = d[k];
  }
  SndHwBuffer* duplicate() override;
};

// Holds plain pointers and owns nothing; the library deletes the buffers.
std::vector<FakeHw*> g_live;      // buffers made, for the test to look at
std::vector<int16_t> g_released;  // the samples of the last buffer the library released

// Saves the samples before they vanish, so a test can inspect a buffer the library has already
// deleted. The entry is set to null and not erased, so the other buffers keep their index in
// g_live.
FakeHw::~FakeHw() {
  g_released = data;
  std::replace(g_live.begin(), g_live.end(), this, static_cast<FakeHw*>(nullptr));
}

// Copies the samples and the whole state, then registers the copy, so a duplicate appears in
// g_live behind its original.
SndHwBuffer* FakeHw::duplicate() {
  FakeHw* d = new FakeHw(*this);
  g_live.push_back(d);
  return d;
}

// Reports hardware buffers and effects, and hands the ring and capture calls to a stepped null
// device. Time therefore moves only through base->step().
struct FakeDevice : SndDevice {
  std::unique_ptr<SndStepDevice> base = SNDdevicenull();
  int32_t env = -1;
  float envvolume = -1;
  int32_t probe(SndDeviceCaps* c) override {
    *c = SndDeviceCaps{};
    c->hw3dbuffers = 8;
    c->hwfx = 1;
    c->minhwrate = 100;
    // The upper limit that the pitch check in the static upload test runs into.
    c->maxhwrate = 44100;
    return 0;
  }
  int32_t open(int32_t r, int32_t s, int32_t f) override { return base->open(r, s, f); }
  void close() override { base->close(); }
  int32_t play() override { return base->play(); }
  int32_t status() override { return base->status(); }
  int32_t restore() override { return 0; }
  void cursors(int32_t* p, int32_t* w) override { base->cursors(p, w); }
  int16_t* lock(int32_t f, int32_t c) override { return base->lock(f, c); }
  void unlock() override { base->unlock(); }
  int32_t capopen(int32_t r, int32_t f) override { return base->capopen(r, f); }
  void capclose() override { base->capclose(); }
  int32_t capposition() override { return base->capposition(); }
  void capcopy(int32_t f, int32_t c, int16_t* o) override { base->capcopy(f, c, o); }
  // The caller owns the new buffer. g_live only remembers it in order of creation, which the tests
  // use to tell an upload from a voice.
  SndHwBuffer* hwcreate(int32_t, int32_t frames) override {
    FakeHw* b = new FakeHw(frames);
    g_live.push_back(b);
    return b;
  }
  int32_t fxenvironment(int32_t e, float volume, float, float) override {
    env = e;
    envvolume = volume;
    return 0;
  }
};

class SndHardwareTest : public SndTest {
 protected:
  void configure(SNDCAPS* c) override {
    c->hwvoices = 4;
    c->stagecount = 2;
    c->stages[0] = 0x24;
    c->stages[1] = 0x91;
    c->hwfx = 1;
  }
  // The base class shuts down first, so a buffer deleted there can still be marked in g_live; the
  // list is emptied afterwards.
  void TearDown() override {
    SndTest::TearDown();
    g_live.clear();
  }
  FakeDevice fake_;
};

TEST_F(SndHardwareTest, StaticUploadPlaysOnAHardwareVoice) {
  g_live.clear();
  start(SndConfig{}, &fake_);
  EXPECT_EQ(sndlib().statichw, 1);
  tools::BnkWriter w;
  std::vector<int16_t> pcm(500);
  // A ramp from 0 to 4990 with no value repeated, so a shifted or swapped upload shows at once.
  for (int i = 0; i < 500; ++i) pcm[static_cast<size_t>(i)] = static_cast<int16_t>(i * 10);
  const int d = w.adddata16(pcm);
  tools::BnkSampleSpec s;
  s.layers = {tools::bnk_pcmlayer(d, 500, 22050, {tools::bnk_value(140, 0x11, 1)})};
  w.addsample(s);
  const int32_t bank = addbank(w.build());
  ASSERT_EQ(g_live.size(), 1u);   // the upload
  FakeHw* up = g_live[0];
  for (int i = 0; i < 500; ++i) ASSERT_EQ(up->data[static_cast<size_t>(i)], pcm[static_cast<size_t>(i)]);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  ASSERT_GE(h, 0);
  // The low byte of a handle is the voice number, and hardware voices begin at 24.
  EXPECT_GE(h & 255, 24);   // a hardware voice
  ASSERT_EQ(g_live.size(), 2u);
  FakeHw* v = g_live[1];
  EXPECT_EQ(v->playingflag, 1);
  EXPECT_EQ(v->volume, 0);         // volume 127
  EXPECT_EQ(v->frequency, 22050);
  // Azimuth 0 points along z and a quarter turn, 0x4000, along x, as the pan below shows.
  EXPECT_NEAR(v->z, 0.99997f, 1e-5);   // azimuth 0
  EXPECT_NEAR(v->x, 0.0f, 1e-6);
  SNDvol(h, 0);
  // Volume is in hundredths of a decibel: 0 is full and -10000, or -100 dB, is silence.
  EXPECT_EQ(v->volume, -10000);
  SNDpan3d(h, 0x4000, 0);
  EXPECT_NEAR(v->x, 0.99997f, 1e-5);
  EXPECT_NEAR(v->z, 0.0f, 1e-4);
  SNDpitch(h, 65535);              // far above the device's maximum
  EXPECT_EQ(v->frequency, 44100);
  // The buffer stops: the end test frees the voice within four fills.
  v->playingflag = 0;
  for (int i = 0; i < 8; ++i) {
    SNDoutstep();
    fake_.base->step(256);
  }
  EXPECT_EQ(SNDdone(h), 1);
  SNDbankremove(bank);
}

class SndStreamingTest : public SndHardwareTest {
 protected:
  void configure(SNDCAPS* c) override {
    c->hwvoices = 4;
    c->stagecount = 1;
    c->stages[0] = 0x92;
  }
};

TEST_F(SndStreamingTest, RingIsRefilledAndTheVoiceEndsAfterItsLatency) {
  g_live.clear();
  start(SndConfig{}, &fake_);
  EXPECT_EQ(sndlib().streaminghw, 1);
  tools::BnkWriter w;
  std::vector<int16_t> pcm(500);
  // Runs from 1000 down to 501 and never touches zero, so both ends of the sample stand out from
  // the silence around it.
  for (int i = 0; i < 500; ++i) pcm[static_cast<size_t>(i)] = static_cast<int16_t>(1000 - i);
  const int d = w.adddata16(pcm);
  tools::BnkSampleSpec s;
  s.layers = {tools::bnk_pcmlayer(d, 500, 22050)};
  w.addsample(s);
  const int32_t bank = addbank(w.build());
  const int32_t h = SNDplay(bank, 0, nullptr);
  ASSERT_GE(h, 0);
  ASSERT_EQ(g_live.size(), 1u);
  FakeHw* ring = g_live[0];
  EXPECT_EQ(ring->frames(), 16384);
  EXPECT_EQ(ring->looping, 1);
  // Time left is in hundredths of a second, rounded down: 50000 / 22050 gives 2.
  EXPECT_EQ(SNDtimeleft(h), 500 * 100 / 22050);   // the reader's position is 0
  // This step deletes the buffer, so ring must not be used after it. The checks below go through
  // g_live[0] and g_released instead.
  SNDoutstep();
  // The source ended: silence for the latency, then the voice ended and its
  // buffer was released.
  EXPECT_EQ(SNDdone(h), 1);
  EXPECT_EQ(g_live[0], nullptr);
  // Latency 100 ms at 22050 Hz = 2192 frames of silence, then the sample.
  ASSERT_EQ(g_released.size(), 16384u);
  // 100 ms is 2205 frames, taken down to 137 blocks of 16, which makes 2192.
  for (int i = 0; i < 2192; ++i) ASSERT_EQ(g_released[static_cast<size_t>(i)], 0) << i;
  for (int i = 0; i < 500; ++i) ASSERT_EQ(g_released[static_cast<size_t>(2192 + i)], pcm[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(g_released[2192 + 500], 0);
}

class SndSeparateSpeakersTest : public SndHardwareTest {
 protected:
  // Takes the hardware settings first and then asks for four separate speakers, which the library
  // has to turn down on this device.
  void configure(SNDCAPS* c) override {
    SndHardwareTest::configure(c);
    c->separatespeakers = 1;
    c->speakers = 4;
  }
};

// The request for four speakers ends as two, and the fallback has to reach the reported caps, the
// speaker count and the pan law alike.
TEST_F(SndSeparateSpeakersTest, FallBackToTwoSpeakersInterleaved) {
  start(SndConfig{}, &fake_);
  SNDCAPS c;
  SNDcaps(&c);
  EXPECT_EQ(c.separatespeakers, 0);
  EXPECT_EQ(c.speakers, 2);
  EXPECT_EQ(c.maxspeakers, 2);
  EXPECT_EQ(sndspeakers(), 2);
  EXPECT_EQ(sndpangains(0x4000, 0), 127);
}

TEST_F(SndHardwareTest, EffectEnvironmentAndChannelRefusals) {
  g_live.clear();
  start(SndConfig{}, &fake_);
  // The third argument picks the environment: 40 gives 7, and 99, which has no entry of its own,
  // gives 9. With 0 the effect is silenced through its volume.
  EXPECT_EQ(SNDfxset(0x80, 100, 40, -1, -1), 0);
  EXPECT_EQ(fake_.env, 7);   // concert hall
  EXPECT_EQ(fake_.envvolume, 1.0f);
  SNDfxset(0x80, 100, 0, -1, -1);
  EXPECT_EQ(fake_.envvolume, 0.0f);   // silent
  SNDfxset(0x80, 100, 99, -1, -1);
  EXPECT_EQ(fake_.env, 9);   // any other: arena
  // A two-channel source on a hardware channel, and a static one without upload.
  SndChannelSource src[2] = {};
  // Three refusals told apart by their last arguments: two sources, then one source without a key,
  // then a key that no upload was made for.
  EXPECT_EQ(sndchannelopen(25, 0x91, 8, -1, -1, 65535, 0, 2, src, nullptr), SND_ERR_NOANSWER);
  EXPECT_EQ(sndchannelopen(25, 0x91, 8, -1, -1, 65535, 0, 1, src, nullptr), SND_ERR_CAPTURE);
  const uint8_t key = 0;
  EXPECT_EQ(sndchannelopen(25, 0x91, 8, -1, -1, 65535, 0, 1, src, &key), SND_ERR_NOVOICE);
  // 64 of 127 is about half the amplitude, so about 6 dB down.
  EXPECT_EQ(sndattenuation(64), -601);
  EXPECT_EQ(sndsine(0), 0);
  // A full turn is 1024 steps and the peak is 65535, so the four quarters give 0, the peak, 0 and
  // the negative peak.
  EXPECT_EQ(sndsine(256), 65535);
  EXPECT_EQ(sndsine(512), 0);
  EXPECT_EQ(sndsine(768), -65535);
}

}  // namespace
