/*
 * Turns a font, read from disk or built in, into either a printed summary or a picture of one line
 * of text, and runs the same font calls on arbitrary bytes for fuzzing. Both entry points first
 * make sure a memory pool exists and install the software driver, and only then create the font.
 * Windows are made current for drawing, deselected and then killed, and the font is destroyed
 * last.
 */
#include "tools/lib/ffn_commands.h"
#include "tools/lib/save_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/fsh_writer.h"

namespace {

// Writing the measured sum to a volatile keeps the compiler from discarding the additions that
// read it.
volatile float sink;

bool write_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  return TOOLS_savebytes(path, bytes);
}

// Sets up the pool only when pool 0 has no name yet, so repeated fuzz runs in one process share
// it.
void ensure_memory() {
  if (!MEM_poolname(0)) MEM_initramsize(16u << 20);
}

const char* ramp_name(int32_t kind) { return kind == 3 ? "three-colour" : kind == 4 ? "two-segment" : "plain"; }
const char* reader_name(int32_t reader) {
  return reader == FONT_READER_16 ? "16-bit codes" : reader == FONT_READER_LEAD ? "lead bytes" : "bytes";
}

}  // namespace

int KILNTOOL_ffn(int argc, char** argv, FILE* out) {
  // argv[0] is already the font, not the subcommand. A text without an output path (argc 2) is a
  // usage error and returns 2; later failures return 1.
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: kilntool ffn <font.ffn|builtin> [\"text\" out.tga]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (std::strcmp(argv[0], "builtin") == 0) {
    size_t size = 0;
    const uint8_t* data = FONT_builtindata(&size);
    bytes.assign(data, data + size);
  } else {
    std::ifstream in(argv[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "kilntool: unable to open %s\n", argv[0]);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ensure_memory();
  FONT_setdriver(&FONT_softdriver);
  // bytes stays in scope until after FONT_destroy, so the font's source data outlives the font.
  FontObject* f = FONT_create(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "kilntool: %s is not a readable font\n", argv[0]);
    return 1;
  }
  int rc = 0;
  if (argc == 1) {
    std::fprintf(out, "%s: %d glyphs, flags 0x%08X, %s ramp, %s\n", argv[0], f->glyphcount, f->dataflags,
                 ramp_name(FONT_getstate(f, 17)), reader_name(f->reader));
    std::fprintf(out, "  start (%d, %d), cap height %d, line height %d\n", f->xstart, f->ystart, f->capheight,
                 f->lineheight);
    std::fprintf(out, "  atlas type 0x%02X %dx%d\n", SHAPE_type(f->atlas), SHAPE_width(f->atlas),
                 SHAPE_height(f->atlas));
    // With no glyphs, the last record would be computed one record before the table. A record
    // starts with its code, low byte first.
    if (f->glyphcount > 0) {
      const uint8_t* first = f->glyphs;
      const uint8_t* last = f->glyphs + int64_t{f->glyphcount - 1} * FONT_GLYPHBYTES;
      std::fprintf(out, "  codes %u..%u\n", unsigned(first[0] | first[1] << 8), unsigned(last[0] | last[1] << 8));
    }
  } else {
    // Two zero bytes end the text for a font read two bytes at a time.
    std::string text = argv[1];
    // An odd-length text uses one zero to complete its last pair; the other zero and the
    // terminator of c_str() then form the zero pair.
    text.append(2, '\0');
    const char* t = text.c_str();
    float x = 0, y = 0, w = 0, h = 0;
    FONT_extent(f, t, &x, &y, &w, &h);
    // The 2 extra pixels leave a margin: a width of 39.2 gives 40 + 2 = 42. The height includes y
    // because drawing cancels only the x offset (1 - x, 1). Sizes are held to 1..4096.
    const int32_t width = std::clamp(static_cast<int32_t>(std::ceil(w)) + 2, 1, 4096);
    const int32_t height = std::clamp(static_cast<int32_t>(std::ceil(h + y)) + 2, 1, 4096);
    DrawWindow* win = WINDOW_newquiet(width, height, 8888, 0);
    if (!win) {
      std::fprintf(stderr, "kilntool: out of memory\n");
      rc = 1;
    } else {
      WINDOW_set(win);
      std::memset(win->pixels, 0, static_cast<size_t>(win->pitch) * static_cast<size_t>(height));
      // Opaque black goes in after the clear. The index 4 * i steps over rows without padding, as
      // does the copy back below.
      for (int32_t i = 0; i < width * height; ++i) SHAPE_wr32(win->pixels + 4 * i, 0xFF000000u);
      // A font the driver refuses would draw nothing: no picture is written.
      const bool drawable = FONT_tupdate(f) != 0;
      if (drawable) FONT_drawstring(f, 1 - x, 1, t);
      // The pixels are copied out because the window is gone by the time the TGA is built.
      std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
      for (size_t i = 0; i < px.size(); ++i) px[i] = SHAPE_rd32(win->pixels + 4 * i);
      WINDOW_deselect();
      WINDOW_kill(win);
      // Failures from here on set rc instead of returning, so that the font is still destroyed.
      if (!drawable) {
        std::fprintf(stderr, "kilntool: the font driver cannot draw %s\n", argv[0]);
        rc = 1;
      } else if (!write_atomic(argv[2], fsh_tga_from_argb(px, width, height))) {
        std::fprintf(stderr, "kilntool: unable to write %s\n", argv[2]);
        rc = 1;
      } else {
        std::fprintf(out, "\"%s\": %dx%d written to %s\n", argv[1], width, height, argv[2]);
      }
    }
  }
  FONT_destroy(f);
  return rc;
}

int FFN_fuzz(const uint8_t* data, size_t size) {
  ensure_memory();
  FONT_setdriver(&FONT_softdriver);
  FontObject* f = FONT_create(data, static_cast<int64_t>(size));
  if (!f) return 0;
  // Every byte value once, ended by two zero bytes (a 16-bit font's reader
  // takes the text two bytes at a time).
  char text[258];
  // Runs from 255 down to 1, leaving out 0 because it would end the text. These 255 bytes are odd
  // in number, so a two-byte reader pairs the last with text[255] and finds its zero pair in the
  // next two.
  for (int i = 0; i < 255; ++i) text[i] = static_cast<char>(255 - i);
  text[255] = text[256] = text[257] = 0;
  // One 32-bit and one 8-bit target; either may be null and is then skipped.
  DrawWindow* windows[2] = {WINDOW_newquiet(40, 24, 8888, 0), WINDOW_newquiet(40, 24, 8, 0)};
  for (DrawWindow* w : windows) {
    if (!w) continue;
    WINDOW_set(w);
    FONT_trelease(f);
    // Starts above and to the left of the window so that glyphs cross its edges; the second draw
    // is cut by a clip rectangle inside it.
    FONT_drawstring(f, -4, -3, text);
    FONT_setstatef(f, 1, 0.3f);
    FONT_setclip(f, 2, 2, 30, 16);
    FONT_drawstring(f, 1, 1, text);
    // Set after both draws, so these states can affect only the next window and the measurement
    // after the loop.
    FONT_setstate(f, 0, 0);
    FONT_setstate(f, 6, 0);
  }
  float x, y, w, h;
  FONT_extent(f, text, &x, &y, &w, &h);
  sink = x + y + w + h;
  WINDOW_deselect();
  for (DrawWindow* w : windows)
    if (w) WINDOW_kill(w);
  FONT_destroy(f);
  return 1;
}

std::vector<std::vector<uint8_t>> FFN_seeds() {
  std::vector<std::vector<uint8_t>> out;
  for (const FfnSample& s : ffn_samples())
    if (s.name != "tall") out.push_back(s.bytes);  // the tall one is slow to cut up
  return out;
}
