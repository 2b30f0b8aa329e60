// The CD player: the default play list, the full list, the song accessors,
// the race's records and the profile payload, kind and hostile.
#include "frontend/common/accessors/fe_cdplayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/screens/fe_options_screen.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_music.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

using testing_support::error_contains;
using testing_support::warning_contains;

// The archive's songs: numbers are archive positions, names
// "tag-title-subtitle".
std::vector<CDPlayerSong> gSongs;
std::vector<CDPlayerSong> Songs(const char*) { return gSongs; }

CDPlayerSong Song(const char* name, const char* title, int32_t length, int32_t number) {
  return CDPlayerSong{name, title, "", length, number};
}

std::vector<uint32_t> Records() {
  std::vector<uint32_t> block;
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  CDPlayer_WriteSetupRecords(c);
  c.Finish();
  return block;
}

class CDPlayerTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    gSongs = {Song("game-One-a", "One", 90000, 0), Song("menu-Two-b", "Two", 45000, 1),
              Song("GAME-Three-c", "Three", 45000, 2)};
    CDPlayer_SetSongSource(Songs);
    CDPlayer_Init();
    CDPlayer_CreateAccessors();
  }
  void TearDown() override {
    CDPlayer_DestroyAccessors();
    CDPlayer_Shutdown();
    CDPlayer_SetSongSource(nullptr);
    FEStrings_Free();
    AccessorTest::TearDown();
    FreeFolder();
  }
  void TimeFormat(const std::string& format) {
    Write("text", "FEStrings.loc", tools::FETextWriter_Bank({{kCDPlayerTimeString, std::vector<std::string>(7, format)}}));
    FEStrings_Free();
    ASSERT_TRUE(FEStrings_Load());
  }
  static bool Load(const std::vector<uint8_t>& payload) {
    ByteReader r(payload.data(), payload.size());
    return CDPlayer_Load(r);
  }
};

TEST_F(CDPlayerTest, DefaultListHoldsTheGameSongsInAnyCase) {
  EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{0, 2}));
  CDPlayer_Clear();
  CDPlayer_AddSong(1);
  CDPlayer_ResetList();
  EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{0, 2}));
  // Only the first 40 songs are looked at.
  gSongs.clear();
  for (int32_t i = 0; i < 45; ++i) gSongs.push_back(Song(i < 40 ? "menu" : "game", "t", 1, i));
  CDPlayer_Shutdown();
  CDPlayer_Init();
  EXPECT_TRUE(CDPlayer_PlayList().empty());
}

// The 41st song is refused with the dialog text; indexes outside the song
// list name no song.
TEST_F(CDPlayerTest, FullListAndBoundedSongIndexes) {
  CDPlayer_Clear();
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(CDPlayer_AddFromSongList(i % 3), 0);
  EXPECT_EQ(CDPlayer_AddFromSongList(1), 815);
  EXPECT_EQ(CDPlayer_PlayList().size(), 40u);
  for (int32_t i : {-1, 3, 1 << 30}) {
    EXPECT_EQ(CDPlayer_SongNumberAt(i), -1) << i;
    EXPECT_EQ(CDPlayer_SongAt(i), nullptr) << i;
  }
  CDPlayer_RemoveSongAt(1);
  CDPlayer_RemoveSongAt(40);  // none there
  CDPlayer_RemoveSongAt(-1);
  EXPECT_EQ(CDPlayer_PlayList().size(), 39u);
  EXPECT_EQ(CDPlayer_AddFromSongList(7), 0);
  EXPECT_EQ(CDPlayer_PlayList().size(), 39u);
}

