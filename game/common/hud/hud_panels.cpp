/*
 * Builds the pause, quit, yes/no and information panels on top of the shared billboard. Their Draw
 * refreshes the title, lets the base animate and paint the box, and adds the content only when the
 * panel is fully shown. The three question panels keep their buttons in a centred column whose
 * rows come from one function, and HandleInput turns a clicked button into a result code for the
 * caller. Button positions and hover state are set while drawing, so input is answered from the
 * last drawn frame.
 */
#include "game/common/hud/hud_panels.h"

#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_visual.h"

namespace {

constexpr float kWideStep = kHudButtonHeight * 1.6f;    // 30.4
constexpr float kNarrowStep = kHudButtonHeight * 1.4f;  // 26.6

int32_t DisplayHeight() {
  int32_t w, h;
  HudOverlay_DisplaySize(&w, &h);
  return h;
}

int32_t ColumnX() {
  int32_t w, h;
  HudOverlay_DisplaySize(&w, &h);
  return w / 2 - kHudButtonWidth / 2;
}

std::unique_ptr<HButtonVisual> MakeButton(int32_t textId) {
  return std::make_unique<HButtonVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, HudPanel_Text(textId), true);
}

// Places the buttons of a column (row `first` onwards), labels looked up
// again (the text table may have been reloaded), and updates them in order.
void UpdateColumn(HButtonVisual* const* buttons, const int32_t* ids, int32_t count, int32_t rows, float step,
                  int32_t first) {
  // Rows are counted over the whole column, including rows above the first button, so text and
  // buttons of one panel must be given the same rows and step to line up.
  const int32_t x = ColumnX(), h = DisplayHeight();
  for (int32_t i = 0; i < count; ++i) {
    HButtonVisual* b = buttons[i];
    // Label and position must be set before Update, which centres the label and tests the pointer
    // against the new rectangle.
    b->SetLabel(HudPanel_Text(ids[i]));
    b->SetPos(x, HudPanel_ButtonRowTop(h, rows, step, first + i));
    b->Update();
  }
}

// The order of these ids fixes which button is which; the index tests in the HandleInput methods
// depend on it.
constexpr int32_t kPauseIds[3] = {kHudTextContinue, kHudTextRestart, kHudTextQuitChoices};
constexpr int32_t kExitIds[4] = {kHudTextWatchReplay, kHudTextLeaveGame, kHudTextLeaveRace, kHudTextBack};

}  // namespace

// Centres the rows on the display's middle and cuts to whole pixels at each step. With height 480,
// 3 rows and step 30.4, the start 240 - 45.6 = 194.4 becomes 194, then 224, then 254; adding two
// steps at once would give 255 for the last row.
int32_t HudPanel_ButtonRowTop(int32_t displayHeight, int32_t rows, float step, int32_t row) {
  float top = static_cast<float>(static_cast<int32_t>(static_cast<float>(displayHeight / 2) -
                                                      static_cast<float>(rows) * step / 2.0f));
  for (int32_t i = 0; i < row; ++i) top = static_cast<float>(static_cast<int32_t>(top + step));
  return static_cast<int32_t>(top);
}

// ---- HPause ----------------------------------------------------------------------------

HPause::HPause()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextPauseTitle), false, false, false) {
  for (int32_t i = 0; i < 3; ++i) buttons_[i] = MakeButton(kPauseIds[i]);
}

HPause::~HPause() = default;

void HPause::Draw() {
  // Looked up in each frame because the base keeps only the pointer, and the text table may have
  // been replaced since.
  SetRightTitle(HudPanel_Text(kHudTextPauseTitle));
  HBillBoard::Draw();
  // Tested after the base's Draw, which may have just finished opening, so the buttons appear in
  // that same frame.
  if (!FullyShown()) return;
  HButtonVisual* const b[3] = {buttons_[0].get(), buttons_[1].get(), buttons_[2].get()};
  UpdateColumn(b, kPauseIds, 3, 3, kWideStep, 0);
}

int32_t HPause::HandleInput(int32_t x, int32_t y, int32_t kind) {
  // Every button gets the input before any is tested, so a click left from an earlier pass is
  // cleared even when another button answers.
  for (auto& b : buttons_) b->HandleClick(x, y, kind);
  if (!IsVisible()) return kHudResultNone;
  if (buttons_[0]->WasClicked()) return kHudResultResume;
  if (buttons_[1]->WasClicked()) return kHudResultRestart;
  if (buttons_[2]->WasClicked()) return kHudResultPauseToQuit;
  return kHudResultNone;
}

