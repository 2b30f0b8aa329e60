// Night lighting: the headlight pattern lookup (row, column, fall-off, the
// object matrix), the beacon's choice among police cars and its two halves,
// the vertex-light and UV-light layers in a material, and loading the
// pattern bank (missing, too small).
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/night_lighting.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/material.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/night_writer.h"

namespace {

using BMGL::Layer;
using BMGL::StreamSlot;

// A pattern whose every entry differs from its neighbours.
std::vector<uint8_t> TestPattern() {
  std::vector<uint8_t> p(128 * 128);
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) p[static_cast<size_t>(r * 128 + c)] = static_cast<uint8_t>(100 + (r + 3 * c) % 150);
  return p;
}

void Place(Car_tObj& car, float x, float y, float z, const float rows[9]) {
  car.position = Vec3{x, y, z};
  std::memcpy(car.body.m, rows, sizeof car.body.m);
}

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Facing the world's +x: right is -z, forward +x.
constexpr float kFacingX[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};

class NightLighting : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    saved_ = gGameSetup;
    lists_ = gCarLists;
    NightLighting_Forget();
    // The beacon turns with the timer's ticks, which a race before leaves
    // counted: these tests read it in its tick-0 frame.
    TIMER_reset();
    pattern_ = TestPattern();
    delete Headlights_CreateLayer(kHeadlightVertexLight, 0);  // switches night lighting on
    NightLighting_SetPattern(pattern_.data());
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    NightLighting_Forget();
    gCarLists = lists_;
    gGameSetup = saved_;
    BmglTest::TearDown();
  }
  // The player's projector from a car placed as given.
  void Player(float x, float y, float z, const float rows[9]) {
    Place(player_, x, y, z, rows);
    NightLighting_SetPlayerCarObject(&player_);
    GameRenderView v;
    v.matrix.Identity();
    NightLighting_UpdateView(&v);
  }
  float Expected(int row, int column, int drop) const {
    return static_cast<float>(pattern_[static_cast<size_t>(row * 128 + column + 64)] - drop) / 256.0f;
  }
  std::vector<uint8_t> pattern_;
  Car_tObj player_{};
  GameSetupBlock saved_;
  CarLists lists_;
};

}  // namespace

