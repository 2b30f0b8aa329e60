// Test support: folders the program may not write to, and a disk that
// fills, made for real on the running system.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

// While it lives, the folder's mode is 0555 and writes into it are refused
// on the calling thread, even when the tests run as root: root's file-mode
// overrides (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) leave this
// thread's effective set until the object goes.  Capabilities are per
// thread, so other threads keep theirs.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::filesystem::path folder_;
  bool dropped_ = false;
  uint32_t saved_[6] = {};
};

// The shell words that start a program (run_program's argument text) so
// that the mode of a folder binds it even when the tests run as root (its
// bounding set loses the overrides named above); "" when the tests do not
// run as root.  False when that cannot be done here (no setpriv).
bool ProgramWithoutModeOverrides(std::string* prefix);

// While it lives, no file of this process may grow past `bytes` (the file
// size limit, with SIGXFSZ ignored so a write past it fails with EFBIG as
// a full disk fails with ENOSPC).  Process-wide: only a test that writes
// nothing else meanwhile uses it.
class FullDisk {
 public:
  explicit FullDisk(int64_t bytes);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  struct rlimit saved_ {};
  void (*handler_)(int) = nullptr;
};

}  // namespace testing_support
