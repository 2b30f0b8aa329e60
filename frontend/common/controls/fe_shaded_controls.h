// Small controls of their own drawing:
//   "VLX5.CheckBox"              FECheckBox: shows a yes/no accessor
//                                ("data.boolAccessor") by the frame of its
//                                "checkBoxPic" ("data.onIndex" or
//                                "data.offIndex") and toggles it on a click
//                                inside that picture (disabled while the
//                                accessor is locked);
//   "VLX5.HEADER"                FEHeaderText: the "label" text whose letters
//                                spread and close up as its screen fades in,
//                                crossed by a glint once shown;
//   "VLX5.GOURAUDBOX"            FEGouraudBoxControl: a quadrilateral of four
//                                corner colours and offsets;
//   "VLX5.GouraudIndicatorBar"   FEGouraudIndicatorBar: a gauge of 0..100 over
//                                its "area"; with "data.changeable" a click or
//                                a drag sets the list accessor's index;
//   "VLX5.OVALTHING"             FEOvalThing: its parts "data.start" to
//                                "data.end", whatever its state.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/controls/fe_buttons.h"
#include "frontend/common/controls/fe_control.h"

class FEBoolAccessor;
class FEPositionableAccessor;

class FECheckBox : public FEControl {
 public:
  FECheckBox();
  ~FECheckBox() override;
  void ReadAttributes() override;
  // Refreshes when the accessor's value is not the one shown; disabled
  // while the accessor is locked (a template without a disabled state
  // keeps its look).
  void Update() override;
  // The picture's frame follows the accessor.
  void Refresh() override;
  // Inside the picture: toggles (unless the accessor is locked).  No sound.
  bool OnMouseUp(const FERT::Event& event) override;

  FEBoolAccessor* GetAccessor() const { return accessor_; }

 private:
  FEBoolAccessor* accessor_ = nullptr;
  std::unique_ptr<FEControlArea> area_;
  int32_t onIndex_ = 0, offIndex_ = 0;
  bool shown_ = false, shownValue_ = false;
  bool lockShown_ = false;
};

class FEHeaderText : public FEControl {
 public:
  // Letter spacing at a screen fade level (0 shown .. 255 gone): -7 while
  // the level is above 204, rising to 7 at 51, then falling to 0 at 0.
  static int32_t Spacing(int32_t fadeLevel);
  void OnInUse() override;
  void OnNotInUse() override;
  void Draw(FERT::Point origin) override;

 private:
  FELabelGlint glint_;
};

class FEGouraudBoxControl : public FEControl {
 public:
  void ReadAttributes() override;
  // Draws even while hidden; no parts.
  void Draw(FERT::Point origin) override;

 private:
  uint32_t colour_[4] = {};  // upper left, upper right, lower left, lower right
  FERT::Point offset_[4] = {};
};

// The car ratings an indicator bar's "data.othersource" shows (car 0 or 1,
// rating 0..4); 0 while unset.
using FEIndicatorRatingSource = int32_t (*)(int32_t car, int32_t rating);
void FEGouraudIndicatorBar_SetRatingSource(FEIndicatorRatingSource source);

class FEGouraudIndicatorBar : public FEControl {
 public:
  FEGouraudIndicatorBar();
  ~FEGouraudIndicatorBar() override;
  void ReadAttributes() override;
  void Draw(FERT::Point origin) override;
  // Changeable bars: press inside the area sets the index and starts a drag
  // (the event goes on), moves inside the area while dragging set it, the
  // release ends the drag.
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;

  // 0..100.
  int32_t Value();
  FEPositionableAccessor* GetAccessor() const { return accessor_; }
  const std::string& GetKeyword() const { return keyword_; }

 private:
  // True when x, y lies in the area, its right and bottom edges included.
  bool InArea(int32_t x, int32_t y);
  void SetFromX(int32_t x);

  std::unique_ptr<FEControlArea> area_;
  uint32_t c0_ = 0, c50_ = 0, c100_ = 0;
  bool changeable_ = false, goingLeft_ = false, shadow_ = false, dragging_ = false;
  std::string otherSource_, keyword_;
  FEPositionableAccessor* accessor_ = nullptr;
};

class FEOvalThing : public FEControl {
 public:
  void Draw(FERT::Point origin) override;
};

// Adds the classes above to the control factory (ControlFactory_Init runs
// it from its table).
void FEShadedControls_Register();
