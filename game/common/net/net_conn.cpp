// Connections and packet queues.
#include "game/common/net/net_conn.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kiln/cmn/error.h"
#include "kiln/net/conman.h"

namespace {

// {6C0F4A52-3D1B-4E8A-9B27-5D1E0C7A4F93}
constexpr NetGuid kAppId =
    NETGUID_make(0x6C0F4A52, 0x3D1B, 0x4E8A, {0x9B, 0x27, 0x5D, 0x1E, 0x0C, 0x7A, 0x4F, 0x93});

// A null handle counts as a refusal (0), so the packet stays at the head of the caller's queue
// instead of reaching the manager with no client behind it.
int32_t ConmanClientSend(void* handle, const uint8_t* data, int32_t length) {
  return handle ? CONMAN_send(static_cast<ConmanClient*>(handle), data, length) : 0;
}

// CConHost::Close also compares link_.send with this function to tell a link over the connection
// manager from one given by the caller.
int32_t ConmanHostSend(void* handle, const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  return handle ? CONMAN_sendplayer(static_cast<ConmanHost*>(handle), player, data, length) : 0;
}

int32_t ConmanHostSendFast(void* handle, const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  return handle ? CONMAN_sendplayerfast(static_cast<ConmanHost*>(handle), player, data, length) : 0;
}

// Copies at most size - 1 bytes of text and a 0 byte; returns the length.
size_t CopyCut(char* out, size_t size, const char* text) {
  // Null text counts as empty. The size must be at least 1: it is unsigned, so size - 1 would wrap
  // at 0 and the final 0 byte would have no room.
  size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
  return n;
}

}  // namespace

const NetGuid* NetAppId() { return &kAppId; }

std::string NetAppIdText() {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : kAppId.bytes) {
    // The high half of the byte comes first, so 0x9B gives "9" and then "B".
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

int32_t NetPacketValid(const uint8_t* data, int32_t length) {
  // The length is tested before data[0] is read below. The upper bound also protects the fixed
  // NetPacket buffer that the senders copy into.
  if (!data || length < 1 || length > NETPACKET_MAXBYTES) {
    KILN_WARNING("NetPacketValid - PACKET OF %d BYTES REFUSED", length);
    return 0;
  }
  if (data[0] > CONMAN_LASTGAMEBYTE) {
    KILN_WARNING("NetPacketValid - FIRST BYTE %d IS NOT GAME DATA", data[0]);
    return 0;
  }
  return 1;
}

void NetConnectRecord(const char* identity, const char* extra, const char* name, const char* info,
                      NetPeerInfo* out) {
  *out = NetPeerInfo{};
  // Null arguments count as empty here and below, and an empty extra, info or name adds no "~"
  // either.
  std::string t1 = identity ? identity : "";
  if (extra && *extra) t1 += std::string("~") + extra;
  CopyCut(out->longname, sizeof out->longname, t1.c_str());

  // Text 2: the version part is kept whole where it fits; the name is cut.
  const size_t room = sizeof out->shortname - 1;
  std::string tail = NET_PROTOCOL;
  if (info && *info) tail += std::string("~") + info;
  // The tail is cut only when it alone overfills the field; the version stands at its front, so
  // the info text loses its end first.
  if (tail.size() > room) tail.resize(room);
  std::string t2;
  // One byte is kept for the "~" after the name. If room were 31 and the tail "2.8", the name
  // would get 31 - 3 - 1 = 27 bytes. With no space left, both the name and its "~" are dropped.
  size_t nameRoom = tail.size() + 1 < room ? room - tail.size() - 1 : 0;
  if (name && *name && nameRoom > 0) t2 = std::string(name).substr(0, nameRoom) + "~";
  t2 += tail;
  CopyCut(out->shortname, sizeof out->shortname, t2.c_str());
}

void NetSplitText2(const char* text2, char* name, size_t nameSize, char* protocol, size_t protocolSize,
                   char* info, size_t infoSize) {
  // All three outputs are emptied first, so a null text or a missing part leaves a valid empty
  // string. Each buffer needs at least one byte.
  name[0] = protocol[0] = info[0] = 0;
  if (!text2) return;
  std::string s(text2, strnlen(text2, 256));
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t t = s.find('~', at);
    // A part is pushed before the loop can end, so parts holds at least one element, even for an
    // empty text, and parts[p] below exists.
    parts.push_back(s.substr(at, t == std::string::npos ? std::string::npos : t - at));
    if (t == std::string::npos) break;
    at = t + 1;
  }
  // "2.8", "2.8~info", "name~2.8", "name~2.8~info".
  size_t p = 0;
  // p is the index of the protocol part. With two parts the text may be "name~2.8" or "2.8~info";
  // only a second part equal to NET_PROTOCOL makes the first one a name.
  if (parts.size() >= 3 || (parts.size() == 2 && parts[1] == NET_PROTOCOL)) p = 1;
  if (p == 1) CopyCut(name, nameSize, parts[0].c_str());
  CopyCut(protocol, protocolSize, parts[p].c_str());
  if (parts.size() > p + 1) CopyCut(info, infoSize, parts[p + 1].c_str());
}