TEST_F(CDPlayerTest, SongAccessors) {
  TimeFormat("%d min %02d s");
  auto* available = AccessorRegistry_FindAs<FEAvailableSongsAccessor>("CDPlayer.AvailableList");
  auto* selected = AccessorRegistry_FindAs<FESelectedSongsAccessor>("CDPlayer.SelectedList");
  auto* title = AccessorRegistry_FindAs<FECurrentSongSelection>("CDPlayer.Title");
  ASSERT_TRUE(available && selected && title);
  available->Refresh();
  EXPECT_EQ(available->GetCount(), 3);
  EXPECT_STREQ(available->ItemText(2), "Three");
  EXPECT_STREQ(available->ItemText(3), "");

  // Songs of 90 000 and 45 000 ms: 2 minutes 15 seconds.
  EXPECT_STREQ(selected->GetField("TOTALPLAY"), "2 min 15 s");
  EXPECT_STREQ(selected->GetField("TOTALPLAYS"), "This is a bug");
  // A play-list number the archive does not have shows nothing and adds
  // no time.
  CDPlayer_AddSong(77);
  selected->Refresh();
  EXPECT_STREQ(selected->ItemText(2), "");
  EXPECT_STREQ(selected->ItemText(1), "Three");
  EXPECT_STREQ(selected->GetField("TOTALPLAY"), "2 min 15 s");

  // The selection is dropped once the list no longer has its entry, also
  // when the list's length equals the index.
  selected->SetIndex(2);
  CDPlayer_RemoveSongAt(0);
  selected->Refresh();
  EXPECT_FALSE(selected->IsSet());
  EXPECT_EQ(selected->GetCount(), 2);
  selected->SetIndex(0);
  selected->Refresh();
  EXPECT_EQ(selected->GetIndex(), 0);

  title->SetIndex(1);
  EXPECT_EQ(CDPlayer_GetCurrentSong(), 1);
  EXPECT_STREQ(CDPlayer_GetCurrentSongName(), "menu-Two-b");
  EXPECT_STREQ(title->GetField("TRACKPLAY"), "0 min 45 s");
  title->SetIndex(9);  // clamped to the last song
  EXPECT_EQ(CDPlayer_GetCurrentSong(), 2);
  CDPlayer_SetCurrentSong(-1);
}

// A time format from the string bank that does not take two numbers is
// replaced by the built-in one.
TEST_F(CDPlayerTest, TimeFormatIsChecked) {
  TimeFormat("%s:%d");
  EXPECT_EQ(CDPlayer_FormatTime(135000), "2:15");
  EXPECT_TRUE(warning_contains("FE string 10329"));
  TimeFormat("%d'%02d");
  EXPECT_EQ(CDPlayer_FormatTime(61000), "1'01");
  EXPECT_EQ(CDPlayer_FormatTime(-5), "0'00");
}

// The race's records, and the profile payload: an empty list gives {60, 0}
// and an empty "PLAYLIST"; a long one keeps 40; lying counts are refused.
TEST_F(CDPlayerTest, RecordsAndProfilePayload) {
  EXPECT_EQ(Records(), (std::vector<uint32_t>{60, 2, 323, 2, 0, 2, 0}));
  ASSERT_TRUE(Load(tools::SavWriter_PlayList({})));
  EXPECT_TRUE(CDPlayer_PlayList().empty());
  EXPECT_EQ(Records(), (std::vector<uint32_t>{60, 0, 323, 0, 0}));

  ASSERT_TRUE(Load(tools::SavWriter_PlayList({2, 0, 5})));
  ByteWriter w;
  ASSERT_TRUE(CDPlayer_Save(w));
  EXPECT_EQ(w.buffer(), tools::SavWriter_PlayList({2, 0, 5}));

  std::vector<int32_t> long_(45);
  for (int32_t i = 0; i < 45; ++i) long_[size_t(i)] = i;
  const std::vector<uint8_t> longPayload = tools::SavWriter_PlayList(long_);
  ByteReader r(longPayload.data(), longPayload.size());
  ASSERT_TRUE(CDPlayer_Load(r));
  EXPECT_EQ(r.pos(), longPayload.size());  // the whole payload is read
  EXPECT_EQ(CDPlayer_PlayList(), std::vector<int32_t>(long_.begin(), long_.begin() + 40));
  EXPECT_TRUE(warning_contains("the first 40 are kept"));

  struct Bad {
    const char* what;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> lying = tools::SavWriter_PlayList({1, 2});
  lying[0] = 3;
  const Bad bad[] = {{"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
                     {"count past the end", lying},
                     {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}},
                     {"no count", {1, 0}}};
  for (const Bad& b : bad) {
    testing_support::clear_errors();
    ASSERT_TRUE(Load(tools::SavWriter_PlayList({1})));
    EXPECT_FALSE(Load(b.payload)) << b.what;
    EXPECT_TRUE(error_contains("CDPlayer_Load")) << b.what;
    EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{1})) << b.what;
  }
}

