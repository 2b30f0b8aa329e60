/*
 * Builds, repairs, saves and describes one car of the frontend. Assign copies a car-list model
 * into the record, takes a number from the shared registry and calls RebuildParts, which makes two
 * separate lists of part copies: the standard parts and the fitted ones. Wear, repair and race
 * records work on the fitted list, while the standard list serves as the reference for
 * CheckRequiredParts. Save and Load must read and write the same fields in the same order.
 * WriteRaceRecords turns the finished car into keyed set-up records and changes nothing in it.
 */
#include "frontend/common/cars/fe_playercar.h"

#include <algorithm>
#include <cstring>

#include "frontend/common/base/fe_datastream.h"
#include "game/common/app/loading_screen.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// The live-car registry: cars made from a model and not yet destroyed.
// Main thread only.
std::vector<FEPlayerCar*> gLiveCars;

// The set-up a new car starts with.
constexpr float kDefaultSetup[kPlayerCarSetupValues] = {50.0f, 50.0f, 50.0f, 0.0f, 0.0f, 0.0f, 1.0f, 30.0f, 30.0f,
                                                        0.0f,  0.0f,  0.0f,  0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// The group's part types (bodywork has two).
struct GroupTypes {
  // For Overall the pair is an inclusive range of types. For the other groups it names one or two
  // exact types, the same one twice where the group has only one.
  int16_t first, second;
};
GroupTypes TypesOf(PartGroup g) {
  switch (g) {
    case PartGroup::Engine: return {1, 1};
    case PartGroup::Brakes: return {2, 2};
    case PartGroup::Transmission: return {3, 3};
    case PartGroup::Suspension: return {4, 4};
    case PartGroup::Shocks: return {5, 5};
    case PartGroup::Bodywork: return {6, 7};
    case PartGroup::SwayBars: return {8, 8};
    case PartGroup::Tyres: return {9, 9};
    case PartGroup::Cosmetic: return {10, 10};
    case PartGroup::Overall: return {1, 10};
  }
  return {0, 0};
}

// Overall must be tested as a range: read as a pair, {1, 10} would match engine and cosmetic parts
// and miss types 2 to 9.
bool InGroup(const Parts_tCarParts& p, PartGroup g) {
  const GroupTypes t = TypesOf(g);
  if (g == PartGroup::Overall) return p.type >= t.first && p.type <= t.second;
  return p.type == t.first || p.type == t.second;
}

// A type with no part in the list gives 0, which also avoids dividing by zero, so an absent part
// counts as unworn.
float MeanWearOfType(const std::vector<PartRecord>& parts, int16_t type) {
  double sum = 0;
  int n = 0;
  for (const PartRecord& p : parts)
    if (p->type == type) {
      sum += p->wear;
      ++n;
    }
  return n ? static_cast<float>(sum / n) : 0.0f;
}

// The parts table's row of that number, or null; the lookup itself reports
// nothing (the callers decide what a missing part means).
const Parts_tCarParts* FindRow(int number) {
  const Parts_tCarParts* table = CarParts_Table();
  for (int i = 0; i < CarParts_Count(); ++i)
    if (table[i].number == number) return &table[i];
  return nullptr;
}

// Carries a float through an integer field bit for bit, so 50.0f becomes 0x42480000 and not 50.
// The memcpy avoids reading a float through an integer pointer, which C++ leaves undefined.
uint32_t WearBits(float wear) {
  uint32_t bits;
  memcpy(&bits, &wear, sizeof bits);
  return bits;
}

// Game types whose races start with sound cars.
bool RaceIgnoresWear(int32_t g) { return g == 0 || g == 1 || g == 2 || g == 3 || g == 9; }

// Set-up keys of the per-car records.
enum : int32_t {
  kKeyDriverName = 315, kKeyLicense = 316, kKeyFileName = 317, kKeySpecName = 318, kKeyAISpecName = 319,
  kKeySoundName = 320, kKeyMultiplayerCarName = 321, kKeyCamera = 328, kKeyColorConfig = 329, kKeyPartIndex = 331,
  kKeyPartDamage = 332, kKeyDamageZones = 333, kKeyType = 543, kKeyClass = 544, kKeyTransmission = 545,
  // The six forward gears use keys 552 to 557 as one run, computed from kKeyFirstRatio, so these
  // values must stay consecutive and below the reverse key.
  kKeyFinalRatio = 551, kKeyFirstRatio = 552, kKeyReverseRatio = 558, kKeyFrontDownforce = 559,
  kKeyRearDownforce = 560, kKeyBrakeBias = 561, kKeyRideHeight = 562, kKeySuspensionTravel = 564,
  kKeySteeringToe = 565, kKeyShockRate = 566, kKeyFrontTirePressure = 567, kKeyRearTirePressure = 568,
  kKeyAbs = 570, kKeyTraction = 571, kKeyBestLine = 572, kKeyDriver = 573, kKeySpeechColour = 584,
  kKeyCountry = 585, kKeyBodyStyle = 586, kKeyCabrioDown = 587, kKeyPassenger = 588, kKeyRaceNumber = 589,
  kKeyStripePackage = 590, kKeyTinyCar = 591, kKeyGlassCar = 592, kKeyTach0 = 593, kKeyTach1000 = 594,
  kKeySpeedo0 = 595, kKeySpeedo100 = 596, kKeyColour = 549,
};
constexpr int32_t kRaceCarType = 11;
constexpr int32_t kSpeechColour = 14;
constexpr int32_t kClassPlayer = 1;
constexpr int32_t kClassTraffic = 4;
constexpr int32_t kGameTypeFactoryDriver = 9;
constexpr int32_t kGameTypeNetwork = 3;
constexpr int32_t kMissingPartsString = 650;

}  // namespace

