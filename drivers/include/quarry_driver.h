/* Rendering-driver interface: the one description of everything that
 * crosses the boundary between the program and a rendering-driver library.
 *
 * A driver is a shared object ("<name>.so") in the program's driver folder.
 * It exports the 36 entry points below under plain C names ("quarry_about",
 * "quarry_clearwindow", ...).  32 are required; quarry_drawsprite,
 * quarry_drawspritemesh, quarry_getstate and quarry_tfree are optional.
 *
 * Records are C structs with natural alignment on 64-bit Linux.  Addresses
 * travel as pointer-sized state values (quarry_value).  Float states carry
 * the 32-bit IEEE pattern of the float in the low 32 bits of the value
 * (QUARRY_FLOATBITS / QUARRY_BITSFLOAT).
 *
 * This header is C so that the drivers can be written in either language.
 */
#ifndef QUARRY_DRIVER_H
#define QUARRY_DRIVER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A driver state value: an integer, a colour, a float pattern or an address. */
typedef intptr_t quarry_value;

static inline quarry_value QUARRY_FLOATBITS(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return (quarry_value)u;
}
static inline float QUARRY_BITSFLOAT(quarry_value v) {
  uint32_t u = (uint32_t)v;
  float f;
  memcpy(&f, &u, 4);
  return f;
}

/* ------------------------------------------------------------------------
 * Transformed vertices.  x, y in pixels (pixel centres at +0.5), z the depth
 * from 0 (near) to 1 (far), rhw = 1 / eye distance, colours 0xAARRGGBB.
 *
 * Vertex stride of the pointer and mesh entry points: 40 bytes
 * (QuarryVertex2) while the second texture stage is on (state 42 = 1),
 * otherwise 32 bytes (QuarryVertex).  A mesh given through state 435 names
 * its own layout in QuarryMesh.vertex_format.
 * ---------------------------------------------------------------------- */
typedef struct QuarryVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
} QuarryVertex;

typedef struct QuarryVertex2 {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
  float u2, v2;
} QuarryVertex2;

#define QUARRY_VERTEX_STRIDE 32
#define QUARRY_VERTEX2_STRIDE 40

/* ------------------------------------------------------------------------
 * Display modes.  The description's mode list holds mode_count + 1 records;
 * record 0 is not a mode, modes are numbered 1..mode_count.
 * ---------------------------------------------------------------------- */
typedef struct QuarryMode {
  int32_t width;
  int32_t height;
  int32_t bits;            /* bits per pixel: 16 (5-6-5) or 32 (8-8-8-8) */
  int32_t reserved0;
  int32_t usable;          /* 0: the mode may not be chosen */
  int32_t pages_nodepth;   /* pages available without a depth buffer */
  int32_t pages_depth;     /* pages available with a depth buffer */
  int32_t reserved1[3];
} QuarryMode;

/* Texture-format flag words: one per texture format number (and one per
 * CLUT type), read by the program as follows.
 *   0                        the format is not offered; any non-zero word
 *                            offers it
 *   bit 0 PREFERRED          the driver's native format: the texture-format
 *                            score adds a penalty to formats without it
 *   bit 1 NOTILE             keeps the 2D tile draws off the format: they
 *                            take 8888 tiles only when format 6's word has
 *                            bit 0 set and bit 1 clear, else 4444 tiles
 *   bit 2 NOALPHA            the format's alpha is not usable (a format
 *                            without alpha bits, such as 565, carries it)
 *   bit 3 OFFERED            no meaning beyond "offered": set on every
 *                            offered word so that a format with none of the
 *                            bits above still reads as offered */
#define QUARRY_FORMAT_PREFERRED 0x1u
#define QUARRY_FORMAT_NOTILE 0x2u
#define QUARRY_FORMAT_NOALPHA 0x4u
#define QUARRY_FORMAT_OFFERED 0x8u

/* 1 when the 2D tile draws may use 8888 textures under these format words
 * (count + 1 words, [0] unused); 0: they use 4444. */
static inline int QUARRY_TILES8888(const uint32_t* words, int32_t count) {
  return words && count >= 6 && (words[6] & 3u) == QUARRY_FORMAT_PREFERRED;
}

