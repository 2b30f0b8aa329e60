/*
 * Builds font files in memory from an atlas and a list of glyph records, and uses that to produce
 * the built-in font, sample fonts, car fonts and damaged copies. An atlas call has to come before
 * any plotting, since it fixes the size and format and clears the pixels. Plotting and glyph
 * records are independent except in Design, which does both; Build then sorts the records and lays
 * out header, table and atlas.
 */
#include "tools/lib/ffn_writer.h"
#include "tools/lib/save_bytes.h"

#include <algorithm>
#include <cstdio>

#include "kiln/cmn/font_builtin.h"

namespace {

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12. The bytes must already exist, as
// the vector is not grown.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

}  // namespace

void FfnWriter::Atlas4(int32_t width, int32_t height) {
  type_ = 0x7A;
  width_ = width;
  height_ = height;
  // Two pixels share a byte and each row starts on a new byte, so a width of 5 takes 3 bytes.
  // Glyph records added earlier are kept.
  pixels_.assign(static_cast<size_t>((width + 1) / 2) * static_cast<size_t>(height), 0);
}

void FfnWriter::Atlas32(int32_t width, int32_t height) {
  type_ = 0x7D;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * 4 * static_cast<size_t>(height), 0);
}

void FfnWriter::Plot(int32_t x, int32_t y, uint32_t value) {
  // Pixels outside the atlas are dropped silently, which covers every pixel while no atlas has
  // been set.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (type_ == 0x7A) {
    uint8_t& b = pixels_[static_cast<size_t>(y) * static_cast<size_t>((width_ + 1) / 2) + static_cast<size_t>(x / 2)];
    // Even columns use the high nibble and odd ones the low, keeping the neighbour: 15 at x = 0
    // and then 3 at x = 1 give 0xF3.
    b = (x & 1) ? uint8_t((b & 0xF0) | (value & 15)) : uint8_t((b & 0x0F) | (value & 15) << 4);
  } else {
    put32(pixels_, (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4, value);
  }
}

// Stores the record as given, without checking it against the atlas; ffn_damaged relies on the
// reader for that.
void FfnWriter::Glyph(uint16_t code, uint8_t width, uint8_t height, uint16_t x, uint16_t y, int8_t advance,
                      int8_t xoffset, int8_t yoffset) {
  glyphs_.push_back(FfnGlyph{code, width, height, x, y, advance, xoffset, yoffset});
}

// `design` is an index into the built-in designs, not a character code, and must be in range. The
// scaled sizes and offsets must also fit their 8-bit fields.
void FfnWriter::Design(uint16_t code, int32_t design, uint16_t x, uint16_t y, int32_t scale) {
  const FontDesign& d = FONT_builtindesigns()[design];
  const int32_t w = FONT_designwidth(d), h = FONT_designheight(d);
  for (int32_t r = 0; r < h * scale; ++r)
    for (int32_t c = 0; c < w * scale; ++c) {
      const uint32_t n = static_cast<uint32_t>(FONT_designnibble(d, c / scale, r / scale));
      // A nibble of 8 becomes 136 (0x88), so the 32-bit texel is 0x88FFFFFF.
      Plot(x + c, y + r, type_ == 0x7A ? n : (n * 17) << 24 | 0xFFFFFFu);
    }
  // Centres the glyph in its advance. The halving comes before the scaling, so the offset is an
  // exact multiple of the unscaled one: a spare width of 3 at scale 3 gives 1 * 3 = 3, not 9 / 2 =
  // 4.
  Glyph(code, uint8_t(w * scale), uint8_t(h * scale), x, y, int8_t(FONT_BUILTIN_ADVANCE * scale),
        int8_t((FONT_BUILTIN_ADVANCE - w) / 2 * scale), int8_t(d.top * scale));
}

