/*
 * Draws decorations and word-wrapped text for layout controls, moved and faded with the screen's
 * transition. The glint controls make their animator on coming into use and drop it afterwards, so
 * their drawing checks for it first. The plain text control builds its block when its attributes
 * are read, while the accessor watch builds it on coming into use and again after its label
 * changes. Both text controls share one timing scheme: a start tick, a clock that advances only
 * when the screen is not fading, and a start delay during which nothing is drawn.
 */
#include "frontend/common/controls/fe_decor_controls.h"

#include <algorithm>
#include <cstring>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"

namespace {

// The fallback also stands in for an attribute of another type, since the cast then gives null.
int32_t IntAttr(FERT::Control* c, const char* name, int32_t fallback) {
  const auto* a = dynamic_cast<FERT::IntAttribute*>(c->FindAttribute(name));
  return a ? a->Value() : fallback;
}

uint32_t ColourAttr(FERT::Control* c, const char* name, uint32_t fallback) {
  const auto* a = dynamic_cast<FERT::ColorAttribute*>(c->FindAttribute(name));
  return a ? a->Value() : fallback;
}

FERT::Point At(FERT::Point origin, const FERT::Control& c) {
  return {FERT::OffsetBy(origin.x, c.GetPos().x), FERT::OffsetBy(origin.y, c.GetPos().y)};
}

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

}  // namespace

void FEDecorControls_Register() {
  ControlFactory_Add("VLX5.BEVELEDOPTIONBOX", Make<FEBeveledOptionsBoxes>);
  ControlFactory_Add("VLX5.GlintyRectangle", Make<FEGlintyBoxControl>);
  ControlFactory_Add("VLX5.GLINTYLINE", Make<FEGlintyLineControl>);
  ControlFactory_Add("VLX5.WORDWRAPACCESSORWATCH", Make<FEWordWrapAccessorWatch>);
  ControlFactory_Add("VLX5.WORDWRAPCONTROL", Make<FEWordWrapControl>);
}

// The name is copied in whole and not scanned again, so a "%s" inside it stays as text. "Hi %s,
// 100%" with "Ann" gives "Hi Ann, 100%". A null pattern or name counts as empty.
std::string FELabel_Substitute(const char* pattern, const char* name) {
  std::string out;
  const std::string n = name ? name : "";
  for (const char* p = pattern ? pattern : ""; *p && out.size() < kFELabelMax; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += n;
      ++p;
    } else {
      out += *p;
    }
  }
  // The loop tests the size only before each step, so a name can overshoot: 4095 bytes and a name
  // of 3 make 4098, cut here to 4096.
  if (out.size() > kFELabelMax) out.resize(kFELabelMax);
  return out;
}

// ---- Bevelled box ------------------------------------------------------------------

void FEBeveledOptionsBoxes::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Point at = ApplyTransitionOffset(At(origin, *this));
  const FERT::Point size = GetSize();
  FEDraw_SunkenFrame(float(at.x), float(at.y), float(size.x), float(size.y), GetTransitionAlpha(), 3);
}

// ---- Glint box ---------------------------------------------------------------------

FEGlintyBoxControl::FEGlintyBoxControl() = default;
// Defined here because the header only declares FEGlintBox, and unique_ptr needs the complete type
// to delete it.
FEGlintyBoxControl::~FEGlintyBoxControl() = default;

void FEGlintyBoxControl::OnInUse() {
  FEControl::OnInUse();
  box_ = std::make_unique<FEGlintBox>();
  box_->Init(ColourAttr(this, "data.col", 0xFFFFFFFF), IntAttr(this, "data.width", 0), IntAttr(this, "data.height", 0),
             IntAttr(this, "data.animate", 0));
}

void FEGlintyBoxControl::OnNotInUse() { box_.reset(); }

void FEGlintyBoxControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (!box_ || IsHidden()) return;
  // A glint starts only on a screen that is fully shown.
  const FERT::Point at = ApplyTransitionOffset(At(origin, *this));
  box_->Draw(float(at.x), float(at.y), GetTransitionAlpha(), GetFadeLevel() == 0);
}

// ---- Glint line --------------------------------------------------------------------

FEGlintyLineControl::FEGlintyLineControl() = default;
FEGlintyLineControl::~FEGlintyLineControl() = default;

void FEGlintyLineControl::OnInUse() {
  FEControl::OnInUse();
  const FERT::Rect r = GetBounds();
  // Draw passes the line nothing but a colour, so this call is the only place where the control
  // hands over its rectangle.
  FEGlintLine_SetArea(float(r.left), float(r.top), float(r.right), float(r.bottom),
                      IntAttr(this, "data.horizontal", 0) != 0);
  colour_ = ColourAttr(this, "area.color", 0xFFFFFFFF);
  line_ = std::make_unique<FEGlintLine>();
  line_->Init();
}

void FEGlintyLineControl::OnNotInUse() { line_.reset(); }

void FEGlintyLineControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (line_ && !IsHidden()) line_->Draw(FEColour_ScaleAlpha(colour_, GetTransitionAlpha()));
}

// ---- Word-wrapped text -------------------------------------------------------------

FEWordWrapControl::FEWordWrapControl() = default;
FEWordWrapControl::~FEWordWrapControl() = default;

