// tsan: the connection manager's threads and its event queue.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/gather.h"
#include "kiln/net/llpacket.h"
#include "kiln/net/modem.h"
#include "kiln/net/tcp.h"
#include "net_sockets.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/udpshim.h"

using namespace socktest;

namespace {

const NetGuid kSession = NETGUID_make(0xCAFE0001, 0x1, 0x2, {9, 8, 7, 6, 5, 4, 3, 2});

// Holds the host's thread, once a test has used it: the game's answer to a
// same-machine player's ask waits until the gate opens (the player is then
// refused, and its events are not recorded).  Meanwhile the thread takes
// nothing from its mailbox and decides no join.
struct HostGate {
  std::mutex m;
  std::condition_variable cv;
  bool used = false;
  int32_t held = 0, opened = 0;  // asks held so far; asks let go
  // True for a same-machine player's event while the gate is in use.
  bool holds(const NetPeerInfo* player, int32_t code) {
    std::unique_lock<std::mutex> l(m);
    if (!used || !player || !CONMAN_islocalplayer(player)) return false;
    if (code == CONMAN_ASKJOIN) {
      const int32_t mine = ++held;
      cv.notify_all();
      cv.wait_for(l, std::chrono::seconds(120), [&] { return opened >= mine; });
    }
    return true;
  }
  void use() {
    std::lock_guard<std::mutex> l(m);
    used = true;
  }
  // Waits (bounded) until the host's thread is held for the nth time.
  bool wait_held(int32_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::milliseconds(kLeastWaitMs), [&] { return held >= n; });
  }
  void open_all() {
    std::lock_guard<std::mutex> l(m);
    opened = INT_MAX;
    cv.notify_all();
  }
  void open() {
    std::lock_guard<std::mutex> l(m);
    opened = held;
    cv.notify_all();
  }
};

struct Recorder {
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> events;  // code, reason
  std::vector<std::vector<uint8_t>> data;
  std::vector<NetAddress> found;
  const NetPeerInfo* player = nullptr;
  std::atomic<int32_t> refuse{0};
  std::atomic<int32_t> greet{0};  // a host sends {7, 7} from its join event
  // The player kept is one that asked with a name (a TCP caller's name comes
  // with its hello, after its ask).
  std::atomic<bool> namedOnly{false};
  HostGate gate;  // a host's
  bool has(int32_t code, int32_t reason = -1) {
    std::lock_guard<std::mutex> h(lock);
    for (auto& e : events)
      if (e.first == code && (reason < 0 || e.second == reason)) return true;
    return false;
  }
  size_t datacount() {
    std::lock_guard<std::mutex> h(lock);
    return data.size();
  }
  std::vector<std::vector<uint8_t>> copy() {
    std::lock_guard<std::mutex> h(lock);
    return data;
  }
};

int32_t record(Recorder* r, const NetPeerInfo* player, const ConmanEvent* e) {
  std::lock_guard<std::mutex> h(r->lock);
  int32_t reason = 0;
  if (e->code == CONMAN_CONNECTFAILED || e->code == CONMAN_JOINFAILED) std::memcpy(&reason, e->bytes, 4);
  r->events.emplace_back(e->code, reason);
  if (e->code == CONMAN_DATA) {
    const uint8_t* p = static_cast<const uint8_t*>(e->data);
    r->data.emplace_back(p, p + e->length);
  }
  if (e->code == CONMAN_FOUND) {
    NetAddress at{};
    std::memcpy(at.bytes, e->bytes, 20);
    r->found.push_back(at);
  }
  if (e->code == CONMAN_JOINED && r->greet.load()) {
    const uint8_t hello[2] = {7, 7};
    CONMAN_sendplayer(nullptr, player, hello, 2);
  }
  if (e->code == CONMAN_ASKJOIN) {
    if (!r->namedOnly.load() || player->longname[0]) r->player = player;
    return r->refuse.load() ? 0 : 1;
  }
  return 1;
}

int32_t host_events(void* record_, const NetPeerInfo* player, const ConmanEvent* e) {
  Recorder* r = static_cast<Recorder*>(CONMAN_hostuser(static_cast<ConmanHost*>(record_)));
  if (r->gate.holds(player, e->code)) return 0;
  return record(r, player, e);
}
int32_t client_events(void* record_, const NetPeerInfo* player, const ConmanEvent* e) {
  return record(static_cast<Recorder*>(CONMAN_clientuser(static_cast<ConmanClient*>(record_))), player, e);
}

// Whether this process listens on the TCP port.  The host's TCP listener
// takes its datagram port's number, which another program may hold for TCP
// (programs run side by side): the host then has no TCP listener, and a
// connection to the port reaches that program.
bool listening_here(int32_t port) {
  std::set<std::string> mine;  // this process's sockets, "socket:[inode]"
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char link[64] = {};
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      if (readlink(path.c_str(), link, sizeof link - 1) > 0) mine.insert(link);
    }
    closedir(d);
  }
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  std::ifstream in("/proc/self/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream is(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    is >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want &&
        mine.count("socket:[" + inode + "]"))
      return true;
  }
  return false;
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

