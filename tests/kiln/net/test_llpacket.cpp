// tsan: the link-layer packet layer's locks and its line's reader.
// The link-layer packet layer over framed in-memory lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "kiln/net/llpacket.h"
#include "net_fixture.h"
#include "tests/common/error_capture.h"
#include "tests/common/wall_time.h"

using namespace nettest;

namespace {

constexpr uint32_t kFlags = 0x8004;

// A frame as the peer would write it.
Bytes frame(uint16_t ack, uint16_t seq, const Bytes& payload, const std::vector<std::pair<uint8_t, Bytes>>& repeats = {}) {
  Bytes f = B({ack >> 8, ack & 0xFF, seq >> 8, seq & 0xFF, 0, static_cast<int>(payload.size())});
  f.insert(f.end(), payload.begin(), payload.end());
  for (const auto& [d, p] : repeats) {
    f.push_back(static_cast<uint8_t>(p.size()));
    f.push_back(d);
    f.insert(f.end(), p.begin(), p.end());
  }
  return f;
}

const Bytes kBare = frame(0, LLPACKET_BAREACK, {});

// Idle links send one frame a second, so a lossy line needs the session's
// 15-second timeout rather than the library's 400 polls.
struct SessionTimeout {
  SessionTimeout() { CONNpackettimeout.store(15 * 128); }
  ~SessionTimeout() { CONNpackettimeout.store(400); }
};

template <class Pair>
bool run_traffic(Pair& p, int32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  int32_t sa = 0, sb = 0;
  auto packet = [&](int32_t i) {
    Bytes b(4 + rng() % 60);
    std::memcpy(b.data(), &i, 4);
    for (size_t k = 4; k < b.size(); ++k) b[k] = static_cast<uint8_t>(i + k);
    return b;
  };
  for (int32_t tick = 0; tick < 2000000; ++tick) {
    while (sa < count && NETDEV_cansend(&p.a) > 0) {
      Bytes b = packet(sa);
      if (!NETDEV_send(&p.a, b.data(), static_cast<uint32_t>(b.size()))) break;
      ++sa;
    }
    while (sb < count && NETDEV_cansend(&p.b) > 0) {
      Bytes b = packet(sb);
      if (!NETDEV_send(&p.b, b.data(), static_cast<uint32_t>(b.size()))) break;
      ++sb;
    }
    p.rig.tick();
    if (static_cast<int32_t>(p.ia.got.size()) >= count && static_cast<int32_t>(p.ib.got.size()) >= count) return true;
    if (p.a.alive.load() == 0 || p.b.alive.load() == 0) {
      ADD_FAILURE() << "link down at tick " << tick << " a " << p.ia.got.size() << " b " << p.ib.got.size()
                    << " closed " << p.ia.closed << p.ib.closed << " rtx " << LLPACKET_stats(&p.a).retransmissions
                    << "/" << LLPACKET_stats(&p.b).retransmissions << " to " << LLPACKET_stats(&p.a).timeout << "/"
                    << LLPACKET_stats(&p.b).timeout << " sent " << sa << "/" << sb;
      return false;
    }
  }
  ADD_FAILURE() << "stalled: a " << p.ia.got.size() << " b " << p.ib.got.size();
  return false;
}

void expect_in_order(const std::vector<Bytes>& got, int32_t count) {
  ASSERT_EQ(static_cast<int32_t>(got.size()), count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t v;
    ASSERT_GE(got[i].size(), 4u);
    std::memcpy(&v, got[i].data(), 4);
    ASSERT_EQ(v, i);
    for (size_t k = 4; k < got[i].size(); ++k) ASSERT_EQ(got[i][k], static_cast<uint8_t>(i + k));
  }
}

}  // namespace

TEST(LLPacketFrames, SequenceArithmetic) {
  EXPECT_EQ(LLPACKET_next(65531), 0);
  EXPECT_EQ(LLPACKET_next(0), 1);
  EXPECT_EQ(LLPACKET_distance(0, 65531), 1);
  EXPECT_EQ(LLPACKET_distance(1, 65531), 2);
  EXPECT_EQ(LLPACKET_distance(5, 3), 2);
  EXPECT_EQ(LLPACKET_repeated(0, 1), 65531);
  EXPECT_EQ(LLPACKET_repeated(1, 2), 65531);
  EXPECT_EQ(LLPACKET_repeated(7, 2), 5);
}

