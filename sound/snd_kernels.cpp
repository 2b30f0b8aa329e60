// Mixer kernels: the plain members and the SSE members of each family, and
// the processor detection that picks between them.  Every member of a family
// computes the same result; the SSE members differ only in width and, for
// the resamplers, in the resolution of the interpolation fraction.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kiln/cmn/cpu.h"
#include "sound/snd_mixer.h"

// Detection: bit 0 always; bit 1 when the processor reports SSE.  3DNow!
// (bit 2) is never reported: this library has no 3DNow! members, so the
// plain or SSE member serves in its place.
uint8_t sndcpuflags() {
  uint8_t flags = SND_CPU_PLAIN;
  if (!CPU_hascpuid()) return flags;
  uint32_t r[4];
  CPU_cpuid(r, 0);
  if (r[0] < 1) return flags;
  CPU_cpuid(r, 1);
  if (r[2] & (1u << 25)) flags |= SND_CPU_SSE;   // out = EAX, EBX, EDX, ECX
  return flags;
}

// ---- mix-add ----------------------------------------------------------------

void sndmixaddplain(int32_t count, float gain, const float* src, float* dst) {
  // The ragged remainder first, from the end backwards, then 4 per step.
  int32_t n = count;
  while (n & 3) {
    --n;
    dst[n] += gain * src[n];
  }
  for (int32_t i = 0; i < n; i += 4) {
    dst[i] += gain * src[i];
    dst[i + 1] += gain * src[i + 1];
    dst[i + 2] += gain * src[i + 2];
    dst[i + 3] += gain * src[i + 3];
  }
}

void sndmixadd2sse(int32_t count, float gain0, float gain1, const float* src, float* dst0, float* dst1) {
  if (((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst0) | reinterpret_cast<uintptr_t>(dst1)) & 15) != 0) {
    sndmixaddsse(count, gain0, src, dst0);
    sndmixaddsse(count, gain1, src, dst1);
    return;
  }
  int32_t n = count;
  while (n & 3) {
    --n;
    dst0[n] += gain0 * src[n];
    dst1[n] += gain1 * src[n];
  }
  const __m128 g0 = _mm_set1_ps(gain0), g1 = _mm_set1_ps(gain1);
  for (int32_t i = 0; i < n; i += 4) {
    const __m128 s = _mm_load_ps(src + i);
    _mm_store_ps(dst0 + i, _mm_add_ps(_mm_load_ps(dst0 + i), _mm_mul_ps(g0, s)));
    _mm_store_ps(dst1 + i, _mm_add_ps(_mm_load_ps(dst1 + i), _mm_mul_ps(g1, s)));
  }
}

void sndmixaddsse(int32_t count, float gain, const float* src, float* dst) {
  const bool aligned = ((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst)) & 15) == 0;
  int32_t n = count;
  if (!aligned) {
    // Misaligned buffers go one sample at a time.
    while (n > 0) {
      --n;
      dst[n] += gain * src[n];
    }
    return;
  }
  while (n & 15) {
    --n;
    dst[n] += gain * src[n];
  }
  const __m128 g = _mm_set1_ps(gain);
  for (int32_t i = 0; i < n; i += 16) {
    for (int32_t k = 0; k < 16; k += 4) {
      __m128 s = _mm_load_ps(src + i + k);
      __m128 d = _mm_load_ps(dst + i + k);
      _mm_store_ps(dst + i + k, _mm_add_ps(d, _mm_mul_ps(g, s)));
    }
  }
}

// ---- 16-bit to float -----------------------------------------------------------

void sndtofloatplain(int32_t count, const int16_t* src, float* dst) {
  // Eight at a time (every 16-bit value converts exactly either way);
  // sample data need not be aligned.
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(lo));
    _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(hi));
  }
  for (; i < count; ++i) {
    int16_t s;
    std::memcpy(&s, src + i, 2);
    dst[i] = static_cast<float>(s);
  }
}

// ---- Resamplers ------------------------------------------------------------------
// The position is base[index] plus a fraction kept in the upper 16 bits of
// a 32-bit word; carries out of the fraction add to the index.

