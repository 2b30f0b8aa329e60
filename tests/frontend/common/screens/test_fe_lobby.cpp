// tsan: the lobby's session, driven by the connection manager's threads while the pages run.
// The multiplayer pages over two network sessions on 127.0.0.1: this
// machine's (registered, behind the pages) and another player's.  The host's
// lobby re-describes its game once per change and allows the start only when
// every player is ready; chat goes both ways; a joined lobby refuses READY
// while a player's car is missing here; the connection states reach the
// error handling (a lobby join refused goes back to the lobby at status 4,
// an empty new name asks again); the account password reaches no stream,
// chat line, log or saved profile.  Frames of the lobby pages are saved
// (CORVANE_FRAME_DIR) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/accessors/fe_comms.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_colorbox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_inputbox.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/screens/fe_comms_screens.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/bytes.h"
#include "kiln/net/conman.h"
#include "kiln/net/tcp.h"
#include "library/bmgl2/include/camera.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_forward_sink.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/net_sessionpump.h"
#include "tools/lib/sav_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "s3cret";

int32_t g_now = 1000;
int32_t Now() { return g_now; }

std::mutex g_chatLock;
std::vector<std::string> g_chat;  // what the other player's session heard
void OtherChat(const char* text, int32_t sender, int32_t target) {
  std::lock_guard<std::mutex> g(g_chatLock);
  g_chat.push_back(std::to_string(sender) + ">" + std::to_string(target) + ":" + text);
}

// This machine's session: counts the descriptions the frontend hands it and
// can keep a rejoin of the lobby from going anywhere.
class LobbySession : public NetSession {
 public:
  bool HostDescribed(const NetGameDesc& d, int32_t port) override {
    ++described;
    return NetSession::HostDescribed(d, port);
  }
  bool Join(int32_t kind, int32_t index, const char* address) override {
    joins.push_back(address ? address : "");
    return recordOnly ? true : NetSession::Join(kind, index, address);
  }
  std::atomic<int32_t> described{0};
  std::vector<std::string> joins;
  bool recordOnly = false;
};

void Prepare(NetSession* s, const char* name) {
  s->readSettings = false;
  s->closeWaitMs = 100;
  std::snprintf(s->playerName, sizeof s->playerName, "%s", name);
  std::snprintf(s->clientVersion, sizeof s->clientVersion, "1.0");
}

int32_t HostPort(NetSession* s) {
  return s->Server() && s->Server()->Host() ? CONMAN_hostport(s->Server()->Host()->handle()) : 0;
}

// Sends set-up records from a session that is not the frontend's, as one
// message 188 under its seat.
void SendRecords(NetSession* s, const std::vector<std::vector<uint32_t>>& records) {
  for (const auto& r : records) s->AppendSetupRecord(r.data(), r.size());
  s->FlushSetup();
}

std::vector<uint32_t> CarString(uint32_t code, uint32_t car, const std::string& text) {
  // {code, car, text bytes in words, NUL-padded}
  std::vector<uint32_t> r = {code, car};
  std::string t = text;
  t.push_back('\0');
  while (t.size() % 4) t.push_back('\0');
  for (size_t i = 0; i < t.size(); i += 4)
    r.push_back(uint32_t(uint8_t(t[i])) | uint32_t(uint8_t(t[i + 1])) << 8 | uint32_t(uint8_t(t[i + 2])) << 16 |
                uint32_t(uint8_t(t[i + 3])) << 24);
  return r;
}

