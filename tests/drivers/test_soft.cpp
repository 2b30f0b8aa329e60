// Pictures drawn by the software driver, read back and compared with pixels
// the test computes from the driver's documented arithmetic.
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/drivers/driver_fixture.h"

namespace {

constexpr int W = 640, H = 480;

int Mul(int a, int b) {  // a * b / 255 to the nearest
  int x = a * b + 128;
  return (x + (x >> 8)) >> 8;
}
uint32_t Rgb(int r, int g, int b) { return 0xff000000u | (r << 16) | (g << 8) | b; }
int R(uint32_t c) { return (c >> 16) & 255; }
int G(uint32_t c) { return (c >> 8) & 255; }
int B(uint32_t c) { return c & 255; }

class Soft : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
    ASSERT_EQ(QUARRY_open(0), 1);
    q = &QUARRY_entries();
    ASSERT_EQ(q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);  // 640x480x32
    ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);
    Clear(0xff000000u);
  }
  void Clear(uint32_t colour) {
    q->clip(0, 0, W, H);
    QUARRY_setstate(QS_CLEARCOLOUR, colour);
    q->clearwindow();
    q->window(QUARRY_WINDOW_DEPTH);
    q->clearwindow();
    q->window(QUARRY_WINDOW_HIDDEN);
  }
  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px(W * H);
    EXPECT_EQ(q->readrect(0, 0, W, H, px.data()), 1);
    for (uint32_t& p : px) p |= 0xff000000u;
    return px;
  }
  uint32_t Texture(int w, int h, int format, const std::vector<uint8_t>& bytes, int mips = 0) {
    uint32_t t = q->talloc(w, h, format, 0, mips);
    EXPECT_GT(t, 16u);
    EXPECT_EQ(q->tupdate(t, bytes.data(), nullptr), 1);
    return t;
  }
  static std::vector<uint8_t> Words32(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b(w.size() * 4);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
  }
  static std::vector<uint8_t> Words16(const std::vector<uint16_t>& w) {
    std::vector<uint8_t> b(w.size() * 2);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
  }
  // Compares every pixel with the expectation; reports the first few misses.
  void Expect(const std::vector<uint32_t>& got, const std::function<uint32_t(int, int)>& want) {
    int misses = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t e = want(x, y), g = got[y * W + x];
        if (e != g && ++misses <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << g << " want " << e;
      }
    EXPECT_EQ(misses, 0);
  }
  QuarryEntries* q = nullptr;
};

QuarryVertex V(float x, float y, float z, uint32_t c, float u = 0, float v = 0, float rhw = 1.0f) {
  return QuarryVertex{x, y, z, rhw, c, 0, u, v};
}

// Inside a triangle with no pixel centre on an edge (vertices at .25).
bool Inside(float px, float py, const QuarryVertex& a, const QuarryVertex& b, const QuarryVertex& c) {
  auto e = [&](const QuarryVertex& p, const QuarryVertex& r) {
    return (r.x - p.x) * (py - p.y) - (r.y - p.y) * (px - p.x);
  };
  float e0 = e(a, b), e1 = e(b, c), e2 = e(c, a);
  return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

TEST_F(Soft, OverlappingTexturedTrianglesWithDepthAndBlending) {
  // A: opaque, a 2x2 texture spread over 64 pixels, depth 0.5.
  const uint32_t quad[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
  uint32_t ta = Texture(2, 2, QUARRY_TEX_ARGB_8888, Words32({quad[0], quad[1], quad[2], quad[3]}));
  // B: a half-transparent yellow texel, nearer (0.25), blended.
  uint32_t tb = Texture(1, 1, QUARRY_TEX_ARGB_8888, Words32({0x80ffff00u}));
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_CULL, QCULL_NONE);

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
      int tx = static_cast<int>((px - o) / 64 * 2), ty = static_cast<int>((py - o) / 64 * 2);
      out = quad[ty * 2 + tx];
    }
    if (inB) {
      out = Rgb(Mul(255, 128) + Mul(R(out), 127), Mul(255, 128) + Mul(G(out), 127),
                Mul(0, 128) + Mul(B(out), 127));
    }
    if (!inA && !inB && Inside(px, py, c[0], c[1], c[2])) out = Rgb(128, 128, 128);
    return out;
  });
}

