// Rain and snow fields and windscreen drops: drop targets by amount and
// effects level, the camera-jump refill, drops fixed in the world while the
// camera turns, gusts and swirl, the frozen case against a replay, the
// windscreen's snow mode, streaming, counts and drop life, the car that
// hands its window points over from the driver's view, and a seeded rain
// frame on the software driver against drops projected by hand.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/weather.h"
#include "game/common/render/weather_sky.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tests/game/common/render/weather_probe.h"
#include "tests/common/temp_dir.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

CameraMatrix ViewCamera(float x, float y, float z, float turns = 0.0f) {
  CameraMatrix m;
  m.Identity();
  const float c = std::cos(turns * 2.0f * static_cast<float>(M_PI));
  const float s = std::sin(turns * 2.0f * static_cast<float>(M_PI));
  const float rows[9] = {c, 0, -s, 0, 1, 0, s, 0, c};  // right, up, forward
  m.SetRotation(rows);
  const float p[3] = {x, y, z};
  m.SetPosition(p);
  return m;
}

bool Inside(const PrecipParams& p, const float* q) {
  return q[0] >= p.xMin && q[0] <= p.xMax && q[1] >= p.yMin && q[1] <= p.yMax && q[2] >= p.zMin &&
         q[2] <= p.zMax;
}

class Weather : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    GfxOptions_Reset();
    MATH_srand(7);
    RenderRandom_Seed(7);
    gRace.tick = 0;
  }
  void TearDown() override {
    Weather_Free();
    Weather_SetPanelQuery(nullptr);
    WeatherSky_UseSky();
    WeatherSky_ResetPlaceMoves();
    GfxOptions_Reset();
    gGameSetup = saved_;
    gRace.tick = 0;
  }
  GameSetupBlock saved_;
};

bool gPanel = false;
bool Panel() { return gPanel; }

}  // namespace

TEST_F(Weather, TargetsFollowTheAmountAndTheEffectsLevel) {
  struct Case {
    float amount;
    int32_t drops;  // the effects level's weather drops
    int32_t target;
  };
  const Case cases[] = {
      {0.5f, 300, 150},  // round(149.5), ties to even
      {0.5f, 60, 30},    // round(29.5)
      {0.005f, 300, 0},  // round(1.0) = 1, below 3
      {0.01f, 300, 0},   // round(2.5) = 2
      {0.0117f, 300, 3},
      {2.0f, 300, PrecipField::kMaxDrops},  // more than the field holds
      {NAN, 300, 0},
      {-1.0f, 300, 0},
  };
  for (const Case& c : cases) {
    PrecipField f(PrecipParams_Rain());
    f.TakeAmount(c.amount, c.drops);
    EXPECT_EQ(f.Target(), c.target) << c.amount << " x " << c.drops;
  }
}

TEST_F(Weather, ACameraJumpRefillsTheWholeFieldAndASlowMoveAddsTwenty) {
  for (const float step : {10.0f, 0.1f}) {
    PrecipField f(PrecipParams_Rain());
    f.Fill(0.1f, 300);  // 30 drops
    ASSERT_EQ(f.Live(), 30);
    f.Update(1, 0.1f, 300, ViewCamera(0, 0, 0), false);  // first update: the camera is saved
    f.Update(1, 0.5f, 300, ViewCamera(step, 0, 0), false);
    EXPECT_EQ(f.Target(), 150);
    if (step > 1.0f) {
      // 10 units in a tick is 640 a second: squared speed above 10000 and
      // 150 > 4 x 30, so every drop is placed at once.
      EXPECT_GE(f.Refills(), 1);
      EXPECT_EQ(f.Live(), 150);
    } else {
      EXPECT_EQ(f.Refills(), 0);
      EXPECT_EQ(f.Live(), 50);
    }
    for (int32_t i = 0; i < f.Live(); ++i)
      if (f.Active(i)) {
        EXPECT_TRUE(Inside(PrecipParams_Rain(), f.Position(i))) << i;
      }
  }
}

