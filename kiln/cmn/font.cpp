// Font objects: creation from checked data, states, the colour ramp, the
// driver hand-off, drawing, meshes and extents.  Layout is font_layout.cpp.
#include "kiln/cmn/font.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/shape.h"
#include "kiln/cmn/sort.h"

namespace {

// Only fonts without driver data pick this table up. A font that already has a record keeps the
// table it was made with in its ops field, so a change here leaves it alone.
const FontDriverOps* g_driver = &FONT_softdriver;
std::vector<uint32_t> g_indices;
FontObject* g_default = nullptr;
bool g_cache = false;
// Compared by address alone, so it has to be cleared before the record it names is destroyed; a
// new record at the same address would otherwise pass for the selected one.
const void* g_lastselected = nullptr;

constexpr int32_t kIndexStart = 400;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kClearWhite = 0x00FFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int32_t kDataFlagThree = 1 << 1;
constexpr int32_t kDataFlagTwoSegment = 1 << 2;

// Grows to at least twice the old size, so slowly lengthening texts do not reallocate each time: a
// need of 404 on a list of 400 gives 800 entries. Only the new entries are numbered; those a
// driver rewrote stay as they are. Growth may move the storage, which makes pointers from
// FONT_indexlist stale.
void grow_indices(int64_t need) {
  if (need <= static_cast<int64_t>(g_indices.size())) return;
  const int64_t size = std::max<int64_t>(need, 2 * static_cast<int64_t>(g_indices.size()));
  const size_t old = g_indices.size();
  g_indices.resize(static_cast<size_t>(size));
  for (size_t i = old; i < g_indices.size(); ++i) g_indices[i] = static_cast<uint32_t>(i);
}

// The nearest integer to f x 65536 (states 1-4 read as integers).
int32_t to_fixed(float f) { return static_cast<int32_t>(std::lround(static_cast<double>(f) * 65536.0)); }

// Weighted mean of two ARGB colours, taken for each byte, alpha included. The weights must not add
// up to zero. Fractions are dropped: 255 and 0 with weights 8 and 7 give 2040 / 15 = 136.
uint32_t blend(uint32_t p, int32_t wp, uint32_t q, int32_t wq) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const int64_t c = (int64_t{(p >> sh) & 255} * wp + int64_t{(q >> sh) & 255} * wq) / (wp + wq);
    out |= static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 255)) << sh;
  }
  return out;
}

// Colour 9 when it has alpha, else `other` with alpha 0.
uint32_t background(const FontObject* f, uint32_t other) {
  // Keeping the other colour's red, green and blue lets the ramp fade in alpha alone, without
  // drifting towards black on the way.
  return (f->colours[1] >> 24) ? f->colours[1] : (other & 0x00FFFFFFu);
}

// Fills the 16 entries that FONT_tupdate hands to the driver from states 8-11. A new colour shows
// only after this has run again, which is why those states mark the font dirty.
void build_ramp(FontObject* f) {
  uint32_t* r = f->ramp;
  const uint32_t a = f->colours[0], c10 = f->colours[2], c11 = f->colours[3];
  // The entries run from colour 10 to colour 9, on to colour 8 and back to colour 10, each step
  // blended and the end points at entries 1, 0 and 9. Entry 2 is three quarters colour 10 and
  // entry 4 one quarter; the last two entries stay clear.
  if (f->dataflags & kDataFlagThree) {
    const uint32_t b = (f->colours[1] >> 24) ? f->colours[1] : 0;
    const uint32_t c = c10;
    r[0] = b;
    r[1] = c;
    for (int i = 0; i < 3; ++i) r[2 + i] = blend(c, 3 - i, b, 1 + i);
    for (int i = 0; i < 4; ++i) r[5 + i] = blend(b, 4 - i, a, 1 + i);
    r[9] = a;
    for (int i = 0; i < 4; ++i) r[10 + i] = blend(a, 4 - i, c, 1 + i);
    r[14] = r[15] = 0;
  } else if (f->dataflags & kDataFlagTwoSegment) {
    // The lower half climbs from the background towards colour 11, stopping at 7/8 of it in entry
    // 7. Entry 8 is colour 11 itself, and the upper half then reaches colour 8 exactly at entry
    // 15.
    const uint32_t bg = background(f, c11);
    for (int i = 0; i < 8; ++i) r[i] = blend(bg, 8 - i, c11, i);
    for (int j = 0; j < 8; ++j) r[8 + j] = blend(c11, 7 - j, a, j);
  } else {
    // One straight run from background to colour 8. With the starting colours, entry 0 is
    // 0x00FFFFFF, entry 8 is 0x88FFFFFF and entry 15 is 0xFFFFFFFF.
    const uint32_t bg = background(f, a);
    for (int i = 0; i < 16; ++i) r[i] = blend(a, i, bg, 15 - i);
  }
}

