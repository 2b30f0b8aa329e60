// Object lighting layers: levels, the pass skip without a texture, the
// light layer's colours, and how a draw's vertices are visited (index
// streams, the shared per-source cache, culled primitives).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "game/common/render/r3d_lighting.h"
#include "game/common/render/r3d_object.h"
#include "game/common/render/r3d_object_layers.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"

TEST(ObjectLayers, LevelThresholds) {
  struct Case {
    float value;
    int32_t level;
  };
  const Case cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.049f, 0}, {0.05f, 1}, {0.5f, 1}, {0.949f, 1}, {0.95f, 2}, {3.0f, 2}};
  for (const Case& c : cases) EXPECT_EQ(R3DObjectLayer_Level(c.value), c.level) << c.value;
}

TEST(ObjectLayers, ATextureLayerWithoutATextureSkipsItsPassOrItself) {
  BMGL::Layer::ResetFactories();
  R3DObjectLayers_Register();
  R3DObjectLayers_Register();  // once only: the list does not grow
  auto chain = [](int32_t argument, int32_t id, int32_t number = kLayerSkyMapTexture) {
    auto m = std::make_unique<BMGL::EmptyMaterial>();
    m->AddLayer(BMGL::Layer::Create(number, id, argument));
    m->AddLayer(BMGL::Layer::Create(5, 0, argument));  // a hold layer
    m->AddLayer(BMGL::Layer::Create(0, 0, argument));  // the pass's draw layer
    m->AddLayer(BMGL::Layer::Create(5, 1, argument));  // the next pass
    m->LinkLayers();
    return m;
  };
  RenderControl rc;
  RenderControl::SetCurrent(&rc);
  BMGL::StreamSlot slots[8] = {};
  float level = 1.0f;
  for (auto& s : slots) s.data = &level;
  auto one = chain(32, 3);
  BMGL::Layer* first = one->mFirst;
  EXPECT_EQ(first->Apply(slots, slots), first->next->next->next);  // after the draw layer
  auto two = chain(40, 15);
  EXPECT_EQ(two->mFirst->Apply(slots, slots), two->mFirst->next);  // only itself
  auto three = chain(40, 14);
  EXPECT_EQ(three->mFirst->Apply(slots, slots), three->mFirst->next->next->next);
  // Without a lamp the lamp's layer ends its pass even as a two-texture
  // pass's second stage (else the first stage, the paint, is added again).
  auto lamp = chain(40, 15, kLayerShadowMapTexture);
  EXPECT_EQ(lamp->mFirst->Apply(slots, slots), lamp->mFirst->next->next->next);
  RenderControl::SetCurrent(nullptr);
  BMGL::Layer::ResetFactories();
}

TEST(ObjectLayers, LightLayerBaseColourAndColourIndexBound) {
  BMGL::Layer::ResetFactories();
  R3DObjectLayers_Register();
  std::unique_ptr<BMGL::Layer> light(BMGL::Layer::Create(kLayerLight, 0, 32));
  ASSERT_NE(light, nullptr);
  RenderControl rc;
  RenderControl::SetCurrent(&rc);
  rc.mVertexCount = 2;
  rc.mFlags = RC_ALLINSIDE;  // every vertex computed
  // Draw with no object current: nothing is written.
  struct {
    float intensity, diffuse;
    int32_t index;
  } data{1.0f, 0.0f, 5};  // an index past the table reads colour 0
  // The material hands each layer its own slot: here the second.
  BMGL::StreamSlot slots[3] = {{0, nullptr}, {12, &data}, {0, nullptr}};
  light->mDataIndex = 1;
  BMGL::StreamSlot* own = &slots[1];
  light->Apply(own, own);
  EXPECT_EQ(rc.mFlags & 0x10u, 0u);
  R3DLighting l;
  l.base[0] = EnvColour{0.5f, 1.0f, 0.5f, 0.25f};
  l.base[1] = EnvColour{1, 1, 1, 1};
  R3DLighting_SetCurrent(&l);
  light->Apply(own, own);
  EXPECT_NE(rc.mFlags & 0x10u, 0u);
  uint32_t argb[2];
  std::memcpy(&argb[0], rc.mVertexBuffer + 16, 4);
  std::memcpy(&argb[1], rc.mVertexBuffer + 32 + 16, 4);
  // 0.5 x 255 = 127.5 rounds to even 128; 0.25 x 255 = 63.75 to 64.
  EXPECT_EQ(argb[0], 0x80FF8040u);
  EXPECT_EQ(argb[1], argb[0]);
  data.intensity = 0.5f;
  data.index = 1;
  light->Apply(own, own);
  std::memcpy(&argb[0], rc.mVertexBuffer + 16, 4);
  EXPECT_EQ(argb[0], 0xFF808080u);
  R3DLighting_SetCurrent(nullptr);
  RenderControl::SetCurrent(nullptr);
  BMGL::Layer::ResetFactories();
}

