// Pixel formats, row converters, whole-shape and texel conversions.
#include "kiln/cmn/pixconv.h"

#include <cstdio>
#include <cstring>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/palette.h"

// The palette conversions prepare these tables before they run an indexed row, and the row
// converters take no palette argument. One conversion's setup therefore replaces the last one's.
uint32_t PaletteLookup[256];
uint16_t PaletteLookup16[256];
// Points at CurrentPalette itself or at PaletteLookup. In the first case a later palette change
// shows through without a new setup.
const uint32_t* ClutPointer = CurrentPalette;

namespace {

// ---- Little-endian pixel access ---------------------------------------------
inline uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// The low byte comes first, so a 24-bit pixel lies in memory as blue, green, red.
inline uint32_t rd24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline uint32_t rd32(const uint8_t* p) { return SHAPE_rd32(p); }
inline void wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void wr24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); }
inline void wr32(uint8_t* p, uint32_t v) { SHAPE_wr32(p, v); }

// Repeats the top bits in the low ones so that full scale stays full: 31 gives 255, 16 gives 132.
inline uint32_t x5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t x6(uint32_t v) { return (v << 2) | (v >> 4); }

// The word 0 is the transparent key and becomes ARGB 0; any other word is opaque, so 0xF800 gives
// 0xFFFF0000. The input must fit in 16 bits because red is not masked.
uint32_t argb_from565(uint32_t p) {
  if (p == 0) return 0;
  return 0xFF000000u | x5(p >> 11) << 16 | x6((p >> 5) & 63) << 8 | x5(p & 31);
}
uint32_t argb_from1555(uint32_t p) {
  if (p == 0) return 0;
  return ((p & 0x8000) ? 0xFF000000u : 0u) | x5((p >> 10) & 31) << 16 | x5((p >> 5) & 31) << 8 | x5(p & 31);
}
// Multiplying by 17 repeats the nibble: 8 gives 0x88 and 15 gives 0xFF.
uint32_t argb_from4444(uint32_t p) {
  return ((p >> 12) & 15) * 17u << 24 | ((p >> 8) & 15) * 17u << 16 | ((p >> 4) & 15) * 17u << 8 | (p & 15) * 17u;
}
// Exchanges the two outer 5-bit fields and clears bit 15: 0x801F gives 0x7C00.
uint32_t swap555(uint32_t p) { return ((p & 0x1F) << 10) | (p & 0x3E0) | ((p >> 10) & 0x1F); }
// Carries the key across: 0 stays 0 and everything else gets the opaque bit. Green loses its
// lowest bit, so 0x0020 becomes 0x8000, opaque black.
uint32_t from565to1555k(uint32_t p) {
  if (p == 0) return 0;
  return 0x8000 | ((p >> 11) & 31) << 10 | (((p >> 5) & 63) >> 1) << 5 | (p & 31);
}
// Alpha below 0x40 turns into the key 0. A visible colour that packs to 0, such as 0xFF000000, is
// moved to 1, the darkest blue, or it would read as transparent.
uint32_t argbto565k(uint32_t c) {
  if ((c >> 24) < 0x40) return 0;
  const uint32_t v = ARGB_to565(c);
  return v ? v : 1;
}
// No move away from 0 is needed here: a colour that passes the alpha test is not 0, so ARGB_to1555
// sets its top bit.
uint32_t argbto1555k(uint32_t c) { return (c >> 24) < 0x40 ? 0 : ARGB_to1555(c); }
// Puts 565 in the low 16 bits and alpha in the top byte: 0x80FF0000 gives 0x8000F800.
uint32_t argbto565a(uint32_t c) { return ARGB_to565(c) | (c & 0xFF000000u); }

// ---- Row converters ------------------------------------------------------------
#define ROW(name) void name(uint8_t* d, const uint8_t* s, int32_t n)

