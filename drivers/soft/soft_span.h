// Fast span loops of the software rasterizer (see Raster::kFast in
// soft_raster.h); soft_span.cpp instantiates them.  Each one does, pixel
// for pixel, the arithmetic of the general loop (Raster::Spans<Pixel> and Raster::Plot) for the states
// its kind fixes, with the channels of a pixel held side by side in SSE2
// registers: the attribute steps, the colour conversion, the bilinear
// weights, the stages, specular, fog and the blend are the same operations
// on the same numbers, four channels at a time (and most kinds four pixels
// a pass), so the results are identical.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

#include "drivers/soft/soft_fill.h"
#include "drivers/soft/soft_raster.h"
#include "drivers/soft/soft_texel.h"

namespace soft {
namespace {

constexpr int64_t kSub = 8, kOne = 1 << kSub;

// Floor of x / d for d > 0.
inline int64_t FloorDiv(int64_t x, int64_t d) {
  int64_t q = x / d;
  if (x % d != 0 && x < 0) --q;
  return q;
}

// The pixels of each row inside the three edges, walked from row to row
// without division.  For an edge E(x) = e + a * (x - px0) (a = A * step):
// a > 0 bounds the row on the left at px0 + n, n the least whole number with
// e + a * n >= 0; a < 0 bounds it on the right at px0 + n, n the greatest
// such number; a == 0 keeps the row or empties it.  n is kept with the
// remainder r = e + a * n (0 <= r < |a|) and stepped by the whole and
// fractional parts of the change of e per row, as a line is drawn.
struct EdgeWalk {
  int64_t a[3], n[3], r[3], q[3], f[3];
  int64_t e0[3];  // for a == 0: the edge value itself
  EdgeWalk(const Raster::TriSetup& t, int64_t px0, int64_t py) {
    const int64_t sy = (py << kSub) + kOne / 2, sx0 = (px0 << kSub) + kOne / 2;
    for (int i = 0; i < 3; ++i) {
      const int64_t e = t.A[i] * sx0 + t.B[i] * sy + t.C[i];
      const int64_t de = t.B[i] * kOne;  // change of e from row to row
      a[i] = t.A[i] * kOne;
      e0[i] = e;
      n[i] = r[i] = q[i] = f[i] = 0;
      if (a[i] > 0) {
        n[i] = -FloorDiv(e, a[i]);  // ceil(-e / a)
        r[i] = e + a[i] * n[i];
        q[i] = -FloorDiv(de, a[i]);
        f[i] = de + a[i] * q[i];  // in [0, a)
      } else if (a[i] < 0) {
        n[i] = FloorDiv(e, -a[i]);
        r[i] = e + a[i] * n[i];
        q[i] = FloorDiv(de, -a[i]);
        f[i] = de + a[i] * q[i];  // in [0, -a)
      } else {
        q[i] = de;
      }
    }
  }
  // The row's first and last pixel (lo > hi: none).
  void Row(int64_t px0, int64_t* lo, int64_t* hi) const {
    *lo = std::numeric_limits<int64_t>::min();
    *hi = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < 3; ++i) {
      if (a[i] > 0)
        *lo = std::max(*lo, px0 + n[i]);
      else if (a[i] < 0)
        *hi = std::min(*hi, px0 + n[i]);
      else if (e0[i] < 0)
        *hi = std::numeric_limits<int64_t>::min();
    }
  }
  void Next() {
    for (int i = 0; i < 3; ++i) {
      if (a[i] > 0) {
        n[i] += q[i];
        r[i] += f[i];
        if (r[i] >= a[i]) {
          r[i] -= a[i];
          --n[i];
        }
      } else if (a[i] < 0) {
        n[i] += q[i];
        r[i] += f[i];
        if (r[i] >= -a[i]) {
          r[i] += a[i];
          ++n[i];
        }
      } else {
        e0[i] += q[i];
      }
    }
  }
};

// Colour channels (as floats) to whole numbers 0..255: rounded, with
// anything below zero or not a number as 0 and anything from 255 up as 255.
inline __m128i Channels(__m128 f) {
  const __m128 pinned = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(_mm_add_ps(pinned, _mm_set1_ps(0.5f)));
}

// a * b / 255 rounded, per 16-bit lane (a, b <= 255).
inline __m128i Mul255x(__m128i a, __m128i b) {
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// A blend factor for 16-bit channels: source colour c, destination d and
// source alpha a (in every lane of its pixel).
inline __m128i Factor(int32_t f, __m128i c, __m128i d, __m128i a) {
  const __m128i k255 = _mm_set1_epi16(255);
  switch (f) {
    case QBLEND_ONE:
    case QBLEND_DSTALPHA: return k255;  // the page is opaque
    case QBLEND_SRCCOLOUR: return c;
    case QBLEND_INVSRCCOLOUR: return _mm_sub_epi16(k255, c);
    case QBLEND_DSTCOLOUR: return d;
    case QBLEND_INVDSTCOLOUR: return _mm_sub_epi16(k255, d);
    case QBLEND_INVSRCALPHA: return _mm_sub_epi16(k255, a);
    case QBLEND_SRCALPHA: return a;
    default: return _mm_setzero_si128();  // QBLEND_ZERO, QBLEND_INVDSTALPHA
  }
}

// c blended over d by the factors sf and df, each product rounded; a sum
// past 255 is pinned by the pack to bytes that follows.  `over` is source
// alpha over inverse source alpha.
inline __m128i Blend(__m128i c, __m128i d, __m128i a, int32_t sf, int32_t df, bool over) {
  const __m128i k255 = _mm_set1_epi16(255);
  if (over) return _mm_add_epi16(Mul255x(c, a), Mul255x(d, _mm_sub_epi16(k255, a)));
  return _mm_add_epi16(Mul255x(c, Factor(sf, c, d, a)), Mul255x(d, Factor(df, c, d, a)));
}

// A texture stage's operation on texel t and current colour c (16-bit
// channels of one pixel, or of two side by side; diffuse: the interpolated
// colour before the stages).  The alpha is always modulated; the colours by the operation,
// pinned to 0..255.
inline __m128i Stage(int32_t op, __m128i t, __m128i c, __m128i diffuse) {
  if (op == QOP_OFF || op == QOP_CURRENT) return c;
  if (op == QOP_TEXTURE) return t;
  const __m128i mod = Mul255x(t, c);
  if (op == QOP_MODULATE) return mod;
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  __m128i rgb;
  switch (op) {
    case QOP_ADD: rgb = _mm_add_epi16(t, c); break;
    case QOP_MODULATE2X: rgb = _mm_add_epi16(mod, mod); break;
    case QOP_ADDSIGNED: rgb = _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(t, c), _mm_set1_epi16(128)), zero); break;
    case QOP_BLENDTEXTUREALPHA:
    case QOP_BLENDDIFFUSEALPHA: {
      const __m128i a = _mm_shufflehi_epi16(
          _mm_shufflelo_epi16(op == QOP_BLENDTEXTUREALPHA ? t : diffuse, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
      rgb = _mm_add_epi16(Mul255x(t, a), Mul255x(c, _mm_sub_epi16(k255, a)));
      break;
    }
    default: rgb = mod; break;
  }
  rgb = _mm_min_epi16(rgb, k255);
  const __m128i alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  return _mm_or_si128(_mm_and_si128(alpha, mod), _mm_andnot_si128(alpha, rgb));
}

inline __m128i Widen(uint32_t argb) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(argb)), _mm_setzero_si128()); }
inline uint32_t Narrow(__m128i c16) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(c16, c16)));
}