namespace {

// A stream the layers read (normals, positions).
class Stream : public BMGL::Layer {
 public:
  Stream(int32_t type, int32_t id) : Layer(type, id) {}
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override { return next; }
  bool UsesData() override { return true; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return 16; }
};

// Stands for the transform: marks the primitives the test culls.  As the
// index layer (type 32777) its data stream is the index bytes.
class Transform : public Stream {
 public:
  explicit Transform(bool indexed) : Stream(indexed ? 32777 : 1, 9) {}
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override {
    RenderControl* rc = RenderControl::Current();
    for (PrimCode& c : rc->mPrimCodes) c = PrimCode{0, 0};
    for (int p : culled) rc->mPrimCodes[p].andcode = OC_NEAR;
    if (allInside) rc->mFlags |= RC_ALLINSIDE;
    return next;
  }
  std::vector<int> culled;
  bool allInside = false;
};

constexpr uint32_t kUntouched = 0xDEADBEEFu;
const float kNormals[4][4] = {{0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0.6f, 0.8f, 0}, {1, 0, 0, 0}};
// Diffuse colours of those normals with the light straight down: base 0.2
// grey (0x33), plus 255 x the normal's upward part; a face turned away
// keeps the base with its alpha.
const uint32_t kLit[4] = {0xFFFFFFFFu, 0xFF333333u, 0xFFCCCCCCu, 0xFF333333u};
// Specular colours with the eye above: only the first two reflect up.
const uint32_t kShine[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
// Three triangles over four sources.
const uint8_t kIndex[9] = {0, 1, 2, 2, 1, 3, 3, 0, 1};

// One object-layer draw through a material: [transform], streams, then
// the layers given.
class LayerDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    BMGL::Layer::ResetFactories();
    R3DObjectLayers_Register();
    RenderControl::SetCurrent(&rc_);
    camera_ = std::make_unique<Camera>(nullptr);
    // The eye 4 above the object (a distance the square-root estimate
    // gets exactly).
    camera_->Model().Modify()->SetTranslation(0, -4, 0);
    lighting_.base[0] = EnvColour{1, 0.2f, 0.2f, 0.2f};
    lighting_.lit[0] = EnvColour{1, 1, 1, 1};
    lighting_.specular = EnvColour{1, 1, 1, 1};
    lighting_.specularLevel[2] = EnvColour{1, 1, 1, 1};
    lighting_.specularEnable = 1;
    R3DLighting_SetCurrent(&lighting_);
  }
  void TearDown() override {
    R3DLighting_SetCurrent(nullptr);
    camera_.reset();
    RenderControl::SetCurrent(nullptr);
    BMGL::Layer::ResetFactories();
  }
  // Builds the chain; `indexed` decides whether the transform is the index layer.
  Transform* Make(bool indexed, std::initializer_list<int32_t> layers) {
    material_ = std::make_unique<BMGL::EmptyMaterial>();
    auto* t = new Transform(indexed);
    normals_ = new Stream(1, 6);
    positions_ = new Stream(1, 7);
    material_->AddLayer(normals_);
    material_->AddLayer(positions_);
    material_->AddLayer(t);
    for (int32_t number : layers) material_->AddLayer(BMGL::Layer::Create(number, 0, 32));
    material_->LinkLayers();
    return t;
  }
  // Draws `count` vertices of the primitive type.  Indexed draws name
  // sources through kIndex; in-step draws get each output's source laid
  // out in order, so both give the same colours.
  void Draw(Transform* t, int32_t primType, uint32_t count, const float (*positions)[4] = nullptr) {
    const bool indexed = t->mType == 32777;
    src_.clear();
    pos_.clear();
    const uint32_t sources = indexed ? 4 : count;
    for (uint32_t s = 0; s < sources; ++s) {
      const uint32_t k = indexed ? s : kIndex[s];
      src_.insert(src_.end(), kNormals[k], kNormals[k] + 4);
      if (positions) pos_.insert(pos_.end(), positions[k], positions[k] + 4);
    }
    if (!positions) pos_.assign(src_.size(), 0.0f);
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(rc_.mVertexBuffer + 32 * i + 16, &kUntouched, 4);
      std::memcpy(rc_.mVertexBuffer + 32 * i + 20, &kUntouched, 4);
    }
    slots_.assign(16, BMGL::StreamSlot{0, nullptr});
    slots_[size_t(normals_->mDataIndex)] = {uint32_t(src_.size() * 4), src_.data()};
    slots_[size_t(positions_->mDataIndex)] = {uint32_t(pos_.size() * 4), pos_.data()};
    slots_[size_t(t->mDataIndex)] = indexed ? BMGL::StreamSlot{9, const_cast<uint8_t*>(kIndex)} : BMGL::StreamSlot{16, nullptr};
    for (BMGL::Layer* l = t->next; l; l = l->next) {
      if (l->mDataIndex > 0 && l->mDataIndex != t->mDataIndex) slots_[size_t(l->mDataIndex)] = {12, level_};
      if (l->mData2Index > 0 && l->mData2Index != l->mDataIndex) slots_[size_t(l->mData2Index)] = {0, nullptr};
    }
    material_->Draw(slots_.data(), primType, int32_t(count));
  }
  uint32_t Word(uint32_t vertex, int at) const {
    uint32_t w;
    std::memcpy(&w, rc_.mVertexBuffer + 32 * vertex + at, 4);
    return w;
  }
  const float* UV(uint32_t vertex) const { return reinterpret_cast<const float*>(rc_.mVertexBuffer + 32 * vertex + 24); }

  RenderControl rc_;
  std::unique_ptr<Camera> camera_;
  R3DLighting lighting_;
  std::unique_ptr<BMGL::EmptyMaterial> material_;
  Stream* normals_ = nullptr;
  Stream* positions_ = nullptr;
  std::vector<float> src_, pos_;
  std::vector<BMGL::StreamSlot> slots_;
  // Light data {intensity 1, diffuse 1, colour 0}; its first float also
  // selects level 2 for the specular layer.
  uint8_t level_[12] = {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0};
};

}  // namespace

