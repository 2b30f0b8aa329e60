// The car shop's and the car set-up's sample pages; see fe_carscreens_shop.h.
#include "tools/lib/fe_carscreens_shop.h"

#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

// Labels of the colour boxes and pull-downs (FE strings).
constexpr int32_t kBodyText = 1040, kInteriorText = 1041, kStripe1Text = 1042, kStripe2Text = 1043,
                  kPackageText = 1044, kCompareText = 1045;

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }
std::string Colour(uint32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", c);
  return s;
}

FeInstance Screen(const char* id, const char* callbacklist) {
  return {"screen", "SCREEN.Plain", "", "",
          {V("screen", id), V("callbacklist", callbacklist), V("room", "NONE"), V("canplaygame", "0"),
           V("musicfile", "NONE")}};
}

// The screen of a page a panel embeds.
FeInstance PanelScreen(const char* id) {
  return {"screen", "SCREEN.Plain", "", "", {V("screen", id), V("room", "NONE"), V("musicfile", "NONE")}};
}

FeInstance Fill(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom) {
  const std::string t = Colour(top), b = Colour(bottom);
  return {name, "VLX5.GOURAUDBOX", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("cUL", t), V("cUR", t), V("cBL", b), V("cBR", b)}};
}
FeInstance Backdrop() { return Fill("ID_BACKDROP", 0, 0, 640, 480, kFEShopScreenTop, kFEShopScreenBottom); }

// A button that runs a command, then (when given) goes to a page.
FeInstance Button(const char* name, int32_t x, int32_t y, const char* caption, const char* command,
                  const char* destination = "", int32_t w = kFEShopButtonW) {
  return {name, "VLX5.GOTOBUTTON", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, kFEShopButtonH)), V("caption", caption), V("callback", command),
           V("destination", destination), V("width", std::to_string(w)),
           V("height", std::to_string(kFEShopButtonH))}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text, int32_t w = 200) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("size", Pt(w, 18)), V("caption", text)}};
}

// An accessor's value (or "Name(KEYWORD)"'s field) in a dark box.
FeInstance Watch(const char* name, int32_t x, int32_t y, int32_t w, const std::string& accessor) {
  return {name, "VLX5.AccessorWatch", name, "", {V("pos", Pt(x, y)), V("size", Pt(w, 20)), V("accessor", accessor)}};
}

FeInstance Box(const char* kind, const char* name, int32_t x, int32_t y, const char* accessor, int32_t labelId) {
  return {name, kind, name, "",
          {V("pos", Pt(x, y)), V("accessor", accessor), V("labelid", std::to_string(labelId))}};
}

FeInstance List(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* accessor) {
  return {name, "VLX5.ListBox", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("accessor", accessor), V("width", std::to_string(w)),
           V("selectionboxwidth", std::to_string(w)), V("selectionboxmaxheight", std::to_string(h - 20)),
           V("nolabel", "1")}};
}

// The frame behind the rows of a list made by List with the same box.
void ListFrame(FeLayout& l, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (FeInstance& f : FeLayoutWriter_ListFrame(name, x, y + 20, w, h - 20)) l.controls.push_back(std::move(f));
}

FeInstance Panel(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* file) {
  return {name, "VLX5.PANEL", name, "", {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("filename", file)}};
}

// A set-up value's row: its name, "-", the value, "+".
void SettingRow(FeLayout& l, int32_t x, int32_t y, const char* accessor, const char* caption) {
  const std::string base = std::string("ID_") + accessor;
  l.controls.push_back(Label((base + "_LABEL").c_str(), x, y + 3, caption, 120));
  l.controls.push_back({base + "_MINUS", "VLX5.CARSETTINGBUTTON", base + "_MINUS", "",
                        {V("pos", Pt(x + 126, y)), V("caption", "-"), V("accessor", accessor), V("step", "-1")}});
  l.controls.push_back(Watch((base + "_VALUE").c_str(), x + 156, y + 2, 60, accessor));
  l.controls.push_back({base + "_PLUS", "VLX5.CARSETTINGBUTTON", base + "_PLUS", "",
                        {V("pos", Pt(x + 222, y)), V("caption", "+"), V("accessor", accessor), V("step", "1")}});
}

