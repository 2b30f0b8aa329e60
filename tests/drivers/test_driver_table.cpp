// The picture tests of the rendering drivers, run as a table over "soft" and
// "gl": expected pixels come from a small reference model in the test (the
// coverage rule and the documented arithmetic), met exactly by "soft" and
// within a few steps per channel by "gl".  Then scenes that cover every
// state are drawn through both drivers and compared with each other, and
// the gl driver's failures are checked.  Rows of "gl" are skipped, with the
// reason, where no OpenGL context can be made.
#include <cmath>
#include <cstring>
#include <functional>

#include "kiln/pc/quarry_display.h"
#include "tests/drivers/driver_scenes.h"

namespace {

using namespace scenes;

// The picture is built from three triangles and then predicted pixel by pixel in the lambda, which
// repeats the coverage, texel and blend arithmetic. Drawing C last proves that both A and the
// blended B wrote depth: where B lies alone, C at 0.75 must still lose to B at 0.25.
TEST_P(DriverPictures, OverlappingTexturedTrianglesWithDepthAndBlending) {
  // A: opaque, a 2x2 texture spread over 64 pixels, depth 0.5.
  const uint32_t quad[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
  uint32_t ta = Texture(2, 2, QUARRY_TEX_ARGB_8888, Words32({quad[0], quad[1], quad[2], quad[3]}));
  // B: a half-transparent yellow texel, nearer (0.25), blended.
  uint32_t tb = Texture(1, 1, QUARRY_TEX_ARGB_8888, Words32({0x80ffff00u}));
  // The model below picks exactly one texel per pixel, so filtering between neighbouring texels
  // has to be off.
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_CULL, QCULL_NONE);

  // A quarter-pixel shift keeps pixel centres off the edges, so no tie rule matters. The slanted
  // edge of A runs along x + y = 64.5, while the centre coordinates of a pixel add up to a whole
  // number; B (96.5) and C (108.5) work the same way.
  const float o = 0.25f;
  QuarryVertex a[3] = {V(o, o, 0.5f, 0xffffffffu, 0, 0), V(64 + o, o, 0.5f, 0xffffffffu, 1, 0),
                       V(o, 64 + o, 0.5f, 0xffffffffu, 0, 1)};
  QuarryVertex b[3] = {V(16 + o, 16 + o, 0.25f, 0xffffffffu), V(80 + o, 16 + o, 0.25f, 0xffffffffu),
                       V(16 + o, 80 + o, 0.25f, 0xffffffffu)};
  // C: opaque grey, farthest, drawn last: hidden wherever A or B are.
  QuarryVertex c[3] = {V(8 + o, 8 + o, 0.75f, 0xff808080u), V(100 + o, 8 + o, 0.75f, 0xff808080u),
                       V(8 + o, 100 + o, 0.75f, 0xff808080u)};

  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  q->settexture(ta);
  q->drawtri(&a[0], &a[1], &a[2]);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
  QUARRY_setstate(QS_BLENDMODE, QBMODE_NORMAL);
  // A 1x1 texture gives the same texel at whatever UV the vertices carry, so B needs no
  // coordinates of its own.
  q->settexture(tb);
  q->drawtri(&b[0], &b[1], &b[2]);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  q->settexture(0);
  q->drawtri(&c[0], &c[1], &c[2]);

  Expect(Read(), [&](int x, int y) -> uint32_t {
    const float px = x + 0.5f, py = y + 0.5f;
    uint32_t out = Rgb(0, 0, 0);
    bool inA = Inside(px, py, a[0], a[1], a[2]), inB = Inside(px, py, b[0], b[1], b[2]);
    if (inA) {
      // Each texel is 32 pixels wide. Pixel (40, 10) has its centre at 40.5, 10.5: (40.5 - 0.25) /
      // 64 * 2 = 1.26 gives tx 1, and ty is 0.32, cut to 0, so the pixel is quad[1], green.
      int tx = static_cast<int>((px - o) / 64 * 2), ty = static_cast<int>((py - o) / 64 * 2);
      out = quad[ty * 2 + tx];
    }
    if (inB) {
      // The source weight is the texel's alpha, 0x80 = 128, and the destination weight is 255 -
      // 128 = 127. B comes after A in the model as it does in the drawing, because it blends with
      // what A left, or with black outside A.
      out = Rgb(Mul(255, 128) + Mul(R(out), 127), Mul(255, 128) + Mul(G(out), 127),
                Mul(0, 128) + Mul(B(out), 127));
    }
    if (!inA && !inB && Inside(px, py, c[0], c[1], c[2])) out = Rgb(128, 128, 128);
    return out;
  });
}

// Four quads with whole-number corners are drawn, so an edge from 10 to 50 covers pixels 10 to 49
// and the ranges in the model are half open.
TEST_P(DriverPictures, FoggedQuadsLinearAndExponential) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  // Blue fog over red and green surfaces keeps the two shares in separate channels: the surface
  // channel shows what survives, blue shows the fog, and together they make 255.
  QUARRY_setstate(QS_FOGCOLOUR, 0xff0000ffu);
  q->settexture(0);
  // Linear fog over depth 0..1: depth 0.5 leaves half the colour.
  QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
  QUARRY_setstatef(QS_FOGSTART, 0.0f);
  QUARRY_setstatef(QS_FOGEND, 1.0f);
  QuarryVertex l[4] = {V(10, 10, 0.5f, 0xffff0000u), V(50, 10, 0.5f, 0xffff0000u),
                       V(50, 30, 0.5f, 0xffff0000u), V(10, 30, 0.5f, 0xffff0000u)};
  q->drawquad(&l[0], &l[1], &l[2], &l[3]);
  // Exponential fog of density 0.5 at eye distance 2 (rhw 0.5): exp(-1);
  // squared at distance 1 (rhw 1): exp(-0.25).
  QUARRY_setstatef(QS_FOGDENSITY, 0.5f);
  // Depth is 0.3 for both exponential quads and plays no part in their result; the distance comes
  // from rhw alone. A driver that took depth here would give a much brighter green.
  QUARRY_setstate(QS_FOGMODE, QFOG_EXP);
  QuarryVertex e[4] = {V(60, 10, 0.3f, 0xff00ff00u, 0, 0, 0.5f), V(90, 10, 0.3f, 0xff00ff00u, 0, 0, 0.5f),
                       V(90, 40, 0.3f, 0xff00ff00u, 0, 0, 0.5f), V(60, 40, 0.3f, 0xff00ff00u, 0, 0, 0.5f)};
  q->drawquad(&e[0], &e[1], &e[2], &e[3]);
  QUARRY_setstate(QS_FOGMODE, QFOG_EXP2);
  QuarryVertex e2[4] = {V(60, 50, 0.3f, 0xff00ff00u), V(90, 50, 0.3f, 0xff00ff00u),
                        V(90, 60, 0.3f, 0xff00ff00u), V(60, 60, 0.3f, 0xff00ff00u)};
  q->drawquad(&e2[0], &e2[1], &e2[2], &e2[3]);
  // Switching fog off leaves a plain quad.
  QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
  QuarryVertex p[4] = {V(100, 10, 0.5f, 0xffffffffu), V(110, 10, 0.5f, 0xffffffffu),
                       V(110, 20, 0.5f, 0xffffffffu), V(100, 20, 0.5f, 0xffffffffu)};
  q->drawquad(&p[0], &p[1], &p[2], &p[3]);

  const int lin = 128;  // 0.5 * 255 to the nearest
  // exp(-1) * 255 = 93.8 rounds to 94, so the first exponential quad is expected as green 94 and
  // blue 161. The squared form gives 198.6, rounded to 199, with blue 56.
  const int ex = static_cast<int>(std::exp(-1.0f) * 255.0f + 0.5f);
  const int ex2 = static_cast<int>(std::exp(-0.25f) * 255.0f + 0.5f);
  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (x >= 10 && x < 50 && y >= 10 && y < 30) return Rgb(Mul(255, lin), 0, Mul(255, 255 - lin));
    if (x >= 60 && x < 90 && y >= 10 && y < 40) return Rgb(0, Mul(255, ex), Mul(255, 255 - ex));
    if (x >= 60 && x < 90 && y >= 50 && y < 60) return Rgb(0, Mul(255, ex2), Mul(255, 255 - ex2));
    if (x >= 100 && x < 110 && y >= 10 && y < 20) return Rgb(255, 255, 255);
    return Rgb(0, 0, 0);
  });
}

