// The input and chat box controls made by the control factory from
// templates: typing (the "%" refused, keypad digits, backspace, the sound),
// stars, a missing accessor, return applying and sharing the value, the
// list-adding box, the chat input sending to everybody or the chosen
// player, and the chat display box taking the session's callback while in
// use and showing what arrives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/controls/fe_inputbox.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/event_pump.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using tools::FeAttr;
using tools::FeTemplate;

// The fixture options take both the reader function and this variable's address, so the tests and
// the controls go by one clock.
int32_t g_now = 0;
int32_t Now() { return g_now; }
// Sample numbers in the order they were played. It is file-level because the listener is a plain
// function with no context argument.
std::vector<int32_t> g_sounds;
void Listen(int32_t sample) { g_sounds.push_back(sample); }

// Keeps a copy of each packet the network client sends, so a test can read the traffic back
// without a real connection.
struct Wire {
  std::vector<std::vector<uint8_t>> sent;
};
// The handle is the address of the Wire that was given to CConClient together with this function.
// The result is 1 whatever is sent.
int32_t WireSend(void* h, const uint8_t* data, int32_t length) {
  static_cast<Wire*>(h)->sent.emplace_back(data, data + length);
  return 1;
}

// Builds input boxes on an otherwise empty menu, bound to one string accessor, with the sounds,
// the session and the drawing replaced by recorders. Tests act on a box directly and then look at
// the accessor's text, the shown attribute or the recorded traffic.
class InputBoxTest : public FEPageTest {
 protected:
  InputBoxTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    // No display or draw list from the page fixture: StartControls starts the drawing layer itself
    // and sends its output to the recorder, so drawn text is compared as strings and positions,
    // not pixels.
    o.display = o.drawList = false;
    o.clock = Now;
    o.now = &g_now;
    o.freshSymbols = o.factories = o.accessors = true;
    o.clearErrors = o.clearWarnings = false;
    return o;
  }
  // The drawing layer is started before its sink is set and the frame begun. The accessor has to
  // exist before a test places a box, because boxes find it by name.
  void StartControls() override {
    PlayerInfo_ClearCustomColours();
    FEColourAccessor_SetCustomEditorOpen(false);
    g_sounds.clear();
    FESound_SetListener(Listen);
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    FEDraw_BeginFrame();
    FEChat_Begin();
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
    // Bound to USERNAME (296), a string record.
    name_ = std::make_unique<FEStringAccessor>("Comms.Name", 296, 10, kFEAccessorSharedAll, false);
  }
  // The screen goes first, while the accessor, the chat and the drawing layer its boxes use are
  // still there. The recorder is taken off as the sink before the drawing layer shuts down.
  void StopControls() override {
    screen_.reset();
    FEChat_End();
    name_.reset();
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FESound_SetListener(nullptr);
    PlayerInfo_ClearCustomColours();
  }
  // A box 120 x 18 at (40, 60) with the states normal and focused, the
  // parts "hitext" and "cursor", and its data attributes.
  template <class T>
  T* Place(const char* id, std::vector<FeAttr> data) {
    FeTemplate t{id, "d", {{"size", "120,18"}}, {}, {}};
    t.parts = {{"hitext", "TEXT", {{"pos", "4,2"}, {"text", ""}}},
               {"cursor", "RECT", {{"pos", "0,0"}, {"size", "2,12"}}},
               {"data", "DATA", std::move(data)}};
    t.states = {{"normal", {"hitext"}}, {"focused", {"hitext"}}};
    return FEPage_Place<T>(screen_.get(), id, t, "ID_BOX", "40,60");
  }
  static std::string Shown(FEControl* c) {
    auto* a = dynamic_cast<FERT::StringAttribute*>(c->FindAttribute("hitext.text"));
    return a ? a->Value() : "<none>";
  }
  // Goes straight to the control, past the menu's own routing, so the result is the control's own
  // answer on whether it took the key.
  static bool Key(FEControl* c, int32_t key) { return c->HandleEvent(FERT::KeyPressEvent(key)); }
  // Only the button's release is sent. The point (50, 65) lies inside the box, which spans x 40 to
  // 160 and y 60 to 78.
  static void Click(FEControl* c) { c->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, 50, 65)); }

  fe_accessor_test::FakeSession& session = session_;
  std::unique_ptr<FEMenu> screen_;
  std::unique_ptr<FEStringAccessor> name_;
  fe_draw_test::Recorder rec_;
};

