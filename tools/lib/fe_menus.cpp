// The main menu's sample pages; see fe_menus.h.
#include "tools/lib/fe_menus.h"

#include "frontend/common/accessors/fe_dataarea.h"
#include "tools/lib/fe_layout_table.h"

namespace tools {

namespace {

constexpr FeXY kButton{kFEMenuButtonW, kFEMenuButtonH};

std::vector<FeValue> Screen(const char* id) { return FeTable_Screen(id, "ID_MAINSCREEN"); }

// The driver pictures' and the player picture's templates: a face of the
// drivers' sheet (the picture a layout gives as "picture"), and a frame the
// control draws the chosen profile's face in.
std::vector<FeSampleTemplate> PictureTemplates() {
  FeTemplate driver = FeTemplate_Sized("VLX5.PLAYERDRIVERPICTURE", "a driver picture the player chooses",
                                       kFEMenuPictureW, kFEMenuPictureH);
  driver.parts = {{"face", "SHAPE", {{"pos", "0,0"}, {"shapePathName", "AllDrivr.fsh"}, {"shapeIndex", "8", "", "", "picture"}}},
                  FePart_Data({FeAttr_Int("ournumber", kFEMenuNoPicture)})};
  driver.states = {{"normal", {"face"}}};
  FeTemplate player =
      FeTemplate_Sized("VLX5.PLAYERPICTURE", "the face of the chosen profile", kFEMenuPictureW, kFEMenuPictureH);
  player.parts = {FePart_Whole("frame", "0xff0c1622")};
  player.states = {{"normal", {"frame"}}};
  return {{"playerdriverpicture.ctr", driver}, {"playerpicture.ctr", player}};
}

// The profile page's pictures: the chosen profile's face beside its
// buttons, and the driver pictures a new profile takes (two rows of four
// under the new name's box), numbered 0 to 7 as their faces.
void ProfilePictureRows(std::vector<FeRow>& rows) {
  rows.push_back({"VLX5.PLAYERPICTURE", "ID_PLAYERPICTURE", {kFEMenuFaceX, kFEMenuFaceY}});
  rows.push_back(FeRow_Label("ID_PICTURELABEL", {kFEMenuSignOnX, kFEMenuPicturesY - 20}, "Picture"));
  for (int32_t n = 0; n < kFEMenuPictures; ++n) {
    const FeXY at{kFEMenuSignOnX + (n % 4) * kFEMenuPictureStepX, kFEMenuPicturesY + (n / 4) * kFEMenuPictureStepY};
    const std::string number = std::to_string(n);
    rows.push_back({"VLX5.PLAYERDRIVERPICTURE", "ID_DRIVERPICTURE" + number, at, {}, {{"ournumber", number}, {"picture", number}}});
  }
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

namespace {

std::vector<FeRow> UpdateCheckRows() {
  // Sign on runs the update check before going online; the line under it
  // says what the last check found (nothing before one ran).
  const int32_t y = kFEMenuButtonY + 110 + kFEMenuButtonStep;
  return {FeRow_Watch("ID_UPDATENOTE", {kFEMenuSignOnX, y}, 280, kFEMenuUpdateNote)};
}

}  // namespace

std::vector<FeSampleTemplate> FEMenus_Templates() {
  return {{"menuinputbox.ctr",
           FeTemplate_TextBox("VLX5.INPUTBOX", "a text box that edits a string accessor", 200, 24,
                              {FeAttr_Str("accessor"), FeAttr_Int("showstars", 0), FeAttr_Int("maxchars", 16)})}};
}

std::vector<FeSampleLayout> FEMenus_Layouts() {
  std::vector<FeRow> main;
  int32_t y = kFEMenuButtonY;
  for (const FEMenuButton& b : FEMenus_MainMenuButtons()) {
    main.push_back(FeRow_GoTo(b.name, {kFEMenuButtonX, y}, kButton, b.caption, b.destination, b.command,
                              std::string(b.destination) == "selectname" ? 1 : 0));
    y += kFEMenuButtonStep;
  }
  main.insert(
      main.end(),
      {FeRow_Label("ID_TITLE", {kFEMenuButtonX, 24}, "Main menu"),
       FeRow_Label("ID_ACCOUNTLABEL", {kFEMenuSignOnX, kFEMenuButtonY}, "Account"),
       FeRow_InputBox("ID_ACCOUNT", {kFEMenuSignOnX, kFEMenuButtonY + 20}, "COMMS.ACCOUNTID", false),
       FeRow_Label("ID_PASSWORDLABEL", {kFEMenuSignOnX, kFEMenuButtonY + 54}, "Password"),
       FeRow_InputBox("ID_PASSWORD", {kFEMenuSignOnX, kFEMenuButtonY + 74}, "COMMS.PASSWORD", true),
       // Signing on goes online (as Network game, Online does).
       FeRow_GoTo("ID_SIGNONBUTTON", {kFEMenuSignOnX, kFEMenuButtonY + 110}, kButton, "Sign on", "", "SIGNON")});
  for (FeRow& r : UpdateCheckRows()) main.push_back(std::move(r));
  // The car and career tray under the sign-on tray.
  int32_t ty = kFEMenuTrayY;
  for (const FEMenuButton& b : FEMenus_TrayButtons()) {
    main.push_back(FeRow_GoTo(b.name, {kFEMenuSignOnX, ty}, kButton, b.caption, b.destination, b.command));
    ty += kFEMenuButtonStep;
  }

  std::vector<FeRow> name = {
      FeRow_Label("ID_TITLE", {40, 24}, "Profiles"),
      FeRow_ListBox("ID_USERLIST", {40, 60}, {240, 200}, "UserList.UserList"),
      FeRow_GoTo("ID_CONTINUEBUTTON", {40, 280}, kButton, "Use this profile", "", "SETNAMETHENBACK"),
      FeRow_GoTo("ID_REMOVEBUTTON", {40, 314}, kButton, "Delete profile", "", "REMOVEPLAYER"),
      // The name field takes no more letters than a name may have: the
      // label says how many.
      FeRow_Label("ID_NEWNAMELABEL", {340, 60},
                  "New profile (" + std::to_string(kFEProfileNameLength) + " letters at most)", {260, 18}),
      FeRow_InputBox("ID_NAMEINPUT", {340, 80}, "UserList.NameInput", false),
      FeRow_GoTo("ID_CREATEPLAYEROKBUTTON", {340, 114}, kButton, "Create", "", "CREATEPLAYERDONE"),
      // The page lies over the set-up page, so the bottom bar (its Exit
      // too) is covered: the page offers the way out of the game itself.
      FeRow_GoTo("ID_QUITBUTTON", {40, 348}, kButton, "Quit", "", "QUIT")};
  ProfilePictureRows(name);
  name.push_back(FeRow_Backdrop(kFEMenuTop, kFEMenuBottom));
  // The main menu stands on the lit oval (its backdrop).
  return {{"mainmenu.lay", FeTable_Page(Screen("ID_FULLOVAL"), main)},
          {"selectname.lay", FeTable_Page(Screen("ID_SELECTNAME"), name)}};
}

bool FEMenus_WriteSampleFiles(const std::string& dirName) {
  std::vector<FeSampleTemplate> templates = FEMenus_Templates();
  for (FeSampleTemplate& t : PictureTemplates()) templates.push_back(std::move(t));
  return FeLayoutWriter_SavePages(dirName, "FEMenus_WriteSampleFiles", {}, templates, FEMenus_Layouts());
}

}  // namespace tools