struct ConmanTest : ::testing::Test {
  ClockScope clock;
  Pump pump;
  Recorder hostrec, clientrec;
  ConmanHost* host = nullptr;
  ConmanClient* client = nullptr;
  void SetUp() override {
    CONNgatherretry.store(50);
    ASSERT_NE(UDP_register("UDP"), nullptr);
  }
  void TearDown() override {
    hostrec.gate.open_all();
    CONMAN_clientdestroy(client);
    CONMAN_hostdestroy(host);
    // Destroying the records closes every link they had.
    EXPECT_TRUE(wait_for([] { return NETDEV_pollcount() == 0 && QUEUE_count(NETDEV_closedlist()) == 0; }, 2000))
        << NETDEV_pollcount() << " polled, " << QUEUE_count(NETDEV_closedlist()) << " closed";
  }
  void start(const char* password, const NetGuid* hostkind = &NETGUID_UDP, const NetGuid* clientkind = &NETGUID_UDP) {
    NetGameDesc d{};
    std::strcpy(d.name, "Dockside");
    d.playerlimit = 4;
    host = CONMAN_hostcreate(host_events, hostkind, &kSession, &d, &hostrec, 0, password);
    ASSERT_NE(host, nullptr);
    NetPeerInfo self{};
    std::strcpy(self.longname, "Driver One");
    std::strcpy(self.shortname, "one");
    client = CONMAN_clientcreate(client_events, clientkind, &kSession, &self, &clientrec, 0);
    ASSERT_NE(client, nullptr);
  }
  // start(), with a host whose TCP listener is this process's: the tests
  // that play TCP callers with their own sockets reach the host there.
  void start_listening(const char* password) {
    start(password);
    for (int attempt = 0; attempt < 20 && !listening_here(CONMAN_hostport(host)); ++attempt) {
      CONMAN_clientdestroy(client);
      CONMAN_hostdestroy(host);
      start(password);
    }
    ASSERT_TRUE(listening_here(CONMAN_hostport(host)));
  }
  // Game data each way, in order (first bytes 0..count-1 stay game bytes).
  void exchange(uint8_t count) {
    const size_t h0 = hostrec.datacount(), c0 = clientrec.datacount();
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t a[2] = {i, 1}, b[2] = {i, 2};
      ASSERT_TRUE(wait_for([&] { return CONMAN_send(client, a, 2) != 0; }));
      ASSERT_TRUE(wait_for([&] { return CONMAN_sendplayer(host, hostrec.player, b, 2) != 0; }));
    }
    ASSERT_TRUE(wait_for([&] { return hostrec.datacount() == h0 + count && clientrec.datacount() == c0 + count; }));
    // Copies taken under the recorders' locks: more data may still come.
    const auto hd = hostrec.copy(), cd = clientrec.copy();
    for (uint8_t i = 0; i < count; ++i) {
      EXPECT_EQ(hd[h0 + i], (std::vector<uint8_t>{i, 1}));
      EXPECT_EQ(cd[c0 + i], (std::vector<uint8_t>{i, 2}));
    }
  }
  int32_t count(Recorder& r, int32_t code) {
    std::lock_guard<std::mutex> h(r.lock);
    int32_t n = 0;
    for (auto& e : r.events) n += e.first == code;
    return n;
  }
  // Connects the client and waits (bounded) until both sides report the join.
  ::testing::AssertionResult connect_to(const NetAddress& at, int32_t timelimit, int32_t ms) {
    if (CONMAN_connect(client, &at, timelimit, nullptr) != 1) return ::testing::AssertionFailure() << "not posted";
    if (!wait_for([&] { return clientrec.has(CONMAN_CONNECTED) || clientrec.has(CONMAN_CONNECTFAILED); }, ms) ||
        !clientrec.has(CONMAN_CONNECTED))
      return ::testing::AssertionFailure() << "client not connected";
    if (!wait_for([&] { return hostrec.has(CONMAN_JOINED); })) return ::testing::AssertionFailure() << "no join";
    return ::testing::AssertionSuccess();
  }
  NetAddress host_address() const { return NETADDR_ipv4(0x7F000001, static_cast<uint16_t>(CONMAN_hostport(host))); }
};

TEST(Conman, HelloAndPasswordRule) {
  NetPeerInfo self{};
  std::strcpy(self.longname, "Ann");
  std::strcpy(self.shortname, "a");
  uint8_t m[96];
  const int32_t n = CONMAN_hello("pw", &self, m, sizeof m);
  EXPECT_EQ(std::vector<uint8_t>(m, m + n),
            (std::vector<uint8_t>{0xFF, 'p', 'w', 0, 'A', 'n', 'n', 0, 'a', 0}));
  NetPeerInfo out{};
  int32_t matched = -1;
  ASSERT_EQ(CONMAN_parsehello(m, n, "pw", &out, &matched), 1);
  EXPECT_EQ(matched, 1);
  EXPECT_STREQ(out.longname, "Ann");
  EXPECT_STREQ(out.shortname, "a");
  struct Case {
    std::vector<uint8_t> hello;
    const char* password;
    int32_t ok, matched;
  } cases[] = {
      {{0xFF, 0}, "", 1, 1},               // empty password
      {{0xFF, 0}, "pw", 1, 0},             // a 1-byte hello does not pass a password
      {{0xFF, 'p', 0}, "pw", 1, 0},        // a prefix is not the password
      {{0xFF, 'p', 'w', 'x', 0}, "pw", 1, 0},
      {{0xFF, 'p', 'w'}, "pw", 0, 0},      // unterminated
      {{0xFE, 0}, "", 0, 0},
  };
  for (const Case& c : cases) {
    matched = 0;
    EXPECT_EQ(CONMAN_parsehello(c.hello.data(), static_cast<int32_t>(c.hello.size()), c.password, &out, &matched),
              c.ok);
    if (c.ok) {
      EXPECT_EQ(matched, c.matched);
    }
  }
}

