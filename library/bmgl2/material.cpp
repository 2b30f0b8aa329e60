// Materials, layers, layer factories and the library's layers.
#include "library/bmgl2/include/material.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kiln/cmn/error.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/texture.h"

namespace BMGL {

namespace {

// One link of the factory list. Layer::Create asks the nodes from the head on, so a node nearer
// the head takes precedence over those behind it.
struct FactoryNode {
  Layer::Factory fn;
  FactoryNode* next;
};

// The built-in factory sits at the tail of the list in a static node, and registered factories
// take theirs from g_nodes, so no node is ever allocated or freed.
FactoryNode g_default{DefaultLayerFactory, nullptr};
FactoryNode* g_factories = nullptr;
FactoryNode g_nodes[16];
int g_used = 0;

// The list starts null and gets its tail node on first use, so the functions that walk or extend
// it call this first.
void ensure_list() {
  if (g_factories == nullptr) g_factories = &g_default;
}

// A layer that only holds streams.
class HoldLayer : public Layer {
 public:
  // The sizes are only reported through GetDataSize and GetData2Size; the two bools decide how
  // many stream slots LinkLayers gives the layer.
  HoldLayer(int32_t type, int32_t id, bool d, bool d2, int32_t size, int32_t size2 = 0)
      : Layer(type, id), d_(d), d2_(d2), size_(size), size2_(size2) {}
  Layer* Apply(StreamSlot*, StreamSlot*) override { return next; }
  bool UsesData() override { return d_; }
  bool UsesData2() override { return d2_; }
  int32_t GetDataSize() override { return size_; }
  int32_t GetData2Size() override { return size2_; }

 private:
  bool d_, d2_;
  int32_t size_, size2_;
};

// Starts the geometry of a draw: hands its stream to the render context as coordinates and has
// them transformed into vertex records of stride_ bytes.
class CoordsLayer : public HoldLayer {
 public:
  CoordsLayer(int32_t id, int stride) : HoldLayer(1, id, true, false, 16), stride_(stride) {}
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    // Returning null ends the walk in Material::Draw, so without coordinates no later layer runs,
    // the draw layer included.
    if (rc == nullptr || data == nullptr) return nullptr;
    rc->mCoords = data->data;
    rc->TransformVertices(stride_);
    // When all vertices lie beyond one common side nothing can be visible, and ending the chain
    // here saves the lighting, state and draw work behind it.
    return (rc->mFlags & RC_ALLOUTSIDE) ? nullptr : next;
  }

 private:
  int stride_;
};

// Its stream is read as six 32-bit values, the length ApplyStateBlock compares with its table. It
// must stand before the draw layer in the chain for its states to hold for that draw; with a null
// stream the current states stay.
class StateLayer : public HoldLayer {
 public:
  explicit StateLayer(int32_t id) : HoldLayer(7, id, true, false, 0) {}
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc != nullptr && data != nullptr && data->data != nullptr)
      rc->ApplyStateBlock(static_cast<const int32_t*>(data->data));
    return next;
  }
};

class SortLayer : public HoldLayer {
 public:
  explicit SortLayer(int32_t id) : HoldLayer(8, id, false, false, 0) {}
  Layer* Apply(StreamSlot*, StreamSlot*) override {
    if (RenderControl* rc = RenderControl::Current()) rc->mSortRequest = 1;
    return next;
  }
};

// The order of the keys is the index that Apply passes to DependencyData: 0 colours, 1 the type 16
// stream, 2 UVs, 3 texture. An id of 0 matches any id.
constexpr LayerKey kDrawDeps[4] = {{5, 0}, {16, 0}, {2, 0}, {3, 0}};
// Here the ids tell the two UV sets (12, 13) and the two textures (14, 15) apart, since each pair
// shares a type. Apply relies on this order as well.
constexpr LayerKey kDraw2Deps[6] = {{5, 0}, {16, 0}, {2, 12}, {2, 13}, {3, 14}, {3, 15}};