// ---- HExit -----------------------------------------------------------------------------

HExit::HExit()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextQuitTitle), false, false, false) {
  for (int32_t i = 0; i < 4; ++i) buttons_[i] = MakeButton(kExitIds[i]);
}

HExit::~HExit() = default;

void HExit::Draw() {
  SetRightTitle(HudPanel_Text(kHudTextQuitTitle));
  HBillBoard::Draw();
  if (!FullyShown()) return;
  HButtonVisual* const b[4] = {buttons_[0].get(), buttons_[1].get(), buttons_[2].get(), buttons_[3].get()};
  UpdateColumn(b, kExitIds, 4, 4, kWideStep, 0);
}

int32_t HExit::HandleInput(int32_t x, int32_t y, int32_t kind) {
  for (auto& b : buttons_) b->HandleClick(x, y, kind);
  if (!IsVisible()) return kHudResultNone;
  // Indices follow kExitIds, where 0 is the replay button; the rows do not overlap, so the order
  // of these tests does not decide the result.
  if (buttons_[1]->WasClicked()) return kHudResultQuitProgram;
  if (buttons_[2]->WasClicked()) return kHudResultLeaveRace;
  if (buttons_[3]->WasClicked()) return kHudResultQuitToPause;
  if (buttons_[0]->WasClicked()) return kHudResultWatchReplay;
  return kHudResultNone;
}

// ---- HYesNoOverlay ---------------------------------------------------------------------

HYesNoOverlay::HYesNoOverlay()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextQuestionTitle), false, false, false),
      yes_(MakeButton(kHudTextYes)),
      no_(MakeButton(kHudTextNo)) {
  for (auto& t : text_)
    t = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xC0000000u, HudLayout_GetColour(), 0, 0, 0, 0, 0,
                                      false);
}

HYesNoOverlay::~HYesNoOverlay() = default;

void HYesNoOverlay::Draw() {
  SetRightTitle(HudPanel_Text(kHudTextQuestionTitle));
  HBillBoard::Draw();
  if (!FullyShown()) return;
  const int32_t x = ColumnX(), h = DisplayHeight();
  for (int32_t i = 0; i < 2; ++i) {
    // An id of -1 leaves its row blank; the other line and the buttons keep their places.
    if (lines_[i] == -1) continue;
    text_[i]->SetPos(x, HudPanel_ButtonRowTop(h, 4, kNarrowStep, i));
    text_[i]->DrawText(HudPanel_Text(lines_[i]));
  }
  HButtonVisual* const b[2] = {yes_.get(), no_.get()};
  constexpr int32_t kIds[2] = {kHudTextYes, kHudTextNo};
  // The two text lines take rows 0 and 1 of four, the buttons rows 2 and 3. On a 480-high display
  // the tops are 186, 212, 238 and 264.
  UpdateColumn(b, kIds, 2, 4, kNarrowStep, 2);
}

int32_t HYesNoOverlay::HandleInput(int32_t x, int32_t y, int32_t kind) {
  yes_->HandleClick(x, y, kind);
  no_->HandleClick(x, y, kind);
  if (!IsVisible()) return kHudResultNone;
  if (yes_->WasClicked()) return kHudResultYes;
  if (no_->WasClicked()) return kHudResultNo;
  return kHudResultNone;
}

// ---- HInfo -----------------------------------------------------------------------------

HInfo::HInfo(bool continueFlag)
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextInfoTitle), true, continueFlag, true),
      text_(std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xFF000000u, 0xFF000000u, 0, 0, 0, 0, 0,
                                          false)) {}

HInfo::~HInfo() = default;

// Keeps the pointer, not a copy, so the text must outlive its display; null becomes an empty
// message.
void HInfo::SetMessage(const char* text) {
  message_ = text ? text : "";
  float l, t, w, h;
  text_->Measure(message_, &l, &t, &w, &h);
  int32_t ox, oy;
  GetOrigin(&ox, &oy);
  // Centres the message in the full-size panel: a width of 300 at origin 170 and a 100-wide text
  // give 150 - 50 + 170 = 270. Draw does not repeat this, so the position is that of the display
  // size at this call.
  text_->SetPos(static_cast<int32_t>(static_cast<float>(width_ / 2) - w / 2.0f + static_cast<float>(ox)),
                static_cast<int32_t>(static_cast<float>(height_ / 2) - h / 2.0f + static_cast<float>(oy)));
}

void HInfo::Draw() {
  SetRightTitle(HudPanel_Text(kHudTextInfoTitle));
  HBillBoard::Draw();
  if (FullyShown()) text_->DrawText(message_);
}
