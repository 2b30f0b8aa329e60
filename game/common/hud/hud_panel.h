// The modal panels' base and their clickable elements.
//
// HBillBoard: a box centred on the display, a 22-pixel title bar at its
// top, a 22-pixel footer bar one bar height above its bottom and a
// translucent body between them.  It opens by growing from a 40-pixel strip
// to its full height (a fifth of the height a frame), closes by shrinking
// back, plays front-end sound 4 as it starts to open or close, and with
// auto-close on starts closing in the first frame drawn more than 640 race
// ticks after it opened.  HButtonVisual: a filled rectangle with an outline
// and a centred label that lights up under the pointer; a left-button
// release over it marks it clicked for that one input pass.
// HTextEntryVisual: an amber, sunken button whose label is a text the
// player types (at most 63 characters), with a blinking caret.
//
// The result codes every panel returns to the HUD manager are HudResult.
// Race tick, mouse and sounds come from the race by default; tests inject
// their own.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_overlay.h"

class HTextVisual;

// What a panel's HandleInput asks of the HUD manager (0: nothing).
enum HudResult : int32_t {
  kHudResultNone = 0,
  kHudResultResume = 2,         // pause: continue; cheat panel buttons
  kHudResultRestart = 3,        // pause: restart; mission summary
  kHudResultQuitProgram = 4,    // quit choices: leave the game (asks first)
  kHudResultLeaveRace = 5,      // quit choices: leave the race
  kHudResultReplayCamera = 6,   // replay bar, positions 0 to 6
  kHudResultReplayStop = 7,
  kHudResultReplayPause = 8,    // also the manager's own "resume/pause"
  kHudResultReplayStop2 = 9,
  kHudResultReplaySpeed1 = 10,  // 10 to 13: the four replay speeds
  kHudResultReplaySpeed2 = 11,
  kHudResultReplaySpeed3 = 12,
  kHudResultReplaySpeed4 = 13,
  kHudResultReplayResults = 14,
  kHudResultReplaySaveAsk = 15,
  kHudResultReplaySaved = 16,
  kHudResultReplayOverwriteAsk = 17,
  kHudResultReplaySaveCancel = 18,
  kHudResultWatchReplay = 21,
  kHudResultNextCar = 22,       // replay bar in a network race
  kHudResultPreviousCar = 23,
  kHudResultQuitToPause = 24,   // quit choices: back
  kHudResultContinue = 25,      // space bar on a panel with the continue flag
  kHudResultPauseToQuit = 26,   // pause: quit choices
  kHudResultYes = 28,
  kHudResultNo = 29,
};
static_assert(kHudResultContinue == kResultContinue);

// Texts of the panels (HUD text table ids).
enum : int32_t {
  kHudTextFooterLeft = 18100,
  kHudTextFooterContinue = 18101,
};

struct HudPanelEnv {
  int32_t (*tick)() = nullptr;                                      // race tick (1/64 s)
  void (*mouse)(int32_t* x, int32_t* y, bool* leftDown) = nullptr;  // pointer and left button
  void (*sound)(int32_t sample) = nullptr;                          // a front-end sound
};
// Null members take the race's own sources.
void HudPanel_SetEnv(const HudPanelEnv& env);
int32_t HudPanel_Tick();
void HudPanel_Mouse(int32_t* x, int32_t* y, bool* leftDown);
void HudPanel_Sound(int32_t sample);
// A text of the HUD text table; "" when the table or the id is missing.
const char* HudPanel_Text(int32_t id);

constexpr int32_t kHudBarHeight = 22;
constexpr int32_t kHudPanelMinHeight = 40;
constexpr int32_t kHudAutoCloseTicks = 640;
constexpr int32_t kHudSoundPanel = 4;
constexpr int32_t kHudSoundButton = 9;
constexpr int32_t kHudEntryBuffer = 64;

