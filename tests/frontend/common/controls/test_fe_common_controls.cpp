// The common controls on the sample "controls" screen, run by scripted
// pointer events and a fake tick clock, checked by the controls' state and
// by pixels of soft-driver frames: the car-setting buttons' repeat, the
// radio group's tab switch, the indicator bar's clicks, the slider's knob
// and its buttons, drag and track clicks, the check box, and the edge cases
// of the graphical tab, the header's letter spacing and the animated
// picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_buttons.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/controls/fe_shaded_controls.h"
#include "frontend/common/controls/fe_sliders.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/render/render_context.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_options_layout.h"
#include "tools/lib/fe_text_writer.h"

namespace {

int32_t g_now = 1000;
int32_t Now() { return g_now; }
std::vector<int32_t> g_sounds;
void Listen(int32_t sample) { g_sounds.push_back(sample); }
int32_t g_postedMoves = 0;
void PostMove() { ++g_postedMoves; }

// The colour box's model colours.
constexpr uint32_t kModelColours[3] = {0xFF2050D0, 0xFF20A040, 0xFFD03020};
int32_t ModelColourCount() { return 3; }
uint32_t ModelColour(int32_t i) { return kModelColours[i]; }

// 150 ms at the fake clock's 128 Hz.
constexpr int32_t kRepeatTicks = 150 * 128 / 1000;

class ControlsScreenTest : public FEPageTest {
 protected:
  ControlsScreenTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageArt | kFEPageText;
    o.strings = true;
    o.clock = Now;
    o.now = &g_now;
    o.factories = o.runtime = o.screens = true;
    o.metrics = false;
    o.clearErrors = o.clearWarnings = false;
    return o;
  }
  void StartData() override {
    g_sounds.clear();
    FESound_SetListener(Listen);
    g_postedMoves = 0;
    FEAppHooks hooks;
    hooks.postMouseMove = PostMove;
    FEAppHooks_Set(hooks);
  }
  void StartControls() override {
    AccessorRegistry_Create();
    for (const tools::FEControlsAccessor& a : tools::FEControls_SampleAccessors()) {
      if (std::string(a.kind) == "int")
        accessors_.push_back(std::make_unique<FEIntAccessor>(a.name, 0, a.start, a.minimum, a.maximum, 0, nullptr));
      else if (std::string(a.kind) == "bool")
        accessors_.push_back(std::make_unique<FEBoolAccessor>(a.name, 0, a.start, 0));
      else if (std::string(a.kind) == "colour")
        accessors_.push_back(std::make_unique<FEColourAccessor>(a.name, 0, ModelColourCount, ModelColour, 0));
    }
  }
  void StartScreens() override {
    screen_ = FEScreenCache_Get("controls");
    ASSERT_NE(screen_, nullptr);
    screen_->Load();
    screen_->SendInUse();
    screen_->SetFade(0, FEMenu::kShown);
    Tick(1);
    // The sample screen loads whole: every class finds what it reads.
    EXPECT_EQ(testing_support::errors(), std::vector<std::string>{});
    EXPECT_EQ(testing_support::warnings(), std::vector<std::string>{});
  }
  void StopControls() override {
    accessors_.clear();
    AccessorRegistry_Destroy();
  }
  void StopScreens() override {
    FEControl_SetScreenHooks({});
    FEAppHooks_Set({});
    FESound_SetListener(nullptr);
  }
  // n frames: the clock steps, the timers run, the screen updates.
  void Tick(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      ++g_now;
      TimerList_Poll();
      screen_->Update();
    }
  }
  void Move(int32_t x, int32_t y) { screen_->HandleEvent(FERT::MouseMoveEvent(x, y)); }
  void Down(int32_t x, int32_t y) {
    Move(x, y);
    screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
  }
  void Up(int32_t x, int32_t y) { screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y)); }
  void Click(int32_t x, int32_t y) {
    Down(x, y);
    Up(x, y);
  }
  template <class T>
  T* Find(FERT::Window* w, const char* name) {
    return dynamic_cast<T*>(w->GetChildAt(w->FindChild(name)));
  }
  template <class T>
  T* Find(const char* name) {
    return Find<T>(screen_, name);
  }
  FEPositionableAccessor* Accessor(const char* name) {
    return AccessorRegistry_FindAs<FEPositionableAccessor>(name);
  }
  void Frame() { CapturePage(screen_); }

  std::vector<std::unique_ptr<FEAccessor>> accessors_;
  FEMenu* screen_ = nullptr;
};

