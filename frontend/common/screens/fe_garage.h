// The garage and its quick fix.
//
// FEQuickFixCallBackList: the ten repair switches "QUICKFIX.ENGINE" ..
// "QUICKFIX.OVERALL" (the car data area's), their bars "ID_BARENGINE" ..
// "ID_BAROVERALL" and the repair command, over the car chosen in
// "OwnedCars.Car".  Commands GOTOQUICKFIX (every switch off) and QUICKFIX
// (repairs the groups switched on when the cash covers them all, else
// dialog 809 and nothing changes).  Each frame: OVERALL switches the others
// off, a bar shows only while its switch is on, a switch whose group costs
// nothing to repair is locked, and "ID_QUICKFIXBUTTON" is enabled while a
// switch is on.
//
// FEGarageCallBackList ("ID_GARAGECBL"), a quick fix too: the player's
// cars, putting one on sale at an asking price typed in a digits-only
// dialog (string 800) and taking it off; selling the last car not already
// on sale is refused (string 60).  Commands SELLCAR, DONTSELLCAR,
// JUMPBACKAYEAR and JUMPFWDAYEAR (the mode lists rebuilt; the career year
// stands), CHEATCASH (50000) and USEDCARREFRESHCHEAT (a market step).
// Each frame its buttons follow the chosen car and whether this is the
// career (game type 4); "ID_CHEATSBUTTON", the way to the cheat commands'
// page, shows only once a cheat code was entered.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/cars/fe_playercar.h"

class FEBoolAccessor;
class FEDialogInputCancel;

constexpr const char* kFEGarageScreenId = "ID_GARAGECBL";
constexpr int32_t kQuickFixGroups = 10;
constexpr int32_t kQuickFixNoCashText = 809;
constexpr int32_t kGarageAskingPriceText = 800;
constexpr int32_t kGarageLastCarText = 60;
constexpr int32_t kGarageAskingPriceDigits = 8;
constexpr int32_t kGarageCheatCash = 50000;

// The switch and the bar of each group, in repair order.
struct QuickFixRow {
  PartGroup group;
  const char* accessor;
  const char* bar;
};
const QuickFixRow (&QuickFix_Rows())[kQuickFixGroups];

class FEQuickFixCallBackList : public FECallBackList {
 public:
  explicit FEQuickFixCallBackList(const char* id);
  void Update() override;

 protected:
  FEBoolAccessor* Toggle(int32_t row);
  void AllOff();
  void Repair();
};

class FEGarageCallBackList : public FEQuickFixCallBackList {
 public:
  explicit FEGarageCallBackList(const char* id);
  ~FEGarageCallBackList() override;
  void Update() override;

  FEDialogInputCancel* AskingPriceDialog() { return askingPrice_.get(); }

 private:
  void SellCar();
  void TakeAskingPrice(FEPlayerCar* car);
  void ShowCarAndTricks(bool hasCar);
  std::unique_ptr<FEDialogInputCancel> askingPrice_;
};

void FEGarage_Register();
