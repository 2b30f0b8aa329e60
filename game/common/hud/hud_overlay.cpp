/*
 * Keeps a tray's place on the display and turns elapsed frames and mouse input into what is drawn.
 * A tray has two positions: home, where it rests or a drag puts it, and drawn, which a slide moves
 * without touching home. SetState stamps the current frame; Draw measures from that stamp, asks
 * SlidePosition where a sliding tray stands, and goes through MoveTo to SetGeometry, which
 * rebuilds the vertices before they enter the batch. Frames, display size, replay flag and space
 * key are read through gEnv, with the race's source wherever a member is null.
 */
#include "game/common/hud/hud_overlay.h"

#include <algorithm>

#include "game/common/app/race_loop.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_util.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/window.h"

namespace {

constexpr int32_t kScanSpace = 57;

HudOverlayEnv gEnv;
// Shared by the overlays, so a press already seen by one cannot also continue the next while the
// key stays down.
bool gSpaceLatch = false;

int32_t RaceFrames() { return RaceLoop_HudFrames(); }
void RaceDisplay(int32_t* w, int32_t* h) {
  const GameDisplayMode& m = GameDisplayMode_Get();
  *w = m.width > 0 ? m.width : 640;
  *h = m.height > 0 ? m.height : 480;
}
bool RaceReplay() { return gGameSetup.replay != 0; }
bool RaceSpace() { return KeyDownTable[kScanSpace].load(std::memory_order_relaxed) != 0; }

uint32_t UnderlineColour() { return (HudLayout_GetDispColour() & 0x00FFFFFFu) | 0x3F000000u; }

}  // namespace

void HudOverlay_SetEnv(const HudOverlayEnv& env) { gEnv = env; }
int32_t HudOverlay_Frames() { return (gEnv.frames ? gEnv.frames : RaceFrames)(); }
void HudOverlay_DisplaySize(int32_t* w, int32_t* h) { (gEnv.displaySize ? gEnv.displaySize : RaceDisplay)(w, h); }

void HOverlay_ResetSpaceLatch() { gSpaceLatch = false; }

int32_t HOverlay::HandleInput(int32_t, int32_t, int32_t) {
  const bool down = (gEnv.spaceDown ? gEnv.spaceDown : RaceSpace)();
  if (!down) {
    gSpaceLatch = false;
    return 0;
  }
  // The latch is set even when the continue flag is off, so a press first seen by such an overlay
  // is used up until a later call finds the key up.
  const int32_t result = (!gSpaceLatch && continue_) ? kResultContinue : 0;
  gSpaceLatch = true;
  return result;
}

HTray::HTray(int32_t x, int32_t y, int32_t width, int32_t height, int32_t underlineOffset, bool hidePanel,
             bool slowFade, bool panelWhileFading, bool gloss)
    : HOverlay(false),
      width_(width),
      height_(height),
      drawnX_(x),
      drawnY_(y),
      homeX_(x),
      homeY_(y),
      underlineOffset_(underlineOffset),
      hidePanel_(hidePanel),
      slowFade_(slowFade ? 1 : 0),
      panelWhileFading_(panelWhileFading),
      gloss_(gloss) {
  underlineColours_[0] = underlineColours_[1] = UnderlineColour();
  SetGeometry(x, y);
}

void HTray::ApplyLayout() { underlineColours_[0] = underlineColours_[1] = UnderlineColour(); }

// Each call restarts the fade clock, even for the state already set. A slide out ordered halfway
// through a slide in therefore starts from home, not from the place reached.
void HTray::SetState(int32_t state) {
  state_ = state;
  fadeStart_ = HudOverlay_Frames();
}

void HTray::SetGeometry(int32_t x, int32_t y) {
  drawnX_ = x;
  drawnY_ = y;
  HudDraw_RectQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width_),
                   static_cast<float>(height_), quad_);
  const float a[2] = {static_cast<float>(x), static_cast<float>(y + underlineOffset_)};
  const float b[2] = {static_cast<float>(x + width_), static_cast<float>(y + underlineOffset_)};
  HudDraw_LineTo(a, b, underline_);
}

// During a slide only the drawn position changes; otherwise the new place also becomes home. The
// flag lasts for one call, so Draw sets it again before each sliding step.
void HTray::MoveTo(int32_t x, int32_t y) {
  if (!sliding_) {
    homeX_ = x;
    homeY_ = y;
  }
  SetGeometry(x, y);
  sliding_ = false;
}

// Rebuilds only the underline; quad_ keeps the old size until the next SetGeometry.
void HTray::SetRect(int32_t width, int32_t height, int32_t underlineOffset) {
  width_ = width;
  height_ = height;
  underlineOffset_ = underlineOffset;
  const float a[2] = {static_cast<float>(drawnX_), static_cast<float>(drawnY_ + underlineOffset_)};
  const float b[2] = {static_cast<float>(drawnX_ + width_), static_cast<float>(drawnY_ + underlineOffset_)};
  HudDraw_LineTo(a, b, underline_);
}

int32_t HTray::FadePercent() {
  if (!IsFading()) return 100;
  const int64_t t = int64_t{HudOverlay_Frames()} - fadeStart_;
  // With the slow fade, 12 frames give 12 * 100 / 48 = 25.
  const int64_t p = t * 100 / (slowFade_ ? kTrayFadeFrames : kTraySlideFrames);
  return static_cast<int32_t>(std::clamp<int64_t>(p, 0, 100));
}

bool HTray::Contains(int32_t x, int32_t y) const {
  return x >= drawnX_ && int64_t{x} <= int64_t{drawnX_} + width_ && y >= drawnY_ &&
         int64_t{y} <= int64_t{drawnY_} + height_;
}

