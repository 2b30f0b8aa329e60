// The sky: configuration files and their upgrade, the value tracks along the
// track, the description blocks, cloud maps, noise and scrollers, the
// horizon's segments, flashes, the clear colour, sky ticks, fog on the
// recording driver, and frames on the software driver: the sun and its lens
// flares where they project, a dome's blended colour, and rain over a night
// sky against a day's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_services.h"
#include "game/common/render/sky_config.h"
#include "game/common/render/sky_levels.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/sun_flares.h"
#include "game/common/render/weather.h"
#include "game/common/render/weather_sky.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/display.h"
#include "tests/common/error_capture.h"
#include "tests/game/common/render/weather_probe.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/flare_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/sky_writer.h"

namespace {

using namespace tools;

SkyConfig FromFile(const std::vector<uint8_t>& bytes) {
  SkyConfig c;
  SkyConfig_FromBytes(bytes.data(), bytes.size(), &c);
  return c;
}

// ---- Configuration and tracks ------------------------------------------------------------

TEST(SkyConfigTracks, BlendWrapsOnTheClosedPath) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  SkyWriter_SetBlend(&c, {{10, 0.0f}, {90, 1.0f}});
  SkyConfig loaded = FromFile(SkyWriter_Build(c));
  SkyBlendTrack blend(&loaded);
  blend.SetPathNodes(100);
  // Node 95 and node 5 lie on the wrapping segment 90 -> 10 of length 20.
  const struct {
    int32_t node;
    float value;
  } cases[] = {{50, 0.5f}, {95, 0.75f}, {5, 0.25f}, {10, 0.0f}, {90, 1.0f}, {50, 0.5f}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(blend.Value(k.node), k.value) << "node " << k.node;
}

TEST(SkyConfigTracks, VersionTwoFileKeepsItsAtmosphereAndGetsTheLaterDefaults) {
  SkyConfig old;
  old.w.fill(0);
  old.SetF(kSkyWHorizonHeight, 123.0f);  // version 1 already has the horizon words
  old.SetF(kSkyWDomeSize, 2000.0f);
  old.SetF(kSkyWWaterSize, 77.0f);       // no water dome before version 3: replaced
  SkyWriter_SetOldBlend(&old, {{0, 0.25f}, {20, 0.5f}});
  SkyWriter_SetOldAtmosphere(&old, {{0, 0.5f, 0.1f, 0x112233u, 0x445566u, 0.7f, 0.2f, 0.0f},
                                    {30, 0.0f, 0.0f, 0, 0, 0.3f, 0, 0}});
  SkyWriter_SetOldHidden(&old, {{0, 1}, {9, 1}});  // version 2 has no hidden track yet
  SkyConfig c = FromFile(SkyWriter_BuildOld(old, 2));
  EXPECT_EQ(c.Version(), 9);
  EXPECT_FLOAT_EQ(c.F(kSkyWHorizonHeight), 123.0f);
  EXPECT_FLOAT_EQ(c.F(kSkyWDomeSize), 2000.0f);
  EXPECT_FLOAT_EQ(c.F(kSkyWWaterSize), 1000.0f);
  EXPECT_FLOAT_EQ(c.F(kSkyWWaterCurvature), -0.0002f);
  EXPECT_FLOAT_EQ(c.F(kSkyWWaterHeight), -75.0f);
  EXPECT_FLOAT_EQ(c.F(kSkyWSunX), 0.0f);
  EXPECT_FLOAT_EQ(c.F(kSkyWDomeScale), 0.1f);
  EXPECT_EQ(c.I(kSkyWBackground), 1);
  EXPECT_FLOAT_EQ(c.F(kSkyWBackground + 2), 254.0f);
  EXPECT_EQ(c.I(kSkyWBackground + kSkyBackgroundWords), 0);
  EXPECT_EQ(c.I(kSkyWSunFlare), 1);
  SkyAtmosphereTrack atm(&c);
  atm.SetPathNodes(100);
  EXPECT_EQ(atm.Count(), 2);
  EXPECT_FLOAT_EQ(atm.RainAmount(0), 0.7f);
  EXPECT_FLOAT_EQ(atm.RainAmount(15), 0.5f);
  EXPECT_NEAR(atm.FogDensityA(0), 0.125f, 1e-6f);
  SkyBlendTrack blend(&c);
  EXPECT_EQ(blend.Count(), 2);
  SkyHiddenTrack hidden(&c);
  EXPECT_EQ(hidden.Count(), 2);
  EXPECT_EQ(c.I(kSkyWHidden), 0);
  EXPECT_EQ(c.I(kSkyWHidden + 2), 4);
  EXPECT_FALSE(hidden.IsHidden(2));
  // Past the copied entries every track reads terminators.
  EXPECT_EQ(c.I(kSkyWBlend + 2 * 50), -1);
  EXPECT_EQ(c.I(kSkyWAtmosphere + kSkyAtmosphereWords * 399), -1);
}

TEST(SkyConfigTracks, OldEntriesPastTheEndOfAShortOldFileAreTerminators) {
  SkyConfig old;
  old.w.fill(0);
  std::vector<SkyBlendEntry> blend;
  for (int32_t k = 0; k < 50; ++k) blend.push_back({k * 2, 0.5f});
  SkyWriter_SetOldBlend(&old, blend);
  std::vector<uint8_t> file = SkyWriter_BuildOld(old, 8);
  file.resize((kSkyWOldBlend + 2 * 10) * 4 + 2);  // ten whole entries and half a word
  SkyConfig c = FromFile(file);
  SkyBlendTrack t(&c);
  EXPECT_EQ(t.Count(), 10);
}

TEST(SkyConfigTracks, FogColourHoldsWhileTheNextDensityIsZero) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  SkyWriter_SetAtmosphere(&c, {{0, 0.5f, 0.0f, 0x00FF0000u, 0, 0, 0, 0},
                               {10, 0.0f, 0.0f, 0x000000FFu, 0, 0, 0, 0},
                               {20, 0.5f, 0.0f, 0x0000FF00u, 0, 0, 0, 0}});
  SkyAtmosphereTrack atm(&c);
  atm.SetPathNodes(100);
  EXPECT_EQ(atm.FogColourA(5, false), 0x00FF0000u);  // held: the next entry has no fog
  // Forced mixing: half way, red 255 and blue 255 each halve.
  EXPECT_EQ(atm.FogColourA(5, true), 0xFF7F007Fu);
  // The next segment mixes toward entry 2 (density above the floor).
  EXPECT_EQ(atm.FogColourA(15, false), 0xFF007F7Fu);
  // Densities mix linearly, then are cubed.
  EXPECT_NEAR(atm.FogDensityA(5), 0.25f * 0.25f * 0.25f, 1e-7f);
}

