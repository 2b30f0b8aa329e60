// Writes BIG archives of either directory kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct BigEntry {
  std::string name;
  std::vector<uint8_t> data;
};

// Builds a whole archive: the header and directory (kind 1 or 2), then each
// entry's data in order, every entry starting on a 4-byte boundary.  Returns
// an empty buffer when the entries do not fit the kind (kind 1 holds 16-bit
// counts and header lengths and 24-bit offsets and sizes) or a name holds a
// NUL.
std::vector<uint8_t> big_write(int kind, const std::vector<BigEntry>& entries);

}  // namespace tools
