// The car shop's pages and the car set-up page run by the frontend on the
// software driver, on the sample layouts and the reference car's list:
// buying a new and a used car (the price, the refusals for cash and a full
// garage), the used-car lot's panels, the paint shop's car and race number,
// the set-up values with their stored and default set-ups, the parts check
// on leaving and the gear panel of class 504.  Pages are driven by scripted
// clicks and keys; what they show is probed in frames of the page.  With
// QUARRY_SOFT_FRAMES naming a folder the probed frames are saved there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_partslists.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_racelaunch.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_badges.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/controls/fe_shaded_controls.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/common/screens/fe_carsetup_screen.h"
#include "frontend/common/screens/fe_garage.h"
#include "frontend/common/screens/fe_mainmenu.h"
#include "frontend/common/screens/fe_parts_screens.h"
#include "frontend/common/screens/fe_shop_screens.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_stream.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/bytes.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/cheat_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/sav_writer.h"

namespace {

// Read before the driver fixture clears the driver's variables.
const std::string& FramesDir() {
  static const std::string dir = [] {
    const char* d = std::getenv("QUARRY_SOFT_FRAMES");
    return d ? std::string(d) : std::string();
  }();
  return dir;
}
[[maybe_unused]] const bool g_framesDirRead = !FramesDir().empty() || true;

int32_t g_ticks = 1000;
int32_t Ticks() { return g_ticks; }
std::vector<int32_t> g_sounds;
void HearSound(int32_t sample) { g_sounds.push_back(sample); }

// The reference car's colours (tools/lib/list_writer.cpp): scheme 0 red
// with white and black stripes, scheme 1 blue with light grey and dark grey.
constexpr uint32_t kRed = 0xFFC01010u, kBlue = 0xFF1030C0u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF101010u;

FEControl* Child(FERT::Window* w, const char* name) { return FEPage_Child(w, name); }
template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}
FEDialog* TopDialog() {
  const int32_t n = FEDialogs_Count();
  FEDialog* d = n ? FEDialogs_At(n - 1) : nullptr;
  return d && d->IsShown() ? d : nullptr;
}
// The dialog's text as its lines show it.
std::string DialogText(const FEDialog* d) {
  std::string text;
  for (int32_t i = 0; i < d->GetTextBlock().GetLineCount(); ++i) {
    if (i) text += " ";
    text += d->GetTextBlock().GetLine(i);
  }
  return text;
}

// A draw sink in front of the display's that notes each text drawn (and
// where), then passes everything on.
class TextTap : public FEDrawSink {
 public:
  struct Text {
    float x, y;
    std::string text;
  };
  explicit TextTap(FEDrawSink* next) : next_(next) {}
  void SetFontScale(FEFont* f, float x, float y) override { next_->SetFontScale(f, x, y); }
  void MeasureText(FEFont* f, const char* t, float* l, float* tp, float* w, float* h) override {
    next_->MeasureText(f, t, l, tp, w, h);
  }
  void DrawQuads(const float* p, const uint32_t* c, const float* uv, int32_t n, Texture* t, bool o) override {
    next_->DrawQuads(p, c, uv, n, t, o);
  }
  void BeginTexts() override { next_->BeginTexts(); }
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    texts.push_back({x, y, t ? t : ""});
    next_->DrawText(f, x, y, d, c, t);
  }
  void EndTexts() override { next_->EndTexts(); }
  int32_t DepthFunc() override { return next_->DepthFunc(); }
  void SetDepthFunc(int32_t f) override { next_->SetDepthFunc(f); }
  bool ClearDepthWindow() override { return next_->ClearDepthWindow(); }
  void SetColourWrites(bool on) override { next_->SetColourWrites(on); }
  void ScreenSize(float* w, float* h) override { next_->ScreenSize(w, h); }
  std::vector<Text> texts;

 private:
  FEDrawSink* next_;
};

class ShopPageTest : public FEPageTest {
 protected:
  ShopPageTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.drawList = o.heap = false;
    o.folders = FEPage_RunFolders();
    o.folders[kCarDataLists] = "lists/";
    o.folders[kInstallPathShowcase] = "showcase/";
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageMenus | kFEPageShopScreens | kFEPageArt | kFEPageText;
    o.clock = Ticks;
    o.now = &g_ticks;
    o.clearErrors = o.clearWarnings = false;
    return o;
  }
  void StartData() override {
    std::filesystem::create_directories(FEFolder::tmp_ / "lists");
    Write("lists", "vlx5.car", tools::ListWriter_CarBytes({tools::ListWriter_RefCar()}));
    Write("lists", "vlx5.prt", tools::CarPartsBytes(tools::SampleCarParts()));
    CarData_SetFolder(kCarDataLists, "lists/");
    // The last player's profile: no cars, the starting cash, an empty market.
    FEEntry_SetFirstRun(false);
    WriteLastProfile();
    g_sounds.clear();
    FESound_SetListener(&HearSound);
  }
  void StopData() override {
    FESound_SetListener(nullptr);
    CarData_ClearFolders();
    FEEntry_SetFirstRun(true);
  }

  // A Run of the page through the steps, then out of the frontend.
  void Run(const char* page) {
    steps_.push_back([](FEApplication* app) {
      app->LeaveFrontend(false);
      return true;
    });
    RunSteps(page, records_, 0, 4000);
  }
  // The page shown, its command screen made, and a few frames for its
  // updates; null before.
  FEMenu* Shown(FEApplication* app, const char* page) {
    FEMenu* top = app->GetTopScreen();
    const std::string lay = std::string("/") + page + ".lay";
    if (!top || !top->IsShown() || top->GetLayoutName().find(lay) == std::string::npos || !app->GetCommandScreen() ||
        std::strcmp(app->GetCommandScreen()->GetScreenId(), top->GetDataCallBackList().c_str()) != 0)
      return nullptr;
    return Waited(4) ? top : nullptr;
  }
  // Whether this is the `frames`th call since the last that answered true.
  bool Waited(int32_t frames) {
    if (++wait_ < frames) return false;
    wait_ = 0;
    return true;
  }
  // A step that waits `frames` frames.
  void Wait(int32_t frames) {
    steps_.push_back([this, frames](FEApplication*) { return Waited(frames); });
  }
  static void ClickControl(FEApplication* app, const char* name) {
    FEControl* c = Child(app->GetTopScreen(), name);
    ASSERT_NE(c, nullptr) << name;
    const FERT::Rect r = c->GetBounds();
    Click(app, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A click on row `row` of the list box `name`: its rows start under the
  // 20-pixel heading, each as high as its list says.
  static void ClickListRow(FEApplication* app, const char* name, int32_t row) {
    auto* box = dynamic_cast<FEComboBox*>(Child(app->GetTopScreen(), name));
    ASSERT_NE(box, nullptr) << name;
    auto* list = dynamic_cast<FEPositionableAccessor*>(box->GetAccessor());
    ASSERT_NE(list, nullptr) << name;
    ASSERT_LT(row, list->GetCount()) << name;
    const FERT::Rect r = box->GetBounds();
    int32_t y = r.top + 20;
    for (int32_t i = 0; i < row; ++i) y += list->ItemHeight(i);
    Click(app, r.left + 40, y + list->ItemHeight(row) - kPartsRowHeight / 2);
  }
  // The contrast (WCAG) of the Fitted / In stock word of each row of the
  // set-up page's parts list, as the last captured frame shows it: the
  // ground is the commonest pixel of the word's box (the row's highlight or
  // the list behind it), the ink the pixel of the box that stands out from
  // it most.  Also each row's ground.
  struct RowWord {
    uint32_t ground;
    double contrast;
  };
  std::vector<RowWord> InstallWords(FEApplication* app) const {
    std::vector<RowWord> out;
    auto* box = dynamic_cast<FEComboBox*>(Child(app->GetTopScreen(), "ID_INSTALLLIST"));
    FEControl* column = Child(app->GetTopScreen(), "ID_INSTALLYPOS");
    if (!box || !column) return out;
    auto* list = dynamic_cast<FEPositionableAccessor*>(box->GetAccessor());
    const FERT::Rect r = box->GetBounds();
    auto lum = [](uint32_t c) {
      auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * lin((c >> 16 & 255) / 255.0) + 0.7152 * lin((c >> 8 & 255) / 255.0) +
             0.0722 * lin((c & 255) / 255.0);
    };
    int32_t y = r.top + 20;
    for (int32_t i = 0; list && i < list->GetCount(); ++i) {
      y += list->ItemHeight(i);
      const int32_t top = y - kPartsRowHeight, bottom = std::min<int32_t>(y, r.bottom);
      if (bottom - top < kPartsRowHeight) break;  // rows under the list's visible part
      std::map<uint32_t, int32_t> count;
      const int32_t left = column->GetBounds().left + 3, right = std::min<int32_t>(left + 60, r.right - 14);
      for (int32_t py = top + 1; py < bottom - 1; ++py)
        for (int32_t px = left; px < right; ++px) ++count[At(px, py) & 0xFFFFFF];
      uint32_t ground = 0;
      int32_t most = -1;
      for (const auto& [c, n] : count)
        if (n > most) most = n, ground = c;
      double best = 1;
      for (const auto& [c, n] : count) {
        const double a = lum(c), b = lum(ground);
        best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
      }
      out.push_back({ground, best});
    }
    return out;
  }
  static std::string Watched(FEApplication* app, const char* name) {
    auto* watch = dynamic_cast<FEAccessorWatch*>(Child(app->GetTopScreen(), name));
    return watch && watch->WatchedText() ? watch->WatchedText() : "";
  }
  static void ClickDialogButton(FEApplication* app, const FEDialogButton* b) {
    Click(app, b->Left() + FEDialogButton::kWidth / 2, b->Top() + FEDialogButton::kHeight / 2);
  }
  // The page as the application draws it, into px_; saved as a PPM when
  // QUARRY_SOFT_FRAMES names a folder.
  void Capture(FEApplication* app, const char* name) {
    CapturePage(app->GetTopScreen(), 0xFF000000u, 3, true);
    if (!FramesDir().empty()) {
      std::ofstream f(FramesDir() + "/" + name + ".ppm", std::ios::binary);
      f << "P6\n" << W << " " << H << "\n255\n";
      for (uint32_t p : px_) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        f.write(rgb, 3);
      }
    }
  }
  // Capture, noting the texts the frame draws.
  std::vector<TextTap::Text> CaptureTexts(FEApplication* app, const char* name) {
    TextTap tap(FEDraw_Sink());
    FEDraw_SetSink(&tap);
    Capture(app, name);
    FEDraw_SetSink(nullptr);
    return tap.texts;
  }
  // Answers a one-button dialog by its button.
  static void Dismiss(FEApplication* app, FEDialog* d) {
    auto* one = dynamic_cast<FEDialogOneItemNonSelfDeleting*>(d);
    ASSERT_NE(one, nullptr);
    ClickDialogButton(app, one->Button());
  }
  static bool Hidden(FEApplication* app, const char* name) {
    FEControl* c = Child(app->GetTopScreen(), name);
    return !c || c->IsHidden();
  }
  static bool Enabled(FEApplication* app, const char* name) {
    FEControl* c = Child(app->GetTopScreen(), name);
    return c && !c->IsDisabled();
  }
  static const CarListEntry& RefCar() { return *CarList_All().front(); }
  // An owned car of the reference model in scheme `scheme`, decal `decal`.
  static FEPlayerCar* AwardCar(int32_t scheme, int32_t decal) {
    const CarListEntry& e = RefCar();
    PlayerCarChoice c;
    c.exterior = e.exterior[scheme].body;
    c.interior = e.interior[0].colour;
    c.stripe1 = e.exterior[scheme].stripe1;
    c.stripe2 = e.exterior[scheme].stripe2;
    c.package = scheme + 2;
    c.decal = decal;
    EXPECT_TRUE(PlayerInfo_AwardPrizeCar(e.id, c));
    for (const char* list : {"OwnedCars.Car", "zMergedList.Car"})
      if (auto* a = Find<FEPositionableAccessor>(list)) a->Refresh();
    return PlayerInfo_OwnedCars().back().get();
  }

  int32_t wait_ = 0;
  std::vector<uint32_t> records_ = {5, 6, 0};
};

