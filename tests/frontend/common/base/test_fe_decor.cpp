// Decoration on the draw list's recorder: drop-shadow quads worked by hand,
// what the shading switch leaves, gauge bars' pieces and colours, the glint
// box's glints round its corners, the floating text's levels, empty areas
// and the seeded generator; the sample art's oval highlight in a frame on
// the software driver.  The clock is a fake tick source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/base/fe_decor.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_soft_frame.h"
#include "tools/lib/fe_art.h"

namespace fe_draw_test {
namespace {

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }
bool gShading = true;
bool Shades() { return gShading; }

class DecorTest : public DrawListTest {
 protected:
  void SetUp() override {
    DrawListTest::SetUp();
    gNow = 1000;
    gShading = true;
    FERT_SetTickClock(&FakeTicks, 128);
    FEMachineProbe probe;
    probe.shadedTranslucency = &Shades;
    FEMachine_SetProbe(probe);
    FEDecor_Seed(1);
    FEDraw_SetDepth(0.5f);
  }
  void TearDown() override {
    FERT_SetTickClock(nullptr, 0);
    FEMachine_SetProbe(FEMachineProbe{});
    DrawListTest::TearDown();
  }
  std::vector<RecordedQuad> Flushed() {
    rec_.runs.clear();
    FEDraw_Flush();
    return rec_.Quads();
  }
};

// A quad as given to FEDraw_AddQuad: corners top-left, top-right,
// bottom-left, bottom-right.
struct Corners {
  float xy[4][2];
  uint32_t c[4];
};

void ExpectQuad(const RecordedQuad& q, const Corners& e) {
  // Stored round the outline: given corners 0, 1, 3, 2.
  const int given[4] = {0, 1, 3, 2};
  for (int v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(q.xyzw[v][0], e.xy[given[v]][0]) << "vertex " << v;
    EXPECT_FLOAT_EQ(q.xyzw[v][1], e.xy[given[v]][1]) << "vertex " << v;
    EXPECT_EQ(q.colours[v], e.c[given[v]]) << "vertex " << v;
  }
}

TEST_F(DecorTest, DropShadowQuads) {
  struct Case {
    const char* name;
    float x, y, w, h;
    int32_t alpha;
    float dx, dy;
    uint32_t d, f, c;  // 0xCC, 0x19 and 0x0C black scaled by alpha
    Corners quads[4];
  };
  const uint32_t D = 0xCC000000u, F = 0x19000000u, C = 0x0C000000u;
  // 0xCC x 128 / 255 = 102, 0x19 x 128 / 255 = 12, 0x0C x 128 / 255 = 6.
  const uint32_t d2 = 0x66000000u, f2 = 0x0C000000u, c2 = 0x06000000u;
  const Case cases[] = {
      {"to the right and down",
       10, 20, 100, 50, 255, 3, 4, D, F, C,
       {{{{110, 24}, {113, 24}, {110, 70}, {113, 74}}, {D, F, D, F}},
        {{{16, 70}, {110, 70}, {13, 74}, {113, 74}}, {D, D, F, F}},
        {{{13, 70}, {16, 70}, {13, 74}, {13, 74}}, {C, D, C, C}},
        {{{110, 24}, {113, 24}, {110, 28}, {110, 28}}, {C, C, D, D}}}},
      {"at half alpha",
       10, 20, 100, 50, 128, 3, 4, d2, f2, c2,
       {{{{110, 24}, {113, 24}, {110, 70}, {113, 74}}, {d2, f2, d2, f2}},
        {{{16, 70}, {110, 70}, {13, 74}, {113, 74}}, {d2, d2, f2, f2}},
        {{{13, 70}, {16, 70}, {13, 74}, {13, 74}}, {c2, d2, c2, c2}},
        {{{110, 24}, {113, 24}, {110, 28}, {110, 28}}, {c2, c2, d2, d2}}}},
      {"mirrored to the left (negative width and dx)",
       200, 20, -100, 50, 255, -4, 4, D, F, C,
       {{{{100, 24}, {96, 24}, {100, 70}, {96, 74}}, {D, F, D, F}},
        {{{192, 70}, {100, 70}, {196, 74}, {96, 74}}, {D, D, F, F}},
        {{{196, 70}, {192, 70}, {196, 74}, {196, 74}}, {C, D, C, C}},
        {{{100, 24}, {96, 24}, {100, 28}, {100, 28}}, {C, C, D, D}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEDraw_DropShadow(c.x, c.y, c.w, c.h, c.alpha, c.dx, c.dy);
    const auto q = Flushed();
    ASSERT_EQ(q.size(), 4u);  // translucent: drawn in queue order
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      ExpectQuad(q[i], c.quads[i]);
    }
  }
}

TEST_F(DecorTest, WithoutShadingOnlyFillsGlowsBarsAndTextsDraw) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    size_t shaded, unshaded;  // quads (texts for the spaced text)
  };
  const Case cases[] = {
      {"drop shadow", [] { FEDraw_DropShadow(10, 10, 50, 20, 255, 3, 4); }, 4, 0},
      {"sunken frame", [] { FEDraw_SunkenFrame(10, 10, 50, 20, 255, 2); }, 4, 0},
      {"raised frame", [] { FEDraw_RaisedFrame(10, 10, 50, 20, 255, 2); }, 4, 0},
      {"row bevel", [] { FEDraw_RowBevel(10, 10, 50, 20, 255, 2); }, 4, 0},
      {"bevel gradient box", [] { FEDraw_BevelGradientBox(10, 10, 50, 20, 255, 2); }, 5, 0},
      {"highlight bevel", [] { FEDraw_HighlightBevel(10, 10, 50, 20, 255, 2); }, 4, 0},
      {"gloss panel: a black outline", [] { FEDraw_GlossPanel(10, 10, 50, 20, 255); }, 2, 4},
      {"highlight fill", [] { FEDraw_HighlightFill(10, 10, 50, 20, 255); }, 1, 1},
      {"outer glow", [] { FEDraw_OuterGlow(10, 10, 50, 20, 255, 3); }, 4, 4},
      {"gauge bar", [] { FEDraw_GaugeBar(0, 100, 0, 0, 200, 10, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 255, false,
                                         false); },
       2, 2},
  };
  for (bool shading : {true, false}) {
    gShading = shading;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shading ? " shaded" : " unshaded"));
      c.draw();
      EXPECT_EQ(Flushed().size(), shading ? c.shaded : c.unshaded);
    }
    FEDraw_SpacedText(h_.font(1), 10, 10, 0xFFFFFFFFu, "ABC", 2, 0, false);
    rec_.runs.clear();
    FEDraw_Flush();
    EXPECT_EQ(rec_.Texts().size(), 3u);
  }
  // The unshaded gloss panel's outline: black, on the rectangle's edges.
  gShading = false;
  FEDraw_GlossPanel(10, 20, 50, 30, 128);
  const auto q = Flushed();
  ASSERT_EQ(q.size(), 4u);
  for (const RecordedQuad& r : q) EXPECT_EQ(r.colours[0], 0x80000000u);
  EXPECT_FLOAT_EQ(q[1].xyzw[0][1], 49);  // the bottom edge's row
  EXPECT_FLOAT_EQ(q[3].xyzw[0][0], 59);  // the right edge's column
}