TEST_F(ControlsScreenTest, CarSettingButtonsRepeatEvery150msWhileHeld) {
  FEPositionableAccessor* setting = Accessor("Test.Setting");
  auto* plus = Find<FECarSettingButton>("ID_SETPLUS");
  auto* slider = Find<FESlider>("ID_CARSLIDER");
  ASSERT_TRUE(setting && plus && slider);
  ASSERT_EQ(setting->GetIndex(), 10);
  const int32_t px = tools::kFECtlSettingPlusX + 12, py = tools::kFECtlSettingY + 12;
  Down(px, py);
  EXPECT_EQ(setting->GetIndex(), 11) << "one step at the press";
  EXPECT_TRUE(plus->IsFocused());
  Tick(kRepeatTicks - 1);
  EXPECT_EQ(setting->GetIndex(), 11);
  Tick(1);
  EXPECT_EQ(setting->GetIndex(), 12);
  Tick(kRepeatTicks);
  EXPECT_EQ(setting->GetIndex(), 13);
  // While held the button shows its pressed face (white inside the frame).
  Frame();
  EXPECT_TRUE(Near(At(px, py + 8), 0xFFFFFF)) << std::hex << At(px, py + 8);
  // Leaving the button stops the repeat.
  Move(px + 100, py);
  EXPECT_FALSE(plus->IsFocused());
  EXPECT_EQ(plus->RepeatTimer(), 0);
  Tick(3 * kRepeatTicks);
  EXPECT_EQ(setting->GetIndex(), 13);
  // The minus button: the release stops it.
  const int32_t mx = tools::kFECtlSettingMinusX + 12;
  Down(mx, py);
  Tick(kRepeatTicks);
  Up(mx, py);
  Tick(3 * kRepeatTicks);
  EXPECT_EQ(setting->GetIndex(), 11);
  // The car-setting slider on the same accessor follows it: 11 of 21 items
  // on a travel of 200 - 20 is 11 * 180 / 20 = 99 pixels from rest.
  const FERT::Point rest = slider->GetCompanion()->RestPosition();
  auto* knob = dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute("knob.pos"));
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->X(), rest.x + 99);
  Frame();
  const int32_t kx = 160 + rest.x + 99 + tools::kFECtlSliderKnobW / 2, ky = 182 + 3;
  EXPECT_TRUE(Near(At(kx, ky), tools::kFECtlKnob & 0xFFFFFF)) << std::hex << At(kx, ky);
  EXPECT_FALSE(Near(At(160 + rest.x + 5, ky), tools::kFECtlKnob & 0xFFFFFF));
}

TEST_F(ControlsScreenTest, SecondTabDuringTheFirstsFadeInWaitsForItToFadeOut) {
  auto* group = Find<FERadioGroup>("ID_TABS");
  auto* panel1 = Find<FEPanel>("ID_TABPANEL1");
  auto* panel2 = Find<FEPanel>("ID_TABPANEL2");
  ASSERT_TRUE(group && panel1 && panel2 && group->GetEmbeddedScreen());
  auto* tab1 = Find<FERadioItem>(group->GetEmbeddedScreen(), "ID_TAB1");
  auto* tab2 = Find<FERadioItem>(group->GetEmbeddedScreen(), "ID_TAB2");
  ASSERT_TRUE(tab1 && tab2);
  // The first tab started selected: its panel opened and fades in.
  EXPECT_EQ(group->GetCurrentItem(), tab1);
  EXPECT_TRUE(tab1->IsSelected());
  ASSERT_TRUE(panel1->IsOpen());
  EXPECT_FALSE(panel2->IsOpen());
  group->ShowNow();  // the tab strip takes clicks at once
  Tick(20);
  ASSERT_EQ(panel1->GetEmbeddedScreen()->GetFadeState(), FEMenu::kFadingIn);
  Frame();
  const int32_t fx = tools::kFECtlTabPanelX + 200, fy = tools::kFECtlTabPanelY + 80;
  EXPECT_TRUE(Near(At(fx, fy), tools::kFECtlTabPanel1 & 0xFFFFFF)) << std::hex << At(fx, fy);

  Move(tools::kFECtlTabsX + tools::kFECtlTab2X + 50, tools::kFECtlTabsY + 12);
  g_sounds.clear();  // the hover sound of the pointer's arrival
  Click(tools::kFECtlTabsX + tools::kFECtlTab2X + 50, tools::kFECtlTabsY + 12);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{FESOUND_SELECT});
  EXPECT_EQ(group->GetPendingItem(), tab2);
  Tick(1);
  EXPECT_EQ(panel1->GetEmbeddedScreen()->GetFadeState(), FEMenu::kFadingOut);
  // The first keeps its selection and the second waits while the first
  // panel fades out.
  int32_t frames = 0;
  while (panel1->IsOpen() && frames < 200) {
    EXPECT_TRUE(tab1->IsSelected());
    EXPECT_FALSE(panel2->IsOpen());
    Tick(1);
    ++frames;
  }
  EXPECT_FALSE(panel1->IsOpen());
  EXPECT_GT(frames, 60);  // half a second of 128 Hz ticks after three frames
  EXPECT_LT(frames, 75);
  Tick(1);  // the first tab sees its panel closed, then the group switches
  EXPECT_FALSE(tab1->IsSelected());
  EXPECT_TRUE(tab2->IsSelected());
  EXPECT_EQ(group->GetCurrentItem(), tab2);
  ASSERT_TRUE(panel2->IsOpen());
  EXPECT_EQ(panel2->GetEmbeddedScreen()->GetFadeState(), FEMenu::kFadingIn);
  Frame();
  EXPECT_TRUE(Near(At(fx, fy), tools::kFECtlTabPanel2 & 0xFFFFFF)) << std::hex << At(fx, fy);
  EXPECT_TRUE(Find<FERT::Control>("ID_TABPANEL1")->GetBounds() == FERT::Rect{}) << "a closed panel hides";

  // The owning screen fading out closes the open panel after its own
  // fade-out.
  Tick(80);
  ASSERT_EQ(panel2->GetEmbeddedScreen()->GetFadeState(), FEMenu::kShown);
  screen_->FadeOut();
  for (frames = 0; panel2->IsOpen() && frames < 200; ++frames) {
    screen_->UpdateFade();
    Tick(1);
  }
  EXPECT_FALSE(panel2->IsOpen());
  EXPECT_GT(frames, 60);
}

