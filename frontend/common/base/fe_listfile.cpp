#include "frontend/common/base/fe_listfile.h"

#include <filesystem>
#include <fstream>

#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"

std::string FEListFile_FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const char* root = DataPath_InstallRoot();
  return std::string(root ? root : "") + path;
}

bool FEListFile_Load(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (!DataPath_FileExists(path.c_str())) return false;
  const int64_t size = DataPath_FileSizeQuiet(path.c_str());
  if (size <= 0) return false;
  if (size > kFEListFileMaxBytes) {
    KILN_WARNING("FEListFile_Load - %s holds %lld bytes, more than a list file may; it is not read", path.c_str(),
                 static_cast<long long>(size));
    return false;
  }
  return DataPath_LoadBytes(path.c_str(), out) && !out->empty();
}

namespace {
FEListFileRenameCheck gRenameCheck = nullptr;
}

void FEListFile_SetRenameCheck(FEListFileRenameCheck check) { gRenameCheck = check; }

bool FEListFile_Replace(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  const std::string full = FEListFile_FullPath(path);
  const std::string temp = full + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        !f.flush()) {
      KILN_ERROR("FEListFile_Replace - cannot write %s\n", temp.c_str());
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  if (gRenameCheck && !gRenameCheck(temp)) {
    KILN_ERROR("FEListFile_Replace - cannot replace %s\n", full.c_str());
    fs::remove(temp, ec);
    return false;
  }
  // A read-only file is made writable first, as the records' saver asks.
  fs::permissions(full, fs::perms::owner_write, fs::perm_options::add, ec);
  ec.clear();
  fs::rename(temp, full, ec);
  if (ec) {
    KILN_ERROR("FEListFile_Replace - cannot replace %s\n", full.c_str());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}
