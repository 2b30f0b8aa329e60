// The game server and its rooms (games).
//
// Hosted mode (the program's own): one room of up to 8 seats, created when
// the host's own player connects over the same-machine link; other players
// are seated on connection, refused with state 10 (protocol or version text
// differs) or 11 (full); the host ejects with 177 (state 9) and ends the
// game by leaving (state 12 to the others).
//
// Dedicated mode (no own player): peers wait in the server's lobby, create
// games (180) and join them (182), leave them again (186); the server keeps
// the lobby service's server list and relays it, and takes the registrations
// of other dedicated servers ("p" only from this machine, "s" only from the
// listed server addresses).
//
// A room relays setup, barrier toggles, car states, data and voice within
// itself, stamping the sender's seat; while it races it merges every
// member's controls into one 24-byte frame every 1/16 s (a ring of 128) and
// sends each member the frames it has not had, at most one per 1/32 s.
// Unpaced (SetUnpaced, for a race under LOCKSIM), a room whose race has
// one entrant makes the frame as soon as that member's control comes and
// sends it at once: the race runs as fast as the member sends.
// Frame counters are absolute: a member 128 frames behind is moved out with
// state 5; a refused send skips only that member.  Only the members seated
// when the race started race; a racing seat whose controls stop is braked
// after NETROOM_BRAKEMS (still in the race: its next control drives its car
// again) and moved out (state 5) after NETROOM_DROPMS, never waited for
// (the machine's own player is only braked: its silence is its program's).  A racing room takes no joiners (state 11).
//
// The connection manager's threads hand their events to Deliver (and the
// lobby link's to DeliverLobby), which only queues them: a thread that
// delivers may hold the network core's locks, which a send under the
// server's lock takes, so it never waits for the server's lock.  The
// server's own inbound thread takes the queue in order and runs the
// handlers (OnAsk ... OnData, OnLobbyEvent) under the server's lock; tests
// and tools may call the handlers directly.  Each player's waiting messages
// are bounded (NETSERVER_MAXINBOUND) and so is its rate
// (NETSERVER_MAXRATE a second): past either it is dropped with one warning.
// So is a peer that does not read what it is sent: once its send queue is
// full (NETPEER_MAXQUEUED), nothing more is queued for it and it goes.
// The tick also runs under the server's lock.  Times are milliseconds of an
// injectable clock.
//
// Lock order: server lock -> inbound queue lock; server lock -> the host's
// connection lock -> the connection manager's and network core's locks.
// The inbound queue lock is taken last on every path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "game/common/net/net_conn.h"

class NetServer;
class NetRoom;

constexpr int32_t NETROOM_RING = 128;
// A racing seat silent this long (no control frame) brakes in the frames
// and is no longer waited for; silent this long it leaves the game.
constexpr int64_t NETROOM_BRAKEMS = 1000;
constexpr int64_t NETROOM_DROPMS = 5000;
// Silence is counted on the server's awake clock (NetServer::AwakeMs):
// a step of the clock longer than this between two of the server's looks
// is the server's own stall (its program stopped, or starved on a loaded
// machine), and only this much of it counts.
constexpr int64_t NETSERVER_STALLMS = 250;
// Setup messages a peer keeps (one per first record code; the oldest goes).
constexpr size_t NETSERVER_MAXSTORED = 512;
// Messages of one player waiting for the server, and messages one player
// may send in a second of the server's clock: past either the player is
// dropped (a race sends some 40 a second, a lobby's set-up a few hundred
// at once).  The rate is a credit of NETSERVER_MAXRATE messages that comes
// back at NETSERVER_MAXRATE a second: never more than that at once, nor on
// average, while a peer under the rate whose messages reach the server in
// bunches (a stalled link or a slow server thread) is not taken for a
// flooder, as a count per whole second would take it.
constexpr size_t NETSERVER_MAXINBOUND = 1024;
constexpr int32_t NETSERVER_MAXRATE = 400;

