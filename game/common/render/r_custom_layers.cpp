// The game's layers (r_custom_layers.h).
#include "game/common/render/r_custom_layers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/include/quarry_driver.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/night_lighting.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math.h"
#include "kiln/cmn/timer.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"

using BMGL::Layer;
using BMGL::LayerKey;
using BMGL::StreamSlot;

// Supplies the layers that a material chains for a draw: Apply does one layer's work and hands
// back the layer to run next, or null where the chain is to stop. Colour and UV layers write into
// the current RenderControl's vertex records or fill a stream block of their own, while the
// coordinate layers transform positions and set clip codes. Layers reach earlier streams through
// dependencies resolved when the material is linked, so linking must come first.
// GameLayers_CheckBinding belongs before the draw, because the indexed colour and UV layers rely
// on it for their index range. The transform cache, its bypass request, the white refresh request
// and the pack list outlive a single draw.
uint64_t CurrentDrawKey = 0;

namespace {

// Record layout the layers below write to: position in bytes 0 to 15, ARGB colour at 16, UV pair 1
// at 24 and, in 40-byte records only, UV pair 2 at 32.
constexpr int32_t kDefaultStride = 32;
constexpr int32_t kWhiteWords = RenderControl::kMaxVertices;
constexpr uint32_t kDriverStateSortSwitch = 7;
constexpr uint64_t kFalseSortKeyLimit = 10000;
constexpr uint32_t kBypassFlag = 0x200;

LayerTickSource gTicks = nullptr;
int32_t Ticks() { return gTicks ? gTicks() : TIMER_ticks(); }

// ---- Shared state -----------------------------------------------------------------

struct CacheEntry {
  // Value of the cache counter at the entry's last use; the smallest one is evicted when no entry
  // is empty.
  uint32_t stamp;
  int32_t count;
  // Null marks an empty entry. The array is known by its address alone, so new contents at the
  // same address go unnoticed until a reset or a bypass.
  const void* source;
  alignas(16) unsigned char positions[kTransformCacheVertices * 16];
  uint32_t outcodes[kTransformCacheVertices];
  // The all-inside or all-outside answer of the transform that filled the entry, plus the
  // projection-pending bit. A hit runs no transform, so these bits have to be replayed into the
  // draw.
  uint32_t flags;
};

struct TransformCacheState {
  CacheEntry entries[kTransformCacheEntries];
  uint32_t counter;
  // A request for one draw: the next indexed transform takes it and clears it.
  bool bypass;
};
TransformCacheState gCache{};

// Starts true so that the first white block is filled even when no refresh was asked for.
bool gFullAmbientRefresh = true;

struct PackRange {
  const unsigned char* begin;
  size_t bytes;
};
constexpr int kMaxPacks = 64;
// Only the first gPackCount entries are live, in no particular order.
PackRange gPacks[kMaxPacks];
int gPackCount = 0;

// ---- Helpers ----------------------------------------------------------------------

// Every game layer holds 32 until SetArgument gives the pass's vertex size;
// the layers that read dependencies report a missing one once.
class GameLayer : public Layer {
 public:
  GameLayer(int32_t type, int32_t id) : Layer(type, id) { mArgument = kDefaultStride; }
  bool UsesData() override { return true; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return 0; }
  // Checks the streams bound for a draw of `count` vertices; false after a
  // report.
  virtual bool CheckBinding(const StreamSlot*, int32_t) { return true; }