TEST_F(Weather, DropsStayFixedInTheWorldWhileTheCameraTurnsAndMoves) {
  PrecipField f(PrecipParams_Rain());
  f.Fill(0.5f, 300);
  const CameraMatrix a = ViewCamera(5, 1, -3);
  f.Update(1, 0.5f, 300, a, false);
  f.SetGust(0, 0);
  std::vector<float> before(static_cast<size_t>(f.Live()) * 3);
  for (int32_t i = 0; i < f.Live(); ++i) std::memcpy(&before[3 * i], f.Position(i), 12);
  // A tenth of a turn to the right and half a unit along the world's x.
  const CameraMatrix b = ViewCamera(5.5f, 1, -3, 0.1f);
  f.Update(1, 0.5f, 300, b, false);
  int checked = 0;
  for (int32_t i = 0; i < f.Live(); ++i) {
    // The world point of the old view position, seen from the new camera,
    // then the wind's 0.8 down.
    const float* v = &before[3 * i];
    float w[3], e[3];
    for (int k = 0; k < 3; ++k)
      w[k] = a.p[k] + a.b[k] * v[0] + a.b[3 + k] * v[1] + a.b[6 + k] * v[2] - b.p[k];
    for (int r = 0; r < 3; ++r) e[r] = b.b[3 * r] * w[0] + b.b[3 * r + 1] * w[1] + b.b[3 * r + 2] * w[2];
    e[1] -= 0.8f;
    if (!Inside(PrecipParams_Rain(), e)) continue;  // wrapped: placed afresh
    ++checked;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.Position(i)[k], e[k], 1e-4f) << i << " axis " << k;
  }
  EXPECT_GT(checked, 50);
}

TEST_F(Weather, GustsRiseFallAndSnowSwirlsSidewaysWhereRainDoesNot) {
  PrecipField rain(PrecipParams_Rain()), snow(PrecipParams_Snow());
  const CameraMatrix cam = ViewCamera(0, 0, 0);
  for (PrecipField* f : {&rain, &snow}) {
    f->Fill(0.5f, 300);
    f->Update(1, 0.5f, 300, cam, false);
  }
  // Rising by 0.004 a tick; the target drops to 0 once passed.
  rain.SetGust(0, 1);
  rain.Update(10, 0.5f, 300, cam, false);
  EXPECT_NEAR(rain.GustLevel(), 0.04f, 1e-6f);
  EXPECT_EQ(rain.GustTarget(), 1.0f);
  rain.SetGust(0.99f, 1);
  rain.Update(10, 0.5f, 300, cam, false);
  EXPECT_EQ(rain.GustTarget(), 0.0f);
  // Falling by 0.0015 a tick; both 0 once below.
  rain.SetGust(0.5f, 0);
  rain.Update(10, 0.5f, 300, cam, false);
  EXPECT_NEAR(rain.GustLevel(), 0.485f, 1e-6f);
  rain.SetGust(0.001f, 0);
  rain.Update(10, 0.5f, 300, cam, false);
  EXPECT_EQ(rain.GustLevel(), 0.0f);
  EXPECT_EQ(rain.GustTarget(), 0.0f);

  // Half a gust held (level = target): the wind's x is 0.01 x 0.5 + 0.02 x
  // 0.5 for snow and 0 for rain; the swirl adds its offset to snow only.
  for (PrecipField* f : {&rain, &snow}) f->SetGust(0.5f, 0.5f);
  std::vector<float> rx, ry, sx;
  for (int32_t i = 0; i < 40; ++i) {
    rx.push_back(rain.Position(i)[0]);
    ry.push_back(rain.Position(i)[1]);
    sx.push_back(snow.Position(i)[0]);
  }
  rain.Update(1, 0.5f, 300, cam, false);
  snow.Update(1, 0.5f, 300, cam, false);
  int rainFell = 0, rainSame = 0, snowSwirled = 0;
  for (int32_t i = 0; i < 40; ++i) {
    // Rain falls 0.8 x 0.5 + 0.32 x 0.5 unless it wrapped (placed afresh).
    const size_t k = static_cast<size_t>(i);
    if (std::fabs(rain.Position(i)[1] - (ry[k] - 0.56f)) < 1e-4f) {
      ++rainFell;
      rainSame += rain.Position(i)[0] == rx[k];
    }
    const float drift = snow.Position(i)[0] - sx[static_cast<size_t>(i)];
    snowSwirled += std::fabs(drift - 0.015f) > 1e-5f && std::fabs(drift) < 1.0f;
  }
  EXPECT_GT(rainFell, 30);
  EXPECT_EQ(rainSame, rainFell);
  EXPECT_GT(snowSwirled, 20);
}

