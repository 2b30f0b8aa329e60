// tsan: the packet layers' locks between senders and the line's reader.
// The reliable and unreliable packet layers: frame goldens worked out by
// hand, the parser's edge cases, and long runs over impaired lines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kiln/cmn/fastmem.h"
#include "kiln/net/packet.h"
#include "net_fixture.h"
#include "tests/common/error_capture.h"

using namespace nettest;

namespace {

Bytes reliable(uint8_t code, uint8_t ack, const Bytes& payload) {
  Bytes f(6 + payload.size());
  PACKET_frame(f.data(), code, ack, payload.data(), static_cast<int32_t>(payload.size()));
  return f;
}

Bytes unreliable(int32_t length, const Bytes& payload) {
  Bytes f(4 + payload.size());
  f.resize(static_cast<size_t>(UNRELY_frame(f.data(), length, payload.data())));
  return f;
}

const Bytes kBareAck = B({0xFE, 0x00, 0xFB, 0x00, 0xE4, 0xD7});

}  // namespace

TEST(PacketFrames, CrcAndGoldens) {
  EXPECT_EQ(crc16("abc", 3), 0x535A);
  EXPECT_EQ(reliable(1, 0, S("abc")), B({0xFE, 0x03, 0x01, 0x00, 0xB5, 0xD9, 0x61, 0x62, 0x63}));
  EXPECT_EQ(reliable(PACKET_BAREACK, 0, {}), kBareAck);
  EXPECT_EQ(unreliable(0, {}), B({0xFE, 0x00, 0x01, 0x74}));
  EXPECT_EQ(unreliable(3, S("abc")), B({0xFE, 0x03, 0x2E, 0x79, 0x61, 0x62, 0x63}));
}

TEST(PacketFrames, Widening) {
  EXPECT_EQ(PACKET_widen(2, 127), 130u);
  EXPECT_EQ(PACKET_widen(2, 1), 2u);
  EXPECT_EQ(PACKET_widen(0, 0), 0u);
  EXPECT_EQ(PACKET_widen(127, 128), 255u);
}

// What the layer itself writes: the first data frame and the bare
// acknowledgement of a fresh link, byte for byte.
TEST(PacketLink, WritesGoldenFrames) {
  Solo s(false);
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
  ASSERT_EQ(NETDEV_send(&s.a, "abc", 3), 1);
  auto w = s.drain();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], reliable(1, 0, S("abc")));
  // The acknowledge countdown (2 polls) runs out on the third poll.
  for (int i = 0; i < 8; ++i) s.rig.tick();
  bool bare = false;
  for (const Bytes& f : s.drain()) bare |= f == kBareAck;
  EXPECT_TRUE(bare);
}

TEST(PacketLink, ParserEdgeCases) {
  Solo s(false);
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 100, 4, kBareAck));
  testing_support::clear_errors();

  // A bad CRC consumes 3 bytes: the unsequenced frame inside the payload is
  // found by the next parse.
  Bytes inner = reliable(PACKET_UNSEQUENCED, 0, S("in"));
  Bytes outer = reliable(1, 0, inner);
  outer[4] ^= 0xFF;
  s.inject(outer);
  ASSERT_EQ(s.ia.got.size(), 1u);
  EXPECT_EQ(s.ia.got[0], S("in"));
  EXPECT_GE(PACKET_stats(&s.a).garbage, 1);

  // Length byte 0xFE above the maximum payload: only the start byte goes,
  // and the 0xFE starts the next frame.
  Bytes f = B({0xFE});
  Bytes good = reliable(PACKET_UNSEQUENCED, 0, S("xy"));
  f.insert(f.end(), good.begin(), good.end());
  s.inject(f);
  ASSERT_EQ(s.ia.got.size(), 2u);
  EXPECT_EQ(s.ia.got[1], S("xy"));

  // Sequence 2 before 1: delivered 1 then 2; a second 2 finds no slot.
  s.ia.got.clear();
  s.inject(reliable(2, 0, S("two")));
  EXPECT_TRUE(s.ia.got.empty());
  s.inject(reliable(1, 0, S("one")));
  ASSERT_EQ(s.ia.got.size(), 2u);
  EXPECT_EQ(s.ia.got[0], S("one"));
  EXPECT_EQ(s.ia.got[1], S("two"));
  s.inject(reliable(2, 0, S("two")));
  EXPECT_EQ(s.ia.got.size(), 2u);
  EXPECT_EQ(PACKET_stats(&s.a).delivered, 2);
}

