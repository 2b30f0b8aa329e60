// Processor-tuned vertex transforms and clip outcodes.
#include "kiln/cmn/xform.h"

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
// Transforms arrays of points in software and works out clip codes for them, along two paths with
// separate settings. xform_projectclip takes its 4x4 matrix, strides and depth range from g_clip
// and can store a code per point. The rotate, move and project forms go through run_family, which
// checks g_pipe and then walks the points in run_sse or run_plain. Callers edit the settings
// through the pointers that XFORM_pipestate and its siblings return. The SSE path works from
// cached copies, so values edited in place must be announced through the changed flags.
#define XFORM_HAVE_SSE 1
#else
#define XFORM_HAVE_SSE 0
#endif

namespace {

XformPipeState g_pipe;
XformProjection g_projection;
XformClipState g_clip;
bool g_sse = false;

// Null pointers and zero strides mean "not set": run_family refuses to run without a matrix, and
// zero strides are replaced by defaults where they are used.
const XformPipeState kPipeStart = {nullptr, nullptr, false, false, 0, 0, nullptr, false};
const XformProjection kProjectionStart = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, true};
const XformClipState kClipStart = {nullptr, 0, 0, 0, nullptr, 1.0f, 65535.0f, 1};

const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kZero3[3] = {0.0f, 0.0f, 0.0f};

// A projected point at exactly Z = 0 gets this w instead of an infinity.
constexpr float kZeroDepthW = 10000.0f;

bool detect_sse() {
#if XFORM_HAVE_SSE && (defined(__x86_64__) || defined(__i386__))
  // Called explicitly because detect_sse first runs during static initialisation, when the CPU
  // data may not be filled in yet.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse") != 0;
#else
  return false;
#endif
}

struct Init {
  Init() { XFORM_init(); }
} g_initialiser;

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

const unsigned char* cbytes(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

void load3(const unsigned char* p, float* v) { std::memcpy(v, p, 3 * sizeof(float)); }

// ---- Outcodes ----------------------------------------------------------------

// Side bits by index: 16 |X| > |Z|, 8 |Y| > |Z|, 4 X < 0, 2 Y < 0, 1 Z < 0.
struct SideTable {
  unsigned char bits[32];
  SideTable() {
    for (int i = 0; i < 32; ++i) {
      const bool bx = i & 16, by = i & 8, xneg = i & 4, yneg = i & 2, zneg = i & 1;
      unsigned b = 0;
      if (bx) b |= xneg ? 0x10 : 0x20;
      if (by) b |= yneg ? 0x08 : 0x04;
      // With Z negative, a point with |X| <= |Z| is outside both the left and right planes, so
      // both bits are set. For X = 0, Z = -1 and Y = 0 the index is 1 and the result 0x3C.
      if (zneg) {
        if (!bx) b |= 0x30;
        if (!by) b |= 0x0C;
      }
      bits[i] = static_cast<unsigned char>(b);
    }
  }
};
const SideTable kSides;

// Side bits of (X, Y, Z) against a magnitude given as a bit pattern.  The
// comparisons are on the IEEE patterns: magnitudes as unsigned integers
// without the sign bit.
unsigned side_bits(uint32_t bx, uint32_t by, uint32_t bz, uint32_t limit) {
  // Without the sign bit, IEEE patterns sort as integers in the order of their magnitudes. A point
  // exactly on a side plane is inside because the test is strict, while a NaN coordinate sorts
  // above infinity and counts as outside a finite limit.
  const uint32_t ax = bx & 0x7FFFFFFFu, ay = by & 0x7FFFFFFFu;
  const unsigned index = (ax > limit ? 16u : 0u) | (ay > limit ? 8u : 0u) | ((bx >> 31) << 2) |
                         ((by >> 31) << 1) | (bz >> 31);
  return kSides.bits[index];
}

// The pattern of 2^guard * |Z|: guard added to the exponent field, kept at
// infinity rather than running into the sign bit.
uint32_t scaled_magnitude(uint32_t az, int guard) {
  if (guard <= 0 || az >= 0x7F800000u) return az;
  if (guard > 254) guard = 254;
  // Raising the exponent by one doubles a normal value: 1.0 is 0x3F800000, and guard 1 gives
  // 0x40000000, which is 2.0. The sum is 64-bit so that it cannot wrap before the infinity test.
  const uint64_t s = static_cast<uint64_t>(az) + (static_cast<uint64_t>(guard) << 23);
  return s >= 0x7F800000u ? 0x7F800000u : static_cast<uint32_t>(s);
}

// Returns 2 beyond farz, 1 before nearz and 0 on or between them. A set sign bit, even that of
// -0.0, always counts as before the near plane, which leaves the signed compares with non-negative
// z.
uint32_t depth_bits(uint32_t bz, float nearz, float farz) {
  const bool negative = (bz >> 31) != 0;
  const int32_t z = static_cast<int32_t>(bz);
  uint32_t r = 0;
  if (!negative && z > static_cast<int32_t>(float_bits(farz))) r |= 2;
  if (negative || z < static_cast<int32_t>(float_bits(nearz))) r |= 1;
  return r;
}

}  // namespace

