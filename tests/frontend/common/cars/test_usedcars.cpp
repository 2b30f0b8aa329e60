#include "frontend/common/cars/fe_usedcars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/render/car_paint.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/math_rand.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/car_paint_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

int64_t gSeconds = 1000;
int64_t TestClock() { return gSeconds; }

// A model of base price 10000 at 100% in every year: V0 = 10000.
CarListEntry FlatModel(int16_t firstYear) {
  CarListEntry m = tools::ListWriter_RefCar();
  m.basePrice = 10000;
  m.firstYear = firstYear;
  for (float& p : m.priceTable) p = 100.0f;
  return m;
}

class UsedCarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(bytes.data(), bytes.size());
    UsedCarMarket_Init();
    UsedCarMarket_SetClock(&TestClock);
    UsedCarMarket_SetModels([this] { return &models; });
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    UsedCarMarket_Free();
    UsedCarMarket_SetClock(nullptr);
    UsedCarMarket_SetModels({});
    CarParts_Free();
  }
  static void SetAllWear(FEPlayerCar& car, float wear) {
    for (const PartRecord& p : car.GetParts()) p->wear = wear;
    for (const PartRecord& p : car.GetStandardParts()) p->wear = wear;
  }
  static std::vector<uint8_t> Saved() {
    ByteWriter w;
    UsedCarMarket_Save(w);
    return w.buffer();
  }
  std::vector<const CarListEntry*> models;
};

}  // namespace

// Value = V0 + mileage term + condition term + wins term + parts term,
// never above the new price; never below 5% of
// V0 (hand-computed from the tables).  The model's dealer price is its base
// price in its first year, 10000.
TEST_F(UsedCarsTest, ValueFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float tableValue;
    int32_t mileage, wins;
    float wear;  // every part, fitted and standard alike: no parts term
    int32_t value;
  } cases[] = {
      {"mileage 12000, worn 40, 3 wins", 100.0f, 12000, 3, 40.0f * 9.0f / 5.0f, 9200},  // 10000 + 1500 - 2600 + 300
      {"mileage 12000, wear 8.7, 3 wins: no more than new", 100.0f, 12000, 3, 8.7f * 9.0f / 5.0f,
       10000},                                                                          // 10000 + 1500 - 600 + 300
      {"terms -9700: the 5% floor", 100.0f, 0, -96, 0.0f, 500},                        // -100 - 9600
      {"terms -9100: above the floor", 100.0f, 0, -90, 0.0f, 900},
      {"mileage 25000, worn 40", 100.0f, 25000, 0, 40.0f * 9.0f / 5.0f, 10000},        // +3000 - 2600, held
      {"mileage past every row", 100.0f, 2000000, 0, 0.0f, 9900},
      {"50 wins: no more than new", 100.0f, 0, 50, 0.0f, 10000},                       // -100 + 5000
      {"price table 120: no more than new", 120.0f, 0, 0, 0.0f, 9900},                 // V0 10000, not 12000
      {"price table not a number", nan, 0, 0, 0.0f, 0},
      {"price table 95.5", 95.5f, 0, 0, 0.0f, 9455},                                   // 9550 - 95
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CarListEntry m = FlatModel(1950);
    for (float& p : m.priceTable) p = c.tableValue;
    FEPlayerCar car;
    ASSERT_TRUE(car.Init(m, 0, 0, 0, 0, 0, -1));
    car.mileage = c.mileage;
    car.wins = c.wins;
    SetAllWear(car, c.wear);
    EXPECT_EQ(UsedCarMarket_Value(car), c.value);
  }
}

