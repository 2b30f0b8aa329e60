#include "game/common/app/install_paths.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "kiln/cmn/error.h"

namespace {
std::array<std::string, kInstallPathCount> gPaths;
std::array<bool, kInstallPathCount> gSet{};
}  // namespace

void InstallPaths_Free() {
  for (int i = 0; i < kInstallPathCount; ++i) {
    gPaths[i].clear();
    gSet[i] = false;
  }
}

int InstallPaths_Parse(std::string_view text) {
  InstallPaths_Free();
  int entry = 0;
  size_t pos = 0;
  const size_t n = text.size();
  bool reported = false;
  // Lines are read while more than two bytes remain.
  while (n - pos > 2) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    if (entry < kInstallPathCount) {
      const size_t len = end - pos;
      gPaths[entry] = len > 3 ? std::string(text.substr(pos + 3, len - 3)) : std::string();
      gSet[entry] = true;
      ++entry;
    } else if (!reported) {
      KILN_ERROR("InstallPaths_Load - more than %d lines in install.txt; the rest is ignored\n",
                 kInstallPathCount);
      reported = true;
    }
    pos = end;
    while (pos < n && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
  }
  return entry;
}

bool InstallPaths_Load(const char* path) {
  InstallPaths_Free();
  std::ifstream in(path ? path : "install.txt", std::ios::binary);
  if (!in) {
    KILN_ERROR("InstallPaths_Load - cannot read %s\n", path ? path : "install.txt");
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  InstallPaths_Parse(s.str());
  return true;
}

const char* InstallPaths_Get(int entry) {
  if (entry < 0 || entry >= kInstallPathCount || !gSet[entry]) return nullptr;
  return gPaths[entry].c_str();
}