// The dealership sells the chosen model at its dealer price in the chosen
// body colour with the first scheme's stripes and plays sample 11; short of
// the price it shows 802 and takes nothing; with 80 cars, 61.
TEST_F(ShopPageTest, DealershipBuysAtTheDealerPriceAndRefuses) {
  int32_t price = 0;
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "dealership")) return false;
    EXPECT_EQ(CarList_Count(), 1);
    if (CarList_Count() != 1) return true;
    price = FECarList_GetDealerPrice(RefCar(), 1950);
    EXPECT_EQ(price, tools::kListRefCarBasePrice);  // the model's first year: its base price
    PlayerInfo_AddCash(price + 500 - PlayerInfo_GetCash());
    auto* colour = Find<FEPositionableAccessor>("DealerCar.Colour");
    EXPECT_NE(colour, nullptr);
    if (colour) colour->SetIndex(1);  // the blue scheme
    Capture(app, "dealership");
    // The backdrop beside the car row, and the buy button's face.
    const int32_t buyX = 40 + tools::kFEShopDealerButtonStep + tools::kFEShopDealerButtonW / 2;
    EXPECT_FALSE(Near(At(buyX, tools::kFEShopButtonsY + 12), At(560, 200), 8)) << "the buy button draws";
    ClickControl(app, "ID_BUYCARBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication*) {
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
    if (PlayerInfo_OwnedCars().empty()) return true;
    const FEPlayerCar& car = *PlayerInfo_OwnedCars().front();
    EXPECT_EQ(car.exterior, kBlue);
    EXPECT_EQ(car.stripe1, kWhite);  // the first scheme's, not the blue one's
    EXPECT_EQ(car.stripe2, kBlack);
    EXPECT_EQ(car.package, 0);
    EXPECT_EQ(car.raceNumber, -1);
    EXPECT_EQ(car.purchasePrice, price);
    EXPECT_EQ(PlayerInfo_GetCash(), 500);
    EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), kPlayerInfoBuySound), g_sounds.end());
    return true;
  });
  // Short of cash: the dialog, nothing bought.
  steps_.push_back([](FEApplication* app) {
    g_sounds.clear();
    ClickControl(app, "ID_BUYCARBUTTON");
    return true;
  });
  steps_.push_back([](FEApplication* app) {
    FEDialog* d = TopDialog();
    if (!d) return false;
    EXPECT_EQ(DialogText(d), FEStrings_Get(kPlayerInfoNoCashText));
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
    EXPECT_EQ(PlayerInfo_GetCash(), 500);
    EXPECT_EQ(std::find(g_sounds.begin(), g_sounds.end(), kPlayerInfoBuySound), g_sounds.end());
    Dismiss(app, d);
    return true;
  });
  // A full garage: 80 cars (prize cars may pass the limit, purchases not).
  steps_.push_back([](FEApplication* app) {
    if (FEDialogs_AnyOpen()) return false;
    while (PlayerInfo_OwnedCars().size() < kPlayerInfoMaxCars) AwardCar(0, -1);
    PlayerInfo_AddCash(1000000);
    ClickControl(app, "ID_BUYCARBUTTON");
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    FEDialog* d = TopDialog();
    if (!d) return false;
    EXPECT_EQ(DialogText(d), FEStrings_Get(kPlayerInfoGarageFullText));
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), kPlayerInfoMaxCars);
    EXPECT_EQ(PlayerInfo_GetCash(), 1000500);
    Capture(app, "dealership_full");
    Dismiss(app, d);
    return true;
  });
  Run("dealership");
}

// DEALERCARDEC and DEALERCARINC step the dealer list with wrap.
TEST(DealershipCommands, StepTheDealerCarWithWrap) {
  static std::vector<CarListEntry> entries(3);
  static std::vector<const CarListEntry*> list;
  list.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    CarListEntry_Clear(&entries[i]);
    entries[i].id = int16_t(i + 1);
    list.push_back(&entries[i]);
  }
  AccessorRegistry_Create();
  auto* dealer = new FEGenericCarAccessor(
      "DealerCar.Car", 0, [] { return static_cast<const std::vector<const CarListEntry*>*>(&list); }, nullptr, nullptr,
      kFEAccessorLocal);
  dealer->Refresh();
  ASSERT_EQ(dealer->GetCount(), 3);
  {
    FEDealershipCallbackList screen(kFEDealershipId);
    struct Row {
      int32_t from;
      const char* command;
      int32_t to;
    };
    for (const Row r : {Row{2, "DEALERCARINC", 0}, Row{0, "DEALERCARDEC", 2}, Row{1, "DEALERCARINC", 2},
                        Row{1, "DEALERCARDEC", 0}}) {
      dealer->SetIndex(r.from);
      EXPECT_TRUE(screen.RunCommand(r.command));
      EXPECT_EQ(dealer->GetIndex(), r.to) << r.command << " from " << r.from;
    }
  }
  delete dealer;
  AccessorRegistry_Destroy();
}

