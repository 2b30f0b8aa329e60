// Draw windows, pixel access, capture and TGA screenshots.
#include "kiln/cmn/drawwin.h"

#include <cstdio>
#include <cstring>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/driver_backend.h"

// Holds a copy of the selected record, not a link to it. WINDOW_setclip changes this copy alone,
// so selecting a memory window again brings back the clip stored in its own record.
DrawWindow CurrentWindow{};

namespace {

// The size is a placeholder until refresh_page or a lock supplies the real one; type and pixels
// stay zero until then.
DrawWindow page_record(uint8_t number) {
  DrawWindow w{};
  w.magic = WINDOW_MAGIC;
  w.width = 640;
  w.height = 480;
  w.driverwindow = number;
  w.clipx1 = 640;
  w.clipy1 = 480;
  return w;
}

DrawWindow g_visible = page_record(1);
DrawWindow g_hidden = page_record(2);
// Set only while a page selected through WINDOW_set is locked. The short locks in WINDOW_getpixel
// and SHAPE_grab are not recorded here.
QuarryLock* g_lock = nullptr;
DrawWindow* g_scratch = nullptr;
float g_fclip[4] = {0, 0, 640, 480};

// Gives 0 for 8 storage bits, 1 for 16 and 24, and 2 for 32. For 24 the loop stops at s = 4, since
// 32 exceeds 24, and 4 - 3 = 1.
uint8_t size_shift(int32_t storage) {
  int32_t s = 0;
  while ((2 << s) <= storage) ++s;  // floor(log2)
  return static_cast<uint8_t>(s - 3);
}

// Derives all the format fields from the type byte, so they cannot disagree. A type without bits
// gets shift 0 and skips the logarithm.
void fill_format(DrawWindow* w, uint8_t type) {
  w->type = type;
  const int32_t bits = SHAPE_typebits(type);
  w->bits = static_cast<uint8_t>(bits);
  w->storagebits = static_cast<uint8_t>(SHAPE_storagebits(bits));
  w->sizeshift = bits ? size_shift(w->storagebits) : 0;
}

bool is_page(const DrawWindow* w) { return w->driverwindow >= 1 && w->driverwindow <= 254; }

// Before a display mode is recorded the depth is 0, and 16 stands in for it.
int32_t display_depth() { return QUARRY_displaydepth() ? QUARRY_displaydepth() : 16; }

// Must run before CurrentWindow is replaced, because its driverwindow tells which page record
// loses its pixel pointer. Without a held lock it changes nothing.
void unlock_driver_window() {
  if (!g_lock) return;
  QuarryEntries& q = QUARRY_entries();
  if (q.unlockwindow) q.unlockwindow(g_lock);
  // The address is good only while the lock is held. With null pixels the page stays current, but
  // pixel access takes the unlocked-page paths.
  CurrentWindow.pixels = nullptr;
  if (CurrentWindow.driverwindow == 1) g_visible.pixels = nullptr;
  if (CurrentWindow.driverwindow == 2) g_hidden.pixels = nullptr;
  g_lock = nullptr;
  if (q.window) q.window(0);
}

// Locks a page and rewrites its record from the lock; false when refused.
bool lock_driver_window(DrawWindow* w) {
  QuarryEntries& q = QUARRY_entries();
  if (!q.window || !q.lockwindow) return false;
  q.window(w->driverwindow);
  QuarryLock* lock = q.lockwindow();
  if (!lock || !lock->pixels || lock->width < 0 || lock->height < 0) {
    // A lock that came back without usable pixels or size still has to be returned to the driver.
    if (lock && q.unlockwindow) q.unlockwindow(lock);
    return false;
  }
  w->magic = WINDOW_MAGIC;
  w->width = lock->width;
  w->height = lock->height;
  fill_format(w, TEXTURE_toshapetype(lock->format_kind));
  // Each successful lock resets the page's clip to the full locked area, whatever the record held
  // before.
  w->clipx0 = w->clipy0 = 0;
  w->clipx1 = lock->width;
  w->clipy1 = lock->height;
  w->pitch = lock->pitch;
  w->shape = nullptr;
  w->pixels = static_cast<uint8_t*>(lock->pixels);
  g_lock = lock;
  return true;
}

// An unlocked page record takes the size and pixel format of the display
// mode that the binding recorded last.
void refresh_page(DrawWindow* w) {
  // A locked page keeps the values its lock reported, and without a display mode there is nothing
  // to copy.
  if (w->pixels || !QUARRY_displaydepth()) return;
  const int32_t width = QUARRY_displaywidth(), height = QUARRY_displayheight();
  // The clip is reset only when the size changes; at an unchanged size the record keeps its clip.
  if (w->width != width || w->height != height) {
    w->width = width;
    w->height = height;
    w->clipx0 = w->clipy0 = 0;
    w->clipx1 = width;
    w->clipy1 = height;
  }
  fill_format(w, SHAPE_depthtotype(QUARRY_displaydepth()));
}

void set_float_clip() {
  g_fclip[0] = static_cast<float>(CurrentWindow.clipx0);
  g_fclip[1] = static_cast<float>(CurrentWindow.clipy0);
  g_fclip[2] = static_cast<float>(CurrentWindow.clipx1);
  g_fclip[3] = static_cast<float>(CurrentWindow.clipy1);
}

}  // namespace

