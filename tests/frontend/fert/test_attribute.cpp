// Attributes: template and layout entries, symbols and evaluation.
#include "frontend/fert/attribute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/fert/symbols.h"
#include "support/utility/param_file.h"
#include "tools/lib/param_writer.h"

namespace {

using tools::ParamDoc;
using tools::ParamEntry;

// Writes template and layout text in memory, feeds it to single attributes without a control, and
// compares their raw text, values and symbols. Sections puts both sections into one text, Template
// and Instance select one of them, and a test then calls Load, ApplyInstance and Evaluate in that
// order. The symbol table is global, so each test starts with a new one and symbols defined by one
// test cannot reach the next. The text and its parser are members because the selected section is
// read after Sections has returned.
class Attributes : public ::testing::Test {
 protected:
  void SetUp() override {
    SymbolTable_Free();
    SymbolTable_Init();
  }
  void TearDown() override { SymbolTable_Free(); }
  // A template section "control" and a layout section "instance".
  void Sections(std::vector<ParamEntry> control, std::vector<ParamEntry> instance) {
    ParamDoc d;
    d.sections.push_back({"control", std::move(control), {}});
    d.sections.push_back({"instance", std::move(instance), {}});
    text_ = tools::ParamWriter_Build(d);
    ASSERT_TRUE(file_.Parse(text_.data(), text_.size()));
  }
  // Section order in Sections fixes the indices: control is 0 and instance is 1. Template and
  // Instance both return file_.Text() and differ only in the section selected first, so finish
  // reading one section before selecting the other.
  ParamText* Template() {
    EXPECT_EQ(file_.Select("control"), 0);
    return file_.Text();
  }
  ParamText* Instance() {
    EXPECT_EQ(file_.Select("instance"), 1);
    return file_.Text();
  }
  std::string text_;
  ParamFile file_;
};

TEST_F(Attributes, TemplateAndLayoutEntries) {
  struct Case {
    const char* what;
    std::vector<ParamEntry> control, instance;
    const char* raw;  // the point's raw text after both
    int32_t x, y;
    const char* label;
  } cases[] = {
      {"no size.value: empty raw text, the point keeps x and y", {}, {}, "", 7, 8, "size"},
      {"the template's value", {{"size.value", "3,4", ""}}, {}, "3,4", 3, 4, "size"},
      {"the layout overrides", {{"size.value", "3,4", ""}}, {{"size", "5,6", ""}}, "5,6", 5, 6, "size"},
      {"HIDDEN ignores the layout", {{"size.value", "3,4", ""}, {"size.flags", "HIDDEN", ""}}, {{"size", "5,6", ""}},
       "3,4", 3, 4, "size"},
      {"flags whose first H, I, D, E or N starts HIDDEN",
       {{"size.value", "3,4", ""}, {"size.flags", "xyz HIDDEN", ""}}, {{"size", "5,6", ""}}, "3,4", 3, 4, "size"},
      {"flags of another word", {{"size.value", "3,4", ""}, {"size.flags", "SHOWN HIDDEN", ""}},
       {{"size", "5,6", ""}}, "5,6", 5, 6, "size"},
      {"a screen key moves the layout entry",
       {{"size.value", "3,4", ""}, {"size.screenkey", "where", ""}}, {{"size", "5,6", ""}}, "3,4", 3, 4, "where"},
      {"the layout entry under the screen key",
       {{"size.value", "3,4", ""}, {"size.screenkey", "where", ""}, {"size.label", "Size", ""}},
       {{"where", "9,10", ""}}, "9,10", 9, 10, "Size"},
  };
  for (const Case& c : cases) {
    Sections(c.control, c.instance);
    FERT::PointAttribute p("size", 7, 8);
    // Load has to come first: the flags and the screen key from the control section decide whether
    // ApplyInstance takes a layout entry and under which name. With the screen key "where", a
    // layout entry "size" of 5,6 is passed over and 3,4 stays.
    p.Load(Template());
    p.ApplyInstance(Instance());
    p.Evaluate();
    EXPECT_EQ(p.RawText(), c.raw) << c.what;
    EXPECT_EQ(p.X(), c.x) << c.what;
    EXPECT_EQ(p.Y(), c.y) << c.what;
    // The label is size.label if the template gives one, else the screen key, else the attribute's
    // name.
    EXPECT_EQ(p.Label(), c.label) << c.what;
  }
}

TEST_F(Attributes, IntegerBoundsAndStringLengthsFromTheLayout) {
  Sections({{"count.value", "2+3", ""}, {"name.value", "abc", ""}},
           {{"count.maxvalue", "10", ""}, {"name.maxlength", "0x20", ""}});
  FERT::IntAttribute n("count", 1, 0, 5);
  FERT::StringAttribute s("name", "x", 12);
  n.Load(Template());
  s.Load(Template());
  ParamText* inst = Instance();
  n.ApplyInstance(inst);
  s.ApplyInstance(inst);
  // The layout gives a maximum and no minimum; the minimum then reads INT32_MIN, not a number
  // passed to the constructor.
  EXPECT_EQ(n.Minimum(), INT32_MIN);
  EXPECT_EQ(n.Maximum(), 10);
  // The length is read as hexadecimal, so 0x20 replaces the constructor's 12 with 32.
  EXPECT_EQ(s.MaxLength(), 32);
  n.Evaluate();
  EXPECT_EQ(n.Value(), 5);
}

TEST_F(Attributes, EvaluationTable) {
  // One name is the start of the next: a replacement that matched "control.lap" inside
  // "control.laps" would give "3s" instead of 5.
  SymbolTable_Define("control.lap", "3");
  SymbolTable_Define("control.laps", "5");
  SymbolTable_Define("control.sum", "1+2");
  SymbolTable_Define("w", "width");
  struct Case {
    const char* raw;
    const char* value;
  } cases[] = {
      {"Lap %control.lap% of %control.laps%", "Lap 3 of 5"},
      {"100%% %control.lap%", "100% %control.lap%"},
      {"%control.lap% is 100%%", "3 is 100%"},
      {"%control.sum%", "1+2"},
      {"%w% and %w%", "width and width"},
      {"%unknown%", "unknown"},
      {"%% alone", "% alone"},
      {"50%", "50%"},
      {"%%%", "%%"},
  };
  // Values go in as text, so the sum stays "1+2", and an unknown name stands for itself. The first
  // "%%" gives one percent sign and what follows it is copied unchanged, which is why
  // "%control.lap%" survives after "100%%" but is replaced before it.
  for (const Case& c : cases) {
    FERT::StringAttribute s("text", c.raw, 260);
    s.Evaluate();
    EXPECT_STREQ(s.Value(), c.value) << c.raw;
  }
}

TEST_F(Attributes, SymbolsIntegersPointsAndColours) {
  FERT::PointAttribute pos("pos", 0, 0);
  pos.SetRawText("10+5,20");
  FERT::IntAttribute w("w", 0);
  w.SetRawText("control.pos.width*2");
  FERT::PointAttribute bad("bad", 4, 5);
  bad.SetRawText("12");
  SymbolTable_Clear();
  // All three register before any of them evaluates, because w reads a symbol of pos. A point
  // registers its components and not its bare name; width carries the same text as x, here "10+5".
  pos.RegisterSymbol("control.");
  bad.RegisterSymbol("control.");
  w.RegisterSymbol("control.");
  EXPECT_FALSE(SymbolTable_Has("control.pos"));
  EXPECT_TRUE(SymbolTable_Has("control.pos.height"));
  // "12" has no comma, so this point registers no x, and evaluating it further down leaves the
  // constructor's 4 and 5.
  EXPECT_FALSE(SymbolTable_Has("control.bad.x"));
  EXPECT_TRUE(SymbolTable_Has("control.w"));
  w.Evaluate();
  EXPECT_EQ(w.Value(), 20);  // 10+5*2: textual, no parentheses
  pos.Evaluate();
  EXPECT_EQ(pos.X(), 15);
  EXPECT_EQ(pos.Y(), 20);
  bad.Evaluate();
  EXPECT_EQ(bad.X(), 4);
  EXPECT_EQ(bad.Y(), 5);
  // A part's attribute under the part's name, not under "control.".
  FERT::IntAttribute index("shapeIndex", 0);
  index.SetRawText("6");
  index.RegisterSymbol("frame.");
  // The undefined control.shapeIndex counts as 0, giving 6+0. Were the index registered under
  // "control." as well, the sum would be 12.
  EXPECT_EQ(SymbolTable_EvaluateInt("(frame.shapeIndex+control.shapeIndex)"), 6);

  struct Colour {
    const char* raw;
    uint32_t value;
  } colours[] = {{"0x80ff00ff", 0x80FF00FFu}, {"0X80ff00ff", 0u}, {"(255<<24)", 0xFF000000u},
                 {"(control.pos.x)", 15u}, {"0x", 0u}};
  // Text starting with a lower-case "0x" is read as hexadecimal and other text as an integer
  // expression, so 255<<24 gives 0xFF000000. Text that yields no number overwrites the
  // constructor's colour with 0.
  for (const Colour& c : colours) {
    FERT::ColorAttribute a("color", 0x12345678u);
    EXPECT_EQ(a.RawText(), "0x12345678");
    a.SetRawText(c.raw);
    a.Evaluate();
    EXPECT_EQ(a.Value(), c.value) << c.raw;
  }

  // Setters write the raw text, and the value survives a refresh.
  FERT::IntAttribute n("n", 0);
  n.SetValue(-42);
  EXPECT_EQ(n.RawText(), "-42");
  n.Evaluate();
  EXPECT_EQ(n.Value(), -42);
  pos.SetValue(3, -4);
  EXPECT_EQ(pos.RawText(), "3,-4");
  FERT::IntAttribute empty("e", 9);
  // Empty text makes an integer 0 and drops the constructor's 9, whereas a point with empty text
  // keeps its x and y.
  empty.SetRawText("");
  empty.Evaluate();
  EXPECT_EQ(empty.Value(), 0);
}

TEST_F(Attributes, LongTextsAreCutAt511Characters) {
  // The part past 511 characters would add 1000.
  std::string raw = "(1" + std::string(508, ' ') + ")+1000";
  FERT::IntAttribute n("n", 0);
  n.SetRawText(raw);
  n.Evaluate();
  EXPECT_EQ(n.Value(), 1);
  FERT::PointAttribute p("p", 0, 0);
  // The cut falls right after the "2", again at 511 characters, and the symbol for y holds the
  // shortened text too.
  p.SetRawText("1," + std::string(508, ' ') + "2+1000");
  p.RegisterSymbol("c.");
  EXPECT_EQ(SymbolTable_ExpandText("c.p.y"), std::string(508, ' ') + "2");
  p.Evaluate();
  EXPECT_EQ(p.Y(), 2);
  // Text attributes are not cut, and a long name between "%" signs is fine.
  FERT::StringAttribute s("s", ("%" + std::string(2000, 'n') + "%").c_str(), 260);
  s.Evaluate();
  EXPECT_EQ(std::string(s.Value()), std::string(2000, 'n'));
}

}  // namespace
