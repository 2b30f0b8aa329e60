// The scrolling credits: the credits screen's speed from its two hold
// buttons, and the scroll state the credits movie circle steps and draws
// (lines are frontend strings 6000 to 6467, wrapping round).  The extra line
// of cheat 6 follows one fixed line of our own credits.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>

constexpr int32_t kCreditsFirstLine = 6000;
constexpr int32_t kCreditsLastLine = 6467;
constexpr int32_t kCreditsWrap = kCreditsLastLine - kCreditsFirstLine;  // 467
// Ticks that must pass (more than this many) between two scroll steps.
constexpr int32_t kCreditsStepTicks = 4;
constexpr int32_t kCreditsMinLineHeight = 12;
// The credits line the cheat's extra line follows (compared without case),
// and the extra line.
constexpr const char* kCreditsCheatLine = "Corvane test drivers";
constexpr const char* kCreditsCheatExtra = "(my cat's name is mittens)";
constexpr int32_t kCreditsCheatExtraHeight = 10;

// -3 while the back button is held, else 3 while the forward one is, else 1.
int32_t Credits_SpeedFromButtons(bool backPressed, bool forwardPressed);
// The speed the credits circles scroll at (pixels per step); 1 to start.
void Credits_SetScrollSpeed(int32_t speed);
int32_t Credits_GetScrollSpeed();
// A line id brought back into 6000..6467 (below adds 467, above takes 467).
int32_t Credits_WrapLine(int32_t id);
// True when the text is the cheat's line (ASCII case ignored).
bool Credits_IsCheatLine(const char* text);

// The heights the scroll needs: a line's height in pixels by its id.
using CreditsLineHeight = std::function<int32_t(int32_t id)>;

class FECreditsScroll {
 public:
  // Offset 0, first line 6000, last step at `now`.
  void Start(uint32_t now);
  // When more than 4 ticks passed since the last step: the offset grows by
  // the speed and the first line moves on (or back) past whole lines.
  void Update(uint32_t now, int32_t speed, const CreditsLineHeight& height);
  int32_t FirstLine() const { return first_; }
  int32_t Offset() const { return offset_; }

 private:
  int32_t first_ = kCreditsFirstLine;
  int32_t offset_ = 0;
  uint32_t lastStep_ = 0;
};