TEST_F(ControlsScreenTest, IndicatorBarClicksPickTheItemUnderThePointer) {
  FEPositionableAccessor* bar = Accessor("Test.Bar");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetCount(), 5);
  // Five items over 100 pixels: 20 each; the right edge is the last item's.
  const struct {
    int32_t dx, index;
  } clicks[] = {{0, 0}, {19, 0}, {20, 1}, {50, 2}, {99, 4}, {100, 4}};
  const int32_t y = tools::kFECtlBarY + 7;
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.dx);
    bar->SetIndex(2);
    Click(tools::kFECtlBarX + c.dx, y);
    EXPECT_EQ(bar->GetIndex(), c.index);
  }
  // A drag sets the item under the pointer; after the release moves do not.
  Down(tools::kFECtlBarX + 5, y);
  Move(tools::kFECtlBarX + 65, y);
  EXPECT_EQ(bar->GetIndex(), 3);
  Up(tools::kFECtlBarX + 65, y);
  Move(tools::kFECtlBarX + 95, y);
  EXPECT_EQ(bar->GetIndex(), 3);
  // Item 3 of 5 fills 60 %: coloured at 55 pixels, the backdrop at 70
  // (past the bar's shadow).
  Frame();
  const uint32_t filled = At(tools::kFECtlBarX + 55, y), empty = At(tools::kFECtlBarX + 70, y);
  const uint32_t backdrop = At(tools::kFECtlBarX + 130, y);
  EXPECT_TRUE(Near(empty, backdrop, 8)) << std::hex << empty << " " << backdrop;
  EXPECT_FALSE(Near(filled, backdrop, 40)) << std::hex << filled;

  // No width or no items: a click changes nothing.
  auto* control = Find<FEGouraudIndicatorBar>("ID_BAR");
  auto* size = dynamic_cast<FERT::PointAttribute*>(control->FindAttribute("area.size"));
  ASSERT_NE(size, nullptr);
  size->SetValue(0, 14);
  Click(tools::kFECtlBarX, y);
  EXPECT_EQ(bar->GetIndex(), 3);
  size->SetValue(100, 14);
  FECharVectAccessor empty_list("Test.Empty", 0, true, false, 0, nullptr, nullptr);
  ASSERT_EQ(empty_list.GetCount(), 0);
  dynamic_cast<FERT::StringAttribute*>(control->FindAttribute("data.accessor"))->SetValue("Test.Empty");
  control->ReadAttributes();
  ASSERT_EQ(control->GetAccessor(), &empty_list);
  Click(tools::kFECtlBarX + 50, y);
  EXPECT_EQ(control->Value(), 0);
  Frame();  // draws an empty bar
  dynamic_cast<FERT::StringAttribute*>(control->FindAttribute("data.accessor"))->SetValue("Test.Bar");
  control->ReadAttributes();

  // Half way the three-colour bar is its middle colour (amber); without
  // "data.c50" it blends the ends (red to green) there.
  bar->SetIndex(4);
  const int32_t mid = tools::kFECtlBarX + 49;
  Frame();
  EXPECT_TRUE(Near(At(mid, y), 0xE0C020, 12)) << std::hex << At(mid, y);
  auto* c50 = control->FindAttribute("data.c50");
  c50->SetRawText("0");
  c50->Evaluate();
  control->ReadAttributes();
  Frame();
  EXPECT_TRUE(Near(At(mid, y), 0x707030, 12)) << std::hex << At(mid, y);
}

