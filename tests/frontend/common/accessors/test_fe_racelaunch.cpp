// The race launch decoded against hand-made tables, the results fold per
// game type, and the first-screen choice as a table of game states on a
// test network session.
#include "frontend/common/accessors/fe_racelaunch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_comms.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/fert/window.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_parts.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/loc_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

// One decoded record: its code, car (-1 without one), first value or text.
struct Record {
  int32_t code;
  int32_t car;
  int32_t value;
  std::string text;
};

// Decodes a stream by the key table's kinds, independently of the writers.
std::vector<Record> Decode(const std::vector<uint32_t>& w) {
  std::vector<Record> out;
  size_t i = 0;
  while (i < w.size() && w[i] != 0) {
    const int32_t code = int32_t(w[i]);
    const int32_t size = GameSetup_RecordSize(&w[i], w.size() - i);
    EXPECT_GT(size, 0) << "record at word " << i;
    if (size <= 0) break;
    Record r{code, -1, 0, ""};
    size_t at = i + 1;
    const SetupKind kind = GameSetup_KindOfCode(code);
    if (GameSetup_RecordHasCarIndex(code)) r.car = int32_t(w[at++]);
    if (kind == SetupKind::String || kind == SetupKind::CarString) {
      const char* bytes = reinterpret_cast<const char*>(&w[at]);
      r.text.assign(bytes, strnlen(bytes, (i + size_t(size) - at) * 4));
    } else if (kind == SetupKind::IntList || kind == SetupKind::CarIntList) {
      r.value = int32_t(w[at]);  // the count
    } else {
      r.value = int32_t(w[at]);
    }
    out.push_back(r);
    i += size_t(size);
  }
  EXPECT_EQ(i + 1, w.size()) << "the stream ends with its 0 word";
  return out;
}

// The last record of a code (and car).
std::optional<Record> Last(const std::vector<Record>& records, int32_t code, int32_t car = -1) {
  std::optional<Record> found;
  for (const Record& r : records)
    if (r.code == code && r.car == car) found = r;
  return found;
}
int Count(const std::vector<Record>& records, int32_t code) {
  int n = 0;
  for (const Record& r : records) n += r.code == code ? 1 : 0;
  return n;
}

class TestSession : public NetSession {
 public:
  // A bare host has no game description; the frontend hosts described.
  bool Host(const char*, int32_t) override {
    ++bareHosts;
    return true;
  }
  bool HostDescribed(const NetGameDesc& description, int32_t port) override {
    ++hosted;
    hostedName.assign(description.name, strnlen(description.name, sizeof description.name));
    hostedPort = port;
    return true;
  }
  int bareHosts = 0;
  std::string hostedName;
  int32_t hostedPort = -1;
  bool Join(int32_t kind, int32_t, const char* address) override {
    joined_at = std::to_string(kind) + ":" + (address ? address : "");
    return true;
  }
  int hosted = 0;
  std::string joined_at;
};

class LaunchTest : public ::testing::Test, public FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    std::filesystem::create_directories(tmp_ / "lists");
    FEProfiles_SetFolders({"save/", "lists/"});
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    // The list keeps the reference model's records only: its traffic car is
    // one of them.
    std::vector<CarListEntry> list = tools::ListWriter_SampleCars();
    CarListEntry van = tools::ListWriter_RefCar();
    van.id = 20;
    van.kind = kCarKindTraffic;
    van.exteriorCount = 0;
    list.push_back(van);
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes(list);
    CarList_LoadBytes(cars.data(), cars.size());
    const std::vector<uint8_t> tracks = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    TrackListSettings present;
    present.trackPacks = [] {
      std::vector<std::string> packs;
      for (const TrackListEntry& t : tools::ListWriter_SampleTracks()) packs.push_back(t.fileName);
      return packs;
    };
    TrackList_LoadBytes(tracks.data(), tracks.size(), present);
    ASSERT_FALSE(TrackList_All().empty());
    ASSERT_TRUE(TrackRecords_LoadBytes(tracks.data(), tracks.size()));
    FESaveModules_Init();
    AccessorRegistry_Create();
    PlayerInfo_Init();
    PlayerInfo_SetName("Ann");
    PlayerInfo_SetNetworkName("AnnNet");
    FEDataAreaRegistry_CreateAll();
    FECheatCodes_Reset();
    Knockout_Cancel();
    FERaceLaunch_SetHooks({});
    FECallBackList_Flags() = {};
    session_.hasConnection.store(false);
  }
  void TearDown() override {
    NetSession_Register(nullptr);
    FERaceLaunch_SetHooks({});
    FECheatCodes_Reset();
    Knockout_Cancel();
    FEDataAreaRegistry_DestroyAll();
    PlayerInfo_Free();
    AccessorRegistry_Destroy();
    FESaveModules_Free();
    TrackRecords_Free();
    TrackList_Free();
    CarList_Free();
    CarParts_Free();
    FEProfiles_SetFolders({});
    FEEntry_SetFirstRun(true);
    FreeFolder();
  }
  // Seats this machine in a network game at `slot`, as host or guest.
  void JoinNetworkGame(int32_t slot, bool host) {
    session_.hasConnection.store(true);
    session_.joined.store(true);
    session_.localSlot.store(slot);
    session_.players.clear();
    NetPlayer me;
    me.slot = slot;
    me.carIndex = slot;
    std::strcpy(me.name, "AnnNet");
    NetPlayer other;
    other.slot = host ? slot + 1 : 0;
    other.carIndex = other.slot;
    std::strcpy(other.name, "Bo");
    session_.players = host ? std::vector<NetPlayer>{me, other} : std::vector<NetPlayer>{other, me};
    NetSession_Register(&session_);
  }
  static const TrackListEntry* Farmland() { return TrackList_FindById(tools::kListFarmlandId); }
  TestSession session_;
};

