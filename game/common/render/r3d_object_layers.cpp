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

uint32_t Channel(float v) {
  // Nearest integer through the 1.5 x 2^23 addition, limited to 255.
  float f = v + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t n = bits & 0x3FFFFF;
  return n > 255 ? 255u : n;
}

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
  // Vertices a dependency's stream holds (16 bytes each), or `count` when
  // the stream states no size; never more than the draw's count.
  uint32_t Held(int k, uint32_t count) const {
    if (k < 0 || k >= mNumDependencies || !mDependencyLayers || !mDependencyLayers[k] || !mMaterial ||
        !mMaterial->mData)
      return count;
    const uint32_t size = mMaterial->mData[mDependencyLayers[k]->mData2Index].size;
    return size == 0 ? count : std::min(count, size / 16);
  }
  uint8_t* Vertex(RenderControl* rc, uint32_t i) const {
    return rc->mVertexBuffer + size_t(i) * (mArgument == 40 ? 40 : 32);
  }
  // A texture layer without a texture: the pass ends here when the pass
  // draws one texture, else only this layer is left out.
  Layer* Skip() {
    if (mArgument == 32 || mId == kSkipPassId) {
      for (Layer* l = next; l; l = l->next)
        if (l->mType == 0) return l->next;
      return nullptr;
    }
    return next;
  }
  void PutUV(RenderControl* rc, uint32_t i, float u, float v) {
    float* p = reinterpret_cast<float*>(Vertex(rc, i) + (mId == kSecondTextureId && mArgument == 40 ? 32 : 24));
    p[0] = u;
    p[1] = v;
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
      const int32_t level = Level(data);
      if (kind_ == kLayerShadowMapTexture) tex = l->lightTexture;
      else if (!l->override) tex = kind_ == kLayerSpecularTexture ? l->specularTexture[level] : l->skyMap[level];
    }
    if (data2) data2->data = tex;
    if (!tex || !rc) return Skip();
    const float* pos = static_cast<const float*>(DependencyData(1));
    const float* nrm = static_cast<const float*>(DependencyData(0));
    Camera* cam = Camera::Current();
    const Matrix4* model = cam ? &cam->Model().Top() : nullptr;
    const uint32_t n = Held(1, Held(0, Count(rc)));
    for (uint32_t i = 0; i < n; ++i) {
      float u = 0, v = 0;
      if (kind_ == kLayerShadowMapTexture && pos && model) {
        float w[3];
        model->TransformPoint(pos + 4 * i, w);
        const float* L = l->lightMatrix;
        u = w[0] * L[6] + w[1] * L[7] + w[2] * L[8] + L[10];
        v = w[0] * L[11] + w[1] * L[12] + w[2] * L[13] + L[15];
      } else if (kind_ == kLayerSkyMapTexture && pos && nrm && model) {
        const float p[3] = {pos[4 * i] + l->skyNormalOffset * nrm[4 * i],
                            pos[4 * i + 1] + l->skyNormalOffset * nrm[4 * i + 1],
                            pos[4 * i + 2] + l->skyNormalOffset * nrm[4 * i + 2]};
        float w[3];
        model->TransformPoint(p, w);
        float c[3] = {w[0] - l->skyOrigin[0], w[1] - l->skyOrigin[1], w[2] - l->skyOrigin[2]}, q[3];
        Matrix4 sky;
        std::memcpy(sky.m, l->skyMatrix, sizeof sky.m);
        sky.TransformPoint(c, q);
        u = q[0] * l->skyUScale + l->skyUOffset * 0.1f + 0.5f;
        v = q[2] * l->skyUScale * l->skyVFactor + l->skyVOffset + 0.5f;
      } else if (kind_ == kLayerSpecularTexture && nrm && model && cam) {
        float r[3], m[3];
        const float n3[3] = {nrm[4 * i], nrm[4 * i + 1], nrm[4 * i + 2]};
        Matrix4 rot = *model;
        rot.m[12] = rot.m[13] = rot.m[14] = 0;
        rot.TransformPoint(n3, m);
        Matrix4 view = cam->View().Top();
        view.m[12] = view.m[13] = view.m[14] = 0;
        view.TransformPoint(m, r);
        const float x = std::fabs(r[2]) + 1.0f;
        const float k = 0.5f / std::sqrt(x);
        u = r[0] * k + 0.5f;
        v = r[1] * k + 0.5f;
      }
      PutUV(rc, i, u, v);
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
    const uint32_t held = Held(0, Count(rc));
    for (uint32_t i = 0, n = Count(rc); i < n; ++i) {
      uint32_t out = base;
      if (i >= held) nrm = nullptr;
      if (diffuse > 0 && nrm) {
        const float dot = L[0] * nrm[4 * i] + L[1] * nrm[4 * i + 1] + L[2] * nrm[4 * i + 2];
        if (dot >= 0)
          out = 0xFF000000u | Channel(float(R) + C[0] * dot) << 16 | Channel(float(G) + C[1] * dot) << 8 |
                Channel(float(B) + C[2] * dot);
      }
      std::memcpy(Vertex(rc, i) + 16, &out, 4);
    }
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
    const uint32_t n = Count(rc);
    if (!l || l->override || !l->specularEnable) {
      const uint32_t zero = 0;
      for (uint32_t i = 0; i < n; ++i) std::memcpy(Vertex(rc, i) + 20, &zero, 4);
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
      float e[3] = {0, 0, 0};
      if (view)
        for (int k = 0; k < 3; ++k) e[k] = view->matrix.p[k] - m[12 + k];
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
    const uint32_t held = Held(0, n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t out = 0;
      if (nrm && i < held) {
        const float* N = nrm + 4 * i;
        const float d = L[0] * N[0] + L[1] * N[1] + L[2] * N[2];
        const float R[3] = {2 * d * N[0] - L[0], 2 * d * N[1] - L[1], 2 * d * N[2] - L[2]};
        float s = R[0] * E[0] + R[1] * E[1] + R[2] * E[2];
        if (s > 0) {
          s *= s;
          s *= s;
          s *= s;
          out = 0xFF000000u | Channel(S[0] * s) << 16 | Channel(S[1] * s) << 8 | Channel(S[2] * s);
        }
      }
      std::memcpy(Vertex(rc, i) + 20, &out, 4);
    }
    rc->mFlags |= kSpecularSet;
    return next;
  }
};

}  // namespace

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