TEST(SkyConfigTracks, SunOnlyOutsideTheDeadZone) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  float p[4];
  c.SetF(kSkyWSunX, 0.01f);
  c.SetF(kSkyWSunZ, -0.01f);
  EXPECT_FALSE(SkyConfig_SunPoint(c, p));
  c.SetF(kSkyWSunX, 0.03f);
  c.SetF(kSkyWSunZ, 0.0f);
  ASSERT_TRUE(SkyConfig_SunPoint(c, p));
  EXPECT_NEAR(p[0], 0.1f * 0.03f, 1e-7f);
  EXPECT_NEAR(p[1], 0.1f * (75.0f - 0.0009f * 0.0004f), 1e-5f);
  // A quarter turn of the dome swings +x onto -z.
  c.SetF(kSkyWDomeRotation, 0.25f);
  c.SetF(kSkyWSunX, 100.0f);
  ASSERT_TRUE(SkyConfig_SunPoint(c, p));
  EXPECT_NEAR(p[0], 0.0f, 1e-4f);
  EXPECT_NEAR(p[2], -10.0f, 1e-4f);
}

TEST(SkyConfigTracks, ShortAndLongFilesAreCutOrPadded) {
  SkyConfig c = SkyWriter_SampleConfig();
  std::vector<uint8_t> file = SkyWriter_Build(c);
  // A version-9 file of 100 bytes: the rest reads as zeros (every track
  // entry at node 0 with value 0).
  std::vector<uint8_t> shortFile(file.begin(), file.begin() + 100);
  SkyConfig s = FromFile(shortFile);
  EXPECT_EQ(s.Version(), 9);
  SkyBlendTrack blend(&s);
  blend.SetPathNodes(10);
  EXPECT_FLOAT_EQ(blend.Value(3), 0.0f);
  SkyAtmosphereTrack atm(&s);
  EXPECT_FLOAT_EQ(atm.RainAmount(3), 0.0f);
  std::vector<uint8_t> longFile = file;
  longFile.resize(file.size() + 5000, 0xEE);
  SkyConfig l = FromFile(longFile);
  EXPECT_EQ(l.w, c.w);
  // Nothing at all: a version-0 upgrade.
  SkyConfig e = FromFile({});
  SkyConfig d;
  SkyConfig_Defaults(&d);
  EXPECT_EQ(e.w, d.w);
}

// ---- Descriptions, sources and scrollers ---------------------------------------------------

TEST(SkyDescriptionBlocks, HeadersChooseTheDetails) {
  SkyBasicState s;
  s.map = "dome";
  const std::string all = SkyWriter_BasicBlock("all", "basic", "dome", s, s);
  const std::string some = "# only the lower details\n" +
                           SkyWriter_BasicBlock("Low Medium", "BASIC", "dome", s, s);
  for (int32_t detail = 0; detail < 4; ++detail) {
    SkyDescription d;
    d.Parse(all, detail);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].flags, kSkyModeBasic);
    SkyDescription e;
    e.Parse(some, detail);
    EXPECT_EQ(e.entries.size(), detail <= 1 ? 1u : 0u) << detail;
  }
  // The mode table, including the water modes and the ones that make nothing.
  const struct {
    const char* mode;
    int32_t flags;
  } modes[] = {{"multimodulate", 32}, {"multiadditivewater", 520}, {"freecloud", 64},
               {"additive", 256},     {"config", 1},               {"sunset", 2048}};
  for (const auto& m : modes) EXPECT_EQ(SkyMode_Flags(m.mode), m.flags) << m.mode;
}

TEST(SkyDescriptionBlocks, MoreThanTwentyBlocksKeepTwentyAndReport) {
  SkyBasicState s;
  std::string text;
  for (int i = 0; i < 23; ++i) text += SkyWriter_BasicBlock("all", "basic", "d" + std::to_string(i), s, s);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  SkyDescription d;
  d.Parse(text, 2, "many.txt");
  EXPECT_EQ(d.entries.size(), 20u);
  ASSERT_EQ(testing_support::warnings().size(), 1u);
  EXPECT_NE(testing_support::warnings()[0].find("SkyDescription_Read - many.txt"), std::string::npos);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  // The name token of the last kept block.
  SkyDescription::Cursor c(&d, d.entries[19].firstToken);
  EXPECT_EQ(c.Next(), "d19");
}

// A description's number that is not finite ("nan", "inf", or one past
// the float range) reads as 0 with a warning; others read as written.
TEST(SkyDescriptionBlocks, NonFiniteNumbersReadAsZeroWithAWarning) {
  SkyDescription d;
  d.Parse("begin\nall\nbasic\nnan\n2.5\ninf\n1e39\n-0.25\n", 0);
  ASSERT_EQ(d.entries.size(), 1u);
  testing_support::clear_warnings();
  SkyDescription::Cursor c(&d, d.entries[0].firstToken);
  const float want[] = {0.0f, 2.5f, 0.0f, 0.0f, -0.25f};
  for (float w : want) EXPECT_EQ(c.Float(), w);
  EXPECT_EQ(testing_support::warnings().size(), 3u);
  EXPECT_TRUE(testing_support::warning_contains("\"1e39\" is not a finite number"));
}

class SkyNoiseTables : public ::testing::Test {
 protected:
  void SetUp() override { Noise_InitTables(); }
};

TEST_F(SkyNoiseTables, NoiseAlphaRefillsOnlyAboveItsSpeedFloor) {
  SkyMapSource_Noise slow("noise 0.05"), fast("noise 0.5");
  EXPECT_FLOAT_EQ(slow.Speed(), 0.05f);
  EXPECT_FLOAT_EQ(fast.Speed(), 0.5f);
  const auto before = fast.Values();
  for (int i = 1; i <= 3; ++i) {
    slow.Update(0.3f * static_cast<float>(i));
    fast.Update(0.3f * static_cast<float>(i));
  }
  EXPECT_EQ(slow.Fills(), 1);
  EXPECT_EQ(fast.Fills(), 4);
  EXPECT_NE(fast.Values(), before);  // cover moves with the blend value
  for (uint32_t v : fast.Values()) EXPECT_LE(v, 255u);
  // The noise is continuous: neighbours on the lattice differ little.
  EXPECT_LT(std::fabs(SkyNoise(1.0f, 2.0f, 3.0f) - SkyNoise(1.001f, 2.0f, 3.0f)), 0.01f);
  EXPECT_NE(SkyNoise(1.3f, 2.0f, 3.0f), SkyNoise(4.7f, 2.0f, 3.0f));
}