TEST_F(Weather, APanelFreezesTheWindInALiveRaceButNotInAReplay) {
  Weather_Create();
  Weather_SetPanelQuery(Panel);
  WeatherSky_SetAmounts(0.5f, 0.5f);
  Weather_TrackLoaded();
  PrecipField& rain = *Weather_Rain();
  WindscreenDrops& screen = *Weather_Windscreen();
  ASSERT_EQ(rain.Live(), 30);  // effects level 0: 60 drops
  GameRenderView view;
  view.matrix = ViewCamera(0, 0, 0);
  gPanel = false;
  gRace.tick = 1;
  Weather_Draw(&view);
  const int32_t age = screen.Age(0);
  auto snapshot = [&] {
    std::vector<float> v;
    for (int32_t i = 0; i < rain.Live(); ++i) v.insert(v.end(), rain.Position(i), rain.Position(i) + 3);
    return v;
  };
  // Live race with a panel: the clock stays, the wind stops, the
  // windscreen waits; a camera move still carries the drops.
  gPanel = true;
  gGameSetup.replay = 0;
  gRace.tick = 6;
  std::vector<float> before = snapshot();
  Weather_Draw(&view);
  EXPECT_EQ(Weather_LastTick(), 1);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(screen.Age(0), age);
  view.matrix = ViewCamera(0.25f, 0, 0);
  Weather_Draw(&view);
  std::vector<float> moved = snapshot();
  for (size_t i = 0; i < moved.size(); i += 3) {
    const float e[3] = {before[i] - 0.25f, before[i + 1], before[i + 2]};
    if (Inside(PrecipParams_Rain(), e)) {
      EXPECT_FLOAT_EQ(moved[i], e[0]);
      EXPECT_FLOAT_EQ(moved[i + 1], e[1]);
    }
  }
  // A replay: the panel freezes nothing.
  gGameSetup.replay = 2;
  before = snapshot();
  Weather_Draw(&view);
  EXPECT_EQ(Weather_LastTick(), 6);
  EXPECT_NE(snapshot(), before);
  EXPECT_GT(screen.Age(0), age);
  // Every view asks the sky; with the sky off the ask moves its place.
  gGameSetup.skyOff = 1;
  Weather_Draw(&view);
  Weather_Draw(&view);
  EXPECT_EQ(WeatherSky_PlaceMoves(), 2);
}

TEST_F(Weather, WindscreenSnowModeStreamingAndCounts) {
  struct Case {
    float rain, snow;
    float move;  // camera x per tick
    bool snowMode, streaming;
    int32_t target;
  };
  const Case cases[] = {
      {0.3f, 0.6f, 1.0f, true, false, 135},  // snow never streams
      {1.0f, 0.0f, 1.0f, false, true, 150},  // 64 units a second
      {1.0f, 0.0f, 0.2f, false, false, 150}, // 12.8 a second
      {0.6f, 0.6f, 0.0f, false, false, 150}, // the amount is at most 1
  };
  for (const Case& c : cases) {
    WindscreenDrops w;
    EXPECT_EQ(w.CountFactor(), 1.0f);  // the default screen: 2 x 0.72 x 0.769 > 1
    w.Update(1, c.rain, c.snow, ViewCamera(0, 0, 0));
    w.Update(1, c.rain, c.snow, ViewCamera(c.move, 0, 0));
    EXPECT_EQ(w.SnowMode(), c.snowMode) << c.rain << "/" << c.snow;
    EXPECT_EQ(w.Streaming(), c.streaming) << c.rain << "/" << c.snow;
    EXPECT_EQ(w.Target(), c.target);
    EXPECT_EQ(w.Live(), 10);  // five new drops an update
  }
  // A smaller screen asks for fewer: 0.5 x 1.3 x 0.769 = 0.5.
  WindscreenDrops small;
  const float quad[4][4] = {{0.25f, 1.4f, 0, 1}, {-0.25f, 1.4f, 0, 1}, {-0.25f, 0.1f, 0, 1}, {0.25f, 0.1f, 0, 1}};
  small.SetQuad(quad);
  EXPECT_NEAR(small.CountFactor(), 0.5f, 1e-4f);
  small.Reset(1.0f, 0.0f);
  EXPECT_NEAR(small.Target(), 75, 1);  // whole part of 150 x 0.5 (the factor is not exact)
  EXPECT_EQ(small.Live(), small.Target());
}