// Common end of FONT_drawstring and FONT_drawmesh. Driver data is made or refreshed here, on first
// use, so creating a font or changing its colours costs no driver work until something is drawn.
void select_and_draw(FontObject* f, QuarryVertex* v, int32_t count) {
  if (count <= 0) return;
  if (f->dirty || !f->driverdata) FONT_tupdate(f);
  if (!f->driverdata || f->dirty || !f->ops) return;  // the driver could not make its data
  const int32_t quads = count / 4;
  // The driver is promised four index entries per quad, so the list must grow before its address
  // is taken for the draw call.
  grow_indices(int64_t{quads} * 4);
  // With caching on, a second draw in a row from the same record skips the select. That holds only
  // while nothing outside this code selects something else in the driver.
  if (!(g_cache && g_lastselected == f->driverdata)) f->ops->select(f->driverdata);
  g_lastselected = f->driverdata;
  f->ops->draw(quads, v, g_indices.data());
}

// Checks the data against its size; the reason goes into why.
bool check_data(const uint8_t* d, int64_t size, const char** why) {
  // The minimum covers the offset fields read below, which end at byte 32, and it turns away
  // negative sizes before the cast to size_t.
  if (size < FONT_HEADERBYTES) return *why = "shorter than its header", false;
  ByteReader r(d, static_cast<size_t>(size));
  r.seek(10);
  const uint32_t count = r.u16();
  r.seek(20);
  // Offsets are widened to 64 bits so that adding the table length to a value near 2^32 cannot
  // wrap round and pass the test.
  const uint64_t table = r.u32();
  r.seek(28);
  const uint64_t atlas = r.u32();
  if (table + uint64_t{count} * FONT_GLYPHBYTES > static_cast<uint64_t>(size))
    return *why = "glyph table outside the data", false;
  // The 16 bytes of the shape header must lie inside the data before the type, width and height
  // are read from it.
  if (atlas + 16 > static_cast<uint64_t>(size)) return *why = "atlas outside the data", false;
  const Shape* s = reinterpret_cast<const Shape*>(d + atlas);
  const uint8_t type = SHAPE_type(s);
  const int32_t w = SHAPE_width(s), h = SHAPE_height(s);
  if ((type & SHAPE_PACKED) || SHAPE_typebits(type) == 0) return *why = "atlas is not an image", false;
  if (w <= 0 || h <= 0) return *why = "atlas has no pixels", false;
  // Glyphs are read as pixels of at least 4 bits; a thinner atlas holds
  // fewer bytes than the drivers would read.
  if (SHAPE_typebits(type) < 4) return *why = "atlas has fewer than 4 bits a pixel", false;
  // Rows times height is worked out in 64 bits, and the pixels are counted from just behind the
  // 16-byte shape header.
  if (atlas + 16 + static_cast<uint64_t>(SHAPE_typerowbytes(type, w)) * static_cast<uint64_t>(h) >
      static_cast<uint64_t>(size))
    return *why = "atlas pixels outside the data", false;
  r.seek(static_cast<size_t>(table));
  // Each pass consumes one whole 11-byte record: the code, the size and the atlas position, then a
  // skip over the advance and the two offsets. A stray read would shift all later records.
  for (uint32_t i = 0; i < count; ++i) {
    r.u16();
    const int64_t gw = r.u8(), gh = r.u8(), gx = r.u16(), gy = r.u16();
    r.skip(3);
    if (gx + gw > w || gy + gh > h) return *why = "glyph outside the atlas", false;
  }
  if (!r.ok()) return *why = "glyph table outside the data", false;
  return true;
}

}  // namespace