TEST(LLPacketLink, WritesGoldenFrames) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  ASSERT_EQ(NETDEV_send(&s.a, "hi", 2), 1);
  ASSERT_EQ(NETDEV_send(&s.a, "a", 1), 1);
  ASSERT_EQ(NETDEV_send(&s.a, "b", 1), 1);
  ASSERT_EQ(NETDEV_send(&s.a, "c", 1), 1);
  auto w = s.drain();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], B({0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x68, 0x69}));
  // Sequence 4 "c" repeats 3 "b" and 2 "a" behind it.
  EXPECT_EQ(w[3], B({0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x63, 0x01, 0x01, 0x62, 0x01, 0x02, 0x61}));
  // An idle link writes one bare acknowledgement per timer-rate polls.
  int bare = 0;
  for (int i = 0; i < 3 * s.rig.rate(); ++i) {
    s.inject(kBare);  // keep the peer alive
    s.rig.tick();
    for (const Bytes& f : s.drain()) bare += f == B({0x00, 0x00, 0xFF, 0xFD, 0x00, 0x00});
  }
  EXPECT_GE(bare, 2);
  EXPECT_LE(bare, 4);
}

TEST(LLPacketLink, ThirdOfThreeCarriesTwoRepeats) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  for (const char* p : {"a", "b", "c"}) ASSERT_EQ(NETDEV_send(&s.a, p, 1), 1);
  auto w = s.drain();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2], B({0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x63, 0x01, 0x01, 0x62, 0x01, 0x02, 0x61}));
  // Repeats stop where the frame would pass the maximum payload.
  Solo t(true);
  ASSERT_TRUE(t.open(&LLPACKET_ops, &MEMLINE_framed, 12, kFlags, kBare));
  for (const char* p : {"a", "b", "c"}) ASSERT_EQ(NETDEV_send(&t.a, p, 1), 1);
  auto v = t.drain();
  EXPECT_EQ(v[2], B({0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x63, 0x01, 0x01, 0x62}));
}

TEST(LLPacketLink, ReceiveEdgeCases) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  ASSERT_EQ(NETDEV_send(&s.a, "x", 1), 1);
  // A 5-byte datagram is ignored, its acknowledgement too.
  s.inject(B({0x00, 0x01, 0xFF, 0xFD, 0x00}));
  EXPECT_EQ(NETDEV_cansend(&s.a), 6);
  // A frame whose length claims more than the datagram is ignored.
  s.inject(Bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x09, 'a'});
  EXPECT_EQ(NETDEV_cansend(&s.a), 6);
  EXPECT_TRUE(s.ia.got.empty());
  // 0xFFFD with L = 0 only acknowledges.
  s.inject(frame(1, LLPACKET_BAREACK, {}));
  EXPECT_EQ(NETDEV_cansend(&s.a), 7);
  EXPECT_TRUE(s.ia.got.empty());
  // A repeated record running past the end is not stored.
  s.inject(Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 't', 'w', 'o', 0x04, 0x01, 'o', 'n'});
  EXPECT_TRUE(s.ia.got.empty());
  EXPECT_EQ(LLPACKET_stats(&s.a).filled, 0);
  // The record inside the datagram fills sequence 1, then 2 follows.
  s.inject(frame(1, 3, S("three"), {{1, S("two")}, {2, S("one")}}));
  ASSERT_EQ(s.ia.got.size(), 3u);
  EXPECT_EQ(s.ia.got[0], S("one"));
  EXPECT_EQ(s.ia.got[1], S("two"));
  EXPECT_EQ(s.ia.got[2], S("three"));
  EXPECT_EQ(LLPACKET_stats(&s.a).filled, 1);  // "two" was stored before, as a packet
  // Duplicates find no slot.
  s.inject(frame(1, 2, S("two")));
  EXPECT_EQ(s.ia.got.size(), 3u);
  EXPECT_GE(LLPACKET_stats(&s.a).dropped, 1);
  // Unsequenced packets go up at once.
  s.inject(frame(1, LLPACKET_UNSEQUENCED, S("now")));
  EXPECT_EQ(s.ia.got.back(), S("now"));
  // A close takes the link down.
  s.inject(frame(3, LLPACKET_CLOSE, {}));
  EXPECT_EQ(s.a.alive.load(), 0);
  EXPECT_EQ(s.ia.closed, 1);
}