void WINDOW_reset() {
  // The unlock comes first because it reads the driver window number from CurrentWindow, which the
  // next line clears.
  unlock_driver_window();
  CurrentWindow = DrawWindow{};
  g_visible = page_record(1);
  g_hidden = page_record(2);
  // The scratch window may belong to a pool that has been shut down since.
  if (g_scratch && MEM_findblock(g_scratch) == g_scratch) MEM_free(g_scratch);
  g_scratch = nullptr;
  g_fclip[0] = g_fclip[1] = 0;
  g_fclip[2] = 640;
  g_fclip[3] = 480;
}

DrawWindow* WINDOW_create(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int32_t report) {
  // Zero is a valid size: WINDOW_fromshape asks for a 0 x 0 window to get just a record.
  if (width < 0 || width > SHAPE_MAXWIDTH || height < 0 || height > SHAPE_MAXHEIGHT) {
    if (report)
      KILN_ERROR("WINDOW_create - INVALID WINDOW DIMENSIONS\nrequested: %dx%dx%d maximum: %dx%d\n", width, height,
                 depth, SHAPE_MAXWIDTH, SHAPE_MAXHEIGHT);
    return nullptr;
  }
  const int32_t d = depth ? depth : display_depth();
  const uint8_t type = SHAPE_depthtotype(d);
  if (!type) {
    if (report)
      KILN_ERROR("WINDOW_create - INVALID DEPTH\nrequested: %dx%dx%d BPP MUST BE 1,4,8,15,16,24,OR 32\n", width,
                 height, depth);
    return nullptr;
  }
  // Rows are rounded up to whole bytes: 5 pixels at 4 bits give (20 + 7) / 8 = 3. The 64-bit
  // arithmetic keeps the products from overflowing before the size is passed on.
  const int64_t pitch = (int64_t{width} * SHAPE_storagebits(SHAPE_typebits(type)) + 7) / 8;
  const int64_t size = WINDOW_HEADERBYTES + int64_t{height} * pitch;
  char name[48];
  std::snprintf(name, sizeof name, "%dx%dx%d", width, height, depth);
  auto* block = static_cast<uint8_t*>(MEM_reserve(name, size, memflags));
  if (!block) {
    if (report) {
      // Failures are counted only when reporting is on, so WINDOW_newquiet leaves the count alone.
      SHAPE_countoom();
      KILN_ERROR("WINDOW_create - OUT OF MEMORY\nrequested: %dx%dx%d bytes: %lld available: %lld\n", width, height,
                 depth, static_cast<long long>(size), static_cast<long long>(MEM_largestfree()));
    }
    return nullptr;
  }
  // Only the record and shape header are cleared. The pixels hold whatever the allocator left, so
  // a caller that needs a blank window must clear it.
  std::memset(block, 0, static_cast<size_t>(WINDOW_HEADERBYTES));
  auto* w = reinterpret_cast<DrawWindow*>(block);
  w->magic = WINDOW_MAGIC;
  w->width = width;
  w->height = height;
  fill_format(w, type);
  w->driverwindow = 0;
  w->clipx1 = width;
  w->clipy1 = height;
  w->pitch = static_cast<int32_t>(pitch);
  // The header sits directly in front of the pixels, which lets the window's contents be used as a
  // Shape without copying.
  w->shape = reinterpret_cast<Shape*>(block + sizeof(DrawWindow));
  SHAPE_setheader(w->shape, type, width, height);
  w->pixels = block + WINDOW_HEADERBYTES;
  return w;
}

