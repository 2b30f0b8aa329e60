// The holder of one loaded tagged data pack.
//
// A pack comes from a source (a file, or a block of memory) that is either
// viewed in place (a mapped file, or memory the caller keeps alive) or read
// into page memory of our own.  Every load ends in UData_Validate, so a pack
// that is held has been checked whole and can be walked without further
// bounds checks.
//
//   UDataFile pack;
//   if (pack.LoadFromMemory(bytes.data(), bytes.size())) {
//     const UDataEntry* root = pack.Root();
//     ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/utility/udata.h"
#include "support/utility/ufilehandler.h"

class UDataFile {
 public:
  UDataFile() = default;
  ~UDataFile();
  UDataFile(const UDataFile&) = delete;
  UDataFile& operator=(const UDataFile&) = delete;

  // Loads a pack file; `map_only` refuses anything that cannot be viewed in
  // place.
  bool Load(const char* name, bool map_only);
  // Loads a pack from memory.  `in_place` uses the caller's bytes as they
  // are (they must outlive the pack); otherwise they are copied into page
  // memory of the pack's own.
  bool LoadFromMemory(const void* data, size_t size, bool in_place = false);
  // The common path of every load: takes an opened handler (and ownership
  // of it) and loads from it.
  bool LoadFromHandler(std::unique_ptr<UFileHandler> handler, bool map_only,
                       const char* name);

  // Makes pages of our own read-only (once) and returns the base.  Packs
  // viewed in place are returned as they are.
  const uint8_t* Lock();
  // Releases the pack; returns 1 when one was held, else 0.
  int Unload();
  // Releases whatever is held.
  void Release();

  const uint8_t* Base() const { return base_; }
  uint32_t Size() const { return size_; }
  uint32_t AllocationSize() const { return alloc_size_; }
  bool Locked() const { return locked_ != 0; }
  bool Mapped() const { return handler_ != nullptr; }
  const UDataEntry* Root() const {
    return base_ ? UDataEntry::FromMemory(base_) : nullptr;
  }

 private:
  std::unique_ptr<UFileHandler> handler_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t alloc_size_ = 0;
  uint8_t locked_ = 0;
};
