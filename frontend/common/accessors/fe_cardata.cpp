/*
 * Builds the accessors through which the frontend reads cars, colours, parts and setup values.
 * Small provider functions turn the current game state into car lists, and the colour, rating and
 * feature functions look accessors up by name each time they are called, giving 0 or null when one
 * is absent. FEdaCar makes its accessors in a fixed order, because the merged car list and some
 * part lists take pointers to accessors made earlier. FEdaCarSetup makes one float accessor per
 * row of the setup table. Both areas drop what they kept before making it again, so
 * CreateAccessors can be repeated.
 */
#include "frontend/common/accessors/fe_cardata.h"

#include <algorithm>
#include <new>
#include <string>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_shaded_controls.h"

namespace {

// Setup keys.
constexpr int32_t kKeyCarColour = 549;             // ".COLOUR"
constexpr int32_t kKeyMultiplayerCarName = 321;    // ".FEMULTIPLAYERCARNAME"
constexpr int32_t kKeyABS = 570;                   // ".ABS"
constexpr int32_t kKeyTraction = 571;              // ".TRACTION"
constexpr int32_t kKeyRoof = 587;                  // ".CABRIODOWN"
// Empty-list texts of the owned and the used-car lists.
constexpr int32_t kNoOwnedCarsText = 50, kNoUsedCarsText = 51;

// These id lists carry no length; the closing 0 ends each one, so it has to stay last when an id
// is added. The position in the list is the item's index: reordering ids changes what an index
// held elsewhere means.
constexpr int32_t kPackageIds[] = {620, 621, 622, 623, 624, 625, 626, 627, 0};
constexpr int32_t kTransmissionIds[] = {560, 561, 0};
constexpr int32_t kOnOffIds[] = {1500, 1501, 0};
constexpr int32_t kRoofIds[] = {1509, 1510, 0};
// An index into kTransmissionIds, not a text id: 1 picks the second entry, 561.
constexpr int32_t kTransmissionStart = 1;
constexpr const char* kQuickFixNames[] = {"QUICKFIX.ENGINE",   "QUICKFIX.BRAKES",   "QUICKFIX.TRANSMISSION",
                                          "QUICKFIX.SUSPENSION", "QUICKFIX.SHOCKS", "QUICKFIX.BODYWORK",
                                          "QUICKFIX.SWAYBARS", "QUICKFIX.TIRES",    "QUICKFIX.COSMETIC",
                                          "QUICKFIX.OVERALL"};

// ---- list providers ----

const std::vector<FEPlayerCar*>* OwnedList() { return &PlayerInfo_GetOwnedList(); }

// "FactoryDriver.Car": the current mission's player car (none without a
// mission).  "FDPrizeCars.Car": the model of its prize car id (the car
// list's lookup, which falls back to the first model).
const std::vector<FEPlayerCar*>* FactoryDriverCar() {
  // The list is static because the accessor gets a pointer to it, which must outlive the call.
  // Each call empties and refills the same vector, so a caller must not hold on to elements across
  // calls. With no mission car the result is an empty list, not null.
  static std::vector<FEPlayerCar*> list;
  list.clear();
  // The provider type wants non-const cars. The cast makes no copy, so a setter called through
  // "FactoryDriver.Car" would write into the mission's own record.
  if (const FEPlayerCar* car = Missions_GetPlayerCar()) list.push_back(const_cast<FEPlayerCar*>(car));
  return &list;
}
const std::vector<const CarListEntry*>* FactoryPrizeCar() {
  static std::vector<const CarListEntry*> list;
  list.clear();
  if (const CarListEntry* model = CarList_GetById(Missions_GetPrizeCarId())) list.push_back(model);
  return &list;
}

// "PrizeCars.Car": the model of the era's prize car id.
const std::vector<const CarListEntry*>* EraPrizeCar() {
  static std::vector<const CarListEntry*> list;
  list.clear();
  if (const CarListEntry* model = CarList_GetById(Career_GetEraEventId())) list.push_back(model);
  return &list;
}

const std::vector<FEPlayerCar*>* UsedCarStock() {
  static std::vector<FEPlayerCar*> stock;
  // Assigned anew on every call, so the accessor follows changes in the stock while the vector's
  // address stays the same. Element pointers and iterators taken before the call may not survive
  // it.
  stock = UsedCarMarket_StockList();
  return &stock;
}

// The indicator bars' car ratings: rating 0..4 of the car-compare source's
// model (car 0) or of "GenericCar2.Car"'s (car 1); 0 without a model.
int32_t CompareRating(int32_t car, int32_t rating) {
  // Any car number other than 0 or 1 gives a null source and so a rating of 0. Nothing is cached,
  // so the bars follow the present selection.
  FECarAccessor* from = car == 0   ? CarCompare_GetSource()
                        : car == 1 ? AccessorRegistry_FindAs<FECarAccessor>("GenericCar2.Car")
                                   : nullptr;
  const CarListEntry* e = from ? from->GetSelectedModel() : nullptr;
  return e && rating >= 0 && rating < kCarListRatings ? e->ratings[rating] : 0;
}

// ---- colour functions ----

// The model of the car chosen in "OwnedCars.Car"; null without one.
const CarListEntry* OwnedModel() {
  auto* owned = AccessorRegistry_FindAs<FECarAccessor>("OwnedCars.Car");
  return owned ? owned->GetSelectedModel() : nullptr;
}
// The count comes from the car entry, while its colour array has kCarListMaxColours places;
// clamping keeps a negative or too large count from leading a reader outside the array. A null
// model counts as 0 schemes.
int32_t Schemes(const CarListEntry* e) { return e ? std::clamp<int32_t>(e->exteriorCount, 0, kCarListMaxColours) : 0; }
int32_t Interiors(const CarListEntry* e) {
  return e ? std::clamp<int32_t>(e->interiorCount, 0, kCarListMaxColours) : 0;
}

int32_t OwnedSchemeCount() { return Schemes(OwnedModel()); }
int32_t OwnedInteriorCount() { return Interiors(OwnedModel()); }
uint32_t OwnedBody(int32_t k) {
  const CarListEntry* e = OwnedModel();
  // Schemes(null) is 0, so the range test also fails without a model and e is not dereferenced.
  // The test has to stay ahead of the array access; the stripe and interior functions below rely
  // on the same order.
  return k >= 0 && k < Schemes(e) ? e->exterior[k].body : 0;
}
uint32_t OwnedStripe1(int32_t k) {
  const CarListEntry* e = OwnedModel();
  return k >= 0 && k < Schemes(e) ? e->exterior[k].stripe1 : 0;
}
uint32_t OwnedStripe2(int32_t k) {
  const CarListEntry* e = OwnedModel();
  return k >= 0 && k < Schemes(e) ? e->exterior[k].stripe2 : 0;
}
uint32_t OwnedInterior(int32_t k) {
  const CarListEntry* e = OwnedModel();
  return k >= 0 && k < Interiors(e) ? e->interior[k].colour : 0;
}

// Null when no such accessor is registered, which the functions below turn into 0. Unlike the
// Owned functions they pass k on unchecked and leave the range test to GetSchemeColour and
// GetInteriorColourAt.
FEGenericCarAccessor* Generic(const char* name) { return AccessorRegistry_FindAs<FEGenericCarAccessor>(name); }
int32_t GenericSchemeCount() {
  auto* g = Generic("GenericCar.Car");
  return g ? g->GetSchemeCount() : 0;
}
uint32_t GenericSchemeColour(int32_t k) {
  auto* g = Generic("GenericCar.Car");
  return g ? g->GetSchemeColour(k) : 0;
}
int32_t DealerSchemeCount() {
  auto* g = Generic("DealerCar.Car");
  return g ? g->GetSchemeCount() : 0;
}
uint32_t DealerSchemeColour(int32_t k) {
  auto* g = Generic("DealerCar.Car");
  return g ? g->GetSchemeColour(k) : 0;
}
int32_t DealerInteriorCount() {
  auto* g = Generic("DealerCar.Car");
  return g ? g->GetInteriorCount() : 0;
}
uint32_t DealerInteriorColour(int32_t k) {
  auto* g = Generic("DealerCar.Car");
  return g ? g->GetInteriorColourAt(k) : 0;
}

// ---- features ----

bool Feature(bool has, int32_t* out) {
  // The result is inverted: false means the car has the feature and leaves *out untouched, true
  // means it lacks it and sets *out to 0. A model with ABS gives false; a model without it, or no
  // selected model at all, gives true and 0.
  if (has) return false;
  *out = 0;
  return true;
}

const CarListEntry* SettingsModel() {
  auto* s = AccessorRegistry_FindAs<FECarAccessor>("CARSETTINGS.CAR");
  return s ? s->GetSelectedModel() : nullptr;
}

// The table feeds both FEdaCarSetup and CarSetup_AccessorRows, so a changed name or range reaches
// both. For Gear3 the span is 0.805, which at a step of 0.05 is 16.1 steps: 16 whole steps, 17
// items. The vector is filled during static initialisation, so other files' static constructors
// must not count on it.
const std::vector<CarSetupAccessorRow> kSetupRows = {
    {"FDownForce", 0, 100, 1, 0},       {"RDownForce", 0, 100, 1, 0},       {"BrakeBias", 30, 70, 1, 2},
    {"RideHeight", -20, 20, 1, 2},      {"Suspension", -30, 30, 1, 2},      {"SteeringToe", -5, 5, 0.1f, 2},
    {"ShockRate", 0.7f, 1.5f, 0.01f, 2}, {"FTirePressure", 25, 45, 1, 0},   {"RTirePressure", 25, 45, 1, 0},
    {"Gear0", -0.5f, 0.5f, 0.05f, 2},   {"Gear1", -0.5f, 0.5f, 0.05f, 2},   {"Gear2", -0.45f, 0.45f, 0.05f, 2},
    // 0.405 (not 0.4): the count still rounds to 17 items, the last 0.4.
    {"Gear3", -0.4f, 0.405f, 0.05f, 2}, {"Gear4", -0.35f, 0.35f, 0.05f, 2}, {"Gear5", -0.3f, 0.3f, 0.05f, 2},
    {"Gear6", -0.25f, 0.25f, 0.05f, 2}, {"Gear7", -0.5f, 0.5f, 0.05f, 2},
};

}  // namespace