 protected:
  // Any argument other than 40 counts as 32, so a layer works with one of the two known record
  // layouts.
  int32_t Stride() const { return mArgument == 40 ? 40 : 32; }
  // The stream slot of dependency k in the draw's data block; null (after
  // one report) when the dependency list lacks it.
  const StreamSlot* Dependency(int k, const char* who) {
    // Only a dependency list that is absent or too short is reported. A listed dependency that was
    // not found is a null entry and gives null silently below, which lets the planes stream be
    // optional.
    if (mDependencyLayers == nullptr || k >= mNumDependencies) {
      if (!reported_)
        KILN_WARNING("%s - dependency %d not resolved; the material was not linked", who, k);
      reported_ = true;
      return nullptr;
    }
    const Layer* d = mDependencyLayers[k];
    if (d == nullptr || mMaterial == nullptr || mMaterial->mData == nullptr) return nullptr;
    return &mMaterial->mData[d->mData2Index];
  }
  // The slot of dependency k among bound slots (the binding check).
  const StreamSlot* BoundDependency(const StreamSlot* slots, int k) const {
    // Looks in the slots handed in, not in the material's current data, and reports nothing. The
    // binding checks take null as nothing to check.
    if (mDependencyLayers == nullptr || k >= mNumDependencies || mDependencyLayers[k] == nullptr)
      return nullptr;
    return &slots[mDependencyLayers[k]->mData2Index];
  }
  // Shared by the one-time reports of a layer object, so a missing-dependency warning also
  // silences a later size or index report guarded by it.
  bool reported_ = false;
};

// The eye position for the back-face tests: the current game view's camera
// position, else (a camera used without the game's views) the camera's own
// eye from its view matrix.
void EyePosition(RenderControl* rc, float eye[3]) {
  if (GameRenderContext* ctx = GameRenderContext::Get()) {
    if (GameRenderView* v = ctx->CurrentView()) {
      std::memcpy(eye, v->matrix.p, sizeof(float) * 3);
      return;
    }
  }
  Matrix4 inv;
  inv.SetIdentity();
  // The translation of the inverted view matrix is the camera's position in world space.
  rc->mCamera->View().Top().Invert(&inv);
  eye[0] = inv.m[12];
  eye[1] = inv.m[13];
  eye[2] = inv.m[14];
}

// Marks the primitives whose plane faces away from the eye: their `and`
// code becomes -1 and the all-inside bit goes.  The test is
// nx ex + ny ey + nz ez - d in single precision; a set sign bit (-0.0
// included) culls.
void CullBackFaces(RenderControl* rc, const StreamSlot& planes) {
  if (planes.data == nullptr || rc->mCamera == nullptr) return;
  int prims;
  const int n = static_cast<int>(rc->mVertexCount);
  // The vertex count is divided by the primitive's size and a remainder is ignored: 10 vertices of
  // type 3 give 3 primitives. Types 1 and 2 are left without a back-face test.
  switch (rc->mPrimType) {
    case 1:
    case 2: return;
    case 3: prims = n / 3; break;
    case 4: prims = n / 4; break;
    default:
      KILN_ERROR("RenderControl::BackFaceCullPrimitive, Invalid mPrimType!");
      return;
  }
  // A plane takes 16 bytes. Primitives beyond the end of a short plane stream are not tested and
  // keep their clip codes.
  const int64_t available = planes.size / 16;
  if (prims > available) prims = static_cast<int>(available);
  float eye[3];
  EyePosition(rc, eye);
  const Matrix4& m = rc->mCamera->Model().Top();
  // The planes are in model space, so the eye is brought there: first the model's translation is
  // taken off, then its rotation is undone.
  const float d[3] = {eye[0] - m.m[12], eye[1] - m.m[13], eye[2] - m.m[14]};
  float e[3] = {d[0], d[1], d[2]};
  // Multiplying by the transpose undoes the rotation, which holds only while the 3x3 part is a
  // pure rotation. Ones along the diagonal then mean no rotation at all, and the multiplication is
  // skipped.
  if (!(m.m[0] == 1.0f && m.m[5] == 1.0f && m.m[10] == 1.0f)) {
    for (int i = 0; i < 3; ++i)
      e[i] = d[0] * m.m[4 * i] + d[1] * m.m[4 * i + 1] + d[2] * m.m[4 * i + 2];
  }
  const auto* p = static_cast<const unsigned char*>(planes.data);
  bool culled = false;
  for (int k = 0; k < prims; ++k) {
    float pl[4];
    std::memcpy(pl, p + 16 * static_cast<size_t>(k), sizeof pl);
    // With the model at x = 10 and a plane {1, 0, 0, 1}, an eye at x = 15 becomes 5 and gives 4,
    // so the face stays. An eye at x = 10.5 gives -0.5 and the face is culled.
    const float t = pl[0] * e[0] + pl[1] * e[1] + pl[2] * e[2] - pl[3];
    if (std::signbit(t)) {
      rc->mPrimCodes[k].andcode = 0xffffffffu;
      culled = true;
    }
  }
  if (culled) rc->mFlags &= ~RC_ALLINSIDE;
}

// After the positions are in the vertex records: the view parameters (the
// projection reads them; a draw outside a begun view has no others),
// primitive clip codes unless every vertex is inside and no planes follow,
// then the back-face test.
void FinishTransform(RenderControl* rc, const StreamSlot* planes) {
  rc->LoadViewParameters();
  // With planes present the codes are needed even when every vertex is inside, because the
  // back-face test marks its culled primitives in them.
  if ((rc->mFlags & RC_ALLINSIDE) && planes == nullptr) return;
  // Must precede the back-face test, which overrides the codes of culled primitives; computed
  // afterwards, they would replace those marks.
  rc->ComputePrimitiveClipCodes();
  if (planes != nullptr) CullBackFaces(rc, *planes);
}

// ---- Colours ----------------------------------------------------------------------

// One ARGB word for every vertex.
class LayerAmbient : public GameLayer {
 public:
  explicit LayerAmbient(int32_t id) : GameLayer(5, id) {}
  int32_t GetDataSize() override { return 4; }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    uint32_t colour;
    std::memcpy(&colour, data->data, 4);
    const int stride = Stride();
    const uint32_t n = rc->mVertexCount;
    for (uint32_t i = 0; i < n; ++i)
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + 16, &colour, 4);
    // Tells the rest of the draw that the vertex records now carry their own colours.
    rc->mFlags |= RC_OWNDIFFUSE;
    return next;
  }
};

