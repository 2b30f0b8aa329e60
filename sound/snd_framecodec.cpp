// Frame codec decoder (format 4) and its two readers: resident data and a
// voice's sample queue.
//
// Every read is bounded by the data's size in bytes: a frame that would run
// past the data decodes as silence and ends the data (resident) or the
// queue entry.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "sound/snd_codec.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

// ---- Bit reader ------------------------------------------------------------------------

namespace {
inline uint32_t byteat(const SNDBITS* b, int64_t i) { return i < b->size ? b->data[i] : 0u; }

// Refills a buffer holding fewer than 8 bits: with four bytes left in the
// data, as many whole bytes as fit in one little-endian load; near the end
// one byte (0 past it).  Bits read (next * 8 - count) do not change.
inline void refill(SNDBITS* b) {
  if (b->next + 4 <= b->size) {
    uint32_t w;
    std::memcpy(&w, b->data + b->next, 4);
    const int32_t bytes = (32 - b->count) >> 3;   // 3 or 4
    const uint32_t mask = bytes == 4 ? ~0u : 0xFFFFFFu;
    b->buffer |= (w & mask) << b->count;
    b->count += 8 * bytes;
    b->next += bytes;
    return;
  }
  b->buffer |= byteat(b, b->next) << b->count;
  b->count += 8;
  ++b->next;
}

inline uint32_t readbits(SNDBITS* b, int32_t n) {
  const uint32_t v = b->buffer & ((1u << n) - 1u);
  b->buffer >>= n;
  b->count -= n;
  if (b->count < 8) refill(b);
  return v;
}
}  // namespace

void sndbitsstart(SNDBITS* b, const uint8_t* data, int64_t size) {
  b->data = data;
  b->size = std::max<int64_t>(size, 0);
  b->buffer = byteat(b, 0);
  b->count = 8;
  b->next = 1;
}

uint32_t sndbitsread(SNDBITS* b, int32_t n) { return readbits(b, n); }

// ---- Tables --------------------------------------------------------------------------------

namespace {

constexpr float kUpper[32] = {0.000000f, 0.051587f, 0.103175f, 0.154762f, 0.206349f, 0.257937f, 0.309524f,
                              0.361111f, 0.412698f, 0.464286f, 0.515873f, 0.567460f, 0.619048f, 0.670635f,
                              0.698611f, 0.724405f, 0.750198f, 0.775992f, 0.801786f, 0.827579f, 0.853373f,
                              0.879167f, 0.904960f, 0.930754f, 0.951637f, 0.958085f, 0.964534f, 0.970982f,
                              0.977431f, 0.983879f, 0.990327f, 0.996776f};

struct Table {
  float v[64];
  constexpr Table() : v() {
    for (int i = 0; i < 32; ++i) v[32 + i] = kUpper[i];
    v[0] = 0.0f;
    for (int j = 1; j < 32; ++j) v[32 - j] = -kUpper[j];
  }
};
constexpr Table kTable;

// Interpolation taps for the positions of the other phase.
constexpr float kTap1 = 0.59738594f, kTap3 = -0.11459156f, kTap5 = 0.01803268f;

}  // namespace

const float g_sndframetable[64] = {
#define R8(i) kTable.v[i], kTable.v[i + 1], kTable.v[i + 2], kTable.v[i + 3], kTable.v[i + 4], kTable.v[i + 5], \
              kTable.v[i + 6], kTable.v[i + 7]
    R8(0), R8(8), R8(16), R8(24), R8(32), R8(40), R8(48), R8(56)
#undef R8
};

// ---- Decoder -------------------------------------------------------------------------------

