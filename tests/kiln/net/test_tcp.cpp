// tsan: TCP connections polled by the network core's task.
#include <gtest/gtest.h>

#include "kiln/net/conn.h"
#include "kiln/net/tcp.h"
#include "net_sockets.h"
#include "tests/common/error_capture.h"

using namespace socktest;

namespace {

// A CONN whose transport is a TCP host on an ephemeral loopback port.
struct HostFixture {
  ClockScope clock;
  CONN conn{};
  TcpHost* host = nullptr;
  std::atomic<int32_t> refuse{0};
  HostFixture() {
    NETDEV_init();
    host = TCP_host(0, &conn, nullptr);
    conn.transport = host;
    conn.owner = this;
    conn.ops = &TCP_connops;
  }
  ~HostFixture() { TCP_unhost(host); }
  uint16_t port() const { return static_cast<uint16_t>(TCP_hostport(host)); }
};

int32_t refuse_newpeer(CONN* c, const NetAddress*) {
  return static_cast<HostFixture*>(c->owner)->refuse.load() ? 0 : 1;
}

// A raw client connected to the host and the device that took it over.
struct Accepted {
  NetDevice dev{};
  Inbox inbox;
  int client = -1;
  bool open = false;
  // state: the device's state block, the caller's (null: the device's own).
  Accepted(HostFixture& f, int32_t limit, void* state = nullptr) {
    client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = loopback(f.port());
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    dev.priv = state;
    dev.user = &inbox;
    dev.receive = take;
    dev.closed = note_closed;
    dev.waitabort = abort_after_5s;
    open = CONN_openlink(&dev, limit, 0, &f.conn) != 0;
    if (!open) dev.conn = &f.conn;
  }
  ~Accepted() {
    NETDEV_close(&dev);
    if (client >= 0) close(client);
  }
};

TEST(Tcp, FramesOnTheWireAndRefusesOversizePackets) {
  ClockScope clock;
  NETDEV_init();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  ASSERT_EQ(listen(listener, 2), 0);

  for (int32_t limit : {1024, 250}) {
    SCOPED_TRACE(limit);
    NetDevice dev{};
    dev.waitabort = abort_after_5s;
    dev.kind = NETKIND_TCP;
    dev.peer = NETADDR_ipv4(0x7F000001, ntohs(sa.sin_port));
    dev.linestate = -1;
    ASSERT_EQ(NETDEV_open(&dev, TCP_deviceops(), nullptr, limit, 0), 1);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    std::vector<uint8_t> packet(static_cast<size_t>(limit));
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(NETDEV_send(&dev, packet.data(), static_cast<uint32_t>(limit)), 1);
    const std::vector<uint8_t> wire = read_exact(peer, packet.size() + 2);
    ASSERT_EQ(wire.size(), packet.size() + 2);
    EXPECT_EQ(wire[0], limit >> 8);
    EXPECT_EQ(wire[1], limit & 0xFF);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), wire.begin() + 2));

    testing_support::clear_errors();
    packet.push_back(0);
    EXPECT_EQ(NETDEV_send(&dev, packet.data(), static_cast<uint32_t>(limit + 1)), 0);
    EXPECT_TRUE(testing_support::error_contains("CONN_send - PACKET TOO LONG, MAXIMUM SIZE = " +
                                                std::to_string(limit) + " (TCP)."));
    EXPECT_EQ(NETDEV_close(&dev), 1);
    EXPECT_EQ(read_exact(peer, 1, 2000).size(), 0u);  // closed by the device
    close(peer);
  }
  close(listener);
}

