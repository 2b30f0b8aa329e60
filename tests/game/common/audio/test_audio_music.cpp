// Music: name patterns, the play list, play modes and song switching.
#include "tests/game/common/audio/audio_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/snd_stream_writer.h"

namespace {

TEST(AudioWildcard, PatternsAndOperators) {
  struct Case { const char* text; const char* pattern; int32_t want; };
  const Case cases[] = {
      {"win-Artist-Title", "win*", 1}, {"WIN-a-b", "win*", 1},     {"lose-a-b", "win*", 0},
      {"abc", "a?c", 1},               {"ac", "a?c", 0},           {"a1c", "a#c", 1},
      {"abc", "a#c", 0},               {"abc", "*", 1},            {"", "*", 1},
      {"abc", "abc*", 1},              {"abcd", "abc", 0},         {"b", "a|b&c", 0},
      {"c", "a|b&c", 0},               {"bc", "*b*|x&*c", 1},      {"ab", "a*^*b", 0},
      {"a", "a*^*b", 1},               {"vic-x-y", "win*|vic*", 1}, {"x", "y!x", 1}};
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.want) << c.text << " ~ " << c.pattern;
  char pattern[] = "a&b";
  WildcardMatch("ab", pattern);
  EXPECT_STREQ(pattern, "a&b");   // the pattern is left as it was
}

class MusicTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    std::vector<tools::BigEntry> songs;
    for (const char* n : {"trk-A-One", "trk-B-Two", "win-C-Three", "lose-D-Four", "trk-E-Five"})
      songs.push_back({n, std::vector<uint8_t>(64, 0)});
    const std::vector<uint8_t> big = tools::big_write(1, songs);
    FILE* f = std::fopen((dir_ / "zzzymus.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    Start(0);
  }
};

TEST_F(MusicTest, PlaylistIsBoundedAndSkipsUnknownSongs) {
  MusicGlobals& m = AudioMusic_Globals();
  ASSERT_EQ(m.songCount, 5);
  const int32_t songs[] = {0, 9, -1, 4, 2};
  AudioMusic_SetPlaylist(5, songs);
  EXPECT_EQ(m.list, (std::vector<uint8_t>{0, 4, 2}));
  std::vector<int32_t> many(300, 1);
  AudioMusic_SetPlaylist(300, many.data());
  EXPECT_EQ(m.list.size(), 128u);
}

TEST_F(MusicTest, PlayModesAndPatterns) {
  MusicGlobals& m = AudioMusic_Globals();
  const int32_t songs[] = {0, 1, 4};
  AudioMusic_SetPlaylist(3, songs);
  // Mode 1: one matching song after the old list, then the old list goes on.
  EXPECT_EQ(AudioMusic_Play("win*", 1), 3);
  EXPECT_EQ(m.list, (std::vector<uint8_t>{0, 1, 4, 2}));
  EXPECT_EQ(m.length, 3);  // the win song waits past the end of the list
  EXPECT_EQ(m.position, 3);
  // A pattern with no match tries "*-" in front of it.
  EXPECT_EQ(AudioMusic_Play("C-Three", 0), 1);
  EXPECT_EQ(m.list, (std::vector<uint8_t>{2}));
  // Mode 2: one song, then stop: the list is that song alone.
  AudioMusic_Stop(0);
  EXPECT_EQ(AudioMusic_Play("lose*", 2), 1);
  EXPECT_EQ(m.list, (std::vector<uint8_t>{3}));
  EXPECT_EQ(m.position, 0);
  // A full list of 128 still takes the mode-1 song.
  std::vector<int32_t> many(128, 1);
  AudioMusic_SetPlaylist(128, many.data());
  EXPECT_EQ(AudioMusic_Play("win*", 1), 128);
  EXPECT_EQ(m.list.back(), 2);
  AudioMusic_SetVolume(0);
  EXPECT_EQ(AudioMusic_Play("win*", 1), 0);
}

TEST_F(MusicTest, RandomOrderNeverRepeatsTheCurrentSong) {
  MusicGlobals& m = AudioMusic_Globals();
  const int32_t songs[] = {0, 1, 4};
  AudioMusic_SetPlaylist(3, songs);
  AudioMusic_Play(nullptr, 0);
  for (int i = 0; i < 30; ++i) {
    const int32_t before = m.position;
    m.state = 0;
    AudioMusic_Play(nullptr, 0);
    EXPECT_NE(m.position, before);
  }
}

}  // namespace

namespace {

// Each start lets go of the stream the last one opened (its buffer goes with
// the reset): the library's streams never run out, and its shutdown closes
// no stream whose memory is gone.
TEST_F(MusicTest, AStartAgainClosesTheStreamItHad) {
  ASSERT_GE(AudioMusic_Globals().stream, 0);
  for (int32_t i = 0; i <= SND_MAXSTREAMS; ++i) {
    AudioMusic_Init(262144, 0, "ymus");
    ASSERT_GE(AudioMusic_Globals().stream, 0) << "start " << i;
  }
  EXPECT_EQ(AudioMusic_Globals().songCount, 5);
}

TEST_F(MusicTest, StatusAndSongList) {
  const MusicSongInfo i = AudioMusic_SongInfo("win-C-Three");
  EXPECT_EQ(i.artist, "C");
  EXPECT_EQ(i.title, "Three");
  EXPECT_EQ(i.index, 2);
  EXPECT_EQ(i.length, 64 * 10 / 348);
  EXPECT_EQ(AudioMusic_SongInfo("plain").artist, "");
  EXPECT_EQ(AudioMusic_SongInfo("t-" + std::string(40, 'a') + "-x").artist.size(), 31u);
  const MusicSongList all = AudioMusic_BuildSongList("trk*");
  ASSERT_EQ(all.songs.size(), 3u);
  EXPECT_EQ(all.songs[1].artist, "B");
  EXPECT_EQ(all.songs[2].index, 4);
  EXPECT_EQ(all.current, -1);
  AudioMusic_Play("lose*", 2);
  const MusicStatus* s = AudioMusic_GetStatus();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->changed, 1);
  EXPECT_EQ(s->song, 1);
  EXPECT_EQ(AudioMusic_GetStatus()->changed, 0);   // moved out once
  AudioMusic_Globals().error = -4;
  EXPECT_EQ(AudioMusic_GetStatus()->song, -4);
  EXPECT_EQ(AudioMusic_GetStatus()->info.artist, "BUFFER NOT ALLOCATED");
  AudioMusic_Globals().error = 0;
}

}  // namespace

