/*
 * These controls turn accessor values, clock ticks and mouse releases into pictures and text.
 * ReadAttributes looks up accessors, shapes and attributes and resets the timing, and the later
 * Update, Draw and mouse calls work from those pointers, testing for null where a lookup may have
 * failed. The two animated controls keep a phase start in ticks and compare it with the clock, one
 * in Update and the other in Draw. The camera controls do not call one another: a slot selector
 * changes "Camera.Current", a picture writes its number to the slot that accessor names, and each
 * sees the change by polling in Update. The drag of a camera picture is one value shared by all of
 * them.
 */
#include "frontend/common/controls/fe_picture_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr int32_t kFloatArea[4] = {200, 0, 400, 200};
constexpr uint32_t kFloatColour = 0xA0FFFFFF;
constexpr int32_t kCameraBoxWidth = 15, kCameraBoxHeight = 13;
// Shared so that a picture still holding the focus can tell in Update that the drag has ended or
// passed to another picture.
int32_t g_dragged = -1;

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// The control's place on the screen (its "pos" and the parent's), moved by
// the running transition.
FERT::Point PlaceOf(const FEControl& c) {
  FERT::Point p = c.GetPos();
  // Only the direct parent's position is added, and only when that parent is a control.
  if (const auto* parent = dynamic_cast<const FERT::Control*>(c.GetParent()))
    p = {FERT::OffsetBy(p.x, parent->GetPos().x), FERT::OffsetBy(p.y, parent->GetPos().y)};
  return c.ApplyTransitionOffset(p);
}

// Walks to the root and keeps the last window met, so the result is the outermost one. It is null
// when neither the start nor any ancestor is a window.
FERT::Window* TopWindow(FERT::Target* from) {
  FERT::Window* top = nullptr;
  for (FERT::Target* t = from; t; t = t->GetParent())
    if (auto* w = dynamic_cast<FERT::Window*>(t)) top = w;
  return top;
}

void Frame(const FERT::Rect& r, bool sunken, int32_t alpha) {
  // The subtraction is done in 64 bits because the edges of an extreme rectangle can differ by
  // more than an int32_t holds.
  const float w = float(int64_t(r.right) - r.left), h = float(int64_t(r.bottom) - r.top);
  if (sunken)
    FEDraw_SunkenFrame(float(r.left), float(r.top), w, h, alpha, 3);
  else
    FEDraw_GlossPanel(float(r.left), float(r.top), w, h, alpha);
}

}  // namespace

void FEPictureControls_Register() {
  ControlFactory_Add("VLX5.ACCOUNTTHING", Make<FEAccountDisplayControl>);
  ControlFactory_Add("VLX5.AnimatingPicture", Make<FEAnimatingPicture>);
  ControlFactory_Add("VLX5.ANIMSHOWCASEPICTURE", Make<FEAnimatingShowcaseControl>);
  ControlFactory_Add("VLX5.CAMERASELECT", Make<FECameraSelect>);
  ControlFactory_Add("VLX5.CAMERAPICTURE", Make<FECameraPicture>);
}

// ---- Money display -----------------------------------------------------------------

void FEAccountDisplayControl::ReadAttributes() {
  FEControl::ReadAttributes();
  data_ = AccessorRegistry_Find("Tournament.Data");
}

void FEAccountDisplayControl::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden() || !data_) return;
  const FERT::Point at = PlaceOf(*this);
  const int32_t alpha = GetTransitionAlpha();
  const char* cash = data_->GetField("CASH");
  if (!cash) return;
  FEFont* font = FEFonts_Find("Univers7b");
  int64_t x = int64_t(GetScreenRect().right) - 1;
  char one[2] = {0, 0};
  // The text is laid out from its last character leftwards, one character per draw call. For
  // "1,234" the 4 is at x, the 3 at x - 9, the 2 at x - 18, the comma at x - 27 and the 1 at x -
  // 30. An empty string draws nothing.
  for (size_t i = strlen(cash); i-- > 0;) {
    one[0] = cash[i];
    FEDraw_AddText(font, float(x), float(int64_t(at.y) + 3), kFEAlignRight, FEColour_WhiteAlpha(alpha), one, 1, 1);
    x -= cash[i] == ',' ? kCommaPitch : kDigitPitch;
  }
}

// ---- Animating picture -------------------------------------------------------------

