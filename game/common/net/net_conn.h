// Connections and packet queues.  A CConClient is one outgoing connection
// (to a game server, a host's own server over the same-machine link, or the
// lobby); a CConHost is a game server's listening end with a send queue per
// peer.  The client paces its sends: a packet leaves at once when the
// connection was idle, otherwise it waits and each flush step (1/32 s) sends
// at most one.  The host sends each peer's queue as fast as the transport
// takes it (at once, and again at each flush step); what waits for one peer
// is bounded (NETPEER_MAXQUEUED packets, the host's own player aside): a
// packet past the bound is not queued and marks the peer as one that does
// not read (NetPeer::overflowed, for the server to drop).  A packet the
// transport refuses stays at the head of its queue and is retried at the
// next step.
//
// Locks: each connection has its own; the host's lock also guards its flush
// list and its peers' queues.  No connection lock is held while calling out
// of this file except into the connection manager's sends.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "game/common/net/net_msg.h"
#include "kiln/net/conman.h"
#include "kiln/net/conn.h"


struct NetPacket {
  int32_t length = 0;
  uint8_t data[NETPACKET_MAXBYTES];
};

// 1 when a packet may be queued: 1..240 bytes whose first byte is game data
// (at most CONMAN_LASTGAMEBYTE); else reports and returns 0.  A packet the
// connection manager would refuse for ever is never queued, so it cannot
// block the queue behind it.
int32_t NetPacketValid(const uint8_t* data, int32_t length);

class CConnection {
 public:
  virtual ~CConnection() = default;
  // Queues (and, when idle, sends) one packet; 1 when queued.
  virtual int32_t Send(NetPeer* peer, const uint8_t* data, int32_t length) = 0;

 protected:
  std::mutex lock_;
};

// The connect record a client presents (NetPeerInfo): text 1 is the identity
// and, when not empty, "~" and the extra text; text 2 is the name, "~", the
// protocol version "2.8" and, when not empty, "~" and the info text.  A long
// text 2 loses the end of the name, never the version; a long text 1 is cut.
constexpr const char* NET_PROTOCOL = "2.8";
void NetConnectRecord(const char* identity, const char* extra, const char* name, const char* info,
                      NetPeerInfo* out);
// Splits text 2 into name, protocol and info (each bounded, 0-terminated);
// missing parts are empty.
void NetSplitText2(const char* text2, char* name, size_t nameSize, char* protocol, size_t protocolSize,
                   char* info, size_t infoSize);

// Address text as typed: up to five numbers separated by points.  With
// four or five numbers the text becomes "a.b.c.d" (each number mod 256) and
// a fifth number, 0..65535, replaces the port; other texts stay as they are
// (host names, modem numbers).  0 for an empty or over-long text.
int32_t NetParseAddress(const char* text, int32_t port, char* out, size_t outSize, int32_t* portOut);

// The transport under a client: the connection manager's sequenced send to
// the server by default; tests give their own.
using NetClientSendFn = int32_t (*)(void* handle, const uint8_t* data, int32_t length);

class CConClient final : public CConnection {
 public:
  // A client over the connection manager: kind is a provider GUID,
  // CONMAN_MODEM or CONMAN_LOCAL (as the manager takes them).
  CConClient(const NetGuid* kind, ConmanCallback callback, void* owner, const char* identity,
             const char* name, const char* info, const char* extra, int32_t modemIndex);
  // A client over a given transport (no connection manager).
  CConClient(NetClientSendFn send, void* handle);
  ~CConClient() override;
  CConClient(const CConClient&) = delete;
  CConClient& operator=(const CConClient&) = delete;

  int32_t Send(NetPeer* peer, const uint8_t* data, int32_t length) override;
  // One pacing step: 1 when a packet was handed on, else 0.
  int32_t Flush();
  // Whether any packet was handed on (by Send at once or by Flush) since
  // the last call; clears the mark.
  bool TakeSent();
  // Unsequenced send (control frames, car states): not queued.
  int32_t SendFast(const uint8_t* data, int32_t length);

