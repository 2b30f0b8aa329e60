// Chat in the frontend: formats filled with remote texts as arguments only,
// the input boxes' key rules, and chat lines arriving through a session
// object's receive path (the sender the game stamped, 580 to the local
// player, 581 between others, 100 lines kept, the view following or not,
// nothing kept while no box is in use).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_strings.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/loc_writer.h"

namespace {

TEST(ChatText, FormatsTakeRemoteTextsOnlyAsArguments) {
  const struct {
    const char* format;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"%s: %s", {"Ann", "hi"}, "Ann: hi"},
      {"%s: %s", {"%n%s", "%s%s%d"}, "%n%s: %s%s%d"},
      {"(%s to you) %s", {"Ann"}, "(Ann to you) "},
      {"100%% %d %n %", {"x"}, "100% %d %n %"},
      {"%s>%s: %s", {"a", "b", "c", "d"}, "a>b: c"},
      {"", {"a"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FEChat_Format(c.format, c.args), c.out) << c.format;
  EXPECT_EQ(FEChat_Format(nullptr, {"a"}), "");
}

TEST(ChatText, InputKeysRefusePercentAndTypeKeypadDigits) {
  const struct {
    int32_t code;
    char typed;
  } cases[] = {{'a', 'a'},    {' ', ' '},    {'~', '~'},    {'%', 0},      {8, 0},        {13, 0},
               {31, 0},       {254, char(254)}, {255, 0},   {0x4700, '7'}, {0x4800, '8'}, {0x4900, '9'},
               {0x4B00, '4'}, {0x4C00, '5'}, {0x4D00, '6'}, {0x4F00, '1'}, {0x5000, '2'}, {0x5100, '3'},
               {0x5200, '0'}, {0x4E00, 0},   {0x5300, 0}};
  for (const auto& c : cases) EXPECT_EQ(FEInput_KeyChar(c.code), c.typed) << c.code;
  EXPECT_EQ(FEInput_Shown("abc", true), "***");
  EXPECT_EQ(FEInput_Shown("abc", false), "abc");
  EXPECT_EQ(FEInput_Shown(nullptr, true), "");
}

int32_t WireSend(void*, const uint8_t*, int32_t) { return 1; }

class ChatTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    LoadStrings({{580, "%s whispers: %s"}, {581, "%s to %s: %s"}, {287, "Empty seat"}});
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    FEDraw_BeginFrame();
    FESessionListHooks hooks;
    hooks.backdropShown = [] { return true; };
    FESessionLists_SetHooks(&hooks);

    // A session seated in slot 1 of a game with players in slots 0, 1, 2.
    s_.AttachClient(new CConClient(WireSend, nullptr));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    ASSERT_EQ(s_.Receive(&up), 1);
    NetSession_Register(&s_);
    Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
    Deliver(NETMSG_SEAT, 1, NETMSG_ABSENT, "Game");
    Deliver(NETMSG_JOINED, 0, NETMSG_ABSENT, "Host");
    Deliver(NETMSG_JOINED, 1, NETMSG_ABSENT, "Me");
    Deliver(NETMSG_JOINED, 2, NETMSG_ABSENT, "%n%s");
    ASSERT_TRUE(s_.InGame());
    players_ = std::make_unique<FEPlayerListAccessor>("Comms.PlayerList", 0);
    FEChat_Begin();
  }
  void TearDown() override {
    FEChat_End();
    players_.reset();
    NetSession_Register(nullptr);
    s_.Disconnect();
    FESessionLists_SetHooks(nullptr);
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }
  // A chat message as the game sends it: the sender's seat stamped as the
  // value, the target as value32.
  void Deliver(uint8_t type, int32_t value, int32_t value32, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(buf, type, value, value32, text);
    ConmanEvent e{CONMAN_DATA, n, {}, buf};
    s_.Receive(&e);
  }
  void Say(int32_t sender, int32_t target, const char* text) { Deliver(NETMSG_CHAT, sender, target, text); }

  NetSession s_;
  std::unique_ptr<FEPlayerListAccessor> players_;
  fe_draw_test::Recorder rec_;
  fe_draw_test::Handles h_;
};

TEST_F(ChatTest, LinesNameTheStampedSenderAndPickTheFormatByTarget) {
  FEChatView view("ChatBox", 10, 40);
  Say(0, -1, "lost");  // no box in use: not kept
  EXPECT_EQ(FEChat_Waiting(), 0);
  view.Use(4000, players_.get());
  Say(0, -1, "hello all");
  Say(2, 1, "to me");
  Say(0, 2, "%s%n secret");
  Say(7, -1, "from nobody");
  Say(0, -2, "server log");  // never delivered
  EXPECT_EQ(FEChat_Waiting(), 4);
  view.Pump(h_.font(1));
  EXPECT_EQ(FEChat_Lines(), (std::vector<std::string>{"Host: hello all", "%n%s whispers: to me",
                                                      "Host to %n%s: %s%n secret", "?: from nobody"}));
  // A text longer than 247 characters is cut.
  const std::string longText(300, 'x');
  Say(0, -1, longText.substr(0, 190).c_str());
  view.Pump(h_.font(1));
  EXPECT_EQ(FEChat_Lines().back(), "Host: " + longText.substr(0, 190));
  FEChat_Receive(longText.c_str(), 0, -1);
  view.Pump(h_.font(1));
  EXPECT_EQ(FEChat_Lines().back(), "Host: " + longText.substr(0, 247));

  // Left use: the hook is gone and nothing is kept.
  view.Unuse();
  EXPECT_EQ(s_.chatCallback, nullptr);
  Say(0, -1, "late");
  FEChat_Receive("late too", 0, -1);
  EXPECT_EQ(FEChat_Waiting(), 0);
}

