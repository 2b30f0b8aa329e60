// A HUD folder and save folder with the text table, the default layout
// files and the sample pointer sheet, the display injected at 640x480,
// and cars of a race in the car lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_overlay.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/hud_writer.h"

// The folders, files and injected display (no gtest fixture of its own, so
// fixtures of other areas can hold one).
class HudFolder {
 public:
  void Make() {
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
    std::filesystem::create_directories(tmp_ / "hud");
    std::filesystem::create_directories(tmp_ / "save");
    DataPaths_SetRoots(tmp_.slash().c_str(), "");
    std::string lines;
    for (int i = 0; i < 49; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 28) lines += "hud/";
      if (i == kInstallPathSave) lines += "save/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    ASSERT_TRUE(HudWriter_WriteText((tmp_ / "hud" / "hud.loc").string()));
    const std::string save = (tmp_ / "save").string() + "/";
    ASSERT_TRUE(HudWriter_Write(HudWriter_Templates(), save + "XXhud1XX.hud", save + "XXhud2XX.hud"));
    ASSERT_TRUE(HudWriter_WritePointer((tmp_ / "hud" / "Pointer.fsh").string()));
    HudOverlayEnv env;
    env.displaySize = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
    env.frames = [] { return 0; };
    env.replay = [] { return false; };
    env.spaceDown = [] { return false; };
    HudOverlay_SetEnv(env);
    testing_support::clear_errors();
  }
  void Free() {
    HudOverlay_SetEnv(HudOverlayEnv{});
    FILESYS_shutdown();
    while (HudLayout_References() > 0) HudLayout_Release();
    InstallPaths_Free();
    DataPaths_Shutdown();
  }

  struct Image {
    int16_t x, y, w, h;
    uint32_t argb;
  };
  // A sheet of 32-bit images of one colour each at their positions.
  void WriteSheet(const std::string& name, const std::vector<Image>& images) {
    FshWriter w;
    for (const Image& im : images) {
      std::vector<uint8_t> px(static_cast<size_t>(im.w) * im.h * 4);
      for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = im.argb & 0xFF;
        px[i + 1] = (im.argb >> 8) & 0xFF;
        px[i + 2] = (im.argb >> 16) & 0xFF;
        px[i + 3] = im.argb >> 24;
      }
      FshShape& s = w.Add("img" + std::to_string(&im - images.data()), 0x7D, im.w, im.h, px);
      s.posx = im.x;
      s.posy = im.y;
    }
    ASSERT_TRUE(w.WriteFile((tmp_ / "hud" / (name + ".fsh")).string()));
  }

  testing_support::TempDir tmp_{"hudfolder"};
};

class HudFolderTest : public testing::Test, protected HudFolder {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    MEM_initramsize(32u << 20);
    Make();
  }
  void TearDown() override {
    Free();
    MEM_shutdown();
    gCarLists = CarLists{};
    gGameSetup = saved_;
  }

  // A racer with a set-up record, in car number order.
  Car_tObj* AddCar() {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->carNumber = static_cast<int32_t>(cars_.size()) - 1;
    c->setup = &gGameSetup.cars[c->carNumber];
    c->active = 1;
    gCarLists.all[gCarLists.allCount++] = c;
    gGameSetup.numCars = static_cast<int32_t>(cars_.size());
    return c;
  }

  std::vector<std::unique_ptr<Car_tObj>> cars_;
  GameSetupBlock saved_;
};
