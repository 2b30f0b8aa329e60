/*
 * Fills the stream slots that a reusable material reads when it draws. The constructors add the
 * coordinate layers and size one flat slot array; each setup call then fills a pass's group of
 * slots and adds that pass's layers in the same order. Later setters go through PassSlot to swap a
 * pointer and size without touching the layers. Slots hold the caller's pointers, not copies, so
 * the arrays and textures must still exist when Draw hands the slots to the material.
 */
#include "game/common/render/render_batch.h"

#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_services.h"
#include "library/bmgl2/include/texture.h"

using BMGL::Layer;

namespace {

// Factory numbers of the library's layers a pass is built from.
constexpr int32_t kLayerDraw = 0, kLayerUV = 3, kLayerTexture = 4, kLayerColours = 6,
                  kLayerStates = 8;
constexpr int32_t kVertexSize = 32;
constexpr uint32_t kStateBlockBytes = 24;
// The values are the entry numbers PassSlot takes and also the order inside a pass's group.
// kExtraA is the first one a single-texture batch lacks.
enum Entry { kUV = 0, kTexture, kStates, kColours, kExtraA, kExtraB };

Layer* MakeLayer(int32_t number) {
  Layer* l = Layer::Create(number, 0, kVertexSize);
  // The game's layers even where its factory is not registered (tools).
  if (l == nullptr && (l = GameLayerFactory(number, 0)) != nullptr) l->SetArgument(kVertexSize);
  return l;
}

// A negative count must be caught before the cast: -1 vertices at 16 bytes would otherwise wrap to
// 4294967280 bytes.
uint32_t Bytes(int32_t count, uint32_t per) {
  return count > 0 ? static_cast<uint32_t>(count) * per : 0u;
}

}  // namespace

RenderBatch::RenderBatch(int32_t user, int32_t primitive, int32_t passes, int32_t count, bool two)
    : material_(std::make_unique<BMGL::EmptyMaterial>()),
      passes_(passes < 0 ? 0 : passes),
      count_(count),
      primitive_(primitive),
      user_(user),
      perPass_(two ? 6 : 4),
      leading_(two ? 2 : 1) {
  index_[0] = 0;
  index_[1] = two ? 1 : kNone;
  // Entries beyond the layout's group size are marked kNone, which makes PassSlot answer -1 for
  // the two extras of a single-texture batch.
  for (int e = 0; e < 6; ++e) index_[2 + e] = e < perPass_ ? static_cast<uint8_t>(e) : kNone;
  slots_.assign(static_cast<size_t>(leading_) + static_cast<size_t>(passes_) * perPass_,
                BMGL::StreamSlot{0, nullptr});
}

RenderBatch::RenderBatch(int32_t user, int32_t primitive, int32_t passes, const void* positions,
                         int32_t count)
    : RenderBatch(user, primitive, passes, count, false) {
  material_->AddLayer(MakeLayer(kLayerTransformCoords));
  slots_[0] = {Bytes(count, 16), const_cast<void*>(positions)};
}

std::unique_ptr<RenderBatch> RenderBatch::InitTwoTexture(int32_t user, int32_t primitive,
                                                         int32_t passes, const void* positions,
                                                         const void* second, int32_t count,
                                                         int32_t secondSize) {
  std::unique_ptr<RenderBatch> b(new RenderBatch(user, primitive, passes, count, true));
  b->material_->AddLayer(MakeLayer(kLayerUntransformedCoords));
  b->material_->AddLayer(MakeLayer(kLayerTransformIndexCoords));
  b->slots_[0] = {Bytes(count, 16), const_cast<void*>(positions)};
  b->slots_[1] = {secondSize > 0 ? static_cast<uint32_t>(secondSize) : 0u,
                  const_cast<void*>(second)};
  return b;
}

RenderBatch::~RenderBatch() = default;

// With two textures, the colours (3) of pass 1 are at 2 + 1 * 6 + 3 = slot 11; with one texture,
// at 1 + 1 * 4 + 3 = slot 8.
int32_t RenderBatch::PassSlot(int32_t pass, int32_t entry) const {
  if (pass < 0 || pass >= passes_ || entry < 0 || entry >= 6 || index_[2 + entry] == kNone)
    return -1;
  return leading_ + pass * perPass_ + index_[2 + entry];
}

// An entry the layout lacks, or a pass out of range, is ignored silently, so the per-pass setters
// need no checks of their own.
void RenderBatch::Set(int32_t pass, int32_t entry, const void* data, uint32_t size) {
  const int32_t slot = PassSlot(pass, entry);
  if (slot >= 0) slots_[static_cast<size_t>(slot)] = {size, const_cast<void*>(data)};
}

