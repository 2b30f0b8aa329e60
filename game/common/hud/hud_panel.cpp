/*
 * Animates a panel that opens and closes by changing its height, and draws the buttons and text
 * entry placed on it. Draw moves the open/close state on by one step, lays out bars, body and bar
 * texts for the new size, then emits the geometry, so the animation runs per drawn frame while
 * auto-close counts race ticks. Buttons store their hover state when updated and judge clicks by
 * it, so Update has to run before HandleClick can register a click. Ticks, pointer and sounds pass
 * through one replaceable environment shared by the panels.
 */
#include "game/common/hud/hud_panel.h"

#include <algorithm>

#include "game/common/app/race_session.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_util.h"
#include "game/common/hud/hud_visual.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/mouse.h"

namespace {

// Each null member falls back separately, so a test can replace the tick and keep the race's
// mouse.
HudPanelEnv gEnv;

int32_t RaceTick() { return gRace.tick; }
void RaceMouse(int32_t* x, int32_t* y, bool* down) {
  MouseState s{};
  // A failed read leaves m null, which reports the pointer at 0, 0 with the button up, so callers
  // get defined values either way.
  const MouseState* m = MOUSE_readstate(&s) ? &s : nullptr;
  *x = m ? m->x : 0;
  *y = m ? m->y : 0;
  *down = m && m->buttons[0] != 0;
}
void RaceSound(int32_t sample) { AudioSfx_PlayFrontEnd(sample); }

std::unique_ptr<HTextVisual> BarText(int32_t alignment) {
  return std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xFFFFFFFFu, HudLayout_GetColour(), 0, 0, 0, 0,
                                       alignment, false);
}

// The quad holds four corners of four floats, running round the rectangle: the code below reads
// left x at 0, top y at 1, right x at 4 and bottom y at 9.
void Rect(float x, float y, float w, float h, float out[16]) { HudDraw_RectQuad(x, y, w, h, out); }

// A bar quad from x0 to x1 with the colours at its two ends.
void BarPiece(const float* bar, float x0, float x1, uint32_t c0, uint32_t c1) {
  float q[16];
  Rect(x0, bar[1], x1 - x0, bar[9] - bar[1], q);
  // Corners 0 and 3 are the left end, 1 and 2 the right; the order c0, c0, c1, c1 would shade the
  // bar from top to bottom instead.
  const uint32_t colours[4] = {c0, c1, c1, c0};
  HudBatch_AddQuad(q, colours);
}

// Places a bar text with its top centred in the bar; right-aligned texts
// take x as their right edge.
void PlaceBarText(HTextVisual* t, const char* text, int32_t x, int32_t barTop, int32_t bar) {
  float left, top, width, lineHeight;
  t->Measure(text, &left, &top, &width, &lineHeight);
  // A 14-high line in a 22-high bar at 220 goes to 220 + (22 - 14) / 2 = 224.
  t->SetPos(x, static_cast<int32_t>(static_cast<float>(barTop) + (static_cast<float>(bar) - lineHeight) / 2.0f));
}

}  // namespace

void HudPanel_SetEnv(const HudPanelEnv& env) { gEnv = env; }
int32_t HudPanel_Tick() { return (gEnv.tick ? gEnv.tick : RaceTick)(); }
void HudPanel_Mouse(int32_t* x, int32_t* y, bool* leftDown) { (gEnv.mouse ? gEnv.mouse : RaceMouse)(x, y, leftDown); }
void HudPanel_Sound(int32_t sample) { (gEnv.sound ? gEnv.sound : RaceSound)(sample); }

const char* HudPanel_Text(int32_t id) {
  const LocStringBank* bank = HudLayout_GetTextBank();
  const char* s = bank ? LOC_getstring(bank, id) : nullptr;
  return s ? s : "";
}

// ---- HBillBoard ------------------------------------------------------------------------

HBillBoard::HBillBoard(int32_t width, int32_t height, const char* leftTitle, const char* rightTitle,
                       bool footerTexts, bool continueFlag, bool autoClose)
    : HOverlay(continueFlag),
      width_(width),
      height_(height),
      curWidth_(width),
      curHeight_(kHudPanelMinHeight),
      step_(height / 5),
      leftTitle_(leftTitle ? leftTitle : ""),
      rightTitle_(rightTitle ? rightTitle : ""),
      titleLeft_(BarText(0)),
      titleRight_(BarText(1)),
      footerLeft_(BarText(0)),
      footerRight_(BarText(1)),
      footerTexts_(footerTexts),
      autoClose_(autoClose) {
  // Layout measures and places the four bar texts, so they must already exist here.
  Layout(width, kHudPanelMinHeight, kHudBarHeight);
}