// One texture level as the span loop samples it.
struct Level {
  const uint32_t* tx;
  int32_t w, h;
  float fw, fh;
  bool wu, wv;
};

// A texel as 16-bit channels (b, g, r, a in lanes 0..3).
inline __m128i Nearest(const Level& l, float u, float v) {
  const float fu = u * l.fw, fv = v * l.fh;
  if (!(std::fabs(fu) < 1e8f && std::fabs(fv) < 1e8f)) return Widen(l.tx[0]);
  const int32_t ix = Wrap(FloorInt(fu), l.w, l.wu), iy = Wrap(FloorInt(fv), l.h, l.wv);
  return Widen(l.tx[iy * l.w + ix]);
}

inline uint32_t NearestTexel(const Level& l, float u, float v) {
  const float fu = u * l.fw, fv = v * l.fh;
  if (!(std::fabs(fu) < 1e8f && std::fabs(fv) < 1e8f)) return l.tx[0];
  const int32_t ix = Wrap(FloorInt(fu), l.w, l.wu), iy = Wrap(FloorInt(fv), l.h, l.wv);
  return l.tx[iy * l.w + ix];
}

__attribute__((always_inline)) inline __m128i Bilinear(const Level& l, float u, float v) {
  const float fu = u * l.fw, fv = v * l.fh;
  if (!(std::fabs(fu) < 1e8f && std::fabs(fv) < 1e8f)) return Widen(l.tx[0]);
  const float fx = fu - 0.5f, fy = fv - 0.5f;
  const int32_t x0 = FloorInt(fx), y0 = FloorInt(fy);
  const int32_t ax = static_cast<int32_t>(static_cast<uint32_t>((fx - static_cast<float>(x0)) * 256.0f));
  const int32_t ay = static_cast<int32_t>(static_cast<uint32_t>((fy - static_cast<float>(y0)) * 256.0f));
  int32_t xa, xb, ya, yb;
  if (x0 >= 0 && x0 + 1 < l.w) {
    xa = x0;
    xb = x0 + 1;
  } else {
    xa = Wrap(x0, l.w, l.wu);
    xb = Wrap(x0 + 1, l.w, l.wu);
  }
  if (y0 >= 0 && y0 + 1 < l.h) {
    ya = y0 * l.w;
    yb = ya + l.w;
  } else {
    ya = Wrap(y0, l.h, l.wv) * l.w;
    yb = Wrap(y0 + 1, l.h, l.wv) * l.w;
  }
  const __m128i zero = _mm_setzero_si128();
  // Left texels of both rows, right texels of both rows (16-bit channels).
  const __m128i left = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(l.tx[ya + xa])),
                         _mm_cvtsi32_si128(static_cast<int32_t>(l.tx[yb + xa]))),
      zero);
  const __m128i right = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(l.tx[ya + xb])),
                         _mm_cvtsi32_si128(static_cast<int32_t>(l.tx[yb + xb]))),
      zero);
  // (a * (256 - w) + b * w) >> 8 per channel: every sum fits in 16 bits.
  const __m128i wx = _mm_set1_epi16(static_cast<int16_t>(ax));
  const __m128i iwx = _mm_set1_epi16(static_cast<int16_t>(256 - ax));
  const __m128i rows =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, iwx), _mm_mullo_epi16(right, wx)), 8);
  const __m128i bottom = _mm_srli_si128(rows, 8);
  const __m128i wy = _mm_set1_epi16(static_cast<int16_t>(ay));
  const __m128i iwy = _mm_set1_epi16(static_cast<int16_t>(256 - ay));
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, iwy), _mm_mullo_epi16(bottom, wy)), 8);
}

inline uint32_t Read565(uint16_t v) {
  const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return 0xff000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
inline uint32_t ReadPage(const uint16_t* p) { return Read565(*p); }
inline uint32_t ReadPage(const uint32_t* p) { return *p | 0xff000000u; }
inline void WritePage(uint16_t* p, uint32_t c) {
  *p = static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}
inline void WritePage(uint32_t* p, uint32_t c) { *p = c | 0xff000000u; }

// Four pixels at a time, as ARGB words (the reads opaque); the stores only
// of the pixels whose bits are set in pass.
inline __m128i ReadPage4(const uint32_t* p) {
  return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(static_cast<int32_t>(0xff000000u)));
}
inline __m128i ReadPage4(const uint16_t* p) {
  const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 11), _mm_set1_epi32(31));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(63));
  const __m128i b = _mm_and_si128(v, _mm_set1_epi32(31));
  const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
  const __m128i g8 = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
  const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
  return _mm_or_si128(_mm_or_si128(_mm_set1_epi32(static_cast<int32_t>(0xff000000u)), _mm_slli_epi32(r8, 16)),
                      _mm_or_si128(_mm_slli_epi32(g8, 8), b8));
}
inline void WritePage4(uint32_t* p, __m128i argb, int pass) {
  argb = _mm_or_si128(argb, _mm_set1_epi32(static_cast<int32_t>(0xff000000u)));
  if (pass == 15) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), argb);
    return;
  }
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), argb);
  for (int k = 0; k < 4; ++k)
    if (pass >> k & 1) p[k] = w[k];
}
inline void WritePage4(uint16_t* p, __m128i argb, int pass) {
  const __m128i b = _mm_and_si128(_mm_srli_epi32(argb, 3), _mm_set1_epi32(0x1f));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(argb, 5), _mm_set1_epi32(0x7e0));
  const __m128i r = _mm_and_si128(_mm_srli_epi32(argb, 8), _mm_set1_epi32(0xf800));
  // The low halves, sign-extended so that the signed pack keeps them.
  const __m128i w32 = _mm_srai_epi32(_mm_slli_epi32(_mm_or_si128(_mm_or_si128(r, g), b), 16), 16);
  const __m128i w16 = _mm_packs_epi32(w32, w32);
  if (pass == 15) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), w16);
    return;
  }
  alignas(16) uint16_t w[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), w16);
  for (int k = 0; k < 4; ++k)
    if (pass >> k & 1) p[k] = w[k];
}

