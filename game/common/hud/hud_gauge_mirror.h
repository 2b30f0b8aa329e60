// The rear-view mirror tray: it keeps the renderer's mirror view on the
// tray's rectangle whenever the tray is laid out or dragged, fades in and
// out like every tray, and draws a bevelled frame around the mirror while
// the tray stands still.  Main thread only.
#pragma once

#include <cstdint>

#include "game/common/hud/hud_overlay.h"
#include "game/common/hud/hud_visual.h"

constexpr float kMirrorNear = 1.0f;
constexpr float kMirrorFar = 65000.0f;

class HRearview : public HTray {
 public:
  HRearview();
  void Draw() override;
  void ApplyLayout() override;
  void MoveTo(int32_t x, int32_t y) override;
  bool IsDisabled() override;
  // The mirror view's viewport last asked for (display fractions x0, y0,
  // x1, y1).
  const float* Viewport() const { return viewport_; }
  const HRenderVisual& Rect() const { return rect_; }

 private:
  HRenderVisual rect_;
  int32_t lastX_ = 0, lastY_ = 0;
  float viewport_[4] = {};
};
