// The replay control bar and the replay save panel.
//
// HReplay: seven small icon buttons at the bottom centre of the display
// while a replay plays back (next camera, stop, pause or play, stop, speed,
// results, save), or four in a network race while the local player watches
// the others after finishing (next camera, previous car, next car,
// results).  The bar fades in while the pointer is over it and fades out 40
// input passes after the pointer left it; a button shows its tooltip after
// the pointer rested on it for 40 passes.  A press gives the button's
// result code once until the button sees another event.
// HReplaySave: a 500 x 325 panel where the player types a name (at most 11
// characters) and saves the replay as "<name>.rpl" in the save folder,
// asking first when that file exists.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/common/hud/hud_overlay.h"
#include "game/common/hud/hud_panel.h"

class HGraphicVisual;
class HTextVisual;

enum : int32_t {
  kHudTextSaveTitle = 18136,
  kHudTextSave = 18137,
  kHudTextCancel = 18138,
  kHudTextSaveHint = 18170,
  // The bar's tooltips.
  kHudTextTipCamera = 18147,
  kHudTextTipStop = 18148,
  kHudTextTipPause = 18149,
  kHudTextTipSpeed = 18150,
  kHudTextTipResults = 18151,
  kHudTextTipSave = 18152,
  kHudTextTipPreviousCar = 18163,
  kHudTextTipNextCar = 18164,
  kHudTextTipPlay = 18173,
  kHudTextTipStopExit = 18194,
};

constexpr int32_t kHudReplayButtons = 7;
constexpr int32_t kHudReplayIdle = 40;
constexpr int32_t kHudReplayButtonW = 21, kHudReplayButtonH = 18;
constexpr int32_t kHudReplayNameChars = 11;

class HReplay : public HTray {
 public:
  explicit HReplay(bool network);
  ~HReplay() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  void SetRect(int32_t width, int32_t height, int32_t underlineOffset) override;
  void SetForcedShown() { forced_ = true; }
  void ClearForcedShown() {
    forced_ = false;
    idle_ = 0;
  }
  bool IsForcedShown() const { return forced_; }
  void SetPaused() { paused_ = true; }
  void ClearPaused() { paused_ = false; }
  bool IsPaused() const { return paused_; }
  bool IsNetwork() const { return network_; }
  int32_t Speed() const { return speed_; }
  int32_t Idle() const { return idle_; }
  int32_t Hover(int32_t k) const { return hover_[k]; }
  void GetButton(int32_t k, int32_t* x, int32_t* y) const {
    *x = pos_[k][0];
    *y = pos_[k][1];
  }
  // The icon element of the sheet frame `frame` (null for a frame the bar
  // does not use).
  HGraphicVisual* Icon(int32_t frame);

 private:
  bool Shown(int32_t k) const { return !network_ || (k != 3 && k != 4 && k != 6); }
  HGraphicVisual* ButtonIcon(int32_t k);
  int32_t TooltipId(int32_t k) const;
  int32_t Press(int32_t k);

  std::unique_ptr<HGraphicVisual> icons_[11];
  std::unique_ptr<HTextVisual> tip_;
  int32_t hover_[kHudReplayButtons] = {};
  int32_t idle_ = 0;
  int32_t speed_ = 5;
  bool forced_ = false, network_, paused_ = false;
  int32_t pos_[kHudReplayButtons][2] = {};
  int32_t tipX_ = 0, tipY_ = 0;
  static bool latch_[kHudReplayButtons];
};

class HReplaySave : public HBillBoard {
 public:
  HReplaySave();
  ~HReplaySave() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  // Writes the replay under the typed name; false when the file exists and
  // force is false, or when it cannot be written.
  bool SaveConfirmed(bool force);
  HTextEntryVisual* Entry() { return entry_.get(); }
  HButtonVisual* SaveButton() { return save_.get(); }
  HButtonVisual* CancelButton() { return cancel_.get(); }
  // "<save folder><name>.rpl".
  std::string Path() const;

 private:
  void Layout();
  // Why the typed name cannot be a replay's file name, else null.
  const char* NameRefusal() const;
  // False when refused: the reason is reported and shown in the hint's place
  // until the next typed character.
  bool NameUsable();
  std::unique_ptr<HTextEntryVisual> entry_;
  std::unique_ptr<HButtonVisual> save_, cancel_;
  std::unique_ptr<HTextVisual> hint_;
  std::string refusal_;
};
