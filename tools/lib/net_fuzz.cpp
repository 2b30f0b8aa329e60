/*
 * Throws raw bytes at the network core's readers and answers 1 or 0 per input, with seed builders
 * beside the entries that make starting inputs, several with the core's own framers. The link
 * protocols go through run_device, which opens a real device over an in-memory line and feeds it
 * the input; the other entries call a parser directly and check what it reports. Most state lives
 * for one call. The exceptions are the keeper device and the gathering host, which persist between
 * inputs, so NET_fuzzgather has to put the host back as it found it.
 */
#include "tools/lib/net_fuzz.h"

#include <algorithm>
#include <cstring>

#include <string>

#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/gather.h"
#include "kiln/net/llpacket.h"
#include "kiln/net/memdata.h"
#include "kiln/net/packet.h"
#include "kiln/net/tcp.h"
#include "tools/lib/net_testlines.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t take_all(NetDevice*, const void*, int32_t) { return 1; }

// A pollable device that stays counted for the life of the process, so the
// device layer's poll task (and its thread) is not started and stopped on
// every input.
void keep_poll_task() {
  static const NetDeviceOps ops = {
      0, [](NetDevice* d, const void*, intptr_t, intptr_t) -> int64_t { return d ? 1 : 0; }, nullptr, nullptr,
      [](NetDevice*) -> int32_t { return 1; }, nullptr};
  static NetDevice keeper{};
  // The static initializer makes the open happen on the first call and not again. The keeper is
  // not closed, and it and its ops are static because the device layer goes on using them after
  // this returns.
  static const bool opened = NETDEV_open(&keeper, &ops, nullptr, 0, 0) != 0;
  (void)opened;
}

// Opens a device of the type over an in-memory line whose peer is the
// input: `hello` lets the open finish, then `chunks` arrive one by one and
// the link is polled a few times.
int run_device(const NetDeviceOps* ops, bool framed, intptr_t limit, intptr_t flags, const Bytes& hello,
               const std::vector<Bytes>& chunks) {
  keep_poll_task();
  // Declared before the ends and the device, so it is destroyed after them and its clock stays
  // installed while they exist.
  tools::NetRig rig;
  tools::MemLineEnd end, peer;
  NetDevice d{};
  // The peer has no device and is not added to the rig, so whatever the device writes just
  // collects in the peer's inbox.
  tools::MEMLINE_join(&end, &d, &peer, nullptr, framed);
  peer.open = true;
  rig.add(&end);
  d.receive = take_all;
  int calls = 0;
  d.user = &calls;
  // Answers 0 for the first four calls and 1 from the fifth on. The count is not reset after the
  // open, so later waits on this device draw on the same allowance.
  d.waitabort = [](NetDevice* x) -> int32_t { return ++*static_cast<int*>(x->user) > 4; };
  // Queued before the open because the open itself needs it: the bytes sit in the inbox until the
  // line is open and has a callback, and a wait on the rig's clock then pumps them in.
  tools::MEMLINE_inject(&end, hello.data(), hello.size());
  // A 0 here means the chunks were not tried at all. The 1 at the end means the link opened and
  // the run completed, not that the input was well formed.
  if (!NETDEV_open(&d, ops, framed ? &tools::MEMLINE_framed : &tools::MEMLINE_stream, limit, flags)) return 0;
  for (const Bytes& c : chunks) {
    tools::MEMLINE_inject(&end, c.data(), c.size());
    // Pumping after each chunk lets the device see it before the next is queued, so a frame cut by
    // a chunk border is met half finished.
    rig.pump();
  }
  for (int i = 0; i < 4; ++i) rig.tick();
  NETDEV_send(&d, "reply", 5);
  NETDEV_close(&d);
  return 1;
}

// Cuts the input into 97-byte pieces, the last one shorter: 200 bytes give 97, 97 and 6. Empty
// input gives no pieces.
std::vector<Bytes> split_stream(const uint8_t* data, size_t size) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < size; at += 97) out.emplace_back(data + at, data + std::min(size, at + 97));
  return out;
}

// A frame is 6 bytes plus its payload, so "abc" makes 9.
Bytes reliable(uint8_t code, uint8_t ack, const Bytes& payload) {
  Bytes f(6 + payload.size());
  PACKET_frame(f.data(), code, ack, payload.data(), static_cast<int32_t>(payload.size()));
  return f;
}

// The length is passed apart from the payload, so a seed can pair 255 with no bytes. The buffer is
// sized for the largest length, 255, then cut to what the framer reports.
Bytes unreliable(int32_t length, const Bytes& payload) {
  Bytes f(4 + 255);
  f.resize(static_cast<size_t>(UNRELY_frame(f.data(), length, payload.data())));
  return f;
}

