/*
 * Checks an INI-like parameter reader from raw text to typed values. Text is parsed from memory or
 * loaded from disk, a section is selected, and getters then read keys of that section, so each
 * getter answers for the last successful Select. A getter's default stands in for a missing key,
 * not for a value that is present but malformed. Hand-written strings pin the syntax rules, while
 * generated documents cover the size limits, line endings and byte-order mark. The free Param_
 * helpers are tested separately because their number rules differ from the getters'.
 */
#include "support/utility/param_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "kiln/pc/datapath.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/param_writer.h"

namespace {

// The length comes from strlen, so the text ends at its first NUL. Parse's result is dropped here;
// callers notice a failure through the Select or the section count that follows.
void Parse(ParamFile* f, const char* text) { f->Parse(text, strlen(text)); }

}  // namespace

TEST(ParamFile, SectionsKeysCommentsAndFirstWins) {
  // CRLF and LF endings are mixed on purpose, and each line carries one rule. Trailing words after
  // "]" are ignored, and the blanks around a section name, a key or a value are trimmed while
  // those inside "a b" stay.
  const char* text =
      "[header]\r\n"
      "count = 3 ; three\r\n"
      "  name=  a b  \n"
      "noequals\n"
      ";x = 1\n"
      "count = 9\n"
      "\n"
      "  [ second ] trailing words\n"
      "tint=0.5, 0.25 ,1,2\n"
      "[broken\n"
      "half = 1,2\n"
      "[header]\n"
      "count = 7\n";
  ParamFile f;
  ASSERT_TRUE(f.Parse(text, strlen(text)));
  // Counted are "header", "second" and the repeated "header". The repeat has an index of its own,
  // yet Select by name stops at the first, so its count = 7 is not what the getter returns.
  EXPECT_EQ(ParamText_GetSectionCount(f.Text()), 3);
  ASSERT_EQ(f.Select("header"), 0);
  EXPECT_EQ(f.GetInt("count", -1), 3);  // the first of two equal keys and names
  EXPECT_STREQ(ParamText_GetValue(f.Text(), "name"), "a b");
  EXPECT_EQ(f.GetInt(";x", 0), 1);      // a ';' before '=' belongs to the key
  EXPECT_EQ(f.GetInt("missing", 42), 42);
  EXPECT_EQ(f.Select("Header"), -1);     // case-sensitive, selection stays
  EXPECT_EQ(f.GetInt("count", -1), 3);
  ASSERT_EQ(f.Select("second"), 1);
  // Defaults of 9 occur nowhere in the list, so a component that fell back would show up at once.
  float def[4] = {9, 9, 9, 9}, out[4];
  f.GetVector4("tint", def, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(out[3], 2.0f);
  // The "[broken" line opens no section but ends the body of "second".
  EXPECT_EQ(ParamText_GetValue(f.Text(), "half"), nullptr);
  // A three-component read of the four-value list takes 0.5, 0.25 and 1 and leaves the trailing 2
  // unread.
  float d3[3] = {7, 8, 9}, o3[3];
  f.GetVector3("tint", d3, o3);
  EXPECT_FLOAT_EQ(o3[2], 1.0f);
  f.GetVector3("absent", d3, o3);
  EXPECT_FLOAT_EQ(o3[0], 7.0f);
  ParamFile g;
  // Length 14 is 4 bytes for "[v]" with its newline plus 10 for "half=1,x,3", so the last line
  // ends with the text and not with a line break.
  g.Parse("[v]\nhalf=1,x,3\n", 14);
  g.Select("v");
  g.GetVector3("half", d3, o3);
  EXPECT_FLOAT_EQ(o3[0], 1.0f);
  EXPECT_FLOAT_EQ(o3[1], 8.0f);  // reading stops at the first component that fails
  EXPECT_FLOAT_EQ(o3[2], 9.0f);
}

TEST(ParamFile, FirstLineOpensASectionOnlyAtColumnOne) {
  ParamFile a;
  // The blank before "[lead]" keeps it from opening a section, which leaves the first k=1 outside
  // any section and only "next" counted.
  Parse(&a, " [lead]\nk=1\n[next]\nk=2\n");
  EXPECT_EQ(ParamText_GetSectionCount(a.Text()), 1);
  EXPECT_EQ(a.Select("lead"), -1);
  ParamFile b;
  // A lone CR ends a line too; otherwise the header and its key would run together.
  Parse(&b, "[lead]\rk=1\r");
  ASSERT_EQ(b.Select("lead"), 0);
  EXPECT_EQ(b.GetInt("k", 0), 1);
}

TEST(ParamFile, IntegersAreDecimalAndBoolsNumeric) {
  ParamFile f;
  // Digits are read up to the first character that does not fit: "0x10" stops at the x and gives
  // 0, "-12abc" gives -12, and a number too large for 32 bits is clamped.
  Parse(&f, "[s]\na=0x10\nb=true\nc= -12abc\nd=99999999999\ne=\n");
  ASSERT_EQ(f.Select("s"), 0);
  EXPECT_EQ(f.GetInt("a", 5), 0);
  // "true" has no digits and so reads as 0. The default of true does not apply, because the key
  // exists.
  EXPECT_FALSE(f.GetBool("b", true));
  EXPECT_EQ(f.GetInt("c", 0), -12);
  EXPECT_EQ(f.GetInt("d", 0), INT32_MAX);
  EXPECT_EQ(f.GetInt("e", 5), 0);  // present but empty: no digits
}

TEST(ParamFile, LoadsThroughTheDataPathAndFailsQuietlyWhenMissing) {
  testing_support::TempDir dir;
  std::string path = (dir / "x.ini").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load opens it.
  std::ofstream(path) << "[header]\ncount=4\n";
  // A file several read buffers long, its last section at the end.
  std::string longText;
  // Each section takes about 212 bytes, so some 59 of them pass the 12388-byte mark. That stays
  // far below the parser's limit of 700 sections, so "last" is still kept.
  for (int i = 0; longText.size() < 3 * 4096 + 100; ++i) longText += "[s" + std::to_string(i) + "]\nvalue=" + std::string(200, 'v') + "\n";
  longText += "[last]\ncount=9\n";
  std::ofstream((dir / "long.ini").string()) << longText;
  struct Case {
    std::string name;
    const char* section;
    int32_t count;
  } cases[] = {
      {path, "header", 4},
      {(dir / "X.INI").string(), "header", 4},  // names are matched without regard to case
      {(dir / "long.ini").string(), "last", 9},
  };
  for (const Case& c : cases) {
    ParamFile f;
    ASSERT_TRUE(f.Load(c.name.c_str())) << c.name;
    ASSERT_GE(f.Select(c.section), 0) << c.name;
    EXPECT_EQ(f.GetInt("count", 0), c.count) << c.name;
  }
  ParamFile f;
  EXPECT_FALSE(f.Load((dir / "none.ini").string().c_str()));
  EXPECT_FALSE(f.Loaded());
}

namespace {

using tools::ParamDoc;
using tools::ParamLineEnd;
using tools::ParamWriter_Build;
using tools::ParamWriter_Numbered;

// Turns a null result into visible text, so a missing entry and an entry with an empty value
// compare differently in the tables below.
std::string Value(ParamText* t, const char* key) {
  const char* v = ParamText_GetValue(t, key);
  return v ? v : "<null>";
}

}  // namespace

TEST(ParamFile, SectionAndEntryLimits) {
  ParamFile f;
  // Sections s0 to s700 are one more than the parser keeps. The surplus is dropped without failing
  // the parse, so a true result does not mean that everything was stored.
  std::string many = ParamWriter_Build(ParamWriter_Numbered(701, 1));
  ASSERT_TRUE(f.Parse(many.data(), many.size()));
  EXPECT_EQ(ParamText_GetSectionCount(f.Text()), 700);
  EXPECT_EQ(f.Select("s699"), 699);
  EXPECT_EQ(f.Select("s700"), -1);

  // Parsing again with the same object replaces the earlier contents: the old "s0" held one key,
  // the new one fills the 100 entries a section may have, k0 to k99.
  std::string wide = ParamWriter_Build(ParamWriter_Numbered(2, 120));
  ASSERT_TRUE(f.Parse(wide.data(), wide.size()));
  ASSERT_EQ(f.Select("s0"), 0);
  EXPECT_EQ(ParamText_FindKey(f.Text(), "k99"), 99);
  EXPECT_EQ(ParamText_FindKey(f.Text(), "k100"), -1);
  EXPECT_STREQ(ParamText_GetValueAt(f.Text(), 99), "99");
  EXPECT_EQ(ParamText_GetValueAt(f.Text(), 100), nullptr);
  EXPECT_EQ(ParamText_GetValueAt(f.Text(), -1), nullptr);
  // The entries past the limit do not run into the next section.
  ASSERT_EQ(f.Select("s1"), 1);
  EXPECT_EQ(f.GetInt("k0", -1), 0);
}

TEST(ParamFile, EntryLinesAndLineEndsTable) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;  // "<null>": no entry
  } cases[] = {
      {"  key \t=  \t value  \t; comment", "key", "value"},
      {"empty =", "empty", ""},
      {"= lone", "", "lone"},
      {";semi = 1", ";semi", "1"},
      {"; no equals", "; no equals", "<null>"},
      {"a = b = c", "a", "b = c"},
      {"list = 1,2 ; x = 3", "list", "1,2"},
  };
  // The first '=' splits a line, so "a = b = c" keeps "b = c" as its value. A ';' after it starts
  // a comment, and a line without '=' makes no entry.
  for (ParamLineEnd end : {ParamLineEnd::LF, ParamLineEnd::CRLF, ParamLineEnd::CR}) {
    ParamDoc d;
    d.lineEnd = end;
    // This entry stands before the first header, so no section owns it and it must not turn up in
    // "body".
    d.preamble = {"outside = 1"};
    tools::ParamSection s{"body", {}, {}};
    for (const Case& c : cases) s.freeLines.push_back(c.line);
    d.sections.push_back(s);
    d.sections.push_back({"next", {{"k", "v", "c"}}, {}});
    std::string text = ParamWriter_Build(d);
    ParamFile f;
    f.Parse(text.data(), text.size());
    SCOPED_TRACE(int(end));
    EXPECT_EQ(ParamText_GetSectionCount(f.Text()), 2);
    ASSERT_EQ(f.Select("body"), 0);
    for (const Case& c : cases) EXPECT_EQ(Value(f.Text(), c.key), c.value) << c.line;
    EXPECT_EQ(Value(f.Text(), "outside"), "<null>");
    EXPECT_EQ(Value(f.Text(), "k"), "<null>");
    ASSERT_EQ(f.Select("next"), 1);
    EXPECT_EQ(Value(f.Text(), "k"), "v");
    // A missing section leaves "next" selected.
    EXPECT_EQ(f.Select("absent"), -1);
    EXPECT_EQ(Value(f.Text(), "k"), "v");
    // A null name yields the index of the section still selected, here 1 for "next".
    EXPECT_EQ(ParamText_FindSection(f.Text(), nullptr), 1);
  }
}

