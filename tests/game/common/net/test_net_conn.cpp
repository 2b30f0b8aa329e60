// Connections: the client's pacing, the host's queues and their bound, connect records, address
// texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/net/net_conn.h"
#include "tests/common/error_capture.h"

namespace {

// A transport that records what it accepted and can refuse.
struct Wire {
  bool accept = true;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<const NetPeerInfo*> to;
};

int32_t WireSend(void* h, const uint8_t* data, int32_t length) {
  auto* w = static_cast<Wire*>(h);
  if (!w->accept) return 0;
  w->sent.emplace_back(data, data + length);
  return 1;
}

int32_t WireSendPlayer(void* h, const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  auto* w = static_cast<Wire*>(h);
  if (!w->accept) return 0;
  w->sent.emplace_back(data, data + length);
  w->to.push_back(player);
  return 1;
}

std::vector<uint8_t> Msg(uint8_t type, uint8_t tag) { return {type, 0, 0, tag}; }

TEST(NetConn, ClientPacesOnePacketPerStep) {
  Wire w;
  CConClient c(WireSend, &w);
  c.SetConnected(true);
  auto a = Msg(NETMSG_LEFT, 1), b = Msg(NETMSG_LEFT, 2), d = Msg(NETMSG_LEFT, 3);
  c.Send(nullptr, a.data(), 4);
  c.Send(nullptr, b.data(), 4);
  c.Send(nullptr, d.data(), 4);
  ASSERT_EQ(w.sent.size(), 1u);  // the first at once, the others wait
  EXPECT_EQ(c.Flush(), 1);
  ASSERT_EQ(w.sent.size(), 2u);
  EXPECT_EQ(c.Flush(), 1);
  ASSERT_EQ(w.sent.size(), 3u);
  EXPECT_EQ(w.sent[2][3], 3);
  EXPECT_EQ(c.Flush(), 0);  // idle again: the next packet leaves at once
  c.Send(nullptr, a.data(), 4);
  EXPECT_EQ(w.sent.size(), 4u);
}

TEST(NetConn, ClientHoldsPacketsUntilConnectedAndRetriesRefusals) {
  Wire w;
  w.accept = false;
  CConClient c(WireSend, &w);
  for (uint8_t i = 1; i <= 3; ++i) {
    auto m = Msg(NETMSG_LEFT, i);
    c.Send(nullptr, m.data(), 4);
  }
  EXPECT_EQ(c.Flush(), 0);  // not connected: nothing goes
  EXPECT_EQ(c.Queued(), 3u);
  w.accept = true;
  c.SetConnected(true);
  for (int step = 0; step < 3; ++step) EXPECT_EQ(c.Flush(), 1);
  ASSERT_EQ(w.sent.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(w.sent[i][3], i + 1);  // in order, one per step
  w.accept = false;
  auto m = Msg(NETMSG_LEFT, 9);
  c.Send(nullptr, m.data(), 4);
  EXPECT_EQ(c.Flush(), 1);
  EXPECT_EQ(c.Queued(), 1u);  // refused: stays at the head
  w.accept = true;
  EXPECT_EQ(c.Flush(), 1);
  EXPECT_EQ(w.sent.back()[3], 9);
}

TEST(NetConn, PacketsTheManagerWouldRefuseAreNeverQueued) {
  Wire w;
  CConClient c(WireSend, &w);
  c.SetConnected(true);
  std::vector<uint8_t> bad = {201, 0, 0}, big(241, 1), ok = Msg(NETMSG_LEFT, 1);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_EQ(c.Send(nullptr, bad.data(), 3), 0);
  EXPECT_EQ(c.Send(nullptr, big.data(), 241), 0);
  EXPECT_TRUE(testing_support::warning_contains("NetPacketValid"));
  EXPECT_EQ(c.Send(nullptr, ok.data(), 4), 1);
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0], ok);
}