DrawWindow* WINDOW_new(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return WINDOW_create(width, height, depth, memflags, SHAPE_reportflag());
}
DrawWindow* WINDOW_newquiet(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  return WINDOW_create(width, height, depth, memflags, 0);
}

DrawWindow* WINDOW_fromshape(Shape* shape, uint32_t memflags) {
  if (!shape || !SHAPE_bitdepth(shape) || (SHAPE_type(shape) & SHAPE_PACKED)) return nullptr;
  // A window of 0 x 0 carries the record; it then takes the shape's size.
  DrawWindow* w = WINDOW_new(0, 0, SHAPE_bitdepth(shape), memflags);
  if (!w) return nullptr;
  w->width = SHAPE_width(shape);
  w->height = SHAPE_height(shape);
  // The depth alone does not settle the format, since 565 and 4444 both have 16 bits, so the
  // shape's exact type replaces the one WINDOW_new chose.
  fill_format(w, SHAPE_type(shape));
  w->clipx1 = w->width;
  w->clipy1 = w->height;
  w->pitch = static_cast<int32_t>(SHAPE_rowbytes(shape));
  // From here the window points into the caller's shape, which must therefore outlive it. The
  // block's own shape header is no longer needed, hence the resize to the bare record below.
  w->shape = shape;
  w->pixels = SHAPE_pixels(shape);
  MEM_resize(w, sizeof(DrawWindow));
  return w;
}

void WINDOW_kill(DrawWindow* w) {
  if (!w || w->magic != WINDOW_MAGIC) return;
  // CurrentWindow is a copy, so the shared shape pointer is what shows that this window is
  // selected. Without the deselect, drawing would continue into freed pixels.
  if (w->shape && w->shape == CurrentWindow.shape) WINDOW_deselect();
  w->type = 0;
  w->bits = 0;
  w->magic = WINDOW_KILLEDMAGIC;
  MEM_free(w);
}

// Releases any held page lock, then fills CurrentWindow from null, a page or a memory window. Each
// path ends by refreshing the float clip, which has to match the integer one.
int32_t WINDOW_set(DrawWindow* w) {
  unlock_driver_window();
  if (!w) {
    refresh_page(&g_visible);
    CurrentWindow = DrawWindow{};
    // The empty window keeps the visible page's type and bits, so code that reads the current
    // format still sees the display's.
    CurrentWindow.type = g_visible.type;
    CurrentWindow.bits = g_visible.bits;
    set_float_clip();
    return 1;
  }
  if (is_page(w) && !lock_driver_window(w)) {
    // The scratch window is made at the first refused lock and kept for later ones. If it cannot
    // be allocated either, the empty record has an empty clip and pixel access finds nothing
    // inside.
    if (!g_scratch) g_scratch = WINDOW_new(8, 8, display_depth(), MEM_defaultflags());
    if (g_scratch) {
      CurrentWindow = *g_scratch;
    } else {
      CurrentWindow = DrawWindow{};
    }
    set_float_clip();
    return 0;
  }
  // For a page, the lock has just rewritten the record, so the copy has to come after it to
  // include the pixel address and pitch.
  CurrentWindow = *w;
  set_float_clip();
  return 1;
}

