/*
 * Five controls are drawn here from template attributes, and two of them also write mouse input
 * back to an accessor. The check box and the indicator bar bind their accessor and hit area in
 * ReadAttributes, then test both before they use them. The check box compares the live value with
 * the one last shown in Update, while the bar computes its value afresh on each draw. The header
 * depends on OnInUse and OnNotInUse to load and release its glint around the time it is shown. The
 * Gouraud box and the oval only draw, the first from stored corners and the second from a range of
 * its own parts.
 */
#include "frontend/common/controls/fe_shaded_controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_attr.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"

namespace {

constexpr int32_t kHeaderGlintWait = 128;
// While this is null, a bar that relies on "data.othersource" shows 0.
FEIndicatorRatingSource g_ratings = nullptr;

// Adds the control's own position to the origin passed to Draw, then the shift of the running
// transition.
FERT::Point Moved(FEControl* c, FERT::Point origin) {
  return c->ApplyTransitionOffset({FERT::OffsetBy(origin.x, c->GetPos().x), FERT::OffsetBy(origin.y, c->GetPos().y)});
}

}  // namespace

// ---- Check box -----------------------------------------------------------------------

FECheckBox::FECheckBox() = default;
FECheckBox::~FECheckBox() = default;

void FECheckBox::ReadAttributes() {
  FEControl::ReadAttributes();
  accessor_ = BindAccessor<FEBoolAccessor>("data.boolAccessor");
  area_.reset(FEControlArea_Create(this, "checkBoxPic", false));
  onIndex_ = FindIntAttribute("data.onIndex", 0);
  offIndex_ = FindIntAttribute("data.offIndex", 0);
  // Makes the next Update refresh the box whatever value was shown before.
  shown_ = false;
}

void FECheckBox::Update() {
  FEControl::Update();
  // A locked value cannot be toggled: the box shows disabled meanwhile.
  if (accessor_ && accessor_->IsLocked() != lockShown_) {
    lockShown_ = accessor_->IsLocked();
    lockShown_ ? Disable() : Enable();
  }
  // shownValue_ means nothing until shown_ is set, so the first update with an accessor refreshes
  // even when the two values happen to match.
  if (!accessor_ || (shown_ && accessor_->IsTrue() == shownValue_)) return;
  shown_ = true;
  shownValue_ = accessor_->IsTrue();
  Refresh();
}

// The shape index is set before the base refresh, so that refresh already finds the picture for
// the present value.
void FECheckBox::Refresh() {
  if (accessor_) FEAttr_SetInt(this, "checkBoxPic.shapeIndex", accessor_->IsTrue() ? onIndex_ : offIndex_);
  FEControl::Refresh();
}

// Only a release over the "checkBoxPic" area toggles; one elsewhere on the control is left
// unhandled. The cast relies on being called with mouse button events alone.
bool FECheckBox::OnMouseUp(const FERT::Event& event) {
  const auto& e = static_cast<const FERT::MouseButtonEvent&>(event);
  if (!accessor_ || !area_ || !area_->HitTest(GetScreenRect(), e.x, e.y)) return false;
  accessor_->Toggle();
  // The value is read back rather than flipped, so the box shows what the accessor really holds.
  // Storing it also spares the next Update a second refresh.
  shownValue_ = accessor_->IsTrue();
  Refresh();
  return true;
}

// ---- Header text ---------------------------------------------------------------------

int32_t FEHeaderText::Spacing(int32_t fadeLevel) {
  // With v = (255 - level) / 255 the spacing is -7 below v 0.2, then
  // trunc((v - 0.2) * 5/3 * 14) - 7 below v 0.8, then 14 - trunc((v - 0.8)
  // * 35) - 7.  Taken in whole numbers of the level the products are exact,
  // so a fully shown header (level 0) is spaced 0, not 1.
  const int32_t level = std::clamp(fadeLevel, 0, 255);
  // As the level falls from 255 the letters start tight, spread too wide and then settle. Level
  // 128 gives 76 * 14 / 153 - 7 = -1, level 51 gives 7, and level 0 gives 14 - 7 - 7 = 0.
  if (level > 204) return -7;
  if (level > 51) return (204 - level) * 14 / 153 - 7;
  return 14 - (51 - level) * 7 / 51 - 7;
}

