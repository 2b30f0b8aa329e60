#include "frontend/common/cars/fe_playerinfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

class PlayerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
    CarList_LoadBytes(cars.data(), cars.size());
    UsedCarMarket_Init();
    PlayerInfo_SetHooks({[this] { return gameType; }, [this](int32_t text, int32_t button) {
                           dialogs.push_back(text);
                           EXPECT_EQ(button, kPlayerInfoDialogButton);
                         },
                         [this](int32_t s) { sounds.push_back(s); }});
    PlayerInfo_Init();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    PlayerInfo_Free();
    UsedCarMarket_Free();
    PlayerInfo_SetHooks({});
    CarList_Free();
    CarParts_Free();
  }
  static std::vector<uint8_t> Saved() {
    ByteWriter w;
    PlayerInfo_Save(w);
    return w.buffer();
  }
  int32_t gameType = 0;
  std::vector<int32_t> dialogs, sounds;
};

}  // namespace

// The amount is held to +-999999999; the total saturates at 32 bits.
TEST_F(PlayerInfoTest, AddCashHoldsTheAmountAndSaturatesTheTotal) {
  const struct {
    std::vector<int64_t> amounts;
    int32_t cash;
  } cases[] = {
      {{2000000000}, 11000 + 999999999},
      {{-2000000000}, 11000 - 999999999},
      {{INT64_MAX, INT64_MAX, INT64_MAX}, INT32_MAX},
      {{INT64_MIN, INT64_MIN, INT64_MIN}, INT32_MIN},
      {{-11000, 5}, 5},
  };
  for (const auto& c : cases) {
    PlayerInfo_Init();
    for (int64_t a : c.amounts) PlayerInfo_AddCash(a);
    EXPECT_EQ(PlayerInfo_GetCash(), c.cash) << c.amounts.front();
  }
}

// Names hold 12 characters; custom colours count and index the set slots.
TEST_F(PlayerInfoTest, NamesAndCustomColours) {
  const struct {
    const char* in;
    const char* out;
    bool warned;
  } names[] = {{"Anna", "Anna", false}, {"TwelveChars!", "TwelveChars!", false}, {"ThirteenChars", "ThirteenChar", true},
               {nullptr, "", false}};
  for (const auto& n : names) {
    testing_support::clear_warnings();
    PlayerInfo_SetName(n.in);
    PlayerInfo_SetNetworkName(n.in);
    EXPECT_STREQ(PlayerInfo_GetName(), n.out);
    EXPECT_STREQ(PlayerInfo_GetNetworkName(), n.out);
    EXPECT_EQ(!testing_support::warnings().empty(), n.warned) << n.out;
  }
  PlayerInfo_SetCustomColour(2, 0x11);
  PlayerInfo_SetCustomColour(5, 0x22);
  PlayerInfo_SetCustomColour(7, 0x33);
  PlayerInfo_SetCustomColour(8, 0x44);  // no such slot
  EXPECT_EQ(PlayerInfo_CountCustomColours(), 3);
  int32_t before = -1;
  EXPECT_EQ(PlayerInfo_GetNthCustomColour(5, &before), 0x11u);  // past the count: the first
  EXPECT_EQ(before, 0);
  EXPECT_EQ(PlayerInfo_GetNthCustomColour(2, &before), 0x33u);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(PlayerInfo_CountCustomColoursBefore(6), 2);
  EXPECT_EQ(PlayerInfo_CountCustomColoursBefore(-1), 0);
  EXPECT_EQ(PlayerInfo_GetCustomColour(8), 0u);
}