// A white colour stream (its block refilled after each track load).
class LayerFullAmbient : public GameLayer {
 public:
  explicit LayerFullAmbient(int32_t id) : GameLayer(5, id) {}
  bool UsesData2() override { return true; }
  int32_t GetDataSize() override { return 4; }
  Layer* Apply(StreamSlot*, StreamSlot* data2) override {
    // The request is cleared only once a block is there to fill, so a draw without one leaves it
    // standing for a later draw.
    if (gFullAmbientRefresh && data2 != nullptr && data2->data != nullptr) {
      gFullAmbientRefresh = false;
      // The fill is held to the smaller of the block's size and the largest vertex count of a
      // draw. Bytes of 0xff make each word opaque white.
      const int64_t words = data2->size / 4;
      std::memset(data2->data, 0xff, 4 * static_cast<size_t>(words < kWhiteWords ? words
                                                                                 : kWhiteWords));
    }
    return next;
  }
};

// An id of 0 in a key accepts a layer of that type whatever its id.
constexpr LayerKey kAnyColour[1] = {{5, 0}};
constexpr LayerKey kAnyUV[1] = {{2, 0}};

// The earlier colour stream with every alpha byte 255, in its own block.
class LayerSetAlpha : public GameLayer {
 public:
  explicit LayerSetAlpha(int32_t id) : GameLayer(5, id) {}
  bool UsesData() override { return false; }
  bool UsesData2() override { return true; }
  int32_t GetDataSize() override { return 4; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kAnyColour;
  }
  Layer* Apply(StreamSlot*, StreamSlot* data2) override {
    RenderControl* rc = RenderControl::Current();
    const StreamSlot* src = Dependency(0, "LayerSetAlpha::Apply");
    if (rc == nullptr || src == nullptr || src->data == nullptr || data2 == nullptr ||
        data2->data == nullptr)
      return next;
    // The copy stops at the shortest of the draw, this layer's block and the source stream; words
    // past that point keep what the block held.
    int64_t n = rc->mVertexCount;
    if (n > data2->size / 4) n = data2->size / 4;
    if (n > src->size / 4) n = src->size / 4;
    const auto* in = static_cast<const uint32_t*>(src->data);
    auto* out = static_cast<uint32_t*>(data2->data);
    // 0x00336699 becomes 0xff336699: the colour bytes pass through and only the alpha byte is
    // forced.
    for (int64_t i = 0; i < n; ++i) out[i] = in[i] | 0xff000000u;
    return next;
  }
};

// ---- Texture coordinates ----------------------------------------------------------