TEST(PacketLink, WindowAndAcknowledgements) {
  Solo s(false);
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
  // An acknowledgement of 0 right after open frees nothing.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(NETDEV_send(&s.a, "p", 1), 1) << i;
  EXPECT_EQ(NETDEV_send(&s.a, "p", 1), 0);  // eighth at order 4
  EXPECT_EQ(NETDEV_cansend(&s.a), 0);
  s.inject(reliable(PACKET_BAREACK, 0, {}));
  EXPECT_EQ(NETDEV_send(&s.a, "p", 1), 0);
  // Acknowledging 3 frees three slots.
  s.inject(reliable(PACKET_BAREACK, 3, {}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NETDEV_send(&s.a, "q", 1), 1) << i;
  EXPECT_EQ(NETDEV_send(&s.a, "q", 1), 0);
}

TEST(PacketLink, RetransmissionRequestsAndTimer) {
  Solo s(false);
  s.a.rtxinterval = 6;
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
  ASSERT_EQ(NETDEV_send(&s.a, "a", 1), 1);
  ASSERT_EQ(NETDEV_send(&s.a, "b", 1), 1);
  s.drain();
  // A request right after the send is ignored (timer still above rtx/2+1).
  s.inject(reliable(2, 0, {}));
  s.rig.tick();
  for (const Bytes& f : s.drain()) EXPECT_NE(f, reliable(2, 0, S("b")));
  // Without acknowledgement both frames go again once their timer runs out.
  int resent = 0;
  for (int i = 0; i < 8; ++i) {
    s.rig.tick();
    for (const Bytes& f : s.drain()) resent += f == reliable(1, 0, S("a")) || f == reliable(2, 0, S("b"));
  }
  EXPECT_GE(resent, 2);
  EXPECT_GE(PACKET_stats(&s.a).retransmissions, 2);
  // A gap makes the receiver ask for the missing sequence.
  s.inject(reliable(2, 0, S("late")));
  bool asked = false;
  for (const Bytes& f : s.drain()) asked |= f.size() == 6 && f[1] == 0 && f[2] == 1;
  EXPECT_TRUE(asked);
}

TEST(PacketLink, RefusesOversizeAndEmptySequencedSends) {
  Solo s(false);
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
  testing_support::clear_errors();
  Bytes big(251, 1);
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 251), 0);
  EXPECT_TRUE(testing_support::error_contains("PACKET_send - PACKET TOO LONG"));
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 250), 1);
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 0), 0);
  EXPECT_TRUE(testing_support::error_contains("PACKET_send - EMPTY SEQUENCED PACKET"));
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), NET_UNSEQUENCED | 0), 1);
}

TEST(PacketLink, PeerCloseAndDeadLine) {
  {
    Solo s(false);
    ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
    s.inject(reliable(PACKET_CLOSE, 0, {}));
    EXPECT_EQ(s.a.alive.load(), 0);
    EXPECT_EQ(s.ia.closed, 1);
    EXPECT_TRUE(NETDEV_onlist(NETDEV_closedlist(), &s.a));
  }
  {
    // The countdown runs out without frames; the expiry callback is asked.
    CONNpackettimeout.store(5);
    Solo s(false);
    ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
    for (int i = 0; i < 5; ++i) s.rig.tick();
    EXPECT_EQ(s.a.alive.load(), 0);
    EXPECT_EQ(s.ia.closed, 1);
    CONNpackettimeout.store(400);
  }
}

TEST(PacketLink, CloseWritesAtMostFourFarewells) {
  Solo s(false);
  ASSERT_TRUE(s.open(&PACKET_ops, &MEMLINE_stream, 250, 4, kBareAck));
  s.ea.txroom = 0;  // every write fails
  const int64_t before = s.ea.attempts;
  EXPECT_EQ(NETDEV_close(&s.a), 1);
  EXPECT_EQ(s.ea.attempts - before, 4);
  EXPECT_EQ(s.a.priv, nullptr);
  EXPECT_EQ(NETDEV_close(&s.a), 0);
}

