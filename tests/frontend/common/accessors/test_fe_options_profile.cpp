// The options' state in a profile: the play list (module "CDPlayer"), the
// bindings and the dead zones (entries of the accessor section) come back
// from a profile, with the player's cars, their fitted parts and the parts
// stock, and save to the same bytes; hostile ones load clamped or unbound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_accessor_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

using testing_support::warning_contains;

std::vector<CDPlayerSong> Songs(const char*) {
  return {{"game-A-x", "A", "x", 1000, 0}, {"game-B-y", "B", "y", 2000, 1}, {"game-C-z", "C", "z", 3000, 2}};
}

class OptionsProfileTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    INPUT_shutdown();
    INPUT_setbackend(HEADLESS_input());
    HEADLESS_input()->reset();
    InputDeviceDesc keyboard;
    keyboard.type = INPUT_TYPE_KEYBOARD;
    InputDeviceDesc pad;
    pad.axes = 3;
    pad.buttons = 0xFF;
    for (const InputDeviceDesc& d : {keyboard, pad, pad}) HEADLESS_input()->add_device(d);
    Controllers_Init();
    Controllers_CreateAccessors();
    CDPlayer_SetSongSource(Songs);
    CDPlayer_Init();
    const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(parts.data(), parts.size());
    const std::vector<uint8_t> cars = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
    CarList_LoadBytes(cars.data(), cars.size());
    PartsMarket_Init();
    UsedCarMarket_Init();
    PlayerInfo_Init();
    FESaveModules_Init();
    FESaveModules_SetAccessorSection({&AccessorRegistry_SaveSection, &AccessorRegistry_ReadSection});
    pads_ = AccessorRegistry_FindAs<FECharVectAccessor>("Controller.AllPads");
    pads_->AddString("pad 0", true);
    pads_->AddString("pad 1", true);
  }
  void TearDown() override {
    FESaveModules_SetAccessorSection({});
    FESaveModules_Free();
    PlayerInfo_Free();
    UsedCarMarket_Free();
    PartsMarket_Shutdown();
    CarList_Free();
    CarParts_Free();
    CDPlayer_Shutdown();
    CDPlayer_SetSongSource(nullptr);
    Controllers_DestroyAccessors();
    Controllers_Shutdown();
    INPUT_setbackend(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }
  static std::vector<uint8_t> Build() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(FEProfiles_Build(&bytes));
    return bytes;
  }
  static FEControllerDeadZoneAccessor& Zone(const char* name) {
    return *AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>(name);
  }
  // Pad 1's X limits set through the chosen pad.
  void SetPad1Limits(int32_t lo, int32_t hi) {
    pads_->SetIndex(1);
    Zone("XAxis.Min").Refresh();
    Zone("XAxis.Max").Refresh();
    Zone("XAxis.Min").SetIndex(lo);
    Zone("XAxis.Max").SetIndex(hi);
    pads_->SetIndex(0);
    Zone("XAxis.Min").Refresh();
    Zone("XAxis.Max").Refresh();
  }
  FECharVectAccessor* pads_ = nullptr;
};

// Part numbers of a list of part records.
template <class List>
std::vector<int16_t> Numbers(const List& parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.push_back(p->number);
  return out;
}

