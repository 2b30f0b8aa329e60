// Two whole programs race each other while the test stops one of them
// with SIGSTOP and lets it go on with SIGCONT: started from the menus (a
// lobby race, the frontend on, headless, driven by frontend
// scripts) or from the command line (HOSTGAME / JOINGAME), in lockstep or
// with positional updates.  A stop of the host (whose program runs the
// game's server) of any length the link outlives, or a stop of the joiner
// shorter than the game's five seconds of silence, leaves both in the
// race: neither says the race ended nor that anybody was dropped, both race
// to their exit, the one that stalled catches up (both end near the same
// tick), and in lockstep both race the same ticks throughout: a lockstep
// race waits for its slowest member.  A joiner stopped longer than five
// seconds is dropped, and the host says so and races on.  A lockstep lobby
// race that both players drive round to its finish races the same ticks on
// both programs through each finish to the exit.  Every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace {

using nettest::FreePort;
using nettest::Peer;
using testing_support::TempDir;

// Control polls (32 a second) before each program leaves its race: long
// enough for the stops and the catching up after them.
constexpr int kRacePolls = 1600;
constexpr char kVersion[] = "7.1";

enum class Start { menus, commandLine };

// One program's folder: the sample data (with the frontend on for a start
// from the menus, its script; made a two-player network race for the
// command line), its game port, and a state line per race tick
// (hashes.txt).
class Racer {
 public:
  Racer(const char* tag, int port, Start start, const std::string& script) : dir_(tag), start_(start) {
    if (start == Start::commandLine) {
      ok_ = nettest::WriteNetworkRaceFolder(dir_.str(), port);
      return;
    }
    ok_ = testing_support::WriteSampleRaceFolder(dir_.str());
    std::ofstream(dir_ / "fe.txt", std::ios::app) << "\nDRIVER = record\n";
    std::ofstream(dir_ / "stall.fes") << script;
    nettest::MakeRunFolder(dir_.str());
    ok_ = ok_ && nettest::WriteProgramSettings(dir_.str(), port, kVersion);
  }
  bool ok() const { return ok_; }
  // `role` is HOSTGAME=1 or JOINGAME=... on the command line.
  // A `drive` script (CONTROLSCRIPT) drives the car in place of the
  // seeded controls.
  void Run(const char* name, const char* seed, bool lockSim, const std::vector<std::string>& more,
           const std::string& drive = "") {
    const std::string d = dir_.str();
    std::vector<std::string> words{"STATEHASHES=hashes.txt", std::string("USERNAME=") + name};
    if (drive.empty()) {
      words.insert(words.end(), {std::string("CONTROLSEED=") + seed, "CONTROLEXIT=" + std::to_string(kRacePolls)});
    } else {
      std::ofstream(dir_ / "drive.ctl") << drive;
      words.push_back("CONTROLSCRIPT=drive.ctl");
    }
    if (start_ == Start::menus) words.insert(words.end(), {"FE=1", "FESCRIPT=stall.fes"});
    else words.push_back("FE=0");
    if (lockSim) words.push_back("LOCKSIM=1");
    words.insert(words.end(), more.begin(), more.end());
    peer_ = std::make_unique<Peer>("corvane", words, d, nettest::ProgramEnvironment(d));
  }
  Peer& peer() { return *peer_; }
  // Whether the program is through: its script done (menus), or ended.
  bool Done() {
    return start_ == Start::menus ? peer_->said("Frontend script: done", 0) : peer_->exited();
  }
  // The state lines written so far (a line per race tick, in blocks).
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "hashes.txt");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Reads the program's output while waiting until its race has run
  // `ticks` ticks; false when the bound passed or the program ended.
  bool WaitForTick(size_t ticks, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(seconds));
    while (std::chrono::steady_clock::now() < end) {
      peer_->said("\x01", 0);
      if (Lines().size() >= ticks) return true;
      if (peer_->exited()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Stops the program for `ms` milliseconds, reading the other's output
  // meanwhile (a full pipe would stop it too).
  // With `interruptAfterMs` from 0 up the other program gets SIGINT (its
  // exit key) that long into the stop; whether it ended before the stop
  // did is kept (otherEndedInStop).
  void StopFor(int ms, Racer& other, int interruptAfterMs = -1) {
    peer_->signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(ms);
    bool interrupted = false;
    while (std::chrono::steady_clock::now() < end) {
      other.peer().said("\x01", 0);
      if (!interrupted && interruptAfterMs >= 0 &&
          std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(interruptAfterMs)) {
        other.peer().signal(SIGINT);
        interrupted = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    otherEndedInStop = other.peer().exited();
    peer_->signal(SIGCONT);
  }
  bool otherEndedInStop = false;

 private:
  TempDir dir_;
  Start start_;
  bool ok_ = false;
  std::unique_ptr<Peer> peer_;
};

const char* const kToPeerPage =
    "page selectname\n"
    "back\n"
    "page gamesetup\n"
    "goto mainmenu\n"
    "page mainmenu\n"
    "click ID_COMMSPROTOCOL\n"
    "page protocol\n"
    "click ID_COMMSPEER\n"
    "page peertopeerip\n";

// The host's lobby script: a one-lap positional race, or a lockstep race
// (of two laps unless `oneLap`).
std::string HostScript(bool positional, bool oneLap = false) {
  return std::string(kToPeerPage) +
         "text Comms.GameName Stall run\n"
         "click ID_CREATEBUTTON\n"
         "page creategame\n"
         "wait ingame\n"
         "choose zMergedList.Car refcar\n"
         "choose Track1.Track farmland\n" +
         // A lockstep race of two laps: nobody finishes before the exit
         // of the seeded controls.
         (positional || oneLap ? "index Track1.Laps 0\n" : "index Track1.Laps 1\n") +
         (positional ? "" : "index Comms.Positional 0\n") +
         "wait players 2\n"
         "wait canplay\n"
         "command PLAYGAME\n"
         "wait run 2\n"
         "quit\n";
}
const std::string kJoinScript = std::string(kToPeerPage) +
                                "text Comms.IPList 127.0.0.1\n"
                                "click ID_CONNECTBUTTON\n"
                                "page joingame\n"
                                "wait ingame\n"
                                "choose zMergedList.Car refcar\n"
                                "click READY\n"
                                "wait run 2\n"
                                "quit\n";

// The tick a program's race ended at ("Race run ended at tick N"), or -1.
int EndTick(const std::string& out) {
  const std::string mark = "Race run ended at tick ";
  const size_t at = out.find(mark);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + mark.size());
}

struct Stop {
  bool host;       // which program is stopped
  size_t atTick;   // when its race has run this many ticks
  int ms;          // for how long
  int interruptAfterMs = -1;  // the other program's SIGINT into the stop
};

// The host and the joiner of one race, from the menus or the command line.
struct Pair {
  Pair(const char* tag, Start start, bool positional, bool oneLap = false)
      : port(FreePort()),
        start(start),
        positional(positional),
        h((std::string(tag) + "host").c_str(), port, start, HostScript(positional, oneLap)),
        j((std::string(tag) + "join").c_str(), port, start, kJoinScript) {}
  int port;
  Start start;
  bool positional;
  Racer h, j;

  // Starts the host, then the joiner once the host waits for it, makes the
  // stops in turn, and reads both outputs until both are through.
  void RaceWithStops(const std::vector<Stop>& stops, bool lockSim, const std::string& hostDrive = "",
                     const std::string& joinDrive = "") {
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.ok() && j.ok());
    std::vector<std::string> hostWords, joinWords;
    if (start == Start::commandLine) {
      hostWords = {"HOSTGAME=1"};
      joinWords = {"JOINGAME=127.0.0.1"};
      if (positional) {
        hostWords.push_back("COMMSPOSITIONAL=1");
        joinWords.push_back("COMMSPOSITIONAL=1");
      }
    }
    h.Run("Hosta", "5", lockSim, hostWords, hostDrive);
    const char* waiting = start == Start::menus ? "Frontend script: page creategame" : "Network game: waiting for";
    ASSERT_TRUE(h.peer().said(waiting, 60)) << h.peer().output();
    j.Run("Joiner", "9", lockSim, joinWords, joinDrive);
    for (const Stop& s : stops) {
      Racer& stopped = s.host ? h : j;
      Racer& other = s.host ? j : h;
      ASSERT_TRUE(stopped.WaitForTick(s.atTick, 240)) << stopped.peer().output() << "\n--\n" << other.peer().output();
      stopped.StopFor(s.ms, other, s.interruptAfterMs);
    }
    const int bound = testing_support::ScaledSeconds(240);
    for (int i = 0; i < bound && !(h.Done() && j.Done()); ++i) {
      h.peer().said("\x01", 0);
      j.peer().said("\x01", 0);
      sleep(1);
    }
    EXPECT_EQ(j.peer().wait(50), 0) << j.peer().output();
    EXPECT_EQ(h.peer().wait(20), 0) << h.peer().output();
    // What they wrote before they ended.
    j.peer().said("\x01", 0);
    h.peer().said("\x01", 0);
  }
};

// Both programs raced on through every stop to their own exit: nobody was
// dropped, no race ended early, the one that stalled caught up (their
// races ended within two seconds of each other: a loaded machine runs one
// program's last polls later than the other's), and in lockstep both raced
// the same ticks (the last three seconds left out: the host's leaving ends
// the joiner's game, which marks the cars out from its next tick).
void ExpectRacedOnTogether(Pair& p, size_t lastStopTick) {
  for (Racer* r : {&p.h, &p.j}) {
    const std::string& out = r->peer().output();
    EXPECT_EQ(out.find("the race ended"), std::string::npos) << out;
    EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
  }
  const int hostEnd = EndTick(p.h.peer().output()), joinEnd = EndTick(p.j.peer().output());
  EXPECT_GT(hostEnd, int(lastStopTick) + 640) << p.h.peer().output();
  EXPECT_GT(joinEnd, int(lastStopTick) + 640) << p.j.peer().output();
  // In lockstep each leaves at its own exit poll, and a loaded machine runs
  // one program's polls later than the other's.
  EXPECT_LE(std::abs(hostEnd - joinEnd), p.positional ? 128 : 256) << hostEnd << " " << joinEnd;
  if (p.positional) return;
  const std::vector<std::string> a = p.h.Lines(), b = p.j.Lines();
  const size_t common = std::min(a.size(), b.size());
  ASSERT_GT(common, lastStopTick + 640) << a.size() << " " << b.size();
  for (size_t i = 0; i + 192 < common; ++i)
    if (a[i] != b[i]) {
      ADD_FAILURE() << "the runs differ from line " << i << ":\n" << a[i] << "\n" << b[i] << "\n(lines " << a.size()
                    << " and " << b.size() << ", races ended at ticks " << hostEnd << " and " << joinEnd << ")";
      break;
    }
}

struct StallCase {
  const char* tag;
  Start start;
  bool positional;
  bool lockSim;
  std::vector<Stop> stops;
};

// Stops of the host (its server stalls with it) early and late in the race,
// as long as a busy machine or a suspended laptop may stop it, and a stop
// of the joiner shorter than the game's silence: both race on together,
// from the menus and from the command line, in lockstep and positional.
class NetStallProgram : public ::testing::TestWithParam<StallCase> {};

TEST_P(NetStallProgram, StopsOfTheHostAndShortStopsOfTheJoinerLeaveBothRacingTogether) {
  const StallCase& c = GetParam();
  Pair p(c.tag, c.start, c.positional);
  ASSERT_NO_FATAL_FAILURE(p.RaceWithStops(c.stops, c.lockSim));
  ExpectRacedOnTogether(p, c.stops.back().atTick);
}

INSTANTIATE_TEST_SUITE_P(
    Races, NetStallProgram,
    ::testing::Values(
        StallCase{"lobbylock", Start::menus, false, true, {{true, 600, 7000}, {false, 1400, 4000}, {true, 2000, 5000}}},
        StallCase{"lobbypos", Start::menus, true, true, {{true, 600, 7000}, {false, 1400, 4000}}},
        StallCase{"lobbyclock", Start::menus, true, false, {{true, 1500, 12000}}},
        StallCase{"cmdlock", Start::commandLine, false, true, {{true, 600, 4000}, {true, 1400, 7000}}}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.tag); });

