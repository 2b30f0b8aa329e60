/*
 * Keeps a control's logical state as bits, shows it as one named template state, and adds
 * transitions, a help box and the class registry. LoadInstance records in mask_ which states the
 * template offers; the setters then change bits_, and UpdateState picks the state to show. The
 * FINISHEDLOAD message runs ReadAttributes, which finds the screen that covering and transitions
 * depend on, so it has to come before their use. Draw shifts the control by the running
 * transition, while DrawSecondPass draws help with a font and text block shared by the controls.
 * ControlFactory_Init loads that font and registers the classes, and ControlFactory_Shutdown
 * undoes both.
 */
#include "frontend/common/controls/fe_control.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

// State names by row; row 1 names no state.
constexpr const char* kStateRows[] = {"normal",   "stringnotused", "hover",        "selected",     "disabled",
                                      "hidden",   "focused",       "focusedhover", "selectedhover"};
// A row's number is also its bit number in mask_ and bits_, so the order of kStateRows has to stay
// in step with the STATE_ flags. Rows 0 and 1 get no bit from the loops.
constexpr int32_t kFirstNamedRow = 2;
constexpr int32_t kRowCount = 9;

// A hook that is not set falls back to asking FEMenu, in IsScreen and IsCovered.
FEControlScreenHooks g_hooks;

// The help text's pointer offset and the box's padding and placement.
constexpr int32_t kHelpFadeTicksPerStep = 4;  // alpha 255 after 64 ticks
constexpr int32_t kHelpRightLimit = 640;
constexpr uint32_t kHelpBoxAlpha = 192;
// The fade amount that stands for a whole transition: 512 moves a control by a full screen width
// or height, or takes its alpha to 0.
constexpr int32_t kFadeScale = 512;
constexpr int kInstallPathArt = 37;

bool IsScreen(FERT::Target* parent) {
  if (!parent) return false;
  if (g_hooks.isScreen) return g_hooks.isScreen(parent);
  return dynamic_cast<FEMenu*>(parent) != nullptr;
}

bool IsCovered(FERT::Target* screen) {
  if (!screen) return false;
  if (g_hooks.isCovered) return g_hooks.isCovered(screen);
  const auto* menu = dynamic_cast<FEMenu*>(screen);
  return menu && menu->IsCovered();
}

FERT::Control* MakeFEControl(const char*) { return new FEControl; }

}  // namespace

// Replaces the whole set, so a hook left empty in the new one returns to the FEMenu fallback even
// if it was set before.
void FEControl_SetScreenHooks(const FEControlScreenHooks& hooks) { g_hooks = hooks; }

void FEControl_Register() { ControlFactory_RegisterDefault(MakeFEControl); }

// Matches one whole word whatever its case, so "Left" gives TRANS_LEFT. Null, an unknown word or
// several words together give 0, which means no transition.
uint32_t FEControl_ParseTransition(const char* word) {
  static constexpr struct {
    const char* name;
    uint32_t flag;
  } kWords[] = {{"same", FEControl::TRANS_SAME},     {"left", FEControl::TRANS_LEFT},
                {"right", FEControl::TRANS_RIGHT},   {"top", FEControl::TRANS_TOP},
                {"bottom", FEControl::TRANS_BOTTOM}, {"fade", FEControl::TRANS_FADE}};
  if (!word) return 0;
  std::string lower = word;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& w : kWords)
    if (lower == w.name) return w.flag;
  return 0;
}

const char* FEControl::CurrentStateName() const {
  const FERT::StateObject* s = CurrentState();
  return s ? s->GetName().c_str() : "";
}