TEST(SkyCloudMaps, BlendMixesTheStatesAndTheAlphaSources) {
  MEM_initramsize(16u << 20);
  const std::vector<uint8_t> bank = SkyWriter_Bank(
      {SkyWriter_ColourMap("a", 0xFFC86400u), SkyWriter_ColourMap("b", 0x7F0064C8u),
       SkyWriter_ColourMap("alp", 0x00000040u)});
  ShapeBank* sb = reinterpret_cast<ShapeBank*>(const_cast<uint8_t*>(bank.data()));
  SkyTextureTable table(nullptr, sb);
  SkyCloudMap plain(&table, "a", "b", nullptr, nullptr);
  EXPECT_EQ(plain.Output()[0], 0xFFC86400u);  // starts as state 0
  plain.Blend(0.25f);
  // 0.25 of (0, 100, 200) and 0.75 of (200, 100, 0); alpha 0.75 x 255 + 0.25 x 127.
  EXPECT_EQ(plain.Output()[17], 0xDF966432u);
  EXPECT_FALSE(plain.IsOpaque());
  SkyCloudMap alphaA(&table, "a", "b", SkyMapSource_FromAlphaToken(&table, "alp"), nullptr);
  alphaA.Blend(0.25f);
  EXPECT_EQ(alphaA.Output()[3] >> 24, 0x40u);
  SkyCloudMap same(&table, "a", "a", nullptr, nullptr);
  same.Blend(0.9f);
  EXPECT_EQ(same.Output()[5], 0xFFC86400u);
  EXPECT_TRUE(same.IsOpaque());
  // A missing map leaves its source without pixels.
  SkyCloudMap missing(&table, "gone", "gone", nullptr, nullptr);
  EXPECT_EQ(missing.Output()[0], 0u);
  EXPECT_FALSE(missing.IsOpaque());
  MEM_shutdown();
}

TEST(SkyTextures, TheTableHoldsFortyNamesAndRefusesTheFortyFirst) {
  MEM_initramsize(16u << 20);
  std::vector<SkyImage> images;
  for (int i = 0; i < 41; ++i) images.push_back(SkyWriter_ColourMap("m" + std::to_string(i), 0xFF000000u | i));
  const std::vector<uint8_t> bank = SkyWriter_Bank(images);
  SkyTextureTable table(nullptr, reinterpret_cast<ShapeBank*>(const_cast<uint8_t*>(bank.data())));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(table.Find(("m" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(table.Find("m40"), -1);  // not entry 0
  EXPECT_EQ(table.Find("m7"), 7);    // a name already in the table
  EXPECT_EQ(table.Find("none"), -1);
  EXPECT_EQ(table.GetShape(-1), nullptr);
  EXPECT_EQ(table.GetTexture(40), nullptr);
  MEM_shutdown();
}

TEST(SkyScrollers, ScrollOnlyAboveTheWindFloor) {
  const struct {
    float s0, s1;
    bool scrolls;
  } cases[] = {{0.2f, 0.2f, false}, {0.3f, 0.0f, true}, {0.0f, 0.3f, true}};
  for (const auto& k : cases) {
    SkyScrollParams p;
    p.layers.resize(1);
    p.layers[0].windSpeed[0] = k.s0;
    p.layers[0].windSpeed[1] = k.s1;
    p.layers[0].windDir[0] = p.layers[0].windDir[1] = 90.0f;
    Scroller_BasicSky s(p);
    EXPECT_EQ(s.Scrolls(0), k.scrolls);
    const float u0 = s.UV(0)[2];
    const float o[2] = {0, 0};
    s.Update(o, 0.5f, 64);
    EXPECT_EQ(s.UV(0)[2] != u0, k.scrolls) << k.s0 << " " << k.s1;
  }
}

TEST(SkyScrollers, FreeCloudPatchesCrossTheGridAndLeave) {
  Scroller_FreeClouds::Kind kind;
  kind.windSpeed[0] = kind.windSpeed[1] = 400.0f;  // a cell per ten ticks toward -z
  kind.windDir[0] = kind.windDir[1] = 180.0f;
  kind.stepX = kind.stepY = 2;
  Scroller_FreeClouds patch(kind, 5, 4);
  EXPECT_FALSE(patch.Left());
  EXPECT_EQ(patch.Indices()[0], 16 * 4 + 5);
  EXPECT_EQ(patch.Indices()[2], 16 * 6 + 7);
  const float o[2] = {0, 0};
  int32_t updates = 0;
  while (!patch.Left() && updates < 1000) {
    patch.Update(o, 0.0f, 8);
    ++updates;
  }
  EXPECT_TRUE(patch.Left());
  EXPECT_LT(updates, 1000);
}

TEST(SkyHorizonSegments, HeadingAtTheBandsStartDrawsSixFromThirteen) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  c.SetF(kSkyWHorizonRotation, 0.3f);
  SkyHorizon h(SkyLevelContext{nullptr, &c, 0});
  EXPECT_FALSE(h.Usable());  // no "hzcl": it draws nothing
  const struct {
    float heading;
    int32_t first, count;
  } cases[] = {{0.3f, 13, 6}, {0.55f, 1, 6}, {0.8f, 5, 6}};
  for (const auto& k : cases) {
    int32_t first = -1, count = -1;
    h.Segments(k.heading, &first, &count);
    EXPECT_EQ(first, k.first) << k.heading;
    EXPECT_EQ(count, k.count) << k.heading;
  }
}

// ---- Flashes, background, ticks ------------------------------------------------------------

TEST(SkyFlashes, StormFloorLevelsAndDurations) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  MATH_srand(77);
  SkyFlash calm(&c);
  for (int i = 0; i < 5000; ++i) calm.Update(0.03f, 2);
  EXPECT_FALSE(calm.Active());
  SkyFlash storm(&c);
  int32_t flashes = 0, updates = 0;
  bool wasActive = false;
  for (int i = 0; i < 20000; ++i) {
    storm.Update(0.5f, 1);
    ++updates;
    if (storm.Active() && !wasActive) {
      ++flashes;
      EXPECT_EQ(storm.Level(), 1);
      EXPECT_GE(storm.End() - storm.Start(), 60);
      EXPECT_LE(storm.End() - storm.Start(), 120);
      float x, y;
      const SkyFlashShape* shape = nullptr;
      int32_t level = -1;
      storm.Current(&x, &y, &shape, &level);
      EXPECT_TRUE(shape == &SkyFlash::kShapes[1] || shape == &SkyFlash::kShapes[2]);
      EXPECT_GE(x, 0.0f);
      EXPECT_LE(y, 15.0f);
    }
    wasActive = storm.Active();
  }
  // About one flash per 15 idle ticks plus its 60-120 ticks of light.
  EXPECT_GT(flashes, 20000 / 140);
  EXPECT_LT(flashes, 20000 / 70);
}

TEST(SkyTicks, GapsCountHalfAtMostSixtyFour) {
  const struct {
    int32_t gap, ticks;
  } cases[] = {{1, 1}, {3, 1}, {200, 64}, {10, 5}, {0, 0}};
  for (const auto& k : cases) EXPECT_EQ(Sky_TicksForGap(k.gap), k.ticks) << k.gap;
}

// ---- The manager over files ------------------------------------------------------------------

class SkyFiles : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    MEM_initramsize(48u << 20);
    saved_ = gGameSetup;
    GfxOptions_Reset();
    SkyManager::ResetOn();
    Noise_InitTables();
    std::string lines;
    for (int i = 0; i < kInstallPathCount; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += std::string(tag) + (i == 6 || i == 27 ? dir_.slash() : "") + "\n";
    }
    InstallPaths_Parse(lines);
    std::filesystem::create_directories(dir_ / "Sky");
  }
  void TearDown() override {
    Weather_Free();
    WeatherSky_UseSky();
    FlareTable_Free();
    Sky_Free();
    Prim_Shutdown();
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    InstallPaths_Free();
    SkyManager::ResetOn();
    gGameSetup = saved_;
    GfxOptions_Reset();
    BmglTest::TearDown();
    MEM_shutdown();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(TOOLS_savebytes((dir_ / "Sky" / name).string(), bytes));
  }
  void WriteText(const std::string& name, const std::string& text) {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void OpenContext(const char* driver) {
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    if (std::string(driver) == "record") RecordTo();
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>(driver, 0, false, "");
    ASSERT_TRUE(ctx_->Open());
    Prim_Init();  // graphics start-up makes it in the program
  }
  // A view looking along heading h (turns) and pitched up by p (turns).
  static void Aim(GameRenderView* v, float h, float p) {
    const float a = h * 6.2831853f, b = p * 6.2831853f;
    const float f[3] = {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)};
    const float r[3] = {std::cos(a), 0.0f, -std::sin(a)};
    const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const float rows[9] = {r[0], r[1], r[2], u[0], u[1], u[2], f[0], f[1], f[2]};
    v->matrix.SetRotation(rows);
    const float eye[3] = {3.0f, 1.0f, -2.0f};
    v->matrix.SetPosition(eye);
  }
  testing_support::TempDir dir_{"sky"};
  std::unique_ptr<GameRenderContext> ctx_;
  GameSetupBlock saved_;
};