// Gives out the live state, not a copy. After changing matrix or translation values behind an
// unchanged pointer, set the matching changed flag, or the SSE path keeps using its old copies.
XformPipeState* XFORM_pipestate() { return &g_pipe; }
XformProjection* XFORM_projection() { return &g_projection; }
XformClipState* XFORM_clipstate() { return &g_clip; }

namespace {
void forget_copies();
}

void XFORM_init() {
  // Drops the SSE copies so that the next SSE run reloads from the reset state instead of reusing
  // rows of an earlier matrix.
  forget_copies();
  g_pipe = kPipeStart;
  g_projection = kProjectionStart;
  g_clip = kClipStart;
  g_sse = detect_sse();
}

void XFORM_shutdown() { XFORM_init(); }

// Turning SSE on has no effect where the path was not compiled in. The previous setting is
// returned so a caller can put it back; XFORM_init replaces it with the detected one.
bool XFORM_setsse(bool available) {
  const bool old = g_sse;
  g_sse = available && XFORM_HAVE_SSE;
  return old;
}

uint32_t xform_outcode(float x, float y, float z, float nearz, float farz) {
  const uint32_t bx = float_bits(x), by = float_bits(y), bz = float_bits(z);
  const unsigned s = side_bits(bx, by, bz, bz & 0x7FFFFFFFu);
  return ((s << 8) | s) | depth_bits(bz, nearz, farz);
}

// The high byte holds the exact side bits, the low byte the side bits against the widened guard
// band plus the depth bits. For (3, 0, 2) with guard 1, near 1 and far 100, 3 > 2 sets 0x20 in the
// high byte but 3 > 4 fails in the low one, giving 0x2000; xform_outcode gives 0x2020.
uint32_t xform_outcodeguard(float x, float y, float z, float nearz, float farz, int guard) {
  const uint32_t bx = float_bits(x), by = float_bits(y), bz = float_bits(z);
  const uint32_t az = bz & 0x7FFFFFFFu;
  const unsigned hi = side_bits(bx, by, bz, az);
  const unsigned lo = side_bits(bx, by, bz, scaled_magnitude(az, guard));
  return ((hi << 8) | lo) | depth_bits(bz, nearz, farz);
}