TEST_F(NightLighting, HeadlightRowsColumnsAndFallOff) {
  EXPECT_TRUE(NightLighting_IsOn());
  Player(10, 2, 5, kFacingX);  // ahead is the world's +x
  struct Case {
    const char* name;
    float ahead, up, right;  // in the car's frame
    float want;
  };
  const Case cases[] = {
      {"20 ahead at headlight height", 20, 0, 0, Expected(26, 0, 0)},  // round(25.6) = 26, column 64
      {"a unit above the axis", 20, 1, 0, Expected(26, 0, 32)},
      {"half a unit below", 20, -0.5f, 0, Expected(26, 0, 16)},
      {"to the right", 20, 0, 5, Expected(26, 18, 0)},                  // round(18.1)
      {"last column", 20, 0, 17.2f, Expected(26, 62, 0)},
      {"past the last column", 20, 0, 17.4f, 0.0f},
      {"far row", 98.4f, 0, 0, Expected(126, 0, 0)},
      {"past the far row", 99.0f, 0, 0, 0.0f},
      {"nearest row", 0.5f, 0, 0, Expected(1, 0, 0)},
      {"row 0", 0.3f, 0, 0, 0.0f},
      {"behind the car", -20, 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    // World point: the car's position + ahead along +x + right along -z.
    const float p[4] = {10 + c.ahead, 2 + c.up, 5 - c.right, 1};
    float i = -99;
    Headlights_LightVertices(1, p, nullptr, &i);
    EXPECT_FLOAT_EQ(i, c.want) << c.name;
  }
  // The object matrix carries the point first, unless its diagonal is all 1.
  Player(0, 0, 0, kIdentity);
  Matrix4 scale;
  scale.SetScale(2, 2, 2, 1);
  const float p[4] = {0, 0, 10, 1};
  float i = 0;
  Headlights_LightVertices(1, p, scale.m, &i);
  EXPECT_FLOAT_EQ(i, Expected(26, 0, 0));  // 20 ahead
  Matrix4 shift;
  shift.SetTranslation(0, 0, 10);
  Headlights_LightVertices(1, p, shift.m, &i);
  EXPECT_FLOAT_EQ(i, Expected(13, 0, 0));  // diagonal 1: the point as it is, 10 ahead
}

TEST_F(NightLighting, TheBeaconIsTheNearestLitPoliceCarWithinRange) {
  Car_tObj cops[4]{};
  struct Setup {
    float x;
    uint8_t active, lights;
  };
  GameRenderView v;
  v.matrix.Identity();
  auto run = [&](std::initializer_list<Setup> s) {
    gCarLists.copCount = 0;
    int k = 0;
    for (const Setup& e : s) {
      Place(cops[k], e.x, 0, 0, kIdentity);
      cops[k].active = e.active;
      cops[k].lightFlags = e.lights;
      gCarLists.cops[gCarLists.copCount++] = &cops[k++];
    }
    NightLighting_UpdateView(&v);
    return NightLighting_Beacon().car;
  };
  EXPECT_EQ(run({{170, 1, 2}, {150, 1, 2}}), &cops[1]);
  EXPECT_EQ(run({{185, 1, 2}}), nullptr);
  EXPECT_EQ(run({{-150, 1, 2}, {100, 1, 0}, {120, 0, 2}}), &cops[0]);  // light bar off; not present
  // d = max + 0.25 min: (150, 150) is 187.5 away.
  Place(cops[0], 150, 0, 150, kIdentity);
  gCarLists.copCount = 1;
  gCarLists.cops[0] = &cops[0];
  cops[0].active = 1;
  cops[0].lightFlags = 2;
  NightLighting_UpdateView(&v);
  EXPECT_EQ(NightLighting_Beacon().car, nullptr);
}

TEST_F(NightLighting, TheBeaconLightsRedAheadOfItsTurningFrameAndBlueBehind) {
  Car_tObj cop{};
  Place(cop, 0, 0, 0, kIdentity);
  cop.active = 1;
  cop.lightFlags = 2;
  gCarLists.copCount = 1;
  gCarLists.cops[0] = &cop;
  GameRenderView v;
  v.matrix.Identity();
  NightLighting_UpdateView(&v);
  ASSERT_EQ(NightLighting_Beacon().car, &cop);
  // Points 5 units along the beacon's turning forward axis, and behind it.
  const float* b = NightLighting_Beacon().matrix.b;
  const float pts[2][4] = {{5 * b[6], 0, 5 * b[8], 1}, {-5 * b[6], 0, -5 * b[8], 1}};
  RenderControl rc;
  RenderControl::SetCurrent(&rc);
  rc.mVertexCount = 2;
  const uint32_t grey = 0xFF101010u;
  for (int k = 0; k < 2; ++k) std::memcpy(rc.mVertexBuffer + 32 * k + 16, &grey, 4);
  Headlights_AddBeacon(2, 2, &pts[0][0], true, 32, nullptr, nullptr);
  uint32_t c[2];
  for (int k = 0; k < 2; ++k) std::memcpy(&c[k], rc.mVertexBuffer + 32 * k + 16, 4);
  // Row round(17.5) = 18 from either side: the same pattern entry.
  const float i = static_cast<float>(pattern_[18 * 128 + 64]) / 512.0f;
  const uint32_t add = static_cast<uint32_t>(std::lround(i * 255.0f));
  EXPECT_EQ(c[0], 0xFF000000u | (0x10 + add) << 16 | 0x1010u);
  EXPECT_EQ(c[1], 0xFF101000u | (0x10 + add));
  RenderControl::SetCurrent(nullptr);
}

// ---- The layers in a material ---------------------------------------------------------

namespace {

class HeadlightLayers : public NightLighting {
 protected:
  void SetUp() override {
    NightLighting::SetUp();
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    MEM_initramsize(32u << 20);
    MethodCache_Create();
    ModelCache_Create();
    Layer::ResetFactories();
    Layer::RegisterFactory(GameLayerFactory);
    setup_ = std::make_unique<GameSetupCar>();
    for (int32_t& g : setup_->geomConfig) g = -1;
    player_.setup = setup_.get();
    model_ = std::make_unique<R3DCar>(&player_, 24, 14, 2);
    player_.model = model_.get();
  }
  void TearDown() override {
    player_.model = nullptr;
    model_.reset();
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    view_ = nullptr;
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    Layer::ResetFactories();
    ModelCache_Destroy();
    MethodCache_Destroy();
    GfxOptions_Reset();
    NightLighting::TearDown();
    MEM_shutdown();
  }
  void OpenView() {
    RecordTo();
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>("record", 0, false, "");
    ASSERT_TRUE(ctx_->Open());
    view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
    ctx_->BeginView(view_);
  }
  uint32_t Diffuse(int v, int stride = 32) const {
    uint32_t c;
    std::memcpy(&c, RenderControl::Current()->mVertexBuffer + stride * v + 16, 4);
    return c;
  }
  std::unique_ptr<GameSetupCar> setup_;
  std::unique_ptr<R3DCar> model_;
  std::unique_ptr<GameRenderContext> ctx_;
  GameRenderView* view_ = nullptr;
};

struct P4 {
  float x, y, z, w;
};

}  // namespace

TEST_F(HeadlightLayers, FactoryAnswersAndTheVertexLightAddsTheHeadlights) {
  struct Row {
    int32_t number, type;
    bool data, data2;
    int32_t size, size2, deps;
  };
  const Row rows[] = {{kHeadlightVertexLight, -1, false, false, 4, 0, 3},
                      {kHeadlightVertexLightOpaque, -1, false, false, 4, 0, 3},
                      {kHeadlightVertexLightAmbient, -1, true, false, 4, 0, 2},
                      {kHeadlightUVLight, 3, false, true, 0, 4, 2}};
  for (const Row& r : rows) {
    std::unique_ptr<Layer> l(GameLayerFactory(r.number, 5));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->mType, r.type) << r.number;
    EXPECT_EQ(l->UsesData(), r.data) << r.number;
    EXPECT_EQ(l->UsesData2(), r.data2) << r.number;
    EXPECT_EQ(l->GetDataSize(), r.size) << r.number;
    EXPECT_EQ(l->GetData2Size(), r.size2) << r.number;
    int32_t n = 0;
    l->GetDependencies(&n);
    EXPECT_EQ(n, r.deps) << r.number;
  }

  OpenView();
  Player(0, 0, 0, kIdentity);
  // Three vertices 20 ahead (lit), behind (never lit), and far to the side.
  std::vector<P4> tri = {{0, 0, 20, 1}, {0, 0, -5, 1}, {40, 0, 20, 1}};
  std::vector<uint32_t> colours = {0x00101010u, 0x00202020u, 0x00303030u};
  auto run = [&] {
    std::unique_ptr<BMGL::EmptyMaterial> m = std::make_unique<BMGL::EmptyMaterial>();
    m->AddLayer(Layer::Create(kLayerTransformCoords, 7, 32));
    m->AddLayer(Layer::Create(6, 0, 32));  // the library's colour stream
    m->AddLayer(Layer::Create(kHeadlightVertexLight, 0, 32));
    m->LinkLayers();
    StreamSlot slots[2] = {{48, tri.data()}, {12, colours.data()}};
    m->Draw(slots, 3, 3);
  };
  // Lights off: the colours as they are, nothing lit.
  run();
  EXPECT_EQ(Diffuse(0), 0x00101010u);
  EXPECT_FALSE(Headlights_LitThisDraw());
  model_->SetLightSwitch(1, true);
  run();
  const uint32_t add = static_cast<uint32_t>(std::lround(Expected(26, 0, 0) * 128.0f));
  const uint32_t ch = 0x10 + add;
  EXPECT_EQ(Diffuse(0), 0xFF000000u | ch << 16 | ch << 8 | ch);
  EXPECT_EQ(Diffuse(1), 0xFF202020u);  // behind: the base with alpha
  EXPECT_EQ(Diffuse(2), 0xFF303030u);
  EXPECT_TRUE(Headlights_LitThisDraw());
  EXPECT_TRUE(RenderControl::Current()->mFlags & RC_OWNDIFFUSE);
}

