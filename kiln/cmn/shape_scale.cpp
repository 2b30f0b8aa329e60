// Scaled, filtered and textured shape drawing; fixed-point angles.
#include "kiln/cmn/shape_scale.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/fixed.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/pixconv.h"

namespace {

// Shared by scaled() and buildcolumntable(), so either one overwrites the entries the other left.
// Both resize it before filling it, and a resize may move the storage.
std::vector<int32_t> g_columns;  // column table of the row writers
std::vector<uint32_t> g_rows;    // row-offset table
int64_t g_rowbytes = -1;         // row bytes the row table was built for
// Borrowed from the caller of setblendtable(), not copied: the rows must outlive their use. While
// it is null the translucent writer leaves the destination as it is.
const uint8_t* const* g_blend = nullptr;
uint8_t g_shade[256];
// False means g_shade holds no usable table yet; readers go through shade_start() first.
bool g_shadeset = false;

// The filter kernels' weights {w00, w01, w10, w11}, row fy, column fx.
constexpr uint8_t kKernels[64][4] = {
    {8, 0, 0, 0}, {7, 1, 0, 0}, {6, 2, 0, 0}, {5, 3, 0, 0}, {4, 4, 0, 0}, {3, 5, 0, 0}, {2, 6, 0, 0}, {1, 7, 0, 0},
    {7, 0, 1, 0}, {6, 1, 1, 0}, {5, 2, 1, 0}, {4, 3, 1, 0}, {4, 4, 0, 0}, {3, 4, 0, 1}, {2, 5, 0, 1}, {1, 6, 0, 1},
    {6, 0, 2, 0}, {5, 1, 2, 0}, {4, 2, 2, 0}, {4, 2, 1, 1}, {3, 3, 1, 1}, {2, 4, 1, 1}, {2, 4, 0, 2}, {1, 5, 0, 2},
    {5, 0, 3, 0}, {4, 1, 3, 0}, {4, 1, 2, 1}, {3, 2, 2, 1}, {2, 2, 2, 2}, {2, 3, 1, 2}, {1, 4, 1, 2}, {1, 4, 0, 3},
    {4, 0, 4, 0}, {4, 0, 4, 0}, {3, 1, 3, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 3, 1, 3}, {0, 4, 0, 4},
    {3, 0, 5, 0}, {3, 0, 4, 1}, {2, 1, 4, 1}, {2, 1, 3, 2}, {2, 2, 2, 2}, {1, 2, 2, 3}, {1, 2, 1, 4}, {0, 3, 1, 4},
    {2, 0, 6, 0}, {2, 0, 5, 1}, {2, 0, 4, 2}, {1, 1, 4, 2}, {1, 1, 3, 3}, {1, 1, 2, 4}, {0, 2, 2, 4}, {0, 2, 1, 5},
    {1, 0, 7, 0}, {1, 0, 6, 1}, {1, 0, 5, 2}, {1, 0, 4, 3}, {0, 0, 4, 4}, {0, 1, 3, 4}, {0, 1, 2, 5}, {0, 1, 1, 6},
};

void shade_start() {
  if (g_shadeset) return;
  // Until a table is set, shading keeps the destination index.
  for (int i = 0; i < 256; ++i) g_shade[i] = static_cast<uint8_t>(i);
  g_shadeset = true;
}

// One weighted part of a byte: 8 whole, 7 less an eighth, else halves,
// quarters and eighths by the weight's bits.
inline uint32_t part(uint32_t b, uint32_t w) {
  // Weight 8 needs its own case because the bit tests below look at 4, 2 and 1 and would give 0.
  // Weight 7 as b less an eighth loses less to truncation: for 255 it gives 224, where the three
  // shifts would give 127 + 63 + 31 = 221.
  if (w == 8) return b;
  if (w == 7) return b - (b >> 3);
  return ((w & 4) ? b >> 1 : 0) + ((w & 2) ? b >> 2 : 0) + ((w & 1) ? b >> 3 : 0);
}

// Blends the four bytes of a pixel separately, so alpha is weighted like the colours. The weights
// of a kernel add up to 8 and part() mostly rounds down, so a sum stays within 255 (weights 7 and
// 1 on 255 give 224 + 31 = 255) and nothing carries into the next byte.
uint32_t blend4(const uint32_t px[4], const uint8_t* w) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
      if (w[k]) sum += part((px[k] >> sh) & 255, w[k]);
    }
    out |= (sum & 255) << sh;
  }
  return out;
}

// Goes through memcpy because the address need not be 4-byte aligned.
inline uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Bytes a pixel takes in the current window: 1, 2 or 4; 0 for a window the
// writers cannot address (no pixels, 24 bits, fewer than 8 bits).
int window_pixelbytes(const char* caller) {
  const DrawWindow& w = CurrentWindow;
  if (!w.pixels) {
    KILN_ERROR("%s - THE WINDOW HAS NO PIXEL MEMORY\n", caller);
    return 0;
  }
  // The storage size decides, not the colour depth, so a window whose bits is 15 still counts as
  // two bytes a pixel.
  if (w.storagebits == 8 || w.storagebits == 16 || w.storagebits == 32) return w.storagebits / 8;
  KILN_ERROR("%s - %d BIT WINDOWS ARE NOT SUPPORTED\n", caller, static_cast<int>(w.bits));
  return 0;
}