FEPlayerCar::FEPlayerCar() = default;

// The registry holds plain pointers, so a car has to leave it before its memory goes; the number
// search in Assign would otherwise read a dead car.
FEPlayerCar::~FEPlayerCar() { Destroy(); }

// May be called repeatedly: live_ is true only while the car is in the registry, so the erase runs
// once and find has an entry to return. The other fields keep their values.
void FEPlayerCar::Destroy() {
  installed_.clear();
  standard_.clear();
  if (live_) {
    gLiveCars.erase(std::find(gLiveCars.begin(), gLiveCars.end(), this));
    live_ = false;
  }
}

// The damage zones are cleared even when Assign fails. A failed car is still in the registry and
// holds its number until it is destroyed.
bool FEPlayerCar::Init(const CarListEntry& entry, uint32_t ext, uint32_t inter, uint32_t s1, uint32_t s2,
                       int32_t pkg, int32_t race) {
  installed_.clear();
  standard_.clear();
  const bool ok = Assign(entry, ext, inter, s1, s2, pkg, race);
  std::fill(std::begin(damage), std::end(damage), 0.0f);
  return ok;
}

bool FEPlayerCar::Assign(const CarListEntry& entry, uint32_t ext, uint32_t inter, uint32_t s1, uint32_t s2,
                         int32_t pkg, int32_t race) {
  exterior = ext;
  interior = inter;
  stripe1 = s1;
  stripe2 = s2;
  package = pkg;
  raceNumber = race;
  model = entry;
  // A reused record leaves the registry first. Otherwise it would be listed twice, and its own old
  // number would count as taken.
  if (live_) Destroy();
  // Tries 0, 1, 2 and so on until no live car has the number: with 0, 1 and 3 in use the new car
  // gets 2.
  uint32_t n = 0;
  while (std::any_of(gLiveCars.begin(), gLiveCars.end(), [&](const FEPlayerCar* c) { return c->number == n; })) ++n;
  number = n;
  gLiveCars.push_back(this);
  live_ = true;
  price = 0;
  sold = forSale = offer = 0;
  offerAmount = mileage = wins = purchasePrice = 0;
  owned = 1;
  // Reads the model copied above, so it cannot run before that copy. A failure does not stop the
  // set-up from being filled in below.
  const bool ok = RebuildParts();
  ResetSetup();
  StoreSetup();
  return ok;
}

