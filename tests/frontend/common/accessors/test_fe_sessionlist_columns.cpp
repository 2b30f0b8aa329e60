// The session lists' rows as the sample pages place their columns, drawn
// with the sample's own list font on the software driver: for the longest
// values of each column (a game's 32-character name, a server's of 50
// after its address, "Positional", a ping of 999 ms, 256 players, a row
// number of two digits) every text a row draws lies
// inside its list box, where the list's mask lets it show, and no two
// texts overlap; the column captions above a list lie over it and apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/screens/fe_comms_screens.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conn.h"
#include "tests/frontend/common/fe_forward_sink.h"
#include "tests/frontend/common/fe_soft_frame.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/list_writer.h"

namespace {

constexpr int16_t kTrack = 7;
constexpr int32_t kTrackStrings = 300;

// A drawn text's box on the screen.
struct Box {
  std::string text;
  float left, right;
};

// Passes every draw on and keeps each text's box as the font measures it.
class TextBoxes : public FEForwardSink {
 public:
  std::vector<Box> boxes;
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    float l = 0, tp = 0, w = 0, h = 0;
    inner->MeasureText(f, t, &l, &tp, &w, &h);
    boxes.push_back({t, x + l, x + l + w});
    inner->DrawText(f, x, y, d, c, t);
  }
};

const tools::FeLayout* gPage = nullptr;
int32_t ValueX(const tools::FeInstance& c, const char* key) {
  for (const tools::ParamEntry& v : c.values)
    if (v.key == key) return std::atoi(v.value.c_str());
  return -1;
}
int32_t Column(const char* name) {
  for (const tools::FeInstance& c : gPage->controls)
    if (c.name == name) return ValueX(c, "pos");
  ADD_FAILURE() << "no column " << name;
  return 0;
}
std::string Value(const tools::FeInstance& c, const char* key) {
  for (const tools::ParamEntry& v : c.values)
    if (v.key == key) return v.value;
  return "";
}
int32_t ValueY(const tools::FeInstance& c) {
  const std::string pos = Value(c, "pos");
  const size_t comma = pos.find(',');
  return comma == std::string::npos ? -1 : std::atoi(pos.c_str() + comma + 1);
}

bool Overlap(const Box& a, const Box& b) { return a.left < b.right && b.left < a.right; }

class SessionListColumnsTest : public SoftDrawTest {
 protected:
  void SetUp() override {
    SoftDrawTest::SetUp();
    AccessorRegistry_Create();
    ASSERT_NE(Font(), nullptr);  // writes the sample art
    listFont_ = static_cast<FEFont*>(FEFont_Load(Rel("art", tools::kFeTableFont).c_str(), 0));
    ASSERT_NE(listFont_, nullptr);
    LoadStrings({{kTrackStrings + 40, "Autobahn"}, {281, "Lockstep"}, {282, "Positional"}});
    const std::vector<uint8_t> tracks =
        tools::ListWriter_TrackBytes({tools::ListWriter_Track(kTrack, "farmland", kTrackStrings, 1)});
    TrackListSettings packs;
    packs.trackPacks = [] { return std::vector<std::string>{"farmland"}; };
    TrackList_LoadBytes(tracks.data(), tracks.size(), packs);
    FESessionListHooks hooks;
    hooks.controlX = Column;
    hooks.backdropShown = [] { return true; };
    FESessionLists_SetHooks(&hooks);
    session_.hasConnection.store(true);
    session_.joined.store(true);
    NetSession_Register(&session_);
    boxes_.inner = FEDraw_Sink();
    FEDraw_SetSink(&boxes_);
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    gPage = nullptr;
    NetSession_Register(nullptr);
    FESessionLists_SetHooks(nullptr);
    TrackList_Free();
    FEStrings_Free();
    if (listFont_) FEFont_Free(listFont_);
    AccessorRegistry_Destroy();
    SoftDrawTest::TearDown();
  }

  // A game of the longest values.
  static NetGameEntry Game(int32_t id, const std::string& name) {
    NetGameDesc d{};
    std::memcpy(d.name, name.data(), std::min(name.size(), sizeof d.name));
    d.bytes[1] = 1;  // positional
    d.words[1] = uint16_t(kTrack);
    d.playerlimit = 8;
    uint8_t ann[NETANNOUNCE_BYTES];
    NetAnnounceEncode(nullptr, &d, 256, ann);
    NetGameEntry e(ann, id);
    e.ping = 999;
    return e;
  }

  NetSession session_;
  TextBoxes boxes_;
  FEFont* listFont_ = nullptr;
};

