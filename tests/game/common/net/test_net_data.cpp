// Data transfers: chunks of 232 bytes behind an 8-byte header, one in a
// pacing step in which the client sent nothing else; received chunks fill
// the sender's transfer up to its size.  A seated session over a capturing
// wire, stepped by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "game/common/net/net_session_hud.h"
#include "tests/common/error_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t WireSend(void* h, const uint8_t* data, int32_t length) {
  static_cast<std::vector<Bytes>*>(h)->emplace_back(data, data + length);
  return 1;
}

Bytes Header(uint8_t type, uint8_t slot, uint16_t id, uint32_t v) {
  return {type, slot, uint8_t(id), uint8_t(id >> 8), uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
          uint8_t(v >> 24)};
}

struct DataTest : ::testing::Test {
  std::vector<Bytes> wire;
  NetSession s;
  int64_t now = 1000;
  void SetUp() override {
    s.AttachClient(new CConClient(WireSend, &wire));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    s.Receive(&up);
    NetSession_Register(&s);
    Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, nullptr);
    Deliver(NETMSG_SEAT, 1, "Harbour");
    for (int32_t slot = 0; slot < 3; ++slot) Deliver(NETMSG_JOINED, slot, "P");
    s.TimerStep(now);  // the first step sets the pacing
    wire.clear();
  }
  void TearDown() override { NetSession_Register(nullptr); }
  void Deliver(uint8_t type, int32_t value, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(buf, type, value, NETMSG_ABSENT, text);
    Packet(Bytes(buf, buf + n));
  }
  void Packet(const Bytes& b) {
    ConmanEvent e{CONMAN_DATA, int32_t(b.size()), {}, const_cast<uint8_t*>(b.data())};
    s.Receive(&e);
  }
  void Step() {
    now += 32;
    s.TimerStep(now);
  }
  std::vector<Bytes> Chunks() {
    std::vector<Bytes> out;
    for (const Bytes& b : wire)
      if (b[0] == NETMSG_DATA_FIRST || b[0] == NETMSG_DATA_NEXT) out.push_back(b);
    return out;
  }
};

Bytes Block(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

TEST_F(DataTest, APictureGoesInChunksOfAtMost232AndArrivesWhole) {
  const Bytes picture = Block(700);
  ASSERT_TRUE(NetSession_SendDataPacket(0, picture.data(), picture.size()));
  // This machine's own record holds it whole at once.
  NetDataPacket own;
  ASSERT_TRUE(NetPlayer_FindDataPacket(s.FindPlayerBySlot(1), 0, &own));
  EXPECT_TRUE(own.Complete());
  EXPECT_EQ(Bytes(own.data, own.data + own.size), picture);
  for (int i = 0; i < 8; ++i) Step();
  const std::vector<Bytes> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 4u);
  const struct {
    uint8_t type;
    uint32_t field;
    size_t bytes;
  } want[4] = {{191, 700, 232}, {192, 232, 232}, {192, 464, 232}, {192, 696, 4}};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(chunks[i].size(), 8 + want[i].bytes);
    EXPECT_EQ(Bytes(chunks[i].begin(), chunks[i].begin() + 8), Header(want[i].type, 1, 0, want[i].field));
    EXPECT_EQ(Bytes(chunks[i].begin() + 8, chunks[i].end()),
              Bytes(picture.begin() + long(at), picture.begin() + long(at + want[i].bytes)));
    at += want[i].bytes;
  }
  EXPECT_TRUE(s.outgoing.empty());
  // Relayed back as the game would (the sender's seat stamped: here 2),
  // they rebuild the block in that player's record.
  for (Bytes c : chunks) {
    c[1] = 2;
    NetDataPacket got;
    ASSERT_FALSE(NetPlayer_FindDataPacket(s.FindPlayerBySlot(2), 0, &got) && got.Complete());
    Packet(c);
  }
  NetDataPacket got;
  ASSERT_TRUE(NetPlayer_FindDataPacket(s.FindPlayerBySlot(2), 0, &got));
  EXPECT_TRUE(got.Complete());
  EXPECT_EQ(Bytes(got.data, got.data + got.size), picture);
}

TEST_F(DataTest, NoChunkGoesWhileMessagesGoEveryStep) {
  const Bytes block = Block(300);
  ASSERT_TRUE(NetSession_SendDataPacket(4, block.data(), block.size()));
  for (int i = 0; i < 10; ++i) {
    s.SendNotice("busy", -2);
    Step();
  }
  EXPECT_TRUE(Chunks().empty());
  for (int i = 0; i < 4; ++i) Step();  // quiet again: both chunks go
  EXPECT_EQ(Chunks().size(), 2u);
}