TEST_F(HeadlightLayers, TheUVLightProjectsTheHeadlightTextureOnlyWhenLit) {
  OpenView();
  Player(0, 0, 0, kIdentity);
  std::vector<P4> tri = {{0, 0, 20, 1}, {1, 0, 20, 1}, {0, 1, 20, 1}};
  std::vector<uint32_t> colours(3, 0xFF000000u);
  void* texture = nullptr;
  auto run = [&] {
    std::unique_ptr<BMGL::EmptyMaterial> m = std::make_unique<BMGL::EmptyMaterial>();
    m->AddLayer(Layer::Create(kLayerTransformCoords, 7, 32));
    m->AddLayer(Layer::Create(6, 0, 32));
    m->AddLayer(Layer::Create(kHeadlightVertexLight, 0, 32));
    m->AddLayer(Layer::Create(kHeadlightUVLight, 0, 32));
    m->LinkLayers();
    int dummy = 0;
    StreamSlot slots[3] = {{48, tri.data()}, {12, colours.data()}, {4, &dummy}};
    m->Draw(slots, 3, 3);
    texture = slots[2].data;
  };
  model_->SetLightSwitch(1, true);  // vertex light on, headlight texture needs switch 0
  run();
  EXPECT_NE(texture, nullptr);  // left as it was: the layer ended the draw
  EXPECT_EQ(NightLighting_HeadTexture(), nullptr);
  model_->SetLightSwitch(0, true);
  run();
  EXPECT_EQ(texture, nullptr);  // the pass's texture is "HEAD" (none loaded here)
  // u, v of the first vertex from the texture matrix: 20 ahead, the
  // projector 4.8 up and tilted 17 degrees down.
  const float* t = NightLighting_TextureMatrix();
  const float z = 20 * t[10] + t[14] + 16.0f;
  const float x = 20 * t[8] + t[12], y = 20 * t[9] + t[13];
  float uv[2];
  std::memcpy(uv, RenderControl::Current()->mVertexBuffer + 24, 8);
  EXPECT_NEAR(uv[0], x / z + 0.5f, 1e-5f);
  EXPECT_NEAR(uv[1], y / z + 0.5f, 1e-5f);
  // The tilt: z feeds y by sin 17 degrees; the 4.8 drop is turned with it.
  const float rad = 17.0f * static_cast<float>(M_PI) / 180.0f;
  EXPECT_NEAR(std::fabs(t[9]), std::sin(rad), 1e-5f);
  EXPECT_NEAR(std::fabs(t[13]), 4.8f * std::cos(rad), 1e-4f);
}

