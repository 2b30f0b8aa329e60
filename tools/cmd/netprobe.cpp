// netprobe: drives the connection manager from the command line and prints
// its events, one line each ("event <code> ...").  127.0.0.0/8 only.
//
//   netprobe host <port> <seconds> [--password P] [--local NAME] [--players N]
//       Hosts a UDP game (TCP beside it) and echoes every data message back
//       to its sender.  --local also takes one player over the same-machine
//       link of channel NAME.  Ends after the time, or once N players have
//       joined and left again (exit status 0 only then).
//   netprobe find <port> <milliseconds>
//       Broadcasts a find on 127.255.255.255 to the port and lists the games.
//   netprobe join <port> <count> [--password P]
//       Connects to the game at 127.0.0.1:<port> (over gathering and UDP, or
//       over TCP when gathering gets no answer), sends <count> numbered
//       messages and waits (bounded) for all of them to come back in order.
//   netprobe local <name> <count>
//       The same over the same-machine link of channel <name>.
//   netprobe session host <seconds> --players N --eject SLOT [--name N] [--version V] [--solo]
//       A game session hosting its own server (any free port, printed);
//       once N others sit and someone has chatted, ejects SLOT, then quits
//       when that seat is empty.
//   netprobe session join <port> <seconds> [--name N] [--version V] [--chat TEXT --after N]
//       A session joining 127.0.0.1:<port>; chats TEXT once N players sit;
//       ends when a state ends its connection.
//   netprobe session signon <port> <persona> <password>
//   netprobe race host <frames> [--seed S] / race join <port> <frames> [--seed S]
//       Two sessions race <frames> control frames in lockstep (the host
//       starts once two players sit): seeded controls go out through the
//       publisher, the game's merged frames are hashed ("frame N hash H"
//       every 32 frames); a seat that turns free is reported.  "raced N"
//       ends it, also when the other side ended the game (the frames
//       delivered before that are taken first).
//   netprobe race silent <port> [--seconds N]
//       A member that joins, sends the start message (179) at once and then
//       nothing for the time; prints "seated N" or the refusing status.
//       Signs on to a lobby at 127.0.0.1:<port> and prints the state and
//       the server list.
//   netprobe lobby <seconds> [--account PERSONA:PASSWORD] [--taken PERSONA] [--server ID:COUNTS:TEXT]
//       The stand-in lobby service (options may repeat).
//   netprobe junk <port> <seconds> [--seed S]
//       Fires junk at 127.0.0.1:<port> for the time: datagrams of random
//       bytes, gathering messages of every type with random bodies (cut
//       short, forged joins and link frames among them), and TCP streams of
//       random frames and bad length words.  Prints what it sent.
//
// The exit status is 0 on success.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/netdev.h"
#include "kiln/net/tcp.h"
#include "tools/lib/net_sessionpump.h"
#include "tools/lib/net_testlobby.h"
#include "tools/lib/tool_help.h"

namespace {

const char kUsage[] =
    "usage: netprobe host <port> <seconds> [--password P] [--local NAME] [--players N]\n"
    "       netprobe find <port> <ms>\n"
    "       netprobe join <port> <count> [--password P]\n"
    "       netprobe local <name> <count>\n"
    "       netprobe session host <seconds> --players N --eject SLOT [--name N] [--version V] [--solo]\n"
    "       netprobe session join <port> <seconds> [--name N] [--version V] [--chat TEXT --after N]\n"
    "       netprobe session signon <port> <persona> <password>\n"
    "       netprobe race host <frames> [--seed S] [--seconds N] [--name N]\n"
    "       netprobe race join <port> <frames> [--seed S] [--seconds N] [--name N]\n"
    "       netprobe race silent <port> [--seconds N]\n"
    "       netprobe lobby <seconds> [--account P:W] [--taken P] [--server ID:COUNTS:TEXT]\n"
    "       netprobe junk <port> <seconds> [--seed S]\n";

const NetGuid kSession = NETGUID_make(0x8A0C3F21, 0x4E17, 0x11D2, {0x9C, 0x11, 0x00, 0x60, 0x8C, 0x12, 0x34, 0x56});
const NetGuid* const kLocalKind = reinterpret_cast<const NetGuid*>(CONMAN_LOCAL);
constexpr uint8_t kProbeMessage = 0x5A;  // a game byte: the managers leave it to the game

int32_t ms_now() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
int32_t ms_rate() { return 1000; }
int32_t ms_wait() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
const NetClock kClock{ms_now, ms_rate, ms_wait};

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_echoes;
std::atomic<int32_t> g_connected{0}, g_failed{0}, g_finddone{0}, g_joined{0}, g_left{0};
ConmanHost* g_host = nullptr;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::lock_guard<std::mutex> h(g_lock);
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  std::fflush(stdout);
}