// Hands the streams found by its dependencies to the render context's routine for the primitive
// type. Apply reads the dependency arrays directly, so LinkLayers must have run since the layer
// was added.
class DrawLayer : public HoldLayer {
 public:
  explicit DrawLayer(int32_t id) : HoldLayer(0, id, false, false, 0) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 4;
    return kDrawDeps;
  }
  Layer* Apply(StreamSlot*, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr) return next;
    const auto* d = static_cast<const uint32_t*>(DependencyData(0));
    const auto* s = static_cast<const uint32_t*>(DependencyData(1));
    const float* uv = nullptr;
    int uvpos = 0;
    // The presence of a texture layer decides whether UVs are passed at all. Without one, uv stays
    // null and uvpos 0, and the context's texture is cleared so that the previous draw's texture
    // isn't used again.
    if (mDependencyLayers[3] != nullptr) {
      rc->mTexture = static_cast<Texture*>(DependencyData(3));
      uv = static_cast<const float*>(DependencyData(2));
      uvpos = mDependencyPositions[2];
    } else {
      rc->mTexture = nullptr;
    }
    // Positions are places in the layer chain, not stream indices, and are -1 for a dependency
    // that was not found. In the default material the colours give 1 and the type 16 key gives -1.
    const int dp = mDependencyPositions[0], sp = mDependencyPositions[1];
    switch (rc->mPrimType) {
      case 1: rc->DrawStrip(d, s, uv, dp, sp, uvpos); break;
      case 2: rc->DrawLines(d, s, uv, dp, sp, uvpos); break;
      case 3: rc->DrawTriangles(d, s, uv, dp, sp, uvpos); break;
      case 4: rc->DrawQuads(d, s, uv, dp, sp, uvpos); break;
      default: break;
    }
    return next;
  }
};

// Draws with two textures and an operation for each, read from its own stream as two 32-bit
// values. An operation of 2 counts as none in the tests below.
class Draw2Layer : public HoldLayer {
 public:
  explicit Draw2Layer(int32_t id) : HoldLayer(0, id, true, false, 0) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 6;
    return kDraw2Deps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr) return next;
    int32_t ops[2] = {2, 2};
    if (data != nullptr && data->data != nullptr) std::memcpy(ops, data->data, sizeof ops);
    Texture* t2 = mDependencyLayers[5] ? static_cast<Texture*>(DependencyData(5)) : nullptr;
    // A second operation makes no sense without its texture, so it falls back to 2. With ops {4,
    // 5} and no second texture the draw goes on as {4, 2}.
    if (t2 == nullptr) ops[1] = 2;
    // With neither operation active there is nothing to add, so no primitive is sent. The low
    // sixteen flag bits are cleared with the same mask as at the start of Material::Draw, and the
    // chain goes on.
    if (ops[0] == 2 && ops[1] == 2) {
      rc->mFlags &= ~0xffffu;
      return next;
    }
    rc->mTexture1 = mDependencyLayers[4] ? static_cast<Texture*>(DependencyData(4)) : nullptr;
    rc->mTexture2 = t2;
    rc->mUV1 = DependencyData(2);
    rc->mUV2 = DependencyData(3);
    const auto* d = static_cast<const uint32_t*>(DependencyData(0));
    const auto* s = static_cast<const uint32_t*>(DependencyData(1));
    const int16_t* p = mDependencyPositions;
    switch (rc->mPrimType) {
      case 1: rc->DrawStrip2(d, s, ops[0], ops[1], p[0], p[1], p[2], p[3]); break;
      case 3: rc->DrawTriangles2(d, s, ops[0], ops[1], p[0], p[1], p[2], p[3]); break;
      case 4: rc->DrawQuads2(d, s, ops[0], ops[1], p[0], p[1], p[2], p[3]); break;
      default: break;
    }
    return next;
  }
};

// The stream of layer l in the current draw (its second stream, which for a
// layer with a data stream only is that stream); null when none.
void* stream_of(const Layer* l) {
  // mData is set by Material::Draw, so before a material's first draw the answer is null.
  if (l == nullptr || l->mMaterial == nullptr || l->mMaterial->mData == nullptr) return nullptr;
  return l->mMaterial->mData[l->mData2Index].data;
}

