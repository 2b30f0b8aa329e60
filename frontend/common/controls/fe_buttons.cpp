/*
 * Implements the click, hold and drawing behaviour of the frontend's buttons and tabs. Attributes
 * are read first, and OnInUse then builds the glint boxes and finds the panels from those values,
 * so the order matters; OnNotInUse drops the glints again. A tab does not select itself on a click
 * but asks its radio group, and its panel's state later decides when the selected bit goes.
 * Animations and glints take their position from the tick clock instead of counting frames, so
 * their speed does not depend on the frame rate.
 */
#include "frontend/common/controls/fe_buttons.h"

#include <algorithm>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_attr.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
constexpr int32_t kNoGlint = -1;
constexpr uint32_t kGlintBoxColour = 0xFF000000;
constexpr int32_t kTabGlintHeight = 18;
constexpr float kFrameBand = 3, kShadowOffset = 4;

// Without an art folder the bare file name is returned.
std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  return std::string(dir ? dir : "") + file;
}

// The control's screen rectangle moved by its transition, as floats.
struct Box {
  float x, y, w, h;
};
// Adds the control's position to the parent's origin before the transition moves it, so the extra
// shading stays on the template's parts.
Box MovedBox(FEControl* c, FERT::Point origin) {
  const FERT::Point at = c->ApplyTransitionOffset({FERT::OffsetBy(origin.x, c->GetPos().x),
                                                   FERT::OffsetBy(origin.y, c->GetPos().y)});
  const FERT::Point size = c->GetSize();
  return {float(at.x), float(at.y), float(size.x), float(size.y)};
}

int32_t Ticks() { return FERT_Ticks(); }

}  // namespace

// ---- Label glint ---------------------------------------------------------------------

void FELabelGlint::Load(int32_t base) {
  // Gives up a sheet still held from an earlier Load, which keeps holds and releases in step.
  Release();
  sheet = ArtPath("weeicons.fsh");
  FEShapeCache_Load(sheet.c_str());
  shape = FEShapeCache_FindShape(sheet.c_str(), "GLNT");
  running = false;
  start = Ticks();
  baseWait = base;
  wait = baseWait + FEDecor_Random(0, 127);
}

void FELabelGlint::Release() {
  // A non-empty name means the sheet is held; clearing it makes a second Release harmless.
  if (!sheet.empty()) FEShapeCache_Release(sheet.c_str());
  sheet.clear();
  shape = nullptr;
  running = false;
}

void FELabelGlint::Draw(float y, uint32_t colour) {
  const int32_t now = Ticks();
  if (!running) {
    // The subtraction is done in 64 bits so it cannot overflow. The comparison is strict: a wait
    // of 0 still lets one tick pass.
    if (int64_t(now) - start <= wait) return;
    running = true;
    start = now;
  }
  // Elapsed ticks serve directly as the x position: 100 ticks into a run the glint is at x 100,
  // and at 640 the run ends and a new wait is drawn.
  const int64_t x = int64_t(now) - start;
  if (x >= kRun) {
    running = false;
    start = now;
    wait = baseWait + FEDecor_Random(0, 127);
    return;
  }
  // A missing shape skips the drawing, while the timing above goes on as usual.
  if (shape) FEDraw_AddShape(shape, float(x), y, colour, 0, false);
}

// ---- Go-to button --------------------------------------------------------------------

FEGoToButton::FEGoToButton() = default;
FEGoToButton::~FEGoToButton() = default;

void FEGoToButton::ReadAttributes() {
  FEControl::ReadAttributes();
  destination_ = FindStringAttribute("data.destination", "");
  offset_ = FindIntAttribute("data.offset", 0);
  callback_ = FindStringAttribute("data.callback", "");
  const int32_t shadow = FindIntAttribute("data.dropshadow", 0);
  // The one attribute picks between two looks: 1 the soft shadow, 2 the highlight, other values
  // neither, so both flags cannot be set together.
  softShadow_ = shadow == 1;
  highlight_ = shadow == 2;
  glintKind_ = FindIntAttribute("data.glintybox", kNoGlint);
  if (glintKind_ != kNoGlint) {
    glintWidth_ = FindIntAttribute("data.width", 0);
    glintHeight_ = FindIntAttribute("data.height", 0);
  }
  stemLeft_ = FindIntAttribute("data.stemleftheight", 0);
  stemRight_ = FindIntAttribute("data.stemrightheight", 0);
}

