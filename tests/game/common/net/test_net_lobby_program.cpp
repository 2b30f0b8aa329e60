// tsan: the host program's lobby against a burst of callers from the test's threads
// Two whole programs with the frontend on, headless, each in a folder of
// its own with the sample data, driven by a frontend script (FESCRIPT): one
// hosts through the direct-address page and, in its lobby, picks the
// reference car, a colour, the farmland circuit, 3 laps and the reverse
// direction; the other connects to 127.0.0.1, sees those choices in
// "Comms.Data", picks its car and says READY; the host's PLAYGAME starts
// the race on both.  Both Runs return 0, the host's set-up stream names
// the farmland track, 3 laps and reverse, each stream holds its own car's
// lobby records, and both races run the host's settings.  Two programs
// also meet on the Local network page (a LAN game found and joined) and
// race.  And a player
// that floods the host by hand over TCP is dropped while the real joiner
// stays seated, and the host still ends on its own quit and on SIGINT.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "game/common/app/setup_stream.h"
#include "game/common/net/net_conn.h"
#include "kiln/net/conman.h"
#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/kiln/net/net_sockets.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"

namespace {

using nettest::FreePort;
using nettest::Peer;
using testing_support::TempDir;

// Race polls (32 a second) before each program leaves its race.
constexpr int kRacePolls = 200;
// The client version every program of these tests has ("Client Version").
constexpr char kVersion[] = "7.1";

std::string SampleString(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

// One program's folder: the sample data with the frontend on, its settings
// giving the game port, and its script.
class Player {
 public:
  // lanPort > 0: the "LAN Port" setting (where LAN games are looked for).
  Player(const char* tag, int port, const std::string& script, int lanPort = 0) : dir_(tag) {
    ok_ = testing_support::WriteSampleRaceFolder(dir_.str());
    std::ofstream(dir_ / "fe.txt", std::ios::app) << "\nDRIVER = record\n";
    std::ofstream(dir_ / script_) << script;
    nettest::MakeRunFolder(dir_.str());
    ok_ = ok_ && nettest::WriteProgramSettings(dir_.str(), port, kVersion, lanPort);
  }
  // A second copy in the other player's folder, as two copies started in
  // one data folder are: the same settings, run folder and save folder;
  // its script in a file of its own.
  Player(const char* tag, const Player& folderOf, const std::string& script)
      : dir_(tag), folder_(folderOf.dir()), script_(std::string(tag) + ".fes") {
    std::ofstream(folder_ / script_) << script;
    ok_ = folderOf.ok();
  }
  bool ok() const { return ok_; }
  // A word more for the program's command line.
  void Also(const std::string& word) { more_.push_back(word); }
  // The run folder (the single-instance lock, the loopback modem's
  // numbers) of another player's: two copies of one user on one machine.
  void RunAs(const Player& other) { run_ = other.Run(); }
  // The environment the program runs with.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = nettest::ProgramEnvironment(dir().string());
    for (std::string& e : env)
      if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=" + Run();
    return env;
  }
  // The program's own words come in place of the menus' FE=1 (the sample
  // fe.txt says FE = 0): the words of a command line the README gives.
  void WordsAsGiven(const std::vector<std::string>& words) {
    menus_ = false;
    more_.insert(more_.end(), words.begin(), words.end());
  }
  void Start(const char* name, const char* seed) {
    const std::string d = dir().string();
    std::vector<std::string> words{"LOCKSIM=1", "FESCRIPT=" + script_, std::string("USERNAME=") + name,
                                   std::string("CONTROLSEED=") + seed, "CONTROLEXIT=" + std::to_string(kRacePolls)};
    if (menus_) words.insert(words.begin(), "FE=1");
    words.insert(words.end(), more_.begin(), more_.end());
    peer_ = std::make_unique<Peer>("corvane", words, d, Environment());
  }
  const std::filesystem::path& dir() const { return folder_.empty() ? dir_.path() : folder_; }
  Peer& peer() { return *peer_; }
  // The set-up stream of the Run that launched the race (the run'th race).
  std::vector<uint32_t> Stream(int run = 1) const {
    std::ifstream in(dir() / (script_ + ".stream" + std::to_string(run)), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
      for (int b = 0; b < 4; ++b) words[i] |= uint32_t(uint8_t(bytes[4 * i + size_t(b)])) << (8 * b);
    return words;
  }

 private:
  TempDir dir_;
  std::filesystem::path folder_;  // another player's folder, else dir_
  std::string script_ = "lobby.fes";
  bool menus_ = true;
  bool ok_ = false;
  std::vector<std::string> more_;
  std::string run_;
  std::unique_ptr<Peer> peer_;
  std::string Run() const { return run_.empty() ? dir().string() + "/config/run" : run_; }
};

// The records of a stream, walked by their sizes to the end word.
std::vector<std::vector<uint32_t>> Records(const std::vector<uint32_t>& w) {
  std::vector<std::vector<uint32_t>> out;
  for (size_t at = 0; at < w.size() && w[at] != 0;) {
    const int32_t size = GameSetup_RecordSize(&w[at], w.size() - at);
    if (size <= 0) break;
    out.emplace_back(w.begin() + std::ptrdiff_t(at), w.begin() + std::ptrdiff_t(at + size_t(size)));
    at += size_t(size);
  }
  return out;
}

// The last record of a code (and, for a per-car code, of a car).
const std::vector<uint32_t>* Find(const std::vector<std::vector<uint32_t>>& records, int32_t code, int32_t car = -1) {
  const std::vector<uint32_t>* found = nullptr;
  for (const auto& r : records)
    if (r[0] == uint32_t(code) && (car < 0 || (r.size() > 1 && r[1] == uint32_t(car)))) found = &r;
  return found;
}

std::string Bytes(const std::vector<uint32_t>& r, size_t from) {
  std::string s;
  for (size_t i = from; i < r.size(); ++i)
    for (int b = 0; b < 4; ++b) s.push_back(char(r[i] >> (8 * b)));
  return s.substr(0, s.find('\0'));
}

// Starts the host, then (once its lobby page is up) the joiner, and reads
// both outputs as they come (a full pipe would stop a program) until both
// scripts are done (up to four minutes, scaled: a loaded machine may take
// many times the usual minute); both then exit with status 0.
// `beforeJoiner` runs once the host's lobby is open, before the joiner starts.
// `hostStays`: the host's script leaves it in its lobby, and once the joiner
// has ended the host is ended as a closed window ends it (SIGTERM).
// `joinerStarted` runs once the joiner's program has started.
void RunToTheirEnds(Player& h, Player& j, const std::function<void()>& beforeJoiner = {}, bool hostStays = false,
                    const std::function<void()>& joinerStarted = {}) {
  ASSERT_TRUE(h.ok() && j.ok());
  h.Start("Hosta", "5");
  ASSERT_TRUE(h.peer().started());
  ASSERT_TRUE(h.peer().said("Frontend script: page creategame", 30)) << h.peer().output();
  if (beforeJoiner) beforeJoiner();
  j.Start("Joiner", "9");
  ASSERT_TRUE(j.peer().started());
  if (joinerStarted) joinerStarted();
  const int bound = testing_support::ScaledSeconds(240);
  for (int i = 0; i < bound && !(h.peer().said("Frontend script: done", 0) && j.peer().said("Frontend script: done", 0));
       ++i) {
    h.peer().said("\x01", 0);
    j.peer().said("\x01", 0);
    sleep(1);
  }
  EXPECT_EQ(j.peer().wait(10), 0) << j.peer().output();
  if (hostStays) h.peer().signal(SIGTERM);
  EXPECT_EQ(h.peer().wait(10), 0) << h.peer().output();
}

// The way to the direct-address page for a player who makes a profile of
// the name (the lobby's names are the profiles' names, and the Run after a
// race loads the profile again).
std::string ToPeerPageAs(const std::string& name) {
  return "page selectname\ntext UserList.NameInput " + name +
         "\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\ngoto mainmenu\npage mainmenu\n"
         "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\n";
}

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

TEST(NetLobbyProgram, TheLobbyOfTwoProgramsStartsTheHostsRaceOnBoth) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string laps = SampleString(422), reverse = SampleString(411);
  ASSERT_EQ(laps, "3 laps");
  const std::string host = std::string(kToPeerPage) +
                           "text Comms.GameName Farm run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "choose zMergedList.Car refcar\n"
                           "index GenericCar.Colour 1\n"
                           "choose Track1.Track farmland\n"
                           "index Track1.Laps 2\n"
                           "index Track1.Direction 1\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "quit\n";
  const std::string joiner = std::string(kToPeerPage) +
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait field Comms.Data TRACKLAPS " + laps + "\n"
                             "wait field Comms.Data TRACKDIRECTION " + reverse + "\n"
                             "wait field Comms.Data TRACKNAME Farmland\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait run 2\n"
                             "quit\n";
  Player h("lobbyhost", port, host), j("lobbyjoin", port, joiner);
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend run 1 returned 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_NE(out.find("Race on farmland: 3 laps, reverse 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  }

  // The host's stream names its choices; each stream holds its own car's
  // lobby records: the car's id, its network name and its colour.
  const auto hostRecords = Records(h.Stream()), joinRecords = Records(j.Stream());
  ASSERT_FALSE(hostRecords.empty());
  ASSERT_FALSE(joinRecords.empty());
  const auto* track = Find(hostRecords, FEDataArea_KeyCode("TRACK_NAME"));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(Bytes(*track, 1), "farmland");
  const auto* lapsRecord = Find(hostRecords, FEDataArea_KeyCode("NUM_LAPS"));
  ASSERT_NE(lapsRecord, nullptr);
  EXPECT_EQ((*lapsRecord)[1], 3u);
  const auto* reverseRecord = Find(hostRecords, FEDataArea_KeyCode("REVERSE"));
  ASSERT_NE(reverseRecord, nullptr);
  EXPECT_EQ((*reverseRecord)[1], 1u);
  const struct {
    const std::vector<std::vector<uint32_t>>* records;
    int32_t car;
  } players[] = {{&hostRecords, 0}, {&joinRecords, 1}};
  for (const auto& p : players) {
    const auto* id = Find(*p.records, 550, p.car);
    ASSERT_NE(id, nullptr) << p.car;
    EXPECT_EQ((*id)[2], uint32_t(tools::kListRefCarId)) << p.car;
    EXPECT_NE(Find(*p.records, 321, p.car), nullptr) << p.car;
    EXPECT_NE(Find(*p.records, 549, p.car), nullptr) << p.car;
  }
}

// How many races a program's output says it ran to their end.
size_t RacesEnded(const std::string& out) {
  size_t n = 0;
  for (size_t at = out.find("Race run ended at tick"); at != std::string::npos; at = out.find("Race run ended at tick", at + 1))
    ++n;
  return n;
}

// The state lines of each race run in a STATEHASHES file (a run starts at
// tick 1).
std::vector<std::vector<std::string>> HashRuns(const std::filesystem::path& file) {
  std::ifstream f(file);
  std::vector<std::vector<std::string>> runs;
  for (std::string l; std::getline(f, l);) {
    if (l.rfind("tick 1 ", 0) == 0 || runs.empty()) runs.emplace_back();
    runs.back().push_back(l);
  }
  return runs;
}

// After a lockstep race from the lobby (every car driven by the control
// frames all machines share), the joiner leaves the game the way it came
// (Back to the direct-address page, the network page, the main menu and
// the set-up page) and watches its replay of the network race from More's
// "Watch the replay": the playback drives the race it raced, both cars tick
// for tick, alone, and the menus come back on the replays' page.
TEST(NetLobbyProgram, TheJoinerWatchesItsReplayOfTheNetworkRaceFromTheMenus) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string host = ToPeerPageAs("Hosta") +
                           "text Comms.GameName Farm run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "choose zMergedList.Car refcar\n"
                           "choose Track1.Track farmland\n"
                           "index Comms.Positional 0\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "page creategame\n";
  const std::string joiner = ToPeerPageAs("Joiner") +
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait run 2\n"
                             "page joingame\n"
                             "click ID_BACKBUTTON\n"
                             "page peertopeerip\n"
                             "click ID_BACKBUTTON\n"
                             "page protocol\n"
                             "click ID_BACKBUTTON\n"
                             "page mainmenu\n"
                             "click ID_BACKBUTTON\n"
                             "page gamesetup\n"
                             "click ID_GOTO_SECOND\n"
                             "page second\n"
                             "click ID_LOADREPLAYBUTTON\n"
                             "wait run 3\n"
                             "page loadreplay\n"
                             "click ID_BACK\n"
                             "page gamesetup\n"
                             "quit\n";
  Player h("replayhost", port, host), j("replayjoin", port, joiner);
  j.Also("STATEHASHES=race.hashes");
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j, {}, true));
  const std::string& out = j.peer().output();
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot be played"), std::string::npos) << out;
  EXPECT_EQ(RacesEnded(out), 2u) << out;
  const auto runs = HashRuns(j.dir() / "race.hashes");
  ASSERT_EQ(runs.size(), 2u) << out;
  ASSERT_GT(runs[0].size(), 100u) << out;
  // The playback drives the joiner's race again from its first tick.
  size_t same = 0;
  while (same < runs[0].size() && same < runs[1].size() && runs[0][same] == runs[1][same]) ++same;
  EXPECT_GT(same, 100u) << out;
  EXPECT_EQ(same, std::min(runs[0].size(), runs[1].size())) << out;
}

