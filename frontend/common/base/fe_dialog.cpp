/*
 * Runs the frontend's message boxes as a stack of live dialogs, which join it when built and move
 * to its top when opened. Input goes to the topmost shown dialog, whose controls merely note what
 * happened; the dialog's next Update reads those notes, turns them into a numbered answer and
 * starts the fade-out, and the caller collects the answer with TakeAnswered. Drawing runs from the
 * bottom of the stack up. The two fonts are shared by the dialogs, so set them up before building
 * any, and call FEDialogs_UpdateAll regularly, since both fading and answering happen there.
 */
#include "frontend/common/base/fe_dialog.h"

#include <algorithm>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
constexpr const char* kTextFontFile = "Univers10b.ffn";
constexpr const char* kButtonFontFile = "Universc11m.ffn";
constexpr int32_t kScreenCentreY = 240;
// Text height + 20 is the height above the controls.
constexpr int32_t kTextPad = 20;
constexpr int32_t kButtonRow = 21;   // a button and its gap
constexpr int32_t kInputRow = 18;    // the text field's row
// A full fade takes 32 ticks: 31 * 8 = 248 is still short of 255, and 32 * 8 = 256 is cut to it.
constexpr int32_t kFadeStep = 8;     // alpha per tick
constexpr float kFrame = 5;          // the bevel around the box
constexpr uint32_t kBackTop = 0xFF82A2B0, kBackBottom = 0xE5FED66B;
constexpr int32_t kCaretPeriod = 64, kCaretOn = 32;

// Bottom to top, without ownership. A dialog is listed from its constructor to its destructor
// whether open or not, so being on the stack doesn't mean being visible.
std::vector<FEDialog*> g_stack;
FEFont* g_textFont = nullptr;
FEFont* g_buttonFont = nullptr;
bool g_ownFonts = false;  // the fonts came from the resource cache

// Returns null when the font can't be loaded; the drawing code tests for that, so a missing font
// costs the labels but not the dialogs. Without an install path the bare file name is tried.
FEFont* AcquireFont(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  const std::string path = std::string(dir ? dir : "") + file;
  FEFont* font = nullptr;
  {
    KilnWarningScope optional;  // the loader's refusal is the warning below's cause
    font = static_cast<FEFont*>(FEResourceCache_Acquire(path.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  }
  if (!font) KILN_WARNING("FEDialogs_Init - the font %s is not loaded; its texts are not drawn\n", path.c_str());
  return font;
}

int32_t Now() { return FERT_Ticks(); }

// Compares addresses without dereferencing d, so it may be asked about a dialog that has already
// been deleted.
bool OnStack(const FEDialog* d) { return std::find(g_stack.begin(), g_stack.end(), d) != g_stack.end(); }

}  // namespace

void FEDialogs_Init() {
  g_stack.clear();
  g_textFont = AcquireFont(kTextFontFile);
  g_buttonFont = AcquireFont(kButtonFontFile);
  g_ownFonts = true;
}

// The fonts passed in stay the caller's: clearing g_ownFonts keeps the cache release away from
// them, here and in FEDialogs_Shutdown. Buttons look up g_buttonFont at each draw, but a dialog
// hands g_textFont to its text only when that text is set.
void FEDialogs_SetFonts(FEFont* text, FEFont* button) {
  if (g_ownFonts && g_textFont) FEResourceCache_Release(g_textFont);
  if (g_ownFonts && g_buttonFont) FEResourceCache_Release(g_buttonFont);
  g_textFont = text;
  g_buttonFont = button;
  g_ownFonts = false;
}

void FEDialogs_Shutdown() {
  // Owners delete their own dialogs; nothing else would delete these.
  const std::vector<FEDialog*> left = g_stack;
  // Each destructor erases its entry from g_stack, hence the loop over a copy. The membership test
  // comes first so that a dialog which went away with an earlier one isn't touched.
  for (FEDialog* d : left)
    if (OnStack(d) && d->SelfDeleting()) delete d;
  // Dialogs still held by their owners drop off here; their destructors later find no entry and
  // return without calling the hook.
  g_stack.clear();
  if (g_ownFonts && g_textFont) FEResourceCache_Release(g_textFont);
  if (g_ownFonts && g_buttonFont) FEResourceCache_Release(g_buttonFont);
  g_textFont = g_buttonFont = nullptr;
  g_ownFonts = false;
}

bool FEDialogs_HandleEvent(const FERT::Event& event) {
  // The topmost shown dialog alone decides. Its answer is returned even when false, so dialogs
  // beneath it don't see the event. The iterator isn't used after the call, which leaves the
  // handler free to reorder the stack.
  for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it)
    if ((*it)->IsShown()) return (*it)->HandleEvent(event);
  return false;
}

