// The decorative control classes layouts name by class id:
//   "VLX5.BEVELEDOPTIONBOX"  FEBeveledOptionsBoxes: its parts under a sunken
//                            frame 3 wide;
//   "VLX5.GlintyRectangle"   FEGlintyBoxControl: a glint box of "data.width"
//                            x "data.height" in "data.col", glint kind
//                            "data.animate", glinting only while its screen
//                            is fully shown;
//   "VLX5.GLINTYLINE"        FEGlintyLineControl: a glint line over the
//                            control's rectangle ("data.horizontal") in
//                            "area.color";
//   "VLX5.WORDWRAPCONTROL"   FEWordWrapControl: the "label" part's text
//                            word-wrapped to the width of the part "area",
//                            revealed character by character after 151 ticks
//                            when "data.animating" is 1;
//   "VLX5.WORDWRAPACCESSORWATCH"  FEWordWrapAccessorWatch: an accessor
//                            watch ("data.accessor") whose label is drawn
//                            word-wrapped like the control above; a new
//                            text fades the old one out over 64 ticks (when
//                            animating) and is then revealed.
// Each follows its screen's transition: it moves with the screen's
// slide and fades with its fade (the glint line fades in place, over the
// rectangle it was given when it came into use); no glint starts and no
// text is revealed further while the screen is not fully shown.
// The animators and text blocks exist while the control is in use.  The
// label is a pattern in which each "%s" stands for the player's name; every
// other character, "%" included, is copied as it is (the name is the
// player's own text, so it is never a format).  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_control.h"

class FEControlArea;
class FETextPart;
struct FEGlintBox;
struct FEGlintLine;

// Registers the five classes with the control factory.
void FEDecorControls_Register();

// Each "%s" of the pattern replaced by the name; the result is cut to
// kFELabelMax bytes.
constexpr size_t kFELabelMax = 4096;
std::string FELabel_Substitute(const char* pattern, const char* name);

class FEBeveledOptionsBoxes : public FEControl {
 public:
  void Draw(FERT::Point origin) override;
};

class FEGlintyBoxControl : public FEControl {
 public:
  FEGlintyBoxControl();
  ~FEGlintyBoxControl() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Draw(FERT::Point origin) override;

 private:
  std::unique_ptr<FEGlintBox> box_;
};

class FEGlintyLineControl : public FEControl {
 public:
  FEGlintyLineControl();
  ~FEGlintyLineControl() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Draw(FERT::Point origin) override;

 private:
  uint32_t colour_ = 0;
  std::unique_ptr<FEGlintLine> line_;
};

class FEWordWrapControl : public FEControl {
 public:
  static constexpr int32_t kStartDelay = 151;
  FEWordWrapControl();
  ~FEWordWrapControl() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void Draw(FERT::Point origin) override;
  const FETextBlock& GetTextBlock() const { return block_; }

 private:
  int32_t align_ = 0;
  bool animating_ = false;
  uint32_t colour_ = 0xFFFFFFFF;
  FETextBlock block_;
  int32_t revealStart_ = 0, revealClock_ = 0, startDelay_ = 0;
  std::unique_ptr<FEControlArea> area_;
};

class FEWordWrapAccessorWatch : public FEAccessorWatch {
 public:
  static constexpr int32_t kStartDelay = 151;
  // A changed text waits this long (when animating) while the old one fades.
  static constexpr int32_t kChangeTicks = 64;
  FEWordWrapAccessorWatch();
  ~FEWordWrapAccessorWatch() override;
  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  // The label follows the accessor; a change becomes pending and, once its
  // wait is over, the text block is made again from the new text.
  void Update() override;
  void Draw(FERT::Point origin) override;

  const FETextBlock& GetTextBlock() const { return block_; }
  const std::string& GetShownText() const { return shown_; }
  bool IsChangePending() const { return changePending_; }

 private:
  void Rebuild(const std::string& text);
  FETextBlock block_;
  int32_t align_ = 0;
  bool animating_ = false;
  int32_t revealStart_ = 0, revealClock_ = 0, startDelay_ = 0;
  uint32_t colour_ = 0xFFFFFFFF;
  FETextPart* labelPart_ = nullptr;
  std::string shown_;
  std::unique_ptr<FEControlArea> area_;
  bool changePending_ = false;
  int32_t changeTick_ = 0;
};