TEST_F(DecorTest, GaugeBars) {
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
  struct Piece {
    float x, w;
    uint32_t left, right;
  };
  struct Case {
    const char* name;
    float start, end, left, right;
    uint32_t c1, c2, c3;
    int32_t alpha;
    bool reverse;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"0 to 100: red, green at the middle, blue at the end", 0, 100, 0, 200, red, green, blue, 255, false,
       {{0, 100, red, green}, {100, 100, green, blue}}},
      // s1 = 50 of half 100: t = 127, (255 x 128) / 255 = 128 red, 127 green.
      {"0 to 25 ends halfway between the first two", 0, 25, 0, 200, red, green, blue, 255, false,
       {{0, 50, red, 0xFF807F00u}}},
      {"without a third colour: the first, their blend, the second", 0, 100, 0, 200, red, green, 0, 255, false,
       {{0, 100, red, 0xFF7F8000u}, {100, 100, 0xFF7F8000u, green}}},
      {"from the middle", 50, 100, 0, 200, red, green, blue, 255, false, {{100, 100, green, blue}}},
      {"scaled by alpha", 0, 100, 0, 200, red, green, blue, 128, false,
       {{0, 100, 0x80FF0000u, 0x8000FF00u}, {100, 100, 0x8000FF00u, 0x800000FFu}}},
      // Reversed and full: A = Blend(A, B, 0), B = Blend(B, C, 0).
      {"reversed, full", 0, 100, 0, 200, red, green, blue, 255, true,
       {{0, 100, red, green}, {100, 100, green, blue}}},
      {"end before start", 60, 40, 0, 200, red, green, blue, 255, false, {}},
      {"no width", 0, 100, 50, 50, red, green, blue, 255, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEDraw_GaugeBar(c.start, c.end, c.left, 5, c.right, 15, c.c1, c.c2, c.c3, c.alpha, false, c.reverse);
    const auto q = Flushed();
    ASSERT_EQ(q.size(), c.pieces.size());
    for (size_t i = 0; i < q.size(); ++i) {
      const Piece& p = c.pieces[i];
      EXPECT_FLOAT_EQ(q[i].xyzw[0][0], p.x);
      EXPECT_FLOAT_EQ(q[i].xyzw[2][0], p.x + p.w);
      EXPECT_FLOAT_EQ(q[i].xyzw[0][1], 5);
      EXPECT_FLOAT_EQ(q[i].xyzw[2][1], 15);
      EXPECT_EQ(q[i].colours[0], p.left);
      EXPECT_EQ(q[i].colours[3], p.left);
      EXPECT_EQ(q[i].colours[1], p.right);
      EXPECT_EQ(q[i].colours[2], p.right);
    }
  }
  // With the shadow: the bar's drop shadow to the right, or mirrored to
  // the left of a reversed bar's end.
  struct Shadow {
    bool reverse;
    float x0, x1;  // the right band's top corners
  };
  for (const Shadow& s : {Shadow{false, 200, 203}, Shadow{true, 0, -4}}) {
    SCOPED_TRACE(s.reverse);
    FEDraw_GaugeBar(0, 100, 0, 5, 200, 15, red, green, blue, 255, true, s.reverse);
    const auto q = Flushed();
    ASSERT_EQ(q.size(), 6u);
    const auto shadow = std::find_if(q.begin(), q.end(), [](const RecordedQuad& r) { return r.colours[0] == 0xCC000000u; });
    ASSERT_NE(shadow, q.end());
    EXPECT_FLOAT_EQ(shadow->xyzw[0][0], s.x0);
    EXPECT_FLOAT_EQ(shadow->xyzw[1][0], s.x1);
    EXPECT_FLOAT_EQ(shadow->xyzw[0][1], 9);  // top + 4
  }
}

