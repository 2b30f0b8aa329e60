// The replay of a race from the menus (the machine's own network game) plays
// back that race: from the menus' More page ("Watch the replay") and with
// FE=0 REPLAY=2 in a later run, offline, tick for tick the race's state
// lines; a replay that cannot be played is a message on the page, and the
// menus stay.  The whole program, on SDL's dummy video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/game/common/app/menu_program.h"

namespace fs = std::filesystem;

namespace {

const char kMenuRace[] =
    "page selectname\ntext UserList.NameInput Player\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n"
    "choose zMergedList.Car refcar\nchoose Track1.Track farmland\nindex Track1.Laps 0\nclick ID_PLAY\n"
    "wait run 2\npage gamesetup\n";

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

// The state lines of each race run in the file: a run starts at tick 1.
std::vector<std::vector<std::string>> Runs(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> runs;
  for (const std::string& l : lines) {
    if (l.rfind("tick 1 ", 0) == 0 || runs.empty()) runs.emplace_back();
    runs.back().push_back(l);
  }
  return runs;
}

// The printed lines that start with `head`.
std::vector<std::string> Printed(const std::string& out, const std::string& head) {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) found.push_back(l);
  return found;
}

// How many lines of `played` equal the race's from the first on.
size_t SameFromStart(const std::vector<std::string>& race, const std::vector<std::string>& played) {
  size_t n = 0;
  while (n < race.size() && n < played.size() && race[n] == played[n]) ++n;
  return n;
}

TEST(ProgramReplayTest, AMenuRacesReplayPlaysFromMoreAndWithReplay2) {
  const testing_support::TempDir folder("replay");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  // The race, then its replay from the More page, then the menus left.
  std::ofstream(dir / "more.fes") << kMenuRace
                                  << "click ID_GOTO_SECOND\npage second\nclick ID_LOADREPLAYBUTTON\n"
                                     "wait run 3\nquit\n";
  // The computer drives; the player leaves the race (and so the replay's
  // playback) from poll 2900 on, after the finish.
  const menutest::Run menus =
      menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "CAR[0].AIDRIVE=1", "CONTROLSEED=1",
                                 "CONTROLEXIT=2900", "FESCRIPT=more.fes", "STATEHASHES=race.hashes"});
  ASSERT_EQ(menus.status, 0) << menus.out;
  EXPECT_NE(menus.out.find("Frontend script: done"), std::string::npos) << menus.out;
  EXPECT_EQ(menus.out.find("Frontend script: stuck"), std::string::npos) << menus.out;
  const std::vector<std::vector<std::string>> runs = Runs(Lines(dir / "race.hashes"));
  ASSERT_EQ(runs.size(), 2u) << menus.out;
  const std::vector<std::string>& race = runs[0];
  ASSERT_GT(race.size(), 5000u);
  // The race finished (the results' "finished" row) and its replay from
  // More drove it again until the player left it.
  EXPECT_NE(menus.out.find("finished"), std::string::npos) << menus.out;
  EXPECT_GT(runs[1].size(), 5000u);
  EXPECT_EQ(SameFromStart(race, runs[1]), std::min(race.size(), runs[1].size()));
  EXPECT_EQ(Printed(menus.out, "Race run ended").size(), 2u) << menus.out;

  // A later run plays the saved replay offline to its end.
  const menutest::Run replay =
      menutest::RunProgram(dir, {"FE=0", "REPLAY=2", "LOCKSIM=1", "STATEHASHES=play.hashes"});
  ASSERT_EQ(replay.status, 0) << replay.out;
  EXPECT_EQ(replay.out.find("Network game:"), std::string::npos) << replay.out;
  EXPECT_NE(replay.out.find("replay.rpl File Loaded"), std::string::npos) << replay.out;
  const std::vector<std::string> played = Lines(dir / "play.hashes");
  EXPECT_GE(played.size(), race.size());
  EXPECT_EQ(SameFromStart(race, played), race.size());
  // The local car ends where the race left it.
  const std::vector<std::string> raced = Printed(menus.out, "Local car at");
  const std::vector<std::string> replayed = Printed(replay.out, "Local car at");
  ASSERT_FALSE(raced.empty());
  ASSERT_EQ(replayed.size(), 1u) << replay.out;
  EXPECT_EQ(replayed[0], raced[0]);
}

// A file in the save folder that is no replay: More's "Watch the replay"
// says so on the page; the menus stay (no race, no second Run).
TEST(ProgramReplayTest, AReplayThatCannotBePlayedIsAMessageOnThePage) {
  const testing_support::TempDir folder("badreplay");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  fs::create_directories(dir / "save");
  std::ofstream(dir / "save" / "broken.rpl") << "not a replay";
  std::ofstream(dir / "bad.fes")
      << "page selectname\ntext UserList.NameInput Player\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n"
         "click ID_GOTO_SECOND\npage second\nchoose Replay.List broken\nclick ID_LOADREPLAYBUTTON\n"
         "wait dialog The replay \"broken.rpl\" cannot be played: the file is not a replay.\n"
         "shot broken.tga\nkey ESCAPE\npage second\nquit\n";
  const menutest::Run run = menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=bad.fes"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Frontend run 2"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Race on"), std::string::npos) << run.out;
}

}  // namespace