// Buying checks the cash (802) and the 80-car garage (61); prize cars pass
// 80.  Under the career a car of a model first made after the career year
// is left out of the shown list.
TEST_F(PlayerInfoTest, BuyingChecksCashAndGarage) {
  const CarListEntry ref = tools::ListWriter_RefCar();  // 5000 in 1950
  // A new career's cash buys the sample car twice.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(PlayerInfo_BuyDealerCar(ref, {}));
  EXPECT_EQ(PlayerInfo_GetCash(), 11000 - 2 * 5000);
  PlayerInfo_Init();
  sounds.clear();
  PlayerInfo_AddCash(4999 - PlayerInfo_GetCash());  // one short of the price
  EXPECT_FALSE(PlayerInfo_BuyDealerCar(ref, {}));
  EXPECT_EQ(dialogs, std::vector<int32_t>{kPlayerInfoNoCashText});
  EXPECT_TRUE(PlayerInfo_OwnedCars().empty());
  PlayerInfo_AddCash(1);
  ASSERT_TRUE(PlayerInfo_BuyDealerCar(ref, {}));
  EXPECT_EQ(PlayerInfo_GetCash(), 0);
  EXPECT_EQ(PlayerInfo_OwnedCars()[0]->purchasePrice, 5000);
  EXPECT_EQ(sounds, std::vector<int32_t>{kPlayerInfoBuySound});

  for (int i = 1; i < 79; ++i) ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  PlayerInfo_AddCash(100000);
  CarListEntry later = ref;
  later.firstYear = 1952;  // dealer price before the first year: the base price
  dialogs.clear();
  ASSERT_TRUE(PlayerInfo_BuyDealerCar(later, {}));  // the 80th
  EXPECT_FALSE(PlayerInfo_BuyDealerCar(ref, {}));
  EXPECT_EQ(dialogs, std::vector<int32_t>{kPlayerInfoGarageFullText});
  EXPECT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 81u);
  EXPECT_EQ(PlayerInfo_GetOwnedList().size(), 81u);

  gameType = kGameTypeCareer;
  PlayerInfo_RebuildOwnedList();
  EXPECT_EQ(PlayerInfo_GetOwnedList().size(), 80u);
  for (const FEPlayerCar* car : PlayerInfo_GetOwnedList()) EXPECT_LE(car->GetModel().firstYear, Career_GetYear());

  // 81 cars save and reload as they were.
  const std::vector<uint8_t> saved = Saved();
  ByteReader in(saved.data(), saved.size());
  ASSERT_TRUE(PlayerInfo_Load(in));
  EXPECT_EQ(PlayerInfo_OwnedCars().size(), 81u);
  EXPECT_EQ(PlayerInfo_GetOwnedList().size(), 80u);
  EXPECT_EQ(Saved(), saved);
}

// A used car moves from the market to the garage for its asking price; a
// car sold to an offer leaves both and pays the offer.
TEST_F(PlayerInfoTest, UsedCarsAndSellingMoveThroughTheMarket) {
  const CarListEntry ref = tools::ListWriter_RefCar();
  std::unique_ptr<FEPlayerCar> made = UsedCarMarket_MakeUsedCar(ref);
  ASSERT_NE(made, nullptr);
  made->price = 4000;
  FEPlayerCar* stockCar = made.get();
  UsedCarMarket_AddStockCar(std::move(made));
  FEPlayerCar outsider;
  EXPECT_FALSE(PlayerInfo_BuyUsedCar(&outsider));
  ASSERT_TRUE(PlayerInfo_BuyUsedCar(stockCar));
  EXPECT_EQ(PlayerInfo_GetCash(), 7000);
  EXPECT_TRUE(UsedCarMarket_List().empty());
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 1u);
  EXPECT_EQ(PlayerInfo_OwnedCars()[0].get(), stockCar);
  EXPECT_EQ(stockCar->purchasePrice, 4000);

  UsedCarMarket_PutUpForSale(stockCar, 6000);
  UsedCarMarket_Step(1950);
  ASSERT_EQ(stockCar->offer, 1);
  const int32_t offer = stockCar->offerAmount;
  sounds.clear();
  PlayerInfo_SellCar(&outsider);  // not owned: nothing
  EXPECT_TRUE(sounds.empty());
  PlayerInfo_SellCar(stockCar);
  EXPECT_EQ(PlayerInfo_GetCash(), 7000 + offer);
  EXPECT_EQ(sounds, std::vector<int32_t>{kPlayerInfoSellSound});
  EXPECT_TRUE(PlayerInfo_OwnedCars().empty());
  EXPECT_TRUE(UsedCarMarket_OnSaleList().empty());

  // A car on sale leaves the market when the player info lets it go.
  PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {});
  UsedCarMarket_PutUpForSale(PlayerInfo_OwnedCars()[0].get(), 100);
  PlayerInfo_Init();
  EXPECT_TRUE(UsedCarMarket_List().empty());
}

