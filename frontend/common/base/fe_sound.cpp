/*
 * Passes each effect sample to the installed listener or, when none is set, to the front-end bank.
 */
#include "frontend/common/base/fe_sound.h"

#include "game/common/audio/audio_sfx.h"

namespace {
FESound_Listener g_listener = nullptr;
}

void FESound_Play(int32_t sample) {
  if (g_listener)
    g_listener(sample);
  else
    AudioSfx_PlayFrontEnd(sample);
}

void FESound_SetListener(FESound_Listener listener) { g_listener = listener; }