// An odd pixel count takes its last half byte along: 5 pixels copy 3 bytes.
ROW(copy4) { std::memcpy(d, s, static_cast<size_t>((int64_t{n} + 1) / 2)); }
ROW(copy8) { std::memcpy(d, s, static_cast<size_t>(n)); }
ROW(copy16) { std::memcpy(d, s, static_cast<size_t>(n) * 2); }
ROW(copy24) { std::memcpy(d, s, static_cast<size_t>(n) * 3); }
ROW(copy32) { std::memcpy(d, s, static_cast<size_t>(n) * 4); }
// The even pixel is the low nibble, so byte 0x21 gives 1 and then 2.
ROW(unpack4to8) {
  for (int32_t i = 0; i < n; ++i) d[i] = (i & 1) ? s[i / 2] >> 4 : s[i / 2] & 15;
}
// Each write keeps the other nibble of the byte. With an odd count the last high nibble therefore
// stays what the destination held, which is why SHAPE_converttype zeroes its pixels first. Indexes
// above 15 lose their high bits.
ROW(pack8to4) {
  for (int32_t i = 0; i < n; ++i)
    d[i / 2] = (i & 1) ? static_cast<uint8_t>((d[i / 2] & 0x0F) | (s[i] & 15) << 4)
                       : static_cast<uint8_t>((d[i / 2] & 0xF0) | (s[i] & 15));
}
// PaletteLookup16 must hold at least 16 entries packed for the target by pack_lookup.
ROW(lut4to16) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, PaletteLookup16[(i & 1) ? s[i / 2] >> 4 : s[i / 2] & 15]);
}
ROW(lut8to16) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, PaletteLookup16[s[i]]);
}
ROW(lut8to24) {
  for (int32_t i = 0; i < n; ++i) wr24(d + 3 * i, ClutPointer[s[i]]);
}
ROW(lut8to32) {
  for (int32_t i = 0; i < n; ++i) wr32(d + 4 * i, ClutPointer[s[i]]);
}
// Green goes from 5 bits to 6 by repeating its top bit, so 16 becomes 33; the alpha bit is
// dropped.
ROW(c1555to565) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i), g5 = (p >> 5) & 31;
    wr16(d + 2 * i, ((p >> 10) & 31) << 11 | ((g5 << 1) | (g5 >> 4)) << 5 | (p & 31));
  }
}
ROW(c565to1555k) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, from565to1555k(rd16(s + 2 * i)));
}
// The form without a key: the top bit stays clear for every pixel, unlike c565to1555k.
ROW(c565to555) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, ((p >> 11) & 31) << 10 | (((p >> 5) & 63) >> 1) << 5 | (p & 31));
  }
}
// Keeps the top four bits of each channel. The key 0 stays fully transparent and other words get
// alpha 15.
ROW(c565to4444) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, p == 0 ? 0 : 0xF000 | ((p >> 12) & 15) << 8 | ((p >> 7) & 15) << 4 | ((p & 31) >> 1));
  }
}
// Runs a full palette search per pixel, against CurrentPalette rather than a palette of the shape.
// The channels are shifted up without repeating bits, so full red is looked up as 248.
ROW(c565to8) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    d[i] = static_cast<uint8_t>(
        PALETTE_nearest(CurrentPalette, 0xFF000000u | ((p >> 11) & 31) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3));
  }
}
// There is no room for alpha, so the key 0 simply becomes black.
ROW(c565to24) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr24(d + 3 * i, x5(p >> 11) << 16 | x6((p >> 5) & 63) << 8 | x5(p & 31));
  }
}
ROW(c565toargb) {
  for (int32_t i = 0; i < n; ++i) wr32(d + 4 * i, argb_from565(rd16(s + 2 * i)));
}
ROW(c1555toargb) {
  for (int32_t i = 0; i < n; ++i) wr32(d + 4 * i, argb_from1555(rd16(s + 2 * i)));
}
ROW(c4444toargb) {
  for (int32_t i = 0; i < n; ++i) wr32(d + 4 * i, argb_from4444(rd16(s + 2 * i)));
}
ROW(c24toargb) {
  for (int32_t i = 0; i < n; ++i) wr32(d + 4 * i, 0xFF000000u | rd24(s + 3 * i));
}
ROW(argbto24) {
  for (int32_t i = 0; i < n; ++i) wr24(d + 3 * i, rd32(s + 4 * i));
}
ROW(argbto565) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, ARGB_to565(rd32(s + 4 * i)));
}
ROW(argbto565kr) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, argbto565k(rd32(s + 4 * i)));
}
ROW(argbto1555) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, ARGB_to1555(rd32(s + 4 * i)));
}
ROW(argbto1555kr) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, argbto1555k(rd32(s + 4 * i)));
}
ROW(argbto4444) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, ARGB_to4444(rd32(s + 4 * i)));
}
ROW(swap555r) {
  for (int32_t i = 0; i < n; ++i) wr16(d + 2 * i, swap555(rd16(s + 2 * i)));
}
#undef ROW

// One conversion step. The keep converter preserves the transparent key where the two differ, and
// next is the shape type the step produces, which may be a stop on the way to the target.
struct Cell {
  RowConverter keep, plain;
  uint8_t next;
};

