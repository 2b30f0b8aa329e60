// tsan: the session's lock, tried from a second thread after every call that reads the lists
// The session-list accessors on a session object whose lists the tests
// fill: server rows (pinged servers only, the name after its fifth "."),
// game rows (full at 8, the join refused without a session, remote texts
// drawn as text, unknown tracks and modes drawn as nothing), the player
// rows padded to 8, every field of a row at a column its sample page has
// and on the screen, and the session's lock free after every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conn.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

constexpr int16_t kTrack = 7;
constexpr int32_t kTrackStrings = 300;  // the track's strings: not numbered by its id
constexpr uint32_t kRowColour = 0xFF203040, kInk = 0x80FFFFFF, kBlackInk = 0x80000000;

// Columns of the named controls, read as the program reads them: the x of
// the control of that name on the sample page that shows the list.  A name
// the page lacks is noted (the row would draw that field at x 0).
const tools::FeLayout* gPage = nullptr;
std::vector<std::string> gMissing;
int32_t Column(const char* name) {
  if (gPage)
    for (const tools::FeInstance& c : gPage->controls)
      if (c.name == name)
        for (const tools::ParamEntry& v : c.values)
          if (v.key == "pos") return std::atoi(v.value.c_str());
  gMissing.push_back(name);
  return 0;
}
// The sample page `file`, when its list box shows `accessor`.
const tools::FeLayout* PageOf(const std::vector<tools::FeSampleLayout>& pages, const std::string& file,
                              const std::string& accessor) {
  for (const tools::FeSampleLayout& p : pages)
    if (p.file == file)
      for (const tools::FeInstance& c : p.layout.controls)
        for (const tools::ParamEntry& v : c.values)
          if (v.key == "accessor" && v.value == accessor && c.name.ends_with("LIST")) return &p.layout;
  return nullptr;
}
bool gBackdropShown = true;
bool BackdropShown() { return gBackdropShown; }

// x, alignment-free y and text of a queued text.
struct Drawn {
  float x;
  std::string text;
  bool operator==(const Drawn&) const = default;
  bool operator<(const Drawn& o) const { return x < o.x || (x == o.x && text < o.text); }
};

class SessionListTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    const std::vector<std::pair<uint16_t, std::string>> ids = {
        {kTrackStrings + 40, "Farmland"}, {kTrack + 40, "Not the name"}, {281, "Lockstep"},
        {282, "Positional"}, {283, "Ready"},
        {280, "Car chosen"},       {284, "Waiting"},  {287, "Empty seat"}, {99 + 40, "Not a track"}};
    LoadStrings(ids);
    const std::vector<uint8_t> tracks =
        tools::ListWriter_TrackBytes({tools::ListWriter_Track(kTrack, "farmland", kTrackStrings, 1)});
    TrackListSettings packs;
    packs.trackPacks = [] { return std::vector<std::string>{"farmland"}; };
    TrackList_LoadBytes(tracks.data(), tracks.size(), packs);
    ASSERT_EQ(TrackList_All().size(), 1u);

    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    FEDraw_BeginFrame();
    FESessionListHooks hooks;
    hooks.controlX = Column;
    hooks.backdropShown = BackdropShown;
    FESessionLists_SetHooks(&hooks);
    gBackdropShown = true;
    gPage = nullptr;
    gMissing.clear();

    session_.hasConnection.store(true);
    session_.joined.store(true);
    session_.localSlot.store(0);
    std::snprintf(session_.clientVersion, sizeof session_.clientVersion, "1.2");
    NetSession_Register(&session_);
  }
  void TearDown() override {
    gPage = nullptr;
    NetSession_Register(nullptr);
    FESessionLists_SetHooks(nullptr);
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    TrackList_Free();
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }

  // A game announcement: its name field (32 bytes, copied as given), the
  // track, the positional byte and the players.
  static NetGameEntry Game(int32_t id, const std::string& name, int32_t track, int32_t positional, int32_t players) {
    NetGameDesc d{};
    std::memcpy(d.name, name.data(), std::min(name.size(), sizeof d.name));
    d.bytes[1] = uint8_t(positional);
    d.words[1] = uint16_t(track);
    d.playerlimit = 8;
    uint8_t ann[NETANNOUNCE_BYTES];
    NetAnnounceEncode(nullptr, &d, players, ann);
    return NetGameEntry(ann, id);
  }
  // A server as the lobby announces it (message 184, applied twice as the
  // session does), with a known ping or none.
  void AddServer(int32_t id, const char* name, int32_t games, int32_t players, int32_t ping) {
    uint8_t m[256];
    const int32_t n = NetMsgBuild(m, NETMSG_SERVER, id, (games << 16) + players, name);
    ASSERT_EQ(NetSession_UpdateGameList(&session_.servers, m, n), 1);
    ASSERT_EQ(NetSession_UpdateGameList(&session_.servers, m, n), 1);
    session_.servers.back().ping = ping;
  }
  void AddPlayer(int32_t slot, const char* name, bool ready) {
    NetPlayer& p = session_.players.emplace_back();
    p.slot = slot;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.ready = ready;
  }
  // What was queued, texts only, by x.
  std::vector<Drawn> Texts() {
    FEDraw_Flush();
    std::vector<Drawn> out;
    for (const auto& t : rec_.Texts()) {
      EXPECT_EQ(t.colour, kBlackInk) << t.text;
      out.push_back({t.x, t.text});
    }
    rec_.runs.clear();
    FEDraw_BeginFrame();
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> TextsInOrder() {
    std::vector<std::string> out;
    for (const Drawn& d : Texts()) out.push_back(d.text);
    return out;
  }
  // Whether another thread can take the session's lock now.
  bool LockFree() {
    return std::async(std::launch::async, [this] {
             if (!session_.lock.try_lock()) return false;
             session_.lock.unlock();
             return true;
           }).get();
  }

  // Columns from the sample page `file`, which shows `accessor`.
  void UsePage(const char* file, const char* accessor) {
    gPage = PageOf(pages_, file, accessor);
    ASSERT_NE(gPage, nullptr) << file << " shows no " << accessor;
  }

  const std::vector<tools::FeSampleLayout> pages_ = tools::FEMpLayout_Layouts();
  NetSession session_;
  fe_draw_test::Recorder rec_;
  fe_draw_test::Handles h_;
};

