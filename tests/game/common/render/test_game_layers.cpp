// The game's layers built into materials: the factory's answers, colours,
// animated texture coordinates, the transform cache, back-face culling
// (pixels read back from the software driver), the sort switches (the
// recording driver's log) and the binding check.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/math.h"
#include "kiln/cmn/mem.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/material.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

using BMGL::Layer;
using BMGL::StreamSlot;

struct P4 {
  float x, y, z, w;
};

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }

// A material built from factory numbers (ids beside them), linked.
struct Built {
  std::unique_ptr<BMGL::EmptyMaterial> m = std::make_unique<BMGL::EmptyMaterial>();
  std::vector<Layer*> layers;
};
Built Build(std::initializer_list<std::pair<int32_t, int32_t>> chain, int32_t argument = 32) {
  Built b;
  for (const auto& [number, id] : chain) {
    Layer* l = Layer::Create(number, id, argument);
    EXPECT_NE(l, nullptr) << number;
    b.layers.push_back(l);
    b.m->AddLayer(l);
  }
  b.m->LinkLayers();
  return b;
}

// Library layers used around the game's.
constexpr int32_t kDraw = 0, kUV = 3, kHoldCoords = 5, kColours = 6;

class GameLayers : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    saved_ = gGameSetup;
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    MEM_initramsize(32u << 20);
    Layer::ResetFactories();
    Layer::RegisterFactory(GameLayerFactory);
    GameLayers_SetTickSource(FakeTicks);
    TransformCache_Reset();
    // A bypass a test before set and no indexed transform took.
    TransformCache_SetBypass(0);
    CurrentDrawKey = 0;
  }
  void TearDown() override {
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    view_ = nullptr;
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    GfxOptions_Reset();
    GameLayers_SetTickSource(nullptr);
    Layer::ResetFactories();
    gGameSetup = saved_;
    BmglTest::TearDown();
    MEM_shutdown();
  }
  // The game context on a driver, a main view looking down the game's +z
  // from the origin, begun.
  void OpenView(const char* driver) {
    if (std::string(driver) == "record") RecordTo();
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>(driver, 0, false, "");
    ASSERT_TRUE(ctx_->Open());
    view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
    ctx_->BeginView(view_);
    rc_raw_ = RenderControl::Current();
    ASSERT_NE(rc_raw_, nullptr);
    ClearCalls();
  }
  std::vector<uint16_t> Pixels() {
    std::vector<uint16_t> px(640 * 480);
    EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    return px;
  }
  int Count(const std::string& c) {
    const auto t = Calls();
    return static_cast<int>(std::count(t.begin(), t.end(), c));
  }
  std::unique_ptr<GameRenderContext> ctx_;
  GameRenderView* view_ = nullptr;
  RenderControl* rc_raw_ = nullptr;
  GameSetupBlock saved_;
};

// ---- Factory -------------------------------------------------------------------------

TEST_F(GameLayers, FactoryAnswersTypesStreamsAndNullForLaterLayers) {
  struct Row {
    int32_t number, type;
    bool data, data2;
    int32_t size;
  };
  const Row rows[] = {
      {kLayerUVAnimate, -1, true, false, 0},
      {kLayerFullAmbient, 5, true, true, 4},
      {kLayerSetAlpha, 5, false, true, 4},
      {kLayerAmbient, 5, true, false, 4},
      {kLayerUntransformedCoords, 1, true, false, 16},
      {kLayerTransformIndexCoords, 32777, true, false, 16},
      {kLayerIndexedColour, -1, true, false, 4},
      {kLayerIndexedUV, -1, true, false, 8},
      {kLayerTransformCoords, 1, true, false, 16},
      {kLayerFalseSort1, 32768, false, false, 0},
      {kLayerFalseSort2, 32768, false, false, 0},
  };
  for (const Row& r : rows) {
    std::unique_ptr<Layer> l(GameLayerFactory(r.number, 9));
    ASSERT_NE(l, nullptr) << r.number;
    EXPECT_EQ(l->mType, r.type) << r.number;
    EXPECT_EQ(l->mId, 9);
    EXPECT_EQ(l->mArgument, 32) << r.number;  // before SetArgument
    EXPECT_EQ(l->UsesData(), r.data) << r.number;
    EXPECT_EQ(l->UsesData2(), r.data2) << r.number;
    EXPECT_EQ(l->GetDataSize(), r.size) << r.number;
    EXPECT_EQ(l->GetData2Size(), 0) << r.number;
  }
  for (int32_t n : {kLayerSpecularTexture, kLayerSkyMapTexture,
                    kLayerShadowMapTexture, kLayerLight, kLayerSpecular, 32778, 3})
    EXPECT_EQ(GameLayerFactory(n, 0), nullptr) << n;
  // Through the list: the game's numbers from the game, 3 from the library,
  // with the pass's vertex size.
  std::unique_ptr<Layer> a(Layer::Create(kLayerAmbient, 0, 40));
  EXPECT_EQ(a->mArgument, 40);
  std::unique_ptr<Layer> uv(Layer::Create(kUV, 0, 32));
  EXPECT_EQ(uv->mType, 2);
}

