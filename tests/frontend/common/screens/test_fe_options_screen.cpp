// The options page run by the frontend on the software driver: the
// command screen's gamma through the graphics area's accessor, the
// settings the in-race options disable, and going back (to the race from
// the in-race options).  Frames of the page are drawn by the application's
// own passes and probed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_hud_preview.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/screens/fe_options_screen.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_music.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/driver_backend.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_options_layout.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

int32_t g_ticks = 1000;
// A place inside the tabs' panels that no control of any tab covers.
constexpr FERT::Point kFree{300, 330};
int32_t Ticks() { return g_ticks; }

float Brightness() {
  const uint32_t bits = static_cast<uint32_t>(QUARRY_getstate(QS_BRIGHTNESS));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

FERT::Window* PanelScreen(FERT::Window* w, const char* name) {
  const int32_t i = w ? w->FindChild(name) : -1;
  auto* panel = i < 0 ? nullptr : dynamic_cast<FEPanel*>(w->GetChildAt(i));
  return panel ? panel->GetEmbeddedScreen() : nullptr;
}
FEControl* Child(FERT::Window* w, const char* name) { return FEPage_Child(w, name); }

class OptionsPageTest : public FEPageTest {
 protected:
  OptionsPageTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.drawList = o.heap = false;
    o.folders = FEPage_RunFolders();
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageArt | kFEPageText;
    o.clock = Ticks;
    o.now = &g_ticks;
    o.clearErrors = o.clearWarnings = false;
    return o;
  }
  void StartData() override {
    FEScreenOptions_ResetGamma();
    // A later Run with a last profile and no race since: the first page is
    // the one named.
    FEEntry_SetFirstRun(false);
    WriteLastProfile();
  }
  void StopData() override { FEEntry_SetFirstRun(true); }
  void StopLast() override { QUARRY_setstatef(QS_BRIGHTNESS, 1.0f); }

  // Steps run one after another, each on later frames until it answers
  // true; a watchdog leaves a run that does not get through them.
  int32_t Run(int32_t inRace) { return RunSteps("options", records_, inRace, 3000); }

  // The options page shown, its panels settled.
  static FEMenu* Settled(FEApplication* app) {
    FEMenu* top = app->GetTopScreen();
    if (!top || !top->IsShown() || top->GetLayoutName().find("/options.lay") == std::string::npos) return nullptr;
    return top;
  }
  static void ClickControl(FEApplication* app, const char* name) {
    FEMenu* top = app->GetTopScreen();
    const int32_t i = top->FindChild(name);
    ASSERT_GE(i, 0) << name;
    const FERT::Rect r = top->GetChildAt(i)->GetBounds();
    Click(app, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The page as the application draws it, into px_; with CORVANE_FRAME_DIR
  // set, also into <dir>/options<n>.tga, to be looked at.
  void Capture(FEApplication* app) {
    CapturePage(app->GetTopScreen());
    if (std::getenv("CORVANE_FRAME_DIR")) KeepFrame("options" + std::to_string(shots_++) + ".tga");
  }

  int32_t shots_ = 0;
  std::vector<uint32_t> records_ = {5, 6, 0};
};

// The graphics area's gamma reaches the driver as value x 0.01, never
// below 0.25, and the set-up block keeps the value; in the in-race options
// the back button returns to the race.
TEST_F(OptionsPageTest, GammaFromTheSliderValueThenBackToTheRace) {
  struct Row {
    int32_t value;
    float brightness;
  };
  const Row rows[] = {{24, 0.25f}, {60, 0.6f}, {25, 0.25f}, {150, 1.5f}};
  for (const Row& r : rows) {
    steps_.push_back([r](FEApplication* app) {
      if (!Settled(app)) return false;
      auto* gamma = AccessorRegistry_FindAs<FEIntAccessor>("Graphics.GammaCorrection");
      EXPECT_NE(gamma, nullptr);
      if (gamma) gamma->SetValue(r.value);
      return true;
    });
    steps_.push_back([r](FEApplication*) {
      EXPECT_FLOAT_EQ(Brightness(), r.brightness) << r.value;
      EXPECT_EQ(gGameSetup.gammaCorrection, r.value);
      return true;
    });
  }
  steps_.push_back([](FEApplication* app) {
    ClickControl(app, "ID_BACK");
    return true;
  });
  EXPECT_EQ(Run(1), 0);
  // Back to the race: the settings' records follow, the gamma's last value
  // among them ("GAMMACORRECTION", 77).
  bool gammaRecord = false;
  for (size_t i = 0; i + 1 < records_.size(); ++i)
    if (records_[i] == 77u && records_[i + 1] == 150u) gammaRecord = true;
  EXPECT_TRUE(gammaRecord);
}

// In the race the audio pull-downs and, on the display tab, the settings
// that need a restart are disabled; outside it they stay enabled (and the
// run ends by the quit question).
TEST_F(OptionsPageTest, InRaceDisablesRestartSettings) {
  struct Case {
    int32_t inRace;
    bool disabled;
  };
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.inRace);
    steps_.clear();
    next_ = 0;
    frames_ = 0;
    int32_t wait = 0;
    steps_.push_back([&, c](FEApplication* app) {
      FEMenu* top = Settled(app);
      FERT::Window* main = PanelScreen(PanelScreen(top, "ID_audio_panel"), "ID_MAINSCREENPANEL");
      if (!main || ++wait < 4) return false;
      for (const char* name : {"ID_AudioQualityPullDown", "ID_3dAudioPullDown"}) {
        FEControl* control = Child(main, name);
        EXPECT_NE(control, nullptr) << name;
        if (control) {
          EXPECT_EQ(control->IsDisabled(), c.disabled) << name;
        }
      }
      EXPECT_NE(Child(main, "ID_LEVEL1"), nullptr);
      EXPECT_FALSE(Child(main, "ID_LEVEL1")->IsDisabled());
            // The audio tray alone under the tabs: its fill where no control is.
      Capture(app);
      EXPECT_TRUE(Near(At(kFree.x, kFree.y), tools::kFEOptAudioFill & 0xFFFFFF)) << std::hex << At(kFree.x, kFree.y);
      // The third tab: the display page.
      Click(app, tools::kFEOptTabsX + 220 + 50, tools::kFEOptTabsY + 12);
      wait = 0;
      return true;
    });
    steps_.push_back([&, c](FEApplication* app) {
      FERT::Window* display = PanelScreen(app->GetTopScreen(), "ID_graphics_panel");
      FERT::Window* settings = PanelScreen(display, "ID_graphicsettings_panel");
      FERT::Window* advanced = PanelScreen(display, "ID_advgraphics_panel");
      if (!settings || !advanced || ++wait < 4) return false;
      const struct {
        FERT::Window* window;
        const char* name;
        bool restart;
      } rows[] = {{settings, "IDS_RESCHOOSER", true},
                  {settings, "IDS_CARLIGHTING", true},
                  {settings, "IDS_CARDETAIL", false},
                  {advanced, "IDS_SKYRENDER", true},
                  {advanced, "IDS_REFLECTIONS", false},
                  {advanced, "IDS_CARCHROME", false},
                  {advanced, "IDS_SPECULAR", false}};
      for (const auto& row : rows) {
        FEControl* control = Child(row.window, row.name);
        EXPECT_NE(control, nullptr) << row.name;
        if (control) {
          EXPECT_EQ(control->IsDisabled(), row.restart && c.disabled) << row.name;
        }
      }
      // The display tray has replaced the audio tray.
      Capture(app);
      EXPECT_TRUE(Near(At(kFree.x, kFree.y), tools::kFEOptDisplayFill & 0xFFFFFF)) << std::hex << At(kFree.x, kFree.y);
      ClickControl(app, c.inRace == 1 ? "ID_BACK" : "ID_QUIT");
      return true;
    });
    if (c.inRace == 0) {
      // Outside the race the page is left by the quit question's yes.
      steps_.push_back([](FEApplication* app) {
        auto* d = FEDialogs_Count() ? dynamic_cast<FEDialogTwoItem*>(FEDialogs_At(FEDialogs_Count() - 1)) : nullptr;
        if (!d || !d->IsShown()) return false;
        const FEDialogButton* b = d->First();
        Click(app, b->Left() + FEDialogButton::kWidth / 2, b->Top() + FEDialogButton::kHeight / 2);
        return true;
      });
    }
    EXPECT_EQ(Run(c.inRace), c.inRace == 1 ? 0 : 1);
  }
}

