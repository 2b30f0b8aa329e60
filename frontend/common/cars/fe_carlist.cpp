/*
 * Reads fixed-size car entries, keeps those whose model code, short name and showcase bank match
 * the expected ones, and files pointers to them in lists by kind, availability, year and installed
 * model pack. One shared state owns the entries and the lists only borrow them, so freeing or
 * reloading ends every pointer handed out. A load frees, parses and then rebuilds the lists. A
 * changed game type, year or all-cars flag shows in the lists only after the next rebuild.
 */
#include "frontend/common/cars/fe_carlist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

// The entries live in owned, one heap block each, so their addresses hold while that vector grows;
// the other vectors point at them.
struct CarListState {
  std::vector<std::unique_ptr<CarListEntry>> owned;
  std::vector<const CarListEntry*> all;
  std::vector<const CarListEntry*> mode, installed, past, traffic, police, dealer;
  // Outlives CarList_Free, so a setting made before a load still counts in it.
  bool allCars = false;
  std::function<bool(const CarListEntry&)> packExists;  // the load's test; empty: the folder
};
CarListState gCars;

// Availability values with a meaning of their own.
constexpr int16_t kAvailNotInCareerMode = 2;  // kept out of the career's mode list
constexpr int16_t kAvailNever = 3;            // never in a mode list outside the career
constexpr int32_t kCareerGameType = 4;
constexpr int32_t kNetworkGameType = 3;

// Reads a fixed-width text and forces a terminator into its last byte. A field filled to the brim
// loses its last character: four bytes "ABCD" become "ABC" and are reported as repaired.
void ReadText(ByteReader& in, char* field, size_t width, bool* repaired) {
  in.bytes(field, width);
  if (!memchr(field, 0, width)) *repaired = true;
  field[width - 1] = 0;
}

// Holds a table count to 0..limit so that loops over the table stay inside it: with a limit of 10,
// -1 gives 0 and 12 gives 10. The flag is set but not cleared here, so one flag can gather several
// calls.
int16_t HeldCount(int16_t value, int16_t limit, bool* repaired) {
  if (value < 0) {
    *repaired = true;
    return 0;
  }
  if (value > limit) {
    *repaired = true;
    return limit;
  }
  return value;
}

bool DefaultPackExists(const CarListEntry& e) { return CarList_ModelPackExists(e); }

// The dealer's and the used-car market's choice back to their first car.
void ResetShopChoices() {
  // A name for which no accessor comes back is passed over.
  for (const char* name : {"DealerCar.Car", "UsedCar.Car"})
    if (auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(name)) a->SetIndex(0);
}

// Hands a list out only while exactly one car is loaded; with none, or with two or more, callers
// get null and must test for it.
const std::vector<const CarListEntry*>* Provided(const std::vector<const CarListEntry*>& list) {
  return gCars.all.size() == 1 ? &list : nullptr;
}

}  // namespace

bool CarList_ModelPackExists(const CarListEntry& e) {
  // The code becomes part of a file path, so one that is not a plain name counts as having no
  // pack.
  if (!DataPath_PlainName(e.modelCode)) return false;
  const std::string path = std::string(CarData_Folder(kCarDataCars)) + e.modelCode + ".crp";
  return DataPath_FileExists(path.c_str()) != 0;
}

// Zeroes raw bytes, so the entry must stay plain data: a string or vector member would be
// overwritten.
void CarListEntry_Clear(CarListEntry* e) { memset(e, 0, sizeof *e); }

