/*
 * Lists a shape bank, extracts one of its shapes as a TGA, and drives the same shape code with
 * arbitrary bytes for fuzzing. Both paths check the raw bytes first, then copy them into a pool
 * block and work only on that copy through the SHAPE functions. Shapes found in the bank point
 * into the block, so the block is freed last, while converted or unpacked shapes are separate
 * blocks freed on their own.
 */
#include "tools/lib/fsh_commands.h"
#include "tools/lib/save_bytes.h"

#include <cstring>
#include <fstream>
#include <string>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "tools/lib/fsh_writer.h"

namespace {

// Results are stored here because a volatile write cannot be dropped, which keeps the calls that
// produce them.
volatile uint32_t sink;

// The bank in a pool block, so that packed shapes find the block's end.
void* pool_copy(const uint8_t* data, size_t size) {
  // The pool is set up on first use, so neither caller has to do it; a pool that already exists is
  // left alone.
  if (!MEM_poolname(0)) MEM_initramsize(64u << 20);
  void* block = MEM_alloc("fsh", static_cast<int64_t>(size ? size : 1), 0);
  if (block && size) std::memcpy(block, data, size);
  return block;
}

void print_entry(FILE* out, const ShapeBank* bank, int32_t k) {
  uint32_t word = 0;
  SHAPE_entryname(bank, k, &word);
  char name[5] = {};
  std::memcpy(name, &word, 4);
  // Zero bytes stay, so a name shorter than four characters still ends early. Where char is
  // signed, bytes above 127 are negative and become '?' through the c < 32 test.
  for (char& c : name)
    if (c && (c < 32 || c > 126)) c = '?';
  const Shape* s = SHAPE_index(bank, k);
  std::fprintf(out, "  %-4s type 0x%02X %dx%d %d bits", name, SHAPE_type(s), SHAPE_width(s), SHAPE_height(s),
               SHAPE_bitdepth(s));
  if (SHAPE_type(s) & SHAPE_PACKED) std::fprintf(out, " packed");
  if (SHAPE_bitdepth(s)) {
    if (const uint8_t* clut = SHAPE_clut(s)) std::fprintf(out, " palette 0x%02X", clut[0]);
  }
  if (const char* label = SHAPE_findattachment(s)) {
    std::string safe;
    // The label comes from the file, so it is cut at 60 characters and anything unprintable
    // becomes '?'.
    for (const char* p = label; *p && safe.size() < 60; ++p) safe += (*p >= 32 && *p < 127) ? *p : '?';
    std::fprintf(out, " label \"%s\"", safe.c_str());
  }
  std::fprintf(out, "\n");
}

bool write_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  return TOOLS_savebytes(path, bytes);
}

}  // namespace

