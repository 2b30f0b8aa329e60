// Writer of a track's cop file (".cop"): the entry count, then the entries
// back to back (types 1, 2: 20 bytes; 3: 72 bytes; 5: 64 + 20 n bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct CopFileEntry {
  int32_t type = 1;
  int32_t node = 0;
  int32_t direction = 0;
  int32_t moving = 0;                  // type 1
  float position[3] = {0, 0, 0};       // type 3
  float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float speedKmh = 0, releaseFactor = 0;
  int32_t driveToNode = 0;
  int32_t records = 0;                 // type 5: zero-filled records
};

// countOverride >= 0 writes that count in place of the number of entries.
std::vector<uint8_t> CopFileBytes(const std::vector<CopFileEntry>& entries, int32_t countOverride = -1);
bool WriteCopFile(const std::string& path, const std::vector<CopFileEntry>& entries);

}  // namespace tools
