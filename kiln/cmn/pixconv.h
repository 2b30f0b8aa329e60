// Pixel formats and conversions.
//
// Shape types fall into eight classes (SHAPE_typeclass): 0 4-bit indexed,
// 1 8-bit indexed, 2 1555, 3 565, 4 24-bit, 5 32-bit ARGB, 6 4444, 7 555
// with red in the low bits.  A table cell per (source class, target class)
// names the row converter that keeps transparency, the one that does not,
// and the type one step produces; a whole-shape conversion chains at most
// ten steps.  In 16-bit pixels 0 is transparent: the "k" converters map
// transparent sources to 0 and never make 0 from an opaque one.
//
// Row converters are (destination, source, pixel count) and never write
// more than count pixels of their destination format.
#pragma once

#include <cstdint>

#include "kiln/cmn/shape.h"

using RowConverter = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);

// The 8-bit to 16/24/32-bit converters read their palette here.
// PaletteLookup holds a palette as 16-bit pixels (its first 512 bytes, read
// by lut4to16 / lut8to16) or, transiently, as ARGB words.
extern uint32_t PaletteLookup[256];
extern uint16_t PaletteLookup16[256];
extern const uint32_t* ClutPointer;  // ARGB palette of lut8to24 / lut8to32

int32_t SHAPE_typeclass(uint8_t type);

Shape* SHAPE_converttype(const Shape* shape, uint8_t target, int32_t useremap, int32_t keep);
Shape* SHAPE_converttodepth(const Shape* shape, int32_t depth);
Shape* SHAPE_converttotype(const Shape* shape, uint8_t target);
// The one-step converter from the shape's type to target, or null when the
// table needs more steps.  For indexed sources it loads PaletteLookup /
// ClutPointer from the shape's palette first.
RowConverter SHAPE_rowconverter(const Shape* shape, uint8_t target, int32_t keep);

// Palette of a shape (its first palette record, else the current palette).
const uint32_t* getclutptr(const Shape* shape, uint32_t* buffer);    // ARGB
const uint16_t* getclut16ptr(const Shape* shape, uint16_t* buffer);  // 565 (k)
const uint32_t* getclut16aptr(const Shape* shape, uint32_t* buffer); // 565 | alpha << 24

// Texture formats (1-13) converted texel by texel; 1, or 0 when no chain of
// ten steps reaches the target.
int32_t TEXTURE_converttype(int32_t srcformat, int32_t srcclut, int32_t dstformat, int32_t dstclut,
                            const void* src, void* dst, const void* srcpalette, void* dstpalette,
                            int32_t count);
// Shape type of a texture format (bit 31 ignored), 0 for none; texture
// format of a shape (bit 31 from position-word bit 13).
uint8_t TEXTURE_toshapetype(int32_t format);
uint32_t TEXTURE_fromshape(const Shape* shape);

uint32_t WINDOW_argbtopixel(uint32_t argb);
uint32_t WINDOW_pixeltoargb(uint32_t pixel);

uint32_t ARGB_to565(uint32_t c);
uint32_t ARGB_to1555(uint32_t c);
uint32_t ARGB_to4444(uint32_t c);
uint32_t ARGB_toindex(uint32_t c);
uint32_t ARGB_swaprb(uint32_t c);
uint32_t ARGB_identity(uint32_t c);
// Nearest of entries 0-253 (null: the current palette); 0 when none is
// nearer than 99999.
uint32_t PALETTE_nearest(const uint32_t* palette, uint32_t c);

// Named row converters the other graphics modules use directly.
void CONV_565toargb(uint8_t* dst, const uint8_t* src, int32_t count);
void CONV_4444toargb(uint8_t* dst, const uint8_t* src, int32_t count);
void CONV_argbto1555k(uint8_t* dst, const uint8_t* src, int32_t count);
void CONV_argbto565(uint8_t* dst, const uint8_t* src, int32_t count);
void CONV_argbto4444(uint8_t* dst, const uint8_t* src, int32_t count);
