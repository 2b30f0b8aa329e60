// The frontend's page fixture: the software display over a frontend folder,
// then as much of the frontend as a page test asks for, started in the order
// the frontend starts it and stopped in the mirror order:
//
//   display, StartFirst(), heap and resource cache / shape cache, draw list
//   and pixel camera (the heap first unless told otherwise), install paths,
//   sample files, strings, fonts, tick clock, StartData(), car data,
//   StartAccessors(), part and control factories, accessor registry and
//   session, StartControls(), the runtime on the sample templates and the
//   layout cache, StartRuntime(), screen metrics and screen cache,
//   StartScreens(), command lists, StartApp(), the application begun,
//   Begun(), errors and warnings cleared.
//
// Tear-down: page_ dropped, Ending(), the application ended, StopApp(), audio,
// screen cache and command lists, StopRuntime(), layouts and runtime,
// StopControls(), session and accessor registry, factories, StopScreens(),
// dialogs, StopAccessors(), car data, StopData(), clock, strings and fonts,
// draw list and heap, StopLast(), display.
//
// A test's own set-up goes into the hook at its place; the options say what
// the fixture starts.  Helpers for pages: frames of the application, the top
// page and its controls, frames of it saved, clicks posted to the pump, a
// control placed from a template on a page, scripted steps of a Run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/parts.h"
#include "frontend/fert/symbols.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car_parts.h"
#include "library/bmgl2/include/camera.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/sav_writer.h"

// Sample writers, run in this order (the later ones add to the earlier
// ones' folders).
enum FEPageSample : uint32_t {
  kFEPageLayouts = 1u << 0,       // templates and layouts
  kFEPageControls = 1u << 1,      // the controls page and its templates
  kFEPageMenus = 1u << 2,         // the menu pages
  kFEPageCareer = 1u << 3,        // the career pages, their sheets and movies
  kFEPagePartsScreens = 1u << 4,  // garage, quick fix and parts pages
  kFEPageShopScreens = 1u << 5,   // dealership and shop pages
  kFEPageMultiplayer = 1u << 6,   // the network pages
  kFEPageArt = 1u << 7,           // art sheets and fonts in "art/"
  kFEPageText = 1u << 8,          // the string bank "text/FEStrings.loc"
};

struct FEPageOptions {
  // The soft display (640 x 480) and a pixel camera on it; without it only
  // the frontend folder is made (and nothing is drawn).
  bool display = true;
  // The shape cache and the draw list (no sink).
  bool drawList = true;
  // The frontend heap and the resource cache, before the draw list or after.
  bool heap = true;
  bool heapFirst = true;
  // Install paths of these data entries (relative to the folder's root)
  // in place of the folder's own; empty keeps the folder's.
  std::map<int, std::string> folders;
  uint32_t samples = 0;  // FEPageSample bits
  bool strings = false;  // the string bank loaded
  bool fonts = false;    // the font table loaded (after the strings)
  // The tick clock at 128 Hz: `clock` reads `*now`, which starts at 1000.
  int32_t (*clock)() = nullptr;
  int32_t* now = nullptr;
  // Car parts (the sample's), the car list (these bytes, when any), the
  // parts market, the save modules (when asked), the accessor registry,
  // the player's info and the used-car market.
  bool cars = false;
  std::vector<uint8_t> carList;
  bool saveModules = false;
  // The symbol table made afresh before the factories, freed after them.
  bool freshSymbols = false;
  // The part and control registrations cleared, then the frontend's parts
  // and its control classes registered.
  bool factories = false;
  bool parts = true;
  bool controls = true;
  // The accessor registry and the fixture's session (session_) made after
  // the factories, for controls on a page of their own.
  bool accessors = false;
  // The runtime on the sample templates ("art/") and the sample layouts.
  bool runtime = false;
  // Screen metrics 640 x 480 x 16 and the screen cache.
  bool screens = false;
  bool metrics = true;
  // The command-list registry with the built-in lists.
  bool commandLists = false;
  // app_ begun (and ended at the end).
  bool app = false;
  // What the set-up reported, forgotten at its end.
  bool clearErrors = true;
  bool clearWarnings = true;
};

