// Controls and their states, and the runtime's parts: templates, instance
// sections, refresh through the symbol table, bounds and hits.
#include "frontend/fert/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/error_capture.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using fert_test::Build;
using tools::FeAttr;
using tools::FePart;
using tools::FeState;
using tools::FeTemplate;

using Controls = fert_test::Runtime;

// Builds controls from template and instance text in memory and checks the parts, states, bounds,
// hits, events and attribute values that result. Build loads the template first and the instance
// section second, after which evaluated values can be read at once; a test that changes raw text
// calls Refresh before it reads them again. Attributes see each other through names in the global
// symbol table, such as control.size.x or data.level. Helpers turn part names and shown names into
// string lists, so that a table row can be compared in one step.
std::vector<std::string> PartNames(const FERT::Control& c) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < c.GetPartCount(); ++i) out.push_back(c.GetPartAt(i)->GetName());
  return out;
}

// An index without a state gives an empty list, the same result as a state that shows nothing.
std::vector<std::string> Shown(const FERT::Control& c, int32_t state) {
  std::vector<std::string> out;
  const FERT::StateObject* s = c.GetStateAt(state);
  for (int32_t i = 0; s && i < s->GetShownCount(); ++i) out.push_back(s->GetShownName(i));
  return out;
}

// Position and size are raw text rather than numbers, so a test can pass an expression as well as
// "3,4".
FePart Rect(const std::string& name, const char* pos, const char* size) {
  return {name, "RECT", {{"pos", pos}, {"size", size}, {"color", "0xff000000"}}};
}

TEST_F(Controls, TemplatePartsStatesAndBounds) {
  struct Case {
    const char* what;
    FeTemplate t;
    std::vector<tools::ParamEntry> instance;
    std::vector<std::string> parts;
    std::vector<std::vector<std::string>> states;
    // The state is not clamped to the list: 5 stays 5 and leaves no state to measure. The name
    // "three" matches no state and evaluates to 0, the first one.
    int32_t state;
    // Left, top, right and bottom. A frame at 10,10 of size 20,5 ends at 30,15, and autosize
    // measures from the control's origin, hence 0,0,30,15; pos 100,200 moves that to
    // 100,200,130,215. Without autosize the parts do not count: size 40,30 at 5,6 ends at 45,36,
    // and a control with neither size nor autosize stays empty around its 5 by 5 frame.
    FERT::Rect bounds;
  } cases[] = {
      {"a listed part without its section is not made and the state drops it",
       {"T", "d", {{"autosize", "1"}}, {Rect("frame", "10,10", "20,5")}, {{"on", {"frame", "ghost"}}},
        {}, "frame,ghost"},
       {},
       {"frame"},
       {{"frame"}},
       0,
       {0, 0, 30, 15}},
      {"a part of an unknown kind is not made",
       {"T", "d", {}, {Rect("frame", "0,0", "5,5"), {"tex", "TEXTURE", {}}}, {{"on", {"tex", "frame"}}}},
       {},
       {"frame"},
       {{"frame"}},
       0,
       {0, 0, 0, 0}},
      {"autosize takes the shown part's box and the control's origin, moved by pos",
       {"T", "d", {{"autosize", "1"}}, {Rect("frame", "10,10", "20,5")}, {{"on", {"frame"}}}},
       {{"pos", "100,200", ""}},
       {"frame"},
       {{"frame"}},
       0,
       {100, 200, 130, 215}},
      {"the instance state picks a state by name",
       {"T", "d", {{"autosize", "1"}}, {Rect("a", "0,0", "4,4"), Rect("b", "0,0", "8,9")},
        {{"one", {"a"}}, {"two", {"b"}}}},
       {{"state", "two", ""}},
       {"a", "b"},
       {{"a"}, {"b"}},
       1,
       {0, 0, 8, 9}},
      {"a state naming no state keeps its text, which evaluates to the first",
       {"T", "d", {{"autosize", "1"}}, {Rect("a", "0,0", "4,4"), Rect("b", "0,0", "8,9")},
        {{"one", {"a"}}, {"two", {"b"}}}},
       {{"state", "three", ""}},
       {"a", "b"},
       {{"a"}, {"b"}},
       0,
       {0, 0, 4, 4}},
      {"a state outside the list gives autosize the empty box",
       {"T", "d", {{"autosize", "1"}, {"state", "5"}}, {Rect("a", "0,0", "4,4")}, {{"one", {"a"}}}},
       {},
       {"a"},
       {{"a"}},
       5,
       {0, 0, 0, 0}},
      {"without autosize the bounds are the size, and parts read the control's symbols",
       {"T", "d", {{"size", "40,30"}}, {Rect("a", "0,0", "control.size.x/2,control.size.height+1")}, {{"one", {"a"}}}},
       {{"pos", "5,6", ""}},
       {"a"},
       {{"a"}},
       0,
       {5, 6, 45, 36}},
  };
  for (const Case& c : cases) {
    FERT::Control control;
    Build(&control, c.t, c.instance);
    EXPECT_EQ(PartNames(control), c.parts) << c.what;
    ASSERT_EQ(control.GetStateCount(), int32_t(c.states.size())) << c.what;
    for (size_t s = 0; s < c.states.size(); ++s) EXPECT_EQ(Shown(control, int32_t(s)), c.states[s]) << c.what;
    EXPECT_EQ(control.GetState(), c.state) << c.what;
    EXPECT_EQ(control.GetBounds(), c.bounds) << c.what;
  }
}