std::vector<uint8_t> FfnWriter::Build() const {
  std::vector<FfnGlyph> g = glyphs_;
  // Sorts a copy, so Glyphs() keeps the order of the calls; glyphs with equal codes also stay in
  // that order.
  std::stable_sort(g.begin(), g.end(), [](const FfnGlyph& a, const FfnGlyph& b) { return a.code < b.code; });
  const size_t table = 32;
  // The atlas starts at the next multiple of 4 after the 11-byte records: 10 glyphs end at 32 +
  // 110 = 142, so it starts at 144.
  const size_t atlas = (table + g.size() * 11 + 3) & ~size_t{3};
  std::vector<uint8_t> b(atlas + 16 + pixels_.size(), 0);
  b[0] = 'F', b[1] = 'N', b[2] = 'T', b[3] = 'F';
  put16(b, 8, word8);
  put16(b, 10, static_cast<uint32_t>(g.size()));
  put32(b, 12, flags);
  b[16] = uint8_t(xstart), b[17] = uint8_t(ystart), b[18] = uint8_t(cap), b[19] = uint8_t(descent);
  put32(b, 20, static_cast<uint32_t>(table));
  put32(b, 28, static_cast<uint32_t>(atlas));
  for (size_t i = 0; i < g.size(); ++i) {
    const size_t at = table + i * 11;
    put16(b, at, g[i].code);
    b[at + 2] = g[i].width, b[at + 3] = g[i].height;
    put16(b, at + 4, g[i].x);
    put16(b, at + 6, g[i].y);
    b[at + 8] = uint8_t(g[i].advance), b[at + 9] = uint8_t(g[i].xoffset), b[at + 10] = uint8_t(g[i].yoffset);
  }
  // The atlas has its own 16-byte header: type at 0, width at 4, height at 6, the rest zero. The
  // pixels follow directly.
  b[atlas] = type_;
  put16(b, atlas + 4, static_cast<uint32_t>(width_));
  put16(b, atlas + 6, static_cast<uint32_t>(height_));
  std::copy(pixels_.begin(), pixels_.end(), b.begin() + static_cast<std::ptrdiff_t>(atlas + 16));
  return b;
}

bool FfnWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Build();
  return TOOLS_savebytes(path, bytes);
}

FfnWriter ffn_builtin() {
  FfnWriter w;
  w.cap = FONT_BUILTIN_CAP;
  w.descent = FONT_BUILTIN_DESCENT;
  w.Atlas4(FONT_BUILTIN_ATLASW, FONT_BUILTIN_ATLASH);
  for (int32_t i = 0; i < FONT_BUILTIN_GLYPHS; ++i) {
    const FontDesign& d = FONT_builtindesigns()[i];
    // Sixteen cells a row: design 17 lands in column 1 of row 1. Adding d.top keeps each glyph at
    // its own height within the cell.
    w.Design(d.code, i, uint16_t((i % 16) * FONT_BUILTIN_CELLW), uint16_t((i / 16) * FONT_BUILTIN_CELLH + d.top));
  }
  return w;
}

