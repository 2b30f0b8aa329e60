// STAND-IN game layers; see r_custom_layers.h.
#include "game/common/render/r_custom_layers.h"

#include <cstring>

#include "kiln/cmn/error.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"

using BMGL::Layer;
using BMGL::LayerKey;
using BMGL::StreamSlot;

namespace {

bool gRegistered = false;
constexpr int32_t kDefaultStride = 32;
constexpr int32_t kPlaneId = 32768;

// Every game layer holds 32 until SetArgument gives the pass's vertex size.
class GameLayer : public Layer {
 public:
  GameLayer(int32_t type, int32_t id, int32_t size) : Layer(type, id), size_(size) {
    mArgument = kDefaultStride;
  }
  bool UsesData() override { return true; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return size_; }

 protected:
  int32_t Stride() const { return mArgument == 40 ? 40 : 32; }

 private:
  int32_t size_;
};

class UntransformedCoords : public GameLayer {
 public:
  explicit UntransformedCoords(int32_t id) : GameLayer(1, id, 16) {}
  Layer* Apply(StreamSlot*, StreamSlot*) override { return next; }
};

// After the positions are in the vertex records: the view parameters (the
// projection reads them; a draw outside a begun view has no others), and
// primitive clip codes unless every vertex is inside.
void FinishTransform(RenderControl* rc) {
  rc->LoadViewParameters();
  if (rc->mFlags & RC_ALLINSIDE) return;
  rc->ComputePrimitiveClipCodes();
}

class TransformCoords : public GameLayer {
 public:
  explicit TransformCoords(int32_t id) : GameLayer(1, id, 16) {}
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || data == nullptr || data->data == nullptr) return nullptr;
    const int count = static_cast<int>(rc->mVertexCount);
    rc->TransformArray(count, data->data, rc->mVertexBuffer, rc->mOutcodes, Stride());
    if (rc->mFlags & RC_ALLOUTSIDE) return nullptr;
    rc->mFlags |= RC_PROJECTPENDING;
    rc->FillActiveVertices(count);
    FinishTransform(rc);
    return next;
  }
};

constexpr LayerKey kIndexDeps[2] = {{1, 0}, {1, kPlaneId}};

// Positions of the source stream (dependency 0) transformed once, then
// copied per output vertex through one index byte.
class TransformIndexCoords : public GameLayer {
 public:
  explicit TransformIndexCoords(int32_t id) : GameLayer(kLayerTransformIndexCoords, id, 16) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 2;
    return kIndexDeps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || data == nullptr || data->data == nullptr || mDependencyLayers == nullptr ||
        mDependencyLayers[0] == nullptr)
      return nullptr;
    const StreamSlot& src = mMaterial->mData[mDependencyLayers[0]->mData2Index];
    const int64_t sources = src.size / 16;
    if (src.data == nullptr || sources <= 0) return nullptr;
    const int n = static_cast<int>(sources > RenderControl::kMaxVertices ? RenderControl::kMaxVertices
                                                                          : sources);
    alignas(16) unsigned char positions[RenderControl::kMaxVertices * 16];
    uint32_t codes[RenderControl::kMaxVertices];
    rc->TransformArray(n, src.data, positions, codes, 16);
    if (rc->mFlags & RC_ALLOUTSIDE) return nullptr;
    rc->mFlags |= RC_PROJECTPENDING;
    const auto* index = static_cast<const uint8_t*>(data->data);
    const int stride = Stride();
    const uint32_t count = rc->mVertexCount;
    uint32_t orall = 0, andall = ~0u;
    for (uint32_t i = 0; i < count; ++i) {
      const int k = index[i] < n ? index[i] : 0;  // an index past the source reads entry 0
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride, positions + 16 * k, 16);
      rc->mOutcodes[i] = codes[k];
      orall |= codes[k];
      andall &= codes[k];
    }
    // The source's all-inside and all-outside answers, for the drawn vertices.
    rc->mFlags &= ~(RC_ALLINSIDE | RC_ALLOUTSIDE);
    if (count > 0 && andall != 0) {
      rc->mFlags |= RC_ALLOUTSIDE;
      return nullptr;
    }
    if (orall == 0) rc->mFlags |= RC_ALLINSIDE;
    rc->FillActiveVertices(static_cast<int>(count));
    FinishTransform(rc);
    return next;
  }
};

constexpr LayerKey kColourDeps[1] = {{5, 0}};
constexpr LayerKey kUVDeps[1] = {{2, 0}};

class IndexedColour : public GameLayer {
 public:
  explicit IndexedColour(int32_t id) : GameLayer(-1, id, 4) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kColourDeps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const auto* colours = static_cast<const uint32_t*>(DependencyData(0));
    if (colours == nullptr) {
      KILN_ERROR("LayerIndexedColour::Apply() - No packed colours's supplied");
      return next;
    }
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    const auto* index = static_cast<const uint8_t*>(data->data);
    const int stride = Stride();
    for (uint32_t i = 0; i < rc->mVertexCount; ++i)
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + 16, colours + index[i], 4);
    rc->mFlags |= RC_OWNDIFFUSE;
    return next;
  }
};

class IndexedUV : public GameLayer {
 public:
  explicit IndexedUV(int32_t id) : GameLayer(-1, id, 8) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kUVDeps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const auto* uv = static_cast<const float*>(DependencyData(0));
    if (uv == nullptr) {
      KILN_ERROR("LayerIndexedColour::Apply() - No packed uv's supplied");
      return next;
    }
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    const auto* index = static_cast<const uint8_t*>(data->data);
    const int stride = Stride();
    for (uint32_t i = 0; i < rc->mVertexCount; ++i)
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + 24, uv + 2 * index[i], 8);
    rc->mFlags |= RC_OWNUV1;
    return next;
  }
};

}  // namespace

Layer* GameLayerFactory(int32_t number, int32_t id) {
  switch (number) {
    case kLayerUntransformedCoords: return new UntransformedCoords(id);
    case kLayerTransformIndexCoords: return new TransformIndexCoords(id);
    case kLayerIndexedColour: return new IndexedColour(id);
    case kLayerIndexedUV: return new IndexedUV(id);
    case kLayerTransformCoords: return new TransformCoords(id);
    default: return nullptr;
  }
}

void RegisterGameLayers() {
  if (gRegistered) return;
  Layer::RegisterFactory(GameLayerFactory);
  gRegistered = true;
}

void TransformCache_Reset() {}
void TransformCache_SetBypass(uint32_t) {}
int32_t TransformCache_EntryOf(const void*, int32_t) { return -1; }
void LayerFullAmbient_Refresh() {}
uint64_t CurrentDrawKey = 0;
void LayerPacks_Add(const void*, size_t) {}
void LayerPacks_Remove(const void*) {}
uint32_t LayerPacks_Offset(const void*) { return 0; }
bool GameLayers_CheckBinding(BMGL::Material*, const BMGL::StreamSlot*, int32_t) { return true; }