// The reference model in its first colours: the merged list offers no
// model while the list holds more than the one model's record (here its
// traffic car too).
bool RefCar(FELaunchCar* out) {
  out->entry = CarList_GetById(tools::kListRefCarId);
  if (!out->entry || out->entry->exteriorCount < 1) return false;
  out->choice.exterior = out->entry->exterior[0].body;
  return true;
}

// Settings of game type 3: the farmland circuit, 3 laps, reversed, and the
// traffic cars asked for; the reference car.
void UseFarmland(int32_t traffic) {
  static int32_t trafficCount;
  trafficCount = traffic;
  FERaceLaunchHooks h;
  h.raceSettings = [](int32_t, FERaceSettings* out) {
    out->track = TrackList_FindById(tools::kListFarmlandId);
    out->laps = 3;
    out->reverse = true;
    out->traffic = trafficCount;
    out->trafficIds[0] = 20;
    return true;
  };
  h.random = [] { return int32_t(0x11223344); };
  h.playerCar = &RefCar;
  FERaceLaunch_SetHooks(h);
}

// The launch after the records already in the block, offline and in a
// network game in slot 2, with and without traffic.
TEST_F(LaunchTest, LaunchRecordsDecodeToTheTable) {
  struct Case {
    bool network;
    int32_t traffic;
    int32_t localCar;
    int32_t numCars;
  } cases[] = {{false, 0, 0, 8}, {false, 1, 0, 9}, {true, 0, 2, 8}, {true, 3, 2, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "network " << c.network << " traffic " << c.traffic);
    if (c.network) JoinNetworkGame(2, true);
    UseFarmland(c.traffic);
    std::vector<uint32_t> block = {8, 1, 0};  // PRELOAD 1, as "fe.txt" leaves it

    EXPECT_TRUE(FERaceLaunch_WriteStream(block));
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block[0], 8u);
    EXPECT_EQ(block[1], 1u);
    const std::vector<Record> r = Decode(block);
    const TrackBestTime* best = TrackRecords_GetTimes(tools::kListFarmlandId);
    ASSERT_NE(best, nullptr);
    // The chosen car's gauge words, by their byte offsets 768.. in its entry.
    const auto refCar = tools::ListWriter_RefCar();
    const int16_t* g = refCar.gauges;
    const struct {
      int32_t code;
      int32_t value;
    } ints[] = {{61, c.localCar}, {19, 4},  {48, 3},  {16, 0},  {18, 1}, {32, 1},  {29, 0},
                {28, 0},          {35, 1},  {34, 0},  {17, 3},  {39, 8}, {40, 0},  {21, 0},
                {38, c.numCars},  {187, 0}, {50, 0},  {27, 0},  {152, best[0].time},
                {160, best[0].time},        {159, best[7].time},
                {106, g[0]},      {116, g[1]}, {114, g[3]}, {115, g[4]}, {110, g[12]}, {113, g[13]},
                {108, g[14]},     {111, g[15]}, {112, g[16]}, {109, g[17]}};
    for (const auto& e : ints) {
      const std::optional<Record> got = Last(r, e.code);
      ASSERT_TRUE(got) << "code " << e.code;
      EXPECT_EQ(got->value, e.value) << "code " << e.code;
    }
    EXPECT_EQ(Last(r, 271)->text, "farmland");
    EXPECT_EQ(Last(r, 298)->text, best[0].driver);
    EXPECT_EQ(Last(r, 313)->text, best[7].car);
    // Eight places, 8 for car 0 down to 1 for car 7.
    for (int32_t j = 0; j < 8; ++j) {
      const std::optional<Record> pos = Last(r, 583, j);
      ASSERT_TRUE(pos) << j;
      EXPECT_EQ(pos->value, 8 - j);
    }
    EXPECT_FALSE(Last(r, 583, 8));
    // The player's car in the local slot under the player's (network) name.
    ASSERT_TRUE(Last(r, 315, c.localCar));
    EXPECT_EQ(Last(r, 315, c.localCar)->text, c.network ? "AnnNet" : "Ann");
    EXPECT_EQ(Last(r, 544, c.localCar)->value, 1);
    EXPECT_EQ(Last(r, 317, c.localCar)->text, tools::ListWriter_RefCar().modelCode);
    // The traffic car in slot 8, coloured by the four draws: the first's top
    // byte, then the low bytes of the others.
    if (c.numCars == 9) {
      ASSERT_TRUE(Last(r, 544, 8));
      EXPECT_EQ(Last(r, 315, 8)->text, "Traffic");
      EXPECT_EQ(Last(r, 544, 8)->value, 4);
      EXPECT_EQ(uint32_t(Last(r, 549, 8)->value), 0x11444444u);
    } else {
      EXPECT_FALSE(Last(r, 544, 8));
    }
    // "Comms.Positional" writes its record; offline the launch's 0 follows
    // it (the later record wins), in a network game the collision record.
    EXPECT_EQ(Count(r, 20), c.network ? 1 : 2);
    if (!c.network) { EXPECT_EQ(Last(r, 20)->value, 0); }
    EXPECT_EQ(Count(r, 41), c.network ? 1 : 0);
    NetSession_Register(nullptr);
    session_.hasConnection.store(false);
  }
}

