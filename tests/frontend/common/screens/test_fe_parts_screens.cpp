// The garage, its quick fix and the parts screens on the sample pages
// "garage", "buyparts" and "advrepair", drawn on the soft driver and driven
// by scripted commands and list choices: selling a car (refused for the
// last one, an asking price, taking it off sale), the quick-fix switches
// (overall, locks, the cash check), the parts basket (a part in it cannot
// be chosen, buying, a basket that sells more than it buys, the cash
// check), the repair list (the body part clears the damage zones) and the
// set-up inventory after fitting and removing a part.  Expected prices are
// worked out by hand from the sample parts (base price, first year) for the
// career year 1950.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/screens/fe_garage.h"
#include "frontend/common/screens/fe_parts_screens.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/window.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car_parts.h"
#include "library/bmgl2/include/camera.h"
#include "support/utility/param_file.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"


namespace {

int32_t g_now = 1000;
int32_t Now() { return g_now; }

// Sample parts (tools::SampleCarParts): number, base price, first year.
// In 1950 a part first sold in 1948 costs base + base x (1 + 2) / 100, one
// of 1949 base + base x 1 / 100, one of 1950 its base.
constexpr int16_t kTurbo = 100, kBrakes = 101, kGearBox = 102, kTyres = 103, kBody = 105, kEngine = 106;
constexpr int64_t kTurboPrice = 2500, kBrakesPrice = 824, kGearBoxPrice = 1212, kTyresPrice = 400;

const Parts_tCarParts* Fitted(FEPlayerCar* car, int16_t number) {
  for (const PartRecord& p : car->GetParts())
    if (p->number == number) return p.get();
  return nullptr;
}
Parts_tCarParts* FittedMut(FEPlayerCar* car, int16_t number) { return const_cast<Parts_tCarParts*>(Fitted(car, number)); }

class PartsScreensTest : public FEPageTest {
 protected:
  explicit PartsScreensTest(uint32_t moreSamples = 0) : FEPageTest(Options(moreSamples)) {}
  static FEPageOptions Options(uint32_t moreSamples) {
    FEPageOptions o;
    o.samples = kFEPageLayouts | kFEPageControls | kFEPagePartsScreens | kFEPageArt | kFEPageText | moreSamples;
    o.strings = true;
    o.fonts = true;  // the owned-car rows draw with the font table's
    o.clock = Now;
    o.now = &g_now;
    o.cars = true;
    o.carList = tools::ListWriter_CarBytes({tools::ListWriter_RefCar()});
    o.factories = o.runtime = o.screens = o.commandLists = o.app = true;
    return o;
  }
  void StartAccessors() override {
    gameType_ = std::make_unique<FEIntAccessor>("Game.GameType", 0, 4, 0, 12, kFEAccessorLocal, nullptr);
    FEdaCar_Area()->CreateAccessors();
  }
  void StopAccessors() override {
    FEdaCar_Area()->DestroyAccessors();
    gameType_.reset();
  }

  // Gives the player n cars of the sample model, the first chosen.
  void GiveCars(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(PlayerInfo_AwardPrizeCar(tools::ListWriter_RefCar().id, {}));
    PlayerInfo_RebuildOwnedList();
    Owned()->SetIndex(0);
  }
  static FEOwnedCarAccessor* Owned() { return AccessorRegistry_FindAs<FEOwnedCarAccessor>("OwnedCars.Car"); }
  static FEPlayerCar* Car() { return Owned()->GetSelectedCar(); }
  static void SetCash(int32_t cash) { PlayerInfo_AddCash(int64_t(cash) - PlayerInfo_GetCash()); }

