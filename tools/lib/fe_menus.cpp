// The main menu's sample pages; see fe_menus.h.
#include "tools/lib/fe_menus.h"

#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr const char* kFont = "univers10b.ffn";

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }
std::string Colour(uint32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", c);
  return s;
}

FeInstance Screen(const char* id) {
  return {"screen", "SCREEN.Plain", "", "",
          {V("screen", id), V("callbacklist", "ID_MAINSCREEN"), V("room", "NONE"), V("canplaygame", "0"),
           V("musicfile", "NONE")}};
}

FeInstance Backdrop() {
  const std::string t = Colour(kFEMenuTop), b = Colour(kFEMenuBottom);
  return {"ID_BACKDROP", "VLX5.GOURAUDBOX", "ID_BACKDROP", "",
          {V("pos", "0,0"), V("size", "640,440"), V("cUL", t), V("cUR", t), V("cBL", b), V("cBR", b)}};
}

FeInstance GoTo(const char* name, int32_t x, int32_t y, const char* caption, const char* destination,
                const char* command, int32_t offset = 0) {
  return {name, "VLX5.GOTOBUTTON", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(kFEMenuButtonW, kFEMenuButtonH)), V("caption", caption),
           V("destination", destination), V("callback", command), V("offset", std::to_string(offset)),
           V("width", std::to_string(kFEMenuButtonW)), V("height", std::to_string(kFEMenuButtonH))}};
}

FeInstance Input(const char* name, int32_t x, int32_t y, const char* accessor, bool stars) {
  return {name, "VLX5.INPUTBOX", name, "",
          {V("pos", Pt(x, y)), V("accessor", accessor), V("showstars", stars ? "1" : "0")}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("caption", text)}};
}

}  // namespace

const std::vector<FEMenuButton>& FEMenus_MainMenuButtons() {
  static const std::vector<FEMenuButton> buttons = {
      {"ID_SINGLEPLAYERBUTTON", "Single race", "", ""},
      {"ID_KNOCKOUTBUTTON", "Knockout", "", ""},
      {"ID_QUICKKNOCKOUTBUTTON", "Quick knockout", "", ""},
      {"ID_FACTORYDRIVERBUTTON", "Factory driver", "", ""},
      {"ID_LOADGAMEBUTTON", "Load game", "", ""},
      {"ID_LOADREPLAYBUTTON", "Load replay", "", ""},
      {"ID_CREDITSBUTTON", "Credits", "", ""},  // the credits are on the race set-up's "More" page
      {"ID_PROFILEBUTTON", "Profiles", "selectname", "CREATEPLAYERENTER"},
      {"ID_COMMSPROTOCOL", "Network game", "protocol", "SETTYPEMULTIPLAYER"},
      {"ID_EXITMENUBUTTON", "Quit", "", "QUIT"},
  };
  return buttons;
}

const std::vector<FEMenuButton>& FEMenus_TrayButtons() {
  static const std::vector<FEMenuButton> buttons = {
      {"ID_CAREERBUTTON", "Career", "", "TOURNAMENT"},  // the command opens the career
      {"ID_GARAGEBUTTON", "Garage", "garage", ""},
      {"ID_DEALERSHIPBUTTON", "Dealership", "dealership", ""},
      {"ID_MENUOPTIONSBUTTON", "Options", "options", ""},
      {"ID_KNOCKOUTRACESBUTTON", "Knockout races", "knockout", "KNOCKOUT"},
  };
  return buttons;
}