// Two programs on one machine meet on the local network as a player finds
// them: both go Network game -> Local network; the host's "Create a game"
// hosts a LAN game under the name its dialog offers, which the other finds
// in its list of local games and joins; the host starts the race once the
// joiner is ready and both race it.  Their "LAN Port" setting is a port of
// this test's own, so tests side by side never see each other's games.
TEST(NetLobbyProgram, TwoProgramsMeetOnTheLocalNetworkPageAndRace) {
  const int port = FreePort(), lanPort = FreePort();
  ASSERT_NE(port, 0);
  ASSERT_NE(lanPort, 0);
  const std::string toLan =
      "page selectname\nback\npage gamesetup\ngoto mainmenu\npage mainmenu\n"
      "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSLAN\npage langames\n";
  // The page puts the menus in the local network's game mode (1).
  const std::string host = toLan +
                           "wait index Comms.GameMode 1\n"
                           "text Comms.GameName Lan run\n"
                           "click ID_COMMSCREATEGAME\n"
                           "answer " + SampleString(601) + "\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "quit\n";
  const std::string joiner = toLan +
                             "click ID_COMMSJOINGAME\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "wait field Comms.Data GAMENAME Lan run\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait run 2\n"
                             "quit\n";
  Player h("lanhost", port, host, lanPort), j("lanjoin", port, joiner, lanPort);
  // The second copy of the user's, started as the README says.
  j.RunAs(h);
  j.Also("INSTANCE=2");
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("stuck at"), std::string::npos) << out;
    EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  }
  // Both raced the one game: the joiner's stream holds the host's seat.
  const auto joinRecords = Records(j.Stream());
  EXPECT_NE(Find(joinRecords, 550, 1), nullptr);
}