TEST_F(SkyFiles, MissingFilesGiveTheDefaults) {
  Sky_Create("nowhere", false);
  SkyManager* sky = SkyManager_Get();
  EXPECT_EQ(sky->LevelCount(), 1);  // the horizon alone
  EXPECT_EQ(Sky_ClearColour(), 0xFFFE0000u);
  EXPECT_FLOAT_EQ(sky->Blend().Value(2), 0.5f);  // {0, 0}, {4, 1}
  EXPECT_EQ(sky->Atmosphere().Count(), 2);
  float sun[3];
  const float eye[3] = {0, 0, 0};
  EXPECT_FALSE(Sky_SunPosition(eye, sun));
  // The track's file wins over the default; a name with a path part is
  // never joined to the folder.
  Write("default.bin", SkyWriter_Build(SkyWriter_SampleConfig()));
  Sky_Create("../Sky/default", true);
  EXPECT_EQ(Sky_ClearColour(), 0xFF78AAE6u);
  EXPECT_TRUE(Sky_SunPosition(eye, sun));
}

// A sky file holding a value that is not a finite number where the sky
// reads a number is refused with a warning, and the defaults are used (a NaN
// fog density blacks out the world).  Words past a track's last entry are
// not read and do not count.
TEST_F(SkyFiles, NonFiniteValuesRefuseTheFileForTheDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t word;
    float value;
    bool refused;
  } cases[] = {
      {kSkyWDomeSize, inf, true},
      {kSkyWSunX, nan, true},
      {kSkyWHorizonHeight, -inf, true},
      {kSkyWBackground + kSkyBackgroundWords + 9, nan, true},        // record 1, mirror colour
      {kSkyWBlend + 2 * 1 + 1, nan, true},                            // blend entry 1
      {kSkyWAtmosphere + 1, inf, true},                               // atmosphere entry 0, fog A
      {kSkyWAtmosphere + kSkyAtmosphereWords + 8, nan, true},         // atmosphere entry 1, snow
      {kSkyWAtmosphere + 3 * kSkyAtmosphereWords + 1, nan, false},    // past the last entry
      {kSkyWDomeSize, 1.0e30f, false},
  };
  SkyConfig defaults;
  SkyConfig_Defaults(&defaults);
  for (const Case& c : cases) {
    SkyConfig block = SkyWriter_SampleConfig();
    SkyWriter_SetBlend(&block, {{0, 0.0f}, {50, 1.0f}});
    SkyWriter_SetAtmosphere(&block, {{0, 0.5f, 0.1f, 0x112233u, 0x445566u, 0, 0, 0},
                                     {40, 0.2f, 0.1f, 0x112233u, 0x445566u, 0, 0, 0.5f}});
    block.SetF(c.word, c.value);
    Write("mine.bin", SkyWriter_Build(block));
    testing_support::clear_warnings();
    SkyConfigFile file;
    SkyConfigFile_Load(&file, "mine");
    const std::string message = "word " + std::to_string(c.word) + " is not a finite number";
    EXPECT_EQ(testing_support::warning_contains(message), c.refused) << c.word;
    if (c.refused) {
      EXPECT_TRUE(file.name.empty()) << c.word;
      EXPECT_TRUE(file.block.w == defaults.w) << c.word;
    } else {
      EXPECT_FALSE(file.name.empty()) << c.word;
      EXPECT_EQ(file.block.w[static_cast<size_t>(kSkyWBlend + 3)], block.w[static_cast<size_t>(kSkyWBlend + 3)]);
    }
  }
}

TEST_F(SkyFiles, BackgroundBlendsWithTheTrackAndTheSkyToggle) {
  SkyConfig c;
  SkyConfig_Defaults(&c);
  const float a[3] = {200, 100, 0}, b[3] = {0, 100, 200}, red[3] = {255, 0, 0};
  SkyWriter_SetBackground(&c, 0, true, false, red, red);
  SkyWriter_SetBackground(&c, 2, true, false, a, b);
  SkyWriter_SetBlend(&c, {{0, 0.25f}, {4, 0.25f}});
  Write("bg.bin", SkyWriter_Build(c));
  gGameSetup.skyRendering = 3;  // no record 3: the nearest present below it
  Sky_Create("bg", false);
  SkyManager* sky = SkyManager_Get();
  EXPECT_EQ(sky->BackgroundRecord(), 2);
  EXPECT_EQ(sky->BackgroundColour(false), 0xFF966432u);  // (150, 100, 50)
  sky->DisableHorizon();
  EXPECT_FALSE(sky->HorizonEnabled());
  EXPECT_EQ(sky->BackgroundColour(false), 0xFFFF0000u);  // record 0 while off
  // The flag outlives the manager: a reload keeps the sky off.
  Sky_Create("bg", true);
  EXPECT_EQ(SkyManager_Get()->BackgroundRecord(), 0);
  SkyManager_Get()->EnableHorizon();
  EXPECT_EQ(SkyManager_Get()->BackgroundRecord(), 2);
}

