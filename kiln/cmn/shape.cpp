// Shapes, shape banks and attachment chains.
#include "kiln/cmn/shape.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <string>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file_pack.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/driver_backend.h"

namespace {

// Holds 1 or 0 only, because SHAPE_setreportflag folds every nonzero argument to 1.
std::atomic<int32_t> g_reportflag{1};
// Raised by SHAPE_countoom and never reset here, so a caller that wants the failures of one
// operation has to compare the count before and after it.
std::atomic<int32_t> g_oomreports{0};

// Longest attachment chain a walk follows; a checked bank never has one so
// long, so the cap only guards shapes that were never checked.
constexpr int32_t kMaxChain = 4096;

// Farthest forward link a record's signed 24-bit next offset holds.
constexpr int64_t kMaxLink = (int64_t{1} << 23) - 1;

// Indexed by the type byte with bit 7 masked off; 0 marks a type without pixels. SHAPE_create and
// check_body both use that 0 as their test for a pixel format. Types 0x78 and 0x6D both give 16,
// so the bit depth alone cannot tell 565 from 4444.
constexpr uint8_t kBits[128] = {
    // 0x00
    0, 4, 8, 15, 24, 32, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x10
    15, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x20
    15, 32, 24, 0, 24, 0, 0, 0, 0, 16, 32, 0, 32, 15, 32, 0,
    // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x40
    4, 8, 15, 24, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0,
    // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 16, 1, 4, 8, 0, 32, 15, 24};

// A null `why` makes this a no-op, so the checks call it without testing first. A buffer that is
// given must hold 128 bytes; longer text is cut there.
void why_set(char* why, const char* fmt, int32_t a = 0, int64_t b = 0) {
  if (why) std::snprintf(why, 128, fmt, a, static_cast<long long>(b));
}

// Size in bytes of the attachment record at `r` with `left` readable bytes,
// -1 when it does not fit.  Records of unknown kind need their 8-byte start.
int64_t record_size(const uint8_t* r, int64_t left) {
  if (left < 8) return -1;
  const uint8_t t = r[0];
  if (SHAPE_isclut(t)) {
    if (left < 16) return -1;
    const int64_t n = SHAPE_clutbytes(r);
    if (n < 0 || 16 + n > left) return -1;
    // The sum covers the 16-byte start and the entries: a 0x2A record of 16 entries takes 16 + 64
    // = 80 bytes.
    return 16 + n;
  }
  if (t == SHAPE_TEXT) {
    // The size includes the terminating NUL: "abc" has its NUL at offset 11 and gives 12. Text
    // that reaches the end of the readable bytes without a NUL is refused, which lets
    // SHAPE_findattachment hand out a plain C string from a checked bank.
    for (int64_t i = 8; i < left; ++i)
      if (r[i] == 0) return i + 1;
    return -1;
  }
  // Nothing in such a record tells its length, so 8 is a minimum; SHAPE_unpack works out its own
  // extent for these kinds.
  return 8;
}

// Walks the chain from `s`, checking each record inside [base, base+size).
// `s` lies at offset `at` in that range.
bool check_chain(const uint8_t* base, int64_t size, int64_t at, char* why) {
  std::set<int64_t> seen;
  int64_t pos = at;
  for (;;) {
    // A position seen before means the links go round. Links may be negative, so a loop is
    // possible even when every record lies inside the range.
    if (!seen.insert(pos).second) {
      why_set(why, "attachment chain loops at offset %d", static_cast<int32_t>(pos));
      return false;
    }
    // The starting header counts as a record, as it does in walk(), so a chain that passes here is
    // short enough for walk() to reach its end.
    if (static_cast<int32_t>(seen.size()) > kMaxChain) {
      why_set(why, "attachment chain longer than %d records", kMaxChain);
      return false;
    }
    const uint8_t* r = base + pos;
    // The first record is skipped because the callers have already run check_body on it;
    // check_chain must not be called before that.
    if (pos != at && record_size(r, size - pos) < 0) {
      why_set(why, "attachment record at offset %d outside the block", static_cast<int32_t>(pos));
      return false;
    }
    const int32_t off = SHAPE_nextoffset(r);
    if (off == 0) return true;
    const int64_t next = pos + off;
    // Eight bytes must remain at the target before its type and link are read in the next round.
    // `next` is measured from `base`, so a backward link passes only when the range starts before
    // the shape, as it does in SHAPE_checkbank but not in SHAPE_checkshape.
    if (next < 0 || next + 8 > size) {
      why_set(why, "attachment offset %d leaves the block", off);
      return false;
    }
    pos = next;
  }
}

}  // namespace

void SHAPE_setreportflag(int32_t on) { g_reportflag.store(on ? 1 : 0); }
int32_t SHAPE_reportflag() { return g_reportflag.load(); }
int32_t SHAPE_oomreports() { return g_oomreports.load(); }
void SHAPE_countoom() { g_oomreports.fetch_add(1); }

void SHAPE_setposition(Shape* s, int32_t x, int32_t y) {
  // The mask keeps bits 12-15 and 28-31. With x = -1, y = 2 and no flags the word becomes
  // 0x00020FFF, and SHAPE_posx sign-extends 0xFFF back to -1. Values outside -2048..2047 lose
  // their upper bits: x = 4096 is stored as 0.
  uint32_t w = SHAPE_position(s) & 0xF000F000u;
  w |= static_cast<uint32_t>(x) & 0xFFFu;
  w |= (static_cast<uint32_t>(y) & 0xFFFu) << 16;
  SHAPE_wr32(SHAPE_bytes(s) + 12, w);
}

void SHAPE_setheader(Shape* s, uint8_t type, int32_t width, int32_t height) {
  // Clearing first also sets the next offset to 0, so a fresh shape has no attachments. Width and
  // height are stored as 16 bits; the size limits in SHAPE_create keep them within the signed
  // range.
  std::memset(SHAPE_bytes(s), 0, 16);
  SHAPE_bytes(s)[0] = type;
  SHAPE_wr16(SHAPE_bytes(s) + 4, width);
  SHAPE_wr16(SHAPE_bytes(s) + 6, height);
}

int32_t SHAPE_typebits(uint8_t type) { return kBits[type & 0x7F]; }
int32_t SHAPE_bitdepth(const Shape* shape) { return shape ? SHAPE_typebits(SHAPE_type(shape)) : 0; }

int64_t SHAPE_typerowbytes(uint8_t type, int64_t width) {
  if ((type & 0x7F) == SHAPE_TYPE_8) return width;
  // Rounds up to whole bytes: five 4-bit pixels give (20 + 7) / 8 = 3, and three 15-bit pixels,
  // stored as 16 bits each, give 6.
  return (width * SHAPE_storagebits(SHAPE_typebits(type)) + 7) / 8;
}
int64_t SHAPE_rowbytes(const Shape* shape) { return SHAPE_typerowbytes(SHAPE_type(shape), SHAPE_width(shape)); }

uint8_t SHAPE_depthtotype(int32_t depth) {
  switch (depth) {
    case 1: return SHAPE_TYPE_1;
    case 4: return SHAPE_TYPE_4;
    case 8: return SHAPE_TYPE_8;
    case 15: case 555: case 1555: return SHAPE_TYPE_1555;
    case 16: case 565: return SHAPE_TYPE_565;
    case 24: case 888: return SHAPE_TYPE_888;
    case 32: case 8888: return SHAPE_TYPE_8888;
    case 4444: return SHAPE_TYPE_4444;
    default: return 0;
  }
}

// Compares the whole byte, so a palette type with bit 7 set does not count as a palette.
bool SHAPE_isclut(uint8_t t) {
  return t == 0x22 || t == 0x23 || t == 0x24 || t == 0x29 || t == 0x2A || t == 0x2C || t == 0x2D || t == 0x2E;
}

int64_t SHAPE_clutbytes(const uint8_t* r) {
  const uint8_t t = r[0];
  int64_t n = SHAPE_rd16(r + 4);
  if (t == 0x23) n = 256;
  // The count is read as a signed 16-bit value, so a stored count of 0x8000 or more arrives
  // negative and is refused. Type 0x23 has its count replaced before this test and cannot fail it.
  if (n < 0) return -1;
  switch (t) {
    case 0x22: case 0x24: return n * 3;
    case 0x23: case 0x29: case 0x2D: return n * 2;
    case 0x2A: case 0x2C: case 0x2E: return n * 4;
    default: return -1;
  }
}

Shape* SHAPE_create(int32_t width, int32_t height, int32_t depth, uint32_t memflags) {
  // Read once, so a change of the flag by another thread cannot affect part of this call.
  const bool report = SHAPE_reportflag() != 0;
  if (depth == 0) depth = QUARRY_displaydepth() ? QUARRY_displaydepth() : 16;
  const uint8_t type = SHAPE_depthtotype(depth);
  const int32_t bits = SHAPE_typebits(type);
  if (width < 0 || width > SHAPE_MAXWIDTH || height < 0 || height > SHAPE_MAXHEIGHT) {
    if (report)
      KILN_ERROR("createshape - INVALID SHAPE DIMENSIONS\nrequested: %dx%dx%d maximum: %dx%d\n", width, height,
                 bits, SHAPE_MAXWIDTH, SHAPE_MAXHEIGHT);
    return nullptr;
  }
  // An unknown depth becomes type 0, whose table entry is 0, so this one test catches every
  // unsupported depth code.
  if (bits == 0) {
    if (report)
      KILN_ERROR("createshape - INVALID DEPTH\nrequested: %dx%dx%d BPP MUST BE 1,4,8,15,16,24,OR 32\n", width,
                 height, bits);
    return nullptr;
  }
  // Computed in 64 bits before the allocation. A 640x480 shape of depth 16 has rows of 1280 bytes
  // and a size of 16 + 614400 = 614416. A width or height of 0 is allowed and leaves just the
  // header.
  const int64_t row = (int64_t{width} * SHAPE_storagebits(bits) + 7) / 8;
  const int64_t size = 16 + int64_t{height} * row;
  char name[48];
  std::snprintf(name, sizeof name, "SHP%dx%dx%d", width, height, bits);
  auto* s = static_cast<Shape*>(MEM_alloc(name, size, memflags));
  if (!s) {
    if (report) {
      SHAPE_countoom();
      KILN_ERROR("SHAPE_create - OUT OF MEMORY\nrequested: %dx%dx%d bytes: %lld available: %lld\n", width, height,
                 bits, static_cast<long long>(size), static_cast<long long>(MEM_largestfree()));
    }
    return nullptr;
  }
  // Only the header is written here; the pixels are left as MEM_alloc delivered them.
  SHAPE_setheader(s, type, width, height);
  return s;
}

// ---- Banks ------------------------------------------------------------------

void SHAPE_filename(const char* name, char* out, size_t outsize) {
  std::string n = name ? name : "";
  char taken = n.empty() ? 0 : n[0];
  // Searches backwards for the last '.' or path separator, so a dot in a directory name does not
  // count as an extension: "a.b/c" stops at '/' and becomes "a.b/c.fsh", while "pic.fsh" stops at
  // '.' and stays. The loop ends at index 1 because `taken` already holds the first character, and
  // it does not run for an empty name.
  for (size_t i = n.size(); i-- > 1;) {
    const char c = n[i];
    if (c == '.' || c == '/' || c == ':' || c == '\\') {
      taken = c;
      break;
    }
  }
  if (taken != '.') n += ".fsh";
  std::snprintf(out, outsize, "%s", n.c_str());
}

namespace {
// The header and its pixel rows (or packed block, or palette entries).
bool check_body(const Shape* shape, int64_t size, char* why);
}  // namespace

int32_t SHAPE_checkshape(const Shape* shape, int64_t size, char* why) {
  // The body must pass first, since check_chain reads the header's link without testing that it
  // fits.
  if (!check_body(shape, size, why)) return 0;
  return check_chain(SHAPE_bytes(shape), size, 0, why) ? 1 : 0;
}

namespace {
bool check_body(const Shape* shape, int64_t size, char* why) {
  if (size < 16) {
    why_set(why, "shape header outside the block");
    return false;
  }
  const uint8_t t = SHAPE_type(shape);
  const int64_t w = SHAPE_width(shape), h = SHAPE_height(shape);
  if (w < 0 || h < 0) {
    why_set(why, "negative shape size %d", static_cast<int32_t>(w < 0 ? w : h));
    return false;
  }
  const uint8_t* base = SHAPE_bytes(shape);
  // Palettes are tested before pixel formats because some palette types also have a nonzero entry
  // in kBits. For a palette the width field is the entry count, so measuring pixel rows would give
  // a wrong extent.
  if (SHAPE_isclut(t)) {
    if (record_size(base, size) < 0) {
      why_set(why, "palette entries outside the block");
      return false;
    }
  } else if (SHAPE_typebits(t)) {
    if (t & SHAPE_PACKED) {
      const uint32_t n = PACK_unpackedsize(base + 16, static_cast<size_t>(size - 16));
      // The packed block may unpack to more than the rows need, but not to less. A result of 0 is
      // refused even when the shape has no pixels.
      if (n == 0 || n < static_cast<uint64_t>(SHAPE_typerowbytes(t, w) * h)) {
        why_set(why, "packed pixels damaged or too short (%d bytes)", static_cast<int32_t>(n));
        return false;
      }
    } else if (16 + SHAPE_typerowbytes(t, w) * h > size) {
      if (why)
        std::snprintf(why, 128, "pixel rows end %lld bytes past the block",
                      static_cast<long long>(16 + SHAPE_typerowbytes(t, w) * h - size));
      return false;
    }
  }
  // A type that is neither a palette nor a pixel format gets here with only its header and the
  // signs of its size checked.
  return true;
}
}  // namespace

int32_t SHAPE_checkbank(const void* bank, int64_t size, char* why) {
  const auto* b = static_cast<const uint8_t*>(bank);
  if (!b || size < 16) {
    why_set(why, "bank shorter than its 16-byte header");
    return 0;
  }
  if (std::memcmp(b, "SHPI", 4) != 0 && std::memcmp(b, "SHPS", 4) != 0) {
    why_set(why, "unrecognized signature");
    return 0;
  }
  const int64_t count = SHAPE_rd32(b + 8);
  // Dividing the room by the entry size gives the largest count that fits: 40 bytes hold (40 - 16)
  // / 8 = 3 entries. This must come before the loop, which reads the directory without further
  // tests.
  if (count > (size - 16) / 8) {
    why_set(why, "directory of %d entries does not fit", static_cast<int32_t>(count > INT32_MAX ? -1 : count));
    return 0;
  }
  for (int64_t k = 0; k < count; ++k) {
    // Entry k has its name at 16 + 8k and its offset at 20 + 8k.
    const int64_t off = SHAPE_rd32(b + 20 + 8 * k);
    if (off < 16 || off + 16 > size) {
      why_set(why, "entry %d: shape offset outside the bank", static_cast<int32_t>(k));
      return 0;
    }
    char inner[128] = "";
    if (!check_body(reinterpret_cast<const Shape*>(b + off), size - off, inner)) {
      // The inner reason is cut to 100 characters so that it fits in 128 bytes together with the
      // entry prefix.
      if (why) std::snprintf(why, 128, "entry %d: %.100s", static_cast<int>(k), inner);
      return 0;
    }
    // The chain may lead backwards, but never out of the bank.
    if (!check_chain(b, size, off, inner)) {
      if (why) std::snprintf(why, 128, "entry %d: %.100s", static_cast<int>(k), inner);
      return 0;
    }
  }
  return 1;
}

ShapeBank* SHAPE_loadfile(const char* name, uint32_t memflags, int32_t report) {
  char file[4096];
  SHAPE_filename(name, file, sizeof file);
  void* block = FILE_loadpackquiet(file, memflags);
  if (!block) {
    if (report) KILN_ERROR("SHAPE_loadfile - UNABLE TO LOAD FILE %s\n", file);
    return nullptr;
  }
  const int64_t size = MEM_size(block);
  const auto* b = static_cast<const uint8_t*>(block);
  // SHAPE_checkbank tests the signature again; the separate test here allows a report that shows
  // the four bytes found, with unprintable ones replaced by '?'.
  if (size < 4 || (std::memcmp(b, "SHPI", 4) != 0 && std::memcmp(b, "SHPS", 4) != 0)) {
    if (report) {
      char found[5] = {0, 0, 0, 0, 0};
      for (int i = 0; i < 4 && i < size; ++i) found[i] = (b[i] >= 32 && b[i] < 127) ? static_cast<char>(b[i]) : '?';
      KILN_ERROR(
          "SHAPE_loadfile - '%s' UNRECOGNIZED SHAPEFILE SIGNATURE.\nFOUND '%4.4s'. REQUIRES '%s'.  USE QZ TO "
          "CONVERT?  ie QZ %s -fsh\n",
          file, found, "SHPI", file);
    }
    MEM_free(block);
    return nullptr;
  }
  char why[128] = "";
  if (!SHAPE_checkbank(block, size, why)) {
    if (report) KILN_ERROR("SHAPE_loadfile - '%s' DAMAGED SHAPE FILE: %s\n", file, why);
    MEM_free(block);
    return nullptr;
  }
  // The bank is the loaded block itself, so ownership passes to the caller; the failure paths
  // above free it.
  return static_cast<ShapeBank*>(block);
}

ShapeBank* SHAPE_load(const char* name, uint32_t memflags) { return SHAPE_loadfile(name, memflags, 1); }
ShapeBank* SHAPE_loadquiet(const char* name, uint32_t memflags) { return SHAPE_loadfile(name, memflags, 0); }

int32_t SHAPE_count(const ShapeBank* bank) {
  return bank ? static_cast<int32_t>(SHAPE_rd32(SHAPE_bytes(bank) + 8)) : 0;
}

Shape* SHAPE_locate(const ShapeBank* bank, const char* name) {
  if (!bank || !name) return nullptr;
  uint8_t key[4] = {0, 0, 0, 0};
  // The key is padded with zeros and takes at most four characters: "ab" matches only a name
  // stored as 'a', 'b', 0, 0, and "button" looks for "butt".
  for (int i = 0; i < 4 && name[i]; ++i) key[i] = static_cast<uint8_t>(name[i]);
  const int32_t n = SHAPE_count(bank);
  const uint8_t* b = SHAPE_bytes(bank);
  // Searching from the end means that the last of several entries with the same name is found.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (std::memcmp(b + 16 + 8 * int64_t{k}, key, 4) == 0)
      return reinterpret_cast<Shape*>(const_cast<uint8_t*>(b) + SHAPE_rd32(b + 20 + 8 * int64_t{k}));
  }
  return nullptr;
}

