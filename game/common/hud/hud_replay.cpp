/*
 * Turns pointer passes over a row of icon buttons into replay result codes, and a typed name into
 * a saved replay file. In HReplay, HandleInput updates the counters idle_ and hover_ and returns
 * the code from Press, while Draw reads those counters to choose fades and tooltips, so time here
 * is counted in input passes and not in frames. Slot k stands for the same button in pos_, hover_,
 * latch_, Press, ButtonIcon and TooltipId, which have to change together. HReplaySave refuses
 * unusable names before it looks at the disk, and its HandleInput ends in a save, a cancel or a
 * question about overwriting, which SaveConfirmed(true) answers.
 */
#include "game/common/hud/hud_replay.h"

#include <algorithm>
#include <cstring>

#include "game/common/app/install_paths.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_panels.h"
#include "kiln/cmn/error.h"
#include "game/common/hud/hud_util.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/synctask.h"
#include "kiln/pc/datapath.h"

namespace {

// The position in kIcons is what ButtonIcon indexes, and it differs from the sheet frame: index 2
// is frame 11 and index 9 is frame 4. Reordering the table means changing ButtonIcon too.
struct IconSpec {
  int32_t frame, w, h;
};
// Elements by sheet frame 0 to 11 (frame 10 is the network bar's "next
// car"; a network bar takes it in place of frame 1).
constexpr IconSpec kIcons[11] = {{0, 14, 12}, {1, 8, 9},   {11, 9, 9},  {2, 9, 10}, {3, 11, 9}, {5, 16, 13},
                                 {6, 16, 13}, {7, 16, 13}, {8, 16, 13}, {4, 14, 13}, {9, 14, 13}};
constexpr uint32_t kAmber = 0x00FAB400u;

// Clamps before the shift, so an out-of-range value cannot wrap into a wrong alpha: 300 gives
// 0xFF000000 and -5 gives 0.
uint32_t Alpha(int64_t a) { return static_cast<uint32_t>(std::clamp<int64_t>(a, 0, 255)) << 24; }

void Edge(float x0, float y0, float x1, float y1, uint32_t colour) {
  const float v[8] = {x0, y0, 0.0f, 1.0f, x1, y1, 0.0f, 1.0f};
  const uint32_t c[2] = {colour, colour};
  HudBatch_AddLine(v, c);
}

// An absolute path is tested directly, and a relative one goes through the data path lookup. An
// empty path counts as no file.
bool FileThere(const std::string& path) {
  if (path.empty()) return false;
  return path[0] == '/' ? FILE_exists(path.c_str()) != 0 : DataPath_FileExists(path.c_str()) != 0;
}

bool WatchingOthers() {
  NetSession* s = NetSession_Get();
  return s && s->Connected() && s->finishSent.load();
}

}  // namespace

// Static, so the latches are shared by every bar. The constructor clears them, which keeps a press
// held on an earlier bar from blocking a new one.
bool HReplay::latch_[kHudReplayButtons] = {};

HReplay::HReplay(bool network)
    : HTray(0, 0, 333, 24, 0, false, true, true, true),
      tip_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xFF000000u, 0xFF000000u, 0, 0, 0, 0, 0, false)),
      network_(network) {
  for (int32_t i = 0; i < 11; ++i) {
    int32_t frame = kIcons[i].frame;
    if (i == 1 && network) frame = 10;
    icons_[i] = std::make_unique<HGraphicVisual>("replay", frame, 0, 0, kIcons[i].w, kIcons[i].h, false, false,
                                                 false);
    icons_[i]->SetColours(0xFFFAB400u, 0xFFFAB400u, 0xFFFAB400u, 0xFFFAB400u);
  }
  // This also releases the latches of another bar that exists at the same time.
  std::fill(std::begin(latch_), std::end(latch_), false);
  SetRect(333, 24, 0);
}

HReplay::~HReplay() = default;

// On a network bar frames 1 and 10 both give element 1, which was built from frame 10 there. Frame
// 10 gives null on a replay bar.
HGraphicVisual* HReplay::Icon(int32_t frame) {
  for (int32_t i = 0; i < 11; ++i)
    if (kIcons[i].frame == frame || (i == 1 && frame == 10 && network_)) return icons_[i].get();
  return nullptr;
}