int32_t NetParseAddress(const char* text, int32_t port, char* out, size_t outSize, int32_t* portOut) {
  *portOut = port;
  if (!text || !*text || outSize < 16) return 0;
  size_t len = strnlen(text, 256);
  if (len >= outSize || len >= 256) {
    KILN_ERROR("NetParseAddress - ADDRESS TEXT TOO LONG");
    return 0;
  }
  // Up to five numbers separated by points, as the whole text.
  int64_t nums[5];
  int32_t count = 0;
  const char* p = text;
  bool numeric = true;
  while (*p && count < 5) {
    char* end = nullptr;
    errno = 0;
    // strtoll would skip leading spaces; this test keeps a text with a space before a number from
    // passing as numeric.
    if (!(std::isdigit(uint8_t(*p)) || *p == '-' || *p == '+')) { numeric = false; break; }
    long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) { numeric = false; break; }
    nums[count++] = v;
    p = end;
    if (*p == '.') ++p;
    else if (*p) { numeric = false; break; }
  }
  // Text left over after five numbers, such as a sixth number, makes the whole text non-numeric. A
  // single point at the end is accepted, because the loop has already stepped over it.
  if (*p) numeric = false;
  // Three numbers or fewer are passed on unchanged, so "555.1234" stays as typed. The copy
  // includes the 0 byte; the length test above made sure that it fits.
  if (!numeric || count <= 3) {
    std::memcpy(out, text, len + 1);
    return 1;
  }
  int32_t b[4];
  // The remainder of a negative number is negative in C++, hence the added 256: -1 becomes 255,
  // and 300 becomes 44.
  for (int i = 0; i < 4; ++i) b[i] = int32_t(((nums[i] % 256) + 256) % 256);
  std::snprintf(out, outSize, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  if (count == 5) {
    if (nums[4] < 0 || nums[4] > 65535) {
      KILN_ERROR("NetParseAddress - PORT %lld OUT OF RANGE", static_cast<long long>(nums[4]));
      return 0;
    }
    *portOut = int32_t(nums[4]);
  }
  return 1;
}

// ---- CConClient ------------------------------------------------------

CConClient::CConClient(const NetGuid* kind, ConmanCallback callback, void* owner, const char* identity,
                       const char* name, const char* info, const char* extra, int32_t modemIndex) {
  // The record must be filled before the client is created, since the manager is given its
  // address.
  NetConnectRecord(identity, extra, name, info, &record_);
  // kind may hold a small constant in place of a pointer, so it is compared as an integer and not
  // dereferenced.
  isModem_ = reinterpret_cast<intptr_t>(kind) == CONMAN_MODEM;
  client_ = CONMAN_clientcreate(callback, kind, NetAppId(), &record_, owner, modemIndex);
  send_ = ConmanClientSend;
  sendHandle_ = client_;
}

CConClient::CConClient(NetClientSendFn send, void* handle) : send_(send), sendHandle_(handle) {}

CConClient::~CConClient() {
  if (client_) CONMAN_clientdestroy(client_);
}

// Takes the head off the queue only once the transport has accepted it, so a refused packet keeps
// its place and the order holds. The caller must hold lock_.
int32_t CConClient::SendHead() {
  if (queue_.empty()) return 0;
  const NetPacket& head = queue_.front();
  if (send_ && send_(sendHandle_, head.data, head.length)) {
    queue_.pop_front();
    sent_ = true;
    return 1;
  }
  return 0;
}