inline void Fill(uint32_t* p, size_t n, uint32_t v) { Fill32(p, n, v); }
inline void Fill(uint16_t* p, size_t n, uint16_t v) { Fill16(p, n, v); }

// The fog's weight of the pixel's own colour, 0..255, from its depth z
// (the linear formula) or its rhw (the exponential ones).
__attribute__((always_inline)) inline int32_t FogLevel(int32_t formula, float fogstart, float fogend, float density, float z, float rhw) {
  float f;
  if (formula == QFOG_LINEAR) {
    f = fogend != fogstart ? (fogend - z) / (fogend - fogstart) : 1.0f;
  } else {
    const float w = rhw != 0 ? 1.0f / rhw : 0.0f;
    const float e = density * w;
    f = std::exp(formula == QFOG_EXP ? -e : -(e * e));
  }
  f = f > 0 ? (f < 1 ? f : 1) : 0;  // not-a-number fogs fully
  return static_cast<int32_t>(f * 255.0f + 0.5f);
}

// c (one pixel or two side by side) mixed with the fog colour (fogc, in
// both halves) by the weights in level; the alpha is kept.
inline __m128i FogMix(__m128i c, __m128i level, __m128i fogc) {
  const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  const __m128i fogged = _mm_add_epi16(Mul255x(c, level), Mul255x(fogc, _mm_sub_epi16(_mm_set1_epi16(255), level)));
  return _mm_or_si128(_mm_and_si128(rgb, fogged), _mm_andnot_si128(rgb, c));
}

// Two texels blended by a mip weight: (a (256 - w) + b w + 128) >> 8 per
// channel (fits in 16 bits).
inline __m128i MipMix(__m128i a, __m128i b, __m128i iw, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, iw), _mm_mullo_epi16(b, w)), _mm_set1_epi16(128)),
                        8);
}

// A texture level as the four-pixel pass addresses it: masks for wrapping
// over a power of two (x + 1 < w is x < w - 1) and the row step.
struct Level4 {
  Level l;
  bool pow2u, pow2v;
  __m128i umask, vmask, rowstep;
};
inline Level4 Prepare4(const Level& l) {
  Level4 q;
  q.l = l;
  q.pow2u = l.wu && (l.w & (l.w - 1)) == 0;
  q.pow2v = l.wv && (l.h & (l.h - 1)) == 0;
  q.umask = _mm_set1_epi32(l.w - 1);
  q.vmask = _mm_set1_epi32(l.h - 1);
  q.rowstep = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(l.w) << 16) | 1u));
  return q;
}

