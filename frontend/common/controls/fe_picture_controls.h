// The picture controls that show accessor values or animate a picture:
//  - FEAccountDisplayControl ("VLX5.ACCOUNTTHING"): the "CASH" field of the
//    accessor "Tournament.Data" (found when attributes are read; none shows
//    nothing), digits on a 9-pixel pitch from the right edge, a comma 3;
//  - FEAnimatingPicture ("VLX5.AnimatingPicture"): the "picture" part's
//    shape index runs from "data.start_frame" to "data.end_frame" over
//    "data.numticks" ticks, then waits a random delay between
//    "data.mindelay" and "data.maxdelay" (a maximum below 1 repeats at once);
//  - FEAnimatingShowcaseControl ("VLX5.ANIMSHOWCASEPICTURE"): four pictures
//    of "show.fsh" (left halves shapes 0-3, right halves 4-7), each shown
//    128 ticks and cross-faded over 64, with the "label" text floating over
//    them;
//  - FECameraSelect ("VLX5.CAMERASELECT") and FECameraPicture
//    ("VLX5.CAMERAPICTURE"): the camera set-up's four slots ("Camera.1" to
//    "Camera.4", the current one "Camera.Current") and the pictures a click
//    assigns to the current slot; a double click (within half a second)
//    drags a picture until the next release, which reaches the control
//    under the pointer.
// Times are the runtime's ticks.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/base/fe_decor.h"
#include "frontend/common/controls/fe_control.h"

struct FEShape;

class FEAccountDisplayControl : public FEControl {
 public:
  static constexpr int32_t kDigitPitch = 9, kCommaPitch = 3;
  void ReadAttributes() override;
  void Draw(FERT::Point origin) override;

 private:
  FEAccessor* data_ = nullptr;
};

class FEAnimatingPicture : public FEControl {
 public:
  void ReadAttributes() override;
  void Update() override;
  bool IsAnimating() const { return animating_; }
  int32_t GetDelay() const { return delay_; }
  // The shape index shown (-1 without a "picture" part).
  int32_t GetFrame() const;

 private:
  int32_t NewDelay() const;
  void Show(int64_t frame);

  FERT::IntAttribute* shapeIndex_ = nullptr;
  int32_t start_ = 0, end_ = 0;
  bool animating_ = false;
  int32_t phaseStart_ = 0, delay_ = 0, runLength_ = 1, minDelay_ = 0, maxDelay_ = 0;
};

class FEAnimatingShowcaseControl : public FEControl {
 public:
  static constexpr int32_t kPictures = 4, kShowTicks = 128, kFadeTicks = 64, kTexts = 5;
  ~FEAnimatingShowcaseControl() override;
  void ReadAttributes() override;
  void Draw(FERT::Point origin) override;
  int32_t GetCurrent() const { return current_; }
  int32_t GetNext() const { return next_; }
  bool IsFading() const { return fading_; }

 private:
  void DrawPicture(int32_t picture, float x, float y, int32_t alpha);

  std::string sheet_;
  const FEShape* left_[kPictures] = {};
  const FEShape* right_[kPictures] = {};
  int32_t current_ = 0, next_ = 1;
  bool fading_ = false;
  int32_t phaseStart_ = 0, phaseLength_ = kShowTicks;
  FEFloatingText texts_[kTexts];
  std::string label_;
};

class FECameraSelect : public FEControl {
 public:
  void ReadAttributes() override;
  void Update() override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

 private:
  FEPositionableAccessor* current_ = nullptr;
  FEPositionableAccessor* slotAccessor_ = nullptr;
  FERT::StringAttribute* label_ = nullptr;
  int32_t slot_ = 0;
  std::string lastLabel_;
};

class FECameraPicture : public FEControl {
 public:
  static constexpr int32_t kSlots = 4;
  void ReadAttributes() override;
  void Update() override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;
  int32_t GetPicture() const { return picture_; }

 private:
  int32_t picture_ = 0;
  bool clicked_ = false;
  int32_t lastClick_ = 0;
  FEPositionableAccessor* current_ = nullptr;
  FEPositionableAccessor* slots_[kSlots] = {};
  const FEShape* shape_ = nullptr;
};

// The picture a double click is dragging, -1 for none (shared by all).
int32_t FECameraPicture_Dragged();

// Registers the five classes.
void FEPictureControls_Register();
