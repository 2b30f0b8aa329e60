// The command-line network start in a window on a virtual X display of the
// test's own: the host waiting for its players and the joiner waiting for
// the host's start end within seconds, with status 0 and nothing raced,
// when their window is taken away (destroyed, or its connection to the
// display cut), as on its close button.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/common/xvfb_display.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace {

using nettest::Peer;


struct CloseCase {
  const char* name;
  bool joiner;       // the joiner waiting for the start (else the host waiting for players)
  const char* tool;  // the xdotool command
};

TEST(NetProgramWindowClose, AWindowTakenAwayEndsTheWaitOfTheStart) {
  if (const std::string missing = testing_support::XvfbDisplay::Missing(); !missing.empty())
    GTEST_SKIP() << "not installed: " << missing << " (scripts/deps.sh installs them)";
  const testing_support::XvfbDisplay x;
  ASSERT_TRUE(x.ok());
  const CloseCase cases[] = {
      {"host, window destroyed", false, "windowclose"},
      {"host, display cut off", false, "windowkill"},
      {"joiner, window destroyed", true, "windowclose"},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = nettest::FreePort();
    ASSERT_NE(port, 0);
    const testing_support::TempDir hostDir("netwinhost"), dir("netwin");
    ASSERT_TRUE(nettest::WriteNetworkRaceFolder(hostDir.str(), port));
    ASSERT_TRUE(nettest::WriteNetworkRaceFolder(dir.str(), port));
    std::ofstream(dir.path() / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
    // The joiner's host, headless, waits for a third player.
    std::unique_ptr<Peer> host;
    if (c.joiner) {
      host = std::make_unique<Peer>("corvane",
                                    std::vector<std::string>{"FE=0", "HOSTGAME=1", "USERNAME=Host",
                                                             "NUMPLAYERRACECARS=3"},
                                    hostDir.str(), nettest::ProgramEnvironment(hostDir.str()));
      ASSERT_TRUE(host->said("Network game: waiting for 3 players", 60)) << host->output();
    }
    const std::string d = dir.str();
    Peer program("corvane",
                 {"FE=0", c.joiner ? "JOINGAME=127.0.0.1" : "HOSTGAME=1", c.joiner ? "USERNAME=Ann" : "USERNAME=Host",
                  "NUMPLAYERRACECARS=3"},
                 d, x.ProgramEnvironment(d), true);
    ASSERT_TRUE(program.said(c.joiner ? "Network game: waiting for the host's start" : "Network game: waiting for 3",
                             60))
        << program.output();
    const std::string window = x.WindowOf(program.pid(), 60);
    ASSERT_FALSE(window.empty()) << program.output();
    int status = -1;
    x.Tool({c.tool, window}, &status);
    EXPECT_EQ(status, 0);
    // Seen at the wait's next look at the window, then over within seconds.
    EXPECT_TRUE(program.said("Network game: the race was not started", 90)) << program.output();
    EXPECT_EQ(program.endsWithin(20), 0) << program.output();
    const std::string& out = program.output();
    EXPECT_NE(out.find("Network game: the race was not started (given up)"), std::string::npos) << out;
    EXPECT_NE(out.find("The window was closed: the program ended"), std::string::npos) << out;
    if (host) {
      host->signal(SIGTERM);
      EXPECT_EQ(host->endsWithin(20), 0) << host->output();
    }
  }
}

}  // namespace
