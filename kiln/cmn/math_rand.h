// The library's shared pseudo-random generator, used outside the race
// simulation (particles, weather, sound variations, HUD, frontend).
//
// The process-wide generator is unlocked: call it from the main thread.  Code
// that wants its own sequence (or a test) keeps a MathRandState and uses the
// _r forms, which run the same generator over that state.
#pragma once

#include <cstdint>

struct MathRandState {
  uint32_t w[5];  // W0..W4
  uint32_t c;     // counter
};

// Seeds the process-wide generator.  MATH_srand(0) gives the state the
// process starts with.
void MATH_srand(uint32_t seed);
// Next unsigned 32-bit number.
uint32_t MATH_rand();
// (MATH_rand() & 0xFFFF) / 65536: a value in [0, 1) on a grid of 1/65536.
float MATH_frand();

// The same over a caller's state.
void MATH_srand_r(MathRandState* state, uint32_t seed);
uint32_t MATH_rand_r(MathRandState* state);
float MATH_frand_r(MathRandState* state);

// Puts the process-wide generator back to its start state (MATH_srand(0)).
void MATH_randinit();
void MATH_randshutdown();

// Invertible mixers: every bit of the input reaches every bit of the output
// (for seeds made from clocks or counters, whose low bits alone change).
uint32_t MATH_mix32(uint32_t x);
uint64_t MATH_mix64(uint64_t x);
