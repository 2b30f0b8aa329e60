#include "frontend/common/accessors/fe_profiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_face.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/render/gfx_options.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/bytes.h"
#include "kiln/pc/save_file.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace fs = std::filesystem;

namespace {

// The HUD templates a new profile's HUD files start from.
const std::vector<uint8_t> kHud1 = HudWriter_LayoutBytes(HudWriter_Templates());
const std::vector<uint8_t> kHud2 = HudWriter_OptionsBytes(HudWriter_Templates());

class ProfilesTest : public ::testing::Test, public FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    fs::create_directories(tmp_ / "lists");
    FEProfiles_SetFolders({"save/", "lists/"});
    Write("lists", "vlx5-1.hud", kHud1);
    Write("lists", "vlx5-2.hud", kHud2);
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    PartsMarket_Init();
    FESaveModules_Init();
    AccessorRegistry_Create();
    PlayerInfo_Init();
    SetPlayer("", 8);
    UsedCarMarket_Init();
    const std::vector<uint8_t> knockout = tools::SavWriter_Knockout({});
    ByteReader r(knockout.data(), knockout.size());
    ASSERT_TRUE(Knockout_Load(r));
  }
  void TearDown() override {
    SAVEFILE_setrenamecheck(nullptr);
    FESaveModules_Free();
    PartsMarket_Shutdown();
    CarParts_Free();
    TrackRecords_Free();
    SetPicked({});
    UsedCarMarket_Free();
    PlayerInfo_Free();
    SetPlayer("", 8);
    AccessorRegistry_Destroy();
    FEProfiles_SetFolders({});
    FreeFolder();
  }

  static void SetPlayer(const char* name, int32_t driver) {
    PlayerInfo_SetName(name);
    PlayerInfo_SetNetworkName("");
    PlayerInfo_SetDriverIndex(driver);
  }
  static void SetPicked(const std::vector<int16_t>& ids) {
    const std::vector<uint8_t> b = tools::SavWriter_Personalities(ids);
    ByteReader r(b.data(), b.size());
    ASSERT_TRUE(Personalities_LoadModule(r));
  }
  static void BuyParts(std::initializer_list<int> numbers) {
    for (int n : numbers) Parts_Buy(*CarParts_FindPart(n), 1950, [](int64_t) {});
  }
  static std::vector<int16_t> StockNumbers() {
    std::vector<int16_t> out;
    for (const PartRecord& p : PartsMarket_Stock()) out.push_back(p->number);
    return out;
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(Abs("save", name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& name) const { return fs::exists(Abs("save", name)); }
  // Every file under the data root, relative to it.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), tmp_.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// 3 and Anna give 3Anna.sav, laid out as the sections in saving order; the
// loaded profile gives the state back, names the player Anna and records
// 3Anna in player.lst; saving the same state twice gives equal bytes.
TEST_F(ProfilesTest, SaveWritesTheSectionsAndLoadAppliesThem) {
  SetPicked({41, 47});
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  const std::vector<uint8_t> saved = Read("3Anna.sav");
  EXPECT_EQ(saved, tools::SavWriter_Bytes(tools::SavWriter_SampleSections()));
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"lists/vlx5-1.hud", "lists/vlx5-2.hud", "save/3Anna.sav"}));

  SetPicked({9});
  BuyParts({100});
  ASSERT_TRUE(FEProfiles_Load("3Anna", false));
  EXPECT_EQ(Personalities_Picked(), (std::vector<int16_t>{41, 47}));
  EXPECT_TRUE(PartsMarket_Stock().empty());
  EXPECT_STREQ(PlayerInfo_GetName(), "Anna");
  EXPECT_EQ(PlayerInfo_GetDriverIndex(), 8);  // the profile's own
  EXPECT_EQ(Read("player.lst"), (std::vector<uint8_t>{'3', 'A', 'n', 'n', 'a'}));
  EXPECT_EQ(FEProfiles_GetLastName(), std::optional<std::string>("3Anna"));

  // Saved again, the player information holds the name now.
  std::vector<tools::SavSection> named = tools::SavWriter_SampleSections();
  tools::SavPlayerInfo anna;
  anna.name = "Anna";
  named[3].payload = tools::SavWriter_PlayerInfo(anna);
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  EXPECT_EQ(Read("3Anna.sav"), tools::SavWriter_Bytes(named));
  // The default profile has no digit and keeps its own name.
  ASSERT_TRUE(FEProfiles_SaveDefault());
  ASSERT_TRUE(FEProfiles_Load(kFEDefaultProfile, false));
  EXPECT_STREQ(PlayerInfo_GetName(), kFEDefaultProfile);
  EXPECT_EQ(Read("XXDefXX.sav"), tools::SavWriter_Bytes(named));
  // A missing profile changes nothing.
  EXPECT_FALSE(FEProfiles_Load("7Nobody", false));
  EXPECT_STREQ(PlayerInfo_GetName(), kFEDefaultProfile);
}

