// Runs the drivercheck tool headless and checks the frame it saved.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/drivers/driver_fixture.h"

namespace {

using DriverCheck = DriverTest;

struct Ppm {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (!in || magic != "P6" || max != 255 || w <= 0 || h <= 0) return false;
    rgb.resize(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<size_t>(in.gcount()) == rgb.size();
  }
  uint32_t At(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

TEST_F(DriverCheck, HeadlessRunSavesTheLastFrame) {
  for (const char* mode : {"640x480x32", "640x480x16"}) {
    SCOPED_TRACE(mode);
    const std::string out = dir_ + "/last_" + mode + ".ppm";
    const std::string cmd = std::string(CORVANE_BINARY_DIR "/drivercheck --frames 4 --mode ") + mode +
                            " --out " + out;
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    Ppm img;
    ASSERT_TRUE(img.Load(out));
    EXPECT_EQ(img.w, 640);
    EXPECT_EQ(img.h, 480);
    // Corners show the fog-coloured clear; the middle shows the cube.
    const uint32_t fog = mode[8] == '3' ? 0x607080u : 0x637184u;  // 5-6-5 rounds it
    EXPECT_EQ(img.At(0, 0), fog);
    EXPECT_EQ(img.At(639, 0), fog);
    int cube = 0, red = 0;
    for (int y = 140; y < 340; ++y)
      for (int x = 220; x < 420; ++x) cube += img.At(x, y) != fog;
    EXPECT_GT(cube, 10000);
    // The blended quad tints the lower left red over the clear colour.
    uint32_t q = img.At(70, 420);
    red = static_cast<int>((q >> 16) & 255);
    EXPECT_GT(red, 0x90);
    EXPECT_LT(red, 0xd0);
    EXPECT_LT(q & 255, 0x80u);
  }
}

// The cube through "gl", headless, in an SDL window of the dummy video
// driver (no OpenGL: presented through its surface) and, where xvfb-run is
// installed, in an X window with OpenGL (drawn on by the window's own
// context): the same picture as "soft" but for edges and mip levels.
TEST_F(DriverCheck, GlDrawsTheCubeHeadlessAndInAWindow) {
  const std::string soft = dir_ + "/soft.ppm";
  int status = std::system((CORVANE_BINARY_DIR "/drivercheck --frames 4 --out " + soft).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Ppm want;
  ASSERT_TRUE(want.Load(soft));
  const bool xvfb = std::system("{ command -v xvfb-run && command -v xauth; } >/dev/null 2>&1") == 0;
  for (const char* where : {"headless", "window", "x window"}) {
    SCOPED_TRACE(where);
    std::string run = "SDL_VIDEODRIVER=dummy " CORVANE_BINARY_DIR "/drivercheck --driver gl --frames 4";
    if (std::string(where) == "window") run += " --window";
    if (std::string(where) == "x window") {
      if (!xvfb) continue;
      run = "xvfb-run -a env SDL_VIDEODRIVER=x11 " CORVANE_BINARY_DIR "/drivercheck --driver gl --frames 4 --window";
    }
    const std::string out = dir_ + "/gl.ppm";
    const std::string log = dir_ + "/gl.log";
    std::remove(out.c_str());
    status = std::system((run + " --out " + out + " >" + log + " 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != 0) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("quarry_init - gl:") != std::string::npos || !std::ifstream(CORVANE_BINARY_DIR "/drivers/gl.so"))
        GTEST_SKIP() << "no OpenGL here: " << text;
      FAIL() << text;
    }
    Ppm img;
    ASSERT_TRUE(img.Load(out));
    ASSERT_EQ(img.w, want.w);
    ASSERT_EQ(img.h, want.h);
    int differ = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        const uint32_t a = img.At(x, y), b = want.At(x, y);
        int d = 0;
        for (int sh = 0; sh < 24; sh += 8)
          d = std::max(d, std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)));
        differ += d > 8;
      }
    // Edges and per-pixel mip levels: a few hundred of 307200 pixels.
    EXPECT_LT(differ, 1500);
    EXPECT_EQ(img.At(0, 0), 0x607080u);
  }
}

TEST_F(DriverCheck, RefusesBadArguments) {
  int status = std::system(CORVANE_BINARY_DIR "/drivercheck --frames 0 2>/dev/null");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  status = std::system(CORVANE_BINARY_DIR "/drivercheck --driver ../soft --frames 1 2>/dev/null");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
