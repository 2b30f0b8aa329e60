// FEComboBox ("VLX5.ComboBoxSlider"): the current item of a list accessor
// in a closed box that drops a scrollable list when its value is clicked;
// FEListBox ("VLX5.ListBox"): the same list, always open, no closed box.
// Both are accessor watches on "data.accessor" (a positionable accessor).
//
// The template places the box on the part "backrect" (required: without it
// the control is broken data, FEError) and the list on "selectionbox"; the
// "label" text part holds the value, "labelleft" the caption and
// "arrowbutton" the arrow.  Open is the control's "focused" state, so the
// template needs one.  The list is at most "data.selectionboxmaxheight"
// high; a longer one scrolls with a slider 16 pixels wide beside it (the
// list 16 narrower), whose accessor "<name>.Sliderbar" holds the first
// visible row.  Opening and closing animate over kFEComboOpenTicks ticks.
//
// Clicks: on the caption, "data.callback" runs a command, else
// "data.destination" goes to a screen, else the value steps on; on the
// value (with items) the list opens.  A click on a row chooses it (with
// "data.selectmode" 1 the chosen row again unsets the accessor) and closes
// the list; a click elsewhere closes it, and outside the control reaches
// what lies under it.  Escape closes an open list.  The list of a combo
// draws in the third pass, over its neighbours.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_slider.h"

class FEControlArea;
class FETextPart;
class FEShapePart;
struct FEGlintBox;

constexpr int32_t kFEComboOpenTicks = 16;
constexpr int32_t kFEComboWheelRows = 3;
constexpr int32_t kFEComboSliderWidth = FEEmbossedVerticalSlider_MainFunctionality::kWidth;

class FEComboBox : public FEAccessorWatch {
 public:
  FEComboBox() : FEComboBox(false, false) {}
  ~FEComboBox() override;

  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  void Refresh() override;
  // The list box draws here; the combo in the third pass.
  void Draw(FERT::Point origin) override;
  void DrawThirdPass(FERT::Point origin) override;
  bool HasExclusiveCapture() override { return true; }
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseEnter(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  // Escape closes an open list (and goes no further: on the page it would
  // ask to quit).
  bool OnKey(const FERT::Event& event) override;
  // The wheel scrolls a list that scrolls, kFEComboWheelRows rows a notch
  // (towards the top when turned away from the player); other events go
  // on as for any target.
  bool HandleEvent(const FERT::Event& event) override;

  virtual void DrawBox(FERT::Point origin);
  virtual bool CanCloseOnSelect(int32_t) { return true; }
  virtual uint32_t GetItemColour() { return 0; }

  bool IsOpen() const { return IsFocused(); }
  bool IsScrolling() const { return scrolling_; }
  bool IsListMode() const { return listMode_; }
  int32_t GetListHeight() const { return listHeight_; }
  int32_t GetVisibleHeight() const { return visible_; }
  int32_t GetMaxHeight() const { return maxHeight_; }
  // -1 when no row is under the pointer.
  int32_t GetHoverItem() const { return hoverSet_ ? hoverItem_ : -1; }
  FEPositionableAccessor* GetScrollAccessor() const { return scroll_.get(); }
  FEControlArea* GetSelectionArea() const { return selection_.get(); }
  FEControlArea* GetBackArea() const { return back_.get(); }
  int32_t GetLabelWidth() const { return labelWidth_; }
  // Opens (no items: nothing) and closes the list as clicks do.
  void Open();
  void Close();

 protected:
  FEComboBox(bool listMode, bool colourMode);
  // Runs each time an open box closes, whatever closed it (a click, a
  // screen that starts to fade).
  virtual void OnClosed() {}
  void UpdateListHeight();
  FERT::Point Origin() const;

  bool listMode_;
  bool colourMode_;

 private:
  struct ScrollSource : FEPositionSource {
    FEPositionableAccessor* accessor = nullptr;
    int32_t GetCount() override { return accessor ? accessor->GetCount() : 0; }
    int32_t GetIndex() override { return accessor ? accessor->GetIndex() : 0; }
    void SetIndex(int32_t index) override {
      if (accessor) accessor->SetIndex(index);
    }
    void StepBy(int32_t step) override {
      if (accessor) accessor->StepBy(step);
    }
  };

  void ReleaseFonts();
  void FindParts();
  bool InSlider(int32_t x, int32_t y) const;
  void PassToTopWindow(const FERT::Event& event);
  void Animate();
  void DrawClosed(FERT::Point o, int32_t alpha);
  void DrawList(FERT::Point o, int32_t alpha);
  int32_t FirstVisible() const;
  // The first row from which the list's last row shows whole (0 for a
  // list that fits).
  int32_t LastFirstRow() const;

  std::unique_ptr<FEControlArea> selection_, back_;
  FEFont* listFont_ = nullptr;
  FEFont* smallFont_ = nullptr;
  FEFont* labelFont_ = nullptr;
  FEFont* drawFont_ = nullptr;
  FEFont* textFont_ = nullptr;
  FETextPart* labelPart_ = nullptr;
  FETextPart* labelLeft_ = nullptr;
  FEShapePart* arrow_ = nullptr;
  bool hoverSet_ = false;
  int32_t hoverItem_ = 0;
  std::string destination_, callback_;
  int32_t offset_ = 0;
  ScrollSource scrollSource_;
  std::unique_ptr<FEPositionableAccessor> scroll_;
  std::unique_ptr<FEEmbossedVerticalSlider_MainFunctionality> slider_;
  int32_t maxHeight_ = 0, listHeight_ = 0, visible_ = 0;
  int32_t openTick_ = 0;
  int32_t closedWidth_ = 0, openWidth_ = 0, slideDirection_ = 0;
  int32_t selectionBaseX_ = 0, backBaseX_ = 0, selectionBaseWidth_ = 0;
  int32_t selectMode_ = 0;
  uint32_t textColour_ = 0, hoverHighlight_ = 0, selectedHighlight_ = 0;
  int32_t labelWidth_ = 0;
  bool useSmallFont_ = false;
  int32_t labelStyle_ = 0, specialWidth_ = 0, stemLeft_ = 0, stemRight_ = 0;
  bool softShadow_ = false, highlight_ = false;
  int32_t glintKind_ = -1;
  std::unique_ptr<FEGlintBox> glint_;
  bool scrolling_ = false;
};

class FEListBox : public FEComboBox {
 public:
  FEListBox() : FEComboBox(true, false) {}
};

// Registers "VLX5.ComboBoxSlider" and "VLX5.ListBox".
void FEComboBox_Register();

// The part a list control cannot draw or take input without: without it the
// control warns and stays inert.
inline constexpr char kFEComboBoxBoxPart[] = "backrect";
// Whether a class id makes a list control (combo box, list box, colour box),
// whose template needs kFEComboBoxBoxPart.  fecheck checks templates by it.
bool FEComboBox_IsListClass(const char* id);