// A Gouraud, textured, perspective strip of 9 vertices.
std::vector<QuarryVertex> Strip() {
  std::vector<QuarryVertex> v;
  for (int i = 0; i < 9; ++i) {
    // Even vertices lie on the upper row and odd ones on the lower, which makes a zigzag strip.
    // The fractional steps put the edges at uneven places between pixel centres.
    float x = 20.0f + i * 37.3f, y = (i & 1) ? 300.7f : 40.2f;
    // rhw falls from 1 at the first vertex to 1 / 3.4 = 0.29 at the last, so colour and UV need
    // perspective correction along the strip.
    float rhw = 1.0f / (1.0f + 0.3f * i);
    uint32_t c = 0xff000000u | ((i * 29) & 255) << 16 | ((255 - i * 23) & 255) << 8 | ((i * 71) & 255);
    // The fields are x, y, depth, rhw, colour, specular, u and v. Depth runs from 0.1 to 0.5, and
    // u reaches 8 * 0.37 = 2.96, past the texture's edge, which is why the test below switches
    // wrapping on.
    v.push_back(QuarryVertex{x, y, 0.1f + 0.05f * i, rhw, c, 0, i * 0.37f, (i & 1) ? 1.0f : 0.0f});
  }
  return v;
}

// The same seven triangles go through four routes: an indexed strip, an indexed list, and a strip
// and a list described by QuarryMesh. The pictures must match bit for bit under each cull mode,
// with no tolerance even for gl, since they come from the same driver.
TEST_P(DriverPictures, StripsAndMeshesDrawTheSamePixels) {
  std::vector<uint32_t> texels(16 * 16);
  // From i = 254 the product no longer fits in 24 bits, but the carry lands in bit 24, which the
  // alpha value sets anyway, so the texels stay opaque.
  for (int i = 0; i < 256; ++i) texels[i] = 0xff000000u | (i * 0x010307u);
  uint32_t t = Texture(16, 16, QUARRY_TEX_ARGB_8888, Words32(texels));
  QUARRY_setstate(QS_WRAPU, 1);
  QUARRY_setstate(QS_WRAPV, 1);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  q->settexture(t);
  std::vector<QuarryVertex> v = Strip();
  const int tris = static_cast<int>(v.size()) - 2;

  std::vector<uint32_t> seq(v.size());
  for (size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> list;  // odd triangles reversed, as the batches send them
  for (int k = 0; k < tris; ++k) {
    // Consecutive triangles of a strip alternate in winding. Taking triangle 1 as 3, 2, 1 instead
    // of 1, 2, 3 gives it the winding of triangle 0, so culling treats the list as it treats the
    // strip.
    if (k & 1)
      list.insert(list.end(), {uint32_t(k + 2), uint32_t(k + 1), uint32_t(k)});
    else
      list.insert(list.end(), {uint32_t(k), uint32_t(k + 1), uint32_t(k + 2)});
  }
  // The counts are indexed by the cull constants themselves, so those constants must stay within 0
  // to 2.
  int drawn[3] = {0, 0, 0};
  for (int cull : {QCULL_NONE, QCULL_CCW, QCULL_CW}) {
    SCOPED_TRACE(cull);
    QUARRY_setstate(QS_CULL, cull);
    // The page is cleared before each route; otherwise a route that drew nothing would still show
    // the previous picture and pass the comparison.
    Clear(0xff000000u);
    q->drawtristrip(tris, v.data(), seq.data());
    std::vector<uint32_t> strip = Read();
    Clear(0xff000000u);
    q->drawtrimesh(tris, v.data(), list.data());
    std::vector<uint32_t> mesh = Read();
    Clear(0xff000000u);
    // QuarryMesh takes 16-bit indices while drawtrimesh takes 32-bit ones. Narrowing loses nothing
    // here, as the largest index is 8.
    std::vector<uint16_t> list16(list.begin(), list.end());
    // With a null index pointer and an index count of 0, the strip takes its vertices in array
    // order, which is the order seq spells out for drawtristrip.
    QuarryMesh m{QUARRY_MESH_TRISTRIP, QUARRY_FVF_VERTEX, v.data(), uint16_t(v.size()), 0, nullptr, 0, 0};
    // The description travels as a pointer inside a state value, and the draw has happened by the
    // time the page is read, so m can be refilled for the list below.
    EXPECT_EQ(QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m)), 1);
    std::vector<uint32_t> dx7strip = Read();
    Clear(0xff000000u);
    m = QuarryMesh{QUARRY_MESH_TRILIST, QUARRY_FVF_VERTEX, v.data(), uint16_t(v.size()), 0,
                   list16.data(), uint16_t(list16.size()), 0};
    EXPECT_EQ(QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m)), 1);
    std::vector<uint32_t> dx7list = Read();

    // A drawn pixel that comes out pure black is not counted. That does not upset the comparison
    // of cull modes, because the same pixels are black in each.
    for (uint32_t p : strip) drawn[cull] += p != 0xff000000u;
    EXPECT_TRUE(strip == mesh);
    EXPECT_TRUE(strip == dx7strip);
    EXPECT_TRUE(strip == dx7list);
  }
  // The strip keeps one winding throughout: one cull mode drops all of it.
  EXPECT_GT(drawn[QCULL_NONE], 20000);
  // One cull mode must remove the whole strip and the other nothing. Any triangle with the wrong
  // winding would make the smaller count non-zero and the larger one fall short of the uncut
  // count.
  EXPECT_EQ(std::min(drawn[QCULL_CCW], drawn[QCULL_CW]), 0);
  EXPECT_EQ(std::max(drawn[QCULL_CCW], drawn[QCULL_CW]), drawn[QCULL_NONE]);
}