// Controls on a bare page: the display with the draw list, then the heap,
// the sample art, the clock, a fresh symbol table, the frontend's parts and
// control classes, the accessor registry and session_.
inline FEPageOptions FEPage_ControlOptions(int32_t (*clock)(), int32_t* now) {
  FEPageOptions o;
  o.heapFirst = false;
  o.samples = kFEPageArt;
  o.clock = clock;
  o.now = now;
  o.freshSymbols = o.factories = o.accessors = true;
  o.clearErrors = o.clearWarnings = false;
  return o;
}

// Install paths "D00".."D48" with these folders on their entries.
inline void FEPage_ParseInstallPaths(const std::map<int, std::string>& folders) {
  std::string lines;
  for (int i = 0; i <= FEFolder::kSave; ++i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "D%02d", i);
    lines += tag;
    if (auto it = folders.find(i); it != folders.end()) lines += it->second;
    lines += "\n";
  }
  InstallPaths_Parse(lines);
}

// The folders a Run of the application reads: the sample templates (36)
// and layouts (41) with the folder's art, text and save folders.
inline std::map<int, std::string> FEPage_RunFolders() {
  return {{36, tools::kFeSampleTemplateDir},
          {FEFolder::kArt, "art/"},
          {FEFolder::kText, "text/"},
          {41, tools::kFeSampleLayoutDir},
          {FEFolder::kSave, "save/"}};
}

// A page's child control of that name, or null.
inline FEControl* FEPage_Child(FERT::Window* w, const char* name) {
  const int32_t i = w ? w->FindChild(name) : -1;
  return i < 0 ? nullptr : dynamic_cast<FEControl*>(w->GetChildAt(i));
}

// A control of the class `id` built from a template, named and placed on
// the screen, its layout loaded and put in use.
template <class T = FEControl>
T* FEPage_Place(FEMenu* screen, const char* id, const tools::FeTemplate& t, const char* name, const char* pos) {
  T* c = dynamic_cast<T*>(ControlFactory_Create(id));
  EXPECT_NE(c, nullptr) << id;
  if (!c) return nullptr;
  fert_test::Build(c, t, {{"name", name, ""}, {"pos", pos, ""}});
  screen->AddChild(c);
  c->SendMessage("FINISHEDLOAD");
  c->SendMessage("INUSE");
  return c;
}

// A click at (x, y) handed to a window: move, press, release; whether the
// release was taken.
inline bool FEPage_ClickOn(FERT::Window* w, int32_t x, int32_t y) {
  w->HandleEvent(FERT::MouseMoveEvent(x, y));
  w->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
  return w->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
}

