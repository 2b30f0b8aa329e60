// Layout symbols: textual expansion, "##" joins, cycles and the caps on
// depth and length.
#include "frontend/fert/symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/fert/expr.h"

namespace {

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    SymbolTable_Free();
    SymbolTable_Init();
  }
  void TearDown() override { SymbolTable_Free(); }
};

TEST_F(Symbols, ExpansionTable) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> defs;
    const char* text;
    const char* expanded;
    int32_t value;
  } cases[] = {
      {{{"control.size.x", "10+5"}}, "control.size.x*2", "10+5*2", 20},
      {{{"a", "1"}, {"b", "2"}}, "a##b", "12", 12},
      {{{"a", "1"}, {"b", "2"}}, "a ## b", "1 ## 2", 0},
      {{{"x", "x+1"}}, "x", "", 0},
      {{{"x", "x+1"}}, "(3+x)", "", 0},
      {{{"p", "q*2"}, {"q", "p"}}, "1+p", "", 0},
      {{{"v", "1"}, {"v", "2"}}, "v+0", "2+0", 2},
      {{{"frame.shapeIndex", "4"}}, "frame.shapeIndex+control.shapeIndex", "4+control.shapeIndex", 4},
      {{{"n", "7"}}, "n12+n", "n12+7", 7},          // "n12" is a name of its own
      {{{"n", "7"}}, "12n", "127", 127},             // digits are tokens: "1", "2", then the name
      {{{"a", "b"}, {"b", "c"}, {"c", "(4)"}}, "a*a", "(4)*(4)", 16},
      {{{"u", "unknown.name"}}, "u", "unknown.name", 0},
  };
  for (const Case& c : cases) {
    SymbolTable_Clear();
    for (const auto& [name, text] : c.defs) SymbolTable_Define(name, text);
    EXPECT_EQ(SymbolTable_ExpandText(c.text), c.expanded) << c.text;
    EXPECT_EQ(SymbolTable_EvaluateInt(c.text), c.value) << c.text;
  }
}

TEST_F(Symbols, ExponentialAndDeepChainsAreCappedLikeCycles) {
  // s0 = s1+s1, s1 = s2+s2, ...: 2^40 leaves unless capped.
  for (int i = 0; i < 40; ++i)
    SymbolTable_Define("s" + std::to_string(i), "s" + std::to_string(i + 1) + "+s" + std::to_string(i + 1));
  SymbolTable_Define("s40", "1");
  EXPECT_EQ(SymbolTable_ExpandText("s0"), "");
  EXPECT_EQ(SymbolTable_EvaluateInt("s0"), 0);
  // A short one of the same shape still expands: 2^4 ones.
  EXPECT_EQ(SymbolTable_EvaluateInt("(s36)"), 16);

  // The same shape with empty leaves and "##" joins makes no text but
  // 2^21 expansions (2^41 with 40 links).
  SymbolTable_Clear();
  for (int i = 0; i < 20; ++i)
    SymbolTable_Define("e" + std::to_string(i), "e" + std::to_string(i + 1) + "##e" + std::to_string(i + 1));
  SymbolTable_Define("e20", "");
  SymbolTable_Define("one", "1");
  EXPECT_EQ(SymbolTable_ExpandText("one##e0"), "");
  EXPECT_EQ(SymbolTable_ExpandText("one##e6"), "1");  // 2^15 expansions are fine

  // A chain deeper than the cap, each link distinct (no cycle).
  SymbolTable_Clear();
  const int deep = 5000;
  for (int i = 0; i < deep; ++i) SymbolTable_Define("d" + std::to_string(i), "d" + std::to_string(i + 1));
  SymbolTable_Define("d" + std::to_string(deep), "9");
  EXPECT_EQ(SymbolTable_ExpandText("d0"), "");
  const std::string near = "d" + std::to_string(deep - SYMBOLS_MAX_DEPTH + 1);
  EXPECT_EQ(SymbolTable_ExpandText(near), "9");
}

TEST_F(Symbols, ClearDropsSymbolsAndFreeThenInitStartsEmpty) {
  SymbolTable_Define("k", "3");
  EXPECT_EQ(SymbolTable_EvaluateInt("(k)"), 3);
  SymbolTable_Clear();
  EXPECT_FALSE(SymbolTable_Has("k"));
  SymbolTable_Define("k", "4");
  SymbolTable_Free();
  SymbolTable_Init();
  EXPECT_FALSE(SymbolTable_Has("k"));
  // Evaluation reads the first 511 characters only.
  std::string text = "1+" + std::string(508, ' ') + "1+5";
  EXPECT_EQ(SymbolTable_EvaluateInt(text), 2);
}

}  // namespace