class HBillBoard : public HOverlay {
 public:
  HBillBoard(int32_t width, int32_t height, const char* leftTitle, const char* rightTitle, bool footerTexts,
             bool continueFlag, bool autoClose);
  ~HBillBoard() override;
  HBillBoard(const HBillBoard&) = delete;
  HBillBoard& operator=(const HBillBoard&) = delete;
  void Draw() override;
  void ApplyLayout() override { Layout(width_, height_, kHudBarHeight); }
  bool IsFinished() override { return state_ == kOverlayHidden; }
  void SetState(int32_t state) override;
  virtual void SetPanelSize(int32_t width, int32_t height) { Layout(width, height, kHudBarHeight); }

  // Top-left corner of the full-size panel.
  void GetOrigin(int32_t* x, int32_t* y) const;
  void SetAutoClose(bool on) { autoClose_ = on; }
  bool AutoClose() const { return autoClose_; }
  int32_t CurrentHeight() const { return curHeight_; }
  void SetRightTitle(const char* text) { rightTitle_ = text; }

 protected:
  void Layout(int32_t w, int32_t h, int32_t bar);
  // Visible, not fading: the state in which elements are drawn and hit.
  bool FullyShown() const { return state_ == kOverlayShown; }

  int32_t width_, height_;
  int32_t bar_ = kHudBarHeight;
  float title_[16] = {}, footer_[16] = {}, body_[16] = {};
  int32_t curWidth_, curHeight_;
  int32_t step_;
  const char* leftTitle_;
  const char* rightTitle_;
  std::unique_ptr<HTextVisual> titleLeft_, titleRight_, footerLeft_, footerRight_;
  bool footerTexts_;
  int32_t sweepDir_ = 0, lastSweep_ = 0;
  bool autoClose_;
  int32_t openTick_ = 0;
};

class HButtonVisual : public HVisual {
 public:
  HButtonVisual(int32_t x, int32_t y, int32_t w, int32_t h, const char* label, bool look3d);
  ~HButtonVisual() override;
  HButtonVisual(const HButtonVisual&) = delete;
  HButtonVisual& operator=(const HButtonVisual&) = delete;
  void SetRect(int32_t x, int32_t y, int32_t w, int32_t h);
  // Draws the button and tracks hovering (sound 9 as the pointer enters).
  virtual void Update();
  virtual bool WasClicked() { return clicked_; }
  // A release (kind 1) while hovered marks it clicked; any other call clears.
  void HandleClick(int32_t x, int32_t y, int32_t kind);
  void SetFillColour(uint32_t colour) { fill_ = colour; }
  void SetPressedLook() { pressed_ = true; }
  void SetLabel(const char* label) { label_ = label; }
  void GetLabelEnd(int32_t* x, int32_t* y);
  bool Hovered() const { return hovered_; }
  const float* Quad() const { return quad_; }

 protected:
  float quad_[16] = {};
  float lines_[5][8] = {};
  const char* label_;
  std::unique_ptr<HTextVisual> text_;
  uint32_t fill_ = 0;
  bool hovered_ = false, clicked_ = false, pressed_ = false, look3d_;
};

class HTextEntryVisual : public HButtonVisual {
 public:
  // maxLength is held below the buffer's 64 bytes (one is the terminator).
  HTextEntryVisual(int32_t x, int32_t y, int32_t w, int32_t h, int32_t maxLength);
  ~HTextEntryVisual() override;
  void AppendChar(char c);
  void Backspace();
  void Clear();
  const char* GetText() const { return buffer_; }
  int32_t GetLength() const { return length_; }
  int32_t MaxLength() const { return maxLength_; }
  void Update() override;
  bool WasClicked() override { return IsPointerOver(); }
  bool IsPointerOver();
  bool CaretShown() const { return caretShown_; }

 private:
  std::unique_ptr<HTextVisual> caret_;
  char buffer_[kHudEntryBuffer] = {};
  int32_t length_ = 0, maxLength_;
  int32_t lastBlink_ = 0;
  bool caretShown_ = true;
};
