// Sound library core: configuration, cents, angles, sound memory, voice
// allocation and stealing, handles and the voice controls.
#include <climits>
#include <cmath>

#include "sound/snd_mixer.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"

namespace {

TEST(SndCents, TableOfKnownRatios) {
  struct Row {
    int32_t cents, ratio;
  } rows[] = {{0, 4096}, {1200, 8192}, {-1200, 2048}, {2400, 16384}, {-2400, 1024}};
  for (const Row& r : rows) EXPECT_EQ(sndcents(r.cents), r.ratio) << r.cents;
  // A semitone up: 4096 * 2^(1/12) = 4339.6; the 256-step table lands near it.
  EXPECT_NEAR(sndcents(100), 4340, 16);
  EXPECT_NEAR(sndcents(-100), 3866, 16);
  // Monotonic over an octave both ways.
  for (int32_t c = -1199; c < 1199; c += 7) EXPECT_LE(sndcents(c), sndcents(c + 7)) << c;
}

TEST(SndAngle, DirectionsInTurns) {
  struct Row {
    int32_t x, y, angle;
  } rows[] = {{0, 1, 0}, {1, 0, 256}, {0, -1, 512}, {-1, 0, -256}, {0, 0, 128}, {5, 5, 128}, {-5, -5, -384}};
  for (const Row& r : rows) EXPECT_EQ(SNDangle(r.x, r.y), r.angle) << r.x << "," << r.y;
}

TEST(SndRandom, RangeAndClamp) {
  sndrandomreset();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(sndrandrange(0), 0);
  sndrandomreset();
  std::vector<int32_t> big;
  for (int i = 0; i < 50; ++i) big.push_back(sndrandrange(100000));
  sndrandomreset();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sndrandrange(65536), big[static_cast<size_t>(i)]);
  sndrandomreset();
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = sndrandrange(100);
    EXPECT_GE(v, -100);
    EXPECT_LE(v, 99);
  }
  // The generator is the six-word add-with-carry sequence.
  sndrandomreset();
  const uint32_t a = sndrandom();
  EXPECT_EQ(a, 0x559A51EDu);
  EXPECT_NE(sndrandom(), a);
}

class SndCoreTest : public SndTest {};

TEST_F(SndCoreTest, ConfigurationIsValidated) {
  sndprobereset();
  dev_ = SNDdevicenull();
  SNDsetdevice(dev_.get());
  SNDCAPS c;
  ASSERT_EQ(SNDcaps(&c), 0);
  EXPECT_EQ(c.minrate, 11025);
  EXPECT_EQ(c.maxrate, 48000);
  EXPECT_EQ(c.maxspeakers, 2);
  EXPECT_EQ(c.banktablesize, 16);
  EXPECT_EQ(c.rate, 22050);
  EXPECT_EQ(c.swvoices, 24);
  EXPECT_EQ(c.stagecount, 1);
  EXPECT_EQ(c.stages[0], 0x24);
  EXPECT_EQ(c.stagekindcount, 1);
  EXPECT_EQ(c.panangles[1][0], 0x4000);
  EXPECT_EQ(c.placement[3][3], 0xEAAA);

  c.speakers = 4;          // above the maximum, and no separate buffers
  c.rate = 60000;          // above the maximum
  c.swvoices = 200;        // above 128
  c.hwvoices = 50;         // no hardware 3D buffers
  c.mixsleep = 0;
  c.stagecount = 4;
  c.stages[0] = 0;
  c.stages[1] = 0x91;      // hardware: removed while hardware voices are 0
  c.stages[2] = 0x24;
  c.stages[3] = 0x04;
  ASSERT_EQ(SNDconfigure(&c), 0);
  SNDCAPS v;
  SNDcaps(&v);
  EXPECT_EQ(v.speakers, 2);
  EXPECT_EQ(v.rate, 48000);
  EXPECT_EQ(v.swvoices, 128);
  EXPECT_EQ(v.hwvoices, 0);
  EXPECT_EQ(v.mixsleep, 1);
  EXPECT_EQ(v.stagecount, 2);
  EXPECT_EQ(v.stages[0], 0x24);
  EXPECT_EQ(v.stages[1], 0x04);
  c.mixsleep = 250;
  SNDconfigure(&c);
  SNDcaps(&v);
  EXPECT_EQ(v.mixsleep, 200);
  c.cpumixing = 0;
  SNDconfigure(&c);
  EXPECT_EQ(sndlib().cpuflags & SND_CPU_SSE, 0);
}