TEST(PacketLink, OpenAbortsWhenAskedOrNeverHeard) {
  tools::NetRig rig;
  tools::MemLineEnd ea, eb;
  NetDevice a{};
  tools::MEMLINE_join(&ea, &a, &eb, nullptr, false);
  rig.add(&ea);
  static int calls;
  calls = 0;
  a.waitabort = [](NetDevice*) -> int32_t { return ++calls >= 5; };
  EXPECT_EQ(NETDEV_open(&a, &PACKET_ops, &MEMLINE_stream, 250, 4), 0);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(a.priv, nullptr);
  EXPECT_FALSE(NETDEV_onlist(NETDEV_openlist(), &a));
  EXPECT_FALSE(NETDEV_onlist(NETDEV_closedlist(), &a));
  EXPECT_EQ(NETDEV_pollcount(), 0);
}

// Delivers count numbered packets from a to b (and b to a when both) under
// the virtual clock; returns false when it stalls.
template <class Pair>
bool run_traffic(Pair& p, int32_t count, bool both, uint32_t seed) {
  std::mt19937 rng(seed);
  int32_t sent_a = 0, sent_b = 0;
  auto packet = [&](int32_t i) {
    Bytes b(4 + rng() % 40);
    std::memcpy(b.data(), &i, 4);
    for (size_t k = 4; k < b.size(); ++k) b[k] = static_cast<uint8_t>(i * 7 + k);
    return b;
  };
  for (int32_t tick = 0; tick < 400000; ++tick) {
    while (sent_a < count && NETDEV_cansend(&p.a) > 0) {
      Bytes b = packet(sent_a);
      if (!NETDEV_send(&p.a, b.data(), static_cast<uint32_t>(b.size()))) break;
      ++sent_a;
    }
    while (both && sent_b < count && NETDEV_cansend(&p.b) > 0) {
      Bytes b = packet(sent_b);
      if (!NETDEV_send(&p.b, b.data(), static_cast<uint32_t>(b.size()))) break;
      ++sent_b;
    }
    p.rig.tick();
    if (static_cast<int32_t>(p.ib.got.size()) >= count && (!both || static_cast<int32_t>(p.ia.got.size()) >= count))
      return true;
    if (p.a.alive.load() == 0 || p.b.alive.load() == 0) return false;
  }
  return false;
}

void expect_in_order(const std::vector<Bytes>& got, int32_t count) {
  ASSERT_EQ(static_cast<int32_t>(got.size()), count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t v;
    ASSERT_GE(got[i].size(), 4u);
    std::memcpy(&v, got[i].data(), 4);
    ASSERT_EQ(v, i);
    for (size_t k = 4; k < got[i].size(); ++k) ASSERT_EQ(got[i][k], static_cast<uint8_t>(i * 7 + k));
  }
}

TEST(PacketLink, TenThousandOverACorruptingStream) {
  LinkPair p(false);
  ASSERT_TRUE(p.open(&PACKET_ops, &MEMLINE_stream, 250, 4));
  for (tools::MemLineEnd* e : {&p.ea, &p.eb}) {
    e->impair.corrupt = 0.02;
    e->impair.drop = 0.02;
    e->rng.seed(7);
    e->impairing = true;
  }
  ASSERT_TRUE(run_traffic(p, 10000, true, 3));
  expect_in_order(p.ib.got, 10000);
  expect_in_order(p.ia.got, 10000);
  EXPECT_GT(PACKET_stats(&p.a).retransmissions, 0);
  EXPECT_GT(PACKET_stats(&p.b).garbage, 0);
}

TEST(PacketLink, FramedLineWithLossAndReordering) {
  LinkPair p(true);
  ASSERT_TRUE(p.open(&PACKET_ops, &MEMLINE_framed, 250, 4));
  for (tools::MemLineEnd* e : {&p.ea, &p.eb}) {
    e->impair = {0.1, 0.1, 0.1, 0.02};
    e->rng.seed(11);
    e->impairing = true;
  }
  ASSERT_TRUE(run_traffic(p, 2000, true, 5));
  expect_in_order(p.ib.got, 2000);
  expect_in_order(p.ia.got, 2000);
}