// The visible run of a span [start, start + size) against [lo, hi): first
// visible index from the start and the count.
bool visible_run(int64_t start, int64_t size, int32_t lo, int32_t hi, int64_t* skip, int64_t* count) {
  // In 64 bits start + size cannot overflow. Start -3, size 10 against [0, 5) gives a = 0 and b =
  // 5, so skip 3 and count 5. When nothing is visible the outputs are left unset, so callers must
  // test the result first.
  const int64_t a = start < lo ? lo : start;
  const int64_t b = start + size > hi ? hi : start + size;
  if (a >= b) return false;
  *skip = a - start;
  *count = b - a;
  return true;
}

// Shared body of the six scaled draws. It unpacks the shape, brings its pixels to the window's
// type (by a lookup at draw time or a converted copy), clips the target rectangle, works out the
// source column of each visible pixel once, then copies row by row through that column table.
void scaled(const Shape* shape, int32_t x, int32_t y, int32_t w, int32_t h, bool transparent) {
  const char* caller = transparent ? "SHAPE_drawscaledtransparent" : "SHAPE_drawscaled";
  if (!shape || w == 0 || h == 0) return;
  const int bytes = window_pixelbytes(caller);
  if (!bytes) return;
  const DrawWindow& win = CurrentWindow;
  // The result may be the shape itself; the frees below compare the two pointers so that a
  // caller's shape is not released.
  Shape* unpacked = SHAPE_unpack(shape);
  if (!unpacked) return;
  const Shape* src = unpacked;
  Shape* converted = nullptr;
  uint16_t lookup[256];
  bool uselookup = false;
  if (SHAPE_type(src) != win.type) {
    // The lookup spares a converted copy and keeps the source as indices, so transparency can
    // still be tested as index 255 rather than by colour.
    if (SHAPE_bitdepth(src) == 8 && bytes == 2) {
      // 8-bit pixels into a 15/16-bit window go through a 16-bit lookup.
      if (win.type == SHAPE_TYPE_4444) {
        uint32_t argb[256];
        const uint32_t* clut = getclutptr(src, argb);
        for (int i = 0; i < 256; ++i) lookup[i] = static_cast<uint16_t>(ARGB_to4444(clut[i]));
      } else {
        uint16_t t565[256];
        const uint16_t* clut = getclut16ptr(src, t565);
        for (int i = 0; i < 256; ++i) {
          const uint32_t c = clut[i];
          // Repacks 5-6-5 as 1-5-5-5 with the top bit set, dropping the lowest green bit: 0xF800
          // becomes 0x8000 | 31 << 10 = 0xFC00. The value 0 stays 0.
          lookup[i] = win.bits == 15 ? static_cast<uint16_t>(c == 0 ? 0
                                                              : 0x8000u | (c >> 11) << 10 |
                                                                    ((c >> 6) & 31) << 5 | (c & 31))
                                     : static_cast<uint16_t>(c);
        }
      }
      uselookup = true;
    } else {
      converted = SHAPE_converttype(src, win.type, 0, transparent ? 1 : 0);
      if (!converted) {
        // An unpacked copy is owned here and has to be released on this early exit as well.
        if (unpacked != shape) MEM_free(unpacked);
        return;
      }
      src = converted;
    }
  }
  const int64_t sw = SHAPE_width(src), sh = SHAPE_height(src);
  // Widened before the negation, since the lowest int32_t has no positive counterpart in 32 bits.
  const int64_t aw = w < 0 ? -int64_t{w} : w, ah = h < 0 ? -int64_t{h} : h;
  int64_t skipx, countx, skipy, county;
  if (sw > 0 && sh > 0 && visible_run(x, aw, win.clipx0, win.clipx1, &skipx, &countx) &&
      visible_run(y, ah, win.clipy0, win.clipy1, &skipy, &county)) {
    // The steps are 16.16 and take the sign of w and h. Starting half a step in samples at the
    // centre of each drawn pixel: 4 source columns drawn 8 wide step by 0.5 from 0.25 and give
    // 0,0,1,1,2,2,3,3. With w = -8 the start is 4 - 0.25 = 3.75 and the same columns come out in
    // reverse.
    const int64_t xstep = (sw << 16) / w, ystep = (sh << 16) / h;
    int64_t u = xstep / 2 + (w < 0 ? sw << 16 : 0);
    int64_t v = ystep / 2 + (h < 0 ? sh << 16 : 0);
    // Steps over the clipped part, so a partly hidden picture keeps the same sampling as a whole
    // one.
    u += skipx * xstep;
    v += skipy * ystep;
    g_columns.resize(static_cast<size_t>(countx) + 1);
    for (int64_t i = 0; i < countx; ++i) {
      int64_t c = (u + i * xstep) >> 16;
      g_columns[static_cast<size_t>(i)] = static_cast<int32_t>(c < 0 ? 0 : c >= sw ? sw - 1 : c);
    }
    const int64_t srcrow = SHAPE_rowbytes(src);
    // With the lookup the source still has one byte a pixel, although the window has two.
    const int sbytes = uselookup ? 1 : bytes;
    const int32_t* cols = g_columns.data();
    for (int64_t r = 0; r < county; ++r, v += ystep) {
      int64_t sr = v >> 16;
      sr = sr < 0 ? 0 : sr >= sh ? sh - 1 : sr;
      const uint8_t* s = SHAPE_pixels(src) + sr * srcrow;
      uint8_t* d = WINDOW_pixeladdr(static_cast<int32_t>(x + skipx), static_cast<int32_t>(y + skipy + r));
      if (uselookup) {
        for (int64_t i = 0; i < countx; ++i) {
          const uint8_t idx = s[cols[i]];
          // Tested on the index before the lookup, because a palette colour may map to any 16-bit
          // value.
          if (transparent && idx == 255) continue;
          std::memcpy(d + i * 2, &lookup[idx], 2);
        }
      } else if (sbytes == 1) {
        for (int64_t i = 0; i < countx; ++i) {
          const uint8_t p = s[cols[i]];
          if (!transparent || p != 255) d[i] = p;
        }
      } else if (sbytes == 2) {
        for (int64_t i = 0; i < countx; ++i) {
          uint16_t p;
          std::memcpy(&p, s + cols[i] * 2, 2);
          if (!transparent || p != 0) std::memcpy(d + i * 2, &p, 2);
        }
      } else {
        for (int64_t i = 0; i < countx; ++i) {
          const uint32_t p = rd32(s + cols[i] * 4);
          if (!transparent || p != 0) std::memcpy(d + i * 4, &p, 4);
        }
      }
    }
  }
  MEM_free(converted);
  if (unpacked != shape) MEM_free(unpacked);
}