  void Open(const char* page) {
    app_.GoToScreen(page, 0, true);
    Frames(40);
    ASSERT_EQ(TopLayout(), std::string(page) + ".lay");
  }
  std::string TopLayout() const { return TopLayoutFile(); }
  // The newest dialog that is open, or null.
  static FEDialog* OpenDialog() {
    for (int32_t i = FEDialogs_Count() - 1; i >= 0; --i)
      if (!FEDialogs_At(i)->IsClosed()) return FEDialogs_At(i);
    return nullptr;
  }
  // Whether a one-button message showing that string is open.
  static bool MessageShown(int32_t text) {
    auto* d = dynamic_cast<FEDialogOneItemSelfDeleting*>(OpenDialog());
    if (!d) return false;
    std::string all;
    for (int32_t i = 0; i < d->GetTextBlock().GetLineCount(); ++i) {
      if (i) all += " ";
      all += d->GetTextBlock().GetLine(i);
    }
    return all == FEStrings_Get(text);
  }
  void CloseDialogs() {
    FEDialogs_Shutdown();
    Frames(1);
  }
  void SaveFrame(const char* file) {
    CapturePage(app_.GetTopScreen());
    KeepFrame(file);
  }
  // The middle of a control's face.
  uint32_t Face(const char* name) const {
    FEControl* c = Control(name);
    if (!c) return 0xDEADBEEF;
    const FERT::Rect r = c->GetBounds();
    return At((r.left + r.right) / 2 + 40, (r.top + r.bottom) / 2);
  }

