// The game renderer's core: render buckets, batches and primitives on the
// recording driver, keyframes, graphics options and capabilities, the
// renderer's random generator and noise tables, the particle clock, and
// the race set-up and de-init orders.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_batch.h"
#include "game/common/render/render_buckets.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_keyframes.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_services.h"
#include "game/common/world/article_quadtree.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/key_writer.h"

namespace {

using Trace = std::vector<std::string>;

Trace Only(const Trace& t, const Trace& names) {
  Trace out;
  for (const std::string& s : t)
    if (std::find(names.begin(), names.end(), s) != names.end()) out.push_back(s);
  return out;
}

int Count(const Trace& calls, const std::string& c) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), c));
}

// ---- Buckets -------------------------------------------------------------------------

struct Logger : RBucketDrawable {
  Trace* log;
  explicit Logger(Trace* l) : log(l) {}
  void DrawBucketEntry(int32_t sub, void*) override { log->push_back("draw " + std::to_string(sub)); }
  void DrawSecondPass(int32_t sub, void*) override { log->push_back("second " + std::to_string(sub)); }
};

using Buckets = BmglTest;

TEST_F(Buckets, OrderKeysAndAlphaStates) {
  OpenRecord();
  Trace log;
  Logger d(&log);
  RenderBuckets b;
  auto entry = [&d](uint16_t sub, uint64_t key) {
    RBucketEntry e;
    e.drawable = &d;
    e.subIndex = sub;
    e.key = key;
    return e;
  };
  // Sorted: near first, equal keys in insertion order, keys compared
  // unsigned (0x80000000 after 5), a priority-2 entry after every
  // priority-1 entry however far.
  b.AddSorted(entry(1, 0x80000000u));
  b.AddSorted(entry(2, 5));
  b.AddSorted(entry(3, 5));
  b.AddSorted(entry(4, RenderBuckets_Key(2, 1)));
  b.AddSorted(entry(5, RenderBuckets_Key(1, 0xffffffffu)));
  b.AddCutOut(entry(10, 1));
  b.AddCutOut(entry(11, 2));
  b.AddTransparent(entry(20, 100));
  b.AddTransparent(entry(21, 400));
  b.AddSecondPass(entry(30, 7));
  b.Draw();
  EXPECT_EQ(log, (Trace{"draw 2", "draw 3", "draw 1", "draw 5", "draw 4", "draw 11", "draw 10",
                        "draw 21", "draw 20", "second 30"}));
  EXPECT_EQ(Calls(), (Trace{"setstate 36 10", "setstate 36 160", "setstate 36 10"}));
  EXPECT_EQ(b.Size(), 0u);
  // An empty set draws nothing and still leaves state 36 at 10.
  ClearCalls();
  log.clear();
  b.Draw();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Calls().back(), "setstate 36 10");
}

// ---- Batches and primitives ------------------------------------------------------------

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

struct P4 {
  float x, y, z, w;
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
    Prim_Shutdown();
    if (cam_) cam_->End();
    cam_.reset();
    BmglTest::TearDown();
  }
  FakeDisplay display_;
  std::unique_ptr<Camera> cam_;
};