bool FEDialogs_AnyOpen() {
  return std::any_of(g_stack.begin(), g_stack.end(), [](const FEDialog* d) { return d->IsShown(); });
}

void FEDialogs_UpdateAll() {
  // A self-deleting dialog leaves the stack during its update.
  const std::vector<FEDialog*> all = g_stack;
  // Dialogs built during this pass aren't in the copy and get their first update in the next one.
  for (FEDialog* d : all)
    if (OnStack(d)) d->Update();
}

void FEDialogs_DrawAll() {
  for (FEDialog* d : g_stack) d->Draw();
}

int32_t FEDialogs_Count() { return int32_t(g_stack.size()); }

FEDialog* FEDialogs_At(int32_t index) {
  return index >= 0 && int64_t(index) < int64_t(g_stack.size()) ? g_stack[size_t(index)] : nullptr;
}

// ---- Buttons and the text field -----------------------------------------------------

bool FEDialogButton::OnMouseMove(const FERT::Event& event) {
  const auto* m = dynamic_cast<const FERT::MouseMoveEvent*>(&event);
  if (!m) return false;
  const bool inside = m->x >= Left() && m->x <= Left() + kWidth && m->y >= Top() && m->y <= Top() + kHeight;
  // Sounds on entering only, not on each move within the button.
  if (inside && !hover_) FESound_Play(FESOUND_HOVER);
  hover_ = inside;
  // Not consumed even when inside, so the remaining controls see the move too and can drop their
  // own hover.
  return false;
}

bool FEDialogButton::OnMouseUp(const FERT::Event&) {
  // The click's own position isn't read; what counts is where the last mouse move left hover_.
  if (!hover_) return false;
  FESound_Play(FESOUND_SELECT);
  pressed_ = true;
  return true;
}

// The keyboard's way to push a button: same sound and flag as a click, but without the hover test.
// The dialog acts on it at its next CheckControls.
void FEDialogButton::Press() {
  FESound_Play(FESOUND_SELECT);
  pressed_ = true;
}

// Reads and clears, so one press yields one answer.
bool FEDialogButton::TakePressed() {
  const bool p = pressed_;
  pressed_ = false;
  return p;
}

void FEDialogButton::Draw(int32_t alpha) {
  const float x = float(Left()), y = float(Top());
  FEDraw_AddRect(x, y, kWidth, kHeight, hover_ ? FEColour_AmberAlpha(alpha) : FEColour_DarkRedAlpha(alpha));
  FEDraw_AddRectOutline(x, y, kWidth, kHeight, FEColour_BlackAlpha(alpha));
  if (g_buttonFont)
    FEDraw_AddText(g_buttonFont, x + kWidth / 2, y + 2, kFEAlignCentre, FEColour_WhiteAlpha(alpha),
                   FEStrings_Get(label_), 1, 1);
  if (hover_ && FERT_IsMouseButtonDown()) {
    FEDraw_SunkenFrame(x, y, kWidth, kHeight, alpha, 3);
  } else {
    FEDraw_DropShadow(x, y, kWidth, kHeight, alpha, 4, 4);
    FEDraw_GlossPanel(x, y, kWidth, kHeight, alpha);
  }
}

FEDialogInput::FEDialogInput(int32_t yOffset, int32_t maxLength, int32_t mode)
    : FEDialogControl(kXOffset, yOffset), maxLength_(std::clamp(maxLength, 0, kMaxLength)), mode_(mode) {}

