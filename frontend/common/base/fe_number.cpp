// Grouped numbers; see fe_number.h.
#include "frontend/common/base/fe_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/base/fe_strings.h"
#include "kiln/cmn/error.h"

namespace {

// Turns integers into text with grouped digits, using patterns from the string table without
// handing them to printf. A pattern is first parsed into pieces, its conversions are then compared
// with the expected kinds, and only a match is rendered with the arguments. A grouped-number
// pattern that fails is replaced by a built-in one. Grouped results share this one buffer, so the
// next call overwrites the text a caller still holds.
char gText[kFEGroupedNumberBytes];

constexpr int kMaxWidth = 99;

// One piece of a checked pattern: literal text, or a conversion.
struct Piece {
  std::string text;   // literal (conversion == 0)
  char conversion = 0;  // 'd', 'c' or 's'
  bool left = false, zero = false, plus = false, space = false;
  int width = 0;
};

// Parses a pattern into pieces; false when it holds anything but literal
// text, "%%" and the allowed conversions.
bool Parse(const char* pattern, std::vector<Piece>* out) {
  // Literal text gathers across characters and "%%" and is stored when a conversion or the end is
  // reached. On failure *out may already hold some pieces, so callers must discard it.
  Piece literal;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      literal.text += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      literal.text += '%';
      continue;
    }
    if (!literal.text.empty()) out->push_back(literal), literal = Piece();
    Piece c;
    // A leading 0 is taken as a flag, not as part of the width: "%03d" gives zero fill and width
    // 3.
    for (; *p == '-' || *p == '0' || *p == '+' || *p == ' '; ++p) {
      c.left |= *p == '-';
      c.zero |= *p == '0';
      c.plus |= *p == '+';
      c.space |= *p == ' ';
    }
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) c.width = c.width * 10 + (*p - '0');
    if (digits > 2) return false;
    if (*p == 'd' || *p == 'i')
      c.conversion = 'd';
    else if (*p == 'c')
      c.conversion = 'c';
    else if (*p == 's')
      c.conversion = 's';  // only a kinds list naming 's' lets it through Fits
    else
      return false;  // precision, length, '*', '$', 'n' ... and a final '%'
    out->push_back(c);
  }
  if (!literal.text.empty()) out->push_back(literal);
  return true;
}

// Kinds must agree in order and number: "%d,%03d" fits "dd" but neither "d" nor "ddd". Literal
// pieces are ignored.
bool Fits(const std::vector<Piece>& pieces, const char* kinds) {
  size_t k = 0;
  for (const Piece& p : pieces) {
    if (!p.conversion) continue;
    if (kinds[k] == '\0' || kinds[k] != p.conversion) return false;
    ++k;
  }
  return kinds[k] == '\0';
}

// Takes one argument per conversion without checking the count, so the pieces must have passed
// Fits against kinds as long as args.
std::string Render(const std::vector<Piece>& pieces, const std::vector<FETextArg>& args) {
  std::string out;
  size_t a = 0;
  for (const Piece& p : pieces) {
    if (!p.conversion) {
      out += p.text;
      continue;
    }
    const FETextArg& arg = args[a++];
    const int64_t v = arg.number;
    std::string body, sign;
    if (p.conversion == 's') {
      body = arg.text ? arg.text : "";
    } else if (p.conversion == 'c') {
      body = std::string(1, static_cast<char>(v));
    } else {
      body = std::to_string(v < 0 ? -v : v);
      sign = v < 0 ? "-" : p.plus ? "+" : p.space ? " " : "";
    }
    // Padding never shortens a value. With "%04d", -7 gives "-007", the zeros going between sign
    // and digits; left alignment overrides zero fill, and text and characters are padded with
    // spaces only.
    const size_t width = static_cast<size_t>(p.width > kMaxWidth ? kMaxWidth : p.width);
    const size_t len = sign.size() + body.size();
    if (len >= width)
      out += sign + body;
    else if (p.left)
      out += sign + body + std::string(width - len, ' ');
    else if (p.zero && p.conversion == 'd')
      out += sign + std::string(width - len, '0') + body;
    else
      out += std::string(width - len, ' ') + sign + body;
  }
  return out;
}

struct Pattern {
  int32_t id;
  const char* kinds;
  const char* fallback;
};
// FEText_FormatGroupedNumber picks entries by index, so their order matters, and each fallback has
// to match its own kinds because it is not checked again.
constexpr Pattern kPatterns[] = {
    {kFEMoneyMillions, "ddd", "%d,%03d,%03d"},
    {kFEMoneyMinusMillions, "cddd", "%c%d,%03d,%03d"},
    {kFEMoneyThousands, "dd", "%d,%03d"},
    {kFEMoneyMinusThousands, "cdd", "%c%d,%03d"},
};

const char* Format(const Pattern& pattern, const std::vector<FETextArg>& args) {
  const char* text = FEStrings_Get(pattern.id);
  std::vector<Piece> pieces;
  if (!Parse(text, &pieces) || !Fits(pieces, pattern.kinds)) {
    KILN_WARNING("FEText_FormatGroupedNumber - money pattern %d \"%.40s\" does not take (%s); using \"%s\"\n",
                 pattern.id, text, pattern.kinds, pattern.fallback);
    // Parsing may have stopped halfway, so leftover pieces are dropped before the fallback is
    // parsed.
    pieces.clear();
    Parse(pattern.fallback, &pieces);
  }
  const std::string out = Render(pieces, args);
  // The result is passed as an argument, so a percent sign in it is plain text; anything longer
  // than the buffer is cut off.
  std::snprintf(gText, sizeof gText, "%s", out.c_str());
  return gText;
}

}  // namespace

bool FEText_PatternFits(const char* pattern, const char* kinds) {
  std::vector<Piece> pieces;
  return pattern && kinds && Parse(pattern, &pieces) && Fits(pieces, kinds);
}

// On false, *out is left as it was. Comparing the length of kinds with the argument count is what
// lets Render index args without a check.
bool FEText_FormatChecked(const char* pattern, const char* kinds, const std::vector<FETextArg>& args,
                          std::string* out) {
  std::vector<Piece> pieces;
  if (!pattern || !kinds || std::strlen(kinds) != args.size() || !Parse(pattern, &pieces) || !Fits(pieces, kinds))
    return false;
  *out = Render(pieces, args);
  return true;
}

const char* FEText_FormatGroupedNumber(int32_t n) {
  // Widening before taking the absolute value matters for -2147483648, whose positive form does
  // not fit 32 bits; it splits into 2147, 483 and 648.
  const int64_t a = std::llabs(static_cast<int64_t>(n));
  const int64_t m = a / 1000000, t = a / 1000 % 1000, u = a % 1000;
  if (n >= 1000000) return Format(kPatterns[0], {m, t, u});
  if (n >= 1000) return Format(kPatterns[2], {t, u});
  // Values from -999 to 999 have no group to separate and skip the patterns. From -1000 down the
  // minus is passed as a character and the groups stay positive, so -1000 becomes '-', 1 and 0, or
  // "-1,000" with the fallback.
  if (n > -1000) {
    std::snprintf(gText, sizeof gText, "%d", n);
    return gText;
  }
  if (n > -1000000) return Format(kPatterns[3], {'-', t, u});
  return Format(kPatterns[1], {'-', m, t, u});
}
