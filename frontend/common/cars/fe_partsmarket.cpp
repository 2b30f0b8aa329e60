/*
 * Prices parts by year and wear, and moves them between the player's stock and a car's fitted
 * list. Each owned part sits behind a unique_ptr in one of those lists, so a move hands over
 * ownership while the part's address stays the same. Callers name a stock or fitted part by that
 * address, and it is looked up by pointer, not by content. Costs are worked out from the wear
 * before it is reset or the part deleted, and the amounts go to the cash callback, which may be
 * empty.
 */
#include "frontend/common/cars/fe_partsmarket.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/common/cars/fe_playercar.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Price rise in percent of the base price in each year after a part's
// first year.
constexpr int32_t kYearlyRise[kPartsYearlyRises] = {
    1, 2, 2, 2, 2, 3, 4, 5, 4, 5, 6, 7, 8, 12, 4, 5, 4, 2, 3, 2, 3, 4, 3, 5, 6, 7, 2, 4, 5, 8, 9,
    2, 5, 4, 6, 3, 7, 4, 7, 6, 6, 4, 7, 3, 6, 8, 3, 4, 5, 2, 4, 3, 4, 2, 5, 2, 1, 3, 7, 5, 4, 3};

// Pointers handed out by the list functions refer to parts owned here, and end with the part when
// it is sold or the stock is cleared or replaced.
std::vector<PartRecord> gStock;

// A new part sells for 80% of its price; each point of wear takes 2% off.
constexpr int64_t kValueWearStart = 20;

// (int)(x) for a wear expression, the wear held first so the conversion is
// defined.
int64_t WearPoints(float wear, double scale, double offset) {
  // The cast drops the fraction: wear 10.3 at scale 2 gives 20 points.
  return static_cast<int64_t>(static_cast<double>(Parts_HeldWear(wear)) * scale + offset);
}

// w is 20 for an unworn part and reaches 100 at wear 40, from where the value is 0 with either
// holdW. At price 1000, wear 10 gives w = 40 and a value of 600.
int64_t ValueWithHeldW(const Parts_tCarParts& p, int32_t year, bool holdW) {
  int64_t w = WearPoints(p.wear, 2.0, kValueWearStart);
  if (w > 100) {
    if (!holdW) return 0;
    w = 100;
  }
  return (100 - std::max<int64_t>(w, 0)) * Parts_Price(p, year) / 100;
}

void Pay(const PartsCashCallback& cash, int64_t amount) {
  if (cash) cash(amount);
}

std::vector<PartRecord>::iterator InStock(const Parts_tCarParts* part) {
  return std::find_if(gStock.begin(), gStock.end(), [&](const PartRecord& r) { return r.get() == part; });
}

}  // namespace

// Not a number is caught first, because std::clamp would let it through and converting it to an
// integer is undefined.
float Parts_HeldWear(float wear) {
  if (std::isnan(wear)) return 0.0f;
  return std::clamp(wear, 0.0f, 100.0f);
}

PartRecord Parts_Copy(const Parts_tCarParts& part) {
  PartRecord copy = std::make_unique<Parts_tCarParts>(part);
  copy->wear = Parts_HeldWear(copy->wear);
  return copy;
}

bool Parts_IsBody(const Parts_tCarParts& p) { return p.type == kPartBody && strcmp(p.name, "Body") == 0; }

// The rises add up and do not compound. A part of 1950 with base price 1000 costs 1050 in 1953: 1
// + 2 + 2 = 5 percent. A year before the part's own gives the base price.
int64_t Parts_Price(const Parts_tCarParts& p, int32_t year) {
  const int64_t years = std::clamp<int64_t>(int64_t{year} - p.year, 0, kPartsYearlyRises);
  int64_t rise = 0;
  for (int64_t i = 0; i < years; ++i) rise += kYearlyRise[i];
  const int64_t base = p.basePrice;
  return base + base * rise / 100;
}

int64_t Parts_Value(const Parts_tCarParts& p, int32_t year) { return ValueWithHeldW(p, year, false); }

// Not capped at the price: at price 1000, wear 10 costs 200 and wear 60 costs 1200.
int64_t Parts_RepairCost(const Parts_tCarParts& p, int32_t year) {
  return WearPoints(p.wear, 2.0, 0.0) * Parts_Price(p, year) / 100;
}

// At price 1000 an unworn part costs 200 to replace, and from wear 40 on the cost stays at the
// full 1000. Repair is the cheaper of the two below wear 50.
int64_t Parts_ReplaceCost(const Parts_tCarParts& p, int32_t year) {
  const int64_t cost = Parts_Price(p, year) - ValueWithHeldW(p, year, true);
  return cost < 1 ? 0 : cost;
}

// Types 6 and 7 share a string, so from type 8 on the ids run one lower than the pattern of types
// 1 to 5.
int32_t Parts_CategoryName(const Parts_tCarParts& p) {
  switch (p.type) {
    case 1: return 2554;
    case 2: return 2555;
    case 3: return 2556;
    case 4: return 2557;
    case 5: return 2558;
    case 6:
    case 7: return 2559;
    case 8: return 2560;
    case 9: return 2561;
    case 10: return 2562;
    default: return 0;
  }
}

void Parts_Repair(Parts_tCarParts& p, int32_t year, const PartsCashCallback& cash) {
  // Must come before the reset, since the cost is derived from the wear.
  Pay(cash, -Parts_RepairCost(p, year));
  p.wear = 0.0f;
}