TEST(Conman, BackOff) {
  const int32_t want[] = {2, 4, 8, 16, 32, 60, 60, 60};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(CONMAN_backoff(i + 1), want[i]);
}

TEST_F(ConmanTest, ClientConnectsOverUdpAndDataFlowsBothWaysInOrder) {
  start("");
  const NetAddress at = host_address();
  ASSERT_TRUE(connect_to(at, 0, 15000));
  EXPECT_TRUE(hostrec.has(CONMAN_ASKJOIN));
  EXPECT_STREQ(hostrec.player->longname, "Driver One");
  // The far end's manager would take a message starting above 200: the sends refuse it.
  testing_support::clear_errors();
  const uint8_t own[2] = {201, 0};
  EXPECT_EQ(CONMAN_send(client, own, 2), 0);
  EXPECT_EQ(CONMAN_sendfast(client, own, 2), 0);
  EXPECT_EQ(CONMAN_sendplayer(host, hostrec.player, own, 2), 0);
  EXPECT_EQ(CONMAN_sendplayerfast(host, hostrec.player, own, 2), 0);
  EXPECT_TRUE(testing_support::error_contains("CONMAN_send - message starts with byte 201"));
  EXPECT_TRUE(testing_support::error_contains("CONMAN_sendplayerfast - message starts with byte 201"));
  for (uint8_t i = 0; i <= 100; ++i) {  // 200 itself is game data
    const uint8_t a[2] = {static_cast<uint8_t>(2 * i), 1}, b[2] = {static_cast<uint8_t>(2 * i), 2};
    ASSERT_TRUE(wait_for([&] { return CONMAN_send(client, a, 2) != 0; }));
    ASSERT_TRUE(wait_for([&] { return CONMAN_sendplayer(host, hostrec.player, b, 2) != 0; }));
  }
  ASSERT_TRUE(wait_for([&] { return hostrec.datacount() == 101 && clientrec.datacount() == 101; }));
  for (uint8_t i = 0; i <= 100; ++i) {
    EXPECT_EQ(hostrec.data[i], (std::vector<uint8_t>{static_cast<uint8_t>(2 * i), 1}));
    EXPECT_EQ(clientrec.data[i], (std::vector<uint8_t>{static_cast<uint8_t>(2 * i), 2}));
  }
}

// What the host sends the moment the client joins (right behind its yes)
// reaches the client though nothing follows it.
TEST_F(ConmanTest, DataRightBehindTheHostsYesArrivesWithNothingAfterIt) {
  start(nullptr);
  hostrec.greet = 1;
  ASSERT_TRUE(connect_to(host_address(), 5 * NET_rate(), 5000));
  ASSERT_TRUE(wait_for([&] { return clientrec.datacount() == 1; }, 3000));
  EXPECT_EQ(clientrec.data[0], (std::vector<uint8_t>{7, 7}));
}

TEST_F(ConmanTest, WrongPasswordIsRefusedOnBothSides) {
  start("secret");
  const NetAddress at = host_address();
  ASSERT_EQ(CONMAN_connect(client, &at, 0, "wrong"), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTFAILED); }, 15000)) << TAPI_linestatus();
  EXPECT_TRUE(clientrec.has(CONMAN_CONNECTFAILED, CONMAN_R_PASSWORD)) << clientrec.events.back().second;
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINFAILED); }));
  EXPECT_TRUE(hostrec.has(CONMAN_JOINFAILED, CONMAN_J_PASSWORD));
  EXPECT_FALSE(hostrec.has(CONMAN_JOINED));
}

TEST_F(ConmanTest, FindAndGameInfoReportTheHost) {
  start("");
  ASSERT_TRUE(DGRAM_setbroadcast("127.255.255.255", CONMAN_hostport(host)));
  ASSERT_EQ(CONMAN_findgames(client, 300), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_FINDDONE); }));
  EXPECT_TRUE(clientrec.has(CONMAN_FOUND));
  DGRAM_setbroadcast("255.255.255.255", 0);
}