TEST_F(OptionsProfileTest, CarsPartsStockBindingsDeadZonesAndPlayListRoundTrip) {
  // Two cars, the first with a turbo fitted (worn 12.5%) from the stock,
  // which keeps a spare engine.
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::kListRefCarId, {7, 8, 9, 10, 11, 12}));
  auto noCash = [](int64_t) {};
  for (int number : {106, 100}) {
    const Parts_tCarParts* row = CarParts_FindPart(number);
    ASSERT_NE(row, nullptr) << number;
    Parts_Buy(*row, 1950, noCash);
  }
  FEPlayerCar& first = *PlayerInfo_OwnedCars()[0];
  Parts_Install(PartsMarket_Stock()[1].get(), first);
  first.GetParts().back()->wear = 12.5f;
  ASSERT_EQ(Numbers(first.GetParts()).back(), 100);  // a fitted part goes last
  ASSERT_EQ(Numbers(PartsMarket_Stock()), (std::vector<int16_t>{106}));
  // A loaded car's fitted list is in part order (type, then price): the
  // standard engine, the dearer turbo, brakes, gearbox, tyres, body.  So
  // the profile as any later run saves it is the one after a load.
  const std::vector<int16_t> fitted = {106, 100, 101, 102, 103, 105};
  {
    const std::vector<uint8_t> fresh = Build();
    PlayerInfo_Init();
    PartsMarket_Shutdown();
    PartsMarket_Init();
    ASSERT_TRUE(FEProfiles_Apply(fresh.data(), fresh.size()));
    ASSERT_EQ(Numbers(PlayerInfo_OwnedCars()[0]->GetParts()), fitted);
  }

  Controllers_Action("Controller.Horn")->BindInput(FEBinding{kFEBindButton, 2, 6, 0, 0, 0});
  Controllers_Action("Controller.Lights")->BindKey(0x4700, 71, false);
  Controllers_Action("Controller.Brake")->BindInput(FEBinding{kFEBindHat, 1, 33, 0, 5, 0});
  SetPad1Limits(10, 100);
  CDPlayer_Clear();
  for (int32_t n : {2, 0, 2}) CDPlayer_AddSong(n);
  const std::vector<uint8_t> saved = Build();

  // Another state, then the profile again.
  PlayerInfo_Init();
  PartsMarket_Shutdown();
  PartsMarket_Init();
  Controller_SetDefaults(0);
  Zone("XAxis.Min").SetAll(0);
  Zone("XAxis.Max").SetAll(127);
  CDPlayer_ResetList();
  ASSERT_TRUE(FEProfiles_Apply(saved.data(), saved.size()));
  EXPECT_EQ(CDPlayer_PlayList(), (std::vector<int32_t>{2, 0, 2}));
  ASSERT_EQ(PlayerInfo_OwnedCars().size(), 2u);
  EXPECT_EQ(PlayerInfo_OwnedCars()[1]->exterior, 7u);
  EXPECT_EQ(Numbers(PlayerInfo_OwnedCars()[0]->GetParts()), fitted);
  EXPECT_EQ(PlayerInfo_OwnedCars()[0]->GetParts()[1]->wear, 12.5f);
  EXPECT_EQ(Numbers(PartsMarket_Stock()), (std::vector<int16_t>{106}));
  const FEBinding& horn = Controllers_Action("Controller.Horn")->Binding();
  EXPECT_EQ(horn.kind, kFEBindButton);
  EXPECT_EQ(horn.device, 2);
  EXPECT_EQ(horn.input, 6);
  EXPECT_EQ(Controllers_Action("Controller.Lights")->Binding().keyCode, 0x4700);
  EXPECT_EQ(Controllers_Action("Controller.Brake")->Binding().hat, 5);
  // Pad 1's limits only.
  EXPECT_EQ(Zone("XAxis.Min").GetFor(1), 10);
  EXPECT_EQ(Zone("XAxis.Max").GetFor(1), 100);
  EXPECT_EQ(Zone("XAxis.Min").GetFor(0), 0);
  EXPECT_EQ(Zone("XAxis.Max").GetFor(0), 127);
  EXPECT_EQ(Build(), saved);
  EXPECT_TRUE(testing_support::errors().empty());
}

// A profile written by hand with bindings the game could not read, limits
// out of range and a play list longer than the race's.
TEST_F(OptionsProfileTest, HostileEntriesLoadClampedOrUnbound) {
  std::vector<int32_t> songs(50, 1);
  std::vector<int32_t> limits(16, 40);
  limits[0] = -9;
  limits[1] = 1000;
  std::vector<tools::SavSection> sections = tools::SavWriter_SampleSections();
  for (tools::SavSection& s : sections) {
    if (s.name == "CDPlayer") s.payload = tools::SavWriter_PlayList(songs);
    if (s.name == "accessor")
      s.payload = tools::FEAccessorWriter_Section({
          {"Controller.Accel", tools::FEAccessorWriter_Binding(1, 16, 0, -1, 0, 0)},     // device 16
          {"Controller.Brake", tools::FEAccessorWriter_Binding(5, 1, 40, 0, 2, 0)},      // no hat 8
          {"Controller.Horn", tools::FEAccessorWriter_Binding(7, 0, 35, 0, 0, 'h')},     // kind 7
          {"Controller.Lights", tools::FEAccessorWriter_Binding(3, 0, 38, 0, 0, '7')},   // a digit
          {"Controller.Pause", tools::FEAccessorWriter_Binding(2, 15, 31, 0, 0, 0)},     // kept
          {"XAxis.Min", tools::FEAccessorWriter_DeadZone(-4, limits)},
      });
  }
  const std::vector<uint8_t> bytes = tools::SavWriter_Bytes(sections);
  ASSERT_TRUE(FEProfiles_Apply(bytes.data(), bytes.size()));
  EXPECT_EQ(CDPlayer_PlayList().size(), size_t(kCDPlayerMaxSongs));
  for (const char* unbound : {"Controller.Accel", "Controller.Brake", "Controller.Horn", "Controller.Lights"})
    EXPECT_EQ(Controllers_Action(unbound)->Binding().kind, kFEBindNone) << unbound;
  EXPECT_EQ(Controllers_Action("Controller.Pause")->Binding().device, 15);
  EXPECT_EQ(Controllers_Action("Controller.Pause")->SetupValue(), 2u + 31u * (1u << 8) + 15u * (1u << 24));
  FEControllerDeadZoneAccessor& min = Zone("XAxis.Min");
  EXPECT_EQ(min.GetIndex(), 0);
  EXPECT_EQ(min.GetFor(0), 0);
  EXPECT_EQ(min.GetFor(1), 127);
  EXPECT_EQ(min.GetFor(2), 40);
  EXPECT_TRUE(warning_contains("the action is unbound"));
  EXPECT_TRUE(warning_contains("clamped"));
  EXPECT_TRUE(warning_contains("the first 40 are kept"));
}

}  // namespace
