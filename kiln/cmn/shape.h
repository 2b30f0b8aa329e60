// Shapes and shape banks.
//
// A Shape is the library's 2D image: a 16-byte little-endian header, the
// pixel rows (top row first, each SHAPE_rowbytes long, no gaps) and a chain
// of attachment records (palettes, a text label, other data) in the same
// memory block.  Header layout:
//   0  u32  bits 0-7 type byte (bit 7: the pixels are a packed block);
//           bits 8-31 signed offset from this header to the next
//           attachment record, 0 when none
//   4  i16  width    6  i16 height
//   8  i16  hot-spot x   10 i16 hot-spot y
//   12 u32  position word: x in bits 0-11, y in bits 16-27 (signed 12-bit);
//           bits 12-15 and 28-31 are flags the position writers keep
// Every attachment record starts with the same kind of word (type, signed
// offset to the next record; 0 ends the chain).  Palette records (types
// 0x22-0x24, 0x29, 0x2A, 0x2C-0x2E) are laid out like a header with the
// entry count at offset 4 and the entries from offset 16; a text label
// ('o') holds NUL-terminated text from offset 8; a '|' record holds data
// from offset 8.
//
// A ShapeBank (".fsh") is one memory block: signature "SHPI" or "SHPS", a
// u32 at 4 (not read), the entry count at 8, 4 unread bytes, then per entry
// a four-character name and the u32 offset of its shape from the bank's
// start.  Banks are used in place.  SHAPE_loadfile checks a bank whole
// before it hands it out (directory, pixel extents, packed blocks,
// attachment chains); the lookups afterwards rely on that check.
//
// Shapes are made by SHAPE_create and the conversions and freed with
// MEM_free; banks are freed whole with MEM_free.
#pragma once

#include <cstdint>
#include <cstring>

// The 16-byte header; the pixels follow it in memory.
struct Shape {
  uint8_t bytes[16];
};
// The bank's first bytes; its directory and shapes follow in memory.
struct ShapeBank {
  uint8_t bytes[16];
};

// Shape type bytes this library makes.
constexpr uint8_t SHAPE_TYPE_1 = 0x79;
constexpr uint8_t SHAPE_TYPE_4 = 0x7A;
constexpr uint8_t SHAPE_TYPE_8 = 0x7B;
constexpr uint8_t SHAPE_TYPE_1555 = 0x7E;
constexpr uint8_t SHAPE_TYPE_565 = 0x78;
constexpr uint8_t SHAPE_TYPE_4444 = 0x6D;
constexpr uint8_t SHAPE_TYPE_888 = 0x7F;
constexpr uint8_t SHAPE_TYPE_8888 = 0x7D;
constexpr uint8_t SHAPE_TYPE_555RL = 0x42;  // 555 with red in the low bits
constexpr uint8_t SHAPE_PACKED = 0x80;      // type bit: pixels are packed
constexpr uint8_t SHAPE_TEXT = 0x6F;        // 'o' label record
constexpr uint8_t SHAPE_BAR = 0x7C;         // '|' data record

// Size limits of windows and shapes.
constexpr int32_t SHAPE_MAXWIDTH = 16384;
constexpr int32_t SHAPE_MAXHEIGHT = 8192;

// The bytes of a shape or bank.  Shapes and banks are reached through these
// (not through the 16-byte member), since their pixels, directories and
// attachments lie beyond the first 16 bytes.
inline uint8_t* SHAPE_bytes(Shape* s) { return reinterpret_cast<uint8_t*>(s); }
inline const uint8_t* SHAPE_bytes(const Shape* s) { return reinterpret_cast<const uint8_t*>(s); }
inline uint8_t* SHAPE_bytes(ShapeBank* b) { return reinterpret_cast<uint8_t*>(b); }
inline const uint8_t* SHAPE_bytes(const ShapeBank* b) { return reinterpret_cast<const uint8_t*>(b); }