// Changes a copy of the texture's stage states and stores it back in the texture itself. Batches
// sharing a texture therefore share the tiling too: the last clamp value given wins. Clamp 0 turns
// tiling on, other values turn it off.
void RenderBatch::PrepareTexture(Texture* texture, int32_t clamp) {
  if (texture == nullptr) return;
  StateBlock block = texture->Stages();
  block.SetTiling(clamp == 0 ? 1 : 0);
  block.SetSlot1(1);
  block.SetSlot0(TexBudget_ClassInfo(1).depth == 16 ? 1 : 0);
  texture->SetStageStates(block);
}

// Adds layers in the order of the slots in a pass's group, with the draw layer last. It takes no
// pass number, so the layers follow the order of the setup calls: set up pass 0 before pass 1, and
// each pass once, or layers and slots no longer correspond.
void RenderBatch::AddPassLayers(bool two) {
  material_->AddLayer(MakeLayer(kLayerUV));
  material_->AddLayer(MakeLayer(kLayerTexture));
  material_->AddLayer(MakeLayer(kLayerStates));
  material_->AddLayer(MakeLayer(kLayerColours));
  if (two) {
    material_->AddLayer(MakeLayer(kLayerIndexedUV));
    material_->AddLayer(MakeLayer(kLayerIndexedColour));
  }
  material_->AddLayer(MakeLayer(kLayerDraw));
  material_->LinkLayers();
}

void RenderBatch::SetupPass(int32_t pass, Texture* texture, const void* uv, const void* states,
                            const void* colours, int32_t clamp) {
  if (PassSlot(pass, kUV) < 0) return;
  Set(pass, kUV, uv, Bytes(count_, 8));
  Set(pass, kTexture, texture, sizeof(Texture));
  Set(pass, kStates, states, kStateBlockBytes);
  Set(pass, kColours, colours, Bytes(count_, 4));
  PrepareTexture(texture, clamp);
  // Decided by the layout, not by the arguments: a two-texture batch gets its two indexed layers
  // here as well, so that the layers still match its groups of six slots.
  AddPassLayers(perPass_ == 6);
}

void RenderBatch::SetupTwoTexturePass(int32_t pass, Texture* texture, const void* uv,
                                      const void* states, const void* extraA, int32_t extraASize,
                                      const void* colours, const void* extraB, int32_t extraBSize,
                                      int32_t clamp) {
  // Testing extra A rejects a single-texture batch as well as a bad pass number, before any layer
  // is added.
  if (PassSlot(pass, kExtraA) < 0) return;
  Set(pass, kUV, uv, Bytes(count_, 8));
  Set(pass, kTexture, texture, sizeof(Texture));
  Set(pass, kStates, states, kStateBlockBytes);
  Set(pass, kColours, colours, Bytes(count_, 4));
  Set(pass, kExtraA, extraA, extraASize > 0 ? static_cast<uint32_t>(extraASize) : 0u);
  Set(pass, kExtraB, extraB, extraBSize > 0 ? static_cast<uint32_t>(extraBSize) : 0u);
  PrepareTexture(texture, clamp);
  AddPassLayers(true);
}

// Call this before SetPassUV and SetPassColours when the count changes, as they size their slots
// from the stored count. For 100 vertices the slots become 1600 bytes of positions, 800 of UVs and
// 400 of colours.
void RenderBatch::SetPositions(const void* positions, int32_t count) {
  slots_[0] = {Bytes(count, 16), const_cast<void*>(positions)};
  count_ = count;
}

void RenderBatch::SetPassUV(int32_t pass, const void* data) { Set(pass, kUV, data, Bytes(count_, 8)); }
void RenderBatch::SetPassColours(int32_t pass, const void* data) {
  Set(pass, kColours, data, Bytes(count_, 4));
}
void RenderBatch::SetPassStateBlock(int32_t pass, const void* data) {
  Set(pass, kStates, data, kStateBlockBytes);
}
void RenderBatch::SetPassTexture(int32_t pass, Texture* texture, int32_t clamp) {
  Set(pass, kTexture, texture, sizeof(Texture));
  PrepareTexture(texture, clamp);
}
void RenderBatch::SetSecondStream(const void* data, int32_t size) {
  // In a single-texture batch slot 1 is the UV entry of pass 0, which this write would overwrite.
  if (leading_ < 2) return;
  slots_[1] = {size > 0 ? static_cast<uint32_t>(size) : 0u, const_cast<void*>(data)};
}
void RenderBatch::SetPassExtraA(int32_t pass, const void* data, int32_t size) {
  Set(pass, kExtraA, data, size > 0 ? static_cast<uint32_t>(size) : 0u);
}
void RenderBatch::SetPassExtraB(int32_t pass, const void* data, int32_t size) {
  Set(pass, kExtraB, data, size > 0 ? static_cast<uint32_t>(size) : 0u);
}

void RenderBatch::Draw(int32_t count) {
  if (count == -1) count = count_;
  if (count <= 0) return;
  material_->Draw(slots_.data(), primitive_, count);
}