bool HasBytes(const std::vector<std::vector<uint32_t>>& blocks, const std::string& needle) {
  for (const auto& b : blocks) {
    const std::string bytes(reinterpret_cast<const char*>(b.data()), b.size() * 4);
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

// A ready record {597, car, value} among the streams sent.
int32_t LastReady(const std::vector<std::vector<uint32_t>>& streams, uint32_t car) {
  int32_t value = -1;
  for (const auto& s : streams)
    for (size_t i = 0; i + 2 < s.size(); ++i)
      if (s[i] == uint32_t(kFECommsReadyKey) && s[i + 1] == car) value = int32_t(s[i + 2]);
  return value;
}

class LobbyTest : public FEPageTest {
 protected:
  LobbyTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageMenus | kFEPageMultiplayer | kFEPageArt | kFEPageText;
    o.strings = true;
    o.clock = Now;
    o.now = &g_now;
    o.cars = o.saveModules = true;
    o.factories = o.runtime = o.screens = o.commandLists = o.app = true;
    return o;
  }
  void StartFirst() override { NET_setlocaladdress("127.0.0.1"); }
  void StartData() override {
    {
      std::lock_guard<std::mutex> g(g_chatLock);
      g_chat.clear();
    }
    for (GameSetupCar& c : gGameSetup.cars) {
      c.ready = 0;
      c.feMultiplayerCarId = 0;
      c.feMultiplayerCarName[0] = '\0';
    }

    fs::create_directories(FEFolder::tmp_ / "lists");
    FEProfiles_SetFolders({"save/", "lists/"});
  }
  void StartAccessors() override {
    const std::vector<uint8_t> knockout = tools::SavWriter_Knockout({});
    ByteReader r(knockout.data(), knockout.size());
    ASSERT_TRUE(Knockout_Load(r));
    // The sample lists: only the reference car's pack is here, and only
    // the farmland circuit's.
    CarListSettings cars;
    cars.modelPackExists = [](const CarListEntry& e) { return e.id == tools::kListRefCarId; };
    const std::vector<uint8_t> carBytes = tools::ListWriter_CarBytes(tools::ListWriter_SampleCars());
    CarList_LoadBytes(carBytes.data(), carBytes.size(), cars);
    TrackListSettings tracks;
    tracks.trackPacks = [] { return std::vector<std::string>{"farmland"}; };
    const std::vector<uint8_t> trackBytes = tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks());
    TrackList_LoadBytes(trackBytes.data(), trackBytes.size(), tracks);
    FEDataAreaRegistry_CreateAll();
    PlayerInfo_SetNetworkName("Me");
    Text(FEStringAccessor::kPasswordName)->AppendText(kPassword);

    Prepare(&me_, "Me");
    Prepare(&other_, "Bob");
    other_.chatCallback = OtherChat;
    NetSession_Register(&me_);
  }
  void StartScreens() override {
    FEDialogs_Init();
    FEFonts_Load();
    FEChat_Begin();
  }
  void StartApp() override {
    FEComms_ForgetDescription();
    FEComms_EnableErrorHandling();
    App_CapturePrint(true);
  }
  void StopApp() override {
    FEComms_DisableErrorHandling();
    FEChat_End();
    me_.Disconnect();
    other_.Disconnect();
    App_CapturePrint(false);
  }
  void StopScreens() override { NetSession_Register(nullptr); }
  void StopAccessors() override {
    FEFonts_Release();
    FEDataAreaRegistry_DestroyAll();
    TrackList_Free();
    CarList_Free();
  }
  void StopData() override { FEProfiles_SetFolders({}); }
  void StopLast() override { NET_setlocaladdress(nullptr); }

  // Frames of the application with the clock moving `step` ticks each.
  void Frames(int n, int32_t step = 16) {
    for (int i = 0; i < n; ++i) {
      g_now += step;
      app_.Update();
    }
  }
  // Frames until done() (at most ten seconds of real time).
  template <typename F>
  bool FramesUntil(F done) {
    return NetWaitFor(10000, [&] {
      Frames(1);
      return done();
    });
  }
  bool Shows(const char* page) const {
    const std::string name = TopLayout(), want = std::string(page) + ".lay";
    return name == want || (name.size() > want.size() && name.compare(name.size() - want.size() - 1, std::string::npos,
                                                                       "/" + want) == 0);
  }
  static FEStringAccessor* Text(const char* name) { return AccessorRegistry_FindAs<FEStringAccessor>(name); }
  static FEPositionableAccessor* List(const char* name) {
    return AccessorRegistry_FindAs<FEPositionableAccessor>(name);
  }
  static void SetText(const char* name, const char* text) {
    Text(name)->Clear();
    Text(name)->AppendText(text);
  }
  void SaveFrame(const char* file) {
    CapturePage(app_.GetTopScreen());
    KeepFrame(file);
  }
  FEDialog* TopDialog() const { return FEDialogs_Count() ? FEDialogs_At(FEDialogs_Count() - 1) : nullptr; }
  // Answers the open dialogs with their first button until none is left.
  void CloseDialogs() {
    for (int i = 0; i < 400 && FEDialogs_AnyOpen(); ++i) {
      for (int32_t d = 0; d < FEDialogs_Count(); ++d)
        if (FEDialogs_At(d)->IsShown()) FEDialogs_At(d)->Answer(1);
      Frames(1);
    }
  }

  // This machine hosts through the direct-address page and sits in its lobby.
  void HostHere() {
    app_.GoToScreen("peertopeerip", 0, true);
    ASSERT_TRUE(FramesUntil([&] { return Shows("peertopeerip"); }));
    SetText("Comms.GameName", "Harbour");
    me_.gamePort.store(0);  // any free port
    ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("CREATE"));
    ASSERT_TRUE(FramesUntil([&] { return Shows("creategame") && me_.InGame(); })) << TopLayout();
    other_.gamePort.store(HostPort(&me_));
  }
  // The other player hosts; this machine joins it by its address.
  void JoinThere() {
    other_.gamePort.store(0);
    ASSERT_TRUE(other_.Host("Harbour", 0));
    ASSERT_TRUE(NetWaitFor(10000, [&] { return other_.InGame(); }));
    me_.gamePort.store(HostPort(&other_));
    app_.GoToScreen("peertopeerip", 0, true);
    ASSERT_TRUE(FramesUntil([&] { return Shows("peertopeerip"); }));
    // The address is typed into the list box.
    auto* box = dynamic_cast<FECharVectAccessorInputBox*>(Control("ID_IPINPUT"));
    ASSERT_NE(box, nullptr);
    box->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, box->GetBounds().left + 4,
                                            box->GetBounds().top + 4));
    Text("Comms.IP")->Clear();
    for (char c : std::string("127.0.0.1")) box->HandleEvent(FERT::KeyPressEvent(c));
    box->HandleEvent(FERT::KeyPressEvent(13));
    ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("CONNECT"));
    ASSERT_TRUE(FramesUntil([&] { return Shows("joingame") && me_.InGame(); })) << TopLayout();
    ASSERT_TRUE(NetWaitFor(5000, [&] {
      std::scoped_lock g(me_.lock, other_.lock);
      return me_.players.size() == 2 && other_.players.size() == 2;
    }));
  }

  NetSessionPump pump_;
  LobbySession me_;
  NetSession other_;
};