FeLayout Dealership() {
  FeLayout l;
  l.screen = Screen("ID_DEALERSHIP", "ID_DEALERCBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", 40, 24, "Dealership"));
  add(Button("ID_DEALERCARDEC", 40, kFEShopDealerRowY, "<", "DEALERCARDEC", "", 30));
  add(Watch("ID_DEALERCARNAME", 80, kFEShopDealerRowY + 2, 300, "DealerCar.Car"));
  add(Button("ID_DEALERCARINC", 390, kFEShopDealerRowY, ">", "DEALERCARINC", "", 30));
  add(Label("ID_PRICELABEL", 40, 113, "Price", 90));
  add(Watch("ID_PRICE", 140, 110, 160, "Tournament.Data(DEALERCARPRICE)"));
  add(Label("ID_CASHLABEL", 40, 141, "Cash", 90));
  add(Watch("ID_CASH", 140, 138, 160, "Tournament.Data(CASH)"));
  add(Box("VLX5.ColorBox", "ID_DEALERCOLOUR", 40, 180, "DealerCar.Colour", kBodyText));
  add(Box("VLX5.ColorBox", "ID_DEALERINTCOLOUR", 40, 210, "DealerCar.IntColour", kInteriorText));
  add(Button("ID_BUYCARBUTTON", 40, 260, "Buy", "BUYCAR"));
  add(Button("ID_COMPAREBUTTON", 320, 260, "Compare", "CARCOMPARE.DEALERCAR", "carcompare"));
  add(Button("ID_SHOWCASEBUTTON", 460, 260, "Showcase", "SHOWCASE.DEALERCAR", "showcase"));
  add(Button("ID_BACK", 40, kFEShopButtonsY, "Back", "GOBACK"));
  add(Backdrop());
  return l;
}

FeLayout UsedCars() {
  FeLayout l;
  l.screen = Screen("ID_USEDCARS", "ID_USEDCARCBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", 40, 24, "Used cars"));
  add(List("ID_CHOOSEUSEDBOX", 40, 60, 260, 160, "UsedCar.Car"));
  add(Label("ID_VALUELABEL", 40, 233, "Price", 90));
  add(Watch("ID_VALUE", 140, 230, 160, "UsedCar.Car(ASKINGPRICE)"));
  add(Label("ID_MILEAGELABEL", 40, 259, "Mileage", 90));
  add(Watch("ID_MILEAGE", 140, 256, 160, "UsedCar.Car(MILEAGE)"));
  add(Panel("ID_USEDCARDAMAGEPANEL", kFEShopUsedPanelX, kFEShopUsedPanelY, kFEShopUsedPanelW, kFEShopUsedPanelH,
            "usedcardamage.lay"));
  add(Panel("ID_PARTSPANEL", kFEShopUsedPanelX, kFEShopUsedPanelY, kFEShopUsedPanelW, kFEShopUsedPanelH,
            "usedcarparts.lay"));
  add(Label("ID_PARTSBOX", kFEShopUsedPanelX, kFEShopUsedPanelY + kFEShopUsedPanelH + 6, "Fitted parts shown"));
  add(Button("ID_SHOWPARTSBUTTON", kFEShopUsedPanelX, 296, "Show parts", "SHOWPARTS"));
  add(Button("ID_SHOWDAMAGEBUTTON", kFEShopUsedPanelX, 296, "Show damage", "SHOWDAMAGE"));
  add(Button("ID_BUYUSEDBUTTON", 40, 296, "Buy", "BUYCAR"));
  add(Button("ID_COMPAREBUTTON", 40, 330, "Compare", "CARCOMPARE.USEDCAR", "carcompare"));
  add(Button("ID_BACK", 40, kFEShopButtonsY, "Back", "GOBACK"));
  ListFrame(l, "ID_STOCKFRAME", 40, 60, 260, 160);
  add(Backdrop());
  return l;
}

FeLayout UsedDamage() {
  FeLayout l;
  l.screen = PanelScreen("ID_USEDCARDAMAGE");
  struct Row {
    const char* caption;
    const char* field;
  };
  const Row rows[] = {{"Engine", "ENGINEDAMAGE"},     {"Brakes", "BRAKESDAMAGE"}, {"Gearbox", "TRANSMISSIONDAMAGE"},
                      {"Suspension", "SUSPENSIONDAMAGE"}, {"Tyres", "TIRESDAMAGE"}, {"Body", "BODYWORKDAMAGE"},
                      {"Overall", "OVERALLDAMAGE"}};
  int32_t y = 10;
  for (const Row& r : rows) {
    const std::string id = std::string("ID_") + r.field;
    l.controls.push_back(Label((id + "_LABEL").c_str(), 10, y + 3, r.caption, 120));
    l.controls.push_back(Watch(id.c_str(), 150, y, 60, std::string("UsedCar.Car(") + r.field + ")"));
    y += 26;
  }
  l.controls.push_back(Fill("ID_DAMAGEFILL", 0, 0, kFEShopUsedPanelW, kFEShopUsedPanelH, kFEShopDamageFill,
                            kFEShopDamageFill));
  return l;
}