#define C1(f, t) {f, f, t}
#define C2(k, p, t) {k, p, t}
// Rows are the source class and columns the target class from SHAPE_typeclass. A caller repeats
// the lookup with the type it just made until that equals the target. From 4-bit to 0x7D it
// unpacks to 0x7B, then looks up colours. The longest route has four steps: 24-bit to 4-bit goes
// through 0x7D, 0x78 and 0x7B to 0x7A.
constexpr Cell kTable[8][8] = {
    {C1(copy4, 0x7A), C1(unpack4to8, 0x7B), C1(lut4to16, 0x7E), C1(lut4to16, 0x78), C1(unpack4to8, 0x7B),
     C1(unpack4to8, 0x7B), C1(unpack4to8, 0x7B), C1(lut4to16, 0x7E)},
    {C1(pack8to4, 0x7A), C1(copy8, 0x7B), C1(lut8to16, 0x7E), C1(lut8to16, 0x78), C1(lut8to24, 0x7F),
     C1(lut8to32, 0x7D), C1(lut8to16, 0x6D), C1(lut8to16, 0x7E)},
    {C1(c1555to565, 0x78), C1(c1555to565, 0x78), C1(copy16, 0x7E), C1(c1555to565, 0x78), C1(c1555to565, 0x78),
     C1(c1555toargb, 0x7D), C1(c1555toargb, 0x7D), C1(swap555r, 0x42)},
    {C1(c565to8, 0x7B), C1(c565to8, 0x7B), C2(c565to1555k, c565to555, 0x7E), C1(copy16, 0x78), C1(c565to24, 0x7F),
     C1(c565toargb, 0x7D), C1(c565to4444, 0x6D), C2(c565to1555k, c565to555, 0x7E)},
    {C1(c24toargb, 0x7D), C1(c24toargb, 0x7D), C1(c24toargb, 0x7D), C1(c24toargb, 0x7D), C1(copy24, 0x7F),
     C1(c24toargb, 0x7D), C1(c24toargb, 0x7D), C1(c24toargb, 0x7D)},
    {C2(argbto565kr, argbto565, 0x78), C2(argbto565kr, argbto565, 0x78), C2(argbto1555kr, argbto1555, 0x7E),
     C2(argbto565kr, argbto565, 0x78), C1(argbto24, 0x7F), C1(copy32, 0x7D), C1(argbto4444, 0x6D),
     C2(argbto1555kr, argbto1555, 0x7E)},
    {C1(c4444toargb, 0x7D), C1(c4444toargb, 0x7D), C1(c4444toargb, 0x7D), C1(c4444toargb, 0x7D),
     C1(c4444toargb, 0x7D), C1(c4444toargb, 0x7D), C1(copy16, 0x6D), C1(c4444toargb, 0x7D)},
    {C1(swap555r, 0x7E), C1(swap555r, 0x7E), C1(swap555r, 0x7E), C1(swap555r, 0x7E), C1(swap555r, 0x7E),
     C1(swap555r, 0x7E), C1(swap555r, 0x7E), C1(copy16, 0x42)},
};
#undef C1
#undef C2

// Packs the first n ARGB entries of `argb` into PaletteLookup16 for a step
// that produces `type`.
void pack_lookup(const uint32_t* argb, int32_t n, uint8_t type, int32_t keep) {
  // The caller passes at most 256 entries. The 4444 type is tested before the bit depth because it
  // needs its own packing, and keep changes nothing for it since it stores alpha.
  const int32_t bits = SHAPE_typebits(type);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = argb[i];
    uint32_t v;
    if (type == SHAPE_TYPE_4444)
      v = ARGB_to4444(c);
    else if (bits == 15)
      v = keep ? argbto1555k(c) : ARGB_to1555(c);
    else
      v = keep ? argbto565k(c) : ARGB_to565(c);
    PaletteLookup16[i] = static_cast<uint16_t>(v);
  }
}

// Entries of a palette record, bounded to 256.
int32_t clut_count(const uint8_t* r) {
  // Type 0x23 is taken as 256 entries whatever its count field says. The clamp keeps the palette
  // loops inside their 256-entry buffers.
  int32_t n = r[0] == 0x23 ? 256 : SHAPE_rd16(r + 4);
  if (n < 0) n = 0;
  return n > 256 ? 256 : n;
}

}  // namespace

// ---- Colour packing --------------------------------------------------------------

