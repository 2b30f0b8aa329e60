// Clip module set-up and outcodes.  The comparisons read the floats' bit
// patterns as signed integers, which orders them while the rectangle, the near
// reciprocal and 1.0 are not negative.
#include "kiln/cmn/clip.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/print.h"

namespace {

// Ample for one polygon: a convex quad cut by six planes takes 4 + 6 x 2 = 16 slots.
constexpr int kPoolSlots = 100;

struct ClipModule {
  ClipViewport view;
  int32_t bx0, by0, bx1, by1;  // the outcode functions' copy of the bounds
  uint32_t flags;
  int mode;
  // The outcode bits that make a primitive need clipping. One whose codes have none of them is
  // passed on whole.
  uint32_t planemask;
  int format;
  int vertexsize;
  // Scratch vertices of the polygon being clipped, one pool per vertex size. Slots are handed out
  // from 0 again for each polygon, so a draw function must be done with them before the next clip.
  unsigned char pool32[kPoolSlots * 32];
  unsigned char pool40[kPoolSlots * 40];
  ClipDrawFuncs funcs;
  uint32_t indices[2000];  // pending indices of the batching entry points
};

ClipModule g_clip;
bool g_started = false;

// Gives the bit pattern of a float as an integer. 480.0 is 0x43F00000 and 640.0 is 0x44200000, so
// the order is kept. A negative float has the sign bit set and so lies below every bound that is 0
// or more.
int32_t ibits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

// Entry points that need the non-zero defaults call this first, so the module works without an
// explicit set-up call.
void start() {
  if (g_started) return;
  CLIP_reset();
}

void load(const void* vertex, int32_t* v) { std::memcpy(v, vertex, 4 * sizeof(int32_t)); }

// Codes a position against the sides. The tests are strict, so a vertex exactly on a border counts
// as inside.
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

// Leaves nearrhw and fardepth at 0, against which any positive rhw counts as too near.
// CLIP_setviewport must therefore run before CLIP_outcode gives useful depth bits.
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
  // Maps a distance w = 1 / rhw to depth 0 at the near plane and 1 at the far plane. With nearrhw
  // 1 and farrhw 0.01, neardist is 1 and depthscale 1 / 99, so w = 100 gives (100 - 1) / 99 = 1.
  // Equal reciprocals would divide by zero.
  v.depthscale = 1.0f / (1.0f / farrhw - 1.0f / nearrhw);
  const int size = g_clip.format == 1 ? 40 : 32;
  unsigned char* pool = g_clip.format == 1 ? g_clip.pool40 : g_clip.pool32;
  // Clears the specular colour of each slot in the pool of the current format only, so the vertex
  // format has to be set before the viewport. Among the colour rules only kFull writes specular
  // into a new vertex; under the others it keeps what its slot held.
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
// Needs no start(): flags, mode and format are 0 both in the zero-initialised static and after
// CLIP_reset.
uint32_t CLIP_flags() { return g_clip.flags; }

// The mode is not checked here. An unsupported one shows up in run_clipper, when the first polygon
// has to be cut; primitives that need no cutting are still drawn.
void CLIP_setmode(int mode) {
  start();
  g_clip.mode = mode;
  // Mode 5 keeps a single plane bit, so primitives that cross only the other planes go out uncut.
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

// Reads from the pool of the current vertex format; a slot outside the pool gives 0.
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
  // The sign bit alone tells that rhw is negative.
  if (v[3] < 0) {
    // Behind the eye: the projected position is mirrored.
    *out = static_cast<uint8_t>(c ^ 0x3d);
    return;
  }
  // rhw is the reciprocal of the distance, so a larger value is nearer to the eye. The far test is
  // skipped for such a vertex.
  if (v[3] > ibits(g_clip.view.nearrhw)) {
    *out = static_cast<uint8_t>(c | CLIP_NEAR);
    return;
  }
  if (v[2] >= ibits(g_clip.view.fardepth)) c |= CLIP_FAR;
  *out = c;
}

// Variant for vertices judged by depth instead of rhw. A negative depth gives the near bit alone,
// without side bits, so these codes can differ from those of CLIP_outcode for the same vertex.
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

// Uses no module state, hence no start(). Negative zero has its sign bit set and also counts as
// near.
void CLIP_outcodenear(const void* vertex, uint8_t* out) {
  int32_t v[4];
  load(vertex, v);
  *out = v[2] < 0 ? CLIP_NEAR : 0;
}

// ---- Clipping and drawing ------------------------------------------------------

namespace {

constexpr int kMaxRun = 64;  // vertices of one working polygon

// Field offsets of a screen vertex.
constexpr int kX = 0, kY = 4, kZ = 8, kRhw = 12, kDiffuse = 16, kSpecular = 20, kU = 24, kV = 28, kU2 = 32,
              kV2 = 36;

float getf(const uint8_t* v, int off) {
  float f;
  std::memcpy(&f, v + off, 4);
  return f;
}
void setf(uint8_t* v, int off, float f) { std::memcpy(v + off, &f, 4); }
uint32_t getu(const uint8_t* v, int off) {
  uint32_t u;
  std::memcpy(&u, v + off, 4);
  return u;
}
void setu(uint8_t* v, int off, uint32_t u) { std::memcpy(v + off, &u, 4); }

// How a clipper colours a new vertex.
enum ColourRule { kFlat, kGrey, kColour, kAlpha, kGreyAlpha, kFull };

struct Clipper {
  ColourRule colour;
  bool nearonly;  // mode 5: the near plane only, 32-byte vertices, no flags
};

// Mode 1 and numbers above 7 have no clipper and give false, leaving *c untouched.
bool clipper_of(int mode, Clipper* c) {
  switch (mode) {
    case 0: *c = {kFlat, false}; return true;
    case 2: *c = {kGrey, false}; return true;
    case 3: *c = {kColour, false}; return true;
    case 4: *c = {kAlpha, false}; return true;
    case 5: *c = {kFlat, true}; return true;
    case 6: *c = {kGreyAlpha, false}; return true;
    case 7: *c = {kFull, false}; return true;
    default: return false;
  }
}

uint32_t channel_lerp(uint32_t s, uint32_t e, float t) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const int32_t cs = (s >> sh) & 255, ce = (e >> sh) & 255;
    int32_t c = cs - static_cast<int32_t>(t * static_cast<float>(cs - ce));
    c = c < 0 ? 0 : c > 255 ? 255 : c;
    out |= static_cast<uint32_t>(c) << sh;
  }
  return out;
}
// Takes the lowest byte as the grey level and repeats it in the three colour bytes, so 0x80 gives
// 0x808080. The alpha byte stays 0 for the caller to fill.
uint32_t grey_lerp(uint32_t s, uint32_t e, float t) {
  const int32_t bs = s & 255, be = e & 255;
  int32_t i = bs - static_cast<int32_t>(t * static_cast<float>(bs - be));
  i = i < 0 ? 0 : i > 255 ? 255 : i;
  return static_cast<uint32_t>(i) * 0x010101u;
}
// Rounds down, unlike channel_lerp: from 255 to 0 at t = 0.5 this gives 127, where channel_lerp
// gives 128.
uint32_t alpha_lerp(uint32_t s, uint32_t e, float t) {
  const float as = static_cast<float>(s >> 24), ae = static_cast<float>(e >> 24);
  int32_t a = static_cast<int32_t>(std::floor(as + t * (ae - as)));
  a = a < 0 ? 0 : a > 255 ? 255 : a;
  return static_cast<uint32_t>(a) << 24;
}