// Loading a profile makes the race's face picture of the loaded player: the
// player's own picture file when there is one, else the driver picture of
// the profile's driver index.
TEST_F(ProfilesTest, LoadMakesTheLoadedPlayersFace) {
  ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "AllDrivr.fsh").string(), tools::FEArt_DriverShapes()));
  std::vector<uint32_t> blue(20 * 30, 0xFF2040C0);
  const std::vector<uint8_t> own = tools::FEArt_Bmp(20, 30, 24, blue);
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));  // the sample sections: driver index 8
  struct Row {
    const char* what;
    bool ownPicture;
    const char* source;  // what the face is converted from
    int32_t index;
  } rows[] = {
      {"driver picture", false, "art/AllDrivr.fsh", 8},
      {"own picture", true, "Anna.bmp", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(Abs("save", "pic16.fsh"));
    fs::remove(tmp_ / "Anna.bmp");
    if (r.ownPicture) Write("", "Anna.bmp", own);
    ASSERT_TRUE(FEFace_ConvertPicture(r.source, "save/expected.fsh", r.index));
    ASSERT_TRUE(FEProfiles_Load("3Anna", false));
    ASSERT_TRUE(Has("pic16.fsh"));
    EXPECT_EQ(Read("pic16.fsh"), Read("expected.fsh"));
  }
}

// Each module with a payload comes back from a profile; the records keep
// their own working copy, which the profile's save writes.
TEST_F(ProfilesTest, EachModuleRoundTripsInsideAProfile) {
  BuyParts({100, 103});
  SetPicked({44, 40, 48});
  const std::vector<uint8_t> tracks = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
  ASSERT_TRUE(TrackRecords_LoadBytes(tracks.data(), tracks.size()));
  ASSERT_GT(TrackRecords_Count(), 0);
  ByteWriter records;
  TrackRecords_Write(records);
  ASSERT_TRUE(FEProfiles_Save("Bob", 0));
  EXPECT_EQ(Read("vlx5.trk"), records.buffer());

  PartsMarket_Shutdown();
  PartsMarket_Init();
  SetPicked({});
  ASSERT_TRUE(FEProfiles_Load("0Bob", false));
  EXPECT_EQ(StockNumbers(), (std::vector<int16_t>{100, 103}));
  EXPECT_EQ(Personalities_Picked(), (std::vector<int16_t>{44, 40, 48}));

  // Records never read leave the working copy alone.
  TrackRecords_Free();
  std::error_code ec;
  fs::remove(Abs("save", "vlx5.trk"), ec);
  ASSERT_TRUE(FEProfiles_Save("Bob", 0));
  EXPECT_FALSE(Has("vlx5.trk"));
}

// The player information, the knockout and the used-car market come back
// from a profile the writer made, and saving them gives the writer's bytes.
TEST_F(ProfilesTest, PlayerKnockoutAndMarketRoundTripThroughTheWritersBytes) {
  tools::SavPlayerInfo player;
  player.cash = 4321;
  player.driver = 2;
  player.name = "Ed";
  player.networkName = "EdNet";
  player.flags[0] = player.flags[2] = 1;
  player.colours[1] = 0xFF102030u;
  player.colours[7] = 0x80FFFFFFu;
  tools::SavKnockout knockout;
  knockout.active = 1;
  knockout.stage = 1;
  knockout.opponents = 3;
  const uint8_t stillIn[9] = {1, 1, 0, 1};
  std::copy(std::begin(stillIn), std::end(stillIn), knockout.stillIn);
  for (int i = 0; i < 8; ++i) knockout.personality[i] = 40 + i;
  for (int i = 0; i < 9; ++i) {
    knockout.startPos[i] = i < 4 ? 4 - i : -(i + 1);
    knockout.lastPos[i] = i < 4 ? i + 1 : -1;
  }
  std::vector<tools::SavSection> sections = tools::SavWriter_SampleSections();
  sections[3].payload = tools::SavWriter_PlayerInfo(player);
  sections[5].payload = tools::SavWriter_UsedCarMarket(1957);
  sections[7].payload = tools::SavWriter_Knockout(knockout);
  const std::vector<uint8_t> bytes = tools::SavWriter_Bytes(sections);
  Write("save", "2Ed.sav", bytes);

  ASSERT_TRUE(FEProfiles_Load("2Ed", false));
  EXPECT_EQ(PlayerInfo_GetCash(), 4321);
  EXPECT_EQ(PlayerInfo_GetDriverIndex(), 2);
  EXPECT_STREQ(PlayerInfo_GetName(), "Ed");
  EXPECT_STREQ(PlayerInfo_GetNetworkName(), "EdNet");
  EXPECT_TRUE(PlayerInfo_IsCareerBegun());
  EXPECT_FALSE(PlayerInfo_IsFactoryWelcomeSeen());
  EXPECT_TRUE(PlayerInfo_IsFactoryFirstSeen());
  EXPECT_EQ(PlayerInfo_GetCustomColour(1), 0xFF102030u);
  EXPECT_EQ(PlayerInfo_GetCustomColour(7), 0x80FFFFFFu);
  EXPECT_EQ(UsedCarMarket_Year(), 1957);
  EXPECT_TRUE(Knockout_IsActive());
  EXPECT_EQ(Knockout_GetStage(), 1);
  EXPECT_EQ(Knockout_GetOpponentCount(), 3);
  EXPECT_EQ(Knockout_State().stillIn[2], 0);
  EXPECT_EQ(Knockout_State().personality[7], 47);

  ASSERT_TRUE(FEProfiles_Save(PlayerInfo_GetName(), PlayerInfo_GetDriverIndex()));
  EXPECT_EQ(Read("2Ed.sav"), bytes);
  std::vector<tools::SavSection> read;
  std::string error;
  EXPECT_TRUE(tools::SavWriter_Sections(bytes, &read, &error)) << error;
  EXPECT_EQ(read.size(), sections.size());
}