void FEHeaderText::OnInUse() {
  FEControl::OnInUse();
  // Paired with the release in OnNotInUse, so the glint is held only while the header is in use.
  glint_.Load(kHeaderGlintWait);
}

void FEHeaderText::OnNotInUse() {
  FEControl::OnNotInUse();
  glint_.Release();
}

void FEHeaderText::Draw(FERT::Point origin) {
  // The checks that can return come before FEDraw_BeginMask, so the mask sequence, once begun,
  // runs through to its end.
  if (!FEConfig_HeaderTextOn() || IsHidden()) return;
  auto* label = dynamic_cast<FETextPart*>(GetPartAt(FindPart("label")));
  if (!label) return;
  const FERT::Point at = Moved(this, origin);
  const int32_t level = std::clamp(GetFadeLevel(), 0, 255);
  const int32_t spacing = Spacing(level);
  // The fade level counts the opposite way to alpha: level 0 is fully shown and keeps the tint's
  // alpha, and level 255 is invisible.
  const uint32_t colour = FEColour_ScaleAlpha(GetTint(), 255 - level);
  const float x = float(at.x), y = float(at.y);
  FEDraw_BeginMask();
  if (spacing != 0)
    FEDraw_SpacedText(label->GetFont(), x, y, colour, label->GetText(), float(spacing), 0, false);
  else
    FEDraw_AddText(label->GetFont(), x, y, kFEAlignLeft, colour, label->GetText(), 1.0f, 1.0f);
  FEDraw_BeginMasked();
  // The glint waits until the header is fully shown, and a lite machine goes without it.
  if (!FEMachine_IsLite() && level == 0) glint_.Draw(y, FEColour_WhiteAlpha(255 - level));
  FEDraw_EndMask();
}

// ---- Gouraud box ---------------------------------------------------------------------

void FEGouraudBoxControl::ReadAttributes() {
  FEControl::ReadAttributes();
  static constexpr const char* kColours[4] = {"data.cUL", "data.cUR", "data.cBL", "data.cBR"};
  // The lower-left y offset's key is spelled with a small "y".
  static constexpr const char* kOffsets[4][2] = {
      {"data.ULoffX", "data.ULoffY"}, {"data.URoffX", "data.URoffY"}, {"data.BLoffX", "data.BLoffy"},
      {"data.BRoffX", "data.BRoffY"}};
  // Index i means the same corner throughout: upper left, upper right, lower left, lower right.
  // Draw builds its coordinates in that order, so these tables must keep it.
  for (int i = 0; i < 4; ++i) {
    colour_[i] = FindColorAttribute(kColours[i], 0);
    offset_[i] = {FindIntAttribute(kOffsets[i][0], 0), FindIntAttribute(kOffsets[i][1], 0)};
  }
}

void FEGouraudBoxControl::Draw(FERT::Point origin) {
  const FERT::Point at = Moved(this, origin);
  const FERT::Point size = GetSize();
  const int32_t a = GetTransitionAlpha();
  const float x = float(at.x), y = float(at.y), w = float(size.x), h = float(size.y);
  const float cx[4] = {x, x + w, x, x + w}, cy[4] = {y, y, y + h, y + h};
  float px[4], py[4];
  uint32_t c[4];
  // Each corner moves by its own offset, so the box can be any four-cornered shape. At (100, 50)
  // with size 200 by 80, a lower-right offset of (-10, 5) puts that corner at (290, 135).
  for (int i = 0; i < 4; ++i) {
    px[i] = cx[i] + float(offset_[i].x);
    py[i] = cy[i] + float(offset_[i].y);
    c[i] = FEColour_ScaleAlpha(colour_[i], a);
  }
  FEDraw_AddQuad(px[0], py[0], c[0], px[1], py[1], c[1], px[2], py[2], c[2], px[3], py[3], c[3]);
}

