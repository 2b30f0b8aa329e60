/*
 * Makes writes fail for real by altering thread or process state in constructors and putting it
 * back in destructors. ReadOnlyFolder combines a folder mode with dropped capabilities, and
 * FullDisk a file size limit with an ignored signal. ProgramWithoutModeOverrides changes nothing
 * here and only builds a command prefix.
 */
#include "tests/common/denied_writes.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

namespace {

// All three capability numbers are below 32, so their bits sit in data[0].
constexpr uint32_t kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool CapGet(__user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}
bool CapSet(const __user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::permissions(folder_, std::filesystem::perms(0555));
  __user_cap_data_struct data[2] = {};
  static_assert(sizeof data == sizeof saved_);
  if (!CapGet(data) || (data[0].effective & kOverrides) == 0) return;
  std::memcpy(saved_, data, sizeof data);
  // Only the effective bits go; the permitted ones stay, which lets the destructor raise them
  // again.
  data[0].effective &= ~kOverrides;
  dropped_ = CapSet(data);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (dropped_) {
    __user_cap_data_struct data[2];
    std::memcpy(data, saved_, sizeof data);
    // Restored before the mode, since changing a folder owned by another user needs CAP_FOWNER.
    CapSet(data);
  }
  std::error_code ec;
  std::filesystem::permissions(folder_, std::filesystem::perms(0755), ec);
}

bool ProgramWithoutModeOverrides(std::string* prefix) {
  prefix->clear();
  if (::geteuid() != 0) return true;
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    const std::string setpriv = std::string(dir) + "setpriv";
    if (::access(setpriv.c_str(), X_OK) == 0) {
      *prefix = setpriv + " --bounding-set=-dac_override,-dac_read_search,-fowner -- ";
      return true;
    }
  }
  return false;
}

FullDisk::FullDisk(int64_t bytes) {
  handler_ = ::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  struct rlimit limit = saved_;
  // Only the soft limit drops, so the destructor can raise it again without privilege.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::signal(SIGXFSZ, handler_);
}

}  // namespace testing_support
