// The network session as the race spine sees it.
//
// STAND-IN: this narrow session stands in until the networking subsystem is
// built.  It holds the values the spine reads (connection, joined, local
// slot, hold, left race, host frames, presence mask, players) and answers
// the calls the spine makes.  The program's session is never registered
// (no transport is usable yet), so NetSession_Get() is null in a real run;
// tests register one of their own and fill its values.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct ControlState;

struct NetPlayer {
  int32_t slot = -1;
  int32_t carIndex = -1;
  int32_t perRace[2] = {0, 0};
  // Ready to race (its set-up has arrived).
  bool ready = false;
  bool IsReady() const { return ready; }
  // The player's picture (a shape bank, data packet 0) as received; it is
  // whole once pictureComplete is set.  Peer data: check it before use.
  std::vector<uint8_t> picture{};
  bool pictureComplete = false;
};

class NetSession {
 public:
  NetSession();
  virtual ~NetSession();

  // Open: has a connection that is not closing.
  bool Connected() const { return hasConnection.load() && !closing.load(); }
  // In a game (or in a race): connected, joined and holding a local slot.
  bool InGame() const { return Connected() && joined.load() && localSlot.load() >= 0; }

  virtual bool Host(const char* description, int32_t port);
  virtual bool Join(int32_t kind, int32_t index, const char* address);
  virtual void Leave();
  // The start barrier: 1 when passed, 0 when aborted.
  virtual int32_t WaitForAllPlayers();

  std::atomic<bool> hasConnection{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> joined{false};
  std::atomic<int32_t> localSlot{-1};
  std::atomic<bool> hold{false};
  std::atomic<bool> leftRace{false};
  std::atomic<bool> stopControls{false};
  std::atomic<bool> finishSent{false};
  std::atomic<int32_t> hostFrames{0};
  std::atomic<uint32_t> presenceMask{0};
  std::vector<NetPlayer> players;  // in the session's order
  char playerName[32] = "Player";
  std::recursive_mutex lock;

  // What the stand-in "sends": set-up records (each a copy of its words) and
  // how often the buffer was flushed.
  std::vector<std::vector<uint32_t>> sentSetupRecords;
  std::vector<std::vector<uint32_t>> sentSetupStreams;
  // Car-state messages "sent" (message 190: slot, 36-byte record).
  std::vector<std::vector<uint8_t>> sentCarStates;
  int32_t flushes = 0;
  int32_t barriers = 0;
};

// The registered session, or null.
NetSession* NetSession_Get();
// Makes the program's session (registered only when a transport is usable:
// never, in this stand-in).  Returns the object, which the caller deletes
// with NetSession_Delete.
NetSession* NetSession_Create();
void NetSession_Delete(NetSession* session);
// Tests: registers a session of their own (null unregisters).
void NetSession_Register(NetSession* session);

void NetSession_BeginRaceSetup();
void NetSession_SyncBarrier();
void NetSession_FinishRace();
void NetSession_SendFinish(int32_t time, int32_t frame);
int32_t NetSession_GetFinishPlace(int32_t car);
bool NetSession_IsHost();
void NetSession_AddSetupRecord(const uint32_t* record, size_t words);
// Sends a finished set-up stream (records and their ending 0) to the game;
// the stand-in keeps a copy in sentSetupStreams.
void NetSession_SendSetupStream(const uint32_t* words, size_t count);
// The session player that drives car `car`, or null.  Call under the
// session's lock.
NetPlayer* NetSession_FindPlayerByCar(int32_t car);
void NetSession_FlushSetupRecords();
void NetSession_SendClockStart();
int64_t NetSession_GetRaceTime();
// The local frame of a network race: the stand-in keeps it in the ring of
// LOCAL_CAR as an offline race would.
void NetSession_SendControls(const ControlState& frame, int32_t localCar);
// Every tick: in a network race with positional updates (COMMSPOSITIONAL
// 1) an open session sends the local car's state on ticks 7, 15, 23 ...
// as message 190 (the local slot, 254 without one, and the 36-byte record).
void NetSession_SendCarState(int32_t tick);
// The receive path of a car-state message (on the connection's thread):
// the record goes to the car of the player on the connection it arrived
// from, whatever slot the message names.  False (reported) for a malformed
// message, a connection without a player or car, or this machine's own
// slot.
bool NetSession_ReceiveCarState(int32_t connectionSlot, const uint8_t* message, size_t size);
// 0 good, 1 late, 2 bad, 3 no such player, 4 not ready.  The stand-in
// measures no links: 0 for a car that a session player drives, else 3.
int32_t NetSession_GetLinkQuality(int32_t car);
