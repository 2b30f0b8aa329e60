// The controls that show and choose accessor values: the watch's label, the
// iterator's arrows, the combo and list boxes and the colour box, on a
// screen driven by pointer events and drawn on the software driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_control_area.h"
#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/base/fe_textblock.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_colorbox.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using tools::FeAttr;
using tools::FeTemplate;

int32_t g_now = 0;
int32_t Now() { return g_now; }
std::vector<int32_t> g_sounds;
void Listen(int32_t sample) { g_sounds.push_back(sample); }

struct FEFatal {
  std::string message;
};
void ThrowingHook(const char* message) { throw FEFatal{message}; }

// A control that records the mouse-ups it gets (what lies under a list).
class Below : public FEControl {
 public:
  bool OnMouseUp(const FERT::Event&) override {
    ++ups;
    return true;
  }
  int ups = 0;
};

class ListControlsTest : public FEPageTest {
 protected:
  ListControlsTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() { return FEPage_ControlOptions(Now, &g_now); }
  void StartControls() override {
    PlayerInfo_ClearCustomColours();
    FEColourAccessor_SetCustomEditorOpen(false);
    g_sounds.clear();
    FESound_SetListener(Listen);
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
    ten_ = std::make_unique<FEIntAccessor>("Test.Ten", 0, 0, 0, 9, kFEAccessorLocal, nullptr);
  }
  void StopControls() override {
    screen_.reset();
    ten_.reset();
    FESound_SetListener(nullptr);
    PlayerInfo_ClearCustomColours();
    FEColourAccessor_SetCustomEditorOpen(false);
  }

  // A control of the class `id` from a template, placed on the screen at
  // `pos`, its layout loaded and its screen in use.
  template <class T = FEControl>
  T* Place(const char* id, FeTemplate t, const char* name, const char* pos) {
    t.id = id;
    return FEPage_Place<T>(screen_.get(), id, t, name, pos);
  }
  // A closed box 120 x 18 over a list of at most `maxHeight` pixels.
  static FeTemplate ListTemplate(const char* accessor, int32_t maxHeight, std::vector<FeAttr> more = {}) {
    std::vector<FeAttr> data = {{"accessor", accessor, "STRING"},
                                {"selectionboxmaxheight", std::to_string(maxHeight), "INT"},
                                {"width", "120", "INT"},
                                {"selectionboxwidth", "120", "INT"}};
    data.insert(data.end(), more.begin(), more.end());
    FeTemplate t{"", "d", {{"size", "120,18"}}, {}, {}};
    t.parts = {{"backrect", "RECT", {{"pos", "0,0"}, {"size", "120,18"}}},
               {"selectionbox", "RECT", {{"pos", "0,18"}, {"size", "120,0"}}},
               {"label", "TEXT", {{"pos", "4,2"}, {"text", ""}}},
               {"data", "DATA", data}};
    t.states = {{"normal", {}}, {"hover", {}}, {"focused", {}}, {"disabled", {}}};
    return t;
  }
  void Move(int32_t x, int32_t y) { screen_->HandleEvent(FERT::MouseMoveEvent(x, y)); }
  bool Click(int32_t x, int32_t y) { return FEPage_ClickOn(screen_.get(), x, y); }
  void Tick(int32_t ticks) {
    g_now += ticks;
    screen_->Update();
  }
  void Draw() {
    Frame([&] {
      screen_->Draw({0, 0});
      screen_->DrawSecondPass({0, 0});
      screen_->DrawThirdPass({0, 0});
    });
  }

  std::unique_ptr<FEMenu> screen_;
  std::unique_ptr<FEIntAccessor> ten_;
};

// ---- Help text on the display.

// The box of a control's help text after the pointer rested on it: nothing
// at 127 ticks; then a white box (alpha 192) that ends at the display's
// right edge (its black outline in the last column) and whose top stays on
// it.
TEST_F(ListControlsTest, HelpBoxStaysOnTheDisplay) {
  FeTemplate t{"", "d", {{"size", "40,18"}},
               {{"frame", "RECT", {{"pos", "0,0"}, {"size", "40,18"}, {"color", "0xFF000080"}}},
                {"data", "DATA", {{"helptext", "5", "INT"}}}},
               {{"normal", {"frame"}}, {"hover", {"frame"}}}};
  auto* c = Place<FEControl>("VLX5.Plain", t, "ID_HELP", "590,0");
  Move(600, 5);
  ASSERT_TRUE(c->IsHovered());
  // The text is the bank's answer for an id it lacks; its width is the
  // sample font's.
  FEFont* font = static_cast<FEFont*>(FEResourceCache_Acquire(
      Rel("art", "univers8b.ffn").c_str(), 0, FEFont_Load, FEFont_Free));
  ASSERT_NE(font, nullptr);
  float left = 0, width = 0, height = 0;
  FEText_Measure(font, FEStrings_Get(5), &left, &width, &height);
  FEResourceCache_Release(font);
  ASSERT_GT(width, 20.0f);
  const int32_t boxLeft = 640 - int32_t(width) - 8;
  const uint32_t boxColour = 0x404040 + 0x010101 * ((0xFF - 0x40) * 192 / 255);  // white at 192 over the background
  const int32_t start = c->GetHoverStart();
  g_now = start + 127;
  Draw();
  EXPECT_TRUE(Near(At(boxLeft + 2, 1), kBackground & 0xFFFFFF)) << std::hex << At(boxLeft + 2, 1);
  g_now = start + 300;
  Draw();
  EXPECT_EQ(c->GetHelpTextPos(), (FERT::Point{boxLeft, 0}));
  EXPECT_TRUE(Near(At(boxLeft + 2, 1), boxColour, 6)) << std::hex << At(boxLeft + 2, 1);
  EXPECT_TRUE(Near(At(boxLeft - 2, 1), kBackground & 0xFFFFFF)) << std::hex << At(boxLeft - 2, 1);
  EXPECT_TRUE(Near(At(639, 8), 0x000000, 8)) << "the outline's right side " << std::hex << At(639, 8);
}

