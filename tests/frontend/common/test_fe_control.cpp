// The frontend control base: which template state the state bits show, the
// hover sound, a covered screen, hidden and size-less bounds, the tint and
// the factory's default class.
#include "frontend/common/fe_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/common/fe_sound.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using fert_test::Build;
using tools::FePart;
using tools::FeTemplate;

// Listen appends each sample here in the order played, so a test can check both which sounds came
// and how many times. SetUp empties it, and the state table empties it again before each case.
std::vector<int32_t> g_sounds;
void Listen(int32_t sample) { g_sounds.push_back(sample); }

// The answer Covered gives. Changing it tells a control nothing by itself; a test must follow it
// with UpdateState or the ONTOPMAYHAVECHANGED message before the shown state can change.
bool g_covered = false;
// Accepts whatever parent it is given, so a plain FERT::Control can stand in as the screen.
bool AnyParentIsScreen(FERT::Target*) { return true; }
bool Covered(FERT::Target*) { return g_covered; }

class FEControlTest : public fert_test::Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    g_sounds.clear();
    g_covered = false;
    FESound_SetListener(Listen);
    // Empty hooks mean no control has a covering check unless the test installs one.
    FEControl_SetScreenHooks({});
  }
  // The listener and the hooks outlive a single test, so both are taken out here, before the
  // runtime stops.
  void TearDown() override {
    FESound_SetListener(nullptr);
    FEControl_SetScreenHooks({});
    Runtime::TearDown();
  }
};

// A template with one drawn part and a state of each given name (in that
// order), plus a data part holding `data`.
FeTemplate WithStates(const std::vector<std::string>& names, std::vector<tools::FeAttr> data = {}) {
  // The 40 x 20 frame at the origin gives the control its extent, which is why the hit tests use
  // {10, 10}. Each state lists this same frame, so states differ by name alone.
  FeTemplate t{"T", "d", {{"autosize", "1"}}, {{"frame", "RECT", {{"pos", "0,0"}, {"size", "40,20"}}}}, {}};
  // Added only when there are attributes, and listed in no state.
  if (!data.empty()) t.parts.push_back({"data", "DATA", std::move(data)});
  for (const std::string& n : names) t.states.push_back({n, {"frame"}});
  return t;
}

// Builds a control ready for use. With a null `start` the "state" parameter is left out
// altogether, so the control picks its own first state; otherwise the layout names it, as the
// "blink" cases do.
std::unique_ptr<FEControl> Make(const std::vector<std::string>& names, const char* start = nullptr,
                                std::vector<tools::FeAttr> data = {}) {
  auto c = std::make_unique<FEControl>();
  std::vector<tools::ParamEntry> inst = {{"name", "ID_C", ""}};
  if (start) inst.push_back({"state", start, ""});
  Build(c.get(), WithStates(names, std::move(data)), inst);
  // Build leaves the template's attributes unread, so without this call "nosize" or "tint" would
  // have no effect.
  c->ReadAttributes();
  return c;
}

enum Op { HOVER, UNHOVER, SELECT, DESELECT, DISABLE, ENABLE, HIDE, SHOW, FOCUS, UNFOCUS, CLEARCUSTOM };

void Apply(FEControl& c, Op op) {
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

// Each row runs its operations in order on a new control and checks only the final state. Read
// together, the rows fix the precedence: hidden over disabled, disabled over selected and hover,
// focused over selected, and selected over hover unless the template has "selectedhover". A state
// the template lacks is not entered: SELECT with just "normal" and "hover" leaves "normal".
TEST_F(FEControlTest, StateShownFollowsBitsAndTemplate) {
  struct Case {
    const char* what;
    std::vector<std::string> states;
    const char* start;
    std::vector<Op> ops;
    const char* shown;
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
    // Emptied before the control is built, so a sound made during construction would fail the case
    // too.
    g_sounds.clear();
    auto c = Make(k.states, k.start);
    for (Op op : k.ops) Apply(*c, op);
    EXPECT_STREQ(c->CurrentStateName(), k.shown);
    // Compares the whole list: {6} after two HOVERs means the second one was silent, and an empty
    // list demands no sound at all.
    EXPECT_EQ(g_sounds, k.sounds);
  }
}

TEST_F(FEControlTest, CoveredScreenDisablesWhereTheTemplateCan) {
  FEControl_SetScreenHooks({AnyParentIsScreen, Covered});
  // Declared ahead of the controls so that it outlives them; they are given its address as parent.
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
    // Make read the attributes while there was no parent, so they are read again now; the
    // assertion then checks that the screen has been found.
    c->ReadAttributes();
    ASSERT_EQ(c->GetScreen(), &screen);
    // Hovered while still uncovered. Covering must then drop the hover where a "disabled" state
    // exists, and leave it alone where there is none.
    c->SetHover();
    g_covered = true;
    c->Update();
    c->SendMessage("ONTOPMAYHAVECHANGED");
    EXPECT_STREQ(c->CurrentStateName(), k.shown);
    EXPECT_EQ(c->IsHovered(), k.hovered);
    // Put back so the next case also starts uncovered.
    g_covered = false;
  }
  // Uncovered again, the control shows what its bits hold.
  auto c = Make({"normal", "hover", "disabled"});
  c->SetParent(&screen);
  c->ReadAttributes();
  g_covered = true;
  // Here UpdateState alone picks up the cover, and the message below picks up its removal.
  c->UpdateState();
  EXPECT_STREQ(c->CurrentStateName(), "disabled");
  g_covered = false;
  c->SendMessage("ONTOPMAYHAVECHANGED");
  EXPECT_STREQ(c->CurrentStateName(), "normal");
}