void FEGoToButton::OnInUse() {
  FEControl::OnInUse();
  glint_.reset();
  if (glintKind_ != kNoGlint) {
    // A null glint_ stands for "no glint" in DrawGlint, so the box is made only for a kind other
    // than -1. Clearing glintStarted_ below gives the button its first run again each time it
    // comes into use.
    glint_ = std::make_unique<FEGlintBox>();
    glint_->Init(kGlintBoxColour, glintWidth_, glintHeight_, glintKind_);
  }
  glintStarted_ = false;
}

void FEGoToButton::OnNotInUse() {
  FEControl::OnNotInUse();
  glint_.reset();
}

bool FEGoToButton::OnMouseUp(const FERT::Event&) {
  if (IsDisabled()) return false;
  FESound_Play(FESOUND_SELECT);
  FEApplication* app = FEApplication_Get();
  // The callback runs before the screen change, while the current command screen is still there to
  // receive it. Without an application or command screen it is skipped, and the click still counts
  // as handled.
  if (!callback_.empty() && app && app->GetCommandScreen()) app->GetCommandScreen()->RunCommand(callback_.c_str());
  if (!destination_.empty() && app) app->GoToScreen(destination_.c_str(), offset_, true);
  return true;
}

void FEGoToButton::DrawGlint(float x, float y, float w, float h, int32_t alpha) {
  if (!glint_) return;
  // The stems are lines one pixel wide that start at the button's top and run on below it: with h
  // 20 and a left stem of 6 the left line is 26 high. A button without a glint box has returned
  // already and draws none.
  FEDraw_AddRect(x, y, 1, h + float(stemLeft_), FEColour_BlackAlpha(alpha));
  FEDraw_AddRect(x + w - 1, y, 1, h + float(stemRight_), FEColour_BlackAlpha(alpha));
  // The first run waits for the screen to be fully shown; later runs come
  // while the button is hovered, selected or focused.
  bool first = false;
  if (IsDisabled()) {
    // Marking the first run as done while disabled means that a button enabled later glints on
    // hover, selection or focus, without an opening run.
    glintStarted_ = true;
  } else if (!glintStarted_ && GetFadeLevel() == 0) {
    glintStarted_ = first = true;
  }
  const bool active = IsHovered() || IsSelected() || IsFocused();
  glint_->Draw(x, y, alpha, !IsDisabled() && glintStarted_ && (first || active));
}

void FEGoToButton::Draw(FERT::Point origin) {
  if (IsHidden()) return;
  const Box b = MovedBox(this, origin);
  const int32_t a = GetTransitionAlpha();
  const bool pressed = IsPressed();
  // The fill goes under the template's parts and the bevel below is drawn over them, hence the two
  // separate highlight steps around the base Draw.
  if (highlight_) FEDraw_HighlightFill(b.x, b.y, b.w, b.h, a);
  FEControl::Draw(origin);
  if (pressed && !IsDisabled())
    FEDraw_SunkenFrame(b.x, b.y, b.w, b.h, a, kFrameBand);
  else if (softShadow_)
    FEDraw_DropShadow(b.x, b.y, b.w, b.h, a, kShadowOffset, kShadowOffset);
  if (!pressed) {
    if (highlight_)
      FEDraw_HighlightBevel(b.x, b.y, b.w, b.h, a, kFrameBand);
    else
      FEDraw_GlossPanel(b.x, b.y, b.w, b.h, a);
  }
  // A hovered highlight button gets a white outline in place of the stems and glint.
  if (IsHovered() && highlight_) {
    FEDraw_AddRectOutline(b.x, b.y, b.w, b.h, FEColour_WhiteAlpha(a));
    return;
  }
  DrawGlint(b.x, b.y, b.w, b.h, a);
}

// ---- Animating go-to button ----------------------------------------------------------

void FEAnimatingGoToButton::NewDelay(Animation* a) {
  // The upper end is exclusive: 60 and 120 give 60 to 119. Equal or reversed limits give the
  // minimum, so the random call does not see an empty range.
  a->delay = a->minimum < a->maximum ? FEDecor_Random(a->minimum, a->maximum - 1) : a->minimum;
}

