/*
 * Blinks the wrong-way text inside four corner brackets at the middle of the display. The
 * constructor measures the text once and fixes the corners from it. Draw adds the ticks since its
 * last call, changes phase when the current phase's limit is passed, and queues text and lines
 * while shown. Reset starts a new shown phase.
 */
#include "game/common/hud/hud_wrong_way.h"

#include <algorithm>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_visual.h"

namespace {

// The signs of dx and dy point the two arms inward from the corner.
void Bracket(float x, float y, float dx, float dy) {
  const uint32_t c[2] = {0xFFFAB400u, 0xFFFAB400u};
  const float across[8] = {x, y, 0.0f, 1.0f, x + dx, y, 0.0f, 1.0f};
  const float down[8] = {x, y, 0.0f, 1.0f, x, y + dy, 0.0f, 1.0f};
  HudBatch_AddLine(across, c);
  HudBatch_AddLine(down, c);
}

}  // namespace

HWrongWay::HWrongWay()
    : text_(std::make_unique<HTextVisual>(HudLayout_GetFontName(1), 0xFFFAB400u, HudLayout_GetColour(), 0, 0, 0, 0,
                                          0, false)) {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  const float cx = static_cast<float>(dw / 2), cy = static_cast<float>(dh / 2);
  float l, t, w, h;
  text_->Measure(HudPanel_Text(kHudTextWrongWay), &l, &t, &w, &h);
  // Five pixels of margin around the text: on 640 x 480 with a 100 x 20 text the corners are (265,
  // 235) and (375, 265).
  x0_ = static_cast<int32_t>(cx - w / 2.0f - 5.0f);
  x1_ = static_cast<int32_t>(cx + w / 2.0f + 5.0f);
  y0_ = dh / 2 - 5;
  y1_ = static_cast<int32_t>(cy + h + 5.0f);
  text_->SetPos(static_cast<int32_t>(cx - w / 2.0f), dh / 2);
}

HWrongWay::~HWrongWay() = default;

void HWrongWay::Reset() {
  shown_ = true;
  accumulated_ = 0;
  lastTick_ = 0;
}

void HWrongWay::Draw() {
  if (gGameSetup.derby != 0) return;
  const int32_t tick = HudPanel_Tick();
  // A reset (last tick 0) or a clock that went back starts the count anew.
  const int64_t elapsed = lastTick_ == 0 ? 0 : int64_t{tick} - lastTick_;
  // A negative step counts as 0, and the cap keeps the sum within 32 bits after a long gap.
  accumulated_ = static_cast<int32_t>(std::min<int64_t>(accumulated_ + std::max<int64_t>(elapsed, 0), 1 << 20));
  if (shown_ && accumulated_ > kHudWrongWayShownTicks) {
    shown_ = false;
    accumulated_ = 0;
  } else if (!shown_ && accumulated_ > kHudWrongWayHiddenTicks) {
    shown_ = true;
    accumulated_ = 0;
  }
  if (shown_) {
    text_->DrawText(HudPanel_Text(kHudTextWrongWay));
    const float x0 = static_cast<float>(x0_), y0 = static_cast<float>(y0_), x1 = static_cast<float>(x1_),
                y1 = static_cast<float>(y1_);
    Bracket(x0, y0, 5, 5);
    Bracket(x0, y1, 5, -5);
    Bracket(x1, y0, -5, 5);
    Bracket(x1, y1, -5, -5);
  }
  lastTick_ = tick;
}
