// Shape blitters, fills, blends and the driver tile path.
#include "kiln/cmn/blit.h"

#include <cstring>

#include "kiln/cmn/cpu.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/fastmem.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/driver_backend.h"

namespace {

// Chosen copy and fill routines: 4 for SSE, 3 for MMX, 0 for plain x86. A negative value makes the
// next variant() call ask the CPU again.
int32_t g_variant = -1;
// Pixel value for the fill writers. It travels in a global because a row writer receives just
// destination, source and count.
uint32_t g_fill = 0;
uint8_t g_fade[256];
// Opacity that g_fade was built for; -1 means none, so the next fade rebuilds the table.
int32_t g_fadeopacity = -1;
uint32_t g_overridepal[256];  // per-index values of the override writers
// Tile and texture pair for driver windows. Fades and alpha draws keep it for the next draw, while
// opaque and transparent draws try to free it at once.
ChopTexes* g_tiles = nullptr;
// Diffuse colour given to the tile quads. SHAPE_drawfade puts its opacity in the top byte for one
// draw and then restores the old value.
uint32_t g_chopcolour = 0xFFFFFFFFu;
float g_z = 0.0f;

inline uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline void wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

int32_t variant() {
  if (g_variant < 0) {
    CpuInfo& c = CPU_info();
    g_variant = c.kni.load() ? 4 : c.mmx.load() ? 3 : 0;
  }
  return g_variant;
}

// True for a driver window with no pixel pointer. The CPU writers have nothing to write to there,
// so draws must go through the driver's quads.
bool unlocked_page() {
  return CurrentWindow.driverwindow >= 1 && CurrentWindow.driverwindow <= 254 && !CurrentWindow.pixels;
}

// ---- Writers -------------------------------------------------------------------
#define ROW(name) void name(uint8_t* d, const uint8_t* s, int32_t n)

// Index 255 is the transparent one in 8-bit shapes, whatever colour the palette gives it.
ROW(tr8) {
  for (int32_t i = 0; i < n; ++i)
    if (s[i] != 255) d[i] = s[i];
}
// A pixel is skipped when both its bytes are 0. In 1555 an opaque black is 0x8000 and is still
// drawn; in 565 black itself is 0 and is skipped.
ROW(tr16) {
  for (int32_t i = 0; i < n; ++i)
    if (s[2 * i] | s[2 * i + 1]) d[2 * i] = s[2 * i], d[2 * i + 1] = s[2 * i + 1];
}
ROW(tr24) {
  for (int32_t i = 0; i < n; ++i)
    if (s[3 * i] | s[3 * i + 1] | s[3 * i + 2]) std::memcpy(d + 3 * i, s + 3 * i, 3);
}
// Here alpha alone decides, so black with a non-zero alpha is drawn, unlike in tr24.
ROW(tr32) {
  for (int32_t i = 0; i < n; ++i)
    if (s[4 * i + 3]) std::memcpy(d + 4 * i, s + 4 * i, 4);
}
// 8-bit shape into a 16-bit window: each index but 255 as its 565 value.
ROW(tr8to16) {
  for (int32_t i = 0; i < n; ++i)
    if (s[i] != 255) wr16(d + 2 * i, g_overridepal[s[i]] & 0xFFFF);
}

using FillFn = void* (*)(void*, uint32_t, size_t);
// The routines repeat a 32-bit pattern over a byte count, so WINDOW_fillrect must first spread
// narrower pixels over the whole pattern.
FillFn fill_routine() {
  const int32_t v = variant();
  return v == 4 ? &memfill_sse : v == 3 ? &memfill_mmx : &memfill_x86;
}
ROW(fill8) { fill_routine()(d, g_fill, static_cast<size_t>(n)); (void)s; }
ROW(fill16) { fill_routine()(d, g_fill, static_cast<size_t>(n) * 2); (void)s; }
// Three-byte pixels do not line up with a repeating 32-bit pattern, so they are written byte by
// byte.
ROW(fill24) {
  (void)s;
  for (int32_t i = 0; i < n; ++i) d[3 * i] = uint8_t(g_fill), d[3 * i + 1] = uint8_t(g_fill >> 8), d[3 * i + 2] = uint8_t(g_fill >> 16);
}
ROW(fill32) { fill_routine()(d, g_fill, static_cast<size_t>(n) * 4); (void)s; }

// Alpha is scaled along with the colours, so a source whose colours are already multiplied by
// alpha stays that way at the lower opacity.
uint32_t fade_source(const uint8_t* s) {
  return uint32_t(g_fade[s[0]]) | uint32_t(g_fade[s[1]]) << 8 | uint32_t(g_fade[s[2]]) << 16 | uint32_t(g_fade[s[3]]) << 24;
}
uint32_t over(uint32_t sc, uint32_t dc, uint32_t ia) { return sc + dc * ia / 256; }
// The source colour is added as it is, and just the destination is scaled by 255 - alpha. Source
// 0x7F7F0000 over blue 0xFF gives ia 128, red 127 and blue 255 * 128 / 256 = 127, so 0x7F007F.
// Sums can pass 255 and are clamped. The top byte comes back 0, and callers that need alpha add
// it.
uint32_t fade_blend24(uint32_t s, uint32_t d) {
  const uint32_t ia = 255 - (s >> 24);
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t c = over((s >> sh) & 255, (d >> sh) & 255, ia);
    out |= (c > 255 ? 255 : c) << sh;
  }
  return out;
}
// Blending needs colours, not indices: the destination index is turned into ARGB, blended, and
// turned back into an index.
ROW(fade8) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = fade_blend24(fade_source(s + 4 * i), WINDOW_pixeltoargb(d[i]));
    d[i] = static_cast<uint8_t>(WINDOW_argbtopixel(0xFF000000u | c));
  }
}
ROW(fade15) {
  for (int32_t i = 0; i < n; ++i) blend1555(d + 2 * i, fade_source(s + 4 * i));
}
ROW(fade16) {
  for (int32_t i = 0; i < n; ++i) blend565(d + 2 * i, fade_source(s + 4 * i));
}
ROW(fade24) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t dc = uint32_t(d[3 * i]) | uint32_t(d[3 * i + 1]) << 8 | uint32_t(d[3 * i + 2]) << 16;
    const uint32_t c = fade_blend24(fade_source(s + 4 * i), dc);
    d[3 * i] = uint8_t(c), d[3 * i + 1] = uint8_t(c >> 8), d[3 * i + 2] = uint8_t(c >> 16);
  }
}
ROW(fade32) {
  for (int32_t i = 0; i < n; ++i) SHAPE_wr32(d + 4 * i, 0xFF000000u | fade_blend24(fade_source(s + 4 * i), SHAPE_rd32(d + 4 * i)));
}
// 8-bit shape into a 16-bit window: the scaled ARGB palette through blend565.
ROW(fade8to16) {
  // SHAPE_drawfade has already scaled these palette entries, so g_fade must not be applied again.
  for (int32_t i = 0; i < n; ++i) blend565(d + 2 * i, g_overridepal[s[i]]);
}