void FEAnimatingGoToButton::ReadAttributes() {
  FEGoToButton::ReadAttributes();
  // The order matches the Set enum, and prefix plus field forms the attribute name, as in
  // "data.hoverstartframe".
  static constexpr const char* kPrefix[3] = {"data.", "data.hover", "data.hovermousedown"};
  for (int32_t s = 0; s < 3; ++s) {
    auto read = [&](const char* field, int32_t fallback) {
      return FindIntAttribute((std::string(kPrefix[s]) + field).c_str(), fallback);
    };
    Animation& a = sets_[s];
    a.start = read("startframe", 0);
    a.end = read("endframe", 0);
    a.total = read("totalticks", 1);
    // Update divides by the total, so 0 must not get through.
    if (a.total == 0) a.total = 1;
    a.minimum = read("mindelay", 0);
    a.maximum = read("maxdelay", 0);
    NewDelay(&a);
  }
  separatePressed_ = FindIntAttribute("data.seperatehovermousedown", 0) != 0;
  picOffY_ = FindIntAttribute("data.picoffy", 0);
  phaseTick_ = Ticks();
  animating_ = false;
}

// The shown frame is kept in the picture's attribute, not in a member, so ShowFrame compares with
// what the template really holds.
int32_t FEAnimatingGoToButton::GetFrame() const { return FindIntAttribute("picture.shapeIndex", 0); }

void FEAnimatingGoToButton::ShowFrame(int32_t frame) {
  // The picture only needs a refresh (every attribute evaluated again) when
  // its frame changes.
  if (frame == GetFrame()) return;
  // The attribute is written before Refresh, which evaluates it.
  FEAttr_SetInt(this, "picture.shapeIndex", frame);
  Refresh();
}

void FEAnimatingGoToButton::Update() {
  FEGoToButton::Update();
  if (IsDisabled()) {
    ShowFrame(sets_[SET_NORMAL].start);
    return;
  }
  // The pressed range needs its flag; otherwise a pressed button uses the hover or normal range.
  // The three ranges share phaseTick_ and animating_, so a change of state in mid-run goes on in
  // the new range at the time already elapsed.
  Animation& a = sets_[separatePressed_ && IsPressed() ? SET_PRESSED : IsHovered() ? SET_HOVER : SET_NORMAL];
  const int64_t now = Ticks();
  int64_t frame = GetFrame();
  if (!animating_) {
    if (now > int64_t(phaseTick_) + a.delay) {
      animating_ = true;
      phaseTick_ = int32_t(now);
    }
    frame = a.start;
  }
  if (animating_) {
    if (now > int64_t(phaseTick_) + a.total) {
      // A maximum delay below 1 means a loop without pause: the phase restarts and the step below
      // shows the start frame at once. Otherwise the button rests on the start frame for a new
      // delay.
      if (a.maximum < 1) {
        phaseTick_ = int32_t(now);
      } else {
        animating_ = false;
        NewDelay(&a);
        phaseTick_ = int32_t(now);
        frame = a.start;
      }
    }
    if (animating_) {
      // Linear in time: frames 10 to 20 over 50 ticks give 10 + 25 * 10 / 50 = 15 after 25 ticks.
      // The 64-bit product cannot overflow, and an end below the start plays backwards.
      frame = a.start + (now - phaseTick_) * (int64_t(a.end) - a.start) / a.total;
      // The limits are sorted first because clamp needs low before high, also for a backward
      // range.
      frame = std::clamp<int64_t>(frame, std::min(a.start, a.end), std::max(a.start, a.end));
    }
  }
  ShowFrame(int32_t(frame));
}

void FEAnimatingGoToButton::OnInUse() {
  FEGoToButton::OnInUse();
  labelGlint_.Load(0);
}

void FEAnimatingGoToButton::OnNotInUse() {
  FEGoToButton::OnNotInUse();
  labelGlint_.Release();
}