// Takes the fields in file order, which CarListEntry_Write must mirror. Bad texts and counts are
// repaired and warned of; running out of bytes clears the entry and gives false, so no half-read
// car is left behind.
bool CarListEntry_Read(ByteReader& in, CarListEntry* e) {
  CarListEntry_Clear(e);
  bool textRepaired = false, countRepaired = false;
  e->id = in.i16();
  ReadText(in, e->displayName, sizeof e->displayName, &textRepaired);
  ReadText(in, e->shortName, sizeof e->shortName, &textRepaired);
  ReadText(in, e->showcaseBank, sizeof e->showcaseBank, &textRepaired);
  ReadText(in, e->modelCode, sizeof e->modelCode, &textRepaired);
  ReadText(in, e->specName, sizeof e->specName, &textRepaired);
  ReadText(in, e->showcaseSheet, sizeof e->showcaseSheet, &textRepaired);
  ReadText(in, e->aiSpecName, sizeof e->aiSpecName, &textRepaired);
  ReadText(in, e->logoSheet, sizeof e->logoSheet, &textRepaired);
  ReadText(in, e->soundName, sizeof e->soundName, &textRepaired);
  e->carClass = in.i32();
  e->era = in.i32();
  in.bytes(e->reserved436, sizeof e->reserved436);
  e->convertible = in.u8();
  e->bodyStyle = in.i16();
  in.bytes(e->reserved450, sizeof e->reserved450);
  e->kind = in.i16();
  e->logo = in.i16();
  e->firstYear = in.i16();
  in.bytes(e->reserved506, sizeof e->reserved506);
  e->lastYear = in.i16();
  e->availability = in.i16();
  in.bytes(e->reserved518, sizeof e->reserved518);
  e->basePrice = in.i32();
  for (float& p : e->priceTable) p = in.f32();
  in.bytes(e->reserved736, sizeof e->reserved736);
  e->abs = in.u8();
  e->traction = in.u8();
  in.bytes(e->reserved740, sizeof e->reserved740);
  e->tach0Rpm = in.i32();
  e->tach1000Rpm = in.i32();
  e->speedo0Km = in.i32();
  e->speedo100Km = in.i32();
  for (int16_t& g : e->gauges) g = in.i16();
  for (int16_t& r : e->ratings) r = in.i16();
  // The count is held to the table, yet the table is read in full whatever the count says, which
  // keeps the later fields at their fixed places. The tables below work the same way.
  e->compatibleCount = HeldCount(in.i16(), kCarListMaxCompatible, &countRepaired);
  for (int16_t& n : e->compatible) n = in.i16();
  e->standardCount = HeldCount(in.i16(), kCarListMaxStandard, &countRepaired);
  for (int16_t& n : e->standard) n = in.i16();
  e->exteriorCount = HeldCount(in.i16(), kCarListMaxColours, &countRepaired);
  for (CarExteriorScheme& s : e->exterior) {
    in.bytes(s.reserved, sizeof s.reserved);
    // Colours go through the big-endian call, unlike the numbers around them; the writer does the
    // same.
    s.body = in.u32be();
    s.stripe1 = in.u32be();
    s.stripe2 = in.u32be();
  }
  e->interiorCount = HeldCount(in.i16(), kCarListMaxColours, &countRepaired);
  in.bytes(e->reserved1322, sizeof e->reserved1322);
  for (CarInteriorColour& c : e->interior) {
    in.bytes(c.reserved, sizeof c.reserved);
    c.colour = in.u32be();
    in.bytes(c.reserved2, sizeof c.reserved2);
  }
  in.bytes(e->reserved1644, sizeof e->reserved1644);
  // Asked once for the whole entry, and before the warnings, so a cut entry is dropped without a
  // repair message.
  if (!in.ok()) {
    CarListEntry_Clear(e);
    return false;
  }
  if (textRepaired) KILN_WARNING("CarListEntry_Read - car %d: a text does not end in its field; it is cut", e->id);
  if (countRepaired) KILN_WARNING("CarListEntry_Read - car %d: a count is outside its table; it is held to it", e->id);
  return true;
}

// Emits the fields and the reserved blocks in the order they are read, so bytes the game does not
// interpret survive a round trip. Repaired texts and counts are written in their repaired form.
void CarListEntry_Write(const CarListEntry& e, ByteWriter& w) {
  w.i16(e.id);
  w.bytes(e.displayName, sizeof e.displayName);
  w.bytes(e.shortName, sizeof e.shortName);
  w.bytes(e.showcaseBank, sizeof e.showcaseBank);
  w.bytes(e.modelCode, sizeof e.modelCode);
  w.bytes(e.specName, sizeof e.specName);
  w.bytes(e.showcaseSheet, sizeof e.showcaseSheet);
  w.bytes(e.aiSpecName, sizeof e.aiSpecName);
  w.bytes(e.logoSheet, sizeof e.logoSheet);
  w.bytes(e.soundName, sizeof e.soundName);
  w.i32(e.carClass);
  w.i32(e.era);
  w.bytes(e.reserved436, sizeof e.reserved436);
  w.u8(e.convertible);
  w.i16(e.bodyStyle);
  w.bytes(e.reserved450, sizeof e.reserved450);
  w.i16(e.kind);
  w.i16(e.logo);
  w.i16(e.firstYear);
  w.bytes(e.reserved506, sizeof e.reserved506);
  w.i16(e.lastYear);
  w.i16(e.availability);
  w.bytes(e.reserved518, sizeof e.reserved518);
  w.i32(e.basePrice);
  for (float p : e.priceTable) w.f32(p);
  w.bytes(e.reserved736, sizeof e.reserved736);
  w.u8(e.abs);
  w.u8(e.traction);
  w.bytes(e.reserved740, sizeof e.reserved740);
  w.i32(e.tach0Rpm);
  w.i32(e.tach1000Rpm);
  w.i32(e.speedo0Km);
  w.i32(e.speedo100Km);
  for (int16_t g : e.gauges) w.i16(g);
  for (int16_t r : e.ratings) w.i16(r);
  w.i16(e.compatibleCount);
  for (int16_t n : e.compatible) w.i16(n);
  w.i16(e.standardCount);
  for (int16_t n : e.standard) w.i16(n);
  w.i16(e.exteriorCount);
  for (const CarExteriorScheme& s : e.exterior) {
    w.bytes(s.reserved, sizeof s.reserved);
    w.u32be(s.body);
    w.u32be(s.stripe1);
    w.u32be(s.stripe2);
  }
  w.i16(e.interiorCount);
  w.bytes(e.reserved1322, sizeof e.reserved1322);
  for (const CarInteriorColour& c : e.interior) {
    w.bytes(c.reserved, sizeof c.reserved);
    w.u32be(c.colour);
    w.bytes(c.reserved2, sizeof c.reserved2);
  }
  w.bytes(e.reserved1644, sizeof e.reserved1644);
}

