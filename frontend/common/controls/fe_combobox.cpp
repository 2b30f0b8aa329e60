/*
 * Runs the drop-down combo box and the always open list box with one class, split by listMode_.
 * ReadAttributes builds the areas, fonts, scroll accessor and slider, and must come before the
 * rest. Update then measures the list, decides whether it scrolls and animates its size. Mouse
 * moves pick the hovered row, and the release acts on that row, on the closed box or on a miss.
 * Open takes the focus and Close gives it up; both restart the tick Animate counts from. The
 * scroll accessor's index is the first visible row, shared by the slider, the wheel, hit testing
 * and drawing.
 */
#include "frontend/common/controls/fe_combobox.h"

#include <algorithm>
#include <cstring>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathArt = 37;
// Samples: an item chosen, the list opened, a click beside the list.
constexpr int32_t kSoundOpen = 2, kSoundMiss = 3;
// The closed box's red: dark enough that its white value, under the gloss
// over the box's upper half, reads at 4.5 : 1 or more.
constexpr uint32_t kBoxRed = 0xFFA00000, kBoxDisabled = 0x30FF0000;
constexpr uint32_t kListTop = 0xFFFFBB00, kListBottom = 0xB282A8B0, kListBoxFill = 0x10FFFFFF;
constexpr uint32_t kSideBoxFill = 0xA0444444, kSideText = 0xAAFFFFFF;
constexpr int32_t kStringDisabled = 299;
// A disabled box's texts (its label and "Unavailable") are grey: black or
// white faded to almost nothing vanish into the dim box over a dark tray.
constexpr uint32_t kDisabledText = 0xFFA0A0A0;

template <class T>
FERT::Control* Make(const char*) {
  return new T;
}

