// The library's shared pseudo-random generator.
#include "kiln/cmn/math_rand.h"

namespace {

constexpr MathRandState seeded(uint32_t seed) {
  return MathRandState{{seed - 231928234u, seed - 2010044695u, seed - 970662609u,
                        seed + 117621916u, seed - 1640677507u},
                       seed + 1876900708u};
}

MathRandState g_state = seeded(0);

}  // namespace

void MATH_srand_r(MathRandState* state, uint32_t seed) { *state = seeded(seed); }

uint32_t MATH_rand_r(MathRandState* s) {
  const uint32_t w0 = s->w[0], w1 = s->w[1], w2 = s->w[2], w3 = s->w[3], w4 = s->w[4];
  const uint32_t c = s->c;
  // A chain of additions with carries, each carry the result of an unsigned
  // comparison against an old value.
  uint32_t n4 = w4 + c;
  const uint32_t c4 = (n4 < c || n4 < w4) ? 1u : 0u;
  uint32_t n3 = n4 + w3 + c4;
  const uint32_t c3 = n3 < w3 ? 1u : 0u;
  uint32_t n2 = n3 + w2 + c3;
  const uint32_t c2 = n2 < w2 ? 1u : 0u;
  uint32_t n1 = n2 + w1 + c2;
  const uint32_t c1 = n1 < w1 ? 1u : 0u;
  uint32_t n0 = w0 + n1 + c1;
  // The counter steps; when it wraps, the carry runs from W4 down to W0.
  const uint32_t nc = c + 1u;
  if (nc == 0u) {
    if (++n4 == 0u && ++n3 == 0u && ++n2 == 0u && ++n1 == 0u) ++n0;
  }
  s->w[0] = n0;
  s->w[1] = n1;
  s->w[2] = n2;
  s->w[3] = n3;
  s->w[4] = n4;
  s->c = nc;
  return n0;
}

float MATH_frand_r(MathRandState* state) {
  return static_cast<float>(MATH_rand_r(state) & 0xFFFFu) / 65536.0f;
}

void MATH_srand(uint32_t seed) { MATH_srand_r(&g_state, seed); }
uint32_t MATH_rand() { return MATH_rand_r(&g_state); }
float MATH_frand() { return MATH_frand_r(&g_state); }

void MATH_randinit() { MATH_srand(0); }
void MATH_randshutdown() { MATH_srand(0); }

uint32_t MATH_mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint64_t MATH_mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}
