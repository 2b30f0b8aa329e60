/*
 * Shows the local car's damage in two trays: a car picture tinted by zone, and four rows given as
 * percentages or bars. Both work alike: SetUnderline sizes the tray, MoveTo places the texts and
 * pictures from that size, and ApplyLayout repeats the two and then refreshes the colours.
 * Positions live in the HUD layout, which MoveTo writes and reads back. Draw fetches the damage
 * anew each time it shows, so no damage value has to be pushed in.
 */
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_gauge_damage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_util.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_damage_readout.h"
#include "game/common/sim/car_sim.h"

// Alpha first, then red, green and blue; HudDamage_Level gives the row. Rows run from green
// through yellow and orange to red. The first two differ only in alpha, and the last two are the
// same.
const uint32_t kDamageRamp[kDamageRampRows] = {0x55058228u, 0xAA058228u, 0xAA02912Du, 0xAA009B32u,
                                               0xAAFFE100u, 0xAAFFCD05u, 0xAAFFB405u, 0xAAFFA005u,
                                               0xAADC6E05u, 0xAADC4605u, 0xAADC1905u, 0xAADC1905u};

// The last two numbers are the damage zones that tint the upright and the flipped drawing of a
// part; -1 leaves the flipped one out. The first row shows zone 2 upright and zone 0 flipped. Over
// the six rows, zones 0 to 8 appear once each.
const HGraphicDamage::Part HGraphicDamage::kParts[6] = {
    {3, 52, 13, 2, 2, 2, 0},   {0, 49, 44, 1, 5, 1, -1}, {4, 41, 9, 54, 1, 3, 7},
    {5, 24, 14, 95, 4, 4, 6},  {2, 9, 19, 110, 17, 5, -1}, {1, 31, 35, 64, 9, 8, -1}};

namespace {

constexpr int32_t kMissionGameType = 9;
constexpr uint32_t kRedScheme = 0xCCFF0606u;
constexpr uint32_t kLabelYellow = 0xCCFFFF00u;
constexpr uint32_t kLabelRed = 0xCCFF0000u;
constexpr uint32_t kOutlineColour = 0xCC000000u;
constexpr int32_t kOutlineImage = 6, kOutlineWidth = 120;
// Left and right colour for each half of the scale bar. The halves share yellow where they meet,
// so the blend from green to red has no visible seam.
constexpr uint32_t kBarColours[2][2] = {{0xB2058228u, 0xB2FFFF00u}, {0xB2FFFF00u, 0xB2DC1905u}};
constexpr int32_t kMaxOutlineThickness = 32;
constexpr int32_t kMaxDamageBarHeight = 256;

struct Placement {
  int32_t x, y, w, h;
};
Placement FromLayout(HudElement e) {
  Placement p{};
  HudLayout_GetPixelPos(e, &p.x, &p.y);
  HudLayout_GetSize(e, &p.w, &p.h);
  return p;
}

// Underline above the label line: H - iy - Lh - iy / 2.
int32_t UnderlineOffset(HTextVisual& label, int32_t H) {
  // With H = 100, an inset of 4 and a line height of 16, the underline lies at 96 - 16 - 2 = 78.
  const int32_t iy = HudLayout_GetTextInsetY();
  return static_cast<int32_t>(static_cast<float>(H - iy) - HudText_LineHeight(label, HudGauge_Text(kTextDamageLabel)) -
                              static_cast<float>(iy / 2));
}

void PlaceLabel(HTextVisual& label, int32_t x, int32_t y, int32_t H) {
  const int32_t ix = HudLayout_GetTextInsetX(), iy = HudLayout_GetTextInsetY();
  const float lh = HudText_LineHeight(label, HudGauge_Text(kTextDamageLabel));
  // The label's foot ends one inset above the tray's bottom edge, whatever the font's height.
  label.SetPos(x + ix, y + static_cast<int32_t>(static_cast<float>(H - iy) - lh));
}

void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
  float q[16];
  HudDraw_RectQuad(x0, y0, x1 - x0, y1 - y0, q);
  HudBatch_AddRect(q, colour);
}

}  // namespace

int32_t HudDamage_Level(float zone) {
  // One ramp row per ten points of damage: a zone at 35 gives about 3.5 and so row 3.
  const float l = zone * 10.0f * 0.01f;
  // Written as a negated test so that NaN also ends in row 0. The upper bound is tested before the
  // cast because converting a float too large for an int is undefined.
  if (!(l > 0.0f)) return 0;
  return l >= static_cast<float>(kDamageRampRows - 1) ? kDamageRampRows - 1 : static_cast<int32_t>(l);
}

