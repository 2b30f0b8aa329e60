// The 3D library's vertex pipeline over the KILN vertex pipeline settings.
#include "library/bmgl2/include/vertexpipe.h"

#include <cstring>

#include "kiln/cmn/xform.h"

namespace {

// Transforms batches of vertices and writes optional clip outcodes, using settings kept in the
// XFORM clip state. VertexPipe_Run reduces the caller's flags to those the settings support, picks
// a routine and remembers the choice until the flags, outcode buffer or guard change. The fast
// perspective choice goes to xform_projectclip, while every other one runs the generic loop. The
// depth range is held here and copied to the clip state before each batch.
enum class Routine { kFour, kThree, kOrthoFour, kOrthoThree, kFastPerspective, kGeneric };

// flags is what the caller asked for and serves as the cache key; effective is what is left after
// select has adjusted it.
struct Selection {
  bool valid = false;
  uint32_t flags = 0;
  uint32_t effective = 0;
  Routine routine = Routine::kGeneric;
};

Selection g_sel;
float g_depth[2] = {1.0f, 65535.0f};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kOneBits = 0x3F800000u;

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Side bits of one group: 0x04 y above, 0x08 y below, 0x10 x left, 0x20 x
// right, against the limit pattern lim (a non-negative float's bits) for
// orthographic kinds.
unsigned ortho_sides(uint32_t bx, uint32_t by, uint32_t lim) {
  unsigned b = 0;
  // With the sign masked off, float bits order like integers. For x = -1.5, 0x3FC00000 exceeds
  // 0x3F800000 and the sign picks 0x10. Exactly 1.0 is still inside.
  if ((bx & 0x7FFFFFFFu) > lim) b |= (bx >> 31) ? 0x10 : 0x20;
  if ((by & 0x7FFFFFFFu) > lim) b |= (by >> 31) ? 0x08 : 0x04;
  return b;
}

// Bit 1 means nearer than near, bit 2 beyond far. With the default range, 0.5 gives 1 and 70000
// gives 2. A set sign bit counts as near, even for -0.0. The integer comparison relies on
// non-negative range limits.
uint32_t depth_bits(uint32_t bz) {
  const bool negative = (bz >> 31) != 0;
  const int32_t z = static_cast<int32_t>(bz);
  uint32_t r = 0;
  if (!negative && z - static_cast<int32_t>(bits(g_depth[1])) > 0) r |= 2;
  if (negative || z - static_cast<int32_t>(bits(g_depth[0])) < 0) r |= 1;
  return r;
}

uint32_t guard_pattern(uint32_t magnitude, int g) {
  if (g <= 0 || magnitude >= 0x7F800000u) return magnitude;
  // Adding g to the exponent multiplies by 2^g: 1.0 with g = 2 becomes 0x40800000, which is 4.0.
  // The 64-bit sum cannot wrap, and the result stops at infinity.
  const uint64_t s = static_cast<uint64_t>(magnitude) + (static_cast<uint64_t>(g) << 23);
  return s >= 0x7F800000u ? 0x7F800000u : static_cast<uint32_t>(s);
}

void forget() { g_sel.valid = false; }

void sync_depth() {
  XformClipState& st = *XFORM_clipstate();
  st.nearz = g_depth[0];
  st.farz = g_depth[1];
}

Selection select(uint32_t flags) {
  const XformClipState& st = *XFORM_clipstate();
  Selection s;
  s.valid = true;
  s.flags = flags;
  uint32_t e = flags & 0x1079Fu;
  // With nowhere to write outcodes, the kind is dropped.
  if (st.outcodes == nullptr) e &= ~0x700u;
  // A guard of 0 makes guarded kinds equal to plain ones, so 2 and 3 become 1, and 6 and 7 become
  // 5. Flags 0x209 turn into 0x109, which still takes the fast routine.
  if (st.guard == 0 && (e & 0x200u)) e = (e & ~0x200u) | 0x100u;
  s.effective = e;
  const uint32_t low16 = e & 0xFFFFu;
  const uint32_t low8 = e & 0xFFu;
  const uint32_t kind = (e >> 8) & 7;
  if (low16 == 0x1) {
    s.routine = Routine::kFour;
  } else if (low16 == 0x3) {
    s.routine = Routine::kThree;
  } else if (low8 == 0x11) {
    s.routine = Routine::kOrthoFour;
  } else if (low8 == 0x13) {
    s.routine = Routine::kOrthoThree;
  } else if ((low8 & 0x89) == 0x09 && kind >= 1 && kind <= 3) {
    s.routine = Routine::kFastPerspective;
  } else {
    s.routine = Routine::kGeneric;
  }
  return s;
}

// The generic routine: every flag combination.
void run_generic(uint32_t e, int count, const unsigned char* in, unsigned char* out) {
  const XformClipState& st = *XFORM_clipstate();
  const float* m = st.matrix ? st.matrix : kIdentity;
  const int instride = st.instride ? st.instride : 16;
  const int outstride = st.outstride ? st.outstride : 16;
  const int codestride = st.outcodestride ? st.outcodestride : 4;
  unsigned char* codes = reinterpret_cast<unsigned char*>(st.outcodes);
  const bool three = (e & VPIPE_THREE) != 0;
  const bool project = (e & (VPIPE_KEEPW | VPIPE_PERSPECTIVE | VPIPE_ORTHO)) != 0;
  const unsigned kind = (e >> 8) & 7;
  for (int i = 0; i < count; ++i) {
    // w starts at 1, which three-float records keep because the copy below stops after z.
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(p, in, (three ? 3 : 4) * sizeof(float));
    float r[4];
    if (e & VPIPE_MATRIX) {
      for (int c = 0; c < 4; ++c) {
        // Row vector times matrix, with the translation in m[12] to m[14].
        r[c] = three ? p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c]
                     : p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
      }
    } else {
      std::memcpy(r, p, sizeof r);
    }
    if (project) {
      if (e & VPIPE_PERSPECTIVE) {
        // Stores 1/z without dividing x and y by it; z = 0 gives an infinity. This wins if the
        // orthographic flag is set too.
        r[3] = 1.0f / r[2];
      } else if (e & VPIPE_ORTHO) {
        r[3] = 1.0f;
      } else {
        // Leaves w: the fourth output float keeps what the record held.
        std::memcpy(&r[3], out + 12, sizeof(float));
      }
    }
    // Writes 16 bytes even for three-float input, so a smaller output stride makes records
    // overlap.
    std::memcpy(out, r, sizeof r);
    if (kind != 0 && codes != nullptr) {
      const uint32_t code = VertexPipe_Outcode(kind, r[0], r[1], r[2]);
      std::memcpy(codes, &code, sizeof code);
      codes += codestride;
    }
    in += instride;
    out += outstride;
  }
}

}  // namespace