TEST_F(DecorTest, GlintBoxGlintsRunRoundTheCorners) {
  constexpr uint32_t kOutline = 0xFF123456u;
  struct Strip {
    float x, y, w, h;
  };
  struct Case {
    const char* name;
    int32_t kind, width, height, elapsed;
    std::vector<Strip> strips;  // in the order: first glint's legs, second glint's legs
  };
  // A 100 x 20 box at (50, 60) over a period of 100 ticks: the glints are
  // min(120 / 5, 99, 19) = 19 long; their tails run from -19 at the start
  // to 120 at the end: tail = 139 x elapsed / 100 - 19.
  const Case cases[] = {
      // Tail 50: the first along the top row, the second along the bottom
      // row after the left column's 20.
      {"top left, halfway", FEGlintBox::kTopLeft, 100, 20, 50, {{100, 60, 19, 1}, {80, 79, 19, 1}}},
      // Tail -6: 13 pixels out of the corner on both edges.
      {"top left, coming out", FEGlintBox::kTopLeft, 100, 20, 10, {{50, 60, 13, 1}, {50, 60, 1, 13}}},
      // Tail 15: the second glint turns the bottom-left corner: 5 + 14.
      {"top left, turning a corner", FEGlintBox::kTopLeft, 100, 20, 25,
       {{65, 60, 19, 1}, {50, 75, 1, 5}, {50, 79, 14, 1}}},
      // From the bottom right: leftwards along the bottom row, and up the
      // right column then leftwards along the top row.
      {"bottom right, halfway", FEGlintBox::kBottomRight, 100, 20, 50, {{81, 79, 19, 1}, {101, 60, 19, 1}}},
      {"a box one pixel high has no glints", FEGlintBox::kTopLeft, 100, 1, 50, {}},
      {"no glints of kind 0", FEGlintBox::kNone, 100, 20, 50, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEGlintBox box;
    box.Init(kOutline, c.width, c.height, c.kind);
    gNow += 1;
    box.Draw(50, 60, 255, false);  // not allowed to start
    EXPECT_FALSE(box.running);
    box.Draw(50, 60, 255, true);
    if (c.kind != FEGlintBox::kNone) {
      ASSERT_TRUE(box.running);
      EXPECT_GE(box.period, 64);
      EXPECT_LE(box.period, 95);
      box.period = 100;
    }
    Flushed();
    gNow += c.elapsed;
    box.Draw(50, 60, 255, true);
    std::vector<RecordedQuad> strips;
    float length = 0;
    for (const RecordedQuad& q : Flushed()) {
      if (q.colours[0] == kOutline) continue;
      strips.push_back(q);
      length += (q.xyzw[2][0] - q.xyzw[0][0]) * (q.xyzw[2][1] - q.xyzw[0][1]);
    }
    ASSERT_EQ(strips.size(), c.strips.size());
    for (size_t i = 0; i < strips.size(); ++i) {
      SCOPED_TRACE(i);
      const Strip& e = c.strips[i];
      EXPECT_FLOAT_EQ(strips[i].xyzw[0][0], e.x);
      EXPECT_FLOAT_EQ(strips[i].xyzw[0][1], e.y);
      EXPECT_FLOAT_EQ(strips[i].xyzw[2][0], e.x + e.w);
      EXPECT_FLOAT_EQ(strips[i].xyzw[2][1], e.y + e.h);
    }
    if (c.elapsed >= 15 && !c.strips.empty()) {
      EXPECT_FLOAT_EQ(length, 2 * 19.0f);
    }
  }
  // Head bright, tail clear: the halfway glint along the top row.
  FEGlintBox box;
  box.Init(kOutline, 100, 20, FEGlintBox::kTopLeft);
  EXPECT_EQ(box.GlintLength(), 19);
  gNow += 1;
  box.Draw(50, 60, 255, true);
  box.period = 100;
  Flushed();
  gNow += 50;
  box.Draw(50, 60, 255, true);
  const auto q = Flushed();
  const auto top = std::find_if(q.begin(), q.end(), [](const RecordedQuad& r) {
    return r.colours[0] != kOutline && r.xyzw[0][1] == 60;
  });
  ASSERT_NE(top, q.end());
  EXPECT_EQ(top->colours[0], 0x00FFFFFFu);  // tail, left
  EXPECT_EQ(top->colours[1], 0xDDFFFFFFu);  // head, right
  // Past its period the glint stops and the box rests.
  gNow += 51;
  box.Draw(50, 60, 255, true);
  EXPECT_FALSE(box.running);
  EXPECT_GE(box.period, 256);
  EXPECT_LE(box.period, 511);
}

TEST_F(DecorTest, FloatingTextLevels) {
  struct Case {
    float f;
    float level;
    int32_t spacing;
  };
  // Fades in over the first fifth, drops to 0.8 at f = 0.2, then fades out
  // as r = (f - 0.2) x 1.25 grows, spacing 1 + 49 r.
  const Case cases[] = {{0, 0, 1},          {0.1f, 0.5f, 1},  {0.19f, 0.95f, 1}, {0.2f, 0.8f, 1},
                        {0.5f, 0.425f, 19}, {0.84f, 0, 40}, {0.95f, 0, 46}};
  for (const Case& c : cases) {
    float level = -1;
    int32_t spacing = -1;
    FEFloatingText::Look(c.f, &level, &spacing);
    EXPECT_NEAR(level, c.level, 1e-5f) << c.f;
    EXPECT_EQ(spacing, c.spacing) << c.f;
  }
  // On the draw list: after it appears, at a fifth of its duration its
  // letters are at level 0.8 (alpha 204); from 0.84 on they are clear.
  FEFloatingText_SetArea(100, 50, 300, 81);
  FEFloatingText ft;
  ft.Init();
  FEFont* fonts[1] = {h_.font(3)};
  gNow += 400;  // past any delay
  ft.UpdateAndDraw("HI", 0xFFFFFFFFu, fonts, 1);
  ASSERT_TRUE(ft.active);
  EXPECT_GE(ft.x, 100);
  EXPECT_LT(ft.x, 300);
  EXPECT_GE(ft.y, 50);
  EXPECT_LE(ft.y, 81);
  ft.duration = 500;
  struct Step {
    int32_t elapsed;
    uint32_t alpha;
  };
  for (const Step& s : {Step{100, 204}, Step{420, 0}, Step{480, 0}}) {
    SCOPED_TRACE(s.elapsed);
    gNow = ft.startTick + s.elapsed;
    ft.UpdateAndDraw("HI", 0xFFFFFFFFu, fonts, 1);
    rec_.runs.clear();
    FEDraw_Flush();
    const auto t = rec_.Texts();
    ASSERT_EQ(t.size(), 2u);  // one item a letter
    for (const RecordedText& r : t) EXPECT_EQ(r.colour >> 24, s.alpha);
  }
  // Past its duration it goes quiet.
  gNow = ft.startTick + 501;
  ft.UpdateAndDraw("HI", 0xFFFFFFFFu, fonts, 1);
  EXPECT_FALSE(ft.active);
}

TEST_F(DecorTest, EmptyAreasDrawNothing) {
  FEFont* fonts[1] = {h_.font(1)};
  struct Case {
    const char* name;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"floating text in an area without width",
       [&] {
         FEFloatingText_SetArea(40, 10, 40, 60);
         FEFloatingText ft;
         ft.Init();
         for (int i = 0; i < 4; ++i) {
           gNow += 400;
           ft.UpdateAndDraw("X", 0xFFFFFFFFu, fonts, 1);
         }
       }},
      {"gauge bar between equal edges", [] { FEDraw_GaugeBar(0, 50, 30, 0, 30, 10, 0xFFFFFFFFu, 0xFF000000u, 0, 255, true, false); }},
      {"glint box without height",
       [] {
         FEGlintBox box;
         box.Init(0xFFFFFFFFu, 50, 0, FEGlintBox::kRandom);
         for (int i = 0; i < 4; ++i) {
           gNow += 40;
           box.Draw(0, 0, 255, true);
         }
         FEDraw_Flush();
       }},
      {"glint line in an empty area",
       [] {
         FEGlintLine_SetArea(10, 10, 10, 10, true);
         FEGlintLine line;
         line.Init();
         for (int i = 0; i < 4; ++i) {
           gNow += 200;
           line.Draw(0xFFFFFFFFu);
         }
       }},
      {"frames and fills of a rectangle without size",
       [] {
         FEDraw_SunkenFrame(0, 0, 2, 10, 255, 2);
         FEDraw_GlossPanel(0, 0, 10, 0, 255);
         FEDraw_HighlightFill(0, 0, 1, 1, 255);
         FEDraw_RaisedFrame(0, 0, 0, 10, 255, 2);
         FEDraw_OuterGlow(0, 0, 10, 0, 255, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.draw();
    rec_.runs.clear();
    FEDraw_Flush();
    // The glint box keeps its outline (of zero height: two rows, two columns).
    for (const RecordedQuad& q : rec_.Quads()) EXPECT_EQ(q.colours[0], 0xFFFFFFFFu) << c.name;
    if (std::string(c.name).find("glint box") == std::string::npos) {
      EXPECT_TRUE(rec_.runs.empty());
    }
  }
}

TEST_F(DecorTest, GlintLineDriftsInItsAreaAndGlints) {
  FEGlintLine_SetArea(100, 200, 300, 240, true);
  FEGlintLine line;
  line.Init();
  EXPECT_GE(line.position, 200);
  EXPECT_LE(line.position, 239);
  EXPECT_GE(line.period, 5);
  EXPECT_LE(line.period, 9);
  bool glinted = false;
  for (int i = 0; i < 200; ++i) {
    gNow += 3;
    line.Draw(0x80FFFFFFu);
    const auto q = Flushed();
    ASSERT_FALSE(q.empty());
    // The line: 200 long, one high, inside its range.
    EXPECT_FLOAT_EQ(q[0].xyzw[0][0], 100);
    EXPECT_FLOAT_EQ(q[0].xyzw[2][0], 300);
    EXPECT_GE(q[0].xyzw[0][1], 200);
    EXPECT_LE(q[0].xyzw[0][1], 239);
    for (size_t k = 1; k < q.size(); ++k) {
      glinted = true;
      // The glint: at most a fifth of the line, inside the area, its head
      // at 0xDD scaled by the colour's alpha (0x80): 0x6E.
      EXPECT_LE(q[k].xyzw[2][0] - q[k].xyzw[0][0], 40.0f);
      EXPECT_GE(q[k].xyzw[0][0], 100);
      EXPECT_LE(q[k].xyzw[2][0], 300);
      const uint32_t a = std::max(q[k].colours[0] >> 24, q[k].colours[1] >> 24);
      EXPECT_LE(a, 0x6Eu);
    }
  }
  EXPECT_TRUE(glinted);
}

TEST_F(DecorTest, SpacedTextPlacesEachLetter) {
  // Letters 8 x 12 with the fake font; spacing 3: total = 3 x (3 + 8) = 33.
  struct Case {
    const char* name;
    int32_t align;
    bool vertical;
    float firstX, firstY, stepX, stepY;
  };
  const Case cases[] = {
      {"from x", 0, false, 100, 50, 11, 0},
      {"align 1 ends at x", 1, false, 67, 50, 11, 0},
      {"align 2 centres on x", 2, false, 84, 50, 11, 0},  // 100.5 - 16.5
      {"vertical from y", 0, true, 100, 50, 0, 15},
      {"vertical, align 1 ends at y", 1, true, 100, 5, 0, 15},  // 50 - 3 x 15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEDraw_SpacedText(h_.font(2), 100.5f, 50.25f, 0xFFFFFFFFu, "ABC", 3, c.align, c.vertical);
    rec_.runs.clear();
    FEDraw_Flush();
    const auto t = rec_.Texts();
    ASSERT_EQ(t.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t[i].text, std::string(1, static_cast<char>('A' + i)));
      EXPECT_FLOAT_EQ(t[i].x, c.firstX + c.stepX * static_cast<float>(i)) << i;
      EXPECT_FLOAT_EQ(t[i].y, c.firstY + c.stepY * static_cast<float>(i)) << i;
    }
  }
}

// The animators that load sheets, over the software display with the
// recorder as the draw list's sink.
int64_t gFreeTexture = 0;
int64_t FreeTexture() { return gFreeTexture; }

class DecorSheetsTest : public FEDisplayTest {
 protected:
  void SetUp() override {
    FEDisplayTest::SetUp();
    // Sheets of known geometry under the names the animators load: five
    // white squares 8, 12, 16, 20 and 24 wide; the oval's quarter 160 x 120
    // with its centre set so that it ends at the screen point (320, 273).
    std::vector<tools::FEArtShape> circles;
    for (int16_t i = 0, x = 0; i < 5; x = static_cast<int16_t>(x + 8 + 4 * i), ++i)
      circles.push_back(tools::FEArt_Flat("cir" + std::to_string(i), 0x7D, x, 0, static_cast<int16_t>(8 + 4 * i),
                                          static_cast<int16_t>(8 + 4 * i), 0xFFFFFFFFu));
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "circles.fsh").string(), circles));
    tools::FEArtShape oval = tools::FEArt_Flat("Oval", 0x7D, 0, 0, 160, 120, 0x80FFFFFFu);
    oval.hotx = -160;
    oval.hoty = -153;
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "ovalhilt.fsh").string(), {oval}));
    FEShapeCache_Init();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    gNow = 5000;
    FERT_SetTickClock(&FakeTicks, 128);
    gShading = true;
    SetCard(8000000);
    FEDecor_Seed(3);
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FERT_SetTickClock(nullptr, 0);
    FEShapeCache_Shutdown();
    FEMachine_SetProbe(FEMachineProbe{});
    FEDisplayTest::TearDown();
  }
  static void SetCard(int64_t freeTextureBytes) {
    gFreeTexture = freeTextureBytes;
    FEMachineProbe probe;
    probe.freeTextureBytes = &FreeTexture;
    probe.shadedTranslucency = &Shades;
    FEMachine_SetProbe(probe);
    FEScreen_SetMetrics(640, 480, 640, 480, 16);
  }
  std::vector<RecordedQuad> Flushed() {
    rec_.runs.clear();
    FEDraw_Flush();
    return rec_.Quads();
  }
  Recorder rec_;
};

