// The car shop's command screens; see fe_shop_screens.h.
#include "frontend/common/screens/fe_shop_screens.h"

#include <string>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/fert/window.h"
#include "support/utility/param_file.h"

namespace {

constexpr const char* kDealerCar = "DealerCar.Car";
constexpr const char* kDealerColour = "DealerCar.Colour";
constexpr const char* kDealerInterior = "DealerCar.IntColour";
constexpr const char* kUsedCar = "UsedCar.Car";
constexpr const char* kOwnedCar = "OwnedCars.Car";
// The order is exterior, interior, first stripe, second stripe. The arrays in ReadCar and WriteCar
// are matched to it by index, so all three must change together.
constexpr const char* kPaintColours[4] = {"OwnedCar.ExtColour", "OwnedCar.IntColour", "OwnedCar.S1Colour",
                                          "OwnedCar.S2Colour"};
constexpr const char* kPackage = "OwnedCar.PackageNum";
constexpr const char* kDecal = "OwnedCar.DecalNum";

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}

// Gives null for a null window, an unknown name or a child of another type, so callers need a
// single check.
template <class T = FEControl>
T* Child(FERT::Window* window, const char* name) {
  if (!window) return nullptr;
  const int32_t i = window->FindChild(name);
  return i < 0 ? nullptr : dynamic_cast<T*>(window->GetChildAt(i));
}

FEControl* TopChild(const char* name) { return Child(FEApplication_GetTopScreen(), name); }

void SetEnabled(const char* name, bool enabled) {
  if (FEControl* c = TopChild(name)) {
    if (enabled) c->Enable();
    else c->Disable();
  }
}
void SetShown(const char* name, bool shown) {
  if (FEControl* c = TopChild(name)) {
    if (shown) c->Show();
    else c->Hide();
  }
}

// The car lists a purchase changes are counted again.
void RefreshCarLists() {
  // Lists that are not registered are skipped.
  for (const char* name : {kOwnedCar, kUsedCar, "zMergedList.Car"})
    if (auto* a = Find<FEPositionableAccessor>(name)) a->Refresh();
}

}  // namespace

// ---- Compare source ------------------------------------------------------------

void FEShopScreens_BindSourceCommands(FECallBackList* screen) {
  struct Source {
    const char* suffix;
    const char* accessor;
  };
  static const Source kSources[] = {{"DEALERCAR", kDealerCar},
                                    {"GENERICCAR", "GenericCar.Car"},
                                    {"OWNEDCAR", kOwnedCar},
                                    {"USEDCAR", kUsedCar},
                                    {"MERGEDCAR", "zMergedList.Car"}};
  // Every source gets two commands, such as "SHOWCASE.USEDCAR" and "CARCOMPARE.USEDCAR", ten in
  // all.
  for (const Source& s : kSources) {
    // Both words choose the source; the showcase also loads the model's
    // sheet and texts.
    for (const char* prefix : {"SHOWCASE.", "CARCOMPARE."}) {
      const std::string command = std::string(prefix) + s.suffix;
      // The command keeps just the accessor's name, a string literal that lives as long as the
      // program. The accessor itself is looked up when the command runs, so it need not exist when
      // the screen is made.
      const char* accessor = s.accessor;
      // The first letter is enough to tell the two prefixes apart.
      const bool showcase = prefix[0] == 'S';
      screen->AddCommand(command.c_str(), [accessor, showcase](FECallBackList*) {
        auto* car = Find<FECarAccessor>(accessor);
        if (!car) return;
        if (showcase) Showcase_Load(car->GetSelectedModel());
        CarCompare_SetSource(car);
      });
    }
  }
}

// ---- Dealership ----------------------------------------------------------------

