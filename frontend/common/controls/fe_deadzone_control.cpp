/*
 * Draws one pad axis with its live position and turns mouse drags into changes of its two
 * dead-zone limits. Reading the attributes binds both limits and picks the axis. Presses and moves
 * share one hit test that sets the dragged or hovered handle, and during a drag the pointer's
 * place is turned back into a limit value and written to the accessor. Drawing reads the limits
 * again from the accessors, so a drag shows without any copy kept here. Without both accessors
 * nothing is drawn or dragged.
 */
#include "frontend/common/controls/fe_deadzone_control.h"

#include <algorithm>
#include <cmath>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/target.h"

namespace {

constexpr float kHandleWidth = 5, kMarkerWidth = 10, kBand = 3;
constexpr int32_t kAxisRange = 65535;
constexpr uint32_t kAmber = 0xFFFDB306, kPale = 0xFFFFD76C, kRed = 0xFFE60000;

FERT::Control* Make(const char*) { return new FEControllerDeadZoneControl; }

// Another kind of event gives false and leaves *x as it was.
bool EventX(const FERT::Event& event, int32_t* x) {
  if (const auto* m = dynamic_cast<const FERT::MouseMoveEvent*>(&event)) return *x = m->x, true;
  if (const auto* b = dynamic_cast<const FERT::MouseButtonEvent*>(&event)) return *x = b->x, true;
  return false;
}

}  // namespace

void FEControllerDeadZoneControl::ReadAttributes() {
  FEControl::ReadAttributes();
  dragged_ = hovered_ = 0;
  min_ = BindAccessor<FEControllerDeadZoneAccessor>("data.accessormin");
  max_ = BindAccessor<FEControllerDeadZoneAccessor>("data.accessormax");
  axis_ = FindIntAttribute("data.hackindex", 0);
}

void FEControllerDeadZoneControl::Update() {
  // A release anywhere ends the drag, also one outside the control that
  // never reached it.
  if (dragged_ != 0 && !FERT_IsMouseButtonDown()) {
    dragged_ = 0;
    ClearFocus();
  }
  if (min_) min_->Refresh();
  if (max_) max_->Refresh();
}

// False for a control without width: DragTo divides by w and relies on this check.
bool FEControllerDeadZoneControl::Half(float* w, float* left) {
  const FERT::Rect r = GetScreenRect();
  *w = float(r.right - r.left) / 2;
  *left = float(r.left);
  return *w > 0;
}

int32_t FEControllerDeadZoneControl::HandleAt(int32_t x) {
  float w = 0, left = 0;
  if (!min_ || !max_ || !Half(&w, &left)) return 0;
  const float c = left + w;
  const float lo = w * float(min_->GetIndex()) / 128, hi = w * float(max_->GetIndex()) / 128;
  // Where handles overlap the last match wins, so a maximum is picked before a minimum. Draw
  // paints in the same order, so the handle on top is the one grabbed.
  const struct {
    int32_t handle;
    float at;
  } handles[] = {{1, c - lo}, {3, c + lo}, {2, c - hi}, {4, c + hi}};
  int32_t hit = 0;
  for (const auto& h : handles)
    if (std::fabs(float(x) - h.at) <= 2) hit = h.handle;
  return hit;
}

void FEControllerDeadZoneControl::DragTo(int32_t x) {
  float w = 0, left = 0;
  if (!min_ || !max_ || !Half(&w, &left)) return;
  // The reverse of the placing in HandleAt. Only the distance from the centre counts, so a handle
  // may be dragged across it. With w = 64, 16 pixels from the centre give 16 x 128 / 64 = 32; a
  // fraction is cut off.
  const int32_t v = int32_t(std::fabs(float(x) - left - w) * 128 / w);
  // A limit stops 5 steps short of the other one and does not push it: with the maximum at 40, a v
  // of 38 sets the minimum to 35. The outer bound is applied last, so it wins over the gap.
  if (dragged_ == 1 || dragged_ == 3)
    min_->SetIndex(std::max(0, std::min(v, max_->GetIndex() - kFEDeadZoneGap)));
  else if (dragged_ == 2 || dragged_ == 4)
    max_->SetIndex(std::min(kFEDeadZoneSteps, std::max(v, min_->GetIndex() + kFEDeadZoneGap)));
}