uint32_t VertexPipe_Outcode(unsigned kind, float x, float y, float z) {
  const XformClipState& st = *XFORM_clipstate();
  const int g = st.guard;
  kind &= 7;
  if (kind == 0) return 0;
  const uint32_t bx = bits(x), by = bits(y), bz = bits(z);
  if (kind <= 3) {
    // Perspective kinds: against |z| (kind 1) or 2^g |z| (kinds 2, 3).
    const float nz = g_depth[0], fz = g_depth[1];
    if (kind == 1 || g == 0) return xform_outcode(x, y, z, nz, fz);
    return xform_outcodeguard(x, y, z, nz, fz, g);
  }
  const unsigned hi = ortho_sides(bx, by, kOneBits);
  const unsigned lo = kind >= 6 ? ortho_sides(bx, by, guard_pattern(kOneBits, g)) : hi;
  // The low byte holds the sides, guarded for kinds 6 and 7, plus the depth bits; the next byte
  // holds the unguarded sides. Kind 6 with guard 1, x = 1.5, y = 0 and z = 10 in the default range
  // gives 0x2000: outside 1 but inside 2.
  return (hi << 8) | lo | depth_bits(bz);
}

const float* VertexPipe_SetMatrix(const float* matrix) {
  XformClipState& st = *XFORM_clipstate();
  const float* old = st.matrix;
  // Keeps the pointer, so the matrix must outlive the runs that use it. The routine choice does
  // not depend on it and stays valid.
  st.matrix = matrix;
  return old;
}

void VertexPipe_SetDepthRange(const float* nearfar, float* previous) {
  if (previous != nullptr) {
    // Filled before nearfar is read, so the two must not be the same array.
    previous[0] = g_depth[0];
    previous[1] = g_depth[1];
  }
  g_depth[0] = nearfar ? nearfar[0] : 1.0f;
  g_depth[1] = nearfar ? nearfar[1] : 65535.0f;
  sync_depth();
}

uint32_t* VertexPipe_SetOutcodes(uint32_t* outcodes) {
  XformClipState& st = *XFORM_clipstate();
  uint32_t* old = st.outcodes;
  st.outcodes = outcodes;
  // select looks at whether this pointer is null, so the remembered choice is stale.
  forget();
  return old;
}

int VertexPipe_SetGuard(int guard) {
  XformClipState& st = *XFORM_clipstate();
  const int old = st.guard;
  // Clamped to 0..16; 20 is stored as 16.
  st.guard = guard < 0 ? 0 : (guard > 16 ? 16 : guard);
  forget();
  return old;
}

int VertexPipe_SetInStride(int bytes) {
  XformClipState& st = *XFORM_clipstate();
  const int old = st.instride ? st.instride : 16;
  // Zero means the default of 16. Strides play no part in select, so the choice is kept.
  st.instride = bytes ? bytes : 16;
  return old;
}

int VertexPipe_SetOutStride(int bytes) {
  XformClipState& st = *XFORM_clipstate();
  const int old = st.outstride ? st.outstride : 16;
  st.outstride = bytes ? bytes : 16;
  return old;
}

int VertexPipe_SetOutcodeStride(int bytes) {
  XformClipState& st = *XFORM_clipstate();
  const int old = st.outcodestride ? st.outcodestride : 4;
  st.outcodestride = bytes ? bytes : 4;
  return old;
}

void VertexPipe_Reset() {
  XformClipState& st = *XFORM_clipstate();
  st.matrix = nullptr;
  st.instride = 16;
  st.outstride = 16;
  st.outcodestride = 4;
  st.outcodes = nullptr;
  st.guard = 0;
  g_depth[0] = 1.0f;
  g_depth[1] = 65535.0f;
  sync_depth();
  forget();
}

// Works the flags out afresh and leaves the remembered selection alone.
uint32_t VertexPipe_EffectiveFlags(uint32_t flags) { return select(flags).effective; }

uint32_t VertexPipe_Run(uint32_t flags, int count, const void* input, void* output) {
  if (!g_sel.valid || g_sel.flags != flags) g_sel = select(flags);
  const uint32_t e = g_sel.effective;
  // An empty batch or a null buffer does no work but still reports the effective flags.
  if (count <= 0 || input == nullptr || output == nullptr) return e;
  sync_depth();
  const unsigned char* in = static_cast<const unsigned char*>(input);
  unsigned char* out = static_cast<unsigned char*>(output);
  if (g_sel.routine == Routine::kFastPerspective) {
    // The tuned routine: x, y, z of v x M, 1/z, outcodes of kind 1 or guard.
    xform_projectclip(e & 0x302u, count, in, out);
  } else {
    run_generic(e, count, in, out);
  }
  return e;
}
