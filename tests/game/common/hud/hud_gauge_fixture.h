// A HUD for gauge tests: the layout store over the default files in a
// temporary folder, a sparse "hud.loc" whose text n reads "T<n>", the
// placeholder sheets and fonts, a 640x480 display, a recording batcher sink
// and up to four cars in the race's lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_overlay.h"
#include "game/common/render/prim_draw.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/hud_gauge_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/loc_writer.h"

namespace gauge_test {

// One recorded primitive, and kind decides which fields carry data. A quad has 16 floats in xyzw
// (four per corner), 8 in uv and 4 colours; a text has one colour plus text, x and y; a line has 8
// floats and 2 colours.
struct Drawn {
  std::string kind;  // "quad", "text", "line"
  std::vector<float> xyzw, uv;
  std::vector<uint32_t> colours;
  Texture* texture = nullptr;
  std::string text;
  float x = 0, y = 0;
};

// Copies the arrays it is handed into its own records, so a test can still inspect them after the
// flush that produced them.
class Recorder : public HudBatchSink {
 public:
  void Quads(const float* xyzw, const uint32_t* c, const float* uv, int32_t n, Texture* t) override {
    for (int32_t q = 0; q < n; ++q) {
      Drawn d;
      d.kind = "quad";
      // The arrays hold n quads back to back: quad 2 starts at xyzw[32], uv[16] and c[8].
      d.xyzw.assign(xyzw + 16 * q, xyzw + 16 * q + 16);
      d.uv.assign(uv + 8 * q, uv + 8 * q + 8);
      d.colours.assign(c + 4 * q, c + 4 * q + 4);
      d.texture = t;
      drawn.push_back(d);
    }
  }
  void Text(TextFont*, const char* text, uint32_t colour, float x, float y, float, float) override {
    Drawn d;
    d.kind = "text";
    d.text = text;
    d.colours = {colour};
    d.x = x;
    d.y = y;
    drawn.push_back(d);
  }
  void Line(const float* p0, uint32_t c0, const float* p1, uint32_t c1) override {
    Drawn d;
    d.kind = "line";
    d.xyzw.assign(p0, p0 + 4);
    // The end point follows the start point, so its x is xyzw[4].
    d.xyzw.insert(d.xyzw.end(), p1, p1 + 4);
    d.colours = {c0, c1};
    drawn.push_back(d);
  }
  std::vector<Drawn> drawn;
};

// Globals because the plain functions below read them; SetUp resets both for each test.
inline int32_t gFrames = 0;
inline bool gReplayFlag = false;
inline int32_t Frames() { return gFrames; }
// Must agree with the size Open passes to HudLayout_Acquire.
inline void Display(int32_t* w, int32_t* h) { *w = 640, *h = 480; }
inline bool Replay() { return gReplayFlag; }
inline bool NoSpace() { return false; }

constexpr int kCars = 4;

// Base must supply SetUp and TearDown, which run first and last around this fixture's own.
template <class Base>
class GaugeTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    MEM_initramsize(32u << 20);  // the HUD's sheets load into the memory pools
    // Taken before the block is cleared, so TearDown can put back the global setup whatever a test
    // changed.
    saved_ = gGameSetup;
    GameSetup_ClearBlock();
    std::filesystem::create_directories(tmp_ / "hud");
    std::filesystem::create_directories(tmp_ / "save");
    DataPaths_SetRoots(tmp_.slash().c_str(), "");
    std::string lines;
    for (int i = 0; i < 49; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 28) lines += "hud/";
      if (i == kInstallPathSave) lines += (tmp_ / "save").string() + "/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    LocWriter loc(true);
    std::vector<std::string> texts;
    for (int id : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 18144, 18145, 18146, 18172, 18191,
                   18192}) {
      // Reads texts.size() before the push, so the id is paired with the index its text is about
      // to take: 10 gets 0, 24 gets 14 and 18144 gets 15.
      loc.AddId(static_cast<uint16_t>(id), static_cast<uint16_t>(texts.size()));
      texts.push_back("T" + std::to_string(id));
    }
    loc.AddLanguage(texts);
    ASSERT_TRUE(loc.WriteFile((tmp_ / "hud" / "hud.loc").string()));
    ASSERT_TRUE(HudGaugeWriter_WriteFolder((tmp_ / "hud").string()));
    // Held in memory until Open writes them, which lets a test edit the records first.
    files_ = HudWriter_Templates();
    HudOverlayEnv env;
    env.frames = Frames;
    env.displaySize = Display;
    env.replay = Replay;
    env.spaceDown = NoSpace;
    HudOverlay_SetEnv(env);
    gFrames = 100;
    gReplayFlag = false;
    HudBatch_SetSink(&sink_);
    HudBatch_Init();
    // Drops primitives left from earlier, so a test counts its own.
    Prim_TakeDrawn();
    gCarLists = CarLists{};
    for (int i = 0; i < kCars; ++i) {
      cars_[i] = Car_tObj{};
      setups_[i] = GameSetupCar{};
      cars_[i].setup = &setups_[i];
      cars_[i].carNumber = i;
      cars_[i].kind = kCarRacer;
      cars_[i].active = 1;
      cars_[i].gear = 2;
      cars_[i].race.place = i + 1;
      // Both lists point at the same cars, so a test that changes a car's kind still finds it
      // among the racers.
      gCarLists.all[i] = &cars_[i];
      gCarLists.racers[i] = &cars_[i];
    }
    gCarLists.allCount = gCarLists.racerCount = kCars;
    gGameSetup.localCar = 0;
    gGameSetup.numLaps = 3;
    gRace.tick = 500;
    testing_support::clear_errors();
  }
  void TearDown() override {
    HGraphicVisual::ResetTextureIds();
    // Shut down while the recorder is still attached; it is detached next because it dies with the
    // fixture.
    HudBatch_Shutdown();
    HudBatch_SetSink(nullptr);
    while (HudLayout_References() > 0) HudLayout_Release();
    HudLayout_SetQueries(nullptr, nullptr);
    HudOverlay_SetEnv(HudOverlayEnv{});
    HudGauge_SetReducedLook(false);
    Prim_TakeDrawn();
    // The lists point into cars_, so they are emptied before the fixture goes away.
    gCarLists = CarLists{};
    gRace.tick = 0;
    gGameSetup = saved_;
    InstallPaths_Free();
    DataPaths_Shutdown();
    MEM_shutdown();
    Base::TearDown();
  }
  // Writes the layout files (after a test changed files_) and opens the
  // layout store with the HUD shown.
  void Open() {
    // A failed assertion returns from Open only, and the calling test carries on without a layout.
    ASSERT_TRUE(HudWriter_Write(files_, (tmp_ / "save" / "XXhud1XX.hud").string(),
                                (tmp_ / "save" / "XXhud2XX.hud").string()));
    HudLayout_Acquire("", 0, 640, 480);
    HudLayout_ShowHud();
  }
  // Flushes the batcher; what was drawn since the last call.
  std::vector<Drawn> Flush() {
    // Primitives counted through Prim_TakeDrawn are not part of this result; tests fetch those
    // separately.
    HudBatch_Flush();
    std::vector<Drawn> out;
    out.swap(sink_.drawn);
    return out;
  }
  static std::vector<std::string> Texts(const std::vector<Drawn>& d) {
    std::vector<std::string> out;
    for (const Drawn& x : d)
      if (x.kind == "text") out.push_back(x.text);
    return out;
  }
  // Returns the first match or null. The pointer refers into d, so the caller must keep that
  // vector alive.
  static const Drawn* FindText(const std::vector<Drawn>& d, const std::string& t) {
    for (const Drawn& x : d)
      if (x.kind == "text" && x.text == t) return &x;
    return nullptr;
  }
  static int Count(const std::vector<Drawn>& d, const std::string& kind) {
    int n = 0;
    // The comparison adds 1 or 0; an unknown kind simply counts 0.
    for (const Drawn& x : d) n += x.kind == kind;
    return n;
  }

  testing_support::TempDir tmp_{"hudgauge"};
  HudFiles files_;
  Recorder sink_;
  GameSetupBlock saved_;
  Car_tObj cars_[kCars];
  GameSetupCar setups_[kCars];
};

using GaugeTest = GaugeTestOn<testing::Test>;

}  // namespace gauge_test
