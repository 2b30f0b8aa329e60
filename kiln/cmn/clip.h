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
