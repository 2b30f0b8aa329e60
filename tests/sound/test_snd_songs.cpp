// Songs from a song archive: frame-codec stream requests read from the
// archive file by offset, played back to back on one voice.
#include <chrono>
#include <cmath>
#include <thread>

#include "kiln/cmn/big.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posixfile.h"
#include "sound/snd_codec.h"
#include "tests/common/temp_dir.h"
#include "tests/sound/snd_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/snd_stream_writer.h"

namespace {

// Decodes a frame song's data chunks as the queue reader plays them.
std::vector<float> decodesong(const std::vector<uint8_t>& song) {
  std::vector<float> out;
  auto d = std::make_unique<SNDFRAMEDEC>();
  // Walks the song chunk by chunk: a 4-byte tag, then a 24-bit little-endian size that counts the
  // 8-byte header too, so adding it to the position lands on the next tag. Chunks other than SCDl
  // are stepped over.
  size_t at = 0;
  while (at + 8 <= song.size()) {
    const uint8_t* c = song.data() + at;
    const uint32_t tag = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
    const uint32_t size = (c[4] | c[5] << 8 | c[6] << 16) & 0xFFFFFFu;
    if (tag == tools::stream_tag("SCDl")) {
      const uint32_t frames = c[8] | c[9] << 8 | c[10] << 16 | static_cast<uint32_t>(c[11]) << 24;
      const uint8_t* p = c + 12;
      // The codec bytes follow 8 bytes of header, 4 of frame count and 1 flag byte, which is why
      // 13 comes off the chunk size.
      const int64_t bytes = static_cast<int64_t>(size) - 13;
      // A set flag starts the codec stream afresh; a clear one feeds more bytes to the decoder
      // already running, so one decoder has to serve the whole song.
      if (p[0]) {
        EXPECT_EQ(sndframestart(d.get(), p + 1, bytes), 0);
      } else {
        sndframecontinue(d.get(), p + 1, bytes);
      }
      // The count is in samples and each codec frame yields 432 of them: a chunk of 4 codec frames
      // says 1728 and is decoded 4 times.
      for (uint32_t k = 0; k < frames / 432; ++k) {
        EXPECT_EQ(sndframedecode(d.get()), 0);
        out.insert(out.end(), d->output(), d->output() + 432);
      }
    }
    at += size;
  }
  return out;
}

// Adds memory and a file system to the sound fixture, as these songs are read from a real file.
// The tests start the sound themselves with begin().
class SndSongTest : public SndWavTest {
 protected:
  void SetUp() override {
    MEM_initramsize(64u << 20);
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
  }
  // Undoes the setup in reverse: the sound fixture first, since its streams read through the file
  // system, and memory last, since it was set up first.
  void TearDown() override {
    SndWavTest::TearDown();
    DataPaths_Shutdown();
    FILESYS_shutdown();
    PATH_reset();
    MEM_shutdown();
  }
  testing_support::TempDir tmp_{"songs"};
  // Built from tmp_, so it must stay declared after it.
  std::string archive_ = (tmp_ / "songs.big").string();
};

TEST_F(SndSongTest, TwoSongsOfAnArchivePlayBackToBack) {
  begin();
  // 3 chunks of 4 codec frames make 5184 samples, and the next song's 2 chunks of 3 make 2592.
  const std::vector<uint8_t> a = tools::frame_song(11025, 3, 4, 1);
  const std::vector<uint8_t> b = tools::frame_song(11025, 2, 3, 9);
  const std::vector<uint8_t> big = tools::big_write(2, {{"Band - One.asf", a}, {"Band - Two.asf", b}});
  ASSERT_FALSE(big.empty());
  {
    std::FILE* f = std::fopen(archive_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  uint32_t offa = 0, offb = 0, size = 0;
  // The lower-case name must find the mixed-case entry. The offsets count from the start of the
  // archive, which is how the stream is told where a song begins.
  ASSERT_NE(BIG_findentry(big.data(), big.size(), "band - one.asf", -1, &offa, &size), nullptr);
  ASSERT_NE(BIG_findentry(big.data(), big.size(), "Band - Two.asf", -1, &offb, &size), nullptr);

  std::vector<uint8_t> mem(static_cast<size_t>(SNDstreamtotalsize(4, 16)) + 65536 + 16);
  // Rounds up to a 16-byte boundary. That can use up to 15 bytes, so the size handed over is 16
  // less than the buffer's.
  void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mem.data()) + 15) & ~uintptr_t{15});
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t s = SNDstreamopenown(&p, 4, 16, at, static_cast<int32_t>(mem.size() - 16));
  ASSERT_GE(s, 0);
  ASSERT_GE(SNDstreamqueuefile(s, 0, archive_.c_str(), offa), 0);
  ASSERT_GE(SNDstreamqueuefile(s, 0, archive_.c_str(), offb), 0);

