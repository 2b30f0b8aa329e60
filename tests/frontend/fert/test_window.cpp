// Windows and layouts: the sample layout's overlapping buttons driven
// headless through the event pump (mouse moves and buttons through the
// headless input backend, keys through the headless window), hover, focus
// and capture, reloading, the layout cache and the runtime's start and stop.
#include "frontend/fert/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/fert/event_pump.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tests/kiln/cmn/window_fixture.h"

namespace {

// Loads the sample layout into real windows and compares the exact order of calls its controls
// receive. Buttons and the test window append to this shared log, so a test clears it right before
// the step it checks. The Windows tests mostly feed headless mouse and key input through the pump,
// which hands events to the window, which picks a child. The Layouts tests call windows directly
// and look at loading, the cache and the runtime. The button class has to be registered before a
// layout is loaded, or the log would stay empty.
std::vector<std::string> g_log;

// The sample's button class: logs what reaches it and shows "hover" while
// the pointer is on it.
class LoggedButton : public FERT::Control {
 public:
  // Logging the deletion lets tests check its order against leave events. GetName still works here
  // because the base part is destroyed after this body.
  ~LoggedButton() override { g_log.push_back(std::string("gone ") + GetName()); }
  bool OnMouseEnter(const FERT::Event&) override {
    g_log.push_back(std::string("enter ") + GetName());
    SetState(StateNamed("hover"));
    return true;
  }
  bool OnMouseLeave(const FERT::Event&) override {
    g_log.push_back(std::string("leave ") + GetName());
    SetState(StateNamed("normal"));
    return true;
  }
  bool OnMouseMove(const FERT::Event& e) override {
    const auto& m = static_cast<const FERT::MouseMoveEvent&>(e);
    // The position is logged as it arrives, in window coordinates: a pointer at (110,110) over A,
    // whose corner is (100,100), logs 110,110 and not 10,10.
    g_log.push_back(std::string("move ") + GetName() + " " + std::to_string(m.x) + "," + std::to_string(m.y));
    return true;
  }
  bool OnKey(const FERT::Event& e) override {
    g_log.push_back(std::string("key ") + GetName() + " " +
                    std::string(1, char(static_cast<const FERT::KeyPressEvent&>(e).key)));
    return true;
  }
  void Draw(FERT::Point origin) override {
    g_log.push_back(std::string("draw ") + GetName() + " at " + std::to_string(origin.x) + "," +
                    std::to_string(origin.y));
    Control::Draw(origin);
  }
  bool HasExclusiveCapture() override { return capture; }
  bool capture = false;

