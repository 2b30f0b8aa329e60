// The simulation's random generator.  Every simulation draw comes from here
// so that a race is a function of its set-up, its seed and the control
// frames; a restart seeds it again.  Unsigned 32-bit arithmetic throughout.
#pragma once

#include <cstdint>

struct GameRandomState {
  uint32_t multiplier;
  uint32_t state;
};

// multiplier 123456789, state 987654321, then seed mod 500 draws discarded.
void GameRandom_Seed(uint32_t seed);
// product = multiplier * state (wrapping); state = product & 0xFFFF;
// returns the product.
uint32_t GameRandom_Next();
GameRandomState GameRandom_GetState();
void GameRandom_SetState(const GameRandomState& s);