// One edit from click to return: the accessor follows each key at once, the shown text follows on
// Update, and the record is sent on return.
TEST_F(InputBoxTest, TypingRefusesPercentTakesKeypadDigitsAndReturnAppliesTheValue) {
  auto* box = Place<FEInputBox>("VLX5.INPUTBOX", {{"accessor", "Comms.Name", "STRING"}});
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(Key(box, 'a'));  // not editing yet
  Click(box);
  ASSERT_TRUE(box->IsFocused());
  // The rows build on each other, so their order matters: 0x4F00 and 0x5200 are keypad 1 and 0 and
  // turn "A" into "A10", then backspace (8) leaves "A1". A refused key repeats the text of the row
  // before.
  const struct {
    int32_t key;
    bool handled;
    const char* text;
  } keys[] = {{'A', true, "A"},   {'%', false, "A"},    {0x4F00, true, "A1"}, {0x5200, true, "A10"},
              {8, true, "A1"},    {' ', true, "A1 "},   {0x1234, false, "A1 "}, {'z', true, "A1 z"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    // Emptied for each key, so the comparison below demands exactly one sound for a key that is
    // taken and none for a refused one.
    g_sounds.clear();
    EXPECT_EQ(Key(box, k.key), k.handled);
    EXPECT_STREQ(name_->GetText(), k.text);
    EXPECT_EQ(g_sounds, k.handled ? std::vector<int32_t>{kFEInputSound} : std::vector<int32_t>{});
    box->Update();
    EXPECT_EQ(Shown(box), k.text);
  }
  // Editing alone shares nothing; return ends the edit and shares the text.
  session.JoinGame(false);
  EXPECT_TRUE(session.sent.empty());
  EXPECT_TRUE(Key(box, 13));
  EXPECT_FALSE(box->IsFocused());
  ASSERT_EQ(session.sent.size(), 1u);
  // The record begins with the key the accessor was created with, 296.
  EXPECT_EQ(session.sent[0].front(), 296u);
}

TEST_F(InputBoxTest, StarsAndAMissingAccessor) {
  auto* stars = Place<FEInputBox>("VLX5.INPUTBOX", {{"accessor", "Comms.Name", "STRING"}, {"showstars", "1", "INT"}});
  // The text is put into the accessor without any typing, so the stars come from Update alone:
  // three characters, three stars.
  name_->AppendText("abc");
  stars->Update();
  EXPECT_EQ(Shown(stars), "***");
  auto* bad = Place<FEInputBox>("VLX5.INPUTBOX", {{"accessor", "No.Such", "STRING"}});
  EXPECT_EQ(Shown(bad), kFEBadAccessorText);
  Click(bad);
  // With no accessor to edit, the box refuses both a letter and return, even after a click.
  EXPECT_FALSE(Key(bad, 'x'));
  EXPECT_FALSE(Key(bad, 13));
}

// The password typed in a box with stars: shown as stars, and neither
// applying it nor the launch's records carry it (even bound to a key).
TEST_F(InputBoxTest, ThePasswordShowsAsStarsAndGoesIntoNoStream) {
  // It has the same key and sharing mode as Comms.Name, whose text is sent on return, so a silent
  // session here cannot be put down to those settings.
  FEStringAccessor password(FEStringAccessor::kPasswordName, 296, 7, kFEAccessorSharedAll, false);
  auto* box = Place<FEInputBox>("VLX5.INPUTBOX", {{"accessor", "COMMS.PASSWORD", "STRING"}, {"showstars", "1", "INT"}});
  // The game is joined before typing, so return is pressed at a time when a shared value could be
  // sent.
  session.JoinGame(true);
  Click(box);
  for (char c : std::string("s3cret")) Key(box, c);
  box->Update();
  EXPECT_EQ(Shown(box), "******");
  EXPECT_TRUE(Key(box, 13));
  EXPECT_TRUE(session.sent.empty());
  name_->AppendText("Ann");  // the name beside it is written
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  AccessorRegistry_WriteAllSetupRecords(cursor);
  // The cursor has to be finished before the block is read as bytes.
  cursor.Finish();
  // The length is passed explicitly, so zero bytes inside the block do not cut the search short.
  const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size() * 4);
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  // Shows that the records were really written and hold readable text; without it an empty block
  // would pass the password check too.
  EXPECT_NE(bytes.find("Ann"), std::string::npos);
}

