// Hosting and joining: the session's connections over the connection
// manager, its own game server, the timer that paces both, the version.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>

#include "game/common/app/registry.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/timer.h"
#include "kiln/net/dgram.h"
#include "kiln/net/modem.h"
#include "kiln/net/netdev.h"
#include "kiln/net/tcp.h"
#include "kiln/pc/datapath.h"

namespace {

// The sessions (and through them the servers) the timer step runs.  A
// session leaves the list under this lock before its client or server is
// destroyed, so a tick never meets a freed object.
std::mutex gTickLock;
std::vector<NetSession*> gTicked;
std::vector<NetServer*> gTickedServers;  // dedicated servers

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int64_t kVersionFileMax = 4096;

const NetGuid* const kLocalKind = reinterpret_cast<const NetGuid*>(CONMAN_LOCAL);
const NetGuid* const kModemKind = reinterpret_cast<const NetGuid*>(CONMAN_MODEM);

// The kind's provider, registering it on first use; null when missing.
const NetGuid* ProviderOf(int32_t kind) {
  switch (kind) {
    case 0: return IPX_register("IPX");
    case 1: return UDP_register("UDP");
    case 2: return kModemKind;
    default: return nullptr;
  }
}

// Refuse-all hosts made on the LAN provider (one a run, before the first
// LAN game is hosted).
std::atomic<int32_t> gLanFirstHosts{0};

}  // namespace

int32_t NetSession_RefuseEveryone(void*, const NetPeerInfo*, const ConmanEvent*) { return 0; }

int32_t NetSession_LanFirstHosts() { return gLanFirstHosts.load(); }

int64_t NetSession::Now() const { return nowMs ? nowMs() : NetClock_SystemMs(); }

void NetSession::LoadVersion() {
  if (!readSettings) return;
  VLXRegistryManager reg;
  reg.Open();
  if (reg.IsOpen()) {
    char text[kRegistryTextMax + 1] = "";
    reg.GetString(kRegClientVersion, text);
    std::snprintf(clientVersion, sizeof clientVersion, "%.4s", text);
  }
  reg.Close();
  // "version.txt" overrides it; its line ends are not part of the version.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (!DataPath_FileExists("version.txt")) return;
  const int64_t size = DataPath_FileSizeQuiet("version.txt");
  if (size <= 0 || size > kVersionFileMax) return;
  std::vector<uint8_t> bytes;
  if (DataPath_LoadBytes("version.txt", &bytes)) NetSession_VersionFromFile(bytes.data(), bytes.size(), clientVersion);
}

void NetSession::LoadGamePort() {
  if (!readSettings) return;
  VLXRegistryManager reg;
  reg.Open();
  const uint32_t stored = reg.GetDword(kRegGamePort);
  reg.Close();
  if (stored < 1 || stored > 65535) {
    KILN_WARNING("NetSession::LoadGamePort - THE GAME PORT SETTING %u IS NOT A PORT, USING %d", stored, NETGAME_PORT);
    gamePort.store(NETGAME_PORT);
    return;
  }
  gamePort.store(static_cast<int32_t>(stored));
}

bool NetSession::NewClient(const NetGuid* kindGuid, const char* identity, const char* extra, int32_t modemIndex) {
  auto* c = new CConClient(kindGuid, NetSession_Event, this, identity, playerName, clientVersion, extra, modemIndex);
  if (!c->handle()) {
    KILN_ERROR("NetSession::NewClient - THE CONNECTION MANAGER GAVE NO CLIENT");
    delete c;
    return false;
  }
  AttachClient(c);
  return true;
}

void NetSession::InstallTimer() {
  {
    std::lock_guard<std::mutex> g(gTickLock);
    if (std::find(gTicked.begin(), gTicked.end(), this) == gTicked.end()) gTicked.push_back(this);
  }
  TIMER_addcallback(NetSession_TimerTick);  // outside: the timer may hold its table lock while ticking
}

void NetSession_TimerTick() {
  std::lock_guard<std::mutex> g(gTickLock);
  for (NetSession* s : gTicked) {
    s->TimerStep(s->Now());
    if (NetServer* server = s->Server()) server->Tick();
  }
  for (NetServer* server : gTickedServers) server->Tick();
}

