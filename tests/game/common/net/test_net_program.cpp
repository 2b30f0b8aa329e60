// Two whole programs race each other on 127.0.0.1: each runs headless in a
// folder of its own (sample data, settings, lock folder), the first hosts
// on a free port, the second joins it; without the frontend the host
// starts the race once both sit.  Both drive on seeded controls, leave the
// race after 20 s and write a line per simulated tick (state hash, places,
// positions).  In lockstep the two runs' lines agree tick for tick, also
// when the joiner stalls at the start; with positional updates the other
// car follows its owner's positions; junk fired at the host's port changes
// nothing.  Every wait is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"

namespace {

using nettest::FreePort;
using nettest::Peer;
using testing_support::TempDir;

// 20 s of control polls (32 a second) before each program leaves the race.
constexpr int kRacePolls = 640;

// One state line of a run: its tick, the rest of the line, and the
// positions of the first two cars.
struct TickLine {
  int tick = 0;
  std::string text;
  double x[2] = {0, 0}, z[2] = {0, 0};
};

// One program's run folder: the sample race made a two-player network race
// (8 player seats, no computer cars), its settings giving the game port.
class Player {
 public:
  Player(const char* tag, int port) : dir_(tag) {
    ok_ = nettest::WriteNetworkRaceFolder(dir_.str(), port);
  }
  bool ok() const { return ok_; }

  // Its settings' game port.
  bool UsePort(int port) { return nettest::WriteProgramSettings(dir_.str(), port); }

  void Start(std::vector<std::string> words, int polls) {
    const std::string d = dir_.str();
    words.insert(words.begin(), {"FE=0", "LOCKSIM=1", "STATEHASHES=hashes.txt",
                                 "CONTROLEXIT=" + std::to_string(polls)});
    peer_ = std::make_unique<Peer>(
        "corvane", words, d,
        nettest::ProgramEnvironment(d));
  }
  Peer& peer() { return *peer_; }
  const Peer& peer() const { return *peer_; }

  // Whether its race has written state lines (they go out in blocks of a
  // few dozen ticks).
  bool Racing() const {
    std::error_code e;
    const auto size = std::filesystem::file_size(dir_ / "hashes.txt", e);
    return !e && size > 0;
  }

  std::vector<TickLine> Lines() const {
    std::vector<TickLine> lines;
    std::ifstream in(dir_ / "hashes.txt");
    for (std::string l; std::getline(in, l);) {
      TickLine t;
      t.text = l;
      std::istringstream words(l);
      std::string w;
      words >> w >> t.tick;
      while (words >> w && w != "at") {
      }
      words >> t.x[0] >> t.z[0] >> t.x[1] >> t.z[1];
      lines.push_back(t);
    }
    return lines;
  }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::unique_ptr<Peer> peer_;
};

// The host and a joiner, started and raced to their end.
struct Race {
  int port = FreePort();
  Player host{"nethost", port}, ann{"netann", port};

  std::unique_ptr<Peer> relay;

  // Runs both; with `throughRelay` the joiner reaches the host through a
  // relay that loses, duplicates and reorders datagrams (TCP passed on).
  // The relay is given far more time than any race takes (a loaded machine
  // may take minutes to load one) and is stopped with the test.
  void Run(const std::vector<std::string>& extra, bool throughRelay = false, int polls = kRacePolls) {
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.ok() && ann.ok());
    if (throughRelay) {
      relay = std::make_unique<Peer>("udpshim", std::vector<std::string>{"0", std::to_string(port), "17", "10", "5",
                                                                          "5", "900", "--tcp"});
      ASSERT_TRUE(relay->said("udpshim ", 10));
      ASSERT_TRUE(relay->said("\n", 5));
      const std::string& out = relay->output();
      const int relayPort = std::atoi(out.c_str() + out.find("udpshim ") + 8);
      ASSERT_GT(relayPort, 0) << out;
      ASSERT_TRUE(ann.UsePort(relayPort));
    }
    std::vector<std::string> h{"HOSTGAME=1", "USERNAME=Host", "CONTROLSEED=5"};
    std::vector<std::string> a{"JOINGAME=127.0.0.1", "USERNAME=Ann", "CONTROLSEED=9"};
    h.insert(h.end(), extra.begin(), extra.end());
    a.insert(a.end(), extra.begin(), extra.end());
    host.Start(h, polls);
    ASSERT_TRUE(host.peer().started());
    ann.Start(a, polls);
    ASSERT_TRUE(ann.peer().started());
  }
  void Finish() {
    EXPECT_EQ(ann.peer().wait(50), 0) << ann.peer().output();
    EXPECT_EQ(host.peer().wait(20), 0) << host.peer().output();
    // The race ran once in each, to its end; the network game's count of
    // ignored datagrams is the last thing printed.
    for (Player* p : {&host, &ann}) {
      EXPECT_TRUE(p->peer().said(" datagrams ignored", 5)) << p->peer().output();
      const std::string& out = p->peer().output();
      int runs = 0;
      for (size_t at = out.find("Race run ended at tick"); at != std::string::npos;
           at = out.find("Race run ended at tick", at + 1))
        ++runs;
      const Player& other = p == &host ? ann : host;
      EXPECT_EQ(runs, 1) << out << "\n-- the other program said:\n" << other.peer().output();
    }
  }
};