// Through the music layer: the archive's "game*" entries in archive order,
// numbered by their place in it, titled by the text between the first and
// second '-' (the whole name without one), lengths from the entry sizes.
TEST_F(CDPlayerTest, SongsComeFromTheMusicArchive) {
  std::vector<tools::BigEntry> entries = {{"game-Alpha-One", std::vector<uint8_t>(348, 0)},
                                          {"menu-Beta-Two", std::vector<uint8_t>(16, 0)},
                                          {"GAMEPLAY", std::vector<uint8_t>(696, 0)}};
  Write("save", "zzztest.viv", tools::big_write(1, entries));
  std::string lines;
  for (int i = 0; i <= 29; ++i) lines += "D" + std::to_string(10 + i) + (i == 29 ? Abs("save", "").string() : "") + "\n";
  InstallPaths_Parse(lines);
  AudioMusic_Init(0, 0, "test");
  CDPlayer_SetSongSource(nullptr);
  CDPlayer_Shutdown();
  CDPlayer_Init();
  AudioMusic_Close();
  ASSERT_EQ(CDPlayer_SongCount(), 2);
  const CDPlayerSong* first = CDPlayer_SongAt(0);
  const CDPlayerSong* second = CDPlayer_SongAt(1);
  EXPECT_EQ(first->title, "Alpha");
  EXPECT_EQ(first->subtitle, "One");
  EXPECT_EQ(first->length, 10);
  EXPECT_EQ(first->number, 0);
  EXPECT_EQ(second->title, "GAMEPLAY");
  EXPECT_EQ(second->length, 20);
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{0, 2}));
}

}  // namespace

// The options screen's play-list and player commands over the song
// accessors.
namespace {

TEST_F(CDPlayerTest, OptionsCommandsEditTheListAndStepTheTitle) {
  FEDialogs_Init();
  FEScreenOptions options(kFEOptionsScreenId);
  auto* available = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.AvailableList");
  auto* selected = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.SelectedList");
  auto* title = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.Title");
  ASSERT_TRUE(available && selected && title);
  const std::vector<int32_t> gameSongs = {0, 2};  // "game..." and "GAME...", not "menu..."
  EXPECT_TRUE(options.RunCommand("CLEARALL"));
  EXPECT_EQ(CDPlayer_PlayList(), std::vector<int32_t>{});
  options.RunCommand("RESETLIST");
  EXPECT_EQ(CDPlayer_PlayList(), gameSongs);
  // Remove with nothing chosen changes nothing; with the first entry chosen
  // removes it and unsets the choice.
  selected->Refresh();
  selected->Unset();
  options.RunCommand("REMOVESONG");
  EXPECT_EQ(CDPlayer_PlayList(), gameSongs);
  selected->SetIndex(0);
  options.RunCommand("REMOVESONG");
  EXPECT_EQ(CDPlayer_PlayList(), std::vector<int32_t>{2});
  EXPECT_FALSE(selected->IsSet());
  // Add appends the chosen song's number until the list holds 40; the 41st
  // opens a message and is not added.
  available->SetIndex(1);
  options.RunCommand("ADDSONG");
  EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{2, 1}));
  while (CDPlayer_PlayList().size() < size_t(kCDPlayerMaxSongs)) options.RunCommand("ADDSONG");
  const int32_t dialogs = FEDialogs_Count();
  options.RunCommand("ADDSONG");
  EXPECT_EQ(CDPlayer_PlayList().size(), size_t(kCDPlayerMaxSongs));
  EXPECT_EQ(FEDialogs_Count(), dialogs + 1);
  // The title steps round both ways.
  title->Refresh();
  title->SetIndex(0);
  options.RunCommand("SKIPBK");
  EXPECT_EQ(title->GetIndex(), title->GetCount() - 1);
  options.RunCommand("SKIPFWD");
  EXPECT_EQ(title->GetIndex(), 0);
  FEDialogs_Shutdown();
}

// Play with no sound library running says why nothing is heard in the
// player's status, until Stop: no sound device (the library's start found
// none), or the sound switched off in the audio options.
TEST_F(CDPlayerTest, PlayWithoutSoundSaysWhyInTheStatus) {
  Write("text", "FEStrings.loc",
        tools::FETextWriter_Bank({{kCDPlayerStoppedString, std::vector<std::string>(7, "Stopped")},
                                  {kCDPlayerNoDeviceString, std::vector<std::string>(7, "No sound device")},
                                  {kCDPlayerSoundOffString, std::vector<std::string>(7, "Sound is off")}}));
  FEStrings_Free();
  ASSERT_TRUE(FEStrings_Load());
  ASSERT_FALSE(AudioCmn_Running());
  FEScreenOptions options(kFEOptionsScreenId);
  auto* title = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.Title");
  ASSERT_NE(title, nullptr);
  title->Refresh();
  title->SetIndex(0);
  for (const auto& [noDevice, why] : {std::pair{true, "No sound device"}, std::pair{false, "Sound is off"}}) {
    AudioCmn_State().noDevice = noDevice;
    EXPECT_STREQ(title->GetField("STATUS"), "Stopped");
    options.RunCommand("PLAYSONG");
    EXPECT_STREQ(title->GetField("STATUS"), why);
    options.RunCommand("STOPSONG");
    EXPECT_STREQ(title->GetField("STATUS"), "Stopped");
  }
  AudioCmn_State().noDevice = false;
}

}  // namespace
