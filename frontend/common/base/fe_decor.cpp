// The frontend's decoration primitives and animators; see fe_decor.h.
#include "frontend/common/base/fe_decor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/math_rand.h"

namespace {

// One generator feeds all the animators below, so their draws interleave: one draw more or less
// anywhere shifts what the others pick next. Until FEDecor_Seed is called it runs from seed 0.
MathRandState gRandom = [] {
  MathRandState s{};
  MATH_srand_r(&s, 0);
  return s;
}();

// A raw draw of the generator as a non-negative number.
int32_t RandomWord() { return static_cast<int32_t>(MATH_rand_r(&gRandom) & 0x7FFFFFFFu); }

bool Shading() { return !FEMachine_NoShading(); }

int32_t Now() { return FERT_Ticks(); }

// The art folder's entry of the install paths.
constexpr int kInstallPathFrontendArt = 37;

// Folder and file name are joined as they are, so the install path entry has to end in its own
// separator. A null entry leaves the bare file name.
std::string ArtPath(const char* file) {
  const char* dir = InstallPaths_Get(kInstallPathFrontendArt);
  return std::string(dir ? dir : "") + file;
}

// ---- Bands ---------------------------------------------------------------------------

// The colours of one band: at its outer edge and at its inner edge, each at
// its two ends (left and right for the top and bottom bands, top and bottom
// for the left and right ones).
struct Band {
  uint32_t outerA, outerB, innerA, innerB;
};

struct Bands {
  Band top, left, right, bottom;
};

Band Scaled(const Band& b, int32_t alpha) {
  return Band{FEColour_ScaleAlpha(b.outerA, alpha), FEColour_ScaleAlpha(b.outerB, alpha),
              FEColour_ScaleAlpha(b.innerA, alpha), FEColour_ScaleAlpha(b.innerB, alpha)};
}

// Four bands between the rectangle (x0, y0)-(x1, y1) and the same inset by
// `band`; each is one free quad.
void DrawBands(float x0, float y0, float x1, float y1, float band, const Bands& colours, int32_t alpha) {
  // Nothing here limits the band, so callers must keep twice its width within the box's width and
  // height, or the inner corners cross over.
  const float b = band;
  const Band t = Scaled(colours.top, alpha), l = Scaled(colours.left, alpha);
  const Band r = Scaled(colours.right, alpha), m = Scaled(colours.bottom, alpha);
  // Corners go upper left, upper right, lower left, lower right. Neighbouring bands share the
  // slanted edge between an outer and an inner corner, so they meet in a mitre and the translucent
  // colours do not overlap. For a box from 0 to 100 with band 4, the top band spans 0 to 100 at y
  // 0 and 4 to 96 at y 4.
  FEDraw_AddQuad(x0, y0, t.outerA, x1, y0, t.outerB, x0 + b, y0 + b, t.innerA, x1 - b, y0 + b, t.innerB);
  FEDraw_AddQuad(x0, y0, l.outerA, x0 + b, y0 + b, l.innerA, x0, y1, l.outerB, x0 + b, y1 - b, l.innerB);
  FEDraw_AddQuad(x1 - b, y0 + b, r.innerA, x1, y0, r.outerA, x1 - b, y1 - b, r.innerB, x1, y1, r.outerB);
  FEDraw_AddQuad(x0 + b, y1 - b, m.innerA, x1 - b, y1 - b, m.innerB, x0, y1, m.outerA, x1, y1, m.outerB);
}

// Written as !(w > 0) so that a NaN size counts as empty too.
bool Empty(float w, float h) { return !(w > 0) || !(h > 0); }

// ---- Glint box paths -----------------------------------------------------------------

// One leg of a glint's path round the box: a one-pixel row or column from an
// origin in a direction.
struct Leg {
  bool horizontal;
  float originX, originY;  // the pixel edge the leg starts from
  int32_t direction;       // +1 right or down, -1 left or up
  float length;
};

// Queues the part [s0, s1] of a leg with colours c0 at s0 and c1 at s1.
void DrawLegPart(const Leg& leg, float s0, float s1, uint32_t c0, uint32_t c1) {
  // s0 and s1 are distances along the leg, s0 the smaller. On a leg running left or up the
  // rectangle starts at the far end s1 and the colours swap, so each stays at its own distance:
  // origin 110 with the part 0 to 20 gives x 90 to 110, with c0 at the right.
  const float n = s1 - s0;
  if (leg.horizontal) {
    const float left = leg.direction > 0 ? leg.originX + s0 : leg.originX - s1;
    const uint32_t cl = leg.direction > 0 ? c0 : c1, cr = leg.direction > 0 ? c1 : c0;
    FEDraw_AddGouraudRect(left, leg.originY, n, 1, cl, cr, cl, cr);
  } else {
    const float top = leg.direction > 0 ? leg.originY + s0 : leg.originY - s1;
    const uint32_t ct = leg.direction > 0 ? c0 : c1, cb = leg.direction > 0 ? c1 : c0;
    FEDraw_AddGouraudRect(leg.originX, top, 1, n, ct, ct, cb, cb);
  }
}

// The two legs of each glint from a corner of the box at (x, y).
void CornerPaths(int32_t corner, float x, float y, float w, float h, Leg first[2], Leg second[2]) {
  // Index 0 is the glint that sets out along the corner's row, index 1 the one along its column.
  // Both travel w + h pixels to the opposite corner, so they arrive together.
  const bool left = corner == FEGlintBox::kTopLeft || corner == FEGlintBox::kBottomLeft;
  const bool top = corner == FEGlintBox::kTopLeft || corner == FEGlintBox::kTopRight;
  const int32_t across = left ? 1 : -1, down = top ? 1 : -1;
  // Starts are pixel edges, while rows and columns are pixel positions: with x 10 and w 100 the
  // right column is 109, but a leg going left starts from edge 110.
  const float startX = left ? x : x + w, startY = top ? y : y + h;
  const float row = top ? y : y + h - 1, farRow = top ? y + h - 1 : y;
  const float column = left ? x : x + w - 1, farColumn = left ? x + w - 1 : x;
  // Along the corner's row, then down (or up) the far column.
  first[0] = Leg{true, startX, row, across, w};
  second[0] = Leg{false, farColumn, startY, down, h};
  // Down (or up) the corner's column, then along the far row.
  first[1] = Leg{false, column, startY, down, h};
  second[1] = Leg{true, startX, farRow, across, w};
}

// ---- Shared sheets -------------------------------------------------------------------

constexpr int32_t kSparkleFrames = 5;
constexpr int32_t kSparkleFrameTicks = 16;
constexpr int32_t kGridMax = 4096;
// Counts the sparkles that hold the shared sheet. The sheet is loaded when this leaves 0 and
// released when it returns to 0, and the shape pointers below are meaningful only in between.
int32_t gSparkleUsers = 0;
const FEShape* gSparkleShapes[kSparkleFrames] = {};

// The area of glint lines and floating texts initialised next.
struct {
  // The setter fills this and the next Init copies it, so a later change leaves lines already
  // initialised where they are.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool horizontal = true;
} gGlintArea;
struct {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
} gFloatArea;

// The oval's centre on the screen.
constexpr float kOvalCentreX = 320.0f, kOvalCentreY = 273.0f;

}  // namespace

