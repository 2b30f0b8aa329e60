/*
 * Carries packets over TCP streams, each as a frame with a two-byte big-endian length in front.
 * TCP_host starts a thread that accepts one connection at a time and parks it until tcp_open
 * claims it or its deadline passes; tcp_open can also dial out. Opened devices go on the open
 * list, which the thread polls, handing whole frames to LAYER_receive. CONN_send writes straight
 * to the socket and leaves any unsent rest for the thread's flush. Socket numbers of open devices
 * change under the global lock, taken after the open list's lock where both are needed.
 */
#include "kiln/net/tcp.h"

#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <new>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/globallock.h"
#include "kiln/net/layer.h"

namespace {

// Guards the two address texts below. It is not recursive, so NET_localaddress must be called with
// it released.
std::mutex g_addrlock;
char g_localtext[16] = "";
char g_override[16] = "";
std::atomic<int32_t> g_initcount{0};

// Holds the global lock for a scope, so that the early returns, breaks and continues below release
// it too.
struct GlobalHold {
  LockNode* g = kiln_globallock();
  GlobalHold() { LOCK_enter(g); }
  ~GlobalHold() { LOCK_leave(g); }
  GlobalHold(const GlobalHold&) = delete;
  GlobalHold& operator=(const GlobalHold&) = delete;
};

// Non-blocking mode keeps connect from stalling its caller; TCP_NODELAY lets small frames leave at
// once instead of waiting to be joined with later ones.
void set_sockopts(int fd) {
  const int one = 1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

NetAddress from_sockaddr(const sockaddr_in& sa) {
  return NETADDR_ipv4(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
}

// Reads the port from bytes 2 and 3 and the address from bytes 4 to 7; memcpy avoids any demand on
// the alignment of the byte array.
sockaddr_in to_sockaddr(const NetAddress* a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  uint32_t addr = 0;
  uint16_t port = 0;
  std::memcpy(&addr, a->bytes + 4, 4);
  std::memcpy(&port, a->bytes + 2, 2);
  sa.sin_addr.s_addr = addr;  // both already in network order
  sa.sin_port = port;
  return sa;
}

}  // namespace

struct TcpHost {
  int32_t port;
  std::thread thread;
  int listener;
  // The connection waiting to be claimed, or -1. The host thread puts one in; whoever swaps it
  // back to -1 (an opener, the host thread or TCP_unhost) owns the descriptor from then on.
  std::atomic<int> accepted;
  NetAddress acceptedaddress;  // family word 0
  // Tick count after which an unclaimed connection is closed.
  int32_t deadline;
  CONN* conn;
  void (*received)(CONN* conn, const NetAddress* from);
  void (*idle)();
  // Looked at once per pass, so the thread may take a poll timeout and the work of one pass to
  // notice it.
  std::atomic<uint8_t> stop;
  std::atomic<uint8_t> running;
};

namespace {

// State of one link, with room for a single outgoing frame. While part of it is unsent, cursor is
// the offset of the first unsent byte and pending the number left: a 102-byte frame with 40 bytes
// sent has cursor 40 and pending 62.
struct TcpLinkData {
  // 1 when tcp_open allocated this block, which tcp_close then frees; otherwise the memory belongs
  // to whoever set priv.
  int32_t allocated;
  uint16_t maxpacket;
  // Atomic because tcp_cansend and the host thread read it without the global lock.
  std::atomic<int32_t> pending;
  int32_t cursor;
  TcpHost* host;
  uint8_t frame[2 + TCP_MAXPACKET];
};

int32_t tcp_open(NetDevice* device, const void* line, intptr_t a, intptr_t b);
int32_t tcp_cansend(NetDevice* device);
int32_t tcp_close(NetDevice* device);

int64_t tcp_open64(NetDevice* device, const void* line, intptr_t a, intptr_t b) {
  return tcp_open(device, line, a, b);
}

// The address of this table also identifies TCP devices: host_thread passes over open devices
// whose ops point elsewhere.
const NetDeviceOps g_tcpops{1, tcp_open64, CONN_send, tcp_cansend, nullptr, tcp_close};

TcpLinkData* data_of(NetDevice* d) { return static_cast<TcpLinkData*>(d->priv); }

// Closes the socket and takes the device down (host thread, open list held).
// The socket number changes under the global lock, under which a sender on
// another thread reads it (lock order: open list, then the global lock).
void drop(NetDevice* d) {
  {
    GlobalHold hold;
    const int fd = static_cast<int>(d->linestate);
    if (fd >= 0) close(fd);
    // CONN_send tests for this under the same lock, so it cannot write to a descriptor number that
    // has been closed and perhaps reused.
    d->linestate = -1;
  }
  if (TcpLinkData* t = data_of(d)) t->pending.store(0);
  NETDEV_godown(d, nullptr);
}

// Takes whole frames the receiver accepts, at most TCP_FRAMESPERPASS (so a
// peer that never stops sending cannot keep the thread from the others and
// from new connections); 1 drops the device.  The global lock is held for
// each socket call only, never while a frame goes up: a receiver may wait
// for a lock under which another thread sends (which takes the global lock).
int32_t receive_frames(TcpHost* host, NetDevice* d) {
  TcpLinkData* t = data_of(d);
  const int fd = static_cast<int>(d->linestate);
  for (int32_t frames = 0; frames < TCP_FRAMESPERPASS; ++frames) {
    uint8_t buffer[2 + TCP_MAXPACKET];
    ssize_t n;
    {
      GlobalHold hold;
      // Peeking leaves the bytes in the socket, so a partial frame, or one LAYER_receive turns
      // down, needs no buffer of its own and is simply read again on a later pass.
      n = recv(fd, buffer, 2 + static_cast<size_t>(t->maxpacket), MSG_PEEK | MSG_DONTWAIT);
    }
    if (n == 0) return 1;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : 1;
    const int32_t length = TCP_frame(buffer, static_cast<size_t>(n), t->maxpacket);
    if (length == TCP_FRAMEBAD) return 1;
    if (length == TCP_FRAMEPARTIAL) return 0;
    // Runs before the layer decides, so a frame that is turned down and offered again is reported
    // again.
    if (host->received) host->received(host->conn, &d->peer);
    if (!LAYER_receive(d, buffer + 2, length)) return 0;  // offered again later
    {
      GlobalHold hold;
      // Removes exactly the frame just delivered; bytes of the next frame that were peeked along
      // with it stay in the socket.
      n = recv(fd, buffer, static_cast<size_t>(length) + 2, MSG_DONTWAIT);
    }
    if (n <= 0) return 1;
  }
  return 0;
}

// Sends more of a frame that CONN_send could not finish. Returns 1 when the socket failed and the
// device must be dropped; a full socket buffer returns 0 and leaves cursor and pending as they
// were.
int32_t flush(TcpHost* host, NetDevice* d) {
  TcpLinkData* t = data_of(d);
  if (t->pending.load() == 0) {
    if (host->idle) host->idle();
    return 0;
  }
  GlobalHold hold;
  const int32_t left = t->pending.load();
  const ssize_t n = send(static_cast<int>(d->linestate), t->frame + t->cursor, static_cast<size_t>(left),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) return 0;
    t->pending.store(0);
    return 1;
  }
  t->cursor += static_cast<int32_t>(n);
  t->pending.store(left - static_cast<int32_t>(n));
  return 0;
}

// One pass settles the parked connection, collects descriptors under the open list's lock, polls
// without it so that openers and closers are not held up, then accepts and serves the ready
// devices.
void host_thread(TcpHost* host) {
  host->running.store(1);
  std::vector<pollfd> fds;
  std::vector<NetDevice*> devices;
  while (!host->stop.load()) {
    const int waiting = host->accepted.load();
    if (waiting >= 0) {
      CONN* c = host->conn;
      // The hook is asked again on each pass while the connection waits, so it can refuse one it
      // let stand earlier.
      const bool refused = c && c->newpeer && !c->newpeer(c, &host->acceptedaddress);
      if (refused || NET_ticks() - host->deadline > 0) {
        int expected = waiting;
        GlobalHold hold;
        // Fails when an opener claimed the connection meanwhile; the descriptor is then the
        // opener's and must not be closed here.
        if (host->accepted.compare_exchange_strong(expected, -1)) close(waiting);
      }
    }
    fds.clear();
    devices.clear();
    // With one connection parked, the listener is left out of the poll set and further callers
    // wait in the system's backlog.
    const bool listening = host->accepted.load() < 0;
    if (listening) fds.push_back({host->listener, POLLIN, 0});
    LockedQueue* open = NETDEV_openlist();
    QUEUE_lock(open);
    for (NetDevice* d = static_cast<NetDevice*>(open->head); d; d = d->link) {
      if (d->ops != &g_tcpops || d->linestate < 0 || !d->priv) continue;
      if (devices.size() >= 64) break;
      short events = POLLIN;
      if (data_of(d)->pending.load() > 0) events |= POLLOUT;
      fds.push_back({static_cast<int>(d->linestate), events, 0});
      devices.push_back(d);
    }
    QUEUE_unlock(open);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The 25 ms limit bounds how long a stop request, an expired deadline or a newly opened device
    // goes unnoticed on a quiet network.
    if (poll(fds.data(), fds.size(), 25) < 0) continue;
    size_t index = 0;
    if (listening) {
      if (fds[0].revents & POLLIN) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const int fd = accept(host->listener, reinterpret_cast<sockaddr*>(&sa), &len);
        if (fd >= 0) {
          set_sockopts(fd);
          setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &TCP_ACCEPTSNDBUF, sizeof TCP_ACCEPTSNDBUF);
          host->acceptedaddress = from_sockaddr(sa);
          // tcp_open takes zeros in the first two bytes as a device that claims an accepted
          // connection rather than dialling, so an address passed on from here leads back to this
          // one.
          host->acceptedaddress.bytes[0] = 0;
          host->deadline = NET_ticks() + TCP_ACCEPTWAIT * NET_rate();
          // Stored last: an opener that sees the descriptor may read the address at once.
          host->accepted.store(fd);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
          host->stop.store(1);
        }
      }
      index = 1;
    }
    // Devices are served under the open list's lock so that none is closed
    // (and its state freed) while the thread works on it.
    QUEUE_lock(open);
    for (size_t i = 0; i < devices.size(); ++i) {
      NetDevice* d = devices[i];
      const pollfd& p = fds[index + i];
      // The device may have been closed, or given another socket, while the lock was released for
      // poll(). The list test has to come first, because the pointer may be stale and must not be
      // followed before it.
      if (!NETDEV_onlist(open, d) || d->linestate != p.fd || !p.revents) continue;
      int32_t dropit = 0;
      if (p.revents & POLLIN) dropit = receive_frames(host, d);
      if (!dropit && (p.revents & (POLLERR | POLLNVAL))) dropit = 1;
      // A hang-up with input still readable is left to receive_frames, so frames sent before the
      // peer closed are delivered; recv returning 0 then ends the link.
      if (!dropit && (p.revents & POLLHUP) && !(p.revents & POLLIN)) dropit = 1;
      if (!dropit && (p.revents & POLLOUT)) dropit = flush(host, d);
      if (dropit) drop(d);
    }
    QUEUE_unlock(open);
  }
  host->running.store(0);
}