 private:
  // Returns the index of the named state, or 0 when the control has no state of that name.
  int32_t StateNamed(const char* name) const {
    for (int32_t i = 0; i < GetStateCount(); ++i)
      if (GetStateAt(i)->GetName() == name) return i;
    return 0;
  }
};

class TestWindow : public FERT::Window {
 public:
  std::function<void()> onFrame;
  void Update() override {
    // An empty std::function throws when called, and tests that never pump leave this one unset.
    if (onFrame) onFrame();
  }
  bool OnKey(const FERT::Event& e) override {
    g_log.push_back("key window " + std::string(1, char(static_cast<const FERT::KeyPressEvent&>(e).key)));
    return true;
  }
};

// Fixture that owns one window and one pump over the sample files. A test that sends input calls
// Input() first, then loads the layout, then uses MoveTo and Key, which return once the pump has
// drained.
class Windows : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // Symbols and registrations are global, so whatever an earlier test left is dropped before the
    // button class is registered.
    SymbolTable_Free();
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
    ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new LoggedButton; });
    folder_.Make();
    ASSERT_TRUE(tools::FeLayoutWriter_WriteSampleFiles(folder_.tmp_.str()));
    folder_.Start(tools::kFeSampleTemplateDir, tools::kFeSampleLayoutDir);
    g_log.clear();
  }
  void TearDown() override {
    ControlFactory_ClearRegistrations();
    HeadlessTest::TearDown();
  }
  // Mouse and keyboard as the pump reads them, the pointer at (0, 0).
  void Input() {
    ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
    ASSERT_EQ(KEY_init(), 1);
    KEY_setstate(10, reinterpret_cast<intptr_t>(&KEY_getkeysub));
    ASSERT_EQ(MOUSE_init(), 1);
    MOUSE_setbounds(0, 0, -100, 640, 480, 100);
    ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE), 1);
    // The device pointer starts at (0,0) to agree with x_ and y_, because MoveTo sends differences
    // from them.
    MOUSE_setstate(INPUT_STATE_X, 0);
    MOUSE_setstate(INPUT_STATE_Y, 0);
    pump_.SetHandler(&window_);
    // Polls once and throws away what start-up produced, so that it cannot show up in a test's
    // log. Popped events belong to the caller, hence the delete.
    pump_.Poll();
    while (FERT::Event* e = pump_.Pop()) delete e;
  }
  // Runs the pump until it has nothing left to hand out.
  void Pump() {
    // The hook runs from the window's Update and asks the pump to quit once its queue is empty;
    // without it Run would not return to the test.
    window_.onFrame = [&] {
      if (pump_.Queued() == 0) pump_.Quit();
    };
    pump_.Run();
  }
  void MoveTo(int32_t x, int32_t y, uint8_t buttons = 0) {
    // The backend takes relative motion: going from (110,110) to (170,130) sends 60,20. Repeating
    // the same point sends 0,0, so only the buttons change. As buttons defaults to 0, a plain
    // MoveTo also releases a held button.
    in()->move_mouse(x - x_, y - y_, 0, buttons);
    x_ = x, y_ = y;
    Pump();
  }
  void Key(char k) {
    // k must be a lower-case letter. The key code is its capital, 'a' giving 65, while the
    // character passed along stays 97, which is what the handlers log.
    Send(KWM_KEYDOWN, uintptr_t(k - 'a' + 'A'), GRAPH_keylparam(1, 30, false), uint32_t(k));
    Pump();
  }
  LoggedButton* Button(const char* name) {
    // The cast holds only for children made from VLX5.Button, so pass the ID_BUTTON names and not
    // ID_NAME or ID_SPACER.
    return static_cast<LoggedButton*>(window_.GetChildAt(window_.FindChild(name)));
  }

  fert_test::Folder folder_;
  int32_t x_ = 0, y_ = 0;  // where the pointer is
  // Declared before pump_, which keeps a pointer to it, so the pump is destroyed first.
  TestWindow window_;
  FERT::EventPump pump_;
};

// The sample: A (100,100)-(220,140) over B (160,120)-(280,160) over
// C (220,140)-(340,180).
TEST_F(Windows, PointerMovesBetweenOverlappingButtons) {
  Input();
  window_.LoadLayout("sample.lay");
  ASSERT_EQ(window_.GetChildCount(), 5);
  struct Step {
    int32_t x, y;
    std::vector<std::string> log;
    const char* hovered;
  } steps[] = {
      {110, 110, {"enter ID_BUTTON_A", "move ID_BUTTON_A 110,110"}, "ID_BUTTON_A"},
      {170, 130, {"move ID_BUTTON_A 170,130"}, "ID_BUTTON_A"},  // A is in front where both are
      {250, 150, {"leave ID_BUTTON_A", "enter ID_BUTTON_B", "move ID_BUTTON_B 250,150"}, "ID_BUTTON_B"},
      {300, 170, {"leave ID_BUTTON_B", "enter ID_BUTTON_C", "move ID_BUTTON_C 300,170"}, "ID_BUTTON_C"},
      {600, 20, {"leave ID_BUTTON_C"}, nullptr},
  };
  // The steps share one pointer, so each expected log depends on the step before. (250,150) lies
  // in both B and C and goes to B, which is in front; (300,170) is past B's right edge at 280,
  // leaving C.
  for (const Step& s : steps) {
    g_log.clear();
    MoveTo(s.x, s.y);
    EXPECT_EQ(g_log, s.log) << s.x << "," << s.y;
    EXPECT_EQ(window_.GetHoveredChild(), s.hovered ? Button(s.hovered) : nullptr) << s.x << "," << s.y;
    EXPECT_EQ(window_.GetLastMousePos(), (FERT::Point{s.x, s.y}));
  }
}

