// A race whose controls come from CONTROLSEED (the demo's, the program
// tests') ends on an interrupt as a race on the player's controls does:
// SIGINT or SIGTERM in the middle of a three-lap race ends it within a few
// polls, and the program shuts down with status 0.  The whole program,
// headless, on the sample race.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/kiln/net/spawn.h"

namespace fs = std::filesystem;

namespace {

// The state lines the race has written so far (one a tick).
size_t TicksWritten(const fs::path& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

TEST(ProgramInterruptTest, ASeededRaceEndsOnSigintAndSigterm) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    const testing_support::TempDir folder("interrupt");
    const fs::path dir = folder.path();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir.string()));
    std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = record\nNUM_LAPS = 3\n";
    // A lock folder of its own: another copy of this test running beside
    // it is another program, not a second instance of this one.
    fs::create_directories(dir / "config" / "run");
    fs::permissions(dir / "config" / "run", fs::perms::owner_all);
    nettest::Peer program("corvane", {"FE=0", "LOCKSIM=1", "CONTROLSEED=4", "STATEHASHES=hashes.txt"}, dir.string(),
                          {"CORVANE_HEADLESS=1", "SND_DEVICE=null", "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy",
                           "XDG_CONFIG_HOME=" + (dir / "config").string(),
                           "XDG_RUNTIME_DIR=" + (dir / "config" / "run").string(), "HOME=" + dir.string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.said("Race on ", 60)) << program.output();
    // Two seconds of the race (its lines go out one a tick).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(90));
    size_t before = 0;
    while ((before = TicksWritten(dir / "hashes.txt")) < 128 && std::chrono::steady_clock::now() < until &&
           !program.exited())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(before, 128u) << program.output();
    program.signal(sig);
    // The race's end line is whole once the race's tear-down has begun.
    EXPECT_TRUE(program.said("Sim De-init", 60)) << program.output();
    EXPECT_EQ(program.wait(60), 0) << program.output();
    const std::string& out = program.output();
    const size_t ended = out.find("Race run ended at tick ");
    ASSERT_NE(ended, std::string::npos) << out;
    // Ended where the signal came, not after its three laps (about three
    // minutes of race).
    const long tick = std::atol(out.c_str() + ended + 23);
    EXPECT_LT(tick, long(before) + 64 * 10) << out;
    EXPECT_EQ(out.find("Race run ended at tick ", ended + 1), std::string::npos) << out;  // no playback after
  }
}

}  // namespace
