/*
 * Formats the local car's state and the race clock into short texts and draws them beside fixed
 * labels. The gauges share one base that owns a right-aligned value above a left-aligned label;
 * each Draw checks its option, builds the text and passes it to DrawTexts. A layout change reaches
 * Relayout, which sets size, position and colours in that order. HTime also keeps a flash counter
 * and a penalty count between frames.
 */
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_gauge_text.h"

#include <algorithm>
#include <cstdio>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_util.h"
#include "game/common/sim/car.h"

namespace {

constexpr int32_t kMissionGameType = 9;
constexpr int32_t kCountdownEnd = 448;
constexpr int32_t kFinished = 2;
constexpr float kKmhPerMs = 3.6f;
constexpr float kMphPerMs = 2.2374139f;

struct Placement {
  int32_t x, y, w, h;
};

Placement FromLayout(HudElement e) {
  Placement p{};
  HudLayout_GetPixelPos(e, &p.x, &p.y);
  HudLayout_GetSize(e, &p.w, &p.h);
  return p;
}

// Truncation of a non-negative value into 0..limit.
int32_t Bounded(float v, int32_t limit) {
  // Written as a negated test so that NaN also gives 0. The limit is compared before the cast,
  // since converting an oversized float to int is undefined.
  if (!(v > 0.0f)) return 0;
  return v >= static_cast<float>(limit) ? limit : static_cast<int32_t>(v);
}

}  // namespace

// ---- the shared base ----

HComboTextVisual::HComboTextVisual(HudElement element, bool valueWidthCache)
    : HTray(FromLayout(element).x, FromLayout(element).y, FromLayout(element).w, FromLayout(element).h,
            FromLayout(element).h / 2, false, false, false, false),
      element_(element) {
  const Placement p = FromLayout(element);
  value_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetDispColour(), HudLayout_GetColour(),
                                         0, 0, p.w, p.h / 2, kTextAlignRight, valueWidthCache);
  label_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), HudLayout_GetColour(),
                                         0, 0, p.w, p.h / 2, kTextAlignLeft, false);
  HComboTextVisual::MoveTo(p.x, p.y);
}

void HComboTextVisual::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(element_, x, y);
  int32_t px = 0, py = 0;
  HudLayout_GetPixelPos(element_, &px, &py);
  HTray::MoveTo(px, py);
  int32_t tw = 0, th = 0;
  GetSize(&tw, &th);
  const int32_t ix = HudLayout_GetTextInsetX(), iy = HudLayout_GetTextInsetY();
  // The value hangs from the right edge of the tray's current size, so a resize has to come before
  // the move.
  value_->SetPos(px + tw - ix, py + iy);
  const float lh = HudText_LineHeight(*label_, "0");
  label_->SetPos(px + ix, py + th - static_cast<int32_t>(static_cast<float>(iy) + lh));
}

void HComboTextVisual::SetRect(int32_t w, int32_t h) { HTray::SetRect(w, h, h / 2); }

void HComboTextVisual::ApplyLayout() {
  HTray::ApplyLayout();
  value_->colour = HudLayout_GetDispColour();
  value_->secondColour = HudLayout_GetColour();
  label_->colour = HudLayout_GetTextColour();
  label_->secondColour = HudLayout_GetColour();
}

void HComboTextVisual::Relayout() {
  int32_t w = 0, h = 0, x = 0, y = 0;
  HudLayout_GetSize(element_, &w, &h);
  SetRect(w, h);
  HudLayout_GetPixelPos(element_, &x, &y);
  MoveTo(x, y);
  // The qualified call is essential: the gauges override ApplyLayout to call Relayout, and a
  // virtual call here would recurse without end.
  HComboTextVisual::ApplyLayout();
}

void HComboTextVisual::DrawTexts(const char* label, const char* value) {
  if (!IsVisible()) return;
  HTray::Draw();
  label_->DrawText(label);
  value_->DrawText(value);
}

// ---- gear ----

void HGear::Draw() {
  if (!HudLayout_ShowGear() || !IsVisible()) return;
  const Car_tObj* car = HudGauge_LocalCar();
  // Gear 0 is reverse and 2 to 8 read as 1 to 7, so gear 4 shows "3". Gear 1, a missing car and
  // values outside the range show the neutral text.
  const int32_t g = car ? car->gear : 1;
  char digit[2] = {0, 0};
  const char* value = HudGauge_Text(kTextGearNeutral);
  if (g == 0) {
    value = HudGauge_Text(kTextGearReverse);
  } else if (g >= 2 && g <= 8) {
    digit[0] = static_cast<char>('1' + (g - 2));
    value = digit;
  }
  DrawTexts(HudGauge_Text(kTextGearLabel), value);
}

// ---- digital speed ----

void HSpeed::Format(float v, int32_t units, char out[4], int32_t* label) {
  const bool kmh = units == 0;
  *label = kmh ? kTextKmh : kTextMph;
  const int32_t n = Bounded(v * (kmh ? kKmhPerMs : kMphPerMs), 999);
  // Under 1 m/s the display is held at zero: 0.9 m/s would otherwise read 003 in km/h. At 27.8 m/s
  // the product is 100.08, shown as 100.
  if (v < 1.0f) {
    std::snprintf(out, 4, "000");
    return;
  }
  std::snprintf(out, 4, "%03d", n);
}