// The backdrop's gouraud box draws also while hidden; its lower-left
// corner moves by "data.BLoffy" (a small "y"), so the bottom-left of the
// page is left uncovered.  The oval thing draws its parts "data.start" to
// "data.end" (1 to 3 of 0..3), not its state's.
TEST_F(ControlsScreenTest, GouraudBoxAndOvalThingDrawWhatTheirDataSays) {
  Frame();
  const int32_t ovalX = 540, ovalY = 16 + 5;
  const uint32_t beside = At(ovalX + 5, ovalY + 10);  // the backdrop under the parts
  const struct {
    int32_t dx;
    uint32_t rgb;  // 0: the backdrop shows
  } parts[] = {{5, 0}, {14 + 5, 0xE0C020}, {28 + 5, 0x20C040}, {42 + 5, 0x2080E0}};
  for (const auto& p : parts) {
    const uint32_t at = At(ovalX + p.dx, ovalY);
    EXPECT_TRUE(Near(at, p.rgb ? p.rgb : beside, 8)) << p.dx << " " << std::hex << at;
  }

  auto* backdrop = Find<FEGouraudBoxControl>("ID_BACKDROP");
  ASSERT_NE(backdrop, nullptr);
  const int32_t lowLeftX = 4, lowRightX = 630, lowY = 470;
  const uint32_t lowLeft = At(lowLeftX, lowY), lowRight = At(lowRightX, lowY);
  ASSERT_FALSE(Near(lowLeft, 0x000000, 8)) << std::hex << lowLeft;
  backdrop->Hide();
  ASSERT_TRUE(backdrop->IsHidden());
  Frame();
  EXPECT_TRUE(Near(At(lowLeftX, lowY), lowLeft)) << std::hex << At(lowLeftX, lowY);
  backdrop->Show();
  auto* offset = backdrop->FindAttribute("data.BLoffy");
  ASSERT_NE(offset, nullptr);
  offset->SetRawText("-300");
  offset->Evaluate();
  backdrop->ReadAttributes();
  Frame();
  EXPECT_TRUE(Near(At(lowLeftX, lowY), 0x000000, 8)) << std::hex << At(lowLeftX, lowY);
  EXPECT_TRUE(Near(At(lowRightX, lowY), lowRight)) << std::hex << At(lowRightX, lowY);
}