TEST_F(DecorSheetsTest, LiteMachinesLoadNoSheets) {
  const std::string circles = Rel("art", "circles.fsh"), oval = Rel("art", "ovalhilt.fsh");
  struct Case {
    int64_t freeTexture;
    int32_t references;
  };
  // Exactly 4000000 bytes of free texture memory is a lite card.
  for (const Case& c : {Case{4000000, 0}, Case{4000001, 1}}) {
    SCOPED_TRACE(c.freeTexture);
    SetCard(c.freeTexture);
    FECircleSparkle a, b;
    a.Init();
    b.Init();
    FEOvalHighlight o;
    o.Init();
    EXPECT_EQ(FEShapeCache_References(circles.c_str()), c.references);
    EXPECT_EQ(FEShapeCache_References(oval.c_str()), c.references);
    EXPECT_EQ(FECircleSparkle_Users(), 2 * c.references);
    a.ReleaseSheet();
    EXPECT_EQ(FEShapeCache_References(circles.c_str()), c.references);
    b.ReleaseSheet();
    b.ReleaseSheet();  // a second release of one user changes nothing
    o.Release();
    EXPECT_EQ(FEShapeCache_References(circles.c_str()), 0);
    EXPECT_EQ(FEShapeCache_References(oval.c_str()), 0);
    EXPECT_EQ(FECircleSparkle_Users(), 0);
  }
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(DecorSheetsTest, SparkleFlashesFiveFramesOnAGridPoint) {
  FECircleSparkle sparkle;
  sparkle.Init();
  const int32_t ys[2] = {100, 200}, xs[1] = {50};
  gNow += 512;  // past any delay
  sparkle.UpdateAndDraw(0xFFFFFFFFu, ys, 2, xs, 1);
  ASSERT_TRUE(sparkle.active);
  Flushed();
  const float y = static_cast<float>(ys[sparkle.yEntry]);
  const int32_t start = sparkle.startTick;
  // Frames of 16 ticks: squares 8, 12, 16, 20, 24 centred on the point.
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    gNow = start + 16 * frame + 3;
    sparkle.UpdateAndDraw(0xFFFFFFFFu, ys, 2, xs, 1);
    const auto q = Flushed();
    ASSERT_EQ(q.size(), 1u);
    const float half = static_cast<float>(4 + 2 * frame);
    EXPECT_FLOAT_EQ(q[0].xyzw[0][0], 50 - half);
    EXPECT_FLOAT_EQ(q[0].xyzw[2][0], 50 + half);
    EXPECT_FLOAT_EQ(q[0].xyzw[0][1], y - half);
    EXPECT_FLOAT_EQ(q[0].xyzw[2][1], y + half);
  }
  gNow = start + 80;
  sparkle.UpdateAndDraw(0xFFFFFFFFu, ys, 2, xs, 1);
  EXPECT_FALSE(sparkle.active);
  EXPECT_TRUE(Flushed().empty());
  // Without shading, or with an empty grid, nothing starts.
  gNow += 600;
  sparkle.UpdateAndDraw(0xFFFFFFFFu, ys, 0, xs, 1);
  EXPECT_FALSE(sparkle.active);
  gShading = false;
  sparkle.UpdateAndDraw(0xFFFFFFFFu, ys, 2, xs, 1);
  EXPECT_FALSE(sparkle.active);
  sparkle.ReleaseSheet();
}

