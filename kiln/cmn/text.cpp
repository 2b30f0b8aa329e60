// The older text writer; see text.h.
#include "kiln/cmn/text.h"

#include <algorithm>
#include <cstring>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"

namespace {

// Draws 1-bit and 4-bit glyph data pixel by pixel into the current window. TEXT_init records the
// depth, kind and colours in the state below, which TEXT_draw reads without a lock; 4-bit nibbles
// go on to plot4 and 1-bit data to fortext1. fortext1 takes its colour as an argument and works
// without TEXT_init. Whether the table for 8-bit windows is built depends on the window current
// during TEXT_init, not the one drawn to later.
constexpr int64_t kWorkBytes = 4160;  // the 8-bit table and 16 colours

struct Work {
  uint8_t table8[4096];
  uint32_t colours[16];
};

Work* g_work = nullptr;
int32_t g_bits = 0;
int32_t g_kind = TEXT_TABLE;
uint32_t g_colour = 0;
bool g_table8 = false;

uint32_t premultiply(uint32_t c) {
  const uint32_t a = c >> 24;
  uint32_t out = c & 0xFF000000u;
  // Adding 128 rounds instead of truncating: alpha 128 takes a channel of 101 to 13056 / 255 = 51,
  // not 50.
  for (int sh = 0; sh < 24; sh += 8) out |= ((((c >> sh) & 255) * a + 128) / 255) << sh;
  return out;
}

// Writes the low byte first and exactly `bytes` bytes, so a 24-bit pixel leaves the first byte of
// its right neighbour alone.
void put(uint8_t* d, int32_t bytes, uint32_t v) {
  for (int32_t i = 0; i < bytes; ++i) d[i] = uint8_t(v >> (8 * i));
}

// One nibble of 4-bit text at a pixel inside the clip rectangle.
void plot4(int32_t x, int32_t y, int32_t n) {
  const uint32_t c = g_work->colours[n];
  if (g_kind == TEXT_PIXELS) {
    WINDOW_putpixel(x, y, c);
    return;
  }
  const DrawWindow& w = CurrentWindow;
  uint8_t* d = WINDOW_pixeladdr(x, y);
  if (w.bits == 16) {
    blend565(d, premultiply(c));
  } else if (w.bits == 15) {
    blend1555(d, premultiply(c));  // sets the top bit of what it writes
  } else if (w.bits == 8 && g_table8) {
    *d = g_work->table8[n * 256 + *d];
  } else {
    WINDOW_plotpixel(x, y, premultiply(c));
  }
}

}  // namespace

int32_t TEXT_init(int32_t glyphbits, int32_t kind, const uint32_t* colours, uint32_t colour) {
  if ((glyphbits != 1 && glyphbits != 4) || kind < TEXT_TABLE || kind > TEXT_PIXELS ||
      (kind != TEXT_RAMP && glyphbits == 4 && !colours))
    return 0;
  if (!g_work) g_work = static_cast<Work*>(FONT_blockalloc("fontdraw", kWorkBytes));
  if (!g_work) return 0;
  g_bits = glyphbits;
  g_kind = kind;
  g_colour = colour;
  // Cleared before the new colours go in, so a table made from earlier ones is not used with them.
  g_table8 = false;
  if (glyphbits == 1) return 1;
  if (kind == TEXT_RAMP) {
    for (uint32_t i = 0; i < 16; ++i) {
      // The top byte of `colour` is not used. With i = 5, alpha is 5 x 255 / 15 = 85 and a channel
      // of 255 also becomes 85.
      uint32_t c = (i * 255 / 15) << 24;
      for (int sh = 0; sh < 24; sh += 8) c |= (((colour >> sh) & 255) * i / 15) << sh;
      g_work->colours[i] = c;
    }
  } else {
    std::memcpy(g_work->colours, colours, sizeof g_work->colours);
  }
  if (kind != TEXT_PIXELS && CurrentWindow.bits <= 8) {
    FONT_build8bittable(g_work->table8, g_work->colours);
    g_table8 = true;
  }
  return 1;
}

void TEXT_shutdown() {
  FONT_blockfree(g_work);
  g_work = nullptr;
  g_bits = 0;
  g_table8 = false;
}

void TEXT_draw(int32_t x, int32_t y, const uint8_t* glyphs, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t rowbytes) {
  if (!glyphs || !g_work || width <= 0 || height <= 0 || sx < 0 || sy < 0) return;
  if (g_bits == 1) {
    fortext1(x, y, glyphs, sx, sy, width, height, rowbytes, g_colour);
    return;
  }
  const DrawWindow& w = CurrentWindow;
  if (!w.pixels && g_kind != TEXT_PIXELS) return;
  for (int32_t r = 0; r < height; ++r) {
    // The 64-bit sums keep positions near the int32 limit from overflowing; the narrowing casts
    // come after the clip tests.
    const int64_t py = int64_t{y} + r;
    if (py < w.clipy0 || py >= w.clipy1) continue;
    const uint8_t* s = glyphs + (int64_t{sy} + r) * rowbytes;
    for (int32_t i = 0; i < width; ++i) {
      const int64_t px = int64_t{x} + i, bit = int64_t{sx} + i;
      if (px < w.clipx0 || px >= w.clipx1) continue;
      // The left pixel of a byte is its high nibble: column 3 is the low nibble of byte 1. Nibble
      // 0 is skipped for all three kinds, so entry 0 of the colours is never drawn.
      const int32_t n = (bit & 1) ? s[bit / 2] & 15 : s[bit / 2] >> 4;
      if (n) plot4(static_cast<int32_t>(px), static_cast<int32_t>(py), n);
    }
  }
}

void fortext1(int32_t x, int32_t y, const uint8_t* bits, int32_t sx, int32_t sy, int32_t width, int32_t height,
              int32_t rowbytes, uint32_t colour) {
  const DrawWindow& w = CurrentWindow;
  if (!bits || !w.pixels || width <= 0 || height <= 0 || sx < 0 || sy < 0) return;
  int32_t bytes = 0;
  uint32_t value = 0;
  switch (w.bits) {
    case 8: bytes = 1, value = WINDOW_argbtopixel(colour); break;
    case 15: case 16: bytes = 2, value = WINDOW_argbtopixel(colour); break;
    case 24: bytes = 3, value = colour & 0xFFFFFFu; break;
    case 32: bytes = 4, value = WINDOW_argbtopixel(colour); break;
    default:
      KILN_ERROR("fortext1 - BLIT TO %d BPP NOT IMPLEMENTED.\n", w.bits);
      return;
  }
  // Only pixels inside the clip rectangle are read and written.
  const int64_t x0 = std::max<int64_t>(x, w.clipx0), x1 = std::min<int64_t>(int64_t{x} + width, w.clipx1);
  const int64_t y0 = std::max<int64_t>(y, w.clipy0), y1 = std::min<int64_t>(int64_t{y} + height, w.clipy1);
  for (int64_t py = y0; py < y1; ++py) {
    // py - y counts rows from the unclipped top: with y = -3 and a clip top of 0, the first row
    // read is sy + 3.
    const uint8_t* s = bits + (int64_t{sy} + (py - y)) * rowbytes;
    for (int64_t px = x0; px < x1; ++px) {
      const int64_t bit = int64_t{sx} + (px - x);
      if (s[bit / 8] & (0x80 >> (bit % 8)))
        put(WINDOW_pixeladdr(static_cast<int32_t>(px), static_cast<int32_t>(py)), bytes, value);
    }
  }
}