class LayerUVAnimate : public GameLayer {
 public:
  // Type -1 keeps this layer from answering another layer's search for UVs. Its output goes into
  // the vertex records, so such a search must reach the stream before it.
  explicit LayerUVAnimate(int32_t id) : GameLayer(-1, id) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kAnyUV;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || (rc->mFlags & RC_ALLOUTSIDE)) return next;
    const StreamSlot* src = Dependency(0, "LayerUVAnimate::Apply");
    if (src == nullptr || src->data == nullptr || data == nullptr || data->data == nullptr ||
        data->size < kUVAnimateParamBytes)
      return next;
    UVAnimateParams p;
    std::memcpy(&p, data->data, sizeof p);
    const int stride = Stride();
    // 40-byte records receive the animated pair as their second UV pair, which leaves the first
    // one as it was. The flag set at the end must name the same pair.
    const size_t at = stride == 40 ? 32 : 24;
    const uint32_t bit = stride == 40 ? RC_OWNUV2 : RC_OWNUV1;
    const auto* uv = static_cast<const float*>(src->data);
    const int64_t n = rc->mVertexCount;
    // A UV pair is two floats, 8 bytes. A short stream is refused as a whole before any vertex is
    // written.
    if (src->size / 8 < n) {
      if (!reported_)
        KILN_ERROR("LayerUVAnimate::Apply - %u bytes of UV pairs for %lld vertices", src->size,
                   static_cast<long long>(n));
      reported_ = true;
      return next;
    }
    // Held in 64 bits so that the products with the speed below do not overflow 32-bit arithmetic.
    const int64_t time = Ticks();
    auto put = [&](int64_t i, float u, float v) {
      const float pair[2] = {u, v};
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + at, pair, 8);
    };
    switch (p.mode) {
      case 0: {  // scroll v by the fraction of time x speed / 10000
        // Time 2500 at speed 6 gives 1.5, so v moves by 0.5. Rounding down, not toward zero, makes
        // a negative speed work too: -1.5 also leaves 0.5. Dropping whole turns keeps v small
        // however long the game runs.
        const double f = static_cast<double>(time) * p.speed * 0.0001;
        const float frac = static_cast<float>(f - std::floor(f));
        for (int64_t i = 0; i < n; ++i) put(i, uv[2 * i], uv[2 * i + 1] + frac);
        break;
      }
      case 2: {  // sway: u moves by (1 - v), phase from the stream's place in its pack
        // Streams at different offsets sway out of step with each other; an offset of 5000, for
        // instance, gives a phase of 904.
        const int64_t phase = LayerPacks_Offset(src->data) % 4096;
        const float turns = static_cast<float>(static_cast<double>(time + phase) * p.speed) *
                            0.0002f;
        const float w = MATH_sin(turns);
        // The shift grows as v falls: at v = 1 a vertex stays put, while at v = 0.25 and a sine of
        // 1 it moves by 0.75 x 0.06 = 0.045.
        for (int64_t i = 0; i < n; ++i) {
          const float u = uv[2 * i], v = uv[2 * i + 1];
          put(i, u + (1.0f - v) * w * 0.06f, v);
        }
        break;
      }
      case 1: {  // frame step; a negative speed steps back from the first frame
        int64_t k = 0;
        // A frame count of 0 would be a division by zero in the remainder, so the step stays 0.
        if (p.frames != 0) {
          // Time 5200 at speed 2 gives 10.4, cut to 10; with 4 frames that is step 2, and a frame
          // width of 32 then moves u by 2 x 32 / 128 = 0.5.
          const float scaled = static_cast<float>(time * p.speed) * 0.001f;
          k = static_cast<int64_t>(scaled) % p.frames;  // both toward zero
        }
        const float du = static_cast<float>(k) * static_cast<float>(p.frameWidth) / 128.0f;
        // The first vertex decides the row for the whole draw, so a primitive is never split
        // between rows. With du 0.5 and a first u of 0.75 the sum is 1.25, one whole texture
        // width, so v moves down by one row height.
        const float dv = std::floor(du + uv[0]) * static_cast<float>(p.rowHeight) / 128.0f;
        for (int64_t i = 0; i < n; ++i) put(i, uv[2 * i] + du, uv[2 * i + 1] + dv);
        break;
      }
      default: return next;
    }
    // Reached only by the modes that wrote UVs; an unknown mode returns earlier and leaves the
    // flag alone.
    rc->mFlags |= bit;
    return next;
  }
};