  std::unique_ptr<FEIntAccessor> gameType_;
};

constexpr uint32_t kFace = 0x2C4A6E, kDimFace = 0x262626;

// The asking price reads like a set-up number: "0x2710" is 10000 (the
// digits-only field cannot take the "x"; the text is parsed as it comes).
TEST(GarageAskingPrice, ParsesLikeASetupNumber) {
  EXPECT_EQ(Param_ParseInt("0x2710"), 10000);
  EXPECT_EQ(Param_ParseInt("2500"), 2500);
}

// One car: SELLCAR is refused with string 60.  Two: the asking price puts
// the chosen car on sale (and the garage then shows the take-off button
// in the sell button's place); a second SELLCAR is refused, since only one
// car is left that is not on sale; DONTSELLCAR takes it off.
TEST_F(PartsScreensTest, GarageSellsOnlyWithAnotherCarLeft) {
  GiveCars(1);
  Open("garage");
  ASSERT_NE(dynamic_cast<FEGarageCallBackList*>(app_.GetCommandScreen()), nullptr);
  Run("SELLCAR");
  Frames(2);
  EXPECT_TRUE(MessageShown(kGarageLastCarText));
  auto* garage = static_cast<FEGarageCallBackList*>(app_.GetCommandScreen());
  EXPECT_TRUE(garage->AskingPriceDialog()->IsClosed());
  CloseDialogs();

  GiveCars(1);
  Frames(1);
  Run("SELLCAR");
  Frames(2);
  ASSERT_FALSE(garage->AskingPriceDialog()->IsClosed());
  garage->AskingPriceDialog()->SetInputText("0x2710");
  garage->AskingPriceDialog()->Answer(1);
  Frames(2);
  FEPlayerCar* car = Car();
  EXPECT_TRUE(car->forSale);
  EXPECT_EQ(car->price, 10000);
  ASSERT_EQ(UsedCarMarket_OnSaleList().size(), 1u);
  EXPECT_TRUE(Control("ID_SELLCARBUTTON")->IsHidden());
  EXPECT_FALSE(Control("ID_REMOVEFMBUTTON")->IsHidden());
  SaveFrame("garage-onsale.tga");

  Run("SELLCAR");
  Frames(2);
  EXPECT_TRUE(MessageShown(kGarageLastCarText));
  CloseDialogs();

  Run("DONTSELLCAR");
  Frames(1);
  EXPECT_FALSE(car->forSale);
  EXPECT_TRUE(UsedCarMarket_OnSaleList().empty());
  EXPECT_FALSE(Control("ID_SELLCARBUTTON")->IsHidden());
  EXPECT_TRUE(Control("ID_REMOVEFMBUTTON")->IsHidden());

  // An empty price or the second button leaves the car alone.
  for (const auto& [text, answer] : {std::pair{"", 1}, std::pair{"500", 0}}) {
    Run("SELLCAR");
    Frames(2);
    garage->AskingPriceDialog()->SetInputText(text);
    garage->AskingPriceDialog()->Answer(answer);
    Frames(2);
    EXPECT_FALSE(car->forSale) << text;
  }

  // Outside the career the sell button shows disabled and the parts and
  // repair buttons are off.
  gameType_->SetValue(0);
  Frames(1);
  EXPECT_FALSE(Control("ID_SELLCARBUTTON")->IsHidden());
  EXPECT_TRUE(Control("ID_SELLCARBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_PARTSBUTTON")->IsDisabled());
  EXPECT_FALSE(Control("ID_CARSETUP")->IsDisabled());
}

// The quick fix: OVERALL switches the others off, a bar shows only with its
// switch on, a group without wear is locked, QUICKFIX short of cash (809)
// repairs nothing, and with the cash repairs and charges exactly the
// groups switched on.
TEST_F(PartsScreensTest, QuickFixOverallLocksAndTheCashCheck) {
  GiveCars(1);
  FEPlayerCar* car = Car();
  FittedMut(car, kBrakes)->wear = 10;   // repair: 20 x 824 / 100 = 164
  FittedMut(car, kGearBox)->wear = 25;  // repair: 50 x 1212 / 100 = 606
  Open("garage");
  auto toggle = [](const char* name) { return AccessorRegistry_FindAs<FEBoolAccessor>(name); };
  Run("GOTOQUICKFIX");
  Frames(1);
  EXPECT_TRUE(Control("ID_QUICKFIXBUTTON")->IsDisabled());
  // No wear on the engine or tyres: locked (Toggle answers the lock);
  // brakes can be switched.
  EXPECT_TRUE(toggle("QUICKFIX.ENGINE")->Toggle());
  EXPECT_FALSE(toggle("QUICKFIX.ENGINE")->IsTrue());
  EXPECT_TRUE(toggle("QUICKFIX.TIRES")->Toggle());
  toggle("QUICKFIX.BRAKES")->Toggle();
  toggle("QUICKFIX.TRANSMISSION")->Toggle();
  Frames(1);
  EXPECT_TRUE(toggle("QUICKFIX.BRAKES")->IsTrue());
  EXPECT_FALSE(Control("ID_QUICKFIXBUTTON")->IsDisabled());
  EXPECT_FALSE(Control("ID_BARBRAKES")->IsHidden());
  EXPECT_TRUE(Control("ID_BARENGINE")->IsHidden());
  SaveFrame("garage-quickfix.tga");
  const int32_t midY = tools::kFEQuickFixY + 2 + tools::kFEQuickFixBarH / 2;
  const int32_t midX = tools::kFEQuickFixBarX + tools::kFEQuickFixBarW / 2;
  EXPECT_TRUE(Near(At(midX, midY + tools::kFEQuickFixRowStep), tools::kFEQuickFixBarColour & 0xFFFFFF))
      << std::hex << At(midX, midY + tools::kFEQuickFixRowStep);
  EXPECT_TRUE(Near(At(midX, midY), tools::kFEQuickFixTrayFill & 0xFFFFFF)) << std::hex << At(midX, midY);

  // Short of cash: 809, nothing repaired, the switches stay.
  SetCash(164 + 606 - 1);
  Run("QUICKFIX");
  Frames(2);
  EXPECT_TRUE(MessageShown(kQuickFixNoCashText));
  EXPECT_EQ(PlayerInfo_GetCash(), 769);
  EXPECT_FLOAT_EQ(Fitted(car, kBrakes)->wear, 10.0f);
  EXPECT_TRUE(toggle("QUICKFIX.BRAKES")->IsTrue());
  CloseDialogs();

  SetCash(1000);
  Run("QUICKFIX");
  Frames(1);
  EXPECT_EQ(PlayerInfo_GetCash(), 1000 - 164 - 606);
  EXPECT_FLOAT_EQ(Fitted(car, kBrakes)->wear, 0.0f);
  EXPECT_FLOAT_EQ(Fitted(car, kGearBox)->wear, 0.0f);
  EXPECT_FALSE(toggle("QUICKFIX.BRAKES")->IsTrue());
  // Repaired: now locked too.
  EXPECT_TRUE(toggle("QUICKFIX.BRAKES")->Toggle());

  // OVERALL switches the others off at the next frame.
  FittedMut(car, kTyres)->wear = 5;
  Frames(1);
  toggle("QUICKFIX.TIRES")->Toggle();
  toggle("QUICKFIX.OVERALL")->Toggle();
  ASSERT_TRUE(toggle("QUICKFIX.TIRES")->IsTrue());
  Frames(1);
  EXPECT_FALSE(toggle("QUICKFIX.TIRES")->IsTrue());
  EXPECT_TRUE(toggle("QUICKFIX.OVERALL")->IsTrue());
  EXPECT_TRUE(Control("ID_BARTIRES")->IsHidden());
  EXPECT_FALSE(Control("ID_BAROVERALL")->IsHidden());
}

// The career hub's quick fix ("tournyfix", the hub's command screen) keeps
// its switches, bars and Repair button up to date every frame as the
// garage's does: a group without wear locked, a bar only under a switch
// that is on, Repair only while one is, OVERALL switching the others off.
class HubQuickFixTest : public PartsScreensTest {
 protected:
  HubQuickFixTest() : PartsScreensTest(kFEPageCareer) {}
};

TEST_F(HubQuickFixTest, TheHubsQuickFixFollowsItsSwitchesEveryFrame) {
  GiveCars(1);
  FittedMut(Car(), kBrakes)->wear = 10;
  Open("tournyfix");
  ASSERT_NE(app_.GetCommandScreen(), nullptr);
  ASSERT_STREQ(app_.GetCommandScreen()->GetScreenId(), "ID_TOURNYSCREEN");
  auto toggle = [](const char* name) { return AccessorRegistry_FindAs<FEBoolAccessor>(name); };
  Run("GOTOQUICKFIX");
  Frames(1);
  EXPECT_TRUE(Control("ID_QUICKFIXBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_BARBRAKES")->IsHidden());
  EXPECT_TRUE(toggle("QUICKFIX.ENGINE")->Toggle()) << "no wear: locked";
  EXPECT_FALSE(toggle("QUICKFIX.ENGINE")->IsTrue());
  toggle("QUICKFIX.BRAKES")->Toggle();
  Frames(1);
  ASSERT_TRUE(toggle("QUICKFIX.BRAKES")->IsTrue());
  EXPECT_FALSE(Control("ID_QUICKFIXBUTTON")->IsDisabled());
  EXPECT_FALSE(Control("ID_BARBRAKES")->IsHidden());
  EXPECT_TRUE(Control("ID_BARENGINE")->IsHidden());
  toggle("QUICKFIX.OVERALL")->Toggle();
  Frames(1);
  EXPECT_FALSE(toggle("QUICKFIX.BRAKES")->IsTrue());
  EXPECT_TRUE(Control("ID_BARBRAKES")->IsHidden());
  EXPECT_FALSE(Control("ID_BAROVERALL")->IsHidden());
}

// The parts list: heading rows open their sections; a market part goes into
// the basket and cannot be chosen again; the basket buys (its price from the
// cash), refuses a basket the cash does not cover (810) and takes one that
// sells more than it buys with no cash at all.
TEST_F(PartsScreensTest, BasketBuysSellsAndChecksTheCash) {
  GiveCars(1);
  Open("buyparts");
  auto* parts = AccessorRegistry_FindAs<FEPartsAllPartsAccessor>("Parts.AllParts");
  auto* basket = AccessorRegistry_FindAs<FEPartsShoppingBasket>("Parts.ShoppingList");
  ASSERT_NE(parts, nullptr);
  ASSERT_NE(basket, nullptr);
  EXPECT_EQ(parts->GetCount(), 2);
  // The car takes 100..106; in 1950 the wing (1952) and the body are not
  // offered.  Part order: type, then price: 106 (1000), 100 (2500), 101,
  // 102, 103.
  parts->SetIndex(0);
  EXPECT_FALSE(parts->IsSet());
  ASSERT_EQ(parts->GetCount(), 7);
  const int16_t order[] = {kEngine, kTurbo, kBrakes, kGearBox, kTyres};
  for (int32_t i = 0; i < 5; ++i) {
    parts->SetIndex(1 + i);
    bool market = false;
    const Parts_tCarParts* p = parts->GetSelectedPart(&market);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->number, order[i]);
    EXPECT_TRUE(market);
  }
  Frames(20);
  // Heading 2 stands below heading 1 (14), two engines (27 + 14) and the
  // brakes, gear box and tyres under their own category headings (27 each).
  SaveFrame("buyparts-open.tga");
  const int32_t listTop = tools::kFEPartsUpperY + tools::kFEPartsListHeader;
  const int32_t probeX = tools::kFEPartsListX + 250;  // right of the heading text
  EXPECT_TRUE(Near(At(probeX, listTop + 136 + 6), 0xBC0000)) << std::hex << At(probeX, listTop + 136 + 6);
  EXPECT_FALSE(Near(At(probeX, listTop + 136 - 4), 0xBC0000)) << std::hex << At(probeX, listTop + 136 - 4);

