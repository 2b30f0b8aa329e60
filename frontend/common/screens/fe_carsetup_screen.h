// The car set-up page's command screen ("ID_CARSETUP"): the 17 set-up
// values of the owned car chosen in "OwnedCars.Car" when the screen is made,
// through the accessors of "Car Setup Info" (fe_cardata.h).
//
//   SAVESETTINGS        the accessors into the car, then the car keeps them
//                       as its stored set-up
//   LOADSETTINGS        the stored set-up back into the car and the accessors
//   DEFAULTSETTINGS     the default set-up into the car and the accessors
//                       (the stored one is kept)
//   GOBACKNOVALIDATION  back without the parts check
//   TESTDRIVECHECK      the values into the car, then the test-drive page in
//                       a new layer
//   INSTALLPART         the part chosen in "Parts.InstallList" fitted to
//                       the car (Parts_Install), then the list rebuilt
//   UNINSTALLPART       the part chosen there back to the stock
//                       (Parts_Uninstall), then the list rebuilt; with no
//                       part chosen neither does anything
//   GOBACK, QUIT, OPTIONS, TESTDRIVECHECK do nothing but show the
//   missing-parts message (FE string 650 and the parts' names) while the
//   current car lacks a standard part.
//
// Every frame: a car of class 504 opens and fades in the page's
// "ID_GEARRATIOPANEL" (once); "ID_TESTDRIVECARSETUP" is enabled only in
// the career (game type 4); "ID_PARTSDESC" is enabled with a part chosen;
// a stock part chosen shows "ID_INSTALLBUTTON", a fitted one
// "ID_UNINSTALLBUTTON" (enabled), the other button hidden; without a part
// chosen "ID_INSTALLBUTTON" is hidden and "ID_UNINSTALLBUTTON" shown
// disabled.  The list is rebuilt for the car when the screen is made.  Leaving the page keeps
// the edited values in the car.  Without an owned car the commands change
// nothing.  Main thread only.
#pragma once

#include <cstdint>

#include "frontend/common/app/fe_callbacklist.h"

class FEPanel;
class FEPartsCarSetupInventoryAccessor;
class FEPlayerCar;

constexpr const char* kFECarSetupId = "ID_CARSETUP";
// The model class whose cars have the gear-ratio panel.
constexpr int32_t kFECarSetupGearPanelClass = 504;

// Each of the 17 set-up accessors from the car's value (the nearest step).
void CarSetup_LoadFromCar(FEPlayerCar* car);
// Each accessor's value into the car (values within a hair of 0 as 0).
void CarSetup_StoreToCar(FEPlayerCar* car);

class FECarSetupCallbackList : public FECallBackList {
 public:
  explicit FECarSetupCallbackList(const char* id);
  ~FECarSetupCallbackList() override;
  void Update() override;
  void GoBack() override;
  void Quit() override;
  void Options() override;

  // The car being set up while the player still owns it, else null.
  FEPlayerCar* Car() const;
  FEPanel* GearPanel() const { return gearPanel_; }

 private:
  // True (after showing the message) when the current car lacks a part.
  bool LacksParts();
  void TestDriveCheck();
  // INSTALLPART (true) and UNINSTALLPART (false).
  void FitSelected(bool install);
  static FEPartsCarSetupInventoryAccessor* InstallList();
  FEPlayerCar* car_ = nullptr;
  FEPanel* gearPanel_ = nullptr;
};

// Adds "ID_CARSETUP" to the command-screen registration table.
void FECarSetupScreen_Register();
