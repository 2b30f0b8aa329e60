// What every tool shares: "--help" answered the same way (its usage text on
// standard output and exit status 0, whatever else the command line holds,
// so no tool takes "--help" for a folder or file name), unknown options
// refused the same way (so no tool takes "--version" for a folder or file
// name either), and one printer for the library's error reports
// ("tool: message" on standard error).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kiln/cmn/error.h"

inline const char* g_toolName = "";

inline int32_t Tool_PrintError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (g_toolName[0]) std::fprintf(stderr, "%s: ", g_toolName);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

// Installs Tool_PrintError as the library's error callback under the name.
inline void Tool_InstallErrorPrinter(const char* name) {
  g_toolName = name ? name : "";
  KILN_seterrorcallback(&Tool_PrintError);
}

inline bool Tool_Help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

// An option a tool takes; the word after one that takes a value is its value.
struct ToolOption {
  const char* name;
  bool takesValue;
};

// Whether every word of the command line from argv[from] on that starts with
// "-" (other than "-" itself) is one of the options, or the value of the
// option before it.  When not, prints "<tool>: unknown option <word>" and the
// usage on standard error; the tool then exits with status 2.
inline bool Tool_KnownOptions(int argc, char** argv, int from, const char* tool, const char* usage,
                              std::initializer_list<ToolOption> options) {
  for (int i = from; i < argc; ++i) {
    const char* w = argv[i];
    if (w[0] != '-' || w[1] == 0) continue;
    const ToolOption* found = nullptr;
    for (const ToolOption& o : options)
      if (std::strcmp(o.name, w) == 0) found = &o;
    if (!found) {
      std::fprintf(stderr, "%s: unknown option %s\n", tool, w);
      std::fputs(usage, stderr);
      return false;
    }
    if (found->takesValue) ++i;
  }
  return true;
}
