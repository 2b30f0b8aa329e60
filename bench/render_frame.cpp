// One race frame of the sample track (the generated stadium loop with its
// keyframes) through the race views (RaceViews::RenderFrame: main view
// cleared to the sky colour, the world culled from a camera on the track,
// HUD view, pointer, flip) on the software driver at 640x480x16, headless,
// against a memset of the 640x480 16-bit page measured in the same run.  The "x_memset" counter is
// frame time / memset time.  Later modules add their drawing to the same
// frame, so this stays the frame benchmark.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_keyframes.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/bworld.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/display.h"
#include "tools/lib/key_writer.h"
#include "tools/lib/trackgen.h"

namespace {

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

void BM_RaceFrame(benchmark::State& state) {
  Frame* f = Open();
  std::vector<uint16_t> page(640 * 480);
  const int reps = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memset(page.data(), i & 0xff, page.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(page.data());
  }
  const double fill =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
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

BENCHMARK(BM_RaceFrame);
BENCHMARK_MAIN();
