// Fonts: glyph tables and atlases from ".ffn" data (or the built-in font),
// text layout into glyph quads, and the font drivers that draw the quads.
//
// Font data (".ffn", little-endian), the fields this module reads:
//   0  "FNTF" (not compared)      10 u16 glyph count
//   12 u32 flags: bit 1 three-colour ramp, bit 2 two-segment ramp, bits
//      16-17 character reader (1 16-bit codes, 2 lead bytes, else chosen)
//   16 i8 x start  17 i8 y start  18 i8 cap height  19 i8 descent
//   20 u32 glyph table offset      28 u32 atlas offset (a Shape)
// Glyph records are 11 bytes, sorted by code: u16 code, u8 width, u8 height,
// u16 atlas x, u16 atlas y, i8 advance, i8 x offset, i8 y offset.
//
// Texts end with a zero code: one zero byte for byte readers, a zero
// 16-bit value (two zero bytes) for fonts read two bytes at a time.
//
// FONT_create checks the data against its size (table, atlas, every glyph
// rectangle inside the atlas) and keeps a pointer to it: the data must
// outlive the font.  Layout makes four 32-byte vertices per drawn glyph
// (top-left, top-right, bottom-right, bottom-left) with texture coordinates
// in atlas pixels; the current font driver draws them.  Drawing thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarry_driver.h"

struct Shape;

// The seven operations of a font driver, in this order.
struct FontDriverOps {
  // Driver data for an atlas (width, height, shape type byte); null on failure.
  void* (*create)(int32_t width, int32_t height, int32_t type);
  // Loads the atlas pixels and the 16-entry ARGB ramp; non-zero on success.
  int32_t (*load)(void* record, const uint8_t* pixels, const uint32_t* ramp);
  void (*destroy)(void* record);
  // Makes the record the one the draw operation uses.
  int32_t (*select)(void* record);
  // Draws `quads` quads (four vertices each); the index list holds at least
  // four entries per quad and may be rewritten by the driver.
  int32_t (*draw)(int32_t quads, QuarryVertex* vertices, uint32_t* indices);
  void* (*alloc)(int64_t bytes);
  void (*free)(void* block);
};

// Character readers (font data flag bits 16-17).
enum FontReader : int32_t { FONT_READER_8 = 0, FONT_READER_16 = 1, FONT_READER_LEAD = 2 };

struct FontKern {
  uint16_t first, second;
  int8_t adjust;
};

struct FontObject {
  int32_t xstart, ystart;
  int32_t capheight, lineheight;
  int32_t glyphcount;
  const uint8_t* data;
  const uint8_t* glyphs;  // glyph table
  const Shape* atlas;
  int32_t reader;
  int32_t kerncount;
  uint8_t* kerning;  // 8-byte records, the caller's
  int32_t tabcount;
  const int32_t* tabs;  // the caller's
  void* driverdata;
  uint32_t corners[4];
  uint32_t colours[4];  // states 8-11
  uint32_t ramp[16];
  uint8_t dirty;
  float slant, xscale, yscale;
  uint32_t flags;  // bit 0 state 5, bit 1 clip (6), bit 2 kerning (7)
  float clipx0, clipx1, clipy0, clipy1;
  float uoffset, voffset, xoffset, yoffset, depth, rhw;
  const FontDriverOps* ops;       // the table the driver data was made with
  const FontDriverOps* allocops;  // the table the object was allocated with
  uint32_t dataflags;
};

struct FontMesh {
  FontObject* font;
  int32_t count;  // vertices
  QuarryVertex* vertices;
  float x, y, z;
  float penx;
  float blankmin;
};

constexpr int32_t FONT_GLYPHBYTES = 11;
constexpr int32_t FONT_HEADERBYTES = 32;

// Driver tables and the current one (the software driver at start).
void FONT_setdriver(const FontDriverOps* ops);
const FontDriverOps* FONT_getdriver();
extern const FontDriverOps FONT_softdriver;
extern const FontDriverOps FONT_dtexdriver;