// On a missing part the standard list keeps the copies made so far and the fitted list stays
// empty.
bool FEPlayerCar::RebuildParts() {
  installed_.clear();
  standard_.clear();
  // Bounds the count to the size of the model's array, so a negative or too large value cannot
  // index outside it.
  const int count = std::clamp<int>(model.standardCount, 0, kCarListMaxStandard);
  for (int i = 0; i < count; ++i) {
    const Parts_tCarParts* row = FindRow(model.standard[i]);
    if (!row) {
      KILN_WARNING("FEPlayerCar::RebuildParts - car %d: standard part %d is not in the parts table; the car is dropped",
                   model.id, model.standard[i]);
      return false;
    }
    standard_.push_back(Parts_Copy(*row));
  }
  // Fitted parts are copies of their own, so wear and repairs on them leave the standard records
  // alone.
  for (const PartRecord& p : standard_) installed_.push_back(Parts_Copy(*p));
  SortInstalled();
  return true;
}

// An exchange sort, which may reorder parts that compare equal. The order has effects elsewhere:
// WriteRaceRecords sends only the leading parts and FindBodyPart takes the first match.
void FEPlayerCar::SortInstalled() {
  for (size_t i = 0; i < installed_.size(); ++i)
    for (size_t j = i + 1; j < installed_.size(); ++j)
      if (installed_[j]->LessThan(*installed_[i])) std::swap(installed_[i], installed_[j]);
}

// The order of these writes is the file format, and Load mirrors it line by line. The reserved
// bytes are written too, so they survive a load and a save.
void FEPlayerCar::Save(ByteWriter& w) const {
  w.u32(number);
  CarListEntry_Write(model, w);
  w.u32(exterior);
  w.u32(interior);
  w.u32(stripe1);
  w.u32(stripe2);
  w.i32(package);
  w.i32(raceNumber);
  w.i32(price);
  w.u8(sold);
  w.u8(forSale);
  w.u8(offer);
  w.u8(reserved1683);
  w.i32(offerAmount);
  w.i32(mileage);
  w.i32(wins);
  w.u8(owned);
  w.bytes(reserved1697, sizeof reserved1697);
  w.i32(purchasePrice);
  for (float d : damage) w.f32(d);
  for (float s : setup) w.f32(s);
  for (float s : storedSetup) w.f32(s);
  w.i32(static_cast<int32_t>(standard_.size()));
  w.i32(static_cast<int32_t>(installed_.size()));
  // Standard parts go first because a pair carries no mark of its list; Load tells them apart by
  // position alone.
  for (const auto* list : {&standard_, &installed_})
    for (const PartRecord& p : *list) {
      w.i32(p->number);
      w.u32(WearBits(p->wear));
    }
}

bool FEPlayerCar::Load(ByteReader& in) {
  installed_.clear();
  standard_.clear();
  // The saved number is taken as it is. Load neither adds the car to the registry nor checks the
  // number against the live cars.
  number = in.u32();
  CarListEntry_Read(in, &model);
  exterior = in.u32();
  interior = in.u32();
  stripe1 = in.u32();
  stripe2 = in.u32();
  package = in.i32();
  raceNumber = in.i32();
  price = in.i32();
  sold = in.u8();
  forSale = in.u8();
  offer = in.u8();
  reserved1683 = in.u8();
  offerAmount = in.i32();
  mileage = in.i32();
  wins = in.i32();
  owned = in.u8();
  in.bytes(reserved1697, sizeof reserved1697);
  purchasePrice = in.i32();
  for (float& d : damage) d = in.f32();
  for (float& s : setup) s = in.f32();
  for (float& s : storedSetup) s = in.f32();
  // The two initialisers run from left to right, so s is the standard count and i the fitted
  // count. In 64 bits their sum cannot overflow.
  const int64_t s = in.i32(), i = in.i32();
  if (!in.ok()) {
    KILN_ERROR("FEPlayerCar::Load - the saved car is cut short\n");
    return false;
  }
  // A pair takes 8 bytes, so the counts are checked against the data before the loop. With 100
  // bytes left 12 pairs fit, and counts of 7 and 6 are refused.
  if (s < 0 || i < 0 || static_cast<uint64_t>(s + i) > in.remaining() / 8) {
    KILN_ERROR("FEPlayerCar::Load - part counts %lld and %lld do not fit the %zu bytes that follow\n",
               static_cast<long long>(s), static_cast<long long>(i), in.remaining());
    in.fail();
    return false;
  }
  for (int64_t k = 0; k < s + i; ++k) {
    const int32_t partNumber = in.i32();
    float wear = in.f32();
    // Only the number and the wear are saved; the rest of the part comes from the current parts
    // table.
    const Parts_tCarParts* row = FindRow(partNumber);
    if (!row) {
      KILN_ERROR("FEPlayerCar::Load - Part %d not found.\n", partNumber);
      // The parts already read stay in the car, so they are put in order even on this failing
      // path.
      SortInstalled();
      return false;
    }
    PartRecord copy = Parts_Copy(*row);
    copy->wear = Parts_HeldWear(wear);
    (k < s ? standard_ : installed_).push_back(std::move(copy));
  }
  SortInstalled();
  return true;
}