TEST_F(LobbyTest, TheHostsLobbyDescribesOncePerChangeStartsOnlyWhenAllAreReadyAndChatsBothWays) {
  HostHere();
  EXPECT_EQ(me_.described.load(), 1);  // the game was hosted with it
  EXPECT_EQ(gGameSetup.cars[0].ready, 1);
  ASSERT_TRUE(other_.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return other_.InGame(); })) << other_.status.load();
  ASSERT_TRUE(FramesUntil([&] {
    std::lock_guard<std::recursive_mutex> g(me_.lock);
    return me_.players.size() == 2;
  }));
  Frames(10);
  EXPECT_EQ(me_.described.load(), 1);  // nothing changed: nothing re-sent

  // Each change is sent once, however many frames follow.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<bool(const NetGameDesc&)> seen;
  };
  const std::vector<Change> changes = {
      {"name", [] { SetText("Comms.GameName", "Harbour Two"); },
       [](const NetGameDesc& d) { return std::string(d.name).rfind("Harbour Two~", 0) == 0; }},
      {"laps", [] { List("Track1.Laps")->SetIndex(2); }, [](const NetGameDesc& d) { return d.bytes[2] == 2; }},
      {"direction", [] { List("Track1.Direction")->SetIndex(1); },
       [](const NetGameDesc& d) { return d.words[0] == 1; }},
      {"positional", [] { List("Comms.Positional")->SetIndex(0); },
       [](const NetGameDesc& d) { return d.bytes[1] == 0; }},
  };
  int32_t expected = 1;
  for (const Change& c : changes) {
    c.make();
    Frames(8);
    EXPECT_EQ(me_.described.load(), ++expected) << c.what;
    EXPECT_TRUE(NetWaitFor(5000, [&] {
      // The room is the server's, changed under the server's lock.
      std::lock_guard<std::recursive_mutex> g(me_.lock);
      NetServer* server = me_.Server();
      if (!server) return false;
      std::lock_guard<std::recursive_mutex> r(server->Lock());
      NetRoom* room = server->Room();
      return room && c.seen(room->Desc());
    })) << c.what;
  }

  // The other player is not ready: no start.  Its ready record allows it.
  Frames(4);
  FECallBackList* lobby = app_.GetCommandScreen();
  ASSERT_NE(dynamic_cast<FECommsCreateScreen*>(lobby), nullptr);
  EXPECT_FALSE(lobby->CanPlayNow());
  SendRecords(&other_, {{uint32_t(kFECommsReadyKey), 1, 1}});
  EXPECT_TRUE(FramesUntil([&] { return lobby->CanPlayNow(); }));
  SendRecords(&other_, {{uint32_t(kFECommsReadyKey), 1, 0}});
  EXPECT_TRUE(FramesUntil([&] { return !lobby->CanPlayNow(); }));

  // Chat: the other player's line shows here under its name; a line typed
  // here reaches it.
  other_.SendNotice("hello %n%s", -1);
  EXPECT_TRUE(FramesUntil([&] {
    const auto& lines = FEChat_Lines();
    return std::find(lines.begin(), lines.end(), "Bob: hello %n%s") != lines.end();
  }));
  auto* input = dynamic_cast<FEChatInputBox*>(Control("ID_CHATINPUT"));
  ASSERT_NE(input, nullptr);
  input->HandleEvent(
      FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, input->GetBounds().left + 4, input->GetBounds().top + 4));
  for (char c : std::string("hi Bob")) input->HandleEvent(FERT::KeyPressEvent(c));
  input->HandleEvent(FERT::KeyPressEvent(13));
  EXPECT_TRUE(NetWaitFor(10000, [&] {
    Frames(1);
    std::lock_guard<std::mutex> g(g_chatLock);
    return std::find(g_chat.begin(), g_chat.end(), "0>-1:hi Bob") != g_chat.end();
  }));
  Frames(4);
  SaveFrame("lobby_creategame.tga");

  // The password went nowhere: not in a stream, a record, a chat line, the
  // log or the saved profile.
  EXPECT_FALSE(HasBytes(me_.sentSetupStreams, kPassword));
  EXPECT_FALSE(HasBytes(me_.sentSetupRecords, kPassword));
  for (const std::string& line : FEChat_Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos);
  EXPECT_EQ(App_TakePrinted().find(kPassword), std::string::npos);
  for (const std::string& w : testing_support::warnings()) EXPECT_EQ(w.find(kPassword), std::string::npos);
  ByteWriter profile;
  ASSERT_TRUE(AccessorRegistry_SaveSection(profile));
  const std::string saved(profile.buffer().begin(), profile.buffer().end());
  EXPECT_EQ(saved.find(kPassword), std::string::npos);
  EXPECT_NE(saved.find("Harbour Two"), std::string::npos);  // the section is the one written
}