// Lays out a datagram by hand: ack and seq high byte first, a zero, the payload size, the payload,
// then size, d and bytes for each entry of reps. Seq 3 with "c" and the entries {1, "b"} and {2,
// "a"} is 00 00 00 03 00 01 63, 01 01 62, 01 02 61, 13 bytes in all. Sizes take one byte, so no
// part may exceed 255.
Bytes ll(uint16_t ack, uint16_t seq, const Bytes& payload, const std::vector<std::pair<uint8_t, Bytes>>& reps = {}) {
  Bytes f = {static_cast<uint8_t>(ack >> 8), static_cast<uint8_t>(ack), static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq), 0, static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  for (const auto& [d, p] : reps) {
    f.push_back(static_cast<uint8_t>(p.size()));
    f.push_back(d);
    f.insert(f.end(), p.begin(), p.end());
  }
  return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Leaves out the terminating zero.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

int NET_fuzzpacket(const uint8_t* data, size_t size) {
  return run_device(&PACKET_ops, false, 100, 4, reliable(PACKET_BAREACK, 0, {}), split_stream(data, size));
}

// The three streams cover codes in order, codes reversed with an unsequenced frame after them, and
// a 3 that arrives without 1 or 2 before a close.
std::vector<Bytes> NET_packetseeds() {
  return {cat({reliable(1, 0, text("abc")), reliable(2, 0, text("def"))}),
          cat({reliable(2, 0, text("late")), reliable(1, 0, text("early")), reliable(PACKET_UNSEQUENCED, 0, text("now"))}),
          cat({reliable(PACKET_BAREACK, 0, {}), reliable(3, 0, {}), reliable(PACKET_CLOSE, 0, {})})};
}

int NET_fuzzunrely(const uint8_t* data, size_t size) {
  return run_device(&UNRELY_ops, false, 100, 0, unreliable(0, {}), split_stream(data, size));
}

std::vector<Bytes> NET_unrelyseeds() {
  return {cat({unreliable(3, text("abc")), unreliable(0, {}), unreliable(2, text("ok"))}),
          cat({unreliable(5, text("hello")), unreliable(255, {})})};
}

int NET_fuzzllpacket(const uint8_t* data, size_t size) {
  std::vector<Bytes> grams;
  for (size_t at = 0; at < size;) {
    // Clamped to what is left, so a last datagram may be short: 03 61 62 promises three bytes and
    // yields two. The loop condition keeps the subtraction from going below zero, and a length of
    // 0 gives an empty datagram but still moves on by one.
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    grams.emplace_back(data + at + 1, data + at + 1 + n);
    at += 1 + n;
  }
  return run_device(&LLPACKET_ops, true, 250, 0x8004, ll(0, LLPACKET_BAREACK, {}), grams);
}

std::vector<Bytes> NET_llpacketseeds() {
  // Writes the length-byte form that NET_fuzzllpacket takes apart, so each datagram must stay
  // within 255 bytes.
  auto grams = [](std::initializer_list<Bytes> fs) {
    Bytes b;
    for (const Bytes& f : fs) {
      b.push_back(static_cast<uint8_t>(f.size()));
      b.insert(b.end(), f.begin(), f.end());
    }
    return b;
  };
  // The first seed sends 1, 3, 2, where 3 also carries the "b" that 2 brings later.
  return {grams({ll(0, 1, text("hi")), ll(0, 3, text("c"), {{1, text("b")}, {2, text("a")}}), ll(0, 2, text("b"))}),
          grams({ll(1, LLPACKET_UNSEQUENCED, text("now")), ll(1, LLPACKET_BAREACK, {}), ll(1, LLPACKET_CLOSE, {})})};
}

int NET_fuzzmemdata(const uint8_t* data, size_t size) {
  Bytes block(data, data + size);  // exact size: a read past the block is caught by the sanitizer
  const int32_t n = MEMDATA_drain(block.data(), block.size(), nullptr, nullptr);
  if (n < 0) return 0;
  // A block that drained without error must still work as a ring, so one more message goes through
  // it. The fill's answer is ignored; the second drain decides the result.
  MEMDATA_fill(block.data(), block.size(), "again", 5);
  return MEMDATA_drain(block.data(), block.size(), nullptr, nullptr) >= 0 ? 1 : 0;
}

std::vector<Bytes> NET_memdataseeds() {
  std::vector<Bytes> seeds;
  // One ring size is a power of two and the other is not.
  for (uint32_t S : {64u, 100u}) {
    Bytes b(MEMDATA_HEADER + S + 3, 0);
    // The ring size goes into the header at byte 24; the rest of the block starts as zeros.
    std::memcpy(b.data() + 24, &S, 4);
    // Message lengths run 10, 13, 16, 19, 22, together 80 bytes, more than the 64-byte ring holds.
    // When a fill does not answer 1, the ring is emptied and the same message offered again, so
    // the seed keeps what was queued since the last drain.
    for (int i = 0; i < 5; ++i) {
      const Bytes m(static_cast<size_t>(10 + i * 3), static_cast<uint8_t>(i));
      if (MEMDATA_fill(b.data(), b.size(), m.data(), static_cast<uint32_t>(m.size())) != 1) {
        MEMDATA_drain(b.data(), b.size(), [](void*, const uint8_t*, uint32_t) -> int32_t { return 1; }, nullptr);
        MEMDATA_fill(b.data(), b.size(), m.data(), static_cast<uint32_t>(m.size()));
      }
    }
    seeds.push_back(b);
  }
  return seeds;
}

// ---- transports ----

namespace {

// Sends nothing and reports the full length, with 1 in place of 0 for an empty message.
int32_t fz_sendto(void*, const NetAddress*, uint8_t, const void*, int32_t length) { return length ? length : 1; }
int32_t fz_one(void*, const char*) { return 1; }
// Reports no incoming data, so the host's messages come from NET_fuzzgather's direct dispatch.
int32_t fz_recvfrom(void*, NetAddress*, uint8_t* type, void*, int32_t) {
  *type = 0;
  return 0;
}
int32_t fz_discard(void*, const NetAddress*, uint8_t) { return 1; }

// The table is positional and must follow NetProvider's order. Entries left null must not be
// reached by the host paths used here; the address comparison is the real one.
NetProvider g_fuzzprovider{"fuzz", NETGUID_UDP,
                           {nullptr, nullptr, nullptr, nullptr, nullptr, fz_one, fz_one, fz_one, nullptr, nullptr,
                            nullptr, UDP_compare, nullptr, nullptr, nullptr, fz_sendto, fz_recvfrom, fz_discard,
                            nullptr}};

// Builds the host on first use and hands out the same one afterwards, since it is too stateful to
// share across threads without a lock; callers stay on one thread.
CONN* fuzz_host() {
  static CONN conn{};
  static int dummy = 0;
  static bool ready = false;
  if (!ready) {
    // The provider, operations, transport and own address are set by hand before createserver is
    // called on the connection.
    conn.provider = &g_fuzzprovider;
    conn.ops = &GATHER_connops;
    conn.transport = &dummy;
    conn.self.address = NETADDR_ipv4(0x7F000001, 9400);
    NetGameDesc d{};
    std::strcpy(d.name, "fuzz");
    d.playerlimit = 4;
    GATHER_connops.createserver(&conn, &d, "pw", nullptr);
    ready = true;
  }
  return &conn;
}

}  // namespace

int NET_fuzzgather(const uint8_t* data, size_t size) {
  // At least one byte is needed, as data[0] is the type letter.
  if (size < 1 || size > 300) return 0;
  CONN* host = fuzz_host();
  // Differs from the host's own address, so the message comes from someone else.
  const NetAddress joiner = NETADDR_ipv4(0x7F000002, 5000);
  int32_t more = 0;
  GATHER_dispatch(host, &joiner, data[0], data + 1, static_cast<int32_t>(size - 1), &more);
  NET_killplayer(host, &joiner);  // leaves the host as it was
  // Tests that no player slot is left taken, whatever the message did; junk that changes nothing
  // also gives 1.
  return GATHER_slotmask(host) == 0 ? 1 : 0;
}

std::vector<Bytes> NET_gatherseeds() {
  char id[GATHER_GAMEIDBYTES];
  // Taken from the live host, so the 'w' seed names the very session that NET_fuzzgather
  // dispatches to.
  GATHER_gameid(&fuzz_host()->session, id);
  Bytes w(std::strlen(id) + 2, 0);
  w[0] = 'w';
  std::memcpy(w.data() + 1, id, std::strlen(id));
  Bytes r(1 + GATHER_INFOBYTES, 0);
  r[0] = 'r';
  Bytes j(1 + GATHER_JOINBYTES, 0);
  j[0] = 'j';
  // Byte 25 is offset 24 of the join data, after the type letter. The password equals the one
  // given to createserver.
  std::memcpy(j.data() + 25, "pw", 2);
  Bytes g(1 + GATHER_PLAYERREQBYTES, 0xFF);
  g[0] = 'g';
  return {w, r, j, g, Bytes{'*'}, Bytes{'b', 0, 0, 0, 0}};
}

int NET_fuzzhello(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  NetPeerInfo out{};
  int32_t matched = 0;
  const int32_t ok = CONMAN_parsehello(data, static_cast<int32_t>(size), "secret", &out, &matched);
  // A name that runs into its byte 51 or 19 turns an accepted message into 0. Whether the password
  // matched is not looked at.
  return ok && out.longname[51] == 0 && out.shortname[19] == 0 ? 1 : 0;
}

std::vector<Bytes> NET_helloseeds() {
  NetPeerInfo self{};
  std::strcpy(self.longname, "Long name of a driver");
  std::strcpy(self.shortname, "short");
  uint8_t m[96], e[96];
  const int32_t n = CONMAN_hello("secret", &self, m, sizeof m);
  // The same names without a password, beside the one made with the password NET_fuzzhello
  // expects.
  const int32_t ne = CONMAN_hello(nullptr, &self, e, sizeof e);
  return {Bytes(m, m + n), Bytes(e, e + ne), Bytes{0xFF, 0}};
}

int NET_fuzztcpframes(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  size_t at = 0;
  int32_t frames = 0;
  for (;;) {
    const int32_t n = TCP_frame(data + at, size - at, TCP_MAXPACKET);
    if (n == TCP_FRAMEBAD) return 0;  // the connection is dropped
    if (n == TCP_FRAMEPARTIAL) break;
    // A frame is a 2-byte prefix and n bytes: with n = 3 at offset 0, five bytes must be present,
    // and four give 0. The two named codes are tested first, so this catches other negative
    // answers.
    if (n < 0 || at + 2 + static_cast<size_t>(n) > size) return 0;  // never past the bytes
    at += 2 + static_cast<size_t>(n);
    ++frames;
  }
  // Accepted: whole frames and nothing left over.
  return frames > 0 && at == size ? 1 : 0;
}

std::vector<Bytes> NET_tcpframeseeds() {
  std::vector<Bytes> seeds;
  uint8_t packet[TCP_MAXPACKET];
  // Stepping by 7 runs through all 256 byte values before repeating, so shifted data shows.
  for (size_t i = 0; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>(i * 7);
  for (const std::vector<int32_t>& lengths :
       std::vector<std::vector<int32_t>>{{0}, {3, 250, 1}, {TCP_MAXPACKET}, {1, TCP_MAXPACKET, 0, 17}}) {
    Bytes s;
    for (int32_t n : lengths) {
      uint8_t frame[2 + TCP_MAXPACKET];
      const int32_t w = TCP_putframe(frame, packet, n);
      s.insert(s.end(), frame, frame + w);
    }
    seeds.push_back(s);
  }
  return seeds;
}

int NET_fuzzsap(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  int32_t count = 0;
  const int32_t n = SAP_parseresponse(
      data, static_cast<int32_t>(size), "corvane",
      [](void* user, const NetAddress*) { ++*static_cast<int32_t*>(user); }, &count);
  // The parser's count must agree with the number of callbacks made, and zero entries is not a
  // success.
  return n > 0 && n == count ? 1 : 0;
}

std::vector<Bytes> NET_sapseeds() {
  uint8_t r[SAP_RESPONSEBYTES];
  const NetAddress at = IPX_fromipv4(0x7F000001, 5000);
  SAP_response("corvane", &at, 1, r);
  Bytes one(r, r + SAP_RESPONSEBYTES);
  Bytes two = one;
  // The second copy skips the first two bytes, so they stand once at the front with two entries
  // behind them.
  two.insert(two.end(), r + 2, r + SAP_RESPONSEBYTES);
  return {one, two};
}

int NET_fuzzipxtext(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  // The copy supplies a terminator; a zero byte within the input ends the text early.
  const std::string text(reinterpret_cast<const char*>(data), size);
  NetAddress a{};
  if (!IPX_resolve(nullptr, text.c_str(), 0x4000, &a)) return 0;
  char back[64];
  int32_t port = 0;
  IPX_addresstotext(nullptr, &a, back, &port);
  NetAddress b{};
  // Round trip: the address printed as text and port must resolve to the same 20 bytes. A refused
  // text and a mismatch both give 0.
  return IPX_resolve(nullptr, back, port, &b) && std::memcmp(a.bytes, b.bytes, 20) == 0 ? 1 : 0;
}

std::vector<Bytes> NET_ipxtextseeds() {
  // Ten values each, one in hex with spaces and a trailing blank, one in decimal with dots.
  const std::string a = "0x0 0x0 0x0 0x0 0x0 0x60 0x8c 0x12 0x34 0x56 ", b = "1.2.3.4.5.6.7.8.9.10";
  return {Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end())};
}