// Expects source colours already multiplied by alpha. With withalpha, an empty destination takes
// the source unchanged; otherwise the coverages combine: source and destination alpha of 128 give
// ia 127, 127 * 127 >> 8 = 63, and a result alpha of 192.
uint32_t alpha_blend(uint32_t s, uint32_t d, bool withalpha) {
  const uint32_t sa = s >> 24, ia = 255 - sa;
  if (withalpha && (d >> 24) == 0) return s;
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t c = ((s >> sh) & 255) + ((((d >> sh) & 255) * ia) >> 8);
    out |= (c > 255 ? 255 : c) << sh;
  }
  if (withalpha) out |= (255 - (((255 - (d >> 24)) * ia) >> 8)) << 24;
  return out;
}
ROW(alpha8) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t sc = SHAPE_rd32(s + 4 * i);
    // Zero alpha has to be skipped explicitly, because alpha_blend would still add whatever the
    // colour bytes hold.
    if ((sc >> 24) == 0) continue;
    const uint32_t dc = WINDOW_pixeltoargb(d[i]);
    // A destination index whose colour has alpha 0 is converted back without blending; other
    // results are forced opaque before the index is looked up.
    const uint32_t c = (dc >> 24) == 0 ? dc : alpha_blend(sc, dc, false) | 0xFF000000u;
    d[i] = static_cast<uint8_t>(WINDOW_argbtopixel(c));
  }
}
ROW(alpha15) {
  for (int32_t i = 0; i < n; ++i) blend1555(d + 2 * i, SHAPE_rd32(s + 4 * i));
}
ROW(alpha16) {
  for (int32_t i = 0; i < n; ++i) blend565(d + 2 * i, SHAPE_rd32(s + 4 * i));
}
ROW(alpha24) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t sc = SHAPE_rd32(s + 4 * i);
    if ((sc >> 24) == 0) continue;
    const uint32_t dc = uint32_t(d[3 * i]) | uint32_t(d[3 * i + 1]) << 8 | uint32_t(d[3 * i + 2]) << 16;
    const uint32_t c = alpha_blend(sc, dc, false);
    d[3 * i] = uint8_t(c), d[3 * i + 1] = uint8_t(c >> 8), d[3 * i + 2] = uint8_t(c >> 16);
  }
}
ROW(alpha32) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t sc = SHAPE_rd32(s + 4 * i);
    if ((sc >> 24) == 0) continue;
    SHAPE_wr32(d + 4 * i, alpha_blend(sc, SHAPE_rd32(d + 4 * i), true));
  }
}
// These palette values hold alpha in the top byte and a finished 565 colour in the low 16 bits,
// the form blend565a takes.
ROW(alpha8to16) {
  for (int32_t i = 0; i < n; ++i) blend565a(d + 2 * i, g_overridepal[s[i]]);
}

// Opaque copiers: raw bytes through the variant's copy routine.
using CopyFn = void* (*)(void*, const void*, size_t);
CopyFn copy_routine() {
  const int32_t v = variant();
  return v == 4 ? &memcopy_sse : v == 3 ? &memcopy_mmx : &memcopy_x86;
}
ROW(op8) { copy_routine()(d, s, static_cast<size_t>(n)); }
ROW(op16) { copy_routine()(d, s, static_cast<size_t>(n) * 2); }
ROW(op24) { copy_routine()(d, s, static_cast<size_t>(n) * 3); }
ROW(op32) { copy_routine()(d, s, static_cast<size_t>(n) * 4); }
#undef ROW

// The last two values are mode and sourcetype. A sourcetype of 0 makes movdfl bring the shape to
// the window's own type, which suits writers that compare or copy raw pixels. The fade and alpha
// writers read four bytes with alpha, so their tables ask for 8888.
const WriterTable kTransparent = {tr8, tr16, tr16, tr24, tr32, nullptr, 0, 0};
const WriterTable kFill = {fill8, fill16, fill16, fill24, fill32, nullptr, 0, 0};
const WriterTable kFade = {fade8, fade15, fade16, fade24, fade32, nullptr, 3, SHAPE_TYPE_8888};
const WriterTable kAlpha = {alpha8, alpha15, alpha16, alpha24, alpha32, nullptr, 3, SHAPE_TYPE_8888};
const WriterTable kOpaque = {op8, op16, op16, op24, op32, nullptr, 2, 0};

// A depth without a writer gives null, and movdfl then draws nothing.
RowConverter window_writer(const WriterTable* t) {
  switch (CurrentWindow.bits) {
    case 8: return t->w8;
    case 15: return t->w15;
    case 16: return t->w16;
    case 24: return t->w24;
    case 32: return t->w32;
    default: return nullptr;
  }
}