/* Texture format numbers that talloc takes. */
enum {
  QUARRY_TEX_INDEX_4 = 1,
  QUARRY_TEX_INDEX_8 = 2,
  QUARRY_TEX_ARGB_1555 = 3,
  QUARRY_TEX_RGB_565 = 4,
  QUARRY_TEX_RGB_888 = 5,
  QUARRY_TEX_ARGB_8888 = 6,
  QUARRY_TEX_ARGB_4444 = 7
};

/* Driver identifiers (QuarryDescription.id) that the program tests. */
#define QUARRY_ID_3DFX 0x33444658u /* '3DFX' */
#define QUARRY_ID_3DF2 0x33444632u /* '3DF2' */
#define QUARRY_ID_SOFT 0x534f4654u /* 'SOFT' */
#define QUARRY_ID_RECORD 0x5245434fu /* 'RECO' */
#define QUARRY_ID_GL 0x474c3333u     /* 'GL33' */

/* Capability flags (QuarryDescription.caps). */
#define QUARRY_CAP_NODEPTH_MODES 0x10u /* modes usable without a depth buffer */
#define QUARRY_CAP_TEXFLAG40 0x40u     /* copied into dynamic texture flags */

/* Driver kinds (QuarryDescription.driver_kind).  Only kind 7 would take
 * the movie-overlay path, which this platform does not have; our drivers
 * report QUARRY_KIND_SOFTWARE, QUARRY_KIND_RECORD or QUARRY_KIND_HARDWARE. */
#define QUARRY_KIND_OVERLAY 7
#define QUARRY_KIND_SOFTWARE 1
#define QUARRY_KIND_RECORD 2
#define QUARRY_KIND_HARDWARE 3

/* The record quarry_about returns; owned by the driver, valid while the
 * driver is loaded. */
typedef struct QuarryDescription {
  uint32_t id;                     /* driver identifier */
  uint32_t version;
  uint32_t caps;                   /* QUARRY_CAP_* */
  int32_t texture_format_count;    /* formats 1..count are described */
  const uint32_t* texture_formats; /* count + 1 flag words, [0] unused */
  int32_t clut_type_count;
  const uint32_t* clut_types;      /* count + 1 flag words, [0] unused */
  int32_t mode_count;
  const QuarryMode* modes;         /* mode_count + 1 records, [0] not a mode */
  int32_t driver_value;            /* returned by DisplayDevice::GetDriverValue */
  char kind_tag[4];                /* "DX7" marks the mesh-description kind */
  int32_t chip_kind;               /* graphics-chip code; 0 = none of note */
  int64_t texture_memory;          /* bytes */
  int32_t driver_kind;             /* QUARRY_KIND_* */
  char card[64];                   /* card description, NUL-terminated */
} QuarryDescription;

static inline int QUARRY_ISDX7(const QuarryDescription* d) {
  return d && d->kind_tag[0] == 'D' && d->kind_tag[1] == 'X' && d->kind_tag[2] == '7';
}

/* ------------------------------------------------------------------------
 * Window record: the program's main window, passed as state 25 before init.
 * sdl_window is an SDL_Window* or null (the driver then stays headless).
 * It becomes null while the driver is open when the window is lost
 * (destroyed by another program, its display gone): read it at each
 * present, and present nothing then.
 * ---------------------------------------------------------------------- */
typedef struct QuarryWindow {
  uint32_t size;        /* sizeof(QuarryWindow) */
  int32_t width;
  int32_t height;
  int32_t fullscreen;
  void* sdl_window;
} QuarryWindow;

/* ------------------------------------------------------------------------
 * Library services: the table whose address is passed as state 19 before
 * init.  Entries may be called from the driver at any time while open.
 * ---------------------------------------------------------------------- */
typedef intptr_t (*QuarryMessageHandler)(uint32_t message, intptr_t a, intptr_t b);

typedef struct QuarryServices {
  uint32_t size; /* sizeof(QuarryServices) */
  int32_t (*tick)(void);                 /* runs the timer task list once */
  void* (*window_handle)(void);          /* the main window (a QuarryWindow*) */
  int32_t (*set_message_handler)(uint32_t message, QuarryMessageHandler handler);
  QuarryMessageHandler (*get_message_handler)(uint32_t message);
  int32_t (*display_handover)(void* object); /* inert on this platform */
  void (*graphics_lock)(int32_t enter);      /* non-zero enters, 0 leaves */
  void (*message)(int32_t kind, const char* text); /* 0 error, 2 debug, else info */
  int32_t (*notify)(int32_t code);           /* 2: repaint */
} QuarryServices;

