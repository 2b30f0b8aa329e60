// FEColorSelectBox ("VLX5.ColorBox"): a combo box in colour mode bound to a
// colour accessor.  The closed box shows a swatch of the current colour; the
// list offers the accessor's colours and, with "data.allowcustom" not 0, its
// custom entry, which opens an editor of the player's eight custom colours
// in place of the list (one editor flag for the whole frontend,
// FEColourAccessor_SetCustomEditorOpen).
//
// The editor lies below the control's screen rectangle (L, R, B its left,
// right and bottom): a hue/saturation field ("COLB" of "weeicons.fsh"), a
// lightness bar, a preview, a row of eight swatches and OK and Cancel.
// Dragging in the field or the bar writes the edited slot live; a swatch
// click picks the slot to edit (the right edge is slot 7); OK keeps the
// colour; Cancel (or Escape) puts the eight slots and the accessor's index
// back as they were when the editor opened.  The editor flag goes with the box: however
// the box closes (OK, Cancel, a screen left with the editor open, the
// screen going out of use), the flag clears, and anything but Cancel keeps
// the edited colour as OK does, so its record goes out.  A control too
// narrow for the field or the row (12 and 10 pixels) leaves the values as
// they are.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/controls/fe_combobox.h"

struct FEShape;

class FEColorSelectBox : public FEComboBox {
 public:
  enum Region : int32_t { kField = 0, kBar = 1, kSwatches = 2, kOk = 3, kCancel = 4, kNone = 5 };

  FEColorSelectBox();
  ~FEColorSelectBox() override;

  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  bool CanCloseOnSelect(int32_t item) override;
  uint32_t GetItemColour() override;
  void DrawThirdPass(FERT::Point origin) override;
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  // Escape in the editor is Cancel; otherwise the combo box's.
  bool OnKey(const FERT::Event& event) override;

  // The region under a screen point (edges inside).
  int32_t RegionAt(int32_t x, int32_t y) const;
  bool EditorOpen() const;
  int32_t GetSlot() const { return slot_; }
  float GetHue() const { return hue_; }
  float GetSaturation() const { return saturation_; }
  float GetLightness() const { return lightness_; }
  FEColourAccessor* GetColourAccessor() const { return colour_; }
  FERT::Rect GetSwatchRect() const { return swatches_; }
  FERT::Rect GetFieldRect() const { return field_; }
  FERT::Rect GetOkRect() const { return ok_; }
  FERT::Rect GetCancelRect() const { return cancel_; }

 protected:
  void OnClosed() override;

 private:
  // Clears the frontend-wide flag this box set; with apply, the accessor's
  // current colour is set again (as OK does).
  void EndEditing(bool apply);
  void Drag(int32_t x, int32_t y);
  void SaveForCancel();
  // OK (true) or Cancel: the editor closes with the box.
  void FinishEditor(bool ok);
  void DrawEditor(int32_t alpha);

  FEColourAccessor* colour_ = nullptr;
  std::string sheet_;
  const FEShape* picture_ = nullptr;
  int32_t region_ = kNone;
  FERT::Rect field_, bar_, preview_, swatches_, ok_, cancel_;
  FERT::Rect box_;
  int32_t slot_ = 0;
  float hue_ = 0.5f, saturation_ = 0.5f, lightness_ = 0.5f;
  int32_t savedIndex_ = 0;
  uint32_t savedColours_[kPlayerCustomColourSlots] = {};
  bool saved_ = false;
  bool editing_ = false;  // this box set the editor flag
  FEFont* buttonFont_ = nullptr;
  FEFont* titleFont_ = nullptr;
};

// Registers "VLX5.ColorBox".
void FEColorSelectBox_Register();