namespace {

constexpr float kFrac16 = 0.000015258f;
constexpr float kTwoM31 = 1.0f / 2147483648.0f;
constexpr float kTwoM32 = 1.0f / 4294967296.0f;

inline float cubic(const float* s, float t) {
  const float ym1 = s[-1], y0 = s[0], y1 = s[1], y2 = s[2];
  return y0 + 0.5f * t * (y1 - ym1) + t * t * (ym1 + 2.0f * y1 - 0.5f * (y2 + 5.0f * y0)) +
         0.5f * t * t * t * (3.0f * (y0 - y1) - ym1 + y2);
}

inline void advance(int32_t* index, uint32_t* fraction, int32_t stepint, uint32_t stepfrac) {
  const uint32_t f = *fraction + stepfrac;
  *index += stepint + (f < *fraction ? 1 : 0);
  *fraction = f;
}

}  // namespace

void sndcubicplain(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                   int32_t stepint, uint32_t stepfrac) {
  int32_t i = *index;
  uint32_t f = *fraction;
  for (int32_t k = 0; k < count; ++k) {
    const float t = static_cast<float>(f >> 16) * kFrac16;
    dst[k] = cubic(base + i, t);
    advance(&i, &f, stepint, stepfrac);
  }
  *index = i;
  *fraction = f & 0xFFFF0000u;
}

void sndcubicsse(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                 int32_t stepint, uint32_t stepfrac) {
  // The position as one 32.32 number; each lane loads its four neighbours
  // with one unaligned load and a transpose turns them into columns.
  int64_t pos = (static_cast<int64_t>(*index) << 32) + *fraction;
  const int64_t step = (static_cast<int64_t>(stepint) << 32) + stepfrac;
  int32_t k = 0;
  const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f),
               five = _mm_set1_ps(5.0f), scale = _mm_set1_ps(kTwoM31);
  // The four lanes' fractions (the low words of the positions) step by
  // four steps' fractions, modulo 2^32, in one register.
  const uint32_t f0 = static_cast<uint32_t>(pos), sf = static_cast<uint32_t>(step);
  __m128i frac = _mm_setr_epi32(static_cast<int32_t>(f0), static_cast<int32_t>(f0 + sf),
                                static_cast<int32_t>(f0 + 2 * sf), static_cast<int32_t>(f0 + 3 * sf));
  const __m128i frac4 = _mm_set1_epi32(static_cast<int32_t>(4 * sf));
  for (; k + 4 <= count; k += 4) {
    const int64_t p0 = pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
    pos = p3 + step;
    __m128 A = _mm_loadu_ps(base + (p0 >> 32) - 1);
    __m128 B = _mm_loadu_ps(base + (p1 >> 32) - 1);
    __m128 C = _mm_loadu_ps(base + (p2 >> 32) - 1);
    __m128 D = _mm_loadu_ps(base + (p3 >> 32) - 1);
    _MM_TRANSPOSE4_PS(A, B, C, D);   // A = y[-1], B = y[0], C = y[1], D = y[2] of the four lanes
    const __m128 T = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 1)), scale);
    frac = _mm_add_epi32(frac, frac4);
    const __m128 T2 = _mm_mul_ps(T, T);
    __m128 r = _mm_add_ps(B, _mm_mul_ps(_mm_mul_ps(half, T), _mm_sub_ps(C, A)));
    __m128 q = _mm_sub_ps(_mm_add_ps(A, _mm_mul_ps(two, C)),
                          _mm_mul_ps(half, _mm_add_ps(D, _mm_mul_ps(five, B))));
    r = _mm_add_ps(r, _mm_mul_ps(T2, q));
    __m128 c = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(B, C)), A), D);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, T2), T), c));
    _mm_storeu_ps(dst + k, r);
  }
  int32_t i = static_cast<int32_t>(pos >> 32);
  uint32_t f = static_cast<uint32_t>(pos);
  for (; k < count; ++k) {
    const float t = static_cast<float>(f >> 1) * kTwoM31;
    dst[k] = cubic(base + i, t);
    advance(&i, &f, stepint, stepfrac);
  }
  *index = i;
  *fraction = f & 0xFFFF0000u;
}