uint32_t HudDamage_LabelColour() {
  // In a mission whose damage limit is exceeded the label turns red, or yellow when the display
  // scheme itself is red and a red label would not stand out.
  if (gGameSetup.feGameType == kMissionGameType && HudUtil_MissionDamageExceeded(true))
    return HudLayout_GetDispColour() == kRedScheme ? kLabelYellow : kLabelRed;
  return HudLayout_GetTextColour();
}

// ---- the car picture ----

HGraphicDamage::HGraphicDamage()
    : HTray(FromLayout(kHudDamagePicture).x, FromLayout(kHudDamagePicture).y, FromLayout(kHudDamagePicture).w,
            FromLayout(kHudDamagePicture).h, 0, false, false, false, false) {
  const Placement p = FromLayout(kHudDamagePicture);
  const uint32_t disp = HudLayout_GetDispColour(), hud = HudLayout_GetColour();
  zero_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(3), disp, hud, 0, 0, 10, 20, kTextAlignLeft, false);
  full_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(3), disp, hud, 0, 0, 10, 20, kTextAlignRight, false);
  label_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), hud, 0, 0, 10, 20,
                                         kTextAlignLeft, false);
  outline_.reset(new HGraphicVisual("car", kOutlineImage, p.x, p.y, kOutlineWidth, kDamageOutlineHeight, false,
                                     false, false));
  outline_->SetColours(kOutlineColour, kOutlineColour, kOutlineColour, kOutlineColour);
  for (int i = 0; i < 6; ++i) {
    parts_[i].reset(new HGraphicVisual("car", kParts[i].image, p.x, p.y, kParts[i].w, kParts[i].h, false, false,
                                        false));
    // The parts start fully transparent; Draw gives them their colours.
    parts_[i]->SetColours(0, 0, 0, 0);
  }
  // This measures label_, so the label must exist by now, and it must come before MoveTo, which
  // reads the tray size set here.
  SetUnderline();
  HGraphicDamage::MoveTo(p.x, p.y);
}

void HGraphicDamage::SetUnderline() {
  int32_t W = 0, H = 0;
  HudLayout_GetSize(kHudDamagePicture, &W, &H);
  HTray::SetRect(W, H, UnderlineOffset(*label_, H));
}

void HGraphicDamage::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudDamagePicture, x, y);
  // Everything below uses the position the layout reports back, not the one passed in.
  HudLayout_GetPixelPos(kHudDamagePicture, &x, &y);
  HTray::MoveTo(x, y);
  int32_t W = 0, H = 0, px = 0, py = 0;
  GetSize(&W, &H);
  HudLayout_GetDamagePictureOffset(&px, &py);
  const int32_t ix = HudLayout_GetTextInsetX(), iy = HudLayout_GetTextInsetY();
  // The picture is two outline heights tall, upright half over flipped half, and the scale's texts
  // go beneath it.
  const int32_t yt = y + iy + 2 * kDamageOutlineHeight + py;
  zero_->SetPos(x + ix, yt);
  full_->SetPos(x + W - 6, yt);
  // Draw puts the bar under the texts with this height, so a changed font needs another MoveTo
  // before the bar follows.
  barTextHeight_ = HudText_LineHeight(*zero_, HudGauge_Text(kTextDamageLabel));
  PlaceLabel(*label_, x, y, H);
  outline_->Place(x + px, y + py);
  for (int i = 0; i < 6; ++i) parts_[i]->Place(x + px + kParts[i].ox, y + py + kParts[i].oy);
}

void HGraphicDamage::ApplyLayout() {
  // The size has to be renewed first, since MoveTo aligns the right-hand text and the label by it.
  SetUnderline();
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(kHudDamagePicture, &x, &y);
  MoveTo(x, y);
  HTray::ApplyLayout();
  zero_->colour = full_->colour = HudLayout_GetDispColour();
  label_->colour = HudLayout_GetTextColour();
  zero_->secondColour = full_->secondColour = label_->secondColour = HudLayout_GetColour();
}

