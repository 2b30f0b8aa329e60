// Writers of the game audio's own files: ".spl" level blocks, engine
// tables and engine banks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A level block: each value a little-endian 32-bit integer.  Saved to a
// temporary name, then renamed.
bool spl_write(const std::string& path, const std::vector<int32_t>& values);

// An engine table ("CRDl", version 2): the sample number of layers 0..7
// (-1 none) and their 512-byte response curves (an empty curve is all 0).
std::vector<uint8_t> crdl_table(const int8_t (&samples)[8], const std::vector<std::vector<int8_t>>& curves,
                                int version = 2);
// An engine bank of `count` samples: every sample a looping sine tone of
// frequency base x (1 + index / 8) at 22050 Hz, except the start and stop
// sounds 6..11, which play once for `oneshotFrames`.
std::vector<uint8_t> engine_bank(int32_t count, double base = 220.0, int32_t oneshotFrames = 2205);

}  // namespace tools