// ---- Colours -------------------------------------------------------------------------

TEST_F(GameLayers, ColourLayersFillRecordsAndBlocks) {
  OpenView("record");
  std::vector<P4> tri = {{-1, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  // Ambient: one word into every record (40-byte records for argument 40).
  {
    Built b = Build({{kLayerTransformCoords, 7}, {kLayerAmbient, 0}}, 40);
    const uint32_t colour = 0x80112233u;
    StreamSlot slots[2] = {{48, tri.data()}, {4, const_cast<uint32_t*>(&colour)}};
    b.m->Draw(slots, 3, 3);
    for (int i = 0; i < 3; ++i) {
      uint32_t d;
      std::memcpy(&d, rc_raw_->mVertexBuffer + 40 * i + 16, 4);
      EXPECT_EQ(d, colour);
    }
    EXPECT_TRUE(rc_raw_->mFlags & RC_OWNDIFFUSE);
  }
  // Full ambient: white once after a refresh, left alone until the next.
  {
    Built b = Build({{kLayerTransformCoords, 7}, {kLayerFullAmbient, 0}});
    std::vector<uint32_t> block(252, 0x12345678u);
    StreamSlot slots[3] = {{48, tri.data()}, {0, nullptr}, {252 * 4, block.data()}};
    LayerFullAmbient_Refresh();
    b.m->Draw(slots, 3, 3);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint32_t c) { return c == ~0u; }));
    block[5] = 7;
    b.m->Draw(slots, 3, 3);
    EXPECT_EQ(block[5], 7u);
    LayerFullAmbient_Refresh();
    b.m->Draw(slots, 3, 3);
    EXPECT_EQ(block[5], ~0u);
  }
  // Set alpha: the earlier colours copied with alpha 255; the source kept.
  {
    Built b = Build({{kLayerTransformCoords, 7}, {kColours, 0}, {kLayerSetAlpha, 0}});
    std::vector<uint32_t> colours = {0x00102030u, 0x7f405060u, 0xff708090u};
    std::vector<uint32_t> out(252, 0);
    StreamSlot slots[3] = {{48, tri.data()}, {12, colours.data()}, {252 * 4, out.data()}};
    b.m->Draw(slots, 3, 3);
    EXPECT_EQ(out[0], 0xff102030u);
    EXPECT_EQ(out[1], 0xff405060u);
    EXPECT_EQ(out[2], 0xff708090u);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(colours[0], 0x00102030u);
  }
}

// ---- Animated texture coordinates -----------------------------------------------------------

