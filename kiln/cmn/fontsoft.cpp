// The software font driver: glyphs of a 4-bit atlas copied unscaled into the
// current draw window's pixels through the font's colour ramp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"

namespace {

// 16 ramp entries times 256 palette indices, one byte each.
constexpr int32_t kTableBytes = 4096;

// soft_load fills ramp and derives premul from it and ramp16 from premul, so the three must change
// together.
struct SoftFont {
  int32_t width, height;
  int32_t depth;
  // Borrowed from the caller of soft_load and read at every draw, so it must stay valid as long as
  // the font is drawn.
  const uint8_t* pixels;
  uint8_t* table8;
  uint32_t ramp[16];
  uint32_t premul[16];
  uint32_t ramp16[16];
};

SoftFont* g_current = nullptr;

// Scales each colour channel by alpha, rounding to nearest: 0x80FF0000 gives (255 * 128 + 128) /
// 255 = 128 for red, so 0x80800000.
uint32_t premultiply(uint32_t c) {
  const uint32_t a = c >> 24;
  uint32_t out = c & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) out |= ((((c >> sh) & 255) * a + 128) / 255) << sh;
  return out;
}

// Keeps alpha in the top byte and packs a 5-6-5 colour into the low 16 bits; a red of 128 becomes
// (128 * 31 + 128) / 255 = 16.
uint32_t to565a(uint32_t c) {
  const uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  return (c & 0xFF000000u) | ((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | ((b * 31 + 128) / 255);
}

// Entry (palette index i, ramp entry j) at i + 256 j: the palette colour
// nearest the premultiplied entry over palette colour i.
void fill_table8(uint8_t* table, const uint32_t* premul) {
  for (int32_t j = 0; j < 16; ++j) {
    const uint32_t e = premul[j], a = e >> 24;
    for (int32_t i = 0; i < 256; ++i) {
      // A fully transparent entry must leave the background index as it is; a nearest-colour
      // search could pick another index of similar colour.
      if (a == 0) {
        table[i + 256 * j] = uint8_t(i);
        continue;
      }
      // The palette is read as it stands now, so the table fits only this palette and has to be
      // built again when the colours change.
      const uint32_t bg = CurrentPalette[i];
      uint32_t c = a << 24;
      for (int sh = 0; sh < 24; sh += 8) {
        // The entry is already premultiplied, so only the background is scaled: 128 at alpha 128
        // over 200 gives 128 + 127 * 200 / 255 = 227.
        const uint32_t ch = ((e >> sh) & 255) + (255 - a) * ((bg >> sh) & 255) / 255;
        c |= std::min<uint32_t>(ch, 255) << sh;
      }
      table[i + 256 * j] = uint8_t(PALETTE_nearest(CurrentPalette, c));
    }
  }
}

void* soft_alloc(int64_t bytes) { return FONT_blockalloc("SOFTFONT", bytes); }
void soft_free(void* p) { FONT_blockfree(p); }

void* soft_create(int32_t width, int32_t height, int32_t type) {
  // Glyphs are read as 4-bit pixels: an atlas of fewer bits a pixel is
  // smaller than what would be read.
  if (SHAPE_typebits(static_cast<uint8_t>(type)) < 4) {
    KILN_ERROR("FONT - shape type 0x%02X has fewer than 4 bits a pixel, not supported by the software font driver\n",
               type & 255);
    return nullptr;
  }
  auto* r = static_cast<SoftFont*>(soft_alloc(sizeof(SoftFont)));
  if (!r) return nullptr;
  // Null pixels and table8 mean not loaded yet; FONT_drawtext tests for both.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->width = width;
  r->height = height;
  return r;
}

int32_t soft_load(void* record, const uint8_t* pixels, const uint32_t* ramp) {
  auto* r = static_cast<SoftFont*>(record);
  if (!r) return 0;
  r->pixels = pixels;
  r->depth = CurrentWindow.bits;
  std::memcpy(r->ramp, ramp, sizeof r->ramp);
  for (int i = 0; i < 16; ++i) {
    r->premul[i] = premultiply(ramp[i]);
    // Made from the premultiplied colour, not from the plain ramp.
    r->ramp16[i] = to565a(r->premul[i]);
  }
  // The table is built only if an 8-bit window is current during the load. FONT_drawtext refuses
  // to draw into such a window without it.
  if (r->depth <= 8) {
    if (!r->table8) r->table8 = static_cast<uint8_t*>(soft_alloc(kTableBytes));
    if (r->table8) fill_table8(r->table8, r->premul);
  }
  return 1;
}

void soft_destroy(void* record) {
  auto* r = static_cast<SoftFont*>(record);
  if (!r) return;
  if (g_current == r) g_current = nullptr;
  soft_free(r->table8);
  soft_free(r);
}

int32_t soft_select(void* record) {
  g_current = static_cast<SoftFont*>(record);
  return 1;
}

void blend8888(uint8_t* d, uint32_t e) {
  const uint32_t a = e >> 24;
  const uint32_t dv = SHAPE_rd32(d);
  // An opaque entry, or a destination with alpha 0, needs no mixing: the entry replaces the whole
  // pixel.
  if (a == 255 || (dv >> 24) == 0) {
    SHAPE_wr32(d, e);
    return;
  }
  if (a == 0) return;
  const uint32_t k = 255 - a;
  // Combines the two coverages: alpha 128 over alpha 128 gives 255 - 127 * 127 / 255 = 192.
  uint32_t out = (255 - (255 - (dv >> 24)) * k / 255) << 24;
  // The sum is capped at 255 so that a channel can't carry into its neighbour.
  for (int sh = 0; sh < 24; sh += 8)
    out |= std::min<uint32_t>(((e >> sh) & 255) + ((dv >> sh) & 255) * k / 256, 255) << sh;
  SHAPE_wr32(d, out);
}

// The fast loops: the glyph lies wholly inside the window's clip rectangle.
void copy_inside(const SoftFont& r, const uint8_t* src, int64_t srcpitch, int32_t bytes, int32_t rows, int32_t x,
                 int32_t y) {
  const DrawWindow& w = CurrentWindow;
  if (w.bits == 8) {
    // The last two arguments are the bytes to skip from the end of one row to the start of the
    // next, in the atlas and in the window; each source byte makes two window pixels.
    glyphspan4(r.table8, src, WINDOW_pixeladdr(x, y), bytes, rows, static_cast<int32_t>(srcpitch - bytes),
               w.pitch - 2 * bytes);
    return;
  }
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* s = src + row * srcpitch;
    uint8_t* d = WINDOW_pixeladdr(x, y + row);
    for (int32_t i = 0; i < 2 * bytes; ++i) {
      // The left pixel of a pair is in the high nibble. Value 0 is background and is not drawn.
      const int32_t n = (i & 1) ? s[i / 2] & 15 : s[i / 2] >> 4;
      if (w.bits == 16) {
        if (n) blend565a(d, r.ramp16[n]);
        d += 2;
      } else if (w.bits == 15) {
        if (n) blend1555(d, r.premul[n]);
        d += 2;
      } else {
        if (n) blend8888(d, r.premul[n]);
        d += 4;
      }
    }
  }
}

}  // namespace