TEST_F(Batches, SlotLayoutsAndDrawCounts) {
  Open();
  std::vector<P4> pts(12);
  for (int i = 0; i < 12; ++i) pts[i] = P4{static_cast<float>(i % 3), static_cast<float>(i / 3), -10, 1};
  std::vector<uint32_t> colours(12, 0xff00ff00u);
  RenderBatch single(7, 3, 3, pts.data(), 3);
  EXPECT_EQ(single.SlotCount(), 13);
  EXPECT_EQ(single.PassSlot(2, 3), 12);  // pass 2's colours
  EXPECT_EQ(single.PassSlot(0, 4), -1);  // no extra A in this layout
  auto two = RenderBatch::InitTwoTexture(7, 3, 2, pts.data(), nullptr, 3, 0);
  EXPECT_EQ(two->SlotCount(), 14);
  EXPECT_EQ(two->PassSlot(1, 5), 13);  // pass 1's extra B

  RenderBatch b(0, 3, 1, pts.data(), 3);
  b.SetupPass(0, nullptr, nullptr, nullptr, colours.data(), 0);
  b.Draw(0);
  EXPECT_TRUE(Calls().empty());
  b.SetPositions(pts.data(), 12);
  EXPECT_EQ(b.Slot(0).size, 12u * 16u);
  b.SetPassColours(0, colours.data());
  EXPECT_EQ(b.Slot(b.PassSlot(0, 3)).size, 12u * 4u);
  b.Draw(-1);
  EXPECT_EQ(Count(Calls(), "drawtrimesh 4"), 1);
  EXPECT_EQ(rc_->mPrimitiveCount, 4);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  EXPECT_EQ(v[11].diffuse, 0xff00ff00u);
}

TEST_F(Batches, TwoTexturePassReadsIndexedPositions) {
  Open();
  // Three source points taken through index bytes, and UVs and colours
  // through their own index streams.
  std::vector<P4> src = {{0, 0, -10, 1}, {2, 0, -10, 1}, {0, 2, -10, 1}};
  const uint8_t index[3] = {1, 2, 0};
  std::vector<float> uv = {0, 0, 1, 0, 0, 1, 1, 1};
  const uint8_t uvIndex[3] = {3, 2, 1};
  const uint8_t colourIndex[3] = {3, 0, 0};
  std::vector<uint32_t> colours = {0xff000001u, 0xff000002u, 0xff000003u, 0xff000004u};
  auto b = RenderBatch::InitTwoTexture(0, 3, 1, src.data(), index, 3, 3);
  b->SetupTwoTexturePass(0, nullptr, uv.data(), nullptr, uvIndex, 3, colours.data(), colourIndex,
                         3, 0);
  b->Draw(-1);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  EXPECT_NEAR(v[0].x, 320.0f + 0.2f * 320.0f, 0.5f);  // source 1
  EXPECT_NEAR(v[2].x, 320.0f, 0.5f);                  // source 0
  EXPECT_EQ(v[0].diffuse, 0xff000004u);
  EXPECT_EQ(v[1].u, 0.0f);  // uv entry 2 = (0, 1)
  EXPECT_EQ(v[1].v, 1.0f);
  EXPECT_EQ(Count(Calls(), "drawtrimesh 1"), 1);
}

TEST_F(Batches, PrimitivesDrawThroughTheSharedMaterial) {
  Open();
  Prim_Init();
  Prim_TakeDrawn();
  std::vector<P4> pts(6);
  for (int i = 0; i < 6; ++i) pts[i] = P4{static_cast<float>(i), 0, -10, 1};
  Prim_DrawLines(6, &pts[0].x, 0xffffffffu);
  EXPECT_EQ(Count(Calls(), "drawlinemesh 3"), 1);
  // 300 points: a draw of 252 (126 lines), then one of 48 (24 lines).
  std::vector<P4> many(300, P4{0, 0, -10, 1});
  for (int i = 0; i < 300; ++i) many[i].x = static_cast<float>(i % 7) * 0.1f;
  ClearCalls();
  Prim_DrawLines(300, &many[0].x, 0xff0000ffu);
  EXPECT_EQ(Count(Calls(), "drawlinemesh 126"), 1);
  EXPECT_EQ(Count(Calls(), "drawlinemesh 24"), 1);
  ClearCalls();
  const Vec3 quad[4] = {{-1, -1, -10}, {1, -1, -10}, {1, 1, -10}, {-1, 1, -10}};
  Prim_DrawQuad(quad, 0xff123456u);
  EXPECT_EQ(Count(Calls(), "drawtrimesh 2"), 1);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(rc_->mVertexBuffer);
  EXPECT_EQ(v[3].diffuse, 0xff123456u);
  const auto drawn = Prim_TakeDrawn();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().kind, 4);
}