// ---- Watch and iterator.

TEST_F(ListControlsTest, WatchLabelFollowsTheAccessor) {
  struct Case {
    const char* accessor;
    int32_t index;  // set before the frame
    const char* shown;
  } cases[] = {
      {"Test.Ten", 3, "3"},
      {"Test.Ten(XYZ)", 3, "XYZ"},    // a keyword the accessor does not know answers itself
      {"Test.Ten(XYZ", 3, "XYZ"},     // the keyword runs to the end without ")"
      {"No.Such", 3, "CANTFINDSTRING"},
      {"", 3, "CANTFINDSTRING"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.accessor);
    FeTemplate t{"", "d", {{"size", "60,18"}},
                 {{"label", "TEXT", {{"pos", "0,0"}, {"text", "start"}}},
                  {"hudlabel", "TEXT", {{"pos", "0,0"}, {"text", "start"}}},
                  {"data", "DATA", {{"accessor", k.accessor, "STRING"}}}},
                 {{"normal", {"label"}}}};
    auto* w = Place<FEAccessorWatch>("VLX5.AccessorWatch", t, "ID_WATCH", "10,10");
    ASSERT_NE(w, nullptr);
    ten_->SetIndex(k.index);
    w->Update();
    for (const char* attr : {"label.text", "hudlabel.text"})
      EXPECT_STREQ(static_cast<FERT::StringAttribute*>(w->FindAttribute(attr))->Value(), k.shown) << attr;
    delete screen_->RemoveChild(screen_->FindChild("ID_WATCH"));
  }
  // A change made elsewhere shows on the next frame.
  auto* w = Place<FEAccessorWatch>(
      "VLX5.AccessorWatch",
      FeTemplate{"", "d", {{"size", "60,18"}},
                 {{"label", "TEXT", {{"pos", "0,0"}, {"text", ""}}}, {"data", "DATA", {{"accessor", "Test.Ten", "STRING"}}}},
                 {{"normal", {"label"}}}},
      "ID_WATCH", "10,10");
  ten_->SetIndex(7);
  screen_->Update();
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(w->FindAttribute("label.text"))->Value(), "7");
}

TEST_F(ListControlsTest, IteratorArrowsStepWithWrap) {
  FeTemplate t{"", "d", {{"size", "100,20"}},
               {{"decrement_button", "RECT", {{"pos", "0,0"}, {"size", "20,20"}}},
                {"increment_button", "RECT", {{"pos", "80,0"}, {"size", "20,20"}}},
                {"label", "TEXT", {{"pos", "30,2"}, {"text", ""}}},
                {"data", "DATA", {{"accessor", "Test.Ten", "STRING"}}}},
               {{"normal", {"label"}}}};
  Place<FEAccessorIterator>("VLX5.AccessorIterator", t, "ID_ITER", "200,100");
  struct Step {
    int32_t x;
    bool handled;
    int32_t index;
  } steps[] = {{205, true, 9}, {285, true, 0}, {299, true, 1}, {250, false, 1}, {200, true, 0}, {300, false, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    Move(s.x, 110);
    EXPECT_EQ(screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, s.x, 110)), s.handled);
    EXPECT_EQ(ten_->GetIndex(), s.index);
  }
}

// ---- Combo and list boxes.

