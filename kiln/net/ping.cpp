/*
 * Sends ICMP echo requests from one worker thread and reports the round-trip time through a
 * callback. ICMP_ping parses the address and posts a request to a mailbox; the worker takes
 * requests one at a time, so a slow host delays those queued behind it. The echo itself goes
 * through a replaceable backend, by default the system's sockets. ICMP_start must have succeeded
 * before a ping is accepted, and ICMP_stop ends the worker and destroys the mailbox.
 */
#include "kiln/net/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kiln/net/conn.h"

namespace {

constexpr int32_t kMessages = 20;
constexpr int32_t kEchoes = 4;
constexpr int32_t kTimeoutMs = 2500;
constexpr int32_t kPingType = 8;

std::atomic<int32_t> g_rawsocket{0};

// The ones' complement Internet checksum over big-endian 16-bit words, an odd last byte being
// padded with zero. Carries are folded back in: 0xFFFF + 0x0002 = 0x10001 folds to 0x0002, and the
// result is 0xFFFD.
uint16_t checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += uint32_t(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Tries an ICMP datagram socket first and falls back to a raw one, which usually needs privileges.
// The kind is recorded because socket_echo must parse their replies differently.
int32_t socket_open() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  g_rawsocket = 0;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    g_rawsocket = 1;
  }
  if (fd >= 0) {
    const int ttl = 64;
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  }
  return fd;
}

// Returns 0 only when sending fails. A timeout returns 1 with *rtt left at -1, so the caller can
// go on to the next echo. The address is in network byte order and the payload may have at most 64
// bytes.
int32_t socket_echo(int32_t fd, uint32_t address, const uint8_t* payload, int32_t length, int32_t timeoutms,
                    int32_t* rtt) {
  static std::atomic<uint16_t> sequence{1};
  const uint16_t seq = sequence.fetch_add(1);
  uint8_t packet[8 + 64] = {ICMP_ECHO, 0};
  packet[6] = static_cast<uint8_t>(seq >> 8);
  packet[7] = static_cast<uint8_t>(seq);
  std::memcpy(packet + 8, payload, static_cast<size_t>(length));
  const uint16_t sum = checksum(packet, 8 + static_cast<size_t>(length));
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  const auto start = std::chrono::steady_clock::now();
  if (sendto(fd, packet, 8 + static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return 0;
  *rtt = -1;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // Measured from the send on each round, so unrelated packets cannot extend the wait: one
    // arriving after 1000 ms of 2500 leaves 1500.
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    if (elapsed >= timeoutms) return 1;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutms - elapsed)) <= 0) return 1;
    uint8_t reply[8216];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0 || from.sin_addr.s_addr != address) continue;
    const uint8_t* icmp = reply;
    ssize_t left = n;
    if (g_rawsocket.load()) {  // a raw socket hands over the IP header too
      // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5 *
      // 4 = 20 bytes.
      const ssize_t header = (reply[0] & 0x0F) * 4;
      if (header < 20 || header + 8 > n) continue;
      icmp += header;
      left -= header;
    }
    if (left < 8 || icmp[0] != ICMP_ECHOREPLY) continue;
    // A raw socket also receives replies meant for other programs, so the sequence number must
    // match.
    if (g_rawsocket.load() && (icmp[6] << 8 | icmp[7]) != seq) continue;
    *rtt = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
    return 1;
  }
}

void socket_close(int32_t fd) { close(fd); }

const IcmpBackend kSockets{socket_open, socket_echo, socket_close};

struct Service {
  std::mutex lock;
  std::atomic<const IcmpBackend*> backend{&kSockets};
  std::atomic<int32_t> running{0}, started{0};
  std::thread thread;
  NetMailbox mailbox;
  NetMailboxMsg messages[kMessages];
};
Service g_service;

struct Request {
  uint32_t address;
  uint32_t user;
  IcmpCallback callback;
};

// Each request sends up to four echoes and reports the last time measured: 12, 15, none, 14 gives
// 14, and no answer at all gives -1. A silent host holds the worker for about 4 * 2500 + 3 * 100 =
// 10300 ms.
void worker() {
  Service& s = g_service;
  const IcmpBackend* b = s.backend.load();
  const int32_t handle = b->open();
  if (handle < 0) {
    s.started = 1;
    return;
  }
  // Set before started, because ICMP_start waits for started and then reads running to tell
  // success from failure.
  s.running = 1;
  s.started = 1;
  uint8_t payload[32];
  for (int i = 0; i < 32; ++i) payload[i] = static_cast<uint8_t>(0x20 + i);
  while (s.running.load()) {
    NetMailboxMsg* m = MAILBOX_wait(&s.mailbox, 0);
    if (!m) continue;
    if (m->type == kPingType) {
      Request r{};
      std::memcpy(&r, m->payload, sizeof r);
      int32_t result = -1;
      for (int32_t i = 0; i < kEchoes && s.running.load(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int32_t rtt = -1;
        if (!b->echo(handle, r.address, payload, 32, kTimeoutMs, &rtt)) break;
        if (rtt >= 0) result = rtt;
      }
      // Runs on the worker thread, so it must not call ICMP_stop, which joins this thread.
      if (r.callback) r.callback(r.user, result);
    }
    MAILBOX_free(&s.mailbox, m);
  }
  b->close(handle);
}

void stop_at_exit() { ICMP_stop(); }

}  // namespace

// The worker reads the pointer once when it starts, so a change takes effect at the next
// ICMP_start. Null restores the sockets.
void ICMP_setbackend(const IcmpBackend* backend) { g_service.backend = backend ? backend : &kSockets; }

int32_t ICMP_start() {
  Service& s = g_service;
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.running.load()) return 1;
  if (s.thread.joinable()) s.thread.join();
  static std::once_flag once;
  // Registered after g_service was constructed, so it runs before its destructor; destroying a
  // std::thread that is still joinable would terminate the process.
  std::call_once(once, [] { std::atexit(stop_at_exit); });
  MAILBOX_init(&s.mailbox, s.messages, kMessages);
  s.started = 0;
  s.thread = std::thread(worker);
  while (!s.started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!s.running.load()) {
    s.thread.join();
    MAILBOX_destroy(&s.mailbox);
    return 0;
  }
  return 1;
}

int32_t ICMP_ping(const char* address, IcmpCallback callback, uint32_t user) {
  Service& s = g_service;
  if (!s.running.load() || !address) return 0;
  in_addr ia{};
  // Accepts only dotted IPv4 addresses; host names are not resolved.
  if (inet_pton(AF_INET, address, &ia) != 1) return 0;
  NetMailboxMsg* m = MAILBOX_get(&s.mailbox);
  if (!m) return 0;
  Request r{ia.s_addr, user, callback};
  m->type = kPingType;
  std::memcpy(m->payload, &r, sizeof r);
  MAILBOX_post(&s.mailbox, m);
  return 1;
}

void ICMP_stop() {
  Service& s = g_service;
  std::lock_guard<std::mutex> hold(s.lock);
  // The exchange lets only one caller go on to shut down. Requests still queued are dropped
  // without a callback, and one in progress ends after its current echo.
  if (!s.running.exchange(0)) return;
  NetMailboxMsg* m = nullptr;
  while (!(m = MAILBOX_get(&s.mailbox))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Any type other than kPingType will do: the message only wakes a worker blocked in MAILBOX_wait
  // so that it sees running is 0.
  m->type = 6;
  MAILBOX_post(&s.mailbox, m);
  s.thread.join();
  MAILBOX_destroy(&s.mailbox);
}

int32_t ICMP_running() { return g_service.running.load(); }
