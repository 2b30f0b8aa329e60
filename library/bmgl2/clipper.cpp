// The four triangle clippers, one template over vertex size and kind.
#include "library/bmgl2/include/clipper.h"

#include <cstring>
#include <utility>

#include "library/bmgl2/include/rendercontrol.h"

namespace {

// Each plane can add one vertex to a convex polygon, so a triangle cut by six planes ends with at
// most 3 + 6 = 9. The tenth slot is spare.
constexpr int kSlots = 10;

// Two halves used in turn: each plane pass reads the polygon from one and writes the cut polygon
// to the other.
template <int Size>
struct Buffers {
  alignas(16) unsigned char a[kSlots * Size];
  alignas(16) unsigned char b[kSlots * Size];
};

// One pair per clipper, so a polygon handed back by one clipper outlives calls to the other three.
Buffers<32> g_ortho32, g_persp32;
Buffers<40> g_ortho40, g_persp40;

// Filled by raw byte copy, so field order and packing must match the vertex records. The first 32
// bytes end at v; the 40-byte form adds u2 and v2.
struct V {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v, u2, v2;
};

template <int Size>
V load(const unsigned char* p) {
  // Zeroed first because a 32-byte record leaves u2 and v2 unwritten.
  V r{};
  std::memcpy(&r, p, Size);
  return r;
}

// Signed distance-like inside tests: > 0 strictly inside, 0 on, < 0 outside.
float inside(int bit, const V& p, float s, bool persp, float nearz, float farz) {
  const float lo = persp ? nearz : 0.0f, hi = persp ? farz : 1.0f;
  // In perspective the side planes widen with depth. With s = 1, a point at z = 5, x = 4 gives 5 -
  // 4 = 1 for the right side, so it is inside.
  const float e = persp ? s * p.z : s;
  switch (bit) {
    case 0x01: return p.z - lo;
    case 0x02: return hi - p.z;
    case 0x04: return e - p.y;
    case 0x08: return e + p.y;
    case 0x10: return e + p.x;
    default: return e - p.x;
  }
}

// Cuts the edge from pp to cp, where t is 0 at pp and 1 at cp. The caller passes only edges whose
// ends lie strictly on opposite sides, which keeps the divisors below away from zero.
template <int Size>
void intersect(int bit, const unsigned char* pp, const unsigned char* cp, unsigned char* outp,
               float s, bool persp, float nearz, float farz, int hasD, int hasS, int hasUV,
               int hasUV2) {
  const V p = load<Size>(pp), c = load<Size>(cp);
  V n = load<Size>(outp);  // keeps what the slot held for unflagged attributes
  float t;
  if (!persp) {
    switch (bit) {
      // The clipped coordinate is set to the plane's own value rather than interpolated, so
      // rounding cannot leave it just off the plane. With p.z = -1 and c.z = 3, t = -1 / -4 =
      // 0.25.
      case 0x01: t = p.z / (p.z - c.z); n.z = 0; break;
      case 0x02: t = (p.z - 1) / (p.z - c.z); n.z = 1; break;
      case 0x04: t = (p.y - s) / (p.y - c.y); n.y = s; break;
      case 0x08: t = (p.y + s) / (p.y - c.y); n.y = -s; break;
      case 0x10: t = (p.x + s) / (p.x - c.x); n.x = -s; break;
      default: t = (p.x - s) / (p.x - c.x); n.x = s; break;
    }
    // Relies on the bit order (z planes, then y, then x) to interpolate just the two coordinates
    // not already set above.
    if (bit <= 0x02) {
      n.x = p.x + (c.x - p.x) * t;
      n.y = p.y + (c.y - p.y) * t;
    } else if (bit <= 0x08) {
      n.x = p.x + (c.x - p.x) * t;
      n.z = p.z + (c.z - p.z) * t;
    } else {
      n.y = p.y + (c.y - p.y) * t;
      n.z = p.z + (c.z - p.z) * t;
    }
    n.rhw = 1.0f;
  } else {
    switch (bit) {
      case 0x01: t = (nearz - p.z) / (c.z - p.z); break;
      case 0x02: t = (farz - p.z) / (c.z - p.z); break;
      // Solves y = s z along the edge. With s = 1, p at y 0, z 2 and c at y 6, z 4, t = 2 / (6 -
      // 2) = 0.5, which gives y = z = 3.
      case 0x04: t = (s * p.z - p.y) / ((c.y - p.y) - (c.z - p.z) * s); break;
      case 0x08: t = (s * p.z + p.y) / ((p.y - c.y) + (p.z - c.z) * s); break;
      case 0x10: t = (s * p.z + p.x) / ((p.x - c.x) + (p.z - c.z) * s); break;
      default: t = (s * p.z - p.x) / ((c.x - p.x) - (c.z - p.z) * s); break;
    }
    if (bit <= 0x02) {
      n.z = bit == 0x01 ? nearz : farz;
      n.x = p.x + (c.x - p.x) * t;
      n.y = p.y + (c.y - p.y) * t;
    } else {
      // Depth must be found first, since the clipped side coordinate is derived from it.
      n.z = p.z + (c.z - p.z) * t;
      if (bit == 0x04) n.y = s * n.z;
      if (bit == 0x08) n.y = -s * n.z;
      if (bit == 0x10) n.x = -s * n.z;
      if (bit == 0x20) n.x = s * n.z;
      if (bit <= 0x08) {
        n.x = p.x + (c.x - p.x) * t;
      } else {
        n.y = p.y + (c.y - p.y) * t;
      }
    }
    // Recomputed from the new depth, because 1/z does not vary linearly along the edge.
    n.rhw = 1.0f / n.z;
  }
  // Plain linear steps are right in perspective too, since the positions have not been divided by
  // depth yet.
  if (hasUV) {
    n.u = p.u + (c.u - p.u) * t;
    n.v = p.v + (c.v - p.v) * t;
  }
  if (Size == 40 && hasUV2) {
    n.u2 = p.u2 + (c.u2 - p.u2) * t;
    n.v2 = p.v2 + (c.v2 - p.v2) * t;
  }
  if (hasD) n.diffuse = CLIPPER_lerpcolour(p.diffuse, c.diffuse, t);
  if (hasS) n.specular = CLIPPER_lerpcolour(p.specular, c.specular, t);
  std::memcpy(outp, &n, Size);
}

// Sutherland-Hodgman clipping: each flagged plane in turn cuts the polygon left by the pass
// before. The result can have 0 vertices, or 1 or 2 when a triangle only touches a plane from
// outside, so callers must check the count.
template <int Size, bool Persp>
void clip(Buffers<Size>& buf, int i0, int i1, int i2, int planes, float s, const void* vertices,
          int hasD, int hasS, int hasUV, int hasUV2, float nearz, float farz, void** outVertices,
          uint32_t* outCount) {
  const unsigned char* in = static_cast<const unsigned char*>(vertices);
  unsigned char* cur = buf.a;
  unsigned char* other = buf.b;
  // The corners are copied, so the caller's vertex buffer is never written.
  std::memcpy(cur, in + static_cast<long>(i0) * Size, Size);
  std::memcpy(cur + Size, in + static_cast<long>(i1) * Size, Size);
  std::memcpy(cur + 2 * Size, in + static_cast<long>(i2) * Size, Size);
  uint32_t n = 3;
  if (Size == 32) hasUV2 = 0;
  for (int bit = 0x01; bit <= 0x20; bit <<= 1) {
    if (!(planes & bit) || n == 0) continue;
    uint32_t m = 0;
    for (uint32_t k = 0; k < n; ++k) {
      // Adding n before subtracting 1 avoids unsigned wrap: for k = 0, n = 3 this picks vertex 2,
      // the edge that closes the polygon.
      const unsigned char* pv = cur + ((k + n - 1) % n) * Size;
      const unsigned char* cv = cur + k * Size;
      const float dp = inside(bit, load<Size>(pv), s, Persp, nearz, farz);
      const float dc = inside(bit, load<Size>(cv), s, Persp, nearz, farz);
      // A convex polygon gains at most one vertex per pass; the slot guard
      // keeps a degenerate input from running past the buffer.
      if (dc > 0) {
        // Entering edge: the cut point goes out before the current vertex to keep the winding.
        // When dp is 0 the previous vertex already lies on the plane and was kept, so no cut is
        // added.
        if (dp < 0 && m < kSlots)
          intersect<Size>(bit, pv, cv, other + m++ * Size, s, Persp, nearz, farz, hasD, hasS,
                          hasUV, hasUV2);
        if (m < kSlots) std::memcpy(other + m++ * Size, cv, Size);
      } else if (dc == 0) {
        if (m < kSlots) std::memcpy(other + m++ * Size, cv, Size);
      } else if (dp > 0 && m < kSlots) {
        // Leaving edge: only the cut point is kept. A triangle with one corner outside thus
        // becomes 2 corners plus 2 cuts, 4 vertices.
        intersect<Size>(bit, pv, cv, other + m++ * Size, s, Persp, nearz, farz, hasD, hasS, hasUV,
                        hasUV2);
      }
    }
    // After the swap cur holds the newest polygon, so the returned pointer may be either half.
    std::swap(cur, other);
    n = m;
  }
  *outVertices = cur;
  *outCount = n;
}

}  // namespace

