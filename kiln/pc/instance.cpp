// Single instance: an advisory lock on a file named after the instance.
#include "kiln/pc/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"

// Null and empty names both give "_". Different names may end up the same, and then share one
// lock: "a b" and "a/b" both become "a_b".
std::string INSTANCE_sanitise(const char* name) {
  std::string out;
  for (const char* p = name ? name : ""; *p && out.size() < 64; ++p) {
    char c = *p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_';
    out.push_back(keep ? c : '_');
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  // The loop stops at 64 characters, but the '_' put before a leading '.' can make 65; the last
  // character is then dropped.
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
  // O_CLOEXEC matters for the lock itself: a program started from this one would otherwise inherit
  // the descriptor and keep the lock after this process ended. O_NOFOLLOW makes the open fail when
  // the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    KILN_ERROR("SYS_singleinstance - cannot open the lock file %s (%s)\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may change errno.
    int e = errno;
    ::close(fd);
    // Only this code means that the lock is held elsewhere. flock ties the lock to the open file,
    // so a second call for the same name within one process also ends here.
    if (e == EWOULDBLOCK) return 0;
    KILN_ERROR("SYS_singleinstance - cannot lock %s (%s)\n", path.c_str(), std::strerror(e));
    return -1;
  }
  // The descriptor stays open: the lock lives until the process ends.
  return 1;
}

namespace {

// The listening socket of the lock's holder (-1 none) and its path; the
// main thread alone uses them.
int gRaiseSocket = -1;
std::string gRaisePath;

// The raise socket's address; false (warned) when the path does not fit.
bool RaiseAddress(const char* name, sockaddr_un* out, std::string* path) {
  *path = INSTANCE_lockpath(name) + ".raise";
  *out = sockaddr_un{};
  out->sun_family = AF_UNIX;
  // The terminator must fit too, so a path exactly as long as sun_path is refused.
  if (path->size() >= sizeof out->sun_path) {
    KILN_WARNING("SYS_singleinstance - the raise channel's path %s is too long; a second copy cannot raise this one\n",
                 path->c_str());
    return false;
  }
  std::memcpy(out->sun_path, path->c_str(), path->size() + 1);
  return true;
}

}  // namespace

bool INSTANCE_listen(const char* name) {
  INSTANCE_stoplistening();
  sockaddr_un addr;
  std::string path;
  if (!RaiseAddress(name, &addr, &path)) return false;
  // SOCK_NONBLOCK is what lets INSTANCE_takeraise empty the queue and return instead of waiting
  // for the next message.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    KILN_WARNING("SYS_singleinstance - no raise channel (%s)\n", std::strerror(errno));
    return false;
  }
  // Only the lock's holder gets here: a socket file left there is an ended
  // holder's.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    KILN_WARNING("SYS_singleinstance - cannot listen on %s (%s)\n", path.c_str(), std::strerror(errno));
    ::close(fd);
    return false;
  }
  gRaiseSocket = fd;
  gRaisePath = path;
  return true;
}

bool INSTANCE_takeraise() {
  if (gRaiseSocket < 0) return false;
  // The queue is drained, so several requests since the last call count as one. The content is not
  // looked at; any datagram asks for a raise.
  bool asked = false;
  char buffer[16];
  while (::recv(gRaiseSocket, buffer, sizeof buffer, 0) >= 0) asked = true;
  return asked;
}

bool INSTANCE_askraise(const char* name) {
  sockaddr_un addr;
  std::string path;
  if (!RaiseAddress(name, &addr, &path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  static constexpr char kRaise[] = "raise";
  // MSG_DONTWAIT makes a full queue a failure rather than a stall. Success means that the message
  // was queued, not that the holder has acted on it.
  const bool sent = ::sendto(fd, kRaise, sizeof kRaise - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr),
                             sizeof addr) == static_cast<ssize_t>(sizeof kRaise - 1);
  ::close(fd);
  return sent;
}

void INSTANCE_stoplistening() {
  if (gRaiseSocket < 0) return;
  ::close(gRaiseSocket);
  ::unlink(gRaisePath.c_str());
  gRaiseSocket = -1;
  gRaisePath.clear();
}

// Returns 0 when the program may go on, which includes a lock file that could not be opened or
// locked (-1). Only a lock held elsewhere (0 from INSTANCE_trylock) leads to the raise request and
// the exit.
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