// The race of a running knockout is this machine's own: game type 2, the
// player in car 0 and no network play, even while a network game is joined
// (the session's slot is not the player's car); the knockout type chosen
// without a knockout running, like any other choice, launches a network race.
TEST_F(LaunchTest, ARunningKnockoutRacesOfflineEvenInANetworkGame) {
  UseFarmland(0);
  const int32_t gameType = FEDataArea_KeyCode("FEGAME_TYPE"), commMode = FEDataArea_KeyCode("COMM_MODE");
  const int32_t localCar = FEDataArea_KeyCode("LOCAL_CAR");
  struct Case {
    bool running, network;
    int32_t type, comm, local;
  } cases[] = {{true, false, 2, 0, 0}, {true, true, 2, 0, 0}, {false, false, 3, 4, 0}, {false, true, 3, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.running << " network " << c.network);
    auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
    ASSERT_NE(type, nullptr);
    type->SetIndex(2);  // the knockout
    KnockoutHooks hooks;
    hooks.opponentCount = [] { return 3; };
    Knockout_BindAccessors(hooks);
    if (c.running) Knockout_Start();
    if (c.network) JoinNetworkGame(2, false);
    std::vector<uint32_t> block = {0};
    EXPECT_TRUE(FERaceLaunch_WriteStream(block));
    const std::vector<Record> r = Decode(block);
    ASSERT_TRUE(Last(r, gameType));
    EXPECT_EQ(Last(r, gameType)->value, c.type);
    EXPECT_EQ(Last(r, commMode)->value, c.comm);
    EXPECT_EQ(Last(r, localCar)->value, c.local);
    Knockout_Cancel();
    Knockout_UnbindAccessors();
    NetSession_Register(nullptr);
    session_.hasConnection.store(false);
  }
}

// The play list reaches the race once the CD player is started: {60,
// count} and {323, count, numbers}; before that, and after its shutdown,
// the launch writes neither.
TEST_F(LaunchTest, PlayListRecordsWhileTheCDPlayerIsStarted) {
  UseFarmland(0);
  CDPlayer_SetSongSource([](const char*) {
    return std::vector<CDPlayerSong>{{"game-A-x", "A", "x", 1000, 4}, {"menu-B-y", "B", "y", 1000, 5},
                                     {"GAME-C-z", "C", "z", 1000, 7}};
  });
  struct Case {
    bool started;
    int count;  // records of each code
  };
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.started);
    if (c.started) CDPlayer_Init();
    std::vector<uint32_t> block;
    EXPECT_TRUE(FERaceLaunch_WriteStream(block));
    const std::vector<Record> r = Decode(block);
    EXPECT_EQ(Count(r, 60), c.count);
    EXPECT_EQ(Count(r, 323), c.count);
    if (c.started) {
      EXPECT_EQ(Last(r, 60)->value, 2);
      // The list record's numbers follow its count: the two "game" songs.
      bool found = false;
      for (size_t i = 0; i + 3 < block.size() && !found; ++i)
        found = block[i] == 323u && block[i + 1] == 2u && block[i + 2] == 4u && block[i + 3] == 7u;
      EXPECT_TRUE(found);
    }
  }
  CDPlayer_Shutdown();
  CDPlayer_SetSongSource(nullptr);
  std::vector<uint32_t> block;
  EXPECT_TRUE(FERaceLaunch_WriteStream(block));
  EXPECT_EQ(Count(Decode(block), 323), 0);
}

// The derby cheat: a second track name that wins, and the derby's records
// after the first ones.
TEST_F(LaunchTest, DerbyCheatAddsTheLaterTrackName) {
  UseFarmland(0);
  ASSERT_TRUE(FECheatCodes_Enter("DEMOLISH"));
  std::vector<uint32_t> block;
  EXPECT_TRUE(FERaceLaunch_WriteStream(block));
  const std::vector<Record> r = Decode(block);
  std::vector<std::string> names;
  for (const Record& x : r)
    if (x.code == 271) names.push_back(x.text);
  EXPECT_EQ(names, (std::vector<std::string>{"farmland", "Skidpad"}));
  EXPECT_EQ(Last(r, 27)->value, 1);   // DERBY
  EXPECT_EQ(Last(r, 29)->value, 0);   // LINEAR_TRACK
  EXPECT_EQ(Last(r, 16)->value, 3);   // RACE_TYPE
  EXPECT_EQ(Last(r, 32)->value, 1);   // DAMAGE
  EXPECT_EQ(Last(r, 41)->value, 0);   // NOCOLLISION
}

// No track: no track or best-time records, a warning, the rest written.
// A block holding no stream is started afresh; the walk to the end word of
// a stream without one stops at the block's end.
TEST_F(LaunchTest, EmptyTrackListAndDamagedBlocks) {
  TrackList_Free();
  testing_support::clear_warnings();
  std::vector<uint32_t> block = {0};
  EXPECT_TRUE(FERaceLaunch_WriteStream(block));
  EXPECT_TRUE(testing_support::warning_contains("no track"));
  const std::vector<Record> r = Decode(block);
  for (int32_t code : {271, 17, 35, 34, 152, 160, 298, 306}) EXPECT_EQ(Count(r, code), 0) << code;
  EXPECT_EQ(Last(r, 38)->value, 8);

  // 12 is an integer code, its value the last word: the stream has no end.
  std::vector<uint32_t> unended = {12, 5, 12};
  testing_support::clear_warnings();
  FERaceLaunch_WriteStream(unended);
  EXPECT_TRUE(testing_support::warning_contains("holds no stream"));
  const std::vector<Record> fresh = Decode(unended);
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh.front().code, 12);
}

