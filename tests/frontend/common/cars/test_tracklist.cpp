#include "frontend/common/cars/fe_tracklist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/list_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TrackListSettings Packs(std::vector<std::string> names, int32_t gameType = 0) {
  TrackListSettings s;
  s.gameType = gameType;
  s.trackPacks = [names] { return names; };
  return s;
}

std::string gDebug;
void CaptureDebug(const char* text) { gDebug += text; }

class TrackListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    TrackList_Free();
    TrackRecords_Free();
    CarData_ClearFolders();
  }
  void LoadRecords(const std::vector<TrackListEntry>& tracks) {
    const std::vector<uint8_t> b = tools::ListWriter_TrackBytes(tracks);
    ASSERT_TRUE(TrackRecords_LoadBytes(b.data(), b.size()));
  }
};

std::vector<int16_t> Ids(const std::vector<const TrackListEntry*>& list) {
  std::vector<int16_t> ids;
  for (const TrackListEntry* e : list) ids.push_back(e->id);
  return ids;
}

}  // namespace

// Master records are kept when their pack is present, compared ignoring
// case; the mode lists only ever hold "farmland" and never "Skidpad".
TEST_F(TrackListTest, PacksFilterTheListAndModeListsHoldFarmlandOnly) {
  testing_support::TempDir dir("tracklist");
  ASSERT_TRUE(tools::ListWriter_WriteFolder(dir.str()));
  CarData_SetFolder(kCarDataLists, dir.slash().c_str());
  gDebug.clear();
  SYS_setdebugoutputsink(&CaptureDebug);
  TrackList_Load(Packs({"FARMLAND", "skidpad", "stadium"}));
  SYS_setdebugoutputsink(nullptr);
  EXPECT_EQ(Ids(TrackList_All()), (std::vector<int16_t>{tools::kListFarmlandId, tools::kListSkidpadId}));
  EXPECT_NE(gDebug.find("using track farmland.crp\n"), std::string::npos);
  EXPECT_NE(gDebug.find("ignoring track quarry.crp, not found in list\n"), std::string::npos);
  EXPECT_EQ(Ids(TrackList_ModeList()), (std::vector<int16_t>{tools::kListFarmlandId}));
  EXPECT_EQ(Ids(TrackList_CircuitList()), (std::vector<int16_t>{tools::kListFarmlandId}));
  EXPECT_EQ(TrackList_FindById(tools::kListSkidpadId)->id, tools::kListSkidpadId);
  EXPECT_EQ(TrackList_FindById(999)->id, tools::kListFarmlandId);

  // The mode lists by availability and game type; a track named "skidpad"
  // in any case, or not exactly "farmland", never joins.
  const struct {
    const char* name;
    int16_t availability;
    int32_t gameType;
    bool mode;
  } cases[] = {{"farmland", 0, 0, true},  {"farmland", 3, 0, false}, {"farmland", 3, 3, true},
               {"Farmland", 0, 0, false}, {"SKIDPAD", 0, 3, false},  {"farmland", 1, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " availability " << c.availability << " type " << c.gameType);
    TrackListEntry t = tools::ListWriter_Track(5, c.name, 100, 0);
    t.availability = c.availability;
    const std::vector<uint8_t> b = tools::ListWriter_TrackBytes({t});
    TrackList_LoadBytes(b.data(), b.size(), Packs({c.name}, c.gameType));
    EXPECT_EQ(TrackList_ModeList().size(), c.mode ? 1u : 0u);
    EXPECT_TRUE(TrackList_CircuitList().empty());  // circuit flag 0
  }

  // No track at all is a warning, never an error.
  TrackList_LoadBytes(nullptr, 0, Packs({}));
  EXPECT_TRUE(TrackList_All().empty());
  EXPECT_EQ(TrackList_FindById(1), nullptr);
  EXPECT_TRUE(testing_support::warning_contains("No tracks found in"));
  EXPECT_TRUE(testing_support::errors().empty());
}