namespace {

// A PCM song for the stream: `samples` sample frames at 22050 Hz, of which
// the header promises `promised` (more than it holds: a song cut short).
std::vector<uint8_t> PcmSong(int32_t samples, int32_t promised, int16_t level) {
  tools::StreamWriter w;
  tools::StreamHeaderSpec h;
  h.total = promised;
  w.header(h);
  std::vector<int16_t> pcm(size_t(samples), 0);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = i % 2 ? level : int16_t(-level);
  w.pcm(pcm, 1);
  w.end();
  return w.bytes();
}

// The music service over songs the stream plays: three race songs, a win
// and a lose song.
class MusicServiceTest : public AudioTest {
 protected:
  void WriteSongs(int32_t samples, int32_t promised) {
    std::vector<tools::BigEntry> songs;
    for (const char* n : {"trk-A-One", "trk-B-Two", "trk-E-Five", "win-C-Three", "lose-D-Four"})
      songs.push_back({n, PcmSong(samples, promised, 2000)});
    const std::vector<uint8_t> big = tools::big_write(1, songs);
    FILE* f = std::fopen((dir_ / "zzzymus.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    Start(0);
    ASSERT_EQ(AudioMusic_Globals().songCount, 5);
    ASSERT_GE(AudioMusic_Globals().stream, 0);
  }
  // Services the stream, then plays sound, until the song at the current
  // position has ended and the service has moved on; the new position, or
  // -1 when none came within the bound.
  int32_t NextSong() {
    MusicGlobals& m = AudioMusic_Globals();
    const int32_t was = m.position;
    AudioMusic_StreamCallback();   // the song started: playing
    for (int i = 0; i < 4000; ++i) {
      Run(4);
      AudioSpeech_WaitReads();
      AudioMusic_StreamCallback();
      if (m.state == 2) return m.position;   // the next song is queued
      if (m.position != was && m.position >= 0) return m.position;
    }
    return -1;
  }
};

// In a race (order as set up: in order) the service steps through the list;
// a win song played between goes once, then the old list goes on at its
// second song and the win song never comes round again.
TEST_F(MusicServiceTest, NextSongStepAndASongPlayedBetween) {
  WriteSongs(2205, 2205);  // 0.1 s each
  MusicGlobals& m = AudioMusic_Globals();
  gGameSetup.randomPlaylist = 0;
  const int32_t songs[] = {0, 1, 2};
  AudioMusic_SetPlaylist(3, songs);
  AudioMusic_Play(nullptr, 0);
  const int32_t first = m.position;
  ASSERT_GE(first, 0);
  ASSERT_EQ(m.state, 2);
  EXPECT_EQ(NextSong(), (first + 1) % 3);
  EXPECT_EQ(m.current.empty(), false);

  EXPECT_EQ(AudioMusic_Play("win*", 1), 3);
  EXPECT_EQ(m.position, 3);
  EXPECT_EQ(m.length, 3);
  // The fade-out of the song playing, then the win song starts.
  for (int i = 0; i < 50 && !(m.state == 2 && m.position == 3); ++i) {
    Run(4);
    AudioMusic_StreamCallback();
  }
  ASSERT_EQ(m.state, 2);
  AudioMusic_StreamCallback();
  EXPECT_EQ(m.current, "win-C-Three");
  EXPECT_EQ(NextSong(), 1);  // the old list's second song
  std::vector<int32_t> order;
  for (int k = 0; k < 6; ++k) order.push_back(NextSong());
  for (int32_t p : order) {
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 3) << "the win song came round again";
  }
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 0);
}

// A song whose data ends before the length its header promised runs the
// stream short: error -5, shown in the status, and the song's start again.
TEST_F(MusicServiceTest, AStreamRunningShortIsReported) {
  WriteSongs(2205, 22050 * 4);  // 0.1 s of a promised 4 s
  MusicGlobals& m = AudioMusic_Globals();
  const int32_t songs[] = {0};
  AudioMusic_SetPlaylist(1, songs);
  AudioMusic_Play(nullptr, 0);
  ASSERT_EQ(m.state, 2);
  AudioSpeech_WaitReads();
  AudioMusic_StreamCallback();  // playing
  EXPECT_EQ(m.error, 0);
  for (int i = 0; i < 200 && m.error == 0; ++i) {
    Run(4);
    AudioMusic_StreamCallback();
  }
  EXPECT_EQ(m.error, -5);
  EXPECT_EQ(m.state, 2);
  const MusicStatus* s = AudioMusic_GetStatus();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->song, -5);
}

}  // namespace