// The display tab's HUD preview over the player's layout files: the
// sample's pictures at the places the files give (the gear alone on, at
// (128, 128) of the 640 x 480 design), and the store open only while the
// page is.
// The options page plays the title chosen in "CDPlayer.Title" from the
// music archive at once, and a title chosen again while it plays is not
// started again.  (The archive's "game" songs are entries 0 and 2.)
TEST_F(OptionsPageTest, ChoosingATitleStartsItOnceOnTheOptionsPage) {
  std::map<int, std::string> folders = FEPage_RunFolders();
  folders[29] = Abs("save", "").string();  // the music archive's folder, opened as it stands
  FEPage_ParseInstallPaths(folders);
  Write("save", "zzztest.viv",
        tools::big_write(1, {{"game-One-a", std::vector<uint8_t>(348, 0)},
                             {"menu-Two-b", std::vector<uint8_t>(16, 0)},
                             {"game-Three-c", std::vector<uint8_t>(696, 0)}}));
  AudioMusic_Init(0, 0, "test");
  std::vector<uint8_t>& playing = AudioMusic_Globals().list;
  struct Choice {
    int32_t title;                 // index of "CDPlayer.Title"
    std::vector<uint8_t> started;  // the archive entries the music then plays
  } choices[] = {{1, {2}}, {1, {}}, {0, {0}}, {0, {}}, {1, {2}}};
  steps_.push_back([&](FEApplication* app) {
    if (!Settled(app)) return false;
    auto* title = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.Title");
    EXPECT_NE(title, nullptr);
    if (!title) return true;
    for (const Choice& c : choices) {
      SCOPED_TRACE(c.title);
      playing.clear();
      title->SetIndex(c.title);
      EXPECT_EQ(playing, c.started);
    }
    ClickControl(app, "ID_BACK");
    return true;
  });
  EXPECT_EQ(Run(1), 0);
  AudioMusic_Close();
}

