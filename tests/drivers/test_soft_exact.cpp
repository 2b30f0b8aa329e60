// tsan: the software driver's drawing threads and the picture they share.
// The software driver's fast span loops and its worker threads change
// nothing in the picture: a fixed scene of random triangles over the state
// combinations is drawn through the general loop ("QUARRY_SOFT_REFERENCE")
// and through the fast kinds, with 1 thread and with 8, and the pages and
// depth buffers are compared byte for byte.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "tests/drivers/driver_fixture.h"

namespace {

constexpr int W = 640, H = 480;

struct Rng {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  float Real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() % 100001) / 100000.0f; }
  int Pick(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

struct Picture {
  std::vector<uint8_t> page, depth;
};

class SoftExact : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
    ASSERT_EQ(QUARRY_open(0), 1);
    q = &QUARRY_entries();
  }
  void TearDown() override {
    QUARRY_setstate(QS_STAGE2, 0);
    DriverTest::TearDown();
  }

  uint32_t Texture(Rng& rng, int w, int h, int format, int mips) {
    const int bytes = format == QUARRY_TEX_ARGB_8888 ? 4 : 2;
    size_t texels = 0;
    for (int l = 0; l <= mips; ++l) texels += static_cast<size_t>(std::max(1, w >> l)) * std::max(1, h >> l);
    std::vector<uint8_t> data(texels * bytes);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng.Next());
    uint32_t t = q->talloc(w, h, format, 0, mips);
    EXPECT_GT(t, 16u);
    EXPECT_EQ(q->tupdate(t, data.data(), nullptr), 1);
    return t;
  }

  // Sets every state from the combination number and the random stream,
  // then draws a batch of triangles.  The first axes (texture, depth and
  // blending) are walked in full; the others are random.
  void Group(Rng& rng, int combo, const std::vector<uint32_t>& tex, uint32_t tex2) {
    const int texmode = combo % 4, depthmode = (combo / 4) % 3, blend = (combo / 12) % 4;
    const bool plain = rng.Pick(2) == 0;  // the states the fast kinds fix, off
    QUARRY_setstate(QS_CULL, rng.Pick(3));
    QUARRY_setstate(QS_SHADE, 1 + rng.Pick(2));
    if (texmode == 0) {
      q->settexture(0);
    } else {
      // Colour-keyed draws take the two-colour texture (the last) half the time.
      q->settexture(blend == 3 && rng.Pick(2) ? tex.back() : tex[rng.Pick(static_cast<int>(tex.size()))]);
      QUARRY_setstate(QS_FILTER, texmode == 1 ? 1 : 0);
    }
    QUARRY_setstate(QS_STAGEOP, texmode == 3 ? rng.Pick(9) : QOP_MODULATE);
    QUARRY_setstate(QS_MIPFILTER, plain ? rng.Pick(2) : rng.Pick(4));
    QUARRY_setstate(QS_MIPBIAS, QUARRY_FLOATBITS(rng.Real(-1, 1)));
    QUARRY_setstate(QS_WRAPU, rng.Pick(2));
    QUARRY_setstate(QS_WRAPV, rng.Pick(2));
    QUARRY_setstate(QS_TILE, rng.Pick(2));
    QUARRY_setstate(QS_DEPTHMODE, depthmode == 0 ? 0 : 1);
    QUARRY_setstate(QS_DEPTHFUNC, depthmode == 1 ? QCMP_LESSEQUAL : rng.Pick(8));
    QUARRY_setstate(QS_DEPTHWRITE, rng.Pick(4) != 0);
    QUARRY_setstate(QS_DEPTHBIAS, rng.Pick(3) == 0 ? rng.Pick(200) - 100 : 0);
    if (blend == 0) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    } else if (blend == 1) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
      QUARRY_setstate(QS_BLENDMODE, -1);
    } else if (blend == 2) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
      QUARRY_setstate(QS_SRCBLEND, rng.Pick(10));
      QUARRY_setstate(QS_DSTBLEND, rng.Pick(10));
    } else {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_COLOURKEY);
      // Half the keys are the red of the two-colour texture, so keyed texels
      // are dropped often enough to be compared.
      QUARRY_setstate(QS_COLOURKEY, rng.Pick(2) ? 0xffff0000u : rng.Next());
    }
    QUARRY_setstate(QS_ALPHAREF, plain ? 0 : rng.Pick(256));
    QUARRY_setstate(QS_SPECULAR, plain ? 0 : rng.Pick(2));
    QUARRY_setstate(QS_FOGMODE, plain ? 0 : rng.Pick(5));
    QUARRY_setstate(QS_FOGCOLOUR, rng.Next());
    QUARRY_setstate(QS_FOGSTART, QUARRY_FLOATBITS(rng.Real(0, 0.5f)));
    QUARRY_setstate(QS_FOGEND, QUARRY_FLOATBITS(rng.Real(0.5f, 1)));
    QUARRY_setstate(QS_FOGDENSITY, QUARRY_FLOATBITS(rng.Real(0, 2)));
    const bool two = !plain && rng.Pick(2);
    QUARRY_setstate(QS_STAGE2, two);
    QUARRY_setstate(QS_STAGEOP | QS_STAGE1, rng.Pick(9));
    QUARRY_setstate(QS_FILTER | QS_STAGE1, rng.Pick(2));
    QUARRY_setstate(QS_MIPFILTER | QS_STAGE1, rng.Pick(4));
    if (two && rng.Pick(2)) q->settexture(tex2);
    if (!two) q->settexture(2);  // nothing on the second stage

    // Triangles: small and large, flat or in perspective, some off the page.
    const int n = 4 + rng.Pick(12);
    std::vector<float> v;  // records of the current stride, as floats
    const int stride = two ? QUARRY_VERTEX2_STRIDE / 4 : QUARRY_VERTEX_STRIDE / 4;
    for (int t = 0; t < n; ++t) {
      const float size = rng.Pick(3) == 0 ? rng.Real(100, 500) : rng.Real(2, 40);
      const float cx = rng.Real(-40, W + 40), cy = rng.Real(-40, H + 40);
      const bool persp = rng.Pick(2);
      for (int k = 0; k < 3; ++k) {
        float rec[10] = {cx + rng.Real(-size, size), cy + rng.Real(-size, size), rng.Real(0, 1),
                         persp ? rng.Real(0.1f, 2) : 1.0f, 0, 0, rng.Real(-1, 2), rng.Real(-1, 2),
                         rng.Real(-1, 2), rng.Real(-1, 2)};
        uint32_t dif = rng.Next(), spe = rng.Next();
        if (rng.Pick(2)) dif |= 0xff000000u;
        std::memcpy(&rec[4], &dif, 4);
        std::memcpy(&rec[5], &spe, 4);
        v.insert(v.end(), rec, rec + stride);
      }
    }
    if (rng.Pick(4) == 0) {
      for (int t = 0; t < n; ++t) q->drawtri(&v[3 * t * stride], &v[(3 * t + 1) * stride], &v[(3 * t + 2) * stride]);
    } else {
      q->drawtrimesh(n, v.data(), nullptr);
    }
    // Lines and points under the same states, after one group in four: they
    // wait in the batch in their place among the triangles, which wait in
    // one batch across their state and clip changes.
    if (rng.Pick(4) == 0) {
      q->drawlinestrip(3 * n - 1, v.data(), nullptr);  // 3n - 1 lines over 3n vertices
      q->drawpointmesh(3 * n, v.data(), nullptr);
    }
  }

  // Every triangle through the general loop (on) or the fast ones (off),
  // from the next mode set on.
  static void UseReference(bool on) {
    if (on)
      setenv("QUARRY_SOFT_REFERENCE", "1", 1);
    else
      unsetenv("QUARRY_SOFT_REFERENCE");
  }

  // The page and the depth buffer as they stand (the hidden page is left
  // selected).
  Picture ReadBack(int mode) {
    Picture p;
    p.page.resize(static_cast<size_t>(W) * H * (mode == 1 ? 2 : 4));
    EXPECT_EQ(q->readrect(0, 0, W, H, p.page.data()), 1);
    q->window(QUARRY_WINDOW_DEPTH);
    p.depth.resize(static_cast<size_t>(W) * H * 4);
    EXPECT_EQ(q->readrect(0, 0, W, H, p.depth.data()), 1);
    q->window(QUARRY_WINDOW_HIDDEN);
    return p;
  }

  // Each row drew the same through its own loop and the general one, and
  // differently from another row (it drew at all).
  template <typename Rows>
  static void ExpectRowsAlike(const std::vector<Picture> (&pictures)[2], const Rows& rows, int mode) {
    for (size_t i = 0; i < std::size(rows); ++i) {
      EXPECT_EQ(Differences(pictures[0][i], pictures[1][i]), 0) << rows[i].name << ", mode " << mode;
      EXPECT_NE(pictures[1][i].page, pictures[1][0 == i ? 1 : 0].page) << rows[i].name << " drew like another row";
    }
  }

  Picture Draw(int mode, const char* threads, bool reference) {
    setenv("QUARRY_SOFT_THREADS", threads, 1);
    UseReference(reference);
    EXPECT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
    q->treset();
    Rng rng{0x1234567u};
    std::vector<uint32_t> tex = {Texture(rng, 64, 64, QUARRY_TEX_ARGB_8888, 6),
                                 Texture(rng, 16, 32, QUARRY_TEX_RGB_565, 0),
                                 Texture(rng, 32, 8, QUARRY_TEX_ARGB_4444, 3),
                                 Texture(rng, 8, 8, QUARRY_TEX_ARGB_1555, 0)};
    {
      // Red and green squares, for the colour key.
      std::vector<uint16_t> two(64);
      for (int i = 0; i < 64; ++i) two[i] = ((i ^ (i >> 3)) & 1) ? 0xf800 : 0x07e0;
      const uint32_t t = q->talloc(8, 8, QUARRY_TEX_RGB_565, 0, 0);
      EXPECT_EQ(q->tupdate(t, two.data(), nullptr), 1);
      tex.push_back(t);
    }
    uint32_t tex2 = q->talloc(16, 16, QUARRY_TEX_ARGB_8888, 0, 0x10004);  // a stage-1 texture, 4 mip levels
    std::vector<uint32_t> t2(256 + 64 + 16 + 4 + 1);
    for (uint32_t& w : t2) w = rng.Next();
    q->tupdate(tex2, t2.data(), nullptr);
    q->window(QUARRY_WINDOW_HIDDEN);
    // States that keep a value from earlier draws ("fog on" keeps the last
    // formula) start the same in every run.
    QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
    QUARRY_setstate(QS_BLENDMODE, -1);
    q->clip(0, 0, W, H);
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff102030u);
    q->clearwindow();
    q->window(QUARRY_WINDOW_DEPTH);
    q->clearwindow();
    q->window(QUARRY_WINDOW_HIDDEN);
    for (int g = 0; g < 480; ++g) {
      if (g % 60 == 59) q->clip(rng.Pick(100), rng.Pick(100), W - rng.Pick(100), H - rng.Pick(100));
      // Clears of the clip rectangle among the triangles (their place in
      // the batch is kept), and two flips nobody looks at: the group
      // between them draws on the other page, while the one before is
      // still being drawn.
      if (g % 96 == 50) {
        QUARRY_setstate(QS_CLEARCOLOUR, rng.Next());
        q->clearwindow();
        q->window(QUARRY_WINDOW_DEPTH);
        if (rng.Pick(2)) q->clearwindow();
        q->window(QUARRY_WINDOW_HIDDEN);
      }
      if (g == 200 || g == 202) q->pageflip();
      Group(rng, g % 48, tex, tex2);
    }
    q->clip(0, 0, W, H);
    return ReadBack(mode);
  }

  static int Differences(const Picture& a, const Picture& b) {
    int d = 0;
    for (size_t i = 0; i < a.page.size(); ++i) d += a.page[i] != b.page[i];
    for (size_t i = 0; i < a.depth.size(); ++i) d += a.depth[i] != b.depth[i];
    return d;
  }

  QuarryEntries* q = nullptr;
};

