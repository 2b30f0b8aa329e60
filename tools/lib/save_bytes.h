// Saving a built file: the bytes go to "<path>.tmp", then a rename puts them
// in place, so a failed or interrupted write never leaves a half file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False (with an error report) when the file cannot be made, written or
// renamed; the temporary file is removed then.
bool TOOLS_savebytes(const std::string& path, const std::vector<uint8_t>& bytes);