TEST_F(ConmanTest, PacketsEachWayInOrderThroughALossyRelay) {
  const int kPackets = 500;
  // The network session's setting: 15 s of ticks without a valid frame.
  const int32_t oldtimeout = CONNpackettimeout.exchange(15 * 1000);
  start("");
  tools::UdpShimConfig config;
  config.target = static_cast<uint16_t>(CONMAN_hostport(host));
  config.seed = 40;
  config.droppercent = 10;
  config.duppercent = 5;
  config.reorderpercent = 5;
  tools::UdpShim shim(config);
  ASSERT_TRUE(shim.ok());
  const NetAddress at = NETADDR_ipv4(0x7F000001, shim.port());
  ASSERT_TRUE(connect_to(at, 0, 20000));
  for (int i = 0; i < kPackets; ++i) {
    // Game data starts with a byte of at most 200; the count follows.
    const uint8_t a[3] = {1, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    const uint8_t b[3] = {2, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    ASSERT_TRUE(wait_for([&] { return CONMAN_send(client, a, 3) != 0; }, 20000)) << i;
    ASSERT_TRUE(wait_for([&] { return CONMAN_sendplayer(host, hostrec.player, b, 3) != 0; }, 20000)) << i;
  }
  ASSERT_TRUE(wait_for([&] { return hostrec.datacount() == kPackets && clientrec.datacount() == kPackets; }, 8000))
      << hostrec.datacount() << " " << clientrec.datacount() << " host events " << [&] {
           std::string t;
           for (auto& e : hostrec.events) if (e.first != CONMAN_DATA) t += std::to_string(e.first) + " ";
           t += "client events ";
           for (NetDevice* d : {CONMAN_device(client), CONMAN_playerdevice(hostrec.player)}) {
             const LLPacketStats st = LLPACKET_stats(d);
             t += " [filled " + std::to_string(st.filled) + " dropped " + std::to_string(st.dropped) + " rtx " +
                  std::to_string(st.retransmissions) + " delivered " + std::to_string(st.delivered) + " timeout " +
                  std::to_string(st.timeout) + "]";
           }
           for (auto& e : clientrec.events) if (e.first != CONMAN_DATA) t += std::to_string(e.first) + " ";
           return t;
         }();
  for (int i = 0; i < kPackets; ++i) {
    EXPECT_EQ(hostrec.data[i], (std::vector<uint8_t>{1, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
    EXPECT_EQ(clientrec.data[i], (std::vector<uint8_t>{2, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
  }
  EXPECT_GT(shim.dropped(), 0);
  CONNpackettimeout.store(oldtimeout);
}

// A client's link outlives the packet timeout by its allowance of the
// host's silence, counted from the host's last game data: a host silent
// for less is waited for and goes on with the link; one silent for longer
// is timed out, not before the allowance.
TEST_F(ConmanTest, TheClientsLinkWaitsForASilentHostThroughItsAllowance) {
  const int32_t oldtimeout = CONNpackettimeout.exchange(NET_rate());  // a second
  start("");
  tools::UdpShimConfig config;
  config.target = static_cast<uint16_t>(CONMAN_hostport(host));
  tools::UdpShim shim(config);
  ASSERT_TRUE(shim.ok());
  ASSERT_TRUE(connect_to(NETADDR_ipv4(0x7F000001, shim.port()), 0, 20000));
  ASSERT_NO_FATAL_FAILURE(exchange(4));
  CONMAN_setsilence(client, 4 * NET_rate());
  // The host falls silent for twice the packet timeout; the client's
  // controls still reach it (as a joiner's do a stalled host).
  auto silentFor = [&](int32_t ms) {
    shim.set_silent(true);
    const int32_t end = ms_now() + ms;
    const uint8_t control[2] = {5, 5};
    while (ms_now() - end < 0 && !clientrec.has(CONMAN_TIMEDOUT)) {
      CONMAN_sendfast(client, control, 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    shim.set_silent(false);
  };
  silentFor(2000);
  EXPECT_FALSE(clientrec.has(CONMAN_TIMEDOUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_NO_FATAL_FAILURE(exchange(4));
  const int32_t from = ms_now();
  silentFor(60000);
  EXPECT_TRUE(clientrec.has(CONMAN_TIMEDOUT));
  EXPECT_GE(ms_now() - from, 3500);
  EXPECT_LT(ms_now() - from, 30000);
  CONNpackettimeout.store(oldtimeout);
}

const NetGuid* const kModem = reinterpret_cast<const NetGuid*>(CONMAN_MODEM);
const NetGuid* const kLocal = reinterpret_cast<const NetGuid*>(CONMAN_LOCAL);

std::string channel_name() {
  static std::atomic<int32_t> serial{0};
  return "cmtest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// The host's own player reaches it over the same-machine link: no password
// is asked, the player is the local one, data flows both ways, and a
// client whose link closed can link again.
void same_machine_round(ConmanTest& t, const NetGuid* hostkind) {
  t.start("secret", hostkind, kLocal);
  const NetAddress at{};
  EXPECT_EQ(CONMAN_connect(t.client, &at, 0, nullptr), 0);  // a same-machine client has no address to call
  EXPECT_EQ(CONMAN_findgames(t.client, 10), 0);
  const std::string name = channel_name();
  ASSERT_EQ(CONMAN_hostlocalname(t.host, name.c_str(), 4096), 1);
  ASSERT_EQ(CONMAN_clientlocalname(t.client, name.c_str(), 4096), 1);
  ASSERT_TRUE(wait_for([&] { return t.clientrec.has(CONMAN_CONNECTED) || t.clientrec.has(CONMAN_CONNECTFAILED); }));
  ASSERT_TRUE(t.clientrec.has(CONMAN_CONNECTED));
  ASSERT_TRUE(wait_for([&] { return t.hostrec.has(CONMAN_JOINED); }));
  EXPECT_STREQ(t.hostrec.player->longname, "Driver One");  // from the hello
  EXPECT_EQ(CONMAN_islocalplayer(t.hostrec.player), 1);
  EXPECT_EQ(CONMAN_isnetplayer(t.hostrec.player), 0);
  EXPECT_EQ(CONMAN_ismodemplayer(t.hostrec.player), 0);
  EXPECT_EQ(CONMAN_clientlocalname(t.client, name.c_str(), 4096), 0);  // linked already
  t.exchange(50);
  ASSERT_EQ(CONMAN_dropplayer(t.host, t.hostrec.player), 1);
  ASSERT_TRUE(wait_for([&] { return t.clientrec.has(CONMAN_CLOSED) || t.clientrec.has(CONMAN_TIMEDOUT); }, 20000));
  const std::string again = channel_name();
  ASSERT_EQ(CONMAN_hostlocalname(t.host, again.c_str(), 4096), 1);
  ASSERT_TRUE(wait_for([&] { return CONMAN_clientlocalname(t.client, again.c_str(), 4096) == 1; }));
  ASSERT_TRUE(wait_for([&] { return t.count(t.hostrec, CONMAN_JOINED) == 2; }));
  t.exchange(5);
}

TEST_F(ConmanTest, SameMachineLinkOnANetworkHost) { same_machine_round(*this, &NETGUID_UDP); }
TEST_F(ConmanTest, SameMachineLinkOnASameMachineHost) { same_machine_round(*this, kLocal); }

TEST_F(ConmanTest, SameMachinePlayerRefusedByTheGame) {
  start("", kLocal, kLocal);
  hostrec.refuse = 1;
  EXPECT_EQ(CONMAN_hostlocalname(host, "bad/name", 4096), 0);
  ASSERT_EQ(CONMAN_hostlocalname(host, channel_name().c_str(), 4096), 1);
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINFAILED); }));
  EXPECT_TRUE(hostrec.has(CONMAN_JOINFAILED, CONMAN_J_NOLINK));
  EXPECT_FALSE(hostrec.has(CONMAN_JOINED));
}

struct ConmanModemTest : ConmanTest {
  testing_support::TempDir folder{"conman-modem"};
  void SetUp() override {
    ConmanTest::SetUp();
    ASSERT_EQ(TAPI_setbackend(TAPI_LOOPBACK, folder.str().c_str()), 1);
    ASSERT_EQ(TAPI_setanswernumber("5550100"), 1);
  }
  void TearDown() override {
    ConmanTest::TearDown();
    TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
  }
  NetAddress number(const char* text) {
    NetAddress at{};
    EXPECT_EQ(CONMAN_resolve(client, text, 0, &at), 1);
    return at;
  }
};

// Dialling the host's modem: the hello's password decides, a refused caller
// leaves answering on, and a dropped player's modem answers again.
TEST_F(ConmanModemTest, DiallerJoinsAfterAWrongPasswordAndAgainAfterADrop) {
  start("pw", kModem, kModem);
  NetAddress at = number("5550100");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at.bytes)), "5550100");
  ASSERT_EQ(CONMAN_connect(client, &at, 10000, "nope"), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTFAILED); }, 15000)) << TAPI_linestatus();
  EXPECT_TRUE(clientrec.has(CONMAN_CONNECTFAILED, CONMAN_R_PASSWORD)) << clientrec.events.back().second;
  EXPECT_FALSE(hostrec.has(CONMAN_ASKJOIN));  // the game is asked only for a matching password
  ASSERT_TRUE(wait_for([&] { return CONMAN_connect(client, &at, 10000, "pw") == 1; }));
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTED); }, 15000));
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINED); }));
  EXPECT_EQ(CONMAN_ismodemplayer(hostrec.player), 1);
  exchange(20);
  ASSERT_EQ(CONMAN_dropplayer(host, hostrec.player), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CLOSED) || clientrec.has(CONMAN_TIMEDOUT); }, 20000));
  ASSERT_TRUE(wait_for([&] { return CONMAN_connect(client, &at, 10000, "pw") == 1; }));
  ASSERT_TRUE(wait_for([&] { return count(clientrec, CONMAN_CONNECTED) == 2; }, 15000));
  ASSERT_TRUE(wait_for([&] { return count(hostrec, CONMAN_JOINED) == 2; }));
  exchange(5);
  EXPECT_FALSE(hostrec.has(CONMAN_NOANSWER));
}

