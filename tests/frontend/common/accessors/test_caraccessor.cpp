#include "frontend/common/accessors/fe_caraccessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

// Models for the lists: copies of the reference car (so their standard parts
// are in the sample table) with their own id, era, class and name.
struct Model {
  int16_t id;
  int32_t era, carClass;
  const char* name;
};
std::vector<CarListEntry> gModels;
std::vector<const CarListEntry*> gModelList;
const std::vector<const CarListEntry*>* Models() { return &gModelList; }
// The rivals' list (the models unless a test says otherwise).
std::vector<const CarListEntry*> gRivalList;
const std::vector<const CarListEntry*>* Rivals() { return &gRivalList; }
const std::vector<const CarListEntry*>* NoModels() { return nullptr; }

void SetModels(const std::vector<Model>& models) {
  gModels.clear();
  for (const Model& m : models) {
    CarListEntry e = tools::ListWriter_RefCar();
    e.id = m.id;
    e.era = m.era;
    e.carClass = m.carClass;
    std::snprintf(e.displayName, sizeof e.displayName, "%s", m.name);
    std::snprintf(e.shortName, sizeof e.shortName, "s%s", m.name);
    std::snprintf(e.modelCode, sizeof e.modelCode, "m%d", m.id);
    e.ratings[3] = static_cast<int16_t>(m.id);
    gModels.push_back(e);
  }
  gModelList.clear();
  for (const CarListEntry& e : gModels) gModelList.push_back(&e);
  gRivalList = gModelList;
}

class CarAccessorTest : public fe_accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
    CarList_LoadBytes(cars.data(), cars.size());
    UsedCarMarket_Init();
    PlayerInfo_Init();
    SetModels({{11, 521, 1, "AAA First"}, {12, 521, 2, "BBB Second"}, {13, 522, 2, "CCC Third"}});
  }
  void TearDown() override {
    FEOpponentCarAccessor_SetRandom({});
    FEOpponentCarAccessor_SetPackageCount({});
    CarCompare_SetSource(nullptr);
    PlayerInfo_Free();
    UsedCarMarket_Free();
    CarList_Free();
    CarParts_Free();
    AccessorTest::TearDown();
  }
  // Two owned cars of the reference model.
  void OwnTwoCars() {
    ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
    ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  }
  static const std::vector<FEPlayerCar*>* Owned() { return &PlayerInfo_GetOwnedList(); }
};

}  // namespace

// Items 0..m-1 are the owned cars, m.. the models; heights carry a band on
// the first of each part.
TEST_F(CarAccessorTest, MergedListOfTwoOwnedCarsAndThreeModels) {
  OwnTwoCars();
  FEOwnedCarAccessor owned("OwnedCars.Car", 50, 0, Owned, 1);
  FEGenericCarAccessor generic("GenericCar.Car", 0, Models, nullptr, nullptr, 0);
  FEMergedCarListAccessor merged("zMergedList.Car", 321, &owned, &generic, 1);
  ASSERT_EQ(merged.GetCount(), 5);

  merged.SetIndex(3);
  EXPECT_EQ(generic.GetIndex(), 1);
  EXPECT_EQ(merged.GetSelectedCar(), nullptr);
  EXPECT_FALSE(merged.IsOwnedCarSelected());
  EXPECT_EQ(merged.GetSelectedModel(), gModelList[1]);
  EXPECT_STREQ(merged.GetModelCode(), "m12");

  merged.SetIndex(1);
  EXPECT_EQ(owned.GetIndex(), 1);
  EXPECT_EQ(merged.GetSelectedCar(), PlayerInfo_GetOwnedList()[1]);
  EXPECT_STREQ(merged.GetModelCode(), "refcar");

  const struct {
    int32_t item;
    const char* text;
    int32_t height;
  } rows[] = {
      {0, "REF Reference Coupe", 42 + 13},  // first owned row: era, class bands, and the owned heading
      {1, "REF Reference Coupe", 14},
      {2, "AAA First", 40 + 13},            // first model: both bands and the models heading
      {3, "BBB Second", 13 + 14},           // same era, new class
      {4, "CCC Third", 40},                 // new era
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.item);
    EXPECT_STREQ(merged.ItemText(r.item), r.text);
    EXPECT_EQ(merged.ItemHeight(r.item), r.height);
  }
  EXPECT_EQ(merged.ListHeight(), 55 + 14 + 53 + 27 + 40);
}