// A light added over a surface already drawn (the headlights' pool over
// the road): the same triangles drawn again, added (source alpha, one) and
// tested "less or equal" without writing depth, through another texture
// and blend than the surface's own, light every pixel of the surface.
// A ground plane in perspective, depth near 1 as far scenery has it, in a
// grid of triangles.
TEST_P(DriverPictures, AnAddedPassLightsEveryPixelOfTheSurfaceBelow) {
  std::vector<QuarryVertex> v;
  std::vector<uint32_t> index;
  constexpr int kCols = 12, kRows = 40;
  constexpr float kNear = 0.5f, kFar = 2000.0f;
  for (int r = 0; r <= kRows; ++r) {
    // Squaring r packs the rows close to the eye and spreads them far away: row 0 is at distance
    // 1, row 20 at 101 and row 40 at 401.
    const float d = 1.0f + 400.0f * float(r * r) / float(kRows * kRows);  // eye distance
    // The usual perspective depth crowds towards 1: distance 1 gives about 0.5001, 101 gives
    // 0.9953 and 401 gives 0.9990. Over most of the plane, then, a tiny difference in interpolated
    // depth is enough to fail the second pass.
    const float z = kFar / (kFar - kNear) * (1.0f - kNear / d);
    for (int c = 0; c <= kCols; ++c) {
      const float across = -6.0f + 12.0f * float(c) / kCols;
      // The nearest row spans x from -1600 to 2240, far past both sides of the page, so the
      // drivers must also clip large triangles without changing their depths. The farthest row is
      // under 10 pixels wide, just below the horizon at y = 240.
      v.push_back(V(320.0f + 320.0f * across / d, 240.0f + 239.0f / d, z, 0xff606060u, float(c) / kCols,
                    float(r) / kRows, 1.0f / d));
    }
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // a and b are neighbours in one row, e and f the vertices below them. Each cell is split
      // along b-e; with 13 vertices a row, the first cell uses 0, 1, 13 and 14. The 12 by 40 cells
      // make 960 triangles.
      const uint32_t a = uint32_t(r * (kCols + 1) + c), b = a + 1, e = a + kCols + 1, f = e + 1;
      index.insert(index.end(), {a, b, e, b, f, e});
    }
  const int tris = static_cast<int>(index.size() / 3);
  const uint32_t grey = Texture(2, 2, QUARRY_TEX_ARGB_8888, Words32({0xffc0c0c0u, 0xffa0a0a0u, 0xffa0a0a0u, 0xffc0c0c0u}));
  const uint32_t light = Texture(1, 1, QUARRY_TEX_ARGB_8888, Words32({0x80ffffffu}));
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_FILTER, 0);
  // The surface: textured, alpha tested, with the vertices' specular
  // colour, writing depth.
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
  // Surface alpha is 0xff throughout, so threshold 8 drops no pixel; the test is on so that the
  // surface pass runs with different state from a plain opaque draw.
  QUARRY_setstate(QS_ALPHAREF, 8);
  QUARRY_setstate(QS_SPECULAR, 1);
  q->settexture(grey);
  q->drawtrimesh(tris, v.data(), index.data());
  const std::vector<uint32_t> surface = Read();
  // The light: added, no specular, depth tested but not written.
  QUARRY_setstate(QS_SPECULAR, 0);
  // The result is source colour times source alpha plus what is already on the page. The light can
  // therefore only brighten, and a pixel left unchanged was refused by the depth test.
  QUARRY_setstate(QS_SRCBLEND, QBLEND_SRCALPHA);
  QUARRY_setstate(QS_DSTBLEND, QBLEND_ONE);
  QUARRY_setstate(QS_DEPTHWRITE, 0);
  q->settexture(light);
  // The same vertices and indices are needed here: the second pass only survives if each pixel
  // gets exactly the depth the first pass wrote. Any rounding that depends on texture, specular or
  // blend state would leave dark specks.
  q->drawtrimesh(tris, v.data(), index.data());
  const std::vector<uint32_t> lit = Read();
  QUARRY_setstate(QS_DEPTHWRITE, 1);
  QUARRY_setstate(QS_ALPHAREF, 0);
  // dark counts the unlit pixels and firstX, firstY keep the first of them for the message. The
  // bound of 40 leaves 8 steps for rounding below the expected 48, and green cannot saturate, as
  // the brightest surface value is about 72.
  int covered = 0, dark = 0, firstX = -1, firstY = -1;
  for (int i = 0; i < W * H; ++i) {
    if (surface[i] == 0xff000000u) continue;
    ++covered;
    // Half of the white texel times the vertices' grey (0x60) adds 48.
    if (G(lit[i]) < G(surface[i]) + 40 && dark++ == 0) firstX = i % W, firstY = i / W;
  }
  // Without a lower bound on coverage, a driver that drew no surface at all would have no dark
  // pixels and pass.
  EXPECT_GT(covered, 40000);
  EXPECT_EQ(dark, 0) << "first unlit pixel at " << firstX << "," << firstY << ": " << std::hex
                     << (firstX >= 0 ? surface[firstY * W + firstX] : 0) << " then "
                     << (firstX >= 0 ? lit[firstY * W + firstX] : 0) << std::dec << " of " << covered;
}

// Each shape is drawn larger than the clip rectangle in force, so that the pixels outside it show
// a missing clip. The clip is a state that lasts until the next call, which is why it is set again
// before each shape.
TEST_P(DriverPictures, ScissorClipsDrawingAndClearing) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  q->settexture(0);
  // The arguments are two corners, left, top, right and bottom, with the right and bottom left
  // out: columns 100 to 129 and rows 50 to 69 are filled.
  q->clip(100, 50, 130, 70);
  QuarryVertex f[4] = {V(0, 0, 0.5f, 0xffff0000u), V(W, 0, 0.5f, 0xffff0000u), V(W, H, 0.5f, 0xffff0000u),
                       V(0, H, 0.5f, 0xffff0000u)};
  q->drawquad(&f[0], &f[1], &f[2], &f[3]);
  // The clear has to respect the clip as well: a clear of the whole page would wipe out the red
  // rectangle just drawn.
  q->clip(0, 0, 10, 5);
  QUARRY_setstate(QS_CLEARCOLOUR, 0xff00ff00u);
  q->clearwindow();
  // Lines and points are clipped too.
  q->clip(200, 0, 210, H);
  QuarryVertex l0 = V(150.5f, 100.5f, 0.5f, 0xff0000ffu), l1 = V(250.5f, 100.5f, 0.5f, 0xff0000ffu);
  q->drawline(&l0, &l1);
  // This point lies at x = 300, outside the columns 200 to 209 still in force, so the model has no
  // white pixel for it.
  QuarryVertex pt = V(300.5f, 300.5f, 0.5f, 0xffffffffu);
  q->drawpoint(&pt);
  // Unclipped: a point, and a Gouraud line whose end pixel is left out.
  q->clip(0, 0, W, H);
  // A point fills the pixel that contains it, not the nearest corner: 400.9, 300.2 belongs to
  // pixel (400, 300), whereas rounding would give 401.
  QuarryVertex p2 = V(400.9f, 300.2f, 0.5f, 0xffffff00u);
  q->drawpoint(&p2);
  QuarryVertex g0 = V(300.5f, 200.5f, 0.5f, 0xff000000u), g1 = V(300.5f, 210.5f, 0.5f, 0xff00ff00u);
  q->drawline(&g0, &g1);
  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (x >= 100 && x < 130 && y >= 50 && y < 70) return Rgb(255, 0, 0);
    if (x < 10 && y < 5) return Rgb(0, 255, 0);
    if (y == 100 && x >= 200 && x < 210) return Rgb(0, 0, 255);
    if (x == 400 && y == 300) return Rgb(255, 255, 0);
    // Green rises by 25.5 per pixel, rounded to the nearest step: at y = 203, 3 * 255 = 765 gives
    // 76 with remainder 5, so 77. Row 210 is outside the range because the end pixel is not drawn.
    if (x == 300 && y >= 200 && y < 210) return Rgb(0, (y - 200) * 255 / 10 + ((y - 200) * 255 % 10 >= 5), 0);
    return Rgb(0, 0, 0);
  });
}

TEST_P(DriverPictures, BothVertexStrides) {
  // Stage 0: white texel times the grey diffuse colour; stage 1: the second
  // UV pair picks the green half of a red|green texture.
  uint32_t white = Texture(1, 1, QUARRY_TEX_ARGB_8888, Words32({0xffffffffu}));
  // The flag in the last argument ties the texture to stage 1, so settexture needs no stage
  // number: binding rg after white replaces nothing in stage 0, as the QS_TEXTURE check below
  // confirms.
  uint32_t rg = q->talloc(2, 1, QUARRY_TEX_ARGB_8888, 0, 0x10000);  // a stage-1 texture
  ASSERT_GT(rg, 16u);
  std::vector<uint32_t> rgTexels = {0xffff0000u, 0xff00ff00u};
  q->tupdate(rg, rgTexels.data(), nullptr);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_FILTER, 0);
  // Combining QS_STAGE1 with a state name addresses that state of the second stage; setting
  // QS_FILTER alone leaves stage 1 as it was.
  QUARRY_setstate(QS_STAGE1 | QS_FILTER, 0);
  q->settexture(white);
  q->settexture(rg);
  EXPECT_EQ(QUARRY_getstate(QS_TEXTURE), white);

  const uint32_t grey = 0xff808080u;
  // The second u is 0.75 at all four corners, which selects texel 1 of 2, green. The first u runs
  // from 0 to 1, so a driver that used it for stage 1 would show red on the left half.
  QuarryVertex2 v2[4] = {{10, 10, 0.5f, 1, grey, 0, 0, 0, 0.75f, 0}, {40, 10, 0.5f, 1, grey, 0, 1, 0, 0.75f, 0},
                         {40, 30, 0.5f, 1, grey, 0, 1, 1, 0.75f, 1}, {10, 30, 0.5f, 1, grey, 0, 0, 1, 0.75f, 1}};
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  QUARRY_setstate(QS_STAGE2, 1);
  QUARRY_setstate(QS_STAGE1 | QS_STAGEOP, QOP_MODULATE);
  q->drawtrimesh(2, v2, idx);
  // The same rectangle from 32-byte records with the second stage off.
  QuarryVertex v1[4] = {V(50, 10, 0.5f, grey, 0, 0), V(80, 10, 0.5f, grey, 1, 0), V(80, 30, 0.5f, grey, 1, 1),
                        V(50, 30, 0.5f, grey, 0, 1)};
  // drawtrimesh receives a bare pointer, and the second-stage state decides how far apart the
  // records are. It must therefore agree with the array passed: 40 bytes for v2, 32 for v1.
  QUARRY_setstate(QS_STAGE2, 0);
  q->drawtrimesh(2, v1, idx);
  // And 40-byte records through the mesh description.
  QuarryVertex2 v3[4];
  // The copy is shifted 80 pixels right, to columns 90 to 119, so it can be told apart from the
  // first rectangle while using the same model colour.
  std::memcpy(v3, v2, sizeof v3);
  for (auto& v : v3) v.x += 80;
  QUARRY_setstate(QS_STAGE2, 1);
  std::vector<uint16_t> idx16(idx, idx + 6);
  QuarryMesh m{QUARRY_MESH_TRILIST, QUARRY_FVF_VERTEX2, v3, 4, 0, idx16.data(), 6, 0};
  // Here the vertex format in the description names the record layout, and the 16-bit indices with
  // their count come along in the same structure.
  QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m));

  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (y < 10 || y >= 30) return Rgb(0, 0, 0);
    if ((x >= 10 && x < 40) || (x >= 90 && x < 120)) return Rgb(0, 128, 0);
    if (x >= 50 && x < 80) return Rgb(128, 128, 128);
    return Rgb(0, 0, 0);
  });
}