Shape* SHAPE_find(const ShapeBank* bank, const char* name) { return SHAPE_locate(bank, name); }

int32_t SHAPE_entryname(const ShapeBank* bank, int32_t index, uint32_t* name) {
  if (!bank || index < 0 || index >= SHAPE_count(bank)) return 0;
  // The four name bytes are copied in file order, without a terminator. With a null `name` the
  // call only tells whether the index exists.
  if (name) std::memcpy(name, SHAPE_bytes(bank) + 16 + 8 * int64_t{index}, 4);
  return 1;
}

Shape* SHAPE_index(const ShapeBank* bank, int32_t index) {
  if (!bank || index < 0 || index >= SHAPE_count(bank)) return nullptr;
  const uint8_t* b = SHAPE_bytes(bank);
  return reinterpret_cast<Shape*>(const_cast<uint8_t*>(b) + SHAPE_rd32(b + 20 + 8 * int64_t{index}));
}

// ---- Chains -------------------------------------------------------------------

namespace {
// The first record of the chain (header included) whose type satisfies `want`.
template <class F>
uint8_t* walk(const Shape* shape, F want) {
  if (!shape) return nullptr;
  auto* r = const_cast<uint8_t*>(SHAPE_bytes(shape));
  for (int32_t i = 0; i < kMaxChain; ++i) {
    // The header is tested before any link is followed, so a shape whose own type matches is
    // returned itself.
    if (want(r[0])) return r;
    const int32_t off = SHAPE_nextoffset(r);
    if (off == 0) return nullptr;
    r += off;
  }
  return nullptr;
}
}  // namespace

