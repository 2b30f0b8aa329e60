// The factory driver's and the career hub's picture controls:
//  - FEFactoryDriverPictureControl ("VLX5.FACTORYPIC"): a person of the
//    art folder's "FactoryPeople.fsh".  "data.source" "profile" shows the
//    picture of the profile selected in "Factory.ProfileNum" (picked again
//    every draw, so it follows "PROFILEINC" / "PROFILEDEC"); any other
//    source the current mission's narrator (shape 0 without a mission);
//  - FEFactoryDriverMapControl ("VLX5.FACTORYMAP"): shape 0 of the current
//    mission's map sheet in the mission map folder (install entry 45);
//    without a mission it loads and draws nothing;
//  - FEPrizeCarMapControl ("VLX5.PRIZERACEMAP"): shape 0 of the current
//    era's map sheet in the art folder ("mclass" 521, "mgold" 522, "mmod"
//    523).
// Each loads its sheet when its screen comes into use ("INUSE") and
// releases it when the screen is no longer in use ("NOTINUSE") or the
// control goes; it draws its template (the frame) and over it the shape at
// its place moved by the running transition, white at the transition
// alpha.  A missing sheet draws nothing (a warning).  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/controls/fe_control.h"

struct FEShape;

constexpr int32_t kFactoryArtEntry = 37;  // the art folder
constexpr int32_t kFactoryMissionMapEntry = 45;   // the mission map folder

// "<folder of install entry><name>.fsh", or "" when the name is empty or
// not a plain file name (a warning: it came from data).
std::string FactoryControls_SheetPath(int32_t installEntry, const char* name);
// The prize race map sheet of an era: "mclass", "mgold", "mmod" for 521 to
// 523; null for any other era.
const char* FactoryControls_PrizeMapSheet(int32_t era);

// A control showing one shape of a sheet it holds while in use.
class FESheetPictureControl : public FEControl {
 public:
  ~FESheetPictureControl() override;
  void OnNotInUse() override { Release(); }
  void Draw(FERT::Point origin) override;

  // The held sheet's path ("" none) and the shape drawn (null none).
  const std::string& Sheet() const { return sheet_; }
  const FEShape* Picture() const { return shape_; }

 protected:
  // Loads the sheet at path (nothing for ""), holding it until Release.
  void Load(const std::string& path);
  void Release();
  // Takes shape `index` of the held sheet (null when it has none).
  void Pick(int32_t index);
  // Called first in Draw; the profile picture picks its shape again there.
  virtual void BeforeDraw() {}

 private:
  std::string sheet_;
  const FEShape* shape_ = nullptr;
};

class FEFactoryDriverPictureControl : public FESheetPictureControl {
 public:
  void OnInUse() override;

 protected:
  void BeforeDraw() override;

 private:
  bool profile_ = false;
};

class FEFactoryDriverMapControl : public FESheetPictureControl {
 public:
  void OnInUse() override;
};

class FEPrizeCarMapControl : public FESheetPictureControl {
 public:
  void OnInUse() override;
};

// Registers the three classes with the control factory.
void FEFactoryControls_Register();
