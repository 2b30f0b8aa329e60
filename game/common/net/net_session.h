// The network session: the player's side of the network game.
//
// The session object (net_session_object.cpp) owns the client connection
// and its messenger, receives the connection manager's events, dispatches
// game messages (players, seat, chat, states), keeps the status and paces
// the client 32 times a second.
//
// Host and Join reach other machines through the connection manager: a
// host builds its own game server (net_server.h) and joins it over the
// same-machine link; a join connects by address (Internet, the game port,
// 9400 unless set), by LAN search or by modem.  Only the lobby sign-on
// (Join to the lobby address) carries the account password.
//
// The race calls (start barrier, set-up records, race clock, control
// frames both ways, car states, finishes and link grades) are net_race.h's.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/common/net/net_lists.h"
#include "game/common/net/net_msg.h"
#include "game/common/net/net_race.h"
#include "kiln/net/conman.h"

struct ControlState;
class CConClient;
class CConHost;
class NetServer;
class VoiceChat;

// Why a connection was never made (NetSession::failure).
enum : int32_t { NETFAIL_NONE = 0, NETFAIL_ADDRESS = 1, NETFAIL_NOANSWER = 2 };

// The game port of Internet games and of the lobby service.
constexpr int32_t NETGAME_PORT = 9400;
// The port LAN games are looked for on (the emulated IPX service
// advertisement), unless the machine setting "LAN Port" says otherwise.
constexpr int32_t kNetLanDefaultPort = 1106;
// Takes the network words out of the program's words (word 0 stays):
//   MODEM=loopback   the modem pages list the loopback modem, which joins
//                    copies of the program on this machine (the host
//                    answers under number 1)
//   MODEM=none       no modem (the default)
// False, with the reason in *error, for another value or a loopback modem
// that cannot be set up.  Call before NetSession_Create.
bool NetSession_TakeWords(std::vector<const char*>* words, std::string* error);
// The "LAN Port" setting; a stored value outside 1..65535 is reported and
// the default used.
int32_t NetSession_LanPortSetting();

// A data transfer: a block larger than a packet sent to every other player
// in chunks (messages 191 and 192).  count is the bytes received (incoming)
// or sent (outgoing) so far.
struct NetDataTransfer {
  int32_t id = 0;
  std::vector<uint8_t> buffer;
  int32_t count = 0;
  int32_t Size() const { return int32_t(buffer.size()); }
  bool Complete() const { return count >= Size(); }
};
// The most set-up records from other players (and their words in all) a
// session holds until they are applied.
constexpr size_t NETSETUP_MAXQUEUEDRECORDS = 4096;
constexpr size_t NETSETUP_MAXQUEUEDWORDS = 64 * 1024;
// The largest transfer sent or taken (a player picture is a few KiB).
constexpr int32_t NETDATA_MAXBYTES = 256 * 1024;
constexpr int32_t NETDATA_CHUNKBYTES = 232;
// What one player may have this machine hold of its transfers: their
// number and the sum of their sizes.
constexpr size_t NETDATA_MAXTRANSFERS = 8;
constexpr int64_t NETDATA_MAXPLAYERBYTES = 2 * int64_t(NETDATA_MAXBYTES);

struct NetPlayer {
  int32_t slot = -1;
  int32_t carIndex = -1;
  int32_t perRace[2] = {0, 0};
  char name[64] = "";
  int32_t latestFrame = -1;
  int32_t finishValue = -1;
  int32_t ping = -1;  // milliseconds, -1 unknown
  int64_t pingRequestMs = 0;
  bool pingPending = false;
  // Ready to race (its set-up has arrived).
  bool ready = false;
  bool IsReady() const { return ready; }
  // Data transfers received from this player, one per id (the player's
  // picture is id 0).  Peer data: check it before use.
  std::vector<NetDataTransfer> transfers{};
  // The transfer with this id; otherwise a new one of size bytes (a copy of
  // data when given, count 0).  Null (a warning) for a size outside
  // 1..NETDATA_MAXBYTES, or when the player's transfers would pass
  // NETDATA_MAXTRANSFERS or NETDATA_MAXPLAYERBYTES in all.
  NetDataTransfer* AddDataPacket(int32_t id, const uint8_t* data, int32_t size);
  NetDataTransfer* FindDataPacket(int32_t id);
  const NetDataTransfer* FindDataPacket(int32_t id) const;
  void FreeDataPackets() { transfers.clear(); }
};

