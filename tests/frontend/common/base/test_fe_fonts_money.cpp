// The frontend font table and grouped money texts.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_text_writer.h"

namespace {

using testing_support::errors;
using testing_support::warning_contains;
using testing_support::warnings;

// Checks font lookup by table name and the text made for grouped numbers, both run on files
// written to a temporary folder. The fixture builds the heap and resource cache that the font test
// loads into, and installs a callback that reads the language from this variable. The number tests
// write a string bank of four patterns, or the sample bank, load it and compare the formatted
// text. Reloading the bank is what brings in new patterns, so each change frees the old strings
// first.
int32_t gLanguage = 0;
int32_t Language() { return gLanguage; }

class FEFontsMoneyTest : public testing::Test, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    // The variable outlives a test, and the language test leaves it at 5.
    gLanguage = 0;
    FEStrings_SetLanguageSource(Language);
    ASSERT_GE(FEHeap_Create(), 2);
    FEResourceCache_Create();
  }
  // Undoes SetUp backwards: fonts hold references in the resource cache, so they go before it, and
  // the heap goes after both.
  void TearDown() override {
    FEFonts_Release();
    FEResourceCache_Free();
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    FreeFolder();
  }
  // A string bank of the money patterns (ids 1700 to 1703 in order).
  void Patterns(const std::vector<std::string>& texts) {
    std::vector<tools::FETextString> strings;
    // The same text fills all seven entries of a string, so the result does not depend on the
    // language.
    for (size_t i = 0; i < texts.size(); ++i)
      strings.push_back({static_cast<uint16_t>(1700 + i), std::vector<std::string>(7, texts[i])});
    Write("text", "FEStrings.loc", tools::FETextWriter_Bank(strings));
    FEStrings_Free();
    ASSERT_TRUE(FEStrings_Load());
  }
};

TEST_F(FEFontsMoneyTest, FontsAreFoundByTheirTableNameInAnyCase) {
  ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
  // Only this one file is removed, so the fonts after it in the table must still load.
  std::filesystem::remove(Abs("art", "univers17b.ffn"));
  FEFonts_Load();
  struct Case {
    const char* name;
    int32_t index;  // -1: no font
  } cases[] = {
      {"univers7b", 0}, {"UNIVERS8B", 1}, {"Univers11b", 2}, {"univers17b", -1},  // its file is missing
      {"universc11b", 4}, {"universC11m", 5}, {"UNIVERSC12B", 6}, {"univers", -1},
      {"univers7bx", -1}, {"", -1}, {nullptr, -1},
  };
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(warning_contains("univers17b.ffn is not loaded"));
  std::vector<FEFont*> seen;
  for (const Case& c : cases) {
    FEFont* font = FEFonts_Find(c.name);
    if (c.index < 0) {
      EXPECT_EQ(font, nullptr) << (c.name ? c.name : "(null)");
      continue;
    }
    ASSERT_NE(font, nullptr) << c.name;
    // The count is still 1 after a lookup, so finding a font takes no reference of its own.
    EXPECT_EQ(FEResourceCache_References(font), 1) << c.name;
    for (FEFont* other : seen) EXPECT_NE(font, other) << c.name;
    seen.push_back(font);
  }
  // The second name in capitals finds the second font.
  EXPECT_EQ(FEFonts_Find("UNIVERS8B"), FEFonts_Find(FEFonts_Name(1)));
  FEFonts_Release();
  // TearDown has not run yet, so releasing the fonts must by itself empty the heap.
  EXPECT_EQ(FEHeap_InUse().blocks, 0);
  for (FEFont* font : seen) EXPECT_EQ(FEResourceCache_References(font), 0);
}

