// A menu frame, headless, on the software driver and on "gl" side by side
// in one run: the whole program ("FE=1 NOINTROMOVIES=1 LOCKSIM=1") over the
// sample data at 640x480 shows the race set-up page (its backdrop, the
// title, the choosers and their labels, the go-to buttons and the chosen
// car turning as a model, "ID_CAR3D") under the bottom bar; once the page has settled,
// kFrames frontend updates in a row (each one a whole frame: the pages'
// logic, the 3D and 2D passes and the flip; the frontend does not pace its
// frames) are timed in wall time.  Each row prints "ms_per_frame" and
// "x_60hz" (the frame over a 60 Hz frame, 16.7 ms); the gl row prints
// "soft_over_gl" too (a gl that cannot open here skips its row).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/controls/fe_menu.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tools/lib/car_writer.h"

namespace {

constexpr int32_t kSettleFrames = 60, kFrames = 200;
constexpr double kFrame60HzMs = 1000.0 / 60.0;

struct Timing {
  int32_t shown = 0;    // frames the set-up page has been on top, settled
  int32_t timed = 0;
  bool profileMade = false, done = false;
  std::chrono::steady_clock::time_point start;
  double wall = 0;
  int32_t width = 0, height = 0;
};
Timing gTiming;

bool OnSetupPage(FEApplication* app) {
  FEMenu* top = app->GetTopScreen();
  return top && top->IsShown() && !top->IsFading() &&
         top->GetLayoutName().find("/gamesetup.lay") != std::string::npos;
}

// The first Run opens the profiles page over the set-up page: a profile is
// made through the page's own command, then the set-up page is timed.
void Script(FEApplication* app, void*) {
  Timing& t = gTiming;
  if (t.done) return;
  if (!t.profileMade) {
    FEMenu* top = app->GetTopScreen();
    if (!top || !top->IsShown() || top->GetLayoutName().find("/selectname.lay") == std::string::npos) return;
    auto* name = AccessorRegistry_FindAs<FEStringAccessor>("UserList.NameInput");
    if (!name || !app->GetCommandScreen()) return;
    name->Clear();
    name->AppendText("Bench");
    app->GetCommandScreen()->RunCommand("CREATEPLAYERDONE");
    t.profileMade = true;
    return;
  }
  if (!OnSetupPage(app)) {
    t.shown = 0;
    return;
  }
  if (++t.shown < kSettleFrames) return;
  if (t.timed == 0) t.start = std::chrono::steady_clock::now();
  if (++t.timed <= kFrames) return;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.start).count();
  t.width = GameDisplayMode_Get().width;
  t.height = GameDisplayMode_Get().height;
  t.done = true;
  app->LeaveFrontend(false);
}

// The rendering drivers beside this program ("<its folder>/drivers/").
std::string DriverFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("drivers/") : (self.parent_path() / "drivers").string() + "/";
}

// One frontend Run of the program in a fresh sample folder on `driver`;
// false when the page was not timed.
bool MenuFrames(const char* driver) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane_bench_menu_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string dir = root.string();
  if (!tools::WriteSampleDataFolder(dir)) {
    std::fprintf(stderr, "the sample data could not be written\n");
    std::exit(1);
  }
  {
    // Install entry 25: the drivers.
    std::vector<std::string> lines;
    {
      std::ifstream in(dir + "/install.txt");
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    if (lines.size() > 25) lines[25] = "25 " + DriverFolder();
    std::ofstream out(dir + "/install.txt");
    for (const std::string& l : lines) out << l << "\r\n";
    std::ofstream fe(dir + "/fe.txt", std::ios::app);
    fe << "\nDRIVER = " << driver << "\nWIDTH = 640\nHEIGHT = 480\n";
  }
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(root);
  REGSTORE_setroot((dir + "/config").c_str());
  gTiming = Timing{};
  INPUT_setbackend(HEADLESS_input());
  App_CapturePrint(true);
  FEApplication_SetGlobalUpdateHook(&Script, nullptr);
  std::vector<const char*> words = {"AppName", "FE=1", "NOINTROMOVIES=1", "LOCKSIM=1"};
  AppMainOptions o;
  o.window = false;
  o.installErrorReporter = false;
  o.singleInstance = false;
  const int32_t code = App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
  FEApplication_SetGlobalUpdateHook(nullptr, nullptr);
  const std::string printed = App_TakePrinted();
  App_CapturePrint(false);
  REGSTORE_setroot(nullptr);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(root);
  if (code != 0 || !gTiming.done) {
    std::fprintf(stderr, "the menus on %s were not timed (exit %d)\n%s", driver, code, printed.c_str());
    return false;
  }
  return true;
}

// Argument: the driver (0: soft, 1: gl).  The soft row runs first; the gl
// row prints the ratio of the two.
void BM_MenuFrame(benchmark::State& state) {
  static double softMs = 0;
  const bool gl = state.range(0) == 1;
  bool ran = true;
  for (auto _ : state) ran = MenuFrames(gl ? "gl" : "soft");
  if (!ran) {
    if (gl) {
      state.SkipWithError("gl did not run here");
      return;
    }
    std::exit(1);
  }
  if (gTiming.width != 640 || gTiming.height != 480) {
    std::fprintf(stderr, "the menus ran at %dx%d, not 640x480\n", gTiming.width, gTiming.height);
    std::exit(1);
  }
  const double ms = gTiming.wall * 1000.0 / kFrames;
  state.counters["ms_per_frame"] = ms;
  state.counters["x_60hz"] = ms / kFrame60HzMs;
  state.counters["frames"] = kFrames;
  std::printf("menu frame 640x480 on %s: %.2f ms, %.3f of a 60 Hz frame\n", gl ? "gl" : "soft", ms,
              ms / kFrame60HzMs);
  if (!gl) softMs = ms;
  if (gl && softMs > 0 && ms > 0) {
    state.counters["soft_over_gl"] = softMs / ms;
    std::printf("menu frame 640x480: soft / gl = %.3f (%.2f ms / %.2f ms)\n", softMs / ms, softMs, ms);
  }
}
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