TEST_F(DecorSheetsTest, OvalGrowsFromItsCentreInFourMirroredQuarters) {
  FEOvalHighlight oval;
  oval.Init();
  ASSERT_NE(oval.shape, nullptr);
  gNow += 512;
  oval.Draw(255);  // starts; nothing drawn yet
  ASSERT_TRUE(oval.running);
  EXPECT_TRUE(Flushed().empty());
  oval.period = 100;
  gNow += 50;
  oval.Draw(255);
  const auto q = Flushed();
  ASSERT_EQ(q.size(), 4u);
  // Half way: dx = 50 x 160 x 3 / 100 = 240, dy = 50 x 120 x 3 / 100 = 180,
  // so each quarter is 400 x 300; white at 255 x 55 / 255.
  constexpr float k = 1.0f / 512.0f;
  struct Quarter {
    float left, top;
    float uLeft, vTop;  // the texture corner drawn at the quarter's top-left
  };
  const Quarter expect[4] = {{-80, -27, 0, 0},
                             {320, -27, 0.625f - k, 0},
                             {-80, 273, 0, 0.46875f - k},
                             {320, 273, 0.625f - k, 0.46875f - k}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(q[i].xyzw[0][0], expect[i].left);
    EXPECT_FLOAT_EQ(q[i].xyzw[0][1], expect[i].top);
    EXPECT_FLOAT_EQ(q[i].xyzw[2][0], expect[i].left + 400);
    EXPECT_FLOAT_EQ(q[i].xyzw[2][1], expect[i].top + 300);
    EXPECT_FLOAT_EQ(q[i].uv[0][0], expect[i].uLeft);
    EXPECT_FLOAT_EQ(q[i].uv[0][1], expect[i].vTop);
    EXPECT_EQ(q[i].colours[0], 0x37FFFFFFu);
    EXPECT_EQ(rec_.runs.at(0).texture, oval.shape->texture);
  }
  gNow += 51;
  oval.Draw(255);
  EXPECT_FALSE(oval.running);
  oval.Release();
}