void FEAnimatingGoToButton::Draw(FERT::Point origin) {
  if (IsHidden()) return;
  const Box b = MovedBox(this, origin);
  const int32_t a = GetTransitionAlpha();
  const bool disabled = IsDisabled();
  // Calls FEControl::Draw directly, passing over the go-to button's shading, stems and glint box.
  FEControl::Draw(origin);
  // The picture's shape is drawn here so that picOffY_ can move it and a disabled button can dim
  // it: alpha 255 becomes 128, alpha 100 becomes 50.
  if (auto* picture = dynamic_cast<FEShapePart*>(GetPartAt(FindPart("picture"))))
    if (picture->GetShape())
      FEDraw_AddShape(picture->GetShape(), b.x + float(picture->GetPos().x),
                      b.y + float(picOffY_) + float(picture->GetPos().y),
                      FEColour_WhiteAlpha(disabled ? 128 * a / 255 : a), 0, false);
  // The label of the current state is drawn as the mask, then the glint is drawn through it; the
  // order of these calls is what confines the glint to the letters.
  FEDraw_BeginMask();
  const char* labelName = disabled ? "disabledlabel" : IsHovered() ? "hoverlabel" : "label";
  if (FERT::Part* label = GetPartAt(FindPart(labelName))) label->Draw({int32_t(b.x), int32_t(b.y)});
  FEDraw_BeginMasked();
  // The glint's clock is advanced by its Draw, so its state changes only while the button is
  // hovered and fully shown.
  if (!FEMachine_IsLite() && !disabled && IsHovered() && GetFadeLevel() == 0)
    labelGlint_.Draw(b.y, FEColour_WhiteAlpha(a));
  FEDraw_EndMask();
}

// ---- Radio item ----------------------------------------------------------------------

FERadioItem::FERadioItem() = default;
FERadioItem::~FERadioItem() = default;

void FERadioItem::ReadAttributes() {
  FEControl::ReadAttributes();
  shadow_ = FindIntAttribute("data.dropshadow", 0) != 0;
  glintKind_ = FindIntAttribute("data.glintybox", kNoGlint);
  glintWidth_ = FindIntAttribute("data.width", 0);
}

FERadioGroup* FERadioItem::GetGroup() const {
  FERT::Target* parent = GetParent();
  return parent ? dynamic_cast<FERadioGroup*>(parent->GetParent()) : nullptr;
}

void FERadioItem::OnInUse() {
  FEControl::OnInUse();
  panel_ = nullptr;
  FERadioGroup* group = GetGroup();
  if (auto* window = group ? dynamic_cast<FERT::Window*>(group->GetParent()) : nullptr) {
    const char* name = FindStringAttribute("data.panel", "");
    // The casts turn a child of another type into null, and the other methods treat a null panel_
    // as a tab without panel. The window keeps the panel; this is a plain pointer.
    panel_ = dynamic_cast<FEPanel*>(window->GetChildAt(window->FindChild(name)));
  }
  // Comes after the panel lookup because Select opens panel_.
  if (IsSelected() && group) group->SelectItem(this);
  glint_.reset();
  if (glintKind_ != kNoGlint) {
    glint_ = std::make_unique<FEGlintBox>();
    glint_->Init(kGlintBoxColour, glintWidth_, kTabGlintHeight, glintKind_);
  }
  glintStarted_ = false;
}

void FERadioItem::OnNotInUse() {
  FEControl::OnNotInUse();
  glint_.reset();
}

bool FERadioItem::OnMouseUp(const FERT::Event&) {
  // Selection goes through the group; a tab outside a group only plays its sound.
  if (FERadioGroup* group = GetGroup()) group->SelectItem(this);
  FESound_Play(FESOUND_SELECT);
  return true;
}

void FERadioItem::Select() {
  FEControl::Select();
  if (!panel_) return;
  // An open panel that is fading out is not opened again, just faded back in.
  if (!panel_->IsOpen()) panel_->Open();
  panel_->FadeIn();
}

// The base Deselect is left to Update, so the tab stays marked while its panel fades.
void FERadioItem::Deselect() {
  if (panel_) panel_->FadeOut();
}

void FERadioItem::Update() {
  FEControl::Update();
  // Names the base method on purpose: this class's own Deselect would only start another fade. A
  // tab without a panel loses its bit here too.
  if (IsSelected() && (!panel_ || !panel_->IsOpen() || panel_->IsHidden())) FEControl::Deselect();
}

