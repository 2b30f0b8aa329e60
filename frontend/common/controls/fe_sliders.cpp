/*
 * Drives template-drawn sliders by moving the knob's position attributes and a list accessor's
 * index together. The control forwards pointer events to its companion, which finds the region
 * under the pointer, steps or sets the accessor, and then places the knob from the index the
 * accessor reports. Repeat timer events go to the companion itself, as it is the timer's target.
 * The control also places the knob on every update and refresh, so index changes made elsewhere
 * show up without an event.
 */
#include "frontend/common/controls/fe_sliders.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_attr.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/fert/event_pump.h"

namespace {

// The first entry must stay the plain knob: its position is taken as the rest position and read
// back on a track click.
constexpr const char* kKnobPoints[3] = {"knob.pos", "hoverknob.pos", "hovermousedownknob.pos"};

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// ---- Companion -----------------------------------------------------------------------

FESlider_MainFunctionality::FESlider_MainFunctionality(FESlider* slider, FEPositionableAccessor* accessor,
                                                       int32_t axis)
    : slider_(slider), accessor_(accessor), axis_(axis) {
  knob_.reset(FEControlArea_Create(slider, "knob", false));
  decrement_.reset(FEControlArea_Create(slider, "decrement_button", false));
  increment_.reset(FEControlArea_Create(slider, "increment_button", false));
  track_.reset(FEControlArea_Create(slider, "track", false));
  for (int i = 0; i < 3; ++i)
    knobPoints_[i] = dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute(kKnobPoints[i]));
  // Has to be read before the first Reposition, because SetKnob overwrites this same attribute.
  // Without the attribute, rest stays at 0, 0.
  if (knobPoints_[0]) rest_ = {knobPoints_[0]->X(), knobPoints_[0]->Y()};
}

FESlider_MainFunctionality::~FESlider_MainFunctionality() = default;

int64_t FESlider_MainFunctionality::Travel() const {
  if (axis_ == kAxisX) return int64_t(track_->GetWidth()) - knob_->GetWidth();
  return int64_t(track_->GetHeight()) - knob_->GetHeight();
}

// Writes all the looks at once, so the knob does not jump when the template switches between them;
// looks the template lacks are skipped.
void FESlider_MainFunctionality::SetKnob(int32_t x, int32_t y) {
  for (FERT::PointAttribute* p : knobPoints_)
    if (p) p->SetValue(x, y);
}

FERT::Point FESlider_MainFunctionality::KnobScreenPos() {
  const FERT::Rect r = slider_->GetScreenRect();
  return {knob_->GetX({r.left, r.top}), knob_->GetY({r.left, r.top})};
}

void FESlider_MainFunctionality::Reposition() {
  const int64_t n = accessor_ ? accessor_->GetCount() : 0;
  const int64_t i = accessor_ ? std::max<int64_t>(accessor_->GetIndex(), 0) : 0;
  // With a track of 120, a knob of 20 and 11 items, index 5 gives 5 * 100 / 10 = 50 and index 10
  // the full 100. Fewer than two items would divide by zero or less, so they stay at rest, as does
  // a knob longer than its track.
  const int64_t offset = n >= 2 ? i * std::max<int64_t>(Travel(), 0) / (n - 1) : 0;
  if (axis_ == kAxisX)
    SetKnob(Clamp32(rest_.x + offset), rest_.y);
  else
    SetKnob(rest_.x, Clamp32(rest_.y + offset));
}

int32_t FESlider_MainFunctionality::RegionAt(int32_t x, int32_t y) {
  const FERT::Rect r = slider_->GetScreenRect();
  // The buttons and the knob go before the track because they may lie over it; the first hit wins.
  if (decrement_->HitTest(r, x, y)) return REGION_DECREMENT;
  if (increment_->HitTest(r, x, y)) return REGION_INCREMENT;
  if (knob_->HitTest(r, x, y)) return REGION_KNOB;
  if (!track_->HitTest(r, x, y)) return REGION_NONE;
  const FERT::Point origin{r.left, r.top};
  const bool beforeX = track_->GetX(origin) < x && x < knob_->GetX(origin);
  const bool beforeY = track_->GetY(origin) < y && y < knob_->GetY(origin);
  return beforeX || beforeY ? REGION_TRACK_BEFORE : REGION_TRACK_AFTER;
}

