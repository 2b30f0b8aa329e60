#include "game/common/render/r3d_object_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_lighting.h"
#include "game/common/render/r3d_object.h"
#include "game/common/render/render_context.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"

namespace {

constexpr uint32_t kAllInside = 0x100, kAllOutside = 0x200;
constexpr uint32_t kFirstUVs = 0x40, kSecondUVs = 0x80, kDiffuseSet = 0x10, kSpecularSet = 0x20;
constexpr int32_t kSecondTextureId = 15;
constexpr int32_t kSkipPassId = 14;
constexpr int32_t kStripType = 1;
constexpr uint32_t kCacheEntries = 256;  // an index byte names one of these
constexpr uint32_t kShadowPositions = RenderControl::kMaxVertices;

uint32_t Channel(float v) {
  // Nearest integer through the 1.5 x 2^23 addition, limited to 255.
  float f = v + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t n = bits & 0x3FFFFF;
  return n > 255 ? 255u : n;
}

// About 1 / sqrt(x) for x >= 1: a first guess from the bit pattern, then
// one Newton step.
float ApproxInvSqrt(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  bits = 0x5F400000u - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, 4);
  return y * (1.47f - 0.47f * x * y * y);
}

// The per-source results of one Apply.  Every Apply that walks an index
// stream takes a new stamp, so an entry written by an earlier layer (or an
// earlier draw) never answers for this one.
struct UV {
  float u = 0, v = 0;
};
template <class T>
struct CacheEntry {
  uint64_t stamp = 0;
  T value{};
};
CacheEntry<UV> gUVCache[kCacheEntries];
CacheEntry<uint32_t> gColourCache[kCacheEntries];
uint64_t gStamp = 0;
uint64_t gComputed = 0;
// World-space positions of the shadow layer's sources.
float gShadowPositions[kShadowPositions][4];

class R3DObjectLayer : public BMGL::Layer {
 public:
  R3DObjectLayer(int32_t type, int32_t id, bool data, bool data2, int32_t size2)
      : Layer(type, id), data_(data), data2_(data2), size2_(size2) {}
  const BMGL::LayerKey* GetDependencies(int32_t* count) override {
    static const BMGL::LayerKey keys[3] = {{1, 6}, {1, 7}, {32777, 0}};
    *count = 3;
    return keys;
  }
  bool UsesData() override { return data_; }
  bool UsesData2() override { return data2_; }
  int32_t GetDataSize() override { return 0; }
  int32_t GetData2Size() override { return size2_; }

 protected:
  static const R3DLighting* Lighting() { return R3DLighting_Current(); }
  int32_t Level(const BMGL::StreamSlot* data) const {
    // `data` is the layer's own slot (the material passes each layer its slot).
    const float* f = data && data->data ? static_cast<const float*>(data->data) : nullptr;
    return R3DObjectLayer_Level(f ? f[0] : 0.0f);
  }
  // Vertices to compute: the draw's count, at most the render context's.
  static uint32_t Count(RenderControl* rc) {
    return rc->mVertexCount > uint32_t(RenderControl::kMaxVertices) ? uint32_t(RenderControl::kMaxVertices)
                                                                    : rc->mVertexCount;
  }
  // Source vertices a dependency's stream holds (16 bytes each), or
  // `fallback` when the stream states no size.
  uint32_t Held(int k, uint32_t fallback) const {
    if (k < 0 || k >= mNumDependencies || !mDependencyLayers || !mDependencyLayers[k] || !mMaterial ||
        !mMaterial->mData)
      return fallback;
    const uint32_t size = mMaterial->mData[mDependencyLayers[k]->mData2Index].size;
    return size == 0 ? fallback : size / 16;
  }
  // The index layer's bytes (one per output vertex), or null when the draw
  // runs its sources in step with its outputs.
  const uint8_t* Indices() const { return static_cast<const uint8_t*>(DependencyData(2)); }
  uint8_t* Vertex(RenderControl* rc, uint32_t i) const {
    return rc->mVertexBuffer + size_t(i) * (mArgument == 40 ? 40 : 32);
  }

