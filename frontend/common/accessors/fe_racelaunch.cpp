#include "frontend/common/accessors/fe_racelaunch.h"

#include <algorithm>
#include <memory>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"

namespace {

constexpr int32_t kNetworkGameType = 3;
constexpr int32_t kNetworkCommMode = 4;
constexpr int32_t kOnePlayerCommMode = 0;
constexpr int32_t kPlayerPlaces = 8;  // a network race: eight players, no computer rivals
constexpr int32_t kMaxTraffic = 1;    // nine cars in all at most
constexpr int32_t kFirstEra = 521;
constexpr int32_t kEraCount = 3;
constexpr int32_t kClassPlayer = 1, kClassRival = 2, kClassTraffic = 4;
constexpr const char* kTrafficDriver = "Traffic";
constexpr const char* kCheatTrack = "Skidpad";
constexpr int32_t kDerbyRaceType = 3;
constexpr int32_t kNoPlace = 99;
constexpr int32_t kDistancePerRace = 3000;
constexpr int32_t kGameTypeKnockout = 2, kGameTypeMission = 9, kGameTypeEra = 10;  // career: kGameTypeCareer
constexpr int32_t kGameTypeCareerPractice = 5;

FERaceLaunchHooks gHooks;
FEResultsFoldState gFold;

int32_t Key(const char* name) { return FEDataArea_KeyCode(name); }

int32_t IndexOf(const char* accessor, int32_t fallback) {
  auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(accessor);
  return a ? a->GetIndex() : fallback;
}

int32_t Random() { return gHooks.random ? gHooks.random() : int32_t(MATH_rand()); }

// The race settings the track-selection accessors give the game type.  The
// track records carry no traffic ids: the traffic cars of a track are those
// of id 0 (game type 3, the launch's, has no traffic).
bool TrackSelectionSettings(int32_t gameType, FERaceSettings* out) {
  TrackRaceSettings s;
  out->track = Track_GetRaceSettings(gameType, &s);
  out->laps = s.laps;
  out->reverse = s.reverse;
  out->mirror = s.mirror;
  out->traffic = s.trafficCars;
  return out->track != nullptr;
}

FEMergedCarListAccessor* MergedList() { return AccessorRegistry_FindAs<FEMergedCarListAccessor>("zMergedList.Car"); }

// The merged car list's selection: the own car, or else the model with the
// list's colours, package and race number.
bool MergedListCar(FELaunchCar* out) {
  FEMergedCarListAccessor* merged = MergedList();
  if (!merged) return false;
  if (merged->IsOwnedCarSelected()) {
    out->owned = merged->GetSelectedOwnedCar();
    return out->owned != nullptr;
  }
  out->entry = merged->GetSelectedModel();
  if (!out->entry) return false;
  out->choice.exterior = merged->GetExteriorColour();
  out->choice.interior = merged->GetInteriorColour();
  out->choice.stripe1 = merged->GetStripe1Colour();
  out->choice.stripe2 = merged->GetStripe2Colour();
  out->choice.package = merged->GetPackage();
  out->choice.decal = merged->GetRaceNumber();
  return true;
}

// The own car a fold of the game type folds into: types 0..3 the merged
// list's own car (none while a model is selected), 4 and 5 the selection of
// "OwnedCars.Car".
FEPlayerCar* SelectedOwnCar(int32_t gameType) {
  if (gameType >= 0 && gameType <= kNetworkGameType) {
    FEMergedCarListAccessor* merged = MergedList();
    return merged && merged->IsOwnedCarSelected() ? merged->GetSelectedOwnedCar() : nullptr;
  }
  auto* owned = AccessorRegistry_FindAs<FECarAccessor>("OwnedCars.Car");
  return owned ? owned->GetSelectedCar() : nullptr;
}

// The test drive asked for (6 new car, 7 used car, 8 the owned car on the
// set-up page), or 0 when the race is none.
int32_t TestDriveType() {
  const FECallBackListFlags& f = FECallBackList_Flags();
  return f.testDrive ? f.testDriveGameType : 0;
}

// The car a test drive drives: the dealer's chosen model in its chosen body
// and interior colours with its first scheme's stripes (as it would be
// bought), the used-car lot's chosen stock car, or the owned car the set-up
// page tunes.  False when the page's list has none.
bool TestDriveCar(int32_t gameType, FELaunchCar* out) {
  constexpr int32_t kNewCar = 6, kUsedCar = 7, kCarSetup = 8;
  if (gameType == kUsedCar || gameType == kCarSetup) {
    auto* list = AccessorRegistry_FindAs<FECarAccessor>(gameType == kUsedCar ? "UsedCar.Car" : "OwnedCars.Car");
    out->owned = list ? list->GetSelectedCar() : nullptr;
    return out->owned != nullptr;
  }
  if (gameType != kNewCar) return false;
  auto* dealer = AccessorRegistry_FindAs<FECarAccessor>("DealerCar.Car");
  out->entry = dealer ? dealer->GetSelectedModel() : nullptr;
  if (!out->entry) return false;
  out->choice.exterior = dealer->GetExteriorColour();
  out->choice.interior = dealer->GetInteriorColour();
  if (out->entry->exteriorCount > 0) {
    out->choice.stripe1 = out->entry->exterior[0].stripe1;
    out->choice.stripe2 = out->entry->exterior[0].stripe2;
  }
  return true;
}

bool Settings(int32_t gameType, FERaceSettings* out) {
  *out = FERaceSettings{};
  return gHooks.raceSettings ? gHooks.raceSettings(gameType, out) : TrackSelectionSettings(gameType, out);
}

// One colour word from four random values: the top byte from the first,
// then the low bytes of the second, third and fourth.
uint32_t RandomColour() {
  const uint32_t a = uint32_t(Random()), b = uint32_t(Random()), c = uint32_t(Random()), d = uint32_t(Random());
  return (a & 0xFF000000u) | ((b & 0xFFu) << 16) | ((c & 0xFFu) << 8) | (d & 0xFFu);
}

// The gauge records: 16-bit fields of the car-list entry, by byte offset.
int32_t Gauge(const CarListEntry& e, int32_t offset) {
  constexpr int32_t kGaugeBase = 768;
  const int32_t i = (offset - kGaugeBase) / 2;
  if (i < 0 || i >= kCarListGaugeWords) return 0;
  return e.gauges[i];
}

void WriteGauges(FEDataStreamCursor& c, const CarListEntry& e) {
  struct Row {
    const char* key;
    int32_t offset;
  };
  static const Row kMph[] = {{"SPEEDOSTYLEMPH", 780}, {"SPEEDOSTARTANGLE", 786}, {"SPEEDODEGREESPERUNIT", 788},
                             {"SPEEDOTOTALUNITS", 782}};
  static const Row kKmh[] = {{"SPEEDOSTYLEKMH", 768}, {"SPEEDOSTARTANGLE", 774}, {"SPEEDODEGREESPERUNIT", 776},
                             {"SPEEDOTOTALUNITS", 770}};
  static const Row kTach[] = {{"TACHSTYLE", 792},        {"TACHSTARTANGLE", 798}, {"TACHDEGREESPERUNIT", 800},
                              {"TACHTOTALUNITS", 794},   {"NEEDLESTYLE", 796},    {"NEEDLEPIVOT", 802}};
  const bool mph = IndexOf("Display.SpeedUnits", 0) != 0;
  for (const Row& r : mph ? kMph : kKmh) FEDataStream_WriteInt(c, Key(r.key), Gauge(e, r.offset));
  for (const Row& r : kTach) FEDataStream_WriteInt(c, Key(r.key), Gauge(e, r.offset));
}

FERaceRecordArgs CarArgs(int32_t carClass, std::string driver, int32_t gameType = kNetworkGameType) {
  FERaceRecordArgs a;
  a.carClass = carClass;
  a.driverName = std::move(driver);
  a.gameType = gameType;
  a.gameTypeIndex = IndexOf("Game.GameType", 0);
  a.driverIndex = PlayerInfo_GetDriverIndex();
  a.random = [] { return Random(); };
  a.transmissionIndex = IndexOf("Car.Transmission", 0);
  static const char* const kCameras[4] = {"Camera.1", "Camera.2", "Camera.3", "Camera.4"};
  for (int i = 0; i < 4; ++i) a.cameras[i] = IndexOf(kCameras[i], i);
  a.tinyCarCheat = FECheatCodes_IsActive(kCheatTinyCar);
  a.glassCarCheat = FECheatCodes_IsActive(kCheatGlassCar);
  a.fixedSpecCheat = FECheatCodes_IsActive(kCheatFixedSpec);
  return a;
}

void WritePlayerCar(FEDataStreamCursor& c, bool network, int32_t carIndex, int32_t gameType) {
  FELaunchCar chosen;
  const bool have = FERaceLaunch_ChosenCar(&chosen);
  const FEPlayerCar* car = chosen.owned;
  std::unique_ptr<FEPlayerCar> temporary;
  if (have && !car && chosen.entry) {
    temporary = std::make_unique<FEPlayerCar>();
    const PlayerCarChoice& o = chosen.choice;
    if (temporary->Init(*chosen.entry, o.exterior, o.interior, o.stripe1, o.stripe2, o.package, o.decal))
      car = temporary.get();
  }
  if (!car) {
    KILN_WARNING("FERaceLaunch_WriteStream - no car is chosen; the launch has no player's car\n");
    return;
  }
  const std::string driver = network ? PlayerInfo_GetNetworkName() : PlayerInfo_GetName();
  car->WriteRaceRecords(carIndex, c, CarArgs(kClassPlayer, driver, gameType));
  WriteGauges(c, car->GetModel());
}

int32_t WriteTraffic(FEDataStreamCursor& c, const FERaceSettings& settings, int32_t firstCar) {
  const int32_t count = std::clamp(settings.traffic, 0, kMaxTraffic);
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    const CarListEntry* entry = CarList_GetTraffic(settings.trafficIds[i % kFERaceTrafficIds]);
    if (!entry) {
      KILN_WARNING("FERaceLaunch_WriteStream - the track's traffic car %d is not in the car list\n",
                   settings.trafficIds[i % kFERaceTrafficIds]);
      continue;
    }
    const uint32_t colour = RandomColour();
    FEPlayerCar car;
    if (!car.Init(*entry, colour, colour, colour, colour, 0, -1)) continue;
    car.WriteRaceRecords(firstCar + written, c, CarArgs(kClassTraffic, kTrafficDriver));
    ++written;
  }
  return written;
}

}  // namespace

