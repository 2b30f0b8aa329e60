/*
 * Gathers the matching names while the constructor runs, from the installation root and then the
 * CD root, into one set that drops duplicates. GetNext then only walks that set, so later changes
 * on disk are not seen. The walk runs once, with no way back to the start.
 */
#include "support/utility/ufilefind.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstring>

#include "kiln/pc/datapath.h"
#include "kiln/pc/posixfile.h"

UFileFind::UFileFind(const char* pattern) {
  current_ = names_.end();
  if (!DataPath_NameSafe(pattern) || std::strchr(pattern, '|')) return;
  AddMatches(std::string(DataPath_InstallRoot()) + pattern);
  char cd[FILE_PATHMAX];
  DataPath_GetCdRoot(cd, sizeof cd);
  // With an empty CD root the pattern would be searched without a root in front of it.
  if (cd[0]) AddMatches(std::string(cd) + pattern);
}

UFileFind::~UFileFind() = default;

void UFileFind::AddMatches(const std::string& full) {
  size_t cut = full.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
  std::string wild = cut == std::string::npos ? full : full.substr(cut + 1);
  if (wild.empty()) return;
  // "*.*" matches every name, with or without a point.
  if (wild == "*.*") wild = "*";
  std::string disk = ".";
  if (!folder.empty() && !PATH_resolve(folder.c_str(), &disk)) return;
  DIR* d = ::opendir(disk.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // FNM_PERIOD keeps a leading point from matching a wildcard, so "*" passes over ".x" but ".*"
    // finds it.
    if (::fnmatch(wild.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0)
      names_.insert(UString(e->d_name));
  }
  ::closedir(d);
}

bool UFileFind::GetNext(std::string* text) {
  if (!started_) {
    current_ = names_.begin();
    started_ = true;
  }
  if (current_ == names_.end()) return false;
  if (text) text->assign(current_->data(), current_->size());
  ++current_;
  return true;
}

bool UFileFind::GetNext(char* text) {
  std::string name;
  if (!GetNext(&name)) return false;
  // The buffer must hold FILE_PATHMAX bytes; longer names are cut.
  if (text) std::snprintf(text, FILE_PATHMAX, "%s", name.c_str());
  return true;
}