// storedSetup is a second copy of the tuning. ResetSetup changes only the working values, so
// RestoreSetup can still bring the stored ones back until StoreSetup overwrites them.
void FEPlayerCar::StoreSetup() { std::copy(std::begin(setup), std::end(setup), storedSetup); }
void FEPlayerCar::RestoreSetup() { std::copy(std::begin(storedSetup), std::end(storedSetup), setup); }
void FEPlayerCar::ResetSetup() { std::copy(std::begin(kDefaultSetup), std::end(kDefaultSetup), setup); }

// Bodywork weighs its two types equally, however many parts each has. Wear of 10 and 20 on type 6
// and 40 on type 7 gives (15 + 40) / 2 = 27.5, not the mean of the three parts.
float FEPlayerCar::GroupWear(PartGroup g) const {
  if (g == PartGroup::Overall) return OverallWear();
  const GroupTypes t = TypesOf(g);
  if (g == PartGroup::Bodywork) return (MeanWearOfType(installed_, t.first) + MeanWearOfType(installed_, t.second)) * 0.5f;
  return MeanWearOfType(installed_, t.first);
}

// The factor is one ninth, for the nine groups listed. Each group weighs the same, so an engine at
// 90 with the rest unworn gives about 10. Overall must stay out of the list, since GroupWear would
// call back here without end.
float FEPlayerCar::OverallWear() const {
  float sum = 0;
  for (PartGroup g : {PartGroup::Engine, PartGroup::Brakes, PartGroup::Transmission, PartGroup::Suspension,
                      PartGroup::Shocks, PartGroup::Bodywork, PartGroup::SwayBars, PartGroup::Tyres,
                      PartGroup::Cosmetic})
    sum += GroupWear(g);
  return sum * 0.11111111f;
}

std::string FEPlayerCar::WearText(PartGroup g) const {
  // The cast drops the fraction: wear of 33.4 leaves 66.6 and shows as "66".
  return std::to_string(static_cast<int32_t>(100.0f - Parts_HeldWear(GroupWear(g))));
}

// Only adds up the prices and repairs nothing. The 64-bit sum leaves room for many costly parts.
int64_t FEPlayerCar::GroupRepairCost(PartGroup g, int32_t year) const {
  int64_t sum = 0;
  for (const PartRecord& p : installed_)
    if (InGroup(*p, g)) sum += Parts_RepairCost(*p, year);
  return sum;
}

int64_t FEPlayerCar::TotalRepairCost(int32_t year) const { return GroupRepairCost(PartGroup::Overall, year); }

// Takes three paths. An ordinary group repairs its parts and returns early, Cosmetic skips the
// loop and handles only the damage zones and the body part, and Overall does both. The cash
// callback is handed on to each part repair.
void FEPlayerCar::RepairGroup(PartGroup g, int32_t year, const PartsCashCallback& cash) {
  if (g != PartGroup::Cosmetic) {
    for (PartRecord& p : installed_)
      if (InGroup(*p, g)) Parts_Repair(*p, year, cash);
    if (g != PartGroup::Overall) return;
  }
  std::fill(std::begin(damage), std::end(damage), 0.0f);
  if (Parts_tCarParts* body = FindBodyPart()) Parts_Repair(*body, year, cash);
}

// Returns the first body part in list order, or null if none is fitted. The list still owns the
// part, so the pointer must not be kept once the parts are rebuilt, loaded or destroyed.
Parts_tCarParts* FEPlayerCar::FindBodyPart() {
  for (PartRecord& p : installed_)
    if (Parts_IsBody(*p)) return p.get();
  return nullptr;
}