// The host sends each peer's queue as fast as the transport takes it: a
// packet leaves at once, what the transport refused goes at the next flush
// step all at once (in order), and an ungreeted peer's waiting packets wait
// for its greeting.
TEST(NetConn, HostSendsEachPeersQueueAsTheTransportTakesItAndWaitsForGreeting) {
  Wire w;
  CConHost h(WireSendPlayer, &w);
  NetPeerInfo infoA{}, infoB{};
  NetPeer a, b, none;
  a.connection = &infoA;
  b.connection = &infoB;
  a.greeted = true;  // b is not greeted yet
  for (uint8_t i = 1; i <= 3; ++i) {
    auto m = Msg(NETMSG_LEFT, i);
    h.Send(&a, m.data(), 4);
  }
  ASSERT_EQ(w.sent.size(), 3u);  // taken: all at once
  EXPECT_EQ(h.FlushListSize(), 0u);
  w.accept = false;
  for (uint8_t i = 4; i <= 6; ++i) {
    auto m = Msg(NETMSG_LEFT, i);
    h.Send(&a, m.data(), 4);
    h.Send(&b, m.data(), 4);
  }
  EXPECT_EQ(h.Send(&none, Msg(NETMSG_LEFT, 1).data(), 4), 0);  // no connection: nothing
  EXPECT_EQ(h.FlushListSize(), 2u);
  w.accept = true;
  h.Flush();
  ASSERT_EQ(w.sent.size(), 6u);  // a's three in one step, in order; b waits for its greeting
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(w.to[i], &infoA);
    EXPECT_EQ(w.sent[i][3], i + 1);
  }
  b.greeted = true;
  h.Flush();
  ASSERT_EQ(w.sent.size(), 9u);
  EXPECT_EQ(w.to[8], &infoB);
  EXPECT_EQ(h.FlushListSize(), 0u);
  EXPECT_TRUE(a.maySend && b.maySend);
  h.Close();
  h.Send(&a, Msg(NETMSG_LEFT, 1).data(), 4);  // a closed host sends nothing
  EXPECT_EQ(w.sent.size(), 9u);
}

// What waits for one peer is bounded: past NETPEER_MAXQUEUED a packet is not
// queued and the peer is marked as one that does not read; the host's own
// player (the same-machine link) is not bounded.
TEST(NetConn, APeersQueueIsBoundedTheHostsOwnPlayersIsNot) {
  struct Case {
    bool local;
    size_t sends;
    size_t queued;
    bool overflowed;
  };
  const Case cases[] = {{false, NETPEER_MAXQUEUED, NETPEER_MAXQUEUED, false},
                        {false, NETPEER_MAXQUEUED + 5, NETPEER_MAXQUEUED, true},
                        {true, NETPEER_MAXQUEUED + 5, NETPEER_MAXQUEUED + 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sends) + (c.local ? " to the host's own player" : " to a peer"));
    Wire w;
    w.accept = false;  // a peer that does not read: its transport takes nothing
    CConHost h(WireSendPlayer, &w);
    NetPeerInfo info{};
    NetPeer p;
    p.connection = &info;
    p.greeted = true;
    p.local = c.local;
    size_t taken = 0;
    for (size_t i = 0; i < c.sends; ++i) taken += size_t(h.Send(&p, Msg(NETMSG_LEFT, uint8_t(i)).data(), 4));
    EXPECT_EQ(taken, c.queued);
    EXPECT_EQ(p.queue.size(), c.queued);
    EXPECT_EQ(p.overflowed, c.overflowed);
    // What was queued still goes, in order, once the transport takes it.
    w.accept = true;
    h.Flush();
    ASSERT_EQ(w.sent.size(), c.queued);
    EXPECT_EQ(w.sent.back()[3], uint8_t(c.queued - 1));
  }
}

