// Race frames, headless, against a memset of the 640x480 16-bit page
// measured in the same run (the "x_memset" counter is frame time / memset
// time):
//  - BM_RaceFrame: the whole program ("FE=0 LOCKSIM=1") over the sample
//    data with its domed sky and sun, the two cars on the grid behind the
//    chase camera and the HUD's countdown: at race tick 128 the race's
//    frame (RaceViews::RenderFrame) drawn 200 times in a row (the program
//    paces its own frames to the game clock), timed in processor time of
//    all threads (the driver's workers draw too) and in wall time.  One
//    run has it at 640x480 and 1920x1080, each on the software driver with
//    one thread, with one per processor, and on "gl" (whatever OpenGL the
//    machine has; llvmpipe without a graphics card), and prints
//    "one_over_all_threads_wall": soft on one thread over soft with every
//    thread (how far the drawing threads take it), and
//    "soft_all_over_gl_wall": soft with every thread over gl, wall times
//    of the same run (a gl that cannot open here skips its rows).
//  - BM_SkyFrame: the sample sky alone (dome, horizon, sun) in a main view
//    looking at the horizon, cleared first;
//  - BM_TrackFrame: the race views alone over the sample track (main view
//    cleared to the sky colour, the world culled from a camera on the
//    track, HUD view, pointer, flip), no sky, cars or HUD.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_keyframes.h"
#include "game/common/render/sky_manager.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/bworld.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/regstore.h"
#include "library/bmgl2/include/display.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/key_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/trackgen.h"

namespace {

// Seconds per memset of a 640x480 16-bit page.
double MemsetSeconds() {
  std::vector<uint16_t> page(640 * 480);
  const int reps = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memset(page.data(), i & 0xff, page.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(page.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

// ---- The whole program's race frame ---------------------------------------------------------

constexpr int32_t kFirstTick = 128, kFrames = 200;
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
  double seconds = 0, wall = 0;
  int64_t frames = 0;
  int32_t width = 0, height = 0;  // the display mode the frames were drawn in
  bool done = false;
};
Timing gTiming;

// The scripted input: no driving; at the first poll past the first tick
// the race's frame is drawn kFrames times in a row (the program paces its
// own frames to the game clock, so they cannot be timed), then it leaves.
uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gTiming.done) return kActionExit;
  RaceViews* views = RaceViews_Get();
  if (gRace.tick < kFirstTick || !views) return 0;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = ProcessSeconds();
  for (int32_t i = 0; i < kFrames; ++i) views->RenderFrame();
  gTiming.seconds = ProcessSeconds() - c0;
  gTiming.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  gTiming.frames = kFrames;
  gTiming.width = GameDisplayMode_Get().width;
  gTiming.height = GameDisplayMode_Get().height;
  gTiming.done = true;
  return kActionExit;
}

// The rendering drivers beside this program ("<its folder>/drivers/").
std::string DriverFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("drivers/") : (self.parent_path() / "drivers").string() + "/";
}

// One race of the program in a fresh sample folder with the driver
// `driver` at width x height; seconds per frame (false: it did not run).
bool ProgramFrameSeconds(const char* driver, int width, int height) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane_bench_race_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const std::string dir = root.string();
  if (!tools::WriteSampleDataFolder(dir) || !tools::SkyWriter_WriteSampleFiles(dir + "/tracks", "stadium")) {
    std::fprintf(stderr, "the sample data could not be written\n");
    std::exit(1);
  }
  {
    // Install entry 25: the drivers; the software driver and the chase camera.
    std::vector<std::string> lines;
    {
      std::ifstream in(dir + "/install.txt");
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    if (lines.size() > 25) lines[25] = "25 " + DriverFolder();
    std::ofstream out(dir + "/install.txt");
    for (const std::string& l : lines) out << l << "\r\n";
    std::ofstream fe(dir + "/fe.txt", std::ios::app);
    fe << "\nDRIVER = " << driver << "\nWIDTH = " << width << "\nHEIGHT = " << height
       << "\nCAR[0].CAMERA = 3, 5, 0, 10\n";
  }
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(root);
  REGSTORE_setroot((dir + "/config").c_str());
  gTiming = Timing{};
  Controls_SetSource(&Script);
  INPUT_setbackend(HEADLESS_input());
  App_CapturePrint(true);
  std::vector<const char*> words = {"AppName", "FE=0", "LOCKSIM=1"};
  AppMainOptions o;
  o.window = false;
  o.installErrorReporter = false;
  o.singleInstance = false;
  const int32_t code = App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
  App_TakePrinted();
  App_CapturePrint(false);
  Controls_SetSource(nullptr);
  REGSTORE_setroot(nullptr);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(root);
  if (code != 0 || !gTiming.done) {
    std::fprintf(stderr, "the race on %s did not run to tick %d (exit %d)\n", driver, kFirstTick, code);
    return false;
  }
  return true;
}