void FERaceLaunch_SetHooks(FERaceLaunchHooks hooks) { gHooks = std::move(hooks); }

bool FERaceLaunch_ChosenCar(FELaunchCar* out) {
  *out = FELaunchCar{};
  if (const int32_t testDrive = TestDriveType(); testDrive != 0) {
    if (TestDriveCar(testDrive, out)) return true;
    *out = FELaunchCar{};
    KILN_WARNING("FERaceLaunch - the test drive's page has no car chosen; the set-up page's car is driven\n");
  }
  if (gHooks.playerCar) return gHooks.playerCar(out);
  // A career race and its practice run drive the garage's chosen car.
  if (const int32_t type = IndexOf("Game.GameType", kNetworkGameType);
      type == kGameTypeCareer || type == kGameTypeCareerPractice) {
    out->owned = SelectedOwnCar(kGameTypeCareer);
    return out->owned != nullptr;
  }
  return MergedListCar(out);
}

bool FERaceLaunch_InNetworkGame() {
  NetSession* s = NetSession_Get();
  return s && s->InGame() && !s->dropped.load();
}

bool FERaceLaunch_WriteStream(std::vector<uint32_t>& block) {
  // The type the player chose is not the launch's: every launch is a
  // network race, except a race of a running knockout.  That one is this
  // machine's player alone against the knockout's computer-driven opponents
  // (game type 2), so that the race set-up keeps their cars and the results
  // fold hands the finishing order to the knockout.
  // A test drive is a network race too, on its own settings: the set-up
  // page's track, one lap, and traffic.  A career event's race (game type
  // 4) and its practice run (5) are the player's alone on the event's
  // track, so that the fold takes the race into the career.
  const int32_t testDrive = TestDriveType();
  const int32_t chosenType = testDrive == 0 ? IndexOf("Game.GameType", kNetworkGameType) : testDrive;
  const bool knockout = chosenType == kGameTypeKnockout && Knockout_IsActive();
  const bool career = (chosenType == kGameTypeCareer || chosenType == kGameTypeCareerPractice) && Career_GetEvent();
  const bool alone = knockout || career;
  const int32_t launchType = knockout ? kGameTypeKnockout : career ? chosenType : kNetworkGameType;
  const int32_t settingsType = testDrive != 0 ? testDrive : launchType;
  FEDataStreamCursor c = FEDataStreamCursor::AfterRecords(block);
  AccessorRegistry_WriteAllSetupRecords(c);
  if (gHooks.playlistRecords)
    gHooks.playlistRecords(c);
  else if (CDPlayer_IsStarted())
    CDPlayer_WriteSetupRecords(c);

  const bool network = !alone && FERaceLaunch_InNetworkGame();
  const int32_t localSlot = network ? std::max(NetSession_Get()->localSlot.load(), 0) : 0;
  FEDataStream_WriteInt(c, Key("LOCAL_CAR"), localSlot);
  FEDataStream_WriteInt(c, Key("COMM_MODE"), alone ? kOnePlayerCommMode : kNetworkCommMode);
  FEDataStream_WriteInt(c, Key("FEGAME_TYPE"), launchType);
  FEDataStream_WriteInt(c, Key("RACE_TYPE"), 0);
  FEDataStream_WriteInt(c, Key("SKILL"), IndexOf("Game.Difficutly", 0));
  auto* damage = AccessorRegistry_FindAs<FEBoolAccessor>("Game.Damage");
  FEDataStream_WriteInt(c, Key("DAMAGE"), damage ? damage->GetValue() : 0);

  FERaceSettings settings;
  const bool haveTrack = Settings(settingsType, &settings) && settings.track;
  if (haveTrack) {
    FEDataStream_WriteString(c, Key("TRACK_NAME"), settings.track->fileName);
    FEDataStream_WriteInt(c, Key("LINEAR_TRACK"), settings.track->circuit == 1 ? 0 : 1);
    FEDataStream_WriteInt(c, Key("SCENENUMBER"), 0);
    FEDataStream_WriteInt(c, Key("REVERSE"), settings.reverse ? 1 : 0);
    FEDataStream_WriteInt(c, Key("MIRROR"), settings.mirror ? 1 : 0);
    FEDataStream_WriteInt(c, Key("NUM_LAPS"), settings.laps);
  } else {
    KILN_WARNING("FERaceLaunch_WriteStream - no track is chosen (no track of the list is offered); the launch names no "
                 "track and no best times\n");
  }

  WritePlayerCar(c, network, alone ? 0 : FEComms_GetLocalCarIndex(), launchType);
  if (gHooks.regenerateRivals) gHooks.regenerateRivals();
  else FEOpponentCars_Regenerate();
  Personalities_PickRandom(0, IndexOf("Game.Difficutly", 0));
  int32_t racers = kPlayerPlaces;
  if (knockout) {
    // The knockout's own grid: the player's car 0, its opponents still in
    // as race cars 1, 2, ...
    const int32_t opponents = Knockout_WriteLaunchRecords(c, CarArgs(kClassRival, "", launchType));
    FEDataStream_WriteInt(c, Key("NUMPLAYERRACECARS"), 1);
    FEDataStream_WriteInt(c, Key("NUMOPPONENTRACECARS"), opponents);
    racers = 1 + opponents;
  } else if (career) {
    FEDataStream_WriteInt(c, Key("NUMPLAYERRACECARS"), 1);
    FEDataStream_WriteInt(c, Key("NUMOPPONENTRACECARS"), 0);
    FEDataStream_WriteCarInt(c, Key(".STARTINGPOS"), 0, 0);
    racers = 1;
    // The race's standings: the event is scored on its own, its winner
    // taking a point and the prize money the results fold pays (a practice
    // run wins nothing).
    const bool scored = launchType == kGameTypeCareer;
    FEDataStream_WriteInt(c, Key("TOURNAMENTTOTALPOINTS1"), 0);
    FEDataStream_WriteInt(c, Key("TOURNPLAYEREARNINGS1"), 0);
    FEDataStream_WriteInt(c, Key("TOURNAMENTRACEPOINTS1"), scored ? 1 : 0);
    FEDataStream_WriteInt(c, Key("TOURNRACEPRIZEMONEY1"), scored ? Career_GetPrizeMoney() : 0);
  } else {
    FEDataStream_WriteInt(c, Key("NUMPLAYERRACECARS"), kPlayerPlaces);
    FEDataStream_WriteInt(c, Key("NUMOPPONENTRACECARS"), 0);
    for (int32_t j = 0; j < kPlayerPlaces; ++j) FEDataStream_WriteCarInt(c, Key(".STARTINGPOS"), j, kPlayerPlaces - j);
  }
  FEDataStream_WriteInt(c, Key("COPS"), 0);
  FERaceSettings traffic;
  Settings(settingsType, &traffic);
  const int32_t trafficCars = WriteTraffic(c, traffic, racers);
  FEDataStream_WriteInt(c, Key("NUMCARS"), racers + trafficCars);

  const int32_t era = Career_GetEra() - kFirstEra;
  FEDataStream_WriteInt(c, Key("TOURNAMENTERA"), era >= 0 && era < kEraCount ? era : 0);

  if (haveTrack) {
    if (const TrackBestTime* best = TrackRecords_GetTimes(settings.track->id)) {
      for (int i = 0; i < kTrackBestTimes; ++i) {
        const std::string n = std::to_string(i + 1);
        FEDataStream_WriteInt(c, Key(("TRACKRECORDS" + n).c_str()), best[i].time);
        FEDataStream_WriteInt(c, Key(("LAPRECORDS" + n).c_str()), best[i].time);
        FEDataStream_WriteString(c, Key(("TRACKRECORDSNAME" + n).c_str()), best[i].driver);
        FEDataStream_WriteString(c, Key(("TRACKRECORDSCAR" + n).c_str()), best[i].car);
      }
    } else {
      KILN_WARNING("FERaceLaunch_WriteStream - the track records are not loaded; the launch has no best times\n");
    }
  }

  FEDataStream_WriteInt(c, Key("LANGUAGE"), FEStrings_GetLanguage());
  if (FECheatCodes_IsActive(kCheatRally)) FEDataStream_WriteInt(c, Key("RALLY"), 1);
  if (FECheatCodes_IsActive(kCheatHeavy)) FEDataStream_WriteInt(c, Key("HEAVY"), 1);
  if (network) {
    const bool noCollision = IndexOf("Comms.Positional", 0) == 1 && IndexOf("Comms.Collision", 1) == 0;
    FEDataStream_WriteInt(c, Key("NOCOLLISION"), noCollision ? 1 : 0);
  } else {
    FEDataStream_WriteInt(c, Key("COMMSPOSITIONAL"), 0);
  }
  // The derby: later records of a key win when the stream is applied.
  if (FECheatCodes_IsActive(kCheatDerby)) {
    FEDataStream_WriteInt(c, Key("DERBY"), 1);
    FEDataStream_WriteInt(c, Key("LINEAR_TRACK"), 0);
    FEDataStream_WriteInt(c, Key("RACE_TYPE"), kDerbyRaceType);
    FEDataStream_WriteString(c, Key("TRACK_NAME"), kCheatTrack);
    FEDataStream_WriteInt(c, Key("DAMAGE"), 1);
    FEDataStream_WriteInt(c, Key("NOCOLLISION"), 0);
  } else {
    FEDataStream_WriteInt(c, Key("DERBY"), 0);
  }
  c.Finish();
  return !c.Refused();
}

