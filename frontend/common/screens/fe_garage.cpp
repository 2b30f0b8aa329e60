// The garage and its quick fix; see fe_garage.h.
#include "frontend/common/screens/fe_garage.h"

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/screens/fe_parts_screens.h"
#include "frontend/fert/window.h"
#include "kiln/cmn/error.h"
#include "support/utility/param_file.h"

namespace {

// The row number is the key that ties the code together: Toggle looks up the switch by it, Update
// the bar, and Repair works from row 0 upward. Overall has to stay in the last row because
// kOverallRow is worked out from the table's size. A row left out would still compile and leave
// null names at the end.
constexpr QuickFixRow kRows[kQuickFixGroups] = {
    {PartGroup::Engine, "QUICKFIX.ENGINE", "ID_BARENGINE"},
    {PartGroup::Brakes, "QUICKFIX.BRAKES", "ID_BARBRAKES"},
    {PartGroup::Transmission, "QUICKFIX.TRANSMISSION", "ID_BARTRANSMISSION"},
    {PartGroup::Suspension, "QUICKFIX.SUSPENSION", "ID_BARSUSPENSION"},
    {PartGroup::Shocks, "QUICKFIX.SHOCKS", "ID_BARSHOCKS"},
    {PartGroup::Bodywork, "QUICKFIX.BODYWORK", "ID_BARBODYWORK"},
    {PartGroup::SwayBars, "QUICKFIX.SWAYBARS", "ID_BARSWAYBARS"},
    {PartGroup::Tyres, "QUICKFIX.TIRES", "ID_BARTIRES"},
    {PartGroup::Cosmetic, "QUICKFIX.COSMETIC", "ID_BARCOSMETIC"},
    {PartGroup::Overall, "QUICKFIX.OVERALL", "ID_BAROVERALL"},
};
constexpr int32_t kOverallRow = kQuickFixGroups - 1;

// Handed to RepairGroup as its payment callback. The amount is added with its sign unchanged, so
// only a negative amount lowers the cash.
void Pay(int64_t amount) { PlayerInfo_AddCash(amount); }

// Null covers three cases: no top screen, no child of that name, and a child that is not an
// FEControl.
FEControl* TopControl(const char* name) {
  FERT::Window* top = FEApplication_GetTopScreen();
  const int32_t i = top ? top->FindChild(name) : -1;
  return i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
}

void ShowControl(const char* name, bool shown) {
  FEControl* control = TopControl(name);
  // Callers run this every frame, so a control already in the wanted state is left alone. With
  // shown true and IsHidden() false, both sides are false and nothing is called.
  if (!control || control->IsHidden() == !shown) return;
  if (shown) control->Show();
  else control->Hide();
}

// Overall is priced as the whole car, so it already contains the other groups. Were Engine at 300
// switched on beside an Overall of 1000, Repair would add up 1300; Update prevents this by
// clearing the other switches while Overall is on.
int64_t GroupCost(const FEPlayerCar& car, PartGroup group, int32_t year) {
  return group == PartGroup::Overall ? car.TotalRepairCost(year) : car.GroupRepairCost(group, year);
}

}  // namespace

const QuickFixRow (&QuickFix_Rows())[kQuickFixGroups] { return kRows; }

// ---- quick fix ----------------------------------------------------------

FEQuickFixCallBackList::FEQuickFixCallBackList(const char* id) : FECallBackList(id) {
  AddCommand("GOTOQUICKFIX", [](FECallBackList* c) { static_cast<FEQuickFixCallBackList*>(c)->AllOff(); });
  AddCommand("QUICKFIX", [](FECallBackList* c) { static_cast<FEQuickFixCallBackList*>(c)->Repair(); });
}

// Null when no bool accessor is registered under the row's name, so callers test the result. The
// row is not range checked and must be 0 to 9.
FEBoolAccessor* FEQuickFixCallBackList::Toggle(int32_t row) {
  return AccessorRegistry_FindAs<FEBoolAccessor>(kRows[row].accessor);
}

