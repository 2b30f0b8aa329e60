/*
 * Gives one way to read from a file or a block of memory. Open and OpenMemory first close whatever
 * was open, then set the size, the read position and, when asked, the view; Read copies from
 * memory or the view when there is one and otherwise goes through FILE_read. Open, OpenMemory,
 * Read and Close hold lock_, which must be recursive because both openers call Close while holding
 * it.
 */
#include "support/utility/ufilehandler.h"

#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/pc/datapath.h"

UFileHandler::UFileHandler() = default;

UFileHandler::~UFileHandler() { Close(); }

bool UFileHandler::Open(const char* name, uint32_t mode) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Close();
  if (!name || !*name) {
    KILN_ERROR("UFileHandler::Open - no file name\n");
    return false;
  }
  // Tools and tests load packs without the program's start-up: the file
  // system is set up with its defaults on first use.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  int32_t file = 0;
  const int32_t fsmode = FILEMODE_READ | ((mode & 8) ? FILEMODE_MAP : 0);
  if (!DataPath_OpenFile(name, fsmode, static_cast<int32_t>(priority_), &file) || !file) {
    KILN_ERROR("UFileHandler::Open - unable to open file %s\n", name);
    return false;
  }
  const int64_t size = FILE_handlesize(file, static_cast<int32_t>(priority_));
  if (size < 0) {
    // file_ is not set yet, so Close could not reach this handle; it has to be closed here.
    FILE_close(file, static_cast<int32_t>(priority_));
    return false;
  }
  file_ = file;
  size_ = static_cast<size_t>(size);
  read_pos_ = 0;
  read_mode_ = mode & 1;
  open_ = true;
  if (mode & 8) view_ = FILE_handleaddress(file);
  return true;
}

bool UFileHandler::OpenMemory(const void* data, size_t size, bool mapped) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Close();
  // Null with size 0 passes and gives an open, empty source.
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
  // The check above keeps this subtraction from wrapping: with size_ 100 and read_pos_ 90, a
  // request for 64 gives 10.
  size_t n = length < size_ - read_pos_ ? length : size_ - read_pos_;
  if (memory_ || view_) {
    const uint8_t* src = memory_ ? memory_ : view_;
    std::memcpy(buffer, src + read_pos_, n);
  } else {
    int64_t got = FILE_read(file_, static_cast<int64_t>(read_pos_), buffer,
                            static_cast<int64_t>(n), static_cast<int32_t>(priority_));
    // A failed read counts as 0 bytes, so the position stays put.
    n = got > 0 ? static_cast<size_t>(got) : 0;
  }
  read_pos_ += n;
  return n;
}

size_t UFileHandler::Size() const { return open_ ? size_ : 0; }

void UFileHandler::Close() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_) FILE_close(file_, static_cast<int32_t>(priority_));
  file_ = 0;
  view_ = nullptr;
  memory_ = nullptr;
  size_ = 0;
  read_pos_ = 0;
  open_ = false;
}

const uint8_t* UFileHandler::MappedBase() const { return open_ ? view_ : nullptr; }
