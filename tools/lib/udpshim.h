// A loopback UDP relay with seeded impairment: datagrams from each client
// to the relay's port go to the target port from a relay socket of that
// client's own (so the target sees one source per client); answers go back
// the same way.  Each datagram may be dropped, duplicated or held back and
// sent after the next one, by a seeded generator.  127.0.0.1 only.  With
// the TCP relay on, connections to the same port number are passed through.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace tools {

struct UdpShimConfig {
  uint16_t port = 0;    // the relay's port (0: any)
  uint16_t target = 0;  // the port on 127.0.0.1 it relays to
  uint32_t seed = 1;
  int32_t droppercent = 0;
  int32_t duppercent = 0;
  int32_t reorderpercent = 0;
  // Also relay TCP connections made to the relay's port number to the
  // target's TCP port, unimpaired (a peer that falls back to TCP when its
  // datagrams get no answer).
  bool tcp = false;
};

class UdpShim {
 public:
  explicit UdpShim(const UdpShimConfig& config);
  ~UdpShim();
  UdpShim(const UdpShim&) = delete;
  UdpShim& operator=(const UdpShim&) = delete;
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  int64_t relayed() const { return relayed_.load(); }
  int64_t dropped() const { return dropped_.load(); }
  // While set, the target's datagrams back to its clients are dropped: to
  // them the target falls silent (a stalled program), while what they send
  // still reaches it.
  void set_silent(bool silent) { silent_.store(silent); }

 private:
  void run();
  UdpShimConfig config_;
  int fd_ = -1;
  int listener_ = -1;  // TCP relay
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> relayed_{0}, dropped_{0};
  std::atomic<bool> silent_{false};
  std::thread thread_;
};

}  // namespace tools