void HSpeed::Draw() {
  if (!HudLayout_ShowDigitalSpeed() || !IsVisible()) return;
  int32_t label = kTextKmh;
  Format(HudGauge_DisplayedSpeed(HudGauge_LocalCar()), gGameSetup.speedUnits, text_, &label);
  DrawTexts(HudGauge_Text(label), text_);
}

// ---- digital revs ----

void HTachDigital::Format(float rpm, char out[8]) {
  // The limit has seven digits, which with the terminator exactly fills the buffer.
  std::snprintf(out, 8, "%04d", Bounded(rpm, 9999999));
}

void HTachDigital::Draw() {
  if (!HudLayout_ShowDigitalTach() || !IsVisible()) return;
  const Car_tObj* car = HudGauge_LocalCar();
  Format(car ? car->rpm : 0.0f, text_);
  DrawTexts(HudGauge_Text(kTextRevs), text_);
}

// ---- race time ----

void HTime::Flash() {
  flash_ = kTimeFlashFrames;
  value_->colour = kGaugeWarningRed;
}

int32_t HTime::ShownTime() const {
  const Car_tObj* car = HudGauge_LocalCar();
  // A finished car shows its stored time; otherwise the clock runs from tick 448, 7 seconds in at
  // 64 ticks a second, and stays at 0 until then.
  int64_t t = car && car->race.finishState == kFinished ? car->race.time
                                                         : int64_t{HudGauge_RaceTick()} - kCountdownEnd;
  if (t < 0) t = 0;
  // Penalties are in seconds: two of 5 seconds add 640 ticks, so 640 becomes 1280, or 20 seconds.
  // Working in double and clamping avoids integer overflow.
  const double shown = static_cast<double>(penalties_) * gGameSetup.factoryDriverConePenalty * 64.0 + static_cast<double>(t);
  return static_cast<int32_t>(std::clamp(shown, -2147483648.0, 2147483647.0));
}

void HTime::Draw() {
  if (HudLayout_IsHudShown() && IsVisible()) {
    // Exceeded mission damage keeps the value red. Otherwise the normal colour returns only at
    // flash_ == 0, so a running flash stays red.
    if (gGameSetup.feGameType == kMissionGameType && HudUtil_MissionDamageExceeded(true))
      value_->colour = kGaugeWarningRed;
    else if (flash_ == 0)
      value_->colour = HudLayout_GetDispColour();
    HudUtil_FormatTime(ShownTime(), text_, false);
    DrawTexts(HudGauge_Text(kTextTimeLabel), text_);
  }
  // The countdown runs even while the gauge is hidden, so a flash lasts 16 Draw calls whether it
  // is seen or not.
  if (flash_ > 0) {
    if (--flash_ == 0) value_->colour = HudLayout_GetDispColour();
  } else {
    flash_ = 0;
  }
}

// ---- second time ----

bool HMultiTime::Choose(int32_t* label, int32_t* ticks) {
  // A mission's time limit comes before a linear track's record, and both come before the player's
  // split time option.
  if (gGameSetup.feGameType == kMissionGameType) {
    // A limit of -1 means none. Others are seconds turned into ticks, 90 becoming 5760, with the
    // product clamped in 64 bits.
    if (gGameSetup.factoryDriverTimeLimit == -1) return false;
    *label = kTextTimeLimit;
    *ticks = static_cast<int32_t>(std::clamp<int64_t>(int64_t{gGameSetup.factoryDriverTimeLimit} * 64, 0, INT32_MAX));
    return true;
  }
  if (gGameSetup.linearTrack != 0) {
    *label = kTextTrackRecord;
    *ticks = gGameSetup.trackRecords[0];
    return true;
  }
  const Car_tObj* car = HudGauge_LocalCar();
  // Clamped to the slots of lapTimes, so neither the loop nor the laps - 1 index can leave the
  // array.
  const int32_t laps = car ? std::clamp(car->race.lapsDone, 0, kRaceLapSlots) : 0;
  switch (gGameSetup.splitTimes) {
    case 1:
      *label = kTextLapRecord;
      *ticks = gGameSetup.lapRecords[0];
      return true;
    case 2: {
      *label = kTextBestLap;
      // The start value loses to any shorter lap: 5000, 4800 and 4900 give 4800. With no lap done
      // the gauge shows 0 instead of it.
      int32_t best = kBestLapStart;
      for (int32_t i = 0; i < laps; ++i) best = std::min(best, car->race.lapTimes[i]);
      *ticks = laps > 0 ? best : 0;
      return true;
    }
    case 3:
      *label = kTextLastLap;
      *ticks = laps > 0 ? car->race.lapTimes[laps - 1] : 0;
      return true;
    default:
      // No label and no time for other values: the gauge shows nothing.
      return false;
  }
}

void HMultiTime::Format(int32_t label, int32_t ticks, char out[16]) {
  const bool record = label == kTextLapRecord || label == kTextTrackRecord;
  // Only record labels get the placeholder, from 230400 ticks upwards; a lap time or time limit of
  // that length is still formatted as a time.
  if (record && (ticks <= 0 || ticks >= kNoRecordFrom)) {
    std::snprintf(out, 16, "%s", kNoRecordText);
    return;
  }
  HudUtil_FormatTime(ticks, out, false);
}

void HMultiTime::Draw() {
  if (!HudLayout_ShowSplitTimes() || !IsVisible()) return;
  int32_t label = 0, ticks = 0;
  if (!Choose(&label, &ticks)) return;
  Format(label, ticks, text_);
  DrawTexts(HudGauge_Text(label), text_);
}
