#include "frontend/common/accessors/fe_cardata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

// The words of a setup record stream, built by hand: {code, value},
// {code, car, value}, {code, car, text four bytes a word with its NUL,
// padded}.
struct Stream {
  std::vector<uint32_t> w;
  void Int(uint32_t code, uint32_t v) { w.insert(w.end(), {code, v}); }
  void CarInt(uint32_t code, uint32_t car, uint32_t v) { w.insert(w.end(), {code, car, v}); }
  void CarText(uint32_t code, uint32_t car, const std::string& t) {
    w.insert(w.end(), {code, car});
    for (size_t k = 0; k < t.size() / 4 + 1; ++k) {
      uint32_t word = 0;
      for (size_t b = 0; b < 4; ++b) {
        const size_t i = k * 4 + b;
        if (i < t.size()) word |= uint32_t(uint8_t(t[i])) << (8 * b);
      }
      w.push_back(word);
    }
  }
};

class CarDataTest : public fe_accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    LoadCar(tools::ListWriter_RefCar());
    const std::vector<uint8_t> tracks = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    TrackListSettings ts;
    ts.trackPacks = [] { return std::vector<std::string>{"farmland", "Skidpad"}; };
    TrackList_LoadBytes(tracks.data(), tracks.size(), ts);
    UsedCarMarket_Init();
    PlayerInfo_Init();
    CreateAreas();
    testing_support::clear_errors();  // the car list's pack test has no file system here
  }
  void TearDown() override {
    DestroyAreas();
    PlayerInfo_Free();
    UsedCarMarket_Free();
    TrackList_Free();
    CarList_Free();
    CarParts_Free();
    AccessorTest::TearDown();
  }
  static void LoadCar(const CarListEntry& car) {
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({car});
    CarList_LoadBytes(cars.data(), cars.size());
  }
  static void CreateAreas() {
    FEdaGameOptions_Area()->CreateAccessors();
    FEdaCar_Area()->CreateAccessors();
    FEdaCarSetup_Area()->CreateAccessors();
    FEdaTrack_Area()->CreateAccessors();
  }
  static void DestroyAreas() {
    FEdaTrack_Area()->DestroyAccessors();
    FEdaCarSetup_Area()->DestroyAccessors();
    FEdaCar_Area()->DestroyAccessors();
    FEdaGameOptions_Area()->DestroyAccessors();
  }
  static FEPositionableAccessor* A(const char* name) { return AccessorRegistry_FindAs<FEPositionableAccessor>(name); }
  static std::vector<uint8_t> Section() {
    ByteWriter w;
    EXPECT_TRUE(AccessorRegistry_SaveSection(w));
    return w.buffer();
  }
};

}  // namespace

// The race set-up the car and track choices write, in accessor name order:
// the features (their index only for a model that has the feature), the
// model list's colour, slot 1 through the knockout aliases and itself, and
// the merged list's car id, name (network races only) and colour.
TEST_F(CarDataTest, SetupRecordsOfTheCarAndTrackChoices) {
  struct Row {
    int32_t gameType;
    uint8_t abs, traction, convertible;
  };
  for (const Row& r : {Row{3, 1, 1, 0}, Row{0, 0, 0, 1}}) {
    SCOPED_TRACE(r.gameType);
    DestroyAreas();
    CarListEntry car = tools::ListWriter_RefCar();
    car.abs = r.abs;
    car.traction = r.traction;
    car.convertible = r.convertible;
    LoadCar(car);
    CreateAreas();
    A("Game.GameType")->SetIndex(r.gameType);
    for (const char* f : {"Car.ABS", "Car.Traction", "Car.Roof"}) A(f)->SetIndex(1);
    A("Track1.Traffic")->SetIndex(2);
    A("Track1.Direction")->SetIndex(3);
    A("Track1.Laps")->SetIndex(4);

    std::vector<uint32_t> block;
    FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
    AccessorRegistry_WriteAllSetupRecords(cursor);
    cursor.Finish();

    const uint32_t red = 0xFFC01010u;  // the reference car's first scheme
    Stream want;
    want.CarInt(570, 0, r.abs);           // "Car.ABS"
    want.CarInt(587, 0, r.convertible);   // "Car.Roof"
    want.CarInt(571, 0, r.traction);      // "Car.Traction"
    want.CarInt(549, 0, red);             // "GenericCar.Colour"
    for (int pass = 0; pass < 2; ++pass) {  // "Knockout.*" (slot 1), then "Track1.*"
      want.Int(13, 3);                      // direction
      want.Int(15, 4);                      // laps
      want.Int(12, tools::kListFarmlandStrings);  // farmland's string base
      want.Int(14, 2);                      // traffic
    }
    want.CarInt(550, 0, tools::kListRefCarId);  // "zMergedList.Car"
    if (r.gameType == 3) want.CarText(321, 0, "REF Reference Coupe");
    want.CarInt(549, 0, red);
    want.w.push_back(0);
    EXPECT_EQ(block, want.w);
  }
}

