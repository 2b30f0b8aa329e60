// The draw list on a recording sink: draw order by depth, sequence and
// handle; runs and their cuts; depth steps and masks; shape, clipped-shape
// and clipped-gouraud geometry worked by hand; texts (alignment, scale, the
// copy into the pool, a full pool); the frame start; the colour helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/drawwin.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/textfont.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_soft_frame.h"
#include "tools/lib/fe_art.h"

namespace fe_draw_test {
namespace {

// Quads are told apart by their blue byte, texts by their characters; items
// of one run are joined by ",", runs by "|".
std::string Order(const Recorder& rec) {
  // An id survives only in the blue byte, so two quads whose ids differ by 256 would read the same
  // here. In a run holding both kinds, quads would be listed before texts.
  std::string out;
  for (const RecordedRun& run : rec.runs) {
    if (!out.empty()) out += "|";
    std::string items;
    for (const RecordedQuad& q : run.quads) items += (items.empty() ? "q" : ",q") + std::to_string(q.colours[0] & 0xFF);
    for (const RecordedText& t : run.texts) items += (items.empty() ? "" : ",") + t.text;
    out += items;
  }
  return out;
}

// The id fills the low byte and must stay under 256, or it spills into green and Order no longer
// reports it whole.
constexpr uint32_t Opaque(int id) { return 0xFF000000u | static_cast<uint32_t>(id); }
// Half alpha marks the quad as translucent. FEDraw_AddRect takes no opaque flag, so the alpha is
// all that tells its two kinds apart.
constexpr uint32_t Clear(int id) { return 0x80000000u | static_cast<uint32_t>(id); }

// One row of the order table: queue fills the list from the fixture's handles, and expected is
// written in the notation of Order.
struct OrderCase {
  const char* name;
  std::function<void(Handles&)> queue;
  const char* expected;
};

TEST_F(DrawListTest, DrawOrderByDepthSequenceAndHandle) {
  // Size, position and texture coordinates are the same for every quad made here, so only texture,
  // colour and the opaque flag can affect the order.
  auto rect = [](Texture* t, uint32_t colour, bool opaque) {
    FEDraw_AddTexturedRect(t, 0, 0, 10, 10, 0, 0, 1, 1, colour, opaque);
  };
  const OrderCase cases[] = {
      {"opaque shapes of two sheets go by texture handle",
       [&](Handles& h) {
         // Opaque shapes queued in a row share a sequence number, so the tie falls to the handle:
         // texture 1 is drawn before texture 3 although it was queued second.
         rect(h.texture(3), Opaque(1), true);
         rect(h.texture(1), Opaque(2), true);
       },
       "q2|q1"},
      {"translucent shapes keep their queue order",
       [&](Handles& h) {
         // The same two textures in the same order as above, but each translucent shape takes a
         // number of its own. The sequence decides before the handle is looked at.
         rect(h.texture(3), Clear(1), false);
         rect(h.texture(1), Clear(2), false);
       },
       "q1|q2"},
      {"text, translucent quad, text: numbers 0, 2, 2; the null texture before the font",
       [](Handles& h) {
         // The quad and the second text tie at number 2. The handle then decides, and the quad's
         // null texture sorts below the font, which keeps B on top.
         FEDraw_AddText(h.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "A", 1, 1);
         FEDraw_AddRect(0, 0, 5, 5, Clear(3));
         FEDraw_AddText(h.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "B", 1, 1);
       },
       "A|q3|B"},
      {"an opaque quad right after a text takes a larger number",
       [](Handles& h) {
         // With equal numbers the quad's null texture would sort before the font and the result
         // would be q4|A, so this order shows that the text moved the number on.
         FEDraw_AddText(h.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "A", 1, 1);
         FEDraw_AddRect(0, 0, 5, 5, Opaque(4));
       },
       "A|q4"},
      {"an opaque shape right before a text shares its number: the smaller font handle first",
       [&](Handles& h) {
         // Fonts and textures are compared on one scale of handles: font 2 is lower than texture
         // 5, so the text goes first although it was queued last.
         rect(h.texture(5), Opaque(5), true);
         FEDraw_AddText(h.font(2), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "T", 1, 1);
       },
       "T|q5"},
      {"an opaque shape right before a text shares its number: the smaller texture handle first",
       [&](Handles& h) {
         // The counterpart of the case above, with texture 1 lower than font 2. Queue order and
         // handle order agree here.
         rect(h.texture(1), Opaque(5), true);
         FEDraw_AddText(h.font(2), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "T", 1, 1);
       },
       "q5|T"},
      {"far items first whatever the queue order",
       [](Handles&) {
         // A larger depth is farther away, so the quad at 0.9 is drawn before the one at 0.5. The
         // comma in the expected text shows that a change of depth alone does not cut a run.
         FEDraw_SetDepth(0.5f);
         FEDraw_AddRect(0, 0, 5, 5, Clear(1));
         FEDraw_SetDepth(0.9f);
         FEDraw_AddRect(0, 0, 5, 5, Clear(2));
       },
       "q2,q1"},
      {"opaque quads of one texture batch into one run",
       [&](Handles& h) {
         // Number, texture and opaque flag all match, so nothing cuts the run, and the quads keep
         // their queue order within it.
         rect(h.texture(2), Opaque(1), true);
         rect(h.texture(2), Opaque(2), true);
         rect(h.texture(2), Opaque(3), true);
       },
       "q1,q2,q3"},
      {"opaque and translucent quads of one texture are separate runs",
       [&](Handles& h) {
         // The texture is shared, but the opaque flag goes with the whole run, so a change of it
         // has to start a new one.
         rect(h.texture(2), Opaque(1), true);
         rect(h.texture(2), Clear(2), false);
       },
       "q1|q2"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder gathers runs until it is cleared, and a case may leave another depth behind.
    // Both are reset so that no case depends on the one before it.
    rec_.runs.clear();
    FEDraw_SetDepth(0.5f);
    c.queue(h_);
    FEDraw_Flush();
    EXPECT_EQ(Order(rec_), c.expected);
    // A flush leaves the list empty, which is why the next case can queue into it straight away.
    EXPECT_EQ(FEDraw_Count(), 0);
  }
}

// The cap holds for opaque and translucent quads alike, though the two are numbered differently in
// the list.
TEST_F(DrawListTest, RunsHoldAtMostFiftyQuads) {
  struct Case {
    int quads;
    bool opaque;
    std::vector<size_t> runs;
  };
  // Exactly 50 quads must not leave an empty second run, 51 spill one quad over, and 101 need two
  // cuts: 50 + 50 + 1.
  const Case cases[] = {{50, true, {50}}, {51, true, {50, 1}}, {51, false, {50, 1}}, {101, true, {50, 50, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quads) + (c.opaque ? " opaque" : " translucent"));
    rec_.runs.clear();
    // The loop index is the id in the blue byte. It reaches 100 at most, so it never wraps.
    for (int i = 0; i < c.quads; ++i)
      FEDraw_AddTexturedRect(h_.texture(1), 0, 0, 4, 4, 0, 0, 1, 1, c.opaque ? Opaque(i) : Clear(i), c.opaque);
    FEDraw_Flush();
    std::vector<size_t> sizes;
    for (const RecordedRun& r : rec_.runs) {
      sizes.push_back(r.quads.size());
      // Each piece of a cut run must repeat the texture and the opaque flag, since a run is drawn
      // with its own state.
      EXPECT_EQ(r.texture, h_.texture(1));
      EXPECT_EQ(r.opaque, c.opaque);
    }
    EXPECT_EQ(sizes, c.runs);
    // Queue order is kept across the cut.
    const auto quads = rec_.Quads();
    for (size_t i = 0; i < quads.size(); ++i) EXPECT_EQ(quads[i].colours[0] & 0xFF, i & 0xFF);
  }
}

// The limits themselves belong to the finer step: 0.76 drops by 0.05 to 0.71, while 0.75 drops by
// only 0.01 to 0.74. In the same way 0.26 goes to 0.25, but 0.25 goes to 0.249.
TEST_F(DrawListTest, DepthSteps) {
  struct Case {
    float from;
    float expected;
  };
  // Steps of 0.05 above 0.75, 0.01 above 0.25, else 0.001.
  const Case cases[] = {{kFEDrawFarDepth, 0.94998474f}, {0.76f, 0.71f}, {0.75f, 0.74f},
                        {0.26f, 0.25f},                 {0.25f, 0.249f}, {0.1f, 0.099f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    FEDraw_SetDepth(c.from);
    // Stepping moves toward the viewer and returns the new depth, which is also the current one
    // from then on.
    EXPECT_NEAR(FEDraw_StepDepth(), c.expected, 1e-6f);
    EXPECT_NEAR(FEDraw_CurrentDepth(), c.expected, 1e-6f);
    // The depth from before the step comes back, so a caller can step, draw and restore without
    // keeping the value itself.
    EXPECT_FLOAT_EQ(FEDraw_RestoreDepth(), c.from);
  }
  // Items carry the depth they were queued at.
  FEDraw_SetDepth(0.6f);
  FEDraw_AddRect(0, 0, 1, 1, Opaque(1));
  // 0.6 lies in the middle band, so this step is 0.01 and the second rectangle is queued at 0.59.
  // It is nearer, and therefore comes second in the recorded quads as well.
  FEDraw_StepDepth();
  FEDraw_AddRect(0, 0, 1, 1, Opaque(2));
  FEDraw_Flush();
  const auto q = rec_.Quads();
  ASSERT_EQ(q.size(), 2u);
  for (int v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(q[0].xyzw[v][2], 0.6f);
    EXPECT_FLOAT_EQ(q[1].xyzw[v][2], 0.59f);
    EXPECT_EQ(q[0].xyzw[v][3], 1.0f);
  }
}

// A mask works through depth alone. It is drawn nearer than the backdrop, and the content then
// goes in just behind it with the compare turned to farther. Where the mask was drawn the buffer
// holds 0.70 and content at 0.701 passes; elsewhere the backdrop's 0.76 is already farther than
// the content, which fails.
TEST_F(DrawListTest, MaskSequence) {
  FEDraw_SetDepth(0.76f);
  FEDraw_AddRect(0, 0, 640, 480, Opaque(1));  // the backdrop, before the mask
  FEDraw_BeginMask();
  EXPECT_NEAR(FEDraw_CurrentDepth(), 0.70f, 1e-6f);  // a step of 0.05, then one of 0.01
  FEDraw_AddRect(10, 10, 20, 20, Opaque(2));           // the mask
  // The flush has to come before the compare changes. Otherwise the mask itself would be drawn
  // with the farther compare and would not be in the depth buffer when the content is tested.
  FEDraw_BeginMasked();
  EXPECT_NEAR(FEDraw_CurrentDepth(), 0.701f, 1e-6f);
  EXPECT_EQ(rec_.depthFunc, kFEDepthFarther);
  ASSERT_EQ(rec_.runs.size(), 1u);  // the mask (and what came before) flushed
  EXPECT_EQ(Order(rec_), "q1,q2");
  // The run keeps the compare in force when it was drawn, while rec_.depthFunc is the current one.
  // Comparing both shows which came first, the flush or the change.
  EXPECT_EQ(rec_.runs[0].depthFunc, kFEDepthDefault);
  FEDraw_AddRect(0, 0, 100, 100, Opaque(3));  // the masked content
  // The content is flushed while the farther compare still holds, and only then is the old compare
  // put back.
  FEDraw_EndMask();
  EXPECT_EQ(Order(rec_), "q1,q2|q3");
  EXPECT_EQ(rec_.runs[1].depthFunc, kFEDepthFarther);
  EXPECT_EQ(rec_.depthFunc, kFEDepthDefault);
  // The depth returns to that of the mask, not to the 0.76 from before it, so later items stay in
  // front of the backdrop.
  EXPECT_NEAR(FEDraw_CurrentDepth(), 0.70f, 1e-6f);
  EXPECT_NEAR(rec_.runs[1].quads[0].xyzw[0][2], 0.701f, 1e-6f);
  // A compare other than the default in force before the mask is put back.
  rec_.depthFunc = kFEDepthAlways;
  // Nothing is queued between these calls, so the compare must be saved and restored even when
  // there is no mask or content to draw.
  FEDraw_BeginMask();
  FEDraw_BeginMasked();
  FEDraw_EndMask();
  EXPECT_EQ(rec_.depthFunc, kFEDepthAlways);
}

// Left and top are truncated to whole pixels. Right and bottom are taken from the untruncated
// position plus size, and gain one pixel if that sum has a fraction.
TEST_F(DrawListTest, ShapeGeometry) {
  FEShape s;
  s.texture = h_.texture(4);
  s.uLeft = 0.25f;
  s.uRight = 0.5f;
  s.vTop = 0.125f;
  s.vBottom = 0.25f;
  s.width = 20;
  s.height = 8;
  // Half of 1/256, that is half a texel on a page 256 texels wide.
  constexpr float k = 1.0f / 512.0f;
  struct Case {
    const char* name;
    float x, y, w, h;
    int32_t flip, chip;
    float left, top, right, bottom, uL, vT, uR, vB;
  };
  // Worked edges: 10.5 + 20 = 30.5 has a fraction, so the right side is 31.5; 2.25 + 3 = 5.25
  // gives a bottom of 6.25; -3.5 + 20 = 16.5 gives 17.5, with the left side at -3. Mirroring swaps
  // the two coordinates of its axis and takes k off both, while display kind 14 adds k to all
  // four.
  const Case cases[] = {
      {"x 10.5 width 20 covers 10 to 31.5", 10.5f, 4, 20, 8, 0, 0, 10, 4, 31.5f, 12, 0.25f, 0.125f, 0.5f, 0.25f},
      {"a fractional bottom goes one further", 3, 2.25f, 20, 3, 0, 0, 3, 2, 23, 6.25f, 0.25f, 0.125f, 0.5f, 0.25f},
      {"negative x truncates toward zero", -3.5f, 0, 20, 8, 0, 0, -3, 0, 17.5f, 8, 0.25f, 0.125f, 0.5f, 0.25f},
      {"mirrored left-right", 0, 0, 20, 8, kFEFlipX, 0, 0, 0, 20, 8, 0.5f - k, 0.125f, 0.25f - k, 0.25f},
      {"mirrored top-bottom", 0, 0, 20, 8, kFEFlipY, 0, 0, 0, 20, 8, 0.25f, 0.25f - k, 0.5f, 0.125f - k},
      {"display kind 14 shifts by half a texel", 0, 0, 20, 8, 0, kChipNoTransparentFx, 0, 0, 20, 8, 0.25f + k,
       0.125f + k, 0.5f + k, 0.25f + k},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.runs.clear();
    // The display kind lives in shared caps, not in the call, so every case sets its own, 0
    // included.
    GfxCaps_Get().chipKind = c.chip;
    FEDraw_AddShapeScaled(&s, c.x, c.y, c.w, c.h, 0xFF808080u, c.flip, true);
    FEDraw_Flush();
    ASSERT_EQ(rec_.runs.size(), 1u);
    EXPECT_EQ(rec_.runs[0].texture, s.texture);
    const RecordedQuad& q = rec_.runs[0].quads.at(0);
    // Corners are stored round the outline from the top-left: top-left, top-right, bottom-right,
    // bottom-left. The coordinates in uv follow the same order.
    const float xy[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    const float uv[4][2] = {{c.uL, c.vT}, {c.uR, c.vT}, {c.uR, c.vB}, {c.uL, c.vB}};
    for (int v = 0; v < 4; ++v) {
      EXPECT_FLOAT_EQ(q.xyzw[v][0], xy[v][0]) << v;
      EXPECT_FLOAT_EQ(q.xyzw[v][1], xy[v][1]) << v;
      EXPECT_FLOAT_EQ(q.uv[v][0], uv[v][0]) << v;
      EXPECT_FLOAT_EQ(q.uv[v][1], uv[v][1]) << v;
      EXPECT_EQ(q.colours[v], 0xFF808080u);
    }
  }
  // Put back to 0 so that the half-texel shift does not carry over into what is drawn next.
  GfxCaps_Get().chipKind = 0;
  // At its own size.
  rec_.runs.clear();
  // Vertex 2 is the bottom-right corner: 7 + 20 = 27 and 9 + 8 = 17, from the shape's own width
  // and height.
  FEDraw_AddShape(&s, 7, 9, 0xFFFFFFFFu, 0, true);
  FEDraw_Flush();
  ASSERT_EQ(rec_.Quads().size(), 1u);
  EXPECT_FLOAT_EQ(rec_.Quads()[0].xyzw[2][0], 27);
  EXPECT_FLOAT_EQ(rec_.Quads()[0].xyzw[2][1], 17);
}

// Clipping must cut the texture coordinates in the same proportion as the edges, or the visible
// part would be squeezed instead of cropped.
TEST_F(DrawListTest, ClippedShapes) {
  FEShape s;
  s.texture = h_.texture(2);
  s.uLeft = 0;
  s.uRight = 0.5f;
  s.vTop = 0;
  s.vBottom = 0.25f;
  s.width = 40;
  s.height = 20;
  struct Case {
    const char* name;
    float x, y, w, h;
    int32_t cl, ct, cr, cb, flip;
    bool drawn;
    // The fields after drawn have defaults, so rows that expect nothing can stop there.
    float left = 0, top = 0, right = 0, bottom = 0, uL = 0, vT = 0, uR = 0, vB = 0;
  };
  // The shape spans 0.5 in u over 40 pixels and 0.25 in v over 20, so one pixel is 0.0125 on both
  // axes. Cutting 10 pixels on the left starts u at 0.125, and a bottom at 65 keeps 15 pixels and
  // ends v at 0.1875. Mirrored, u runs from 0.5 down to 0, so the same left cut starts at 0.5 -
  // 0.125 = 0.375, with no half-texel shift.
  const Case cases[] = {
      {"inside", 100, 50, 40, 20, 0, 0, 640, 480, 0, true, 100, 50, 140, 70, 0, 0, 0.5f, 0.25f},
      {"right edge cut", 100, 50, 40, 20, 0, 0, 120, 480, 0, true, 100, 50, 120, 70, 0, 0, 0.25f, 0.25f},
      {"left edge cut", 100, 50, 40, 20, 110, 0, 640, 480, 0, true, 110, 50, 140, 70, 0.125f, 0, 0.5f, 0.25f},
      {"top and bottom cut", 100, 50, 40, 20, 0, 55, 640, 65, 0, true, 100, 55, 140, 65, 0, 0.0625f, 0.5f,
       0.1875f},
      {"left cut of a mirrored shape", 100, 50, 40, 20, 110, 0, 640, 480, kFEFlipX, true, 110, 50, 140, 70, 0.375f,
       0, 0, 0.25f},
      {"wholly right of the clip", 700, 50, 40, 20, 0, 0, 640, 480, 0, false},
      {"wholly below the clip", 100, 500, 40, 20, 0, 0, 640, 480, 0, false},
      {"wholly left of the clip", 100, 50, 40, 20, 200, 0, 640, 480, 0, false},
      {"no width", 100, 50, 0, 20, 0, 0, 640, 480, 0, false},
      {"no height", 100, 50, 40, 0, 0, 0, 640, 480, 0, false},
      {"an inverted clip leaves nothing", 100, 50, 40, 20, 120, 0, 110, 480, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.runs.clear();
    FEDraw_AddShapeClipped(&s, c.x, c.y, c.w, c.h, c.cl, c.ct, c.cr, c.cb, 0xFFFFFFFFu, c.flip, false);
    FEDraw_Flush();
    const auto quads = rec_.Quads();
    // The test stops here on a wrong count, because quads[0] is read below.
    ASSERT_EQ(quads.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    const RecordedQuad& q = quads[0];
    // Vertices 0 and 2 are opposite corners, which is enough to fix an upright rectangle and its
    // texture coordinates.
    EXPECT_FLOAT_EQ(q.xyzw[0][0], c.left);
    EXPECT_FLOAT_EQ(q.xyzw[0][1], c.top);
    EXPECT_FLOAT_EQ(q.xyzw[2][0], c.right);
    EXPECT_FLOAT_EQ(q.xyzw[2][1], c.bottom);
    EXPECT_FLOAT_EQ(q.uv[0][0], c.uL);
    EXPECT_FLOAT_EQ(q.uv[0][1], c.vT);
    EXPECT_FLOAT_EQ(q.uv[2][0], c.uR);
    EXPECT_FLOAT_EQ(q.uv[2][1], c.vB);
  }
  // At the shape's own size.
  rec_.runs.clear();
  // The clip ends at 120 as in the right-cut case, so the shape's own width of 40 must give the
  // same u of 0.25.
  FEDraw_AddShapeClippedAtSize(&s, 100, 50, 0, 0, 120, 480, 0xFFFFFFFFu, 0, false);
  FEDraw_Flush();
  ASSERT_EQ(rec_.Quads().size(), 1u);
  EXPECT_FLOAT_EQ(rec_.Quads()[0].uv[2][0], 0.25f);
}

// A cut edge takes the colour that the full gradient has at that place, so a clipped panel looks
// cropped and not recoloured. The edges that are not cut keep their corner colours exactly.
TEST_F(DrawListTest, ClippedGouraudRects) {
  // Corners: top-left, top-right, bottom-left, bottom-right.
  constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kNone = 0x00000000u;
  struct Case {
    const char* name;
    float x, y, w, h;
    // Input colours go row by row, with bottom-left before bottom-right. The e-prefixed fields
    // hold the expected colours in that same order.
    uint32_t tl, tr, bl, br;
    int32_t cl, ct, cr, cb;
    bool drawn;
    float left = 0, top = 0, right = 0, bottom = 0;
    uint32_t etl = 0, etr = 0, ebl = 0, ebr = 0;
  };
  // The weight t is a whole number out of 255 and its fraction is dropped: 12750 / 100 gives 127,
  // or 0x7F, and 6375 / 100 gives 63, or 0x3F. A rectangle that only touches the clip's edge has
  // no width left and queues nothing.
  const Case cases[] = {
      // t = 50 x 255 / 100 = 127: red (255 x 127) / 255 = 127.
      {"right cut", 0, 0, 100, 10, kBlack, kRed, kBlack, kRed, 0, 0, 50, 480, true, 0, 0, 50, 10, kBlack,
       0xFF7F0000u, kBlack, 0xFF7F0000u},
      // t = 25 x 255 / 100 = 63.
      {"left cut", 0, 0, 100, 10, kBlack, kRed, kBlack, kRed, 25, 0, 640, 480, true, 25, 0, 100, 10, 0xFF3F0000u,
       kRed, 0xFF3F0000u, kRed},
      // t = 40 x 255 / 100 = 102: alpha 102.
      {"bottom cut", 0, 0, 10, 100, kNone, kNone, kBlack, kBlack, 0, 0, 640, 40, true, 0, 0, 10, 40, kNone, kNone,
       0x66000000u, 0x66000000u},
      // t = 20 x 255 / 100 = 51.
      {"top cut", 0, 0, 10, 100, kNone, kNone, kBlack, kBlack, 0, 20, 640, 480, true, 0, 20, 10, 100, 0x33000000u,
       0x33000000u, kBlack, kBlack},
      {"inside", 5, 5, 10, 10, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, true, 5, 5, 15, 15, kBlack, kRed, kBlack,
       kRed},
      {"wholly right of the clip", 700, 0, 10, 10, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, false},
      {"wholly above the clip", 0, -50, 10, 10, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, false},
      {"ending on the clip's left edge", -100, 0, 100, 10, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, false},
      {"no width", 0, 0, 0, 10, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, false},
      {"no height", 0, 0, 10, 0, kBlack, kRed, kBlack, kRed, 0, 0, 640, 480, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.runs.clear();
    FEDraw_AddGouraudRectClipped(c.x, c.y, c.w, c.h, c.tl, c.tr, c.bl, c.br, c.cl, c.ct, c.cr, c.cb);
    FEDraw_Flush();
    const auto quads = rec_.Quads();
    ASSERT_EQ(quads.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    const RecordedQuad& q = quads[0];
    EXPECT_FLOAT_EQ(q.xyzw[0][0], c.left);
    EXPECT_FLOAT_EQ(q.xyzw[0][1], c.top);
    EXPECT_FLOAT_EQ(q.xyzw[2][0], c.right);
    EXPECT_FLOAT_EQ(q.xyzw[2][1], c.bottom);
    // Stored top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(q.colours[0], c.etl);
    EXPECT_EQ(q.colours[1], c.etr);
    EXPECT_EQ(q.colours[2], c.ebr);
    EXPECT_EQ(q.colours[3], c.ebl);
  }
}

TEST_F(DrawListTest, QuadCornersAndOutline) {
  // Given top-left, top-right, bottom-left, bottom-right; stored round the
  // outline.
  FEDraw_AddQuad(0, 0, Opaque(1), 10, 1, Opaque(2), 2, 20, Opaque(3), 12, 21, Opaque(4));
  FEDraw_Flush();
  const auto q = rec_.Quads();
  ASSERT_EQ(q.size(), 1u);
  // The third and fourth corners change places between the call and the store: (12, 21) comes
  // before (2, 20), and their colours in c move with them.
  const float xy[4][2] = {{0, 0}, {10, 1}, {12, 21}, {2, 20}};
  const uint32_t c[4] = {Opaque(1), Opaque(2), Opaque(4), Opaque(3)};
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(q[0].xyzw[v][0], xy[v][0]);
    EXPECT_EQ(q[0].xyzw[v][1], xy[v][1]);
    EXPECT_EQ(q[0].colours[v], c[v]);
  }
  // No flag was passed to FEDraw_AddQuad; four corners of full alpha make the run opaque.
  EXPECT_TRUE(rec_.runs[0].opaque);
  EXPECT_EQ(rec_.runs[0].texture, nullptr);
  // The outline: four one-pixel rectangles on the edges.
  rec_.runs.clear();
  FEDraw_AddRectOutline(10, 20, 30, 40, Opaque(7));
  FEDraw_Flush();
  const auto o = rec_.Quads();
  ASSERT_EQ(o.size(), 4u);
  // In the order top, bottom, left, right. The far edges lie inside the rectangle: it ends at 40
  // and 60, so its last column is 39 to 40 and its last row 59 to 60. The upright edges run the
  // full height and overlap the level ones at the corners.
  const float edges[4][4] = {{10, 20, 40, 21}, {10, 59, 40, 60}, {10, 20, 11, 60}, {39, 20, 40, 60}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o[i].xyzw[0][0], edges[i][0]) << i;
    EXPECT_EQ(o[i].xyzw[0][1], edges[i][1]) << i;
    EXPECT_EQ(o[i].xyzw[2][0], edges[i][2]) << i;
    EXPECT_EQ(o[i].xyzw[2][1], edges[i][3]) << i;
  }
}

TEST_F(DrawListTest, TextPlacementAndScale) {
  // The fake font: left bearing 1 and 8 pixels a letter at scale 1.
  struct Case {
    int32_t align;
    float x, y;
    float ex, ey;
  };
  // Four letters are 32 pixels wide. Centred, 100.7 - 1 - 16 = 83.7 becomes 83; right-aligned,
  // 100.7 - 32 = 68.7 becomes 68, and y drops from 20.6 to 20 in both. Left-aligned text keeps its
  // fractions.
  const Case cases[] = {{kFEAlignLeft, 100.7f, 20.6f, 100.7f, 20.6f},
                        {kFEAlignCentre, 100.7f, 20.6f, 83, 20},   // 100.7 - 1 - 16
                        {kFEAlignRight, 100.7f, 20.6f, 68, 20}};  // 100.7 - 32
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    rec_.runs.clear();
    // The result is the number of items now queued, 1 here because the last flush emptied the
    // list.
    EXPECT_EQ(FEDraw_AddText(h_.font(1), c.x, c.y, c.align, 0xFFFFFFFFu, "ABCD", 1, 1), 1);
    FEDraw_Flush();
    const auto t = rec_.Texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FLOAT_EQ(t[0].x, c.ex);
    EXPECT_FLOAT_EQ(t[0].y, c.ey);
    EXPECT_EQ(t[0].font, h_.font(1));
  }
  // Measured at the scale given: centred at double width.
  rec_.runs.clear();
  // Scale 2 doubles the bearing to 2 and the width to 32, half of which is 16.
  FEDraw_AddText(h_.font(1), 100, 0, kFEAlignCentre, 0xFFFFFFFFu, "AB", 2, 2);
  FEDraw_Flush();
  EXPECT_FLOAT_EQ(rec_.Texts().at(0).x, 82);  // 100 - 2 - 16
  // Two texts of one font at different scales both draw at the last one.
  rec_.runs.clear();
  // The scale is not kept with each text, so a caller that wants two sizes of one font has to
  // flush between them.
  FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "big", 2, 3);
  FEDraw_AddText(h_.font(1), 0, 30, kFEAlignLeft, 0xFFFFFFFFu, "small", 0.5f, 0.5f);
  FEDraw_Flush();
  const auto t = rec_.Texts();
  ASSERT_EQ(t.size(), 2u);
  for (const RecordedText& r : t) {
    EXPECT_EQ(r.xScale, 0.5f) << r.text;
    EXPECT_EQ(r.yScale, 0.5f) << r.text;
  }
  // Colour 0 queues nothing.
  EXPECT_EQ(FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0, "gone", 1, 1), 0);
  // The formatted call follows the same rule for colour 0 and also reports an unchanged count.
  EXPECT_EQ(FEDraw_AddTextF(h_.font(1), 0, 0, kFEAlignLeft, 0, "%s", "gone"), 0);
  EXPECT_EQ(FEDraw_Count(), 0);
}

TEST_F(DrawListTest, TextsAreCopiedWhenQueued) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "LAP %d", 1);
  FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, buffer, 1, 1);
  std::snprintf(buffer, sizeof buffer, "LAP %d", 2);
  FEDraw_AddText(h_.font(1), 0, 20, kFEAlignLeft, 0xFFFFFFFFu, buffer, 1, 1);
  // Overwriting the buffer before the flush would show X's in the first two texts if the list had
  // kept the pointer instead of the characters.
  std::strcpy(buffer, "XXXXXXX");
  FEDraw_AddTextF(h_.font(1), 0, 40, kFEAlignLeft, 0xFFFFFFFFu, "%s %d", "POS", 3);
  FEDraw_Flush();
  const auto t = rec_.Texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, "LAP 1");
  EXPECT_EQ(t[1].text, "LAP 2");
  EXPECT_EQ(t[2].text, "POS 3");
  EXPECT_FLOAT_EQ(t[2].y, 40);
}

