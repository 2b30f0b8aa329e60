// The car set-up page's command screen; see fe_carsetup_screen.h.
#include "frontend/common/screens/fe_carsetup_screen.h"

#include <string>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/fert/window.h"

namespace {

// Edits one owned car's set-up through shared float accessors: the constructor copies the car's
// values into them, and the controls on the page then work on the accessors, not on the car. The
// edited values reach the car when they are saved, before a test drive and when the screen is
// destroyed. Ways off the page that need a complete car first pass the parts check, which shows
// its own message. The update polls the parts list and the car each frame and sets the buttons to
// match.
constexpr const char* kOwnedCar = "OwnedCars.Car";
constexpr const char* kMergedCar = "zMergedList.Car";
constexpr const char* kGameType = "Game.GameType";
constexpr const char* kInstallList = "Parts.InstallList";

template <class T = FEControl>
T* TopChild(const char* name) {
  // The search covers the top screen, which need not be this page, so a missing child or one of
  // another type gives null and callers test for it.
  FERT::Window* top = FEApplication_GetTopScreen();
  const int32_t i = top ? top->FindChild(name) : -1;
  return i < 0 ? nullptr : dynamic_cast<T*>(top->GetChildAt(i));
}

FEPlayerCar* SelectedCar(const char* accessor) {
  auto* a = AccessorRegistry_FindAs<FECarAccessor>(accessor);
  return a ? a->GetSelectedCar() : nullptr;
}

// The stored set-up loses values this close to 0 (a float step's rounding).
float NearZeroAsZero(float v) { return v > -0.0001f && v < 0.0000001f ? 0.0f : v; }

}  // namespace

// Row i of the accessor table belongs to setup[i], so the order of the two must stay the same. The
// loop ends at the shorter of them, and a row whose accessor is not registered is skipped.
void CarSetup_LoadFromCar(FEPlayerCar* car) {
  if (!car) return;
  const auto& rows = CarSetup_AccessorRows();
  for (size_t i = 0; i < rows.size() && i < size_t(kPlayerCarSetupValues); ++i)
    if (auto* a = AccessorRegistry_FindAs<FEFloatAccessor>(rows[i].name)) a->SetValue(car->setup[i]);
}

// The reverse of CarSetup_LoadFromCar, with the same pairing of rows and values. The band taken as
// 0 is lopsided: -0.00005 is stored as 0, while 0.00005 is stored as it is.
void CarSetup_StoreToCar(FEPlayerCar* car) {
  if (!car) return;
  const auto& rows = CarSetup_AccessorRows();
  for (size_t i = 0; i < rows.size() && i < size_t(kPlayerCarSetupValues); ++i)
    if (auto* a = AccessorRegistry_FindAs<FEFloatAccessor>(rows[i].name)) car->setup[i] = NearZeroAsZero(a->GetValue());
}

FECarSetupCallbackList::FECarSetupCallbackList(const char* id) : FECallBackList(id) {
  // car_ is set first because Car(), which the commands and the list rebuild below use, compares
  // against it.
  car_ = SelectedCar(kOwnedCar);
  CarSetup_LoadFromCar(car_);
  AddCommand("SAVESETTINGS", [](FECallBackList* c) {
    if (FEPlayerCar* car = static_cast<FECarSetupCallbackList*>(c)->Car()) {
      // The accessors go into the car before StoreSetup, or the stored set-up would miss the
      // latest edits; the profile is saved last, once the car holds them.
      CarSetup_StoreToCar(car);
      car->StoreSetup();
      FEProfiles_SavePresent();
    }
  });
  AddCommand("LOADSETTINGS", [](FECallBackList* c) {
    if (FEPlayerCar* car = static_cast<FECarSetupCallbackList*>(c)->Car()) {
      car->RestoreSetup();
      CarSetup_LoadFromCar(car);
    }
  });
  AddCommand("DEFAULTSETTINGS", [](FECallBackList* c) {
    if (FEPlayerCar* car = static_cast<FECarSetupCallbackList*>(c)->Car()) {
      car->ResetSetup();
      CarSetup_LoadFromCar(car);
    }
  });
  // The qualified call goes past this class's own GoBack and so past its parts check.
  AddCommand("GOBACKNOVALIDATION", [](FECallBackList* c) { c->FECallBackList::GoBack(); });
  AddCommand("TESTDRIVECHECK", [](FECallBackList* c) { static_cast<FECarSetupCallbackList*>(c)->TestDriveCheck(); });
  AddCommand("INSTALLPART", [](FECallBackList* c) { static_cast<FECarSetupCallbackList*>(c)->FitSelected(true); });
  AddCommand("UNINSTALLPART", [](FECallBackList* c) { static_cast<FECarSetupCallbackList*>(c)->FitSelected(false); });
  if (auto* list = InstallList()) list->Rebuild(Car());
}