// Scaled hot spot of a centred draw.
int32_t scaled_hot(int32_t hot, int32_t size, int32_t drawn) {
  if (size <= 0) return 0;
  // Multiplies before dividing, in 64 bits, to keep the precision: hot spot 10 of a 40-wide shape
  // drawn 20 wide is 10 * 20 / 40 = 5.
  return static_cast<int32_t>(int64_t{hot} * drawn / size);
}

}  // namespace

void SHAPE_drawscaled(const Shape* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  scaled(s, x, y, w, h, false);
}
void SHAPE_drawscaledtransparent(const Shape* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  scaled(s, x, y, w, h, true);
}
void SHAPE_drawscaledcentred(const Shape* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Needed here because the hot spot is read before scaled() makes its own null test.
  if (!s) return;
  scaled(s, x - scaled_hot(SHAPE_hotx(s), SHAPE_width(s), w), y - scaled_hot(SHAPE_hoty(s), SHAPE_height(s), h),
         w, h, false);
}
void SHAPE_drawscaledtransparentcentred(const Shape* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!s) return;
  scaled(s, x - scaled_hot(SHAPE_hotx(s), SHAPE_width(s), w), y - scaled_hot(SHAPE_hoty(s), SHAPE_height(s), h),
         w, h, true);
}
void SHAPE_drawscaledat(const Shape* s, int32_t w, int32_t h) {
  if (s) scaled(s, SHAPE_posx(s), SHAPE_posy(s), w, h, false);
}
void SHAPE_drawscaledtransparentat(const Shape* s, int32_t w, int32_t h) {
  if (s) scaled(s, SHAPE_posx(s), SHAPE_posy(s), w, h, true);
}

// ---- Tables ---------------------------------------------------------------------

void buildcolumntable(int32_t u, int32_t v, int32_t ustep, int32_t vstep, int32_t rowlength, int32_t count) {
  // A count of 0 or less leaves the previous table in place.
  if (count <= 0) return;
  g_columns.resize(static_cast<size_t>(count) + 1);
  int64_t uu = u, vv = v;
  for (int32_t i = 0; i < count; ++i, uu += ustep, vv += vstep) {
    // Entries are pixel offsets, not bytes, and are not clamped, so the caller must keep u and v
    // inside the source. With u = ustep = 0x8000 and v = vstep = 0 the entries run 0, 1, 1, 2; a v
    // of 0x10000 with rowlength 320 adds 320 to each.
    g_columns[static_cast<size_t>(i)] = static_cast<int32_t>((vv >> 16) * rowlength + (uu >> 16));
  }
}
// The pointer holds until the next scaled draw, buildcolumntable() or SCALE_reset(), which may
// move or refill the table.
const int32_t* SCALE_columntable() { return g_columns.data(); }

