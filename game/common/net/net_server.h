// The game server in hosted mode: one room (game) of up to 8 seats, created
// when the host's own player connects over the same-machine link; other
// players are seated on connection, refused with state 10 (version text
// differs) or 11 (full); the host ejects with 177 (state 9) and ends the
// game by leaving (state 12 to the others).  Chat is relayed within the
// room.  Events come from the connection manager's host callback (or
// tests) under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/common/net/net_conn.h"

class NetServer;

// The server's record of one connection.  Hosted servers keep the peer's
// name, version (protocol) and info (client version) from its text 2.
struct NetServerPeer : NetPeer {
  char name[32] = "";
  char version[32] = "";
  char info[32] = "";
  int32_t slot = -1;  // the seat inside the game
  bool host = false, identified = false, refused = false, connected = false, inGame = false;
  int32_t status = 0;
};

class NetRoom {
 public:
  NetRoom(int32_t id, const NetGameDesc& desc, NetServer* server);
  // Seats the peer in the lowest free seat; false when full.
  bool AddPeer(NetServerPeer* peer);
  void RemovePeer(NetServerPeer* peer);
  NetServerPeer* FindPeer(int32_t seat);
  void GameOver();
  int32_t Players() const { return int32_t(players_.size()); }
  uint32_t JoinedMask() const { return joined_; }
  const std::string& Info() const { return info_; }
  const std::vector<NetPeer*>& Members() const { return members_; }

 private:
  void Sync();
  int32_t id_;
  NetGameDesc desc_;
  std::string name_, info_;
  NetServer* server_;
  std::vector<NetServerPeer*> players_;
  std::vector<NetPeer*> members_;  // the same, for the messenger
  uint32_t joined_ = 0;
};

// Whether a connection-manager player came over the same-machine link.
using NetIsLocalFn = int32_t (*)(const NetPeerInfo* player);

class NetServer {
 public:
  // A hosted server sending through host (not owned); isLocal tells the
  // host's own player (the same-machine link) apart.
  NetServer(CConHost* host, const NetGameDesc& desc, NetIsLocalFn isLocal);
  ~NetServer();

  // Connection-manager events: a player asks (1 accepts), has joined, has
  // gone; data from a player.
  int32_t OnAsk(const NetPeerInfo* player);
  void OnJoined(const NetPeerInfo* player);
  void OnGone(const NetPeerInfo* player);
  void OnData(const NetPeerInfo* player, const uint8_t* data, int32_t length);

  void Send(NetServerPeer* peer, uint8_t type, int32_t value, int32_t value32, const char* text);
  void SendRaw(NetServerPeer* peer, const uint8_t* data, int32_t length);
  void LeaveGame(NetServerPeer* peer);
  NetRoom* Room() { return room_.get(); }
  NetServerPeer* FindPeer(const NetPeerInfo* player);
  CConHost* Host() const { return host_; }

 private:
  void RemovePeer(NetServerPeer* peer);

  std::recursive_mutex lock_;
  CConHost* host_;
  NetGameDesc desc_;
  NetIsLocalFn isLocal_;
  std::vector<std::unique_ptr<NetServerPeer>> peers_;
  std::unique_ptr<NetRoom> room_;
  int32_t nextId_ = 0;
};