  // Visits the output vertices of the draw: put(out, compute(source)).
  // Primitives whose clip codes say they are outside or culled are passed
  // over (unless every vertex is inside, or the draw is a strip).  With an
  // index stream each source vertex is computed once through `cache`;
  // without one, sources and outputs run in step.
  template <class T, class Compute, class Put>
  void Walk(RenderControl* rc, CacheEntry<T>* cache, Compute compute, Put put) const {
    const uint32_t outputs = Count(rc);
    const int32_t type = rc->mPrimType;
    const bool byPrimitive = !(rc->mFlags & kAllInside) && type != kStripType && type >= 2 && type <= 4;
    const uint32_t n = byPrimitive ? uint32_t(type) : 1;
    const uint8_t* index = Indices();
    if (!index) {
      auto one = [&](uint32_t i) {
        ++gComputed;
        put(i, compute(i));
      };
      if (!byPrimitive) {
        for (uint32_t i = 0; i < outputs; ++i) one(i);
        return;
      }
      for (uint32_t p = 0; (p + 1) * n <= outputs; ++p)
        if (rc->mPrimCodes[p].andcode == 0)
          for (uint32_t k = 0; k < n; ++k) one(p * n + k);
      return;
    }
    const uint64_t stamp = ++gStamp;
    auto cached = [&](uint32_t s) -> const T& {
      CacheEntry<T>& e = cache[s];
      if (e.stamp != stamp) {
        e.value = compute(s);
        e.stamp = stamp;
        ++gComputed;
      }
      return e.value;
    };
    if (!byPrimitive) {
      uint32_t sources = 0;
      for (uint32_t i = 0; i < outputs; ++i) sources = std::max(sources, uint32_t(index[i]) + 1);
      for (uint32_t s = 0; s < sources; ++s) cached(s);
      for (uint32_t i = 0; i < outputs; ++i) put(i, cache[index[i]].value);
      return;
    }
    for (uint32_t p = 0; (p + 1) * n <= outputs; ++p)
      if (rc->mPrimCodes[p].andcode == 0)
        for (uint32_t k = 0; k < n; ++k) put(p * n + k, cached(index[p * n + k]));
  }

  // A texture layer without a texture: the pass ends here when the pass
  // draws one texture (or `wholePass`), else only this layer is left out.
  Layer* Skip(bool wholePass = false) {
    if (wholePass || mArgument == 32 || mId == kSkipPassId) {
      for (Layer* l = next; l; l = l->next)
        if (l->mType == 0) return l->next;
      return nullptr;
    }
    return next;
  }
  void PutUV(RenderControl* rc, uint32_t i, const UV& uv) {
    float* p = reinterpret_cast<float*>(Vertex(rc, i) + (mId == kSecondTextureId && mArgument == 40 ? 32 : 24));
    p[0] = uv.u;
    p[1] = uv.v;
  }
  void MarkUVs(RenderControl* rc) { rc->mFlags |= (mId == kSecondTextureId && mArgument == 40) ? kSecondUVs : kFirstUVs; }
  bool data_, data2_;
  int32_t size2_;
};

