/*
 * Looks up the effective user id in the system's account database and copies the name out,
 * treating an empty name as none.
 */
#include "kiln/pc/username.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

bool SYS_getusername(char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  std::vector<char> buf(16384);
  passwd pw;
  passwd* found = nullptr;
  const char* name = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      found->pw_name[0]) {
    name = found->pw_name;
  }
  if (!name) return false;
  // With capacity 4, a six-letter name is cut to 3.
  const size_t n = std::min(std::strlen(name), capacity - 1);
  std::memcpy(out, name, n);
  out[n] = 0;
  return true;
}