// A lockstep lobby race of one lap whose two players follow the road at
// speeds of their own (so they finish apart, some seven seconds before the
// exit) and hold the exit key from one race tick on: both programs race the
// same ticks through each car's finish to the first one's end, with a stop
// of the host as the first car nears the line and of the joiner as the
// second does, and without.
constexpr int kFinishExitTick = 3600;

struct FinishCase {
  const char* tag;
  std::vector<Stop> stops;
};
class NetFinishProgram : public ::testing::TestWithParam<FinishCase> {};

TEST_P(NetFinishProgram, ALockstepLobbyRaceRunsTheSameTicksThroughEveryFinishToItsEnd) {
  const FinishCase& c = GetParam();
  auto drive = [](int speed) {
    return "0 follow " + std::to_string(speed) + "\n" + std::to_string(kFinishExitTick) + " exit\n";
  };
  Pair p(c.tag, Start::menus, false, true);
  ASSERT_NO_FATAL_FAILURE(p.RaceWithStops(c.stops, true, drive(55), drive(46)));
  for (Racer* r : {&p.h, &p.j}) {
    const std::string& out = r->peer().output();
    EXPECT_EQ(out.find("the race ended"), std::string::npos) << out;
    // Both cars finished their lap (the results table's lines).
    const size_t results = out.find("Results:");
    ASSERT_NE(results, std::string::npos) << out;
    size_t finished = 0;
    for (size_t at = out.find(" finished ", results); at != std::string::npos; at = out.find(" finished ", at + 1))
      ++finished;
    EXPECT_EQ(finished, 2u) << out;
    EXPECT_GE(EndTick(out), kFinishExitTick) << out;
  }
  const std::vector<std::string> a = p.h.Lines(), b = p.j.Lines();
  const size_t common = std::min(a.size(), b.size());
  ASSERT_GE(common, size_t(kFinishExitTick)) << a.size() << " " << b.size();
  for (size_t i = 0; i < common; ++i)
    if (a[i] != b[i]) {
      ADD_FAILURE() << "the runs differ from line " << i << ":\n" << a[i] << "\n" << b[i];
      break;
    }
}