TEST(SessionListNames, AServerShowsWhatFollowsItsFifthPoint) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"eu.west.1.fast.pc.Corvane Arena", "Corvane Arena"},
               {"no dots", "no dots"},
               {"a.b.c.d.e", "a.b.c.d.e"},
               {"a.b.c.d.e.", ""},
               {"1.2.3.4.5.6.7", "6.7"}};
  for (const auto& c : cases) EXPECT_EQ(FESessionLists_ServerShownName(c.name), c.shown) << c.name;
}

// Three servers, one not pinged yet: two rows, each showing 2 in its first
// column; the shown name, the games and players from the counts word, the
// ping held to 9999.
TEST_F(SessionListTest, ServerRowsCountOnlyPingedServers) {
  AddServer(1, "a.b.c.d.e.North", 3, 17, 40);
  AddServer(2, "a.b.c.d.e.Nowhere", 1, 1, -1);
  AddServer(3, "South", 0, 2, 12345);
  UsePage("serverlist.lay", "Comms.ServerList");
  FECommInfoAccessor list("Comms.ServerList", 0, FESessionLists_Servers);
  list.Refresh();
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_STREQ(list.ItemText(1), "South");
  EXPECT_STREQ(list.ItemText(2), "");
  // Texts in x order: the pinged count, the shown name, games, players,
  // ping; the name left-aligned 4 pixels after its column.
  list.DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  const std::vector<Drawn> first = Texts();
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[1], (Drawn{float(Column("ID_SEVERPOS") + 4), "North"}));
  list.DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_EQ(TextsInOrder(), (std::vector<std::string>{"2", "North", "3", "17", "40"}));
  list.DrawItem(1, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_EQ(TextsInOrder(), (std::vector<std::string>{"2", "South", "0", "2", "9999"}));
  list.DrawItem(2, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_TRUE(Texts().empty());
  // The session lost: no servers.
  session_.dropped.store(true);
  list.Refresh();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(SessionListTest, AGameIsFullAtEightAndTheJoinIsRefusedWithoutOne) {
  FEGameListAccessor games("Comms.GamesList", 0);
  const struct {
    int32_t players;
    const char* version;
    bool full, different;
  } cases[] = {{7, "1.2", false, false}, {8, "1.2", true, false}, {200, "1.2", true, false}, {1, "1.3", false, true},
               {1, "1.2x", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.players << " players, version " << c.version);
    session_.games.clear();
    session_.games.push_back(Game(77, std::string("Race~") + c.version, kTrack, 0, c.players));
    games.Refresh();
    ASSERT_EQ(games.GetCount(), 1);
    EXPECT_EQ(games.IsSelectedGameFull(), c.full);
    EXPECT_EQ(games.IsSelectedGameVersionDifferent(), c.different);
    EXPECT_EQ(games.GetSelectedGameAddress(), 77);
  }
  // No entry at the index, then no session at all: the join is refused.
  session_.games.clear();
  EXPECT_TRUE(games.IsSelectedGameFull());
  EXPECT_TRUE(games.IsSelectedGameVersionDifferent());
  EXPECT_EQ(games.GetSelectedGameAddress(), 0);
  NetSession_Register(nullptr);
  games.Refresh();
  EXPECT_EQ(games.GetCount(), 0);
  EXPECT_TRUE(games.IsSelectedGameFull());
  EXPECT_TRUE(games.IsSelectedGameVersionDifferent());
  EXPECT_EQ(games.GetSelectedGameAddress(), 0);
}

// Names from other machines are texts, never formats; a name that fills
// the whole 32-byte field is read within it; a track the list does not
// have and a mode other than 0 or 1 show nothing.
TEST_F(SessionListTest, GameRowsDrawRemoteTextsAsTextAndOnlyKnownTracks) {
  UsePage("langames.lay", "Comms.GamesList");
  // The local network's game mode (the page's own): a ping column, empty
  // while no ping came.
  FEIntAccessor mode("Comms.GameMode", 0, 1, 0, 3, 0, nullptr);
  FEGameListAccessor games("Comms.GamesList", 0);
  const std::string full32(32, 'N');
  session_.games.push_back(Game(1, "%n%s%x~1.2", kTrack, 0, 3));
  session_.games.push_back(Game(2, full32, 99, 1, 4));
  session_.games.push_back(Game(3, "Odd~%s", 40000 - 40, 7, 5));
  games.Refresh();
  ASSERT_EQ(games.GetCount(), 3);
  // Texts in x order: position, name, players, track, mode, version.
  const struct {
    int32_t index;
    std::vector<std::string> texts;
  } cases[] = {
      {0, {"1", "%n%s%x", "3", "Farmland", "Lockstep", "1.2"}},
      {1, {"2", std::string(31, 'N'), "4", "Positional"}},
      {2, {"3", "Odd", "5", "%s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    games.DrawItem(c.index, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
    EXPECT_EQ(TextsInOrder(), c.texts);
  }
  // A ping that came shows before the track on the local network; online
  // (game mode 0, its page's narrow list) the players stand before the
  // track, with no ping, and the name is cut before them.
  session_.games[0].ping = 33;
  games.DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_EQ(TextsInOrder(), (std::vector<std::string>{"1", "%n%s%x", "3", "33", "Farmland", "Lockstep", "1.2"}));
  UsePage("webgames.lay", "Comms.GamesList");
  mode.SetIndex(0);
  session_.games[0] = Game(1, "Sunday Night Motorway~1.2", kTrack, 0, 3);
  session_.games[0].ping = 33;
  games.DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_EQ(TextsInOrder(), (std::vector<std::string>{"1", "Sunda...", "3", "Farmland", "Lockstep", "1.2"}));
  games.DrawItem(3, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(SessionListTest, ThePlayerListHoldsThePlayersThenEmptySeatsUpToEight) {
  AddPlayer(0, "Host", true);
  AddPlayer(2, "%n%s", false);
  AddPlayer(5, "Carl", false);
  UsePage("creategame.lay", "Comms.PlayerList");
  FEPlayerListAccessor list("Comms.PlayerList", 0);
  EXPECT_EQ(list.GetCount(), 8);
  std::vector<std::string> names;
  for (int32_t i = 0; i < 8; ++i) names.push_back(list.ItemText(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "%n%s", "Carl", "Empty seat", "Empty seat", "Empty seat",
                                             "Empty seat", "Empty seat"}));
  EXPECT_EQ(list.GetSlotAt(2), 5);
  EXPECT_EQ(list.GetSlotAt(3), -1);
  EXPECT_EQ(list.IndexOfSlot(5), 2);
  EXPECT_EQ(list.IndexOfSlot(6), 0);
  EXPECT_EQ(list.ListHeight(), 96);

  // The status column: ready, a chosen car, neither; the car's name as text.
  gGameSetup.cars[2].ready = 1;
  std::snprintf(gGameSetup.cars[2].feMultiplayerCarName, 64, "%s", "%s%n car");
  const struct {
    int32_t row;
    std::vector<std::string> texts;
  } rows[] = {{0, {"1", "Host", "Ready"}},
              {1, {"2", "%n%s", "Car chosen", "%s%n car"}},
              {2, {"3", "Carl", "Waiting"}},
              {3, {"4", "Empty seat"}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    list.DrawItem(r.row, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
    EXPECT_EQ(TextsInOrder(), r.texts);
  }

  // Before the backdrop is fully shown: 8 empty seats, and nothing drawn.
  gBackdropShown = false;
  list.Refresh();
  EXPECT_EQ(list.GetCount(), 8);
  EXPECT_EQ(list.GetSlotAt(0), -1);
  EXPECT_STREQ(list.ItemText(0), "Empty seat");
  list.DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
  EXPECT_TRUE(Texts().empty());

  // The lobby's list has one row per player.
  FELobbyPlayerListAccessor lobby("Comms.LobbyPlayerList", 0);
  EXPECT_EQ(lobby.GetCount(), 3);
  EXPECT_STREQ(lobby.ItemText(1), "%n%s");
}

// The car column is the row's last: a car name too long for what is left
// of the row loses characters from its end for "...", ending 4 pixels
// inside the row; one that fits is drawn whole.
TEST_F(SessionListTest, ALongCarNameEndsInsideItsRow) {
  AddPlayer(0, "Host", true);
  FEPlayerListAccessor list("Comms.PlayerList", 0);
  std::snprintf(gGameSetup.cars[0].feMultiplayerCarName, 64, "%s", "REF Reference Coupe");
  const float letter = fe_draw_test::Recorder::kLetterWidth, nameX = float(Column("ID_CARPOS") + 23);
  const struct {
    float rowEnd;  // x + width of the row
    std::string shown;
  } cases[] = {{600, "REF Reference Coupe"},
               {nameX + 19 * letter + 4, "REF Reference Coupe"},
               {nameX + 18 * letter + 4, "REF Reference C..."},
               {nameX + 8 * letter + 4, "REF R..."},
               {nameX + 3 * letter + 4, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowEnd);
    list.DrawItem(0, h_.font(1), 10, 50, c.rowEnd - 10, 0, kInk, kRowColour);
    std::string car;
    for (const Drawn& d : Texts())
      if (d.x == nameX) car = d.text;
    EXPECT_EQ(car, c.shown);
  }
  gGameSetup.cars[0].feMultiplayerCarName[0] = 0;
}

// The sample bank's words for the states: a player who said READY in the
// lobby reads "Ready" (its ".READY"), one of a race under way "Racing" (the
// session's ready bit, set when the race starts), the others "Not ready".
TEST_F(SessionListTest, TheSampleStatesReadAsThePlayersSawThem) {
  std::vector<std::pair<uint16_t, std::string>> ids;
  for (const tools::FETextString& s : tools::FETextWriter_SampleStrings())
    if ((s.id == 280 || s.id == 283 || s.id == 284 || s.id == 287) && !s.texts.empty())
      ids.emplace_back(s.id, s.texts[0]);
  ASSERT_EQ(ids.size(), 4u);
  FEStrings_Free();
  LoadStrings(ids);
  AddPlayer(0, "Host", false);
  AddPlayer(1, "Ann", false);
  AddPlayer(2, "Bob", true);
  gGameSetup.cars[0].ready = 0;
  gGameSetup.cars[1].ready = 1;
  UsePage("joingame.lay", "Comms.PlayerList");
  FEPlayerListAccessor list("Comms.PlayerList", 0);
  const struct {
    int32_t row;
    const char* state;
  } rows[] = {{0, "Not ready"}, {1, "Ready"}, {2, "Racing"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    list.DrawItem(r.row, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
    const std::vector<std::string> texts = TextsInOrder();
    EXPECT_NE(std::find(texts.begin(), texts.end(), r.state), texts.end());
  }
  gGameSetup.cars[1].ready = 0;
}

// Each list on each sample page that shows it: every field of a full row
// is drawn at a column the page has, on the screen, no two at one x.
TEST_F(SessionListTest, EachPageHoldsTheColumnsItsRowsAreDrawnAt) {
  session_.games.push_back(Game(1, "Sunday~1.2", kTrack, 1, 3));
  session_.games[0].ping = 33;
  AddServer(1, "a.b.c.d.e.North", 3, 17, 40);
  AddPlayer(0, "Host", true);
  gGameSetup.cars[0].ready = 0;
  std::snprintf(gGameSetup.cars[0].feMultiplayerCarName, 64, "%s", "Roadster");
  session_.players[0].ping = 25;
  FEIntAccessor mode("Comms.GameMode", 0, 0, 0, 3, 0, nullptr);
  FEGameListAccessor games("Comms.GamesList", 0);
  FECommInfoAccessor servers("Comms.ServerList", 0, FESessionLists_Servers);
  FEPlayerListAccessor players("Comms.PlayerList", 0);
  FELobbyPlayerListAccessor lobby("Comms.LobbyPlayerList", 0);
  const struct {
    const char* file;
    FEPositionableAccessor* list;
    int32_t gameMode;
    size_t fields;
  } cases[] = {{"serverlist.lay", &servers, 0, 5}, {"webgames.lay", &games, 0, 6}, {"langames.lay", &games, 1, 7},
               {"webgames.lay", &lobby, 0, 3},    {"creategame.lay", &players, 0, 5}, {"joingame.lay", &players, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " " << c.list->GetName());
    UsePage(c.file, c.list->GetName());
    mode.SetIndex(c.gameMode);
    gMissing.clear();
    c.list->Refresh();
    c.list->DrawItem(0, h_.font(1), 10, 50, 600, 0, kInk, kRowColour);
    const std::vector<Drawn> texts = Texts();
    EXPECT_EQ(texts.size(), c.fields);
    EXPECT_TRUE(gMissing.empty()) << gMissing.front();
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(texts[i].x > 0 && texts[i].x < 640) << texts[i].text << " at " << texts[i].x;
      if (i > 0) {
        EXPECT_NE(texts[i].x, texts[i - 1].x) << texts[i].text;
      }
    }
  }
}

// Every call that reads the lists leaves the session's lock free, on each
// of its paths: with entries, at a missing index, without a connection.
TEST_F(SessionListTest, TheLockIsFreeAfterEveryCall) {
  session_.games.push_back(Game(1, "G~1.2", kTrack, 0, 3));
  AddServer(1, "S", 1, 1, 5);
  AddPlayer(0, "Host", false);
  FEGameListAccessor games("Comms.GamesList", 0);
  FECommInfoAccessor servers("Comms.ServerList", 0, FESessionLists_Servers);
  FEPlayerListAccessor players("Comms.PlayerList", 0);
  FELobbyPlayerListAccessor lobby("Comms.LobbyPlayerList", 0);
  std::vector<FEPositionableAccessor*> lists = {&games, &servers, &players, &lobby};
  for (bool connected : {true, false}) {
    session_.hasConnection.store(connected);
    for (FEPositionableAccessor* a : lists) {
      SCOPED_TRACE(::testing::Message() << a->GetName() << (connected ? " connected" : " not connected"));
      a->Refresh();
      EXPECT_TRUE(LockFree());
      for (int32_t row : {0, 5, -1}) {
        a->ItemText(row);
        EXPECT_TRUE(LockFree());
        a->DrawItem(row, h_.font(1), 0, 0, 100, 0, kInk, kRowColour);
        EXPECT_TRUE(LockFree());
      }
    }
    for (int32_t index : {0, 3}) {
      games.SetCount(4);
      games.SetIndex(index);
      games.IsSelectedGameFull();
      EXPECT_TRUE(LockFree());
      games.IsSelectedGameVersionDifferent();
      EXPECT_TRUE(LockFree());
      games.GetSelectedGameAddress();
      EXPECT_TRUE(LockFree());
    }
  }
  Texts();
}

}  // namespace