TEST_F(ControlsScreenTest, SliderKnobButtonsDragAndTrack) {
  FEPositionableAccessor* value = Accessor("Test.Slider");
  auto* slider = Find<FESlider>("ID_SLIDER");
  ASSERT_TRUE(value && slider);
  ASSERT_EQ(value->GetCount(), 11);
  auto* knob = dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute("knob.pos"));
  const FERT::Point rest = slider->GetCompanion()->RestPosition();
  ASSERT_EQ(rest.x, tools::kFECtlSliderTrackX);
  // 5 of 11 on a 200-pixel track with a 20-pixel knob: 5 * 180 / 10.
  value->SetIndex(5);
  Tick(1);
  EXPECT_EQ(knob->X(), rest.x + 90);
  for (const char* look : {"hoverknob.pos", "hovermousedownknob.pos"})
    EXPECT_EQ(dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute(look))->X(), rest.x + 90) << look;
  Frame();
  const int32_t sx = tools::kFECtlSliderX, sy = tools::kFECtlSliderY + 3;
  EXPECT_TRUE(Near(At(sx + rest.x + 90 + 10, sy), tools::kFECtlKnob & 0xFFFFFF)) << std::hex << At(sx + rest.x + 100, sy);
  EXPECT_FALSE(Near(At(sx + rest.x + 10, sy), tools::kFECtlKnob & 0xFFFFFF));

  // The increment button: a step at once, then every 150 ms while the
  // pointer stays on it; off the button the repeat pauses.
  const int32_t ix = sx + rest.x + tools::kFECtlSliderTrackW + 8 + 8, iy = tools::kFECtlSliderY + 8;
  Move(ix, iy);
  g_sounds.clear();
  Down(ix, iy);
  EXPECT_EQ(value->GetIndex(), 6);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{FESOUND_STEP});
  Tick(kRepeatTicks);
  EXPECT_EQ(value->GetIndex(), 7);
  Move(ix, iy + 40);
  Tick(2 * kRepeatTicks);
  EXPECT_EQ(value->GetIndex(), 7);
  Move(ix, iy);
  Tick(kRepeatTicks);
  EXPECT_EQ(value->GetIndex(), 8);
  Up(ix, iy);
  Tick(2 * kRepeatTicks);
  EXPECT_EQ(value->GetIndex(), 8);

  // Dragging the knob: 18 pixels an item.
  value->SetIndex(0);
  Tick(1);
  const int32_t kx = sx + rest.x + 10;
  Down(kx, iy);
  Move(kx + 36, iy);
  EXPECT_EQ(value->GetIndex(), 2);
  Move(kx + 180, iy);
  EXPECT_EQ(value->GetIndex(), 10);
  Up(kx + 180, iy);

  // A track click moves the value on the next pointer event: the posted
  // move the application sends.
  value->SetIndex(0);
  Tick(1);
  g_postedMoves = 0;
  const int32_t at8 = sx + rest.x + 8 * 18;
  Down(at8, iy);
  EXPECT_EQ(g_postedMoves, 1);
  EXPECT_EQ(slider->GetCompanion()->PressedRegion(), FESlider_MainFunctionality::REGION_KNOB);
  Move(at8, iy);
  EXPECT_EQ(value->GetIndex(), 8);
  Up(at8, iy);

  // A track no longer than the knob: a drag moves nothing.
  dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute("track.size"))->SetValue(tools::kFECtlSliderKnobW, 16);
  value->SetIndex(3);
  Tick(1);
  ASSERT_EQ(knob->X(), rest.x);
  Down(sx + knob->X() + 5, iy);
  Move(sx + knob->X() + 15, iy);  // still on the knob: no travel to divide by
  EXPECT_EQ(value->GetIndex(), 3);
  Up(sx + knob->X() + 15, iy);
}

TEST_F(ControlsScreenTest, VerticalSliderMovesAlongY) {
  FEPositionableAccessor* value = Accessor("Test.Scroll");
  auto* slider = Find<FESlider>("ID_VSLIDER");
  ASSERT_TRUE(value && slider);
  const FERT::Point rest = slider->GetCompanion()->RestPosition();
  value->SetIndex(7);  // the last of 8: the whole travel of 180
  Tick(1);
  auto* knob = dynamic_cast<FERT::PointAttribute*>(slider->FindAttribute("knob.pos"));
  EXPECT_EQ(knob->X(), rest.x);
  EXPECT_EQ(knob->Y(), rest.y + 180);
}

TEST_F(ControlsScreenTest, CheckBoxTogglesInsideItsPicture) {
  auto* check = AccessorRegistry_FindAs<FEBoolAccessor>("Test.Check");
  ASSERT_NE(check, nullptr);
  const int32_t cx = tools::kFECtlCheckX + 8, cy = tools::kFECtlCheckY + 8;
  const uint32_t cross = 0x20A040, box = 0xF0F0F0;
  Frame();
  EXPECT_TRUE(Near(At(cx, cy), box)) << std::hex << At(cx, cy);
  Move(cx, cy);
  g_sounds.clear();
  Click(cx, cy);
  EXPECT_TRUE(check->IsTrue());
  EXPECT_TRUE(g_sounds.empty());
  Frame();
  EXPECT_TRUE(Near(At(cx, cy), cross)) << std::hex << At(cx, cy);
  Click(tools::kFECtlCheckX + 40, cy);  // on the label: nothing
  EXPECT_TRUE(check->IsTrue());
  check->Lock();
  Click(cx, cy);
  EXPECT_TRUE(check->IsTrue());
  // Locked, it shows disabled: the cross shaded over, until unlocked.
  auto* control = Find<FECheckBox>("ID_CHECK");
  ASSERT_NE(control, nullptr);
  Tick(1);
  EXPECT_TRUE(control->IsDisabled());
  Frame();
  EXPECT_FALSE(Near(At(cx, cy), cross)) << std::hex << At(cx, cy);
  check->Unlock();
  Tick(1);
  EXPECT_FALSE(control->IsDisabled());
  check->SetIndex(0);  // set elsewhere: shown on the next frame
  Tick(1);
  Frame();
  EXPECT_TRUE(Near(At(cx, cy), box)) << std::hex << At(cx, cy);
}

