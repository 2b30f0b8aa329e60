// What only the software driver does: saved frames, page rectangles and
// perspective interpolation.  The pictures it shares with the other drivers
// (against pixels computed from the documented arithmetic) are the soft rows
// of test_driver_table.cpp.
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/drivers/driver_fixture.h"

namespace {

constexpr int W = 640, H = 480;

uint32_t Rgb(int r, int g, int b) { return 0xff000000u | (r << 16) | (g << 8) | b; }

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

// The saved frame is what the window shows: the brightness state scales
// it as it scales the window (a 0.25 brightness used to show a quarter as
// bright as the saved frames), rounding to the nearest level and saturating.
TEST_F(Soft, SavedFramesCarryTheBrightness) {
  namespace fs = std::filesystem;
  setenv("QUARRY_SOFT_FRAMES", dir_.c_str(), 1);
  struct Case {
    float brightness;
    unsigned char r, g, b;  // 0x80, 0x40, 0x0A scaled by hand
  };
  const Case cases[] = {{1.0f, 0x80, 0x40, 0x0A}, {0.25f, 0x20, 0x10, 0x03}, {3.0f, 0xFF, 0xC0, 0x1E}};
  for (const Case& c : cases) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path(), ec);
    QUARRY_setstate(QS_BRIGHTNESS, QUARRY_FLOATBITS(c.brightness));
    Clear(0xff80400Au);
    ASSERT_EQ(q->pageflip(), 1);
    std::string path;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".ppm") path = e.path().string();
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << c.brightness;
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    EXPECT_EQ(rgb[0], c.r) << c.brightness;
    EXPECT_EQ(rgb[1], c.g) << c.brightness;
    EXPECT_EQ(rgb[2], c.b) << c.brightness;
  }
  QUARRY_setstate(QS_BRIGHTNESS, QUARRY_FLOATBITS(1.0f));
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

// Shaded colours follow the perspective too, channel by channel: across a
// quad whose right edge is four times as far away as its left, red falls
// and green rises along the perspective-correct fraction, and blue and
// alpha, the same at every corner, stay exactly what the corners say (the
// quad is blended over grey, so an alpha a step below 255 would show).
TEST_F(Soft, ShadedColoursAreInterpolatedInPerspective) {
  Clear(Rgb(128, 128, 128));
  QUARRY_setstate(QS_CULL, QCULL_NONE);
  QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
  QUARRY_setstate(QS_BLENDMODE, -1);
  QUARRY_setstate(QS_SHADE, 1);
  ASSERT_EQ(q->settexture(0), 1);
  const float x0 = 100, x1 = 300, far = 0.25f;
  const uint32_t left = 0xffff0028u, right = 0xff00ff28u;  // blue 40 on both sides
  QuarryVertex quad[4] = {V(x0, 100, 0.5f, left, 0, 0, 1.0f), V(x1, 100, 0.5f, right, 0, 0, far),
                          V(x1, 200, 0.5f, right, 0, 0, far), V(x0, 200, 0.5f, left, 0, 0, 1.0f)};
  ASSERT_EQ(q->drawquad(&quad[0], &quad[1], &quad[2], &quad[3]), 1);
  const std::vector<uint32_t> px = Read();
  int misses = 0;
  for (int y : {110, 150, 190}) {
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
      const float s = (x + 0.5f - x0) / (x1 - x0);
      const float f = s * far / ((1 - s) + s * far);  // perspective-correct fraction to the right
      const uint32_t p = px[static_cast<size_t>(y) * W + x];
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      if ((std::abs(r - std::lround(255 * (1 - f))) > 1 || std::abs(g - std::lround(255 * f)) > 1 || b != 40) &&
          ++misses <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << p;
    }
  }
  EXPECT_EQ(misses, 0);
}

}  // namespace

// A frame dump's temporary file is made new: a link planted at its name to
// a file elsewhere is neither written through nor removed, and the frame is
// saved all the same.
TEST_F(Soft, SavedFramesWriteThroughNoPlantedLink) {
  namespace fs = std::filesystem;
  const std::string outside = dir_ + "-victim";
  { std::ofstream(outside) << "outside"; }
  setenv("QUARRY_SOFT_FRAMES", dir_.c_str(), 1);
  char name[64];
  for (int frame = 0; frame <= 8; ++frame) {
    std::snprintf(name, sizeof name, "/frame_%06d.ppm.tmp", frame);
    fs::create_symlink(outside, dir_ + name);
  }
  Clear(0xff336699u);
  ASSERT_EQ(q->pageflip(), 1);
  int saved = 0, links = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    saved += e.path().extension() == ".ppm" && fs::is_regular_file(fs::symlink_status(e.path()));
    links += fs::is_symlink(fs::symlink_status(e.path()));
  }
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(links, 9) << "a planted link was removed";
  std::ifstream in(outside);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "outside");
  fs::remove(outside);
}
