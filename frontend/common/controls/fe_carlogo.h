// The car logo control ("VLX5.CarLogo"): the name logo of a car drawn as a
// pair of shapes of the car's logo sheet (shapes 2n and 2n + 1 for logo
// number n), aligned in the control's rectangle ("data.align": 0 left, 1
// centred, 2 right), with a glint running over it now and then.
//
// The car: "data.othersource" "FactoryDriver" takes the car of
// "FactoryDriver.Car", "EndOfEra" that of "PrizeCars.Car", "FactoryDriverPrize"
// the model of the factory driver's prize car (the car list's lookup of its
// id, which falls back to the first model); otherwise the
// selected car of "data.accessor", or without one for "CarCompare1" the
// car-compare source's.  "Chron" takes the logo from the chronicle's picture
// sheet through the source set with FECarLogo_SetChronicleSource (the
// chronicle's data area sets it: shape 1 of the current media sheet).  A missing
// sheet, or one with too few shapes, shows no logo.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/controls/fe_buttons.h"
#include "frontend/common/controls/fe_control.h"

class FECarAccessor;
struct FEShape;

// A chronicle picture's logo name: two digits d1 d2 (pair index 20 * d1 +
// 2 * d2) and the logo sheet's name after them.  False for a name shorter
// than three characters or without the two digits.
bool FECarLogo_ParseChronicleName(const char* name, int32_t* pairIndex, std::string* sheet);
// The name of shape 1 of the chronicle's current picture sheet, or null
// (the default: none).
using FECarLogo_ChronicleSource = const char* (*)();
void FECarLogo_SetChronicleSource(FECarLogo_ChronicleSource source);

class FECarLogoControl : public FEControl {
 public:
  FECarLogoControl();
  ~FECarLogoControl() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  void Draw(FERT::Point origin) override;

  const std::string& Sheet() const { return sheet_; }
  int32_t PairIndex() const { return pair_; }
  bool HasLogo() const { return shapes_[0] && shapes_[1]; }

 private:
  void ReleaseSheet();
  FECarAccessor* cars_ = nullptr;
  std::string other_;
  int32_t align_ = 0;
  std::string sheet_;  // the loaded sheet's path ("" none)
  int32_t pair_ = -1;
  const FEShape* shapes_[2] = {nullptr, nullptr};
  FELabelGlint glint_;
};

void FECarLogo_Register();