// Restarts the shared sequence. Animators repeat their choices only if they also draw in the same
// order as before.
void FEDecor_Seed(uint32_t seed) { MATH_srand_r(&gRandom, seed); }

// Both ends are included: (5, 9) has a span of 5, and a draw of 13 gives 5 + 13 % 5 = 8. When hi
// is not above lo the answer is lo and the generator does not advance. The span is 64-bit because
// hi - lo + 1 can pass INT32_MAX.
int32_t FEDecor_Random(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  const int64_t span = static_cast<int64_t>(hi) - lo + 1;
  return static_cast<int32_t>(lo + static_cast<int64_t>(MATH_rand_r(&gRandom) % static_cast<uint64_t>(span)));
}

// ---- Shaded primitives ---------------------------------------------------------------

void FEDraw_DropShadow(float x, float y, float w, float h, int32_t alpha, float dx, float dy) {
  // A negative width (and dx) mirrors the shadow to the left of x.
  if (!Shading() || w == 0 || !(h > 0)) return;
  // d is the shade against the box, f the one at the shadow's outer edge, and c the faint one used
  // in the end pieces.
  const uint32_t d = FEColour_ScaleAlpha(0xCC000000u, alpha);
  const uint32_t f = FEColour_ScaleAlpha(0x19000000u, alpha);
  const uint32_t c = FEColour_ScaleAlpha(0x0C000000u, alpha);
  // The side strip and the bottom strip share the slanted edge from (x + w, y + h) to (x + w + dx,
  // y + h + dy), so they join at the corner without a gap.
  FEDraw_AddQuad(x + w, y + dy, d, x + w + dx, y + dy, f, x + w, y + h, d, x + w + dx, y + h + dy, f);
  FEDraw_AddQuad(x + 2 * dx, y + h, d, x + w, y + h, d, x + dx, y + h + dy, f, x + w + dx, y + h + dy, f);
  // In the two end pieces the last vertex is given twice, which makes each quad a triangle.
  FEDraw_AddQuad(x + dx, y + h, c, x + 2 * dx, y + h, d, x + dx, y + h + dy, c, x + dx, y + h + dy, c);
  FEDraw_AddQuad(x + w, y + dy, c, x + w + dx, y + dy, c, x + w, y + 2 * dy, d, x + w, y + 2 * dy, d);
}

