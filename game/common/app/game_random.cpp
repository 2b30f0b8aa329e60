/*
 * Draws pseudo-random numbers from one shared state, which can be saved and put back to repeat a
 * sequence.
 */
#include "game/common/app/game_random.h"

namespace {
GameRandomState gRandom{123456789u, 987654321u};
}

void GameRandom_Seed(uint32_t seed) {
  gRandom = {123456789u, 987654321u};
  // Seeds 7 and 507 give the same sequence.
  for (uint32_t n = seed % 500u; n > 0; --n) GameRandom_Next();
}

uint32_t GameRandom_Next() {
  const uint32_t product = gRandom.multiplier * gRandom.state;
  gRandom.state = product & 0xFFFFu;
  return product;
}

GameRandomState GameRandom_GetState() { return gRandom; }
void GameRandom_SetState(const GameRandomState& s) { gRandom = s; }
