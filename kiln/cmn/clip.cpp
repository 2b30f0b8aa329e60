// Clip module set-up and outcodes.  The comparisons read the floats' bit
// patterns as signed integers, which orders them while the rectangle, the near
// reciprocal and 1.0 are not negative.
#include "kiln/cmn/clip.h"

#include <cstring>

namespace {

constexpr int kPoolSlots = 100;

struct ClipModule {
  ClipViewport view;
  int32_t bx0, by0, bx1, by1;  // the outcode functions' copy of the bounds
  uint32_t flags;
  int mode;
  uint32_t planemask;
  int format;
  int vertexsize;
  unsigned char pool32[kPoolSlots * 32];
  unsigned char pool40[kPoolSlots * 40];
};

ClipModule g_clip;
bool g_started = false;

int32_t ibits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

void start() {
  if (g_started) return;
  CLIP_reset();
}

void load(const void* vertex, int32_t* v) { std::memcpy(v, vertex, 4 * sizeof(int32_t)); }

uint8_t xy_bits(const int32_t* v) {
  uint8_t c = 0;
  if (v[0] < g_clip.bx0) {
    c |= CLIP_LEFT;
  } else if (v[0] > g_clip.bx1) {
    c |= CLIP_RIGHT;
  }
  if (v[1] < g_clip.by0) {
    c |= CLIP_TOP;
  } else if (v[1] > g_clip.by1) {
    c |= CLIP_BOTTOM;
  }
  return c;
}

}  // namespace

void CLIP_reset() {
  std::memset(&g_clip, 0, sizeof g_clip);
  g_clip.view.x1 = 640.0f;
  g_clip.view.y1 = 480.0f;
  g_clip.bx1 = ibits(640.0f);
  g_clip.by1 = ibits(480.0f);
  g_clip.planemask = 0xff;
  g_clip.vertexsize = 32;
  g_started = true;
}

void CLIP_setviewport(float x, float y, float width, float height, float nearrhw, float farrhw) {
  start();
  ClipViewport& v = g_clip.view;
  v.x0 = x;
  v.y0 = y;
  v.x1 = x + width;
  v.y1 = y + height;
  g_clip.bx0 = ibits(v.x0);
  g_clip.by0 = ibits(v.y0);
  g_clip.bx1 = ibits(v.x1);
  g_clip.by1 = ibits(v.y1);
  v.nearrhw = nearrhw;
  v.farrhw = farrhw;
  v.fardepth = 1.0f;
  v.neardist = 1.0f / nearrhw;
  v.depthscale = 1.0f / (1.0f / farrhw - 1.0f / nearrhw);
  const int size = g_clip.format == 1 ? 40 : 32;
  unsigned char* pool = g_clip.format == 1 ? g_clip.pool40 : g_clip.pool32;
  for (int i = 0; i < kPoolSlots; ++i) std::memset(pool + i * size + 20, 0, 4);
}

const ClipViewport& CLIP_viewport() {
  start();
  return g_clip.view;
}

void CLIP_setflags(uint32_t flags) {
  start();
  g_clip.flags = flags;
}
uint32_t CLIP_flags() { return g_clip.flags; }

void CLIP_setmode(int mode) {
  start();
  g_clip.mode = mode;
  g_clip.planemask = mode == 5 ? 0x01u : 0xffu;
}
int CLIP_mode() { return g_clip.mode; }
uint32_t CLIP_planemask() {
  start();
  return g_clip.planemask;
}

void CLIP_setvertexformat(int format) {
  start();
  g_clip.format = format;
  if (format == 0) g_clip.vertexsize = 32;
  if (format == 1) g_clip.vertexsize = 40;
}
int CLIP_vertexformat() { return g_clip.format; }
int CLIP_vertexsize() {
  start();
  return g_clip.vertexsize;
}

uint32_t CLIP_poolspecular(int slot) {
  start();
  if (slot < 0 || slot >= kPoolSlots) return 0;
  const int size = g_clip.format == 1 ? 40 : 32;
  const unsigned char* pool = g_clip.format == 1 ? g_clip.pool40 : g_clip.pool32;
  uint32_t s;
  std::memcpy(&s, pool + slot * size + 20, sizeof s);
  return s;
}

void CLIP_outcode(const void* vertex, uint8_t* out) {
  start();
  int32_t v[4];
  load(vertex, v);
  uint8_t c = xy_bits(v);
  if (v[3] < 0) {
    // Behind the eye: the projected position is mirrored.
    *out = static_cast<uint8_t>(c ^ 0x3d);
    return;
  }
  if (v[3] > ibits(g_clip.view.nearrhw)) {
    *out = static_cast<uint8_t>(c | CLIP_NEAR);
    return;
  }
  if (v[2] >= ibits(g_clip.view.fardepth)) c |= CLIP_FAR;
  *out = c;
}

void CLIP_outcodedepth(const void* vertex, uint8_t* out) {
  start();
  int32_t v[4];
  load(vertex, v);
  if (v[2] < 0) {
    *out = CLIP_NEAR;
    return;
  }
  uint8_t c = xy_bits(v);
  if (v[2] >= ibits(1.0f)) c |= CLIP_FAR;
  *out = c;
}

void CLIP_outcodexy(const void* vertex, uint8_t* out) {
  start();
  int32_t v[4];
  load(vertex, v);
  *out = xy_bits(v);
}

void CLIP_outcodenear(const void* vertex, uint8_t* out) {
  int32_t v[4];
  load(vertex, v);
  *out = v[2] < 0 ? CLIP_NEAR : 0;
}
