// Two whole programs race a one-lap lobby race (the frontend on, headless,
// driven by frontend scripts) while the test stops one of them with SIGSTOP
// and lets it go on with SIGCONT.  A stop shorter than the game's five
// seconds of silence, of the host (whose program runs the game's server)
// or of the joiner, leaves both in the race: neither says the race ended,
// both race to their scripted exit, and the one that stalled catches up
// (both end near the same tick).  A joiner stopped
// longer than that is dropped, and the host says so and races on.  Every wait is bounded.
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
// enough for both stops and the catching up after them.
constexpr int kRacePolls = 1600;
constexpr char kVersion[] = "7.1";

// One program's folder: the sample data with the frontend on, its game
// port, its script, and a state line per race tick (hashes.txt).
class Racer {
 public:
  Racer(const char* tag, int port, const std::string& script) : dir_(tag) {
    ok_ = testing_support::WriteSampleRaceFolder(dir_.str());
    std::ofstream(dir_ / "fe.txt", std::ios::app) << "\nDRIVER = record\n";
    std::ofstream(dir_ / "stall.fes") << script;
    nettest::MakeRunFolder(dir_.str());
    ok_ = ok_ && nettest::WriteProgramSettings(dir_.str(), port, kVersion);
  }
  bool ok() const { return ok_; }
  void Start(const char* name, const char* seed, bool lockSim) {
    const std::string d = dir_.str();
    std::vector<std::string> words{"FE=1", "FESCRIPT=stall.fes", "STATEHASHES=hashes.txt",
                                   std::string("USERNAME=") + name, std::string("CONTROLSEED=") + seed,
                                   "CONTROLEXIT=" + std::to_string(kRacePolls)};
    if (lockSim) words.push_back("LOCKSIM=1");
    peer_ = std::make_unique<Peer>("corvane", words, d, nettest::ProgramEnvironment(d));
  }
  Peer& peer() { return *peer_; }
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
  void StopFor(int ms, Racer& other) {
    peer_->signal(SIGSTOP);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      other.peer().said("\x01", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peer_->signal(SIGCONT);
  }

 private:
  TempDir dir_;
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

const std::string kHostScript = std::string(kToPeerPage) +
                                "text Comms.GameName Stall run\n"
                                "click ID_CREATEBUTTON\n"
                                "page creategame\n"
                                "wait ingame\n"
                                "choose zMergedList.Car refcar\n"
                                "choose Track1.Track farmland\n"
                                "index Track1.Laps 0\n"
                                "wait players 2\n"
                                "wait canplay\n"
                                "command PLAYGAME\n"
                                "wait run 2\n"
                                "quit\n";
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
};

// Starts the host, then the joiner once the host's lobby is up, makes the
// stops in turn, and reads both outputs until both scripts are done.
void RaceWithStops(Racer& h, Racer& j, const std::vector<Stop>& stops, bool lockSim) {
  ASSERT_TRUE(h.ok() && j.ok());
  h.Start("Hosta", "5", lockSim);
  ASSERT_TRUE(h.peer().said("Frontend script: page creategame", 60)) << h.peer().output();
  j.Start("Joiner", "9", lockSim);
  for (const Stop& s : stops) {
    Racer& stopped = s.host ? h : j;
    Racer& other = s.host ? j : h;
    ASSERT_TRUE(stopped.WaitForTick(s.atTick, 240)) << stopped.peer().output() << "\n--\n" << other.peer().output();
    stopped.StopFor(s.ms, other);
  }
  const int bound = testing_support::ScaledSeconds(240);
  for (int i = 0; i < bound && !(h.peer().said("Frontend script: done", 0) && j.peer().said("Frontend script: done", 0));
       ++i) {
    h.peer().said("\x01", 0);
    j.peer().said("\x01", 0);
    sleep(1);
  }
  EXPECT_EQ(j.peer().wait(20), 0) << j.peer().output();
  EXPECT_EQ(h.peer().wait(20), 0) << h.peer().output();
}

// A stop of 7 s of the host (its server stalls with it) and later one of
// 4 s of the joiner: both race on to their exit together.
TEST(NetStallProgram, TheHostStoppedSevenSecondsAndTheJoinerFourRaceOnTogether) {
  for (const bool lockSim : {true, false}) {
    SCOPED_TRACE(lockSim ? "LOCKSIM" : "paced by the clock");
    const int port = FreePort();
    ASSERT_NE(port, 0);
    Racer h("stallhost", port, kHostScript), j("stalljoin", port, kJoinScript);
    ASSERT_NO_FATAL_FAILURE(RaceWithStops(h, j, {{true, 600, 7000}, {false, 1400, 4000}}, lockSim));
    for (Racer* r : {&h, &j}) {
      const std::string& out = r->peer().output();
      EXPECT_EQ(out.find("the race ended"), std::string::npos) << out;
      EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
      EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    }
    // Both raced on past both stops, and the joiner caught up: their races
    // ended within two seconds of each other (a loaded machine runs one
    // program's last polls later than the other's).
    const int hostEnd = EndTick(h.peer().output()), joinEnd = EndTick(j.peer().output());
    EXPECT_GT(hostEnd, 1400 + 640) << h.peer().output();
    EXPECT_GT(joinEnd, 1400 + 640) << j.peer().output();
    EXPECT_LE(std::abs(hostEnd - joinEnd), 128) << hostEnd << " " << joinEnd;
  }
}

// A joiner stopped past the game's five seconds of silence is dropped: the
// host's program says so and races on.
TEST(NetStallProgram, AJoinerStoppedPastFiveSecondsIsDroppedAndTheHostSaysSo) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Racer h("drophost", port, kHostScript), j("dropjoin", port, kJoinScript);
  ASSERT_NO_FATAL_FAILURE(RaceWithStops(h, j, {{false, 600, 9000}}, true));
  const std::string& host = h.peer().output();
  EXPECT_NE(host.find("Network game: the player in seat 2 was dropped (silent for 5 s)"), std::string::npos) << host;
  EXPECT_EQ(host.find("the race ended"), std::string::npos) << host;
  EXPECT_GT(EndTick(host), 600 + 640) << host;
}

}  // namespace