// The fold by game type: which track time is kept, which knockout race is
// folded, what the career race does to the car.
TEST_F(LaunchTest, FoldPerGameType) {
  UseFarmland(0);
  CarRaceResult results[9] = {};
  std::strcpy(results[0].driverName, "Zed");
  std::strcpy(results[0].multiplayerCarName, "Coupe");
  results[0].finalTime = 5000;
  results[0].bestLap = 1;  // better than every sample time
  for (int i = 0; i < 4; ++i) results[i].finalPlace = i + 1;  // the player wins
  struct Case {
    int32_t type;
    bool noResults;
    bool recorded;       // Zed's lap enters the farmland's best times
    bool knockoutFolded;
  } cases[] = {
      {0, false, true, false}, {1, false, true, false}, {2, false, true, true}, {3, false, false, false},
      {9, false, false, false}, {0, true, false, false}, {2, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " no results " << c.noResults);
    const std::vector<uint8_t> tracks = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    ASSERT_TRUE(TrackRecords_LoadBytes(tracks.data(), tracks.size()));
    KnockoutHooks hooks;
    hooks.opponentCount = [] { return 3; };
    Knockout_BindAccessors(hooks);
    Knockout_Start();
    gGameSetup.feGameType = c.type;
    gGameSetup.raceQuitMark = c.noResults ? 1 : 0;
    FEResults_Fold(results, 4);
    EXPECT_EQ(FEResults_LastFold().gameType, c.type);
    EXPECT_EQ(std::string(TrackRecords_GetTimes(tools::kListFarmlandId)[0].driver) == "Zed", c.recorded);
    EXPECT_EQ(Knockout_GetStage(), c.knockoutFolded ? 1 : 0);
    if (c.knockoutFolded) {
      const int32_t places[9] = {1, 2, 3, 4, 99, 99, 99, 99, 99};
      EXPECT_EQ(std::vector<int32_t>(FEResults_LastFold().places, FEResults_LastFold().places + 9),
                std::vector<int32_t>(places, places + 9));
    }
    Knockout_Cancel();
  }
  // A network race's result index is the local slot.
  JoinNetworkGame(3, false);
  gGameSetup.feGameType = 3;
  FEResults_Fold(results, 4);
  EXPECT_EQ(FEResults_LastFold().resultIndex, 3);
}

// With no hooks the launch races what the screens chose: slot 1's track
// with its laps and direction, the merged list's model in the colour chosen
// for it (or the own car it selects), and new rivals; the fold takes the
// own car of the game type's list.
TEST_F(LaunchTest, LaunchAndFoldTakeTheScreensChoices) {
  auto pos = [](const char* name) { return AccessorRegistry_FindAs<FEPositionableAccessor>(name); };
  pos("Track1.Laps")->SetIndex(2);       // 3 laps
  pos("Track1.Direction")->SetIndex(3);  // reversed and mirrored
  // The one model's record alone: the lists the accessors show exist.
  const std::vector<uint8_t> one = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
  CarListSettings packs;
  packs.modelPackExists = [](const CarListEntry&) { return true; };
  CarList_LoadBytes(one.data(), one.size(), packs);
  ASSERT_NE(CarList_ModeList(), nullptr);
  const std::vector<const CarListEntry*>& models = *CarList_ModeList();
  ASSERT_FALSE(models.empty());
  const size_t k = models.size() - 1;
  ASSERT_GT(models[k]->exteriorCount, 0);
  const int32_t scheme = models[k]->exteriorCount - 1;
  pos("zMergedList.Car")->SetIndex(int32_t(k));
  pos("GenericCar.Colour")->Refresh();
  pos("GenericCar.Colour")->SetIndex(scheme);
  static int draws;
  draws = 0;
  FEOpponentCarAccessor_SetRandom({[] { return uint32_t(++draws); }, [] { return int32_t(++draws); }});

  std::vector<uint32_t> block;
  EXPECT_TRUE(FERaceLaunch_WriteStream(block));
  std::vector<Record> r = Decode(block);
  ASSERT_TRUE(Last(r, 271));
  EXPECT_EQ(Last(r, 271)->text, "farmland");
  EXPECT_EQ(Last(r, 17)->value, 3);  // NUM_LAPS
  EXPECT_EQ(Last(r, 35)->value, 1);  // REVERSE
  EXPECT_EQ(Last(r, 34)->value, 1);  // MIRROR
  ASSERT_TRUE(Last(r, 317, 0));
  EXPECT_EQ(Last(r, 317, 0)->text, models[k]->modelCode);
  EXPECT_EQ(uint32_t(Last(r, 549, 0)->value), models[k]->exterior[scheme].body);
  EXPECT_GT(draws, 0) << "the rivals were not made afresh";
  FEOpponentCarAccessor_SetRandom({});

  // An own car: the merged list's first item, and the owned list's choice.
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, PlayerCarChoice{}));
  FEPlayerCar* own = PlayerInfo_GetOwnedList().front();
  own->mileage = 0;
  pos("OwnedCars.Car")->Refresh();
  pos("OwnedCars.Car")->SetIndex(0);
  pos("zMergedList.Car")->SetIndex(0);
  block.clear();
  EXPECT_TRUE(FERaceLaunch_WriteStream(block));
  r = Decode(block);
  EXPECT_EQ(Last(r, 317, 0)->text, own->GetModel().modelCode);
  CarRaceResult results[1] = {};
  results[0].finalPlace = 2;
  gGameSetup.raceQuitMark = 0;
  for (int32_t type : {0, kGameTypeCareer}) {
    gGameSetup.feGameType = type;
    FEResults_Fold(results, 1);
    EXPECT_EQ(FEResults_LastFold().playerCar, own) << "type " << type;
  }
  EXPECT_EQ(own->mileage, 3000);  // the career race only
  // A career race won counts as a win, unless the cheat panel finished the
  // tournament or the era in it.
  results[0].finalPlace = 1;
  gGameSetup.feGameType = kGameTypeCareer;
  const int32_t wins = own->wins;
  FEResults_Fold(results, 1);
  EXPECT_EQ(own->wins, wins + 1);
  for (uint8_t* cheat : {&gGameSetup.cheatTournamentFinished, &gGameSetup.cheatEraFinished}) {
    *cheat = 1;
    FEResults_Fold(results, 1);
    EXPECT_EQ(own->wins, wins + 1);
    *cheat = 0;
  }
  results[0].finalPlace = 2;
  pos("zMergedList.Car")->SetIndex(1);  // a model: no own car for a single race
  gGameSetup.feGameType = 0;
  FEResults_Fold(results, 1);
  EXPECT_EQ(FEResults_LastFold().playerCar, nullptr);
}