// A bank whose private formats are missing ("Not Found") or do not take
// the line's values still shows who said what: the built-in formats apply.
TEST_F(ChatTest, APrivateLineShowsItsTextWhenTheBankLacksOrBreaksItsFormat) {
  struct Case {
    const char* toMe;  // null: no text 580
    const char* between;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {nullptr, nullptr, {"%n%s (to you): to me", "Host to %n%s: secret"}},
      {"%s", "%s: %s", {"%n%s (to you): to me", "Host to %n%s: secret"}},
      {"[%s] %s", "%s>%s %%%s", {"[%n%s] to me", "Host>%n%s %secret"}},
  };
  for (const Case& c : cases) {
    FEStrings_Free();
    LocWriter w(true);
    std::vector<std::string> texts = {"Empty seat"};
    if (c.toMe) texts.push_back(c.toMe);
    if (c.between) texts.push_back(c.between);
    w.AddLanguage(texts);
    w.AddId(287, 0);
    if (c.toMe) w.AddId(580, 1);
    if (c.between) w.AddId(581, 2);
    std::vector<uint8_t> bank;
    ASSERT_TRUE(w.Build(&bank));
    Write("text", "FEStrings.loc", bank);
    ASSERT_TRUE(FEStrings_Load());
    FEChat_Begin();
    FEChatView view("ChatBox", 10, 40);
    view.Use(4000, players_.get());
    Say(2, 1, "to me");
    Say(0, 2, "secret");
    view.Pump(h_.font(1));
    EXPECT_EQ(FEChat_Lines(), c.lines) << (c.toMe ? c.toMe : "none");
    view.Unuse();
  }
}

TEST_F(ChatTest, TheHundredAndFirstLinePushesOutTheFirstAndTheViewFollowsAtItsEnd) {
  FEChatView view("ChatBox", 10, 40);  // 4 lines visible
  EXPECT_EQ(view.VisibleLines(), 4);
  view.Use(2000, players_.get());
  for (int i = 1; i <= 6; ++i) Say(0, -1, std::to_string(i).c_str());
  view.Pump(h_.font(1));
  EXPECT_EQ(view.Scroll()->GetValue(), 2);  // followed to the last lines
  EXPECT_EQ(view.ShownLines(), (std::vector<std::string>{"Host: 3", "Host: 4", "Host: 5", "Host: 6"}));
  // Drawn from the scroll value down, spacing apart.
  view.Draw(h_.font(1), 100, 200, 0x80);
  FEDraw_Flush();
  const auto texts = rec_.Texts();
  ASSERT_EQ(texts.size(), 4u);
  for (const auto& t : texts) {
    const int32_t line = std::stoi(t.text.substr(6)) - 3;
    EXPECT_EQ(t.x, 104);
    EXPECT_EQ(t.y, 202 + 10 * line);
    EXPECT_EQ(t.colour, 0x80000000u);
  }
  // Scrolled up, the view stays while lines arrive.
  view.Scroll()->SetValue(0);
  Say(0, -1, "7");
  view.Pump(h_.font(1));
  EXPECT_EQ(view.Scroll()->GetValue(), 0);
  EXPECT_EQ(view.Scroll()->GetMaximum(), 3);
  // Back at the end it follows; 101 lines keep the last 100.
  view.Scroll()->SetValue(3);
  for (int i = 8; i <= 101; ++i) Say(0, -1, std::to_string(i).c_str());
  view.Pump(h_.font(1));
  ASSERT_EQ(FEChat_Lines().size(), 100u);
  EXPECT_EQ(FEChat_Lines().front(), "Host: 2");
  EXPECT_EQ(FEChat_Lines().back(), "Host: 101");
  EXPECT_EQ(view.Scroll()->GetValue(), 96);
}

// Lines wrap at the box's width less 8 pixels (the recorder's letters are 8
// wide); a spacing of 0 shows no line and divides by nothing.
TEST_F(ChatTest, LinesWrapToTheBoxAndASpacingOfZeroShowsNone) {
  FEChatView view("ChatBox", 0, 40);
  EXPECT_EQ(view.VisibleLines(), 0);
  view.Use(8 * 12 + 8, players_.get());  // 12 letters a line
  Say(0, -1, "aaaa bbbb cccc");
  view.Pump(h_.font(1));
  EXPECT_EQ(FEChat_Lines(), (std::vector<std::string>{"Host: aaaa", "bbbb cccc"}));
  EXPECT_TRUE(view.ShownLines().empty());
  EXPECT_EQ(view.Scroll()->GetMaximum(), 2);
}

}  // namespace