// Both runs' lines agree tick for tick, over most of the race (64 ticks a
// second), with both cars driven off and placed.  The last three seconds
// are left out: both leave the race at the same poll, and a racer whose
// game has ended (the host left) marks the cars out from its next tick,
// not from a tick the two share.
void ExpectLockstep(const std::vector<TickLine>& a, const std::vector<TickLine>& b,
                    size_t leastTicks = kRacePolls * 2 - 200) {
  const size_t common = std::min(a.size(), b.size());
  ASSERT_GE(common, leastTicks) << a.size() << " " << b.size();
  const size_t compared = common - 192;
  size_t firstDifference = compared;
  for (size_t i = 0; i < compared && firstDifference == compared; ++i)
    if (a[i].text != b[i].text) firstDifference = i;
  EXPECT_EQ(firstDifference, compared) << a[firstDifference].text << "\n" << b[firstDifference].text;
  for (size_t i = 0; i < common; ++i)
    if (a[i].tick != int(i) + 1) {
      ADD_FAILURE() << "line " << i << " is of tick " << a[i].tick << ":\n"
                    << (i > 0 ? a[i - 1].text : "") << "\n" << a[i].text;
      break;
    }
  const TickLine& end = a[compared - 1];
  EXPECT_NE(end.text.find(" places 1 2 ") == std::string::npos, end.text.find(" places 2 1 ") == std::string::npos)
      << end.text;
  for (int car = 0; car < 2; ++car)
    EXPECT_GT(std::hypot(end.x[car] - a[0].x[car], end.z[car] - a[0].z[car]), 10.0) << car << " " << end.text;
}

TEST(NetProgramRace, TwoProgramsRaceTwentySecondsInLockstep) {
  Race r;
  r.Run({});
  r.Finish();
  ExpectLockstep(r.host.Lines(), r.ann.Lines());
}

// Through a relay that loses 10 % of the datagrams and duplicates and
// reorders 5 % (15 s of polls): lost frames are waited for, never guessed,
// so the runs may race fewer ticks but still the same ones.
TEST(NetProgramRace, ALossyRelayChangesNoTick) {
  Race r;
  r.Run({}, true, kRacePolls * 3 / 4);
  r.Finish();
  ExpectLockstep(r.host.Lines(), r.ann.Lines(), 700);
}

// The joiner stalls for 2.5 s early in its countdown (stopped as a busy
// machine may stop it; to the host it looks like a joiner that sees the
// start late): the host races on with the joiner's car braked, and the
// joiner, once it runs again, catches up and races the host's race tick
// for tick, its own car driven as before.
TEST(NetProgramRace, AJoinerThatStallsAtTheStartStillRacesTheHostsRace) {
  Race r;
  r.Run({});
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!r.ann.Racing() && !r.ann.peer().exited() && std::chrono::steady_clock::now() < bound) {
    r.ann.peer().said("\x01", 0);
    r.host.peer().said("\x01", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(r.ann.Racing()) << r.ann.peer().output();
  r.ann.peer().signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  r.ann.peer().signal(SIGCONT);
  r.Finish();
  ExpectLockstep(r.host.Lines(), r.ann.Lines());
}

// A third program fires junk at the host's port all through the set-up
// and the race: random datagrams, gathering messages cut short or forged,
// TCP streams of random frames.  The host counts what it ignored and the
// race goes on as before: both runs end normally on the same lines.
TEST(NetProgramRace, JunkAtTheHostsPortChangesNothing) {
  Race r;
  r.Run({});
  Peer junk("netprobe", {"junk", std::to_string(r.port), "22", "--seed", "3"});
  ASSERT_TRUE(junk.started());
  r.Finish();
  EXPECT_EQ(junk.wait(30), 0);
  EXPECT_TRUE(junk.said("junk sent ", 0)) << junk.output();
  const std::string& out = r.host.peer().output();
  const size_t at = out.find("Network: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::stoll(out.substr(at + 9)), 100) << out.substr(at, 40);
  ExpectLockstep(r.host.Lines(), r.ann.Lines());
}

// A joiner whose game never starts has failed, and says so: pointed at a
// port nobody hosts on, it gives up once its connect has had no answer,
// races nothing and exits with a failure status instead of 0.
TEST(NetProgramRace, AJoinerThatReachesNoGameFailsLoudly) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Player ann("netlost", port);
  ASSERT_TRUE(ann.ok());
  ann.Start({"JOINGAME=127.0.0.1", "USERNAME=Ann", "CONTROLSEED=9"}, kRacePolls);
  ASSERT_TRUE(ann.peer().started());
  EXPECT_EQ(ann.peer().wait(50), 3) << ann.peer().output();
  EXPECT_TRUE(ann.peer().said("Network game: the race was not started (Connection Lost)", 5)) << ann.peer().output();
  EXPECT_TRUE(ann.peer().said("Network game: no race was run", 5)) << ann.peer().output();
  EXPECT_EQ(ann.peer().output().find("Race run ended at tick"), std::string::npos);
}

// With positional updates each program drives its own car and places the
// other's from the car states it receives every eighth tick: its view of
// the other car stays within a few metres of where the owner has it (a
// little behind), while the cars cover ground.
TEST(NetProgramRace, PositionalUpdatesPlaceTheOtherCarWhereItsOwnerHasIt) {
  Race r;
  r.Run({"COMMSPOSITIONAL=1"});
  r.Finish();
  const std::vector<TickLine> a = r.host.Lines(), b = r.ann.Lines();
  const size_t common = std::min(a.size(), b.size());
  ASSERT_GE(common, size_t(kRacePolls * 2 - 200)) << a.size() << " " << b.size();
  double worst[2] = {0, 0};
  for (size_t i = 0; i < common; ++i) {
    ASSERT_EQ(a[i].tick, b[i].tick);
    for (int car = 0; car < 2; ++car)
      worst[car] = std::max(worst[car], std::hypot(a[i].x[car] - b[i].x[car], a[i].z[car] - b[i].z[car]));
  }
  EXPECT_LT(worst[0], 15.0);
  EXPECT_LT(worst[1], 15.0);
  // Both cars move, and one at least goes far enough that a view which
  // stopped following would leave the bound.  How far each gets is not
  // fixed: the cars start side by side, and where one meets the other's
  // placed car depends on when the states arrive, which a loaded machine
  // changes (a car held up there may cover only some 30 m).
  double furthest[2] = {0, 0};
  for (int car = 0; car < 2; ++car) {
    const std::vector<TickLine>& owner = car == 0 ? a : b;
    for (size_t i = 0; i < common; ++i)
      furthest[car] = std::max(furthest[car], std::hypot(owner[i].x[car] - owner[0].x[car],
                                                         owner[i].z[car] - owner[0].z[car]));
    EXPECT_GT(furthest[car], 10.0) << car;
  }
  EXPECT_GT(std::max(furthest[0], furthest[1]), 50.0);
}

}  // namespace

