// The shape-sheet cache; see fe_shape_cache.h.
#include "frontend/common/fe_shape_cache.h"

#include "game/common/app/activation.h"
#include "game/common/render/render_context.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Keeps uploads and unloads paired: a second call of the same kind in a row returns without
// touching the texture manager.
bool gUploaded = false;

TextureManager* Textures() {
  if (GameRenderContext* c = GameRenderContext::Get())
    if (c->Textures()) return c->Textures();
  return TextureManager::Current();
}

}  // namespace

void FEShapeCache_UploadTextures() {
  // The wait comes before the flag test, so a call with nothing to upload still goes through it.
  App_WaitWhileInactive();
  if (gUploaded) return;
  if (TextureManager* tm = Textures()) tm->Upload();
  gUploaded = true;
}

void FEShapeCache_UnloadTextures() {
  App_WaitWhileInactive();
  if (!gUploaded) return;
  if (TextureManager* tm = Textures()) tm->Unload();
  gUploaded = false;
}

bool FEShapeCache_TexturesUploaded() { return gUploaded; }