const uint32_t* SHAPE_rowtable(const Shape* shape) {
  // A null shape returns the table as it stands, without building anything.
  if (!shape) return g_rows.data();
  const int64_t rb = SHAPE_rowbytes(shape);
  const int64_t rows = SHAPE_height(shape) > 0 ? SHAPE_height(shape) : 0;
  // Offsets depend on the row bytes alone, so a change discards them all. Otherwise the table just
  // grows: after a 100-row shape, a 150-row one with equal row bytes appends 50 entries. Growing
  // may move the storage, so an earlier pointer must not be kept across calls.
  if (rb != g_rowbytes) {
    g_rows.clear();
    g_rowbytes = rb;
  }
  for (int64_t i = static_cast<int64_t>(g_rows.size()); i < rows; ++i) {
    g_rows.push_back(static_cast<uint32_t>(i * rb));
  }
  return g_rows.data();
}

void setblendtable(const uint8_t* const* rows) { g_blend = rows; }

void SCALE_row8(int32_t writer, uint8_t* d, const uint8_t* s, const int32_t* cols, int32_t n) {
  // Before this first runs g_shade is all zeros, which would turn shaded pixels into index 0.
  shade_start();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t p = s[cols[i]];
    switch (writer) {
      case SCALEW_REMAP: d[i] = RemapTable[p]; break;
      case SCALEW_REMAPTRANSPARENT:
        // Transparency is judged after the remap: a source 255 that maps to 7 is drawn, and an
        // index that maps to 255 is skipped.
        p = RemapTable[p];
        if (p != 255) d[i] = p;
        break;
      case SCALEW_REMAPSHADE:
        // The remapped index goes on into the shade case, so 254 and 255 keep their special
        // meaning there as results of the remap.
        p = RemapTable[p];
        [[fallthrough]];
      case SCALEW_SHADE:
        if (p < 254) d[i] = p;
        else if (p == 254) d[i] = g_shade[d[i]];
        break;
      case SCALEW_TRANSLUCENT:
        if (g_blend && g_blend[p]) d[i] = g_blend[p][d[i]];
        break;
      // An unknown writer ends the row at its first pixel, with nothing written.
      default: return;
    }
  }
}

void SCALE_rowshaded16(uint16_t* d, const uint8_t* s, const int32_t* cols, int32_t n, bool is555) {
  // After a shift, the lowest bits of one colour field land in the top of the field below; the
  // masks clear them. In 5-6-5, 0x7BEF clears bits 15, 10 and 4, and 0x39E7 the top two bits of
  // each field. For 0xFFFF, code 254 gives 0x7BEF and code 253 gives 0xFFFF - 0x39E7 = 0xC618,
  // with no borrow between fields.
  const uint16_t half = is555 ? 0x3DEF : 0x7BEF, quarter = is555 ? 0x1CE7 : 0x39E7;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t p = s[cols[i]];
    if (p <= 252) d[i] = PaletteLookup16[p];
    else if (p == 253) d[i] = static_cast<uint16_t>(d[i] - ((d[i] >> 2) & quarter));
    else if (p == 254) d[i] = static_cast<uint16_t>((d[i] >> 1) & half);
  }
}

// The masks keep the index within the 64 kernels for any input, so callers may pass a coordinate
// shifted right by 13 with its whole part still on it. u = 0x6000 is 3/8 of a pixel: fx = 3, and
// with fy = 0 the weights are {5, 3, 0, 0}.
const uint8_t* SCALE_kernel(int32_t fy, int32_t fx) { return kKernels[((fy & 7) << 3) | (fx & 7)]; }

uint32_t bilinear32(const uint8_t* p, int32_t u, int32_t v, int64_t pitch) {
  // Only the fractions of u and v count here; p must already point at the whole pixel. With fx = 0
  // both right-hand weights are 0, and with fy = 0 both lower ones, so exact positions on the last
  // column or row read nothing beyond it.
  const uint8_t* w = SCALE_kernel(v >> 13, u >> 13);
  uint32_t px[4] = {rd32(p), 0, 0, 0};
  if (w[1]) px[1] = rd32(p + 4);
  if (w[2]) px[2] = rd32(p + pitch);
  if (w[3]) px[3] = rd32(p + pitch + 4);
  return blend4(px, w);
}

uint32_t bilinear8(const uint8_t* p, int32_t u, int32_t v, int64_t pitch, const uint32_t* palette) {
  const uint8_t* w = SCALE_kernel(v >> 13, u >> 13);
  // Indices are turned into colours before blending, since an average of two indices has no
  // meaning as a colour.
  uint32_t px[4] = {palette[p[0]], 0, 0, 0};
  if (w[1]) px[1] = palette[p[1]];
  if (w[2]) px[2] = palette[p[pitch]];
  if (w[3]) px[3] = palette[p[pitch + 1]];
  return blend4(px, w);
}

