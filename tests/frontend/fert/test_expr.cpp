// The expression evaluator: the operator table, number forms, functions,
// errors and the bounded stack area.
#include "frontend/fert/expr.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/common/error_capture.h"

namespace {

// Keeps the returned value beside the error because a failure can still carry a value: "1+"
// returns 1 together with EXPR_ERR_SYNTAX.
struct Result {
  int32_t value;
  int32_t error;  // 0: none
};

// Clears the last error and the captured warnings first, so a case can't see what an earlier one
// left. The error is read after the context is freed; it is not kept in the context, so it stays
// readable until the next clear.
Result Eval(const std::string& text) {
  Expr_ClearError();
  testing_support::clear_warnings();
  ExprContext* c = ExprContext_Create();
  EXPECT_NE(c, nullptr);
  int32_t v = ExprContext_Evaluate(c, text.c_str());
  ExprContext_Free(c);
  return {v, Expr_LastError()};
}

// Each row runs in a fresh context. Some results that are easy to misread: a zero divisor leaves
// the left operand, so 10/0+1 is 10+1 = 11 and (7%0) is 7. Character constants pack the first
// character highest, so 'AB' is 65*256+66 = 16706, and a doubled quote inside one stands for a
// single quote, byte 0x27 in 0x412742. Shift counts wrap at 32, so 1<<33 shifts by 1 and gives 2.
TEST(Expr, CasesTable) {
  struct Case {
    const char* text;
    // Compared on failing rows too, so what is returned beside an error is part of the contract.
    int32_t value;
    int32_t error;
  } cases[] = {
      // Priorities and grouping.
      {"1+2*3", 7, 0}, {"(1+2)*3", 9, 0}, {"7-2-1", 4, 0}, {"- -5", 5, 0}, {"2(3)", 6, 0},
      {"(8>>1<<2)", 16, 0}, {"-8>>1", -4, 0}, {"[2+3]*2", 10, 0}, {"(2+3]*2", 10, 0}, {"(1.2)", 3, 0},
      {"(5[2])", 7, 0}, {"(6&3|8)", 10, 0}, {"(6^3)", 5, 0}, {"(6~3)", 5, 0}, {"~0", -1, 0}, {"!5", 0, 0},
      {"!0+1", 2, 0}, {"(3&&0)", 0, 0}, {"(3**2)", 1, 0}, {"(0||2)", 1, 0}, {"(1--1)", 0, 0}, {"(0--1)", 1, 0},
      {"(2<=2)+(3>=4)+(2==2)+(2=3)+(1!=1)", 2, 0}, {"(<<3)+(>>-4)", 4, 0},
      // The one-operand rule.
      {"10/2", 0, EXPR_ERR_UNDEFINED}, {"(10/2)", 5, 0}, {"10/0+1", 11, 0}, {"(7%3)+(-7%3)+(7%%4)+(7//4)", 6, 0},
      {"(7%0)", 7, 0},
      // Numbers.
      {"$FF", 255, 0}, {"&FF", 255, 0}, {"0xFF", 255, 0}, {"0FFh", 255, 0}, {"255", 255, 0}, {"255d", 255, 0},
      {"%1010", 10, 0}, {"1010b", 10, 0}, {"@17", 15, 0}, {"17o", 15, 0}, {"17q", 15, 0}, {"$F_F", 255, 0},
      {"1_000", 0, EXPR_ERR_UNDEFINED}, {"$123456789", 0, EXPR_ERR_TOO_LARGE}, {"12345678901", 0, EXPR_ERR_TOO_LARGE},
      {"0XFF", 0, EXPR_ERR_UNDEFINED}, {" 20 ", 20, 0}, {"^C", 3, 0}, {"^z", 26, 0}, {"*", 0, 0}, {"NARG", 0, 0},
      // Character constants.
      {"'A'", 65, 0}, {"'AB'", 16706, 0}, {"'ABCDE'", 0, EXPR_ERR_TOO_LARGE}, {"'A''B'", 0x412742, 0},
      {"'AB", 0, EXPR_ERR_UNTERMINATED}, {"'+'+1", 44, 0}, {"\"a\\n\"", 0x610A, 0}, {"\"\\101\"", 65, 0},
      {"\"\\9\"", 0, EXPR_ERR_ESCAPE}, {"\"\\777\"", 0, EXPR_ERR_TOO_LARGE},
      // Conditionals.
      {"(1?2:3)", 2, 0}, {"(0?2:3)", 3, 0}, {"1?2:3", 0, EXPR_ERR_UNDEFINED}, {"(0?2)", EXPR_NO_VALUE, 0},
      {"(1!:4!?5)", 4, 0}, {"3<>4", 1, 0}, {"(5#6)", 1, 0},
      // Prefix halves.
      {"<0x10002", 1, 0}, {">0x10002", 2, 0}, {"<-1", 65535, 0},
      // Functions.
      {"intsin(256)", 65535, 0}, {"intsin(128)", 46340, 0}, {"intcos(0)", 65536, 0}, {"sqrt(17)", 4, 0},
      {"sqrt(2147483647)", 46340, 0}, {"SQRT(-1)", INT_MIN, 0}, {"abs(-7)", 7, 0}, {"abs(0-2147483647-1)", 0, 7},
      {"isalpha(65)", 0x101, 0}, {"isdigit('7')", 4, 0}, {"isspace(9)", 8, 0}, {"isprint(9)", 0, 0},
      {"isprint(32)", 0x40, 0}, {"ispunct('+')", 0x10, 0}, {"isxdigit('f')", 0x80, 0}, {"isalpha(300)", 0, 0},
      {"isascii(-1)", 0, 0}, {"toupper('a')", 'A', 0}, {"tolower(300)", 300, 0}, {"toascii(200)", 72, 0},
      {"abs (5)", 0, EXPR_ERR_SYNTAX},
      // Errors.
      {"undefined", 0, EXPR_ERR_UNDEFINED}, {"1+", 1, EXPR_ERR_SYNTAX}, {"(1", 0, EXPR_ERR_SYNTAX},
      {"1)+5", 0, EXPR_ERR_SYNTAX}, {"(1 2)", 0, EXPR_ERR_SYNTAX}, {"(1,2)", 0, EXPR_ERR_SYNTAX}, {"", 0, 7},
      // 32-bit two's complement, never undefined.
      {"(0-2147483647-1)/-1", INT_MIN, 0}, {"(0-2147483647-1)%-1", 0, 0}, {"2147483647+1", INT_MIN, 0},
      {"65536*65536+3", 3, 0}, {"1<<31", INT_MIN, 0}, {"1<<33", 2, 0}, {"-(0-2147483647-1)", INT_MIN, 0},
      {"(0-1)>>40", -1, 0},
  };
  for (const Case& c : cases) {
    Result r = Eval(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

// Both kinds of failure set the flag to -1, but only the syntax error is reported, and as a
// warning rather than an error.
TEST(Expr, ErrorsAreWarningsButUndefinedNamesAreQuiet) {
  Eval("undefined");
  EXPECT_EQ(Expr_ErrorFlag(), -1);
  EXPECT_TRUE(testing_support::warnings().empty());
  EXPECT_TRUE(testing_support::errors().empty());
  Eval("1+");
  EXPECT_EQ(Expr_ErrorFlag(), -1);
  // The first number is the offset where evaluation failed: "1+" runs out of text at offset 2.
  EXPECT_TRUE(testing_support::warning_contains("Error in expression 2 7"));
  EXPECT_TRUE(testing_support::errors().empty());
  ExprContext* c = ExprContext_Create();
  Expr_ClearError();
  // The last argument is added to the reported offset: "(1" fails at 2, so the warning says 102. A
  // caller can thus report positions within a larger text.
  EXPECT_EQ(ExprContext_EvaluateAt(c, "(1", 100), 0);
  EXPECT_TRUE(testing_support::warning_contains("Error in expression 102 7"));
  ExprContext_Free(c);
  Eval("1+2");
  EXPECT_EQ(Expr_ErrorFlag(), 0);
}

// Nesting past the evaluator's fixed stack must end as EXPR_ERR_SYNTAX with value 0, not overrun
// memory. The depth counts, not the length of the text.
TEST(Expr, DeepNestingAndLongChainsAreSyntaxErrorsInAliveProcess) {
  struct Case {
    std::string text;
    int32_t value, error;
  } cases[] = {
      {std::string(2000, '(') + "1" + std::string(2000, ')'), 0, EXPR_ERR_SYNTAX},
      {std::string(2000, '(') + "1", 0, EXPR_ERR_SYNTAX},
      {std::string(2000, '-') + "1", 0, EXPR_ERR_SYNTAX},
      {"(" + std::string(2000, '~') + "1)", 0, EXPR_ERR_SYNTAX},
      // A right-leaning chain keeps its operators stacked: 1<2<3...
      [] {
        // Each round opens two parentheses, so 200 rounds need the 400 closing ones added below.
        // The text is balanced, which leaves depth as the only cause of the error.
        std::string t = "1";
        for (int i = 0; i < 200; ++i) t += "+(2*(3";
        return Case{t + std::string(400, ')'), 0, EXPR_ERR_SYNTAX};
      }(),
      // A long left-to-right chain reduces as it goes and stays small.
      [] {
        // Each "+1" lets the addition before it be reduced, so 5000 of them never pile up and the
        // sum comes out as 5000.
        std::string t = "0";
        for (int i = 0; i < 5000; ++i) t += "+1";
        return Case{t, 5000, 0};
      }(),
      // Shallow nesting is fine.
      {std::string(40, '(') + "1" + std::string(40, ')'), 1, 0},
  };
  for (const Case& c : cases) {
    Result r = Eval(c.text);
    // Only the first 40 characters label a failure, as these texts run to thousands.
    EXPECT_EQ(r.value, c.value) << c.text.substr(0, 40);
    EXPECT_EQ(r.error, c.error) << c.text.substr(0, 40);
  }
}

}  // namespace