/* Notification function passed as state 39: (state, value). */
typedef int32_t (*QuarryNotifyFunc)(uint32_t state, quarry_value value);

/* ------------------------------------------------------------------------
 * Lock record returned by quarry_lockwindow.
 * ---------------------------------------------------------------------- */
typedef struct QuarryLock {
  void* pixels;
  int32_t pitch;       /* bytes per row */
  int32_t width;
  int32_t height;
  int32_t bits;        /* bits per pixel; 32 for the depth buffer (floats) */
  int32_t format_kind; /* QuarryPixelFormat.kind */
  int32_t window;      /* driver window number */
} QuarryLock;

/* Pixel-format record whose address state 29 returns.  The third word is
 * the format kind: 1 4-bit, 2 and 8 8-bit, 3 and 11 5-5-5, 4 5-6-5, 5 24-bit,
 * 6 32-bit. */
typedef struct QuarryPixelFormat {
  uint32_t size;
  uint32_t bits;
  uint32_t kind;
  uint32_t red_mask, green_mask, blue_mask, alpha_mask;
} QuarryPixelFormat;

/* Surface-size record that state 63 fills: words 1 and 3 (0-based) are the
 * drawing surface's width and height. */
typedef struct QuarrySurfaceSize {
  float reserved0;
  float width;
  float reserved1;
  float height;
} QuarrySurfaceSize;

/* Mesh description whose address is the value of state 435 (drivers of the
 * "DX7" kind).  Sending the state draws the mesh. */
#define QUARRY_MESH_LINELIST 2
#define QUARRY_MESH_TRILIST 4
#define QUARRY_MESH_TRISTRIP 5
#define QUARRY_FVF_VERTEX 0x1c4  /* QuarryVertex, 32 bytes */
#define QUARRY_FVF_VERTEX2 0x2c4 /* QuarryVertex2, 40 bytes */

typedef struct QuarryMesh {
  int32_t primitive_type;   /* QUARRY_MESH_* */
  int32_t vertex_format;    /* QUARRY_FVF_* */
  const void* vertices;
  uint16_t vertex_count;
  uint16_t pad0;
  const uint16_t* indices;  /* null: not indexed */
  uint16_t index_count;
  uint16_t pad1;
} QuarryMesh;

/* ------------------------------------------------------------------------
 * Driver windows (quarry_window).
 * ---------------------------------------------------------------------- */
#define QUARRY_WINDOW_VISIBLE 1 /* the page on show */
#define QUARRY_WINDOW_HIDDEN 2  /* the page frames are drawn into */
#define QUARRY_WINDOW_DEPTH 3   /* the depth buffer */

/* Depth-buffer kind of quarry_setvideomode. */
#define QUARRY_DEPTH_NONE 0
#define QUARRY_DEPTH_SHALLOW 1 /* fewer than 24 bits */
#define QUARRY_DEPTH_DEEP 2    /* 24 bits or more */

/* Texture handles: 32-bit, above QUARRY_SMALL_HANDLES.  The small handles
 * given to quarry_settexture mean: 0 unbind both stages, 1 unbind stage 0,
 * 2 unbind stage 1.  A texture's stage is fixed at talloc by bits 16-23 of
 * its mip word; bits 0-7 count its mip levels below the top level. */
#define QUARRY_SMALL_HANDLES 16