TEST(PacketLink, RefusedPacketIsOfferedAgain) {
  LinkPair p(false);
  ASSERT_TRUE(p.open(&PACKET_ops, &MEMLINE_stream, 250, 4));
  p.ib.refuse = true;
  ASSERT_EQ(NETDEV_send(&p.a, "one", 3), 1);
  ASSERT_EQ(NETDEV_send(&p.a, "two", 3), 1);
  for (int i = 0; i < 3; ++i) p.rig.tick();
  EXPECT_TRUE(p.ib.got.empty());
  p.ib.refuse = false;
  ASSERT_EQ(NETDEV_send(&p.a, "three", 5), 1);
  for (int i = 0; i < 3; ++i) p.rig.tick();
  ASSERT_EQ(p.ib.got.size(), 3u);
  EXPECT_EQ(p.ib.got[0], S("one"));
  EXPECT_EQ(p.ib.got[2], S("three"));
}

// ---- unreliable layer ----------------------------------------------------

TEST(UnrelyLink, EdgeCases) {
  Solo s(false);
  ASSERT_TRUE(s.open(&UNRELY_ops, &MEMLINE_stream, 100, 0, unreliable(0, {})));
  // A frame with a wrong CRC consumes 2 bytes; a start byte at offset 2 is
  // found on the next parse.
  Bytes good = unreliable(2, S("ok"));
  Bytes bad = B({0xFE, 0x04});
  bad.insert(bad.end(), good.begin(), good.end());  // CRC bytes of `bad` are the good frame's start
  s.inject(bad);
  ASSERT_EQ(s.ia.got.size(), 1u);
  EXPECT_EQ(s.ia.got[0], S("ok"));

  // txroom 3: send answers 1 and writes nothing.
  s.drain();
  s.ea.txroom = 3;
  EXPECT_EQ(NETDEV_send(&s.a, "abc", 3), 1);
  EXPECT_TRUE(s.drain().empty());
  s.ea.txroom = 1 << 16;
  EXPECT_EQ(NETDEV_send(&s.a, "abc", 3), 1);
  auto w = s.drain();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], unreliable(3, S("abc")));

  // Too long a send is refused and reported.
  testing_support::clear_errors();
  Bytes big(101, 0);
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 101), 0);
  EXPECT_TRUE(testing_support::error_contains("UNRELY_send - PACKET TOO LONG"));

  // A keep-alive only refreshes the countdown.
  s.a.alive.store(3);
  s.inject(unreliable(0, {}));
  EXPECT_EQ(s.a.alive.load(), CONNpackettimeout.load());
  EXPECT_EQ(s.ia.got.size(), 1u);

  // The close marker takes the device down though 255 exceeds the maximum.
  s.inject(unreliable(255, {}));
  EXPECT_EQ(s.a.alive.load(), 0);
  EXPECT_EQ(s.ia.closed, 1);
}

TEST(UnrelyLink, KeepAlivesAndFarewell) {
  Solo s(false);
  s.a.ackinterval = 2;
  ASSERT_TRUE(s.open(&UNRELY_ops, &MEMLINE_stream, 100, 0, unreliable(0, {})));
  // Once the countdown has run out a keep-alive goes out on every poll.
  for (int i = 0; i < 3; ++i) s.rig.tick();
  s.drain();
  for (int i = 0; i < 4; ++i) {
    s.rig.tick();
    auto w = s.drain();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], unreliable(0, {}));
  }
  EXPECT_EQ(NETDEV_close(&s.a), 1);
  bool farewell = false;
  for (const Bytes& f : s.drain()) farewell |= f == B({0xFE, 0xFF, 0, 0}) || (f.size() == 4 && f[1] == 0xFF);
  EXPECT_TRUE(farewell);
}

TEST(UnrelyLink, CloseWritesAtMostFourFarewells) {
  Solo s(false);
  ASSERT_TRUE(s.open(&UNRELY_ops, &MEMLINE_stream, 100, 0, unreliable(0, {})));
  s.ea.failwrites = true;
  const int64_t before = s.ea.attempts;
  EXPECT_EQ(NETDEV_close(&s.a), 1);
  EXPECT_EQ(s.ea.attempts - before, 4);
  EXPECT_EQ(s.a.priv, nullptr);
}

TEST(UnrelyLink, PairCarriesPackets) {
  LinkPair p(true);
  ASSERT_TRUE(p.open(&UNRELY_ops, &MEMLINE_framed, 200, 0));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(NETDEV_send(&p.a, &i, 4), 1);
  p.rig.tick();
  ASSERT_EQ(p.ib.got.size(), 50u);
}