TEST_F(SndCoreTest, ConfigureWhileRunningChangesNothing) {
  start();
  SNDCAPS c;
  SNDcaps(&c);
  c.swvoices = 8;
  c.rate = 11025;
  EXPECT_EQ(SNDconfigure(&c), 0);
  SNDcaps(&c);
  EXPECT_EQ(c.swvoices, 24);
  EXPECT_EQ(c.rate, 22050);
  EXPECT_EQ(SNDinit(arena_.data(), static_cast<int32_t>(arena_.size()), 0), 0);   // already running
}

TEST_F(SndCoreTest, NotRunningAnswersMinusTen) {
  EXPECT_EQ(SNDstop(256), SND_ERR_NOTRUNNING);
  EXPECT_EQ(SNDdone(256), SND_ERR_NOTRUNNING);
  EXPECT_EQ(SNDmastervol(10), SND_ERR_NOTRUNNING);
  EXPECT_EQ(SNDplay(0, 0, nullptr), SND_ERR_NOTRUNNING);
  EXPECT_EQ(SNDqueuecreate(nullptr, nullptr, nullptr, 0), SND_ERR_NOTRUNNING);
  EXPECT_EQ(SNDshutdown(), SND_ERR_NOTRUNNING);
}

TEST_F(SndCoreTest, ArenaTooSmallForTheTablesIsRefused) {
  dev_ = SNDdevicenull();
  SNDsetdevice(dev_.get());
  SNDsetmanual(1);
  sndprobereset();
  SNDCAPS c;
  SNDcaps(&c);
  c.swvoices = 128;
  SNDconfigure(&c);
  std::vector<uint8_t> small(2000);
  EXPECT_EQ(SNDinit(small.data(), 2000, 0), SND_ERR_NOVOICE);
  EXPECT_TRUE(testing_support::error_contains("SNDinit - ARENA TOO SMALL"));
  EXPECT_EQ(SNDrunning(), 0);
  // The library starts afterwards with a proper arena.
  arena_.assign(262144, 0);
  EXPECT_EQ(SNDinit(arena_.data(), 262144, 0), 0);
}

TEST_F(SndCoreTest, SoundMemoryFirstFitAndPeakUse) {
  start();
  const uint32_t before = sndlib().datalimit;
  void* a = sndmemalloc(100);
  void* b = sndmemalloc(100);
  void* c = sndmemalloc(100);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(sndlib().datalimit, before - 24);
  EXPECT_EQ(sndmemfree(b), 0);
  EXPECT_EQ(sndmemfree(b), SND_ERR_HANDLE);   // not a live block any more
  int local;
  EXPECT_EQ(sndmemfree(&local), SND_ERR_HANDLE);
  void* d = sndmemalloc(90);                   // fits the gap b left
  EXPECT_EQ(d, b);
  void* huge = sndmemalloc(static_cast<uint32_t>(arena_.size()));
  EXPECT_EQ(huge, nullptr);
  sndmemfree(a);
  sndmemfree(c);
  sndmemfree(d);
  // Fill the arena: the peak reported by shut-down reaches nearly 100.
  std::vector<void*> blocks;
  while (void* p = sndmemalloc(4096)) blocks.push_back(p);
  for (void* p : blocks) sndmemfree(p);
  const int32_t peak = SNDshutdown();
  EXPECT_GE(peak, 95);
  EXPECT_LE(peak, 100);
}