void HReplay::SetRect(int32_t width, int32_t height, int32_t underlineOffset) {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  // Seven buttons 51 apart and 21 wide span 6 * 51 + 21 = 327. On an 800 x 600 display x0 is 400 -
  // 163 = 237, so the buttons start at 237, 288 and so on up to 543, with their tops at 570.
  const int32_t x0 = dw / 2 - 327 / 2;
  for (int32_t k = 0; k < kHudReplayButtons; ++k) {
    pos_[k][0] = x0 + 51 * k;
    pos_[k][1] = dh - 30;
  }
  tipX_ = x0;
  tipY_ = dh - 33;
  HTray::SetRect(width, height, underlineOffset);
  // The tray starts 3 outside the buttons on the left and top, which leaves the same margin on the
  // far sides at its usual 333 x 24. The position comes from the display alone, not from the size
  // passed in.
  HTray::MoveTo(x0 - 3, dh - 33);
}

HGraphicVisual* HReplay::ButtonIcon(int32_t k) {
  switch (k) {
    case 0: return icons_[0].get();
    case 1: return icons_[4].get();
    // Shows the action a press would bring, not the current state: element 2 is the play icon and
    // appears while paused.
    case 2: return network_ || !paused_ ? icons_[1].get() : icons_[2].get();
    case 3: return icons_[3].get();
    // Speeds 5 to 8 map straight to elements 5 to 8.
    case 4: return icons_[5 + std::clamp(speed_, 5, 8) - 5].get();
    case 5: return icons_[9].get();
    default: return icons_[10].get();
  }
}

int32_t HReplay::TooltipId(int32_t k) const {
  switch (k) {
    case 0: return kHudTextTipCamera;
    case 1: return network_ ? kHudTextTipPreviousCar : kHudTextTipStop;
    case 2: return network_ ? kHudTextTipNextCar : paused_ ? kHudTextTipPlay : kHudTextTipPause;
    case 3: return kHudTextTipStopExit;
    case 4: return kHudTextTipSpeed;
    case 5: return kHudTextTipResults;
    default: return kHudTextTipSave;
  }
}

// Changes the bar's own state first and then returns the code, so paused_ and speed_ already hold
// the new values when the caller acts on the result.
int32_t HReplay::Press(int32_t k) {
  switch (k) {
    case 0: return kHudResultReplayCamera;
    case 1:
      if (network_) return kHudResultPreviousCar;
      speed_ = 5;
      return kHudResultReplayStop;
    case 2:
      if (network_) return kHudResultNextCar;
      paused_ = !paused_;
      return kHudResultReplayPause;
    case 3: return kHudResultReplayStop2;
    case 4:
      // Cycles 5, 6, 7, 8 and back to 5. From 5 a press gives speed 6 and returns
      // kHudResultReplaySpeed1 + 1, so the four speed codes must be consecutive.
      speed_ = speed_ >= 8 ? 5 : speed_ + 1;
      return kHudResultReplaySpeed1 + (speed_ - 5);
    case 5: return kHudResultReplayResults;
    default: return kHudResultReplaySaveAsk;
  }
}

int32_t HReplay::HandleInput(int32_t x, int32_t y, int32_t kind) {
  // Counts passes outside the tray and stops at the limit, so the counter cannot overflow. One
  // pass inside sets it back to 0, which makes the next Draw start the fade in.
  idle_ = Contains(x, y) ? 0 : std::min(idle_ + 1, kHudReplayIdle);
  int32_t code = kHudResultNone;
  for (int32_t k = 0; k < kHudReplayButtons; ++k) {
    if (!Shown(k)) continue;
    const int32_t bx = pos_[k][0], by = pos_[k][1];
    const bool inside = x >= bx && x <= bx + kHudReplayButtonW && y >= by && y <= by + kHudReplayButtonH;
    if (!inside) {
      hover_[k] = 0;
    } else {
      hover_[k] = std::min(hover_[k] + 1, kHudReplayIdle);
      if (kind == kHudMousePressed) {
        // A held button sends the pressed kind on pass after pass, and the latch lets the first
        // one through. It opens again on another kind of event inside the same button, so leaving
        // the button does not release it.
        if (!latch_[k]) {
          latch_[k] = true;
          code = Press(k);
        }
      } else {
        latch_[k] = false;
      }
    }
    if (network_ && k == 5) break;
  }
  return code;
}