// Compares era first, then class, then first year: a car of era 521 and class 9 comes before one
// of era 522 and class 0. Equal keys give false both ways.
bool CarListEntry_LessThan(const CarListEntry& a, const CarListEntry& b) {
  if (a.era != b.era) return a.era < b.era;
  if (a.carClass != b.carClass) return a.carClass < b.carClass;
  return a.firstYear < b.firstYear;
}

// Exchange sort on the pointers; the entries do not move. Ties may change order: first years
// 1970a, 1970b, 1960 in one era and class end as 1960, 1970b, 1970a.
void CarList_SortEntries(std::vector<const CarListEntry*>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (CarListEntry_LessThan(*list[j], *list[i])) std::swap(list[i], list[j]);
}

void CarList_LoadBytes(const uint8_t* data, size_t size, const CarListSettings& settings) {
  CarList_Free();
  // Must follow CarList_Free, which clears the test; it is kept for later rebuilds that bring
  // none.
  gCars.packExists = settings.modelPackExists;
  // Null data counts as no entries, and the division drops a cut entry at the end.
  const size_t count = data ? size / kCarListEntrySize : 0;
  gCars.all.reserve(count);
  ByteReader in(data, count * kCarListEntrySize);
  for (size_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<CarListEntry>();
    // Ends the load but keeps the cars already taken.
    if (!CarListEntry_Read(in, entry.get())) break;
    if (strcmp(entry->modelCode, kCarListModelCode) != 0 || strcmp(entry->shortName, kCarListShortName) != 0 ||
        strcmp(entry->showcaseBank, kCarListShowcaseBank) != 0)
      continue;
    // The raw pointer is taken before the move below empties entry.
    gCars.all.push_back(entry.get());
    gCars.owned.push_back(std::move(entry));
  }
  // Runs for an empty list too, so lists from an earlier load do not linger.
  CarList_RebuildModeLists(settings);
}

void CarList_Load(const CarListSettings& settings) {
  std::vector<uint8_t> bytes;
  FEListFile_Load(std::string(CarData_Folder(kCarDataLists)) + "vlx5.car", &bytes);
  CarList_LoadBytes(bytes.data(), bytes.size(), settings);
}

void CarList_Free() {
  // The borrowing lists are emptied before owned destroys the entries they point at.
  gCars.all.clear();
  gCars.mode.clear();
  gCars.installed.clear();
  gCars.past.clear();
  gCars.traffic.clear();
  gCars.police.clear();
  gCars.dealer.clear();
  gCars.owned.clear();
  gCars.packExists = nullptr;
}