TEST_F(FEControlTest, HiddenAndSizelessControlsAreNeverHit) {
  auto visible = Make({"normal", "hidden"});
  EXPECT_TRUE(visible->HitTest({10, 10}));
  visible->Hide();
  // While hidden the bounds are an empty rectangle, so no point can fall inside; Show must bring
  // the old extent back.
  EXPECT_EQ(visible->GetBounds(), FERT::Rect{});
  EXPECT_FALSE(visible->HitTest({10, 10}));
  visible->Show();
  EXPECT_TRUE(visible->HitTest({10, 10}));
  auto sizeless = Make({"normal"}, nullptr, {{"nosize", "1", "INT"}});
  EXPECT_FALSE(sizeless->HitTest({10, 10}));
  // Only the value 1 is shown to switch hits off; 2 is non-zero and the control is still hit, so
  // this is not a plain true or false flag.
  auto two = Make({"normal"}, nullptr, {{"nosize", "2", "INT"}});
  EXPECT_TRUE(two->HitTest({10, 10}));
}

TEST_F(FEControlTest, TintAndFinishedLoad) {
  auto tinted = std::make_unique<FEControl>();
  // Built without Make, which would read the attributes at once and hide the default tint checked
  // next.
  Build(tinted.get(), WithStates({"normal"}, {{"tint", "0x80102030", "COLOR"}}), {{"name", "ID_T", ""}});
  EXPECT_EQ(tinted->GetTint(), 0xFFFFFFFFu);  // attributes are read when the layout finishes loading
  tinted->SendMessage("FINISHEDLOAD");
  EXPECT_EQ(tinted->GetTint(), 0x80102030u);
  EXPECT_EQ(Make({"normal"})->GetTint(), 0xFFFFFFFFu);
}

TEST_F(FEControlTest, FactoryMakesFEControlForUnregisteredIds) {
  std::unique_ptr<FERT::Control> before(ControlFactory_Create("VLX5.NOSUCH"));
  // A dynamic_cast of null gives null, so this holds whether the factory made nothing or made
  // another class.
  EXPECT_EQ(dynamic_cast<FEControl*>(before.get()), nullptr);
  FEControl_Register();
  std::unique_ptr<FERT::Control> after(ControlFactory_Create("VLX5.NOSUCH"));
  EXPECT_NE(dynamic_cast<FEControl*>(after.get()), nullptr);
  // The creator returns a plain FERT::Control, so the failed cast below proves that an id's own
  // registration wins over the default class.
  ControlFactory_Register("VLX5.MINE", [](const char*) -> FERT::Control* { return new FERT::Control; });
  std::unique_ptr<FERT::Control> mine(ControlFactory_Create("VLX5.MINE"));
  EXPECT_EQ(dynamic_cast<FEControl*>(mine.get()), nullptr);
  // Clearing drops the default class as well as the registered id, which also keeps this test from
  // affecting later ones.
  ControlFactory_ClearRegistrations();
  std::unique_ptr<FERT::Control> cleared(ControlFactory_Create("VLX5.NOSUCH"));
  EXPECT_EQ(dynamic_cast<FEControl*>(cleared.get()), nullptr);
}

}  // namespace