int32_t WINDOW_display() { return WINDOW_set(WINDOW_displayrecord()); }
int32_t WINDOW_hidden() { return WINDOW_set(WINDOW_hiddenrecord()); }
void WINDOW_deselect() { WINDOW_set(nullptr); }
DrawWindow* WINDOW_displayrecord() {
  refresh_page(&g_visible);
  return &g_visible;
}
DrawWindow* WINDOW_hiddenrecord() {
  refresh_page(&g_hidden);
  return &g_hidden;
}
bool WINDOW_lockheld() { return g_lock != nullptr; }

void WINDOW_flip() {
  // Afterwards a page that was current is still current but has no pixels; select it again to draw
  // directly into memory.
  unlock_driver_window();
  QuarryEntries& q = QUARRY_entries();
  if (q.pageflip) q.pageflip();
}

void WINDOW_flush() {
  QuarryEntries& q = QUARRY_entries();
  if (q.flushwindow) q.flushwindow();
}

void WINDOW_savestate(WindowState* state) {
  if (!state) return;
  state->current = CurrentWindow;
  state->visible = g_visible;
}

void WINDOW_restorestate(const WindowState* state) {
  if (!state) return;
  g_visible = state->visible;
  const DrawWindow& c = state->current;
  // A page saved while unlocked is put back unlocked, and the driver is pointed at it again.
  if (is_page(&c) && !c.pixels) {
    unlock_driver_window();
    CurrentWindow = c;
    set_float_clip();
    QuarryEntries& q = QUARRY_entries();
    if (q.window) q.window(c.driverwindow);
    return;
  }
  // A page saved while locked carries an address from a lock that may be gone, so it is locked
  // anew. Memory windows, and page numbers other than 1 and 2, are restored by plain copy below.
  DrawWindow copy = c;
  if (is_page(&copy)) {
    // Lock the page again through its own record.
    DrawWindow* page = copy.driverwindow == 1 ? &g_visible : copy.driverwindow == 2 ? &g_hidden : nullptr;
    if (page) {
      WINDOW_set(page);
      return;
    }
  }
  unlock_driver_window();
  CurrentWindow = copy;
  set_float_clip();
}

void WINDOW_setclip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // A current window without a size is clamped against the display. In a 640 x 480 window, (-10,
  // 20, 700, 100) becomes (0, 20, 640, 100); the upper limit may equal the size because that edge
  // is exclusive.
  const int32_t lw = CurrentWindow.width ? CurrentWindow.width : QUARRY_displaywidth();
  const int32_t lh = CurrentWindow.height ? CurrentWindow.height : QUARRY_displayheight();
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  CurrentWindow.clipx0 = clamp(x0, lw);
  CurrentWindow.clipy0 = clamp(y0, lh);
  CurrentWindow.clipx1 = clamp(x1, lw);
  CurrentWindow.clipy1 = clamp(y1, lh);
  set_float_clip();
}

void WINDOW_resetclip() { WINDOW_setclip(0, 0, CurrentWindow.width, CurrentWindow.height); }

void WINDOW_floatclip(float* x0, float* y0, float* x1, float* y1) {
  *x0 = g_fclip[0];
  *y0 = g_fclip[1];
  *x1 = g_fclip[2];
  *y1 = g_fclip[3];
}

// With a pitch of 1280 and 16 bits, (10, 3) gives 3 * 1280 + 20 = 3860. At 4 bits x = 5 gives byte
// 2, and the reader picks the half by the parity of x.
int64_t WINDOW_pixeloffset(int32_t x, int32_t y) {
  return int64_t{y} * CurrentWindow.pitch + (int64_t{x} * CurrentWindow.storagebits) / 8;
}

// Checks for pixels but not for bounds; callers test the clip first.
uint8_t* WINDOW_pixeladdr(int32_t x, int32_t y) {
  return CurrentWindow.pixels ? CurrentWindow.pixels + WINDOW_pixeloffset(x, y) : nullptr;
}