int32_t host_events(void*, const NetPeerInfo* player, const ConmanEvent* e) {
  if (e->code == CONMAN_DATA) {
    // Echo: the packet goes back to its sender; refused sends are offered again.
    return CONMAN_sendplayer(g_host, player, e->data, e->length) ? 1 : 0;
  }
  if (e->code == CONMAN_JOINED) g_joined++;
  if (e->code == CONMAN_CLOSED || e->code == CONMAN_TIMEDOUT) g_left++;
  const char* how = !player                       ? ""
                    : CONMAN_islocalplayer(player) ? " (same machine)"
                    : CONMAN_isnetplayer(player)   ? " (network)"
                                                   : "";
  say("event %d %s%s\n", e->code, player ? player->longname : "", e->code == CONMAN_JOINED ? how : "");
  return 1;
}

int32_t client_events(void*, const NetPeerInfo*, const ConmanEvent* e) {
  if (e->code == CONMAN_DATA) {
    const uint8_t* p = static_cast<const uint8_t*>(e->data);
    std::lock_guard<std::mutex> h(g_lock);
    g_echoes.emplace_back(p, p + e->length);
    return 1;
  }
  if (e->code == CONMAN_FOUND) {
    NetGameDesc d{};
    NETGAMEDESC_decode(e->bytes + 20, NETGAMEDESC_BYTES, &d);
    int32_t players = 0;
    std::memcpy(&players, e->bytes + 72, 4);
    say("event 0 game \"%s\" players %d\n", d.name, players);
  } else if (e->code == CONMAN_CONNECTFAILED) {
    int32_t reason = 0;
    std::memcpy(&reason, e->bytes, 4);
    say("event 5 reason %d\n", reason);
    g_failed = 1;
  } else {
    say("event %d\n", e->code);
  }
  if (e->code == CONMAN_CONNECTED) g_connected = 1;
  if (e->code == CONMAN_FINDDONE) g_finddone = 1;
  return 1;
}