TEST(LLPacketLink, DelayedAcknowledgements) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  for (int i = 0; i < 2 * s.rig.rate(); ++i) s.rig.tick();  // let the idle acknowledgements settle
  s.drain();
  s.inject(frame(0, 1, S("1")));
  s.inject(frame(0, 2, S("2")));
  s.rig.tick();
  EXPECT_TRUE(s.drain().empty());  // half a second of delay
  s.inject(frame(0, 3, S("3")));
  s.rig.tick();
  auto w = s.drain();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], frame(3, LLPACKET_BAREACK, {}));
  // After a data frame of our own, a single packet is acknowledged after
  // half a second.
  ASSERT_EQ(NETDEV_send(&s.a, "d", 1), 1);
  s.drain();
  s.inject(frame(1, 4, S("4")));
  int32_t waited = 0;
  for (; waited < s.rig.rate(); ++waited) {
    s.rig.tick();
    if (!s.drain().empty()) break;
  }
  EXPECT_EQ(waited + 1, s.rig.rate() / 2 + 1);
}

TEST(LLPacketLink, TimeoutClampAndDoubling) {
  {
    // Prompt acknowledgements bring the timeout down to its floor.
    const int32_t rate = 1000;
    LinkPair p(true, rate);
    ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
    for (int i = 0; i < 200; ++i) {
      NETDEV_send(&p.a, "x", 1);
      NETDEV_send(&p.a, "y", 1);
      p.rig.tick();
    }
    EXPECT_EQ(LLPACKET_stats(&p.a).timeout, (rate + 19) / 20);
  }
  {
    const int32_t rate = 128;
    // No acknowledgements: the timeout doubles on every expiry up to 60 s.
    Solo s(true);
    ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
    ASSERT_EQ(NETDEV_send(&s.a, "x", 1), 1);
    std::vector<int32_t> seen{LLPACKET_stats(&s.a).timeout};
    for (int i = 0; i < 20000; ++i) {
      s.inject(kBare);
      s.rig.tick();
      const int32_t t = LLPACKET_stats(&s.a).timeout;
      if (t != seen.back()) seen.push_back(t);
    }
    EXPECT_EQ(seen.front(), 3 * rate);
    EXPECT_EQ(seen.back(), 60 * rate);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::min(2 * seen[i - 1], 60 * rate));
    EXPECT_GE(LLPACKET_stats(&s.a).retransmissions, static_cast<int64_t>(seen.size()) - 1);
  }
}

TEST(LLPacketLink, WindowCloseAndRefusals) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  for (int i = 0; i < 7; ++i) ASSERT_EQ(NETDEV_send(&s.a, "p", 1), 1);
  EXPECT_EQ(NETDEV_send(&s.a, "p", 1), 0);  // eighth at order 4
  testing_support::clear_errors();
  Bytes big(245, 0);
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 245), 0);
  EXPECT_TRUE(testing_support::error_contains("LLPACKET_send - BAD PACKET LENGTH 245"));
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), 0), 0);
  EXPECT_TRUE(testing_support::error_contains("LLPACKET_send - BAD PACKET LENGTH 0"));
  EXPECT_EQ(NETDEV_send(&s.a, big.data(), NET_UNSEQUENCED | 244), 1);  // needs no slot
  s.ea.txroom = 0;
  const int64_t before = s.ea.attempts;
  EXPECT_EQ(NETDEV_close(&s.a), 1);
  EXPECT_EQ(s.ea.attempts - before, 4);
}

TEST(LLPacketLink, RefusesByteStreams) {
  tools::NetRig rig;
  tools::MemLineEnd ea, eb;
  NetDevice a{};
  tools::MEMLINE_join(&ea, &a, &eb, nullptr, false);
  testing_support::clear_errors();
  EXPECT_EQ(NETDEV_open(&a, &LLPACKET_ops, &MEMLINE_stream, 250, kFlags), 0);
  EXPECT_TRUE(testing_support::error_contains("attempt to read without Link Layer decoding"));
  EXPECT_EQ(a.priv, nullptr);
}

TEST(LLPacketLink, TenThousandThroughDropDuplicateReorder) {
  SessionTimeout timeout;
  LinkPair p(true);
  ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
  uint32_t seed = 21;
  for (tools::MemLineEnd* e : {&p.ea, &p.eb}) {
    e->impair = {0.2, 0.2, 0.2, 0};
    e->rng.seed(seed++);
    e->impairing = true;
  }
  ASSERT_TRUE(run_traffic(p, 10000, 9));
  expect_in_order(p.ia.got, 10000);
  expect_in_order(p.ib.got, 10000);
}