// Matches by type and name without counting, so one fitted part satisfies several equal standard
// parts. *message is written only when something is missing, and a null message is accepted. An
// empty strings function gives empty texts.
bool FEPlayerCar::CheckRequiredParts(const std::function<std::string(int32_t)>& strings, std::string* message) const {
  auto text = [&](int32_t id) { return strings ? strings(id) : std::string(); };
  std::string out;
  bool first = true;
  for (const PartRecord& s : standard_) {
    const bool fitted = std::any_of(installed_.begin(), installed_.end(), [&](const PartRecord& p) {
      return p->type == s->type && strcmp(p->name, s->name) == 0;
    });
    if (fitted) continue;
    // The heading is added only with the first missing part. Two missing parts give the heading,
    // three spaces, then "A, B".
    if (first) out = text(kMissingPartsString) + "  ";
    out += (first ? " " : ", ") + text(s->nameId);
    first = false;
  }
  if (first) return true;
  if (message) *message = out;
  return false;
}

// Two game type values are in play: gameTypeIndex picks the car's name, while gameType decides on
// wear, damage and the passenger.
void FEPlayerCar::WriteRaceRecords(int32_t car, FEDataStreamCursor& out, const FERaceRecordArgs& a) const {
  const int32_t c = a.carClass;
  // The random source is called only for cars that are not the player's, once per car.
  const int32_t driver = c == kClassPlayer ? a.driverIndex : (a.random ? a.random() : 0) % 8;
  FEDataStream_WriteCarInt(out, kKeyDriver, car, driver);
  FEDataStream_WriteCarString(out, kKeyDriverName, car, a.driverName);
  FEDataStream_WriteCarString(out, kKeyMultiplayerCarName, car,
              a.gameTypeIndex == kGameTypeNetwork ? model.displayName : model.shortName);
  FEDataStream_WriteCarString(out, kKeyLicense, car, a.driverName);
  FEDataStream_WriteCarString(out, kKeyFileName, car, model.modelCode);
  // Traffic keeps its own specs even with the cheat on.
  const bool fixedSpec = a.fixedSpecCheat && c != kClassTraffic;
  FEDataStream_WriteCarString(out, kKeySpecName, car, fixedSpec ? kCheatSpecName : model.specName);
  FEDataStream_WriteCarString(out, kKeyAISpecName, car, fixedSpec ? kCheatAISpecName : model.aiSpecName);
  FEDataStream_WriteCarString(out, kKeySoundName, car, model.soundName);
  if (c != kClassPlayer) FEDataStream_WriteCarInt(out, kKeyCabrioDown, car, 0);
  FEDataStream_WriteCarInt(out, kKeyBodyStyle, car, model.bodyStyle);
  if (c == kClassPlayer && a.gameType == kGameTypeFactoryDriver && a.hasMission)
    FEDataStream_WriteCarInt(out, kKeyPassenger, car, a.missionPassenger);
  FEDataStream_WriteCarInt(out, kKeyTransmission, car, a.noTransmission ? 0 : a.transmissionIndex);
  FEDataStream_WriteCarInt(out, kKeyType, car, kRaceCarType);
  FEDataStream_WriteCarInt(out, kKeyColour, car, static_cast<int32_t>(exterior));
  FEDataStream_WriteCarInt(out, kKeyAbs, car, 0);
  FEDataStream_WriteCarInt(out, kKeyTraction, car, a.traction ? 1 : 0);
  FEDataStream_WriteCarInt(out, kKeySpeechColour, car, kSpeechColour);
  FEDataStream_WriteCarInt(out, kKeyCountry, car, 0);
  FEDataStream_WriteCarInt(out, kKeyClass, car, c);
  FEDataStream_WriteCarIntListV(out, kKeyCamera, car, {a.cameras[0], a.cameras[1], a.cameras[2], a.cameras[3]});
  // The list order is exterior, both stripes, then interior, which differs from the order of the
  // fields in the record.
  FEDataStream_WriteCarIntListV(out, kKeyColorConfig, car,
              {static_cast<int32_t>(exterior), static_cast<int32_t>(stripe1), static_cast<int32_t>(stripe2),
               static_cast<int32_t>(interior)});
  FEDataStream_WriteCarInt(out, kKeyStripePackage, car, package);
  FEDataStream_WriteCarInt(out, kKeyRaceNumber, car, raceNumber);
  FEDataStream_WriteCarInt(out, kKeyBestLine, car, 0);
  // Pairs each record key with its index in setup. The keys do not follow the order of the values,
  // so a plain loop over both would mix them up.
  const struct {
    int32_t key;
    int value;
  } tuning[] = {{kKeyFrontDownforce, kSetupFDownForce},   {kKeyRearDownforce, kSetupRDownForce},
                {kKeyBrakeBias, kSetupBrakeBias},         {kKeyRideHeight, kSetupRideHeight},
                {kKeySuspensionTravel, kSetupSuspension}, {kKeySteeringToe, kSetupSteeringToe},
                {kKeyShockRate, kSetupShockRate},         {kKeyFrontTirePressure, kSetupFTirePressure},
                {kKeyRearTirePressure, kSetupRTirePressure}, {kKeyReverseRatio, kSetupGear0}};
  for (const auto& t : tuning) FEDataStream_WriteCarInt(out, t.key, car, Fixed16_FromFloat(setup[t.value]));
  // Set-up slots 9 to 16 hold reverse, gears 1 to 6 and the final ratio. Gear 6 thus reads slot 15
  // and goes to key 557, and the final ratio below reads slot 16, the last one.
  for (int g = 1; g <= 6; ++g) FEDataStream_WriteCarInt(out, kKeyFirstRatio + g - 1, car, Fixed16_FromFloat(setup[kSetupGear0 + g]));
  FEDataStream_WriteCarInt(out, kKeyFinalRatio, car, Fixed16_FromFloat(setup[kSetupGear0 + 7]));
  FEDataStream_WriteCarInt(out, kKeyTach0, car, model.tach0Rpm);
  FEDataStream_WriteCarInt(out, kKeyTach1000, car, model.tach1000Rpm);
  FEDataStream_WriteCarInt(out, kKeySpeedo0, car, model.speedo0Km);
  FEDataStream_WriteCarInt(out, kKeySpeedo100, car, model.speedo100Km);
  // Both lists have a fixed length of 20, with zeros in unused places. Entry k of one belongs to
  // entry k of the other, and fitted parts past the twentieth are not sent.
  std::vector<int32_t> numbers(kPlayerCarRaceParts, 0), wear(kPlayerCarRaceParts, 0);
  const bool sound = RaceIgnoresWear(a.gameType);
  for (size_t k = 0; k < installed_.size() && k < static_cast<size_t>(kPlayerCarRaceParts); ++k) {
    numbers[k] = installed_[k]->number;
    // Wear travels as float bits, not as a rounded number. In races that ignore wear the zeros
    // stay, which are also the bits of 0.0f.
    if (!sound) wear[k] = static_cast<int32_t>(WearBits(installed_[k]->wear));
  }
  FEDataStream_WriteCarIntList(out, kKeyPartIndex, car, static_cast<int32_t>(numbers.size()), numbers.data());
  FEDataStream_WriteCarIntList(out, kKeyPartDamage, car, static_cast<int32_t>(wear.size()), wear.data());
  std::vector<int32_t> zones(kPlayerCarDamageZones, 0);
  if (!sound)
    for (int z = 0; z < kPlayerCarDamageZones; ++z) zones[z] = static_cast<int32_t>(WearBits(damage[z]));
  FEDataStream_WriteCarIntList(out, kKeyDamageZones, car, static_cast<int32_t>(zones.size()), zones.data());
  if (c != kClassTraffic) {
    // The cheat records are written only when switched on; no record with 0 is sent otherwise.
    if (a.tinyCarCheat) FEDataStream_WriteCarInt(out, kKeyTinyCar, car, 1);
    if (a.glassCarCheat) FEDataStream_WriteCarInt(out, kKeyGlassCar, car, 1);
  }
}

// Swaps only the pointers, so the cars stay where they are in memory. The list must not hold null.
void FEPlayerCar_SortList(std::vector<FEPlayerCar*>& cars) {
  for (size_t i = 0; i < cars.size(); ++i)
    for (size_t j = i + 1; j < cars.size(); ++j)
      if (cars[j]->LessThan(*cars[i])) std::swap(cars[i], cars[j]);
}

// Cars that were only loaded from a save are not counted.
size_t FEPlayerCar_LiveCount() { return gLiveCars.size(); }
