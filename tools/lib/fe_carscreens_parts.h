// The sample car pages of the garage and the parts screens, with the
// strings they name:
// Each page has its title at the top, and a frame behind each list's rows
// (FeRow_ListFrame).
//   garage.lay     command screen "ID_GARAGECBL": the owned cars
//                  ("ID_CHOOSECARBOX"), the garage's buttons in a column on
//                  the left (Sell car with the car's market value
//                  "ID_CARVALUE" beside it, the asking price under it), the
//                  quick-fix tray on the right (the ten switches, each with
//                  its bar, and "ID_QUICKFIXBUTTON") and, under the
//                  column, Compare ("ID_GARAGECOMPARE") and Showcase
//                  ("ID_GARAGESHOWCASE") of the chosen car and, beside
//                  Back, Tricks ("ID_CHEATSBUTTON", to garagecheats)
//   buyparts.lay   command screen "ID_BUYPARTSCBL": the parts list
//                  ("Parts.AllParts") over the basket ("Parts.ShoppingList")
//                  with its total, the price column "ID_PRICEPOS" and the
//                  basket's buttons
//   garagecheats.lay  command screen "ID_GARAGECBL": the garage's cheat
//                  commands as buttons ("ID_CHEATCASH", "ID_USEDCARREFRESH",
//                  "ID_JUMPBACKAYEAR", "ID_JUMPFWDAYEAR"), the cash and the
//                  used-car lot ("ID_CHEATUSEDCARS") they change
//   advrepair.lay  command screen "IDS_ADVREPAIRCBL": the car's worn parts
//                  ("Parts.OwnedDamageRepairList", wear column
//                  "ID_DAMAGEPOS") over the repair list
//                  ("Parts.RepairShoppingList", cost column "ID_COSTPOS")
//                  and its buttons
// The templates are the common controls' (fe_controls.h).  Places (screen
// pixels, 640 x 480) below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

// The pages' backdrop (a gouraud box of one colour) above the bottom bar,
// and the pages' back buttons.
constexpr uint32_t kFEPartsPageFill = 0xFF1A2630;
constexpr int32_t kFEPartsPageH = 440, kFEPartsBackY = 404;
// A list box's caption row above its rows.
constexpr int32_t kFEPartsListHeader = 20;
// Garage: the car list, the button column (120 x 24 buttons, one every
// kFEGarageButtonStep), the quick-fix tray with a switch row every
// kFEQuickFixRowStep; each bar kFEQuickFixBarW x kFEQuickFixBarH in
// kFEQuickFixBarColour.
constexpr int32_t kFEGarageListX = 20, kFEGarageListY = 40, kFEGarageListW = 270, kFEGarageListH = 100;
// The pages' titles, above their lists.
constexpr int32_t kFEPartsTitleY = 16;
constexpr int32_t kFEGarageButtonX = 20, kFEGarageButtonY = 180, kFEGarageButtonStep = 28;
// The tray stands at the page's right edge, clear of the room's car.
constexpr int32_t kFEQuickFixX = 446, kFEQuickFixY = 40, kFEQuickFixRowStep = 22;
constexpr int32_t kFEQuickFixBarX = 578, kFEQuickFixBarW = 48, kFEQuickFixBarH = 12;
constexpr uint32_t kFEQuickFixBarColour = kFECtlBevelFill;  // the bars are bevelled boxes
constexpr uint32_t kFEQuickFixTrayFill = 0xFF243A2A;
// The garage's Compare and Showcase row under its button column; the tricks
// page's first button and its used-car list.
constexpr int32_t kFEGarageShowY = 376;
constexpr int32_t kFEGarageCheatY = 80;
constexpr int32_t kFEGarageCheatListX = 340, kFEGarageCheatListW = 280, kFEGarageCheatListH = 200;
// Parts pages: the upper list, the lower list, both kFEPartsListW wide;
// the buttons' column at kFEPartsButtonX, one every kFEGarageButtonStep
// from kFEPartsButtonY.
constexpr int32_t kFEPartsListX = 20, kFEPartsListW = 320;
constexpr int32_t kFEPartsUpperY = 40, kFEPartsUpperH = 170, kFEPartsLowerY = 240, kFEPartsLowerH = 120;
constexpr int32_t kFEPartsButtonX = 380, kFEPartsButtonY = 30;
// The amounts' right edge: 4 pixels inside the rows of a list that scrolls
// (its slider takes the list's right kFEPartsSliderW pixels), so no digit
// of a price stands under the slider.
constexpr int32_t kFEPartsSliderW = 16;
constexpr int32_t kFEPartsAmountX = kFEPartsListX + kFEPartsListW - kFEPartsSliderW - 4;

std::vector<FeSampleLayout> FECarScreensParts_Layouts();
// The quick-fix tray of the garage, at its place there (kFEQuickFixX,
// kFEQuickFixY): the ten switches with their bars, "Repair"
// ("ID_QUICKFIXBUTTON", QUICKFIX), "Clear" ("ID_QUICKFIXCLEAR",
// GOTOQUICKFIX) and the tray's fill, as rows a page adds.  Any quick-fix
// command screen serves it.
std::vector<FeRow> FECarScreensParts_QuickFixTray();
// The garage's Compare and Showcase buttons of the chosen car
// (CARCOMPARE.OWNEDCAR, SHOWCASE.OWNEDCAR) and its Tricks button.
std::vector<FeRow> FECarScreensParts_GarageShowRows();
// The strings the pages and the parts screens name: the dialogs' texts
// 60, 800, 809, 810, the part lists' headings and words 2550-2565, the
// owned-car list's bands of the sample model (511, 14), and
// the sample parts' names and descriptions (kSamplePartNameBase + i, + 500).
std::vector<FETextString> FECarScreensParts_Strings();
// Writes the layouts into <dir>/fe/layouts; false, reported, when a file
// cannot be written.
bool FECarScreensParts_WriteSampleFiles(const std::string& dir);

}  // namespace tools