// ---- Keyframes -----------------------------------------------------------------------------

class Keyframes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane_keys_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    testing_support::clear_errors();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = (dir_ / name).string();
    EXPECT_TRUE(TOOLS_savebytes(p, bytes));
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(Keyframes, ForwardAndReverseLookups) {
  const std::vector<RenderKeyPair> pairs = {{0, 300}, {100, 500}, {200, 800}};
  const std::string p = Write("t_forward.key", tools::KeyWriter_Build(pairs));
  RenderKeyframes fwd(p.c_str(), false);
  EXPECT_FALSE(fwd.UsingDefault());
  EXPECT_EQ(fwd.Value(50), 300.0f);
  EXPECT_EQ(fwd.Value(150), 500.0f);
  EXPECT_EQ(fwd.Value(250), 500.0f);  // no stretch: the second-to-last pair
  RenderKeyframes rev(p.c_str(), true);
  EXPECT_EQ(rev.Value(150), 800.0f);
  EXPECT_EQ(rev.Value(50), 500.0f);
  // The track writer's files are found by the track's own names.
  ASSERT_TRUE(tools::KeyWriter_WriteTrack(dir_.string(), "loop", pairs, {{0, 111}, {10, 222}}));
  RenderKeyframes back((dir_ / "loop_backwards.key").string().c_str(), true);
  EXPECT_EQ(back.Value(5), 222.0f);
}

TEST_F(Keyframes, BadFilesGiveTheDefaultTable) {
  const std::vector<RenderKeyPair> pairs = {{0, 300}, {100, 500}};
  std::vector<uint8_t> shortFile = tools::KeyWriter_Build(pairs);
  shortFile.resize(shortFile.size() - 4);
  std::vector<uint8_t> one = tools::KeyWriter_Build({{0, 300}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // null: no error report
  };
  const Case cases[] = {
      {"missing", {}, nullptr},
      {"version2", tools::KeyWriter_Build(pairs, 2), nullptr},
      {"short", shortFile, "RenderKeyframes"},
      {"one pair", one, "at least 2"},
      {"no header", {1, 0, 0}, "no header"},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    const std::string p =
        c.bytes.empty() ? (dir_ / "nothing.key").string() : Write("bad.key", c.bytes);
    for (bool reverse : {false, true}) {
      RenderKeyframes k(p.c_str(), reverse);
      EXPECT_TRUE(k.UsingDefault()) << c.name;
      for (int32_t s : {0, 5000, 99999, 200000}) EXPECT_EQ(k.Value(s), 600.0f) << c.name << " " << s;
    }
    if (c.error) {
      EXPECT_TRUE(testing_support::error_contains(c.error)) << c.name;
    } else {
      EXPECT_FALSE(testing_support::error_contains("RenderKeyframes")) << c.name;
    }
  }
}

// A value that is not a finite number refuses the file with a warning (a
// NaN would pass the draw distance's floor), and the default table is used.
TEST_F(Keyframes, NonFiniteValuesRefuseTheFileWithAWarning) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    testing_support::clear_warnings();
    const std::string p = Write("bad.key", tools::KeyWriter_Build({{0, 300}, {100, bad}, {200, 500}}));
    for (bool reverse : {false, true}) {
      RenderKeyframes k(p.c_str(), reverse);
      EXPECT_TRUE(k.UsingDefault()) << bad;
      EXPECT_EQ(k.Value(150), 600.0f) << bad;
    }
    EXPECT_TRUE(testing_support::warning_contains("value 1 is not a finite number")) << bad;
  }
}

// ---- Options ---------------------------------------------------------------------------------

class Options : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    GfxOptions_Reset();
    saved_ = gGameSetup;
  }
  void TearDown() override {
    gGameSetup = saved_;
    GfxOptions_Reset();
    BmglTest::TearDown();
  }
  GameSetupBlock saved_;
};

