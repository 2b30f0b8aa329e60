// The game server (hosted and dedicated) and its rooms.
#include "game/common/net/net_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "game/common/app/app_print.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/error.h"

namespace {

// A free seat's entry of a frame: no steering, no throttle, full brake, and
// action code 1, by which every racer takes the seat's car out of the race.
constexpr uint8_t kFreeSeatFrame[NETFRAME_BYTES] = {8, 0, 31};
// A silent racing seat's entry: braked the same way but with no action
// code.  Its member may only be late (slow to see the start, or stalled for
// a moment): its car stays in the race and drives again on its next control.
constexpr uint8_t kSilentSeatFrame[NETFRAME_BYTES] = {0, 0, 31};
constexpr int64_t kStepsPerSecond = 1000;  // time steps are milliseconds x 16 or x 32

int32_t Tick32(int64_t ms) { return int32_t(uint32_t(uint64_t(ms))); }

// Copies the text up to its first '~' (or the end), cut to size.
void CopyUntilTilde(char* out, size_t size, const char* text) {
  size_t n = 0;
  while (text && text[n] && text[n] != '~' && n + 1 < size) ++n;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

int64_t NetClock_SystemMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* NetServer_StatusText(int32_t status) {
  static const char* const kTexts[] = {"Not Connected", "Looking For Games", "Creating Game", "Connecting",
                                       "Connection Ok", "Connection Lost",   "Invalid Account", "Persona Taken",
                                       "Ejected",       "Wrong Version",     "Game Full"};
  // The table ends at 10: later numbers have no text.
  return status >= 0 && status < int32_t(sizeof kTexts / sizeof kTexts[0]) ? kTexts[status] : "";
}

void NetServer_HtmlEscape(const char* text, char* out, size_t size) {
  size_t n = 0;
  if (size == 0) return;
  for (const char* p = text ? text : ""; *p; ++p) {
    const char* rep = nullptr;
    switch (*p) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&#39;"; break;
      default: break;
    }
    const size_t len = rep ? std::strlen(rep) : 1;
    if (n + len + 1 > size) break;
    if (rep) std::memcpy(out + n, rep, len);
    else out[n] = *p;
    n += len;
  }
  out[n] = 0;
}

void NetServer_PrintableText(const char* text, char* out, size_t size) {
  size_t n = 0;
  if (size == 0) return;
  for (const char* p = text ? text : ""; *p && n + 1 < size; ++p) out[n++] = *p >= 32 && *p < 127 ? *p : '?';
  out[n] = 0;
}

void NetServer_FinishText(int32_t value, int32_t value32, char* out, size_t size) {
  if (value == -2) {
    std::snprintf(out, size, "Returning to frontend");
    return;
  }
  if (value == -1) {
    std::snprintf(out, size, "Leaving game");
    return;
  }
  auto parts = [](int32_t v, int32_t* m, int32_t* s, int32_t* h) {
    const int64_t t = v < 0 ? 0 : v;
    *m = int32_t(t / 3840);
    *s = int32_t(t / 64 % 60);
    *h = int32_t(t % 64 * 100 / 64);
  };
  int32_t m1, s1, h1, m2, s2, h2;
  parts(value, &m1, &s1, &h1);
  parts(value32, &m2, &s2, &h2);
  std::snprintf(out, size, "Finish %02d:%02d.%02d, Best Lap %02d:%02d.%02d", m1, s1, h1, m2, s2, h2);
}

void NetServerPeer::StoreSetup(const uint8_t* data, int32_t length) {
  if (length < 8 || length > NETPACKET_MAXBYTES) return;  // no record to key it by
  stored.erase(std::remove_if(stored.begin(), stored.end(),
                              [&](const NetPacket& p) { return std::memcmp(p.data + 4, data + 4, 4) == 0; }),
               stored.end());
  // A peer cannot grow the store without bound with ever new codes.
  if (stored.size() >= NETSERVER_MAXSTORED) stored.erase(stored.begin());
  NetPacket& p = stored.emplace_back();
  p.length = length;
  std::memcpy(p.data, data, size_t(length));
}

// ---- NetRoom ---------------------------------------------------------

NetRoom::NetRoom(int32_t id, const NetGameDesc& desc, NetServer* server) : id_(id), server_(server) {
  SetDescription(desc);
}

void NetRoom::SetDescription(const NetGameDesc& desc) {
  desc_ = desc;
  desc_.name[sizeof desc_.name - 1] = 0;
  std::string text(desc_.name, strnlen(desc_.name, sizeof desc_.name));
  size_t t = text.find('~');
  name_ = text.substr(0, t);
  info_ = t == std::string::npos ? "" : text.substr(t + 1);
}

void NetRoom::Sync() { members_.assign(players_.begin(), players_.end()); }

NetServerPeer* NetRoom::FindPeer(int32_t seat) {
  for (NetServerPeer* p : players_)
    if (p->slot == seat) return p;
  return nullptr;
}

void NetRoom::Announce(NetServerPeer* peer) {
  uint8_t ann[NETANNOUNCE_BYTES], msg[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &desc_, Players(), ann);
  server_->SendRaw(peer, msg, NetMsgBuildGame(msg, id_, ann));
}

void NetRoom::Withdraw(NetServerPeer* peer) { server_->Send(peer, NETMSG_GAME_GONE, id_, NETMSG_ABSENT, nullptr); }

bool NetRoom::AddPeer(NetServerPeer* peer) {
  if (players_.size() >= NETFRAME_SLOTS) return false;
  int32_t seat = 0;
  while (joined_ >> seat & 1) ++seat;  // the lowest free seat
  peer->slot = seat;
  peer->game = this;
  joined_ |= 1u << seat;
  free_ |= 1u << seat;
  peer->inGame = true;
  Announce(peer);
  server_->Send(peer, NETMSG_SEAT, seat, NETMSG_ABSENT, name_.c_str());
  for (NetServerPeer* m : players_) {
    server_->Send(peer, NETMSG_JOINED, m->slot, NETMSG_ABSENT, m->name);
    // A late joiner learns who is racing.
    if (!(free_ >> m->slot & 1)) server_->Send(peer, NETMSG_CLOCK_START, m->slot, NETMSG_ABSENT, nullptr);
  }
  // The members' set-up records come after the seat and the player list: a
  // joiner takes records only from players it knows (race-wide ones only
  // from the game's host), so records sent before would all be dropped.
  for (NetServerPeer* m : players_)
    for (const NetPacket& p : m->stored) server_->SendRaw(peer, p.data, p.length);
  players_.push_back(peer);
  Sync();
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_JOINED, seat, NETMSG_ABSENT, peer->name);
  server_->AnnounceGame(this);
  return true;
}