namespace {
// A block's first 16 bytes say where it came from.
constexpr uint32_t kFromPool = 0x4C4F4F50u;  // "POOL"
constexpr uint32_t kFromHeap = 0x50414548u;  // "HEAP"
// The block handed out starts 16 bytes in, so it keeps any 16-byte alignment the allocation had,
// though the mark itself needs only four bytes.
constexpr int64_t kBlockHead = 16;
}  // namespace

void* FONT_blockalloc(const char* name, int64_t bytes) {
  // The upper limit keeps the sum with the block head far from overflow.
  if (bytes < 0 || bytes > (int64_t{1} << 40)) return nullptr;
  const uint32_t flags = MEM_defaultflags();
  uint8_t* p = nullptr;
  uint32_t from = kFromPool;
  // The pool is looked up on each call, so blocks from both sources can exist side by side; the
  // mark written below lets FONT_blockfree return each one to where it came from.
  if (MEM_poolname(static_cast<int32_t>(flags & 15))) {
    p = static_cast<uint8_t*>(MEM_alloc(name, bytes + kBlockHead, flags));
  } else {
    p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes + kBlockHead)));
    from = kFromHeap;
  }
  if (!p) return nullptr;
  std::memcpy(p, &from, 4);
  return p + kBlockHead;
}

// Accepts only null or a pointer from FONT_blockalloc, since it reads the mark from the 16 bytes
// in front of the block.
void FONT_blockfree(void* block) {
  if (!block) return;
  uint8_t* p = static_cast<uint8_t*>(block) - kBlockHead;
  uint32_t from = 0;
  std::memcpy(&from, p, 4);
  if (from == kFromHeap) {
    std::free(p);
  } else {
    MEM_free(p);
  }
}

void FONT_setdriver(const FontDriverOps* ops) { g_driver = ops ? ops : &FONT_softdriver; }
const FontDriverOps* FONT_getdriver() { return g_driver; }

uint32_t* FONT_indexlist(int32_t* size) {
  if (size) *size = static_cast<int32_t>(g_indices.size());
  return g_indices.data();
}

void FONT_initdefault() {
  // Done before the early return, so the index list is refilled even when the default font already
  // exists.
  if (g_indices.empty()) grow_indices(kIndexStart);
  if (g_default) return;
  size_t size = 0;
  const uint8_t* data = FONT_builtindata(&size);
  g_default = FONT_create(data, static_cast<int64_t>(size));
}

void FONT_shutdowndefault() {
  if (g_default) FONT_destroy(g_default);
  g_default = nullptr;
  g_lastselected = nullptr;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint32_t>().swap(g_indices);
}

FontObject* FONT_default() { return g_default; }

