// The frontend's decoration: shaded primitives over the draw list (drop
// shadows, sunken and raised frames, bevels, gloss and highlight fills,
// outer glows, gauge bars, letter-spaced text) and five self-timed animators
// (a glint line, a glint box, circle sparkles, floating texts and an oval
// highlight).
//
// Colours are fixed ARGB shades scaled by the caller's alpha
// (FEColour_ScaleAlpha), so a whole screen fades by passing one alpha down.
// Everything is queued at the draw list's current depth.  Without shaded
// translucency (FEMachine_NoShading) the shadows, frames, bevels and the
// animators draw nothing and a gloss panel becomes a black outline; on a lite
// machine (FEMachine_IsLite) the sparkles and the oval load no sheet and draw
// nothing.
//
// Time is the frontend's tick clock (FERT_Ticks); random choices come from
// the decoration's own generator, seeded by FEDecor_Seed.  An area without
// width or height draws nothing.  Main thread only.
#pragma once

#include <cstdint>

struct FEFont;
struct FEShape;

// Seeds the decoration's generator (every animator draws from it).
void FEDecor_Seed(uint32_t seed);
// A number in lo..hi, both included (lo when hi < lo).
int32_t FEDecor_Random(int32_t lo, int32_t hi);

// Shaded primitives.  x, y, width, height in screen pixels; alpha 0..255;
// band is the width of a frame's bands.
void FEDraw_DropShadow(float x, float y, float w, float h, int32_t alpha, float dx, float dy);
void FEDraw_SunkenFrame(float x, float y, float w, float h, int32_t alpha, float band);
void FEDraw_RaisedFrame(float x, float y, float w, float h, int32_t alpha, float band);
void FEDraw_RowBevel(float x, float y, float w, float h, int32_t alpha, float band);
void FEDraw_BevelGradientBox(float x, float y, float w, float h, int32_t alpha, float band);
void FEDraw_GlossPanel(float x, float y, float w, float h, int32_t alpha);
void FEDraw_HighlightFill(float x, float y, float w, float h, int32_t alpha);
void FEDraw_HighlightBevel(float x, float y, float w, float h, int32_t alpha, float band);
void FEDraw_OuterGlow(float x, float y, float w, float h, int32_t alpha, float band);

// A bar filled from startPercent to endPercent of the width between left and
// right, in a gradient colour1 (0 %), colour2 (50 %), colour3 (100 %); with
// colour3 0 the gradient runs colour1, their blend, colour2.  `reverse` fills
// from the right; `shadow` adds a drop shadow under a bar wider than 4.
void FEDraw_GaugeBar(float startPercent, float endPercent, float left, float top, float right, float bottom,
                     uint32_t colour1, uint32_t colour2, uint32_t colour3, int32_t alpha, bool shadow,
                     bool reverse);
// Letters queued one by one, `spacing` pixels apart on top of their own
// extents.  Here align 1 ends the text at x (or y when vertical) and align 2
// centres it; anything else starts it there.
void FEDraw_SpacedText(FEFont* font, float x, float y, uint32_t colour, const char* text, float spacing,
                       int32_t align, bool vertical);

// A line that drifts across an area, now and then crossed by a glint.
// SetArea gives the area and orientation of lines initialised next: a
// horizontal line runs from x0 to x1 and drifts between y0 and y1.
void FEGlintLine_SetArea(float x0, float y0, float x1, float y1, bool horizontal);
struct FEGlintLine {
  void Init();
  void Draw(uint32_t colour);

  float position = 0, rangeStart = 0, rangeEnd = 0;
  int32_t period = 1, lastTick = 0;
  bool forward = true, horizontal = true;
  float lineStart = 0, lineLength = 0;
  float areaX0 = 0, areaY0 = 0, areaX1 = 0, areaY1 = 0;
  bool glintRunning = false;
  float glintLead = 0, glintLength = 0, glintSpeed = 0;
  int32_t glintDirection = 1;
  float glintStart = 0, glintEnd = 0;
  int32_t glintTick = 0, glintDelay = 0;
};

// An outline with two glints running round it from a starting corner to the
// opposite one.  Kinds: 0 no glints; 1 top left, 2 top right, 3 bottom
// left, 4 bottom right; 5 a random corner for each glint.
struct FEGlintBox {
  static constexpr int32_t kNone = 0, kTopLeft = 1, kTopRight = 2, kBottomLeft = 3, kBottomRight = 4,
                           kRandom = 5;
  void Init(uint32_t colour, int32_t width, int32_t height, int32_t kind);
  // Draws at (x, y); a glint starts only while mayStart is set.
  void Draw(float x, float y, int32_t alpha, bool mayStart);
  // The glints' length: min((width + height) / 5, width - 1, height - 1).
  int32_t GlintLength() const;

  int32_t width = 0, height = 0, kind = 0;
  uint32_t colour = 0;
  bool running = false;
  int32_t startTick = 0, period = 0, corner = 0;
};

// A circle that flashes through five frames at a random point of a grid.
struct FECircleSparkle {
  void Init();
  void ReleaseSheet();
  // ys and xs: the grid's coordinates (counts at most 4096 are used).
  void UpdateAndDraw(uint32_t colour, const int32_t* ys, int32_t yCount, const int32_t* xs, int32_t xCount);

  bool active = false, holdsSheet = false;
  int32_t frame = 0, yEntry = 0, xEntry = 0, startTick = 0, delay = 0;
};
// Users of the shared circle sheet (for tests).
int32_t FECircleSparkle_Users();

// A text that fades in at a random place of an area, then fades out while
// its letters spread apart.  SetArea gives the area of texts initialised
// next.
void FEFloatingText_SetArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
struct FEFloatingText {
  void Init();
  void UpdateAndDraw(const char* text, uint32_t colour, FEFont* const* fonts, int32_t fontCount);
  // Level (0..1) and letter spacing at fraction f of the duration.
  static void Look(float f, float* level, int32_t* spacing);

  bool active = false, vertical = false;
  int32_t align = 0, duration = 0, x = 0, y = 0, startTick = 0, delay = 0;
  FEFont* font = nullptr;
  int32_t areaX0 = 0, areaY0 = 0, areaX1 = 0, areaY1 = 0;
};

// A white oval that grows from the screen point (320, 273) and fades.
struct FEOvalHighlight {
  void Init();
  void Release();
  void Draw(int32_t alpha);

  const FEShape* shape = nullptr;
  bool running = false, loaded = false;
  int32_t startTick = 0, period = 0;
};

// The sheets the animators load, under the art folder.
constexpr const char* kFECircleSheet = "circles.fsh";
constexpr const char* kFEOvalSheet = "ovalhilt.fsh";
