#include "game/common/app/setup_file.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posixfile.h"

namespace {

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
  if (clean.find('|') != std::string::npos) return false;  // setup files are plain files
  size_t start = 0;
  while (start <= clean.size()) {
    size_t end = clean.find('/', start);
    if (end == std::string::npos) end = clean.size();
    if (clean.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return DataPath_NameSafe(clean.c_str());
}

// The root a resolved data path was found in ("" is the current folder);
// false when it is neither root.
bool RootOf(const std::string& path, const std::string& clean, std::string& root) {
  const std::string install = DataPaths_RootsSet() ? DataPath_InstallRoot() : "";
  if (path == install + clean) {
    root = install;
    return true;
  }
  char cd[PATH_MAX];
  DataPath_GetCdRoot(cd, sizeof cd);
  if (cd[0] && path == std::string(cd) + clean) {
    root = cd;
    return true;
  }
  return false;
}

// Reads a whole file through the file system.
bool ReadWhole(const std::string& path, std::string& out) {
  int32_t file = 0;
  if (!FILE_open(path.c_str(), FILEMODE_READ, FILE_DEFAULTPRIORITY, &file)) return false;
  const int64_t size = FILE_handlesize(file, FILE_DEFAULTPRIORITY);
  bool ok = size >= 0;
  if (ok && size > 0) {
    out.resize(static_cast<size_t>(size));
    ok = FILE_read(file, 0, out.data(), size, FILE_DEFAULTPRIORITY) == size;
  }
  FILE_close(file, FILE_DEFAULTPRIORITY);
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool SetupFile_Load(const std::string& name, std::string& out, std::string* resolved) {
  out.clear();
  std::string clean;
  if (!CleanName(name, clean)) {
    KILN_ERROR("SetupFile_Load - %s: only names inside the data folders can be read\n",
               name.c_str());
    return false;
  }
  // The data paths look names up through the file system; it starts with its
  // defaults when nothing has started it.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  std::string path;
  if (!DataPath_ResolvePath(clean.c_str(), &path)) return false;
  std::string root, disk;
  if (!RootOf(path, clean, root) || !PATH_resolve(path.c_str(), &disk)) return false;
  const std::string real = RealPath(disk);
  if (real.empty()) return false;  // missing (before the roots are set) or unreadable
  const std::string realRoot = RealPath(root.empty() ? "." : root);
  if (realRoot.empty() ||
      (realRoot != "/" && real.compare(0, realRoot.size() + 1, realRoot + "/") != 0)) {
    KILN_ERROR("SetupFile_Load - %s leads outside its data folder\n", name.c_str());
    return false;
  }
  if (!ReadWhole(real, out)) return false;
  if (resolved) *resolved = real;
  return true;
}