// The accessors' values travel in the last section: the name, a NUL and
// the saved index of each, after the section's length.
TEST_F(ProfilesTest, AccessorValuesTravelInTheAccessorSection) {
  FEIntAccessor laps("Race.Laps", 0, 3, 1, 9, kFEAccessorLocal, nullptr);
  laps.SetValue(7);
  SetPicked({41, 47});
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  std::vector<tools::SavSection> expected = tools::SavWriter_SampleSections();
  const std::string entry = std::string("Race.Laps") + '\0' + std::string("\x06\0\0\0", 4);
  std::vector<uint8_t> payload = {uint8_t(entry.size()), 0, 0, 0};
  payload.insert(payload.end(), entry.begin(), entry.end());
  expected.back().payload = payload;
  EXPECT_EQ(Read("3Anna.sav"), tools::SavWriter_Bytes(expected));
  laps.SetValue(2);
  ASSERT_TRUE(FEProfiles_Load("3Anna", false));
  EXPECT_EQ(laps.GetValue(), 7);
}

// The reader dispatches on the section names, so any order loads the same;
// a profile that lacks sections loads nothing.
TEST_F(ProfilesTest, SectionsInAnyOrderLoadTheSame) {
  std::vector<tools::SavSection> sections = tools::SavWriter_SampleSections();
  const std::vector<std::vector<size_t>> orders = {
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {6, 9, 0, 1, 2, 3, 4, 5, 7, 8}, {6}, {9}};
  for (const auto& order : orders) {
    std::vector<tools::SavSection> shuffled;
    for (size_t i : order) shuffled.push_back(sections[i]);
    SetPicked({1});
    const std::vector<uint8_t> b = tools::SavWriter_Bytes(shuffled);
    // A profile without every section is one cut short: nothing applies.
    const bool whole = order.size() == sections.size();
    EXPECT_EQ(FEProfiles_Apply(b.data(), b.size()), whole) << order.size();
    const std::vector<int16_t> expected = whole ? std::vector<int16_t>{41, 47} : std::vector<int16_t>{1};
    EXPECT_EQ(Personalities_Picked(), expected) << order.size();
  }
}

// Every damage refuses the whole profile, whichever section it is in:
// nothing of it applies (the state saves the same bytes as before, the
// player and an accessor keep their values), player.lst is not written,
// the file is renamed to 5Dan.sav.bad with its bytes and the player is
// told so; the exit's save (the present player's) writes nothing under
// 5Dan.  The tool's reader stops at the same section, or finds it missing.
TEST_F(ProfilesTest, DamagedProfilesChangeNothingAndKeepTheirBytesAside) {
  FEIntAccessor laps("Race.Laps", 0, 3, 1, 9, kFEAccessorLocal, nullptr);
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  std::vector<Row> rows;
  for (const tools::SavCorruption& c : tools::SavWriter_Corruptions())
    rows.push_back({c.name, tools::SavWriter_Corrupt(c.name), "is damaged"});
  rows.push_back({"empty", {}, "is damaged"});
  {
    // A whole "Race.Laps" entry (7), then a name cut short: not even the
    // whole entry applies.
    ByteWriter entries;
    entries.cstr("Race.Laps");
    entries.i32(6);
    entries.bytes("Race.La", 7);
    ByteWriter section;
    section.i32(static_cast<int32_t>(entries.size()));
    section.bytes(entries.buffer().data(), entries.size());
    std::vector<tools::SavSection> sections = tools::SavWriter_SampleSections();
    sections.back().payload = section.buffer();
    rows.push_back({"accessor entry cut after a whole one", tools::SavWriter_Bytes(sections), "is damaged"});
  }
  std::vector<uint8_t> big = tools::SavWriter_Bytes(tools::SavWriter_SampleSections());
  big.resize(kFEProfileMaxBytes + 1, 0);
  rows.push_back({"larger than a profile", big, "is larger than a profile may be"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* f : {"5Dan.sav", "5Dan.sav.bad", "2Carl.sav"}) fs::remove(Abs("save", f));
    testing_support::clear_warnings();
    testing_support::clear_errors();
    SetPicked({1, 2});
    SetPlayer("Carl", 2);
    laps.SetValue(2);
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(FEProfiles_Build(&before));
    Write("save", "5Dan.sav", row.bytes);

    EXPECT_FALSE(FEProfiles_Load("5Dan", false));
    ASSERT_TRUE(FEProfiles_Build(&after));
    EXPECT_EQ(after, before);
    EXPECT_STREQ(PlayerInfo_GetName(), "Carl");
    EXPECT_EQ(laps.GetValue(), 2);
    EXPECT_FALSE(Has("player.lst"));
    EXPECT_FALSE(Has("5Dan.sav"));
    EXPECT_EQ(Read("5Dan.sav.bad"), row.bytes);
    EXPECT_TRUE(testing_support::warning_contains("its bytes are kept in 5Dan.sav.bad"));
    EXPECT_TRUE(testing_support::errors().empty());
    EXPECT_EQ(FEProfiles_TakeRefusal(), std::string("The file 5Dan.sav ") + row.why + ". It is kept as 5Dan.sav.bad.");
    EXPECT_EQ(FEProfiles_TakeRefusal(), "");

    ASSERT_TRUE(FEProfiles_Save(PlayerInfo_GetName(), PlayerInfo_GetDriverIndex()));
    EXPECT_EQ(Read("2Carl.sav"), before);
    EXPECT_FALSE(Has("5Dan.sav"));
    EXPECT_EQ(Read("5Dan.sav.bad"), row.bytes);
  }
  for (const tools::SavCorruption& c : tools::SavWriter_Corruptions()) {
    SCOPED_TRACE(c.name);
    std::vector<tools::SavSection> read;
    std::string error;
    const bool whole = tools::SavWriter_Sections(tools::SavWriter_Corrupt(c.name), &read, &error);
    EXPECT_FALSE(whole && tools::SavWriter_Missing(read).empty());
    EXPECT_EQ(read.size(), c.damagedSection);
  }
}