void sndlinearplain(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                    int32_t stepint, uint32_t stepfrac) {
  int32_t i = *index;
  uint32_t f = *fraction;
  for (int32_t k = 0; k < count; ++k) {
    const float t = static_cast<float>(f) * kTwoM32;
    dst[k] = base[i] + (base[i + 1] - base[i]) * t;
    advance(&i, &f, stepint, stepfrac);
  }
  *index = i;
  *fraction = f & 0xFFFF0000u;
}

void sndlinearsse(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                  int32_t stepint, uint32_t stepfrac) {
  int32_t i = *index;
  uint32_t f = *fraction;
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    for (int32_t h = 0; h < 8; h += 4) {
      alignas(16) float a[4], b[4], t[4];
      for (int32_t j = 0; j < 4; ++j) {
        a[j] = base[i];
        b[j] = base[i + 1];
        t[j] = static_cast<float>(f >> 1) * kTwoM31;
        advance(&i, &f, stepint, stepfrac);
      }
      const __m128 A = _mm_load_ps(a), B = _mm_load_ps(b), T = _mm_load_ps(t);
      _mm_storeu_ps(dst + k + h, _mm_add_ps(A, _mm_mul_ps(_mm_sub_ps(B, A), T)));
    }
  }
  for (; k < count; ++k) {
    const float t = static_cast<float>(f >> 1) * kTwoM31;
    dst[k] = base[i] + (base[i + 1] - base[i]) * t;
    advance(&i, &f, stepint, stepfrac);
  }
  *index = i;
  *fraction = f & 0xFFFF0000u;
}

// ---- ADPCM block decoding ------------------------------------------------------

namespace {

constexpr float kK1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kK2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// The signed nibble times 2^(12 - shift).
inline float nibble(uint32_t n, int32_t shift) {
  const int32_t v = static_cast<int32_t>(n << 28) >> 16;
  return static_cast<float>(v >> shift);
}

}  // namespace

void sndadpcmplain(SndAdpcmState* st) {
  float y1 = st->y1, y2 = st->y2;
  while (st->remaining > 0) {
    st->remaining -= SND_ADPCM_SAMPLES;
    const uint8_t head = st->src[0];
    if (!sndadpcmheaderok(head)) {
      // Outside the tables: the block decodes as silence, history kept.
      for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) st->out[k] = 0.0f;
      st->out += SND_ADPCM_SAMPLES;
      st->src += SND_ADPCM_BLOCK;
      continue;
    }
    const int32_t p = head >> 4, s = head & 15;
    for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) {
      const uint8_t b = st->src[1 + k / 2];
      const uint32_t n = (k & 1) ? (b & 15u) : (b >> 4);
      const float y = (kK1[p] * y1 + kK2[p] * y2) + nibble(n, s);
      st->out[k] = y;
      y2 = y1;
      y1 = y;
    }
    st->out += SND_ADPCM_SAMPLES;
    st->src += SND_ADPCM_BLOCK;
  }
  st->y1 = y1;
  st->y2 = y2;
}

// Scalar SSE: the history stays in registers, two samples per step.
void sndadpcmsse(SndAdpcmState* st) {
  __m128 y1 = _mm_set_ss(st->y1), y2 = _mm_set_ss(st->y2);
  while (st->remaining > 0) {
    st->remaining -= SND_ADPCM_SAMPLES;
    const uint8_t head = st->src[0];
    if (!sndadpcmheaderok(head)) {
      for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) st->out[k] = 0.0f;
      st->out += SND_ADPCM_SAMPLES;
      st->src += SND_ADPCM_BLOCK;
      continue;
    }
    const int32_t p = head >> 4, s = head & 15;
    const __m128 k1 = _mm_set_ss(kK1[p]), k2 = _mm_set_ss(kK2[p]);
    for (int32_t k = 0; k < SND_ADPCM_SAMPLES; k += 2) {
      const uint8_t b = st->src[1 + k / 2];
      __m128 y = _mm_add_ss(_mm_add_ss(_mm_mul_ss(k1, y1), _mm_mul_ss(k2, y2)),
                            _mm_set_ss(nibble(b >> 4, s)));
      _mm_store_ss(st->out + k, y);
      y2 = y1;
      y1 = y;
      y = _mm_add_ss(_mm_add_ss(_mm_mul_ss(k1, y1), _mm_mul_ss(k2, y2)), _mm_set_ss(nibble(b & 15u, s)));
      _mm_store_ss(st->out + k + 1, y);
      y2 = y1;
      y1 = y;
    }
    st->out += SND_ADPCM_SAMPLES;
    st->src += SND_ADPCM_BLOCK;
  }
  _mm_store_ss(&st->y1, y1);
  _mm_store_ss(&st->y2, y2);
}

