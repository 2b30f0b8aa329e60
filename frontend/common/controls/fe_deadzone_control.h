// The dead-zone control "VLX5.DEADZONE": one joystick axis of the pad
// chosen in "Controller.AllPads" drawn as two mirrored gauge halves between
// its minimum and maximum limits ("data.accessormin", "data.accessormax",
// both FEControllerDeadZoneAccessors; the axis is "data.hackindex", 0..7),
// with the live axis position and four handles the player drags.  A limit
// v stands at c - w x v / 128 on the left half and c + w x v / 128 on the
// right (w half the width, c the centre), so both sides move together; the
// limits stay at least 5 steps apart.  Main thread only.
#pragma once

#include <cstdint>

#include "frontend/common/controls/fe_control.h"

class FEControllerDeadZoneAccessor;

// Handles: 1 minimum left, 2 maximum left, 3 minimum right, 4 maximum right.
constexpr int32_t kFEDeadZoneGap = 5;

class FEControllerDeadZoneControl : public FEControl {
 public:
  void ReadAttributes() override;
  // Ends a drag once no mouse button is down (a release anywhere), then
  // follows the chosen pad (Refresh of both limits); the base does not run.
  void Update() override;
  bool OnMouseDown(const FERT::Event& event) override;
  bool OnMouseMove(const FERT::Event& event) override;
  bool OnMouseUp(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  // The handle within 2 pixels of x (the last of 1, 3, 2, 4 that is), or 0.
  int32_t HandleAt(int32_t x);
  int32_t Dragged() const { return dragged_; }
  int32_t Hovered() const { return hovered_; }

 private:
  void DragTo(int32_t x);
  // Half the width and the left edge of the screen rectangle.
  bool Half(float* w, float* left);

  int32_t dragged_ = 0, hovered_ = 0;
  FEControllerDeadZoneAccessor* min_ = nullptr;
  FEControllerDeadZoneAccessor* max_ = nullptr;
  int32_t axis_ = 0;
};

void FEDeadZoneControl_Register();
