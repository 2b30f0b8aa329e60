// The whole program with the frontend on, headless, in a folder of its own
// with the sample data, driven by a frontend script (FESCRIPT) through the
// network pages with addresses that lead nowhere: the lobby's own address
// (the settings' default, a name that does not resolve) from Network game ->
// Online and from Sign on, and a typed address that does not resolve or
// names no port.  Each time the page says so in a dialog, the script clicks
// it away, stays in the menus, goes on to its later steps, and the program
// ends with status 0 on the script's quit.  Every wait is bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/kiln/net/spawn.h"
#include "tools/lib/fe_text_writer.h"

namespace {

using nettest::Peer;
using testing_support::TempDir;

std::string SampleString(uint16_t id) {
  for (const tools::FETextString& s : tools::FETextWriter_SampleStrings())
    if (s.id == id && !s.texts.empty()) return s.texts[0];
  return "";
}

const char* const kToMainMenu =
    "page selectname\n"
    "back\n"
    "page gamesetup\n"
    "goto mainmenu\n"
    "page mainmenu\n";

TEST(NetMenuProgram, AnAddressThatLeadsNowhereIsAMessageAndTheMenusGoOn) {
  const std::string lost = SampleString(830);
  ASSERT_FALSE(lost.empty());
  const std::string toPeer = std::string(kToMainMenu) +
                             "click ID_COMMSPROTOCOL\n"
                             "page protocol\n"
                             "click ID_COMMSPEER\n"
                             "page peertopeerip\n";
  struct Case {
    const char* what;
    std::string steps;  // from the main menu to the refused connection
    const char* page;   // where the player stays
  };
  const Case cases[] = {
      {"Network game -> Online",
       std::string(kToMainMenu) + "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSINTERNET\n", "serverlist"},
      {"Sign on with an account and password",
       std::string(kToMainMenu) + "text COMMS.ACCOUNTID racer\ntext COMMS.PASSWORD secret\nclick ID_SIGNONBUTTON\n",
       "mainmenu"},
      {"a typed name that does not resolve", toPeer + "text Comms.IPList no-such-host.invalid\nclick ID_CONNECTBUTTON\n",
       "peertopeerip"},
      {"a typed port out of range", toPeer + "text Comms.IPList 10.0.0.1.70000\nclick ID_CONNECTBUTTON\n",
       "peertopeerip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("netmenu");
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir.str()));
    const std::string script = c.steps + "answer " + lost + "\npage " + c.page + "\nquit\n";
    std::ofstream(dir / "menu.fes") << script;
    std::filesystem::create_directories(dir / "config/run");
    std::filesystem::permissions(dir / "config/run", std::filesystem::perms::owner_all);
    const std::string d = dir.str();
    Peer p("corvane", {"FE=1", "FESCRIPT=menu.fes", "USERNAME=Walker"}, d,
           {"XDG_CONFIG_HOME=" + d + "/config", "XDG_RUNTIME_DIR=" + d + "/config/run", "HOME=" + d,
            "CORVANE_HEADLESS=1", "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"});
    ASSERT_TRUE(p.started());
    // Read its output until the script's end or the error box (a full pipe
    // would stop the program).
    for (int i = 0; i < 60 && !p.said("Frontend script: done", 1) && p.output().find("[Error") == std::string::npos;)
      ++i;
    EXPECT_EQ(p.wait(20), 0) << p.output();
    // The dialog came and went, then the page was there again, and the
    // script went on to its end.
    const std::string& out = p.output();
    const size_t answered = out.find("Frontend script: answer " + lost);
    const size_t stayed = answered == std::string::npos
                              ? answered
                              : out.find(std::string("Frontend script: page ") + c.page + "\n", answered);
    EXPECT_NE(stayed, std::string::npos) << out;
    EXPECT_TRUE(stayed != std::string::npos && out.find("Frontend script: done", stayed) != std::string::npos);
  }
}

}  // namespace