// The price-table index is the market year - 1948, held to the table: the
// years before 1948 use the first entry, after 2000 the last.  (A model
// first made in 1948: its dealer price indexes the table alike.)
TEST_F(UsedCarsTest, PriceTableIndexHeldToItsYears) {
  CarListEntry m = FlatModel(1948);
  for (int i = 0; i < kCarListPriceYears; ++i) m.priceTable[i] = static_cast<float>(10 + i);
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(m, 0, 0, 0, 0, 0, -1));
  const struct {
    int32_t year;
    int32_t v0;
  } cases[] = {{1948, 1000}, {1950, 1200}, {2000, 6200}, {2001, 6200}, {30000, 6200}, {1000, 1000}, {-2000000000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    std::vector<uint8_t> module = {0, 0, 0, 0};
    ByteWriter y;
    y.i32(c.year);
    module.insert(module.end(), y.buffer().begin(), y.buffer().end());
    ByteReader in(module.data(), module.size());
    ASSERT_TRUE(UsedCarMarket_Load(in));
    // New parts, no mileage, no wins: V0 less 1% for wear 0.
    EXPECT_EQ(UsedCarMarket_Value(car), c.v0 - c.v0 / 100);
  }
}

// The sale score: the percentage under value (0 when the value is 0), less
// the wear, plus 100, the age points for the mileage and wins / 5.
TEST_F(UsedCarsTest, SaleScoreAndRestockThresholds) {
  const struct {
    int16_t firstYear;  // market year 1950
    int32_t mileage, wins;
    int64_t value, price;
    int64_t score;
  } cases[] = {
      {1950, 300, 0, 1000, 800, 20 + 100 + 3},
      {1950, 300, 0, 0, 800, 100 + 3},         // value 0: no percentage term
      {1935, 7000, 0, 1000, 1000, 100},        // age 15, 7000 in no row
      {1935, 12000, 10, 1000, 1000, 100 - 1 + 2},
      {1910, 400, 0, 1000, 2000, -100 + 100 + 15},
      {1925, 1000, 0, 1000, 1000, 100 + 6},
  };
  for (const auto& c : cases) {
    FEPlayerCar car;
    ASSERT_TRUE(car.Init(FlatModel(c.firstYear), 0, 0, 0, 0, 0, -1));
    car.mileage = c.mileage;
    car.wins = c.wins;
    EXPECT_EQ(UsedCarMarket_SaleScore(car, c.value, c.price), c.score) << c.firstYear << " " << c.mileage;
  }
  for (int age = 7; age <= 10; ++age) EXPECT_GE(UsedCarMarket_RestockThreshold(age), 60) << age;
  EXPECT_EQ(UsedCarMarket_RestockThreshold(5), 35);
  EXPECT_EQ(UsedCarMarket_RestockThreshold(30), 5);
  EXPECT_EQ(UsedCarMarket_RestockThreshold(54), 4);
  EXPECT_EQ(UsedCarMarket_RestockThreshold(60), 2);
  EXPECT_EQ(UsedCarMarket_RestockThreshold(61), 2);
  EXPECT_EQ(UsedCarMarket_RestockThreshold(100000), 2);
}

// A step draws only from the market's own generator, seeded from the clock:
// the same second gives the same market, and the shared generator's
// sequence is untouched.
TEST_F(UsedCarsTest, SeededStepIsRepeatableAndLeavesTheSharedGenerator) {
  const CarListEntry old = FlatModel(1930);
  models = {&old};
  auto run = [&] {
    UsedCarMarket_Init();
    for (int i = 0; i < 4; ++i) {
      gSeconds = 1000 + i;
      UsedCarMarket_Step(1950);
    }
    return Saved();
  };
  MATH_srand(77);
  const uint32_t first = MATH_rand();
  MATH_srand(77);
  const std::vector<uint8_t> a = run();
  EXPECT_EQ(MATH_rand(), first);
  const std::vector<uint8_t> b = run();
  EXPECT_EQ(a, b);
  EXPECT_FALSE(UsedCarMarket_StockList().empty());
  for (const FEPlayerCar* car : UsedCarMarket_StockList()) {
    EXPECT_EQ(car->price, UsedCarMarket_Value(*car));  // repriced or new
    EXPECT_EQ(car->owned, 0);
  }
}

