// Materials and layers, and the vertex batches on the recording driver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

using BMGL::Layer;
using BMGL::Material;
using BMGL::StreamSlot;

class FakeDisplay : public DisplayDevice {
 public:
  FakeDisplay() : DisplayDevice(nullptr) {}
  void Flip() override {}
  void Clear() override {}
  void GetSize(float* w, float* h) override {
    *w = 640;
    *h = 480;
  }
};

class GameLayer : public Layer {
 public:
  GameLayer(int32_t t, int32_t id, bool d, bool d2) : Layer(t, id), d_(d), d2_(d2) {}
  Layer* Apply(StreamSlot*, StreamSlot*) override { return next; }
  bool UsesData() override { return d_; }
  bool UsesData2() override { return d2_; }
  int32_t GetDataSize() override { return 4; }

 private:
  bool d_, d2_;
};

Layer* GameFactory(int32_t number, int32_t id) {
  return number == 3 ? new GameLayer(40, id, true, false) : nullptr;
}

TEST(Material, FactoryOrderAndLinkNumbering) {
  Layer::ResetFactories();
  Layer::RegisterFactory(GameFactory);
  Layer* mine = Layer::Create(3, 0, 5);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->mType, 40);
  EXPECT_EQ(mine->mArgument, 5);
  Layer* lib = Layer::Create(6, 0, 0);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->mType, 5);
  EXPECT_EQ(Layer::Create(17, 0, 0), nullptr);
  EXPECT_EQ(Layer::Create(20, 0, 0), nullptr);
  delete mine;
  delete lib;
  Layer::ResetFactories();

  BMGL::EmptyMaterial m;
  Layer* a = new GameLayer(1, 0, true, false);
  Layer* b = new GameLayer(2, 0, true, true);
  EXPECT_EQ(m.AddLayer(a), a);
  EXPECT_EQ(m.AddLayer(b), a);
  m.LinkLayers();
  EXPECT_EQ(a->mDataIndex, 0);
  EXPECT_EQ(a->mData2Index, 0);
  EXPECT_EQ(b->mDataIndex, 1);
  EXPECT_EQ(b->mData2Index, 2);
}

TEST(Material, StandardMaterialDependencyPositions) {
  Material m;
  Layer* draw = m.FindLayer(0, 0);
  ASSERT_NE(draw, nullptr);
  ASSERT_EQ(draw->mNumDependencies, 4);
  const int16_t want[4] = {1, -1, 2, 3};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(draw->mDependencyPositions[k], want[k]);
  EXPECT_EQ(m.FindLayer(1, 7), m.mFirst);
  EXPECT_EQ(m.FindLayer(7, 0)->mDataIndex, 4);
}

struct P {
  float x, y, z, pad;
};

class Batches : public BmglTest {
 protected:
  void Open() {
    OpenRecord();
    cam_ = std::make_unique<Camera>(&display_);
    cam_->SetViewport(640, 480, 0, 0, 1, 100);
    cam_->SetPerspective(90, 1, 1, 100);
    cam_->Begin();
    rc_->ResetModeStates();
    ClearCalls();
  }
  void TearDown() override {
    if (cam_) cam_->End();
    cam_.reset();
    BmglTest::TearDown();
  }
  std::vector<uint32_t> Indices(int n) const {
    std::vector<uint32_t> v(n);
    std::memcpy(v.data(), rc_->mIndices, 4 * n);
    return v;
  }
  int Count(const std::string& call) {
    const auto c = Calls();
    return static_cast<int>(std::count(c.begin(), c.end(), call));
  }
  FakeDisplay display_;
  std::unique_ptr<Camera> cam_;
  Material mat_;
};

