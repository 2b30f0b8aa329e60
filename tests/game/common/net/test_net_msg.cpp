// Game messages: built bytes, checked shapes, control frames, announcements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_msg.h"
#include "tests/common/error_capture.h"

namespace {

// Returns just the bytes NetMsgBuild reports as written, so comparing two vectors checks the
// length as well as the content. The copy needs n to lie between 0 and NETMSG_MAXBYTES, as nothing
// here checks it.
std::vector<uint8_t> Build(uint8_t type, int32_t value, int32_t value32, const char* text) {
  uint8_t buf[NETMSG_MAXBYTES];
  int32_t n = NetMsgBuild(buf, type, value, value32, text);
  return std::vector<uint8_t>(buf, buf + n);
}

// The layout is a type byte, value in three bytes, value32 in four, then the text with its 0 byte,
// numbers high byte first. NETMSG_ABSENT drops a field instead of writing zeros, so LEAVE_GAME
// with both absent is one byte. Since -1 is a real value that goes out as all FF bytes, it must
// stay distinct from NETMSG_ABSENT.
TEST(NetMsg, BuildGoldens) {
  EXPECT_EQ(Build(NETMSG_CHAT, -1, NETMSG_ABSENT, "hi"),
            (std::vector<uint8_t>{0xBB, 0xFF, 0xFF, 0xFF, 0x68, 0x69, 0x00}));
  EXPECT_EQ(Build(NETMSG_START, 0, 0x12345, nullptr),
            (std::vector<uint8_t>{0xB3, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45}));
  EXPECT_EQ(Build(NETMSG_SEAT, -2, NETMSG_ABSENT, nullptr), (std::vector<uint8_t>{0xB2, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Build(NETMSG_LEAVE_GAME, NETMSG_ABSENT, NETMSG_ABSENT, nullptr), (std::vector<uint8_t>{0xBA}));
  // value32 without value sits at offset 1.
  EXPECT_EQ(Build(NETMSG_PING, NETMSG_ABSENT, -1, nullptr), (std::vector<uint8_t>{0xC3, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(NetMsg, LongTextIsCutToExactly200Bytes) {
  std::string longText(500, 'x');
  // The cut depends on the header: without value32 it is 4 bytes and leaves room for 195
  // characters, with it 8 bytes and 191. Either way index 198 holds the last character and 199 the
  // 0 byte.
  for (int32_t value32 : {NETMSG_ABSENT, 7}) {
    auto m = Build(NETMSG_SERVER, 1, value32, longText.c_str());
    ASSERT_EQ(m.size(), 200u);
    EXPECT_EQ(m.back(), 0);
    EXPECT_EQ(m[198], 'x');
  }
  std::string fits(191, 'y');  // 1 + 3 + 4 + 191 + its 0 byte = 200: not cut
  auto m = Build(NETMSG_SERVER, 1, 2, fits.c_str());
  ASSERT_EQ(m.size(), 200u);
  NetMsgView v;
  ASSERT_EQ(NetMsgRead(m.data(), int32_t(m.size()), NetFrom::server, &v), 1);
  EXPECT_EQ(std::string(v.text), fits);
}

TEST(NetMsg, ReadTakesValuesAndTextByDirection) {
  auto chat = Build(NETMSG_CHAT, -2, NETMSG_ABSENT, "yo");
  NetMsgView v;
  ASSERT_EQ(NetMsgRead(chat.data(), int32_t(chat.size()), NetFrom::client, &v), 1);
  EXPECT_EQ(v.value, -2);
  EXPECT_EQ(v.value32, NETMSG_ABSENT);
  EXPECT_STREQ(v.text, "yo");
  // A server chat carries value32 ahead of the text while a client chat does not, so the bytes
  // alone don't tell the layout and NetMsgRead needs the right NetFrom. Read as a client's, these
  // four FF bytes would count as text.
  auto relayed = Build(NETMSG_CHAT, 3, -1, "yo");
  ASSERT_EQ(NetMsgRead(relayed.data(), int32_t(relayed.size()), NetFrom::server, &v), 1);
  EXPECT_EQ(v.value, 3);
  EXPECT_EQ(v.value32, -1);
  EXPECT_STREQ(v.text, "yo");
  auto start = Build(NETMSG_START, 0, 0x12345, nullptr);
  ASSERT_EQ(NetMsgRead(start.data(), int32_t(start.size()), NetFrom::server, &v), 1);
  EXPECT_EQ(v.value32, 0x12345);
  // A client's START is the bare type byte; the server's takes 8 bytes with both values.
  uint8_t clientStart = NETMSG_START;
  EXPECT_EQ(NetMsgRead(&clientStart, 1, NetFrom::client, &v), 1);
}

TEST(NetMsg, ReadRefusesBadShapes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    NetFrom from;
  };
  std::vector<Case> cases = {
      {"empty", {}, NetFrom::client},
      {"chat text without 0 byte", {0xBB, 0xFF, 0xFF, 0xFF, 'h', 'i'}, NetFrom::client},
      {"chat with no text", {0xBB, 0xFF, 0xFF, 0xFF}, NetFrom::client},
      {"joined value cut", {0xB0, 0x00}, NetFrom::server},
      {"left with trailing bytes", {0xB1, 0, 0, 1, 9}, NetFrom::server},
      {"start from server too short", {0xB3, 0, 0, 0, 0, 1}, NetFrom::server},
      {"start from client with bytes", {0xB3, 0}, NetFrom::client},
      {"game of 79 bytes", std::vector<uint8_t>(79, 0xB4), NetFrom::server},
      {"car state of 39 bytes", std::vector<uint8_t>(39, 0xBE), NetFrom::client},
      {"voice of 71 bytes", std::vector<uint8_t>(71, 0xC1), NetFrom::client},
      {"data head cut", {0xBF, 0, 1, 0}, NetFrom::client},
      {"setup of 3 bytes", {0xBC, 0, 0}, NetFrom::client},
      {"client frame of 4 bytes", {0x10, 0, 0, 0}, NetFrom::client},
      {"room frame of 3 bytes", {0x10, 0, 0}, NetFrom::server},
      {"unknown type 199", {0xC7, 0, 0, 0}, NetFrom::server},
      {"packet over 240 bytes", std::vector<uint8_t>(241, 0xBC), NetFrom::client},
      {"clock start of 5 bytes", {0xC5, 0, 0, 0, 0}, NetFrom::server},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a warning left by an earlier one can't satisfy the check
    // below.
    testing_support::clear_errors();
    testing_support::clear_warnings();
    NetMsgView v;
    // The empty case passes length 0 and possibly a null pointer, so the length must be tested
    // before the type byte is read.
    EXPECT_EQ(NetMsgRead(c.bytes.data(), int32_t(c.bytes.size()), c.from, &v), 0) << c.what;
    EXPECT_TRUE(testing_support::warning_contains("NetMsgRead - BAD MESSAGE")) << c.what;
  }
}

TEST(NetMsg, GameMessageIs80BytesAndAnnouncementRoundTrips) {
  NetGameDesc desc;
  // Has to run before the name is set. It also supplies the player limit of 8 expected after
  // decoding.
  NetDefaultDesc(&desc);
  std::strcpy(desc.name, "Ridge~1.0.3");
  uint8_t ann[NETANNOUNCE_BYTES];
  NetAnnounceEncode(nullptr, &desc, 3, ann);
  uint8_t msg[NETGAME_BYTES];
  // 80 is the type byte, three bytes of value and 76 of announcement.
  ASSERT_EQ(NetMsgBuildGame(msg, 5, ann), 80);
  NetMsgView v;
  ASSERT_EQ(NetMsgRead(msg, 80, NetFrom::server, &v), 1);
  EXPECT_EQ(v.value, 5);
  NetAddress host;
  NetGameDesc back;
  int32_t players = 0;
  ASSERT_EQ(NetAnnounceDecode(v.body, v.bodyLength, &host, &back, &players), 1);
  EXPECT_STREQ(back.name, "Ridge~1.0.3");
  EXPECT_EQ(back.playerlimit, 8u);
  EXPECT_EQ(players, 3);
  EXPECT_EQ(host.bytes[0], 0);
  // Bytes 48..51 of the description hold the player limit, little-endian.
  EXPECT_EQ(ann[20 + 48], 8);
  // The description starts at 20 and its last field ends at 20 + 52 = 72, where the player count
  // follows.
  EXPECT_EQ(ann[72], 3);
}

// Steering loses its lowest bit and fills the top six bits of byte 1. The last two fields keep
// five bits each, the first of them split across bytes 1 and 2. For example, -20 halves to -10, or
// 110110, and 127 / 4 gives 11111, making 0xDB and 0xE0.
TEST(NetFrame, PackAndUnpackGoldens) {
  struct Case {
    ControlState in;
    bool link;
    uint8_t wire[3];
    ControlState out;
  };
  const Case cases[] = {
      {{0x19, -20, 127, 0}, false, {0x19, 0xDB, 0xE0}, {0x19, -20, 0x7C, 0}},
      {{8, 0, 0, 127}, false, {0x08, 0x00, 0x1F}, {8, 0, 0, 124}},
      {{0x03, 100, 0, 0}, false, {0x03, 0x7C, 0x00}, {0x03, 62, 0, 0}},        // steering clamped to 63
      {{0x00, -100, 0, 0}, false, {0x00, 0x80, 0x00}, {0x00, -64, 0, 0}},      // clamped to -64
      {{0x00, 0, 255, 200}, false, {0x00, 0x03, 0xFF}, {0x00, 0, 0x7C, 0x7C}},  // over 127 clamped, not wrapped
      {{0x08, -1, 0, 0}, true, {0x0C, 0xFC, 0x00}, {0x08, -2, 0, 0}},          // link toggle in bit 2
  };
  for (const Case& c : cases) {
    uint8_t wire[3];
    NetFramePack(c.in, c.link, wire);
    EXPECT_EQ(wire[0], c.wire[0]);
    EXPECT_EQ(wire[1], c.wire[1]);
    EXPECT_EQ(wire[2], c.wire[2]);
    // The link bit must not leak into the controls: 0x0C unpacks to 0x08, and only NetFrameLink
    // reports the toggle.
    EXPECT_EQ(NetFrameUnpack(wire), c.out);
    EXPECT_EQ(NetFrameLink(wire), c.link);
  }
}

TEST(NetFrame, EverySteeringValueKeepsItsSignAndBits) {
  // The counter is an int because an int8_t could never exceed 127 and the loop would not end.
  for (int s = -128; s <= 127; ++s) {
    ControlState in{0, int8_t(s), 0, 0};
    uint8_t wire[3];
    NetFramePack(in, false, wire);
    int8_t back = NetFrameUnpack(wire).steering;
    int clamped = std::clamp(s, -64, 63);
    // Clearing the low bit rounds down, not toward zero: -1 comes back as -2 and 63 as 62.
    EXPECT_EQ(back, clamped & ~1) << s;
  }
}

}  // namespace
