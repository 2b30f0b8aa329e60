// The sound files of the sample data: the effects bank (time-stretch data,
// a frame-codec sample), the hall reverb preset and the song archive, as
// the sample data builder writes them.
#include <filesystem>
#include <memory>
#include <string>

#include "kiln/cmn/big.h"
#include "sound/snd_codec.h"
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

  // The archive's eight songs.  Six are mono frame-codec requests of 3
  // chunks of 4 codec frames ("Opening"), 2 chunks of 3 ("Win Lap"), the
  // menus' "menu" songs and the race end's "win" and "lose" songs, each
  // a header
  // chunk, its data chunks (the first starting the codec stream, flag 1,
  // the others continuing it, flag 0) and an end chunk.  Every codec frame
  // decodes, and the song is not silence.
  const std::vector<uint8_t> songs = readall(dir_ / "zzzymus.viv");
  EXPECT_EQ(BIG_entrycount(songs.data(), songs.size()), 8u);
  struct Song {
    const char* name;
    int chunks, frames;
  };
  for (const Song& song : {Song{"sample band - opening.asf", 3, 4}, Song{"sample band - win lap.asf", 2, 3},
                           Song{"menu-lobby-sample band.asf", 2, 2}, Song{"menu-pit wall-sample band.asf", 2, 2},
                           Song{"win-flag fall-sample band.asf", 2, 3}, Song{"lose-long road-sample band.asf", 2, 3}}) {
    SCOPED_TRACE(song.name);
    uint32_t size = 0;
    const uint8_t* p = BIG_entrynamed(songs.data(), songs.size(), song.name, &size);
    ASSERT_NE(p, nullptr);
    std::vector<std::string> tags;
    std::vector<uint32_t> frames;
    std::vector<int> flags;
    auto d = std::make_unique<SNDFRAMEDEC>();
    double energy = 0;
    size_t at = 0;
    while (at + 8 <= size) {
      const uint8_t* c = p + at;
      const uint32_t length = (c[4] | c[5] << 8 | c[6] << 16) & 0xFFFFFFu;
      ASSERT_GE(length, 8u);
      ASSERT_LE(at + length, size);
      tags.emplace_back(reinterpret_cast<const char*>(c), 4);
      if (tags.back() == "SCDl") {
        ASSERT_GE(length, 13u);
        frames.push_back(c[8] | c[9] << 8 | c[10] << 16 | static_cast<uint32_t>(c[11]) << 24);
        flags.push_back(c[12]);
        if (c[12]) {
          ASSERT_EQ(sndframestart(d.get(), c + 13, int64_t(length) - 13), 0);
        } else {
          sndframecontinue(d.get(), c + 13, int64_t(length) - 13);
        }
        for (uint32_t k = 0; k < frames.back() / 432; ++k) {
          ASSERT_EQ(sndframedecode(d.get()), 0) << k;
          for (int i = 0; i < 432; ++i) energy += double(d->output()[i]) * double(d->output()[i]);
        }
      }
      at += length;
    }
    EXPECT_EQ(at, size);
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags.front(), "SCHl");
    EXPECT_EQ(tags.back(), "SCEl");
    EXPECT_EQ(frames, std::vector<uint32_t>(size_t(song.chunks), uint32_t(song.frames * 432)));
    std::vector<int> want(size_t(song.chunks), 0);
    want[0] = 1;
    EXPECT_EQ(flags, want);
    EXPECT_GT(energy, 0.0);
  }
  // The CD player's two "game" songs are tunes of 16-bit mono PCM, 20 and
  // 24 s long, whose size gives the music layer that length (size x 10 /
  // 348 ms); the stream opens them and they are not silence.
  for (const auto& [name, seconds] : {std::pair{"game-grid walk-sample band.asf", 20},
                                      std::pair{"game-last lap-sample band.asf", 24}}) {
    SCOPED_TRACE(name);
    uint32_t size = 0;
    const uint8_t* p = BIG_entrynamed(songs.data(), songs.size(), name, &size);
    ASSERT_NE(p, nullptr);
    int64_t samples = 0;
    double energy = 0;
    size_t at = 0;
    std::vector<std::string> tags;
    while (at + 8 <= size) {
      const uint8_t* c = p + at;
      const uint32_t length = (c[4] | c[5] << 8 | c[6] << 16) & 0xFFFFFFu;
      ASSERT_GE(length, 8u);
      ASSERT_LE(at + length, size);
      tags.emplace_back(reinterpret_cast<const char*>(c), 4);
      if (tags.back() == "SCDl") {
        const uint32_t n = c[8] | c[9] << 8 | c[10] << 16 | static_cast<uint32_t>(c[11]) << 24;
        ASSERT_EQ(length, 12 + 2 * n);
        samples += n;
        for (uint32_t i = 0; i < n; ++i) {
          const double v = int16_t(c[12 + 2 * i] | c[13 + 2 * i] << 8);
          energy += v * v;
        }
      }
      at += length;
    }
    EXPECT_EQ(at, size);
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags.front(), "SCHl");
    EXPECT_EQ(tags.back(), "SCEl");
    EXPECT_EQ(samples, int64_t(seconds) * tools::kTuneSongRate);
    EXPECT_EQ(int64_t(size) * 10 / 348 / 1000, seconds) << "the length the music layer reads from the size";
    EXPECT_GT(energy / double(samples), 1e6) << "a tune, not silence";
  }
}

}  // namespace