namespace {
bool inside_clip(int32_t x, int32_t y) {
  return x >= CurrentWindow.clipx0 && x < CurrentWindow.clipx1 && y >= CurrentWindow.clipy0 &&
         y < CurrentWindow.clipy1;
}

uint32_t read_pixel(const uint8_t* p, int32_t bits, int32_t x) {
  switch (bits) {
    // Odd columns use the high half: byte 0xA3 reads as 3 at even x and 10 at odd x.
    case 4: return (x & 1) ? (p[0] >> 4) : (p[0] & 15);
    case 8: return p[0];
    case 15: case 16: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 32: return SHAPE_rd32(p);
    default: return 0;
  }
}
}  // namespace

uint32_t WINDOW_getpixel(int32_t x, int32_t y) {
  // A result of 0 can mean a point outside the clip, no pixels or a real 0 value; callers cannot
  // tell them apart.
  if (!inside_clip(x, y)) return 0;
  if (is_page(&CurrentWindow) && !CurrentWindow.pixels) {
    QuarryEntries& q = QUARRY_entries();
    if (!q.lockwindow) return 0;
    QuarryLock* lock = q.lockwindow();
    if (!lock || !lock->pixels) return 0;
    uint32_t v = 0;
    const int32_t bpp = (display_depth() + 7) / 8;
    // The lock may be smaller than the recorded page, so its own size is checked as well as the
    // clip.
    if (x < lock->width && y < lock->height)
      v = read_pixel(static_cast<const uint8_t*>(lock->pixels) + int64_t{y} * lock->pitch + int64_t{x} * bpp,
                     CurrentWindow.bits, x);
    if (q.unlockwindow) q.unlockwindow(lock);
    return v;
  }
  const uint8_t* p = WINDOW_pixeladdr(x, y);
  return p ? read_pixel(p, CurrentWindow.bits, x) : 0;
}

void WINDOW_putpixel(int32_t x, int32_t y, uint32_t v) {
  // A driver page that is not locked: one untextured pixel quad through the
  // driver, with the transparency state and the bound texture put back.
  const uint8_t kind = CurrentWindow.driverwindow;
  if (kind >= 1 && kind <= 254 && !CurrentWindow.pixels) {
    const quarry_value transparency = QUARRY_getstate(QS_TRANSPARENCY);
    const quarry_value texture = QUARRY_getstate(QS_TEXTURE);
    QuarryEntries& q = QUARRY_entries();
    QUARRY_setstate(QS_TRANSPARENCY, 0);
    if (q.settexture) q.settexture(0);
    WINDOW_putpixel3d(static_cast<float>(x), static_cast<float>(y), WINDOW_pixeltoargb(v));
    QUARRY_setstate(QS_TRANSPARENCY, transparency);
    if (q.settexture) q.settexture(static_cast<uint32_t>(texture));
    return;
  }
  if (!inside_clip(x, y)) return;
  uint8_t* p = WINDOW_pixeladdr(x, y);
  if (!p) return;
  switch (CurrentWindow.bits) {
    // The neighbouring pixel shares the byte and must survive. Writing 5 into 0xA3 gives 0xA5 at
    // even x and 0x53 at odd x.
    case 4: p[0] = (x & 1) ? static_cast<uint8_t>((p[0] & 0x0F) | (v & 15) << 4)
                           : static_cast<uint8_t>((p[0] & 0xF0) | (v & 15));
      break;
    case 8: p[0] = static_cast<uint8_t>(v); break;
    case 15: case 16: SHAPE_wr16(p, static_cast<int32_t>(v)); break;
    // Writing three single bytes leaves the fourth, which belongs to the next pixel, untouched.
    case 24: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); break;
    case 32: SHAPE_wr32(p, v); break;
    default: break;
  }
}

void WINDOW_readrect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out) {
  const int32_t bits = CurrentWindow.bits;
  if (!out || bits == 0 || bits > 32) return;
  // Output pixels take whole bytes, low byte first, with no row padding: 4 bits use 1 byte and 15
  // bits use 2. The buffer must hold width * height * bytes; points outside the clip are written
  // as 0.
  const int32_t bytes = ((bits + 7) & ~7) / 8;
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i) {
      const uint32_t v = WINDOW_getpixel(x + i, y + j);
      for (int32_t b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
    }
}

