// The built-in font: 95 glyphs (codes 32-126) drawn on a 13-row grid, one
// 8 x 15 atlas cell each (16 cells a row) in a 4-bit 128 x 91 atlas.  Every
// glyph advances 8 pixels; caps stand on rows 3-9, so the cap height is 10
// and the line height 14.
#pragma once

#include <cstdint>

struct FontDesign {
  uint16_t code;
  int8_t top;        // first grid row
  const char* rows;  // rows from `top` down, '/' between rows; '#' full, '+' half, '.' empty
};

constexpr int32_t FONT_BUILTIN_GLYPHS = 95;
constexpr int32_t FONT_BUILTIN_CELLW = 8;
constexpr int32_t FONT_BUILTIN_CELLH = 15;
constexpr int32_t FONT_BUILTIN_ATLASW = 128;
constexpr int32_t FONT_BUILTIN_ATLASH = 91;
constexpr int32_t FONT_BUILTIN_ADVANCE = 8;
constexpr int32_t FONT_BUILTIN_CAP = 10;
constexpr int32_t FONT_BUILTIN_DESCENT = 4;

// The designs, in code order.
const FontDesign* FONT_builtindesigns();
// Width and height of a design and its nibble at (column, row); 0 outside.
int32_t FONT_designwidth(const FontDesign& d);
int32_t FONT_designheight(const FontDesign& d);
int32_t FONT_designnibble(const FontDesign& d, int32_t column, int32_t row);
