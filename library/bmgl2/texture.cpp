// Reference-counted textures over DTEX and the per-display texture manager.
#include <cstdio>
#include <cstring>

#include "kiln/cmn/dtex.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Shares DTEX objects between Texture copies by reference count, and tracks which texture each of
// the two stages uses. Binding records the texture, selects its DTEX object when textures are both
// managed and uploaded, and applies its stage states through the TEXSTAGE cache. The managed and
// uploaded flags are file-wide, so they hold for every manager at once. Restore sends the cached
// states and selections again after other code has changed the device.
bool g_managed = true;
bool g_uploaded = false;
TextureManager* g_current = nullptr;

bool live() { return g_managed && g_uploaded; }

// Palette entries start 16 bytes into the palette shape, past its header.
const void* clut_data(const uint8_t* clut) { return clut ? clut + 16 : nullptr; }

}  // namespace

void TEXMGR_reset() {
  g_managed = true;
  g_uploaded = false;
}

// ---- Texture ------------------------------------------------------------------

Texture::~Texture() { Release(); }

void Texture::Release() {
  // A null count marks a texture already released, which makes a second call harmless.
  if (mRefs == nullptr) return;
  // The last holder destroys the DTEX object and the count; earlier ones just let go of their
  // pointers.
  if (--*mRefs == 0) {
    if (mDtex != nullptr) DTEX_destroy(mDtex);
    delete mRefs;
  }
  mRefs = nullptr;
  mDtex = nullptr;
}

void Texture::SetName(const char* text) {
  std::memset(mName, 0, sizeof mName);
  if (text != nullptr) std::strncpy(mName, text, sizeof mName - 1);
}

Texture* Texture::CreateEmpty(TextureManager* manager, int32_t mip, const char* name) {
  Texture* t = new Texture();
  t->mManager = manager;
  t->mMip = mip;
  t->mRefs = new int32_t(1);
  t->mStates.InitTexture();
  if (name != nullptr) {
    t->SetName(name);
  } else {
    char buf[20];
    // Without a manager the name is "tex0". The longest 32-bit number takes 11 characters, so with
    // "tex" and the terminator 15 of the 20 bytes are used.
    std::snprintf(buf, sizeof buf, "tex%d", manager ? manager->NextName() : 0);
    t->SetName(buf);
  }
  return t;
}

Texture* Texture::CreateFromShapes(const Shape* shape, const Shape* palette,
                                   TextureManager* manager, int32_t mip, const char* name) {
  Texture* t = CreateEmpty(manager, mip, name);
  // A null shape yields an empty texture, not a null pointer.
  if (shape == nullptr) return t;
  const uint8_t* clut = palette ? reinterpret_cast<const uint8_t*>(palette) : nullptr;
  t->mFormat = static_cast<int32_t>(TEXTURE_fromshape(shape));
  t->mClutFormat = palette ? static_cast<int32_t>(TEXTURE_fromshape(palette)) : 0;
  t->mWidth = SHAPE_width(shape);
  t->mHeight = SHAPE_height(shape);
  t->mDtex = DTEX_create(t->mWidth, t->mHeight, static_cast<uint32_t>(t->mFormat),
                         static_cast<uint32_t>(t->mClutFormat), mip, t->mName);
  if (t->mDtex != nullptr) {
    DTEX_settexels(t->mDtex, SHAPE_pixels(shape), clut_data(clut));
    DtexInfo info{};
    // DTEX may report another format than the one asked for, so the reported one is kept.
    if (DTEX_getinfo(t->mDtex, &info)) t->mFormat = static_cast<int32_t>(info.format);
  }
  return t;
}

Texture* Texture::CreateFromShape(const Shape* shape, TextureManager* manager, int32_t mip,
                                  const char* name) {
  if (shape == nullptr) return CreateEmpty(manager, mip, name);
  const uint8_t* clut = SHAPE_clut(shape);
  return CreateFromShapes(shape, reinterpret_cast<const Shape*>(clut), manager, mip, name);
}

void Texture::CopyFrom(const Texture& other) {
  // Releasing first would wipe the very fields about to be copied.
  if (&other == this) return;
  Release();
  mManager = other.mManager;
  mDtex = other.mDtex;
  mWidth = other.mWidth;
  mHeight = other.mHeight;
  mFormat = other.mFormat;
  mClutFormat = other.mClutFormat;
  mMip = other.mMip;
  mRefs = other.mRefs;
  // Both textures now share one DTEX object, which lives until the last of them is released. The
  // name is not shared; the copy's is cleared.
  if (mRefs != nullptr) ++*mRefs;
  mStates = other.mStates;
  std::memset(mName, 0, sizeof mName);
}

void Texture::Reload(const Shape* shape) {
  if (shape == nullptr) return;
  const uint8_t* clut = SHAPE_clut(shape);
  mFormat = static_cast<int32_t>(TEXTURE_fromshape(shape));
  mClutFormat = clut ? static_cast<int32_t>(TEXTURE_fromshape(reinterpret_cast<const Shape*>(clut))) : 0;
  mWidth = SHAPE_width(shape);
  mHeight = SHAPE_height(shape);
  // An existing DTEX object is reused, so textures sharing it through CopyFrom get the new texels
  // as well.
  if (mDtex == nullptr)
    mDtex = DTEX_create(mWidth, mHeight, static_cast<uint32_t>(mFormat),
                        static_cast<uint32_t>(mClutFormat), mMip, mName);
  if (mDtex != nullptr) DTEX_settexels(mDtex, SHAPE_pixels(shape), clut_data(clut));
}