// ---- Capture ------------------------------------------------------------------

void SHAPE_grab(Shape* shape, int32_t x, int32_t y) {
  if (!shape || (SHAPE_type(shape) & SHAPE_PACKED)) return;
  const DrawWindow& w = CurrentWindow;
  const int64_t srow = SHAPE_rowbytes(shape);
  if (is_page(&w) && !w.pixels) {
    const int32_t dw = QUARRY_displaywidth(), dh = QUARRY_displayheight();
    if (x < 0 || x > dw || y < 0 || y > dh) return;
    QuarryEntries& q = QUARRY_entries();
    if (!q.lockwindow) return;
    QuarryLock* lock = q.lockwindow();
    if (!lock || !lock->pixels) return;
    const int64_t bpp = (display_depth() + 7) / 8;
    // The copied width is the smallest of what is left of the display, the shape, the lock and the
    // shape's row. At x = 600 on a 640-wide display, a 64-wide shape gets 40 columns.
    int64_t cols = dw - x < SHAPE_width(shape) ? dw - x : SHAPE_width(shape);
    int64_t rows = dh - y < SHAPE_height(shape) ? dh - y : SHAPE_height(shape);
    if (cols > lock->width - x) cols = lock->width - x;
    if (rows > lock->height - y) rows = lock->height - y;
    // The shape's depth is not compared with the page's here, so the row size is the limit: a
    // 32-byte row takes 16 pixels of 2 bytes.
    if (cols * bpp > srow) cols = srow / bpp;
    for (int64_t i = 0; i < rows; ++i)
      std::memcpy(SHAPE_pixels(shape) + i * srow,
                  static_cast<const uint8_t*>(lock->pixels) + (y + i) * lock->pitch + x * bpp,
                  static_cast<size_t>(cols * bpp));
    if (q.unlockwindow) q.unlockwindow(lock);
    return;
  }
  if (!w.pixels || SHAPE_bitdepth(shape) != w.bits) return;
  const int32_t b = w.storagebits;
  if (b < 8) return;  // whole bytes per pixel only
  // Clipping trims the source rectangle, and the destination offsets below shift to match. A grab
  // at x = -4 with the clip at 0 starts at shape column 4, leaving columns 0 to 3 as they were.
  int32_t x0 = x, y0 = y, x1 = x + SHAPE_width(shape), y1 = y + SHAPE_height(shape);
  if (x0 < w.clipx0) x0 = w.clipx0;
  if (y0 < w.clipy0) y0 = w.clipy0;
  if (x1 > w.clipx1) x1 = w.clipx1;
  if (y1 > w.clipy1) y1 = w.clipy1;
  // Testing x0 < x1 matters because a negative width would turn into a huge size in memcpy.
  for (int32_t r = y0; r < y1 && x0 < x1; ++r)
    std::memcpy(SHAPE_pixels(shape) + int64_t(r - y) * srow + int64_t(x0 - x) * b / 8,
                w.pixels + int64_t{r} * w.pitch + int64_t{x0} * b / 8, static_cast<size_t>(int64_t(x1 - x0) * b / 8));
  SHAPE_setposition(shape, x, y);
}

void SHAPE_grabat(Shape* shape) {
  if (shape) SHAPE_grab(shape, SHAPE_posx(shape), SHAPE_posy(shape));
}
void SHAPE_grabcentred(Shape* shape, int32_t x, int32_t y) {
  // Places the hot spot at (x, y): with x = 100 and a hot spot at 16, the grab starts at 84.
  if (shape) SHAPE_grab(shape, x - SHAPE_hotx(shape), y - SHAPE_hoty(shape));
}

// ---- TGA -------------------------------------------------------------------------