FEDealershipCallbackList::FEDealershipCallbackList(const char* id) : FECallBackList(id) {
  AddCommand("BUYCAR", [](FECallBackList* c) { static_cast<FEDealershipCallbackList*>(c)->BuyCar(); });
  AddCommand("TESTDRIVE", [](FECallBackList*) {});
  AddCommand("DEALERCARDEC", [](FECallBackList*) {
    if (auto* dealer = Find<FEPositionableAccessor>(kDealerCar)) dealer->PrevWrap();
  });
  AddCommand("DEALERCARINC", [](FECallBackList*) {
    if (auto* dealer = Find<FEPositionableAccessor>(kDealerCar)) dealer->NextWrap();
  });
  // Both colour indexes are set to the values they already have, so what matters is the effect of
  // SetIndex, not a new choice.
  for (const char* name : {kDealerColour, kDealerInterior})
    if (auto* colour = Find<FEPositionableAccessor>(name)) colour->SetIndex(colour->GetIndex());
  // The price the page shows ("Tournament.Data" DEALERCARPRICE) is this list's.
  Tournament_SetDealerCarSource([]() -> const CarListEntry* {
    auto* dealer = Find<FEGenericCarAccessor>(kDealerCar);
    return dealer ? dealer->GetSelectedModel() : nullptr;
  });
}

// Pairs with the constructor: once the page is gone, the dealer list no longer supplies the price.
FEDealershipCallbackList::~FEDealershipCallbackList() { Tournament_SetDealerCarSource(nullptr); }

// The chosen model in the chosen body and interior colours, with the
// stripes of its first scheme, package 0 and no race number.  The player
// info refuses (with its dialog) a purchase the cash or the garage cannot
// take.
void FEDealershipCallbackList::BuyCar() {
  auto* dealer = Find<FEGenericCarAccessor>(kDealerCar);
  const CarListEntry* model = dealer ? dealer->GetSelectedModel() : nullptr;
  if (!model) return;
  PlayerCarChoice choice;
  choice.exterior = dealer->GetExteriorColour();
  choice.interior = dealer->GetInteriorColour();
  // A model without colour schemes has no first entry to read, so the stripes keep the defaults of
  // PlayerCarChoice.
  if (model->exteriorCount > 0) {
    choice.stripe1 = model->exterior[0].stripe1;
    choice.stripe2 = model->exterior[0].stripe2;
  }
  // A refused purchase ends here, with the lists and the saved profile untouched. After an
  // accepted one the lists are refreshed first and the profile is then saved.
  if (!PlayerInfo_BuyDealerCar(*model, choice)) return;
  RefreshCarLists();
  FEProfiles_SavePresent();
}

// ---- Used cars -----------------------------------------------------------------

namespace {
constexpr const char* kShowPartsButton = "ID_SHOWPARTSBUTTON";
constexpr const char* kShowDamageButton = "ID_SHOWDAMAGEBUTTON";
constexpr const char* kDamagePanel = "ID_USEDCARDAMAGEPANEL";
constexpr const char* kPartsPanel = "ID_PARTSPANEL";
constexpr const char* kPartsBox = "ID_PARTSBOX";

// A missing accessor counts as an empty stock, which makes Update switch the buying controls off.
int32_t StockCount() {
  auto* used = Find<FEOwnedCarAccessor>(kUsedCar);
  return used ? used->Size() : 0;
}
}  // namespace

FEUsedCarCallbackList::FEUsedCarCallbackList(const char* id) : FECallBackList(id) {
  AddCommand("BUYCAR", [](FECallBackList* c) { static_cast<FEUsedCarCallbackList*>(c)->BuyCar(); });
  AddCommand("TESTDRIVE", [](FECallBackList*) {});
  AddCommand("SHOWPARTS", [](FECallBackList* c) { static_cast<FEUsedCarCallbackList*>(c)->ShowParts(true); });
  AddCommand("SHOWDAMAGE", [](FECallBackList* c) { static_cast<FEUsedCarCallbackList*>(c)->ShowParts(false); });
  // The page begins with the damage view: the damage panel and the button leading to the parts are
  // shown, and the controls of the parts view are hidden.
  SetShown(kShowPartsButton, true);
  SetShown(kDamagePanel, true);
  for (const char* name : {"ID_Used3DCar", "ID_GREYRECT", kPartsPanel, kPartsBox, kShowDamageButton})
    SetShown(name, false);
}

FEUsedCarCallbackList::~FEUsedCarCallbackList() {
  // The panels were opened by FindPanels and are closed here but not deleted, as this screen does
  // not own them. Either is null if the page never offered it.
  if (parts_) parts_->Close();
  if (damage_) damage_->Close();
}