bool aborted(NetDevice* device) { return NET_waittick() < 0 || device->waitabort(device) != 0; }

// Returns a connected descriptor or -1. Each attempt uses a new socket, and attempts repeat until
// one connects, an error counts as final or the device is aborted.
int32_t connect_active(NetDevice* device) {
  const sockaddr_in to = to_sockaddr(&device->peer);
  for (;;) {
    if (aborted(device)) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    set_sockopts(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return fd;
    const int e = errno;
    if (e == EINPROGRESS || e == EAGAIN) {
      for (;;) {
        pollfd p{fd, POLLOUT, 0};
        // A zero timeout makes this a quick look, so that the abort test below is reached on each
        // round.
        const int r = poll(&p, 1, 0);
        if (r < 0 && errno != EINTR) {
          close(fd);
          return -1;
        }
        if (r > 0) {
          int err = 0;
          socklen_t len = sizeof err;
          // Writability only says that the attempt has ended; SO_ERROR says whether it succeeded.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err == 0 && (p.revents & POLLOUT)) return fd;
          close(fd);
          // These leave the inner loop and dial again with a new socket, so a peer that is not
          // listening yet can still be reached later.
          if (err == ENETUNREACH || err == ETIMEDOUT || err == ECONNREFUSED) break;
          return -1;
        }
        if (aborted(device)) {
          close(fd);
          return -1;
        }
      }
      continue;
    }
    close(fd);
    // Errors that connect reports at once: the listed ones end the open, others go round for
    // another attempt.
    switch (e) {
      case EFAULT: case EINVAL: case EAFNOSUPPORT: case EADDRINUSE: case EADDRNOTAVAIL: case ENETDOWN:
      case ENETUNREACH: case EISCONN: case ECONNREFUSED: case EHOSTDOWN: case EHOSTUNREACH:
        return -1;
      default:
        break;
    }
  }
}

// With no device it returns the size of the link state, so a caller can supply that memory in priv
// itself. Otherwise it returns 1 with the device connected and on the open list, or 0 with priv
// cleared.
int32_t tcp_open(NetDevice* device, const void*, intptr_t limit, intptr_t) {
  if (limit < 1) limit = TCP_MAXPACKET;
  if (!device) return static_cast<int32_t>(sizeof(TcpLinkData));
  device->linestate = -1;
  const bool allocated = device->priv == nullptr;
  if (allocated) device->priv = std::calloc(1, sizeof(TcpLinkData));
  if (!device->priv) return 0;
  TcpLinkData* t = new (device->priv) TcpLinkData{};
  t->allocated = allocated ? 1 : 0;
  // A limit below 1 was raised to TCP_MAXPACKET above and larger ones are cut to it, so the value
  // fits the frame buffer.
  t->maxpacket = static_cast<uint16_t>(limit < TCP_MAXPACKET ? limit : TCP_MAXPACKET);
  device->alive.store(0);
  TcpHost* host = device->conn ? static_cast<TcpHost*>(device->conn->transport) : nullptr;
  t->host = host;
  const bool anypeer = device->peer.bytes[0] == 0 && device->peer.bytes[1] == 0;
  // A device opened for a connection the host announced (its address as
  // the host took it in) claims that connection, if it still waits, and no
  // other: one the host gave up meanwhile fails the open at once.  Waiting
  // for it would hold the opener for nothing, and take the next caller's
  // connection in its place.  A device with no address takes the next
  // caller, waiting for one until it is aborted.
  NetAddress none{};
  const bool announced = anypeer && std::memcmp(device->peer.bytes, none.bytes, sizeof none.bytes) != 0;
  if (anypeer) {
    while (host) {
      const int fd = host->accepted.load();
      if (fd >= 0) {
        int expected = fd;
        // Under the global lock the host thread neither gives the
        // connection up nor takes another in, so its address holds.
        GlobalHold hold;
        // The connection may have been claimed or given up between the first look and the lock;
        // the loop then starts over.
        if (host->accepted.load() != fd) continue;
        const NetAddress at = host->acceptedaddress;
        if (announced && std::memcmp(at.bytes, device->peer.bytes, sizeof at.bytes) != 0) break;
        if (host->accepted.compare_exchange_strong(expected, -1)) {
          device->linestate = fd;
          device->peer = at;
          device->alive.store(1);
          break;
        }
        continue;
      }
      // An announced connection that is no longer parked fails here without waiting; an open
      // device goes round until its abort test says stop.
      if (announced || aborted(device)) break;
    }
  } else {
    const int fd = connect_active(device);
    if (fd >= 0) {
      device->linestate = fd;
      device->alive.store(1);
    }
  }
  if (device->alive.load() == 0) {
    if (allocated) std::free(device->priv);
    device->priv = nullptr;
    return 0;
  }
  // Comes last because the host thread may serve the device as soon as it is listed, so its socket
  // and link state must be complete.
  QUEUE_addtail(NETDEV_openlist(), device);
  return 1;
}

int32_t tcp_cansend(NetDevice* device) {
  TcpLinkData* t = data_of(device);
  return t && t->pending.load() == 0 ? 1 : 0;
}

// Works in two steps: a device still open loses its socket and moves to the closed list, then a
// device on the closed list is removed and its state freed. Returns 0 for one found on neither.
// Taking the open list's lock first waits until the host thread is not serving it.
int32_t tcp_close(NetDevice* device) {
  LockedQueue* open = NETDEV_openlist();
  QUEUE_lock(open);
  if (NETDEV_onlist(open, device)) {
    {
      GlobalHold hold;
      const int fd = static_cast<int>(device->linestate);
      if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
      }
      device->linestate = -1;
    }
    device->alive.store(0);
    QUEUE_remove(open, device);
    QUEUE_addtail(NETDEV_closedlist(), device);
  }
  QUEUE_unlock(open);
  if (!NETDEV_onlist(NETDEV_closedlist(), device)) return 0;
  QUEUE_remove(NETDEV_closedlist(), device);
  TcpLinkData* t = data_of(device);
  if (t && t->allocated) {
    std::free(t);
    device->priv = nullptr;
  }
  return 1;
}

