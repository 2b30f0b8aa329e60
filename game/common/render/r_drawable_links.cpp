// The world's material set; see r_drawable_links.h.
#include "game/common/render/r_drawable_links.h"

#include "game/common/render/model_materials.h"
#include "game/common/world/bworld.h"

namespace {
// Borrowed, never freed here; while set, it is returned even when no world is loaded.
MaterialSet* gOverride = nullptr;
}  // namespace

MaterialSet* DrawableLinks_WorldMaterials() {
  if (gOverride) return gOverride;
  BWorld* w = BWorld_Get();
  // The world keeps ownership; one that exists but is not loaded gives null.
  return w && w->Loaded() ? w->materials.get() : nullptr;
}

void DrawableLinks_OverrideWorldMaterials(MaterialSet* set) { gOverride = set; }