// MMX shares its registers with the x87 unit, so they must be released before later floating-point
// code runs. The other variants do not need this.
void emms_after() {
  if (variant() == 3) cpu_emms();
}

}  // namespace

int32_t BLIT_variant() { return variant(); }
void BLIT_setvariant(int32_t v) { g_variant = v; }

void BLIT_reset() {
  if (g_tiles) {
    ChopTexes* t = g_tiles;
    // The pointer is dropped first, so no later draw can pick up the pair whatever happens below.
    g_tiles = nullptr;
    // Without a driver to take the textures back the memory still goes.
    if (MEM_findblock(t) == t && !chop_free(t)) {
      MEM_free(t->tile);
      MEM_free(t);
    }
  }
  // Forces the next fade to rebuild g_fade.
  g_fadeopacity = -1;
  g_chopcolour = 0xFFFFFFFFu;
  g_z = 0.0f;
}

// ---- movdfl ---------------------------------------------------------------------------

void movdfl(const Shape* shape, int32_t x, int32_t y, const WriterTable* table) {
  // Software path of the draws: unpack if needed, settle on a source format, clip, then pass rows
  // to the table's writer. Both temporary shapes belong to this call, so an exit after they are
  // made has to free them.
  if (!shape || !table || !CurrentWindow.pixels) return;
  if (!SHAPE_bitdepth(shape)) KILN_ERROR("movdfl - INVALID SHAPE TYPE ($%02x)\n", SHAPE_type(shape));
  Shape* unpacked = nullptr;
  if (SHAPE_type(shape) & SHAPE_PACKED) {
    unpacked = SHAPE_unpack(shape);
    if (!unpacked) return;
    shape = unpacked;
  }
  const uint8_t required = table->sourcetype ? table->sourcetype : CurrentWindow.type;
  RowConverter conv = nullptr;
  Shape* temp = nullptr;
  // An override writer reads the shape's own format, so converting first would feed it the wrong
  // pixels.
  if (!table->override_writer && SHAPE_type(shape) != required) {
    // Row conversion is tried first because it needs just the row buffer; a whole converted shape
    // is allocated when there is no such converter.
    conv = SHAPE_rowconverter(shape, required, table->mode != 2);
    if (!conv) {
      temp = SHAPE_converttype(shape, required, table->mode == 1, table->mode != 2);
      if (!temp) {
        MEM_free(unpacked);
        return;
      }
      shape = temp;
    }
  }
  RowConverter writer = table->override_writer ? table->override_writer : window_writer(table);
  if (conv && table->mode == 2) writer = window_writer(&kOpaque);  // converted rows are copied in
  const int32_t sbits = SHAPE_storagebits(SHAPE_bitdepth(shape));
  const int32_t wbytes = CurrentWindow.storagebits / 8;
  if (!writer || sbits == 0 || wbytes == 0) {
    MEM_free(temp);
    MEM_free(unpacked);
    return;
  }
  // Clip against the window's clip rectangle (an inverted one shows nothing).
  int64_t x0 = x, y0 = y, x1 = int64_t{x} + SHAPE_width(shape), y1 = int64_t{y} + SHAPE_height(shape);
  // The edges are 64-bit, so a position near the end of the int32 range plus the width does not
  // overflow. The right and bottom edges are exclusive.
  if (x0 < CurrentWindow.clipx0) x0 = CurrentWindow.clipx0;
  if (y0 < CurrentWindow.clipy0) y0 = CurrentWindow.clipy0;
  if (x1 > CurrentWindow.clipx1) x1 = CurrentWindow.clipx1;
  if (y1 > CurrentWindow.clipy1) y1 = CurrentWindow.clipy1;
  if (x0 >= x1 || y0 >= y1) {
    MEM_free(temp);
    MEM_free(unpacked);
    return;
  }
  // A shape 100 wide at x = -30 with the clip starting at 0 gives x0 = 0 and x1 = 70, so 70 pixels
  // are drawn after skipping 30 source pixels.
  const int64_t count = x1 - x0, rows = y1 - y0;
  const int64_t srow = SHAPE_rowbytes(shape);
  const int64_t skipx = x0 - x;  // source pixels left of the clip
  // 4-bit sources start on a whole byte: a converted row begins at the even
  // pixel before the first visible one and drops it from the buffer.
  const int64_t odd = sbits == 4 ? (skipx & 1) : 0;
  // With 5 pixels of a 4-bit row hidden, odd is 1 and the source starts (5 - 1) * 4 / 8 = 2 bytes
  // in, at pixel 4.
  const uint8_t* src = SHAPE_pixels(shape) + (y0 - y) * srow + (skipx - odd) * sbits / 8;
  uint8_t* dst = CurrentWindow.pixels + y0 * CurrentWindow.pitch + x0 * CurrentWindow.storagebits / 8;
  if (conv) {
    // Per-row conversion into the row buffer, in chunks that fit it.
    alignas(16) static uint8_t buffer[BLIT_ROWBUFFER];
    const int32_t obytes = (SHAPE_storagebits(SHAPE_typebits(required)) + 7) / 8;
    // Two pixels are held back so the extra one from odd still fits in the buffer. The count is
    // rounded down to even so that later chunks of a 4-bit row also start on a whole byte.
    const int64_t chunk = (BLIT_ROWBUFFER / obytes - 2) & ~int64_t{1};
    for (int64_t r = 0; r < rows; ++r) {
      const uint8_t* s = src + r * srow;
      uint8_t* d = dst + r * CurrentWindow.pitch;
      for (int64_t done = 0; done < count; done += chunk) {
        const int64_t n = count - done < chunk ? count - done : chunk;
        // The extra leading pixel is converted again for each chunk, since a chunk starts at the
        // same even alignment as the row; the writer then begins odd pixels into the buffer.
        conv(buffer, s + (done * sbits) / 8, static_cast<int32_t>(n + odd));
        writer(d + done * wbytes, buffer + odd * obytes, static_cast<int32_t>(n));
      }
    }
  } else if (count * wbytes == CurrentWindow.pitch && count * sbits / 8 == srow && odd == 0) {
    // The visible rows fill the pitch and the source row exactly, so there are no gaps between
    // rows and one call covers the rectangle. For example, 640 pixels of 16 bits with a pitch and
    // row length of 1280 bytes.
    writer(dst, src, static_cast<int32_t>(count * rows));
  } else if (odd == 0) {
    for (int64_t r = 0; r < rows; ++r)
      writer(dst + r * CurrentWindow.pitch, src + r * srow, static_cast<int32_t>(count));
  }
  MEM_free(temp);
  MEM_free(unpacked);
}

