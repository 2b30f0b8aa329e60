// tsan: devices, the layer stack and mailboxes polled from the network core's task.
// The device layer, the layer stack, the provider registry with CONNs, the
// mailbox and the shared record codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiln/net/conn.h"
#include "kiln/net/layer.h"
#include "kiln/net/netdev.h"
#include "net_fixture.h"

using namespace nettest;

namespace {

// A device type that records what reaches it.
struct FakeState {
  int32_t opens = 0;
  int32_t sends = 0;
  int32_t polls = 0;
  bool openresult = true;
  const void* lastdata = nullptr;
  uint32_t lastword = 0;
  Bytes lastbytes;
};
// Shared by the fake devices, so counts from two open devices add up; tests that look at them
// reset it first.
FakeState g_fake;

int64_t fake_open(NetDevice* d, const void*, intptr_t, intptr_t) {
  // A null device is a question, not an open: the answer is a fixed number, and neither the
  // counters nor the lists change.
  if (!d) return 64;
  ++g_fake.opens;
  // Fails before touching the device, so it is left off the open list and there is nothing to
  // undo.
  if (!g_fake.openresult) return 0;
  d->priv = &g_fake;
  d->alive.store(1);
  QUEUE_addhead(NETDEV_openlist(), d);
  return 1;
}
int32_t fake_send(NetDevice*, const void* data, uint32_t word) {
  ++g_fake.sends;
  g_fake.lastdata = data;
  g_fake.lastword = word;
  // word carries the length in its low bits and flags above them, so the mask must be applied
  // before it is used as a size. The bytes are copied for later comparison, while lastdata keeps
  // just the pointer, to show whether the caller's own buffer came through.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  g_fake.lastbytes.assign(p, p + (word & NET_LENGTHMASK));
  return 1;
}
int32_t fake_poll(NetDevice*) {
  ++g_fake.polls;
  return 1;
}
int32_t fake_close(NetDevice* d) {
  QUEUE_remove(NETDEV_openlist(), d);
  d->priv = nullptr;
  d->alive.store(0);
  return 1;
}
// The null slot is cansend, which lets the tests see how the device layer answers for a type
// without one.
const NetDeviceOps kFakeOps = {0, fake_open, fake_send, nullptr, fake_poll, fake_close};

}  // namespace

TEST(NetDevice, OpenDefaultsPollTaskAndClose) {
  g_fake = {};
  NetDevice never{};
  EXPECT_EQ(NETDEV_close(&never), 0);
  EXPECT_EQ(NETDEV_open(nullptr, &kFakeOps, nullptr, 0, 0), 64);

  NetDevice d{};
  // The checks on the poll task below start from no open devices, so earlier tests must have
  // closed theirs.
  ASSERT_EQ(NETDEV_pollcount(), 0);
  EXPECT_EQ(NETDEV_polltaskrunning(), 0);
  ASSERT_EQ(NETDEV_open(&d, &kFakeOps, nullptr, 0, 0), 1);
  EXPECT_EQ(NETDEV_polltaskrunning(), 1);
  // These defaults, 2, 4 and 6, come from NETDEV_open; CONN_openlink fills in 3 and 3 for the
  // first two.
  EXPECT_EQ(d.ackinterval, 2);
  EXPECT_EQ(d.nakinterval, 4);
  EXPECT_EQ(d.rtxinterval, 6);
  // Open fills empty callback slots with functions that answer 0, so the layers can call them
  // without a null test.
  ASSERT_NE(d.receive, nullptr);
  EXPECT_EQ(d.receive(&d, "x", 1), 0);
  EXPECT_EQ(d.expiry(&d), 0);
  EXPECT_EQ(NETDEV_cansend(&d), -1);  // the type has no cansend

  NETDEV_pollall();
  EXPECT_EQ(g_fake.polls, 1);
  // Cleared by hand, which leaves the device on the open list. That shows polling and sending look
  // at alive and not just at the list.
  d.alive.store(0);
  NETDEV_pollall();
  EXPECT_EQ(g_fake.polls, 1);  // a device that is down is not polled
  EXPECT_EQ(NETDEV_send(&d, "abc", 3), 0);
  EXPECT_EQ(g_fake.sends, 0);
  // 0 and not the -1 from above: being down is decided before the missing slot is looked at.
  EXPECT_EQ(NETDEV_cansend(&d), 0);
  d.alive.store(1);

  EXPECT_EQ(NETDEV_close(&d), 1);
  EXPECT_EQ(NETDEV_polltaskrunning(), 0);
  EXPECT_EQ(NETDEV_pollcount(), 0);

  // A failed open of the only pollable device leaves the task stopped.
  g_fake.openresult = false;
  NetDevice e{};
  EXPECT_EQ(NETDEV_open(&e, &kFakeOps, nullptr, 0, 0), 0);
  EXPECT_EQ(NETDEV_polltaskrunning(), 0);
  EXPECT_EQ(NETDEV_pollcount(), 0);
}