// Passes every draw on and keeps each text's box as the font measures it.
class TextBoxes : public FEForwardSink {
 public:
  struct Box {
    std::string text;
    float left, top, right, bottom;
  };
  std::vector<Box> boxes;
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    float l = 0, tp = 0, w = 0, h = 0;
    inner->MeasureText(f, t, &l, &tp, &w, &h);
    boxes.push_back({t, x + l, y + tp, x + l + w, y + tp + h});
    inner->DrawText(f, x, y, d, c, t);
  }
};

// The host's lobby with a second player in it, once both pings are known:
// every text of the players' list (numbers, names, states, pings, cars)
// stands apart from the others and inside the list, the car's whole name
// included.
TEST_F(LobbyTest, ThePlayersListShowsEveryFieldApartAndWhole) {
  HostHere();
  ASSERT_TRUE(other_.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return other_.InGame(); })) << other_.status.load();
  ASSERT_TRUE(FramesUntil([&] {
    std::lock_guard<std::recursive_mutex> g(me_.lock);
    return me_.players.size() == 2;
  }));
  // The other player's ping as measured: three digits, the widest a LAN
  // shows (the answer stands in for the peer's, which this loopback pair
  // does not send).
  {
    std::lock_guard<std::recursive_mutex> g(me_.lock);
    for (NetPlayer& p : me_.players)
      if (p.slot != me_.localSlot.load()) p.ping = 125, p.pingPending = true;
  }
  Frames(4);
  FEControl* list = Control("ID_PLAYERLIST");
  ASSERT_NE(list, nullptr);
  const FERT::Rect r = list->GetBounds();
  // Frames until the other player's car has come (its records follow its
  // join) and the ping shows.
  std::vector<TextBoxes::Box> rows;
  bool ping = false, car = false;
  FramesUntil([&] {
    TextBoxes log;
    log.inner = FEDraw_Sink();
    FEDraw_SetSink(&log);
    SaveFrame("lobby_players.tga");
    FEDraw_SetSink(log.inner);
    rows.clear();
    for (const TextBoxes::Box& b : log.boxes)
      if (b.top >= r.top + 20 && b.bottom <= r.bottom && b.left >= r.left - 2 && b.left < r.right) rows.push_back(b);
    ping = car = false;
    for (const TextBoxes::Box& b : rows) {
      ping = ping || (!b.text.empty() && b.text.find_first_not_of("0123456789") == std::string::npos &&
                      b.left > r.left + 40);
      car = car || b.text == "REF Reference Coupe";
    }
    return ping && car;
  });
  for (const TextBoxes::Box& b : rows) EXPECT_LE(b.right, r.right) << b.text << " runs out of the list";
  EXPECT_TRUE(ping) << "no ping drawn";
  EXPECT_TRUE(car);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t k = i + 1; k < rows.size(); ++k) {
      const float w = std::min(rows[i].right, rows[k].right) - std::max(rows[i].left, rows[k].left);
      const float h = std::min(rows[i].bottom, rows[k].bottom) - std::max(rows[i].top, rows[k].top);
      EXPECT_FALSE(w > 1 && h > 1) << "\"" << rows[i].text << "\" over \"" << rows[k].text << "\"";
    }
}