// A copy started in the player's run folder with the words; its output
// once it ended (bounded).
std::string RunCopy(const Player& as, std::vector<std::string> words, int* status) {
  Peer p("corvane", std::move(words), as.dir().string(), as.Environment());
  for (int i = 0; i < testing_support::ScaledSeconds(60) && !p.exited(); ++i) {
    p.said("\x01", 0);
    sleep(1);
  }
  p.said("\x01", 0);
  *status = p.wait(10);
  return p.output();
}

// The words of the README's command lines that start the game with `word`
// ("cd build/demo && ../corvane ..." lines), in the README's order.
std::vector<std::vector<std::string>> ReadmeCommandLines(const std::string& word) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/README.md");
  const std::string start = "    cd build/demo && ../corvane ";
  std::vector<std::vector<std::string>> lines;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(start, 0) != 0 || l.find(word) == std::string::npos) continue;
    std::istringstream words(l.substr(start.size()));
    lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return lines;
}

// Two copies of one user on one machine play a modem game, started with
// the README's two command lines as they stand (on the sample's fe.txt):
// both with MODEM=loopback, the second with INSTANCE=2, and at the menus.  The
// first creates the game on the Modem page, the second types 1, dials and
// sits in the game, and both race it.  The single-instance rule still
// holds: a third copy without INSTANCE, or with a name already running,
// says so and ends with status 0 (a name that is not one: status 2); the
// copy without INSTANCE brings the first copy's window to the front.
TEST(NetLobbyProgram, TwoCopiesOnOneMachinePlayAModemGame) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string toModem =
      "page selectname\nback\npage gamesetup\ngoto mainmenu\npage mainmenu\n"
      "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSMODEM\npage modem\n"
      "wait item Comms.ModemList 0 Loopback modem\n";
  const std::string host = toModem +
                           "click ID_MODEMCREATEGAME\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "quit\n";
  const std::string joiner = toModem +
                             "text Comms.PhoneList 1\n"
                             "click ID_DIALBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait run 2\n"
                             "quit\n";
  const auto readme = ReadmeCommandLines("MODEM=loopback");
  ASSERT_EQ(readme.size(), 2u);
  Player h("modemhost", port, host), j("modemjoin", port, joiner);
  h.WordsAsGiven(readme[0]);
  j.RunAs(h);
  j.WordsAsGiven(readme[1]);
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j, [&] {
    const struct {
      std::vector<std::string> words;
      int status;
      const char* says;
    } copies[] = {{{"FE=0"}, 0, "Corvane is already running"},
                  {{"FE=0", "INSTANCE=a/b"}, 2, "INSTANCE \"a/b\" is not a name"}};
    for (const auto& c : copies) {
      int status = -1;
      const std::string out = RunCopy(h, c.words, &status);
      EXPECT_EQ(status, c.status) << out;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
  }));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("already running"), std::string::npos) << out;
    EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  }
  const std::string raised = "Another copy of the game was started: this window comes to the front";
  EXPECT_NE(h.peer().output().find(raised), std::string::npos) << h.peer().output();
  EXPECT_EQ(j.peer().output().find(raised), std::string::npos) << j.peer().output();
  // Both raced the one game: the joiner's stream holds its own seat's car.
  EXPECT_NE(Find(Records(j.Stream()), 550, 1), nullptr);
}

