// Fixtures of the network core tests: two devices joined by an in-memory
// line under the virtual clock, or one device whose peer is the test itself
// (it injects frames and reads what the device wrote).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiln/net/netdev.h"
#include "tools/lib/net_testlines.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;
using tools::MEMLINE_framed;
using tools::MEMLINE_stream;

inline Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Inbox {
  std::vector<Bytes> got;
  bool refuse = false;
  int32_t closed = 0;
};

inline int32_t take(NetDevice* d, const void* data, int32_t n) {
  Inbox* in = static_cast<Inbox*>(d->user);
  if (in->refuse) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  in->got.emplace_back(p, p + n);
  return 1;
}
inline void note_closed(NetDevice* d) { static_cast<Inbox*>(d->user)->closed++; }

// Two devices over one line.
struct LinkPair {
  tools::NetRig rig;
  tools::MemLineEnd ea, eb;
  NetDevice a{}, b{};
  Inbox ia, ib;

  explicit LinkPair(bool framed, int32_t rate = 128) : rig(rate) {
    tools::MEMLINE_join(&ea, &a, &eb, &b, framed);
    rig.add(&ea);
    rig.add(&eb);
    a.user = &ia;
    b.user = &ib;
    a.receive = b.receive = take;
    a.closed = b.closed = note_closed;
  }
  ~LinkPair() {
    NETDEV_close(&a);
    NETDEV_close(&b);
  }
  // Opens both ends towards each other (one on a helper thread).
  bool open(const NetDeviceOps* ops, const NetLineOps* line, intptr_t arg, intptr_t flags) {
    int64_t ra = 0;
    std::thread t([&] { ra = NETDEV_open(&a, ops, line, arg, flags); });
    const int64_t rb = NETDEV_open(&b, ops, line, arg, flags);
    t.join();
    return ra && rb;
  }
};

// One device; the test plays its peer through the other end of the line.
struct Solo {
  tools::NetRig rig;
  tools::MemLineEnd ea, peer;
  NetDevice a{};
  Inbox ia;

  explicit Solo(bool framed) {
    tools::MEMLINE_join(&ea, &a, &peer, nullptr, framed);
    peer.open = true;
    rig.add(&ea);
    a.user = &ia;
    a.receive = take;
    a.closed = note_closed;
    ea.keepwritten = true;
  }
  ~Solo() { NETDEV_close(&a); }
  // Opens after putting `hello` in the device's inbox, so the open hears
  // its peer at the first tick.
  bool open(const NetDeviceOps* ops, const NetLineOps* line, intptr_t arg, intptr_t flags, const Bytes& hello) {
    tools::MEMLINE_inject(&ea, hello.data(), hello.size());
    const bool ok = NETDEV_open(&a, ops, line, arg, flags) != 0;
    ea.written.clear();
    return ok;
  }
  void inject(const Bytes& b) {
    tools::MEMLINE_inject(&ea, b.data(), b.size());
    rig.pump();
  }
  // Bytes the device wrote since the last call, as separate writes.
  std::vector<Bytes> drain() {
    std::vector<Bytes> w;
    {
      std::lock_guard<std::mutex> hold(ea.m);
      w.swap(ea.written);
    }
    return w;
  }
};

}  // namespace nettest