// A damaged profile under a name already loaded: its bytes go to the first
// free kept name, and the present state is then saved under the name; when
// no kept name is free the file stays, and nothing is saved over it.
TEST_F(ProfilesTest, ADamagedProfileIsNeverSavedOver) {
  struct Case {
    int takenKeptNames;
    const char* keptAs;  // null: stays in place
  };
  for (const Case c : {Case{0, "5Dan.sav.bad"}, Case{3, "5Dan.sav.bad3"}, Case{10, nullptr}}) {
    SCOPED_TRACE(c.takenKeptNames);
    for (int i = 0; i < 10; ++i) fs::remove(Abs("save", std::string("5Dan.sav.bad") + (i ? std::to_string(i) : "")));
    FEProfiles_SetFolders({"save/", "lists/"});  // forgets earlier refusals
    SetPlayer("Dan", 5);
    ASSERT_TRUE(FEProfiles_Save("Dan", 5));
    ASSERT_TRUE(FEProfiles_Load("5Dan", false));
    for (int i = 0; i < c.takenKeptNames; ++i)
      Write("save", std::string("5Dan.sav.bad") + (i ? std::to_string(i) : ""), {'o', 'l', 'd'});
    std::vector<uint8_t> damaged = Read("5Dan.sav");
    damaged.pop_back();
    Write("save", "5Dan.sav", damaged);

    EXPECT_FALSE(FEProfiles_Load("5Dan", false));
    EXPECT_EQ(FEProfiles_Save(PlayerInfo_GetName(), PlayerInfo_GetDriverIndex()), c.keptAs != nullptr);
    if (c.keptAs) {
      EXPECT_EQ(Read(c.keptAs), damaged);
      EXPECT_NE(Read("5Dan.sav"), damaged);
    } else {
      EXPECT_EQ(Read("5Dan.sav"), damaged);
      EXPECT_TRUE(testing_support::warning_contains("nothing is saved over it"));
    }
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    EXPECT_EQ(Read("5Dan.sav.bad"), c.takenKeptNames ? old : damaged);
  }
}

// Names that would leave the save folder or hide a file are refused by
// every entry, and nothing is written anywhere.
TEST_F(ProfilesTest, HostileNamesAreRefused) {
  const std::string tooLong(101, 'a');
  const std::vector<std::string> names = {"",     "../up",   "a/b",     "a\\b",  "..",      ".hidden",
                                          "x..y", "bad\x01", "del\x7f", tooLong, "/abs/x"};
  ASSERT_TRUE(FEProfiles_SaveDefault());
  const std::vector<std::string> before = AllFiles();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FEProfiles_NameIsSafe(name));
    EXPECT_FALSE(FEProfiles_Save(name, -1));
    EXPECT_FALSE(FEProfiles_Load(name, false));
    EXPECT_FALSE(FEProfiles_Create(name, 1));
    EXPECT_FALSE(FEProfiles_Delete(name));
    EXPECT_FALSE(FEProfiles_Delete("1" + name));
    EXPECT_EQ(AllFiles(), before);
  }
  for (const std::string& name : {std::string("../XXDefXX"), std::string("..")}) {
    Write("save", "player.lst", std::vector<uint8_t>(name.begin(), name.end()));
    EXPECT_EQ(FEProfiles_GetLastName(), std::nullopt) << name;
  }
  Write("save", "player.lst", std::vector<uint8_t>(101, 'a'));
  EXPECT_EQ(FEProfiles_GetLastName(), std::nullopt);
  // Bytes above 127 (a name in UTF-8) and inner dots are fine.
  for (const std::string& name : {std::string("Zo\xC3\xAB"), std::string("A.B")}) {
    EXPECT_TRUE(FEProfiles_NameIsSafe(name)) << name;
  }
}