// The driver names of the cars 0 and 1 in a stream (".DRIVERNAME", 315).
std::vector<std::string> DriverNames(const std::vector<uint32_t>& stream) {
  const auto records = Records(stream);
  std::vector<std::string> names;
  for (int32_t car = 0; car < 2; ++car) {
    const auto* r = Find(records, 315, car);
    names.push_back(r ? Bytes(*r, 2) : "");
  }
  return names;
}

// Two copies started in one data folder (the second with INSTANCE=2) keep
// their profiles in one save folder.  The second cannot load the profile
// the first has in use (it is told so), makes its own, and joins the
// first's game; both race twice from the one lobby.  Each copy keeps its
// own profile over both races and the menus between them: the second race
// has both players under their own names, and neither copy saves the
// other's profile.
TEST(NetLobbyProgram, TwoCopiesInOneFolderKeepTheirOwnProfilesOverTwoRaces) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string again = "wait canplay\ncommand PLAYGAME\n";
  const std::string host = ToPeerPageAs("Hosta") +
                           "text Comms.GameName Twice run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "choose zMergedList.Car refcar\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "page creategame\n"
                           "wait item Comms.PlayerList 1 Joiner\n" + again +
                           "wait run 3\n"
                           "page creategame\n"
                           "quit\n";
  const std::string inUse = "The profile could not be loaded. The profile 8Hosta is in use by another copy of Corvane.";
  const std::string joiner = "page selectname\n"
                             "index UserList.UserList 0\n"
                             "click ID_CONTINUEBUTTON\n"
                             "wait dialog " + inUse + "\n"
                             "answer " + inUse + "\n" +
                             ToPeerPageAs("Joiner") +
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait run 2\n"
                             "page joingame\n"
                             "click READY\n"
                             "wait run 3\n"
                             "quit\n";
  Player h("sharehost", port, host), j("sharejoin", h, joiner);
  j.Also("INSTANCE=2");
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  // Each copy's stream names its own seat's driver.
  const struct {
    Player* p;
    size_t seat;
    const char *own, *other;
  } copies[] = {{&h, 0, "Hosta", "Joiner"}, {&j, 1, "Joiner", "Hosta"}};
  for (const auto& c : copies) {
    const std::string& out = c.p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(RacesEnded(out), 2u) << out;
    EXPECT_EQ(out.find(std::string("Saving for ") + c.other), std::string::npos) << out;
    for (int run = 1; run <= 2; ++run) EXPECT_EQ(DriverNames(c.p->Stream(run))[c.seat], c.own) << "race " << run;
  }
  // Both ended: neither holds its profile any more.
  for (const char* lock : {"8Hosta.lock", "8Joiner.lock"})
    EXPECT_FALSE(std::filesystem::exists(h.dir() / "save" / lock)) << lock;
}

// Two programs on one machine, as two players meet them: the joiner's
// window loses the focus once it said READY and gets it back only to quit, yet
// its lobby still starts the host's race and its race runs (only its sound
// pauses).  A chat line goes to everybody while nobody chose a row.  After
// the race the host's lobby lists both players again, and the Ready state
// of the list's rows is drawn as the sample strings name it.
TEST(NetLobbyProgram, AnUnfocusedJoinerRacesAndTheLobbyAfterTheRaceListsItsPlayers) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  // Each player makes a profile: the lobby's names are its network name,
  // and the next Run (after the race) loads it again.
  auto toPeerPage = [](const std::string& name) {
    return "page selectname\ntext UserList.NameInput " + name +
           "\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\ngoto mainmenu\npage mainmenu\n"
           "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\n";
  };
  const std::string say = "click ID_CHATINPUT\nkey ENTER\n";
  const std::string host = toPeerPage("Hosta") +
                           "text Comms.GameName Chat run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "text Comms.ChatInput hello all\n" + say +
                           "wait chat Joiner: hi back\n"
                           "command PLAYGAME\n"
                           "wait run 2\n"
                           "page creategame\n"
                           "wait item Comms.PlayerList 0 Hosta\n"
                           "wait item Comms.PlayerList 1 Joiner\n"
                           // Chat reaches a shown lobby page only: the
                           // joiner's Ready says its page is back.
                           "wait canplay\n"
                           "text Comms.ChatInput bye now\n" + say +
                           "wait chat Hosta: bye now\n"  // sent before it leaves
                           "quit\n";
  const std::string joiner = toPeerPage("Joiner") +
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "focus off\n"
                             "wait chat Hosta: hello all\n"
                             "text Comms.ChatInput hi back\n" + say +
                             "wait run 2\n"
                             "page joingame\n"
                             // Back at the window to say Ready again.
                             "focus on\n"
                             "click READY\n"
                             "wait chat Hosta: bye now\n"
                             "quit\n";
  Player h("focushost", port, host), j("focusjoin", port, joiner);
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("stuck at"), std::string::npos) << out;
    EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  }
  // The joiner's window was inactive through its race, which ran.
  const std::string& out = j.peer().output();
  const size_t inactive = out.find("The window is inactive: the network game runs on");
  ASSERT_NE(inactive, std::string::npos) << out;
  EXPECT_NE(out.find("Race run ended at tick", inactive), std::string::npos) << out;
}

