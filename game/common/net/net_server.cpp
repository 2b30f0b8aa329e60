// The hosted game server and its room.
#include "game/common/net/net_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kiln/cmn/error.h"

// ---- NetRoom ---------------------------------------------------------

NetRoom::NetRoom(int32_t id, const NetGameDesc& desc, NetServer* server) : id_(id), desc_(desc), server_(server) {
  std::string text(desc.name, strnlen(desc.name, sizeof desc.name));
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

bool NetRoom::AddPeer(NetServerPeer* peer) {
  if (players_.size() >= NETFRAME_SLOTS) return false;
  int32_t seat = 0;
  while (joined_ >> seat & 1) ++seat;  // the lowest free seat
  peer->slot = seat;
  joined_ |= 1u << seat;
  peer->inGame = true;
  uint8_t ann[NETANNOUNCE_BYTES], msg[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &desc_, int32_t(players_.size()) + 1, ann);
  server_->SendRaw(peer, msg, NetMsgBuildGame(msg, id_, ann));
  server_->Send(peer, NETMSG_SEAT, seat, NETMSG_ABSENT, name_.c_str());
  for (NetServerPeer* m : players_) server_->Send(peer, NETMSG_JOINED, m->slot, NETMSG_ABSENT, m->name);
  players_.push_back(peer);
  Sync();
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_JOINED, seat, NETMSG_ABSENT, peer->name);
  return true;
}

void NetRoom::RemovePeer(NetServerPeer* peer) {
  auto it = std::find(players_.begin(), players_.end(), peer);
  if (it == players_.end()) return;
  joined_ &= ~(1u << peer->slot);
  for (NetServerPeer* m : players_) server_->Send(m, NETMSG_LEFT, peer->slot, NETMSG_ABSENT, nullptr);
  players_.erase(it);
  Sync();
  peer->inGame = false;
  if (peer->connection) {
    for (NetServerPeer* m : players_) server_->Send(peer, NETMSG_LEFT, m->slot, NETMSG_ABSENT, nullptr);
    server_->Send(peer, NETMSG_SEAT, -2, NETMSG_ABSENT, "");
  }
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

// ---- NetServer -------------------------------------------------------

NetServer::NetServer(CConHost* host, const NetGameDesc& desc, NetIsLocalFn isLocal)
    : host_(host), desc_(desc), isLocal_(isLocal ? isLocal : CONMAN_islocalplayer) {}

NetServer::~NetServer() = default;

NetServerPeer* NetServer::FindPeer(const NetPeerInfo* player) {
  for (auto& p : peers_)
    if (p->connection == player) return p.get();
  return nullptr;
}

void NetServer::Send(NetServerPeer* peer, uint8_t type, int32_t value, int32_t value32, const char* text) {
  uint8_t buf[NETMSG_MAXBYTES];
  SendRaw(peer, buf, NetMsgBuild(buf, type, value, value32, text));
}

void NetServer::SendRaw(NetServerPeer* peer, const uint8_t* data, int32_t length) {
  if (host_) host_->Send(peer, data, length);
}

int32_t NetServer::OnAsk(const NetPeerInfo* player) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!player || FindPeer(player)) return 0;
  auto peer = std::make_unique<NetServerPeer>();
  peer->connection = player;
  // The game's host is this machine's own player (the same-machine link),
  // never merely the first to connect.
  bool hostTaken = false;
  for (auto& p : peers_) hostTaken = hostTaken || p->host;
  peer->host = !hostTaken && !room_ && isLocal_(player);
  peer->slot = -1;
  peers_.push_back(std::move(peer));
  return 1;
}