// The first change of a model list's index keeps its colour accessors; a
// later change puts them back to their first colour; re-selecting the same
// model never does.
TEST_F(CarAccessorTest, GenericListResetsItsColoursFromTheSecondChange) {
  FEIntAccessor ext("T.Ext", 0, 2, 0, 5, 0, nullptr);
  FEIntAccessor in("T.Int", 0, 3, 0, 5, 0, nullptr);
  FEGenericCarAccessor generic("T.Car", 0, Models, "T.Ext", "T.Int", 0);
  generic.SetIndex(1);
  EXPECT_EQ(ext.GetIndex(), 2);
  EXPECT_EQ(in.GetIndex(), 3);
  generic.SetIndex(1);  // the same model
  EXPECT_EQ(ext.GetIndex(), 2);
  generic.SetIndex(2);
  EXPECT_EQ(ext.GetIndex(), 0);
  EXPECT_EQ(in.GetIndex(), 0);
  generic.SetIndex(7);  // past the list: model 0
  EXPECT_EQ(generic.GetIndex(), 0);
}

// A provider without a list reads as empty everywhere.
TEST_F(CarAccessorTest, MissingListsReadAsEmpty) {
  FEGenericCarAccessor generic("T.Car", 0, NoModels, nullptr, nullptr, 0);
  FEOwnedCarAccessor owned("T.Owned", 50, 0, Owned, 0);
  EXPECT_EQ(generic.GetCount(), 0);
  EXPECT_EQ(generic.GetSelectedModel(), nullptr);
  EXPECT_EQ(generic.GetSchemeCount(), 0);
  EXPECT_EQ(generic.GetExteriorColour(), 0u);
  EXPECT_EQ(generic.ItemText(3), nullptr);
  EXPECT_TRUE(generic.IsModelInstalled());
  EXPECT_STREQ(generic.GetField("CLASSLISTING"), "");
  EXPECT_EQ(owned.GetSelectedCar(), nullptr);
  EXPECT_STREQ(owned.ItemText(0), FEStrings_Get(50));
  EXPECT_STREQ(owned.GetField("MILEAGE"), FEStrings_Get(kFEStringNoCar));
  EXPECT_STREQ(owned.GetField("ASKINGPRICE"), "");
  EXPECT_EQ(owned.GetFieldNumber("ENGINEDAMAGE"), 0);
}

// Owned-car keywords: grouped amounts, 100 - wear ("%2.0f"), repair costs.
TEST_F(CarAccessorTest, OwnedCarFields) {
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  FEOwnedCarAccessor owned("T.Owned", 50, 0, Owned, 0);
  owned.Refresh();
  FEPlayerCar* car = owned.GetSelectedCar();
  ASSERT_NE(car, nullptr);
  car->price = 12345;
  car->mileage = 987;
  car->purchasePrice = 1234567;
  for (PartRecord& p : car->GetParts()) p->wear = 0;
  EXPECT_STREQ(owned.GetField("OVERALLDAMAGE"), "100");
  EXPECT_STREQ(owned.GetField("ASKINGPRICE"), "12,345");
  EXPECT_STREQ(owned.GetField("MILEAGE"), "987");
  EXPECT_STREQ(owned.GetField("PURCHASEPRICE"), "1,234,567");
  EXPECT_STREQ(owned.GetField("OVERALLDAMAGECOST"), "0");
  EXPECT_EQ(owned.GetFieldNumber("OVERALLDAMAGE"), 100);
  EXPECT_EQ(owned.GetFieldNumber("MILEAGE"), 0);
  // Wear on every part: each group shows 100 - its wear.
  for (PartRecord& p : car->GetParts()) p->wear = 25;
  ASSERT_FLOAT_EQ(car->GroupWear(PartGroup::Engine), 25.0f);
  EXPECT_STREQ(owned.GetField("ENGINEDAMAGE"), "75");
  EXPECT_EQ(owned.GetFieldNumber("ENGINEDAMAGE"), 75);
  EXPECT_STRNE(owned.GetField("ENGINEDAMAGECOST"), "0");
  // Each keyword keeps its own text.
  const char* asking = owned.GetField("ASKINGPRICE");
  owned.GetField("MILEAGE");
  EXPECT_STREQ(asking, "12,345");
  // A keyword no row names answers itself (the positionable base).
  EXPECT_STREQ(owned.GetField("LONG"), "LONG");
}