// A state's list is read up to its bound: a real part named after the
// bound is not shown, and the cut is told once.
TEST_F(Controls, StateListsStopAtTheListBound) {
  for (const int32_t fillers : {kParamMaxListNames - 1, kParamMaxListNames}) {
    // "ghost" names no part, so the fillers are not shown, yet each takes up a place in the list.
    // With one filler fewer than the bound, "frame" is the last name read; with as many as the
    // bound, it is the first one left out.
    std::vector<std::string> shown(size_t(fillers), "ghost");
    shown.push_back("frame");
    FERT::Control control;
    testing_support::clear_warnings();
    Build(&control, {"T", "d", {}, {Rect("frame", "0,0", "4,4")}, {{"on", shown}}});
    const bool cut = fillers + 1 > kParamMaxListNames;
    EXPECT_EQ(Shown(control, 0), cut ? std::vector<std::string>{} : std::vector<std::string>{"frame"}) << fillers;
    EXPECT_EQ(testing_support::warnings().size(), cut ? 1u : 0u) << fillers;
  }
}

TEST_F(Controls, PartsEvaluateAgainstTheirControl) {
  // "control.size.x/2" holds no expression character, so it is one operand
  // (0); written in parentheses it divides.
  FERT::Control control;
  // The template lists no state, yet both parts get their bounds: evaluation does not depend on a
  // state showing them.
  Build(&control, {"T", "d", {{"size", "40,30"}},
                   {Rect("half", "0,0", "(control.size.x/2),(control.size.y/2)"), Rect("x", "0,0", "control.size.x/2,1")},
                   {}});
  // 40/2 and 30/2, read from the control's size through the symbol table.
  EXPECT_EQ(control.GetPartAt(0)->GetBounds(), (FERT::Rect{0, 0, 20, 15}));
  EXPECT_EQ(control.GetPartAt(1)->GetBounds(), (FERT::Rect{0, 0, 0, 1}));
}

TEST_F(Controls, HitsBothEdgesAndNeverAnEmptyBox) {
  struct Case {
    // With pos 10,20 a size of 20,10 spans 10,20 to 30,30, and the right and bottom edges belong
    // to it: 30,30 hits and 31,30 does not. By that rule alone a box of size 0,0 would still be
    // hit at its corner 10,20, so an empty box has to be refused separately.
    const char* size;
    FERT::Point p;
    bool hit;
  } cases[] = {
      {"0,0", {0, 0}, false},     {"0,0", {10, 20}, false},   {"20,10", {10, 20}, true},  {"20,10", {30, 30}, true},
      {"20,10", {31, 30}, false}, {"20,10", {30, 31}, false}, {"20,10", {9, 25}, false},  {"20,10", {20, 19}, false},
  };
  for (const Case& c : cases) {
    FERT::Control control;
    Build(&control, {"T", "d", {{"size", c.size}}, {}, {}}, {{"pos", "10,20", ""}});
    EXPECT_EQ(control.HitTest(c.p), c.hit) << c.size << " at " << c.p.x << "," << c.p.y;
  }
}