TEST_F(DrawListTest, AFullTextPoolDropsWithAWarning) {
  // Twenty texts of 999 characters fill the 20000 bytes exactly.
  const std::string line(999, 'x');
  // Each text also takes a byte for its terminator: 20 x (999 + 1) = 20000.
  for (int i = 0; i < 20; ++i) FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, line.c_str(), 1, 1);
  EXPECT_TRUE(testing_support::warnings().empty());
  // Even one letter needs two bytes. The text is dropped and the count stays at 20, so a caller
  // can tell a drop by the count not rising.
  EXPECT_EQ(FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "Z", 1, 1), 20);
  EXPECT_EQ(FEDraw_AddTextF(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "%d", 7), 20);
  EXPECT_EQ(FEDraw_AllocText(1), nullptr);
  EXPECT_TRUE(testing_support::warning_contains("text pool"));
  EXPECT_EQ(testing_support::warnings().size(), 1u);  // once a frame, not once a text
  EXPECT_TRUE(testing_support::errors().empty());
  // The texts queued before the pool ran out are still drawn whole.
  FEDraw_Flush();
  const auto t = rec_.Texts();
  ASSERT_EQ(t.size(), 20u);
  for (const RecordedText& r : t) EXPECT_EQ(r.text, line);
  // The flush empties the pool.
  rec_.runs.clear();
  // Five letters and the terminator, which the copy below brings along, since the caller fills
  // this memory itself.
  char* own = FEDraw_AllocText(6);
  ASSERT_NE(own, nullptr);
  std::memcpy(own, "HELLO", 6);
  FEDraw_AddText(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, own, 1, 1);
  // A formatted text longer than what is left is dropped whole.
  const std::string big(kFEDrawTextPoolBytes, 'y');
  // With its terminator this text is one byte larger than the whole pool, so it could never fit.
  // The count of 1 is the HELLO queued before it.
  EXPECT_EQ(FEDraw_AddTextF(h_.font(1), 0, 0, kFEAlignLeft, 0xFFFFFFFFu, "%s", big.c_str()), 1);
  // A negative size gives null and must leave the pool as it was, so that HELLO still draws.
  EXPECT_EQ(FEDraw_AllocText(-5), nullptr);
  FEDraw_Flush();
  ASSERT_EQ(rec_.Texts().size(), 1u);
  EXPECT_EQ(rec_.Texts()[0].text, "HELLO");
}