// "CARSETTINGS.CAR" forwards to the car list the game type races from.
TEST_F(CarDataTest, CarSettingsFollowTheGameType) {
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  FEPlayerCar* owned = PlayerInfo_GetOwnedList()[0];
  std::snprintf(owned->model.modelCode, sizeof owned->model.modelCode, "owned");
  A("OwnedCars.Car")->Refresh();
  A("zMergedList.Car")->Refresh();
  A("zMergedList.Car")->SetIndex(1);  // the model after the owned car
  auto* settings = AccessorRegistry_FindAs<FECarAccessor>("CARSETTINGS.CAR");
  ASSERT_NE(settings, nullptr);
  const struct {
    int32_t gameType;
    const char* code;
    bool car;
  } rows[] = {{4, "owned", true}, {3, "refcar", false}, {0, "refcar", false}, {9, nullptr, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.gameType);
    A("Game.GameType")->SetIndex(r.gameType);
    if (r.code) {
      EXPECT_STREQ(settings->GetModelCode(), r.code);
    } else {
      EXPECT_EQ(settings->GetModelCode(), nullptr);  // "FactoryDriver.Car": no mission, no car
    }
    EXPECT_EQ(settings->GetSelectedCar(), r.car ? owned : nullptr);
  }
}

// The factory-driver rows: the mission's car (none: no missions) answers no
// car and zeros; the prize car is the model of the prize id, the car list's
// fallback for id 0, though the player owns a car.
TEST_F(CarDataTest, FactoryDriverRowsStandOnTheMissions) {
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  auto* driver = AccessorRegistry_FindAs<FECarAccessor>("FactoryDriver.Car");
  auto* prize = AccessorRegistry_FindAs<FECarAccessor>("FDPrizeCars.Car");
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(prize, nullptr);
  driver->Refresh();
  prize->Refresh();
  EXPECT_EQ(driver->GetCount(), 0);
  EXPECT_EQ(driver->GetSelectedCar(), nullptr);
  EXPECT_EQ(driver->GetModelCode(), nullptr);
  EXPECT_EQ(driver->GetExteriorColour(), 0u);
  EXPECT_EQ(driver->GetPackage(), 0);
  EXPECT_EQ(prize->GetCount(), 1);
  EXPECT_EQ(prize->GetSelectedModel(), CarList_GetById(0));
  EXPECT_STREQ(prize->GetModelCode(), "refcar");
  EXPECT_EQ(prize->GetSelectedCar(), nullptr);
}

// The 17 set-up accessors: items, first and last values, and a middle one.
TEST_F(CarDataTest, SetupValueAccessors) {
  const struct {
    const char* name;
    int32_t count;
    const char* first;
    const char* last;
    int32_t index;
    const char* text;
  } rows[] = {
      {"FDownForce", 101, "0", "100", 50, "50"},        {"RDownForce", 101, "0", "100", 1, "1"},
      {"BrakeBias", 41, "30.00", "70.00", 32, "62.00"}, {"RideHeight", 41, "-20.00", "20.00", 20, "0.00"},
      {"Suspension", 61, "-30.00", "30.00", 30, "0.00"}, {"SteeringToe", 101, "-5.00", "5.00", 51, "0.10"},
      {"ShockRate", 81, "0.70", "1.50", 30, "1.00"},    {"FTirePressure", 21, "25", "45", 5, "30"},
      {"RTirePressure", 21, "25", "45", 5, "30"},       {"Gear0", 21, "-0.50", "0.50", 10, "0.00"},
      {"Gear1", 21, "-0.50", "0.50", 11, "0.05"},       {"Gear2", 19, "-0.45", "0.45", 9, "0.00"},
      {"Gear3", 17, "-0.40", "0.40", 8, "0.00"},        {"Gear4", 15, "-0.35", "0.35", 7, "0.00"},
      {"Gear5", 13, "-0.30", "0.30", 6, "0.00"},        {"Gear6", 11, "-0.25", "0.25", 5, "0.00"},
      {"Gear7", 21, "-0.50", "0.50", 0, "-0.50"},
  };
  ASSERT_EQ(CarSetup_AccessorRows().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(CarSetup_AccessorRows()[i].name, r.name);  // the car record's order
    auto* a = AccessorRegistry_FindAs<FEFloatAccessor>(r.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCount(), r.count);
    EXPECT_EQ(a->GetSetupKeyCode(), 0);
    EXPECT_STREQ(a->ItemText(0), r.first);
    EXPECT_STREQ(a->ItemText(r.count - 1), r.last);
    EXPECT_STREQ(a->ItemText(r.index), r.text);
  }
}