TEST_F(ConmanModemTest, BusyAndUnansweredNumbersFailTheConnect) {
  start("", kLocal, kModem);  // no answering line in this process: the line status is the dialler's
  TAPI_script("5550199", TAPISTATUS_BUSY);
  NetAddress at = number("5550199");
  ASSERT_EQ(CONMAN_connect(client, &at, 2000, nullptr), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTFAILED, 0); }));
  EXPECT_EQ(TAPI_linestatus(), TAPISTATUS_BUSY);
  TAPI_script("5550199", 0);
  at = number("5550222");  // nobody answers it
  ASSERT_TRUE(wait_for([&] { return CONMAN_connect(client, &at, 300, nullptr) == 1; }));
  ASSERT_TRUE(wait_for([&] { return count(clientrec, CONMAN_CONNECTFAILED) == 2; }));
  EXPECT_EQ(TAPI_linestatus(), TAPISTATUS_NOANSWER);
  EXPECT_FALSE(hostrec.has(CONMAN_ASKJOIN));
}

TEST_F(ConmanTest, ModemHostWithoutAModemReportsAnsweringStopped) {
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
  start("", kModem, kModem);
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_NOANSWER); }));
  const NetAddress at = NETADDR_ipv4(0x7F000001, 1);
  EXPECT_EQ(CONMAN_broadcast(host, "x", 1), 0);  // not a network kind
  EXPECT_EQ(CONMAN_compareaddress(host, &at, &at), 1);
}