// Four independent streams side by side, one block each: lane j of every
// register is stream j, so each lane does the scalar members' arithmetic
// ((k1 y1 + k2 y2) + nibble, rounded the same) and one chain of multiplies
// and adds serves four voices.  Null lanes are idle.
void sndadpcmlanes(SndAdpcmState* const* lanes) {
  alignas(16) float k1[4] = {}, k2[4] = {}, y1[4] = {}, y2[4] = {};
  alignas(16) float nib[SND_ADPCM_SAMPLES][4];
  alignas(16) float ys[SND_ADPCM_SAMPLES][4];
  bool ok[4] = {};
  for (int32_t j = 0; j < 4; ++j) {
    SndAdpcmState* st = lanes[j];
    if (st) {
      y1[j] = st->y1;
      y2[j] = st->y2;
      ok[j] = sndadpcmheaderok(st->src[0]);
    }
    if (!ok[j]) {
      for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) nib[k][j] = 0.0f;
      continue;
    }
    const uint8_t head = st->src[0];
    const int32_t p = head >> 4, s = head & 15;
    k1[j] = kK1[p];
    k2[j] = kK2[p];
    for (int32_t k = 0; k < SND_ADPCM_SAMPLES; k += 2) {
      const uint8_t b = st->src[1 + k / 2];
      nib[k][j] = nibble(b >> 4, s);
      nib[k + 1][j] = nibble(b & 15u, s);
    }
  }
  const __m128 vk1 = _mm_load_ps(k1), vk2 = _mm_load_ps(k2);
  __m128 a = _mm_load_ps(y1), b = _mm_load_ps(y2);
  for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) {
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vk1, a), _mm_mul_ps(vk2, b)), _mm_load_ps(nib[k]));
    _mm_store_ps(ys[k], y);
    b = a;
    a = y;
  }
  // Back to each stream's samples, four at a time through a transpose
  // (idle lanes and blocks outside the tables write to a sink).
  alignas(16) float sink[SND_ADPCM_SAMPLES];
  float* out[4];
  for (int32_t j = 0; j < 4; ++j) out[j] = lanes[j] && ok[j] ? lanes[j]->out : sink;
  for (int32_t k = 0; k < SND_ADPCM_SAMPLES; k += 4) {
    __m128 r0 = _mm_load_ps(ys[k]), r1 = _mm_load_ps(ys[k + 1]), r2 = _mm_load_ps(ys[k + 2]),
           r3 = _mm_load_ps(ys[k + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out[0] + k, r0);
    _mm_storeu_ps(out[1] + k, r1);
    _mm_storeu_ps(out[2] + k, r2);
    _mm_storeu_ps(out[3] + k, r3);
  }
  for (int32_t j = 0; j < 4; ++j) {
    SndAdpcmState* st = lanes[j];
    if (!st) continue;
    if (ok[j]) {
      st->y1 = ys[SND_ADPCM_SAMPLES - 1][j];
      st->y2 = ys[SND_ADPCM_SAMPLES - 2][j];
    } else {
      // Outside the tables: silence, history kept.
      for (int32_t k = 0; k < SND_ADPCM_SAMPLES; ++k) st->out[k] = 0.0f;
    }
    st->remaining -= SND_ADPCM_SAMPLES;
    st->out += SND_ADPCM_SAMPLES;
    st->src += SND_ADPCM_BLOCK;
  }
}
