// The file a tagged data pack is loaded through.
//
// A handler opens one file (or wraps one block of memory), reads it from a
// running position and, when the source can be viewed in place, gives the
// address of that view.  Open modes: bit 0 read, bit 3 ask for a mapped
// (read-only) view; 9 = read with a view, 8 = view only, 1 = plain read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class UFileHandler {
 public:
  UFileHandler();
  // Closes the file when open.
  virtual ~UFileHandler();
  virtual void Idle() {}

  UFileHandler(const UFileHandler&) = delete;
  UFileHandler& operator=(const UFileHandler&) = delete;

  // Opens a data file through the data paths (installation folder, then
  // CD; archive entries "archive|entry" too).  The handler only reads: the
  // file is always opened read-only, and bit 3 asks for a (read-only) view.
  // Sets the file system up (defaults) when nothing has yet.
  bool Open(const char* name, uint32_t mode);
  // Opens a block of memory as the source.  `mapped` makes the block itself
  // the view (the caller keeps it alive while the handler is open);
  // otherwise it can only be read.
  bool OpenMemory(const void* data, size_t size, bool mapped);
  // Reads up to `length` bytes from the read position and advances it;
  // returns the bytes read (0 at the end or on failure).
  size_t Read(void* buffer, size_t length);
  size_t Size() const;
  void Close();
  // The address of the source's in-place view, or null.
  const uint8_t* MappedBase() const;

  bool IsOpen() const { return open_; }
  uint32_t Priority() const { return priority_; }
  void SetPriority(uint32_t p) { priority_ = p; }

 private:
  std::recursive_mutex lock_;
  uint32_t priority_ = 100;
  int32_t file_ = 0;                 // file-system handle of a file source
  const uint8_t* memory_ = nullptr;  // memory source
  const uint8_t* view_ = nullptr;    // in-place view (the file's or memory)
  size_t size_ = 0;
  size_t read_pos_ = 0;
  bool open_ = false;
  uint8_t read_mode_ = 0;
};