// A failure after the temporary file is written and before the rename
// leaves the old file and no temporary one, for the profile and player.lst.
TEST_F(ProfilesTest, AFailedRenameKeepsTheOldFileAndNoTemporary) {
  SetPicked({41});
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  ASSERT_TRUE(FEProfiles_Load("3Anna", false));
  const std::vector<uint8_t> old = Read("3Anna.sav");
  ASSERT_TRUE(FEProfiles_Save("Bob", 1));
  static int seen;
  seen = 0;
  SAVEFILE_setrenamecheck([](const std::string& temp) {
    seen += fs::exists(temp) ? 1 : 0;
    return false;
  });
  SetPicked({47, 48});
  EXPECT_FALSE(FEProfiles_Save("Anna", 3));
  EXPECT_EQ(Read("3Anna.sav"), old);
  // The load applies, but player.lst keeps naming the profile before.
  EXPECT_TRUE(FEProfiles_Load("1Bob", false));
  EXPECT_EQ(Read("player.lst"), (std::vector<uint8_t>{'3', 'A', 'n', 'n', 'a'}));
  EXPECT_EQ(seen, 2);
  // (1Bob.lock: the loaded profile is this copy's.)
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"lists/vlx5-1.hud", "lists/vlx5-2.hud", "save/1Bob.lock",
                                                  "save/1Bob.sav", "save/3Anna.sav", "save/player.lst"}));
  // Both failures are kept for the player to be told (taken here, so that
  // no later test finds them).
  SaveFileFailure failure;
  ASSERT_TRUE(SAVEFILE_takefailure(&failure));
  EXPECT_EQ(failure.file, "3Anna.sav");
  EXPECT_EQ(failure.count, 2);
}

// Links and folders planted in the save folder are neither followed nor
// removed: the profile lands in a file of its own under its name, and the
// read-only file outside keeps its bytes and its mode.
TEST_F(ProfilesTest, APlantedLinkOrFolderIsNeitherFollowedNorRemoved) {
  struct Case {
    const char* name;
    const char* planted;  // in the save folder
    bool folder;          // else a link to the file outside
  };
  const Case cases[] = {
      {"a link at the temporary name", "8Player.sav.tmp", false},
      {"a link at the profile's name", "8Player.sav", false},
      {"a folder at the temporary name", "8Player.sav.tmp", true},
  };
  const fs::path outside = tmp_ / "outside" / "victim";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(outside.parent_path());
    if (fs::exists(outside)) fs::permissions(outside, fs::perms(0644));
    std::ofstream(outside, std::ios::binary | std::ios::trunc) << "outside";
    fs::permissions(outside, fs::perms(0444));
    const fs::path planted = Abs("save", c.planted);
    fs::remove_all(Abs("save", "8Player.sav"));
    if (c.folder) {
      fs::create_directories(planted);
      std::ofstream(planted / "kept") << "inside";
    } else {
      fs::create_symlink(outside, planted);
    }
    ASSERT_TRUE(FEProfiles_Save("Player", 8));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Abs("save", "8Player.sav"))));
    EXPECT_GT(Read("8Player.sav").size(), 7u);
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0444));
    if (c.folder) {
      EXPECT_TRUE(fs::exists(planted / "kept"));
    } else if (std::string(c.planted) != "8Player.sav") {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
    }
    fs::remove_all(planted);
  }
  // Deleting the profile removes a link at its HUD file's name, not what
  // it points to, and changes no mode.
  fs::create_symlink(outside, Abs("save", "Player1.hud"));
  EXPECT_TRUE(FEProfiles_Delete("8Player"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Abs("save", "Player1.hud"))));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0444));
}

// A link planted at the face sheet's name to a read-only file outside the
// save folder: making the new profile's face replaces the link with a sheet
// of its own and leaves the file outside, its bytes and its mode, as it was.
TEST_F(ProfilesTest, CreatingAProfileLeavesAFileLinkedAtTheFaceSheetsNameAsItWas) {
  ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "AllDrivr.fsh").string(), tools::FEArt_DriverShapes()));
  ASSERT_TRUE(FEProfiles_SaveDefault());
  const fs::path outside = tmp_ / "outside" / "face";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside, std::ios::binary | std::ios::trunc) << "outside";
  fs::permissions(outside, fs::perms(0444));
  fs::create_symlink(outside, Abs("save", "pic16.fsh"));
  ASSERT_TRUE(FEProfiles_Create("Anna", 3));
  std::ifstream in(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Abs("save", "pic16.fsh"))));
  EXPECT_GT(Read("pic16.fsh").size(), 7u);
}