// The server's record of one connection.  It keeps the peer's name,
// version (protocol) and info (client version) from its text 2.
struct NetServerPeer : NetPeer {
  char name[32] = "";
  char version[32] = "";
  char info[32] = "";
  char text1[32] = "";  // text 1 up to its first '~' (never a password)
  NetRoom* game = nullptr;
  int64_t nextFrame = 0;  // absolute frame counter of the next frame to send
  int32_t slot = -1;      // a server-wide id outside a game, the seat inside one
  int32_t ping = -1;
  bool registered = false, host = false, identified = false, refused = false, connected = false;
  bool inGame = false;
  bool warned = false;  // a refused lobby message was reported (once a peer)
  int32_t status = 0;
  std::vector<NetPacket> stored;  // the last setup message per first record code

  // Replaces the stored setup message with the same first record code.
  void StoreSetup(const uint8_t* data, int32_t length);
};

class NetRoom {
 public:
  NetRoom(int32_t id, const NetGameDesc& desc, NetServer* server);
  void SetDescription(const NetGameDesc& desc);
  // Seats the peer in the lowest free seat; false when full.
  bool AddPeer(NetServerPeer* peer);
  void RemovePeer(NetServerPeer* peer);
  NetServerPeer* FindPeer(int32_t seat);
  void GameOver();
  void Announce(NetServerPeer* peer);
  void Withdraw(NetServerPeer* peer);

  // Race: a member's control frame (3 bytes; anything shorter is dropped).
  void PutControl(const uint8_t* frame, int32_t length, int32_t seat);
  void StartRace(NetServerPeer* peer);
  void StartClock();
  void ReportFinish(NetServerPeer* peer, int32_t value);
  void RelaySetup(const uint8_t* data, int32_t length, NetServerPeer* sender);
  void RelayToMembers(const uint8_t* data, int32_t length, NetServerPeer* sender);
  void RelayCarState(const uint8_t* data, int32_t length, NetServerPeer* sender);
  void RelayPing(int32_t seat, NetServerPeer* requester);
  // One server tick while racing: the host clock, frames, sending.
  void Update();
  // Whether the race runs unpaced: asked for on the server and one entrant.
  bool Unpaced() const;

  int32_t Id() const { return id_; }
  int32_t Players() const { return int32_t(players_.size()); }
  uint32_t JoinedMask() const { return joined_; }
  uint32_t FreeMask() const { return free_; }
  uint32_t ReadyMask() const { return ready_; }
  // The members seated when the race started, less those who left it.
  uint32_t EntrantMask() const { return entrants_; }
  bool Started() const { return started_; }
  // Whether the seat races now: the race started and the seat's member
  // sent its start and has not left the race.
  bool Racing(int32_t seat) const {
    return started_ && seat >= 0 && seat < NETFRAME_SLOTS && !(free_ >> seat & 1) && (joined_ >> seat & 1);
  }
  bool ClockStarted() const { return clockStarted_; }
  int64_t FrameCounter() const { return counter_; }
  const uint8_t* Frame(int64_t n) const { return ring_[n % NETROOM_RING]; }
  const std::string& Name() const { return name_; }
  const std::string& Info() const { return info_; }
  const NetGameDesc& Desc() const { return desc_; }
  const std::vector<NetPeer*>& Members() const { return members_; }

