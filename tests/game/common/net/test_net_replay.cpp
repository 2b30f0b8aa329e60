// A network race's replay plays on both machines: two whole programs race
// each other on 127.0.0.1 (headless, no frontend, seeded controls, 20 s),
// then each plays its own "replay.rpl" with FE=0 REPLAY=2, on its own,
// with no network game: the playback drives the race it recorded tick for
// tick (its state lines), never waits for the other players, and ends with
// that race's results.  Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace {

using nettest::FreePort;
using nettest::Peer;
using testing_support::TempDir;

// 20 s of control polls (32 a second) before each program leaves the race.
constexpr int kRacePolls = 640;

// One program's folder: the sample race made a two-player network race.
class Machine {
 public:
  Machine(const char* tag, int port) : dir_(tag) {
    ok_ = nettest::WriteNetworkRaceFolder(dir_.str(), port);
  }
  bool ok() const { return ok_; }

  std::unique_ptr<Peer> Start(const std::vector<std::string>& words) const {
    const std::string d = dir_.str();
    return std::make_unique<Peer>(
        "corvane", words, d,
        nettest::ProgramEnvironment(d));
  }

  std::vector<std::string> Lines(const char* file) const {
    std::ifstream in(dir_ / file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  TempDir dir_;
  bool ok_ = false;
};

// Reads the programs' output (a full pipe would stop one) until they have
// ended, within the bound.
void ReadToTheEnd(const std::vector<Peer*>& runs, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(seconds));
  auto running = [&runs] {
    bool any = false;
    for (Peer* p : runs) any = !p->exited() || any;
    return any;
  };
  while (running() && std::chrono::steady_clock::now() < end) {
    for (Peer* p : runs) p->said("\x01", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (Peer* p : runs) p->said("\x01", 0);
}

// The rows of the results table a run printed at its race's end.
std::vector<std::string> Results(const std::string& out) {
  std::vector<std::string> rows;
  const size_t at = out.find("Results:\n");
  if (at == std::string::npos) return rows;
  std::istringstream in(out.substr(at + 9));
  std::string l;
  std::getline(in, l);  // the heading
  while (std::getline(in, l) && !l.empty() && l[0] >= '0' && l[0] <= '9') rows.push_back(l);
  return rows;
}

TEST(NetReplay, EachMachinePlaysItsReplayOfTheNetworkRaceAlone) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Machine host("nrhost", port), ann("nrann", port);
  ASSERT_TRUE(host.ok() && ann.ok());
  // The joiner leaves first (its quit goes to the host in its frames), the
  // host 2.5 s later: each race ends by its own player's leaving.  (A race
  // that the game's end stops, on a machine whose game was lost, has no
  // record of that loss in its replay, which plays the players' frames.)
  const std::vector<std::string> common = {"FE=0", "LOCKSIM=1", "STATEHASHES=race.txt"};
  std::vector<std::string> h = common, a = common;
  h.insert(h.end(), {"HOSTGAME=1", "USERNAME=Host", "CONTROLSEED=5", "CONTROLEXIT=" + std::to_string(kRacePolls)});
  a.insert(a.end(),
           {"JOINGAME=127.0.0.1", "USERNAME=Ann", "CONTROLSEED=9", "CONTROLEXIT=" + std::to_string(kRacePolls - 80)});
  std::unique_ptr<Peer> hostRun = host.Start(h);
  ASSERT_TRUE(hostRun->started());
  std::unique_ptr<Peer> annRun = ann.Start(a);
  ASSERT_TRUE(annRun->started());
  ReadToTheEnd({hostRun.get(), annRun.get()}, 300);
  ASSERT_EQ(annRun->wait(10), 0) << annRun->output();
  ASSERT_EQ(hostRun->wait(10), 0) << hostRun->output();

  for (const auto& [machine, raced] : {std::pair{&host, hostRun.get()}, std::pair{&ann, annRun.get()}}) {
    SCOPED_TRACE(machine == &host ? "host" : "joiner");
    const std::vector<std::string> race = machine->Lines("race.txt");
    ASSERT_GT(race.size(), size_t(kRacePolls)) << raced->output();
    std::unique_ptr<Peer> play = machine->Start({"FE=0", "REPLAY=2", "LOCKSIM=1", "STATEHASHES=play.txt"});
    ASSERT_TRUE(play->started());
    ReadToTheEnd({play.get()}, 300);
    EXPECT_EQ(play->wait(10), 0) << play->output();
    const std::string& out = play->output();
    EXPECT_NE(out.find("replay.rpl File Loaded"), std::string::npos) << out;
    EXPECT_EQ(out.find("Network game:"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
    // Tick for tick the race this machine raced, to its last tick.
    const std::vector<std::string> played = machine->Lines("play.txt");
    size_t same = 0;
    while (same < race.size() && same < played.size() && race[same] == played[same]) ++same;
    EXPECT_EQ(same, race.size()) << (same < played.size() ? played[same] : "") << "\n"
                                 << (same < race.size() ? race[same] : "");
    EXPECT_EQ(played.size(), race.size());
    // And it ends with that race's results.
    const std::vector<std::string> results = Results(raced->output());
    EXPECT_FALSE(results.empty()) << raced->output();
    EXPECT_EQ(Results(out), results) << out;
  }
}

}  // namespace