void HGraphicDamage::Draw() {
  if (!HudLayout_ShowDamagePicture() || !IsVisible()) return;
  HTray::Draw();
  const Car_tObj* car = HudGauge_LocalCar();
  // Without a local car the zones all take row 0, so the picture still appears, undamaged.
  auto colourOf = [&](int32_t zone) { return kDamageRamp[car ? HudDamage_Level(car->damageZones[zone]) : 0]; };
  for (int i = 0; i < 6; ++i) {
    HGraphicVisual& g = *parts_[i];
    uint32_t c = colourOf(kParts[i].upper);
    g.SetColours(c, c, c, c);
    // One visual serves both halves, so the flip left over from the last lower half has to be
    // undone before the upright drawing.
    g.SetFlipped(false, 0);
    g.Draw();
    if (kParts[i].lower >= 0) {
      c = colourOf(kParts[i].lower);
      g.SetColours(c, c, c, c);
      g.SetFlipped(true, FlippedOffset(kParts[i]));
      g.Draw();
    }
  }
  outline_->SetFlipped(false, 0);
  outline_->Draw();
  outline_->SetFlipped(true, 0);
  outline_->Draw();

  int32_t x = 0, y = 0, W = 0, H = 0, px = 0, py = 0;
  GetDrawnPos(&x, &y);
  GetSize(&W, &H);
  HudLayout_GetDamagePictureOffset(&px, &py);
  const int32_t ix = HudLayout_GetTextInsetX(), iy = HudLayout_GetTextInsetY();
  const float yb = static_cast<float>(y + py + 2 * kDamageOutlineHeight + 3 * iy) + barTextHeight_;
  const float xs[3] = {static_cast<float>(x + ix), static_cast<float>(x + W / 2 + ix), static_cast<float>(x + W - ix)};
  const int32_t thickness = std::clamp(HudLayout_GetOutlineThickness(), 0, kMaxOutlineThickness);
  // The bar is a stack of lines one pixel apart, two per row: a thickness of 3 gives six lines.
  // The clamp bounds the loop, and zero or less draws no bar.
  for (int32_t t = 0; t < thickness; ++t) {
    for (int k = 0; k < 2; ++k) {
      const float line[8] = {xs[k], yb + static_cast<float>(t), 0, 1, xs[k + 1], yb + static_cast<float>(t), 0, 1};
      HudBatch_AddLine(line, kBarColours[k]);
    }
  }
  zero_->DrawText("0%");
  full_->DrawText("100%");
  // Set on each draw because the mission limit can be passed during play, which overrides the
  // colour ApplyLayout gave.
  label_->colour = HudDamage_LabelColour();
  label_->DrawText(HudGauge_Text(kTextDamageLabel));
}

// ---- the four rows ----

HTextDamage::HTextDamage()
    : HTray(FromLayout(kHudDamageText).x, FromLayout(kHudDamageText).y, FromLayout(kHudDamageText).w,
            FromLayout(kHudDamageText).h, 0, false, false, false, false) {
  const Placement p = FromLayout(kHudDamageText);
  const uint32_t hud = HudLayout_GetColour();
  for (int k = 0; k < 4; ++k) {
    // Names get 60 percent of the width and values 40. Heights are fifths of the tray: four rows
    // and the label.
    names_[k] = std::make_unique<HTextVisual>(HudLayout_GetFontName(2), HudLayout_GetThirdColour(), hud, 0, 0,
                                              static_cast<int32_t>(static_cast<float>(p.w) * 0.6f), p.h / 5,
                                              kTextAlignLeft, false);
    values_[k] = std::make_unique<HTextVisual>(HudLayout_GetFontName(3), HudLayout_GetDispColour(), hud, 0, 0,
                                               static_cast<int32_t>(static_cast<float>(p.w) * 0.4f), p.h / 5,
                                               kTextAlignRight, false);
    rowNames_[k] = HudGauge_Text(kTextDamageRow0 + k);
  }
  label_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), hud, 0, 0, p.w,
                                         p.h / 5, kTextAlignLeft, false);
  SetUnderline();
  HTextDamage::MoveTo(p.x, p.y);
}

void HTextDamage::SetUnderline() {
  int32_t W = 0, H = 0;
  HudLayout_GetSize(kHudDamageText, &W, &H);
  HTray::SetRect(W, H, UnderlineOffset(*label_, H));
}