TEST_F(Options, AutomaticDefaults) {
  GfxMachine_Get() = GfxMachine{600000000, 128ll << 20};
  GfxCaps_Get().textureMemoryLeft = 16ll << 20;
  GameDisplayMode_Get().depth = 32;
  EXPECT_EQ(GfxDefault_TextureDetail(), 3);
  EXPECT_EQ(GfxDefault_SkyRendering(), 2);
  EXPECT_EQ(GfxDefault_SpecialFX(), 3);
  EXPECT_EQ(GfxDefault_ScreenLayout(), 0);
  EXPECT_EQ(GfxDefault_AudioQuality(), 0);
  EXPECT_EQ(GfxDefault_CarDetail(), 2);
  EXPECT_EQ(GfxDefault_ViewDistance(), 3);
  GameDisplayMode_Get().depth = 16;
  EXPECT_EQ(GfxDefault_TextureDetail(), 2);
  // A slow machine with little memory.
  GfxMachine_Get() = GfxMachine{200000000, 32ll << 20};
  GfxCaps_Get().textureMemoryLeft = 2ll << 20;
  EXPECT_EQ(GfxDefault_TextureDetail(), 0);
  EXPECT_EQ(GfxDefault_SpecialFX(), 0);
  EXPECT_EQ(GfxDefault_ScreenLayout(), 2);
  EXPECT_EQ(GfxDefault_AudioQuality(), 2);
  EXPECT_EQ(GfxDefault_ViewDistance(), 0);
}

TEST_F(Options, ModeUsability) {
  GfxCaps& caps = GfxCaps_Get();
  caps.textureMemory = 8388608;
  caps.fixedMemory = 0;
  QuarryMode m{};
  m.width = 1024, m.height = 768, m.pages_depth = 2;
  m.bits = 16;
  EXPECT_TRUE(GfxModes_IsUsableRecord(m));  // 8,388,608 - 4,718,592 > 2,000,000
  m.bits = 32;
  EXPECT_FALSE(GfxModes_IsUsableRecord(m));  // 9,437,184 would be needed
  m.pages_depth = 1;
  caps.fixedMemory = 1;
  EXPECT_FALSE(GfxModes_IsUsableRecord(m));  // one page with depth
  m.pages_depth = 2;
  caps.chipKind = kChipFixedA;  // 1024 x 768 x 6 is over 2,000,000
  EXPECT_FALSE(GfxModes_IsUsableRecord(m));
  m.width = 640, m.height = 480;
  EXPECT_TRUE(GfxModes_IsUsableRecord(m));
}

TEST_F(Options, GammaEffectsDrawDistanceAndSortModes) {
  OpenRecord();
  GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};  // no measuring in tests
  for (auto [gamma, sent] : {std::pair{10, 0.25f}, {150, 1.5f}}) {
    ClearCalls();
    gGameSetup.gammaCorrection = gamma;
    GfxSetup_ApplyOptions();
    EXPECT_EQ(Count(Calls(), "setstate 46 " + F(sent)), 1) << gamma;
  }
  // Effects level 2: transparent effects on, except for chip kind 14.
  gGameSetup.specialFx = 2;
  gGameSetup.carChrome = 2;
  gGameSetup.adjustableViewDistance = 0;
  GfxSetup_ApplyOptions();
  const GfxOptions& o = GfxOptions_Get();
  EXPECT_EQ(o.particleBudget, 200);
  EXPECT_TRUE(o.transparentEffects);
  EXPECT_EQ(o.carMethodFlags, 3);
  EXPECT_TRUE(o.chromeParts[0]);
  GfxCaps_Get().chipKind = kChipNoTransparentFx;
  GfxSetup_ApplyOptions();
  EXPECT_FALSE(o.transparentEffects);
  // Keyframe 40 at factor 0.5 gives the floor 50; 300 gives 150.
  EXPECT_EQ(GfxSetup_DrawDistance(40), kMinDrawDistance);
  EXPECT_EQ(GfxSetup_DrawDistance(300), 150.0f);
  EXPECT_EQ(o.lastKeyframe, 300.0f);
  // Sort-layer modes by SPECIALFX (no cars: the first car is not fast).
  struct Row {
    int32_t fx, replay, start, want;
  };
  for (const Row& r : {Row{0, 0, 2, 0}, Row{1, 0, 2, 0}, Row{3, 0, 0, 2}, Row{2, 0, 0, 1},
                       Row{2, 2, 0, 1}, Row{5, 0, 2, 2}}) {
    gGameSetup.specialFx = r.fx;
    gGameSetup.replay = r.replay;
    GfxOptions_Get().sortLayerMode = r.start;
    GfxSetup_UpdateSortLayerMode();
    EXPECT_EQ(GfxOptions_Get().sortLayerMode, r.want) << r.fx << " " << r.replay;
  }
  // The view-distance key cycles 0 -> 1 -> 2 -> 3 -> 0.
  gGameSetup.adjustableViewDistance = 3;
  GfxSetup_CycleViewDistance();
  EXPECT_EQ(gGameSetup.adjustableViewDistance, 0);
}