  int32_t SearchGames(int32_t ticks);
  int32_t JoinEntry(const uint8_t announcement[NETANNOUNCE_BYTES]);
  int32_t Connect(const char* address, int32_t port);

  void SetConnected(bool connected);
  bool Connected();
  size_t Queued();
  ConmanClient* handle() const { return client_; }
  const NetPeerInfo& record() const { return record_; }

 private:
  int32_t SendHead();  // under the lock

  ConmanClient* client_ = nullptr;
  NetClientSendFn send_ = nullptr;
  void* sendHandle_ = nullptr;
  bool isModem_ = false;
  NetPeerInfo record_{};
  std::deque<NetPacket> queue_;
  bool maySend_ = true;
  bool connected_ = false;
  bool sent_ = false;
};

// The host's send to one player; tests give their own.
using NetHostSendFn = int32_t (*)(void* handle, const NetPeerInfo* player, const uint8_t* data, int32_t length);
struct NetHostLink {
  NetHostSendFn send;
  void* handle;
  NetHostSendFn fast = nullptr;  // unsequenced; null: send
};

// Packets that may wait for one peer: some seconds of a busy lobby's
// messages, and a joiner's whole share of the members' set-up records.
constexpr size_t NETPEER_MAXQUEUED = 2048;

// The sending half of the server's record of one connected client.
struct NetPeer {
  const NetPeerInfo* connection = nullptr;  // the manager's player, or none
  int32_t pending = 0;
  bool maySend = true;  // idle: not on the host's flush list
  bool greeted = false;
  // The host's own player (the same-machine link): this program, whose
  // queue is not bounded.
  bool local = false;
  // A packet found the queue full (the peer does not read what it is sent):
  // it was not queued, nor is anything more.
  bool overflowed = false;
  std::deque<NetPacket> queue;

  // Queues a packet and sends what is queued while the transport takes it
  // (when idle, or once greeted).  1 marks a peer that has just become busy
  // (to be flushed); 0 a peer idle again or already on the flush list; -1 a
  // packet not queued (the queue is full).
  int32_t Send(const uint8_t* data, int32_t length, const NetHostLink* link);
  // One step: when greeted, sends what is queued while the transport takes
  // it; returns the packets left.
  int32_t FlushOne(const NetHostLink* link);

 private:
  void SendQueued(const NetHostLink* link);
};

class CConHost final : public CConnection {
 public:
  // A host over the connection manager on port (any free port when that
  // one is taken); desc null for the default description.
  CConHost(const NetGuid* kind, ConmanCallback callback, void* owner, const NetGameDesc* desc, int32_t port);
  // A host over a given transport (tests); fast null sends unsequenced
  // packets through send.
  CConHost(NetHostSendFn send, void* handle, NetHostSendFn fast = nullptr);
  ~CConHost() override;
  CConHost(const CConHost&) = delete;
  CConHost& operator=(const CConHost&) = delete;

  int32_t Send(NetPeer* peer, const uint8_t* data, int32_t length) override;
  // Straight to the transport, not queued: sequenced (the frame ring) and
  // unsequenced (clocks, car states).  1 when taken.
  int32_t SendDirect(NetPeer* peer, const uint8_t* data, int32_t length);
  int32_t SendFast(NetPeer* peer, const uint8_t* data, int32_t length);
  void Flush();
  void RemovePending(NetPeer* peer);
  void Close();
  bool Open();
  // Links the host and the given client (the host's own player) by a
  // same-machine channel named after the application, this process and a
  // random part; the name used is returned.
  std::string OpenLocalLink(CConClient* client);
  size_t FlushListSize();
  ConmanHost* handle() const { return host_; }

 private:
  ConmanHost* host_ = nullptr;
  NetHostLink link_{};
  bool open_ = false;
  std::vector<NetPeer*> flushList_;
};

// The application identifier every connection of the program presents, and
// its 32-hex-digit text form.
const NetGuid* NetAppId();
std::string NetAppIdText();