void HReplay::Draw() {
  if (!(gGameSetup.replay == 2 || (network_ && WatchingOthers()))) return;
  // A forced bar stays wanted however long the pointer has been away.
  const bool want = idle_ < kHudReplayIdle || forced_;
  if (want && (state_ == kOverlayHidden || state_ == kOverlayFadingOut))
    SetState(kOverlayFadingIn);
  else if (!want && (state_ == kOverlayShown || state_ == kOverlayFadingIn))
    SetState(kOverlayFadingOut);
  if (state_ == kOverlayHidden) return;
  HTray::Draw();
  // p is the bar's opacity in percent, and the fade out runs FadePercent backwards. At p = 50 the
  // icon alpha is 50 * 255 / 100 = 127.
  int32_t p = 100;
  if (state_ == kOverlayFadingIn) p = FadePercent();
  if (state_ == kOverlayFadingOut) p = 100 - FadePercent();
  // A fade in place ends in its last frame.
  if (state_ == kOverlayFadingIn && p >= 100) state_ = kOverlayShown;
  if (state_ == kOverlayFadingOut && p <= 0) state_ = kOverlayHidden;

  const uint32_t iconColour = Alpha(int64_t{p} * 255 / 100) | kAmber;
  int32_t mx, my;
  bool down;
  HudPanel_Mouse(&mx, &my, &down);
  for (int32_t k = 0; k < kHudReplayButtons; ++k) {
    if (!Shown(k)) continue;
    const int32_t bx = pos_[k][0], by = pos_[k][1];
    HGraphicVisual* icon = ButtonIcon(k);
    int32_t iw, ih;
    icon->GetSize(&iw, &ih);
    icon->SetColours(iconColour, iconColour, iconColour, iconColour);
    icon->Place(bx + (kHudReplayButtonW - iw) / 2 + 1, by + (kHudReplayButtonH - ih) / 2 + 1);
    icon->Draw();
    const bool over = mx >= bx && mx <= bx + kHudReplayButtonW && my >= by && my <= by + kHudReplayButtonH;
    // A button that is not under the pointer gets a faint frame: alpha 76 of 255, about 30
    // percent, scaled by the fade as well.
    const uint32_t edge = Alpha(int64_t{p} * (over ? 255 : 76) / 100) | kAmber;
    const float x0 = static_cast<float>(bx), y0 = static_cast<float>(by);
    const float x1 = x0 + kHudReplayButtonW, y1 = y0 + kHudReplayButtonH;
    Edge(x0, y0, x1, y0, edge);
    Edge(x1, y0, x1, y1 + 1.0f, edge);
    Edge(x1, y1, x0, y1, edge);
    Edge(x0, y1, x0, y0, edge);
  }
  // Tooltips have their own pass after the buttons, so a tip wider than the 51 step is queued
  // after the neighbour it covers.
  for (int32_t k = 0; k < kHudReplayButtons; ++k) {
    if (!Shown(k) || hover_[k] < kHudReplayIdle) continue;
    const char* text = HudPanel_Text(TooltipId(k));
    float l, t, w, lh;
    tip_->Measure(text, &l, &t, &w, &lh);
    // The box is 14 high with its top 16 above the tray. The text sits 4 in from the left, which
    // is why the box is 8 wider than the text.
    const float bx = static_cast<float>(tipX_ + 51 * k), by = static_cast<float>(tipY_ - 16);
    float q[16];
    HudDraw_RectQuad(bx, by, w + 8.0f, 14.0f, q);
    HudBatch_AddRect(q, 0x40FFFFFFu);
    tip_->SetPos(static_cast<int32_t>(bx + 4.0f), static_cast<int32_t>(by + (14.0f - lh) / 2.0f));
    tip_->DrawText(text);
  }
}

// ---- HReplaySave -----------------------------------------------------------------------

HReplaySave::HReplaySave()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextSaveTitle), false, false, false),
      entry_(std::make_unique<HTextEntryVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, kHudReplayNameChars)),
      save_(std::make_unique<HButtonVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, HudPanel_Text(kHudTextSave),
                                            true)),
      cancel_(std::make_unique<HButtonVisual>(0, 0, kHudButtonWidth, kHudButtonHeight,
                                              HudPanel_Text(kHudTextCancel), true)),
      hint_(std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xC0000000u, 0xC0000000u, 0, 0, 0, 0, 0,
                                          false)) {
  Layout();
}

HReplaySave::~HReplaySave() = default;