namespace {
struct TgaGeometry {
  int64_t w, h, b;
  bool palette;
};
TgaGeometry tga_geometry() {
  const DrawWindow& c = CurrentWindow;
  TgaGeometry g;
  // Nothing orders the clip edges, so an inverted rectangle becomes size 0 instead of a negative
  // image size.
  g.w = c.clipx1 > c.clipx0 ? c.clipx1 - c.clipx0 : 0;
  g.h = c.clipy1 > c.clipy0 ? c.clipy1 - c.clipy0 : 0;
  g.b = (c.bits + 7) & ~7;
  g.palette = c.bits >= 1 && c.bits <= 8;
  return g;
}
}  // namespace

// Must agree with what WINDOW_buildtga writes, since the buffer is allocated from it. A 320 x 200
// clip at 8 bits needs 18 + 64000 + 768 = 64786 bytes.
int64_t WINDOW_tgasize() {
  const TgaGeometry g = tga_geometry();
  return 18 + g.h * g.w * g.b / 8 + (g.palette ? 768 : 0);
}

void WINDOW_buildtga(uint8_t* out) {
  if (!out) return;
  const TgaGeometry g = tga_geometry();
  const DrawWindow& c = CurrentWindow;
  std::memset(out, 0, 18);
  out[1] = g.palette ? 1 : 0;
  out[2] = g.palette ? 1 : 2;
  SHAPE_wr16(out + 5, g.palette ? 256 : 0);
  out[7] = g.palette ? 24 : 0;
  SHAPE_wr16(out + 8, c.clipx0);
  // TGA measures the vertical origin from the bottom: with height 480 and a lower clip edge of 100
  // it is 380.
  SHAPE_wr16(out + 10, c.height - c.clipy1);
  SHAPE_wr16(out + 12, static_cast<int32_t>(g.w));
  SHAPE_wr16(out + 14, static_cast<int32_t>(g.h));
  out[16] = static_cast<uint8_t>(g.b);
  // This descriptor bit marks the first row as the top one, matching the order in which
  // WINDOW_readrect delivers rows.
  out[17] = 0x20;
  uint8_t* p = out + 18;
  if (g.palette) {
    for (int i = 0; i < 256; ++i) {
      *p++ = static_cast<uint8_t>(CurrentPalette[i]);
      *p++ = static_cast<uint8_t>(CurrentPalette[i] >> 8);
      *p++ = static_cast<uint8_t>(CurrentPalette[i] >> 16);
    }
  }
  WINDOW_readrect(c.clipx0, c.clipy0, static_cast<int32_t>(g.w), static_cast<int32_t>(g.h), p);
  if (c.bits == 16) {
    // TGA has no 565 or 4444: every pixel goes through ARGB to 1555.
    const bool is4444 = c.type == SHAPE_TYPE_4444;
    // Both formats use 2 bytes, so the image is converted in place; px keeps the source pixel
    // while its bytes are overwritten.
    for (int64_t i = 0; i < g.w * g.h; ++i) {
      uint8_t* q = p + 2 * i;
      const uint8_t px[2] = {q[0], q[1]};
      uint8_t argb[4];
      if (is4444)
        CONV_4444toargb(argb, px, 1);
      else
        CONV_565toargb(argb, px, 1);
      CONV_argbto1555k(q, argb, 1);
    }
  }
}

int32_t WINDOW_savetga(const char* name) {
  const int64_t size = WINDOW_tgasize();
  auto* image = static_cast<uint8_t*>(MEM_allocplain(size));
  if (!image) return 0;
  // The image is built while the window is still selected, because size, clip and pixels all come
  // from CurrentWindow.
  WINDOW_buildtga(image);
  WindowState saved;
  WINDOW_savestate(&saved);
  // Deselecting releases a held page lock, so it is not kept during the file write; the restore
  // afterwards locks the page again.
  WINDOW_deselect();
  const int32_t ok = FILE_savefile(name, image, size);
  WINDOW_restorestate(&saved);
  MEM_freeplain(image);
  return ok;
}

int32_t WINDOW_screenshot(int32_t flags, const char* name) { return (flags & 1) ? WINDOW_savetga(name) : 0; }
