// The parts screens' command screens:
//
//   "ID_BUYPARTSCBL"   FEPurchasePartsCBL: parts for the current owned car
//                      and parts of the stock go into the basket
//                      ("Parts.ShoppingList") from the parts list
//                      ("Parts.AllParts"), then are bought and sold in one
//                      go.  Commands BUYPARTCALLBACK, SELLPARTCALLBACK,
//                      CLEARLISTCALLBACK, REMOVEITEMCALLBACK,
//                      PURCHASECALLBACK.
//   "IDS_ADVREPAIRCBL" FEPartsRepairCBL: worn parts of the current owned car
//                      ("Parts.OwnedDamageRepairList") go into the repair
//                      list ("Parts.RepairShoppingList") to be repaired or
//                      replaced, paid in one go.  Commands fixpart,
//                      replacepart, clearlist, removeitem, acceptlist.
//
// A screen made for another owned car than the last one its list served
// empties that list.  Every frame each enables its buttons (controls of the
// top page; a missing one is skipped) from the selections and the lists.
// Main thread only.
#pragma once

#include "frontend/common/app/fe_callbacklist.h"

class FEPartsAllPartsAccessor;
class FEPartsShoppingBasket;
class FEPartsDamageRepairAccessor;
class FEPartsDamageRepairShoppingList;

constexpr const char* kFEBuyPartsScreenId = "ID_BUYPARTSCBL";
constexpr const char* kFEAdvRepairScreenId = "IDS_ADVREPAIRCBL";

class FEPurchasePartsCBL : public FECallBackList {
 public:
  explicit FEPurchasePartsCBL(const char* id);
  void Update() override;

 private:
  void AddSelected(bool buying);
  FEPartsAllPartsAccessor* parts_ = nullptr;
  FEPartsShoppingBasket* basket_ = nullptr;
};

class FEPartsRepairCBL : public FECallBackList {
 public:
  explicit FEPartsRepairCBL(const char* id);
  void Update() override;

 private:
  void AddSelected(bool replace);
  FEPartsDamageRepairAccessor* damage_ = nullptr;
  FEPartsDamageRepairShoppingList* list_ = nullptr;
};

// Adds both IDs to the command-screen registration table.
void FEPartsScreens_Register();

// Enables or disables a control of the top page by name (nothing when the
// page lacks it).
void FEScreens_EnableControl(const char* name, bool enabled);