namespace {

int32_t design_of(uint16_t code) {
  for (int32_t i = 0; i < FONT_BUILTIN_GLYPHS; ++i)
    if (FONT_builtindesigns()[i].code == code) return i;
  // An unknown character falls back to design 0 instead of failing.
  return 0;
}

// Glyphs of `text` laid on a grid of 8 x 15 cells from the atlas top, each
// with the code code_of(character).
template <typename CodeOf>
void lay(FfnWriter& w, const char* text, CodeOf code_of, int32_t top = 0) {
  int32_t i = 0;
  for (const char* p = text; *p; ++p, ++i) {
    const int32_t d = design_of(static_cast<uint8_t>(*p));
    w.Design(code_of(static_cast<uint8_t>(*p)), d, uint16_t((i % 16) * 8),
             uint16_t(top + (i / 16) * 15 + FONT_builtindesigns()[d].top));
  }
}

// The 95 codes 0x20 to 0x7E without a gap, so a glyph's place in the table is its code minus 32.
const char kAll[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

std::vector<FfnSample> ffn_samples() {
  std::vector<FfnSample> out;
  auto same = [](uint8_t c) { return uint16_t(c); };
  {
    FfnWriter w;
    // 95 glyphs at 16 a row need 6 rows of 15, 90 in all, which fits in 91.
    w.Atlas4(128, 91);
    lay(w, kAll, same);
    out.push_back({"direct", w.Build()});
  }
  {
    FfnWriter w;
    w.Atlas4(128, 45);
    // The gap between '9' (0x39) and 'A' (0x41) means a code cannot index this table directly.
    lay(w, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", same);
    out.push_back({"bisect", w.Build()});
  }
  {
    FfnWriter w;
    w.Atlas32(128, 91);
    lay(w, kAll, same);
    out.push_back({"argb", w.Build()});
  }
  {
    FfnWriter w;
    w.flags = FFN_THREE_COLOUR;
    w.Atlas4(128, 91);
    lay(w, kAll, same);
    out.push_back({"ramp3", w.Build()});
  }
  {
    FfnWriter w;
    w.flags = FFN_TWO_SEGMENT;
    w.Atlas4(128, 91);
    lay(w, kAll, same);
    out.push_back({"ramp2", w.Build()});
  }
  {
    FfnWriter w;
    w.flags = FFN_READER_16;
    w.Atlas4(128, 45);
    // Only the stored code is shifted ('A' becomes 0x4E41); the design is still looked up by the
    // plain character. The letters come before the digits here, so Build has to reorder them.
    lay(w, "ABCDEFGHIJ0123456789", [](uint8_t c) { return uint16_t(0x4E00 + c); });
    out.push_back({"wide16", w.Build()});
  }
  {
    // Full-width codes for the capitals and digits, and one lead-byte code.
    FfnWriter w;
    w.flags = FFN_READER_LEAD;
    w.Atlas4(128, 45);
    lay(w, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", [](uint8_t c) {
      // '5' maps to 0x8254 and 'A' to 0x8260. The test works only for digits and capitals.
      return uint16_t(c <= '9' ? 0x824F + (c - '0') : 0x8260 + (c - 'A'));
    });
    // The 36 glyphs above fill just four cells of the third row, so column 12 at y = 30 is free.
    w.Design(0x889F, design_of('#'), 96, 30);
    out.push_back({"lead", w.Build()});
  }
  {
    FfnWriter w;
    w.Atlas4(300, 600);
    lay(w, "ABC", same);
    lay(w, "abc", same, 520);
    out.push_back({"tall", w.Build()});
  }
  return out;
}

std::vector<FfnSample> ffn_car_fonts() {
  std::vector<FfnSample> out;
  out.push_back({"license", ffn_builtin().Build()});
  FfnWriter decal;
  constexpr int32_t kScale = 3;
  decal.cap = int8_t(FONT_BUILTIN_CAP * kScale);
  decal.descent = int8_t(FONT_BUILTIN_DESCENT * kScale);
  // Eight cells of 16 x 24 a row: digits 8 and 9 go to the second row, hence a height of 48.
  decal.Atlas4(128, 2 * 24);
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t d = design_of(uint16_t('0' + i));
    // Digits stand on rows 3-9: 21 rows tall at three times the size.
    decal.Design(uint16_t('0' + i), d, uint16_t((i % 8) * 16), uint16_t((i / 8) * 24), kScale);
  }
  out.push_back({"racedecal", decal.Build()});
  return out;
}

std::vector<FfnDamage> ffn_damaged() {
  // Takes "bisect" by position, so reordering ffn_samples changes the font damaged here. Its 36
  // records put the atlas at 32 + 396 = 428.
  const std::vector<uint8_t> good = ffn_samples()[1].bytes;
  // The vector is taken by value, so each case starts from an undamaged font.
  auto poke = [&](std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> v) {
    for (uint8_t x : v) b[at++] = x;
    return b;
  };
  const size_t atlas = good[28] | good[29] << 8;
  std::vector<FfnDamage> d;
  d.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "shorter than its header"});
  d.push_back({"count too large", poke(good, 10, {0xFF, 0xFF}), "glyph table outside the data"});
  // This is 0xFFFFFFF0: adding the table's 396 bytes in 32 bits would wrap to 380, which lies
  // inside the data.
  d.push_back({"table offset past the end", poke(good, 20, {0xF0, 0xFF, 0xFF, 0xFF}), "glyph table outside the data"});
  d.push_back({"atlas offset past the end", poke(good, 28, {0xFF, 0xFF, 0xFF, 0x7F}), "atlas outside the data"});
  d.push_back({"atlas rows cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "atlas pixels outside the data"});
  d.push_back({"atlas taller than the data", poke(good, atlas + 6, {0xFF, 0x7F}), "atlas pixels outside the data"});
  d.push_back({"atlas not an image", poke(good, atlas, {0x6F}), "atlas is not an image"});
  // 0xFA is the good type 0x7A with its top bit set.
  d.push_back({"atlas packed", poke(good, atlas, {0xFA}), "atlas is not an image"});
  d.push_back({"atlas without pixels", poke(good, atlas + 4, {0, 0}), "atlas has no pixels"});
  d.push_back({"atlas of 1 bit a pixel", poke(good, atlas, {0x79}), "atlas has fewer than 4 bits a pixel"});
  // Offsets from 32 reach the first record, that of '0': byte 2 is its width (200 against 128
  // columns) and byte 6 its y (240 against 45 rows).
  d.push_back({"glyph wider than the atlas", poke(good, 32 + 2, {200}), "glyph outside the atlas"});
  d.push_back({"glyph below the atlas", poke(good, 32 + 6, {0xF0, 0x00}), "glyph outside the atlas"});
  return d;
}
