// The derby cheat in the whole program (FE=1, headless, the software
// driver, on the sample data): a player types the derby's code where a new
// profile's name goes, makes a profile and presses Race on the set-up page;
// the race is a derby on the skid pad (the sample's ring), raced until the
// control script's exit, and the menus come back.  Without the skid pad's
// pack the same race says the track could not be loaded and the menus come
// back: the program never ends in the error box.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/cars/fe_cheats.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/app/menu_program.h"
#include "tests/game/common/app/setup_records.h"
#include "tools/lib/cheat_writer.h"
#include "tools/lib/trackgen.h"

namespace fs = std::filesystem;

namespace {

std::string DerbyCode() {
  for (const tools::PlainCheatCode& c : tools::CheatWriter_PlainCodes())
    if (c.bit == kCheatDerby) return c.text;
  return "";
}


// The cars' greatest distance from the skid pad's centre, in metres, over
// the state hashes' ticks from `from` on ("... at X0 Z0 X1 Z1 ..."); -1
// without such a tick.
double FarthestFromCentre(const fs::path& hashes, int from) {
  std::ifstream in(hashes);
  double most = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream head(line);
    std::string word;
    int tick = 0;
    if (!(head >> word >> tick) || word != "tick" || tick < from) continue;
    const size_t at = line.find(" at ");
    if (at == std::string::npos) continue;
    std::istringstream r(line.substr(at + 4));
    for (double x = 0, z = 0; r >> x >> z;) most = std::max(most, std::hypot(x, z));
  }
  return most;
}

struct DerbyRun {
  menutest::Run run;
  std::vector<std::vector<uint32_t>> stream;
  double farthest = -1;
};

DerbyRun RunTheDerby(bool withThePad) {
  DerbyRun d;
  const testing_support::TempDir folder("derby");
  const fs::path dir = folder.path();
  if (!menutest::MakeFolder(dir)) {
    ADD_FAILURE() << "the sample folder could not be made";
    return d;
  }
  if (!withThePad)
    for (const char* ext : {".crp", ".edg", ".jnc"}) fs::remove(dir / "tracks" / (std::string("Skidpad") + ext));
  std::ofstream(dir / "derby.fes") << "page selectname\n"
                                      "text UserList.NameInput "
                                   << DerbyCode()
                                   << "\n"
                                      "click ID_CREATEPLAYEROKBUTTON\n"
                                      "sleep 1\n"
                                      "page selectname\n"
                                      "text UserList.NameInput Dora\n"
                                      "click ID_CREATEPLAYEROKBUTTON\n"
                                      "page gamesetup\n"
                                      "choose zMergedList.Car refcar\n"
                                      "click ID_PLAY\n"
                                      "wait run 2\n"
                                      "page gamesetup\n"
                                      "quit\n";
  // Ten seconds of full throttle round the pad after the countdown.
  std::ofstream(dir / "drive.ctl") << "0 frame 20 127 0\n" << 448 + 10 * 64 << " exit\n";
  d.run = menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=derby.fes",
                                     "CONTROLSCRIPT=drive.ctl", "STATEHASHES=derby.hashes"});
  d.stream = menutest::StreamRecords(dir / "derby.fes.stream1");
  d.farthest = FarthestFromCentre(dir / "derby.hashes", 448);
  return d;
}

TEST(ProgramDerby, TheDerbyCheatRacesOnTheSkidPadAndAMissingTrackGoesBackToTheMenus) {
  ASSERT_FALSE(DerbyCode().empty());
  {
    SCOPED_TRACE("the skid pad installed");
    const DerbyRun d = RunTheDerby(true);
    const std::string& out = d.run.out;
    ASSERT_EQ(d.run.status, 0) << out;
    EXPECT_NE(out.find("using track skidpad.crp"), std::string::npos) << out;
    EXPECT_EQ(out.find("ignoring track skidpad.crp"), std::string::npos) << out;
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
    // The race was the derby on the skid pad, and it ran there: every car
    // stayed on the ring (its outer wall stands 9 m beyond the centre line).
    EXPECT_EQ(menutest::StreamTextOf(d.stream, "TRACK_NAME"), "Skidpad");
    EXPECT_EQ(menutest::StreamIntOf(d.stream, "DERBY", -1), 1);
    EXPECT_EQ(menutest::StreamIntOf(d.stream, "RACE_TYPE", -1), 3);
    EXPECT_EQ(out.find("could not be loaded"), std::string::npos) << out;
    ASSERT_GT(d.farthest, 0) << out;
    EXPECT_LT(d.farthest, TrackGenModel::kSkidpadRadius + TrackGenModel::kWallOffset + 1.0);
  }
  {
    SCOPED_TRACE("the skid pad's pack missing");
    const DerbyRun d = RunTheDerby(false);
    const std::string& out = d.run.out;
    ASSERT_EQ(d.run.status, 0) << out;
    EXPECT_NE(out.find("The track of this race could not be loaded; the race does not run"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Couldn't load track: 'Skidpad'"), std::string::npos) << out;
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
  }
}

}  // namespace
