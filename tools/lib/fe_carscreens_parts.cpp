// The sample garage and parts pages; see fe_carscreens_parts.h.
#include "tools/lib/fe_carscreens_parts.h"

#include <cstdio>
#include <filesystem>
#include <tuple>

#include "kiln/cmn/error.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }
std::string Hex(uint32_t colour) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08x", colour);
  return t;
}

FeInstance Screen(const char* callbacklist) {
  return {"screen",
          "SCREEN.Plain",
          "",
          "",
          {V("screen", "ID_SCREEN"), V("room", "NONE"), V("musicfile", "NONE"), V("callbacklist", callbacklist),
           V("canplaygame", "1")}};
}

FeInstance Fill(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  const std::string c = Hex(colour);
  return {name, "VLX5.GOURAUDBOX", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("cUL", c), V("cUR", c), V("cBL", c), V("cBR", c)}};
}

// A 120 x 24 button that runs a command, or goes to a page.
FeInstance Button(const char* name, int32_t x, int32_t y, const char* caption, const char* command,
                  const char* destination = nullptr) {
  FeInstance b{name, "VLX5.GOTOBUTTON", name, "", {V("pos", Pt(x, y)), V("caption", caption)}};
  if (command) b.values.push_back(V("callback", command));
  if (destination) b.values.push_back(V("destination", destination));
  return b;
}

FeInstance List(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* accessor,
                const char* label) {
  return {name, "VLX5.ListBox", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h + kFEPartsListHeader)), V("accessor", accessor),
           V("width", std::to_string(w)),
           V("selectionboxwidth", std::to_string(w)), V("selectionboxmaxheight", std::to_string(h)),
           V("caption", label), V("label", label)}};
}

FeInstance Watch(const char* name, int32_t x, int32_t y, const char* accessor, int32_t w = 60) {
  return {name, "VLX5.AccessorWatch", name, "", {V("pos", Pt(x, y)), V("size", Pt(w, 20)), V("accessor", accessor)}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("caption", text)}};
}

// A column marker: a control the lists read the x of; it draws nothing.
FeInstance Column(const char* name, int32_t x, int32_t y) { return Fill(name, x, y, 1, 1, 0x00000000u); }

}  // namespace

void FECarScreensParts_AddQuickFixTray(FeLayout& l) {
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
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
  for (int32_t g = 0; g < 10; ++g) {
    const int32_t row = kFEQuickFixY + g * kFEQuickFixRowStep;
    const std::string check = std::string("ID_QF") + groups[g][0];
    add({check, "VLX5.CheckBox", check, "",
         {V("pos", Pt(kFEQuickFixX + 10, row)), V("caption", groups[g][1]),
          V("boolAccessor", std::string("QUICKFIX.") + groups[g][0])}});
    // A bar that hides with its switch: a bevelled box (a gouraud box
    // would still draw).
    add({groups[g][2], "VLX5.BEVELEDOPTIONBOX", groups[g][2], "",
         {V("pos", Pt(kFEQuickFixBarX, row + 2)), V("size", Pt(kFEQuickFixBarW, kFEQuickFixBarH))}});
  }
  const int32_t below = kFEQuickFixY + 10 * kFEQuickFixRowStep + 8;
  add(Button("ID_QUICKFIXBUTTON", kFEQuickFixX + 10, below, "Repair", "QUICKFIX"));
  add(Button("ID_QUICKFIXCLEAR", kFEQuickFixX + 150, below, "Clear", "GOTOQUICKFIX"));
  add(Fill("ID_QUICKFIXTRAY", kFEQuickFixX, kFEQuickFixY - 10, 290, below + 34 - (kFEQuickFixY - 10),
           kFEQuickFixTrayFill));
}