// State of one clip_polygon call, shared by its passes. Slots from used upward are free for new
// vertices.
struct Work {
  uint8_t* pool;
  int size;      // vertex bytes
  int used;      // pool slots taken
  bool affine;   // texture coordinates not divided by w
  bool zfromw;   // depth recomputed from w
  bool uv2;      // a second UV pair
  Clipper clip;
};

uint8_t side_bits(const uint8_t* v) {
  int32_t w[4];
  std::memcpy(w, v, sizeof w);
  return xy_bits(w);
}

// One pass against plane bit b: the polygon in (in, incodes, n) into out.
int clip_pass(Work& w, uint8_t b, uint8_t* const* in, const uint8_t* incodes, int n, uint8_t** out,
              uint8_t* outcodes) {
  // Walks the edges S to E, beginning with the one from the last vertex to the first. A start on
  // the inner side is kept, and a crossing edge adds a new vertex N, so the winding order is
  // preserved. Returns -1 when the output list or the pool is full.
  const ClipViewport& vp = g_clip.view;
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const int si = i == 0 ? n - 1 : i - 1;
    uint8_t* S = in[si];
    uint8_t* E = in[i];
    const uint8_t sc = incodes[si], ec = incodes[i];
    if (!(sc & b)) {
      if (m >= kMaxRun) return -1;
      out[m] = S;
      outcodes[m++] = sc;
    }
    // The edge crosses the plane only if exactly one of its ends has the bit.
    if (!((sc ^ ec) & b)) continue;
    if (m >= kMaxRun || w.used >= kPoolSlots) return -1;
    uint8_t* N = w.pool + w.used++ * w.size;
    float t;
    const bool depthplane = b == CLIP_NEAR || b == CLIP_FAR;
    if (depthplane) {
      const float plane = b == CLIP_NEAR ? vp.nearrhw : vp.farrhw;
      // t is the fraction of the way from S to E, measured in rhw, which like x and y changes
      // linearly across the screen. For a plane at 1.5 between rhw 2 and 1, t = (2 - 1.5) / (2 -
      // 1) = 0.5.
      t = (getf(S, kRhw) - plane) / (getf(S, kRhw) - getf(E, kRhw));
      setf(N, kX, getf(S, kX) - (getf(S, kX) - getf(E, kX)) * t);
      setf(N, kY, getf(S, kY) - (getf(S, kY) - getf(E, kY)) * t);
      // Stores the plane's own value rather than an interpolated one, so rounding cannot put the
      // vertex beside the plane.
      setf(N, kRhw, plane);
      setf(N, kZ, b == CLIP_NEAR ? 0.0f : 1.0f);
    } else {
      const bool yplane = b == CLIP_TOP || b == CLIP_BOTTOM;
      const int along = yplane ? kY : kX, across = yplane ? kX : kY;
      const float plane = b == CLIP_TOP ? vp.y0 : b == CLIP_BOTTOM ? vp.y1 : b == CLIP_LEFT ? vp.x0 : vp.x1;
      t = (getf(S, along) - plane) / (getf(S, along) - getf(E, along));
      setf(N, along, plane);
      setf(N, across, getf(S, across) - (getf(S, across) - getf(E, across)) * t);
      setf(N, kRhw, getf(S, kRhw) - (getf(S, kRhw) - getf(E, kRhw)) * t);
      // Skipped when depth comes from w, since clip_polygon then computes it at the end from the
      // final rhw.
      if (!w.zfromw) setf(N, kZ, getf(S, kZ) - (getf(S, kZ) - getf(E, kZ)) * t);
    }
    float tuv = t;
    // With one end behind the eye t can leave 0..1: from rhw -0.5 to 0.5 a near value of 1 is met
    // at t = (-0.5 - 1) / (-0.5 - 0.5) = 1.5. Coordinates multiplied by rhw need that t, but plain
    // ones would run past the ends of the edge.
    if (b == CLIP_NEAR && w.affine) tuv = tuv < 0 ? 0 : tuv > 1 ? 1 : tuv;
    for (int off : {kU, kV, kU2, kV2}) {
      if (off >= kU2 && !w.uv2) break;
      setf(N, off, getf(S, off) - (getf(S, off) - getf(E, off)) * tuv);
    }
    const uint32_t sd = getu(S, kDiffuse), ed = getu(E, kDiffuse);
    // kFlat copies the colour of the edge's start, whichever end lies outside. kGrey forces full
    // alpha, while kAlpha keeps the start's colour and blends only the alpha byte.
    switch (w.clip.colour) {
      case kFlat: setu(N, kDiffuse, sd); break;
      case kGrey: setu(N, kDiffuse, 0xFF000000u | grey_lerp(sd, ed, t)); break;
      case kColour: setu(N, kDiffuse, channel_lerp(sd, ed, t)); break;
      case kAlpha: setu(N, kDiffuse, (sd & 0x00FFFFFFu) | alpha_lerp(sd, ed, t)); break;
      case kGreyAlpha: setu(N, kDiffuse, grey_lerp(sd, ed, t) | alpha_lerp(sd, ed, t)); break;
      case kFull:
        setu(N, kDiffuse, channel_lerp(sd, ed, t));
        setu(N, kSpecular, channel_lerp(getu(S, kSpecular), getu(E, kSpecular), t));
        break;
    }
    // A new vertex carries the bit of the plane it lies on, though it is not beyond it. Running a
    // pass twice for one plane would therefore cut its own new vertices away.
    uint8_t code;
    if (depthplane) {
      // Both depth planes mark the vertex with the near bit. That is why the near pass has to come
      // before the far pass: the other way round, it would drop the vertices just made on the far
      // plane. The side bits are taken afresh because x and y have moved.
      code = static_cast<uint8_t>(CLIP_NEAR | side_bits(N));
    } else if (b == CLIP_TOP || b == CLIP_BOTTOM) {
      // Moving along the edge changes x, so left and right are tested again for the passes that
      // follow.
      code = static_cast<uint8_t>((sc & ~(CLIP_TOP | CLIP_BOTTOM | CLIP_LEFT | CLIP_RIGHT)) | b |
                                  (side_bits(N) & (CLIP_LEFT | CLIP_RIGHT)));
    } else {
      code = static_cast<uint8_t>((sc & ~(CLIP_LEFT | CLIP_RIGHT)) | b);
    }
    out[m] = N;
    outcodes[m++] = code;
  }
  return m;
}