// Dark bands at the top and left with light ones at the right and bottom make the box look pressed
// in. The bands start one pixel inside the box, hence the size test on w - 2 and h - 2: a box 2
// pixels wide has nothing left to frame.
void FEDraw_SunkenFrame(float x, float y, float w, float h, int32_t alpha, float band) {
  if (!Shading() || Empty(w - 2, h - 2)) return;
  const Band dark{0xCC000000u, 0xCC000000u, 0x19000000u, 0x19000000u};
  const Band light{0xCCFFFFFFu, 0xCCFFFFFFu, 0x33FFFFFFu, 0x33FFFFFFu};
  DrawBands(x + 1, y + 1, x + w - 1, y + h - 1, band, Bands{dark, dark, light, light}, alpha);
}

// Light at the top and left and dark at the right and bottom make the box stand out. Each band has
// zero alpha at its inner edge, so the frame blends into what was drawn there before.
void FEDraw_RaisedFrame(float x, float y, float w, float h, int32_t alpha, float band) {
  if (!Shading() || Empty(w, h)) return;
  const Bands b{Band{0xE5FFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0x00000000u},
                Band{0xCCFFFFFFu, 0xB2FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu},
                Band{0x80000000u, 0xCC000000u, 0x00000000u, 0x00000000u},
                Band{0x80000000u, 0xCC000000u, 0x00000000u, 0x00000000u}};
  DrawBands(x, y, x + w, y + h, band, b, alpha);
}

// The top and right bands are light, the left and bottom ones dark. The top and bottom bands are
// strongest at their inner edge, the left and right ones at their outer edge.
void FEDraw_RowBevel(float x, float y, float w, float h, int32_t alpha, float band) {
  if (!Shading() || Empty(w, h)) return;
  const Bands b{Band{0x19FFFFFFu, 0x19FFFFFFu, 0xE5FFFFFFu, 0xCCFFFFFFu},
                Band{0xB2000000u, 0xCC000000u, 0x19000000u, 0x19000000u},
                Band{0xE5FFFFFFu, 0xCCFFFFFFu, 0x19FFFFFFu, 0x19FFFFFFu},
                Band{0x19000000u, 0x19000000u, 0xB2000000u, 0xCC000000u}};
  DrawBands(x, y, x + w, y + h, band, b, alpha);
}

// The gradient is queued before the bands, because the bands are translucent and have to lie over
// it.
void FEDraw_BevelGradientBox(float x, float y, float w, float h, int32_t alpha, float band) {
  if (!Shading() || Empty(w, h)) return;
  const uint32_t top = FEColour_ScaleAlpha(0xFF9CD1FFu, alpha), bottom = FEColour_ScaleAlpha(0xFFFEDD81u, alpha);
  FEDraw_AddGouraudRect(x, y, w, h, top, top, bottom, bottom);
  const Bands b{Band{0xE5FFFFFFu, 0x80808080u, 0x00FFFFFFu, 0x00FFFFFFu},
                Band{0xE5FFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu},
                Band{0x66000000u, 0x50000000u, 0x00000000u, 0x00000000u},
                Band{0x800C0C0Cu, 0xE5000000u, 0x00808080u, 0x0C000000u}};
  DrawBands(x, y, x + w, y + h, band, b, alpha);
}

// Without shading the panel still gets a plain outline. With it, the upper half fades from white
// to nothing and the lower half from nothing to black, so they meet unseen at mid height: a panel
// 42 high has two halves of 20 inside its one-pixel margin.
void FEDraw_GlossPanel(float x, float y, float w, float h, int32_t alpha) {
  if (Empty(w - 2, h - 2)) return;
  if (!Shading()) {
    FEDraw_AddRectOutline(x, y, w, h, FEColour_ScaleAlpha(0xFF000000u, alpha));
    return;
  }
  const float half = (h - 2) / 2;
  const uint32_t w0 = FEColour_ScaleAlpha(0x80FFFFFFu, alpha), w1 = FEColour_ScaleAlpha(0x00FFFFFFu, alpha);
  const uint32_t b0 = FEColour_ScaleAlpha(0x00000000u, alpha), b1 = FEColour_ScaleAlpha(0x91000000u, alpha);
  FEDraw_AddGouraudRect(x + 1, y + 1, w - 2, half, w0, w0, w1, w1);
  FEDraw_AddGouraudRect(x + 1, y + 1 + half, w - 2, half, b0, b0, b1, b1);
}

// There is no shading test here, so the fill still shows when shading is off and only the bevel is
// dropped.
void FEDraw_HighlightFill(float x, float y, float w, float h, int32_t alpha) {
  if (Empty(w - 2, h - 2)) return;
  const uint32_t l = FEColour_ScaleAlpha(0xFFE00C0Cu, alpha), r = FEColour_ScaleAlpha(0xFF820000u, alpha);
  FEDraw_AddGouraudRect(x + 1, y + 1, w - 2, h - 2, l, r, l, r);
}

