// STAND-IN transform-cache seam; see r3d_layer_seams.h.
#include "game/common/render/r3d_layer_seams.h"

namespace {
uint32_t gLastFlags = 0;
}  // namespace

void R3DSeam_TransformCacheBypass(uint32_t methodFlags) { gLastFlags = methodFlags; }
uint32_t R3DSeam_LastBypassFlags() { return gLastFlags; }