TEST_F(Soft, FoggedQuadsLinearAndExponential) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_FOGCOLOUR, 0xff0000ffu);
  q->settexture(0);
  // Linear fog over depth 0..1: depth 0.5 leaves half the colour.
  QUARRY_setstate(QS_FOGMODE, QFOG_LINEAR);
  QUARRY_setstatef(QS_FOGSTART, 0.0f);
  QUARRY_setstatef(QS_FOGEND, 1.0f);
  QuarryVertex l[4] = {V(10, 10, 0.5f, 0xffff0000u), V(50, 10, 0.5f, 0xffff0000u),
                       V(50, 30, 0.5f, 0xffff0000u), V(10, 30, 0.5f, 0xffff0000u)};
  q->drawquad(&l[0], &l[1], &l[2], &l[3]);
  // Exponential fog of density 0.5 at eye distance 2 (rhw 0.5): exp(-1).
  QUARRY_setstatef(QS_FOGDENSITY, 0.5f);
  QUARRY_setstate(QS_FOGMODE, QFOG_EXP);
  QuarryVertex e[4] = {V(60, 10, 0.3f, 0xff00ff00u, 0, 0, 0.5f), V(90, 10, 0.3f, 0xff00ff00u, 0, 0, 0.5f),
                       V(90, 40, 0.3f, 0xff00ff00u, 0, 0, 0.5f), V(60, 40, 0.3f, 0xff00ff00u, 0, 0, 0.5f)};
  q->drawquad(&e[0], &e[1], &e[2], &e[3]);
  // Switching fog off leaves a plain quad.
  QUARRY_setstate(QS_FOGMODE, QFOG_OFF);
  QuarryVertex p[4] = {V(100, 10, 0.5f, 0xffffffffu), V(110, 10, 0.5f, 0xffffffffu),
                       V(110, 20, 0.5f, 0xffffffffu), V(100, 20, 0.5f, 0xffffffffu)};
  q->drawquad(&p[0], &p[1], &p[2], &p[3]);

  const int lin = 128;  // 0.5 * 255 to the nearest
  const int ex = static_cast<int>(std::exp(-1.0f) * 255.0f + 0.5f);
  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (x >= 10 && x < 50 && y >= 10 && y < 30) return Rgb(Mul(255, lin), 0, Mul(255, 255 - lin));
    if (x >= 60 && x < 90 && y >= 10 && y < 40) return Rgb(0, Mul(255, ex), Mul(255, 255 - ex));
    if (x >= 100 && x < 110 && y >= 10 && y < 20) return Rgb(255, 255, 255);
    return Rgb(0, 0, 0);
  });
}

// A Gouraud, textured, perspective strip of 9 vertices.
std::vector<QuarryVertex> Strip() {
  std::vector<QuarryVertex> v;
  for (int i = 0; i < 9; ++i) {
    float x = 20.0f + i * 37.3f, y = (i & 1) ? 300.7f : 40.2f;
    float rhw = 1.0f / (1.0f + 0.3f * i);
    uint32_t c = 0xff000000u | ((i * 29) & 255) << 16 | ((255 - i * 23) & 255) << 8 | ((i * 71) & 255);
    v.push_back(QuarryVertex{x, y, 0.1f + 0.05f * i, rhw, c, 0, i * 0.37f, (i & 1) ? 1.0f : 0.0f});
  }
  return v;
}

