// The install directories read from "install.txt": one folder prefix per
// line, entries numbered from 0 in file order.  Each line starts with a
// three-character tag that is skipped; the rest of the line is the prefix
// (file names are appended to it directly, so it ends with a separator).
// Entry 48 is the save directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr int kInstallPathCount = 60;
constexpr int kInstallPathSave = 48;
constexpr int kInstallPathDrivers = 25;

// Reads the file (the current folder when the name is relative), at most its
// first 4 MiB (a larger file is reported).  False, reported, when it cannot
// be read.
bool InstallPaths_Load(const char* path = "install.txt");
// Fills the table from the text of an "install.txt".  Lines of three
// characters or fewer give an empty entry; lines beyond the 60th are
// ignored with a report.  A prefix longer than kInstallPathMaxLength or
// holding a control byte is reported (shown escaped) and its entry left
// unset.  Returns the number of lines read into entries.
int InstallPaths_Parse(std::string_view text);
// Longest prefix an entry may have.
constexpr size_t kInstallPathMaxLength = 1024;
// The text with control bytes shown as \xNN, cut after `limit`
// bytes ("..." marks a cut), for messages that echo paths.
std::string InstallPaths_Printable(std::string_view text, size_t limit = 256);
void InstallPaths_Free();
// The prefix of an entry, or null when the entry is not set (or out of
// range).
const char* InstallPaths_Get(int entry);
