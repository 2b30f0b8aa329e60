// Graphics start-up: the driver name and display device from the setup key
// DRIVER or the registry, the setup mode keys, and the start-up results.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/cpu.h"
#include "kiln/cmn/fastmem.h"
#include "tests/common/env_word.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "kiln/pc/regstore.h"
#include "library/bmgl2/include/material.h"
#include "tests/drivers/driver_fixture.h"

namespace {

const char kOwnKey[] = "SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo";

class StartUp : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    root_ = dir_ + "/registry";
    std::filesystem::create_directories(root_);
    REGSTORE_setroot(root_.c_str());
    GameSetup_Init();
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    MEM_initramsize(32u << 20);
  }
  void TearDown() override {
    Render_Shutdown();
    GfxOptions_Reset();
    REGSTORE_setroot(nullptr);
    GameSetup_Shutdown();
    DriverTest::TearDown();
    MEM_shutdown();
  }
  void Registry(const char* driver, uint32_t device) {
    RegStoreKey* key = REGSTORE_createkey(kOwnKey);
    ASSERT_NE(key, nullptr);
    REGSTORE_setvalue(key, "Quarry Driver", REGSTORE_STRING, driver,
                      static_cast<uint32_t>(std::strlen(driver) + 1));
    REGSTORE_setvalue(key, "D3D Device", REGSTORE_DWORD, &device, 4);
    REGSTORE_closekey(key);
  }
  void Setup(const char* driver, int32_t width, int32_t height, int32_t depth, int32_t device) {
    std::memset(gGameSetup.driver, 0, sizeof gGameSetup.driver);
    std::strncpy(gGameSetup.driver, driver, sizeof gGameSetup.driver - 1);
    gGameSetup.width = width;
    gGameSetup.height = height;
    gGameSetup.depth = depth;
    gGameSetup.renderDevice = device;
  }
  std::string root_;
};

TEST_F(StartUp, RegistryDxWithDeviceTwoOpensDx7zOnTwo) {
  Registry("dx", 2);
  Setup("registry", 640, 480, 16, 0);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  EXPECT_EQ(Render_DriverName(), "dx7z");
  EXPECT_EQ(DisplayDevice_DeviceIndex(), 2);
  EXPECT_TRUE(Render_DisplayOpen());
}

TEST_F(StartUp, OtherRegistryNamesGetAZOnDeviceZero) {
  Registry("recordonly", 2);
  Setup("registry", 640, 480, 16, 3);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  EXPECT_EQ(Render_DriverName(), "recordonlyz");
  EXPECT_EQ(DisplayDevice_DeviceIndex(), 0);
}

TEST_F(StartUp, DriverKeyWithWidthHeightAndRenderDevice) {
  Setup("record", 800, 600, 16, 0);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  EXPECT_EQ(Render_DriverName(), "record");
  EXPECT_EQ(GameDisplayMode_Get().width, 800);
  EXPECT_EQ(GameDisplayMode_Get().height, 600);
  // WIDTH 0 keeps the mode found at open.
  Render_Shutdown();
  QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
  GRAPH_setbackend(HEADLESS_window());
  Setup("record", 0, 0, 16, 0);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  EXPECT_EQ(GameDisplayMode_Get().mode, 1);
  EXPECT_EQ(GameDisplayMode_Get().width, 640);
}

TEST_F(StartUp, FailuresReturnTheirExitCodes) {
  Registry("", 0);
  Setup("registry", 640, 480, 16, 0);
  EXPECT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpNoDriver);
  EXPECT_EQ(Render_StartUpExitCode(kRenderStartUpNoDriver), 1);
  Setup("nosuchdrv", 640, 480, 16, 0);
  EXPECT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpDisplay);
  EXPECT_FALSE(Render_DisplayOpen());
  EXPECT_EQ(Render_StartUpExitCode(kRenderStartUpDisplay), 1);
  EXPECT_EQ(Render_StartUpExitCode(kRenderStartUpDepth), 0);
}

// The texture pool is made on first use after start-up; shutting graphics
// down gives it back, so a program that starts its memory again afterwards
// (as a second run in one process does) can still make textures.
TEST_F(StartUp, ShutdownGivesBackTheTexturePool) {
  Setup("record", 640, 480, 16, 0);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  DtexTexture* before = DTEX_create(64, 64, 6, 0, 0, "before");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(DTEX_texturecount(), 1);
  Render_Shutdown();
  EXPECT_EQ(DTEX_texturecount(), 0);
  MEM_shutdown();
  MEM_initramsize(32u << 20);
  testing_support::clear_errors();
  DtexTexture* after = DTEX_create(64, 64, 6, 0, 0, "after");
  EXPECT_NE(after, nullptr);
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
  DTEX_shutdown();
}

// Start-up hooks the 3D library into the display devices; shutdown takes
// the hooks away, so a display opened later (a driver check, a second run)
// talks to the driver alone and not to a render state that is gone.
TEST_F(StartUp, ShutdownTakesTheDisplayHooksAway) {
  Setup("record", 640, 480, 16, 0);
  ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
  EXPECT_NE(DisplayDevice_Library(), nullptr);
  Render_Shutdown();
  EXPECT_EQ(DisplayDevice_Library(), nullptr);
}

// Start-up puts the game's layer factory in the 3D library's list; a list
// reset since (tests reset it between them) gets it again at the next
// start-up.
TEST_F(StartUp, EachStartUpFindsTheGameLayersInTheFactoryList) {
  Setup("record", 640, 480, 16, 0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    if (run == 2) BMGL::Layer::ResetFactories();
    ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
    EXPECT_TRUE(BMGL::Layer::HasFactory(GameLayerFactory));
    BMGL::Layer* layer = BMGL::Layer::Create(kLayerFalseSort1, 0, 0);
    EXPECT_NE(layer, nullptr);
    delete layer;
    Render_Shutdown();
  }
}

// The first start-up of a run detects the processor: its flags choose the
// tuned copy, fill and blit routines (SSE left off by the game), and the
// feature overrides in the environment take effect.
TEST_F(StartUp, FirstStartUpDetectsTheProcessorAndChoosesTheTunedRoutines) {
  if (!CPU_hascpuid()) GTEST_SKIP() << "no processor identification here";
  Setup("record", 640, 480, 16, 0);
  const struct {
    const char* ismmx;
    int32_t mmx;
  } cases[] = {{nullptr, 1}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ismmx ? c.ismmx : "detected");
    std::unique_ptr<testing_support::EnvWord> word;
    if (c.ismmx) word = std::make_unique<testing_support::EnvWord>("ISMMX", c.ismmx);
    CPU_clear();
    BLIT_setvariant(0);
    GfxMachine_Get() = GfxMachine{};  // nothing measured yet: the program's first start-up
    ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), kRenderStartUpOk);
    uint32_t r[4];
    CPU_cpuid(r, 1);
    const int32_t hasMmx = (r[2] >> 23) & 1;
    EXPECT_EQ(CPU_info().mmx.load(), c.mmx && hasMmx);
    EXPECT_EQ(CPU_info().kni.load(), 0);
    EXPECT_GT(GfxMachine_Get().clockHz, 0);
    EXPECT_EQ(MEM_copyroutine() == &memcopy_mmx, c.mmx && hasMmx);
    EXPECT_EQ(MEM_fillroutine() == &memfill_mmx, c.mmx && hasMmx);
    EXPECT_EQ(BLIT_variant(), c.mmx && hasMmx ? 3 : 0);
    Render_Shutdown();
  }
  CPU_clear();
  BLIT_setvariant(-1);
}

}  // namespace