FeLayout UsedParts() {
  FeLayout l;
  l.screen = PanelScreen("ID_USEDCARPARTS");
  l.controls.push_back(Label("ID_PARTSTITLE", 10, 10, "Parts of this car"));
  l.controls.push_back(Label("ID_PARTSCONDITION", 10, 36, "Condition (100 is new)"));
  l.controls.push_back(Watch("ID_PARTSOVERALL", 10, 60, 60, "UsedCar.Car(OVERALLDAMAGE)"));
  l.controls.push_back(
      Fill("ID_PARTSFILL", 0, 0, kFEShopUsedPanelW, kFEShopUsedPanelH, kFEShopPartsFill, kFEShopPartsFill));
  return l;
}

FeLayout PaintShop() {
  FeLayout l;
  l.screen = Screen("ID_PAINTSHOP", "ID_PAINTSHOPCBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", 40, 24, "Paint shop"));
  add(List("ID_OWNEDCARS", 40, 60, 260, 160, "OwnedCars.Car"));
  add(Box("VLX5.ColorBox", "ID_EXTCOLOUR", 340, 60, "OwnedCar.ExtColour", kBodyText));
  add(Box("VLX5.ColorBox", "ID_INTCOLOUR", 340, 90, "OwnedCar.IntColour", kInteriorText));
  add(Box("VLX5.ColorBox", "ID_S1COLOUR", 340, 120, "OwnedCar.S1Colour", kStripe1Text));
  add(Box("VLX5.ColorBox", "ID_S2COLOUR", 340, 150, "OwnedCar.S2Colour", kStripe2Text));
  add(Box("VLX5.ComboBoxSlider", "ID_PACKAGE", 340, 180, "OwnedCar.PackageNum", kPackageText));
  add(Label("ID_DECALLABEL", 340, 233, "Race number", 100));
  add(Watch("ID_DECAL", 450, 230, 40, "OwnedCar.DecalNum"));
  add(Button("ID_CHANGEDECAL", 340, 260, "Change", "CHANGEDECAL"));
  add(Button("ID_BACK", 40, kFEShopButtonsY, "Back", "GOBACK"));
  ListFrame(l, "ID_CARSFRAME", 40, 60, 260, 160);
  add(Backdrop());
  return l;
}

FeLayout CarCompare() {
  FeLayout l;
  l.screen = Screen("ID_CARCOMPARE", "ID_CARCOMPARECBL");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", 40, 24, "Car compare"));
  // Wide enough for its caption and a model's name side by side.
  FeInstance with = Box("VLX5.ComboBoxSlider", "ID_COMPAREWITH", 340, 60, "GenericCar2.Car", kCompareText);
  for (const char* key : {"width", "selectionboxwidth"}) with.values.push_back(V(key, "260"));
  with.values.push_back(V("size", "260,20"));
  add(std::move(with));
  add(Label("ID_CAR1HEAD", 180, 66, "This car", 100));
  const char* ratings[] = {"Top speed", "Acceleration", "Handling", "Braking", "Comfort"};
  // Each rating as two digits and as a gradient bar (ratings run 0..100).
  auto bar = [](const std::string& name, int32_t x, int32_t y, const std::string& source) {
    return FeInstance{name, "VLX5.GouraudIndicatorBar", name, "",
                      {V("pos", Pt(x, y)), V("othersource", source)}};
  };
  for (int32_t d = 0; d < 5; ++d) {
    const int32_t y = kFEShopRatingY + kFEShopRatingStep * d;
    const std::string n = std::to_string(d);
    add(Label(("ID_RATING" + n).c_str(), 40, y + 3, ratings[d], 130));
    add(Watch(("ID_RATING" + n + "_CAR1").c_str(), 180, y, 44, "CarCompare.Data(" + n + "CarCompareCar1)"));
    add(bar("ID_RATINGBAR" + n + "_CAR1", kFEShopRatingBar1X, y + 3, n + "CarCompareCar1"));
    add(Watch(("ID_RATING" + n + "_CAR2").c_str(), 340, y, 44, "CarCompare.Data(" + n + "CarCompareCar2)"));
    add(bar("ID_RATINGBAR" + n + "_CAR2", kFEShopRatingBar2X, y + 3, n + "CarCompareCar2"));
  }
  add(Button("ID_BACK", 40, kFEShopButtonsY, "Back", "GOBACK"));
  add(Backdrop());
  return l;
}