// ---- Blends -------------------------------------------------------------------------

uint8_t* blend565(uint8_t* a, uint32_t c) {
  // Blends one ARGB pixel into a 565 pixel and returns the address of the next. Alpha below 16
  // leaves the window alone, and 252 or more overwrites it without reading the old pixel.
  const uint32_t alpha = c >> 24;
  if (alpha < 16) return a + 2;
  if (alpha >= 252) {
    wr16(a, ARGB_to565(c));
    return a + 2;
  }
  const uint32_t ia = 255 - alpha, p = rd16(a);
  const uint32_t r8 = ((p >> 11) & 31) << 3, g8 = ((p >> 5) & 63) << 2, b8 = (p & 31) << 3;
  // The channels are added in one word without a clamp, so colour bytes must not exceed alpha or a
  // carry would spill into the next channel. Source 0x80800000 over full blue (31, widened to 248)
  // adds 248 * 127 >> 8 = 123, giving 0x8080007B.
  const uint32_t sum = c + (((r8 * ia) >> 8) << 16) + (((g8 * ia) >> 8) << 8) + ((b8 * ia) >> 8);
  wr16(a, ARGB_to565(sum));
  return a + 2;
}

// Works as blend565 does, but with five green bits, and sets bit 15 on what it writes. A black
// result therefore stays distinct from the all-zero pixel that tr16 skips.
uint8_t* blend1555(uint8_t* a, uint32_t c) {
  const uint32_t alpha = c >> 24;
  if (alpha < 16) return a + 2;
  if (alpha >= 252) {
    wr16(a, ARGB_to1555(c) | 0x8000);
    return a + 2;
  }
  const uint32_t ia = 255 - alpha, p = rd16(a);
  const uint32_t r8 = ((p >> 10) & 31) << 3, g8 = ((p >> 5) & 31) << 3, b8 = (p & 31) << 3;
  const uint32_t sum = c + (((r8 * ia) >> 8) << 16) + (((g8 * ia) >> 8) << 8) + ((b8 * ia) >> 8);
  wr16(a, ARGB_to1555(sum) | 0x8000);
  return a + 2;
}

// Takes alpha in the top byte and a 565 colour, already multiplied by alpha, in the low 16 bits,
// which saves a format conversion for each pixel.
uint8_t* blend565a(uint8_t* a, uint32_t v) {
  const uint32_t alpha = v >> 24;
  if (alpha < 16) return a + 2;
  if (alpha >= 252) {
    wr16(a, v & 0xFFFF);
    return a + 2;
  }
  const uint32_t ia = 255 - alpha, p = rd16(a);
  // Each field is scaled, shifted down and then moved back, so fraction bits do not fall into the
  // field below. Blue 15 at alpha 128 over blue 31 gives 15 + (31 * 127 >> 8) = 30. The mask drops
  // the alpha byte.
  const uint32_t out = v + ((((p >> 11) & 31) * ia) >> 8 << 11) + ((((p >> 5) & 63) * ia) >> 8 << 5) + (((p & 31) * ia) >> 8);
  wr16(a, out & 0xFFFF);
  return a + 2;
}

// Each source byte covers two 8-bit pixels, the high nibble on the left. The table has 16 rows of
// 256 bytes: the nibble picks the row and the present pixel the column, so byte 0xA3 over a left
// pixel of 40 reads entry 10 * 256 + 40 = 2600.
void glyphspan4(const uint8_t* table, const uint8_t* s, uint8_t* d, int32_t n, int32_t rows, int32_t sskip,
                int32_t dskip) {
  if (!table || n < 1 || rows < 1) return;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t i = 0; i < n; ++i) {
      d[2 * i] = table[(s[i] >> 4) * 256 + d[2 * i]];
      d[2 * i + 1] = table[(s[i] & 15) * 256 + d[2 * i + 1]];
    }
    // The skips run from the end of one row to the start of the next, so for the destination pass
    // the pitch less 2 * n, not the pitch.
    s += n + sskip;
    d += 2 * int64_t{n} + dskip;
  }
}

// ---- Driver tile path ------------------------------------------------------------------

int32_t chop_format() {
  const QuarryDescription* d = QUARRY_about();
  // chop_create makes a 32-bit tile for 6 and a 16-bit one for 7. Without a driver description the
  // 16-bit format is used.
  return d && QUARRY_TILES8888(d->texture_formats, d->texture_format_count) ? 6 : 7;
}
ChopTexes* chop_current() { return g_tiles; }
uint32_t chop_colour() { return g_chopcolour; }