void FEControl::LoadInstance(ParamText* text) {
  FERT::Control::LoadInstance(text);
  // The custom bit is set by hand because no row of kStateRows stands for it; the loop then adds a
  // bit for each named state found in the template.
  mask_ = STATE_CUSTOM;
  for (int32_t row = kFirstNamedRow; row < kRowCount; ++row)
    for (int32_t i = 0; i < GetStateCount(); ++i)
      if (GetStateAt(i)->GetName() == kStateRows[row]) {
        mask_ |= 1u << row;
        break;
      }
  // Works backwards from the state the template starts in to the bits that would produce it.
  // Starting in "focusedhover", for example, sets both the focused and the hover bit, and
  // UpdateState then finds the right state already showing.
  bits_ = 0;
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
  // A starting state that gave no bit and is not "normal" has a name UpdateState would not choose.
  // The custom bit keeps it on show until ClearCustomState.
  if (bits_ == 0 && current != kStateRows[0] && GetStateCount() > 0) bits_ |= STATE_CUSTOM;
  // Attributes are read on this message and not in LoadInstance itself. The handlers cast the
  // target straight to FEControl, which holds because they are registered under this control's own
  // name.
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

// screen_ stays null when the parent is not a screen. Such a control runs no transition and does
// not count as covered. A derived class that overrides this still needs these fields set.
void FEControl::ReadAttributes() {
  screen_ = IsScreen(GetParent()) ? GetParent() : nullptr;
  ReadTransitions();
  tint_ = FindColorAttribute("data.tint", 0xFFFFFFFF);
  noSize_ = FindIntAttribute("data.nosize", 0) == 1;
  noRefresh_ = FindIntAttribute("data.norefresh", 0) == 1;
  helpText_ = FindIntAttribute("data.helptext", 0);
}

// Both attributes must be present as strings; with only one of them there is no transition either
// way. With "left" for transon and "same" for transoff, both directions become TRANS_LEFT.
void FEControl::ReadTransitions() {
  transIn_ = transOut_ = 0;
  const auto* on = dynamic_cast<FERT::StringAttribute*>(FindAttribute("data.transon"));
  const auto* off = dynamic_cast<FERT::StringAttribute*>(FindAttribute("data.transoff"));
  if (!on || !off) return;
  transIn_ = FEControl_ParseTransition(on->Value());
  transOut_ = FEControl_ParseTransition(off->Value());
  // "same" takes the other direction's value; both "same" is no transition.
  if (transIn_ == TRANS_SAME && transOut_ == TRANS_SAME)
    transIn_ = transOut_ = 0;
  else if (transIn_ == TRANS_SAME)
    transIn_ = transOut_;
  else if (transOut_ == TRANS_SAME)
    transOut_ = transIn_;
}

void FEControl::OnInUse() {
  helpShown_ = false;
  hoverStart_ = FERT_Ticks();
}

bool FEControl::ScreenCovered() const { return IsCovered(screen_); }

// Being covered disables a control without setting its bit, so Enable cannot lift it and it ends
// by itself when the screen is uncovered. It applies only to templates that have a "disabled"
// state. The ONTOPMAYHAVECHANGED handler calls UpdateState so that the state on show follows.
bool FEControl::IsDisabled() const {
  return (bits_ & STATE_DISABLED) || (HasState(STATE_DISABLED) && ScreenCovered());
}

bool FEControl::IsPressed() const {
  return IsHovered() && FERT_IsMouseButtonDown() && !IsHidden() && !IsDisabled();
}

// A hidden control or one with "data.nosize" 1 has an empty rectangle, and GetScreenRect, which
// builds on this, then yields an empty one at the parent's position.
FERT::Rect FEControl::GetBounds() {
  if (noSize_ || IsHidden()) return {};
  return FERT::Control::GetBounds();
}

void FEControl::Refresh() {
  if (!noRefresh_) FERT::Control::Refresh();
}

void FEControl::Update() {
  // Drops the hover bit itself and not just its look, because IsDisabled ends when the screen is
  // uncovered and the control would otherwise light up again without the pointer entering it.
  if (IsHovered() && ScreenCovered() && HasState(STATE_DISABLED)) {
    bits_ &= ~STATE_HOVER;
    UpdateState();
  }
}

void FEControl::Draw(FERT::Point origin) {
  if (!IsHidden()) FERT::Control::Draw(ApplyTransitionOffset(origin));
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

void FEControl::SetHoverPointer() { FEMousePointer_RequestState(1); }

// Returns the tick at which the help delay starts, and restarts that delay even if the control was
// already hovered.
int32_t FEControl::SetHover() {
  const bool was = IsHovered();
  if (HasState(STATE_HOVER) && !was) {
    bits_ |= STATE_HOVER;
    UpdateState();
  }
  // The sound depends on the state that UpdateState really chose: a control that is focused or
  // selected does not show "hover" and stays silent, as does one whose template lacks that state.
  if (!was && strcmp(CurrentStateName(), "hover") == 0 && !IsDisabled()) PlayHoverSound();
  hoverStart_ = FERT_Ticks();
  return hoverStart_;
}

void FEControl::ClearHover() {
  if (!IsHovered()) return;
  bits_ &= ~STATE_HOVER;
  UpdateState();
}

// Like SetFocus, Disable and Hide, this refuses a state the template lacks. With the bit set
// anyway, UpdateState would want a name SelectStateNamed cannot find, and the old state would stay
// on show. The opposite calls need no such test, since clearing an unset bit changes nothing.
void FEControl::Select() {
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

// The hook is optional, and it runs after the focus bit is cleared, so whatever it triggers sees
// the control without focus.
void FEControl::ClearFocus() {
  bits_ &= ~STATE_FOCUSED;
  UpdateState();
  if (FEAppHooks_Get().postMouseMove) FEAppHooks_Get().postMouseMove();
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

// Returns to whatever the remaining bits ask for: a control disabled while it was hidden comes
// back as "disabled".
void FEControl::Show() {
  bits_ &= ~STATE_HIDDEN;
  UpdateState();
}

// Pins a state by name: while the custom bit is set UpdateState returns at once, though the other
// setters still change their bits. ClearCustomState then shows what those bits ask for by that
// time. A null or unknown name changes nothing.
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

// Leaves bits_ alone, so a state chosen directly through this lasts only until an UpdateState that
// wants another one.
bool FEControl::SelectStateNamed(const char* name) {
  for (int32_t i = 0; i < GetStateCount(); ++i)
    if (GetStateAt(i)->GetName() == name) {
      SetState(i);
      return true;
    }
  return false;
}

// Tells each window above the control which of its children leads to the focus. For a control C in
// a window P inside a window W, P records C and W records P. child moves up only after the window
// is handled, otherwise a window would record itself.
void FEControl::RecordFocusPath(bool focused) {
  FERT::Control* child = this;
  for (FERT::Target* t = GetParent(); t; t = t->GetParent()) {
    if (auto* w = dynamic_cast<FERT::Window*>(t)) {
      if (focused)
        w->SetFocusedChild(child);
      else
        w->ClearFocusedChild();
    }
    if (auto* c = dynamic_cast<FERT::Control*>(t)) child = c;
  }
}

// The order of the tests is the priority: hidden, disabled, focused, selected, hover, normal. The
// combined hover states are used only when the template has them; without "focusedhover", a
// focused control under the pointer shows plain "focused".
void FEControl::UpdateState() {
  if (bits_ & STATE_CUSTOM) return;
  const char* wanted = "normal";
  const bool hover = IsHovered();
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
  // Leaving here when nothing changes also skips the focus path, so the windows above are told
  // only when the state on show is about to change.
  if (current == wanted) return;
  if (IsFocused())
    RecordFocusPath(true);
  else if (current == "focused" || current == "focusedhover")
    RecordFocusPath(false);
  SelectStateNamed(wanted);
}

// ---- attributes --------------------------------------------------------------------

namespace {

// Gives null both for a missing attribute and for one of another type, so the Find calls return
// their fallback in either case, and the Get calls raise an error.
template <class A>
const A* Typed(const FEControl& c, const char* name) {
  return dynamic_cast<const A*>(c.FindAttribute(name));
}

// The Get calls use their pointer right after this without another test, so it must not return.
[[noreturn]] void MissingAttribute(const FEControl& c, const char* name, const char* type) {
  FEError("The control %s needs the %s attribute \"%s\" in its template", c.GetName(), type, name ? name : "");
}

}  // namespace

int32_t FEControl::GetIntAttribute(const char* name) const {
  const auto* a = Typed<FERT::IntAttribute>(*this, name);
  if (!a) MissingAttribute(*this, name, "integer");
  return a->Value();
}

uint32_t FEControl::GetColorAttribute(const char* name) const {
  const auto* a = Typed<FERT::ColorAttribute>(*this, name);
  if (!a) MissingAttribute(*this, name, "colour");
  return a->Value();
}

const char* FEControl::GetStringAttribute(const char* name) const {
  const auto* a = Typed<FERT::StringAttribute>(*this, name);
  if (!a) MissingAttribute(*this, name, "string");
  return a->Value();
}

int32_t FEControl::FindIntAttribute(const char* name, int32_t fallback) const {
  const auto* a = Typed<FERT::IntAttribute>(*this, name);
  return a ? a->Value() : fallback;
}

uint32_t FEControl::FindColorAttribute(const char* name, uint32_t fallback) const {
  const auto* a = Typed<FERT::ColorAttribute>(*this, name);
  return a ? a->Value() : fallback;
}

const char* FEControl::FindStringAttribute(const char* name, const char* fallback) const {
  const auto* a = Typed<FERT::StringAttribute>(*this, name);
  return a ? a->Value() : fallback;
}

// Adds the position of the direct parent only, and only if that parent is a control; it does not
// walk further up.
FERT::Rect FEControl::GetScreenRect() {
  FERT::Rect r = GetBounds();
  if (const auto* parent = dynamic_cast<FERT::Control*>(GetParent())) {
    const FERT::Point p = parent->GetPos();
    r = {FERT::OffsetBy(r.left, p.x), FERT::OffsetBy(r.top, p.y), FERT::OffsetBy(r.right, p.x),
         FERT::OffsetBy(r.bottom, p.y)};
  }
  return r;
}

// ---- transitions -------------------------------------------------------------------

FEMenu* FEControl::Menu() const { return dynamic_cast<FEMenu*>(screen_); }

// Rescales the menu's fade amount from 0..512 to 0..255, so 256 gives 127. The product is taken in
// 64 bits so that a large amount cannot overflow it. Without a menu the level is 0.
int32_t FEControl::GetFadeLevel() const {
  const FEMenu* m = Menu();
  return m ? int32_t(int64_t(m->GetFadeAmount(false)) * 255 / kFadeScale) : 0;
}

uint32_t FEControl::RunningTransition() const {
  const FEMenu* m = Menu();
  if (!m) return 0;
  int32_t state = m->GetFadeState();
  // A screen that is itself fully shown still takes part when the base screen fades, so its
  // controls move along with it.
  if (state == FEMenu::kShown) {
    const FEApplication* app = FEApplication_Get();
    state = app ? app->GetBaseScreenFadeState() : FEMenu::kShown;
  }
  // Hidden counts with fading out, which keeps a control at its displaced place after the fade has
  // ended.
  if (state == FEMenu::kHidden || state == FEMenu::kFadingOut) return transOut_;
  if (state == FEMenu::kFadingIn) return transIn_;
  return 0;
}

FERT::Point FEControl::ApplyTransitionOffset(FERT::Point p) const {
  const uint32_t flags = RunningTransition();
  if (flags == 0 || !FEConfig_TransitionsOn()) return p;
  // Menu() cannot be null here, because RunningTransition gives 0 without a menu and the line
  // above has then returned. With an amount of 128 and a screen 800 wide, TRANS_LEFT moves the
  // control 128 * 800 / 512 = 200 pixels to the left.
  const int64_t a = Menu()->GetFadeAmount(true);
  const int64_t w = int64_t(FEScreen_GetWidth()), h = int64_t(FEScreen_GetHeight());
  int64_t x = p.x, y = p.y;
  if (flags & TRANS_LEFT) x -= a * w / kFadeScale;
  if (flags & TRANS_RIGHT) x += a * w / kFadeScale;
  if (flags & TRANS_TOP) y -= a * h / kFadeScale;
  if (flags & TRANS_BOTTOM) y += a * h / kFadeScale;
  // The sums are 64-bit and are clamped before the cast, so a far-off position stops at the
  // int32_t limits and does not wrap.
  return {FERT::OffsetBy(int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), 0),
          FERT::OffsetBy(int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), 0)};
}

// Opaque (255) unless a fade transition runs and fades are switched on. An amount of 128 gives 255
// - 63 = 192, and the full 512 gives 0.
int32_t FEControl::GetTransitionAlpha() const {
  if (!FEConfig_FadesOn() || !(RunningTransition() & TRANS_FADE)) return 255;
  const int64_t a = std::clamp<int64_t>(Menu()->GetFadeAmount(true), 0, kFadeScale);
  return int32_t(255 - a * 255 / kFadeScale);
}

// ---- help text ---------------------------------------------------------------------

namespace {

FEFont* g_helpFont = nullptr;
// One block serves every control; the control whose help begins replaces the text in it, while the
// box position is kept in the control.
FETextBlock* g_helpBlock = nullptr;
float g_helpWidth = 0, g_helpHeight = 0;

void FreeHelpBlock() {
  delete g_helpBlock;
  g_helpBlock = nullptr;
}

}  // namespace

FERT::Point FEControl::PointerPos() const {
  // The top window saw every pointer move; the pointer is where it last saw it.
  const FERT::Window* top = nullptr;
  // The loop does not stop at the first window, so top ends as the outermost one.
  for (FERT::Target* t = GetParent(); t; t = t->GetParent())
    if (const auto* w = dynamic_cast<const FERT::Window*>(t)) top = w;
  return top ? top->GetLastMousePos() : FERT::Point{};
}

void FEControl::DrawSecondPass(FERT::Point) {
  const int32_t now = FERT_Ticks();
  if (IsDisabled() || IsHidden() || RunningTransition() != 0) {
    helpShown_ = false;
    // Restarting the delay on each such frame means help waits its full time after the control is
    // enabled, shown or done with its transition.
    hoverStart_ = now;
    return;
  }
  if (IsHovered()) SetHoverPointer();
  if (helpText_ == 0) return;
  const int64_t rested = int64_t(now) - hoverStart_;
  if (!IsHovered() || rested < kFEHelpDelayTicks) {
    helpShown_ = false;
    return;
  }
  // Text and position are worked out once when help appears, so the box stays put while the
  // pointer moves within the control.
  if (!helpShown_ || !g_helpBlock) {
    FreeHelpBlock();
    g_helpBlock = new FETextBlock;
    g_helpBlock->Init(g_helpFont, FEStrings_Get(helpText_), kFEHelpWrapWidth, false);
    g_helpWidth = g_helpBlock->GetWidestLine();
    g_helpHeight = g_helpBlock->GetHeight();
    const FERT::Point pointer = PointerPos();
    const int32_t w = int32_t(g_helpWidth), h = int32_t(g_helpHeight);
    // With text 200 wide and the pointer at x 500, the box would end at 708, so it starts at 640 -
    // 200 - 8 = 432 instead. Text too wide for the display starts at 0.
    helpX_ = pointer.x;
    // The box (the text and 4 pixels each side) ends at the display's
    // right edge at the furthest.
    if (int64_t(helpX_) + w + 8 > kHelpRightLimit) helpX_ = int32_t(std::max<int64_t>(int64_t(kHelpRightLimit) - w - 8, 0));
    // Puts the box above the pointer by its own height, the text plus 4, and stops at the top
    // edge: a pointer at y 10 with text 20 high gives 0.
    helpY_ = int32_t(std::clamp<int64_t>(int64_t(pointer.y) - h - 4, 0, INT32_MAX));
    helpShown_ = true;
  }
  const int32_t alpha = int32_t(std::min<int64_t>(255, (rested - kFEHelpDelayTicks) * kHelpFadeTicksPerStep));
  // The background's alpha is scaled down further than that of the outline and text, so the box
  // stays partly see-through once the fade is complete.
  const uint32_t box = FEColour_ScaleAlpha(FEColour_WhiteAlpha(alpha), kHelpBoxAlpha);
  const float x = float(helpX_), y = float(helpY_);
  FEDraw_AddRect(x, y, g_helpWidth + 8, g_helpHeight + 4, box);
  FEDraw_AddRectOutline(x, y, g_helpWidth + 8, g_helpHeight + 4, FEColour_BlackAlpha(alpha));
  g_helpBlock->Draw(x + 4, y + 2, FEColour_BlackAlpha(alpha), kFEAlignLeft, false, 0, 0);
}

// ---- factory -----------------------------------------------------------------------

namespace {

struct Registered {
  std::string id;
  ControlFactory_Function make;
};
// Keeps its own copy of each id, so that ControlFactory_Shutdown can unregister the classes
// without relying on the callers' strings.
std::vector<Registered> g_registered;

}  // namespace

void FEControlFactory_RegisterClasses();  // the ordered table, fe_control_factory.cpp

// Records the class for ControlFactory_Shutdown as well as registering it, which a direct
// ControlFactory_Register would not do. An id added twice is listed and counted twice.
void ControlFactory_Add(const char* id, ControlFactory_Function make) {
  if (!id) return;
  g_registered.push_back({id, make});
  ControlFactory_Register(id, make);
}

void ControlFactory_Init() {
  g_registered.clear();
  FEControl_Register();
  FEControlFactory_RegisterClasses();
  // The font outlives a repeated Init, so only one reference is taken, matching the single release
  // in ControlFactory_Shutdown.
  if (!g_helpFont) {
    const char* dir = InstallPaths_Get(kInstallPathArt);
    const std::string path = std::string(dir ? dir : "") + "univers8b.ffn";
    // Without the font the help box shows empty; the frontend goes on.
    KilnWarningScope optional;
    g_helpFont = static_cast<FEFont*>(FEResourceCache_Acquire(path.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  }
}

void ControlFactory_Shutdown() {
  // Only what Init registered goes: a class a caller put in its place stays.
  for (const Registered& r : g_registered) ControlFactory_Unregister(r.id.c_str(), r.make);
  // The order matters here: the loop above needs g_registered before it is emptied, and the help
  // block was set up with the font, so it goes before the font is released.
  ControlFactory_UnregisterDefault(MakeFEControl);
  g_registered.clear();
  FreeHelpBlock();
  if (g_helpFont) FEResourceCache_Release(g_helpFont);
  // Cleared so that a later ControlFactory_Init loads the font again.
  g_helpFont = nullptr;
}

int32_t ControlFactory_RegisteredCount() { return int32_t(g_registered.size()); }

// Gives null for an index out of range. The pointer belongs to the list's own string, so it holds
// only until the list next changes through ControlFactory_Add, ControlFactory_Init or
// ControlFactory_Shutdown.
const char* ControlFactory_RegisteredId(int32_t index) {
  if (index < 0 || int64_t(index) >= int64_t(g_registered.size())) return nullptr;
  return g_registered[size_t(index)].id.c_str();
}