TEST_F(SkyFiles, SkyOffKeepsTheHorizonAndTicksAdvanceByHalfGaps) {
  OpenContext("record");
  Write("stadium.fsh", SkyWriter_SampleBank());
  WriteText("stadium.txt", SkyWriter_SampleDescription());
  Write("stadium.bin", SkyWriter_Build(SkyWriter_SampleConfig()));
  Sky_Create("stadium", false);
  SkyManager* sky = SkyManager_Get();
  ASSERT_EQ(sky->LevelCount(), 2);
  SkyLevel_Base* dome = sky->Level(0);
  SkyLevel_Base* horizon = sky->Level(1);
  ASSERT_TRUE(static_cast<SkyHorizon*>(horizon)->Usable());
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
  v->skyMode = 2;
  Aim(v, 0.0f, 0.0f);
  ctx_->BeginView(v);
  ClearCalls();
  sky->DrawLevels(v);
  EXPECT_GT(dome->TilesDrawn(), 0);
  const std::vector<std::string> calls = Calls();
  EXPECT_GT(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("drawtrimesh", 0) == 0; }),
            1);
  EXPECT_EQ(horizon->TilesDrawn(), 6);
  // The view's eye and planes come back for the world.
  EXPECT_FLOAT_EQ(v->matrix.p[0], 3.0f);
  EXPECT_FLOAT_EQ(v->nearZ, 1.0f);
  sky->SetOff();
  sky->DrawLevels(v);
  EXPECT_EQ(dome->TilesDrawn(), 0);
  EXPECT_EQ(horizon->TilesDrawn(), 6);
  // The mirror view (sky mode 1) shows only the horizon as well.
  sky->SetOn();
  v->skyMode = 1;
  sky->DrawLevels(v);
  EXPECT_EQ(dome->TilesDrawn(), 0);
  ctx_->EndView();
  // Sky ticks: the first update counts 1, then half the gap, at most 64.
  const int32_t ticks[] = {1000, 1001, 1004, 1204};
  const int32_t expect[] = {1, 1, 1, 64};
  for (int i = 0; i < 4; ++i) {
    sky->Update(ticks[i]);
    EXPECT_EQ(sky->LastSkyTicks(), expect[i]) << i;
  }
  delete v;
}

TEST_F(SkyFiles, FogForTheSkyThenForTheWorld) {
  OpenContext("record");
  SkyConfig c = SkyWriter_SampleConfig();
  SkyWriter_SetAtmosphere(&c, {{0, 0.5f, 0.25f, 0x00102030u, 0x00405060u, 0, 0, 0},
                               {4, 0.5f, 0.25f, 0x00102030u, 0x00405060u, 0, 0, 0}});
  Write("fog.bin", SkyWriter_Build(c));
  Sky_Create("fog", false);
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
  v->skyMode = 2;
  Aim(v, 0.1f, 0.0f);
  ctx_->BeginView(v);
  ClearCalls();
  SkyManager_Get()->DrawLevels(v);
  ctx_->EndView();
  const std::vector<std::string> calls = Calls();
  auto at = [&](const std::string& c) {
    return std::find(calls.begin(), calls.end(), c) - calls.begin();
  };
  const auto densityA = at("setstate 14 " + F(0.125f));
  const auto densityB = at("setstate 14 " + F(0.015625f));
  const auto colourA = at("setstate 15 " + std::to_string(0xFF102030u));
  ASSERT_LT(densityA, static_cast<long>(calls.size()));
  ASSERT_LT(densityB, static_cast<long>(calls.size()));
  EXPECT_LT(densityA, densityB);
  EXPECT_LT(colourA, densityB);
  EXPECT_TRUE(SkyManager_Get()->FogOn());
  delete v;
}

// The sky draws without a depth test (every pixel passes, none is
// written) and puts the world's back; a flat dome over a map of opaque
// colours has no pixel the alpha test could drop and draws without it,
// one over a thin map keeps it.
TEST_F(SkyFiles, NoDepthTestForTheSkyNoAlphaTestForOpaqueFlatDomes) {
  OpenContext("record");
  Write("domes.fsh", SkyWriter_Bank({SkyWriter_ColourMap("soli", 0xFF3070E0u),
                                      SkyWriter_ColourMap("thin", 0x083070E0u)}));
  struct Case {
    const char* map;
    bool alphaTestOff;
  };
  for (const Case& c : {Case{"soli", true}, Case{"thin", false}}) {
    SCOPED_TRACE(c.map);
    SkyBasicState st;
    st.map = c.map;
    WriteText("domes.txt", SkyWriter_BasicBlock("all", "basic", "dome", st, st));
    Sky_Create("domes", true);
    GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
    v->skyMode = 2;
    Aim(v, 0.1f, 0.1f);
    ctx_->BeginView(v);
    SkyManager_Get()->Update(5000);
    ClearCalls();
    SkyManager_Get()->DrawLevels(v);
    ctx_->EndView();
    ASSERT_GE(SkyManager_Get()->LevelCount(), 2);
    EXPECT_GT(SkyManager_Get()->Level(0)->TilesDrawn(), 0);
    const std::vector<std::string> calls = Calls();
    auto first = [&](const std::string& x) { return std::find(calls.begin(), calls.end(), x) - calls.begin(); };
    auto last = [&](const std::string& prefix) {
      long at = -1;
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) at = static_cast<long>(i);
      return at;
    };
    const long n = static_cast<long>(calls.size());
    EXPECT_LT(first("setstate 4 0"), n);
    EXPECT_EQ(calls[static_cast<size_t>(last("setstate 4 "))], "setstate 4 1");
    EXPECT_EQ(first("setstate 36 0") < n, c.alphaTestOff);
    EXPECT_EQ(calls[static_cast<size_t>(last("setstate 36 "))], "setstate 36 10");
    delete v;
  }
}

TEST_F(SkyFiles, AFlashLightsSparksAroundItsCellThenTheMapBlendsAgain) {
  Write("storm.fsh", SkyWriter_Bank({SkyWriter_ColourMap("grey", 0xFF404040u)}));
  SkyBasicState s;
  s.map = "grey";
  WriteText("storm.txt", SkyWriter_BasicBlock("all", "basic", "clouds", s, s));
  SkyConfig c;
  SkyConfig_Defaults(&c);
  SkyWriter_SetAtmosphere(&c, {{0, 0, 0, 0, 0, 0, 0.9f, 0}, {4, 0, 0, 0, 0, 0, 0.9f, 0}});
  Write("storm.bin", SkyWriter_Build(c));
  Sky_Create("storm", false);
  SkyManager* sky = SkyManager_Get();
  ASSERT_EQ(sky->LevelCount(), 2);
  auto* dome = static_cast<SkyLevel_Dome*>(sky->Level(0));
  SkyCloudMap* map = dome->CloudMap(0);
  MATH_srand(5);
  int32_t tick = 0;
  sky->Update(tick);
  while (!sky->Flash().Active() && tick < 10000) sky->Update(tick += 2);
  ASSERT_TRUE(sky->Flash().Active());
  EXPECT_EQ(sky->Flash().Level(), 2);
  sky->Update(tick += 2);  // the cloud map takes the flash
  EXPECT_TRUE(map->SparksActive());
  uint32_t brightest = 0;
  for (int i = 0; i < 40 && map->SparksActive(); ++i) {
    sky->Update(tick += 2);
    for (int p = 0; p < 256; ++p) brightest = std::max(brightest, (map->Output()[p] >> 16) & 0xFFu);
  }
  EXPECT_GT(brightest, 0x40u);
  // The sparks end with the flash shape's time; then the map is the blend again.
  for (int i = 0; i < 200 && map->SparksActive(); ++i) sky->Update(tick += 2);
  EXPECT_FALSE(map->SparksActive());
  // The storm passes; a flash that outlasts its sparks lights a second run.
  SkyWriter_SetAtmosphere(&sky->Config(), {{0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0}});
  for (int i = 0; i < 1000 && (sky->Flash().Active() || map->SparksActive()); ++i) sky->Update(tick += 2);
  ASSERT_FALSE(map->SparksActive());
  sky->Update(tick += 2);
  for (int p = 0; p < 256; ++p) EXPECT_EQ(map->Output()[p], 0xFF404040u) << p;
}