// The top band fades along its length, from left to right, while the other three fade from their
// outer edge inwards.
void FEDraw_HighlightBevel(float x, float y, float w, float h, int32_t alpha, float band) {
  if (!Shading() || Empty(w - 2, h - 2)) return;
  const Band dark{0xCC000000u, 0xCC000000u, 0x33000000u, 0x33000000u};
  const Bands b{Band{0xCCFFFFFFu, 0x33FFFFFFu, 0xCCFFFFFFu, 0x33FFFFFFu},
                Band{0xCCFFFFFFu, 0xCCFFFFFFu, 0x33FFFFFFu, 0x33FFFFFFu}, dark, dark};
  DrawBands(x + 1, y + 1, x + w - 1, y + h - 1, band, b, alpha);
}

// DrawBands gets the box grown by band on each side, so its inset edge falls on the box and the
// glow lies wholly outside: a left edge at 10 with band 4 glows from 6 to 10, strongest at 10.
// Like the highlight fill, it is drawn without shading too.
void FEDraw_OuterGlow(float x, float y, float w, float h, int32_t alpha, float band) {
  if (Empty(w, h) || !(band > 0)) return;
  const Band glow{0x80FFFFFFu, 0x80FFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  DrawBands(x - band, y - band, x + w + band, y + h + band, band, Bands{glow, glow, glow, glow}, alpha);
}

void FEDraw_GaugeBar(float startPercent, float endPercent, float left, float top, float right, float bottom,
                     uint32_t colour1, uint32_t colour2, uint32_t colour3, int32_t alpha, bool shadow,
                     bool reverse) {
  const float width = right - left, half = width / 2;
  // The gradient's weights divide by half the width: an empty bar draws
  // nothing.
  if (endPercent < startPercent || !(half > 0) || !(bottom > top)) return;
  uint32_t a = colour1, b = colour2, c = colour3;
  // A third colour of 0 asks for a two-colour bar: the middle becomes a mix of both and the second
  // colour moves to the end.
  if (colour3 == 0) {
    b = FEColour_Blend(colour1, colour2, 128);
    c = colour2;
  }
  a = FEColour_ScaleAlpha(a, alpha);
  b = FEColour_ScaleAlpha(b, alpha);
  c = FEColour_ScaleAlpha(c, alpha);
  // s1 and s2 are the filled pixels below and above the 50 percent mark, and t1 and t2 the same as
  // 0 to 255 of a half. A 200-pixel bar filled from 0 to 75 has half 100, s1 100 and s2 50, so t1
  // is 255 and t2 is 127. The clamps turn a half the range misses into 0.
  const float x0 = left + startPercent * width / 100;
  const float s1 = std::clamp((std::min(endPercent, 50.0f) - startPercent) * width / 100, 0.0f, half);
  const float s2 = std::clamp((endPercent - std::max(startPercent, 50.0f)) * width / 100, 0.0f, half);
  const int32_t t1 = static_cast<int32_t>(s1 * 255 / half), t2 = static_cast<int32_t>(s2 * 255 / half);
  if (!reverse) {
    if (startPercent < 1)
      b = FEColour_Blend(a, b, t1);
    else
      a = FEColour_Blend(a, b, 255 - t1);
    c = FEColour_Blend(b, c, t2);
  } else {
    a = FEColour_Blend(a, b, 255 - t1);
    if (startPercent < 1)
      b = FEColour_Blend(b, c, 255 - t2);
    else
      c = FEColour_Blend(b, c, t2);
  }
  const float h = bottom - top;
  if (s1 > 0) FEDraw_AddGouraudRect(x0, top, s1, h, a, b, a, b);
  if (s2 > 0) FEDraw_AddGouraudRect(x0 + s1, top, s2, h, b, c, b, c);
  // A shadow needs more than 4 filled pixels. For a reverse bar it is anchored at the right end of
  // the filled part with a negative width, which mirrors it to the left.
  if (shadow && s1 + s2 > 4) {
    if (reverse)
      FEDraw_DropShadow(x0 + s1 + s2, top, -(s1 + s2), h, alpha, -4, 4);
    else
      FEDraw_DropShadow(x0, top, s1 + s2, h, alpha, 3, 4);
  }
}

void FEDraw_SpacedText(FEFont* font, float x, float y, uint32_t colour, const char* text, float spacing,
                       int32_t align, bool vertical) {
  if (!text || !*text || colour == 0) return;
  FEDrawSink* sink = FEDraw_Sink();
  // The letters are measured and drawn at scale 1, so the scale is set first; one left by earlier
  // text could falsify the measured advances.
  sink->SetFontScale(font, 1.0f, 1.0f);
  auto extent = [&](char ch) {
    const char letter[2] = {ch, '\0'};
    float l = 0, t = 0, w = 0, h = 0;
    sink->MeasureText(font, letter, &l, &t, &w, &h);
    return vertical ? h : w;
  };
  // The total includes the spacing after the last letter: three letters 10 wide at spacing 2 make
  // 36, so text with align 1 starts 36 before x and its last letter ends 2 short of it.
  float total = 0;
  for (const char* p = text; *p; ++p) total += spacing + extent(*p);
  float pos = vertical ? y : x;
  if (align == 1)
    pos -= total;
  else if (align == 2)
    pos -= total / 2;
  for (const char* p = text; *p; ++p) {
    const char letter[2] = {*p, '\0'};
    // Only the drawn position is cut to a whole pixel. pos keeps its fraction, so the rounding
    // does not build up along the text.
    const float px = vertical ? std::trunc(x) : std::trunc(pos), py = vertical ? std::trunc(pos) : std::trunc(y);
    FEDraw_AddText(font, px, py, kFEAlignLeft, colour, letter, 1.0f, 1.0f);
    pos += spacing + extent(*p);
  }
}

// ---- Glint line ----------------------------------------------------------------------

void FEGlintLine_SetArea(float x0, float y0, float x1, float y1, bool horizontal) {
  gGlintArea.x0 = x0;
  gGlintArea.y0 = y0;
  gGlintArea.x1 = x1;
  gGlintArea.y1 = y1;
  gGlintArea.horizontal = horizontal;
}

// Takes its area from the latest FEGlintLine_SetArea, so that call has to come first. The line
// runs along one axis and drifts across the other: when horizontal, lineStart and lineLength are
// in x and rangeStart to rangeEnd in y.
void FEGlintLine::Init() {
  horizontal = gGlintArea.horizontal;
  areaX0 = gGlintArea.x0;
  areaY0 = gGlintArea.y0;
  areaX1 = gGlintArea.x1;
  areaY1 = gGlintArea.y1;
  if (horizontal) {
    lineStart = areaX0;
    lineLength = areaX1 - areaX0;
    rangeStart = areaY0;
    rangeEnd = areaY1;
    glintStart = areaX0;
    glintEnd = areaX1;
  } else {
    lineStart = areaY0;
    lineLength = areaY1 - areaY0;
    rangeStart = areaX0;
    rangeEnd = areaX1;
    glintStart = areaY0;
    glintEnd = areaY1;
  }
  // A range of 20 gives offsets 0 to 19, so the one-pixel line stays inside. An empty range gives
  // FEDecor_Random(0, -1), which answers 0.
  const int32_t span = static_cast<int32_t>(std::max(0.0f, rangeEnd - rangeStart));
  position = rangeStart + static_cast<float>(FEDecor_Random(0, span - 1));
  period = FEDecor_Random(5, 9);
  forward = FEDecor_Random(0, 1) == 1;
  glintRunning = false;
  glintDelay = FEDecor_Random(0, 127);
  lastTick = glintTick = Now();
}

void FEGlintLine::Draw(uint32_t colour) {
  // An empty area has no line to drift and no room to keep it in.
  if (!Shading() || !(lineLength > 0) || !(rangeEnd - rangeStart >= 1)) return;
  const int32_t now = Now();
  const int32_t elapsed = now - lastTick;
  if (period > 0 && elapsed >= period) {
    // The line drifts one pixel per whole period: 23 ticks at a period of 5 make 4 steps. The 3
    // ticks left are not carried over, as lastTick moves to now.
    float steps = static_cast<float>(elapsed / period);
    lastTick = now;
    const float lo = rangeStart, hi = rangeEnd - 1;
    // Bounces within the range however long the gap between frames: with lo 0, hi 10 and position
    // 8 going forward, 5 steps lead to 10 and back to 7. Turning round uses up no step, so a range
    // without room has to break out or the loop would not end.
    while (steps > 0) {
      const float room = forward ? hi - position : position - lo;
      if (room <= 0) {
        forward = !forward;
        if (hi <= lo) break;
        continue;
      }
      const float move = std::min(steps, room);
      position += forward ? move : -move;
      steps -= move;
    }
  }
  // A new glint gets its place here and first moves on the next draw. Its length is a fifth of the
  // line, cut to whole pixels, so on a line under 5 pixels long it is 0 and the glint runs its
  // course undrawn.
  if (!glintRunning && now - glintTick >= glintDelay) {
    glintRunning = true;
    glintLength = std::trunc((glintEnd - glintStart) / 5);
    glintSpeed = static_cast<float>(FEDecor_Random(3, 5));
    glintDirection = FEDecor_Random(0, 1) ? 1 : -1;
    // The lead starts where the glint lies wholly outside the range.
    glintLead = glintDirection > 0 ? glintStart : glintEnd;
    glintTick = now;
  } else if (glintRunning) {
    glintLead += glintSpeed * static_cast<float>(now - glintTick) * static_cast<float>(glintDirection);
    glintTick = now;
    // The glint is over once its tail, glintLength behind the lead, has left the range as well.
    // glintTick already holds the present tick, so the next delay counts from here.
    const bool beyond = glintDirection > 0 ? glintLead - glintLength >= glintEnd : glintLead + glintLength <= glintStart;
    if (beyond) {
      glintRunning = false;
      glintDelay = FEDecor_Random(0, 127);
    }
  }
  if (horizontal)
    FEDraw_AddRect(lineStart, position, lineLength, 1, colour);
  else
    FEDraw_AddRect(position, lineStart, 1, lineLength, colour);
  if (!glintRunning || !(glintLength > 0)) return;
  // The head takes over the line's alpha, the top byte of colour, so that line and glint fade
  // together.
  const uint32_t head = FEColour_ScaleAlpha(0xDDFFFFFFu, static_cast<int32_t>(colour >> 24));
  const uint32_t tail = 0x00FFFFFFu;
  // from is the glint's lower coordinate in both directions. A glint moving towards higher
  // coordinates has its bright head at the far end, one moving back has it at from, hence the
  // swapped colours.
  const float from = glintDirection > 0 ? glintLead - glintLength : glintLead;
  const uint32_t c0 = glintDirection > 0 ? tail : head, c1 = glintDirection > 0 ? head : tail;
  // Clipping to the area cuts off what reaches past the line's ends while the glint enters or
  // leaves.
  const int32_t cx0 = static_cast<int32_t>(areaX0), cy0 = static_cast<int32_t>(areaY0);
  const int32_t cx1 = static_cast<int32_t>(areaX1), cy1 = static_cast<int32_t>(areaY1);
  if (horizontal)
    FEDraw_AddGouraudRectClipped(from, position, glintLength, 1, c0, c1, c0, c1, cx0, cy0, cx1, cy1);
  else
    FEDraw_AddGouraudRectClipped(position, from, 1, glintLength, c0, c0, c1, c1, cx0, cy0, cx1, cy1);
}

// ---- Glint box -----------------------------------------------------------------------

void FEGlintBox::Init(uint32_t c, int32_t w, int32_t h, int32_t k) {
  colour = c;
  width = w;
  height = h;
  // An unknown kind becomes kNone, which draws the outline alone.
  kind = k >= kNone && k <= kRandom ? k : kNone;
  running = false;
  startTick = Now();
  period = 0;
  corner = kTopLeft;
}

// A fifth of width plus height, but less than either side: 100 by 50 gives 30. A side of 1 pixel
// gives 0 or less, which Draw takes as no glint.
int32_t FEGlintBox::GlintLength() const { return std::min({(width + height) / 5, width - 1, height - 1}); }

void FEGlintBox::Draw(float x, float y, int32_t alpha, bool mayStart) {
  if (!Shading()) return;
  FEDraw_AddRectOutline(x, y, static_cast<float>(width), static_cast<float>(height),
                        FEColour_ScaleAlpha(colour, alpha));
  if (kind == kNone) return;
  const int32_t now = Now();
  const int32_t elapsed = now - startTick;
  if (!running) {
    // period serves twice: as the rest before a glint while running is false, and as the glint's
    // travel time while it is true. Init leaves it 0, so the first glint can start after one tick.
    // mayStart holds back new glints only; one under way runs to its end.
    if (elapsed > period && mayStart) {
      running = true;
      startTick = now;
      period = FEDecor_Random(64, 95);
      // kRandom picks a corner anew for each glint; otherwise kind itself is the corner's number.
      corner = kind == kRandom ? FEDecor_Random(kTopLeft, kBottomRight) : kind;
    }
    return;
  }
  if (elapsed > period) {
    running = false;
    startTick = now;
    period = FEDecor_Random(256, 511);
    return;
  }
  // A box too small for a glint keeps its outline only.
  const int32_t length = GlintLength();
  if (length <= 0 || period <= 0) return;
  // The path and the glint's length together, so that the glint enters and leaves completely. For
  // 100 by 50 with length 30 the total is 180: tail goes from -30 at the start to 150, the end of
  // the path, when elapsed reaches period.
  const int64_t total = static_cast<int64_t>(length) + width + height;
  const float tail = static_cast<float>(total * elapsed / period - length);
  const float head = tail + static_cast<float>(length);
  const uint32_t bright = FEColour_ScaleAlpha(0xDDFFFFFFu, alpha), clear = 0x00FFFFFFu;
  auto colourAt = [&](float s) {
    return FEColour_Blend(clear, bright, static_cast<int32_t>((s - tail) * 255 / static_cast<float>(length)));
  };
  Leg first[2], second[2];
  CornerPaths(corner, x, y, static_cast<float>(width), static_cast<float>(height), first, second);
  for (int g = 0; g < 2; ++g) {
    // The glint is cut where the two legs meet. Both parts take the colour at split there, so the
    // shading runs on round the bend. Subtracting split turns a distance along the whole path into
    // one along the second leg.
    const float split = first[g].length, end = split + second[g].length;
    const float a0 = std::max(tail, 0.0f), a1 = std::min(head, split);
    if (a1 > a0) DrawLegPart(first[g], a0, a1, colourAt(a0), colourAt(a1));
    const float b0 = std::max(tail, split), b1 = std::min(head, end);
    if (b1 > b0) DrawLegPart(second[g], b0 - split, b1 - split, colourAt(b0), colourAt(b1));
  }
}

// ---- Circle sparkle ------------------------------------------------------------------

void FECircleSparkle::Init() {
  // On a lite machine no sheet is loaded and no user counted, and UpdateAndDraw returns early as
  // well.
  if (FEMachine_IsLite()) return;
  if (gSparkleUsers == 0) {
    const std::string path = ArtPath(kFECircleSheet);
    FEShapeCache_Load(path.c_str());
    for (int32_t i = 0; i < kSparkleFrames; ++i) gSparkleShapes[i] = FEShapeCache_GetShape(path.c_str(), i);
  }
  // Counted at each call, while holdsSheet lets one ReleaseSheet through, so calls of Init and
  // ReleaseSheet have to be paired.
  ++gSparkleUsers;
  holdsSheet = true;
  active = false;
  startTick = Now();
  delay = FEDecor_Random(0, 511);
}

void FECircleSparkle::ReleaseSheet() {
  if (!holdsSheet) return;
  holdsSheet = false;
  // The last user releases the sheet and clears the shape pointers, so that none is left pointing
  // at a released shape.
  if (gSparkleUsers > 0 && --gSparkleUsers == 0) {
    FEShapeCache_Release(ArtPath(kFECircleSheet).c_str());
    for (const FEShape*& s : gSparkleShapes) s = nullptr;
  }
}

int32_t FECircleSparkle_Users() { return gSparkleUsers; }

void FECircleSparkle::UpdateAndDraw(uint32_t colour, const int32_t* ys, int32_t yCount, const int32_t* xs,
                                    int32_t xCount) {
  if (!Shading() || FEMachine_IsLite() || !holdsSheet) return;
  yCount = std::min(yCount, kGridMax);
  xCount = std::min(xCount, kGridMax);
  const int32_t now = Now();
  if (!active) {
    if (now - startTick < delay || !ys || !xs || yCount <= 0 || xCount <= 0) return;
    active = true;
    yEntry = FEDecor_Random(0, yCount - 1);
    xEntry = FEDecor_Random(0, xCount - 1);
    startTick = now;
  }
  // Ticks 0 to 15 show frame 0 and ticks 64 to 79 frame 4; at 80 the sparkle ends and a new delay
  // begins. A sparkle started in this call has startTick equal to now and so shows frame 0 at
  // once.
  frame = (now - startTick) / kSparkleFrameTicks;
  if (frame >= kSparkleFrames || frame < 0) {
    active = false;
    startTick = now;
    delay = FEDecor_Random(0, 511);
    return;
  }
  // The grid may have shrunk since the point was chosen.
  if (!ys || !xs || yEntry >= yCount || xEntry >= xCount) return;
  const FEShape* s = gSparkleShapes[frame];
  if (!s) return;
  // Half the shape's size is taken off, so its middle lies on the chosen grid point.
  FEDraw_AddShape(s, static_cast<float>(xs[xEntry] - s->width / 2), static_cast<float>(ys[yEntry] - s->height / 2),
                  colour, 0, false);
}

// ---- Floating text -------------------------------------------------------------------

void FEFloatingText_SetArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  gFloatArea.x0 = x0;
  gFloatArea.y0 = y0;
  gFloatArea.x1 = x1;
  gFloatArea.y1 = y1;
}