uint8_t or_codes(const uint8_t* c, int n) {
  uint8_t o = 0;
  for (int i = 0; i < n; ++i) o |= c[i];
  return o;
}

// A function set through CLIP_setdrawfuncs takes precedence over the driver's entry. With neither
// present the primitive is dropped silently. The other out_ functions choose in the same way.
void out_trimesh(int32_t count, const void* base, const uint32_t* idx) {
  if (g_clip.funcs.trimesh) {
    g_clip.funcs.trimesh(count, base, idx);
  } else if (auto f = QUARRY_entries().drawtrimesh) {
    f(count, base, idx);
  }
}
void out_quadmesh(int32_t count, const void* base, const uint32_t* idx) {
  if (g_clip.funcs.quadmesh) {
    g_clip.funcs.quadmesh(count, base, idx);
  } else if (auto f = QUARRY_entries().drawquadmesh) {
    f(count, base, idx);
  }
}
void out_tri(const void* a, const void* b, const void* c) {
  if (g_clip.funcs.tri) {
    g_clip.funcs.tri(a, b, c);
  } else if (auto f = QUARRY_entries().drawtri) {
    f(a, b, c);
  }
}
void out_quad(const void* a, const void* b, const void* c, const void* d) {
  if (g_clip.funcs.quad) {
    g_clip.funcs.quad(a, b, c, d);
  } else if (auto f = QUARRY_entries().drawquad) {
    f(a, b, c, d);
  }
}
void out_line(const void* a, const void* b) {
  if (g_clip.funcs.line) {
    g_clip.funcs.line(a, b);
  } else if (auto f = QUARRY_entries().drawline) {
    f(a, b);
  }
}

