// Shape blitters: opaque, transparent, faded and alpha-blended shape draws,
// fills, blended pixels and 4-bit glyph spans into the current draw window,
// all clipped by its clip rectangle and written through one general row
// blitter (movdfl) that converts pixel formats on the way.  When the
// current window is a driver page that is not locked, shapes are cut into
// 64 x 64 textures and drawn as textured quads, rectangles as untextured
// quads, through the rendering driver; the driver states they change are
// restored.  Drawing thread only; the shared buffers are not locked.
#pragma once

#include <cstdint>

#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"

// Row writers and how movdfl uses them.  mode 0 and 3: convert keeping
// transparency; 1: as 0, and a whole-shape conversion applies RemapTable;
// 2: opaque, a one-step converter writes straight into the window.
// sourcetype: the shape type the writers expect, 0 = the window's type.
struct WriterTable {
  RowConverter w8, w15, w16, w24, w32;
  RowConverter override_writer;  // used instead of the five when set
  int32_t mode;
  uint8_t sourcetype;
};

// Rows converted before they are written go through a buffer of this
// many bytes; longer rows are converted in chunks.
constexpr int32_t BLIT_ROWBUFFER = 6400;

void movdfl(const Shape* shape, int32_t x, int32_t y, const WriterTable* table);

// Processor variant of the copies and fills: 4 SSE, 3 MMX, 0 plain; chosen
// at first use.  BLIT_setvariant(-1) chooses again at the next draw.
int32_t BLIT_variant();
void BLIT_setvariant(int32_t variant);

// Opaque draw: every shape pixel replaces the window pixel.
void SHAPE_draw(const Shape* shape, int32_t x, int32_t y);
void SHAPE_drawat(const Shape* shape);  // at the stored position
void SHAPE_drawcentred(const Shape* shape, int32_t x, int32_t y);

// Transparent draw: index 255 (0 for 4-bit shapes), 16-bit 0, 24-bit 0 and
// 32-bit alpha 0 are skipped.
void drawtransparent(const Shape* shape, int32_t x, int32_t y);
void SHAPE_drawtransparent(const Shape* shape);  // at the stored position
void SHAPE_drawtransparentcentred(const Shape* shape, int32_t x, int32_t y);
void SHAPE_drawtransparentxy(const Shape* shape, int32_t x, int32_t y);

// Fade: every source byte (alpha included) scaled by opacity / 256 first,
// then blended as premultiplied colour.
void SHAPE_drawfade(const Shape* shape, int32_t x, int32_t y, int32_t opacity);
void SHAPE_drawfadeat(const Shape* shape, int32_t opacity);
void SHAPE_drawfadecentred(const Shape* shape, int32_t x, int32_t y, int32_t opacity);
// Alpha: source colours premultiplied by their alpha.
void SHAPE_drawalpha(const Shape* shape, int32_t x, int32_t y);
void SHAPE_drawalphaat(const Shape* shape);
void SHAPE_drawalphacentred(const Shape* shape, int32_t x, int32_t y);

// colour is in the window's pixel format.
void WINDOW_fillrect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void WINDOW_clear(uint32_t colour);
void WINDOW_plotpixel(int32_t x, int32_t y, uint32_t argb);

// Blend a premultiplied ARGB colour into the pixel at `address`; return the
// next pixel's address.
uint8_t* blend565(uint8_t* address, uint32_t colour);
uint8_t* blend1555(uint8_t* address, uint32_t colour);
// colour: 565 in bits 0-15, alpha in bits 24-31.
uint8_t* blend565a(uint8_t* address, uint32_t colour);

// Two destination bytes per source byte (high nibble first): destination =
// table[nibble * 256 + destination].
void glyphspan4(const uint8_t* table, const uint8_t* source, uint8_t* destination, int32_t bytes, int32_t rows,
                int32_t sourceskip, int32_t destinationskip);

// The tile set of the driver path: two driver textures and a tile shape.
struct ChopTexes {
  uint32_t textures[2];
  Shape* tile;
};
ChopTexes* chop_create(int32_t tilewidth, int32_t tileheight, int32_t format, uint32_t memflags);
int32_t chop_draw(ChopTexes* tiles, const Shape* shape, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t chop_free(ChopTexes* tiles);
// Texture format of new tile sets under the bound driver: 6 (8888) or 7.
int32_t chop_format();
// The shared tile set (null when none) and the colour of its quads.
ChopTexes* chop_current();
uint32_t chop_colour();

void WINDOW_drawrect3d(float x, float y, float width, float height, uint32_t argb);
void WINDOW_drawframe3d(float x0, float y0, float x1, float y1, uint32_t argb);
void WINDOW_putpixel3d(float x, float y, uint32_t argb);
void WINDOW_drawline3d(float x0, float y0, float x1, float y1, uint32_t argb);
// Depth of the driver-path quads (0 unless set).
void WINDOW_setdepth3d(float z);

// Frees the tile set and forgets the cached tables (tests, shut-down).
void BLIT_reset();