int32_t tcp_port(void* handle) { return handle ? static_cast<TcpHost*>(handle)->port : 0; }
int32_t tcp_zero(void*, const char*) { return 0; }
int32_t tcp_zero1(void*) { return 0; }

int32_t tcp_addresstotext(void*, const NetAddress* address, char* text, int32_t* port) {
  sockaddr_in sa = to_sockaddr(address);
  if (text && !inet_ntop(AF_INET, &sa.sin_addr, text, 16)) return 0;
  if (port) *port = ntohs(sa.sin_port);
  return 1;
}

// The family word and the port count as well as the address, so the same machine on two ports
// compares as different.
int32_t tcp_compare(void*, const NetAddress* a, const NetAddress* b) {
  return std::memcmp(a->bytes, b->bytes, 16) == 0 ? 1 : 0;
}

int32_t tcp_localaddress(void* handle, NetAddress* out) {
  TcpHost* h = static_cast<TcpHost*>(handle);
  if (!h || !out) return 0;
  in_addr ia{};
  inet_pton(AF_INET, NET_localaddresstext(), &ia);
  *out = NETADDR_ipv4(ntohl(ia.s_addr), static_cast<uint16_t>(h->port));
  return 1;
}

int32_t tcp_setidle(void* handle, void (*idle)()) {
  if (!handle) return 0;
  static_cast<TcpHost*>(handle)->idle = idle;
  return 1;
}