// Clips a polygon of n (3 or 4) vertices.  Returns -1 when it vanished,
// else the vertex count of the result in *result (pool slots in order).
int clip_polygon(const Clipper& clip, const void* const* vertices, const uint8_t* codes, uint32_t planes, int n,
                 uint8_t** result, uint8_t* resultcodes) {
  Work w;
  // Mode 5 works on 32-byte vertices even in format 1, so it uses the small pool and leaves the
  // second UV pair out.
  const bool big = !clip.nearonly && g_clip.format == 1;
  w.size = big ? 40 : 32;
  w.pool = big ? g_clip.pool40 : g_clip.pool32;
  w.used = n;
  w.clip = clip;
  // The high half of the flags selects affine texture coordinates and the low half depth from w;
  // each takes effect only when it equals 1.
  w.affine = !clip.nearonly && (g_clip.flags >> 16) == 1;
  w.zfromw = !clip.nearonly && (g_clip.flags & 0xFFFF) == 1;
  w.uv2 = big;
  uint8_t* a[kMaxRun];
  uint8_t* b[kMaxRun];
  uint8_t ac[kMaxRun], bc[kMaxRun];
  for (int i = 0; i < n; ++i) {
    // The input is copied into slots 0 to n - 1, so the caller's vertices are never changed by the
    // clipping.
    std::memcpy(w.pool + i * w.size, vertices[i], static_cast<size_t>(w.size));
    a[i] = w.pool + i * w.size;
    ac[i] = codes[i];
    // Texture coordinates change linearly on the screen only once multiplied by rhw. Halfway
    // between u = 0, rhw = 1 and u = 1, rhw = 0.25 the products give 0.125 and rhw 0.625, so u is
    // 0.2 and not 0.5.
    if (!w.affine) {
      const float rhw = getf(a[i], kRhw);
      for (int off : {kU, kV, kU2, kV2}) {
        if (off >= kU2 && !w.uv2) break;
        setf(a[i], off, getf(a[i], off) * rhw);
      }
    }
  }
  uint8_t** cur = a;
  uint8_t* curc = ac;
  uint8_t** nxt = b;
  uint8_t* nxtc = bc;
  int count = n;
  // Runs one plane and makes its output the next input. Fewer than 3 vertices, or the -1 of a full
  // buffer, ends the clipping.
  auto pass = [&](uint8_t bit) {
    const int m = clip_pass(w, bit, cur, curc, count, nxt, nxtc);
    if (m < 3) return false;
    std::swap(cur, nxt);
    std::swap(curc, nxtc);
    count = m;
    return true;
  };
  if (planes & (CLIP_NEAR | CLIP_FAR)) {
    if ((planes & CLIP_NEAR) && !pass(CLIP_NEAR)) return -1;
    if (!clip.nearonly && (planes & CLIP_FAR) && !pass(CLIP_FAR)) return -1;
    // Depth clipping moves x and y, so the caller's mask no longer tells which sides are crossed.
    // The new codes can add side passes or make them needless.
    planes = or_codes(curc, count);
  }
  if (!clip.nearonly) {
    if (planes & (CLIP_TOP | CLIP_BOTTOM)) {
      if ((planes & CLIP_BOTTOM) && !pass(CLIP_BOTTOM)) return -1;
      if ((planes & CLIP_TOP) && !pass(CLIP_TOP)) return -1;
      planes = or_codes(curc, count);
    }
    if (planes & (CLIP_LEFT | CLIP_RIGHT)) {
      if ((planes & CLIP_LEFT) && !pass(CLIP_LEFT)) return -1;
      if ((planes & CLIP_RIGHT) && !pass(CLIP_RIGHT)) return -1;
    }
  }
  for (int i = 0; i < count; ++i) {
    uint8_t* v = cur[i];
    // 1 / rhw is w, which undoes the earlier multiplication: u = 0.5 at rhw 0.25 was held as
    // 0.125, and 0.125 x 4 is 0.5 again.
    const float wv = 1.0f / getf(v, kRhw);
    if (!w.affine) {
      for (int off : {kU, kV, kU2, kV2}) {
        if (off >= kU2 && !w.uv2) break;
        setf(v, off, getf(v, off) * wv);
      }
    }
    if (w.zfromw) setf(v, kZ, (wv - g_clip.view.neardist) * g_clip.view.depthscale);
    result[i] = v;
    resultcodes[i] = curc[i];
  }
  return count;
}

