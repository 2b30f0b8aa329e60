// The whole program with the frontend on, headless, in a folder of its own
// with the sample data, driven by a frontend script (FESCRIPT) through the
// network pages with addresses that lead nowhere: the lobby's own address
// (the settings' default, a name that does not resolve) from Network game ->
// Online and from Sign on, a typed address that does not resolve or names
// no port, a connection nobody answers, Direct address again on a later
// visit to the Network game page, and the Network game page after Online's
// refusal.  Each time the page says what happened in a dialog (once), the script clicks it away, stays in the menus, goes on to its
// later steps, and the program ends with status 0 on the script's quit.
// And the ways back: a player whom a game's host removed answers the
// "Another name" question and is in that game again; after a network race
// Back retraces the pages to its lobby.  Every wait is bounded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conman.h"
#include "kiln/net/modem.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/net/program_folder.h"
#include "tests/kiln/net/spawn.h"
#include "frontend/common/accessors/fe_comms.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/net_sessionpump.h"

namespace {

using nettest::Peer;
using testing_support::TempDir;

// The client version of the program and of the test's own host.
constexpr char kVersion[] = "7.1";

std::string SampleString(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

const char* const kToMainMenu =
    "page selectname\n"
    "back\n"
    "page gamesetup\n"
    "goto mainmenu\n"
    "page mainmenu\n";

// The sample data, the script as "menu.fes" and settings that give the
// client version, in a folder of its own.
bool WriteFolder(const TempDir& dir, const std::string& script) {
  if (!testing_support::WriteSampleRaceFolder(dir.str())) return false;
  std::ofstream(dir / "menu.fes") << script;
  nettest::MakeRunFolder(dir.str());
  return nettest::WriteProgramSettings(dir.str(), 0, kVersion);
}

Peer Start(const TempDir& dir, const std::vector<std::string>& more = {}) {
  const std::string d = dir.str();
  std::vector<std::string> words = {"FE=1", "FESCRIPT=menu.fes", "USERNAME=Walker"};
  words.insert(words.end(), more.begin(), more.end());
  return Peer("corvane", words, d,
nettest::ProgramEnvironment(d));
}

// Reads the program's output (a full pipe would stop it) until it has
// ended, at most four minutes; its exit status.
int ReadToTheEnd(Peer& p) {
  for (int i = 0; i < 240 && !p.exited(); ++i) {
    p.said("\x01", 0);
    sleep(1);
  }
  p.said("\x01", 0);
  return p.wait(10);
}

// The steps were done in this order, the last of them the script's end
// (unless the program was ended before it).
void ExpectInOrder(const std::string& out, const std::vector<std::string>& steps, bool done = true) {
  size_t at = 0;
  for (const std::string& step : steps) {
    at = out.find("Frontend script: " + step + "\n", at);
    ASSERT_NE(at, std::string::npos) << step << "\n" << out;
  }
  if (done) EXPECT_NE(out.find("Frontend script: done", at), std::string::npos) << out;
  EXPECT_EQ(out.find("[Error"), std::string::npos) << out;
}

struct Case {
  std::string steps;                // from the main menu on, before the quit
  std::vector<std::string> passed;  // steps that must be passed in order
};

// The case of a name: what the player tries from the main menu.
Case CaseNamed(const std::string& name) {
  // A connection never made says why: an address that cannot be read or
  // found, or nobody answering there.
  const std::string notFound = SampleString(832), noAnswer = SampleString(833);
  const std::string answered = "answer " + notFound;
  const std::string online = "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSINTERNET\n" + answered + "\n";
  const std::string signOn =
      "text COMMS.ACCOUNTID racer\ntext COMMS.PASSWORD secret\nclick ID_SIGNONBUTTON\n" + answered + "\n";
  auto typed = [&](const std::string& address) {
    return "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\ntext Comms.IPList " +
           address + "\nclick ID_CONNECTBUTTON\n" + answered + "\n";
  };
  // Going online runs the update check first: its line, hidden on the
  // main menu before, says on the Online page what it found.
  if (name == "Online") {
    const std::string found = "wait field Comms.Data UPDATECHECK " + SampleString(838);
    return {"wait hidden ID_UPDATENOTE\n" + online + "page serverlist\nwait shown ID_UPDATENOTE\n" + found + "\n",
            {"wait hidden ID_UPDATENOTE", answered, "page serverlist", "wait shown ID_UPDATENOTE", found}};
  }
  // The refusal is said once: the page stays quiet (the dialog does not
  // come back), and the bar's Back, B and Escape each work there.
  if (name == "OnlineSaysItOnceAndCanBeLeft") {
    const std::string quit = SampleString(811);
    const std::string again = "back\npage mainmenu\n" + online + "page serverlist\n";
    return {online + "page serverlist\nsleep 8\npage serverlist\nkey b\npage protocol\n" + again +
                "key ESCAPE\nwait dialog " + quit + "\nkey ESCAPE\npage serverlist\nclick ID_BACKBUTTON\n"
                "page protocol\n",
            {answered, "page serverlist", "sleep 8", "page serverlist", "key b", "page protocol", answered,
             "page serverlist", "wait dialog " + quit, "page serverlist", "click ID_BACKBUTTON", "page protocol"}};
  }
  if (name == "SignOn") return {signOn + "page mainmenu\n", {answered, "page mainmenu"}};
  if (name == "NameThatDoesNotResolve")
    return {typed("no-such-host.invalid") + "page peertopeerip\n", {answered, "page peertopeerip"}};
  if (name == "PortOutOfRange") return {typed("10.0.0.1.70000") + "page peertopeerip\n", {answered, "page peertopeerip"}};
  // Nothing listens at a port that was free just now: the connect times out.
  if (name == "NobodyAnswers") {
    const std::string unanswered = "answer " + noAnswer;
    return {"click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\ntext Comms.IPList 127.0.0.1." +
                std::to_string(nettest::FreePort()) + "\nclick ID_CONNECTBUTTON\n" + unanswered + "\npage peertopeerip\n",
            {unanswered, "page peertopeerip"}};
  }
  // Back from Online's refusal, the Network game page offers its ways
  // again: Direct address leads to its page, Online tries again.
  if (name == "NetworkPageAfterOnline")
    return {online + "page serverlist\nkey b\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\nback\n"
                     "page protocol\nclick ID_COMMSINTERNET\n" + answered + "\npage serverlist\n",
            {answered, "page serverlist", "key b", "page protocol", "click ID_COMMSPEER", "page peertopeerip",
             "page protocol", "click ID_COMMSINTERNET", answered, "page serverlist"}};
  // Direct address on a later visit to the Network game page: going back
  // to the main menu leaves it offered.
  if (name == "DirectAddressOnALaterVisit")
    return {"click ID_COMMSPROTOCOL\npage protocol\nback\npage mainmenu\n" + typed("no-such-host.invalid") +
                "page peertopeerip\n",
            {"page protocol", "page mainmenu", "click ID_COMMSPEER", answered, "page peertopeerip"}};
  // One player tries them one after another: each refusal leaves the
  // session ready for the next try.
  if (name == "OneAfterAnother")
    return {online + "page serverlist\nback\npage protocol\nback\npage mainmenu\n" + signOn + "page mainmenu\n" +
                typed("no-such-host.invalid") + "page peertopeerip\n",
            {answered, "page serverlist", answered, "page mainmenu", "click ID_COMMSPEER", answered,
             "page peertopeerip"}};
  return {};
}

const char* const kCases[] = {"Online",        "SignOn",         "NameThatDoesNotResolve", "PortOutOfRange",
                              "NobodyAnswers", "OneAfterAnother", "DirectAddressOnALaterVisit",
                              "OnlineSaysItOnceAndCanBeLeft", "NetworkPageAfterOnline"};

class NetMenuRefusal : public ::testing::TestWithParam<const char*> {};

TEST_P(NetMenuRefusal, IsAMessageAndTheMenusGoOn) {
  ASSERT_FALSE(SampleString(832).empty());
  ASSERT_FALSE(SampleString(833).empty());
  const Case c = CaseNamed(GetParam());
  ASSERT_FALSE(c.passed.empty());
  TempDir dir("netmenu");
  ASSERT_TRUE(WriteFolder(dir, kToMainMenu + c.steps + "quit\n"));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  // Each dialog came and went, then the page was there again, and the
  // script went on to its end.
  ExpectInOrder(p.output(), c.passed);
}

INSTANTIATE_TEST_SUITE_P(NetMenuProgram, NetMenuRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A game hosted here on 127.0.0.1; the program joins it by address, the
// host removes it, and its "Another name" answer asks that host again
// under the new name (not the lobby service, whose name does not
// resolve): the player is in the game's lobby again.
TEST(NetMenuProgram, AnotherNameAfterTheHostRemovedThePlayerJoinsThatHostAgain) {
  const std::string rename = SampleString(821);
  ASSERT_FALSE(rename.empty());
  NetSessionPump pump;
  NetSession host;
  host.readSettings = false;
  host.closeWaitMs = 300;
  std::snprintf(host.playerName, sizeof host.playerName, "Host");
  std::snprintf(host.clientVersion, sizeof host.clientVersion, "%s", kVersion);
  host.gamePort.store(0);  // any free port
  host.localOnly.store(true);
  ASSERT_TRUE(host.Host("Harbour", 0));
  ASSERT_TRUE(NetWaitFor(30000, [&] { return host.InGame() && host.status.load() == NETSTATUS_OK; }));
  const int32_t port =
      host.Server() && host.Server()->Host() ? CONMAN_hostport(host.Server()->Host()->handle()) : 0;
  ASSERT_GT(port, 0);

  // A player with a profile, whose name the question offers again.
  TempDir dir("netmenu");
  ASSERT_TRUE(WriteFolder(dir, "page selectname\n"
                               "text UserList.NameInput Walker\n"
                               "click ID_CREATEPLAYEROKBUTTON\n"
                               "page gamesetup\n"
                               "goto mainmenu\n"
                               "page mainmenu\n"
                               "click ID_COMMSPROTOCOL\n"
                               "page protocol\n"
                               "click ID_COMMSPEER\n"
                               "page peertopeerip\n"
                               "text Comms.IPList 127.0.0.1." + std::to_string(port) + "\n"
                               "click ID_CONNECTBUTTON\n"
                                   "page joingame\n"
                                   "answer " + rename + "\n"
                                   "page joingame\n"
                                   "wait ingame\n"
                                   "wait players 2\n"
                                   "quit\n"));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.said("Frontend script: page joingame", 90)) << p.output();
  ASSERT_TRUE(NetWaitFor(60000, [&] { return host.presenceMask.load() == 3u; })) << host.presenceMask.load();
  host.RemovePlayer(1);
  ASSERT_TRUE(p.said("Frontend script: answer " + rename, 90)) << p.output();
  // The host has the player seated again.
  EXPECT_TRUE(NetWaitFor(60000, [&] { return host.presenceMask.load() == 3u; })) << host.presenceMask.load();
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  ExpectInOrder(p.output(), {"page joingame", "answer " + rename, "page joingame", "wait ingame", "wait players 2"});
  EXPECT_EQ(p.output().find("lobby.corvane.invalid"), std::string::npos) << p.output();
  host.Disconnect();
}

// The loopback modem is reached by the program's word MODEM=loopback: the
// Modem page lists it and creates a game on it, which another player of
// this machine (the same user's modem folder, here the test's own session)
// dials at number 1 and sits in.  The game stays until the caller is in
// it; the program then ends on SIGTERM.
TEST(NetMenuProgram, TheLoopbackModemIsListedByItsWordAndItsGameIsDialled) {
  TempDir dir("netmodem");
  ASSERT_TRUE(WriteFolder(dir, std::string(kToMainMenu) +
                                   "click ID_COMMSPROTOCOL\n"
                                   "page protocol\n"
                                   "click ID_COMMSMODEM\n"
                                   "page modem\n"
                                   "wait item Comms.ModemList 0 Loopback modem\n"
                                   "wait field Comms.Data NOMODEM\n"
                                   "wait hidden ID_NOMODEM\n"
                                   "click ID_MODEMCREATEGAME\n"
                                   "page creategame\n"
                                   "wait ingame\n"
                                   "wait players 2\n"
                                   "wait players 9\n"));
  Peer p = Start(dir, {"MODEM=loopback"});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.said("Frontend script: wait ingame", 90)) << p.output();
  const std::string folder = dir.str() + "/config/run/corvane-modem-" + std::to_string(geteuid());
  ASSERT_EQ(TAPI_setbackend(TAPI_LOOPBACK, folder.c_str()), 1);
  {
    NetSessionPump pump;
    NetSession caller;
    caller.readSettings = false;
    caller.closeWaitMs = 300;
    std::snprintf(caller.playerName, sizeof caller.playerName, "Dialer");
    std::snprintf(caller.clientVersion, sizeof caller.clientVersion, "%s", kVersion);
    ASSERT_TRUE(caller.Join(2, 0, nullptr));
    ASSERT_EQ(caller.modems.size(), 1u);
    ASSERT_TRUE(caller.Join(2, caller.modems[0].index, "1"));
    EXPECT_TRUE(NetWaitFor(60000, [&] { return caller.InGame(); })) << caller.status.load();
    EXPECT_TRUE(p.said("Frontend script: wait players 2", 60)) << p.output();
    p.signal(SIGTERM);
    EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
    caller.Disconnect();
  }
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
  ExpectInOrder(p.output(),
                {"page modem", "wait item Comms.ModemList 0 Loopback modem", "wait hidden ID_NOMODEM",
                 "click ID_MODEMCREATEGAME", "page creategame", "wait ingame", "wait players 2"},
                false);
}

// The ping of the Online page's servers needs an ICMP socket (a ping
// socket, or a raw one).
bool CanPing() {
  const int icmp = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  const int raw = icmp >= 0 ? -1 : socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (icmp >= 0) close(icmp);
  if (raw >= 0) close(raw);
  return icmp >= 0 || raw >= 0;
}

// The stand-in lobby serving one server of that text to the account
// cWalker; its port.
int StartLobby(Peer& lobby) {
  if (!lobby.said("lobby on ", 30) || !lobby.said("\n", 5)) return 0;
  const std::string out = lobby.output();
  const size_t at = out.find("lobby on ") + 9;
  return std::atoi(out.substr(at, out.find('\n', at) - at).c_str());
}
Peer Lobby(const std::string& server) {
  return Peer("netprobe", {"lobby", "120", "--account", "cWalker:", "--server", "5:131074:" + server});
}

// The program's lobby service ("Primary Address") is the stand-in's, set
// as the README says: the line of the settings file, edited as text.
void UseLobby(const TempDir& dir, int port) {
  const std::string file =
      dir.str() + "/config/corvane/Brightmoor/Velorix - Corvane Farwind - Online Beta Demo/values.reg";
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  std::string text, line;
  const std::string setting = "string Primary Address=";
  while (std::getline(in, line))
    if (line.rfind(setting, 0) != 0) text += line + "\n";
  in.close();
  text += setting + "127.0.0.1." + std::to_string(port) + "%00\n";
  std::ofstream(file) << text;
}

const char* const kToServers =
    "click ID_COMMSPROTOCOL\n"
    "page protocol\n"
    "click ID_COMMSINTERNET\n"
    "page serverlist\n";

// The Online page lists a lobby's server whose name starts with its
// address (address.port.name, as lobbies name them) once its ping came:
// the stand-in lobby serves "127.0.0.1.9400.North" to the program signed
// on through Network game -> Online, which puts the menus in the online
// game mode.
TEST(NetMenuProgram, TheOnlinePageListsAServerNamedByItsAddress) {
  if (!CanPing()) GTEST_SKIP() << "no ICMP socket here: servers are never pinged";
  Peer lobby = Lobby("127.0.0.1.9400.North");
  const int port = StartLobby(lobby);
  ASSERT_NE(port, 0) << lobby.output();
  TempDir dir("netonline");
  ASSERT_TRUE(WriteFolder(dir, std::string(kToMainMenu) + kToServers +
                                   "wait index Comms.GameMode 0\n"
                                   "wait item Comms.ServerList 0 127.0.0.1.9400.North\n"
                                   "quit\n"));
  ASSERT_NO_FATAL_FAILURE(UseLobby(dir, port));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  ExpectInOrder(p.output(), {"page serverlist", "wait item Comms.ServerList 0 127.0.0.1.9400.North"});
  EXPECT_TRUE(lobby.said("signon cWalker 4", 5)) << lobby.output();
}

// Enter on a listed server that no game server answers for says so, and
// its answer leads back to the list of servers (the lobby again).
TEST(NetMenuProgram, EnteringAServerNobodyRunsSaysWhyAndLeadsBackToTheServers) {
  if (!CanPing()) GTEST_SKIP() << "no ICMP socket here: servers are never pinged";
  const std::string server = "127.0.0.1." + std::to_string(nettest::FreePort()) + ".Empty";
  Peer lobby = Lobby(server);
  const int port = StartLobby(lobby);
  ASSERT_NE(port, 0) << lobby.output();
  const std::string why = "answer " + SampleString(kFECommsNoServerString);
  TempDir dir("netnoserver");
  ASSERT_TRUE(WriteFolder(dir, std::string(kToMainMenu) + kToServers + "wait item Comms.ServerList 0 " + server +
                                   "\n"
                                   "click ID_COMMSENTERSERVER\n" +
                                   why +
                                   "\n"
                                   "page serverlist\n"
                                   "wait item Comms.ServerList 0 " + server + "\n"
                                   "quit\n"));
  ASSERT_NO_FATAL_FAILURE(UseLobby(dir, port));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  ExpectInOrder(p.output(), {"click ID_COMMSENTERSERVER", why, "page serverlist",
                             "wait item Comms.ServerList 0 " + server});
}

// A server entry that leads to another player's hosted game seats the
// player in that game; Create there is refused by this program (the game
// server would drop it), says so, and the player stays on the server's
// games page: no "Your game" of another's game.
TEST(NetMenuProgram, ACreateRefusedOnAServerSaysSoAndStaysOnItsGamesPage) {
  if (!CanPing()) GTEST_SKIP() << "no ICMP socket here: servers are never pinged";
  Peer other("netprobe", {"session", "host", "120", "--name", "Other game", "--version", kVersion, "--players", "7"});
  ASSERT_TRUE(other.said("hosting on ", 30)) << other.output();
  ASSERT_TRUE(other.said("\n", 5)) << other.output();
  const std::string said = other.output();
  const size_t at = said.find("hosting on ") + 11;
  const std::string server = "127.0.0.1." + said.substr(at, said.find('\n', at) - at) + ".Other";
  Peer lobby = Lobby(server);
  const int port = StartLobby(lobby);
  ASSERT_NE(port, 0) << lobby.output();
  const std::string refused = "answer " + SampleString(kFECommsNotCreatedString);
  TempDir dir("netrefused");
  ASSERT_TRUE(WriteFolder(dir, std::string(kToMainMenu) + kToServers + "wait item Comms.ServerList 0 " + server +
                                   "\n"
                                   "click ID_COMMSENTERSERVER\n"
                                   "page webgames\n"
                                   "wait ingame\n"
                                   "click ID_COMMSCREATEGAME\n"
                                   "answer " + SampleString(601) + "\n" + refused +
                                   "\n"
                                   "page webgames\n"
                                   "quit\n"));
  ASSERT_NO_FATAL_FAILURE(UseLobby(dir, port));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  const std::string& out = p.output();
  ExpectInOrder(out, {"click ID_COMMSCREATEGAME", refused, "page webgames"});
  EXPECT_EQ(out.find("page creategame"), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend page: creategame"), std::string::npos) << out;
}

// Without a modem (no MODEM word) the Modem page says so, and how one
// comes, in the lines under its buttons.
TEST(NetMenuProgram, TheModemPageWithoutAModemSaysWhy) {
  const std::string none = SampleString(836), how = SampleString(837);
  ASSERT_FALSE(none.empty());
  ASSERT_NE(how.find("MODEM=loopback"), std::string::npos);
  TempDir dir("netnomodem");
  ASSERT_TRUE(WriteFolder(dir, std::string(kToMainMenu) +
                                   "click ID_COMMSPROTOCOL\n"
                                   "page protocol\n"
                                   "click ID_COMMSMODEM\n"
                                   "page modem\n"
                                   "wait shown ID_NOMODEM\n"
                                   "wait shown ID_NOMODEMHOW\n"
                                   "wait field Comms.Data NOMODEM " + none + "\n"
                                   "wait field Comms.Data NOMODEMHOW " + how + "\n"
                                   "wait disabled ID_DIALBUTTON\n"
                                   "quit\n"));
  Peer p = Start(dir);
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  ExpectInOrder(p.output(), {"page modem", "wait shown ID_NOMODEM", "wait field Comms.Data NOMODEM " + none,
                             "wait field Comms.Data NOMODEMHOW " + how, "wait disabled ID_DIALBUTTON"});
}

// After a race of a game hosted through Network game -> Direct address,
// the lobby comes back with the laps the host chose (3), and Back retraces
// the pages the player came through to the game's lobby (direct address,
// network game, main menu, race set-up), each a page of the sample.
TEST(NetMenuProgram, BackAfterANetworkRaceRetracesTheWayToTheLobby) {
  TempDir dir("netmenu");
  // A profile: the Run after the race starts from it, not from the name
  // entry.
  ASSERT_TRUE(WriteFolder(dir, "page selectname\n"
                               "text UserList.NameInput Walker\n"
                               "click ID_CREATEPLAYEROKBUTTON\n"
                               "page gamesetup\n"
                               "goto mainmenu\n"
                               "page mainmenu\n"
                                   "click ID_COMMSPROTOCOL\n"
                                   "page protocol\n"
                                   "click ID_COMMSPEER\n"
                                   "page peertopeerip\n"
                                   "text Comms.GameName Way back\n"
                                   "click ID_CREATEBUTTON\n"
                                   "page creategame\n"
                                   "wait ingame\n"
                                   "choose Track1.Track farmland\n"
                                   "index Track1.Laps 2\n"
                                   "wait field Comms.Data TRACKLAPS 3 laps\n"
                                   "wait canplay\n"
                                   "command PLAYGAME\n"
                                   "wait run 2\n"
                                   "page creategame\n"
                                   "wait index Track1.Laps 2\n"
                                   "click ID_BACKBUTTON\n"
                                   "page peertopeerip\n"
                                   "click ID_BACKBUTTON\n"
                                   "page protocol\n"
                                   "click ID_BACKBUTTON\n"
                                   "page mainmenu\n"
                                   "click ID_BACKBUTTON\n"
                                   "page gamesetup\n"
                                   "quit\n"));
  Peer p = Start(dir, {"LOCKSIM=1", "CONTROLSEED=5", "CONTROLEXIT=200"});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  const std::string& out = p.output();
  EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  ExpectInOrder(out, {"wait run 2", "page creategame", "wait index Track1.Laps 2", "click ID_BACKBUTTON", "page peertopeerip",
                      "click ID_BACKBUTTON", "page protocol", "click ID_BACKBUTTON", "page mainmenu",
                      "click ID_BACKBUTTON", "page gamesetup"});
}

// The machine's own race from the set-up page (its own network game, the
// player alone in it) is stopped for 10 s mid-race, as a busy machine or a
// debugger may stop it: its own server does not drop its player for the
// silence, so the race runs on until the player leaves it.
TEST(NetMenuProgram, TheOwnRaceSurvivesATenSecondStop) {
  TempDir dir("netstop");
  ASSERT_TRUE(WriteFolder(dir, "page selectname\n"
                               "text UserList.NameInput Walker\n"
                               "click ID_CREATEPLAYEROKBUTTON\n"
                               "page gamesetup\n"
                               "choose zMergedList.Car refcar\n"
                               "choose Track1.Track farmland\n"
                               "index Track1.Laps 0\n"
                               "click ID_PLAY\n"
                               "wait run 2\n"
                               "page gamesetup\n"
                               "quit\n"));
  // The player leaves the race 40 s of polls in (the stop's 10 s among
  // them), long after the server's bound for a silent seat.
  Peer p = Start(dir, {"CONTROLSEED=5", "CONTROLEXIT=1280", "CAR[0].AIDRIVE=1"});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.said("Race on farmland", 120)) << p.output();
  // Past the start's countdown.
  for (int i = 0; i < 9; ++i) {
    p.said("\x01", 0);
    sleep(1);
  }
  p.signal(SIGSTOP);
  sleep(10);
  p.signal(SIGCONT);
  EXPECT_EQ(ReadToTheEnd(p), 0) << p.output();
  const std::string& out = p.output();
  EXPECT_NE(out.find("Race run ended at tick"), std::string::npos) << out;
  EXPECT_EQ(out.find("Network game: the race"), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
}

}  // namespace