// The emulated IPX provider: the service query finds the host, and the
// found address takes a connect.
TEST_F(ConmanTest, EmulatedIpxFindsAndJoins) {
  IPX_setemulation(1);
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = loopback(0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
  close(probe);
  IPX_setsapport(ntohs(sa.sin_port));  // a port that was just free
  DGRAM_setbroadcast("127.255.255.255", 0);
  NET_setlocaladdress("127.0.0.1");  // the advertised node: loopback only
  const NetGuid* ipx = IPX_register("IPX");
  ASSERT_NE(ipx, nullptr);
  start("", ipx, ipx);
  {
    std::lock_guard<std::mutex> h(clientrec.lock);
    clientrec.found.clear();
  }
  ASSERT_EQ(CONMAN_findgames(client, 500), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_FINDDONE); }));
  NetAddress at{};
  {
    std::lock_guard<std::mutex> h(clientrec.lock);
    ASSERT_FALSE(clientrec.found.empty());
    at = clientrec.found[0];
  }
  char text[64] = {};
  int32_t port = 0;
  ASSERT_EQ(CONMAN_addresstotext(client, &at, text, &port), 1);
  EXPECT_EQ(port, CONMAN_hostport(host));
  EXPECT_EQ(std::string(text), "0x0 0x0 0x0 0x0 0x7f 0x0 0x0 0x1 0x0 0x0 ");
  NetAddress own{};
  ASSERT_EQ(CONMAN_localaddress(host, &own), 1);  // the host's own address is the one found
  EXPECT_EQ(CONMAN_compareaddress(client, &own, &at), 1);
  ASSERT_TRUE(connect_to(at, 15000, 15000));
  EXPECT_EQ(CONMAN_isnetplayer(hostrec.player), 1);
  exchange(30);
  CONMAN_clientdestroy(client);
  client = nullptr;
  CONMAN_hostdestroy(host);
  host = nullptr;
  DGRAM_setbroadcast("255.255.255.255", 0);
  NET_setlocaladdress(nullptr);
  IPX_setemulation(0);
}

// Gathering gets no answer (every datagram to the relay is lost): after
// the first join phase the client links over TCP, which the relay passes.
TEST_F(ConmanTest, ClientFallsBackToTcpWhenGatheringIsBlocked) {
  start_listening("");
  tools::UdpShimConfig config;
  config.target = static_cast<uint16_t>(CONMAN_hostport(host));
  config.droppercent = 100;
  config.tcp = true;
  tools::UdpShim shim(config);
  ASSERT_TRUE(shim.ok());
  const NetAddress at = NETADDR_ipv4(0x7F000001, shim.port());
  ASSERT_TRUE(connect_to(at, 0, 15000));
  EXPECT_EQ(CONMAN_isnetplayer(hostrec.player), 1);
  EXPECT_EQ(hostrec.player->longname[0], 'D');  // the hello names it
  exchange(100);
}

// Ten TCP connections that never say hello (more than the host has places)
// hold up neither each other nor a real caller: each waits for its hello to
// its own deadline, and a full host ends the oldest silent one past its
// grace time, so the caller joins within a few seconds, well inside one
// hello time-out per idle connection.
TEST_F(ConmanTest, AJoinGoesThroughWhileTenIdleConnectionsAreOpen) {
  start_listening("");
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    idle.push_back(fd);
  }
  ASSERT_TRUE(wait_for([&] { return count(hostrec, CONMAN_ASKJOIN) >= 1; }, 2000));
  const NetAddress at = host_address();
  ASSERT_EQ(CONMAN_connect(client, &at, 0, nullptr), 1);
  EXPECT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTED) && hostrec.has(CONMAN_JOINED); }, 4000))
      << count(hostrec, CONMAN_ASKJOIN) << " asked, " << count(hostrec, CONMAN_JOINFAILED) << " failed";
  EXPECT_EQ(count(hostrec, CONMAN_JOINED), 1);
  // The idle ones that took a place fail for want of a hello.
  EXPECT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINFAILED, CONMAN_J_NOHELLO); }, 8000));
  for (int fd : idle) close(fd);
}

// Connections that send the join hello and close at once (and some that
// are reset instead) take no seat: whatever state its join was in, a link
// that went down is reported (its join failing, or closed right after it),
// and its record is free again.  Two hundred of them, many times the host's
// records, leave room for a real caller, who joins after them.
TEST_F(ConmanTest, HelloAndCloseConnectionsLeaveNoPlayerBehind) {
  start_listening("");
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  NetPeerInfo ghost{};
  std::strcpy(ghost.longname, "Ghost");
  std::strcpy(ghost.shortname, "g");
  uint8_t frame[2 + 96];
  const int32_t n = CONMAN_hello("", &ghost, frame + 2, 96);
  frame[0] = 0;
  frame[1] = static_cast<uint8_t>(n);
  const int ghosts = 200;
  for (int i = 0; i < ghosts; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(fd, frame, static_cast<size_t>(n + 2), MSG_NOSIGNAL), n + 2);
    if (i % 3 == 2) {  // reset, not closed
      const linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // Closed once the host has taken it in, so its hello is read.
    for (int32_t end = ms_now() + 5000; count(hostrec, CONMAN_ASKJOIN) <= i && ms_now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 == 1 ? 5 : 40));
    close(fd);
  }
  auto settled = [&] {
    const int32_t asked = count(hostrec, CONMAN_ASKJOIN), joined = count(hostrec, CONMAN_JOINED);
    return asked >= ghosts && asked == joined + count(hostrec, CONMAN_JOINFAILED) &&
           joined == count(hostrec, CONMAN_CLOSED) + count(hostrec, CONMAN_TIMEDOUT);
  };
  EXPECT_TRUE(wait_for(settled, 20000))
      << count(hostrec, CONMAN_ASKJOIN) << " asked, " << count(hostrec, CONMAN_JOINED) << " joined, "
      << count(hostrec, CONMAN_JOINFAILED) << " failed, " << count(hostrec, CONMAN_CLOSED) << " closed";
  const int32_t joined = count(hostrec, CONMAN_JOINED);
  ASSERT_TRUE(connect_to(host_address(), 0, 15000)) << clientrec.events.back().second;
  EXPECT_TRUE(wait_for([&] { return count(hostrec, CONMAN_JOINED) == joined + 1; }));
  exchange(5);
}