TEST_F(Weather, WindscreenCornersAreSortedUpperFirst) {
  WindscreenDrops w;
  // Given lower-right, upper-left, lower-left, upper-right.
  const float quad[4][4] = {{1, 0.8f, -0.95f, 1}, {-1, 1.4f, -0.55f, 1}, {-1, 0.8f, -0.95f, 1}, {1, 1.4f, -0.55f, 1}};
  w.SetQuad(quad);
  const float want[4][2] = {{1, 1.4f}, {-1, 1.4f}, {-1, 0.8f}, {1, 0.8f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(w.Corner(k)[0], want[k][0]) << k;
    EXPECT_FLOAT_EQ(w.Corner(k)[1], want[k][1]) << k;
  }
}

TEST_F(Weather, AWindscreenDropBrightensToAgeSixtyThenFadesAndIsRemade) {
  WindscreenDrops w;
  const CameraMatrix cam = ViewCamera(0, 0, 0);
  w.Update(1, 1.0f, 0.0f, cam);
  ASSERT_TRUE(w.Active(0));
  w.SetAlpha(0, 100);
  EXPECT_EQ(w.Age(0), 1);  // made, then one tick old
  for (int t = 0; t < 10; ++t) w.Update(1, 1.0f, 0.0f, cam);
  EXPECT_EQ(w.Age(0), 11);
  EXPECT_EQ(w.Alpha(0), 110);
  while (w.Age(0) < 60) w.Update(1, 1.0f, 0.0f, cam);
  EXPECT_EQ(w.Alpha(0), 157);  // up to age 59, then the first fading tick at 60
  for (int t = 0; t < 10; ++t) w.Update(1, 1.0f, 0.0f, cam);
  EXPECT_EQ(w.Alpha(0), 147);
  EXPECT_GT(w.Length(0), 0.0f);
  // Below 0x0F it is made again at once.
  w.SetAlpha(0, 0x0F);
  w.Update(1, 1.0f, 0.0f, cam);
  EXPECT_EQ(w.Age(0), 0);
  EXPECT_TRUE(w.Active(0));
}

// ---- A seeded rain frame on the software driver ----------------------------------------

namespace {

class WeatherFrame : public RenderContextTest {
 protected:
  void TearDown() override {
    Weather_Free();
    WeatherSky_UseSky();
    gRace.tick = 0;
    RenderContextTest::TearDown();
  }
};

}  // namespace

// Every drop's triangle, projected by hand from its seeded view-space
// position, is lit white (untextured drops added to black) and nothing away
// from the drops is.
TEST_F(WeatherFrame, ASeededRainFrameLightsEachDropWhereItProjects) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  GfxOptions_Get().weatherDrops = 140;
  MATH_srand(3);
  RenderRandom_Seed(3);
  Weather_Create();
  WeatherSky_SetAmounts(1.0f, 0.0f);
  Weather_TrackLoaded();
  std::unique_ptr<GameRenderView> v(
      ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 0.15f, 700));
  v->skyMode = 2;
  ctx_->BeginView(v.get());
  gRace.tick = 1;
  RenderState::Current()->SetDepthWrite(1);
  RenderState::Current()->SetDepthFunc(3);
  // A quarter turn: drops are in view space and drawn as seen, whatever the
  // camera; the world's down is still the view's down.
  const CameraMatrix cam = ViewCamera(0, 0, 0, 0.25f);
  v->matrix = cam;
  Weather_Draw(v.get());
  // The view's camera and the depth states are put back.
  EXPECT_FLOAT_EQ(v->matrix.b[6], 1.0f);
  EXPECT_EQ(RenderState::Current()->DepthWrite(), 1);
  EXPECT_EQ(RenderState::Current()->DepthFunc(), 3);
  ctx_->EndView();
  const PrecipField& rain = *Weather_Rain();
  ASSERT_EQ(rain.Live(), 140);
  std::vector<uint16_t> px(640 * 480);
  ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
  weather_probe::Coverage cover;
  for (int32_t i = 0; i < rain.Live(); ++i) {
    if (!rain.Active(i)) continue;
    weather_probe::ScreenPoint t[3];
    weather_probe::DropTriangle(cam.b, PrecipParams_Rain().width, PrecipParams_Rain().height, rain.Position(i), i,
                                t);
    weather_probe::AddTriangle(t, 1.5f, &cover);
  }
  ASSERT_GT(cover.coreCount, 500);  // the streaks fill more than a sliver
  int lit = 0, coreDark = 0, strayLit = 0;
  for (size_t k = 0; k < px.size(); ++k) {
    lit += px[k] != 0;
    if (px[k] != 0) {
      EXPECT_EQ(px[k], 0xFFFF) << "pixel " << k % 640 << ", " << k / 640;
    }
    coreDark += cover.core[k] && px[k] == 0;
    strayLit += !cover.halo[k] && px[k] != 0;
  }
  EXPECT_EQ(coreDark, 0) << "of " << cover.coreCount << " pixels well inside a drop";
  EXPECT_EQ(strayLit, 0) << "of " << lit << " lit";
  EXPECT_LT(lit, 640 * 480 / 10);
}

