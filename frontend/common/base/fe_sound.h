// The frontend's effect sounds: every sample a control or dialog plays goes
// through FESound_Play, which hands it to the game's front-end bank
// (AudioSfx_PlayFrontEnd).  Tests install a listener in its place to see
// what was played.  Main thread only.
#pragma once

#include <cstdint>

// Samples of the front-end bank.
constexpr int32_t FESOUND_SELECT = 5;  // select, go-to and dialog buttons
constexpr int32_t FESOUND_HOVER = 6;   // the pointer enters a control
constexpr int32_t FESOUND_STEP = 8;    // slider step and arrows
constexpr int32_t FESOUND_TYPE = 9;    // a key typed into an input box or dialog

void FESound_Play(int32_t sample);
// Replaces the player (null restores the front-end bank).
using FESound_Listener = void (*)(int32_t sample);
void FESound_SetListener(FESound_Listener listener);