TEST_F(ListControlsTest, ComboOpensOverSixteenTicksAndScrolls) {
  auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", ListTemplate("Test.Ten", 70), "ID_COMBO", "100,100");
  ASSERT_NE(combo, nullptr);
  Tick(1);
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(combo->GetSelectionArea()->GetWidth(), 120);
  g_sounds.clear();
  EXPECT_TRUE(Click(180, 108));
  EXPECT_TRUE(combo->IsOpen());
  EXPECT_EQ(g_sounds, (std::vector<int32_t>{FESOUND_HOVER, 2}));  // the pointer came onto it first
  // Ten rows of 14 in 70 pixels: it scrolls, so the list is 16 narrower,
  // and the first row shown runs 0 .. 6 (the last one that fills the list
  // is row 5, and the slider counts one past it).
  struct Frame {
    int32_t after;  // ticks since the click
    int32_t visible;
  } frames[] = {{0, 0}, {4, 17}, {8, 35}, {15, 65}, {16, 70}, {40, 70}};
  const int32_t clicked = g_now;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.after);
    g_now = clicked + f.after - 1;
    Tick(1);
    EXPECT_EQ(combo->GetVisibleHeight(), f.visible);
  }
  EXPECT_TRUE(combo->IsScrolling());
  EXPECT_EQ(combo->GetScrollAccessor()->GetCount(), 7);
  EXPECT_EQ(combo->GetSelectionArea()->GetWidth(), 104);

  // Half open: the list's gradient down to y 118 + 35, the background below.
  g_now = clicked + 7;
  Tick(1);
  ASSERT_EQ(combo->GetVisibleHeight(), 35);
  Draw();
  const uint32_t top = At(190, 120);
  EXPECT_GT(int(top >> 16 & 0xFF), 0xC0) << std::hex << top;  // amber: red and green high, blue low
  EXPECT_LT(int(top & 0xFF), 0x60) << std::hex << top;
  EXPECT_TRUE(Near(At(190, 118 + 45), kBackground & 0xFFFFFF)) << std::hex << At(190, 118 + 45);
  g_now = clicked + 16;
  Tick(1);
  Draw();
  EXPECT_FALSE(Near(At(190, 118 + 45), kBackground & 0xFFFFFF)) << std::hex << At(190, 118 + 45);

  // Row 2 under the pointer and clicked: chosen, sample 5, closed.
  g_sounds.clear();
  EXPECT_TRUE(Click(150, 118 + 2 * 14 + 5));
  EXPECT_EQ(ten_->GetIndex(), 2);
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(g_sounds, std::vector<int32_t>{FESOUND_SELECT});
  // Closing narrows nothing here (the open width equals the closed) and the
  // list is gone at once.
  Tick(1);
  EXPECT_EQ(combo->GetVisibleHeight(), 0);
}

TEST_F(ListControlsTest, OutsideClickClosesAndReachesTheControlBelow) {
  auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", ListTemplate("Test.Ten", 70), "ID_COMBO", "100,100");
  FeTemplate belowT{"", "d", {{"size", "40,40"}}, {{"frame", "RECT", {{"pos", "0,0"}, {"size", "40,40"}}}},
                    {{"normal", {"frame"}}, {"hover", {"frame"}}}};
  auto* below = new Below;
  fert_test::Build(below, belowT, {{"name", "ID_BELOW", ""}, {"pos", "300,300", ""}});
  screen_->AddChild(below);
  ASSERT_TRUE(Click(180, 108));
  ASSERT_TRUE(combo->IsOpen());
  Tick(20);
  // While open the box keeps the pointer: the control below is not hovered.
  Move(310, 310);
  EXPECT_FALSE(below->IsHovered());
  g_sounds.clear();
  Click(310, 310);
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(below->ups, 1);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{3});
  EXPECT_EQ(ten_->GetIndex(), 0);
  // A click inside the control but off the list closes without passing on.
  ASSERT_TRUE(Click(180, 108));
  Tick(20);
  Click(180, 108);
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(below->ups, 1);
}

// The closed box: a click on the caption steps the value, one on the value
// opens the list; "data.disablesound" silences a choice whatever its value;
// a screen that starts fading closes an open list in that frame.
TEST_F(ListControlsTest, ClosedBoxClicksSoundsAndFades) {
  FeTemplate t = ListTemplate("Test.Ten", 70, {{"disablesound", "0", "INT"}});
  t.parts.push_back({"labelleft", "TEXT", {{"pos", "4,2"}, {"text", "Laps"}}});
  auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", t, "ID_COMBO", "100,100");
  ASSERT_NE(combo, nullptr);
  Tick(1);
  // The caption's width in the label font, and 6 more.
  FEFont* font = static_cast<FEFont*>(FEResourceCache_Acquire(Rel("art", "universC11b.ffn").c_str(), 0,
                                                              FEFont_Load, FEFont_Free));
  float left = 0, width = 0, height = 0;
  FEText_Measure(font, "Laps", &left, &width, &height);
  FEResourceCache_Release(font);
  ASSERT_GT(width, 10.0f);
  ASSERT_EQ(combo->GetLabelWidth(), int32_t(width) + 6);
  g_sounds.clear();
  Click(100 + combo->GetLabelWidth() - 1, 108);  // the caption: the value steps on
  EXPECT_EQ(ten_->GetIndex(), 1);
  EXPECT_FALSE(combo->IsOpen());
  Click(100 + combo->GetLabelWidth(), 108);  // the value: the list opens
  EXPECT_TRUE(combo->IsOpen());
  EXPECT_EQ(g_sounds, (std::vector<int32_t>{FESOUND_HOVER, FESOUND_SELECT, 2}));
  Tick(20);
  g_sounds.clear();
  Click(150, 118 + 4 * 14 + 3);
  EXPECT_EQ(ten_->GetIndex(), 4);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{});
  // Open again, then the screen starts fading out.
  Click(180, 108);
  Tick(20);
  ASSERT_TRUE(combo->IsOpen());
  screen_->SetFade(8, FEMenu::kFadingOut);
  Tick(1);
  EXPECT_FALSE(combo->IsOpen());
  EXPECT_EQ(combo->GetVisibleHeight(), 0);
}