// Index bytes of a drawn vertex each name an entry of a source stream.
bool CheckIndexBytes(const char* who, const StreamSlot& index, int32_t count, int64_t sources) {
  // Nothing to check without index data: the layers' Apply does no indexing in that case.
  if (index.data == nullptr) return true;
  if (static_cast<int64_t>(index.size) < count) {
    KILN_ERROR("%s - %u index bytes for %d vertices", who, index.size, count);
    return false;
  }
  const auto* b = static_cast<const uint8_t*>(index.data);
  for (int32_t i = 0; i < count; ++i) {
    // The entry count itself is already out of range: with 10 entries, index 9 passes and 10 is
    // refused. A source without entries refuses any index.
    if (b[i] >= sources) {
      KILN_ERROR("%s - index %u of vertex %d is past the %lld source entries", who, b[i], i,
                 static_cast<long long>(sources));
      return false;
    }
  }
  return true;
}

class LayerIndexedUV : public GameLayer {
 public:
  explicit LayerIndexedUV(int32_t id) : GameLayer(-1, id) {}
  int32_t GetDataSize() override { return 8; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kAnyUV;
  }
  bool CheckBinding(const StreamSlot* slots, int32_t count) override {
    const StreamSlot* uv = BoundDependency(slots, 0);
    // A missing source passes here, because Apply reports it and copies nothing.
    if (uv == nullptr || uv->data == nullptr) return true;
    return CheckIndexBytes("LayerIndexedUV", slots[mDataIndex], count, uv->size / 8);
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const StreamSlot* src = Dependency(0, "LayerIndexedUV::Apply");
    if (src == nullptr || src->data == nullptr) {
      KILN_ERROR("LayerIndexedColour::Apply() - No packed uv's supplied");
      return next;
    }
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    const auto* uv = static_cast<const float*>(src->data);
    const auto* index = static_cast<const uint8_t*>(data->data);
    const int stride = Stride();
    // Index 3 copies floats 6 and 7 into the first UV pair. The index is used as it comes, so
    // CheckBinding must have passed for these same streams and this vertex count.
    for (uint32_t i = 0; i < rc->mVertexCount; ++i)
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + 24, uv + 2 * index[i], 8);
    rc->mFlags |= RC_OWNUV1;
    return next;
  }
};

class LayerIndexedColour : public GameLayer {
 public:
  explicit LayerIndexedColour(int32_t id) : GameLayer(-1, id) {}
  int32_t GetDataSize() override { return 4; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kAnyColour;
  }
  bool CheckBinding(const StreamSlot* slots, int32_t count) override {
    const StreamSlot* c = BoundDependency(slots, 0);
    if (c == nullptr || c->data == nullptr) return true;
    // Colours are 4-byte words, so the stream's size over 4 is the number of entries an index byte
    // may name.
    return CheckIndexBytes("LayerIndexedColour", slots[mDataIndex], count, c->size / 4);
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const StreamSlot* src = Dependency(0, "LayerIndexedColour::Apply");
    if (src == nullptr || src->data == nullptr) {
      KILN_ERROR("LayerIndexedColour::Apply() - No packed colours's supplied");
      return next;
    }
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    const auto* colours = static_cast<const uint32_t*>(src->data);
    const auto* index = static_cast<const uint8_t*>(data->data);
    const int stride = Stride();
    for (uint32_t i = 0; i < rc->mVertexCount; ++i)
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride + 16, colours + index[i], 4);
    rc->mFlags |= RC_OWNDIFFUSE;
    return next;
  }
};

// ---- Coordinates ------------------------------------------------------------------

class LayerUntransformedCoords : public GameLayer {
 public:
  explicit LayerUntransformedCoords(int32_t id) : GameLayer(1, id) {}
  int32_t GetDataSize() override { return 16; }
  Layer* Apply(StreamSlot*, StreamSlot*) override { return next; }
};

// The planes stream is optional: without it the transform still runs and only the back-face test
// is left out.
constexpr LayerKey kPlaneDeps[1] = {{1, kLayerIdPlanes}};