// Rebuilds the track lists, refills and sorts the car lists, then rebuilds the player's owned
// list. A game type or year missing from the settings comes from the running game or the career.
void CarList_RebuildModeLists(const CarListSettings& s) {
  // The settings' own test wins, then the one kept from the load, then the look into the cars
  // folder.
  const auto packExists = s.modelPackExists ? s.modelPackExists
                          : gCars.packExists ? gCars.packExists
                                             : DefaultPackExists;
  ResetShopChoices();
  const int32_t g = s.gameType ? *s.gameType : FEGame_GetGameType();
  const int32_t y = s.year ? *s.year : Career_GetYear();
  // Tracks get the same game type and year as the cars, so both sets of lists agree.
  TrackListSettings tracks;
  tracks.gameType = g;
  tracks.year = y;
  TrackList_RebuildModeLists(tracks);
  for (auto* list : {&gCars.mode, &gCars.installed, &gCars.past, &gCars.traffic, &gCars.police, &gCars.dealer})
    list->clear();
  for (const CarListEntry* e : gCars.all) {
    if (e->kind == kCarKindPolice) gCars.police.push_back(e);
    if (e->kind == kCarKindTraffic) gCars.traffic.push_back(e);
    if (e->kind == kCarKindOwnable) {
      // In the career the three tests are independent: the past list goes by first year alone,
      // installed or not, and availability 3 still enters the mode list.
      if (g == kCareerGameType) {
        if (e->availability != kAvailNotInCareerMode) gCars.mode.push_back(e);
        if (packExists(*e)) gCars.installed.push_back(e);
        if (e->firstYear <= y) gCars.past.push_back(e);
      } else {
        // Availability 1, for example, is offered only with all cars on or in a network game; 3 is
        // refused on the next line even then.
        const bool offered = e->availability == 0 || e->availability == kAvailNotInCareerMode || gCars.allCars ||
                             g == kNetworkGameType;
        if (offered && e->availability != kAvailNever) gCars.mode.push_back(e);
        if (packExists(*e)) {
          gCars.installed.push_back(e);
          gCars.past.push_back(e);
        }
      }
    }
    // Both end years are included: a car of 1965 to 1968 is on sale in 1968 but not in 1969. The
    // all-cars flag lifts the year test only; availability 2 and 3 stay out.
    const bool onSale = (e->firstYear <= y && y <= e->lastYear) || gCars.allCars;
    if (onSale && e->availability != kAvailNotInCareerMode && e->availability != kAvailNever &&
        e->kind == kCarKindOwnable)
      gCars.dealer.push_back(e);
  }
  for (auto* list : {&gCars.mode, &gCars.installed, &gCars.past, &gCars.dealer, &gCars.traffic, &gCars.police})
    CarList_SortEntries(*list);
  PlayerInfo_RebuildOwnedList();
  ResetShopChoices();
}

int CarList_Count() { return static_cast<int>(gCars.all.size()); }
const std::vector<const CarListEntry*>& CarList_All() { return gCars.all; }

// Only the low 16 bits of the id count, so 65537 finds car 1. An unknown id gives the first car,
// so null means an empty list, not a miss.
const CarListEntry* CarList_GetById(int32_t id) {
  if (gCars.all.empty()) return nullptr;
  const int16_t key = static_cast<int16_t>(id & 0xFFFF);
  for (const CarListEntry* e : gCars.all)
    if (e->id == key) return e;
  return gCars.all.front();
}

// Compares the full id, and answers a miss with the first police car in sorted order after a debug
// message.
const CarListEntry* CarList_GetCop(int32_t id) {
  if (gCars.police.empty()) return nullptr;
  for (const CarListEntry* e : gCars.police)
    if (e->id == id) return e;
  char text[64];
  snprintf(text, sizeof text, "Cop not found: %d\n", id);
  SYS_debugoutput(text);
  return gCars.police.front();
}

const CarListEntry* CarList_GetTraffic(int32_t id) {
  if (gCars.traffic.empty()) return nullptr;
  for (const CarListEntry* e : gCars.traffic)
    if (e->id == id) return e;
  return gCars.traffic.front();
}

// Tells what the last rebuild found, not what the folder holds now, and has no fallback car.
bool CarList_IsInstalled(int32_t id) {
  for (const CarListEntry* e : gCars.installed)
    if (e->id == id) return true;
  return false;
}

void CarList_SetAllCars() { gCars.allCars = true; }
void CarList_ResetAllCars() { gCars.allCars = false; }

const std::vector<const CarListEntry*>* CarList_ModeList() { return Provided(gCars.mode); }
const std::vector<const CarListEntry*>* CarList_InstalledList() { return Provided(gCars.installed); }
const std::vector<const CarListEntry*>* CarList_PastList() { return Provided(gCars.past); }
const std::vector<const CarListEntry*>* CarList_DealerList() { return Provided(gCars.dealer); }

// Up to the first year the base price comes back as it is; after that it is multiplied by the
// year's table value and divided by 100. A base of 20000 with a table value of 85.5 gives 17100.
int32_t FECarList_GetDealerPrice(const CarListEntry& e, int32_t year) {
  const int64_t first = e.firstYear;
  if (year <= first) return e.basePrice;
  // One year after the first reads index 1, and years beyond the table use its last value. The
  // 64-bit difference cannot overflow for a large year.
  const int64_t index = std::min<int64_t>(int64_t{year} - first, kCarListPriceYears - 1);
  const double product = static_cast<double>(e.basePrice) * static_cast<double>(e.priceTable[index]);
  int64_t whole = 0;
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases are
  // settled before the cast.
  if (std::isnan(product)) {
    whole = 0;
  } else if (product >= 2147483647.0) {
    whole = INT32_MAX;
  } else if (product <= -2147483648.0) {
    whole = INT32_MIN;
  } else {
    whole = static_cast<int64_t>(product);
  }
  // Both steps cut toward zero: a product of 12399.9 becomes 12399, then 123.
  return static_cast<int32_t>(whole / 100);
}