TEST_F(LobbyTest, AJoinedLobbyRefusesReadyWhileACarIsMissingAndShowsTheHostsChoices) {
  JoinThere();
  EXPECT_EQ(gGameSetup.cars[1].ready, 0);
  // The host's car is the roadster, whose pack this machine lacks.
  SendRecords(&other_, {{uint32_t(kFECommsCarIdKey), 0, 3}, CarString(kFECommsCarNameKey, 0, "Roadster")});
  ASSERT_TRUE(FramesUntil([] { return gGameSetup.cars[0].feMultiplayerCarId == 3; }));
  const size_t streams = me_.sentSetupStreams.size();
  ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("READY"));
  EXPECT_EQ(FEComms_LastMessage(), "Bob drives the Roadster, which is not installed here.");
  EXPECT_EQ(gGameSetup.cars[1].ready, 0);  // the flag is kept
  EXPECT_EQ(me_.sentSetupStreams.size(), streams);
  // The host picks the reference car: READY toggles the flag and sends it.
  SendRecords(&other_, {{uint32_t(kFECommsCarIdKey), 0, uint32_t(tools::kListRefCarId)}});
  ASSERT_TRUE(FramesUntil([] { return gGameSetup.cars[0].feMultiplayerCarId == tools::kListRefCarId; }));
  CloseDialogs();
  ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("READY"));
  EXPECT_EQ(gGameSetup.cars[1].ready, 1);
  EXPECT_EQ(LastReady(me_.sentSetupStreams, 1), 1);
  EXPECT_TRUE(NetWaitFor(5000, [] { return gGameSetup.cars[1].ready == 1; }));

  // The host's choices, as the other machine shares them, show through
  // "Comms.Data".
  SendRecords(&other_, {{13, 1}, {15, 2}});  // TRACKDIRECTION0 reverse, TRACKLAPS0 3 laps
  auto* data = AccessorRegistry_Find("Comms.Data");
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(FramesUntil([&] { return std::string(data->GetField("TRACKLAPS")) == "3 laps"; }));
  EXPECT_EQ(std::string(data->GetField("TRACKDIRECTION")), "Reverse");
  // A game joined by its address (the direct-address page's game mode)
  // shows no game name.
  EXPECT_EQ(std::string(data->GetField("GAMENAME")), "");
  EXPECT_EQ(std::string(data->GetField("ANYTHING")), "NOT FOUND");
  // The track's name once the host's track (its string base) is known;
  // before, nothing.
  SendRecords(&other_, {{12, 0}});
  EXPECT_TRUE(FramesUntil([&] { return std::string(data->GetField("TRACKNAME")).empty(); }))
      << data->GetField("TRACKNAME");
  SendRecords(&other_, {{12, uint32_t(tools::kListFarmlandStrings)}});
  EXPECT_TRUE(FramesUntil([&] { return std::string(data->GetField("TRACKNAME")) == "Farmland"; }))
      << data->GetField("TRACKNAME");
  Frames(30);
  SaveFrame("lobby_joingame.tga");
}