// A disabled box over a dark tray still shows what it is: its caption and
// its "unavailable" value are drawn in grey (0xA0A0A0), lighter than the
// dim box (its translucent fill over the 0x404040 tray), at the caption's
// place on the left and the value's on the right.
TEST_F(ListControlsTest, DisabledBoxShowsItsTextsInGrey) {
  FeTemplate t = ListTemplate("Test.Ten", 70);
  t.parts[2].attrs.push_back({"fontPathName", Rel("art", "univers10b.ffn")});  // the value's font
  t.parts.push_back({"labelleft", "TEXT", {{"pos", "4,2"}, {"text", "Laps"}}});
  auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", t, "ID_COMBO", "100,100");
  ASSERT_NE(combo, nullptr);
  combo->Disable();
  Tick(1);
  ASSERT_TRUE(combo->IsDisabled());
  Draw();
  // Pixels of the grey text (the glyphs' cores; their edges blend) in a
  // column span of the box, rows 102..116.
  auto greyIn = [&](int32_t from, int32_t to) {
    int32_t n = 0;
    for (int32_t y = 102; y < 116; ++y)
      for (int32_t x = from; x < to; ++x) n += Near(At(x, y), 0xA0A0A0, 12) ? 1 : 0;
    return n;
  };
  const int32_t label = 100 + combo->GetLabelWidth();
  EXPECT_GT(greyIn(101, label), 8) << "the caption";
  EXPECT_GT(greyIn(label + 1, 100 + 120 - 10), 8) << "the value";
}