int xform_projectclip(uint32_t flags, int count, const void* input, void* output) {
  if (count <= 0 || input == nullptr || output == nullptr) return 0;
  const XformClipState st = g_clip;
  const float* m = st.matrix ? st.matrix : kIdentity4;
  const int instride = st.instride ? st.instride : 16;
  const int outstride = st.outstride ? st.outstride : 16;
  const int codestride = st.outcodestride ? st.outcodestride : 4;
  // Bits 8 and 9 of the flags choose the code: 0 stores none, 1 the plain outcode, 2 or 3 the
  // guard-band one.
  const unsigned kind = (flags >> 8) & 3;
  const bool three = (flags & 2) != 0;
  const unsigned char* in = cbytes(input);
  unsigned char* out = bytes(output);
  unsigned char* codes = reinterpret_cast<unsigned char*>(st.outcodes);
  for (int i = 0; i < count; ++i) {
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The point is copied out before anything is written, so output may overlay input when both
    // strides are equal and at least 16. In the three-float form p[3] stays 1.
    std::memcpy(p, in, (three ? 3 : 4) * sizeof(float));
    float r[4];
    if (three) {
      r[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
      r[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
      r[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    } else {
      r[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + p[3] * m[12];
      r[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + p[3] * m[13];
      r[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + p[3] * m[14];
    }
    // X, Y and Z are stored undivided with 1/Z beside them. Unlike projected_w, this gives an
    // infinity at Z = 0.
    r[3] = 1.0f / r[2];
    std::memcpy(out, r, sizeof r);
    if (codes != nullptr && kind != 0) {
      const uint32_t code = kind == 1
                                ? xform_outcode(r[0], r[1], r[2], st.nearz, st.farz)
                                : xform_outcodeguard(r[0], r[1], r[2], st.nearz, st.farz,
                                                     st.guard);
      std::memcpy(codes, &code, sizeof code);
      codes += codestride;
    }
    in += instride;
    out += outstride;
  }
  return count;
}

// ---- The transform family ------------------------------------------------------

namespace {

enum Op : unsigned { kMove = 1, kProject = 2 };

// One call's walk over the points: plain or through the index list.
struct Walk {
  int count;
  const unsigned char* in;
  unsigned char* out;
  int instride, outstride;
  const uint32_t* indices;  // null for the plain forms

  // The same index selects both the input and the output slot, so indexed forms leave unlisted
  // vertices untouched. If output overlays input, a repeated index transforms its point again.
  const unsigned char* input(int k) const {
    const long i = indices ? static_cast<long>(indices[k]) : k;
    return in + i * instride;
  }
  unsigned char* output(int k) const {
    const long i = indices ? static_cast<long>(indices[k]) : k;
    return out + i * outstride;
  }
};

float projected_w(float numerator, float z) { return z == 0.0f ? kZeroDepthW : numerator / z; }

// Plain path: reads the pipeline's own settings and leaves its flags alone.
void run_plain(const Walk& w, unsigned op) {
  const float* m = g_pipe.matrix;
  // Forms without kMove add zeros, so the translation pointer may be null for them.
  const float* t = (op & kMove) ? g_pipe.translation : kZero3;
  const XformProjection pr = g_projection;
  for (int k = 0; k < w.count; ++k) {
    float p[3];
    load3(w.input(k), p);
    const float X = p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + t[0];
    const float Y = p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + t[1];
    const float Z = p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + t[2];
    if (op & kProject) {
      const float rw = projected_w(pr.numerator, Z);
      // Y is subtracted so that it grows downwards on screen. With numerator 1, scales and offsets
      // of 320 and 240, the point (1, 1, 2) has rw 0.5 and lands at (480, 120). Depth is linear in
      // Z, not multiplied by rw.
      const float r[4] = {X * pr.xscale * rw + pr.xoffset, pr.yoffset - Y * pr.yscale * rw,
                          (Z - pr.depthoffset) * pr.depthscale, rw};
      std::memcpy(w.output(k), r, sizeof r);
    } else {
      const float r[3] = {X, Y, Z};
      std::memcpy(w.output(k), r, sizeof r);
    }
  }
}

#if XFORM_HAVE_SSE
// Private copies of the SSE path, refreshed when their "changed" flag is set.
struct SseCopies {
  bool valid = false;
  __m128 row0, row1, row2, move;
  __m128 scale;   // (xscale, -yscale, 0, 0)
  __m128 offset;  // (xoffset, yoffset, 0, 0)
  float numerator, depthoffset, depthscale;
  // The pointers last copied from, compared on each run so that switching to another matrix or
  // translation is noticed even without its flag.
  const float* matrix = nullptr;
  const float* translation = nullptr;
} g_copies;

void refresh_copies() {
  SseCopies& c = g_copies;
  if (!c.valid || g_pipe.matrixchanged || c.matrix != g_pipe.matrix) {
    const float* m = g_pipe.matrix;
    c.row0 = _mm_setr_ps(m[0], m[1], m[2], 0.0f);
    c.row1 = _mm_setr_ps(m[3], m[4], m[5], 0.0f);
    c.row2 = _mm_setr_ps(m[6], m[7], m[8], 0.0f);
    c.matrix = m;
    g_pipe.matrixchanged = false;
  }
  // Rotation-only calls may have no translation; the copy is then skipped and its flag stays set
  // for a later run.
  if (g_pipe.translation != nullptr &&
      (!c.valid || g_pipe.translationchanged || c.translation != g_pipe.translation)) {
    const float* t = g_pipe.translation;
    c.move = _mm_setr_ps(t[0], t[1], t[2], 0.0f);
    c.translation = t;
    g_pipe.translationchanged = false;
  }
  // The projection has no pointer to compare, so its changed flag is the one sign of an edit once
  // the copies are valid.
  if (!c.valid || g_projection.changed) {
    const XformProjection& pr = g_projection;
    // Negating yscale here lets a single multiply and add handle X and Y together, matching the
    // subtraction in run_plain.
    c.scale = _mm_setr_ps(pr.xscale, -pr.yscale, 0.0f, 0.0f);
    c.offset = _mm_setr_ps(pr.xoffset, pr.yoffset, 0.0f, 0.0f);
    c.numerator = pr.numerator;
    c.depthoffset = pr.depthoffset;
    c.depthscale = pr.depthscale;
    g_projection.changed = false;
  }
  c.valid = true;
}

void run_sse(const Walk& w, unsigned op) {
  refresh_copies();
  const SseCopies& c = g_copies;
  // Saved so that the caller's rounding, exception masks and status flags come back after the
  // loop.
  const unsigned csr = _mm_getcsr();
  // Flush denormals to zero and mask every exception while the loop runs.
  _mm_setcsr((csr | 0x8000u | 0x1F80u) & ~0x3Fu);
  const __m128 move = (op & kMove) ? c.move : _mm_setzero_ps();
  const __m128 two = _mm_set_ss(2.0f);
  for (int k = 0; k < w.count; ++k) {
    float p[3];
    load3(w.input(k), p);
    // Each coordinate is spread over all lanes and multiplied by its matrix row, so the sums leave
    // X, Y and Z in the first three lanes.
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), c.row0), _mm_mul_ps(_mm_set1_ps(p[1]), c.row1));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(p[2]), c.row2));
    v = _mm_add_ps(v, move);
    float r[4];
    _mm_storeu_ps(r, v);
    if (op & kProject) {
      const float Z = r[2];
      float rw;
      // Must be tested before the estimate: the reciprocal of 0 is infinity, and the refinement
      // would turn it into a NaN.
      if (Z == 0.0f) {
        rw = kZeroDepthW;
      } else {
        // Reciprocal estimate refined by one Newton step.
        const __m128 z = _mm_set_ss(Z);
        const __m128 e = _mm_rcp_ss(z);
        // Computes e * (2 - z * e), roughly doubling the correct bits. For z = 4 and an estimate
        // of 0.2499 it gives 0.2499 * 1.0004, about 0.24999996. Last digits can therefore differ
        // from the plain path's true division.
        const __m128 n = _mm_mul_ss(e, _mm_sub_ss(two, _mm_mul_ss(z, e)));
        rw = _mm_cvtss_f32(_mm_mul_ss(n, _mm_set_ss(c.numerator)));
      }
      const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(v, c.scale), _mm_set1_ps(rw)), c.offset);
      float o[4];
      _mm_storeu_ps(o, xy);
      // The upper two lanes of xy carry nothing useful, so depth and w overwrite them before the
      // store.
      o[2] = (Z - c.depthoffset) * c.depthscale;
      o[3] = rw;
      std::memcpy(w.output(k), o, sizeof o);
    } else {
      // Stores 12 bytes, not the whole register, so whatever follows the three floats in the
      // caller's vertex survives.
      std::memcpy(w.output(k), r, 3 * sizeof(float));
    }
  }
  _mm_setcsr(csr);
}
#endif

