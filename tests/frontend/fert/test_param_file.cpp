/*
 * Checks the parameter file reader on text given in memory and on a file loaded from disk. A
 * section has to be selected before its keys are read, and the typed getters then work on that
 * selection, falling back to the caller's default when the key is absent. The cases fix how
 * sections, keys and malformed values are told apart.
 */
#include "frontend/fert/param_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "kiln/pc/datapath.h"
#include "tests/common/temp_dir.h"

namespace {

// Passes the length without the terminating zero and drops the result, so the tests using it rely
// on their later checks.
void Parse(ParamFile* f, const char* text) { f->Parse(text, strlen(text)); }

}  // namespace

TEST(ParamFile, SectionsKeysCommentsAndFirstWins) {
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
  // The three are both "[header]" sections and "second"; the repeated name still counts, though
  // selecting by name reaches only the first.
  EXPECT_EQ(ParamText_GetSectionCount(f.Text()), 3);
  ASSERT_EQ(f.Select("header"), 0);
  EXPECT_EQ(f.GetInt("count", -1), 3);  // the first of two equal keys and names
  EXPECT_STREQ(ParamText_GetValue(f.Text(), "name"), "a b");
  EXPECT_EQ(f.GetInt(";x", 0), 1);      // a ';' before '=' belongs to the key
  EXPECT_EQ(f.GetInt("missing", 42), 42);
  EXPECT_EQ(f.Select("Header"), -1);     // case-sensitive, selection stays
  EXPECT_EQ(f.GetInt("count", -1), 3);
  ASSERT_EQ(f.Select("second"), 1);
  float def[4] = {9, 9, 9, 9}, out[4];
  f.GetVector4("tint", def, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(out[3], 2.0f);
  // The "[broken" line opens no section but ends the body of "second".
  EXPECT_EQ(ParamText_GetValue(f.Text(), "half"), nullptr);
  float d3[3] = {7, 8, 9}, o3[3];
  f.GetVector3("tint", d3, o3);
  EXPECT_FLOAT_EQ(o3[2], 1.0f);
  f.GetVector3("absent", d3, o3);
  EXPECT_FLOAT_EQ(o3[0], 7.0f);
  ParamFile g;
  // The length 14 stops just before the final newline, so the last value is ended by the length
  // alone.
  g.Parse("[v]\nhalf=1,x,3\n", 14);
  g.Select("v");
  g.GetVector3("half", d3, o3);
  EXPECT_FLOAT_EQ(o3[0], 1.0f);
  EXPECT_FLOAT_EQ(o3[1], 8.0f);  // reading stops at the first component that fails
  EXPECT_FLOAT_EQ(o3[2], 9.0f);
}

// On the first line a leading space keeps "[lead]" from opening a section, so only "next" counts.
// The second text shows that a lone carriage return ends a line.
TEST(ParamFile, FirstLineOpensASectionOnlyAtColumnOne) {
  ParamFile a;
  Parse(&a, " [lead]\nk=1\n[next]\nk=2\n");
  EXPECT_EQ(ParamText_GetSectionCount(a.Text()), 1);
  EXPECT_EQ(a.Select("lead"), -1);
  ParamFile b;
  Parse(&b, "[lead]\rk=1\r");
  ASSERT_EQ(b.Select("lead"), 0);
  EXPECT_EQ(b.GetInt("k", 0), 1);
}

// Reading stops at the first non-digit, so "0x10" gives 0 and "-12abc" gives -12, while too large
// a number is held at INT32_MAX. "true" has no digits and reads as false, despite the default of
// true.
TEST(ParamFile, IntegersAreDecimalAndBoolsNumeric) {
  ParamFile f;
  Parse(&f, "[s]\na=0x10\nb=true\nc= -12abc\nd=99999999999\ne=\n");
  ASSERT_EQ(f.Select("s"), 0);
  EXPECT_EQ(f.GetInt("a", 5), 0);
  EXPECT_FALSE(f.GetBool("b", true));
  EXPECT_EQ(f.GetInt("c", 0), -12);
  EXPECT_EQ(f.GetInt("d", 0), INT32_MAX);
  EXPECT_EQ(f.GetInt("e", 5), 0);  // present but empty: no digits
}

TEST(ParamFile, LoadsThroughTheDataPathAndFailsQuietlyWhenMissing) {
  testing_support::TempDir dir;
  std::string path = (dir / "x.ini").string();
  // The unnamed stream is destroyed at the end of this statement, which writes the text out before
  // Load opens the file.
  std::ofstream(path) << "[header]\ncount=4\n";
  ParamFile f;
  ASSERT_TRUE(f.Load(path.c_str()));
  ASSERT_EQ(f.Select("header"), 0);
  EXPECT_EQ(f.GetInt("count", 0), 4);
  EXPECT_FALSE(f.Load((dir / "none.ini").string().c_str()));
  // The earlier load succeeded, so this shows that a failed one also gives up the previous
  // contents.
  EXPECT_FALSE(f.Loaded());
}
