// The layout symbol table: while a control refreshes, its attributes publish
// their raw texts here ("control.pos.x", "frame.shapeIndex"), and texts are
// expanded by textual substitution, recursively, then evaluated.
//
// Expansion reads the text as tokens: a name (a letter, "_" or "." then
// letters, digits, "_" and ".") is replaced by the expansion of its symbol's
// text, or kept when no symbol has it; any other run of characters up to the
// next name character is kept, except that a token of exactly "##" is
// dropped, so "a##b" joins two expansions.  No parentheses are added: with
// "s" holding 10+5, "s*2" expands to 10+5*2.  A symbol met again while it is
// being expanded (a cycle), an expansion nested deeper than
// SYMBOLS_MAX_DEPTH, one longer than SYMBOLS_MAX_LENGTH or one that expands
// more than SYMBOLS_MAX_STEPS symbols makes the whole expansion the empty
// text (so a chain a=b+b, b=c+c, ... cannot grow or work without bound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ExprContext;

constexpr int32_t SYMBOLS_MAX_DEPTH = 64;
constexpr size_t SYMBOLS_MAX_LENGTH = 16384;
constexpr int32_t SYMBOLS_MAX_STEPS = 65536;
// Evaluation reads at most this many characters of an expanded text.
constexpr size_t SYMBOLS_MAX_EVAL_CHARS = 511;

// Owner of the evaluation context the symbol table evaluates in.
class ExprEvaluatorHandle {
 public:
  ExprEvaluatorHandle();
  ~ExprEvaluatorHandle() { Free(); }
  ExprEvaluatorHandle(const ExprEvaluatorHandle&) = delete;
  ExprEvaluatorHandle& operator=(const ExprEvaluatorHandle&) = delete;
  // The first 511 characters of the text with every "." made "X" (so names
  // left after expansion are plain evaluator names), evaluated at 0.
  int32_t Evaluate(const std::string& text);
  void Free();
  void Renew();

 private:
  ExprContext* context_ = nullptr;
};

// Re-runnable: Init after Free starts an empty table again.
void SymbolTable_Init();
void SymbolTable_Free();
// Drops every symbol and renews the evaluation context.
void SymbolTable_Clear();
void SymbolTable_Define(const std::string& name, const std::string& text);
// The expansion of the text, without arithmetic; empty on a cycle or cap.
std::string SymbolTable_ExpandText(const std::string& text);
int32_t SymbolTable_EvaluateInt(const std::string& text);
// Whether a symbol of that name exists (tests and diagnostics).
bool SymbolTable_Has(const std::string& name);