TEST_F(OptionsPageTest, DisplayTabShowsTheHudPreview) {
  HudFiles hud = HudWriter_Templates();
  for (int32_t w = 0; w < 14; ++w) hud.pairs[0].options.words[w] = 0;
  hud.pairs[0].options.words[13] = 1;  // the gear
  hud.pairs[0].pos[kHudGear][0] = 128.0f / 640.0f;
  hud.pairs[0].pos[kHudGear][1] = 128.0f / 480.0f;
  ASSERT_TRUE(HudWriter_Write(hud, Abs("save", "XXhud1XX.hud").string(), Abs("save", "XXhud2XX.hud").string()));
  // The preview's corner on the screen: the display panel's place plus its own.
  constexpr int32_t kX = tools::kFEOptPanelX + tools::kFEOptHudX, kY = tools::kFEOptPanelY + tools::kFEOptHudY;
  const uint32_t back = tools::FEOptions_HudShapes()[0].argb & 0xFFFFFF;
  const uint32_t gear = tools::FEOptions_HudShapes()[11].argb & 0xFFFFFF;
  int32_t wait = 0;
  steps_.push_back([&](FEApplication* app) {
    if (!Settled(app) || ++wait < 4) return false;
    EXPECT_EQ(HudLayout_References(), 0);  // the audio tab shows
    Click(app, tools::kFEOptTabsX + 220 + 50, tools::kFEOptTabsY + 12);
    wait = 0;
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    FERT::Window* display = PanelScreen(app->GetTopScreen(), "ID_graphics_panel");
    auto* preview = dynamic_cast<FEHudDisplayControl*>(Child(display, "ID_HUDPREVIEW"));
    if (!preview || ++wait < 4) return false;
    EXPECT_TRUE(preview->InUse());
    EXPECT_EQ(HudLayout_References(), 1);
    Capture(app);
    EXPECT_TRUE(Near(At(kX + 2, kY + 2), back)) << std::hex << At(kX + 2, kY + 2);
    EXPECT_TRUE(Near(At(kX + 237, kY + 177), back)) << std::hex << At(kX + 237, kY + 177);
    EXPECT_TRUE(Near(At(kX + 49, kY + 49), gear)) << std::hex << At(kX + 49, kY + 49);
    EXPECT_TRUE(Near(At(kX + 78, kY + 62), gear)) << std::hex << At(kX + 78, kY + 62);
    EXPECT_TRUE(Near(At(kX + 81, kY + 56), back)) << std::hex << At(kX + 81, kY + 56);
    EXPECT_TRUE(Near(At(kX + 56, kY + 65), back)) << std::hex << At(kX + 56, kY + 65);
    ClickControl(app, "ID_BACK");
    return true;
  });
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(HudLayout_References(), 0);
}

}  // namespace