// A joiner that said READY and then leaves its lobby page (for the
// options, through the bottom bar) takes its Ready back: while it is away
// the host's lobby no longer lets the race start (the host then changes
// the laps, which the joiner waits to see before it comes back), until
// the joiner is back and says READY again.
TEST(NetLobbyProgram, LeavingTheLobbyPageTakesTheJoinersReadyBack) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string laps = SampleString(422);
  ASSERT_EQ(laps, "3 laps");
  const std::string say = "click ID_CHATINPUT\nkey ENTER\n";
  const std::string host = ToPeerPageAs("Hosta") +
                           "text Comms.GameName Ready run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "wait players 2\n"
                           "wait canplay\n"
                           "text Comms.ChatInput seen\n" + say +
                           "wait cannotplay\n"
                           "index Track1.Laps 2\n"
                           "wait canplay\n"
                           "text Comms.ChatInput bye now\n" + say +
                           "wait chat Hosta: bye now\n"
                           "quit\n";
  const std::string joiner = ToPeerPageAs("Joiner") +
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "choose zMergedList.Car refcar\n"
                             "click READY\n"
                             "wait chat Hosta: seen\n"
                             "click ID_OPTIONSBUTTON\n"
                             "page options\n"
                             "wait field Comms.Data TRACKLAPS " + laps + "\n"
                             "click ID_BACKBUTTON\n"
                             "page joingame\n"
                             "click READY\n"
                             "wait chat Hosta: bye now\n"
                             "quit\n";
  Player h("readyhost", port, host), j("readyjoin", port, joiner);
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("stuck at"), std::string::npos) << out;
  }
  const std::string& out = h.peer().output();
  const size_t withdrawn = out.find("Frontend script: wait cannotplay");
  ASSERT_NE(withdrawn, std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: wait canplay", withdrawn), std::string::npos) << out;
}

// Two programs race, come back to the lobby and race again, three times:
// each race is started by the host's Race once the joiner said READY in
// the lobby again, and runs on both (the start of the last race is no
// start of the next one).
TEST(NetLobbyProgram, TwoProgramsRaceThreeTimesFromOneLobby) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  std::string host = ToPeerPageAs("Hosta") +
                     "text Comms.GameName Again run\n"
                     "click ID_CREATEBUTTON\n"
                     "page creategame\n"
                     "wait ingame\n"
                     "choose Track1.Track farmland\n"
                     "index Track1.Laps 2\n"
                     "wait players 2\n";
  std::string joiner = ToPeerPageAs("Joiner") +
                       "text Comms.IPList 127.0.0.1\n"
                       "click ID_CONNECTBUTTON\n"
                       "page joingame\n"
                       "wait ingame\n"
                       "choose zMergedList.Car refcar\n";
  for (int race = 1; race <= 3; ++race) {
    const std::string next = std::to_string(race + 1);
    if (race > 1) {
      // The lobby's laps are the host's choice (3) after every race, on
      // both.
      host += "page creategame\nwait index Track1.Laps 2\nwait field Comms.Data TRACKLAPS 3 laps\n";
      joiner += "page joingame\nwait field Comms.Data TRACKLAPS 3 laps\n";
    }
    host += "wait canplay\ncommand PLAYGAME\nwait run " + next + "\n";
    joiner += "click READY\nwait run " + next + "\n";
  }
  // Both back in the lobby, they say goodbye before they quit.  Chat lands
  // only on a lobby page that is shown, so the joiner says it is back by
  // Ready (the host's Race comes alive) and the host then says goodbye.
  const std::string say = "click ID_CHATINPUT\nkey ENTER\n";
  host += "page creategame\nwait canplay\ntext Comms.ChatInput bye now\n" + say +
          "wait chat Hosta: bye now\nquit\n";
  joiner += "page joingame\nclick READY\nwait chat Hosta: bye now\nfocus on\nquit\n";
  Player h("againhost", port, host), j("againjoin", port, joiner);
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j));
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("Network game: the race"), std::string::npos) << out;
    EXPECT_EQ(out.find("dropped: only the game's host"), std::string::npos) << out;
    EXPECT_EQ(RacesEnded(out), 3u) << out;
  }
}

