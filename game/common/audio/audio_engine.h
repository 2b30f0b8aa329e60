// Engine audio: the local car's engine layers.
//
// STAND-IN: engine audio is built later.  Reset only records its name
// (app_trace.h); no engine sounds.
#pragma once

void AudioEngine_Reset();