bool FERaceLaunch_WriteRunRecords(std::vector<uint32_t>& block, bool replay, bool inRace) {
  if (!replay && !inRace) return FERaceLaunch_WriteStream(block);
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  AccessorRegistry_WriteAllSetupRecords(c);
  if (replay) {
    constexpr int32_t kReplayPlayback = 2;
    FEDataStream_WriteInt(c, Key("REPLAY"), kReplayPlayback);
    FEDataStream_WriteInt(c, Key("LANGUAGE"), FEStrings_GetLanguage());
    auto* list = AccessorRegistry_Find("Replay.List");
    FEDataStream_WriteString(c, Key("REPLAY_FILENAME"), std::string(list ? list->GetText() : "") + ".rpl");
  }
  c.Finish();
  return !c.Refused();
}

// ---------------------------------------------------------------- the fold

bool FEResults_NoResults() { return (gGameSetup.raceQuitMark & 0xFF) != 0; }

const FEResultsFoldState& FEResults_LastFold() { return gFold; }

namespace {

void DamageFold(FEPlayerCar* car, const CarRaceResult& r) {
  float sum = 0.0f;
  for (int z = 0; z < kPlayerCarDamageZones; ++z) {
    car->damage[z] = r.damageZones[z];
    sum += r.damageZones[z];
  }
  for (PartRecord& part : car->GetParts()) {
    for (int k = 0; k < kPlayerCarRaceParts; ++k) {
      if (r.partNumber[k] != part->number) continue;
      part->wear = Parts_HeldWear(std::max(r.partWear[k], 0.0f));
      break;
    }
  }
  if (Parts_tCarParts* body = car->FindBodyPart()) body->wear = sum / float(kPlayerCarDamageZones);
}

void RecordTime(int32_t gameType, const CarRaceResult& first) {
  // A career race's track is its event's: the fixed career has no event
  // records, so it records nothing.
  if (gameType == kGameTypeCareer && !Career_GetEvent()) return;
  FERaceSettings settings;
  if (!Settings(gameType, &settings) || !settings.track) return;
  const TrackListEntry* track = settings.track;
  const int32_t time = gGameSetup.linearTrack ? first.finalTime : first.bestLap;
  // A player who left or was put out has no time to enter.
  if (time <= 0 || time >= kRaceNoBestLap) return;
  TrackRecords_Insert(track->id, first.driverName, first.multiplayerCarName, time);
}

// The prize car of "PrizeCars.Car" in its colours joins the owned cars.
void AwardEraPrize() {
  auto* prize = AccessorRegistry_FindAs<FECarAccessor>("PrizeCars.Car");
  const CarListEntry* model = prize ? prize->GetSelectedModel() : nullptr;
  if (!model) {
    KILN_WARNING("FEResults_Fold - the era's prize car is not in the car list; no car is awarded\n");
    return;
  }
  PlayerCarChoice choice;
  choice.exterior = prize->GetExteriorColour();
  choice.interior = prize->GetInteriorColour();
  choice.stripe1 = prize->GetStripe1Colour();
  choice.stripe2 = prize->GetStripe2Colour();
  choice.package = prize->GetPackage();
  choice.decal = prize->GetRaceNumber();
  PlayerInfo_AwardPrizeCar(model->id, choice);
}

}  // namespace