namespace {

FeLayout Garage() {
  FeLayout l;
  l.screen = Screen("ID_GARAGECBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", kFEGarageListX, kFEPartsTitleY, "Garage"));
  add(List("ID_CHOOSECARBOX", kFEGarageListX, kFEGarageListY, kFEGarageListW, kFEGarageListH, "OwnedCars.Car", "Cars"));
  struct B {
    const char* name;
    const char* caption;
    const char* command;
    const char* destination;
  };
  // Sell and take off sale share a place: one of them shows.
  const B buttons[] = {{"ID_CARSETUP", "Set-up", nullptr, "carsetup"},
                       {"ID_PAINTBUTTON", "Paint", nullptr, "paintshop"},
                       {"ID_SETTINGSBUTTON", "Settings", nullptr, "options"},
                       {"ID_PARTSBUTTON", "Parts", nullptr, "buyparts"},
                       {"ID_REPAIRBUTTONGARAGE", "Repair", nullptr, "advrepair"},
                       {"ID_NEWCARSBUTTON", "New cars", nullptr, "dealership"},
                       {"ID_USEDCARSBUTTON", "Used cars", nullptr, "usedcars"}};
  int32_t y = kFEGarageButtonY;
  for (size_t i = 0; i < std::size(buttons); ++i, y += kFEGarageButtonStep) {
    const int32_t x = kFEGarageButtonX + (i % 2 ? 140 : 0);
    if (i % 2) y -= kFEGarageButtonStep;
    add(Button(buttons[i].name, x, y, buttons[i].caption, buttons[i].command, buttons[i].destination));
  }
  y += kFEGarageButtonStep;
  add(Button("ID_SELLCARBUTTON", kFEGarageButtonX, y, "Sell car", "SELLCAR"));
  add(Button("ID_REMOVEFMBUTTON", kFEGarageButtonX, y, "Keep car", "DONTSELLCAR"));
  // Beside selling, what the car is worth on the market; under it the
  // price it is on sale at (0 while it is not).
  add(Watch("ID_CARVALUE", kFEGarageButtonX + 140, y + 2, "OwnedCars.Car(CURRENTVALUE)", 100));
  add(Label("ID_ASKINGLABEL", kFEGarageButtonX, y + kFEGarageButtonStep + 3, "Asking price"));
  add(Watch("ID_ASKINGPRICE", kFEGarageButtonX + 140, y + kFEGarageButtonStep + 2, "OwnedCars.Car(ASKINGPRICE)", 100));
  add(Button("ID_BACK", kFEGarageButtonX, kFEPartsBackY, "Back", "GOBACK"));

  FECarScreensParts_AddQuickFixTray(l);
  for (FeInstance& f : FeLayoutWriter_ListFrame("ID_CARSFRAME", kFEGarageListX, kFEGarageListY + kFEPartsListHeader,
                                                kFEGarageListW, kFEGarageListH))
    add(std::move(f));
  add(Fill("ID_BACKDROP", 0, 0, 640, kFEPartsPageH, kFEPartsPageFill));
  return l;
}

FeLayout BuyParts() {
  FeLayout l;
  l.screen = Screen("ID_BUYPARTSCBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", kFEPartsListX, kFEPartsTitleY, "Parts"));
  add(List("ID_PARTSLIST", kFEPartsListX, kFEPartsUpperY, kFEPartsListW, kFEPartsUpperH, "Parts.AllParts", "Parts"));
  add(List("ID_BASKET", kFEPartsListX, kFEPartsLowerY, kFEPartsListW, kFEPartsLowerH, "Parts.ShoppingList",
           "Basket"));
  add(Column("ID_PRICEPOS", kFEPartsAmountX + 4, kFEPartsUpperY));
  add(Watch("ID_PARTSDESC", kFEPartsListX, kFEPartsLowerY + kFEPartsLowerH + kFEPartsListHeader + 8, "Parts.AllParts(DESC)", kFEPartsListW));
  const struct {
    const char* name;
    const char* caption;
    const char* command;
  } buttons[] = {{"ID_BUYPARTBUTTON", "Buy", "BUYPARTCALLBACK"},
                 {"ID_SELLPARTBUTTON", "Sell", "SELLPARTCALLBACK"},
                 {"ID_REMOVEFROMLIST", "Remove", "REMOVEITEMCALLBACK"},
                 {"ID_CLEARLIST", "Clear", "CLEARLISTCALLBACK"},
                 {"ID_PURCHASEPART", "Pay", "PURCHASECALLBACK"}};
  int32_t y = kFEPartsButtonY;
  for (const auto& b : buttons) {
    add(Button(b.name, kFEPartsButtonX, y, b.caption, b.command));
    y += kFEGarageButtonStep;
  }
  add(Watch("ID_TOTAL", kFEPartsButtonX, y + 4, "Parts.ShoppingList(TOTAL)"));
  add(Button("ID_BACK", kFEPartsButtonX, kFEPartsBackY, "Back", "GOBACK"));
  for (const auto& [frame, y, h] : {std::tuple{"ID_UPPERFRAME", kFEPartsUpperY, kFEPartsUpperH},
                                     std::tuple{"ID_LOWERFRAME", kFEPartsLowerY, kFEPartsLowerH}})
    for (FeInstance& f : FeLayoutWriter_ListFrame(frame, kFEPartsListX, y + kFEPartsListHeader, kFEPartsListW, h))
      add(std::move(f));
  add(Fill("ID_BACKDROP", 0, 0, 640, kFEPartsPageH, kFEPartsPageFill));
  return l;
}