// A test drive is launched as a network race on its own settings: the set-up
// page's track, one lap forwards whatever the set-up page's laps and
// direction; the car driven is the test-drive page's
// (the dealer's chosen model in its chosen colours, the owned car of the
// set-up page), not the set-up page's (which here is the model in its
// first colours).  The Run after it opens the test
// drive's page; the Run after a later race, the set-up page.
TEST_F(LaunchTest, ATestDriveRacesItsPagesCarAndComesBackToItsPage) {
  auto pos = [](const char* name) { return AccessorRegistry_FindAs<FEPositionableAccessor>(name); };
  // The one model's record alone, installed: the dealer sells it (the
  // lists the accessors show exist only then, so no traffic car is listed).
  const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
  CarListSettings packs;
  packs.modelPackExists = [](const CarListEntry&) { return true; };
  CarList_LoadBytes(cars.data(), cars.size(), packs);
  CarList_RebuildModeLists();
  for (const char* name : {"DealerCar.Car", "DealerCar.Colour", "zMergedList.Car"}) pos(name)->Refresh();
  pos("Track1.Laps")->SetIndex(2);       // 3 laps
  pos("Track1.Direction")->SetIndex(3);  // reversed and mirrored
  auto* dealer = AccessorRegistry_FindAs<FECarAccessor>("DealerCar.Car");
  ASSERT_NE(dealer->GetSelectedModel(), nullptr);
  ASSERT_GT(pos("DealerCar.Colour")->GetCount(), 1);
  pos("DealerCar.Colour")->SetIndex(1);
  const uint32_t dealerBody = dealer->GetExteriorColour();
  PlayerCarChoice paint;
  paint.exterior = 0x00ABCDEFu;
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, paint));
  pos("OwnedCars.Car")->Refresh();
  pos("OwnedCars.Car")->SetIndex(0);
  // The set-up page's choice is the model, after the own car.
  pos("zMergedList.Car")->Refresh();
  pos("zMergedList.Car")->SetIndex(pos("zMergedList.Car")->GetCount() - 1);
  ASSERT_FALSE(AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car")->IsOwnedCarSelected());
  const TrackListEntry* track = AccessorRegistry_FindAs<FETrackAccessor>("Track1.Track")->GetSelectedTrack();
  ASSERT_NE(track, nullptr);

  const struct {
    int32_t type;
    std::string model;
    uint32_t body;
  } drives[] = {{6, dealer->GetSelectedModel()->modelCode, dealerBody}, {8, tools::ListWriter_RefCar().modelCode, paint.exterior}};
  for (const auto& d : drives) {
    SCOPED_TRACE(d.type);
    FECallBackList_Flags().testDrive = true;
    FECallBackList_Flags().testDriveGameType = d.type;
    std::vector<uint32_t> block;
    ASSERT_TRUE(FERaceLaunch_WriteStream(block));
    const std::vector<Record> r = Decode(block);
    EXPECT_EQ(Last(r, 48)->value, 3);  // FEGAME_TYPE: a network race
    EXPECT_EQ(Last(r, 271)->text, track->fileName);
    EXPECT_EQ(Last(r, 17)->value, 1);  // NUM_LAPS
    EXPECT_EQ(Last(r, 35)->value, 0);  // REVERSE
    EXPECT_EQ(Last(r, 34)->value, 0);  // MIRROR
    ASSERT_TRUE(Last(r, 317, 0));
    EXPECT_EQ(Last(r, 317, 0)->text, d.model);
    EXPECT_EQ(uint32_t(Last(r, 549, 0)->value), d.body);
  }
  // With a traffic record in the list (which then provides no car lists: the
  // reference car is driven), a test drive has its traffic car after the
  // eight player places; a race of the set-up page has none.
  std::vector<CarListEntry> withVan = {tools::ListWriter_RefCar()};
  withVan.push_back(withVan.front());
  withVan.back().id = 20;
  withVan.back().kind = kCarKindTraffic;
  const std::vector<uint8_t> vanBytes = tools::ListWriter_CarBytes(withVan);
  CarList_LoadBytes(vanBytes.data(), vanBytes.size(), packs);
  CarList_RebuildModeLists();
  FERaceLaunchHooks refCar;
  refCar.playerCar = &RefCar;
  FERaceLaunch_SetHooks(refCar);
  for (const bool testDrive : {true, false}) {
    SCOPED_TRACE(testDrive);
    FECallBackList_Flags().testDrive = testDrive;
    FECallBackList_Flags().testDriveGameType = 7;
    std::vector<uint32_t> block;
    ASSERT_TRUE(FERaceLaunch_WriteStream(block));
    const std::vector<Record> r = Decode(block);
    EXPECT_EQ(Last(r, 38)->value, testDrive ? 9 : 8);  // NUMCARS
    EXPECT_EQ(Last(r, 544, 8).has_value(), testDrive);
    if (testDrive) { EXPECT_EQ(Last(r, 544, 8)->value, 4); }
  }
  FERaceLaunch_SetHooks({});

  // Back after the race: the Run that leaves for a test drive notes it, and
  // the next Run's first pages are its page's, under the garage.  A program
  // start between them (a first Run) forgets it: no race of this program
  // has anything to come back to.
  tools::SavPlayerInfo ann;
  ann.name = "Ann";
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  profile[3].payload = tools::SavWriter_PlayerInfo(ann);
  const struct {
    bool testDrive;
    int32_t type;
    const char* pending;
    bool programStartsAgain = false;
  } runs[] = {{true, 6, "dealership"},
              {true, 7, "usedcars"},
              {true, 8, "carsetup"},
              {false, 6, "gamesetup"},
              {true, 6, "gamesetup", true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.pending);
    FECallBackList_Flags().testDrive = run.testDrive;
    FECallBackList_Flags().testDriveGameType = run.type;
    {
      FEApplication app;
      app.BeginForTest();
      EXPECT_TRUE(app.StartRace(false));
      app.EndForTest();
    }
    // The in-race options' command screen clears the request.
    FECallBackList_Flags() = {};
    gGameSetup.feGameType = 3;
    gGameSetup.raceQuitMark = 0;
    Write("save", "player.lst", {'1', 'A', 'n', 'n'});
    Write("save", "1Ann.sav", tools::SavWriter_Bytes(profile));
    if (run.programStartsAgain) FEEntry_SetFirstRun(true);
    FEEntry_SetFirstRun(false);
    const FEEntryPlan plan = FEEntry_Choose("gamesetup", 0);
    EXPECT_EQ(plan.pending, run.pending);
    const std::vector<std::string> history = run.testDrive && !run.programStartsAgain
                                                 ? std::vector<std::string>{"gamesetup", "tournament", "garage"}
                                                 : std::vector<std::string>{};
    EXPECT_EQ(plan.history, history);
  }
}