void FEUsedCarCallbackList::BuyCar() {
  auto* used = Find<FEOwnedCarAccessor>(kUsedCar);
  // With an empty stock there is no car to select, so this must be tested before GetSelectedCar.
  if (!used || used->Size() == 0) return;
  if (!PlayerInfo_BuyUsedCar(used->GetSelectedCar())) return;
  RefreshCarLists();
  FEProfiles_SavePresent();
}

// The parts view and the damage view exclude each other, and each shows the button that leads to
// the other. The controls are switched by name, and the panels also through their pointers, which
// may still be null. The flag set at the end is what Update uses to keep the view in place.
void FEUsedCarCallbackList::ShowParts(bool show) {
  SetShown(kShowPartsButton, !show);
  SetShown(kDamagePanel, !show);
  SetShown(kPartsPanel, show);
  SetShown(kPartsBox, show);
  SetShown(kShowDamageButton, show);
  if (parts_) {
    if (show) parts_->ShowNow();
    else parts_->HideNow();
  }
  if (damage_) {
    if (show) damage_->HideNow();
    else damage_->ShowNow();
  }
  showingParts_ = show;
}

void FEUsedCarCallbackList::Update() {
  FECallBackList::Update();
  const bool stock = StockCount() > 0;
  for (const char* name : {"ID_BUYCARBUTTON", "ID_TESTDRIVEUSEDBUTTON", "ID_CHOOSEUSEDBOX"}) SetEnabled(name, stock);
  // The view is set again every frame from showingParts_. With the parts showing, the parts panel,
  // its box and the damage button are visible, while the damage panel and the parts button are
  // hidden.
  if (stock) {
    const bool s = showingParts_;
    SetShown(kShowPartsButton, !s);
    SetShown(kDamagePanel, !s);
    SetShown(kPartsPanel, s);
    SetShown(kPartsBox, s);
    SetShown(kShowDamageButton, s);
    // Needed after the stock was empty: the other branch disables the parts button, and this line
    // makes it usable again.
    SetEnabled(s ? kShowDamageButton : kShowPartsButton, true);
    SetEnabled("ID_TESTDRIVEUSEDBUTTON", true);
    SetEnabled("ID_BUYUSEDBUTTON", true);
  } else {
    // With nothing in stock the parts button stays visible but disabled, and the button back to
    // the damage view is hidden. The panels are left as they are.
    SetShown(kShowDamageButton, false);
    SetShown(kShowPartsButton, true);
    for (const char* name : {kShowPartsButton, "ID_TESTDRIVEUSEDBUTTON", "ID_BUYUSEDBUTTON"}) SetEnabled(name, false);
  }
  // The sample page's showcase of the chosen stock car needs one.
  SetEnabled("ID_USEDSHOWCASE", stock);
  // Comes last, so on the frame where the panels are first found the parts box it hides stays
  // hidden.
  FindPanels();
}

// Each panel is opened and put into its first state once, when it is found. The null checks matter
// because Update calls this every frame: without them the parts panel would be hidden again right
// after the player asked for it.
void FEUsedCarCallbackList::FindPanels() {
  if (!parts_) {
    if ((parts_ = Child<FEPanel>(FEApplication_GetTopScreen(), kPartsPanel))) {
      parts_->Open();
      parts_->HideNow();
      SetShown(kPartsBox, false);
    }
  }
  if (!damage_) {
    if ((damage_ = Child<FEPanel>(FEApplication_GetTopScreen(), kDamagePanel))) {
      damage_->Open();
      damage_->ShowNow();
    }
  }
}

// ---- Paint shop ----------------------------------------------------------------

int32_t FEPaintShop_DecalFromText(const char* text) {
  // An empty answer gives -1 without going to the parser, and TakeDecalAnswer stores that value
  // like any other.
  if (!text || !*text) return -1;
  return Param_ParseInt(text);
}

FEPaintShopCBL::FEPaintShopCBL(const char* id) : FECallBackList(id) {
  AddCommand("CHANGEDECAL", [](FECallBackList* c) { static_cast<FEPaintShopCBL*>(c)->AskDecal(); });
}