void FEQuickFixCallBackList::AllOff() {
  for (int32_t r = 0; r < kQuickFixGroups; ++r)
    if (FEBoolAccessor* t = Toggle(r); t && t->IsTrue()) t->SetIndex(0);
}

// Works in two passes, pricing everything before repairing anything, so a shortfall cannot leave
// the car half repaired. Both passes use the same year.
void FEQuickFixCallBackList::Repair() {
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  if (!car) return;
  const int32_t year = Career_GetYear();
  int64_t total = 0;
  for (int32_t r = 0; r < kQuickFixGroups; ++r)
    if (FEBoolAccessor* t = Toggle(r); t && t->IsTrue()) total += GroupCost(*car, kRows[r].group, year);
  // Cash equal to the total is enough. With 500 in cash and groups at 300 and 250, the total of
  // 550 opens the dialog, and the early return leaves the switches as the player set them.
  if (int64_t(PlayerInfo_GetCash()) < total) {
    (new FEDialogOneItemSelfDeleting(kQuickFixNoCashText, kFEDialogLabelOk))->Open();
    return;
  }
  for (int32_t r = 0; r < kQuickFixGroups; ++r)
    if (FEBoolAccessor* t = Toggle(r); t && t->IsTrue()) car->RepairGroup(kRows[r].group, year, Pay);
  AllOff();
}

void FEQuickFixCallBackList::Update() {
  FECallBackList::Update();
  FEBoolAccessor* overall = Toggle(kOverallRow);
  // Done before the loop below, so the bars and the button already reflect the cleared switches in
  // this same frame.
  if (overall && overall->IsTrue()) {
    for (int32_t r = 0; r < kOverallRow; ++r)
      if (FEBoolAccessor* t = Toggle(r); t && t->IsTrue()) t->SetIndex(0);
  }
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  const int32_t year = Career_GetYear();
  bool anyOn = false;
  for (int32_t r = 0; r < kQuickFixGroups; ++r) {
    FEBoolAccessor* t = Toggle(r);
    if (!t) continue;
    ShowControl(kRows[r].bar, t->IsTrue());
    // Without a car there is nothing to price, and each switch keeps the lock state it last had.
    if (car) {
      if (GroupCost(*car, kRows[r].group, year) == 0) t->Lock();
      else t->Unlock();
    }
    anyOn = anyOn || t->IsTrue();
  }
  FEScreens_EnableControl("ID_QUICKFIXBUTTON", anyOn);
}

// ---- garage -------------------------------------------------------------

FEGarageCallBackList::FEGarageCallBackList(const char* id)
    : FEQuickFixCallBackList(id),
      askingPrice_(std::make_unique<FEDialogInputCancel>(kGarageAskingPriceText, 1, kGarageAskingPriceDigits, 0, 0)) {
  AddCommand("SELLCAR", [](FECallBackList* c) { static_cast<FEGarageCallBackList*>(c)->SellCar(); });
  // Acts on the car chosen when the command runs, and does nothing if there is none.
  AddCommand("DONTSELLCAR", [](FECallBackList*) {
    if (FEPlayerCar* car = FEParts_CurrentOwnedCar()) UsedCarMarket_Withdraw(car);
  });
  // The career year does not move: only the lists are made again.
  AddCommand("JUMPBACKAYEAR", [](FECallBackList*) { CarList_RebuildModeLists(); });
  AddCommand("JUMPFWDAYEAR", [](FECallBackList*) { CarList_RebuildModeLists(); });
  AddCommand("CHEATCASH", [](FECallBackList*) { PlayerInfo_AddCash(kGarageCheatCash); });
  AddCommand("USEDCARREFRESHCHEAT", [](FECallBackList*) { UsedCarMarket_Step(Career_GetYear()); });
}

// Defined here because the header only forward declares FEDialogInputCancel, and unique_ptr needs
// the complete type to delete it.
FEGarageCallBackList::~FEGarageCallBackList() = default;

