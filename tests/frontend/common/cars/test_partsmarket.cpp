#include "frontend/common/cars/fe_partsmarket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/common/cars/fe_playercar.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_parts_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

class PartsMarketTest : public FESampleParts {
 protected:
  // The sample parts table's row of that number.
  static const Parts_tCarParts& Row(int number) {
    const Parts_tCarParts* p = CarParts_FindPart(number);
    EXPECT_NE(p, nullptr) << number;
    return *p;
  }
  int64_t cash = 0;
  PartsCashCallback Cash() {
    return [this](int64_t amount) { cash += amount; };
  }
};

Parts_tCarParts PartOf(int32_t base, int16_t firstYear, float wear) {
  Parts_tCarParts p = tools::MakeCarPart(500, kPartEngine, "Test");
  p.basePrice = base;
  p.year = firstYear;
  p.wear = wear;
  return p;
}

}  // namespace

// Price, resale value, repair and replacement by year and wear: the yearly
// rises 1, 2, 2, 2, ... of the base price, 80% resale less 2% a point of
// wear, repair at 2% a point.
TEST_F(PartsMarketTest, MoneyFormulas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int32_t base;
    int16_t first;
    float wear;
    int32_t year;
    int64_t price, value, repair, replace;
  } cases[] = {
      {1000, 1950, 0.0f, 1949, 1000, 800, 0, 200},
      {1000, 1950, 0.0f, 1950, 1000, 800, 0, 200},
      {1000, 1950, 0.0f, 1951, 1010, 808, 0, 202},
      {1000, 1950, 0.0f, 1952, 1030, 824, 0, 206},
      {1000, 1950, 10.0f, 1953, 1050, 630, 210, 420},
      {1000, 1950, 40.0f, 1953, 1050, 0, 840, 1050},
      {1000, 1950, 39.9f, 1953, 1050, 10, 829, 1040},
      {1000, 1950, 0.0f, 2012, 3740, 2992, 0, 748},   // all 62 rises: 274%
      {1000, 1950, 0.0f, 2200, 3740, 2992, 0, 748},
      {1000, 1950, nan, 1950, 1000, 800, 0, 200},     // wear not a number counts 0
      {1000, 1950, 1e9f, 1950, 1000, 0, 2000, 1000},  // wear held to 100
      {INT32_MAX, 1950, 0.0f, 2012, 8031588839LL, 6425271071LL, 0, 1606317768LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.base << " from " << c.first << " wear " << c.wear << " in " << c.year);
    const Parts_tCarParts p = PartOf(c.base, c.first, c.wear);
    EXPECT_EQ(Parts_Price(p, c.year), c.price);
    EXPECT_EQ(Parts_Value(p, c.year), c.value);
    EXPECT_EQ(Parts_RepairCost(p, c.year), c.repair);
    EXPECT_EQ(Parts_ReplaceCost(p, c.year), c.replace);
  }
}

// Buying pays the price, repairing and replacing pay their costs and make
// the part new, selling credits the value of a stock part only.
TEST_F(PartsMarketTest, MoneyMovesThroughTheCashCallback) {
  const Parts_tCarParts& engine = Row(106);  // 1000 from 1950
  Parts_Buy(engine, 1953, Cash());
  EXPECT_EQ(cash, -1050);
  ASSERT_EQ(PartsMarket_Stock().size(), 1u);
  Parts_tCarParts* mine = PartsMarket_Stock()[0].get();
  EXPECT_NE(mine, &engine);  // a copy of the row

  mine->wear = 10.0f;
  cash = 0;
  Parts_Repair(*mine, 1953, Cash());
  EXPECT_EQ(cash, -210);
  EXPECT_EQ(mine->wear, 0.0f);
  mine->wear = 10.0f;
  cash = 0;
  Parts_Replace(*mine, 1953, Cash());
  EXPECT_EQ(cash, -420);
  EXPECT_EQ(mine->wear, 0.0f);

  // A part worn past 40 points sells for nothing.
  mine->wear = 45.0f;
  Parts_tCarParts outside = *mine;
  cash = 0;
  Parts_Sell(&outside, 1953, Cash());
  EXPECT_EQ(cash, 0);
  EXPECT_EQ(PartsMarket_Stock().size(), 1u);
  mine->wear = 0.0f;
  Parts_Sell(mine, 1950, Cash());
  EXPECT_EQ(cash, 800);
  EXPECT_TRUE(PartsMarket_Stock().empty());
}

// Fitting a part whose type and name equal a fitted part's sends the fitted
// one to the stock; taking a part off sends it to the stock too.
TEST_F(PartsMarketTest, InstallAndUninstallSwapWithTheStock) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  Parts_Buy(Row(106), 1950, Cash());  // a second "Engine (Standard)"
  Parts_Buy(Row(100), 1950, Cash());  // "Turbo": an engine of another name
  const Parts_tCarParts* spare = PartsMarket_Stock()[0].get();
  const Parts_tCarParts* fitted = car.GetParts()[0].get();
  ASSERT_EQ(fitted->number, 106);

  Parts_Install(spare, car);
  ASSERT_EQ(PartsMarket_Stock().size(), 2u);
  EXPECT_EQ(PartsMarket_Stock()[1].get(), fitted);  // the old one at the end of the stock
  EXPECT_EQ(car.GetParts().back().get(), spare);    // the new one at the end of the car's list
  EXPECT_EQ(car.GetParts().size(), 5u);

  const Parts_tCarParts* turbo = PartsMarket_Stock()[0].get();
  Parts_Install(turbo, car);  // a different name: nothing comes off
  EXPECT_EQ(car.GetParts().size(), 6u);
  EXPECT_EQ(PartsMarket_Stock().size(), 1u);

  Parts_Uninstall(turbo, car);
  EXPECT_EQ(car.GetParts().size(), 5u);
  EXPECT_EQ(PartsMarket_Stock().back().get(), turbo);
  Parts_Uninstall(turbo, car);  // not fitted any more: nothing happens
  EXPECT_EQ(PartsMarket_Stock().size(), 2u);
}