// The module restores cash, cars in order, names, flags and colours and
// saves the same bytes; marked cars go back on sale; hostile modules are
// refused with a message, changing nothing.
TEST_F(PlayerInfoTest, ModuleRoundTripAndHostileModules) {
  PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {1, 2, 3, 4, 5, 6});
  PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {7, 8, 9, 10, 11, 12});
  UsedCarMarket_PutUpForSale(PlayerInfo_OwnedCars()[1].get(), 3333);
  PlayerInfo_AddCash(-1234);
  PlayerInfo_SetDriverIndex(3);
  PlayerInfo_SetName("Anna");
  PlayerInfo_SetNetworkName("AnnaNet");
  PlayerInfo_SetCareerBegun();
  PlayerInfo_SetFactoryFirstSeen();
  PlayerInfo_SetCustomColour(4, 0xFF00FF00u);
  const std::vector<uint8_t> saved = Saved();

  PlayerInfo_Init();
  PlayerInfo_SetName("Other");
  ByteReader in(saved.data(), saved.size());
  ASSERT_TRUE(PlayerInfo_Load(in));
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(PlayerInfo_GetCash(), 11000 - 1234);
  EXPECT_EQ(PlayerInfo_GetDriverIndex(), 3);
  EXPECT_STREQ(PlayerInfo_GetName(), "Anna");
  EXPECT_STREQ(PlayerInfo_GetNetworkName(), "AnnaNet");
  EXPECT_TRUE(PlayerInfo_IsCareerBegun());
  EXPECT_FALSE(PlayerInfo_IsFactoryWelcomeSeen());
  EXPECT_TRUE(PlayerInfo_IsFactoryFirstSeen());
  EXPECT_EQ(PlayerInfo_GetCustomColour(4), 0xFF00FF00u);
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 2u);
  EXPECT_EQ(PlayerInfo_OwnedCars()[0]->exterior, 1u);
  EXPECT_EQ(PlayerInfo_OwnedCars()[1]->exterior, 7u);
  EXPECT_EQ(Saved(), saved);
  PlayerInfo_OfferMarkedCars();
  EXPECT_EQ(UsedCarMarket_OnSaleList(), std::vector<FEPlayerCar*>{PlayerInfo_OwnedCars()[1].get()});
  EXPECT_EQ(PlayerInfo_OwnedCars()[1]->price, 3333);

  const size_t tail = 4 + 4 + 5 + 8 + 3 + 32;  // cash .. colours
  auto withCount = [&](std::vector<uint8_t> c, size_t keep) {
    std::vector<uint8_t> b(c);
    b.insert(b.end(), saved.begin() + 4, saved.begin() + static_cast<std::ptrdiff_t>(keep));
    return b;
  };
  std::vector<uint8_t> unended = saved;
  unended.resize(saved.size() - tail + 8);
  unended.insert(unended.end(), {'A', 'n', 'n', 'a'});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } refused[] = {
      {"empty", {}, "do not fit"},
      {"huge count", withCount({0xFF, 0xFF, 0xFF, 0x7F}, saved.size()), "do not fit"},
      {"negative count", withCount({0xFF, 0xFF, 0xFF, 0xFF}, saved.size()), "do not fit"},
      {"three cars", withCount({3, 0, 0, 0}, saved.size()), "do not fit"},
      {"second car cut", withCount({2, 0, 0, 0}, saved.size() - tail - 5), "FEPlayerCar::Load"},
      {"colours cut", withCount({2, 0, 0, 0}, saved.size() - 1), "cut short"},
      {"name not ended", unended, "cut short"},
  };
  const std::vector<uint8_t> present = Saved();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    ByteReader r(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(PlayerInfo_Load(r));
    EXPECT_TRUE(testing_support::error_contains(c.message));
    EXPECT_EQ(Saved(), present);  // the cars, the name and the rest as they were
  }
}
