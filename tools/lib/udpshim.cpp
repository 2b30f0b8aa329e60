/*
 * A background thread does the relaying: the constructor opens the sockets and starts it, the
 * destructor sets a stop flag, joins it and closes them. Each pass of its loop polls the relay
 * port, one socket per known client and, with TCP on, the listener and both ends of each stream,
 * then serves what is ready. Datagrams in both directions go through one impairment step, which
 * TCP bytes bypass. Counters and flags shared with other threads are atomic; clients, streams and
 * the held datagram belong to the thread alone.
 */
#include "tools/lib/udpshim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tools {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

// Returns -1 with nothing left open on failure. With port 0 the kernel picks a port, so
// getsockname reads back the real one for `actual`, which may be null.
int bound(uint16_t port, uint16_t* actual) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa = loopback(port);
  socklen_t len = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    close(fd);
    return -1;
  }
  if (actual) *actual = ntohs(sa.sin_port);
  return fd;
}

struct Client {
  sockaddr_in address;
  int relay;  // its socket towards the target
};

// One slot serves both directions and all clients, so it keeps its own socket and address: the
// datagram that releases it may be going elsewhere.
struct Held {
  bool full = false;
  int fd = -1;
  sockaddr_in to{};
  std::vector<uint8_t> data;
};

}  // namespace

namespace {

int tcp_listener(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in sa = loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int tcp_connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in sa = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the bytes, so this loops until the rest is out. MSG_NOSIGNAL turns a
// closed peer into a false return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

UdpShim::UdpShim(const UdpShimConfig& config) : config_(config) {
  // With the TCP relay both protocols need the port number: a relay port
  // of 0 tries a few until one is free for both.
  for (int attempt = 0; attempt < 32 && fd_ < 0; ++attempt) {
    fd_ = bound(config.port, &port_);
    if (fd_ < 0 || !config.tcp) break;
    listener_ = tcp_listener(port_);
    if (listener_ >= 0) break;
    close(fd_);
    fd_ = -1;
    if (config.port != 0) break;
  }
  if (fd_ >= 0) thread_ = std::thread([this] { run(); });
}

UdpShim::~UdpShim() {
  stop_ = true;
  // The thread must be gone before the sockets close, or it could poll a closed descriptor.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  if (listener_ >= 0) close(listener_);
}

void UdpShim::run() {
  std::vector<Client> clients;
  // The shifts below would keep a zero state at zero for ever.
  uint32_t state = config_.seed ? config_.seed : 1;
  // The state moves on even at 0 percent. A chance of 30 hits when state % 100 is 0 to 29.
  auto roll = [&](int32_t percent) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return percent > 0 && static_cast<int32_t>(state % 100) < percent;
  };
  Held held;
  auto deliver = [&](int fd, const sockaddr_in& to, const uint8_t* data, size_t n) {
    if (roll(config_.droppercent)) {
      dropped_++;
      return;
    }
    const int copies = roll(config_.duppercent) ? 2 : 1;
    // While the slot is full this roll is skipped: the datagram goes out and the held one follows
    // it. A held datagram is sent once, whatever the duplicate roll gave.
    if (!held.full && roll(config_.reorderpercent)) {
      held = {true, fd, to, std::vector<uint8_t>(data, data + n)};
      return;
    }
    for (int i = 0; i < copies; ++i)
      sendto(fd, data, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    relayed_++;
    if (held.full) {
      sendto(held.fd, held.data.data(), held.data.size(), 0, reinterpret_cast<const sockaddr*>(&held.to),
             sizeof held.to);
      held.full = false;
      relayed_++;
    }
  };
  const sockaddr_in target = loopback(config_.target);
  std::vector<std::pair<int, int>> streams;  // relayed TCP connections: client side, target side
  while (!stop_.load()) {
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.relay, POLLIN, 0});
    // With two clients this is 3: the listener is fds[3], stream 0 has fds[4] and fds[5], stream 1
    // has fds[6] and fds[7].
    const size_t firststream = fds.size();
    if (listener_ >= 0) {
      fds.push_back({listener_, POLLIN, 0});
      for (const auto& st : streams) {
        fds.push_back({st.first, POLLIN, 0});
        fds.push_back({st.second, POLLIN, 0});
      }
    }
    // The 20 ms limit bounds how long a stop request or a held datagram waits when traffic is
    // idle.
    if (poll(fds.data(), fds.size(), 20) <= 0) {
      if (held.full) {  // nothing followed: let the held datagram go
        sendto(held.fd, held.data.data(), held.data.size(), 0, reinterpret_cast<const sockaddr*>(&held.to),
               sizeof held.to);
        held.full = false;
      }
      continue;
    }
    uint8_t buf[2048];
    if (listener_ >= 0) {
      // Streams first: their poll entries follow the clients polled in this pass.
      std::vector<std::pair<int, int>> kept;
      for (size_t i = 0; i < streams.size(); ++i) {
        bool open = true;
        for (int side = 0; side < 2 && open; ++side) {
          const pollfd& pf = fds[firststream + 1 + 2 * i + static_cast<size_t>(side)];
          if (!(pf.revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const int from = side ? streams[i].second : streams[i].first;
          const int to = side ? streams[i].first : streams[i].second;
          const ssize_t n = recv(from, buf, sizeof buf, 0);
          // End of stream or an error on either side closes both; hang-ups are read too so that
          // recv reports them.
          open = n > 0 && send_all(to, buf, static_cast<size_t>(n));
        }
        if (open) {
          kept.push_back(streams[i]);
        } else {
          close(streams[i].first);
          close(streams[i].second);
        }
      }
      streams.swap(kept);
      if ((fds[firststream].revents & POLLIN) && streams.size() < 64) {
        const int in = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int out = in >= 0 ? tcp_connect(config_.target) : -1;
        if (out >= 0) {
          streams.emplace_back(in, out);
        } else if (in >= 0) {
          close(in);
        }
      }
    }
    // Clients added below were not polled in this pass.
    const size_t polled = firststream - 1;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0 && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        Client* c = nullptr;
        for (Client& k : clients)
          if (k.address.sin_port == from.sin_port) c = &k;
        if (!c && clients.size() < 64) {
          const int relay = bound(0, nullptr);
          if (relay >= 0) {
            clients.push_back({from, relay});
            c = &clients.back();
          }
        }
        if (c) deliver(c->relay, target, buf, static_cast<size_t>(n));
      }
    }
    for (size_t i = 0; i < polled; ++i) {
      if (!(fds[i + 1].revents & POLLIN)) continue;
      const ssize_t n = recv(clients[i].relay, buf, sizeof buf, 0);
      // The datagram is read even when silent, so that none waits in the socket to appear once the
      // silence ends.
      if (n > 0 && silent_.load()) {
        dropped_++;
      } else if (n > 0) {
        deliver(fd_, clients[i].address, buf, static_cast<size_t>(n));
      }
    }
  }
  for (const Client& c : clients) close(c.relay);
  for (const auto& st : streams) {
    close(st.first);
    close(st.second);
  }
}

}  // namespace tools
