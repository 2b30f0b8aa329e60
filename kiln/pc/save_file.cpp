#include "kiln/pc/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file_platform.h"
#include "kiln/pc/posix_io.h"

namespace {

// Temporary names tried before the save gives up: "<name>.tmp", then
// "<name>.tmp1" .. "<name>.tmp99".
constexpr int kTemporaryNames = 100;

std::atomic<SaveFileRenameCheck> gRenameCheck{nullptr};

std::mutex gFailureLock;
SaveFileFailure gFailure;  // under gFailureLock
// The files whose failure was kept and that have not been saved since:
// a file that keeps failing is told once (its warnings fold by themselves).
std::set<std::string> gKept;  // under gFailureLock

// Closes a descriptor once, keeping the errno of an earlier failure.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

bool Fail(int* error, int code) {
  if (error) *error = code;
  return false;
}

}  // namespace

bool SAVEFILE_writequiet(const std::string& path, const void* bytes, int64_t length, int* error) {
  if (error) *error = 0;
  if (length < 0 || (length > 0 && !bytes)) return Fail(error, EINVAL);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Fail(error, EISDIR);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Every step below names files relative to this descriptor, so the folder
  // cannot change under the save.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return Fail(error, errno);

  std::string temp;
  int fd = -1;
  for (int i = 0; i < kTemporaryNames && fd < 0; ++i) {
    temp = name + ".tmp" + (i ? std::to_string(i) : std::string());
    fd = ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(error, errno);
  }
  if (fd < 0) return Fail(error, EEXIST);

  Descriptor file(fd);
  // The saved file keeps the mode of the one it replaces (a profile kept
  // private stays private); a new file has 0666 less the umask.  Only a
  // regular file at the name itself counts: a link there is not followed.
  struct stat old {};
  if (::fstatat(dir.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    ::fchmod(file.fd, old.st_mode & 0777);
  int code = 0;
  if (POSIXIO_writeall(file.fd, bytes, length, -1, &code) != length) {
    if (code == 0) code = ENOSPC;
  } else if (::fdatasync(file.fd) != 0 && errno != EINVAL && errno != EROFS) {
    code = errno;
  }
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (code == 0 && closed != 0) code = errno;
  const SaveFileRenameCheck check = gRenameCheck.load();
  if (code == 0 && check && !check(folder + "/" + temp)) code = EIO;
  if (code == 0 && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) code = errno;
  if (code != 0) {
    // The file this call made: unlinkat never follows a link nor removes
    // a folder.
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return Fail(error, code);
  }
  ::fsync(dir.fd);  // the rename itself on disk; a folder that cannot is no failure
  return true;
}

FILE* SAVEFILE_opentemporary(const std::string& path, std::string* temporary, mode_t mode) {
  int fd = -1;
  std::string temp;
  for (int i = 0; i < kTemporaryNames && fd < 0; ++i) {
    temp = path + ".tmp" + (i ? std::to_string(i) : std::string());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) {
    errno = EEXIST;
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = code;
    return nullptr;
  }
  if (temporary) *temporary = temp;
  return f;
}

bool SAVEFILE_puttemporary(const std::string& temporary, const std::string& path, bool keep) {
  if (keep && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

FILE* SAVEFILE_opennew(const std::string& path, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w");
  if (!f) ::close(fd);
  return f;
}

void SAVEFILE_setrenamecheck(SaveFileRenameCheck check) { gRenameCheck.store(check); }

bool SAVEFILE_write(const char* who, const std::string& path, const void* bytes, int64_t length) {
  int code = 0;
  if (SAVEFILE_writequiet(path, bytes, length, &code)) {
    std::lock_guard<std::mutex> hold(gFailureLock);
    gKept.erase(path);
    return true;
  }
  const char* reason = std::strerror(code);
  KILN_WARNING("%s - cannot save %s (%s); the file as it was is kept", who ? who : "SAVEFILE_write", path.c_str(),
               reason);
  std::lock_guard<std::mutex> hold(gFailureLock);
  if (!gKept.insert(path).second) return false;
  if (gFailure.count++ == 0) {
    const size_t slash = path.rfind('/');
    gFailure.file = slash == std::string::npos ? path : path.substr(slash + 1);
    gFailure.reason = reason;
  }
  return false;
}

bool SAVEFILE_takefailure(SaveFileFailure* out) {
  std::lock_guard<std::mutex> hold(gFailureLock);
  if (gFailure.count == 0) return false;
  *out = gFailure;
  gFailure = SaveFileFailure{};
  return true;
}

std::string SAVEFILE_message(const SaveFileFailure& failure) {
  std::string text = "The file " + failure.file + " could not be saved (" + failure.reason + ").";
  if (failure.count > 1) text += " Other files could not be saved either.";
  return text + " Files saved before are kept as they were.";
}

int32_t filesave(const char* who, const char* path, const void* buffer, int64_t length) {
  if (!path) return 0;
  return (who ? SAVEFILE_write(who, path, buffer, length) : SAVEFILE_writequiet(path, buffer, length, nullptr)) ? 1
                                                                                                                  : 0;
}