// The lighting and normal layers look their inputs up in the whole chain,
// first layer first, themselves excluded (so a lighting layer, itself a
// colour layer, finds the base colours); null when none.
Layer* find_input(const Layer* self, int32_t type, int32_t id) {
  // An id of 0 acts as a wildcard, as in FindLayer. Callers for whom 0 means "not wanted" must
  // test the id before they call.
  if (self->mMaterial == nullptr) return nullptr;
  for (Layer* l = self->mMaterial->mFirst; l != nullptr; l = l->next)
    if (l != self && l->mType == type && (id == 0 || l->mId == id)) return l;
  return nullptr;
}

// Normals (type 1, id 6) times the model stack top, w = 0, into the second
// stream for the active vertices.
class NormalLayer : public HoldLayer {
 public:
  explicit NormalLayer(int32_t id) : HoldLayer(1, id, false, true, 16) {}
  Layer* Apply(StreamSlot*, StreamSlot* data2) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || rc->mCamera == nullptr || data2 == nullptr) return next;
    const float* in = static_cast<const float*>(stream_of(find_input(this, 1, 6)));
    float* out = static_cast<float*>(data2->data);
    if (in == nullptr || out == nullptr) return next;
    const Matrix4& m = rc->mCamera->Model().Top();
    // The active list holds vertex numbers and ends with -1. Entries of vertices that are not in
    // it keep whatever the output stream held before.
    for (const int32_t* v = rc->mActiveVertices; *v >= 0; ++v) {
      const float n[4] = {in[4 * *v], in[4 * *v + 1], in[4 * *v + 2], 0.0f};
      m.TransformVec4(n, out + 4 * *v);
    }
    return next;
  }
};

// The light set's words: the count, per light a position (four floats from
// word 1 + 4i), a kind (word 33 + i) and a colour (three floats from word
// 42 + 4i); then the ids of the diffuse material colours (73), of the
// specular exponents and colours (74) and of the ambient factors (76).
constexpr int kMaxLights = 8;
// The layout fixes the limit of eight lights: the last position fills words 29 to 32, the kinds
// words 33 to 40, and the last colour words 70 to 72, just ahead of the first id at 73. A light
// set stream must hold all 77 words even when it has fewer lights, because Apply copies the whole
// block.
constexpr int kLightSetWords = 77;
constexpr int kLightKindWord = 33, kLightColourWord = 42;
constexpr int kDiffuseIdWord = 73, kSpecularIdWord = 74, kAmbientIdWord = 76;
// A light of another kind adds only the diffuse term, which these two kinds get as well.
constexpr int32_t kLightAmbient = 2, kLightSpecular = 3;

