/*
 * Evaluates integer expressions held in text to one 32-bit value, using operator precedence over
 * two stacks, one of values and one of operators. Each evaluation builds a Parser, which
 * alternates between reading an operand (with any prefix operators and open brackets before it)
 * and an infix operator; every new operator first applies the waiting ones that bind at least as
 * tightly. The context supplies the priority tables, the default radix and the values of "*" and
 * "narg". Failures don't stop the caller: they give a value, often 0, and set a process-wide error
 * flag and code that stay until cleared.
 */
#include "frontend/fert/expr.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "kiln/cmn/error.h"

namespace {

// Operator codes: the characters themselves, and these.
enum : int32_t {
  OP_SHL = 128, OP_SHR, OP_LE, OP_GE, OP_EQ2, OP_NE, OP_LAND, OP_LOR, OP_LXOR, OP_THEN2, OP_ELSE2, OP_SUBSCRIPT,
  OP_NEG, OP_NOT, OP_LNOT, OP_HIGH, OP_LOW, OP_PSHL, OP_PSHR,
  OP_FUNC_FIRST,  // 147: the built-in functions in kFunctions order
};

// An open bracket ranks below a closing one, so the reduction at ")" applies everything inside the
// group and stops at the bracket itself.
constexpr int32_t kGroupPriority = 1;
constexpr int32_t kClosePriority = 2;
// Between "*" (13) and "." (15): "-2*3" negates before multiplying, but "-1.2" adds 1 and 2 first
// and gives -3.
constexpr int32_t kPrefixPriority = 14;
constexpr int32_t kFunctionPriority = 15;
// Marks the bottom of the operator stack; Reduce stops here whatever priority it is given.
constexpr int32_t kSentinelPriority = -1;
// What each entry is charged against EXPR_STACK_BYTES, not its size in memory. These charges set
// how deep an expression may nest before it is refused.
constexpr int32_t kValueEntryBytes = 16;
constexpr int32_t kOperatorEntryBytes = 8;
constexpr double kAngleUnit = 0.006135922572265625;  // radians per unit, about 1/1024 turn
constexpr int32_t kMaxDecimalDigits = 10, kMaxHexDigits = 8, kMaxBitDigits = 32;
// Nesting of "<expression>" inside double-quoted constants.
constexpr int32_t kMaxQuoteNesting = 4;

// The order matters: the index is added to OP_FUNC_FIRST to form the operator code, entry 0 is
// "abs", and entries 1 to 11 pair with kClassMasks.
const char* const kFunctions[] = {"abs",     "isalpha", "isupper", "islower", "isdigit", "isxdigit", "isalnum",
                                  "isspace", "ispunct", "iscntrl", "isprint", "isgraph", "isascii",  "tolower",
                                  "toupper", "toascii", "intsin",  "intcos",  "sqrt"};
constexpr int32_t kFunctionCount = int32_t(sizeof kFunctions / sizeof kFunctions[0]);
// Classification masks of the "is" functions, in kFunctions order from 1.
const int32_t kClassMasks[] = {0x103, 0x1, 0x2, 0x4, 0x80, 0x107, 0x8, 0x10, 0x20, 0x157, 0x117};

// Shared by all contexts. Evaluating doesn't reset them, so a caller that wants the outcome of one
// expression must clear them first.
int32_t g_errorFlag = 0;
int32_t g_lastError = 0;

// The C locale's classification bits: upper 1, lower 2, digit 4, space 8,
// punctuation 16, control 32, blank 64, hexadecimal digit 128, alphabetic 256.
int32_t Classify(int32_t c) {
  int32_t bits = 0;
  if (c >= 'A' && c <= 'Z') bits |= 0x1 | 0x100;
  if (c >= 'a' && c <= 'z') bits |= 0x2 | 0x100;
  if (c >= '0' && c <= '9') bits |= 0x4 | 0x80;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= 0x80;
  // Tab, line feed and the other codes 9 to 13 are space and control but not blank, so "isprint"
  // accepts 32 and refuses 9.
  if (c == ' ' || (c >= 9 && c <= 13)) bits |= 0x8;
  if (c == ' ') bits |= 0x40;
  if (c < 32 || c == 127) bits |= 0x20;
  if (c > 32 && c < 127 && !(bits & (0x1 | 0x2 | 0x4))) bits |= 0x10;
  return bits;
}

// Arithmetic is done unsigned, where overflow wraps by definition, and then turned back:
// 2147483647 + 1 gives -2147483648.
int32_t Wrap(uint32_t v) { return int32_t(v); }

}  // namespace