// A player that speaks the wire by hand over TCP: the connection manager's
// hello, then game messages, each framed by a 16-bit big-endian length.
class RawPeer {
 public:
  ~RawPeer() {
    if (fd_ >= 0) close(fd_);
  }
  // receiveBuffer > 0 sets the socket's receive buffer first (a peer that
  // stops reading then fills it soon).
  bool Connect(int port, const char* name = "Flood", int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ >= 0 && receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    NetPeerInfo self{};
    NetConnectRecord("c", "", name, kVersion, &self);
    uint8_t hello[96];
    return Send(hello, CONMAN_hello("", &self, hello, sizeof hello));
  }
  // Connect, tried again while the host's listener is not yet open (the
  // host's page may show a moment before it listens), for up to `seconds`.
  bool ConnectWhenListening(int port, const char* name, int receiveBuffer, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (Connect(port, name, receiveBuffer)) return true;
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Sends one framed message; false once the host has closed the connection.
  bool Send(const uint8_t* data, int32_t length) {
    std::vector<uint8_t> f{uint8_t(length >> 8), uint8_t(length)};
    f.insert(f.end(), data, data + length);
    for (size_t at = 0; at < f.size();) {
      if (reading_) Drain();
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
      const ssize_t n = send(fd_, f.data() + at, f.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (n > 0) at += size_t(n);
    }
    return true;
  }
  // Reads what came (kept whole frames); false once the host closed.
  bool Drain() {
    for (;;) {
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      in_.insert(in_.end(), buf, buf + n);
      while (in_.size() >= 2 && in_.size() >= size_t(2 + (in_[0] << 8 | in_[1]))) {
        const size_t len = size_t(in_[0] << 8 | in_[1]);
        NetMsgView v;
        if (len >= 1 && in_[2] == NETMSG_SEAT &&
            NetMsgRead(in_.data() + 2, int32_t(len), NetFrom::server, &v) && v.value >= 0)
          seat_ = v.value;
        if (len >= 1 && in_[2] == NETMSG_CHAT && seat_ >= 0 &&
            NetMsgRead(in_.data() + 2, int32_t(len), NetFrom::server, &v) && v.value == seat_)
          ++ownChats_;
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(2 + len));
      }
    }
  }
  // The seat the game gave, once it came (at most `seconds`); -1 without one.
  int32_t WaitSeat(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seat_ < 0 && std::chrono::steady_clock::now() < end && Drain())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return seat_;
  }
  // From here Send no longer reads what came (a peer that never reads).
  void StopReading() { reading_ = false; }
  // The connection is reset at its close, not closed in order.
  void Reset() {
    const linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  // Its own chat lines the game sent back.
  int32_t OwnChats() const { return ownChats_; }

 private:
  int fd_ = -1;
  int32_t seat_ = -1;
  int32_t ownChats_ = 0;
  bool reading_ = true;
  std::vector<uint8_t> in_;
};

// 200 connections to the host's lobby that each send the join hello and
// close at once (a third of them reset instead): one every 20 ms, one after
// another as fast as the caller can, or all at once, far faster than the
// host's listening socket takes them.  None stays a player, and the burst
// is over soon (the host's script waits for the joiner a bounded time), so
// the real joiner who comes after them takes the seat after the host's (the
// second row of the host's list) and both chat.
TEST(NetLobbyProgram, HelloAndCloseConnectionsLeaveTheLobbyEmpty) {
  enum Pace { paced, unpaced, atOnce };
  for (const Pace pace : {paced, unpaced, atOnce}) {
    SCOPED_TRACE(pace == paced ? "one every 20 ms" : pace == unpaced ? "one after another" : "all at once");
    const bool burst = pace == atOnce;
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string say = "click ID_CHATINPUT\nkey ENTER\n";
    const std::string host = ToPeerPageAs("Hosta") +
                             "text Comms.GameName Ghost run\n"
                             "click ID_CREATEBUTTON\n"
                             "page creategame\n"
                             "wait ingame\n"
                             "wait item Comms.PlayerList 1 Joiner\n"
                             "wait chat Joiner: seated\n"
                             "text Comms.ChatInput bye now\n" + say +
                             "wait chat Hosta: bye now\n"
                             "quit\n";
    const std::string joiner = ToPeerPageAs("Joiner") +
                               "text Comms.IPList 127.0.0.1\n"
                               "click ID_CONNECTBUTTON\n"
                               "page joingame\n"
                               "wait ingame\n"
                               "wait item Comms.PlayerList 1 Joiner\n"
                               "text Comms.ChatInput seated\n" + say +
                               "wait chat Hosta: bye now\n"
                               "focus on\n"
                               "quit\n";
    Player h("ghosthost", port, host), j("ghostjoin", port, joiner);
    const int ghosts = 200;
    int sent = 0;
    ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j, [&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (burst) {
        NetPeerInfo self{};
        NetConnectRecord("c", "", "Ghost", kVersion, &self);
        std::vector<uint8_t> frame(2 + 96);
        const int32_t n = CONMAN_hello("", &self, frame.data() + 2, 96);
        frame[0] = 0;
        frame[1] = uint8_t(n);
        frame.resize(size_t(n) + 2);
        sent = socktest::hello_burst(uint16_t(port), frame, ghosts, testing_support::ScaledSeconds(20) * 1000);
      } else {
        for (int i = 0; i < ghosts; ++i) {
          RawPeer ghost;
          if (!ghost.Connect(port, "Ghost")) continue;
          ++sent;
          if (i % 3 == 2) ghost.Reset();
          h.peer().said("\x01", 0);
          if (pace == paced) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }));
    EXPECT_GT(sent, ghosts * 3 / 4);
    for (Player* p : {&h, &j}) {
      const std::string& out = p->peer().output();
      EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
      EXPECT_EQ(out.find("stuck at"), std::string::npos) << out;
    }
  }
}

// 120 connections to the host's port that send the join hello a byte a second
// (each connecting again as soon as the host closes it) for as long as the
// flood lasts: far more of them than the host keeps places for players.
// They start while the joiner waits on the direct-address page (its program
// held there) and hold every place when it connects: a full host ends the
// oldest silent one for the real joiner and keeps its place for it, so the
// joiner is seated, chats with the host, and both scripts end.  It is
// seated before any slow connection could have reached its own deadline (5
// s after its link): it got its place by the eviction, not by waiting for a
// hello to run out of time.
TEST(NetLobbyProgram, SlowHellosDoNotKeepARealJoinerOut) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string say = "click ID_CHATINPUT\nkey ENTER\n";
  const std::string host = ToPeerPageAs("Hosta") +
                           "text Comms.GameName Slow run\n"
                           "click ID_CREATEBUTTON\n"
                           "page creategame\n"
                           "wait ingame\n"
                           "wait item Comms.PlayerList 1 Joiner\n"
                           "wait chat Joiner: seated\n"
                           "text Comms.ChatInput bye now\n" + say +
                           "wait chat Hosta: bye now\n"
                           "quit\n";
  // The joiner waits on the direct-address page while the test holds it.
  const std::string joiner = ToPeerPageAs("Joiner") +
                             "sleep 2\n"
                             "text Comms.IPList 127.0.0.1\n"
                             "click ID_CONNECTBUTTON\n"
                             "page joingame\n"
                             "wait ingame\n"
                             "wait item Comms.PlayerList 1 Joiner\n"
                             "text Comms.ChatInput seated\n" + say +
                             "wait chat Hosta: bye now\n"
                             "quit\n";
  Player h("slowhost", port, host), j("slowjoin", port, joiner);
  NetPeerInfo self{};
  NetConnectRecord("c", "", "Slow", kVersion, &self);
  std::vector<uint8_t> frame(2 + 96);
  const int32_t n = CONMAN_hello("", &self, frame.data() + 2, 96);
  ASSERT_GT(n, 10);
  frame[0] = 0;
  frame[1] = uint8_t(n);
  frame.resize(size_t(n) + 2);
  std::atomic<bool> flooding{true};
  std::atomic<int> connections{0};
  std::vector<std::thread> slow;
  const auto flood = [&] {
    while (flooding.load()) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) return;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ++connections;
        // A byte a second, until the host closes the connection.
        for (size_t at = 0; at < frame.size() && flooding.load(); ++at) {
          if (send(fd, frame.data() + at, 1, MSG_NOSIGNAL) != 1) break;
          for (int t = 0; t < 20 && flooding.load(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          pollfd p{fd, POLLIN, 0};
          char c;
          if (poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0) break;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      close(fd);
    }
  };
  // The flood starts while the joiner waits on the direct-address page
  // (held there), and holds every place before it connects.
  std::chrono::steady_clock::time_point floodStart;
  std::chrono::steady_clock::duration seatedAfter{};
  bool held = false;
  ASSERT_NO_FATAL_FAILURE(RunToTheirEnds(h, j, {}, false, [&] {
    held = j.peer().said("Frontend script: page peertopeerip", testing_support::ScaledSeconds(60));
    if (!held) return;
    j.peer().signal(SIGSTOP);
    floodStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; ++i) slow.emplace_back(flood);
    for (int i = 0; i < 100 && connections.load() < 120; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    j.peer().signal(SIGCONT);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(30));
    while (!j.peer().said("Frontend script: page joingame", 0) && std::chrono::steady_clock::now() < bound) {
      h.peer().said("\x01", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seatedAfter = std::chrono::steady_clock::now() - floodStart;
  }));
  flooding.store(false);
  for (std::thread& t : slow) t.join();
  EXPECT_TRUE(held) << j.peer().output();
  EXPECT_GE(connections.load(), 120);
  for (Player* p : {&h, &j}) {
    const std::string& out = p->peer().output();
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("stuck at"), std::string::npos) << out;
  }
  // Every slow connection was made after the flood started: none had
  // reached its own deadline when the joiner was seated.
  EXPECT_LT(seatedAfter, std::chrono::milliseconds(5000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(seatedAfter).count() << " ms";
}

// A set-up message with one per-car record for the sender's own seat.
std::vector<uint8_t> FloodSetup(int32_t seat, int32_t i) {
  const uint32_t words[3] = {549, uint32_t(seat), uint32_t(i & 15)};
  std::vector<uint8_t> m{NETMSG_SETUP, uint8_t(seat), 0, 0};
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) m.push_back(uint8_t(w >> (8 * b)));
  return m;
}
std::vector<uint8_t> FloodChat(int32_t, int32_t i) {
  uint8_t buf[NETMSG_MAXBYTES];
  const std::string text = "spam " + std::to_string(i);
  return std::vector<uint8_t>(buf, buf + NetMsgBuild(buf, NETMSG_CHAT, -1, NETMSG_ABSENT, text.c_str()));
}

// A joined player floods the host through the menus (set-up messages for
// its own seat, or chat lines) while a real joiner sits in the game: the
// host drops the flooder, still has the joiner seated and ready (its lobby
// lets it play), and ends on its own quit or on SIGINT in time.
TEST(NetLobbyProgram, AFloodingPlayerIsDroppedTheJoinerStaysAndTheHostEndsInTime) {
  struct Case {
    const char* what;
    int32_t count;
    std::vector<uint8_t> (*message)(int32_t seat, int32_t i);
    bool interrupt;  // the host ends on SIGINT, else on its own quit
  };
  const Case cases[] = {{"2000 set-up messages in 2 s, the host quits", 2000, FloodSetup, false},
                        {"5000 chat lines, SIGINT", 5000, FloodChat, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = FreePort();
    ASSERT_NE(port, 0);
    // Host, joiner and flooder seated; play waits for every player's ready,
    // so it only comes once the flooder is gone; the joiner is still there.
    const std::string host = std::string(kToPeerPage) +
                             "text Comms.GameName Flood run\n"
                             "click ID_CREATEBUTTON\n"
                             "page creategame\n"
                             "wait ingame\n"
                             "wait players 3\n"
                             "wait canplay\n"
                             "wait players 2\n" +
                             (c.interrupt ? "wait players 9\n" : "quit\n");
    const std::string joiner = std::string(kToPeerPage) +
                               "text Comms.IPList 127.0.0.1\n"
                               "click ID_CONNECTBUTTON\n"
                               "page joingame\n"
                               "wait ingame\n"
                               "choose zMergedList.Car refcar\n"
                               "click READY\n"
                               "wait players 9\n";
    Player h("floodhost", port, host), j("floodjoin", port, joiner);
    ASSERT_TRUE(h.ok() && j.ok());
    h.Start("Hosta", "5");
    ASSERT_TRUE(h.peer().started());
    ASSERT_TRUE(h.peer().said("Frontend script: page creategame", 30)) << h.peer().output();
    j.Start("Joiner", "9");
    ASSERT_TRUE(j.peer().said("Frontend script: click READY", 30)) << j.peer().output();
    RawPeer flooder;
    ASSERT_TRUE(flooder.ConnectWhenListening(port, "Flood", 0, testing_support::ScaledSeconds(15)));
    const int32_t seat = flooder.WaitSeat(15);
    ASSERT_GE(seat, 0);
    ASSERT_TRUE(h.peer().said("Frontend script: wait players 3", 15)) << h.peer().output();
    // The flood, spread over two seconds; it ends early once the host has
    // closed the connection.
    const auto start = std::chrono::steady_clock::now();
    int32_t sent = 0;
    for (; sent < c.count; ++sent) {
      const std::vector<uint8_t> m = c.message(seat, sent);
      if (!flooder.Send(m.data(), int32_t(m.size()))) break;
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(2000000) * sent / c.count));
    }
    EXPECT_LT(sent, c.count) << "the host kept the flooder";
    ASSERT_TRUE(h.peer().said("Frontend script: wait players 2", 20)) << h.peer().output();
    if (c.interrupt) h.peer().signal(SIGINT);
    EXPECT_GE(h.peer().wait(15), 0) << h.peer().output();
    EXPECT_EQ(h.peer().output().find("stuck at"), std::string::npos) << h.peer().output();
    j.peer().kill9();
  }
}

// Whether this build runs under a sanitizer that keeps memory of its own
// (AddressSanitizer holds freed blocks back from reuse; ThreadSanitizer
// keeps shadow state for what the program touches): the resident size of a
// program then tells nothing of its own use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedMemory = true;
#else
constexpr bool kSanitizedMemory = false;
#endif
#else
constexpr bool kSanitizedMemory = false;
#endif

// The resident memory of a process, in kB (0 when it cannot be read).
int64_t ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
  return 0;
}