TEST_F(SoftExact, FastLoopsAndThreadsMatchTheReferenceByteForByte) {
  for (int mode : {2, 1}) {  // 640x480 at 32 and at 16 bits
    SCOPED_TRACE(mode);
    const Picture ref = Draw(mode, "1", true);
    // The scene is not trivial: most of the page was drawn on.
    const int bytes = mode == 1 ? 2 : 4;
    int drawn = 0;
    for (size_t i = 0; i + bytes <= ref.page.size(); i += bytes) {
      uint32_t w = 0;
      std::memcpy(&w, &ref.page[i], bytes);
      drawn += (mode == 1 ? (w & 0xffff) : (w & 0xffffff)) != (mode == 1 ? 0x1186u : 0x102030u);
    }
    EXPECT_GT(drawn, W * H / 2);
    EXPECT_EQ(Differences(ref, Draw(mode, "1", false)), 0) << "fast kinds, 1 thread";
    EXPECT_EQ(Differences(ref, Draw(mode, "8", false)), 0) << "fast kinds, 8 threads";
    EXPECT_EQ(Differences(ref, Draw(mode, "8", true)), 0) << "general loop, 8 threads";
  }
}

// Each kind, one row: triangles, lines and points drawn through the kind's
// loops against the general loop (same pixels and depths).  The rows with
// a mipped texture blend two levels; those with a second stage combine
// with its texture too.
TEST_F(SoftExact, EachKindMatchesTheGeneralLoop) {
  struct Row {
    const char* name;
    bool texture, bilinear, depth, blend, gouraud;
    bool mip = false, stage2 = false, bilinear2 = false;
    int alpharef = 0, depthfunc = QCMP_LESSEQUAL;
    int src = QBLEND_SRCALPHA, dst = QBLEND_INVSRCALPHA;
    int op0 = QOP_MODULATE, op1 = QOP_MODULATE;
    bool mip2 = false;  // the second stage's texture mipped, its levels blended
    bool specular = false;
    int fog = QFOG_OFF;  // the fog's formula
  };
  const Row rows[] = {
      {"flat fill", false, false, false, false, false},  {"gouraud", false, false, false, false, true},
      {"depth", false, false, true, false, true},        {"blend", false, false, false, true, true},
      {"depth blend", false, false, true, true, true},   {"texture", true, false, false, false, true},
      {"texture depth", true, false, true, false, true}, {"texture blend", true, false, false, true, true},
      {"texture depth blend", true, false, true, true, true},
      {"bilinear", true, true, false, false, true},      {"bilinear depth", true, true, true, false, true},
      {"bilinear blend", true, true, false, true, true}, {"bilinear depth blend", true, true, true, true, true},
      {"mip blend", true, false, true, false, true, true},
      {"bilinear mip blend", true, true, true, true, true, true},
      {"two stages", true, false, false, false, true, false, true},
      {"two stages bilinear", true, true, true, false, true, false, true, true},
      {"mip blend and two stages", true, true, false, true, true, true, true, false},
      // The alpha test, and depth comparisons other than "less or equal".
      {"bilinear depth blend alpha test", true, true, true, true, true, false, false, false, 120},
      {"texture depth alpha test", true, false, true, false, true, false, false, false, 200},
      {"gouraud alpha test", false, false, false, false, true, false, false, false, 90},
      {"bilinear depth not equal", true, true, true, false, true, false, false, false, 0, QCMP_NOTEQUAL},
      {"depth blend always", false, false, true, true, true, false, false, false, 0, QCMP_ALWAYS},
      // Other blend functions (sums that pass 255 are pinned).
      {"bilinear additive", true, true, true, true, true, false, false, false, 0, QCMP_LESSEQUAL, QBLEND_SRCALPHA,
       QBLEND_ONE},
      {"texture colours", true, false, false, true, true, false, false, false, 0, QCMP_LESSEQUAL, QBLEND_DSTCOLOUR,
       QBLEND_SRCCOLOUR},
      {"gouraud inverse colours", false, false, true, true, true, false, false, false, 0, QCMP_LESSEQUAL,
       QBLEND_INVDSTCOLOUR, QBLEND_INVSRCCOLOUR},
      // Stage operations other than modulate.
      {"diffuse alpha stage", true, true, true, false, true, false, false, false, 0, QCMP_LESSEQUAL,
       QBLEND_SRCALPHA, QBLEND_INVSRCALPHA, QOP_BLENDDIFFUSEALPHA},
      {"signed add then texture alpha", true, false, false, true, true, false, true, true, 0, QCMP_LESSEQUAL,
       QBLEND_SRCALPHA, QBLEND_INVSRCALPHA, QOP_ADDSIGNED, QOP_BLENDTEXTUREALPHA},
      {"add then twice", true, true, false, false, true, false, true, false, 0, QCMP_LESSEQUAL, QBLEND_SRCALPHA,
       QBLEND_INVSRCALPHA, QOP_ADD, QOP_MODULATE2X},
      {"mip blend on both stages", true, true, true, false, true, true, true, true, 0, QCMP_LESSEQUAL,
       QBLEND_SRCALPHA, QBLEND_INVSRCALPHA, QOP_MODULATE, QOP_MODULATE, true},
      // Specular and fog, four pixels a pass: alone, over the stages, under
      // the alpha test and over constant (flat) colours.
      {.name = "specular", .texture = true, .bilinear = true, .depth = true, .blend = false, .gouraud = true,
       .specular = true},
      {.name = "flat specular blend", .texture = false, .bilinear = false, .depth = true, .blend = true,
       .gouraud = false, .specular = true},
      {.name = "linear fog", .texture = true, .bilinear = false, .depth = true, .blend = false, .gouraud = true,
       .fog = QFOG_LINEAR},
      {.name = "exponential fog blend", .texture = true, .bilinear = true, .depth = false, .blend = true,
       .gouraud = true, .fog = QFOG_EXP},
      {.name = "squared exponential fog alpha test", .texture = true, .bilinear = true, .depth = true, .blend = true,
       .gouraud = true, .alpharef = 100, .fog = QFOG_EXP2},
      {.name = "two stages specular fog", .texture = true, .bilinear = true, .depth = true, .blend = false,
       .gouraud = true, .mip = true, .stage2 = true, .bilinear2 = true, .op1 = QOP_ADD, .specular = true,
       .fog = QFOG_LINEAR},
      {.name = "texture alpha stage alpha test not equal", .texture = true, .bilinear = false, .depth = true,
       .blend = true, .gouraud = true, .stage2 = true, .alpharef = 60, .depthfunc = QCMP_NOTEQUAL,
       .op0 = QOP_ADDSIGNED, .op1 = QOP_BLENDTEXTUREALPHA, .mip2 = true},
  };
  for (int mode : {2, 1}) {
    std::vector<Picture> pictures[2];
    for (int reference = 0; reference < 2; ++reference) {
      UseReference(reference);
      ASSERT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->treset();
      Rng rng{0xabcdefu};
      const uint32_t tex = Texture(rng, 32, 32, QUARRY_TEX_ARGB_4444, 0);
      const uint32_t mipped = Texture(rng, 64, 32, QUARRY_TEX_ARGB_8888, 4);
      const uint32_t tex2 = q->talloc(16, 8, QUARRY_TEX_RGB_565, 0, 0x10000);  // for the second stage
      std::vector<uint16_t> t2(128);
      for (uint16_t& w : t2) w = static_cast<uint16_t>(rng.Next());
      EXPECT_EQ(q->tupdate(tex2, t2.data(), nullptr), 1);
      const uint32_t tex2mip = q->talloc(32, 32, QUARRY_TEX_ARGB_8888, 0, 0x10003);  // second stage, 3 levels
      std::vector<uint32_t> t2m(1024 + 256 + 64 + 16);
      for (uint32_t& w : t2m) w = rng.Next();
      EXPECT_EQ(q->tupdate(tex2mip, t2m.data(), nullptr), 1);
      q->window(QUARRY_WINDOW_HIDDEN);
      q->clip(0, 0, W, H);
      for (const Row& row : rows) {
        q->clearwindow();
        q->window(QUARRY_WINDOW_DEPTH);
        q->clearwindow();
        q->window(QUARRY_WINDOW_HIDDEN);
        q->settexture(row.texture ? (row.mip ? mipped : tex) : 0);
        QUARRY_setstate(QS_STAGEOP, row.op0);
        QUARRY_setstate(QS_MIPFILTER, row.mip ? 2 : 0);
        QUARRY_setstate(QS_MIPBIAS, QUARRY_FLOATBITS(0.0f));
        QUARRY_setstate(QS_FILTER, row.bilinear);
        QUARRY_setstate(QS_WRAPU, 1);
        QUARRY_setstate(QS_DEPTHMODE, row.depth);
        QUARRY_setstate(QS_DEPTHFUNC, row.depthfunc);
        QUARRY_setstate(QS_TRANSPARENCY, row.blend ? QTRANS_ALPHA : QTRANS_OPAQUE);
        QUARRY_setstate(QS_BLENDMODE, -1);
        QUARRY_setstate(QS_SRCBLEND, row.src);
        QUARRY_setstate(QS_DSTBLEND, row.dst);
        QUARRY_setstate(QS_SHADE, row.gouraud ? 1 : 2);
        QUARRY_setstate(QS_STAGE2, row.stage2);
        QUARRY_setstate(QS_STAGEOP | QS_STAGE1, row.op1);
        QUARRY_setstate(QS_FILTER | QS_STAGE1, row.bilinear2);
        QUARRY_setstate(QS_MIPFILTER | QS_STAGE1, row.mip2 ? 2 : 0);
        q->settexture(row.stage2 ? (row.mip2 ? tex2mip : tex2) : 2);
        QUARRY_setstate(QS_ALPHAREF, row.alpharef);
        QUARRY_setstate(QS_SPECULAR, row.specular);
        QUARRY_setstate(QS_FOGMODE, row.fog);
        QUARRY_setstate(QS_FOGCOLOUR, 0xff4080c0u);
        QUARRY_setstate(QS_FOGSTART, QUARRY_FLOATBITS(0.2f));
        QUARRY_setstate(QS_FOGEND, QUARRY_FLOATBITS(0.8f));
        QUARRY_setstate(QS_FOGDENSITY, QUARRY_FLOATBITS(1.5f));
        QUARRY_setstate(QS_DEPTHWRITE, 1);
        QUARRY_setstate(QS_DEPTHBIAS, 0);
        QUARRY_setstate(QS_CULL, QCULL_NONE);
        // Records of two texture stages when the second is on.
        const int stride = row.stage2 ? QUARRY_VERTEX2_STRIDE / 4 : QUARRY_VERTEX_STRIDE / 4;
        std::vector<float> v;
        for (int i = 0; i < 400; ++i) {
          float rec[10] = {rng.Real(-20, W + 20), rng.Real(-20, H + 20), rng.Real(0, 1), rng.Real(0.2f, 2), 0, 0,
                           rng.Real(-1, 2), rng.Real(-1, 2), rng.Real(-1, 2), rng.Real(-1, 2)};
          const uint32_t dif = rng.Next(), spe = rng.Next();
          std::memcpy(&rec[4], &dif, 4);
          std::memcpy(&rec[5], &spe, 4);
          v.insert(v.end(), rec, rec + stride);
        }
        // Triangles small and large (a large one's texels shrink: mip levels).
        for (int i = 0; i < 60; ++i) {
          float* r = &v[static_cast<size_t>(3 * i) * stride];
          const float s = i % 3 == 0 ? 200.0f : 12.0f;
          r[stride] = r[0] + s;
          r[stride + 1] = r[1] + s * 0.3f;
          r[2 * stride] = r[0] + s * 0.2f;
          r[2 * stride + 1] = r[1] + s;
        }
        q->drawtrimesh(60, v.data(), nullptr);
        q->drawlinemesh(200, v.data(), nullptr);
        q->drawpointmesh(400, v.data(), nullptr);
        pictures[reference].push_back(ReadBack(mode));
      }
    }
    UseReference(false);
    ExpectRowsAlike(pictures, rows, mode);
  }
}