// Splits the polygon into count - 2 triangles around its first vertex; five vertices give 0-1-2,
// 0-2-3 and 0-3-4. The pool is recognised by address, because mode 5 in format 1 still uses the
// 32-byte one.
void draw_fan(uint8_t* const* result, int count) {
  uint32_t idx[3 * kMaxRun];
  const bool big = g_clip.format == 1;
  const uint8_t* base = nullptr;
  int size = 32;
  // The fan's slots are indices into the pool the vertices live in.
  const uint8_t* p40 = g_clip.pool40;
  if (big && result[0] >= p40 && result[0] < p40 + sizeof g_clip.pool40) {
    base = p40;
    size = 40;
  } else {
    base = g_clip.pool32;
  }
  int tris = 0;
  for (int k = 1; k + 1 < count; ++k, ++tris) {
    idx[3 * tris] = static_cast<uint32_t>((result[0] - base) / size);
    idx[3 * tris + 1] = static_cast<uint32_t>((result[k] - base) / size);
    idx[3 * tris + 2] = static_cast<uint32_t>((result[k + 1] - base) / size);
  }
  out_trimesh(tris, base, idx);
}

// With draw set, returns 0, or -1 when the polygon vanished or the mode has no clipper. Without it
// nothing is drawn: the result is 3 if something remains and 0 if not, and the planes are clipped
// whatever the current mode. Both ways overwrite the pool.
int32_t run_clipper(const void* const* vertices, const uint8_t* codes, uint32_t planes, int32_t n, bool draw) {
  Clipper clip;
  if (!draw) {
    clip = {kFlat, false};
  } else if (!clipper_of(g_clip.mode, &clip)) {
    PRINT_printf(2, "[KILNGRAPH] unsupported clip mode selected\n");
    return -1;
  }
  uint8_t* result[kMaxRun];
  uint8_t rcodes[kMaxRun];
  const int count = clip_polygon(clip, vertices, codes, planes, n, result, rcodes);
  if (count < 3) return draw ? -1 : 0;
  if (!draw) return 3;
  if (clip.nearonly) {
    // Mode 5 does no side clipping, so a result whose vertices all share an outside bit is dropped
    // here.
    uint8_t all = 0xff;
    for (int i = 0; i < count; ++i) all &= rcodes[i];
    if (all) return 0;
  }
  draw_fan(result, count);
  return 0;
}

// Widened to 64 bits so that a large index times the vertex size does not wrap.
const uint8_t* vtx(const void* base, uint32_t index, int size) {
  return static_cast<const uint8_t*>(base) + static_cast<int64_t>(index) * size;
}

// Expects the caller to have dropped triangles whose three codes share a bit; here it is only
// decided whether to cut. The mask picks the planes, but the codes are handed on in full.
void cliptri(const void* a, const void* b, const void* c, uint8_t ca, uint8_t cb, uint8_t cc) {
  const uint32_t m = (ca | cb | cc) & g_clip.planemask;
  if (!m) {
    out_tri(a, b, c);
    return;
  }
  const void* v[3] = {a, b, c};
  const uint8_t codes[3] = {ca, cb, cc};
  clippoly(v, codes, m, 3);
}

void clipquad(const void* const* v, const uint8_t* c) {
  if (!((c[0] | c[1] | c[2] | c[3]) & g_clip.planemask)) {
    out_quad(v[0], v[1], v[2], v[3]);
    return;
  }
  // The halves share the diagonal from vertex 0 to vertex 2. Each is tested again, since one half
  // can lie wholly outside a plane that the whole quad crosses.
  if (!(c[0] & c[1] & c[2])) cliptri(v[0], v[1], v[2], c[0], c[1], c[2]);
  if (!(c[0] & c[2] & c[3])) cliptri(v[0], v[2], v[3], c[0], c[2], c[3]);
}

