/*
 * Feeds raw bytes to the frontend's loaders, then runs the lookups, pricing and saving that work
 * on what was loaded, so a bad value that a loader lets through also reaches the code behind it.
 * The loaders fill state shared by the whole program, so a fuzz entry sets up what it needs,
 * loads, exercises and then frees it before returning, which keeps one input from colouring the
 * next. The result is 1 for input counted as accepted and 0 otherwise. The seed functions build
 * well-formed inputs with the tool writers as starting points.
 */
#include "tools/lib/list_fuzz.h"

#include <algorithm>

#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/career_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Callers pair this with CarParts_Free, and load the parts before they make or read a player car.
void LoadSampleParts() {
  const Bytes parts = tools::CarPartsBytes(tools::SampleCarParts());
  CarParts_LoadBytes(parts.data(), parts.size());
}

// A constant time keeps the clock from making two runs over the same bytes differ.
int64_t FixedClock() { return 7; }

}  // namespace

// Every kept car is priced over the years, made into a player car and
// written into a race.
int LISTS_fuzzcars(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);  // exact size: a read past it is caught
  CarListSettings s;
  s.gameType = 4;
  s.modelPackExists = [](const CarListEntry&) { return true; };
  CarList_LoadBytes(copy.data(), copy.size(), s);
  LoadSampleParts();
  for (const CarListEntry* e : CarList_All()) {
    // Steps through 1900, 1907 and so on to 2096, 29 prices for each car.
    for (int32_t y = 1900; y < 2100; y += 7) FECarList_GetDealerPrice(*e, y);
    FEPlayerCar car;
    // A car that Init refuses has still been priced, but writes no race records.
    if (!car.Init(*e, 1, 2, 3, 4, 5, 6)) continue;
    std::vector<uint32_t> block;
    FEDataStreamCursor out = FEDataStreamCursor::AtStart(block);
    FERaceRecordArgs args;
    args.gameType = 4;
    car.WriteRaceRecords(1, out, args);
    out.Finish();
    car.GroupRepairCost(PartGroup::Overall, 1953);
  }
  CarList_GetById(1);
  CarList_GetCop(2);
  CarList_GetTraffic(3);
  // Judged by size alone: input shorter than one entry counts as refused, whatever the list kept.
  const int accepted = copy.size() >= kCarListEntrySize ? 1 : 0;
  // The loop above works on pointers into the list, so the list is freed only after the last use.
  CarList_Free();
  CarParts_Free();
  return accepted;
}

std::vector<Bytes> LISTS_carseeds() {
  return {tools::ListWriter_CarBytes(tools::ListWriter_SampleCars()),
          tools::ListWriter_CarBytes({tools::ListWriter_RefCar()})};
}

// The bytes as a master list (every pack present) and as the records file,
// with inserts and lookups.
int LISTS_fuzztracks(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  TrackListSettings s;
  s.trackPacks = [] { return std::vector<std::string>{"farmland", "skidpad", "quarry", "stadium"}; };
  {
    // The scope ends with this block, so it covers the master list's load but not the records load
    // below.
    KilnWarningScope quiet;
    TrackList_LoadBytes(copy.data(), copy.size(), s);
  }
  TrackList_FindById(10);
  const bool read = TrackRecords_LoadBytes(copy.data(), copy.size());
  // Runs even if the records load failed. The ids cycle through 10, 11 and 12, so track 10 gets
  // the times 0, 300, 600 and 900. Both names are 25 characters long, to press on the length
  // limits they mention.
  for (int i = 0; i < 10; ++i) TrackRecords_Insert(10 + i % 3, "Driver name over nineteen", "A car name over seventeen", 100 * i);
  TrackRecords_GetTimes(11);
  TrackRecords_GetStringIdBase(2);
  ByteWriter w;
  TrackRecords_Write(w);
  TrackList_Free();
  TrackRecords_Free();
  return read ? 1 : 0;
}

std::vector<Bytes> LISTS_trackseeds() {
  return {tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks())};
}