struct ExprContext {
  // Priority of each infix operator, indexed by its code; 0 means no such operator. Neither table
  // has an initial value here, so SetTables must run before any evaluation.
  int32_t infix[256];
  int32_t prefix[256];  // non-zero: an expression character
  // Used for numbers that carry no radix mark of their own.
  int32_t radix = 10;
  int32_t location = 0;      // the operand "*"
  int32_t macroArgs = -1;    // "narg"; -1 counts as 0
};

namespace {

struct Op {
  int32_t code, priority;
};

// One evaluation: the two stacks share a fixed byte budget.
class Parser {
 public:
  // The text is kept by pointer and must outlive the parser. The base is the offset of this text
  // within a larger one and only shifts the positions reported in warnings.
  Parser(ExprContext* c, const char* text, int32_t base, int32_t nesting)
      : c_(c), t_(text), base_(base), nesting_(nesting) {}
  int32_t Run();

 private:
  void Error(size_t pos, int32_t code);
  bool PushValue(int32_t v);
  bool PushOp(int32_t code, int32_t priority);
  int32_t PopValue();
  void Apply(int32_t code);
  void Reduce(int32_t p);
  // Any byte from 1 to 32 counts as blank; the cast keeps bytes above 127 from comparing as
  // negative. The terminator is not blank, so skipping stops at the end.
  bool Blank(char ch) const { return ch != 0 && uint8_t(ch) < uint8_t('!'); }
  void SkipBlanks() {
    while (Blank(t_[pos_])) ++pos_;
  }
  int32_t Priority(char ch) const { return c_->infix[uint8_t(ch)]; }
  std::string_view ReadOperand();
  int32_t ReadOperator();
  int32_t Operand(std::string_view s, size_t at);
  bool Number(std::string_view s, size_t at, int32_t* out);
  int32_t CharConstant(std::string_view s, size_t at);
  int32_t StringConstant(std::string_view s, size_t at);
  int32_t Function(int32_t index, int32_t v);