// A saver that fails, or a profile past its size, writes no file.
TEST_F(ProfilesTest, AFailedOrOversizedSaveWritesNoFile) {
  struct Case {
    const char* name;
    FESaveModuleSaver saver;
  };
  const Case cases[] = {
      {"failing saver", [](ByteWriter&) { return false; }},
      {"saver past the size",
       [](ByteWriter& out) {
         out.bytes(std::vector<uint8_t>(kFEProfileMaxBytes).data(), kFEProfileMaxBytes);
         return true;
       }},
  };
  for (const Case& c : cases) {
    const std::vector<FESaveModule> table = {{"Missions", [](ByteWriter&) { return true; }, &FESaveModules_LoadNothing},
                                             {"Big", c.saver, &FESaveModules_LoadNothing}};
    FESaveModules_Init(&table);
    EXPECT_FALSE(FEProfiles_Save("Anna", 3)) << c.name;
    EXPECT_FALSE(Has("3Anna.sav")) << c.name;
    EXPECT_TRUE(testing_support::warning_contains("Big")) << c.name;
  }
  // Just under the size is written.
  const std::vector<FESaveModule> fits = {
      {"Big",
       [](ByteWriter& out) {
         out.bytes(std::vector<uint8_t>(kFEProfileMaxBytes - 20).data(), kFEProfileMaxBytes - 20);
         return true;
       },
       &FESaveModules_LoadNothing}};
  FESaveModules_Init(&fits);
  EXPECT_TRUE(FEProfiles_Save("Anna", 3));
  EXPECT_EQ(Read("3Anna.sav").size(), 4 + kFEProfileMaxBytes - 20 + 9 + 4);
}

// The user list ignores the digit, compares unsigned bytes, skips the
// default profile and other files, and never follows the directory order.
TEST_F(ProfilesTest, UserListIsSortedWithoutTheDigit) {
  for (const char* f : {"3Zed.sav", "1Anna.sav", "0Bob.sav", "XXDefXX.sav", "2bob.txt", "5\xC3\x84x.sav",
                        "4Anna.sav", "9Bo.sav.tmp"})
    Write("save", f, {0});
  EXPECT_EQ(FEProfiles_ListUserNames(),
            (std::vector<std::string>{"1Anna", "4Anna", "0Bob", "3Zed", "5\xC3\x84x"}));
}

// A new profile's display values are its HUD's: made from the HUD
// templates, the display accessors take the options of the player's HUD
// (each option its own value here) and the screen layout the machine's
// default, whatever they showed before.
TEST_F(ProfilesTest, ANewProfileTakesItsDisplayValuesFromItsHud) {
  HudFiles f = HudWriter_Templates();
  // Speedometer .. Gear (the driver picture's word, 9, has no accessor).
  const int32_t words[14] = {2, 1, 1, 3, 2, 4, 2, 3, 2, 1, 1, 0, 0, 0};
  for (HudRecordPair& p : f.pairs) std::copy(std::begin(words), std::end(words), p.options.words);
  Write("lists", "vlx5-1.hud", HudWriter_LayoutBytes(f));
  Write("lists", "vlx5-2.hud", HudWriter_OptionsBytes(f));
  FEdaDisplay_Area()->CreateAccessors();
  const struct {
    const char* name;
    int32_t word;  // -1: the screen layout
  } rows[] = {{"Display.ScreenLayout", -1}, {"Display.Speedometer", 0}, {"Display.SpeedUnits", 1},
              {"Display.Tach", 2},          {"Display.Damage", 3},      {"Display.Map", 4},
              {"Display.MapScale", 5},      {"Display.OppList", 6},     {"Display.SplitTimes", 7},
              {"Display.DispCols", 8},      {"Display.Translucency", 10}, {"Display.RearView", 11},
              {"Display.RecordTime", 12},   {"Display.Gear", 13}};
  for (const auto& r : rows) {
    auto* a = AccessorRegistry_FindAs<FELocalizedTextAccessor>(r.name);
    ASSERT_NE(a, nullptr) << r.name;
    a->SetIndex(r.word < 0 ? (GfxDefault_ScreenLayout() + 1) % 4 : (words[r.word] == 1 ? 0 : 1));
  }
  ASSERT_TRUE(FEProfiles_SaveDefault());
  ASSERT_TRUE(FEProfiles_Create("Anna", 3));
  for (const auto& r : rows) {
    auto* a = AccessorRegistry_FindAs<FELocalizedTextAccessor>(r.name);
    EXPECT_EQ(a->GetIndex(), r.word < 0 ? GfxDefault_ScreenLayout() : words[r.word]) << r.name;
  }
  FEdaDisplay_Area()->DestroyAccessors();
}

// A new profile made from the sample's HUD templates: the colour scheme
// its Display tab shows is the one its races draw (the player's HUD at the
// screen layout the tab shows), whatever value the file holds for it.
TEST_F(ProfilesTest, ANewProfilesColourSchemeIsTheOneItsRacesDraw) {
  FEdaDisplay_Area()->CreateAccessors();
  ASSERT_TRUE(FEProfiles_SaveDefault());
  ASSERT_TRUE(FEProfiles_Create("Anna", 3));
  auto* shown = AccessorRegistry_FindAs<FELocalizedTextAccessor>("Display.DispCols");
  auto* layout = AccessorRegistry_FindAs<FELocalizedTextAccessor>("Display.ScreenLayout");
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(layout, nullptr);
  HudLayout_Acquire("Anna", layout->GetIndex(), 640, 480);
  const uint32_t drawn = HudLayout_GetDispColour();
  HudLayout_Release();
  // Amber, red, green: the tab's items in order.
  const uint32_t schemes[3] = {0xCCFAB400u, 0xCCFF0606u, 0xCC1EE605u};
  ASSERT_GE(shown->GetIndex(), 0);
  ASSERT_LT(shown->GetIndex(), 3);
  EXPECT_EQ(schemes[shown->GetIndex()], drawn) << "the tab shows " << shown->ItemText(shown->GetIndex());
  FEdaDisplay_Area()->DestroyAccessors();
}