// Returns 0 left, 1 middle, 2 right for the top half and 3, 4, 5 for the bottom; the top edge
// alone decides the half. On a 640 wide display, a tray at x 300 and 100 wide crosses 320 and
// counts as middle.
int32_t HTray::Quadrant(int32_t x, int32_t y, int32_t width, int32_t) {
  int32_t W = 0, H = 0;
  HudOverlay_DisplaySize(&W, &H);
  const int32_t cx = W / 2, cy = H / 2;
  const bool top = y < cy;
  if (x >= cx) return top ? 2 : 5;
  if (int64_t{x} + width > cx) return top ? 1 : 4;
  return top ? 0 : 3;
}

bool HTray::SlidePosition(int32_t state, int32_t* x, int32_t* y) {
  int32_t W = 0, H = 0;
  HudOverlay_DisplaySize(&W, &H);
  const int64_t t = int64_t{HudOverlay_Frames()} - fadeStart_;
  const int64_t hx = homeX_, hy = homeY_, w = width_, h = height_;
  const int32_t q = Quadrant(homeX_, homeY_, width_, height_);
  const bool left = q == 0 || q == 3, right = q == 2 || q == 5, top = q == 1;
  int64_t nx = hx, ny = hy;
  bool done = false;
  // A left tray at x 20, 100 wide, stands at -100 on frame 0, at 5 * 120 / 11 - 100 = -46 on frame
  // 5, and reaches 20 on frame 11.
  if (state == kOverlayFadingIn) {
    if (left) nx = t * (hx + w) / 11 - w, done = nx >= hx;
    else if (right) nx = W - t * (W - hx) / 11, done = nx <= hx;
    else if (top) ny = t * (hy + h) / 11 - h, done = ny >= hy;
    else ny = H - t * (H - hy) / 11, done = ny <= hy;
    if (done) nx = hx, ny = hy;
  } else {
    if (left) nx = hx - t * (hx + w) / 11, done = nx <= -w, nx = done ? -w : nx;
    else if (right) nx = hx + t * (W - hx) / 11, done = nx >= W, nx = done ? W : nx;
    else if (top) ny = hy - t * (hy + h) / 11, done = ny <= -h, ny = done ? -h : ny;
    else ny = hy + t * (H + h - hy) / 11, done = ny >= H, ny = done ? H : ny;
  }
  *x = static_cast<int32_t>(nx);
  *y = static_cast<int32_t>(ny);
  return done;
}

void HTray::Draw() {
  if (IsFading() && !slowFade_) {
    int32_t x = 0, y = 0;
    const int32_t state = state_;
    // Writes state_ directly, because SetState would stamp a new fade start.
    if (SlidePosition(state, &x, &y)) state_ = state == kOverlayFadingIn ? kOverlayShown : kOverlayHidden;
    sliding_ = true;
    MoveTo(x, y);
  } else {
    const int32_t hx = homeX_, hy = homeY_;
    MoveTo(hx, hy);
    SetGeometry(hx, hy);
  }
  if (hidePanel_ && !(panelWhileFading_ && IsFading())) return;
  if ((HudLayout_GetColour() >> 24) == 0) return;
  int32_t p = 100;
  if (slowFade_) {
    if (state_ == kOverlayFadingIn) p = FadePercent();
    if (state_ == kOverlayFadingOut) p = 100 - FadePercent();
  }
  // Halfway through a slow fade p is 50, giving alpha 31 above and 127 below; the opaque layout
  // ignores p here.
  uint32_t top = static_cast<uint32_t>(63 * p / 100) << 24;
  uint32_t bottom = static_cast<uint32_t>(255 * p / 100) << 24;
  if (HudLayout_IsOpaque()) top = 0xFF101010u, bottom = 0xFF000000u;
  const uint32_t colours[4] = {top, top, bottom, bottom};
  HudBatch_AddQuad(quad_, colours);
  if (underlineOffset_ > 0 && state_ == kOverlayShown) HudBatch_AddLine(underline_, underlineColours_);
  if (gloss_)
    HudDraw_Gloss(static_cast<float>(drawnX_), static_cast<float>(drawnY_), static_cast<float>(width_),
                  static_cast<float>(height_), p);
}

int32_t HTray::HandleInput(int32_t x, int32_t y, int32_t kind) {
  if (Contains(x, y)) {
    if (kind == 2 && !dragging_) {
      dragging_ = 1;
      grabX_ = x - drawnX_;
      grabY_ = y - drawnY_;
    } else if (kind == 1) {
      const bool replay = (gEnv.replay ? gEnv.replay : RaceReplay)();
      if (dragging_ && !replay && state_ == kOverlayShown) HudLayout_Save();
      // Cleared before the move below, so the release itself does not shift the tray.
      dragging_ = 0;
    }
  }
  if (dragging_) {
    int32_t W = 0, H = 0;
    HudOverlay_DisplaySize(&W, &H);
    int64_t nx = std::max<int64_t>(int64_t{x} - grabX_, 0);
    int64_t ny = std::max<int64_t>(int64_t{y} - grabY_, 0);
    // Runs after the limit at 0, so a tray wider than the display ends with a negative x.
    if (nx + width_ >= W) nx = int64_t{W} - width_;
    if (ny + height_ >= H) ny = int64_t{H} - height_;
    homeX_ = static_cast<int32_t>(nx);
    homeY_ = static_cast<int32_t>(ny);
    MoveTo(homeX_, homeY_);
  }
  return 0;
}