 private:
  void Sync();
  // Finishes the frame being built and starts the next; false when the
  // race stopped (every member dropped).
  bool NextFrame();
  // Sends every member the frames it has not had (most one each when
  // oneEach), until a send is refused.
  void SendFrames(bool oneEach);
  // Racing seats whose last control is older than NETROOM_BRAKEMS.
  uint32_t SilentSeats(int64_t now) const;
  // The race's time (its start, the host clock, the frames' pace): the
  // server's clock, from the race's start on in a lockstep race only as
  // far as the server's awake clock went.  A stall of this server (the
  // host's program stopped or starved) then stops the race's time for every
  // member alike, and the frames and the clock stay in step after it; a
  // positional race runs on through it.
  int64_t RaceMs();
  int32_t id_;
  NetGameDesc desc_;
  std::string name_, info_;
  NetServer* server_;
  std::vector<NetServerPeer*> players_;
  std::vector<NetPeer*> members_;  // the same, for the messenger
  uint32_t joined_ = 0, ready_ = 0, free_ = 0xFF, entrants_ = 0;
  int64_t heardMs_[NETFRAME_SLOTS] = {};  // a racing seat's last control (or its start), awake clock
  int64_t heardNowMs_[NETFRAME_SLOTS] = {};  // the same on the server's clock
  // A seat heard from (or its silence counted from) now.
  void Heard(int32_t seat, int64_t awake);
  uint8_t ring_[NETROOM_RING][NETFRAME_ROOMBYTES] = {};
  int64_t counter_ = 0;
  int64_t nextClockMs_ = 0, nextFrame_ = 0, nextSend_ = 0;
  int64_t startNowMs_ = 0, startAwakeMs_ = 0;  // RaceMs's base
  bool started_ = false, clockStarted_ = false;
};

// Whether a connection-manager player came over the same-machine link.
using NetIsLocalFn = int32_t (*)(const NetPeerInfo* player);
// A player's address as dotted text (0 when it has none).
using NetAddressTextFn = int32_t (*)(void* user, const NetPeerInfo* player, char* text, size_t size);
// Milliseconds of the server's clock.
using NetClockMsFn = int64_t (*)();
int64_t NetClock_SystemMs();

struct NetServerOptions {
  bool dedicated = false;
  NetIsLocalFn isLocal = nullptr;  // default: CONMAN_islocalplayer
  NetClockMsFn now = nullptr;      // default: the system's monotonic milliseconds
  // Dedicated: registrations.  "p" is taken only when this server runs on
  // the lobby's own machine (primary) and only from this machine; "s" only
  // from an address in serverAddresses.
  bool primary = false;
  std::vector<std::string> serverAddresses;
  NetAddressTextFn addressText = nullptr;
  void* addressUser = nullptr;
  // The event log: a debug print channel, or -1 for none; lines also go to
  // logLine when it is set (tests).
  int32_t logChannel = -1;
  void (*logLine)(const char* line) = nullptr;
};

// One server-list entry as the lobby reports it (message 184).
struct NetServerEntry {
  int32_t id = 0;
  uint32_t counts = 0;  // (games << 16) + players
  char text[64] = "";
};

class NetServer {
 public:
  // A hosted server sending through host (not owned); isLocal tells the
  // host's own player (the same-machine link) apart.
  NetServer(CConHost* host, const NetGameDesc& desc, NetIsLocalFn isLocal);
  NetServer(CConHost* host, const NetGameDesc& desc, const NetServerOptions& options);
  ~NetServer();

