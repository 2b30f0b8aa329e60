// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by a frontend script: a new player opens the
// options' Display tab, finds the speed units and the colour scheme among
// its pull-downs, chooses the speedometer dial in mph and the red scheme,
// and races from the set-up page.  The launch carries the choices and the
// car's mph dial (its own units and degrees per unit, not the km/h dial's).
// With CORVANE_FRAME_DIR set, the page's shot and the race's first frames
// (the software driver's) are kept there to be looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/app/setup_records.h"

namespace fs = std::filesystem;

namespace {

constexpr int kProgramSeconds = 180;  // a race of a lap, unpaced, and the pages around it

// The display options as the script chooses them (indices of the pulldowns).
constexpr int32_t kSpeedoDial = 2, kMph = 1, kRedScheme = 1;

// The sample car's mph dial: 0..200 mph over the km/h dial's sweep.
constexpr int32_t kMphUnits = 201, kMphMilliDegrees = 1350;

}  // namespace

TEST(ProgramDisplay, TheDisplayPageChoosesMphAndTheRedSchemeForTheRace) {
  const testing_support::TempDir folder("display");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  // The pull-downs are on the Display tab's panel: each step waits for its
  // control there (a control on no page leaves the script stuck).
  std::ofstream(dir / "display.fes") << "page selectname\n"
                                        "text UserList.NameInput Dana\n"
                                        "click ID_CREATEPLAYEROKBUTTON\n"
                                        "page gamesetup\n"
                                        "click ID_OPTIONS\n"
                                        "page options\n"
                                        "click ID_TABBUTTON3\n"
                                        "wait shown ID_HUDSPEEDUNITS\n"
                                        "wait shown ID_HUDCOLOURS\n"
                                        "index Display.Speedometer 2\n"
                                        "index Display.SpeedUnits 1\n"
                                        "index Display.DispCols 1\n"
                                        "sleep 1\n"
                                        "shot optdisplay.tga\n"
                                        "click ID_BACK\n"
                                        "page gamesetup\n"
                                        "choose Track1.Track farmland\n"
                                        "index Track1.Laps 0\n"
                                        "click ID_PLAY\n"
                                        "wait run 2\n"
                                        "page gamesetup\n"
                                        "quit\n";
  const char* keep = std::getenv("CORVANE_FRAME_DIR");
  std::string words = "FE=1 NOINTROMOVIES=1 LOCKSIM=1 'CAR[0].AIDRIVE=1' CONTROLSEED=1 CONTROLEXIT=2900 "
                      "FESCRIPT=display.fes";
  std::string out;
  testing_support::ProgramFolder in(dir);
  if (keep) {
    fs::create_directories(dir / "frames");
    setenv("QUARRY_SOFT_FRAMES", (dir / "frames").c_str(), 1);
    setenv("QUARRY_SOFT_FRAMES_MAX", "400", 1);
  }
  const int status =
      testing_support::run_program("corvane", words, &out, testing_support::ScaledSeconds(kProgramSeconds));
  if (keep) {
    unsetenv("QUARRY_SOFT_FRAMES");
    unsetenv("QUARRY_SOFT_FRAMES_MAX");
  }
  in.Leave();
  if (keep) {
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".tga")
        fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
    for (const auto& f : fs::directory_iterator(dir / "frames"))
      fs::copy_file(f.path(), fs::path(keep) / ("display_" + f.path().filename().string()),
                    fs::copy_options::overwrite_existing);
  }
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;

  const auto records = menutest::StreamRecords(dir / "display.fes.stream1");
  ASSERT_FALSE(records.empty());
  auto plain = [&](const char* key) { return menutest::StreamIntOf(records, key, -1); };
  EXPECT_EQ(plain("SPEEDOMETER"), kSpeedoDial);
  EXPECT_EQ(plain("SPEEDUNITS"), kMph);
  EXPECT_EQ(plain("DISPLAYCOLORS"), kRedScheme);
  // The car's mph dial: its style record, and the mph scale, not the km/h
  // one.
  EXPECT_NE(plain("SPEEDOSTYLEMPH"), INT32_MIN);
  EXPECT_EQ(plain("SPEEDOSTYLEKMH"), INT32_MIN);
  EXPECT_EQ(plain("SPEEDOTOTALUNITS"), kMphUnits);
  EXPECT_EQ(plain("SPEEDODEGREESPERUNIT"), kMphMilliDegrees);
}
