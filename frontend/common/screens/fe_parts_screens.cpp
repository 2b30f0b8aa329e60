// The parts screens' command screens; see fe_parts_screens.h.
#include "frontend/common/screens/fe_parts_screens.h"

#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/fert/window.h"

void FEScreens_EnableControl(const char* name, bool enabled) {
  FERT::Window* top = FEApplication_GetTopScreen();
  // No top screen and an unknown name both give -1, so one null check covers these cases and a
  // child that is not an FEControl.
  const int32_t i = top ? top->FindChild(name) : -1;
  auto* control = i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
  if (!control) return;
  if (enabled) control->Enable();
  else control->Disable();
}

// ---- purchase -----------------------------------------------------------

FEPurchasePartsCBL::FEPurchasePartsCBL(const char* id) : FECallBackList(id) {
  // Either accessor may be missing from the registry, so the commands and Update test the pointers
  // before using them.
  parts_ = AccessorRegistry_FindAs<FEPartsAllPartsAccessor>("Parts.AllParts");
  basket_ = AccessorRegistry_FindAs<FEPartsShoppingBasket>("Parts.ShoppingList");
  if (parts_) parts_->Reset();
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  // The basket outlives the screen and remembers the car it was filled for. Coming back with the
  // same car keeps the entries; with another car they are dropped, since they were chosen for the
  // previous one. Cars are compared by address.
  if (basket_ && basket_->LastCar() != car) {
    basket_->Clear();
    basket_->SetLastCar(car);
  }
  // Casts the list handed to a command back to this class, so the commands must be run with the
  // screen that added them.
  auto self = [](FECallBackList* c) { return static_cast<FEPurchasePartsCBL*>(c); };
  AddCommand("BUYPARTCALLBACK", [self](FECallBackList* c) { self(c)->AddSelected(true); });
  AddCommand("SELLPARTCALLBACK", [self](FECallBackList* c) { self(c)->AddSelected(false); });
  AddCommand("CLEARLISTCALLBACK", [self](FECallBackList* c) {
    if (self(c)->basket_) self(c)->basket_->Clear();
  });
  AddCommand("REMOVEITEMCALLBACK", [self](FECallBackList* c) {
    FEPartsShoppingBasket* basket = self(c)->basket_;
    // Without a chosen entry there is no index to remove. Unsetting the selection afterwards means
    // that a second press needs a new choice.
    if (!basket || !basket->IsSet()) return;
    basket->RemoveItem(basket->GetIndex());
    basket->Unset();
  });
  AddCommand("PURCHASECALLBACK", [self](FECallBackList* c) {
    if (self(c)->basket_) self(c)->basket_->Purchase();
  });
}

// Buying and selling share this path and differ just in the flag stored with the entry. No money
// or parts are handled here; that waits for PURCHASECALLBACK. Dropping the selection makes the
// next Update switch the buy and sell buttons off until another part is chosen.
void FEPurchasePartsCBL::AddSelected(bool buying) {
  if (!parts_ || !basket_) return;
  const Parts_tCarParts* part = parts_->GetSelectedPart(nullptr);
  if (!part) return;
  basket_->AddItem(part, buying, nullptr);
  parts_->Unset();
}

void FEPurchasePartsCBL::Update() {
  FECallBackList::Update();
  bool market = false;
  // The call also reports through its argument whether the part is on the market side of the list.
  // The flag starts as false, so it has a value even without a parts list.
  const Parts_tCarParts* part = parts_ ? parts_->GetSelectedPart(&market) : nullptr;
  const bool hasEntries = basket_ && basket_->GetCount() > 0;
  FEScreens_EnableControl("ID_PARTSDESC", part != nullptr);
  // Buy and sell exclude each other: a market part enables buy and the description, any other part
  // enables sell, and with no part all three are off.
  FEScreens_EnableControl("ID_BUYPARTBUTTON", part && market);
  FEScreens_EnableControl("ID_PARTDESCRIPBUTTON", part && market);
  FEScreens_EnableControl("ID_SELLPARTBUTTON", part && !market);
  FEScreens_EnableControl("ID_CLEARLIST", hasEntries);
  FEScreens_EnableControl("ID_PURCHASEPART", hasEntries);
  FEScreens_EnableControl("ID_REMOVEFROMLIST", basket_ && basket_->IsSet());
}

// ---- repair -------------------------------------------------------------

FEPartsRepairCBL::FEPartsRepairCBL(const char* id) : FECallBackList(id) {
  damage_ = AccessorRegistry_FindAs<FEPartsDamageRepairAccessor>("Parts.OwnedDamageRepairList");
  list_ = AccessorRegistry_FindAs<FEPartsDamageRepairShoppingList>("Parts.RepairShoppingList");
  FEPlayerCar* car = FEParts_CurrentOwnedCar();
  // The same rule as for the basket: the list survives the screen and is emptied when the current
  // car is not the one it was filled for.
  if (list_ && list_->LastCar() != car) {
    list_->Clear();
    list_->SetLastCar(car);
  }
  auto self = [](FECallBackList* c) { return static_cast<FEPartsRepairCBL*>(c); };
  AddCommand("fixpart", [self](FECallBackList* c) { self(c)->AddSelected(false); });
  AddCommand("replacepart", [self](FECallBackList* c) { self(c)->AddSelected(true); });
  AddCommand("clearlist", [self](FECallBackList* c) {
    if (self(c)->list_) self(c)->list_->Clear();
  });
  AddCommand("removeitem", [self](FECallBackList* c) {
    if (!self(c)->list_) return;
    // The list removes its own selected entry, so no index is passed. Unsetting it then lets
    // Update switch ID_REMOVEITEM off.
    self(c)->list_->RemoveSelected();
    self(c)->list_->Unset();
  });
  AddCommand("acceptlist", [self](FECallBackList* c) {
    if (self(c)->list_) self(c)->list_->Accept();
  });
}

// Notes a repair or, with the flag set, a replacement of the chosen part. The work is done by
// acceptlist. The selection is dropped, so another press adds nothing until a part is chosen
// again.
void FEPartsRepairCBL::AddSelected(bool replace) {
  if (!damage_ || !list_) return;
  Parts_tCarParts* part = damage_->GetSelectedPart();
  if (!part) return;
  list_->AddItem(part, replace);
  damage_->Unset();
}

void FEPartsRepairCBL::Update() {
  FECallBackList::Update();
  // Fixing and replacing need the same thing, a selected part, so one test drives both buttons.
  const bool chosen = damage_ && damage_->GetSelectedPart();
  const bool hasEntries = list_ && list_->GetCount() > 0;
  FEScreens_EnableControl("ID_FIXPART", chosen);
  FEScreens_EnableControl("ID_REPLACEPART", chosen);
  FEScreens_EnableControl("ID_CLEARLIST", hasEntries);
  FEScreens_EnableControl("ID_ACCEPT", hasEntries);
  FEScreens_EnableControl("ID_REMOVEITEM", list_ && list_->IsSet());
}

void FEPartsScreens_Register() {
  FECallBackListRegistry_Register(kFEBuyPartsScreenId,
                                  [](const char* id) -> FECallBackList* { return new FEPurchasePartsCBL(id); });
  FECallBackListRegistry_Register(kFEAdvRepairScreenId,
                                  [](const char* id) -> FECallBackList* { return new FEPartsRepairCBL(id); });
}