// Makes a system-memory tile and two driver textures of the same size and format. It gives null
// when the driver has no texture allocator or when a part cannot be made.
ChopTexes* chop_create(int32_t tw, int32_t th, int32_t format, uint32_t memflags) {
  QuarryEntries& q = QUARRY_entries();
  if (!q.talloc) return nullptr;
  auto* t = static_cast<ChopTexes*>(MEM_reserve("CHOP texes", sizeof(ChopTexes), memflags));
  if (!t) return nullptr;
  // Zeroed handles let chop_free tell which textures exist when creation stops halfway.
  std::memset(t, 0, sizeof *t);
  const int32_t bits = format == 6 ? 32 : 16;
  t->tile = SHAPE_create(tw, th, bits, memflags);
  if (!t->tile) {
    MEM_free(t);
    return nullptr;
  }
  // chop_draw picks its converter by the tile's type, so the type byte must name the layout of the
  // driver format.
  SHAPE_bytes(t->tile)[0] = TEXTURE_toshapetype(format);
  t->textures[0] = q.talloc(tw, th, format, 0, 0);
  t->textures[1] = t->textures[0] ? q.talloc(tw, th, format, 0, 0) : 0;
  if (!t->textures[0] || !t->textures[1]) {
    chop_free(t);
    return nullptr;
  }
  return t;
}

// Non-zero means the pair is gone, also for null. On 0 the struct and tile are still allocated, so
// a caller must clear its pointer just when the result is non-zero.
int32_t chop_free(ChopTexes* t) {
  if (!t) return 1;
  QuarryEntries& q = QUARRY_entries();
  int32_t result = 1;
  for (uint32_t h : t->textures)
    if (h) result = q.tfree ? q.tfree(h) : 0;
  if (result == 0) return 0;
  MEM_free(t->tile);
  MEM_free(t);
  return result;
}

// Draws a shape of any size through the small tile: each piece is converted into the tile,
// uploaded to a texture and drawn as a quad, scaled so the whole shape covers w by h.
int32_t chop_draw(ChopTexes* t, const Shape* shape, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!t || !shape || !t->tile) return 0;
  Shape* unpacked = nullptr;
  if (SHAPE_type(shape) & SHAPE_PACKED) {
    unpacked = SHAPE_unpack(shape);
    if (!unpacked) return 0;
    shape = unpacked;
  }
  const RowConverter conv = SHAPE_rowconverter(shape, SHAPE_type(t->tile), 1);
  const int32_t sw = SHAPE_width(shape), sh = SHAPE_height(shape);
  if (!conv || sw <= 0 || sh <= 0) {
    MEM_free(unpacked);
    // An empty shape counts as drawn; a format without a converter counts as failed.
    return conv ? 1 : 0;
  }
  QuarryEntries& q = QUARRY_entries();
  const int32_t tw = SHAPE_width(t->tile), th = SHAPE_height(t->tile);
  const int64_t tilerow = SHAPE_rowbytes(t->tile);
  const int32_t sbytes = (SHAPE_bitdepth(shape) + 7) / 8;
  const int64_t srow = SHAPE_rowbytes(shape);
  const float sx = static_cast<float>(w) / sw, sy = static_cast<float>(h) / sh;
  int32_t which = 0;
  for (int32_t y0 = 0; y0 < sh; y0 += th) {
    const int32_t y1 = y0 + th < sh ? y0 + th : sh;
    for (int32_t x0 = 0; x0 < sw; x0 += tw) {
      // The last column and row may be partial: a shape 100 wide on 64-pixel tiles is cut at 0 to
      // 64 and 64 to 100.
      const int32_t x1 = x0 + tw < sw ? x0 + tw : sw;
      for (int32_t i = 0; i < y1 - y0; ++i)
        conv(SHAPE_pixels(t->tile) + i * tilerow, SHAPE_pixels(shape) + (y0 + i) * srow + int64_t{x0} * sbytes, x1 - x0);
      const uint32_t tex = t->textures[which];
      // The two textures take turns, so an upload does not go to the texture the quad just before
      // it used.
      which ^= 1;
      if (q.tupdate) q.tupdate(tex, SHAPE_pixels(t->tile), nullptr);
      if (q.settexture) q.settexture(tex);
      // A partial tile fills just part of the texture, so the coordinates stop there: 36 of 64
      // pixels give 0.5625, and stale pixels from the piece before are not shown.
      const float u1 = static_cast<float>(x1 - x0) / tw, v1 = static_cast<float>(y1 - y0) / th;
      // Both edges are worked out from the shape's origin, so a tile's right edge equals its
      // neighbour's left edge exactly and scaling opens no gap.
      const float ax = x + x0 * sx, bx = x + x1 * sx, ay = y + y0 * sy, by = y + y1 * sy;
      QuarryVertex v[4] = {{ax, ay, 0, 1, g_chopcolour, 0, 0, 0},
                           {bx, ay, 0, 1, g_chopcolour, 0, u1, 0},
                           {bx, by, 0, 1, g_chopcolour, 0, u1, v1},
                           {ax, by, 0, 1, g_chopcolour, 0, 0, v1}};
      if (q.drawquad) q.drawquad(&v[0], &v[1], &v[2], &v[3]);
    }
  }
  MEM_free(unpacked);
  return 1;
}

namespace {
// Driver states a tile draw changes, read before and written back after.
struct SavedStates {
  quarry_value transparency, texture, colourkey, alpharef, filter;
};
SavedStates save_states() {
  return {QUARRY_getstate(QS_TRANSPARENCY), QUARRY_getstate(QS_TEXTURE), QUARRY_getstate(QS_COLOURKEY),
          QUARRY_getstate(QS_ALPHAREF), QUARRY_getstate(QS_FILTER)};
}
// The texture goes back through settexture, the same entry chop_draw binds with, and not through a
// state write.
void restore_states(const SavedStates& s) {
  QUARRY_setstate(QS_FILTER, s.filter);
  QUARRY_setstate(QS_ALPHAREF, s.alpharef);
  QUARRY_setstate(QS_COLOURKEY, s.colourkey);
  QUARRY_setstate(QS_TRANSPARENCY, s.transparency);
  QuarryEntries& q = QUARRY_entries();
  if (q.settexture) q.settexture(static_cast<uint32_t>(s.texture));
}
// Reuses the pair when there is one. False means it could not be made, and the callers then draw
// nothing but still restore the states.
bool make_tiles() {
  if (!g_tiles) g_tiles = chop_create(64, 64, chop_format(), 0);
  return g_tiles != nullptr;
}
}  // namespace

