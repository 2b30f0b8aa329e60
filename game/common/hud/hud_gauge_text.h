// The text gauges: gear, digital speed, digital revs, race time and the
// second time (split, lap or record), each a tray split by its underline
// into a value line and a label line.  Sizes, positions, fonts and colours
// come from the HUD layout store; each gauge shows only under its display
// option.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"

// Texts of "hud.loc" the text gauges show.
enum : int32_t {
  kTextGearLabel = 10,
  kTextKmh = 11,
  kTextTimeLabel = 18,
  kTextMph = 20,
  kTextTrackRecord = 21,
  kTextLapRecord = 22,
  kTextBestLap = 23,
  kTextLastLap = 24,
  kTextRevs = 18144,
  kTextGearReverse = 18145,
  kTextGearNeutral = 18146,
  kTextTimeLimit = 18172,
};

constexpr uint32_t kGaugeWarningRed = 0xCCFF0000u;
constexpr int32_t kTimeFlashFrames = 16;
constexpr int32_t kBestLapStart = 359999;
// A record time of an hour or more is an empty entry's stand-in.
constexpr int32_t kNoRecordFrom = 60 * 60 * 64;
constexpr const char* kNoRecordText = "--:--.--";

class HComboTextVisual : public HTray {
 public:
  HComboTextVisual(HudElement element, bool valueWidthCache);
  void MoveTo(int32_t x, int32_t y) override;
  void SetRect(int32_t w, int32_t h);
  void ApplyLayout() override;
  void DrawTexts(const char* label, const char* value);
  HTextVisual& Label() { return *label_; }
  HTextVisual& Value() { return *value_; }

 protected:
  // Size from the layout store, the live position, then the colours.
  void Relayout();
  HudElement element_;
  std::unique_ptr<HTextVisual> label_, value_;
};

class HGear : public HComboTextVisual {
 public:
  HGear() : HComboTextVisual(kHudGear, false) {}
  void Draw() override;
  void ApplyLayout() override { Relayout(); }
};

class HSpeed : public HComboTextVisual {
 public:
  HSpeed() : HComboTextVisual(kHudDigitalSpeed, true) {}
  void Draw() override;
  void ApplyLayout() override { Relayout(); }
  // The three digits of a speed (v in metres per second); "999" above.
  static void Format(float v, int32_t units, char out[4], int32_t* label);

 private:
  char text_[4] = "000";
};

class HTachDigital : public HComboTextVisual {
 public:
  HTachDigital() : HComboTextVisual(kHudDigitalTach, true) {}
  void Draw() override;
  void ApplyLayout() override { Relayout(); }
  static void Format(float rpm, char out[8]);

 private:
  char text_[8] = "0000";
};

class HTime : public HComboTextVisual {
 public:
  HTime() : HComboTextVisual(kHudRaceTime, true) {}
  void Draw() override;
  void ApplyLayout() override { Relayout(); }
  void Flash();
  void AddPenalty() { ++penalties_; }
  void ResetPenalties() { penalties_ = 0; }
  int32_t FlashCounter() const { return flash_; }
  // The time shown for the local car at the race tick, penalties added.
  int32_t ShownTime() const;

 private:
  char text_[16] = "";
  int32_t flash_ = 0;
  int32_t penalties_ = 0;
};

class HMultiTime : public HComboTextVisual {
 public:
  HMultiTime() : HComboTextVisual(kHudSplitTimes, true) {}
  void Draw() override;
  void ApplyLayout() override { Relayout(); }
  // The label and time (ticks) the gauge shows; false when it shows nothing.
  static bool Choose(int32_t* label, int32_t* ticks);
  // The value text of a label and time: a record that the race holds none
  // of (0, or the empty entry's time of an hour and more) reads
  // kNoRecordText, never a time.
  static void Format(int32_t label, int32_t ticks, char out[16]);

 private:
  char text_[16] = "";
};