// Vertex lighting: the active vertices' base colours lit by the light set
// into the layer's second stream (ARGB words).  The draw layer's colour
// dependency (type 5) finds this layer before the base colours, so it draws
// the lit colours.  The optional inputs (specular exponents, ambient
// factors) are used only when the light set names them with a non-zero id.
class LightingLayer : public HoldLayer {
 public:
  explicit LightingLayer(int32_t id) : HoldLayer(5, id, false, true, 4) {}
  Layer* Apply(StreamSlot*, StreamSlot* data2) override {
    RenderControl* rc = RenderControl::Current();
    // This and the other early returns of Apply leave the output stream as it was; the chain still
    // goes on.
    if (rc == nullptr || rc->mCamera == nullptr || data2 == nullptr || data2->data == nullptr)
      return next;
    const auto* set = static_cast<const uint32_t*>(stream_of(find_input(this, 10, 0)));
    const auto* normals = static_cast<const float*>(stream_of(find_input(this, 1, 6)));
    const auto* positions = static_cast<const float*>(stream_of(find_input(this, 1, 7)));
    const auto* base = static_cast<const uint32_t*>(stream_of(find_input(this, 5, 0)));
    if (set == nullptr || normals == nullptr || positions == nullptr || base == nullptr)
      return next;
    // The block mixes integers and floats, so it is copied into integer words, and the float parts
    // are later taken out with memcpy rather than through a cast pointer.
    int32_t words[kLightSetWords];
    std::memcpy(words, set, sizeof words);
    const auto* diffuse =
        static_cast<const float*>(stream_of(find_input(this, 9, words[kDiffuseIdWord])));
    // Diffuse colours are required. An id word of 0 is passed on to find_input as the wildcard and
    // so picks the first type 9 layer.
    if (diffuse == nullptr) return next;
    const float* exponents = nullptr;
    // Specular colours default to the diffuse ones and are replaced only if a type 9 layer carries
    // the specular id. Exponents have no such default: without them the specular term is left out.
    const float* specular = diffuse;
    // The zero test is needed because find_input would take 0 as "any id" and return an unrelated
    // type 6 or type 9 stream.
    if (words[kSpecularIdWord] != 0) {
      exponents =
          static_cast<const float*>(stream_of(find_input(this, 6, words[kSpecularIdWord])));
      if (const void* s = stream_of(find_input(this, 9, words[kSpecularIdWord])))
        specular = static_cast<const float*>(s);
    }
    const float* ambient =
        words[kAmbientIdWord] != 0
            ? static_cast<const float*>(stream_of(find_input(this, 6, words[kAmbientIdWord])))
            : nullptr;
    // The count comes from stream data and indexes the fixed arrays below, so it is limited first:
    // -1 becomes 0 and 12 becomes 8.
    const int lights = std::clamp(words[0], 0, kMaxLights);
    float lightpos[kMaxLights][4], lightcol[kMaxLights][3];
    const Matrix4& view = rc->mCamera->View().Top();
    // The lights are moved by the view matrix once per draw, ahead of the vertex loop, as they are
    // the same for every vertex.
    for (int i = 0; i < lights; ++i) {
      float p[4];
      std::memcpy(p, words + 1 + 4 * i, sizeof p);
      view.TransformVec4(p, lightpos[i]);
      std::memcpy(lightcol[i], words + kLightColourWord + 4 * i, sizeof lightcol[i]);
    }
    // The eye direction in the lit space: (0, 0, -1, 0) times the view's
    // inverse.
    Matrix4 inv;
    inv.SetIdentity();
    view.Invert(&inv);
    const float eye_in[4] = {0, 0, -1, 0};
    float eye[4];
    inv.TransformVec4(eye_in, eye);
    // The eye vector is left unnormalised, and its length is divided out in the specular term. A
    // length of 0 switches that term off, which keeps the division valid.
    const float eye_len = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const Matrix4& model = rc->mCamera->Model().Top();
    auto* out = static_cast<uint32_t*>(data2->data);
    for (const int32_t* v = rc->mActiveVertices; *v >= 0; ++v) {
      const int i = *v;
      float p[3];
      model.TransformPoint(positions + 4 * i, p);
      const float* n = normals + 4 * i;
      // The sum starts at zero, so a vertex that no light reaches turns black but keeps its alpha.
      float acc[3] = {0, 0, 0};
      for (int k = 0; k < lights; ++k) {
        const float l[3] = {lightpos[k][0] - p[0], lightpos[k][1] - p[1], lightpos[k][2] - p[2]};
        const float d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        // A light exactly at the vertex has no direction and would divide by zero. The negated
        // test also catches a NaN distance. The light is then skipped altogether, its ambient and
        // specular parts included.
        if (!(d > 0.0f)) continue;
        // This is the cosine between normal and light direction if the normal has unit length; a
        // longer normal brightens the result. With n = (0, 0, 1) and l = (0, 3, 4), d is 5 and a
        // is 0.8.
        const float a = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / d;
        // Lights behind the surface give a negative value and add nothing. A diffuse entry is four
        // floats, of which the first is skipped: with a = 0.8, a diffuse red of 0.5 and a light
        // red of 1, red gains 0.4.
        if (a > 0.0f)
          for (int c = 0; c < 3; ++c) acc[c] += a * diffuse[4 * i + 1 + c] * lightcol[k][c];
        const int32_t kind = words[kLightKindWord + k];
        // The ambient part ignores the angle, so it also reaches vertices that face away. The
        // factor is a single float per vertex, shared by the three channels.
        if (kind == kLightAmbient && ambient != nullptr) {
          for (int c = 0; c < 3; ++c) acc[c] += lightcol[k][c] * ambient[i];
        } else if (kind == kLightSpecular && exponents != nullptr && eye_len > 0.0f) {
          float r[3], er = 0;
          for (int c = 0; c < 3; ++c) {
            // The light direction is mirrored about the normal. Continuing the numbers above, l /
            // d = (0, 0.6, 0.8) gives r = (0, -0.6, 0.8).
            r[c] = 2 * a * n[c] - l[c] / d;
            er += eye[c] * r[c];
          }
          // The eye vector points from the viewer into the scene, hence the minus sign. With eye =
          // (0, 0, -1) the example gives er = -0.8 and s = 0.8; an exponent of 2 then yields f =
          // 0.64.
          const float s = -er / eye_len;
          if (s > 0.0f) {
            const float f = std::pow(s, exponents[i]);
            for (int c = 0; c < 3; ++c) acc[c] += f * specular[4 * i + 1 + c];
          }
        }
      }
      const uint32_t b = base[i];
      constexpr float kByte = 0.003921569f;  // 1 / 255
      // Alpha comes from the base colour alone; lighting changes only red, green and blue.
      float ch[4] = {std::min(1.0f, static_cast<float>(b >> 24) * kByte), 0, 0, 0};
      // The shift runs 16, 8, 0 for red, green and blue. The light sum may exceed 1, and only its
      // product with the base is limited. A sum of 0.5 on a base red of 200 gives 0.5 * 200 / 255,
      // about 0.392.
      for (int c = 0; c < 3; ++c)
        ch[c + 1] = std::min(1.0f, acc[c] * static_cast<float>((b >> (16 - 8 * c)) & 255u) * kByte);
      uint32_t word = 0;
      // Alpha is shifted in first and so ends in the top byte. Channels of 1, 0.392, 0 and 0 round
      // to 255, 100, 0 and 0, and the word becomes 0xff640000.
      for (float f : ch) {
        const long q = std::lround(std::max(0.0f, f) * 255.0f);
        word = word << 8 | static_cast<uint32_t>(std::clamp(q, 0L, 255L));
      }
      out[i] = word;
    }
    return next;
  }
};