// A link that goes down while the host's thread is busy elsewhere (held in
// the game's answer to a same-machine player) and its mailbox is full, so
// the notice of the close finds no room and is lost: a player that had
// joined is reported closed, one whose hello came but whose join was not
// yet decided fails to join (it never joins), and the record of either is
// put away.
TEST_F(ConmanTest, ALinkDownWhileTheHostIsBusyAndItsMailboxFullIsNotLost) {
  start_listening("");
  hostrec.gate.use();
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  NetPeerInfo caller{};
  std::strcpy(caller.longname, "Caller");
  std::strcpy(caller.shortname, "c");
  uint8_t frame[2 + 96];
  const int32_t n = CONMAN_hello("", &caller, frame + 2, 96);
  frame[0] = 0;
  frame[1] = static_cast<uint8_t>(n);
  struct Case {
    const char* what;
    bool joinedfirst;  // the hello sent (and the join decided) before the host is held
    int32_t outcome;
  } cases[] = {
      {"joined, then closed", true, CONMAN_CLOSED},
      {"hello and close before the join is decided", false, CONMAN_JOINFAILED},
  };
  int32_t holds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t asked = count(hostrec, CONMAN_ASKJOIN), joined = count(hostrec, CONMAN_JOINED),
                  outcomes = count(hostrec, c.outcome);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    if (c.joinedfirst) {
      ASSERT_EQ(send(fd, frame, static_cast<size_t>(n + 2), MSG_NOSIGNAL), n + 2);
    }
    ASSERT_TRUE(wait_for([&] { return count(hostrec, CONMAN_ASKJOIN) > asked; }));
    const NetPeerInfo* player;
    {
      std::lock_guard<std::mutex> h(hostrec.lock);
      player = hostrec.player;
    }
    // Its link is up (and the join decided when the hello went first).
    ASSERT_TRUE(wait_for([&] {
      return CONMAN_playerdevice(player) && (!c.joinedfirst || count(hostrec, CONMAN_JOINED) > joined);
    }));
    NetDevice* const device = CONMAN_playerdevice(player);
    ASSERT_EQ(CONMAN_hostlocalname(host, channel_name().c_str(), 4096), 1);
    ASSERT_TRUE(hostrec.gate.wait_held(++holds));
    for (int i = 0; i < 5; ++i) CONMAN_opengame(host);
    EXPECT_EQ(CONMAN_hostlocalname(host, channel_name().c_str(), 4096), 0);  // no room left
    if (!c.joinedfirst) {
      ASSERT_EQ(send(fd, frame, static_cast<size_t>(n + 2), MSG_NOSIGNAL), n + 2);
    }
    close(fd);
    // Down, its closed callback run: the device joins the closed list after it.
    ASSERT_TRUE(wait_for([&] { return NETDEV_onlist(NETDEV_closedlist(), device) != 0; }));
    hostrec.gate.open();
    EXPECT_TRUE(wait_for([&] {
      return count(hostrec, c.outcome) > outcomes || (!c.joinedfirst && count(hostrec, CONMAN_JOINED) > joined);
    }));
    EXPECT_EQ(count(hostrec, c.outcome), outcomes + 1);
    EXPECT_EQ(count(hostrec, CONMAN_JOINED), joined + (c.joinedfirst ? 1 : 0));
    if (!c.joinedfirst) {
      EXPECT_TRUE(hostrec.has(CONMAN_JOINFAILED, CONMAN_J_NOLINK));
    }
    EXPECT_TRUE(wait_for([&] { return CONMAN_playerdevice(player) == nullptr; }));
  }
}

// The same 200 fired all at once, far faster than the host's listening
// socket takes them: a real caller who comes once the burst is sent joins
// within its own time limit (10 s, however many came before it), every one
// the host took in is reported gone, and the caller's data flows.
TEST_F(ConmanTest, ABurstOfHelloAndCloseConnectionsLeavesRoomForARealJoiner) {
  start_listening("");
  hostrec.namedOnly = true;  // the ghosts ask before their hello names them
  NetPeerInfo ghost{};
  std::strcpy(ghost.longname, "Ghost");
  std::strcpy(ghost.shortname, "g");
  std::vector<uint8_t> frame(2 + 96);
  const int32_t n = CONMAN_hello("", &ghost, frame.data() + 2, 96);
  frame[0] = 0;
  frame[1] = static_cast<uint8_t>(n);
  frame.resize(static_cast<size_t>(n + 2));
  // The host's TCP listener opens just after its datagram port.
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  ASSERT_TRUE(wait_for([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return up;
  }));
  const int ghosts = 200;
  EXPECT_GT(hello_burst(static_cast<uint16_t>(CONMAN_hostport(host)), frame, ghosts, 20000), ghosts * 3 / 4);
  const int32_t limit = testing_support::ScaledSeconds(10) * ms_rate();
  ASSERT_TRUE(connect_to(host_address(), limit, limit)) << clientrec.events.back().second;
  auto settled = [&] {
    const int32_t asked = count(hostrec, CONMAN_ASKJOIN), joined = count(hostrec, CONMAN_JOINED);
    return asked == joined + count(hostrec, CONMAN_JOINFAILED) &&
           joined == 1 + count(hostrec, CONMAN_CLOSED) + count(hostrec, CONMAN_TIMEDOUT);
  };
  EXPECT_TRUE(wait_for(settled, 20000))
      << count(hostrec, CONMAN_ASKJOIN) << " asked, " << count(hostrec, CONMAN_JOINED) << " joined, "
      << count(hostrec, CONMAN_JOINFAILED) << " failed, " << count(hostrec, CONMAN_CLOSED) << " closed";
  exchange(5);
}