void* tcp_openhandle(int32_t port, CONN* conn, void (*received)(CONN*, const NetAddress*)) {
  return TCP_host(port, conn, received);
}
void tcp_closehandle(void* handle) { TCP_unhost(static_cast<TcpHost*>(handle)); }

// TCP_init is counted before the host is made, so a failed host must be matched by TCP_shutdown.
// On success the result is the largest packet size; a provider other than NETGUID_TCP gets 0.
int32_t tcp_connopen(CONN* conn, const NetGuid*, const NetGuid* provider, int32_t port, const char*,
                     const char*) {
  if (!NETGUID_equal(provider, &NETGUID_TCP)) return 0;
  NETDEV_init();
  if (!TCP_init()) return 0;
  TcpHost* host = TCP_host(port, conn, nullptr);
  if (!host) {
    TCP_shutdown();
    return 0;
  }
  conn->transport = host;
  tcp_localaddress(host, &conn->self.address);
  conn->open = 1;
  conn->server = nullptr;
  return TCP_MAXPACKET;
}

int32_t tcp_connclose(CONN* conn) {
  // A second close stops here, so the init count is lowered once for each successful open.
  if (!conn->transport) return 1;
  TCP_unhost(static_cast<TcpHost*>(conn->transport));
  conn->open = 0;
  conn->transport = nullptr;
  TCP_shutdown();
  return 1;
}

