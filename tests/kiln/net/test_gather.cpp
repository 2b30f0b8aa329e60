// tsan: server gathering on the network core's threads; the line table's and
// the open list's locks (datagram links going down on the receive thread and
// the device poll at once).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiln/net/dgram.h"
#include "kiln/net/gather.h"
#include "kiln/net/packet.h"
#include "kiln/net/tcp.h"
#include "net_sockets.h"

using namespace socktest;

namespace {

const NetGuid kSession = NETGUID_make(0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8});

struct Joins {
  std::atomic<int32_t> calls{0};
  std::atomic<int32_t> refuse{0};
};
Joins g_joins;
int32_t on_join(CONN*, const NetPeerInfo*) {
  g_joins.calls++;
  return g_joins.refuse.load() ? 0 : 1;
}

// A gathering host or client on an ephemeral UDP port of this machine.
struct Node {
  CONN conn{};
  explicit Node(const char* name = "node") {
    EXPECT_NE(UDP_register("UDP"), nullptr);
    EXPECT_EQ(CONN_open(&conn, nullptr, &kSession, &NETGUID_UDP, 0, name, name), 250);
  }
  ~Node() { CONN_close(&conn); }
  NetAddress address() const { return NETADDR_ipv4(0x7F000001, static_cast<uint16_t>(CONN_localport(const_cast<CONN*>(&conn)))); }
};

struct GatherTest : ::testing::Test {
  ClockScope clock;
  std::unique_ptr<Node> host;
  void SetUp() override {
    CONNgatherretry.store(20);
    g_joins.calls = 0;
    g_joins.refuse = 0;
    host = std::make_unique<Node>("host");
  }
  void serve(uint32_t limit, const char* password = nullptr) {
    NetGameDesc d{};
    std::strcpy(d.name, "Harbour run");
    d.playerlimit = limit;
    ASSERT_EQ(CONN_createserver(&host->conn, &d, password, on_join), 1);
  }
};

NetGameDesc g_found{};
std::atomic<int32_t> g_foundcount{0};
void on_found(CONN*, const NetAddress*, const NetGameDesc* d) {
  g_found = *d;
  g_foundcount++;
}

TEST(Gather, GameIdText) {
  char id[GATHER_GAMEIDBYTES];
  GATHER_gameid(&kSession, id);
  EXPECT_STREQ(id, "BMGAME:11223344.55667788.01020304.05060708");
  EXPECT_EQ(std::strlen(id), 42u);
}

TEST_F(GatherTest, FindOnTheLoopbackBroadcastListsTheHostUnlessClosed) {
  serve(8);
  Node client("client");
  ASSERT_TRUE(DGRAM_setbroadcast("127.255.255.255", CONN_localport(&host->conn)));
  g_foundcount = 0;
  EXPECT_EQ(CONN_findgames(&client.conn, on_found, 500, 0), 1);
  EXPECT_GE(g_foundcount.load(), 1);
  EXPECT_STREQ(g_found.name, "Harbour run");
  EXPECT_EQ(g_found.playerlimit, 8u);

  // Closed: 'w' gets no answer, 'r' still does.
  ASSERT_EQ(CONN_closeserver(&host->conn, 0), 1);
  g_foundcount = 0;
  CONN_findgames(&client.conn, on_found, 300, 0);
  EXPECT_EQ(g_foundcount.load(), 0);
  NetGameDesc info{};
  const NetAddress at = host->address();
  EXPECT_EQ(CONN_gameinfo(&client.conn, &at, &info), 1);
  EXPECT_STREQ(info.name, "Harbour run");
  DGRAM_setbroadcast("255.255.255.255", 0);
}

TEST_F(GatherTest, NinthJoinAtLimitNineIsFullAndRepeatedJoinsKeepTheirSlot) {
  serve(9);
  std::vector<std::unique_ptr<Node>> clients;
  const NetAddress at = host->address();
  for (int i = 0; i < 9; ++i) {
    clients.push_back(std::make_unique<Node>("c"));
    const int32_t status = CONN_join(&clients.back()->conn, &at, nullptr);
    EXPECT_EQ(status, i < 8 ? GATHER_JOINED : GATHER_FULL) << i;
  }
  EXPECT_EQ(GATHER_slotmask(&host->conn), 0xFFu);
  EXPECT_EQ(g_joins.calls.load(), 8);
  // The first joiner forgets it joined and asks again: same slot, no new call.
  clients[0]->conn.serveralive = 0;
  EXPECT_EQ(CONN_join(&clients[0]->conn, &at, nullptr), GATHER_JOINED);
  EXPECT_EQ(g_joins.calls.load(), 8);
  EXPECT_EQ(GATHER_slotmask(&host->conn), 0xFFu);
  // Leaving frees the slot on the host.
  CONN_leave(&clients[3]->conn);
  ASSERT_TRUE(wait_for([&] { return GATHER_slotmask(&host->conn) == 0xF7u; }));
}

