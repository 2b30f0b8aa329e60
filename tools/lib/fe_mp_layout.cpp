// The multiplayer screens' sample pages; see fe_mp_layout.h.
#include "tools/lib/fe_mp_layout.h"

#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_menus.h"

namespace tools {

namespace {

constexpr FeXY kButton{200, 24};
constexpr int32_t kListW = 260;
// The online games list: short of the lobby's players at kFEMpRightX.
constexpr int32_t kGamesListW = 290;
// The lists with nothing beside them: the local network's games, the
// servers.
constexpr int32_t kFEMpWideListW = 560;
// The players' list: its car column's x and its narrower face, which
// leaves the car's name room in the row.
constexpr int32_t kPlayerCarX = 150, kPlayerListW = 296;
constexpr const char* kPlayerListFont = "universC11m.ffn";
// A lobby row's value, 100 pixels right of its caption.
constexpr int32_t kValueX = kFEMpLeftX + 100;

std::vector<FeValue> Screen(const char* id, const char* commands) { return FeTable_Screen(id, commands); }

FeRow Button(const char* name, FeXY pos, const char* caption, const char* destination, const char* command) {
  return FeRow_GoTo(name, pos, kButton, caption, destination, command);
}

// A lobby row's caption at the left, its value 100 pixels on.  The caption
// ends before the value: a click goes to the first control hit, and a
// caption of the template's width would take the clicks on the value.
FeRow RowLabel(const std::string& name, int32_t y, const char* text) {
  FeRow l = FeRow_Label(name, {kFEMpLeftX, y}, text);
  l.values.push_back({"size", FeXY_Text(96, 18)});
  return l;
}

// A lobby row: the value's control name, its caption and the accessor it
// shows.
struct LobbyRow {
  const char* name;
  const char* caption;
  const char* source;
};

// The lobby row of the car's colour: the colours as swatches.
void ColourRow(std::vector<FeRow>* rows, int32_t y) {
  rows->push_back(RowLabel("ID_COLOURLABEL", y + 3, "Colour"));
  rows->push_back(
      {"VLX5.ColorBox", "ID_COLOUR", {kValueX, y}, {}, {{"accessor", "GenericCar.Colour"}, {"nolabel", "2"}}});
}

// A list and the frame behind its rows.
void FramedList(std::vector<FeRow>* rows, FeRow list) {
  const FeXY pos = list.pos, size = list.size;
  rows->push_back(std::move(list));
  for (FeRow& f : FeRow_ListFrame(rows->back().name + "FRAME", pos, size)) rows->push_back(std::move(f));
}

// A chooser as wide as the room left of the players' column.
FeRow Choice(const char* name, FeXY pos, const char* accessor) {
  return FeRow_Chooser(name, pos, {kFEMpRightX - 20 - pos.x, 20}, accessor);
}

// A column marker of the list rows: the rows draw their fields at its x.
FeRow Column(const char* name, int32_t x, int32_t y, const char* text) { return FeRow_Label(name, {x, y}, text); }

// A text box that adds what was typed to a list.
FeRow ListInput(const char* name, FeXY pos, const char* accessor, const char* list) {
  return {"VLX5.CHARVECTACCESSORINPUTBOX", name, pos, {}, {{"accessor", accessor}, {"charvectaccessor", list}}};
}

// A players' list box, its frame, and the chat display and input.
void PlayerListRows(std::vector<FeRow>* rows, const char* players, int32_t y) {
  FeRow list = FeRow_ListBox("ID_PLAYERLIST", {kFEMpRightX, y}, {kPlayerListW, 120}, players);
  list.values.push_back({"fontpath", kPlayerListFont});
  // No row is chosen when the page opens (a chat line goes to everybody);
  // a click chooses a player for a private line, a second click on that
  // row chooses nobody again.
  list.values.push_back({"selectmode", "1"});
  FramedList(rows, std::move(list));
  rows->insert(rows->end(),
               {{"VLX5.CHATDISPLAYBOX", "ID_CHATDISPLAY", {kFEMpRightX, y + 130}, {280, 120}, {{"accessor", players}}},
                {"VLX5.CHATINPUTBOX",
                 "ID_CHATINPUT",
                 {kFEMpRightX, y + 256},
                 {280, 24},
                 {{"accessor", "Comms.ChatInput"}, {"playerlistaccessor", players}}}});
}

// The players' list with its column markers (inside the list box's 150
// pixels: the row's number, name, ping and state; the car column is the
// last), the chat display and input.
void PlayersAndChat(std::vector<FeRow>* rows, const char* players, int32_t y) {
  rows->insert(rows->end(), {Column("ID_PLAYERPOS", kFEMpRightX, y - 18, "#"),
                             Column("ID_NAMEPOS", kFEMpRightX + 10, y - 18, "Player"),
                             Column("ID_STATUSPOS", kFEMpRightX + 60, y - 18, "State"),
                             // A player's ping is drawn right-aligned at the car
                             // column, before it.
                             Column("ID_PINGPOS", kFEMpRightX + kPlayerCarX - 26, y - 18, "ms"),
                             Column("ID_CARPOS", kFEMpRightX + kPlayerCarX, y - 18, "Car")});
  PlayerListRows(rows, players, y);
}

// The lobby's players with their column markers: the row's number
// right-aligned before the name's column, the name after it, the ping
// right-aligned before its column (no car and no state in the lobby).
void LobbyPlayersAndChat(std::vector<FeRow>* rows, const char* players, int32_t y) {
  rows->insert(rows->end(), {Column("ID_SMALLPLAYERNAMETHINGPOS", kFEMpRightX + 24, y - 18, "Player"),
                             Column("ID_SMALLPINGTHINGPOS", kFEMpRightX + 200, y - 18, "ms")});
  PlayerListRows(rows, players, y);
}

// A column marker of a list's rows (no caption: the rows draw their fields
// at its x) and a caption over a column.
FeRow Marker(const char* name, int32_t x) { return FeRow_Label(name, {x, kFEMpTopY - 18}, ""); }
FeRow Caption(const std::string& name, int32_t x, const char* text) {
  return FeRow_Label(name, {x, kFEMpTopY - 18}, text);
}

// A games list page of the kind's command screen, laid out for the game
// mode that screen puts the menus in (FECommsScreens_GameMode).  The rows
// draw the row's number right-aligned before ID_GAMEPOS, the name after it
// (cut before the player count), on the local network (mode 1) the player
// count right-aligned before ID_PLAYERSPOS and the ping before ID_TRACKPOS,
// online (mode 0) the player count before ID_TRACKPOS, then the track, the
// mode ("Positional" the longest) and the version (cut at the row's end)
// after their markers.  Each caption stands over its column's text, inside
// the list.
std::vector<FeRow> GamesPage(const char* title, bool online) {
  const int32_t l = kFEMpLeftX;
  std::vector<FeRow> rows = {FeRow_Label("ID_TITLE", {l, 24}, title)};
  int32_t width = 0;
  if (online) {
    // Narrow: the lobby's players stand at kFEMpRightX.  The name has the
    // room the fixed columns leave.
    width = kGamesListW;
    rows.insert(rows.end(), {Marker("ID_GAMEPOS", l + 22), Marker("ID_TRACKPOS", l + 112),
                             Marker("ID_MODEPOS", l + 179), Marker("ID_VERPOS", l + 250),
                             Caption("ID_NUMBERCAPTION", l + 4, "#"), Caption("ID_NAMEPOS", l + 24, "Game"),
                             Caption("ID_PLAYERSCAPTION", l + 89, "Pl."), Caption("ID_TRACKCAPTION", l + 114, "Track"),
                             Caption("ID_MODECAPTION", l + 181, "Mode"), Caption("ID_VERCAPTION", l + 252, "Ver.")});
  } else {
    width = kFEMpWideListW;
    rows.insert(rows.end(), {Marker("ID_GAMEPOS", l + 24), Marker("ID_PLAYERSPOS", l + 300),
                             Marker("ID_TRACKPOS", l + 346), Marker("ID_MODEPOS", l + 416),
                             Marker("ID_VERPOS", l + 488), Caption("ID_NUMBERCAPTION", l + 6, "#"),
                             Caption("ID_NAMEPOS", l + 26, "Game"), Caption("ID_PLAYERSCAPTION", l + 248, "Players"),
                             Caption("ID_PINGCAPTION", l + 324, "ms"), Caption("ID_TRACKCAPTION", l + 348, "Track"),
                             Caption("ID_MODECAPTION", l + 418, "Mode"), Caption("ID_VERCAPTION", l + 490, "Ver.")});
  }
  FramedList(&rows, FeRow_ListBox("ID_GAMESLIST", {l, kFEMpTopY}, {width, 180}, "Comms.GamesList"));
  rows.insert(rows.end(), {Button("ID_COMMSJOINGAME", {l, 260}, "Join", "", "JOIN"),
                           Button("ID_COMMSCREATEGAME", {l, 290}, "Create a game", "", "CREATE"),
                           Button("ID_COMMSREFRESH", {l, 320}, "Refresh", "", "REFRESH")});
  return rows;
}

// A page's rows over the menus' backdrop, which the page names as its
// screen: a lobby is the first page of the Run after a network race, and a
// page that names no backdrop shows none (its player list stays empty).
FeLayout Page(const char* commands, std::vector<FeRow> rows) {
  rows.push_back(FeRow_Backdrop(kFEMenuTop, kFEMenuBottom));
  return FeTable_Page(Screen("ID_SCREEN", commands), rows);
}

}  // namespace

std::vector<FeSampleTemplate> FEMpLayout_Templates() {
  FeTemplate chat{"VLX5.CHATDISPLAYBOX", "the chat lines in a scrollable box", {{"size", "280,120"}}, {}, {}, {}};
  chat.parts = {FePart_Whole("frame", "0xffc8d8e8"),
                FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("spacing", 12), FeAttr_Int("height", 120)})};
  chat.states = {{"normal", {"frame"}}};
  return {{"charvectinputbox.ctr",
           FeTemplate_TextBox("VLX5.CHARVECTACCESSORINPUTBOX", "a text box that adds what was typed to a list", 200, 24,
                              {FeAttr_Str("accessor"), FeAttr_Str("charvectaccessor"), FeAttr_Str("callback"),
                               FeAttr_Int("showstars", 0)})},
          {"chatinputbox.ctr", FeTemplate_TextBox("VLX5.CHATINPUTBOX", "a text box whose return sends a chat line", 280,
                                                  24, {FeAttr_Str("accessor"), FeAttr_Str("playerlistaccessor")})},
          {"chatdisplaybox.ctr", chat}};
}