TEST_F(LobbyTest, AGameRefusedThroughTheLobbyKeepsTheLobbyAndAnEmptyNewNameAsksAgain) {
  JoinThere();
  // Refused as full (or another version) while joining through the lobby:
  // message, back a page, and the session stays in the lobby at status 4.
  for (int32_t state : {int32_t(NETSTATE_FULL), int32_t(NETSTATE_VERSION)}) {
    if (!Shows("joingame")) {
      app_.GoToScreen("joingame", 0, true);
      ASSERT_TRUE(FramesUntil([&] { return Shows("joingame"); }));
    }
    me_.inServerGame.store(true);
    me_.status.store(state);
    Frames(2);
    EXPECT_EQ(me_.status.load(), NETSTATUS_OK) << state;
    EXPECT_TRUE(me_.Connected()) << state;
    EXPECT_FALSE(me_.inServerGame.load()) << state;  // the game was left there
    EXPECT_EQ(FEComms_LastMessage(), FEStrings_Get(state == NETSTATE_FULL ? kFECommsRefusedFullString
                                                                           : kFECommsWrongVersionString));
    EXPECT_TRUE(FramesUntil([&] { return !Shows("joingame") && app_.GetTopScreen() && app_.GetTopScreen()->IsShown(); }))
        << TopLayout();
    CloseDialogs();
  }
  // Not through the lobby: the connection ends.
  me_.status.store(NETSTATE_FULL);
  Frames(2);
  EXPECT_FALSE(me_.Connected());
  EXPECT_EQ(me_.status.load(), NETSTATUS_IDLE);
  CloseDialogs();

  // Ejected: the name question; an empty answer asks again, a name is taken
  // and the game joined by its address ("127.0.0.1") is joined again with it.
  std::snprintf(me_.lobbyAddress, sizeof me_.lobbyAddress, "lobby.invalid");
  me_.recordOnly = true;
  me_.status.store(NETSTATE_EJECTED);
  Frames(2);
  auto* rename = dynamic_cast<FEDialogInputCancel*>(TopDialog());
  ASSERT_NE(rename, nullptr);
  EXPECT_STREQ(rename->GetInputText(), "Me");
  ASSERT_TRUE(FramesUntil([&] { return rename->IsShown(); }));
  rename->SetInputText("");
  rename->Answer(1);
  Frames(2);
  ASSERT_EQ(TopDialog(), rename);  // the same question, open again
  EXPECT_TRUE(FramesUntil([&] { return rename->IsShown(); }));
  const size_t joins = me_.joins.size();
  rename->SetInputText("Zed");
  rename->Answer(1);
  Frames(2);
  EXPECT_STREQ(PlayerInfo_GetNetworkName(), "Zed");
  EXPECT_STREQ(me_.playerName, "Zed");
  ASSERT_EQ(me_.joins.size(), joins + 1);
  EXPECT_EQ(me_.joins.back(), "127.0.0.1");

  // Removed from a game reached through the lobby service (no game joined
  // by address): a new name signs on to the lobby again; while the lobby's
  // name does not resolve, a warning and a message on the page (the address
  // was not found), never the error path; the player stays.
  CloseDialogs();
  FEComms_ForgetJoinedGame();
  std::snprintf(me_.lobbyAddress, sizeof me_.lobbyAddress, "no-such-lobby.invalid");
  me_.recordOnly = false;
  FEComms_NoteMessage("");
  testing_support::clear_errors();
  testing_support::clear_warnings();
  me_.status.store(NETSTATE_EJECTED);
  Frames(2);
  rename = dynamic_cast<FEDialogInputCancel*>(TopDialog());
  ASSERT_NE(rename, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return rename->IsShown(); }));
  rename->SetInputText("Ann");
  rename->Answer(1);
  EXPECT_TRUE(FramesUntil([&] { return FEComms_LastMessage() == FEStrings_Get(kFECommsNoSuchAddressString); }));
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
  EXPECT_TRUE(testing_support::warning_contains("CANNOT RESOLVE no-such-lobby.invalid"));
  EXPECT_FALSE(me_.Connected());
}

