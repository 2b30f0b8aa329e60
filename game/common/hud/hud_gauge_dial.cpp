/*
 * Draws the speedometer and rev counter dials. Each dial's static Spec() gathers sheets, sizes and
 * scale from the set-up block and the layout store, and the HDial constructor turns that spec into
 * visuals and a table of needle corners per unit. At draw time the derived class converts its car
 * reading to a whole unit and hands it to DrawNeedle, which shifts that unit's corners to the
 * dial's centre. MoveTo keeps that centre current, so it has to run before a needle is drawn; the
 * constructor sees to that.
 */
#include "game/common/hud/hud_gauge_dial.h"

#include <algorithm>
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_specs.h"

namespace {

// The dial's own constants for degrees to radians and a right angle.
constexpr float kDialPi = 3.14f;
constexpr float kDialRightAngle = 1.57f;
// The rev counter shows this at zero revs, so its needle rests at unit 75.
constexpr float kRestRpm = 750.0f;

// Width, then height, in the order HDial_NeedleSize hands them out; the row is the needle style.
const int32_t kNeedleSizes[kDialNeedleStyles][2] = {{5, 74}, {19, 60}, {18, 65}, {17, 71}, {17, 64}};

}  // namespace

// The sizes are zeroed first, so an unknown style leaves 0 x 0, which HDial's constructor reads as
// a dial without a needle.
bool HDial_NeedleSize(int32_t style, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (style < 0 || style >= kDialNeedleStyles) return false;
  *w = kNeedleSizes[style][0];
  *h = kNeedleSizes[style][1];
  return true;
}

HDial::HDial(const HDialSpec& s)
    : HTray(0, 0, s.trayW, s.trayH, 0, true, false, false, false),
      element_(s.element),
      trayW_(s.trayW),
      trayH_(s.trayH),
      units_(std::clamp(s.units, 1, kDialMaxUnits)),
      needleImage_(s.needleImage),
      hasNeedle_(s.needleW > 0 && s.needleH > 0) {
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(element_, &x, &y);
  HTray::MoveTo(x, y);
  backing_.reset(new HGraphicVisual(s.backingSheet, s.backingImage, x, y, s.faceW, s.faceH, false, false, false));
  backing_->SetColours(kDialBackingColour, kDialBackingColour, kDialBackingColour, kDialBackingColour);
  face_.reset(new HGraphicVisual(s.faceSheet, s.faceImage, x, y, s.faceW, s.faceH, false, false, true));
  // Without a needle the style may be out of range, so image 0 stands in for it.
  needle_.reset(new HGraphicVisual(s.needleSheet, hasNeedle_ ? s.needleImage : 0, x, y, s.needleW, s.needleH, false,
                                    false, false));
  hub_.reset(new HGraphicVisual(s.hubSheet, s.hubImage, x, y, kDialHubSize, kDialHubSize, false, false, false));
  HDial::MoveTo(x, y);

  // Needle tables: the highest unit at the start angle, lower units at
  // increasing angles; the needle reaches L ahead of the pivot, r behind it
  // and hw to each side.
  const int32_t hw = (s.needleW + 1) / 2;
  const float r = static_cast<float>(s.pivot);
  const float L = static_cast<float>(s.needleH - s.pivot);
  // Three floats per unit; the third, z, stays at 0.
  for (auto& c : corners_) c.assign(3 * static_cast<size_t>(units_), 0.0f);
  for (int32_t k = units_ - 1; k >= 0; --k) {
    // With 100 units, a start angle of 0 and 2 degrees per unit, unit 99 lies at 0 degrees and
    // unit 0 at 198.
    const float a = (s.startAngle + static_cast<float>(units_ - 1 - k) * s.degreesPerUnit) * kDialPi / 180.0f;
    // A right angle less than the needle's own angle gives the sideways direction, along which the
    // half width is laid off.
    const float b = a - kDialRightAngle;
    const float C = static_cast<float>(hw) * std::cos(b);
    const float S = static_cast<float>(hw) * std::sin(b);
    const float ca = std::cos(a), sa = std::sin(a);
    const float pts[4][2] = {{-r * ca - C, -r * sa - S}, {C - r * ca, S - r * sa}, {L * ca - C, L * sa - S},
                             {L * ca + C, L * sa + S}};
    for (int c = 0; c < 4; ++c) {
      corners_[c][3 * static_cast<size_t>(k)] = pts[c][0];
      corners_[c][3 * static_cast<size_t>(k) + 1] = pts[c][1];
    }
  }
}

// The position goes through the layout store and is read back, so the dial sits where the store
// says, which need not be the x, y passed in.
void HDial::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(element_, x, y);
  int32_t px = 0, py = 0;
  HudLayout_GetPixelPos(element_, &px, &py);
  HTray::MoveTo(px, py);
  face_->Place(px, py);
  backing_->Place(px, py);
  needle_->Place(px + trayW_ / 2, py + trayH_ / 2);
  hub_->Place(px + trayW_ / 2 - kDialHubSize / 2, py + trayH_ / 2 - kDialHubSize / 2);
  cx_ = px + trayW_ / 2;
  cy_ = py + trayH_ / 2;
}

void HDial::ApplyLayout() {
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(element_, &x, &y);
  // The call is virtual: for the rev counter it also takes up the layout's new tray size.
  MoveTo(x, y);
  HTray::ApplyLayout();
}