class TextureLayer : public R3DObjectLayer {
 public:
  TextureLayer(int32_t kind, int32_t id) : R3DObjectLayer(3, id, kind != kLayerShadowMapTexture, true, 0), kind_(kind) {}
  Layer* Apply(BMGL::StreamSlot* data, BMGL::StreamSlot* data2) override {
    const R3DLighting* l = Lighting();
    RenderControl* rc = RenderControl::Current();
    Texture* tex = nullptr;
    if (l) {
      if (kind_ == kLayerShadowMapTexture) tex = l->lightTexture;
      else if (!l->override) tex = kind_ == kLayerSpecularTexture ? l->specularTexture[Level(data)] : l->skyMap[Level(data)];
    }
    if (data2) data2->data = tex;
    // Without a lamp the lamp's pass has nothing to light: it is skipped
    // whole, also as a two-texture pass's second stage (which would
    // otherwise draw its first stage alone, the paint over itself).
    if (!tex || !rc) return Skip(kind_ == kLayerShadowMapTexture);
    const float* pos = static_cast<const float*>(DependencyData(1));
    const float* nrm = static_cast<const float*>(DependencyData(0));
    const uint32_t fallback = Indices() ? kCacheEntries : Count(rc);
    const uint32_t positions = pos ? std::min(Held(1, fallback), kCacheEntries) : 0;
    const uint32_t normals = nrm ? std::min(Held(0, fallback), kCacheEntries) : 0;
    Camera* cam = Camera::Current();
    Matrix4 model;
    model.SetIdentity();
    if (cam) model = cam->Model().Top();
    auto put = [&](uint32_t i, const UV& uv) { PutUV(rc, i, uv); };
    if (kind_ == kLayerShadowMapTexture) {
      // Every source position into world space first.
      const uint32_t count = std::min(positions, kShadowPositions);
      for (uint32_t s = 0; s < count; ++s) {
        model.TransformPoint(pos + 4 * s, gShadowPositions[s]);
        gShadowPositions[s][3] = 1.0f;
      }
      const float* L = l->lightMatrix;
      Walk<UV>(rc, gUVCache,
               [&](uint32_t s) {
                 if (s >= count) return UV{};
                 const float* w = gShadowPositions[s];
                 return UV{w[0] * L[6] + w[1] * L[7] + w[2] * L[8] + L[10], w[0] * L[11] + w[1] * L[12] + w[2] * L[13] + L[15]};
               },
               put);
    } else if (kind_ == kLayerSkyMapTexture) {
      // Model matrix, then minus the sky origin, then the sky matrix.
      Matrix4 origin, sky, m = model;
      origin.SetTranslation(-l->skyOrigin[0], -l->skyOrigin[1], -l->skyOrigin[2]);
      std::memcpy(sky.m, l->skyMatrix, sizeof sky.m);
      m.PostMultiply(origin);
      m.PostMultiply(sky);
      const float s0 = l->skyUScale, t0 = l->skyUScale * l->skyVFactor;
      const float ou = l->skyUOffset * 0.1f + 0.5f, ov = l->skyVOffset + 0.5f;
      Walk<UV>(rc, gUVCache,
               [&](uint32_t s) {
                 if (s >= positions || s >= normals) return UV{};
                 const float* P = pos + 4 * s;
                 const float* N = nrm + 4 * s;
                 const float p[3] = {P[0] + l->skyNormalOffset * N[0], P[1] + l->skyNormalOffset * N[1],
                                     P[2] + l->skyNormalOffset * N[2]};
                 float q[3];
                 m.TransformPoint(p, q);
                 return UV{q[0] * s0 + ou, q[2] * t0 + ov};
               },
               put);
    } else {
      // The object-to-view rotation: both translations dropped.
      Matrix4 rot = model, view;
      view.SetIdentity();
      if (cam) view = cam->View().Top();
      rot.m[12] = rot.m[13] = rot.m[14] = 0;
      view.m[12] = view.m[13] = view.m[14] = 0;
      rot.PostMultiply(view);
      Walk<UV>(rc, gUVCache,
               [&](uint32_t s) {
                 if (s >= normals) return UV{};
                 float r[3];
                 rot.TransformPoint(nrm + 4 * s, r);
                 const float k = ApproxInvSqrt(std::fabs(r[2]) + 1.0f) * 0.5f;
                 return UV{r[0] * k + 0.5f, r[1] * k + 0.5f};
               },
               put);
    }
    MarkUVs(rc);
    return next;
  }

 private:
  int32_t kind_;
};

class LightLayer : public R3DObjectLayer {
 public:
  explicit LightLayer(int32_t id) : R3DObjectLayer(-1, id, true, false, 184) {}
  Layer* Apply(BMGL::StreamSlot* data, BMGL::StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const R3DLighting* l = Lighting();
    if (!rc || (rc->mFlags & kAllOutside) || !l) return next;
    const uint8_t* d = data ? static_cast<const uint8_t*>(data->data) : nullptr;
    float intensity = 1, diffuse = 0;
    int32_t index = 0;
    if (d) {
      std::memcpy(&intensity, d, 4);
      std::memcpy(&diffuse, d + 4, 4);
      std::memcpy(&index, d + 8, 4);
    }
    // The record holds three base and three lit colours.
    if (index < 0 || index > 2) index = 0;
    const EnvColour& b = *l->Colour(index);
    const uint32_t a = Channel(b.a * 255), R = Channel(b.r * 255 * intensity), G = Channel(b.g * 255 * intensity),
                   B = Channel(b.b * 255 * intensity);
    const uint32_t base = a << 24 | R << 16 | G << 8 | B;
    const float* nrm = static_cast<const float*>(DependencyData(0));
    const uint32_t normals = nrm ? std::min(Held(0, Indices() ? kCacheEntries : Count(rc)), kCacheEntries) : 0;
    Camera* cam = Camera::Current();
    float L[3] = {0, 0, 0};
    if (cam) {
      const float* m = cam->Model().Top().m;
      for (int r = 0; r < 3; ++r)
        L[r] = -255.0f * (l->lightDirection[0] * m[4 * r] + l->lightDirection[1] * m[4 * r + 1] +
                          l->lightDirection[2] * m[4 * r + 2]);
    }
    const EnvColour& lit = *l->Colour(index + 4);
    const float C[3] = {lit.r * diffuse, lit.g * diffuse, lit.b * diffuse};
    const bool shaded = diffuse > 0;
    Walk<uint32_t>(rc, gColourCache,
                   [&](uint32_t s) {
                     if (!shaded || s >= normals) return base;
                     const float* N = nrm + 4 * s;
                     const float dot = L[0] * N[0] + L[1] * N[1] + L[2] * N[2];
                     if (dot < 0) return base;
                     return 0xFF000000u | Channel(float(R) + C[0] * dot) << 16 | Channel(float(G) + C[1] * dot) << 8 |
                            Channel(float(B) + C[2] * dot);
                   },
                   [&](uint32_t i, uint32_t c) { std::memcpy(Vertex(rc, i) + 16, &c, 4); });
    rc->mFlags |= kDiffuseSet;
    return next;
  }
};