// A market started again draws as a fresh one: a car made before its first
// step is the same whatever an earlier market drew.
TEST_F(UsedCarsTest, InitStartsTheMarketGeneratorAgain) {
  const CarListEntry m = FlatModel(1930);
  auto made = [&] {
    UsedCarMarket_Init();
    UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(m));
    return Saved();
  };
  const std::vector<uint8_t> first = made();
  for (int i = 0; i < 5; ++i) UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(m));
  EXPECT_EQ(made(), first);
}

// Restocking skips a model first made last year, a model aged 7 to 10 and
// availability 2 or 3; a model aged 20 comes in (threshold 5 of 60).
TEST_F(UsedCarsTest, RestockRules) {
  CarListEntry lastYear = FlatModel(1959), aged8 = FlatModel(1952), aged10 = FlatModel(1950);
  CarListEntry away2 = FlatModel(1940), away3 = FlatModel(1940), aged20 = FlatModel(1940);
  away2.availability = 2;
  away3.availability = 3;
  models = {&lastYear, &aged8, &aged10, &away2, &away3};
  for (gSeconds = 1; gSeconds < 40; ++gSeconds) UsedCarMarket_Step(1960);
  EXPECT_TRUE(UsedCarMarket_List().empty());
  models.push_back(&aged20);
  for (gSeconds = 100; gSeconds < 104; ++gSeconds) UsedCarMarket_Step(1960);
  EXPECT_FALSE(UsedCarMarket_List().empty());
  gSeconds = 1000;
}

// A restock follows the model's threshold, never the clock: whatever the
// clock reads (whole seconds, nanoseconds, or one value for every step),
// the share of steps that restock a model aged 5 (threshold 35 of 60) is
// near 25 in 60, and every last digit of the reading sees both restocks and
// skips.
TEST_F(UsedCarsTest, RestocksFollowTheThresholdNotTheClock) {
  const CarListEntry aged5 = FlatModel(1945);
  models = {&aged5};
  constexpr int kSteps = 600;
  const struct {
    const char* name;
    int64_t first, apart;
  } clocks[] = {
      {"seconds, one apart", 1765000000, 1},
      {"nanoseconds, a second apart", 1765000000ll * 1000000000ll, 1000000000},
      {"one reading for every step", 1765000000, 0},
  };
  for (const auto& c : clocks) {
    SCOPED_TRACE(c.name);
    UsedCarMarket_Init();
    int restocks = 0;
    int byDigit[10] = {};
    for (int i = 0; i < kSteps; ++i) {
      gSeconds = c.first + c.apart * i;
      UsedCarMarket_Step(1950);
      const bool restocked = !UsedCarMarket_StockList().empty();
      restocks += restocked;
      byDigit[i % 10] += restocked;
      for (FEPlayerCar* car : UsedCarMarket_StockList()) UsedCarMarket_Withdraw(car);
    }
    EXPECT_GE(restocks, kSteps * 30 / 100);
    EXPECT_LE(restocks, kSteps * 54 / 100);
    for (int d = 0; d < 10; ++d) {
      EXPECT_GT(byDigit[d], 0) << "last digit " << d;
      EXPECT_LT(byDigit[d], kSteps / 10) << "last digit " << d;
    }
  }
  gSeconds = 1000;
}

