// The whole program from its menus (FE=1, headless, the software driver)
// on the sample data: a 2-lap race from the race set-up page (the machine's
// own network game, the player alone in it) driven by a control script.
// The player drives off the road onto the grass, stops, leaves the window
// for six seconds, comes back, presses R and drives on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <sstream>
#include <string>

#include "frontend/common/cars/fe_tracklist.h"
#include "kiln/cmn/bytes.h"
#include "tests/game/common/app/menu_program.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/list_writer.h"

namespace fs = std::filesystem;

namespace {

// Ticks: 64 a second, the countdown ends at 448.
// The window is away from kAway for six seconds (384 ticks at the clock's
// pace: the race runs on).
constexpr int kLeaveRoad = 1600, kBrake = 1690, kStand = 1950, kAway = 2000, kReset = 2500, kDriveOn = 2600;
// The script leaves the race three minutes in, inside a test's time even
// paced; the two laps take about 2:47 with the stop.
constexpr int kExit = 448 + 64 * 180;

// The menu script of a race from the set-up page: the profile "Carla"
// made, the reference car on farmland, the laps choice at `lapsIndex`
// (0: one lap, 1: two), the race run and the program quit after it.
void WriteTheMenuRace(const fs::path& dir, int lapsIndex) {
  std::ofstream(dir / "race.fes") << "page selectname\n"
                                     "text UserList.NameInput Carla\n"
                                     "click ID_CREATEPLAYEROKBUTTON\n"
                                     "page gamesetup\n"
                                     "choose zMergedList.Car refcar\n"
                                     "choose Track1.Track farmland\n"
                                     "index Track1.Laps "
                                  << lapsIndex
                                  << "\n"
                                     "click ID_PLAY\n"
                                     "wait run 2\n"
                                     "page gamesetup\n"
                                     "quit\n";
}

// Carla's row of the printed results: name, state, time, best lap, laps.
struct ResultRow {
  std::string text, state, time, best, laps;
};
bool CarlasRow(const std::string& out, ResultRow* row) {
  const size_t results = out.find("Results:");
  if (results == std::string::npos) return false;
  const size_t at = out.find("Carla", results);
  if (at == std::string::npos) return false;
  row->text = out.substr(at, out.find('\n', at) - at);
  std::istringstream line(row->text);
  std::string name;
  line >> name >> row->state >> row->time >> row->best >> row->laps;
  return true;
}

// The ground distance the car covered from tick `from` to tick `to` of the
// state hashes ("tick T ... at X0 Z0 ..."), tick by tick; -1 when a tick
// is missing.
double DistanceDriven(const fs::path& hashes, int from, int to) {
  std::ifstream in(hashes);
  double sum = 0, px = 0, pz = 0;
  int next = from;
  for (std::string line; std::getline(in, line) && next <= to;) {
    if (line.rfind("tick " + std::to_string(next) + " ", 0) != 0) continue;
    const size_t at = line.find(" at ");
    if (at == std::string::npos) return -1;
    std::istringstream r(line.substr(at + 4));
    double x = 0, z = 0;
    if (!(r >> x >> z)) return -1;
    if (next > from) sum += std::hypot(x - px, z - pz);
    px = x;
    pz = z;
    ++next;
  }
  return next > to ? sum : -1;
}

// The race run with the stop, the away and R, at the clock's pace or not,
// and checked as far as both runs go: the race ran through them, the car
// answered its controls after R (it drove on), and it was never put out
// (nor the player told so).  `state` and `laps` get the player's row.
void RunTheStopAndR(const fs::path& dir, bool paced, std::string* state, std::string* laps) {
  ASSERT_TRUE(menutest::MakeFolder(dir));
  WriteTheMenuRace(dir, 1);
  std::ofstream(dir / "drive.ctl") << (paced ? "0 paced\n" : "") << "0 follow 25\n"
                                   << kLeaveRoad << " frame 63 127 0\n"
                                   << kBrake << " frame 0 0 127\n"
                                   << kStand << " frame 0 0 0\n"
                                   << kAway << " away 6\n"
                                   << kReset << " key 5\n"
                                   << kDriveOn << " follow 25\n"
                                   << kExit << " exit\n";
  const menutest::Run run =
      menutest::RunProgram(dir,
                           {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=race.fes", "CONTROLSCRIPT=drive.ctl",
                            "STATEHASHES=race.hashes"},
                           600);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;

  // Thirty seconds after R the car had driven well over 100 m (at the
  // follower's 25 m/s, some 700 m; wherever it went on a loaded machine).
  const double driven = DistanceDriven(dir / "race.hashes", kDriveOn, kDriveOn + 64 * 30);
  ASSERT_GE(driven, 0.0) << run.out;
  EXPECT_GT(driven, 100.0) << "the car stood after R";

  ResultRow row;
  ASSERT_TRUE(CarlasRow(run.out, &row)) << run.out;
  *state = row.state;
  *laps = row.laps;
  EXPECT_NE(row.state, "out") << row.text;
  EXPECT_EQ(run.out.find("Race: "), std::string::npos) << run.out;
}

// At the clock's pace the window's six seconds away pass in the race too:
// the car stays in the race all along (a race that stood still meanwhile
// had the game's frames pile up in its frame ring, which, full, took the
// car out of the race).  The script's follower reads the car when it
// polls, and on a loaded machine its frames take effect later (a pass
// polls several times over the same car), so the car may sway or spin:
// here it is only asked to drive on, finished or left at the script's exit.
TEST(ProgramStopReset, APlayerWhoStopsOnTheGrassLeavesTheWindowAndPressesRDrivesOnInTheRace) {
  const testing_support::TempDir folder("stopreset");
  std::string state, laps;
  RunTheStopAndR(folder.path(), true, &state, &laps);
  EXPECT_TRUE(state == "finished" || state == "left") << state;
}

// Unpaced (the race steps as its frames come back, the same ticks whatever
// the machine's load) the player who stopped on the grass and pressed R
// finishes both laps before the script's exit.
TEST(ProgramStopReset, APlayerWhoStopsOnTheGrassAndPressesRFinishesBothLaps) {
  const testing_support::TempDir folder("stopresetfinish");
  std::string state, laps;
  RunTheStopAndR(folder.path(), false, &state, &laps);
  EXPECT_EQ(state, "finished");
  EXPECT_EQ(laps, "2/2");
}

}  // namespace