TEST_F(Controls, MoveToOnlyWhenMoveable) {
  for (const char* moveable : {"0", "1"}) {
    FERT::Control control;
    Build(&control, {"T", "d", {{"size", "10,10"}, {"moveable", moveable}}, {}, {}}, {{"pos", "1,2", ""}});
    // The new position and bounds are checked before any refresh, so MoveTo must update both
    // itself: with size 10,10 the far corner becomes 60,70. When the control is not moveable, the
    // call changes nothing.
    control.MoveTo({50, 60});
    const bool moves = moveable[0] == '1';
    EXPECT_EQ(control.GetPos(), (moves ? FERT::Point{50, 60} : FERT::Point{1, 2})) << moveable;
    EXPECT_EQ(control.GetBounds(), (moves ? FERT::Rect{50, 60, 60, 70} : FERT::Rect{1, 2, 11, 12})) << moveable;
    // The move is in the raw text: a refresh keeps it.
    control.Refresh();
    EXPECT_EQ(control.GetPos(), (moves ? FERT::Point{50, 60} : FERT::Point{1, 2})) << moveable;
  }
}

// A control whose own attribute bears the name "frame.pos".
class Dotted : public FERT::Control {
 public:
  // The attribute is handed over in the body, where dotted_ is already constructed; the base class
  // that takes the pointer is built before it.
  Dotted() { AddAttribute(&dotted_); }
  FERT::IntAttribute dotted_{"frame.pos", 3};
};

TEST_F(Controls, FindAttributeSplitsAtTheFirstDot) {
  Dotted bare;
  // The text before the dot is taken as a part name, and this control has no part "frame". Its own
  // attribute is therefore not found, although it bears the full name.
  EXPECT_EQ(bare.FindAttribute("frame.pos"), nullptr);
  // A name without a dot is looked up among the control's own attributes, where pos is the first.
  EXPECT_EQ(bare.FindAttribute("pos"), bare.GetAttributeAt(0));

  FERT::Control control;
  Build(&control, {"T", "d", {}, {Rect("frame", "3,4", "5,6")}, {}});
  FERT::Attribute* pos = control.FindAttribute("frame.pos");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->RawText(), "3,4");
  // The part exists but has no such attribute; in the next check the part itself is missing. Both
  // give null.
  EXPECT_EQ(control.FindAttribute("frame.nothing"), nullptr);
  EXPECT_EQ(control.FindAttribute("ghost.pos"), nullptr);
}

TEST_F(Controls, MouseDownSendsClickedUpTheParents) {
  // Declared before the control, so it is destroyed after it and the parent pointer stays valid
  // for the control's whole life.
  FERT::Target top;
  FERT::Control control;
  control.SetParent(&top);
  control.SetName("ID_OK");
  std::vector<std::string> got;
  // The handler sits on the parent and is keyed by the child's name and the message. The control
  // has no handler of its own, so the message has to travel up to be seen.
  top.RegisterHandler("ID_OK", "CLICKED", [&](FERT::Target*, const char* m) { got.push_back(m); });
  EXPECT_TRUE(control.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, 1, 1)));
  EXPECT_EQ(got, std::vector<std::string>{"CLICKED"});
}

// A shape part that counts its shape loads (the drawing one loads a sheet).
int g_loads = 0;
class CountingShape : public FERT::ShapePart {
 public:
  using ShapePart::ShapePart;
  // Only counts, so neither a.fsh nor b.fsh has to exist. The counter is global because the part
  // is made inside Build, out of the test's reach.
  void LoadShape() override { ++g_loads; }
};