// With 25 cars listed a new stock car evicts the oldest stock car, never a
// player's car on sale; a player's car always ends a step with an offer at
// most its asking price.
TEST_F(UsedCarsTest, EvictionAndOffers) {
  const CarListEntry m = FlatModel(1930);
  FEPlayerCar mine;
  ASSERT_TRUE(mine.Init(m, 0, 0, 0, 0, 0, -1));
  UsedCarMarket_PutUpForSale(&mine, 50000);
  UsedCarMarket_PutUpForSale(&mine, 50000);  // listed once
  std::vector<FEPlayerCar*> stock;
  for (int i = 0; i < 24; ++i) {
    auto car = UsedCarMarket_MakeUsedCar(m);
    ASSERT_NE(car, nullptr);
    stock.push_back(car.get());
    UsedCarMarket_AddStockCar(std::move(car));
  }
  ASSERT_EQ(UsedCarMarket_List().size(), 25u);
  UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(m));
  ASSERT_EQ(UsedCarMarket_List().size(), 25u);
  EXPECT_EQ(UsedCarMarket_List()[0], &mine);
  EXPECT_EQ(UsedCarMarket_StockList()[0], stock[1]);
  EXPECT_EQ(UsedCarMarket_OnSaleList(), std::vector<FEPlayerCar*>{&mine});

  for (int32_t asking : {1, 5000, 9000, 50000, 0}) {
    SCOPED_TRACE(asking);
    UsedCarMarket_PutUpForSale(&mine, asking);
    UsedCarMarket_Step(1950);
    EXPECT_EQ(mine.offer, 1);
    EXPECT_LE(mine.offerAmount, std::max(asking, 0));
    EXPECT_GE(mine.offerAmount, 0);
    EXPECT_EQ(UsedCarMarket_OffersList(), std::vector<FEPlayerCar*>{&mine});
  }
  EXPECT_EQ(UsedCarMarket_Withdraw(&mine), nullptr);  // not the market's
  EXPECT_EQ(mine.price, 0);
  EXPECT_EQ(mine.offer, 0);
  EXPECT_TRUE(UsedCarMarket_OnSaleList().empty());
}

// Buyers: a stock car offered far under its value is bought by another
// buyer and leaves the stock, while one far over it stays; a player's car
// whose score reaches the full-sale rows (a model aged 40, no miles, no
// wear: 100 + 15, less 1 for asking its new price, 10000, over its value,
// 9900) is offered exactly its asking price, above anything the haggled
// offer (the value, 3% either way, never above the new price) can reach.
// Whatever the draws.
TEST_F(UsedCarsTest, BuyersTakeCheapStockAndPayTheAskingPrice) {
  const CarListEntry m = FlatModel(1910);
  auto clean = [](FEPlayerCar& car) {
    car.mileage = 0;
    car.wins = 0;
    for (float& d : car.damage) d = 0;
    SetAllWear(car, 0);
  };
  for (gSeconds = 1; gSeconds <= 8; ++gSeconds) {
    SCOPED_TRACE(gSeconds);
    UsedCarMarket_Init();
    std::unique_ptr<FEPlayerCar> cheap = UsedCarMarket_MakeUsedCar(m), dear = UsedCarMarket_MakeUsedCar(m);
    ASSERT_TRUE(cheap && dear);
    clean(*cheap);
    clean(*dear);
    cheap->price = 1;
    dear->price = UsedCarMarket_Value(*dear) * 100;
    FEPlayerCar* kept = dear.get();
    UsedCarMarket_AddStockCar(std::move(cheap));
    UsedCarMarket_AddStockCar(std::move(dear));
    FEPlayerCar mine;
    ASSERT_TRUE(mine.Init(m, 0, 0, 0, 0, 0, -1));
    clean(mine);
    const int32_t asking = FECarList_GetDealerPrice(m, 1950);
    ASSERT_EQ(UsedCarMarket_Value(mine), asking - asking / 100);
    UsedCarMarket_PutUpForSale(&mine, asking);
    UsedCarMarket_Step(1950);
    EXPECT_EQ(UsedCarMarket_StockList(), std::vector<FEPlayerCar*>{kept});
    EXPECT_EQ(mine.offer, 1);
    EXPECT_EQ(mine.offerAmount, asking);
    UsedCarMarket_Withdraw(&mine);
  }
  gSeconds = 1000;
}