TEST_F(ControlsScreenTest, ATabWhosePanelIsMissingLosesItsSelection) {
  auto* group = Find<FERadioGroup>("ID_TABS");
  auto* tab1 = Find<FERadioItem>(group->GetEmbeddedScreen(), "ID_TAB1");
  ASSERT_TRUE(tab1 && tab1->IsSelected() && tab1->GetPanel());
  dynamic_cast<FERT::StringAttribute*>(tab1->FindAttribute("data.panel"))->SetValue("ID_NOSUCHPANEL");
  tab1->OnInUse();
  EXPECT_EQ(tab1->GetPanel(), nullptr);
  Tick(1);
  EXPECT_FALSE(tab1->IsSelected());
}

TEST_F(ControlsScreenTest, GraphicalTabHitsInsideItsTrapezoid) {
  auto* group = Find<FERadioGroup>("ID_TABS");
  auto* tab = Find<FEGraphicalTabButton>(group->GetEmbeddedScreen(), "ID_TAB2");
  ASSERT_NE(tab, nullptr);
  auto set = [&](const char* name, int32_t v) {
    dynamic_cast<FERT::IntAttribute*>(tab->FindAttribute(name))->SetValue(v);
  };
  // Bounds 110..210 x 0..40 with the top-left offset 20: the left limit is
  // l + 20 at the top row, l + 10 at mid height, l at the bottom row; the
  // top-right -12 likewise.
  auto resize = [&](int32_t h) {
    dynamic_cast<FERT::PointAttribute*>(tab->FindAttribute("size"))->SetValue(100, h);
    tab->Refresh();
  };
  resize(40);
  set("data.TLoffsetx", 20);
  set("data.TRoffsetx", -12);
  tab->ReadAttributes();
  const struct {
    int32_t x, y;
    bool hit;
  } cases[] = {{129, 0, false}, {130, 0, true}, {198, 0, true},  {199, 0, false}, {119, 20, false},
               {120, 20, true}, {110, 40, true}, {109, 40, false}, {210, 40, true}, {160, 41, false}};
  for (const auto& c : cases) EXPECT_EQ(tab->HitTest({c.x, c.y}), c.hit) << c.x << "," << c.y;
  // A flat tab (no height) is its top row, with no division by zero.
  resize(0);
  EXPECT_FALSE(tab->HitTest({129, 0}));
  EXPECT_TRUE(tab->HitTest({130, 0}));
  EXPECT_FALSE(tab->HitTest({130, 1}));
  // Bottom offsets act at the bottom row.
  resize(40);
  set("data.TLoffsetx", 0);
  set("data.BLoffsetx", 20);
  tab->ReadAttributes();
  EXPECT_TRUE(tab->HitTest({110, 0}));
  EXPECT_FALSE(tab->HitTest({129, 40}));
  EXPECT_TRUE(tab->HitTest({130, 40}));
}

TEST_F(ControlsScreenTest, GoToButtonSoundsUnlessDisabled) {
  auto* go = Find<FEGoToButton>("ID_GOTO");
  ASSERT_NE(go, nullptr);
  Move(60, 62);
  g_sounds.clear();
  Click(60, 62);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{FESOUND_SELECT});
  go->Disable();
  g_sounds.clear();
  Click(60, 62);
  EXPECT_TRUE(g_sounds.empty());
}

TEST(FEHeaderText, LetterSpacingFollowsTheFade) {
  const struct {
    int32_t level, spacing;
  } cases[] = {{255, -7}, {205, -7}, {204, -7}, {128, -1}, {52, 6}, {51, 7}, {26, 4}, {0, 0}, {-5, 0}, {300, -7}};
  for (const auto& c : cases) EXPECT_EQ(FEHeaderText::Spacing(c.level), c.spacing) << c.level;
}