uint32_t CLIPPER_lerpcolour(uint32_t prev, uint32_t cur, float t) {
  // Nearest integer by adding 1.5 * 2^23: the sum's low bits are the
  // rounded value (ties to even), with no float-to-integer conversion.
  const float magic = 12582912.0f;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t a = static_cast<int32_t>((prev >> shift) & 0xff);
    const int32_t b = static_cast<int32_t>((cur >> shift) & 0xff);
    // The extra half in 1.5 * 2^23 keeps negative steps in the same exponent, where floats are
    // exactly 1 apart.
    const float sv = t * static_cast<float>(b - a) + magic;
    uint32_t bits;
    std::memcpy(&bits, &sv, sizeof bits);
    // 0x4B400000 is the bit pattern of magic, so the difference is the signed step. From 10 to 20
    // at t = 0.25, 2.5 rounds to 2 and the channel becomes 12.
    const int32_t step = static_cast<int32_t>(bits - 0x4B400000u);
    // The mask wraps rather than clamps; t within 0..1 keeps the sum between the two channel
    // values.
    out |= (static_cast<uint32_t>(a + step) & 0xffu) << shift;
  }
  return out;
}

// The depth arguments are ignored, as the box is fixed at 0..1, and hasUV2 has no effect on this
// vertex size.
void ClipTriangle32(int i0, int i1, int i2, int planes, float s, const void* vertices, int hasD,
                    int hasS, int hasUV, int hasUV2, float, float, void** outVertices,
                    uint32_t* outCount) {
  clip<32, false>(g_ortho32, i0, i1, i2, planes, s, vertices, hasD, hasS, hasUV, hasUV2, 0.0f,
                  1.0f, outVertices, outCount);
}