TEST_F(Soft, StripsAndMeshesDrawTheSamePixels) {
  std::vector<uint32_t> texels(16 * 16);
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
    if (k & 1)
      list.insert(list.end(), {uint32_t(k + 2), uint32_t(k + 1), uint32_t(k)});
    else
      list.insert(list.end(), {uint32_t(k), uint32_t(k + 1), uint32_t(k + 2)});
  }
  for (int cull : {QCULL_NONE, QCULL_CCW, QCULL_CW}) {
    SCOPED_TRACE(cull);
    QUARRY_setstate(QS_CULL, cull);
    Clear(0xff000000u);
    q->drawtristrip(tris, v.data(), seq.data());
    std::vector<uint32_t> strip = Read();
    Clear(0xff000000u);
    q->drawtrimesh(tris, v.data(), list.data());
    std::vector<uint32_t> mesh = Read();
    Clear(0xff000000u);
    std::vector<uint16_t> list16(list.begin(), list.end());
    QuarryMesh m{QUARRY_MESH_TRISTRIP, QUARRY_FVF_VERTEX, v.data(), uint16_t(v.size()), 0, nullptr, 0, 0};
    EXPECT_EQ(QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m)), 1);
    std::vector<uint32_t> dx7strip = Read();
    Clear(0xff000000u);
    m = QuarryMesh{QUARRY_MESH_TRILIST, QUARRY_FVF_VERTEX, v.data(), uint16_t(v.size()), 0,
                   list16.data(), uint16_t(list16.size()), 0};
    EXPECT_EQ(QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m)), 1);
    std::vector<uint32_t> dx7list = Read();

    int drawn = 0;
    for (uint32_t p : strip) drawn += p != 0xff000000u;
    if (cull == QCULL_NONE) {
      EXPECT_GT(drawn, 20000);
    }
    EXPECT_TRUE(strip == mesh);
    EXPECT_TRUE(strip == dx7strip);
    EXPECT_TRUE(strip == dx7list);
  }
}

TEST_F(Soft, ScissorClipsDrawingAndClearing) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  q->settexture(0);
  q->clip(100, 50, 130, 70);
  QuarryVertex f[4] = {V(0, 0, 0.5f, 0xffff0000u), V(W, 0, 0.5f, 0xffff0000u), V(W, H, 0.5f, 0xffff0000u),
                       V(0, H, 0.5f, 0xffff0000u)};
  q->drawquad(&f[0], &f[1], &f[2], &f[3]);
  q->clip(0, 0, 10, 5);
  QUARRY_setstate(QS_CLEARCOLOUR, 0xff00ff00u);
  q->clearwindow();
  // Lines and points are clipped too.
  q->clip(200, 0, 210, H);
  QuarryVertex l0 = V(150.5f, 100.5f, 0.5f, 0xff0000ffu), l1 = V(250.5f, 100.5f, 0.5f, 0xff0000ffu);
  q->drawline(&l0, &l1);
  QuarryVertex pt = V(300.5f, 300.5f, 0.5f, 0xffffffffu);
  q->drawpoint(&pt);
  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (x >= 100 && x < 130 && y >= 50 && y < 70) return Rgb(255, 0, 0);
    if (x < 10 && y < 5) return Rgb(0, 255, 0);
    if (y == 100 && x >= 200 && x < 210) return Rgb(0, 0, 255);
    return Rgb(0, 0, 0);
  });
}