// The used-car lot: without stock its buttons are off; the panels follow
// the toggles; a bought car is paid at its price and leaves the market.
TEST_F(ShopPageTest, UsedCarBoughtLeavesTheMarket) {
  FEPlayerCar* chosen = nullptr;
  int32_t price = 0;
  std::map<std::string, std::string> panelCondition;  // the damage panel's numbers by their rows' captions
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "usedcars")) return false;
    EXPECT_TRUE(UsedCarMarket_StockList().empty());
    EXPECT_FALSE(Enabled(app, "ID_BUYUSEDBUTTON"));
    EXPECT_FALSE(Enabled(app, "ID_SHOWPARTSBUTTON"));
    EXPECT_FALSE(Enabled(app, "ID_USEDSHOWCASE"));  // no car to show
    EXPECT_FALSE(Hidden(app, "ID_SHOWPARTSBUTTON"));
    EXPECT_TRUE(Hidden(app, "ID_SHOWDAMAGEBUTTON"));
    for (int i = 0; i < 2; ++i) UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(RefCar()));
    auto* used = Find<FEOwnedCarAccessor>("UsedCar.Car");
    EXPECT_NE(used, nullptr);
    if (!used) return true;
    used->Refresh();
    used->SetIndex(1);
    chosen = used->GetSelectedCar();
    price = chosen->price;
    EXPECT_GT(price, 0);
    // Worn parts, their wear not whole (a condition of 81.6 reads 81).
    float wear = 18.4f;
    for (const PartRecord& p : chosen->GetParts()) (p->wear = wear), wear += 11.3f;
    PlayerInfo_AddCash(price + 77 - PlayerInfo_GetCash());
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Waited(3)) return false;
    EXPECT_TRUE(Enabled(app, "ID_BUYUSEDBUTTON"));
    EXPECT_TRUE(Enabled(app, "ID_SHOWPARTSBUTTON"));
    EXPECT_TRUE(Enabled(app, "ID_USEDSHOWCASE"));
    // The damage panel shows at the panels' place.
    const std::vector<TextTap::Text> texts = CaptureTexts(app, "usedcars_damage");
    for (const char* caption : {"Engine", "Brakes", "Gearbox", "Tyres", "Body"}) {
      const auto at = std::find_if(texts.begin(), texts.end(), [&](const TextTap::Text& t) { return t.text == caption; });
      EXPECT_NE(at, texts.end()) << caption << " on the damage panel";
      if (at == texts.end()) continue;
      // The number, drawn before its caption, on the caption's row.
      const auto v = std::find_if(texts.begin(), texts.end(), [&](const TextTap::Text& t) {
        return &t != &*at && std::fabs(t.y - at->y) < 1 && t.x > at->x;
      });
      EXPECT_NE(v, texts.end()) << caption << "'s number on the damage panel";
      if (v != texts.end()) panelCondition[caption] = v->text;
    }
    const int32_t x = tools::kFEShopUsedPanelX + tools::kFEShopUsedPanelW - 20, y = tools::kFEShopUsedPanelY + 190;
    EXPECT_TRUE(Near(At(x, y), tools::kFEShopDamageFill & 0xFFFFFF)) << std::hex << At(x, y);
    ClickControl(app, "ID_SHOWPARTSBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Waited(3)) return false;
    auto* screen = dynamic_cast<FEUsedCarCallbackList*>(app->GetCommandScreen());
    EXPECT_TRUE(screen && screen->ShowingParts());
    EXPECT_TRUE(Hidden(app, "ID_SHOWPARTSBUTTON"));
    EXPECT_FALSE(Hidden(app, "ID_SHOWDAMAGEBUTTON"));
    EXPECT_TRUE(Enabled(app, "ID_SHOWDAMAGEBUTTON"));
    const std::vector<TextTap::Text> texts = CaptureTexts(app, "usedcars_parts");
    const int32_t x = tools::kFEShopUsedPanelX + tools::kFEShopUsedPanelW - 20, y = tools::kFEShopUsedPanelY + 190;
    EXPECT_TRUE(Near(At(x, y), tools::kFEShopPartsFill & 0xFFFFFF)) << std::hex << At(x, y);
    // The chosen car's fitted parts are listed on the panel, the first
    // row's condition at its column.
    EXPECT_FALSE(Hidden(app, "ID_PARTSBOX"));
    auto* box = dynamic_cast<FEComboBox*>(Child(app->GetTopScreen(), "ID_PARTSBOX"));
    auto* parts = box ? dynamic_cast<FEPartsDamageRepairAccessor*>(box->GetAccessor()) : nullptr;
    EXPECT_NE(parts, nullptr) << "the parts box lists the used car's parts";
    if (parts) {
      EXPECT_EQ(parts->Car(), chosen);
      EXPECT_EQ(parts->GetCount(), int32_t(chosen->GetParts().size()));
      EXPECT_GT(parts->GetCount(), 0);
      const auto drawn = [this](int32_t left, int32_t right, int32_t top, int32_t bottom) {
        for (int32_t py = top; py < bottom; ++py)
          for (int32_t px = left; px < right; ++px)
            if (!Near(At(px, py), tools::kFEShopPartsFill & 0xFFFFFF)) return true;
        return false;
      };
      // The first row under its category heading: the name, and the condition
      // right-aligned at the column.
      const int32_t row = tools::kFEShopUsedPartsY + 20 + kPartsCategoryHeadingHeight;
      EXPECT_TRUE(drawn(tools::kFEShopUsedPartsX + 4, tools::kFEShopUsedPartsX + 60, row, row + kPartsRowHeight));
      EXPECT_TRUE(drawn(tools::kFEShopUsedWearX - 24, tools::kFEShopUsedWearX + 3, row, row + kPartsRowHeight));
      // Each part's number in the list is what the damage panel showed on
      // its row (one part a group here; the body is the car's "Body" part):
      // the name, then the number on its row.
      const std::map<int16_t, const char*> groups = {{kPartEngine, "Engine"}, {kPartBrakes, "Brakes"},
                                                     {kPartGearbox, "Gearbox"}, {kPartTyres, "Tyres"}};
      int32_t compared = 0;
      for (int32_t i = 0; i < parts->GetCount(); ++i) {
        const auto g = groups.find(chosen->GetParts()[size_t(i)]->type);
        if (g == groups.end()) continue;
        // (A category heading may carry the same word, on a line of its own.)
        const std::string name = parts->ItemText(i);
        std::string value;
        bool found = false;
        for (auto at = texts.begin(); at != texts.end() && !found; ++at) {
          if (at->text != name) continue;
          const auto v =
              std::find_if(at + 1, texts.end(), [&](const TextTap::Text& t) { return std::fabs(t.y - at->y) < 1; });
          if (v != texts.end()) found = true, value = v->text;
        }
        EXPECT_TRUE(found) << name;
        if (!found) continue;
        EXPECT_EQ(value, panelCondition[g->second]) << name;
        ++compared;
      }
      EXPECT_EQ(compared, 4);
      // The body's row lies below the rows shown: its number as the list
      // writes it is what the condition panel's "Body" showed.
      int32_t bodies = 0;
      for (const PartRecord& part : chosen->GetParts()) {
        if (part->type != kPartBody) continue;
        char listed[16];
        std::snprintf(listed, sizeof listed, "%2.0f", 100.0 - double(Parts_HeldWear(part->wear)));
        EXPECT_EQ(listed, panelCondition["Body"]);
        ++bodies;
      }
      EXPECT_EQ(bodies, 1);
    }
    ClickControl(app, "ID_BUYUSEDBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    EXPECT_EQ(PlayerInfo_GetCash(), 77);
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
    if (PlayerInfo_OwnedCars().empty()) return true;
    EXPECT_EQ(PlayerInfo_OwnedCars().front().get(), chosen);  // the stock car itself
    EXPECT_EQ(chosen->purchasePrice, price);
    const std::vector<FEPlayerCar*> stock = UsedCarMarket_StockList();
    EXPECT_EQ(stock.size(), 1u);
    EXPECT_EQ(std::find(stock.begin(), stock.end(), chosen), stock.end());
    EXPECT_EQ(std::find(UsedCarMarket_List().begin(), UsedCarMarket_List().end(), chosen), UsedCarMarket_List().end());
    EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), kPlayerInfoBuySound), g_sounds.end());
    // The compare page shows the remaining stock car's model beside the
    // chosen one ("GenericCar2.Car"): the reference car's ratings twice.
    ClickControl(app, "ID_COMPAREBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "carcompare")) return false;
    EXPECT_EQ(CarCompare_GetSource(), Find<FECarAccessor>("UsedCar.Car"));
    auto* data = Find<FEAccessor>("CarCompare.Data");
    EXPECT_NE(data, nullptr);
    if (data) {
      EXPECT_STREQ(data->GetField("0CarCompareCar1"), "70");
      EXPECT_STREQ(data->GetField("4CarCompareCar1"), "45");
    }
    Capture(app, "carcompare");
    // The rating bars fill to the ratings their watches show as digits:
    // the chosen car's are the reference car's 70, 55, 60, 80, 45 (a pixel
    // 5 short of the rating is the bar's, one 5 past it the backdrop); the
    // car compared with has none chosen here, its bars are empty.
    const int32_t rated[] = {70, 55, 60, 80, 45};
    for (int32_t d = 0; d < 5; ++d) {
      for (const auto& [car, x0] : {std::pair{1, tools::kFEShopRatingBar1X}, std::pair{2, tools::kFEShopRatingBar2X}}) {
        const std::string name = "ID_RATINGBAR" + std::to_string(d) + "_CAR" + std::to_string(car);
        auto* bar = dynamic_cast<FEGouraudIndicatorBar*>(Child(app->GetTopScreen(), name.c_str()));
        EXPECT_NE(bar, nullptr) << name;
        if (!bar || !data) continue;
        const std::string field = std::to_string(d) + "CarCompareCar" + std::to_string(car);
        const int32_t shown = std::atoi(data->GetField(field.c_str()));
        if (car == 1) { EXPECT_EQ(shown, rated[d]); }
        EXPECT_EQ(bar->Value(), shown) << name;
        const int32_t y = tools::kFEShopRatingY + tools::kFEShopRatingStep * d + 3 + tools::kFEShopRatingBarH / 2;
        const uint32_t in = At(x0 + shown - 5, y), out = At(x0 + shown + 5, y);
        if (shown > 5) { EXPECT_FALSE(Near(in, out, 40)) << name << std::hex << " " << in << " " << out; }
      }
    }
    return true;
  });
  Run("usedcars");
}

