// Test support: one run of the whole program, in this process, over a
// fresh sample data folder, and what the race tests read of its frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "library/bmgl2/include/camera.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/sky_writer.h"

namespace testing_support {

// One run of the whole program in this process, headless on the software
// driver, over a fresh sample folder (a TempDir: the working folder and the
// settings root while it runs).
struct SampleRace {
  std::string tag = "race";               // part of the temporary folder's name
  std::vector<std::string> words;         // set-up words after "AppName"
  std::string cameras = "3, 5, 0, 10";    // the first car's preferred cameras, chase A first
  std::string feLines;                    // further "fe.txt" lines
  bool sampleSky = false;                 // the sampledata tool's sky (dome, horizon, sun)
  ControlsSource script = nullptr;        // the game controls for the run
  // Called with the folder once its data is written, before the program
  // runs; false stops the run.
  std::function<bool(const std::string& dir)> before;
  // Called with the folder after the program ended, before it is removed.
  std::function<void(const std::string& dir)> after;
};

// The run's exit status; -1 when the sample folder could not be written
// (the program is not run).  The program's printed output lands in
// *printed when given.
inline int RunSampleRace(const SampleRace& race, std::string* printed = nullptr) {
  namespace fs = std::filesystem;
  const TempDir folder(race.tag);
  const std::string dir = folder.str();
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  REGSTORE_setroot((dir + "/config").c_str());
  bool ready = WriteSampleRaceFolder(dir) &&
               (!race.sampleSky || tools::SkyWriter_WriteSampleFiles(dir + "/tracks", "stadium"));
  if (ready) {
    std::ofstream out("fe.txt", std::ios::app);
    out << "\nDRIVER = soft\nCAR[0].CAMERA = " << race.cameras << "\n" << race.feLines;
    ready = static_cast<bool>(out);
  }
  if (ready && race.before) ready = race.before(dir);
  int status = -1;
  if (ready) {
    Controls_SetSource(race.script);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
    std::vector<const char*> words = {"AppName"};
    for (const std::string& w : race.words) words.push_back(w.c_str());
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    // Animated textures step with the race's ticks (two timer ticks each),
    // not the wall clock, so two runs draw the same frames.
    GameLayers_SetTickSource([] { return gRace.tick * 2; });
    status = App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o);
    GameLayers_SetTickSource(nullptr);
    const std::string text = App_TakePrinted();
    if (printed) *printed = text;
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    if (race.after) race.after(dir);
  }
  REGSTORE_setroot(nullptr);
  fs::current_path(old);
  return status;
}

// The screenshots a run left in its folder ("Farwind00.tga" ...), by file
// name.
inline std::map<std::string, std::vector<uint8_t>> Screenshots(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> shots;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Farwind", 0) != 0 || e.path().extension() != ".tga") continue;
    std::ifstream in(e.path(), std::ios::binary);
    shots[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return shots;
}

// A screen position of a world point in the race's main view as last drawn;
// false without a view or off the projection.
inline bool ProjectInMainView(const Vec3& p, float* x, float* y) {
  RaceViews* views = RaceViews_Get();
  if (!views || !views->Main() || !views->Main()->camera) return false;
  const float in[3] = {p.x, p.y, p.z};
  float out[4];
  views->Main()->camera->ProjectPoints(1, in, out);
  *x = out[0];
  *y = out[1];
  return std::isfinite(*x) && std::isfinite(*y);
}

}  // namespace testing_support