TEST_F(DrawListTest, FrameStart) {
  // With a depth window the frame start only clears it.
  FEDraw_SetDepth(0.3f);
  FEDraw_BeginFrame();
  EXPECT_EQ(rec_.depthClears, 1);
  EXPECT_TRUE(rec_.runs.empty());
  EXPECT_FLOAT_EQ(FEDraw_CurrentDepth(), kFEDrawFarDepth);
  // Without one it draws a screen-sized rectangle at the far depth, always
  // passing the depth test, with colour writes off, then puts both back.
  rec_.hasDepthWindow = false;
  // An arbitrary value that is neither the default nor the always compare, so only a true save and
  // restore brings it back.
  rec_.depthFunc = 5;
  FEDraw_SetDepth(0.3f);
  FEDraw_BeginFrame();
  // The rectangle is drawn within the frame start itself, as no flush is called here. It must not
  // wait in the list, where it would be drawn with colour writes on again.
  ASSERT_EQ(rec_.runs.size(), 1u);
  const RecordedRun& run = rec_.runs[0];
  EXPECT_FALSE(run.colourWrites);
  EXPECT_EQ(run.depthFunc, kFEDepthAlways);
  ASSERT_EQ(run.quads.size(), 1u);
  EXPECT_EQ(run.quads[0].xyzw[2][0], 640);
  EXPECT_EQ(run.quads[0].xyzw[2][1], 480);
  EXPECT_FLOAT_EQ(run.quads[0].xyzw[0][2], kFEDrawFarDepth);
  EXPECT_TRUE(rec_.colourWrites);
  EXPECT_EQ(rec_.depthFunc, 5);
  EXPECT_FLOAT_EQ(FEDraw_CurrentDepth(), kFEDrawFarDepth);
}