void blendindex(uint8_t* pixel, uint32_t c) {
  const uint32_t alpha = c >> 24;
  if (alpha == 0) return;
  if (alpha == 255) {
    *pixel = static_cast<uint8_t>(ARGB_toindex(c));
    return;
  }
  // The destination's share in 16.16; 257 stretches alpha 255 to 65535. The source channels are
  // added whole, only the destination is weighted. Alpha 128 gives 32640, so a destination channel
  // of 200 contributes 99 plus 1 from rounding, and a source channel of 64 makes it 164.
  const uint32_t a = 0x10000 - alpha * 257;
  const uint32_t d = CurrentPalette[*pixel];
  uint32_t out = c & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    const uint32_t prod = ((d >> sh) & 255) * a;
    // Adding bit 15 of the product rounds to nearest instead of down.
    uint32_t ch = ((c >> sh) & 255) + (prod >> 16) + ((prod >> 15) & 1);
    // The sum can pass 255 and is capped, or it would spill into the next channel.
    out |= (ch > 255 ? 255 : ch) << sh;
  }
  *pixel = static_cast<uint8_t>(ARGB_toindex(out));
}

// ---- Filtered draw ----------------------------------------------------------------

void SHAPE_drawfiltered(const Shape* shape, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!shape) return;
  if (!window_pixelbytes("SHAPE_drawfiltered")) return;
  const DrawWindow& win = CurrentWindow;
  Shape* converted = nullptr;
  const Shape* src = shape;
  // Blending needs full colour channels, so even a shape that matches an 8 or 16-bit window is
  // converted.
  if (SHAPE_type(shape) != SHAPE_TYPE_8888) {
    converted = SHAPE_converttodepth(shape, 32);
    if (!converted) return;
    src = converted;
  }
  const int64_t sw = SHAPE_width(src), sh = SHAPE_height(src);
  const bool mirrorx = w < 0, mirrory = h < 0;
  int64_t aw = mirrorx ? -int64_t{w} : w, ah = mirrory ? -int64_t{h} : h;
  // Horizontal magnification in 16.16, taken before the minimum size is applied. A 200-wide shape
  // drawn 2 wide gives 131072 / 200 = 655 and draws nothing; 3 wide gives 983 and passes. The
  // height takes no part in this test.
  const int64_t mag = sw > 0 ? (aw << 16) / sw : 0;
  // At least 2, because the steps below divide by aw - 1 and ah - 1.
  if (aw < 2) aw = 2;
  if (ah < 2) ah = 2;
  int64_t skipx, countx, skipy, county;
  if (mag > 655 && sh > 0 && visible_run(x, aw, win.clipx0, win.clipx1, &skipx, &countx) &&
      visible_run(y, ah, win.clipy0, win.clipy1, &skipy, &county)) {
    // Taken from src, not shape: a converted copy has its own row bytes.
    const uint32_t* rows = SHAPE_rowtable(src);
    // FIXED_recip(mag) is the number of source pixels per drawn pixel; half of it less half a
    // pixel is the inset of the first sample. Drawing 8 columns as 4 gives 1 - 0.5 = 0.5, so the
    // samples sit at 0.5, 2.5, 4.5 and 6.5. Enlarging gives a negative inset, which becomes 0. The
    // same inset, found from the width, serves both axes.
    int64_t m = FIXED_recip(static_cast<int32_t>(mag > INT32_MAX ? INT32_MAX : mag)) / 2 - 0x8000;
    if (m < 0) m = 0;
    int64_t u0 = m, u1 = (sw << 16) - m - 0x10000;
    int64_t v0 = m, v1 = (sh << 16) - m - 0x10000;
    // For sources smaller than the inset these limits fold both ends onto one position inside the
    // picture, before mirroring swaps them.
    if (u1 < 0) u1 = 0;
    if (v1 < 0) v1 = 0;
    if (u0 > u1) u0 = u1;
    if (v0 > v1) v0 = v1;
    if (mirrorx) std::swap(u0, u1);
    if (mirrory) std::swap(v0, v1);
    // The first and last drawn pixels land exactly on the two ends, hence one step fewer than
    // pixels. After a swap the step is negative and the picture runs backwards.
    const int64_t ustep = (u1 - u0) / (aw - 1), vstep = (v1 - v0) / (ah - 1);
    const int64_t pitch = sw * 4;
    const int64_t umax = (sw - 1) << 16, vmax = (sh - 1) << 16;
    int64_t v = v0 + skipy * vstep;
    for (int64_t r = 0; r < county; ++r, v += vstep) {
      const int64_t vv = v < 0 ? 0 : v > vmax ? vmax : v;
      int64_t u = u0 + skipx * ustep;
      const int32_t py = static_cast<int32_t>(y + skipy + r);
      for (int64_t i = 0; i < countx; ++i, u += ustep) {
        const int64_t uu = u < 0 ? 0 : u > umax ? umax : u;
        const int64_t col = uu >> 16, row = vv >> 16;
        // At the last column or row the neighbour is the edge pixel itself.
        const uint8_t* p = SHAPE_pixels(src) + rows[row] + col * 4;
        uint32_t px[4];
        const uint8_t* k = SCALE_kernel(static_cast<int32_t>(vv >> 13), static_cast<int32_t>(uu >> 13));
        const int64_t dx = col + 1 < sw ? 4 : 0, dy = row + 1 < sh ? pitch : 0;
        px[0] = rd32(p);
        px[1] = k[1] ? rd32(p + dx) : 0;
        px[2] = k[2] ? rd32(p + dy) : 0;
        px[3] = k[3] ? rd32(p + dy + dx) : 0;
        const uint32_t sample = blend4(px, k);
        const int32_t pxx = static_cast<int32_t>(x + skipx + i);
        switch (win.type) {
          // The loops cover just the clipped run, so the address lies inside the clip rectangle
          // and needs no further check.
          case SHAPE_TYPE_565: blend565(WINDOW_pixeladdr(pxx, py), sample); break;
          case SHAPE_TYPE_1555: blend1555(WINDOW_pixeladdr(pxx, py), sample); break;
          case SHAPE_TYPE_8: blendindex(WINDOW_pixeladdr(pxx, py), sample); break;
          default: WINDOW_plotpixel(pxx, py, sample);
        }
      }
    }
  }
  MEM_free(converted);
}

