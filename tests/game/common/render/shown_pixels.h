// Test support: pixels of the page on show, read back through the bound
// rendering driver, pixels of a saved screenshot, and the pixel where a
// world point lands in the race's main view.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiln/pc/quarry.h"
#include "tests/common/sample_race_run.h"

namespace shownpixels {

struct Rgb {
  int r = -1, g = -1, b = -1;  // -1: nothing read
  int Sum() const { return r + g + b; }
};

// The pixel of the page on show at (x, y), in 8-bit channels.
inline Rgb ReadPixel(int32_t x, int32_t y) {
  QuarryEntries& q = QUARRY_entries();
  const int32_t w = QUARRY_displaywidth(), h = QUARRY_displayheight();
  if (!q.readrect || !q.window || x < 0 || y < 0 || x >= w || y >= h) return {};
  const bool wide = QUARRY_displaydepth() >= 24;
  uint8_t px[4] = {};
  const int32_t previous = QUARRY_currentwindow();
  q.window(QUARRY_WINDOW_VISIBLE);
  const int32_t ok = q.readrect(x, y, 1, 1, px);
  if (previous > 0) q.window(previous);
  if (!ok) return {};
  if (wide) return {px[2], px[1], px[0]};
  const uint32_t v = px[0] | uint32_t(px[1]) << 8;
  return {int((v >> 11) & 31) * 255 / 31, int((v >> 5) & 63) * 255 / 63, int(v & 31) * 255 / 31};
}

// A pixel of a screenshot saved as a 16-bit TGA (5-5-5, top row first) of
// width x height pixels, in 8-bit channels; nothing read outside it or when
// the file is short.
inline Rgb TgaPixel(const std::vector<uint8_t>& tga, int32_t width, int32_t height, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= width || y >= height ||
      tga.size() < 18u + 2u * static_cast<size_t>(width) * static_cast<size_t>(height))
    return {};
  const size_t at = 18 + 2 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  const uint32_t v = tga[at] | uint32_t(tga[at + 1]) << 8;
  return {int((v >> 10) & 31) * 255 / 31, int((v >> 5) & 31) * 255 / 31, int(v & 31) * 255 / 31};
}

// The shown pixel where the world point lands in the main view.
inline Rgb ProbeAt(const Vec3& p) {
  float x = 0, y = 0;
  if (!testing_support::ProjectInMainView(p, &x, &y)) return {};
  return ReadPixel(int32_t(std::lround(x)), int32_t(std::lround(y)));
}

}  // namespace shownpixels
