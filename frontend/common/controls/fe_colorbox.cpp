/*
 * Runs a combo box whose list can give way to a colour editor. A release on the custom entry goes
 * to the base class, which raises the frontend-wide editor flag; this box then marks itself as the
 * one editing. While EditorOpen holds, the mouse handlers and the third draw pass leave the base
 * out: a press or move finds the region, Drag turns the point into hue, saturation or lightness,
 * and the colour goes straight to the player's slot and the accessor. The first editor frame takes
 * the snapshot Cancel needs. ReadAttributes must run first, as clicks and drawing share the
 * rectangles it computes.
 */
#include "frontend/common/controls/fe_colorbox.h"

#include <algorithm>

#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr int32_t kStringTitle = 610, kStringOk = 702, kStringCancel = 703;
constexpr int32_t kPanelHeight = 160;
constexpr uint32_t kAmber = 0xFFFFBB00, kPanelBottom = 0xB282A8B0;
constexpr int32_t kPointerField = 2;

// A missing install directory counts as empty, which leaves the bare file name.
std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  return std::string(dir ? dir : "") + file;
}

FEFont* AcquireFont(const char* file) {
  KilnWarningScope optional;  // texts of a missing font are not drawn
  return static_cast<FEFont*>(FEResourceCache_Acquire(ArtPath(file).c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
}

// All four edges count, so a rectangle from 10 to 20 holds 11 columns. DrawEditor adds 1 to the
// picture's size for this reason.
bool Inside(const FERT::Rect& r, int32_t x, int32_t y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// The callers add offsets in 64 bits and the result saturates here, so a control near the end of
// the int32 range gets a flat rectangle instead of wrapped coordinates.
FERT::Rect At(int64_t l, int64_t t, int64_t r, int64_t b) {
  auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {c(l), c(t), c(r), c(b)};
}

// (v - from) / (to - from), or -1 when the span is empty.
float Fraction(int32_t v, int32_t from, int32_t to) {
  // Taken in 64 bits, since the difference of two int32 values can overflow. For a span of 100 to
  // 300, 150 gives 0.25.
  const int64_t span = int64_t(to) - from;
  if (span <= 0) return -1;
  return float(int64_t(v) - from) / float(span);
}

// A colour of 0 leaves that part out; callers pass a fill of 0 to get an outline alone.
void Box(const FERT::Rect& r, uint32_t fill, uint32_t outline) {
  const float w = float(int64_t(r.right) - r.left), h = float(int64_t(r.bottom) - r.top);
  if (w <= 0 || h <= 0) return;
  if (fill) FEDraw_AddRect(float(r.left), float(r.top), w, h, fill);
  if (outline) FEDraw_AddRectOutline(float(r.left), float(r.top), w, h, outline);
}

bool ButtonPosition(const FERT::Event& event, int32_t* x, int32_t* y) {
  if (const auto* m = dynamic_cast<const FERT::MouseMoveEvent*>(&event)) {
    *x = m->x, *y = m->y;
    return true;
  }
  if (const auto* b = dynamic_cast<const FERT::MouseButtonEvent*>(&event)) {
    *x = b->x, *y = b->y;
    return true;
  }
  return false;
}

}  // namespace

void FEColorSelectBox_Register() {
  ControlFactory_Add("VLX5.ColorBox", [](const char*) -> FERT::Control* { return new FEColorSelectBox; });
}

// The base is told: not a list box, but colour mode. The sheet's path is kept because the
// destructor releases the sheet by the same name.
FEColorSelectBox::FEColorSelectBox() : FEComboBox(false, true), sheet_(ArtPath("weeicons.fsh")) {
  FEShapeCache_Load(sheet_.c_str());
  picture_ = FEShapeCache_FindShape(sheet_.c_str(), "COLB");
}

FEColorSelectBox::~FEColorSelectBox() {
  // The flag outlives the box. Left set, it would make the next colour box that opens show the
  // editor instead of its list.
  if (editing_) FEColourAccessor_SetCustomEditorOpen(false);
  FEShapeCache_Release(sheet_.c_str());
  if (buttonFont_) FEResourceCache_Release(buttonFont_);
  if (titleFont_) FEResourceCache_Release(titleFont_);
}

void FEColorSelectBox::ReadAttributes() {
  // The attributes can be read again, so the fonts of an earlier read go back first.
  if (buttonFont_) FEResourceCache_Release(buttonFont_);
  if (titleFont_) FEResourceCache_Release(titleFont_);
  buttonFont_ = AcquireFont("universc11b.ffn");
  titleFont_ = AcquireFont("univers7b.ffn");
  FEComboBox::ReadAttributes();
  box_ = GetScreenRect();
  const int64_t l = box_.left, r = box_.right, b = box_.bottom;
  // With left 100, right 300 and bottom 50, the field is 106..294 by 71..166, OK is 105..197 and
  // Cancel 203..295. These are screen positions without the transition's offset; DrawEditor
  // applies only its alpha.
  field_ = At(l + 6, b + 21, r - 6, b + 116);
  bar_ = At(l + 6, b + 6, l + 121, b + 14);
  preview_ = At(l + 125, b + 5, r - 5, b + 15);
  swatches_ = At(l + 5, b + 122, r - 5, b + 132);
  ok_ = At(l + 5, b + 137, l + (r - l) / 2 - 3, b + 155);
  cancel_ = At(r - (r - l) / 2 + 3, b + 137, r - 5, b + 155);
  // Null when the bound accessor is not a colour accessor. EditorOpen is then false, so the
  // editor's methods use colour_ without a check.
  colour_ = dynamic_cast<FEColourAccessor*>(GetPositionable());
}

void FEColorSelectBox::OnInUse() {
  FEComboBox::OnInUse();
  // Written either way: a box without the attribute turns the custom colours off.
  if (colour_) colour_->SetCustomColoursShown(FindIntAttribute("data.allowcustom", 0) != 0);
}

void FEColorSelectBox::OnNotInUse() {
  // Close reaches EndEditing through OnClosed. The direct call below covers a box that has already
  // lost its open state, and does nothing more after a normal close.
  if (editing_ && IsOpen()) Close();
  EndEditing(true);
  FEComboBox::OnNotInUse();
}

void FEColorSelectBox::OnClosed() { EndEditing(true); }

void FEColorSelectBox::EndEditing(bool apply) {
  // Dropped even when this box was not editing, so the next editor takes a new snapshot.
  saved_ = false;
  if (!editing_) return;
  editing_ = false;
  FEColourAccessor_SetCustomEditorOpen(false);
  if (apply && colour_) colour_->SetIndex(colour_->GetIndex());
}

// The base asks this after it has raised the editor flag. The box must stay open on the custom
// entry, or EditorOpen would be false and the editor would not appear.
bool FEColorSelectBox::CanCloseOnSelect(int32_t item) { return !(colour_ && colour_->IsSeparator(item)); }

uint32_t FEColorSelectBox::GetItemColour() { return colour_ ? colour_->GetCurrentColour() : 0; }

// The flag is shared by the whole frontend; the open state ties it to this box.
bool FEColorSelectBox::EditorOpen() const { return IsOpen() && FEColourAccessor_CustomEditorOpen() && colour_; }

// The preview is no region of its own: a point on it gives kNone.
int32_t FEColorSelectBox::RegionAt(int32_t x, int32_t y) const {
  if (Inside(field_, x, y)) return kField;
  if (Inside(bar_, x, y)) return kBar;
  if (Inside(ok_, x, y)) return kOk;
  if (Inside(cancel_, x, y)) return kCancel;
  if (Inside(swatches_, x, y)) return kSwatches;
  return kNone;
}

// region_ must already be the region of this same point, which keeps the fractions within 0..1.
void FEColorSelectBox::Drag(int32_t x, int32_t y) {
  // A field or bar with no width (a control 12 pixels wide) moves nothing.
  if (region_ == kField) {
    const float h = Fraction(x, field_.left, field_.right);
    // The field is 95 high: 19 pixels below its top gives 1 - 0.2 = 0.8. An empty height gives 1 -
    // (-1) = 2, which the test below rejects.
    const float s = 1.0f - Fraction(y, field_.top, field_.bottom);  // saturation grows upwards
    if (h >= 0 && s <= 1) hue_ = h, saturation_ = s;
  } else if (region_ == kBar) {
    const float l = Fraction(x, bar_.left, bar_.right);
    if (l >= 0) lightness_ = l;
  } else {
    return;
  }
  PlayerInfo_SetCustomColour(slot_, FEColour_HslToRgb(hue_, saturation_, lightness_));
  // A slot that was empty adds an entry: the list is counted again before
  // the slot's entry is chosen.
  colour_->Refresh();
  colour_->SelectCustomColour(slot_);
}

bool FEColorSelectBox::OnMouseDown(const FERT::Event& event) {
  if (!EditorOpen()) return FEComboBox::OnMouseDown(event);
  int32_t x = 0, y = 0;
  if (!ButtonPosition(event, &x, &y)) return true;
  region_ = RegionAt(x, y);
  // A press sets the colour at once, without waiting for a move; outside the field and the bar
  // Drag returns without writing.
  Drag(x, y);
  return true;
}

bool FEColorSelectBox::OnMouseMove(const FERT::Event& event) {
  if (!EditorOpen()) return FEComboBox::OnMouseMove(event);
  int32_t x = 0, y = 0;
  if (!ButtonPosition(event, &x, &y)) return true;
  // Found again on each move, pressed or not: DrawEditor lights the buttons and picks the pointer
  // by it, and a drag that leaves the field stops changing the colour.
  region_ = RegionAt(x, y);
  if (FERT_IsMouseButtonDown()) Drag(x, y);
  return true;
}

bool FEColorSelectBox::OnMouseUp(const FERT::Event& event) {
  if (!EditorOpen()) {
    const bool handled = FEComboBox::OnMouseUp(event);
    // The custom entry was chosen from this box's list.
    if (colour_ && IsOpen() && FEColourAccessor_CustomEditorOpen()) editing_ = true;
    return handled;
  }
  int32_t x = 0, y = 0;
  if (!ButtonPosition(event, &x, &y)) return true;
  region_ = RegionAt(x, y);
  if (region_ == kOk || region_ == kCancel) {
    FinishEditor(region_ == kOk);
  } else if (region_ == kSwatches) {
    const int64_t span = int64_t(swatches_.right) - swatches_.left;
    // A row with no width (a control 10 pixels wide) is all slot 0.
    const int64_t slot = span > 0 ? (int64_t(x) - swatches_.left) * kPlayerCustomColourSlots / span : 0;
    // For a row from 105 to 295, x = 200 gives 95 * 8 / 190 = slot 4. The right edge gives 8,
    // which the clamp turns into 7.
    slot_ = int32_t(std::clamp<int64_t>(slot, 0, kPlayerCustomColourSlots - 1));
    // An empty slot reads as 0 and keeps the current hue, saturation and lightness as the starting
    // point.
    if (const uint32_t c = PlayerInfo_GetCustomColour(slot_)) FEColour_RgbToHsl(c, &hue_, &saturation_, &lightness_);
  }
  return true;
}

void FEColorSelectBox::FinishEditor(bool ok) {
  // Read before Close, whose OnClosed call clears saved_ through EndEditing.
  const bool restore = !ok && saved_;
  // OK and Cancel apply their own choice: the close below applies none.
  editing_ = false;
  FEColourAccessor_SetCustomEditorOpen(false);
  Close();
  if (ok) {
    colour_->SetIndex(colour_->GetIndex());
  } else if (restore) {
    for (int32_t i = 0; i < kPlayerCustomColourSlots; ++i) PlayerInfo_SetCustomColour(i, savedColours_[i]);
    colour_->SetIndex(savedIndex_);
  }
  saved_ = false;
  FESound_Play(FESOUND_SELECT);
}

bool FEColorSelectBox::OnKey(const FERT::Event& event) {
  constexpr int32_t kEscape = 27;
  const auto* k = dynamic_cast<const FERT::KeyPressEvent*>(&event);
  // The base would close the box on Escape, and OnClosed would then keep the edited colour; taking
  // the key here makes it a Cancel.
  if (!k || k->key != kEscape || !EditorOpen()) return FEComboBox::OnKey(event);
  FinishEditor(false);
  return true;
}

void FEColorSelectBox::SaveForCancel() {
  savedIndex_ = colour_->GetIndex();
  for (int32_t i = 0; i < kPlayerCustomColourSlots; ++i) savedColours_[i] = PlayerInfo_GetCustomColour(i);
  saved_ = true;
}

void FEColorSelectBox::DrawThirdPass(FERT::Point origin) {
  if (!EditorOpen()) {
    // With no editor on screen an old snapshot is void.
    saved_ = false;
    FEComboBox::DrawThirdPass(origin);
    return;
  }
  // Once per opening: a snapshot taken in a later frame would hold colours already edited, and
  // Cancel would restore those.
  if (!saved_) SaveForCancel();
  DrawEditor(GetTransitionAlpha());
}

void FEColorSelectBox::DrawEditor(int32_t alpha) {
  const uint32_t black = FEColour_BlackAlpha(alpha), white = FEColour_WhiteAlpha(alpha);
  Box(box_, FEColour_AmberAlpha(alpha), black);
  const float width = float(int64_t(box_.right) - box_.left);
  FEDraw_AddText(titleFont_, float(box_.left) + width / 2, float(box_.top) + 2, kFEAlignCentre, black,
                 FEStrings_Get(kStringTitle), 1, 1);
  if (width > 0) {
    const uint32_t bottom = FEColour_ScaleAlpha(kPanelBottom, alpha), top = FEColour_ScaleAlpha(kAmber, alpha);
    FEDraw_AddGouraudRect(float(box_.left), float(box_.bottom), width, kPanelHeight, top, top, bottom, bottom);
    FEDraw_AddRectOutline(float(box_.left), float(box_.bottom), width, kPanelHeight, black);
  }
  // The lightness bar, a column a pixel.
  const int64_t barWidth = int64_t(bar_.right) - bar_.left;
  // Both ends are drawn: a bar 115 wide gets 116 columns with t from 0 to 1, the same fraction
  // Drag computes for a click on that column.
  for (int64_t x = bar_.left; x <= bar_.right && barWidth > 0; ++x) {
    const float t = float(x - bar_.left) / float(barWidth);
    FEDraw_AddRect(float(x), float(bar_.top), 1, float(int64_t(bar_.bottom) - bar_.top),
                   FEColour_HslToRgb(hue_, saturation_, t));
  }
  // One pixel larger on each side, so the outline does not cover the end columns.
  Box(At(int64_t(bar_.left) - 1, int64_t(bar_.top) - 1, int64_t(bar_.right) + 1, int64_t(bar_.bottom) + 1), 0,
      black);
  const float marker = float(bar_.left) + 1 + lightness_ * float(barWidth - 2);
  FEDraw_AddRect(marker, float(bar_.top) - 2, 3, float(int64_t(bar_.bottom) - bar_.top) + 4, black);
  Box(preview_, FEColour_HslToRgb(hue_, saturation_, lightness_), black);
  // The hue picture fills the field a click reads (its edges included):
  // each point shows the hue and saturation a click there picks.
  if (picture_ && field_.right > field_.left && field_.bottom > field_.top)
    FEDraw_AddShapeScaled(picture_, float(field_.left), float(field_.top),
                          float(int64_t(field_.right) - field_.left + 1), float(int64_t(field_.bottom) - field_.top + 1),
                          white, 0, true);
  Box(At(int64_t(field_.left) - 1, int64_t(field_.top) - 1, int64_t(field_.right) + 1, int64_t(field_.bottom) + 1), 0,
      black);
  const int64_t rowWidth = int64_t(swatches_.right) - swatches_.left;
  for (int32_t i = 0; i < kPlayerCustomColourSlots && rowWidth > 0; ++i) {
    // Neighbours share a computed edge, so rounding leaves no gaps: a row 190 wide splits at 0,
    // 23, 47, 71, 95 and so on up to 190. An empty slot has colour 0 and shows only its outline.
    const FERT::Rect cell = At(swatches_.left + rowWidth * i / kPlayerCustomColourSlots, swatches_.top,
                               swatches_.left + rowWidth * (i + 1) / kPlayerCustomColourSlots, swatches_.bottom);
    Box(cell, PlayerInfo_GetCustomColour(i), i == slot_ ? white : black);
  }
  if (region_ == kField && !IsDisabled()) FEMousePointer_RequestState(kPointerField);
  const struct {
    const FERT::Rect& rect;
    int32_t region, text;
  } buttons[] = {{ok_, kOk, kStringOk}, {cancel_, kCancel, kStringCancel}};
  for (const auto& b : buttons) {
    const bool over = region_ == b.region;
    Box(b.rect, over ? FEColour_AmberAlpha(alpha) : FEColour_DarkRedAlpha(alpha), 0);
    const float w = float(int64_t(b.rect.right) - b.rect.left), h = float(int64_t(b.rect.bottom) - b.rect.top);
    FEDraw_AddText(buttonFont_, float(b.rect.left) + w / 2, float(b.rect.top) + 2, kFEAlignCentre, white,
                   FEStrings_Get(b.text), 1, 1);
    if (w > 0 && h > 0) {
      if (over && FERT_IsMouseButtonDown())
        FEDraw_SunkenFrame(float(b.rect.left), float(b.rect.top), w, h, alpha, 3);
      else
        FEDraw_GlossPanel(float(b.rect.left), float(b.rect.top), w, h, alpha);
    }
    // Drawn last and without a fill, so the outline lies over the gloss or the sunken frame.
    Box(b.rect, 0, black);
  }
}
