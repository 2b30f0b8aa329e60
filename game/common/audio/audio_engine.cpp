// STAND-IN engine audio; see audio_engine.h.
#include "game/common/audio/audio_engine.h"

#include "game/common/app/app_trace.h"

void AudioEngine_Reset() { AppTrace_Add("AudioEngine_Reset"); }