void Parts_Replace(Parts_tCarParts& p, int32_t year, const PartsCashCallback& cash) {
  Pay(cash, -Parts_ReplaceCost(p, year));
  p.wear = 0.0f;
}

void PartsMarket_Init() { gStock.clear(); }
void PartsMarket_Shutdown() {
  gStock.clear();
  gStock.shrink_to_fit();
}
const std::vector<PartRecord>& PartsMarket_Stock() { return gStock; }

// The charge is the price for the year, whatever wear the row holds.
void Parts_Buy(const Parts_tCarParts& row, int32_t year, const PartsCashCallback& cash) {
  gStock.push_back(Parts_Copy(row));
  Pay(cash, -Parts_Price(row, year));
}

void Parts_Sell(const Parts_tCarParts* part, int32_t year, const PartsCashCallback& cash) {
  auto it = InStock(part);
  if (it == gStock.end()) return;
  // Pay before the erase, which deletes the part the value is read from.
  Pay(cash, ValueWithHeldW(**it, year, true));
  gStock.erase(it);
}

void Parts_Install(const Parts_tCarParts* stockPart, FEPlayerCar& car) {
  if (!stockPart) return;
  std::vector<PartRecord>& fitted = car.GetParts();
  // Read the key first: the stock part may move below.
  const int16_t type = stockPart->type;
  char name[sizeof stockPart->name];
  memcpy(name, stockPart->name, sizeof name);
  // strncmp bounded by the array size also copes with a name that fills the array without a
  // terminator.
  auto same = std::find_if(fitted.begin(), fitted.end(), [&](const PartRecord& r) {
    return r->type == type && strncmp(r->name, name, sizeof name) == 0;
  });
  if (same != fitted.end()) {
    gStock.push_back(std::move(*same));
    fitted.erase(same);
  }
  // Looked up only now, because the push_back above may reallocate gStock and invalidate an
  // iterator taken earlier.
  auto it = InStock(stockPart);
  if (it == gStock.end()) return;
  fitted.push_back(std::move(*it));
  gStock.erase(it);
}

void Parts_Uninstall(const Parts_tCarParts* part, FEPlayerCar& car) {
  std::vector<PartRecord>& fitted = car.GetParts();
  auto it = std::find_if(fitted.begin(), fitted.end(), [&](const PartRecord& r) { return r.get() == part; });
  if (it == fitted.end()) return;
  gStock.push_back(std::move(*it));
  // The move left an empty pointer in this slot, so it has to be removed before anyone walks the
  // fitted list.
  fitted.erase(it);
}

// The results point into the parts table itself, not at copies.
void Parts_ListCompatible(std::vector<const Parts_tCarParts*>& out, const FEPlayerCar& car, int32_t year) {
  out.clear();
  const CarListEntry& m = car.GetModel();
  const Parts_tCarParts* table = CarParts_Table();
  const int rows = CarParts_Count();
  for (int k = 0; k < m.compatibleCount && k < kCarListMaxCompatible; ++k)
    for (int i = 0; i < rows; ++i) {
      const Parts_tCarParts& row = table[i];
      if (row.number == m.compatible[k] && row.year <= year && !Parts_IsBody(row)) out.push_back(&row);
    }
  // An exchange sort: each pass brings the smallest remaining part to position i. Parts that
  // compare equal may change their relative order.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t j = i + 1; j < out.size(); ++j)
      if (out[j]->LessThan(*out[i])) std::swap(out[i], out[j]);
}

// Unlike ListCompatible this applies no year limit, since the player already owns these parts.
void Parts_ListStockForCar(std::vector<const Parts_tCarParts*>& out, const FEPlayerCar& car) {
  out.clear();
  const CarListEntry& m = car.GetModel();
  for (const PartRecord& r : gStock)
    for (int k = 0; k < m.compatibleCount && k < kCarListMaxCompatible; ++k)
      if (r->number == m.compatible[k] && !Parts_IsBody(*r)) out.push_back(r.get());
}

std::vector<const Parts_tCarParts*> Parts_StockList() {
  std::vector<const Parts_tCarParts*> list;
  for (const PartRecord& r : gStock)
    if (!Parts_IsBody(*r)) list.push_back(r.get());
  return list;
}

void PartsMarket_Save(ByteWriter& out) {
  out.i32(static_cast<int32_t>(gStock.size()));
  for (const PartRecord& r : gStock) CarParts_WriteRecord(*r, out);
}

bool PartsMarket_Read(ByteReader& in, std::function<void()>* apply) {
  const int64_t count = in.i32();
  // Dividing the bytes left avoids overflow in count x record size and ensures that each view
  // below has a full record. With 720 bytes left, a count of 2 passes and 3 is refused.
  if (!in.ok() || count < 0 || static_cast<uint64_t>(count) > in.remaining() / kCarPartRecordSize) {
    KILN_ERROR("PartsMarket_Load - the stock count %lld does not fit the %zu bytes that follow\n",
               static_cast<long long>(count), in.remaining());
    in.fail();
    return false;
  }
  // Shared, as a std::function must be copyable; only the apply moves it.
  auto stock = std::make_shared<std::vector<PartRecord>>();
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* bytes = in.view(kCarPartRecordSize);
    Parts_tCarParts part;
    CarParts_ReadRecord(bytes, &part);
    stock->push_back(Parts_Copy(part));
  }
  *apply = [stock] { gStock = std::move(*stock); };
  return true;
}

bool PartsMarket_Load(ByteReader& in) {
  std::function<void()> apply;
  if (!PartsMarket_Read(in, &apply)) return false;
  apply();
  return true;
}