const FontDriverOps FONT_softdriver = {soft_create, soft_load,     soft_destroy, soft_select,
                                       FONT_drawtext, soft_alloc, soft_free};

// Takes the plain ramp and premultiplies it here; the DTEX driver uses this to get the same table
// as the software font.
void FONT_build8bittable(uint8_t* table, const uint32_t* ramp) {
  uint32_t premul[16];
  for (int i = 0; i < 16; ++i) premul[i] = premultiply(ramp[i]);
  fill_table8(table, premul);
}

int32_t FONT_drawtext(int32_t quads, QuarryVertex* v, uint32_t*) {
  const DrawWindow& w = CurrentWindow;
  if (!w.pixels) {
    KILN_ERROR(
        "FONT_drawtext - Using software font driver to draw into a QUARRY window.\nEither call WINDOW_set, "
        "WINDOW_hidden, WINDOW_display, or install a QUARRY font driver\n");
    return 0;
  }
  if (!g_current || !g_current->pixels) return 0;
  const SoftFont& r = *g_current;
  if (w.bits <= 8 && !r.table8) {
    KILN_ERROR("FONT_drawtext - 8bit draws not initialized, Must call FONT_tupdate while 8bit WINDOW_set is active");
    return 0;
  }
  const int64_t pitch = (int64_t{r.width} + 1) / 2;
  for (int32_t qi = 0; qi < quads; ++qi) {
    const QuarryVertex* q = v + 4 * static_cast<int64_t>(qi);
    // Infinities and NaN become 0, and the clamp to a thousand million keeps the rounding in range
    // and the 64-bit sums below from overflowing.
    auto near = [](float f) { return std::isfinite(f) ? static_cast<int64_t>(std::lround(std::clamp(f, -1e9f, 1e9f))) : 0; };
    int64_t x = near(q[0].x), y = near(q[0].y), u = near(q[0].u), vv = near(q[0].v);
    // The size comes from the texture coordinates, not the screen corners, which is why glyphs are
    // never scaled.
    int64_t width = near(q[1].u - q[0].u), height = near(q[2].v - q[0].v);
    // The rectangle read from the atlas stays inside it.
    if (u < 0) width += u, x -= u, u = 0;
    // Cutting rows off the top moves the target down by as much: vv = -3, height 10, y 50 become
    // 0, 7 and 53.
    if (vv < 0) height += vv, y -= vv, vv = 0;
    width = std::min<int64_t>(width, r.width - u);
    height = std::min<int64_t>(height, r.height - vv);
    // Also catches a rectangle that starts beyond the atlas, since the cuts above then leave a
    // negative size.
    if (width <= 0 || height <= 0) continue;
    const int32_t bytes = static_cast<int32_t>((width + 1) / 2);
    const uint8_t* src = r.pixels + vv * pitch + u / 2;
    const int32_t rows = static_cast<int32_t>(height);
    // The loops write two pixels a byte, so an odd width writes one more.
    if (w.bits != 24 && x >= w.clipx0 && y >= w.clipy0 && x + 2 * bytes <= w.clipx1 && y + height <= w.clipy1) {
      copy_inside(r, src, pitch, bytes, rows, static_cast<int32_t>(x), static_cast<int32_t>(y));
      continue;
    }
    // The slow path tests each pixel against the clip rectangle, so glyphs cut by an edge are
    // drawn in part.
    for (int32_t row = 0; row < rows; ++row) {
      const uint8_t* s = src + row * pitch;
      for (int32_t i = 0; i < 2 * bytes; ++i) {
        const int32_t n = (i & 1) ? s[i / 2] & 15 : s[i / 2] >> 4;
        const int64_t px = x + i, py = y + row;
        if (n && px >= w.clipx0 && px < w.clipx1 && py >= w.clipy0 && py < w.clipy1)
          WINDOW_plotpixel(static_cast<int32_t>(px), static_cast<int32_t>(py), r.premul[n]);
      }
    }
  }
  return 1;
}