HBillBoard::~HBillBoard() = default;

// Uses the full size, not the animated one, so content placed from this corner stays put while the
// panel grows.
void HBillBoard::GetOrigin(int32_t* x, int32_t* y) const {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  *x = (dw - width_) / 2;
  *y = (dh - height_) / 2;
}

void HBillBoard::SetState(int32_t state) {
  state_ = state;
  if (state == kOverlayFadingIn) {
    // Opening always grows from the strip, also after a hide at full size.
    curHeight_ = kHudPanelMinHeight;
    // Restarts the auto-close clock at each opening; Draw takes 0 to mean that no clock is
    // running.
    openTick_ = HudPanel_Tick();
    HudPanel_Sound(kHudSoundPanel);
  } else if (state == kOverlayFadingOut) {
    HudPanel_Sound(kHudSoundPanel);
  }
}

// Centres a w by h box on the display and derives the quads and text positions from it. On a
// 480-high display with h 200 and bar 22, y0 is 140, the title spans 140 to 162, the footer 296 to
// 318 and the body fills the 134 between.
void HBillBoard::Layout(int32_t w, int32_t h, int32_t bar) {
  bar_ = bar;
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  const int32_t x0 = (dw - w) / 2, y0 = (dh - h) / 2;
  const float fx = static_cast<float>(x0), fw = static_cast<float>(w), fb = static_cast<float>(bar);
  Rect(fx, static_cast<float>(y0), fw, fb, title_);
  Rect(fx, static_cast<float>(y0 + h - 2 * bar), fw, fb, footer_);
  const float titleBottom = title_[9], footerTop = footer_[1];
  // The body has height only when h exceeds three bars, 66 at the usual 22. In the 40-high strip
  // on a 480-high display the title ends at 242 and the footer starts at 216, so the body is
  // collapsed to a point instead of being turned inside out.
  if (titleBottom < footerTop) {
    Rect(fx, titleBottom, fw, footerTop - titleBottom, body_);
  } else {
    Rect(fx, titleBottom, fw, 0.0f, body_);
    for (int i = 0; i < 4; ++i) body_[4 * i] = title_[12], body_[4 * i + 1] = titleBottom;
  }
  PlaceBarText(titleLeft_.get(), leftTitle_, x0 + 10, y0, bar);
  PlaceBarText(titleRight_.get(), rightTitle_, x0 + w - 10, y0, bar);
  const int32_t footerTop32 = y0 + h - 2 * bar;
  PlaceBarText(footerLeft_.get(), HudPanel_Text(kHudTextFooterLeft), x0 + 10, footerTop32, bar);
  PlaceBarText(footerRight_.get(), HudPanel_Text(kHudTextFooterContinue), x0 + w - 10, footerTop32, bar);
}