void ClipTriangle32Perspective(int i0, int i1, int i2, int planes, float s, const void* vertices,
                               int hasD, int hasS, int hasUV, int hasUV2, float nearz, float farz,
                               void** outVertices, uint32_t* outCount) {
  clip<32, true>(g_persp32, i0, i1, i2, planes, s, vertices, hasD, hasS, hasUV, hasUV2, nearz,
                 farz, outVertices, outCount);
}

void ClipTriangle40(int i0, int i1, int i2, int planes, float s, const void* vertices, int hasD,
                    int hasS, int hasUV, int hasUV2, float, float, void** outVertices,
                    uint32_t* outCount) {
  clip<40, false>(g_ortho40, i0, i1, i2, planes, s, vertices, hasD, hasS, hasUV, hasUV2, 0.0f,
                  1.0f, outVertices, outCount);
}

// The one perspective form that also interpolates the second UV pair.
void ClipTriangle40Perspective(int i0, int i1, int i2, int planes, float s, const void* vertices,
                               int hasD, int hasS, int hasUV, int hasUV2, float nearz, float farz,
                               void** outVertices, uint32_t* outCount) {
  clip<40, true>(g_persp40, i0, i1, i2, planes, s, vertices, hasD, hasS, hasUV, hasUV2, nearz,
                 farz, outVertices, outCount);
}
