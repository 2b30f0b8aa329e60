// Music: name patterns, the play list, play modes and song switching.
#include "tests/game/common/audio/audio_fixture.h"
#include "tools/lib/big_writer.h"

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
  // The songs chosen after it are the list's: the win song is out of the
  // rotation.
  for (int i = 0; i < 20; ++i) {
    m.state = 0;
    AudioMusic_Play(nullptr, 0);
    EXPECT_LT(m.position, 3);
    EXPECT_NE(m.list[size_t(m.position)], 2);
  }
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
