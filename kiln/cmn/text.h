// The older text writer: glyph data of 1 or 4 bits a pixel written unscaled
// into the current draw window.  TEXT_init chooses the colours and the
// writer; TEXT_draw writes a rectangle of glyph data.  Drawing thread only.
#pragma once

#include <cstdint>

enum TextColours : int32_t {
  TEXT_TABLE = 0,   // 16 ARGB colours, nibble = index (0 draws nothing)
  TEXT_RAMP = 1,    // one ARGB colour c: entry i = c x i / 15, alpha i x 255 / 15
  TEXT_PIXELS = 2,  // 16 pixel values of the window's format, stored as they are
};

// glyphbits 1: every set bit writes `colour` (ARGB); glyphbits 4: nibbles
// through the colours of `kind` (`colours` holds 16 words for TEXT_TABLE and
// TEXT_PIXELS).  Allocates the "fontdraw" work block once.  0 for other bit
// counts or no memory.
int32_t TEXT_init(int32_t glyphbits, int32_t kind, const uint32_t* colours, uint32_t colour);
void TEXT_shutdown();
// Glyph rows of `rowbytes` bytes; the rectangle (sx, sy, width, height) of
// them goes to (x, y), clipped by the window's clip rectangle.
void TEXT_draw(int32_t x, int32_t y, const uint8_t* glyphs, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t rowbytes);
// 1-bit glyphs, bit 7 leftmost, in `colour` (ARGB).
void fortext1(int32_t x, int32_t y, const uint8_t* bits, int32_t sx, int32_t sy, int32_t width, int32_t height,
              int32_t rowbytes, uint32_t colour);