TEST_F(FEFontsMoneyTest, EachRangeTakesItsPatternWithItsArguments) {
  // The letter shows which pattern was chosen: M and m for millions, T and t for thousands, small
  // for negative. Without zero padding the bare arguments show, so -7654321 gives '-', 7, 654 and
  // 321, and 1000 gives "T1|0". INT_MIN is the edge case, as its magnitude 2147483648 does not fit
  // an int32_t.
  Patterns({"M%d|%d|%d", "m%c%d|%d|%d", "T%d|%d", "t%c%d|%d"});
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {
      {0, "0"},           {999, "999"},          {-5, "-5"},         {-999, "-999"},
      {1000, "T1|0"},     {999999, "T999|999"},  {1000000, "M1|0|0"}, {1234567, "M1|234|567"},
      {-1000, "t-1|0"},   {-999999, "t-999|999"}, {-1000000, "m-1|0|0"}, {-7654321, "m-7|654|321"},
      {INT_MAX, "M2147|483|647"}, {INT_MIN, "m-2147|483|648"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FEText_FormatGroupedNumber(c.n), c.text) << c.n;
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FEFontsMoneyTest, SamplePatternsGroupByLanguage) {
  ASSERT_TRUE(tools::FETextWriter_WriteSample(Abs("text", "FEStrings.loc").string()));
  struct Case {
    int32_t language, n;
    const char* text;
  } cases[] = {
      {0, 1234567, "1,234,567"}, {0, -1000, "-1,000"}, {0, 1005, "1,005"},
      {1, 1234567, "1 234 567"}, {2, -2000300, "-2.000.300"}, {5, 45000, "45 000"},
  };
  for (const Case& c : cases) {
    gLanguage = c.language;
    FEStrings_Free();
    ASSERT_TRUE(FEStrings_Load());
    EXPECT_STREQ(FEText_FormatGroupedNumber(c.n), c.text) << c.language << " " << c.n;
  }
}

TEST_F(FEFontsMoneyTest, PatternsOutsideTheSafeFormsFallBack) {
  // Pattern 1702 (thousands, units) for 12345.
  struct Case {
    // The arguments are 12 and 345. "%-4d|%3d" pads 12 on the right to four columns, and "%%"
    // prints a percent sign without using up an argument.
    const char* pattern;
    const char* text;  // the result; the built-in pattern's when refused
    bool refused;
  } cases[] = {
      {"%d %03d", "12 345", false},
      {"%%%d.%03d", "%12.345", false},
      {"%-4d|%3d", "12  |345", false},
      {"%+i'%03i", "+12'345", false},
      {"%s%d", "12,345", true},        // reads a text
      {"%d%d%d", "12,345", true},      // one too many
      {"%d", "12,345", true},          // one too few
      {"%n%d%d", "12,345", true},      // writes
      {"%1$d%2$d", "12,345", true},    // positional
      {"%*d%d", "12,345", true},       // width from the arguments
      {"%.3d%d", "12,345", true},      // precision
      {"%ld%d", "12,345", true},       // length
      {"%c%d", "12,345", true},        // a character where a number goes
      {"%d%03d%", "12,345", true},     // a lone '%' at the end
      {"%100d%d", "12,345", true},     // a width of three digits
  };
  for (const Case& c : cases) {
    testing_support::clear_warnings();
    // The other three patterns stay valid, so only 1702, the one 12345 selects, can cause the
    // fallback.
    Patterns({"%d,%03d,%03d", "%c%d,%03d,%03d", c.pattern, "%c%d,%03d"});
    EXPECT_STREQ(FEText_FormatGroupedNumber(12345), c.text) << c.pattern;
    EXPECT_EQ(warning_contains("money pattern 1702"), c.refused) << c.pattern;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(FEFontsMoneyTest, LongPatternsAreCutToTheBuffer) {
  // The filler alone overruns the buffer, so neither number appears and the last byte is left for
  // the terminator.
  const std::string text(300, 'x');
  Patterns({"%d,%03d,%03d", "%c%d,%03d,%03d", text + "%d%d", "%c%d,%03d"});
  const std::string out = FEText_FormatGroupedNumber(12345);
  EXPECT_EQ(out, std::string(kFEGroupedNumberBytes - 1, 'x'));
}

}  // namespace
