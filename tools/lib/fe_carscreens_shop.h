// The car shop's and the car set-up's sample pages, on the common controls
// (fe_controls.h) and the menus' label template (fe_menus.h):
//   dealership.lay     "ID_DEALERCBL": the dealer car between "<" and ">"
//                      (DEALERCARDEC / DEALERCARINC), its price and the cash,
//                      body and interior colours, Buy, Compare (to
//                      "carcompare") and Back (a test drive of a shop car
//                      does nothing here, so neither page offers one)
//   usedcars.lay       "ID_USEDCARCBL": the stock list, its value and
//                      mileage, the damage panel (usedcardamage.lay) and the
//                      parts panel (usedcarparts.lay) at one place with their
//                      toggles, Buy, Compare and Back
//   paintshop.lay      "ID_PAINTSHOPCBL": the owned cars, four colour boxes,
//                      the stripe package, the race number and its Change
//                      button (CHANGEDECAL), the chosen car turning in
//                      its paint ("ID_PAINTCAR3D"), Back
//   carcolour.lay      the race set-up's Colour page for a car the player
//                      does not own: its name, the body colour box on
//                      "GenericCar.Colour", the car turning in it, Back
//   carcompare.lay     "ID_CARCOMPARECBL": the five ratings of the compare
//                      source against the chosen model of "GenericCar2.Car"
//   carsetup.lay       "ID_CARSETUP": the nine chassis values with - and +
//                      buttons, Save, Load, Defaults, Test drive, Back, the
//                      part buttons, and the gear panel "ID_GEARRATIOPANEL"
//                      (carsetupgears.lay: the eight gear offsets)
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
// The used-car lot's panels (both at one place) and their fills.
constexpr int32_t kFEShopUsedPanelX = 330, kFEShopUsedPanelY = 60, kFEShopUsedPanelW = 270, kFEShopUsedPanelH = 200;
constexpr uint32_t kFEShopDamageFill = 0xFF5A2A22, kFEShopPartsFill = 0xFF22485A;
// The set-up page's gear panel and its fill.
constexpr int32_t kFEShopGearPanelX = 340, kFEShopGearPanelY = 60, kFEShopGearPanelW = 270, kFEShopGearPanelH = 240;
// The car set-up's brake bias slider ("ID_BRAKEBIASSLIDER", its label above).
constexpr int32_t kFEShopBiasSliderX = 340, kFEShopBiasSliderY = 308;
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