// ---- Textured triangle ------------------------------------------------------------

void SHAPE_drawtexturedtri(const Shape* shape, int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t u2,
                           int32_t v2, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!shape) return;
  const int bytes = window_pixelbytes("SHAPE_drawtexturedtri");
  if (!bytes) return;
  const DrawWindow& win = CurrentWindow;
  // No conversion is made: the pixels are copied as raw bytes of the window's size.
  if (SHAPE_type(shape) != win.type) {
    KILN_ERROR("SHAPE_drawtexturedtri - SHAPE TYPE $%02x IS NOT THE WINDOW'S $%02x\n", SHAPE_type(shape), win.type);
    return;
  }
  const int64_t sw = SHAPE_width(shape), shh = SHAPE_height(shape);
  if (sw <= 0 || shh <= 0) return;
  // Coordinates beyond the largest shape or window cannot be drawn; keeping
  // them below 2^15 keeps every 16.16 product inside 64 bits.
  for (int32_t c : {u0, v0, u1, v1, u2, v2, x0, y0, x1, y1, x2, y2}) {
    if (c < -32767 || c > 32767) return;
  }
  // A vertex in 16.16, moved by 0x8000 to the pixel's centre. Position and texture coordinate sit
  // in one struct so that the sort below moves them together.
  struct V {
    int64_t x, y, u, v;
  } p[3] = {{int64_t{x0} * 65536 + 0x8000, int64_t{y0} * 65536 + 0x8000, int64_t{u0} * 65536 + 0x8000,
             int64_t{v0} * 65536 + 0x8000},
            {int64_t{x1} * 65536 + 0x8000, int64_t{y1} * 65536 + 0x8000, int64_t{u1} * 65536 + 0x8000,
             int64_t{v1} * 65536 + 0x8000},
            {int64_t{x2} * 65536 + 0x8000, int64_t{y2} * 65536 + 0x8000, int64_t{u2} * 65536 + 0x8000,
             int64_t{v2} * 65536 + 0x8000}};
  // Three exchanges order the vertices by y. The edge from p[0] to p[2] is then the long one, and
  // p[1] splits the triangle into an upper and a lower half.
  if (p[1].y < p[0].y) std::swap(p[0], p[1]);
  if (p[2].y < p[1].y) std::swap(p[1], p[2]);
  if (p[1].y < p[0].y) std::swap(p[0], p[1]);
  const int64_t height = p[2].y - p[0].y;
  // Also keeps the divisions by height below from dividing by zero.
  if (height <= 0xFFFF) return;
  // Horizontal distance of the middle vertex from the long edge.
  const int64_t longx = p[0].x + (p[2].x - p[0].x) * (p[1].y - p[0].y) / height;
  int64_t span = p[1].x - longx;
  const bool midright = span > 0;
  if (span < 0) span = -span;
  // The lower limit of one pixel keeps the gradient divisors from being 0; the upper one refuses
  // triangles 1536 pixels or more across.
  if (span < 0x10000 || span > 0x5FFFFFF) return;
  // Affine gradients of u and v along a row.
  const int64_t longu = p[0].u + (p[2].u - p[0].u) * (p[1].y - p[0].y) / height;
  const int64_t longv = p[0].v + (p[2].v - p[0].v) * (p[1].y - p[0].y) / height;
  // The divisor keeps its sign, so the gradient is per pixel to the right whichever side p[1] is
  // on. 8 source pixels over a span of 16 give 0x8000. One gradient serves all rows because the
  // mapping is affine.
  const int64_t dudx = ((p[1].u - longu) << 16) / (p[1].x - longx);
  const int64_t dvdx = ((p[1].v - longv) << 16) / (p[1].x - longx);
  const int64_t srow = SHAPE_rowbytes(shape);
  // Both ends are rounded up and the end is excluded: vertices in rows 10 and 20 lie at 10.5 and
  // 20.5, so rows 11 to 20 are drawn.
  const int64_t ystart = (p[0].y + 0xFFFF) >> 16, yend = (p[2].y + 0xFFFF) >> 16;
  for (int64_t row = ystart; row < yend; ++row) {
    // Each row is worked out from the vertices and carries nothing over, so rows may be skipped
    // freely.
    if (row < win.clipy0 || row >= win.clipy1) continue;
    const int64_t cy = row << 16;
    // The long edge and the short edge of this half.
    const int64_t lx = p[0].x + (p[2].x - p[0].x) * (cy - p[0].y) / height;
    const int64_t lu = p[0].u + (p[2].u - p[0].u) * (cy - p[0].y) / height;
    const int64_t lv = p[0].v + (p[2].v - p[0].v) * (cy - p[0].y) / height;
    // Rows above the middle vertex use the short edge p[0] to p[1], the others p[1] to p[2].
    const V& a = cy < p[1].y ? p[0] : p[1];
    const V& b = cy < p[1].y ? p[1] : p[2];
    if (b.y == a.y) continue;
    const int64_t sx = a.x + (b.x - a.x) * (cy - a.y) / (b.y - a.y);
    int64_t left = midright ? lx : sx, right = midright ? sx : lx;
    int64_t xa = left >> 16, xb = right >> 16;
    // u, v at the left edge: along the long edge, moved by the gradient when
    // the long edge is on the right.
    int64_t su = lu + ((left - lx) * dudx >> 16), sv = lv + ((left - lx) * dvdx >> 16);
    // Clipping on the left has to advance u and v by the pixels cut off, or the texture would
    // slide with the clip edge. Clipping on the right needs no such step.
    if (xa < win.clipx0) {
      su += (win.clipx0 - xa) * dudx;
      sv += (win.clipx0 - xa) * dvdx;
      xa = win.clipx0;
    }
    if (xb > win.clipx1) xb = win.clipx1;
    // An empty run gets a null address, which the loop below then never uses.
    uint8_t* d = xa < xb ? WINDOW_pixeladdr(static_cast<int32_t>(xa), static_cast<int32_t>(row)) : nullptr;
    for (int64_t xx = xa; xx < xb; ++xx, su += dudx, sv += dvdx) {
      int64_t uu = su >> 16, vv = sv >> 16;
      // Rounding at the edges can step slightly outside the source, so both coordinates are
      // clamped to it.
      uu = uu < 0 ? 0 : uu >= sw ? sw - 1 : uu;
      vv = vv < 0 ? 0 : vv >= shh ? shh - 1 : vv;
      std::memcpy(d + (xx - xa) * bytes, SHAPE_pixels(shape) + vv * srow + uu * bytes, static_cast<size_t>(bytes));
    }
  }
}

