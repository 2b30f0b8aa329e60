// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by a frontend script through the career's car
// pages: a new player's test drives of a dealer car, of a used car and of
// the owned car from its set-up page.  Each leaves the menus for its race
// (the player's car drives itself), which is raced to its end in the
// machine's own game; the next Run comes back on the page the test drive
// was asked for.  The frames the script saves are kept in
// CORVANE_FRAME_DIR when that is set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "game/common/app/setup_stream.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/app/setup_records.h"

namespace fs = std::filesystem;

namespace {

// The stream a Run left for its race with, as records walked by their sizes.
std::vector<std::vector<uint32_t>> Records(const fs::path& p) { return menutest::StreamRecords(p); }

// The last record of the key (for the car, or a plain one with car -1): its
// first value word, or INT32_MIN without one.
int32_t IntOf(const std::vector<std::vector<uint32_t>>& records, const char* key, int32_t car = -1) {
  return menutest::StreamIntOf(records, key, car);
}
std::string TextOf(const std::vector<std::vector<uint32_t>>& records, const char* key) {
  return menutest::StreamTextOf(records, key);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr int kProgramSeconds = 240;  // three races of a lap, unpaced, and the pages between them

}  // namespace

TEST(ProgramTestDrive, EachCarPagesTestDriveRacesAndComesBackToItsPage) {
  const testing_support::TempDir folder("testdrive");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  // The set-up page's track is the test drives' (its laps, three, and its
  // reverse direction are not); the career's garage (with the cash of a
  // car) leads to the dealer,
  // the used-car lot (stocked by the market's steps) and, once a car is
  // bought, its set-up page, whose test drive opens its own page first.
  std::ofstream(dir / "drive.fes") << "marketclock 1765000000\n"
                                      "page selectname\n"
                                      "text UserList.NameInput Tess\n"
                                      "click ID_CREATEPLAYEROKBUTTON\n"
                                      "page gamesetup\n"
                                      "choose Track1.Track farmland\n"
                                      "index Track1.Laps 2\n"
                                      "index Track1.Direction 1\n"
                                      "click ID_MAINMENU\n"
                                      "page mainmenu\n"
                                      "click ID_CAREERBUTTON\n"
                                      "page tournament\n"
                                      "click ID_TRNGARAGE\n"
                                      "page garage\n"
                                      "command CHEATCASH\n"
                                      "click ID_NEWCARSBUTTON\n"
                                      "page dealership\n"
                                      "wait shown ID_TESTDRIVENEWBUTTON\n"
                                      "click ID_TESTDRIVENEWBUTTON\n"
                                      "wait run 2\n"
                                      "page dealership\n"
                                      "shot afternew.tga\n"
                                      "click ID_BUYCARBUTTON\n"
                                      "click ID_BACK\n"
                                      "page garage\n"
                                      "command USEDCARREFRESHCHEAT\n"
                                      "command USEDCARREFRESHCHEAT\n"
                                      "command USEDCARREFRESHCHEAT\n"
                                      "click ID_USEDCARSBUTTON\n"
                                      "page usedcars\n"
                                      "click ID_TESTDRIVEUSEDBUTTON\n"
                                      "wait run 3\n"
                                      "page usedcars\n"
                                      "shot afterused.tga\n"
                                      "click ID_BACK\n"
                                      "page garage\n"
                                      "click ID_CARSETUP\n"
                                      "page carsetup\n"
                                      "click ID_TESTDRIVECARSETUP\n"
                                      "page testdrivecarsetup\n"
                                      "shot testdrivecarsetup.tga\n"
                                      "click ID_TESTDRIVEBUTTON\n"
                                      "wait run 4\n"
                                      "page carsetup\n"
                                      "shot aftersetup.tga\n"
                                      "click ID_BACK\n"
                                      "page garage\n"
                                      "quit\n";
  std::string out;
  testing_support::ProgramFolder in(dir);
  const int status = testing_support::run_program(
      "corvane", "FE=1 NOINTROMOVIES=1 LOCKSIM=1 'CAR[0].AIDRIVE=1' CONTROLSEED=1 CONTROLEXIT=2900 FESCRIPT=drive.fes",
      &out, testing_support::ScaledSeconds(kProgramSeconds));
  in.Leave();
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".tga")
        fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
  ASSERT_EQ(status, 0) << out;
  // Every step done: after each race the script found its test drive's
  // page (a page that does not come leaves the script stuck).
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
  // Three races, each run to its results.
  EXPECT_EQ(Occurrences(out, "Results:"), 3u) << out;

  // Each launch: a network race on the set-up page's track, one lap
  // forwards, the player's car in the first of the eight player places
  // (the sample's car list keeps the one model's record, so it lists no
  // traffic car to add).
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const auto records = Records(dir / ("drive.fes.stream" + std::to_string(run)));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(IntOf(records, "FEGAME_TYPE"), 3);
    EXPECT_EQ(TextOf(records, "TRACK_NAME"), "farmland");
    EXPECT_EQ(IntOf(records, "NUM_LAPS"), 1);
    EXPECT_EQ(IntOf(records, "REVERSE"), 0);
    EXPECT_EQ(IntOf(records, ".CLASS", 0), 1);
  }
}

// The way back after a test drive: a new player goes from the set-up page
// to the main menu and on to the dealership (the garage and the career
// page never shown), test-drives a car and, back on the dealership, steps
// Back: the pages come in the reverse of the way in (the main menu, then
// the set-up page), not the career's garage.
TEST(ProgramTestDrive, BackAfterATestDriveRetracesTheWayIn) {
  const testing_support::TempDir folder("testdriveback");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  std::ofstream(dir / "back.fes") << "page selectname\n"
                                     "text UserList.NameInput Bart\n"
                                     "click ID_CREATEPLAYEROKBUTTON\n"
                                     "page gamesetup\n"
                                     "choose Track1.Track farmland\n"
                                     "click ID_MAINMENU\n"
                                     "page mainmenu\n"
                                     "click ID_DEALERSHIPBUTTON\n"
                                     "page dealership\n"
                                     "wait shown ID_TESTDRIVENEWBUTTON\n"
                                     "click ID_TESTDRIVENEWBUTTON\n"
                                     "wait run 2\n"
                                     "page dealership\n"
                                     "click ID_BACK\n"
                                     "page mainmenu\n"
                                     "shot backmainmenu.tga\n"
                                     "back\n"
                                     "page gamesetup\n"
                                     "quit\n";
  std::string out;
  testing_support::ProgramFolder in(dir);
  const int status = testing_support::run_program(
      "corvane", "FE=1 NOINTROMOVIES=1 LOCKSIM=1 'CAR[0].AIDRIVE=1' CONTROLSEED=1 CONTROLEXIT=2900 FESCRIPT=back.fes",
      &out, testing_support::ScaledSeconds(kProgramSeconds));
  in.Leave();
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".tga")
        fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
  ASSERT_EQ(status, 0) << out;
  // Each page of the way back came in its turn (a page that does not come
  // leaves the script stuck at it).
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(Occurrences(out, "Results:"), 1u) << out;
  EXPECT_EQ(IntOf(Records(dir / "back.fes.stream1"), "FEGAME_TYPE"), 3);
}