// Every compare and showcase command has a button on a page: the set-up
// page's chosen car (the merged list), the model of its Colour page (the
// generic list), the garage's car, the dealer's car and the used car.  A
// click makes the button's list the compare source and goes to the compare
// page or the showcase, which then has the car's sheet loaded (a compare
// loads none).
TEST_F(ShopPageTest, EveryCompareAndShowcaseButtonShowsItsPagesCar) {
  const std::string root = FEFolder::tmp_.str();
  ASSERT_TRUE(tools::FECareer_WriteSampleFiles(root));
  ASSERT_TRUE(tools::FECarScreensParts_WriteSampleFiles(root));
  struct Row {
    const char* page;
    const char* button;
    const char* source;
    const char* shows;
  };
  static const Row kRows[] = {
      {"gamesetup", "ID_SETUPCOMPARE", "zMergedList.Car", "carcompare"},
      {"gamesetup", "ID_SETUPSHOWCASE", "zMergedList.Car", "showcase"},
      {"carcolour", "ID_GENERICCOMPARE", "GenericCar.Car", "carcompare"},
      {"carcolour", "ID_GENERICSHOWCASE", "GenericCar.Car", "showcase"},
      {"garage", "ID_GARAGECOMPARE", "OwnedCars.Car", "carcompare"},
      {"garage", "ID_GARAGESHOWCASE", "OwnedCars.Car", "showcase"},
      {"dealership", "ID_COMPAREBUTTON", "DealerCar.Car", "carcompare"},
      {"dealership", "ID_SHOWCASEBUTTON", "DealerCar.Car", "showcase"},
      {"usedcars", "ID_COMPAREBUTTON", "UsedCar.Car", "carcompare"},
      {"usedcars", "ID_USEDSHOWCASE", "UsedCar.Car", "showcase"},
  };
  // A car of the player's and one on the used-car lot, so each list has
  // its car chosen.
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "gamesetup")) return false;
    AwardCar(0, -1);
    UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(RefCar()));
    if (auto* used = Find<FEPositionableAccessor>("UsedCar.Car")) used->Refresh();
    return true;
  });
  for (const Row& row : kRows) {
    steps_.push_back([&row](FEApplication* app) {
      app->GoToScreen(row.page, 0, true);
      return true;
    });
    steps_.push_back([this, &row](FEApplication* app) {
      // Clicked once nothing fades, as a player would.
      if (!Shown(app, row.page) || (app->GetBackdrop() && app->GetBackdrop()->IsFading())) return false;
      CarCompare_SetSource(nullptr);
      Showcase_Free();
      EXPECT_TRUE(Enabled(app, row.button)) << row.page << " " << row.button;
      ClickControl(app, row.button);
      return true;
    });
    steps_.push_back([this, &row](FEApplication* app) {
      if (!Shown(app, row.shows)) return false;
      auto* source = Find<FECarAccessor>(row.source);
      EXPECT_NE(source, nullptr) << row.source;
      EXPECT_EQ(CarCompare_GetSource(), source) << row.page << " " << row.button;
      EXPECT_NE(source ? source->GetSelectedModel() : nullptr, nullptr) << row.source;
      const bool showcase = std::string(row.shows) == "showcase";
      EXPECT_EQ(Showcase_SheetPath().find(tools::ListWriter_RefCar().showcaseSheet) != std::string::npos, showcase)
          << row.page << " " << row.button << ": " << Showcase_SheetPath();
      if (std::string(row.page) == "garage") Capture(app, (std::string("from-garage-") + row.shows).c_str());
      return true;
    });
  }
  Run("gamesetup");
}

// The garage's cheat commands are on its tricks page, which the garage
// offers once a cheat code was typed as a new profile's name: cash, a
// used-car market step, and the year buttons, which make the car lists
// again (the shop's choices start over at the first car; the year stands).
TEST_F(ShopPageTest, AnyCheatCodeOpensTheGarageTricksAndTheirButtonsRunTheCheats) {
  const std::string root = FEFolder::tmp_.str();
  ASSERT_TRUE(tools::FECarScreensParts_WriteSampleFiles(root));
  // The model as the sample data has it (old enough for the used-car
  // market), its pack installed: the market stocks installed models.
  CarListEntry model = tools::ListWriter_RefCar();
  model.firstYear = tools::kListSampleRefCarFirstYear;
  Write("lists", "vlx5.car", tools::ListWriter_CarBytes({model}));
  std::filesystem::create_directories(FEFolder::tmp_ / "cars");
  Write("cars", std::string(tools::ListWriter_RefCar().modelCode) + ".crp", {0});
  CarData_SetFolder(kCarDataCars, "cars/");
  FECheatCodes_Reset();
  int64_t cash = 0;
  int32_t restocks = 0;
  // A page shown with nothing fading, as a player would click it.
  auto quiet = [this](FEApplication* app, const char* page) {
    return Shown(app, page) && !(app->GetBackdrop() && app->GetBackdrop()->IsFading());
  };
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "garage")) return false;
    AwardCar(0, -1);
    EXPECT_TRUE(Hidden(app, "ID_CHEATSBUTTON")) << "no cheat code yet";
    app->GoToScreen("mainmenu", 0, true);
    return true;
  });
  steps_.push_back([quiet](FEApplication* app) {
    if (!quiet(app, "mainmenu")) return false;
    ClickControl(app, "ID_PROFILEBUTTON");
    return true;
  });
  // The credits' cheat: it changes no race.
  steps_.push_back([this, quiet](FEApplication* app) {
    if (!quiet(app, "selectname")) return false;
    const tools::PlainCheatCode code = tools::CheatWriter_PlainCodes()[3];
    EXPECT_EQ(code.bit, kCheatCreditsLine);
    Find<FEStringAccessor>("UserList.NameInput")->AppendText(code.text);
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if (!Waited(2)) return false;
    ClickControl(app, "ID_CREATEPLAYEROKBUTTON");
    return true;
  });
  steps_.push_back([](FEApplication* app) {
    if (!FECheatCodes_AnyActive()) return false;
    app->GoBack(-1);  // the name page's layer closed
    return true;
  });
  steps_.push_back([quiet](FEApplication* app) {
    if (!quiet(app, "mainmenu")) return false;
    app->GoToScreen("garage", 0, true);
    return true;
  });
  steps_.push_back([this, quiet](FEApplication* app) {
    if (!quiet(app, "garage")) return false;
    EXPECT_FALSE(Hidden(app, "ID_CHEATSBUTTON"));
    Capture(app, "garage-tricks");
    ClickControl(app, "ID_CHEATSBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!quiet(app, "garagecheats")) return false;
    EXPECT_TRUE(UsedCarMarket_StockList().empty());
    cash = PlayerInfo_GetCash();
    ClickControl(app, "ID_CHEATCASH");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (PlayerInfo_GetCash() == cash) return false;
    EXPECT_EQ(PlayerInfo_GetCash(), cash + kGarageCheatCash);
    const std::string shown = Find<FEAccessor>("Tournament.Data")->GetField("CASH");
    EXPECT_EQ(shown, FEText_FormatGroupedNumber(int32_t(cash + kGarageCheatCash)));
    EXPECT_TRUE(UsedCarMarket_StockList().empty()) << "the lot fills only with market steps";
    ClickControl(app, "ID_USEDCARREFRESH");
    return true;
  });
  // Each click one market step: the lot fills within a few.
  steps_.push_back([&](FEApplication* app) {
    if (!Waited(3)) return false;
    ++restocks;
    if (UsedCarMarket_StockList().size() >= 2 || restocks >= 40) return true;
    ClickControl(app, "ID_USEDCARREFRESH");
    return false;
  });
  for (const char* year : {"ID_JUMPBACKAYEAR", "ID_JUMPFWDAYEAR"}) {
    steps_.push_back([this, year, &restocks](FEApplication* app) {
      if (!Waited(3)) return false;
      auto* used = Find<FEPositionableAccessor>("UsedCar.Car");
      EXPECT_GE(used->GetCount(), 2) << "after " << restocks << " market steps";
      used->SetIndex(1);
      ClickControl(app, year);
      return true;
    });
    steps_.push_back([this, year](FEApplication*) {
      if (!Waited(3)) return false;
      EXPECT_EQ(Find<FEPositionableAccessor>("UsedCar.Car")->GetIndex(), 0) << year;
      EXPECT_EQ(Career_GetYear(), 1950) << year;
      return true;
    });
  }
  steps_.push_back([this](FEApplication* app) {
    Capture(app, "garagecheats");
    return true;
  });
  Run("garage");
  FECheatCodes_Reset();
}