void NetRoom::RemovePeer(NetServerPeer* peer) {
  auto it = std::find(players_.begin(), players_.end(), peer);
  if (it == players_.end()) return;
  const int32_t seat = peer->slot;
  if (started_ && !(free_ >> seat & 1)) ReportFinish(peer, -2);
  entrants_ &= ~(1u << seat);
  // The frames go on without the seat's member: it brakes from the frame
  // being built on instead of repeating its last controls.
  if (seat >= 0 && seat < NETFRAME_SLOTS)
    std::memcpy(ring_[counter_ % NETROOM_RING] + seat * NETFRAME_BYTES, kFreeSeatFrame, NETFRAME_BYTES);
  joined_ &= ~(1u << seat);
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_LEFT, seat, NETMSG_ABSENT, nullptr);
  players_.erase(std::find(players_.begin(), players_.end(), peer));
  Sync();
  peer->inGame = false;
  peer->game = nullptr;
  peer->stored.clear();
  if (peer->connection) {
    for (NetServerPeer* m : players_) server_->Send(peer, NETMSG_LEFT, m->slot, NETMSG_ABSENT, nullptr);
    server_->Send(peer, NETMSG_SEAT, -2, NETMSG_ABSENT, "");
  }
  if (started_ && (free_ & joined_) == joined_) {
    started_ = false;
    server_->RoomStopped(this);
  }
  server_->AnnounceGame(this);
}

void NetRoom::GameOver() {
  std::vector<NetServerPeer*> others;
  for (NetServerPeer* p : players_)
    if (!p->host) others.push_back(p);
  for (NetServerPeer* p : others) {
    server_->LeaveGame(p);
    server_->Send(p, NETMSG_STATE, NETSTATE_HOSTLEFT, NETMSG_ABSENT, nullptr);
  }
}

void NetRoom::PutControl(const uint8_t* frame, int32_t length, int32_t seat) {
  if (!frame || length < NETFRAME_BYTES || seat < 0 || seat >= NETFRAME_SLOTS) return;
  std::memcpy(ring_[counter_ % NETROOM_RING] + seat * NETFRAME_BYTES, frame, NETFRAME_BYTES);
  ready_ |= 1u << seat;
  Heard(seat, server_->AwakeMs());
  // Unpaced, the entrant's control finishes its frame, which goes at once.
  if (!Unpaced() || !(entrants_ >> seat & 1) || (free_ >> seat & 1)) return;
  if (NextFrame()) SendFrames(false);
}

bool NetRoom::Unpaced() const {
  return started_ && server_->UnpacedAsked() && entrants_ != 0 && (entrants_ & (entrants_ - 1)) == 0;
}

void NetRoom::StartRace(NetServerPeer* peer) {
  const uint32_t bit = 1u << peer->slot;
  const int64_t awake = server_->AwakeMs();
  if (started_) {
    // Only a member seated when the race started (and still in it) races:
    // anyone else's seat would hold every frame until it sent controls.
    if (!(entrants_ & bit) || !(free_ & bit)) return;
    free_ &= ~bit;
    Heard(peer->slot, awake);
    // A late starter begins at the frame being built, not at frame 0 of a
    // ring that has long wrapped.
    peer->nextFrame = counter_;
    return;
  }
  free_ &= ~bit;
  started_ = true;
  startNowMs_ = server_->Now();
  startAwakeMs_ = awake;
  const int64_t now = RaceMs();
  entrants_ = joined_;
  for (int32_t seat = 0; seat < NETFRAME_SLOTS; ++seat) Heard(seat, awake);
  clockStarted_ = false;
  std::memset(ring_, 0, sizeof ring_);
  counter_ = 0;
  ready_ = 0;
  peer->nextFrame = 0;
  nextClockMs_ = now;
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_START, 0, Tick32(now), nullptr);
}

void NetRoom::StartClock() {
  if (clockStarted_) return;
  const int64_t now = RaceMs();
  nextFrame_ = now * 16;
  nextSend_ = now * 32;
  // Silence counts from here: before the clock the members load the race.
  const int64_t awake = server_->AwakeMs();
  for (int32_t seat = 0; seat < NETFRAME_SLOTS; ++seat) Heard(seat, awake);
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_CLOCK_START, 0, Tick32(now), nullptr);
  clockStarted_ = true;
}

void NetRoom::ReportFinish(NetServerPeer* peer, int32_t value) {
  const int32_t seat = peer->slot;
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_FINISH, seat, value, nullptr);
  if (value != -2) return;
  free_ |= 1u << seat;
  entrants_ &= ~(1u << seat);  // back in the set-up: out of this race for good
  if (started_ && (free_ & joined_) == joined_) {
    started_ = false;
    server_->RoomStopped(this);
  }
  // Back in the set-up: everybody's current records.
  for (NetServerPeer* m : players_)
    for (const NetPacket& p : m->stored) server_->SendRaw(peer, p.data, p.length);
}

void NetRoom::RelaySetup(const uint8_t* data, int32_t length, NetServerPeer* sender) {
  uint8_t relay[NETPACKET_MAXBYTES];
  std::memcpy(relay, data, size_t(length));
  relay[1] = uint8_t(sender->slot);  // the sender's seat, whatever it wrote
  const bool senderFree = free_ >> sender->slot & 1;
  for (NetServerPeer* m : players_)
    if (bool(free_ >> m->slot & 1) == senderFree) server_->SendRaw(m, relay, length);
  if (senderFree) sender->StoreSetup(relay, length);
}

void NetRoom::RelayToMembers(const uint8_t* data, int32_t length, NetServerPeer* sender) {
  uint8_t relay[NETPACKET_MAXBYTES];
  std::memcpy(relay, data, size_t(length));
  const uint8_t type = data[0];
  if (type == NETMSG_READY_TOGGLE) {
    // A barrier toggle names the sender's own seat (or seat + 8).
    const int32_t v = NetMsgValue24(data + 1);
    if (v != sender->slot && v != sender->slot + 8) return;
  } else if (type == NETMSG_DATA_FIRST || type == NETMSG_DATA_NEXT) {
    relay[1] = uint8_t(sender->slot);
  }
  for (NetServerPeer* m : players_)
    if (type == NETMSG_READY_TOGGLE || m != sender) server_->SendRaw(m, relay, length);
}

void NetRoom::RelayCarState(const uint8_t* data, int32_t length, NetServerPeer* sender) {
  // In a positional race a member sends its car's states instead of
  // controls: they keep its seat from counting as silent.
  if (sender->slot >= 0 && sender->slot < NETFRAME_SLOTS) Heard(sender->slot, server_->AwakeMs());
  uint8_t relay[NETPACKET_MAXBYTES];
  std::memcpy(relay, data, size_t(length));
  relay[1] = uint8_t(sender->slot);
  for (NetServerPeer* m : players_)
    if (m != sender && m->connection) server_->SendFast(m, relay, length);
}