void FEAnimatingPicture::ReadAttributes() {
  FEControl::ReadAttributes();
  start_ = FindIntAttribute("data.start_frame", 0);
  end_ = FindIntAttribute("data.end_frame", 0);
  // Held to at least 1 because Update divides by it.
  runLength_ = std::max(FindIntAttribute("data.numticks", 1), 1);
  minDelay_ = FindIntAttribute("data.mindelay", 0);
  maxDelay_ = FindIntAttribute("data.maxdelay", 0);
  shapeIndex_ = dynamic_cast<FERT::IntAttribute*>(FindAttribute("picture.shapeIndex"));
  // The control starts in the waiting phase, so even the first run comes after a delay.
  animating_ = false;
  delay_ = NewDelay();
  phaseStart_ = FERT_Ticks();
}

// A maximum not above the minimum gives the minimum itself. Otherwise, with 30 and 90, the span is
// 60 and the random part is asked for between 0 and 59. The span is taken in 64 bits because a
// negative minimum and a large maximum could overflow 32.
int32_t FEAnimatingPicture::NewDelay() const {
  if (maxDelay_ <= minDelay_) return minDelay_;
  const int64_t span = int64_t(maxDelay_) - minDelay_;
  return int32_t(minDelay_ + FEDecor_Random(0, int32_t(std::min<int64_t>(span - 1, INT32_MAX))));
}

int32_t FEAnimatingPicture::GetFrame() const { return shapeIndex_ ? shapeIndex_->Value() : -1; }

void FEAnimatingPicture::Show(int64_t frame) {
  if (shapeIndex_) shapeIndex_->SetValue(int32_t(frame));
}

// Alternates between waiting, which shows the start frame, and running. Both phases measure from
// phaseStart_, so it is set again at every change of phase. The comparisons are strict: a delay of
// 10 ends at the first update more than 10 ticks after the phase began.
void FEAnimatingPicture::Update() {
  FEControl::Update();
  const int64_t now = FERT_Ticks();
  if (!animating_) {
    if (int64_t(phaseStart_) + delay_ < now) {
      animating_ = true;
      phaseStart_ = int32_t(now);
    }
    Show(start_);
    if (!animating_) {
      Refresh();
      return;
    }
  }
  if (int64_t(phaseStart_) + runLength_ < now) {
    phaseStart_ = int32_t(now);
    // With a maximum delay below 1 the control stays in the running phase. The frame below is then
    // worked out from zero elapsed ticks, which is the start frame again.
    if (maxDelay_ >= 1) {
      animating_ = false;
      delay_ = NewDelay();
      Show(start_);
    }
  }
  if (animating_) {
    // From frame 4 to 8 over 40 ticks, 10 ticks in gives 4 + 10 * 4 / 40 = 5, and frame 8 comes up
    // only at tick 40. An end below the start runs backwards, which is why the clamp sorts its two
    // limits.
    const int64_t frame = start_ + (now - phaseStart_) * (int64_t(end_) - start_) / runLength_;
    Show(std::clamp<int64_t>(frame, std::min(start_, end_), std::max(start_, end_)));
  }
  Refresh();
}

// ---- Showcase picture --------------------------------------------------------------

FEAnimatingShowcaseControl::~FEAnimatingShowcaseControl() {
  if (!sheet_.empty()) FEShapeCache_Release(sheet_.c_str());
}

void FEAnimatingShowcaseControl::ReadAttributes() {
  FEControl::ReadAttributes();
  // A filled name marks the load as done, so reading the attributes again takes no second
  // reference. The shape pointers below are fetched again each time.
  if (sheet_.empty()) {
    const char* dir = InstallPaths_Get(kInstallPathArt);
    sheet_ = std::string(dir ? dir : "") + "show.fsh";
    // Without the sheet the control draws no pictures; the screen goes on.
    KilnWarningScope optional;
    FEShapeCache_Load(sheet_.c_str());
  }
  for (int32_t i = 0; i < kPictures; ++i) {
    left_[i] = FEShapeCache_GetShape(sheet_.c_str(), i);
    right_[i] = FEShapeCache_GetShape(sheet_.c_str(), i + kPictures);
  }
  const auto* label = dynamic_cast<FETextPart*>(GetPartAt(FindPart("label")));
  label_ = label ? label->GetText() : "";
  FEFloatingText_SetArea(kFloatArea[0], kFloatArea[1], kFloatArea[2], kFloatArea[3]);
  for (FEFloatingText& t : texts_) t.Init();
  current_ = 0;
  next_ = 1;
  fading_ = false;
  phaseStart_ = FERT_Ticks();
  phaseLength_ = kShowTicks;
}

