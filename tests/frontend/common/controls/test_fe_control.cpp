// The frontend control base: which template state the state bits show, the
// hover sound, a covered screen, hidden and size-less bounds, the tint,
// transitions, the help text, required attributes and the factory.
#include "frontend/common/controls/fe_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_chronicle_controls.h"
#include "frontend/common/controls/fe_colorbox.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_decor_controls.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_picture_controls.h"
#include "frontend/common/controls/fe_trackcontrols.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_folder.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/loc_writer.h"

namespace {

using fert_test::Build;
using tools::FePart;
using tools::FeTemplate;

// Samples heard since the last clear. The listener is a plain function with no fixture to write
// to, so the list has to be global, and SetUp and each case of the state table empty it.
std::vector<int32_t> g_sounds;
void Listen(int32_t sample) { g_sounds.push_back(sample); }

// What the cover hook answers, whichever target it is asked about. Changing it tells a control
// nothing by itself: the tests follow it with a message or an UpdateState call to have the state
// chosen again.
bool g_covered = false;
// Accepts any target, so a bare FERT::Control can stand in as the screen without building a menu.
bool AnyParentIsScreen(FERT::Target*) { return true; }
bool Covered(FERT::Target*) { return g_covered; }

class FEControlTest : public fert_test::Runtime {
 protected:
  // The runtime comes up first, then the globals are emptied and the hooks set to none, so a test
  // starts with no screen detection unless it installs its own.
  void SetUp() override {
    Runtime::SetUp();
    g_sounds.clear();
    g_covered = false;
    FESound_SetListener(Listen);
    FEControl_SetScreenHooks({});
  }
  // The listener and the hooks outlive the fixture object, so they are removed here before the
  // runtime goes down; otherwise a later test would still report into g_sounds.
  void TearDown() override {
    FESound_SetListener(nullptr);
    FEControl_SetScreenHooks({});
    Runtime::TearDown();
  }
};

// A template with one drawn part and a state of each given name (in that
// order), plus a data part holding `data`.
FeTemplate WithStates(const std::vector<std::string>& names, std::vector<tools::FeAttr> data = {}) {
  // The frame sits at 0,0 and measures 40 x 20, which is why the hit tests can use the point
  // 10,10. Every state lists the same frame, so states differ by name only and a test reads the
  // result through CurrentStateName.
  FeTemplate t{"T", "d", {{"autosize", "1"}}, {{"frame", "RECT", {{"pos", "0,0"}, {"size", "40,20"}}}}, {}};
  // The data part is added only when there is something in it, and no state lists it. Its
  // attributes are reached by path, such as "data.count".
  if (!data.empty()) t.parts.push_back({"data", "DATA", std::move(data)});
  for (const std::string& n : names) t.states.push_back({n, {"frame"}});
  return t;
}

// Builds a control named ID_C, optionally starting in the state `start`, and reads its attributes
// at once. It has no parent at that point, so a test that needs a screen sets the parent and calls
// ReadAttributes again.
std::unique_ptr<FEControl> Make(const std::vector<std::string>& names, const char* start = nullptr,
                                std::vector<tools::FeAttr> data = {}) {
  auto c = std::make_unique<FEControl>();
  std::vector<tools::ParamEntry> inst = {{"name", "ID_C", ""}};
  if (start) inst.push_back({"state", start, ""});
  Build(c.get(), WithStates(names, std::move(data)), inst);
  c->ReadAttributes();
  return c;
}

// The steps a table row can list. Apply turns each one into the matching call on the control.
enum Op { HOVER, UNHOVER, SELECT, DESELECT, DISABLE, ENABLE, HIDE, SHOW, FOCUS, UNFOCUS, CLEARCUSTOM };

void Apply(FEControl& c, Op op) {
  // One event serves both entering and leaving. The handler that is called decides the effect
  // here, not the event's type.
  const FERT::Event none(FERT::EVENT_MOUSEENTER);
  switch (op) {
    case HOVER: c.OnMouseEnter(none); break;
    case UNHOVER: c.OnMouseLeave(none); break;
    case SELECT: c.Select(); break;
    case DESELECT: c.Deselect(); break;
    case DISABLE: c.Disable(); break;
    case ENABLE: c.Enable(); break;
    case HIDE: c.Hide(); break;
    case SHOW: c.Show(); break;
    case FOCUS: c.SetFocus(); break;
    case UNFOCUS: c.ClearFocus(); break;
    case CLEARCUSTOM: c.ClearCustomState(); break;
  }
}

// Each row applies its steps in order and checks only the final state and all the sounds. Bits and
// shown state are separate things: after SELECT and HOVER without a selectedhover state the
// control shows "selected", yet DESELECT then shows "hover", so the hover bit was kept while it
// could not be seen.
TEST_F(FEControlTest, StateShownFollowsBitsAndTemplate) {
  struct Case {
    const char* what;
    std::vector<std::string> states;
    const char* start;
    std::vector<Op> ops;
    const char* shown;
    // Exact list of samples expected. A second HOVER in a row adds nothing, and hovering while
    // selected, focused, disabled or in a layout's own state is silent even when the template has
    // a hover state.
    std::vector<int32_t> sounds;
  } cases[] = {
      {"hover shows hover and sounds once", {"normal", "hover"}, nullptr, {HOVER, HOVER}, "hover", {6}},
      {"leaving shows normal", {"normal", "hover"}, nullptr, {HOVER, UNHOVER}, "normal", {6}},
      {"select without a selected state does nothing", {"normal", "hover"}, nullptr, {SELECT}, "normal", {}},
      {"no hover state: no hover, no sound", {"normal", "selected"}, nullptr, {HOVER}, "normal", {}},
      {"selected and hovered shows selectedhover", {"normal", "hover", "selected", "selectedhover"}, nullptr,
       {SELECT, HOVER}, "selectedhover", {}},
      {"without selectedhover it stays selected", {"normal", "hover", "selected"}, nullptr, {SELECT, HOVER},
       "selected", {}},
      {"deselect while hovered shows hover", {"normal", "hover", "selected"}, nullptr, {SELECT, HOVER, DESELECT},
       "hover", {}},
      {"disabled wins over selected and hover, no sound", {"normal", "hover", "selected", "disabled"}, nullptr,
       {SELECT, DISABLE, HOVER}, "disabled", {}},
      {"enable returns to what the bits say", {"normal", "hover", "selected", "disabled"}, nullptr,
       {SELECT, DISABLE, ENABLE}, "selected", {}},
      {"hidden wins over disabled", {"normal", "disabled", "hidden"}, nullptr, {DISABLE, HIDE}, "hidden", {}},
      {"hide without a hidden state does nothing", {"normal", "disabled"}, nullptr, {HIDE}, "normal", {}},
      {"show after hide", {"normal", "hidden"}, nullptr, {HIDE, SHOW}, "normal", {}},
      {"focused and hovered shows focusedhover", {"normal", "hover", "focused", "focusedhover"}, nullptr,
       {FOCUS, HOVER}, "focusedhover", {}},
      {"focus wins over selected", {"normal", "selected", "focused"}, nullptr, {SELECT, FOCUS}, "focused", {}},
      {"a layout's own state stays", {"normal", "hover", "blink"}, "blink", {HOVER}, "blink", {}},
      {"clearing the custom state re-selects", {"normal", "hover", "blink"}, "blink", {HOVER, CLEARCUSTOM}, "hover",
       {}},
      {"a layout starting on a named row keeps its bit", {"normal", "selected"}, "selected", {}, "selected", {}},
      {"a started selection clears by deselect", {"normal", "selected"}, "selected", {DESELECT}, "normal", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Emptied before the control is made, so a sound from building it would also count against the
    // row.
    g_sounds.clear();
    auto c = Make(k.states, k.start);
    for (Op op : k.ops) Apply(*c, op);
    EXPECT_STREQ(c->CurrentStateName(), k.shown);
    EXPECT_EQ(g_sounds, k.sounds);
  }
}

// Covering disables a control only if its template has a disabled state. With one, the control
// shows "disabled" and loses its hover; without one, it keeps both the hover state and the hover
// bit.
TEST_F(FEControlTest, CoveredScreenDisablesWhereTheTemplateCan) {
  FEControl_SetScreenHooks({AnyParentIsScreen, Covered});
  FERT::Control screen;
  struct Case {
    std::vector<std::string> states;
    const char* shown;
    bool hovered;
  } cases[] = {
      {{"normal", "hover", "disabled"}, "disabled", false},
      {{"normal", "hover"}, "hover", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    auto c = Make(k.states);
    c->SetParent(&screen);
    // Make already read the attributes, but with no parent. They are read again now that the
    // parent is set, and the assertion below confirms the screen was found before anything relies
    // on it.
    c->ReadAttributes();
    ASSERT_EQ(c->GetScreen(), &screen);
    c->SetHover();
    g_covered = true;
    // Update runs while the screen is already covered, and the message follows it. The
    // expectations describe the control after both.
    c->Update();
    c->SendMessage("ONTOPMAYHAVECHANGED");
    EXPECT_STREQ(c->CurrentStateName(), k.shown);
    EXPECT_EQ(c->IsHovered(), k.hovered);
    // Reset before the next row, so the next control is built and hovered on an uncovered screen.
    g_covered = false;
  }
  // Uncovered again, the control shows what its bits hold.
  auto c = Make({"normal", "hover", "disabled"});
  c->SetParent(&screen);
  c->ReadAttributes();
  g_covered = true;
  // Here the state is chosen by a direct call, while the uncovering below goes through the
  // message, so both ways of re-evaluating the cover are exercised.
  c->UpdateState();
  EXPECT_STREQ(c->CurrentStateName(), "disabled");
  g_covered = false;
  c->SendMessage("ONTOPMAYHAVECHANGED");
  EXPECT_STREQ(c->CurrentStateName(), "normal");
}

// Hiding empties the bounds, and the hit test fails with them. That needs a "hidden" state in the
// template, because without one Hide has no effect.
TEST_F(FEControlTest, HiddenAndSizelessControlsAreNeverHit) {
  auto visible = Make({"normal", "hidden"});
  EXPECT_TRUE(visible->HitTest({10, 10}));
  visible->Hide();
  EXPECT_EQ(visible->GetBounds(), FERT::Rect{});
  EXPECT_FALSE(visible->HitTest({10, 10}));
  visible->Show();
  EXPECT_TRUE(visible->HitTest({10, 10}));
  auto sizeless = Make({"normal"}, nullptr, {{"nosize", "1", "INT"}});
  EXPECT_FALSE(sizeless->HitTest({10, 10}));
  // Only the value 1 is shown to remove the size. A nosize of 2 leaves the control hittable, so
  // the attribute must not be treated as a plain non-zero flag.
  auto two = Make({"normal"}, nullptr, {{"nosize", "2", "INT"}});
  EXPECT_TRUE(two->HitTest({10, 10}));
}

TEST_F(FEControlTest, TintAndFinishedLoad) {
  // Built by hand because Make reads the attributes straight away, which would hide the moment
  // before loading has finished.
  auto tinted = std::make_unique<FEControl>();
  Build(tinted.get(), WithStates({"normal"}, {{"tint", "0x80102030", "COLOR"}}), {{"name", "ID_T", ""}});
  EXPECT_EQ(tinted->GetTint(), 0xFFFFFFFFu);  // attributes are read when the layout finishes loading
  tinted->SendMessage("FINISHEDLOAD");
  EXPECT_EQ(tinted->GetTint(), 0x80102030u);
  // Without a tint attribute the control stays at opaque white even after its attributes are read.
  EXPECT_EQ(Make({"normal"})->GetTint(), 0xFFFFFFFFu);
}

// "data.transon" / "data.transoff" as the control reads them, and what the
// running transition does to a point and the alpha on a fading screen.
TEST_F(FEControlTest, TransitionsFollowTheScreenFade) {
  // Fixes the display at 640 x 480, since the slide distances below are fractions of that width
  // and height.
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  struct Case {
    const char* on;   // null: the attribute is absent
    const char* off;
    // Expected bits: left 2, right 4, top 8, bottom 16, fade 32, and 0 for "same" or an unknown
    // word. Case is ignored, but the whole word must match, so "lefty" gives 0. If one of the two
    // attributes is absent, both results are 0, even though the other is valid.
    uint32_t in, out;
  } words[] = {
      {"same", "left", 2, 2},    {"same", "same", 0, 0},   {"LEFT", "Left", 2, 2},      {"lefty", "right", 0, 4},
      {"fade", "bottom", 32, 16}, {"top", "same", 8, 8},   {"left", nullptr, 0, 0},
  };
  for (const Case& k : words) {
    SCOPED_TRACE(std::string(k.on ? k.on : "-") + "/" + (k.off ? k.off : "-"));
    std::vector<tools::FeAttr> data;
    if (k.on) data.push_back({"transon", k.on, "STRING"});
    if (k.off) data.push_back({"transoff", k.off, "STRING"});
    auto c = Make({"normal"}, nullptr, data);
    EXPECT_EQ(c->GetTransitionIn(), k.in);
    EXPECT_EQ(c->GetTransitionOut(), k.out);
  }
  // On a screen half faded (256 of 512): in -> left, out -> top and fade.
  FEMenu screen;
  // This control slides in from the left and fades out, so it covers one slide and one alpha
  // change. The next one slides both ways and never fades.
  auto c = Make({"normal"}, nullptr, {{"transon", "left", "STRING"}, {"transoff", "fade", "STRING"}});
  c->SetParent(&screen);
  c->ReadAttributes();
  auto top = Make({"normal"}, nullptr, {{"transon", "right", "STRING"}, {"transoff", "top", "STRING"}});
  top->SetParent(&screen);
  top->ReadAttributes();
  // Half a fade moves a point half the display: 640 * 256 / 512 = 320 across, 240 up. The way in
  // uses the transon word and the way out transoff, so the first control keeps alpha 255 while
  // fading in and keeps its place while fading out. A hidden screen gives the same results as one
  // fading out.
  struct Fade {
    int32_t state;
    FERT::Point moved, movedTop;
    int32_t alpha;
  } fades[] = {
      {FEMenu::kFadingIn, {100 - 320, 50}, {100 + 320, 50}, 255},
      {FEMenu::kFadingOut, {100, 50}, {100, 50 - 240}, 128},  // 255 - 256 * 255 / 512
      {FEMenu::kHidden, {100, 50}, {100, 50 - 240}, 128},
      {FEMenu::kShown, {100, 50}, {100, 50}, 255},
  };
  for (const Fade& f : fades) {
    SCOPED_TRACE(f.state);
    // The fade value stays 256 in every row, and only the screen's state changes. A shown screen
    // therefore moves and fades nothing although its fade is not at an end.
    screen.SetFade(256, f.state);
    EXPECT_EQ(c->ApplyTransitionOffset({100, 50}), f.moved);
    EXPECT_EQ(top->ApplyTransitionOffset({100, 50}), f.movedTop);
    EXPECT_EQ(c->GetTransitionAlpha(), f.alpha);
    // 256 * 255 / 512 is 127 in whole numbers. The level follows the fade value alone, so it is
    // the same in all four states, including the shown one.
    EXPECT_EQ(c->GetFadeLevel(), 127);
  }
  // Without a screen nothing moves or fades.
  auto alone = Make({"normal"}, nullptr, {{"transon", "left", "STRING"}, {"transoff", "fade", "STRING"}});
  EXPECT_EQ(alone->ApplyTransitionOffset({100, 50}), (FERT::Point{100, 50}));
  EXPECT_EQ(alone->GetTransitionAlpha(), 255);
}

// Carries the fatal error's text out of the hook. It is a type of its own, so the tests catch
// exactly this and not some other exception.
struct FEFatal {
  std::string message;
};
// Throwing leaves the attribute getter in the middle of its work, so the test gets control back
// instead of a value.
void ThrowingHook(const char* message) { throw FEFatal{message}; }

TEST_F(FEControlTest, RequiredAttributeMissingIsAFrontendError) {
  // Two attributes of different types, so the cases can ask for one that is absent and for one
  // that exists under another type.
  auto c = Make({"normal"}, nullptr, {{"count", "7", "INT"}, {"name", "x", "STRING"}});
  EXPECT_EQ(c->GetIntAttribute("data.count"), 7);
  // The Find calls return the caller's fallback when the attribute is absent or has another type.
  // The Get calls treat both cases as fatal.
  EXPECT_EQ(c->FindIntAttribute("data.absent", -4), -4);
  EXPECT_STREQ(c->FindStringAttribute("data.count", "fallback"), "fallback");  // another type
  // The earlier hook is kept and put back at the end, because the setting is shared and later
  // tests must not receive FEFatal.
  const FEFatalHook previous = FEError_SetFatalHook(ThrowingHook);
  for (const char* name : {"data.absent", "data.name"}) {
    SCOPED_TRACE(name);
    try {
      c->GetIntAttribute(name);
      // Reached only when the getter returned, which means the missing attribute went unreported.
      ADD_FAILURE() << "no error";
    } catch (const FEFatal& e) {
      // The message must name both the attribute and the control, so that a faulty layout entry
      // can be found from the text alone.
      EXPECT_NE(e.message.find(name), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("ID_C"), std::string::npos) << e.message;
    }
  }
  EXPECT_THROW(c->GetStringAttribute("data.count"), FEFatal);
  EXPECT_THROW(c->GetColorAttribute("data.absent"), FEFatal);
  FEError_SetFatalHook(previous);
  testing_support::clear_errors();
}

// The help text, recorded through a fake sink whose letters are 8 x 12
// pixels: the help font's letters are made 10 wide, so "HELP TEXT!" is 100.
class FEHelpTextTest : public FEControlTest, protected FEFolder {
 protected:
  static int32_t Now() { return s_now; }
  // Hands out the address of a static int as the font. It serves only as an identity to compare
  // and to look up a letter width, so nothing may read it as a real FEFont.
  static void* FakeLoad(const char*, int32_t) { return &s_font; }
  static void FakeFree(void*) {}
  void SetUp() override {
    FEControlTest::SetUp();
    MakeFolder();
    LoadStrings({{1, "HELP TEXT!"}});
    // The draw layer is started before the recorder is attached as its sink. TearDown detaches the
    // sink before shutting the layer down, since the recorder is a member of this fixture.
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    // Time is read from s_now, so it stands still until a test moves it and every alpha is exact.
    FERT_SetTickClock(Now, 128);
    s_now = 1000;
    FEResourceCache_Create();
    // The factory finds the help font cached under its name.
    const char* dir = InstallPaths_Get(kArt);
    // The font must be in the cache before ControlFactory_Init runs, under the same path the
    // factory asks for: the art folder followed by the file name. A null folder counts as an empty
    // one.
    font_ = static_cast<FEFont*>(FEResourceCache_Acquire((std::string(dir ? dir : "") + "univers8b.ffn").c_str(), 0,
                                                          FakeLoad, FakeFree));
    ASSERT_EQ(font_, reinterpret_cast<FEFont*>(&s_font));
    // "HELP TEXT!" has ten characters, so at 10 wide each the text measures 100, and the box with
    // its margin 108.
    rec_.letterWidth[font_] = 10;
    ControlFactory_Init();
  }
  // Undone from the top down: the factory goes first because it uses the font, then this fixture's
  // hold on the font is released, then the cache itself is freed.
  void TearDown() override {
    ControlFactory_Shutdown();
    FEResourceCache_Release(font_);
    FEResourceCache_Free();
    FERT_SetTickClock(nullptr, 0);
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FEStrings_Free();
    FEStrings_SetLanguageSource(nullptr);
    FreeFolder();
    FEControlTest::TearDown();
  }
  // The quads and texts one second pass queues.
  void DrawHelp(FEControl* c) {
    // The recorder is emptied first, so the expectations see this one pass only. Nothing is
    // expected there until the flush sends the queued work to the sink.
    rec_.runs.clear();
    FEDraw_BeginFrame();
    c->DrawSecondPass({0, 0});
    FEDraw_Flush();
  }
  // Static because the clock and loader callbacks are plain functions without a fixture. The value
  // carries on from one case to the next, so tests measure from a saved start.
  static inline int32_t s_now = 0;
  static inline int s_font = 0;
  fe_draw_test::Recorder rec_;
  FEFont* font_ = nullptr;
};

TEST_F(FEHelpTextTest, ShowsAfterTheRestAtThePointerInsideTheDisplay) {
  struct Case {
    FERT::Point pointer;
    // Expected top left corner of the help box after it has been kept inside the display. In the
    // first case the right edge would pass 640, so the box starts at 640 - 108 = 532.
    FERT::Point box;
  } cases[] = {
      {{600, 5}, {532, 0}},    // 600 + 100 + 8 > 640: the box ends at 640; 5 - 14 - 4 < 0: 0
      {{500, 200}, {500, 182}},  // fits: at the pointer, 14 + 4 above it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pointer.x);
    FERT::Window window;
    FEControl* c = new FEControl;
    // The control is placed 5 left of and 2 above the pointer, so the pointer lies inside its 40 x
    // 20 frame in both cases.
    Build(c, WithStates({"normal", "hover"}, {{"helptext", "1", "INT"}}),
          {{"name", "ID_HELP", ""}, {"pos", std::to_string(k.pointer.x - 5) + "," + std::to_string(k.pointer.y - 2), ""}});
    window.AddChild(c);
    c->ReadAttributes();
    c->OnInUse();
    ASSERT_EQ(c->GetHelpTextId(), 1);
    // Hover comes from a real mouse move through the window, so the window also knows which
    // control to leave when the pointer moves away later.
    window.HandleEvent(FERT::MouseMoveEvent(k.pointer.x, k.pointer.y));
    ASSERT_TRUE(c->IsHovered());
    const int32_t start = s_now;
    // One tick short of the rest time: nothing may be drawn yet, and the control must not claim
    // its help is shown.
    s_now = start + 127;
    DrawHelp(c);
    EXPECT_TRUE(rec_.Quads().empty());
    EXPECT_FALSE(c->IsHelpTextShown());
    // The text counts as shown from tick 128 but starts at alpha 0, reaches 128 after 32 more
    // ticks and 255 after 64, and stays there. The box is weaker by 192/255: for a text alpha of
    // 128 that is 128 * 192 / 255 = 96 in whole numbers.
    struct Tick {
      int32_t after;
      uint32_t boxAlpha;  // 192/255 of the text's alpha
      uint32_t textAlpha;
    } ticks[] = {{128, 0, 0}, {160, 96, 128}, {192, 192, 255}, {400, 192, 255}};
    for (const Tick& t : ticks) {
      SCOPED_TRACE(t.after);
      s_now = start + t.after;
      DrawHelp(c);
      ASSERT_TRUE(c->IsHelpTextShown());
      EXPECT_EQ(c->GetHelpTextPos(), k.box);
      const auto quads = rec_.Quads();
      ASSERT_FALSE(quads.empty());
      // The filled box first: 100 + 8 wide, 14 + 4 high.
      EXPECT_FLOAT_EQ(quads[0].xyzw[0][0], float(k.box.x));
      EXPECT_FLOAT_EQ(quads[0].xyzw[0][1], float(k.box.y));
      // The far edges are taken as the largest corner values, so the order of the other corners
      // does not matter. Only corner 0 is expected to be the top left one.
      float right = 0, bottom = 0;
      for (auto& v : quads[0].xyzw) right = std::max(right, v[0]), bottom = std::max(bottom, v[1]);
      EXPECT_FLOAT_EQ(right, float(k.box.x + 108));
      EXPECT_LE(right, 640.0f) << "the box stays inside the display";
      EXPECT_FLOAT_EQ(bottom, float(k.box.y + 18));
      // The alpha is in the top byte and the colour below it: the box is white, and the text
      // checked further down is black.
      EXPECT_EQ(quads[0].colours[0] >> 24, t.boxAlpha);
      EXPECT_EQ(quads[0].colours[0] & 0xFFFFFF, 0xFFFFFFu);
      const auto texts = rec_.Texts();  // a text of alpha 0 is not queued
      ASSERT_EQ(texts.size(), t.textAlpha ? 1u : 0u);
      if (t.textAlpha) {
        EXPECT_EQ(texts[0].colour, t.textAlpha << 24);
      }
    }
    // Leaving hides it; a disabled control shows none.
    window.HandleEvent(FERT::MouseMoveEvent(0, 300));
    DrawHelp(c);
    EXPECT_FALSE(c->IsHelpTextShown());
    EXPECT_TRUE(rec_.Quads().empty());
  }
}

// Init registers the table's classes (the fixture ran it); Shutdown takes
// back what it registered and leaves a class registered over it.
TEST_F(FEHelpTextTest, FactoryTableAndShutdown) {
  struct Case {
    const char* id;
    bool (*isClass)(FERT::Control*);
  } classes[] = {
      {"VLX5.GLINTYLINE", [](FERT::Control* c) { return dynamic_cast<FEGlintyLineControl*>(c) != nullptr; }},
      {"VLX5.WORDWRAPCONTROL", [](FERT::Control* c) { return dynamic_cast<FEWordWrapControl*>(c) != nullptr; }},
      {"VLX5.WORDWRAPACCESSORWATCH",
       [](FERT::Control* c) { return dynamic_cast<FEWordWrapAccessorWatch*>(c) != nullptr; }},
      {"VLX5.AccessorWatch", [](FERT::Control* c) { return typeid(*c) == typeid(FEAccessorWatch); }},
      {"VLX5.AccessorIterator", [](FERT::Control* c) { return typeid(*c) == typeid(FEAccessorIterator); }},
      {"VLX5.ComboBoxSlider", [](FERT::Control* c) { return typeid(*c) == typeid(FEComboBox); }},
      {"VLX5.ListBox", [](FERT::Control* c) { return typeid(*c) == typeid(FEListBox); }},
      {"VLX5.ColorBox", [](FERT::Control* c) { return typeid(*c) == typeid(FEColorSelectBox); }},
      {"VLX5.ACCOUNTTHING", [](FERT::Control* c) { return typeid(*c) == typeid(FEAccountDisplayControl); }},
      {"VLX5.AnimatingPicture", [](FERT::Control* c) { return typeid(*c) == typeid(FEAnimatingPicture); }},
      {"VLX5.ANIMSHOWCASEPICTURE", [](FERT::Control* c) { return typeid(*c) == typeid(FEAnimatingShowcaseControl); }},
      {"VLX5.CAMERASELECT", [](FERT::Control* c) { return typeid(*c) == typeid(FECameraSelect); }},
      {"VLX5.CAMERAPICTURE", [](FERT::Control* c) { return typeid(*c) == typeid(FECameraPicture); }},
      {"VLX5.TrackPicture", [](FERT::Control* c) { return typeid(*c) == typeid(FETrackPicture); }},
      {"VLX5.KNOCKOUTTRACKLIST", [](FERT::Control* c) { return typeid(*c) == typeid(FEKnockoutTrackListControl); }},
      {"VLX5.TrackSmall2dSpline", [](FERT::Control* c) { return typeid(*c) == typeid(FETrackSmall2DSpline); }},
      {"VLX5.ChronicleMainBoxControl",
       [](FERT::Control* c) { return typeid(*c) == typeid(FEChronicleMainBoxControl); }},
      {"VLX5.ChroniclePicture", [](FERT::Control* c) { return typeid(*c) == typeid(FEChroniclePictureControl); }},
      {"VLX5.ChroniclePictureIcon",
       [](FERT::Control* c) { return typeid(*c) == typeid(FEChroniclePictureIconControl); }},
      {"VLX5.ShowcasePicture", [](FERT::Control* c) { return typeid(*c) == typeid(FEShowcasePictureControl); }},
      {"VLX5.NOSUCH", [](FERT::Control* c) { return typeid(*c) == typeid(FEControl); }},
  };
  for (const Case& k : classes) {
    SCOPED_TRACE(k.id);
    std::unique_ptr<FERT::Control> c(ControlFactory_Create(k.id));
    EXPECT_TRUE(k.isClass(c.get()));
  }
  // Replaces the table's entry with a creator of the test's own, whose FEControl can be told apart
  // from the original class.
  ControlFactory_Register("VLX5.GLINTYLINE", [](const char*) -> FERT::Control* { return new FEControl; });
  ControlFactory_Shutdown();
  std::unique_ptr<FERT::Control> kept(ControlFactory_Create("VLX5.GLINTYLINE"));
  EXPECT_EQ(typeid(*kept), typeid(FEControl));
  // Shutdown also removes the fallback to FEControl: a former table id and an unknown one both
  // give the bare FERT::Control again.
  for (const char* id : {"VLX5.WORDWRAPCONTROL", "VLX5.NOSUCH"}) {
    std::unique_ptr<FERT::Control> gone(ControlFactory_Create(id));
    EXPECT_EQ(typeid(*gone), typeid(FERT::Control)) << id;
  }
  ControlFactory_Init();  // the fixture's Shutdown runs again
}

// Uses the fixture that does not start the factory, so the first create shows the behaviour before
// FEControl is registered as the fallback.
TEST_F(FEControlTest, FactoryMakesFEControlForUnregisteredIds) {
  std::unique_ptr<FERT::Control> before(ControlFactory_Create("VLX5.NOSUCH"));
  EXPECT_EQ(dynamic_cast<FEControl*>(before.get()), nullptr);
  FEControl_Register();
  std::unique_ptr<FERT::Control> after(ControlFactory_Create("VLX5.NOSUCH"));
  EXPECT_NE(dynamic_cast<FEControl*>(after.get()), nullptr);
  // An id registered by name takes precedence over the fallback, even when its creator returns the
  // plain base class.
  ControlFactory_Register("VLX5.MINE", [](const char*) -> FERT::Control* { return new FERT::Control; });
  std::unique_ptr<FERT::Control> mine(ControlFactory_Create("VLX5.MINE"));
  EXPECT_EQ(dynamic_cast<FEControl*>(mine.get()), nullptr);
  // Clearing drops the fallback as well as the named entry, which also keeps this test's
  // registrations from reaching later ones.
  ControlFactory_ClearRegistrations();
  std::unique_ptr<FERT::Control> cleared(ControlFactory_Create("VLX5.NOSUCH"));
  EXPECT_EQ(dynamic_cast<FEControl*>(cleared.get()), nullptr);
}

}  // namespace
