// The KILN clip module's set-up and vertex outcodes for screen-space
// vertices (32-byte records: x, y, z, rhw, diffuse, specular, u, v; z is 0 at
// the near plane and 1 at the far plane).
//
// Outcode bits, one byte per vertex: 0x01 nearer than the near plane or
// behind the eye, 0x02 beyond the far plane (z >= 1), 0x04 above the clip
// rectangle, 0x08 below it, 0x10 left of it, 0x20 right of it.
//
// Module state is process-wide; main (rendering) thread only.
#pragma once

#include <cstdint>

#include "quarry_driver.h"

enum : uint8_t {
  CLIP_NEAR = 0x01,
  CLIP_FAR = 0x02,
  CLIP_TOP = 0x04,
  CLIP_BOTTOM = 0x08,
  CLIP_LEFT = 0x10,
  CLIP_RIGHT = 0x20,
};

struct ClipViewport {
  float x0, y0, x1, y1;  // clip rectangle
  float nearrhw;         // rhw of the near plane (N)
  float farrhw;          // rhw of the far plane (F)
  float fardepth;        // depth limit of the far outcode: 1.0
  float neardist;        // 1/N
  float depthscale;      // 1/(1/F - 1/N)
};

// Clip rectangle (x, y) .. (x + width, y + height) with the near and far
// planes' reciprocal depths.  Also clears the specular colour of the vertex
// pool's slots.
void CLIP_setviewport(float x, float y, float width, float height, float nearrhw, float farrhw);
const ClipViewport& CLIP_viewport();
void CLIP_setflags(uint32_t flags);
uint32_t CLIP_flags();
// Mode 0 to 7; the plane mask is 0x01 in mode 5 and 0xff otherwise.
void CLIP_setmode(int mode);
int CLIP_mode();
uint32_t CLIP_planemask();
// 0: 32-byte vertices, 1: 40-byte vertices; other values are stored only.
void CLIP_setvertexformat(int format);
int CLIP_vertexformat();
int CLIP_vertexsize();
// Specular colour of vertex pool slot i (0 .. 99) of the current format.
uint32_t CLIP_poolspecular(int slot);
// Puts the module back to its start state.
void CLIP_reset();

// Outcodes of one screen-space vertex (at least 16 bytes: x, y, z, rhw).
void CLIP_outcode(const void* vertex, uint8_t* out);
void CLIP_outcodedepth(const void* vertex, uint8_t* out);
void CLIP_outcodexy(const void* vertex, uint8_t* out);
void CLIP_outcodenear(const void* vertex, uint8_t* out);

// ---- Clipping and drawing ----------------------------------------------------
// Vertex records are 32 bytes (x, y, z, rhw, diffuse, specular, u, v) or, in
// vertex format 1, 40 bytes (a second u, v pair).  Index records are 32-bit
// vertex indices; outcodes one byte per vertex, as CLIP_outcode makes them.
// The five output functions; a null entry means the driver's own entry.
struct ClipDrawFuncs {
  quarry_draw4_fn quad;
  quarry_mesh_fn quadmesh;
  quarry_draw3_fn tri;
  quarry_mesh_fn trimesh;
  quarry_draw2_fn line;
};
void CLIP_setdrawfuncs(const ClipDrawFuncs* funcs);

// Lines (index pairs), triangles, quads and strips over 32-byte vertices:
// primitives wholly outside one plane are dropped, the rest clipped and
// drawn.  A count of 0 or less draws nothing.
void CLIP_drawlines(int32_t count, const void* vertices, const uint32_t* pairs, const uint8_t* outcodes);
void CLIP_drawtris(int32_t count, const void* vertices, const uint32_t* tris, const uint8_t* outcodes);
void CLIP_drawquads(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* outcodes);
// Triangle k is (i[k], i[k+1], i[k+2]), its order turned for odd k.
void CLIP_drawtristrip(int32_t count, const void* vertices, const uint32_t* indices, const uint8_t* outcodes);
// One primitive by vertex pointers; the outcodes are computed here.
void CLIP_drawtri(const void* a, const void* b, const void* c);
void CLIP_drawquad(const void* a, const void* b, const void* c, const void* d);
// Batching entries (vertex size of the current format): accepted
// primitives are gathered into meshes of up to 2000 indices; clipped ones
// are drawn at once, so a call's drawing order is not its list order.
void CLIP_drawtrimesh(int32_t count, const void* vertices, const uint32_t* tris, const uint8_t* outcodes);
void CLIP_drawquadmesh(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* outcodes);
// Accepted quads drawn one by one; the others split into two triangles.
void CLIP_drawquadlist(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* outcodes);
// As CLIP_drawquadlist without drawing: non-zero when any part of any quad
// would be drawn.
int32_t CLIP_quadsvisible(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* outcodes);

// The polygon clippers (n = 3 or 4 vertex pointers with their outcodes and
// the plane bits to clip against) of the current mode: -1 when the polygon
// vanished (nothing drawn), 0 when drawn; -1 with a debug message for
// mode 1 and modes outside 0 to 7.  The result is drawn as a fan through
// the triangle-mesh output, with the vertex pool as its base.
int32_t clippoly(const void* const* vertices, const uint8_t* outcodes, uint32_t planes, int32_t n);
// Clips as mode 0 without drawing: 3 when a polygon remains, 0 when not.
// Supplied outcodes that differ from CLIP_outcode's (unless both are near)
// are reported.
int32_t clippolytest(const void* const* vertices, const uint8_t* outcodes, uint32_t planes, int32_t n);
// Clips and draws one line (not against the far plane).
void clipline(const void* a, const void* b, uint8_t codea, uint8_t codeb);
// The vertex pool of the current format (what clipped fans index).
const void* CLIP_pool();