  parts->SetIndex(2);  // the turbo
  Frames(1);
  EXPECT_FALSE(Control("ID_BUYPARTBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_SELLPARTBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_PURCHASEPART")->IsDisabled());
  Run("BUYPARTCALLBACK");
  Frames(1);
  EXPECT_FALSE(parts->IsSet());
  ASSERT_EQ(basket->GetCount(), 1);
  EXPECT_EQ(basket->GetFieldNumber("TOTAL"), -kTurboPrice);
  EXPECT_STREQ(basket->GetField("TOTAL"), "-2500");
  EXPECT_FALSE(Control("ID_PURCHASEPART")->IsDisabled());
  // In the basket: it cannot be chosen again.
  parts->SetIndex(2);
  EXPECT_FALSE(parts->IsSet());
  SaveFrame("buyparts-basket.tga");
  EXPECT_TRUE(Near(Face("ID_PURCHASEPART"), kFace)) << std::hex << Face("ID_PURCHASEPART");
  EXPECT_TRUE(Near(Face("ID_SELLPARTBUTTON"), kDimFace)) << std::hex << Face("ID_SELLPARTBUTTON");

  // Short of cash: 810, nothing bought, the basket stays.
  SetCash(int32_t(kTurboPrice - 1));
  Run("PURCHASECALLBACK");
  Frames(2);
  EXPECT_TRUE(MessageShown(kPartsNoCashText));
  EXPECT_TRUE(PartsMarket_Stock().empty());
  EXPECT_EQ(basket->GetCount(), 1);
  CloseDialogs();