void FERadioItem::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const Box b = MovedBox(this, origin);
  const int32_t a = GetTransitionAlpha();
  const bool pressed = IsPressed();
  if (shadow_) {
    // A disabled tab keeps its raised look even while pressed.
    if (!pressed || IsDisabled()) {
      FEDraw_DropShadow(b.x, b.y, b.w, b.h, a, kShadowOffset, kShadowOffset);
      FEDraw_GlossPanel(b.x, b.y, b.w, b.h, a);
    } else {
      FEDraw_SunkenFrame(b.x, b.y, b.w, b.h, a, kFrameBand);
    }
  }
  if (!glint_) return;
  bool first = false;
  if (IsDisabled()) {
    glintStarted_ = true;
  } else if (!glintStarted_ && GetFadeLevel() == 0) {
    glintStarted_ = first = true;
  }
  const bool active = IsHovered() || IsSelected() || IsFocused();
  glint_->Draw(b.x, b.y, a, !IsDisabled() && glintStarted_ && (first || active));
}

// ---- Graphical tab -------------------------------------------------------------------

void FEGraphicalTabButton::ReadAttributes() {
  FERadioItem::ReadAttributes();
  tl_ = FindIntAttribute("data.TLoffsetx", 0);
  tr_ = FindIntAttribute("data.TRoffsetx", 0);
  bl_ = FindIntAttribute("data.BLoffsetx", 0);
  br_ = FindIntAttribute("data.BRoffsetx", 0);
}

// Moves the left and right edges row by row and includes the border pixels; a tab without width is
// hit nowhere.
bool FEGraphicalTabButton::HitTest(FERT::Point p) {
  const FERT::Rect r = GetBounds();
  if (r.left == r.right || p.y < r.top || p.y > r.bottom) return false;
  const int64_t h = int64_t(r.bottom) - r.top, d = int64_t(p.y) - r.top;
  // A flat tab (no height) is its top row: the top offsets apply whole.
  auto limit = [&](int64_t edge, int32_t top, int32_t bottom) {
    if (h == 0) return edge + top;
    // A side uses its bottom offset only when its top offset is 0. With left edge 10, top offset 8
    // and height 20, the limit 5 rows down is 10 + 8 * 15 / 20 = 16.
    return top != 0 ? edge + top * (h - d) / h : edge + bottom * d / h;
  };
  return p.x >= limit(r.left, tl_, bl_) && p.x <= limit(r.right, tr_, br_);
}

// ---- Car-setting button --------------------------------------------------------------

void FECarSettingButton::ReadAttributes() {
  FEControl::ReadAttributes();
  accessor_ = BindAccessor<FEPositionableAccessor>("data.accessor");
  step_ = FindIntAttribute("data.step", 0);
}

void FECarSettingButton::Step() {
  if (accessor_) accessor_->StepBy(step_);
}

bool FECarSettingButton::OnMouseDown(const FERT::Event&) {
  SendMessage("CLICKED");
  // Ends a timer left from an earlier press, so that two cannot repeat at once.
  if (timer_) FERT_KillTimer(timer_);
  timer_ = FERT_SetTimer(this, kRepeatMs, true);
  // The first step comes with the press itself; the timer adds the next one after kRepeatMs.
  Step();
  SetFocus();
  return true;
}

bool FECarSettingButton::OnTimer(const FERT::Event& event) {
  // The zero test refuses a tick that arrives after the hold has ended, and the comparison leaves
  // other timers' events unhandled.
  if (timer_ == 0 || static_cast<const FERT::TimerEvent&>(event).timer != timer_) return false;
  Step();
  return true;
}

// Release and leaving end the hold in the same way, so both stop the timer and give up the focus.
bool FECarSettingButton::OnMouseUp(const FERT::Event& event) { return OnMouseLeave(event); }

bool FECarSettingButton::OnMouseLeave(const FERT::Event& event) {
  FEControl::OnMouseLeave(event);
  if (timer_) FERT_KillTimer(timer_);
  timer_ = 0;
  ClearFocus();
  return true;
}

void FEButtons_Register() {
  ControlFactory_Add("VLX5.GOTOBUTTON", [](const char*) -> FERT::Control* { return new FEGoToButton; });
  ControlFactory_Add("VLX5.BOTTOMBARBUTTON", [](const char*) -> FERT::Control* { return new FEAnimatingGoToButton; });
  ControlFactory_Add("VLX5.TABBUTTON", [](const char*) -> FERT::Control* { return new FERadioItem; });
  ControlFactory_Add("VLX5.GRAPHICTABBUTTON", [](const char*) -> FERT::Control* { return new FEGraphicalTabButton; });
  ControlFactory_Add("VLX5.CARSETTINGBUTTON", [](const char*) -> FERT::Control* { return new FECarSettingButton; });
}