TEST(Tcp, HostDeliversFramesToTheDeviceThatTookTheConnection) {
  HostFixture f;
  ASSERT_NE(f.host, nullptr);
  Accepted a(f, 250);
  ASSERT_TRUE(a.open);
  EXPECT_EQ(a.dev.peer.bytes[0], 0);  // accepted addresses carry family 0
  EXPECT_EQ(a.dev.peer.bytes[4], 127);

  // Two frames, the second split across writes, then an empty one.
  const uint8_t bytes[] = {0, 3, 'a', 'b', 'c', 0, 2, 'x'};
  ASSERT_EQ(send(a.client, bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
  // The first frame delivered: the device has read the first write (one
  // segment on the loopback), so the second frame's end comes in a read of
  // its own.
  ASSERT_TRUE(wait_for([&] { return a.inbox.size() == 1; }));
  const uint8_t rest[] = {'y', 0, 0};
  ASSERT_EQ(send(a.client, rest, sizeof rest, 0), 3);
  ASSERT_TRUE(wait_for([&] { return a.inbox.size() == 3; }));
  std::lock_guard<std::mutex> h(a.inbox.lock);
  EXPECT_EQ(a.inbox.got[0], (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(a.inbox.got[1], (std::vector<uint8_t>{'x', 'y'}));
  EXPECT_TRUE(a.inbox.got[2].empty());
}

TEST(Tcp, LengthAboveTheMaximumOrPeerCloseTakesTheDeviceDown) {
  HostFixture f;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    Accepted a(f, 250);
    ASSERT_TRUE(a.open);
    if (variant == 0) {
      const uint8_t bytes[] = {0, 251};
      ASSERT_EQ(send(a.client, bytes, 2, 0), 2);
    } else {
      close(a.client);
      a.client = -1;
    }
    ASSERT_TRUE(wait_for([&] { return a.inbox.closed.load() == 1; }));
    EXPECT_EQ(a.dev.alive.load(), 0);
    EXPECT_EQ(a.inbox.size(), 0u);
  }
}

// A thread floods sends on an accepted device, whose peer reads them all,
// while it goes down: the peer sends a frame longer than the largest packet
// or hangs up (the service thread drops the device), or another thread
// closes it (the device's state is the caller's, so it outlives the close).
// The socket's number changes under the lock under which a send uses it: a
// send either goes out or is refused, and once the device is down every
// send is refused.
TEST(Tcp, SendsRacingTheDevicesDropOrCloseAreRefusedOnceItIsDown) {
  HostFixture f;
  std::vector<uint8_t> state(static_cast<size_t>(NETDEV_open(nullptr, TCP_deviceops(), nullptr, 250, 0)));
  enum Way { kTooLong, kHangUp, kClose };
  for (const Way way : {kTooLong, kHangUp, kClose}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(::testing::Message() << "way " << way << ", round " << round);
      std::fill(state.begin(), state.end(), 0);
      Accepted a(f, 250, state.data());
      ASSERT_TRUE(a.open);
      std::atomic<bool> started{false}, stop{false};
      std::thread sender([&] {
        uint8_t packet[64] = {};
        for (bool first = true; !stop.load();) {
          const bool sent = NETDEV_send(&a.dev, packet, sizeof packet) != 0;
          if (sent && first) {
            started = true;
            first = false;
          }
          ++packet[0];
        }
      });
      // The peer reads until its end closes, so the sends never fill the line.
      std::thread reader([fd = a.client] {
        uint8_t buffer[4096];
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
      });
      const bool running = wait_for([&] { return started.load(); });
      if (way == kTooLong) {
        const uint8_t bytes[] = {0, 251};
        EXPECT_EQ(send(a.client, bytes, 2, MSG_NOSIGNAL), 2);
      } else if (way == kHangUp) {
        shutdown(a.client, SHUT_RDWR);
      } else {
        EXPECT_EQ(NETDEV_close(&a.dev), 1);
      }
      EXPECT_TRUE(wait_for([&] { return a.dev.alive.load() == 0; }));
      stop = true;
      sender.join();
      reader.join();
      ASSERT_TRUE(running);
      EXPECT_EQ(a.inbox.closed.load(), way == kClose ? 0 : 1);
      const uint8_t late[2] = {1, 2};
      EXPECT_EQ(NETDEV_send(&a.dev, late, 2), 0);
    }
  }
}

TEST(Tcp, RefusedOrUnclaimedConnectionsAreClosed) {
  HostFixture f;
  f.conn.newpeer = refuse_newpeer;
  f.refuse = 1;
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = loopback(f.port());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // Refused: the host closes it without waiting for the deadline.
  const int32_t start = ms_now();
  EXPECT_EQ(read_exact(client, 1, 3000).size(), 0u);
  EXPECT_LT(ms_now() - start, 3000);
  close(client);
}

// The addresses a host announced, in order (each once).
struct Announced {
  std::mutex lock;
  std::vector<NetAddress> seen;
  std::atomic<int32_t> refuse{0};
  size_t size() {
    std::lock_guard<std::mutex> h(lock);
    return seen.size();
  }
  NetAddress at(size_t i) {
    std::lock_guard<std::mutex> h(lock);
    return seen[i];
  }
};
Announced g_announced;
int32_t note_newpeer(CONN*, const NetAddress* at) {
  std::lock_guard<std::mutex> h(g_announced.lock);
  if (g_announced.seen.empty() || std::memcmp(g_announced.seen.back().bytes, at->bytes, 16) != 0)
    g_announced.seen.push_back(*at);
  return g_announced.refuse.load() ? 0 : 1;
}

// A device opened for a connection the host announced claims that one only:
// once the host has given it up, the open fails at once (it neither waits,
// alone or with another caller waiting, nor takes the next caller's
// connection, which stays for its own device).
TEST(Tcp, ADeviceForAConnectionGivenUpFailsAtOnceAndLeavesTheNextCaller) {
  HostFixture f;
  f.conn.newpeer = note_newpeer;
  const sockaddr_in sa = loopback(f.port());
  const int first = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(first, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_TRUE(wait_for([] { return g_announced.size() == 1; }));
  g_announced.refuse = 1;  // given up: the host closes it
  EXPECT_EQ(read_exact(first, 1, 3000).size(), 0u);
  g_announced.refuse = 0;
  // With no other caller waiting either, the open fails at once: it does
  // not wait for a connection that will never come.
  {
    NetDevice alone{};
    alone.waitabort = abort_after_5s;
    alone.peer = g_announced.at(0);
    const int32_t start = ms_now();
    EXPECT_EQ(CONN_openlink(&alone, 250, 0, &f.conn), 0);
    EXPECT_LT(ms_now() - start, 2000);
  }
  const int second = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(second, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_TRUE(wait_for([] { return g_announced.size() == 2; }));

  NetDevice gone{};
  gone.waitabort = abort_after_5s;
  gone.peer = g_announced.at(0);
  const int32_t start = ms_now();
  EXPECT_EQ(CONN_openlink(&gone, 250, 0, &f.conn), 0);
  EXPECT_LT(ms_now() - start, 2000);

  Inbox inbox;
  NetDevice next{};
  next.user = &inbox;
  next.receive = take;
  next.waitabort = abort_after_5s;
  next.peer = g_announced.at(1);
  ASSERT_EQ(CONN_openlink(&next, 250, 0, &f.conn), 1);
  const uint8_t bytes[] = {0, 2, 'o', 'k'};
  ASSERT_EQ(send(second, bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
  ASSERT_TRUE(wait_for([&] { return inbox.size() == 1; }));
  EXPECT_EQ(inbox.got[0], (std::vector<uint8_t>{'o', 'k'}));
  NETDEV_close(&next);
  close(first);
  close(second);
}

TEST(Tcp, ActiveAndAcceptedDevicesCarryPacketsBothWays) {
  HostFixture f;
  NetDevice near{}, far{};
  Inbox in_near, in_far;
  near.user = &in_near;
  far.user = &in_far;
  near.receive = far.receive = take;
  near.waitabort = far.waitabort = abort_after_5s;
  near.peer = NETADDR_ipv4(0x7F000001, f.port());
  std::thread opener([&] { EXPECT_EQ(CONN_openlink(&far, 250, 0, &f.conn), 1); });
  ASSERT_EQ(CONN_openlink(&near, 250, 0, &f.conn), 1);
  opener.join();
  ASSERT_EQ(far.alive.load(), 1);
  for (uint8_t i = 0; i < 50; ++i) {
    const uint8_t packet[3] = {i, static_cast<uint8_t>(i + 1), 9};
    ASSERT_TRUE(wait_for([&] { return NETDEV_cansend(&near) == 1 && NETDEV_cansend(&far) == 1; }));
    ASSERT_EQ(NETDEV_send(&near, packet, 3), 1);
    ASSERT_EQ(NETDEV_send(&far, packet, 2), 1);
  }
  ASSERT_TRUE(wait_for([&] { return in_near.size() == 50 && in_far.size() == 50; }));
  for (uint8_t i = 0; i < 50; ++i) {
    EXPECT_EQ(in_far.got[i], (std::vector<uint8_t>{i, static_cast<uint8_t>(i + 1), 9}));
    EXPECT_EQ(in_near.got[i], (std::vector<uint8_t>{i, static_cast<uint8_t>(i + 1)}));
  }
  EXPECT_EQ(NETDEV_close(&near), 1);
  EXPECT_EQ(NETDEV_close(&far), 1);
  EXPECT_EQ(NETDEV_close(&far), 0);
}

TEST(Tcp, AddressRuleAndResolve) {
  NET_setlocaladdress("10.1.2.3");
  char text[16];
  EXPECT_EQ(NET_localaddress(text), 1);
  EXPECT_STREQ(text, "10.1.2.3");
  NET_setlocaladdress(nullptr);
  EXPECT_EQ(NET_localaddress(text), 1);
  EXPECT_NE(std::string(text), "");
  EXPECT_EQ(NET_tcpavailable(), 1);  // also on a machine whose name maps to 127.x
  NetAddress a{};
  ASSERT_EQ(TCP_resolve(nullptr, "127.0.0.1", 9400, &a), 1);
  EXPECT_EQ(std::memcmp(a.bytes, NETADDR_ipv4(0x7F000001, 9400).bytes, 20), 0);
  EXPECT_EQ(TCP_resolve(nullptr, "127.0.0.1", 70000, &a), 0);
}

TEST(Tcp, FrameReaderTable) {
  std::vector<uint8_t> full(2 + 1024, 0xAB);
  full[0] = 0x04;
  full[1] = 0x00;
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t maxpacket, want;
  } cases[] = {
      {{}, 1024, TCP_FRAMEPARTIAL},
      {{0x00}, 1024, TCP_FRAMEPARTIAL},
      {{0x00, 0x00}, 1024, 0},
      {{0x00, 0x03, 1, 2}, 1024, TCP_FRAMEPARTIAL},
      {{0x00, 0x03, 1, 2, 3, 9}, 1024, 3},  // the next frame's bytes are not this one's
      {full, 1024, 1024},
      {{0x04, 0x01}, 1024, TCP_FRAMEBAD},  // 1025: the connection is dropped
      {{0x00, 0xFB}, 250, TCP_FRAMEBAD},   // 251 on a 250 link
      {{0xFF, 0xFF}, 65535, TCP_FRAMEBAD},  // never above the stream's own maximum
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCP_frame(c.bytes.data(), c.bytes.size(), c.maxpacket), c.want) << c.bytes.size();
  uint8_t out[2 + 1024];
  EXPECT_EQ(TCP_putframe(out, full.data() + 2, 1024), 1026);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 1026), full);
  EXPECT_EQ(TCP_putframe(out, full.data(), 1025), 0);
}

}  // namespace
