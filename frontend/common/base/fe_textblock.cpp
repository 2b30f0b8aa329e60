#include "frontend/common/base/fe_textblock.h"

#include <algorithm>
#include <cmath>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/app/install_paths.h"

namespace {

constexpr int kInstallPathFrontendArt = 37;
constexpr const char* kGlintSheet = "weeicons.fsh";
constexpr const char* kGlintShape = "GLNT";
// The first line's guess is limit / 8 + 10 characters; later guesses add
// 10 to the previous line's length.
constexpr float kGuessPixelsPerChar = 8;
constexpr int64_t kGuessSlack = 10;
// Widths beyond this are taken as it (the guess stays a sane size).
constexpr float kMaxWidth = 1.0e6f;
// Pixels between lines beyond the measured height.
constexpr float kLineGap = 2;
// Letters that reach the font's top and its bottom.
constexpr const char* kFullHeightLetters = "|Agjpqy";
// The glint is drawn this far left of the appearing character.
constexpr float kGlintLead = 18;

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void FEText_Measure(FEFont* font, const char* text, float* left, float* width, float* height) {
  *left = *width = *height = 0;
  FEDrawSink* sink = FEDraw_Sink();
  if (!font || !sink || !text) return;
  float top = 0;
  sink->SetFontScale(font, 1, 1);
  sink->MeasureText(font, text, left, &top, width, height);
}

void FETextBlock::Init(FEFont* font, const char* text, float width, bool reveal) {
  Destroy();
  font_ = font;
  limit_ = std::isfinite(width) ? std::clamp(width, 0.0f, kMaxWidth) : 0.0f;
  std::string t = text ? text : "";
  while (!t.empty() && Blank(t.back())) t.pop_back();

  const int64_t end = int64_t(t.size());
  int64_t guess = int64_t(limit_ / kGuessPixelsPerChar) + kGuessSlack;
  float lastHeight = 0;
  // A line's measured height is its ink's: a last line without tall or
  // deep letters would space every line by less than the others' ink and
  // draw them over each other.  The step is never below the font's full
  // height, the ink of its tallest and deepest letters together.
  float full = 0;
  if (end > 0) {
    float fullLeft = 0, fullWidth = 0;
    FEText_Measure(font_, kFullHeightLetters, &fullLeft, &fullWidth, &full);
  }
  int64_t s = 0;
  while (s < end) {
    int64_t c;
    bool measure = true;
    if (end - s < guess) {
      c = end;
    } else {
      c = s + guess;
      if (c < end && !Blank(t[size_t(c)])) {
        while (c > s && !Blank(t[size_t(c - 1)])) --c;  // back over the word
        while (c > s && Blank(t[size_t(c - 1)])) --c;   // and the blanks before it
      }
      if (c == s) {
        c = s + guess;
        measure = false;
      }
    }
    float left = 0, w = 0, h = 0;
    if (measure) {
      FEText_Measure(font_, t.substr(size_t(s), size_t(c - s)).c_str(), &left, &w, &h);
      while (w >= limit_) {
        int64_t back = c;
        while (back > s && Blank(t[size_t(back - 1)])) --back;
        while (back > s && !Blank(t[size_t(back - 1)])) --back;
        while (back > s && Blank(t[size_t(back - 1)])) --back;
        if (back == s) break;  // one word too wide: it stays whole
        c = back;
        FEText_Measure(font_, t.substr(size_t(s), size_t(c - s)).c_str(), &left, &w, &h);
      }
      if (w < limit_) widest_ = std::max(widest_, w);
    } else {
      FEText_Measure(font_, t.substr(size_t(s), size_t(c - s)).c_str(), &left, &w, &h);
    }
    lastHeight = std::max(h, full);
    lines_.push_back(t.substr(size_t(s), size_t(c - s)));
    height_ += lastHeight + kLineGap;
    lineHeight_ = lastHeight + kLineGap;
    guess = (c - s) + kGuessSlack;
    s = c;
    if (s < end && Blank(t[size_t(s)])) ++s;  // the blank that ended the line
  }

  if (reveal && !FEMachine_IsLite()) {
    const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
    glintSheet_ = std::string(dir ? dir : "") + kGlintSheet;
    FEShapeCache_Load(glintSheet_.c_str());
    FEShapeCache_UploadTextures();
    glint_ = FEShapeCache_FindShape(glintSheet_.c_str(), kGlintShape);
  }
}

void FETextBlock::Destroy() {
  if (!glintSheet_.empty()) FEShapeCache_Release(glintSheet_.c_str());
  glintSheet_.clear();
  glint_ = nullptr;
  lines_.clear();
  height_ = widest_ = lineHeight_ = 0;
}

const char* FETextBlock::GetLine(int32_t index) const {
  if (index < 0 || int64_t(index) >= int64_t(lines_.size())) return "";
  return lines_[size_t(index)].c_str();
}

void FETextBlock::Draw(float x, float y, uint32_t colour, int32_t align, bool reveal, int32_t revealStart,
                       int32_t revealClock) const {
  const float anchor = align == kFEAlignCentre ? x + limit_ / 2 : align == kFEAlignRight ? x + limit_ : x;
  int64_t count = 0, phase = 0;
  if (reveal) {
    const int64_t elapsed = std::max<int64_t>(0, int64_t(revealClock) - revealStart);
    count = elapsed / kFETextRevealTicks;
    phase = elapsed % kFETextRevealTicks;
  }
  for (const std::string& line : lines_) {
    const int64_t length = int64_t(line.size());
    if (!reveal || count >= length) {
      FEDraw_AddText(font_, anchor, y, align, colour, line.c_str(), 1, 1);
      count -= length;
    } else {
      if (count > 0) DrawRevealing(line, anchor, y, colour, align, int32_t(count), int32_t(phase));
      break;
    }
    y += lineHeight_;
  }
}

void FETextBlock::DrawRevealing(const std::string& line, float anchorF, float y, uint32_t colour, int32_t align,
                                int32_t count, int32_t phase) const {
  const std::string drawn = line.substr(0, size_t(count - 1));
  const std::string appearing = line.substr(size_t(count - 1), 1);
  const float anchor = std::trunc(anchorF);
  float left = 0, drawnWidth = 0, h = 0;
  FEText_Measure(font_, drawn.c_str(), &left, &drawnWidth, &h);
  float restLeft = 0, w = 0;
  const std::string rest = size_t(count + 1) < line.size() ? line.substr(size_t(count + 1)) : std::string();
  FEText_Measure(font_, rest.c_str(), &restLeft, &w, &h);
  float drawnX = anchor, charX = anchor;
  if (align == kFEAlignCentre) {
    drawnX = anchor - restLeft / 2;
    charX = anchor + drawnWidth / 2;
  } else if (align == kFEAlignRight) {
    drawnX = anchor - restLeft;
    charX = anchor;
  } else {
    charX = anchor + drawnWidth - 1;
  }
  drawnX = std::trunc(drawnX);
  charX = std::trunc(charX);
  if (!drawn.empty()) FEDraw_AddText(font_, drawnX, y, align, colour, drawn.c_str(), 1, 1);
  if (FEMachine_IsLite() || !glint_) return;
  FEDraw_BeginMask();
  FEDraw_AddText(font_, charX, y, kFEAlignLeft, FEColour_ScaleAlpha(colour, phase * 255 / kFETextRevealTicks),
                 appearing.c_str(), 1, 1);
  FEDraw_BeginMasked();
  FEDraw_AddShape(glint_, charX - kGlintLead, y, FEColour_WhiteAlpha(int32_t(colour >> 24)), 0, false);
  FEDraw_EndMask();
}
