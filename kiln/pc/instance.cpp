// Single instance: an advisory lock on a file named after the instance.
#include "kiln/pc/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"

std::string INSTANCE_sanitise(const char* name) {
  std::string out;
  for (const char* p = name ? name : ""; *p && out.size() < 64; ++p) {
    char c = *p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_';
    out.push_back(keep ? c : '_');
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  if (out.size() > 64) out.resize(64);
  return out;
}

std::string INSTANCE_lockpath(const char* name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (dir && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(dir) + "/corvane-" + INSTANCE_sanitise(name) + ".lock";
  return "/tmp/corvane-" + std::to_string(getuid()) + "-" + INSTANCE_sanitise(name) + ".lock";
}

int32_t INSTANCE_trylock(const char* name) {
  std::string path = INSTANCE_lockpath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    KILN_ERROR("SYS_singleinstance - cannot open the lock file %s (%s)\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return 0;
    KILN_ERROR("SYS_singleinstance - cannot lock %s (%s)\n", path.c_str(), std::strerror(e));
    return -1;
  }
  // The descriptor stays open: the lock lives until the process ends.
  return 1;
}

int32_t SYS_singleinstance(const char* name) {
  if (!SYS_classnameset()) {
    if (name)
      SYS_setclassname(name);
    else
      SYS_classname();  // the first command-line argument
  }
  const char* use = name ? name : SYS_classname();
  if (INSTANCE_trylock(use) != 0) return 0;
  if (WindowBackend* b = GRAPH_backend()) b->raise_other(use);
  SYS_exit();
}