int32_t sndframestart(SNDFRAMEDEC* d, const uint8_t* data, int64_t size) {
  sndbitsstart(&d->bits, data, size);
  readbits(&d->bits, 1);
  const int32_t v = static_cast<int32_t>(readbits(&d->bits, 4));
  const int32_t u = static_cast<int32_t>(readbits(&d->bits, 4));
  const int32_t w = static_cast<int32_t>(readbits(&d->bits, 6));
  d->threshold = 32 - v;
  const float m = static_cast<float>(w) * 0.001f + 1.04f;
  d->gains[0] = static_cast<float>((u + 1) * 8);
  for (int32_t i = 1; i < 64; ++i) d->gains[i] = d->gains[i - 1] * m;
  std::fill(std::begin(d->k), std::end(d->k), 0.0f);
  std::fill(std::begin(d->mem), std::end(d->mem), 0.0f);
  std::fill(d->exc, d->exc + SND_FRAME_HISTORY, 0.0f);
  d->over = sndbitsover(&d->bits) ? 1 : 0;
  return d->over ? -1 : 0;
}

void sndframecontinue(SNDFRAMEDEC* d, const uint8_t* data, int64_t size) {
  sndbitsstart(&d->bits, data, size);
  d->over = 0;
}

void sndframedirect(const float* k, float* c) {
  // Step-up recursion: a holds the predictor polynomial A(z) = 1 + sum a_i z^-i.
  // Unrolled whole so the polynomial stays in registers; a[i] and
  // a[m - i] are updated as a pair from their old values.
  float a[13] = {1.0f};
#pragma GCC unroll 12
  for (int32_t m = 1; m <= 12; ++m) {
    const float km = k[m - 1];
#pragma GCC unroll 6
    for (int32_t i = 1; 2 * i <= m; ++i) {
      const float lo = a[i], hi = a[m - i];
      a[i] = lo + km * hi;
      if (2 * i != m) a[m - i] = hi + km * lo;
    }
    a[m] = km;
  }
  c[0] = 1.0f;
  for (int32_t i = 1; i <= 12; ++i) c[i] = -a[i];
}

namespace {

// Reads a run of 1 bits, at most `limit` (<= 8) of them; the 0 that ends a
// shorter run is consumed.  The buffer always holds 8 valid bits or more,
// and the bits above them are 0, so the run is found in one step.
inline int32_t ones(SNDBITS* b, int32_t limit) {
  const int32_t t = __builtin_ctz(~b->buffer | (1u << limit));
  readbits(b, t == limit ? limit : t + 1);
  return t;
}

inline float sign(SNDBITS* b, int32_t magnitude) {
  return readbits(b, 1) ? static_cast<float>(magnitude) : -static_cast<float>(magnitude);
}

// Escape: 7 plus one for every further 1 bit, then the sign.  A run of 1
// bits is cut at the data's end (the bytes past it read as 0).
float escape(SNDBITS* b) {
  int32_t m = 7;
  while (readbits(b, 1)) {
    ++m;
    if (sndbitsover(b)) break;
  }
  return sign(b, m);
}

// Decodes the 54 values of one subframe into x[p], x[p + 2], ...
void codedvalues(SNDBITS* b, float* x, int32_t p) {
  int32_t state = 0;
  int32_t k = 0;
  while (k < 54) {
    float value = 0.0f;
    if (state == 0) {
      const int32_t t = ones(b, 8);
      if (t == 0) {
        value = readbits(b, 1) ? -1.0f : 0.0f;
      } else if (t == 1) {
        value = 1.0f;
      } else if (t <= 6) {
        value = sign(b, t);
        state = 1;
      } else if (t == 7) {
        value = escape(b);
        state = 1;
      } else {
        const int32_t run = static_cast<int32_t>(readbits(b, 6)) + 7;
        k = std::min(54, k + run);   // positions already zero
        continue;
      }
    } else {
      const int32_t t = ones(b, 7);
      if (t == 0) {
        if (readbits(b, 1)) value = sign(b, 1);
        state = 0;
      } else if (t <= 5) {
        value = sign(b, t + 1);
      } else if (t == 6) {
        value = escape(b);
      } else {
        const int32_t run = static_cast<int32_t>(readbits(b, 6)) + 7;
        k = std::min(54, k + run);
        state = 0;
        continue;
      }
    }
    x[p + 2 * k] = value;
    ++k;
  }
}

void ternaryvalues(SNDBITS* b, float* x, int32_t p) {
  for (int32_t k = 0; k < 54; ++k)
    if (readbits(b, 1)) x[p + 2 * k] = readbits(b, 1) ? 2.0f : -2.0f;
}

// Twelfth-order all-pole synthesis over e[0..n-1] in place; mem holds the
// last 12 outputs, oldest first.  The past outputs live in registers and
// rotate each sample; the sum is taken as a tree with the newest output's
// term added last, so each sample waits on the previous one for one
// multiply and one add only.
void synthesise(float* e, int32_t n, const float* c, float* mem) {
  float y12 = mem[0], y11 = mem[1], y10 = mem[2], y9 = mem[3], y8 = mem[4], y7 = mem[5];
  float y6 = mem[6], y5 = mem[7], y4 = mem[8], y3 = mem[9], y2 = mem[10], y1 = mem[11];
  const float c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5], c6 = c[6];
  const float c7 = c[7], c8 = c[8], c9 = c[9], c10 = c[10], c11 = c[11], c12 = c[12];
  for (int32_t i = 0; i < n; ++i) {
    const float t0 = e[i] + c12 * y12;
    const float t1 = c11 * y11 + c10 * y10;
    const float t2 = c9 * y9 + c8 * y8;
    const float t3 = c7 * y7 + c6 * y6;
    const float t4 = c5 * y5 + c4 * y4;
    const float t5 = c3 * y3 + c2 * y2;
    const float y = (((t0 + t1) + (t2 + t3)) + (t4 + t5)) + c1 * y1;
    e[i] = y;
    y12 = y11, y11 = y10, y10 = y9, y9 = y8, y8 = y7, y7 = y6;
    y6 = y5, y5 = y4, y4 = y3, y3 = y2, y2 = y1, y1 = y;
  }
  mem[0] = y12, mem[1] = y11, mem[2] = y10, mem[3] = y9, mem[4] = y8, mem[5] = y7;
  mem[6] = y6, mem[7] = y5, mem[8] = y4, mem[9] = y3, mem[10] = y2, mem[11] = y1;
}

}  // namespace