// Connections that send their hello a byte a second, each connecting again
// as soon as the host ends it, far more of them than the host keeps places
// for (its limit and the spare records), from threads of their own: a full
// host ends the oldest silent one (however young) and holds its place for
// the real caller, who is not answered at once and takes the place when it
// asks again, so it joins while the flood goes on, and its data flows.
// Every place is taken by a link made after the flood started, and the
// caller is in before any of them could have reached its own deadline (5 s
// after its link): it got its place by the eviction, not by waiting for a
// hello to run out of time.
TEST_F(ConmanTest, SlowHellosThatComeBackLeaveRoomForARealJoiner) {
  start_listening("");
  hostrec.namedOnly = true;  // the slow ones ask before their hello names them
  NetPeerInfo slow{};
  std::strcpy(slow.longname, "Slow");
  std::strcpy(slow.shortname, "s");
  std::vector<uint8_t> frame(2 + 96);
  const int32_t n = CONMAN_hello("", &slow, frame.data() + 2, 96);
  frame[0] = 0;
  frame[1] = static_cast<uint8_t>(n);
  frame.resize(static_cast<size_t>(n + 2));
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  std::atomic<bool> flooding{true};
  std::atomic<int> connections{0};
  std::vector<std::thread> flood;
  const auto floodStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i)
    flood.emplace_back([&] {
      while (flooding.load()) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
          ++connections;
          for (size_t at = 0; at < frame.size() && flooding.load(); ++at) {
            if (send(fd, frame.data() + at, 1, MSG_NOSIGNAL) != 1) break;
            for (int t = 0; t < 20 && flooding.load(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pollfd p{fd, POLLIN, 0};
            char c;
            if (poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0) break;
          }
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
      }
    });
  // Every place is taken, by links younger than the grace time, when the
  // caller comes.
  EXPECT_TRUE(wait_for([&] { return count(hostrec, CONMAN_ASKJOIN) >= 20; }, 5000));
  const int32_t limit = testing_support::ScaledSeconds(10) * ms_rate();
  const ::testing::AssertionResult joined = connect_to(host_address(), limit, limit);
  const auto joinedAfter = std::chrono::steady_clock::now() - floodStart;
  if (joined) exchange(5);
  flooding.store(false);
  for (std::thread& t : flood) t.join();
  EXPECT_TRUE(joined) << clientrec.events.back().second << ", " << count(hostrec, CONMAN_ASKJOIN) << " asked";
  EXPECT_LT(joinedAfter, std::chrono::milliseconds(5000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(joinedAfter).count() << " ms";
  EXPECT_GE(connections.load(), 40);
}

// Random datagrams and TCP bytes at the host's port: the joined player and
// its link stay as they were, and nobody else joins.
TEST_F(ConmanTest, HostileBytesAtTheHostsPortLeaveItsPlayersAsTheyWere) {
  start_listening("");
  const NetAddress at = host_address();
  ASSERT_TRUE(connect_to(at, 0, 15000));
  const NetPeerInfo* const joined = hostrec.player;
  const sockaddr_in to = loopback(static_cast<uint16_t>(CONMAN_hostport(host)));
  uint32_t state = 0x40u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state);
  };
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  for (int i = 0; i < 300; ++i) {
    uint8_t d[300];
    const size_t n = 1 + next() % sizeof d;
    for (size_t k = 0; k < n; ++k) d[k] = next();
    // A real type letter now and then (not 'j': a well-formed join is a join).
    if (i % 3 == 0) d[0] = static_cast<uint8_t>("wrdgpaq*=Kb<!?"[next() % 14]);
    if (d[0] == 'j') d[0] = 'J';
    sendto(udp, d, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  close(udp);
  for (int c = 0; c < 3; ++c) {  // streams that lie about their lengths
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    uint8_t d[512];
    for (uint8_t& b : d) b = next();
    d[0] = 0xFF;  // a frame longer than the largest packet
    send(tcp, d, sizeof d, MSG_NOSIGNAL);
    close(tcp);
  }
  // Each stream is asked about once and fails.
  ASSERT_TRUE(wait_for(
      [&] { return count(hostrec, CONMAN_ASKJOIN) == 4 && count(hostrec, CONMAN_JOINFAILED) == 3; }, 10000))
      << count(hostrec, CONMAN_ASKJOIN) << " asked, " << count(hostrec, CONMAN_JOINFAILED) << " failed";
  EXPECT_EQ(count(hostrec, CONMAN_JOINED), 1);
  EXPECT_FALSE(hostrec.has(CONMAN_CLOSED));
  EXPECT_FALSE(clientrec.has(CONMAN_CLOSED));
  {
    std::lock_guard<std::mutex> h(hostrec.lock);
    hostrec.player = joined;  // the streams' players were recorded over it
  }
  exchange(20);
}

}  // namespace