void HDial::DrawNeedle(int32_t value) {
  if (!IsVisible()) return;
  HTray::Draw();
  if (!HudLayout_IsTranslucent()) backing_->Draw();
  // Corner() does no range check, so this clamp keeps the table access in bounds; readings past
  // the scale hold the needle at the last unit.
  const int32_t k = std::clamp(value, 0, units_ - 1);
  face_->Draw();
  if (hasNeedle_) {
    const float cx = static_cast<float>(cx_), cy = static_cast<float>(cy_);
    // Screen y points down: the corners' y is flipped.
    const int order[4] = {2, 3, 1, 0};
    float quad[12];
    // The table holds tail, tail, tip, tip; the order above walks round the outline instead, as
    // the stored order would cross the quad over itself.
    for (int v = 0; v < 4; ++v) {
      const float* p = Corner(order[v], k);
      quad[3 * v] = cx + p[0];
      quad[3 * v + 1] = cy - p[1];
      quad[3 * v + 2] = 0.0f;
    }
    needle_->SetQuad(quad);
    needle_->Draw();
    // Only needle style 0 gets the separate hub on top.
    if (needleImage_ == 0) hub_->Draw();
  }
}

// ---- speedometer ----

namespace {

// A dial's spec: its face and needle sheets and the layout element's size,
// the needle style and pivot of the set-up, and its scale.
HDialSpec DialSpec(const char* faceSheet, int32_t faceImage, const char* needleSheet, HudElement element,
                   int32_t startAngle, int32_t milliDegreesPerUnit, int32_t units) {
  const GameSetupBlock& g = gGameSetup;
  HDialSpec s;
  s.faceSheet = faceSheet;
  s.faceImage = faceImage;
  // The hub shares the needle sheet: styles use images 0 to 4 and the hub image 5.
  s.needleSheet = s.hubSheet = needleSheet;
  s.needleImage = g.needleStyle;
  HDial_NeedleSize(g.needleStyle, &s.needleW, &s.needleH);
  s.element = element;
  HudLayout_GetSize(element, &s.trayW, &s.trayH);
  s.faceW = s.trayW;
  s.faceH = s.trayH;
  s.pivot = g.needlePivot;
  s.startAngle = static_cast<float>(startAngle);
  // The set-up gives thousandths of a degree, so 1500 becomes 1.5 degrees per unit.
  s.degreesPerUnit = static_cast<float>(milliDegreesPerUnit) * 0.001f;
  s.units = units;
  return s;
}

}  // namespace

HDialSpec HSpeedometer::Spec() {
  const GameSetupBlock& g = gGameSetup;
  const bool night = HudGauge_NightTrack();
  const bool kmh = g.speedUnits == 0;
  return DialSpec(kmh ? (night ? "speedKN" : "speedK") : (night ? "speedMN" : "speedM"),
                  kmh ? g.speedoStyleKmh : g.speedoStyleMph, night ? "needle2N" : "needle2", kHudSpeedometerDial,
                  g.speedoStartAngle, g.speedoDegreesPerUnit, g.speedoTotalUnits);
}

HSpeedometer::HSpeedometer() : HDial(Spec()) {}

void HSpeedometer::Draw() {
  if (!HudLayout_ShowSpeedometerDial() || !IsVisible()) return;
  const float v = HudGauge_DisplayedSpeed(HudGauge_LocalCar());
  // A speed of 50 gives 180 in km/h and, cut to a whole number, 111 in mph.
  const float units = v * (gGameSetup.speedUnits == 0 ? 3.6f : 2.2374139f);
  // The cap comes before the cast, since converting a float too large for int32_t is undefined.
  DrawNeedle(units >= static_cast<float>(kDialMaxUnits) ? kDialMaxUnits : static_cast<int32_t>(units));
}

// ---- rev counter ----

HDialSpec HTach::Spec() {
  const GameSetupBlock& g = gGameSetup;
  const bool night = HudGauge_NightTrack();
  return DialSpec(night ? "tachN" : "tach", g.tachStyle, night ? "needleN" : "needle", kHudTachDial,
                  g.tachStartAngle, g.tachDegreesPerUnit, g.tachTotalUnits);
}

HTach::HTach() : HDial(Spec()) {
  const Car_tObj* car = HudGauge_LocalCar();
  // Clamped while still a float, so the cast stays in range; a missing car or specs counts as 0.
  const int32_t m = car && car->specs ? static_cast<int32_t>(std::clamp(car->specs->maxRpm, 0.0f, 1.0e6f)) : 0;
  // An engine without a maximum speed keeps the needle at rest.
  scale_ = m > 0 ? static_cast<float>(m - 750) / static_cast<float>(m) : 0.0f;
}

void HTach::MoveTo(int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  HudLayout_GetSize(kHudTachDial, &w, &h);
  HTray::SetRect(w, h, 0);
  HDial::MoveTo(x, y);
}

// One unit is 10 revs. The scale squeezes the range so that rest shows 750 and the maximum shows
// itself: with a maximum of 8000 the scale is 0.90625, so 0 revs give unit 75, 4000 give 437 and
// 8000 give 800.
int32_t HTach::UnitFor(float rpm) const {
  const float scaled = rpm * scale_;  // a float product, as the rev scale is one
  const double v = static_cast<double>(scaled) + kRestRpm;
  // Written as a negated test so that a NaN also ends up at unit 0.
  if (!(v > 0.0)) return 0;
  return v >= 1.0e7 ? kDialMaxUnits : static_cast<int32_t>(v) / 10;
}

void HTach::Draw() {
  if (!HudLayout_ShowTachDial() || !IsVisible()) return;
  const Car_tObj* car = HudGauge_LocalCar();
  DrawNeedle(UnitFor(car ? car->rpm : 0.0f));
}