int32_t tcp_openlink(CONN*, NetDevice* device, int32_t limit, uint32_t flags) {
  device->kind = NETKIND_TCP;
  return NETDEV_open(device, &g_tcpops, nullptr, limit, flags) ? 1 : 0;
}

}  // namespace

NetProvider TCP_provider{"TCP/IP", NETGUID_TCP,
                         {TCP_init, TCP_shutdown, tcp_openhandle, tcp_closehandle, tcp_port, tcp_zero, tcp_zero,
                          tcp_zero, tcp_zero1, TCP_resolve, tcp_addresstotext, tcp_compare, tcp_localaddress,
                          nullptr, nullptr, nullptr, nullptr, nullptr, tcp_setidle}};

const NetConnOps TCP_connops{1,       nullptr, tcp_connopen, tcp_connclose, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr,      nullptr,       nullptr, nullptr, nullptr,
                             tcp_openlink, nullptr, nullptr, nullptr, nullptr};

namespace {
// In host byte order; zero listens on all interfaces. TCP_host reads it when binding, so hosts
// already listening keep their address.
std::atomic<uint32_t> g_listenaddress{0};
}
void NET_setlistenaddress(uint32_t address) { g_listenaddress.store(address); }
uint32_t NET_listenaddress() { return g_listenaddress.load(); }

