// What every tool shares: "--help" answered the same way (its usage text on
// standard output and exit status 0, whatever else the command line holds,
// so no tool takes "--help" for a folder or file name), and one printer for
// the library's error reports ("tool: message" on standard error).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
