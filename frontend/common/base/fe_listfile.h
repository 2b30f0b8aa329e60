// Reading and replacing the frontend's list files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest list file read: far more records than any list holds.
constexpr int64_t kFEListFileMaxBytes = int64_t{4} << 20;

// Reads a list file whole.  False, with the vector empty, when it is
// missing, empty or unreadable; a file over kFEListFileMaxBytes is not read
// (a warning).
bool FEListFile_Load(const std::string& path, std::vector<uint8_t>* out);
// Saves the bytes as the file through the one save path
// (kiln/pc/save_file.h).  False on failure (a warning, kept for the player
// to be told), the old file untouched.
bool FEListFile_Replace(const std::string& path, const std::vector<uint8_t>& bytes);
// A path as the file layer sees it: absolute as it stands, else under the
// installation folder.
std::string FEListFile_FullPath(const std::string& path);