int32_t sndframeexcite(SNDFRAMEDEC* d) {
  float* out = d->output();
  if (d->over) {
    std::fill(out, out + SND_FRAME_SAMPLES, 0.0f);
    return -1;
  }
  SNDBITS* b = &d->bits;
  float target[12];
  const int32_t first = static_cast<int32_t>(readbits(b, 6));
  target[0] = g_sndframetable[first];
  for (int32_t c = 1; c < 4; ++c) target[c] = g_sndframetable[readbits(b, 6)];
  for (int32_t c = 4; c < 12; ++c) target[c] = g_sndframetable[readbits(b, 5) + 16];
  const bool coded = first < d->threshold;

  for (int32_t s = 0; s < 4; ++s) {
    const int32_t lag = static_cast<int32_t>(readbits(b, 8)) + SND_FRAME_SUB;
    const float gp = static_cast<float>(readbits(b, 4)) * 0.06666667f;
    float ge = d->gains[readbits(b, 6)];
    const int32_t phase = static_cast<int32_t>(readbits(b, 1));
    const int32_t fill = static_cast<int32_t>(readbits(b, 1));
    // x[-5..-1] and x[108..112] stay 0 for the interpolation.
    float xb[SND_FRAME_SUB + 10] = {};
    float* x = xb + 5;
    if (coded) {
      codedvalues(b, x, phase);
    } else {
      ternaryvalues(b, x, phase);
    }
    if (!fill) {
      for (int32_t q = 1 - phase; q < SND_FRAME_SUB; q += 2)
        x[q] = kTap5 * (x[q - 5] + x[q + 5]) + kTap3 * (x[q - 3] + x[q + 3]) + kTap1 * (x[q - 1] + x[q + 1]);
      ge *= 0.5f;
    }
    // The lag is at least one subframe: the samples read lie wholly before
    // the ones written.
    float* e = out + SND_FRAME_SUB * s;
    const float* past = out + SND_FRAME_SUB * s - lag;
    const __m128 vgp = _mm_set1_ps(gp), vge = _mm_set1_ps(ge);
    for (int32_t i = 0; i < SND_FRAME_SUB; i += 4)
      _mm_storeu_ps(e + i, _mm_add_ps(_mm_mul_ps(vgp, _mm_loadu_ps(past + i)), _mm_mul_ps(vge, _mm_loadu_ps(x + i))));
  }
  if (sndbitsover(b)) {
    // The frame ran past the data: nothing of it is trusted.
    d->over = 1;
    std::fill(out, out + SND_FRAME_SAMPLES, 0.0f);
    return -1;
  }
  std::memmove(d->exc, d->exc + SND_FRAME_SAMPLES, sizeof(float) * SND_FRAME_HISTORY);

  float step[12];
  for (int32_t c = 0; c < 12; ++c) step[c] = (target[c] - d->k[c]) * 0.25f;
  for (int32_t piece = 0; piece < 4; ++piece) {
    for (int32_t c = 0; c < 12; ++c) d->k[c] = piece == 3 ? target[c] : d->k[c] + step[c];
    sndframedirect(d->k, d->direct[piece]);
  }
  return 0;
}

