// Music: name patterns, the play list, play modes, song switching, the
// next-song step and the stream's shortage error.
#include <chrono>
#include <set>
#include <thread>

#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/posixfile.h"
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

namespace {

// The header and the first `keep` data chunks of a stream request: its
// header still gives all its frames, but its data stops short (no end
// chunk), as from a damaged archive.
std::vector<uint8_t> CutShort(const std::vector<uint8_t>& song, int keep) {
  size_t at = 0;
  int data = 0;
  while (at + 8 <= song.size()) {
    const uint8_t* c = song.data() + at;
    const uint32_t tag = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
    const uint32_t size = (c[4] | c[5] << 8 | c[6] << 16) & 0xFFFFFFu;
    if (tag == tools::stream_tag("SCDl") && data++ == keep) break;
    at += size;
  }
  return std::vector<uint8_t>(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(at));
}

// Music over a stream that gets its data: the song archive is read through
// the file system's device threads, the sound library mixes on the stepped
// null device, and the test runs the music service (in the game the task
// list runs it five times a second) once the stream holds what it can read.
class MusicStreamTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    MEM_initramsize(64u << 20);
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
    // The service feeds the stream only while the program's window is active.
    GRAPH_shutdown();
    GRAPH_resetforTests();
    was_ = GRAPH_setbackend(HEADLESS_window());
    HEADLESS_window()->reset();
    ASSERT_NE(GRAPH_init(64, 48, 0), nullptr);
    ASSERT_EQ(GRAPH_isactive(), 1);
  }
  void TearDown() override {
    AudioTest::TearDown();
    GRAPH_shutdown();
    GRAPH_setbackend(was_);
    DataPaths_Shutdown();
    FILESYS_shutdown();
    PATH_reset();
    MEM_shutdown();
  }
  void WriteArchive(const std::vector<tools::BigEntry>& songs) {
    const std::vector<uint8_t> big = tools::big_write(2, songs);
    FILE* f = std::fopen((dir_ / "zzzymus.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  // The current request's status {state, position, remaining, queued}; false
  // without a request.
  static bool Request(uint32_t st[4]) {
    uint32_t q[3] = {};
    const int32_t s = AudioMusic_Globals().stream;
    if (s < 0 || SNDstreamqueued(s, q) < 0 || q[0] == 0) return false;
    SNDstreamstatus(static_cast<int32_t>(q[1]), st);
    return true;
  }
  // Serves the stream until the request being started has its data queued
  // (all of it, or what there is once the reads stop coming); false when
  // none comes.
  bool Buffer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t last = 0;
    auto still = std::chrono::steady_clock::now();
    for (;;) {
      sndstreamservice();
      uint32_t st[4] = {};
      if (Request(st) && st[3] > 0) {
        if (st[3] >= st[2]) return true;
        if (st[3] != last) {
          last = st[3];
          still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > std::chrono::milliseconds(300)) {
          return true;   // no more data comes
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Plays the current song out: mixes until its request is gone; false
  // when it never ends.
  bool PlayOut() {
    for (int i = 0; i < 400; ++i) {
      uint32_t st[4] = {};
      if (!Request(st)) return true;
      Run(4);
    }
    return false;
  }
  // The songs the service starts one after another: each starts, is
  // buffered, fades in (the service's state 2 -> 0) and plays out; then
  // the service's next-song step starts the next.
  std::vector<std::string> Songs(int count) {
    std::vector<std::string> heard;
    MusicGlobals& m = AudioMusic_Globals();
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(m.state, 2) << "song " << k;
      if (!Buffer()) {
        ADD_FAILURE() << "song " << k << ": its data never came";
        return heard;
      }
      AudioMusic_StreamCallback();
      EXPECT_EQ(m.state, 0) << "song " << k;
      EXPECT_EQ(m.error, 0) << "song " << k;
      heard.push_back(m.current);
      const MusicStatus* s = AudioMusic_GetStatus();
      EXPECT_EQ(s->song, m.position + 1);
      if (!PlayOut()) {
        ADD_FAILURE() << "song " << k << " never ended";
        return heard;
      }
      AudioMusic_StreamCallback();   // the next-song step
      if (k + 1 < count) {
        EXPECT_EQ(AudioMusic_GetStatus()->changed, 1) << "song " << k;
      }
    }
    return heard;
  }
  WindowBackend* was_ = nullptr;
};

TEST_F(MusicStreamTest, TheNextSongFollowsTheListInOrderAndAtRandomNeverTheOneJustPlayed) {
  WriteArchive({{"trk-A-One", tools::frame_song(22050, 2, 2, 1)},
                {"trk-B-Two", tools::frame_song(22050, 2, 2, 9)},
                {"trk-C-Three", tools::frame_song(22050, 2, 2, 17)},
                {"trk-D-Four", tools::frame_song(22050, 2, 2, 25)}});
  Start(0);
  MusicGlobals& m = AudioMusic_Globals();
  ASSERT_EQ(m.songCount, 4);
  ASSERT_GE(m.stream, 0);
  const std::vector<std::string> names = {"trk-A-One", "trk-B-Two", "trk-C-Three", "trk-D-Four"};

  // In order: the list's songs one after another, round again after the last.
  gGameSetup.randomPlaylist = 0;
  const int32_t list[] = {3, 0, 2};
  AudioMusic_SetPlaylist(3, list);
  ASSERT_EQ(AudioMusic_Play(nullptr, 0), 3);
  const int32_t first = m.position;
  const std::vector<std::string> inOrder = Songs(5);
  ASSERT_EQ(inOrder.size(), 5u);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(inOrder[size_t(k)], names[size_t(list[(first + k) % 3])]) << "song " << k;

  // Random order: never the song that just played, every song of the list
  // heard.
  AudioMusic_Stop(0);
  gGameSetup.randomPlaylist = 1;
  const int32_t all[] = {0, 1, 2, 3};
  AudioMusic_SetPlaylist(4, all);
  ASSERT_EQ(AudioMusic_Play(nullptr, 0), 4);
  const std::vector<std::string> shuffled = Songs(16);
  std::set<std::string> heard(shuffled.begin(), shuffled.end());
  EXPECT_EQ(heard.size(), 4u);
  for (size_t k = 1; k < shuffled.size(); ++k) EXPECT_NE(shuffled[k], shuffled[k - 1]) << "song " << k;

  // A list of one plays its song again.
  AudioMusic_Stop(0);
  const int32_t one[] = {1};
  AudioMusic_SetPlaylist(1, one);
  ASSERT_EQ(AudioMusic_Play(nullptr, 0), 1);
  EXPECT_EQ(Songs(2), (std::vector<std::string>{"trk-B-Two", "trk-B-Two"}));
}

TEST_F(MusicStreamTest, AStreamThatRunsShortOfDataIsTheShortageErrorAndLoadersStopWaitingForIt) {
  // The song's header gives 2.35 s, its data stops after 78 ms.
  WriteArchive({{"trk-A-One", tools::frame_song(22050, 2, 2, 1)},
                {"trk-Z-Short", CutShort(tools::frame_song(22050, 30, 4, 5), 1)}});
  Start(0);
  MusicGlobals& m = AudioMusic_Globals();
  ASSERT_EQ(m.songCount, 2);
  const int32_t list[] = {1};
  AudioMusic_SetPlaylist(1, list);
  ASSERT_EQ(AudioMusic_Play(nullptr, 0), 1);
  ASSERT_TRUE(Buffer());
  AudioMusic_StreamCallback();   // the song fades in
  ASSERT_EQ(m.state, 0);
  EXPECT_EQ(m.current, "trk-Z-Short");
  uint32_t st[4] = {};
  ASSERT_TRUE(Request(st));
  ASSERT_GT(st[2], st[3]);
  ASSERT_LT(st[3], 550u);
  // While a song's start is buffering the loaders wait for it.
  EXPECT_GT(AudioMusic_GetPreloadTarget(), 0);

  // The service finds the stream short: the error, and the song's start
  // state again, which (the request still there) fades it in at once.
  AudioMusic_StreamCallback();
  EXPECT_EQ(m.error, -5);
  EXPECT_EQ(m.state, 0);
  EXPECT_EQ(m.current, "trk-Z-Short");
  const MusicStatus* s = AudioMusic_GetStatus();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->song, -5);
  // A short stream holds no loader up.
  EXPECT_EQ(AudioMusic_GetPreloadTarget(), 0);
  // The error is told once: the next passes leave it as it is.
  AudioMusic_StreamCallback();
  AudioMusic_StreamCallback();
  EXPECT_EQ(m.error, -5);
  EXPECT_EQ(m.state, 0);

  // A song that has its data plays without the error.
  AudioMusic_Stop(0);
  const int32_t good[] = {0};
  AudioMusic_SetPlaylist(1, good);
  ASSERT_EQ(AudioMusic_Play(nullptr, 0), 1);
  ASSERT_TRUE(Buffer());
  AudioMusic_StreamCallback();
  AudioMusic_StreamCallback();
  EXPECT_EQ(m.error, 0);
  EXPECT_EQ(AudioMusic_GetStatus()->song, 1);
}

}  // namespace