// Copies the area last given to FEFloatingText_SetArea, which therefore has to be called first.
void FEFloatingText::Init() {
  active = false;
  startTick = Now();
  delay = FEDecor_Random(0, 383);
  areaX0 = gFloatArea.x0;
  areaY0 = gFloatArea.y0;
  areaX1 = gFloatArea.x1;
  areaY1 = gFloatArea.y1;
}

// f is the elapsed share of the text's life. The first fifth fades in at spacing 1; after it the
// level drops from 0.8 while the letters drift apart. At f 0.6, r is 0.5, so the level is 0.3 and
// the spacing 25. The level reaches 0 at about f 0.84, so the text is invisible before its time is
// up.
void FEFloatingText::Look(float f, float* level, int32_t* spacing) {
  if (f < 0.2f) {
    *level = 5 * f;
    *spacing = 1;
    return;
  }
  const float r = (f - 0.2f) * 1.25f;
  *level = 1 - std::min(1.0f, r + 0.2f);
  *spacing = 1 + static_cast<int32_t>(49 * r);
}

void FEFloatingText::UpdateAndDraw(const char* text, uint32_t colour, FEFont* const* fonts, int32_t fontCount) {
  // The place is drawn modulo the area's width: an empty area has none.
  if (!Shading() || areaX1 <= areaX0 || areaY1 < areaY0) return;
  const int32_t now = Now();
  const int32_t elapsed = now - startTick;
  if (!active) {
    if (elapsed < delay || !fonts || fontCount <= 0) return;
    active = true;
    // Font, duration, alignment, direction and place are drawn once here and kept until the text
    // ends. The first letters appear on the next draw.
    font = fonts[FEDecor_Random(0, fontCount - 1)];
    startTick = now;
    duration = FEDecor_Random(256, 511);
    delay = FEDecor_Random(0, 383);
    align = FEDecor_Random(0, 2);
    vertical = FEDecor_Random(0, 1) == 1;
    // The remainder needs a width above 0, which the test at the top ensures. The mask below also
    // works for a height of 0 and cannot give an offset beyond the height.
    x = areaX0 + RandomWord() % (areaX1 - areaX0);
    y = areaY0 + (RandomWord() & (areaY1 - areaY0));
    return;
  }
  if (elapsed > duration) {
    active = false;
    startTick = now;
    delay = FEDecor_Random(0, 383);
    return;
  }
  float level = 0;
  int32_t spacing = 1;
  Look(duration > 0 ? static_cast<float>(elapsed) / static_cast<float>(duration) : 1.0f, &level, &spacing);
  const uint32_t c = FEColour_ScaleAlpha(colour, static_cast<int32_t>(level * 255));
  FEDraw_SpacedText(font, static_cast<float>(x), static_cast<float>(y), c, text, static_cast<float>(spacing),
                    align, vertical);
}