std::vector<std::string> g_listed;
void on_player(CONN*, const NetPeerInfo* peer) { g_listed.emplace_back(peer->longname); }

TEST_F(GatherTest, PlayerListsNeverHandOutWhatFollowsTheIdentity) {
  serve(4);
  const NetAddress at = host->address();
  Node signedOn("c77~account-password");
  ASSERT_EQ(CONN_join(&signedOn.conn, &at, nullptr), GATHER_JOINED);
  Node asker("asker");
  g_listed.clear();
  EXPECT_GE(CONN_listplayers(&asker.conn, &at, on_player), 1);
  ASSERT_FALSE(g_listed.empty());
  bool sawPlayer = false;
  for (const std::string& name : g_listed) {
    EXPECT_EQ(name.find("password"), std::string::npos) << name;
    sawPlayer = sawPlayer || name == "c77";
  }
  EXPECT_TRUE(sawPlayer);
}

TEST_F(GatherTest, PasswordsAndRefusals) {
  serve(4, "0123456789abcdefXY");
  const NetAddress at = host->address();
  Node a("a"), b("b"), c("c");
  EXPECT_EQ(CONN_join(&a.conn, &at, "wrong"), GATHER_BADPASSWORD);
  EXPECT_EQ(CONN_join(&a.conn, &at, nullptr), GATHER_BADPASSWORD);
  EXPECT_EQ(CONN_join(&b.conn, &at, "0123456789abcdefZZ"), GATHER_JOINED);  // 16 characters compared
  g_joins.refuse = 1;
  EXPECT_EQ(CONN_join(&c.conn, &at, "0123456789abcdef"), GATHER_REFUSED);
  EXPECT_EQ(GATHER_slotmask(&host->conn), 1u);
}

void send_raw(int fd, uint16_t port, uint8_t type, const uint8_t* data, size_t n) {
  std::vector<uint8_t> d{type};
  d.insert(d.end(), data, data + n);
  sockaddr_in to = loopback(port);
  sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::vector<uint8_t> recv_raw(int fd, int32_t ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return {};
  uint8_t buf[400];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::vector<uint8_t>(buf, buf + n) : std::vector<uint8_t>{};
}

// Sends a line request from the raw socket to the port until the answer
// '!' (no peers taken) comes back, within about 10 s: the receiver handles
// one source's datagrams in order, so everything sent before the request
// that got through has been handled.  Other datagrams are skipped.
bool handled_so_far(int fd, uint16_t port) {
  for (int tries = 0; tries < 50; ++tries) {
    send_raw(fd, port, 'q', nullptr, 0);
    for (std::vector<uint8_t> m = recv_raw(fd, 200); !m.empty(); m = recv_raw(fd, 200))
      if (m[0] == '!') return true;
  }
  return false;
}

int raw_socket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = loopback(0);
  socklen_t len = sizeof sa;
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

TEST_F(GatherTest, SlotsKeepTheSourceAddressAndSilentOnesAreFreedAfter451Runs) {
  serve(4);
  uint16_t rp = 0;
  const int raw = raw_socket(&rp);
  const uint16_t hp = static_cast<uint16_t>(CONN_localport(&host->conn));
  uint8_t j[GATHER_JOINBYTES] = {0, 0, 0, 7};  // the joiner's own address stays 0.0.0.0
  send_raw(raw, hp, 'j', j, sizeof j);
  const std::vector<uint8_t> answer = recv_raw(raw);
  ASSERT_EQ(answer.size(), 1u + GATHER_ANSWERBYTES);
  EXPECT_EQ(answer[0], 'a');
  EXPECT_EQ(answer[4], 7);  // request id copied
  EXPECT_EQ(answer[28], 1);  // joined
  // A repeated join from the same source keeps its slot.
  send_raw(raw, hp, 'j', j, sizeof j);
  EXPECT_EQ(recv_raw(raw)[28], 1);
  EXPECT_EQ(GATHER_slotmask(&host->conn), 1u);
  EXPECT_EQ(g_joins.calls.load(), 1);

  for (int run = 0; run < 450; ++run) GATHER_tick();
  EXPECT_EQ(GATHER_slotmask(&host->conn), 1u);
  GATHER_tick();
  EXPECT_EQ(GATHER_slotmask(&host->conn), 0u);
  // The keep-alives of the rounds reached the source address.
  const std::vector<uint8_t> ka = recv_raw(raw, 500);
  ASSERT_EQ(ka.size(), 1u);
  EXPECT_EQ(ka[0], '*');
  close(raw);
}

TEST_F(GatherTest, RemovalOnlyFromTheJoinedServer) {
  serve(4);
  Node client("client");
  const NetAddress at = host->address();
  ASSERT_EQ(CONN_join(&client.conn, &at, nullptr), GATHER_JOINED);
  uint16_t rp = 0;
  const int raw = raw_socket(&rp);
  const uint16_t cp = static_cast<uint16_t>(CONN_localport(&client.conn));
  send_raw(raw, cp, 'K', nullptr, 0);
  send_raw(raw, cp, 'b', nullptr, 0);
  ASSERT_TRUE(handled_so_far(raw, cp));
  EXPECT_NE(__atomic_load_n(&client.conn.serveralive, __ATOMIC_ACQUIRE), 0);
  // The host's own removal is obeyed.
  const NetAddress seen = client.address();  // the source the host saw
  EXPECT_EQ(NET_killplayer(&host->conn, &seen), 0);
  EXPECT_EQ(GATHER_slotmask(&host->conn), 0u);
  ASSERT_TRUE(wait_for([&] { return __atomic_load_n(&client.conn.serveralive, __ATOMIC_ACQUIRE) == 0; }));
  close(raw);
}

TEST_F(GatherTest, HostileDatagramsLeaveTheHostAsItWas) {
  serve(4);
  Node client("client");
  const NetAddress at = host->address();
  ASSERT_EQ(CONN_join(&client.conn, &at, nullptr), GATHER_JOINED);
  uint16_t rp = 0;
  const int raw = raw_socket(&rp);
  const uint16_t hp = static_cast<uint16_t>(CONN_localport(&host->conn));
  const int64_t ignored = GATHER_ignoredcount();
  uint32_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    uint8_t d[300];
    seed = seed * 1103515245 + 12345;
    const size_t n = seed >> 16 & 0xFF;
    for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    const uint8_t types[] = {'w', 'r', 'd', 'g', 'p', '?', '*', 'b', 'K', '<', '=', '!', 'a', 'x'};
    send_raw(raw, hp, types[i % sizeof types], d, n);
  }
  ASSERT_TRUE(handled_so_far(raw, hp));
  EXPECT_EQ(GATHER_slotmask(&host->conn), 1u);
  // Unknown types, short messages and stray link frames are counted.
  EXPECT_GT(GATHER_ignoredcount(), ignored);
  close(raw);
}