TEST_F(LayerDraw, CulledPrimitivesKeepTheirVerticesAndIndexedSourcesAreLitOnce) {
  struct Case {
    const char* name;
    bool indexed;
    int32_t primType;
    std::vector<int> culled;
    bool allInside;
    uint64_t computed;  // source vertices lit
    bool middleLit;     // the second triangle's vertices
  };
  const Case cases[] = {
      {"indexed, middle culled", true, 3, {1}, false, 4, false},
      {"indexed, all inside", true, 3, {1}, true, 4, true},
      {"indexed strip", true, 1, {1}, false, 4, true},
      {"in step, middle culled", false, 3, {1}, false, 6, false},
      {"in step, none culled", false, 3, {}, false, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transform* t = Make(c.indexed, {kLayerLight});
    t->culled = c.culled;
    t->allInside = c.allInside;
    const uint64_t before = R3DObjectLayers_SourcesComputed();
    Draw(t, c.primType, 9);
    EXPECT_EQ(R3DObjectLayers_SourcesComputed() - before, c.computed);
    for (uint32_t i = 0; i < 9; ++i) {
      const bool middle = i >= 3 && i < 6;
      EXPECT_EQ(Word(i, 16), middle && !c.middleLit ? kUntouched : kLit[kIndex[i]]) << "vertex " << i;
    }
  }
}

TEST_F(LayerDraw, LayersSharingTheCacheGetTheirOwnResults) {
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "in step");
    // The light then the specular layer in one draw give what each gives alone.
    Draw(Make(indexed, {kLayerLight, kLayerSpecular}), 3, 9);
    for (uint32_t i = 0; i < 9; ++i) {
      EXPECT_EQ(Word(i, 16), kLit[kIndex[i]]) << "vertex " << i;
      EXPECT_EQ(Word(i, 20), kShine[kIndex[i]]) << "vertex " << i;
    }
    // The next draw of the same sources, lit from below, computes them anew.
    const uint32_t fromBelow[4] = {0xFF333333u, 0xFFFFFFFFu, 0xFF333333u, 0xFF333333u};
    lighting_.lightDirection[1] = 1.0f;
    Draw(Make(indexed, {kLayerLight}), 3, 9);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Word(i, 16), fromBelow[kIndex[i]]) << "vertex " << i;
    lighting_.lightDirection[1] = -1.0f;
  }
}

TEST_F(LayerDraw, ShadowLayerProjectsIndexedSourcesFromWorldSpaceEvenWithTheOverride) {
  // u = world x + 1, v = world y; the model matrix lowers everything by 4.
  lighting_.lightMatrix[6] = 1;
  lighting_.lightMatrix[10] = 1;
  lighting_.lightMatrix[12] = 1;
  lighting_.lightTexture = reinterpret_cast<Texture*>(uintptr_t(0x40));
  lighting_.override = 1;
  const float positions[4][4] = {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}, {10, 11, 12, 1}};
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "in step");
    Transform* t = Make(indexed, {kLayerShadowMapTexture});
    Draw(t, 3, 9, positions);
    EXPECT_NE(rc_.mFlags & RC_OWNUV1, 0u);
    for (uint32_t i = 0; i < 9; ++i) {
      const float* p = positions[kIndex[i]];
      EXPECT_EQ(UV(i)[0], p[0] + 1) << "vertex " << i;
      EXPECT_EQ(UV(i)[1], p[1] - 4) << "vertex " << i;
    }
  }
}