// A player who leaves a 2-lap race from the menus 45 s in (Escape twice;
// here the script's exit key) has no time in the results: the race went
// on without it.  (An estimate from its progress read as a time it never
// drove: minutes for a lap begun.)
TEST(ProgramStopReset, APlayerWhoLeftTheRaceHasNoTime) {
  const testing_support::TempDir folder("leftrace");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  WriteTheMenuRace(dir, 1);
  std::ofstream(dir / "drive.ctl") << "0 follow 25\n" << 448 + 45 * 64 << " exit\n";
  const menutest::Run run = menutest::RunProgram(
      dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=race.fes", "CONTROLSCRIPT=drive.ctl"}, 300);
  ASSERT_EQ(run.status, 0) << run.out;
  ResultRow row;
  ASSERT_TRUE(CarlasRow(run.out, &row)) << run.out;
  EXPECT_EQ(row.state, "left") << row.text;
  EXPECT_EQ(row.time, "-") << row.text;
  EXPECT_EQ(row.laps, "0/2") << row.text;
}

// In a knockout's race one Escape asks (the race runs on) and only a
// second leaves it, as in every other race from the menus: the race of the
// sample's knockout (the player's car driven by the computer) with Escape
// pressed once runs to its end; pressed twice, it is left there.
TEST(ProgramKnockoutEscape, OneEscapeAsksAndASecondLeavesTheKnockoutsRace) {
  const struct {
    const char* what;
    const char* escapes;
    bool leaves;
  } cases[] = {{"once", "1000 escape\n", false}, {"twice", "1000 escape\n1100 escape\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::TempDir folder("koescape");
    const fs::path dir = folder.path();
    ASSERT_TRUE(menutest::MakeFolder(dir));
    std::ofstream(dir / "drive.ctl") << c.escapes;
    const menutest::Run run = menutest::RunProgram(
        dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "CAR[0].AIDRIVE=1", "FESCRIPT=knockout.fes",
              "CONTROLSCRIPT=drive.ctl"},
        300);
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t ended = run.out.find("Race run ended at tick ");
    ASSERT_NE(ended, std::string::npos) << run.out;
    const int tick = std::stoi(run.out.substr(ended + 23));
    if (c.leaves) {
      EXPECT_GE(tick, 1100) << run.out;
      EXPECT_LT(tick, 1200) << run.out;
    } else {
      EXPECT_GT(tick, 2000) << run.out;  // a lap takes over a minute
    }
  }
}

// A race from the set-up page that this machine's player runs alone (the
// machine's own game, nobody else in it) is a single race: its best lap
// enters the track's records, which the profile's save keeps.
TEST(ProgramRaceRecords, ARaceRunAloneEntersItsBestLapInTheTrackRecords) {
  const testing_support::TempDir folder("alonerecords");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  WriteTheMenuRace(dir, 0);
  // One lap takes about 1:20 at the script's speed.
  std::ofstream(dir / "drive.ctl") << "0 follow 25\n" << 448 + 64 * 120 << " exit\n";
  const menutest::Run run = menutest::RunProgram(
      dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=race.fes", "CONTROLSCRIPT=drive.ctl"}, 300);
  ASSERT_EQ(run.status, 0) << run.out;
  ResultRow row;
  ASSERT_TRUE(CarlasRow(run.out, &row)) << run.out;
  ASSERT_EQ(row.state, "finished") << row.text;

  std::ifstream in(dir / "save" / "vlx5.trk", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ByteReader r(bytes.data(), bytes.size());
  bool found = false;
  for (TrackListEntry e; TrackListEntry_Read(r, &e);) {
    if (e.id != tools::kListFarmlandId) continue;
    for (const TrackBestTime& b : e.best) {
      if (std::string(b.driver) != "Carla") continue;
      found = true;
      // The results print the lap as m:ss.hh of its ticks.
      const int64_t hundredths = int64_t(b.time) * 100 / 64;
      char text[32];
      std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                    static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
      EXPECT_EQ(row.best, text);
    }
  }
  EXPECT_TRUE(found) << run.out;
}