TEST_P(DriverPictures, TextureFormatsMipsColourKeyAndAlphaTest) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  // Each row pairs two raw texels with the colours they must expand to. In the 565 row, 0xf800 has
  // only its five red bits set and 0x07ff all its green and blue ones; full fields must widen to
  // 255, not to 248 or 252.
  struct Case {
    int format;
    std::vector<uint16_t> texels;  // 2 x 1
    uint32_t want[2];
  } cases[] = {
      {QUARRY_TEX_RGB_565, {0xf800, 0x07ff}, {Rgb(255, 0, 0), Rgb(0, 255, 255)}},
      {QUARRY_TEX_ARGB_1555, {0xfc00, 0x801f}, {Rgb(255, 0, 0), Rgb(0, 0, 255)}},
      {QUARRY_TEX_ARGB_4444, {0xf0f0, 0xf00f}, {Rgb(0, 255, 0), Rgb(0, 0, 255)}},
  };
  // The quads stand side by side, 20 pixels each, with 10 pixels per texel. Pixel x = 37 therefore
  // belongs to case 37 / 20 = 1 and texel 17 / 10 = 1, the blue one of the 1555 row.
  int x0 = 0;
  for (const Case& c : cases) {
    uint32_t t = Texture(2, 1, c.format, Words16(c.texels));
    q->settexture(t);
    QuarryVertex v[4] = {V(x0, 0, 0.5f, 0xffffffffu, 0, 0), V(x0 + 20, 0, 0.5f, 0xffffffffu, 1, 0),
                         V(x0 + 20, 10, 0.5f, 0xffffffffu, 1, 1), V(x0, 10, 0.5f, 0xffffffffu, 0, 1)};
    q->drawquad(&v[0], &v[1], &v[2], &v[3]);
    x0 += 20;
  }
  // Mip levels: a 4x4 level of red over a 2x2 level of blue; a 2x2-pixel
  // quad over the whole texture takes level 1 with the nearest-level filter.
  std::vector<uint32_t> mip(16, 0xffff0000u);
  // Smaller levels follow the base level directly in the same array: 16 texels, then 4. The last
  // argument of Texture counts the levels below the base.
  mip.insert(mip.end(), 4, 0xff0000ffu);
  uint32_t tm = Texture(4, 4, QUARRY_TEX_ARGB_8888, Words32(mip), 1);
  q->settexture(tm);
  QUARRY_setstate(QS_MIPFILTER, 1);
  QuarryVertex s[4] = {V(100, 0, 0.5f, 0xffffffffu, 0, 0), V(102, 0, 0.5f, 0xffffffffu, 1, 0),
                       V(102, 2, 0.5f, 0xffffffffu, 1, 1), V(100, 2, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&s[0], &s[1], &s[2], &s[3]);
  // The same texture over 4 pixels has one texel per pixel and must stay on level 0, red. Together
  // with the 2-pixel quad, which steps two texels per pixel, this shows that the level follows the
  // size on the page.
  QuarryVertex big[4] = {V(110, 0, 0.5f, 0xffffffffu, 0, 0), V(114, 0, 0.5f, 0xffffffffu, 1, 0),
                         V(114, 4, 0.5f, 0xffffffffu, 1, 1), V(110, 4, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&big[0], &big[1], &big[2], &big[3]);
  QUARRY_setstate(QS_MIPFILTER, 0);
  // Colour key: magenta texels of a 565 texture are dropped.
  uint32_t tk = Texture(2, 1, QUARRY_TEX_RGB_565, Words16({0xf81f, 0x07e0}));
  q->settexture(tk);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_COLOURKEY);
  // The key is given as a 32-bit colour although the texture is 565, so the driver has to compare
  // them in a common form. Pixels 0 to 9 are dropped and stay black, 10 to 19 come out green.
  QUARRY_setstate(QS_COLOURKEY, 0xffff00ffu);
  QuarryVertex k[4] = {V(0, 20, 0.5f, 0xffffffffu, 0, 0), V(20, 20, 0.5f, 0xffffffffu, 1, 0),
                       V(20, 30, 0.5f, 0xffffffffu, 1, 1), V(0, 30, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&k[0], &k[1], &k[2], &k[3]);
  // Alpha test: the transparent texel of a 4444 texture fails threshold 1.
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_ALPHAREF, 1);
  // 0x0fff is white with alpha 0 and 0xff00 is opaque red. Blending is off, so the missing left
  // half can only come from the alpha test.
  uint32_t ta = Texture(2, 1, QUARRY_TEX_ARGB_4444, Words16({0x0fff, 0xff00}));
  q->settexture(ta);
  // The quad of the colour-key check is reused, moved to columns 30 to 49, so its red half lands
  // at 40 to 49.
  for (auto& v : k) v.x += 30;
  q->drawquad(&k[0], &k[1], &k[2], &k[3]);
  QUARRY_setstate(QS_ALPHAREF, 0);

  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (y < 10 && x < 60) return cases[x / 20].want[(x % 20) / 10];
    if (y < 2 && x >= 100 && x < 102) return Rgb(0, 0, 255);
    if (y < 4 && x >= 110 && x < 114) return Rgb(255, 0, 0);
    if (y >= 20 && y < 30 && x >= 10 && x < 20) return Rgb(0, 255, 0);
    if (y >= 20 && y < 30 && x >= 40 && x < 50) return Rgb(255, 0, 0);
    return Rgb(0, 0, 0);
  });
}

TEST_P(DriverPictures, LockReadRectWriteRectAndFlip) {
  Clear(0xff336699u);
  QuarryLock* lock = q->lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->width, W);
  EXPECT_EQ(lock->bits, 32);
  EXPECT_EQ(lock->format_kind, 6);
  // The top byte is masked off in these comparisons, so the test makes no claim about what a page
  // stores as alpha.
  EXPECT_EQ(static_cast<uint32_t*>(lock->pixels)[5] & 0xffffff, 0x336699u);
  // The change is made in the locked memory and read back after the unlock, which must carry it to
  // the page.
  static_cast<uint32_t*>(lock->pixels)[1] = 0xff010203u;
  EXPECT_EQ(q->lockwindow(), nullptr);  // one lock at a time
  EXPECT_EQ(q->unlockwindow(lock), 1);
  auto* format = reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT));
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->kind, 6u);
  uint32_t two[2];
  ASSERT_EQ(q->readrect(0, 0, 2, 1, two), 1);
  EXPECT_EQ(two[1] & 0xffffff, 0x010203u);
  // A rectangle that leaves the page is refused as a whole, not trimmed: column W - 1 exists, but
  // a width of 2 passes the right edge.
  EXPECT_EQ(q->readrect(W - 1, 0, 2, 1, two), 0);  // outside the page
  EXPECT_EQ(q->readrect(-1, 0, 1, 1, two), 0);
  // writerect puts a block of words in place; readrect of a sub-rectangle
  // gets them back row by row.
  const uint32_t block[6] = {0xff000001u, 0xff000002u, 0xff000003u, 0xff000004u, 0xff000005u, 0xff000006u};
  ASSERT_EQ(q->writerect(100, 200, 3, 2, block), 1);
  EXPECT_EQ(q->writerect(W - 2, 0, 3, 1, block), 0);
  uint32_t back[4];
  // The rectangle starts one column inside the 3 by 2 block, so each row skips its first word: 2
  // and 3 from the upper row, 5 and 6 from the lower. This catches a read that ignores the row
  // width.
  ASSERT_EQ(q->readrect(101, 200, 2, 2, back), 1);
  EXPECT_EQ(back[0] & 0xffffff, 2u);
  EXPECT_EQ(back[1] & 0xffffff, 3u);
  EXPECT_EQ(back[2] & 0xffffff, 5u);
  EXPECT_EQ(back[3] & 0xffffff, 6u);
  // The depth window reads and writes floats.
  ASSERT_EQ(q->window(QUARRY_WINDOW_DEPTH), 1);
  const float depths[2] = {0.25f, 0.75f};
  ASSERT_EQ(q->writerect(10, 10, 2, 1, depths), 1);
  float got[3];
  // Reading starts one pixel left of the block, where the cleared depth of 1 must have survived
  // the write.
  ASSERT_EQ(q->readrect(9, 10, 3, 1, got), 1);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], 0.25f);
  EXPECT_EQ(got[2], 0.75f);
  ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);

  ASSERT_EQ(q->pageflip(), 1);
  // The hidden page is now the old visible one (black); the visible page
  // holds the frame.
  ASSERT_EQ(q->readrect(5, 5, 1, 1, two), 1);
  EXPECT_EQ(two[0] & 0xffffff, 0u);
  ASSERT_EQ(q->window(QUARRY_WINDOW_VISIBLE), 1);
  ASSERT_EQ(q->readrect(5, 5, 1, 1, two), 1);
  EXPECT_EQ(two[0] & 0xffffff, 0x336699u);
}

