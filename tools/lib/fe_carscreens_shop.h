// The car shop's and the car set-up's sample pages, on the common controls
// (fe_controls.h) and the menus' label template (fe_menus.h):
//   dealership.lay     "ID_DEALERCBL": the dealer car between "<" and ">"
//                      (DEALERCARDEC / DEALERCARINC), its price and the cash,
//                      body and interior colours, Buy, Test drive
//                      (TESTDRIVENEW), Compare (to "carcompare") and Back
//   usedcars.lay       "ID_USEDCARCBL": the stock list, its value and
//                      mileage, the damage panel (usedcardamage.lay) and the
//                      parts panel (usedcarparts.lay) at one place with their
//                      toggles, the chosen car's fitted parts and their wear
//                      ("ID_PARTSBOX" on "Parts.UsedDamageList", shown with
//                      the parts panel), Buy, Test drive (TESTDRIVEUSED),
//                      Compare, Showcase ("ID_USEDSHOWCASE",
//                      SHOWCASE.USEDCAR) and Back
//   paintshop.lay      "ID_PAINTSHOPCBL": the owned cars, four colour boxes,
//                      the stripe package, the race number and its Change
//                      button (CHANGEDECAL), the chosen car turning in
//                      its paint ("ID_PAINTCAR3D"), Back
//   carcolour.lay      the race set-up's Colour page for a car the player
//                      does not own: its name, the body colour box on
//                      "GenericCar.Colour", Compare and Showcase of the
//                      model ("ID_GENERICCOMPARE", "ID_GENERICSHOWCASE":
//                      CARCOMPARE.GENERICCAR, SHOWCASE.GENERICCAR), the car
//                      turning in it, Back
//   carcompare.lay     "ID_CARCOMPARECBL": the five ratings of the compare
//                      source against the chosen model of "GenericCar2.Car"
//   carsetup.lay       "ID_CARSETUP": the nine chassis values with - and +
//                      buttons, Save, Load, Defaults, Back, Test drive
//                      ("ID_TESTDRIVECARSETUP": TESTDRIVECHECK, to the page
//                      below), the gear panel "ID_GEARRATIOPANEL"
//                      (carsetupgears.lay: the eight gear offsets), the
//                      parts list "ID_INSTALLLIST" on "Parts.InstallList"
//                      with Fit part and Remove part under it and the chosen
//                      part's description "ID_PARTSDESC", and "Leave as is"
//                      (GOBACKNOVALIDATION: back without the parts check)
//   testdrivecarsetup.lay  the set-up's test drive, in a layer over it: the
//                      car, the track ("Track1.Track" between "<" and ">",
//                      TRACK1DEC / TRACK1INC), Drive ("ID_TESTDRIVEBUTTON":
//                      TESTDRIVECARSETUP) and Back (GOBACKMINUSONE)
// and the frontend strings these pages and their command screens show.
// Places (screen pixels, 640 x 480) below, so tests and the pictures agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

// Every page's button row and the 120 x 24 buttons on it.
constexpr int32_t kFEShopButtonsY = 420, kFEShopButtonW = 120, kFEShopButtonH = 24;
// The dealership's car row: "<" at x 40, the name at 80 (300 wide), ">" at 390.
constexpr int32_t kFEShopDealerRowY = 70;
// The dealership's colour boxes (right of the price and cash) and its five
// buttons (Back, Buy, Test drive, Compare, Showcase) in the button row,
// clear of the car's place in the room.
constexpr int32_t kFEShopDealerColourX = 330;
constexpr int32_t kFEShopDealerButtonW = 104, kFEShopDealerButtonStep = 112;
// The test-drive page's track row.
constexpr int32_t kFEShopTestDriveTrackY = 70;
// The used-car lot's panels (both at one place) and their fills.
constexpr int32_t kFEShopUsedPanelX = 330, kFEShopUsedPanelY = 60, kFEShopUsedPanelW = 270, kFEShopUsedPanelH = 200;
constexpr uint32_t kFEShopDamageFill = 0xFF5A2A22, kFEShopPartsFill = 0xFF22485A;
// The lot's list of the car's fitted parts ("ID_PARTSBOX", its 20-pixel
// heading included) on the parts panel, the wear right-aligned at 3 right
// of "ID_DAMAGEPOS".
constexpr int32_t kFEShopUsedPartsX = 340, kFEShopUsedPartsY = 148, kFEShopUsedPartsW = 230, kFEShopUsedPartsH = 106;
constexpr int32_t kFEShopUsedWearX = 536;
// The set-up page's parts list ("ID_INSTALLLIST", heading included) under
// the gear panel's place, its Fitted / In stock word at
// kFEShopInstallWordX + 3; Fit part and Remove part 4 below it.
constexpr int32_t kFEShopInstallX = 330, kFEShopInstallY = 332, kFEShopInstallW = 280, kFEShopInstallH = 74;
constexpr int32_t kFEShopInstallWordX = 526;
// The set-up page's gear panel and its fill.
constexpr int32_t kFEShopGearPanelX = 340, kFEShopGearPanelY = 60, kFEShopGearPanelW = 270, kFEShopGearPanelH = 240;
// The car set-up's brake bias slider ("ID_BRAKEBIASSLIDER", its label at its left, x 40),
// in the row between the settings and Save; the parts list starts below it.
constexpr int32_t kFEShopBiasSliderX = 160, kFEShopBiasSliderY = 308;
constexpr uint32_t kFEShopGearFill = 0xFF2E4A26;
// The pages' backdrop (top to bottom).
// The car-compare page's rating bars (100 pixels for ratings 0..100):
// rating d's row at y kFEShopRatingY + kFEShopRatingStep * d, the first
// car's bar at x kFEShopRatingBar1X, the second's at kFEShopRatingBar2X.
constexpr int32_t kFEShopRatingY = 96, kFEShopRatingStep = 28, kFEShopRatingBar1X = 230,
                  kFEShopRatingBar2X = 390, kFEShopRatingBarW = 100, kFEShopRatingBarH = 14;

constexpr uint32_t kFEShopScreenTop = 0xFF20283A, kFEShopScreenBottom = 0xFF0A0C14;

std::vector<FeSampleLayout> FECarScreensShop_Layouts();
// The strings the pages name and the screens' dialogs and lists show.
std::vector<FETextString> FECarScreensShop_Strings();
// Writes the layouts into <dir>/fe/layouts; false, reported, when a file
// cannot be written.
bool FECarScreensShop_WriteSampleFiles(const std::string& dir);

}  // namespace tools