// The size and index go to the profile; loading keeps them pending until the
// lists exist.
TEST_F(CarAccessorTest, OwnedListSelectionRoundTripsThroughTheProfile) {
  OwnTwoCars();
  FEOwnedCarAccessor owned("T.Owned", 50, 0, Owned, 0);
  owned.Refresh();
  owned.SetIndex(1);
  ByteWriter w;
  owned.Save(w);
  ASSERT_EQ(w.buffer().size(), 8u);

  FEOwnedCarAccessor other("T.Other", 50, 0, Owned, 0);
  ByteReader r(w.buffer().data(), w.buffer().size());
  ASSERT_TRUE(other.Load(r));
  EXPECT_EQ(other.GetIndex(), 1);
  other.SetIndex(0);
  other.ApplyPendingSelection();
  EXPECT_EQ(other.GetIndex(), 1);
  ByteWriter again;
  other.Save(again);
  EXPECT_EQ(again.buffer(), w.buffer());
}

// "<d>CarCompareCar1": rating d of the compare source's model as two digits;
// "<d>CarCompareCar2" the same of "GenericCar2.Car".
TEST_F(CarAccessorTest, CarCompareRatings) {
  FEGenericCarAccessor source("T.Source", 0, Models, nullptr, nullptr, 0);
  FEGenericCarAccessor second("GenericCar2.Car", 0, Models, nullptr, nullptr, 0);
  FECarCompareDataAccessor compare("CarCompare.Data");
  EXPECT_STREQ(compare.GetField("3CarCompareCar1"), "");  // no source yet
  CarCompare_SetSource(&source);
  second.SetIndex(2);
  const struct {
    const char* keyword;
    const char* text;
  } rows[] = {
      {"3CarCompareCar1", "11"}, {"0CarCompareCar1", "70"}, {"3CarCompareCar2", "13"},
      {"7CarCompareCar1", ""},   {"CarCompareCar1", ""},    {"3CarCompareCar3", ""}, {"SHORT", ""},
  };
  for (const auto& r : rows) EXPECT_STREQ(compare.GetField(r.keyword), r.text) << r.keyword;
  gModels[0].ratings[3] = 7;
  EXPECT_STREQ(compare.GetField("3CarCompareCar1"), "07");
  EXPECT_STREQ(compare.GetModelCode(), "m11");
  EXPECT_EQ(compare.GetSelectedModel(), gModelList[0]);
}

// The accessors are made again for every frontend Run: a source that goes
// is forgotten, so the next Run's compare view reads no freed accessor.
TEST_F(CarAccessorTest, TheCompareSourceIsForgottenWithItsAccessor) {
  FECarCompareDataAccessor compare("CarCompare.Data");
  {
    FEGenericCarAccessor source("T.Source", 0, Models, nullptr, nullptr, 0);
    CarCompare_SetSource(&source);
    EXPECT_STREQ(compare.GetField("0CarCompareCar1"), "70");
  }
  EXPECT_EQ(CarCompare_GetSource(), nullptr);
  EXPECT_STREQ(compare.GetField("0CarCompareCar1"), "");
  EXPECT_EQ(compare.GetModelCode(), nullptr);
}