// The accessor argument is ignored: the answer depends on the model selected in "CARSETTINGS.CAR",
// whichever accessor asks. The same holds for the two functions below.
bool CarFeature_ABS(FEPositionableAccessor*, int32_t* out) {
  const CarListEntry* e = SettingsModel();
  return Feature(e && e->abs, out);
}
bool CarFeature_Traction(FEPositionableAccessor*, int32_t* out) {
  const CarListEntry* e = SettingsModel();
  return Feature(e && e->traction, out);
}
bool CarFeature_Roof(FEPositionableAccessor*, int32_t* out) {
  const CarListEntry* e = SettingsModel();
  return Feature(e && e->convertible, out);
}

const std::vector<CarSetupAccessorRow>& CarSetup_AccessorRows() { return kSetupRows; }

namespace {

template <class T, class... Args>
T* Make(Args&&... args) {
  // A failed allocation of the object gives null instead of throwing, so a result must be tested
  // before it is dereferenced, as "Car.Transmission" does.
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// A car's race number, -1 to 99: -1 is "no number", shown as the text
// that says so (an empty field read as a number the page failed to show).
constexpr int32_t kNoRaceNumberText = 252;
// Indexes count from the minimum of -1, so index 0 is the "no number" item and gets a text, while
// the rest keep the base class's number text.
class FERaceNumberAccessor : public FEIntAccessor {
 public:
  FERaceNumberAccessor(const char* name) : FEIntAccessor(name, 0, -1, -1, 99, kFEAccessorLocal, nullptr) {}
  const char* ItemText(int32_t index) override {
    return index == 0 ? FEStrings_Get(kNoRaceNumberText) : FEIntAccessor::ItemText(index);
  }
};

// The prize-car and factory-driver accessors come with their screens'
// classes; the rest in table order.
class FEdaCar : public FEDataArea {
 public:
  void CreateAccessors() override {
    // Clears an earlier set first, so a second call does not leave two accessors under one name.
    DestroyAccessors();
    auto* owned = Keep(Make<FEOwnedCarAccessor>("OwnedCars.Car", kNoOwnedCarsText, 0, OwnedList, kFEAccessorSharedAll));
    Keep(Make<FEColourAccessor>("OwnedCar.ExtColour", 0, OwnedSchemeCount, OwnedBody, kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("OwnedCar.IntColour", 0, OwnedInteriorCount, OwnedInterior, kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("OwnedCar.S1Colour", 0, OwnedSchemeCount, OwnedStripe1, kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("OwnedCar.S2Colour", 0, OwnedSchemeCount, OwnedStripe2, kFEAccessorLocal));
    Keep(Make<FELocalizedTextAccessor>("OwnedCar.PackageNum", 0, kPackageIds, kFEAccessorLocal, nullptr, nullptr));
    Keep(Make<FERaceNumberAccessor>("OwnedCar.DecalNum"));
    Keep(Make<FEPrizeCarAccessor>("PrizeCars.Car"));
    // The colour accessor is passed by name, not by pointer, so it can be made after the car
    // accessor that refers to it.
    auto* generic = Keep(Make<FEGenericCarAccessor>("GenericCar.Car", 0, CarList_ModeList, "GenericCar.Colour",
                                                     nullptr, kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("GenericCar.Colour", kKeyCarColour, GenericSchemeCount, GenericSchemeColour,
                                kFEAccessorSharedAll));
    Keep(Make<FEGenericCarAccessor>("GenericCar2.Car", 0, CarList_PastList, nullptr, nullptr, kFEAccessorLocal));
    Keep(Make<FEOpponentCarAccessor>("OpponentCar.Car", CarList_InstalledList));
    Keep(Make<FEGenericCarAccessor>("DealerCar.Car", 0, CarList_DealerList, "DealerCar.Colour", "DealerCar.IntColour",
                                    kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("DealerCar.Colour", 0, DealerSchemeCount, DealerSchemeColour, kFEAccessorLocal));
    Keep(Make<FEColourAccessor>("DealerCar.IntColour", 0, DealerInteriorCount, DealerInteriorColour,
                                kFEAccessorLocal));
    Keep(Make<FEOwnedCarAccessor>("UsedCar.Car", kNoUsedCarsText, 0, UsedCarStock, kFEAccessorLocal));
    Keep(Make<FECarCompareDataAccessor>("CarCompare.Data"));
    FEGouraudIndicatorBar_SetRatingSource(CompareRating);
    // Takes the owned and generic accessors as raw pointers, so both must be made before it and
    // replaced together with it.
    Keep(Make<FEMergedCarListAccessor>("zMergedList.Car", kKeyMultiplayerCarName, owned, generic,
                                       kFEAccessorSharedAll));
    if (auto* t = Keep(Make<FELocalizedTextAccessor>("Car.Transmission", 0, kTransmissionIds, kFEAccessorLocal,
                                                     nullptr, nullptr))) {
      t->SetIndex(kTransmissionStart);
    }
    for (const char* name : kQuickFixNames) Keep(Make<FEBoolAccessor>(name, 0, 0, kFEAccessorLocal));
    Keep(Make<FEOwnedCarAccessor>("FactoryDriver.Car", kFEStringNoCar, 0, FactoryDriverCar, kFEAccessorLocal));
    Keep(Make<FEGenericCarAccessor>("FDPrizeCars.Car", 0, FactoryPrizeCar, nullptr, nullptr, kFEAccessorLocal));
    Keep(Make<FECarSettingsCarAccessor>("CARSETTINGS.CAR"));
    Keep(Make<FELocalizedTextAccessor>("Car.ABS", kKeyABS, kOnOffIds, kFEAccessorLocal, nullptr, CarFeature_ABS));
    Keep(Make<FELocalizedTextAccessor>("Car.Traction", kKeyTraction, kOnOffIds, kFEAccessorLocal, nullptr,
                                       CarFeature_Traction));
    Keep(Make<FELocalizedTextAccessor>("Car.Roof", kKeyRoof, kRoofIds, kFEAccessorLocal, nullptr, CarFeature_Roof));
    // The part lists; each list another refers to is made before it.
    auto* repairs = Keep(Make<FEPartsDamageRepairShoppingList>("Parts.RepairShoppingList"));
    Keep(Make<FEPartsDamageRepairAccessor>("Parts.OwnedDamageRepairList", "OwnedCars.Car", repairs));
    // The used-car lot shows each part's condition, as its panel shows the
    // groups'.
    Keep(Make<FEPartsDamageRepairAccessor>("Parts.UsedDamageList", "UsedCar.Car", nullptr, true));
    Keep(Make<FEPartsCarSetupInventoryAccessor>("Parts.InstallList"));
    auto* basket = Keep(Make<FEPartsShoppingBasket>("Parts.ShoppingList"));
    Keep(Make<FEPartsAllPartsAccessor>("Parts.AllParts", basket));
  }
  void DestroyAccessors() override {
    // The rating source goes before the accessors do, so the indicator bars cannot call
    // CompareRating while they are being deleted.
    FEGouraudIndicatorBar_SetRatingSource(nullptr);
    DeleteKept();
  }
};

class FEdaCarSetup : public FEDataArea {
 public:
  void CreateAccessors() override {
    DestroyAccessors();
    for (const CarSetupAccessorRow& r : kSetupRows) {
      Keep(Make<FEFloatAccessor>(r.name, r.minimum, r.maximum, r.step, r.decimals));
    }
  }
  void DestroyAccessors() override { DeleteKept(); }
};

}  // namespace

// Fixes the provider to EraPrizeCar, which is local to this file; that is why the constructor is
// defined here. It names no colour accessors.
FEPrizeCarAccessor::FEPrizeCarAccessor(const char* name)
    : FEGenericCarAccessor(name, 0, EraPrizeCar, nullptr, nullptr, kFEAccessorLocal) {}

FEDataArea* FEdaCar_Area() {
  // Made on the first call and shared by all callers, who must not delete it. It holds no
  // accessors until CreateAccessors is called.
  static FEdaCar area;
  return &area;
}

FEDataArea* FEdaCarSetup_Area() {
  static FEdaCarSetup area;
  return &area;
}