// The pending list of the batching entries.
struct Pending {
  int words = 0;
  int prims = 0;
};

}  // namespace

// The table is copied, so the caller need not keep it. Null clears it and drawing goes back to the
// driver's entries.
void CLIP_setdrawfuncs(const ClipDrawFuncs* funcs) {
  start();
  if (funcs) {
    g_clip.funcs = *funcs;
  } else {
    g_clip.funcs = ClipDrawFuncs{};
  }
}

const void* CLIP_pool() {
  start();
  return g_clip.format == 1 ? static_cast<const void*>(g_clip.pool40) : g_clip.pool32;
}

// planes holds the bits to clip against, normally the OR of the codes within the plane mask.
// Returns 0, or -1 for bad arguments, an unsupported mode or a polygon that vanished.
int32_t clippoly(const void* const* vertices, const uint8_t* outcodes, uint32_t planes, int32_t n) {
  start();
  if (!vertices || !outcodes || n < 3 || n > 4) return -1;
  return run_clipper(vertices, outcodes, planes, n, true);
}

int32_t clippolytest(const void* const* vertices, const uint8_t* outcodes, uint32_t planes, int32_t n) {
  start();
  if (!vertices || !outcodes || n < 3 || n > 4) return 0;
  for (int i = 0; i < n; ++i) {
    uint8_t debug;
    CLIP_outcode(vertices[i], &debug);
    // Two near codes are accepted even if their other bits differ, since CLIP_outcodedepth, for
    // one, sets no side bits on a near vertex.
    if (debug == outcodes[i] || ((debug & CLIP_NEAR) && (outcodes[i] & CLIP_NEAR))) continue;
    const uint8_t* v = static_cast<const uint8_t*>(vertices[i]);
    PRINT_printf(6, "vertex xyzw , %f , %f , %f , %f \n", static_cast<double>(getf(v, kX)),
                 static_cast<double>(getf(v, kY)), static_cast<double>(getf(v, kZ)),
                 static_cast<double>(getf(v, kRhw)));
    KILN_ERROR(" Vertex %d: debug and supplied flags do not match!\n debug flags: %d != supplied flags: "
               "%d\nSupplied flags are incorrect or corrupt.\n",
               i, debug, outcodes[i]);
  }
  return run_clipper(vertices, outcodes, planes, n, false);
}

// Clips in the order near plane, left and right, top and bottom, working on copies of both ends.
// Lines whose codes share a bit should be dropped beforehand, as CLIP_drawlines does.
void clipline(const void* a, const void* b, uint8_t ca, uint8_t cb) {
  start();
  if (!ca && !cb) {
    out_line(a, b);
    return;
  }
  uint8_t p[2][32] = {};
  // 24 bytes cover position, rhw and both colours; the texture coordinates of the copies stay 0.
  std::memcpy(p[0], a, 24);
  std::memcpy(p[1], b, 24);
  uint8_t c[2] = {ca, cb};
  const ClipViewport& vp = g_clip.view;
  // Unlike xy_bits, these tests count a point exactly on the border as outside.
  auto inclusive_y = [&](const uint8_t* v) {
    const float y = getf(v, kY);
    return static_cast<uint8_t>((y <= vp.y0 ? CLIP_TOP : 0) | (y >= vp.y1 ? CLIP_BOTTOM : 0));
  };
  auto inclusive_x = [&](const uint8_t* v) {
    const float x = getf(v, kX);
    return static_cast<uint8_t>((x <= vp.x0 ? CLIP_LEFT : 0) | (x >= vp.x1 ? CLIP_RIGHT : 0));
  };
  for (int e = 0; e < 2; ++e) {
    if (!(c[e] & CLIP_NEAR)) continue;
    uint8_t* P = p[e];
    const uint8_t* Q = p[1 - e];
    const float t = (getf(P, kRhw) - vp.nearrhw) / (getf(P, kRhw) - getf(Q, kRhw));
    setf(P, kX, getf(P, kX) - (getf(P, kX) - getf(Q, kX)) * t);
    setf(P, kY, getf(P, kY) - (getf(P, kY) - getf(Q, kY)) * t);
    setf(P, kZ, 0.0f);
    setf(P, kRhw, vp.nearrhw);
    // The end has moved to another place on the screen, so its old side bits no longer apply.
    c[e] = static_cast<uint8_t>((c[e] & ~0x3D) | inclusive_x(P) | inclusive_y(P));
  }
  if (c[0] & c[1]) return;
  for (int e = 0; e < 2; ++e) {
    if (!(c[e] & (CLIP_LEFT | CLIP_RIGHT))) continue;
    uint8_t* P = p[e];
    const uint8_t* Q = p[1 - e];
    const float X = (c[e] & CLIP_LEFT) ? vp.x0 : vp.x1;
    // y is computed first because the formula still needs the old x. From (-10, 0) towards (30,
    // 40) with the left side at 0, the factor is -10 / -40 = 0.25 and y becomes 10.
    setf(P, kY, getf(P, kY) - ((getf(P, kX) - X) / (getf(P, kX) - getf(Q, kX))) * (getf(P, kY) - getf(Q, kY)));
    setf(P, kX, X);
    c[e] = static_cast<uint8_t>((c[e] & ~(CLIP_TOP | CLIP_BOTTOM)) | inclusive_y(P));
  }
  // Moving the ends can show that both lie beyond the same border, which leaves nothing to draw.
  if (c[0] & c[1]) return;
  for (int e = 0; e < 2; ++e) {
    if (!(c[e] & (CLIP_TOP | CLIP_BOTTOM))) continue;
    uint8_t* P = p[e];
    const uint8_t* Q = p[1 - e];
    const float Y = (c[e] & CLIP_TOP) ? vp.y0 : vp.y1;
    setf(P, kX, getf(P, kX) - ((getf(P, kY) - Y) / (getf(P, kY) - getf(Q, kY))) * (getf(P, kX) - getf(Q, kX)));
    setf(P, kY, Y);
  }
  out_line(p[0], p[1]);
}