// Lines and points alone (nothing drawn over them), through each kind's
// own pixel loop against the general one: steep, shallow, short and
// clipped lines, one colour along or shaded, over several depths.
TEST_F(SoftExact, LinesAndPointsOfEachKindMatchTheGeneralPlot) {
  struct Row {
    const char* name;
    bool texture, bilinear, depth, blend, gouraud;
    int depthfunc = QCMP_LESSEQUAL;
  };
  const Row rows[] = {
      {"one colour", false, false, false, false, false},
      {"one colour, depth", false, false, true, false, false},
      {"one colour, depth not equal", false, false, true, false, false, QCMP_NOTEQUAL},
      {"shaded, depth", false, false, true, false, true},
      {"one colour, blend", false, false, false, true, false},
      {"shaded, depth, blend", false, false, true, true, true},
      {"one colour, texture", true, false, false, false, false},
      {"shaded, texture, depth", true, false, true, false, true},
      {"one colour, bilinear, blend", true, true, false, true, false},
      {"shaded, bilinear, depth, blend", true, true, true, true, true},
  };
  for (int mode : {2, 1}) {
    std::vector<Picture> pictures[2];
    for (int reference = 0; reference < 2; ++reference) {
      UseReference(reference);
      ASSERT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->treset();
      Rng rng{0x5eed1u};
      const uint32_t tex = Texture(rng, 32, 16, QUARRY_TEX_ARGB_4444, 0);
      q->window(QUARRY_WINDOW_HIDDEN);
      for (const Row& row : rows) {
        q->clip(0, 0, W, H);
        QUARRY_setstate(QS_CLEARCOLOUR, 0xff405060u);
        q->clearwindow();
        q->window(QUARRY_WINDOW_DEPTH);
        q->clearwindow();
        q->window(QUARRY_WINDOW_HIDDEN);
        q->clip(30, 20, W - 30, H - 20);  // some lines and points fall outside
        q->settexture(row.texture ? tex : 0);
        QUARRY_setstate(QS_STAGE2, 0);
        QUARRY_setstate(QS_STAGEOP, QOP_MODULATE);
        QUARRY_setstate(QS_MIPFILTER, 0);
        QUARRY_setstate(QS_FILTER, row.bilinear);
        QUARRY_setstate(QS_WRAPU, 1);
        QUARRY_setstate(QS_WRAPV, 0);
        QUARRY_setstate(QS_DEPTHMODE, row.depth);
        QUARRY_setstate(QS_DEPTHFUNC, row.depthfunc);
        QUARRY_setstate(QS_DEPTHWRITE, 1);
        QUARRY_setstate(QS_DEPTHBIAS, 0);
        QUARRY_setstate(QS_TRANSPARENCY, row.blend ? QTRANS_ALPHA : QTRANS_OPAQUE);
        QUARRY_setstate(QS_BLENDMODE, -1);
        QUARRY_setstate(QS_SRCBLEND, QBLEND_SRCALPHA);
        QUARRY_setstate(QS_DSTBLEND, QBLEND_INVSRCALPHA);
        QUARRY_setstate(QS_SHADE, row.gouraud ? 1 : 2);
        QUARRY_setstate(QS_ALPHAREF, 0);
        QUARRY_setstate(QS_SPECULAR, 0);
        QUARRY_setstate(QS_FOGMODE, 0);
        // Lines that cross each other (the depth test decides), of every
        // slope and length from under a pixel to the page, in pairs.
        constexpr int kStride = QUARRY_VERTEX_STRIDE / 4;
        std::vector<float> v;
        for (int i = 0; i < 600; ++i) {
          const float len = i % 4 == 0 ? rng.Real(0.2f, 3) : rng.Real(5, 700);
          const float x = rng.Real(-20, W + 20), y = rng.Real(-20, H + 20);
          const float angle = rng.Real(0, 6.2832f);
          float rec[2][kStride] = {{x, y, rng.Real(0, 1), rng.Real(0.2f, 2), 0, 0, rng.Real(-1, 2), rng.Real(-1, 2)},
                                   {x + len * std::cos(angle), y + len * std::sin(angle), rng.Real(0, 1),
                                    rng.Real(0.2f, 2), 0, 0, rng.Real(-1, 2), rng.Real(-1, 2)}};
          for (auto& r : rec) {
            const uint32_t dif = rng.Next() | (rng.Pick(2) ? 0xff000000u : 0), spe = rng.Next();
            std::memcpy(&r[4], &dif, 4);
            std::memcpy(&r[5], &spe, 4);
            v.insert(v.end(), r, r + kStride);
          }
        }
        q->drawlinemesh(600, v.data(), nullptr);
        for (size_t i = 0; i + 3 * kStride <= v.size(); i += 3 * kStride) q->drawpoint(&v[i]);
        q->clip(0, 0, W, H);
        pictures[reference].push_back(ReadBack(mode));
      }
    }
    UseReference(false);
    ExpectRowsAlike(pictures, rows, mode);
  }
}

