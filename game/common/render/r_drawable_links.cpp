// The world's material set; STAND-IN emitter touches; see r_drawable_links.h.
#include "game/common/render/r_drawable_links.h"

#include "game/common/render/model_materials.h"
#include "game/common/world/bworld.h"

namespace {
MaterialSet* gOverride = nullptr;
int32_t gTouches = 0;
}  // namespace

MaterialSet* DrawableLinks_WorldMaterials() {
  if (gOverride) return gOverride;
  BWorld* w = BWorld_Get();
  return w && w->Loaded() ? w->materials.get() : nullptr;
}

void DrawableLinks_OverrideWorldMaterials(MaterialSet* set) { gOverride = set; }

void DrawableLinks_TouchEmitter(const uint8_t*, size_t, float) { ++gTouches; }

void DrawableLinks_TouchMovableEmitter(const uint8_t*, size_t, float, const Vec3&, bool) { ++gTouches; }

int32_t DrawableLinks_TakeEmitterTouches() {
  const int32_t n = gTouches;
  gTouches = 0;
  return n;
}