TEST_F(InputBoxTest, TheListBoxAddsWhatWasTypedAtTheFrontAndShowsTheListsText) {
  FECharVectAccessor names("Game.Names", 0, false, false, 5, nullptr, nullptr);
  names.AddString("Old", true);
  auto* box = Place<FECharVectAccessorInputBox>(
      "VLX5.CHARVECTACCESSORINPUTBOX",
      {{"accessor", "Comms.Name", "STRING"}, {"charvectaccessor", "Game.Names", "STRING"}});
  box->Update();  // not editing: the list's text
  EXPECT_STREQ(name_->GetText(), "Old");
  Click(box);
  // The accessor still holds "Old" from the Update above, and typing appends, so without this the
  // entry would be "OldNew".
  name_->Clear();
  for (char c : std::string("New")) Key(box, c);
  EXPECT_TRUE(Key(box, 13));
  EXPECT_FALSE(box->IsFocused());
  EXPECT_EQ(names.GetStrings(), (std::vector<std::string>{"New", "Old"}));
  // Index 0 is now the new entry, since "Old" has moved to place 1.
  EXPECT_EQ(names.GetIndex(), 0);
  // An empty edit adds nothing.
  Click(box);
  name_->Clear();
  Key(box, 13);
  EXPECT_EQ(names.GetStrings().size(), 2u);
}

// The chat boxes over a session seated in slot 1 of a game with players in
// slots 0 to 2.
class ChatBoxTest : public InputBoxTest {
 protected:
  // Brings the session up as a server would: connected, accepted, seated in slot 1, then the three
  // players. The player list accessor is made last, over a session that already has them.
  void SetUp() override {
    InputBoxTest::SetUp();
    FESessionListHooks hooks;
    hooks.backdropShown = [] { return true; };
    FESessionLists_SetHooks(&hooks);
    s_.AttachClient(new CConClient(WireSend, &wire_));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    ASSERT_EQ(s_.Receive(&up), 1);
    NetSession_Register(&s_);
    Deliver(NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr);
    Deliver(NETMSG_SEAT, 1, NETMSG_ABSENT, "Game");
    // The slot is the number of players so far, which gives Host 0, Me 1 and Cat 2, so "Me" lands
    // in the seat assigned above.
    for (const char* n : {"Host", "Me", "Cat"}) Deliver(NETMSG_JOINED, int32_t(s_.players.size()), NETMSG_ABSENT, n);
    players_ = std::make_unique<FEPlayerListAccessor>("Comms.PlayerList", 0);
  }
  // The boxes go before the player list they refer to, and the session is unregistered before it
  // disconnects. The base class resets the screen again, which does nothing on an empty pointer.
  void TearDown() override {
    screen_.reset();
    players_.reset();
    NetSession_Register(nullptr);
    s_.Disconnect();
    FESessionLists_SetHooks(nullptr);
    InputBoxTest::TearDown();
  }
  // Encodes a real message and hands it over as received data, so the session's own parsing runs.
  // The buffer lives only for this call.
  void Deliver(uint8_t type, int32_t value, int32_t value32, const char* text) {
    uint8_t buf[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(buf, type, value, value32, text);
    ConmanEvent e{CONMAN_DATA, n, {}, buf};
    s_.Receive(&e);
  }
  // The chat messages the session sent: {target, text}.
  std::vector<std::pair<int32_t, std::string>> Chats() {
    for (int64_t ms = 0; ms < 1000; ms += 40) s_.TimerStep(500000 + ms);  // the client's queue leaves
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& m : wire_.sent) {
      // Keeps only what reads as a valid client message of the chat type; other traffic is
      // skipped.
      NetMsgView v;
      if (NetMsgRead(m.data(), int32_t(m.size()), NetFrom::client, &v) && v.type == NETMSG_CHAT)
        out.emplace_back(v.value, v.text);
    }
    // Emptied so that a later call reports only newer messages.
    wire_.sent.clear();
    return out;
  }

