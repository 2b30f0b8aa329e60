// tsan: datagram transports polled by the network core's task.
#include <gtest/gtest.h>

#include <string>

#include "kiln/net/dgram.h"
#include "net_sockets.h"

using namespace socktest;

namespace {

// Drives datagram sockets end to end over the loopback interface, with checks of address
// comparison, IPX address text and service records beside them. An Engine opens a socket on a port
// the system picks, and plain system sockets or a second Engine send to it. The arrival callback
// only raises a counter that the sockets share, so a test zeroes it before sending, waits on it,
// and then drains the queue from its own thread. Broadcast address, IPX emulation and service port
// are set without naming a socket, so tests that change the broadcast address or turn emulation on
// put them back.
struct Counter {
  std::atomic<int32_t> n{0};
};
Counter g_arrived;
void arrived(CONN*, const NetAddress*) { g_arrived.n++; }

// Binding to port 0 lets the system choose a free port, which getsockname then reads back for the
// caller. The caller closes the descriptor.
int raw_udp(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = loopback(0);
  socklen_t len = sizeof sa;
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

// The first byte of the payload is the datagram's type and the rest is its data: "adata" arrives
// as type 'a' with the four bytes "data".
void raw_send(int fd, uint16_t port, const std::string& bytes) {
  sockaddr_in to = loopback(port);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

struct Engine {
  CONN conn{};
  void* socket;
  // Without threads the socket gets no CONN, which the queue-limit test uses to keep its sends
  // queued.
  explicit Engine(bool threads = true) { socket = UDP_open(0, threads ? &conn : nullptr, arrived); }
  // Runs before conn goes out of scope, so the socket never outlives the CONN whose address it was
  // given.
  ~Engine() { DGRAM_destroy(static_cast<DatagramSocket*>(socket)); }
  uint16_t port() const { return static_cast<uint16_t>(DGRAM_port(socket)); }
};

TEST(Dgram, NinthUnreadDatagramReplacesTheOldestAndZeroTypesAreDropped) {
  Engine e;
  ASSERT_NE(e.socket, nullptr);
  uint16_t rp = 0;
  const int raw = raw_udp(&rp);
  g_arrived.n = 0;
  // Must not count as an arrival: the first wait below expects exactly 1 after 'a'.
  raw_send(raw, e.port(), std::string(1, '\0') + "zero");
  for (char c = 'a'; c <= 'i'; ++c) {
    raw_send(raw, e.port(), std::string(1, c) + "data");
    // Waiting for each arrival before the next send fixes the queue order that the final
    // comparison relies on.
    ASSERT_TRUE(wait_for([&] { return g_arrived.n.load() == c - 'a' + 1; }));
  }
  EXPECT_EQ(DGRAM_pending(e.socket), 8);
  std::string order;
  for (;;) {
    NetAddress from{};
    uint8_t type = 0;
    char buf[8];
    const int32_t n = DGRAM_recvfrom(e.socket, &from, &type, buf, sizeof buf);
    // Type 0 on return means the queue is empty, which is why a datagram of type 0 could not be
    // delivered distinctly.
    if (!type) break;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "data");
    EXPECT_EQ(from.bytes[4], 127);
    order += static_cast<char>(type);
  }
  EXPECT_EQ(order, "ihgfedcb");  // newest first, 'a' was overwritten
  close(raw);
}

// A datagram longer than the receive buffer is dropped whole, not taken as
// its first DGRAM_MAXRECEIVE bytes; one of exactly that length is taken.
TEST(Dgram, ADatagramLongerThanAPacketIsDroppedNotCut) {
  Engine e;
  ASSERT_NE(e.socket, nullptr);
  uint16_t rp = 0;
  const int raw = raw_udp(&rp);
  g_arrived.n = 0;
  raw_send(raw, e.port(), "x" + std::string(DGRAM_MAXRECEIVE, 'L'));      // one byte too long
  raw_send(raw, e.port(), "y" + std::string(DGRAM_MAXRECEIVE + 300, 'M'));
  raw_send(raw, e.port(), "z" + std::string(DGRAM_MAXRECEIVE - 1, 'K'));  // the longest taken
  // Waits for at least one rather than exactly one, so a long datagram wrongly counted shows up in
  // the check of the total below.
  ASSERT_TRUE(wait_for([&] { return g_arrived.n.load() >= 1; }));
  // The socket keeps datagrams in order: once the last is in, the longer
  // ones before it have been read (and dropped).
  NetAddress from{};
  uint8_t type = 0;
  // Eight bytes more than the longest data, so the length returned is the datagram's own and not
  // the buffer's limit.
  std::string buf(DGRAM_MAXDATA + 8, 0);
  const int32_t n = DGRAM_recvfrom(e.socket, &from, &type, buf.data(), int32_t(buf.size()));
  EXPECT_EQ(type, 'z');
  EXPECT_EQ(n, DGRAM_MAXDATA);
  EXPECT_EQ(g_arrived.n.load(), 1);
  EXPECT_EQ(DGRAM_pending(e.socket), 0);
  close(raw);
}

TEST(Dgram, NinthQueuedSendIsRefusedAndOversizeDataToo) {
  Engine e(false);
  const NetAddress to = NETADDR_ipv4(0x7F000001, 9);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DGRAM_sendto(e.socket, &to, 'x', "ab", 2), 2);
  EXPECT_EQ(DGRAM_sendto(e.socket, &to, 'x', "ab", 2), 0);
  EXPECT_EQ(DGRAM_sendidle(e.socket), 0);
  // A fresh socket is needed because e's queue is full and would refuse data of any length.
  Engine f(false);
  std::string big(DGRAM_MAXDATA + 1, 'q');
  EXPECT_EQ(DGRAM_sendto(f.socket, &to, 'x', big.data(), DGRAM_MAXDATA + 1), 0);
  EXPECT_EQ(DGRAM_sendto(f.socket, &to, 'x', big.data(), DGRAM_MAXDATA), DGRAM_MAXDATA);
}

// Reading goes newest first: "xb2" has another type and is taken, "=a1" comes from the given
// address and is taken, "=b1" has the given type but another source and stays queued. That leaves
// "b2,a1," and one pending.
TEST(Dgram, RecvfromSkipsTheGivenTypeFromOtherSources) {
  Engine e;
  uint16_t pa = 0, pb = 0;
  const int a = raw_udp(&pa), b = raw_udp(&pb);
  g_arrived.n = 0;
  raw_send(b, e.port(), "=b1");
  raw_send(a, e.port(), "=a1");
  raw_send(b, e.port(), "xb2");
  ASSERT_TRUE(wait_for([&] { return g_arrived.n.load() == 3; }));
  std::string got;
  for (;;) {
    // Address and type are inputs as well as results, so both are set again before each call.
    NetAddress from = NETADDR_ipv4(0x7F000001, pa);
    uint8_t type = '=';
    char buf[8];
    const int32_t n = DGRAM_recvfrom(e.socket, &from, &type, buf, sizeof buf);
    if (!type) break;
    got += std::string(buf, static_cast<size_t>(n)) + ",";
  }
  EXPECT_EQ(got, "b2,a1,");
  EXPECT_EQ(DGRAM_pending(e.socket), 1);
  // With no address given, the '=' datagram left over from b is removed too.
  DGRAM_discard(e.socket, nullptr, '=');
  EXPECT_EQ(DGRAM_pending(e.socket), 0);
  close(a);
  close(b);
}

TEST(Dgram, SendsReachTheirAddressAndBroadcastsTheConfiguredOne) {
  Engine e, f;
  g_arrived.n = 0;
  const NetAddress to = NETADDR_ipv4(0x7F000001, f.port());
  ASSERT_EQ(DGRAM_sendto(e.socket, &to, 'q', "hi", 2), 2);
  // The first datagram must be queued before the broadcast goes out, since the newest is read
  // first and the checks expect 'w'.
  ASSERT_TRUE(wait_for([&] { return DGRAM_pending(f.socket) == 1; }));
  ASSERT_TRUE(DGRAM_setbroadcast("127.255.255.255", f.port()));
  // A null address sends to the configured broadcast address and port. The length 5 includes the
  // terminating zero, so the receiver can compare buf as a string.
  ASSERT_EQ(DGRAM_sendto(e.socket, nullptr, 'w', "game", 5), 5);
  ASSERT_TRUE(wait_for([&] { return DGRAM_pending(f.socket) == 2; }));
  NetAddress from{};
  uint8_t type = 0;
  char buf[8];
  EXPECT_EQ(DGRAM_recvfrom(f.socket, &from, &type, buf, sizeof buf), 5);
  EXPECT_EQ(type, 'w');
  EXPECT_STREQ(buf, "game");
  uint16_t port = 0;
  NETADDR_getipv4(&from, nullptr, &port);
  EXPECT_EQ(port, e.port());  // the datagram's own source
  DGRAM_setbroadcast("255.255.255.255", 0);
}

TEST(Dgram, AddressCompareRules) {
  const NetAddress a0 = NETADDR_ipv4(0x0A000001, 0), a9400 = NETADDR_ipv4(0x0A000001, 9400),
                   a9401 = NETADDR_ipv4(0x0A000001, 9401), b9400 = NETADDR_ipv4(0x0A000002, 9400);
  // Port 0 on one side matches any port, while two different nonzero ports do not match.
  EXPECT_EQ(UDP_compare(nullptr, &a0, &a9400), 1);
  EXPECT_EQ(UDP_compare(nullptr, &a9400, &a9401), 0);
  EXPECT_EQ(UDP_compare(nullptr, &a9400, &b9400), 0);
  NetAddress x = IPX_fromipv4(0x7F000001, 5000), y = x;
  y.bytes[0] = 9;  // another network
  EXPECT_EQ(IPX_compare(nullptr, &x, &y), 1);
  // Byte 11 is the low byte of the port; the network bytes changed above made no difference, but
  // this one does.
  y.bytes[11] ^= 1;
  EXPECT_EQ(IPX_compare(nullptr, &x, &y), 0);
}

TEST(Dgram, IpxAddressTextRoundTrip) {
  NetAddress a{};
  const uint8_t node[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  std::memcpy(a.bytes + 4, node, 6);
  a.bytes[10] = 0x12;
  a.bytes[11] = 0x34;
  char text[64];
  int32_t port = 0;
  ASSERT_EQ(IPX_addresstotext(nullptr, &a, text, &port), 1);
  // Ten numbers, four for the network and six for the node, each followed by a space. The port is
  // returned separately.
  EXPECT_STREQ(text, "0x0 0x0 0x0 0x0 0x0 0x60 0x8c 0x12 0x34 0x56 ");
  EXPECT_EQ(port, 0x1234);
  NetAddress back{};
  ASSERT_EQ(IPX_resolve(nullptr, text, port, &back), 1);
  EXPECT_EQ(std::memcmp(a.bytes, back.bytes, 20), 0);
  // Numbers may be decimal, octal or hexadecimal (0140 is 96, 0x8c is 140), split by spaces or
  // colons. Nine numbers, a value outside 0 to 255 and an empty text are refused.
  struct Case {
    const char* text;
    int32_t ok;
  } cases[] = {{"0 0 0 0 0 96 140 18 52 86", 1}, {"0:0:0:0:0:0140:0x8c:18:52:86", 1},
               {"0 0 0 0 0 96 140 18 52", 0},    {"0 0 0 0 0 96 140 18 52 256", 0},
               {"0 0 0 0 0 96 140 18 52 -1", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(IPX_resolve(nullptr, c.text, 1, &back), c.ok) << c.text;
}

TEST(Dgram, ServiceRecords) {
  uint8_t q[4];
  SAP_query(q);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 4), (std::vector<uint8_t>{0x00, 0x01, 0x08, 0xBE}));
  EXPECT_EQ(SAP_isquery(q, 4), 1);
  // A query for type 0xFFFF asks for every service and so matches; 0x1234 names a different one.
  const uint8_t any[4] = {0, 1, 0xFF, 0xFF}, other[4] = {0, 1, 0x12, 0x34};
  EXPECT_EQ(SAP_isquery(any, 4), 1);
  EXPECT_EQ(SAP_isquery(other, 4), 0);
  EXPECT_EQ(SAP_isquery(q, 3), 0);

  const NetAddress at = IPX_fromipv4(0x7F000001, 0x4567);
  uint8_t r[SAP_RESPONSEBYTES];
  SAP_response("corvane", &at, 1, r);
  EXPECT_EQ(r[1], 2);
  EXPECT_EQ(r[2], 0x08);
  EXPECT_EQ(r[3], 0xBE);
  // Low byte of the hop count, the last field: 2 bytes of operation, 2 of type, 48 of name and 12
  // of address come before its two bytes.
  EXPECT_EQ(r[65], 1);
  NetAddress seen{};
  auto found = [](void* u, const NetAddress* a) { *static_cast<NetAddress*>(u) = *a; };
  EXPECT_EQ(SAP_parseresponse(r, SAP_RESPONSEBYTES, "corvane", found, &seen), 1);
  EXPECT_EQ(IPX_compare(nullptr, &seen, &at), 1);
  EXPECT_EQ(SAP_parseresponse(r, SAP_RESPONSEBYTES, "other", found, &seen), 0);
  EXPECT_EQ(SAP_parseresponse(r, 65, "corvane", found, &seen), 0);  // truncated entry
}

TEST(Dgram, EmulatedIpxServiceQueryReachesTheAdvertisedSocket) {
  uint16_t sapport = 0;
  close(raw_udp(&sapport));  // a port that was just free
  IPX_setemulation(1);
  IPX_setsapport(sapport);
  DGRAM_setbroadcast("127.255.255.255", 0);
  CONN hc{}, cc{};
  void* host = IPX_open(0, &hc, arrived);
  void* client = IPX_open(0, &cc, arrived);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(IPX_provider.transport.advertise(host, "corvane race"), 1);
  // Returns 1 yet keeps the first name, as the query for "corvane race" still finds the host.
  EXPECT_EQ(SAP_start(host, nullptr, "ignored"), 1);  // already running: unchanged
  ASSERT_EQ(IPX_provider.transport.query(client, "corvane race"), 1);
  // The query learns the host's address from the service answer and then sends it a 'w' datagram,
  // which is what arrives here.
  ASSERT_TRUE(wait_for([&] { return DGRAM_pending(host) >= 1; }));
  NetAddress from{};
  uint8_t type = 0;
  char buf[64];
  // Twelve characters and the terminating zero.
  EXPECT_EQ(DGRAM_recvfrom(host, &from, &type, buf, sizeof buf), 13);
  EXPECT_EQ(type, 'w');
  EXPECT_STREQ(buf, "corvane race");
  NetAddress clientaddress{};
  DGRAM_localaddress(client, &clientaddress);
  // Bytes 10 and 11 hold the port, high byte first, and so tell the client's socket from others on
  // this machine.
  EXPECT_EQ(from.bytes[10], clientaddress.bytes[10]);
  EXPECT_EQ(from.bytes[11], clientaddress.bytes[11]);
  EXPECT_EQ(IPX_provider.transport.unadvertise(host, "corvane race"), 1);
  EXPECT_EQ(SAP_running(), 0);
  DGRAM_destroy(static_cast<DatagramSocket*>(host));
  DGRAM_destroy(static_cast<DatagramSocket*>(client));
  DGRAM_setbroadcast("255.255.255.255", 0);
  IPX_setemulation(0);
}

TEST(Dgram, IpxEmulationOffMeansNoIpx) {
  // Set here as well, so the result does not depend on which test ran before.
  IPX_setemulation(0);
  EXPECT_EQ(IPX_open(0, nullptr, nullptr), nullptr);
  EXPECT_EQ(IPX_provider.transport.init(), 0);
}

}  // namespace