TEST_F(SkyFiles, NineDescribedLevelsAtMostAndTheNodeFollowsTheCamera) {
  SkyBasicState s;
  std::string text;
  for (int i = 0; i < 12; ++i) text += SkyWriter_BasicBlock("all", "basic", "d" + std::to_string(i), s, s);
  WriteText("many.txt", text);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  Sky_Create("many", false);
  EXPECT_EQ(SkyManager_Get()->LevelCount(), SkyManager::kMaxLevels);
  // (The missing default ".bin" and ".fsh" are reported by the loader.)
  const auto& errors = testing_support::warnings();
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("SkyManager - ") != std::string::npos; }),
            1);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  // With the sky off the race views still move its node (rain follows).
  SimPath* path = SimPath_Create();
  std::vector<SimPathNode> nodes;
  for (int i = 0; i < 20; ++i) {
    SimPathNode n;
    n.position = Vec3{10.0f * static_cast<float>(i), 0, 0};
    n.forward = Vec3{1, 0, 0};
    nodes.push_back(n);
  }
  ASSERT_TRUE(path->Build(nodes, {}));
  OpenContext("record");
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
  const float eye[3] = {71.0f, 2.0f, 1.0f};
  v->matrix.SetPosition(eye);
  Sky_FollowView(v);
  EXPECT_EQ(Sky_CurrentNode(), 7);
  delete v;
  SimPath_Destroy();
}

// The sample sky with a sun disc texture ("suna", pale yellow, round) and a
// lens-flare texture ("sund", green) in its bank, and a flare table whose
// sun and fourth-from-last element ('sund': position -0.75, beyond the
// screen centre) take them from the sky.
void WriteSunSky(const std::filesystem::path& dir) {
  std::vector<SkyImage> images;
  images.push_back(SkyWriter_GradientMap("dome", 0xFF3070E0u, 0xFF90C0F0u));
  SkyImage hz{"hzcl", 16, 2, std::vector<uint32_t>(32)};
  for (int32_t x = 0; x < 16; ++x) {
    hz.argb[static_cast<size_t>(x)] = 0x00A0C8F0u;
    hz.argb[static_cast<size_t>(16 + x)] = 0xFF406030u;
  }
  images.push_back(hz);
  images.push_back(SkyImage{"horz", 8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu)});
  SkyImage disc{"suna", 16, 16, std::vector<uint32_t>(256)};
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
      disc.argb[static_cast<size_t>(y * 16 + x)] = dx * dx + dy * dy < 49.0f ? 0xFFFFF0B0u : 0x00FFF0B0u;
    }
  images.push_back(disc);
  images.push_back(SkyImage{"sund", 8, 8, std::vector<uint32_t>(64, 0xFF30FF30u)});
  ASSERT_TRUE(TOOLS_savebytes((dir / "Sky" / "stadium.fsh").string(), SkyWriter_Bank(images)));
  const std::string text = SkyWriter_SampleDescription();
  ASSERT_TRUE(TOOLS_savebytes((dir / "Sky" / "stadium.txt").string(), std::vector<uint8_t>(text.begin(), text.end())));
  ASSERT_TRUE(TOOLS_savebytes((dir / "Sky" / "stadium.bin").string(), SkyWriter_Build(SkyWriter_SampleConfig())));
  auto type = [](const char (&key)[5], float size) {
    FlareType t;
    t.key = FlareKey(key);
    t.textures[0] = FlareKey(key);
    t.sizes[0] = size;
    t.flags = 0;
    return t;
  };
  ASSERT_TRUE(TOOLS_savebytes((dir / "flare.dat").string(),
                              FlareWriter_Table({type("suna", 200.0f), type("sund", 150.0f)})));
}

struct Rgb565 {
  int r, g, b;
  explicit Rgb565(uint16_t p) : r((p >> 11) << 3), g(((p >> 5) & 63) << 2), b((p & 31) << 3) {}
};
bool Differs(uint16_t p, uint16_t q) { return p != q; }

// The centroid of the pixels that pass `is` (against the same pixel of
// `other`); false when fewer than `least`.
bool Centroid(const std::vector<uint16_t>& px, const std::vector<uint16_t>& other, bool (*is)(uint16_t, uint16_t),
              int least, float* x, float* y) {
  long n = 0, sx = 0, sy = 0;
  for (int k = 0; k < 640 * 480; ++k)
    if (is(px[static_cast<size_t>(k)], other[static_cast<size_t>(k)])) {
      ++n;
      sx += k % 640;
      sy += k / 640;
    }
  if (n < least) return false;
  *x = static_cast<float>(sx) / static_cast<float>(n);
  *y = static_cast<float>(sy) / static_cast<float>(n);
  return true;
}

