// Writer of ".ffn" fonts (reader: kiln/cmn/font.h).
//
//   FfnWriter w;                         // 4-bit atlas, glyph table at 32
//   w.Atlas4(128, 16);                   // or Atlas32 for 32-bit texels
//   w.Glyph('A', 5, 7, 0, 0, 8, 1, 3);   // code, w, h, atlas x, y, advance, x/y offset
//   w.Plot(0, 0, 15);                    // a nibble (or ARGB word) of the atlas
//   w.flags = FFN_THREE_COLOUR;          // ramp and reader flags
//   w.WriteFile(dir + "/font.ffn");
//
// Glyphs are written sorted by code.  Tests damage a built font by poking
// its bytes (ffn_damaged lists the usual faults).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t FFN_THREE_COLOUR = 1u << 1;
constexpr uint32_t FFN_TWO_SEGMENT = 1u << 2;
constexpr uint32_t FFN_READER_16 = 1u << 16;
constexpr uint32_t FFN_READER_LEAD = 2u << 16;

struct FfnGlyph {
  uint16_t code = 0;
  uint8_t width = 0, height = 0;
  uint16_t x = 0, y = 0;
  int8_t advance = 0, xoffset = 0, yoffset = 0;
};

class FfnWriter {
 public:
  uint32_t flags = 0;
  int8_t xstart = 0, ystart = 0, cap = 10, descent = 4;
  uint16_t word8 = 101;

  void Atlas4(int32_t width, int32_t height);
  void Atlas32(int32_t width, int32_t height);
  // Nibble (4-bit atlas) or ARGB word (32-bit atlas) at (x, y).
  void Plot(int32_t x, int32_t y, uint32_t value);
  void Glyph(uint16_t code, uint8_t width, uint8_t height, uint16_t x, uint16_t y, int8_t advance, int8_t xoffset,
             int8_t yoffset);
  // Copies a built-in glyph design, each pixel `scale` x `scale`, into the
  // atlas at (x, y) and adds its record with that code (a 32-bit atlas gets
  // white with alpha = nibble x 17); offsets and advance scale with it.
  void Design(uint16_t code, int32_t design, uint16_t x, uint16_t y, int32_t scale = 1);
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;
  const std::vector<FfnGlyph>& Glyphs() const { return glyphs_; }

 private:
  uint8_t type_ = 0x7A;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<FfnGlyph> glyphs_;
};

// The built-in font made again through the writer from its designs (the
// same bytes as FONT_builtindata).
FfnWriter ffn_builtin();

struct FfnSample {
  std::string name;
  std::vector<uint8_t> bytes;
};
// Fonts of every shape the reader takes: "direct" (table indexed from 32),
// "bisect" (capitals and digits only), "argb" (32-bit atlas), "ramp3",
// "ramp2", "wide16" (16-bit codes), "lead" (two-byte lead codes), "tall"
// (a 300 x 600 atlas with glyphs below row 512).
std::vector<FfnSample> ffn_samples();
// The car fonts: "license.ffn" (the built-in designs) and "racedecal.ffn"
// (the digits at three times the size, 16 pixels apart).
std::vector<FfnSample> ffn_car_fonts();
// Damaged copies of a good font, each with the reason FONT_create gives.
struct FfnDamage {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string reason;
};
std::vector<FfnDamage> ffn_damaged();
