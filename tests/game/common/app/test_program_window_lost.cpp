// The whole program in a window on a virtual X display of the test's own,
// whose window another program takes away: destroyed (xdotool windowclose)
// in a race, or its connection to the display cut (xdotool windowkill) in
// a race and at the menus.  The program closes the window as its close
// button does, says why, and ends with status 0 within seconds: neither
// Xlib's exit (which left the program hanging with its threads running)
// nor a race left suspended by the focus the window lost, nor frames
// presented through the broken connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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


struct LostCase {
  const char* name;
  const char* frontend;  // FE
  const char* shown;     // what the program says once its window shows the race or the menus
  const char* tool;      // the xdotool command
  const char* said;      // the warning the program prints
};

TEST(ProgramWindowLostTest, AWindowTakenAwayClosesAsItsCloseButtonDoes) {
  if (const std::string missing = testing_support::XvfbDisplay::Missing(); !missing.empty())
    GTEST_SKIP() << "not installed: " << missing << " (scripts/deps.sh installs them)";
  const testing_support::XvfbDisplay x;
  ASSERT_TRUE(x.ok());
  const LostCase cases[] = {
      {"race, window destroyed", "0", "Race on ", "windowclose", "the window was destroyed by another program"},
      {"race, display cut off", "0", "Race on ", "windowkill", "the connection to the display was lost"},
      {"menus, display cut off", "1", "Total size ", "windowkill", "the connection to the display was lost"},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir folder("windowlost");
    const std::string dir = folder.str();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir));
    std::ofstream(fs::path(dir) / "fe.txt", std::ios::app) << "\nDRIVER = soft\nNUM_LAPS = 3\n";
    nettest::MakeRunFolder(dir);
    nettest::Peer program("corvane", {std::string("FE=") + c.frontend, "NOINTROMOVIES=1"}, dir,
                          x.ProgramEnvironment(dir), true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.said(c.shown, 60)) << program.output();
    const std::string window = x.WindowOf(program.pid(), 60);
    ASSERT_FALSE(window.empty()) << program.output();
    // With the focus, so that its loss also deactivates the program.
    x.Tool({"windowfocus", window});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = -1;
    x.Tool({c.tool, window}, &status);
    EXPECT_EQ(status, 0);
    // Seen at its next look at the window (a loaded machine may take a
    // while to get there), then over within seconds.
    EXPECT_TRUE(program.said(c.said, 90)) << program.output();
    EXPECT_EQ(program.endsWithin(20), 0) << program.output();
    const std::string& out = program.output();
    EXPECT_NE(out.find("The window was closed: the program ended"), std::string::npos) << out;
    EXPECT_EQ(out.find("X Error"), std::string::npos) << out;
  }
}

}  // namespace
