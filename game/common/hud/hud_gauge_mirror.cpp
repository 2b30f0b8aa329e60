/*
 * Ties the mirror tray to the HUD layout store and asks the renderer for a view of the same
 * rectangle. The constructor and ApplyLayout both go through MoveTo, which stores the position,
 * reads it back and converts the rectangle to display fractions. Draw adds the tray and its frame
 * but requests no view itself.
 */
#include "game/common/hud/hud_gauge_mirror.h"

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_util.h"
#include "game/common/render/render_frame.h"

namespace {

constexpr int32_t kFrameScheme = 0;
constexpr float kFrameThickness = 4.0f;

int32_t Pos(bool y) {
  int32_t px = 0, py = 0;
  HudLayout_GetPixelPos(kHudMirror, &px, &py);
  return y ? py : px;
}
int32_t Size(bool h) {
  int32_t w = 0, hh = 0;
  HudLayout_GetSize(kHudMirror, &w, &hh);
  return h ? hh : w;
}
bool ReplayPlayback() { return gGameSetup.replay == 2 || gGameSetup.replay == 3; }

}  // namespace

HRearview::HRearview()
    : HTray(Pos(false), Pos(true), Size(false), Size(true), 0, true, false, true, false),
      rect_(Pos(false), Pos(true), Size(false), Size(true)) {
  HRearview::MoveTo(Pos(false), Pos(true));
}

void HRearview::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudMirror, x, y);
  // Read back so that the tray, rect_ and the viewport all use the position the store holds, not
  // the one asked for.
  HudLayout_GetPixelPos(kHudMirror, &x, &y);
  HTray::MoveTo(x, y);
  rect_.SetPos(x, y);
  int32_t W = 0, H = 0;
  HudOverlay_DisplaySize(&W, &H);
  // Without a display size the division is impossible, so viewport_ keeps its previous fractions
  // and no view is requested.
  if (W <= 0 || H <= 0) return;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  viewport_[0] = static_cast<float>(x) / fw;
  viewport_[1] = static_cast<float>(y) / fh;
  viewport_[2] = viewport_[0] + static_cast<float>(Size(false)) / fw;
  viewport_[3] = viewport_[1] + static_cast<float>(Size(true)) / fh;
  GameView_CreateMirrorView(viewport_[0], viewport_[1], viewport_[2], viewport_[3], kMirrorNear, kMirrorFar);
}

void HRearview::ApplyLayout() {
  HTray::SetRect(Size(false), Size(true), 0);
  rect_.SetSize(Size(false), Size(true));
  MoveTo(Pos(false), Pos(true));
  HTray::ApplyLayout();
}

void HRearview::Draw() {
  if (ReplayPlayback()) return;
  if (!(HudLayout_IsRearViewOn() || IsFading()) || !IsVisible()) return;
  HTray::Draw();
  const int32_t x = Pos(false), y = Pos(true);
  // The frame only while the tray is not being dragged.
  if (x == lastX_ && y == lastY_)
    HudDraw_Frame(static_cast<float>(x), static_cast<float>(y), static_cast<float>(Size(false)),
                  static_cast<float>(Size(true)), kFrameScheme, kFrameThickness);
  // Updated only when the tray was drawn; a tray moved while hidden therefore skips its frame on
  // the first draw afterwards.
  lastX_ = x;
  lastY_ = y;
}

bool HRearview::IsDisabled() { return !(HudLayout_IsRearViewOn() && HudLayout_IsHudShown()); }