// ---- Generator, noise, particle clock -----------------------------------------------

TEST(RenderRandom, SeedsAndDraws) {
  struct Case {
    uint32_t seed, state;
    uint32_t draws[4];
  };
  const Case cases[] = {{0, 987654321u, {65363, 12122, 42762, 26893}},
                        {1, 21381, {12122, 42762, 26893, 12997}},
                        {5, 50677, {44142, 5645, 4987, 41397}},
                        {501, 21381, {12122, 42762, 26893, 12997}}};
  for (const Case& c : cases) {
    RenderRandom_Seed(c.seed);
    EXPECT_EQ(RenderRandom_State(), c.state) << c.seed;
    for (uint32_t want : c.draws) EXPECT_EQ(RenderRandom_Draw(), want) << c.seed;
  }
  RenderRandom_Seed(0);
  const float u = RenderRandom_Uniform(2.0f);  // draw 65363
  EXPECT_FLOAT_EQ(u, 2.0f * (65363.0f / 32768.0f) - 2.0f);
}

TEST(RenderRandom, NoiseTablesAndTheLibraryGenerator) {
  MATH_srand(77);
  const uint32_t expectNext = [] {
    MathRandState s;
    MATH_srand_r(&s, 77);
    const uint32_t kept = MATH_rand_r(&s);
    MATH_srand_r(&s, kept);
    return MATH_rand_r(&s);
  }();
  Noise_InitTables();
  // The library generator is seeded again with the number it drew first.
  EXPECT_EQ(MATH_rand(), expectNext);
  const float* f = Noise_Floats();
  EXPECT_FLOAT_EQ(f[0], -0.3311935365200043f);
  EXPECT_FLOAT_EQ(f[1], -0.6927914023399353f);
  EXPECT_FLOAT_EQ(f[266], -0.8776646852493286f);
  const uint16_t* p = Noise_Permutation();
  EXPECT_EQ(p[0], 1311);
  EXPECT_EQ(p[1], 4041);
  EXPECT_EQ(p[4095], 1815);
  std::vector<uint16_t> sorted(p, p + kNoisePermutation);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < kNoisePermutation; ++i) ASSERT_EQ(sorted[i], i);
}