// ---- Oval highlight ------------------------------------------------------------------

void FEOvalHighlight::Init() {
  if (FEMachine_IsLite()) return;
  running = false;
  startTick = Now();
  period = FEDecor_Random(256, 511);
  const std::string path = ArtPath(kFEOvalSheet);
  FEShapeCache_Load(path.c_str());
  // Set even when the sheet has no shape of that name: Release goes by the load, while Draw goes
  // by the shape.
  loaded = true;
  shape = FEShapeCache_FindShape(path.c_str(), "Oval");
}

void FEOvalHighlight::Release() {
  if (!loaded) return;
  FEShapeCache_Release(ArtPath(kFEOvalSheet).c_str());
  loaded = false;
  shape = nullptr;
}

void FEOvalHighlight::Draw(int32_t alpha) {
  if (!Shading() || FEMachine_IsLite() || !shape) return;
  const int32_t now = Now();
  const int32_t elapsed = now - startTick;
  if (!running) {
    // A rest of 256 to 511 ticks alternates with a sweep of 96 to 127 ticks, and period holds the
    // length of whichever is under way.
    if (elapsed > period) {
      running = true;
      startTick = now;
      period = FEDecor_Random(96, 127);
    }
    return;
  }
  if (elapsed > period) {
    running = false;
    startTick = now;
    period = FEDecor_Random(256, 511);
    return;
  }
  // Over a sweep each piece grows from its own size to four times that: with width 100 and period
  // 100, tick 50 gives dx 150 and a drawn width of 250.
  const int64_t dx = static_cast<int64_t>(elapsed) * shape->width * 3 / period;
  const int64_t dy = static_cast<int64_t>(elapsed) * shape->height * 3 / period;
  const float w = static_cast<float>(shape->width + dx), h = static_cast<float>(shape->height + dy);
  // Even at full alpha the highlight stays faint, at 55 of 255.
  const uint32_t c = FEColour_WhiteAlpha(alpha * 55 / 255);
  // Moving left by dx while widening by dx keeps a left piece's right edge at xOffset + width, so
  // it grows outwards; the upper pieces do the same with their bottom edge. The right and lower
  // pieces start at the centre and grow away from it, mirrored by the flip flags.
  const float left = static_cast<float>(shape->xOffset - dx), top = static_cast<float>(shape->yOffset - dy);
  FEDraw_AddShapeScaled(shape, left, top, w, h, c, 0, false);
  FEDraw_AddShapeScaled(shape, kOvalCentreX, top, w, h, c, kFEFlipX, false);
  FEDraw_AddShapeScaled(shape, left, kOvalCentreY, w, h, c, kFEFlipY, false);
  FEDraw_AddShapeScaled(shape, kOvalCentreX, kOvalCentreY, w, h, c, kFEFlipX | kFEFlipY, false);
}