class LayerTransformCoords : public GameLayer {
 public:
  explicit LayerTransformCoords(int32_t id) : GameLayer(1, id) {}
  int32_t GetDataSize() override { return 16; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kPlaneDeps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    // Unlike the colour and UV layers, the transforms answer null when they lack data, since
    // without positions there is nothing to draw.
    if (rc == nullptr || data == nullptr || data->data == nullptr) return nullptr;
    const int count = static_cast<int>(rc->mVertexCount);
    if (static_cast<int64_t>(data->size) < int64_t{16} * count && data->size != 0) {
      KILN_ERROR("LayerTransformCoords::Apply - %u bytes of positions for %d vertices",
                 data->size, count);
      return nullptr;
    }
    // Writes positions straight into the vertex records at the pass's stride, with the clip
    // outcodes going to their own array.
    rc->TransformArray(count, data->data, rc->mVertexBuffer, rc->mOutcodes, Stride());
    // Nothing of the draw can be seen, so the chain stops before later layers spend work on it.
    if (rc->mFlags & RC_ALLOUTSIDE) return nullptr;
    // The positions are transformed but not yet projected; this bit leaves that step to the draw.
    rc->mFlags |= RC_PROJECTPENDING;
    rc->FillActiveVertices(count);
    const StreamSlot* planes = Dependency(0, "LayerTransformCoords::Apply");
    FinishTransform(rc, planes != nullptr && planes->data != nullptr ? planes : nullptr);
    return next;
  }
};

// Order matters: Apply and CheckBinding ask for dependency 0 as the source positions, and Apply
// for dependency 1 as the planes.
constexpr LayerKey kIndexDeps[2] = {{1, 0}, {1, kLayerIdPlanes}};

// The source positions (the earlier coordinate stream) transformed once per
// view through the transform cache, then copied per drawn vertex through
// its index byte.
class LayerTransformIndexCoords : public GameLayer {
 public:
  explicit LayerTransformIndexCoords(int32_t id) : GameLayer(kLayerTypeIndexCoords, id) {}
  int32_t GetDataSize() override { return 16; }
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 2;
    return kIndexDeps;
  }
  bool CheckBinding(const StreamSlot* slots, int32_t count) override {
    const StreamSlot* src = BoundDependency(slots, 0);
    if (src == nullptr || src->data == nullptr) return true;
    const int64_t sources = src->size / 16;
    // The cache entries and the scratch arrays hold this many positions, so a larger source would
    // run past them.
    if (sources > kTransformCacheVertices) {
      KILN_ERROR("LayerTransformIndexCoords - %lld source positions; at most %d",
                 static_cast<long long>(sources), kTransformCacheVertices);
      return false;
    }
    return CheckIndexBytes("LayerTransformIndexCoords", slots[mDataIndex], count, sources);
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    // Taken and cleared ahead of the early returns, so a request whose draw is refused cannot
    // carry over to a later one.
    const bool bypass = gCache.bypass;
    gCache.bypass = false;
    RenderControl* rc = RenderControl::Current();
    const StreamSlot* src = Dependency(0, "LayerTransformIndexCoords::Apply");
    if (rc == nullptr || rc->mCamera == nullptr || data == nullptr || data->data == nullptr || src == nullptr ||
        src->data == nullptr)
      return nullptr;
    const int64_t sources = src->size / 16;
    const uint32_t count = rc->mVertexCount;
    if (sources <= 0 || sources > kTransformCacheVertices || data->size < count) {
      Refuse("%lld source positions, %u index bytes for %u vertices",
             static_cast<long long>(sources), data->size, count);
      return nullptr;
    }
    const auto* index = static_cast<const uint8_t*>(data->data);
    // The indices are all tested before anything is transformed or copied, so a refused draw
    // leaves the vertex records and the cache untouched.
    for (uint32_t i = 0; i < count; ++i)
      if (index[i] >= sources) {
        Refuse("index %u past the %lld source positions", index[i],
               static_cast<long long>(sources));
        return nullptr;
      }
    const int n = static_cast<int>(sources);
    const unsigned char* positions;
    const uint32_t* codes;
    alignas(16) unsigned char scratchPositions[kTransformCacheVertices * 16];
    uint32_t scratchCodes[kTransformCacheVertices];
    if (bypass) {
      // Clears what an earlier transform answered, so that only this one's result is tested below.
      rc->mFlags &= ~(RC_ALLINSIDE | RC_ALLOUTSIDE);
      // The result stays in the scratch arrays and the cache entries are left as they are. A
      // stride of 16 packs the positions with nothing between them.
      rc->TransformArray(n, src->data, scratchPositions, scratchCodes, 16);
      rc->mFlags |= RC_PROJECTPENDING;
      positions = scratchPositions;
      codes = scratchCodes;
    } else {
      // The reference points into the cache and holds only until a later lookup reuses the entry;
      // the copy below finishes before that.
      CacheEntry& e = Lookup(rc, src->data, n);
      positions = e.positions;
      codes = e.outcodes;
    }
    // The answer covers the whole source array, so it also holds for whichever of its positions
    // this draw picks.
    if (rc->mFlags & RC_ALLOUTSIDE) return nullptr;
    const int stride = Stride();
    // Index 5 copies bytes 80 to 95 of the transformed positions, and the outcode travels with
    // them, so the clip codes computed later match the drawn vertices.
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(rc->mVertexBuffer + static_cast<size_t>(i) * stride, positions + 16 * index[i],
                  16);
      rc->mOutcodes[i] = codes[index[i]];
    }
    rc->FillActiveVertices(static_cast<int>(count));
    const StreamSlot* planes = Dependency(1, "LayerTransformIndexCoords::Apply");
    FinishTransform(rc, planes != nullptr && planes->data != nullptr ? planes : nullptr);
    return next;
  }

 private:
  template <typename... A>
  void Refuse(const char* fmt, A... args) {
    // One report for a layer object; later refusals are silent but still draw nothing.
    if (reported_) return;
    reported_ = true;
    char text[160];
    std::snprintf(text, sizeof text, fmt, args...);
    KILN_ERROR("LayerTransformIndexCoords::Apply - %s; nothing drawn", text);
  }
  // The cache entry of the source: found, or filled into the first empty
  // entry, else the least recently used.  The draw's all-inside and
  // all-outside answers become the entry's.
  static CacheEntry& Lookup(RenderControl* rc, const void* source, int n) {
    CacheEntry* hit = nullptr;
    // Address and count must both match. The matrices are not part of the key, so
    // TransformCache_Reset has to run whenever the view or model transform changes, or positions
    // of the old one would be returned.
    for (CacheEntry& e : gCache.entries)
      if (e.source == source && e.count == n) {
        hit = &e;
        break;
      }
    if (hit == nullptr) {
      for (CacheEntry& e : gCache.entries)
        if (e.source == nullptr) {
          hit = &e;
          break;
        }
      if (hit == nullptr) {
        hit = &gCache.entries[0];
        // With stamps 7, 4, 9 and 6 the second entry is replaced.
        for (CacheEntry& e : gCache.entries)
          if (e.stamp < hit->stamp) hit = &e;
      }
      hit->source = source;
      hit->count = n;
      rc->mFlags &= ~(RC_ALLINSIDE | RC_ALLOUTSIDE);
      rc->TransformArray(n, source, hit->positions, hit->outcodes, 16);
      hit->flags = (rc->mFlags & (RC_ALLINSIDE | RC_ALLOUTSIDE)) | RC_PROJECTPENDING;
    }
    // Hits are stamped as well as fills, which is what makes the eviction go by last use and not
    // by age.
    hit->stamp = gCache.counter++;
    // The old inside and outside bits are dropped first, so that an answer from an earlier draw
    // cannot mix with the entry's own.
    rc->mFlags = (rc->mFlags & ~(RC_ALLINSIDE | RC_ALLOUTSIDE)) | hit->flags;
    return *hit;
  }
};

