/*
 * Runs a used-car market whose list mixes the market's own stock with cars the player has put up
 * for sale. Each step reseeds the generator, sets the year, lets buyers act on every listed car,
 * reprices the remaining stock and then adds newly made cars. Values, sale chances and parts all
 * read the current market year, so it must be set before they are asked for. The list owns only
 * the stock; the player's cars are borrowed and must be withdrawn before they are deleted. Saving
 * covers the stock and the year alone.
 */
#include "frontend/common/cars/fe_usedcars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/common/cars/fe_carlist.h"
#include "game/common/render/car_paint.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"

namespace {

// One car of the market list; `own` is set for the market's own stock.
struct Slot {
  // For stock this is the same address as own. For a player's car it is the sole link, and own
  // stays null, which is how the rest of the code tells the two apart.
  FEPlayerCar* car;
  std::unique_ptr<FEPlayerCar> own;
};

// Kept in order of arrival, which lets UsedCarMarket_AddStockCar take the first stock car as the
// oldest.
std::vector<Slot> gList;
// A plain copy of the pointers in gList, so each change to gList must be followed by RebuildCars.
std::vector<FEPlayerCar*> gCars;  // the cars of gList, for UsedCarMarket_List
int32_t gYear = kUsedCarStartYear;
MathRandState gRng;
UsedCarClock gClock = nullptr;
uint32_t gSteps = 0;  // market steps since Init
// Optional sources for the car models and the package count; while empty, the installed car list
// and CarPaint_PackageCount are used.
std::function<const std::vector<const CarListEntry*>*()> gModels;
std::function<int32_t()> gPackageCount;

// A table row: the last row whose inclusive key range holds the key wins.
struct Row {
  int64_t lo, hi;
  int64_t value;
};
// A key that no row holds returns none, so gaps count: on the second age table a mileage of 7000
// lies between rows and scores 0.
template <size_t N>
int64_t Lookup(const Row (&rows)[N], int64_t key, int64_t none) {
  int64_t v = none;
  for (const Row& r : rows)
    if (key >= r.lo && key <= r.hi) v = r.value;
  return v;
}

// Value adjustments in percent.
constexpr Row kMileageAdjust[] = {
    {0, 5000, 0}, {5001, 10000, -10}, {10001, 15000, -15}, {15001, 20000, -25}, {20001, 1000000, -30}};
constexpr Row kConditionAdjust[] = {{0, 5, -1}, {6, 10, -6}, {11, 15, -11}, {16, 25, -16}, {26, 100, -26}};

// Sale score points by mileage, one table per age band of the model.
constexpr Row kAgePoints[4][4] = {
    {{0, 500, 3}, {501, 2000, 2}, {2001, 5000, 1}, {5001, 1000000, -1}},
    {{0, 500, 4}, {501, 2000, 3}, {2001, 5000, 2}, {10000, 1000000, -1}},
    {{0, 500, 8}, {501, 2000, 6}, {2001, 5000, 4}, {15000, 1000000, -1}},
    {{0, 500, 15}, {501, 2000, 10}, {2001, 5000, 5}, {20000, 1000000, -1}},
};

struct SaleRow {
  int64_t lo, hi;
  int32_t chance;
  bool blocked;
};
// A score of 95 lies in two rows and the later one decides. A score below 0 lies in none, and the
// caller's defaults then block the sale.
constexpr SaleRow kSale[] = {{0, 83, 20, true},         {84, 89, 40, true},    {90, 95, 60, true},
                             {95, 99, 80, true},        {100, 104, 80, false}, {105, 109, 90, false},
                             {110, 1000000, 100, false}};

// A model is skipped by a restock when rand % 60 is below its age's value.
constexpr int32_t kRestockThreshold[61] = {
    5, 10, 15, 20, 25, 35, 50, 70, 80, 80, 70, 50, 40, 30, 20, 10,  // ages 0..15
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    4, 4, 4, 3, 3, 3, 2, 2};  // ages 53..60
// Draws run from 0 to 59. An age of 5 has the value 35, so 25 draws in 60 bring a car; a value of
// 60 or more skips the model every time.
constexpr int32_t kRestockDraw = 60;

// Generation tables: a key of rand % 100 picks a range min..max, drawn as
// min + rand % (max - min) (min when they are equal).
struct DrawRow {
  // The upper bound max is never drawn itself: the row 1..10 gives 1 to 9, and 1..2 gives just 1.
  int64_t lo, hi;
  int32_t min, max;
};
constexpr DrawRow kMileageDraw[] = {{0, 5, 0, 0}, {6, 20, 2000, 15000}, {21, 80, 15000, 25000}, {81, 100, 25000, 100000}};
constexpr DrawRow kWinsDraw[] = {{0, 5, 0, 0}, {6, 20, 1, 2}, {21, 80, 3, 10}, {81, 100, 11, 50}};
constexpr DrawRow kShareDraw[] = {{0, 5, 0, 0}, {6, 45, 1, 10}, {46, 75, 11, 20}, {76, 100, 21, 50}};
constexpr DrawRow kDamageDraw[] = {{0, 5, 0, 0}, {6, 20, 1, 20}, {21, 80, 20, 40}, {81, 100, 40, 100}};

constexpr uint32_t kNoSchemeColour = 0xFFFF0000u;  // opaque red
constexpr uint32_t kNoInterior = 0xFFFFFFFFu;      // -1
// The fewest bytes a saved car can take; the reader uses it to reject a count that the data could
// not hold.
constexpr size_t kMinSavedCar = kPlayerCarImageSize + 8;

uint32_t Rand() { return MATH_rand_r(&gRng); }

template <size_t N>
int32_t Draw(const DrawRow (&rows)[N]) {
  // Keys run from 0 to 99. A key of 50 on the mileage table picks the row 15000..25000, and the
  // second draw gives 15000 to 24999.
  const int64_t key = Rand() % 100;
  const DrawRow* pick = nullptr;
  for (const DrawRow& r : rows)
    if (key >= r.lo && key <= r.hi) pick = &r;
  // Equal bounds return here, as a remainder by zero is undefined. Such a row uses one number of
  // the generator and the others two, which shifts the draws that follow.
  if (!pick || pick->max == pick->min) return pick ? pick->min : 0;
  return pick->min + static_cast<int32_t>(Rand() % static_cast<uint32_t>(pick->max - pick->min));
}

int64_t SystemNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The seed of a step: the clock mixed, plus the steps since Init, mixed
// again (the generator's first state is linear in its seed, so a raw clock
// would make the first draws follow the clock's last digits).  Steps that
// read the same clock value still get different seeds.
void Seed() {
  const uint64_t clock = MATH_mix64(static_cast<uint64_t>(gClock ? gClock() : SystemNanoseconds()));
  // The two halves of the clock are folded together so that both affect the 32-bit seed.
  MATH_srand_r(&gRng, MATH_mix32(static_cast<uint32_t>(clock ^ (clock >> 32)) + gSteps++));
}

// Values outside the 32-bit range stop at its ends instead of wrapping.
int32_t Held32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The model's base price x its price-table percentage for the year.
int64_t BaseValue(const CarListEntry& m, int32_t year) {
  // A year before the price table uses its first column and one after it the last.
  const int64_t index = std::clamp<int64_t>(int64_t{year} - kUsedCarPriceTableYear, 0, kCarListPriceYears - 1);
  // A base price of 20000 at 50 percent gives 10000. NaN is caught and the range held before the
  // conversion, because turning such a double into an integer is undefined.
  const double v = static_cast<double>(m.basePrice) * static_cast<double>(m.priceTable[index]) / 100.0;
  if (std::isnan(v)) return 0;
  return std::clamp<double>(std::trunc(v), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Counts only the difference from the standard fit: a car with exactly its standard parts comes to
// 0, and one that lacks some of them goes below.
int64_t PartsTerm(const FEPlayerCar& car, int32_t year) {
  int64_t sum = 0;
  for (const PartRecord& p : car.GetParts()) sum += Parts_Value(*p, year);
  for (const PartRecord& p : car.GetStandardParts()) sum -= Parts_Value(*p, year);
  return sum;
}

// What a car of the model costs new in the market year.  No used car is
// worth more, its fitted parts and wins included, and no buyer pays more.
int64_t NewPrice(const FEPlayerCar& car) { return FECarList_GetDealerPrice(car.GetModel(), gYear); }

// The comparison stops at the field's size, so a name that fills its field without a NUL is not
// read past its end.
bool NameIs(const Parts_tCarParts& p, const char* name) { return strncmp(p.name, name, sizeof p.name) == 0; }
bool SameNameAndType(const Parts_tCarParts& a, const Parts_tCarParts& b) {
  return a.type == b.type && strncmp(a.name, b.name, sizeof a.name) == 0;
}
bool IsEngineName(const Parts_tCarParts& p) { return NameIs(p, "Engine") || NameIs(p, "Engine (Standard)"); }

void RebuildCars() {
  gCars.clear();
  for (const Slot& s : gList) gCars.push_back(s.car);
}

// Compares addresses only and never looks into the car, so it can be asked about one that is not
// listed.
std::vector<Slot>::iterator Find(const FEPlayerCar* car) {
  return std::find_if(gList.begin(), gList.end(), [&](const Slot& s) { return s.car == car; });
}

void ClearSaleFields(FEPlayerCar& car) {
  car.price = 0;
  car.forSale = car.sold = car.offer = 0;
  car.offerAmount = 0;
}

// Steps 2 to 4 of a market step: offers and sales for each car, then the
// sold stock leaves and the rest of the stock is repriced.
void SimulateSales() {
  for (Slot& s : gList) {
    FEPlayerCar& car = *s.car;
    // Value, price and ceiling are taken before anything changes, so the offer is judged by the
    // price the car had on entering the step.
    const int64_t value = UsedCarMarket_Value(car);
    const int64_t price = car.price;
    const int64_t ceiling = NewPrice(car);
    const int64_t score = UsedCarMarket_SaleScore(car, value, price);
    // These stand when no row holds the score: no sale at the asking price, just a haggled offer.
    int32_t chance = 0;
    bool blocked = true;
    for (const SaleRow& r : kSale)
      if (score >= r.lo && score <= r.hi) {
        chance = r.chance;
        blocked = r.blocked;
      }
    // A buyer pays an asking price above what the car costs new only by
    // haggling it down.
    if (price > ceiling) blocked = true;
    // The draw is made only when the sale is not blocked. A score of 102 has a chance of 80, so
    // draws 0 to 79 succeed.
    if (!blocked && static_cast<int32_t>(Rand() % 100) < chance) {
      if (s.own) {
        car.sold = 1;
      } else {
        // A player's car is not sold here: the full asking price is recorded as an offer and the
        // car stays listed.
        car.offer = 1;
        car.offerAmount = car.price;
      }
      continue;
    }
    // Stock cars take the offer too, and ignore it.
    const int64_t spread = static_cast<int64_t>(Rand() % 601) - 300;
    int64_t offer = value + static_cast<int64_t>(std::trunc(static_cast<double>(spread) * 0.0001 * static_cast<double>(value)));
    if (offer > price) offer = price;
    if (offer > ceiling) offer = ceiling;
    // Comes after the two upper limits, so a negative price cannot bring the offer below 0.
    if (offer < 0) offer = 0;
    car.offer = 1;
    car.offerAmount = static_cast<int32_t>(offer);
  }
  // Erasing a slot deletes its stock car, so gCars holds dead pointers until RebuildCars runs.
  // Player's cars have no own and are never removed here.
  gList.erase(std::remove_if(gList.begin(), gList.end(), [](const Slot& s) { return s.own && s.car->sold; }),
              gList.end());
  for (Slot& s : gList)
    if (s.own) s.car->price = UsedCarMarket_Value(*s.car);
  RebuildCars();
}

}  // namespace

void UsedCarMarket_SetClock(UsedCarClock clock) { gClock = clock; }
void UsedCarMarket_SetModels(std::function<const std::vector<const CarListEntry*>*()> models) {
  gModels = std::move(models);
}
void UsedCarMarket_SetPackageCount(std::function<int32_t()> count) { gPackageCount = std::move(count); }

void UsedCarMarket_Init() {
  // Player's cars are only unlisted by this, not deleted. The clock and the model and package
  // sources stay set.
  gList.clear();
  gCars.clear();
  gYear = kUsedCarStartYear;
  // The generator starts as at the program's start: cars made before the
  // first step do not depend on an earlier market's draws.
  gRng = MathRandState{};
  gSteps = 0;
}

void UsedCarMarket_Free() {
  gList.clear();
  gList.shrink_to_fit();
  gCars.clear();
  gCars.shrink_to_fit();
}

int32_t UsedCarMarket_Year() { return gYear; }
const std::vector<FEPlayerCar*>& UsedCarMarket_List() { return gCars; }

int32_t UsedCarMarket_Value(const FEPlayerCar& car) {
  const int64_t newPrice = NewPrice(car);
  // The starting value is the lower of the price-table value and the dealer price, and all
  // percentages below are taken from it.
  const int64_t v0 = std::min(BaseValue(car.GetModel(), gYear), newPrice);
  const int64_t mileagePercent = Lookup(kMileageAdjust, car.mileage, 0);
  // Wear is cut to a whole number first, so 5.9 still counts as 5 and falls in the mildest row
  // instead of between two rows.
  const int64_t conditionPercent = Lookup(kConditionAdjust, static_cast<int64_t>(car.OverallWear()), 0);
  const int64_t m = mileagePercent * v0 / -100;
  const int64_t c = conditionPercent * v0 / 100;
  const int64_t w = int64_t{car.wins} * v0 / 100;
  // With v0 10000, 3000 miles, wear 12, 5 wins and standard parts, this is 10000 - 1100 + 500 =
  // 9400. Each win adds 1 percent, so the cap at the new price is applied to the whole sum.
  const int64_t v = std::min(v0 + m + c + w + PartsTerm(car, gYear), newPrice);
  // However worn, a car keeps 5 percent of its starting value: 500 for a v0 of 10000.
  const float floor = static_cast<float>(v0) * 0.05f;
  if (static_cast<float>(v) < floor) return Held32(static_cast<int64_t>(floor));
  return Held32(v);
}

int64_t UsedCarMarket_SaleScore(const FEPlayerCar& car, int64_t value, int64_t price) {
  // Percent by which the price lies under the value, negative when it lies above. A value of 0
  // would divide by zero and counts as no difference.
  const int64_t under = value == 0 ? 0 : (value - price) * 100 / value;
  const int64_t age = int64_t{gYear} - car.GetModel().firstYear;
  const int band = age <= 10 ? 0 : age <= 20 ? 1 : age <= 30 ? 2 : 3;
  // For value 10000, price 9000, wear 5, a model 5 years old, 3000 miles and 10 wins: 10 - 5 + 100
  // + 1 + 2 = 108, which sells with a chance of 90.
  return under - static_cast<int64_t>(car.OverallWear()) + 100 + Lookup(kAgePoints[band], car.mileage, 0) +
         car.wins / 5;
}

// The clamp lets any age index the table: those above 60 use its last entry.
int32_t UsedCarMarket_RestockThreshold(int64_t age) { return kRestockThreshold[std::clamp<int64_t>(age, 0, 60)]; }

void UsedCarMarket_Step(int32_t year) {
  // The order matters. The year is set before the sales because values read it, and new cars come
  // last, so they meet no buyers until the next step.
  Seed();
  gYear = year;
  SimulateSales();
  UsedCarMarket_AddNewCars();
}

void UsedCarMarket_AddNewCars() {
  const std::vector<const CarListEntry*>* models = gModels ? gModels() : CarList_InstalledList();
  if (!models) return;
  for (const CarListEntry* e : *models) {
    // A model must be at least two years old: in 1955 one from 1953 passes and one from 1954 does
    // not.
    if (!e || e->firstYear >= int64_t{gYear} - 1 || e->availability == 2 || e->availability == 3) continue;
    const int64_t age = int64_t{gYear} - e->firstYear;
    if (static_cast<int32_t>(Rand() % kRestockDraw) < UsedCarMarket_RestockThreshold(age)) continue;
    std::unique_ptr<FEPlayerCar> car = UsedCarMarket_MakeUsedCar(*e);
    if (car) UsedCarMarket_AddStockCar(std::move(car));
  }
}

void UsedCarMarket_AddStockCar(std::unique_ptr<FEPlayerCar> car) {
  if (!car) return;
  // Player's cars count towards the limit but are never pushed out, so the list can pass it when
  // it holds no stock to drop. The dropped car is deleted.
  if (gList.size() >= kUsedCarStockLimit) {
    auto oldest = std::find_if(gList.begin(), gList.end(), [](const Slot& s) { return s.own != nullptr; });
    if (oldest != gList.end()) gList.erase(oldest);
  }
  FEPlayerCar* raw = car.get();
  gList.push_back({raw, std::move(car)});
  RebuildCars();
}

std::unique_ptr<FEPlayerCar> UsedCarMarket_MakeUsedCar(const CarListEntry& entry) {
  uint32_t body = kNoSchemeColour, stripe1 = kNoSchemeColour, stripe2 = kNoSchemeColour;
  // The count comes from the car list and is held to the array, so the random index stays inside
  // it.
  const int schemes = std::clamp<int>(entry.exteriorCount, 0, kCarListMaxColours);
  if (schemes > 0) {
    const CarExteriorScheme& s = entry.exterior[Rand() % static_cast<uint32_t>(schemes)];
    body = s.body;
    stripe1 = s.stripe1;
    stripe2 = s.stripe2;
  }
  const int interiors = std::clamp<int>(entry.interiorCount, 0, kCarListMaxColours);
  const uint32_t interior = interiors > 0 ? entry.interior[Rand() % static_cast<uint32_t>(interiors)].colour : kNoInterior;
  int32_t package = 0;
  const int32_t packages = gPackageCount ? gPackageCount() : CarPaint_PackageCount();
  // Draws 51 to 99 pass, so 49 cars in 100 get a random package, which may again be 0.
  if (Rand() % 100 > 50 && packages > 0) package = static_cast<int32_t>(Rand() % static_cast<uint32_t>(packages));
  int32_t raceNumber = -1;
  // Draws 81 to 99 pass, and the number then lies between -1 and 98.
  if (Rand() % 100 > 80) raceNumber = static_cast<int32_t>(Rand() % 100) - 1;

  auto car = std::make_unique<FEPlayerCar>();
  if (!car->Init(entry, body, interior, stripe1, stripe2, package, raceNumber)) return nullptr;
  // Mileage, parts with their wear, and wins are all set before the price, since
  // UsedCarMarket_Value reads each of them.
  car->mileage = Draw(kMileageDraw);
  UsedCarMarket_RandomiseParts(*car);
  car->wins = Draw(kWinsDraw);
  car->owned = 0;
  car->price = UsedCarMarket_Value(*car);
  return car;
}

void UsedCarMarket_RandomiseParts(FEPlayerCar& car) {
  std::vector<PartRecord>& fitted = car.GetParts();
  fitted.clear();
  std::vector<const Parts_tCarParts*> pool;
  Parts_ListCompatible(pool, car, gYear);
  const int64_t share = Draw(kShareDraw);
  // A pool of 40 parts and a share of 15 give 6 picks, rounded down.
  const int64_t picks = static_cast<int64_t>(pool.size()) * share / 100;
  for (int64_t k = 0; k < picks && !pool.empty(); ++k) {
    const size_t at = Rand() % pool.size();
    const Parts_tCarParts* part = pool[at];
    // Removed whether or not it gets fitted, so no entry is picked twice. A clash still uses up
    // its pick, and fewer parts than planned may go on.
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
    const bool clash = std::any_of(fitted.begin(), fitted.end(), [&](const PartRecord& f) {
      return SameNameAndType(*f, *part) || (IsEngineName(*f) && IsEngineName(*part));
    });
    if (!clash) fitted.push_back(Parts_Copy(*part));
  }
  // Standard parts come after the picked ones, so a picked part keeps its place and the standard
  // one of the same name and type is left out.
  for (const PartRecord& s : car.GetStandardParts()) {
    const bool clash = std::any_of(fitted.begin(), fitted.end(), [&](const PartRecord& f) {
      return SameNameAndType(*f, *s) || (NameIs(*f, "Engine") && NameIs(*s, "Engine")) ||
             (NameIs(*f, "Engine (Standard)") && NameIs(*s, "Engine (Standard)"));
    });
    if (!clash) fitted.push_back(Parts_Copy(*s));
  }
  double zones = 0;
  for (float& d : car.damage) {
    d = static_cast<float>(Draw(kDamageDraw));
    zones += d;
  }
  const float mean = static_cast<float>(zones / kPlayerCarDamageZones);
  // Body parts take the mean of the damage zones, so their wear agrees with the damage on the car;
  // the others get a draw of their own. The zones must therefore be drawn first.
  for (PartRecord& p : fitted) p->wear = Parts_IsBody(*p) ? mean : static_cast<float>(Draw(kDamageDraw));
}

void UsedCarMarket_PutUpForSale(FEPlayerCar* car, int32_t askingPrice) {
  if (!car) return;
  car->price = askingPrice;
  car->forSale = 1;
  car->sold = 0;
  car->offer = 0;
  car->offerAmount = 0;
  car->owned = 1;
  // The new price and the cleared offer above apply to a car already listed too. A second slot
  // would give it two sets of buyers in each step.
  if (Find(car) != gList.end()) return;  // on sale already: listed once
  // With own null the market never deletes this car, but each step reads it through the pointer,
  // so it has to be withdrawn before its owner destroys it.
  gList.push_back({car, nullptr});
  RebuildCars();
}

std::unique_ptr<FEPlayerCar> UsedCarMarket_Withdraw(FEPlayerCar* car) {
  auto it = Find(car);
  // Null is returned here and also for a player's car that was withdrawn, so the result tells only
  // whether the caller now owns a stock car.
  if (it == gList.end()) return nullptr;
  ClearSaleFields(*car);
  // Moved out before the erase, which would otherwise delete the car.
  std::unique_ptr<FEPlayerCar> own = std::move(it->own);
  gList.erase(it);
  RebuildCars();
  return own;
}

void UsedCarMarket_ClearOffer(FEPlayerCar* car) {
  if (!car) return;
  // The car stays for sale at its price and can draw a new offer in the next step.
  car->offer = 0;
  car->offerAmount = 0;
}

std::vector<FEPlayerCar*> UsedCarMarket_StockList() {
  std::vector<FEPlayerCar*> out;
  for (const Slot& s : gList)
    if (s.own) out.push_back(s.car);
  return out;
}

std::vector<FEPlayerCar*> UsedCarMarket_OnSaleList() {
  std::vector<FEPlayerCar*> out;
  for (const Slot& s : gList)
    if (!s.own) out.push_back(s.car);
  return out;
}

// Stock is left out because SimulateSales puts offers on it as well, and those mean nothing to the
// player.
std::vector<FEPlayerCar*> UsedCarMarket_OffersList() {
  std::vector<FEPlayerCar*> out;
  for (const Slot& s : gList)
    if (!s.own && s.car->offer) out.push_back(s.car);
  return out;
}

void UsedCarMarket_Save(ByteWriter& out) {
  // The player's cars on sale are not written; PlayerInfo_OfferMarkedCars is what lists them
  // again.
  const std::vector<FEPlayerCar*> stock = UsedCarMarket_StockList();
  out.i32(static_cast<int32_t>(stock.size()));
  out.i32(gYear);
  for (const FEPlayerCar* car : stock) car->Save(out);
}

bool UsedCarMarket_Read(ByteReader& in, std::function<void()>* apply) {
  const int64_t count = in.i32();
  const int32_t year = in.i32();
  // Checked before any car is made. Dividing the remaining bytes, rather than multiplying the
  // count, cannot overflow.
  if (!in.ok() || count < 0 || static_cast<uint64_t>(count) > in.remaining() / kMinSavedCar) {
    KILN_ERROR("UsedCarMarket_Load - %lld stock cars do not fit the %zu bytes that follow\n",
               static_cast<long long>(count), in.remaining());
    in.fail();
    return false;
  }
  // Shared, as a std::function must be copyable; only the apply moves it.
  auto stock = std::make_shared<std::vector<std::unique_ptr<FEPlayerCar>>>();
  for (int64_t i = 0; i < count; ++i) {
    auto car = std::make_unique<FEPlayerCar>();
    // A car that fails ends the read with the market untouched, since the cars gathered so far
    // belong only to the local list.
    if (!car->Load(in)) return false;
    stock->push_back(std::move(car));
  }
  *apply = [stock, year] {
    // Init comes first because it empties the list and sets the start year, which the saved year
    // then replaces. Player's cars on sale lose their slots too.
    UsedCarMarket_Init();
    gYear = year;
    for (std::unique_ptr<FEPlayerCar>& car : *stock) {
      FEPlayerCar* raw = car.get();
      gList.push_back({raw, std::move(car)});
    }
    // The cars have been moved into the market, so running this function a second time would leave
    // the market without stock.
    stock->clear();
    RebuildCars();
  };
  return true;
}

bool UsedCarMarket_Load(ByteReader& in) {
  std::function<void()> apply;
  if (!UsedCarMarket_Read(in, &apply)) return false;
  apply();
  return true;
}
