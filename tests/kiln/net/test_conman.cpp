#include <gtest/gtest.h>

#include <string>

#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/gather.h"
#include "kiln/net/llpacket.h"
#include "net_sockets.h"
#include "tests/common/error_capture.h"
#include "tools/lib/udpshim.h"

using namespace socktest;

namespace {

const NetGuid kSession = NETGUID_make(0xCAFE0001, 0x1, 0x2, {9, 8, 7, 6, 5, 4, 3, 2});

struct Recorder {
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> events;  // code, reason
  std::vector<std::vector<uint8_t>> data;
  const NetPeerInfo* player = nullptr;
  std::atomic<int32_t> refuse{0};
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
  if (e->code == CONMAN_ASKJOIN) {
    r->player = player;
    return r->refuse.load() ? 0 : 1;
  }
  return 1;
}

int32_t host_events(void* record_, const NetPeerInfo* player, const ConmanEvent* e) {
  return record(static_cast<Recorder*>(CONMAN_hostuser(static_cast<ConmanHost*>(record_))), player, e);
}
int32_t client_events(void* record_, const NetPeerInfo* player, const ConmanEvent* e) {
  return record(static_cast<Recorder*>(CONMAN_clientuser(static_cast<ConmanClient*>(record_))), player, e);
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
    CONMAN_clientdestroy(client);
    CONMAN_hostdestroy(host);
  }
  void start(const char* password) {
    NetGameDesc d{};
    std::strcpy(d.name, "Dockside");
    d.playerlimit = 4;
    host = CONMAN_hostcreate(host_events, &NETGUID_UDP, &kSession, &d, &hostrec, 0, password);
    ASSERT_NE(host, nullptr);
    NetPeerInfo self{};
    std::strcpy(self.longname, "Driver One");
    std::strcpy(self.shortname, "one");
    client = CONMAN_clientcreate(client_events, &NETGUID_UDP, &kSession, &self, &clientrec, 0);
    ASSERT_NE(client, nullptr);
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
  ASSERT_EQ(CONMAN_connect(client, &at, 0, nullptr), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTED) || clientrec.has(CONMAN_CONNECTFAILED); }, 15000));
  ASSERT_TRUE(clientrec.has(CONMAN_CONNECTED));
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINED); }));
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

TEST_F(ConmanTest, WrongPasswordIsRefusedOnBothSides) {
  start("secret");
  const NetAddress at = host_address();
  ASSERT_EQ(CONMAN_connect(client, &at, 0, "wrong"), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTFAILED); }, 15000));
  EXPECT_TRUE(clientrec.has(CONMAN_CONNECTFAILED, CONMAN_R_PASSWORD));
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
  ASSERT_EQ(CONMAN_connect(client, &at, 0, nullptr), 1);
  ASSERT_TRUE(wait_for([&] { return clientrec.has(CONMAN_CONNECTED) || clientrec.has(CONMAN_CONNECTFAILED); }, 20000));
  ASSERT_TRUE(clientrec.has(CONMAN_CONNECTED));
  ASSERT_TRUE(wait_for([&] { return hostrec.has(CONMAN_JOINED); }));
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

}  // namespace