// ---- Sort switches ----------------------------------------------------------------

// Depth writing is switched (mode 2, or mode 1 for near entries); otherwise
// driver state 7.
bool SwitchDepthWrite() {
  const int32_t mode = GfxOptions_Get().sortLayerMode;
  // In mode 1 a key of 9999 switches depth writing, while 10000 goes to the driver state.
  return mode == 2 || (mode == 1 && CurrentDrawKey < kFalseSortKeyLimit);
}

// The opening and closing layers of a pass each make this choice for themselves, so the sort mode
// and CurrentDrawKey must not change between them, or one would undo a state the other never set.
class LayerFalseSort : public GameLayer {
 public:
  LayerFalseSort(int32_t id, bool opening) : GameLayer(kLayerTypeFalseSort, id), opening_(opening) {}
  bool UsesData() override { return false; }
  Layer* Apply(StreamSlot*, StreamSlot*) override {
    if (SwitchDepthWrite()) {
      if (RenderState* rs = RenderState::Current()) rs->SetDepthWrite(opening_ ? 0 : 1);
      return next;
    }
    QUARRY_setstate(kDriverStateSortSwitch, opening_ ? 0 : 1);
    // In the driver-state case the closing layer ends the chain, whereas in the depth-write case
    // it lets the chain go on.
    return opening_ ? next : nullptr;
  }

 private:
  bool opening_;
};

}  // namespace