// Empty best times read as "n/a" at 359999; a time enters before the first
// slower one (an equal time behind it), the eighth drops out, a time
// slower than all eight is not entered, names are cut to their fields.
TEST_F(TrackListTest, BestTimesReadAndInsert) {
  LoadRecords(tools::ListWriter_SampleTracks());  // farmland: 4000, 4200, 4500, then empty
  const TrackBestTime* t = TrackRecords_GetTimes(tools::kListFarmlandId);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t[3].driver, "n/a");
  EXPECT_EQ(t[3].time, 359999);
  EXPECT_STREQ(t[2].driver, "Chen");

  TrackRecords_Insert(tools::kListFarmlandId, "Dora", "Reference Coupe", 4200);  // tie: behind Bruno
  EXPECT_STREQ(t[1].driver, "Bruno");
  EXPECT_STREQ(t[2].driver, "Dora");
  EXPECT_STREQ(t[3].driver, "Chen");
  TrackRecords_Insert(tools::kListFarmlandId, "A driver name much too long", "A car name of thirty chars....", 100);
  EXPECT_STREQ(t[0].driver, "A driver name much ");  // 19 characters
  EXPECT_STREQ(t[0].car, "A car name of thi");       // 17 characters
  EXPECT_EQ(t[0].time, 100);
  EXPECT_EQ(t[6].time, 359999);
  // Fill with fast times: the eighth entry drops out each time.
  for (int k = 0; k < 4; ++k) TrackRecords_Insert(tools::kListFarmlandId, "E", "c", 50 + k);
  const int32_t times[kTrackBestTimes] = {50, 51, 52, 53, 100, 4000, 4200, 4200};
  for (int i = 0; i < kTrackBestTimes; ++i) EXPECT_EQ(t[i].time, times[i]) << i;
  TrackRecords_Insert(tools::kListFarmlandId, "Slow", "c", 4300);
  EXPECT_EQ(t[7].time, 4200);
  EXPECT_STREQ(t[7].driver, "Dora");
  // An unknown id goes into the first record's table.
  TrackRecords_Insert(999, "F", "c", 10);
  EXPECT_EQ(t[0].time, 10);
  EXPECT_EQ(TrackRecords_GetStringIdBase(0), tools::kListFarmlandStrings);
  EXPECT_EQ(TrackRecords_GetStringIdBase(static_cast<int32_t>(tools::ListWriter_SampleTracks().size())), 0);
  EXPECT_EQ(TrackRecords_GetStringIdBase(-1), 0);

  // With no records: no table and no insert.
  TrackRecords_Free();
  EXPECT_EQ(TrackRecords_GetTimes(tools::kListFarmlandId), nullptr);
  TrackRecords_Insert(tools::kListFarmlandId, "G", "c", 1);
  EXPECT_EQ(TrackRecords_Count(), 0);
}

// The working copy: made from the master when missing, written back through
// a temporary name, read back as it was written; the reset copies the
// master over it.
TEST_F(TrackListTest, WorkingCopyRecreatedSavedAndReset) {
  testing_support::TempDir lists("tracklists"), save("tracksave");
  ASSERT_TRUE(tools::ListWriter_WriteFolder(lists.str()));
  const TrackRecordFiles files{lists.slash(), save.slash()};
  const std::vector<uint8_t> master = ReadFile(lists / "vlx5.trk");

  ASSERT_TRUE(TrackRecords_Load(files));
  EXPECT_EQ(ReadFile(save / "vlx5.trk"), master);
  EXPECT_EQ(TrackRecords_Count(), static_cast<int32_t>(tools::ListWriter_SampleTracks().size()));

  TrackRecords_Insert(tools::kListFarmlandId, "Eve", "Roadster", 3900);
  ASSERT_TRUE(TrackRecords_Save(files));
  EXPECT_FALSE(fs::exists(save / "vlx5.trk.tmp"));
  const std::vector<uint8_t> saved = ReadFile(save / "vlx5.trk");
  ByteWriter table;
  TrackRecords_Write(table);
  EXPECT_EQ(saved, table.buffer());
  TrackRecords_Free();
  ASSERT_TRUE(TrackRecords_Load(files));
  EXPECT_STREQ(TrackRecords_GetTimes(tools::kListFarmlandId)[0].driver, "Eve");
  ByteWriter again;
  TrackRecords_Write(again);
  EXPECT_EQ(again.buffer(), saved);

  // A read-only working copy is still replaced.
  fs::permissions(save / "vlx5.trk", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(TrackRecords_Save(files));

  ASSERT_TRUE(TrackRecords_Reset(files));
  EXPECT_EQ(ReadFile(save / "vlx5.trk"), master);
  EXPECT_STREQ(TrackRecords_GetTimes(tools::kListFarmlandId)[0].driver, "Alice");  // the table read again
  fs::remove(save / "vlx5.trk");
  TrackRecords_Free();
  ASSERT_TRUE(TrackRecords_Load(files));
  EXPECT_EQ(ReadFile(save / "vlx5.trk"), master);

  // No master and no working copy: an empty table.
  fs::remove(save / "vlx5.trk");
  fs::remove(lists / "vlx5.trk");
  TrackRecords_Free();
  testing_support::clear_errors();
  EXPECT_FALSE(TrackRecords_Load(files));
  EXPECT_EQ(TrackRecords_GetTimes(1), nullptr);
  // The frontend goes on without records: a warning, not an error.
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warning_contains("TrackRecords_ResetFile - cannot read"));

  // A working copy that holds no whole record is never saved over.
  std::ofstream(save / "vlx5.trk", std::ios::binary) << std::string(100, 'x');
  TrackRecords_Free();
  EXPECT_FALSE(TrackRecords_Load(files));
  EXPECT_TRUE(TrackRecords_Save(files));
  EXPECT_EQ(ReadFile(save / "vlx5.trk"), std::vector<uint8_t>(100, 'x'));
}