void NetRoom::RelayPing(int32_t seat, NetServerPeer* requester) {
  if (NetServerPeer* m = FindPeer(seat)) server_->Send(requester, NETMSG_PING, seat, m->ping, nullptr);
}

void NetRoom::Heard(int32_t seat, int64_t awake) {
  heardMs_[seat] = awake;
  heardNowMs_[seat] = server_->Now();
}

int64_t NetRoom::RaceMs() {
  if (!server_->LockstepAsked()) return server_->Now();
  return startNowMs_ + server_->AwakeMs() - startAwakeMs_;
}

uint32_t NetRoom::SilentSeats(int64_t now) const {
  uint32_t silent = 0;
  const uint32_t racing = joined_ & ~free_;
  for (int32_t seat = 0; seat < NETFRAME_SLOTS; ++seat)
    if ((racing >> seat & 1) && now - heardMs_[seat] > NETROOM_BRAKEMS) silent |= 1u << seat;
  return silent;
}

void NetRoom::Update() {
  if (!started_ || joined_ == 0) return;
  // In a lockstep race the time this server was stopped itself passes for
  // nobody (RaceMs): on the server's own clock the host clock would jump on
  // by the stall while the frames, which make up at most a second, did not,
  // and every member would be behind its clock for the rest of the race.
  const int64_t now = RaceMs();
  // The host clock, once a second, unsequenced.
  while (now >= nextClockMs_) {
    uint8_t m[8];
    const int32_t n = NetMsgBuild(m, NETMSG_HOST_CLOCK, 0, Tick32(now), nullptr);
    for (NetServerPeer* p : players_)
      if (p->connection) server_->SendFast(p, m, n);
    nextClockMs_ += 1000;
  }
  if (!clockStarted_) return;
  // A racing seat whose controls stopped (a killed program, a lost link, a
  // member that never sends any, or one that only sees the start late) is
  // not waited for: it brakes, still in the race, and after NETROOM_DROPMS
  // it is moved out.  Silence is counted on the server's awake clock: the
  // time this server was stopped itself (its program stopped or starved)
  // is nobody's silence, and the controls that waited for it meanwhile
  // come in after it.
  // The machine's own player (the same-machine link) is never moved out:
  // its silence is this program's own stall (stopped, or its window
  // inactive), and its game would end with it.
  const int64_t awake = server_->AwakeMs();
  std::vector<NetServerPeer*> gone;
  for (NetServerPeer* m : players_)
    if (!(free_ >> m->slot & 1) && !m->local && awake - heardMs_[m->slot] > NETROOM_DROPMS) gone.push_back(m);
  const int64_t serverNow = server_->Now();
  for (NetServerPeer* m : gone) {
    // The host's program says so (its player's race goes on without them).
    // When this server itself stood still meanwhile for as long as the
    // bound or more (long enough for a member's link to give up on it), it
    // says that too.
    char name[sizeof m->name], who[64], stall[64] = "";
    NetServer_PrintableText(m->name, name, sizeof name);
    if (name[0])
      std::snprintf(who, sizeof who, "%s (seat %d)", name, m->slot + 1);
    else
      std::snprintf(who, sizeof who, "the player in seat %d", m->slot + 1);
    const int64_t stalled = (serverNow - heardNowMs_[m->slot]) - (awake - heardMs_[m->slot]);
    if (stalled >= NETROOM_DROPMS)
      std::snprintf(stall, sizeof stall, " after this machine stood still for %d s", int((stalled + 500) / 1000));
    App_Print("Network game: %s was dropped (silent for %d s%s)\n", who, int(NETROOM_DROPMS / 1000), stall);
    server_->Log(m, "Silent, dropped");
    server_->LeaveGame(m);
    server_->Send(m, NETMSG_STATE, NETSTATE_DROPPED, NETMSG_ABSENT, nullptr);
  }
  if (!started_) return;
  const uint32_t silent = SilentSeats(awake);
  for (int32_t seat = 0; seat < NETFRAME_SLOTS; ++seat)
    if (silent >> seat & 1)
      std::memcpy(ring_[counter_ % NETROOM_RING] + seat * NETFRAME_BYTES, kSilentSeatFrame, NETFRAME_BYTES);
  const uint32_t racing = joined_ & ~free_ & ~silent;
  if ((ready_ & racing) != racing) {
    // Frames resume from now once everybody has sent a control: the wait is
    // not made up in one burst (which would leave every member a ring
    // behind at once).
    nextFrame_ = std::max(nextFrame_, now * 16);
    nextSend_ = std::max(nextSend_, now * 32);
    return;
  }
  // At most a second of frames and sending steps is made up after a stall.
  nextFrame_ = std::max(nextFrame_, now * 16 - 16 * kStepsPerSecond);
  nextSend_ = std::max(nextSend_, now * 32 - 32 * kStepsPerSecond);
  if (Unpaced()) {
    // Frames come with the controls; here only what a refused send left.
    SendFrames(false);
    return;
  }
  // Frames every 1/16 s.
  while (now * 16 >= nextFrame_) {
    if (!NextFrame()) return;
    nextFrame_ += kStepsPerSecond;
  }
  // Sending, at most one frame per member per 1/32 s; a refused send
  // leaves that member's frame for the next step, the others still go.
  while (now * 32 >= nextSend_) {
    SendFrames(true);
    nextSend_ += kStepsPerSecond;
  }
}

bool NetRoom::NextFrame() {
  uint8_t* finished = ring_[counter_ % NETROOM_RING];
  ++counter_;
  uint8_t* next = ring_[counter_ % NETROOM_RING];
  std::memcpy(next, finished, NETFRAME_ROOMBYTES);
  std::vector<NetServerPeer*> behind;
  for (NetServerPeer* m : players_) {
    const int32_t at = m->slot * NETFRAME_BYTES;
    next[at] &= 7;  // an action code goes out in one frame only
    if (free_ >> m->slot & 1) std::memcpy(finished + at, kFreeSeatFrame, NETFRAME_BYTES);
    // Absolute counters: a member whose next frame is a whole ring old
    // would be sent frames already overwritten.
    if (m->connection && !(free_ >> m->slot & 1) && counter_ - m->nextFrame >= NETROOM_RING)
      behind.push_back(m);
  }
  for (NetServerPeer* m : behind) {
    server_->LeaveGame(m);
    server_->Send(m, NETMSG_STATE, NETSTATE_DROPPED, NETMSG_ABSENT, nullptr);
  }
  return started_;
}