  SetCash(int32_t(kTurboPrice));
  Run("PURCHASECALLBACK");
  Frames(1);
  EXPECT_EQ(PlayerInfo_GetCash(), 0);
  ASSERT_EQ(PartsMarket_Stock().size(), 1u);
  EXPECT_EQ(PartsMarket_Stock()[0]->number, kTurbo);
  EXPECT_EQ(basket->GetCount(), 0);

  // Sell the new turbo (80%: 2000) and buy tyres (400) with no cash.
  parts->SetIndex(6);  // heading 2 opens the stock
  ASSERT_EQ(parts->GetCount(), 8);
  parts->SetIndex(7);
  bool market = true;
  ASSERT_EQ(parts->GetSelectedPart(&market), PartsMarket_Stock()[0].get());
  EXPECT_FALSE(market);
  Frames(1);
  EXPECT_FALSE(Control("ID_SELLPARTBUTTON")->IsDisabled());
  EXPECT_TRUE(Control("ID_BUYPARTBUTTON")->IsDisabled());
  Run("SELLPARTCALLBACK");
  parts->SetIndex(7);
  EXPECT_FALSE(parts->IsSet());
  parts->SetIndex(5);
  Run("BUYPARTCALLBACK");
  ASSERT_EQ(basket->GetCount(), 2);
  EXPECT_EQ(basket->GetFieldNumber("TOTAL"), 2000 - kTyresPrice);
  Frames(1);
  SaveFrame("buyparts-sale.tga");
  Run("PURCHASECALLBACK");
  Frames(2);
  EXPECT_EQ(OpenDialog(), nullptr);
  EXPECT_EQ(PlayerInfo_GetCash(), 2000 - kTyresPrice);
  ASSERT_EQ(PartsMarket_Stock().size(), 1u);
  EXPECT_EQ(PartsMarket_Stock()[0]->number, kTyres);
}

