// STAND-IN (see the header): the part of the control base its callers need.
#include "frontend/common/fe_control.h"

#include <cctype>
#include <cstring>

#include "frontend/common/fe_menu.h"
#include "frontend/common/fe_sound.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"

namespace {

// State names by row; row 1 names no state.
constexpr const char* kStateRows[] = {"normal",   "stringnotused", "hover",        "selected",     "disabled",
                                      "hidden",   "focused",       "focusedhover", "selectedhover"};
// Bits follow the row numbers: row 2, "hover", is 1 << 2 = 4. Rows 0 and 1 need none, as "normal"
// is what remains when no other state applies.
constexpr int32_t kFirstNamedRow = 2;
constexpr int32_t kRowCount = 9;

// The hooks may be unset, so each pointer is tested before it is called.
FEControlScreenHooks g_hooks;

FERT::Control* MakeFEControl(const char*) { return new FEControl; }

}  // namespace

void FEControl_SetScreenHooks(const FEControlScreenHooks& hooks) { g_hooks = hooks; }

void FEControl_Register() { ControlFactory_RegisterDefault(MakeFEControl); }

const char* FEControl::CurrentStateName() const {
  const FERT::StateObject* s = CurrentState();
  return s ? s->GetName().c_str() : "";
}

void FEControl::LoadInstance(ParamText* text) {
  FERT::Control::LoadInstance(text);
  // The custom bit is allowed from the start; the others are added only for states the layout
  // gives this control.
  mask_ = STATE_CUSTOM;
  for (int32_t row = kFirstNamedRow; row < kRowCount; ++row)
    for (int32_t i = 0; i < GetStateCount(); ++i)
      if (GetStateAt(i)->GetName() == kStateRows[row]) {
        mask_ |= 1u << row;
        break;
      }
  bits_ = 0;
  // Copied, so the loop goes on comparing with the state as loaded even after UpdateState() has
  // switched to another.
  const std::string current = CurrentStateName();
  for (int32_t row = kFirstNamedRow; row < kRowCount; ++row)
    if (current == kStateRows[row] && HasState(1u << row)) {
      // The combined rows have no bit of their own: focused and hover, or
      // selected and hover.
      if (row == 7)
        bits_ |= STATE_FOCUSED | STATE_HOVER;
      else if (row == 8)
        bits_ |= STATE_SELECTED | STATE_HOVER;
      else
        bits_ |= 1u << row;
      UpdateState();
    }
  // A loaded state that set no bit and is not "normal" is treated as custom, which keeps
  // UpdateState() from replacing it.
  if (bits_ == 0 && current != kStateRows[0] && GetStateCount() > 0) bits_ |= STATE_CUSTOM;
  // Attributes are read when the load is reported finished rather than here. The casts in these
  // handlers hold because the target is this FEControl.
  RegisterHandler(GetName(), "FINISHEDLOAD", [](FERT::Target* t, const char*) {
    auto* c = static_cast<FEControl*>(t);
    c->ReadAttributes();
    c->Refresh();
    c->Refresh();
  });
  RegisterHandler(GetName(), "INUSE", [](FERT::Target* t, const char*) { static_cast<FEControl*>(t)->OnInUse(); });
  RegisterHandler(GetName(), "NOTINUSE",
                  [](FERT::Target* t, const char*) { static_cast<FEControl*>(t)->OnNotInUse(); });
  RegisterHandler(GetName(), "ONTOPMAYHAVECHANGED",
                  [](FERT::Target* t, const char*) { static_cast<FEControl*>(t)->UpdateState(); });
}

void FEControl::ReadAttributes() {
  // The parent counts as a screen only if the hook says so; otherwise screen_ is null and the
  // control never counts as covered.
  screen_ = (g_hooks.isScreen && GetParent() && g_hooks.isScreen(GetParent())) ? GetParent() : nullptr;
  const auto* tint = dynamic_cast<FERT::ColorAttribute*>(FindAttribute("data.tint"));
  tint_ = tint ? tint->Value() : 0xFFFFFFFF;
  const auto* noSize = dynamic_cast<FERT::IntAttribute*>(FindAttribute("data.nosize"));
  noSize_ = noSize && noSize->Value() == 1;
  const auto* noRefresh = dynamic_cast<FERT::IntAttribute*>(FindAttribute("data.norefresh"));
  noRefresh_ = noRefresh && noRefresh->Value() == 1;
}

bool FEControl::ScreenCovered() const { return screen_ && g_hooks.isCovered && g_hooks.isCovered(screen_); }

bool FEControl::IsDisabled() const {
  // A covered screen disables the control without setting its bit, so nothing has to be undone
  // when the cover goes. This applies only to controls that have a disabled state.
  return (bits_ & STATE_DISABLED) || (HasState(STATE_DISABLED) && ScreenCovered());
}

bool FEControl::IsPressed() const {
  // A reading of the mouse at this moment, not a click: it stays true while the button is held
  // over the control.
  return IsHovered() && FERT_IsMouseButtonDown() && !IsHidden() && !IsDisabled();
}

FERT::Rect FEControl::GetBounds() {
  // The empty rectangle gives a hidden or "data.nosize" control no area.
  if (noSize_ || IsHidden()) return {};
  return FERT::Control::GetBounds();
}

void FEControl::Refresh() {
  if (!noRefresh_) FERT::Control::Refresh();
}

void FEControl::Update() {
  // Drops a hover that was there when the screen became covered, so it does not come back once the
  // cover goes.
  if (IsHovered() && ScreenCovered() && HasState(STATE_DISABLED)) {
    bits_ &= ~STATE_HOVER;
    UpdateState();
  }
}

void FEControl::Draw(FERT::Point origin) {
  if (!IsHidden()) FERT::Control::Draw(origin);
}