TEST(NetDevice, CloseAllEmptiesBothLists) {
  g_fake = {};
  NetDevice up{}, down{};
  ASSERT_EQ(NETDEV_open(&up, &kFakeOps, nullptr, 0, 0), 1);
  ASSERT_EQ(NETDEV_open(&down, &kFakeOps, nullptr, 0, 0), 1);
  Inbox in;
  down.user = &in;
  down.closed = note_closed;
  // Going down moves the device to the closed list and calls its closed callback, but does not
  // close it. The second call answers 0 and must not report again.
  EXPECT_EQ(NETDEV_godown(&down, nullptr), 1);
  EXPECT_EQ(NETDEV_godown(&down, nullptr), 0);  // only once
  EXPECT_EQ(in.closed, 1);
  EXPECT_EQ(down.alive.load(), 0);
  EXPECT_TRUE(NETDEV_onlist(NETDEV_closedlist(), &down));
  NETDEV_closeall();
  EXPECT_EQ(QUEUE_count(NETDEV_openlist()), 0);
  EXPECT_EQ(QUEUE_count(NETDEV_closedlist()), 0);
  // fake_close clears priv, so null here proves the type's close ran for the device that was up
  // and for the one already down.
  EXPECT_EQ(up.priv, nullptr);
  EXPECT_EQ(down.priv, nullptr);
  EXPECT_EQ(NETDEV_pollcount(), 0);
}

TEST(NetDevice, IntervalDefaultsOfConnOpenlink) {
  tools::NetRig rig(128);
  // Static because the lambda becomes a plain function pointer and can capture nothing. It is
  // reset since a static keeps its value if the test is run again.
  static NetDevice* seen;
  seen = nullptr;
  NetConnOps ops{};
  ops.openlink = [](CONN*, NetDevice* d, int32_t, uint32_t) -> int32_t {
    seen = d;
    return 7;
  };
  CONN c{};
  c.ops = &ops;
  NetDevice d{};
  d.linestate = 5;
  d.rtxinterval = 9;  // a word already set is kept
  // Interval words that are 0 get their defaults and linestate goes from 5 to 0 before the
  // provider's openlink takes over, whose answer, 7, comes back unchanged.
  EXPECT_EQ(CONN_openlink(&d, 250, 0x8004, &c), 7);
  EXPECT_EQ(seen, &d);
  EXPECT_EQ(d.conn, &c);
  EXPECT_EQ(d.linestate, 0);
  EXPECT_EQ(d.ackinterval, 3);
  EXPECT_EQ(d.nakinterval, 3);
  EXPECT_EQ(d.rtxinterval, 9);
}

// ---- layer stack ---------------------------------------------------------

TEST(LayerStack, VectorsJoinAtTheBottom) {
  g_fake = {};
  NetDevice d{};
  ASSERT_EQ(NETDEV_open(&d, &kFakeOps, nullptr, 0, 0), 1);
  // One vector, no layers: the same pointer reaches the type.
  const char* text = "hello";
  EXPECT_EQ(NETDEV_send(&d, text, 5 | NET_UNSEQUENCED), 1);
  // Compares addresses, not text: with a single vector nothing is copied.
  EXPECT_EQ(g_fake.lastdata, text);
  EXPECT_EQ(g_fake.lastword, 5u | NET_UNSEQUENCED);
  // 3 + 5 bytes, the second flagged: one 8-byte buffer with the flag.
  NetSendVector v[2] = {{0, 3, "abc"}, {NET_UNSEQUENCED, 5, "defgh"}};
  EXPECT_EQ(LAYER_send(&d, 2, v), 1);
  EXPECT_EQ(g_fake.lastword, 8u | NET_UNSEQUENCED);
  EXPECT_EQ(g_fake.lastbytes, S("abcdefgh"));
  // A receive callback that refuses makes LAYER_receive answer 0.
  Inbox in;
  d.user = &in;
  d.receive = take;
  in.refuse = true;
  EXPECT_EQ(LAYER_receive(&d, "x", 1), 0);
  in.refuse = false;
  EXPECT_EQ(LAYER_receive(&d, "x", 1), 1);
  NETDEV_close(&d);
}