std::vector<FeSampleTemplate> FEMenus_Templates() {
  FeTemplate input{"VLX5.INPUTBOX", "a text box that edits a string accessor", {}, {}, {}, {}};
  input.attrs = {{"size", "200,24"}, {"state", "0"}};
  input.parts = {
      {"frame", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", "0xff7f98b0"}}},
      {"field", "RECT", {{"pos", "2,2"}, {"size", "control.size.x-4,control.size.y-4"}, {"color", "0xff0c1622"}}},
      {"hitext", "TEXT",
       {{"pos", "6,5"}, {"fontPathName", kFont}, {"foreColor", "0xffffffff"}, {"backColor", "0"}, {"text", ""}}},
      {"cursor", "RECT", {{"pos", "0,4"}, {"size", "2,16"}, {"color", "0xffe0a020"}}},
      {"data", "DATA", {{"accessor", "", "STRING"}, {"showstars", "0", "INT"}, {"maxchars", "16", "INT"}}}};
  input.states = {{"normal", {"frame", "field", "hitext"}}, {"focused", {"frame", "field", "hitext", "cursor"}}};

  return {{"menuinputbox.ctr", input}};
}

std::vector<FeSampleLayout> FEMenus_Layouts() {
  FeLayout main;
  main.screen = Screen("ID_MAINMENU");
  int32_t y = kFEMenuButtonY;
  for (const FEMenuButton& b : FEMenus_MainMenuButtons()) {
    main.controls.push_back(GoTo(b.name, kFEMenuButtonX, y, b.caption, b.destination, b.command,
                                 std::string(b.destination) == "selectname" ? 1 : 0));
    y += kFEMenuButtonStep;
  }
  main.controls.push_back(Label("ID_TITLE", kFEMenuButtonX, 24, "Main menu"));
  main.controls.push_back(Label("ID_ACCOUNTLABEL", kFEMenuSignOnX, kFEMenuButtonY, "Account"));
  main.controls.push_back(Input("ID_ACCOUNT", kFEMenuSignOnX, kFEMenuButtonY + 20, "COMMS.ACCOUNTID", false));
  main.controls.push_back(Label("ID_PASSWORDLABEL", kFEMenuSignOnX, kFEMenuButtonY + 54, "Password"));
  main.controls.push_back(Input("ID_PASSWORD", kFEMenuSignOnX, kFEMenuButtonY + 74, "COMMS.PASSWORD", true));
  // Signing on goes online (as Network game, Online does).  No button
  // offers the update check alone ("SETMODENET"): with no updater in the
  // sample data it would show nothing.
  main.controls.push_back(GoTo("ID_SIGNONBUTTON", kFEMenuSignOnX, kFEMenuButtonY + 110, "Sign on", "", "SIGNON"));
  // The car and career tray under the sign-on tray.
  int32_t ty = kFEMenuTrayY;
  for (const FEMenuButton& b : FEMenus_TrayButtons()) {
    main.controls.push_back(GoTo(b.name, kFEMenuSignOnX, ty, b.caption, b.destination, b.command));
    ty += kFEMenuButtonStep;
  }
  main.controls.push_back(Backdrop());

  FeLayout name;
  name.screen = Screen("ID_SELECTNAME");
  name.controls.push_back(Label("ID_TITLE", 40, 24, "Profiles"));
  name.controls.push_back({"ID_USERLIST", "VLX5.ListBox", "ID_USERLIST", "",
                           {V("pos", "40,60"), V("size", "240,200"), V("accessor", "UserList.UserList"),
                            V("width", "240"), V("selectionboxwidth", "240"), V("selectionboxmaxheight", "180"),
                            V("nolabel", "1")}});
  name.controls.push_back(GoTo("ID_CONTINUEBUTTON", 40, 280, "Use this profile", "", "SETNAMETHENBACK"));
  name.controls.push_back(GoTo("ID_REMOVEBUTTON", 40, 314, "Delete profile", "", "REMOVEPLAYER"));
  name.controls.push_back(Label("ID_NEWNAMELABEL", 340, 60, "New profile"));
  name.controls.push_back(Input("ID_NAMEINPUT", 340, 80, "UserList.NameInput", false));
  name.controls.push_back(GoTo("ID_CREATEPLAYEROKBUTTON", 340, 114, "Create", "", "CREATEPLAYERDONE"));
  name.controls.push_back(Backdrop());
  return {{"mainmenu.lay", main}, {"selectname.lay", name}};
}

bool FEMenus_WriteSampleFiles(const std::string& dirName) {
  return FeLayoutWriter_SavePages(dirName, "FEMenus_WriteSampleFiles", {}, FEMenus_Templates(), FEMenus_Layouts());
}

}  // namespace tools