int LISTS_fuzzcareer(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  {
    KilnWarningScope quiet;
    Career_LoadBytes(copy.data(), copy.size());
  }
  const int32_t count = Career_GetTournamentCount();
  // Goes one step past both ends: with 3 tournaments it selects -1, 0, 1, 2 and 3, and with none
  // it still tries -1 and 0.
  for (int32_t i = -1; i <= count; ++i) {
    Career_SelectTournament(i);
    int16_t track = 0;
    int32_t laps = 0;
    bool reverse = false, mirror = false;
    Career_GetEventRace(&track, &laps, &reverse, &mirror);
    Career_GetEntryFee();
    Career_GetPrizeMoney();
  }
  // An empty load stands in for a free call, so count is read before it.
  Career_LoadBytes(nullptr, 0);
  return count > 0 ? 1 : 0;
}

std::vector<Bytes> LISTS_careerseeds() {
  return {tools::CareerWriter_Bytes(tools::CareerWriter_SampleTournaments())};
}

int LISTS_fuzzpersonalities(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  Personalities_SetClock(&FixedClock);
  Personalities_LoadBytes(copy.data(), copy.size());
  // Tries -1 as well as the classes 0 to 2.
  for (int32_t cls = -1; cls < 3; ++cls) Personalities_PickRandom(4, cls);
  Personalities_GetById(40);
  Personalities_GetNameId(41);
  const int accepted = Personalities_Count() > 0 ? 1 : 0;
  Personalities_Free();
  Personalities_SetClock(nullptr);
  return accepted;
}

std::vector<Bytes> LISTS_personalityseeds() {
  return {tools::ListWriter_PersonalityBytes(tools::ListWriter_SamplePersonalities())};
}