// After the switch the size, pixel format, clear, read-back and lock must all follow the new
// 16-bit page; a page kept from the earlier mode would fail at the far corner.
TEST_P(DriverPictures, ModeSwitchRemakesThePages) {
  ASSERT_EQ(q->setvideomode(3, 2, QUARRY_DEPTH_SHALLOW), 1);  // 800x600x16
  ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);
  // This state works as a query: the driver fills the structure behind the pointer, and the value
  // returned only tells whether it did.
  QuarrySurfaceSize size{};
  ASSERT_EQ(QUARRY_setstate(QS_SURFACESIZE, reinterpret_cast<quarry_value>(&size)), 1);
  EXPECT_EQ(size.width, 800.0f);
  EXPECT_EQ(size.height, 600.0f);
  EXPECT_EQ(reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT))->kind, 4u);
  q->clip(0, 0, 800, 600);
  QUARRY_setstate(QS_CLEARCOLOUR, 0xff10ff80u);
  ASSERT_EQ(q->clearwindow(), 1);
  uint16_t corner = 0;
  ASSERT_EQ(q->readrect(799, 599, 1, 1, &corner), 1);
  // Channels are cut to 5, 6 and 5 bits: 0x10 gives 2, 0xff gives 63 and 0x80 gives 16, packed as
  // 0x17f0.
  EXPECT_EQ(corner, (0x10 >> 3) << 11 | (0xff >> 2) << 5 | (0x80 >> 3));
  EXPECT_EQ(q->readrect(800, 0, 1, 1, &corner), 0);
  // A lock of a 16-bit page is 16-bit, and what is written in it stays.
  QuarryLock* lock = q->lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->bits, 16);
  EXPECT_EQ(lock->pitch, 1600);
  // The pitch is in bytes, 800 pixels of 2 bytes, so a row is exactly 800 elements and index 801
  // is column 1 of row 1, the pixel read back below.
  static_cast<uint16_t*>(lock->pixels)[801] = 0xf800;
  ASSERT_EQ(q->unlockwindow(lock), 1);
  ASSERT_EQ(q->readrect(1, 1, 1, 1, &corner), 1);
  EXPECT_EQ(corner, 0xf800);
}

// The display's texel-centre test finds the texels sampled at their
// centres: every other pixel of the row is black.
TEST_P(DriverPictures, PassesTheTexelCentreTest) {
  UVTest test;
  // Run returns false when the sampling is as wanted. The count is checked too, so that false
  // alone does not decide the result.
  EXPECT_FALSE(test.Run());
  EXPECT_EQ(test.LastCount(), 64);
}

// Requests outside a driver's abilities must be turned down with 0 and leave the driver usable,
// while geometry that cannot be drawn is accepted with 1 and dropped. The final loop confirms that
// the page is still untouched.
TEST_P(DriverPictures, RefusesWhatItDoesNotDo) {
  EXPECT_EQ(QUARRY_setstate(QS_OVERLAY, 1), 0);
  EXPECT_EQ(QUARRY_setstate(QS_POLL, 0), 0);
  EXPECT_EQ(QUARRY_setstate(QS_DEPTHFUNC, 8), 0);
  EXPECT_EQ(QUARRY_setstate(QS_DEPTHFUNC, 6), 1);
  EXPECT_EQ(QUARRY_setstate(QS_BLENDMODE, -1), 1);
  EXPECT_EQ(QUARRY_setstate(QS_READBACK, 0), 1);
  EXPECT_EQ(QUARRY_setstate(9999, 1), 0);
  EXPECT_EQ(q->talloc(0, 4, QUARRY_TEX_ARGB_8888, 0, 0), 0u);
  EXPECT_EQ(q->talloc(4, 4, QUARRY_TEX_INDEX_8, 0, 0), 0u);
  EXPECT_EQ(q->talloc(8192, 4, QUARRY_TEX_ARGB_8888, 0, 0), 0u);
  // The unknown handle has to be rejected before the texels are looked at, since the pointer is
  // null.
  EXPECT_EQ(q->tupdate(12345, nullptr, nullptr), 0);
  EXPECT_EQ(q->settexture(5), 0);
  EXPECT_EQ(q->setvideomode(99, 2, 1), 0);
  EXPECT_EQ(q->setvideomode(1, 9, 1), 0);
  QuarrySurfaceSize size{};
  // The two refused mode changes above must not have disturbed the current mode, so the page still
  // measures 640x480.
  EXPECT_EQ(QUARRY_setstate(QS_SURFACESIZE, reinterpret_cast<quarry_value>(&size)), 1);
  EXPECT_EQ(size.width, 640.0f);
  EXPECT_EQ(size.height, 480.0f);
  // Degenerate and non-finite triangles draw nothing and do not fail.
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QuarryVertex bad[3] = {V(NAN, 0, 0.5f, 0xffffffffu), V(10, 0, 0.5f, 0xffffffffu), V(0, 10, 0.5f, 0xffffffffu)};
  EXPECT_EQ(q->drawtri(&bad[0], &bad[1], &bad[2]), 1);
  // These corners are finite, and the triangle would geometrically enclose the whole page, but
  // coordinates of this size are expected to be dropped; drawing it would turn the page white.
  QuarryVertex huge[3] = {V(-1e30f, -1e30f, 0.5f, 0xffffffffu), V(1e30f, 0, 0.5f, 0xffffffffu),
                          V(0, 1e30f, 0.5f, 0xffffffffu)};
  EXPECT_EQ(q->drawtri(&huge[0], &huge[1], &huge[2]), 1);
  // The vertices mix an infinite x with an rhw of 0, and the same infinite vertex is reused for a
  // point and a line, so each kind of primitive has to reject it.
  QuarryVertex inf[3] = {V(INFINITY, 5, 0.5f, 0xffffffffu), V(10, 5, 0.5f, 0xffffffffu),
                         V(5, 10, 0.5f, 0xffffffffu, 0, 0, 0.0f)};
  EXPECT_EQ(q->drawtri(&inf[0], &inf[1], &inf[2]), 1);
  EXPECT_EQ(q->drawpoint(&inf[0]), 1);
  EXPECT_EQ(q->drawline(&inf[0], &inf[1]), 1);
  for (uint32_t p : Read()) ASSERT_EQ(p, 0xff000000u);
}

// --- gl against soft --------------------------------------------------------

uint32_t MakeTexture(QuarryEntries& q, int w, int h, int format, const std::vector<uint8_t>& bytes, int mip = 0) {
  uint32_t t = q.talloc(w, h, format, 0, mip);
  // The non-fatal check is used because the function returns a value, and the ASSERT forms only
  // work in functions that return void.
  EXPECT_GT(t, 16u);
  EXPECT_EQ(q.tupdate(t, bytes.data(), nullptr), 1);
  return t;
}