// Second-stream UV entry v = the dependency's UV entry at index byte v.
constexpr LayerKey kUVDeps[1] = {{2, 0}};
// Expands a UV table through one index byte per vertex. Being of type 2 itself, it is what a later
// draw layer finds as its UVs, while its own dependency search starts at the layer before it.
class IndexedUVLayer : public HoldLayer {
 public:
  explicit IndexedUVLayer(int32_t id) : HoldLayer(2, id, true, true, 8) {}
  const LayerKey* GetDependencies(int32_t* count) override {
    *count = 1;
    return kUVDeps;
  }
  Layer* Apply(StreamSlot* data, StreamSlot* data2) override {
    RenderControl* rc = RenderControl::Current();
    const float* uv = static_cast<const float*>(DependencyData(0));
    if (rc == nullptr || uv == nullptr || data == nullptr || data2 == nullptr || !data->data ||
        !data2->data)
      return next;
    const uint8_t* idx = static_cast<const uint8_t*>(data->data);
    float* out = static_cast<float*>(data2->data);
    for (const int32_t* v = rc->mActiveVertices; *v >= 0; ++v) {
      // An entry is two floats. If idx[3] is 5, output floats 6 and 7 are copied from table floats
      // 10 and 11. A byte index can reach at most 256 table entries.
      out[2 * *v] = uv[2 * idx[*v]];
      out[2 * *v + 1] = uv[2 * idx[*v] + 1];
    }
    return next;
  }
};