namespace {

// Sends the signal and gives the program a bounded time to end: its status,
// or -1 when it did not end in time (then it is killed).
int EndsOn(Peer& p, int sig, int seconds) {
  p.signal(sig);
  return p.endsWithin(seconds);
}

}  // namespace

// The command-line start waits for the players and then for the start: an
// interrupt (SIGTERM or SIGINT) ends each wait within seconds, with status
// 0 and nothing raced: the host waiting for a third player, and the joiner
// seated in its game waiting for the host's start.
TEST(NetProgramStart, AnInterruptEndsTheWaitForPlayersAndForTheStart) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    const int port = FreePort();
    ASSERT_NE(port, 0);
    Player host("netwaithost", port), ann("netwaitann", port);
    ASSERT_TRUE(host.ok() && ann.ok());
    host.Start({"HOSTGAME=1", "USERNAME=Host", "CONTROLSEED=5", "NUMPLAYERRACECARS=3"}, kRacePolls);
    ASSERT_TRUE(host.peer().said("Network game: waiting for 3 players", 60)) << host.peer().output();
    ann.Start({"JOINGAME=127.0.0.1", "USERNAME=Ann", "CONTROLSEED=9", "NUMPLAYERRACECARS=3"}, kRacePolls);
    ASSERT_TRUE(ann.peer().said("Network game: waiting for the host's start", 60)) << ann.peer().output();
    EXPECT_EQ(EndsOn(ann.peer(), sig, 20), 0) << ann.peer().output();
    EXPECT_EQ(EndsOn(host.peer(), sig, 20), 0) << host.peer().output();
    for (Player* p : {&host, &ann})
      EXPECT_EQ(p->peer().output().find("Race run ended at tick"), std::string::npos) << p->peer().output();
  }
}

// A host whose players do not come within the wait (a minute) says so and
// fails with a non-zero status, with no error box.
TEST(NetProgramStart, AStartNobodyCameToIsAMessageAndAFailureStatus) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Player host("netalone", port);
  ASSERT_TRUE(host.ok());
  host.Start({"HOSTGAME=1", "USERNAME=Host", "CONTROLSEED=5"}, kRacePolls);
  ASSERT_TRUE(host.peer().started());
  EXPECT_EQ(host.peer().wait(150), 3) << host.peer().output();
  EXPECT_TRUE(host.peer().said("Network game: the race was not started (1 of 2 players came)", 5))
      << host.peer().output();
  EXPECT_TRUE(host.peer().said("Network game: no race was run", 5)) << host.peer().output();
  const std::string& out = host.peer().output();
  EXPECT_EQ(out.find("NetSession_AutoStart"), std::string::npos) << out;
  EXPECT_EQ(out.find("Race run ended at tick"), std::string::npos) << out;
}