// A w x h ARGB texture whose texels vary in every channel.
std::vector<uint8_t> Gradient(int w, int h, uint32_t seed) {
  std::vector<uint32_t> t(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Alpha runs from 64 to 255 across the width, so no texel is fully transparent. The max with
      // 1 avoids a division by zero for a texture one texel wide or high.
      uint32_t a = 64 + (x * 191) / std::max(1, w - 1), r = (x * 255) / std::max(1, w - 1);
      uint32_t g = (y * 255) / std::max(1, h - 1), b = ((x + y) * 37 + seed) & 255;
      t[static_cast<size_t>(y) * w + x] = a << 24 | r << 16 | g << 8 | b;
    }
  return Words32(t);
}

// An axis-aligned quad at (x, y) of size s, its corners a quarter pixel in
// so that no pixel centre lies on an edge; UVs 0..uv.
void Quad(QuarryEntries& q, float x, float y, float s, float z, const uint32_t colour[4], float uv = 1.0f,
          uint32_t specular = 0, float rhw = 1.0f) {
  x += 0.25f;
  // The longer vertex serves whether or not the second stage is on: its first eight fields are
  // laid out like those of QuarryVertex, and drawquad takes four separate pointers, so no record
  // spacing is involved.
  y += 0.25f;
  QuarryVertex2 v[4] = {{x, y, z, rhw, colour[0], specular, 0, 0, 0, 0},
                        {x + s, y, z, rhw, colour[1], specular, uv, 0, uv, 0},
                        {x + s, y + s, z, rhw, colour[2], specular, uv, uv, uv, uv},
                        {x, y + s, z, rhw, colour[3], specular, 0, uv, 0, uv}};
  q.drawquad(&v[0], &v[1], &v[2], &v[3]);
}

// The corners differ in alpha as well as colour (255, 128, 64 and 192), so blending and alpha
// tests meet a whole range of values inside one quad.
const uint32_t kShades[4] = {0xffff4020u, 0x8020ff40u, 0x404080ffu, 0xc0ffffffu};

// One picture to draw through both drivers. The draw function gets the entry table as an argument,
// so the same code runs on whichever driver is open.
struct Scene {
  const char* name;
  int mode;               // 2: 640x480x32, 1: 640x480x16
  int tolerance;          // per channel
  int allowed;            // pixels that may differ by more than the tolerance
  std::function<void(QuarryEntries&)> draw;
};