// A frame of the sample sky and its sun: the sky's levels (the sun disc
// among them), then, with `occlude`, a dark quad over the sun as the world
// would draw, then the main view's lens flares.  Without `sun` the sky has
// none.
std::vector<uint16_t> SunFrame(GameRenderContext* ctx, bool occlude, float sunAt[2], bool sun = true) {
  LightFlares_Init();
  Sky_Create("stadium", false);
  FlareTable_Create();
  if (!sun) Sky_Sun()->enabled = false;
  GameRenderView* v = ctx->CreateView(GameRenderView::kMain, 0, 0, 1, 1, Sky_ClearColour(), 1, 100);
  v->skyMode = 2;
  const float a = 0.08f * 6.2831853f, b = 0.05f * 6.2831853f;  // heading 0.08, pitched up 0.05
  const float f[3] = {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)};
  const float r[3] = {std::cos(a), 0.0f, -std::sin(a)};
  const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  const float rows[9] = {r[0], r[1], r[2], u[0], u[1], u[2], f[0], f[1], f[2]};
  v->matrix.SetRotation(rows);
  const float eye[3] = {3.0f, 1.0f, -2.0f};
  v->matrix.SetPosition(eye);
  ctx->BeginView(v);
  SkyManager_Get()->Update(5000);
  SkyManager_Get()->DrawLevels(v);
  sunAt[0] = Sky_Sun()->screen[0];
  sunAt[1] = Sky_Sun()->screen[1];
  if (occlude) {
    // Halfway to the sun, square to its direction: a quad well over the disc.
    const Vec3 d = Sky_Sun()->position * 0.5f;
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    const Vec3 side{d.z / len * 2.0f, 0.0f, -d.x / len * 2.0f}, up{0.0f, 2.0f, 0.0f};
    const Vec3 c{eye[0] + d.x, eye[1] + d.y, eye[2] + d.z};
    const Vec3 quad[4] = {c - side - up, c + side - up, c + side + up, c - side + up};
    Prim_DrawQuad(quad, 0xFF202020u);
  }
  Sky_DrawSunFlare(v);
  ctx->EndView();
  std::vector<uint16_t> px(640 * 480);
  EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
  delete v;
  FlareTable_Free();
  Sky_Free();
  LightFlares_Free();
  return px;
}

// Where the sample sky's sun lands on the SunFrame view, by hand: the dome
// point over (60, 80) is 75 - 0.0004 x (60^2 + 80^2) = 71 high, so the sun
// lies along (60, 71, 80) from the eye; that direction in the view's right,
// up and forward rows, on a 90 degree field over 640 x 480.
void ExpectedSunPixel(float* x, float* y) {
  const double a = 0.08 * 6.283185307179586, b = 0.05 * 6.283185307179586;
  const double f[3] = {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)};
  const double r[3] = {std::cos(a), 0.0, -std::sin(a)};
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  const double d[3] = {60.0, 75.0 - 0.0004 * (60.0 * 60.0 + 80.0 * 80.0), 80.0};
  auto dot = [&](const double* v) { return v[0] * d[0] + v[1] * d[1] + v[2] * d[2]; };
  *x = static_cast<float>(320.0 + 320.0 * dot(r) / dot(f));
  *y = static_cast<float>(240.0 - 320.0 * dot(u) / dot(f));
}

// A frame of the sample sky alone: blue dome above, the green foot of the
// horizon band below it, the sky's sun disc up and to the right where the
// sun's dome point projects, and a lens flare beyond the screen centre on
// the line through the sun.
TEST_F(SkyFiles, SkyOnlyFrameOnSoftPutsTheSunAndItsFlareWhereTheyProject) {
  OpenContext("!soft");
  WriteSunSky(dir_.path());
  GfxCaps_Get().readbackUsable = 1;
  gGameSetup.lensFlare = 1;
  float sunAt[2];
  const std::vector<uint16_t> px = SunFrame(ctx_.get(), false, sunAt);
  gGameSetup.lensFlare = 0;
  const std::vector<uint16_t> unflared = SunFrame(ctx_.get(), false, sunAt);
  float noSunAt[2];
  const std::vector<uint16_t> sunless = SunFrame(ctx_.get(), false, noSunAt, false);
  const Rgb565 top(px[2 * 640 + 320]);  // the dome's blue at the top
  EXPECT_GT(top.b, 150);
  EXPECT_GT(top.b, top.r + 40);
  int green = 0;
  for (uint16_t p : px) {
    const Rgb565 c(p);
    if (c.g > c.r + 20 && c.g > c.b + 20) ++green;
  }
  EXPECT_GT(green, 640 * 4);  // the band's foot across the view
  // The disc where the sun projects, to the right and above the middle;
  // the sky's own screen point agrees.
  float sunX = 0, sunY = 0;
  ExpectedSunPixel(&sunX, &sunY);
  EXPECT_NEAR(sunAt[0], sunX, 0.5f);
  EXPECT_NEAR(sunAt[1], sunY, 0.5f);
  float x = 0, y = 0;
  ASSERT_TRUE(Centroid(unflared, sunless, &Differs, 400, &x, &y));
  EXPECT_NEAR(x, sunX, 1.5f);
  EXPECT_NEAR(y, sunY, 1.5f);
  EXPECT_GT(x, 340.0f);
  EXPECT_LT(y, 220.0f);
  // The disc adds the texture's pale yellow (255, 240, 176) to the sky
  // under it, each channel capped at the 16-bit frame's top.
  const size_t middle = static_cast<size_t>(std::lround(sunY)) * 640 + static_cast<size_t>(std::lround(sunX));
  const Rgb565 disc(unflared[middle]), under(sunless[middle]);
  EXPECT_NEAR(disc.r, std::min(248, under.r + 255), 8);
  EXPECT_NEAR(disc.g, std::min(252, under.g + 240), 4);
  EXPECT_NEAR(disc.b, std::min(248, under.b + 176), 8);
  // The flare at -0.75 of the way from the centre to the sun.
  ASSERT_TRUE(Centroid(px, unflared, &Differs, 400, &x, &y));
  EXPECT_NEAR(x, 320.0f - 0.75f * (sunX - 320.0f), 1.5f);
  EXPECT_NEAR(y, 240.0f - 0.75f * (sunY - 240.0f), 1.5f);
  // The same frame again, pixel for pixel.
  gGameSetup.lensFlare = 1;
  EXPECT_EQ(SunFrame(ctx_.get(), false, sunAt), px);
}