void NetServer_StartTicking(NetServer* server) {
  {
    std::lock_guard<std::mutex> g(gTickLock);
    if (std::find(gTickedServers.begin(), gTickedServers.end(), server) == gTickedServers.end())
      gTickedServers.push_back(server);
  }
  TIMER_addcallback(NetSession_TimerTick);
}

void NetServer_StopTicking(NetServer* server) {
  std::lock_guard<std::mutex> g(gTickLock);
  gTickedServers.erase(std::remove(gTickedServers.begin(), gTickedServers.end(), server), gTickedServers.end());
}

void NetSession::SendGameDesc(const NetGameDesc& desc) {
  uint8_t ann[NETANNOUNCE_BYTES], msg[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &desc, 0, ann);
  std::lock_guard<std::recursive_mutex> g(lock);
  if (client_) client_->Send(nullptr, msg, NetMsgBuildGame(msg, 0, ann));
}

bool NetSession::Host(const char* description, int32_t port) {
  NetGameDesc desc;
  NetDefaultDesc(&desc);
  if (description) std::snprintf(desc.name, sizeof desc.name, "%s", description[0] ? description : "Game");
  return HostDescribed(desc, port);
}

bool NetSession::HostDescribed(const NetGameDesc& given, int32_t port) {
  const int32_t k = kind.load();
  const NetGuid* provider = ProviderOf(k);
  if (!provider) return false;
  LoadVersion();
  if (k == 1) LoadGamePort();
  NetGameDesc desc = given;
  // A name that fills the whole field has no terminator: it is read only
  // up to the field's end.
  char name[sizeof desc.name];
  const size_t givenLength = strnlen(given.name, sizeof given.name);
  std::snprintf(name, sizeof name, "%.*s", int(givenLength), givenLength ? given.name : "Game");
  // The version rides behind the name; a long name is cut, not the version.
  const size_t room = sizeof desc.name - 1 - 1 - std::strlen(clientVersion);
  std::snprintf(desc.name, sizeof desc.name, "%.*s~%s", int(room), name, clientVersion);

  const bool accepted = Connected() && joined.load();
  if (accepted && localSlot.load() >= 0) {
    // Seated in a game: its host describes it anew.  A player seated in
    // another's game (a hosted game reached as a server) creates nothing
    // there: the server would drop the description and the player would
    // stay in that game.
    bool host = false;
    {
      std::lock_guard<std::recursive_mutex> g(lock);
      host = !players.empty() && players.front().slot == localSlot.load();
    }
    if (!host) {
      KILN_WARNING("NetSession::Host - this player sits in another's game, where no game is created\n");
      return false;
    }
    SendGameDesc(desc);  // the server takes the new description
    return true;
  }
  if (lanListing.load() && accepted) Leave();
  if (!lanListing.load() && Connected() && joined.load()) {
    // On a server that lists games: create one there.
    SendGameDesc(desc);
    inServerGame.store(true);
    return true;
  }

  status.store(NETSTATUS_CREATING);
  if (k == 0 && gLanFirstHosts.load() == 0) {
    // The first LAN game of the run: a host that takes nobody opens and
    // closes the LAN provider once before the game's own host.
    gLanFirstHosts.fetch_add(1);
    delete new CConHost(provider, NetSession_RefuseEveryone, nullptr, &desc, port);
  }
  Disconnect();
  CONNpackettimeout.store(15 * NET_rate());
  kind.store(k);
  if (k == 1 && NetPing_Start()) pingService.store(true);
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!NewClient(kLocalKind, "c", "", 0)) {
      status.store(NETSTATUS_IDLE);
      return false;
    }
    kind.store(k);
    lanListing.store(k == 0);
    status.store(NETSTATUS_IDLE);
    dropped.store(false);
    inServerGame.store(false);
    closing.store(false);
  }
  // A game only this machine may reach binds the loopback address.
  NET_setlistenaddress(localOnly.load() ? kLoopback : 0);
  NetServerOptions o;
  o.now = nowMs;
  auto* server = new NetServer(nullptr, desc, o);
  const int32_t hostPort = k == 1 ? gamePort.load() : k == 2 ? 0 : port;
  auto* host = new CConHost(provider, NetServer_Event, server, &desc, k == 2 ? port : hostPort);
  NET_setlistenaddress(0);
  if (!host->handle()) {
    KILN_ERROR("NetSession::Host - THE GAME SERVER CANNOT BE CREATED");
    delete server;
    delete host;
    Disconnect();
    return false;
  }
  server->SetHost(host);
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    serverHost_ = host;
    server_ = server;
    hosting.store(true);
  }
  host->OpenLocalLink(Client());
  InstallTimer();
  return true;
}