uint8_t* SHAPE_clut(const Shape* shape) {
  if (!shape) return nullptr;
  // The report does not end the call; the chain is still searched.
  if (!SHAPE_bitdepth(shape)) KILN_ERROR("SHAPE_clut - INVALID SHAPE TYPE ($%02x)\n", SHAPE_type(shape));
  return walk(shape, [](uint8_t t) { return SHAPE_isclut(t); });
}

const char* SHAPE_findattachment(const Shape* shape) {
  uint8_t* r = walk(shape, [](uint8_t t) { return t == SHAPE_TEXT; });
  return r ? reinterpret_cast<const char*>(r + 8) : nullptr;
}

uint8_t* SHAPE_findbar(const Shape* shape) {
  uint8_t* r = walk(shape, [](uint8_t t) { return t == SHAPE_BAR; });
  return r ? r + 8 : nullptr;
}

// ---- Packed shapes ------------------------------------------------------------

int64_t SHAPE_avail(const Shape* shape) {
  void* block = MEM_findblock(shape);
  if (!block) return 0;
  // For a shape inside a bank this reaches to the end of the whole bank, not to the end of the
  // shape.
  return MEM_size(block) - (SHAPE_bytes(shape) - static_cast<const uint8_t*>(block));
}

Shape* SHAPE_unpack(const Shape* shape) {
  if (!shape) return nullptr;
  // An unpacked shape comes back as the same pointer, so a caller must compare the result with its
  // argument before freeing it; only a different pointer is a new block.
  if (!(SHAPE_type(shape) & SHAPE_PACKED)) return const_cast<Shape*>(shape);
  const int64_t avail = SHAPE_avail(shape);
  if (avail < 16) {
    KILN_ERROR("SHAPE_unpack - packed shape outside a memory block\n");
    return nullptr;
  }
  const uint8_t t = SHAPE_type(shape) & 0x7F;
  const int64_t pixels = SHAPE_typerowbytes(t, SHAPE_width(shape)) * SHAPE_height(shape);
  const uint8_t* packed = SHAPE_bytes(shape) + 16;
  const uint32_t n = PACK_unpackedsize(packed, static_cast<size_t>(avail - 16));
  if (n == 0 || n < pixels) {
    KILN_ERROR("SHAPE_unpack - damaged packed shape\n");
    return nullptr;
  }
  // Attachments of the packed shape: a span of records copied behind the
  // unpacked pixels, offsets relinked record by record.
  struct Rec {
    const uint8_t* at;
    int64_t size;
  };
  // The capacity also ends a chain that loops: the walk fails on the record after the 64th.
  Rec recs[64];
  int32_t nrec = 0;
  int64_t attach = 0;
  {
    // Bytes of the memory block in front of the shape. A shape in a bank may link backwards to a
    // record stored before it, so positions down to -before are accepted.
    const int64_t before = SHAPE_bytes(shape) - static_cast<const uint8_t*>(MEM_findblock(shape));
    const uint8_t* r = SHAPE_bytes(shape);
    int64_t pos = 0;
    for (int32_t off = SHAPE_nextoffset(r); off != 0; off = SHAPE_nextoffset(r)) {
      pos += off;
      // Both bounds are tested before the record is touched, and at least 8 bytes are then left
      // for its type and link.
      if (nrec == 64 || pos < -before || pos + 8 > avail) {
        KILN_ERROR("SHAPE_unpack - attachment outside the shape's block\n");
        return nullptr;
      }
      r = SHAPE_bytes(shape) + pos;
      const int64_t left = avail - pos;
      const int64_t next = SHAPE_nextoffset(r);
      int64_t size = record_size(r, left);
      if (size < 0) {
        KILN_ERROR("SHAPE_unpack - attachment outside the shape's block\n");
        return nullptr;
      }
      // A record of unknown length keeps the bytes up to the next record.
      if (!SHAPE_isclut(r[0]) && r[0] != SHAPE_TEXT) {
        // `next` is relative to this record. With a forward link of 40 and 100 bytes left, the
        // record is taken as 40 bytes; with a backward link or none, it takes everything up to the
        // end of the block. The copy can therefore include bytes that belong to something else,
        // but it never drops data of the record.
        const int64_t upto = next > 0 ? next : left;
        size = upto < left ? upto : left;
        if (size < 8) size = 8;
      }
      recs[nrec++] = Rec{r, size};
      // Sizes are rounded up to a multiple of 4 to keep the copied records aligned: a 21-byte
      // record takes 24.
      attach += (size + 3) & ~int64_t{3};
    }
  }
  // Offset of the first attachment in the copy: 10 unpacked bytes give 16 + 12 = 28. It uses `n`,
  // not `pixels`, because the whole packed block is unpacked.
  const int64_t body = 16 + ((n + 3) & ~int64_t{3});
  // Each record links to the next by a signed 24-bit offset: the copy's
  // first attachment sits behind all of its pixels, so pixels of 8 MB or
  // more leave no link that reaches it.
  if (nrec > 0 && body > kMaxLink) {
    KILN_ERROR("SHAPE_unpack - %lld bytes of unpacked pixels leave the shape's attachments out of its link's reach "
               "(at most %lld bytes)\n",
               static_cast<long long>(n), static_cast<long long>(kMaxLink - 16));
    return nullptr;
  }
  // In the copy a link equals the padded size of the record it starts from. The last record starts
  // no link, so its size is not limited here.
  for (int32_t i = 0; i + 1 < nrec; ++i)
    if (((recs[i].size + 3) & ~int64_t{3}) > kMaxLink) {
      KILN_ERROR("SHAPE_unpack - attachment of %lld bytes leaves the next out of its link's reach\n",
                 static_cast<long long>(recs[i].size));
      return nullptr;
    }
  auto* out = static_cast<Shape*>(MEM_alloc("unshp", body + attach, MEM_defaultflags()));
  if (!out) {
    KILN_ERROR("SHAPE_unpack - OUT OF MEMORY (%lld bytes)\n", static_cast<long long>(body + attach));
    return nullptr;
  }
  // Brings over size, hot spot and position, but also the packed type byte and the old link, which
  // are both replaced below.
  std::memcpy(SHAPE_bytes(out), SHAPE_bytes(shape), 16);
  if (PACK_unpack(packed, static_cast<size_t>(avail - 16), SHAPE_bytes(out) + 16, n) == 0) {
    KILN_ERROR("SHAPE_unpack - damaged packed shape\n");
    MEM_free(out);
    return nullptr;
  }
  uint8_t* prev = SHAPE_bytes(out);
  int64_t at = body;
  for (int32_t i = 0; i < nrec; ++i) {
    uint8_t* dst = SHAPE_bytes(out) + at;
    std::memcpy(dst, recs[i].at, static_cast<size_t>(recs[i].size));
    const int64_t link = dst - prev;
    // Keeps the type byte of the previous record and gives it the distance to this one; in the
    // first round the previous record is the header.
    SHAPE_wr32(prev, (SHAPE_rd32(prev) & 0xFF) | (static_cast<uint32_t>(link) << 8));
    // The copied link still describes the old layout. Clearing it makes this record the end of the
    // chain until the next round links it onward.
    SHAPE_wr32(dst, SHAPE_rd32(dst) & 0xFF);
    prev = dst;
    at += (recs[i].size + 3) & ~int64_t{3};
  }
  if (nrec == 0) SHAPE_wr32(SHAPE_bytes(out), SHAPE_rd32(SHAPE_bytes(out)) & 0xFF);
  // Comes after the relinking, which preserves the low byte of the header and with it the packed
  // bit. Writing the masked type here marks the pixels as unpacked.
  SHAPE_bytes(out)[0] = t;
  return out;
}