TEST_F(ControlsScreenTest, AnimatedButtonFrames) {
  auto* button = Find<FEAnimatingGoToButton>("ID_BARBUTTON");
  ASSERT_NE(button, nullptr);
  auto set = [&](const char* name, int32_t v) {
    dynamic_cast<FERT::IntAttribute*>(button->FindAttribute(name))->SetValue(v);
  };
  struct Case {
    const char* what;
    int32_t total, minimum, maximum;
    // Frames at the eight ticks after the run starts (start 2, end 5).
    std::vector<int32_t> frames;
  } cases[] = {
      // Total 0 is 1: the end frame after one tick, the run over after two,
      // then the start frame through the delay of 3 and the next run.
      {"total 0", 0, 3, 3, {5, 2, 2, 2, 2, 2, 5, 2}},
      // Maximum 0: the run repeats at once.
      {"no pause", 3, 0, 0, {3, 4, 5, 2, 3, 4, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set("data.startframe", 2);
    set("data.endframe", 5);
    set("data.totalticks", c.total);
    set("data.mindelay", c.minimum);
    set("data.maxdelay", c.maximum);
    button->ReadAttributes();
    EXPECT_EQ(button->GetAnimation(FEAnimatingGoToButton::SET_NORMAL).delay, c.minimum);
    // Run until the animation starts, then record.
    int32_t guard = 0;
    while (!button->IsAnimating() && guard++ < 20) {
      ++g_now;
      button->Update();
    }
    ASSERT_TRUE(button->IsAnimating());
    std::vector<int32_t> seen;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      ++g_now;
      button->Update();
      seen.push_back(button->GetFrame());
    }
    EXPECT_EQ(seen, c.frames);
  }
}

}  // namespace

// The chooser's buttons sit at its two ends however wide the layout makes
// it, each shows an arrow pointing its way inside it, and a click on one
// steps the value that way.
TEST_F(ControlsScreenTest, ChooserArrowsPointTheWayTheirButtonsStep) {
  FEPositionableAccessor* choice = Accessor("Test.Choice");
  ASSERT_NE(choice, nullptr);
  choice->SetIndex(2);
  Tick(1);
  Frame();
  auto light = [&](int32_t x, int32_t y) { return Near(At(x, y), 0xE0E0E0u, 24); };
  const int32_t b = tools::kFECtlStepButtonW, top = tools::kFECtlIteratorY;
  struct Case {
    const char* what;
    int32_t left;  // the button's left edge
    bool right;    // points right, steps up
    int32_t after;
  } cases[] = {{"decrement", tools::kFECtlIteratorX, false, 0},
               {"increment", tools::kFECtlIteratorX + tools::kFECtlIteratorW - b, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Per row of the button, the lit span; an arrow's tip row is its
    // longest, nearest the side it points to.
    int32_t rows = 0, widest = -1, tipEnd = 0, tipRow = -1, edgeEnd = 0;  // edge: the first lit row
    for (int32_t y = top; y < top + 20; ++y) {
      int32_t first = -1, last = -1;
      for (int32_t x = c.left; x < c.left + b; ++x)
        if (light(x, y)) {
          if (first < 0) first = x;
          last = x;
        }
      if (first < 0) continue;
      if (rows++ == 0) edgeEnd = c.right ? last : first;
      if (last - first > widest) widest = last - first, tipRow = y, tipEnd = c.right ? last : first;
    }
    ASSERT_GE(rows, 6) << "no arrow in the button";
    // The widest row lies in the middle and reaches further the arrow's way
    // than the arrow's top row.
    EXPECT_NEAR(tipRow, top + 10, 2);
    EXPECT_TRUE(c.right ? tipEnd > edgeEnd + 2 : tipEnd < edgeEnd - 2) << tipEnd << " " << edgeEnd;
    // Nothing of the arrow outside the control's ends.
    EXPECT_FALSE(light(tools::kFECtlIteratorX - 1, top + 10));
    EXPECT_FALSE(light(tools::kFECtlIteratorX + tools::kFECtlIteratorW, top + 10));
    choice->SetIndex(1);
    Click(c.left + b / 2, top + 10);
    EXPECT_EQ(choice->GetIndex(), c.after);
  }
}

// Every value on the screen shows where its control draws it: stepping the
// accessor changes the pixels there (a value drawn under another shape, or a
// control whose accessor is missing, leaves them as they were).
TEST_F(ControlsScreenTest, ValuesShowWhereTheirControlsDrawThem) {
  struct Case {
    const char* accessor;
    int32_t from, to;
    int32_t left, top, right, bottom;  // screen pixels, right and bottom excluded
  };
  const int32_t comboRight = tools::kFECtlComboX + tools::kFECtlComboW;
  const Case cases[] = {
      // the last figure of the combo's value, right-aligned 12 pixels inside
      // its right edge
      {"Test.Choice", 0, 5, comboRight - 19, tools::kFECtlComboY + 2, comboRight - 12, tools::kFECtlComboY + 18},
      // the colour box's swatch, 20 x 10 at 40 pixels from its right edge
      {"Test.Colour", 0, 1, comboRight - 40, tools::kFECtlColourY + 4, comboRight - 20, tools::kFECtlColourY + 14},
      {"Test.Setting", 10, 3, tools::kFECtlWatchX + 6, tools::kFECtlWatchY + 3, tools::kFECtlWatchX + 40,
       tools::kFECtlWatchY + 17},
      {"Camera.1", 2, 5, tools::kFECtlCamSlotX + 14, tools::kFECtlCamSlotY + 3, tools::kFECtlCamSlotX + 30,
       tools::kFECtlCamSlotY + 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessor);
    FEPositionableAccessor* a = Accessor(c.accessor);
    ASSERT_NE(a, nullptr);
    auto region = [&] {
      std::vector<uint32_t> out;
      for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) out.push_back(At(x, y));
      return out;
    };
    a->SetIndex(c.from);
    Tick(1);
    Frame();
    const std::vector<uint32_t> before = region();
    a->SetIndex(c.to);
    Tick(1);
    Frame();
    EXPECT_NE(region(), before);
  }
}