bool NetSession::Join(int32_t k, int32_t index, const char* address) {
  // What a join is given comes from the player (a typed address, a name the
  // settings hold): an address that does not resolve or parse, or a
  // connection manager that gives no client, is a warning, and the session
  // reports the connection lost so that the page says so.
  KilnWarningScope playerInput;
  const NetGuid* provider = ProviderOf(k);
  if (!provider) return false;
  LoadVersion();
  if (k == 1) LoadGamePort();
  if (k == 0) {
    if (!lanListing.load() || !Client()) {
      Disconnect();
      {
        std::lock_guard<std::recursive_mutex> g(lock);
        if (!NewClient(provider, "c", "", 0)) {
          status.store(NETSTATUS_LOST);
          return false;
        }
        lanListing.store(true);
        kind.store(0);
        status.store(NETSTATUS_LOOKING);
        searchStartMs = Now();
        Client()->SearchGames(4 * NET_rate());
      }
      InstallTimer();  // outside the session lock: the timer step takes it inside its own
      return true;
    }
    std::lock_guard<std::recursive_mutex> g(lock);
    for (const NetGameEntry& e : games)
      if (e.id == index) {
        status.store(NETSTATUS_CONNECTING);
        return Client()->JoinEntry(e.announcement) != 0;
      }
    return false;
  }
  if (k == 1 && (!address || !*address)) {
    if (!Connected() || !joined.load()) return false;
    {
      std::lock_guard<std::recursive_mutex> g(lock);
      uint8_t m[NETMSG_MAXBYTES];
      if (client_) client_->Send(nullptr, m, NetMsgBuild(m, NETMSG_JOIN_GAME, index, NETMSG_ABSENT, nullptr));
    }
    inServerGame.store(true);
    return true;
  }
  if (k == 2 && (!address || !*address)) {
    // The modems to choose from.
    Disconnect();
    std::lock_guard<std::recursive_mutex> g(lock);
    modems.clear();
    for (int32_t i = 0; i < 64; ++i) {
      const TapiModem* m = TapiGetModem(i);
      if (!m) break;
      Modem& e = modems.emplace_back();
      std::snprintf(e.name, sizeof e.name, "%.*s", int(strnlen(m->name, sizeof m->name)), m->name);
      e.index = i;
    }
    kind.store(2);
    return !modems.empty();
  }
  if (!address || !*address) return false;
  Disconnect();
  CONNpackettimeout.store(15 * NET_rate());
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    kind.store(k);
    if (k == 1) {
      if (NetPing_Start()) pingService.store(true);
      // The account password goes to the lobby service only, never to a
      // game server reached by address.
      const bool signOn = lobbyAddress[0] && strcasecmp(address, lobbyAddress) == 0;
      if (!NewClient(provider, persona, signOn ? password : "", 0)) {
        status.store(NETSTATUS_LOST);
        return false;
      }
    } else {
      if (!NewClient(provider, "c", "", index)) {
        status.store(NETSTATUS_LOST);
        return false;
      }
    }
    kind.store(k);
    lanListing.store(false);
    status.store(NETSTATUS_CONNECTING);
  }
  InstallTimer();
  std::lock_guard<std::recursive_mutex> g(lock);
  if (client_ && client_->Connect(address, k == 2 ? index : gamePort.load()) != 0) return true;
  failure.store(NETFAIL_ADDRESS);
  status.store(NETSTATUS_LOST);
  return false;
}

