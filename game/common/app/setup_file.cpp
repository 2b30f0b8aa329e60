#include "game/common/app/setup_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "kiln/cmn/error.h"

namespace {

std::vector<std::string>& Roots() {
  static std::vector<std::string> roots{"."};
  return roots;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return {};
  return buf;
}

// Checks a data name and turns its backslashes into slashes.
bool CleanName(const std::string& name, std::string& clean) {
  clean = name;
  for (char& c : clean)
    if (c == '\\') c = '/';
  if (clean.empty() || clean[0] == '/' || (clean.size() > 1 && clean[1] == ':')) return false;
  size_t start = 0;
  while (start <= clean.size()) {
    size_t end = clean.find('/', start);
    if (end == std::string::npos) end = clean.size();
    if (clean.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

void SetupFile_SetRoots(const std::vector<std::string>& roots) {
  Roots() = roots.empty() ? std::vector<std::string>{"."} : roots;
}

const std::vector<std::string>& SetupFile_Roots() { return Roots(); }

bool SetupFile_Load(const std::string& name, std::string& out, std::string* resolved) {
  out.clear();
  std::string clean;
  if (!CleanName(name, clean)) {
    KILN_ERROR("SetupFile_Load - %s: only names inside the data folders can be read\n",
               name.c_str());
    return false;
  }
  for (const std::string& root : Roots()) {
    const std::string real = RealPath(root + "/" + clean);
    if (real.empty()) continue;
    const std::string realRoot = RealPath(root);
    if (realRoot.empty() || real.compare(0, realRoot.size() + 1, realRoot + "/") != 0) {
      KILN_ERROR("SetupFile_Load - %s leads outside its data folder\n", name.c_str());
      return false;
    }
    FILE* f = std::fopen(real.c_str(), "rb");
    if (!f) continue;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    if (resolved) *resolved = real;
    return true;
  }
  return false;
}