// ---- Draws ----------------------------------------------------------------------------

void SHAPE_draw(const Shape* shape, int32_t x, int32_t y) {
  if (!shape) return;
  // A window with reachable pixels is copied into by the CPU; the rest goes through driver tiles
  // with the states saved around the draw.
  if (!unlocked_page()) {
    variant();
    movdfl(shape, x, y, &kOpaque);
    emms_after();
    return;
  }
  const SavedStates saved = save_states();
  if (make_tiles()) {
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QUARRY_setstate(QS_FILTER, 0);  // texel for pixel
    chop_draw(g_tiles, shape, x, y, SHAPE_width(shape), SHAPE_height(shape));
    // If the driver does not take the textures back, g_tiles stays set and the next draw uses the
    // same pair again.
    if (chop_free(g_tiles)) g_tiles = nullptr;
  }
  restore_states(saved);
}
void SHAPE_drawat(const Shape* s) {
  if (s) SHAPE_draw(s, SHAPE_posx(s), SHAPE_posy(s));
}
// x and y say where the hot spot lands: a hot spot of (8, 8) drawn at (100, 100) puts the corner
// at (92, 92).
void SHAPE_drawcentred(const Shape* s, int32_t x, int32_t y) {
  if (s) SHAPE_draw(s, x - SHAPE_hotx(s), y - SHAPE_hoty(s));
}

void drawtransparent(const Shape* shape, int32_t x, int32_t y) {
  if (!shape) return;
  // Shapes of 4 bits use index 0 as the transparent one, deeper ones index 255.
  const int32_t entry = SHAPE_bitdepth(shape) == 4 ? 0 : 255;
  const uint32_t old = CurrentPalette[entry];
  // Changes the shared palette for the length of the draw. The paths below must reach the restore
  // at the end, so none of them may return early.
  CurrentPalette[entry] = 0;
  if (unlocked_page()) {
    // The transparent entry now reads as ARGB 0: its texels carry alpha 0
    // and the alpha test drops them.
    const SavedStates saved = save_states();
    if (make_tiles()) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
      QUARRY_setstate(QS_ALPHAREF, 1);
      QUARRY_setstate(QS_FILTER, 0);
      chop_draw(g_tiles, shape, x, y, SHAPE_width(shape), SHAPE_height(shape));
      if (chop_free(g_tiles)) g_tiles = nullptr;
    }
    restore_states(saved);
  } else if ((SHAPE_type(shape) & 0x7F) == SHAPE_TYPE_8 && CurrentWindow.bits == 16 &&
             CurrentWindow.type == SHAPE_TYPE_565) {
    // Looking colours up once per palette entry avoids converting each pixel. The writer gets the
    // raw indices, which it needs to recognise 255, and masks the values down to their low 16
    // bits.
    getclut16aptr(shape, g_overridepal);
    WriterTable t = kTransparent;
    t.override_writer = tr8to16;
    t.sourcetype = SHAPE_TYPE_8;
    movdfl(shape, x, y, &t);
  } else {
    movdfl(shape, x, y, &kTransparent);
  }
  CurrentPalette[entry] = old;
}
void SHAPE_drawtransparent(const Shape* s) {
  if (s) drawtransparent(s, SHAPE_posx(s), SHAPE_posy(s));
}
void SHAPE_drawtransparentcentred(const Shape* s, int32_t x, int32_t y) {
  if (s) drawtransparent(s, x - SHAPE_hotx(s), y - SHAPE_hoty(s));
}
void SHAPE_drawtransparentxy(const Shape* s, int32_t x, int32_t y) { drawtransparent(s, x, y); }

void SHAPE_drawfade(const Shape* shape, int32_t x, int32_t y, int32_t opacity) {
  if (!shape) return;
  // Clamped so the opacity fits one byte, both for the table and for the vertex alpha.
  opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
  if (unlocked_page()) {
    const SavedStates saved = save_states();
    if (make_tiles()) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
      QUARRY_setstate(QS_FILTER, 0);
      const uint32_t keep = g_chopcolour;
      // The driver does the fading here: the opacity is the alpha of a white vertex colour. The
      // old colour is put back, so later tile draws are not faded too.
      g_chopcolour = static_cast<uint32_t>(opacity) << 24 | 0xFFFFFF;
      chop_draw(g_tiles, shape, x, y, SHAPE_width(shape), SHAPE_height(shape));
      g_chopcolour = keep;
    }
    restore_states(saved);
    return;
  }
  if (opacity == 0) return;  // fully faded: the window stays as it is
  if (opacity != g_fadeopacity) {
    // At opacity 128 a value of 255 becomes 255 * 128 >> 8 = 127. At 255 it becomes 254, which the
    // 16-bit blends still treat as opaque because it is above 251.
    for (int32_t i = 0; i < 256; ++i) g_fade[i] = static_cast<uint8_t>((i * opacity) >> 8);
    g_fadeopacity = opacity;
  }
  if ((SHAPE_type(shape) & 0x7F) == SHAPE_TYPE_8 && CurrentWindow.bits == 16 && CurrentWindow.type == SHAPE_TYPE_565) {
    uint32_t argb[256];
    const uint32_t* pal = getclutptr(shape, argb);
    for (int32_t i = 0; i < 256; ++i) {
      uint32_t c = pal[i];
      // At full opacity the palette is used unscaled, as the table would turn 255 into 254.
      if (opacity < 255)
        c = uint32_t(g_fade[c & 255]) | uint32_t(g_fade[(c >> 8) & 255]) << 8 | uint32_t(g_fade[(c >> 16) & 255]) << 16 |
            uint32_t(g_fade[c >> 24]) << 24;
      g_overridepal[i] = c;
    }
    WriterTable t = kFade;
    // The override makes movdfl skip conversion and hand over raw indices, which fade8to16 looks
    // up in the palette just scaled.
    t.override_writer = fade8to16;
    t.sourcetype = SHAPE_TYPE_8;
    movdfl(shape, x, y, &t);
    return;
  }
  movdfl(shape, x, y, &kFade);
}
void SHAPE_drawfadeat(const Shape* s, int32_t o) {
  if (s) SHAPE_drawfade(s, SHAPE_posx(s), SHAPE_posy(s), o);
}
void SHAPE_drawfadecentred(const Shape* s, int32_t x, int32_t y, int32_t o) {
  if (s) SHAPE_drawfade(s, x - SHAPE_hotx(s), y - SHAPE_hoty(s), o);
}