TEST(LLPacketLink, RepeatsFillDropsWithoutRetransmission) {
  {
    // One datagram lost between two sequenced frames.
    LinkPair p(true);
    ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
    p.ea.dropat = {p.ea.attempts + 1};
    for (const char* m : {"one", "two", "three"}) ASSERT_EQ(NETDEV_send(&p.a, m, 3), 1);
    for (int i = 0; i < 4; ++i) p.rig.tick();
    ASSERT_EQ(p.ib.got.size(), 3u);
    EXPECT_EQ(p.ib.got[1], S("two"));
    EXPECT_EQ(LLPACKET_stats(&p.b).filled, 1);
    EXPECT_EQ(LLPACKET_stats(&p.a).retransmissions, 0);
  }
  {
    // 20 % drops: most gaps are filled from repeats.
    SessionTimeout timeout;
    LinkPair p(true);
    ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
    uint32_t seed = 5;
    for (tools::MemLineEnd* e : {&p.ea, &p.eb}) {
      e->impair = {0.2, 0, 0, 0};
      e->rng.seed(seed++);
      e->impairing = true;
    }
    ASSERT_TRUE(run_traffic(p, 10000, 4));
    expect_in_order(p.ib.got, 10000);
    const LLPacketStats sa = LLPACKET_stats(&p.a), sb = LLPACKET_stats(&p.b);
    EXPECT_GT(sb.filled, 1000);
    EXPECT_LT(sa.retransmissions * 4, sb.filled);
  }
}

TEST(LLPacketLink, RepeatsAcrossTheSequenceWrap) {
  LinkPair p(true);
  ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
  // Carry packets until the next send sequence is 65530, then lose the
  // frames of 65531 and 0: the frame of 1 repeats both (distances 2, 1).
  int32_t n = 0;
  while (n < 65529) {
    while (n < 65529 && NETDEV_cansend(&p.a) > 0) {
      ASSERT_EQ(NETDEV_send(&p.a, &n, 4), 1);
      ++n;
    }
    p.rig.tick();
  }
  for (int i = 0; i < 3; ++i) p.rig.tick();
  ASSERT_EQ(p.ib.got.size(), 65529u);
  const int64_t filled = LLPACKET_stats(&p.b).filled;
  // Next sends carry 65530, 65531, 0, 1.
  p.ea.dropat = {p.ea.attempts + 1, p.ea.attempts + 2};
  for (int32_t v : {65530, 65531, 65532, 65533}) ASSERT_EQ(NETDEV_send(&p.a, &v, 4), 1);
  for (int i = 0; i < 3; ++i) p.rig.tick();
  ASSERT_EQ(p.ib.got.size(), 65533u);
  for (int32_t k = 0; k < 4; ++k) {
    int32_t v;
    std::memcpy(&v, p.ib.got[65529 + k].data(), 4);
    EXPECT_EQ(v, 65530 + k);
  }
  EXPECT_EQ(LLPACKET_stats(&p.b).filled - filled, 2);
  EXPECT_EQ(LLPACKET_stats(&p.a).retransmissions, 0);
}