// The sample's reference car costs 4075 new in 1950 (its table at age 16),
// while its table at 1950 - 1948 says 95.5%, 4775: no car of it, new or
// used, is worth more than 4075, and a buyer
// never pays more than 4075 for one, asked 4700 or 20000 (the value was
// 4728 and a buyer paid 4700 at once).  Whatever the draws, and for the
// lot's own stock too.
TEST_F(UsedCarsTest, NoCarIsWorthMoreUsedThanNew) {
  const CarListEntry model = tools::ListWriter_SampleCars().front();
  const int32_t newPrice = FECarList_GetDealerPrice(model, 1950);
  ASSERT_EQ(newPrice, tools::kListSampleRefCarPrice1950);
  const struct {
    int32_t mileage, wins;
    float wear;
    int32_t value;
  } cases[] = {
      {0, 0, 0.0f, 4075 - 40},   // new: 1% off for wear 0 to 5
      {15006, 0, 0.0f, 4075},    // the miles' 25% held to the new price
      {0, 50, 0.0f, 4075},       // so are the wins' 50%
      {15006, 10, 40.0f, 4075},  // +25% +10% -16% (five groups of nine at 40), held
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mileage);
    FEPlayerCar car;
    ASSERT_TRUE(car.Init(model, 0, 0, 0, 0, 0, -1));
    car.mileage = c.mileage;
    car.wins = c.wins;
    SetAllWear(car, c.wear);
    EXPECT_EQ(UsedCarMarket_Value(car), c.value);
  }
  models = {&model};
  for (gSeconds = 1; gSeconds <= 12; ++gSeconds) {
    SCOPED_TRACE(gSeconds);
    UsedCarMarket_Init();
    for (const int32_t asking : {4700, 20000}) {
      FEPlayerCar mine;
      ASSERT_TRUE(mine.Init(model, 0, 0, 0, 0, 0, -1));
      UsedCarMarket_PutUpForSale(&mine, asking);
      UsedCarMarket_Step(1950);
      EXPECT_EQ(mine.offer, 1);
      EXPECT_LE(mine.offerAmount, newPrice) << asking;
      UsedCarMarket_Withdraw(&mine);
    }
    for (const FEPlayerCar* car : UsedCarMarket_StockList()) EXPECT_LE(car->price, newPrice) << car->mileage;
  }
  gSeconds = 1000;
}