TEST_F(Soft, BothVertexStrides) {
  // Stage 0: white texel times the grey diffuse colour; stage 1: the second
  // UV pair picks the green half of a red|green texture.
  uint32_t white = Texture(1, 1, QUARRY_TEX_ARGB_8888, Words32({0xffffffffu}));
  uint32_t rg = q->talloc(2, 1, QUARRY_TEX_ARGB_8888, 0, 0x10000);  // a stage-1 texture
  ASSERT_GT(rg, 16u);
  std::vector<uint32_t> rgTexels = {0xffff0000u, 0xff00ff00u};
  q->tupdate(rg, rgTexels.data(), nullptr);
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_STAGE1 | QS_FILTER, 0);
  q->settexture(white);
  q->settexture(rg);
  EXPECT_EQ(QUARRY_getstate(QS_TEXTURE), white);

  const uint32_t grey = 0xff808080u;
  QuarryVertex2 v2[4] = {{10, 10, 0.5f, 1, grey, 0, 0, 0, 0.75f, 0}, {40, 10, 0.5f, 1, grey, 0, 1, 0, 0.75f, 0},
                         {40, 30, 0.5f, 1, grey, 0, 1, 1, 0.75f, 1}, {10, 30, 0.5f, 1, grey, 0, 0, 1, 0.75f, 1}};
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  QUARRY_setstate(QS_STAGE2, 1);
  QUARRY_setstate(QS_STAGE1 | QS_STAGEOP, QOP_MODULATE);
  q->drawtrimesh(2, v2, idx);
  // The same rectangle from 32-byte records with the second stage off.
  QuarryVertex v1[4] = {V(50, 10, 0.5f, grey, 0, 0), V(80, 10, 0.5f, grey, 1, 0), V(80, 30, 0.5f, grey, 1, 1),
                        V(50, 30, 0.5f, grey, 0, 1)};
  QUARRY_setstate(QS_STAGE2, 0);
  q->drawtrimesh(2, v1, idx);
  // And 40-byte records through the mesh description.
  QuarryVertex2 v3[4];
  std::memcpy(v3, v2, sizeof v3);
  for (auto& v : v3) v.x += 80;
  QUARRY_setstate(QS_STAGE2, 1);
  std::vector<uint16_t> idx16(idx, idx + 6);
  QuarryMesh m{QUARRY_MESH_TRILIST, QUARRY_FVF_VERTEX2, v3, 4, 0, idx16.data(), 6, 0};
  QUARRY_setstate(QS_MESH, reinterpret_cast<quarry_value>(&m));

  Expect(Read(), [&](int x, int y) -> uint32_t {
    if (y < 10 || y >= 30) return Rgb(0, 0, 0);
    if ((x >= 10 && x < 40) || (x >= 90 && x < 120)) return Rgb(0, 128, 0);
    if (x >= 50 && x < 80) return Rgb(128, 128, 128);
    return Rgb(0, 0, 0);
  });
}

TEST_F(Soft, TextureFormatsMipsColourKeyAndAlphaTest) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  struct Case {
    int format;
    std::vector<uint16_t> texels;  // 2 x 1
    uint32_t want[2];
  } cases[] = {
      {QUARRY_TEX_RGB_565, {0xf800, 0x07ff}, {Rgb(255, 0, 0), Rgb(0, 255, 255)}},
      {QUARRY_TEX_ARGB_1555, {0xfc00, 0x801f}, {Rgb(255, 0, 0), Rgb(0, 0, 255)}},
      {QUARRY_TEX_ARGB_4444, {0xf0f0, 0xf00f}, {Rgb(0, 255, 0), Rgb(0, 0, 255)}},
  };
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
  mip.insert(mip.end(), 4, 0xff0000ffu);
  uint32_t tm = Texture(4, 4, QUARRY_TEX_ARGB_8888, Words32(mip), 1);
  q->settexture(tm);
  QUARRY_setstate(QS_MIPFILTER, 1);
  QuarryVertex s[4] = {V(100, 0, 0.5f, 0xffffffffu, 0, 0), V(102, 0, 0.5f, 0xffffffffu, 1, 0),
                       V(102, 2, 0.5f, 0xffffffffu, 1, 1), V(100, 2, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&s[0], &s[1], &s[2], &s[3]);
  QuarryVertex big[4] = {V(110, 0, 0.5f, 0xffffffffu, 0, 0), V(114, 0, 0.5f, 0xffffffffu, 1, 0),
                         V(114, 4, 0.5f, 0xffffffffu, 1, 1), V(110, 4, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&big[0], &big[1], &big[2], &big[3]);
  QUARRY_setstate(QS_MIPFILTER, 0);
  // Colour key: magenta texels of a 565 texture are dropped.
  uint32_t tk = Texture(2, 1, QUARRY_TEX_RGB_565, Words16({0xf81f, 0x07e0}));
  q->settexture(tk);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_COLOURKEY);
  QUARRY_setstate(QS_COLOURKEY, 0xffff00ffu);
  QuarryVertex k[4] = {V(0, 20, 0.5f, 0xffffffffu, 0, 0), V(20, 20, 0.5f, 0xffffffffu, 1, 0),
                       V(20, 30, 0.5f, 0xffffffffu, 1, 1), V(0, 30, 0.5f, 0xffffffffu, 0, 1)};
  q->drawquad(&k[0], &k[1], &k[2], &k[3]);
  // Alpha test: the transparent texel of a 4444 texture fails threshold 1.
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_ALPHAREF, 1);
  uint32_t ta = Texture(2, 1, QUARRY_TEX_ARGB_4444, Words16({0x0fff, 0xff00}));
  q->settexture(ta);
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