TEST(NetConn, MessengerFansOutToRecipientsInOrder) {
  Wire w;
  CConHost h(WireSendPlayer, &w);
  NetPeerInfo i1{}, i2{};
  NetPeer p1, p2;
  p1.connection = &i1;
  p2.connection = &i2;
  std::vector<NetPeer*> list = {&p2, &p1};
  NetMessenger m(&h, &list);
  m.Send(NETMSG_STATE, NETSTATE_FULL, NETMSG_ABSENT, nullptr);
  ASSERT_EQ(w.to.size(), 2u);
  EXPECT_EQ(w.to[0], &i2);
  EXPECT_EQ(w.to[1], &i1);
  EXPECT_EQ(w.sent[0], (std::vector<uint8_t>{0xC6, 0, 0, 11}));
  m.Send(NETMSG_STATE, NETSTATE_EJECTED, NETMSG_ABSENT, &p1);
  h.Flush();
  h.Flush();
  EXPECT_EQ(w.to.back(), &i1);
}

TEST(NetConn, ConnectRecordTexts) {
  NetPeerInfo r;
  NetConnectRecord("c", "", "Ann", "1.0.3", &r);
  EXPECT_STREQ(r.longname, "c");
  EXPECT_STREQ(r.shortname, "Ann~2.8~1.0.3");
  for (uint8_t b : r.address.bytes) EXPECT_EQ(b, 0);
  uint8_t bytes[NETPEERINFO_BYTES];
  NETPEERINFO_encode(&r, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 72)), "Ann~2.8~1.0.3");

  // A long name is cut; the protocol and version stay whole.
  NetConnectRecord("c", "", "Bartholomew-the-Magnificent", "1.0.3", &r);
  EXPECT_EQ(std::strlen(r.shortname), 19u);
  EXPECT_STREQ(r.shortname, "Bartholom~2.8~1.0.3");
  std::string s2 = r.shortname;
  EXPECT_EQ(s2.substr(s2.size() - 10), "~2.8~1.0.3");
  char name[20], proto[8], info[20];
  NetSplitText2(r.shortname, name, sizeof name, proto, sizeof proto, info, sizeof info);
  EXPECT_STREQ(name, "Bartholom");
  EXPECT_STREQ(proto, "2.8");
  EXPECT_STREQ(info, "1.0.3");

  NetConnectRecord("sreg", "", "", "", &r);
  EXPECT_STREQ(r.shortname, "2.8");
  NetSplitText2(r.shortname, name, sizeof name, proto, sizeof proto, info, sizeof info);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(proto, "2.8");

  NetConnectRecord("c12345", "secret", "Ann", "", &r);
  EXPECT_STREQ(r.longname, "c12345~secret");
  EXPECT_STREQ(r.shortname, "Ann~2.8");
  NetSplitText2(r.shortname, name, sizeof name, proto, sizeof proto, info, sizeof info);
  EXPECT_STREQ(name, "Ann");
  EXPECT_STREQ(info, "");
  NetConnectRecord(std::string(80, 'p').c_str(), "", "A", "", &r);
  EXPECT_EQ(std::strlen(r.longname), 51u);
}

TEST(NetConn, AddressTexts) {
  struct Case {
    const char* text;
    int32_t port;
    int32_t ok;
    const char* out;
    int32_t outPort;
  };
  const Case cases[] = {
      {"127.0.0.1.2000", 9400, 1, "127.0.0.1", 2000},
      {"383.0.0.1", 9400, 1, "127.0.0.1", 9400},
      {"300.1.2.3", 9400, 1, "44.1.2.3", 9400},
      {"10.0.0.1", 1234, 1, "10.0.0.1", 1234},
      {"-1.0.0.1", 1, 1, "255.0.0.1", 1},
      {"1.2.3", 5, 1, "1.2.3", 5},                    // three numbers: kept
      {"race.example", 5, 1, "race.example", 5},      // a name: kept
      {"5551234", 5, 1, "5551234", 5},                // a modem number: kept
      {"1.2.3.4.70000", 5, 0, "", 5},                 // port out of range
      {"99999999999999999999.0.0.1", 5, 1, "99999999999999999999.0.0.1", 5},  // not a number: kept
      {"", 5, 0, "", 5},
  };
  for (const Case& c : cases) {
    char out[64] = "";
    int32_t port = -1;
    EXPECT_EQ(NetParseAddress(c.text, c.port, out, sizeof out, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(out, c.out) << c.text;
      EXPECT_EQ(port, c.outPort) << c.text;
    }
  }
}

}  // namespace