void forget_copies() {
#if XFORM_HAVE_SSE
  g_copies.valid = false;
#endif
}

// Returns the number of points written, or 0 with the output untouched when the count is not
// positive or a needed pointer is null. Default strides are 12 bytes in and 32 out; projecting
// forms write 16 bytes per point and the others 12.
int run_family(unsigned op, bool indexed, int count, const void* input, void* output) {
  if (count <= 0 || input == nullptr || output == nullptr || g_pipe.matrix == nullptr) return 0;
  if ((op & kMove) && g_pipe.translation == nullptr) return 0;
  if (indexed && g_pipe.indices == nullptr) return 0;
  Walk w{count,
         cbytes(input),
         bytes(output),
         g_pipe.instride ? g_pipe.instride : 12,
         g_pipe.outstride ? g_pipe.outstride : 32,
         indexed ? g_pipe.indices : nullptr};
#if XFORM_HAVE_SSE
  // Either forcex87 or a cleared g_sse sends the call down the plain path, which needs no cached
  // copies.
  if (!g_pipe.forcex87 && g_sse) {
    run_sse(w, op);
    return count;
  }
#endif
  run_plain(w, op);
  return count;
}

}  // namespace

int xform_rotmovproj(int count, const void* input, void* output) {
  return run_family(kMove | kProject, false, count, input, output);
}
int xform_rotproj(int count, const void* input, void* output) {
  return run_family(kProject, false, count, input, output);
}
int xform_rotmov(int count, const void* input, void* output) {
  return run_family(kMove, false, count, input, output);
}
int xform_rot(int count, const void* input, void* output) {
  return run_family(0, false, count, input, output);
}
// The bases address vertex 0, not the first vertex listed. With default strides, index 5 reads at
// byte 60 and writes at byte 160. The index list must hold at least count entries.
int xform_rotmovprojidx(int count, const void* inputbase, void* outputbase) {
  return run_family(kMove | kProject, true, count, inputbase, outputbase);
}
int xform_rotprojidx(int count, const void* inputbase, void* outputbase) {
  return run_family(kProject, true, count, inputbase, outputbase);
}
int xform_rotmovidx(int count, const void* inputbase, void* outputbase) {
  return run_family(kMove, true, count, inputbase, outputbase);
}
int xform_rotidx(int count, const void* inputbase, void* outputbase) {
  return run_family(0, true, count, inputbase, outputbase);
}