void NetSession::Leave() {
  const int32_t k = kind.load();
  if (k == 0 || k == 2) {
    // Off the local network or the line, and back to its choices: the
    // search again, or the modems listed again.
    Disconnect();
    Join(k, 0, nullptr);
    return;
  }
  if (inServerGame.load() && Connected()) {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint8_t m[8];
    if (client_) client_->Send(nullptr, m, NetMsgBuild(m, NETMSG_LEAVE_GAME, NETMSG_ABSENT, NETMSG_ABSENT, nullptr));
    inServerGame.store(false);
    StopVoice();
    return;
  }
  Disconnect();
}

void NetSession::Disconnect() {
  if (pingService.exchange(false)) NetPing_Stop();
  NetServer* server;
  CConHost* host;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    server = server_;
    host = serverHost_;
  }
  if (server && hosting.load()) {
    // The host leaves first so the others hear state 12, then the last
    // messages get a moment to leave before the server closes.
    server->EndHostedGame();
    const int64_t until = Now() + closeWaitMs;
    while (host->FlushListSize() > 0 && Now() < until) {
      host->Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (Now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->Stop();
  }
  bool lastTicked = false;
  {
    std::lock_guard<std::mutex> g(gTickLock);
    gTicked.erase(std::remove(gTicked.begin(), gTicked.end(), this), gTicked.end());
    lastTicked = gTicked.empty();
  }
  if (lastTicked) TIMER_removecallback(NetSession_TimerTick);
  StopVoice();
  CConClient* client;
  NetMessenger* messenger;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    closed.store(true);  // events that still arrive are ignored
    client = client_;
    messenger = messenger_;
    client_ = nullptr;
    messenger_ = nullptr;
    server_ = nullptr;
    serverHost_ = nullptr;
    hasConnection.store(false);
  }
  // Destroyed outside the session lock: the manager's threads may be
  // waiting for it inside Receive.
  delete messenger;
  delete client;
  delete server;  // closed first: no event reaches it any more
  delete host;
  ClearLists();
  status.store(NETSTATUS_IDLE);
  dropped.store(false);
  inServerGame.store(false);
  closing.store(false);
  hosting.store(false);
  lanListing.store(false);
  aloneGame.store(false);
  failure.store(NETFAIL_NONE);
  unpaced.store(false);
  lockstep.store(false);
  // Out of the game is out of its race too: a later game's race starts.
  leftRace.store(false);
  nextStep_ = -1;
}

int32_t NetServer_Event(void* record, const NetPeerInfo* player, const ConmanEvent* event) {
  // The manager hands its own host record; the server is its user value.
  // Its threads may hold the network core's locks: the server only queues.
  auto* server = record ? static_cast<NetServer*>(CONMAN_hostuser(static_cast<ConmanHost*>(record))) : nullptr;
  if (!server || !event) return 0;
  return server->Deliver(player, event);
}

bool NetSession_IsProtocolAvailable(int32_t kind) {
  if (!NetSession_Get()) return false;
  switch (kind) {
    case 0: return IPX_register("IPX") != nullptr;
    case 1: return UDP_register("UDP") != nullptr;
    case 2: return TapiGetModem(0) != nullptr;
    default: return false;
  }
}

void NetSession::RemovePlayer(int32_t slot) {
  if (!Connected() || !joined.load() || localSlot.load() < 0) return;
  if (slot == localSlot.load()) {
    Leave();
    return;
  }
  // The host ejecting a player (the server obeys the game's host only).
  std::lock_guard<std::recursive_mutex> g(lock);
  if (messenger_) messenger_->Send(NETMSG_LEFT, slot, NETMSG_ABSENT, nullptr);
}

int32_t NetSession::PlayerPing(int32_t slot) {
  std::lock_guard<std::recursive_mutex> g(lock);
  NetPlayer* p = FindPlayerBySlot(slot);
  if (!p) return -1;
  if (!joined.load() || p->pingPending) return p->ping;
  const int64_t now = Now();
  if (now - p->pingRequestMs > 1000) {
    p->pingPending = true;
    p->pingRequestMs = now;
    SendPingRequest(slot);
  }
  return p->ping;
}

void NetSession::SendPingRequest(int32_t slot) {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (!Connected() || !messenger_) return;
  messenger_->Send(NETMSG_PING, slot, ownRoundTrip, nullptr);
}
