// What the model materials need of the game layers' transform cache.
//
// STAND-IN: the game layers' transform cache is the layers module's; until
// it is in, a piece's bypass flags are only kept here, where tests read them.
#pragma once

#include <cstdint>

// Bind's call with a piece's method flags (the high half of its first word).
void R3DSeam_TransformCacheBypass(uint32_t methodFlags);
uint32_t R3DSeam_LastBypassFlags();