TEST_F(DataTest, SubmissionsQueueOnceDropEmptyBlocksAndRefuseHugeOnes) {
  const Bytes a = Block(10), b = Block(20);
  testing_support::clear_errors();
  // An empty block would never finish and hold every later one back.
  EXPECT_FALSE(NetSession_SendDataPacket(1, a.data(), 0));
  const Bytes huge(size_t(NETDATA_MAXBYTES) + 1);
  EXPECT_FALSE(NetSession_SendDataPacket(2, huge.data(), huge.size()));
  EXPECT_TRUE(testing_support::error_contains("NetSession_SendDataPacket - transfer 2"));
  EXPECT_TRUE(NetSession_SendDataPacket(3, a.data(), a.size()));
  EXPECT_TRUE(NetSession_SendDataPacket(3, b.data(), b.size()));  // still queued: not again
  EXPECT_TRUE(NetSession_SendDataPacket(5, b.data(), b.size()));
  ASSERT_EQ(s.outgoing.size(), 2u);
  for (int i = 0; i < 4; ++i) Step();
  const std::vector<Bytes> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], [&] {
    Bytes m = Header(191, 1, 3, 10);
    m.insert(m.end(), a.begin(), a.end());
    return m;
  }());
  EXPECT_EQ(Bytes(chunks[1].begin(), chunks[1].begin() + 8), Header(191, 1, 5, 20));
  // Once gone, the id can be sent again.
  EXPECT_TRUE(NetSession_SendDataPacket(3, b.data(), b.size()));
  EXPECT_EQ(s.outgoing.size(), 1u);
  // Not seated: nothing is sent or kept.
  Deliver(NETMSG_SEAT, -2, "");
  EXPECT_FALSE(NetSession_SendDataPacket(7, a.data(), a.size()));
}

TEST_F(DataTest, ReceivedChunksAreBoundedByTheTransferTheyBelongTo) {
  testing_support::clear_errors();
  const auto chunk = [&](Bytes head, size_t n) {
    const Bytes body = Block(n);
    head.insert(head.end(), body.begin(), body.end());
    Packet(head);
  };
  // A later chunk for an id never opened is dropped.
  chunk(Header(192, 2, 9, 0), 10);
  EXPECT_EQ(s.FindPlayerBySlot(2)->FindDataPacket(9), nullptr);
  // A total over the cap is refused, and so are its later chunks.
  chunk(Header(191, 2, 9, uint32_t(NETDATA_MAXBYTES) + 1), 232);
  chunk(Header(191, 2, 8, 0xFFFFFFFFu), 232);
  chunk(Header(191, 2, 7, 0), 0);
  chunk(Header(192, 2, 9, 232), 232);
  EXPECT_TRUE(s.FindPlayerBySlot(2)->transfers.empty());
  // A peer's bad total is a warning, never the error path.
  EXPECT_TRUE(testing_support::warning_contains("NetPlayer::AddDataPacket - transfer 9"));
  EXPECT_TRUE(testing_support::errors().empty());
  // A transfer of 12 bytes takes 10, then 2 of the next 10; a complete one
  // takes nothing more, and a second 191 does not reopen it.
  chunk(Header(191, 2, 6, 12), 10);
  chunk(Header(192, 2, 6, 10), 10);
  const NetDataTransfer* t = s.FindPlayerBySlot(2)->FindDataPacket(6);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 12);
  EXPECT_EQ(t->Size(), 12);
  EXPECT_EQ(t->buffer[11], Block(10)[1]);
  chunk(Header(191, 2, 6, 50), 10);
  EXPECT_EQ(s.FindPlayerBySlot(2)->FindDataPacket(6)->Size(), 12);
  // Chunks naming this machine's seat or a seat without a player go nowhere.
  chunk(Header(191, 1, 6, 12), 12);
  chunk(Header(191, 5, 6, 12), 12);
  EXPECT_TRUE(s.FindPlayerBySlot(1)->transfers.empty());
  // A player who leaves takes the transfers along.
  Deliver(NETMSG_LEFT, 2, nullptr);
  EXPECT_EQ(s.FindPlayerBySlot(2), nullptr);
}

// A seated peer floods "data first" messages of the largest total for every
// id: each player keeps at most NETDATA_MAXTRANSFERS transfers and
// NETDATA_MAXPLAYERBYTES bytes, the flood costs warnings and no error, and a
// transfer already held still completes.
TEST_F(DataTest, ADataFirstFloodLeavesEachPlayersTransfersBounded) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  Packet([] {
    Bytes m = Header(191, 0, 0, 300);
    const Bytes body = Block(232);
    m.insert(m.end(), body.begin(), body.end());
    return m;
  }());
  // Checked after every message, so that an unbounded build fails early
  // instead of taking the machine's memory.
  for (uint32_t id = 0; id <= 0xFFFF; ++id)
    for (uint8_t slot : {0, 2}) {
      Bytes m = Header(191, slot, uint16_t(id), uint32_t(NETDATA_MAXBYTES));
      m.insert(m.end(), 5, 0xAB);  // 13 bytes
      Packet(m);
      const NetPlayer* p = s.FindPlayerBySlot(slot);
      int64_t bytes = 0;
      for (const NetDataTransfer& t : p->transfers) bytes += int64_t(t.buffer.capacity());
      ASSERT_LE(p->transfers.size(), 8u) << "slot " << int(slot) << " id " << id;
      ASSERT_LE(bytes, 2 * 256 * 1024) << "slot " << int(slot) << " id " << id;
    }
  // Slot 0 held its 300-byte picture and then room for one more 256 KiB.
  EXPECT_EQ(s.FindPlayerBySlot(0)->transfers.size(), 2u);
  EXPECT_EQ(s.FindPlayerBySlot(2)->transfers.size(), 2u);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warning_contains("player 2 holds 2 transfers"));
  Packet([] {
    Bytes m = Header(192, 0, 0, 232);
    const Bytes body = Block(68);
    m.insert(m.end(), body.begin(), body.end());
    return m;
  }());
  NetDataPacket picture;
  ASSERT_TRUE(NetPlayer_FindDataPacket(s.FindPlayerBySlot(0), 0, &picture));
  EXPECT_TRUE(picture.Complete());
  EXPECT_EQ(picture.size, 300);
}

}  // namespace