// A hovered or open box is amber: its caption and value are black on it
// (white on amber reads at 2 : 1 at best), and white again on the red
// fill once the pointer has gone.
TEST_F(ListControlsTest, HoveredAndOpenBoxesWriteBlackOnAmber) {
  FeTemplate t = ListTemplate("Test.Ten", 70);
  t.parts[2].attrs.push_back({"fontPathName", Rel("art", "univers10b.ffn")});  // the value's font
  t.parts.push_back({"labelleft", "TEXT", {{"pos", "4,2"}, {"text", "Laps"}}});
  auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", t, "ID_COMBO", "100,100");
  ASSERT_NE(combo, nullptr);
  Tick(1);
  auto count = [&](int32_t from, int32_t to, uint32_t rgb) {
    int32_t n = 0;
    for (int32_t y = 102; y < 116; ++y)
      for (int32_t x = from; x < to; ++x) n += Near(At(x, y), rgb, 40) ? 1 : 0;
    return n;
  };
  const int32_t label = 100 + combo->GetLabelWidth();
  struct Case {
    const char* what;
    bool hover, open, black;
  } cases[] = {{"hovered", true, false, true}, {"open", true, true, true}, {"left", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Move(c.hover ? 150 : 400, c.hover ? 108 : 400);
    if (c.open) Click(180, 108);
    Tick(20);
    ASSERT_EQ(combo->IsHovered() || combo->IsOpen(), c.hover);
    Draw();
    const uint32_t ink = c.black ? 0x000000 : 0xFFFFFF, other = c.black ? 0xFFFFFF : 0x000000;
    EXPECT_GT(count(101, label, ink), 8) << "the caption";
    EXPECT_EQ(count(101, label, other), 0) << "the caption";
    EXPECT_GT(count(label + 1, 100 + 120 - 10, ink), 8) << "the value";
    EXPECT_EQ(count(label + 1, 100 + 120 - 10, other), 0) << "the value";
    if (c.open) {
      Click(180, 108);
      Tick(20);
    }
  }
}

// A list box longer than its height shows its slider beside the rows (a
// strip that is not the page under it), and the mouse wheel over the list
// moves its rows three a notch, from the top row to the last one that
// still fills the list; a list that fits takes no wheel.
TEST_F(ListControlsTest, ListBoxSliderShowsAndTheWheelScrolls) {
  FeTemplate t = ListTemplate("Test.Ten", 70);
  t.attrs = {{"size", "120,88"}};
  auto* list = Place<FEComboBox>("VLX5.ListBox", t, "ID_LIST", "100,100");
  ASSERT_NE(list, nullptr);
  Tick(1);
  ASSERT_TRUE(list->IsScrolling());
  Draw();
  KeepFrame("listbox-slider.tga");
  int32_t strip = 0;
  for (int32_t y = 118 + 14; y < 118 + 56; ++y) strip += Near(At(100 + 120 - 8, y), kBackground & 0xFFFFFF) ? 0 : 1;
  EXPECT_GT(strip, 36) << "the slider's track and thumb";
  Move(150, 140);
  int32_t counter = 0;
  for (const auto& [change, first] : std::vector<std::pair<int32_t, int32_t>>{{-1, 3}, {-1, 5}, {-4, 5}, {1, 2}, {2, 0}}) {
    SCOPED_TRACE(change);
    counter += change;
    EXPECT_TRUE(screen_->HandleEvent(FERT::MouseWheelEvent(counter, change)));
    EXPECT_EQ(list->GetScrollAccessor()->GetIndex(), first);
  }
  // Row 1 under the pointer after a notch down is the list's row 4.
  screen_->HandleEvent(FERT::MouseWheelEvent(--counter, -1));
  Move(150, 118 + 14 + 5);
  Click(150, 118 + 14 + 5);
  EXPECT_EQ(ten_->GetIndex(), 4);

  // A list 80 high shows five rows and part of a sixth: the wheel runs on
  // to row 5, from which the last row (9) shows whole at the list's foot.
  screen_ = std::make_unique<FEMenu>();
  screen_->SetFade(0, FEMenu::kShown);
  FeTemplate part = ListTemplate("Test.Ten", 80);
  part.attrs = {{"size", "120,98"}};
  auto* partial = Place<FEComboBox>("VLX5.ListBox", part, "ID_LIST", "100,100");
  ASSERT_NE(partial, nullptr);
  Tick(1);
  ASSERT_TRUE(partial->IsScrolling());
  Move(150, 140);
  EXPECT_TRUE(screen_->HandleEvent(FERT::MouseWheelEvent(-4, -4)));
  EXPECT_EQ(partial->GetScrollAccessor()->GetIndex(), 5);
  Tick(1);
  Click(150, 118 + 4 * 14 + 5);
  EXPECT_EQ(ten_->GetIndex(), 9);

  screen_ = std::make_unique<FEMenu>();
  screen_->SetFade(0, FEMenu::kShown);
  FeTemplate all = ListTemplate("Test.Ten", 200);
  all.attrs = {{"size", "120,218"}};
  auto* fits = Place<FEComboBox>("VLX5.ListBox", all, "ID_LIST", "100,100");
  ASSERT_NE(fits, nullptr);
  Tick(1);
  ASSERT_FALSE(fits->IsScrolling());
  Move(150, 140);
  EXPECT_FALSE(screen_->HandleEvent(FERT::MouseWheelEvent(-1, -1)));
}

// Growing from 120 to 200 over 16 ticks as it opens, narrowing back as it
// closes; direction -1 grows to the left, 0 keeps the width.
TEST_F(ListControlsTest, ComboWidensAndNarrowsBySlideDirection) {
  struct Case {
    int32_t direction;
    std::vector<int32_t> openWidths, openLefts;  // at 0, 8, 16, 30 ticks after the click
    std::vector<int32_t> closedWidths;           // at 0, 8, 16 ticks after closing
  } cases[] = {
      {1, {120, 160, 200, 200}, {100, 100, 100, 100}, {200, 160, 120}},
      {-1, {120, 160, 200, 200}, {100, 60, 20, 20}, {200, 160, 120}},
      {0, {120, 120, 120, 120}, {100, 100, 100, 100}, {120, 120, 120}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.direction);
    FeTemplate t = ListTemplate("Test.Ten", 200, {{"selectionboxslidedirection", std::to_string(k.direction), "INT"}});
    t.parts.back().attrs[3].value = "200";  // "selectionboxwidth"
    auto* combo = Place<FEComboBox>("VLX5.ComboBoxSlider", t, "ID_GROW", "100,100");
    ASSERT_NE(combo, nullptr);
    Tick(40);
    ASSERT_EQ(combo->GetBackArea()->GetWidth(), 120);
    Click(210, 108);
    ASSERT_TRUE(combo->IsOpen());
    const int32_t opened = g_now;
    const int32_t after[] = {0, 8, 16, 30};
    for (size_t i = 0; i < 4; ++i) {
      g_now = opened + after[i] - 1;
      Tick(1);
      EXPECT_EQ(combo->GetBackArea()->GetWidth(), k.openWidths[i]) << after[i];
      EXPECT_EQ(combo->GetBackArea()->GetX({100, 100}), k.openLefts[i]) << after[i];
    }
    combo->Close();
    const int32_t closed = g_now;
    for (size_t i = 0; i < 3; ++i) {
      g_now = closed + after[i] - 1;
      Tick(1);
      EXPECT_EQ(combo->GetBackArea()->GetWidth(), k.closedWidths[i]) << after[i];
    }
    delete screen_->RemoveChild(screen_->FindChild("ID_GROW"));
  }
}

TEST_F(ListControlsTest, ListBoxSelectModeAndCoveredScreen) {
  FeTemplate t = ListTemplate("Test.Ten", 200, {{"selectmode", "1", "INT"}});
  t.attrs = {{"size", "120,200"}};  // a list box is hit over its whole list
  auto* list = Place<FEComboBox>("VLX5.ListBox", t, "ID_LIST", "100,100");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsListMode());
  EXPECT_FALSE(ten_->IsSet());  // select mode 1 starts with nothing chosen
  Tick(1);
  EXPECT_EQ(list->GetVisibleHeight(), 140);
  EXPECT_FALSE(list->IsScrolling());
  struct Pick {
    int32_t row;
    int32_t index;  // -1: unset
  } picks[] = {{4, 4}, {4, -1}, {6, 6}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.row);
    Click(150, 118 + p.row * 14 + 3);
    EXPECT_EQ(ten_->GetIndex(), p.index);
  }
  // A covered screen: the list is disabled and clicks do nothing.
  screen_->SetCovered();
  screen_->Update();
  EXPECT_TRUE(list->IsDisabled());
  EXPECT_STREQ(list->CurrentStateName(), "disabled");
  Click(150, 118 + 2 * 14 + 3);
  EXPECT_EQ(ten_->GetIndex(), 6);
}