// Selling needs another car that stays: more than one listed car not
// already on sale.
void FEGarageCallBackList::SellCar() {
  auto* owned = AccessorRegistry_FindAs<FEPositionableAccessor>("OwnedCars.Car");
  // Refreshed first so that the count below is current.
  if (owned) owned->Refresh();
  const int64_t listed = owned ? owned->GetCount() : 0;
  const int64_t onSale = int64_t(UsedCarMarket_OnSaleList().size());
  // Three listed cars with two on sale leave 1, which is refused; with one on sale they leave 2,
  // and the price dialog opens. A missing accessor counts as no cars and is refused too.
  if (listed - onSale > 1) {
    // Only opens the dialog; TakeAskingPrice collects the answer from Update in a later frame.
    askingPrice_->OpenClearing(true);
  } else {
    (new FEDialogOneItemSelfDeleting(kGarageLastCarText, kFEDialogLabelOk))->Open();
  }
}

// The typed price puts the car on sale, and the market steps at once so
// offers can come.  The field takes digits only; the number is read as a
// set-up value is (so "0x2710" would be 10000).
void FEGarageCallBackList::TakeAskingPrice(FEPlayerCar* car) {
  // Any result other than 1 drops the answer, as do an empty field or no chosen car below.
  if (!askingPrice_->TakeAnswered() || askingPrice_->GetResult() != 1) return;
  const char* text = askingPrice_->GetInputText();
  if (!text[0] || !car) return;
  const int32_t price = Param_ParseInt(text);
  // Zero is accepted as a price. Eight decimal digits reach at most 99999999, which fits an
  // int32_t.
  if (price < 0) {
    KILN_WARNING("FEGarageCallBackList - asking price %s refused\n", text);
    return;
  }
  // The save comes last, after both the listing and the market step.
  UsedCarMarket_PutUpForSale(car, price);
  UsedCarMarket_Step(Career_GetYear());
  FEProfiles_SavePresent();
}

// The chosen car's compare and showcase need a car; the tricks page (the
// cheat commands) shows once a cheat code was entered.
void FEGarageCallBackList::ShowCarAndTricks(bool hasCar) {
  for (const char* name : {"ID_GARAGECOMPARE", "ID_GARAGESHOWCASE"}) FEScreens_EnableControl(name, hasCar);
  ShowControl("ID_CHEATSBUTTON", FECheatCodes_AnyActive());
}

void FEGarageCallBackList::Update() {
  FEQuickFixCallBackList::Update();
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  const bool hasCar = car != nullptr;
  // Tests the pointer first, since car may be null here.
  const bool onSale = car && car->forSale;
  const bool career = FEGame_GetGameType() == kFEGameTypeCareerTournament;
  for (const char* name : {"ID_CHOOSECARBOX", "ID_CARSETUP", "ID_PAINTBUTTON", "ID_SETTINGSBUTTON"})
    FEScreens_EnableControl(name, hasCar);
  ShowCarAndTricks(hasCar);
  FEScreens_EnableControl("ID_USEDCARSBUTTON", career);
  FEScreens_EnableControl("ID_NEWCARSBUTTON", career);
  FEScreens_EnableControl("ID_PARTSBUTTON", hasCar && career);
  FEScreens_EnableControl("ID_REPAIRBUTTONGARAGE", hasCar && career);
  // In the career the sell and remove buttons take turns, depending on whether the car is on sale.
  // Outside it the sell button stays visible but disabled.
  if (career) {
    ShowControl("ID_REMOVEFMBUTTON", onSale);
    FEScreens_EnableControl("ID_SELLCARBUTTON", hasCar);
    ShowControl("ID_SELLCARBUTTON", !onSale);
  } else {
    ShowControl("ID_REMOVEFMBUTTON", false);
    ShowControl("ID_SELLCARBUTTON", true);
    FEScreens_EnableControl("ID_SELLCARBUTTON", false);
  }
  // Runs after the buttons are set, so a car put on sale here changes them on the next frame.
  TakeAskingPrice(car);
}

// Registers a factory only; a list is built when the registry calls it. The explicit return type
// makes the lambda yield the base pointer.
void FEGarage_Register() {
  FECallBackListRegistry_Register(kFEGarageScreenId,
                                  [](const char* id) -> FECallBackList* { return new FEGarageCallBackList(id); });
}