// The owned car's colour accessors offer its model's schemes.
TEST_F(CarDataTest, OwnedCarColoursComeFromItsModel) {
  DestroyAreas();
  CarListEntry car = tools::ListWriter_RefCar();
  car.exteriorCount = 3;
  car.exterior[2] = {{0, 0, 0, 0}, 0xFF30A030u, 0xFF0000FFu, 0xFF00FF00u};
  LoadCar(car);
  CreateAreas();
  EXPECT_EQ(A("OwnedCar.ExtColour")->GetCount(), 1);  // no car: the custom entry alone
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  A("OwnedCars.Car")->Refresh();
  A("OwnedCars.Car")->SetIndex(0);
  const struct {
    const char* name;
    std::vector<uint32_t> colours;
  } rows[] = {
      {"OwnedCar.ExtColour", {0xFFC01010u, 0xFF1030C0u, 0xFF30A030u}},
      {"OwnedCar.S1Colour", {0xFFFFFFFFu, 0xFFE0E0E0u, 0xFF0000FFu}},
      {"OwnedCar.S2Colour", {0xFF101010u, 0xFF202020u, 0xFF00FF00u}},
      {"OwnedCar.IntColour", {0xFF403020u}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto* c = AccessorRegistry_FindAs<FEColourAccessor>(r.name);
    c->Refresh();
    ASSERT_EQ(c->GetCount(), static_cast<int32_t>(r.colours.size()) + 1);  // and the custom entry
    for (size_t k = 0; k < r.colours.size(); ++k) EXPECT_EQ(c->ItemColour(int32_t(k)), r.colours[k]);
  }
}

// Every accessor of the car and track areas saves, loads into freshly made
// areas and saves again to the same bytes.
TEST_F(CarDataTest, ProfileSectionRoundTripsByteForByte) {
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {}));
  A("OwnedCars.Car")->Refresh();
  const struct {
    const char* name;
    int32_t index;
  } choices[] = {
      {"OwnedCars.Car", 1},   {"OwnedCar.PackageNum", 5}, {"OwnedCar.DecalNum", 12}, {"Car.Transmission", 0},
      {"QUICKFIX.TIRES", 1},  {"Car.Roof", 1},            {"OpponentCar.Car", 2},    {"BrakeBias", 32},
      {"Gear3", 4},           {"Track4.Laps", 6},         {"Track2.Traffic", 3},     {"Track7.Direction", 2},
      {"Knockout.TrackNumber", 3}, {"zMergedList.Car", 2}, {"GenericCar.Colour", 1},
  };
  for (const auto& c : choices) {
    ASSERT_NE(A(c.name), nullptr) << c.name;
    A(c.name)->SetIndex(c.index);
  }
  AccessorRegistry_FindAs<FEOpponentCarAccessor>("OpponentCar.Car")->Generate();
  const std::vector<uint8_t> saved = Section();

  DestroyAreas();
  CreateAreas();
  ASSERT_NE(Section(), saved);  // fresh areas differ
  ByteReader r(saved.data(), saved.size());
  ASSERT_TRUE(AccessorRegistry_LoadSection(r));
  AccessorRegistry_FindAs<FEOwnedCarAccessor>("OwnedCars.Car")->ApplyPendingSelection();
  EXPECT_EQ(Section(), saved);
  for (const auto& c : choices) EXPECT_EQ(A(c.name)->GetIndex(), c.index) << c.name;
  for (const auto& e : testing_support::errors()) ADD_FAILURE() << e;
}
