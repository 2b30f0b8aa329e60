/*
 * Turns template and layout text into typed values in separate passes, run in the order Load,
 * ApplyInstance, RegisterSymbol, Evaluate. The first two settle the raw text and the keys or
 * bounds around it; the typed values stay stale until Evaluate. RegisterSymbol publishes the text
 * unevaluated, so the symbols an expression names must be defined before that expression is
 * evaluated. The value setters skip these passes and write value and raw text together.
 */
#include "frontend/fert/attribute.h"

#include <cstring>

#include "frontend/fert/symbols.h"
#include "support/utility/param_file.h"

namespace FERT {

namespace {

constexpr int32_t kDefaultMaxLength = 260;
// A text whose expansions keep producing references stops here.
constexpr int32_t kMaxSubstitutions = 1024;

// A null text answers like a text without the key, so callers fall back to their defaults without
// a check of their own.
const char* Entry(ParamText* text, const std::string& key) { return text ? ParamText_GetValue(text, key.c_str()) : nullptr; }

std::string Clip(const std::string& s) { return s.substr(0, kAttributeTextChars); }

// "%name%" references, then "%%" to "%".
std::string Substitute(std::string text) {
  // Each round takes the first reference and replaces every copy of it, so "%a%/%a%" costs one
  // expansion. The scan then starts over, which lets an expansion bring in further references.
  for (int32_t round = 0; round < kMaxSubstitutions; ++round) {
    size_t first = text.find('%');
    if (first == std::string::npos || first + 1 >= text.size() || text[first + 1] == '%') break;
    size_t second = text.find('%', first + 2);
    if (second == std::string::npos) break;
    const std::string name = text.substr(first + 1, second - first - 1);
    const std::string ref = "%" + name + "%";
    const std::string expansion = SymbolTable_ExpandText(name);
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = text.find(ref, at)) != std::string::npos; at = hit + ref.size()) {
      out.append(text, at, hit - at);
      out += expansion;
    }
    out.append(text, at, std::string::npos);
    text.swap(out);
    // Stops growth the round count alone would let run on, such as a name whose expansion holds
    // its own reference twice.
    if (text.size() > SYMBOLS_MAX_LENGTH) break;
  }
  std::string out;
  // One pass from left to right: "50%%" gives "50%", "%%%%" gives "%%", and a lone sign is kept.
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

Attribute::Attribute(const char* name) : name_(name ? name : ""), screenKey_(name_), label_(name_) {}

// Each field is assigned even when its key is absent, so a second Load keeps nothing of the first.
// The label falls back to the screen key just chosen, which itself falls back to the name.
void Attribute::Load(ParamText* text) {
  const char* v = Entry(text, name_ + ".value");
  raw_ = v ? v : "";
  const char* key = Entry(text, name_ + ".screenkey");
  screenKey_ = key ? key : name_;
  const char* label = Entry(text, name_ + ".label");
  label_ = label ? label : screenKey_;
  exposed_ = true;
  if (const char* flags = Entry(text, name_ + ".flags")) {
    const char* p = strpbrk(flags, "HIDEN");
    if (p && strncmp(p, "HIDDEN", 6) == 0) exposed_ = false;
  }
}

void Attribute::ApplyInstance(ParamText* text) {
  if (!exposed_) return;
  if (const char* v = Entry(text, screenKey_)) raw_ = v;
}

void Attribute::RegisterSymbol(const std::string& prefix) { SymbolTable_Define(prefix + name_, raw_); }

StringAttribute::StringAttribute(const char* name, const char* text, int32_t maxLength)
    : Attribute(name), maxLength_(maxLength), value_(text ? text : "") {
  raw_ = value_;
}

void StringAttribute::ApplyInstance(ParamText* text) {
  Attribute::ApplyInstance(text);
  const char* m = Entry(text, name_ + ".maxlength");
  maxLength_ = m ? Param_ParseInt(m) : kDefaultMaxLength;
}

void StringAttribute::Evaluate() { value_ = Substitute(raw_); }

void StringAttribute::SetValue(const char* text) {
  value_ = text ? text : "";
  raw_ = value_;
}

IntAttribute::IntAttribute(const char* name, int32_t value, int32_t minimum, int32_t maximum)
    : Attribute(name), value_(value), min_(minimum), max_(maximum) {
  raw_ = Param_IntToText(value);
}

// Bounds are read even for a hidden attribute; only its value is withheld from the layout. An
// absent bound opens that side to the full 32-bit range, replacing the constructor's.
void IntAttribute::ApplyInstance(ParamText* text) {
  const char* lo = Entry(text, name_ + ".minvalue");
  min_ = lo ? Param_ParseInt(lo) : INT32_MIN;
  const char* hi = Entry(text, name_ + ".maxvalue");
  max_ = hi ? Param_ParseInt(hi) : INT32_MAX;
  Attribute::ApplyInstance(text);
}

void IntAttribute::Evaluate() { value_ = raw_.empty() ? 0 : SymbolTable_EvaluateInt(Clip(raw_)); }

void IntAttribute::SetValue(int32_t value) {
  value_ = value;
  raw_ = Param_IntToText(value);
}

PointAttribute::PointAttribute(const char* name, int32_t x, int32_t y) : Attribute(name), x_(x), y_(y) {
  raw_ = Param_PointToText(x, y);
}

// The halves go out as text: "10,20+5" defines .x and .width as "10", .y and .height as "20+5".
void PointAttribute::RegisterSymbol(const std::string& prefix) {
  const std::string copy = Clip(raw_);
  size_t comma = copy.find(',');
  if (comma == std::string::npos) return;
  const std::string a = copy.substr(0, comma), b = copy.substr(comma + 1);
  SymbolTable_Define(prefix + name_ + ".x", a);
  SymbolTable_Define(prefix + name_ + ".width", a);
  SymbolTable_Define(prefix + name_ + ".y", b);
  SymbolTable_Define(prefix + name_ + ".height", b);
}

void PointAttribute::Evaluate() {
  const std::string copy = Clip(raw_);
  size_t comma = copy.find(',');
  if (comma == std::string::npos) return;
  x_ = SymbolTable_EvaluateInt(copy.substr(0, comma));
  y_ = SymbolTable_EvaluateInt(copy.substr(comma + 1));
}

void PointAttribute::SetValue(int32_t x, int32_t y) {
  x_ = x, y_ = y;
  raw_ = Param_PointToText(x, y);
}

ColorAttribute::ColorAttribute(const char* name, uint32_t argb) : Attribute(name), value_(argb) {
  raw_ = Param_HexToText(argb);
}

void ColorAttribute::Evaluate() {
  const std::string copy = Clip(raw_);
  // A bare "0x" is too short for this branch and goes to the evaluator. The cast keeps the bits,
  // so an expression worth -1 becomes 0xFFFFFFFF.
  if (copy.size() > 2 && copy[0] == '0' && copy[1] == 'x') value_ = uint32_t(Param_ParseInt(copy.c_str()));
  else value_ = uint32_t(SymbolTable_EvaluateInt(copy));
}

}  // namespace FERT