// Chat lines as the session receives them (text, sender slot, target slot).
using NetChatCallback = void (*)(const char* text, int32_t sender, int32_t target);

// The session's status: one table for the session and the game server (the
// numbers message 198 carries).
enum NetStatus : int32_t {
  NETSTATUS_IDLE = 0,
  NETSTATUS_LOOKING = 1,
  NETSTATUS_CREATING = 2,
  NETSTATUS_CONNECTING = 3,
  NETSTATUS_OK = 4,
  NETSTATUS_LOST = 5,
  NETSTATUS_BADACCOUNT = 6,
  NETSTATUS_PERSONATAKEN = 7,
  // 9..12 are NetState's: ejected, wrong version, full, host left.
};
// The status's text ("Not Connected" ...), or "" for a number without one.
const char* NetSession_StatusText(int32_t status);
// The client version text from the bytes of a version file: at most 5
// characters, ending at the first CR or LF.  False (out untouched) for an
// empty text.
bool NetSession_VersionFromFile(const uint8_t* bytes, size_t size, char out[6]);

class NetSession {
 public:
  NetSession();
  virtual ~NetSession();

  // Open: has a connection that is not closing.
  bool Connected() const { return hasConnection.load() && !closing.load(); }
  // In a game (or in a race): connected, joined and holding a local slot.
  bool InGame() const { return Connected() && joined.load() && localSlot.load() >= 0; }

  // Hosts a game named description (null: "VlxNet", empty: "Game") on the
  // session's kind (0 LAN, 1 Internet on the game port, 2 modem); port is
  // the LAN port (0: any).  With localOnly set the game's sockets bind
  // 127.0.0.1 only (a player racing alone).  False when nothing was done.
  virtual bool Host(const char* description, int32_t port);
  // Host with a whole game description (the frontend's: name, positional
  // flag, laps, direction, track, player limit), which the game list
  // entries carry; the name is read up to its 32nd byte whether or not it
  // is terminated (an empty one hosts "Game").  On a game this machine
  // already hosts it replaces the description.
  virtual bool HostDescribed(const NetGameDesc& description, int32_t port);
  // Kind 0: start a LAN search, or join the listed game whose id is index;
  // kind 1 with an address: connect to it (the lobby address signs on);
  // kind 1 without: join game index on the server; kind 2: dial address on
  // modem index.  An address that does not resolve or parse, or no client
  // from the connection manager, is a warning: false, with the status at
  // "Connection Lost".
  virtual bool Join(int32_t kind, int32_t index, const char* address);
  virtual void Leave();
  // The start barrier, four rounds of toggles (message 189) that the game
  // echoes to every player: 1 when every racing player passed it, 0 when
  // it was aborted (Esc, a lost link: finish -2 is sent) or an earlier one
  // was, until the next start.
  virtual int32_t WaitForAllPlayers();