// Blocks of the font drivers: from the default memory pool under `name`
// when it exists, else from the C heap (programs without memory pools still
// get their fonts); FONT_blockfree tells them apart.
void* FONT_blockalloc(const char* name, int64_t bytes);
void FONT_blockfree(void* block);

// The built-in font's data (made once from the designs in font_builtin.cpp).
const uint8_t* FONT_builtindata(size_t* size);
// Index list and default font; re-runnable.
void FONT_initdefault();
void FONT_shutdowndefault();
FontObject* FONT_default();

FontObject* FONT_create(const void* data, int64_t size);
void FONT_destroy(FontObject* font);
int32_t FONT_tupdate(FontObject* font);
void FONT_trelease(FontObject* font);

void FONT_setstate(FontObject* font, int32_t state, int32_t value);
void FONT_setstatef(FontObject* font, int32_t state, float value);
int32_t FONT_getstate(const FontObject* font, int32_t state);
float FONT_getstatef(const FontObject* font, int32_t state);
void FONT_setclip(FontObject* font, int32_t x, int32_t y, int32_t width, int32_t height);
void FONT_getclip(const FontObject* font, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// The stops stay the caller's.
void FONT_settabs(FontObject* font, int32_t count, const int32_t* stops);
void FONT_gettabs(const FontObject* font, int32_t* count, const int32_t** stops);
// size / 8 records {u16 first, u16 second, i8 adjust, 3 spare}; sorted by
// (second, first) in place; the table stays the caller's.  Sets state 7.
void FONT_setkerning(FontObject* font, void* table, int32_t bytes);
void FONT_getkerning(const FontObject* font, void** table, int32_t* bytes);

void FONT_drawstring(FontObject* font, float x, float y, const char* text);
void FONT_printf(FontObject* font, float x, float y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
FontMesh* FONT_createmesh(FontObject* font, float x, float y, const char* text);
void FONT_movemesh(FontMesh* mesh, float x, float y, float z);
void FONT_drawmesh(FontMesh* mesh);
void FONT_freemesh(FontMesh* mesh);
void FONT_extent(FontObject* font, const char* text, float* x, float* y, float* width, float* height);
void FONT_cachetexture(int32_t on);

// Layout without drawing (what the draw calls send): appends the vertices,
// answers the glyph count; pen x after the text and the smallest pen x at a
// blank character (x + 1000 when none) when asked.
int32_t FONT_layout(FontObject* font, float x, float y, const char* text, QuarryVertex** vertices,
                    float* penx, float* blankmin);
// Frees what FONT_layout gave.
void FONT_freelayout(QuarryVertex* vertices);
// The glyph record of a code, or null.
const uint8_t* FONT_findglyph(const FontObject* font, uint32_t code);
// The shared index list (identity unless a driver rewrote it) and its size.
uint32_t* FONT_indexlist(int32_t* size);

// Formats (511 characters at most) and prints on print channel 2.
void KILN_debugprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Software driver ---------------------------------------------------------
// Draws 4-bit atlas glyphs into the current window's pixels unscaled.
int32_t FONT_drawtext(int32_t quads, QuarryVertex* vertices, uint32_t* indices);
// The 8-bit translucency table of a ramp: entry (palette index i, ramp entry
// j) at i + 256 j is the current palette's colour nearest ramp entry j
// (premultiplied) over palette colour i; i itself where the entry has no
// alpha.  4096 bytes.
void FONT_build8bittable(uint8_t* table, const uint32_t* ramp);

// ---- DTEX driver -------------------------------------------------------------
// Strip layout of a DTEX font record (tests and reports).
struct FontDtexInfo {
  int32_t stripsize, strips;
  int32_t firstrow[10], rows[10];
  int32_t format, bits;
};
int32_t FONT_dtexinfo(const void* record, FontDtexInfo* info);
int32_t FONT_dtexdrawquadmesh(int32_t quads, QuarryVertex* vertices, uint32_t* indices);
void* FONT_dtexfalloc(int64_t bytes);