namespace {
// A layer that adds a one-byte tag on the way down and strips it on the
// way up; its send also hands a packet up through the same stack, the way a
// layer answering a peer would.
int32_t tag_send(NetDevice* d, void* user, int32_t count, NetSendVector* v, NetLayerWalk* walk) {
  // Static because the vector holds a pointer to it, which the layers below still read.
  static const char tag = 'T';
  // The counter lets this happen on the first send alone. LAYER_receive is not given this send's
  // walk, so the nested packet must go up without disturbing where the send has got to.
  if (static_cast<int*>(user)[0]++ == 0) LAYER_receive(d, "Tnested", 7);
  // Runs from the end so that no entry is overwritten before it has been moved: with two vectors,
  // v[2] takes v[1], then v[1] takes v[0]. It writes v[count], so the array must have room for one
  // more than count.
  for (int32_t i = count; i > 0; --i) v[i] = v[i - 1];
  v[0] = {0, 1, &tag};
  return LAYER_passdown(d, count + 1, v, walk);
}
int32_t tag_receive(NetDevice* d, void*, int32_t count, NetSendVector* v, NetLayerWalk* walk) {
  const char* p = static_cast<const char*>(v[0].data);
  // The length is tested before the first byte is read. A packet without the tag is refused with 0
  // and goes no further up.
  if (v[0].length == 0 || p[0] != 'T') return 0;
  // Strips the tag by moving the pointer, so the data is neither copied nor changed.
  v[0].data = p + 1;
  v[0].length -= 1;
  return LAYER_passup(d, count, v, walk);
}
int32_t upper_send(NetDevice* d, void*, int32_t count, NetSendVector* v, NetLayerWalk* walk) {
  static const char tag = 'U';
  // Adds its tag behind the data and also needs a spare entry at v[count].
  v[count] = {0, 1, &tag};
  return LAYER_passdown(d, count + 1, v, walk);
}
}  // namespace

TEST(LayerStack, LayersRunInOrderAndKeepSendAndReceiveApart) {
  g_fake = {};
  NetDevice d{};
  ASSERT_EQ(NETDEV_open(&d, &kFakeOps, nullptr, 0, 0), 1);
  Inbox in;
  d.user = &in;
  d.receive = take;
  int calls = 0;
  ASSERT_EQ(LAYER_push(&d, upper_send, nullptr, nullptr), 1);  // pushed first: nearest the user
  ASSERT_EQ(LAYER_push(&d, tag_send, tag_receive, &calls), 1);  // nearest the device
  // The upper layer turns ab into abU, then the lower one puts T in front, giving TabU.
  EXPECT_EQ(NETDEV_send(&d, "ab", 2), 1);
  EXPECT_EQ(g_fake.lastbytes, S("TabU"));
  // The receive that ran inside the send went up the whole stack.
  ASSERT_EQ(in.got.size(), 1u);
  EXPECT_EQ(in.got[0], S("nested"));
  // The upper layer has no receive function and is passed over on the way up, so just the T is
  // removed.
  EXPECT_EQ(LAYER_receive(&d, "Tok", 3), 1);
  EXPECT_EQ(in.got.back(), S("ok"));
  NETDEV_close(&d);
  EXPECT_EQ(d.layers, nullptr);
}

// ---- providers and CONNs ---------------------------------------------------

namespace {
struct FakeProvider {
  int32_t opens = 0, closes = 0, leaves = 0;
};
FakeProvider g_prov;

int32_t prov_open(CONN*, const NetGuid*, const NetGuid*, int32_t, const char*, const char*) {
  ++g_prov.opens;
  return 250;
}
int32_t prov_close(CONN*) {
  ++g_prov.closes;
  return 1;
}
int32_t prov_leave(CONN*) {
  ++g_prov.leaves;
  return 5;
}
// Fills in three slots and leaves the rest null, which the test of null slots relies on.
NetConnOps make_ops() {
  NetConnOps ops{};
  ops.open = prov_open;
  ops.close = prov_close;
  ops.leave = prov_leave;
  return ops;
}
const NetConnOps kProvOps = make_ops();
// Registering hands back the address of the guid inside this object, so providers are static and
// outlive their registration.
NetProvider g_udp{"UDP", NETGUID_UDP, {}};
NetProvider g_ipx{"IPX", NETGUID_IPX, {}};
}  // namespace

