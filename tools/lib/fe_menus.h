// The main menu's sample pages: "mainmenu.lay" (command screen
// "ID_MAINSCREEN": the single-player and credits buttons, which the screen
// disables, the profile and protocol buttons, the online sign-on's account
// and password boxes, the update check with what it finds, and a tray of
// go-to buttons to the career hub, the garage, the dealership, the options and the knockout page) and "selectname.lay" (the profile list, the new name's
// box and the create, remove and continue buttons, the chosen profile's
// face and the driver pictures a new profile chooses between), with the
// text input box's and the pictures' templates they use.  The buttons and list come from the common
// controls (fe_controls.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"

namespace tools {

// The backdrop's colours of both pages (a gouraud box, top to bottom).
constexpr uint32_t kFEMenuTop = 0xFF14304A, kFEMenuBottom = 0xFF060A10;
// Where the main menu's buttons stand: a column at kFEMenuButtonX, one
// every kFEMenuButtonStep from kFEMenuButtonY, each kFEMenuButtonW x
// kFEMenuButtonH; the sign-on tray at kFEMenuSignOnX.
constexpr int32_t kFEMenuButtonX = 40, kFEMenuButtonY = 60, kFEMenuButtonStep = 34;
constexpr int32_t kFEMenuButtonW = 200, kFEMenuButtonH = 26;
constexpr int32_t kFEMenuSignOnX = 340;
// The car and career tray's first button, under the sign-on tray.
constexpr int32_t kFEMenuTrayY = kFEMenuButtonY + 200;
// The profile page's pictures, each a face of the drivers' sheet
// (kFEMenuPictureW x kFEMenuPictureH): the chosen profile's face
// ("ID_PLAYERPICTURE") at kFEMenuFaceX, kFEMenuFaceY, beside the profile
// buttons; the driver pictures "ID_DRIVERPICTURE0" to "ID_DRIVERPICTURE7"
// (picture n is face n and gives a new profile driver index n) in two rows
// of four from kFEMenuSignOnX, kFEMenuPicturesY.  A new profile made with
// none chosen takes kFEMenuNoPicture.
constexpr int32_t kFEMenuPictureW = 54, kFEMenuPictureH = 64, kFEMenuPictures = 8, kFEMenuNoPicture = 8;
constexpr int32_t kFEMenuFaceX = 256, kFEMenuFaceY = 280;
constexpr int32_t kFEMenuPicturesY = 176, kFEMenuPictureStepX = 64, kFEMenuPictureStepY = 76;

// Every button of "mainmenu.lay", top to bottom: control name, caption,
// destination, command.
struct FEMenuButton {
  const char* name;
  const char* caption;
  const char* destination;
  const char* command;
};
const std::vector<FEMenuButton>& FEMenus_MainMenuButtons();
// The buttons of the tray to the career hub and the car pages, top to
// bottom, at kFEMenuSignOnX from kFEMenuTrayY.
const std::vector<FEMenuButton>& FEMenus_TrayButtons();

// Under the main menu's Sign on (and on the Online page) "ID_UPDATENOTE"
// shows what the update check that runs before going online found: this
// accessor field, empty until a check ran.
constexpr const char* kFEMenuUpdateNote = "Comms.Data(UPDATECHECK)";

std::vector<FeSampleTemplate> FEMenus_Templates();
std::vector<FeSampleLayout> FEMenus_Layouts();
// Writes the templates into <dir>/fe/templates and the layouts into
// <dir>/fe/layouts; false, reported, when a file cannot be written.
bool FEMenus_WriteSampleFiles(const std::string& dir);

}  // namespace tools