TEST(FEColour, Helpers) {
  struct Case {
    const char* name;
    uint32_t got, expected;
  };
  // Amounts run from 0 to 255 and fractions are dropped: 128 x 128 / 255 = 64.25 gives an alpha of
  // 0x40, and a lightness of 0.5 gives 127, or 0x7F. Hue is a fraction of the full circle, so 1/3
  // is green and 2/3 is blue.
  const Case cases[] = {
      {"scale alpha 0x80 by 128", FEColour_ScaleAlpha(0x80123456u, 128), 0x40123456u},
      {"scale alpha by 255 keeps the colour", FEColour_ScaleAlpha(0xC8123456u, 255), 0xC8123456u},
      {"scale alpha by 0", FEColour_ScaleAlpha(0xFF123456u, 0), 0x00123456u},
      {"blend t 255 gives the second", FEColour_Blend(0x11223344u, 0xAABBCCDDu, 255), 0xAABBCCDDu},
      {"blend t 0 gives the first", FEColour_Blend(0x11223344u, 0xAABBCCDDu, 0), 0x11223344u},
      // (0 x 127 + 255 x 128) / 255 = 128 in every byte.
      {"blend halfway", FEColour_Blend(0x00000000u, 0xFFFFFFFFu, 128), 0x80808080u},
      {"set alpha", FEColour_SetAlpha(0x12345678u, 0xAB), 0xAB345678u},
      {"dark red", FEColour_DarkRedAlpha(0x40), 0x40BC0000u},
      {"amber", FEColour_AmberAlpha(0xFF), 0xFFFFBB00u},
      {"white", FEColour_WhiteAlpha(0x10), 0x10FFFFFFu},
      {"black", FEColour_BlackAlpha(0x99), 0x99000000u},
      {"hsl red", FEColour_HslToRgb(0, 1, 0.5f), 0xFFFF0000u},
      {"hsl green", FEColour_HslToRgb(1.0f / 3.0f, 1, 0.5f), 0xFF00FF00u},
      {"hsl blue", FEColour_HslToRgb(2.0f / 3.0f, 1, 0.5f), 0xFF0000FFu},
      {"hsl grey of the lightness", FEColour_HslToRgb(0.7f, 0, 0.5f), 0xFF7F7F7Fu},
      // Hue 30: red m2 = 1; green 0.5 of the way; blue m1 = 0.
      {"hsl orange", FEColour_HslToRgb(30.0f / 360.0f, 1, 0.5f), 0xFFFF7F00u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  struct Hsl {
    uint32_t colour;
    float h, s, l;
  };
  // Magenta lies between blue and red, so its hue has to come out as 300 degrees and not as -60.
  // The grey has a lightness of 128/255, slightly above one half.
  const Hsl back[] = {{0xFF00FF00u, 1.0f / 3.0f, 1, 0.5f},
                      {0x00FF0000u, 0, 1, 0.5f},             // alpha ignored
                      {0xFF808080u, 0, 0, 128.0f / 255.0f},  // grey: no hue, no saturation
                      {0xFFFF00FFu, 300.0f / 360.0f, 1, 0.5f}};
  for (const Hsl& b : back) {
    // Starting from -1 makes an output that is never written fail, even for grey, where hue and
    // saturation are expected to be 0.
    float h = -1, s = -1, l = -1;
    FEColour_RgbToHsl(b.colour, &h, &s, &l);
    EXPECT_NEAR(h, b.h, 1e-6f) << std::hex << b.colour;
    EXPECT_NEAR(s, b.s, 1e-6f) << std::hex << b.colour;
    EXPECT_NEAR(l, b.l, 1e-6f) << std::hex << b.colour;
  }
}

// ---- On the software driver -----------------------------------------------------------

TEST_F(SoftDrawTest, RectColourAtProbedPixels) {
  // The first rectangle covers x 100 to 159 and y 80 to 119, the second x 140 to 199 and y 100 to
  // 139. The step puts the second nearer, so it is drawn later and blends over the first.
  Frame([] {
    FEDraw_AddRect(100, 80, 60, 40, 0xFF20C040u);
    FEDraw_StepDepth();
    FEDraw_AddRect(140, 100, 60, 40, 0x80FF0000u);  // half over the first, nearer
  });
  EXPECT_EQ(At(110, 90), 0x20C040u);
  EXPECT_EQ(At(159, 99), 0x20C040u) << "the last column, above the translucent one";
  // The right edge is exclusive: 100 + 60 = 160 is the first column outside.
  EXPECT_EQ(At(160, 90), kBackground & 0xFFFFFFu) << "right of the rectangle";
  // The translucent one blends half red over green and over the backdrop.
  EXPECT_TRUE(Near(At(150, 110), 0x8F6020u)) << std::hex << At(150, 110);
  // Alpha 0x80 is about 0.502. Over the green, red is 255 x 0.502 + 32 x 0.498, about 144, and
  // green is 192 x 0.498, about 96. Near leaves room for the driver's rounding.
  EXPECT_TRUE(Near(At(190, 130), 0x9F2020u)) << std::hex << At(190, 130);
}

TEST_F(SoftDrawTest, ShapeTexelsFromASecondPage) {
  const std::vector<tools::FEArtShape> shapes = {
      tools::FEArt_Flat("pg0_", 0x7D, 16, 16, 32, 32, 0xFF2080E0),
      tools::FEArt_Flat("pg1_", 0x7D, 256 + 40, 8, 32, 16, 0xFFE0A020),  // page column 1
      tools::FEArt_Flat("half", 0x7D, 64, 16, 16, 16, 0x80FF0000),         // half-translucent texels
  };
  // The sheet is written under its absolute path, but loaded and looked up by its relative name,
  // so the same string must be used in every cache call.
  const std::string sheet = Rel("art", "two.fsh");
  ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "two.fsh").string(), shapes));
  FEShapeCache_Load(sheet.c_str());
  // The shapes at x 16 and 64 share the first page, while the one at 296 lies past column 256 and
  // needs a second.
  ASSERT_EQ(FEShapeCache_PageCount(sheet.c_str()), 2);
  const FEShape* first = FEShapeCache_GetShape(sheet.c_str(), 0);
  const FEShape* second = FEShapeCache_GetShape(sheet.c_str(), 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each page has its own texture, so drawing both shapes also tests a change of texture within
  // one frame.
  ASSERT_NE(first->texture, second->texture);
  const FEShape* half = FEShapeCache_GetShape(sheet.c_str(), 2);
  ASSERT_NE(half, nullptr);
  Frame([&] {
    FEDraw_AddShape(first, 50, 50, 0xFFFFFFFFu, 0, true);
    FEDraw_AddShapeScaled(second, 300, 200, 64, 32, 0xFFFFFFFFu, 0, true);
    // The caller's opaque word chooses the state block: no blending, or
    // blending by the texels' alpha.
    FEDraw_AddShape(half, 500, 50, 0xFFFFFFFFu, 0, true);
    FEDraw_AddShape(half, 500, 100, 0xFFFFFFFFu, 0, false);
  });
  // Drawn as opaque, the texel's half alpha is ignored and the red arrives in full. The copy below
  // blends to the same value as the translucent red rectangle over the background in the test
  // above.
  EXPECT_TRUE(Near(At(508, 58), 0xFF0000u)) << std::hex << At(508, 58);
  EXPECT_TRUE(Near(At(508, 108), 0x9F2020u)) << std::hex << At(508, 108);
  EXPECT_TRUE(Near(At(66, 66), 0x2080E0u)) << std::hex << At(66, 66);
  EXPECT_TRUE(Near(At(332, 216), 0xE0A020u)) << std::hex << At(332, 216);
  EXPECT_TRUE(Near(At(305, 205), 0xE0A020u)) << std::hex << At(305, 205);
  // The scaled shape ends at 300 + 64 = 364, so this column must be untouched.
  EXPECT_EQ(At(370, 216), kBackground & 0xFFFFFFu);
  // Released only after the frame is drawn and probed, as the shapes and their textures come from
  // the cache.
  FEShapeCache_Release(sheet.c_str());
}