// False for an event that carries no position; x and y are then left as they were.
bool EventPosition(const FERT::Event& event, int32_t* x, int32_t* y) {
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

FEFont* AcquireFont(const std::string& file) {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  const std::string path = std::string(dir ? dir : "") + file;
  // A font that does not load leaves its texts undrawn; the control works on.
  KilnWarningScope optional;
  return static_cast<FEFont*>(FEResourceCache_Acquire(path.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
}

// Clears the pointer too, so a second release does nothing.
void Release(FEFont*& font) {
  if (font) FEResourceCache_Release(font);
  font = nullptr;
}

float TextWidth(FEFont* font, const char* text) {
  float left = 0, width = 0, height = 0;
  FEText_Measure(font, text, &left, &width, &height);
  return width;
}

}  // namespace

void FEComboBox_Register() {
  ControlFactory_Add("VLX5.ComboBoxSlider", Make<FEComboBox>);
  ControlFactory_Add("VLX5.ListBox", Make<FEListBox>);
}

// Includes the colour box, which is registered elsewhere. A new list control has to be added here
// by its id as well as to the factory.
bool FEComboBox_IsListClass(const char* id) {
  if (!id) return false;
  for (const char* list : {"VLX5.ComboBoxSlider", "VLX5.ListBox", "VLX5.ColorBox"})
    if (!strcmp(id, list)) return true;
  return false;
}

FEComboBox::FEComboBox(bool listMode, bool colourMode) : listMode_(listMode), colourMode_(colourMode) {}

FEComboBox::~FEComboBox() { ReleaseFonts(); }

void FEComboBox::ReleaseFonts() {
  Release(listFont_);
  Release(smallFont_);
  Release(labelFont_);
  // These two only borrow one of the fonts above or the label part's font, so they are cleared and
  // never released. Update sets them again.
  drawFont_ = textFont_ = nullptr;
}

FERT::Point FEComboBox::Origin() const {
  // The cast is needed because GetScreenRect is not const; nothing is changed through it here.
  const FERT::Rect r = const_cast<FEComboBox*>(this)->GetScreenRect();
  return {r.left, r.top};
}

void FEComboBox::ReadAttributes() {
  FEAccessorWatch::ReadAttributes();
  back_.reset(FEControlArea_Create(this, kFEComboBoxBoxPart, true));
  // Without its box the control neither draws nor takes input; the page
  // goes on.
  if (!back_)
    KILN_WARNING("FEComboBox - the list control %s has no part \"%s\" in its template\n", GetName(),
                 kFEComboBoxBoxPart);
  selection_.reset(FEControlArea_Create(this, "selectionbox", false));
  // The attributes can be read more than once; without this the fonts of the last read would stay
  // acquired.
  ReleaseFonts();
  listFont_ = AcquireFont(FindStringAttribute("data.fontpath", ""));
  smallFont_ = AcquireFont("univers8b.ffn");
  labelFont_ = AcquireFont("universC11b.ffn");
  // A list box has no closed state, so these members keep their defaults there.
  if (!listMode_) {
    destination_ = FindStringAttribute("data.destination", "");
    offset_ = FindIntAttribute("data.offset", 0);
    callback_ = FindStringAttribute("data.callback", "");
    closedWidth_ = FindIntAttribute("data.width", 0);
    openWidth_ = FindIntAttribute("data.selectionboxwidth", 0);
    slideDirection_ = FindIntAttribute("data.selectionboxslidedirection", 0);
    labelStyle_ = FindIntAttribute("data.nolabel", 0);
    specialWidth_ = FindIntAttribute("data.GraphicsSpecialCaseWidth", 0);
    stemLeft_ = FindIntAttribute("data.stemleftheight", 0);
    stemRight_ = FindIntAttribute("data.stemrightheight", 0);
    // One attribute picks one of two looks: 1 is a soft shadow, 2 the highlight fill and bevel,
    // and other values give neither.
    const int32_t shadow = FindIntAttribute("data.dropshadow", 0);
    softShadow_ = shadow == 1;
    highlight_ = shadow == 2;
    glintKind_ = FindIntAttribute("data.glintybox", -1);
  }
  // Also bounded by the slider's own limit, since the slider is laid out with this height.
  maxHeight_ = std::clamp(FindIntAttribute("data.selectionboxmaxheight", 0), 0,
                          FEEmbossedVerticalSlider_MainFunctionality::kMaxHeight);
  // Mode 1 lets the user choose nothing: a click on the chosen item unsets it, and the control
  // starts with no choice.
  selectMode_ = FindIntAttribute("data.selectmode", 0);
  textColour_ = FindColorAttribute("data.textcolor", 0);
  hoverHighlight_ = FindColorAttribute("data.highlightcolorhover", FEColour_DarkRedAlpha(255));
  selectedHighlight_ = FindColorAttribute("data.highlightcolorselected", FEColour_AmberAlpha(255));
  useSmallFont_ = FindIntAttribute("data.usesmallfont", 0) != 0;
  if (listMode_) {
    // A list box is as wide as its layout asks; its template's parts give
    // the width when the layout says nothing.
    const int32_t width = FindIntAttribute("data.width", 0);
    if (width > 0) {
      if (back_) back_->SetWidth(width);
      selection_->SetWidth(width);
    }
  }
  // Taken before anything slides. Animate works out each position from these bases, so its shifts
  // do not add up from one update to the next.
  selectionBaseX_ = selection_->GetX({0, 0});
  selectionBaseWidth_ = selection_->GetWidth();
  backBaseX_ = back_ ? back_->GetX({0, 0}) : 0;

  // The slider reads the scroll accessor through scrollSource_, so it goes before the accessor and
  // is built after it.
  slider_.reset();
  scroll_.reset();
  scroll_ = std::make_unique<FEPositionableAccessor>((std::string(GetName()) + ".Sliderbar").c_str(), 0,
                                                     positionable_ ? positionable_->GetCount() : 0,
                                                     kFEAccessorLocal, false, nullptr, nullptr);
  scrollSource_.accessor = scroll_.get();
  const FERT::Rect rect = GetScreenRect();
  slider_ = std::make_unique<FEEmbossedVerticalSlider_MainFunctionality>(
      &scrollSource_, FERT::OffsetBy(rect.right, -kFEComboSliderWidth), selection_->GetY(Origin()), maxHeight_);
  // The new selection area has its full width, without room taken for a slider. UpdateListHeight
  // changes the width only when this flag changes, so it has to start as false.
  scrolling_ = false;
  UpdateListHeight();
  if (selectMode_ == 1 && positionable_) positionable_->Unset();
  hoverItem_ = 0;
  hoverSet_ = false;
  listHeight_ = 0;
}

// A part that is not of the expected type becomes null, and the uses of these pointers check for
// that.
void FEComboBox::FindParts() {
  auto part = [this](const char* name) { return GetPartAt(FindPart(name)); };
  labelPart_ = dynamic_cast<FETextPart*>(part("label"));
  labelLeft_ = dynamic_cast<FETextPart*>(part("labelleft"));
  arrow_ = dynamic_cast<FEShapePart*>(part("arrowbutton"));
}

void FEComboBox::OnInUse() {
  FEAccessorWatch::OnInUse();
  // Before Update, which measures the left label's text and takes the label part's font.
  if (!listMode_) FindParts();
  Update();
}

void FEComboBox::OnNotInUse() {
  FEAccessorWatch::OnNotInUse();
  // DrawClosed builds it again when the box is next drawn.
  glint_.reset();
}

// A closed combo box counts as height 0, which also ends scrolling and gives the slider's width
// back to the list.
void FEComboBox::UpdateListHeight() {
  if (positionable_) positionable_->Refresh();
  int32_t h = (IsOpen() || listMode_) && positionable_ ? positionable_->ListHeight() : 0;
  const bool was = scrolling_;
  // A list exactly as high as the maximum already scrolls: with a maximum of 100, rows adding up
  // to 99 get no slider and rows adding up to 100 do.
  scrolling_ = h > 0 && h >= maxHeight_;
  if (scrolling_) h = maxHeight_;
  listHeight_ = std::max(h, 0);
  // Only on a change of state; otherwise each update would narrow the list again.
  if (selection_ && scrolling_ != was)
    selection_->SetWidth(selection_->GetWidth() + (scrolling_ ? -kFEComboSliderWidth : kFEComboSliderWidth));
}

void FEComboBox::Open() {
  // An empty list does not open.
  if (!positionable_ || positionable_->GetCount() <= 0) return;
  FESound_Play(kSoundOpen);
  // Moves the box to the front of its nearest window, so that its siblings do not cover the list.
  for (FERT::Target* t = GetParent(); t; t = t->GetParent())
    if (auto* w = dynamic_cast<FERT::Window*>(t)) {
      w->BringChildToFront(this);
      break;
    }
  if (IsOpen()) return;
  SetFocus();
  openTick_ = FERT_Ticks();
}

void FEComboBox::Close() {
  // Kept from before ClearFocus, which ends the open state. OnClosed runs last and only for a box
  // that was open, so a derived class ends its own state once.
  const bool was = IsOpen();
  ClearFocus();
  if (FEAppHooks_Get().postMouseMoves) FEAppHooks_Get().postMouseMoves();
  UpdateListHeight();
  // Starts the slide back to the closed width. The list itself is gone at once, as its height is
  // now 0.
  openTick_ = FERT_Ticks();
  if (was) OnClosed();
}

// Adds up rows from the end until one no longer fits whole. With ten rows of 20 and a height of
// 50, rows 9 and 8 make 40 and row 7 would make 60, so the answer is 8. When all rows fit it is 0.
int32_t FEComboBox::LastFirstRow() const {
  if (!positionable_) return 0;
  const int32_t n = positionable_->GetCount();
  int64_t sum = 0;
  int32_t i = n - 1;
  for (; i >= 0; --i) {
    sum += positionable_->ItemHeight(i);
    if (sum > listHeight_) break;
  }
  return std::clamp(i + 1, 0, std::max(n - 1, 0));
}

// Not below 0, even when the scroll accessor's index is negative.
int32_t FEComboBox::FirstVisible() const { return scrolling_ && scroll_ ? std::max(scroll_->GetIndex(), 0) : 0; }

void FEComboBox::Update() {
  FEAccessorWatch::Update();
  if (!back_) return;
  const auto* menu = dynamic_cast<const FEMenu*>(GetScreen());
  // A fading menu closes the box on each update. The steps are those of Close without the posted
  // mouse moves, and the hover state goes too.
  if (menu && menu->GetFadeAmount() != 0) {
    const bool was = IsOpen();
    if (was) ClearFocus();
    UpdateListHeight();
    openTick_ = FERT_Ticks();
    ClearHover();
    if (was) OnClosed();
  }
  if ((IsOpen() || listMode_) && positionable_) {
    int32_t n = positionable_->GetCount();
    if (n > 0) {
      // The last first row that still fills the list: the scroll positions
      // run to it (and one past, as the slider counts).
      int64_t sum = 0;
      int32_t i = n - 1;
      for (; i >= 0; --i) {
        sum += positionable_->ItemHeight(i);
        if (sum >= listHeight_) break;
      }
      // Ten rows of 20 in a height of 60 stop at row 7 and give a count of 9. When the rows run
      // out first, i is -1 and the count is 1.
      n = i + 2;
    }
    scroll_->SetCount(n);
    UpdateListHeight();
    // UpdateListHeight may just have ended scrolling; the positions counted above then no longer
    // apply.
    if (!scrolling_) scroll_->SetCount(0);
    if (scrolling_) slider_->UpdateThumb();
  }
  if (!listMode_) {
    drawFont_ = useSmallFont_ ? smallFont_ : labelFont_;
    textFont_ = useSmallFont_ ? smallFont_ : (labelPart_ ? labelPart_->GetFont() : nullptr);
    // The caption starts 5 pixels in, so a text 40 wide gives 46 and puts the dividing line just
    // behind it. OnMouseUp uses the same width to tell the caption from the value.
    if (labelStyle_ == 0 && labelLeft_) labelWidth_ = int32_t(TextWidth(drawFont_, labelLeft_->GetText())) + 6;
  }
  Animate();
}

void FEComboBox::Animate() {
  // A list box does not slide; it shows its whole height at once.
  if (listMode_) {
    visible_ = listHeight_;
    selection_->SetHeight(visible_);
    return;
  }
  const int64_t elapsed = std::max<int64_t>(int64_t(FERT_Ticks()) - openTick_, 0);
  // Grows evenly with time: halfway through kFEComboOpenTicks a list 120 high shows 60. The
  // product is taken in 64 bits, as the elapsed ticks have no upper bound here.
  visible_ = int32_t(std::min<int64_t>(elapsed * listHeight_ / kFEComboOpenTicks, listHeight_));
  const int64_t grow = int64_t(openWidth_) - closedWidth_;
  // std::clamp needs its low bound at or below the high one, so a negative growth is handled
  // first. From 100 to 160 the growth is 60, and halfway through w is 30.
  int64_t w = grow < 0 ? 0 : std::clamp<int64_t>(grow * elapsed / kFEComboOpenTicks, 0, grow);
  // Closing runs the same span backwards, from the full growth to 0.
  if (!IsOpen() && grow >= 0) w = grow - w;
  const FERT::Point o = Origin();
  // Sliding left moves the left edge by as much as the width grows, so the right edge stays in
  // place.
  if (slideDirection_ == -1) {
    selection_->SetX(int32_t(selectionBaseX_ - w), {0, 0});
    back_->SetX(int32_t(backBaseX_ - w), {0, 0});
  }
  // Any other direction keeps the widths and the slider's place from ReadAttributes.
  if (slideDirection_ == -1 || slideDirection_ == 1) {
    // The slider takes its width out of the list, and the Layout call below puts it in the space
    // to the right.
    selection_->SetWidth(int32_t(closedWidth_ + w - (scrolling_ ? kFEComboSliderWidth : 0)));
    back_->SetWidth(int32_t(closedWidth_ + w));
    slider_->Layout(selection_->GetRight(o), selection_->GetY(o), maxHeight_);
  }
  selection_->SetHeight(visible_);
}

void FEComboBox::Refresh() {
  if (slider_) slider_->UpdateThumb();
  FEAccessorWatch::Refresh();
}

bool FEComboBox::InSlider(int32_t x, int32_t y) const {
  if (!scrolling_ || !slider_) return false;
  const FERT::Point o = Origin();
  const FESliderRect r{selection_->GetRight(o), selection_->GetY(o), kFEComboSliderWidth, maxHeight_};
  return r.Contains(x, y);
}

// Finds the hovered row anew on each move; OnMouseUp acts on that row and does not search for one
// itself.
bool FEComboBox::OnMouseMove(const FERT::Event& event) {
  int32_t x = 0, y = 0;
  if (!EventPosition(event, &x, &y) || !back_) return false;
  hoverSet_ = false;
  const FERT::Rect rect = GetScreenRect();
  const FERT::Point o{rect.left, rect.top};
  const bool inList = selection_->HitTest(rect, x, y);
  if (inList && positionable_) {
    int64_t sum = 0;
    const int64_t top = selection_->GetY(o);
    for (int32_t i = FirstVisible(); i < positionable_->GetCount(); ++i) {
      sum += positionable_->ItemHeight(i);
      // A row that does not fit whole cannot be hovered.
      if (sum > listHeight_) break;
      // With the list's top at 50 and rows of 20, y = 75 passes the first row (70) and stops at
      // the second (90).
      if (top + sum > y) {
        hoverItem_ = i;
        hoverSet_ = true;
        break;
      }
    }
  }
  // Sent wherever the pointer is, not just over the slider.
  if (scrolling_) slider_->OnMouseMove(event);
  if (!IsOpen()) return false;
  if (!inList && !back_->HitTest(rect, x, y) && !InSlider(x, y))
    ClearHover();
  else
    SetHover();
  return true;
}

bool FEComboBox::OnMouseDown(const FERT::Event& event) {
  if (IsDisabled()) return false;
  // A press by itself chooses nothing; only the slider needs it, and the rest happens on the
  // release.
  if (!scrolling_) return true;
  slider_->OnMouseDown(event);
  return true;
}

void FEComboBox::PassToTopWindow(const FERT::Event& event) {
  FERT::Window* top = nullptr;
  // No break here, unlike in Open: the last window found is the outermost one.
  for (FERT::Target* t = GetParent(); t; t = t->GetParent())
    if (auto* w = dynamic_cast<FERT::Window*>(t)) top = w;
  if (top) top->HandleEvent(event);
}

// The order decides who gets the release: first the slider, then the hovered row, then a miss on
// an open list, and last the closed box.
bool FEComboBox::OnMouseUp(const FERT::Event& event) {
  if (IsDisabled() || !back_) return false;
  if (scrolling_ && slider_->OnMouseUp(event)) return true;
  int32_t x = 0, y = 0;
  if (!EventPosition(event, &x, &y)) return true;
  const FERT::Rect rect = GetScreenRect();
  const FERT::Point o{rect.left, rect.top};
  const bool open = IsOpen() || listMode_;
  if (open && positionable_ && hoverSet_ && selection_->HitTest(rect, x, y)) {
    const int32_t item = hoverItem_;
    auto* colour = dynamic_cast<FEColourAccessor*>(positionable_);
    // In mode 1 a second click on the chosen item takes the choice back.
    if (selectMode_ == 1 && item == positionable_->GetIndex())
      positionable_->Unset();
    else if (colourMode_ && colour && colour->IsSeparator(item))
      FEColourAccessor_SetCustomEditorOpen(true);
    else
      positionable_->SetIndex(item);
    // The attribute's presence silences the click, whatever its value.
    if (!FindAttribute("data.disablesound")) FESound_Play(FESOUND_SELECT);
    // A derived class may keep the box open, as the colour box does for its editor.
    if (!listMode_ && CanCloseOnSelect(item)) Close();
    return true;
  }
  if (open) {
    if (!listMode_) FESound_Play(kSoundMiss);
    if (IsOpen()) Close();
    ClearHover();
    const bool inside = rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
    // Passed on after the box has closed, so that the click that dismisses the list can also reach
    // what lies under the pointer.
    if (!inside) PassToTopWindow(event);
    return true;
  }
  if (!back_->HitTest(rect, x, y)) return true;
  // The caption's side acts without opening the list. A callback goes before a destination, and
  // with neither the next item is chosen, wrapping at the end.
  if (int64_t(x) < int64_t(back_->GetX(o)) + labelWidth_) {
    FEApplication* app = FEApplication_Get();
    if (!callback_.empty()) {
      if (app && app->GetCommandScreen()) app->GetCommandScreen()->RunCommand(callback_.c_str());
    } else if (!destination_.empty()) {
      if (app) app->GoToScreen(destination_.c_str(), offset_, true);
    } else if (positionable_) {
      positionable_->NextWrap();
      FESound_Play(FESOUND_SELECT);
    }
  } else {
    Open();
  }
  return true;
}

bool FEComboBox::OnKey(const FERT::Event& event) {
  constexpr int32_t kEscape = 27;
  const auto* k = dynamic_cast<const FERT::KeyPressEvent*>(&event);
  // A list box has nothing to close, so Escape goes to the base there, as it does for a closed
  // box.
  if (!k || k->key != kEscape || listMode_ || !IsOpen()) return FEAccessorWatch::OnKey(event);
  FESound_Play(kSoundMiss);
  Close();
  ClearHover();
  return true;
}

bool FEComboBox::HandleEvent(const FERT::Event& event) {
  if (event.type != FERT::EVENT_WHEEL) return FEAccessorWatch::HandleEvent(event);
  const auto& wheel = static_cast<const FERT::MouseWheelEvent&>(event);
  // Unhandled unless a visible list scrolls, so the wheel is not swallowed by a box it cannot
  // move.
  if (!scrolling_ || !scroll_ || !(IsOpen() || listMode_) || IsDisabled()) return false;
  // The wheel stops at the first row from which the list's last row shows
  // whole.
  const int64_t last = LastFirstRow();
  // A positive change moves towards the first row. Both the step and the clamp are in 64 bits, so
  // a large change cannot wrap round.
  const int64_t first = int64_t(scroll_->GetIndex()) - int64_t(wheel.change) * kFEComboWheelRows;
  scroll_->SetIndex(int32_t(std::clamp<int64_t>(first, 0, last)));
  slider_->UpdateThumb();
  return true;
}

bool FEComboBox::OnMouseEnter(const FERT::Event& event) {
  // While the box is open, OnMouseMove sets and clears the hover state, because the dropped list
  // counts as part of the box.
  if (IsOpen()) return true;
  return FEAccessorWatch::OnMouseEnter(event);
}

bool FEComboBox::OnMouseLeave(const FERT::Event& event) {
  hoverSet_ = false;
  // With a slider showing, the base hears of the leave even when the box is open, and the slider
  // gets its turn before the open state is looked at.
  if (scrolling_) {
    FEAccessorWatch::OnMouseLeave(event);
    if (slider_->OnMouseLeave(event)) return true;
  }
  if (IsOpen()) return true;
  return FEAccessorWatch::OnMouseLeave(event);
}

void FEComboBox::Draw(FERT::Point origin) {
  // A list box draws in the normal pass with the page. A combo box waits for the third pass, so
  // that its dropped list can lie over controls drawn before it.
  if (listMode_) DrawBox(origin);
}

void FEComboBox::DrawThirdPass(FERT::Point origin) {
  if (!listMode_) DrawBox(origin);
}

void FEComboBox::DrawBox(FERT::Point) {
  if (IsHidden() || !back_) return;
  // Starts from the control's own screen place plus the transition's offset; the origin passed in
  // is not used.
  const FERT::Point o = ApplyTransitionOffset(Origin());
  const int32_t alpha = GetTransitionAlpha();
  if (!listMode_) DrawClosed(o, alpha);
  if (visible_ > 0 || listMode_) DrawList(o, alpha);
  if (listMode_) return;
  const float bx = float(back_->GetX(o)), by = float(back_->GetY(o));
  const float bw = float(back_->GetWidth()), bh = float(back_->GetHeight());
  // The frame or shadow goes round the box and the visible part of the list as one shape. A
  // pressed box gets no shadow.
  if (IsPressed())
    FEDraw_SunkenFrame(bx, by, bw, bh + float(visible_), alpha, 3);
  else if (softShadow_)
    FEDraw_DropShadow(bx, by, bw, bh + float(visible_), alpha, 4, 4);
}

void FEComboBox::DrawClosed(FERT::Point o, int32_t alpha) {
  const bool disabled = IsDisabled();
  const uint32_t grey = FEColour_ScaleAlpha(kDisabledText, alpha);
  // Disabled goes before hovered, so a dimmed box does not light up under the pointer.
  const uint32_t fill = disabled                   ? FEColour_ScaleAlpha(kBoxDisabled, alpha)
                        : (IsHovered() || IsOpen()) ? FEColour_AmberAlpha(alpha)
                                                    : FEColour_ScaleAlpha(kBoxRed, alpha);
  const float x = float(back_->GetX(o)), y = float(back_->GetY(o));
  const float w = float(back_->GetWidth()), h = float(back_->GetHeight());
  // Built on the first draw that needs it, for the closed width; -1 means no glint.
  if (glintKind_ != -1 && !glint_) {
    glint_ = std::make_unique<FEGlintBox>();
    glint_->Init(0xFF000000, closedWidth_, back_->GetHeight(), glintKind_);
  }
  const char* value = disabled ? FEStrings_Get(kStringDisabled) : (labelPart_ ? labelPart_->GetText() : "");
  const uint32_t black = FEColour_BlackAlpha(alpha);
  const bool pressed = IsPressed();
  // Style 4 puts the value in a side box of its own, to the right of the closed width.
  if (labelStyle_ == 4) {
    const float sx = x + float(closedWidth_);
    FEDraw_AddRect(sx, y, float(specialWidth_), h, kSideBoxFill);
    FEDraw_AddRectOutline(sx, y, float(specialWidth_), h, black);
    FEDraw_AddText(textFont_, sx + float(specialWidth_) / 2, y + 2, kFEAlignCentre, kSideText, value, 1, 1);
    FEDraw_AddRectOutline(x, y, w, h, black);
    FEDraw_AddRect(x, y, w, h, fill);
  } else {
    if (highlight_)
      FEDraw_HighlightFill(x, y, w, h, alpha);
    else
      FEDraw_AddRect(x, y, w, h, fill);
    // The sides are bars one pixel wide that can reach below the box by the stem heights.
    FEDraw_AddRect(x, y, 1, h + float(stemLeft_), black);
    FEDraw_AddRect(x + w + (scrolling_ ? 1 : 0), y, 1, h + float(stemRight_), black);
    FEDraw_AddRect(x + float(labelWidth_), y, 1, h, black);
    // The caption and the value in the ink that stands out from the fill
    // under them: black on amber, white on the red fills (black on red
    // reads at 3 : 1 at best, on the highlight's dark end at 2; white on
    // amber at 2).
    const bool amber = !disabled && !highlight_ && (IsHovered() || IsOpen());
    const uint32_t ink = disabled ? grey : amber ? FEColour_BlackAlpha(255) : FEColour_WhiteAlpha(255);
    // Style 0 shows the caption and the value, 1 the value at the left, 2 the caption alone and 3
    // no text. In colour mode a swatch takes the value's place in styles 0 and 2.
    if ((labelStyle_ == 0 || labelStyle_ == 2) && labelLeft_)
      FEDraw_AddText(drawFont_, x + 5, y + 2, kFEAlignLeft, ink, labelLeft_->GetText(), 1, 1);
    else if (labelStyle_ == 1)
      FEDraw_AddText(drawFont_, x + 5, y + 2, kFEAlignLeft, ink, value, 1, 1);
    if (labelStyle_ != 1 && labelStyle_ != 3) {
      if (colourMode_) {
        FEDraw_AddRect(x + w - 40, y + 4, 20, 10, GetItemColour());
        FEDraw_AddRectOutline(x + w - 40, y + 4, 20, 10, black);
      } else if (labelStyle_ != 2) {
        FEDraw_AddText(useSmallFont_ ? smallFont_ : textFont_, x + w - 12, y + 2, kFEAlignRight, ink, value, 1, 1);
      }
    }
  }
  if (arrow_ && arrow_->GetShape()) {
    const FEShape* s = arrow_->GetShape();
    const float sw = float(s->width), sh = float(s->height);
    FEDraw_AddShape(s, x + w - 3 - sw, y + (h - sh) / 2, FEColour_WhiteAlpha(alpha), 0, false);
  }
  // A pressed box stays flat here, because DrawBox puts the sunken frame over it afterwards.
  if (!pressed) {
    if (highlight_)
      FEDraw_HighlightBevel(x, y, w, h, alpha, 3);
    else
      FEDraw_GlossPanel(x, y, w, h, alpha);
  }
  const bool whiteOutline = highlight_ && IsHovered() && !pressed;
  FEDraw_AddRectOutline(x, y, w + (scrolling_ ? 1 : 0), h, whiteOutline ? FEColour_WhiteAlpha(alpha) : black);
  // The glint was made for the closed width, so it rests while the box is slid wider.
  if (glint_ && back_->GetWidth() == closedWidth_) {
    const auto* menu = dynamic_cast<const FEMenu*>(GetScreen());
    const bool shown = !menu || menu->IsShown();
    glint_->Draw(x, y, alpha, !disabled && (shown || IsHovered() || IsSelected() || IsOpen()));
  }
}

void FEComboBox::DrawList(FERT::Point o, int32_t alpha) {
  const float x = float(selection_->GetX(o)), y = float(selection_->GetY(o));
  const float w = float(selection_->GetWidth()), h = float(visible_);
  // The first rectangle is the mask: rows drawn after it show only inside the visible height, so a
  // half open list cuts its last row cleanly.
  FEDraw_BeginMask();
  FEDraw_AddRect(x, y, w, h, 0xFFFFFFFF);
  FEDraw_BeginMasked();
  if (listMode_) {
    FEDraw_AddRect(x, y, w, h, kListBoxFill);
  } else {
    // The lower colour follows how far the list is open: 50 of a maximum of 100 gives 127 of 255.
    // A maximum of 0 would divide by zero and counts as fully open.
    const int32_t t = maxHeight_ > 0 ? int32_t(int64_t(visible_) * 255 / maxHeight_) : 255;
    const uint32_t bottom = FEColour_Blend(kListTop, kListBottom, t);
    FEDraw_AddGouraudRect(x, y, w, h, kListTop, kListTop, bottom, bottom);
    FEDraw_AddRectOutline(x, y, w, h, FEColour_BlackAlpha(alpha));
  }
  if (positionable_) {
    int64_t offset = 0;
    const int32_t current = positionable_->GetIndex();
    for (int32_t i = FirstVisible(); i < positionable_->GetCount() && offset < visible_; ++i) {
      // A row colour of 0 means no highlight. The alpha is ORed in, so alpha bits already in
      // textColour_ stay set during a fade.
      uint32_t row = 0, text = textColour_ | uint32_t(alpha) << 24;
      if (hoverSet_ && i == hoverItem_) {
        row = FEColour_SetAlpha(hoverHighlight_, alpha);
        // Hover wins over the selection. The current item is marked only in a list box; a combo
        // box shows it in its closed box.
        text = FEColour_WhiteAlpha(alpha);
      } else if (listMode_ && i == current) {
        row = selectedHighlight_ | uint32_t(alpha) << 24;
        text = FEColour_WhiteAlpha(alpha);
      }
      const float ry = y + float(offset);
      const int32_t rh = positionable_->ItemHeight(i);
      // Centres the items in the same column as the side box that shows the value.
      if (labelStyle_ == 4 && !listMode_) {
        FEDraw_AddRect(x, ry, w, float(rh), row);
        const char* item = positionable_->ItemText(i);
        FEDraw_AddText(listFont_, x + float(closedWidth_) + float(specialWidth_) / 2, ry + 2, kFEAlignCentre, text,
                       item ? item : "", 1, 1);
      } else if (listMode_) {
        positionable_->DrawItem(i, listFont_, x, ry, w, 0, text, row);
      } else {
        // One pixel in on each side, so a row's highlight leaves the list's outline visible.
        positionable_->DrawItem(i, listFont_, x + 1, ry, w - 2, 3.0f, text, row);
      }
      offset += rh;
    }
  }
  FEDraw_EndMask();
  // The slider stands beside the rows, outside their mask, once the list
  // is fully open.
  if (scrolling_ && visible_ >= listHeight_) slider_->Draw(0, 0, alpha);
}
