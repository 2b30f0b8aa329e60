/*
 * Keeps a lazily created global table of named texts and turns a text into an integer in two
 * steps: recursive substitution of names, then evaluation of the result. Definitions store raw
 * text only, so symbols may be defined in any order as long as they are in place before a text
 * that uses them is expanded. One evaluation context lives beside the symbols and is renewed when
 * they are cleared.
 */
#include "frontend/fert/symbols.h"

#include <map>
#include <memory>

#include "frontend/fert/expr.h"

namespace {

struct Symbol {
  bool expanding = false;
  std::string text;
};

struct Table {
  std::map<std::string, Symbol> symbols;
  ExprEvaluatorHandle evaluator;
};

std::unique_ptr<Table> g_table;

Table& Get() {
  if (!g_table) SymbolTable_Init();
  return *g_table;
}

bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// Appends the expansion of `text` to `out`; false on a cycle or a cap.
// `steps` counts the symbols expanded so far: references that expand to
// nothing ("a=b##b##b", "b=c##c##c", ...) multiply work without output.
bool Expand(Table& t, const std::string& text, std::string* out, int32_t depth, int32_t* steps) {
  if (depth > SYMBOLS_MAX_DEPTH) return false;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    if (NameStart(text[i])) {
      while (i < text.size() && NameChar(text[i])) ++i;
      std::string name = text.substr(start, i - start);
      auto it = t.symbols.find(name);
      if (it == t.symbols.end()) {
        out->append(name);
      } else {
        Symbol& s = it->second;
        // The flag marks symbols on the current path, not those already seen: a+a expands a twice,
        // while a defined as a+1 fails when a is met inside itself.
        if (s.expanding || ++*steps > SYMBOLS_MAX_STEPS) return false;
        s.expanding = true;
        std::string inner;
        bool ok = Expand(t, s.text, &inner, depth + 1, steps);
        // Cleared before the failure return too, so a failed expansion leaves no symbol marked.
        s.expanding = false;
        if (!ok) return false;
        out->append(inner);
      }
    } else {
      // Taking one character unconditionally guarantees progress on a digit, which cannot start a
      // name yet ends a run: 10 is copied as 1, then 0.
      ++i;
      while (i < text.size() && !NameChar(text[i])) ++i;
      // Spaces belong to the run, so "a ## b" keeps its marks: the token there is longer than
      // "##".
      if (text.compare(start, i - start, "##") != 0) out->append(text, start, i - start);
    }
    if (out->size() > SYMBOLS_MAX_LENGTH) return false;
  }
  return true;
}

}  // namespace

ExprEvaluatorHandle::ExprEvaluatorHandle() : context_(ExprContext_Create()) {}

int32_t ExprEvaluatorHandle::Evaluate(const std::string& text) {
  if (!context_) Renew();
  std::string copy = text.substr(0, SYMBOLS_MAX_EVAL_CHARS);
  for (char& c : copy)
    if (c == '.') c = 'X';
  return ExprContext_Evaluate(context_, copy.c_str());
}

void ExprEvaluatorHandle::Free() {
  ExprContext_Free(context_);
  context_ = nullptr;
}

void ExprEvaluatorHandle::Renew() {
  Free();
  context_ = ExprContext_Create();
}

void SymbolTable_Init() {
  if (!g_table) g_table = std::make_unique<Table>();
}

void SymbolTable_Free() { g_table.reset(); }

void SymbolTable_Clear() {
  Table& t = Get();
  t.symbols.clear();
  t.evaluator.Renew();
}

void SymbolTable_Define(const std::string& name, const std::string& text) { Get().symbols[name].text = text; }

std::string SymbolTable_ExpandText(const std::string& text) {
  Table& t = Get();
  for (auto& [name, s] : t.symbols) s.expanding = false;
  std::string out;
  int32_t steps = 0;
  if (!Expand(t, text, &out, 0, &steps)) out.clear();
  return out;
}

int32_t SymbolTable_EvaluateInt(const std::string& text) {
  std::string expanded = SymbolTable_ExpandText(text);
  return Get().evaluator.Evaluate(expanded);
}

bool SymbolTable_Has(const std::string& name) { return Get().symbols.count(name) != 0; }