  ExprContext* c_;
  const char* t_;
  int32_t base_;
  int32_t nesting_;
  size_t pos_ = 0;
  // Each array could hold the whole budget alone. The push methods check the combined charge,
  // which also keeps both indexes in range.
  Op ops_[EXPR_STACK_BYTES / kOperatorEntryBytes];
  int32_t values_[EXPR_STACK_BYTES / kValueEntryBytes];
  int32_t nops_ = 0, nvalues_ = 0, groups_ = 0;
  bool overflow_ = false;
};

void Parser::Error(size_t pos, int32_t code) {
  g_errorFlag = -1;
  g_lastError = code;
  // An undefined operand sets the flag and code like the others but logs nothing.
  if (code != EXPR_ERR_UNDEFINED) KILN_WARNING("ExprContext_Evaluate - Error in expression %d %d", int32_t(base_ + int64_t(pos)), code);
}

// On a full budget nothing is stored and overflow_ stays set; Run tests it and turns it into a
// syntax error.
bool Parser::PushValue(int32_t v) {
  if ((nvalues_ + 1) * kValueEntryBytes + nops_ * kOperatorEntryBytes > EXPR_STACK_BYTES) {
    overflow_ = true;
    return false;
  }
  values_[nvalues_++] = v;
  return true;
}

bool Parser::PushOp(int32_t code, int32_t priority) {
  if (nvalues_ * kValueEntryBytes + (nops_ + 1) * kOperatorEntryBytes > EXPR_STACK_BYTES) {
    overflow_ = true;
    return false;
  }
  ops_[nops_++] = {code, priority};
  return true;
}

int32_t Parser::PopValue() { return nvalues_ > 0 ? values_[--nvalues_] : 0; }

int32_t Parser::Function(int32_t index, int32_t v) {
  const char* name = kFunctions[index];
  if (index == 0) {
    // Negating the lowest integer has no 32-bit result, so it is reported instead.
    if (v == INT32_MIN) {
      Error(pos_, EXPR_ERR_SYNTAX);
      return 0;
    }
    return v < 0 ? -v : v;
  }
  // The result is the matching bits, not 1: "isdigit" of 53 gives 4 and "isalpha" of 65 gives 257.
  // Values outside 0 to 255 give 0.
  if (index <= 11) return (v < 0 || v > 255) ? 0 : Classify(v) & kClassMasks[index - 1];
  if (!strcmp(name, "isascii")) return uint32_t(v) < 128 ? 1 : 0;
  if (!strcmp(name, "tolower")) return (v >= 'A' && v <= 'Z') ? v + 32 : v;
  if (!strcmp(name, "toupper")) return (v >= 'a' && v <= 'z') ? v - 32 : v;
  if (!strcmp(name, "toascii")) return v & 0x7F;
  // The unit is a hair under 1/1024 turn and the product is truncated, so 256 units, a quarter
  // turn, give 65535, while "intcos" of 0 gives the full 65536.
  if (!strcmp(name, "intsin")) return int32_t(std::trunc(std::sin(v * kAngleUnit) * 65536.0));
  if (!strcmp(name, "intcos")) return int32_t(std::trunc(std::cos(v * kAngleUnit) * 65536.0));
  // sqrt
  if (v < 0) return INT32_MIN;
  // The floating root is only a first guess; the two loops settle it on the largest integer whose
  // square fits, so 17 gives 4. They work in 64 bits because (r + 1) squared can pass 2^31.
  int64_t r = int64_t(std::sqrt(double(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return int32_t(r);
}

void Parser::Apply(int32_t code) {
  if (code >= OP_FUNC_FIRST) {
    // A function takes its one argument from the value stack, where the bracketed group after its
    // name left it.
    PushValue(Function(code - OP_FUNC_FIRST, PopValue()));
    return;
  }
  if (code >= OP_NEG) {
    uint32_t v = uint32_t(PopValue());
    int32_t r = 0;
    switch (code) {
      case OP_NEG: r = Wrap(0u - v); break;
      case OP_NOT: r = Wrap(~v); break;
      case OP_LNOT: r = v == 0 ? 1 : 0; break;
      case OP_HIGH: r = int32_t(v / 65536u); break;
      case OP_LOW: r = int32_t(v & 0xFFFFu); break;
      case OP_PSHL: r = Wrap(v << 1); break;
      case OP_PSHR: r = int32_t(v) >> 1; break;
    }
    PushValue(r);
    return;
  }
  // The right operand was pushed last and so comes off first.
  int32_t b = PopValue(), a = PopValue();
  uint32_t ua = uint32_t(a), ub = uint32_t(b);
  int32_t r = 0;
  switch (code) {
    case '.': case OP_SUBSCRIPT: case '+': r = Wrap(ua + ub); break;
    case '-': r = Wrap(ua - ub); break;
    case '*': r = Wrap(ua * ub); break;
    // Division by zero yields the dividend. The lowest integer divided by -1 is handled apart
    // because its quotient doesn't fit and would be undefined; "%" avoids the same case below.
    case '/': r = b == 0 ? a : (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; break;
    case '%': r = b == 0 ? a : (b == -1) ? 0 : a % b; break;
    // Only the low five bits of the count are used, as shifting by 32 or more is undefined: a
    // shift by 33 acts as a shift by 1.
    case OP_SHL: r = Wrap(ua << (ub & 31)); break;
    case OP_SHR: r = a >> (ub & 31); break;
    case '<': r = a < b; break;
    case '>': r = a > b; break;
    case OP_LE: r = a <= b; break;
    case OP_GE: r = a >= b; break;
    case '=': case OP_EQ2: r = a == b; break;
    case '#': case OP_NE: r = a != b; break;
    case '&': r = Wrap(ua & ub); break;
    case '^': case '~': r = Wrap(ua ^ ub); break;
    case '|': case '!': r = Wrap(ua | ub); break;
    case OP_LAND: r = (a != 0 && b != 0); break;
    case OP_LOR: r = (a != 0 || b != 0); break;
    case OP_LXOR: r = ((a != 0) != (b != 0)); break;
    // The conditional is two ordinary left-to-right operators. In "(0)?5:7" the "?" yields
    // EXPR_NO_VALUE, which ":" replaces by 7; with 1 in front it yields 5 and ":" keeps it. Both
    // branches are evaluated, so an error in the unused one still sets the flag.
    case '?': case OP_THEN2: r = a != 0 ? b : EXPR_NO_VALUE; break;
    case ':': case OP_ELSE2: r = a == EXPR_NO_VALUE ? b : a; break;
    default: r = 0; break;
  }
  PushValue(r);
}

// Applies stacked operators that bind tighter than p, or equally, which makes infix operators
// group to the left: 10-4-3 is 6-3. For 2+3*4 the "+" (12) stays when "*" (13) arrives, and the
// final Reduce(0) computes 12, then 14.
void Parser::Reduce(int32_t p) {
  while (nops_ > 0) {
    Op top = ops_[nops_ - 1];
    if (top.priority == kSentinelPriority) return;
    if (top.priority > p || (top.priority == p && p != kPrefixPriority)) {
      --nops_;
      if (top.priority != kGroupPriority) Apply(top.code);
    } else {
      return;
    }
  }
}

std::string_view Parser::ReadOperand() {
  size_t start = pos_;
  char first = t_[pos_];
  if (first == 0) return {};
  // Where an operand is expected "*" is the location, so it must be tested before the expression
  // characters, which include it.
  if (first == '*') {
    ++pos_;
    return std::string_view(t_ + start, 1);
  }
  // An empty result leaves the character unread; Operand then reports a syntax error.
  if (c_->prefix[uint8_t(first)]) return {};
  bool quoted = first == '\'';
  // The first character is taken without looking at its infix priority, which lets "%101", "&FF"
  // and "^A" begin with what would otherwise be an operator.
  ++pos_;
  for (char ch; (ch = t_[pos_]) != 0; ++pos_) {
    if (Blank(ch)) break;
    // Operators between single quotes belong to the constant. A doubled quote toggles twice and
    // leaves the state as it was.
    if (ch == '\'') quoted = !quoted;
    else if (!quoted && Priority(ch)) break;
  }
  return std::string_view(t_ + start, pos_ - start);
}

int32_t DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  // Larger than any radix in use, so the digit test in Number fails.
  return 99;
}

// Returns false, without reporting, when the text is not a number, so that Operand can try its
// other forms. An explicit mark overrides the context's radix: "$1F" is 31 and "101b" is 5.
bool Parser::Number(std::string_view s, size_t at, int32_t* out) {
  int32_t radix = c_->radix;
  bool separators = false;
  char lead = s[0];
  if (lead == '$' || lead == '&') radix = 16, s.remove_prefix(1), separators = true;
  else if (lead == '%') radix = 2, s.remove_prefix(1), separators = true;
  else if (lead == '@') radix = 8, s.remove_prefix(1), separators = true;
  else if (s.size() > 2 && s[0] == '0' && s[1] == 'x') radix = 16, s.remove_prefix(2), separators = true;
  else if (lead >= '0' && lead <= '9' && s.size() > 1) {
    switch (s.back()) {
      case 'b': case 'B': radix = 2, separators = true; break;
      case 'd': case 'D': radix = 10; break;
      case 'h': case 'H': radix = 16, separators = true; break;
      case 'o': case 'O': case 'q': case 'Q': radix = 8, separators = true; break;
      default: break;
    }
    // "d" is tested by name because the default radix may already be 10; "15d" would otherwise
    // keep its "d" and fail as a digit.
    if (radix != c_->radix || s.back() == 'd' || s.back() == 'D') s.remove_suffix(1);
  } else if (!(lead >= '0' && lead <= '9')) {
    return false;
  }
  uint32_t v = 0;
  int32_t digits = 0;
  for (char ch : s) {
    // Underscores may group digits only after a radix mark that turned separators on: "$FF_FF" is
    // 65535.
    if (ch == '_' && separators) continue;
    int32_t d = DigitValue(ch);
    if (d >= radix) return false;
    v = v * uint32_t(radix) + uint32_t(d);
    ++digits;
  }
  if (digits == 0) return false;
  int32_t limit = radix == 10 ? kMaxDecimalDigits : radix == 16 ? kMaxHexDigits : kMaxBitDigits;
  // Counts digits, leading zeros included. It still returns true with 0, so Operand doesn't report
  // the same text again as undefined.
  if (digits > limit) {
    Error(at, EXPR_ERR_TOO_LARGE);
    v = 0;
  }
  *out = int32_t(v);
  return true;
}

// Packs up to four characters, the first in the highest place: 'AB' is 0x4142. An empty pair of
// quotes gives 0.
int32_t Parser::CharConstant(std::string_view s, size_t at) {
  uint32_t v = 0;
  int32_t n = 0;
  for (size_t i = 1;; ++i) {
    if (i >= s.size()) {
      Error(at, EXPR_ERR_UNTERMINATED);
      return 0;
    }
    if (s[i] == '\'') {
      if (i + 1 < s.size() && s[i + 1] == '\'') ++i;  // a doubled quote is one quote
      else break;
    }
    v = (v << 8) | uint8_t(s[i]);
    ++n;
  }
  if (n > 4) {
    Error(at, EXPR_ERR_TOO_LARGE);
    return 0;
  }
  return int32_t(v);
}

int32_t Parser::StringConstant(std::string_view s, size_t at) {
  std::string chars;
  size_t i = 1;
  for (;; ++i) {
    if (i >= s.size()) {
      Error(at, EXPR_ERR_UNTERMINATED);
      return 0;
    }
    char ch = s[i];
    if (ch == '"') break;
    if (ch == '<') {
      // The inner expression runs to the first ">".
      size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos || nesting_ >= kMaxQuoteNesting) {
        Error(at, EXPR_ERR_SYNTAX);
        return 0;
      }
      std::string inner(s.substr(i + 1, close - i - 1));
      // The shifted base makes errors inside the inner expression report their place in the
      // outermost text.
      Parser sub(c_, inner.c_str(), base_ + int32_t(at + i + 1), nesting_ + 1);
      // The result is added as decimal text, so a value of 12 adds the two characters "1" and "2",
      // not one byte.
      chars += std::to_string(sub.Run());
      i = close;
      continue;
    }
    if (ch != '\\') {
      chars += ch;
      continue;
    }
    if (++i >= s.size()) {
      Error(at, EXPR_ERR_ESCAPE);
      return 0;
    }
    char e = s[i];
    switch (e) {
      case '"': case '\'': case '<': case '\\': chars += e; break;
      case 'b': chars += '\b'; break;
      case 'f': chars += '\f'; break;
      case 'n': chars += '\n'; break;
      case 'r': chars += '\r'; break;
      case 't': chars += '\t'; break;
      default: {
        // Up to three octal digits: \101 is 65, while \400 is 256 and too large for a byte.
        int32_t v = 0, k = 0;
        while (k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++k;
        if (k == 0) {
          Error(at, EXPR_ERR_ESCAPE);
          return 0;
        }
        if (v > 255) {
          Error(at, EXPR_ERR_TOO_LARGE);
          return 0;
        }
        // The digit loop stopped one past the last digit and the outer loop advances again.
        --i;
        chars += char(v);
      }
    }
  }
  if (chars.size() > 4) {
    Error(at, EXPR_ERR_TOO_LARGE);
    return 0;
  }
  uint32_t v = 0;
  for (char ch : chars) v = (v << 8) | uint8_t(ch);
  return int32_t(v);
}

// The second text must already be lower case; only the first is folded.
bool EqualsNoCase(std::string_view a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(a[i])) != b[i]) return false;
  return true;
}

// Tries the forms in turn and reports an undefined operand when none fits. Errors give 0, and Run
// goes on with that value.
int32_t Parser::Operand(std::string_view s, size_t at) {
  if (s.empty()) {
    Error(at, EXPR_ERR_SYNTAX);
    return 0;
  }
  if (s == "*") return c_->location;
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '9' && s[0] - '0' < c_->radix) return s[0] - '0';
  if (s[0] == '\'') return CharConstant(s, at);
  if (s[0] == '"') return StringConstant(s, at);
  int32_t v = 0;
  if (Number(s, at, &v)) return v;
  // A caret and a letter make a control code: "^A" is 1 and "^Z" is 26.
  if (s.size() == 2 && s[0] == '^' && std::isalpha(uint8_t(s[1]))) return std::toupper(uint8_t(s[1])) - 'A' + 1;
  if (EqualsNoCase(s, "narg")) return c_->macroArgs < 0 ? 0 : c_->macroArgs;
  Error(at, EXPR_ERR_UNDEFINED);
  return 0;
}

int32_t Parser::ReadOperator() {
  while (Blank(t_[pos_])) ++pos_;
  char a = t_[pos_], b = a ? t_[pos_ + 1] : 0;
  struct Two {
    char a, b;
    int32_t code;
  };
  static const Two kTwo[] = {{'<', '<', OP_SHL}, {'>', '>', OP_SHR},   {'<', '=', OP_LE},    {'>', '=', OP_GE},
                             {'=', '=', OP_EQ2}, {'!', '=', OP_NE},    {'<', '>', OP_NE},    {'&', '&', OP_LAND},
                             {'*', '*', OP_LAND}, {'|', '|', OP_LOR},  {'+', '+', OP_LOR},   {'-', '-', OP_LXOR},
                             {'!', ':', OP_THEN2}, {'!', '?', OP_ELSE2}, {'%', '%', '%'},    {'/', '/', '%'}};
  // Pairs are tried before single characters, so "5--3" is a logical exclusive or with result 0,
  // whereas "5- -3" is 8.
  for (const Two& t : kTwo) {
    if (t.a == a && t.b == b) {
      pos_ += 2;
      return t.code;
    }
  }
  if (a) ++pos_;
  return uint8_t(a);
}

int32_t Parser::Run() {
  // A text without expression characters is one operand.
  bool any = false;
  for (const char* p = t_; *p && !any; ++p) any = c_->prefix[uint8_t(*p)] != 0;
  if (!any) {
    // Blanks around the one operand are not part of it ("10, 20" splits
    // into "10" and " 20").
    std::string_view s(t_);
    size_t at = 0;
    while (at < s.size() && Blank(s[at])) ++at;
    s.remove_prefix(at);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return Operand(s, at);
  }

  PushOp(0, kSentinelPriority);
  for (;;) {
    // Operand state: groups and prefix operators.
    for (;;) {
      SkipBlanks();
      char ch = t_[pos_];
      if (ch == '(' || ch == '[') {
        if (!PushOp(ch, kGroupPriority)) break;
        ++groups_;
        ++pos_;
      } else if (ch == '+') {
        // A prefix plus changes nothing and needs no stack entry.
        ++pos_;
      } else if (ch == '-' || ch == '~' || ch == '!') {
        PushOp(ch == '-' ? OP_NEG : ch == '~' ? OP_NOT : OP_LNOT, kPrefixPriority);
        ++pos_;
      } else if (ch == '<' || ch == '>') {
        bool twice = t_[pos_ + 1] == ch;
        // Single signs take the upper or lower 16 bits and doubled ones shift by one: ">$12345" is
        // 0x2345 and ">>8" is 4.
        PushOp(ch == '<' ? (twice ? OP_PSHL : OP_HIGH) : (twice ? OP_PSHR : OP_LOW), kPrefixPriority);
        pos_ += twice ? 2 : 1;
      } else {
        break;
      }
      if (overflow_) break;
    }
    if (overflow_) break;

    size_t at = pos_;
    std::string_view operand = ReadOperand();
    // An operator implied by a bracket directly after the operand. It consumes no character, so
    // the next pass opens the group. With a blank between, as in "2 (3)", the bracket is read as
    // an operator and refused.
    int32_t chosen = 0;
    if (t_[pos_] == '(') {
      int32_t f = -1;
      for (int32_t i = 0; i < kFunctionCount && f < 0; ++i)
        if (EqualsNoCase(operand, kFunctions[i])) f = i;
      if (f >= 0) {
        if (!PushOp(OP_FUNC_FIRST + f, kFunctionPriority)) break;
        // The bracket is still unread; the next pass opens it as a group above the function, which
        // is applied once the group has closed and a later Reduce reaches it.
        continue;
      }
      chosen = '*';  // 2(3) is 2 * 3
    } else if (t_[pos_] == '[') {
      chosen = OP_SUBSCRIPT;
    }
    if (!PushValue(Operand(operand, at))) break;

    SkipBlanks();
    while (t_[pos_] == ')' || t_[pos_] == ']') {
      if (groups_ == 0) {
        Error(pos_, EXPR_ERR_SYNTAX);
        return 0;
      }
      // This must come before the pop: it clears the operators inside the group and leaves its
      // bracket on top.
      Reduce(kClosePriority);
      --nops_;  // the innermost open group
      --groups_;
      ++pos_;
      SkipBlanks();
    }
    if (t_[pos_] == 0) break;

    size_t opAt = pos_;
    int32_t code = chosen ? chosen : ReadOperator();
    int32_t p = c_->infix[code];
    // Refuses commas, semicolons, opening brackets and characters that are no operator at all.
    if (p < kClosePriority) {
      Error(opAt, EXPR_ERR_SYNTAX);
      return 0;
    }
    Reduce(p);
    if (!PushOp(code, p)) break;
  }
  if (overflow_) {
    // An expression nested or chained past the stack area.
    Error(pos_, EXPR_ERR_SYNTAX);
    return 0;
  }
  // Checked before the final Reduce, which would drop the open brackets silently and accept "(1+2"
  // as 3.
  if (groups_ > 0) {
    Error(pos_, EXPR_ERR_SYNTAX);
    return 0;
  }
  Reduce(0);
  if (nvalues_ > 1) Error(pos_, EXPR_ERR_SYNTAX);
  return nvalues_ > 0 ? values_[nvalues_ - 1] : 0;
}

// Both tables must be cleared first, since the lists below fill only the entries they name and 0
// has a meaning in each.
void SetTables(ExprContext* c) {
  memset(c->infix, 0, sizeof c->infix);
  memset(c->prefix, 0, sizeof c->prefix);
  struct P {
    int32_t code, priority;
  };
  static const P kInfix[] = {
      {'.', 15}, {OP_SUBSCRIPT, 15}, {'*', 13}, {'/', 13}, {'%', 13},  {'+', 12},    {'-', 12},    {OP_SHL, 11},
      {OP_SHR, 11}, {'<', 10},      {'>', 10},  {OP_LE, 10}, {OP_GE, 10}, {'=', 9},  {OP_EQ2, 9},  {'#', 9},
      {OP_NE, 9},  {'&', 8},         {'^', 7},   {'~', 7},   {'|', 6},    {'!', 6},     {OP_LAND, 5}, {OP_LOR, 4},
      {OP_LXOR, 4}, {'?', 3},        {OP_THEN2, 3}, {':', 3}, {OP_ELSE2, 3}, {'(', 1},  {'[', 1},     {',', 1},
      {';', 1},    {0, 1},           {')', 2},   {']', 2}};
  for (const P& p : kInfix) c->infix[p.code] = p.priority;
  for (char ch : std::string_view("([,;)]*+-<>~!")) c->prefix[uint8_t(ch)] = 1;
}

}  // namespace

// Returns null when memory runs out; otherwise the caller owns the context and releases it with
// ExprContext_Free.
ExprContext* ExprContext_Create() {
  ExprContext* c = new (std::nothrow) ExprContext;
  if (!c) return nullptr;
  SetTables(c);
  return c;
}

void ExprContext_Free(ExprContext* context) { delete context; }

int32_t ExprContext_Evaluate(ExprContext* context, const char* text) {
  return ExprContext_EvaluateAt(context, text, 0);
}

// A null context or text gives 0 without touching the error state.
int32_t ExprContext_EvaluateAt(ExprContext* context, const char* text, int32_t base) {
  if (!context || !text) return 0;
  Parser p(context, text, base, 0);
  return p.Run();
}

int32_t Expr_ErrorFlag() { return g_errorFlag; }
int32_t Expr_LastError() { return g_lastError; }
void Expr_ClearError() { g_errorFlag = 0, g_lastError = 0; }