void NetRoom::SendFrames(bool oneEach) {
  for (NetServerPeer* m : players_) {
    while (m->connection && !(free_ >> m->slot & 1) && m->nextFrame < counter_) {
      if (!server_->SendDirect(m, ring_[m->nextFrame % NETROOM_RING], NETFRAME_ROOMBYTES)) break;
      ++m->nextFrame;
      if (oneEach) break;
    }
  }
}

// ---- NetServer -------------------------------------------------------

int64_t NetServer::AwakeMs() {
  const int64_t now = now_();
  if (awakeSeenMs_ < 0) awakeSeenMs_ = now;
  awakeMs_ += std::clamp<int64_t>(now - awakeSeenMs_, 0, NETSERVER_STALLMS);
  awakeSeenMs_ = now;
  return awakeMs_;
}

NetServer::NetServer(CConHost* host, const NetGameDesc& desc, NetIsLocalFn isLocal)
    : NetServer(host, desc, [&] {
        NetServerOptions o;
        o.isLocal = isLocal;
        return o;
      }()) {}

NetServer::NetServer(CConHost* host, const NetGameDesc& desc, const NetServerOptions& options)
    : host_(host), desc_(desc), options_(options), now_(options.now ? options.now : NetClock_SystemMs) {
  if (!options_.isLocal) options_.isLocal = CONMAN_islocalplayer;
  desc_.name[sizeof desc_.name - 1] = 0;
  if (options_.logChannel >= 0 || options_.logLine) {
    char name[96];
    NetServer_HtmlEscape(desc_.name, name, sizeof name);
    Log(nullptr, "<html><head><meta name=\"generator\" content=\"VlxNet\">");
    Log(nullptr, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">");
    char line[200];
    std::snprintf(line, sizeof line, "<title>%s</title></head><body><h1>Velorix</h1>", name);
    Log(nullptr, line);
    std::snprintf(line, sizeof line, "<h2>Corvane Farwind Online Server Version %s</h2>", NET_PROTOCOL);
    Log(nullptr, line);
  }
}

NetServer::~NetServer() {
  stopping_.store(true);
  StopInbound();
  // The lobby link goes outside the lock.
  lobby_client_.reset();
  std::lock_guard<std::recursive_mutex> g(lock_);  // waits for a running handler
  for (auto& p : peers_)
    if (host_) host_->RemovePending(p.get());
}

bool NetServer::ConnectLobby(const char* address, int32_t port) {
  if (!options_.dedicated || !address || !host_ || !host_->handle()) return false;
  NetAddress local{};
  char text[64] = "";
  int32_t localPort = 0;
  if (!CONMAN_localaddress(host_->handle(), &local) ||
      !CONMAN_addresstotext(host_->handle(), &local, text, &localPort))
    return false;
  char name[sizeof desc_.name];
  std::snprintf(name, sizeof name, "%s", desc_.name);
  if (char* tilde = std::strchr(name, '~')) *tilde = 0;
  char registration[96];
  std::snprintf(registration, sizeof registration, "%c%s.%d.%s", options_.primary ? 'p' : 's', text,
                CONMAN_hostport(host_->handle()), name);
  auto client = std::make_unique<CConClient>(&NETGUID_UDP, NetServer_LobbyEvent, this, registration, "", "", "",
                                             0);
  if (!client->handle()) return false;
  std::lock_guard<std::recursive_mutex> g(lock_);
  lobbyAddress_ = address;
  lobbyPort_ = port;
  lobby_client_ = std::move(client);
  relinkAt_ = -1;
  return lobby_client_->Connect(address, port) != 0;
}

void NetServer::OnLobbyEvent(const ConmanEvent* event) {
  if (stopping_.load() || !event) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stopping_.load() || !lobby_client_) return;
  switch (event->code) {
    case CONMAN_CONNECTED:
      lobby_client_->SetConnected(true);
      lobbyUp_.store(true);
      reportedCounts_ = -1;  // the next tick reports
      return;
    case CONMAN_CONNECTFAILED:
    case CONMAN_CLOSED:
    case CONMAN_TIMEDOUT:
      lobby_client_->SetConnected(false);
      lobbyUp_.store(false);
      serverList_.clear();
      relinkAt_ = now_() + 10000;
      return;
    case CONMAN_DATA:
      if (event->data && event->length > 0) OnLobbyData(static_cast<const uint8_t*>(event->data), event->length);
      return;
    default:
      return;
  }
}

int32_t NetServer_LobbyEvent(void* record, const NetPeerInfo*, const ConmanEvent* event) {
  auto* server = record ? static_cast<NetServer*>(CONMAN_clientuser(static_cast<ConmanClient*>(record))) : nullptr;
  if (server) server->DeliverLobby(event);
  return server ? 1 : 0;
}

// ---- The inbound queue -----------------------------------------------

void NetServer::Queue(InEvent&& e) {
  if (inboundStop_) return;
  inbound_.push_back(std::move(e));
  if (!inboundThread_.joinable()) inboundThread_ = std::thread([this] { InboundThread(); });
  inboundWake_.notify_one();
}

int32_t NetServer::Deliver(const NetPeerInfo* player, const ConmanEvent* event) {
  if (!event || !player || stopping_.load()) return 0;
  std::lock_guard<std::mutex> ib(inboundLock_);
  if (inboundStop_) return 0;
  auto it = admitted_.find(player);
  std::shared_ptr<Admission> admission = it == admitted_.end() ? nullptr : it->second;
  switch (event->code) {
    case CONMAN_ASKJOIN: {
      // What the answer needs is known here: the player is new, and a
      // registration comes from where it may.  The game decides the rest
      // when the ask is taken from the queue, in order.
      if (admission) return 0;
      const char first = player->longname[0];
      if (first == 'p' || first == 's') {
        if (!RegistrationAllowed(player, first)) return 0;
      } else if (options_.dedicated && options_.primary) {
        return 0;
      }
      admission = std::make_shared<Admission>();
      admission->player = player;
      admission->local = options_.isLocal(player) != 0;
      admission->creditMs = now_();
      admitted_[player] = admission;
      Queue(InEvent{InKind::ask, player, admission, {}, {}, *player});
      return 1;
    }
    case CONMAN_JOINED:
      if (admission) Queue(InEvent{InKind::joined, player, admission, {}, {}, *player});
      return 1;
    case CONMAN_JOINFAILED:
    case CONMAN_CLOSED:
    case CONMAN_TIMEDOUT:
      if (!admission) return 1;
      // From here the manager may hand the same player record to a newcomer.
      admitted_.erase(it);
      Queue(InEvent{InKind::gone, player, admission, {}, {}});
      return 1;
    case CONMAN_DATA: {
      if (!admission || admission->flooded || !event->data || event->length <= 0) return 1;
      if (event->length > NETPACKET_MAXBYTES) return 1;  // no game message is longer
      const int64_t now = now_();
      // The host's own player sends the race's frames at the race's own
      // pace (unpaced, as fast as this machine runs): no flood of a peer.
      if (!admission->local) {
        // The credit comes back at NETSERVER_MAXRATE a second up to a
        // second's worth; each message takes one.
        const int64_t full = int64_t(NETSERVER_MAXRATE) * 1000;
        const int64_t passed = std::min<int64_t>(now - admission->creditMs, 1000);
        if (passed > 0) admission->credit = std::min(full, admission->credit + passed * NETSERVER_MAXRATE);
        admission->creditMs = now;
        admission->credit -= 1000;
        if (admission->credit < 0 || admission->waiting >= NETSERVER_MAXINBOUND) {
          // Past the rate or the queue: the player goes, and nothing more of
          // it is queued.
          admission->flooded = true;
          Queue(InEvent{InKind::flooded, player, admission, {}, {}});
          return 1;
        }
      }
      ++admission->waiting;
      InEvent e{InKind::data, player, admission, {}, {}};
      e.packet.length = event->length;
      std::memcpy(e.packet.data, event->data, size_t(event->length));
      Queue(std::move(e));
      return 1;
    }
    default:
      return 0;
  }
}