int LISTS_fuzzmodules(const uint8_t* data, size_t size) {
  // Without a first byte there is no record to choose, and data[0] below must not be read.
  if (size == 0) return 0;
  // Drops the selector, so the record starts at offset 0 of a copy of its exact size. A one-byte
  // input gives an empty record.
  const Bytes copy(data + 1, data + size);
  ByteReader in(copy.data(), copy.size());
  int accepted = 0;
  switch (data[0]) {
    case 0: {
      LoadSampleParts();
      FEPlayerCar car;
      accepted = car.Load(in) ? 1 : 0;
      // Wear, repair cost and saving run whatever Load returned, so a partly read car has to stand
      // them too.
      car.OverallWear();
      car.TotalRepairCost(1960);
      ByteWriter w;
      car.Save(w);
      CarParts_Free();
      break;
    }
    case 1: {
      PartsMarket_Init();
      accepted = PartsMarket_Load(in) ? 1 : 0;
      for (const PartRecord& p : PartsMarket_Stock()) Parts_ReplaceCost(*p, 1970);
      PartsMarket_Shutdown();
      break;
    }
    case 2:
      accepted = Personalities_LoadModule(in) ? 1 : 0;
      Personalities_Free();
      break;
    case 3: {  // the player info, its marked cars put on sale and stepped
      LoadSampleParts();
      // The market is up before the load because the marked cars are offered to it below.
      UsedCarMarket_Init();
      UsedCarMarket_SetClock(&FixedClock);
      accepted = PlayerInfo_Load(in) ? 1 : 0;
      PlayerInfo_OfferMarkedCars();
      UsedCarMarket_Step(1955);
      PlayerInfo_GetNthCustomColour(3, nullptr);
      ByteWriter w;
      PlayerInfo_Save(w);
      PlayerInfo_Free();
      UsedCarMarket_Free();
      UsedCarMarket_SetClock(nullptr);
      CarParts_Free();
      break;
    }
    case 4: {  // the used-car market, stepped in its own year
      LoadSampleParts();
      UsedCarMarket_SetClock(&FixedClock);
      // Gives the market a null model list. The cast gives the lambda a pointer type to return
      // instead of nullptr_t.
      UsedCarMarket_SetModels([] { return static_cast<const std::vector<const CarListEntry*>*>(nullptr); });
      accepted = UsedCarMarket_Load(in) ? 1 : 0;
      UsedCarMarket_Step(UsedCarMarket_Year());
      ByteWriter w;
      UsedCarMarket_Save(w);
      UsedCarMarket_Free();
      UsedCarMarket_SetModels({});
      UsedCarMarket_SetClock(nullptr);
      CarParts_Free();
      break;
    }
    case 5: {  // the knockout block and a race folded on it
      accepted = Knockout_Load(in) ? 1 : 0;
      // Nine places, matching the count passed to Knockout_EndRace, which runs even after a failed
      // load.
      const int32_t places[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
      Knockout_EndRace(places, 9);
      ByteWriter w;
      Knockout_Save(w);
      Knockout_Cancel();
      break;
    }
    default:
      break;
  }
  return accepted;
}

// Each seed starts with the selector byte that LISTS_fuzzmodules switches on, 0 to 5 in order. The
// player car's seed is left out if Init refuses the reference car.
std::vector<Bytes> LISTS_moduleseeds() {
  std::vector<Bytes> seeds;
  LoadSampleParts();
  {
    FEPlayerCar car;
    if (car.Init(tools::ListWriter_RefCar(), 1, 2, 3, 4, 5, 6)) {
      ByteWriter w;
      w.u8(0);
      car.Save(w);
      seeds.push_back(w.buffer());
    }
  }
  PartsMarket_Init();
  // The sample parts must contain ids 100 and 103, as the results of the lookups are dereferenced.
  Parts_Buy(*CarParts_FindPart(100), 1950, nullptr);
  Parts_Buy(*CarParts_FindPart(103), 1950, nullptr);
  ByteWriter stock;
  stock.u8(1);
  PartsMarket_Save(stock);
  seeds.push_back(stock.buffer());
  PartsMarket_Shutdown();
  CarParts_Free();
  ByteWriter picked;
  picked.u8(2);
  // Built by hand: the count 3, then three 16-bit ids, 11 bytes with the selector. The count must
  // match the ids that follow.
  picked.i32(3);
  for (int16_t id : {44, 40, 47}) picked.i16(id);
  seeds.push_back(picked.buffer());

  LoadSampleParts();
  UsedCarMarket_Init();
  PlayerInfo_Init();
  const Bytes cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
  CarListSettings listed;  // every car's model pack counts as there: no data folder is read
  listed.modelPackExists = [](const CarListEntry&) { return true; };
  CarList_LoadBytes(cars.data(), cars.size(), listed);
  // The prize is named by its id, so the car list has to be loaded at this point.
  PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {});
  if (!PlayerInfo_OwnedCars().empty()) UsedCarMarket_PutUpForSale(PlayerInfo_OwnedCars()[0].get(), 900);
  CarList_Free();
  PlayerInfo_SetName("Anna");
  ByteWriter info;
  info.u8(3);
  PlayerInfo_Save(info);
  seeds.push_back(info.buffer());
  UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(tools::ListWriter_RefCar()));
  ByteWriter market;
  market.u8(4);
  // The sale was given a raw pointer to an owned car, so the market is saved while the player info
  // still exists.
  UsedCarMarket_Save(market);
  seeds.push_back(market.buffer());
  PlayerInfo_Free();
  UsedCarMarket_Free();
  CarParts_Free();

  Personalities_SetClock(&FixedClock);
  Personalities_LoadBytes(nullptr, 0);
  // The accessors are bound before the knockout starts and unbound only after it is cancelled.
  Knockout_BindAccessors({[] { return 3; }, {}, {}, {}});
  Knockout_Start();
  ByteWriter knockout;
  knockout.u8(5);
  Knockout_Save(knockout);
  seeds.push_back(knockout.buffer());
  Knockout_Cancel();
  Knockout_UnbindAccessors();
  Personalities_SetClock(nullptr);
  return seeds;
}

int LISTS_fuzzsav(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  LoadSampleParts();
  PartsMarket_Init();
  FESaveModules_Init();
  // This alone decides the result; the section reader below goes over the same bytes and its
  // outcome is not used.
  const int accepted = FEProfiles_Apply(copy.data(), copy.size()) ? 1 : 0;
  std::vector<tools::SavSection> sections;
  std::string error;
  tools::SavWriter_Sections(copy, &sections, &error);
  FESaveModules_Free();
  PartsMarket_Shutdown();
  // Nothing here loads personalities directly, but a profile can bring them in through its own
  // section.
  Personalities_Free();
  CarParts_Free();
  return accepted;
}

std::vector<Bytes> LISTS_savseeds() {
  // The sample profile, and the same sections last to first.
  std::vector<tools::SavSection> sections = tools::SavWriter_SampleSections();
  std::vector<Bytes> seeds = {tools::SavWriter_Bytes(sections)};
  // Reverses in place, so the first seed's bytes must already have been built.
  std::reverse(sections.begin(), sections.end());
  seeds.push_back(tools::SavWriter_Bytes(sections));
  return seeds;
}
