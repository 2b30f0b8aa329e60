// The panels of the player's decisions during a race, each a 500 x 325
// HBillBoard: HPause (continue, restart, quit choices), HExit (watch the
// replay, leave the game, leave the race, back), HYesNoOverlay (one or two
// question lines with Yes and No) and HInfo (a message that closes itself
// 640 ticks after it opened; with its continue flag the space bar closes it
// too).  Buttons are drawn and answer clicks only while a panel is fully
// shown.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_panel.h"

constexpr int32_t kHudPanelWidth = 500;
constexpr int32_t kHudPanelHeight = 325;
constexpr int32_t kHudButtonWidth = 142;
constexpr int32_t kHudButtonHeight = 19;

// HUD text table ids of these panels.
enum : int32_t {
  kHudTextWatchReplay = 18102,
  kHudTextLeaveGame = 18103,
  kHudTextLeaveRace = 18104,
  kHudTextBack = 18105,
  kHudTextQuitTitle = 18106,
  kHudTextContinue = 18108,
  kHudTextRestart = 18109,
  kHudTextQuitChoices = 18110,
  kHudTextPauseTitle = 18128,
  kHudTextYes = 18141,
  kHudTextNo = 18142,
  kHudTextInfoTitle = 18157,
  kHudTextQuestionTitle = 18174,
};

// The top of row `row` of a column of `rows` rows `step` apart, centred on
// a display `displayHeight` high.
int32_t HudPanel_ButtonRowTop(int32_t displayHeight, int32_t rows, float step, int32_t row);

class HPause : public HBillBoard {
 public:
  HPause();
  ~HPause() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  HButtonVisual* Button(int32_t i) { return buttons_[i].get(); }

 private:
  std::unique_ptr<HButtonVisual> buttons_[3];  // continue, restart, quit choices
};

class HExit : public HBillBoard {
 public:
  HExit();
  ~HExit() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  HButtonVisual* Button(int32_t i) { return buttons_[i].get(); }

 private:
  std::unique_ptr<HButtonVisual> buttons_[4];  // watch replay, leave game, leave race, back
};

class HYesNoOverlay : public HBillBoard {
 public:
  HYesNoOverlay();
  ~HYesNoOverlay() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  // String ids of the two question lines; -1 leaves a line empty.
  void SetLines(int32_t first, int32_t second) {
    lines_[0] = first;
    lines_[1] = second;
  }
  int32_t Line(int32_t i) const { return lines_[i]; }
  HButtonVisual* Yes() { return yes_.get(); }
  HButtonVisual* No() { return no_.get(); }

 private:
  std::unique_ptr<HTextVisual> text_[2];
  std::unique_ptr<HButtonVisual> yes_, no_;
  int32_t lines_[2] = {-1, -1};
};

class HInfo : public HBillBoard {
 public:
  explicit HInfo(bool continueFlag);
  ~HInfo() override;
  void Draw() override;
  // The text must outlive its showing (texts of the HUD table do).
  void SetMessage(const char* text);
  const char* Message() const { return message_; }

 private:
  std::unique_ptr<HTextVisual> text_;
  const char* message_ = "";
};