FeLayout CarSetup() {
  FeLayout l;
  l.screen = Screen("ID_CARSETUPPAGE", "ID_CARSETUP");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_TITLE", 40, 24, "Car set-up"));
  add(Watch("ID_SETUPCAR", 160, 22, 300, "OwnedCars.Car"));
  const std::pair<const char*, const char*> rows[] = {
      {"FDownForce", "Front downforce"}, {"RDownForce", "Rear downforce"}, {"BrakeBias", "Brake bias"},
      {"RideHeight", "Ride height"},     {"Suspension", "Suspension"},     {"SteeringToe", "Steering toe"},
      {"ShockRate", "Shock rate"},       {"FTirePressure", "Front tyres"}, {"RTirePressure", "Rear tyres"}};
  int32_t y = 60;
  for (const auto& r : rows) {
    SettingRow(l, 40, y, r.first, r.second);
    y += 28;
  }
  add(Panel("ID_GEARRATIOPANEL", kFEShopGearPanelX, kFEShopGearPanelY, kFEShopGearPanelW, kFEShopGearPanelH,
            "carsetupgears.lay"));
  add(Button("ID_SAVESETTINGS", 40, 330, "Save", "SAVESETTINGS"));
  add(Button("ID_LOADSETTINGS", 180, 330, "Load", "LOADSETTINGS"));
  add(Button("ID_DEFAULTSETTINGS", 320, 330, "Defaults", "DEFAULTSETTINGS"));
  add(Button("ID_INSTALLBUTTON", 40, 364, "Fit part", "INSTALLPART"));
  add(Button("ID_UNINSTALLBUTTON", 180, 364, "Remove part", "UNINSTALLPART"));
  add(Button("ID_TESTDRIVECARSETUP", 320, 364, "Test drive", "TESTDRIVECHECK"));
  add(Button("ID_BACK", 40, kFEShopButtonsY, "Back", "GOBACK"));
  add(Backdrop());
  return l;
}

FeLayout CarSetupGears() {
  FeLayout l;
  l.screen = PanelScreen("ID_CARSETUPGEARS");
  for (int32_t g = 0; g < 8; ++g) {
    const std::string accessor = "Gear" + std::to_string(g);
    const std::string caption = "Gear " + std::to_string(g + 1);
    SettingRow(l, 10, 10 + 28 * g, accessor.c_str(), caption.c_str());
  }
  l.controls.push_back(
      Fill("ID_GEARFILL", 0, 0, kFEShopGearPanelW, kFEShopGearPanelH, kFEShopGearFill, kFEShopGearFill));
  return l;
}

FETextString Same(uint16_t id, const char* text) { return {id, std::vector<std::string>(7, text)}; }

}  // namespace

std::vector<FeSampleLayout> FECarScreensShop_Layouts() {
  return {{"dealership.lay", Dealership()},  {"usedcars.lay", UsedCars()},         {"usedcardamage.lay", UsedDamage()},
          {"usedcarparts.lay", UsedParts()}, {"paintshop.lay", PaintShop()},       {"carcompare.lay", CarCompare()},
          {"carsetup.lay", CarSetup()},      {"carsetupgears.lay", CarSetupGears()}};
}

std::vector<FETextString> FECarScreensShop_Strings() {
  // The car lists' heading bands: the reference car's era (521 - 10) and
  // class (1 + 13).
  return {Same(14, "Coupes"),
          Same(511, "The classic era"),
          Same(50, "No cars in your garage"),
          Same(51, "No used cars for sale"),
          Same(61, "Your garage is full."),
          Same(251, "Race number (empty for none):"),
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
  const fs::path dir = fs::path(dirName) / kFeSampleLayoutDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    KILN_ERROR("FECarScreensShop_WriteSampleFiles - cannot make the folder %s\n", dir.string().c_str());
    return false;
  }
  for (const FeSampleLayout& l : FECarScreensShop_Layouts()) {
    const std::string text = FeLayoutWriter_Layout(l.layout);
    if (!TOOLS_savebytes((dir / l.file).string(), std::vector<uint8_t>(text.begin(), text.end()))) return false;
  }
  return true;
}

}  // namespace tools