// Either output may be null. On failure both are left untouched.
bool Texture::Lock(int32_t* format, Shape** texels) {
  if (mDtex == nullptr) return false;
  DtexInfo info{};
  if (!DTEX_getinfo(mDtex, &info)) return false;
  if (format) *format = mFormat;
  if (texels) *texels = info.block;
  return true;
}

void Texture::Unlock() {
  // Tells DTEX that the texels reached through Lock may have changed.
  if (mDtex != nullptr) DTEX_invalidate(mDtex);
}

void Texture::Preload() { DTEX_preload(); }

void Texture::SetStageStates(const StateBlock& block) {
  mStates = block;
  if (mManager == nullptr) return;
  // An unbound texture just stores the block; SetTextures applies it at the next bind.
  if (mManager->Bound(0) == this) {
    mManager->ApplyStageStates(mStates.v, 0);
  } else if (mManager->Bound(1) == this) {
    mManager->ApplyStageStates(mStates.v, 1);
  }
}

// ---- TextureManager -------------------------------------------------------------

TextureManager::TextureManager(DisplayDevice* device) : mDevice(device) {
  const bool ok65 = QUARRY_setstate(65, 0) != 0;
  // State 66 is not tried once 65 is refused. If either is refused, the stage cache folds both
  // into state 13.
  const bool ok66 = ok65 && QUARRY_setstate(66, 0) != 0;
  TEXSTAGE_setfallback(!(ok65 && ok66));
}

TextureManager::~TextureManager() {
  if (g_current == this) g_current = nullptr;
}

TextureManager* TextureManager::Current() { return g_current; }
void TextureManager::SetCurrent(TextureManager* manager) { g_current = manager; }

Texture* TextureManager::CreateFromShapes(const Shape* shape, const Shape* palette, int32_t mip,
                                          const char* name) {
  return Texture::CreateFromShapes(shape, palette, this, mip, name);
}

Texture* TextureManager::CreateFromShape(const Shape* shape, int32_t mip, const char* name) {
  return Texture::CreateFromShape(shape, this, mip, name);
}

void TextureManager::DestroyTexture(Texture* texture) {
  // Bindings go before the delete, so no stage is left pointing at freed memory.
  if (texture == mStage0) mStage0 = nullptr;
  if (texture == mStage1) mStage1 = nullptr;
  delete texture;
  --mNames;  // also for null: later default names repeat
}

void TextureManager::Upload() {
  mStage0 = mStage1 = nullptr;
  if (g_managed) {
    DTEX_allocvram();
    DTEX_select(nullptr);
  }
  // Set even when management is off, so that a later SetEnabled(true) knows it has to allocate.
  g_uploaded = true;
}

void TextureManager::Unload() {
  mStage0 = mStage1 = nullptr;
  DTEX_freevram();
  g_uploaded = false;
}

void TextureManager::SetEnabled(bool on) {
  g_managed = on;
  if (on && g_uploaded) {
    // Frees first, because video memory may still be held from Upload or an earlier enable.
    DTEX_freevram();
    DTEX_allocvram();
    DTEX_select(nullptr);
  }
}

bool TextureManager::IsUploaded() const { return g_uploaded; }

bool TextureManager::IsEnabled() const { return g_managed; }

void TextureManager::ApplyStageStates(const int32_t values[7], int stage) {
  TEXSTAGE_apply(values, stage);
}

void TextureManager::SetTextures(Texture* t0, Texture* t1) {
  // With both null, a single select call clears the two stages, and no stage states are applied.
  if (t0 == nullptr && t1 == nullptr) {
    mStage0 = mStage1 = nullptr;
    if (live()) DTEX_select(nullptr);
    return;
  }
  if (t0 != mStage0) {
    if (live()) {
      if (t0 != nullptr) {
        DTEX_select(t0->Dtex());
      } else {
        // With no texture of its own, stage 0 gets handle 1 and stage 1 gets handle 2.
        DTEX_selecthandle(1);
      }
    }
    mStage0 = t0;
  }
  // Runs even when the texture is unchanged, since its states may have been edited; TEXSTAGE_apply
  // skips equal values. The stage comes from the texture, not from the argument's position.
  if (t0 != nullptr) TEXSTAGE_apply(t0->Stages().v, t0->Stage());
  if (t1 != mStage1) {
    if (live()) {
      if (t1 != nullptr) {
        DTEX_select(t1->Dtex());
      } else {
        DTEX_selecthandle(2);
      }
    }
    mStage1 = t1;
  }
  if (t1 != nullptr) TEXSTAGE_apply(t1->Stages().v, t1->Stage());
}

void TextureManager::Restore() {
  for (int stage = 0; stage < 2; ++stage) {
    if (Bound(stage) == nullptr) continue;
    int32_t v[7];
    for (int e = 0; e < 7; ++e) v[e] = TEXSTAGE_cached(stage, e);
    // Writes the cache back to itself to force a send, which TEXSTAGE_apply would skip as
    // unchanged.
    TEXSTAGE_resend(v, stage);
  }
  if (!live()) return;
  if (mStage0 == nullptr && mStage1 == nullptr) {
    DTEX_select(nullptr);
    return;
  }
  if (mStage0 != nullptr) {
    DTEX_select(mStage0->Dtex());
  } else {
    DTEX_selecthandle(1);
  }
  if (mStage1 != nullptr) {
    DTEX_select(mStage1->Dtex());
  } else {
    DTEX_selecthandle(2);
  }
}