TEST_F(Windows, FrontButtonTakesTheClickAndItsMessageReachesTheWindow) {
  Input();
  window_.LoadLayout("sample.lay");
  std::vector<std::string> clicked;
  // b is captured by value because the loop variable changes; clicked is captured by reference and
  // has to be alive while clicks are sent.
  for (const char* b : {"ID_BUTTON_A", "ID_BUTTON_B", "ID_BUTTON_C"})
    window_.RegisterHandler(b, "CLICKED", [&clicked, b](FERT::Target*, const char*) { clicked.push_back(b); });
  MoveTo(170, 130);
  MoveTo(170, 130, 0x1);
  MoveTo(170, 130, 0x0);
  // This press is never released, yet B's message is expected, so pressing alone is enough to send
  // CLICKED.
  MoveTo(250, 150, 0x1);
  EXPECT_EQ(clicked, (std::vector<std::string>{"ID_BUTTON_A", "ID_BUTTON_B"}));

  g_log.clear();
  // Drawing runs from the last child to the first, so that A, the front one at index 0, is painted
  // over the others.
  window_.Draw({0, 0});
  EXPECT_EQ(g_log, (std::vector<std::string>{"draw ID_BUTTON_C at 0,0", "draw ID_BUTTON_B at 0,0",
                                             "draw ID_BUTTON_A at 0,0"}));
}

TEST_F(Windows, FocusedChildWithExclusiveCaptureSuppressesEnter) {
  Input();
  window_.LoadLayout("sample.lay");
  MoveTo(110, 110);
  struct Case {
    bool capture;
    std::vector<std::string> log;
  } cases[] = {
      {true, {"leave ID_BUTTON_A", "move ID_BUTTON_B 300,170"}},
      {false, {"leave ID_BUTTON_A", "enter ID_BUTTON_C", "move ID_BUTTON_B 300,170"}},
  };
  for (const Case& c : cases) {
    // Puts the hover back on A for each case; after the first case the pointer is on C, and the
    // second would otherwise log no leave.
    MoveTo(110, 110);
    Button("ID_BUTTON_B")->capture = c.capture;
    window_.SetFocusedChild(Button("ID_BUTTON_B"));
    g_log.clear();
    // B has the focus and gets the move in both cases although the pointer is over C. Capture only
    // holds back C's enter; C still becomes the hovered child.
    MoveTo(300, 170);  // from A onto C
    EXPECT_EQ(g_log, c.log) << c.capture;
    EXPECT_EQ(window_.GetHoveredChild(), Button("ID_BUTTON_C"));
    window_.ClearFocusedChild();
  }
}

TEST_F(Windows, KeysGoToTheFocusedChildThenThePointedOneThenTheWindow) {
  Input();
  window_.LoadLayout("sample.lay");
  MoveTo(110, 110);
  window_.SetFocusedChild(Button("ID_BUTTON_C"));
  g_log.clear();
  Key('a');
  window_.ClearFocusedChild();
  Key('b');
  // Moving off the controls leaves neither a focused nor a pointed child, so the next key falls
  // through to the window. The move itself adds the leave line to the log.
  MoveTo(600, 20);
  Key('c');
  EXPECT_EQ(g_log, (std::vector<std::string>{"key ID_BUTTON_C a", "key ID_BUTTON_A b", "leave ID_BUTTON_A",
                                             "key window c"}));
}