// Places three rows 26.6 apart, cutting each to a whole pixel before adding the next step. At a
// display height of 600 the entry is at 260, save at 286, cancel at 312 and the hint at 232. The
// 71 is half of the button width.
void HReplaySave::Layout() {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  const int32_t x = dw / 2 - 71;
  constexpr float kStep = 26.6f;
  const float r0 = static_cast<float>(static_cast<int32_t>(static_cast<float>(dh / 2) - 39.9f));
  const float r1 = static_cast<float>(static_cast<int32_t>(r0 + kStep));
  const float r2 = static_cast<float>(static_cast<int32_t>(r1 + kStep));
  entry_->SetPos(x, static_cast<int32_t>(r0));
  save_->SetPos(x, static_cast<int32_t>(r1));
  cancel_->SetPos(x, static_cast<int32_t>(r2));
  hint_->SetPos(x, static_cast<int32_t>(r2 - 79.8f));
}

void HReplaySave::Draw() {
  SetRightTitle(HudPanel_Text(kHudTextSaveTitle));
  HBillBoard::Draw();
  if (!FullyShown()) return;
  // Repeated in each shown frame, so the controls follow a change of display size.
  Layout();
  entry_->Update();
  save_->SetLabel(HudPanel_Text(kHudTextSave));
  save_->Update();
  cancel_->SetLabel(HudPanel_Text(kHudTextCancel));
  cancel_->Update();
  hint_->DrawText(refusal_.empty() ? HudPanel_Text(kHudTextSaveHint) : refusal_.c_str());
}

std::string HReplaySave::Path() const {
  const char* dir = InstallPaths_Get(kInstallPathSave);
  // No separator is added between folder and name, so the folder text has to end with one.
  return std::string(dir ? dir : "") + entry_->GetText() + ".rpl";
}

// The typed name becomes a file name in the save folder: it must be a
// plain name there ("." and ".." and names with separators are not).
const char* HReplaySave::NameRefusal() const {
  // The tests run from the specific to the general so that the message fits the mistake: "a..b" is
  // refused for its dots before the general character test is reached.
  const std::string name = entry_->GetText();
  if (name.empty()) return "a replay needs a name";
  if (name[0] == '.') return "a replay name may not start with '.'";
  if (name.find("..") != std::string::npos) return "a replay name may not hold \"..\"";
  if (!DataPath_PlainName((name + ".rpl").c_str()))
    return "a replay name holds only letters, digits, '_', '-' and '.'";
  return nullptr;
}

bool HReplaySave::NameUsable() {
  const char* why = NameRefusal();
  if (!why) return true;
  refusal_ = why;
  KILN_WARNING("HReplaySave - name \"%s\" refused: %s", entry_->GetText(), why);
  return false;
}

// Repeats the name and file checks instead of relying on HandleInput, because it is public and can
// be called later with force set, once the overwrite question has been answered.
bool HReplaySave::SaveConfirmed(bool force) {
  if (!NameUsable()) return false;
  if (FileThere(Path()) && !force) return false;
  return Replay_SaveAs((std::string(entry_->GetText()) + ".rpl").c_str());
}

int32_t HReplaySave::HandleInput(int32_t x, int32_t y, int32_t kind) {
  SYNCTASK_run(0);
  // Leaves before HudInput_TakeNameChar, so a panel that is opening or closing takes no typed
  // characters.
  if (state_ != kOverlayShown) return kHudResultNone;
  entry_->HandleClick(x, y, kind);
  save_->HandleClick(x, y, kind);
  cancel_->HandleClick(x, y, kind);
  uint32_t code = 0;
  bool accepted = false, backspace = false;
  HudInput_TakeNameChar(&code, &accepted, &backspace);
  // Takes at most one edit per pass, and a backspace wins over a character that arrives with it.
  if (backspace)
    entry_->Backspace();
  else if (accepted)
    entry_->AppendChar(static_cast<char>(code));
  if (accepted) refusal_.clear();
  if (save_->WasClicked()) {
    if (!NameUsable()) return kHudResultNone;
    if (FileThere(Path())) return kHudResultReplayOverwriteAsk;
    // A replay that could not be written leaves the panel open.
    return SaveConfirmed(false) ? kHudResultReplaySaved : kHudResultNone;
  }
  if (cancel_->WasClicked()) return kHudResultReplaySaveCancel;
  return kHudResultNone;
}
