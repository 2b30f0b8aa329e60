// The sample garage and parts pages; see fe_carscreens_parts.h.
#include "tools/lib/fe_carscreens_parts.h"

#include <iterator>
#include <tuple>

#include "frontend/common/controls/fe_combobox.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_layout_table.h"

namespace tools {

// Builds the rows of four sample car pages and the strings that go with them, then hands the pages
// to the layout writer. Small helpers turn a place and a caption into an FeRow, the page builders
// collect these, and Page or RoomPage joins them to the screen's own values. Row order matters:
// controls come first, and the frames and fills that lie behind them come later. Positions come
// from the header's constants, and the amounts' edge there is reckoned from its own slider width,
// so the build stops here if that differs from the list controls' width.
static_assert(kFEPartsSliderW == kFEComboSliderWidth, "the parts lists' slider is the list controls'");

namespace {

// Takes the rows by value, so the backdrop goes on a copy and the caller's list stays as it was.
// It is appended last to lie behind all the page's controls, and at 440 of the screen's 480 pixels
// it leaves 40 for the bottom bar.
FeLayout Page(const char* callbacklist, std::vector<FeRow> rows) {
  rows.push_back(FeRow_ShadedBox("ID_BACKDROP", {0, 0}, {640, kFEPartsPageH}, kFEPartsPageFill, kFEPartsPageFill));
  std::vector<FeValue> screen = FeTable_PanelScreen("ID_SCREEN");
  screen.insert(screen.end(), {{"callbacklist", callbacklist}, {"canplaygame", "1"}});
  return FeTable_Page(screen, rows);
}

// A page over a room: no backdrop hides the room's scene.
FeLayout RoomPage(const char* callbacklist, const char* room, std::vector<FeRow> rows) {
  std::vector<FeValue> screen = FeTable_PanelScreen("ID_SCREEN");
  // Rewrites the "room" value already in the screen and adds none, so this relies on
  // FeTable_PanelScreen supplying that key; without it the page would get no room and nothing
  // would report it.
  for (FeValue& v : screen)
    if (v.key == "room") v.value = room;
  screen.insert(screen.end(), {{"callbacklist", callbacklist}, {"canplaygame", "1"}});
  return FeTable_Page(screen, rows);
}

// The same colour at both ends of the shading gives an even fill.
FeRow FlatBox(const std::string& name, FeXY pos, FeXY size, uint32_t colour) {
  return FeRow_ShadedBox(name, pos, size, colour, colour);
}

// A 120 x 24 button that goes to a page.
FeRow GoTo(const char* name, FeXY pos, const char* caption, const char* destination) {
  return {"VLX5.GOTOBUTTON", name, pos, {}, {{"caption", caption}, {"destination", destination}}};
}

// A list under its heading `label`, `h` high below the heading.
FeRow List(const char* name, FeXY pos, int32_t w, int32_t h, const char* accessor, const char* label) {
  // Callers give the height of the rows alone and the caption row is added here: the upper list's
  // 170 becomes a box of 190, from y 40 to 230, which leaves 10 pixels before the lower list at
  // 240.
  return FeRow_ListBox(name, pos, {w, h + kFEPartsListHeader}, accessor, label);
}

// The width comes last here, unlike in FeRow_Watch, so that it can default to 60; mind the order
// when changing one call into the other.
FeRow Watch(const char* name, FeXY pos, const char* accessor, int32_t w = 60) {
  return FeRow_Watch(name, pos, w, accessor);
}

// A column marker: a control the lists read the x of; it draws nothing.
FeRow Column(const char* name, FeXY pos) { return FlatBox(name, pos, {1, 1}, 0x00000000u); }

// The frames behind the rows of the upper and the lower list.
void ListFrames(std::vector<FeRow>& rows) {
  // The frames repeat the place and full height, caption row included, that List gives the two
  // boxes, so a list moved on its own would leave its frame behind. Call this after the lists are
  // in `rows`, since the frames belong behind them.
  for (const auto& [frame, y, h] : {std::tuple{"ID_UPPERFRAME", kFEPartsUpperY, kFEPartsUpperH},
                                    std::tuple{"ID_LOWERFRAME", kFEPartsLowerY, kFEPartsLowerH}})
    for (FeRow& f : FeRow_ListFrame(frame, {kFEPartsListX, y}, {kFEPartsListW, h + kFEPartsListHeader}))
      rows.push_back(std::move(f));
}

// A column of command buttons under the lists' buttons' place, the basket's
// total under them (`total`) and Back.
struct Command {
  const char* name;
  const char* caption;
  const char* command;
};
// Stacks the buttons in the order given. With five commands they stand at y 30, 58, 86, 114 and
// 142, y ends at 170 and the total is drawn at 174. Back has a fixed place at 404, so a longer
// list moves the total down but not Back.
void Commands(std::vector<FeRow>& rows, const std::vector<Command>& commands, const char* total) {
  int32_t y = kFEPartsButtonY;
  for (const Command& b : commands) {
    rows.push_back(FeRow_Command(b.name, {kFEPartsButtonX, y}, b.caption, b.command));
    y += kFEGarageButtonStep;
  }
  rows.push_back(Watch("ID_TOTAL", {kFEPartsButtonX, y + 4}, total));
  rows.push_back(FeRow_Command("ID_BACK", {kFEPartsButtonX, kFEPartsBackY}, "Back", "GOBACK"));
}

}  // namespace

// Returns the rows front to back, with the tray's fill last. A page that adds them should keep
// that order and put its own larger fills after them.
std::vector<FeRow> FECarScreensParts_QuickFixTray() {
  std::vector<FeRow> rows;
  // Switch and bar, per group.
  const char* groups[10][3] = {{"ENGINE", "Engine", "ID_BARENGINE"},
                               {"BRAKES", "Brakes", "ID_BARBRAKES"},
                               {"TRANSMISSION", "Gearbox", "ID_BARTRANSMISSION"},
                               {"SUSPENSION", "Suspension", "ID_BARSUSPENSION"},
                               {"SHOCKS", "Shocks", "ID_BARSHOCKS"},
                               {"BODYWORK", "Bodywork", "ID_BARBODYWORK"},
                               {"SWAYBARS", "Sway bars", "ID_BARSWAYBARS"},
                               {"TIRES", "Tyres", "ID_BARTIRES"},
                               {"COSMETIC", "Cosmetic", "ID_BARCOSMETIC"},
                               {"OVERALL", "Everything", "ID_BAROVERALL"}};
  // The count of ten is also in the array's size and in `below`, so a new group means changing all
  // three. Rows run from y 40 to 238 in steps of 22.
  for (int32_t g = 0; g < 10; ++g) {
    // The group's first word makes both the switch's name and its accessor: "ENGINE" gives
    // "ID_QFENGINE" and "QUICKFIX.ENGINE". Changing that word therefore changes what the switch is
    // bound to, while the caption can change freely.
    const int32_t row = kFEQuickFixY + g * kFEQuickFixRowStep;
    rows.push_back({"VLX5.CheckBox",
                    std::string("ID_QF") + groups[g][0],
                    {kFEQuickFixX + 10, row},
                    {},
                    {{"caption", groups[g][1]}, {"boolAccessor", std::string("QUICKFIX.") + groups[g][0]}}});
    // A bar that hides with its switch: a bevelled box (a gouraud box
    // would still draw).
    rows.push_back(
        {"VLX5.BEVELEDOPTIONBOX", groups[g][2], {kFEQuickFixBarX, row + 2}, {kFEQuickFixBarW, kFEQuickFixBarH}});
  }
  // First free line under the ten rows: 40 + 10 * 22 + 8 = 268. Repair stands there and Clear 28
  // lower, at 296.
  const int32_t below = kFEQuickFixY + 10 * kFEQuickFixRowStep + 8;
  rows.push_back(FeRow_Command("ID_QUICKFIXBUTTON", {kFEQuickFixX + 10, below}, "Repair", "QUICKFIX"));
  rows.push_back(FeRow_Command("ID_QUICKFIXCLEAR", {kFEQuickFixX + 10, below + 28}, "Clear", "GOTOQUICKFIX"));
  // The fill starts 10 above the first switch, at y 30, and is 268 + 28 + 34 - 30 = 300 high, so
  // it ends at 330, below Clear. Its width of 190 runs from x 446 to 636, past the bars' right
  // edge at 626.
  rows.push_back(FlatBox("ID_QUICKFIXTRAY", {kFEQuickFixX, kFEQuickFixY - 10},
                         {636 - kFEQuickFixX, below + 28 + 34 - (kFEQuickFixY - 10)}, kFEQuickFixTrayFill));
  return rows;
}

namespace {

FeLayout Garage() {
  std::vector<FeRow> rows = {FeRow_Label("ID_TITLE", {kFEGarageListX, kFEPartsTitleY}, "Garage"),
                             List("ID_CHOOSECARBOX", {kFEGarageListX, kFEGarageListY}, kFEGarageListW, kFEGarageListH,
                                  "OwnedCars.Car", "Cars")};
  struct B {
    const char* name;
    const char* caption;
    const char* destination;
  };
  // Sell and take off sale share a place: one of them shows.
  const B buttons[] = {{"ID_CARSETUP", "Set-up", "carsetup"},
                       {"ID_PAINTBUTTON", "Paint", "paintshop"},
                       {"ID_SETTINGSBUTTON", "Settings", "options"},
                       {"ID_PARTSBUTTON", "Parts", "buyparts"},
                       {"ID_REPAIRBUTTONGARAGE", "Repair", "advrepair"},
                       {"ID_NEWCARSBUTTON", "New cars", "dealership"},
                       {"ID_USEDCARSBUTTON", "Used cars", "usedcars"}};
  int32_t y = kFEGarageButtonY;
  // Lays the buttons out in pairs. y moves down after every button, and an odd one first takes
  // that step back to stand beside its neighbour: buttons 0 and 1 are both at y 180, 2 and 3 at
  // 208, and the seventh is alone at 264.
  for (size_t i = 0; i < std::size(buttons); ++i, y += kFEGarageButtonStep) {
    const int32_t x = kFEGarageButtonX + (i % 2 ? 140 : 0);
    if (i % 2) y -= kFEGarageButtonStep;
    rows.push_back(GoTo(buttons[i].name, {x, y}, buttons[i].caption, buttons[i].destination));
  }
  // After the loop y is 292; this leaves one row empty and puts the selling row at 320 and the
  // asking price at about 350. The Compare row is fixed at 376, so a fifth row of buttons above
  // would push the asking price into it.
  y += kFEGarageButtonStep;
  rows.insert(rows.end(),
              {FeRow_Command("ID_SELLCARBUTTON", {kFEGarageButtonX, y}, "Sell car", "SELLCAR"),
               FeRow_Command("ID_REMOVEFMBUTTON", {kFEGarageButtonX, y}, "Keep car", "DONTSELLCAR"),
               // Beside selling, what the car is worth on the market; under
               // it the price it is on sale at (0 while it is not).  Both
               // end left of the turntable's car.
               Watch("ID_CARVALUE", {kFEGarageButtonX + 126, y + 2}, "OwnedCars.Car(CURRENTVALUE)", 62),
               FeRow_Label("ID_ASKINGLABEL", {kFEGarageButtonX, y + kFEGarageButtonStep + 3}, "Asking price"),
               Watch("ID_ASKINGPRICE", {kFEGarageButtonX + 126, y + kFEGarageButtonStep + 2},
                     "OwnedCars.Car(ASKINGPRICE)", 62),
               FeRow_Command("ID_BACK", {kFEGarageButtonX, kFEPartsBackY}, "Back", "GOBACK")});
  for (FeRow& r : FECarScreensParts_GarageShowRows()) rows.push_back(std::move(r));
  for (FeRow& r : FECarScreensParts_QuickFixTray()) rows.push_back(std::move(r));
  // Same place and full height as the "ID_CHOOSECARBOX" list above, added after it so that it lies
  // behind the rows.
  for (FeRow& f : FeRow_ListFrame("ID_CARSFRAME", {kFEGarageListX, kFEGarageListY},
                                  {kFEGarageListW, kFEGarageListH + kFEPartsListHeader}))
    rows.push_back(std::move(f));
  rows.push_back(FeRow_RoomCar("ID_GARAGECAR3D", "OwnedCars.Car"));
  // The title and the bar's career tabs on the page's own colour.
  rows.push_back(FlatBox("ID_TOPBAND", {0, 0}, {640, 36}, kFEPartsPageFill));
  // Needs RoomPage, since the full-width backdrop that Page adds would cover the room and the car
  // standing in it.
  return RoomPage("ID_GARAGECBL", kFeRoomGarage, rows);
}

FeLayout BuyParts() {
  // Places both lists with the constants that ListFrames uses. The price marker is at x 324, the
  // left edge of a slider in a list that ends at 340. The description starts 8 pixels under the
  // lower list, at y 388.
  std::vector<FeRow> rows = {
      FeRow_Label("ID_TITLE", {kFEPartsListX, kFEPartsTitleY}, "Parts"),
      List("ID_PARTSLIST", {kFEPartsListX, kFEPartsUpperY}, kFEPartsListW, kFEPartsUpperH, "Parts.AllParts", "Parts"),
      List("ID_BASKET", {kFEPartsListX, kFEPartsLowerY}, kFEPartsListW, kFEPartsLowerH, "Parts.ShoppingList", "Basket"),
      Column("ID_PRICEPOS", {kFEPartsAmountX + 4, kFEPartsUpperY}),
      Watch("ID_PARTSDESC", {kFEPartsListX, kFEPartsLowerY + kFEPartsLowerH + kFEPartsListHeader + 8},
            "Parts.AllParts(DESC)", kFEPartsListW)};
  // List order is the order down the page. The third word is the command's name as the page's
  // command screen knows it, so only the first two are free of that screen.
  Commands(rows,
           {{"ID_BUYPARTBUTTON", "Buy", "BUYPARTCALLBACK"},
            {"ID_SELLPARTBUTTON", "Sell", "SELLPARTCALLBACK"},
            {"ID_REMOVEFROMLIST", "Remove", "REMOVEITEMCALLBACK"},
            {"ID_CLEARLIST", "Clear", "CLEARLISTCALLBACK"},
            {"ID_PURCHASEPART", "Pay", "PURCHASECALLBACK"}},
           "Parts.ShoppingList(TOTAL)");
  ListFrames(rows);
  return Page("ID_BUYPARTSCBL", rows);
}

// Shares the parts page's geometry, but its two amounts have separate markers: wear at x 317, read
// beside the upper list, and cost at x 320, beside the lower one.
FeLayout AdvRepair() {
  std::vector<FeRow> rows = {FeRow_Label("ID_TITLE", {kFEPartsListX, kFEPartsTitleY}, "Repairs"),
                             List("ID_DAMAGELIST", {kFEPartsListX, kFEPartsUpperY}, kFEPartsListW, kFEPartsUpperH,
                                  "Parts.OwnedDamageRepairList", "Worn parts"),
                             List("ID_REPAIRLIST", {kFEPartsListX, kFEPartsLowerY}, kFEPartsListW, kFEPartsLowerH,
                                  "Parts.RepairShoppingList", "To repair"),
                             Column("ID_DAMAGEPOS", {kFEPartsAmountX - 3, kFEPartsUpperY}),
                             Column("ID_COSTPOS", {kFEPartsAmountX, kFEPartsLowerY})};
  Commands(rows,
           {{"ID_FIXPART", "Repair", "fixpart"},
            {"ID_REPLACEPART", "Replace", "replacepart"},
            {"ID_REMOVEITEM", "Remove", "removeitem"},
            {"ID_CLEARLIST", "Clear", "clearlist"},
            {"ID_ACCEPT", "Pay", "acceptlist"}},
           "Parts.RepairShoppingList(TOTAL)");
  ListFrames(rows);
  // This command screen's name begins with "IDS_", unlike those of the other pages here, and has
  // to stay spelled that way.
  return Page("IDS_ADVREPAIRCBL", rows);
}

// Fills the seven language places of a string with the same text, so the sample reads alike
// whichever language is chosen.
std::vector<std::string> Every(const std::string& text) { return std::vector<std::string>(7, text); }

// The garage's tricks: what the garage's cheat commands do, each a button,
// with the cash and the used-car lot they change beside them.  The garage
// offers the page once a cheat code was typed as a new profile's name.
FeLayout GarageCheats() {
  // Rows count in steps of 28 from y 80: cash at 80, the restock button at 108, an empty row, the
  // year buttons at 164 and their note at 195. The cash value ends at x 310, clear of the list
  // that starts at 340.
  const int32_t x = kFEGarageListX, y = kFEGarageCheatY, step = kFEGarageButtonStep;
  std::vector<FeRow> rows = {
      FeRow_Label("ID_TITLE", {x, kFEPartsTitleY}, "Workshop tricks"),
      FeRow_Label("ID_CHEATNOTE", {x, 44}, "A cheat code opened these.", {300, 18}),
      FeRow_Command("ID_CHEATCASH", {x, y}, "Cash +50,000", "CHEATCASH"),
      FeRow_Label("ID_CASHLABEL", {x + 140, y + 3}, "Cash", {50, 18}),
      Watch("ID_CASH", {x + 190, y + 2}, "Tournament.Data(CASH)", 100),
      FeRow_Command("ID_USEDCARREFRESH", {x, y + step}, "Restock lot", "USEDCARREFRESHCHEAT"),
      FeRow_Command("ID_JUMPBACKAYEAR", {x, y + 3 * step}, "Year back", "JUMPBACKAYEAR"),
      FeRow_Command("ID_JUMPFWDAYEAR", {x + 140, y + 3 * step}, "Year forward", "JUMPFWDAYEAR"),
      // The career's year stands: the year buttons only list the cars of
      // the year again.
      FeRow_Label("ID_YEARNOTE", {x, y + 4 * step + 3}, "The career's year stays as it is.", {300, 18}),
      List("ID_CHEATUSEDCARS", {kFEGarageCheatListX, kFEGarageListY}, kFEGarageCheatListW, kFEGarageCheatListH,
           "UsedCar.Car", "Used cars for sale"),
      FeRow_Command("ID_BACK", {x, kFEPartsBackY}, "Back", "GOBACK")};
  for (FeRow& f : FeRow_ListFrame("ID_CHEATUSEDFRAME", {kFEGarageCheatListX, kFEGarageListY},
                                  {kFEGarageCheatListW, kFEGarageCheatListH + kFEPartsListHeader}))
    rows.push_back(std::move(f));
  // Uses the garage's own command screen, so its buttons reach the same set of commands as the
  // garage page. No car is shown here, so the plain backdrop serves.
  return Page("ID_GARAGECBL", rows);
}

}  // namespace

// Compare and Showcase carry a command as well as a destination, which tells the next page that
// the owned car is meant. Tricks only changes page and stands in Back's row at y 404, right of it.
std::vector<FeRow> FECarScreensParts_GarageShowRows() {
  const int32_t y = kFEGarageShowY;
  return {FeRow_GoTo("ID_GARAGECOMPARE", {kFEGarageButtonX, y}, {120, 24}, "Compare", "carcompare",
                     "CARCOMPARE.OWNEDCAR"),
          FeRow_GoTo("ID_GARAGESHOWCASE", {kFEGarageButtonX + 140, y}, {120, 24}, "Showcase", "showcase",
                     "SHOWCASE.OWNEDCAR"),
          // Hidden until a cheat code is on (the garage's command screen).
          GoTo("ID_CHEATSBUTTON", {kFEGarageButtonX + 140, kFEPartsBackY}, "Tricks", "garagecheats")};
}

// The file name without ".lay" is what a button gives as its destination, as "garagecheats" does
// for the Tricks button, so rename both together. The pages are built afresh on every call.
std::vector<FeSampleLayout> FECarScreensParts_Layouts() {
  return {{"garage.lay", Garage()},
          {"buyparts.lay", BuyParts()},
          {"advrepair.lay", AdvRepair()},
          {"garagecheats.lay", GarageCheats()}};
}

std::vector<FETextString> FECarScreensParts_Strings() {
  std::vector<FETextString> out = {
      {60, Every("You cannot sell your last car.")},
      {800, Every("Asking price for this car:")},
      {809, Every("You do not have enough cash for these repairs.")},
      {810, Every("You do not have enough cash for this.")},
      {2550, Every("Parts for the %s")},
      {2551, Every("Parts in stock")},
      {2552, Every("Fitted")},
      {2565, Every("In stock")},
      // The owned-car list's bands: the sample model's era (521 - 10) and
      // class (504 + 13).
      {511, Every("The fifties")},
      {14, Every("Coupes")},
      {517, Every("Racing coupes")},
  };
  // Part types 1..10 (6 and 7 share a name).
  const char* categories[] = {"Engine", "Brakes", "Transmission", "Suspension", "Shocks",
                              "Aerodynamics", "Sway bars", "Tyres", "Bodywork"};
  // Ten part types need nine strings because types 6 and 7 both read "Aerodynamics". The ids run
  // from 2554 to 2562 and so stay clear of 2565 above; the limit of 9 must match the array's
  // length.
  for (uint16_t i = 0; i < 9; ++i) out.push_back({uint16_t(2554 + i), Every(categories[i])});
  // Display names follow the parts' labels ("Stage 2" "Turbo").
  const char* names[] = {"Turbo", "Brakes", "Gear Box", "Tyres", "Rear Wing", "Body", "Engine"};
  const std::vector<Parts_tCarParts> parts = SampleCarParts();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Parts_tCarParts& p = parts[i];
    // The first seven parts get the display names above by position, so the third part becomes
    // "Gear Box"; later ones keep their own name. Reordering the sample parts would therefore put
    // these names on the wrong parts.
    const std::string name = i < std::size(names) ? names[i] : p.name;
    out.push_back({uint16_t(p.nameId), Every(name)});
    // The description's id is the name's plus 500, so the names' ids must span less than 500 or
    // the two ranges would meet. Its text is built from the part's own name, not from the display
    // name chosen above.
    out.push_back({uint16_t(p.nameId + 500), Every("The " + std::string(p.name) + ", as the works fit it.")});
  }
  return out;
}

// Saves the layouts only; the strings have to be fetched with FECarScreensParts_Strings and
// written separately.
bool FECarScreensParts_WriteSampleFiles(const std::string& dirName) {
  return FeLayoutWriter_SaveLayouts(dirName, "FECarScreensParts_WriteSampleFiles", FECarScreensParts_Layouts());
}

}  // namespace tools
