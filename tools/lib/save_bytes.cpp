/*
 * Writes the buffer under a temporary name, then renames it onto the target, so a failure before
 * the rename leaves the old target file as it was.
 */
#include "tools/lib/save_bytes.h"

#include <cstdio>

#include "kiln/cmn/error.h"

bool TOOLS_savebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    KILN_ERROR("TOOLS_savebytes - unable to create %s\n", tmp.c_str());
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close also runs after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    KILN_ERROR("TOOLS_savebytes - unable to write %s\n", path.c_str());
    return false;
  }
  return true;
}