// ---- Flip ---------------------------------------------------------------------------

void SHAPE_horizflip(Shape* shape) {
  if (!shape) return;
  const uint8_t type = SHAPE_type(shape);
  // The swap below needs pixels at fixed offsets of whole bytes, which packed rows and pixels
  // under 8 bits do not offer.
  if (type & SHAPE_PACKED) {
    KILN_ERROR("SHAPE_horizflip - CAN NOT FLIP PACKED SHAPES. PACKTYPE %02x\n", type);
    return;
  }
  const int32_t bits = SHAPE_bitdepth(shape);
  if (bits < 8) {
    KILN_ERROR("SHAPE_horizflip - CAN NOT FLIP %d BIT SHAPES.\n", bits);
    return;
  }
  // Rounds the depth up to even before dividing, so 15 bits count as 2 bytes; 8, 16, 24 and 32
  // give 1, 2, 3 and 4, which fits tmp.
  const int64_t size = ((bits + 1) & ~1) / 8, width = SHAPE_width(shape), rb = SHAPE_rowbytes(shape);
  uint8_t tmp[4];
  for (int64_t r = 0; r < SHAPE_height(shape); ++r) {
    uint8_t* row = SHAPE_pixels(shape) + r * rb;
    // The indices meet in the middle, so the centre pixel of an odd width stays put.
    for (int64_t a = 0, b = width - 1; a < b; ++a, --b) {
      std::memcpy(tmp, row + a * size, static_cast<size_t>(size));
      std::memcpy(row + a * size, row + b * size, static_cast<size_t>(size));
      std::memcpy(row + b * size, tmp, static_cast<size_t>(size));
    }
  }
  // Written straight into the shape's own bytes. With width 32, hot spot 10 becomes 22, and a
  // second flip brings back 10.
  SHAPE_wr16(SHAPE_bytes(shape) + 8, static_cast<int32_t>(width - SHAPE_hotx(shape)));
}

// ---- Shade table ----------------------------------------------------------------------

void SHADE_set(const uint8_t* table) {
  if (!table) return;
  // Copied, so the caller may release its table afterwards. All 256 entries are replaced, which is
  // why shade_start() is not needed first.
  std::memcpy(g_shade, table, 256);
  g_shadeset = true;
}
void SHADE_get(uint8_t* table) {
  shade_start();
  if (table) std::memcpy(table, g_shade, 256);
}
void SHADE_setpart(int32_t first, int32_t count, const uint8_t* bytes) {
  // Runs first so that entries outside the given part hold the identity table or the one set
  // earlier.
  shade_start();
  if (!bytes || first < 0 || first > 255 || count <= 0) return;
  // A part running past the end is cut short: first 250 with count 20 copies 6 bytes.
  if (count > 256 - first) count = 256 - first;
  std::memcpy(g_shade + first, bytes, static_cast<size_t>(count));
}