FontObject* FONT_create(const void* data, int64_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  const char* why = "";
  if (!d || !check_data(d, size, &why)) {
    KILN_ERROR("FONT_create - damaged font data: %s\n", d ? why : "no data");
    return nullptr;
  }
  const FontDriverOps* ops = g_driver;
  auto* f = static_cast<FontObject*>(ops->alloc(sizeof(FontObject)));
  if (!f) return nullptr;
  // Zeroing gives the fields not set below their starting values: no driver data, tabs or kerning,
  // and all flags off.
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  // Remembered because the current driver may change before FONT_destroy, and the object must go
  // back through the table that allocated it.
  f->allocops = ops;
  ByteReader r(d, static_cast<size_t>(size));
  r.seek(10);
  f->glyphcount = r.u16();
  f->dataflags = r.u32();
  f->xstart = r.i8();
  f->ystart = r.i8();
  f->capheight = r.i8();
  // Uses the header's cap height and is not touched by the measurement further down; a cap height
  // of 10 and a descent of 4 give 14.
  f->lineheight = f->capheight + r.i8();
  f->glyphs = d + r.u32();
  r.seek(28);
  f->atlas = reinterpret_cast<const Shape*>(d + r.u32());
  f->data = d;
  const int32_t kind = static_cast<int32_t>((f->dataflags >> 16) & 3);
  if (kind == 1) {
    f->reader = FONT_READER_16;
  } else if (kind == 2) {
    f->reader = FONT_READER_LEAD;
  } else {
    // Without an explicit reader, more than 255 glyphs or a first code above 255 means that single
    // bytes cannot reach the whole table, so lead bytes are used.
    const bool wide = f->glyphcount > 255 || (f->glyphcount > 0 && (f->glyphs[0] | f->glyphs[1] << 8) > 255);
    f->reader = wide ? FONT_READER_LEAD : FONT_READER_8;
  }
  FONT_setstate(f, 0, 0);
  f->corners[0] = f->corners[1] = f->corners[2] = f->corners[3] = kOpaqueWhite;
  f->colours[0] = kOpaqueWhite;
  f->colours[1] = kClearWhite;
  f->colours[2] = f->colours[3] = kOpaqueBlack;
  f->rhw = 1.0f;
  f->dirty = 1;
  // The first of these letters in the font replaces the header's cap height with the distance from
  // the pen line to the letter's bottom edge: a height of 7 and a y offset of 3 give 10. Layout
  // slants glyphs around that line.
  for (const char c : {'A', 'B', 'C', 'D', 'E'}) {
    if (const uint8_t* g = FONT_findglyph(f, static_cast<uint8_t>(c))) {
      f->capheight = g[3] + static_cast<int8_t>(g[10]);
      break;
    }
  }
  return f;
}

void FONT_destroy(FontObject* f) {
  if (!f) return;
  // The driver record goes first, while the object still holds its address and its table.
  FONT_trelease(f);
  if (g_lastselected == f->driverdata) g_lastselected = nullptr;
  const FontDriverOps* ops = f->allocops ? f->allocops : g_driver;
  ops->free(f);
}

int32_t FONT_tupdate(FontObject* f) {
  if (!f) return 0;
  if (!f->driverdata) {
    // The table is fixed together with the record, so later load, select, draw and destroy calls
    // go to the driver that created it.
    f->ops = g_driver;
    f->driverdata = f->ops->create(SHAPE_width(f->atlas), SHAPE_height(f->atlas), SHAPE_type(f->atlas));
    f->dirty = 1;
    if (!f->driverdata) return 0;
  }
  build_ramp(f);
  const int32_t ok = f->ops->load(f->driverdata, SHAPE_pixels(f->atlas), f->ramp) ? 1 : 0;
  // A failed load leaves the font dirty, so the next draw tries again instead of showing a stale
  // ramp.
  f->dirty = ok ? 0 : 1;
  return ok;
}

// Also the way to move a font to another driver: after FONT_setdriver, the next draw or
// FONT_tupdate finds no record and makes one with the current table.
void FONT_trelease(FontObject* f) {
  if (!f) return;
  if (f->driverdata && f->ops) {
    if (g_lastselected == f->driverdata) g_lastselected = nullptr;
    f->ops->destroy(f->driverdata);
  }
  f->driverdata = nullptr;
  f->dirty = 1;
}

// ---- States -------------------------------------------------------------------------