// Long meshes, whose triangles the drawing threads set up in chunks before
// they draw them, against one thread: the triangles keep their order
// though some among them draw nothing (culled, of no area, off the page),
// and flat shading keeps each one's first colour.
TEST_F(SoftExact, LongMeshesSetUpOnTheThreadsDrawAsOnOne) {
  for (int mode : {2, 1}) {
    Picture pictures[2];
    for (int run = 0; run < 2; ++run) {
      setenv("QUARRY_SOFT_THREADS", run ? "8" : "1", 1);
      UseReference(false);
      ASSERT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->treset();
      Rng rng{0x77aa11u};
      const uint32_t tex = Texture(rng, 32, 32, QUARRY_TEX_ARGB_8888, 0);
      q->window(QUARRY_WINDOW_HIDDEN);
      q->clip(0, 0, W, H);
      QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
      q->clearwindow();
      q->window(QUARRY_WINDOW_DEPTH);
      q->clearwindow();
      q->window(QUARRY_WINDOW_HIDDEN);
      QUARRY_setstate(QS_STAGE2, 0);
      QUARRY_setstate(QS_SPECULAR, 0);
      QUARRY_setstate(QS_FOGMODE, 0);
      QUARRY_setstate(QS_ALPHAREF, 0);
      QUARRY_setstate(QS_DEPTHMODE, 1);
      QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
      QUARRY_setstate(QS_DEPTHWRITE, 1);
      QUARRY_setstate(QS_CULL, QCULL_CCW);
      constexpr int kStride = QUARRY_VERTEX_STRIDE / 4;
      for (int mesh = 0; mesh < 4; ++mesh) {
        q->settexture(mesh & 1 ? tex : 0);
        QUARRY_setstate(QS_SHADE, mesh & 2 ? 2 : 1);  // flat shading takes the first vertex's colour
        QUARRY_setstate(QS_TRANSPARENCY, mesh == 3 ? QTRANS_ALPHA : QTRANS_OPAQUE);
        const int n = 300 + 150 * mesh;
        std::vector<float> v;
        for (int t = 0; t < n; ++t) {
          const float size = rng.Pick(8) == 0 ? rng.Real(100, 300) : rng.Real(3, 40);
          const float cx = rng.Real(-60, W + 60), cy = rng.Real(-60, H + 60);
          const bool flat = rng.Pick(10) == 0;  // of no area
          for (int k = 0; k < 3; ++k) {
            float rec[kStride] = {cx + (flat ? k : rng.Real(-size, size)), cy + (flat ? k : rng.Real(-size, size)),
                                  rng.Real(0, 1), rng.Real(0.3f, 2), 0, 0, rng.Real(-1, 2), rng.Real(-1, 2)};
            const uint32_t dif = rng.Next(), spe = rng.Next();
            std::memcpy(&rec[4], &dif, 4);
            std::memcpy(&rec[5], &spe, 4);
            v.insert(v.end(), rec, rec + kStride);
          }
        }
        q->drawtrimesh(n, v.data(), nullptr);
      }
      pictures[run] = ReadBack(mode);
    }
    EXPECT_EQ(Differences(pictures[0], pictures[1]), 0) << "mode " << mode;
  }
  QUARRY_setstate(QS_CULL, QCULL_NONE);
}

