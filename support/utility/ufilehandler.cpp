#include "support/utility/ufilehandler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kiln/cmn/error.h"

UFileHandler::UFileHandler() = default;

UFileHandler::~UFileHandler() { Close(); }

bool UFileHandler::Open(const char* name, uint32_t mode) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Close();
  if (!name || !*name) {
    KILN_ERROR("UFileHandler::Open - no file name\n");
    return false;
  }
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    KILN_ERROR("UFileHandler::Open - unable to open file %s: %s\n", name,
               std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    KILN_ERROR("UFileHandler::Open - %s is not a regular file\n", name);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<size_t>(st.st_size);
  read_pos_ = 0;
  read_mode_ = mode & 1;
  open_ = true;
  if ((mode & 8) && size_ > 0) {
    // Packs are only read: the view is mapped read-only.
    void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m != MAP_FAILED) {
      mapping_ = m;
      view_ = static_cast<const uint8_t*>(m);
    }
  }
  return true;
}

bool UFileHandler::OpenMemory(const void* data, size_t size, bool mapped) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Close();
  if (!data && size) {
    KILN_ERROR("UFileHandler::OpenMemory - no data for %zu bytes\n", size);
    return false;
  }
  memory_ = static_cast<const uint8_t*>(data);
  size_ = size;
  read_pos_ = 0;
  read_mode_ = 1;
  open_ = true;
  if (mapped) view_ = memory_;
  return true;
}

size_t UFileHandler::Read(void* buffer, size_t length) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_ || read_pos_ >= size_) return 0;
  size_t n = length < size_ - read_pos_ ? length : size_ - read_pos_;
  if (memory_ || view_) {
    const uint8_t* src = memory_ ? memory_ : view_;
    std::memcpy(buffer, src + read_pos_, n);
  } else {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, n - done,
                          static_cast<off_t>(read_pos_ + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    n = done;
  }
  read_pos_ += n;
  return n;
}

size_t UFileHandler::Size() const { return open_ ? size_ : 0; }

void UFileHandler::Close() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (mapping_) ::munmap(mapping_, size_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mapping_ = nullptr;
  view_ = nullptr;
  memory_ = nullptr;
  size_ = 0;
  read_pos_ = 0;
  open_ = false;
}

const uint8_t* UFileHandler::MappedBase() const { return open_ ? view_ : nullptr; }