// A click at (x, y) posted to the application's pump: move, press, release.
inline void FEPage_PostClick(FEApplication* app, int32_t x, int32_t y) {
  app->GetPump()->Post(new FERT::MouseMoveEvent(x, y));
  app->GetPump()->Post(new FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
  app->GetPump()->Post(new FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
}

// One frame of a scripted Run: the clock moves 8 ticks, and past `limit`
// frames the Run is left, once, and marked stuck.
inline void FEPage_ScriptFrame(FEApplication* app, int32_t* now, int32_t* frames, bool* stuck, int32_t limit) {
  *now += 8;
  if (++*frames > limit && !*stuck) {
    *stuck = true;
    app->LeaveFrontend(false);
  }
}

class FEPageTest : public FEDisplayTest {
 protected:
  static constexpr uint32_t kBackground = 0xFF404040u;

  explicit FEPageTest(FEPageOptions options) : opt_(std::move(options)) {}

  void SetUp() override {
    if (opt_.display) {
      FEDisplayTest::SetUp();
    } else {
      MakeFolder();
    }
    if (HasFatalFailure()) return;
    StartFirst();
    if (HasFatalFailure()) return;
    if (opt_.heapFirst) StartHeap();
    StartDrawing();
    if (!opt_.heapFirst) StartHeap();
    if (HasFatalFailure()) return;
    if (!opt_.folders.empty()) FEPage_ParseInstallPaths(opt_.folders);
    WriteSamples();
    if (HasFatalFailure()) return;
    if (opt_.strings) {
      ASSERT_TRUE(FEStrings_Load());
    }
    if (opt_.fonts) FEFonts_Load();
    if (opt_.clock) {
      *opt_.now = 1000;
      FERT_SetTickClock(opt_.clock, 128);
    }
    StartData();
    if (HasFatalFailure()) return;
    if (opt_.cars) {
      const std::vector<uint8_t> parts = tools::CarPartsBytes(tools::SampleCarParts());
      CarParts_LoadBytes(parts.data(), parts.size());
      if (!opt_.carList.empty()) CarList_LoadBytes(opt_.carList.data(), opt_.carList.size());
      PartsMarket_Init();
      if (opt_.saveModules) FESaveModules_Init();
      AccessorRegistry_Create();
      PlayerInfo_Init();
      UsedCarMarket_Init();
    }
    StartAccessors();
    if (HasFatalFailure()) return;
    if (opt_.freshSymbols) {
      SymbolTable_Free();
      SymbolTable_Init();
    }
    if (opt_.factories) {
      PartFactory_ClearRegistrations();
      ControlFactory_ClearRegistrations();
      if (opt_.parts) FEParts_Register();
      if (opt_.controls) ControlFactory_Init();
    }
    if (opt_.accessors) {
      AccessorRegistry_Create();
      FEAccessor_SetSession(&session_);
    }
    StartControls();
    if (HasFatalFailure()) return;
    if (opt_.runtime) {
      FERT_Start(tools::kFeSampleTemplateDir, "art/");
      LayoutCache_SetDirectory(tools::kFeSampleLayoutDir);
      LayoutCache_Build();
    }
    StartRuntime();
    if (HasFatalFailure()) return;
    if (opt_.screens) {
      if (opt_.metrics) FEScreen_SetMetrics(640, 480, 640, 480, 16);
      FEScreenCache_Init();
    }
    StartScreens();
    if (HasFatalFailure()) return;
    if (opt_.commandLists) {
      FECallBackListRegistry_ClearRegistrations();
      FECallBackListRegistry_RegisterBuiltIns();
      FECallBackListRegistry_Build();
    }
    StartApp();
    if (HasFatalFailure()) return;
    if (opt_.app) app_.BeginForTest();
    Begun();
    if (HasFatalFailure()) return;
    if (opt_.clearErrors) testing_support::clear_errors();
    if (opt_.clearWarnings) testing_support::clear_warnings();
  }

  void TearDown() override {
    page_.reset();
    Ending();
    if (opt_.app) app_.EndForTest();
    StopApp();
    // A page's audio settings restart the sound library (leaving the options
    // page): what the run started goes down with it, as at the program's end.
    AudioCmn_Shutdown();
    if (opt_.screens) FEScreenCache_Free();
    if (opt_.commandLists) {
      FECallBackListRegistry_Free();
      FECallBackListRegistry_ClearRegistrations();
    }
    StopRuntime();
    if (opt_.runtime) {
      LayoutCache_Free();
      FERT_Stop();
    }
    StopControls();
    if (opt_.accessors) {
      FEAccessor_SetSession(nullptr);
      AccessorRegistry_Destroy();
    }
    if (opt_.factories) {
      if (opt_.controls) ControlFactory_Shutdown();
      PartFactory_ClearRegistrations();
      ControlFactory_ClearRegistrations();
    }
    if (opt_.freshSymbols) SymbolTable_Free();
    StopScreens();
    // A dialog a page opened (an error box, a question) does not outlive
    // its test, whoever began the application.
    FEDialogs_Shutdown();
    StopAccessors();
    if (opt_.cars) {
      UsedCarMarket_Free();
      PlayerInfo_Free();
      AccessorRegistry_Destroy();
      if (opt_.saveModules) FESaveModules_Free();
      PartsMarket_Shutdown();
      CarList_Free();
      CarParts_Free();
    }
    StopData();
    if (opt_.clock) FERT_SetTickClock(nullptr, 0);
    if (opt_.strings) FEStrings_Free();
    if (opt_.fonts) FEFonts_Release();
    if (!opt_.heapFirst) StopHeap();
    StopDrawing();
    if (opt_.heapFirst) StopHeap();
    StopLast();
    if (opt_.display) {
      FEDisplayTest::TearDown();
    } else {
      FreeFolder();
    }
  }

  // The hooks, at their places in the set-up and the tear-down above.
  virtual void StartFirst() {}
  virtual void StartData() {}
  virtual void StartAccessors() {}
  virtual void StartControls() {}
  virtual void StartRuntime() {}
  virtual void StartScreens() {}
  virtual void StartApp() {}
  virtual void Begun() {}
  virtual void Ending() {}
  virtual void StopApp() {}
  virtual void StopRuntime() {}
  virtual void StopControls() {}
  virtual void StopScreens() {}
  virtual void StopAccessors() {}
  virtual void StopData() {}
  virtual void StopLast() {}

  // ---- a page on its own ----
  // A sample page loaded, shown and put in use (page_).
  FEMenu* OpenPage(const char* layout) {
    page_ = std::make_unique<FEMenu>();
    page_->LoadLayout(layout);
    page_->SetFade(0, FEMenu::kShown);
    page_->SendInUse();
    return page_.get();
  }
  // A child of page_ of that name and class, or null.
  template <class T>
  T* PageChild(const char* name) {
    const int32_t i = page_ ? page_->FindChild(name) : -1;
    return i < 0 ? nullptr : dynamic_cast<T*>(page_->GetChildAt(i));
  }

  // ---- the application's pages ----
  // Frames with the clock moving `step` ticks each: the layers switch, the
  // command screen, the top page and the dialogs update.
  void Frames(int n, int32_t step = 16) {
    for (int i = 0; i < n; ++i) {
      *opt_.now += step;
      app_.SwitchScreens();
      if (FECallBackList* c = app_.GetCommandScreen()) c->Update();
      if (FEMenu* top = app_.GetTopScreen()) top->Update();
      FEDialogs_UpdateAll();
    }
  }
  // The top page's layout name ("" with no page), and its file name alone.
  std::string TopLayout() const {
    FEMenu* top = app_.GetTopScreen();
    return top ? top->GetLayoutName() : "";
  }
  std::string TopLayoutFile() const {
    const std::string name = TopLayout();
    return name.substr(name.find_last_of('/') + 1);
  }
  // A command of the command screen.
  bool Run(const char* command) { return app_.GetCommandScreen()->RunCommand(command); }
  // A control of the top page, or null.
  FEControl* Control(const char* name) const { return FEPage_Child(app_.GetTopScreen(), name); }

  // ---- frames ----
  // One frame of `draw` on the kBackground page, into px_.
  template <class F>
  void Frame(F draw) {
    CaptureFrame(camera_.get(), kBackground, draw);
  }
  // One frame of a page (its first `passes` passes, then the dialogs when
  // asked), into px_.
  void CapturePage(FEMenu* page, uint32_t background = 0xFF000000u, int passes = 3, bool dialogs = false) {
    CaptureFrame(camera_.get(), background, [&] {
      page->Draw({0, 0});
      if (passes > 1) page->DrawSecondPass({0, 0});
      if (passes > 2) page->DrawThirdPass({0, 0});
      if (dialogs) FEDialogs_DrawAll();
    });
  }
  // The last frame copied to CORVANE_FRAME_DIR as `file`, when it is set.
  void KeepFrame(const std::string& file) const {
    if (const char* out = std::getenv("CORVANE_FRAME_DIR"))
      std::filesystem::copy_file(Abs("save", "frame.tga"), std::filesystem::path(out) / file,
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // ---- files ----
  // The last player's profile for a later Run with no race since: "Ann",
  // driver 1, the sample's sections otherwise.
  void WriteLastProfile() {
    Write("save", "player.lst", {'1', 'A', 'n', 'n'});
    std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
    tools::SavPlayerInfo ann;
    ann.name = "Ann";
    ann.driver = 1;
    profile[3].payload = tools::SavWriter_PlayerInfo(ann);
    Write("save", "1Ann.sav", tools::SavWriter_Bytes(profile));
    gGameSetup.raceQuitMark = 1;
  }

  // ---- scripted Runs ----
  // Steps run one after another, each on later frames (when the pump is
  // empty) until it answers true; a watchdog leaves a Run that does not get
  // through them within `watchdog` frames.
  using Step = std::function<bool(FEApplication*)>;
  int32_t RunSteps(const char* page, std::vector<uint32_t>& records, int32_t inRace, int32_t watchdog) {
    watchdog_ = watchdog;
    FEApplication app;
    app.SetUpdateHook(&FEPageTest::StepHook, this);
    const int32_t rc = app.Run(page, records, inRace);
    EXPECT_FALSE(stuck_);
    EXPECT_EQ(next_, steps_.size());
    return rc;
  }
  static void Click(FEApplication* app, int32_t x, int32_t y) { FEPage_PostClick(app, x, y); }

  // The frontend folder's (the drivers' fixture has its own).
  using FEFolder::tmp_;

  FEPageOptions opt_;
  std::unique_ptr<Camera> camera_;
  FEApplication app_;
  fe_accessor_test::FakeSession session_;
  std::unique_ptr<FEMenu> page_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int32_t frames_ = 0;
  bool stuck_ = false;

 private:
  void StartHeap() {
    if (!opt_.heap) return;
    ASSERT_GE(FEHeap_Create(), 0);
    FEResourceCache_Create();
  }
  void StopHeap() {
    if (!opt_.heap) return;
    FEResourceCache_Free();
    FEHeap_Destroy();
  }
  void StartDrawing() {
    if (opt_.drawList) {
      FEShapeCache_Init();
      FEDraw_Init();
      FEDraw_SetSink(nullptr);
    }
    if (opt_.display) {
      camera_ = std::make_unique<Camera>(display_.get());
      camera_->SetViewport(W, H, 0, 0, 0, 1);
      GameRenderContext::SetPixelProjection(camera_.get(), W, H);
    }
  }
  void StopDrawing() {
    if (opt_.drawList) {
      FEDraw_SetSink(nullptr);
      FEDraw_Shutdown();
    }
    camera_.reset();
    if (opt_.drawList) FEShapeCache_Shutdown();
  }
  void WriteSamples() {
    const std::string root = FEFolder::tmp_.str();
    const std::pair<FEPageSample, std::function<bool()>> writers[] = {
        {kFEPageLayouts, [&] { return tools::FeLayoutWriter_WriteSampleFiles(root); }},
        {kFEPageControls, [&] { return tools::FEControls_WriteSampleFiles(root); }},
        {kFEPageMenus, [&] { return tools::FEMenus_WriteSampleFiles(root); }},
        {kFEPageCareer, [&] { return tools::FECareer_WriteSampleFiles(root); }},
        {kFEPagePartsScreens, [&] { return tools::FECarScreensParts_WriteSampleFiles(root); }},
        {kFEPageShopScreens, [&] { return tools::FECarScreensShop_WriteSampleFiles(root); }},
        {kFEPageMultiplayer, [&] { return tools::FEMpLayout_WriteSampleFiles(root); }},
        {kFEPageArt, [&] { return tools::FEArt_WriteSampleFiles(Abs("art", "").string()); }},
        {kFEPageText, [&] { return tools::FETextWriter_WriteSample(Abs("text", "FEStrings.loc").string()); }},
    };
    for (const auto& [sample, write] : writers) {
      if (opt_.samples & sample) {
        ASSERT_TRUE(write()) << "sample " << sample;
      }
    }
  }
  static void StepHook(FEApplication* app, void* user) {
    auto* t = static_cast<FEPageTest*>(user);
    FEPage_ScriptFrame(app, t->opt_.now, &t->frames_, &t->stuck_, t->watchdog_);
    if (t->next_ < t->steps_.size() && app->GetPump()->Queued() == 0 && t->steps_[t->next_](app)) ++t->next_;
  }
  int32_t watchdog_ = 0;
};
