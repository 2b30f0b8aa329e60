// Fuzz entry of the AI data readers.  Word 0 of the AI's files is not read,
// so its low byte picks the reader here: 0 the racing line (64 nodes), 1 the
// personality file, 2 the script file, 3 the glue file, 4 the tuning file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int AI_fuzzdata(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> AI_dataseeds();