// Replays transformed positions and outcodes through one index byte per
// draw vertex.
class ReplayLayer : public HoldLayer {
 public:
  // Can replace a coordinates layer when the points were transformed earlier: it fills the vertex
  // buffer and outcodes by copying instead of running the vertex pipeline.
  explicit ReplayLayer(int32_t id) : HoldLayer(14, id, true, false, 1, 8) {}
  Layer* Apply(StreamSlot* data, StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    if (rc == nullptr || data == nullptr || data->data == nullptr) return next;
    const unsigned char* rec = static_cast<const unsigned char*>(data->data);
    const float* pos;
    const uint32_t* codes;
    // The stream begins with two pointers, to the positions and to the outcodes, and the index
    // bytes follow directly. The pointers are read with memcpy, so the record needs no alignment.
    std::memcpy(&pos, rec, sizeof pos);
    std::memcpy(&codes, rec + sizeof pos, sizeof codes);
    const uint8_t* idx = rec + sizeof pos + sizeof codes;
    const uint32_t n = rc->mVertexCount > 252u ? 252u : rc->mVertexCount;
    for (uint32_t i = 0; i < n; ++i) {
      // Records are 32 bytes apart and start with the four position floats; the rest of each
      // record is left alone. If idx[2] is 7, floats 28 to 31 go to bytes 64 to 79 and codes[7]
      // becomes outcode 2.
      std::memcpy(rc->mVertexBuffer + 32 * i, pos + 4 * idx[i], 16);
      rc->mOutcodes[i] = codes[idx[i]];
    }
    // These are the closing steps of TransformVertices. The clip codes are folded from mOutcodes,
    // so they can only be computed after the loop above.
    rc->mFlags |= RC_PROJECTPENDING;
    rc->LoadViewParameters();
    rc->ComputePrimitiveClipCodes();
    return next;
  }
};

}  // namespace

// ---- Layer --------------------------------------------------------------------

Layer::~Layer() {
  // Only the two arrays belong to the layer. The layers that mDependencyLayers points at are owned
  // by the material, and the neighbours' links are not repaired.
  delete[] mDependencyPositions;
  delete[] mDependencyLayers;
}

// Searches behind this layer only; Material::FindLayer covers the whole chain.
Layer* Layer::FindNext(int32_t type, int32_t id) {
  for (Layer* l = next; l != nullptr; l = l->next)
    if (l->mType == type && (id == 0 || l->mId == id)) return l;
  return nullptr;
}

// Null covers several cases: k out of range, a dependency that was not found, no draw so far, or a
// slot without data. Callers that must tell a missing layer from a missing stream look at
// mDependencyLayers.
void* Layer::DependencyData(int k) const {
  if (k < 0 || k >= mNumDependencies || mDependencyLayers == nullptr) return nullptr;
  const Layer* d = mDependencyLayers[k];
  if (d == nullptr || mMaterial == nullptr || mMaterial->mData == nullptr) return nullptr;
  return mMaterial->mData[d->mData2Index].data;
}

void Layer::ResolveDependencies() {
  // The old arrays are dropped and nulled first, so this can run again after each change of the
  // chain, and a layer without dependencies is left with null arrays.
  delete[] mDependencyPositions;
  delete[] mDependencyLayers;
  mDependencyPositions = nullptr;
  mDependencyLayers = nullptr;
  int32_t count = 0;
  const LayerKey* keys = GetDependencies(&count);
  mNumDependencies = keys ? count : 0;
  if (mNumDependencies <= 0) {
    mNumDependencies = 0;
    return;
  }
  mDependencyPositions = new int16_t[mNumDependencies];
  mDependencyLayers = new Layer*[mNumDependencies];
  for (int k = 0; k < mNumDependencies; ++k) {
    Layer* found = nullptr;
    // The search goes backwards, so the nearest earlier layer wins. That is how a draw layer
    // behind a lighting layer gets the lit colours and not the base ones. Layers behind this one
    // are never found.
    for (Layer* l = prev; l != nullptr; l = l->prev)
      if (l->mType == keys[k].type && (keys[k].id == 0 || l->mId == keys[k].id)) {
        found = l;
        break;
      }
    mDependencyLayers[k] = found;
    mDependencyPositions[k] =
        static_cast<int16_t>(found && mMaterial ? mMaterial->PositionOf(found) : -1);
  }
}