// The sample art's oval highlight drawn on the software driver at the
// start of its growth: the four mirrored quarters make one oval of 200 x 40
// centred on the screen point (320, 273).
class SampleOvalTest : public SoftDrawTest {
 protected:
  void SetUp() override {
    SoftDrawTest::SetUp();
    ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
    gNow = 5000;
    FERT_SetTickClock(&FakeTicks, 128);
    gShading = true;
    FEMachineProbe probe;
    probe.freeTextureBytes = [] { return int64_t{8000000}; };
    probe.shadedTranslucency = &Shades;
    FEMachine_SetProbe(probe);
    FEScreen_SetMetrics(W, H, W, H, 32);  // measures the card: a full one
  }
  void TearDown() override {
    FERT_SetTickClock(nullptr, 0);
    FEMachine_SetProbe(FEMachineProbe{});
    SoftDrawTest::TearDown();
  }
};

TEST_F(SampleOvalTest, TheOvalShowsAroundItsScreenCentreAndNowhereNearTheCorner) {
  FEOvalHighlight oval;
  oval.Init();
  ASSERT_NE(oval.shape, nullptr);
  gNow += 512;
  oval.Draw(255);  // starts growing from now
  ASSERT_TRUE(oval.running);
  Frame([&] { oval.Draw(255); });
  oval.Release();
  // The model: a white ellipse of semi-axes 100 and 20 about (320, 273),
  // texel alpha 255 x (1 - d) for d the squared elliptic distance of the
  // pixel's centre, drawn at alpha 55 / 255 over the background's grey.
  const int background = kBackground & 0xFF;
  auto expected = [&](int x, int y) {
    const double u = (x + 0.5 - 320) / 100, v = (y + 0.5 - 273) / 20, d = u * u + v * v;
    const double a = d > 1 ? 0 : (1 - d);
    return int(std::lround(background + (255 - background) * 55.0 / 255 * a));
  };
  struct Probe {
    int x, y;
    const char* where;
  } probes[] = {
      {319, 272, "centre, top-left quarter"}, {320, 272, "centre, top-right quarter"},
      {319, 273, "centre, bottom-left quarter"}, {320, 273, "centre, bottom-right quarter"},
      {270, 273, "half way to the left end"},  {370, 268, "half way to the right end, above the axis"},
      {320, 258, "near the top"},              {300, 285, "near the bottom"},
      {215, 273, "left of the oval"},          {425, 273, "right of the oval"},
      {320, 250, "above the oval"},            {320, 296, "below the oval"},
      {100, 20, "near the top-left corner"},   {10, 10, "the top-left corner"},
      {190, 35, "near the top-left corner"},
  };
  for (const Probe& p : probes) {
    const uint32_t got = At(p.x, p.y);
    const int want = expected(p.x, p.y);
    EXPECT_TRUE(Near(got, uint32_t(want) * 0x010101u, 4)) << p.where << " (" << p.x << ", " << p.y << "): " << std::hex << got;
  }
}

TEST(FEDecorRandom, SeededAndBounded) {
  FEDecor_Seed(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 16; ++i) first.push_back(FEDecor_Random(0, 1000000));
  FEDecor_Seed(42);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FEDecor_Random(0, 1000000), first[i]);
  std::set<int32_t> seen;
  for (int i = 0; i < 300; ++i) {
    const int32_t v = FEDecor_Random(3, 5);
    EXPECT_GE(v, 3);
    EXPECT_LE(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(FEDecor_Random(7, 7), 7);
  EXPECT_EQ(FEDecor_Random(7, 2), 7);
}

}  // namespace
}  // namespace fe_draw_test
