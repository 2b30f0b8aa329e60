// Test support: the frame a menu script's "shot" step saved (a TGA of 24 or
// 32 bits a pixel, rows from the bottom unless the image says otherwise),
// unpacked as 0xRRGGBB words, top row first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace menutest {

struct Frame {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};

// Empty (w and h 0) when the file is not such a picture or is cut short.
inline Frame ReadFrame(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Frame f;
  if (b.size() < 18 || b[2] != 2 || (b[16] != 24 && b[16] != 32)) return f;
  const int32_t w = b[12] | b[13] << 8, h = b[14] | b[15] << 8, bpp = b[16] / 8;
  const size_t at = 18 + b[0];
  if (b.size() < at + size_t(w) * size_t(h) * size_t(bpp)) return f;
  const bool topDown = (b[17] & 0x20) != 0;
  f.w = w, f.h = h;
  f.rgb.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &b[at + (size_t(y) * size_t(w) + size_t(x)) * size_t(bpp)];
      f.rgb[size_t(topDown ? y : h - 1 - y) * size_t(w) + size_t(x)] = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
    }
  return f;
}

}  // namespace menutest