const Scene kScenes[] = {
    {"stage 0 operations over Gouraud colour", 2, 4, 0,
     [](QuarryEntries& q) {
       uint32_t t = MakeTexture(q, 8, 8, QUARRY_TEX_ARGB_8888, Gradient(8, 8, 3));
       q.settexture(t);
       QUARRY_setstate(QS_FILTER, 0);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       // Each operation gets its own square in a row, 60 pixels apart, so a mismatch at x = 130 to
       // 177 points to operation 2.
       for (int op = 0; op <= QOP_MODULATE; ++op) {
         QUARRY_setstate(QS_STAGEOP, op);
         Quad(q, 10.0f + op * 60, 10, 48, 0.5f, kShades);  // 6 pixels a texel
       }
       // And without a texture: the stage combines a white texel.
       q.settexture(0);
       for (int op = 0; op <= QOP_MODULATE; ++op) {
         QUARRY_setstate(QS_STAGEOP, op);
         Quad(q, 10.0f + op * 60, 70, 50, 0.5f, kShades);
       }
     }},
    {"stage 1 operations over stage 0", 2, 4, 0,
     [](QuarryEntries& q) {
       // Filling with one byte value makes all texels the same 0xa7a7 in either byte order. Stage
       // 0 then varies only through the vertex colours, and the pattern seen comes from stage 1.
       uint32_t t0 = MakeTexture(q, 8, 8, QUARRY_TEX_ARGB_4444,
                                 std::vector<uint8_t>(8 * 8 * 2, 0xa7));
       uint32_t t1 = q.talloc(4, 4, QUARRY_TEX_ARGB_8888, 0, 0x10000);
       std::vector<uint8_t> g = Gradient(4, 4, 11);
       q.tupdate(t1, g.data(), nullptr);
       q.settexture(t0);
       q.settexture(t1);
       QUARRY_setstate(QS_FILTER, 0);
       QUARRY_setstate(QS_STAGE1 | QS_FILTER, 0);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       QUARRY_setstate(QS_STAGE2, 1);
       for (int op = 0; op <= QOP_MODULATE; ++op) {
         QUARRY_setstate(QS_STAGE1 | QS_STAGEOP, op);
         Quad(q, 10.0f + op * 60, 10, 50, 0.5f, kShades);
       }
       QUARRY_setstate(QS_STAGE2, 0);
     }},
    {"blend factors and blend modes", 2, 4, 0,
     [](QuarryEntries& q) {
       // The background covers most of the page with varying colours at depth 0.9, so the squares
       // at 0.5 pass the depth test and each factor has a non-trivial destination to work on.
       const uint32_t back[4] = {0xff2080c0u, 0xffc08020u, 0xff80c020u, 0xff2020c0u};
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       q.settexture(0);
       Quad(q, 0, 0, 600, 0.9f, back);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
       // Each pair of factors gets one square: the column is the source factor and the row the
       // destination factor, so a wrong pixel leads straight to its pair.
       for (int src = 0; src <= QBLEND_INVDSTALPHA; ++src)
         for (int dst = 0; dst <= QBLEND_INVDSTALPHA; ++dst) {
           QUARRY_setstate(QS_SRCBLEND, src);
           QUARRY_setstate(QS_DSTBLEND, dst);
           Quad(q, 10.0f + src * 40, 10.0f + dst * 40, 30, 0.5f, kShades);
         }
       // The combined modes go two to a row on the right: mode 3, for instance, is drawn at x =
       // 500, y = 90.
       for (int mode = QBMODE_NORMAL; mode <= QBMODE_MODULATE; ++mode) {
         QUARRY_setstate(QS_BLENDMODE, mode);
         Quad(q, 420.0f + (mode & 1) * 80, 10.0f + (mode >> 1) * 80, 70, 0.5f, kShades);
       }
     }},
    {"depth functions, bias and write", 2, 4, 0,
     [](QuarryEntries& q) {
       const uint32_t red[4] = {0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u};
       const uint32_t green[4] = {0xff00ff00u, 0xff00ff00u, 0xff00ff00u, 0xff00ff00u};
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       q.settexture(0);
       for (int f = 0; f <= QCMP_ALWAYS; ++f) {
         // The red square is always drawn and sets the depth to 0.5 whatever was there before.
         // Four green squares then try the function in its quarters; with less-or-equal, three of
         // them show and the farther one stays red.
         QUARRY_setstate(QS_DEPTHFUNC, QCMP_ALWAYS);
         Quad(q, 10.0f + f * 60, 10, 50, 0.5f, red);
         QUARRY_setstate(QS_DEPTHFUNC, f);
         // Equal depth, nearer, farther and biased to equal.
         Quad(q, 10.0f + f * 60, 10, 20, 0.5f, green);
         Quad(q, 30.0f + f * 60, 10, 20, 0.25f, green);
         Quad(q, 10.0f + f * 60, 30, 20, 0.75f, green);
         QUARRY_setstate(QS_DEPTHBIAS, 8192);  // + 0.25
         Quad(q, 30.0f + f * 60, 30, 20, 0.25f, green);
         QUARRY_setstate(QS_DEPTHBIAS, 0);
       }
       // Without depth writes a later far quad still shows through.
       QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
       QUARRY_setstate(QS_DEPTHWRITE, 0);
       // The red quad is nearer but leaves no depth behind, so the green one at 0.2 must cover it
       // where they overlap, from 30 to 60 across and 120 to 150 down.
       Quad(q, 10, 100, 50, 0.1f, red);
       QUARRY_setstate(QS_DEPTHWRITE, 1);
       Quad(q, 30, 120, 50, 0.2f, green);
       QUARRY_setstate(QS_DEPTHMODE, 0);
       Quad(q, 100, 100, 50, 0.99f, red);
       QUARRY_setstate(QS_DEPTHMODE, 1);
     }},
    {"specular, flat shading and fog", 2, 4, 0,
     [](QuarryEntries& q) {
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       q.settexture(0);
       QUARRY_setstate(QS_SPECULAR, 1);
       Quad(q, 10, 10, 60, 0.5f, kShades, 1, 0xff402010u);
       QUARRY_setstate(QS_SPECULAR, 0);
       QUARRY_setstate(QS_SHADE, 2);
       Quad(q, 80, 10, 60, 0.5f, kShades);
       QUARRY_setstate(QS_SHADE, 1);
       QUARRY_setstate(QS_FOGCOLOUR, 0xff808000u);
       QUARRY_setstatef(QS_FOGDENSITY, 0.3f);
       QUARRY_setstate(QS_FOGMODE, QFOG_EXP2);
       // An rhw of 0.4 is a distance of 2.5, so density times distance is 0.75. The squared fog
       // leaves exp(-0.5625), about 57 percent of the colour, and the plain one below it
       // exp(-0.75), about 47 percent.
       Quad(q, 150, 10, 60, 0.5f, kShades, 1, 0, 0.4f);
       QUARRY_setstate(QS_FOGMODE, QFOG_EXP);
       Quad(q, 220, 10, 60, 0.5f, kShades, 1, 0, 0.4f);
       QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
       QUARRY_setstatef(QS_FOGSTART, 0.2f);
       QUARRY_setstatef(QS_FOGEND, 0.8f);
       // Depth rises from 0 to 1 over 60 pixels, so one quad shows all parts of linear fog: clear
       // up to depth 0.2 near x = 302, a ramp, and full fog from 0.8 near x = 338.
       QuarryVertex ramp[4] = {V(290.25f, 10.25f, 0.0f, 0xffffffffu), V(350.25f, 10.25f, 1.0f, 0xffffffffu),
                               V(350.25f, 70.25f, 1.0f, 0xffffffffu), V(290.25f, 70.25f, 0.0f, 0xffffffffu)};
       q.drawquad(&ramp[0], &ramp[1], &ramp[2], &ramp[3]);
       // Fog mode 1 switches on the last formula.
       QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
       // Switching off first makes sure the linear formula and its range are remembered, not just
       // still active, when fog comes back on.
       QUARRY_setstate(QS_FOGMODE, QFOG_ON);
       Quad(q, 360, 10, 60, 0.5f, kShades);
       QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
     }},
    {"culling of both windings", 2, 4, 0,
     [](QuarryEntries& q) {
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       q.settexture(0);
       for (int cull = QCULL_NONE; cull <= QCULL_CW; ++cull) {
         QUARRY_setstate(QS_CULL, cull);
         const float x = 10.25f + cull * 130;
         // With y pointing down, the first triangle runs clockwise on the page and the second
         // anticlockwise. Their red and green tell which winding a cull mode removed.
         QuarryVertex cw[3] = {V(x, 10.25f, 0.5f, 0xffff0000u), V(x + 50, 10.25f, 0.5f, 0xffff0000u),
                               V(x, 60.25f, 0.5f, 0xffff0000u)};
         QuarryVertex ccw[3] = {V(x + 60, 10.25f, 0.5f, 0xff00ff00u), V(x + 60, 60.25f, 0.5f, 0xff00ff00u),
                                V(x + 110, 10.25f, 0.5f, 0xff00ff00u)};
         q.drawtri(&cw[0], &cw[1], &cw[2]);
         q.drawtri(&ccw[0], &ccw[1], &ccw[2]);
       }
       QUARRY_setstate(QS_CULL, QCULL_NONE);
     }},
    {"bilinear filter, wrap and clamp, perspective", 2, 4, 64,
     [](QuarryEntries& q) {
       uint32_t t = MakeTexture(q, 4, 4, QUARRY_TEX_ARGB_8888, Gradient(4, 4, 90));
       q.settexture(t);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       QUARRY_setstate(QS_FILTER, 1);
       // UVs run to 2, so half of each quad lies past the texture's edge: the first round clamps
       // there and the second repeats the texture.
       for (int wrap = 0; wrap < 2; ++wrap) {
         QUARRY_setstate(QS_WRAPU, wrap);
         QUARRY_setstate(QS_WRAPV, wrap);
         Quad(q, 10.0f + wrap * 140, 10, 128, 0.5f, kShades, 2.0f);
       }
       QUARRY_setstate(QS_WRAPU, 0);
       QUARRY_setstate(QS_WRAPV, 0);
       QUARRY_setstate(QS_TILE, 1);
       // The lower edge has a quarter of the upper one's rhw. Halfway down, v is 0.375 / 0.625 =
       // 0.6 with perspective, against 1.5 if it were interpolated straight, so a missing
       // correction is plain to see.
       QuarryVertex p[4] = {{300.25f, 10.25f, 0.2f, 1.0f, 0xffffffffu, 0, 0, 0},
                            {500.25f, 10.25f, 0.2f, 1.0f, 0xffffffffu, 0, 3, 0},
                            {560.25f, 150.25f, 0.8f, 0.25f, 0xffffffffu, 0, 3, 3},
                            {240.25f, 150.25f, 0.8f, 0.25f, 0xffffffffu, 0, 0, 3}};
       q.drawquad(&p[0], &p[1], &p[2], &p[3]);
       QUARRY_setstate(QS_TILE, 0);
     }},
    {"mip levels: nearest and blended, with bias", 2, 4, 0,
     [](QuarryEntries& q) {
       // 64x64 with 6 levels below it, each level one flat colour.
       std::vector<uint32_t> texels;
       const uint32_t level_colour[7] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u,
                                         0xff00ffffu, 0xffff00ffu, 0xff808080u};
       // Levels are appended from largest to smallest, from 64x64 down to 1x1, 5461 texels in all.
       // Flat colours make the chosen level readable from the pixel.
       for (int l = 0; l <= 6; ++l) texels.insert(texels.end(), (64 >> l) * (64 >> l), level_colour[l]);
       uint32_t t = MakeTexture(q, 64, 64, QUARRY_TEX_ARGB_8888, Words32(texels), 6);
       q.settexture(t);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       QUARRY_setstate(QS_FILTER, 0);
       const uint32_t white[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
       int x = 10;
       for (int mipfilter : {0, 1, 2}) {
         QUARRY_setstate(QS_MIPFILTER, mipfilter);
         // Biases keep off the exact half levels, where the nearest level
         // is a tie that the two drivers break differently.
         for (float bias : {0.25f, 0.75f}) {
           QUARRY_setstatef(QS_MIPBIAS, bias);
           // A 16-pixel quad over 64 texels steps 4 texels per pixel, which is level 2. With the
           // nearest level, a bias of 0.25 keeps level 2 (blue) and 0.75 moves on to level 3
           // (yellow); the blended filter mixes the two.
           Quad(q, static_cast<float>(x), 10, 16, 0.5f, white);  // level 2 + bias
           Quad(q, static_cast<float>(x), 40, 32, 0.5f, white);  // level 1 + bias
           x += 40;
         }
       }
       QUARRY_setstatef(QS_MIPBIAS, 0.0f);
       QUARRY_setstate(QS_MIPFILTER, 0);
     }},
    {"colour key and alpha test on 1555 and 4444", 2, 4, 0,
     [](QuarryEntries& q) {
       std::vector<uint16_t> t1555(16 * 16), t4444(16 * 16);
       for (int i = 0; i < 256; ++i) {
         // Every third texel is magenta with its alpha bit clear. No other texel can match the key
         // by chance: i * 123 reaches at most 31365, below 0x7c1f = 31775.
         t1555[i] = static_cast<uint16_t>((i % 3 == 0) ? 0x7c1f : (0x8000 | (i * 123 & 0x7fff)));
         t4444[i] = static_cast<uint16_t>((i * 0x1111 + (i << 12)) & 0xffff);
       }
       uint32_t a = MakeTexture(q, 16, 16, QUARRY_TEX_ARGB_1555, Words16(t1555));
       uint32_t b = MakeTexture(q, 16, 16, QUARRY_TEX_ARGB_4444, Words16(t4444));
       QUARRY_setstate(QS_FILTER, 0);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_COLOURKEY);
       QUARRY_setstate(QS_COLOURKEY, 0xffff00ffu);
       q.settexture(a);
       Quad(q, 10, 10, 128, 0.5f, kShades);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
       QUARRY_setstate(QS_BLENDMODE, QBMODE_NORMAL);
       // The integer division ref / 100 turns the thresholds into columns 0, 1 and 2, so the quads
       // start at x = 150, 290 and 430.
       for (int ref : {1, 128, 200}) {
         QUARRY_setstate(QS_ALPHAREF, ref);
         q.settexture(b);
         Quad(q, 150.0f + (ref / 100) * 140, 10, 128, 0.5f, kShades);
       }
       QUARRY_setstate(QS_ALPHAREF, 0);
     }},
    {"a 16-bit page: clear, textures, blending, read-back", 1, 8, 0,
     [](QuarryEntries& q) {
       // None of these channel values fits 5 or 6 bits exactly, so the clear has to reduce them.
       // The scene's tolerance of 8 is about one step of a 5-bit channel.
       QUARRY_setstate(QS_CLEARCOLOUR, 0xff123456u);
       q.clip(20, 20, 600, 400);
       q.clearwindow();
       q.clip(0, 0, W, H);
       uint32_t t = MakeTexture(q, 8, 8, QUARRY_TEX_RGB_565, std::vector<uint8_t>(128, 0x5a));
       q.settexture(t);
       QUARRY_setstate(QS_FILTER, 0);
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       Quad(q, 30, 30, 100, 0.5f, kShades);
       q.settexture(0);
       Quad(q, 140, 30, 100, 0.5f, kShades);
     }},
    {"lines, line strips and points", 2, 4, 0,
     [](QuarryEntries& q) {
       QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
       q.settexture(0);
       std::vector<QuarryVertex> v;
       for (int i = 0; i < 12; ++i)
         v.push_back(V(20.3f + i * 47.1f, (i & 1) ? 300.6f : 40.2f, 0.5f,
                       0xff000000u | (i * 21u) << 16 | (255u - i * 19u) << 8 | (i * 5u)));
       // Eleven lines need twelve vertices, and the null index pointer means they are taken in
       // order. The mesh below uses an index pair for each line instead, joining 0 to 5 and 2 to
       // 9.
       q.drawlinestrip(11, v.data(), nullptr);
       const uint32_t pairs[4] = {0, 5, 2, 9};
       q.drawlinemesh(2, v.data(), pairs);
       for (auto& p : v) p.y += 100;
       q.drawpointmesh(12, v.data(), nullptr);
       QUARRY_setstate(QS_SHADE, 2);
       // The points were drawn 100 pixels lower and this strip moves down another 50; its lowest
       // vertex is then at 450.6, still on the page.
       for (auto& p : v) p.y += 50;
       q.drawlinestrip(11, v.data(), nullptr);
       QUARRY_setstate(QS_SHADE, 1);
     }},
};