// Vertices are taken 32 bytes apart here and in the triangle, quad and strip calls, while the mesh
// and list calls step by the current vertex size.
void CLIP_drawlines(int32_t count, const void* vertices, const uint32_t* pairs, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !pairs || !codes) return;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t a = pairs[2 * i], b = pairs[2 * i + 1];
    if (codes[a] & codes[b]) continue;
    clipline(vtx(vertices, a, 32), vtx(vertices, b, 32), codes[a], codes[b]);
  }
}

void CLIP_drawtris(int32_t count, const void* vertices, const uint32_t* tris, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !tris || !codes) return;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t* t = tris + 3 * i;
    if (codes[t[0]] & codes[t[1]] & codes[t[2]]) continue;
    cliptri(vtx(vertices, t[0], 32), vtx(vertices, t[1], 32), vtx(vertices, t[2], 32), codes[t[0]], codes[t[1]],
            codes[t[2]]);
  }
}

void CLIP_drawquads(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !quads || !codes) return;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t* q = quads + 4 * i;
    const uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
    if (c[0] & c[1] & c[2] & c[3]) continue;
    const void* v[4] = {vtx(vertices, q[0], 32), vtx(vertices, q[1], 32), vtx(vertices, q[2], 32),
                        vtx(vertices, q[3], 32)};
    clipquad(v, c);
  }
}

// count is the number of triangles, so count + 2 indices are read.
void CLIP_drawtristrip(int32_t count, const void* vertices, const uint32_t* idx, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !idx || !codes) return;
  for (int32_t k = 0; k < count; ++k) {
    uint32_t a = idx[k], b = idx[k + 1], c = idx[k + 2];
    // Every second triangle of a strip winds the other way. The indices 0 1 2 3 give 0-1-2 and
    // then 3-2-1, which keeps the facing the same.
    if (k & 1) std::swap(a, c);
    if (codes[a] & codes[b] & codes[c]) continue;
    cliptri(vtx(vertices, a, 32), vtx(vertices, b, 32), vtx(vertices, c, 32), codes[a], codes[b], codes[c]);
  }
}

// Works out the codes itself with CLIP_outcode, so it needs a viewport but no code array.
void CLIP_drawtri(const void* a, const void* b, const void* c) {
  start();
  if (!a || !b || !c) return;
  uint8_t ca, cb, cc;
  CLIP_outcode(a, &ca);
  CLIP_outcode(b, &cb);
  CLIP_outcode(c, &cc);
  if (ca & cb & cc) return;
  cliptri(a, b, c, ca, cb, cc);
}

void CLIP_drawquad(const void* a, const void* b, const void* c, const void* d) {
  start();
  if (!a || !b || !c || !d) return;
  uint8_t k[4];
  const void* v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) CLIP_outcode(v[i], &k[i]);
  if (k[0] & k[1] & k[2] & k[3]) return;
  clipquad(v, k);
}