TEST(RaceFrame, ParticleClockCatchUp) {
  RaceViews views;  // no render context: views only keep the clock
  ParticleSystems_ResetStepCount();
  // A 100-tick pause: one step; the clock set two behind, then advanced by
  // that step to the current tick.
  views.SetParticleClock(1000);
  views.StepParticles(1100);
  EXPECT_EQ(ParticleSystems_StepCount(), 1);
  EXPECT_EQ(views.ParticleClock(), 1100);
  // Five ticks pending: two steps, one tick waits.
  ParticleSystems_ResetStepCount();
  views.StepParticles(1105);
  EXPECT_EQ(ParticleSystems_StepCount(), 2);
  EXPECT_EQ(views.ParticleClock(), 1104);
  // Twelve pending is not a stall: six steps.
  ParticleSystems_ResetStepCount();
  views.StepParticles(1116);
  EXPECT_EQ(ParticleSystems_StepCount(), 6);
  // A time behind the clock (its source went from the timer to the race's
  // ticks) restarts the clock there rather than waiting for it.
  ParticleSystems_ResetStepCount();
  views.StepParticles(400);
  EXPECT_EQ(ParticleSystems_StepCount(), 0);
  EXPECT_EQ(views.ParticleClock(), 400);
  views.StepParticles(402);
  EXPECT_EQ(ParticleSystems_StepCount(), 1);
}

TEST(RaceFrame, SetUpAndDeInitOrder) {
  AppTrace_Enable(true);
  AppTrace_Take();
  Render_InitRace();
  Render_TrackLoaded();
  Render_CreateCuller();
  Render_DeInitRace();
  const Trace t = AppTrace_Take();
  AppTrace_Enable(false);
  const Trace want = {"Render_InitRace", "RenderMethodCache_Create", "World_SetConditions",
                      "TexBanks_Start", "LoadingScreen_Show 3", "LightFlares_Init",
                      "ParticleSystems_Init", "CarParticles_Init", "LightRegistry_Init",
                      "Sky_LoadTrack", "Weather_Create", "FlareTable_Create",
                      "Render_TrackLoaded", "World_PostLoad", "Sky_TrackLoaded",
                      "Weather_TrackLoaded", "NightLighting_SetPlayerCar", "Render_CreateCuller",
                      "NightLighting_Load", "Render_DeInitRace", "TexBanks_Free",
                      "LightFlares_Free", "Weather_Free", "Sky_Free", "NightLighting_Free",
                      "FlareTable_Free", "ParticleSystems_Shutdown", "CarParticles_Shutdown",
                      "LightRegistry_Free", "RenderMethodCache_Delete"};
  EXPECT_EQ(Only(t, want), want);
  EXPECT_EQ(RenderKeyframes_Get(), nullptr);  // freed at de-init
}

}  // namespace

namespace {

// The camera matrix of a view turned a quarter round the vertical at
// (10, 2, -5): A is B's transpose, the translation the world origin in
// camera space, and the culler finds the camera's position from A and the
// translation.
TEST(CameraMatrix, RotationTranslationAndTheCullerPosition) {
  CameraMatrix m;
  m.Identity();
  const float rows[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // right, up, forward
  const float p[3] = {10, 2, -5};
  m.SetRotation(rows);
  m.SetPosition(p);
  EXPECT_EQ(m.a[2], 1.0f);   // A row 0 = B column 0
  EXPECT_EQ(m.a[6], -1.0f);  // A row 2 = B column 2
  // t = -p x A: along right (0, 0, -1) -5, up 2, forward (1, 0, 0) 10.
  EXPECT_FLOAT_EQ(m.t[0], -5.0f);
  EXPECT_FLOAT_EQ(m.t[1], -2.0f);
  EXPECT_FLOAT_EQ(m.t[2], -10.0f);
  FrustumCuller culler;
  Mat3 r;
  std::copy(m.a, m.a + 9, r.m);
  culler.Setup(r, Vec3{m.t[0], m.t[1], m.t[2]}, 100, 45);
  EXPECT_FLOAT_EQ(culler.camera.x, 10.0f);
  EXPECT_FLOAT_EQ(culler.camera.y, 2.0f);
  EXPECT_FLOAT_EQ(culler.camera.z, -5.0f);
  m.FlipForDevice();
  EXPECT_EQ(m.b[6], -1.0f);
  EXPECT_FLOAT_EQ(m.t[2], 10.0f);
}

}  // namespace