void GameLayers_SetTickSource(LayerTickSource source) { gTicks = source; }

Layer* GameLayerFactory(int32_t number, int32_t id) {
  // The headlight layers get the first chance at a number. Null from the whole function means the
  // number is not one of these, and no pointer to a created layer is kept here.
  if (Layer* headlight = Headlights_CreateLayer(number, id)) return headlight;
  switch (number) {
    case kLayerUVAnimate: return new LayerUVAnimate(id);
    case kLayerFullAmbient: return new LayerFullAmbient(id);
    case kLayerSetAlpha: return new LayerSetAlpha(id);
    case kLayerAmbient: return new LayerAmbient(id);
    case kLayerUntransformedCoords: return new LayerUntransformedCoords(id);
    case kLayerTransformIndexCoords: return new LayerTransformIndexCoords(id);
    case kLayerIndexedColour: return new LayerIndexedColour(id);
    case kLayerIndexedUV: return new LayerIndexedUV(id);
    case kLayerTransformCoords: return new LayerTransformCoords(id);
    case kLayerFalseSort1: return new LayerFalseSort(id, true);
    case kLayerFalseSort2: return new LayerFalseSort(id, false);
    default: return nullptr;  // the object lighting layers have their own factory
  }
}

void RegisterGameLayers() {
  // Once per factory list: a list reset since the last start-up (tests
  // reset it) gets the game's layers again.
  if (!Layer::HasFactory(GameLayerFactory)) Layer::RegisterFactory(GameLayerFactory);
}

// A null source is enough to empty an entry, so the old positions are not wiped. A pending bypass
// survives the reset.
void TransformCache_Reset() {
  for (CacheEntry& e : gCache.entries) {
    e.source = nullptr;
    e.count = 0;
    e.stamp = 0;
  }
  gCache.counter = 0;
}

// Assigns the request instead of adding to it: flags without the bit cancel a bypass that is still
// pending.
void TransformCache_SetBypass(uint32_t methodFlags) { gCache.bypass = (methodFlags & kBypassFlag) != 0; }
bool TransformCache_BypassPending() { return gCache.bypass; }

int32_t TransformCache_EntryOf(const void* source, int32_t count) {
  for (int32_t i = 0; i < kTransformCacheEntries; ++i)
    if (gCache.entries[i].source == source && gCache.entries[i].count == count) return i;
  return -1;
}

void LayerFullAmbient_Refresh() { gFullAmbientRefresh = true; }

void LayerPacks_Add(const void* data, size_t bytes) {
  if (data == nullptr) return;
  // Adding a pack again at the same address replaces its size and does not take a second place in
  // the table.
  LayerPacks_Remove(data);
  if (gPackCount >= kMaxPacks) {
    KILN_WARNING("LayerPacks_Add - more than %d model packs; its animations sway in phase",
                 kMaxPacks);
    return;
  }
  gPacks[gPackCount++] = {static_cast<const unsigned char*>(data), bytes};
}

void LayerPacks_Remove(const void* data) {
  for (int i = 0; i < gPackCount; ++i)
    if (gPacks[i].begin == data) {
      // The last pack fills the gap, so removal changes the order; lookups do not depend on it.
      gPacks[i] = gPacks[--gPackCount];
      return;
    }
}

uint32_t LayerPacks_Offset(const void* address) {
  // Compared as integers, because ordering pointers into unrelated blocks is not defined by the
  // language.
  const auto a = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < gPackCount; ++i) {
    const auto b = reinterpret_cast<uintptr_t>(gPacks[i].begin);
    // The end is exclusive: a 512-byte pack holds offsets 0 to 511. Testing a >= b first keeps the
    // subtraction from wrapping around.
    if (a >= b && a - b < gPacks[i].bytes) return static_cast<uint32_t>(a - b);
  }
  return 0;
}

bool GameLayers_CheckBinding(BMGL::Material* material, const StreamSlot* slots, int32_t count) {
  // Without a material or slots there is nothing to check, and the draw is let through.
  if (material == nullptr || slots == nullptr) return true;
  // Walks the whole chain; layers that are not game layers are passed over, and the first failed
  // check ends the walk.
  for (Layer* l = material->mFirst; l != nullptr; l = l->next)
    if (auto* g = dynamic_cast<GameLayer*>(l))
      if (!g->CheckBinding(slots, count)) return false;
  return true;
}