namespace {
// The four pieces of a frame: the filter moves to the frame's own over the
// first three twelfths of a subframe.
constexpr int32_t kPieces[5] = {0, 12, 24, 36, SND_FRAME_SAMPLES};
}  // namespace

void sndframesynth(SNDFRAMEDEC* d) {
  float* out = d->output();
  for (int32_t piece = 0; piece < 4; ++piece)
    synthesise(out + kPieces[piece], kPieces[piece + 1] - kPieces[piece], d->direct[piece], d->mem);
}

int32_t sndframedecode(SNDFRAMEDEC* d) {
  if (sndframeexcite(d) < 0) return -1;
  sndframesynth(d);
  return 0;
}

void sndframesynthlanes(SNDFRAMEDEC* const* decs) {
  // The four excitations side by side (lane j of every register is
  // decoder j), one recursion for all of them, then back.  The sum has
  // synthesise's order, so each lane rounds as synthesise does.
  alignas(16) float e[SND_FRAME_SAMPLES][4];
  alignas(16) float mem[12][4] = {};
  alignas(16) float c[13][4] = {};
  alignas(16) float sink[SND_FRAME_SAMPLES];
  float* lane[4];
  bool zeroed = false;   // idle lanes run on silence
  for (int32_t j = 0; j < 4; ++j) {
    if (!decs[j] && !zeroed) {
      std::fill(sink, sink + SND_FRAME_SAMPLES, 0.0f);
      zeroed = true;
    }
    lane[j] = decs[j] ? decs[j]->output() : sink;
    if (decs[j])
      for (int32_t i = 0; i < 12; ++i) mem[i][j] = decs[j]->mem[i];
  }
  for (int32_t i = 0; i < SND_FRAME_SAMPLES; i += 4) {
    __m128 r0 = _mm_loadu_ps(lane[0] + i), r1 = _mm_loadu_ps(lane[1] + i), r2 = _mm_loadu_ps(lane[2] + i),
           r3 = _mm_loadu_ps(lane[3] + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(e[i], r0);
    _mm_store_ps(e[i + 1], r1);
    _mm_store_ps(e[i + 2], r2);
    _mm_store_ps(e[i + 3], r3);
  }
  __m128 y12 = _mm_load_ps(mem[0]), y11 = _mm_load_ps(mem[1]), y10 = _mm_load_ps(mem[2]),
         y9 = _mm_load_ps(mem[3]), y8 = _mm_load_ps(mem[4]), y7 = _mm_load_ps(mem[5]), y6 = _mm_load_ps(mem[6]),
         y5 = _mm_load_ps(mem[7]), y4 = _mm_load_ps(mem[8]), y3 = _mm_load_ps(mem[9]), y2 = _mm_load_ps(mem[10]),
         y1 = _mm_load_ps(mem[11]);
  for (int32_t piece = 0; piece < 4; ++piece) {
    for (int32_t j = 0; j < 4; ++j)
      if (decs[j])
        for (int32_t k = 0; k < 13; ++k) c[k][j] = decs[j]->direct[piece][k];
    for (int32_t i = kPieces[piece]; i < kPieces[piece + 1]; ++i) {
      const __m128 t0 = _mm_add_ps(_mm_load_ps(e[i]), _mm_mul_ps(_mm_load_ps(c[12]), y12));
      const __m128 t1 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[11]), y11), _mm_mul_ps(_mm_load_ps(c[10]), y10));
      const __m128 t2 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[9]), y9), _mm_mul_ps(_mm_load_ps(c[8]), y8));
      const __m128 t3 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[7]), y7), _mm_mul_ps(_mm_load_ps(c[6]), y6));
      const __m128 t4 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[5]), y5), _mm_mul_ps(_mm_load_ps(c[4]), y4));
      const __m128 t5 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[3]), y3), _mm_mul_ps(_mm_load_ps(c[2]), y2));
      const __m128 y = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), _mm_add_ps(t2, t3)), _mm_add_ps(t4, t5)),
          _mm_mul_ps(_mm_load_ps(c[1]), y1));
      _mm_store_ps(e[i], y);
      y12 = y11, y11 = y10, y10 = y9, y9 = y8, y8 = y7, y7 = y6;
      y6 = y5, y5 = y4, y4 = y3, y3 = y2, y2 = y1, y1 = y;
    }
  }
  _mm_store_ps(mem[0], y12), _mm_store_ps(mem[1], y11), _mm_store_ps(mem[2], y10), _mm_store_ps(mem[3], y9);
  _mm_store_ps(mem[4], y8), _mm_store_ps(mem[5], y7), _mm_store_ps(mem[6], y6), _mm_store_ps(mem[7], y5);
  _mm_store_ps(mem[8], y4), _mm_store_ps(mem[9], y3), _mm_store_ps(mem[10], y2), _mm_store_ps(mem[11], y1);
  for (int32_t i = 0; i < SND_FRAME_SAMPLES; i += 4) {
    __m128 r0 = _mm_load_ps(e[i]), r1 = _mm_load_ps(e[i + 1]), r2 = _mm_load_ps(e[i + 2]),
           r3 = _mm_load_ps(e[i + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(lane[0] + i, r0);
    _mm_storeu_ps(lane[1] + i, r1);
    _mm_storeu_ps(lane[2] + i, r2);
    _mm_storeu_ps(lane[3] + i, r3);
  }
  for (int32_t j = 0; j < 4; ++j)
    if (decs[j])
      for (int32_t i = 0; i < 12; ++i) decs[j]->mem[i] = mem[i][j];
}

// ---- Readers --------------------------------------------------------------------------------

namespace {

struct FrameReader {
  SNDSTAGE stage;
  int32_t length;     // samples (resident) or of the current entry (queue)
  int32_t position;   // samples delivered (resident) or taken of the entry (queue)
  int32_t left;       // decoded samples not yet delivered
  int32_t ended;      // resident: the data ran out
  // Queue mode.
  int32_t queue, channel, delivered, hasentry;
  // Resident mode, a frame decoded ahead (sndframeahead): what was left of
  // the one before waits here.  (A decode that ran out of data leaves the
  // decoder over: the read after the carried samples ends the sample.)
  int32_t carried, carrypos;
  float carry[SND_FRAME_SAMPLES];
  SNDFRAMEDEC dec;
};

inline const float* decoded(FrameReader* r) { return r->dec.output() + (SND_FRAME_SAMPLES - r->left); }

int32_t frameresident(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  FrameReader* r = reinterpret_cast<FrameReader*>(s);
  if (r->position >= r->length) return -1;
  int32_t done = 0;
  const int32_t want = std::min(count, r->length - r->position);
  while (done < want && !r->ended) {
    if (r->carried > 0) {
      const int32_t n = std::min(want - done, r->carried);
      std::memcpy(out + done, r->carry + r->carrypos, sizeof(float) * n);
      r->carrypos += n;
      r->carried -= n;
      done += n;
      continue;
    }
    if (r->left == 0) {
      if (sndframedecode(&r->dec) < 0) {
        r->ended = 1;
        break;
      }
      r->left = SND_FRAME_SAMPLES;
    }
    const int32_t n = std::min(want - done, r->left);
    std::memcpy(out + done, decoded(r), sizeof(float) * n);
    r->left -= n;
    done += n;
  }
  std::fill(out + done, out + count, 0.0f);
  // Past the data's end the sample is over.
  r->position = r->ended ? r->length : r->position + done;
  return 1;
}

int32_t frameposition(SNDSTAGE* s) { return reinterpret_cast<FrameReader*>(s)->position; }

int32_t framequeue(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  FrameReader* r = reinterpret_cast<FrameReader*>(s);
  if (r->delivered) sndqueueplayed(r->queue, r->channel, r->delivered);
  r->delivered = 0;
  int32_t done = 0;
  while (done < count) {
    if (!r->hasentry || r->position >= r->length) {
      int32_t len = 0, bytes = 0;
      const uint8_t* e = sndqueuetake(r->queue, r->channel, &len, &bytes);
      if (!e) break;
      r->hasentry = 1;
      r->length = len;
      r->position = 0;
      if (bytes < 1) {
        r->dec.over = 1;   // nothing to read: the entry plays silent
      } else if (e[0]) {
        sndframestart(&r->dec, e + 1, int64_t{bytes} - 1);
      } else {
        sndframecontinue(&r->dec, e + 1, int64_t{bytes} - 1);
      }
      continue;
    }
    if (r->left == 0) {
      sndframedecode(&r->dec);   // silence past the entry's data
      r->left = SND_FRAME_SAMPLES;
    }
    const int32_t n = std::min({count - done, r->length - r->position, r->left});
    std::memcpy(out + done, decoded(r), sizeof(float) * n);
    r->left -= n;
    r->position += n;
    done += n;
  }
  r->delivered = done;
  if (done == 0) return 0;
  std::fill(out + done, out + count, 0.0f);
  return done;
}

FrameReader* framealloc(SndProcess process) {
  void* mem = sndmemalloc(sizeof(FrameReader));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(FrameReader));
  FrameReader* r = static_cast<FrameReader*>(mem);
  r->stage.process = process;
  r->stage.priority = 4;
  return r;
}

}  // namespace