// Arguments: the size (0: 640x480, 1: 1920x1080) and the driver (0: soft
// on one thread, 1: soft on every thread, 2: gl).  The soft rows of a size
// run before its gl row, which prints the ratio.
void BM_RaceFrame(benchmark::State& state) {
  static double soft_one_wall[2] = {0, 0}, soft_all_wall[2] = {0, 0};
  const int size = static_cast<int>(state.range(0)), config = static_cast<int>(state.range(1));
  const int width = size ? 1920 : 640, height = size ? 1080 : 480;
  const double fill = MemsetSeconds();
  if (config == 0)
    setenv("QUARRY_SOFT_THREADS", "1", 1);
  else
    unsetenv("QUARRY_SOFT_THREADS");
  bool ran = true;
  for (auto _ : state) ran = ProgramFrameSeconds(config == 2 ? "gl" : "soft", width, height);
  unsetenv("QUARRY_SOFT_THREADS");
  if (!ran) {
    if (config == 2) {
      state.SkipWithError("gl did not run here");
      return;
    }
    std::exit(1);
  }
  if (gTiming.width != width || gTiming.height != height) {
    std::fprintf(stderr, "the race ran at %dx%d, not %dx%d\n", gTiming.width, gTiming.height, width, height);
    std::exit(1);
  }
  const double frames = static_cast<double>(gTiming.frames);
  const double frame = gTiming.seconds / frames, wall = gTiming.wall / frames;
  state.counters["ms_per_frame"] = frame * 1000.0;
  state.counters["x_memset"] = fill > 0 ? frame / fill : 0.0;
  state.counters["frames"] = frames;
  state.counters["wall_ms_per_frame"] = wall * 1000.0;
  if (config == 0) soft_one_wall[size] = wall;
  if (config == 1) soft_all_wall[size] = wall;
  if (config == 1 && soft_one_wall[size] > 0 && wall > 0) {
    const double ratio = soft_one_wall[size] / wall;
    state.counters["one_over_all_threads_wall"] = ratio;
    std::printf("race frame %dx%d: soft one thread / all threads wall = %.3f (%.2f ms / %.2f ms)\n", width, height,
                ratio, soft_one_wall[size] * 1000.0, wall * 1000.0);
  }
  if (config == 2 && soft_all_wall[size] > 0 && wall > 0) {
    const double ratio = soft_all_wall[size] / wall;
    state.counters["soft_all_over_gl_wall"] = ratio;
    std::printf("race frame %dx%d: soft (all threads) / gl wall = %.3f (%.2f ms / %.2f ms)\n", width, height,
                ratio, soft_all_wall[size] * 1000.0, wall * 1000.0);
  }
}

// ---- The sky alone ----------------------------------------------------------------------------