// ---- The camera set-up page --------------------------------------------------

class CamerasPageTest : public ControlsScreenTest {
 protected:
  void StartControls() override {
    ControlsScreenTest::StartControls();
    for (const char* name : {"Camera.2", "Camera.3", "Camera.4"})
      accessors_.push_back(std::make_unique<FEIntAccessor>(name, 0, 0, 0, 3, 0, nullptr));
  }
  void StartScreens() override {
    screen_ = FEScreenCache_Get("cameras");
    ASSERT_NE(screen_, nullptr);
    screen_->Load();
    screen_->SendInUse();
    screen_->SetFade(0, FEMenu::kShown);
    Tick(1);
    EXPECT_EQ(testing_support::errors(), std::vector<std::string>{});
    EXPECT_EQ(testing_support::warnings(), std::vector<std::string>{});
  }
};

// A picture that a view shows is framed; one that none shows is not.
TEST_F(CamerasPageTest, PicturesInAViewAreFramed) {
  const char* views[4] = {"Camera.1", "Camera.2", "Camera.3", "Camera.4"};
  for (int32_t v = 0; v < 4; ++v) Accessor(views[v])->SetIndex(v == 3 ? 0 : v);  // picture 3 in no view
  Tick(2);
  Frame();
  for (int32_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const std::string name = "ID_CAMPIC" + std::to_string(p + 1);
    auto* picture = Find<FEControl>(name.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->CurrentStateName(), p == 3 ? "normal" : "highlighty");
    // The frame's right edge, halfway down, over the picture's grass: the
    // frame's colour mostly (it is a little translucent).
    const uint32_t edge = At(tools::kFECamPicX + tools::kFECamPicStep * p + tools::kFECamPicW - 1,
                             tools::kFECamPicY + tools::kFECamPicH / 2);
    const uint32_t frame = uint32_t(std::stoul(tools::kFECamFrame, nullptr, 16));
    bool framed = true;
    for (int32_t shift : {0, 8, 16}) framed = framed && std::abs(int32_t((edge >> shift) & 255) - int32_t((frame >> shift) & 255)) < 40;
    EXPECT_EQ(framed, p != 3) << std::hex << edge;
  }
}

// ---- The options' tabs ---------------------------------------------------------

class OptionTabsTest : public ControlsScreenTest {
 protected:
  void StartScreens() override {
    screen_ = FEScreenCache_Get("opttabs");
    ASSERT_NE(screen_, nullptr);
    screen_->Load();
    screen_->SendInUse();
    screen_->SetFade(0, FEMenu::kShown);
    Tick(1);
  }
};

// The tabs after the first take clicks inside a trapezoid: their top
// corners are cut, their bottom row is whole; each has its help text.
TEST_F(OptionTabsTest, LaterTabsAreTrapezoidsWithHelpTexts) {
  auto* first = Find<FERadioItem>("ID_TABBUTTON1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dynamic_cast<FEGraphicalTabButton*>(first), nullptr);
  EXPECT_EQ(first->GetHelpTextId(), tools::kFECtlHelpTabs);
  for (const char* name : {"ID_TABBUTTON2", "ID_TABBUTTON3"}) {
    SCOPED_TRACE(name);
    auto* tab = Find<FEGraphicalTabButton>(name);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetHelpTextId(), tools::kFECtlHelpTabs);
    const FERT::Rect b = tab->GetBounds();
    const int32_t cut = tools::kFEOptTabCut;
    EXPECT_FALSE(tab->HitTest({b.left + cut - 1, b.top}));
    EXPECT_TRUE(tab->HitTest({b.left + cut, b.top}));
    EXPECT_FALSE(tab->HitTest({b.right - cut + 1, b.top}));
    EXPECT_TRUE(tab->HitTest({b.left, b.bottom}));
    EXPECT_TRUE(tab->HitTest({b.right, b.bottom}));
  }
}