// Each games and server list of the sample pages, in the game mode its
// page's command screen sets.
TEST_F(SessionListColumnsTest, EveryColumnOfTheLongestRowIsInsideItsListAndApart) {
  // 32 characters of the wider letters (a server's name); a game's
  // description holds its name and version in 32 bytes: the longest name
  // alone, or a shorter one with a version.
  const std::string name = "WWMM Sunday Night Motorway Cup W";
  ASSERT_EQ(name.size(), 32u);
  for (int32_t i = 0; i < 98; ++i) session_.games.push_back(Game(i + 1, name.substr(0, 32)));
  session_.games.push_back(Game(99, name.substr(0, 26) + "~10.99"));
  for (int32_t i = 0; i < 99; ++i) {
    uint8_t m[256];
    // A server's whole name holds up to 63 characters: 50 after its address.
    const int32_t n =
        NetMsgBuild(m, NETMSG_SERVER, i + 1, (999 << 16) + 999, ("1.2.3.4.9400." + name + name).c_str());
    ASSERT_EQ(NetSession_UpdateGameList(&session_.servers, m, n), 1);
    ASSERT_EQ(NetSession_UpdateGameList(&session_.servers, m, n), 1);
    session_.servers.back().ping = 999;
  }
  FEIntAccessor mode("Comms.GameMode", 0, 0, 0, 3, 0, nullptr);
  FEGameListAccessor games("Comms.GamesList", 0);
  FECommInfoAccessor servers("Comms.ServerList", 0, FESessionLists_Servers);
  const std::vector<tools::FeSampleLayout> pages = tools::FEMpLayout_Layouts();
  // The fields of the longest row: on the local network a game's row has
  // a ping column, online it has none.
  const struct {
    const char* file;
    const char* list;
    FEPositionableAccessor* accessor;
    size_t fields;
  } cases[] = {{"langames.lay", "ID_GAMESLIST", &games, 7},
               {"webgames.lay", "ID_GAMESLIST", &games, 6},
               {"serverlist.lay", "ID_SERVERLIST", &servers, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    gPage = nullptr;
    for (const tools::FeSampleLayout& p : pages)
      if (p.file == c.file) gPage = &p.layout;
    ASSERT_NE(gPage, nullptr);
    const tools::FeInstance* list = nullptr;
    for (const tools::FeInstance& k : gPage->controls)
      if (k.name == c.list) list = &k;
    ASSERT_NE(list, nullptr);
    const float left = float(ValueX(*list, "pos")), right = left + float(ValueX(*list, "width"));
    const int32_t top = ValueY(*list);
    ASSERT_GT(right, left);
    // The game mode the page's own command screen puts the menus in.
    const int32_t gameMode = FECommsScreens_GameMode(Value(gPage->screen, "callbacklist").c_str());
    ASSERT_GE(gameMode, 0);
    mode.SetIndex(gameMode);
    c.accessor->Refresh();
    // The last two rows: their numbers have two digits; a game's name
    // alone, then a name and a version.
    for (const int32_t index : {97, 98}) {
    SCOPED_TRACE(index);
    boxes_.boxes.clear();
    Frame([&] { c.accessor->DrawItem(index, listFont_, left, 100, right - left, 0, 0xFFFFFFFF, 0xFF203040); });
    const std::vector<Box> row = boxes_.boxes;
    std::string texts;
    for (const Box& b : row) texts += " [" + b.text + "]";
    EXPECT_EQ(row.size(), c.fields - (index == 97 && c.list == std::string("ID_GAMESLIST") ? 1 : 0)) << texts;
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_GE(row[i].left, left) << row[i].text;
      EXPECT_LE(row[i].right, right) << row[i].text;
      for (size_t j = i + 1; j < row.size(); ++j)
        EXPECT_FALSE(Overlap(row[i], row[j])) << row[i].text << " [" << row[i].left << ", " << row[i].right
                                              << ") and " << row[j].text << " [" << row[j].left << ", "
                                              << row[j].right << ")";
    }
    }
    // The captions of the row above the list: over it and apart.
    boxes_.boxes.clear();
    std::vector<Box> captions;
    for (const tools::FeInstance& k : gPage->controls) {
      const std::string caption = Value(k, "caption");
      // (The lobby's players list beside the online games has its own.)
      if (k.id != "VLX5.MENULABEL" || ValueY(k) != top - 18 || caption.empty() ||
          k.name.find("THINGPOS") != std::string::npos)
        continue;
      float l = 0, w = 0, h = 0;
      FEText_Measure(listFont_, caption.c_str(), &l, &w, &h);
      captions.push_back({caption, float(ValueX(k, "pos")) + l, float(ValueX(k, "pos")) + l + w});
    }
    EXPECT_GE(captions.size(), c.fields - 1);
    for (size_t i = 0; i < captions.size(); ++i) {
      EXPECT_GE(captions[i].left, left) << captions[i].text;
      EXPECT_LE(captions[i].right, right) << captions[i].text;
      for (size_t j = i + 1; j < captions.size(); ++j)
        EXPECT_FALSE(Overlap(captions[i], captions[j])) << captions[i].text << " and " << captions[j].text;
    }
  }
}

}  // namespace