// A null or unparsable text clears the override, and the address is then worked out from the
// interfaces again.
void NET_setlocaladdress(const char* text) {
  {
    std::lock_guard<std::mutex> hold(g_addrlock);
    std::memset(g_override, 0, sizeof g_override);
    in_addr ia{};
    if (text && inet_pton(AF_INET, text, &ia) == 1) std::strncpy(g_override, text, sizeof g_override - 1);
  }
  NET_localaddress(nullptr);  // sockets opened from now on take it
}

// Picks the override, else the first IPv4 address of an interface that is up and not loopback,
// else 127.0.0.1. out, when given, receives 16 bytes.
int32_t NET_localaddress(char* out) {
  char text[16] = "";
  {
    std::lock_guard<std::mutex> hold(g_addrlock);
    std::memcpy(text, g_override, sizeof text);
  }
  if (!text[0]) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(sa->sin_addr.s_addr) >> 24) == 127) continue;
        inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
        break;
      }
      freeifaddrs(list);
    }
  }
  if (!text[0]) std::strcpy(text, "127.0.0.1");
  {
    std::lock_guard<std::mutex> hold(g_addrlock);
    std::memcpy(g_localtext, text, sizeof text);
  }
  if (out) std::memcpy(out, text, sizeof text);
  return 1;
}

// Returns the shared buffer itself, which a later NET_localaddress overwrites; copy the text if it
// has to be kept.
const char* NET_localaddresstext() {
  std::lock_guard<std::mutex> hold(g_addrlock);
  if (!g_localtext[0]) std::strcpy(g_localtext, "127.0.0.1");
  return g_localtext;
}

int32_t NET_tcpavailable() {
  if (!NET_localaddress(nullptr)) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

const NetGuid* TCP_register(const char* name) {
  if (name) TCP_provider.name = name;
  if (!NET_tcpavailable()) return nullptr;
  return NETPROVIDER_register(&TCP_provider, &TCP_connops);
}

int32_t TCP_init() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  close(fd);
  g_initcount.fetch_add(1);
  NET_localaddress(nullptr);
  return TCP_MAXPACKET;
}

void TCP_shutdown() {
  int32_t n = g_initcount.load();
  // A failed exchange reloads n and tries again; testing n > 0 each time keeps surplus shutdowns
  // from taking the count below zero.
  while (n > 0 && !g_initcount.compare_exchange_weak(n, n - 1)) {
  }
}

// Port 0 lets the system choose a free one; getsockname then reads the number back, so host->port
// holds the real port.
TcpHost* TCP_host(int32_t port, CONN* conn, void (*received)(CONN*, const NetAddress*)) {
  if (port < 0 || port > 65535) return nullptr;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(NET_listenaddress());
  sa.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || listen(fd, TCP_LISTENBACKLOG) != 0) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  TcpHost* host = new TcpHost{};
  // Must be set before the thread starts: the zero left by initialisation is a valid descriptor
  // number and would pass for a waiting connection.
  host->accepted.store(-1);
  host->listener = fd;
  host->conn = conn;
  host->received = received;
  host->port = ntohs(sa.sin_port);
  host->thread = std::thread(host_thread, host);
  return host;
}

