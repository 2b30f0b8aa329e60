// The frontend font loader; see fe_font.h.
#include "frontend/common/fe_font.h"

#include <new>

#include "frontend/common/fe_heap.h"
#include "frontend/common/fe_shape_cache.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/textfont.h"
#include "library/bmgl2/include/texture.h"

namespace {

TextureManager* Textures() {
  if (GameRenderContext* c = GameRenderContext::Get())
    if (c->Textures()) return c->Textures();
  return TextureManager::Current();
}

}  // namespace

void* FEFont_Load(const char* name, int32_t pool) {
  if (!name || !*name) {
    KILN_ERROR("FEFont_Load - no font name\n");
    return nullptr;
  }
  FEShapeCache_UnloadTextures();
  const int32_t id = FEHeap_Resolve(pool);
  // A resolved id of 0 or below gives flags 0. A positive one keeps only its pool bits, and the
  // record and the font data are both allocated with them.
  const uint32_t flags = id > 0 ? static_cast<uint32_t>(id) & MEM_POOLMASK : 0u;
  void* block = MEM_alloc("FEFont", sizeof(FEFont), flags);
  if (!block) {
    KILN_ERROR("FEFont_Load - no memory for the font record of %s\n", name);
    return nullptr;
  }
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
    // By now the record holds both the data and the text font, so this one call gives back
    // everything.
    FEFont_Free(font);
    return nullptr;
  }
  font->font->Stages().InitTexture();
  return font;
}

void FEFont_Free(void* resource) {
  auto* font = static_cast<FEFont*>(resource);
  if (!font) return;
  // The text font goes first, because it was made over the data block that is freed next.
  delete font->font;
  MEM_free(font->data);
  // The record was built by placement new in a MEM_alloc block, so its destructor is called by
  // hand and the block goes back through MEM_free, not delete.
  font->~FEFont();
  MEM_free(font);
}
