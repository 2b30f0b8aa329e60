/*
 * Builds a fixed table of folder prefixes from a text file and hands them out by entry number.
 * Loading empties the table, reads a bounded amount of the file and passes the text to the parser,
 * which checks each line and marks the entries it accepts. A lookup answers null for an unmarked
 * entry, so a rejected line and an absent one look alike to callers.
 */
#include "game/common/app/install_paths.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "kiln/cmn/error.h"
#include "kiln/pc/posix_io.h"

namespace {
std::array<std::string, kInstallPathCount> gPaths;
std::array<bool, kInstallPathCount> gSet{};

bool ControlByte(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative and count as below 0x20; the cast
  // keeps accented letters acceptable.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

}  // namespace

std::string InstallPaths_Printable(std::string_view text, size_t limit) {
  std::string out;
  const size_t n = text.size() < limit ? text.size() : limit;
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (ControlByte(c)) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

void InstallPaths_Free() {
  for (int i = 0; i < kInstallPathCount; ++i) {
    gPaths[i].clear();
    gSet[i] = false;
  }
}

int InstallPaths_Parse(std::string_view text) {
  InstallPaths_Free();
  int entry = 0;
  size_t pos = 0;
  const size_t n = text.size();
  bool reported = false;
  // Lines are read while more than two bytes remain.
  while (n - pos > 2) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    if (entry < kInstallPathCount) {
      const size_t len = end - pos;
      const std::string_view prefix = len > 3 ? text.substr(pos + 3, len - 3) : std::string_view();
      const auto control = std::find_if(prefix.begin(), prefix.end(), ControlByte);
      if (prefix.size() > kInstallPathMaxLength) {
        KILN_WARNING("InstallPaths_Load - line %d of install.txt is %zu bytes long (at most %zu); "
                     "entry %d is left unset: %s\n", entry + 1, len, kInstallPathMaxLength + 3,
                     entry, InstallPaths_Printable(prefix, 64).c_str());
      } else if (control != prefix.end()) {
        KILN_WARNING("InstallPaths_Load - line %d of install.txt holds a control byte; entry %d is "
                     "left unset: %s\n", entry + 1, entry,
                     InstallPaths_Printable(prefix, 256).c_str());
      } else {
        gPaths[entry] = std::string(prefix);
        gSet[entry] = true;
      }
      // Rejected lines still use up a number, so the entries after them keep their places.
      ++entry;
    } else if (!reported) {
      KILN_WARNING("InstallPaths_Load - more than %d lines in install.txt; the rest is ignored\n",
                   kInstallPathCount);
      reported = true;
    }
    // Steps over the whole run of line ends, so CR LF counts once and a blank line between two
    // others takes no entry.
    pos = end;
    while (pos < n && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
  }
  return entry;
}

bool InstallPaths_Load(const char* path) {
  InstallPaths_Free();
  std::ifstream in;
  if (POSIXIO_regularfile("InstallPaths_Load", path ? path : "install.txt"))
    in.open(path ? path : "install.txt", std::ios::binary);
  if (!in.is_open()) {
    KILN_ERROR("InstallPaths_Load - cannot read %s\n", path ? path : "install.txt");
    return false;
  }
  // Sixty entries need far less than this; a larger file is read only this
  // far, so a hostile file cannot hold the start-up up.
  constexpr size_t kMaxBytes = 4u << 20;
  // One byte beyond the limit is asked for, so a file of exactly 4 MiB can be told from a larger
  // one.
  std::string text(kMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A shorter file fails the read, but gcount still gives the number of bytes that arrived.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxBytes) {
    KILN_WARNING("InstallPaths_Load - %s is larger than %zu bytes; only that much is read\n",
                 path ? path : "install.txt", kMaxBytes);
    text.resize(kMaxBytes);
  }
  InstallPaths_Parse(text);
  return true;
}

// The pointer holds until the next load, parse or free; an accepted empty line gives an empty
// string, not null.
const char* InstallPaths_Get(int entry) {
  if (entry < 0 || entry >= kInstallPathCount || !gSet[entry]) return nullptr;
  return gPaths[entry].c_str();
}