// The paint shop reads a newly chosen car into its controls before it
// writes them back, so choosing a car never paints it with the last one's
// colours; the race number typed: "12" is 12, nothing is -1.
TEST_F(ShopPageTest, PaintShopReadsTheChosenCarAndTakesTheRaceNumber) {
  FEPlayerCar* red = nullptr;
  FEPlayerCar* blue = nullptr;
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "paintshop")) return false;
    red = AwardCar(0, 7);
    blue = AwardCar(1, 33);
    Find<FEPositionableAccessor>("OwnedCars.Car")->SetIndex(0);
    return true;
  });
  Wait(3);
  steps_.push_back([&](FEApplication* app) {
    FEPlayerCar* first = Find<FEOwnedCarAccessor>("OwnedCars.Car")->GetSelectedCar();
    FEPlayerCar* other = first == red ? blue : red;
    EXPECT_EQ(Find<FEColourAccessor>("OwnedCar.ExtColour")->GetCurrentColour(), first->exterior);
    EXPECT_EQ(Find<FEIntAccessor>("OwnedCar.DecalNum")->GetValue(), first->raceNumber);
    EXPECT_NE(Child(app->GetTopScreen(), "ID_PAINTCAR3D"), nullptr);  // the car in its paint
    Capture(app, "paintshop");
    Find<FEPositionableAccessor>("OwnedCars.Car")->SetIndex(1);
    EXPECT_EQ(Find<FEOwnedCarAccessor>("OwnedCars.Car")->GetSelectedCar(), other);
    return true;
  });
  Wait(3);
  steps_.push_back([&](FEApplication* app) {
    // Both cars keep their own paint; the controls show the second.
    EXPECT_EQ(red->exterior, kRed);
    EXPECT_EQ(red->stripe1, kWhite);
    EXPECT_EQ(red->raceNumber, 7);
    EXPECT_EQ(red->package, 2);
    EXPECT_EQ(blue->exterior, kBlue);
    EXPECT_EQ(blue->raceNumber, 33);
    EXPECT_EQ(blue->package, 3);
    FEPlayerCar* shown = Find<FEOwnedCarAccessor>("OwnedCars.Car")->GetSelectedCar();
    EXPECT_EQ(Find<FEColourAccessor>("OwnedCar.ExtColour")->GetCurrentColour(), shown->exterior);
    EXPECT_EQ(Find<FEColourAccessor>("OwnedCar.S1Colour")->GetCurrentColour(), shown->stripe1);
    EXPECT_EQ(Find<FEPositionableAccessor>("OwnedCar.PackageNum")->GetIndex(), shown->package);
    // A control's change reaches the car at once.
    Find<FEColourAccessor>("OwnedCar.S2Colour")->SetCurrentColour(0xFF00FF00u);
    ClickControl(app, "ID_CHANGEDECAL");
    return true;
  });
  struct Typed {
    std::vector<int32_t> keys;
    int32_t raceNumber;
  };
  for (const Typed& t : {Typed{{'1', '2'}, 12}, Typed{{}, -1}}) {
    steps_.push_back([t](FEApplication* app) {
      FEDialog* d = TopDialog();
      if (!d) return false;
      EXPECT_NE(DialogText(d).find(FEStrings_Get(kFEPaintShopDecalText)), std::string::npos);
      for (int32_t k : t.keys) app->GetPump()->Post(new FERT::KeyPressEvent(k));
      app->GetPump()->Post(new FERT::KeyPressEvent(13));
      return true;
    });
    steps_.push_back([&, t](FEApplication* app) {
      if (FEDialogs_AnyOpen() || ++wait_ < 3) return false;
      wait_ = 0;
      FEPlayerCar* shown = Find<FEOwnedCarAccessor>("OwnedCars.Car")->GetSelectedCar();
      EXPECT_EQ(shown->raceNumber, t.raceNumber);
      EXPECT_EQ(shown->stripe2, 0xFF00FF00u);
      // The page shows the number, or says there is none (never nothing).
      auto* decal = dynamic_cast<FEAccessorWatch*>(app->GetTopScreen()->GetChildAt(app->GetTopScreen()->FindChild("ID_DECAL")));
      EXPECT_STREQ(decal ? decal->WatchedText() : "", t.raceNumber == 12 ? "12" : "None");
      if (t.raceNumber == 12) {
        FEDialog* d = dynamic_cast<FEPaintShopCBL*>(app->GetCommandScreen())->DecalQuestion();
        Capture(app, "paintshop_decal");
        EXPECT_NE(d, nullptr);
        ClickControl(app, "ID_CHANGEDECAL");
      }
      return true;
    });
  }
  Run("paintshop");
}

// The race set-up's Colour button (shown for a car the player does not
// own) opens a page whose colour box lists that model's colours above the
// custom entry, and the car turns there; the paint shop shows its car too.
TEST_F(ShopPageTest, SetupColourListsTheChosenModelsColoursAndShowsTheCar) {
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "gamesetup")) return false;
    EXPECT_FALSE(Hidden(app, "ID_MERGEDLISTCOLOR"));  // no owned car: the model's colour
    ClickControl(app, "ID_MERGEDLISTCOLOR");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "carcolour")) return false;
    auto* box = dynamic_cast<FEAccessorWatch*>(Child(app->GetTopScreen(), "ID_CARCOLOUR"));
    auto* colours = box ? dynamic_cast<FEColourAccessor*>(box->GetAccessor()) : nullptr;
    EXPECT_NE(colours, nullptr);
    if (colours) {
      // The reference model's two schemes, then the custom entry.
      EXPECT_EQ(colours->GetCount(), 3);
      EXPECT_EQ(colours->ItemColour(0), kRed);
      EXPECT_EQ(colours->ItemColour(1), kBlue);
      EXPECT_TRUE(colours->IsSeparator(2));
    }
    EXPECT_NE(Child(app->GetTopScreen(), "ID_CAR3D"), nullptr);
    ClickControl(app, "ID_CARCOLOUR");
    return true;
  });
  Wait(3);
  steps_.push_back([&](FEApplication* app) {
    Capture(app, "carcolour_open");
    return true;
  });
  Run("gamesetup");
}

TEST(PaintShopDecal, TypedTextToRaceNumber) {
  const struct {
    const char* text;
    int32_t number;
  } rows[] = {{"12", 12}, {"", -1}, {nullptr, -1}, {"7", 7}, {"0x1F", 31}, {"0", 0}};
  for (const auto& r : rows) EXPECT_EQ(FEPaintShop_DecalFromText(r.text), r.number) << (r.text ? r.text : "null");
}

// The set-up page over an owned car of the career: the values edited, loaded
// back, saved and reset; leaving without an engine is refused with the
// missing-parts message; a car of class 504 opens the gear panel, another
// class never does.
TEST_F(ShopPageTest, CarSetupStoredAndDefaultValuesAndTheGearPanel) {
  for (const int32_t carClass : {kFECarSetupGearPanelClass, 1}) {
    SCOPED_TRACE(carClass);
    steps_.clear();
    next_ = 0;
    frames_ = wait_ = 0;
    WriteLastProfile();
    FEPlayerCar* car = nullptr;
    steps_.push_back([&, carClass](FEApplication* app) {
      if (!Shown(app, "dealership")) return false;
      Find<FEPositionableAccessor>("Game.GameType")->SetIndex(kGameTypeCareer);
      car = AwardCar(0, 5);
      car->model.carClass = carClass;
      Find<FEPositionableAccessor>("OwnedCars.Car")->SetIndex(0);
      app->GoToScreen("carsetup", 0, true);
      return true;
    });
    steps_.push_back([&, carClass](FEApplication* app) {
      if (!Shown(app, "carsetup")) return false;
      auto* screen = dynamic_cast<FECarSetupCallbackList*>(app->GetCommandScreen());
      EXPECT_NE(screen, nullptr);
      if (!screen) return true;
      EXPECT_EQ(screen->Car(), car);
      FEPanel* gears = dynamic_cast<FEPanel*>(Child(app->GetTopScreen(), "ID_GEARRATIOPANEL"));
      EXPECT_NE(gears, nullptr);
      const bool gearPanel = carClass == kFECarSetupGearPanelClass;
      EXPECT_EQ(gears && gears->IsOpen(), gearPanel);
      // The career's set-up page offers its test drive.
      EXPECT_NE(Child(app->GetTopScreen(), "ID_TESTDRIVECARSETUP"), nullptr);
      EXPECT_TRUE(Enabled(app, "ID_TESTDRIVECARSETUP"));
      EXPECT_TRUE(Hidden(app, "ID_INSTALLBUTTON"));
      EXPECT_FALSE(Enabled(app, "ID_UNINSTALLBUTTON"));
      Capture(app, gearPanel ? "carsetup_gears" : "carsetup");
      const int32_t x = tools::kFEShopGearPanelX + tools::kFEShopGearPanelW - 10, y = tools::kFEShopGearPanelY + 230;
      EXPECT_EQ(Near(At(x, y), tools::kFEShopGearFill & 0xFFFFFF), gearPanel) << std::hex << At(x, y);
      // Edited, then the stored set-up loaded back.
      Find<FEFloatAccessor>("BrakeBias")->SetValue(62);
      ClickControl(app, "ID_LOADSETTINGS");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      EXPECT_FLOAT_EQ(Find<FEFloatAccessor>("BrakeBias")->GetValue(), 50.0f);
      EXPECT_FLOAT_EQ(car->setup[kSetupBrakeBias], 50.0f);
      Find<FEFloatAccessor>("BrakeBias")->SetValue(62);
      Find<FEFloatAccessor>("FDownForce")->SetValue(80);
      Find<FEFloatAccessor>("Gear2")->SetValue(0.2f);
      ClickControl(app, "ID_SAVESETTINGS");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      EXPECT_FLOAT_EQ(car->storedSetup[kSetupBrakeBias], 62.0f);
      ClickControl(app, "ID_LOADSETTINGS");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      EXPECT_FLOAT_EQ(Find<FEFloatAccessor>("BrakeBias")->GetValue(), 62.0f);
      ClickControl(app, "ID_DEFAULTSETTINGS");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      const struct {
        const char* name;
        const char* shown;
      } rows[] = {{"FDownForce", "50"},    {"BrakeBias", "50.00"}, {"ShockRate", "1.00"}, {"FTirePressure", "30"},
                  {"RTirePressure", "30"}, {"Gear0", "0.00"},      {"Gear2", "0.00"},     {"Gear7", "0.00"}};
      for (const auto& r : rows) {
        auto* a = Find<FEFloatAccessor>(r.name);
        EXPECT_STREQ(a->ItemText(a->GetIndex()), r.shown) << r.name;
      }
      EXPECT_FLOAT_EQ(car->storedSetup[kSetupBrakeBias], 62.0f);
      EXPECT_FLOAT_EQ(car->storedSetup[kSetupFDownForce], 80.0f);
      // Without its engine the car cannot leave the page.
      std::vector<PartRecord>& parts = car->GetParts();
      const size_t before = parts.size();
      parts.erase(std::remove_if(parts.begin(), parts.end(),
                                 [](const PartRecord& p) { return p && p->type == kPartEngine; }),
                  parts.end());
      EXPECT_LT(parts.size(), before);
      // The page's parts list points into the car's parts: after a change
      // behind its back it is built again, as the page does after a fit.
      Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList")->Rebuild(car);
      ClickControl(app, "ID_BACK");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      FEDialog* d = TopDialog();
      if (!d) return false;
      EXPECT_EQ(DialogText(d).rfind(FEStrings_Get(650), 0), 0u) << DialogText(d);
      Capture(app, "carsetup_parts");
      Dismiss(app, d);
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      if (FEDialogs_AnyOpen() || ++wait_ < 8) return false;
      wait_ = 0;
      EXPECT_NE(app->GetTopScreen()->GetLayoutName().find("/carsetup.lay"), std::string::npos);
      // The way out that skips the check leaves, the engine still off.
      ClickControl(app, "ID_BACKNOVALIDATION");
      return true;
    });
    steps_.push_back([&](FEApplication* app) {
      if (!Shown(app, "dealership") && !HasFailure()) return false;
      EXPECT_FALSE(FEDialogs_AnyOpen());
      EXPECT_TRUE(std::none_of(car->GetParts().begin(), car->GetParts().end(),
                               [](const PartRecord& p) { return p && p->type == kPartEngine; }));
      return true;
    });
    Run("dealership");
  }
}