/* ------------------------------------------------------------------------
 * Driver states (quarry_setstate / quarry_getstate).  0x10000 + n is state
 * n of texture stage 1; n alone is stage 0 or a global state.  setstate
 * answers non-zero when it accepts the state and value.
 *
 *   1   QS_TEXTURE      read only: handle bound to stage 0 (0 = none)
 *   2   QS_CULL         0 none; 1 drop triangles whose screen winding is
 *                       counter-clockwise (y grows downward); 2 drop the
 *                       clockwise ones.  Default 1.
 *   3   QS_CLEARCOLOUR  ARGB used by clearwindow on a page
 *   4   QS_DEPTHMODE    0 no depth test/write; 1 z-buffer; 2 w-precision
 *                       buffer (kept as z by our drivers).  Default 1.
 *   5   QS_DITHER       stage value: 1 dithers writes to 16-bit pages
 *                       (accepted; our software driver does not dither)
 *   6   QS_SHADE        1 Gouraud (default), 2 flat (first vertex colours)
 *   7   QS_FILTER       stage texture filter: 0 point, 1 bilinear (default)
 *   8   QS_MIPBIAS      stage float: mip-level bias added to the computed level
 *   9   QS_SPECULAR     1 adds the specular colour after texturing; 0 off
 *  10   QS_TRANSPARENCY 0 opaque (no blending), 1 colour key (state 12,
 *                       stage-0 texels equal to the key are dropped),
 *                       2 alpha blending with the factors of 404/405.
 *                       Default 2.
 *  11   QS_MIPFILTER    stage: 0 top level only, 1 nearest level,
 *                       2 and 3 blend the two nearest levels (trilinear)
 *  12   QS_COLOURKEY    stage key colour (ARGB; compared in the texture's own
 *                       format, alpha ignored)
 *  13   QS_TILE         stage: 1 wraps both coordinates (fallback for 65/66)
 *  14   QS_FOGDENSITY   float, for the exponential fog formulas
 *  15   QS_FOGCOLOUR    ARGB, default 0xffffffff
 *  18   QS_WINDOWED     1 windowed, 0 full screen; before init
 *  19   QS_SERVICES     address of the QuarryServices table; before init
 *  21   QS_FOGMODE      0 off; 1 on with the current formula; 2 on, linear
 *                       in z from state 22 to state 23; 3 on, exp(-d*w);
 *                       4 on, exp(-(d*w)^2); w = 1/rhw, d = state 14.
 *                       The formula starts linear.
 *  22   QS_FOGSTART     float, linear fog start depth (default 0.0)
 *  23   QS_FOGEND       float, linear fog end depth (default 0.99998474)
 *  24   QS_DEPTHBIAS    integer: z + value / 32768 is tested and written
 *  25   QS_WINDOW       address of the QuarryWindow record; before init
 *  29   QS_PIXELFORMAT  read only: address of the current window's
 *                       QuarryPixelFormat
 *  31   QS_VERSION      the program's interface number (107) after binding
 *  36   QS_ALPHAREF     alpha test: pixels with alpha below the value are
 *                       dropped (0 passes all)
 *  37   QS_POLL         driver poll: a non-zero answer to 37 = 0 asks the
 *                       program to send 37 = 0 on every timer tick
 *  38   QS_OVERLAY      movie overlay record: refused on this platform
 *  39   QS_NOTIFY       QuarryNotifyFunc or 0
 *  40   QS_DEPTHFUNC    0 never, 1 less, 2 equal, 3 less-equal (default),
 *                       4 not-equal, 5 greater-equal, 6 greater, 7 always
 *  41   QS_STAGEOP      stage operation (Arg1 = texture, Arg2 = current:
 *                       the diffuse colour in stage 0, stage 0's result in
 *                       stage 1): 0 stage off (passes current), 1 texture,
 *                       2 current, 3 add, 4 modulate x2, 5 add signed,
 *                       6 blend by texture alpha, 7 blend by diffuse alpha,
 *                       8 modulate (texture times current; the default draw)
 *  42   QS_STAGE2       0 second stage off, 1 on (and 40-byte vertices)
 *  46   QS_BRIGHTNESS   float: presented colours (the window, and the soft
 *                       driver's saved frames) are scaled by it
 *  47   QS_EDGEAA       accepted, no effect
 *  56   QS_BLENDMODE    0 normal (404 = 7, 405 = 6), 1 additive (7, 1),
 *                       2 attenuate (0, 3), 3 modulate (4, 0)
 *  57   QS_DEPTHWRITE   0 off, 1 on (default)
 *  58   QS_MODESWITCH   notified: the mode index the driver switched to
 *  60   QS_COMPAT       accepted, no effect (card work-around switch)
 *  63   QS_SURFACESIZE  value: address of a QuarrySurfaceSize to fill;
 *                       non-zero answer = record valid
 *  65   QS_WRAPU        stage: 0 clamp, 1 wrap u
 *  66   QS_WRAPV        stage: 0 clamp, 1 wrap v
 *  67   QS_LODSCALE     float, accepted, no effect (default 1.0)
 * 108   QS_SUSPEND      1 suspends presenting, 0 resumes
 * 303   QS_FONTCOLOUR   text colour on 8-bit displays (accepted)
 * 306   QS_FONTMODE     text mode on 8-bit displays (accepted)
 * 404   QS_SRCBLEND     source factor; 405 QS_DSTBLEND destination factor:
 *                       0 zero, 1 one, 2 source colour, 3 1 - source colour,
 *                       4 destination colour, 5 1 - destination colour,
 *                       6 1 - source alpha, 7 source alpha,
 *                       8 destination alpha (pages have none: 1),
 *                       9 1 - destination alpha (0)
 * 435   QS_MESH         address of a QuarryMesh: draws it ("DX7" kind)
 * 451   QS_READBACK     probe: acceptance means readrect reads real pixels
 * ---------------------------------------------------------------------- */