TEST_F(Soft, LockReadBackFlipAndSavedFrames) {
  setenv("QUARRY_SOFT_FRAMES", dir_.c_str(), 1);
  Clear(0xff336699u);
  QuarryLock* lock = q->lockwindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->width, W);
  EXPECT_EQ(lock->bits, 32);
  EXPECT_EQ(lock->format_kind, 6);
  EXPECT_EQ(static_cast<uint32_t*>(lock->pixels)[5] & 0xffffff, 0x336699u);
  static_cast<uint32_t*>(lock->pixels)[1] = 0xff010203u;
  EXPECT_EQ(q->lockwindow(), nullptr);  // one lock at a time
  EXPECT_EQ(q->unlockwindow(lock), 1);
  auto* format = reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT));
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->kind, 6u);
  uint32_t two[2];
  ASSERT_EQ(q->readrect(0, 0, 2, 1, two), 1);
  EXPECT_EQ(two[1] & 0xffffff, 0x010203u);
  EXPECT_EQ(q->readrect(W - 1, 0, 2, 1, two), 0);  // outside the page
  EXPECT_EQ(q->readrect(-1, 0, 1, 1, two), 0);

  ASSERT_EQ(q->pageflip(), 1);
  // The hidden page is now the old visible one (black); the visible page
  // holds the frame.
  ASSERT_EQ(q->window(QUARRY_WINDOW_VISIBLE), 1);
  ASSERT_EQ(q->readrect(5, 5, 1, 1, two), 1);
  EXPECT_EQ(two[0] & 0xffffff, 0x336699u);
  std::ifstream in(dir_ + "/frame_000001.ppm", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  unsigned char rgb[6];
  in.read(reinterpret_cast<char*>(rgb), 6);
  EXPECT_EQ(rgb[0], 0x33);
  EXPECT_EQ(rgb[3], 0x01);
  EXPECT_EQ(rgb[5], 0x03);
}

// Saved frames stop at the limit (counted from the last mode set), so a
// long run cannot fill the disk.
TEST_F(Soft, SavedFramesStopAtTheLimit) {
  namespace fs = std::filesystem;
  auto flips = [&](const char* limit, int n) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path(), ec);
    if (limit)
      setenv("QUARRY_SOFT_FRAMES_MAX", limit, 1);
    else
      unsetenv("QUARRY_SOFT_FRAMES_MAX");
    EXPECT_EQ(q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(q->pageflip(), 1);
    int saved = 0;
    for (const auto& e : fs::directory_iterator(dir_)) saved += e.path().extension() == ".ppm";
    return saved;
  };
  setenv("QUARRY_SOFT_FRAMES", dir_.c_str(), 1);
  EXPECT_EQ(flips("2", 5), 2);
  EXPECT_EQ(flips("0", 3), 0);
  EXPECT_EQ(flips("junk", 4), 4);  // not a count: the default (1000)
  EXPECT_EQ(flips("-1", 4), 4);
  EXPECT_EQ(flips(nullptr, 6), 6);
}

