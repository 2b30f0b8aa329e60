/*
 * Moves whole lengths through a descriptor by repeating system calls, and lets only regular files
 * through as data files. Reads and writes share one loop, which is handed a lambda making a single
 * call; the sign of the offset picks the positioned or the plain form. The file checks look at the
 * type that stat or fstat reports and warn through one common helper.
 */
#include "kiln/pc/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kiln/cmn/error.h"

namespace {

// One call moves at most this much (read(2) caps a call at about 2 GiB).
constexpr int64_t kMaxCall = INT_MAX;

// Returns the bytes moved before any failure, so a caller can get a partial count together with an
// error.
template <typename Call>
int64_t TransferAll(int64_t length, int64_t offset, int* error, Call call) {
  int64_t done = 0;
  int failure = 0;
  while (done < length) {
    const int64_t piece = length - done < kMaxCall ? length - done : kMaxCall;
    // A negative offset is passed on as -1, not summed: -5 with 10 bytes done would give 5 and
    // turn into a position.
    const ssize_t n = call(done, static_cast<size_t>(piece), offset < 0 ? -1 : offset + done);
    if (n < 0) {
      // Nothing was moved, so the same piece is asked for again.
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;  // end of file (reads); a write that moves nothing
    done += n;
  }
  if (error) *error = failure;
  return done;
}

}  // namespace

int64_t POSIXIO_readall(int fd, void* buffer, int64_t length, int64_t offset, int* error) {
  auto* out = static_cast<char*>(buffer);
  return TransferAll(length, offset, error, [&](int64_t done, size_t n, int64_t at) {
    return at < 0 ? ::read(fd, out + done, n) : ::pread(fd, out + done, n, static_cast<off_t>(at));
  });
}

int64_t POSIXIO_writeall(int fd, const void* buffer, int64_t length, int64_t offset, int* error) {
  const auto* in = static_cast<const char*>(buffer);
  return TransferAll(length, offset, error, [&](int64_t done, size_t n, int64_t at) {
    return at < 0 ? ::write(fd, in + done, n) : ::pwrite(fd, in + done, n, static_cast<off_t>(at));
  });
}

namespace {

void warn_not_regular(const char* who, const char* path) {
  KILN_WARNING("%s - %s is not a regular file; it counts as missing", who ? who : "POSIXIO_regularfile", path);
}

}  // namespace

bool POSIXIO_regularfile(const char* who, const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  warn_not_regular(who, path);
  return false;
}

std::FILE* POSIXIO_fopenread(const char* who, const char* path) {
  if (!path) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Asked again to tell a file of the wrong kind, which is warned about, from a failing fstat,
    // which is not.
    const bool other = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (other) warn_not_regular(who, path);
    // Set last, since close and the warning may change errno.
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}