FeLayout AdvRepair() {
  FeLayout l;
  l.screen = Screen("IDS_ADVREPAIRCBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", kFEPartsListX, kFEPartsTitleY, "Repairs"));
  add(List("ID_DAMAGELIST", kFEPartsListX, kFEPartsUpperY, kFEPartsListW, kFEPartsUpperH,
           "Parts.OwnedDamageRepairList", "Worn parts"));
  add(List("ID_REPAIRLIST", kFEPartsListX, kFEPartsLowerY, kFEPartsListW, kFEPartsLowerH,
           "Parts.RepairShoppingList", "To repair"));
  add(Column("ID_DAMAGEPOS", kFEPartsAmountX - 3, kFEPartsUpperY));
  add(Column("ID_COSTPOS", kFEPartsAmountX, kFEPartsLowerY));
  const struct {
    const char* name;
    const char* caption;
    const char* command;
  } buttons[] = {{"ID_FIXPART", "Repair", "fixpart"},
                 {"ID_REPLACEPART", "Replace", "replacepart"},
                 {"ID_REMOVEITEM", "Remove", "removeitem"},
                 {"ID_CLEARLIST", "Clear", "clearlist"},
                 {"ID_ACCEPT", "Pay", "acceptlist"}};
  int32_t y = kFEPartsButtonY;
  for (const auto& b : buttons) {
    add(Button(b.name, kFEPartsButtonX, y, b.caption, b.command));
    y += kFEGarageButtonStep;
  }
  add(Watch("ID_TOTAL", kFEPartsButtonX, y + 4, "Parts.RepairShoppingList(TOTAL)"));
  add(Button("ID_BACK", kFEPartsButtonX, kFEPartsBackY, "Back", "GOBACK"));
  for (const auto& [frame, y, h] : {std::tuple{"ID_UPPERFRAME", kFEPartsUpperY, kFEPartsUpperH},
                                     std::tuple{"ID_LOWERFRAME", kFEPartsLowerY, kFEPartsLowerH}})
    for (FeInstance& f : FeLayoutWriter_ListFrame(frame, kFEPartsListX, y + kFEPartsListHeader, kFEPartsListW, h))
      add(std::move(f));
  add(Fill("ID_BACKDROP", 0, 0, 640, kFEPartsPageH, kFEPartsPageFill));
  return l;
}

std::vector<std::string> Every(const std::string& text) { return std::vector<std::string>(7, text); }

}  // namespace

std::vector<FeSampleLayout> FECarScreensParts_Layouts() {
  return {{"garage.lay", Garage()}, {"buyparts.lay", BuyParts()}, {"advrepair.lay", AdvRepair()}};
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
      // class (1 + 13).
      {511, Every("The fifties")},
      {14, Every("Coupes")},
  };
  // Part types 1..10 (6 and 7 share a name).
  const char* categories[] = {"Engine", "Brakes", "Transmission", "Suspension", "Shocks",
                              "Aerodynamics", "Sway bars", "Tyres", "Bodywork"};
  for (uint16_t i = 0; i < 9; ++i) out.push_back({uint16_t(2554 + i), Every(categories[i])});
  // Display names follow the parts' labels ("Stage 2" "Turbo").
  const char* names[] = {"Turbo", "Brakes", "Gear Box", "Tyres", "Rear Wing", "Body", "Engine"};
  const std::vector<Parts_tCarParts> parts = SampleCarParts();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Parts_tCarParts& p = parts[i];
    const std::string name = i < std::size(names) ? names[i] : p.name;
    out.push_back({uint16_t(p.nameId), Every(name)});
    out.push_back({uint16_t(p.nameId + 500), Every("The " + std::string(p.name) + ", as the works fit it.")});
  }
  return out;
}

bool FECarScreensParts_WriteSampleFiles(const std::string& dirName) {
  const fs::path dir = fs::path(dirName) / kFeSampleLayoutDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    KILN_ERROR("FECarScreensParts_WriteSampleFiles - cannot make the folder %s\n", dir.string().c_str());
    return false;
  }
  for (const FeSampleLayout& l : FECarScreensParts_Layouts()) {
    const std::string text = FeLayoutWriter_Layout(l.layout);
    if (!TOOLS_savebytes((dir / l.file).string(), std::vector<uint8_t>(text.begin(), text.end()))) return false;
  }
  return true;
}

}  // namespace tools
