// The car shop's command screens: the dealership (new cars of the dealer
// list), the used-car lot (the market's stock), the paint shop (colours,
// stripe package and race number of an owned car) and the car compare page.
//
//   "ID_DEALERCBL"      BUYCAR (the player info buys "DealerCar.Car"'s model
//                       in the chosen colours at its dealer price),
//                       DEALERCARDEC / DEALERCARINC (step with wrap),
//                       TESTDRIVE (nothing)
//   "ID_USEDCARCBL"     BUYCAR (the selected stock car of "UsedCar.Car"),
//                       SHOWPARTS / SHOWDAMAGE (which of the parts and the
//                       damage panels shows), TESTDRIVE (nothing); every
//                       frame the buttons follow whether there is stock
//   "ID_PAINTSHOPCBL"   CHANGEDECAL (the race-number question); every frame
//                       the owned car and the paint accessors agree: a
//                       newly chosen car is read into the accessors first,
//                       then the accessors are written back into the car
//   "ID_CARCOMPARECBL"  no commands of its own
//
// Every command screen also binds the compare-source commands
// ("SHOWCASE.*" and "CARCOMPARE.*": FEShopScreens_BindSourceCommands).
// Controls the page lacks are skipped.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "frontend/common/app/fe_callbacklist.h"

class FEDialogInputCancel;
class FEPanel;
class FEPlayerCar;

constexpr const char* kFEDealershipId = "ID_DEALERCBL";
constexpr const char* kFEUsedCarsId = "ID_USEDCARCBL";
constexpr const char* kFEPaintShopId = "ID_PAINTSHOPCBL";
constexpr const char* kFECarCompareId = "ID_CARCOMPARECBL";
// The race-number question: FE string 251, digits only, two of them.
constexpr int32_t kFEPaintShopDecalText = 251;
constexpr int32_t kFEPaintShopDecalDigits = 2;

class FEDealershipCallbackList : public FECallBackList {
 public:
  // Re-applies the chosen exterior and interior colours (each set to its
  // own index again); the dealer price shown is the chosen model's.
  explicit FEDealershipCallbackList(const char* id);
  ~FEDealershipCallbackList() override;

 private:
  void BuyCar();
};

class FEUsedCarCallbackList : public FECallBackList {
 public:
  // Shows the parts toggle and the damage panel, hides the 3D car, the grey
  // rectangle, the parts panel and box and the damage toggle.
  explicit FEUsedCarCallbackList(const char* id);
  // Closes the panels it found.
  ~FEUsedCarCallbackList() override;
  void Update() override;

  bool ShowingParts() const { return showingParts_; }

 private:
  void BuyCar();
  void ShowParts(bool show);
  void FindPanels();
  FEPanel* parts_ = nullptr;
  FEPanel* damage_ = nullptr;
  bool showingParts_ = false;
};

class FEPaintShopCBL : public FECallBackList {
 public:
  explicit FEPaintShopCBL(const char* id);
  ~FEPaintShopCBL() override;
  void Update() override;

  // The race-number question; null until CHANGEDECAL.
  FEDialogInputCancel* DecalQuestion() const { return decal_.get(); }

 private:
  void AskDecal();
  void ReadCar(FEPlayerCar* car);
  void TakeDecalAnswer();
  void WriteCar(FEPlayerCar* car);
  std::unique_ptr<FEDialogInputCancel> decal_;
  const FEPlayerCar* lastCar_ = nullptr;
};

class FECarCompareCallbackList : public FECallBackList {
 public:
  explicit FECarCompareCallbackList(const char* id) : FECallBackList(id) {}
};

// The race number a typed text stands for: decimal or "0x" hexadecimal as
// the parameter files read it; -1 (no number) for an empty text.
int32_t FEPaintShop_DecalFromText(const char* text);

// Binds "SHOWCASE.DEALERCAR", ".GENERICCAR", ".OWNEDCAR", ".USEDCAR",
// ".MERGEDCAR" and "CARCOMPARE.*" of the same five: each makes that car
// accessor the compare source (CarCompare_SetSource).
void FEShopScreens_BindSourceCommands(FECallBackList* screen);

// Adds the four IDs to the command-screen registration table.
void FEShopScreens_Register();