class SpecularLayer : public R3DObjectLayer {
 public:
  explicit SpecularLayer(int32_t id) : R3DObjectLayer(-1, id, true, false, 4) {}
  Layer* Apply(BMGL::StreamSlot* data, BMGL::StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    const R3DLighting* l = Lighting();
    if (!rc || (rc->mFlags & kAllOutside)) return next;
    if (!l || l->override || !l->specularEnable) {
      const uint32_t zero = 0;
      for (uint32_t i = 0, n = Count(rc); i < n; ++i) std::memcpy(Vertex(rc, i) + 20, &zero, 4);
      rc->mFlags |= kSpecularSet;
      return next;
    }
    const EnvColour& lv = l->specularLevel[Level(data)];
    const float S[3] = {l->specular.r * lv.r * 255, l->specular.g * lv.g * 255, l->specular.b * lv.b * 255};
    Camera* cam = Camera::Current();
    float L[3] = {0, 1, 0}, E[3] = {0, 0, 1};
    GameRenderContext* ctx = GameRenderContext::Get();
    GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
    if (cam) {
      const float* m = cam->Model().Top().m;
      // The eye (the origin outside a view) relative to the object.
      float e[3];
      for (int k = 0; k < 3; ++k) e[k] = (view ? view->matrix.p[k] : 0.0f) - m[12 + k];
      for (int r = 0; r < 3; ++r) {
        L[r] = -(l->lightDirection[0] * m[4 * r] + l->lightDirection[1] * m[4 * r + 1] +
                 l->lightDirection[2] * m[4 * r + 2]);
        E[r] = e[0] * m[4 * r] + e[1] * m[4 * r + 1] + e[2] * m[4 * r + 2];
      }
      const float len2 = E[0] * E[0] + E[1] * E[1] + E[2] * E[2];
      const float len = len2 > 0 ? R3D_ApproxSqrt(len2) : 1.0f;
      for (float& c : E) c /= len;
    }
    const float* nrm = static_cast<const float*>(DependencyData(0));
    const uint32_t normals = nrm ? std::min(Held(0, Indices() ? kCacheEntries : Count(rc)), kCacheEntries) : 0;
    Walk<uint32_t>(rc, gColourCache,
                   [&](uint32_t s) {
                     if (s >= normals) return 0u;
                     const float* N = nrm + 4 * s;
                     const float d = L[0] * N[0] + L[1] * N[1] + L[2] * N[2];
                     const float R[3] = {2 * d * N[0] - L[0], 2 * d * N[1] - L[1], 2 * d * N[2] - L[2]};
                     float s8 = R[0] * E[0] + R[1] * E[1] + R[2] * E[2];
                     if (!(s8 > 0)) return 0u;
                     s8 *= s8;
                     s8 *= s8;
                     s8 *= s8;
                     return 0xFF000000u | Channel(S[0] * s8) << 16 | Channel(S[1] * s8) << 8 | Channel(S[2] * s8);
                   },
                   [&](uint32_t i, uint32_t c) { std::memcpy(Vertex(rc, i) + 20, &c, 4); });
    rc->mFlags |= kSpecularSet;
    return next;
  }
};

}  // namespace

uint64_t R3DObjectLayers_SourcesComputed() { return gComputed; }

int32_t R3DObjectLayer_Level(float value) { return value < 0.05f ? 0 : value < 0.95f ? 1 : 2; }

BMGL::Layer* R3DObjectLayerFactory(int32_t number, int32_t id) {
  switch (number) {
    case kLayerSpecularTexture:
    case kLayerSkyMapTexture:
    case kLayerShadowMapTexture: return new TextureLayer(number, id);
    case kLayerLight: return new LightLayer(id);
    case kLayerSpecular: return new SpecularLayer(id);
    default: return nullptr;
  }
}

void R3DObjectLayers_Register() {
  // Once per factory list (tests may reset the list).
  if (BMGL::Layer* probe = BMGL::Layer::Create(kLayerLight, 0, 0)) {
    delete probe;
    return;
  }
  BMGL::Layer::RegisterFactory(R3DObjectLayerFactory);
}