// Draws with the shape's own alpha, by driver blending or by the alpha writers. The tile pair is
// kept for the next draw.
void SHAPE_drawalpha(const Shape* shape, int32_t x, int32_t y) {
  if (!shape) return;
  if (unlocked_page()) {
    const SavedStates saved = save_states();
    if (make_tiles()) {
      QUARRY_setstate(QS_TRANSPARENCY, QTRANS_ALPHA);
      QUARRY_setstate(QS_FILTER, 0);
      chop_draw(g_tiles, shape, x, y, SHAPE_width(shape), SHAPE_height(shape));
    }
    restore_states(saved);
    return;
  }
  if ((SHAPE_type(shape) & 0x7F) == SHAPE_TYPE_8 && CurrentWindow.bits == 16 && CurrentWindow.type == SHAPE_TYPE_565) {
    // This fills in the packed alpha and 565 form, so the blend works on 16-bit fields and no 8888
    // row is built.
    getclut16aptr(shape, g_overridepal);
    WriterTable t = kAlpha;
    t.override_writer = alpha8to16;
    t.sourcetype = SHAPE_TYPE_8;
    movdfl(shape, x, y, &t);
    return;
  }
  movdfl(shape, x, y, &kAlpha);
}
void SHAPE_drawalphaat(const Shape* s) {
  if (s) SHAPE_drawalpha(s, SHAPE_posx(s), SHAPE_posy(s));
}
void SHAPE_drawalphacentred(const Shape* s, int32_t x, int32_t y) {
  if (s) SHAPE_drawalpha(s, x - SHAPE_hotx(s), y - SHAPE_hoty(s));
}

// ---- Fills and pixels -----------------------------------------------------------------

void WINDOW_fillrect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (unlocked_page()) {
    // This path changes just these two states, so just they are saved. The texture is unbound to
    // draw in plain colour, and the window pixel value is turned into the ARGB a vertex needs.
    const quarry_value t10 = QUARRY_getstate(QS_TRANSPARENCY), t1 = QUARRY_getstate(QS_TEXTURE);
    QUARRY_setstate(QS_TRANSPARENCY, QTRANS_OPAQUE);
    QuarryEntries& q = QUARRY_entries();
    if (q.settexture) q.settexture(0);
    WINDOW_drawrect3d(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                      WINDOW_pixeltoargb(colour));
    QUARRY_setstate(QS_TRANSPARENCY, t10);
    if (q.settexture) q.settexture(static_cast<uint32_t>(t1));
    return;
  }
  // Spreads the pixel over 32 bits for the fill routines: 8-bit 0x12 becomes 0x12121212 and 16-bit
  // 0x1234 becomes 0x12341234.
  switch (CurrentWindow.bits) {
    case 4: g_fill = (colour & 15) * 0x11u; break;
    case 8: g_fill = (colour & 255) * 0x01010101u; break;
    case 15: case 16: g_fill = (colour & 0xFFFF) * 0x10001u; break;
    default: g_fill = colour;
  }
  // Cut to the clip rectangle first, so the header's 16-bit size holds it.
  int64_t x0 = x, y0 = y, x1 = int64_t{x} + w, y1 = int64_t{y} + h;
  if (x0 < CurrentWindow.clipx0) x0 = CurrentWindow.clipx0;
  if (y0 < CurrentWindow.clipy0) y0 = CurrentWindow.clipy0;
  if (x1 > CurrentWindow.clipx1) x1 = CurrentWindow.clipx1;
  if (y1 > CurrentWindow.clipy1) y1 = CurrentWindow.clipy1;
  if (x0 >= x1 || y0 >= y1) return;
  Shape header;
  // The header carries the window's own type so that movdfl finds nothing to convert; a conversion
  // would read pixels that do not exist.
  SHAPE_setheader(&header, CurrentWindow.type, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
  variant();
  // Only the header exists: the fill writers never read their source.
  movdfl(&header, static_cast<int32_t>(x0), static_cast<int32_t>(y0), &kFill);
  emms_after();
}

// Clears the clip rectangle, which may be smaller than the window.
void WINDOW_clear(uint32_t colour) {
  const DrawWindow& c = CurrentWindow;
  WINDOW_fillrect(c.clipx0, c.clipy0, c.clipx1 - c.clipx0, c.clipy1 - c.clipy0, colour);
}