using GlAgreesWithSoft = DriverPicturesBase;

// All scenes are drawn and kept with soft first, then drawn again with gl and compared by index,
// so both passes must walk kScenes in the same order.
TEST_F(GlAgreesWithSoft, OnScenesThatCoverEveryState) {
  std::vector<std::vector<uint32_t>> soft;
  std::string skip;
  for (const Scene& s : kScenes) {
    ASSERT_TRUE(Open("soft", s.mode, &skip)) << s.name;
    s.draw(*q);
    soft.push_back(Read());
  }
  for (size_t i = 0; i < std::size(kScenes); ++i) {
    const Scene& s = kScenes[i];
    SCOPED_TRACE(s.name);
    if (!Open("gl", s.mode, &skip)) {
      // A reason in skip means that no OpenGL context can be had here, which is no fault of the
      // driver. An empty one means the open failed for another cause, and that fails the test.
      if (!skip.empty()) GTEST_SKIP() << skip;
      FAIL() << "gl does not open";
    }
    s.draw(*q);
    const std::vector<uint32_t> gl = Read();
    int differ = 0, drawn = 0;
    for (size_t p = 0; p < gl.size(); ++p) {
      drawn += soft[i][p] != 0xff000000u;
      // Each pixel beyond the tolerance is counted, but only the first three are printed, so a
      // wholly wrong picture does not flood the log. Those reports are failures in themselves,
      // even where the scene allows some differing pixels.
      if (ChannelDistance(gl[p], soft[i][p]) > s.tolerance && ++differ <= 3)
        ADD_FAILURE() << "pixel " << p % W << "," << p / W << " gl " << std::hex << gl[p] << " soft "
                      << soft[i][p];
    }
    // Two empty pictures would agree perfectly, so the soft one must contain a fair number of
    // drawn pixels.
    EXPECT_GT(drawn, 500) << "the scene drew nothing";
    // Beyond rounding (one step of the page's depth), differences are
    // allowed only where the rules differ (drivers/gl/gl_renderer.h).
    EXPECT_LE(differ, s.allowed);
  }
}

// --- gl failures --------------------------------------------------------------

using GlFailure = DriverTest;

// A failed open must be reported as a printed line and a return value of 0, without counting as a
// program error, and must leave the process able to open another driver.
TEST_F(GlFailure, AMissingGlLibraryFailsTheOpenWithALineSayingWhy) {
  if (QUARRY_selectdll("!gl") != 1) GTEST_SKIP() << "the gl driver was not built (no GL or EGL headers)";
  // The variable names the EGL library to load; a name that does not exist makes the load fail on
  // any machine, whether or not it has OpenGL.
  setenv("QUARRY_GL_EGL", "libcorvane-no-such-egl.so.1", 1);
  CapturePrints(true);
  EXPECT_EQ(QUARRY_open(0), 0);
  CapturePrints(false);
  EXPECT_NE(Printed().find("quarry_init - gl: cannot load the EGL library \"libcorvane-no-such-egl.so.1\""),
            std::string::npos)
      << Printed();
  // The display device refuses to open on it, and the program can then
  // start with "soft".
  DisplayDevice_SetDriver("!gl", 0);
  {
    // The scope ends the display and its render system before the next driver is selected.
    RenderSystem system;
    WindowedDisplay display(&system);
    EXPECT_FALSE(display.Open());
  }
  unsetenv("QUARRY_GL_EGL");
  // Opening soft straight afterwards shows that the two failed opens left nothing that blocks a
  // new driver.
  EXPECT_EQ(QUARRY_selectdll("!soft"), 1);
  EXPECT_EQ(QUARRY_open(0), 1);
  EXPECT_TRUE(testing_support::errors().empty());
}

// The description, mode list and texture formats must be readable once the library is selected,
// since a driver may be examined before it is opened. Calls that need a context must fail cleanly
// until then.
TEST_F(GlFailure, DescribesItselfBeforeItIsOpened) {
  if (QUARRY_selectdll("!gl") != 1) GTEST_SKIP() << "the gl driver was not built (no GL or EGL headers)";
  const QuarryDescription* d = QUARRY_about();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->id, QUARRY_ID_GL);
  EXPECT_EQ(d->driver_kind, QUARRY_KIND_HARDWARE);
  EXPECT_EQ(QUARRY_findmode(640, 480, 32, 2, QUARRY_DEPTH_SHALLOW), 2);
  EXPECT_TRUE(QUARRY_TILES8888(d->texture_formats, d->texture_format_count));
  // Without an open GL nothing is drawn and nothing is allocated.
  QuarryEntries& q = QUARRY_entries();
  // Mode 2 is the one found above, so the refusal is due to the missing open and not to a bad mode
  // number.
  EXPECT_EQ(q.setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 0);
  EXPECT_EQ(q.talloc(4, 4, QUARRY_TEX_ARGB_8888, 0, 0), 0u);
  EXPECT_EQ(q.clearwindow(), 0);
  // Chosen through the setup word or the registry, as any driver.
  for (const char* setup : {"gl", "registry"}) {
    // In the first round the setup word names the driver itself; in the second it is the word
    // registry, and the name has to come from registry_driver. Both must lead to the same library.
    QuarryNameInputs in;
    in.setup_driver = setup;
    in.registry_driver = "gl";
    std::string name;
    int32_t device = -1;
    ASSERT_EQ(QUARRY_drivername(in, &name, &device), 1);
    ASSERT_EQ(QUARRY_selectdll(name.c_str()), 1) << name;
    ASSERT_NE(QUARRY_about(), nullptr);
    EXPECT_EQ(QUARRY_about()->id, QUARRY_ID_GL) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverPictures, ::testing::Values("soft", "gl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
