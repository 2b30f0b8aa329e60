// Sliders over a list accessor whose whole look comes from the template: a
// track, a knob (in three looks: "knob", "hoverknob" and
// "hovermousedownknob"), a decrement and an increment button.
//   "VLX5.HorizontalSlider", "VLX5.CHRONICLESLIDER",
//   "VLX5.CarSettingSlider"   FEHorizontalSlider, along x
//   "VLX5.VerticalSlider"     FEVerticalSlider, along y
// The slider passes its pointer events to a companion target,
// FESlider_MainFunctionality, which keeps the pressed region, the repeat
// timer and the drag.  Once a frame the knob is put where the accessor's
// index says: rest + index * (track - knob) / (count - 1), at rest for a
// list of fewer than two items.
//
// The buttons step at once and then every 150 ms while the pointer stays on
// the button pressed; dragging the knob sets index = index at the press +
// travel * (count - 1) / (track - knob); a click on the track puts the knob
// under the pointer and lets the application's posted pointer move set the
// index.  A track no longer than the knob moves nothing.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/controls/fe_control.h"

class FEPositionableAccessor;
class FESlider;

class FESlider_MainFunctionality : public FERT::Target {
 public:
  // Regions under the pointer, tested in this order.
  enum Region : int32_t {
    REGION_NONE = 0,
    REGION_DECREMENT = 1,
    REGION_INCREMENT = 2,
    REGION_KNOB = 3,
    REGION_TRACK_BEFORE = 4,  // between the track's start and the knob
    REGION_TRACK_AFTER = 5,
  };
  static constexpr int32_t kRepeatMs = 150;
  static constexpr int32_t kAxisX = 0, kAxisY = 1;

  // Finds the areas, the knob's three points and its rest position.
  FESlider_MainFunctionality(FESlider* slider, FEPositionableAccessor* accessor, int32_t axis);
  ~FESlider_MainFunctionality() override;

  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnTimer(const FERT::Event& event) override;
  // The knob where the accessor's index puts it.
  virtual void Reposition();

  // The region of a screen point.
  int32_t RegionAt(int32_t x, int32_t y);
  int32_t PressedRegion() const { return pressed_; }
  int32_t CurrentRegion() const { return current_; }
  int32_t RepeatTimer() const { return timer_; }
  FERT::Point RestPosition() const { return rest_; }

 private:
  // The track's length less the knob's along the axis.
  int64_t Travel() const;
  void SetKnob(int32_t x, int32_t y);
  FERT::Point KnobScreenPos();

  FESlider* slider_;
  FEPositionableAccessor* accessor_;
  std::unique_ptr<FEControlArea> knob_, decrement_, increment_, track_;
  FERT::PointAttribute* knobPoints_[3] = {};
  int32_t timer_ = 0, step_ = 0;
  FERT::Point dragBase_{0, 0};
  int32_t dragIndex_ = 0;
  int32_t pressed_ = REGION_NONE, current_ = REGION_NONE;
  FERT::Point rest_{0, 0};
  int32_t axis_;
};

class FESlider : public FEControl {
 public:
  explicit FESlider(int32_t axis) : axis_(axis) {}
  ~FESlider() override;

  // The base's, then the accessor ("data.accessor") and the companion.
  void ReadAttributes() override;
  void Update() override;
  void Refresh() override;
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  // A focused slider clears its focus first.
  bool OnMouseUp(const FERT::Event& event) override;
  bool OnMouseLeave(const FERT::Event& event) override;

  FEPositionableAccessor* GetAccessor() const { return accessor_; }
  FESlider_MainFunctionality* GetCompanion() const { return companion_.get(); }
  int32_t GetAxis() const { return axis_; }

 private:
  int32_t axis_;
  FEPositionableAccessor* accessor_ = nullptr;
  std::unique_ptr<FESlider_MainFunctionality> companion_;
};

class FEHorizontalSlider : public FESlider {
 public:
  FEHorizontalSlider() : FESlider(FESlider_MainFunctionality::kAxisX) {}
};

class FEVerticalSlider : public FESlider {
 public:
  FEVerticalSlider() : FESlider(FESlider_MainFunctionality::kAxisY) {}
};

// Adds the classes above to the control factory (ControlFactory_Init runs
// it from its table).
void FESliders_Register();