// An era race won awards the prize car of "PrizeCars.Car" in its colours
// (the first scheme's body and stripes, the first interior); a lost one
// awards nothing.
TEST_F(LaunchTest, EraWinAwardsThePrizeCarInItsColours) {
  auto* prize = AccessorRegistry_FindAs<FECarAccessor>("PrizeCars.Car");
  ASSERT_NE(prize, nullptr);
  const CarListEntry* model = prize->GetSelectedModel();
  ASSERT_NE(model, nullptr);
  ASSERT_GT(model->exteriorCount, 0);
  ASSERT_GT(model->interiorCount, 0);
  EXPECT_EQ(prize->GetExteriorColour(), model->exterior[0].body);
  CarRaceResult results[2] = {};
  gGameSetup.raceQuitMark = 0;
  gGameSetup.feGameType = 10;
  for (const int32_t place : {2, 1}) {
    SCOPED_TRACE(place);
    results[0].finalPlace = place;
    FEResults_Fold(results, 2);
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), place == 1 ? 1u : 0u);
  }
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 1u);
  const FEPlayerCar& car = *PlayerInfo_OwnedCars().front();
  EXPECT_EQ(car.GetModel().id, model->id);
  EXPECT_EQ(car.exterior, model->exterior[0].body);
  EXPECT_EQ(car.stripe1, model->exterior[0].stripe1);
  EXPECT_EQ(car.stripe2, model->exterior[0].stripe2);
  EXPECT_EQ(car.interior, model->interior[0].colour);
  EXPECT_EQ(car.price, 0);
}