void FONT_setstate(FontObject* f, int32_t state, int32_t value) {
  if (!f) return;
  // The integer form carries 16 fraction bits and is read as unsigned: 0x18000 becomes 1.5.
  const float fv = static_cast<float>(static_cast<uint32_t>(value)) / 65536.0f;
  switch (state) {
    case 0:
      f->slant = 0.0f;
      f->xscale = f->yscale = 1.0f;
      return;
    case 1: case 2: case 3: case 4:
      FONT_setstatef(f, state, fv);
      return;
    case 5: case 6: case 7: {
      const uint32_t bit = 1u << (state - 5);
      // Only the value 1 switches the flag on; other non-zero values clear it just as 0 does.
      f->flags = value == 1 ? (f->flags | bit) : (f->flags & ~bit);
      return;
    }
    case 8: case 9: case 10: case 11: {
      uint32_t& c = f->colours[state - 8];
      // Setting the same colour again does not mark the font, which spares a reload of the atlas
      // at the next draw.
      if (c != static_cast<uint32_t>(value)) f->dirty = 1;
      c = static_cast<uint32_t>(value);
      return;
    }
    case 12:
      // Corner colours travel in the vertices, not in the ramp, so they need no dirty mark; they
      // affect layouts made afterwards.
      for (uint32_t& c : f->corners) c = static_cast<uint32_t>(value);
      return;
    case 13: case 14: case 15: case 16:
      f->corners[state - 13] = static_cast<uint32_t>(value);
      return;
    default:
      KILN_ERROR("FONT_setstate - Invalid state %d\n", state);
  }
}

void FONT_setstatef(FontObject* f, int32_t state, float value) {
  if (!f) return;
  switch (state) {
    case 1: f->slant = value; return;
    case 2: f->xscale = value; return;
    case 3: f->yscale = value; return;
    case 4: {
      // Line height in scaled units, kept unscaled.
      const float h = f->yscale != 0.0f ? value / f->yscale : 0.0f;
      f->lineheight = std::isfinite(h) ? static_cast<int32_t>(std::clamp(std::lround(h), -65536L, 65536L)) : 0;
      return;
    }
    case 18: f->uoffset = value; return;
    case 19: f->voffset = value; return;
    case 20: f->xoffset = value; return;
    case 21: f->yoffset = value; return;
    case 22: f->depth = value; return;
    case 23: f->rhw = value; return;
    default:
      KILN_ERROR("FONT_setstatef - Invalid state %d\n", state);
  }
}

int32_t FONT_getstate(const FontObject* f, int32_t state) {
  if (!f) return 0;
  switch (state) {
    case 0: return 0;
    case 1: case 2: case 3: case 4: return to_fixed(FONT_getstatef(f, state));
    case 5: case 6: case 7: return static_cast<int32_t>((f->flags >> (state - 5)) & 1);
    case 8: case 9: case 10: case 11: return static_cast<int32_t>(f->colours[state - 8]);
    // State 12 writes all four corners but reads back only the first, which stands for the others
    // just as long as none was set on its own.
    case 12: return static_cast<int32_t>(f->corners[0]);
    case 13: case 14: case 15: case 16: return static_cast<int32_t>(f->corners[state - 13]);
    // The three-colour bit is tested first, as in build_ramp, so the answer matches the ramp in
    // use when both bits are set.
    case 17: return (f->dataflags & kDataFlagThree) ? 3 : (f->dataflags & kDataFlagTwoSegment) ? 4 : 2;
    case 24: return static_cast<int32_t>((f->dataflags >> 16) & 3);
    default:
      KILN_ERROR("FONT_getstate - Invalid state %d\n", state);
      return 0;
  }
}

float FONT_getstatef(const FontObject* f, int32_t state) {
  if (!f) return 0.0f;
  switch (state) {
    case 1: return f->slant;
    case 2: return f->xscale;
    case 3: return f->yscale;
    case 4: return f->yscale * static_cast<float>(f->lineheight);
    case 18: return f->uoffset;
    case 19: return f->voffset;
    case 20: return f->xoffset;
    case 21: return f->yoffset;
    case 22: return f->depth;
    case 23: return f->rhw;
    default:
      KILN_ERROR("FONT_getstatef - Invalid state %d\n", state);
      return 0.0f;
  }
}