  // The file device threads read the archive: serve the stream until both
  // songs' data is queued before any sound is mixed (a guard, not a timing).
  const std::vector<float> da = decodesong(a), db = decodesong(b);
  // 5184 + 2592 = 7776 samples at 11025 Hz, cut to 705 ms.
  const uint32_t total = static_cast<uint32_t>((da.size() + db.size()) * 1000 / 11025);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t q[3] = {};
  for (;;) {
    sndstreamservice();
    SNDstreamqueued(s, q);
    // One millisecond of slack allows for rounding down: 704 queued is enough here.
    if (q[2] + 1 >= total) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "queued " << q[2] << " of " << total << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<float> want = da;
  want.insert(want.end(), db.begin(), db.end());
  // The 300 frames past the songs' end show that silence follows.
  const std::vector<int16_t> got = mix(static_cast<int32_t>(want.size()) + 300);
  float loudest = 0.0f;
  for (size_t i = 0; i < want.size(); ++i) {
    // Decoded floats can lie outside the 16-bit range while the mixed samples cannot, so the
    // expected value is clamped before comparing.
    const float w = std::clamp(want[i], -32768.0f, 32767.0f);
    ASSERT_NEAR(got[i], w, 1.0f) << i;
    loudest = std::max(loudest, std::fabs(w));
  }
  for (size_t i = want.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  // Without this, a decoder giving silence on both sides would pass the comparison.
  EXPECT_GT(loudest, 500.0f);
}

// A song shorter than the pre-buffer time its request asks for is fed once
// the STREAM has read all there is (it goes idle): it is not held for ever.
TEST_F(SndSongTest, ASongShorterThanItsPreBufferPlaysOnceItsDataIsRead) {
  begin();
  const std::vector<uint8_t> a = tools::frame_song(11025, 2, 2, 3);   // 157 ms
  const std::vector<uint8_t> big = tools::big_write(2, {{"Band - Short.asf", a}});
  {
    std::FILE* f = std::fopen(archive_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  uint32_t off = 0, size = 0;
  ASSERT_NE(BIG_findentry(big.data(), big.size(), "Band - Short.asf", -1, &off, &size), nullptr);
  std::vector<uint8_t> mem(static_cast<size_t>(SNDstreamtotalsize(1, 16)) + 65536 + 16);
  void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mem.data()) + 15) & ~uintptr_t{15});
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t s = SNDstreamopenown(&p, 1, 16, at, static_cast<int32_t>(mem.size() - 16));
  ASSERT_GE(s, 0);
  // Asks for 1000 ms of pre-buffer, which a 157 ms song can never reach.
  const int32_t id = SNDstreamqueuefile(s, 1000, archive_.c_str(), off);
  ASSERT_GE(id, 0);
  // 2 x 2 x 432 = 1728 samples, cut to 156 ms; the loop below accepts 155.
  const uint32_t total = static_cast<uint32_t>(decodesong(a).size() * 1000 / 11025);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t st[4] = {};
  for (;;) {
    sndstreamservice();
    SNDstreamstatus(id, st);
    if (st[3] + 1 >= total) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "queued " << st[3] << " of " << total << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(st[0], 2u);   // playing
  SNDstreamclose(s);
}

}  // namespace