void FEDialogInput::SetText(const char* text) {
  // maxLength_ was clamped to 0 or more in the constructor, which keeps the cast to size_t from
  // turning a negative limit into a huge one.
  text_ = text ? std::string(text).substr(0, size_t(maxLength_)) : std::string();
}

bool FEDialogInput::TakeEntered() {
  const bool e = entered_;
  entered_ = false;
  return e;
}

bool FEDialogInput::OnKey(const FERT::Event& event) {
  const auto* k = dynamic_cast<const FERT::KeyPressEvent*>(&event);
  if (!k) return false;
  constexpr int32_t kBackspace = 8, kEnter = 13, kPercent = 37;
  // The keypad's digit keys and what they type.
  static constexpr struct {
    int32_t code;
    char digit;
  } kKeypad[] = {{0x4700, '7'}, {0x4800, '8'}, {0x4900, '9'}, {0x4B00, '4'}, {0x4C00, '5'},
                 {0x4D00, '6'}, {0x4F00, '1'}, {0x5000, '2'}, {0x5100, '3'}, {0x5200, '0'}};
  const int32_t key = k->key;
  // Refused before anything else: no sound, no text, and the event is left for others.
  if (key == kPercent) return false;
  if (key == kBackspace || key == kEnter) {
    // Backspace in an empty field still clicks and is still consumed.
    if (key == kBackspace && !text_.empty()) text_.pop_back();
    if (key == kEnter) entered_ = true;
    FESound_Play(FESOUND_TYPE);
    return true;
  }
  char c = 0;
  // Keypad codes lie above this range, so they leave c at 0 until the table fills it in: 0x4700
  // becomes '7'.
  if (key >= 32 && key <= 254) c = char(key);
  for (const auto& p : kKeypad)
    if (p.code == key) c = p.digit;
  // Keys that type nothing are swallowed silently, so they don't reach the controls after this
  // one.
  if (!c) return true;
  FESound_Play(FESOUND_TYPE);
  // Mode 1 takes digits only. The typing sound has already played, so a rejected character, or one
  // beyond the length limit, is still heard.
  if (mode_ == 1 && (c < '0' || c > '9')) return true;
  if (int64_t(text_.size()) < maxLength_) text_ += c;
  return true;
}

void FEDialogInput::Draw(int32_t alpha) {
  float left = 0, w = 0, h = 0;
  FEText_Measure(g_buttonFont, text_.c_str(), &left, &w, &h);
  // Text and caret are centred together with 8 pixels to spare. For w = 40 the text starts at cx -
  // 24 and the caret stands at cx + 16, right at its end; with no text both are at cx - 4.
  const float cx = float(dialogX_ + kXOffset);
  const float top = float(Top());
  if (g_buttonFont)
    FEDraw_AddText(g_buttonFont, cx - (w + 8) / 2, top, kFEAlignLeft, FEColour_ScaleAlpha(colour_, alpha),
                   text_.c_str(), 1, 1);
  // Blinks by the shared clock, not from the last key: on at tick 130 (130 % 64 = 2), off at tick
  // 100 (36).
  if (Now() % kCaretPeriod < kCaretOn)
    FEDraw_AddRect(cx + (w + 8) / 2 - 8, top - 1, 1, 14, FEColour_BlackAlpha(alpha));
}

// ---- The dialog base ---------------------------------------------------------------

FEDialog::FEDialog(int32_t textId) {
  g_stack.push_back(this);
  SetBlock(FEStrings_Get(textId));
  // A derived class's LayoutControls can't be reached from this constructor, so this sizes the box
  // for the text alone. Each kind calls Relayout again once its controls exist.
  Relayout();
}

FEDialog::FEDialog(const char* text) {
  g_stack.push_back(this);
  SetBlock(text);
  Relayout();
}

FEDialog::~FEDialog() {
  auto it = std::find(g_stack.begin(), g_stack.end(), this);
  if (it == g_stack.end()) return;
  g_stack.erase(it);
  if (FEAppHooks_Get().updateCoveredScreens) FEAppHooks_Get().updateCoveredScreens();
}