// Textures whose texels are all opaque, drawn with blending on and the
// alpha test at 0, 10, 160 and 255 (the game's opaque buckets): triangles
// whose alpha is 255 everywhere (flat, or shaded with 255 at each corner,
// in perspective too) skip the blend and the test, the others (translucent
// vertices, blend factors that still mix) keep them; all must draw as the
// general loop does.  The last rows update
// a bound texture from opaque to translucent and back between draws, with
// no state changed in between.
TEST_F(SoftExact, OpaqueTexturesUnderBlendAndAlphaTestMatchTheGeneralLoop) {
  struct Row {
    const char* name;
    int alpharef;
    int update;  // -1: none; else the texture is updated before the draw (0 opaque, 1 translucent)
    bool fresh;  // on a clear page (else over the row before)
  };
  const Row rows[] = {{"alpha reference 0", 0, -1, true},    {"alpha reference 10", 10, -1, true},
                      {"alpha reference 160", 160, -1, true}, {"alpha reference 255", 255, -1, true},
                      {"drawn opaque", 10, 0, true},          {"updated translucent", 10, 1, false},
                      {"updated opaque again", 10, 0, false}};
  // Blend factors: alpha over, alpha 255 giving the colour by other
  // factors, and two pairs that still mix an opaque colour.
  const int blends[][2] = {{QBLEND_SRCALPHA, QBLEND_INVSRCALPHA},
                           {QBLEND_DSTALPHA, QBLEND_INVDSTALPHA},
                           {QBLEND_ONE, QBLEND_INVSRCALPHA},
                           {QBLEND_SRCALPHA, QBLEND_ONE},
                           {QBLEND_DSTCOLOUR, QBLEND_ZERO}};
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    std::vector<Picture> pictures[3];  // general loop, fast on 1 thread, fast on 8
    for (int run = 0; run < 3; ++run) {
      setenv("QUARRY_SOFT_THREADS", run == 2 ? "8" : "1", 1);
      UseReference(run == 0);
      ASSERT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->treset();
      Rng rng{0x0badcafeu};
      // Opaque in every format: 565, and the others with their alpha bits set.
      std::vector<uint32_t> tex;
      auto opaque16 = [&](int w, int h, int format, int mips, uint16_t alpha_bits) {
        size_t n = 0;
        for (int l = 0; l <= mips; ++l) n += static_cast<size_t>(std::max(1, w >> l)) * std::max(1, h >> l);
        std::vector<uint16_t> d(n);
        for (uint16_t& x : d) x = static_cast<uint16_t>(rng.Next()) | alpha_bits;
        const uint32_t t = q->talloc(w, h, format, 0, mips);
        EXPECT_EQ(q->tupdate(t, d.data(), nullptr), 1);
        tex.push_back(t);
      };
      opaque16(32, 32, QUARRY_TEX_RGB_565, 0, 0);
      opaque16(16, 16, QUARRY_TEX_ARGB_1555, 2, 0x8000);
      opaque16(32, 16, QUARRY_TEX_ARGB_4444, 0, 0xf000);
      const uint32_t big = q->talloc(64, 64, QUARRY_TEX_ARGB_8888, 0, 3);
      std::vector<uint32_t> opaque32(64 * 64 + 32 * 32 + 16 * 16 + 8 * 8), translucent32(opaque32.size());
      for (size_t i = 0; i < opaque32.size(); ++i) {
        opaque32[i] = rng.Next() | 0xff000000u;
        translucent32[i] = i % 7 == 3 ? opaque32[i] : rng.Next();  // alphas on both sides of every reference
      }
      EXPECT_EQ(q->tupdate(big, opaque32.data(), nullptr), 1);
      tex.push_back(big);
      q->window(QUARRY_WINDOW_HIDDEN);
      q->clip(0, 0, W, H);
      QUARRY_setstate(QS_CLEARCOLOUR, 0xff336699u);
      QUARRY_setstate(QS_STAGE2, 0);
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
      QUARRY_setstate(QS_BLENDMODE, -1);
      QUARRY_setstate(QS_DEPTHMODE, 1);
      QUARRY_setstate(QS_DEPTHWRITE, 1);
      QUARRY_setstate(QS_DEPTHBIAS, 0);
      QUARRY_setstate(QS_CULL, QCULL_NONE);
      QUARRY_setstate(QS_WRAPU, 1);
      QUARRY_setstate(QS_WRAPV, 1);
      for (const Row& row : rows) {
        if (row.fresh) {
          q->clearwindow();
          q->window(QUARRY_WINDOW_DEPTH);
          q->clearwindow();
          q->window(QUARRY_WINDOW_HIDDEN);
        }
        if (row.fresh) QUARRY_setstate(QS_ALPHAREF, row.alpharef);  // no state changes between updates
        constexpr int kStride = QUARRY_VERTEX_STRIDE / 4;
        auto triangles = [&](int n, bool perspective_some, bool translucent_some) {
          std::vector<float> v;
          for (int t = 0; t < n; ++t) {
            const float size = rng.Pick(4) == 0 ? rng.Real(80, 300) : rng.Real(4, 40);
            const float cx = rng.Real(-30, W + 30), cy = rng.Real(-30, H + 30);
            const bool persp = perspective_some && rng.Pick(3) == 0;
            const bool see_through = translucent_some && rng.Pick(4) == 0;
            for (int k = 0; k < 3; ++k) {
              float rec[kStride] = {cx + rng.Real(-size, size), cy + rng.Real(-size, size), rng.Real(0, 1),
                                    persp ? rng.Real(0.2f, 2) : 0.7f, 0, 0, rng.Real(-1, 2), rng.Real(-1, 2)};
              const uint32_t dif = see_through ? rng.Next() : (rng.Next() | 0xff000000u), spe = rng.Next();
              std::memcpy(&rec[4], &dif, 4);
              std::memcpy(&rec[5], &spe, 4);
              v.insert(v.end(), rec, rec + kStride);
            }
          }
          q->drawtrimesh(n, v.data(), nullptr);
        };
        if (row.update >= 0) {
          // One texture, one set of states: only the texels change.
          if (row.fresh) {
            q->settexture(big);
            QUARRY_setstate(QS_STAGEOP, QOP_MODULATE);
            QUARRY_setstate(QS_FILTER, 1);
            QUARRY_setstate(QS_MIPFILTER, 0);
            QUARRY_setstate(QS_SHADE, 2);
            QUARRY_setstate(QS_SPECULAR, 0);
            QUARRY_setstate(QS_FOGMODE, 0);
            QUARRY_setstate(QS_DEPTHFUNC, QCMP_ALWAYS);
            QUARRY_setstate(QS_SRCBLEND, QBLEND_SRCALPHA);
            QUARRY_setstate(QS_DSTBLEND, QBLEND_INVSRCALPHA);
          }
          EXPECT_EQ(q->tupdate(big, (row.update ? translucent32 : opaque32).data(), nullptr), 1);
          triangles(40, false, false);
        } else {
          for (int g = 0; g < 60; ++g) {
            q->settexture(tex[rng.Pick(static_cast<int>(tex.size()))]);
            QUARRY_setstate(QS_STAGEOP, rng.Pick(4) == 0 ? QOP_TEXTURE : QOP_MODULATE);
            QUARRY_setstate(QS_FILTER, rng.Pick(2));
            QUARRY_setstate(QS_MIPFILTER, rng.Pick(3));
            QUARRY_setstate(QS_MIPBIAS, QUARRY_FLOATBITS(0.0f));
            QUARRY_setstate(QS_SHADE, rng.Pick(3) == 0 ? 1 : 2);
            QUARRY_setstate(QS_SPECULAR, rng.Pick(4) == 0);
            QUARRY_setstate(QS_FOGMODE, rng.Pick(4) == 0 ? QFOG_LINEAR : QFOG_OFF);
            QUARRY_setstate(QS_FOGSTART, QUARRY_FLOATBITS(0.2f));
            QUARRY_setstate(QS_FOGEND, QUARRY_FLOATBITS(0.9f));
            QUARRY_setstate(QS_DEPTHFUNC, rng.Pick(3) == 0 ? QCMP_LESS : QCMP_LESSEQUAL);
            const int b = rng.Pick(3) == 0 ? rng.Pick(5) : 0;
            QUARRY_setstate(QS_SRCBLEND, blends[b][0]);
            QUARRY_setstate(QS_DSTBLEND, blends[b][1]);
            triangles(1 + rng.Pick(8), true, true);
          }
        }
        pictures[run].push_back(ReadBack(mode));
      }
    }
    UseReference(false);
    for (size_t i = 0; i < std::size(rows); ++i) {
      EXPECT_EQ(Differences(pictures[0][i], pictures[1][i]), 0) << rows[i].name << ", 1 thread";
      EXPECT_EQ(Differences(pictures[0][i], pictures[2][i]), 0) << rows[i].name << ", 8 threads";
      if (i > 0) {
        EXPECT_NE(pictures[0][i].page, pictures[0][i - 1].page) << rows[i].name << " drew like the row before";
      }
    }
  }
  QUARRY_setstate(QS_ALPHAREF, 0);
}

