// The wrong-way sign: a blinking text (HUD text 18159) with four amber
// corner brackets in the centre of the display, one second on and half a
// second off, never in a derby.  The HUD manager draws it while the local
// car drives the wrong way.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_overlay.h"

class HTextVisual;

constexpr int32_t kHudTextWrongWay = 18159;
constexpr int32_t kHudWrongWayShownTicks = 64;
constexpr int32_t kHudWrongWayHiddenTicks = 32;

class HWrongWay : public HOverlay {
 public:
  HWrongWay();
  ~HWrongWay() override;
  void Draw() override;
  void ApplyLayout() override {}
  bool IsFinished() override { return true; }
  void Reset();
  bool Shown() const { return shown_; }
  int32_t LastTick() const { return lastTick_; }  // the race tick of its last draw
  void GetBrackets(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    *x0 = x0_, *y0 = y0_, *x1 = x1_, *y1 = y1_;
  }

 private:
  std::unique_ptr<HTextVisual> text_;
  int32_t accumulated_ = 0, lastTick_ = 0;
  bool shown_ = true;
  int32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};