TEST_F(Soft, RefusesWhatItDoesNotDo) {
  EXPECT_EQ(QUARRY_setstate(QS_OVERLAY, 1), 0);
  EXPECT_EQ(QUARRY_setstate(QS_POLL, 0), 0);
  EXPECT_EQ(QUARRY_setstate(QS_DEPTHFUNC, 8), 0);
  EXPECT_EQ(QUARRY_setstate(QS_DEPTHFUNC, 6), 1);
  EXPECT_EQ(QUARRY_setstate(QS_BLENDMODE, -1), 1);
  EXPECT_EQ(QUARRY_setstate(QS_READBACK, 0), 1);
  EXPECT_EQ(QUARRY_setstate(9999, 1), 0);
  EXPECT_EQ(q->talloc(0, 4, QUARRY_TEX_ARGB_8888, 0, 0), 0u);
  EXPECT_EQ(q->talloc(4, 4, QUARRY_TEX_INDEX_8, 0, 0), 0u);
  EXPECT_EQ(q->tupdate(12345, nullptr, nullptr), 0);
  EXPECT_EQ(q->settexture(5), 0);
  EXPECT_EQ(q->setvideomode(99, 2, 1), 0);
  EXPECT_EQ(q->setvideomode(1, 9, 1), 0);
  QuarrySurfaceSize size{};
  EXPECT_EQ(QUARRY_setstate(QS_SURFACESIZE, reinterpret_cast<quarry_value>(&size)), 1);
  EXPECT_EQ(size.width, 640.0f);
  EXPECT_EQ(size.height, 480.0f);
  // Degenerate and non-finite triangles draw nothing and do not fail.
  QuarryVertex bad[3] = {V(NAN, 0, 0.5f, 0xffffffffu), V(10, 0, 0.5f, 0xffffffffu), V(0, 10, 0.5f, 0xffffffffu)};
  EXPECT_EQ(q->drawtri(&bad[0], &bad[1], &bad[2]), 1);
  QuarryVertex huge[3] = {V(-1e30f, -1e30f, 0.5f, 0xffffffffu), V(1e30f, 0, 0.5f, 0xffffffffu),
                          V(0, 1e30f, 0.5f, 0xffffffffu)};
  EXPECT_EQ(q->drawtri(&huge[0], &huge[1], &huge[2]), 1);
}

// Every integer and coordinate that crosses the driver boundary is taken
// as untrusted: rectangles partly or wholly off the page, reversed, huge or
// negative clip what is on the page or are refused, never touching memory
// outside the page (the sanitizer build checks the latter).
TEST_F(Soft, RectanglesOutsideTheDriverPageAreClampedOrRefused) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  struct Case {
    int32_t x0, y0, x1, y1;
    int ex0, ey0, ex1, ey1;  // the part of the page cleared (empty when ex0 >= ex1)
  };
  const Case clips[] = {
      {600, 400, 700, 500, 600, 400, W, H},        // runs off the bottom right
      {-50, -20, 10, 5, 0, 0, 10, 5},              // starts before the page
      {700, 10, 800, 20, 0, 0, 0, 0},              // wholly right of the page
      {10, 500, 20, 600, 0, 0, 0, 0},              // wholly below
      {30, 30, 10, 10, 0, 0, 0, 0},                // reversed
      {kMin, kMin, kMax, kMax, 0, 0, W, H},        // huge
      {kMax, kMax, kMin, kMin, 0, 0, 0, 0},        // huge and reversed
      {-100, -100, -10, -10, 0, 0, 0, 0},          // wholly before the page
  };
  for (const Case& c : clips) {
    SCOPED_TRACE(testing::Message() << "clip " << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    Clear(0xff000000u);
    ASSERT_EQ(q->clip(c.x0, c.y0, c.x1, c.y1), 1);
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff00ff00u);
    EXPECT_EQ(q->clearwindow(), 1);
    ASSERT_EQ(q->window(QUARRY_WINDOW_DEPTH), 1);
    EXPECT_EQ(q->clearwindow(), 1);
    ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);
    // A point at the far corner of the huge rectangle and a line across it
    // are clipped like any other.
    QuarryVertex pt = V(1e20f, -1e20f, 0.5f, 0xffffffffu), a = V(-3e9f, 5, 0.5f, 0xffffffffu),
                 b = V(-3e9f + 10, 5, 0.5f, 0xffffffffu);
    EXPECT_EQ(q->drawpoint(&pt), 1);
    EXPECT_EQ(q->drawline(&a, &b), 1);
    Expect(Read(), [&](int x, int y) {
      return x >= c.ex0 && x < c.ex1 && y >= c.ey0 && y < c.ey1 ? Rgb(0, 255, 0) : Rgb(0, 0, 0);
    });
  }
  q->clip(0, 0, W, H);

  struct Rect {
    int32_t x, y, w, h;
    int32_t ok;
  };
  const Rect rects[] = {
      {0, 0, W, H, 1},          {W - 1, H - 1, 1, 1, 1},   {W - 1, 0, 2, 1, 0},
      {0, H - 1, 1, 2, 0},      {-1, 0, 1, 1, 0},          {0, -1, 1, 1, 0},
      {0, 0, 0, 1, 0},          {0, 0, 1, -1, 0},          {1, 1, kMax, 1, 0},
      {1, 1, 1, kMax, 0},       {kMax, kMax, kMax, kMax, 0}, {kMin, 0, kMax, 1, 0},
      {W / 2, H / 2, kMax - W / 4, 1, 0},
  };
  std::vector<uint32_t> buffer(static_cast<size_t>(W) * H + 16, 0xff123456u);
  for (const Rect& r : rects) {
    SCOPED_TRACE(testing::Message() << "rect " << r.x << "," << r.y << " " << r.w << "x" << r.h);
    EXPECT_EQ(q->readrect(r.x, r.y, r.w, r.h, buffer.data()), r.ok);
    EXPECT_EQ(q->writerect(r.x, r.y, r.w, r.h, buffer.data()), r.ok);
    ASSERT_EQ(q->window(QUARRY_WINDOW_DEPTH), 1);
    EXPECT_EQ(q->readrect(r.x, r.y, r.w, r.h, buffer.data()), r.ok);
    EXPECT_EQ(q->writerect(r.x, r.y, r.w, r.h, buffer.data()), r.ok);
    ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);
  }
}