void NetServer::DeliverLobby(const ConmanEvent* event) {
  if (!event || stopping_.load()) return;
  std::lock_guard<std::mutex> ib(inboundLock_);
  InEvent e{InKind::lobby, nullptr, nullptr, *event, {}};
  e.lobbyEvent.data = nullptr;
  if (event->code == CONMAN_DATA) {
    if (!event->data || event->length <= 0 || event->length > NETPACKET_MAXBYTES) return;
    if (lobbyWaiting_ >= NETSERVER_MAXINBOUND) return;  // the lobby's list is sent again on change
    ++lobbyWaiting_;
    e.packet.length = event->length;
    std::memcpy(e.packet.data, event->data, size_t(event->length));
  }
  Queue(std::move(e));
}

void NetServer::InboundThread() {
  std::unique_lock<std::mutex> ib(inboundLock_);
  for (;;) {
    inboundWake_.wait(ib, [&] { return inboundStop_ || !inbound_.empty(); });
    if (inboundStop_) return;
    std::deque<InEvent> batch;
    batch.swap(inbound_);
    for (InEvent& e : batch) {
      if (e.kind == InKind::data) --e.admission->waiting;
      if (e.kind == InKind::lobby && e.lobbyEvent.code == CONMAN_DATA) --lobbyWaiting_;
    }
    ib.unlock();
    std::vector<std::shared_ptr<Admission>> drop;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      for (InEvent& e : batch) {
        if (stopping_.load()) break;
        HandleInbound(e, &drop);
      }
    }
    // The manager ends a dropped player's link, which waits for its own
    // locks and the network core's (the device's close): after the server's
    // lock is let go, so the server never waits for them.  A player whose
    // link went down meanwhile has left the admitted list and is not
    // dropped again.
    for (const std::shared_ptr<Admission>& a : drop) {
      bool ours = false;
      {
        std::lock_guard<std::mutex> hold(inboundLock_);
        auto it = admitted_.find(a->player);
        if (it != admitted_.end() && it->second == a) {
          admitted_.erase(it);
          ours = true;
        }
      }
      if (ours && host_ && host_->handle()) CONMAN_dropplayer(host_->handle(), a->player);
    }
    ib.lock();
  }
}

void NetServer::HandleInbound(InEvent& e, std::vector<std::shared_ptr<Admission>>* drop) {
  switch (e.kind) {
    case InKind::ask:
      OnAsk(e.player, &e.seen);
      return;
    case InKind::joined:
      OnJoined(e.player, &e.seen);
      return;
    case InKind::gone:
      OnGone(e.player);
      return;
    case InKind::data:
      OnData(e.player, e.packet.data, e.packet.length);
      return;
    case InKind::flooded:
    case InKind::unread:
      if (NetServerPeer* peer = FindPeer(e.player)) {
        char name[sizeof peer->name];
        NetServer_PrintableText(peer->name, name, sizeof name);
        if (e.kind == InKind::flooded) {
          KILN_WARNING("NetServer - player \"%s\" sent more than %d messages in a second (or %zu waiting): dropped",
                       name, NETSERVER_MAXRATE, NETSERVER_MAXINBOUND);
          Log(peer, "Flooding, dropped");
        } else {
          KILN_WARNING("NetServer - player \"%s\" does not read what it is sent (%zu messages waiting): dropped",
                       name, NETPEER_MAXQUEUED);
          Log(peer, "Not reading, dropped");
        }
        Gone(peer);
      }
      drop->push_back(e.admission);
      return;
    case InKind::lobby:
      if (e.lobbyEvent.code == CONMAN_DATA) OnLobbyData(e.packet.data, e.packet.length);
      else OnLobbyEvent(&e.lobbyEvent);
      return;
  }
}

void NetServer::StopInbound() {
  {
    std::lock_guard<std::mutex> ib(inboundLock_);
    inboundStop_ = true;
    inbound_.clear();
  }
  inboundWake_.notify_all();
  if (inboundThread_.joinable() && inboundThread_.get_id() != std::this_thread::get_id()) inboundThread_.join();
}

void NetServer::SetHost(CConHost* host) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  host_ = host;
}

void NetServer::EndHostedGame() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto& p : peers_)
    if (p->host && p->inGame && p->game) {
      Log(p.get(), "Host shutting down");
      p->game->GameOver();
      return;
    }
}

void NetServer::Stop() {
  stopping_.store(true);
  StopInbound();
  if (host_) host_->Close();
}

void NetServer::Log(NetServerPeer* peer, const char* text) {
  if (options_.logChannel < 0 && !options_.logLine) return;
  char line[1200];
  if (!peer) {
    std::snprintf(line, sizeof line, "%s\n", text);
  } else {
    // Peer texts come from the network: escaped, and never text 1 behind
    // its '~' (a sign-on password).
    char name[200], first[200], info[200], game[200], event[200];
    NetServer_HtmlEscape(peer->name, name, sizeof name);
    NetServer_HtmlEscape(peer->text1, first, sizeof first);
    NetServer_HtmlEscape(peer->info, info, sizeof info);
    NetServer_HtmlEscape(peer->game ? peer->game->Name().c_str() : "", game, sizeof game);
    NetServer_HtmlEscape(text, event, sizeof event);
    const std::time_t t = std::time(nullptr);
    char when[32] = "";
    std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", std::localtime(&t));
    std::snprintf(line, sizeof line, "<p>%s %s %s (%s) %s%s%s%s\n", when, name, first, info, peer->game ? "{" : "",
                  game, peer->game ? "} " : "", event);
  }
  if (options_.logLine) options_.logLine(line);
  if (options_.logChannel >= 0) PRINT_printf(options_.logChannel, "%s", line);
}

