// The whole program on a virtual X display of the test's own (800x600):
// by default the race shows in a 640x480 window centred on the screen; the
// set-up word WINDOW=0 opens the display over the whole screen instead.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/common/xvfb_display.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace fs = std::filesystem;

namespace {

// The window's place and size as xdotool reports them (X, Y, WIDTH, HEIGHT).
std::map<std::string, int> Geometry(const testing_support::XvfbDisplay& x, const std::string& window) {
  std::map<std::string, int> g;
  std::istringstream in(x.Tool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.substr(0, eq) != "WINDOW" && line.substr(0, eq) != "SCREEN")
      g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return g;
}

struct ScreenCase {
  const char* name;
  const char* word;  // "" for none
  std::map<std::string, int> geometry;
};

TEST(ProgramFullScreenTest, WindowZeroFillsTheScreenAndTheDefaultIsACentredWindow) {
  if (const std::string missing = testing_support::XvfbDisplay::Missing(); !missing.empty())
    GTEST_SKIP() << "not installed: " << missing << " (scripts/deps.sh installs them)";
  const testing_support::XvfbDisplay x;
  ASSERT_TRUE(x.ok());
  const ScreenCase cases[] = {
      {"no word", "", {{"X", 80}, {"Y", 60}, {"WIDTH", 640}, {"HEIGHT", 480}}},
      {"WINDOW=1", "WINDOW=1", {{"X", 80}, {"Y", 60}, {"WIDTH", 640}, {"HEIGHT", 480}}},
      {"WINDOW=0", "WINDOW=0", {{"X", 0}, {"Y", 0}, {"WIDTH", 800}, {"HEIGHT", 600}}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir folder("fullscreen");
    const std::string dir = folder.str();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir));
    std::ofstream(fs::path(dir) / "fe.txt", std::ios::app) << "\nDRIVER = soft\nNUM_LAPS = 3\n";
    nettest::MakeRunFolder(dir);
    std::vector<std::string> words = {"FE=0", "NOINTROMOVIES=1"};
    if (c.word[0]) words.push_back(c.word);
    nettest::Peer program("corvane", words, dir, x.ProgramEnvironment(dir), true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.said("Race on ", 60)) << program.output();
    const std::string window = x.WindowOf(program.pid(), 60);
    ASSERT_FALSE(window.empty()) << program.output();
    // The window settles at its place (a loaded machine may take a while).
    std::map<std::string, int> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(30));
    while ((seen = Geometry(x, window)) != c.geometry && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen, c.geometry);
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.endsWithin(60), 0) << program.output();
  }
}

}  // namespace
