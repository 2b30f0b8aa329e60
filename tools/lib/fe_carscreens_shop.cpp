// The car shop's and the car set-up's sample pages; see fe_carscreens_shop.h.
#include "tools/lib/fe_carscreens_shop.h"

#include <utility>

#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_table.h"

namespace tools {

namespace {

// Labels of the colour boxes and pull-downs (FE strings).
constexpr int32_t kBodyText = 1040, kInteriorText = 1041, kStripe1Text = 1042, kStripe2Text = 1043,
                  kPackageText = 1044, kCompareText = 1045;

FeLayout Page(const char* id, const char* callbacklist, std::vector<FeRow> rows) {
  rows.push_back(FeRow_Backdrop(kFEShopScreenTop, kFEShopScreenBottom, 480));
  return FeTable_Page(FeTable_Screen(id, callbacklist), rows);
}

// A page over a room: no backdrop hides the room's scene.
FeLayout RoomPage(const char* id, const char* callbacklist, const char* room, std::vector<FeRow> rows) {
  return FeTable_Page(FeTable_Screen(id, callbacklist, "NONE", "0", room), rows);
}

// A button that runs a command, then (when given) goes to a page.
FeRow Button(const char* name, FeXY pos, const char* caption, const char* command, const char* destination = "",
             int32_t w = kFEShopButtonW) {
  return FeRow_SizedButton(name, pos, {w, kFEShopButtonH},
                           {{"caption", caption}, {"callback", command}, {"destination", destination}});
}

FeRow Label(const std::string& name, FeXY pos, const char* text, int32_t w = 200) {
  return FeRow_Label(name, pos, text, {w, 18});
}

FeRow Back() { return Button("ID_BACK", {40, kFEShopButtonsY}, "Back", "GOBACK"); }

// A column marker: a control whose x a list reads; it draws nothing.
FeRow Column(const char* name, FeXY pos) { return FeRow_ShadedBox(name, pos, {1, 1}, 0x00000000u, 0x00000000u); }

// A set-up value's row: its name, "-", the value, "+".
void SettingRow(std::vector<FeRow>& rows, int32_t x, int32_t y, const char* accessor, const char* caption) {
  const std::string base = std::string("ID_") + accessor;
  rows.insert(rows.end(), {Label(base + "_LABEL", {x, y + 3}, caption, 120),
                           FeRow_StepButton(base + "_MINUS", {x + 126, y}, "-", accessor, -1),
                           FeRow_Watch(base + "_VALUE", {x + 156, y + 2}, 60, accessor),
                           FeRow_StepButton(base + "_PLUS", {x + 222, y}, "+", accessor, 1)});
}

FeLayout Dealership() {
  return RoomPage(
      "ID_DEALERSHIP", "ID_DEALERCBL", kFeRoomDealer,
      {Label("ID_TITLE", {40, 24}, "Dealership"),
       Button("ID_DEALERCARDEC", {40, kFEShopDealerRowY}, "<", "DEALERCARDEC", "", 30),
       FeRow_Watch("ID_DEALERCARNAME", {80, kFEShopDealerRowY + 2}, 300, "DealerCar.Car"),
       Button("ID_DEALERCARINC", {390, kFEShopDealerRowY}, ">", "DEALERCARINC", "", 30),
       Label("ID_PRICELABEL", {40, 113}, "Price", 90),
       FeRow_Watch("ID_PRICE", {140, 110}, 160, "Tournament.Data(DEALERCARPRICE)"),
       Label("ID_CASHLABEL", {40, 141}, "Cash", 90), FeRow_Watch("ID_CASH", {140, 138}, 160, "Tournament.Data(CASH)"),
       // The colours beside the price, and the buttons in the page's
       // button row, so the car turns in its stall between them.
       FeRow_LabelledBox("VLX5.ColorBox", "ID_DEALERCOLOUR", {kFEShopDealerColourX, 110}, "DealerCar.Colour",
                         kBodyText),
       FeRow_LabelledBox("VLX5.ColorBox", "ID_DEALERINTCOLOUR", {kFEShopDealerColourX, 138}, "DealerCar.IntColour",
                         kInteriorText),
       Button("ID_BUYCARBUTTON", {40 + kFEShopDealerButtonStep, kFEShopButtonsY}, "Buy", "BUYCAR", "",
              kFEShopDealerButtonW),
       Button("ID_TESTDRIVENEWBUTTON", {40 + 2 * kFEShopDealerButtonStep, kFEShopButtonsY}, "Test drive",
              "TESTDRIVENEW", "", kFEShopDealerButtonW),
       Button("ID_COMPAREBUTTON", {40 + 3 * kFEShopDealerButtonStep, kFEShopButtonsY}, "Compare",
              "CARCOMPARE.DEALERCAR", "carcompare", kFEShopDealerButtonW),
       Button("ID_SHOWCASEBUTTON", {40 + 4 * kFEShopDealerButtonStep, kFEShopButtonsY}, "Showcase",
              "SHOWCASE.DEALERCAR", "showcase", kFEShopDealerButtonW),
       Button("ID_BACK", {40, kFEShopButtonsY}, "Back", "GOBACK", "", kFEShopDealerButtonW),
       FeRow_RoomCar("ID_DEALERCAR3D", "DealerCar.Car"),
       // The title and the bar's career tabs on the page's own colour.
       FeRow_ShadedBox("ID_TOPBAND", {0, 0}, {640, 50}, kFEShopScreenTop, kFEShopScreenTop)});
}

FeLayout UsedCars() {
  const FeXY panel{kFEShopUsedPanelX, kFEShopUsedPanelY}, panelSize{kFEShopUsedPanelW, kFEShopUsedPanelH};
  std::vector<FeRow> rows = {
      Label("ID_TITLE", {40, 24}, "Used cars"),
      FeRow_ListBox("ID_CHOOSEUSEDBOX", {40, 60}, {260, 160}, "UsedCar.Car"),
      Label("ID_VALUELABEL", {40, 233}, "Price", 90),
      FeRow_Watch("ID_VALUE", {140, 230}, 160, "UsedCar.Car(ASKINGPRICE)"),
      Label("ID_MILEAGELABEL", {40, 259}, "Mileage", 90),
      FeRow_Watch("ID_MILEAGE", {140, 256}, 160, "UsedCar.Car(MILEAGE)"),
      // The car's fitted parts and their condition, in front of the parts
      // panel; the condition stands at "ID_DAMAGEPOS".
      FeRow_ListBox("ID_PARTSBOX", {kFEShopUsedPartsX, kFEShopUsedPartsY}, {kFEShopUsedPartsW, kFEShopUsedPartsH},
                    "Parts.UsedDamageList", "Fitted parts (condition, 100 is new)"),
      Column("ID_DAMAGEPOS", {kFEShopUsedWearX, kFEShopUsedPartsY}),
      FeRow_Panel("VLX5.PANEL", "ID_USEDCARDAMAGEPANEL", panel, panelSize, "usedcardamage.lay"),
      FeRow_Panel("VLX5.PANEL", "ID_PARTSPANEL", panel, panelSize, "usedcarparts.lay"),
      Button("ID_SHOWPARTSBUTTON", {kFEShopUsedPanelX, 296}, "Show parts", "SHOWPARTS"),
      Button("ID_SHOWDAMAGEBUTTON", {kFEShopUsedPanelX, 296}, "Show damage", "SHOWDAMAGE"),
      Button("ID_BUYUSEDBUTTON", {40, 296}, "Buy", "BUYCAR"),
      Button("ID_TESTDRIVEUSEDBUTTON", {180, 296}, "Test drive", "TESTDRIVEUSED"),
      Button("ID_COMPAREBUTTON", {40, 330}, "Compare", "CARCOMPARE.USEDCAR", "carcompare"),
      Button("ID_USEDSHOWCASE", {180, 330}, "Showcase", "SHOWCASE.USEDCAR", "showcase"),
      Back()};
  for (FeRow& f : FeRow_ListFrame("ID_STOCKFRAME", {40, 60}, {260, 160})) rows.push_back(std::move(f));
  return Page("ID_USEDCARS", "ID_USEDCARCBL", rows);
}

FeLayout UsedDamage() {
  struct Row {
    const char* caption;
    const char* field;
  };
  const Row rows[] = {{"Engine", "ENGINEDAMAGE"},     {"Brakes", "BRAKESDAMAGE"}, {"Gearbox", "TRANSMISSIONDAMAGE"},
                      {"Suspension", "SUSPENSIONDAMAGE"}, {"Tyres", "TIRESDAMAGE"}, {"Body", "COSMETICDAMAGE"},
                      {"Overall", "OVERALLDAMAGE"}};
  // The groups' condition, as the parts list beside it gives each part's.
  // The car's "Body" part is of the cosmetic group (the bodywork group is
  // the aerodynamic parts).
  std::vector<FeRow> page = {Label("ID_DAMAGETITLE", {10, 6}, "Condition (100 is new)", 240)};
  int32_t y = 28;
  for (const Row& r : rows) {
    const std::string id = std::string("ID_") + r.field;
    page.push_back(Label(id + "_LABEL", {10, y + 3}, r.caption, 120));
    page.push_back(FeRow_Watch(id, {150, y}, 60, std::string("UsedCar.Car(") + r.field + ")"));
    y += 24;
  }
  page.push_back(FeRow_ShadedBox("ID_DAMAGEFILL", {0, 0}, {kFEShopUsedPanelW, kFEShopUsedPanelH}, kFEShopDamageFill,
                                 kFEShopDamageFill));
  return FeTable_Page(FeTable_PanelScreen("ID_USEDCARDAMAGE"), page);
}

FeLayout UsedParts() {
  return FeTable_Page(FeTable_PanelScreen("ID_USEDCARPARTS"),
                      {Label("ID_PARTSTITLE", {10, 10}, "Parts of this car"),
                       Label("ID_PARTSCONDITION", {10, 36}, "Condition (100 is new)"),
                       FeRow_Watch("ID_PARTSOVERALL", {10, 60}, 60, "UsedCar.Car(OVERALLDAMAGE)"),
                       FeRow_ShadedBox("ID_PARTSFILL", {0, 0}, {kFEShopUsedPanelW, kFEShopUsedPanelH}, kFEShopPartsFill,
                                       kFEShopPartsFill)});
}

FeLayout PaintShop() {
  std::vector<FeRow> rows = {
      Label("ID_TITLE", {40, 24}, "Paint shop"),
      FeRow_ListBox("ID_OWNEDCARS", {40, 60}, {260, 160}, "OwnedCars.Car"),
      FeRow_LabelledBox("VLX5.ColorBox", "ID_EXTCOLOUR", {340, 60}, "OwnedCar.ExtColour", kBodyText),
      FeRow_LabelledBox("VLX5.ColorBox", "ID_INTCOLOUR", {340, 90}, "OwnedCar.IntColour", kInteriorText),
      FeRow_LabelledBox("VLX5.ColorBox", "ID_S1COLOUR", {340, 120}, "OwnedCar.S1Colour", kStripe1Text),
      FeRow_LabelledBox("VLX5.ColorBox", "ID_S2COLOUR", {340, 150}, "OwnedCar.S2Colour", kStripe2Text),
      FeRow_LabelledBox("VLX5.ComboBoxSlider", "ID_PACKAGE", {340, 180}, "OwnedCar.PackageNum", kPackageText),
      // The race number under the list, clear of the car turning at the
      // lower right in the colours, stripes and number chosen.
      Label("ID_DECALLABEL", {40, 243}, "Race number", 100),
      FeRow_Watch("ID_DECAL", {150, 240}, 40, "OwnedCar.DecalNum"),
      Button("ID_CHANGEDECAL", {40, 270}, "Change", "CHANGEDECAL"),
      FeRow_TurningCar("ID_PAINTCAR3D", "OwnedCars.Car"),
      Back()};
  for (FeRow& f : FeRow_ListFrame("ID_CARSFRAME", {40, 60}, {260, 160})) rows.push_back(std::move(f));
  return Page("ID_PAINTSHOP", "ID_PAINTSHOPCBL", rows);
}

// The colour of a car the player does not own (the race set-up's Colour
// button): the chosen model's colours, the car turning in the one chosen.
FeLayout CarColour() {
  return Page("ID_CARCOLOURSCREEN", "ID_NONE",
              {Label("ID_TITLE", {40, 24}, "Car colour"),
               FeRow_Watch("ID_CARNAME", {40, 63}, 260, "zMergedList.Car"),
               FeRow_LabelledBox("VLX5.ColorBox", "ID_CARCOLOUR", {340, 60}, "GenericCar.Colour", kBodyText),
               // The model itself, compared or in the showcase.
               Button("ID_GENERICCOMPARE", {40, 100}, "Compare", "CARCOMPARE.GENERICCAR", "carcompare"),
               Button("ID_GENERICSHOWCASE", {180, 100}, "Showcase", "SHOWCASE.GENERICCAR", "showcase"),
               FeRow_TurningCar("ID_CAR3D", "zMergedList.Car"), Back()});
}

FeLayout CarCompare() {
  std::vector<FeRow> rows = {
      Label("ID_TITLE", {40, 24}, "Car compare"),
      // Wide enough for its caption and a model's name side by side.
      FeRow_Widened(
          FeRow_LabelledBox("VLX5.ComboBoxSlider", "ID_COMPAREWITH", {340, 60}, "GenericCar2.Car", kCompareText), 260),
      Label("ID_CAR1HEAD", {180, 66}, "This car", 100)};
  const char* ratings[] = {"Top speed", "Acceleration", "Handling", "Braking", "Comfort"};
  // Each rating as two digits and as a gradient bar (ratings run 0..100).
  auto bar = [](const std::string& name, FeXY pos, const std::string& source) {
    return FeRow{"VLX5.GouraudIndicatorBar", name, pos, {}, {{"othersource", source}}};
  };
  for (int32_t d = 0; d < 5; ++d) {
    const int32_t y = kFEShopRatingY + kFEShopRatingStep * d;
    const std::string n = std::to_string(d);
    rows.insert(rows.end(),
                {Label("ID_RATING" + n, {40, y + 3}, ratings[d], 130),
                 FeRow_Watch("ID_RATING" + n + "_CAR1", {180, y}, 44, "CarCompare.Data(" + n + "CarCompareCar1)"),
                 bar("ID_RATINGBAR" + n + "_CAR1", {kFEShopRatingBar1X, y + 3}, n + "CarCompareCar1"),
                 FeRow_Watch("ID_RATING" + n + "_CAR2", {340, y}, 44, "CarCompare.Data(" + n + "CarCompareCar2)"),
                 bar("ID_RATINGBAR" + n + "_CAR2", {kFEShopRatingBar2X, y + 3}, n + "CarCompareCar2")});
  }
  rows.push_back(Back());
  return Page("ID_CARCOMPARE", "ID_CARCOMPARECBL", rows);
}

// The set-up page's parts, under the gear panel's place: the car's fitted
// parts and the stock parts it can take ("Parts.InstallList", its Fitted /
// In stock word at "ID_INSTALLYPOS"), Fit part and Remove part under it,
// the chosen part's description at the left, and a way out that skips the
// check for the car's standard parts.
void CarSetupParts(std::vector<FeRow>& rows) {
  const FeXY list{kFEShopInstallX, kFEShopInstallY}, size{kFEShopInstallW, kFEShopInstallH};
  const int32_t buttonsY = kFEShopInstallY + kFEShopInstallH + 4;
  rows.insert(rows.end(),
              {FeRow_ListBox("ID_INSTALLLIST", list, size, "Parts.InstallList", "Parts"),
               Column("ID_INSTALLYPOS", {kFEShopInstallWordX, kFEShopInstallY}),
               Button("ID_INSTALLBUTTON", {kFEShopInstallX, buttonsY}, "Fit part", "INSTALLPART"),
               Button("ID_UNINSTALLBUTTON", {kFEShopInstallX + 140, buttonsY}, "Remove part", "UNINSTALLPART"),
               FeRow_Watch("ID_PARTSDESC", {40, 394}, 280, "Parts.InstallList(DESC)"),
               Button("ID_BACKNOVALIDATION", {180, 364}, "Leave as is", "GOBACKNOVALIDATION")});
  for (FeRow& f : FeRow_ListFrame("ID_INSTALLFRAME", list, size)) rows.push_back(std::move(f));
}

// The brake bias also on a slider, in the row under the settings.
void BrakeBiasSlider(std::vector<FeRow>* rows) {
  rows->insert(rows->end(), {Label("ID_BRAKEBIASSLIDERLABEL", {40, kFEShopBiasSliderY}, "Brake bias", 110),
                             {"VLX5.CarSettingSlider",
                              "ID_BRAKEBIASSLIDER",
                              {kFEShopBiasSliderX, kFEShopBiasSliderY},
                              {},
                              {{"accessor", "BrakeBias"}, {"helptext", std::to_string(kFECtlHelpBrakeBias)}}}});
}

FeLayout CarSetup() {
  std::vector<FeRow> rows = {Label("ID_TITLE", {40, 24}, "Car set-up"),
                             FeRow_Watch("ID_SETUPCAR", {160, 22}, 300, "OwnedCars.Car")};
  const std::pair<const char*, const char*> settings[] = {
      {"FDownForce", "Front downforce"}, {"RDownForce", "Rear downforce"}, {"BrakeBias", "Brake bias"},
      {"RideHeight", "Ride height"},     {"Suspension", "Suspension"},     {"SteeringToe", "Steering toe"},
      {"ShockRate", "Shock rate"},       {"FTirePressure", "Front tyres"}, {"RTirePressure", "Rear tyres"}};
  int32_t y = 60;
  for (const auto& r : settings) {
    SettingRow(rows, 40, y, r.first, r.second);
    y += 28;
  }
  rows.insert(rows.end(), {FeRow_Panel("VLX5.PANEL", "ID_GEARRATIOPANEL", {kFEShopGearPanelX, kFEShopGearPanelY},
                                       {kFEShopGearPanelW, kFEShopGearPanelH}, "carsetupgears.lay"),
                           Button("ID_SAVESETTINGS", {40, 330}, "Save", "SAVESETTINGS"),
                           Button("ID_LOADSETTINGS", {180, 330}, "Load", "LOADSETTINGS"),
                           Button("ID_DEFAULTSETTINGS", {40, 364}, "Defaults", "DEFAULTSETTINGS"),
                           // Beside the car's name: the rows below hold the
                           // settings, the gears and the parts.
                           Button("ID_TESTDRIVECARSETUP", {480, 20}, "Test drive", "TESTDRIVECHECK"), Back()});
  CarSetupParts(rows);
  BrakeBiasSlider(&rows);
  return Page("ID_CARSETUPPAGE", "ID_CARSETUP", rows);
}

// The set-up page's test drive, over it: the car, the track it is driven
// on (the set-up page's track choice, one lap), Drive and
// Back.
FeLayout TestDriveCarSetup() {
  return Page("ID_TESTDRIVECARSETUPPAGE", "ID_CARSETUP",
              {Label("ID_TITLE", {40, 24}, "Test drive"),
               FeRow_Watch("ID_TESTDRIVECAR", {160, 22}, 300, "OwnedCars.Car"),
               Label("ID_TRACKLABEL", {40, kFEShopTestDriveTrackY + 3}, "Track", 90),
               Button("ID_TRACKDEC", {140, kFEShopTestDriveTrackY}, "<", "TRACK1DEC", "", 30),
               FeRow_Watch("ID_TESTDRIVETRACK", {180, kFEShopTestDriveTrackY + 2}, 200, "Track1.Track"),
               Button("ID_TRACKINC", {390, kFEShopTestDriveTrackY}, ">", "TRACK1INC", "", 30),
               Label("ID_LAPLABEL", {40, kFEShopTestDriveTrackY + 33}, "One lap", 300),
               Button("ID_TESTDRIVEBUTTON", {180, kFEShopButtonsY}, "Drive", "TESTDRIVECARSETUP"),
               Button("ID_BACK", {40, kFEShopButtonsY}, "Back", "GOBACKMINUSONE")});
}

FeLayout CarSetupGears() {
  std::vector<FeRow> rows;
  for (int32_t g = 0; g < 8; ++g) {
    const std::string accessor = "Gear" + std::to_string(g);
    const std::string caption = "Gear " + std::to_string(g + 1);
    SettingRow(rows, 10, 10 + 28 * g, accessor.c_str(), caption.c_str());
  }
  rows.push_back(
      FeRow_ShadedBox("ID_GEARFILL", {0, 0}, {kFEShopGearPanelW, kFEShopGearPanelH}, kFEShopGearFill, kFEShopGearFill));
  return FeTable_Page(FeTable_PanelScreen("ID_CARSETUPGEARS"), rows);
}

FETextString Same(uint16_t id, const char* text) { return {id, std::vector<std::string>(7, text)}; }

}  // namespace

std::vector<FeSampleLayout> FECarScreensShop_Layouts() {
  return {{"dealership.lay", Dealership()},  {"usedcars.lay", UsedCars()},         {"usedcardamage.lay", UsedDamage()},
          {"usedcarparts.lay", UsedParts()}, {"paintshop.lay", PaintShop()},       {"carcompare.lay", CarCompare()},
          {"carcolour.lay", CarColour()},
          {"carsetup.lay", CarSetup()},      {"carsetupgears.lay", CarSetupGears()},
          {"testdrivecarsetup.lay", TestDriveCarSetup()}};
}

std::vector<FETextString> FECarScreensShop_Strings() {
  // The car lists' heading bands: the reference car's era (521 - 10) and
  // class (504 + 13), and the other models' class (1 + 13).
  return {Same(14, "Coupes"),
          Same(517, "Racing coupes"),
          Same(511, "The classic era"),
          Same(50, "No cars in your garage"),
          Same(51, "No used cars for sale"),
          Same(61, "Your garage is full."),
          Same(251, "Race number (empty for none):"),
          Same(252, "None"),
          Same(612, "No car"),
          Same(620, "No stripes"),
          Same(621, "Centre stripe"),
          Same(622, "Twin stripes"),
          Same(623, "Side stripe"),
          Same(624, "Hoop"),
          Same(625, "Flash"),
          Same(626, "Chequer"),
          Same(627, "Sunburst"),
          Same(650, "Fit these parts first:"),
          Same(802, "You do not have enough cash."),
          Same(kBodyText, "Body"),
          Same(kInteriorText, "Interior"),
          Same(kStripe1Text, "Stripe 1"),
          Same(kStripe2Text, "Stripe 2"),
          Same(kPackageText, "Stripes"),
          Same(kCompareText, "Against")};
}

bool FECarScreensShop_WriteSampleFiles(const std::string& dirName) {
  return FeLayoutWriter_SaveLayouts(dirName, "FECarScreensShop_WriteSampleFiles", FECarScreensShop_Layouts());
}

}  // namespace tools