  // The connection manager's events of the server's host (any thread):
  // the answer to an ask (1 accepts) comes at once, everything else is
  // queued for the inbound thread.
  int32_t Deliver(const NetPeerInfo* player, const ConmanEvent* event);
  // The lobby link's events (a dedicated server), queued the same way.
  void DeliverLobby(const ConmanEvent* event);
  // The handlers, under the server's lock: a player asks (1 accepts), has
  // joined, has gone; data from a player.  An ask reads the player's long
  // name from `seen` when given (the copy taken when the ask came: the
  // manager may write the record's names from another thread later).
  int32_t OnAsk(const NetPeerInfo* player, const NetPeerInfo* seen = nullptr);
  // The joined player's names from `seen` when given (the copy taken when
  // the join came: a player that closes at once has its record reset by
  // the manager's thread while the join waits in the queue).
  void OnJoined(const NetPeerInfo* player, const NetPeerInfo* seen = nullptr);
  void OnGone(const NetPeerInfo* player);
  void OnData(const NetPeerInfo* player, const uint8_t* data, int32_t length);
  // The lobby link's messages (a dedicated server): 184 and 185.
  void OnLobbyData(const uint8_t* data, int32_t length);
  // The server tick: flushes the host 32 times a second, greets, removes
  // what has gone, runs every racing room.
  void Tick();
  // Dedicated: registers with the lobby service at address and port over
  // UDP ("p" or "s", this server's address, port and name as text 1); the
  // lobby's server list then arrives through OnLobbyData, and the server
  // reports its counts (184: 0, (games << 16) + players) whenever they
  // change.  A lost link is tried again every ten seconds.
  bool ConnectLobby(const char* address, int32_t port);
  void OnLobbyEvent(const ConmanEvent* event);
  bool LobbyUp() const { return lobbyUp_.load(); }
  // Sets the stopping flag, ends the inbound thread and closes the host:
  // later events are ignored.  Not under the server's lock.
  void Stop();
  // The host given after creation (the host's events name this server).
  void SetHost(CConHost* host);
  // The hosted game's host leaves: the others are told state 12.
  void EndHostedGame();
  // Unpaced races (see NetRoom): any thread.
  void SetUnpaced(bool on) { unpaced_.store(on); }
  bool UnpacedAsked() const { return unpaced_.load(); }
  // Lockstep races (any thread; see NetRoom::RaceMs).
  void SetLockstep(bool on) { lockstep_.store(on); }
  bool LockstepAsked() const { return lockstep_.load(); }

  void Send(NetServerPeer* peer, uint8_t type, int32_t value, int32_t value32, const char* text);
  void SendRaw(NetServerPeer* peer, const uint8_t* data, int32_t length);
  // Unqueued sends of the frame ring (sequenced) and of clocks and car
  // states (unsequenced): 1 when the transport took it.
  int32_t SendDirect(NetServerPeer* peer, const uint8_t* data, int32_t length);
  int32_t SendFast(NetServerPeer* peer, const uint8_t* data, int32_t length);
  void SendToAll(uint8_t type, int32_t value, int32_t value32, const char* text);
  void AnnounceGame(NetRoom* game);
  void LeaveGame(NetServerPeer* peer);
  void JoinGame(NetServerPeer* peer, NetRoom* game);
  void RoomStopped(NetRoom* game);

  NetRoom* Room() { return rooms_.empty() ? nullptr : rooms_.front().get(); }
  NetRoom* FindRoom(int32_t id);
  size_t Rooms() const { return rooms_.size(); }
  NetServerPeer* FindPeer(const NetPeerInfo* player);
  CConHost* Host() const { return host_; }
  int64_t Now() const { return now_(); }
  // Milliseconds the server has been awake: its clock less its own stalls
  // (each step past NETSERVER_STALLMS counts as that much).  A racing
  // seat's silence is measured on it, so a seat is never dropped for the
  // time this server itself was stopped and read nothing.  Under the
  // server's lock.
  int64_t AwakeMs();
  bool Dedicated() const { return options_.dedicated; }
  const std::vector<NetServerEntry>& ServerList() const { return serverList_; }
  size_t LobbyPeers() const { return lobby_.size(); }
  void Log(NetServerPeer* peer, const char* text);
  std::recursive_mutex& Lock() { return lock_; }
  // A peer that does not read what it is sent (its send queue overflowed)
  // is dropped by the inbound thread, once, with one warning, as a flooder
  // is.  Under the server's lock.
  void DropUnread(NetServerPeer* peer);