// The last per-car integer record of `key` for `car` in a stream's words,
// or INT32_MIN.
int32_t CarIntOf(const std::vector<uint32_t>& w, const char* key, int32_t car) {
  const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
  int32_t value = INT32_MIN;
  for (size_t at = 0; at < w.size() && w[at] != 0;) {
    const int32_t size = GameSetup_RecordSize(&w[at], w.size() - at);
    if (size <= 0) break;
    if (size == 3 && w[at] == code && w[at + 1] == uint32_t(car)) value = int32_t(w[at + 2]);
    at += size_t(size);
  }
  return value;
}

int32_t g_lastRefusal = 0;
void NoteRefusal(int32_t textId, const std::string&) { g_lastRefusal = textId; }

// What the player changes is on disk at once, while the frontend still
// runs: a car bought new or used, a car sold to an offer, a set-up stored
// and the options page left each save the profile through its writer.
TEST_F(ShopPageTest, ProgressIsOnDiskBeforeTheFrontendEnds) {
  // The profile as it lies on disk: its bytes, and its owned cars (read by
  // the game's car reader) and cash.
  struct Saved {
    std::vector<uint8_t> bytes;
    std::vector<std::unique_ptr<FEPlayerCar>> cars;
    int32_t cash = -1;
  };
  const auto readSaved = [this] {
    Saved saved;
    std::ifstream f(Abs("save", "1Ann.sav"), std::ios::binary);
    saved.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::vector<tools::SavSection> sections;
    std::string error;
    EXPECT_TRUE(tools::SavWriter_Sections(saved.bytes, &sections, &error)) << error;
    for (const tools::SavSection& s : sections) {
      if (s.name != "PlayerInfo") continue;
      ByteReader in(s.payload.data(), s.payload.size());
      const int32_t count = in.i32();
      for (int32_t i = 0; i < count && in.ok(); ++i) {
        saved.cars.push_back(std::make_unique<FEPlayerCar>());
        EXPECT_TRUE(saved.cars.back()->Load(in));
      }
      saved.cash = in.i32();
      EXPECT_TRUE(in.ok());
    }
    return saved;
  };
  constexpr int32_t kOffer = 4321, kBrakeBias = 62;
  struct Case {
    const char* name;
    std::function<void()> act;  // pushes the player's steps
    size_t cars;
    int32_t cash;  // -1: not checked
    std::function<void(const Saved&)> check;
  };
  const auto leftDealership = [this](FEApplication* app, const char* page) {
    if (!Shown(app, "dealership")) return false;
    app->GoToScreen(page, 0, true);
    return true;
  };
  const Case cases[] = {
      {"dealer car bought",
       [&] {
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "dealership")) return false;
           PlayerInfo_AddCash(FECarList_GetDealerPrice(RefCar(), 1950) + 500 - PlayerInfo_GetCash());
           ClickControl(app, "ID_BUYCARBUTTON");
           return true;
         });
       },
       1, 500,
       [&](const Saved& s) { EXPECT_EQ(s.cars.front()->GetModel().id, RefCar().id); }},
      {"used car bought",
       [&] {
         steps_.push_back([&](FEApplication* app) {
           if (!leftDealership(app, "usedcars")) return false;
           UsedCarMarket_AddStockCar(UsedCarMarket_MakeUsedCar(RefCar()));
           return true;
         });
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "usedcars")) return false;
           auto* used = Find<FEOwnedCarAccessor>("UsedCar.Car");
           used->Refresh();
           used->SetIndex(0);
           PlayerInfo_AddCash(used->GetSelectedCar()->price + 77 - PlayerInfo_GetCash());
           return true;
         });
         Wait(3);
         steps_.push_back([&](FEApplication* app) {
           ClickControl(app, "ID_BUYUSEDBUTTON");
           return true;
         });
       },
       1, 77, nullptr},
      {"car sold to an offer",
       [&] {
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "dealership")) return false;
           Find<FEPositionableAccessor>("Game.GameType")->SetIndex(kGameTypeCareer);
           AwardCar(0, 1);
           FEPlayerCar* sold = AwardCar(1, 2);
           UsedCarMarket_PutUpForSale(sold, 1);
           sold->offer = 1;
           sold->offerAmount = kOffer;
           PlayerInfo_AddCash(1000 - PlayerInfo_GetCash());
           app->GoToScreen("tournament", 0, true);
           return true;
         });
         steps_.push_back([&](FEApplication* app) {
           auto* screen = dynamic_cast<FETournamentCallBackList*>(app->GetCommandScreen());
           FEDialogTwoItem* q = screen ? screen->OfferQuestion() : nullptr;
           if (!Shown(app, "tournament") || !q || !q->IsShown()) return false;
           ClickDialogButton(app, q->First());
           return true;
         });
       },
       1, 1000 + kOffer,
       [&](const Saved& s) { EXPECT_EQ(s.cars.front()->package, 2); }},  // the car kept
      {"set-up stored",
       [&] {
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "dealership")) return false;
           Find<FEPositionableAccessor>("Game.GameType")->SetIndex(kGameTypeCareer);
           AwardCar(0, 5);
           Find<FEPositionableAccessor>("OwnedCars.Car")->SetIndex(0);
           app->GoToScreen("carsetup", 0, true);
           return true;
         });
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "carsetup")) return false;
           Find<FEFloatAccessor>("BrakeBias")->SetValue(kBrakeBias);
           ClickControl(app, "ID_SAVESETTINGS");
           return true;
         });
         steps_.push_back([&](FEApplication*) {
           return PlayerInfo_OwnedCars().front()->storedSetup[kSetupBrakeBias] == kBrakeBias;
         });
       },
       1, -1,
       [&](const Saved& s) { EXPECT_FLOAT_EQ(s.cars.front()->storedSetup[kSetupBrakeBias], kBrakeBias); }},
      {"options left",
       [&] {
         steps_.push_back([&](FEApplication* app) { return leftDealership(app, "options"); });
         steps_.push_back([&](FEApplication* app) {
           if (!Shown(app, "options")) return false;
           Find<FEIntAccessor>("Graphics.GammaCorrection")->SetValue(77);
           ClickControl(app, "ID_BACK");
           return true;
         });
         steps_.push_back([&](FEApplication* app) { return Shown(app, "dealership") != nullptr; });
       },
       0, -1,
       [&](const Saved& s) {
         // The options live in the accessor section: the file is what the
         // present state builds.
         std::vector<uint8_t> built;
         ASSERT_TRUE(FEProfiles_Build(&built));
         EXPECT_TRUE(s.bytes == built);
       }},
  };
  // The career pages: the tournament page asks the offer's question.
  ASSERT_TRUE(tools::FECareer_WriteSampleFiles(FEFolder::tmp_.str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.clear();
    next_ = 0;
    frames_ = wait_ = 0;
    WriteLastProfile();
    c.act();
    steps_.push_back([&](FEApplication*) {
      if (c.cars && PlayerInfo_OwnedCars().size() != c.cars) return false;
      const Saved saved = readSaved();
      EXPECT_EQ(saved.cars.size(), c.cars);
      if (c.cash >= 0) {
        EXPECT_EQ(saved.cash, c.cash);
      }
      if (c.check && saved.cars.size() == c.cars) c.check(saved);
      return true;
    });
    Run("dealership");
  }
}

