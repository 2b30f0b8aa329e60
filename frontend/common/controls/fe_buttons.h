// The frontend's push buttons:
//   "VLX5.GOTOBUTTON"        FEGoToButton: a click runs "data.callback" as a
//                            command of the command screen and goes to
//                            "data.destination";
//   "VLX5.BOTTOMBARBUTTON"   FEAnimatingGoToButton: a go-to button whose
//                            "picture" plays frame ranges (normal, hover,
//                            pressed) and whose label of the state is crossed
//                            by a glint while hovered;
//   "VLX5.TABBUTTON"         FERadioItem: a tab of a radio group that opens
//                            its panel ("data.panel") when selected;
//   "VLX5.GRAPHICTABBUTTON"  FEGraphicalTabButton: a tab hit inside a
//                            trapezoid (offsets of its four corners);
//   "VLX5.CARSETTINGBUTTON"  FECarSettingButton: steps a list accessor by
//                            "data.step" at the press and every 150 ms while
//                            held, until released or left.
// Their look is the template's; the classes add actions, shading, stems and
// glints.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/controls/fe_control.h"

struct FEGlintBox;
struct FEShape;
class FEPositionableAccessor;
class FEPanel;
class FERadioGroup;

// The glint that crosses a label now and then: the art folder's
// "weeicons.fsh" "GLNT" moving one pixel a tick from screen x 0 to the
// frontend screen's width (640), then waiting `baseWait` plus 0..127 ticks.
// The caller draws it between FEDraw_BeginMasked and FEDraw_EndMask, so it
// shows only over the label.
struct FELabelGlint {
  static constexpr int32_t kRun = 640;
  // Holds the sheet; the first wait starts now.
  void Load(int32_t baseWait);
  void Release();
  // Advances the glint and draws it at y when it runs.
  void Draw(float y, uint32_t colour);

  std::string sheet;
  const FEShape* shape = nullptr;
  bool running = false;
  int32_t start = 0, wait = 0, baseWait = 0;
};

class FEGoToButton : public FEControl {
 public:
  FEGoToButton();
  ~FEGoToButton() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  // Sample 5, the callback, then the destination; not handled while
  // disabled.
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  const std::string& GetDestination() const { return destination_; }
  const std::string& GetCallback() const { return callback_; }
  FEGlintBox* GetGlintBox() const { return glint_.get(); }

 protected:
  // The go-to button's glint box and stems at (x, y), w x h.
  void DrawGlint(float x, float y, float w, float h, int32_t alpha);

 private:
  std::string destination_, callback_;
  int32_t offset_ = 0;
  bool softShadow_ = false, highlight_ = false;
  int32_t glintKind_ = -1, glintWidth_ = 0, glintHeight_ = 0;
  int32_t stemLeft_ = 0, stemRight_ = 0;
  std::unique_ptr<FEGlintBox> glint_;
  bool glintStarted_ = false;
};

class FEAnimatingGoToButton : public FEGoToButton {
 public:
  // One frame range: frames start..end over total ticks, after a delay of
  // minimum..maximum - 1 ticks (minimum when maximum is not above it).
  struct Animation {
    int32_t start = 0, end = 0, total = 1, delay = 0, minimum = 0, maximum = 0;
  };
  enum Set : int32_t { SET_NORMAL = 0, SET_HOVER = 1, SET_PRESSED = 2 };

  void ReadAttributes() override;
  void Update() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Draw(FERT::Point origin) override;

  const Animation& GetAnimation(int32_t set) const { return sets_[set]; }
  bool IsAnimating() const { return animating_; }
  int32_t GetFrame() const;
  const FELabelGlint& GetLabelGlint() const { return labelGlint_; }

 private:
  static void NewDelay(Animation* a);
  void ShowFrame(int32_t frame);

  Animation sets_[3];
  bool separatePressed_ = false;
  bool animating_ = false;
  int32_t phaseTick_ = 0;
  int32_t picOffY_ = 0;
  FELabelGlint labelGlint_;
};

class FERadioItem : public FEControl {
 public:
  FERadioItem();
  ~FERadioItem() override;
  void ReadAttributes() override;
  // Finds the panel in the window that holds the item's radio group; an
  // item that starts selected asks its group to select it.
  void OnInUse() override;
  void OnNotInUse() override;
  bool OnMouseUp(const FERT::Event& event) override;
  // Drops the selected bit once the panel has closed.
  void Update() override;
  void Draw(FERT::Point origin) override;

  // The control's selection, then the panel opens and fades in.
  virtual void Select();
  // The panel fades out; the selected bit goes when it has closed.
  virtual void Deselect();

  FEPanel* GetPanel() const { return panel_; }
  // The item's grandparent when that is a radio group.
  FERadioGroup* GetGroup() const;

 private:
  FEPanel* panel_ = nullptr;
  bool shadow_ = false;
  int32_t glintKind_ = -1, glintWidth_ = 0;
  std::unique_ptr<FEGlintBox> glint_;
  bool glintStarted_ = false;
};

class FEGraphicalTabButton : public FERadioItem {
 public:
  void ReadAttributes() override;
  // Inside the trapezoid: the top-left and top-right offsets act at the top
  // row and fade to 0 at the bottom, the bottom ones the other way.  A tab
  // without height takes the top offsets.
  bool HitTest(FERT::Point p) override;

 private:
  int32_t tl_ = 0, tr_ = 0, bl_ = 0, br_ = 0;
};

class FECarSettingButton : public FEControl {
 public:
  static constexpr int32_t kRepeatMs = 150;
  void ReadAttributes() override;
  // "CLICKED", the repeat timer, one step, focus.
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnTimer(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  // The repeat stops and the focus goes.
  bool OnMouseLeave(const FERT::Event& event) override;
  virtual void Step();

  FEPositionableAccessor* GetAccessor() const { return accessor_; }
  int32_t RepeatTimer() const { return timer_; }

 private:
  FEPositionableAccessor* accessor_ = nullptr;
  int32_t step_ = 0;
  int32_t timer_ = 0;
};

// Adds the classes above to the control factory (ControlFactory_Init runs
// it from its table).
void FEButtons_Register();