void pump_loop(std::atomic<bool>* stop) {
  while (!stop->load()) {
    NETDEV_pollall();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

long number(const char* s, long lo, long hi) {
  const long v = std::strtol(s, nullptr, 10);
  return v < lo ? lo : v > hi ? hi : v;
}

// The value of --name among the arguments from index 4 on, or null.  A bare
// fourth argument is the password (the older form).
const char* option(int argc, char** argv, const char* name) {
  for (int i = 4; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  if (std::strcmp(name, "--password") == 0 && argc > 4 && std::strncmp(argv[4], "--", 2) != 0) return argv[4];
  return nullptr;
}

bool wait_ms(int32_t ms, const std::atomic<int32_t>& a, const std::atomic<int32_t>& b) {
  for (int32_t i = 0; i < ms; ++i) {
    if (a.load() || b.load()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Sends count numbered messages and waits (bounded) for their echoes in order.
int echo(ConmanClient* c, int32_t count) {
  bool sent = g_connected.load() != 0;
  for (int32_t i = 0; i < count && sent; ++i) {
    const uint8_t m[3] = {kProbeMessage, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    int tries = 0;
    while (!CONMAN_send(c, m, 3) && tries++ < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sent = tries < 20000;
  }
  for (int i = 0; i < 30000 && sent; ++i) {
    {
      std::lock_guard<std::mutex> h(g_lock);
      if (static_cast<int32_t>(g_echoes.size()) >= count) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> h(g_lock);
  bool inorder = sent && static_cast<int32_t>(g_echoes.size()) == count;
  for (int32_t i = 0; inorder && i < count; ++i)
    inorder = g_echoes[i].size() == 3 && g_echoes[i][0] == kProbeMessage &&
              g_echoes[i][1] == static_cast<uint8_t>(i) && g_echoes[i][2] == static_cast<uint8_t>(i >> 8);
  std::printf("echoed %zu of %d %s\n", g_echoes.size(), count, inorder ? "in order" : "NOT in order");
  std::fflush(stdout);
  return inorder ? 0 : 1;
}

// ---- Game sessions and the stand-in lobby --------------------------------

// Every value of --name among the arguments from index `from` on.
std::vector<std::string> options(int argc, char** argv, int from, const char* name) {
  std::vector<std::string> out;
  for (int i = from; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) out.emplace_back(argv[++i]);
  return out;
}
std::string option1(int argc, char** argv, int from, const char* name, const char* fallback) {
  const auto all = options(argc, argv, from, name);
  return all.empty() ? fallback : all.back();
}
bool flag(int argc, char** argv, int from, const char* name) {
  for (int i = from; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

void chat_line(const char* text, int32_t sender, int32_t target) { say("chat %d>%d:%s\n", sender, target, text); }

int count_bits(uint32_t m) { return __builtin_popcount(m); }

void prepare(NetSession* s, int argc, char** argv, int from) {
  s->readSettings = false;
  s->closeWaitMs = 500;
  std::snprintf(s->playerName, sizeof s->playerName, "%s", option1(argc, argv, from, "--name", "probe").c_str());
  std::snprintf(s->clientVersion, sizeof s->clientVersion, "%s",
                option1(argc, argv, from, "--version", "1.0").c_str());
  s->chatCallback = chat_line;
}

bool ends_connection(int32_t status) {
  return status == NETSTATUS_LOST || (status >= NETSTATE_EJECTED && status <= NETSTATE_HOSTLEFT);
}

int session_host(int argc, char** argv) {
  const int32_t end = ms_now() + static_cast<int32_t>(number(argv[3], 1, 3600)) * 1000;
  const int players = static_cast<int>(number(option1(argc, argv, 4, "--players", "1").c_str(), 1, 7));
  const int32_t eject = static_cast<int32_t>(number(option1(argc, argv, 4, "--eject", "1").c_str(), 1, 7));
  NetSession s;
  prepare(&s, argc, argv, 4);
  s.gamePort.store(0);
  s.localOnly.store(flag(argc, argv, 4, "--solo"));
  std::atomic<bool> heard{false};
  static std::atomic<bool>* g_heard = nullptr;
  g_heard = &heard;
  s.chatCallback = [](const char* text, int32_t sender, int32_t target) {
    chat_line(text, sender, target);
    g_heard->store(true);
  };
  if (!s.Host(option1(argc, argv, 4, "--name", "probe").c_str(), 0)) return 1;
  if (!NetWaitFor(10000, [&] { return s.InGame(); })) return 1;
  say("hosting on %d\n", CONMAN_hostport(s.Server()->Host()->handle()));
  say("seated %d\n", s.localSlot.load());
  uint32_t shown = 0;
  bool ejected = false;
  while (ms_now() < end) {
    const uint32_t mask = s.presenceMask.load();
    if (mask != shown) say("players %u\n", mask);
    shown = mask;
    if (!ejected && count_bits(mask) >= players + 1 && heard.load()) {
      say("ejecting %d\n", eject);
      s.RemovePlayer(eject);
      ejected = true;
    }
    if (ejected && !(mask >> eject & 1)) {
      say("quitting\n");
      s.Disconnect();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}

int session_join(int argc, char** argv) {
  const int32_t port = static_cast<int32_t>(number(argv[3], 1, 65535));
  const int32_t end = ms_now() + static_cast<int32_t>(number(argv[4], 1, 3600)) * 1000;
  const std::string chat = option1(argc, argv, 5, "--chat", "");
  const int after = static_cast<int>(number(option1(argc, argv, 5, "--after", "1").c_str(), 1, 8));
  NetSession s;
  prepare(&s, argc, argv, 5);
  s.gamePort.store(port);
  if (!s.Join(1, 0, "127.0.0.1")) return 1;
  int32_t shownStatus = -1;
  bool seated = false, chatted = chat.empty();
  while (ms_now() < end) {
    const int32_t st = s.status.load();
    if (st != shownStatus) say("status %d\n", st);
    shownStatus = st;
    if (!seated && s.InGame()) {
      seated = true;
      say("seated %d\n", s.localSlot.load());
    }
    if (seated && !chatted && count_bits(s.presenceMask.load()) >= after) {
      s.SendNotice(chat.c_str(), -1);
      chatted = true;
    }
    if (ends_connection(st)) {
      s.Disconnect();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}

int session_signon(int argc, char** argv) {
  if (argc < 6) return 2;
  NetSession s;
  prepare(&s, argc, argv, 6);
  s.gamePort.store(static_cast<int32_t>(number(argv[3], 1, 65535)));
  std::snprintf(s.lobbyAddress, sizeof s.lobbyAddress, "127.0.0.1");
  std::snprintf(s.persona, sizeof s.persona, "%s", argv[4]);
  std::snprintf(s.password, sizeof s.password, "%s", argv[5]);
  if (!s.Join(1, 0, "127.0.0.1")) return 1;
  auto answered = [&] {
    const int32_t st = s.status.load();
    return st == NETSTATE_ACCEPTED || st == NETSTATUS_BADACCOUNT || st == NETSTATUS_PERSONATAKEN;
  };
  if (!NetWaitFor(20000, answered)) return 1;
  say("status %d\n", s.status.load());
  if (s.status.load() == NETSTATE_ACCEPTED) {
    NetWaitFor(3000, [&] {
      std::lock_guard<std::recursive_mutex> g(s.lock);
      return !s.servers.empty() && s.servers.back().Players() > 0;
    });
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (const NetGameEntry& e : s.servers)
      say("server %d %s players %d\n", e.id, e.name, e.Players());
  }
  s.Disconnect();
  return 0;
}

int lobby(int argc, char** argv) {
  const int32_t end = ms_now() + static_cast<int32_t>(number(argv[2], 1, 3600)) * 1000;
  NetTestLobby l;
  for (const std::string& a : options(argc, argv, 3, "--account")) {
    const size_t colon = a.find(':');
    l.AddAccount(a.substr(0, colon), colon == std::string::npos ? "" : a.substr(colon + 1));
  }
  for (const std::string& t : options(argc, argv, 3, "--taken")) l.AddTaken(t);
  for (const std::string& e : options(argc, argv, 3, "--server")) {
    const size_t c1 = e.find(':'), c2 = e.find(':', c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) continue;
    l.AddServer(static_cast<int32_t>(number(e.substr(0, c1).c_str(), 1, 0x7FFFFF)),
                static_cast<uint32_t>(std::strtoul(e.substr(c1 + 1, c2 - c1 - 1).c_str(), nullptr, 10)),
                e.substr(c2 + 1));
  }
  UDP_register("UDP");
  if (!l.Start(0)) return 1;
  say("lobby on %d\n", l.Port());
  size_t shown = 0;
  while (ms_now() < end) {
    const auto answers = l.Answers();
    for (; shown < answers.size(); ++shown) say("signon %s %d\n", answers[shown].first.c_str(), answers[shown].second);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// ---- A lockstep race of sessions ------------------------------------------

// Races `frames` control frames (32 a second) in lockstep: the local
// controls come from a generator seeded by `seed`; every frame of every car
// the game's merged frames deliver goes into a running hash, printed every
// 32 frames, so that two programs can compare what they raced on.  A seat
// whose entry turns into the free-seat frame is reported once.
int race_run(NetSession& s, uint32_t seed, int32_t frames, int32_t end) {
  gGameSetup.commsPositional = 0;
  NetSession_Register(&s);
  std::string why;
  if (!NetSession_AutoStart(&s, 2, 20000, {}, &why)) {
    say("not started: %s\n", why.c_str());
    return 1;
  }
  say("started\n");
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (NetPlayer& p : s.players) p.carIndex = p.slot;
  }
  ControlFramesSetup cs;
  cs.commMode = 2;
  cs.playerCars = 2;
  cs.localCar = s.localSlot.load();
  ControlFrames_Prepare(cs);
  ControlFrames_Reset();
  ControlFrames_Advance(0);  // the neutral first frame, as the race loop takes it
  if (!s.WaitForAllPlayers()) return 1;
  say("barrier passed\n");
  NetSession_SendClockStart();
  uint32_t rng = seed * 2654435761u + 1;
  uint32_t hash = 2166136261u;
  int32_t next = ms_now(), taken = 0, step = 0;
  bool freeShown[2] = {false, false}, ended = false;
  int32_t shownStatus = s.status.load();
  while (taken < frames && ms_now() < end && !ended) {
    const int32_t st = s.status.load();
    if (st != shownStatus) say("status %d\n", st);
    shownStatus = st;
    // Out of the game (the other side ended it, or dropped this one): the
    // frames it delivered before that are still taken and printed below,
    // then the race ends.
    ended = !s.InGame();
    if (!ended && ms_now() >= next) {
      rng = rng * 1664525u + 1013904223u;
      ControlState c{};
      c.steering = int8_t(int32_t(rng >> 24) % 64);
      c.throttle = uint8_t((rng >> 8) & 127);
      c.brake = uint8_t((rng >> 16) & 31);
      c.action = uint8_t(((rng >> 4) & 3) | ((step % 40 == 0 ? 1 + (rng >> 12) % 18 : 0) << 3));
      NetSession_SendControls(c, s.localSlot.load());
      ++step;
      next += 1000 / 32;
    }
    while (ControlFrames_Available() > taken && taken < frames) {
      ++taken;
      ControlFrames_Advance(uint32_t(taken));
      for (int32_t car = 0; car < 2; ++car) {
        const ControlState c = ControlFrames_Get(car);
        uint8_t wire[NETFRAME_BYTES];
        NetFramePack(c, false, wire);
        for (uint8_t b : wire) hash = (hash ^ b) * 16777619u;
      }
      // The room's own frame: a seat whose player left reads as free.
      std::lock_guard<std::recursive_mutex> g(s.lock);
      for (int32_t seat = 0; seat < 2; ++seat) {
        const uint8_t* e = s.lastRoomFrame + NETFRAME_BYTES * seat;
        if (!freeShown[seat] && e[0] == 8 && e[1] == 0 && e[2] == 31) {
          say("seat %d reads 08 00 1F at frame %d\n", seat, taken);
          freeShown[seat] = true;
        }
      }
      if (taken % 32 == 0) say("frame %d hash %08x\n", taken, hash);
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  say("raced %d\n", taken);
  // A game that ended from outside is no failure of this side; the joiner
  // prints the status that ended it.
  if (ended) return 0;
  NetSession_LeaveRace();
  return taken == frames ? 0 : 1;
}

int race_host(int argc, char** argv) {
  const int32_t frames = static_cast<int32_t>(number(argv[3], 32, 32 * 600));
  const int32_t end = ms_now() + static_cast<int32_t>(number(option1(argc, argv, 4, "--seconds", "50").c_str(), 1, 600)) * 1000;
  NetSession s;
  prepare(&s, argc, argv, 4);
  s.gamePort.store(0);
  if (!s.Host("race", 0)) return 1;
  if (!NetWaitFor(10000, [&] { return s.InGame(); })) return 1;
  say("hosting on %d\n", CONMAN_hostport(s.Server()->Host()->handle()));
  const int r = race_run(s, uint32_t(number(option1(argc, argv, 4, "--seed", "1").c_str(), 0, 1 << 30)), frames, end);
  if (flag(argc, argv, 4, "--quit")) say("quitting\n");
  s.Disconnect();
  return r;
}

int race_join(int argc, char** argv) {
  const int32_t port = static_cast<int32_t>(number(argv[3], 1, 65535));
  const int32_t frames = static_cast<int32_t>(number(argv[4], 32, 32 * 600));
  const int32_t end = ms_now() + static_cast<int32_t>(number(option1(argc, argv, 5, "--seconds", "50").c_str(), 1, 600)) * 1000;
  NetSession s;
  prepare(&s, argc, argv, 5);
  s.gamePort.store(port);
  if (!s.Join(1, 0, "127.0.0.1")) return 1;
  if (!NetWaitFor(20000, [&] { return s.InGame(); })) return 1;
  say("seated %d\n", s.localSlot.load());
  const int r = race_run(s, uint32_t(number(option1(argc, argv, 5, "--seed", "2").c_str(), 0, 1 << 30)), frames, end);
  if (!s.InGame()) {
    // Out of the game: the state message that ended it follows the seat's.
    NetWaitFor(5000, [&] { return s.status.load() != NETSTATE_ACCEPTED; });
    say("status %d\n", s.status.load());
  }
  s.Disconnect();
  return r;
}

// A joiner that sends 179 and then nothing: no barrier, no controls.
int race_silent(int argc, char** argv) {
  const int32_t port = static_cast<int32_t>(number(argv[3], 1, 65535));
  const int32_t seconds = static_cast<int32_t>(number(option1(argc, argv, 4, "--seconds", "10").c_str(), 1, 600));
  NetSession s;
  prepare(&s, argc, argv, 4);
  s.gamePort.store(port);
  if (!s.Join(1, 0, "127.0.0.1")) return 1;
  NetWaitFor(20000, [&] { return s.InGame() || s.status.load() > NETSTATE_ACCEPTED; });
  if (s.InGame()) say("seated %d\n", s.localSlot.load());
  else say("status %d\n", s.status.load());
  NetSession_Register(&s);
  NetSession_SendStartRequest();
  say("start sent\n");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  NetSession_Register(nullptr);
  s.Disconnect();
  return 0;
}

// ---- Junk for a host's port ------------------------------------------------

int junk(int argc, char** argv) {
  const uint16_t port = static_cast<uint16_t>(number(argv[2], 1, 65535));
  const int32_t end = ms_now() + static_cast<int32_t>(number(argv[3], 1, 600)) * 1000;
  uint32_t rng = uint32_t(number(option1(argc, argv, 4, "--seed", "1").c_str(), 0, 1 << 30)) * 2654435761u + 7;
  auto next = [&rng] { return (rng = rng * 1664525u + 1013904223u) >> 8; };
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const int u = socket(AF_INET, SOCK_DGRAM, 0);
  if (u < 0) return 1;
  const char kTypes[] = "wrdgp?ja*=Kb<!q";
  int32_t datagrams = 0, streams = 0, nextStream = ms_now();
  while (ms_now() < end) {
    uint8_t d[320];
    const size_t n = next() % 300;
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(next());
    // Half of them carry a type byte the gathering knows.
    if (n > 0 && next() % 2 == 0) d[0] = uint8_t(kTypes[next() % (sizeof kTypes - 1)]);
    if (sendto(u, d, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) ++datagrams;
    if (ms_now() >= nextStream) {
      nextStream = ms_now() + 250;
      const int t = socket(AF_INET, SOCK_STREAM, 0);
      if (t >= 0 && connect(t, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        uint8_t frame[2 + 300];
        for (int k = 0; k < 4; ++k) {
          const uint32_t len = next() % 4 == 0 ? 0xFFFFu : next() % 300;
          frame[0] = uint8_t(len);
          frame[1] = uint8_t(len >> 8);
          const size_t body = std::min<size_t>(len, 300);
          for (size_t i = 0; i < body; ++i) frame[2 + i] = uint8_t(next());
          if (send(t, frame, 2 + body, MSG_NOSIGNAL) < 0) break;
        }
        ++streams;
      }
      if (t >= 0) close(t);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  close(u);
  say("junk sent %d datagrams %d streams\n", datagrams, streams);
  return 0;
}

int session_main(int argc, char** argv) {
  Tool_InstallErrorPrinter("netprobe");
  NET_setlocaladdress("127.0.0.1");  // loopback only
  NetSessionPump pump;
  const std::string mode = argv[1];
  const std::string role = argc > 2 ? argv[2] : "";
  if (mode == "lobby") return lobby(argc, argv);
  if (mode == "race" && role == "host" && argc >= 4) return race_host(argc, argv);
  if (mode == "race" && role == "join" && argc >= 5) return race_join(argc, argv);
  if (mode == "race" && role == "silent" && argc >= 4) return race_silent(argc, argv);
  if (mode == "race") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (role == "host" && argc >= 4) return session_host(argc, argv);
  if (role == "join" && argc >= 5) return session_join(argc, argv);
  if (role == "signon") return session_signon(argc, argv);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, kUsage)) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "netprobe", kUsage,
                         {{"--password", true}, {"--local", true}, {"--players", true}, {"--eject", true},
                          {"--name", true}, {"--version", true}, {"--solo", false}, {"--chat", true},
                          {"--after", true}, {"--seed", true}, {"--seconds", true}, {"--account", true},
                          {"--taken", true}, {"--server", true}, {"--quit", false}}))
    return 2;
  if (argc >= 4 && std::strcmp(argv[1], "junk") == 0) return junk(argc, argv);
  if (argc >= 3 && (std::strcmp(argv[1], "session") == 0 || std::strcmp(argv[1], "lobby") == 0 ||
                    std::strcmp(argv[1], "race") == 0))
    return session_main(argc, argv);
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Tool_InstallErrorPrinter("netprobe");
  NETDEV_setclock(&kClock);
  CONNpackettimeout.store(15 * 1000);
  CONNgatherretry.store(100);
  NET_setlocaladdress("127.0.0.1");  // loopback only
  UDP_register("UDP");
  std::atomic<bool> stop{false};
  std::thread pump(pump_loop, &stop);
  const std::string mode = argv[1];
  int status = 1;
  if (mode == "host") {
    const int32_t port = static_cast<int32_t>(number(argv[2], 0, 65535));
    const char* local = option(argc, argv, "--local");
    const char* players = option(argc, argv, "--players");
    const int32_t until = players ? static_cast<int32_t>(number(players, 1, 8)) : 0;
    NetGameDesc d{};
    std::strcpy(d.name, "netprobe");
    d.playerlimit = 8;
    g_host = CONMAN_hostcreate(host_events, &NETGUID_UDP, &kSession, &d, nullptr, port,
                               option(argc, argv, "--password"));
    if (g_host) {
      if (local && !CONMAN_hostlocalname(g_host, local, 1 << 16)) std::fprintf(stderr, "netprobe: bad channel\n");
      say("hosting on %d\n", CONMAN_hostport(g_host));
      const int32_t end = ms_now() + static_cast<int32_t>(number(argv[3], 1, 3600)) * 1000;
      bool done = false;
      while (!done && ms_now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done = until > 0 && g_joined.load() >= until && g_left.load() >= until;
      }
      CONMAN_hostdestroy(g_host);
      status = until == 0 || done ? 0 : 1;
      say("players joined %d left %d\n", g_joined.load(), g_left.load());
    }
  } else {
    NetPeerInfo self{};
    std::snprintf(self.longname, sizeof self.longname, "netprobe %s", mode.c_str());
    std::strcpy(self.shortname, "probe");
    const NetGuid* kind = mode == "local" ? kLocalKind : &NETGUID_UDP;
    ConmanClient* c = CONMAN_clientcreate(client_events, kind, &kSession, &self, nullptr, 0);
    if (c && mode == "find") {
      DGRAM_setbroadcast("127.255.255.255", static_cast<int32_t>(number(argv[2], 0, 65535)));
      CONMAN_findgames(c, static_cast<int32_t>(number(argv[3], 1, 60000)));
      for (int i = 0; i < 70000 && !g_finddone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      status = g_finddone.load() ? 0 : 1;
    } else if (c && mode == "join") {
      const NetAddress at = NETADDR_ipv4(0x7F000001, static_cast<uint16_t>(number(argv[2], 0, 65535)));
      CONMAN_connect(c, &at, 60 * 1000, option(argc, argv, "--password"));
      wait_ms(60000, g_connected, g_failed);
      status = echo(c, static_cast<int32_t>(number(argv[3], 0, 100000)));
    } else if (c && mode == "local") {
      if (CONMAN_clientlocalname(c, argv[2], 1 << 16)) {
        wait_ms(30000, g_connected, g_failed);
        status = echo(c, static_cast<int32_t>(number(argv[3], 0, 100000)));
      }
    }
    CONMAN_clientdestroy(c);
  }
  stop = true;
  pump.join();
  return status;
}
