// Every tool answers "--help" the same way: its usage text on standard
// output and exit status 0, whatever else the command line holds (so no tool
// takes "--help" for a folder or file name).
#pragma once

#include <cstdio>
#include <cstring>

inline bool Tool_Help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}