// With no package count given the market asks the car renderer: with the
// sample's colour packages loaded, used cars come in them as well as plain
// (package 0), and never in a package the renderer lacks.
TEST(UsedCarPackages, UsedCarsTakeTheCarRenderersPackages) {
  struct Folder : FEFolder {
    Folder() { MakeFolder(); }
    ~Folder() { FreeFolder(); }
  } folder;
  std::filesystem::create_directories(folder.tmp_ / "cars");
  const std::string ini = tools::CarPaintWriter_PackagesIni(tools::CarPaintWriter_SamplePackages());
  folder.Write("cars", "packages.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
  std::string lines;
  for (int i = 0; i <= FEFolder::kSave; ++i) lines += (i < 10 ? "D0" : "D") + std::to_string(i) + (i == 24 ? "cars/" : "") + "\n";
  InstallPaths_Parse(lines);
  CarPaint_InitShared();
  const int32_t count = CarPaint_PackageCount();
  ASSERT_GT(count, 1);
  UsedCarMarket_SetPackageCount({});
  const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
  CarParts_LoadBytes(parts.data(), parts.size());
  UsedCarMarket_Init();
  const CarListEntry m = FlatModel(1930);
  std::set<int32_t> seen;
  for (int i = 0; i < 60; ++i) {
    std::unique_ptr<FEPlayerCar> car = UsedCarMarket_MakeUsedCar(m);
    ASSERT_NE(car, nullptr);
    seen.insert(car->package);
  }
  UsedCarMarket_Free();
  CarParts_Free();
  CarPaint_ShutdownShared();
  EXPECT_TRUE(seen.count(0));
  EXPECT_GT(seen.size(), 1u);
  EXPECT_LT(*seen.rbegin(), count);
  EXPECT_GE(*seen.begin(), 0);
}

// A used car: every standard part fitted (by name and type), the body's
// wear the mean of the ten damage zones, drawn values in their ranges.
TEST_F(UsedCarsTest, MadeCarsCarryTheirStandardParts) {
  const CarListEntry m = FlatModel(1930);
  for (gSeconds = 0; gSeconds < 12; ++gSeconds) {
    UsedCarMarket_Step(1950);  // reseeds
    auto car = UsedCarMarket_MakeUsedCar(m);
    ASSERT_NE(car, nullptr);
    for (const PartRecord& s : car->GetStandardParts()) {
      int same = 0;
      for (const PartRecord& f : car->GetParts())
        if (f->type == s->type && strcmp(f->name, s->name) == 0) ++same;
      EXPECT_EQ(same, 1) << s->name;
    }
    double zones = 0;
    for (float d : car->damage) {
      EXPECT_GE(d, 0.0f);
      EXPECT_LT(d, 100.0f);
      zones += d;
    }
    ASSERT_NE(car->FindBodyPart(), nullptr);
    EXPECT_FLOAT_EQ(car->FindBodyPart()->wear, static_cast<float>(zones / 10));
    EXPECT_GE(car->mileage, 0);
    EXPECT_LT(car->mileage, 100000);
    EXPECT_EQ(car->owned, 0);
    EXPECT_EQ(car->price, UsedCarMarket_Value(*car));
  }
  gSeconds = 1000;
}

// The module saves the stock and the year, not the player's cars; it
// reloads byte for byte; hostile modules are refused, changing nothing.
TEST_F(UsedCarsTest, ModuleRoundTripAndHostileModules) {
  const CarListEntry m = FlatModel(1930);
  models = {&m};
  FEPlayerCar mine;
  ASSERT_TRUE(mine.Init(m, 0, 0, 0, 0, 0, -1));
  UsedCarMarket_PutUpForSale(&mine, 700);
  for (int i = 0; i < 3; ++i) UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(m));
  UsedCarMarket_Step(1957);
  const std::vector<uint8_t> saved = Saved();
  ByteReader head(saved.data(), 8);
  const int32_t count = head.i32();
  ASSERT_GT(count, 0);
  EXPECT_EQ(count, static_cast<int32_t>(UsedCarMarket_StockList().size()));
  EXPECT_EQ(head.i32(), 1957);
  ByteReader in(saved.data(), saved.size());
  ASSERT_TRUE(UsedCarMarket_Load(in));
  EXPECT_EQ(UsedCarMarket_Year(), 1957);
  EXPECT_TRUE(UsedCarMarket_OnSaleList().empty());
  // A load sorts each car's fitted parts (a made car has them in the order
  // they were drawn): from then on the market saves the bytes it loads.
  const std::vector<uint8_t> loaded = Saved();
  EXPECT_EQ(loaded.size(), saved.size());
  ByteReader again(loaded.data(), loaded.size());
  ASSERT_TRUE(UsedCarMarket_Load(again));
  EXPECT_EQ(Saved(), loaded);

  auto withCount = [&](std::vector<uint8_t> c, size_t keep) {
    std::vector<uint8_t> b(c);
    b.insert(b.end(), saved.begin() + 4, saved.begin() + static_cast<std::ptrdiff_t>(keep));
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } refused[] = {
      {"empty", {}, "do not fit"},
      {"no year", {0, 0, 0, 0}, "do not fit"},
      {"huge count", withCount({0xFF, 0xFF, 0xFF, 0x7F}, saved.size()), "do not fit"},
      {"negative count", withCount({0xFF, 0xFF, 0xFF, 0xFF}, saved.size()), "do not fit"},
      {"one car more", withCount({static_cast<uint8_t>(count + 1), 0, 0, 0}, saved.size()), "do not fit"},
      {"last car cut", withCount({static_cast<uint8_t>(count), 0, 0, 0}, saved.size() - 3), "FEPlayerCar::Load"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    ByteReader r(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(UsedCarMarket_Load(r));
    EXPECT_TRUE(testing_support::error_contains(c.message));
    EXPECT_EQ(Saved(), loaded);  // the market as it was
  }
}