// Run under AddressSanitizer (scripts/sanitize.sh), a key that reached the
// focused button of the first load would read freed memory.
TEST_F(Windows, ReloadingWithAFocusedChildThenAKey) {
  Input();
  window_.LoadLayout("sample.lay");
  MoveTo(110, 110);
  window_.SetFocusedChild(Button("ID_BUTTON_B"));
  g_log.clear();
  window_.LoadLayout("sample.lay");
  // Stops the test here if the log is too short for the two indexed checks below.
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], "leave ID_BUTTON_A");  // before anything is deleted
  EXPECT_EQ(g_log[1], "gone ID_BUTTON_A");
  EXPECT_EQ(window_.GetFocusedChild(), nullptr);
  EXPECT_EQ(window_.GetHoveredChild(), nullptr);
  g_log.clear();
  // No mouse event has come since the reload and the hovered child is null, yet the key reaches
  // the new A: the target is found from the last pointer position, still (110,110).
  Key('k');
  EXPECT_EQ(g_log, (std::vector<std::string>{"key ID_BUTTON_A k"}));
}

TEST_F(Windows, RemovingAChildForgetsItAsHoveredAndFocused) {
  window_.LoadLayout("sample.lay");
  // Events are handed straight to the window here, so Input() and the pump are not needed.
  window_.HandleEvent(FERT::MouseMoveEvent(110, 110));
  LoggedButton* a = Button("ID_BUTTON_A");
  window_.SetFocusedChild(a);
  ASSERT_EQ(window_.GetHoveredChild(), a);
  // RemoveChild passes ownership to the caller, so the control is held in a unique_ptr and stays
  // valid for the checks below.
  std::unique_ptr<FERT::Control> removed(window_.RemoveChild(window_.FindChild("ID_BUTTON_A")));
  EXPECT_EQ(removed.get(), a);
  EXPECT_EQ(window_.GetHoveredChild(), nullptr);
  EXPECT_EQ(window_.GetFocusedChild(), nullptr);
  // An index outside the children gives null and removes nothing.
  EXPECT_EQ(window_.RemoveChild(99), nullptr);
  EXPECT_EQ(window_.RemoveChild(-1), nullptr);
  g_log.clear();
  window_.HandleEvent(FERT::KeyPressEvent('z'));  // nothing else is under (110,110)
  EXPECT_EQ(g_log, (std::vector<std::string>{"key window z"}));
  EXPECT_EQ(removed->GetParent(), nullptr);
}

// Fixture that writes the sample files but does not start the runtime, so a test can add layouts
// of its own before calling StartSample.
class Layouts : public fert_test::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    ControlFactory_Register("VLX5.Button", [](const char*) -> FERT::Control* { return new LoggedButton; });
    ASSERT_TRUE(tools::FeLayoutWriter_WriteSampleFiles(tmp().str()));
    g_log.clear();
  }
  void StartSample() { folder_->Start(tools::kFeSampleTemplateDir, tools::kFeSampleLayoutDir); }
};

