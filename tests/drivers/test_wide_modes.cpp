// Wide display modes: the list both drivers offer (the 4:3 modes keep
// their numbers, 1280x720 and 1920x1080 follow, the display's own size
// last when it is new), and a frame drawn and read back at 1920x1080 on
// "soft" and, where it runs, "gl".
#include "drivers/common/quarry_rules.h"
#include "tests/drivers/driver_scenes.h"

namespace {

TEST(WideModes, OfferedAfterTheFourByThreeModesWhichKeepTheirNumbers) {
  std::vector<QuarryMode> modes;
  uint32_t flags[8]{};
  QuarryPixelFormat f565{}, f8888{}, fdepth{};
  quarry_rules::OfferedModesAndFormats(&modes, flags, &f565, &f8888, &fdepth);
  // Mode n: size (n - 1) / 2 of the list, 16 bits when n is odd.
  const int sizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 1024},
                          {1600, 1200}, {1280, 720}, {1920, 1080}};
  ASSERT_EQ(modes.size(), 15u);
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(modes[n].width, sizes[(n - 1) / 2][0]);
    EXPECT_EQ(modes[n].height, sizes[(n - 1) / 2][1]);
    EXPECT_EQ(modes[n].bits, n % 2 ? 16 : 32);
    EXPECT_EQ(modes[n].usable, 1);
    EXPECT_EQ(modes[n].pages_depth, 3);
  }

  // The display's own size: added once, after the others, when it is not
  // among them and is a size a page can have.
  struct Own {
    int w, h;
    bool added;
  };
  const Own owns[] = {{2560, 1440, true}, {2560, 1440, false}, {1920, 1080, false}, {640, 480, false},
                      {319, 240, false},  {320, 200, true},    {7680, 4320, true},  {7681, 4320, false},
                      {3840, 4321, false}, {-1920, 1080, false}, {0, 0, false}};
  size_t count = modes.size();
  for (const Own& o : owns) {
    SCOPED_TRACE(std::to_string(o.w) + "x" + std::to_string(o.h));
    EXPECT_EQ(quarry_rules::OwnDisplayMode(&modes, o.w, o.h), o.added);
    if (o.added) {
      count += 2;
      ASSERT_EQ(modes.size(), count);
      EXPECT_EQ(modes[count - 2].width, o.w);
      EXPECT_EQ(modes[count - 1].height, o.h);
      EXPECT_EQ(modes[count - 2].bits, 16);
      EXPECT_EQ(modes[count - 1].bits, 32);
    }
    EXPECT_EQ(modes.size(), count);
  }
  EXPECT_EQ(modes[14].width, 1920);  // the offered modes did not move
}

using WideFrame = DriverTest;
using scenes::CapturePrints;
using scenes::Printed;

// A full-page triangle pair and a small triangle at the far corner drawn at
// 1920x1080 (32 bits): the page is as large as the mode, and the corner
// pixels come back.
TEST_F(WideFrame, DrawsAndReadsBackAt1920x1080OnBothDrivers) {
  for (const char* driver : {"soft", "gl"}) {
    SCOPED_TRACE(driver);
    const bool soft = std::string(driver) == "soft";
    constexpr int kW = 1920, kH = 1080;
    QUARRY_shutdown();
    testing_support::clear_errors();
    if (QUARRY_selectdll(soft ? "!soft" : "!gl") != 1) {
      ASSERT_FALSE(soft);
      continue;  // gl not built here
    }
    CapturePrints(true);
    const int32_t opened = QUARRY_open(0);
    CapturePrints(false);
    if (opened != 1) {
      ASSERT_FALSE(soft) << Printed();
      continue;  // no OpenGL context here
    }
    const int mode = QUARRY_findmode(kW, kH, 32, 2, QUARRY_DEPTH_SHALLOW);
    EXPECT_EQ(mode, 14);
    QuarryEntries* e = &QUARRY_entries();
    ASSERT_EQ(e->setvideomode(mode, 2, QUARRY_DEPTH_SHALLOW), 1);
    ASSERT_EQ(e->window(QUARRY_WINDOW_HIDDEN), 1);
    QuarrySurfaceSize size{};
    ASSERT_EQ(QUARRY_setstate(QS_SURFACESIZE, reinterpret_cast<quarry_value>(&size)), 1);
    EXPECT_EQ(size.width, 1920.0f);
    EXPECT_EQ(size.height, 1080.0f);
    e->clip(0, 0, kW, kH);
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
    e->clearwindow();
    e->settexture(0);
    QUARRY_setstate(QS_DEPTHMODE, 0);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QUARRY_setstate(QS_CULL, QCULL_NONE);
    QUARRY_setstate(QS_SHADE, 2);
    auto vertex = [](float x, float y, uint32_t colour) {
      std::vector<float> r(QUARRY_VERTEX_STRIDE / 4, 0.0f);
      r[0] = x;
      r[1] = y;
      r[2] = 0.5f;
      r[3] = 1.0f;
      std::memcpy(&r[4], &colour, 4);
      return r;
    };
    // The page in blue, then a green triangle over the bottom-right corner.
    const auto a = vertex(0, 0, 0xff0000ffu), b = vertex(kW, 0, 0xff0000ffu), c = vertex(kW, kH, 0xff0000ffu),
               d = vertex(0, kH, 0xff0000ffu);
    e->drawquad(a.data(), b.data(), c.data(), d.data());
    const auto g0 = vertex(kW - 40, kH, 0xff00ff00u), g1 = vertex(kW, kH - 40, 0xff00ff00u),
               g2 = vertex(kW, kH, 0xff00ff00u);
    e->drawtri(g0.data(), g1.data(), g2.data());
    uint32_t px[4]{};
    ASSERT_EQ(e->readrect(0, 0, 1, 1, &px[0]), 1);
    ASSERT_EQ(e->readrect(kW - 1, 0, 1, 1, &px[1]), 1);
    ASSERT_EQ(e->readrect(0, kH - 1, 1, 1, &px[2]), 1);
    ASSERT_EQ(e->readrect(kW - 1, kH - 1, 1, 1, &px[3]), 1);
    EXPECT_EQ(px[0] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(px[1] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(px[2] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(px[3] & 0xffffff, 0x00ff00u);
    // Nothing lies beyond the page.
    EXPECT_EQ(e->readrect(kW - 1, 0, 2, 1, &px[0]), 0);
    EXPECT_EQ(e->readrect(0, kH, 1, 1, &px[0]), 0);
  }
}

}  // namespace