// A profile another running copy of the game holds (its lock file locked
// through another open file, as another process's is) is not loaded (the
// player is told why), saved over or deleted.  A lock file nobody holds (a
// copy that crashed) stops nothing.  The profile loaded is this copy's
// until it loads another: then the first one's lock file is gone.
TEST_F(ProfilesTest, AProfileAnotherCopyHoldsIsNeitherLoadedNorSavedOver) {
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  ASSERT_TRUE(FEProfiles_Save("Bob", 1));
  const std::vector<uint8_t> anna = Read("3Anna.sav");
  const fs::path lock = Abs("save", "3Anna.lock");
  {
    const int other = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(FEProfiles_InUseElsewhere("3Anna"));
    EXPECT_FALSE(FEProfiles_Load("3Anna", false));
    EXPECT_STRNE(PlayerInfo_GetName(), "Anna");
    EXPECT_EQ(FEProfiles_HeldName(), std::nullopt);
    EXPECT_EQ(FEProfiles_TakeRefusal(), "The profile 3Anna is in use by another copy of Corvane.");
    EXPECT_FALSE(FEProfiles_Save("Anna", 3));
    EXPECT_FALSE(FEProfiles_Delete("3Anna"));
    EXPECT_EQ(Read("3Anna.sav"), anna);
    close(other);
  }
  ASSERT_TRUE(fs::exists(lock));  // left behind, held by nobody
  EXPECT_FALSE(FEProfiles_InUseElsewhere("3Anna"));
  ASSERT_TRUE(FEProfiles_Load("3Anna", false));
  EXPECT_STREQ(PlayerInfo_GetName(), "Anna");
  EXPECT_EQ(FEProfiles_HeldName(), "3Anna");
  EXPECT_TRUE(FEProfiles_Save("Anna", 3));
  {
    const int other = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "another copy could take the profile in use";
    close(other);
  }
  ASSERT_TRUE(FEProfiles_Load("1Bob", false));
  EXPECT_EQ(FEProfiles_HeldName(), "1Bob");
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(Abs("save", "1Bob.lock")));
  FEProfiles_ReleaseHeld();
  EXPECT_EQ(FEProfiles_HeldName(), std::nullopt);
  EXPECT_FALSE(fs::exists(Abs("save", "1Bob.lock")));
}