// Either half may be missing. The right half starts where the left one ends, or at x when there is
// no left half.
void FEAnimatingShowcaseControl::DrawPicture(int32_t picture, float x, float y, int32_t alpha) {
  const FEShape* l = left_[picture];
  const FEShape* r = right_[picture];
  const uint32_t colour = FEColour_WhiteAlpha(alpha);
  if (l) FEDraw_AddShape(l, x, y, colour, 0, false);
  if (r) FEDraw_AddShape(r, x + float(l ? l->width : 0), y, colour, 0, false);
}

// The picture cycle advances here rather than in Update, so a hidden control does not change
// phase. Its ticks still run, and a control shown again after a long time begins its fade on the
// first draw. The base Draw is not called: the "label" part only supplies the text.
void FEAnimatingShowcaseControl::Draw(FERT::Point) {
  if (IsHidden()) return;
  const FERT::Point at = PlaceOf(*this);
  const float x = float(at.x), y = float(at.y);
  const int32_t a = GetTransitionAlpha();
  const int64_t now = FERT_Ticks();
  // A return added between here and FEDraw_EndMask would leave the mask sequence open.
  FEDraw_BeginMask();
  if (!fading_) {
    // The draw that ends the showing phase still paints the current picture in full. The mixing
    // starts with the next draw, by which time phaseLength_ is the fade length.
    if (now - phaseStart_ > phaseLength_) {
      fading_ = true;
      next_ = (current_ + 1) % kPictures;
      phaseStart_ = int32_t(now);
      phaseLength_ = kFadeTicks;
    }
    DrawPicture(current_, x, y, a);
  } else {
    // Halfway, at 32 of 64 ticks, g is 127: with a at 255 the next picture gets alpha 127 and the
    // current one 128. The limit of 255 keeps a late draw from giving the outgoing picture a
    // negative alpha.
    const int64_t g = std::min<int64_t>((now - phaseStart_) * 255 / phaseLength_, 255);
    DrawPicture(next_, x, y, int32_t(g * a / 255));
    DrawPicture(current_, x, y, int32_t((255 - g) * a / 255));
    if (now - phaseStart_ > phaseLength_) {
      fading_ = false;
      current_ = next_;
      phaseStart_ = int32_t(now);
      phaseLength_ = kShowTicks;
    }
  }
  FEDraw_BeginMasked();
  FEFont* const fonts[2] = {FEFonts_Find("Univers7b"), FEFonts_Find("Univers11b")};
  for (FEFloatingText& t : texts_) t.UpdateAndDraw(label_.c_str(), FEColour_ScaleAlpha(kFloatColour, a), fonts, 2);
  FEDraw_EndMask();
}

// ---- Camera slots and pictures -----------------------------------------------------

namespace {

// Slots count from 0 and accessor names from 1, so slot 0 is "Camera.1" and slot 3 is "Camera.4".
// Other numbers give null, and callers must test for it.
FEPositionableAccessor* CameraSlot(int64_t slot) {
  if (slot < 0 || slot >= FECameraPicture::kSlots) return nullptr;
  const std::string name = "Camera." + std::to_string(slot + 1);
  return AccessorRegistry_FindAs<FEPositionableAccessor>(name.c_str());
}

}  // namespace

void FECameraSelect::ReadAttributes() {
  FEControl::ReadAttributes();
  slot_ = FindIntAttribute("data.accessornum", 0);
  current_ = AccessorRegistry_FindAs<FEPositionableAccessor>("Camera.Current");
  slotAccessor_ = CameraSlot(slot_);
  label_ = dynamic_cast<FERT::StringAttribute*>(FindAttribute("mylabel.text"));
  // Forgetting the last text makes the next Update write the label again.
  lastLabel_.clear();
}

void FECameraSelect::Update() {
  FEControl::Update();
  // The highlight is polled, so choosing another slot elsewhere clears this one at its next
  // Update.
  if (current_ && current_->GetIndex() == slot_)
    SetCustomState("highlighty");
  else if (IsCustomState())
    ClearCustomState();
  if (!slotAccessor_ || !label_) return;
  // The label shows the slot's picture index counted from 1, so index 0 reads "1". The sum is made
  // in 64 bits so that the largest index cannot overflow.
  const std::string text = std::to_string(int64_t(slotAccessor_->GetIndex()) + 1);
  if (text == lastLabel_) return;
  lastLabel_ = text;
  label_->SetValue(text.c_str());
  Refresh();
}

bool FECameraSelect::OnMouseUp(const FERT::Event&) {
  if (current_) current_->SetIndex(slot_);
  return true;
}