// ---- The car the camera looks out of ------------------------------------------------------

namespace {

class WindscreenCar : public RenderContextTest {
 protected:
  void TearDown() override {
    Weather_Free();
    WeatherSky_UseSky();
    RaceCamera_Free();
    ModelCache_Destroy();
    MethodCache_Destroy();
    InstallPaths_Free();
    RenderContextTest::TearDown();
  }
};

}  // namespace

// The reference car's four window points become the drops' quadrilateral
// when the camera is in its driver's seat, and only then.
TEST_F(WindscreenCar, TheViewedCarHandsItsWindowPointsOverFromTheDriversView) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("record", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  MethodCache_Create();
  ModelCache_Create();
  InstallPaths_Parse("t0 \n");
  testing_support::TempDir dir("windscreen");
  const std::string model = (dir / "ref").string();
  ASSERT_TRUE(TOOLS_savebytes(model + ".crp", tools::ReferenceCarModelPack()));
  GameSetupCar setup;
  for (int32_t& g : setup.geomConfig) g = -1;
  Car_tObj owner;
  owner.setup = &setup;
  gGameSetup.localCar = 1;
  gGameSetup.replay = 0;
  owner.id = 0x100 | 1;
  R3DCar car(&owner, 24, 14, 2);
  ASSERT_TRUE(car.Load(model.c_str()));
  ASSERT_EQ(car.windowPointCount, 4);
  RaceCamera_Init();
  std::unique_ptr<GameRenderView> v(ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 0.15f, 700));
  v->skyMode = 2;
  struct Case {
    int32_t mode;
    uint8_t viewFlags;
    bool taken;
  };
  for (const Case& c : {Case{1, 0x08, true}, Case{3, 0x00, false}, Case{0, 0x08, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << int(c.viewFlags));
    Weather_Create();
    WeatherSky_SetAmounts(1.0f, 0.0f);
    Weather_TrackLoaded();
    ASSERT_GT(Weather_Windscreen()->Live(), 0);
    RaceCamera_Record(0)->mode = c.mode;
    RaceCamera_Record(0)->viewFlags = c.viewFlags;
    ctx_->BeginView(v.get());
    car.DrawBucketEntry(0, nullptr);
    ctx_->EndView();
    EXPECT_EQ(Weather_Windscreen()->QuadPending(), !c.taken);
    if (c.taken) {
      // Upper corners first; every window point is one of them.
      for (int k = 0; k < 4; ++k) {
        bool found = false;
        for (const Vec3& p : car.windowPoints)
          found = found || (p.x == Weather_Windscreen()->Corner(k)[0] && p.y == Weather_Windscreen()->Corner(k)[1] &&
                            p.z == Weather_Windscreen()->Corner(k)[2]);
        EXPECT_TRUE(found) << k;
      }
      EXPECT_GE(Weather_Windscreen()->Corner(0)[1], Weather_Windscreen()->Corner(2)[1]);
    }
    Weather_Free();
  }
  car.Unload();
}
