/*
 * Reads a list file whole into a byte vector and replaces one through the shared save routine.
 * Loading passes the path on as given, while replacing first completes it with the install root.
 */
#include "frontend/common/base/fe_listfile.h"

#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/save_file.h"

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
  // A file of exactly 4194304 bytes is still read.
  if (size > kFEListFileMaxBytes) {
    KILN_WARNING("FEListFile_Load - %s holds %lld bytes, more than a list file may; it is not read", path.c_str(),
                 static_cast<long long>(size));
    return false;
  }
  // A read that succeeds but delivers no bytes also counts as failure.
  return DataPath_LoadBytes(path.c_str(), out) && !out->empty();
}


bool FEListFile_Replace(const std::string& path, const std::vector<uint8_t>& bytes) {
  return SAVEFILE_write("FEListFile_Replace", FEListFile_FullPath(path), bytes.data(),
                        static_cast<int64_t>(bytes.size()));
}