// Hostile records: names that are not plain file names are refused, texts
// without their NUL are cut, the speech count is held to 20, short input
// holds no record.
TEST_F(TrackListTest, HostileRecords) {
  const TrackListEntry good = tools::ListWriter_SampleTracks()[0];
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    bool accepted;
    const char* message;
  } cases[] = {
      {"file name with a slash", 8, {'a', '/', 'b', 0}, false, "not a plain file name"},
      {"file name going up", 8, {'.', '.', 0}, false, "not a plain file name"},
      {"picture name absolute", 28, {'/', 'e', 't', 'c', 0}, false, "not a plain file name"},
      {"wall name with a slash", 68, {'x', '/', 0}, false, "not a plain file name"},
      {"empty file name", 8, {0}, false, "has no file name"},
      {"file name without its NUL", 8, std::vector<uint8_t>(20, 'f'), true, "does not end in its field"},
      {"speech count 500", 148, {0xF4, 0x01}, true, "held to 20"},
      {"speech count negative", 148, {0xFF, 0xFF}, true, "held to 0"},
      {"speech name without its NUL", 150, std::vector<uint8_t>(10, 's'), true, "does not end in its field"},
      {"best driver without its NUL", 432, std::vector<uint8_t>(20, 'd'), true, "does not end in its field"},
  };
  ByteWriter w;
  TrackListEntry_Write(good, w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    std::vector<uint8_t> b = w.buffer();
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
    ByteReader r(b.data(), b.size());
    TrackListEntry e;
    EXPECT_EQ(TrackListEntry_Read(r, &e), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(testing_support::warning_contains(c.message));
      EXPECT_GE(e.speechCount, 0);
      EXPECT_LE(e.speechCount, kTrackMaxSpeech);
      EXPECT_LT(strlen(e.fileName), sizeof e.fileName);
      EXPECT_LT(strlen(e.speech[0].name), sizeof e.speech[0].name);
      EXPECT_LT(strlen(e.best[0].driver), sizeof e.best[0].driver);
    } else {
      EXPECT_TRUE(testing_support::error_contains(c.message));
    }
    // In a list file a refused record is dropped with a warning and the
    // others stay.
    std::vector<uint8_t> list = b;
    ByteWriter second;
    TrackListEntry_Write(tools::ListWriter_Track(7, "stadium", 1, 1), second);
    list.insert(list.end(), second.buffer().begin(), second.buffer().end());
    testing_support::clear_errors();
    TrackList_LoadBytes(list.data(), list.size(), Packs({"stadium", e.fileName, "ffffffffffffffffffff"}));
    EXPECT_EQ(TrackList_All().size(), c.accepted ? 2u : 1u);
    EXPECT_TRUE(testing_support::errors().empty());
    // The records table keeps every whole record: it never uses the names.
    EXPECT_TRUE(TrackRecords_LoadBytes(list.data(), list.size()));
    EXPECT_EQ(TrackRecords_Count(), 2);
    EXPECT_TRUE(testing_support::errors().empty());
  }
  ByteReader shortReader(w.buffer().data(), kTrackListEntrySize - 1);
  TrackListEntry e;
  EXPECT_FALSE(TrackListEntry_Read(shortReader, &e));
  TrackList_LoadBytes(w.buffer().data(), kTrackListEntrySize - 1, Packs({"farmland"}));
  EXPECT_TRUE(TrackList_All().empty());
}