std::vector<FeSampleLayout> FEMpLayout_Layouts() {
  std::vector<FeSampleLayout> out;

  out.push_back(
      {"protocol.lay", Page("ID_NONE",
                            {FeRow_Label("ID_TITLE", {kFEMpLeftX, 24}, "Network game"),
                             Button("ID_COMMSINTERNET", {kFEMpLeftX, kFEMpTopY}, "Online", "serverlist", ""),
                             Button("ID_COMMSLAN", {kFEMpLeftX, kFEMpTopY + 34}, "Local network", "langames", ""),
                             Button("ID_COMMSPEER", {kFEMpLeftX, kFEMpTopY + 68}, "Direct address", "peertopeerip", ""),
                             Button("ID_COMMSMODEM", {kFEMpLeftX, kFEMpTopY + 102}, "Modem", "modem", "")})});

  // The rows draw the count right-aligned before ID_SEVERPOS, the shown
  // name after it (cut before the game count), and the games, players and
  // ping right-aligned before their markers; each caption over its column.
  const int32_t l = kFEMpLeftX;
  std::vector<FeRow> servers = {FeRow_Label("ID_TITLE", {l, 24}, "Servers"),
                                Marker("ID_SEVERPOS", l + 24),
                                Marker("ID_GAMEPOS", l + 360),
                                Marker("ID_PLAYERPOS", l + 430),
                                Marker("ID_PINGPOS", l + 500),
                                Caption("ID_NUMBERCAPTION", l + 6, "#"),
                                Caption("ID_SERVERCAPTION", l + 26, "Server"),
                                Caption("ID_GAMESCAPTION", l + 314, "Games"),
                                Caption("ID_PLAYERSCAPTION", l + 380, "Players"),
                                Caption("ID_PINGCAPTION", l + 467, "Ping")};
  FramedList(&servers,
             FeRow_ListBox("ID_SERVERLIST", {kFEMpLeftX, kFEMpTopY}, {kFEMpWideListW, 180}, "Comms.ServerList"));
  servers.push_back(Button("ID_COMMSENTERSERVER", {kFEMpLeftX, 260}, "Enter", "webgames", "ENTER"));
  servers.push_back(FeRow_Watch("ID_UPDATENOTE", {kFEMpLeftX, 300}, 400, kFEMenuUpdateNote));
  out.push_back({"serverlist.lay", Page("ID_COMMSSERVERSCREEN", servers)});

  std::vector<FeRow> web = GamesPage("Online games", true);
  LobbyPlayersAndChat(&web, "Comms.LobbyPlayerList", kFEMpTopY);
  out.push_back({"webgames.lay", Page("ID_COMMSWEBGAMESSCREEN", web)});
  out.push_back({"langames.lay", Page("ID_COMMSLANGAMESSCREEN", GamesPage("Local network games", false))});

  out.push_back({"peertopeerip.lay",
                 Page("ID_PEERTOPEERIP",
                      {FeRow_Label("ID_TITLE", {kFEMpLeftX, 24}, "Direct address"),
                       FeRow_Label("ID_ADDRESSLABEL", {kFEMpLeftX, kFEMpTopY}, "Address to join"),
                       ListInput("ID_IPINPUT", {kFEMpLeftX, kFEMpTopY + 20}, "Comms.IP", "Comms.IPList"),
                       Button("ID_CONNECTBUTTON", {kFEMpLeftX, kFEMpTopY + 54}, "Connect", "", "CONNECT"),
                       FeRow_Label("ID_GAMENAMELABEL", {kFEMpRightX, kFEMpTopY}, "Name of a new game"),
                       FeRow_InputBox("ID_GAMENAME", {kFEMpRightX, kFEMpTopY + 20}, "Comms.GameName", false),
                       Button("ID_CREATEBUTTON", {kFEMpRightX, kFEMpTopY + 54}, "Create", "", "CREATE"),
                       FeRow_Label("ID_MYADDRESSLABEL", {kFEMpRightX, kFEMpTopY + 100}, "This machine"),
                       FeRow_Watch("ID_MYADDRESS", {kFEMpRightX, kFEMpTopY + 120}, 180, "Comms.Data(MYIPADDRESS)")})});

  std::vector<FeRow> modem = {FeRow_Label("ID_TITLE", {kFEMpLeftX, 24}, "Modem")};
  FramedList(&modem, FeRow_ListBox("ID_MODEMLIST", {kFEMpLeftX, kFEMpTopY}, {kListW, 100}, "Comms.ModemList"));
  modem.insert(modem.end(),
               {FeRow_Label("ID_PHONELABEL", {kFEMpLeftX, kFEMpTopY + 108}, "Number to dial"),
                ListInput("ID_PHONEINPUT", {kFEMpLeftX, kFEMpTopY + 128}, "Comms.PhoneNumber", "Comms.PhoneList"),
                Button("ID_DIALBUTTON", {kFEMpLeftX, kFEMpTopY + 162}, "Dial", "", "DIAL"),
                Button("ID_MODEMCREATEGAME", {kFEMpLeftX, kFEMpTopY + 196}, "Create", "", "CREATE"),
                // Shown while no modem is listed: why, and how one comes.
                FeRow_Watch("ID_NOMODEM", {kFEMpLeftX, kFEMpTopY + 232}, 560, "Comms.Data(NOMODEM)"),
                FeRow_Watch("ID_NOMODEMHOW", {kFEMpLeftX, kFEMpTopY + 252}, 560, "Comms.Data(NOMODEMHOW)")});
  out.push_back({"modem.lay", Page("ID_COMMSMODEMSCREEN", modem)});

  // The lobbies: the choices on the left, players and chat on the right.
  std::vector<FeRow> create = {FeRow_Label("ID_TITLE", {kFEMpLeftX, 24}, "Your game")};
  const LobbyRow hostChoices[] = {{"ID_CAR", "Car", "zMergedList.Car"},
                                  {"ID_TRACK", "Track", "Track1.Track"},
                                  {"ID_LAPS", "Laps", "Track1.Laps"},
                                  {"ID_DIRECTION", "Direction", "Track1.Direction"},
                                  {"ID_POSITIONAL", "Updates", "Comms.Positional"}};
  int32_t y = kFEMpTopY;
  ColourRow(&create, y + kFEMpStep);
  for (const auto& c : hostChoices) {
    if (y == kFEMpTopY + kFEMpStep) y += kFEMpStep;  // the colour's row
    create.push_back(RowLabel(std::string(c.name) + "LABEL", y + 3, c.caption));
    create.push_back(Choice(c.name, {kValueX, y}, c.source));
    y += kFEMpStep;
  }
  create.insert(create.end(), {FeRow_Watch("ID_GAMENAME", {kFEMpLeftX, y + 10}, 180, "Comms.Data(GAMENAME)"),
                               Button("ID_EJECTBUTTON", {kFEMpLeftX, y + 40}, "Remove player", "", "EJECTPLAYER"),
                               Button("ID_PLAYBUTTON", {kFEMpLeftX, y + 74}, "Race", "", "PLAYGAME")});
  PlayersAndChat(&create, "Comms.PlayerList", kFEMpTopY);
  out.push_back({"creategame.lay", Page("ID_COMMSCREATESCREEN", create)});

  y = kFEMpTopY;
  std::vector<FeRow> join = {FeRow_Label("ID_TITLE", {kFEMpLeftX, 24}, "Joined game"),
                             RowLabel("ID_CARLABEL", y + 3, "Car"), Choice("ID_CAR", {kValueX, y}, "zMergedList.Car")};
  y += kFEMpStep;
  ColourRow(&join, y);
  y += kFEMpStep;
  const LobbyRow hostFacts[] = {{"ID_TRACKNAME", "Track", "Comms.Data(TRACKNAME)"},
                                {"ID_TRACKLAPS", "Laps", "Comms.Data(TRACKLAPS)"},
                                {"ID_TRACKDIRECTION", "Direction", "Comms.Data(TRACKDIRECTION)"},
                                {"ID_UPDATES", "Updates", "Comms.Data(POSITIONALUPDATES)"},
                                {"ID_GAMENAME", "Game", "Comms.Data(GAMENAME)"}};
  for (const auto& f : hostFacts) {
    join.push_back(RowLabel(std::string(f.name) + "LABEL", y + 3, f.caption));
    join.push_back(FeRow_Watch(f.name, {kValueX, y}, 180, f.source));
    y += kFEMpStep;
  }
  join.push_back(Button("READY", {kFEMpLeftX, y + 10}, "Ready", "", "READY"));
  PlayersAndChat(&join, "Comms.PlayerList", kFEMpTopY);
  out.push_back({"joingame.lay", Page("ID_COMMSJOINSCREEN", join)});
  return out;
}

bool FEMpLayout_WriteSampleFiles(const std::string& dirName) {
  return FeLayoutWriter_SavePages(dirName, "FEMpLayout_WriteSampleFiles", {}, FEMpLayout_Templates(), FEMpLayout_Layouts());
}

}  // namespace tools