TEST_F(GameLayers, UVAnimationModes) {
  OpenView("record");
  std::vector<P4> tri = {{-1, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  // Source pairs: the first u of 0.9 makes a frame step cross a whole unit.
  std::vector<float> src = {0.9f, 0.25f, 0.5f, 0.75f, 0.0f, 1.0f};
  struct Case {
    const char* name;
    UVAnimateParams p;
    int32_t now;
    float du[3], dv[3];  // expected change of each pair
  };
  // Scroll: 12345 x 3 / 10000 = 3.7035, fraction 0.7035 added to v.
  const float frac = static_cast<float>(3.7035 - 3.0);
  const Case cases[] = {
      {"scroll", {0, 3, 0, 0, 0}, 12345, {0, 0, 0}, {frac, frac, frac}},
      // Frame step: 2500 x 2 / 1000 = 5, 5 % 4 = frame 1, a frame 32/128
      // wide: u + 0.25; floor(0.25 + 0.9) = 1 row of 16/128 down.
      {"step", {1, 2, 4, 32, 16}, 2500, {0.25f, 0.25f, 0.25f}, {0.125f, 0.125f, 0.125f}},
      // A negative speed: -2500 x 2 / 1000 = -5, remainder -1: one frame
      // back from the first, not the last frame; floor(-0.25 + 0.9) = 0.
      {"step back", {1, -2, 4, 32, 16}, 2500, {-0.25f, -0.25f, -0.25f}, {0, 0, 0}},
      // Truncation toward zero: -1999 x 1 / 1000 = -1.999 gives -1.
      {"truncate", {1, -1, 4, 32, 16}, 1999, {-0.25f, -0.25f, -0.25f}, {0, 0, 0}},
      // No frames: no step (the row still follows the first u).
      {"no frames", {1, 2, 0, 32, 16}, 2500, {0, 0, 0}, {0, 0, 0}},
      // Unknown modes write nothing (the batch copies no stream here).
  };
  for (const Case& c : cases) {
    gNow = c.now;
    Built b = Build({{kLayerTransformCoords, 7}, {kUV, 0}, {kLayerUVAnimate, 0}});
    StreamSlot slots[3] = {{48, tri.data()}, {24, src.data()},
                           {kUVAnimateParamBytes, const_cast<UVAnimateParams*>(&c.p)}};
    b.m->Draw(slots, 3, 3);
    EXPECT_TRUE(rc_raw_->mFlags & RC_OWNUV1) << c.name;
    for (int i = 0; i < 3; ++i) {
      float uv[2];
      std::memcpy(uv, rc_raw_->mVertexBuffer + 32 * i + 24, 8);
      EXPECT_FLOAT_EQ(uv[0], src[2 * i] + c.du[i]) << c.name << " " << i;
      EXPECT_FLOAT_EQ(uv[1], src[2 * i + 1] + c.dv[i]) << c.name << " " << i;
    }
  }
  // Argument 40 writes the second pair; mode 5 writes nothing.
  {
    gNow = 2500;
    const UVAnimateParams p{1, 2, 4, 32, 16};
    Built b = Build({{kLayerTransformCoords, 7}, {kUV, 0}, {kLayerUVAnimate, 0}}, 40);
    StreamSlot slots[3] = {{48, tri.data()}, {24, src.data()},
                           {kUVAnimateParamBytes, const_cast<UVAnimateParams*>(&p)}};
    b.m->Draw(slots, 3, 3);
    float uv2[2];
    std::memcpy(uv2, rc_raw_->mVertexBuffer + 40 + 32, 8);
    EXPECT_FLOAT_EQ(uv2[0], 0.75f);
    EXPECT_TRUE(rc_raw_->mFlags & RC_OWNUV2);
    EXPECT_FALSE(rc_raw_->mFlags & RC_OWNUV1);
    const UVAnimateParams other{5, 2, 4, 32, 16};
    slots[2].data = const_cast<UVAnimateParams*>(&other);
    b.m->Draw(slots, 3, 3);
    EXPECT_FALSE(rc_raw_->mFlags & (RC_OWNUV1 | RC_OWNUV2));
  }
}

TEST_F(GameLayers, SwayPhaseComesFromTheStreamsPlaceInItsPack) {
  OpenView("record");
  std::vector<P4> tri = {{-1, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  // Two copies of one pack at different addresses: the UV stream sits 100
  // pairs in, so both sway alike; its phase is that offset (800 bytes).
  std::vector<float> packA(400, 0.0f), packB(600, 0.0f);
  float* inA = packA.data() + 200;
  float* inB = packB.data() + 200;
  const float pairs[6] = {0.1f, 0.0f, 0.2f, 0.5f, 0.3f, 1.0f};
  std::memcpy(inA, pairs, sizeof pairs);
  std::memcpy(inB, pairs, sizeof pairs);
  LayerPacks_Add(packA.data(), packA.size() * 4);
  LayerPacks_Add(packB.data(), packB.size() * 4);
  EXPECT_EQ(LayerPacks_Offset(inA), 800u);
  const UVAnimateParams p{2, 7, 0, 0, 0};
  gNow = 300;
  Built b = Build({{kLayerTransformCoords, 7}, {kUV, 0}, {kLayerUVAnimate, 0}});
  auto draw = [&](float* in) {
    StreamSlot slots[3] = {{48, tri.data()}, {24, in},
                           {kUVAnimateParamBytes, const_cast<UVAnimateParams*>(&p)}};
    b.m->Draw(slots, 3, 3);
    std::vector<float> out(6);
    for (int i = 0; i < 3; ++i) std::memcpy(&out[2 * i], rc_raw_->mVertexBuffer + 32 * i + 24, 8);
    return out;
  };
  const std::vector<float> a = draw(inA);
  const std::vector<float> c = draw(inB);
  EXPECT_EQ(a, c);
  // The reference: w = sin((300 + 800) x 7 x 0.0002 turns), u + (1 - v) w 0.06.
  const float w = MATH_sin(static_cast<float>(1100.0 * 7) * 0.0002f);
  ASSERT_GT(std::fabs(w), 0.1f);
  EXPECT_FLOAT_EQ(a[0], 0.1f + 1.0f * w * 0.06f);
  EXPECT_FLOAT_EQ(a[2], 0.2f + 0.5f * w * 0.06f);
  EXPECT_FLOAT_EQ(a[4], 0.3f);
  EXPECT_FLOAT_EQ(a[5], 1.0f);
  LayerPacks_Remove(packA.data());
  LayerPacks_Remove(packB.data());
  EXPECT_EQ(LayerPacks_Offset(inA), 0u);
}

// ---- Transform cache and back faces ---------------------------------------------------------

TEST_F(GameLayers, TransformCacheEvictsTheLeastRecentlyUsedSource) {
  OpenView("!soft");
  // Five distinct source arrays of one triangle each, drawn through index
  // bytes.
  std::vector<std::vector<P4>> sources(6);
  for (int s = 0; s < 6; ++s)
    sources[s] = {{-1.0f + s, -1, 20, 1}, {1.0f + s, -1, 20, 1}, {0.0f + s, 1, 20, 1}};
  const uint8_t index[3] = {2, 1, 0};
  std::vector<uint32_t> white(3, 0xffffffffu);
  Built b = Build({{kLayerUntransformedCoords, 7}, {kLayerTransformIndexCoords, 0},
                   {kColours, 0}, {kDraw, 0}});
  auto draw = [&](int s) {
    StreamSlot slots[3] = {{48, sources[s].data()}, {3, const_cast<uint8_t*>(index)},
                           {12, white.data()}};
    b.m->Draw(slots, 3, 3);
  };
  for (int s = 0; s < 4; ++s) draw(s);
  for (int s = 0; s < 4; ++s) EXPECT_GE(TransformCache_EntryOf(sources[s].data(), 3), 0) << s;
  draw(0);  // a hit: source 0 is now the most recent
  draw(4);  // the fifth source takes the least recently used entry: source 1's
  EXPECT_EQ(TransformCache_EntryOf(sources[1].data(), 3), -1);
  for (int s : {0, 2, 3, 4}) EXPECT_GE(TransformCache_EntryOf(sources[s].data(), 3), 0) << s;
  // The copied positions are the source's, through the index bytes: vertex
  // 0 is source 4's third point (x 4 at depth 20: 320 + 4/20 x 320).
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_raw_->mVertexBuffer);
  EXPECT_NEAR(v[0].x, 320.0f + 64.0f, 0.5f);
  // Bypassed: transformed afresh, nothing cached; the flag lasts one draw.
  TransformCache_SetBypass(0x200);
  draw(5);
  EXPECT_EQ(TransformCache_EntryOf(sources[5].data(), 3), -1);
  draw(5);
  EXPECT_GE(TransformCache_EntryOf(sources[5].data(), 3), 0);
  TransformCache_Reset();
  for (int s = 0; s < 6; ++s) EXPECT_EQ(TransformCache_EntryOf(sources[s].data(), 3), -1);
  // Beginning a view empties it too.
  draw(2);
  ctx_->EndView();
  ctx_->BeginView(view_);
  EXPECT_EQ(TransformCache_EntryOf(sources[2].data(), 3), -1);
}

// Two triangles side by side, each with its own plane, drawn through the
// chain {positions, planes, transform, colours, draw} under a model matrix;
// a centre pixel of each tells whether it was culled.
TEST_F(GameLayers, BackFacesCulledBySignOfThePlaneTest) {
  OpenView("!soft");
  const std::vector<P4> tris = {{-5, -2, 0, 1}, {-1, -2, 0, 1}, {-3, 2, 0, 1},
                                {1, -2, 0, 1},  {5, -2, 0, 1},  {3, 2, 0, 1}};
  std::vector<uint32_t> white(6, 0xffffffffu);
  struct Plane {
    float nx, ny, nz, d;
  };
  struct Case {
    const char* name;
    bool turned;  // the model turned half round the vertical (diagonal -1, 1, -1)
    Plane left, right;
    bool leftDrawn, rightDrawn;
  };
  // Model at (0, 0, 20), eye at the origin: the eye in model space is
  // (0, 0, -20), or (0, 0, 20) once the model is turned.  A test of exactly
  // -0.0 culls (all three products -0.0, minus a plane distance of +0.0);
  // +0.0 draws.
  const Case cases[] = {
      {"signed zeros", false, {-1, -1, 0, 0}, {1, 1, 0, 0}, false, true},
      {"facing", false, {0, 0, -1, 0}, {0, 0, 1, 0}, true, false},
      {"turned", true, {0, 0, -1, 0}, {0, 0, 1, 0}, false, true},
  };
  Built b = Build({{kHoldCoords, kLayerIdPlanes}, {kLayerTransformCoords, 7}, {kColours, 0},
                   {kDraw, 0}});
  // Without the plane layer first in the list the transform has no planes:
  // both are drawn.
  for (const Case& c : cases) {
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
    QUARRY_entries().clearwindow();
    Camera* cam = view_->camera.get();
    cam->Model().Push();
    Matrix4* m = cam->Model().Modify();
    m->SetIdentity();
    if (c.turned) m->SetRotation(180.0f, 0, 1, 0);
    m->m[12] = 0, m->m[13] = 0, m->m[14] = 20;
    Plane planes[2] = {c.left, c.right};
    StreamSlot slots[3] = {{32, planes}, {96, const_cast<P4*>(tris.data())}, {24, white.data()}};
    b.m->Draw(slots, 3, 6);
    cam->Model().Pop();
    const std::vector<uint16_t> px = Pixels();
    // Triangle centres at x = -3 and 3 (swapped when turned), y = -0.67.
    const int y = 240 + 11;
    const bool atLeft = px[y * 640 + 320 - 48] != 0, atRight = px[y * 640 + 320 + 48] != 0;
    EXPECT_EQ(atLeft, c.turned ? c.rightDrawn : c.leftDrawn) << c.name;
    EXPECT_EQ(atRight, c.turned ? c.leftDrawn : c.rightDrawn) << c.name;
  }
}

// ---- Sort switches --------------------------------------------------------------------------

TEST_F(GameLayers, FalseSortChoosesDepthWriteOrStateSevenByModeAndKey) {
  OpenView("record");
  std::vector<P4> tri = {{-1, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  std::vector<uint32_t> white(3, 0xffffffffu);
  Built b = Build({{kLayerTransformCoords, 7}, {kColours, 0}, {kLayerFalseSort1, 0}, {kDraw, 0},
                   {kLayerFalseSort2, 0}, {kDraw, 0}});
  struct Case {
    int32_t mode;
    uint64_t key;
    bool depthWrite;  // else state 7, and the second draw layer is not reached
  };
  const Case cases[] = {{2, 50000, true}, {1, 9999, true}, {1, 10000, false}, {0, 0, false}};
  for (const Case& c : cases) {
    GfxOptions_Get().sortLayerMode = c.mode;
    CurrentDrawKey = c.key;
    ClearCalls();
    StreamSlot slots[2] = {{48, tri.data()}, {12, white.data()}};
    b.m->Draw(slots, 3, 3);
    const std::string at = "mode " + std::to_string(c.mode) + " key " + std::to_string(c.key);
    std::vector<std::string> switches;
    int draws = 0;
    for (const std::string& s : Calls()) {
      if (s == "setstate 57 0" || s == "setstate 57 1" || s == "setstate 7 0" ||
          s == "setstate 7 1")
        switches.push_back(s);
      draws += s.rfind("drawtrimesh", 0) == 0 || s.rfind("drawprim", 0) == 0;
    }
    if (c.depthWrite) {
      EXPECT_EQ(switches, (std::vector<std::string>{"setstate 57 0", "setstate 57 1"})) << at;
      EXPECT_EQ(draws, 2) << at;
    } else {
      EXPECT_EQ(switches, (std::vector<std::string>{"setstate 7 0", "setstate 7 1"})) << at;
      EXPECT_EQ(draws, 1) << at;
    }
  }
}

// ---- Binding check and refused streams ------------------------------------------------------

TEST_F(GameLayers, BindingRefusesIndexesPastTheSourceAndOversizedSources) {
  OpenView("record");
  std::vector<P4> src(300, P4{0, 0, 20, 1});
  std::vector<uint32_t> colours(4, 0xff00ff00u);
  std::vector<float> uv(8, 0.0f);
  uint8_t posIndex[3] = {0, 1, 2};
  uint8_t uvIndex[3] = {0, 1, 3};
  uint8_t colIndex[3] = {3, 2, 1};
  Built b = Build({{kLayerUntransformedCoords, 7}, {kLayerTransformIndexCoords, 0}, {kUV, 0},
                   {kLayerIndexedUV, 0}, {kColours, 0}, {kLayerIndexedColour, 0}, {kDraw, 0}});
  auto slots = [&](uint32_t sources) {
    return std::vector<StreamSlot>{{sources * 16, src.data()}, {3, posIndex},
                                   {32, uv.data()},           {3, uvIndex},
                                   {16, colours.data()},      {3, colIndex}};
  };
  struct Case {
    const char* name;
    uint32_t sources;
    int poke;  // 0 none, 1 position index 3 of 3 sources, 2 uv index 4, 3 colour index 4
    const char* error;
  };
  const Case cases[] = {
      {"good", 3, 0, nullptr},
      {"position index past the sources", 3, 1, "index 3 of vertex 2 is past the 3"},
      {"uv index past the pairs", 3, 2, "LayerIndexedUV - index 4"},
      {"colour index past the colours", 3, 3, "LayerIndexedColour - index 4"},
      {"257 sources", 257, 0, "257 source positions; at most 256"},
      {"256 sources", 256, 0, nullptr},
  };
  for (const Case& c : cases) {
    posIndex[2] = c.poke == 1 ? 3 : 2;
    uvIndex[2] = c.poke == 2 ? 4 : 3;
    colIndex[0] = c.poke == 3 ? 4 : 3;
    testing_support::clear_errors();
    testing_support::clear_warnings();
    const std::vector<StreamSlot> s = slots(c.sources);
    EXPECT_EQ(GameLayers_CheckBinding(b.m.get(), s.data(), 3), c.error == nullptr) << c.name;
    if (c.error)
      EXPECT_TRUE(testing_support::error_contains(c.error)) << c.name;
    else
      EXPECT_EQ(static_cast<int>(testing_support::errors().size()), 0) << c.name;
  }
  // Drawn anyway, an index past the sources draws nothing and is reported
  // once.
  posIndex[2] = 3;
  testing_support::clear_errors();
  testing_support::clear_warnings();
  ClearCalls();
  std::vector<StreamSlot> s = slots(3);
  b.m->Draw(s.data(), 3, 3);
  b.m->Draw(s.data(), 3, 3);
  EXPECT_EQ(static_cast<int>(testing_support::errors().size()), 1);
  EXPECT_TRUE(testing_support::error_contains("index 3 past the 3 source positions"));
  EXPECT_EQ(Count("drawtrimesh 1"), 0);
}

// A chain drawn without linking has no dependency lists: the layers that
// read one report it (once) instead of stopping in a debugger, and draw on.
TEST_F(GameLayers, UnlinkedDependenciesAreReported) {
  OpenView("record");
  std::vector<P4> tri = {{-1, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  BMGL::EmptyMaterial m;
  m.AddLayer(Layer::Create(kLayerTransformCoords, 7, 32));
  m.AddLayer(Layer::Create(kLayerSetAlpha, 0, 32));
  StreamSlot slots[1] = {{48, tri.data()}};
  testing_support::clear_errors();
  testing_support::clear_warnings();
  m.Draw(slots, 3, 3);
  m.Draw(slots, 3, 3);
  EXPECT_EQ(static_cast<int>(testing_support::warnings().size()), 2);  // one per layer
  EXPECT_TRUE(testing_support::warning_contains("LayerSetAlpha::Apply - dependency 0 not resolved"));
  EXPECT_TRUE(testing_support::warning_contains("LayerTransformCoords::Apply - dependency 0"));
}

}  // namespace
