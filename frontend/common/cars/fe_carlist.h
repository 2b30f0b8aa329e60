// The car list: every car the frontend can show, sell, race against or send
// into a race, read from the list file "vlx5.car" (install entry 42), a flat
// array of 1648-byte records with no header.
//
// Loading keeps only the records of one model (kCarListModelCode,
// kCarListShortName, kCarListShowcaseBank, compared byte for byte) and
// builds six derived lists from them for a game type and a career year:
// the mode list, the installed list, the past-models list, the traffic list,
// the police list and the dealer list.  The list providers answer a list
// only while exactly one record was kept.
//
// Records are read field by field; every text is ended inside its field and
// every count is held to its table's size (a clamped count is a warning), so
// the copies in memory are safe to use whatever the file held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ByteReader;
class ByteWriter;

constexpr size_t kCarListEntrySize = 1648;
constexpr int kCarListPriceYears = 53;
constexpr int kCarListMaxCompatible = 70;
constexpr int kCarListMaxStandard = 20;
constexpr int kCarListMaxColours = 20;
constexpr int kCarListRatings = 5;
constexpr int kCarListGaugeWords = 18;

// Kinds of car.
constexpr int16_t kCarKindOwnable = 0;
constexpr int16_t kCarKindTraffic = 1;
constexpr int16_t kCarKindPolice = 2;

// The one model the car list keeps.
inline constexpr const char* kCarListModelCode = "refcar";
inline constexpr const char* kCarListShortName = "Ref Coupe";  // what the race results show
inline constexpr const char* kCarListShowcaseBank = "refcar";

struct CarExteriorScheme {
  uint8_t reserved[4];
  uint32_t body;     // ARGB (stored most significant byte first)
  uint32_t stripe1;
  uint32_t stripe2;
};

struct CarInteriorColour {
  uint8_t reserved[4];
  uint32_t colour;  // ARGB (stored most significant byte first)
  uint8_t reserved2[8];
};

struct CarListEntry {
  int16_t id;
  char displayName[50];  // a three-character tag, a separator, the name
  char shortName[25];
  char showcaseBank[50];
  char modelCode[50];    // model pack <code>.crp; the race's ".FILENAME"
  char specName[50];
  char showcaseSheet[50];
  char aiSpecName[50];
  char logoSheet[50];
  char soundName[51];
  int32_t carClass;
  int32_t era;
  uint8_t reserved436[11];
  uint8_t convertible;
  int16_t bodyStyle;
  uint8_t reserved450[50];
  int16_t kind;
  int16_t logo;
  int16_t firstYear;
  uint8_t reserved506[8];
  int16_t lastYear;
  int16_t availability;  // 0..3: which derived lists the model joins
  uint8_t reserved518[2];
  int32_t basePrice;
  float priceTable[kCarListPriceYears];  // percentages of the base price by year
  uint8_t reserved736[2];
  uint8_t abs;
  uint8_t traction;
  uint8_t reserved740[12];
  int32_t tach0Rpm;
  int32_t tach1000Rpm;
  int32_t speedo0Km;
  int32_t speedo100Km;
  int16_t gauges[kCarListGaugeWords];  // the gauge records, bytes 768..803
  int16_t ratings[kCarListRatings];
  int16_t compatibleCount;  // 0..70
  int16_t compatible[kCarListMaxCompatible];
  int16_t standardCount;    // 0..20
  int16_t standard[kCarListMaxStandard];
  int16_t exteriorCount;    // 0..20
  CarExteriorScheme exterior[kCarListMaxColours];
  int16_t interiorCount;    // 0..20
  uint8_t reserved1322[2];
  CarInteriorColour interior[kCarListMaxColours];
  uint8_t reserved1644[4];
};

// Reads one record (kCarListEntrySize bytes from the reader).  False, with
// the reader failed, when the bytes run out.  Texts are ended inside their
// fields and counts held to 0..their table's size; either repair is a
// warning naming the record's id.
bool CarListEntry_Read(ByteReader& in, CarListEntry* out);
void CarListEntry_Write(const CarListEntry& entry, ByteWriter& out);
// A record of zeros (no texts, no parts, no colours).
void CarListEntry_Clear(CarListEntry* entry);
// The order of the derived lists: era, then class, then first model year.
bool CarListEntry_LessThan(const CarListEntry& a, const CarListEntry& b);

// What the derived lists depend on.  The callers (main menu, race end,
// garage, cheats) leave the game type and the year empty: the rebuild then
// reads the index of "Game.GameType" (3 while that accessor does not
// exist) and Career_GetYear, so the lists always follow the mode chosen.
struct CarListSettings {
  std::optional<int32_t> gameType;  // empty: the index of "Game.GameType"
  std::optional<int32_t> year;      // empty: the career year
  // True when the model's pack exists.  The test given to a load is kept
  // for the later rebuilds that give none.  Empty (at load): "<modelCode>.crp"
  // in the car-model folder (install entry 24); a model code that is not a
  // plain file name has no pack.
  std::function<bool(const CarListEntry&)> modelPackExists;
};

// True when "<modelCode>.crp" is in the car-model folder (install entry 24);
// a model code that is not a plain file name has no pack.
bool CarList_ModelPackExists(const CarListEntry& entry);

// Reads "vlx5.car" from the list folder and rebuilds the derived lists.  A
// missing, empty or unreadable file leaves every list empty.
void CarList_Load(const CarListSettings& settings = {});
// The same from the file's bytes.
void CarList_LoadBytes(const uint8_t* data, size_t size, const CarListSettings& settings = {});
void CarList_Free();
// Rebuilds the six derived lists for the game type and year, and with them
// what hangs on them: "DealerCar.Car" and "UsedCar.Car" back to their first
// car (before and after), the track lists (for the same game type and
// year) and the player's owned-car list.
void CarList_RebuildModeLists(const CarListSettings& settings = {});
int CarList_Count();
// The kept records, in file order.
const std::vector<const CarListEntry*>& CarList_All();

// Lookups; null when the list is empty.  GetById compares the low 16 bits
// of the id and falls back to the first record; GetCop prints "Cop not
// found: <id>" to the debug output and falls back to the first police car;
// GetTraffic falls back to the first traffic car.
const CarListEntry* CarList_GetById(int32_t id);
const CarListEntry* CarList_GetCop(int32_t id);
const CarListEntry* CarList_GetTraffic(int32_t id);
bool CarList_IsInstalled(int32_t id);
// Sets the all-cars flag (never cleared while the program runs; the
// caller rebuilds the lists).  Reset clears it, for tests and a new run.
void CarList_SetAllCars();
void CarList_ResetAllCars();

// List providers: null unless the car list holds exactly one record.
const std::vector<const CarListEntry*>* CarList_ModeList();
const std::vector<const CarListEntry*>* CarList_InstalledList();
const std::vector<const CarListEntry*>* CarList_PastList();
const std::vector<const CarListEntry*>* CarList_DealerList();

// The price of a new car of the model in the year: the base price up to
// its first model year; later, base x price table[year - first] / 100
// (the index held to the table's last year; a table value that is not a
// number, or a product outside 32 bits, is held to the 32-bit range, NaN 0).
int32_t FECarList_GetDealerPrice(const CarListEntry& entry, int32_t year);

// Sorts in place by CarListEntry_LessThan with the exchange sort the lists
// use (each later element that orders before position i is swapped in).
void CarList_SortEntries(std::vector<const CarListEntry*>& list);
