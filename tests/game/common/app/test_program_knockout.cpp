// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by the sample's "knockout.fes": a new profile, the
// main menu's Knockout races, the knockout page (three opponents of the
// easiest difficulty), back to the race set-up page and Race.  The Run that
// leaves for the race writes the knockout's launch records: a race of the
// player alone (game type 2) against the opponents, each a computer-driven
// race car named by a personality of the chosen difficulty, with that
// personality's skills, the player at the back of the grid.  The player's
// car is driven by the computer, so the race runs to its end with the
// opponents' cars driving; the next Run folds it and, the player still in,
// opens the knockout's race page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "game/common/app/setup_stream.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/app/setup_records.h"
#include "tools/lib/fe_knockout_layout.h"
#include "tools/lib/fe_script_writer.h"
#include "tools/lib/list_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> Words(const fs::path& p) { return menutest::StreamWords(p); }

// The stream's records, walked by their sizes to the end word.
std::vector<std::vector<uint32_t>> Records(const std::vector<uint32_t>& w) { return menutest::StreamRecords(w); }

// The last record of a per-car key for the car (the one the race keeps).
const std::vector<uint32_t>* Last(const std::vector<std::vector<uint32_t>>& records, const char* key, int32_t car) {
  const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
  const std::vector<uint32_t>* found = nullptr;
  for (const auto& r : records)
    if (r.size() > 2 && r[0] == code && r[1] == uint32_t(car)) found = &r;
  return found;
}
int32_t IntOf(const std::vector<std::vector<uint32_t>>& records, const char* key, int32_t car) {
  const std::vector<uint32_t>* r = Last(records, key, car);
  return r ? int32_t((*r)[2]) : INT32_MIN;
}
// The last plain integer record of a key.
int32_t IntOf(const std::vector<std::vector<uint32_t>>& records, const char* key) {
  const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
  int32_t value = INT32_MIN;
  for (const auto& r : records)
    if (r.size() == 2 && r[0] == code) value = int32_t(r[1]);
  return value;
}
std::string TextOf(const std::vector<std::vector<uint32_t>>& records, const char* key, int32_t car) {
  const std::vector<uint32_t>* r = Last(records, key, car);
  std::string s;
  if (!r) return s;
  for (size_t i = 2; i < r->size(); ++i)
    for (int b = 0; b < 4; ++b) s.push_back(char((*r)[i] >> (8 * b)));
  return s.substr(0, s.find('\0'));
}

// The races' printed results tables, each a map of driver to (place, race
// car, state).
struct Placed {
  int32_t place = 0, car = -1;
  std::string state;
};
std::vector<std::map<std::string, Placed>> ResultTables(const std::string& out) {
  std::vector<std::map<std::string, Placed>> tables;
  std::istringstream in(out);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("Place  Car  Driver", 0) == 0) {
      tables.emplace_back();
      inTable = true;
      continue;
    }
    if (!inTable || line.size() < 40 || !std::isdigit(static_cast<unsigned char>(line[0]))) {
      inTable = false;
      continue;
    }
    std::string driver = line.substr(12, 22);
    driver.erase(driver.find_last_not_of(' ') + 1);
    std::istringstream state(line.substr(34));
    Placed p;
    p.place = std::stoi(line.substr(0, 6));
    p.car = std::stoi(line.substr(7, 5));
    state >> p.state;
    tables.back()[driver] = p;
  }
  return tables;
}

// Each run's bound, in seconds.
constexpr int kProgramSeconds = 240;

// Runs the program on the sample race folder with the frontend script
// (the sample's "knockout.fes" when `script` is empty, else that text as
// "run.fes") and the extra set-up words; returns its exit status (-1 when
// it ran past its bound).
int RunKnockout(const fs::path& dir, const std::string& script, const std::string& words, std::string* out) {
  if (!testing_support::WriteSampleRaceFolder(dir.string())) return -1;
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  if (!script.empty()) std::ofstream(dir / "run.fes") << script;
  testing_support::ProgramFolder in(dir);
  // A program that cannot finish (a race that never starts) is ended at the
  // bound, and the test fails then, well before the test runner's own limit.
  const int status = testing_support::run_program(
      "corvane", "FE=1 LOCKSIM=1 CAR[0].AIDRIVE=1 " + words + " FESCRIPT=" + (script.empty() ? "knockout.fes" : "run.fes"),
      out, testing_support::ScaledSeconds(kProgramSeconds));
  in.Leave();
  return status;
}