// ---- Header fields (little-endian, read byte by byte) -----------------------
inline uint32_t SHAPE_rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int16_t SHAPE_rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
inline void SHAPE_wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void SHAPE_wr16(uint8_t* p, int32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

inline uint8_t SHAPE_type(const Shape* s) { return SHAPE_bytes(s)[0]; }
inline int32_t SHAPE_width(const Shape* s) { return SHAPE_rd16(SHAPE_bytes(s) + 4); }
inline int32_t SHAPE_height(const Shape* s) { return SHAPE_rd16(SHAPE_bytes(s) + 6); }
inline int32_t SHAPE_hotx(const Shape* s) { return SHAPE_rd16(SHAPE_bytes(s) + 8); }
inline int32_t SHAPE_hoty(const Shape* s) { return SHAPE_rd16(SHAPE_bytes(s) + 10); }
inline uint32_t SHAPE_position(const Shape* s) { return SHAPE_rd32(SHAPE_bytes(s) + 12); }
// Signed 24-bit offset to the next record (the word shifted arithmetically).
inline int32_t SHAPE_nextoffset(const uint8_t* record) {
  return static_cast<int32_t>(SHAPE_rd32(record)) >> 8;
}
inline uint8_t* SHAPE_pixels(Shape* s) { return SHAPE_bytes(s) + 16; }
inline const uint8_t* SHAPE_pixels(const Shape* s) { return SHAPE_bytes(s) + 16; }
// x and y of the position word, sign-extended from 12 bits.
inline int32_t SHAPE_posx(const Shape* s) {
  return static_cast<int32_t>(SHAPE_position(s) << 20) >> 20;
}
inline int32_t SHAPE_posy(const Shape* s) {
  return static_cast<int32_t>(SHAPE_position(s) << 4) >> 20;
}
// Stores x and y in the position word, keeping its flag bits.
void SHAPE_setposition(Shape* s, int32_t x, int32_t y);
// Writes a fresh header: type, width, height, everything else 0.
void SHAPE_setheader(Shape* s, uint8_t type, int32_t width, int32_t height);

// ---- Types ----------------------------------------------------------------
// Bits per pixel of a type byte (bit 7 ignored); 0 when not a pixel format.
int32_t SHAPE_typebits(uint8_t type);
int32_t SHAPE_bitdepth(const Shape* shape);
// Bits a pixel occupies: 16 for 15-bit types.
inline int32_t SHAPE_storagebits(int32_t bits) { return bits == 15 ? 16 : bits; }
// Bytes of one pixel row (64-bit: widths come from outside).
int64_t SHAPE_rowbytes(const Shape* shape);
int64_t SHAPE_typerowbytes(uint8_t type, int64_t width);
// Depth code (1, 4, 8, 15, 16, 24, 32, 555, 1555, 565, 888, 8888, 4444) to
// the type byte this library makes; 0 for any other.
uint8_t SHAPE_depthtotype(int32_t depth);
// True for palette record types.
bool SHAPE_isclut(uint8_t type);
// Bytes of a palette record's entries (count from its header; 0x23 always
// 256 entries); -1 for a type that is not a palette record.
int64_t SHAPE_clutbytes(const uint8_t* record);

// ---- Creation -------------------------------------------------------------
// Depth 0 means the display depth (16 when none).  Reports (only while the
// library's report flag is set) bad sizes, depths and running out of memory.
Shape* SHAPE_create(int32_t width, int32_t height, int32_t depth, uint32_t memflags);

// ---- Banks ----------------------------------------------------------------
// Loads "name" (".fsh" appended when the name has no extension) and checks
// it whole; null (reported when report is set) on failure.
ShapeBank* SHAPE_loadfile(const char* name, uint32_t memflags, int32_t report);
ShapeBank* SHAPE_load(const char* name, uint32_t memflags);
ShapeBank* SHAPE_loadquiet(const char* name, uint32_t memflags);
// Checks a bank of `size` bytes: signature, directory, every entry's header,
// pixel rows or packed block, and attachment chain inside the block, no
// chain that loops.  Answers 1, or 0 with the reason in `why` (when given,
// at least 128 bytes).
int32_t SHAPE_checkbank(const void* bank, int64_t size, char* why);
// Checks one shape and its chain inside `size` bytes from its header.
int32_t SHAPE_checkshape(const Shape* shape, int64_t size, char* why);

// Name of the file SHAPE_loadfile reads for `name`.
void SHAPE_filename(const char* name, char* out, size_t outsize);

int32_t SHAPE_count(const ShapeBank* bank);
Shape* SHAPE_locate(const ShapeBank* bank, const char* name);
Shape* SHAPE_find(const ShapeBank* bank, const char* name);
int32_t SHAPE_entryname(const ShapeBank* bank, int32_t index, uint32_t* name);
Shape* SHAPE_index(const ShapeBank* bank, int32_t index);

// ---- Attachment chains ----------------------------------------------------
// The first palette record (the shape itself when its type is a palette).
uint8_t* SHAPE_clut(const Shape* shape);
// The text of the first 'o' record; the data of the first '|' record.
const char* SHAPE_findattachment(const Shape* shape);
uint8_t* SHAPE_findbar(const Shape* shape);

// ---- Packed shapes --------------------------------------------------------
// The shape itself when it is not packed.  Otherwise a new block "unshp":
// the header with bit 7 cleared, the pixels unpacked, and copies of the
// packed shape's attachment records behind them (the copy stands alone).
// The packed block must lie inside a memory block of the pools (its end
// bounds the read).  Null (reported) when it cannot be unpacked, or when it
// has attachments and its unpacked pixels pass what a record's 24-bit link
// reaches (8 MB less the header).
Shape* SHAPE_unpack(const Shape* shape);

// Bytes from the shape's header to the end of the memory block holding it;
// 0 when it lies in no pool block.
int64_t SHAPE_avail(const Shape* shape);

// ---- Library report flag ---------------------------------------------------
// Creation failures of windows and shapes are reported only while it is set
// (default 1).  The out-of-memory report count rises before each such report.
void SHAPE_setreportflag(int32_t on);
int32_t SHAPE_reportflag();
int32_t SHAPE_oomreports();
void SHAPE_countoom();