// The text is put together here and not in Draw, so a later change of the player's name shows only
// once the attributes are read again. Without a label the block is still set up, with no font and
// an empty text.
void FEWordWrapControl::ReadAttributes() {
  FEControl::ReadAttributes();
  align_ = IntAttr(this, "data.align", 0);
  animating_ = IntAttr(this, "data.animating", 0) != 0;
  auto* label = dynamic_cast<FETextPart*>(GetPartAt(FindPart("label")));
  colour_ = ColourAttr(this, "label.foreColor", 0xFFFFFFFF);
  std::string text;
  if (label) {
    Refresh();  // the label evaluated again, among its own control's symbols
    const FEAppHooks& h = FEAppHooks_Get();
    text = FELabel_Substitute(label->GetText(), h.playerName ? h.playerName() : "");
  }
  // The area comes before the block because it gives the wrap width; without that part the width
  // is 0.
  area_.reset(FEControlArea_Create(this, "area", false));
  const float width = area_ ? float(area_->GetWidth()) : 0.0f;
  block_.Init(label ? label->GetFont() : nullptr, text.c_str(), width, true);
}

void FEWordWrapControl::OnInUse() {
  FEControl::OnInUse();
  revealStart_ = revealClock_ = FERT_Ticks();
  startDelay_ = animating_ ? kStartDelay : 0;
}

void FEWordWrapControl::Draw(FERT::Point origin) {
  if (IsHidden()) return;
  const int32_t now = FERT_Ticks();
  // The reveal stands still while the screen fades.
  if (GetFadeLevel() == 0) revealClock_ = now;
  // The delay counts plain ticks, also during a fade. In use at tick 1000, nothing is drawn up to
  // 1150; at 1151 start and clock are both set to now, so the reveal begins from zero and not 151
  // ticks in.
  if (startDelay_ > 0) {
    if (int64_t(now) - revealStart_ < startDelay_) return;
    revealStart_ = revealClock_ = now;
    startDelay_ = 0;
  }
  const uint32_t colour = FEColour_ScaleAlpha(colour_, GetTransitionAlpha());
  const FERT::Point at = ApplyTransitionOffset(At(origin, *this));
  block_.Draw(float(at.x), float(at.y), colour, align_, animating_, revealStart_, revealClock_);
}

// ---- Word-wrapped accessor watch -----------------------------------------------------

FEWordWrapAccessorWatch::FEWordWrapAccessorWatch() = default;
FEWordWrapAccessorWatch::~FEWordWrapAccessorWatch() = default;

void FEWordWrapAccessorWatch::ReadAttributes() {
  FEAccessorWatch::ReadAttributes();
  align_ = IntAttr(this, "data.align", 0);
  animating_ = IntAttr(this, "data.animating", 0) != 0;
  labelPart_ = dynamic_cast<FETextPart*>(GetPartAt(FindPart("label")));
  colour_ = ColourAttr(this, "label.foreColor", 0xFFFFFFFF);
}

// Restarts the reveal but leaves startDelay_ alone: a text changed later appears without the long
// wait, while one changed during that wait starts it over from here.
void FEWordWrapAccessorWatch::Rebuild(const std::string& text) {
  shown_ = text;
  const float width = area_ ? float(area_->GetWidth()) : 0.0f;
  block_.Init(labelPart_ ? labelPart_->GetFont() : nullptr, shown_.c_str(), width, true);
  revealStart_ = revealClock_ = FERT_Ticks();
}

void FEWordWrapAccessorWatch::OnInUse() {
  FEControl::OnInUse();
  // Must come before Rebuild, which takes the wrap width from the area.
  area_.reset(FEControlArea_Create(this, "area", false));
  Rebuild(labelPart_ ? labelPart_->GetText() : "");
  startDelay_ = animating_ ? kStartDelay : 0;
  changePending_ = false;
}

void FEWordWrapAccessorWatch::OnNotInUse() {
  area_.reset();
  block_.Destroy();
}

void FEWordWrapAccessorWatch::Update() {
  FEAccessorWatch::Update();
  const int32_t now = FERT_Ticks();
  const char* text = labelPart_ ? labelPart_->GetText() : "";
  // The tick is noted only for the first difference, so further changes during the wait do not
  // restart the fade. The text taken at the end is the label's current one, even if it has gone
  // back to the old.
  if (!changePending_ && shown_ != text) {
    changePending_ = true;
    changeTick_ = now;
  }
  // When not animating, the new text is built in the same Update that finds it.
  if (!changePending_ || (animating_ && int64_t(now) - changeTick_ <= kChangeTicks)) return;
  Rebuild(text);
  changePending_ = false;
}

void FEWordWrapAccessorWatch::Draw(FERT::Point origin) {
  if (IsHidden()) return;
  const int32_t now = FERT_Ticks();
  if (GetFadeLevel() == 0) revealClock_ = now;
  if (startDelay_ > 0) {
    if (int64_t(now) - revealStart_ < startDelay_) return;
    revealStart_ = revealClock_ = now;
    startDelay_ = 0;
  }
  uint32_t colour = FEColour_ScaleAlpha(colour_, GetTransitionAlpha());
  if (changePending_) {
    // Fades by 4 a tick: 256 is held to 255 at the change, 10 ticks later it is 216, and at 64 it
    // reaches 0. Update rebuilds from tick 65 on, when the old text is already invisible.
    const int64_t fade = std::clamp<int64_t>(256 + 4 * (int64_t(changeTick_) - now), 0, 255);
    colour = FEColour_ScaleAlpha(colour, int32_t(fade));
  }
  const FERT::Point at = ApplyTransitionOffset(At(origin, *this));
  block_.Draw(float(at.x), float(at.y), colour, align_, animating_, revealStart_, revealClock_);
}
