// The replay of a race from the menus (the machine's own network game) plays
// back that race: from the menus' More page ("Watch the replay") and with
// FE=0 REPLAY=2 in a later run, offline, tick for tick the race's state
// lines; a replay that cannot be played is a message on the page, and the
// menus stay.  The whole program, on SDL's dummy video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/common/app/replay.h"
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

// The results table a run printed after its first race.
std::string FirstResults(const std::string& out) {
  const size_t at = out.find("Results:\n");
  if (at == std::string::npos) return "";
  const size_t end = out.find("\n\n", at);
  const size_t next = out.find("FINAL GAMETICK", at);
  return out.substr(at, std::min(end, next) - at);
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
  // The race, then its replay from the More page; after it the replays'
  // page over the set-up page, Back to the set-up page, and the menus left.
  std::ofstream(dir / "more.fes") << kMenuRace
                                  << "click ID_GOTO_SECOND\npage second\nclick ID_LOADREPLAYBUTTON\n"
                                     "wait run 3\npage loadreplay\nclick ID_BACK\npage gamesetup\nquit\n";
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
  // And the replay ends with the race's results (the player finished).
  const std::string results = FirstResults(menus.out);
  EXPECT_NE(results.find(" finished "), std::string::npos) << menus.out;
  EXPECT_EQ(FirstResults(replay.out), results) << replay.out;
}

// A replay the program recorded of a short race of the sample, its set-up
// then naming the track `track` or car 0's model `car` (when given).
std::vector<uint8_t> RecordedReplay(const char* track, const char* car) {
  const testing_support::TempDir folder("recreplay");
  if (!menutest::MakeFolder(folder.path())) return {};
  const menutest::Run run =
      menutest::RunProgram(folder.path(), {"FE=0", "LOCKSIM=1", "CONTROLSEED=3", "CONTROLEXIT=24"});
  std::ifstream in(folder.path() / "save" / "replay.rpl", std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto image = std::make_unique<ReplayImage>();
  if (run.status != 0 || !Replay_ImageFromBytes(b.data(), b.size(), image.get())) return {};
  if (track) std::snprintf(image->setup.trackName, sizeof image->setup.trackName, "%s", track);
  if (car) std::snprintf(image->setup.cars[0].fileName, sizeof image->setup.cars[0].fileName, "%s", car);
  return Replay_ImageBytes(*image);
}

// Replays that cannot be played here (no replay at all, or a race whose
// track or car is not installed, the names climbing out of the data folder
// too): More's "Watch the replay" says why on the page; the menus stay (no
// race, no second Run, no error box).
TEST(ProgramReplayTest, AReplayThatCannotBePlayedIsAMessageOnThePage) {
  const struct {
    const char* name;
    const char *track, *car;  // the recorded replay's names changed, or null
    const char* why;
  } cases[] = {
      {"broken", nullptr, nullptr, "the file is not a replay"},
      {"notrack", "nosuchtrack", nullptr, "its track \"nosuchtrack\" is not installed"},
      {"climb", "../../../../tmp/x", nullptr, "its track \"../../../../tmp/x\" is not installed"},
      {"nocar", nullptr, "nosuchcar", "its car \"nosuchcar\" is not installed"},
      {"passwd", nullptr, "/etc/passwd", "its car \"/etc/passwd\" is not installed"},
  };
  const testing_support::TempDir folder("badreplay");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  fs::create_directories(dir / "save");
  std::string script =
      "page selectname\ntext UserList.NameInput Player\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n"
      "click ID_GOTO_SECOND\npage second\n";
  for (const auto& c : cases) {
    const fs::path file = dir / "save" / (std::string(c.name) + ".rpl");
    if (c.track || c.car) {
      const std::vector<uint8_t> bytes = RecordedReplay(c.track, c.car);
      ASSERT_FALSE(bytes.empty()) << c.name;
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  std::streamsize(bytes.size()));
    } else {
      std::ofstream(file) << "not a replay";
    }
    script += std::string("choose Replay.List ") + c.name + "\nclick ID_LOADREPLAYBUTTON\nwait dialog The replay \"" +
              c.name + ".rpl\" cannot be played: " + c.why + ".\nshot " + c.name + ".tga\nkey ESCAPE\npage second\n";
  }
  std::ofstream(dir / "bad.fes") << script << "quit\n";
  const menutest::Run run = menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=bad.fes"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Frontend run 2"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Race on"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("terminate execution"), std::string::npos) << run.out;
}

}  // namespace
