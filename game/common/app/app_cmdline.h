// The program's command line as words: word 0 is "AppName", the others are
// the text split at blanks (only " "; tabs are part of a word, no quoting).
// At most 32 words: the last one then runs to the end of the text.
#pragma once

#include <string>

constexpr int kAppMaxWords = 32;

// Splits text in place (blanks become NULs) into words[0 .. count-1]; word 0
// is "AppName".  text may be null.  Returns the count.
int App_SplitCommandLine(char* text, const char* words[kAppMaxWords]);
// The command-line text of a program's argv: arguments 1.. joined by one
// blank each.
std::string App_JoinArgs(int argc, const char* const* argv);