TEST(Providers, GuidsAndRegistry) {
  // The registry is shared by the whole program; this drops whatever an earlier test registered,
  // or the count below would be off.
  CONN_shutdown();
  EXPECT_EQ(NETGUID_TCP.bytes[0], 0x80);
  EXPECT_EQ(NETGUID_TCP.bytes[3], 0xF7);
  EXPECT_EQ(NETGUID_TCP.bytes[4], 0x5D);
  EXPECT_EQ(NETGUID_TCP.bytes[7], 0x11);
  EXPECT_EQ(NETGUID_TCP.bytes[8], 0x9E);
  EXPECT_EQ(NETGUID_TCP.bytes[15], 0xB3);
  EXPECT_EQ(NETPROVIDER_register(&g_udp, &kProvOps), &g_udp.guid);
  EXPECT_EQ(NETPROVIDER_register(&g_udp, &kProvOps), &g_udp.guid);  // once only
  EXPECT_EQ(NETPROVIDER_register(&g_ipx, &kProvOps), &g_ipx.guid);
  EXPECT_EQ(NETPROVIDER_count(), 2);
  std::vector<std::string> names;
  // The callback cannot capture, so it reaches the list through a static pointer that is set anew
  // on each run.
  static std::vector<std::string>* out;
  out = &names;
  EXPECT_EQ(CONN_enumerate([](const NetGuid*, const char* n, intptr_t limit, intptr_t) -> int32_t {
              out->push_back(std::string(n) + ":" + std::to_string(limit));
              return 1;
            }, 0, 0, 0), 1);
  // Providers are listed in the order they were registered, and the second registration of UDP
  // added no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"UDP:250", "IPX:250"}));
  CONN_shutdown();
  EXPECT_EQ(NETPROVIDER_count(), 0);
}

TEST(Providers, ConnOpenCloseLeave) {
  CONN_shutdown();
  g_prov = {};
  CONN c{};
  int owner = 0;
  c.owner = &owner;
  // No provider registered.
  EXPECT_EQ(CONN_open(&c, nullptr, nullptr, &NETGUID_UDP, 0, "long", "short"), 0);
  ASSERT_NE(NETPROVIDER_register(&g_udp, &kProvOps), nullptr);
  // Unknown provider GUID: 0, not in the list.
  EXPECT_EQ(CONN_open(&c, nullptr, nullptr, &NETGUID_TCP, 0, "long", "short"), 0);
  EXPECT_EQ(CONN_isopen(&c), 0);
  EXPECT_EQ(g_prov.opens, 0);
  // CONN_leave on a CONN that is not open: 1 without calling the provider.
  EXPECT_EQ(CONN_leave(&c), 1);
  EXPECT_EQ(g_prov.leaves, 0);
  EXPECT_EQ(CONN_close(&c), 0);

  // The name is cut to 51 characters, which with its terminator fills the 52 bytes the name has in
  // the encoded record. The answer is the provider's own 250.
  EXPECT_EQ(CONN_open(&c, nullptr, nullptr, &NETGUID_UDP, 0, "a long name that is far longer than fifty-one characters in all", "short"), 250);
  EXPECT_EQ(CONN_isopen(&c), 1);
  EXPECT_EQ(std::strlen(c.self.longname), 51u);
  EXPECT_EQ(CONN_leave(&c), 5);
  // Reopening closes first and keeps the owner word.
  EXPECT_EQ(CONN_open(&c, nullptr, nullptr, &NETGUID_UDP, 0, "x", "y"), 250);
  EXPECT_EQ(g_prov.closes, 1);
  EXPECT_EQ(c.owner, &owner);
  EXPECT_EQ(CONN_close(&c), 1);
  EXPECT_EQ(CONN_isopen(&c), 0);
  // Null slots answer 0.
  EXPECT_EQ(CONN_localport(&c), 0);
  EXPECT_EQ(CONN_broadcast(&c, "x", 1), 0);
  CONN_shutdown();
}

// ---- mailbox -------------------------------------------------------------