TEST(ProgramKnockout, TheMenusReachTheKnockoutAndItsLaunchRecordsAreWritten) {
  const testing_support::TempDir folder("knockout");
  const fs::path dir = folder.path();
  const tools::FEScriptKnockout knockout;  // the sample script's choices
  ASSERT_EQ(knockout.opponents, 3);
  ASSERT_EQ(knockout.difficulty, 0);
  std::string out;
  const int status = RunKnockout(dir, "", "STATEHASHES=hashes.txt", &out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: page knockout\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: page knockoutraceinfo"), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;

  ASSERT_EQ(knockout.races, 1);

  const auto records = Records(Words(dir / "knockout.fes.stream1"));
  ASSERT_FALSE(records.empty()) << out;
  // The player alone against the knockout's computer-driven cars.
  EXPECT_EQ(IntOf(records, "FEGAME_TYPE"), 2);
  EXPECT_EQ(IntOf(records, "COMM_MODE"), 0);
  EXPECT_EQ(IntOf(records, "NUMPLAYERRACECARS"), 1);
  EXPECT_EQ(IntOf(records, "NUMOPPONENTRACECARS"), knockout.opponents);
  EXPECT_GE(IntOf(records, "NUMCARS"), knockout.opponents + 1);
  // The player starts behind the three opponents, who start in order.
  EXPECT_EQ(IntOf(records, ".STARTINGPOS", 0), knockout.opponents);
  // The personalities of the middle difficulty, by their skills.
  std::map<int32_t, PersonalityRecord> people;
  for (const PersonalityRecord& p : tools::ListWriter_SamplePersonalities())
    if (p.personalityClass == knockout.difficulty) people[p.skillSlow] = p;
  std::map<int32_t, std::string> names;
  for (const tools::FETextString& s : tools::FEKnockout_Strings()) names[s.id] = s.texts[0];
  std::set<int32_t> seen;
  std::vector<std::string> drivers(size_t(knockout.opponents) + 1);
  for (int32_t car = 1; car <= knockout.opponents; ++car) {
    SCOPED_TRACE(car);
    EXPECT_EQ(IntOf(records, ".STARTINGPOS", car), car - 1);
    EXPECT_EQ(IntOf(records, ".CLASS", car), 2) << "a computer-driven car";
    const auto person = people.find(IntOf(records, ".SKILLSLOW", car));
    ASSERT_NE(person, people.end()) << "a personality of another difficulty";
    seen.insert(person->second.id);
    const PersonalityRecord& p = person->second;
    EXPECT_EQ(IntOf(records, ".SKILLMEDIUM", car), p.skillMedium);
    EXPECT_EQ(IntOf(records, ".SKILLFAST", car), p.skillFast);
    EXPECT_EQ(IntOf(records, ".SKILLDEFAULT", car), p.skillDefault);
    EXPECT_EQ(IntOf(records, ".SKILLRANGESLOW", car), p.skillRangeSlow);
    EXPECT_EQ(IntOf(records, ".SKILLRANGEMEDIUM", car), p.skillRangeMedium);
    EXPECT_EQ(IntOf(records, ".SKILLRANGEFAST", car), p.skillRangeFast);
    EXPECT_EQ(IntOf(records, ".SKILLRANGEDEFAULT", car), p.skillRangeDefault);
    drivers[size_t(car)] = TextOf(records, ".DRIVERNAME", car);
    EXPECT_EQ(drivers[size_t(car)], names[p.nameId]);
    EXPECT_FALSE(TextOf(records, ".FILENAME", car).empty()) << "the rival car's model";
  }
  EXPECT_EQ(seen.size(), size_t(knockout.opponents)) << "each opponent its own personality";
  EXPECT_EQ(Last(records, ".SKILLSLOW", knockout.opponents + 1), nullptr) << "no fourth opponent";

  // The opponents raced their cars, as race cars 1 to 3: each drove far
  // from its grid place, and the results place them.
  const auto tables = ResultTables(out);
  ASSERT_EQ(tables.size(), size_t(knockout.races)) << out;
  // How far each car got from its grid place at any tick (a car that
  // finished a lap stops near where it started).
  std::ifstream hashes(dir / "hashes.txt");
  auto positions = [](const std::string& l) {
    std::istringstream in(l.substr(l.find(" at ") + 4));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  std::string firstLine;
  std::vector<double> from, farthest;
  for (std::string line; std::getline(hashes, line);) {
    const std::vector<double> at = positions(line);
    if (firstLine.empty()) {
      firstLine = line;
      from = at;
      farthest.assign(at.size() / 2, 0.0);
    }
    for (size_t car = 0; car < farthest.size() && 2 * car + 1 < at.size(); ++car) {
      const double dx = at[2 * car] - from[2 * car], dz = at[2 * car + 1] - from[2 * car + 1];
      farthest[car] = std::max(farthest[car], dx * dx + dz * dz);
    }
  }
  ASSERT_GE(from.size(), size_t(2 * (knockout.opponents + 1))) << firstLine;
  for (int32_t car = 1; car <= knockout.opponents; ++car) {
    SCOPED_TRACE(drivers[size_t(car)]);
    const auto raced = tables[0].find(drivers[size_t(car)]);
    ASSERT_NE(raced, tables[0].end()) << out;
    EXPECT_EQ(raced->second.car, car);
    EXPECT_TRUE(raced->second.state == "finished" || raced->second.state == "estimated") << raced->second.state;
    EXPECT_GT(farthest[size_t(car)], 50.0 * 50.0) << "the car stood still";
  }
  // The fold placed the player, who stays in: the knockout's page of the race.
  const auto player = tables[0].find(knockout.profile);
  ASSERT_NE(player, tables[0].end()) << out;
  EXPECT_EQ(player->second.state, "finished");
}

// The whole knockout of two opponents from the menus: the first race from
// the set-up page; after it the knockout's own race page (not a main-menu
// page, which would end the knockout), whose Race launches the second race
// of the same knockout: the opponent that finished behind the two places
// that went through is out, the other starts where it finished; after the
// second race, the last, the knockout's page tells how it ended.
TEST(ProgramKnockout, ItsRacePageRacesTheOpponentsStillInUntilItEnds) {
  const testing_support::TempDir folder("knockout2");
  const fs::path dir = folder.path();
  tools::FEScriptKnockout knockout;
  knockout.opponents = 2;
  knockout.races = 2;
  // The race the computer drives for the player ends the knockout so.
  knockout.ending = "You won the knockout against 2 opponents!";
  knockout.shots = "kopage";
  std::string out;
  const int status = RunKnockout(dir, tools::FEScriptWriter_Knockout(knockout), "", &out);
  ASSERT_EQ(status, 0) << out;
  const auto tables = ResultTables(out);
  ASSERT_EQ(tables.size(), 2u) << out;
  const auto first = Records(Words(dir / "run.fes.stream1"));
  const auto second = Records(Words(dir / "run.fes.stream2"));
  ASSERT_FALSE(second.empty()) << "no second race was launched\n" << out;
  EXPECT_EQ(IntOf(first, "NUMOPPONENTRACECARS"), 2);
  EXPECT_EQ(IntOf(second, "FEGAME_TYPE"), 2);
  EXPECT_EQ(IntOf(second, "NUMOPPONENTRACECARS"), 1) << "one opponent fewer";

  // Race 1's places: the player's and each opponent's (by its name).
  const std::map<std::string, Placed>& race1 = tables[0];
  const auto player1 = race1.find(knockout.profile);
  ASSERT_NE(player1, race1.end()) << out;
  ASSERT_LE(player1->second.place, 2) << "the player went out in the first race\n" << out;
  std::string through, out1;
  for (int32_t car = 1; car <= 2; ++car) {
    const std::string name = TextOf(first, ".DRIVERNAME", car);
    const auto placed = race1.find(name);
    ASSERT_NE(placed, race1.end()) << name << "\n" << out;
    (placed->second.place <= 2 ? through : out1) = name;
  }
  ASSERT_FALSE(through.empty());
  ASSERT_FALSE(out1.empty()) << "both opponents placed in the first two";
  // Race 2: the opponent that went through, no other; the two start in
  // their race-1 order.
  EXPECT_EQ(TextOf(second, ".DRIVERNAME", 1), through);
  EXPECT_EQ(Last(second, ".DRIVERNAME", 2), nullptr);
  EXPECT_EQ(IntOf(second, ".STARTINGPOS", 0), player1->second.place - 1);
  EXPECT_EQ(IntOf(second, ".STARTINGPOS", 1), 2 - player1->second.place);
  const std::map<std::string, Placed>& race2 = tables[1];
  EXPECT_EQ(race2.count(out1), 0u) << out1 << " raced again";
  ASSERT_EQ(race2.count(through), 1u) << out;
  // Between the races the knockout's race page; after the last one the
  // knockout's page with its end.
  EXPECT_NE(out.find("Frontend script: page knockoutraceinfo"), std::string::npos) << out;
  const auto player2 = race2.find(knockout.profile);
  ASSERT_NE(player2, race2.end()) << out;
  EXPECT_EQ(player2->second.place, 1) << "the script's ending does not match the race";
  EXPECT_NE(out.find("Frontend script: answer " + knockout.ending), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "kopage1.tga"));
  EXPECT_TRUE(fs::exists(dir / "kopageend.tga"));
}

}  // namespace