// A price reads whole whether or not the parts list scrolls: the engine's
// 1000 spans as many columns once the opened stock makes the list scroll
// (its slider then takes the list's right 16 pixels) as before, and no
// digit stands under the slider.
TEST_F(PartsScreensTest, PricesStayWholeBesideTheSlider) {
  GiveCars(1);
  SetCash(100000);
  Open("buyparts");
  auto* parts = AccessorRegistry_FindAs<FEPartsAllPartsAccessor>("Parts.AllParts");
  auto* list = dynamic_cast<FEComboBox*>(Control("ID_PARTSLIST"));
  ASSERT_NE(parts, nullptr);
  ASSERT_NE(list, nullptr);
  parts->SetIndex(0);  // heading 1 opens the market
  parts->SetIndex(2);  // the turbo, bought into the stock
  Run("BUYPARTCALLBACK");
  Run("PURCHASECALLBACK");
  ASSERT_EQ(PartsMarket_Stock().size(), 1u);
  Frames(4);
  const FERT::Rect r = list->GetBounds();
  const int32_t listTop = tools::kFEPartsUpperY + tools::kFEPartsListHeader;
  // The columns of the engine's row (its price 1000) left of `end` that
  // differ from the list's fill, right of its name.
  auto priceSpan = [&](int32_t end, int32_t* right) {
    CapturePage(app_.GetTopScreen());
    const uint32_t fill = At(r.left + 250, listTop + 27 + 13);
    int32_t first = -1, last = -1;
    for (int32_t x = r.left + 200; x < end; ++x)
      for (int32_t y = listTop + 27 + 1; y < listTop + 27 + 12; ++y)
        if (!Near(At(x, y), fill & 0xFFFFFF, 60)) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    *right = last;
    return last < 0 ? 0 : last - first + 1;
  };
  ASSERT_EQ(parts->GetCount(), 7);
  ASSERT_FALSE(list->IsScrolling());
  int32_t right = 0;
  const int32_t whole = priceSpan(r.right - 2, &right);
  EXPECT_GT(whole, 15);
  parts->SetIndex(6);  // heading 2 opens the stock
  ASSERT_EQ(parts->GetCount(), 8);
  Frames(4);
  ASSERT_TRUE(list->IsScrolling());
  SaveFrame("buyparts-scrolling.tga");
  // The rows end where the slider starts.
  EXPECT_NEAR(priceSpan(r.right - tools::kFEPartsSliderW, &right), whole, 1);
  EXPECT_LE(right, r.right - tools::kFEPartsSliderW - 2);
}

// A buying and a selling entry of equal parts: the buying one first, the
// selling one after, whatever the order they came in.
TEST_F(PartsScreensTest, BasketListsBuyingBeforeSellingOfEqualParts) {
  GiveCars(1);
  const Parts_tCarParts* row = CarParts_FindPart(kBrakes);
  ASSERT_NE(row, nullptr);
  Parts_Buy(*row, 1950, nullptr);
  FEPartsShoppingBasket basket("Test.Basket");
  basket.AddItem(PartsMarket_Stock()[0].get(), false, nullptr);
  basket.AddItem(CarParts_FindPart(kTyres), true, nullptr);
  basket.AddItem(row, true, nullptr);
  ASSERT_EQ(basket.GetCount(), 3);
  EXPECT_EQ(basket.Entries()[0].part, row);
  EXPECT_TRUE(basket.Entries()[0].buying);
  EXPECT_EQ(basket.Entries()[1].part, PartsMarket_Stock()[0].get());
  EXPECT_EQ(basket.Entries()[2].part->number, kTyres);
  // A stock part that leaves the stock leaves the basket with it.
  Parts_Sell(PartsMarket_Stock()[0].get(), 1950, nullptr);
  EXPECT_EQ(basket.GetCount(), 2);
}

// The repair screen: a part without wear cannot be chosen; a worn one goes
// into the repair list and then cannot be chosen again; the cash check
// (810); replacing the body part clears the car's ten damage zones.
TEST_F(PartsScreensTest, RepairListAndTheBodyPart) {
  GiveCars(1);
  FEPlayerCar* car = Car();
  Parts_tCarParts* body = car->FindBodyPart();
  ASSERT_NE(body, nullptr);
  body->wear = 30;                      // replace: 1500 x 1.03 = 1545 - (100 - 80) x 1545 / 100 = 1236
  FittedMut(car, kGearBox)->wear = 25;  // repair: 50 x 1212 / 100 = 606
  for (float& d : car->damage) d = 40;
  Open("advrepair");
  auto* damage = AccessorRegistry_FindAs<FEPartsDamageRepairAccessor>("Parts.OwnedDamageRepairList");
  auto* list = AccessorRegistry_FindAs<FEPartsDamageRepairShoppingList>("Parts.RepairShoppingList");
  ASSERT_NE(damage, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(damage->GetCount(), int32_t(car->GetParts().size()));
  auto indexOf = [&](const Parts_tCarParts* p) {
    for (size_t i = 0; i < car->GetParts().size(); ++i)
      if (car->GetParts()[i].get() == p) return int32_t(i);
    return -1;
  };
  damage->SetIndex(indexOf(Fitted(car, kBrakes)));  // no wear
  EXPECT_FALSE(damage->IsSet());
  Frames(1);
  EXPECT_TRUE(Control("ID_FIXPART")->IsDisabled());
  damage->SetIndex(indexOf(Fitted(car, kGearBox)));
  ASSERT_EQ(damage->GetSelectedPart(), Fitted(car, kGearBox));
  Frames(1);
  EXPECT_FALSE(Control("ID_FIXPART")->IsDisabled());
  Run("fixpart");
  damage->SetIndex(indexOf(body));
  Run("replacepart");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetFieldNumber("TOTAL"), 606 + 1236);
  damage->SetIndex(indexOf(body));
  EXPECT_FALSE(damage->IsSet());
  Frames(1);
  SaveFrame("advrepair.tga");

  SetCash(606 + 1236 - 1);
  Run("acceptlist");
  Frames(2);
  EXPECT_TRUE(MessageShown(kPartsNoCashText));
  EXPECT_FLOAT_EQ(body->wear, 30.0f);
  EXPECT_FLOAT_EQ(car->damage[9], 40.0f);
  CloseDialogs();

  SetCash(2000);
  Run("acceptlist");
  Frames(1);
  EXPECT_EQ(PlayerInfo_GetCash(), 2000 - 606 - 1236);
  EXPECT_FLOAT_EQ(body->wear, 0.0f);
  EXPECT_FLOAT_EQ(Fitted(car, kGearBox)->wear, 0.0f);
  for (float d : car->damage) EXPECT_FLOAT_EQ(d, 0.0f);
  EXPECT_EQ(list->GetCount(), 0);
}