// A bank of one short mono PCM sample with a given priority.
std::vector<uint8_t> prioritybank(const std::vector<int>& priorities) {
  tools::BnkWriter w;
  const int d = w.adddata16(std::vector<int16_t>(20000, 1000));
  for (int p : priorities) {
    tools::BnkSampleSpec s;
    s.layers = {tools::bnk_pcmlayer(d, 20000, 22050, {tools::bnk_value(6, p, 1)})};
    w.addsample(s);
  }
  return w.build();
}

TEST_F(SndCoreTest, FreeVoicesFirstThenTheOldestLowestPriorityIsStolen) {
  SndConfig c;
  c.swvoices = 3;
  start(c);
  const int32_t bank = addbank(prioritybank({50, 20, 101, 10}));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t a = SNDplay(bank, 0, &p);   // priority 50
  run(1);
  const int32_t b = SNDplay(bank, 1, &p);   // priority 20
  run(1);
  const int32_t c101 = SNDplay(bank, 2, &p);   // 101: never stolen
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c101, 0);
  EXPECT_NE(a & 255, b & 255);
  // All busy: a new sound of priority 10 steals the lowest priority (b),
  // although its own priority is lower still.
  const int32_t d = SNDplay(bank, 3, &p);
  ASSERT_GE(d, 0);
  EXPECT_EQ(d & 255, b & 255);
  EXPECT_EQ(SNDdone(b), 1);
  EXPECT_EQ(SNDvol(b, 10), SND_ERR_HANDLE);   // stale
  EXPECT_EQ(SNDdone(a), 0);
  // Next steal: d (10) before a (50).
  const int32_t e = SNDplay(bank, 0, &p);
  EXPECT_EQ(e & 255, d & 255);
  // Fill every stealable voice with priority 101 sounds: then -9.
  SNDstop(a);
  SNDstop(e);
  EXPECT_GE(SNDplay(bank, 2, &p), 0);
  EXPECT_GE(SNDplay(bank, 2, &p), 0);
  EXPECT_EQ(SNDplay(bank, 0, &p), SND_ERR_NOVOICE);
}

TEST_F(SndCoreTest, FreedLongestAgoIsTakenFirst) {
  SndConfig c;
  c.swvoices = 3;
  start(c);
  const int32_t bank = addbank(prioritybank({0}));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  int32_t h[3];
  for (int32_t& x : h) x = SNDplay(bank, 0, &p);
  run(2);
  SNDstop(h[1]);   // freed first
  run(2);
  SNDstop(h[0]);
  run(2);
  SNDstop(h[2]);
  EXPECT_EQ(SNDplay(bank, 0, &p) & 255, h[1] & 255);
  EXPECT_EQ(SNDplay(bank, 0, &p) & 255, h[0] & 255);
}

TEST_F(SndCoreTest, ControlsOnAPlayingVoice) {
  start();
  const int32_t bank = addbank(prioritybank({0}));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  ASSERT_GE(h, 0);
  const int32_t v = h & 255;
  SNDVOICE& x = sndlib().voices[v];
  EXPECT_EQ(SNDgetvol(h), 127);
  EXPECT_EQ(SNDvol(h, 127), 0);   // already set: 0, not the voice index
  EXPECT_EQ(SNDvol(h, 64), v);
  EXPECT_EQ(SNDgetvol(h), 64);
  EXPECT_EQ(SNDpan(h, 0), v);
  EXPECT_EQ(x.azimuth, 0xC000);
  EXPECT_EQ(SNDpan(h, 64), v);
  EXPECT_EQ(x.azimuth, 0);
  EXPECT_EQ(SNDpan(h, 127), v);
  EXPECT_EQ(x.azimuth, 0x3F00);
  EXPECT_EQ(SNDpan3d(h, 0x8000, 0x7000), v);
  EXPECT_EQ(x.elevation, 0x3FFF);
  EXPECT_EQ(SNDpitch(h, 8192), v);
  EXPECT_EQ(x.ratio, 8192);
  EXPECT_EQ(SNDbend(h, 100), 0);   // no bend range: nothing
  EXPECT_EQ(SNDmastervol(0), 0);
  EXPECT_EQ(SNDgetvol(h), 0);
  SNDmastervol(127);
  // Time left: 20000 frames at 22050 Hz played at double speed = 45 hundredths.
  EXPECT_EQ(SNDtimeleft(h), (20000 * 100 / 22050) * 4096 / 8192 * 4096 / 4096);
  x.stretch = 0;   // a stretch of 0 counts as 1.0 instead of dividing by 0
  EXPECT_GE(SNDtimeleft(h), 0);
  EXPECT_EQ(SNDstop(h), v);
  EXPECT_EQ(SNDstop(h), SND_ERR_HANDLE);
  EXPECT_EQ(SNDdone(h), 1);
  EXPECT_EQ(SNDtimeleft(h), SND_ERR_HANDLE);
}