// The thread is joined before the listener is closed and the record deleted, since it uses both
// until it ends. It therefore has to be called from a different thread.
int32_t TCP_unhost(TcpHost* host) {
  if (!host) return 0;
  host->stop.store(1);
  if (host->thread.joinable()) host->thread.join();
  close(host->listener);
  const int waiting = host->accepted.exchange(-1);
  if (waiting >= 0) close(waiting);
  delete host;
  return 1;
}

int32_t TCP_hostport(const TcpHost* host) { return host ? host->port : 0; }

int32_t TCP_resolve(void* handle, const char* text, int32_t port, NetAddress* out) {
  if (!text || !out || port < 0 || port > 65535) return 0;
  // Port 0 stands for the host's own port when a handle is given.
  if (port == 0 && handle) port = static_cast<TcpHost*>(handle)->port;
  in_addr ia{};
  // Dotted text is converted directly; anything else goes through a name lookup, which can block,
  // and the first result is used.
  if (inet_pton(AF_INET, text, &ia) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &res) != 0 || !res) return 0;
    ia = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  *out = NETADDR_ipv4(ntohl(ia.s_addr), static_cast<uint16_t>(port));
  return 1;
}

const NetDeviceOps* TCP_deviceops() { return &g_tcpops; }

// Returns 1 when the frame was taken, even if part of it is still unsent, and 0 when it was not. A
// 100-byte packet makes a 102-byte frame; if the socket takes 60, cursor becomes 60 and pending
// 42.
int32_t CONN_send(NetDevice* device, const void* data, uint32_t lengthword) {
  TcpLinkData* t = device ? data_of(device) : nullptr;
  if (!t) return 0;
  const uint32_t length = lengthword & NET_LENGTHMASK;
  if (length > t->maxpacket) {
    KILN_ERROR("CONN_send - PACKET TOO LONG, MAXIMUM SIZE = %d (TCP).\n", static_cast<int>(t->maxpacket));
    return 0;
  }
  // The link buffer holds one frame, so a new one is refused until flush has sent the rest of the
  // last.
  if (t->pending.load() != 0) return 0;
  GlobalHold hold;
  if (device->linestate < 0) return 0;
  const int32_t total = TCP_putframe(t->frame, data, static_cast<int32_t>(length));
  t->cursor = 0;
  const ssize_t n = send(static_cast<int>(device->linestate), t->frame, static_cast<size_t>(total),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    // Nothing went out and pending is still 0, so the caller can offer the same packet again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) return 0;
    t->pending.store(total);  // the host thread's flush meets the error and drops the device
    return 1;
  }
  t->cursor = static_cast<int32_t>(n);
  t->pending.store(total - static_cast<int32_t>(n));
  return 1;
}

// Returns the payload length of the frame at the start of data. The bytes 01 2C mean 300, so 302
// bytes must be present. The limit is tested first, so an oversized frame is rejected from its two
// length bytes without waiting for the rest.
int32_t TCP_frame(const uint8_t* data, size_t size, int32_t maxpacket) {
  if (!data || size < 2) return TCP_FRAMEPARTIAL;
  const int32_t length = data[0] << 8 | data[1];
  if (length > maxpacket || length > TCP_MAXPACKET) return TCP_FRAMEBAD;
  return size < static_cast<size_t>(length) + 2 ? TCP_FRAMEPARTIAL : length;
}

// out needs length + 2 bytes: for 300 it stores 01 2C, then the payload, and returns 302. data is
// not read when length is 0.
int32_t TCP_putframe(uint8_t* out, const void* data, int32_t length) {
  if (length < 0 || length > TCP_MAXPACKET) return 0;
  out[0] = static_cast<uint8_t>(length >> 8);
  out[1] = static_cast<uint8_t>(length);
  if (length) std::memcpy(out + 2, data, static_cast<size_t>(length));
  return length + 2;
}
