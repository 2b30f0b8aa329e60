// Scaled and filtered shape drawing, the affine textured triangle, flipping
// a shape in place, and the fixed-point angle routines that go with them.
//
// All draws write into the pixels of the current draw window
// (CurrentWindow); a window without pixel memory (a driver page that is not
// locked) or of 24 bits a pixel is refused with a report and nothing is
// drawn.  The column and row-offset tables are sized from each draw, so any
// shape and window size the library can make is drawn whole.
//
// Scaled draws are point-sampled: a negative width mirrors the picture
// left to right and a negative height turns it upside down, in the same
// rectangle.  The filtered draw blends four neighbouring source pixels in
// eighths (the kernel table) and alpha-blends the result into the window.
//
// Drawing thread only; the tables here are not locked.
#pragma once

#include <cstdint>

#include "kiln/cmn/shape.h"

// ---- Scaled draws -----------------------------------------------------------
// Opaque: every covered pixel is written.
void SHAPE_drawscaled(const Shape* shape, int32_t x, int32_t y, int32_t width, int32_t height);
// Transparent pixels skipped: index 255 of 8-bit pixels, the value 0 of 16-
// and 32-bit ones (the shape is converted to the window's type keeping its
// transparency first).
void SHAPE_drawscaledtransparent(const Shape* shape, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
// The hot spot, scaled with the picture, placed at (x, y).
void SHAPE_drawscaledcentred(const Shape* shape, int32_t x, int32_t y, int32_t width,
                             int32_t height);
void SHAPE_drawscaledtransparentcentred(const Shape* shape, int32_t x, int32_t y, int32_t width,
                                        int32_t height);
// At the position stored in the shape.
void SHAPE_drawscaledat(const Shape* shape, int32_t width, int32_t height);
void SHAPE_drawscaledtransparentat(const Shape* shape, int32_t width, int32_t height);

// Bilinear scaling in eighths; a shape that is not 8888 is converted first
// (transparency kept).  Sizes below 2 become 2; a negative size mirrors
// that axis.  A shrink to about 1/100 or less draws nothing.
void SHAPE_drawfiltered(const Shape* shape, int32_t x, int32_t y, int32_t width, int32_t height);

// Affine texture-mapped triangle: three source (u, v) pairs and three window
// (x, y) pairs, in whole pixels (pixel centres).  The shape must have the
// window's pixel type; a triangle less than a row tall draws nothing.
void SHAPE_drawtexturedtri(const Shape* shape, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                           int32_t u2, int32_t v2, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2);

// Swaps every row end for end and moves the hot spot (x becomes width - x).
// Packed shapes and shapes of fewer than 8 bits a pixel are refused.
void SHAPE_horizflip(Shape* shape);

// ---- Row writers' shared state ------------------------------------------------
// Column table entry i = (u + i * ustep) >> 16 for `count` entries (16.16
// values; v and vstep step a row offset the same way, with `rowlength`
// source pixels a row).  The table grows to hold any count.
void buildcolumntable(int32_t u, int32_t v, int32_t ustep, int32_t vstep, int32_t rowlength,
                      int32_t count);
const int32_t* SCALE_columntable();
// Row i -> i * row bytes for the shape's rows; kept between draws of shapes
// with the same row bytes.
const uint32_t* SHAPE_rowtable(const Shape* shape);
// The translucency table of the translucent writer: 256 rows of 256 bytes
// (source index, destination index) -> index.
void setblendtable(const uint8_t* const* rows);

// Writers no draw here selects, for callers that draw 8-bit scaled rows
// themselves: destination, source row, column table, count.
enum ScaleWriter : int32_t {
  SCALEW_REMAP = 0,         // RemapTable of the index
  SCALEW_REMAPTRANSPARENT,  // as remap, skipped when the result is 255
  SCALEW_SHADE,             // < 254 written, 254 shades the destination, 255 skipped
  SCALEW_REMAPSHADE,        // shade of the remapped index
  SCALEW_TRANSLUCENT,       // blend table [index][destination]
};
void SCALE_row8(int32_t writer, uint8_t* destination, const uint8_t* source, const int32_t* columns,
                int32_t count);
// 16-bit shaded writers: index <= 252 -> PaletteLookup16 entry, 253 darkens
// the destination by a quarter, 254 halves it, 255 skipped.  is555 picks
// the 5-5-5 masks.
void SCALE_rowshaded16(uint16_t* destination, const uint8_t* source, const int32_t* columns,
                       int32_t count, bool is555);

// ---- Filter kernels -------------------------------------------------------------
// Blend of the pixel at p, the next one and the two a pitch (bytes) further,
// by the kernel of the fractions' top three bits (bits 13-15 of u and v).
// Only the pixels whose weight is not 0 are read.
uint32_t bilinear32(const uint8_t* p, int32_t u, int32_t v, int64_t pitch);
uint32_t bilinear8(const uint8_t* p, int32_t u, int32_t v, int64_t pitch, const uint32_t* palette);
// Weights {w00, w01, w10, w11} in eighths of kernel fy * 8 + fx.
const uint8_t* SCALE_kernel(int32_t fy, int32_t fx);
// Writes an ARGB colour over the 8-bit pixel at the address by alpha,
// through CurrentPalette and ARGB_toindex.
void blendindex(uint8_t* pixel, uint32_t argb);

// ---- Shade table ------------------------------------------------------------------
void SHADE_set(const uint8_t* table);  // 256 bytes
void SHADE_get(uint8_t* table);        // 256 bytes
void SHADE_setpart(int32_t first, int32_t count, const uint8_t* bytes);

// ---- Fixed-point angles (65536ths of a turn) ------------------------------
// 0x4000 is a quarter turn counter-clockwise from +x toward +y;
// FIXED_atan2(0, 0) is 0x2000.
int32_t FIXED_atan2(int32_t y, int32_t x);
// 16.16 sine and cosine, interpolated between the 1024-step table values.
int32_t FIXED_sin16(int32_t angle);
int32_t FIXED_cos16(int32_t angle);
// 2^32 / a (0 for a = 0).
int64_t FIXED_recip(int32_t a);
// (a << 16) / b and a * b / c with 64-bit intermediates; 0 for a zero divisor.
int32_t FIXED_div16(int32_t a, int32_t b);
int32_t FIXED_muldiv(int32_t a, int32_t b, int32_t c);

// Start state (shade table, blend table, tables emptied).  For tests.
void SCALE_reset();
