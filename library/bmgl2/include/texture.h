// The process-wide cache of the driver's texture-stage states: two stages of
// seven {state, value} pairs, in the order of a texture's StateBlock values.
// Stage-1 state numbers are the stage-0 numbers plus 0x10000.  Main thread
// only.
#pragma once

#include <cstdint>

// Sends every cached pair through its setter, stage 0's then stage 1's, per
// entry in order (after a mode change or when the render-state cache is
// rebuilt).
void TEXSTAGE_reapply();
// While on, a non-zero value of entry 3 (state 11) is sent as 3.
void TEXSTAGE_setoverride(bool on);
// While set, entries 5 and 6 (states 65, 66) are sent as state 13 of the
// same stage.
void TEXSTAGE_setfallback(bool on);
bool TEXSTAGE_fallback();
// Stores and sends the values that differ from stage's row (stage 0 or 1).
void TEXSTAGE_apply(const int32_t values[7], int stage);
// Cached value of entry (0-6) of stage (0 or 1).
int32_t TEXSTAGE_cached(int stage, int entry);
// Puts the table and its flags back to their start values.
void TEXSTAGE_reset();