// A window sent whole and mostly lost (the peer sending a small unsequenced
// packet every poll, as a racer sends its controls, so acknowledgements come
// at once): the lost packets are repaired one per expiry.  A round-trip
// sample taken from packets that waited behind a repaired one at the peer
// may not raise the estimate; the back-off grows while only resent packets
// are acknowledged (their acknowledgements may answer first writes of a
// round trip that grew) and is dropped once a packet gets through at its
// first write, leaving the settled timeout.
TEST(LLPacketLink, RepairsOfAFullWindowKeepTheTimeout) {
  struct Case {
    const char* what;
    std::vector<int64_t> lost;  // of the window's seven writes
    int32_t repairs;
  };
  const Case cases[] = {
      {"one gap: the first and both of its repeats", {0, 1, 2}, 1},
      {"four gaps: all but the last", {0, 1, 2, 3, 4, 5}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkPair p(true);
    ASSERT_TRUE(p.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags));
    auto poll = [&] {
      NETDEV_send(&p.b, "c", 1 | NET_UNSEQUENCED);
      p.rig.tick();
    };
    // Prompt traffic settles the estimate.
    for (int i = 0; i < 100; ++i) {
      NETDEV_send(&p.a, "x", 1);
      poll();
    }
    for (int i = 0; i < 8 && NETDEV_cansend(&p.a) < 7; ++i) poll();
    ASSERT_EQ(p.ib.got.size(), 100u);
    ASSERT_EQ(NETDEV_cansend(&p.a), 7);
    const int32_t settled = LLPACKET_stats(&p.a).timeout;
    ASSERT_LT(settled, p.rig.rate() / 4);
    const int64_t rtxBefore = LLPACKET_stats(&p.a).retransmissions;
    for (int64_t lost : c.lost) p.ea.dropat.push_back(p.ea.attempts + lost);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(NETDEV_send(&p.a, "w", 1), 1);
    int32_t polls = 0;
    while (p.ib.got.size() < 107u && polls < 60 * p.rig.rate()) {
      poll();
      ++polls;
    }
    ASSERT_EQ(p.ib.got.size(), 107u);
    EXPECT_EQ(LLPACKET_stats(&p.a).retransmissions - rtxBefore, c.repairs);
    // The last repair comes at the settled timeout doubled once for each
    // repair before it (and a poll or two for each acknowledgement); an
    // estimate fed with the repairs' ages would take longer.
    EXPECT_LE(polls, (settled << (c.repairs - 1)) + 3 * c.repairs) << "settled timeout " << settled;
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_EQ(LLPACKET_stats(&p.a).timeout, settled);
  }
}

namespace {

// Sends `packets` packets one after another, the test's peer acknowledging
// each `delay` ticks after its first write; returns the resends each packet
// took.
std::vector<int64_t> acked_after(Solo& s, int32_t packets, int32_t delay, uint16_t* seq) {
  std::vector<int64_t> resends;
  for (int32_t i = 0; i < packets; ++i) {
    const int64_t before = LLPACKET_stats(&s.a).retransmissions;
    EXPECT_EQ(NETDEV_send(&s.a, "r", 1), 1);
    const int32_t sent = s.rig.now();
    while (s.rig.now() - sent < delay) s.rig.tick();
    s.inject(frame(*seq, LLPACKET_BAREACK, {}));
    EXPECT_EQ(NETDEV_cansend(&s.a), 7);
    *seq = LLPACKET_next(*seq);
    resends.push_back(LLPACKET_stats(&s.a).retransmissions - before);
  }
  return resends;
}

int64_t sum(const std::vector<int64_t>& v, size_t from = 0) {
  int64_t n = 0;
  for (size_t i = from; i < v.size(); ++i) n += v[i];
  return n;
}

}  // namespace

// The round trip grows well past the settled timeout: the packets resent
// in the meantime give no sample, and their acknowledgements must not undo
// the back-off either, or the timeout stays below the round trip and every
// packet is sent again twice for ever.  The back-off outlasts the round trip
// after a few expiries; the first packet acknowledged without a resend then
// teaches the estimate.
TEST(LLPacketLink, RoundTripThatGrowsIsLearnt) {
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  uint16_t seq = 1;
  EXPECT_EQ(sum(acked_after(s, 30, 2, &seq)), 0);
  const int32_t settled = LLPACKET_stats(&s.a).timeout;
  ASSERT_LT(settled, 60);
  const std::vector<int64_t> slow = acked_after(s, 40, 60, &seq);
  EXPECT_LE(sum(slow), 3) << "settled timeout " << settled;
  EXPECT_EQ(sum(slow, 30), 0) << "timeout " << LLPACKET_stats(&s.a).timeout;
  EXPECT_GT(LLPACKET_stats(&s.a).timeout, 60);
}