NetServerPeer* NetServer::FindPeer(const NetPeerInfo* player) {
  for (auto& p : peers_)
    if (p->connection == player) return p.get();
  return nullptr;
}

NetRoom* NetServer::FindRoom(int32_t id) {
  for (auto& r : rooms_)
    if (r->Id() == id) return r.get();
  return nullptr;
}

void NetServer::Send(NetServerPeer* peer, uint8_t type, int32_t value, int32_t value32, const char* text) {
  uint8_t buf[NETMSG_MAXBYTES];
  SendRaw(peer, buf, NetMsgBuild(buf, type, value, value32, text));
}

void NetServer::SendRaw(NetServerPeer* peer, const uint8_t* data, int32_t length) {
  if (!host_ || !peer) return;
  host_->Send(peer, data, length);
  if (peer->overflowed) DropUnread(peer);
}

void NetServer::DropUnread(NetServerPeer* peer) {
  if (!peer->connection) return;
  std::lock_guard<std::mutex> ib(inboundLock_);
  auto it = admitted_.find(peer->connection);
  if (it == admitted_.end() || it->second->flooded) return;
  it->second->flooded = true;  // nothing more of it is queued either
  Queue(InEvent{InKind::unread, peer->connection, it->second, {}, {}});
}

int32_t NetServer::SendDirect(NetServerPeer* peer, const uint8_t* data, int32_t length) {
  return host_ ? host_->SendDirect(peer, data, length) : 0;
}

int32_t NetServer::SendFast(NetServerPeer* peer, const uint8_t* data, int32_t length) {
  return host_ ? host_->SendFast(peer, data, length) : 0;
}

void NetServer::SendToAll(uint8_t type, int32_t value, int32_t value32, const char* text) {
  for (auto& p : peers_)
    if (!p->registered) Send(p.get(), type, value, value32, text);
}

void NetServer::AnnounceGame(NetRoom* game) {
  for (auto& p : peers_)
    if (!p->registered && p->greeted && !(p->refused && !p->inGame)) game->Announce(p.get());
}

int32_t NetServer::NewId() {
  for (;;) {
    idCounter_ = (idCounter_ + 1) & 0x7FFFFF;
    bool used = false;
    for (auto& p : peers_) used = used || (!p->inGame && p->slot == idCounter_);
    for (auto& r : rooms_) used = used || r->Id() == idCounter_;
    if (!used) return idCounter_;
  }
}

NetRoom* NetServer::CreateGame(const NetGameDesc& desc) {
  rooms_.push_back(std::make_unique<NetRoom>(NewId(), desc, this));
  NetRoom* game = rooms_.back().get();
  AnnounceGame(game);
  return game;
}

bool NetServer::RegistrationAllowed(const NetPeerInfo* player, char letter) {
  if (!options_.dedicated) return false;
  char text[64] = "";
  const bool hasAddress = options_.addressText && options_.addressText(options_.addressUser, player, text, sizeof text);
  if (letter == 'p') {
    // Only the lobby's own machine registers as primary.
    return options_.primary && (options_.isLocal(player) || (hasAddress && std::strncmp(text, "127.", 4) == 0));
  }
  if (!hasAddress) return false;
  for (const std::string& a : options_.serverAddresses)
    if (a == text) return true;
  return false;
}

int32_t NetServer::OnAsk(const NetPeerInfo* player, const NetPeerInfo* seen) {
  if (stopping_.load()) return 0;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stopping_.load() || !player || FindPeer(player)) return 0;
  const NetPeerInfo& info = seen ? *seen : *player;
  auto peer = std::make_unique<NetServerPeer>();
  peer->connection = player;
  CopyUntilTilde(peer->text1, sizeof peer->text1, info.longname);
  const char first = info.longname[0];
  if (first == 'p' || first == 's') {
    // A dedicated server registering: checked by where it comes from.
    if (!RegistrationAllowed(player, first)) return 0;
    peer->registered = true;
  } else if (options_.dedicated && options_.primary) {
    // The lobby's own server takes only registrations.
    return 0;
  }
  // The game's host is this machine's own player (the same-machine link),
  // never merely the first to connect.
  bool hostTaken = false;
  for (auto& p : peers_) hostTaken = hostTaken || p->host;
  peer->local = options_.isLocal(player) != 0;
  peer->host = !options_.dedicated && !peer->registered && !hostTaken && rooms_.empty() && peer->local;
  peer->slot = NewId();
  peers_.push_back(std::move(peer));
  return 1;
}