FEPartsCarSetupInventoryAccessor* FECarSetupCallbackList::InstallList() {
  return AccessorRegistry_FindAs<FEPartsCarSetupInventoryAccessor>(kInstallList);
}

void FECarSetupCallbackList::FitSelected(bool install) {
  FEPartsCarSetupInventoryAccessor* list = InstallList();
  FEPlayerCar* car = Car();
  if (!list || !car) return;
  // No fitted flag is asked for here, as the command itself says whether to install or uninstall.
  const Parts_tCarParts* part = list->GetSelected(nullptr);
  if (!part) return;
  if (install)
    Parts_Install(part, *car);
  else
    Parts_Uninstall(part, *car);
  list->Rebuild(car);
}

FECarSetupCallbackList::~FECarSetupCallbackList() { CarSetup_StoreToCar(Car()); }

// The car may have left the player's cars since the screen was made (a
// profile loaded over them): then there is no car to set up.
FEPlayerCar* FECarSetupCallbackList::Car() const {
  if (!car_) return nullptr;
  // Only addresses are compared, so car_ is not dereferenced here even when the car it pointed to
  // is gone.
  for (const auto& owned : PlayerInfo_OwnedCars())
    if (owned.get() == car_) return car_;
  return nullptr;
}

bool FECarSetupCallbackList::LacksParts() {
  std::string message;
  const bool lacks = PlayerInfo_CurrentCarLacksParts(
      SelectedCar(kMergedCar), SelectedCar(kOwnedCar), [](int32_t id) { return std::string(FEStrings_Get(id)); },
      &message);
  if (lacks) (new FEDialogOneItemSelfDeleting(message.c_str(), kFEDialogLabelOk))->Open();
  return lacks;
}

void FECarSetupCallbackList::GoBack() {
  if (!LacksParts()) FECallBackList::GoBack();
}
void FECarSetupCallbackList::Quit() {
  if (!LacksParts()) FECallBackList::Quit();
}
void FECarSetupCallbackList::Options() {
  if (!LacksParts()) FECallBackList::Options();
}

void FECarSetupCallbackList::TestDriveCheck() {
  if (LacksParts()) return;
  // The page has not been destroyed at this point, so its destructor has not yet stored the edits;
  // without this line the drive would use the car's older values.
  CarSetup_StoreToCar(Car());
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen("testdrivecarsetup", 1, true);
}

void FECarSetupCallbackList::Update() {
  FECallBackList::Update();
  bool fitted = false;
  FEPartsCarSetupInventoryAccessor* list = InstallList();
  // Without a list or a chosen part, fitted stays false and the branch below for no part decides
  // the buttons.
  const Parts_tCarParts* part = list ? list->GetSelected(&fitted) : nullptr;
  auto* install = TopChild("ID_INSTALLBUTTON");
  auto* uninstall = TopChild("ID_UNINSTALLBUTTON");
  if (part) {
    if (install) fitted ? install->Hide() : install->Show();
    if (uninstall) {
      // Undoes the Disable that an earlier frame without a chosen part may have left on the
      // button.
      uninstall->Enable();
      fitted ? uninstall->Show() : uninstall->Hide();
    }
  } else {
    if (install) install->Hide();
    if (uninstall) {
      uninstall->Show();
      uninstall->Disable();
    }
  }
  if (auto* desc = TopChild("ID_PARTSDESC")) part ? desc->Enable() : desc->Disable();
  FEPlayerCar* car = Car();
  // gearPanel_ doubles as the done flag: until the panel is found the search runs again each
  // frame, and afterwards it is not opened or faded in again.
  if (car && car->model.carClass == kFECarSetupGearPanelClass && !gearPanel_) {
    if ((gearPanel_ = TopChild<FEPanel>("ID_GEARRATIOPANEL"))) {
      if (!gearPanel_->IsOpen()) gearPanel_->Open();
      gearPanel_->FadeIn();
    }
  }
  if (auto* drive = TopChild("ID_TESTDRIVECARSETUP")) {
    // A missing game type accessor counts as not being in the career, so the button is disabled.
    auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>(kGameType);
    if (type && type->GetIndex() == kGameTypeCareer) drive->Enable();
    else drive->Disable();
  }
}

void FECarSetupScreen_Register() {
  FECallBackListRegistry_Register(kFECarSetupId,
                                  [](const char* id) -> FECallBackList* { return new FECarSetupCallbackList(id); });
}