  // Declared before the session so that it is destroyed after it, as the session's client holds
  // its address.
  Wire wire_;
  NetSession s_;
  std::unique_ptr<FEPlayerListAccessor> players_;
};

TEST_F(ChatBoxTest, ReturnSendsToEverybodyOrTheChosenPlayerAndClears) {
  name_->AppendText("stale");
  auto* box = Place<FEChatInputBox>(
      "VLX5.CHATINPUTBOX", {{"accessor", "Comms.Name", "STRING"}, {"playerlistaccessor", "Comms.PlayerList", "STRING"}});
  EXPECT_STREQ(name_->GetText(), "");  // cleared when it came into use
  Click(box);
  wire_.sent.clear();
  for (char c : std::string("hi all")) Key(box, c);
  EXPECT_TRUE(Key(box, 13));
  EXPECT_STREQ(name_->GetText(), "");
  // Until here no player was chosen and the target is -1, everybody. Index 2 makes the next
  // message go to slot 2, Cat. No second click is needed, because the box still takes keys after
  // return.
  players_->SetIndex(2);
  for (char c : std::string("psst")) Key(box, c);
  Key(box, 13);
  EXPECT_EQ(Chats(), (std::vector<std::pair<int32_t, std::string>>{{-1, "hi all"}, {2, "psst"}}));
}

TEST_F(ChatBoxTest, TheDisplayBoxHoldsTheCallbackWhileInUseAndShowsWhatArrives) {
  FeTemplate t{"VLX5.CHATDISPLAYBOX", "d", {{"size", "300,40"}}, {}, {}};
  t.parts = {{"data", "DATA", {{"accessor", "Comms.PlayerList", "STRING"}, {"spacing", "10", "INT"},
                               {"height", "40", "INT"}}}};
  t.states = {{"normal", {}}};
  // Built by hand, not through Place, so the callback can be checked between the two messages:
  // loading leaves it unset and only INUSE sets it.
  auto* box = dynamic_cast<FEChatDisplayBox*>(ControlFactory_Create("VLX5.CHATDISPLAYBOX"));
  ASSERT_NE(box, nullptr);
  fert_test::Build(box, t, {{"name", "ID_CHAT", ""}, {"pos", "10,20", ""}});
  screen_->AddChild(box);
  box->SendMessage("FINISHEDLOAD");
  EXPECT_EQ(s_.chatCallback, nullptr);
  box->SendMessage("INUSE");
  EXPECT_EQ(s_.chatCallback, &FEChat_Receive);
  // Height 40 over spacing 10 gives 4 lines.
  EXPECT_EQ(box->GetView()->VisibleLines(), 4);
  // The text holds printf conversions on purpose: they have to come out as typed, behind the name
  // of the sender in slot 2.
  Deliver(NETMSG_CHAT, 2, -1, "%n%s hello");
  box->Update();
  box->Draw({0, 0});
  FEDraw_Flush();
  const auto texts = rec_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Cat: %n%s hello");
  // The box is at (10, 20), so the first line starts 4 pixels in and 2 down.
  EXPECT_EQ(texts[0].x, 14);
  EXPECT_EQ(texts[0].y, 22);
  box->SendMessage("NOTINUSE");
  EXPECT_EQ(s_.chatCallback, nullptr);

  // A box whose template gives no spacing shows nothing, without dividing.
  t.parts = {{"data", "DATA", {{"height", "40", "INT"}}}};
  auto* flat = dynamic_cast<FEChatDisplayBox*>(ControlFactory_Create("VLX5.CHATDISPLAYBOX"));
  fert_test::Build(flat, t, {{"name", "ID_FLAT", ""}});
  screen_->AddChild(flat);
  flat->SendMessage("FINISHEDLOAD");
  flat->SendMessage("INUSE");
  // With a height but no spacing the line count is 0, and a message that arrives while the box is
  // in use still leaves its view empty.
  EXPECT_EQ(flat->GetView()->VisibleLines(), 0);
  Deliver(NETMSG_CHAT, 0, -1, "x");
  flat->Update();
  EXPECT_TRUE(flat->GetView()->ShownLines().empty());
  flat->SendMessage("NOTINUSE");
}

}  // namespace