// The parts a car can take: its compatible numbers, sold by the year, not
// the body, in the part order (type, price, number); the stock lists keep
// stock order and leave the body out.
TEST_F(PartsMarketTest, CompatibleAndStockLists) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  std::vector<const Parts_tCarParts*> list;
  auto numbers = [&] {
    std::vector<int> n;
    for (const Parts_tCarParts* p : list) n.push_back(p->number);
    return n;
  };
  // 1951: the wing (from 1952) is not sold yet; engines 106 (1000) before
  // 100 (2500), then brakes, gearbox, tyres; the body never.
  Parts_ListCompatible(list, car, 1951);
  EXPECT_EQ(numbers(), (std::vector<int>{106, 100, 101, 102, 103}));
  Parts_ListCompatible(list, car, 1952);
  EXPECT_EQ(numbers(), (std::vector<int>{106, 100, 101, 102, 104, 103}));

  for (int n : {103, 105, 101}) Parts_Buy(Row(n), 1950, Cash());
  Parts_ListStockForCar(list, car);
  EXPECT_EQ(numbers(), (std::vector<int>{103, 101}));
  list = Parts_StockList();
  EXPECT_EQ(numbers(), (std::vector<int>{103, 101}));
}

// The "PartsMarket" module: an empty stock is one zero count; a stock saves
// and reloads byte for byte; hostile modules are refused (the stock left
// as it was) or repaired.
TEST_F(PartsMarketTest, StockModuleRoundTripAndHostileModules) {
  ByteWriter empty;
  PartsMarket_Save(empty);
  EXPECT_EQ(empty.buffer(), (std::vector<uint8_t>{0, 0, 0, 0}));

  for (int n : {100, 103}) Parts_Buy(Row(n), 1950, Cash());
  ByteWriter saved;
  PartsMarket_Save(saved);
  ASSERT_EQ(saved.size(), 4 + 2 * kCarPartRecordSize);
  ByteReader in(saved.buffer().data(), saved.size());
  ASSERT_TRUE(PartsMarket_Load(in));
  ByteWriter again;
  PartsMarket_Save(again);
  EXPECT_EQ(again.buffer(), saved.buffer());

  const struct {
    const char* name;
    std::vector<uint8_t> count;
    size_t keep;  // bytes of the saved records kept after the count
  } refused[] = {
      {"count past the bytes", {3, 0, 0, 0}, 2 * kCarPartRecordSize},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F}, 2 * kCarPartRecordSize},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, 2 * kCarPartRecordSize},
      {"cut record", {2, 0, 0, 0}, 2 * kCarPartRecordSize - 1},
      {"count cut", {2, 0}, 0},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    std::vector<uint8_t> b = c.count;
    b.insert(b.end(), saved.buffer().begin() + 4, saved.buffer().begin() + 4 + static_cast<std::ptrdiff_t>(c.keep));
    ByteReader r(b.data(), b.size());
    EXPECT_FALSE(PartsMarket_Load(r));
    ByteWriter kept;
    PartsMarket_Save(kept);
    EXPECT_EQ(kept.buffer(), saved.buffer());  // the stock as it was
    EXPECT_TRUE(testing_support::error_contains("PartsMarket_Load"));
  }

  // Wear outside 0..100 or not a number, and names without their NUL, are
  // repaired on loading.
  const float wears[] = {std::numeric_limits<float>::quiet_NaN(), -5.0f, 250.0f};
  const float held[] = {0.0f, 0.0f, 100.0f};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> b = saved.buffer();
    const size_t record = 4;
    memcpy(&b[record + kCarPartRecordSize - 4], &wears[i], 4);
    memset(&b[record + 40], 'N', 30);  // the name
    memset(&b[record + 8], 'L', 30);   // the label
    ByteReader r(b.data(), b.size());
    ASSERT_TRUE(PartsMarket_Load(r));
    const Parts_tCarParts& p = *PartsMarket_Stock()[0];
    EXPECT_EQ(p.wear, held[i]) << i;
    EXPECT_EQ(strlen(p.name), 29u);
    EXPECT_EQ(strlen(p.label), 29u);
  }
}

TEST(PartsCategory, NamesByType) {
  const int32_t expected[] = {0, 2554, 2555, 2556, 2557, 2558, 2559, 2559, 2560, 2561, 2562, 0};
  for (int16_t type = 0; type <= 11; ++type) {
    Parts_tCarParts p = tools::MakeCarPart(1, type, "x");
    EXPECT_EQ(Parts_CategoryName(p), expected[type]) << type;
  }
}
