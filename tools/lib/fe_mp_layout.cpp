// The multiplayer screens' sample pages; see fe_mp_layout.h.
#include "tools/lib/fe_mp_layout.h"

#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr const char* kFont = "univers10b.ffn";
constexpr int32_t kButtonW = 200, kButtonH = 24;
constexpr int32_t kListW = 260;
// The players' list: its car column's x and its narrower face, which
// leaves the car's name room in the row.
constexpr int32_t kPlayerCarX = 150, kPlayerListW = 296;
constexpr const char* kPlayerListFont = "universC11m.ffn";

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }
std::string Colour(uint32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", c);
  return s;
}

FeInstance Screen(const char* id, const char* commands) {
  return {"screen", "SCREEN.Plain", "", "",
          {V("screen", id), V("callbacklist", commands), V("room", "NONE"), V("canplaygame", "0"),
           V("musicfile", "NONE")}};
}

FeInstance Backdrop() {
  const std::string t = Colour(kFEMenuTop), b = Colour(kFEMenuBottom);
  return {"ID_BACKDROP", "VLX5.GOURAUDBOX", "ID_BACKDROP", "",
          {V("pos", "0,0"), V("size", "640,440"), V("cUL", t), V("cUR", t), V("cBL", b), V("cBR", b)}};
}

FeInstance Button(const char* name, int32_t x, int32_t y, const char* caption, const char* destination,
                  const char* command) {
  return {name, "VLX5.GOTOBUTTON", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(kButtonW, kButtonH)), V("caption", caption),
           V("destination", destination), V("callback", command), V("offset", "0"),
           V("width", std::to_string(kButtonW)), V("height", std::to_string(kButtonH))}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("caption", text)}};
}

// A lobby row's caption at the left, its value 100 pixels on.  The caption
// ends before the value: a click goes to the first control hit, and a
// caption of the template's width would take the clicks on the value.
FeInstance RowLabel(const std::string& name, int32_t y, const char* text) {
  FeInstance l = Label(name.c_str(), kFEMpLeftX, y, text);
  l.values.push_back(V("size", Pt(96, 18)));
  return l;
}

FeInstance List(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* accessor) {
  return {name, "VLX5.ListBox", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("accessor", accessor), V("width", std::to_string(w)),
           V("selectionboxwidth", std::to_string(w)), V("selectionboxmaxheight", std::to_string(h - 20)),
           V("nolabel", "1")}};
}

// A list and the frame behind its rows (which start 20 below its top).
void FramedList(FeLayout* l, const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* accessor) {
  l->controls.push_back(List(name, x, y, w, h, accessor));
  for (FeInstance& f : FeLayoutWriter_ListFrame(std::string(name) + "FRAME", x, y + 20, w, h - 20))
    l->controls.push_back(std::move(f));
}

// A chooser as wide as the room left of the players' column.
FeInstance Choice(const char* name, int32_t x, int32_t y, const char* accessor) {
  return {name, "VLX5.AccessorIterator", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(kFEMpRightX - 20 - x, 20)), V("accessor", accessor)}};
}

FeInstance Watch(const char* name, int32_t x, int32_t y, const char* accessor) {
  return {name, "VLX5.AccessorWatch", name, "", {V("pos", Pt(x, y)), V("size", "180,20"), V("accessor", accessor)}};
}

// A colour box: the car's colours as swatches.
FeInstance ColourBox(const char* name, int32_t x, int32_t y, const char* accessor) {
  return {name, "VLX5.ColorBox", name, "", {V("pos", Pt(x, y)), V("accessor", accessor), V("nolabel", "1")}};
}

FeInstance Input(const char* name, int32_t x, int32_t y, const char* accessor) {
  return {name, "VLX5.INPUTBOX", name, "", {V("pos", Pt(x, y)), V("accessor", accessor), V("showstars", "0")}};
}

// A column marker of the list rows: the rows draw their fields at its x.
FeInstance Column(const char* name, int32_t x, int32_t y, const char* text) { return Label(name, x, y, text); }