enum {
  QS_TEXTURE = 1,
  QS_CULL = 2,
  QS_CLEARCOLOUR = 3,
  QS_DEPTHMODE = 4,
  QS_DITHER = 5,
  QS_SHADE = 6,
  QS_FILTER = 7,
  QS_MIPBIAS = 8,
  QS_SPECULAR = 9,
  QS_TRANSPARENCY = 10,
  QS_MIPFILTER = 11,
  QS_COLOURKEY = 12,
  QS_TILE = 13,
  QS_FOGDENSITY = 14,
  QS_FOGCOLOUR = 15,
  QS_WINDOWED = 18,
  QS_SERVICES = 19,
  QS_FOGMODE = 21,
  QS_FOGSTART = 22,
  QS_FOGEND = 23,
  QS_DEPTHBIAS = 24,
  QS_WINDOW = 25,
  QS_PIXELFORMAT = 29,
  QS_VERSION = 31,
  QS_ALPHAREF = 36,
  QS_POLL = 37,
  QS_OVERLAY = 38,
  QS_NOTIFY = 39,
  QS_DEPTHFUNC = 40,
  QS_STAGEOP = 41,
  QS_STAGE2 = 42,
  QS_BRIGHTNESS = 46,
  QS_EDGEAA = 47,
  QS_BLENDMODE = 56,
  QS_DEPTHWRITE = 57,
  QS_MODESWITCH = 58,
  QS_COMPAT = 60,
  QS_SURFACESIZE = 63,
  QS_WRAPU = 65,
  QS_WRAPV = 66,
  QS_LODSCALE = 67,
  QS_SUSPEND = 108,
  QS_FONTCOLOUR = 303,
  QS_FONTMODE = 306,
  QS_SRCBLEND = 404,
  QS_DSTBLEND = 405,
  QS_MESH = 435,
  QS_READBACK = 451
};

#define QS_STAGE1 0x10000u

/* Values of the enumerated states. */
enum { QCULL_NONE = 0, QCULL_CCW = 1, QCULL_CW = 2 };
enum { QTRANS_OPAQUE = 0, QTRANS_COLOURKEY = 1, QTRANS_ALPHA = 2 };
enum {
  QCMP_NEVER = 0, QCMP_LESS = 1, QCMP_EQUAL = 2, QCMP_LESSEQUAL = 3,
  QCMP_NOTEQUAL = 4, QCMP_GREATEREQUAL = 5, QCMP_GREATER = 6, QCMP_ALWAYS = 7
};
enum {
  QOP_OFF = 0, QOP_TEXTURE = 1, QOP_CURRENT = 2, QOP_ADD = 3, QOP_MODULATE2X = 4,
  QOP_ADDSIGNED = 5, QOP_BLENDTEXTUREALPHA = 6, QOP_BLENDDIFFUSEALPHA = 7,
  QOP_MODULATE = 8
};
enum {
  QBLEND_ZERO = 0, QBLEND_ONE = 1, QBLEND_SRCCOLOUR = 2, QBLEND_INVSRCCOLOUR = 3,
  QBLEND_DSTCOLOUR = 4, QBLEND_INVDSTCOLOUR = 5, QBLEND_INVSRCALPHA = 6,
  QBLEND_SRCALPHA = 7, QBLEND_DSTALPHA = 8, QBLEND_INVDSTALPHA = 9
};
enum { QBMODE_NORMAL = 0, QBMODE_ADD = 1, QBMODE_ATTENUATE = 2, QBMODE_MODULATE = 3 };
enum { QFOG_OFF = 0, QFOG_ON = 1, QFOG_LINEAR = 2, QFOG_EXP = 3, QFOG_EXP2 = 4 };

/* The interface number the program sends as state 31. */
#define QUARRY_INTERFACE_VERSION 107

/* ------------------------------------------------------------------------
 * Entry points, in binding order.
 * ---------------------------------------------------------------------- */