TEST_F(Layouts, SectionsMakeTheBackgroundAndTheChildren) {
  tools::FeLayout odd = tools::FeLayoutWriter_SampleLayout();
  // The unknown class goes between real controls and the empty one at the end, so the cases show
  // that both are skipped while the rest keep their order.
  odd.controls.insert(odd.controls.begin() + 1, {"Ghost", "VLX5.Nothing", "ID_GHOST", "", {}});
  odd.controls.push_back({"NoId", "", "ID_NOID", "", {}});
  folder_->Write(std::string(tools::kFeSampleLayoutDir) + "odd.lay", tools::FeLayoutWriter_Layout(odd));
  tools::FeLayout bare = tools::FeLayoutWriter_SampleLayout();
  // With an empty screen id the layout must produce no background, though its controls still load.
  bare.screen.id = "";
  folder_->Write(std::string(tools::kFeSampleLayoutDir) + "bare.lay", tools::FeLayoutWriter_Layout(bare));
  StartSample();
  struct Case {
    const char* layout;
    std::vector<std::string> children;
    bool background;
    const char* warning;
  } cases[] = {
      {"sample.lay", {"ID_BUTTON_A", "ID_BUTTON_B", "ID_BUTTON_C", "ID_NAME", "ID_SPACER"}, true, nullptr},
      {"odd.lay", {"ID_BUTTON_A", "ID_BUTTON_B", "ID_BUTTON_C", "ID_NAME", "ID_SPACER"}, true, nullptr},
      {"bare.lay", {"ID_BUTTON_A", "ID_BUTTON_B", "ID_BUTTON_C", "ID_NAME", "ID_SPACER"}, false, nullptr},
      // A layout that cannot be read leaves no children (a warning: the
      // page shows without controls); the background of the layout before
      // stays.
      {"missing.lay", {}, true, "Could not open layout file missing.lay"},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    FERT::Window w;
    // Loading the sample first gives the second load something to replace: the children must
    // number 5 and not 10, and bare.lay must drop the background that missing.lay keeps.
    w.LoadLayout("sample.lay");
    w.LoadLayout(c.layout);
    std::vector<std::string> names;
    for (int32_t i = 0; i < w.GetChildCount(); ++i) {
      names.push_back(w.GetChildAt(i)->GetName());
      EXPECT_EQ(w.GetChildAt(i)->GetParent(), &w) << c.layout;
    }
    EXPECT_EQ(names, c.children) << c.layout;
    EXPECT_EQ(w.GetBackground() != nullptr, c.background) << c.layout;
    EXPECT_TRUE(testing_support::errors().empty()) << c.layout;
    EXPECT_EQ(testing_support::warning_contains("Could not open layout file"), c.warning != nullptr) << c.layout;
    if (c.warning) {
      EXPECT_TRUE(testing_support::warning_contains(c.warning)) << c.layout;
    }
  }
  // The background reads section 0: the data part's values.
  FERT::Window w;
  w.LoadLayout("sample.lay");
  ASSERT_NE(w.GetBackground(), nullptr);
  // FindAttribute returns the base type, so the cast has to match the kind of attribute declared
  // under that name.
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(w.GetBackground()->FindAttribute("data.screen"))->Value(), "SAMPLE");
  EXPECT_EQ(static_cast<FERT::IntAttribute*>(w.GetBackground()->FindAttribute("data.canplaygame"))->Value(), 1);
  EXPECT_STREQ(w.GetName(), "sample.lay");
  // Instance values reach the control and the caption, not the hidden part
  // positions.
  FERT::Control* a = w.GetChildAt(0);
  // The rectangle holds edges and not a size: left, top, right, bottom, so A is 120 wide and 40
  // high.
  EXPECT_EQ(a->GetBounds(), (FERT::Rect{100, 100, 220, 140}));
  EXPECT_EQ(a->FindAttribute("bg.pos")->RawText(), "0,0");
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(a->FindAttribute("caption.text"))->Value(), "Start");
  EXPECT_EQ(a->FindAttribute("hi.size")->RawText(), "control.size.x-4,control.size.y-4");
  // The size text is evaluated against this control: 120-4 is 116 and 40-4 is 36. From the corner
  // (2,2) that puts the right and bottom edges at 118 and 38.
  EXPECT_EQ(a->GetPartAt(a->FindPart("hi"))->GetBounds(), (FERT::Rect{2, 2, 118, 38}));
}

TEST_F(Layouts, SecondLayoutLeavesTheHoveredChildBeforeDeletingTheFirst) {
  StartSample();
  FERT::Window w;
  w.LoadLayout("sample.lay");
  w.HandleEvent(FERT::MouseMoveEvent(250, 150));
  g_log.clear();
  w.LoadLayout("sample.lay");
  // Only the hovered B is told to leave, and before any deletion; the children then go in index
  // order. Five are deleted, but the name and spacer controls are not LoggedButton and log
  // nothing.
  EXPECT_EQ(g_log, (std::vector<std::string>{"leave ID_BUTTON_B", "gone ID_BUTTON_A", "gone ID_BUTTON_B",
                                             "gone ID_BUTTON_C"}));
}

