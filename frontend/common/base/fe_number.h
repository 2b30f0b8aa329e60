// Amounts of money with thousands grouping, by the localised patterns of
// the frontend strings:
//   n >= 1000000             pattern 1700 (millions, thousands, units)
//   1000 <= n < 1000000      pattern 1702 (thousands, units)
//   -1000 < n < 1000         "%d"
//   -1000000 < n <= -1000    pattern 1703 ('-', thousands, units)
//   n <= -1000000            pattern 1701 ('-', millions, thousands, units)
// (thousands and units below a thousand, of the absolute value).
//
// Patterns come from data, so each is checked before use: it may hold
// literal text, "%%" and exactly the conversions its arguments need, in
// order: "%d" or "%i" for numbers, "%c" for the sign, each with at most the
// flags "-", "0", "+", " " and a width of up to two digits.  A pattern that
// fails the check is a warning and the built-in pattern of its id is used.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kFEMoneyMillions = 1700, kFEMoneyMinusMillions = 1701;
constexpr int32_t kFEMoneyThousands = 1702, kFEMoneyMinusThousands = 1703;
// Formatted texts are cut to this many bytes (terminator included).
constexpr int32_t kFEGroupedNumberBytes = 128;

// The text of n in one shared buffer, overwritten by the next call.
const char* FEText_FormatGroupedNumber(int32_t n);
// True when the pattern holds exactly the conversions of `kinds` ("d" a
// number, "c" a character, "s" a text, e.g. "cdd") and nothing else printf
// would read.  The money patterns take no text.
bool FEText_PatternFits(const char* pattern, const char* kinds);

// One argument of FEText_FormatChecked: the number of a "d" or "c"
// conversion, or the text of an "s" one (null reads as empty).
struct FETextArg {
  FETextArg(int64_t n) : number(n) {}  // NOLINT(google-explicit-constructor)
  FETextArg(const char* t) : text(t) {}  // NOLINT(google-explicit-constructor)
  int64_t number = 0;
  const char* text = nullptr;
};
// Formats a pattern from data with these arguments when the pattern takes
// exactly the conversions of `kinds` (one argument each, in order); false
// (out untouched) when it does not, so a text from a bank never reads an
// argument it was not given.
bool FEText_FormatChecked(const char* pattern, const char* kinds, const std::vector<FETextArg>& args,
                          std::string* out);