  std::atomic<bool> hasConnection{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> joined{false};
  std::atomic<int32_t> localSlot{-1};
  // Set while the race waits in its start barrier: the game clock does not
  // step (it paces the race from the game's clock start).
  std::atomic<bool> hold{false};
  std::atomic<bool> leftRace{false};
  std::atomic<bool> stopControls{false};
  std::atomic<bool> finishSent{false};
  // Control frames taken from the room's frames since the race's start
  // message (two a room frame): a lockstep race steps no further than
  // twice this.
  std::atomic<int32_t> hostFrames{0};
  std::atomic<uint32_t> presenceMask{0};
  std::vector<NetPlayer> players;  // in the session's order
  char playerName[32] = "Player";
  char persona[64] = "Player";
  char password[16] = "";      // the account password, for the lobby only
  char lobbyAddress[64] = "";  // the lobby service's address ("Primary Address")
  // The port Host and Join use for Internet games: the machine setting
  // "Game Port" (LoadGamePort), 9400 by default.
  std::atomic<int32_t> gamePort{NETGAME_PORT};
  std::atomic<bool> localOnly{false};
  std::atomic<bool> hosting{false};
  // A game this machine hosts for its own player alone (the frontend's
  // single race): the program ends it after its race, so the next menus
  // are the set-up page and not the lobby.  Cleared by Disconnect.
  std::atomic<bool> aloneGame{false};
  // Under LOCKSIM a race in a game with this machine's player alone runs
  // unpaced: the game makes a frame as soon as the player's controls come
  // and the race loop steps as fast as the frames return
  // (NetSession_SetUnpacedRace).  Cleared by Disconnect.
  std::atomic<bool> unpaced{false};
  // The race now running is a lockstep race (COMMSPOSITIONAL 0): the game
  // clock runs at most a second past the frames received, the race clock
  // goes back to the host's after the host's stall, and the game this
  // machine hosts keeps the race's time on its awake clock
  // (NetSession_SetLockstepRace).  Cleared by Disconnect.
  std::atomic<bool> lockstep{false};
  // Set when a race ended because this machine lost its game (its player
  // dropped or moved out, the link lost, the host gone): the next menus tell
  // the player and clear it.  Disconnect leaves it.
  std::atomic<bool> raceLost{false};
  // Seconds of the game's silence the running race waits through (0: no
  // race runs; NetSession_RaceRunning).
  std::atomic<int32_t> raceSilenceS{0};
  // When the game's last message arrived (Now's milliseconds).
  std::atomic<int64_t> heardMs{0};
  std::atomic<bool> lanListing{false};
  std::atomic<bool> pingService{false};
  // LoadVersion and LoadGamePort read the machine settings (and
  // "version.txt"); tests and tools set clientVersion and gamePort
  // themselves and clear this.
  bool readSettings = true;
  // Milliseconds to let the host's last messages leave before its server
  // closes.
  int32_t closeWaitMs = 500;
  struct Modem {
    char name[64];
    int32_t index;
  };
  std::vector<Modem> modems;  // listed by Join(2) without a number
  NetGameList games;    // LAN answers and games a server announces
  NetGameList servers;  // servers the lobby announces
  int32_t gameIdCounter = 0;
  int64_t searchStartMs = 0;
  int32_t ownRoundTrip = 0;
  int64_t (*nowMs)() = nullptr;  // null: the system's monotonic milliseconds
  std::recursive_mutex lock;

  // ---- The race (net_race.cpp); under the lock.
  // Set by the start message (179) until the race clock's start (197).
  std::atomic<bool> awaitingClock{false};
  // The race start failed for this machine (Esc, a lost link, a full
  // control ring): later barriers return at once until the next start.
  std::atomic<bool> aborted{false};
  std::atomic<bool> ignoreControlFrames{false};
  std::atomic<int32_t> startsReceived{0};  // start messages (179) of the race to come or running (0 in the lobby)
  std::atomic<uint32_t> barrierMask{0};  // bits 0-7 and 8-15: the two toggles
  NetRaceClock raceClock;
  bool hostClockHeld = false;
  int32_t hostClockValue = 0;
  int32_t hostClockArrival = 0;
  int32_t hostStartTime = 0;
  NetSlotLink links[8];
  bool ownSeen = true;
  int32_t framesReceived = 0;
  // The car each seat's frames drive in this race, kept when its player
  // leaves: the game's frames that were built before the leave still come
  // after the leave's message, and every machine steps them alike.
  int32_t frameCars[NETFRAME_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t lastRoomFrame[NETFRAME_ROOMBYTES] = {};  // as received, for diagnostics
  // The local control packer: two 32 Hz states make one wire frame.  The
  // fill counter holds the states summed so far (0 or 1); 3 (set by the
  // start message) starts a fresh frame.  Action codes wait their turn, one
  // a frame.
  int32_t packerFill = 0;
  int32_t packerSteer = 0, packerThrottle = 0, packerBrake = 0;
  uint8_t packerFlags = 0;
  std::deque<uint8_t> pendingActions;
  // One 32 Hz step of the local controls in a lockstep race: every second
  // step sends one 3-byte frame unsequenced, with the link toggle.
  void PublishControls(const ControlState& state);
  // A received car state (message 190, the sender's seat in byte 1).
  void ReceiveCarState(const uint8_t* data, int32_t length);
  // Set-up records waiting to go as one message 188 (header of 4 bytes).
  uint8_t setupBuffer[NETPACKET_MAXBYTES] = {NETMSG_SETUP};
  int32_t setupLength = 4;
  // Sends a built packet to the game when connected.
  void SendRaceRaw(const uint8_t* data, int32_t length);
  // Appends a record to the set-up buffer, sending the buffer first when
  // the record would take it past 240 bytes.  False (reported) for a
  // malformed record or one longer than 236 bytes.
  bool AppendSetupRecord(const uint32_t* record, size_t avail);
  void FlushSetup();
  // A received 24-byte room frame: link timing from the toggle bits, then
  // two control frames for every player's car (the action code in the
  // first only); a full ring aborts this player's race (finish -2).
  void ReceiveFrames(const uint8_t* frame);
  // Checks the records of a received 188 (sender slot in byte 1) and
  // queues a copy of each one taken (peerRecords); the receive thread never
  // writes the set-up block itself.
  void ReceiveSetup(const uint8_t* data, int32_t length);
  // Set-up records from the other players, checked and waiting, oldest
  // first, for the thread that owns the set-up block (under the lock).  At
  // most NETSETUP_MAXQUEUEDRECORDS records of NETSETUP_MAXQUEUEDWORDS words
  // in all wait; records past that are dropped (one warning until the next
  // ApplyPeerRecords).
  std::deque<std::vector<uint32_t>> peerRecords;
  size_t peerRecordWords = 0;
  bool peerRecordsDropped = false;
  // Applies the waiting records to the set-up block in the order received;
  // returns how many were taken from the queue.  Called on the thread that
  // owns the set-up block: the frontend's frame, the race set-up and the
  // start barrier call it.
  int32_t ApplyPeerRecords();
  // The session's millisecond tick count as the race clock reads it.
  int32_t Tick32() const { return int32_t(uint32_t(uint64_t(Now()))); }
  // Sends a value message to the game (183, 179, 197 ...) when connected.
  void SendRace(uint8_t type, int32_t value, int32_t value32);
  // Receipt of the race's messages 179, 183, 189, 196 and 197.
  void ReceiveRace(const NetMsgView& m);
  // The timer step's part: slews the race clock to the host's.
  void SlewRaceClock();

  // Set-up records handed to the session (each a copy of its words),
  // streams and how often the buffer was flushed, as a record for tests.
  std::vector<std::vector<uint32_t>> sentSetupRecords;
  std::vector<std::vector<uint32_t>> sentSetupStreams;
  // Data transfers waiting to go, oldest first; one chunk leaves in a
  // timer step in which the client sent nothing else.
  std::deque<NetDataTransfer> outgoing;
  void SendNextDataChunk();
  // A received chunk (191 opens a transfer, 192 continues it).
  void ReceiveData(const uint8_t* data, int32_t length);
  // Voice chat (setup key VOICEOVERNET 1): made with the connection,
  // stopped and freed when the session disconnects or leaves its game.
  VoiceChat* voice = nullptr;
  void StopVoice();
  int32_t flushes = 0;
  int32_t barriers = 0;

  // ---- The session object: status, its client and the game's players.
  // presenceMask is the joined mask (bit n: a player sits in slot n).
  std::atomic<int32_t> status{NETSTATUS_IDLE};
  // Why the last connection attempt ended in NETSTATUS_LOST before it was
  // ever made, for the page that tells the player: NETFAIL_ADDRESS, the
  // address could not be read or found; NETFAIL_NOANSWER, nobody answered
  // there; NETFAIL_NONE otherwise (a connection that was lost).  Each
  // attempt and Disconnect clear it.
  std::atomic<int32_t> failure{0};
  std::atomic<int32_t> kind{1};
  std::atomic<uint32_t> readyMask{0};
  std::atomic<bool> dropped{false};
  std::atomic<bool> inServerGame{false};
  std::atomic<bool> closed{false};
  char clientVersion[6] = "0.0";
  char gameName[32] = "";
  // Called for each chat message (187) on the receive thread, under the
  // lock.  Set it before the session receives, or through SetChatCallback.
  NetChatCallback chatCallback = nullptr;
  // Installs (null: removes) the chat callback under the lock the receive
  // path calls it under: once this returns, no call of the callback it
  // replaced is running or will start.
  void SetChatCallback(NetChatCallback callback);

  // Takes the client (and the session's messenger over it); the session
  // destroys it at Disconnect.  Clears closed.
  void AttachClient(CConClient* client);
  CConClient* Client() const { return client_; }
  // The connection manager's events for the session's client (any thread):
  // 1 when handled, 0 otherwise or once closed.
  int32_t Receive(const ConmanEvent* event);
  // One received packet, dispatched by its first byte (under the lock).
  void Dispatch(const uint8_t* data, int32_t length);
  // Empties the players and the masks; local slot -2; kind 1.
  void ClearLists();
  // Ends the connection: later events are ignored; the session is idle.
  void Disconnect();
  // The 32-steps-a-second pacing, for the timer: flushes the client once
  // per 1/32 s that now (milliseconds) has passed since the last step.
  // First, left Ctrl and left Alt held together send "CTRL-ALT!" to the
  // server's log (message 187, target -2) once while connected; they are
  // sent again only after they were let go.
  void TimerStep(int64_t nowMs);
  // Sends message 187 (target -1 all, -2 the server's log) when connected.
  void SendNotice(const char* text, int32_t target);
  // The player in a slot (null when none or not connected); lock held.
  NetPlayer* FindPlayerBySlot(int32_t slot);
  // Removes a player: the local slot leaves the game; another slot is
  // ejected (message 177; the server takes it from the game's host only).
  void RemovePlayer(int32_t slot);
  // The client version from the settings and "version.txt".
  void LoadVersion();
  // The game port from the machine settings ("Game Port"); a stored value
  // outside 1..65535 is reported and 9400 is used.
  void LoadGamePort();
  // A player's ping: asks the server again (message 195) at most once a
  // second while accepted; returns the last answer (-1 unknown).
  int32_t PlayerPing(int32_t slot);
  void SendPingRequest(int32_t slot);
  // The game server this session hosts, or null.
  NetServer* Server() const { return server_; }
  int64_t Now() const;

 private:
  bool NewClient(const NetGuid* kind, const char* identity, const char* extra, int32_t modemIndex);
  void SendGameDesc(const NetGameDesc& desc);
  void InstallTimer();

  CConClient* client_ = nullptr;
  NetMessenger* messenger_ = nullptr;
  CConHost* serverHost_ = nullptr;
  NetServer* server_ = nullptr;
  int64_t nextStep_ = -1;  // milliseconds x 32
  bool chatKeysLatch_ = false;  // Ctrl and Alt were down at the last step
};

// The event callback of a host that takes nobody: every player is refused.
int32_t NetSession_RefuseEveryone(void* record, const NetPeerInfo* player, const ConmanEvent* event);
// How many such hosts LAN hosting made on its provider in this run: one,
// before the run's first LAN game, and none before.
int32_t NetSession_LanFirstHosts();

// The KILN timer's network step: paces the ticking session and runs the
// hosted server's tick.  Tools without the KILN timer call it themselves.
void NetSession_TimerTick();
// A dedicated server's tick on the same step; stop it before the server is
// destroyed.
void NetServer_StartTicking(NetServer* server);
void NetServer_StopTicking(NetServer* server);
// The connection manager's host callback of a game server (record = the
// manager's host, whose user value is the NetServer).
int32_t NetServer_Event(void* record, const NetPeerInfo* player, const ConmanEvent* event);

// The registered session, or null.
NetSession* NetSession_Get();
// SetChatCallback on the registered session (nothing without one).
void NetSession_SetChatCallback(NetChatCallback callback);
// Makes the program's session and registers it when a transport is usable
// (the UDP or IPX provider, or a modem).  Returns the object, which the
// caller deletes with NetSession_Delete.
NetSession* NetSession_Create();
void NetSession_Delete(NetSession* session);
// Tests: registers a session of their own (null unregisters).
void NetSession_Register(NetSession* session);

// The start barrier when connected; the first then, still connected, sets
// every player's finish value, latest frame and car index to -1 (the race
// set-up seats the cars).
void NetSession_StartBarrierAndReset();
void NetSession_StartBarrier();
void NetSession_SendFinish(int32_t time, int32_t frame);
int32_t NetSession_GetFinishPlace(int32_t car);
// Sends a block to the other players as data transfer `transfer` (0 = the
// player picture, ids 0..65535) in chunks of 232 bytes; this machine's own
// player record holds it whole at once.  False when not seated, for an
// empty block (it would hold the queue for ever) and (reported) for one
// over NETDATA_MAXBYTES or a bad id.  A transfer with the same id still
// queued is not queued again.
bool NetSession_SendDataPacket(int32_t transfer, const void* data, size_t size);
bool NetSession_IsHost();
// Adds a record to the set-up messages (188) of an open session.
void NetSession_AddSetupRecord(const uint32_t* record, size_t words);
// Sends each record of a finished set-up stream (records and their ending
// 0) in a message of its own.
void NetSession_SendSetupStream(const uint32_t* words, size_t count);
// The session player that drives car `car`, or null.  Call under the
// session's lock.
NetPlayer* NetSession_FindPlayerByCar(int32_t car);
void NetSession_FlushSetupRecords();
// ApplyPeerRecords on the registered session (0 without one).
int32_t NetSession_ApplyPeerRecords();
void NetSession_SendClockStart();
int64_t NetSession_GetRaceTime();
// The local frame of a network race, 32 times a second: a lockstep race
// (COMMSPOSITIONAL 0) packs two frames into one sent to the game (the
// game's merged frames fill every car's ring); a positional race keeps it
// in LOCAL_CAR's ring as an offline race would.
void NetSession_SendControls(const ControlState& frame, int32_t localCar);
// Every tick: in a network race with positional updates (COMMSPOSITIONAL
// 1) a seated session sends the local car's state on ticks 7, 15, 23 ...
// as message 190 (type, the local slot, two 0 bytes, the 36-byte record),
// unsequenced.
void NetSession_SendCarState(int32_t tick);
// The connection manager's event callback of a session client (record = the
// manager's client, whose user value is the session).
int32_t NetSession_Event(void* record, const NetPeerInfo* player, const ConmanEvent* event);
int32_t NetSession_GetStatus();
// Whether a kind can be used: 0 the IPX provider, 1 the UDP provider, 2 a
// modem (entry 0 of the modem list); false without a session.
bool NetSession_IsProtocolAvailable(int32_t kind);

// 0 good, 1 late, 2 bad, 3 no such player (or not connected), 4 not
// ready: positional races grade the local player's ping and other cars'
// age of their last state, lockstep races the player's toggle interval.
int32_t NetSession_GetLinkQuality(int32_t car);
// A game run without the frontend: the host sends the start (179) once
// `players` sit in its game, the others once the start reached them.  False
// when that did not happen within timeoutMs, the game was lost, or
// `keepWaiting` (called on every pass of the wait, when given: it may pump
// the window) said to stop; *why (when given) then says which.
bool NetSession_AutoStart(NetSession* session, int32_t players, int32_t timeoutMs,
                          const std::function<bool()>& keepWaiting = {}, std::string* why = nullptr);
// Asks for (or ends) unpaced races on the registered session and the game
// it hosts: they take effect only while the game seats one player, so a
// race with other players keeps the game's pacing.
void NetSession_SetUnpacedRace(bool on);
// Tells the registered session, and the game it hosts, whether the race to
// come is a lockstep race (see NetSession::lockstep, NetServer::SetLockstep).
void NetSession_SetLockstepRace(bool on);
// Whether the race now running is unpaced: asked for, in a game, and the
// session lists this machine's player alone.
bool NetSession_UnpacedRace();