int KILNTOOL_fsh(int argc, char** argv, FILE* out) {
  // One argument lists the bank and three extract a shape; two would be a name without an output
  // path, so that is a usage error with code 2, while later failures return 1.
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: kilntool fsh <bank.fsh> [NAME out.tga]\n");
    return 2;
  }
  std::ifstream in(argv[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kilntool: unable to open %s\n", argv[0]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  char why[128] = "";
  // This must come before any other SHAPE call: the later ones take the bank without its size and
  // cannot check bounds against the file.
  if (!SHAPE_checkbank(bytes.data(), static_cast<int64_t>(bytes.size()), why)) {
    std::fprintf(stderr, "kilntool: %s is not a readable shape bank: %s\n", argv[0], why);
    return 1;
  }
  void* block = pool_copy(bytes.data(), bytes.size());
  if (!block) {
    std::fprintf(stderr, "kilntool: out of memory\n");
    return 1;
  }
  const auto* bank = static_cast<const ShapeBank*>(block);
  int rc = 0;
  if (argc == 1) {
    std::fprintf(out, "%s: %.4s, %d entries\n", argv[0], reinterpret_cast<const char*>(bytes.data()),
                 SHAPE_count(bank));
    for (int32_t k = 0; k < SHAPE_count(bank); ++k) print_entry(out, bank, k);
  } else {
    const Shape* s = SHAPE_locate(bank, argv[1]);
    // A missing shape leaves both pointers null, so s is tested first to tell "not found" from
    // "not convertible".
    Shape* argb = s ? SHAPE_converttype(s, SHAPE_TYPE_8888, 0, 1) : nullptr;
    if (!s) {
      std::fprintf(stderr, "kilntool: no shape %s in %s\n", argv[1], argv[0]);
      rc = 1;
    } else if (!argb) {
      std::fprintf(stderr, "kilntool: shape %s cannot be converted to ARGB\n", argv[1]);
      rc = 1;
    } else {
      const int32_t w = SHAPE_width(argb), h = SHAPE_height(argb);
      std::vector<uint32_t> px(static_cast<size_t>(w) * h);
      for (size_t i = 0; i < px.size(); ++i) px[i] = SHAPE_rd32(SHAPE_pixels(argb) + 4 * i);
      if (!write_atomic(argv[2], fsh_tga_from_argb(px, w, h))) {
        std::fprintf(stderr, "kilntool: unable to write %s\n", argv[2]);
        rc = 1;
      } else {
        std::fprintf(out, "%s: %dx%d written to %s\n", argv[1], w, h, argv[2]);
      }
      // Reached whether or not the write succeeded, so the converted copy is released on both
      // paths.
      MEM_free(argb);
    }
  }
  MEM_free(block);
  return rc;
}

int FSH_fuzz(const uint8_t* data, size_t size) {
  if (!SHAPE_checkbank(data, static_cast<int64_t>(size), nullptr)) return 0;
  void* block = pool_copy(data, size);
  if (!block) return 0;
  const auto* bank = static_cast<const ShapeBank*>(block);
  // Small windows of two depths that every shape is drawn into, at an
  // offset taken from the input, partly outside.
  DrawWindow* windows[2] = {WINDOW_newquiet(48, 40, 8, 0), WINDOW_newquiet(48, 40, 16, 0)};
  // Unpacking is bounded by the packed block's 24-bit size, so shapes of any
  // size are unpacked (large copies are where attachment links can fail),
  // up to a total per input that keeps runs quick; drawing and conversion
  // stay with small shapes.
  int64_t unpacked = 0;
  for (int32_t k = 0; k < SHAPE_count(bank) && k < 64; ++k) {
    const Shape* s = SHAPE_index(bank, k);
    sink = SHAPE_findattachment(s) != nullptr;
    sink = SHAPE_findbar(s) != nullptr;
    if (!SHAPE_bitdepth(s)) continue;
    sink = SHAPE_clut(s) != nullptr;
    // The total is tested before unpacking, so the last shape let through may carry it past 32 MB.
    if ((SHAPE_type(s) & SHAPE_PACKED) && unpacked < (int64_t{32} << 20)) {
      if (Shape* un = SHAPE_unpack(s)) {
        // SHAPE_unpack can hand back s itself, which lies inside block and must not be freed
        // separately.
        if (un != s) {
          unpacked += SHAPE_avail(un);
          sink = SHAPE_clut(un) != nullptr;
          sink = SHAPE_findattachment(un) != nullptr;
          MEM_free(un);
        }
      }
    }
    // A 256 x 256 shape is exactly 65536 pixels and still goes on.
    if (int64_t{SHAPE_width(s)} * SHAPE_height(s) > 1 << 16) continue;  // keep runs quick
    if (SHAPE_typeclass(SHAPE_type(s)) < 0) continue;  // no conversion exists
    if (Shape* c = SHAPE_converttype(s, SHAPE_TYPE_8888, 0, 1)) MEM_free(c);
    // x falls in -16..47 and y in -16..39, so the corner can lie left of or above the 48 x 40
    // window but not beyond its far edges. A byte of 200 gives x = 8 - 16 = -8, or y = 32 - 16 =
    // 16. The index wraps at the input's size.
    const int32_t x = static_cast<int32_t>(data[k % size] % 64) - 16, y = static_cast<int32_t>(data[(k + 1) % size] % 56) - 16;
    for (DrawWindow* w : windows) {
      if (!w) continue;
      WINDOW_set(w);
      SHAPE_draw(s, x, y);
      drawtransparent(s, x, y);
      SHAPE_drawfade(s, x, y, 100);
      SHAPE_drawalpha(s, x, y);
    }
  }
  // The window set last is still selected, so it is deselected before the windows are destroyed.
  WINDOW_deselect();
  for (DrawWindow* w : windows) WINDOW_kill(w);
  MEM_free(block);
  return 1;
}

std::vector<std::vector<uint8_t>> FSH_seeds() {
  std::vector<std::vector<uint8_t>> seeds = {fsh_sample_bank()};
  FshWriter empty("SHPS");
  seeds.push_back(empty.Build());
  // A packed shape whose copy's palette link lies just inside its 24-bit
  // reach: one more row of pixels puts it out.
  FshWriter large;
  // With the 16-byte shape header the link spans 16 + 4096 * 2047 = 8384528 bytes. Another row
  // would make it 8388624, above 8388607, the largest signed 24-bit value.
  large.AddPacked("big", 0x7B, 4096, 2047, std::vector<uint8_t>(size_t{4096} * 2047, 7))
      .Clut(0x2A, std::vector<uint8_t>(256 * 4, 0x55), 256);
  seeds.push_back(large.Build());
  return seeds;
}