// The texels of four pixels at (U, V) (one pixel a lane), nearest or
// bilinear, as Nearest and Bilinear find them: 16-bit channels of pixels
// 0 and 1 in texel[0], 2 and 3 in texel[1].
template <bool kB>
__attribute__((always_inline)) inline void Texels4(const Level4& q, __m128 U, __m128 V, __m128i texel[2]) {
  const Level& lev = q.l;
  const __m128i zero = _mm_setzero_si128();
  const __m128 fu = _mm_mul_ps(U, _mm_set1_ps(lev.fw)), fv = _mm_mul_ps(V, _mm_set1_ps(lev.fh));
  // |f| < 1e8 (false for not-a-number): else the texel is the first.
  const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), big = _mm_set1_ps(1e8f);
  const int inrange = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(fu, abs), big),
                                                 _mm_cmplt_ps(_mm_and_ps(fv, abs), big)));
  const __m128 fx = kB ? _mm_sub_ps(fu, _mm_set1_ps(0.5f)) : fu;
  const __m128 fy = kB ? _mm_sub_ps(fv, _mm_set1_ps(0.5f)) : fv;
  // Floor: truncate, then one less where that went up.
  __m128i x0 = _mm_cvttps_epi32(fx), y0 = _mm_cvttps_epi32(fy);
  x0 = _mm_add_epi32(x0, _mm_castps_si128(_mm_cmplt_ps(fx, _mm_cvtepi32_ps(x0))));
  y0 = _mm_add_epi32(y0, _mm_castps_si128(_mm_cmplt_ps(fy, _mm_cvtepi32_ps(y0))));
  alignas(16) int32_t xs[4], ys[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
  _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
  // Built in registers (a wide load of four narrow stores would wait).
  auto words = [](const uint32_t* w) {
    return _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(w[0])), _mm_cvtsi32_si128(static_cast<int32_t>(w[1]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(w[2])), _mm_cvtsi32_si128(static_cast<int32_t>(w[3]))));
  };
  if constexpr (kB) {
    const __m128i one = _mm_set1_epi32(1), minus1 = _mm_set1_epi32(-1);
    const __m128 k256 = _mm_set1_ps(256.0f);
    __m128i ax = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fx, _mm_cvtepi32_ps(x0)), k256));
    __m128i ay = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fy, _mm_cvtepi32_ps(y0)), k256));
    uint32_t tl[4], tr[4], bl[4], br[4];
    // The four texel addresses side by side when every column and row
    // either wraps over a power of two or lies inside the level, as Wrap
    // finds them; else lane by lane.
    bool side = inrange == 15;
    __m128i xa = x0, xb = _mm_add_epi32(x0, one), ya = y0, yb = _mm_add_epi32(y0, one);
    if (side) {
      if (q.pow2u) {
        xa = _mm_and_si128(xa, q.umask);
        xb = _mm_and_si128(xb, q.umask);
      } else {
        side = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi32(x0, minus1), _mm_cmplt_epi32(x0, q.umask))) == 0xffff;
      }
      if (q.pow2v) {
        ya = _mm_and_si128(ya, q.vmask);
        yb = _mm_and_si128(yb, q.vmask);
      } else {
        side = side && _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi32(y0, minus1), _mm_cmplt_epi32(y0, q.vmask))) == 0xffff;
      }
    }
    if (side) {
      // y * w + x in one multiply-add of 16-bit halves (both below 4097).
      alignas(16) int32_t itl[4], itr[4], ibl[4], ibr[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(itl), _mm_madd_epi16(_mm_or_si128(xa, _mm_slli_epi32(ya, 16)), q.rowstep));
      _mm_store_si128(reinterpret_cast<__m128i*>(itr), _mm_madd_epi16(_mm_or_si128(xb, _mm_slli_epi32(ya, 16)), q.rowstep));
      _mm_store_si128(reinterpret_cast<__m128i*>(ibl), _mm_madd_epi16(_mm_or_si128(xa, _mm_slli_epi32(yb, 16)), q.rowstep));
      _mm_store_si128(reinterpret_cast<__m128i*>(ibr), _mm_madd_epi16(_mm_or_si128(xb, _mm_slli_epi32(yb, 16)), q.rowstep));
      for (int k = 0; k < 4; ++k) {
        tl[k] = lev.tx[itl[k]];
        tr[k] = lev.tx[itr[k]];
        bl[k] = lev.tx[ibl[k]];
        br[k] = lev.tx[ibr[k]];
      }
    } else {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        if (!(inrange >> k & 1)) {
          tl[k] = tr[k] = bl[k] = br[k] = lev.tx[0];
          continue;
        }
        int32_t xa1, xb1, ya1, yb1;
        if (xs[k] >= 0 && xs[k] + 1 < lev.w) {
          xa1 = xs[k];
          xb1 = xa1 + 1;
        } else {
          xa1 = Wrap(xs[k], lev.w, lev.wu);
          xb1 = Wrap(xs[k] + 1, lev.w, lev.wu);
        }
        if (ys[k] >= 0 && ys[k] + 1 < lev.h) {
          ya1 = ys[k] * lev.w;
          yb1 = ya1 + lev.w;
        } else {
          ya1 = Wrap(ys[k], lev.h, lev.wv) * lev.w;
          yb1 = Wrap(ys[k] + 1, lev.h, lev.wv) * lev.w;
        }
        tl[k] = lev.tx[ya1 + xa1];
        tr[k] = lev.tx[ya1 + xb1];
        bl[k] = lev.tx[yb1 + xa1];
        br[k] = lev.tx[yb1 + xb1];
      }
    }
    // Lanes with the first texel weigh nothing (any weight gives it back).
    const __m128i inmask = _mm_setr_epi32(-(inrange & 1), -(inrange >> 1 & 1), -(inrange >> 2 & 1), -(inrange >> 3 & 1));
    ax = _mm_and_si128(ax, inmask);
    ay = _mm_and_si128(ay, inmask);
    const __m128i k256i = _mm_set1_epi16(256);
    const __m128i TL = words(tl), TR = words(tr), BL = words(bl), BR = words(br);
    const __m128i ax16 = _mm_packs_epi32(ax, ax), ay16 = _mm_packs_epi32(ay, ay);
    const __m128i axs = _mm_unpacklo_epi16(ax16, ax16), ays = _mm_unpacklo_epi16(ay16, ay16);
    for (int h = 0; h < 2; ++h) {
      const __m128i wx = h ? _mm_unpackhi_epi32(axs, axs) : _mm_unpacklo_epi32(axs, axs);
      const __m128i wy = h ? _mm_unpackhi_epi32(ays, ays) : _mm_unpacklo_epi32(ays, ays);
      const __m128i iwx = _mm_sub_epi16(k256i, wx), iwy = _mm_sub_epi16(k256i, wy);
      auto half = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
      const __m128i top = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(half(TL), iwx), _mm_mullo_epi16(half(TR), wx)), 8);
      const __m128i bottom =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(half(BL), iwx), _mm_mullo_epi16(half(BR), wx)), 8);
      texel[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, iwy), _mm_mullo_epi16(bottom, wy)), 8);
    }
  } else {
    uint32_t tn[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      tn[k] = (inrange >> k & 1) ? lev.tx[Wrap(ys[k], lev.h, lev.wv) * lev.w + Wrap(xs[k], lev.w, lev.wu)] : lev.tx[0];
    const __m128i T = words(tn);
    texel[0] = _mm_unpacklo_epi8(T, zero);
    texel[1] = _mm_unpackhi_epi8(T, zero);
  }
}

// The same, called: for the levels other than the first stage's own (mip
// blending and the second stage), which need not grow every loop.
__attribute__((noinline)) void Texels4Call(bool bilinear, const Level4& q, __m128 U, __m128 V, __m128i texel[2]) {
  if (bilinear)
    Texels4<true>(q, U, V, texel);
  else
    Texels4<false>(q, U, V, texel);
}

}  // namespace