TEST_F(SoftDrawTest, TextInsideItsGlyphBox) {
  FEFont* font = Font();
  ASSERT_NE(font, nullptr);
  const char* text = "WAVE 88";
  float ex = 0, ey = 0, ew = 0, eh = 0;
  // The extent is measured at the font's current scale, so it has to be set to the scale used for
  // drawing first.
  font->font->SetScale(1, 1);
  font->font->GetExtent(text, &ex, &ey, &ew, &eh);
  ASSERT_GT(ew, 20);
  ASSERT_GT(eh, 5);
  const float x = 200, y = 150;
  // Left alignment keeps x and y as given, so the measured box can simply be added to them.
  Frame([&] { FEDraw_AddText(font, x, y, kFEAlignLeft, 0xFFFFFFFFu, text, 1, 1); });
  int lit = 0, outside = 0;
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      if (At(px, py) == (kBackground & 0xFFFFFFu)) continue;
      // One pixel of slack on each side allows for glyph edges that fall between pixels.
      const bool in = px >= x + ex - 1 && px <= x + ex + ew + 1 && py >= y + ey - 1 && py <= y + ey + eh + 1;
      (in ? lit : outside) += 1;
    }
  // Without this check a text that was never drawn would pass, as it has no pixels outside the box
  // either.
  EXPECT_GT(lit, 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(SoftDrawTest, MaskedContentOnlyInsideItsMask) {
  // The mask covers x 200 to 239 and y 150 to 179, well inside the content at x 150 to 349 and y
  // 100 to 249, so the content is cut on all four sides.
  Frame([] {
    FEDraw_AddRect(0, 0, 640, 480, 0xFF000080u);  // a backdrop, farthest
    FEDraw_StepDepth();
    FEDraw_BeginMask();
    FEDraw_AddRect(200, 150, 40, 30, 0xFF00FF00u);  // the mask
    FEDraw_BeginMasked();
    FEDraw_AddRect(150, 100, 200, 150, 0xFFFF0000u);  // content over and round it
    FEDraw_EndMask();
    // This works only if ending the mask has put the normal compare back; under the farther one
    // the nearer rectangle would lose to the backdrop.
    FEDraw_AddRect(400, 300, 10, 10, 0xFFFFFF00u);  // after the mask: drawn as usual
  });
  EXPECT_EQ(At(210, 160), 0xFF0000u) << "inside the mask";
  EXPECT_EQ(At(239, 179), 0xFF0000u) << "the mask's last pixel";
  // The content is nearer than the backdrop here, so the farther compare rejects it and the blue
  // stays.
  EXPECT_EQ(At(160, 110), 0x000080u) << "content outside the mask";
  EXPECT_EQ(At(240, 160), 0x000080u) << "just right of the mask";
  EXPECT_EQ(At(405, 305), 0xFFFF00u);
}

TEST_F(SoftDrawTest, MaskedContentOfSeveralLayersAllShows) {
  // A list drawn under its mask: a faint fill, then a row over it; the
  // fill's depth must not shut the row out.
  Frame([] {
    FEDraw_AddRect(0, 0, 640, 480, 0xFF000080u);
    FEDraw_StepDepth();
    FEDraw_BeginMask();
    FEDraw_AddRect(200, 150, 40, 30, 0xFFFFFFFFu);
    FEDraw_BeginMasked();
    // Both layers are queued at one depth, with no step between them. If the fill wrote its depth,
    // the row would no longer be farther than what is stored and would be rejected.
    FEDraw_AddRect(200, 150, 40, 30, 0x10FFFFFFu);
    FEDraw_AddRect(150, 160, 200, 10, 0xFFFF0000u);
    FEDraw_EndMask();
  });
  EXPECT_EQ(At(210, 165), 0xFF0000u) << "the second layer inside the mask";
  // White blended over white stays white, so this pixel shows the mask's own colour whether or not
  // the fill reached it.
  EXPECT_EQ(At(210, 155), 0xFFFFFFu) << "the mask under the faint fill";
  EXPECT_EQ(At(160, 165), 0x000080u) << "the second layer outside the mask";
}

}  // namespace
}  // namespace fe_draw_test