bool FEControllerDeadZoneControl::OnMouseDown(const FERT::Event& event) {
  int32_t x = 0;
  if (!EventX(event, &x)) return true;
  dragged_ = HandleAt(x);
  if (dragged_ != 0) {
    SetFocus();
    // The limit jumps to the pointer at once: with w = 64, a press 2 pixels off the handle's
    // middle moves it by up to 4 steps.
    DragTo(x);
  }
  return true;
}

bool FEControllerDeadZoneControl::OnMouseMove(const FERT::Event& event) {
  int32_t x = 0;
  if (!EventX(event, &x)) return false;
  if (dragged_ != 0) {
    DragTo(x);
    return true;
  }
  hovered_ = HandleAt(x);
  return false;
}

bool FEControllerDeadZoneControl::OnMouseUp(const FERT::Event&) {
  ClearFocus();
  dragged_ = 0;
  return true;
}

void FEControllerDeadZoneControl::Draw(FERT::Point) {
  if (IsHidden() || !min_ || !max_ || !Controllers_AnyPad() || axis_ < 0 || axis_ >= kFEAxisCount) return;
  Controllers_TakeSnapshot();
  auto* pads = AccessorRegistry_FindAs<FEPositionableAccessor>("Controller.AllPads");
  const int32_t device = Controllers_DeviceOfPad(pads ? pads->GetIndex() : 0);
  // Stays -1 when the read leaves it alone, and a negative value draws nothing.
  int32_t value = -1;
  if (!Controllers_IsUsablePad(device) || !Controllers_ReadInput(device, kFEFirstHat + kFEHatCount + axis_, &value) ||
      value < 0)
    return;
  value = std::min(value, kAxisRange);
  const FERT::Rect r = GetScreenRect();
  const FERT::Point o = ApplyTransitionOffset({r.left, r.top});
  const float x = float(o.x), y = float(o.y);
  const float w = float(r.right - r.left) / 2, h = float(r.bottom - r.top);
  if (w <= 0) return;
  const int32_t alpha = GetTransitionAlpha();
  const float mp = w * float(min_->GetIndex()) / 128, xp = w * float(max_->GetIndex()) / 128;
  // Percentages of one half. Limits 32 and 64 give 25 and 50; the left half is mirrored, so it
  // gets 50 and 75 with the outer colours swapped.
  const float mPct = mp * 100 / w, xPct = xp * 100 / w;

  FEDraw_GaugeBar(100 - xPct, 100 - mPct, x + 1, y, x + w + 1, y + h, kAmber, kPale, kRed, alpha, false, true);
  FEDraw_GaugeBar(mPct, xPct, x + w - 1, y, x + 2 * w - 1, y + h, kRed, kPale, kAmber, alpha, false, false);

  // The marker's left edge travels the full width less its own 10 pixels, so at 65535 its right
  // edge just meets the control's.
  const float marker = x + (2 * w - kMarkerWidth) * float(value) / float(kAxisRange);
  FEDraw_AddRect(marker, y, kMarkerWidth, h, FEColour_AmberAlpha(alpha));
  FEDraw_GlossPanel(marker, y, kMarkerWidth, h, alpha);

  const float c = x + w;
  const struct {
    int32_t handle;
    float at;
  } handles[] = {{1, c - mp}, {3, c + mp}, {2, c - xp}, {4, c + xp}};
  for (const auto& hd : handles) {
    const float left = hd.at - 2;
    FEDraw_AddRect(left, y, kHandleWidth, h, hd.handle == hovered_ ? FEColour_AmberAlpha(alpha) : FEColour_DarkRedAlpha(alpha));
    if (hd.handle == dragged_)
      FEDraw_SunkenFrame(left, y, kHandleWidth, h, alpha, kBand);
    else
      FEDraw_RaisedFrame(left, y, kHandleWidth, h, alpha, kBand);
  }
}

void FEDeadZoneControl_Register() { ControlFactory_Add("VLX5.DEADZONE", Make); }