// The basket and the repair list serve one car: made again for the same car
// the purchase screen keeps its basket, for another car it empties it.
TEST_F(PartsScreensTest, AnotherCarEmptiesTheBasket) {
  GiveCars(2);
  auto* basket = AccessorRegistry_FindAs<FEPartsShoppingBasket>("Parts.ShoppingList");
  Open("buyparts");
  basket->AddItem(CarParts_FindPart(kTyres), true, nullptr);
  Open("garage");
  Open("buyparts");
  EXPECT_EQ(basket->GetCount(), 1);
  Owned()->SetIndex(1);
  Open("garage");
  Open("buyparts");
  EXPECT_EQ(basket->GetCount(), 0);
}

// The set-up inventory after the set-up screen's INSTALLPART and
// UNINSTALLPART steps (Parts_Install / Parts_Uninstall, then Rebuild): the
// fitted parts without the body, then the stock parts the car takes.
TEST_F(PartsScreensTest, InventoryFollowsInstallAndUninstall) {
  GiveCars(1);
  FEPlayerCar* car = Car();
  auto* inventory = AccessorRegistry_FindAs<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
  ASSERT_NE(inventory, nullptr);
  Parts_Buy(*CarParts_FindPart(kTurbo), 1950, nullptr);
  Parts_Buy(*CarParts_FindPart(kBody), 1950, nullptr);  // never listed
  const Parts_tCarParts* turbo = PartsMarket_Stock()[0].get();
  auto listed = [&] {
    std::vector<std::pair<int16_t, bool>> out;
    for (const auto& e : inventory->Entries()) out.push_back({e.part->number, e.fitted});
    return out;
  };
  inventory->Rebuild(car);
  using V = std::vector<std::pair<int16_t, bool>>;
  EXPECT_EQ(listed(), (V{{kEngine, true}, {kTurbo, false}, {kBrakes, true}, {kGearBox, true}, {kTyres, true}}));
  inventory->SetIndex(1);
  bool fitted = true;
  ASSERT_EQ(inventory->GetSelected(&fitted), turbo);
  EXPECT_FALSE(fitted);

  Parts_Install(turbo, *car);
  inventory->Rebuild(car);
  EXPECT_FALSE(inventory->IsSet());
  EXPECT_EQ(listed(), (V{{kEngine, true}, {kTurbo, true}, {kBrakes, true}, {kGearBox, true}, {kTyres, true}}));
  EXPECT_EQ(Fitted(car, kTurbo), turbo);

  inventory->SetIndex(2);
  ASSERT_EQ(inventory->GetSelected(&fitted)->number, kBrakes);
  Parts_Uninstall(inventory->GetSelected(nullptr), *car);
  inventory->Rebuild(car);
  EXPECT_EQ(listed(), (V{{kEngine, true}, {kTurbo, true}, {kBrakes, false}, {kGearBox, true}, {kTyres, true}}));
  EXPECT_EQ(Fitted(car, kBrakes), nullptr);
}

}  // namespace