TEST(Mailbox, FifoAndExhaustion) {
  // The messages belong to the caller, and the mailbox only hands them round: get takes a free
  // one, post queues it, wait takes it out and free gives it back. A posted message is not free,
  // so the fourth get finds none.
  NetMailboxMsg msgs[3];
  NetMailbox mb;
  MAILBOX_init(&mb, msgs, 3);
  for (int t : {1, 2, 3}) {
    NetMailboxMsg* m = MAILBOX_get(&mb);
    ASSERT_NE(m, nullptr);
    m->type = t;
    MAILBOX_post(&mb, m);
  }
  EXPECT_EQ(MAILBOX_get(&mb), nullptr);
  for (int t : {1, 2, 3}) {
    NetMailboxMsg* m = MAILBOX_wait(&mb, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, t);
    MAILBOX_free(&mb, m);
  }
  // A waiter on another thread wakes for a post.
  std::thread waiter([&] {
    NetMailboxMsg* m = MAILBOX_wait(&mb, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 9);
    MAILBOX_free(&mb, m);
  });
  // Works again because the three messages were freed above. The waiter may already be waiting or
  // not yet started; the post must reach it either way.
  NetMailboxMsg* m = MAILBOX_get(&mb);
  m->type = 9;
  MAILBOX_post(&mb, m);
  // The waiter still uses the mailbox to free its message, so it must end before the mailbox is
  // destroyed.
  waiter.join();
  MAILBOX_destroy(&mb);
}

// ---- shared records --------------------------------------------------------

TEST(NetRecords, PeerInfoAndGameDescAreByteExact) {
  NetPeerInfo p{};
  p.address = NETADDR_ipv4(0x7F000001, 9400);
  std::strcpy(p.longname, "Driver One");
  std::strcpy(p.shortname, "one");
  uint8_t buf[NETPEERINFO_BYTES];
  NETPEERINFO_encode(&p, buf);
  // Port 9400 is 0x24B8 and is stored high byte first, as is the address, while the family word in
  // front is 2, 0, low byte first.
  EXPECT_EQ(Bytes(buf, buf + 8), B({2, 0, 0x24, 0xB8, 127, 0, 0, 1}));
  EXPECT_EQ(buf[20], 'D');
  EXPECT_EQ(buf[72], 'o');
  NetPeerInfo q{};
  ASSERT_EQ(NETPEERINFO_decode(buf, sizeof buf, &q), 1);
  EXPECT_STREQ(q.longname, "Driver One");
  uint32_t addr;
  uint16_t port;
  ASSERT_EQ(NETADDR_getipv4(&q.address, &addr, &port), 1);
  EXPECT_EQ(addr, 0x7F000001u);
  EXPECT_EQ(port, 9400);
  EXPECT_EQ(NETPEERINFO_decode(buf, sizeof buf - 1, &q), 0);
  // Names without terminators come back terminated.
  std::memset(buf + 20, 'x', 72);
  ASSERT_EQ(NETPEERINFO_decode(buf, sizeof buf, &q), 1);
  EXPECT_EQ(std::strlen(q.longname), 51u);
  EXPECT_EQ(std::strlen(q.shortname), 19u);

  NetGameDesc g{};
  std::strcpy(g.name, "Race");
  g.bytes[0] = 1;
  g.bytes[3] = 4;
  g.words[0] = 0x0102;
  g.words[1] = 0x0304;
  g.dwords[0] = 0x05060708;
  g.dwords[1] = 0x090A0B0C;
  g.playerlimit = 0;
  uint8_t gb[NETGAMEDESC_BYTES];
  NETGAMEDESC_encode(&g, gb);
  // The fields after the 32-byte name are stored low byte first: 0x0102 becomes 2, 1 and
  // 0x05060708 becomes 8, 7, 6, 5. The last four bytes are the player limit.
  EXPECT_EQ(Bytes(gb + 32, gb + 52), B({1, 0, 0, 4, 2, 1, 4, 3, 8, 7, 6, 5, 0xC, 0xB, 0xA, 9, 0, 0, 0, 0}));
  NetGameDesc h{};
  ASSERT_EQ(NETGAMEDESC_decode(gb, sizeof gb, &h), 1);
  EXPECT_EQ(std::memcmp(&g, &h, sizeof g), 0);
  // A limit of 0 counts as 32 players, and a huge one is held to 256, so a number from the network
  // cannot ask for more.
  EXPECT_EQ(NETGAMEDESC_players(&h), 32);
  h.playerlimit = 0xFFFFFFFF;
  EXPECT_EQ(NETGAMEDESC_players(&h), 256);
  // The record is 52 bytes, so one byte less is refused.
  EXPECT_EQ(NETGAMEDESC_decode(gb, 51, &h), 0);
}