void FEResults_Fold(const CarRaceResult* results, int32_t count) {
  if (!results) {
    results = RaceProgress_Results();
    count = gGameSetup.numCars;
  }
  count = std::clamp(count, 0, kRaceResultSlots);
  gFold = FEResultsFoldState{};
  gFold.gameType = gGameSetup.feGameType;
  const int32_t type = gFold.gameType;
  if (type >= 0 && type <= 5) gFold.playerCar = gHooks.foldCar ? gHooks.foldCar(type) : SelectedOwnCar(type);
  gFold.resultIndex = type == kNetworkGameType ? FEComms_GetLocalCarIndex() : 0;
  const bool haveIndex = gFold.resultIndex >= 0 && gFold.resultIndex < count;

  if (type == kGameTypeCareer && gFold.playerCar && haveIndex)
    DamageFold(gFold.playerCar, results[gFold.resultIndex]);

  if (!FEResults_NoResults()) {
    if (type != kNetworkGameType && type != kGameTypeMission && count > 0) RecordTime(type, results[0]);
    // A network race of this machine's player alone is a single race: its
    // player's times are records too.
    if (type == kNetworkGameType && haveIndex && RaceProgress_SoloNetworkRace())
      RecordTime(type, results[gFold.resultIndex]);
    if (type == kGameTypeCareer && gFold.playerCar) {
      if (haveIndex && results[gFold.resultIndex].finalPlace == 1 && gGameSetup.cheatTournamentFinished == 0 &&
          gGameSetup.cheatEraFinished == 0)
        ++gFold.playerCar->wins;
      gFold.playerCar->mileage += kDistancePerRace;
      // The event's winner takes its prize money.
      if (haveIndex && results[gFold.resultIndex].finalPlace == 1) PlayerInfo_AddCash(Career_GetPrizeMoney());
    }
    if (type == kGameTypeKnockout) {
      for (int32_t i = 0; i < kRaceResultSlots; ++i) gFold.places[i] = i < count ? results[i].finalPlace : kNoPlace;
      Knockout_EndRace(gFold.places, kRaceResultSlots);
    }
    if (type == kGameTypeEra && haveIndex && results[gFold.resultIndex].finalPlace == 1) AwardEraPrize();
  }
  CarList_RebuildModeLists();
  if (type == kGameTypeCareer) UsedCarMarket_Step(Career_GetYear());
}