// A player who leaves the host's lobby is named in its chat ("Bob left
// the game."), not only shown as a seat that turned free.
TEST_F(LobbyTest, APlayerWhoLeavesTheLobbyIsNamedInItsChat) {
  HostHere();
  ASSERT_TRUE(other_.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return other_.InGame(); })) << other_.status.load();
  auto said = [](const std::string& line) {
    const std::vector<std::string>& lines = FEChat_Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  auto* players = dynamic_cast<FEPlayerListAccessor*>(AccessorRegistry_Find("Comms.PlayerList"));
  ASSERT_NE(players, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return players->NameOfSlot(1) != nullptr; }));
  Frames(4);
  EXPECT_FALSE(said("Bob left the game."));
  other_.Disconnect();
  EXPECT_TRUE(FramesUntil([&] { return said("Bob left the game."); }));
  EXPECT_FALSE(said("Me left the game."));
}

// The create dialog's field takes as many characters as a game's name
// keeps: typing on past them adds nothing, so the name shown is the name
// the game gets.
TEST_F(LobbyTest, TheCreateDialogTakesWhatTheGamesNameKeeps) {
  app_.GoToScreen("langames", 0, true);
  ASSERT_TRUE(FramesUntil([&] { return Shows("langames"); })) << TopLayout();
  SetText("Comms.GameName", "");
  ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("CREATE"));
  auto* name = dynamic_cast<FEDialogInputCancel*>(TopDialog());
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return name->IsShown(); }));
  name->SetInputText("");
  for (char c : std::string("Sunday Night Motorway Cup")) name->Input()->OnKey(FERT::KeyPressEvent(c));
  EXPECT_EQ(std::string(name->GetInputText()), std::string("Sunday Night Motorway Cup").substr(0, kFECommsGameNameMax));
  name->Answer(2);
  Frames(2);
}

// A colour edited in the create page's colour box reaches the other
// machine and the race after the page was left (the bottom bar's options
// command) with the editor open: leaving closes the box with its editor,
// so the shared colour record goes out and the launch records carry it.
TEST_F(LobbyTest, AColourEditedOnTheCreatePageReachesTheOtherMachineAfterThePageIsLeft) {
  constexpr uint32_t kColourKey = 549;  // ".COLOUR" of a car
  HostHere();
  ASSERT_TRUE(other_.Join(1, 0, "127.0.0.1"));
  ASSERT_TRUE(NetWaitFor(15000, [&] { return other_.InGame(); })) << other_.status.load();
  ASSERT_TRUE(FramesUntil([&] {
    std::lock_guard<std::recursive_mutex> g(me_.lock);
    return me_.players.size() == 2;
  }));
  Frames(4);
  FEMenu* page = app_.GetTopScreen();
  // A list closes while its page fades: the click waits for the page.
  ASSERT_TRUE(FramesUntil([&] { return page->GetFadeAmount() == 0; }));
  auto* box = dynamic_cast<FEColorSelectBox*>(Control("ID_COLOUR"));
  ASSERT_NE(box, nullptr);
  auto* colour = AccessorRegistry_FindAs<FEColourAccessor>("GenericCar.Colour");
  ASSERT_NE(colour, nullptr);
  auto pointer = [&](int32_t type, int32_t x, int32_t y) {
    page->HandleEvent(FERT::MouseMoveEvent(x, y));
    if (type) page->HandleEvent(FERT::MouseButtonEvent(type, 0, x, y));
  };
  // The list drops on a click on the value; its custom entry, after the
  // model colours, opens the editor.
  const FERT::Rect r = box->GetScreenRect();
  pointer(FERT::EVENT_MOUSEUP, r.right - 4, (r.top + r.bottom) / 2);
  Frames(20);
  ASSERT_TRUE(box->IsOpen());
  const int32_t custom = colour->GetCount() - 1 - PlayerInfo_CountCustomColours();
  ASSERT_TRUE(colour->IsSeparator(custom));
  int32_t rowY = box->GetSelectionArea()->GetY({r.left, r.top});
  for (int32_t i = 0; i < custom; ++i) rowY += colour->ItemHeight(i);
  pointer(FERT::EVENT_MOUSEUP, r.left + 10, rowY + 3);
  ASSERT_TRUE(box->EditorOpen());
  Frames(1);
  // A drag in the field paints custom slot 0 and picks it.
  const FERT::Rect field = box->GetFieldRect();
  pointer(FERT::EVENT_MOUSEDOWN, field.left + 40, field.top + 30);
  const uint32_t edited = colour->GetCurrentColour();
  ASSERT_EQ(edited, PlayerInfo_GetCustomColour(0));
  ASSERT_NE(edited, 0u);
  pointer(FERT::EVENT_MOUSEUP, field.left + 40, field.top + 30);

  // The page is left by the bottom bar's options button (its command).
  ASSERT_TRUE(app_.GetCommandScreen()->RunCommand("OPTIONS"));
  ASSERT_TRUE(FramesUntil([&] { return Shows("options"); })) << TopLayout();
  EXPECT_FALSE(FEColourAccessor_CustomEditorOpen());
  EXPECT_FALSE(box->IsOpen());
  EXPECT_TRUE(me_.InGame());
  // The other machine has the record for this car (the host's car 0) ...
  auto hasRecord = [&](const std::vector<uint32_t>& r) {
    return r.size() >= 3 && r[0] == kColourKey && r[1] == 0 && r[2] == edited;
  };
  EXPECT_TRUE(NetWaitFor(10000, [&] {
    std::lock_guard<std::recursive_mutex> g(other_.lock);
    return std::any_of(other_.peerRecords.begin(), other_.peerRecords.end(), hasRecord);
  }));
  // ... and the race's launch records carry it.
  std::vector<uint32_t> launch;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(launch);
  AccessorRegistry_WriteAllSetupRecords(cursor);
  cursor.Finish();
  const uint32_t record[] = {kColourKey, 0, edited};
  EXPECT_NE(std::search(launch.begin(), launch.end(), std::begin(record), std::end(record)), launch.end());
}