// The first-screen choice, one row per game state.
TEST_F(LaunchTest, EntryDecisions) {
  tools::SavPlayerInfo ann;
  ann.name = "Ann";
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  profile[3].payload = tools::SavWriter_PlayerInfo(ann);
  // The knockout's state comes with the profile.
  tools::SavKnockout running;
  running.active = 1;
  running.opponents = 3;
  for (int k = 0; k < 4; ++k) running.stillIn[k] = 1;
  struct Row {
    const char* name;
    bool firstRun;
    int32_t inRace;
    bool replay;
    int32_t type;
    bool noResults;
    bool knockout;
    int32_t network;  // -1 none, 0 guest, 1 host
    std::vector<std::string> history;
    std::string pending;
    std::vector<std::pair<std::string, int32_t>> goTo;
    bool folded;
  };
  using V = std::vector<std::string>;
  using G = std::vector<std::pair<std::string, int32_t>>;
  const Row rows[] = {
      {"first run", true, 0, false, 0, false, false, -1, V{}, "gamesetup", G{{"selectname", 1}}, false},
      {"replay", false, 0, true, 0, false, false, -1, V{}, "", G{{"gamesetup", 0}, {"loadreplay", 1}}, false},
      {"in-race options", false, 1, false, 3, false, false, -1, V{}, "gamesetup", G{}, false},
      {"no results", false, 0, false, 3, true, false, -1, V{}, "gamesetup", G{}, true},
      {"no results, victory", false, 0, false, 11, true, false, -1, V{"gamesetup"}, "victoryroom", G{}, true},
      // "Comms.GameMode" 0: the online pages the sample has (no "udpip").
      {"network guest", false, 0, false, 3, false, false, 0, V{"gamesetup", "serverlist"}, "joingame", G{}, true},
      {"network host", false, 0, false, 3, false, false, 1, V{"gamesetup", "serverlist"}, "creategame", G{}, true},
      {"knockout running", false, 0, false, 3, false, true, -1, V{"gamesetup"}, "knockoutraceinfo", G{}, true},
      {"network race left", false, 0, false, 3, false, false, -1, V{}, "gamesetup", G{}, true},
      {"single race", false, 0, false, 0, false, false, -1, V{"gamesetup"}, "quickrace", G{}, true},
      {"knockout type", false, 0, false, 2, false, false, -1, V{"gamesetup"}, "knockout", G{}, true},
      {"used-car test drive", false, 0, false, 7, false, false, -1, V{"gamesetup", "tournament", "garage"},
       "usedcars", G{}, true},
      {"tournament test drive", false, 0, false, 5, false, false, -1, V{"gamesetup", "tournament"}, "prerace",
       G{}, true},
      {"mission, no results", false, 0, false, 9, true, false, -1, V{"gamesetup"}, "factorydriver", G{}, true},
  };
  // The sample's multiplayer pages, which the way back to a lobby is made
  // of: a page without a layout is left out of it.
  ASSERT_TRUE(tools::FEMpLayout_WriteSampleFiles(tmp_.slash()));
  LayoutCache_SetDirectory(tools::kFeSampleLayoutDir);  // under the folder's data root
  LayoutCache_Build();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write("save", "player.lst", {'1', 'A', 'n', 'n'});
    FEEntry_SetFirstRun(row.firstRun);
    FECallBackList_Flags().replay = row.replay;
    gGameSetup.feGameType = row.type;
    gGameSetup.raceQuitMark = row.noResults ? 1 : 0;
    profile[7].payload = tools::SavWriter_Knockout(row.knockout ? running : tools::SavKnockout{});
    Write("save", "1Ann.sav", tools::SavWriter_Bytes(profile));
    if (row.network >= 0) JoinNetworkGame(row.network == 1 ? 0 : 1, row.network == 1);
    const FEEntryPlan plan = FEEntry_Choose("gamesetup", row.inRace);
    EXPECT_EQ(plan.history, row.history);
    EXPECT_EQ(plan.pending, row.pending);
    EXPECT_EQ(plan.goTo, row.goTo);
    EXPECT_EQ(plan.placePointer, row.firstRun);
    EXPECT_EQ(plan.folded, row.folded);
    EXPECT_FALSE(FEEntry_IsFirstRun());
    if (!row.firstRun && row.inRace == 0) { EXPECT_STREQ(PlayerInfo_GetName(), "Ann"); }
    // After a race with results the knockout goes on.
    if (row.knockout) { EXPECT_TRUE(Knockout_IsActive()); }
    Knockout_Cancel();
    NetSession_Register(nullptr);
    session_.hasConnection.store(false);
    FECallBackList_Flags() = {};
  }
  LayoutCache_Free();
}