// And back: once the round trip shrinks, the samples bring the timeout down
// to what a prompt link settles at, without a resend on the way.
TEST(LLPacketLink, RoundTripThatShrinksIsLearnt) {
  int32_t settled = 0;
  {
    Solo prompt(true);
    ASSERT_TRUE(prompt.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
    uint16_t seq = 1;
    acked_after(prompt, 30, 2, &seq);
    settled = LLPACKET_stats(&prompt.a).timeout;
  }
  Solo s(true);
  ASSERT_TRUE(s.open(&LLPACKET_ops, &MEMLINE_framed, 250, kFlags, kBare));
  uint16_t seq = 1;
  EXPECT_EQ(sum(acked_after(s, 30, 60, &seq)), 0);
  EXPECT_GT(LLPACKET_stats(&s.a).timeout, 60);
  EXPECT_EQ(sum(acked_after(s, 60, 2, &seq)), 0);
  EXPECT_LE(LLPACKET_stats(&s.a).timeout, settled + 1);
}

namespace {

// The layer above a link (the connection manager and the session): a
// datagram line's read hands the other messages it meets (a game's
// announcement) up to it, and it sends on the link under its own lock.
struct Upper {
  std::mutex lock;
  std::atomic<int32_t> handed{0};
};
Upper g_upper;

int32_t handing_read(NetDevice* d, void* buffer, int32_t size) {
  {
    std::lock_guard<std::mutex> hold(g_upper.lock);
    ++g_upper.handed;
  }
  return MEMLINE_framed.read(d, buffer, size);
}

// Ends the program with a message when the test is not over within the
// bound (two threads waiting for each other's locks never come back).
struct Watchdog {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
  Watchdog(const char* what, int32_t seconds)
      : thread([this, what, seconds] {
          std::unique_lock<std::mutex> l(m);
          if (!cv.wait_for(l, std::chrono::seconds(seconds), [&] { return done; })) {
            std::fprintf(stderr, "%s\n", what);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m);
      done = true;
    }
    cv.notify_all();
    thread.join();
  }
};

}  // namespace

// A thread sends on a link under the upper layer's lock while the link's
// line is read (each read handing a message up under that lock) on the
// thread that polls: the read holds no lock the sender takes under the
// upper one, so neither waits for the other for good (under
// ThreadSanitizer, no lock order is inverted), and every packet arrives in
// order.
TEST(LLPacketLink, ALineReadHandingMessagesUpRacesSendsUnderTheUpperLayersLock) {
  NetLineOps line = MEMLINE_framed;
  line.read = handing_read;
  LinkPair p(true);
  ASSERT_TRUE(p.open(&LLPACKET_ops, &line, 250, kFlags));
  const Watchdog watchdog("the line's read and a send under the upper layer's lock wait for each other",
                          testing_support::ScaledSeconds(120));
  const int32_t packets = 300;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int32_t i = 0; i < packets && !stop.load();) {
      {
        std::lock_guard<std::mutex> hold(g_upper.lock);
        if (NETDEV_cansend(&p.b) > 0 && NETDEV_send(&p.b, &i, sizeof i)) ++i;
      }
      std::this_thread::yield();
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(60));
  while (p.ia.got.size() < static_cast<size_t>(packets) && std::chrono::steady_clock::now() < end) {
    NETDEV_send(&p.a, "a", 1 | NET_UNSEQUENCED);  // frames for b's reads
    p.rig.tick();
    std::this_thread::yield();
  }
  stop = true;
  sender.join();
  EXPECT_GT(g_upper.handed.load(), 0);
  expect_in_order(p.ia.got, packets);
}

// One end closes as soon as its own open is through, while the other end's
// open (on another thread) is still finishing or just finished: that end
// either fails its open (it went down while it waited) or is up and then
// hears of the close through its closed callback, once, and stays down.
// Its line's close lingers, so an open that gives up while the poll takes
// the device down gives up before the device reaches the closed list.
TEST(LLPacketLink, APeerThatClosesAsSoonAsItIsUpIsHeardOfByAnOpenJustThrough) {
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    LinkPair p(true);
    p.ea.closelingerms = round % 2 ? 20 : 0;
    int64_t ra = 0;
    std::thread opener([&] { ra = NETDEV_open(&p.a, &LLPACKET_ops, &MEMLINE_framed, 250, kFlags); });
    ASSERT_NE(NETDEV_open(&p.b, &LLPACKET_ops, &MEMLINE_framed, 250, kFlags), 0);
    NETDEV_close(&p.b);  // its farewell reaches a at the next ticks
    for (int i = 0; i < 8; ++i) p.rig.tick();
    opener.join();
    for (int i = 0; i < 8; ++i) p.rig.tick();
    if (ra) {
      EXPECT_EQ(p.ia.closed, 1);
      EXPECT_EQ(p.a.alive.load(), 0);
    } else {
      // A failed open leaves the device on neither list, even when the
      // poll was taking it down as the open gave up.
      EXPECT_EQ(p.ia.closed, 0);
      EXPECT_EQ(NETDEV_onlist(NETDEV_openlist(), &p.a), 0);
      EXPECT_EQ(NETDEV_onlist(NETDEV_closedlist(), &p.a), 0);
    }
  }
}