void BM_SkyFrame(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane_bench_sky_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "tracks");
  if (!tools::SkyWriter_WriteSampleFiles((root / "tracks").string(), "stadium")) {
    std::fprintf(stderr, "the sample sky could not be written\n");
    std::exit(1);
  }
  MEM_initramsize(64u << 20);
  GRAPH_setbackend(HEADLESS_window());
  gGameSetup.width = 640;
  gGameSetup.height = 480;
  gGameSetup.depth = 16;
  BMGL_installdisplay();
  {
    GameRenderContext context("!soft", 0, false, "");
    if (!context.Open()) {
      std::fprintf(stderr, "soft driver not found beside the benchmark\n");
      std::exit(1);
    }
    Prim_Init();
    InstallPaths_Parse("D00\nD01\nD02\nD03\nD04\nD05\nD06" + (root / "tracks").string() + "/\n");
    Sky_Create("stadium", false);
    std::unique_ptr<GameRenderView> v(context.CreateView(GameRenderView::kMain, 0, 0, 1, 1, Sky_ClearColour(), 1, 100));
    v->skyMode = 2;
    const float a = 0.08f * 6.2831853f;  // heading 0.08, level
    const float rows[9] = {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)};
    v->matrix.SetRotation(rows);
    const double fill = MemsetSeconds();
    int64_t frames = 0;
    auto m0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
      context.BeginFrame();
      context.BeginView(v.get());
      SkyManager_Get()->Update(5000);
      SkyManager_Get()->DrawLevels(v.get());
      context.EndView();
      context.Flip();
      ++frames;
    }
    const double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() /
                         static_cast<double>(frames ? frames : 1);
    state.counters["ms_per_frame"] = frame * 1000.0;
    state.counters["x_memset"] = fill > 0 ? frame / fill : 0.0;
    v.reset();
    Sky_Free();
    Prim_Shutdown();
    InstallPaths_Free();
  }
  BMGL_uninstalldisplay();
  std::filesystem::remove_all(root);
}

// ---- The race views alone over the track -----------------------------------------------------

struct Frame {
  std::unique_ptr<GameRenderContext> context;
  std::unique_ptr<RaceViews> views;
};

Frame* Open() {
  static Frame* f = nullptr;
  if (f) return f;
  MEM_initramsize(64u << 20);
  GRAPH_setbackend(HEADLESS_window());
  gGameSetup.width = 640;
  gGameSetup.height = 480;
  gGameSetup.depth = 16;
  gGameSetup.adjustableViewDistance = 3;
  BMGL_installdisplay();
  f = new Frame();
  f->context = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  if (!f->context->Open()) {
    std::fprintf(stderr, "soft driver not found beside the benchmark\n");
    std::exit(1);
  }
  // The sample track in a temporary data folder (install entry 6).
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane_bench_frame_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "tracks");
  DataPaths_SetRoots((root.string() + "/").c_str(), "");
  InstallPaths_Parse("D00\nD01\nD02\nD03\nD04\nD05\nD06tracks/\n");
  TrackGenModel track;
  if (!TrackGen_Make("stadium", &track) || !TrackGen_WriteFiles(track, (root / "tracks").string()) ||
      !tools::KeyWriter_WriteTrack((root / "tracks").string(), "stadium",
                                   tools::KeyWriter_SamplePairs(), tools::KeyWriter_SamplePairs()) ||
      !BWorld_LoadFrom("tracks/", "stadium")) {
    std::fprintf(stderr, "the sample track could not be made\n");
    std::exit(1);
  }
  FrustumCuller_Create();
  RenderKeyframes_Load("stadium");
  f->views = std::make_unique<RaceViews>();
  // The main view on the track's first path node, looking along it.
  if (const SimPath* path = SimPath_Get(); path && path->nodeCount > 0) {
    const SimPathNode& n = path->nodes[0];
    const float pos[3] = {n.position.x, n.position.y + 1.5f, n.position.z};
    const float rows[9] = {n.right.x,   n.right.y,   n.right.z, 0, 1, 0,
                           n.forward.x, n.forward.y, n.forward.z};
    f->views->Main()->matrix.SetRotation(rows);
    f->views->Main()->matrix.SetPosition(pos);
  }
  std::filesystem::remove_all(root);
  return f;
}

void BM_TrackFrame(benchmark::State& state) {
  Frame* f = Open();
  const double fill = MemsetSeconds();
  int64_t frames = 0;
  auto m0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    f->views->RenderFrame();
    ++frames;
  }
  const double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() /
                       static_cast<double>(frames ? frames : 1);
  state.counters["ms_per_frame"] = frame * 1000.0;
  state.counters["x_memset"] = fill > 0 ? frame / fill : 0.0;
}

}  // namespace

// The program's race first: the track frame keeps its world loaded.
BENCHMARK(BM_RaceFrame)
    ->ArgNames({"size", "driver"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackFrame);
BENCHMARK_MAIN();