TEST_F(Controls, ShapePartLoadsOnlyWhenPathOrIndexChange) {
  // Has to come before Build, which makes the parts while it loads the template. The factory gets
  // the name before the kind, while the part's constructor takes the kind first.
  PartFactory_Register("SHAPE", [](const char* name, const char* kind, FERT::Control*) -> FERT::Part* {
    return new CountingShape(kind, name);
  });
  FERT::Control control;
  g_loads = 0;
  Build(&control, {"T", "d", {}, {{"s", "SHAPE", {{"shapePathName", "a.fsh"}, {"shapeIndex", "2"}}}}, {}});
  auto* s = static_cast<CountingShape*>(control.GetPartAt(0));
  // Confirms that the registered function made the part; the pointer from the unchecked cast above
  // is not used before this.
  ASSERT_NE(dynamic_cast<CountingShape*>(control.GetPartAt(0)), nullptr);
  // The steps depend on their order, since each is compared with what the one before left loaded.
  // Build has already loaded a.fsh with index 2, so the first step loads nothing. Index -1 is
  // recorded as the loaded index without a load, which is why going back to 3 loads again.
  struct Step {
    const char* what;
    const char* path;
    const char* index;
    int loads;
    int32_t loadedIndex;
  } steps[] = {
      {"nothing changed", "a.fsh", "2", 0, 2},
      {"the index", "a.fsh", "3", 1, 3},
      {"a negative index loads nothing", "a.fsh", "-1", 0, -1},
      {"back to a shape", "a.fsh", "3", 1, 3},
      {"the path", "b.fsh", "3", 1, 3},
  };
  for (const Step& st : steps) {
    // Reset for each step, so the count covers this step's refresh alone.
    g_loads = 0;
    // The setters change the attributes; the load is counted after Refresh, which evaluates them
    // and compares path and index with the loaded pair.
    static_cast<FERT::PathNameAttribute*>(control.FindAttribute("s.shapePathName"))->SetValue(st.path);
    static_cast<FERT::IntAttribute*>(control.FindAttribute("s.shapeIndex"))->SetRawText(st.index);
    control.Refresh();
    EXPECT_EQ(g_loads, st.loads) << st.what;
    EXPECT_EQ(s->LoadedIndex(), st.loadedIndex) << st.what;
    EXPECT_EQ(s->LoadedPath(), st.path) << st.what;
  }
}

TEST_F(Controls, DataPartMakesTypedAttributes) {
  FERT::Control control;
  Build(&control, {"T",
                   "d",
                   {{"size", "data.level,data.level*2"}},
                   {{"data",
                     "DATA",
                     {{"level", "7", "INT"},
                      {"label", "Lap %data.level%", "STRING"},
                      {"tint", "0x80ff0000", "COLOR"},
                      {"where", "1,2", "POINT"},
                      {"odd", "1", "FLOAT"}}}},
                   {}});
  FERT::Part* data = control.GetPartAt(0);
  ASSERT_NE(data, nullptr);
  // The third field of an entry names the attribute's type. Of the five entries, the FLOAT one
  // makes no attribute, and looking it up by name below gives null.
  EXPECT_EQ(data->GetAttributeCount(), 4);  // no attribute of an unknown type
  // FindAttribute returns the base type, so each static_cast relies on the type word in the
  // template: INT here, STRING and COLOR below.
  EXPECT_EQ(static_cast<FERT::IntAttribute*>(control.FindAttribute("data.level"))->Value(), 7);
  // An attribute can read another one of the same part: level is 7, so the text becomes "Lap 7".
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(control.FindAttribute("data.label"))->Value(), "Lap 7");
  EXPECT_EQ(static_cast<FERT::ColorAttribute*>(control.FindAttribute("data.tint"))->Value(), 0x80ff0000u);
  EXPECT_EQ(control.FindAttribute("data.odd"), nullptr);
  // The data part's symbol is visible to the control's own attributes.
  EXPECT_EQ(control.GetSize(), (FERT::Point{7, 14}));
  EXPECT_EQ(data->GetBounds(), FERT::Rect{});
}

TEST_F(Controls, RefreshSeesOnlyItsOwnControlsSymbols) {
  FERT::Control a, b;
  Build(&a, {"T", "d", {{"size", "5,5"}}, {{"data", "DATA", {{"n", "4", "INT"}}}}, {}});
  // Both controls are alive and use the same global table, but building b refreshes it with b's
  // symbols alone. If a's "data.n" of 4 were still there, the width would be 5.
  Build(&b, {"T", "d", {{"size", "data.n+1,1"}}, {}, {}});
  EXPECT_EQ(b.GetSize(), (FERT::Point{1, 1}));  // a's "data.n" is gone: 0 + 1
}

}  // namespace