template <typename Pixel, uint32_t K>
void Raster::FastSpans(const DrawSetup& d, const TriSetup& t, int64_t row0, int64_t row1) {
  constexpr bool kT = (K & kTex) != 0, kB = (K & kBilinear) != 0, kD = (K & kDepth) != 0,
                 kBl = (K & kBlend) != 0, kX = (K & kExtra) != 0, kS = (K & kStages) != 0;
  const int64_t py0 = std::max(t.py0, row0), py1 = std::min(t.py1, row1);
  const int64_t px0 = t.px0, px1 = t.px1;

  // Colour lanes b, g, r, a are attributes 2, 1, 0, 3; texture lanes u, v
  // are attributes 7, 8.  A lane that is not interpolated keeps its
  // constant (its mask is zero).
  static const int kColour[4] = {2, 1, 0, 3};
  alignas(16) float c0[4], cx[4], cy[4], cconst[4], t0[4] = {}, tx[4] = {}, ty[4] = {}, tconst[4] = {};
  alignas(16) uint32_t cmask[4] = {}, tmask[4] = {};
  for (int i = 0; i < 4; ++i) {
    const int k = kColour[i];
    c0[i] = t.a0[k];
    cx[i] = t.ax[k];
    cy[i] = t.ay[k];
    cconst[i] = t.attr[k];
  }
  // Texture lanes: u, v of the first stage, then u, v of the second.
  for (int i = 0; i < 4; ++i) {
    t0[i] = t.a0[7 + i];
    tx[i] = t.ax[7 + i];
    ty[i] = t.ay[7 + i];
    tconst[i] = t.attr[7 + i];
  }
  // Specular lanes b, g, r are attributes 6, 5, 4; its alpha lane is 0.
  alignas(16) float s0[4] = {}, sx[4] = {}, sy[4] = {}, sconst[4] = {};
  alignas(16) uint32_t smask[4] = {};
  for (int i = 0; i < 3; ++i) {
    const int k = 6 - i;
    s0[i] = t.a0[k];
    sx[i] = t.ax[k];
    sy[i] = t.ay[k];
    sconst[i] = t.attr[k];
  }
  for (int j = 0; j < t.na; ++j) {
    const int k = t.act[j];
    for (int i = 0; i < 4; ++i)
      if (kColour[i] == k) cmask[i] = ~0u;
    if (k >= 7 && k <= 10) tmask[k - 7] = ~0u;
    if (k >= 4 && k <= 6) smask[6 - k] = ~0u;
  }
  const __m128 vsx = _mm_load_ps(sx), vsc = _mm_load_ps(sconst);
  const __m128 vsm = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(smask)));
  // The states of the extra kinds, read once.
  const bool spec = kX && d.specular, fog = kX && d.fog, keyed = kX && kT && d.colourkey;
  const int32_t aref = kX && !t.opaque ? d.alpharef : 0;  // an opaque triangle passes
  const uint32_t key = d.key_rgb;
  const int32_t formula = d.fogformula;
  const float fogstart = d.fogstart, fogend = d.fogend, density = d.fogdensity;
  const __m128i fogc = Widen(d.fogcolour);
  const __m128 vcx = _mm_load_ps(cx), vcc = _mm_load_ps(cconst), vtx = _mm_load_ps(tx),
               vtc = _mm_load_ps(tconst);
  const __m128 vcm = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(cmask)));
  const __m128 vtm = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(tmask)));

  Level lev{};
  if constexpr (kT) {
    const Texture& tex = *d.tex[0];
    const int32_t l = t.lod[0];
    lev.tx = tex.texels.data() + tex.offset[l];
    lev.w = tex.lw[l];
    lev.h = tex.lh[l];
    lev.fw = static_cast<float>(lev.w);
    lev.fh = static_cast<float>(lev.h);
    lev.wu = d.stage[0].wrapu || d.stage[0].tile;
    lev.wv = d.stage[0].wrapv || d.stage[0].tile;
  }
  // The stages' extras: the next level for mip blending, and the second
  // stage's texture level.
  Level lev2{}, lev1{}, lev12{};
  bool mip = false, second = false, filter1 = false, mip1 = false;
  int32_t mipw = 0, mipw1 = 0;
  const int32_t op0 = d.stage[0].op, op1 = d.stage[1].op;
  auto level = [](const Texture& tex, int32_t l, const StageState& st) {
    Level v{};
    v.tx = tex.texels.data() + tex.offset[l];
    v.w = tex.lw[l];
    v.h = tex.lh[l];
    v.fw = static_cast<float>(v.w);
    v.fh = static_cast<float>(v.h);
    v.wu = st.wrapu || st.tile;
    v.wv = st.wrapv || st.tile;
    return v;
  };
  if constexpr (kS) {
    const Texture& tex = *d.tex[0];
    mip = d.stage[0].mipfilter >= 2 && t.lod[0] < tex.levels && t.lodfrac[0] > 0;
    if (mip) {
      lev2 = level(tex, t.lod[0] + 1, d.stage[0]);
      mipw = static_cast<int32_t>(t.lodfrac[0] * 256.0f);
    }
    second = d.use_stage[1] && d.tex[1];
    if (second) {
      const Texture& tex1 = *d.tex[1];
      lev1 = level(tex1, t.lod[1], d.stage[1]);
      filter1 = d.stage[1].filter != 0;
      mip1 = d.stage[1].mipfilter >= 2 && t.lod[1] < tex1.levels && t.lodfrac[1] > 0;
      if (mip1) {
        lev12 = level(tex1, t.lod[1] + 1, d.stage[1]);
        mipw1 = static_cast<int32_t>(t.lodfrac[1] * 256.0f);
      }
    }
  }
  const __m128i vmipw = _mm_set1_epi16(static_cast<int16_t>(mipw)),
                vmipiw = _mm_set1_epi16(static_cast<int16_t>(256 - mipw));
  const __m128i vmipw1 = _mm_set1_epi16(static_cast<int16_t>(mipw1)),
                vmipiw1 = _mm_set1_epi16(static_cast<int16_t>(256 - mipw1));
  const float bias = d.depthbias;
  const bool zwrite = d.depthwrite != 0;
  const int32_t zfunc = d.depthfunc;
  const int32_t sblend = d.srcblend, dblend = d.dstblend;
  const bool over = sblend == QBLEND_SRCALPHA && dblend == QBLEND_INVSRCALPHA;
  // Factors under which alpha 255 blends to the colour itself (source one,
  // destination zero): four pixels of alpha 255 skip the page's read.
  const bool keeps255 = (sblend == QBLEND_ONE || sblend == QBLEND_SRCALPHA || sblend == QBLEND_DSTALPHA) &&
                        (dblend == QBLEND_ZERO || dblend == QBLEND_INVSRCALPHA || dblend == QBLEND_INVDSTALPHA);
  // Every kind draws four pixels a pass (below), except the fill kind with
  // one colour, which copies its first pixel along the spans, and the
  // colour key: the key drops pixels scattered along a span (about half of
  // a keyed sprite's), which the loop below skips after one nearest texel,
  // faster than four pixels a pass that draw the rest.
  const bool fill = (K & kFill) && t.level;
  const bool quad = !fill && !keyed;
  // The alpha test may drop a pixel after its depth test: its depth is
  // then written only once it is known to be drawn.
  const bool late = aref > 0;
  bool have_word = false;
  Pixel word{};
  const __m128i fogc2 = _mm_unpacklo_epi64(fogc, fogc);

  // For the four-pixel pass: which colour and texture lanes are
  // interpolated, and the texture levels prepared for four texel addresses.
  const int cmode = _mm_movemask_ps(vcm);
  // The first stage's u and v (and the second's, when it draws).
  const bool tfull = (_mm_movemask_ps(vtm) & (second ? 15 : 3)) == (second ? 15 : 3);
  const __m128i cflat32 = Channels(vcc), cflat = _mm_packs_epi32(cflat32, cflat32);
  Level4 lev4{}, lev24{}, lev14{}, lev124{};
  if constexpr (kT) lev4 = Prepare4(lev);
  if constexpr (kS) {
    if (mip) lev24 = Prepare4(lev2);
    if (second) lev14 = Prepare4(lev1);
    if (mip1) lev124 = Prepare4(lev12);
  }

  // One pixel's texturing from its colour and its texture coordinates (u,
  // v of the first stage, then of the second): the texel modulates, or the
  // stages combine their texels (mip levels blended).
  auto texture1 = [&](__m128i cur, const float* uv) __attribute__((always_inline)) {
    __m128i texel = kB ? Bilinear(lev, uv[0], uv[1]) : Nearest(lev, uv[0], uv[1]);
    if constexpr (kS) {
      if (mip) texel = MipMix(texel, kB ? Bilinear(lev2, uv[0], uv[1]) : Nearest(lev2, uv[0], uv[1]), vmipiw, vmipw);
      const __m128i diffuse = cur;
      cur = Stage(op0, texel, cur, diffuse);
      if (second) {
        __m128i texel1 = filter1 ? Bilinear(lev1, uv[2], uv[3]) : Nearest(lev1, uv[2], uv[3]);
        if (mip1)
          texel1 = MipMix(texel1, filter1 ? Bilinear(lev12, uv[2], uv[3]) : Nearest(lev12, uv[2], uv[3]), vmipiw1,
                          vmipw1);
        cur = Stage(op1, texel1, cur, diffuse);
      }
      return cur;
    } else {
      return Mul255x(texel, cur);
    }
  };

  if (py0 > py1) return;
  EdgeWalk edges(t, px0, py0);
  for (int64_t py = py0; py <= py1; ++py, edges.Next()) {
    int64_t lo, hi;
    edges.Row(px0, &lo, &hi);
    lo = std::max(lo, px0);
    hi = std::min(hi, px1);
    if (lo > hi) continue;
    Pixel* row = reinterpret_cast<Pixel*>(d.pixels + static_cast<size_t>(py) * d.pitch);
    if (fill && have_word) {
      Fill(row + lo, static_cast<size_t>(hi - lo + 1), word);
      continue;
    }
    const float fy = static_cast<float>(py) + 0.5f - t.y0;
    const float fx = static_cast<float>(lo) + 0.5f - t.x0;
    const __m128 vfx = _mm_set1_ps(fx), vfy = _mm_set1_ps(fy);
    __m128 cval = _mm_add_ps(_mm_add_ps(_mm_load_ps(c0), _mm_mul_ps(vcx, vfx)), _mm_mul_ps(_mm_load_ps(cy), vfy));
    __m128 tval = _mm_add_ps(_mm_add_ps(_mm_load_ps(t0), _mm_mul_ps(vtx, vfx)), _mm_mul_ps(_mm_load_ps(ty), vfy));
    __m128 sval = _mm_setzero_ps();
    if (spec)
      sval = _mm_add_ps(_mm_add_ps(_mm_load_ps(s0), _mm_mul_ps(vsx, vfx)), _mm_mul_ps(_mm_load_ps(sy), vfy));
    float qq = t.qa0 + t.qax * fx + t.qay * fy;
    float z = t.za0 + t.zax * fx + t.zay * fy;
    float* zrow = kD ? &depth_[static_cast<size_t>(py) * width_] : nullptr;
    int64_t px = lo;
    if (quad) {
      // Four pixels a pass: every attribute steps pixel by pixel as in the
      // loop below (the same sums in the same order), then w, the depth
      // test, the texel addresses, weights, filtering, the stages, the
      // alpha test, specular, fog, the blend and the stores run for the
      // four side by side (the fog's weights pixel by pixel).  When the
      // alpha test is on, the depth test only looks at the stored depths
      // first (a group wholly behind is skipped) and writes them once the
      // pixels are known to be drawn, as the general loop's order has it;
      // the four pixels are different, so nothing else changes.  The usual
      // case ("less or equal", no alpha test) has its own copy.
      // The pass's running values, copied in and back out: the pass is
      // called, and values it stepped through references would go through
      // memory at every step.
      int64_t& px_out = px;
      float &qq_out = qq, &z_out = z;
      __m128 &cval_out = cval, &tval_out = tval, &sval_out = sval;
      auto pass4 = [&](auto usual) {
        constexpr bool kUsual = decltype(usual)::value;
        int64_t px = px_out;
        float qq = qq_out, z = z_out;
        __m128 cval = cval_out, tval = tval_out, sval = sval_out;
        for (; px + 3 <= hi; px += 4) {
          // w, z and the depth test for the four first: q and z step
          // pixel by pixel as below, then divide and compare side by side.
          // (Built in registers: a wide load of four narrow stores would wait.)
          const float q0 = qq, q1 = q0 + t.qax, q2 = q1 + t.qax, q3 = q2 + t.qax;
          const float z0 = z, z1 = z0 + t.zax, z2 = z1 + t.zax, z3 = z2 + t.zax;
          qq = q3 + t.qax;
          z = z3 + t.zax;
          __m128 w4 = _mm_set1_ps(t.wconst);
          if (!t.affine) {
            const __m128 q4 = _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_set_ss(q0), _mm_set_ss(q2)),
                                              _mm_unpacklo_ps(_mm_set_ss(q1), _mm_set_ss(q3)));
            w4 = _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), q4), _mm_cmpneq_ps(q4, _mm_setzero_ps()));  // 1 / q, or 0
          }
          int pass = 15;
          // The depths tested, and those stored before, for a late write.
          __m128 zb4 = _mm_setzero_ps(), stored = zb4;
          if constexpr (kD) {
            float* zp = zrow + px;
            const __m128 z4 = _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_set_ss(z0), _mm_set_ss(z2)),
                                              _mm_unpacklo_ps(_mm_set_ss(z1), _mm_set_ss(z3)));
            zb4 = _mm_add_ps(z4, _mm_set1_ps(bias));
            stored = _mm_loadu_ps(zp);
            if (kUsual || zfunc == QCMP_LESSEQUAL) {
              const __m128 le = _mm_cmple_ps(zb4, stored);  // false for not-a-number
              pass = _mm_movemask_ps(le);
              if (kUsual && zwrite && pass) _mm_storeu_ps(zp, _mm_or_ps(_mm_and_ps(le, zb4), _mm_andnot_ps(le, stored)));
            } else {
              alignas(16) float zbs[4];
              _mm_store_ps(zbs, zb4);
              pass = 0;
              for (int k = 0; k < 4; ++k)
                if (DepthPass(zfunc, zbs[k], zp[k])) {
                  pass |= 1 << k;
                  if (zwrite && !late) zp[k] = zbs[k];
                }
            }
            if (pass == 0) {
              // All four behind: only the steps.
              for (int k = 0; k < 4; ++k) {
                cval = _mm_add_ps(cval, vcx);
                tval = _mm_add_ps(tval, vtx);
                if (spec) sval = _mm_add_ps(sval, vsx);
              }
              continue;
            }
          }
          alignas(16) float ws[4];
          _mm_store_ps(ws, w4);
          const float zk[4] = {z0, z1, z2, z3}, qk[4] = {q0, q1, q2, q3};
          __m128 uv[4], cattr[4], sattr[4];
          __m128i cur[4] = {}, sc[4] = {};
          int32_t fi[4] = {};
          for (int k = 0; k < 4; ++k) {
            const __m128 vw = _mm_set1_ps(ws[k]);
            // Lanes wholly interpolated or wholly constant skip the masks.
            const __m128 cprod = _mm_mul_ps(cval, vw);
            cattr[k] = cmode == 15 ? cprod : _mm_or_ps(_mm_and_ps(vcm, cprod), _mm_andnot_ps(vcm, vcc));
            const __m128 tprod = _mm_mul_ps(tval, vw);
            uv[k] = tfull ? tprod : _mm_or_ps(_mm_and_ps(vtm, tprod), _mm_andnot_ps(vtm, vtc));
            cval = _mm_add_ps(cval, vcx);
            tval = _mm_add_ps(tval, vtx);
            sattr[k] = vsc;
            if (spec) {
              sattr[k] = _mm_or_ps(_mm_and_ps(vsm, _mm_mul_ps(sval, vw)), _mm_andnot_ps(vsm, vsc));
              sval = _mm_add_ps(sval, vsx);
            }
          }
          for (int k = 0; k < 4; ++k) {
            if (!(pass >> k & 1)) continue;
            if (cmode == 0) {
              cur[k] = cflat;
            } else {
              const __m128i c32 = Channels(cattr[k]);
              cur[k] = _mm_packs_epi32(c32, c32);
            }
            if (spec) {
              const __m128i s32 = Channels(sattr[k]);
              sc[k] = _mm_packs_epi32(s32, s32);
            }
            if (fog) fi[k] = FogLevel(formula, fogstart, fogend, density, zk[k], t.affine ? t.q0 : qk[k]);
          }
          if (pass == 0) continue;
          const __m128i k255 = _mm_set1_epi16(255);
          if (const int rest = pass & (pass - 1); (rest & (rest - 1)) == 0) {
            // One or two pixels left (the others behind): each on its own,
            // as the loop below draws it, is cheaper than four.
            for (int k = 0; k < 4; ++k) {
              if (!(pass >> k & 1)) continue;
              __m128i c = cur[k];
              if constexpr (kT) {
                alignas(16) float uvk[4];
                _mm_store_ps(uvk, uv[k]);
                c = texture1(c, uvk);
              }
              if constexpr (!kUsual) {
                if (aref > 0 && _mm_extract_epi16(c, 3) < aref) continue;
                if constexpr (kD) {
                  if (zwrite && late) {
                    alignas(16) float zbs[4];
                    _mm_store_ps(zbs, zb4);
                    zrow[px + k] = zbs[k];
                  }
                }
              }
              if (spec) c = _mm_min_epi16(_mm_add_epi16(c, sc[k]), k255);
              if (fog) c = FogMix(c, _mm_set1_epi16(static_cast<int16_t>(fi[k])), fogc2);
              Pixel* q = row + px + k;
              if constexpr (kBl)
                c = Blend(c, Widen(ReadPage(q)), _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), sblend, dblend, over);
              WritePage(q, Narrow(c));
            }
            continue;
          }
          const __m128i zero = _mm_setzero_si128();
          // Pixels 2h and 2h + 1: four 16-bit channels each.
          __m128i out[2] = {_mm_unpacklo_epi64(cur[0], cur[1]), _mm_unpacklo_epi64(cur[2], cur[3])};
          if constexpr (kT) {
            // u0 u1 v0 v1 and u2 u3 v2 v3, then the u and the v of all four.
            const __m128 uv01 = _mm_unpacklo_ps(uv[0], uv[1]), uv23 = _mm_unpacklo_ps(uv[2], uv[3]);
            const __m128 U = _mm_movelh_ps(uv01, uv23), V = _mm_movehl_ps(uv23, uv01);
            __m128i texel[2];
            Texels4<kB>(lev4, U, V, texel);
            if constexpr (kS) {
              if (mip) {
                __m128i next[2];
                Texels4Call(kB, lev24, U, V, next);
                for (int h = 0; h < 2; ++h) texel[h] = MipMix(texel[h], next[h], vmipiw, vmipw);
              }
              const __m128i diffuse[2] = {out[0], out[1]};
              for (int h = 0; h < 2; ++h) out[h] = Stage(op0, texel[h], out[h], diffuse[h]);
              if (second) {
                // The second stage's u and v are lanes 2 and 3.
                const __m128 st01 = _mm_unpackhi_ps(uv[0], uv[1]), st23 = _mm_unpackhi_ps(uv[2], uv[3]);
                const __m128 U1 = _mm_movelh_ps(st01, st23), V1 = _mm_movehl_ps(st23, st01);
                __m128i texel1[2];
                Texels4Call(filter1, lev14, U1, V1, texel1);
                if (mip1) {
                  __m128i next[2];
                  Texels4Call(filter1, lev124, U1, V1, next);
                  for (int h = 0; h < 2; ++h) texel1[h] = MipMix(texel1[h], next[h], vmipiw1, vmipw1);
                }
                for (int h = 0; h < 2; ++h) out[h] = Stage(op1, texel1[h], out[h], diffuse[h]);
              }
            } else {
              out[0] = Mul255x(texel[0], out[0]);
              out[1] = Mul255x(texel[1], out[1]);
            }
          }
          if constexpr (!kUsual) {
            if (aref > 0) {
              // Alpha lanes 3 and 7 of each pair.
              const int alphas[4] = {_mm_extract_epi16(out[0], 3), _mm_extract_epi16(out[0], 7),
                                     _mm_extract_epi16(out[1], 3), _mm_extract_epi16(out[1], 7)};
              for (int k = 0; k < 4; ++k)
                if (alphas[k] < aref) pass &= ~(1 << k);
            }
            if constexpr (kD) {
              if (zwrite && late && pass) {
                const __m128 drawn = _mm_castsi128_ps(
                    _mm_setr_epi32(-(pass & 1), -(pass >> 1 & 1), -(pass >> 2 & 1), -(pass >> 3 & 1)));
                _mm_storeu_ps(zrow + px, _mm_or_ps(_mm_and_ps(drawn, zb4), _mm_andnot_ps(drawn, stored)));
              }
            }
            if (pass == 0) continue;
          }
          if (spec)
            for (int h = 0; h < 2; ++h)
              out[h] = _mm_min_epi16(_mm_add_epi16(out[h], _mm_unpacklo_epi64(sc[2 * h], sc[2 * h + 1])), k255);
          if (fog)
            for (int h = 0; h < 2; ++h)
              out[h] = FogMix(out[h],
                              _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(fi[2 * h])),
                                                 _mm_set1_epi16(static_cast<int16_t>(fi[2 * h + 1]))),
                              fogc2);
          Pixel* p = row + px;
          const __m128i alpha255 = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
          const bool opaque4 =
              keeps255 &&
              _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_and_si128(out[0], out[1]), alpha255), alpha255)) ==
                  0xffff;
          if (kBl && !opaque4) {
            const __m128i dst = ReadPage4(p);
            for (int h = 0; h < 2; ++h) {
              const __m128i c = out[h];
              const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
              const __m128i dst16 = h ? _mm_unpackhi_epi8(dst, zero) : _mm_unpacklo_epi8(dst, zero);
              out[h] = Blend(c, dst16, a, sblend, dblend, over);
            }
          }
          WritePage4(p, _mm_packus_epi16(out[0], out[1]), pass);
        }
        px_out = px;
        qq_out = qq;
        z_out = z;
        cval_out = cval;
        tval_out = tval;
        sval_out = sval;
      };
      if (zfunc == QCMP_LESSEQUAL && !late)
        pass4(std::true_type{});
      else
        pass4(std::false_type{});
    }
    for (; px <= hi; ++px) {
      const float w = t.affine ? t.wconst : (qq != 0 ? 1.0f / qq : 0.0f);
      const __m128 vw = _mm_set1_ps(w);
      const __m128 cattr = _mm_or_ps(_mm_and_ps(vcm, _mm_mul_ps(cval, vw)), _mm_andnot_ps(vcm, vcc));
      __m128 tattr = vtc;
      if constexpr (kT) tattr = _mm_or_ps(_mm_and_ps(vtm, _mm_mul_ps(tval, vw)), _mm_andnot_ps(vtm, vtc));
      cval = _mm_add_ps(cval, vcx);
      if constexpr (kT) tval = _mm_add_ps(tval, vtx);
      __m128 sattr = vsc;
      if (spec) {
        sattr = _mm_or_ps(_mm_and_ps(vsm, _mm_mul_ps(sval, vw)), _mm_andnot_ps(vsm, vsc));
        sval = _mm_add_ps(sval, vsx);
      }
      const float zc = z, rhw = t.affine ? t.q0 : qq;
      qq += t.qax;
      z += t.zax;
      // Without the extra states the depth test comes first (nothing else
      // can drop the pixel); with them, in the general loop's order.
      if constexpr (kD && !kX) {
        float* zp = zrow + px;
        const float zb = zc + bias;
        if (!DepthPass(zfunc, zb, *zp)) continue;
        if (zwrite) *zp = zb;
      }
      const __m128i c32 = Channels(cattr);
      __m128i cur = _mm_packs_epi32(c32, c32);  // 16-bit b, g, r, a
      if constexpr (kT) {
        alignas(16) float uv[4];
        _mm_store_ps(uv, tattr);
        if (keyed && (NearestTexel(lev, uv[0], uv[1]) & 0xffffffu) == key) continue;
        cur = texture1(cur, uv);
      }
      if constexpr (kX) {
        if (aref > 0 && _mm_extract_epi16(cur, 3) < aref) continue;
        if constexpr (kD) {
          float* zp = zrow + px;
          const float zb = zc + bias;
          if (!DepthPass(zfunc, zb, *zp)) continue;
          if (zwrite) *zp = zb;
        }
        if (spec) {
          const __m128i s32 = Channels(sattr);
          cur = _mm_min_epi16(_mm_add_epi16(cur, _mm_packs_epi32(s32, s32)), _mm_set1_epi16(255));
        }
        if (fog)
          cur = FogMix(cur, _mm_set1_epi16(static_cast<int16_t>(FogLevel(formula, fogstart, fogend, density, zc, rhw))),
                       fogc2);
      }
      Pixel* p = row + px;
      if constexpr (kBl) cur = Blend(cur, Widen(ReadPage(p)), _mm_shufflelo_epi16(cur, _MM_SHUFFLE(3, 3, 3, 3)), sblend, dblend, over);
      WritePage(p, Narrow(cur));
      if (fill) {
        word = *p;
        have_word = true;
        Fill(p + 1, static_cast<size_t>(hi - px), word);
        break;
      }
    }
  }
}

}  // namespace soft
