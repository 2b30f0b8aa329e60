/*
 * Computes the weather textures and the headlight image from formulas and hands them to an
 * FshWriter. The weather shapes are added to a writer the caller owns and builds, while the
 * headlight bank is built here: pattern, then 8-bit image, then grey palette, then bytes. The
 * saving functions wrap that and report failure through their bool result.
 */
#include "tools/lib/night_writer.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/fsh_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kType8888 = 0x7D, kType8 = 0x7B, kClut8888 = 0x2A;

// An ARGB image from f(u, v), u and v in -1..1 at the pixel centres.
template <typename F>
Bytes Image(int32_t size, F f) {
  Bytes px;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const float u = (2.0f * x + 1.0f) / size - 1.0f, v = (2.0f * y + 1.0f) / size - 1.0f;
      // The formulas go below 0 outside their shape; the clamp makes those pixels fully
      // transparent.
      const float a = std::clamp(f(u, v), 0.0f, 1.0f);
      const uint32_t c = static_cast<uint32_t>(std::lround(a * 255.0f)) << 24 | 0xFFFFFFu;
      // Low byte first, so the three white colour bytes precede the alpha.
      for (int i = 0; i < 4; ++i) px.push_back(static_cast<uint8_t>(c >> (8 * i)));
    }
  return px;
}

}  // namespace

void WeatherWriter_AddTextures(FshWriter& w) {
  // Rain: a thin vertical streak; higher kinds are longer and brighter.
  for (const char* name : {"rain", "ran0", "ran1", "ran2", "ran3"}) {
    // The fourth character sets the strength: a digit gives 0 to 1 in thirds, the plain name the
    // middle value 0.5.
    const float k = name[3] == 'n' ? 0.5f : static_cast<float>(name[3] - '0') / 3.0f;
    w.Add(name, kType8888, 16, 16, Image(16, [k](float u, float v) {
            // Alpha reaches 0 at |u| = 0.25, which leaves 4 of the 16 columns visible.
            return (0.5f + 0.5f * k) * (1.0f - std::fabs(u) * 4.0f) * (1.0f - std::fabs(v) * (0.6f - 0.3f * k));
          }));
  }
  // Snow: a round soft flake.
  for (const char* name : {"snow", "sno0", "sno1", "sno2", "sno3"}) {
    const float k = name[3] == 'w' ? 0.5f : static_cast<float>(name[3] - '0') / 3.0f;
    w.Add(name, kType8888, 16, 16, Image(16, [k](float u, float v) {
            return (0.7f + 0.3f * k) * (1.0f - std::sqrt(u * u + v * v));
          }));
  }
}

Bytes NightWriter_Pattern(int32_t size) {
  Bytes p(static_cast<size_t>(size) * static_cast<size_t>(size));
  const float centre = static_cast<float>(size) / 2.0f;
  for (int32_t r = 0; r < size; ++r)
    for (int32_t c = 0; c < size; ++c) {
      // Distance ahead: brightest around a fifth of the way out; the beam
      // widens with distance.
      const float ahead = static_cast<float>(r) / static_cast<float>(size);
      // With size 128, row 64 has ahead 0.5, reach 0.625 and width 24, so column 64 gets 159 and
      // column 76, half a width aside, 120. Row 0 is black.
      const float reach = ahead < 0.2f ? ahead / 0.2f : 1.0f - (ahead - 0.2f) / 0.8f;
      const float width = 4.0f + 40.0f * ahead;
      const float side = std::fabs(static_cast<float>(c) - centre) / width;
      const float v = 255.0f * reach * std::max(0.0f, 1.0f - side * side);
      p[static_cast<size_t>(r) * size + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  return p;
}

Bytes NightWriter_Bank(int32_t size, bool packed) {
  FshWriter w;
  Bytes clut;
  for (int i = 0; i < 256; ++i)
    for (uint8_t b : {uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(0xFF)}) clut.push_back(b);
  // The sides are passed as 16-bit values, so size must not exceed 32767.
  const auto side = static_cast<int16_t>(size);
  FshShape& s = packed ? w.AddPacked("nght", kType8, side, side, NightWriter_Pattern(size))
                       : w.Add("nght", kType8, side, side, NightWriter_Pattern(size));
  s.Clut(kClut8888, clut, 256);
  return w.Build();
}

bool NightWriter_WriteBank(const std::string& path, int32_t size, bool packed) {
  return TOOLS_savebytes(path, NightWriter_Bank(size, packed));
}

bool NightWriter_WriteSampleFiles(const std::string& root, const std::string& feText) {
  std::string fe = "# The sample race on a wet night: rain, headlights and the police beacon.\n";
  fe += feText;
  // Appended directly: feText has to end with a newline, or TRACK_NAME joins its last line.
  fe += "TRACK_NAME = stadium_night\nWEATHER = 1\nTIME = 1\nHEADLIGHTS = 1\n";
  return NightWriter_WriteBank(root + "/night.psh", 128) &&
         TOOLS_savebytes(root + "/fe_rainnight.txt", Bytes(fe.begin(), fe.end()));
}

}  // namespace tools