uint32_t ARGB_to565(uint32_t c) { return (c & 0xF80000) >> 8 | (c & 0xFC00) >> 5 | ((c >> 3) & 0x1F); }
// Only the word 0 gives 0. Any other colour is marked opaque, even with alpha 0: 0x00000008 gives
// 0x8001.
uint32_t ARGB_to1555(uint32_t c) {
  if (c == 0) return 0;
  return 0x8000 | (c & 0xF80000) >> 9 | (c & 0xF800) >> 6 | ((c >> 3) & 0x1F);
}
// Takes the top nibble of each byte without rounding: 0x80FF4020 gives 0x8F42.
uint32_t ARGB_to4444(uint32_t c) {
  return ((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F);
}
uint32_t ARGB_toindex(uint32_t c) { return PALETTE_nearest(CurrentPalette, c); }
uint32_t ARGB_swaprb(uint32_t c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16; }
uint32_t ARGB_identity(uint32_t c) { return c; }

// Finds the smallest squared distance over red, green and blue; alpha plays no part.
uint32_t PALETTE_nearest(const uint32_t* palette, uint32_t c) {
  const uint32_t* p = palette ? palette : CurrentPalette;
  // The largest possible distance is 195075, so a colour 99999 or more away from every entry tried
  // falls back to index 0.
  int32_t best = 99999;
  uint32_t index = 0;
  const int32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  // Entries 254 and 255 are not candidates, so a match cannot land on the transparent index 255.
  for (uint32_t i = 0; i < 254; ++i) {
    const int32_t dr = r - int32_t((p[i] >> 16) & 255), dg = g - int32_t((p[i] >> 8) & 255),
                  db = b - int32_t(p[i] & 255);
    const int32_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equal distances.
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

// Packs without the key handling of argbto565k, so opaque black becomes 0 in a 565 window. The
// window type is needed at 16 bits because 565 and 4444 share that depth.
uint32_t WINDOW_argbtopixel(uint32_t c) {
  const int32_t bits = CurrentWindow.bits;
  if (bits <= 8) return ARGB_toindex(c);
  if (bits == 15) return ARGB_to1555(c);
  if (bits == 16) return CurrentWindow.type == SHAPE_TYPE_4444 ? ARGB_to4444(c) : ARGB_to565(c);
  if (bits == 24 || bits == 32) return c;
  return 0;
}

// Shifts channels up without repeating bits, so white in 565 reads back as 0xFFF8FCF8, not the
// 0xFFFFFFFF of argb_from565. Depths not named here are read as palette indexes.
uint32_t WINDOW_pixeltoargb(uint32_t p) {
  const int32_t bits = CurrentWindow.bits;
  if (bits == 15)
    return ((p & 0x8000) ? 0xFF000000u : 0u) | ((p >> 10) & 31) << 19 | ((p >> 5) & 31) << 11 | (p & 31) << 3;
  if (bits == 16) {
    if (CurrentWindow.type == SHAPE_TYPE_4444)
      return ((p >> 12) & 15) << 28 | ((p >> 8) & 15) << 20 | ((p >> 4) & 15) << 12 | (p & 15) << 4;
    return (p ? 0xFF000000u : 0u) | ((p >> 11) & 31) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3;
  }
  if (bits == 24 || bits == 32) return p;
  return CurrentPalette[p & 255];
}

// These wrappers give other code the row converters that use no palette table, so they need no
// setup; n counts pixels.
void CONV_565toargb(uint8_t* d, const uint8_t* s, int32_t n) { c565toargb(d, s, n); }
void CONV_4444toargb(uint8_t* d, const uint8_t* s, int32_t n) { c4444toargb(d, s, n); }
void CONV_argbto1555k(uint8_t* d, const uint8_t* s, int32_t n) { argbto1555kr(d, s, n); }
void CONV_argbto565(uint8_t* d, const uint8_t* s, int32_t n) { argbto565(d, s, n); }
void CONV_argbto4444(uint8_t* d, const uint8_t* s, int32_t n) { argbto4444(d, s, n); }

int32_t SHAPE_typeclass(uint8_t type) {
  // Bit 7 is masked off, so 0xF8 shares class 3 with 0x78. The result indexes kTable, and -1 must
  // be caught before that.
  switch (type & 0x7F) {
    case 0x01: case 0x40: case 0x7A: return 0;
    case 0x02: case 0x41: case 0x7B: return 1;
    case 0x03: case 0x7E: return 2;
    case 0x04: case 0x78: return 3;
    case 0x05: case 0x43: case 0x7F: return 4;
    case 0x7D: return 5;
    case 0x6D: return 6;
    case 0x42: return 7;
    default: return -1;
  }
}

// ---- Palettes of shapes -------------------------------------------------------------

const uint32_t* getclutptr(const Shape* shape, uint32_t* buf) {
  // A shape without a palette record gets CurrentPalette itself and buf is left alone, so callers
  // must use the returned pointer and not assume buf was filled.
  const uint8_t* r = shape ? SHAPE_clut(shape) : nullptr;
  if (!r) return CurrentPalette;
  const int32_t n = clut_count(r);
  const uint8_t* e = r + 16;
  const uint8_t t = r[0];
  if (t != 0x22 && t != 0x23 && t != 0x24 && t != 0x29 && t != 0x2A && t != 0x2C && t != 0x2D && t != 0x2E) {
    // An unknown record type is reported and buf comes back unfilled.
    KILN_ERROR("getclutptr - UNSUPPORTED CLUT TYPE 0x%x\n", t);
    return buf;
  }
  // A record with fewer than 256 entries still leaves index 255 transparent. Other entries past
  // its count keep what buf held.
  buf[255] = 0;
  for (int32_t i = 0; i < n; ++i) {
    switch (t) {
      // Called for one entry at a time, PALETTE_vgatoargb sees index 0, so the alpha of entry 255
      // has to be cleared here.
      case 0x22: PALETTE_vgatoargb(1, e + 3 * i, buf + i); if (i == 255) buf[i] &= 0xFFFFFF; break;
      case 0x23: buf[i] = argb_from1555(swap555(rd16(e + 2 * i))); break;
      case 0x24: buf[i] = (i == 255 ? 0u : 0xFF000000u) | uint32_t(e[3 * i]) << 16 | uint32_t(e[3 * i + 1]) << 8 | e[3 * i + 2]; break;
      case 0x29: buf[i] = argb_from565(rd16(e + 2 * i)); break;
      case 0x2A: buf[i] = rd32(e + 4 * i); break;
      // Alpha comes from the top byte and colour from the low 16 bits: 0x8000F800 gives
      // 0x80FF0000. The mask removes the alpha argb_from565 adds.
      case 0x2C: { const uint32_t w = rd32(e + 4 * i); buf[i] = (w & 0xFF000000u) | (argb_from565(w & 0xFFFF) & 0xFFFFFF); break; }
      case 0x2D: buf[i] = argb_from1555(rd16(e + 2 * i)); break;
      case 0x2E: { const uint32_t w = rd32(e + 4 * i);
        buf[i] = (w & 0xFF000000u) | x5((w >> 10) & 31) << 16 | x5((w >> 5) & 31) << 8 | x5(w & 31); break; }
    }
  }
  return buf;
}

const uint16_t* getclut16ptr(const Shape* shape, uint16_t* buf) {
  // Unlike getclutptr this returns buf in every case, since even the current palette has to be
  // packed first.
  const uint8_t* r = shape ? SHAPE_clut(shape) : nullptr;
  if (!r) {
    for (int i = 0; i < 256; ++i) buf[i] = static_cast<uint16_t>(argbto565k(CurrentPalette[i]));
    return buf;
  }
  const uint8_t t = r[0];
  const int32_t n = clut_count(r);
  const uint8_t* e = r + 16;
  auto from1555 = [](uint32_t p) {
    const uint32_t g5 = (p >> 5) & 31;
    return ((p >> 10) & 31) << 11 | ((g5 << 1) | (g5 >> 4)) << 5 | (p & 31);
  };
  switch (t) {
    // These types go through ARGB so that argbto565k can apply the key: entries with alpha below
    // 0x40 become 0 and opaque black becomes 1.
    case 0x22: case 0x24: case 0x2A: {
      uint32_t argb[256];
      getclutptr(shape, argb);
      buf[255] = 0;
      for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(argbto565k(argb[i]));
      return buf;
    }
    case 0x23: for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(swap555(rd16(e + 2 * i))); return buf;
    case 0x29: for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(rd16(e + 2 * i)); return buf;
    // The low half of each word is already 565; the alpha byte is dropped.
    case 0x2C: for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(rd32(e + 4 * i)); return buf;
    case 0x2D: for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(from1555(rd16(e + 2 * i))); return buf;
    case 0x2E: for (int32_t i = 0; i < n; ++i) buf[i] = static_cast<uint16_t>(from1555(rd32(e + 4 * i) & 0xFFFF)); return buf;
    default:
      KILN_ERROR("getclut16ptr - UNSUPPORTED CLUT TYPE 0x%x\n", t);
      return buf;
  }
}

const uint32_t* getclut16aptr(const Shape* shape, uint32_t* buf) {
  // Produces words with 565 in the low 16 bits and alpha in the top byte, in buf in every case.
  const uint8_t* r = shape ? SHAPE_clut(shape) : nullptr;
  if (!r) {
    for (int i = 0; i < 256; ++i) buf[i] = argbto565a(CurrentPalette[i]);
    return buf;
  }
  const uint8_t t = r[0];
  const int32_t n = clut_count(r);
  const uint8_t* e = r + 16;
  // Type 0x2C already has that layout and is copied word for word.
  if (t == 0x2C) {
    for (int32_t i = 0; i < n; ++i) buf[i] = rd32(e + 4 * i);
    return buf;
  }
  if (t == 0x23) {
    buf[255] = 0;
    for (int32_t i = 0; i < n; ++i) buf[i] = argbto565a(argb_from565(swap555(rd16(e + 2 * i))));
    return buf;
  }
  if (!SHAPE_isclut(t)) {
    KILN_ERROR("getclut16aptr - UNSUPPORTED CLUT TYPE 0x%x\n", t);
    return buf;
  }
  // The remaining types are expanded to ARGB in a local buffer first, because getclutptr knows
  // their layouts.
  uint32_t argb[256];
  getclutptr(shape, argb);
  buf[255] = 0;
  for (int32_t i = 0; i < n; ++i) buf[i] = argbto565a(argb[i]);
  return buf;
}

// ---- Whole shapes ---------------------------------------------------------------------

RowConverter SHAPE_rowconverter(const Shape* shape, uint8_t target, int32_t keep) {
  // Gives a converter when a single step reaches the target, and null otherwise. The caller then
  // runs the rows itself.
  if (!shape) return nullptr;
  const int32_t sc = SHAPE_typeclass(SHAPE_type(shape)), tc = SHAPE_typeclass(target);
  if (sc < 0 || tc < 0) return nullptr;
  const Cell& cell = kTable[sc][tc];
  // A route through an intermediate type cannot be done row by row here: 4-bit to 0x7D has 0x7B as
  // its next type, so it yields null.
  if (cell.next != target) return nullptr;
  const int32_t sbits = SHAPE_bitdepth(shape), tbits = SHAPE_typebits(target);
  // The returned converter reads these shared tables, so its rows must be finished before another
  // indexed conversion is set up.
  if (sbits <= 8 && tbits > 8) {
    ClutPointer = getclutptr(shape, PaletteLookup);
    if (tbits <= 16) pack_lookup(ClutPointer, 1 << sbits, target, keep);
  }
  return keep ? cell.keep : cell.plain;
}

Shape* SHAPE_converttype(const Shape* shape, uint8_t target, int32_t useremap, int32_t keep) {
  // Returns a new shape that the caller frees, or null; the source is neither changed nor freed. A
  // shape already of the target type is copied, as the diagonal of kTable holds plain copies.
  if (!shape) return nullptr;
  const Shape* original = shape;
  Shape* unpacked = nullptr;
  if (SHAPE_type(shape) & SHAPE_PACKED) {
    unpacked = SHAPE_unpack(shape);
    if (!unpacked) return nullptr;
    shape = unpacked;
  }
  // Intermediates are allocated without a palette record, so colours are looked up from the shape
  // passed in, even when the indexed source of the step is an intermediate.
  const Shape* clutshape = original;
  const Shape* src = shape;
  Shape* made = nullptr;  // the last intermediate this call made
  // The target must be a type that kTable produces. A code such as 0x02 shares class 1 with 0x7B
  // but is never a step's result, so the loop runs out and null is returned.
  for (int32_t step = 0; step < 10; ++step) {
    const int32_t sc = SHAPE_typeclass(SHAPE_type(src)), tc = SHAPE_typeclass(target);
    if (sc < 0 || tc < 0) {
      KILN_ERROR(
          "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape type ($%02x). Target shape "
          "type ($%02x)\n",
          SHAPE_type(src), target);
      if (made) MEM_free(made);
      if (unpacked && unpacked != original) MEM_free(unpacked);
      return nullptr;
    }
    const Cell& cell = kTable[sc][tc];
    const RowConverter conv = keep ? cell.keep : cell.plain;
    const uint8_t steptype = cell.next;
    const int32_t sbits = SHAPE_bitdepth(src), tbits = SHAPE_typebits(steptype);
    // The palette matters just where a step leaves indexes for colours. A conversion that stays at
    // 8 bits or fewer does not get here, so useremap has no effect on it.
    if (sbits <= 8 && tbits > 8) {
      const int32_t n = 1 << sbits;
      if (useremap) {
        // Remapping uses the current palette and ignores the shape's own.
        for (int32_t i = 0; i < n; ++i) PaletteLookup[i] = CurrentPalette[RemapTable[i]];
        ClutPointer = PaletteLookup;
      } else {
        ClutPointer = getclutptr(clutshape, PaletteLookup);
      }
      if (tbits <= 16) pack_lookup(ClutPointer, n, steptype, keep);
      useremap = 0;
    }
    const int32_t w = SHAPE_width(src), h = SHAPE_height(src);
    const int64_t drow = SHAPE_typerowbytes(steptype, w);
    // A 16-byte header, the rows and a 4-byte sentinel: 3 rows of 40 bytes take 140. The product
    // is 64-bit so that large shapes do not overflow it.
    const int64_t size = 16 + drow * h + 4;
    char name[32];
    std::snprintf(name, sizeof name, "%dto%d", sbits, tbits);
    auto* out = static_cast<Shape*>(MEM_alloc(name, size, MEM_defaultflags()));
    if (!out) {
      if (made) MEM_free(made);
      if (unpacked && unpacked != original) MEM_free(unpacked);
      return nullptr;
    }
    // The sentinel sits right behind the last row, so a converter that writes too far is noticed
    // after the loop.
    uint8_t* guard = out->bytes + size - 4;
    std::memcpy(guard, "CSHP", 4);
    SHAPE_setheader(out, steptype, w, h);
    SHAPE_wr16(out->bytes + 8, SHAPE_hotx(src));
    SHAPE_wr16(out->bytes + 10, SHAPE_hoty(src));
    // The mask keeps the two 12-bit coordinates and drops the flag bits, among them bit 13, which
    // TEXTURE_fromshape reads.
    SHAPE_wr32(out->bytes + 12, SHAPE_position(src) & 0x0FFF0FFFu);
    // Gives row padding and the unused nibble of an odd-width 4-bit row a fixed value.
    std::memset(SHAPE_pixels(out), 0, static_cast<size_t>(drow * h));
    // Source and target rows can differ in length, so each side advances by its own stride.
    const int64_t srow = SHAPE_rowbytes(src);
    const uint8_t* sp = SHAPE_pixels(src);
    uint8_t* dp = SHAPE_pixels(out);
    for (int32_t y = 0; y < h; ++y) conv(dp + drow * y, sp + srow * y, w);
    if (std::memcmp(guard, "CSHP", 4) != 0) {
      KILN_ERROR("convshp - SENTINAL CORRUPTED. %dx%dx%d->%dx%dx%d\n", w, h, sbits, w, h, tbits);
      MEM_free(out);
      if (made) MEM_free(made);
      if (unpacked && unpacked != original) MEM_free(unpacked);
      return nullptr;
    }
    // The step's input can be freed only now that its rows have been read. Clearing unpacked
    // prevents a second free if a later step fails.
    if (made) MEM_free(made);
    if (unpacked && unpacked != original) {
      MEM_free(unpacked);
      unpacked = nullptr;
    }
    made = out;
    if (steptype == target) return out;
    src = out;
  }
  if (made) MEM_free(made);
  return nullptr;
}

Shape* SHAPE_converttodepth(const Shape* shape, int32_t depth) {
  // Both short forms keep the transparent key and do not remap.
  return SHAPE_converttype(shape, SHAPE_depthtotype(depth), 0, 1);
}
Shape* SHAPE_converttotype(const Shape* shape, uint8_t target) { return SHAPE_converttype(shape, target, 0, 1); }

// ---- Texture formats -------------------------------------------------------------------

uint8_t TEXTURE_toshapetype(int32_t format) {
  // The top bit is the flag TEXTURE_fromshape may add, so it is removed before the lookup. Formats
  // 3 and 11 share one shape type, and a result of 0 means the format has none.
  switch (format & 0x7FFFFFFF) {
    case 1: return 122;
    case 2: return 123;
    case 3: case 11: return 126;
    case 4: return 120;
    case 5: return 127;
    case 6: return 125;
    case 7: return 109;
    case 12: return 248;
    case 13: return 253;
    default: return 0;
  }
}

uint32_t TEXTURE_fromshape(const Shape* shape) {
  if (!shape) return 0;
  const uint8_t* p = SHAPE_pixels(shape);
  uint32_t f = 0;
  switch (SHAPE_type(shape)) {
    case 1: case 45: case 64: case 122: f = 1; break;
    case 2: case 35: case 41: case 65: case 123: f = 2; break;
    case 3: case 66: case 126: f = 3; break;
    case 4: case 67: case 127: f = 5; break;
    case 5: case 32: case 125: f = 6; break;
    case 33: case 42: case 120: f = 4; break;
    case 109: f = 7; break;
    // The shape type alone does not settle the format of packed pixels, so the first two data
    // bytes decide. Data that starts with neither pair gives 0.
    case 248: f = (p[0] == 0x18 && p[1] == 0xFB) ? 12 : (p[0] == 0x1A && p[1] == 0xFB) ? 13 : 0; break;
    case 253: f = (p[0] == 0x1A && p[1] == 0xFB) ? 13 : 0; break;
    default: f = 0;
  }
  // Carries bit 13 of the position word into the top bit of the format: type 120 with it set gives
  // 0x80000004. An unknown type stays 0.
  if (f && (SHAPE_position(shape) & (1u << 13))) f |= 0x80000000u;
  return f;
}

namespace {
// Gives the kTable index for a texture format; -1 covers formats the table cannot handle,
// including packed format 12, which must be unpacked first.
int32_t format_class(int32_t f) {
  switch (f) {
    case 1: return 0;
    case 2: return 1;
    case 3: case 11: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    default: return -1;
  }
}
// Class 2 comes back as format 3, never as 11, so TEXTURE_converttype treats a target of 11 as a
// special case.
int32_t class_format(int32_t c) { return c >= 0 && c <= 6 ? c + 1 : 0; }
int32_t format_bits(int32_t f) {
  static const int32_t bits[] = {0, 4, 8, 16, 16, 24, 32, 16, 8, 16, 16, 15, 4, 8};
  return f >= 0 && f <= 13 ? bits[f] : 0;
}
// Maps a palette kind 1..6 to the texture format its entries are stored in. All of these are
// direct colour formats; 0 means there is no palette.
int32_t clut_format(int32_t clut) {
  static const int32_t f[] = {0, 11, 4, 5, 6, 7, 3};
  return clut >= 0 && clut <= 6 ? f[clut] : 0;
}
}  // namespace

int32_t TEXTURE_converttype(int32_t srcformat, int32_t srcclut, int32_t dstformat, int32_t dstclut, const void* src,
                            void* dst, const void* srcpalette, void* dstpalette, int32_t count) {
  // Keeping the low byte removes the flag in the top bit of a format.
  srcformat &= 0xFF;
  dstformat &= 0xFF;
  srcclut &= 0xFF;
  dstclut &= 0xFF;
  if (count < 0 || !src || !dst) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* unpacked = nullptr;
  if (srcformat == 12) {
    if (dstformat == 12) {
      std::memcpy(dst, src, static_cast<size_t>(count / 2));
      return 1;
    }
    // The packed block's size is not known here: it is read within the
    // bytes a 565 image of `count` texels would take at most.
    const size_t limit = static_cast<size_t>(count) * 2 + 64;
    const uint32_t n = PACK_unpackedsize(src, limit);
    // The unpacked data must cover two bytes for each texel, or the converter would read past it:
    // 64 texels need 128 bytes.
    if (n < static_cast<uint64_t>(count) * 2) return 0;
    unpacked = static_cast<uint8_t*>(MEM_alloc("TEXto565", n, MEM_defaultflags()));
    if (!unpacked || PACK_unpack(src, limit, unpacked, n) == 0) {
      MEM_free(unpacked);
      return 0;
    }
    in = unpacked;
    // From here on the input is treated as plain 565.
    srcformat = 4;
  }
  // Holds the temporary buffer the current input lies in, or null while the input is the caller's.
  // It is what must be freed after the step or on failure.
  uint8_t* prev = unpacked;
  int32_t format = srcformat;
  for (int32_t step = 0; step < 10; ++step) {
    const int32_t sc = format_class(format), tc = format_class(dstformat);
    const Cell* cell = (sc >= 0 && tc >= 0) ? &kTable[sc][tc] : nullptr;
    const int32_t stepformat = cell ? class_format(SHAPE_typeclass(cell->next)) : 0;
    if (!cell || !stepformat) {
      KILN_ERROR(
          "TEXTURE_converttype - UNABLE TO CONVERT TO TARGET TEXTURE TYPE.\nInitial texture type ($%02x). Target "
          "texture type ($%02x)\n",
          srcformat, dstformat);
      MEM_free(prev);
      return 0;
    }
    const int32_t sbits = format_bits(format), tbits = format_bits(stepformat);
    uint8_t* out;
    // The last step writes straight into the caller's buffer. A target of 11 is reached when the
    // step yields 3, since both use the same class.
    if (stepformat == dstformat || (dstformat == 11 && stepformat == 3)) {
      out = static_cast<uint8_t*>(dst);
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "%dto%d", sbits, tbits);
      // The four spare bytes also cover the half byte lost in the division: 5 texels of 4 bits
      // come to 2 + 4 bytes where 3 are needed.
      out = static_cast<uint8_t*>(MEM_alloc(name, ((tbits + 1) & ~1) * int64_t{count} / 8 + 4, MEM_defaultflags()));
      if (!out) {
        MEM_free(prev);
        return 0;
      }
    }
    if (sbits <= 8 && tbits > 8) {
      const int32_t n = 1 << sbits;
      const int32_t pf = clut_format(srcclut);
      uint32_t argb[256] = {};
      // Palette entries are direct colours, so this inner call needs no palette and does not nest
      // further. It fills a local array, which stays all zero when no palette is given.
      if (srcpalette && pf) TEXTURE_converttype(pf, 0, 6, 0, srcpalette, argb, nullptr, nullptr, n);
      std::memcpy(PaletteLookup, argb, sizeof argb);
      ClutPointer = PaletteLookup;
      if (tbits <= 16) pack_lookup(PaletteLookup, n, cell->next, 1);
    }
    // The whole image is converted as one row of count texels, so texture data has no row padding
    // here.
    cell->keep(out, in, count);
    if (prev) MEM_free(prev);
    // The caller's buffer is never kept in prev, so no later path can free it.
    prev = out == dst ? nullptr : out;
    in = out;
    format = (dstformat == 11 && stepformat == 3) ? 11 : stepformat;
    if (format == dstformat) break;
    if (step == 9) {
      MEM_free(prev);
      return 0;
    }
  }
  // An indexed target also needs its palette converted: 16 entries for format 1, 256 for format 2.
  // This is skipped unless both palette kinds and both pointers are given.
  if (format_bits(dstformat) <= 8 && srcclut && dstclut && srcpalette && dstpalette) {
    const int32_t sf = clut_format(srcclut), df = clut_format(dstclut);
    if (sf && df) TEXTURE_converttype(sf, 0, df, 0, srcpalette, dstpalette, nullptr, nullptr, 1 << format_bits(dstformat));
  }
  return 1;
}