void FONT_setclip(FontObject* f, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!f) return;
  f->clipx0 = static_cast<float>(x);
  // The far edge is added up in 64 bits, so a large x with a large width cannot overflow before
  // the conversion to float.
  f->clipx1 = static_cast<float>(int64_t{x} + width);
  f->clipy0 = static_cast<float>(y);
  f->clipy1 = static_cast<float>(int64_t{y} + height);
  // Setting a rectangle switches clipping on; state 6 with 0 turns it off and leaves the rectangle
  // stored.
  FONT_setstate(f, 6, 1);
}

void FONT_getclip(const FontObject* f, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (!f) return;
  if (x) *x = static_cast<int32_t>(f->clipx0);
  if (y) *y = static_cast<int32_t>(f->clipy0);
  if (width) *width = static_cast<int32_t>(f->clipx1 - f->clipx0);
  if (height) *height = static_cast<int32_t>(f->clipy1 - f->clipy0);
}

void FONT_settabs(FontObject* f, int32_t count, const int32_t* stops) {
  if (!f) return;
  // Count and pointer are cleared together, so layout can go by the count alone. The array is not
  // copied and must last as long as it is set.
  f->tabcount = stops && count > 0 ? count : 0;
  f->tabs = f->tabcount ? stops : nullptr;
}

void FONT_gettabs(const FontObject* f, int32_t* count, const int32_t** stops) {
  if (!f) return;
  if (count) *count = f->tabcount;
  if (stops) *stops = f->tabs;
}

void FONT_setkerning(FontObject* f, void* table, int32_t bytes) {
  if (!f) return;
  // Bytes left over after the last whole 8-byte record are ignored.
  const int32_t n = table && bytes > 0 ? bytes / 8 : 0;
  auto* t = static_cast<uint8_t*>(table);
  // The second code forms the high half of the key. kern_adjust builds the same key for its binary
  // search, so the two must change together.
  auto key = [](const uint8_t* p) {
    return uint32_t(p[2] | p[3] << 8) << 16 | uint32_t(p[0] | p[1] << 8);  // (second, first)
  };
  bool sorted = true;
  // A table already in order is not written to.
  for (int32_t i = 1; i < n && sorted; ++i) sorted = key(t + 8 * (i - 1)) <= key(t + 8 * i);
  if (!sorted) {
    SORT_sort(t, static_cast<size_t>(n), 8, [](const void* a, const void* b) {
      const auto* p = static_cast<const uint8_t*>(a);
      const auto* q = static_cast<const uint8_t*>(b);
      // (second, first)
      const uint32_t ka = uint32_t(p[2] | p[3] << 8) << 16 | uint32_t(p[0] | p[1] << 8);
      const uint32_t kb = uint32_t(q[2] | q[3] << 8) << 16 | uint32_t(q[0] | q[1] << 8);
      return ka < kb ? -1 : ka > kb ? 1 : 0;
    });
  }
  f->kerning = n ? t : nullptr;
  f->kerncount = n;
  FONT_setstate(f, 7, 1);
}

void FONT_getkerning(const FontObject* f, void** table, int32_t* bytes) {
  if (!f) return;
  if (table) *table = f->kerning;
  if (bytes) *bytes = f->kerncount * 8;
}

// ---- Drawing ------------------------------------------------------------------------

void FONT_drawstring(FontObject* f, float x, float y, const char* text) {
  // Text that yields no quads leaves v null and the count 0; the draw helper then returns at once,
  // and freeing null does nothing.
  if (!f || !text) return;
  QuarryVertex* v = nullptr;
  const int32_t glyphs = FONT_layout(f, x, y, text, &v, nullptr, nullptr);
  select_and_draw(f, v, glyphs * 4);
  FONT_freelayout(v);
}

void FONT_printf(FontObject* f, float x, float y, const char* format, ...) {
  // Longer results are cut to 511 characters, and a null format draws nothing.
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  FONT_drawstring(f, x, y, text);
}

