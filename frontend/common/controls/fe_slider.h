// The vertical scroll slider that list controls put beside their rows, and
// the frontend's mouse pointer.
//
// The slider follows a position source (a list's index among its count):
// arrow clicks step it at once and then every 150 ms while the pointer stays
// on the arrow, dragging the thumb sets the index in proportion to the
// travel, and a track click puts the thumb's top under the pointer and lets
// the application's posted mouse move set the index.  The thumb is one pixel
// shorter per item (at least 16) on a travel of height - 26; a travel too
// short for the thumb moves nothing.
//
// The pointer draws a frame of the art folder's "Pointer.fsh" each frame in
// the highest state the controls under it requested this frame.  Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/fert/target.h"

struct FEShape;

// What a slider moves: an index in 0 .. count - 1 that the source keeps in
// range (SetIndex and StepBy clamp).
class FEPositionSource {
 public:
  virtual ~FEPositionSource() = default;
  virtual int32_t GetCount() = 0;
  virtual int32_t GetIndex() = 0;
  virtual void SetIndex(int32_t index) = 0;
  virtual void StepBy(int32_t step) = 0;
};

struct FESliderRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool Contains(int32_t px, int32_t py) const {
    return int64_t(px) >= x && int64_t(px) <= int64_t(x) + w && int64_t(py) >= y && int64_t(py) <= int64_t(y) + h;
  }
};

class FEEmbossedVerticalSlider_MainFunctionality : public FERT::Target {
 public:
  enum Zone : int32_t { ZONE_NONE = 0, ZONE_UP = 1, ZONE_DOWN = 2, ZONE_THUMB = 3, ZONE_TRACK = 4 };
  static constexpr int32_t kWidth = 16, kArrowHeight = 13, kThumbWidth = 14;
  static constexpr int32_t kRepeatMs = 150;
  // Heights are held to 0 .. kMaxHeight.
  static constexpr int32_t kMaxHeight = 1 << 16;

  // Holds the art folder's "WeeIcons.fsh" for the arrows.
  FEEmbossedVerticalSlider_MainFunctionality(FEPositionSource* source, int32_t x, int32_t y, int32_t height);
  ~FEEmbossedVerticalSlider_MainFunctionality() override;

  void Layout(int32_t x, int32_t y, int32_t height);
  virtual void UpdateThumb();
  int32_t GetWidth() const { return kWidth; }
  bool IsOverThumb() const { return hover_ == ZONE_THUMB || hover_ == ZONE_TRACK; }
  void Draw(int32_t ox, int32_t oy, int32_t alpha);

  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnTimer(const FERT::Event& event) override;

  const FESliderRect& Thumb() const { return thumb_; }
  int32_t PressedZone() const { return pressed_; }
  int32_t HoverZone() const { return hover_; }
  int32_t RepeatTimer() const { return timer_; }

 private:
  int32_t HitTest(int32_t x, int32_t y);
  // The thumb's travel: height - 26 - thumb height.
  int64_t Travel() const;

  FEPositionSource* source_;
  int32_t timer_ = 0;
  int32_t step_ = 0;
  int32_t dragX_ = 0, dragY_ = 0, dragIndex_ = 0;
  int32_t pressed_ = ZONE_NONE, hover_ = ZONE_NONE;
  int32_t baseY_ = 0;
  int32_t lastCount_ = 0;
  int32_t height_ = 0;
  FESliderRect thumb_, track_, down_, up_;
  std::string sheet_;
  const FEShape* arrows_[6] = {};
};

// The pointer's states: 0 normal, 1 hover, 2 the second control state, 3 to
// 8 the 3D car's and the chronicle's, 9 busy.
constexpr int32_t kFEPointerStates = 10;
void FEMousePointer_Init();
void FEMousePointer_Release();
void FEMousePointer_BeginFrame();
// The highest request of the frame wins; states outside 0..9 are ignored.
void FEMousePointer_RequestState(int32_t state);
void FEMousePointer_Draw(int32_t x, int32_t y);
// The state and shape the last draw used (tests).
int32_t FEMousePointer_CurrentState();
int32_t FEMousePointer_CurrentShape();