// A list box takes the width its layout gives ("width"), not its
// template parts' width: the chosen row's amber runs across all of it.
TEST_F(ListControlsTest, ListBoxTakesTheLayoutsWidth) {
  for (const int32_t width : {120, 240}) {
    SCOPED_TRACE(width);
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
    FeTemplate t = ListTemplate("Test.Ten", 200);
    for (FeAttr& a : t.parts.back().attrs)
      if (a.name == "width") a.value = std::to_string(width);
    t.attrs = {{"size", std::to_string(width) + ",200"}};
    auto* list = Place<FEComboBox>("VLX5.ListBox", t, "ID_LIST", "100,100");
    ASSERT_NE(list, nullptr);
    ten_->SetIndex(0);
    Tick(1);
    Draw();
    EXPECT_TRUE(Near(At(100 + 110, 118 + 5), 0xFFBB00)) << std::hex << At(100 + 110, 118 + 5);
    EXPECT_EQ(Near(At(100 + 200, 118 + 5), 0xFFBB00), width == 240) << std::hex << At(100 + 200, 118 + 5);
  }
}

// A list control whose template lacks its box: a warning naming the
// control, and the control stays on the page drawing nothing and taking no
// clicks (the page and the frontend go on).
TEST_F(ListControlsTest, MissingBackRectIsAWarningAndTheControlStaysInert) {
  FeTemplate t = ListTemplate("Test.Ten", 70);
  t.parts.erase(t.parts.begin());  // "backrect"
  const FEFatalHook previous = FEError_SetFatalHook(ThrowingHook);
  for (const char* id : {"VLX5.ComboBoxSlider", "VLX5.ListBox"}) {
    SCOPED_TRACE(id);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    FEComboBox* box = nullptr;
    try {
      box = Place<FEComboBox>(id, t, "ID_BROKEN", "0,0");
    } catch (const FEFatal& e) {
      ADD_FAILURE() << e.message;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(testing_support::errors().empty());
    EXPECT_TRUE(testing_support::warning_contains("ID_BROKEN has no part \"backrect\""));
    Tick(1);
    Draw();
    EXPECT_TRUE(Near(At(10, 5), kBackground & 0xFFFFFF)) << std::hex << At(10, 5);
    EXPECT_FALSE(Click(10, 5));
    EXPECT_FALSE(box->IsOpen());
    delete screen_->RemoveChild(screen_->FindChild("ID_BROKEN"));
  }
  FEError_SetFatalHook(previous);
}

// The class ids fecheck holds to the box part are exactly those that make
// list controls.
TEST_F(ListControlsTest, ListClassIdsAreTheClassesThatMakeListControls) {
  ASSERT_GT(ControlFactory_RegisteredCount(), 0);
  for (int32_t i = 0; i < ControlFactory_RegisteredCount(); ++i) {
    const char* id = ControlFactory_RegisteredId(i);
    std::unique_ptr<FERT::Control> c(ControlFactory_Create(id));
    EXPECT_EQ(dynamic_cast<FEComboBox*>(c.get()) != nullptr, FEComboBox_IsListClass(id)) << id;
  }
}

// ---- Colour box.

constexpr uint32_t kModel[] = {0xFF102030, 0xFF405060, 0xFF708090};
int32_t ThreeModelColours() { return 3; }
uint32_t ModelColour(int32_t i) { return kModel[i]; }
constexpr uint32_t kSlots[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                0xFFFF00FF, 0xFF00FFFF, 0xFF808080, 0xFFFFFFFF};

class ColourBoxTest : public ListControlsTest {
 protected:
  FEColorSelectBox* PlaceColourBox(int32_t width, int32_t setupKey = 0, int32_t networkMode = 0) {
    for (int32_t i = 0; i < 8; ++i) PlayerInfo_SetCustomColour(i, kSlots[i]);
    colour_ = std::make_unique<FEColourAccessor>("Test.Colour", setupKey, ThreeModelColours, ModelColour,
                                                 networkMode);
    FeTemplate t = ListTemplate("Test.Colour", 300, {{"allowcustom", "1", "INT"}});
    t.attrs = {{"size", std::to_string(width) + ",18"}};
    t.parts[0].attrs[1].value = std::to_string(width) + ",18";
    return Place<FEColorSelectBox>("VLX5.ColorBox", t, "ID_COLOUR", "100,100");
  }
  // Opens the list and clicks the custom entry (row 3, after the three
  // model colours).
  void OpenEditor(FEColorSelectBox* box) {
    Click(box->GetBackArea()->GetRight({100, 100}) - 2, 108);
    Tick(20);
    ASSERT_TRUE(box->IsOpen());
    ASSERT_TRUE(colour_->IsSeparator(3));
    Click(110, 118 + 3 * 14 + 3);
    ASSERT_TRUE(FEColourAccessor_CustomEditorOpen());
    ASSERT_TRUE(box->IsOpen());
    ASSERT_TRUE(box->EditorOpen());
  }
  std::unique_ptr<FEColourAccessor> colour_;
};

TEST_F(ColourBoxTest, SwatchEdgeDragAndCancel) {
  FEColorSelectBox* box = PlaceColourBox(200);
  ASSERT_NE(box, nullptr);
  colour_->SetIndex(1);
  Tick(1);
  OpenEditor(box);
  Draw();  // the first editor frame keeps the slots and the index for Cancel
  // Each swatch cell shows its slot's colour.
  const FERT::Rect row = box->GetSwatchRect();
  ASSERT_EQ(row.left, 105);
  ASSERT_EQ(row.right, 295);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t x = row.left + (2 * i + 1) * (row.right - row.left) / 16;
    EXPECT_TRUE(Near(At(x, (row.top + row.bottom) / 2), kSlots[i] & 0xFFFFFF)) << i << " " << std::hex
                                                                               << At(x, row.top + 5);
  }
  // Slot = (x - 105) * 8 / 190: the right edge is slot 7, not 8; slot 7
  // starts at x 272 (105 + 190 * 7 / 8 = 271.25).
  struct Pick {
    int32_t x;
    int32_t slot;
  } picks[] = {{row.right, 7}, {row.left, 0}, {row.left + 24, 1}, {272, 7}, {271, 6}};
  for (const Pick& p : picks) {
    Click(p.x, row.top + 5);
    EXPECT_EQ(box->GetSlot(), p.slot) << p.x;
  }
  // Slot 6 holds grey: its lightness is taken.
  EXPECT_NEAR(box->GetLightness(), 128.0f / 255.0f, 0.01f);
  // Dragging at the field's top-left corner: hue 0, saturation 1, lightness
  // as it was; the slot takes the colour at once and the accessor shows it.
  const FERT::Rect field = box->GetFieldRect();
  screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, field.left, field.top));
  EXPECT_FLOAT_EQ(box->GetHue(), 0.0f);
  EXPECT_FLOAT_EQ(box->GetSaturation(), 1.0f);
  const uint32_t edited = FEColour_HslToRgb(0, 1, box->GetLightness());
  EXPECT_EQ(PlayerInfo_GetCustomColour(6), edited);
  EXPECT_EQ(colour_->GetCurrentColour(), edited);
  EXPECT_NE(colour_->GetIndex(), 1);
  // Cancel: all eight slots and the index as they were.
  const FERT::Rect cancel = box->GetCancelRect();
  g_sounds.clear();
  Click((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2);
  EXPECT_FALSE(FEColourAccessor_CustomEditorOpen());
  EXPECT_FALSE(box->IsOpen());
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(PlayerInfo_GetCustomColour(i), kSlots[i]) << i;
  EXPECT_EQ(colour_->GetIndex(), 1);
  EXPECT_EQ(colour_->GetCurrentColour(), kModel[1]);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{FESOUND_SELECT});
}