void HBillBoard::Draw() {
  if (state_ == kOverlayHidden) return;
  // The subtraction is 64-bit so that distant ticks cannot overflow it. Clearing openTick_ below
  // keeps later frames from restarting the fade and its sound.
  if (autoClose_ && openTick_ != 0 && int64_t{HudPanel_Tick()} - openTick_ > kHudAutoCloseTicks) {
    SetState(kOverlayFadingOut);
    openTick_ = 0;
  }
  if (state_ == kOverlayFadingIn) {
    // A 200-high panel has a step of 40 and goes 80, 120, 160, 200, so it is fully shown in the
    // fourth frame drawn. The clamp below absorbs any overshoot.
    curHeight_ += step_;
    if (curHeight_ >= height_) {
      curWidth_ = width_;
      curHeight_ = height_;
      state_ = kOverlayShown;
    }
  } else if (state_ == kOverlayFadingOut) {
    curHeight_ -= step_;
    if (curHeight_ <= kHudPanelMinHeight) {
      curHeight_ = kHudPanelMinHeight;
      // The strip is still drawn in this frame; IsFinished already answers true, and the next Draw
      // returns at once.
      state_ = kOverlayHidden;
    }
  } else if (state_ == kOverlayShown) {
    curWidth_ = width_;
    curHeight_ = height_;
  }
  // Laid out again in each visible frame, so the panel follows a changed display size as well as
  // its own growth.
  SetPanelSize(curWidth_, curHeight_);

  const uint32_t bodyColours[4] = {0xB2FEDD81u, 0xB2FEDD81u, 0x8082A8B0u, 0x8082A8B0u};
  HudBatch_AddQuad(body_, bodyColours);

  const float left = title_[0], right = title_[4], barWidth = right - left;
  // The second modulo keeps t within 0 to 31 even for a negative frame count. At t = 8 a 320-wide
  // bar gives p = 8 * 320 / 32 = 80.
  const int32_t t = ((HudOverlay_Frames() % 32) + 32) % 32;
  const int32_t p = static_cast<int32_t>((int64_t{t} * static_cast<int32_t>(barWidth)) >> 5);
  // p drops when t wraps from 31 to 0. Flipping the direction there makes the dark split travel
  // back instead of jumping to its start; title and footer run opposite ways.
  if (p < lastSweep_) sweepDir_ ^= 1;
  lastSweep_ = p;
  const float fp = static_cast<float>(p);
  const float titleSplit = sweepDir_ == 1 ? right - fp : left + fp;
  const float footerSplit = sweepDir_ == 1 ? left + fp : right - fp;
  for (const auto& [bar, split] : {std::pair<const float*, float>{title_, titleSplit}, {footer_, footerSplit}}) {
    BarPiece(bar, left, split, 0x80000000u, 0xFF000000u);
    BarPiece(bar, split, right, 0xFF000000u, 0x80000000u);
  }

  if (state_ == kOverlayShown) {
    titleLeft_->DrawText(leftTitle_);
    titleRight_->DrawText(rightTitle_);
    if (footerTexts_) {
      footerLeft_->DrawText(HudPanel_Text(kHudTextFooterLeft));
      if (continue_) footerRight_->DrawText(HudPanel_Text(kHudTextFooterContinue));
    }
  }
  HudDraw_Frame(left, title_[1], barWidth, footer_[9] - title_[1], 1, 4.0f);
  HudDraw_Gloss(left, title_[1], barWidth, title_[9] - title_[1], 100);
  HudDraw_Gloss(left, footer_[1], barWidth, footer_[9] - footer_[1], 100);
}

// ---- HButtonVisual ---------------------------------------------------------------------

HButtonVisual::HButtonVisual(int32_t x, int32_t y, int32_t w, int32_t h, const char* label, bool look3d)
    : HVisual(x, y, w, h),
      label_(label ? label : ""),
      text_(std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xFFFFFFFFu, HudLayout_GetColour(), 0, 0, 0, 0,
                                          0, false)),
      look3d_(look3d) {
  SetRect(x, y, w, h);
}

HButtonVisual::~HButtonVisual() = default;

void HButtonVisual::SetRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  x_ = x, y_ = y, w_ = w, h_ = h;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fr = static_cast<float>(x + w),
              fb = static_cast<float>(y + h);
  Rect(fx, fy, static_cast<float>(w), static_cast<float>(h), quad_);
  // The fifth line repeats the right edge one pixel further out, making that side of the outline
  // thicker.
  const float pts[5][4] = {{fx, fy, fr, fy}, {fr, fy, fr, fb}, {fr, fb, fx, fb}, {fx, fb, fx, fy}, {fr + 1, fy, fr + 1, fb}};
  for (int i = 0; i < 5; ++i) {
    const float l[8] = {pts[i][0], pts[i][1], 0.0f, 1.0f, pts[i][2], pts[i][3], 0.0f, 1.0f};
    std::copy(l, l + 8, lines_[i]);
  }
  float left, top, width, lineHeight;
  text_->Measure(label_, &left, &top, &width, &lineHeight);
  text_->SetPos(static_cast<int32_t>(static_cast<float>(x) + (static_cast<float>(w) - width) / 2.0f),
                static_cast<int32_t>(static_cast<float>(y) + (static_cast<float>(h) - lineHeight) / 2.0f));
}

// Adds the measured width to the text's left edge, so the result holds only once SetRect has
// placed the current label.
void HButtonVisual::GetLabelEnd(int32_t* x, int32_t* y) {
  float left, top, width, lineHeight;
  text_->Measure(label_, &left, &top, &width, &lineHeight);
  int32_t tx, ty;
  text_->GetPos(&tx, &ty);
  *x = static_cast<int32_t>(static_cast<float>(tx) + width);
  *y = ty;
}

