/*
 * Paints the shared texture banks from formulas and writes them with a track's texture budget. For
 * most images a small function turns a pixel's position into a colour and an opacity, Argb8888
 * runs it over the square, and the bytes go into an FshWriter, whose Build gives the finished
 * bank. The budget is a plain run of count bytes, which the fuzz entry at the end feeds to the
 * game's reader.
 */
#include "tools/lib/tex_writer.h"

#include <cmath>

#include "game/common/render/tex_budget.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/night_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

using Bytes = std::vector<uint8_t>;

// An ARGB image of size x size from f(u, v) with u, v in -1..1 (centres).
template <typename F>
Bytes Argb8888(int32_t size, F f) {
  Bytes px;
  px.reserve(static_cast<size_t>(size) * size * 4);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      // Positions are pixel centres, so the edges are never reached: at size 8, u runs from -0.875
      // to 0.875.
      const float u = (2.0f * x + 1.0f) / size - 1.0f, v = (2.0f * y + 1.0f) / size - 1.0f;
      const uint32_t c = f(u, v);
      for (int i = 0; i < 4; ++i) px.push_back(static_cast<uint8_t>(c >> (8 * i)));
    }
  return px;
}

// The formulas may leave 0..1, and the clamp makes that usable: below 0 is fully clear, above 1
// fully opaque. Without it a negative opacity would wrap to a large alpha.
uint32_t Argb(float a, uint32_t rgb) {
  const float c = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
  return static_cast<uint32_t>(std::lround(c * 255.0f)) << 24 | (rgb & 0xFFFFFFu);
}

float Radius(float u, float v) { return std::sqrt(u * u + v * v); }

}  // namespace

Bytes DtxWriter_Build(const DtxCounts& counts) { return Bytes(counts.begin(), counts.end()); }

// The position picks the record: the 10 at index 7 belongs to 128/3.
DtxCounts DtxWriter_SampleCounts() { return {0, 2, 2, 4, 6, 8, 6, 10, 4, 2, 1}; }

Bytes TexWriter_CommonBank() {
  FshWriter w;
  // Dark, densest under the car's middle.
  w.Add("SHAD", 0x7D, 32, 32, Argb8888(32, [](float u, float v) {
      // The larger of |u| and |v| gives square contours. The product reaches past 1 near the
      // middle, so the clamp leaves a solid core out to about 0.22.
      return Argb(0.8f * (1.0f - std::fmax(std::fabs(u), std::fabs(v))) * 1.6f, 0x000000); }));
  w.Add("BLUR", 0x7D, 16, 16, Argb8888(16, [](float u, float v) {
      return Argb(1.0f - Radius(u, v), 0xFFFFFF); }));
  // A pool of light, brighter towards the far edge of the beam.
  w.Add("HEAD", 0x7D, 64, 64, Argb8888(64, [](float u, float v) {
      // The ellipse is centred at v = -0.2 and fades out at about v = -0.87 and 0.47.
      return Argb((1.0f - Radius(u, v * 1.5f + 0.3f)) * 0.9f, 0xFFF4D0); }));
  Bytes splash;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const float r = Radius((2.0f * x + 1.0f) / 16 - 1.0f, (2.0f * y + 1.0f) / 16 - 1.0f);
      // Alpha has four bits here. The test on r keeps a negative value, which has no defined
      // unsigned conversion, out of the cast; the pixels nearest the middle get 13.
      const uint32_t a = r < 1.0f ? static_cast<uint32_t>((1.0f - r) * 15.0f) : 0;
      const uint16_t p = static_cast<uint16_t>(a << 12 | 0xCDE);
      splash.push_back(static_cast<uint8_t>(p));
      splash.push_back(static_cast<uint8_t>(p >> 8));
    }
  w.Add("SPLT", 0x6D, 16, 16, splash);
  w.Add("SKDP", 0x7D, 16, 16, Argb8888(16, [](float u, float) {
      // Opacity depends on u alone, so the mark runs unbroken along v.
      return Argb(0.7f * (1.0f - std::fabs(u)), 0x101010); }));
  return w.Build();
}

Bytes TexWriter_ParticleBank() {
  FshWriter w;
  w.Add("SMOK", 0x7D, 32, 32, Argb8888(32, [](float u, float v) {
      return Argb(0.6f * (1.0f - Radius(u, v)), 0xB0B0B0); }));
  w.Add("SPRK", 0x7D, 8, 8, Argb8888(8, [](float u, float v) {
      return Argb(1.0f - 1.4f * Radius(u, v), 0xFFD060); }));
  w.Add("DIRT", 0x7D, 16, 16, Argb8888(16, [](float u, float v) {
      return Argb(0.9f * (1.0f - Radius(u, v)), 0x6A4A2A); }));
  w.Add("DROP", 0x7D, 8, 8, Argb8888(8, [](float u, float v) {
      // Doubling u makes the drop half as wide as it is tall: nothing shows beyond |u| = 0.5.
      return Argb(0.7f * (1.0f - Radius(u * 2.0f, v)), 0xC8DCFF); }));
  WeatherWriter_AddTextures(w);
  return w.Build();
}

bool TexWriter_WriteSampleFiles(const std::string& root, const std::string& trackFolder,
                                const std::string& track) {
  // Stops at the first file that fails; those already saved stay.
  return TOOLS_savebytes(root + "/common.fsh", TexWriter_CommonBank()) &&
         TOOLS_savebytes(root + "/particle.fsh", TexWriter_ParticleBank()) &&
         TOOLS_savebytes(trackFolder + "/" + track + ".dtx", DtxWriter_Build(DtxWriter_SampleCounts()));
}

int DTX_fuzz(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the file is caught by the sanitizer.
  const Bytes file(data, data + size);
  uint8_t counts[kDtxRecords];
  TexBudget_ReadDtx(file.data(), file.size(), counts);
  TexDtxParam params[kDtxRecords];
  TexBudget_DtxParams(counts, params);
  return 1;
}

// One ordinary budget and one with every count at the byte's maximum.
std::vector<Bytes> DTX_seeds() {
  return {DtxWriter_Build(DtxWriter_SampleCounts()), DtxWriter_Build({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})};
}

}  // namespace tools