FEDialogControl* FEDialog::GetControl(int32_t i) const {
  return i >= 0 && int64_t(i) < int64_t(controls_.size()) ? controls_[size_t(i)].get() : nullptr;
}

void FEDialog::SetBlock(const char* text) { text_.Init(g_textFont, text, kTextWidth, false); }

// Must follow any change to the text or the controls. LayoutControls gets the height above the
// controls, sets their offsets and returns the full height. With a 40-pixel text and two buttons:
// 40 + 20 = 60, plus 42 is 102, so y_ is 240 - 51 = 189.
void FEDialog::Relayout() {
  const int32_t h = int32_t(text_.GetHeight()) + kTextPad;
  height_ = float(LayoutControls(h));
  y_ = float(kScreenCentreY - int32_t(height_) / 2);
  for (auto& c : controls_) c->Place(int32_t(x_), int32_t(y_));
}

void FEDialog::SetTextId(int32_t textId) { SetText(FEStrings_Get(textId)); }

void FEDialog::SetText(const char* text) {
  SetBlock(text);
  Relayout();
}

// Moves the dialog to the top and discards an answer left from last time. alpha_ isn't reset:
// Update fades it in from the new start tick, but a dialog already at 255 simply stays there.
void FEDialog::Open() {
  auto it = std::find(g_stack.begin(), g_stack.end(), this);
  if (it != g_stack.end()) g_stack.erase(it);
  g_stack.push_back(this);
  fadeStart_ = Now();
  open_ = true;
  answered_ = false;
  result_ = 0;
  if (FEAppHooks_Get().coverAllScreens) FEAppHooks_Get().coverAllScreens();
}

void FEDialog::Close() {
  fadeStart_ = Now();
  // Cleared before the hook runs, so a hook that asks about the dialogs finds this one closing.
  open_ = false;
  if (FEAppHooks_Get().updateCoveredScreens) FEAppHooks_Get().updateCoveredScreens();
}

bool FEDialog::TakeAnswered() {
  const bool a = answered_;
  answered_ = false;
  return a;
}

// The result stays readable through the fade-out, until the next Open sets it to 0.
void FEDialog::Answer(int32_t result) {
  result_ = result;
  answered_ = true;
  Close();
}

void FEDialog::Update() {
  // Clamped at 0 in case the clock is behind fadeStart_, and 64 bits wide so that the
  // multiplication below can't overflow after a long time.
  const int64_t elapsed = std::max<int64_t>(0, int64_t(Now()) - fadeStart_);
  const int32_t step = int32_t(std::min<int64_t>(255, elapsed * kFadeStep));
  if (open_ && alpha_ < 255) {
    alpha_ = step;
    // Runs once per fade-in, because the branch isn't entered again at 255.
    if (alpha_ == 255 && FEAppHooks_Get().postMouseMoves) FEAppHooks_Get().postMouseMoves();
  } else if (!open_ && alpha_ > 0) {
    alpha_ = 255 - step;
  }
  // Skipped while fading out, so a closing dialog can't be answered a second time.
  if (open_) CheckControls();
}

bool FEDialog::HandleEvent(const FERT::Event& event) {
  constexpr int32_t kEscape = 27;
  if (event.type == FERT::EVENT_KEYPRESS && static_cast<const FERT::KeyPressEvent&>(event).key == kEscape) {
    if (FEDialogButton* b = EscapeButton()) b->Press();
    return true;  // never the page's: Escape there would ask to quit
  }
  // Controls are asked in the order they were added, and the first to consume the event ends the
  // search.
  for (auto& c : controls_)
    if (c->HandleEvent(event)) return true;
  return false;
}