void NetServer::OnJoined(const NetPeerInfo* player, const NetPeerInfo* seen) {
  if (!seen) seen = player;
  if (stopping_.load()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer || stopping_.load()) return;
  char proto[32];
  NetSplitText2(seen->shortname, peer->name, sizeof peer->name, proto, sizeof proto, peer->info,
                sizeof peer->info);
  std::snprintf(peer->version, sizeof peer->version, "%s", proto);
  peer->identified = true;
  peer->connected = true;
  if (peer->registered) {
    for (const NetServerEntry& e : serverList_) Send(peer, NETMSG_SERVER, e.id, int32_t(e.counts), e.text);
    for (auto& p : peers_)
      if (p->registered) Send(p.get(), NETMSG_SERVER, peer->slot, 0, peer->text1);
    peer->greeted = true;
    return;
  }
  if (std::strcmp(proto, NET_PROTOCOL) != 0) {
    // A peer speaking another protocol is kept out of every game.
    peer->refused = true;
    peer->greeted = true;
    peer->status = NETSTATE_VERSION;
    Send(peer, NETMSG_STATE, NETSTATE_VERSION, NETMSG_ABSENT, nullptr);
    Log(peer, "Wrong Version");
    return;
  }
  peer->status = NETSTATE_ACCEPTED;
  if (options_.dedicated) return;  // the next tick greets it into the lobby
  peer->greeted = true;
  if (peer->host) {
    NetRoom* game = CreateGame(desc_);
    JoinGame(peer, game);
    Send(peer, NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
    return;
  }
  NetRoom* game = Room();
  int32_t state = NETSTATE_ACCEPTED;
  if (!game) state = NETSTATE_HOSTLEFT;  // no game to join
  else if (game->Info() != peer->info) state = NETSTATE_VERSION;
  else if (game->Players() >= NETFRAME_SLOTS) state = NETSTATE_FULL;
  else if (game->Started()) state = NETSTATE_FULL;  // no joining a race that runs
  peer->status = state;
  if (state == NETSTATE_ACCEPTED) JoinGame(peer, game);
  else peer->refused = true;
  Send(peer, NETMSG_STATE, state, NETMSG_ABSENT, nullptr);
  Log(peer, NetServer_StatusText(state));
}

void NetServer::JoinGame(NetServerPeer* peer, NetRoom* game) {
  if (peer->inGame || !game) return;
  auto it = std::find(lobby_.begin(), lobby_.end(), peer);
  if (it != lobby_.end()) {
    for (NetServerPeer* l : lobby_) Send(l, NETMSG_LEFT, peer->slot, NETMSG_ABSENT, nullptr);
    lobby_.erase(std::find(lobby_.begin(), lobby_.end(), peer));
    for (NetServerPeer* l : lobby_) Send(peer, NETMSG_LEFT, l->slot, NETMSG_ABSENT, nullptr);
  }
  if (!game->AddPeer(peer)) return;
  Log(peer, "Joined");
}

void NetServer::LeaveGame(NetServerPeer* peer) {
  if (peer->game && peer->inGame) peer->game->RemovePeer(peer);
  peer->slot = NewId();
  if (options_.dedicated) peer->host = false;
  if (!options_.dedicated) {
    peer->refused = true;  // a hosted server has nowhere else to put it
    return;
  }
  for (NetServerPeer* l : lobby_) Send(l, NETMSG_JOINED, peer->slot, NETMSG_ABSENT, peer->name);
  lobby_.push_back(peer);
  SendLobbyList(peer);
}

void NetServer::SendLobbyList(NetServerPeer* peer) {
  for (NetServerPeer* l : lobby_) Send(peer, NETMSG_JOINED, l->slot, NETMSG_ABSENT, l->name);
  for (auto& r : rooms_) r->Announce(peer);
}

void NetServer::GreetIntoLobby(NetServerPeer* peer) {
  for (NetServerPeer* l : lobby_) Send(l, NETMSG_JOINED, peer->slot, NETMSG_ABSENT, peer->name);
  lobby_.push_back(peer);
  peer->greeted = true;
  SendLobbyList(peer);
  for (const NetServerEntry& e : serverList_) Send(peer, NETMSG_SERVER, e.id, int32_t(e.counts), e.text);
}

void NetServer::RoomStopped(NetRoom*) {}

void NetServer::RemoveGame(NetRoom* game) {
  const int32_t id = game->Id();
  for (auto& p : peers_)
    if (!p->registered) game->Withdraw(p.get());
  rooms_.erase(std::remove_if(rooms_.begin(), rooms_.end(), [&](auto& r) { return r.get() == game; }),
               rooms_.end());
  (void)id;
}

void NetServer::RemovePeer(NetServerPeer* peer) {
  if (host_) host_->RemovePending(peer);
  if (peer->registered) {
    for (auto& p : peers_)
      if (p->registered && p.get() != peer) Send(p.get(), NETMSG_SERVER_GONE, peer->slot, NETMSG_ABSENT, nullptr);
  } else if (peer->game && peer->inGame) {
    peer->game->RemovePeer(peer);
  } else {
    auto it = std::find(lobby_.begin(), lobby_.end(), peer);
    if (it != lobby_.end()) {
      lobby_.erase(it);
      for (NetServerPeer* l : lobby_) Send(l, NETMSG_LEFT, peer->slot, NETMSG_ABSENT, nullptr);
    }
  }
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [&](auto& p) { return p.get() == peer; }),
               peers_.end());
}

void NetServer::OnGone(const NetPeerInfo* player) {
  if (stopping_.load()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer) return;
  Log(peer, "Left Server");
  Gone(peer);
}

void NetServer::Gone(NetServerPeer* peer) {
  // Out of the host's flush list first: the flush reads the connection
  // under the host's lock, not the server's.
  if (host_) host_->RemovePending(peer);
  peer->connection = nullptr;
  if (peer->host && peer->inGame && peer->game) {
    Log(peer, "Host shutting down");
    peer->game->GameOver();
  }
  RemovePeer(peer);
}

void NetServer::Chat(NetServerPeer* peer, int32_t target, const char* text) {
  std::vector<NetServerPeer*> to;
  if (peer->inGame && peer->game) {
    for (NetPeer* p : peer->game->Members()) to.push_back(static_cast<NetServerPeer*>(p));
  } else {
    to = lobby_;
  }
  for (NetServerPeer* m : to)
    if (target < 0 || m->slot == target) Send(m, NETMSG_CHAT, peer->slot, target, text);
  if (target != -1 && target != peer->slot && target >= 0) Send(peer, NETMSG_CHAT, peer->slot, target, text);
}