 private:
  void RemovePeer(NetServerPeer* peer);
  void RemoveGame(NetRoom* game);
  void GreetIntoLobby(NetServerPeer* peer);
  void SendLobbyList(NetServerPeer* peer);
  NetRoom* CreateGame(const NetGameDesc& desc);
  int32_t NewId();
  bool RegistrationAllowed(const NetPeerInfo* player, char letter);
  void Chat(NetServerPeer* peer, int32_t target, const char* text);
  // The host's own leaving or a dropped player: out of its game and the
  // server (the host's game ends with it).
  void Gone(NetServerPeer* peer);
  // A lobby message the peer may not send: dropped, reported once a peer.
  void Refuse(NetServerPeer* peer, const NetMsgView& m, const char* why);

  // The inbound queue.  An admitted player's record counts its waiting
  // messages and its rate; events hold it so a player handle the manager
  // uses again for a newcomer is never mistaken for the one that left.
  struct Admission {
    const NetPeerInfo* player = nullptr;
    size_t waiting = 0;
    // The rate's credit, in thousandths of a message, and when it was last
    // topped up (see Deliver).
    int64_t credit = int64_t(NETSERVER_MAXRATE) * 1000;
    int64_t creditMs = 0;
    bool flooded = false;
    // The host's own player over the same-machine link: this program, not
    // a network peer, whose race may run unpaced (faster than any rate).
    bool local = false;
  };
  // flooded: past the rate or the waiting bound; unread: its send queue is
  // full (it does not read what it is sent).
  enum class InKind : uint8_t { ask, joined, gone, data, flooded, unread, lobby };
  struct InEvent {
    InKind kind;
    const NetPeerInfo* player;
    std::shared_ptr<Admission> admission;
    ConmanEvent lobbyEvent;  // kind lobby
    NetPacket packet;        // kind data and lobby data
    NetPeerInfo seen{};      // kinds ask and joined: the player's record as it came
  };
  void Queue(InEvent&& e);   // under inboundLock_
  void InboundThread();
  void HandleInbound(InEvent& e, std::vector<std::shared_ptr<Admission>>* drop);
  void StopInbound();

  std::mutex inboundLock_;
  std::condition_variable inboundWake_;
  std::deque<InEvent> inbound_;
  std::unordered_map<const NetPeerInfo*, std::shared_ptr<Admission>> admitted_;
  size_t lobbyWaiting_ = 0;
  bool inboundStop_ = false;
  std::thread inboundThread_;

  std::recursive_mutex lock_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unpaced_{false};
  std::atomic<bool> lockstep_{false};
  CConHost* host_;
  NetGameDesc desc_;
  NetServerOptions options_;
  NetClockMsFn now_;
  std::vector<std::unique_ptr<NetServerPeer>> peers_;
  std::vector<NetServerPeer*> lobby_;
  std::vector<std::unique_ptr<NetRoom>> rooms_;
  std::vector<NetServerEntry> serverList_;
  int32_t idCounter_ = -1;
  int64_t nextFlush_ = -1;
  int64_t awakeMs_ = 0, awakeSeenMs_ = -1;  // AwakeMs
  // The lobby link of a dedicated server (created once, reconnected).
  std::unique_ptr<CConClient> lobby_client_;
  std::string lobbyAddress_;
  int32_t lobbyPort_ = 0;
  std::atomic<bool> lobbyUp_{false};
  int64_t relinkAt_ = -1;
  int64_t reportedCounts_ = -1;
};

// The connection manager's event callback of a dedicated server's lobby
// link (record = the manager's client, whose user value is the server).
int32_t NetServer_LobbyEvent(void* record, const NetPeerInfo* player, const ConmanEvent* event);

// The event log's text for a status, "" for a number without one.
const char* NetServer_StatusText(int32_t status);
// Text with &, <, >, " and ' replaced by their HTML entities, cut to size.
void NetServer_HtmlEscape(const char* text, char* out, size_t size);
// Text with every byte outside printable ASCII replaced by '?', cut to
// size (a peer's name in a console warning).
void NetServer_PrintableText(const char* text, char* out, size_t size);
// The finish log line of message 183.
void NetServer_FinishText(int32_t value, int32_t value32, char* out, size_t size);
