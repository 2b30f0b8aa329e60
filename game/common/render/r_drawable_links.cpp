// STAND-IN world material set and emitter touches; see r_drawable_links.h.
#include "game/common/render/r_drawable_links.h"

#include <memory>

#include "game/common/render/model_materials.h"
#include "game/common/world/bworld.h"

namespace {
std::unique_ptr<MaterialSet> gWorldSet;
const UDataEntry* gWorldRoot = nullptr;
MaterialSet* gOverride = nullptr;
int32_t gTouches = 0;
// The track world's texture class.
constexpr int32_t kWorldTextureClass = 0;
}  // namespace

MaterialSet* DrawableLinks_WorldMaterials() {
  if (gOverride) return gOverride;
  BWorld* w = BWorld_Get();
  if (!w || !w->Loaded()) return nullptr;
  if (!gWorldSet || gWorldRoot != w->root) {
    gWorldSet = std::make_unique<MaterialSet>(kWorldTextureClass);
    gWorldSet->Load(w->root);
    gWorldRoot = w->root;
  }
  return gWorldSet.get();
}

void DrawableLinks_OverrideWorldMaterials(MaterialSet* set) { gOverride = set; }

void DrawableLinks_ReleaseWorldMaterials() {
  gWorldSet.reset();
  gWorldRoot = nullptr;
}

void DrawableLinks_TouchEmitter(const uint8_t*, size_t, float) { ++gTouches; }

void DrawableLinks_TouchMovableEmitter(const uint8_t*, size_t, float, const Vec3&, bool) { ++gTouches; }

int32_t DrawableLinks_TakeEmitterTouches() {
  const int32_t n = gTouches;
  gTouches = 0;
  return n;
}