void Layer::RegisterFactory(Factory factory) {
  ensure_list();
  if (factory == nullptr) return;
  if (g_used >= static_cast<int>(sizeof g_nodes / sizeof g_nodes[0])) {
    KILN_ERROR("Layer::RegisterFactory - too many layer factories");
    return;
  }
  // The new node becomes the head, so the latest factory is asked first and can take over a number
  // that the default factory also handles. Registering the same function twice uses up two nodes;
  // HasFactory lets a caller avoid that.
  FactoryNode* n = &g_nodes[g_used++];
  n->fn = factory;
  n->next = g_factories;
  g_factories = n;
}

bool Layer::HasFactory(Factory factory) {
  ensure_list();
  for (const FactoryNode* n = g_factories; n != nullptr; n = n->next)
    if (factory != nullptr && n->fn == factory) return true;
  return false;
}

void Layer::ResetFactories() {
  // Dropping the registered nodes from the list before reuse is enough, since they are static.
  // Layers already created are not affected.
  g_factories = &g_default;
  g_used = 0;
}

Layer* Layer::Create(int32_t number, int32_t id, int32_t argument) {
  ensure_list();
  for (FactoryNode* n = g_factories; n != nullptr; n = n->next) {
    // A factory returns null for a number it doesn't know, and the next one is asked. The argument
    // is set only on the layer that is returned; null at the end means that no factory took the
    // number.
    Layer* l = n->fn(number, id);
    if (l != nullptr) {
      l->SetArgument(argument);
      return l;
    }
  }
  return nullptr;
}

// The number chooses a class and its settings and differs from the layer type: number 3 makes a
// type 2 layer. Numbers 1 and 2 make the same layer with records of 32 and 40 bytes.
Layer* DefaultLayerFactory(int32_t number, int32_t id) {
  switch (number) {
    case 0: return new DrawLayer(id);
    case 1: return new CoordsLayer(id, 32);
    case 2: return new CoordsLayer(id, 40);
    case 3: return new HoldLayer(2, id, true, false, 8);
    case 4: return new HoldLayer(3, id, true, false, 0);
    case 5: return new HoldLayer(1, id, true, false, 16);
    case 6: return new HoldLayer(5, id, true, false, 4);
    case 7: return new HoldLayer(6, id, true, false, 4);
    case 8: return new StateLayer(id);
    case 9: return new SortLayer(id);
    case 10: return new HoldLayer(9, id, true, false, 16);
    case 11: return new HoldLayer(10, id, false, true, 0);
    case 12: return new LightingLayer(id);
    case 13: return new NormalLayer(id);
    case 14: return new HoldLayer(12, id, true, false, 16);
    case 15: return new IndexedUVLayer(id);
    case 16: return new ReplayLayer(id);
    case 18: return new Draw2Layer(id);
    case 19: return new HoldLayer(16, id, true, false, 4);
    default: return nullptr;
  }
}

// ---- Material -------------------------------------------------------------------

Material::Material() {
  mStates.InitMaterial();
  mStates.SetSlot3(0);
  mStates.SetSlot4(0);
  // The order matters: dependencies look backwards, so the draw layer comes last, and the state
  // layer precedes it. LinkLayers then numbers the streams: 0 coordinates, 1 colours, 2 UVs, 3
  // texture, 4 states. DrawArrays relies on these numbers.
  AddLayer(Layer::Create(1, 7, 0));
  AddLayer(Layer::Create(6, 0, 0));
  AddLayer(Layer::Create(3, 0, 0));
  AddLayer(Layer::Create(4, 0, 0));
  AddLayer(Layer::Create(8, 0, 0));
  AddLayer(Layer::Create(0, 0, 0));
  LinkLayers();
  mSlots[4].data = mStates.v;
}

Material::~Material() {
  // The material owns its layers. The next pointer is saved before the delete because it is a
  // member of the deleted layer.
  Layer* l = mFirst;
  while (l != nullptr) {
    Layer* n = l->next;
    delete l;
    l = n;
  }
}