void NetServer::OnJoined(const NetPeerInfo* player) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer) return;
  char proto[32];
  NetSplitText2(player->shortname, peer->name, sizeof peer->name, proto, sizeof proto, peer->info,
                sizeof peer->info);
  std::snprintf(peer->version, sizeof peer->version, "%s", proto);
  peer->identified = true;
  peer->connected = true;
  peer->greeted = true;
  if (std::strcmp(proto, NET_PROTOCOL) != 0) {
    peer->refused = true;
    peer->status = NETSTATE_VERSION;
    Send(peer, NETMSG_STATE, NETSTATE_VERSION, NETMSG_ABSENT, nullptr);
    return;
  }
  if (peer->host) {
    NetGameDesc d = desc_;
    room_ = std::make_unique<NetRoom>(++nextId_, d, this);
    room_->AddPeer(peer);
    peer->status = NETSTATE_ACCEPTED;
    Send(peer, NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
    return;
  }
  int32_t state = NETSTATE_ACCEPTED;
  if (!room_) state = NETSTATE_HOSTLEFT;  // no game to join
  else if (room_->Info() != peer->info) state = NETSTATE_VERSION;
  else if (room_->Players() >= NETFRAME_SLOTS) state = NETSTATE_FULL;
  peer->status = state;
  if (state == NETSTATE_ACCEPTED) room_->AddPeer(peer);
  else peer->refused = true;
  Send(peer, NETMSG_STATE, state, NETMSG_ABSENT, nullptr);
}

void NetServer::LeaveGame(NetServerPeer* peer) {
  if (room_ && peer->inGame) room_->RemovePeer(peer);
  peer->refused = true;  // a hosted server has nowhere else to put it
}

void NetServer::RemovePeer(NetServerPeer* peer) {
  if (host_) host_->RemovePending(peer);
  if (room_ && peer->inGame) room_->RemovePeer(peer);
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [&](auto& p) { return p.get() == peer; }),
               peers_.end());
}

void NetServer::OnGone(const NetPeerInfo* player) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer) return;
  peer->connection = nullptr;
  bool wasHost = peer->host && peer->inGame;
  if (wasHost && room_) room_->GameOver();
  RemovePeer(peer);
}

void NetServer::OnData(const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  NetServerPeer* peer = FindPeer(player);
  if (!peer) return;
  NetMsgView m;
  if (!NetMsgRead(data, length, NetFrom::client, &m)) return;
  const bool accepted = peer->greeted && !peer->refused;
  if (!accepted || !peer->inGame || !room_) return;
  switch (m.type) {
    case NETMSG_LEFT: {
      if (!peer->host) return;  // only the game's host ejects or ends it
      NetServerPeer* target = room_->FindPeer(m.value);
      if (!target) return;
      if (target == peer) {
        room_->GameOver();
      } else {
        Send(target, NETMSG_STATE, NETSTATE_EJECTED, NETMSG_ABSENT, nullptr);
        LeaveGame(target);
      }
      return;
    }
    case NETMSG_LEAVE_GAME:
      LeaveGame(peer);
      return;
    case NETMSG_CHAT: {
      const int32_t target = m.value;
      for (NetPeer* p : room_->Members()) {
        auto* mp = static_cast<NetServerPeer*>(p);
        if (target < 0 || mp->slot == target) Send(mp, NETMSG_CHAT, peer->slot, target, m.text);
      }
      if (target != -1 && target != peer->slot && target >= 0) Send(peer, NETMSG_CHAT, peer->slot, target, m.text);
      return;
    }
    case NETMSG_SETUP:
    case NETMSG_DATA_FIRST:
    case NETMSG_DATA_NEXT: {
      // The sender's seat is stamped into byte 1, whatever the sender wrote
      // there, so no member can speak for another seat.
      uint8_t relay[NETPACKET_MAXBYTES];
      std::memcpy(relay, data, size_t(length));
      relay[1] = uint8_t(peer->slot);
      const bool toSender = m.type == NETMSG_SETUP;
      for (NetPeer* p : room_->Members())
        if (toSender || p != peer) SendRaw(static_cast<NetServerPeer*>(p), relay, length);
      return;
    }
    case NETMSG_READY_TOGGLE:
      // A barrier toggle names the sender's own seat (or seat + 8).
      if (m.value != peer->slot && m.value != peer->slot + 8) return;
      for (NetPeer* p : room_->Members()) SendRaw(static_cast<NetServerPeer*>(p), data, length);
      return;
    case NETMSG_VOICE:
    case NETMSG_VOICE_ALT:
      for (NetPeer* p : room_->Members())
        if (p != peer) SendRaw(static_cast<NetServerPeer*>(p), data, length);
      return;
    default:
      return;
  }
}