// The players' list with its column markers (inside the list box's 150
// pixels: the row's number, name, ping and state; the car column is the
// last), the chat display and input.
void PlayersAndChat(FeLayout* l, const char* players, int32_t y) {
  l->controls.push_back(Column("ID_PLAYERPOS", kFEMpRightX, y - 18, "#"));
  l->controls.push_back(Column("ID_NAMEPOS", kFEMpRightX + 10, y - 18, "Player"));
  l->controls.push_back(Column("ID_STATUSPOS", kFEMpRightX + 60, y - 18, "State"));
  // A player's ping is drawn right-aligned at the car column, before it.
  l->controls.push_back(Column("ID_PINGPOS", kFEMpRightX + kPlayerCarX - 26, y - 18, "ms"));
  l->controls.push_back(Column("ID_CARPOS", kFEMpRightX + kPlayerCarX, y - 18, "Car"));
  FramedList(l, "ID_PLAYERLIST", kFEMpRightX, y, kPlayerListW, 120, players);
  for (FeInstance& c : l->controls)
    if (c.name == "ID_PLAYERLIST") c.values.push_back(V("fontpath", kPlayerListFont));
  l->controls.push_back({"ID_CHATDISPLAY", "VLX5.CHATDISPLAYBOX", "ID_CHATDISPLAY", "",
                         {V("pos", Pt(kFEMpRightX, y + 130)), V("size", "280,120"), V("accessor", players)}});
  l->controls.push_back({"ID_CHATINPUT", "VLX5.CHATINPUTBOX", "ID_CHATINPUT", "",
                         {V("pos", Pt(kFEMpRightX, y + 256)), V("size", "280,24"), V("accessor", "Comms.ChatInput"),
                          V("playerlistaccessor", players)}});
}

// A games list page of the kind's command screen.
FeLayout GamesPage(const char* id, const char* commands, const char* title) {
  FeLayout l;
  l.screen = Screen(id, commands);
  l.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, title));
  l.controls.push_back(Column("ID_GAMEPOS", kFEMpLeftX, kFEMpTopY - 18, "#"));
  l.controls.push_back(Column("ID_NAMEPOS", kFEMpLeftX + 16, kFEMpTopY - 18, "Game"));
  l.controls.push_back(Column("ID_PLAYERSPOS", kFEMpLeftX + 120, kFEMpTopY - 18, "Players"));
  l.controls.push_back(Column("ID_TRACKPOS", kFEMpLeftX + 170, kFEMpTopY - 18, "Track"));
  l.controls.push_back(Column("ID_MODEPOS", kFEMpLeftX + 230, kFEMpTopY - 18, "Mode"));
  FramedList(&l, "ID_GAMESLIST", kFEMpLeftX, kFEMpTopY, kListW, 180, "Comms.GamesList");
  l.controls.push_back(Button("ID_COMMSJOINGAME", kFEMpLeftX, 260, "Join", "", "JOIN"));
  l.controls.push_back(Button("ID_COMMSCREATEGAME", kFEMpLeftX, 290, "Create a game", "", "CREATE"));
  l.controls.push_back(Button("ID_COMMSREFRESH", kFEMpLeftX, 320, "Refresh", "", "REFRESH"));
  return l;
}

}  // namespace

