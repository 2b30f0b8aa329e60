/*
 * Moves small typed datagrams over UDP sockets, addressed either as plain IPv4 or in an IPX-shaped
 * form that maps onto IPv4. DGRAM_sendto queues a pooled buffer that the send thread transmits;
 * the receive thread files arrivals in a list and calls the owner, which drains it with
 * DGRAM_recvfrom. The socket's lock guards these lists. Both provider tables share this engine and
 * differ in address handling and in how servers are found. The IPX side adds an advertising thread
 * with its own socket, and a server found through it is then asked directly with a 'w' datagram.
 */
#include "kiln/net/dgram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "kiln/cmn/globallock.h"
#include "kiln/net/tcp.h"

namespace {

// One pooled packet. The type sits in datagram[0] and the payload starts at datagram[1], so a
// 5-byte payload has length 6. address is the source on receive and the destination on send; a
// send with broadcast set leaves it stale and destination() ignores it.
struct DatagramBuffer {
  NetAddress address;
  int32_t broadcast;
  int32_t length;  // type byte + data
  uint8_t datagram[284];
};

// Settings in host byte order, atomic because the socket threads read them while a caller may
// change them. destination() loads the broadcast pair at transmission, so a change also reaches
// datagrams already queued.
std::atomic<uint32_t> g_broadcast{0xFFFFFFFFu};
std::atomic<int32_t> g_broadcastport{0};
std::atomic<int32_t> g_ipxon{0};
std::atomic<int32_t> g_sapport{1106};
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFFu;  // 127.255.255.255

struct GlobalHold {
  LockNode* g = kiln_globallock();
  GlobalHold() { LOCK_enter(g); }
  ~GlobalHold() { LOCK_leave(g); }
  GlobalHold(const GlobalHold&) = delete;
  GlobalHold& operator=(const GlobalHold&) = delete;
};

sockaddr_in ipv4(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

uint32_t local_ipv4() {
  in_addr ia{};
  if (inet_pton(AF_INET, NET_localaddresstext(), &ia) != 1) return 0x7F000001;
  return ntohl(ia.s_addr);
}

// Returns a descriptor the caller must close, or -1 with nothing left open. Port 0 lets the system
// pick a port, which DGRAM_create reads back with getsockname. Without SO_BROADCAST, Linux refuses
// sends to a broadcast address.
int bound_udp(uint16_t port, bool reuse) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = ipv4(NET_listenaddress(), port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The lists hold pointers into the two buffer arrays of this same object, so it must stay where it
// was allocated, and deleting it frees the buffers too. received_list and tosend grow at the
// front: front is the newest entry, back the oldest.
struct DatagramSocket {
  CONN* user;
  NetAddress local;
  int fd;
  DgramReceived received;
  void (*idle)();
  std::atomic<uint8_t> run;
  int32_t kind;
  uint16_t port;
  std::mutex lock;  // the four lists and the service name
  std::condition_variable sendevent;
  bool sendsignal;
  char servicename[48];
  std::deque<DatagramBuffer*> freereceive, freesend, received_list, tosend;
  DatagramBuffer receivebuffers[DGRAM_BUFFERS];
  DatagramBuffer sendbuffers[DGRAM_BUFFERS];
  std::thread receiver, sender;
};

namespace {

NetAddress source_address(const DatagramSocket* s, const sockaddr_in& sa) {
  const uint32_t a = ntohl(sa.sin_addr.s_addr);
  const uint16_t p = ntohs(sa.sin_port);
  return s->kind == DGRAM_KIND_IPX ? IPX_fromipv4(a, p) : NETADDR_ipv4(a, p);
}

bool destination(const DatagramSocket* s, const DatagramBuffer* b, sockaddr_in* out) {
  // With g_broadcastport at 0 a socket on port 6112 broadcasts to port 6112; with 7000 set, the
  // same datagram goes to 7000.
  if (b->broadcast) {
    const int32_t port = g_broadcastport.load();
    *out = ipv4(g_broadcast.load(), port ? static_cast<uint16_t>(port) : s->port);
    return true;
  }
  uint32_t a = 0;
  uint16_t p = 0;
  const int32_t ok = s->kind == DGRAM_KIND_IPX ? IPX_toipv4(&b->address, &a, &p)
                                               : NETADDR_getipv4(&b->address, &a, &p);
  if (!ok) return false;
  // The AND gives 0xFF only if all four bytes are 0xFF. Such a node becomes the configured
  // broadcast address, while the port still comes from the address itself.
  if (s->kind == DGRAM_KIND_IPX && (b->address.bytes[4] & b->address.bytes[5] & b->address.bytes[6] &
                                    b->address.bytes[7]) == 0xFF)
    a = g_broadcast.load();
  *out = ipv4(a, p);
  return true;
}

struct ReplyTo {
  DatagramSocket* socket;
};

// Runs on the receive thread for each matching service entry and sends the found address the same
// kind of 'w' datagram that udp_query broadcasts, terminator included.
void answer_service(void* user, const NetAddress* at) {
  DatagramSocket* s = static_cast<ReplyTo*>(user)->socket;
  DGRAM_sendto(s, at, 'w', s->servicename, static_cast<int32_t>(strnlen(s->servicename, 47)) + 1);
}

// The only thread that fills receive buffers. Its 25 ms poll timeout bounds how long a cleared run
// flag goes unnoticed while the socket is quiet, and so how long DGRAM_destroy waits for it.
void receive_thread(DatagramSocket* s) {
  while (s->run.load()) {
    pollfd p{s->fd, POLLIN, 0};
    if (poll(&p, 1, 25) <= 0) continue;
    uint8_t data[284];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC: n is the datagram's whole length.  A longer one than a
    // packet is not one of ours and is dropped, never taken cut.
    const ssize_t n = recvfrom(s->fd, data, DGRAM_MAXRECEIVE, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sa), &len);
    // The upper bound must be tested before data is read by n: a 400-byte datagram gives n = 400
    // although only 282 bytes were stored.
    if (n <= 0 || n > DGRAM_MAXRECEIVE || len != sizeof sa || sa.sin_family != AF_INET) continue;
    // Service responses begin with 00 02, so they must be taken here, before the zero-type test
    // below drops them. The name is copied under the lock because ipx_query and ipx_endquery can
    // rewrite it meanwhile; an empty name means no search is on.
    if (s->kind == DGRAM_KIND_IPX && ntohs(sa.sin_port) == g_sapport.load() && n >= 2 && data[0] == 0 &&
        data[1] == 2) {
      char name[48];
      {
        std::lock_guard<std::mutex> h(s->lock);
        std::memcpy(name, s->servicename, sizeof name);
      }
      if (name[0]) {
        ReplyTo r{s};
        SAP_parseresponse(data, static_cast<int32_t>(n), name, answer_service, &r);
      }
      continue;
    }
    // DGRAM_recvfrom reports "nothing found" as type 0, so a datagram of that type must not enter
    // the list.
    if (data[0] == 0) continue;
    DatagramBuffer* b = nullptr;
    {
      std::lock_guard<std::mutex> h(s->lock);
      // Whenever the lock is free, each receive buffer is in freereceive or received_list. An
      // empty free list therefore means all 8 are unread, and back() has an element to give.
      if (!s->freereceive.empty()) {
        b = s->freereceive.front();
        s->freereceive.pop_front();
      } else {
        b = s->received_list.back();  // the oldest unread datagram is lost
        s->received_list.pop_back();
      }
      b->address = source_address(s, sa);
      b->broadcast = 0;
      b->length = static_cast<int32_t>(n);
      std::memcpy(b->datagram, data, static_cast<size_t>(n));
      s->received_list.push_front(b);
    }
    // Called without the lock, since the callback may read through DGRAM_recvfrom, which takes it.
    // The address stays intact even if the buffer is freed meanwhile, because only this thread
    // refills receive buffers.
    if (s->received) s->received(s->user, &b->address);
  }
}

void send_thread(DatagramSocket* s) {
  while (s->run.load()) {
    DatagramBuffer* b = nullptr;
    {
      std::unique_lock<std::mutex> h(s->lock);
      // The lock is released around the idle callback so that it can queue data with DGRAM_sendto,
      // and the queue is tested again afterwards.
      if (s->tosend.empty() && s->idle) {
        h.unlock();
        s->idle();
        h.lock();
      }
      while (s->tosend.empty() && s->run.load()) {
        // The flag makes a signal raised before the wait began count; the timeout lets the loop
        // notice a cleared run without one. With an idle callback set, a fruitless wait leaves the
        // loop so that idle runs again, about every 50 ms.
        s->sendevent.wait_for(h, std::chrono::milliseconds(50), [s] { return s->sendsignal; });
        s->sendsignal = false;
        if (s->tosend.empty() && s->idle) break;
      }
      if (s->tosend.empty()) continue;
      b = s->tosend.back();  // oldest first
      s->tosend.pop_back();
    }
    sockaddr_in to{};
    if (destination(s, b, &to)) {
      GlobalHold hold;
      sendto(s->fd, b->datagram, static_cast<size_t>(b->length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
    }
    // The buffer returns to the pool whether or not the send worked. A failed send counts as a
    // lost packet, and keeping its buffer would drain the pool after 8 of them.
    std::lock_guard<std::mutex> h(s->lock);
    s->freesend.push_back(b);
  }
}

DatagramSocket* as_socket(void* p) { return static_cast<DatagramSocket*>(p); }

}  // namespace

DatagramSocket* DGRAM_create(CONN* user, DgramReceived received, int fd, int32_t kind) {
  if (fd < 0) return nullptr;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || len != sizeof sa) return nullptr;
  // Sends use blocking mode, so the send thread waits for room in the system's buffer. Receives
  // stay non-blocking through MSG_DONTWAIT.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  DatagramSocket* s = new DatagramSocket{};
  s->user = user;
  s->fd = fd;
  s->received = received;
  s->kind = kind;
  s->port = ntohs(sa.sin_port);
  s->local = kind == DGRAM_KIND_IPX ? IPX_fromipv4(local_ipv4(), s->port) : NETADDR_ipv4(local_ipv4(), s->port);
  for (int32_t i = 0; i < DGRAM_BUFFERS; ++i) {
    s->freereceive.push_back(&s->receivebuffers[i]);
    s->freesend.push_back(&s->sendbuffers[i]);
  }
  // The threads start last because they use the descriptor, port, callback and lists at once.
  // Without a user neither thread is joinable, and DGRAM_destroy skips the joins.
  if (user) {
    s->run.store(1);
    s->receiver = std::thread(receive_thread, s);
    s->sender = std::thread(send_thread, s);
  }
  return s;
}

// Joins both threads before closing the descriptor they use. It must not be called from the
// received or idle callback, because a thread cannot join itself. Datagrams still queued when run
// becomes 0 are dropped, except one the send thread may be taking at that moment.
int32_t DGRAM_destroy(DatagramSocket* s) {
  if (!s) return 0;
  s->run.store(0);
  {
    std::lock_guard<std::mutex> h(s->lock);
    s->sendsignal = true;
  }
  s->sendevent.notify_all();
  if (s->receiver.joinable()) s->receiver.join();
  if (s->sender.joinable()) s->sender.join();
  if (close(s->fd) != 0) std::fputs("Yag! bad socket?\n", stderr);
  delete s;
  return 1;
}

int32_t DGRAM_localaddress(void* p, NetAddress* out) {
  if (!p || !out) return 0;
  *out = as_socket(p)->local;
  return 1;
}

int32_t DGRAM_sendidle(void* p) {
  DatagramSocket* s = as_socket(p);
  std::lock_guard<std::mutex> h(s->lock);
  return s->tosend.empty() ? 1 : 0;
}

int32_t DGRAM_pending(void* p) {
  DatagramSocket* s = as_socket(p);
  std::lock_guard<std::mutex> h(s->lock);
  return static_cast<int32_t>(s->received_list.size());
}

int32_t DGRAM_port(void* p) { return p ? as_socket(p)->port : 0; }

int32_t DGRAM_sendto(void* p, const NetAddress* to, uint8_t type, const void* data, int32_t length) {
  DatagramSocket* s = as_socket(p);
  if (!s || length < 0 || length > DGRAM_MAXDATA || (length && !data)) return 0;
  {
    std::lock_guard<std::mutex> h(s->lock);
    if (s->freesend.empty()) return 0;
    DatagramBuffer* b = s->freesend.front();
    s->freesend.pop_front();
    b->broadcast = to ? 0 : 1;
    if (to) b->address = *to;
    b->datagram[0] = type;
    if (length) std::memcpy(b->datagram + 1, data, static_cast<size_t>(length));
    b->length = length + 1;
    s->tosend.push_front(b);
    s->sendsignal = true;
  }
  s->sendevent.notify_one();
  // An empty payload reports 1, because 0 is the failure value.
  return length ? length : 1;
}

int32_t DGRAM_recvfrom(void* p, NetAddress* from, uint8_t* type, void* buffer, int32_t size) {
  DatagramSocket* s = as_socket(p);
  if (!s || !from || !type) return 0;
  std::lock_guard<std::mutex> h(s->lock);
  // Scans from newest to oldest and passes over only datagrams of the asked type from another
  // source. Asked for '=' from one peer, a list holding another peer's '=' followed by its 'j'
  // yields the 'j', and *from and *type are overwritten to say so.
  for (auto it = s->received_list.begin(); it != s->received_list.end(); ++it) {
    DatagramBuffer* b = *it;
    const bool same = s->kind == DGRAM_KIND_IPX ? IPX_compare(s, &b->address, from) : UDP_compare(s, &b->address, from);
    if (b->datagram[0] == *type && !same) continue;
    *from = b->address;
    *type = b->datagram[0];
    int32_t n = b->length - 1;
    if (n > size) n = size;
    if (n < 0) n = 0;
    if (n && buffer) std::memcpy(buffer, b->datagram + 1, static_cast<size_t>(n));
    s->received_list.erase(it);
    s->freereceive.push_back(b);
    return n;
  }
  *type = 0;
  return 0;
}

int32_t DGRAM_discard(void* p, const NetAddress* from, uint8_t type) {
  DatagramSocket* s = as_socket(p);
  if (!s) return 0;
  std::lock_guard<std::mutex> h(s->lock);
  for (auto it = s->received_list.begin(); it != s->received_list.end();) {
    DatagramBuffer* b = *it;
    const bool match = b->datagram[0] == type &&
                       (!from || (s->kind == DGRAM_KIND_IPX ? IPX_compare(s, &b->address, from)
                                                            : UDP_compare(s, &b->address, from)));
    if (match) {
      s->freereceive.push_back(b);
      it = s->received_list.erase(it);
    } else {
      ++it;
    }
  }
  return 1;
}

int32_t DGRAM_setidle(void* p, void (*idle)()) {
  DatagramSocket* s = as_socket(p);
  if (!s) return 0;
  std::lock_guard<std::mutex> h(s->lock);
  s->idle = idle;
  return 1;
}

int32_t DGRAM_setbroadcast(const char* text, int32_t port) {
  in_addr ia{};
  if (!text || inet_pton(AF_INET, text, &ia) != 1 || port < 0 || port > 65535) return 0;
  g_broadcast.store(ntohl(ia.s_addr));
  g_broadcastport.store(port);
  return 1;
}

// ---- UDP ----

int32_t UDP_compare(void*, const NetAddress* a, const NetAddress* b) {
  // Port 0 matches any port on either side: the same host with ports 0 and 6112 compares equal,
  // with 6112 and 6113 it does not.
  uint32_t aa = 0, ba = 0;
  uint16_t ap = 0, bp = 0;
  if (!NETADDR_getipv4(a, &aa, &ap) || !NETADDR_getipv4(b, &ba, &bp)) return 0;
  return aa == ba && (ap == bp || ap == 0 || bp == 0) ? 1 : 0;
}

void* UDP_open(int32_t port, CONN* user, DgramReceived received) {
  if (port < 0 || port > 65535) return nullptr;
  const int fd = bound_udp(static_cast<uint16_t>(port), false);
  if (fd < 0) return nullptr;
  DatagramSocket* s = DGRAM_create(user, received, fd, DGRAM_KIND_IP);
  if (!s) close(fd);
  return s;
}

namespace {

int32_t udp_init() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  close(fd);
  NET_localaddress(nullptr);
  return 8192;
}
void udp_shutdown() {}
void* udp_openhandle(int32_t port, CONN* conn, void (*received)(CONN*, const NetAddress*)) {
  return UDP_open(port, conn, received);
}
void dgram_close(void* p) { DGRAM_destroy(as_socket(p)); }
int32_t ret1(void*, const char*) { return 1; }
int32_t ret1h(void*) { return 1; }
int32_t udp_query(void* p, const char* text) {
  if (!text) return 0;
  // The cap of 280 characters leaves room for the terminator in the 281-byte payload; a longer
  // text is sent cut and without one.
  return DGRAM_sendto(p, nullptr, 'w', text, static_cast<int32_t>(strnlen(text, DGRAM_MAXDATA - 1)) + 1) ? 1 : 0;
}
int32_t udp_resolve(void* p, const char* text, int32_t port, NetAddress* out) {
  if (port == 0 && p) port = DGRAM_port(p);
  return TCP_resolve(nullptr, text, port, out);
}
int32_t udp_addresstotext(void*, const NetAddress* address, char* text, int32_t* port) {
  uint32_t a = 0;
  uint16_t pt = 0;
  if (!NETADDR_getipv4(address, &a, &pt)) return 0;
  in_addr ia{};
  ia.s_addr = htonl(a);
  if (text) inet_ntop(AF_INET, &ia, text, 16);
  if (port) *port = pt;
  return 1;
}

}  // namespace

NetProvider UDP_provider{"UDP", NETGUID_UDP,
                         {udp_init, udp_shutdown, udp_openhandle, dgram_close, DGRAM_port, ret1, ret1, udp_query,
                          ret1h, udp_resolve, udp_addresstotext, UDP_compare, DGRAM_localaddress, DGRAM_sendidle,
                          DGRAM_pending, DGRAM_sendto, DGRAM_recvfrom, DGRAM_discard, DGRAM_setidle}};

// ---- IPX emulation ----

void IPX_setemulation(int32_t on) { g_ipxon.store(on ? 1 : 0); }
void IPX_setsapport(int32_t port) {
  if (port > 0 && port < 65536) g_sapport.store(port);
}

NetAddress IPX_fromipv4(uint32_t address, uint16_t port) {
  NetAddress a{};
  for (int i = 0; i < 4; ++i) a.bytes[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  a.bytes[10] = static_cast<uint8_t>(port >> 8);
  a.bytes[11] = static_cast<uint8_t>(port);
  return a;
}

int32_t IPX_toipv4(const NetAddress* a, uint32_t* address, uint16_t* port) {
  if (!a) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | a->bytes[4 + i];
  if (address) *address = v;
  if (port) *port = static_cast<uint16_t>(a->bytes[10] << 8 | a->bytes[11]);
  return 1;
}

int32_t IPX_compare(void*, const NetAddress* a, const NetAddress* b) {
  return std::memcmp(a->bytes + 4, b->bytes + 4, 8) == 0 ? 1 : 0;
}

int32_t IPX_resolve(void*, const char* text, int32_t port, NetAddress* out) {
  if (!text || !out || port < 0 || port > 65535) return 0;
  NetAddress a{};
  const char* p = text;
  for (int i = 0; i < 10; ++i) {
    // strtoul alone would accept leading blanks or a sign, so a digit is required first. Its base
    // 0 reads 0x1F as 31, 017 as 15 and 17 as 17.
    if (*p < '0' || *p > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || errno || v > 255) return 0;
    a.bytes[i] = static_cast<uint8_t>(v);
    p = end;
    if (i < 9) {
      if (!*p) return 0;
      ++p;  // one separator character
    }
  }
  a.bytes[10] = static_cast<uint8_t>(port >> 8);
  a.bytes[11] = static_cast<uint8_t>(port);
  *out = a;
  return 1;
}

int32_t IPX_addresstotext(void*, const NetAddress* address, char* text, int32_t* port) {
  if (!address) return 0;
  if (text) {
    char* p = text;
    // The longest piece, "0xff " with its terminator, fills the 6 bytes exactly, so ten pieces
    // need at most 51. IPX_resolve reads the text back despite the last blank, since it ignores
    // what follows the tenth number.
    for (int i = 0; i < 10; ++i) p += std::snprintf(p, 6, "0x%x ", address->bytes[i]);
  }
  if (port) *port = address->bytes[10] << 8 | address->bytes[11];
  return 1;
}

void* IPX_open(int32_t port, CONN* user, DgramReceived received) {
  if (!g_ipxon.load() || port < 0 || port > 65535) return nullptr;
  const int fd = bound_udp(static_cast<uint16_t>(port), false);
  if (fd < 0) return nullptr;
  DatagramSocket* s = DGRAM_create(user, received, fd, DGRAM_KIND_IPX);
  if (!s) close(fd);
  return s;
}

void SAP_query(uint8_t out[SAP_QUERYBYTES]) {
  out[0] = 0;
  out[1] = 1;
  out[2] = SAP_SERVICETYPE >> 8;
  out[3] = SAP_SERVICETYPE & 0xFF;
}

int32_t SAP_isquery(const uint8_t* data, int32_t length) {
  if (!data || length != 4 || data[0] != 0 || data[1] != 1) return 0;
  const uint16_t type = static_cast<uint16_t>(data[2] << 8 | data[3]);
  return type == SAP_SERVICETYPE || type == 0xFFFF ? 1 : 0;
}

// Builds a single entry behind the 2-byte header: type at 2, name at 4, address at 52, hops at 64.
// At most 47 characters are copied into zeroed space, which keeps the name terminated.
void SAP_response(const char* name, const NetAddress* at, uint16_t hops, uint8_t out[SAP_RESPONSEBYTES]) {
  std::memset(out, 0, SAP_RESPONSEBYTES);
  out[1] = 2;
  out[2] = SAP_SERVICETYPE >> 8;
  out[3] = SAP_SERVICETYPE & 0xFF;
  if (name) std::strncpy(reinterpret_cast<char*>(out + 4), name, 47);
  std::memcpy(out + 52, at->bytes, 12);
  out[64] = static_cast<uint8_t>(hops >> 8);
  out[65] = static_cast<uint8_t>(hops);
}

int32_t SAP_parseresponse(const uint8_t* data, int32_t length, const char* name,
                          void (*found)(void* user, const NetAddress* at), void* user) {
  if (!data || length < 2 || data[0] != 0 || data[1] != 2 || !name) return 0;
  char want[48] = {};
  std::strncpy(want, name, 47);
  int32_t matches = 0;
  // A partial entry at the end is ignored. A 282-byte packet has entries at 2, 66, 130 and 194;
  // one at 258 would end at 322.
  for (int64_t at = 2; at + 64 <= length; at += 64) {
    const uint8_t* e = data + at;
    if ((e[0] << 8 | e[1]) != SAP_SERVICETYPE) continue;
    char entry[48];
    std::memcpy(entry, e + 2, 48);
    entry[47] = 0;
    if (std::strncmp(entry, want, 48) != 0) continue;
    NetAddress a{};
    std::memcpy(a.bytes, e + 50, 12);
    ++matches;
    if (found) found(user, &a);
  }
  return matches;
}

namespace {

// The lock serializes SAP_start and SAP_stop. service_thread does not take it, so SAP_stop can
// join the thread while holding it.
struct Service {
  std::mutex lock;
  std::thread thread;
  std::atomic<int32_t> running{0};
  int fd = -1;
  uint8_t response[SAP_RESPONSEBYTES];
};
Service g_service;

void service_thread() {
  Service& sv = g_service;
  int64_t due = 4;  // ms since start
  int64_t elapsed = 0;
  bool broadcasted = false;
  const auto start = std::chrono::steady_clock::now();
  const sockaddr_in everyone = ipv4(g_broadcast.load(), static_cast<uint16_t>(g_sapport.load()));
  while (sv.running.load()) {
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Sleeps until the next broadcast is due, but at most 25 ms so that a stop is noticed soon.
    // With due 4 and elapsed 1 it waits 3 ms, with a minute to go 25, and when overdue 0.
    const int wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(due - elapsed, 25)));
    pollfd p{sv.fd, POLLIN, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      uint8_t data[300];
      sockaddr_in sa{};
      socklen_t len = sizeof sa;
      GlobalHold hold;
      const ssize_t n =
          recvfrom(sv.fd, data, sizeof data, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
      if (n > 0 && size_t(n) <= sizeof data && SAP_isquery(data, static_cast<int32_t>(n)))
        sendto(sv.fd, sv.response, SAP_RESPONSEBYTES, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= due) {
      GlobalHold hold;
      sendto(sv.fd, sv.response, SAP_RESPONSEBYTES, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&everyone),
             sizeof everyone);
      broadcasted = true;
      due = elapsed + 60000;
    }
  }
  if (broadcasted) {
    sv.response[64] = 0;
    sv.response[65] = 16;
    GlobalHold hold;
    sendto(sv.fd, sv.response, SAP_RESPONSEBYTES, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&everyone),
           sizeof everyone);
  }
}

int32_t ipx_init() { return g_ipxon.load() ? 8192 : 0; }
void ipx_shutdown() {}
void* ipx_openhandle(int32_t port, CONN* conn, void (*received)(CONN*, const NetAddress*)) {
  return IPX_open(port, conn, received);
}
int32_t ipx_advertise(void* p, const char* gameid) {
  NetAddress at{};
  DGRAM_localaddress(p, &at);
  return SAP_start(p, &at, gameid);
}
int32_t ipx_unadvertise(void*, const char*) { return SAP_stop(); }
int32_t ipx_query(void* p, const char* text) {
  DatagramSocket* s = as_socket(p);
  if (!s || !text) return 0;
  {
    // The name must be in place before the query leaves, because the receive thread ignores
    // service responses while it is empty.
    std::lock_guard<std::mutex> h(s->lock);
    std::memset(s->servicename, 0, sizeof s->servicename);
    std::strncpy(s->servicename, text, 47);
  }
  // The query goes straight to the descriptor: DGRAM_sendto would put a type byte in front, and
  // the packet has to begin with 00 01.
  uint8_t q[SAP_QUERYBYTES];
  SAP_query(q);
  const uint32_t everyone = g_broadcast.load();
  const sockaddr_in to = ipv4(everyone, static_cast<uint16_t>(g_sapport.load()));
  GlobalHold hold;
  if (sendto(s->fd, q, sizeof q, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 4) return 1;
  // A machine with no network but its own (no route for the limited
  // broadcast) still finds the games of its other programs.
  if (everyone != 0xFFFFFFFFu) return 0;
  const sockaddr_in here = ipv4(kLoopbackBroadcast, static_cast<uint16_t>(g_sapport.load()));
  return sendto(s->fd, q, sizeof q, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&here), sizeof here) == 4 ? 1 : 0;
}
int32_t ipx_endquery(void* p) {
  DatagramSocket* s = as_socket(p);
  if (!s) return 0;
  std::lock_guard<std::mutex> h(s->lock);
  std::memset(s->servicename, 0, sizeof s->servicename);
  return 1;
}

}  // namespace

int32_t SAP_start(void*, const NetAddress* at, const char* name) {
  Service& sv = g_service;
  std::lock_guard<std::mutex> h(sv.lock);
  if (sv.running.load()) return 1;
  if (sv.thread.joinable()) sv.thread.join();
  // Address reuse lets several programs on one machine bind the same advertisement port.
  sv.fd = bound_udp(static_cast<uint16_t>(g_sapport.load()), true);
  if (sv.fd < 0) return 0;
  SAP_response(name, at, 1, sv.response);
  // The packet must be complete and running set before the thread starts: the thread reads the
  // packet without a lock, and its loop would end at once on a zero.
  sv.running.store(1);
  sv.thread = std::thread(service_thread);
  return 1;
}

int32_t SAP_stop() {
  Service& sv = g_service;
  std::lock_guard<std::mutex> h(sv.lock);
  if (sv.running.exchange(0) || sv.thread.joinable()) {
    // The join comes before the close because the thread sends its last broadcast through this
    // descriptor on the way out.
    if (sv.thread.joinable()) sv.thread.join();
    if (sv.fd >= 0) close(sv.fd);
    sv.fd = -1;
  }
  return 1;
}

int32_t SAP_running() { return g_service.running.load(); }

NetProvider IPX_provider{"IPX (emulated over UDP)", NETGUID_IPX,
                         {ipx_init, ipx_shutdown, ipx_openhandle, dgram_close, DGRAM_port, ipx_advertise,
                          ipx_unadvertise, ipx_query, ipx_endquery, IPX_resolve, IPX_addresstotext, IPX_compare,
                          DGRAM_localaddress, DGRAM_sendidle, DGRAM_pending, DGRAM_sendto, DGRAM_recvfrom,
                          DGRAM_discard, DGRAM_setidle}};