// ---- Loading the pattern -----------------------------------------------------------------

TEST_F(NightLighting, LoadingThePatternBank) {
  NightLighting_SetPattern(nullptr);
  testing_support::TempDir dir;
  const std::string root = dir.path().string() + "/";
  MEM_initramsize(32u << 20);
  ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
  DataPaths_SetRoots(root.c_str(), "");
  std::string lines;
  for (int i = 0; i < 28; ++i) lines += "Dxx\n";  // install path 27: the root
  InstallPaths_Parse(lines);
  struct Case {
    const char* name;
    int32_t size;  // of "nght"; 0: no bank
    bool packed;
    bool loads;
    const char* error;
  };
  const Case cases[] = {
      {"missing bank", 0, false, false, "NightLighting_Load - no \"nght\""},
      {"too small", 64, false, false, "must be at least 128x128"},
      {"good", 128, false, true, nullptr},
      {"packed", 128, true, true, nullptr},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    std::remove((root + "night.psh").c_str());
    if (c.size > 0) {
      ASSERT_TRUE(tools::NightWriter_WriteBank(root + "night.psh", c.size, c.packed));
    }
    NightLighting_SetPlayerCarObject(&player_);  // the track load comes first
    NightLighting_Load();
    EXPECT_EQ(NightLighting_Pattern() != nullptr, c.loads) << c.name;
    EXPECT_EQ(NightLighting_Player().car, &player_);
    if (c.error) {
      EXPECT_TRUE(testing_support::warning_contains(c.error)) << c.name;
      // Every vertex stays unlit; nothing more is reported.
      Player(0, 0, 0, kIdentity);
      const float p[4] = {0, 0, 20, 1};
      float i = 1;
      testing_support::clear_errors();
      testing_support::clear_warnings();
      Headlights_LightVertices(1, p, nullptr, &i);
      EXPECT_EQ(i, 0.0f);
      EXPECT_TRUE(testing_support::errors().empty());
    } else {
      EXPECT_EQ(NightLighting_Pattern()[26 * 128 + 64], tools::NightWriter_Pattern(128)[26 * 128 + 64]);
    }
    NightLighting_Free();
    EXPECT_EQ(NightLighting_Player().car, nullptr);
  }
  InstallPaths_Free();
  FILESYS_shutdown();
  DataPaths_Shutdown();
  MEM_shutdown();
}
