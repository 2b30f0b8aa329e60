#include "frontend/common/accessors/fe_dataarea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/app/fe_application.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/net/tcp.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_accessor_fixture.h"

namespace {

// The driver's float states as the areas send them.
std::vector<std::pair<uint32_t, float>> gFloatStates;
int32_t RecordFloatState(uint32_t state, quarry_value value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  float f;
  std::memcpy(&f, &bits, 4);
  gFloatStates.emplace_back(state, f);
  return 1;
}

class DataAreaTest : public fe_accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    // A 300 MHz machine with 40 MB and no free texture memory: car detail 0,
    // effects 1, view distance 1, texture detail 0, sky 1, audio quality 2.
    GfxOptions_Reset();
    GfxMachine_Get() = {300000000, 40LL << 20};
    gFloatStates.clear();
    saved_ = QUARRY_entries().setstatef;
    QUARRY_entries().setstatef = &RecordFloatState;
    AppTrace_Enable(true);
    AppTrace_Take();
  }
  void TearDown() override {
    FEDataAreaRegistry_DestroyAll();
    AppTrace_Take();
    AppTrace_Enable(false);
    QUARRY_entries().setstatef = saved_;
    GfxOptions_Reset();
    AccessorTest::TearDown();
  }
  static FEPositionableAccessor* Find(const char* name) {
    return AccessorRegistry_FindAs<FEPositionableAccessor>(name);
  }
  quarry_setstate_fn saved_ = nullptr;
};

TEST_F(DataAreaTest, AreasWalkFromTheLastRegisteredAndLeaveNoAccessorBehind) {
  FEDataAreaRegistry_CreateAll();
  FEDataAreaRegistry_PullAll();
  FEDataAreaRegistry_DestroyAll();
  EXPECT_EQ(AccessorRegistry_Count(), 0u);
  const std::vector<std::string> areas = {"Controller Variables",  "Factory Driver Data Area", "Comms Data Area",
                                          "Test Variables",        "Tourny Sim Data Area",  "Track Data Area",
                                          "Car Setup Info",
                                          "CarDA",                 "Test Variables",        "User List Data Area",
                                          "Graphics Variables",    "Game Options Data Area",
                                          "Display Variables",     "Camera Screen Variables",
                                          "Audio Data Area"};
  std::vector<std::string> expected;
  for (const char* step : {"create", "pull", "destroy"})
    for (const std::string& a : areas) expected.push_back(a + " " + step);
  std::vector<std::string> trace;
  for (const std::string& t : AppTrace_Take())
    if (t.size() > 5 && (t.ends_with(" create") || t.ends_with(" pull") || t.ends_with(" destroy")))
      trace.push_back(t);
  EXPECT_EQ(trace, expected);
  // The documented registration order, the later areas marked as not built.
  const auto& table = FEDataAreaRegistry_Table();
  ASSERT_EQ(table.size(), 16u);
  EXPECT_STREQ(table[0].displayName, "Audio Data Area");
  EXPECT_STREQ(table[7].displayName, "CarDA");
  EXPECT_STREQ(table[15].displayName, "Controller Variables");
}

