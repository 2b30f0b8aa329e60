// Shared pieces of the picture tests that run over every rendering driver:
// a fixture that opens the driver named by the test parameter at
// 640x480x32 (skipping, with the driver's own reason, when it cannot be
// opened here: "gl" without an OpenGL context), read-back, texture upload,
// and a per-pixel comparison with a tolerance per channel.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/drivers/driver_fixture.h"

namespace scenes {

// Lines the program prints on its alert output while a capture is on
// (print device 3).
inline std::string& Printed() {
  static std::string text;
  return text;
}
inline int32_t CapturePrint(int32_t, const char* text) {
  Printed() += text;
  return 1;
}
inline void CapturePrints(bool on) {
  constexpr int32_t kDevice = 3;
  if (on) {
    Printed().clear();
    PRINT_setdevice(kDevice, "test capture", &CapturePrint);
  }
  PRINT_enabledevice(kDevice, on ? 1 : 0);
}

constexpr int W = 640, H = 480;

inline int Mul(int a, int b) {  // a * b / 255 to the nearest
  int x = a * b + 128;
  return (x + (x >> 8)) >> 8;
}
inline uint32_t Rgb(int r, int g, int b) { return 0xff000000u | (r << 16) | (g << 8) | b; }
inline int R(uint32_t c) { return (c >> 16) & 255; }
inline int G(uint32_t c) { return (c >> 8) & 255; }
inline int B(uint32_t c) { return c & 255; }

inline QuarryVertex V(float x, float y, float z, uint32_t c, float u = 0, float v = 0, float rhw = 1.0f) {
  return QuarryVertex{x, y, z, rhw, c, 0, u, v};
}

// Inside a triangle with no pixel centre on an edge.
inline bool Inside(float px, float py, const QuarryVertex& a, const QuarryVertex& b, const QuarryVertex& c) {
  auto e = [&](const QuarryVertex& p, const QuarryVertex& r) {
    return (r.x - p.x) * (py - p.y) - (r.y - p.y) * (px - p.x);
  };
  float e0 = e(a, b), e1 = e(b, c), e2 = e(c, a);
  return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

inline std::vector<uint8_t> Words32(const std::vector<uint32_t>& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}
inline std::vector<uint8_t> Words16(const std::vector<uint16_t>& w) {
  std::vector<uint8_t> b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// Largest channel difference of two ARGB words (alpha ignored).
inline int ChannelDistance(uint32_t a, uint32_t b) {
  return std::max({std::abs(R(a) - R(b)), std::abs(G(a) - G(b)), std::abs(B(a) - B(b))});
}

// Drawing through whichever driver Open bound, on a headless window.
class DriverPicturesBase : public DriverTest {
 protected:
  // Binds and opens the driver in mode `mode` with 2 pages and a depth
  // buffer.  When the driver cannot run here (only "gl": not built, or no
  // OpenGL context) *skip says why.
  bool Open(const std::string& driver, int mode, std::string* skip) {
    QUARRY_shutdown();
    testing_support::clear_errors();
    if (QUARRY_selectdll(("!" + driver).c_str()) != 1) {
      if (driver == "gl") *skip = "the gl driver was not built (no GL or EGL headers)";
      return false;
    }
    CapturePrints(true);
    const int32_t opened = QUARRY_open(0);
    CapturePrints(false);
    if (opened != 1) {
      if (driver == "gl") *skip = "no OpenGL context can be made here: " + Printed();
      return false;
    }
    q = &QUARRY_entries();
    driver_ = driver;
    if (q->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW) != 1 || q->window(QUARRY_WINDOW_HIDDEN) != 1)
      return false;
    Clear(0xff000000u);
    return true;
  }
  // Colour tolerance against the reference model: the software driver's
  // arithmetic is the model, the GL rounds products and weights its own way.
  int Tolerance() const { return driver_ == "soft" ? 0 : 3; }

  void Clear(uint32_t colour) {
    q->clip(0, 0, W, H);
    QUARRY_setstate(QS_CLEARCOLOUR, colour);
    q->clearwindow();
    q->window(QUARRY_WINDOW_DEPTH);
    q->clearwindow();
    q->window(QUARRY_WINDOW_HIDDEN);
  }
  // The drawing page as ARGB words; 5-6-5 pages are expanded.
  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px(W * H);
    auto* format = reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT));
    if (format && format->bits == 16) {
      std::vector<uint16_t> raw(W * H);
      EXPECT_EQ(q->readrect(0, 0, W, H, raw.data()), 1);
      for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t v = raw[i], r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        px[i] = Rgb(static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4),
                    static_cast<int>(b << 3 | b >> 2));
      }
      return px;
    }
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
  // Compares every pixel with the expectation within Tolerance(); reports
  // the first few misses.
  void Expect(const std::vector<uint32_t>& got, const std::function<uint32_t(int, int)>& want) {
    int misses = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t e = want(x, y), g = got[y * W + x];
        if (ChannelDistance(e, g) > Tolerance() && ++misses <= 5)
          ADD_FAILURE() << driver_ << " pixel " << x << "," << y << " got " << std::hex << g << " want " << e;
      }
    EXPECT_EQ(misses, 0);
  }

  QuarryEntries* q = nullptr;
  std::string driver_;
};

// The driver named by the test parameter, opened at 640x480x32.
class DriverPictures : public DriverPicturesBase, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DriverPicturesBase::SetUp();
    std::string skip;
    const bool ok = Open(GetParam(), 2, &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(ok);
  }
};

}  // namespace scenes