// Texture coordinates follow the perspective of the vertices' rhw: on a
// quad whose right edge is four times as far away as its left, the middle
// of the texture lies at 80% of the way across the screen, not at 50% where
// an affine rasterizer would put it.
TEST_F(Soft, TexturesAreInterpolatedInPerspective) {
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
  QUARRY_setstate(QS_FILTER, 0);
  const uint32_t t = Texture(2, 1, QUARRY_TEX_ARGB_8888, Words32({Rgb(255, 0, 0), Rgb(0, 255, 0)}));
  ASSERT_EQ(q->settexture(t), 1);
  const float x0 = 100, x1 = 300, far = 0.25f;
  QuarryVertex quad[4] = {V(x0, 100, 0.5f, 0xffffffffu, 0, 0, 1.0f), V(x1, 100, 0.5f, 0xffffffffu, 1, 0, far),
                          V(x1, 200, 0.5f, 0xffffffffu, 1, 1, far), V(x0, 200, 0.5f, 0xffffffffu, 0, 1, 1.0f)};
  ASSERT_EQ(q->drawquad(&quad[0], &quad[1], &quad[2], &quad[3]), 1);
  const std::vector<uint32_t> px = Read();
  int misses = 0, reds = 0;
  for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
    const float s = (x + 0.5f - x0) / (x1 - x0);
    const float u = s * far / ((1 - s) + s * far);  // perspective-correct u
    if (std::fabs(u - 0.5f) < 0.01f) continue;      // the boundary pixel itself
    const uint32_t want = u < 0.5f ? Rgb(255, 0, 0) : Rgb(0, 255, 0);
    if (px[150 * W + x] != want && ++misses <= 5)
      ADD_FAILURE() << "x " << x << " got " << std::hex << px[150 * W + x];
    reds += px[150 * W + x] == Rgb(255, 0, 0);
  }
  EXPECT_EQ(misses, 0);
  EXPECT_NEAR(reds, 160, 2);  // 80% of 200 columns
}

}  // namespace
