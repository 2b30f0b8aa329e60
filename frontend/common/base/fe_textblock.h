// FETextBlock: a text laid out in lines no wider than a width limit, drawn
// left-aligned, centred or right-aligned, whole or revealed one character
// every kFETextRevealTicks ticks with a glint sprite shining inside the
// character that is appearing.
//
// Lines break at blanks: each line starts from a guess of its length in
// characters (the limit / 8 + 10 for the first, the previous line's length
// + 10 after it), falls back to the word boundary before the guess and then
// word by word until it measures narrower than the limit.  A word that
// alone is too wide stays whole on its own line (wider than the limit); a
// guess that holds no blank at all is cut at the guess.  The blank that ends
// a line is dropped.  Texts are measured through the draw list's sink at
// scale 1.  Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FEFont;
struct FEShape;

// Ticks per revealed character.
constexpr int32_t kFETextRevealTicks = 3;

class FETextBlock {
 public:
  FETextBlock() = default;
  ~FETextBlock() { Destroy(); }
  FETextBlock(const FETextBlock&) = delete;
  FETextBlock& operator=(const FETextBlock&) = delete;

  // Lays the text out (a null text is empty).  With reveal on a machine
  // that is not lite, holds the glint of the art folder's "weeicons.fsh".
  void Init(FEFont* font, const char* text, float width, bool reveal);
  // Releases the glint's sheet and forgets the lines.
  void Destroy();

  int32_t GetLineCount() const { return int32_t(lines_.size()); }
  // The sum of the line heights (each the measured height + 2).
  float GetHeight() const { return height_; }
  // The widest line that measured narrower than the limit.
  float GetWidestLine() const { return widest_; }
  float GetLineHeight() const { return lineHeight_; }
  float GetWidthLimit() const { return limit_; }
  // "" past the end.
  const char* GetLine(int32_t index) const;
  FEFont* GetFont() const { return font_; }

  // align: kFEAlignLeft, kFEAlignCentre (each line centred on x + limit /
  // 2) or kFEAlignRight (ending at x + limit).  With reveal, the characters
  // shown are (revealClock - revealStart) / kFETextRevealTicks.
  void Draw(float x, float y, uint32_t colour, int32_t align, bool reveal, int32_t revealStart,
            int32_t revealClock) const;

 private:
  void DrawRevealing(const std::string& line, float anchor, float y, uint32_t colour, int32_t align, int32_t count,
                     int32_t phase) const;

  FEFont* font_ = nullptr;
  float height_ = 0;
  float widest_ = 0;
  float limit_ = 0;
  float lineHeight_ = 0;
  std::string glintSheet_;
  FEShape* glint_ = nullptr;
  std::vector<std::string> lines_;
};

// The text's extent at scale 1 through the draw list's sink (0 without a
// font or a sink).
void FEText_Measure(FEFont* font, const char* text, float* left, float* width, float* height);