void FEDialog::Draw() {
  if (IsClosed()) return;
  const int32_t a = alpha_;
  const float x = x_, y = y_, w = width_, h = height_;
  FEDraw_AddGouraudRect(x - kFrame, y - kFrame, w + 2 * kFrame, h + 2 * kFrame, FEColour_ScaleAlpha(kBackTop, a),
                        FEColour_ScaleAlpha(kBackTop, a), FEColour_ScaleAlpha(kBackBottom, a),
                        FEColour_ScaleAlpha(kBackBottom, a));
  for (auto& c : controls_) c->Draw(a);
  text_.Draw(x + 10, y + 10, FEColour_BlackAlpha(a), kFEAlignCentre, false, 0, 0);
  auto S = [a](uint32_t c) { return FEColour_ScaleAlpha(c, a); };
  // Outer and inner corners of the frame. The four quads below share them, so they meet along the
  // diagonals; light shades at top and left and dark ones at right and bottom make the box look
  // raised.
  const float ox0 = x - kFrame, oy0 = y - kFrame, ox1 = x + w + kFrame, oy1 = y + h + kFrame;
  const float ix0 = x, iy0 = y, ix1 = x + w, iy1 = y + h;
  // The bevel, corners top-left, top-right, bottom-left, bottom-right.
  FEDraw_AddQuad(ox0, oy0, S(0xCCCFDCE0), ox1, oy0, S(0xB2DCE6E9), ix0, iy0, S(0xCCCFDCE0), ix1, iy0, S(0xB29DBED0));
  FEDraw_AddQuad(ox0, oy0, S(0xB29CD1FF), ix0, iy0, S(0x809CD1FF), ox0, oy1, S(0xB2FFFFFF), ix0, iy1, S(0x80FFFFFF));
  FEDraw_AddQuad(ix1, iy0, S(0xB2193B6A), ox1, oy0, S(0xE5193B6A), ix1, iy1, S(0xB22A1711), ox1, oy1, S(0xE52A1711));
  FEDraw_AddQuad(ix0, iy1, S(0xB261492A), ix1, iy1, S(0xB261492A), ox0, oy1, S(0xE561492A), ox1, oy1, S(0xE561492A));
  FEDraw_DropShadow(ox0, oy0, ox1 - ox0, oy1 - oy0, a, 4, 4);
}

// ---- The kinds ---------------------------------------------------------------------

FEDialogOneItemNonSelfDeleting::FEDialogOneItemNonSelfDeleting(int32_t textId, int32_t labelId)
    : FEDialog(textId), button_(new FEDialogButton(0, labelId ? labelId : kFEDialogLabelCancel)) {
  AddControl(button_);
  // The base constructor ran before the button existed; this second pass makes room for it and
  // places it.
  Relayout();
}

FEDialogOneItemNonSelfDeleting::FEDialogOneItemNonSelfDeleting(const char* text, int32_t labelId)
    : FEDialog(text), button_(new FEDialogButton(0, labelId ? labelId : kFEDialogLabelCancel)) {
  AddControl(button_);
  Relayout();
}

int32_t FEDialogOneItemNonSelfDeleting::LayoutControls(int32_t h) {
  button_->SetYOffset(h);
  return h + kButtonRow;
}

void FEDialogOneItemNonSelfDeleting::CheckControls() {
  if (button_->TakePressed()) Answer(1);
}

// Label 0 is turned into OK here, before the base class would turn it into Cancel.
FEDialogOneItemSelfDeleting::FEDialogOneItemSelfDeleting(int32_t textId, int32_t labelId)
    : FEDialogOneItemNonSelfDeleting(textId, labelId ? labelId : kFEDialogLabelOk) {}

FEDialogOneItemSelfDeleting::FEDialogOneItemSelfDeleting(const char* text, int32_t labelId)
    : FEDialogOneItemNonSelfDeleting(text, labelId ? labelId : kFEDialogLabelOk) {}

void FEDialogOneItemSelfDeleting::Update() {
  FEDialogOneItemNonSelfDeleting::Update();
  // Frees the object once the fade-out is over, so nothing may touch it after this line.
  // FEDialogs_UpdateAll copes because the destructor takes it off the stack.
  if (IsClosed()) delete this;
}

// The dialog comes back unopened: the caller opens it and leaves the deleting to the dialog.
FEDialogOneItemSelfDeleting* FEDialogOneItemSelfDeletingFromText(const char* text, int32_t labelId) {
  return new FEDialogOneItemSelfDeleting(text, labelId);
}