INSTANTIATE_TEST_SUITE_P(Races, NetFinishProgram,
                         ::testing::Values(FinishCase{"finish", {}},
                                           FinishCase{"finishstop", {{true, 2700, 5000}, {false, 3150, 3000}}}),
                         [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.tag); });

// A joiner stopped past the game's five seconds of silence is dropped: the
// host's program says so and races on.
TEST(NetStallDrop, AJoinerStoppedPastFiveSecondsIsDroppedAndTheHostSaysSo) {
  Pair p("drop", Start::menus, true);
  ASSERT_NO_FATAL_FAILURE(p.RaceWithStops({{false, 600, 9000}}, true));
  const std::string& host = p.h.peer().output();
  EXPECT_NE(host.find("Network game: the player in seat 2 was dropped (silent for 5 s)"), std::string::npos) << host;
  EXPECT_EQ(host.find("the race ended"), std::string::npos) << host;
  EXPECT_GT(EndTick(host), 600 + 640) << host;
}

// Stops of the host longer than the links' fifteen seconds of silence (a
// suspended laptop, a debugger): the joiner cannot tell a stalled host from
// a vanished one, and waits for it through a race's minute of silence.
INSTANTIATE_TEST_SUITE_P(
    LongHostStops, NetStallProgram,
    ::testing::Values(StallCase{"lobbylock30", Start::menus, false, true, {{true, 600, 30000}}},
                      StallCase{"cmdlock30", Start::commandLine, false, true, {{true, 600, 30000}}},
                      StallCase{"cmdpos15", Start::commandLine, true, false, {{true, 1500, 15000}}}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.tag); });

// A lockstep race that waits for a stopped host stands, its clock and its
// polls with it: the player leaves it with Escape (here the interrupt's)
// at once, the host still stopped, and the host races on when it goes on.
TEST(NetStallLeave, AJoinerWaitingForAStoppedHostLeavesWithEscape) {
  Pair p("leave", Start::commandLine, false);
  ASSERT_NO_FATAL_FAILURE(p.RaceWithStops({{true, 600, 14000, 2000}}, true));
  const std::string& join = p.j.peer().output();
  EXPECT_TRUE(p.h.otherEndedInStop) << join;
  EXPECT_NE(join.find("Network game: this player left the race while it waited for the game"), std::string::npos)
      << join;
  // It left where its race stood, a second past the host's last frame.
  EXPECT_LT(EndTick(join), 600 + 192) << join;
  const std::string& host = p.h.peer().output();
  EXPECT_EQ(host.find("the race ended"), std::string::npos) << host;
  EXPECT_GT(EndTick(host), 600 + 640) << host;
}

}  // namespace