// ---- Indicator bar -------------------------------------------------------------------

void FEGouraudIndicatorBar_SetRatingSource(FEIndicatorRatingSource source) { g_ratings = source; }

FEGouraudIndicatorBar::FEGouraudIndicatorBar() = default;
FEGouraudIndicatorBar::~FEGouraudIndicatorBar() = default;

void FEGouraudIndicatorBar::ReadAttributes() {
  FEControl::ReadAttributes();
  area_.reset(FEControlArea_Create(this, "area", false));
  c0_ = FindColorAttribute("data.c0", 0);
  c50_ = FindColorAttribute("data.c50", 0);
  c100_ = FindColorAttribute("data.c100", 0);
  if (c50_ == 0) {
    // A two-colour bar: the gauge blends c0 to c100 when its last colour
    // is 0.
    c50_ = c100_;
    c100_ = 0;
  }
  changeable_ = FindIntAttribute("data.changeable", 0) != 0;
  otherSource_ = FindStringAttribute("data.othersource", "");
  goingLeft_ = FindIntAttribute("data.goingleft", 0) != 0;
  shadow_ = FindIntAttribute("data.hasshadow", 0) != 0;
  // "Name(KEYWORD)": the accessor and the field it shows.
  const std::string text = FindStringAttribute("data.accessor", "");
  // "Car.Stats(SPEED)" splits into the name "Car.Stats" and the keyword "SPEED". Without a closing
  // bracket the keyword runs to the end of the text, and without an opening one the whole text is
  // the name.
  const size_t open = text.find('(');
  keyword_.clear();
  std::string name = text;
  if (open != std::string::npos) {
    name = text.substr(0, open);
    const size_t close = text.find(')', open + 1);
    keyword_ = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  accessor_ = AccessorRegistry_FindAs<FEPositionableAccessor>(name.c_str());
  dragging_ = false;
}

// Gives the fill in percent. An accessor comes first, read by keyword or else by its position in
// the list, and the rating source is asked only when there is no accessor.
int32_t FEGouraudIndicatorBar::Value() {
  int64_t v = 0;
  if (accessor_) {
    if (!keyword_.empty()) {
      v = accessor_->GetFieldNumber(keyword_.c_str());
    } else {
      const int64_t n = accessor_->GetCount();
      // The share counts the items before the current one: index 3 of 4 gives 75, so the last item
      // does not fill the bar. An empty list gives 0 and avoids the division.
      v = n > 0 ? int64_t(accessor_->GetIndex()) * 100 / n : 0;
    }
  } else if (otherSource_.size() > 1 && otherSource_[0] >= '0' && otherSource_[0] <= '4' && g_ratings) {
    // The first character is the rating and the rest names the car, so "2CarCompareCar1" asks for
    // g_ratings(0, 2). Any other name leaves the value at 0.
    const char* rest = otherSource_.c_str() + 1;
    const int32_t rating = otherSource_[0] - '0';
    if (std::strcmp(rest, "CarCompareCar1") == 0) v = g_ratings(0, rating);
    if (std::strcmp(rest, "CarCompareCar2") == 0) v = g_ratings(1, rating);
  }
  return int32_t(std::clamp<int64_t>(v, 0, 100));
}

void FEGouraudIndicatorBar::Draw(FERT::Point origin) {
  if (IsHidden() || !area_) return;
  const FERT::Point at = Moved(this, origin);
  const float left = float(area_->GetX(at)), top = float(area_->GetY(at));
  const float right = float(area_->GetRight(at)), bottom = float(area_->GetBottom(at));
  const float v = float(Value());
  // A bar going left is anchored at its right end: a value of 30 covers 70 to 100 instead of 0 to
  // 30.
  FEDraw_GaugeBar(goingLeft_ ? 100 - v : 0, goingLeft_ ? 100 : v, left, top, right, bottom, c0_, c50_, c100_,
                  GetTransitionAlpha(), shadow_, goingLeft_);
}

bool FEGouraudIndicatorBar::InArea(int32_t x, int32_t y) {
  if (!area_ || !area_->Usable()) return false;
  const FERT::Rect r = GetScreenRect();
  const FERT::Point o{r.left, r.top};
  // All four edges count as inside.
  return x >= area_->GetX(o) && x <= area_->GetRight(o) && y >= area_->GetY(o) && y <= area_->GetBottom(o);
}

// Uses area_ and accessor_ without testing them, so callers must have checked the accessor and
// passed InArea first.
void FEGouraudIndicatorBar::SetFromX(int32_t x) {
  const FERT::Rect r = GetScreenRect();
  const int64_t width = area_->GetWidth(), count = accessor_->GetCount();
  // A bar without width or an empty list has no item under the pointer.
  if (width <= 0 || count <= 0) return;
  // With a width of 200 and 10 items, a pointer 90 pixels in gives 90 * 10 / 200 = 4. At 200
  // pixels the result is 10, which the clamp holds to the last index, 9.
  const int64_t index = (int64_t(x) - area_->GetX({r.left, r.top})) * count / width;
  accessor_->SetIndex(int32_t(std::clamp<int64_t>(index, 0, count - 1)));
}

// A press sets the value at once and starts the drag that OnMouseMove continues. It returns false
// even then, so the caller sees the press as not handled.
bool FEGouraudIndicatorBar::OnMouseDown(const FERT::Event& event) {
  const auto& e = static_cast<const FERT::MouseButtonEvent&>(event);
  if (!changeable_ || !accessor_ || !InArea(e.x, e.y)) return false;
  SetFromX(e.x);
  SetFocus();
  dragging_ = true;
  return false;
}

bool FEGouraudIndicatorBar::OnMouseMove(const FERT::Event& event) {
  const auto& e = static_cast<const FERT::MouseMoveEvent&>(event);
  // Leaving the area during a drag only pauses it: the value stays, and moves back inside set it
  // again until the release.
  if (!changeable_ || !accessor_ || !dragging_ || !InArea(e.x, e.y)) return false;
  SetFromX(e.x);
  return true;
}

// Ends the drag wherever the pointer is, with no test of the area or of dragging_, and a
// changeable bar reports each release it gets as handled.
bool FEGouraudIndicatorBar::OnMouseUp(const FERT::Event&) {
  if (!changeable_) return false;
  ClearFocus();
  dragging_ = false;
  return true;
}

// ---- Oval thing ----------------------------------------------------------------------

void FEOvalThing::Draw(FERT::Point origin) {
  // The range is read on each draw and held to the parts that exist: with 6 parts, start 2 and end
  // 9 draw parts 2 to 5. Without "data.end" the last index is -1 and nothing is drawn.
  const int32_t first = std::max(FindIntAttribute("data.start", 0), 0);
  const int32_t last = std::min(FindIntAttribute("data.end", -1), GetPartCount() - 1);
  const FERT::Point at{FERT::OffsetBy(origin.x, GetPos().x), FERT::OffsetBy(origin.y, GetPos().y)};
  for (int32_t i = first; i <= last; ++i)
    if (FERT::Part* p = GetPartAt(i)) p->Draw(at);
}

void FEShadedControls_Register() {
  ControlFactory_Add("VLX5.CheckBox", [](const char*) -> FERT::Control* { return new FECheckBox; });
  ControlFactory_Add("VLX5.HEADER", [](const char*) -> FERT::Control* { return new FEHeaderText; });
  ControlFactory_Add("VLX5.GOURAUDBOX", [](const char*) -> FERT::Control* { return new FEGouraudBoxControl; });
  ControlFactory_Add("VLX5.GouraudIndicatorBar", [](const char*) -> FERT::Control* { return new FEGouraudIndicatorBar; });
  ControlFactory_Add("VLX5.OVALTHING", [](const char*) -> FERT::Control* { return new FEOvalThing; });
}