typedef const QuarryDescription* (*quarry_about_fn)(void);
typedef int32_t (*quarry_void_fn)(void);
typedef int32_t (*quarry_clip_fn)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
typedef int32_t (*quarry_draw1_fn)(const void* a);
typedef int32_t (*quarry_draw2_fn)(const void* a, const void* b);
typedef int32_t (*quarry_draw3_fn)(const void* a, const void* b, const void* c);
typedef int32_t (*quarry_draw4_fn)(const void* a, const void* b, const void* c, const void* d);
typedef int32_t (*quarry_mesh_fn)(int32_t count, const void* vertices, const uint32_t* indices);
typedef int32_t (*quarry_sprite_fn)(const void* vertex, quarry_value size);
typedef QuarryLock* (*quarry_lock_fn)(void);
typedef int32_t (*quarry_rect_fn)(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer);
typedef int32_t (*quarry_wrect_fn)(int32_t x, int32_t y, int32_t w, int32_t h, const void* buffer);
typedef int32_t (*quarry_int_fn)(int32_t value);
typedef int32_t (*quarry_setstate_fn)(uint32_t state, quarry_value value);
typedef quarry_value (*quarry_getstate_fn)(uint32_t state);
typedef int32_t (*quarry_settexture_fn)(uint32_t handle);
typedef int32_t (*quarry_setvideomode_fn)(int32_t mode, int32_t pages, int32_t depth_kind);
typedef uint32_t (*quarry_talloc_fn)(int32_t width, int32_t height, int32_t format,
                                     int32_t clut_type, int32_t mip_word);
typedef int32_t (*quarry_tfree_fn)(uint32_t handle);
typedef int32_t (*quarry_tupdate_fn)(uint32_t handle, const void* texels, const void* clut);
typedef int32_t (*quarry_unlock_fn)(QuarryLock* lock);

#define QUARRY_ENTRY_COUNT 36

/* X(name, type, required) over the 36 entry points in binding order. */
#define QUARRY_ENTRY_LIST(X)                    \
  X(about, quarry_about_fn, 1)                  \
  X(clearwindow, quarry_void_fn, 1)             \
  X(clip, quarry_clip_fn, 1)                    \
  X(drawline, quarry_draw2_fn, 1)               \
  X(drawlinemesh, quarry_mesh_fn, 1)            \
  X(drawlinestrip, quarry_mesh_fn, 1)           \
  X(drawpoint, quarry_draw1_fn, 1)              \
  X(drawpointmesh, quarry_mesh_fn, 1)           \
  X(drawquad, quarry_draw4_fn, 1)               \
  X(drawquadmesh, quarry_mesh_fn, 1)            \
  X(drawtri, quarry_draw3_fn, 1)                \
  X(drawtrifan, quarry_mesh_fn, 1)              \
  X(drawtrimesh, quarry_mesh_fn, 1)             \
  X(drawtristrip, quarry_mesh_fn, 1)            \
  X(drawsprite, quarry_sprite_fn, 0)            \
  X(drawspritemesh, quarry_mesh_fn, 0)          \
  X(flushwindow, quarry_void_fn, 1)             \
  X(init, quarry_void_fn, 1)                    \
  X(is, quarry_void_fn, 1)                      \
  X(lockwindow, quarry_lock_fn, 1)              \
  X(pageflip, quarry_void_fn, 1)                \
  X(readrect, quarry_rect_fn, 1)                \
  X(restore, quarry_void_fn, 1)                 \
  X(selectdisplay, quarry_int_fn, 1)            \
  X(setstate, quarry_setstate_fn, 1)            \
  X(getstate, quarry_getstate_fn, 0)            \
  X(settexture, quarry_settexture_fn, 1)        \
  X(setvideomode, quarry_setvideomode_fn, 1)    \
  X(sync, quarry_int_fn, 1)                     \
  X(talloc, quarry_talloc_fn, 1)                \
  X(tfree, quarry_tfree_fn, 0)                  \
  X(treset, quarry_void_fn, 1)                  \
  X(tupdate, quarry_tupdate_fn, 1)              \
  X(unlockwindow, quarry_unlock_fn, 1)          \
  X(window, quarry_int_fn, 1)                   \
  X(writerect, quarry_wrect_fn, 1)

/* Exported symbol of an entry point: "quarry_" + name. */
#define QUARRY_SYMBOL_PREFIX "quarry_"

#ifdef __cplusplus
}
#endif

#endif /* QUARRY_DRIVER_H */
