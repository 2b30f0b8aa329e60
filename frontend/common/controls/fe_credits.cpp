// The scrolling credits; see fe_credits.h.
#include "frontend/common/controls/fe_credits.h"

#include <cctype>

namespace {
int32_t gSpeed = 1;
// A line that says it is shorter than this still takes this much room, so
// the scroll never loops on a line of height 0.
int32_t Height(const CreditsLineHeight& height, int32_t id) {
  const int32_t h = height ? height(id) : kCreditsMinLineHeight;
  return h < kCreditsMinLineHeight ? kCreditsMinLineHeight : h;
}
}  // namespace

int32_t Credits_SpeedFromButtons(bool backPressed, bool forwardPressed) {
  if (backPressed) return -3;
  if (forwardPressed) return 3;
  return 1;
}

void Credits_SetScrollSpeed(int32_t speed) { gSpeed = speed; }
int32_t Credits_GetScrollSpeed() { return gSpeed; }

int32_t Credits_WrapLine(int32_t id) {
  if (id < kCreditsFirstLine) return id + kCreditsWrap;
  if (id > kCreditsLastLine) return id - kCreditsWrap;
  return id;
}

bool Credits_IsCheatLine(const char* text) {
  if (!text) return false;
  const char* a = text;
  const char* b = kCreditsCheatLine;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

void FECreditsScroll::Start(uint32_t now) {
  first_ = kCreditsFirstLine;
  offset_ = 0;
  lastStep_ = now;
}

void FECreditsScroll::Update(uint32_t now, int32_t speed, const CreditsLineHeight& height) {
  if (now - lastStep_ <= static_cast<uint32_t>(kCreditsStepTicks)) return;
  lastStep_ = now;
  offset_ += speed;
  // Whole lines scrolled past move the first line on; scrolled back, the
  // line before it comes in.  Each pass moves at least 12 pixels, so a
  // speed of any size ends.
  for (int32_t h = Height(height, first_); offset_ > h; h = Height(height, first_)) {
    offset_ -= h;
    first_ = Credits_WrapLine(first_ + 1);
  }
  for (int32_t h = Height(height, first_); offset_ < -h; h = Height(height, first_)) {
    offset_ += h;
    first_ = Credits_WrapLine(first_ - 1);
  }
}