// A later Run whose last profile is damaged (its last byte gone) starts as
// with no profile: the player and every setting stay as they were, so the
// default profile saved then holds the present state, not the refused
// player's; the refused file's bytes are kept aside.
TEST_F(LaunchTest, ADamagedLastProfileLeavesTheStateAsItWas) {
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  tools::SavPlayerInfo zed;
  zed.name = "Zed";
  zed.driver = 1;
  profile[3].payload = tools::SavWriter_PlayerInfo(zed);
  std::vector<uint8_t> damaged = tools::SavWriter_Bytes(profile);
  damaged.pop_back();
  Write("save", "1Zed.sav", damaged);
  Write("save", "player.lst", {'1', 'Z', 'e', 'd'});
  std::vector<uint8_t> present;
  ASSERT_TRUE(FEProfiles_Build(&present));
  FEEntry_SetFirstRun(false);
  const FEEntryPlan plan = FEEntry_Choose("gamesetup", 0);
  EXPECT_FALSE(plan.profileLoaded);
  EXPECT_EQ(plan.goTo, (std::vector<std::pair<std::string, int32_t>>{{"selectname", 1}}));
  EXPECT_STREQ(PlayerInfo_GetName(), "Ann");
  auto bytes = [this](const char* file) {
    std::ifstream f(Abs("save", file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes("XXDefXX.sav"), present);
  EXPECT_EQ(bytes("1Zed.sav.bad"), damaged);
  EXPECT_FALSE(std::filesystem::exists(Abs("save", "1Zed.sav")));
  EXPECT_FALSE(FEProfiles_TakeRefusal().empty());
}

// No profile, with a network game asked for on the command line: the named
// profile loads and the game is hosted or joined.
TEST_F(LaunchTest, CommandLineNetworkGameWithoutProfile) {
  Write("save", "1Ann.sav", tools::SavWriter_Bytes(tools::SavWriter_SampleSections()));
  std::strcpy(gGameSetup.fePlayerFilename, "1Ann");
  NetSession_Register(&session_);
  gGameSetup.hostGame = 1;
  FEEntryPlan plan = FEEntry_Choose("gamesetup", 0);
  EXPECT_EQ(plan.history, (std::vector<std::string>{"gamesetup", "peertopeerip"}));
  EXPECT_EQ(plan.pending, "creategame");
  // Hosted as the create page hosts: described, on device 0, under the
  // loaded player's network name.
  EXPECT_EQ(session_.hosted, 1);
  EXPECT_EQ(session_.bareHosts, 0);
  EXPECT_EQ(session_.hostedPort, 0);
  NetGameDesc expected;
  FEComms_BuildGameDescription(&expected);
  EXPECT_EQ(session_.hostedName, std::string(expected.name, strnlen(expected.name, sizeof expected.name)));
  EXPECT_STREQ(session_.playerName, PlayerInfo_GetNetworkName());
  EXPECT_TRUE(FEProfiles_GetLastName().has_value());
  gGameSetup.hostGame = 0;
  std::strcpy(gGameSetup.joinGame, "10.0.0.9");
  FEEntry_SetFirstRun(true);
  plan = FEEntry_Choose("gamesetup", 0);
  EXPECT_EQ(plan.pending, "joingame");
  EXPECT_EQ(session_.joined_at, "1:10.0.0.9");
  // A profile name that does not load falls back to the name entry.
  std::strcpy(gGameSetup.fePlayerFilename, "9Nobody");
  FEEntry_SetFirstRun(true);
  plan = FEEntry_Choose("gamesetup", 0);
  EXPECT_EQ(plan.pending, "gamesetup");
  EXPECT_EQ(plan.goTo, (std::vector<std::pair<std::string, int32_t>>{{"selectname", 1}}));
  // Each Run without a profile writes the default one.
  EXPECT_TRUE(std::filesystem::exists(Abs("save", "XXDefXX.sav")));
}

// PLAYGAME's checks by game type: the chosen car must be installed for the
// single-race types, every seated player's car in a network game, and the
// career must let the car enter; test drives and a skip pass at once.
TEST_F(LaunchTest, StartRaceChecksByGameType) {
  // The two messages with names in them.
  LocWriter loc(true);
  loc.AddLanguage({"%s is not installed.", "%s drives %s, which is not installed. 100%%"});
  loc.AddId(kFEStartCarNotInstalled, 0);
  loc.AddId(kFEStartPlayerCarNotInstalled, 1);
  std::vector<uint8_t> bank;
  ASSERT_TRUE(loc.Build(&bank));
  Write("text", "FEStrings.loc", bank);
  FEStrings_SetLanguageSource([] { return int32_t(0); });
  ASSERT_TRUE(FEStrings_Load());
  static std::vector<int32_t> shown;
  static std::vector<std::string> texts;
  shown.clear();
  texts.clear();
  FERaceStart_SetMessageSink([](int32_t id, const std::string& text) {
    shown.push_back(id);
    texts.push_back(text);
  });
  // No model pack is present here: no car of the list is installed.
  gGameSetup.cars[1].feMultiplayerCarId = tools::kListRefCarId;
  struct Row {
    int32_t type;
    bool network;
    bool skip;
    bool started;
    int32_t message;  // 0: none
  } rows[] = {
      {0, false, false, false, kFEStartCarNotInstalled}, {2, false, false, false, kFEStartCarNotInstalled},
      {3, false, false, true, 0},                        {3, true, false, false, kFEStartPlayerCarNotInstalled},
      {4, false, false, false, kFEStartNoCar},           {5, false, false, false, kFEStartCarNotInstalled},
      {6, false, false, true, 0},                        {8, false, false, true, 0},
      {0, false, true, true, 0},                         {12, false, false, false, kFEStartCarNotInstalled},
  };
  FERaceLaunchHooks refCar;
  refCar.playerCar = &RefCar;
  FERaceLaunch_SetHooks(refCar);
  auto* type = AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType");
  ASSERT_NE(type, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << row.type << " network " << row.network << " skip " << row.skip);
    shown.clear();
    if (row.network) JoinNetworkGame(0, true);
    type->SetValue(row.type);
    FEApplication app;
    app.BeginForTest();
    EXPECT_EQ(app.StartRace(row.skip), row.started);
    EXPECT_EQ(app.GetResult(), row.started ? 0 : 1);
    EXPECT_EQ(shown, row.message ? std::vector<int32_t>{row.message} : std::vector<int32_t>{});
    // A career race refused (here the player owns no car: told so) stays
    // a career race.
    if (row.message == kFEStartNoCar) {
      EXPECT_EQ(type->GetValue(), 4);
    }
    app.EndForTest();
    NetSession_Register(nullptr);
    session_.hasConnection.store(false);
  }
  FERaceStart_SetMessageSink(nullptr);
  // Each "%s" takes the next name; nothing else in the text is a format.
  const std::string car = tools::ListWriter_RefCar().displayName;
  EXPECT_EQ(texts.front(), car + " is not installed.");
  EXPECT_EQ(texts.at(2), "Bo drives " + car + ", which is not installed. 100%%");
  FEStrings_Free();
}

}  // namespace
