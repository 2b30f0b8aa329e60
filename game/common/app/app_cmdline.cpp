/*
 * Joins argv into one text, and cuts a text into words that point into the caller's buffer, which
 * must outlive them.
 */
#include "game/common/app/app_cmdline.h"

namespace {
const char kAppName[] = "AppName";
}

int App_SplitCommandLine(char* text, const char* words[kAppMaxWords]) {
  int count = 1;
  words[0] = kAppName;
  if (!text) return count;
  char* p = text;
  while (*p != '\0' && count < kAppMaxWords) {
    while (*p == ' ') *p++ = '\0';
    // Trailing blanks end here instead of adding an empty word.
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != '\0' && *p != ' ') ++p;
  }
  return count;
}

std::string App_JoinArgs(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    // A null argument adds no text; its separator stays.
    if (argv[i]) text += argv[i];
  }
  return text;
}