namespace {

constexpr int kIndexSlots = 2000;

// base has to be the vertex array that the pending indices refer to. The list is emptied even when
// there was nothing to draw.
void flush(Pending& p, const void* base, bool quads) {
  if (p.prims > 0) {
    if (quads) {
      out_quadmesh(p.prims, base, g_clip.indices);
    } else {
      out_trimesh(p.prims, base, g_clip.indices);
    }
  }
  p = Pending{};
}

// Does not check for room; callers flush as soon as another primitive might not fit.
void append(Pending& p, const uint32_t* idx, int n) {
  for (int i = 0; i < n; ++i) g_clip.indices[p.words++] = idx[i];
  ++p.prims;
}

// The walk of CLIP_drawquadlist; with test set, nothing is drawn and the
// visibility bits are returned.
int32_t quadlist(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* codes, bool test) {
  const int size = g_clip.vertexsize;
  Pending p;
  int32_t visible = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t* q = quads + 4 * i;
    const uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
    if (c[0] & c[1] & c[2] & c[3]) continue;
    if (!((c[0] | c[1] | c[2] | c[3]) & g_clip.planemask)) {
      if (test) {
        visible |= 1;
      } else {
        out_quad(vtx(vertices, q[0], size), vtx(vertices, q[1], size), vtx(vertices, q[2], size),
                 vtx(vertices, q[3], size));
      }
      continue;
    }
    const uint32_t halves[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : halves) {
      const uint8_t tc[3] = {codes[t[0]], codes[t[1]], codes[t[2]]};
      if (tc[0] & tc[1] & tc[2]) continue;
      const uint32_t m = (tc[0] | tc[1] | tc[2]) & g_clip.planemask;
      if (m) {
        // Up to four waiting triangles are left in the list, so they are drawn after the clipped
        // one that follows. Drawing order is thus not strictly list order.
        if (p.prims > 4) {
          if (test) {
            visible |= 1;
            p = Pending{};
          } else {
            flush(p, vertices, false);
          }
        }
        const void* v[3] = {vtx(vertices, t[0], size), vtx(vertices, t[1], size), vtx(vertices, t[2], size)};
        if (test) {
          visible |= run_clipper(v, tc, m, 3, false);
        } else {
          clippoly(v, tc, m, 3);
        }
      } else {
        append(p, t, 3);
        if (p.words > kIndexSlots - 3) {
          if (test) {
            visible |= 1;
            p = Pending{};
          } else {
            flush(p, vertices, false);
          }
        }
      }
    }
  }
  if (test) {
    // Triangles still pending were accepted without cutting, so they count as visible.
    if (p.prims > 0) visible |= 1;
  } else {
    flush(p, vertices, false);
  }
  return visible;
}

}  // namespace

void CLIP_drawtrimesh(int32_t count, const void* vertices, const uint32_t* tris, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !tris || !codes) return;
  const int size = g_clip.vertexsize;
  Pending p;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t* t = tris + 3 * i;
    const uint8_t c[3] = {codes[t[0]], codes[t[1]], codes[t[2]]};
    if (c[0] & c[1] & c[2]) continue;
    const uint32_t m = (c[0] | c[1] | c[2]) & g_clip.planemask;
    if (!m) {
      append(p, t, 3);
      // 666 triangles fill 1998 of the 2000 entries, which leaves no room for another and triggers
      // the flush.
      if (p.words > kIndexSlots - 3) flush(p, vertices, false);
      continue;
    }
    // A clipped triangle is drawn immediately. Larger batches are sent before it, while up to 200
    // waiting triangles come after it.
    if (p.prims > 200) flush(p, vertices, false);
    const void* v[3] = {vtx(vertices, t[0], size), vtx(vertices, t[1], size), vtx(vertices, t[2], size)};
    clippoly(v, c, m, 3);
  }
  flush(p, vertices, false);
}

void CLIP_drawquadmesh(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !quads || !codes) return;
  const int size = g_clip.vertexsize;
  Pending p;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t* q = quads + 4 * i;
    const uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
    if (c[0] & c[1] & c[2] & c[3]) continue;
    const uint32_t m = (c[0] | c[1] | c[2] | c[3]) & g_clip.planemask;
    if (!m) {
      append(p, q, 4);
      // Reached at 500 quads, when all 2000 entries are in use.
      if (p.words > kIndexSlots - 4) flush(p, vertices, true);
      continue;
    }
    if (p.prims > 200) flush(p, vertices, true);
    const void* v[4] = {vtx(vertices, q[0], size), vtx(vertices, q[1], size), vtx(vertices, q[2], size),
                        vtx(vertices, q[3], size)};
    // The quad is clipped as one polygon of four vertices, not as two halves as in quadlist, and
    // comes out as a triangle fan.
    clippoly(v, c, m, 4);
  }
  flush(p, vertices, true);
}

void CLIP_drawquadlist(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !quads || !codes) return;
  quadlist(count, vertices, quads, codes, false);
}

// Runs the same walk as CLIP_drawquadlist without drawing. It still overwrites the clip pool and
// the index list.
int32_t CLIP_quadsvisible(int32_t count, const void* vertices, const uint32_t* quads, const uint8_t* codes) {
  start();
  if (count <= 0 || !vertices || !quads || !codes) return 0;
  return quadlist(count, vertices, quads, codes, true);
}