// A UTF-8 byte-order mark first is read as nothing: the header after it is
// the text's very first character (an indented one still opens nothing).
TEST(ParamFile, FirstLineRuleWithIndentAndByteOrderMark) {
  // The indent is written before every header, yet only the first one is lost by it, which is why
  // 3 sections drop to 2 and not to 0.
  ParamDoc d = ParamWriter_Numbered(3, 1);
  struct Case {
    bool bom;
    const char* indent;
    int32_t sections;
  } cases[] = {{false, "", 3}, {false, " ", 2}, {false, "\t", 2}, {true, "", 3}, {true, " ", 2}};
  for (const Case& c : cases) {
    d.bom = c.bom;
    d.headerIndent = c.indent;
    std::string text = ParamWriter_Build(d);
    ParamFile f;
    f.Parse(text.data(), text.size());
    EXPECT_EQ(ParamText_GetSectionCount(f.Text()), c.sections) << c.bom << " '" << c.indent << "'";
    EXPECT_EQ(f.Select("s0") == 0, c.sections == 3);
    EXPECT_GE(f.Select("s2"), 0);  // later headers may be indented
  }
}

TEST(ParamFile, TextUtilities) {
  // Unlike GetInt, this helper understands the 0x prefix: "0x1F" is 31 here, while the h=0x1F
  // entry below reads as 0.
  EXPECT_EQ(Param_ParseInt("0x1F"), 31);
  EXPECT_EQ(Param_ParseInt("0X1F"), 31);
  EXPECT_EQ(Param_ParseInt("0x"), 0);
  EXPECT_EQ(Param_ParseInt(" -42z"), -42);
  // Hex digits fill the 32 bits as they are, so eight f's become -1 and are not clamped as a large
  // decimal is in GetInt.
  EXPECT_EQ(Param_ParseInt("0xffffffff"), -1);
  uint32_t out = 7;
  // The prefix is required and a single bad digit rejects the whole text; on failure the output
  // keeps its old value.
  EXPECT_FALSE(Param_ParseHex("0x1G", &out));
  EXPECT_FALSE(Param_ParseHex("1F", &out));
  EXPECT_EQ(out, 7u);
  ParamFile f;
  Parse(&f, "[s]\nh=0x1F\nv=1.5,2\n");
  ASSERT_EQ(f.Select("s"), 0);
  EXPECT_EQ(f.GetInt("h", 5), 0);
  float def[3] = {9, 9, 9}, v[3];
  f.GetVector3("v", def, v);
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_FLOAT_EQ(v[1], 2.0f);
  EXPECT_FLOAT_EQ(v[2], 9.0f);

  struct Fields {
    const char* text;
    int32_t count;
    std::vector<std::string> fields;
  } table[] = {
      {"a,b,c", 3, {"a", "b", "c"}},
      {"a,", 2, {"a", ""}},
      {"", 0, {}},
      {",a", 1, {",a"}},
      {",a,b", 2, {",a", "b"}},
      {" x , y", 2, {" x ", " y"}},
      {",,", 2, {",", ""}},
  };
  // A separator in first position belongs to the first field, so ",a,b" splits into ",a" and "b".
  // A trailing one adds an empty field, and empty text has no fields at all.
  for (const Fields& t : table) {
    EXPECT_EQ(Param_SplitFields(t.text, ',', 100, nullptr), t.fields) << t.text;
    EXPECT_EQ(Param_CountFields(t.text, ','), t.count) << t.text;
    for (int32_t i = 0; i < t.count; ++i) EXPECT_EQ(Param_GetField(t.text, i, ','), t.fields[size_t(i)]) << t.text;
    // An index past the end gives the same empty string as a real empty field: for "a," both 1 and
    // 2 return "". Only the count tells them apart.
    EXPECT_EQ(Param_GetField(t.text, t.count, ','), "");
  }
  EXPECT_EQ(Param_HexToText(255), "0x000000ff");
  EXPECT_EQ(Param_HexToText(0xDEADBEEF), "0xdeadbeef");
  EXPECT_EQ(Param_PointToText(3, -4), "3,-4");
  // The smallest integer has no positive 32-bit counterpart, so code that negates first and then
  // prints digits would get it wrong.
  EXPECT_EQ(Param_IntToText(INT32_MIN), "-2147483648");
}

