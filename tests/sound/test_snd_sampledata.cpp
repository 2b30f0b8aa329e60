// The sound files of the sample data: the effects bank (time-stretch data,
// a frame-codec sample), the hall reverb preset and the song archive, as
// the sample data builder writes them.
#include <filesystem>

#include "kiln/cmn/big.h"
#include "sound/snd_mixer.h"
#include "tests/common/temp_dir.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/snd_sample_sounds.h"
#include "tools/lib/snd_stream_writer.h"

namespace {

std::vector<uint8_t> readall(const std::filesystem::path& p) {
  std::vector<uint8_t> b(std::filesystem::file_size(p));
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
  }
  return b;
}

class SndSampleDataTest : public SndTest {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    ASSERT_TRUE(tools::WriteSoundSampleData(dir_.string()));
  }
  // Mix steps of 256 frames until the sound is done (at most `limit`).
  int32_t stepsuntildone(int32_t handle, int32_t limit) {
    for (int32_t i = 0; i < limit; ++i) {
      if (SNDdone(handle)) return i;
      run(1);
    }
    return limit;
  }
  testing_support::TempDir tmp_{"sound_sample"};
  std::filesystem::path dir_;
};

// The stretch data follows the play parameters' factor: twice as long at
// 8192, half at 2048 (give or take a few segments), as recorded at 4096.
TEST_F(SndSampleDataTest, EffectsBankStretchesAndDecodes) {
  start();
  const int32_t bank = addbank(readall(dir_ / "sound" / "effects.bnk"));
  ASSERT_GE(bank, 0);
  const double frames = static_cast<double>(tools::effects_voice().size());
  for (const int32_t stretch : {4096, 8192, 2048}) {
    SCOPED_TRACE(stretch);
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    p.stretch = static_cast<uint16_t>(stretch);
    const int32_t h = SNDplay(bank, 0, &p);
    ASSERT_GE(h, 0);
    const double want = frames * stretch / 4096 / 256;
    EXPECT_NEAR(stepsuntildone(h, 1000), want, 0.06 * want + 3);
  }
  // The frame-codec sample: 6 frames of sound, then the end.
  const int32_t h = SNDplay(bank, 1, nullptr);
  ASSERT_GE(h, 0);
  EXPECT_NEAR(stepsuntildone(h, 1000), 6.0 * 432 / 256, 2);
}

TEST_F(SndSampleDataTest, HallPresetAndSongArchive) {
  start();
  const std::vector<uint8_t> hall = readall(dir_ / "sound" / "hall.fx");
  ASSERT_EQ(SNDfxpreset(hall.data(), static_cast<int32_t>(hall.size())), 0);
  ASSERT_EQ(SNDfxset(0x20, 100, 1, -1, -1), 0);
  int32_t n[16];
  ASSERT_EQ(sndfxlines(n, 16), 8);
  const int32_t ms113 = static_cast<int32_t>(static_cast<double>(sndoutrate()) * 113 * 0.001);
  EXPECT_GE(n[0], ms113);   // 113 ms, up to the next prime
  EXPECT_LT(n[0], ms113 + 30);
  SNDfxset(0x20, 0, 0, -1, -1);
  SNDfxpreset(nullptr, 0);

  const std::vector<uint8_t> songs = readall(dir_ / "zzzymus.viv");
  EXPECT_EQ(BIG_entrycount(songs.data(), songs.size()), 2u);
  uint32_t size = 0;
  const uint8_t* win = BIG_entrynamed(songs.data(), songs.size(), "sample band - win lap.asf", &size);
  ASSERT_NE(win, nullptr);
  const std::vector<uint8_t> want = tools::frame_song(22050, 2, 3, 9);
  ASSERT_EQ(size, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), win));
}

}  // namespace