// Drawing calls wait in a batch until something needs the page: each kind
// of read-back (and every call that must come after them in order) sees
// the triangles drawn just before it, with nothing else in between, on one
// thread and on eight.  The triangle is a flat green quad over the middle
// of a black page at depth 0.25.
TEST_F(SoftExact, DrawnTrianglesAreOnThePageAtEveryKindOfReadBack) {
  constexpr uint32_t kGreen = 0xff20c040u, kRed = 0xffff0000u;
  constexpr int kX = W / 2, kY = H / 2;  // a pixel inside the quad
  struct Kind {
    const char* name;
    // Reads the pixel at (kX, kY) (a page word, or the depth's bits) right
    // after the draw.
    std::function<uint32_t(QuarryEntries*)> read;
    uint32_t expected;
  };
  auto page = [](QuarryEntries* e) {
    uint32_t w = 0;
    EXPECT_EQ(e->readrect(kX, kY, 1, 1, &w), 1);
    return w & 0xffffff;
  };
  const Kind kinds[] = {
      {"read of the page", page, kGreen & 0xffffff},
      {"read of the depth",
       [](QuarryEntries* e) {
         EXPECT_EQ(e->window(QUARRY_WINDOW_DEPTH), 1);
         uint32_t w = 0;
         EXPECT_EQ(e->readrect(kX, kY, 1, 1, &w), 1);
         e->window(QUARRY_WINDOW_HIDDEN);
         return w;
       },
       0x3e800000u},  // 0.25f
      {"page lock",
       [](QuarryEntries* e) {
         QuarryLock* l = e->lockwindow();
         EXPECT_NE(l, nullptr);
         if (!l) return 0u;
         const uint32_t w = static_cast<const uint32_t*>(l->pixels)[static_cast<size_t>(kY) * l->pitch / 4 + kX];
         EXPECT_EQ(e->unlockwindow(l), 1);
         return w & 0xffffff;
       },
       kGreen & 0xffffff},
      {"flip, then the visible page",
       [](QuarryEntries* e) {
         EXPECT_EQ(e->pageflip(), 1);
         e->window(QUARRY_WINDOW_VISIBLE);
         uint32_t w = 0;
         EXPECT_EQ(e->readrect(kX, kY, 1, 1, &w), 1);
         e->window(QUARRY_WINDOW_HIDDEN);
         return w & 0xffffff;
       },
       kGreen & 0xffffff},
      {"a clear after it",
       [page](QuarryEntries* e) {
         QUARRY_setstate(QS_CLEARCOLOUR, kRed);
         e->clearwindow();
         return page(e);
       },
       kRed & 0xffffff},
      {"a write after it",
       [page](QuarryEntries* e) {
         const uint32_t red = kRed;
         EXPECT_EQ(e->writerect(kX, kY, 1, 1, &red), 1);
         return page(e);
       },
       kRed & 0xffffff},
      {"a point after it",
       [page](QuarryEntries* e) {
         float rec[QUARRY_VERTEX_STRIDE / 4] = {kX + 0.5f, kY + 0.5f, 0.1f, 1.0f};
         const uint32_t red = kRed;
         std::memcpy(&rec[4], &red, 4);
         EXPECT_EQ(e->drawpoint(rec), 1);
         return page(e);
       },
       kRed & 0xffffff},
      {"a clip change, then the page",
       [page](QuarryEntries* e) {
         e->clip(0, 0, 10, 10);
         const uint32_t w = page(e);
         e->clip(0, 0, W, H);
         return w;
       },
       kGreen & 0xffffff},
  };
  for (const char* threads : {"1", "8"}) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", " + threads + " threads");
      setenv("QUARRY_SOFT_THREADS", threads, 1);
      UseReference(false);
      ASSERT_EQ(q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->window(QUARRY_WINDOW_HIDDEN);
      q->clip(0, 0, W, H);
      QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
      q->clearwindow();
      q->window(QUARRY_WINDOW_DEPTH);
      q->clearwindow();
      q->window(QUARRY_WINDOW_HIDDEN);
      q->settexture(0);
      QUARRY_setstate(QS_STAGE2, 0);
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
      QUARRY_setstate(QS_SHADE, 2);
      QUARRY_setstate(QS_DEPTHMODE, 1);
      QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
      QUARRY_setstate(QS_DEPTHWRITE, 1);
      QUARRY_setstate(QS_DEPTHBIAS, 0);
      QUARRY_setstate(QS_ALPHAREF, 0);
      QUARRY_setstate(QS_SPECULAR, 0);
      QUARRY_setstate(QS_FOGMODE, 0);
      QUARRY_setstate(QS_CULL, QCULL_NONE);
      auto vertex = [](float x, float y) {
        std::vector<float> r(QUARRY_VERTEX_STRIDE / 4, 0.0f);
        r[0] = x;
        r[1] = y;
        r[2] = 0.25f;
        r[3] = 1.0f;
        const uint32_t c = kGreen;
        std::memcpy(&r[4], &c, 4);
        return r;
      };
      const auto a = vertex(W / 4, H / 4), b = vertex(3 * W / 4, H / 4), c = vertex(3 * W / 4, 3 * H / 4),
                 d = vertex(W / 4, 3 * H / 4);
      ASSERT_EQ(q->drawquad(a.data(), b.data(), c.data(), d.data()), 1);
      EXPECT_EQ(k.read(q), k.expected);
    }
  }
  unsetenv("QUARRY_SOFT_THREADS");
}