// Takes ARGB with colours already multiplied by alpha. The right and bottom clip edges are
// exclusive.
void WINDOW_plotpixel(int32_t x, int32_t y, uint32_t c) {
  const DrawWindow& w = CurrentWindow;
  if (x < w.clipx0 || x >= w.clipx1 || y < w.clipy0 || y >= w.clipy1) return;
  // Locked 565 windows follow the cut-offs of blend565, so alpha below 16 draws nothing here while
  // other formats still blend it.
  if (w.type == SHAPE_TYPE_565 && w.pixels) {
    blend565(WINDOW_pixeladdr(x, y), c);
    return;
  }
  const uint32_t a = c >> 24;
  if (a == 255) {
    WINDOW_putpixel(x, y, WINDOW_argbtopixel(c));
    return;
  }
  if (a == 0) return;
  const uint32_t d = WINDOW_pixeltoargb(WINDOW_getpixel(x, y));
  // An empty destination has no colour to mix in, so the source is stored with its own alpha.
  if ((d >> 24) == 0) {
    WINDOW_putpixel(x, y, WINDOW_argbtopixel(c));
    return;
  }
  // Combines the coverages: two alphas of 128 give 127 * 127 / 255 = 63 and so 192.
  uint32_t out = (255 - ((255 - (d >> 24)) * (255 - a)) / 255) << 24;
  for (int sh = 0; sh < 24; sh += 8) {
    // Fixed-point scaling with rounding: 255 under alpha 128 gives 255 * 32768, whose upper half
    // is 127; bit 15 is set and rounds it to 128.
    const uint32_t prod = ((d >> sh) & 255) * (65536 - a * 256);
    uint32_t ch = ((c >> sh) & 255) + (prod >> 16) + ((prod >> 15) & 1);
    out |= (ch > 255 ? 255 : ch) << sh;
  }
  WINDOW_putpixel(x, y, WINDOW_argbtopixel(out));
}

// ---- Untextured driver quads ------------------------------------------------------------

void WINDOW_setdepth3d(float z) { g_z = z; }

void WINDOW_drawrect3d(float x, float y, float w, float h, uint32_t c) {
  // Written as a negated comparison so that NaN sizes are turned away along with zero and negative
  // ones.
  if (!(w > 0) || !(h > 0)) return;
  float cx0, cy0, cx1, cy1;
  WINDOW_floatclip(&cx0, &cy0, &cx1, &cy1);
  float ua = 0, ub = 1, va = 0, vb = 1;
  float k = cx0 - x;
  if (k > 0) {
    // f is the share left after the cut. With x = -10, w = 40 and the clip at 0, k is 10 and f
    // 0.75, so ua becomes 0.25, x 0 and w 30.
    const float f = 1 - k / w;
    ua = ub - f * (ub - ua);
    x = cx0;
    w *= f;
  }
  k = x + w - cx1;
  // The left cut may have left no width, so w is tested again before it is divided by.
  if (k > 0 && w > 0) {
    const float f = 1 - k / w;
    ub = ua + f * (ub - ua);
    w *= f;
  }
  k = cy0 - y;
  if (k > 0) {
    const float f = 1 - k / h;
    va = vb - f * (vb - va);
    y = cy0;
    h *= f;
  }
  k = y + h - cy1;
  if (k > 0 && h > 0) {
    const float f = 1 - k / h;
    vb = va + f * (vb - va);
    h *= f;
  }
  // A rectangle wholly outside the clip ends up with a width or height of zero or less.
  if (!(w > 0) || !(h > 0)) return;
  QuarryVertex v[4];
  for (int i = 0; i < 4; ++i) {
    // Corners run top left, top right, bottom right, bottom left, the order chop_draw uses too.
    v[i].x = (i == 1 || i == 2) ? x + w : x;
    v[i].y = (i == 2 || i == 3) ? y + h : y;
    v[i].z = g_z;
    v[i].rhw = 1.0f;
    v[i].diffuse = c;
    v[i].specular = 0;
    v[i].u = (i == 1 || i == 2) ? ub : ua;
    v[i].v = (i == 2 || i == 3) ? vb : va;
  }
  QuarryEntries& q = QUARRY_entries();
  if (q.drawquad) q.drawquad(&v[0], &v[1], &v[2], &v[3]);
}

// x1 and y1 are part of the frame. The rows own the corners and the sides fit between them, so a
// see-through colour is not blended twice there: from (0, 0) to (9, 5) the rows are 10 wide and
// the sides 4 high.
void WINDOW_drawframe3d(float x0, float y0, float x1, float y1, uint32_t c) {
  WINDOW_drawrect3d(x0, y0, x1 - x0 + 1, 1, c);
  WINDOW_drawrect3d(x0, y1, x1 - x0 + 1, 1, c);
  WINDOW_drawrect3d(x0, y0 + 1, 1, y1 - y0 - 1, c);
  WINDOW_drawrect3d(x1, y0 + 1, 1, y1 - y0 - 1, c);
}

void WINDOW_putpixel3d(float x, float y, uint32_t c) { WINDOW_drawrect3d(x, y, 1, 1, c); }

void WINDOW_drawline3d(float x0, float y0, float x1, float y1, uint32_t c) {
  float cx0, cy0, cx1, cy1;
  WINDOW_floatclip(&cx0, &cy0, &cx1, &cy1);
  // t0 and t1 bound the visible part of the line as fractions of its length, starting with the
  // whole of it.
  float t0 = 0, t1 = 1;
  const float dx = x1 - x0, dy = y1 - y0;
  // Liang-Barsky against the float clip rectangle.
  const float p[4] = {-dx, dx, -dy, dy}, qv[4] = {x0 - cx0, cx1 - x0, y0 - cy0, cy1 - y0};
  for (int i = 0; i < 4; ++i) {
    // The line runs parallel to this edge, so it is either outside for its whole length or not cut
    // by it; this also avoids dividing by zero.
    if (p[i] == 0) {
      if (qv[i] < 0) return;
      continue;
    }
    const float r = qv[i] / p[i];
    // A negative p means the line enters through this edge and can raise t0; a positive one means
    // it leaves and can lower t1. From x = -10 to 30 with a clip of 0 to 20, t0 becomes 10 / 40 =
    // 0.25 and t1 30 / 40 = 0.75, which gives x 0 and 20.
    if (p[i] < 0) {
      if (r > t1) return;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return;
      if (r < t1) t1 = r;
    }
  }
  QuarryVertex a{x0 + t0 * dx, y0 + t0 * dy, g_z, 1.0f, c, 0, t0, 0};
  QuarryVertex b{x0 + t1 * dx, y0 + t1 * dy, g_z, 1.0f, c, 0, t1, 0};
  QuarryEntries& q = QUARRY_entries();
  if (q.drawline) q.drawline(&a, &b);
}
