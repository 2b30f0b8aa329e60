// The integer expression evaluator of attribute texts: numbers in several
// radixes and character constants, the operator table below, prefix
// operators and a few built-in functions, all in 32-bit two's-complement
// arithmetic (sums, products and shifts wrap).
//
// A text holding none of the expression characters ( [ , ; ) ] * + - < > ~ !
// is one operand, so "10/2" is no number and gives 0 while "(10/2)" gives 5.
// Infix operators by priority (higher binds tighter, equal ones apply left
// to right): 15 "." and a subscript "a[b]" (both add); 13 * / % %% //;
// 12 + -; 11 << >>; 10 < > <= >=; 9 = == # != <>; 8 &; 7 ^ ~ (xor);
// 6 | ! (or); 5 && **; 4 || ++ (either) and -- (exactly one);
// 3 ? !: (b when a, else the no-value marker) and : !? (b when a is the
// marker, else a).  Prefix operators - ~ ! < (high half) > (low half)
// << >> (shift by one).  Division and remainder by 0 give a; INT_MIN / -1
// gives INT_MIN and its remainder 0.
//
// Errors never stop the program: each sets the error flag to -1 and, but
// for 5 (undefined name, which gives 0 quietly), is reported as a warning
// "Error in expression <position> <code>".  7 syntax (empty operand,
// unbalanced group, operator expected, values left over, abs of INT_MIN,
// and an expression nested or chained past the stack area), 10 value too
// large, 27 unterminated character constant, 29 bad escape.  An unbalanced
// ")", an operator that is expected and missing, an open group at the end
// and a full stack area make the whole text 0.
#pragma once

#include <cstdint>

struct ExprContext;

// Codes of Expr_LastError.
enum : int32_t {
  EXPR_ERR_UNDEFINED = 5,
  EXPR_ERR_SYNTAX = 7,
  EXPR_ERR_TOO_LARGE = 10,
  EXPR_ERR_UNTERMINATED = 27,
  EXPR_ERR_ESCAPE = 29,
};

// The value the "?" operator gives for a false condition.
constexpr int32_t EXPR_NO_VALUE = 2147483643;
// The area the operator and value stacks share; an expression that needs
// more is a syntax error.
constexpr int32_t EXPR_STACK_BYTES = 1024;

// Null only when memory runs out.
ExprContext* ExprContext_Create();
void ExprContext_Free(ExprContext* context);
int32_t ExprContext_Evaluate(ExprContext* context, const char* text);
// Error positions are `base` plus the offset in the text.
int32_t ExprContext_EvaluateAt(ExprContext* context, const char* text, int32_t base);

// The module-wide error flag (-1 after any error) and the code of the last
// error; Expr_ClearError resets both to 0.
int32_t Expr_ErrorFlag();
int32_t Expr_LastError();
void Expr_ClearError();