void FECameraSelect::Draw(FERT::Point origin) {
  FEControl::Draw(origin);
  if (IsHidden()) return;
  const FERT::Rect r = GetScreenRect();
  const FERT::Point at = ApplyTransitionOffset({r.left, r.top});
  // Only the corner goes through the transition. The far edges are rebuilt from the original width
  // and height, so the frame moves without changing size.
  const FERT::Rect moved{at.x, at.y, FERT::OffsetBy(at.x, r.right - r.left), FERT::OffsetBy(at.y, r.bottom - r.top)};
  Frame(moved, IsPressed() && !IsDisabled(), GetTransitionAlpha());
}

int32_t FECameraPicture_Dragged() { return g_dragged; }

void FECameraPicture::ReadAttributes() {
  FEControl::ReadAttributes();
  picture_ = FindIntAttribute("data.picturenum", 0);
  current_ = AccessorRegistry_FindAs<FEPositionableAccessor>("Camera.Current");
  for (int32_t i = 0; i < kSlots; ++i) slots_[i] = CameraSlot(i);
  const auto* part = dynamic_cast<FEShapePart*>(GetPartAt(FindPart("shp")));
  // Borrowed from the part, which holds the sheet. This control takes no reference of its own and
  // depends on the part keeping that sheet.
  shape_ = part ? part->GetShape() : nullptr;
  clicked_ = false;
  lastClick_ = 0;
  // Reading the attributes of one picture ends a drag of any picture.
  g_dragged = -1;
}

void FECameraPicture::Update() {
  FEControl::Update();
  bool assigned = false;
  for (FEPositionableAccessor* s : slots_)
    if (s && s->GetIndex() == picture_) assigned = true;
  // The focused picture is the one being dragged, and it goes without the highlight even when a
  // slot holds it.
  if (assigned && !IsFocused())
    SetCustomState("highlighty");
  else if (IsCustomState())
    ClearCustomState();
  if (IsFocused() && g_dragged != picture_) ClearFocus();
  // While this picture is in a transition it resets the shared drag, even if another picture
  // started it.
  if (GetTransitionAlpha() != 255) {
    ClearFocus();
    g_dragged = -1;
  }
}

// A release means one of three things, tested in this order: the end of a drag, the second click
// of a double click, or a single click that assigns the picture.
bool FECameraPicture::OnMouseUp(const FERT::Event& event) {
  const int64_t now = FERT_Ticks();
  if (IsFocused()) {
    // The drag ends: the release goes to what lies under the pointer.
    ClearFocus();
    // Focus and drag are both cleared before the event is sent on. If it comes back to this
    // control, it is then handled as a click and not as the end of a drag again.
    g_dragged = -1;
    if (FERT::Window* top = TopWindow(GetParent())) top->HandleEvent(event);
    return true;
  }
  if (clicked_ && now - lastClick_ < FERT_TickRate() / 2) {
    if (IsCustomState()) ClearCustomState();
    // Clearing the click record stops a third quick click from counting as another double click.
    clicked_ = false;
    lastClick_ = 0;
    if (auto* w = dynamic_cast<FERT::Window*>(GetParent())) w->BringChildToFront(this);
    // The drag needs both this value and the focus: Update drops the focus of a picture that
    // g_dragged does not name.
    g_dragged = picture_;
    SetFocus();
    return true;
  }
  if (g_dragged != picture_) g_dragged = -1;
  // The first click of a double click assigns the picture at once and also arms the test above.
  clicked_ = true;
  lastClick_ = int32_t(now);
  // The current accessor's index chooses the slot, and that slot's index becomes this picture. A
  // missing accessor or an index outside the four slots leaves everything as it was.
  if (current_)
    if (FEPositionableAccessor* slot = CameraSlot(current_->GetIndex())) slot->SetIndex(picture_);
  return true;
}

void FECameraPicture::Draw(FERT::Point origin) {
  if (IsHidden()) return;
  const FERT::Point at = PlaceOf(*this);
  const int32_t alpha = GetTransitionAlpha();
  if (shape_)
    FEDraw_AddShapeScaled(shape_, float(at.x), float(at.y), float(shape_->width), float(shape_->height),
                          FEColour_WhiteAlpha(alpha), 0, false);
  // The base draws after the shape and the small corner box after both, so each later item lies
  // over the earlier ones.
  FEControl::Draw(origin);
  const FERT::Rect box{at.x, at.y, FERT::OffsetBy(at.x, kCameraBoxWidth), FERT::OffsetBy(at.y, kCameraBoxHeight)};
  Frame(box, IsPressed() && !IsDisabled(), alpha);
}