// ---- Fixed-point angles ------------------------------------------------------------------

namespace {
// Entry i is the angle whose tangent is i / 256, in 65536ths of a turn, from 0 up to 8192 (an
// eighth of a turn) at i = 256. Built on the first FIXED_atan2() call and kept.
int32_t g_atan[258];
bool g_atanbuilt = false;
void build_atan() {
  if (g_atanbuilt) return;
  for (int i = 0; i <= 256; ++i) {
    g_atan[i] = static_cast<int32_t>(std::lround(std::atan(i / 256.0) * 32768.0 / 3.14159265358979323846));
  }
  g_atan[257] = 8192;
  g_atanbuilt = true;
}
}  // namespace

// Reduces the angle to the first eighth of a turn by dividing the smaller magnitude by the larger,
// looks that up, then unfolds it by octant. For y = 1, x = 2 the ratio is one half, k = 128 and
// the result 4836; for y = 2, x = 1 it is 0x4000 - 4836 = 11548.
int32_t FIXED_atan2(int32_t y, int32_t x) {
  build_atan();
  const int64_t ay = y < 0 ? -int64_t{y} : y, ax = x < 0 ? -int64_t{x} : x;
  int32_t base;
  int code = (x < 0 ? 2 : 0) + (y < 0 ? 4 : 0);
  // Equal magnitudes are taken apart because (0, 0) would divide by zero and a ratio of exactly 1
  // would not fit below 2^32, the range that keeps k at 255 or less.
  if (ay == ax) {
    base = 0x2000;
  } else {
    if (ay > ax) code += 1;
    const uint64_t mn = static_cast<uint64_t>(ay < ax ? ay : ax), mx = static_cast<uint64_t>(ay < ax ? ax : ay);
    const uint64_t ratio = (mn << 32) / mx;
    // The top 8 bits of the ratio pick the entry and the next 16 interpolate toward the one after
    // it.
    const uint64_t k = ratio >> 24;
    base = g_atan[k] + static_cast<int32_t>((int64_t{g_atan[k + 1] - g_atan[k]} *
                                             static_cast<int64_t>((ratio >> 8) & 0xFFFF)) >> 16);
  }
  // Bit 0 of the code means steeper than 45 degrees, bit 1 a negative x, bit 2 a negative y.
  // Results run from -0x8000 to 0x8000, and both ends stand for the half turn.
  switch (code) {
    case 0: return base;
    case 1: return 0x4000 - base;
    case 2: return 0x8000 - base;
    case 3: return base + 0x4000;
    case 4: return -base;
    case 5: return base - 0x4000;
    case 6: return base - 0x8000;
    default: return -base - 0x4000;
  }
}

int32_t FIXED_sin16(int32_t a) {
  // The low 6 bits are what the 1024-step table cannot express. They are turned into radians
  // scaled by 2^23, using 0x6487E, which is 2 pi in 16.16.
  const int32_t frac = static_cast<int32_t>(((a & 63) * 0x6487E) >> 9);
  // First-order step: sin(t + d) is close to sin t + d * cos t. Dropping 2 bits of the cosine
  // keeps the product in 32 bits, at most 16384 * 50667 = 830128128, and the shift by 21 returns
  // it to 16.16.
  return FIXED_sin(a >> 6) + (((FIXED_cos(a >> 6) >> 2) * frac) >> 21);
}
int32_t FIXED_cos16(int32_t a) {
  const int32_t frac = static_cast<int32_t>(((a & 63) * 0x6487E) >> 9);
  // Same step as the sine, with the sign turned because the cosine's slope is minus the sine.
  return FIXED_cos(a >> 6) + (((-FIXED_sin(a >> 6) >> 2) * frac) >> 21);
}
int64_t FIXED_recip(int32_t a) { return a == 0 ? 0 : (int64_t{1} << 32) / a; }
int32_t FIXED_div16(int32_t a, int32_t b) {
  // Only the intermediate is 64 bits wide; the quotient must fit 32 bits for the result to be
  // meaningful. 1 over 2 gives 0x8000.
  return b == 0 ? 0 : static_cast<int32_t>((int64_t{a} << 16) / b);
}
int32_t FIXED_muldiv(int32_t a, int32_t b, int32_t c) {
  return c == 0 ? 0 : static_cast<int32_t>(int64_t{a} * b / c);
}

void SCALE_reset() {
  g_columns.clear();
  g_rows.clear();
  g_rowbytes = -1;
  g_blend = nullptr;
  // Cleared before shade_start(), which would otherwise return at once and keep the old table. The
  // arctangent table is left alone, as its contents do not change.
  g_shadeset = false;
  shade_start();
}