TEST_F(Batches, InsideTrianglesGiveTheDirectList) {
  Open();
  std::vector<P> pts = {{0, 0, -10, 0}, {1, 0, -10, 0}, {0, 1, -10, 0},
                        {2, 2, -20, 0}, {3, 2, -20, 0}, {2, 3, -20, 0}};
  std::vector<uint32_t> colours(6, 0xff0000ffu);
  mat_.Slots()[0].data = pts.data();
  mat_.Slots()[1].data = colours.data();
  mat_.DrawArrays(3, 6);
  EXPECT_EQ(rc_->mPrimitiveCount, 2);
  EXPECT_EQ(Indices(6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Count("drawtrimesh 2"), 1);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  EXPECT_NEAR(v[0].x, 320.01f, 1e-3f);
  EXPECT_EQ(v[0].diffuse, 0xff0000ffu);
  EXPECT_EQ(rc_->mFlags & 0xf8u, 0u);
}

TEST_F(Batches, StripThroughThePerPrimitivePath) {
  Open();
  std::vector<P> pts = {{0, 0, -10, 0}, {1, 0, -10, 0}, {0, 1, -10, 0}, {1, 1, -10, 0},
                        {0, 2, -10, 0}};
  rc_->mCoords = pts.data();
  rc_->mVertexCount = 5;
  rc_->mPrimType = 1;
  rc_->mFlags &= ~0xffffu;
  rc_->TransformVertices(32);
  // As after a game layer culled something: the per-primitive path.
  rc_->mFlags &= ~RC_ALLINSIDE;
  rc_->ComputePrimitiveClipCodes();
  rc_->DrawStrip(nullptr, nullptr, nullptr, -1, -1, 0);
  EXPECT_EQ(Indices(9), (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
  EXPECT_EQ(Count("drawtrimesh 3"), 1);
}

TEST_F(Batches, CrossingQuadLineAndDroppedQuad) {
  Open();
  // A quad crossing the left side (x = -z) and one wholly beyond it.
  std::vector<P> quads = {{-15, -1, -10, 0}, {5, -1, -10, 0}, {5, 1, -10, 0}, {-15, 1, -10, 0},
                          {-50, -1, -10, 0}, {-40, -1, -10, 0}, {-40, 1, -10, 0},
                          {-50, 1, -10, 0}};
  mat_.Slots()[0].data = quads.data();
  mat_.DrawArrays(4, 8);
  // (0, 1, 2) clips to a quad (2 triangles), (0, 2, 3) to a triangle; the
  // dropped quad adds nothing.
  EXPECT_EQ(rc_->mPrimitiveCount, 3);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  for (uint32_t i : Indices(9)) {
    EXPECT_GE(i, 8u);
    EXPECT_GE(v[i].x, -0.5f);  // the left edge of the screen
  }
  ClearCalls();
  // A line crossing the near plane: two appended vertices, one line.
  std::vector<P> line = {{0, 0, -10, 0}, {0, 0, 5, 0}};
  mat_.Slots()[0].data = line.data();
  mat_.DrawArrays(2, 2);
  EXPECT_EQ(rc_->mPrimitiveCount, 1);
  EXPECT_EQ(Indices(2), (std::vector<uint32_t>{2, 3}));
  EXPECT_NEAR(v[3].z, 0.0f, 1e-5f);  // on the near plane
  EXPECT_EQ(Count("drawlinemesh 1"), 1);
}

TEST_F(Batches, SecondPassRedrawsTheListAndSortOrders) {
  Open();
  std::vector<P> pts = {{0, 0, -50, 0}, {1, 0, -50, 0}, {0, 1, -50, 0},
                        {0, 0, -5, 0},  {1, 0, -5, 0},  {0, 1, -5, 0}};
  rc_->mSortRequest = 1;
  mat_.Slots()[0].data = pts.data();
  mat_.DrawArrays(3, 6);
  EXPECT_EQ(Indices(6), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(rc_->mSortRequest, 0);
  const std::vector<uint8_t> before(rc_->mVertexBuffer, rc_->mVertexBuffer + 6 * 32);
  ClearCalls();
  // A second draw layer with the same positions: nothing copied or projected.
  rc_->DrawTriangles(nullptr, nullptr, nullptr, 1, -1, 0);
  EXPECT_EQ(Count("drawtrimesh 2"), 1);
  EXPECT_EQ(std::memcmp(before.data(), rc_->mVertexBuffer, before.size()), 0);
}

TEST_F(Batches, TwoTextureLayerWithBothOperationsTwoDrawsNothing) {
  Open();
  BMGL::EmptyMaterial m;
  m.AddLayer(Layer::Create(1, 7, 0));
  m.AddLayer(Layer::Create(18, 0, 0));
  m.LinkLayers();
  std::vector<P> pts = {{0, 0, -10, 0}, {1, 0, -10, 0}, {0, 1, -10, 0}};
  int32_t ops[2] = {2, 5};  // no second texture: stage 1 becomes 2
  StreamSlot slots[2] = {{48, pts.data()}, {8, ops}};
  rc_->mFlags |= RC_DX7;
  m.Draw(slots, 3, 3);
  EXPECT_TRUE(rc_->mFlags & RC_DX7);
  EXPECT_EQ(rc_->mFlags & 0xffffu, 0u);
  for (const std::string& c : Calls()) EXPECT_EQ(c.find("435"), std::string::npos) << c;
}

// A pass with its own transform into 40-byte records, after a 32-byte pass
// of the same draw, reads the first pass's UV stream: the re-laid records
// get it copied again, at their own offsets (the 32-byte pass left other
// bytes there).
TEST_F(Batches, AFortyBytePassAfterAThirtyTwoBytePassCopiesItsUVsAgain) {
  Open();
  BMGL::EmptyMaterial m;
  m.AddLayer(Layer::Create(1, 7, 0));   // positions into 32-byte records
  m.AddLayer(Layer::Create(3, 12, 0));  // the UVs
  m.AddLayer(Layer::Create(4, 14, 0));  // the texture
  m.AddLayer(Layer::Create(0, 0, 0));   // the one-texture pass
  m.AddLayer(Layer::Create(2, 7, 0));   // positions again, into 40-byte records
  m.AddLayer(Layer::Create(18, 0, 0));  // the two-texture pass over them
  m.LinkLayers();
  std::vector<P> pts = {{0, 0, -10, 0}, {1, 0, -10, 0}, {0, 1, -10, 0}, {1, 1, -10, 0}, {2, 1, -10, 0}, {2, 2, -10, 0}};
  const std::vector<float> uvs = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.25f, 0.75f, 0.5f};
  int32_t ops[2] = {8, 4};
  StreamSlot slots[5] = {{96, pts.data()}, {48, const_cast<float*>(uvs.data())}, {0, nullptr}, {96, pts.data()},
                         {8, ops}};
  m.Draw(slots, 3, 6);
  EXPECT_EQ(Count("drawtrimesh 2"), 2);
  for (int i = 0; i < 6; ++i) {
    float uv[2];
    std::memcpy(uv, rc_->mVertexBuffer + 40 * i + 24, sizeof uv);
    EXPECT_FLOAT_EQ(uv[0], uvs[2 * i]) << i;
    EXPECT_FLOAT_EQ(uv[1], uvs[2 * i + 1]) << i;
  }
}

TEST_F(Batches, OversizedDrawsAreRefusedAndHeavyClippingStaysInside) {
  Open();
  std::vector<P> pts(253, P{0, 0, -10, 0});
  mat_.Slots()[0].data = pts.data();
  testing_support::clear_errors();
  mat_.DrawArrays(3, 253);
  EXPECT_TRUE(testing_support::error_contains("Material::Draw"));
  EXPECT_TRUE(Calls().empty());
  // A 252-vertex strip of which every triangle crosses all side planes.
  std::vector<P> strip(252);
  for (int i = 0; i < 252; ++i) {
    const float s = (i % 2) ? 1.0f : -1.0f;
    strip[i] = P{s * 40.0f, (i % 3 - 1) * 40.0f, (i % 4 == 0) ? 5.0f : -20.0f, 0};
  }
  mat_.Slots()[0].data = strip.data();
  mat_.DrawArrays(1, 252);
  EXPECT_GT(Count("drawtrimesh " + std::to_string(rc_->mPrimitiveCount)), 0);
}


// Vertex lighting: a diffuse light at the eye and an ambient light behind
// the vertices; the draw layer draws the lit colours.
TEST_F(Batches, LightingLayerLightsTheActiveVertices) {
  Open();
  BMGL::EmptyMaterial m;
  const std::pair<int, int> chain[] = {{1, 7}, {5, 6}, {6, 0}, {10, 1},
                                       {7, 3}, {11, 0}, {12, 0}, {0, 0}};
  for (auto [number, id] : chain) m.AddLayer(Layer::Create(number, id, 0));
  m.LinkLayers();
  std::vector<P> pos = {{0, 0, -10, 0}, {1, 0, -10, 0}, {0, 1, -10, 0}};
  // Vertex 0 faces the eye light, vertex 1 faces sideways (away from both
  // lights), vertex 2 faces the eye light at a slant.
  std::vector<P> normals = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  std::vector<uint32_t> base(3, 0x80ff8040u);
  std::vector<float> diffuse;
  for (int i = 0; i < 3; ++i) diffuse.insert(diffuse.end(), {1.0f, 0.5f, 1.0f, 0.25f});
  std::vector<float> ambient(3, 1.0f);
  std::vector<uint32_t> set(77, 0);
  auto put = [&set](int word, float f) { std::memcpy(&set[word], &f, 4); };
  set[0] = 2;
  put(4, 1.0f);  // light 0 at the eye, w = 1
  set[33] = 1;
  put(42, 1.0f), put(43, 0.5f), put(44, 2.0f);
  put(1 + 4 + 2, -100.0f), put(1 + 4 + 3, 1.0f);  // light 1 behind the vertices
  set[34] = 2;
  put(46, 0.25f), put(47, 0.25f), put(48, 0.25f);
  set[73] = 1;  // diffuse colours: the type-9 layer with id 1
  set[76] = 3;  // ambient factors: the type-6 layer with id 3
  std::vector<uint32_t> lit(3, 0xdeadbeefu);
  StreamSlot slots[7] = {{48, pos.data()},     {48, normals.data()}, {12, base.data()},
                         {48, diffuse.data()}, {12, ambient.data()}, {0, set.data()},
                         {12, lit.data()}};
  m.Draw(slots, 3, 3);
  // Vertex 0: diffuse (0.5, 0.5, 0.5) + ambient 0.25, times the base bytes.
  EXPECT_EQ(lit[0], 0x80bf6030u);
  EXPECT_EQ(lit[1], 0x80402010u);  // ambient only
  // Vertex 2: a = 10 / sqrt(101).
  const float a = 10.0f / std::sqrt(101.0f);
  const auto byte = [](float f) { return static_cast<uint32_t>(std::lround(std::min(1.0f, f) * 255.0f)); };
  const uint32_t want2 = 0x80000000u | byte((0.5f * a + 0.25f)) << 16 |
                         byte((0.5f * a + 0.25f) * 128 / 255.0f) << 8 |
                         byte((0.5f * a + 0.25f) * 64 / 255.0f);
  EXPECT_EQ(lit[2], want2);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  EXPECT_EQ(v[0].diffuse, 0x80bf6030u);
  EXPECT_EQ(Count("drawtrimesh 1"), 1);
}

}  // namespace