// Escape reaches the page's open list first: it closes the list (the
// choice as it was) and goes no further; in the colour editor it is
// Cancel.  With nothing open it is the page's (there it asks to quit).
TEST_F(ColourBoxTest, EscapeClosesTheListAndCancelsTheEditor) {
  FEColorSelectBox* box = PlaceColourBox(200);
  ASSERT_NE(box, nullptr);
  colour_->SetIndex(1);
  Tick(1);
  auto escape = [this] { return screen_->HandleEvent(FERT::KeyPressEvent(27)); };
  Click(box->GetBackArea()->GetRight({100, 100}) - 2, 108);
  Tick(20);
  ASSERT_TRUE(box->IsOpen());
  EXPECT_TRUE(escape());
  EXPECT_FALSE(box->IsOpen());
  EXPECT_EQ(colour_->GetIndex(), 1);
  EXPECT_FALSE(escape());
  Tick(20);
  OpenEditor(box);
  Draw();  // the first editor frame keeps the slots and the index for Cancel
  const FERT::Rect field = box->GetFieldRect();
  screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, field.right, field.bottom));
  ASSERT_NE(PlayerInfo_GetCustomColour(0), kSlots[0]);
  EXPECT_TRUE(escape());
  EXPECT_FALSE(FEColourAccessor_CustomEditorOpen());
  EXPECT_FALSE(box->IsOpen());
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(PlayerInfo_GetCustomColour(i), kSlots[i]) << i;
  EXPECT_EQ(colour_->GetIndex(), 1);
}

TEST_F(ColourBoxTest, OkKeepsTheEditedColour) {
  FEColorSelectBox* box = PlaceColourBox(200);
  Tick(1);
  OpenEditor(box);
  Draw();
  const FERT::Rect field = box->GetFieldRect();
  screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, field.right, field.bottom));
  EXPECT_FLOAT_EQ(box->GetHue(), 1.0f);
  EXPECT_FLOAT_EQ(box->GetSaturation(), 0.0f);
  const uint32_t edited = PlayerInfo_GetCustomColour(0);
  const FERT::Rect ok = box->GetOkRect();
  Click(ok.left + 2, ok.top + 2);
  EXPECT_FALSE(box->IsOpen());
  EXPECT_EQ(PlayerInfo_GetCustomColour(0), edited);
  EXPECT_EQ(colour_->GetCurrentColour(), edited);
}

