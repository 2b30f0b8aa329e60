// Writers of the game audio's own files: ".spl" level blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A level block: each value a little-endian 32-bit integer.  Saved to a
// temporary name, then renamed.
bool spl_write(const std::string& path, const std::vector<int32_t>& values);

}  // namespace tools