// A peer chats in the host's game at 350 lines a second, under the rate
// limit, while another player joins.  One that reads gets every line of its
// own back and stays; one that never reads (a small receive buffer, never
// drained) is dropped once what waits for it is full, where the host's
// memory would grow for as long as it chats.  Either way the host's own
// menus list the joiner, and the joiner stays.
TEST(NetLobbyProgram, AChattingPeerThatNeverReadsIsDroppedOneThatReadsStays) {
  struct Case {
    const char* what;
    bool reads;
  };
  const Case cases[] = {{"a peer that reads", true}, {"a peer that never reads", false}};
  // A peer that reads chats for 10 s; one that never reads for up to a
  // minute, past what the kernel and the host's queue hold for it.
  constexpr int32_t kRate = 350;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string host = std::string(kToPeerPage) +
                             "text Comms.GameName Chat run\n"
                             "click ID_CREATEBUTTON\n"
                             "page creategame\n"
                             "wait ingame\n"
                             "wait players 2\n"
                             "wait players 3\n"
                             "wait players 9\n";
    Player h("chathost", port, host);
    ASSERT_TRUE(h.ok());
    h.Start("Hosta", "5");
    ASSERT_TRUE(h.peer().started());
    ASSERT_TRUE(h.peer().said("Frontend script: page creategame", 30)) << h.peer().output();
    const int32_t kLines = (c.reads ? 10 : 60) * kRate;
    RawPeer chatter, joiner;
    ASSERT_TRUE(chatter.ConnectWhenListening(port, "Chat", c.reads ? 0 : 4096, testing_support::ScaledSeconds(15)));
    const int32_t seat = chatter.WaitSeat(15);
    ASSERT_GE(seat, 0);
    ASSERT_TRUE(h.peer().said("Frontend script: wait players 2", 15)) << h.peer().output();
    if (!c.reads) chatter.StopReading();
    const int64_t residentBefore = ResidentKb(h.peer().pid());
    const auto start = std::chrono::steady_clock::now();
    int32_t sent = 0;
    for (; sent < kLines; ++sent) {
      const std::vector<uint8_t> m = FloodChat(seat, sent);
      if (!chatter.Send(m.data(), int32_t(m.size()))) break;
      if (sent == 5 * kRate) {  // five seconds into the chat
        EXPECT_TRUE(joiner.Connect(port, "Later"));
      }
      if (sent > 5 * kRate) joiner.Drain();
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(1000000) * sent / kRate));
    }
    ASSERT_TRUE(h.peer().said("Frontend script: wait players 3", 30)) << "the joiner was never listed\n"
                                                                        << h.peer().output();
    if (c.reads) {
      EXPECT_EQ(sent, kLines) << "the host dropped a peer under the limit";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(90));
      while (chatter.OwnChats() < sent && std::chrono::steady_clock::now() < end && chatter.Drain())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(chatter.OwnChats(), sent);
    } else {
      // Dropped: the host closed the chatter's connection, and only that
      // one (the host runs on, the joiner is still seated).
      EXPECT_LT(sent, kLines) << "the host kept a peer that never reads";
      // What waited for the chatter is bounded (about half a megabyte of
      // queue); a host that kept every line for it grew ten megabytes in
      // the minute of chat.
      // (Not under the sanitizers: see kSanitizedMemory.)
      const int64_t residentAfter = ResidentKb(h.peer().pid());
      ASSERT_GT(residentBefore, 0);
      if (!kSanitizedMemory) {
        EXPECT_LT(residentAfter - residentBefore, 6 * 1024) << "the host's memory grew by "
                                                             << (residentAfter - residentBefore) << " kB";
      }
      EXPECT_FALSE(h.peer().exited()) << h.peer().output();
      EXPECT_TRUE(joiner.Drain()) << "the joiner's connection was closed too";
    }
    h.peer().signal(SIGINT);
    EXPECT_GE(h.peer().wait(15), 0) << h.peer().output();
  }
}

}  // namespace