void HButtonVisual::Update() {
  // SetLabel only stores a pointer, so the label must be measured and centred again before
  // drawing.
  SetRect(x_, y_, w_, h_);
  int32_t mx, my;
  bool down;
  HudPanel_Mouse(&mx, &my, &down);
  // The edges themselves do not count: with x_ 100 and w_ 50, pointer positions 101 to 149 hit.
  const bool hovered = x_ < mx && mx < x_ + w_ && y_ < my && my < y_ + h_;
  if (hovered && !hovered_) HudPanel_Sound(kHudSoundButton);
  hovered_ = hovered;
  uint32_t fill, label;
  // A non-zero fill colour overrides the hover colours; 0 means none was set.
  if (fill_ != 0) {
    fill = fill_, label = 0xFF000000u;
  } else if (hovered_) {
    fill = 0xFFFAB400u, label = 0xFF000000u;
  } else {
    fill = 0xFFBC0000u, label = 0xFFFFFFFFu;
  }
  HudBatch_AddRect(quad_, fill);
  const uint32_t black[2] = {0xFF000000u, 0xFF000000u};
  for (const float* l : lines_) HudBatch_AddLine(l, black);
  text_->colour = label;
  text_->DrawText(label_);
  if (!look3d_) return;
  const float fx = static_cast<float>(x_), fy = static_cast<float>(y_), fw = static_cast<float>(w_),
              fh = static_cast<float>(h_);
  if ((down && hovered_) || pressed_)
    HudDraw_SunkenEdge(fx, fy, fw, fh, 4.0f);
  else
    HudDraw_Gloss(fx, fy, fw, fh, 100);
  HudDraw_DropShadow(fx, fy, fw, fh, 5.0f, 5.0f);
}

// Ignores the coordinates and relies on the hover state of the last Update. The click stays set
// until the next call, so owners pass every input to all their buttons.
void HButtonVisual::HandleClick(int32_t, int32_t, int32_t kind) {
  if (kind == 1 && hovered_) {
    clicked_ = true;
    HudPanel_Sound(kHudSoundButton);
  } else {
    clicked_ = false;
  }
}

// ---- HTextEntryVisual ------------------------------------------------------------------

HTextEntryVisual::HTextEntryVisual(int32_t x, int32_t y, int32_t w, int32_t h, int32_t maxLength)
    : HButtonVisual(x, y, w, h, nullptr, true),
      caret_(std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xFF808080u, HudLayout_GetColour(), 0, 0, 0,
                                           0, 0, false)),
      maxLength_(std::clamp(maxLength, 0, kHudEntryBuffer - 1)) {
  // The base is constructed before buffer_, so it gets a null label first. Pointing label_ at the
  // buffer makes each edit appear at the next Update without a SetLabel call.
  label_ = buffer_;
  fill_ = 0xFFFAB400u;
  pressed_ = true;
  lastBlink_ = HudOverlay_Frames();
}

HTextEntryVisual::~HTextEntryVisual() = default;

// Characters beyond the limit are dropped silently; the limit is at most 63, so the terminator
// written below stays inside the buffer.
void HTextEntryVisual::AppendChar(char c) {
  if (length_ >= maxLength_) return;
  buffer_[length_++] = c;
  buffer_[length_] = 0;
}

void HTextEntryVisual::Backspace() {
  if (length_ <= 0) return;
  buffer_[--length_] = 0;
}

void HTextEntryVisual::Clear() {
  std::fill(buffer_, buffer_ + kHudEntryBuffer, 0);
  length_ = 0;
}

void HTextEntryVisual::Update() {
  // Must come first: it centres the current text, and the caret is placed from that text's end.
  HButtonVisual::Update();
  const int32_t frames = HudOverlay_Frames();
  // The caret toggles once more than 16 frames have passed, so at the earliest on the 17th.
  if (int64_t{frames} - lastBlink_ > 16) {
    lastBlink_ = frames;
    caretShown_ = !caretShown_;
  }
  if (!caretShown_) return;
  int32_t ex, ey;
  GetLabelEnd(&ex, &ey);
  caret_->SetPos(ex + 1, ey);
  caret_->DrawText("I");
}

bool HTextEntryVisual::IsPointerOver() {
  int32_t mx, my;
  bool down;
  HudPanel_Mouse(&mx, &my, &down);
  return Contains(mx, my);
}