bool FESlider_MainFunctionality::OnMouseDown(const FERT::Event& event) {
  // The cast is unchecked, so callers must pass a button event here, just as OnMouseMove and
  // OnTimer need their own event kinds.
  const auto& e = static_cast<const FERT::MouseButtonEvent&>(event);
  int32_t region = RegionAt(e.x, e.y);
  current_ = region;
  switch (region) {
    case REGION_NONE: return false;
    case REGION_DECREMENT:
    case REGION_INCREMENT:
      step_ = region == REGION_DECREMENT ? -1 : 1;
      FESound_Play(FESOUND_STEP);
      break;
    case REGION_KNOB:
      dragBase_ = {e.x, e.y};
      dragIndex_ = accessor_ ? accessor_->GetIndex() : 0;
      break;
    default: {
      // The knob jumps under the pointer; the application's posted move
      // then sets the index the point stands for.
      dragBase_ = KnobScreenPos();
      dragIndex_ = accessor_ ? accessor_->GetIndex() : 0;
      const FERT::Rect r = slider_->GetScreenRect();
      const FERT::Point at = knobPoints_[0] ? FERT::Point{knobPoints_[0]->X(), knobPoints_[0]->Y()} : rest_;
      if (axis_ == kAxisX)
        SetKnob(Clamp32(int64_t(e.x) - r.left), at.y);
      else
        SetKnob(at.x, Clamp32(int64_t(e.y) - r.top));
      // Hit-tested again because the knob now lies under the pointer; a press recorded as
      // REGION_KNOB is what lets later moves drag it.
      region = current_ = RegionAt(e.x, e.y);
      // The move must be delivered after this handler returns, since pressed_ is not set yet and
      // OnMouseMove would ignore it.
      if (FEAppHooks_Get().postMouseMove) FEAppHooks_Get().postMouseMove();
      break;
    }
  }
  pressed_ = region;
  if (pressed_ != REGION_NONE) slider_->SetFocus();
  if (step_ != 0) {
    // Kills a timer left from an earlier press, so two timers never step the same slider.
    if (timer_) FERT_KillTimer(timer_);
    timer_ = FERT_SetTimer(this, kRepeatMs, true);
    if (accessor_) accessor_->StepBy(step_);
    Reposition();
  }
  return true;
}

bool FESlider_MainFunctionality::OnMouseMove(const FERT::Event& event) {
  const auto& e = static_cast<const FERT::MouseMoveEvent&>(event);
  current_ = RegionAt(e.x, e.y);
  // Relies on the order of Region: the knob and both track parts compare at or above REGION_KNOB,
  // while the buttons and empty space pause the drag without ending it.
  if (pressed_ != REGION_KNOB || current_ < REGION_KNOB) return false;
  const int64_t travel = Travel();
  if (accessor_ && travel > 0) {
    const int64_t moved = axis_ == kAxisX ? int64_t(e.x) - dragBase_.x : int64_t(e.y) - dragBase_.y;
    const int64_t n = accessor_->GetCount();
    // Worked out from the index at the press, so repeated moves do not add up rounding errors; the
    // travel test above keeps the divisor positive.
    accessor_->SetIndex(Clamp32(dragIndex_ + moved * (n - 1) / travel));
  }
  Reposition();
  return true;
}

bool FESlider_MainFunctionality::OnTimer(const FERT::Event& event) {
  const auto& e = static_cast<const FERT::TimerEvent&>(event);
  // Off the pressed button the tick is skipped but the timer lives on, so stepping resumes when
  // the pointer returns.
  if (timer_ == 0 || e.timer != timer_ || current_ != pressed_) return false;
  if (accessor_) accessor_->StepBy(step_);
  Reposition();
  return true;
}

// Returns true only when there was a press or a timer to end, so a release that began elsewhere is
// reported as unhandled.
bool FESlider_MainFunctionality::OnMouseUp(const FERT::Event&) {
  bool handled = false;
  if (timer_) {
    FERT_KillTimer(timer_);
    timer_ = 0;
    step_ = 0;
    handled = true;
  }
  if (pressed_ != REGION_NONE) {
    pressed_ = REGION_NONE;
    handled = true;
  }
  return handled;
}

bool FESlider_MainFunctionality::OnMouseLeave(const FERT::Event&) {
  // pressed_ is kept, so a drag or repeat can go on if the pointer comes back before the release.
  current_ = REGION_NONE;
  return false;
}

// ---- Slider control ------------------------------------------------------------------

FESlider::~FESlider() = default;

void FESlider::ReadAttributes() {
  FEControl::ReadAttributes();
  accessor_ = BindAccessor<FEPositionableAccessor>("data.accessor");
  // Built last because it takes the accessor as a plain pointer and looks up the template's areas
  // and points at once. The accessor may be null; the companion then keeps the knob at rest.
  companion_ = std::make_unique<FESlider_MainFunctionality>(this, accessor_, axis_);
}

void FESlider::Update() {
  FEControl::Update();
  if (companion_) companion_->Reposition();
}

void FESlider::Refresh() {
  FEControl::Refresh();
  if (companion_) companion_->Reposition();
}

bool FESlider::OnMouseDown(const FERT::Event& event) { return companion_ && companion_->OnMouseDown(event); }

bool FESlider::OnMouseMove(const FERT::Event& event) { return companion_ && companion_->OnMouseMove(event); }

bool FESlider::OnMouseUp(const FERT::Event& event) {
  // Undoes the focus the companion took on the press, whether or not the companion handles this
  // release.
  if (IsFocused()) ClearFocus();
  return companion_ && companion_->OnMouseUp(event);
}

bool FESlider::OnMouseLeave(const FERT::Event& event) {
  if (companion_) companion_->OnMouseLeave(event);
  // The companion's answer is dropped, so the base class still does its own leave handling and
  // decides the result.
  return FEControl::OnMouseLeave(event);
}

namespace {
// Ignores the id it is given, so controls made under different ids differ only in their templates.
FERT::Control* MakeHorizontal(const char*) { return new FEHorizontalSlider; }
}  // namespace

void FESliders_Register() {
  // One class under three ids.
  ControlFactory_Add("VLX5.HorizontalSlider", MakeHorizontal);
  ControlFactory_Add("VLX5.CHRONICLESLIDER", MakeHorizontal);
  ControlFactory_Add("VLX5.CarSettingSlider", MakeHorizontal);
  ControlFactory_Add("VLX5.VerticalSlider", [](const char*) -> FERT::Control* { return new FEVerticalSlider; });
}