std::vector<FeSampleTemplate> FEMpLayout_Templates() {
  auto inputParts = [](std::vector<FeAttr> data) {
    std::vector<FePart> parts = {
        {"frame", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", "0xff7f98b0"}}},
        {"field", "RECT", {{"pos", "2,2"}, {"size", "control.size.x-4,control.size.y-4"}, {"color", "0xff0c1622"}}},
        {"hitext", "TEXT",
         {{"pos", "6,5"}, {"fontPathName", kFont}, {"foreColor", "0xffffffff"}, {"backColor", "0"}, {"text", ""}}},
        {"cursor", "RECT", {{"pos", "0,4"}, {"size", "2,16"}, {"color", "0xffe0a020"}}},
        {"data", "DATA", std::move(data)}};
    return parts;
  };
  const std::vector<FeState> inputStates = {{"normal", {"frame", "field", "hitext"}},
                                            {"focused", {"frame", "field", "hitext", "cursor"}}};
  FeTemplate listInput{"VLX5.CHARVECTACCESSORINPUTBOX", "a text box that adds what was typed to a list", {}, {}, {}, {}};
  listInput.attrs = {{"size", "200,24"}, {"state", "0"}};
  listInput.parts = inputParts({{"accessor", "", "STRING"},
                                {"charvectaccessor", "", "STRING"},
                                {"callback", "", "STRING"},
                                {"showstars", "0", "INT"}});
  listInput.states = inputStates;

  FeTemplate chatInput{"VLX5.CHATINPUTBOX", "a text box whose return sends a chat line", {}, {}, {}, {}};
  chatInput.attrs = {{"size", "280,24"}, {"state", "0"}};
  chatInput.parts = inputParts({{"accessor", "", "STRING"}, {"playerlistaccessor", "", "STRING"}});
  chatInput.states = inputStates;

  FeTemplate chat{"VLX5.CHATDISPLAYBOX", "the chat lines in a scrollable box", {}, {}, {}, {}};
  chat.attrs = {{"size", "280,120"}};
  chat.parts = {{"frame", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", "0xffc8d8e8"}}},
                {"data", "DATA",
                 {{"accessor", "", "STRING"}, {"spacing", "12", "INT"}, {"height", "120", "INT"}}}};
  chat.states = {{"normal", {"frame"}}};
  return {{"charvectinputbox.ctr", listInput}, {"chatinputbox.ctr", chatInput}, {"chatdisplaybox.ctr", chat}};
}

std::vector<FeSampleLayout> FEMpLayout_Layouts() {
  std::vector<FeSampleLayout> out;

  FeLayout protocol;
  protocol.screen = Screen("ID_PROTOCOL", "ID_NONE");
  protocol.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Network game"));
  protocol.controls.push_back(Button("ID_COMMSINTERNET", kFEMpLeftX, kFEMpTopY, "Online", "serverlist", ""));
  protocol.controls.push_back(
      Button("ID_COMMSLAN", kFEMpLeftX, kFEMpTopY + 34, "Local network", "langames", ""));
  protocol.controls.push_back(
      Button("ID_COMMSPEER", kFEMpLeftX, kFEMpTopY + 68, "Direct address", "peertopeerip", ""));
  protocol.controls.push_back(
      Button("ID_COMMSMODEM", kFEMpLeftX, kFEMpTopY + 102, "Modem", "modem", ""));
  protocol.controls.push_back(Backdrop());
  out.push_back({"protocol.lay", protocol});

  FeLayout servers;
  servers.screen = Screen("ID_SERVERLIST", "ID_COMMSSERVERSCREEN");
  servers.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Servers"));
  servers.controls.push_back(Column("ID_SEVERPOS", kFEMpLeftX, kFEMpTopY - 18, "Server"));
  servers.controls.push_back(Column("ID_PINGPOS", kFEMpLeftX + 200, kFEMpTopY - 18, "Ping"));
  FramedList(&servers, "ID_SERVERLIST", kFEMpLeftX, kFEMpTopY, kListW, 180, "Comms.ServerList");
  servers.controls.push_back(Button("ID_COMMSENTERSERVER", kFEMpLeftX, 260, "Enter", "webgames", "ENTER"));
  servers.controls.push_back(Backdrop());
  out.push_back({"serverlist.lay", servers});

  FeLayout web = GamesPage("ID_WEBGAMES", "ID_COMMSWEBGAMESSCREEN", "Online games");
  PlayersAndChat(&web, "Comms.LobbyPlayerList", kFEMpTopY);
  web.controls.push_back(Backdrop());
  out.push_back({"webgames.lay", web});

  FeLayout lan = GamesPage("ID_LANGAMES", "ID_COMMSLANGAMESSCREEN", "Local network games");
  lan.controls.push_back(Backdrop());
  out.push_back({"langames.lay", lan});

  FeLayout peer;
  peer.screen = Screen("ID_PEERTOPEER", "ID_PEERTOPEERIP");
  peer.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Direct address"));
  peer.controls.push_back(Label("ID_ADDRESSLABEL", kFEMpLeftX, kFEMpTopY, "Address to join"));
  peer.controls.push_back({"ID_IPINPUT", "VLX5.CHARVECTACCESSORINPUTBOX", "ID_IPINPUT", "",
                           {V("pos", Pt(kFEMpLeftX, kFEMpTopY + 20)), V("accessor", "Comms.IP"),
                            V("charvectaccessor", "Comms.IPList")}});
  peer.controls.push_back(Button("ID_CONNECTBUTTON", kFEMpLeftX, kFEMpTopY + 54, "Connect", "", "CONNECT"));
  peer.controls.push_back(Label("ID_GAMENAMELABEL", kFEMpRightX, kFEMpTopY, "Name of a new game"));
  peer.controls.push_back(Input("ID_GAMENAME", kFEMpRightX, kFEMpTopY + 20, "Comms.GameName"));
  peer.controls.push_back(Button("ID_CREATEBUTTON", kFEMpRightX, kFEMpTopY + 54, "Create", "", "CREATE"));
  peer.controls.push_back(Label("ID_MYADDRESSLABEL", kFEMpRightX, kFEMpTopY + 100, "This machine"));
  peer.controls.push_back(Watch("ID_MYADDRESS", kFEMpRightX, kFEMpTopY + 120, "Comms.Data(MYIPADDRESS)"));
  peer.controls.push_back(Backdrop());
  out.push_back({"peertopeerip.lay", peer});

  FeLayout modem;
  modem.screen = Screen("ID_MODEM", "ID_COMMSMODEMSCREEN");
  modem.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Modem"));
  FramedList(&modem, "ID_MODEMLIST", kFEMpLeftX, kFEMpTopY, kListW, 100, "Comms.ModemList");
  modem.controls.push_back({"ID_PHONEINPUT", "VLX5.CHARVECTACCESSORINPUTBOX", "ID_PHONEINPUT", "",
                            {V("pos", Pt(kFEMpLeftX, kFEMpTopY + 110)), V("accessor", "Comms.PhoneNumber"),
                             V("charvectaccessor", "Comms.PhoneList")}});
  modem.controls.push_back(Button("ID_DIALBUTTON", kFEMpLeftX, kFEMpTopY + 144, "Dial", "", "DIAL"));
  modem.controls.push_back(Button("ID_MODEMCREATEGAME", kFEMpLeftX, kFEMpTopY + 178, "Create", "", "CREATE"));
  modem.controls.push_back(Backdrop());
  out.push_back({"modem.lay", modem});

  // The lobbies: the choices on the left, players and chat on the right.
  FeLayout create;
  create.screen = Screen("ID_CREATEGAME", "ID_COMMSCREATESCREEN");
  create.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Your game"));
  const struct {
    const char* name;
    const char* caption;
    const char* accessor;
  } hostChoices[] = {{"ID_CAR", "Car", "zMergedList.Car"},
                     {"ID_TRACK", "Track", "Track1.Track"},
                     {"ID_LAPS", "Laps", "Track1.Laps"},
                     {"ID_DIRECTION", "Direction", "Track1.Direction"},
                     {"ID_POSITIONAL", "Updates", "Comms.Positional"}};
  int32_t y = kFEMpTopY;
  create.controls.push_back(RowLabel("ID_COLOURLABEL", y + kFEMpStep + 3, "Colour"));
  create.controls.push_back(ColourBox("ID_COLOUR", kFEMpLeftX + 100, y + kFEMpStep, "GenericCar.Colour"));
  for (const auto& c : hostChoices) {
    if (y == kFEMpTopY + kFEMpStep) y += kFEMpStep;  // the colour's row
    create.controls.push_back(RowLabel(std::string(c.name) + "LABEL", y + 3, c.caption));
    create.controls.push_back(Choice(c.name, kFEMpLeftX + 100, y, c.accessor));
    y += kFEMpStep;
  }
  create.controls.push_back(Watch("ID_GAMENAME", kFEMpLeftX, y + 10, "Comms.Data(GAMENAME)"));
  create.controls.push_back(Button("ID_EJECTBUTTON", kFEMpLeftX, y + 40, "Remove player", "", "EJECTPLAYER"));
  create.controls.push_back(Button("ID_PLAYBUTTON", kFEMpLeftX, y + 74, "Race", "", "PLAYGAME"));
  PlayersAndChat(&create, "Comms.PlayerList", kFEMpTopY);
  create.controls.push_back(Backdrop());
  out.push_back({"creategame.lay", create});

  FeLayout join;
  join.screen = Screen("ID_JOINGAME", "ID_COMMSJOINSCREEN");
  join.controls.push_back(Label("ID_TITLE", kFEMpLeftX, 24, "Joined game"));
  y = kFEMpTopY;
  join.controls.push_back(RowLabel("ID_CARLABEL", y + 3, "Car"));
  join.controls.push_back(Choice("ID_CAR", kFEMpLeftX + 100, y, "zMergedList.Car"));
  y += kFEMpStep;
  join.controls.push_back(RowLabel("ID_COLOURLABEL", y + 3, "Colour"));
  join.controls.push_back(ColourBox("ID_COLOUR", kFEMpLeftX + 100, y, "GenericCar.Colour"));
  y += kFEMpStep;
  const struct {
    const char* name;
    const char* caption;
    const char* field;
  } hostFacts[] = {{"ID_TRACKNAME", "Track", "Comms.Data(TRACKNAME)"},
                   {"ID_TRACKLAPS", "Laps", "Comms.Data(TRACKLAPS)"},
                   {"ID_TRACKDIRECTION", "Direction", "Comms.Data(TRACKDIRECTION)"},
                   {"ID_UPDATES", "Updates", "Comms.Data(POSITIONALUPDATES)"},
                   {"ID_GAMENAME", "Game", "Comms.Data(GAMENAME)"}};
  for (const auto& f : hostFacts) {
    join.controls.push_back(RowLabel(std::string(f.name) + "LABEL", y + 3, f.caption));
    join.controls.push_back(Watch(f.name, kFEMpLeftX + 100, y, f.field));
    y += kFEMpStep;
  }
  join.controls.push_back(Button("READY", kFEMpLeftX, y + 10, "Ready", "", "READY"));
  PlayersAndChat(&join, "Comms.PlayerList", kFEMpTopY);
  join.controls.push_back(Backdrop());
  out.push_back({"joingame.lay", join});
  return out;
}

bool FEMpLayout_WriteSampleFiles(const std::string& dirName) {
  return FeLayoutWriter_SavePages(dirName, "FEMpLayout_WriteSampleFiles", {}, FEMpLayout_Templates(), FEMpLayout_Layouts());
}

}  // namespace tools