// Appends to the chain and takes ownership; null is ignored. Stream indices and dependencies are
// not updated here, so LinkLayers must run before the next draw.
Layer* Material::AddLayer(Layer* layer) {
  if (layer == nullptr) return nullptr;
  layer->mMaterial = this;
  layer->next = nullptr;
  if (mFirst == nullptr) {
    layer->prev = nullptr;
    mFirst = layer;
    return layer;
  }
  Layer* last = mFirst;
  while (last->next != nullptr) last = last->next;
  last->next = layer;
  layer->prev = last;
  return last;
}

int32_t Material::PositionOf(const Layer* layer) const {
  int32_t k = 0;
  for (const Layer* l = mFirst; l != nullptr; l = l->next, ++k)
    if (l == layer) return k;
  return -1;
}

// Numbers the streams in chain order, then resolves the dependencies. A layer with both streams
// takes two consecutive numbers, so an indexed UV layer that gets 5 for its indices has 6 for its
// output, and the next layer with a stream starts at 7.
void Material::LinkLayers() {
  int32_t counter = 0;
  for (Layer* l = mFirst; l != nullptr; l = l->next) {
    l->Prepare();
    l->mDataIndex = l->mData2Index = 0;
    const bool d = l->UsesData(), d2 = l->UsesData2();
    if (d) l->mDataIndex = counter++;
    if (d2) l->mData2Index = counter++;
    // With a single input stream both indices are equal, so a lookup through mData2Index finds the
    // layer's stream whether it is input or output.
    if (d && !d2) l->mData2Index = l->mDataIndex;
  }
  for (Layer* l = mFirst; l != nullptr; l = l->next) l->ResolveDependencies();
}

Layer* Material::FindLayer(int32_t type, int32_t id) {
  for (Layer* l = mFirst; l != nullptr; l = l->next)
    if (l->mType == type && (id == 0 || l->mId == id)) return l;
  return nullptr;
}

void Material::Draw(StreamSlot* data, int32_t primtype, int32_t count) {
  if (count < 1) return;
  // An oversized draw is refused as a whole, not cut, since the context's arrays hold kMaxVertices
  // vertices.
  if (count > RenderControl::kMaxVertices) {
    KILN_ERROR("Material::Draw - %d vertices in one draw; at most %d", count,
               RenderControl::kMaxVertices);
    return;
  }
  RenderControl* rc = RenderControl::Current();
  if (rc == nullptr) return;
  // Set ahead of the walk because the layers reach each other's streams through mData. The pointer
  // is kept after the draw, but the slots stay the caller's.
  mData = data;
  rc->mVertexCount = static_cast<uint32_t>(count);
  rc->mPrimType = primtype;
  // Clears the results of the previous draw, such as the all-outside flag, which would otherwise
  // end this chain at its coordinates layer.
  rc->mFlags &= ~0xffffu;
  for (int32_t& p : rc->mFillPosition) p = 0;
  Layer* l = mFirst;
  while (l != nullptr) {
    StreamSlot* d = data ? &data[l->mDataIndex] : nullptr;
    // Index 0 means "no second stream" here, which leaves the layer that owns slot 0 with a null
    // second slot.
    StreamSlot* d2 = (data && l->mData2Index != 0) ? &data[l->mData2Index] : nullptr;
    // Each layer returns its successor, or null to end the draw early.
    l = l->Apply(d, d2);
  }
}

void Material::DrawArrays(int32_t primtype, int32_t count) {
  // A negative count gives zero sizes, and Draw then returns at once.
  const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
  // Sizes are in bytes: four vertices give 64, 16 and 32. Slots 0 to 3 get only a size here, so
  // their data pointers must be set beforehand; slot 4 is pointed at the material's own six state
  // values.
  mSlots[0].size = n * 16;
  mSlots[1].size = n * 4;
  mSlots[2].size = n * 8;
  mSlots[3].size = sizeof(Texture);
  mSlots[4].size = 24;
  mSlots[4].data = mStates.v;
  Draw(mSlots, primtype, count);
}

}  // namespace BMGL