// A list is cut at its bound with one warning naming the key; the names
// before the cut are the list's first ones, in order.
TEST(ParamFile, ListsStopAtTheirBoundWithOneWarning) {
  struct Case {
    int32_t names;
    int32_t kept;
    bool warned;
  } cases[] = {
      {0, 0, false},
      {kParamMaxListNames, kParamMaxListNames, false},
      {kParamMaxListNames + 1, kParamMaxListNames, true},
      {40000, kParamMaxListNames, true},
  };
  for (const Case& c : cases) {
    std::string list;
    for (int32_t i = 0; i < c.names; ++i) list += (i ? ",n" : "n") + std::to_string(i);
    const std::string text = "[control]\nparts = " + list + "\n";
    ParamFile f;
    Parse(&f, text.c_str());
    ASSERT_EQ(f.Select("control"), 0);
    // Cleared after parsing, so the count below covers only what Param_GetList reports.
    testing_support::clear_warnings();
    const std::vector<std::string> names = Param_GetList(f.Text(), "parts");
    ASSERT_EQ(int32_t(names.size()), c.kept) << c.names;
    if (c.kept) {
      EXPECT_EQ(names.back(), "n" + std::to_string(c.kept - 1));
    }
    const std::vector<std::string> warned = testing_support::warnings();
    EXPECT_EQ(warned.size(), c.warned ? 1u : 0u) << c.names;
    // EXPECT lets the test go on after a failure, so the emptiness check guards the access to
    // warned[0].
    if (c.warned && !warned.empty()) {
      EXPECT_NE(warned[0].find("\"parts\""), std::string::npos) << warned[0];
    }
  }
}