void HTextDamage::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudDamageText, x, y);
  HudLayout_GetPixelPos(kHudDamageText, &x, &y);
  HTray::MoveTo(x, y);
  int32_t W = 0, H = 0;
  GetSize(&W, &H);
  const int32_t ix = HudLayout_GetTextInsetX();
  for (int k = 0; k < 4; ++k) {
    // Multiplying before dividing spreads the rounding over the rows: with H = 102, row 3 starts
    // at 61, where three whole fifths would give 60.
    names_[k]->SetPos(x + ix, y + (H * k) / 5);
    values_[k]->SetPos(x + W - ix, y + (H * k) / 5);
  }
  PlaceLabel(*label_, x, y, H);
}

void HTextDamage::ApplyLayout() {
  SetUnderline();
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(kHudDamageText, &x, &y);
  MoveTo(x, y);
  HTray::ApplyLayout();
  const uint32_t hud = HudLayout_GetColour();
  for (int k = 0; k < 4; ++k) {
    values_[k]->colour = HudLayout_GetDispColour();
    names_[k]->colour = HudLayout_GetThirdColour();
    values_[k]->secondColour = names_[k]->secondColour = hud;
  }
  label_->colour = HudLayout_GetTextColour();
  label_->secondColour = hud;
}

void HTextDamage::RowValues(int32_t out[4]) {
  const Car_tObj* car = HudGauge_LocalCar();
  // Without a local car the four rows read 0.
  const float v[4] = {car ? CarDamage_EngineDamage(car) : 0.0f, car ? CarDamage_Zone02Mean(car) : 0.0f,
                      car ? CarDamage_BodySum(car) : 0.0f, car ? CarDamage_PartTypeDamage(car) : 0.0f};
  // NaN and infinities become 0 before the cast, as clamp would let NaN through and its conversion
  // to an int is undefined.
  for (int k = 0; k < 4; ++k) {
    // Whole percentages, bounded to what a four-character text holds.
    out[k] = std::isfinite(v[k]) ? static_cast<int32_t>(std::clamp(v[k], -99.0f, 999.0f)) : 0;
  }
}

void HTextDamage::FormatValue(int32_t v, char out[5]) {
  // Five bytes hold "999%" and the closing null, so the clamp keeps the text from being cut.
  // Negative values print as 0%.
  v = std::clamp(v, 0, 999);
  if (v == 0)
    std::snprintf(out, 5, "0%%");
  else
    std::snprintf(out, 5, "%d%%", v);
}

void HTextDamage::Draw() {
  if (!HudLayout_ShowDamageText() || !IsVisible()) return;
  HTray::Draw();
  int32_t v[4];
  RowValues(v);
  for (int k = 0; k < 4; ++k) names_[k]->DrawText(rowNames_[k]);
  label_->colour = HudDamage_LabelColour();
  label_->DrawText(HudGauge_Text(kTextDamageLabel));
  // Setting 3 prints numbers, which can go up to 999%; the other settings draw bars, which stop at
  // 100.
  if (gGameSetup.damageDisplay == 3) {
    for (int k = 0; k < 4; ++k) {
      FormatValue(v[k], valueText_[k]);
      values_[k]->DrawText(valueText_[k]);
    }
    return;
  }
  int32_t x = 0, y = 0, W = 0, H = 0;
  GetDrawnPos(&x, &y);
  GetSize(&W, &H);
  const int32_t ix = HudLayout_GetTextInsetX();
  const int32_t barH = std::clamp(HudLayout_GetDamageBarHeight(), 0, kMaxDamageBarHeight);
  for (int k = 0; k < 4; ++k) {
    const int32_t value = std::clamp(v[k], 0, 100);
    // Positions are worked out in 64 bits so that large layout values cannot overflow on the way.
    const int64_t rx = int64_t{x} + ix, ry = int64_t{y} + (int64_t{H} * k) / 5;
    const int64_t bw = int64_t{W} - 2 * ix;
    // The split between the filled and the empty part: a value of 33 on a bar 150 wide gives 4950
    // / 100 = 49 pixels.
    const int64_t xv = rx + (value * bw) / 100;
    // The bar starts four pixels below the row's name, whose own line height is measured for it.
    const float top = static_cast<float>(ry + 4) + HudText_LineHeight(*names_[k], rowNames_[k]);
    const float bottom = top + static_cast<float>(barH);
    Rect(static_cast<float>(rx), top, static_cast<float>(xv), bottom, HudLayout_GetDamageBarColour());
    // A full bar leaves no width for the background part; a value of 0 still draws a filled part
    // of zero width.
    if (value != 100)
      Rect(static_cast<float>(xv), top, static_cast<float>(rx + bw), bottom, HudLayout_GetDamageBarBackColour());
  }
}