// With the sun hidden behind the world the flares go out; without the read
// back, or with the lens flares switched off, there are none either.
TEST_F(SkyFiles, LensFlaresOnlyWhileTheSunIsSeenAndReadBack) {
  OpenContext("!soft");
  WriteSunSky(dir_.path());
  struct Case {
    bool occlude;
    int32_t readback, lensFlare;
    bool flare;
  };
  for (const Case& c : {Case{false, 1, 1, true}, Case{true, 1, 1, false}, Case{false, 0, 1, false},
                        Case{false, 1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.occlude << " " << c.readback << " " << c.lensFlare);
    GfxCaps_Get().readbackUsable = c.readback;
    gGameSetup.lensFlare = c.lensFlare;
    float sunAt[2], x, y;
    const std::vector<uint16_t> px = SunFrame(ctx_.get(), c.occlude, sunAt);
    gGameSetup.lensFlare = 0;
    const std::vector<uint16_t> unflared = SunFrame(ctx_.get(), c.occlude, sunAt);
    EXPECT_EQ(Centroid(px, unflared, &Differs, 1, &x, &y), c.flare);
  }
}


// A sky of one flat dome (the maps of its two states one colour each) and
// no horizon band, clearing to `clear`, with the given blend and rain along
// the whole track.
struct FlatSky {
  uint32_t map0, map1;
  float blend;
  float clear[3];
  float rain;
};
void WriteFlatSky(const std::filesystem::path& dir, const std::string& name, const FlatSky& k) {
  const std::vector<SkyImage> maps = {SkyWriter_ColourMap("map0", k.map0), SkyWriter_ColourMap("map1", k.map1)};
  ASSERT_TRUE(TOOLS_savebytes((dir / "Sky" / (name + ".fsh")).string(), SkyWriter_Bank(maps)));
  SkyBasicState s0, s1;
  s0.map = "map0";
  s1.map = "map1";
  const std::string text = SkyWriter_BasicBlock("all", "basic", "dome", s0, s1);
  ASSERT_TRUE(
      TOOLS_savebytes((dir / "Sky" / (name + ".txt")).string(), std::vector<uint8_t>(text.begin(), text.end())));
  SkyConfig c;
  SkyConfig_Defaults(&c);
  SkyWriter_SetBackground(&c, 0, true, false, k.clear, k.clear);
  SkyWriter_SetBlend(&c, {{0, k.blend}, {4, k.blend}});
  SkyWriter_SetAtmosphere(&c, {{0, 0, 0, 0, 0, k.rain, 0, 0}, {4, 0, 0, 0, 0, k.rain, 0, 0}});
  ASSERT_TRUE(TOOLS_savebytes((dir / "Sky" / (name + ".bin")).string(), SkyWriter_Build(c)));
}

// The dome shows its two maps mixed by the track's blend value: a quarter of
// the way from (200, 100, 0) to (0, 100, 200) is (150, 100, 50), read at
// probes across the upper half of the view; below the dome's rim the view
// keeps the file's clear colour.
TEST_F(SkyFiles, TheDomeShowsItsMapsMixedByTheBlendValue) {
  OpenContext("!soft");
  WriteFlatSky(dir_.path(), "mix", FlatSky{0xFFC86400u, 0xFF0064C8u, 0.25f, {255, 0, 255}, 0.0f});
  Sky_Create("mix", false);
  ASSERT_EQ(SkyManager_Get()->LevelCount(), 2);
  EXPECT_EQ(Sky_ClearColour(), 0xFFFF00FFu);
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, Sky_ClearColour(), 1, 100);
  v->skyMode = 2;
  Aim(v, 0.0f, 0.1f);
  ctx_->BeginView(v);
  SkyManager_Get()->Update(5000);
  SkyManager_Get()->DrawLevels(v);
  ctx_->EndView();
  std::vector<uint16_t> px(640 * 480);
  ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
  delete v;
  int probes = 0;
  for (int y = 10; y < 240; y += 23)
    for (int x = 16; x < 640; x += 61) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const Rgb565 c(px[static_cast<size_t>(y * 640 + x)]);
      EXPECT_NEAR(c.r, 150, 8);
      EXPECT_NEAR(c.g, 100, 4);
      EXPECT_NEAR(c.b, 50, 8);
      ++probes;
    }
  EXPECT_GT(probes, 90);
}

// A wet night: a dark sky whose track rains 0.8 everywhere, and the rain
// drawn over it as the race's main view does, against the same rain under
// a day sky.  The rain takes its amount from the sky (0.8 x 140 drops -
// 0.5, rounded: 112); each drop's triangle, projected by hand from its
// seeded position, is white, the sky elsewhere keeps the file's colour, and
// the night frame's brightness is the model's: well under the day's.
TEST_F(SkyFiles, AWetNightShowsRainStreaksOverADarkSky) {
  OpenContext("!soft");
  struct Case {
    const char* name;
    uint32_t sky;  // the dome's colour, and the clear colour too
  };
  double mean[2] = {0, 0}, modelLow[2] = {0, 0}, modelHigh[2] = {0, 0};
  int c = 0;
  for (const Case& k : {Case{"night", 0xFF081020u}, Case{"day", 0xFF88B8F0u}}) {
    SCOPED_TRACE(k.name);
    const float rgb[3] = {static_cast<float>((k.sky >> 16) & 0xFF), static_cast<float>((k.sky >> 8) & 0xFF),
                          static_cast<float>(k.sky & 0xFF)};
    WriteFlatSky(dir_.path(), k.name, FlatSky{k.sky, k.sky, 0.0f, {rgb[0], rgb[1], rgb[2]}, 0.8f});
    Sky_Create(k.name, false);
    GfxOptions_Get().weatherDrops = 140;
    MATH_srand(3);
    RenderRandom_Seed(3);
    WeatherSky_UseSky();
    Weather_Create();
    Weather_TrackLoaded();
    GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, Sky_ClearColour(), 0.15f, 700);
    v->skyMode = 2;
    Aim(v, 0.0f, 0.0f);
    ctx_->BeginView(v);
    SkyManager_Get()->Update(5000);
    SkyManager_Get()->DrawLevels(v);
    gRace.tick = 1;
    Weather_Draw(v);
    ctx_->EndView();
    std::vector<uint16_t> px(640 * 480);
    ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    const PrecipField& rain = *Weather_Rain();
    ASSERT_EQ(rain.Live(), 112);
    weather_probe::Coverage cover;
    for (int32_t i = 0; i < rain.Live(); ++i) {
      if (!rain.Active(i)) continue;
      weather_probe::ScreenPoint t[3];
      weather_probe::DropTriangle(v->matrix.b, PrecipParams_Rain().width, PrecipParams_Rain().height,
                                  rain.Position(i), i, t);
      weather_probe::AddTriangle(t, 1.5f, &cover);
    }
    delete v;
    Weather_Free();
    Sky_Free();  // as a race ends: the next sky loads its own bank
    gRace.tick = 0;
    ASSERT_GT(cover.coreCount, 400);
    const uint16_t skyPixel = weather_probe::Pack565(k.sky);
    int coreNotWhite = 0, awayNotSky = 0;
    for (size_t p = 0; p < px.size(); ++p) {
      coreNotWhite += cover.core[p] && px[p] != 0xFFFF;
      awayNotSky += !cover.halo[p] && px[p] != skyPixel;
      // The model's bounds: white inside, the sky away, either near an edge.
      const double sky = weather_probe::Brightness(skyPixel), white = weather_probe::Brightness(0xFFFF);
      modelLow[c] += cover.core[p] ? white : sky;
      modelHigh[c] += cover.halo[p] ? white : sky;
    }
    EXPECT_EQ(coreNotWhite, 0) << "of " << cover.coreCount << " pixels well inside a drop";
    EXPECT_EQ(awayNotSky, 0);
    mean[c] = weather_probe::MeanBrightness(px);
    modelLow[c] /= static_cast<double>(px.size());
    modelHigh[c] /= static_cast<double>(px.size());
    EXPECT_GE(mean[c], modelLow[c]);
    EXPECT_LE(mean[c], modelHigh[c]);
    ++c;
  }
  // The night's streaks lift it above its sky's (8, 16, 32) but it stays
  // well under the day.
  EXPECT_GT(mean[0], weather_probe::Brightness(weather_probe::Pack565(0xFF081020u)) + 2.0);
  EXPECT_LT(mean[0], 0.3 * mean[1]);
}

}  // namespace