// The mesh holds the font by pointer, so the font must outlive it. Positions, corner colours and
// clipping are fixed here, while the ramp colours are those the font has when the mesh is drawn.
FontMesh* FONT_createmesh(FontObject* f, float x, float y, const char* text) {
  if (!f || !text) return nullptr;
  auto* m = new (std::nothrow) FontMesh{};
  if (!m) return nullptr;
  m->font = f;
  // Text without drawable glyphs still gives a mesh, with a count of 0 and null vertices, which
  // the other mesh calls accept.
  m->count = 4 * FONT_layout(f, x, y, text, &m->vertices, &m->penx, &m->blankmin);
  m->x = x;
  m->y = y;
  m->z = f->depth;
  return m;
}

void FONT_movemesh(FontMesh* m, float x, float y, float z) {
  if (!m) {
    KILN_ERROR("FONT_movemesh - NULL mesh\n");
    return;
  }
  // Coordinates are absolute, so the vertices shift by the difference from the last position: from
  // x 10 to x 25 adds 15 to each.
  const float dx = x - m->x, dy = y - m->y, dz = z - m->z;
  for (int32_t i = 0; i < m->count; ++i) {
    m->vertices[i].x += dx;
    m->vertices[i].y += dy;
    m->vertices[i].z += dz;
  }
  m->x = x;
  m->y = y;
  m->z = z;
}

void FONT_drawmesh(FontMesh* m) {
  if (!m) {
    KILN_ERROR("FONT_drawmesh - NULL mesh\n");
    return;
  }
  if (m->count <= 0) return;
  // The driver may change what it is given; the mesh keeps its own copy.
  std::vector<QuarryVertex> copy(m->vertices, m->vertices + m->count);
  select_and_draw(m->font, copy.data(), m->count);
}

void FONT_freemesh(FontMesh* m) {
  if (!m) {
    KILN_ERROR("FONT_freemesh - NULL mesh\n");
    return;
  }
  FONT_freelayout(m->vertices);
  delete m;
}

void FONT_extent(FontObject* f, const char* text, float* x, float* y, float* width, float* height) {
  float ox = 0, oy = 0, ow = 0, oh = 0;
  if (f && text && *text) {
    const uint32_t flags = f->flags;
    // Clipping is off while measuring, so the extent covers the whole text whatever rectangle is
    // set; the caller's flags come back right after the layout.
    f->flags &= ~2u;
    FontMesh* m = FONT_createmesh(f, 0.0f, 0.0f, text);
    f->flags = flags;
    if (m) {
      constexpr float kNone = 10000.0f;
      float minx = kNone, miny = kNone, maxx = -kNone, maxy = -kNone;
      for (int32_t i = 0; i < m->count; ++i) {
        minx = std::min(minx, m->vertices[i].x);
        miny = std::min(miny, m->vertices[i].y);
        maxx = std::max(maxx, m->vertices[i].x);
        maxy = std::max(maxy, m->vertices[i].y);
      }
      // Layout at x 0 reports 1000 when the text has no blank, so smaller values are real pen
      // positions; they let leading blanks count towards the extent.
      if (m->blankmin < 1000.0f) minx = std::min(minx, m->blankmin);
      // The pen after the last character counts too, so trailing blanks and the last glyph's side
      // space widen the result.
      maxx = std::max(maxx, m->penx);
      ox = minx == kNone ? 0.0f : minx;
      oy = miny == kNone ? 0.0f : miny;
      // The far edge minus the reported origin, so x plus width gives the right edge even when the
      // text starts left of 0.
      ow = maxx == -kNone ? 0.0f : maxx - ox;
      oh = maxy == -kNone ? 0.0f : maxy - oy;
      FONT_freemesh(m);
    }
  }
  if (x) *x = ox;
  if (y) *y = oy;
  if (width) *width = ow;
  if (height) *height = oh;
}

void FONT_cachetexture(int32_t on) {
  g_cache = on != 0;
  // Forgetting the record makes the first draw after caching is switched on again select afresh.
  if (!g_cache) g_lastselected = nullptr;
}

void KILN_debugprintf(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  // The finished text goes through "%s" so that percent signs in it are not read as a second
  // format.
  PRINT_printf(2, "%s", text);
}