// The editor flag goes with the box.  Left open when its screen starts to
// fade out (the page left by the bottom bar, "b" or Escape) or goes out of
// use, the box closes, the flag clears and the edited colour applies: its
// shared record goes out, and the next box opens on its list.
TEST_F(ColourBoxTest, TheEditorFlagGoesWithTheBox) {
  constexpr int32_t kCarColour = 549;
  for (const bool fades : {true, false}) {
    SCOPED_TRACE(fades ? "the screen fades out" : "the screen goes out of use");
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
    session_.sent.clear();
    session_.JoinGame(true);
    FEColorSelectBox* box = PlaceColourBox(200, kCarColour, kFEAccessorSharedAll);
    ASSERT_NE(box, nullptr);
    Tick(1);
    OpenEditor(box);
    Draw();
    const FERT::Rect field = box->GetFieldRect();
    screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, field.left + 30, field.top + 20));
    const uint32_t edited = PlayerInfo_GetCustomColour(0);
    ASSERT_NE(edited, kSlots[0]);
    session_.sent.clear();
    if (fades) {
      screen_->SetFade(64, FEMenu::kFadingOut);
      Tick(1);
    } else {
      box->SendMessage("NOTINUSE");
    }
    EXPECT_FALSE(box->IsOpen());
    EXPECT_FALSE(FEColourAccessor_CustomEditorOpen());
    EXPECT_EQ(colour_->GetCurrentColour(), edited);
    ASSERT_FALSE(session_.sent.empty());
    const std::vector<uint32_t>& last = session_.sent.back();
    const uint32_t record[] = {uint32_t(kCarColour), 0, edited};  // {key, car, colour}
    EXPECT_NE(std::search(last.begin(), last.end(), std::begin(record), std::end(record)), last.end());
    // Back on the page, the box opens on its list, not on a stale editor.
    screen_->SetFade(0, FEMenu::kShown);
    box->SendMessage("INUSE");
    Tick(1);
    Click(box->GetBackArea()->GetRight({100, 100}) - 2, 108);
    Tick(20);
    ASSERT_TRUE(box->IsOpen());
    EXPECT_FALSE(box->EditorOpen());
    delete screen_->RemoveChild(screen_->FindChild("ID_COLOUR"));
    colour_.reset();
  }
}

// The hue picture fills the editor's field: wherever a click lands in it,
// the picture there shows the hue and saturation the click picks (at the
// picture's lightness, one half), the far corners included.
TEST_F(ColourBoxTest, TheHuePictureFillsTheFieldItsClicksRead) {
  FEColorSelectBox* box = PlaceColourBox(200);
  ASSERT_NE(box, nullptr);
  Tick(1);
  OpenEditor(box);
  Draw();
  KeepFrame("colour-editor.tga");
  const FERT::Rect field = box->GetFieldRect();
  ASSERT_GT(field.right - field.left, 100);
  for (const float fx : {0.05f, 0.3f, 0.55f, 0.8f, 0.97f}) {
    for (const float fy : {0.05f, 0.5f, 0.95f}) {
      const int32_t x = field.left + int32_t(fx * float(field.right - field.left));
      const int32_t y = field.top + int32_t(fy * float(field.bottom - field.top));
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const uint32_t shown = At(x, y);
      screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
      const uint32_t picked = FEColour_HslToRgb(box->GetHue(), box->GetSaturation(), 0.5f);
      EXPECT_TRUE(Near(shown, picked & 0xFFFFFF, 48)) << std::hex << shown << " " << picked;
      screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
      if (!box->EditorOpen()) OpenEditor(box);
      Draw();
    }
  }
}

// Boxes 12 and 10 pixels wide: the field and the swatch row have no width;
// clicks on them change nothing and divide by nothing.
TEST_F(ColourBoxTest, NarrowBoxesLeaveTheValues) {
  for (int32_t width : {12, 10}) {
    SCOPED_TRACE(width);
    FEColorSelectBox* box = PlaceColourBox(width);
    Tick(1);
    OpenEditor(box);
    Draw();
    const float hue = box->GetHue(), saturation = box->GetSaturation();
    const FERT::Rect field = box->GetFieldRect(), row = box->GetSwatchRect();
    if (field.left == field.right) {
      screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, field.left, field.top + 10));
      EXPECT_EQ(box->GetHue(), hue);
      EXPECT_EQ(box->GetSaturation(), saturation);
    }
    if (row.left == row.right) {
      Click(row.left, row.top + 2);
      EXPECT_EQ(box->GetSlot(), 0);
    }
    Draw();
    FEColourAccessor_SetCustomEditorOpen(false);
    delete screen_->RemoveChild(screen_->FindChild("ID_COLOUR"));
    colour_.reset();
  }
}

}  // namespace