void NetServer::OnData(const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  if (stopping_.load()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer || stopping_.load()) return;
  NetMsgView m;
  if (!NetMsgRead(data, length, NetFrom::client, &m)) return;
  NetRoom* game = peer->inGame ? peer->game : nullptr;
  if (m.type < NETMSG_JOINED) {
    if (game) game->PutControl(data, length, peer->slot);
    return;
  }
  if (peer->registered) {
    // A registered server reports its counts; nothing else is taken.
    if (m.type == NETMSG_SERVER)
      for (auto& p : peers_)
        if (p->registered) Send(p.get(), NETMSG_SERVER, peer->slot, m.value32, peer->text1);
    return;
  }
  const bool accepted = peer->greeted && !peer->refused;
  switch (m.type) {
    case NETMSG_LEFT: {
      if (!accepted || !game) return;
      if (!peer->host) return Refuse(peer, m, "only the game's host ejects");
      NetServerPeer* target = game->FindPeer(m.value);
      if (!target) return;
      if (target == peer) {
        Log(peer, "Host shutting down");
        game->GameOver();
      } else {
        Send(target, NETMSG_STATE, NETSTATE_EJECTED, NETMSG_ABSENT, nullptr);
        LeaveGame(target);
        Log(target, "Ejected by host");
      }
      return;
    }
    case NETMSG_START:
      if (!accepted || !game) return;
      // In the lobby only the game's host starts the race; once it runs,
      // each member's own start puts its seat in it.
      if (!game->Started() && !peer->host) return Refuse(peer, m, "only the game's host starts the race");
      Log(peer, "Start Race");
      game->StartRace(peer);
      return;
    case NETMSG_GAME: {
      if (!accepted) return;
      NetGameDesc d;
      NetAddress at;
      int32_t players = 0;
      if (!NetAnnounceDecode(m.body, m.bodyLength, &at, &d, &players)) return;
      if (game) {
        if (!peer->host) return Refuse(peer, m, "only the game's host describes it");
        if (host_ && host_->handle()) CONMAN_setdescription(host_->handle(), &d);
        game->SetDescription(d);
        AnnounceGame(game);
      } else if (options_.dedicated) {
        NetRoom* created = CreateGame(d);
        peer->host = true;  // its creator hosts it
        JoinGame(peer, created);
      }
      return;
    }
    case NETMSG_JOIN_GAME: {
      if (!accepted || game) return;
      NetRoom* target = FindRoom(m.value & 0xFFFFFF);
      if (!target) return;
      if (target->Info() != peer->info) Send(peer, NETMSG_STATE, NETSTATE_VERSION, NETMSG_ABSENT, nullptr);
      else if (target->Players() >= NETFRAME_SLOTS || target->Started())
        Send(peer, NETMSG_STATE, NETSTATE_FULL, NETMSG_ABSENT, nullptr);
      else JoinGame(peer, target);
      return;
    }
    case NETMSG_FINISH: {
      if (!game) return;
      // A finish time is the seat's own and only from the race; leaving
      // (-1, -2) comes from anywhere in the game.
      if (m.value >= 0 && !game->Racing(peer->slot)) return Refuse(peer, m, "a finish from a seat not racing");
      char text[80];
      NetServer_FinishText(m.value, m.value32, text, sizeof text);
      Log(peer, text);
      game->ReportFinish(peer, m.value);
      return;
    }
    case NETMSG_LEAVE_GAME:
      if (!accepted || !game) return;
      Log(peer, "Leaving");
      LeaveGame(peer);
      return;
    case NETMSG_CHAT:
      if (!accepted) return;
      Log(peer, m.text);
      Chat(peer, m.value, m.text);
      return;
    case NETMSG_SETUP:
      if (game) game->RelaySetup(data, length, peer);
      return;
    case NETMSG_SEAT:
      return Refuse(peer, m, "only the server seats players");
    case NETMSG_READY_TOGGLE:
      // A barrier toggle names the sender's own seat (or seat + 8).
      if (game && m.value != peer->slot && m.value != peer->slot + 8)
        return Refuse(peer, m, "a barrier toggle for another seat");
      if (game) game->RelayToMembers(data, length, peer);
      return;
    case NETMSG_DATA_FIRST:
    case NETMSG_DATA_NEXT:
    case NETMSG_VOICE:
    case NETMSG_VOICE_ALT:
      if (game) game->RelayToMembers(data, length, peer);
      return;
    case NETMSG_CAR_STATE:
      if (game) game->RelayCarState(data, length, peer);
      return;
    case NETMSG_PING:
      peer->ping = m.value32;
      if (game) {
        game->RelayPing(m.value, peer);
      } else {
        for (NetServerPeer* l : lobby_)
          if (l->slot == m.value) Send(peer, NETMSG_PING, m.value, l->ping, nullptr);
      }
      return;
    case NETMSG_CLOCK_START:
      if (!game) return;
      // The clock starts once a racing member has passed the start
      // barrier: not from the lobby, not from a seat out of the race.
      if (!game->Started() || !(peer->host || game->Racing(peer->slot)))
        return Refuse(peer, m, "a clock start from a seat not racing");
      game->StartClock();
      return;
    default:
      return;
  }
}

void NetServer::Refuse(NetServerPeer* peer, const NetMsgView& m, const char* why) {
  if (peer->warned) return;  // once a peer: a flood of them prints nothing more
  peer->warned = true;
  Log(peer, why);
  char name[sizeof peer->name];
  NetServer_PrintableText(peer->name, name, sizeof name);
  KILN_WARNING("NetServer - message %d from \"%s\" (seat %d) dropped: %s", int(m.type), name, peer->slot, why);
}

void NetServer::OnLobbyData(const uint8_t* data, int32_t length) {
  if (stopping_.load()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetMsgView m;
  if (!NetMsgRead(data, length, NetFrom::server, &m)) return;
  if (m.type == NETMSG_SERVER && m.value != 0) {
    SendToAll(NETMSG_SERVER, m.value, m.value32, m.text);
    NetServerEntry* e = nullptr;
    for (NetServerEntry& x : serverList_)
      if (x.id == m.value) e = &x;
    if (!e) {
      if (serverList_.size() >= 256) return;  // a bounded list
      e = &serverList_.emplace_back();
      e->id = m.value;
    }
    e->counts = uint32_t(m.value32);
    std::snprintf(e->text, sizeof e->text, "%s", m.text);
  } else if (m.type == NETMSG_SERVER_GONE) {
    SendToAll(NETMSG_SERVER_GONE, m.value, NETMSG_ABSENT, nullptr);
    serverList_.erase(std::remove_if(serverList_.begin(), serverList_.end(),
                                     [&](const NetServerEntry& e) { return e.id == m.value; }),
                      serverList_.end());
  }
}

void NetServer::Tick() {
  if (stopping_.load()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stopping_.load()) return;
  const int64_t now = now_();
  AwakeMs();  // every tick: a longer step is this server's own stall
  if (nextFlush_ < 0) nextFlush_ = now * 32;
  nextFlush_ = std::max(nextFlush_, now * 32 - 32 * kStepsPerSecond);  // at most a second made up
  while (now * 32 >= nextFlush_) {
    if (host_) host_->Flush();
    if (lobby_client_) lobby_client_->Flush();
    nextFlush_ += kStepsPerSecond;
  }
  // Update: empty games of a dedicated server go; peers are greeted.
  if (options_.dedicated) {
    std::vector<NetRoom*> empty;
    for (auto& r : rooms_)
      if (r->Players() == 0) empty.push_back(r.get());
    for (NetRoom* r : empty) RemoveGame(r);
  }
  std::vector<NetServerPeer*> gone;
  for (auto& p : peers_) {
    if (!p->connection) {
      gone.push_back(p.get());
      continue;
    }
    if (!p->identified || p->greeted || p->registered) continue;
    if (p->refused) {
      p->greeted = true;
    } else {
      GreetIntoLobby(p.get());
    }
    Send(p.get(), NETMSG_STATE, p->status, NETMSG_ABSENT, nullptr);
    Log(p.get(), NetServer_StatusText(p->status));
  }
  for (NetServerPeer* p : gone) RemovePeer(p);
  for (auto& r : rooms_) r->Update();
  // The lobby link: counts when they change, flushing, relinking.
  if (lobby_client_) {
    if (lobbyUp_.load()) {
      int64_t players = 0;
      for (auto& p : peers_) players += !p->registered && !p->refused;
      const int64_t counts = int64_t(std::min<size_t>(rooms_.size(), 0x7FFF)) << 16 | std::min<int64_t>(players, 0xFFFF);
      if (counts != reportedCounts_) {
        uint8_t m[NETMSG_MAXBYTES];
        lobby_client_->Send(nullptr, m, NetMsgBuild(m, NETMSG_SERVER, 0, int32_t(counts), ""));
        reportedCounts_ = counts;
      }
    } else if (relinkAt_ >= 0 && now >= relinkAt_) {
      relinkAt_ = now + 10000;
      lobby_client_->Connect(lobbyAddress_.c_str(), lobbyPort_);
    }
  }
}
