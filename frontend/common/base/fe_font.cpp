// The frontend font loader; see fe_font.h.
#include "frontend/common/base/fe_font.h"

#include <new>
#include <string>
#include <strings.h>

#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/textfont.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Prefers the render context's texture manager and falls back to the current one when there is no
// context or it holds none.
TextureManager* Textures() {
  if (GameRenderContext* c = GameRenderContext::Get())
    if (c->Textures()) return c->Textures();
  return TextureManager::Current();
}

constexpr int kInstallPathArt = 37;
constexpr char kFontNames[kFEFontCount][20] = {"univers7b",   "univers8b",   "univers11b", "univers17b",
                                               "universC11b", "universC11m", "universC12b"};
FEFont* gFonts[kFEFontCount] = {};

}  // namespace

void* FEFont_Load(const char* name, int32_t pool) {
  if (!name || !*name) {
    KILN_ERROR("FEFont_Load - no font name\n");
    return nullptr;
  }
  FEShapeCache_UnloadTextures();
  const int32_t id = FEHeap_Resolve(pool);
  // Only a positive id becomes pool flags. Id 0, and the -1 that FEHeap_Get answers without a
  // heap, both give flags 0.
  const uint32_t flags = id > 0 ? static_cast<uint32_t>(id) & MEM_POOLMASK : 0u;
  void* block = MEM_alloc("FEFont", sizeof(FEFont), flags);
  if (!block) {
    KILN_ERROR("FEFont_Load - no memory for the font record of %s\n", name);
    return nullptr;
  }
  // Constructing the record in place sets its pointers to null, so the failure paths below can
  // pass a half-filled record to FEFont_Free.
  auto* font = new (block) FEFont();
  font->data = DataPath_LoadFile(name, flags);
  if (!font->data) {
    KILN_ERROR("FEFont_Load - cannot read the font %s\n", name);
    FEFont_Free(font);
    return nullptr;
  }
  font->size = MEM_size(font->data);
  font->font = new TextFont(font->data, font->size, Textures());
  if (!font->font->Font()) {
    KILN_ERROR("FEFont_Load - %s is not a font\n", name);
    FEFont_Free(font);
    return nullptr;
  }
  font->font->Stages().InitTexture();
  return font;
}

void FEFont_Free(void* resource) {
  auto* font = static_cast<FEFont*>(resource);
  if (!font) return;
  // The text font was built on the data block, so it is deleted while that block still exists.
  delete font->font;
  MEM_free(font->data);
  // The record was constructed inside a MEM_alloc block, so its destructor is called by hand and
  // the memory goes back through MEM_free; a plain delete would use the wrong allocator.
  font->~FEFont();
  MEM_free(font);
}

const char* FEFonts_Name(int32_t index) {
  return index >= 0 && index < kFEFontCount ? kFontNames[index] : nullptr;
}

void FEFonts_Load() {
  const char* dir = InstallPaths_Get(kInstallPathArt);
  for (int32_t i = 0; i < kFEFontCount; ++i) {
    // A filled slot is skipped, so a repeated call acquires no font twice and tries again only
    // those that failed before.
    if (gFonts[i]) continue;
    const std::string file = std::string(dir ? dir : "") + kFontNames[i] + ".ffn";
    {
      // Texts of a font that cannot be loaded are not drawn; the frontend goes on.
      KilnWarningScope optional;
      gFonts[i] = static_cast<FEFont*>(FEResourceCache_Acquire(file.c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
    }
    if (!gFonts[i]) KILN_WARNING("FEFonts_Load - the font %s is not loaded; its texts are not drawn\n", file.c_str());
  }
}

FEFont* FEFonts_Find(const char* name) {
  if (!name) return nullptr;
  // The index found in the name table is also the slot index: "UNIVERSC11B" matches entry 4 and
  // answers gFonts[4], which may be null.
  for (int32_t i = 0; i < kFEFontCount; ++i)
    if (strcasecmp(kFontNames[i], name) == 0) return gFonts[i];
  return nullptr;
}

void FEFonts_Release() {
  for (FEFont*& font : gFonts) {
    FEResourceCache_Release(font);
    // The slot must be cleared because FEFonts_Load skips slots that are not null; a stale pointer
    // would stay in use after its release.
    font = nullptr;
  }
}