// A career step through the pages: a new profile made from the main
// menu's name page, the main menu's career operation (no command reaches
// it) opens the career for the new player, the dealership
// sells two cars out of the starting 11000, the parts basket buys a turbo
// and the set-up page fits it.  A career race start is refused (813): the
// hub's practice run leaves no launch behind.  What a Run leaving for a
// race would write here is a network race (type 3), and its results folded
// leave the career as it was.  The career's own results are then fed to
// the next Run, which folds them: a win, 3000 more on the counter, the
// turbo's wear and a market step that makes an offer for the second car on
// sale, taken on the tournament page.  A single race's result then enters
// farmland's best times.  A Run after it loads the same profile; a Run
// that changes nothing saves the same bytes.
TEST_F(ShopPageTest, CareerStepFromTheMainMenuToAFoldedRace) {
  static constexpr int32_t kPrice = 4000, kTurbo = 100;
  static constexpr float kTurboWear = 37.0f;
  const std::string root = FEFolder::tmp_.str();
  ASSERT_TRUE(tools::FECareer_WriteSampleFiles(root));
  ASSERT_TRUE(tools::FECarScreensParts_WriteSampleFiles(root));
  CarListEntry cheap = tools::ListWriter_RefCar();
  cheap.basePrice = kPrice;
  Write("lists", "vlx5.car", tools::ListWriter_CarBytes({cheap}));
  // The car's pack is there: a start checks it is installed before the
  // career's own checks.
  std::filesystem::create_directories(FEFolder::tmp_ / "cars");
  Write("cars", std::string(cheap.modelCode) + ".crp", {0});
  CarData_SetFolder(kCarDataCars, "cars/");
  FERaceStart_SetMessageSink(&NoteRefusal);
  g_lastRefusal = 0;
  // The sample track list, with farmland's pack present in the tracks
  // folder (install entry 6).
  Write("lists", "vlx5.trk", tools::ListWriter_TrackBytes(tools::ListWriter_SampleTracks()));
  std::filesystem::create_directories(FEFolder::tmp_ / "tracks");
  // The default profile and the HUD layouts a new profile starts from.
  Write("save", "XXDefXX.sav", tools::SavWriter_Bytes(tools::SavWriter_SampleSections()));
  Write("lists", "vlx5-1.hud", HudWriter_LayoutBytes(HudWriter_Templates()));
  Write("lists", "vlx5-2.hud", HudWriter_OptionsBytes(HudWriter_Templates()));
  Write("tracks", "farmland.crp", {0});
  {
    std::string lines;
    for (int i = 0; i <= kSave; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 6) lines += (FEFolder::tmp_ / "tracks").string() + "/";
      if (i == 36) lines += tools::kFeSampleTemplateDir;
      if (i == kArt) lines += "art/";
      if (i == kText) lines += "text/";
      if (i == 41) lines += tools::kFeSampleLayoutDir;
      if (i == kCarDataLists) lines += "lists/";
      if (i == kSave) lines += "save/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
  }

  int32_t basketTotal = 0, cashBefore = 0, mileageBefore = 0;
  // A new profile, made on the name page the main menu's profile button
  // opens; it comes back to the main menu loaded.
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "mainmenu")) return false;
    ClickControl(app, "ID_PROFILEBUTTON");
    return true;
  });
  // The page shows the chosen profile's face (Ann's, driver 1), and the
  // new profile takes the driver picture clicked.
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "selectname")) return false;
    EXPECT_EQ(FEPlayerDriverPicture_GetSelected(), kFEDriverPictureNone);
    Capture(app, "selectname");
    auto* face = dynamic_cast<FEPlayerPicture*>(Child(app->GetTopScreen(), "ID_PLAYERPICTURE"));
    EXPECT_NE(face, nullptr);
    if (face) {
      const FERT::Rect r = face->GetBounds();
      EXPECT_TRUE(Near(At(r.left + 1, r.top + 1), tools::FEArt_DriverColour(1) & 0xFFFFFF, 10))
          << std::hex << At(r.left + 1, r.top + 1);
    }
    ClickControl(app, "ID_DRIVERPICTURE2");
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if ((FEPlayerDriverPicture_GetSelected() != 2 && !HasFailure()) || !Waited(3)) return false;
    Capture(app, "selectname_picture");
    // Each picture shows its face (its corners in the face's colour); the
    // chosen one wears the raised frame over its edge.
    for (int32_t n = 0; n < tools::kFEMenuPictures; ++n) {
      const std::string name = "ID_DRIVERPICTURE" + std::to_string(n);
      FEControl* c = Child(app->GetTopScreen(), name.c_str());
      EXPECT_NE(c, nullptr) << name;
      if (!c) continue;
      const FERT::Rect r = c->GetBounds();
      const uint32_t face = tools::FEArt_DriverColour(n) & 0xFFFFFF;
      EXPECT_TRUE(Near(At(r.left + 8, r.top + 8), face, 10)) << name << std::hex << " " << At(r.left + 8, r.top + 8);
      const uint32_t edge = At(r.left + 1, (r.top + r.bottom) / 2);
      EXPECT_EQ(Near(edge, face, 24), n != 2) << name << std::hex << " " << edge;
    }
    EXPECT_TRUE(Find<FEStringAccessor>("UserList.NameInput")->AppendText("Bea"));
    app->GetCommandScreen()->RunCommand("CREATEPLAYERDONE");
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "mainmenu")) return false;
    EXPECT_STREQ(PlayerInfo_GetName(), "Bea");
    EXPECT_EQ(PlayerInfo_GetCash(), 11000);
    EXPECT_TRUE(PlayerInfo_OwnedCars().empty());
    auto* main = dynamic_cast<FEMainScreen*>(app->GetCommandScreen());
    EXPECT_NE(main, nullptr);
    if (!main) return true;
    EXPECT_FALSE(PlayerInfo_IsCareerBegun());
    main->RunCommand("TOURNAMENT");  // the Career button's command
    EXPECT_TRUE(PlayerInfo_IsCareerBegun());
    EXPECT_EQ(Find<FEPositionableAccessor>("Game.GameType")->GetIndex(), kGameTypeCareer);
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "careerfirst")) return false;
    app->GoToScreen("dealership", 0, true);
    return true;
  });
  for (int32_t n = 1; n <= 2; ++n)
    steps_.push_back([this, n](FEApplication* app) {
      if (!Shown(app, "dealership") || PlayerInfo_OwnedCars().size() != size_t(n - 1)) return false;
      EXPECT_EQ(FECarList_GetDealerPrice(RefCar(), 1950), kPrice);
      ClickControl(app, "ID_BUYCARBUTTON");
      return true;
    });
  steps_.push_back([](FEApplication* app) {
    if (PlayerInfo_OwnedCars().size() != 2) return false;
    EXPECT_EQ(PlayerInfo_GetCash(), 11000 - 2 * kPrice);
    Find<FEPositionableAccessor>("OwnedCars.Car")->SetIndex(0);
    app->GoToScreen("buyparts", 0, true);
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "buyparts")) return false;
    auto* basket = Find<FEPartsShoppingBasket>("Parts.ShoppingList");
    EXPECT_NE(basket, nullptr);
    if (!basket) return true;
    basket->AddItem(CarParts_FindPart(kTurbo), true, nullptr);
    basketTotal = basket->GetFieldNumber("TOTAL");
    EXPECT_LT(basketTotal, 0);
    app->GetCommandScreen()->RunCommand("PURCHASECALLBACK");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    EXPECT_EQ(PlayerInfo_GetCash(), 11000 - 2 * kPrice + basketTotal);
    EXPECT_EQ(PartsMarket_Stock().size(), 1u);
    app->GoToScreen("carsetup", 0, true);
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if (!Shown(app, "carsetup")) return false;
    auto* list = Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
    int32_t turbo = -1;
    for (size_t i = 0; i < list->Entries().size(); ++i)
      if (list->Entries()[i].part->number == kTurbo && !list->Entries()[i].fitted) turbo = int32_t(i);
    EXPECT_GE(turbo, 0);
    // Nothing chosen: no description, no part to fit.
    EXPECT_FALSE(list->IsSet());
    EXPECT_EQ(Watched(app, "ID_PARTSDESC"), "");
    if (turbo >= 0) ClickListRow(app, "ID_INSTALLLIST", turbo);
    return true;
  });
  steps_.push_back([this](FEApplication* app) {
    if (!Waited(3)) return false;
    auto* list = Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
    bool fitted = true;
    const Parts_tCarParts* chosen = list->GetSelected(&fitted);
    EXPECT_TRUE(chosen && chosen->number == kTurbo && !fitted) << "the turbo's row clicked";
    // The chosen part's description shows under the values.
    EXPECT_EQ(Watched(app, "ID_PARTSDESC"), FEStrings_Get(CarParts_FindPart(kTurbo)->nameId + kPartsDescriptionOffset));
    Capture(app, "carsetup_fit");
    {
      // Every row's Fitted / In stock word reads on its ground, the chosen
      // (highlighted) row's as well as the others'.
      const std::vector<RowWord> words = InstallWords(app);
      EXPECT_GT(words.size(), size_t(list->GetIndex()));
      for (size_t i = 0; i < words.size(); ++i)
        EXPECT_GE(words[i].contrast, 4.5) << "row " << i << " on " << std::hex << words[i].ground;
      if (words.size() > size_t(list->GetIndex()) && list->GetIndex() > 0) {
        EXPECT_NE(words[size_t(list->GetIndex())].ground, words[0].ground) << "the chosen row stands out";
      }
    }
    EXPECT_FALSE(Hidden(app, "ID_INSTALLBUTTON"));
    EXPECT_TRUE(Hidden(app, "ID_UNINSTALLBUTTON"));
    ClickControl(app, "ID_INSTALLBUTTON");
    return true;
  });
  steps_.push_back([&](FEApplication*) {
    const FEPlayerCar& car = *PlayerInfo_OwnedCars()[0];
    const bool fitted = std::any_of(car.GetParts().begin(), car.GetParts().end(),
                                    [](const PartRecord& p) { return p->number == kTurbo; });
    if (!fitted && !HasFailure()) return false;
    EXPECT_TRUE(PartsMarket_Stock().empty());
    auto* list = Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
    EXPECT_FALSE(list->IsSet());
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (!Waited(3)) return false;
    auto* list = Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
    int32_t turbo = -1;
    for (size_t i = 0; i < list->Entries().size(); ++i)
      if (list->Entries()[i].part->number == kTurbo && list->Entries()[i].fitted) turbo = int32_t(i);
    EXPECT_GE(turbo, 0) << "the turbo listed as fitted";
    if (turbo >= 0) ClickListRow(app, "ID_INSTALLLIST", turbo);
    return true;
  });
  // The fitted turbo chosen: offered for removal only.
  steps_.push_back([&](FEApplication* app) {
    if (!Waited(3)) return false;
    auto* list = Find<FEPartsCarSetupInventoryAccessor>("Parts.InstallList");
    bool fitted = false;
    const Parts_tCarParts* chosen = list->GetSelected(&fitted);
    EXPECT_TRUE(chosen && chosen->number == kTurbo && fitted) << "the fitted turbo's row clicked";
    Capture(app, "carsetup_fitted");
    EXPECT_TRUE(Hidden(app, "ID_INSTALLBUTTON"));
    EXPECT_FALSE(Hidden(app, "ID_UNINSTALLBUTTON"));
    EXPECT_TRUE(Enabled(app, "ID_UNINSTALLBUTTON"));
    EXPECT_FALSE(app->StartRace(false));
    EXPECT_EQ(g_lastRefusal, kFEStartCarMayNotEnter);
    UsedCarMarket_PutUpForSale(PlayerInfo_OwnedCars()[1].get(), 1);
    cashBefore = PlayerInfo_GetCash();
    mileageBefore = PlayerInfo_OwnedCars()[0]->mileage;
    app->GoToScreen("tournament", 0, true);
    return true;
  });
  // The hub's race, its practice run, is refused the same way: the Run
  // goes on and the career stays chosen.  The records a Run leaving for a
  // race writes are taken here, on the career's choices.
  const std::vector<uint32_t> blockBefore = records_;
  std::vector<uint32_t> launch;
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "tournament")) return false;
    g_lastRefusal = 0;
    ClickControl(app, "ID_PRACTICERUN");
    return true;
  });
  steps_.push_back([&](FEApplication* app) {
    if (g_lastRefusal == 0) return false;
    EXPECT_EQ(g_lastRefusal, kFEStartCarMayNotEnter);
    EXPECT_NE(app->GetTopScreen()->GetLayoutName().find("/tournament.lay"), std::string::npos);
    EXPECT_EQ(Find<FEPositionableAccessor>("Game.GameType")->GetIndex(), kGameTypeCareer);
    EXPECT_TRUE(FERaceLaunch_WriteRunRecords(launch, false, false));
    // The player's car is driven by the picture chosen for the profile.
    EXPECT_EQ(PlayerInfo_GetDriverIndex(), 2);
    EXPECT_EQ(CarIntOf(launch, ".DRIVER", 0), 2);
    return true;
  });
  Run("mainmenu");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(records_, blockBefore) << "a refused start wrote a launch";

  // The career race's results: the player first, wear on the new turbo.
  CarRaceResult& mine = RaceProgress_Results()[0];
  mine.finalPlace = 1;
  for (int32_t i = 0; i < kCarPartBlocks; ++i) mine.partNumber[i] = -1;
  mine.partNumber[3] = kTurbo;
  mine.partWear[3] = kTurboWear;

  // Folded as the launch's records give them to the race: a network race,
  // which leaves the career's car, cash and market as they were.
  GameSetup_ClearBlock();
  ASSERT_GT(GameSetup_ApplyStream(launch.data(), launch.size()), 0);
  EXPECT_EQ(gGameSetup.feGameType, 3);
  steps_.clear();
  next_ = 0;
  frames_ = 0;
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "tournament")) return false;
    EXPECT_EQ(FEResults_LastFold().gameType, 3);
    const FEPlayerCar& car = *PlayerInfo_OwnedCars()[0];
    EXPECT_EQ(car.wins, 0);
    EXPECT_EQ(car.mileage, mileageBefore);
    const auto turbo = std::find_if(car.GetParts().begin(), car.GetParts().end(),
                                    [](const PartRecord& p) { return p->number == kTurbo; });
    EXPECT_TRUE(turbo != car.GetParts().end() && (*turbo)->wear != kTurboWear);
    EXPECT_FALSE(PlayerInfo_OwnedCars()[1]->offer);
    EXPECT_EQ(PlayerInfo_GetCash(), cashBefore);
    return true;
  });
  Run("tournament");
  ASSERT_FALSE(HasFailure());

  // The fold's career part, given a career race's results directly: no
  // launch carries the career's type.
  GameSetup_ClearBlock();
  gGameSetup.feGameType = kGameTypeCareer;
  gGameSetup.numCars = 8;
  steps_.clear();
  next_ = 0;
  frames_ = 0;
  std::vector<uint8_t> foldedSave;
  // After a career race the pre-race page comes first, over the hub.
  steps_.push_back([&](FEApplication* app) {
    FEMenu* top = app->GetTopScreen();
    if (!top || !top->IsShown() || top->GetLayoutName().find("/prerace.lay") == std::string::npos) return false;
    app->GoToScreen("tournament", 0, true);
    EXPECT_EQ(FEResults_LastFold().gameType, kGameTypeCareer);
    const FEPlayerCar& car = *PlayerInfo_OwnedCars()[0];
    EXPECT_EQ(FEResults_LastFold().playerCar, &car);
    EXPECT_EQ(car.wins, 1);
    EXPECT_EQ(car.mileage, mileageBefore + 3000);
    const auto turbo = std::find_if(car.GetParts().begin(), car.GetParts().end(),
                                    [](const PartRecord& p) { return p->number == kTurbo; });
    EXPECT_TRUE(turbo != car.GetParts().end() && (*turbo)->wear == kTurboWear);
    // The market's step makes the offer for the car on sale.
    EXPECT_TRUE(PlayerInfo_OwnedCars()[1]->offer);
    return true;
  });
  int32_t offer = 0;
  steps_.push_back([&](FEApplication* app) {
    FEDialog* d = TopDialog();
    if (!Shown(app, "tournament") || !d) return false;
    const FEPlayerCar* second = PlayerInfo_OwnedCars()[1].get();
    EXPECT_TRUE(second->offer);
    offer = second->offerAmount;
    auto* q = dynamic_cast<FEDialogTwoItem*>(d);
    EXPECT_NE(q, nullptr);
    if (q) ClickDialogButton(app, q->First());
    return true;
  });
  int32_t cash = 0, wins = 0;
  size_t parts = 0, market = 0;
  steps_.push_back([&](FEApplication*) {
    if (PlayerInfo_OwnedCars().size() != 1) return false;
    EXPECT_EQ(PlayerInfo_GetCash(), cashBefore + offer);
    cash = PlayerInfo_GetCash();
    wins = PlayerInfo_OwnedCars()[0]->wins;
    parts = PlayerInfo_OwnedCars()[0]->GetParts().size();
    market = UsedCarMarket_List().size();
    return true;
  });
  Run("tournament");
  mine.finalPlace = 0;
  mine.partWear[3] = 0;
  ASSERT_FALSE(HasFailure());

  // A single race's result (type 0) enters farmland's best times: the
  // player's lap beats the list's best, 4000.
  GameSetup_ClearBlock();
  gGameSetup.feGameType = 0;
  gGameSetup.numCars = 8;
  std::snprintf(mine.driverName, sizeof mine.driverName, "Ann");
  std::snprintf(mine.multiplayerCarName, sizeof mine.multiplayerCarName, "Coupe");
  mine.bestLap = 3500;
  std::vector<TrackBestTime> records;
  steps_.clear();
  next_ = 0;
  frames_ = 0;
  steps_.push_back([&](FEApplication* app) {
    if (!app->GetTopScreen() || !app->GetTopScreen()->IsShown()) return false;
    const TrackBestTime* best = TrackRecords_GetTimes(tools::kListFarmlandId);
    EXPECT_NE(best, nullptr);
    if (!best) return true;
    EXPECT_STREQ(best[0].driver, "Ann");
    EXPECT_STREQ(best[0].car, "Coupe");
    EXPECT_EQ(best[0].time, 3500);
    EXPECT_EQ(best[1].time, 4000);
    records.assign(best, best + kTrackBestTimes);
    return true;
  });
  Run("tournament");
  mine.bestLap = 0;
  ASSERT_FALSE(HasFailure());
  {
    std::ifstream f(Abs("save", "2Bea.sav"), std::ios::binary);
    foldedSave.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // No race since (a cleared block, no results): the next Run loads what
  // was saved and saves it again unchanged.
  GameSetup_ClearBlock();
  gGameSetup.raceQuitMark = 1;
  steps_.clear();
  next_ = 0;
  frames_ = 0;
  steps_.push_back([&](FEApplication* app) {
    if (!Shown(app, "tournament")) return false;
    EXPECT_EQ(PlayerInfo_GetCash(), cash);
    EXPECT_EQ(PlayerInfo_OwnedCars().size(), 1u);
    if (PlayerInfo_OwnedCars().empty()) return true;
    EXPECT_EQ(PlayerInfo_OwnedCars()[0]->wins, wins);
    EXPECT_EQ(PlayerInfo_OwnedCars()[0]->GetParts().size(), parts);
    EXPECT_EQ(UsedCarMarket_List().size(), market);
    const TrackBestTime* best = TrackRecords_GetTimes(tools::kListFarmlandId);
    EXPECT_TRUE(best && std::memcmp(best, records.data(), records.size() * sizeof *best) == 0);
    return true;
  });
  Run("tournament");
  std::ifstream f(Abs("save", "2Bea.sav"), std::ios::binary);
  const std::vector<uint8_t> again((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(again.size(), foldedSave.size());
  const auto diff = std::mismatch(again.begin(), again.end(), foldedSave.begin(), foldedSave.end());
  EXPECT_TRUE(diff.first == again.end() && diff.second == foldedSave.end())
      << "the saves differ from byte " << (diff.first - again.begin());
  FERaceStart_SetMessageSink(nullptr);
}

}  // namespace
