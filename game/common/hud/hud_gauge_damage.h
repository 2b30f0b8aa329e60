// The damage gauges: a picture of the car from above whose parts change
// colour from green to red (display option Damage 1), or four named rows
// showing a percentage or a bar each (Damage 2 and 3).  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"

constexpr int32_t kTextDamageLabel = 12;
constexpr int32_t kTextDamageRow0 = 13;  // rows 13..16
constexpr int32_t kDamageOutlineHeight = 27;
constexpr int32_t kDamageRampRows = 12;
extern const uint32_t kDamageRamp[kDamageRampRows];

// The ramp row of a damage zone value (0..100 gives 0..10).
int32_t HudDamage_Level(float zone);
// The label's colour (mission limit passed: yellow under the red scheme,
// else red; otherwise the layout's text colour).
uint32_t HudDamage_LabelColour();

class HGraphicDamage : public HTray {
 public:
  struct Part {
    int32_t image, w, h, ox, oy, upper, lower;  // lower -1: not drawn flipped
  };
  static const Part kParts[6];

  HGraphicDamage();
  void Draw() override;
  void MoveTo(int32_t x, int32_t y) override;
  void ApplyLayout() override;
  // Flipped offset of part p: (27 - y offset) x 2 - height.
  static int32_t FlippedOffset(const Part& p) { return (kDamageOutlineHeight - p.oy) * 2 - p.h; }

 private:
  void SetUnderline();
  std::unique_ptr<HTextVisual> zero_, full_, label_;
  std::unique_ptr<HGraphicVisual> outline_;
  std::unique_ptr<HGraphicVisual> parts_[6];
  float barTextHeight_ = 0;
};

class HTextDamage : public HTray {
 public:
  HTextDamage();
  void Draw() override;
  void MoveTo(int32_t x, int32_t y) override;
  void ApplyLayout() override;
  // The four row values of the local car, whole percentages.
  static void RowValues(int32_t out[4]);
  // "0%" for 0, else the value and "%"; bounded to 999.
  static void FormatValue(int32_t v, char out[5]);

 private:
  void SetUnderline();
  std::unique_ptr<HTextVisual> names_[4], values_[4], label_;
  const char* rowNames_[4] = {};
  char valueText_[4][5] = {};
};
