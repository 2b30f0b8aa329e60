/*
 * Joins an entry's folder prefix and a file name into a path and loads its bytes. Prefixes come
 * from the installed callback or else from a table of strings, both file-wide state, so an
 * installed source hides the table until it is removed. Loading by entry checks the name, then
 * continues as loading by path.
 */
#include "game/common/sim/car_data.h"

#include <cstring>
#include <string>

#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {
constexpr int kEntries = 60;
std::string gFolders[kEntries];
CarDataPathSource gSource = nullptr;
}  // namespace

void CarData_SetPathSource(CarDataPathSource source) { gSource = source; }

void CarData_SetFolder(int entry, const char* prefix) {
  if (entry < 0 || entry >= kEntries) return;
  gFolders[entry] = prefix ? prefix : "";
}

void CarData_ClearFolders() {
  for (std::string& f : gFolders) f.clear();
  gSource = nullptr;
}

const char* CarData_Folder(int entry) {
  if (entry < 0 || entry >= kEntries) return "";
  if (gSource) {
    const char* p = gSource(entry);
    return p ? p : "";
  }
  // The pointer belongs to the table and may dangle once this entry is set or cleared.
  return gFolders[entry].c_str();
}

bool CarData_LoadFile(int entry, const std::string& name, std::vector<uint8_t>* out, bool report) {
  out->clear();
  if (!DataPath_PlainName(name.c_str())) {
    KILN_ERROR("CarData_LoadFile - refused file name \"%s\"\n", name.c_str());
    return false;
  }
  return CarData_LoadPath(std::string(CarData_Folder(entry)) + name, out, report);
}

bool CarData_LoadPath(const std::string& path, std::vector<uint8_t>* out, bool report) {
  if (DataPath_LoadBytes(path.c_str(), out)) return true;
  if (report)
    KILN_ERROR("CarData_LoadFile - cannot %s %s\n", DataPath_FileExists(path.c_str()) ? "read" : "open",
               path.c_str());
  return false;
}