TEST_F(Layouts, CacheKeysAreTheFolderAndTheLowerCaseName) {
  folder_->Write(std::string(tools::kFeSampleLayoutDir) + "MiXed.LAY",
                 tools::FeLayoutWriter_Layout(tools::FeLayoutWriter_SampleLayout()));
  StartSample();
  const std::string dir = tools::kFeSampleLayoutDir;
  // Nothing has loaded this layout yet, so starting the runtime is what filled the cache. The
  // file's name was lowered when stored, while the name given to a lookup is compared as it
  // stands.
  EXPECT_NE(LayoutCache_Find(dir + "mixed.lay"), nullptr);
  EXPECT_EQ(LayoutCache_Find(dir + "MiXed.LAY"), nullptr);
  struct Case {
    const char* name;
    int32_t children;
  } cases[] = {{"mixed.lay", 5}, {"MiXed.LAY", 0}, {"sample.lay", 5}};
  for (const Case& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    FERT::Window w;
    w.LoadLayout(c.name);
    EXPECT_EQ(w.GetChildCount(), c.children) << c.name;
    EXPECT_TRUE(testing_support::errors().empty()) << c.name;
    // A miss shows up twice, as a window without children and as a warning, but not as an error.
    EXPECT_EQ(testing_support::warning_contains("Could not open layout file"), c.children == 0) << c.name;
  }
  // The screen template alone: no children, nothing reported for a miss.
  testing_support::clear_errors();
  FERT::Window w;
  w.LoadScreenTemplate("MiXed.LAY");
  EXPECT_EQ(w.GetBackground(), nullptr);
  w.LoadScreenTemplate("mixed.lay");
  EXPECT_NE(w.GetBackground(), nullptr);
  EXPECT_EQ(w.GetChildCount(), 0);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(Layouts, RuntimeStaysUpUntilItsLastUserStops) {
  folder_->Start(tools::kFeSampleTemplateDir, tools::kFeSampleLayoutDir);
  // A second user on top of the folder's own start, so it takes two stops to unload the templates.
  FERT_Start(tools::kFeSampleTemplateDir, "art/");
  FERT_Stop();
  EXPECT_TRUE(TemplateCatalogue_Loaded());
  std::unique_ptr<FERT::Control> c(TemplateCatalogue_CreateControl("VLX5.Button"));
  EXPECT_NE(c, nullptr);
  FERT_Stop();
  EXPECT_FALSE(TemplateCatalogue_Loaded());
  EXPECT_EQ(TemplateCatalogue_CreateControl("VLX5.Button"), nullptr);
  EXPECT_EQ(FERT_UseCount(), 0);
}

TEST_F(Layouts, WindowPositionMovesHitsButNotDrawing) {
  StartSample();
  FERT::Window w;
  w.LoadLayout("sample.lay");
  static_cast<FERT::IntAttribute*>(w.FindAttribute("moveable"))->SetValue(1);
  w.MoveTo({50, 0});
  // Hits are tested relative to the window: 160-50 is 110, inside A. The next point gives 110-50,
  // or 60, which is left of A's edge at 100.
  EXPECT_EQ(w.ChildAt({160, 110}), w.GetChildAt(0));
  EXPECT_EQ(w.ChildAt({110, 110}), nullptr);
  g_log.clear();
  w.Draw({7, 9});
  // The origin passed to Draw reaches the child unchanged, as 7,9 and not 57,9. A is the last
  // entry because the front child is drawn last.
  EXPECT_EQ(g_log.back(), "draw ID_BUTTON_A at 7,9");
  // C moves from index 2 to 0 and A shifts to 1, so the others keep their order behind it.
  w.BringChildToFront(w.GetChildAt(2));
  EXPECT_STREQ(w.GetChildAt(0)->GetName(), "ID_BUTTON_C");
  EXPECT_STREQ(w.GetChildAt(1)->GetName(), "ID_BUTTON_A");
}

}  // namespace