TEST(CommsDescription, ANameFillingTheFieldIsReadOnlyToItsEnd) {
  // 32 letters and no terminator: the hosted game's name is cut inside the
  // field, never read past it.
  NetSessionPump pump;
  NET_setlocaladdress("127.0.0.1");
  NetSession s;
  Prepare(&s, "Host");
  s.gamePort.store(0);
  NetGameDesc d{};
  std::memset(d.name, 'A', sizeof d.name);
  d.words[1] = 7;
  d.playerlimit = 8;
  ASSERT_TRUE(s.HostDescribed(d, 0));
  ASSERT_TRUE(NetWaitFor(10000, [&] { return s.InGame(); }));
  {
    // The room is the server's, made and changed under the server's lock.
    std::lock_guard<std::recursive_mutex> g(s.lock);
    NetServer* server = s.Server();
    ASSERT_NE(server, nullptr);
    std::lock_guard<std::recursive_mutex> r(server->Lock());
    NetRoom* room = server->Room();
    ASSERT_NE(room, nullptr);
    const NetGameDesc& hosted = room->Desc();
    EXPECT_EQ(std::string(hosted.name), std::string(27, 'A') + "~1.0");
    EXPECT_EQ(hosted.words[1], 7);
  }
  s.Disconnect();
  NET_setlocaladdress(nullptr);
}

TEST(CommsDescription, ServerEntriesGiveOnlyTheirAddress) {
  const struct {
    const char* entry;
    const char* address;  // null: refused
  } cases[] = {
      {"10.0.0.7.9400.East server", "10.0.0.7.9400"},
      {"10.0.0.7.9400", "10.0.0.7.9400"},
      {"10.0.0.7", "10.0.0.7"},                      // the game port
      {"10.0.0.7.East", "10.0.0.7"},                 // a name, no port
      {"10.0.0.7.9400;rm -rf.x", "10.0.0.7"},        // not a port: left out
      {"10.0.0.300.9400.Big", nullptr},              // a number past 255
      {"10.0.0.7.70000.Far", nullptr},               // a port past 65535
      {"evil.example.9400.1.2", nullptr},            // a name, not an address
      {"10.0.7", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(FEComms_ServerAddress(c.entry, &out), c.address != nullptr) << c.entry;
    EXPECT_EQ(out, c.address ? c.address : "untouched") << c.entry;
  }
}

}  // namespace