FEPaintShopCBL::~FEPaintShopCBL() = default;

void FEPaintShopCBL::AskDecal() {
  // Destroys an earlier dialog before the next is made. Assignment alone would build the new one
  // while the old still existed.
  decal_.reset();
  decal_ = std::make_unique<FEDialogInputCancel>(kFEPaintShopDecalText, 1, kFEPaintShopDecalDigits, 0, 0);
  decal_->OpenClearing(true);
}

// A car chosen since the last frame: its paint becomes the accessors'.
void FEPaintShopCBL::ReadCar(FEPlayerCar* car) {
  // Same order as kPaintColours, because the loop pairs the two by index.
  const uint32_t colours[4] = {car->exterior, car->interior, car->stripe1, car->stripe2};
  for (int i = 0; i < 4; ++i)
    if (auto* a = Find<FEColourAccessor>(kPaintColours[i])) a->SetCurrentColour(colours[i]);
  if (auto* package = Find<FEPositionableAccessor>(kPackage)) package->SetIndex(car->package);
  if (auto* decal = Find<FEIntAccessor>(kDecal)) decal->SetValue(car->raceNumber);
}

void FEPaintShopCBL::TakeDecalAnswer() {
  // An answer is taken once. Any result other than 1 uses it up and leaves the race number
  // unchanged. The dialog object is kept until the next AskDecal or the end of the screen.
  if (!decal_ || !decal_->TakeAnswered() || decal_->GetResult() != 1) return;
  if (auto* decal = Find<FEIntAccessor>(kDecal)) decal->SetValue(FEPaintShop_DecalFromText(decal_->GetInputText()));
}

// Every change of a paint control reaches the car at once.
void FEPaintShopCBL::WriteCar(FEPlayerCar* car) {
  // Pointers to the car's own fields, in the order of kPaintColours. A field whose accessor is
  // missing keeps its value.
  uint32_t* colours[4] = {&car->exterior, &car->interior, &car->stripe1, &car->stripe2};
  for (int i = 0; i < 4; ++i)
    if (auto* a = Find<FEColourAccessor>(kPaintColours[i])) *colours[i] = a->GetCurrentColour();
  // An unset package selection has no index worth storing, so the car keeps its package.
  if (auto* package = Find<FEPositionableAccessor>(kPackage); package && package->IsSet())
    car->package = package->GetIndex();
  if (auto* decal = Find<FEIntAccessor>(kDecal)) car->raceNumber = decal->GetValue();
}

void FEPaintShopCBL::Update() {
  FECallBackList::Update();
  auto* owned = Find<FEOwnedCarAccessor>(kOwnedCar);
  FEPlayerCar* car = owned ? owned->GetSelectedCar() : nullptr;
  // Without a car nothing is read or written, and an answered decal dialog waits until there is
  // one.
  if (!car) return;
  // A newly chosen car must be read before WriteCar runs, or it would get the paint of the
  // previous one: going from a red car to a blue one would turn the blue one red. Cars are told
  // apart by address.
  if (car != lastCar_) {
    lastCar_ = car;
    ReadCar(car);
  }
  // Sits between reading and writing on purpose. Before ReadCar the answer could be overwritten by
  // the car's old number; after WriteCar it would reach the car a frame late.
  TakeDecalAnswer();
  WriteCar(car);
}

// ---- Registration --------------------------------------------------------------

void FEShopScreens_Register() {
  // Each ID gets a factory that makes a new screen whenever it is called and hands it to the
  // caller.
  FECallBackListRegistry_Register(kFEDealershipId,
                                  [](const char* id) -> FECallBackList* { return new FEDealershipCallbackList(id); });
  FECallBackListRegistry_Register(kFEUsedCarsId,
                                  [](const char* id) -> FECallBackList* { return new FEUsedCarCallbackList(id); });
  FECallBackListRegistry_Register(kFEPaintShopId,
                                  [](const char* id) -> FECallBackList* { return new FEPaintShopCBL(id); });
  FECallBackListRegistry_Register(kFECarCompareId,
                                  [](const char* id) -> FECallBackList* { return new FECarCompareCallbackList(id); });
}