bool FEControl::OnMouseEnter(const FERT::Event&) {
  SetHover();
  return false;
}

bool FEControl::OnMouseLeave(const FERT::Event&) {
  ClearHover();
  return false;
}

void FEControl::PlayHoverSound() { FESound_Play(FESOUND_HOVER); }

void FEControl::SetHover() {
  // Taken before the bit changes, so the sound plays on entering and not on repeated calls.
  const bool was = IsHovered();
  if (HasState(STATE_HOVER) && !was) {
    bits_ |= STATE_HOVER;
    UpdateState();
  }
  // The shown state must really be "hover": a control shown as focused, selected or custom stays
  // silent.
  if (!was && strcmp(CurrentStateName(), "hover") == 0 && !IsDisabled()) PlayHoverSound();
}

void FEControl::ClearHover() {
  if (!IsHovered()) return;
  bits_ &= ~STATE_HOVER;
  UpdateState();
}

void FEControl::Select() {
  // Without a state of this kind in the layout the request is ignored; Disable(), Hide() and
  // SetFocus() follow the same rule.
  if (!HasState(STATE_SELECTED)) return;
  bits_ |= STATE_SELECTED;
  UpdateState();
}

void FEControl::Deselect() {
  bits_ &= ~STATE_SELECTED;
  UpdateState();
}

void FEControl::SetFocus() {
  if (!HasState(STATE_FOCUSED)) return;
  bits_ |= STATE_FOCUSED;
  UpdateState();
}

void FEControl::ClearFocus() {
  bits_ &= ~STATE_FOCUSED;
  UpdateState();
}

void FEControl::Disable() {
  if (!HasState(STATE_DISABLED)) return;
  bits_ |= STATE_DISABLED;
  UpdateState();
}

void FEControl::Enable() {
  bits_ &= ~STATE_DISABLED;
  UpdateState();
}

void FEControl::Hide() {
  if (!HasState(STATE_HIDDEN)) return;
  bits_ |= STATE_HIDDEN;
  UpdateState();
}

void FEControl::Show() {
  bits_ &= ~STATE_HIDDEN;
  UpdateState();
}

// The custom state stays until ClearCustomState(). Other bits may change meanwhile and show only
// after that; an unknown name changes nothing.
void FEControl::SetCustomState(const char* name) {
  if (!name) return;
  for (int32_t i = 0; i < GetStateCount(); ++i)
    if (GetStateAt(i)->GetName() == name) {
      SetState(i);
      bits_ |= STATE_CUSTOM;
      return;
    }
}

void FEControl::ClearCustomState() {
  bits_ &= ~STATE_CUSTOM;
  UpdateState();
}

bool FEControl::SelectStateNamed(const char* name) {
  for (int32_t i = 0; i < GetStateCount(); ++i)
    if (GetStateAt(i)->GetName() == name) {
      SetState(i);
      return true;
    }
  return false;
}

// Walks from the control to the root, and each window on the way records its own child on the
// path. For a control in window A inside window B, A records the control and B records A.
void FEControl::RecordFocusPath(bool focused) {
  FERT::Control* child = this;
  for (FERT::Target* t = GetParent(); t; t = t->GetParent()) {
    if (auto* w = dynamic_cast<FERT::Window*>(t)) {
      if (focused)
        w->SetFocusedChild(child);
      else
        w->ClearFocusedChild();
    }
    // Done after the window step, so a window that is itself a control becomes the child for the
    // next one up.
    if (auto* c = dynamic_cast<FERT::Control*>(t)) child = c;
  }
}

void FEControl::UpdateState() {
  if (bits_ & STATE_CUSTOM) return;
  const char* wanted = "normal";
  const bool hover = IsHovered();
  // The order is the priority: hidden, disabled, focused, selected, hover. A focused control under
  // the pointer shows "focused" if the layout has no "focusedhover".
  if (IsHidden())
    wanted = "hidden";
  else if (IsDisabled())
    wanted = "disabled";
  else if (HasState(STATE_FOCUSEDHOVER) && IsFocused() && hover)
    wanted = "focusedhover";
  else if (IsFocused())
    wanted = "focused";
  else if (HasState(STATE_SELECTEDHOVER) && IsSelected() && hover)
    wanted = "selectedhover";
  else if (IsSelected())
    wanted = "selected";
  else if (hover)
    wanted = "hover";
  const std::string current = CurrentStateName();
  if (current == wanted) return;
  // The focus bit may already be cleared here, so the name still shown tells whether the control
  // had the focus. This must therefore run before the state is switched.
  if (IsFocused())
    RecordFocusPath(true);
  else if (current == "focused" || current == "focusedhover")
    RecordFocusPath(false);
  // If the layout lacks the wanted state, the shown one stays.
  SelectStateNamed(wanted);
}

FERT::Rect FEControl::GetScreenRect() {
  FERT::Rect r = GetBounds();
  if (const auto* parent = dynamic_cast<const FERT::Control*>(GetParent())) {
    // Only the direct parent's position is added: a left edge of 10 in a parent at 100 gives 110.
    const FERT::Point p = parent->GetPos();
    r = {FERT::OffsetBy(r.left, p.x), FERT::OffsetBy(r.top, p.y), FERT::OffsetBy(r.right, p.x),
         FERT::OffsetBy(r.bottom, p.y)};
  }
  return r;
}

int32_t FEControl::GetFadeLevel() const {
  const auto* menu = dynamic_cast<const FEMenu*>(screen_);
  // An amount of kFadeMax gives 255; a control whose screen is not an FEMenu has no fade and gives
  // 0.
  return menu ? menu->GetFadeAmount(true) * 255 / FEMenu::kFadeMax : 0;
}