// A batch waits across state, texture, clip and window changes, each
// triangle under the states of its own drawing call: whatever changes
// after a draw (and before the batch is drawn, at the read of the page)
// does not reach it.  The draw is a quad of a blue texture under white
// vertices, alpha-blended, over the middle of a black page.
TEST_F(SoftExact, ChangesAfterADrawDoNotReachIt) {
  constexpr uint32_t kBlue = 0xff0000ffu, kRed = 0xffff0000u;
  constexpr int kX = W / 2, kY = H / 2;  // a pixel inside the quad
  struct Row {
    const char* name;
    std::function<void(QuarryEntries*, uint32_t tex)> change;
    bool flipped = false;  // reads the visible page itself: only without a flip
  };
  const std::vector<uint32_t> red(64, kRed);
  auto state = [](uint32_t s, quarry_value v) { return [=](QuarryEntries*, uint32_t) { QUARRY_setstate(s, v); }; };
  const Row rows[] = {
      {"its texels updated", [&](QuarryEntries* e, uint32_t t) { EXPECT_EQ(e->tupdate(t, red.data(), nullptr), 1); }},
      {"its texture freed, another made",
       [&](QuarryEntries* e, uint32_t t) {
         EXPECT_EQ(e->tfree(t), 1);
         const uint32_t other = e->talloc(8, 8, QUARRY_TEX_ARGB_8888, 0, 0);
         EXPECT_EQ(e->tupdate(other, red.data(), nullptr), 1);
         e->settexture(other);
       }},
      {"every texture reset", [](QuarryEntries* e, uint32_t) { EXPECT_EQ(e->treset(), 1); }},
      {"another texture bound",
       [&](QuarryEntries* e, uint32_t) {
         const uint32_t other = e->talloc(8, 8, QUARRY_TEX_ARGB_8888, 0, 0);
         EXPECT_EQ(e->tupdate(other, red.data(), nullptr), 1);
         e->settexture(other);
       }},
      {"the texture unbound", [](QuarryEntries* e, uint32_t) { e->settexture(0); }},
      {"the stage passing the colour on", state(QS_STAGEOP, QOP_CURRENT)},
      {"blend factors that keep the page",
       [](QuarryEntries*, uint32_t) {
         QUARRY_setstate(QS_SRCBLEND, QBLEND_ZERO);
         QUARRY_setstate(QS_DSTBLEND, QBLEND_ONE);
       }},
      {"a depth test nothing passes", state(QS_DEPTHFUNC, QCMP_NEVER)},
      {"an alpha test nothing passes with a translucent texture",
       [](QuarryEntries* e, uint32_t t) {
         const std::vector<uint32_t> clear(64, 0x00000000u);
         EXPECT_EQ(e->tupdate(t, clear.data(), nullptr), 1);
         QUARRY_setstate(QS_ALPHAREF, 255);
       }},
      {"red fog over everything",
       [](QuarryEntries*, uint32_t) {
         QUARRY_setstate(QS_FOGCOLOUR, kRed);
         QUARRY_setstate(QS_FOGSTART, QUARRY_FLOATBITS(0.0f));
         QUARRY_setstate(QS_FOGEND, QUARRY_FLOATBITS(0.01f));
         QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
       }},
      {"the clip moved off the quad", [](QuarryEntries* e, uint32_t) { EXPECT_EQ(e->clip(0, 0, 10, 10), 1); }},
      {"the visible page selected",
       [](QuarryEntries* e, uint32_t) {
         EXPECT_EQ(e->window(QUARRY_WINDOW_VISIBLE), 1);
         uint32_t w = 0;
         EXPECT_EQ(e->readrect(kX, kY, 1, 1, &w), 1);  // draws the batch: on the hidden page
         EXPECT_EQ(w & 0xffffff, 0u) << "the quad reached the visible page";
         EXPECT_EQ(e->window(QUARRY_WINDOW_HIDDEN), 1);
       },
       true},
  };
  // Each change comes before the read of the page, or after a flip that
  // nobody looks at (the workers may still be drawing the frame).
  for (const bool flip : {false, true}) {
    for (const char* threads : {"1", "8"}) {
      for (const Row& row : rows) {
        if (flip && row.flipped) continue;
        SCOPED_TRACE(std::string(row.name) + ", " + threads + " threads" + (flip ? ", after a flip" : ""));
        setenv("QUARRY_SOFT_THREADS", threads, 1);
        UseReference(false);
        ASSERT_EQ(q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);
        q->treset();
        for (int w : {QUARRY_WINDOW_VISIBLE, QUARRY_WINDOW_DEPTH, QUARRY_WINDOW_HIDDEN}) {
          q->window(w);
          QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
          q->clearwindow();
        }
        q->clip(0, 0, W, H);
        const std::vector<uint32_t> blue(64, kBlue);
        const uint32_t tex = q->talloc(8, 8, QUARRY_TEX_ARGB_8888, 0, 0);
        ASSERT_EQ(q->tupdate(tex, blue.data(), nullptr), 1);
        q->settexture(tex);
        QUARRY_setstate(QS_STAGE2, 0);
        QUARRY_setstate(QS_STAGEOP, QOP_MODULATE);
        QUARRY_setstate(QS_MIPFILTER, 0);
        QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
        QUARRY_setstate(QS_SRCBLEND, QBLEND_SRCALPHA);
        QUARRY_setstate(QS_DSTBLEND, QBLEND_INVSRCALPHA);
        QUARRY_setstate(QS_SHADE, 2);
        QUARRY_setstate(QS_DEPTHMODE, 1);
        QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
        QUARRY_setstate(QS_DEPTHWRITE, 1);
        QUARRY_setstate(QS_DEPTHBIAS, 0);
        QUARRY_setstate(QS_ALPHAREF, 10);
        QUARRY_setstate(QS_SPECULAR, 0);
        QUARRY_setstate(QS_FOGMODE, 0);
        QUARRY_setstate(QS_CULL, QCULL_NONE);
        auto vertex = [](float x, float y, float u, float v) {
          std::vector<float> r(QUARRY_VERTEX_STRIDE / 4, 0.0f);
          r[0] = x;
          r[1] = y;
          r[2] = 0.25f;
          r[3] = 1.0f;
          const uint32_t white = 0xffffffffu;
          std::memcpy(&r[4], &white, 4);
          r[6] = u;
          r[7] = v;
          return r;
        };
        const auto a = vertex(W / 4, H / 4, 0, 0), b = vertex(3 * W / 4, H / 4, 1, 0),
                   c = vertex(3 * W / 4, 3 * H / 4, 1, 1), d = vertex(W / 4, 3 * H / 4, 0, 1);
        ASSERT_EQ(q->drawquad(a.data(), b.data(), c.data(), d.data()), 1);
        if (flip) {
          ASSERT_EQ(q->pageflip(), 1);
        }
        row.change(q, tex);
        if (flip) q->window(QUARRY_WINDOW_VISIBLE);
        uint32_t w = 0;
        EXPECT_EQ(q->readrect(kX, kY, 1, 1, &w), 1);
        EXPECT_EQ(w & 0xffffff, kBlue & 0xffffff);
        q->window(QUARRY_WINDOW_HIDDEN);
      }
    }
  }
  q->clip(0, 0, W, H);
  QUARRY_setstate(QS_ALPHAREF, 0);
  QUARRY_setstate(QS_FOGMODE, 0);
  QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
  QUARRY_setstate(QS_SRCBLEND, QBLEND_SRCALPHA);
  QUARRY_setstate(QS_DSTBLEND, QBLEND_INVSRCALPHA);
  unsetenv("QUARRY_SOFT_THREADS");
}