// Each row: name, setup key code, index right after creation, network mode.
TEST_F(DataAreaTest, AccessorsStartWithTheirKeysAndIndexes) {
  FEDataAreaRegistry_CreateAll();
  struct Row {
    const char* name;
    int32_t key;
    int32_t index;
    int32_t mode;
  };
  const Row rows[] = {
      {"Audio.MusicLevel", 55, 127, 0},     {"Audio.Mode", 54, 0, 0},
      {"Audio.Quality", 53, 2, 0},          {"CDPlayer.Options", 67, 0, 0},
      {"Camera.Current", 0, 0, 0},          {"Camera.3", 0, 2, 0},
      {"Camera.4", 0, 3, 0},                {"Display.Speedometer", 92, 1, 0},
      {"Display.RearView", 103, 0, 0},      {"Display.Translucency", 102, 0, 0},
      {"Game.NumOpponents", 0, 4, 2},       {"Game.NumKOOpponents", 0, 3, 2},
      {"Game.GameType", 0, 0, 0},           {"Game.Damage", 0, 1, 0},
      {"Game.Difficutly", 0, 1, 0},         {"Graphics.WideScreen", 68, 0, 0},
      {"Graphics.CarChrome", 69, 0, 0},     {"Graphics.Specular", 72, 0, 0},
      {"Graphics.CarDetail", 70, 0, 0},
      {"Graphics.SpecialFX", 71, 1, 0},     {"Graphics.ViewDistance", 74, 1, 0},
      {"Graphics.LensFlare", 76, 1, 0},     {"Graphics.TextureDetail", 79, 0, 0},
      {"Graphics.SkyRendering", 84, 1, 0},  {"Graphics.GammaCorrection", 77, 100, 0},
      {"ANINTEGER", 0, 7, 0},               {"ABOOL", 0, 0, 0},
      {"Test.Windowed", 65, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FEPositionableAccessor* a = Find(r.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetSetupKeyCode(), r.key);
    EXPECT_EQ(a->GetIndex(), r.index);
    EXPECT_EQ(a->GetNetworkMode(), r.mode);
  }
  for (const char* text : {"UserList.NameInput", "ANOTHER"})
    EXPECT_NE(AccessorRegistry_FindAs<FEStringAccessor>(text), nullptr) << text;
  EXPECT_NE(AccessorRegistry_FindAs<FESpecialUserListCharVectAccessor>("UserList.UserList"), nullptr);
  EXPECT_NE(AccessorRegistry_FindAs<FEScreenResolutionAccessor>("Graphics.Resolutions"), nullptr);
  // The chrome and detail levels and the sun's highlight reach the set-up
  // block as they are set.
  Find("Graphics.CarChrome")->SetIndex(2);
  Find("Graphics.CarDetail")->SetIndex(1);
  Find("Graphics.Specular")->SetIndex(1);
  EXPECT_EQ(gGameSetup.carChrome, 2);
  EXPECT_EQ(gGameSetup.carDetail, 1);
  EXPECT_EQ(gGameSetup.specular, 1);
  Find("Graphics.Specular")->SetIndex(0);
  EXPECT_EQ(gGameSetup.specular, 0);
}

TEST_F(DataAreaTest, GammaGoesToTheDriverScaledWithAFloor) {
  const struct {
    int32_t value;
    float gamma;
  } rows[] = {{10, 0.25f}, {0, 0.25f}, {25, 0.25f}, {26, 0.26f}, {100, 1.0f}, {400, 4.0f}};
  for (const auto& r : rows) EXPECT_FLOAT_EQ(FEdaGraphics_GammaFor(r.value), r.gamma) << r.value;
  gGameSetup.gammaCorrection = 0;
  FEDataAreaRegistry_CreateAll();
  std::vector<float> sent;
  for (const auto& [state, value] : gFloatStates)
    if (state == uint32_t(QS_BRIGHTNESS)) sent.push_back(value);
  // Sent when the accessor is made, and again as the renderer applies its
  // options for the car levels: always the accessor's 100.
  ASSERT_FALSE(sent.empty());
  for (float g : sent) EXPECT_FLOAT_EQ(g, 1.0f);
  EXPECT_EQ(gGameSetup.gammaCorrection, 100);
}

// Quality 3 is audio off: a reconfiguration to it tears nothing up that a
// test would need, and leaves its mark in the set-up block.
TEST_F(DataAreaTest, AudioQualityReconfiguresOnlyInARunningFrontendOutsideTheRace) {
  struct Row {
    bool app;
    int32_t inRace;
    bool reconfigured;
  } rows[] = {{false, 0, false}, {true, 0, true}, {true, 1, false}, {true, 2, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "app " << r.app << " in race " << r.inRace);
    FEApplication app;
    if (r.app) app.BeginForTest(r.inRace);
    // Creation sets the machine's default (2): already applied, so the
    // library is not started.
    AudioCmn_State().appliedQuality = 2;
    AudioCmn_State().appliedMusicBuffer = 262144;
    FEDataAreaRegistry_CreateAll();
    EXPECT_EQ(Find("Audio.Quality")->GetIndex(), 2);
    AudioCmn_State().appliedQuality = 0;
    gGameSetup.audioQuality = 0;
    Find("Audio.Quality")->SetIndex(3);
    EXPECT_EQ(AudioCmn_State().appliedQuality, r.reconfigured ? 3 : 0);
    EXPECT_EQ(gGameSetup.audioQuality, r.reconfigured ? 3 : 0);
    FEDataAreaRegistry_DestroyAll();
    if (r.app) app.EndForTest();
  }
  AudioCmn_State().appliedQuality = 0;
  gGameSetup.audioOff = 0;
}

}  // namespace

// The direct-address page's "This machine" shows this machine's address
// before any game runs here (no server, no session), as others would type
// it to join.
TEST_F(DataAreaTest, ThisMachinesAddressShowsBeforeAnyGameRuns) {
  FEDataAreaRegistry_CreateAll();
  FEDataAreaRegistry_PullAll();
  auto* data = AccessorRegistry_Find("Comms.Data");
  ASSERT_NE(data, nullptr);
  for (const char* address : {"192.0.2.7", "198.51.100.20"}) {
    NET_setlocaladdress(address);
    EXPECT_EQ(std::string(data->GetField("MYIPADDRESS")), address);
  }
  NET_setlocaladdress(nullptr);
  EXPECT_FALSE(std::string(data->GetField("MYIPADDRESS")).empty());
  FEDataAreaRegistry_DestroyAll();
}