// Rivals by the choice: the chosen model, a model of its class, or any
// model when none matches (the count round the list never reaching its goal
// must not hang).
TEST_F(CarAccessorTest, OpponentsFollowTheChoice) {
  SetModels({{11, 521, 1, "AAA One"}, {12, 521, 2, "BBB Two"}, {13, 522, 2, "CCC Three"},
             {14, 523, 2, "DDD Four"}, {15, 523, 3, "EEE Five"}});
  uint32_t next = 0;
  FEOpponentCarAccessor_SetRandom({[&next] { return next += 7; }, [] { return 99; }});
  FEOpponentCarAccessor_SetPackageCount([] { return 3; });
  FEOwnedCarAccessor owned("OwnedCars.Car", 50, 0, Owned, 0);
  FEGenericCarAccessor generic("GenericCar.Car", 0, Models, nullptr, nullptr, 0);
  FEMergedCarListAccessor merged("zMergedList.Car", 0, &owned, &generic, 0);
  FEOpponentCarAccessor rivals("OpponentCar.Car", Rivals);
  merged.SetIndex(1);  // "BBB Two": era 521, class 2

  auto ids = [&rivals] {
    std::set<int16_t> s;
    for (int i = 0; i < FEOpponentCarAccessor::kCars; ++i) s.insert(rivals.GetOpponentCar(i)->model.id);
    return s;
  };
  const struct {
    int32_t choice;
    std::set<int16_t> allowed;
  } rows[] = {
      {0, {12}}, {1, {11, 12}}, {2, {12, 13, 14}}, {3, {12}}, {4, {11, 12, 13, 14, 15}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.choice);
    rivals.SetIndex(r.choice);
    rivals.Generate();
    for (int16_t id : ids()) EXPECT_TRUE(r.allowed.count(id)) << id;
  }
  // Every class-2 model turns up over the seven rivals (the draw walks on).
  rivals.SetIndex(2);
  rivals.Generate();
  EXPECT_EQ(ids(), (std::set<int16_t>{12, 13, 14}));
  // rand() % 100 = 99: a colour package (99 % 3 = 0) and race number 99 % 100 - 1.
  EXPECT_EQ(rivals.GetRaceNumber(), 98);

  // The rivals' list holds no model of the chosen one's era: any of the list.
  gRivalList = {gModelList[4]};  // era 523
  rivals.SetIndex(1);
  rivals.Generate();
  EXPECT_EQ(ids(), (std::set<int16_t>{15}));
}

// Five items (four on a low-memory machine) of fixed texts; the seven cars
// go to the profile in full.
TEST_F(CarAccessorTest, OpponentCarsRoundTripThroughTheProfile) {
  uint32_t next = 0;
  FEOpponentCarAccessor_SetRandom({[&next] { return next += 3; }, [] { return 0; }});
  FEOpponentCarAccessor rivals("OpponentCar.Car", Models);
  rivals.SetIndex(4);
  rivals.Generate();
  EXPECT_STREQ(rivals.ItemText(9), "bug in car list");
  ByteWriter w;
  rivals.Save(w);
  ASSERT_EQ(w.buffer().size(), 4 + 7 * (kPlayerCarImageSize + 8 + 2 * 8 * 5));

  FEOpponentCarAccessor other("T.Other", NoModels);
  ByteReader r(w.buffer().data(), w.buffer().size());
  ASSERT_TRUE(other.Load(r));
  EXPECT_EQ(other.GetIndex(), 4);
  for (int i = 0; i < FEOpponentCarAccessor::kCars; ++i) {
    EXPECT_EQ(other.GetOpponentCar(i)->model.id, rivals.GetOpponentCar(i)->model.id);
  }
  ByteWriter again;
  other.Save(again);
  EXPECT_EQ(again.buffer(), w.buffer());
  // Cut short: refused.
  ByteReader cut(w.buffer().data(), w.buffer().size() - 1);
  testing_support::clear_errors();
  EXPECT_FALSE(other.Load(cut));
}