TEST_F(SndCoreTest, FadeWithZeroTicksAndNegativeTargetStopsOnTheNextTick) {
  start();
  const int32_t bank = addbank(prioritybank({0}));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  EXPECT_EQ(SNDfade(h, 0, -1), h & 255);
  EXPECT_EQ(SNDdone(h), 0);
  sndlock();
  sndvoicetick();
  sndunlock();
  EXPECT_EQ(SNDdone(h), 1);
}

TEST_F(SndCoreTest, FadeMovesTheVolumeTickByTick) {
  start();
  const int32_t bank = addbank(prioritybank({0}));
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  SNDfade(h, 4, 63);
  const int32_t expect[] = {111, 95, 79, 63, 63};
  for (int32_t e : expect) {
    sndlock();
    sndvoicetick();
    sndunlock();
    EXPECT_EQ(sndlib().voices[h & 255].volume >> 16, e);
  }
}

TEST_F(SndCoreTest, StageMatching) {
  start();
  SndLibrary& lib = sndlib();
  lib.caps.stagecount = 3;
  lib.caps.stages[0] = 0x24;
  lib.caps.stages[1] = 0x91;
  lib.caps.stages[2] = 0x92;
  struct Row {
    int32_t request, channels;
    std::vector<int32_t> kinds;
  } rows[] = {
      {0, 1, {0x24, 0x91, 0x92}},     // any kind
      {0x04, 1, {0x24}},              // software only
      {0x10, 1, {0x91, 0x92}},        // hardware only
      {0x11, 1, {0x91}},              // static hardware
      {0x80, 1, {0x91, 0x92}},        // hardware effect send
      {0x20, 1, {0x24}},              // software effect send
      {0, 2, {0x24}},                 // multi-channel: hardware kinds carry 0x80, refused
  };
  for (const Row& r : rows) {
    int32_t pos = 0;
    std::vector<int32_t> got;
    while (int32_t k = sndstagenext(&pos, r.request, r.channels)) got.push_back(k);
    EXPECT_EQ(got, r.kinds) << "request " << r.request << " channels " << r.channels;
  }
  lib.caps.stagecount = 1;
}

}  // namespace

#include "kiln/pc/quarry.h"
#include "drivers/include/quarry_driver.h"

namespace {

// The default busy test of the service pump is the driver library's lock.
TEST_F(SndCoreTest, StartTasksInstallsTheDriverLockAsBusyTest) {
  start();
  SNDstarttasks();
  SNDCAPS c;
  SNDcaps(&c);
  ASSERT_NE(c.busytest, nullptr);
  EXPECT_EQ(c.busytest(), 0);
  const QuarryServices* s = QUARRY_services();
  s->graphics_lock(1);
  EXPECT_EQ(QUARRY_islocked(), 1);
  EXPECT_EQ(c.busytest(), 1);
  s->graphics_lock(0);
  EXPECT_EQ(QUARRY_islocked(), 0);
  ASSERT_NE(c.idlehook, nullptr);
}

}  // namespace