int32_t CConClient::Send(NetPeer*, const uint8_t* data, int32_t length) {
  if (!NetPacketValid(data, length)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  NetPacket& p = queue_.emplace_back();
  p.length = length;
  std::memcpy(p.data, data, size_t(length));
  // This sends the head, which is the new packet only if nothing waited before it. From idle,
  // packets A, B and C go like this: A leaves here, B and C at the next two flushes, and the third
  // flush finds the queue empty and makes the client idle again.
  if (maySend_) SendHead();
  maySend_ = false;
  return 1;
}

int32_t CConClient::Flush() {
  std::lock_guard<std::mutex> g(lock_);
  // While not connected the queue is kept, and the connection counts as idle, so the next Send
  // tries the head at once.
  if (queue_.empty() || !connected_) {
    maySend_ = true;
    return 0;
  }
  SendHead();
  maySend_ = false;
  return 1;
}

bool CConClient::TakeSent() {
  std::lock_guard<std::mutex> g(lock_);
  // Reading and clearing happen under one lock, so a packet sent by another thread in between is
  // not lost from the mark.
  const bool was = sent_;
  sent_ = false;
  return was;
}

// Bypasses the queue and leaves the pacing and the sent mark alone, so such a packet can overtake
// queued ones. Without a manager client it goes through the given transport.
int32_t CConClient::SendFast(const uint8_t* data, int32_t length) {
  if (!NetPacketValid(data, length)) return 0;
  return client_ ? CONMAN_sendfast(client_, data, length) : (send_ ? send_(sendHandle_, data, length) : 0);
}

int32_t CConClient::SearchGames(int32_t ticks) { return client_ ? CONMAN_findgames(client_, ticks) : 0; }

int32_t CConClient::JoinEntry(const uint8_t announcement[NETANNOUNCE_BYTES]) {
  if (!client_) return 0;
  NetAddress at;
  // The announcement starts with the game's address, so a listed game is joined without parsing or
  // resolving any text.
  std::memcpy(at.bytes, announcement, sizeof at.bytes);
  return CONMAN_connect(client_, &at, 16 * NET_rate(), nullptr);
}

int32_t CConClient::Connect(const char* address, int32_t port) {
  if (!client_) return 0;
  char text[64];
  int32_t usePort = port;
  // A fifth number in the text replaces the port through usePort. The buffer limits the address to
  // 63 characters.
  if (!NetParseAddress(address, port, text, sizeof text, &usePort)) return 0;
  NetAddress at{};
  if (!CONMAN_resolve(client_, text, usePort, &at)) {
    KILN_ERROR("CConClient::Connect - CANNOT RESOLVE %s", text);
    return 0;
  }
  return CONMAN_connect(client_, &at, 16 * NET_rate(), nullptr);
}

void CConClient::SetConnected(bool connected) {
  std::lock_guard<std::mutex> g(lock_);
  // Changing the state sends nothing by itself; packets that wait go out from the next Flush on.
  connected_ = connected;
}

bool CConClient::Connected() {
  std::lock_guard<std::mutex> g(lock_);
  return connected_;
}

size_t CConClient::Queued() {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size();
}

// ---- NetPeer ---------------------------------------------------------

void NetPeer::SendQueued(const NetHostLink* link) {
  // Without a link (the host is closed) or a player the packets simply stay queued. The loop stops
  // at the first refusal, which keeps their order.
  if (!link || !link->send || !connection) return;
  while (!queue.empty() && link->send(link->handle, connection, queue.front().data, queue.front().length)) {
    queue.pop_front();
    --pending;
  }
}

int32_t NetPeer::Send(const uint8_t* data, int32_t length, const NetHostLink* link) {
  // Once set, the mark makes each later Send fail, even if the queue has drained since.
  if (overflowed) return -1;
  if (!local && queue.size() >= NETPEER_MAXQUEUED) {
    overflowed = true;
    return -1;
  }
  // The length is not checked here; CConHost::Send validates the packet first.
  NetPacket& p = queue.emplace_back();
  p.length = length;
  std::memcpy(p.data, data, size_t(length));
  ++pending;
  // A peer that is busy and not yet greeted only gathers packets; they leave once greeted is set.
  if (maySend || greeted) SendQueued(link);
  // maySend is false exactly while a backlog is being reported as busy. If everything went out,
  // the peer stays idle; if something is left, it turns busy and 1 is returned once, so the host
  // lists it a single time.
  if (!maySend || pending == 0) return 0;
  maySend = false;
  return 1;
}

int32_t NetPeer::FlushOne(const NetHostLink* link) {
  if (greeted) SendQueued(link);
  // An emptied queue makes the peer idle again, and the returned 0 tells CConHost::Flush to unlist
  // it.
  if (pending == 0) maySend = true;
  return pending;
}

// ---- CConHost --------------------------------------------------------

CConHost::CConHost(const NetGuid* kind, ConmanCallback callback, void* owner, const NetGameDesc* desc,
                   int32_t port) {
  NetGameDesc d;
  if (desc) d = *desc;
  else NetDefaultDesc(&d);
  host_ = CONMAN_hostcreate(callback, kind, NetAppId(), &d, owner, port, nullptr);
  if (!host_) host_ = CONMAN_hostcreate(callback, kind, NetAppId(), &d, owner, 0, nullptr);
  // The link is built after the second attempt, so it carries the handle of the host finally
  // created.
  link_ = NetHostLink{ConmanHostSend, host_, ConmanHostSendFast};
  open_ = true;
}

CConHost::CConHost(NetHostSendFn send, void* handle, NetHostSendFn fast)
    : link_{send, handle, fast}, open_(true) {}

CConHost::~CConHost() { Close(); }

int32_t CConHost::Send(NetPeer* peer, const uint8_t* data, int32_t length) {
  if (!peer || !peer->connection) return 0;
  if (!NetPacketValid(data, length)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  // A closed host passes no link, so the packet is queued but not sent.
  const int32_t r = peer->Send(data, length, open_ ? &link_ : nullptr);
  if (r == 1) flushList_.push_back(peer);
  return r < 0 ? 0 : 1;
}

// Skips the peer's queue, so the packet may arrive ahead of queued ones. A refusal is only
// reported; nothing is kept for a retry.
int32_t CConHost::SendDirect(NetPeer* peer, const uint8_t* data, int32_t length) {
  if (!peer || !peer->connection || !NetPacketValid(data, length)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  return open_ && link_.send ? link_.send(link_.handle, peer->connection, data, length) : 0;
}

int32_t CConHost::SendFast(NetPeer* peer, const uint8_t* data, int32_t length) {
  if (!peer || !peer->connection || !NetPacketValid(data, length)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  if (!open_) return 0;
  NetHostSendFn f = link_.fast ? link_.fast : link_.send;
  return f ? f(link_.handle, peer->connection, data, length) : 0;
}

void CConHost::Flush() {
  std::lock_guard<std::mutex> g(lock_);
  if (!open_) return;
  for (size_t i = 0; i < flushList_.size();) {
    // Erasing moves the next peer to index i, so i advances only when the peer stays.
    if (flushList_[i]->FlushOne(&link_) == 0) flushList_.erase(flushList_.begin() + ptrdiff_t(i));
    else ++i;
  }
}

void CConHost::RemovePending(NetPeer* peer) {
  std::lock_guard<std::mutex> g(lock_);
  // The list holds plain pointers, so a peer must be removed here before it is destroyed, or the
  // next Flush would use a dead one.
  flushList_.erase(std::remove(flushList_.begin(), flushList_.end(), peer), flushList_.end());
}

void CConHost::Close() {
  ConmanHost* closing = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Taking host_ under the lock lets only one caller destroy it; a second Close, such as the
    // destructor's, finds null and does nothing.
    closing = host_;
    host_ = nullptr;
    // Only the manager's handle dies with the host; a transport given by the caller keeps its own.
    link_.handle = link_.send == ConmanHostSend ? nullptr : link_.handle;
    open_ = false;
  }
  // The manager's thread ends outside the lock: its callbacks may still
  // run meanwhile and must not wait for it.
  if (closing) CONMAN_hostdestroy(closing);
}

bool CConHost::Open() {
  std::lock_guard<std::mutex> g(lock_);
  return open_;
}

size_t CConHost::FlushListSize() {
  std::lock_guard<std::mutex> g(lock_);
  return flushList_.size();
}

std::string CConHost::OpenLocalLink(CConClient* client) {
  // The channel is private to this process's game: another program (or a
  // second copy of this one) cannot guess it and take the host's seat.
  std::random_device rd;
  char name[80];
  // At most 32 + 1 + 11 + 1 + 8 characters, 53 in all, so the name fits. Both ends must get the
  // same name to meet.
  std::snprintf(name, sizeof name, "%s-%d-%08x", NetAppIdText().c_str(), int(getpid()), unsigned(rd()));
  if (host_) CONMAN_hostlocalname(host_, name, 4096);
  if (client && client->handle()) CONMAN_clientlocalname(client->handle(), name, 4096);
  return name;
}