SNDSTAGE* sndframereader(SndReaderParams* p) {
  FrameReader* r = framealloc(frameresident);
  if (!r) return nullptr;
  r->length = std::max(p->length, 0);
  if (sndframestart(&r->dec, p->data, p->data ? p->bytes : 0) < 0) r->ended = 1;
  p->position = frameposition;
  return &r->stage;
}

void sndframeahead(SNDSTAGE* const* sources, const int32_t* want, int32_t n) {
  SNDFRAMEDEC* lanes[4] = {};
  FrameReader* readers[4] = {};
  int32_t used = 0;
  auto synth = [&] {
    if (used == 0) return;
    sndframesynthlanes(lanes);
    for (int32_t j = 0; j < used; ++j) readers[j]->left = SND_FRAME_SAMPLES;
    for (int32_t j = 0; j < 4; ++j) lanes[j] = nullptr;
    used = 0;
  };
  for (int32_t i = 0; i < n; ++i) {
    if (!sources[i] || sources[i]->process != frameresident) continue;
    FrameReader* r = reinterpret_cast<FrameReader*>(sources[i]);
    // One frame ahead at most, and only one a read would decode.
    if (r->ended || r->dec.over || r->carried > 0 || r->left >= want[i]) continue;
    if (int64_t{r->position} + r->left >= r->length) continue;
    if (r->left > 0) {
      std::memcpy(r->carry, decoded(r), sizeof(float) * r->left);
      r->carried = r->left;
      r->carrypos = 0;
      r->left = 0;
    }
    if (sndframeexcite(&r->dec) < 0) continue;
    lanes[used] = &r->dec;
    readers[used] = r;
    if (++used == 4) synth();
  }
  synth();
}

SNDSTAGE* sndframequeuereader(SndReaderParams* p) {
  FrameReader* r = framealloc(framequeue);
  if (!r) return nullptr;
  r->queue = sndlib().voicequeue[p->voice];
  r->channel = sndlib().voicequeuech[p->voice];
  p->position = nullptr;
  return &r->stage;
}