// A tall page is shared in taller bands: at 1920x1080 (16 and 32 bits) a
// scene of random triangles, textured or not, blended or not, in
// perspective or not, under many state changes in one batch, draws the
// same bytes through the general loop on one thread and the fast loops on
// eight.
TEST_F(SoftExact, TallPagesMatchTheReferenceOnEightThreads) {
  constexpr int kW = 1920, kH = 1080;
  for (int mode : {14, 13}) {  // 1920x1080 at 32 and at 16 bits
    SCOPED_TRACE(mode);
    std::vector<uint8_t> pictures[2];
    for (int run = 0; run < 2; ++run) {
      setenv("QUARRY_SOFT_THREADS", run ? "8" : "1", 1);
      UseReference(run == 0);
      ASSERT_EQ(q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
      q->treset();
      Rng rng{0x7a11u};
      const uint32_t tex = Texture(rng, 64, 64, QUARRY_TEX_ARGB_8888, 0);
      q->window(QUARRY_WINDOW_HIDDEN);
      q->clip(0, 0, kW, kH);
      QUARRY_setstate(QS_CLEARCOLOUR, 0xff204060u);
      q->clearwindow();
      q->window(QUARRY_WINDOW_DEPTH);
      q->clearwindow();
      q->window(QUARRY_WINDOW_HIDDEN);
      QUARRY_setstate(QS_STAGE2, 0);
      QUARRY_setstate(QS_STAGEOP, QOP_MODULATE);
      QUARRY_setstate(QS_MIPFILTER, 0);
      QUARRY_setstate(QS_CULL, QCULL_NONE);
      QUARRY_setstate(QS_DEPTHMODE, 1);
      QUARRY_setstate(QS_DEPTHFUNC, QCMP_LESSEQUAL);
      QUARRY_setstate(QS_DEPTHWRITE, 1);
      QUARRY_setstate(QS_SPECULAR, 0);
      QUARRY_setstate(QS_FOGMODE, 0);
      QUARRY_setstate(QS_BLENDMODE, -1);
      constexpr int kStride = QUARRY_VERTEX_STRIDE / 4;
      for (int g = 0; g < 120; ++g) {
        q->settexture(rng.Pick(3) ? tex : 0);
        QUARRY_setstate(QS_FILTER, rng.Pick(2));
        QUARRY_setstate(QS_SHADE, 1 + rng.Pick(2));
        QUARRY_setstate(QS_TRANSPARENCY, rng.Pick(2) ? QTRANS_ALPHA : QTRANS_OPAQUE);
        QUARRY_setstate(QS_ALPHAREF, rng.Pick(2) ? 10 : 0);
        const int n = 1 + rng.Pick(6);
        std::vector<float> v;
        for (int t = 0; t < n; ++t) {
          const float size = rng.Pick(3) == 0 ? rng.Real(200, 900) : rng.Real(4, 120);
          const float cx = rng.Real(-40, kW + 40), cy = rng.Real(-40, kH + 40);
          const bool persp = rng.Pick(2);
          for (int k = 0; k < 3; ++k) {
            float rec[kStride] = {cx + rng.Real(-size, size), cy + rng.Real(-size, size), rng.Real(0, 1),
                                  persp ? rng.Real(0.1f, 2) : 1.0f, 0, 0, rng.Real(-1, 2), rng.Real(-1, 2)};
            const uint32_t dif = rng.Pick(2) ? (rng.Next() | 0xff000000u) : rng.Next(), spe = 0;
            std::memcpy(&rec[4], &dif, 4);
            std::memcpy(&rec[5], &spe, 4);
            v.insert(v.end(), rec, rec + kStride);
          }
        }
        q->drawtrimesh(n, v.data(), nullptr);
      }
      const size_t bytes = mode == 14 ? 4 : 2;
      std::vector<uint8_t>& out = pictures[run];
      out.resize(static_cast<size_t>(kW) * kH * (bytes + 4));
      EXPECT_EQ(q->readrect(0, 0, kW, kH, out.data()), 1);
      q->window(QUARRY_WINDOW_DEPTH);
      EXPECT_EQ(q->readrect(0, 0, kW, kH, out.data() + static_cast<size_t>(kW) * kH * bytes), 1);
      q->window(QUARRY_WINDOW_HIDDEN);
    }
    size_t differ = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) differ += pictures[0][i] != pictures[1][i];
    EXPECT_EQ(differ, 0u);
  }
  UseReference(false);
  unsetenv("QUARRY_SOFT_THREADS");
  QUARRY_setstate(QS_ALPHAREF, 0);
}

}  // namespace