// Create starts from the default profile, copies the HUD files and loads
// the new profile; a name with any digit is taken; Delete removes the
// profile and the player's HUD files; a HUD template that cannot be read
// stops no profile.
TEST_F(ProfilesTest, CreateAndDelete) {
  EXPECT_FALSE(FEProfiles_Create("Anna", 3));  // no default profile yet
  EXPECT_FALSE(Has("3Anna.sav"));
  SetPicked({41});
  ASSERT_TRUE(FEProfiles_SaveDefault());
  SetPicked({});
  ASSERT_TRUE(FEProfiles_Create("Anna", 3));
  EXPECT_EQ(Personalities_Picked(), (std::vector<int16_t>{41}));
  EXPECT_STREQ(PlayerInfo_GetName(), "Anna");
  EXPECT_STREQ(PlayerInfo_GetNetworkName(), "Anna");
  EXPECT_EQ(PlayerInfo_GetDriverIndex(), 3);
  EXPECT_EQ(Read("player.lst"), (std::vector<uint8_t>{'3', 'A', 'n', 'n', 'a'}));
  EXPECT_EQ(Read("Anna1.hud"), kHud1);
  EXPECT_EQ(Read("XXhud1XX.hud"), kHud1);
  EXPECT_EQ(Read("Anna2.hud"), kHud2);
  EXPECT_EQ(Read("XXhud2XX.hud"), kHud2);
  EXPECT_TRUE(FEProfiles_NameExists("Anna"));
  EXPECT_TRUE(FEProfiles_NameExists(""));
  EXPECT_FALSE(FEProfiles_NameExists("Ann"));
  EXPECT_FALSE(FEProfiles_Create("Anna", 5));
  EXPECT_FALSE(Has("5Anna.sav"));

  // The loaded profile deleted: no player is loaded, so nothing saves it
  // again, and "player.lst" no longer names it.
  ASSERT_TRUE(FEProfiles_Delete("3Anna"));
  EXPECT_FALSE(Has("3Anna.sav"));
  EXPECT_FALSE(Has("Anna1.hud"));
  EXPECT_FALSE(Has("Anna2.hud"));
  EXPECT_TRUE(Has("XXhud1XX.hud"));
  EXPECT_STREQ(PlayerInfo_GetName(), "");
  EXPECT_FALSE(Has("player.lst"));
  EXPECT_FALSE(FEProfiles_SavePresent());
  EXPECT_FALSE(Has("3Anna.sav"));
  EXPECT_FALSE(FEProfiles_Delete("3Anna"));

  // Another profile deleted: the loaded one stays loaded and named.
  ASSERT_TRUE(FEProfiles_Create("Ida", 4));
  ASSERT_TRUE(FEProfiles_Save("Jo", 5));
  ASSERT_TRUE(FEProfiles_Delete("5Jo"));
  EXPECT_STREQ(PlayerInfo_GetName(), "Ida");
  EXPECT_EQ(Read("player.lst"), (std::vector<uint8_t>{'4', 'I', 'd', 'a'}));

  // Without a sound HUD template the profile is made all the same (a
  // warning): the player's file starts as the shared copy, which stays as
  // it was; without a sound shared copy either, the player has no file of
  // his own.
  struct Template {
    const char* player;
    std::optional<std::vector<uint8_t>> bytes;  // none: no file
    const char* warning;
  };
  std::vector<uint8_t> random(3 * kHudOptionsRecordSize + 7);
  for (size_t i = 0; i < random.size(); ++i) random[i] = uint8_t(i * 197 + 31);
  std::vector<uint8_t> foreign = kHud2;
  foreign[40] = 0x20;  // the first template is for another display width
  std::vector<uint8_t> fifthRandom = kHud2;  // a fifth record of random bytes
  fifthRandom.resize(5 * kHudOptionsRecordSize);
  for (size_t i = 4 * kHudOptionsRecordSize; i < fifthRandom.size(); ++i) fifthRandom[i] = uint8_t(i * 89 + 7);
  const Template templates[] = {
      {"Bob", std::nullopt, "cannot read the HUD template lists/vlx5-2.hud"},
      {"Cleo", std::vector<uint8_t>{}, "the HUD template lists/vlx5-2.hud is damaged (it is empty)"},
      {"Dora", random, "the HUD template lists/vlx5-2.hud is damaged (its 319 bytes are no whole number"},
      {"Emil", std::vector<uint8_t>(kHud2.begin(), kHud2.begin() + 3 * kHudOptionsRecordSize),
       "is damaged (it holds 3 records, not the four templates)"},
      {"Finn", foreign, "is damaged (record 1 is not the template for 640x480 of Config 1)"},
      {"Ines", fifthRandom, "is damaged (record 5 names no display size)"},
  };
  for (const Template& t : templates) {
    SCOPED_TRACE(t.player);
    fs::remove(Abs("lists", "vlx5-2.hud"));
    if (t.bytes) Write("lists", "vlx5-2.hud", *t.bytes);
    testing_support::clear_warnings();
    EXPECT_TRUE(FEProfiles_Create(t.player, 1));
    EXPECT_TRUE(Has(std::string("1") + t.player + ".sav"));
    EXPECT_EQ(Read(std::string(t.player) + "1.hud"), kHud1);
    EXPECT_EQ(Read(std::string(t.player) + "2.hud"), kHud2);
    EXPECT_EQ(Read("XXhud2XX.hud"), kHud2);
    EXPECT_TRUE(testing_support::warning_contains(t.warning));
    EXPECT_TRUE(testing_support::warning_contains("the player's HUD starts from save/XXhud2XX.hud"));
  }
  // A damaged shared copy is no start either.
  Write("save", "XXhud2XX.hud", random);
  testing_support::clear_warnings();
  EXPECT_TRUE(FEProfiles_Create("Gus", 2));
  EXPECT_TRUE(Has("2Gus.sav"));
  EXPECT_EQ(Read("Gus1.hud"), kHud1);
  EXPECT_FALSE(Has("Gus2.hud"));
  EXPECT_TRUE(testing_support::warning_contains("the HUD template save/XXhud2XX.hud is damaged"));
  fs::remove(Abs("save", "XXhud2XX.hud"));
  testing_support::clear_warnings();
  EXPECT_TRUE(FEProfiles_Create("Hana", 2));
  EXPECT_TRUE(Has("2Hana.sav"));
  EXPECT_EQ(Read("Hana1.hud"), kHud1);
  EXPECT_FALSE(Has("Hana2.hud"));
  EXPECT_FALSE(Has("XXhud2XX.hud"));
  EXPECT_TRUE(testing_support::warning_contains("nor save/XXhud2XX.hud is a HUD file; the player's HUD has no file of its own"));
}

// With check set, the present profile is saved first when a profile of
// some digit and the given name exists (or the name is empty) and the
// present player is not the default.
TEST_F(ProfilesTest, LoadsCheckSavesThePresentProfileAsWorded) {
  SetPicked({41});
  ASSERT_TRUE(FEProfiles_Save("Anna", 3));
  struct Case {
    const char* base;
    const char* player;
    bool savedFirst;  // the present profile (digit 1) saved before the load
    bool loads;
  };
  const Case cases[] = {
      {"Anna", "Bob", true, false},        // 3Anna exists: saved, then "Anna.sav" is missing
      {"3Anna", "Bob", false, true},       // no "<d>3Anna": nothing saved
      {"Anna", kFEDefaultProfile, false, false},
      {"", "Bob", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " as " + c.player);
    const std::string present = std::string("1") + c.player + ".sav";
    std::error_code ec;
    fs::remove(Abs("save", present), ec);
    SetPlayer(c.player, 1);
    EXPECT_EQ(FEProfiles_Load(c.base, true), c.loads);
    EXPECT_EQ(Has(present), c.savedFirst);
  }
}
