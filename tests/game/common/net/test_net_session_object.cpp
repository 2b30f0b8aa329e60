// The session object: receive dispatch, states, chat, pacing, version text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_race.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/pc/headless.h"
#include "tests/common/error_capture.h"

namespace {

struct Wire {
  std::vector<std::vector<uint8_t>> sent;
};
int32_t WireSend(void* h, const uint8_t* data, int32_t length) {
  static_cast<Wire*>(h)->sent.emplace_back(data, data + length);
  return 1;
}

struct Chat {
  std::string text;
  int32_t sender = -9, target = -9, calls = 0;
};
Chat g_chat;
void OnChat(const char* text, int32_t sender, int32_t target) {
  g_chat.text = text;
  g_chat.sender = sender;
  g_chat.target = target;
  ++g_chat.calls;
}

struct SessionTest : ::testing::Test {
  Wire wire;
  NetSession s;
  void SetUp() override {
    s.AttachClient(new CConClient(WireSend, &wire));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    EXPECT_EQ(s.Receive(&up), 1);
    g_chat = Chat{};
    s.chatCallback = OnChat;
  }
  int32_t Deliver(uint8_t type, int32_t value, int32_t value32, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    int32_t n = NetMsgBuild(buf, type, value, value32, text);
    ConmanEvent e{CONMAN_DATA, n, {}, buf};
    return s.Receive(&e);
  }
};

TEST_F(SessionTest, SeatingJoiningAndLeavingKeepRecordsAndMasks) {
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(s.status.load(), NETSTATUS_OK);
  EXPECT_TRUE(s.joined.load());
  Deliver(NETMSG_SEAT, 1, NETMSG_ABSENT, "Harbour");
  EXPECT_EQ(s.localSlot.load(), 1);
  EXPECT_STREQ(s.gameName, "Harbour");
  EXPECT_TRUE(s.InGame());
  Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Host");
  Deliver(NETMSG_JOINED, 1, NETMSG_ABSENT, "Me");
  Deliver(NETMSG_JOINED, 2, NETMSG_ABSENT, "Cat");
  ASSERT_EQ(s.players.size(), 3u);
  EXPECT_STREQ(s.players[2].name, "Cat");
  EXPECT_EQ(s.presenceMask.load(), 0x7u);
  s.readyMask.store(0x5);
  Deliver(NETMSG_LEFT, 2, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(s.players.size(), 2u);
  EXPECT_EQ(s.presenceMask.load(), 0x3u);
  EXPECT_EQ(s.readyMask.load(), 0x1u);
  // Slots outside 0..7 and malformed packets change nothing.
  testing_support::clear_errors();
  Deliver(NETMSG_JOINED, 8, NETMSG_ABSENT, "Bad");
  Deliver(NETMSG_LEFT, -1, NETMSG_ABSENT, nullptr);
  uint8_t cut[] = {NETMSG_JOINED, 0, 0, 3, 'x'};
  ConmanEvent e{CONMAN_DATA, 5, {}, cut};
  s.Receive(&e);
  EXPECT_EQ(s.players.size(), 2u);
  EXPECT_EQ(s.presenceMask.load(), 0x3u);
  // A repeated 176 for a held slot renames, never doubles.
  Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Host2");
  EXPECT_EQ(s.players.size(), 2u);
  EXPECT_STREQ(s.FindPlayerBySlot(0)->name, "Host2");
}

TEST_F(SessionTest, RefusalStatesCloseTheConnectionUnlessInAServerGame) {
  const int32_t states[] = {NETSTATE_EJECTED, NETSTATE_VERSION, NETSTATE_FULL, NETSTATE_HOSTLEFT, NETSTATE_DROPPED};
  for (int32_t st : states) {
    NetSession t;
    t.AttachClient(new CConClient(WireSend, &wire));
    uint8_t buf[8];
    int32_t n = NetMsgBuild(buf, NETMSG_STATE, st, NETMSG_ABSENT, nullptr);
    ConmanEvent e{CONMAN_DATA, n, {}, buf};
    t.Receive(&e);
    EXPECT_EQ(t.status.load(), st);
    EXPECT_TRUE(t.closing.load()) << st;
    EXPECT_TRUE(t.dropped.load()) << st;
    EXPECT_FALSE(t.Connected());
  }
  // A closing session still reads late packets; a slot is never doubled.
  {
    NetSession t;
    t.AttachClient(new CConClient(WireSend, &wire));
    uint8_t buf[NETMSG_MAXBYTES];
    ConmanEvent e{CONMAN_DATA, NetMsgBuild(buf, NETMSG_STATE, NETSTATE_FULL, NETMSG_ABSENT, nullptr), {}, buf};
    t.Receive(&e);
    for (int i = 0; i < 20; ++i) {
      e.length = NetMsgBuild(buf, NETMSG_JOINED, i % 2, NETMSG_ABSENT, "late");
      t.Receive(&e);
    }
    EXPECT_EQ(t.players.size(), 2u);
  }
  s.inServerGame.store(true);
  Deliver(NETMSG_STATE, NETSTATE_VERSION, NETMSG_ABSENT, nullptr);
  EXPECT_EQ(s.status.load(), NETSTATE_VERSION);
  EXPECT_TRUE(s.Connected());  // only the status changes
  EXPECT_STREQ(NetSession_StatusText(NETSTATE_VERSION), "Wrong Version");
  EXPECT_STREQ(NetSession_StatusText(NETSTATE_FULL), "Game Full");
  EXPECT_STREQ(NetSession_StatusText(NETSTATE_EJECTED), "Ejected");
}

TEST_F(SessionTest, ChatReachesTheCallbackExceptServerLogLines) {
  Deliver(NETMSG_CHAT, 3, -1, "hello");
  EXPECT_EQ(g_chat.calls, 1);
  EXPECT_EQ(g_chat.text, "hello");
  EXPECT_EQ(g_chat.sender, 3);
  EXPECT_EQ(g_chat.target, -1);
  Deliver(NETMSG_CHAT, 3, -2, "log only");
  EXPECT_EQ(g_chat.calls, 1);
  s.SendNotice("hi", -1);
  ASSERT_FALSE(wire.sent.empty());
  EXPECT_EQ(wire.sent.back(), (std::vector<uint8_t>{0xBB, 0xFF, 0xFF, 0xFF, 0x68, 0x69, 0x00}));
}

TEST_F(SessionTest, ClosedOrLostConnectionsIgnoreOrClear) {
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
  Deliver(NETMSG_SEAT, 0, NETMSG_ABSENT, "G");
  Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Me");
  ConmanEvent lost{CONMAN_TIMEDOUT, 0, {}, nullptr};
  EXPECT_EQ(s.Receive(&lost), 1);
  EXPECT_EQ(s.status.load(), NETSTATUS_LOST);
  EXPECT_TRUE(s.players.empty());
  EXPECT_EQ(s.localSlot.load(), -2);
  s.Disconnect();
  EXPECT_EQ(s.kind.load(), 1);
  EXPECT_EQ(Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Late"), 0);  // after the close: ignored
  EXPECT_TRUE(s.players.empty());
  EXPECT_EQ(s.status.load(), NETSTATUS_IDLE);
}

// A link that times out while a race runs has waited the race's minute of
// silence: the program says the host was silent that long.  A link closed
// by the host, or one timed out out of a race (the links' own 15 s), says
// nothing of it, and leaving the race ends the race's wait.
TEST_F(SessionTest, ALinkTimedOutInARunningRaceSaysTheHostWasSilentAMinute) {
  NetSession_Register(&s);
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
  Deliver(NETMSG_SEAT, 1, NETMSG_ABSENT, "G");
  struct Case {
    bool running, leaves;
    int32_t code;
    const char* said;
  };
  const Case cases[] = {{true, false, CONMAN_TIMEDOUT, "Network game: the host was silent for 60 s\n"},
                        {true, false, CONMAN_CLOSED, ""},
                        {false, false, CONMAN_TIMEDOUT, ""},
                        {true, true, CONMAN_TIMEDOUT, ""}};
  for (const Case& c : cases) {
    NetSession_RaceRunning(c.running);
    if (c.leaves) NetSession_LeaveRace();
    App_CapturePrint(true);
    ConmanEvent lost{c.code, 0, {}, nullptr};
    EXPECT_EQ(s.Receive(&lost), 1);
    EXPECT_EQ(App_TakePrinted(), c.said) << c.running << " " << c.leaves << " " << c.code;
    App_CapturePrint(false);
    EXPECT_EQ(s.status.load(), NETSTATUS_LOST);
    // Connected again for the next case.
    s.closing.store(false);
    s.status.store(NETSTATUS_OK);
  }
  NetSession_Register(nullptr);
}

// A race is unpaced only when asked for and the game seats this machine's
// player alone; leaving the game ends the machine's own game, the ask and
// the left-race state, so the next game's race starts.
TEST_F(SessionTest, AnUnpacedRaceNeedsThePlayerAloneAndDisconnectClearsTheGamesState) {
  NetSession_Register(&s);
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
  Deliver(NETMSG_SEAT, 0, NETMSG_ABSENT, "G");
  Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Me");
  EXPECT_FALSE(NetSession_UnpacedRace());  // not asked
  NetSession_SetUnpacedRace(true);
  EXPECT_TRUE(NetSession_UnpacedRace());
  Deliver(NETMSG_JOINED, 1, NETMSG_ABSENT, "Other");
  EXPECT_FALSE(NetSession_UnpacedRace());  // another player: paced
  Deliver(NETMSG_LEFT, 1, NETMSG_ABSENT, nullptr);
  EXPECT_TRUE(NetSession_UnpacedRace());
  s.aloneGame.store(true);
  s.leftRace.store(true);
  s.Disconnect();
  EXPECT_FALSE(s.aloneGame.load());
  EXPECT_FALSE(s.unpaced.load());
  EXPECT_FALSE(s.leftRace.load());
  EXPECT_FALSE(NetSession_UnpacedRace());
  NetSession_Register(nullptr);
}

TEST_F(SessionTest, TimerFlushesOncePerThirtySecondOfASecond) {
  for (uint8_t i = 0; i < 6; ++i) {
    uint8_t m[4] = {NETMSG_LEFT, 0, 0, i};
    s.Client()->Send(nullptr, m, 4);
  }
  ASSERT_EQ(wire.sent.size(), 1u);
  s.TimerStep(1000);  // the first step
  EXPECT_EQ(wire.sent.size(), 2u);
  s.TimerStep(1010);  // under 1/32 s later: nothing
  EXPECT_EQ(wire.sent.size(), 2u);
  s.TimerStep(1000 + 63);  // two steps due (31.25 and 62.5 ms)
  EXPECT_EQ(wire.sent.size(), 4u);
  s.TimerStep(1000 + 125);  // two more; in order
  ASSERT_EQ(wire.sent.size(), 6u);
  for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(wire.sent[i][3], i);
}

// Left Ctrl and left Alt held together tell the server's log "CTRL-ALT!"
// (chat to target -2) once, however long they are held; let go and held
// again, once more.  One of them alone says nothing.
TEST_F(SessionTest, CtrlAndAltHeldTellTheServersLogOncePerPress) {
  InputBackend* before = INPUT_backend();
  HeadlessInputBackend* keys = HEADLESS_input();
  keys->reset();
  INPUT_setbackend(keys);
  KEY_shutdown();
  ASSERT_EQ(KEY_init(), 1);
  int64_t now = 1000;
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) s.TimerStep(now += 10);
  };
  auto notices = [&] {
    int32_t n = 0;
    for (const std::vector<uint8_t>& m : wire.sent) {
      NetMsgView v;
      if (NetMsgRead(m.data(), int32_t(m.size()), NetFrom::client, &v) && v.type == NETMSG_CHAT) {
        EXPECT_EQ(v.value, -2);
        EXPECT_STREQ(v.text, "CTRL-ALT!");
        ++n;
      }
    }
    return n;
  };
  const int kLeftCtrl = 29, kLeftAlt = 56;
  keys->set_key(kLeftCtrl, true);
  steps(20);
  EXPECT_EQ(notices(), 0);
  keys->set_key(kLeftAlt, true);
  steps(200);
  EXPECT_EQ(notices(), 1);
  keys->set_key(kLeftCtrl, false);
  steps(5);
  keys->set_key(kLeftCtrl, true);
  steps(20);
  EXPECT_EQ(notices(), 2);
  KEY_shutdown();
  keys->reset();
  INPUT_setbackend(before);
}

TEST(NetSessionVersion, VersionFileTextEndsAtItsLineEnd) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* out;
  };
  const Case cases[] = {
      {"1.21\r\n", true, "1.21"}, {"1.21\n", true, "1.21"}, {"2.0.17", true, "2.0.1"},
      {"", false, "keep"},        {"\r\n", false, "keep"},
  };
  for (const Case& c : cases) {
    char out[6] = "keep";
    EXPECT_EQ(NetSession_VersionFromFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out),
              c.ok);
    EXPECT_STREQ(out, c.out);
  }
}

}  // namespace