FEDialogTwoItem::FEDialogTwoItem(int32_t textId, int32_t firstLabelId, int32_t secondLabelId)
    : FEDialog(textId),
      first_(new FEDialogButton(0, firstLabelId ? firstLabelId : kFEDialogLabelOk)),
      second_(new FEDialogButton(0, secondLabelId ? secondLabelId : kFEDialogLabelCancel)) {
  AddControl(first_);
  AddControl(second_);
  Relayout();
}

FEDialogTwoItem::FEDialogTwoItem(const char* text, int32_t firstLabelId, int32_t secondLabelId)
    : FEDialog(text),
      first_(new FEDialogButton(0, firstLabelId ? firstLabelId : kFEDialogLabelOk)),
      second_(new FEDialogButton(0, secondLabelId ? secondLabelId : kFEDialogLabelCancel)) {
  AddControl(first_);
  AddControl(second_);
  Relayout();
}

int32_t FEDialogTwoItem::LayoutControls(int32_t h) {
  first_->SetYOffset(h);
  second_->SetYOffset(h + kButtonRow);
  return h + 2 * kButtonRow;
}

void FEDialogTwoItem::CheckControls() {
  // Both flags are taken before choosing, so a press that loses doesn't linger and answer the
  // dialog when it is next opened. The first button wins and gives 1; the second gives 0.
  const bool first = first_->TakePressed();
  const bool second = second_->TakePressed();
  if (first)
    Answer(1);
  else if (second)
    Answer(0);
}

FEDialogInputCancel::FEDialogInputCancel(int32_t textId, int32_t inputMode, int32_t maxLength,
                                         int32_t secondLabelId, int32_t firstLabelId)
    : FEDialog(textId) {
  Make(inputMode, maxLength, secondLabelId, firstLabelId);
}

FEDialogInputCancel::FEDialogInputCancel(const char* text, int32_t inputMode, int32_t maxLength,
                                         int32_t secondLabelId, int32_t firstLabelId)
    : FEDialog(text) {
  Make(inputMode, maxLength, secondLabelId, firstLabelId);
}

void FEDialogInputCancel::Make(int32_t inputMode, int32_t maxLength, int32_t secondLabelId, int32_t firstLabelId) {
  first_ = new FEDialogButton(0, firstLabelId ? firstLabelId : kFEDialogLabelOk);
  second_ = new FEDialogButton(0, secondLabelId ? secondLabelId : kFEDialogLabelCancel);
  input_ = new FEDialogInput(0, maxLength, inputMode);
  // This is the order in which events are offered and controls drawn; the positions on screen come
  // from LayoutControls, which puts the field above the buttons.
  AddControl(second_);
  AddControl(first_);
  AddControl(input_);
  Relayout();
}

FEDialogInputCancel* FEDialogInputCancelFromText(const char* text, int32_t inputMode, int32_t maxLength,
                                                 int32_t secondLabelId, int32_t firstLabelId) {
  return new FEDialogInputCancel(text, inputMode, maxLength, secondLabelId, firstLabelId);
}

// Without clear, the text from the previous use is still in the field.
void FEDialogInputCancel::OpenClearing(bool clear) {
  if (clear) input_->SetText("");
  Open();
}

int32_t FEDialogInputCancel::LayoutControls(int32_t h) {
  // Make creates the field last, so once input_ is set both buttons exist as well. For h = 60 the
  // field is at 60, the buttons at 78 and 99, and the height is 120.
  if (!input_) return h;
  input_->SetYOffset(h);
  first_->SetYOffset(h + kInputRow);
  second_->SetYOffset(h + kInputRow + kButtonRow);
  return h + kInputRow + 2 * kButtonRow;
}

void FEDialogInputCancel::CheckControls() {
  const bool second = second_->TakePressed();
  const bool first = first_->TakePressed();
  const bool entered = input_->TakeEntered();
  // Here the second button wins over both the first and Enter, which count as the same answer. All
  // three flags were taken above, so none is left for a later opening.
  if (second)
    Answer(0);
  else if (first || entered)
    Answer(1);
}