struct Pump {
  std::atomic<bool> stop{false};
  std::thread thread{[this] {
    while (!stop.load()) {
      NETDEV_pollall();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }};
  ~Pump() {
    stop = true;
    thread.join();
  }
};

TEST_F(GatherTest, LineRequestsComeFirstAndARefusalTakesTheDeviceDown) {
  Pump pump;
  uint16_t rp = 0;
  const int raw = raw_socket(&rp);
  NetDevice dev{};
  dev.waitabort = abort_after_5s;
  dev.peer = NETADDR_ipv4(0x7F000001, rp);
  std::atomic<int32_t> opened{-1};
  std::thread opener([&] { opened = CONN_openlink(&dev, 250, 0x8004, &host->conn); });
  const std::vector<uint8_t> first = recv_raw(raw);
  const std::vector<uint8_t> second = recv_raw(raw);
  ASSERT_EQ(first, (std::vector<uint8_t>{'q'}));
  ASSERT_GE(second.size(), 7u);
  EXPECT_EQ(second[0], 0x3D);
  EXPECT_EQ(second[5], 0);  // the link-layer frame's zero byte after two 16-bit fields
  EXPECT_EQ(GATHER_linecount(), 1);
  send_raw(raw, static_cast<uint16_t>(CONN_localport(&host->conn)), '!', nullptr, 0);
  opener.join();
  EXPECT_EQ(opened.load(), 0);
  EXPECT_EQ(dev.alive.load(), 0);
  NETDEV_close(&dev);
  EXPECT_EQ(GATHER_linecount(), 0);
  close(raw);
}

// Links whose far ends (raw sockets) send a close frame go down on the
// datagram receive thread, which holds the line table's lock, while the
// device poll, which holds the open list's lock, times the silent ones out:
// neither thread may wait for the other's lock.
struct DownCount {
  std::atomic<int32_t> closed{0};
  std::atomic<int32_t> byreceiver{0};  // closed on a thread other than the poll's
  std::thread::id poller;
};
DownCount g_down;
void count_down(NetDevice*) {
  g_down.closed++;
  if (std::this_thread::get_id() != g_down.poller) g_down.byreceiver++;
}

std::vector<uint8_t> link_frame(int32_t length) {
  uint8_t f[8];
  const int32_t n = UNRELY_frame(f, length, nullptr);
  return std::vector<uint8_t>(f, f + n);
}

TEST_F(GatherTest, LinksClosedByTheirPeersWhileThePollTimesOthersOutNeverDeadlock) {
  constexpr int kLinks = 24;  // the first half are closed by their peers, the rest go silent
  constexpr int kRounds = 30;
  const int32_t oldtimeout = CONNpackettimeout.exchange(2);
  const uint16_t hp = static_cast<uint16_t>(CONN_localport(&host->conn));
  const std::vector<uint8_t> keepalive = link_frame(0);
  const std::vector<uint8_t> closing = link_frame(255);
  g_down.closed = 0;
  g_down.byreceiver = 0;

  // The poll stays off while links open (a link just heard has two polls
  // left), and comes on at once for the links to go down.
  std::atomic<bool> stop{false}, polling{false}, idle{false};
  std::thread poller([&] {
    while (!stop.load()) {
      idle = !polling.load();
      if (!idle.load()) NETDEV_pollall();
      std::this_thread::yield();
    }
  });
  g_down.poller = poller.get_id();
  // Each round's far ends are new sockets (a close frame still on its way
  // from an earlier round's peer must not meet a new link); the last
  // round's stay open meanwhile, so their ports are not handed out again.
  std::vector<int> raw, last;
  struct Ending {
    std::function<void()> run;
    ~Ending() { run(); }
  } ending{[&] {
    stop = true;
    poller.join();
    for (int fd : raw) close(fd);
    for (int fd : last) close(fd);
    CONNpackettimeout.store(oldtimeout);
  }};

  for (int round = 0; round < kRounds; ++round) {
    for (int fd : last) close(fd);
    last = raw;
    raw.assign(kLinks, -1);
    std::vector<uint16_t> rp(kLinks);
    for (int i = 0; i < kLinks; ++i) raw[i] = raw_socket(&rp[i]);
    // The far ends send keep-alive frames until their link is open.
    std::unique_ptr<std::atomic<bool>[]> opened(new std::atomic<bool>[kLinks]);
    for (int i = 0; i < kLinks; ++i) opened[i] = false;
    std::atomic<bool> allopen{false};
    std::thread answerer([&] {
      std::vector<pollfd> fds(kLinks);
      for (int i = 0; i < kLinks; ++i) fds[i] = {raw[i], POLLIN, 0};
      while (!allopen.load()) {
        for (int i = 0; i < kLinks; ++i)
          if (!opened[i].load()) send_raw(raw[i], hp, '=', keepalive.data(), keepalive.size());
        poll(fds.data(), fds.size(), 2);
        for (int i = 0; i < kLinks; ++i) {
          uint8_t buf[400];
          while (recv(raw[i], buf, sizeof buf, MSG_DONTWAIT) > 0) {}
        }
      }
    });
    std::unique_ptr<NetDevice[]> dev(new NetDevice[kLinks]());
    std::vector<std::thread> openers;
    std::atomic<int32_t> failed{0};
    polling = false;
    ASSERT_TRUE(wait_for([&] { return idle.load(); }));
    for (int i = 0; i < kLinks; ++i) {
      dev[i].waitabort = abort_after_5s;
      dev[i].closed = count_down;
      dev[i].peer = NETADDR_ipv4(0x7F000001, rp[i]);
      openers.emplace_back([&, i] {
        if (CONN_openlink(&dev[i], 250, 0, &host->conn) != 1) failed++;
        opened[i] = true;
      });
    }
    for (std::thread& t : openers) t.join();
    allopen = true;
    answerer.join();
    if (failed.load() != 0) {
      for (int i = 0; i < kLinks; ++i) NETDEV_close(&dev[i]);
      FAIL() << failed.load() << " links did not open in round " << round;
    }
    // Every line is in the line table, whose lock the receive thread takes
    // before it reads a device (the open's last words come before it).
    EXPECT_EQ(GATHER_linecount(), kLinks);
    // Close frames from the first half, then every link times out in two
    // polls.
    for (int i = 0; i < kLinks / 2; ++i) send_raw(raw[i], hp, '=', closing.data(), closing.size());
    polling = true;
    const bool down = wait_for([&] {
      for (int i = 0; i < kLinks; ++i)
        if (!NETDEV_onlist(NETDEV_closedlist(), &dev[i])) return false;
      return true;
    });
    if (!down) {
      // The poll and the receive thread wait for each other: nothing here
      // can end them.
      std::fprintf(stderr, "DEADLOCK: links still going down after a minute (round %d)\n", round);
      std::fflush(nullptr);
      std::_Exit(1);
    }
    for (int i = 0; i < kLinks; ++i) EXPECT_EQ(NETDEV_close(&dev[i]), 1);
  }
  EXPECT_EQ(GATHER_linecount(), 0);
  EXPECT_EQ(g_down.closed.load(), kLinks * kRounds);
  // Some links went down on the receive thread, by their peer's close frame.
  EXPECT_GT(g_down.byreceiver.load(), 0);
}

}  // namespace
