/*
 * Loads a pack, checks it and holds it until it is released. Load and LoadFromMemory wrap their
 * source in a UFileHandler and hand it to LoadFromHandler, which either keeps the handler and uses
 * its view or reads the bytes into pages of its own and drops the handler. The members are filled
 * in only after UData_Validate succeeds, so a failed load leaves nothing held. A set handler_
 * marks a view, a nonzero alloc_size_ marks own pages, and Release and Lock choose by these.
 */
#include "support/utility/udata_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "kiln/cmn/error.h"

namespace {

size_t page_size() {
  long p = ::sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<size_t>(p) : 4096;
}

size_t round_pages(size_t n) {
  size_t p = page_size();
  // Rounds up: with 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, so 8192.
  return (n + p - 1) / p * p;
}

// Reserved and committed read-write pages, or null.
uint8_t* pages_alloc(size_t bytes) {
  void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
}

void pages_free(uint8_t* p, size_t bytes) {
  if (p) ::munmap(p, bytes);
}

// The unpacked size of a packed source, or -1 when the source is not a
// packed file.  Packed packs are recognised once the packed-file module is
// linked in; until then every source is taken as it is.
int64_t packed_size(const uint8_t*, size_t) { return -1; }

}  // namespace

UDataFile::~UDataFile() { Release(); }

void UDataFile::Release() {
  // The bytes of a view are not ours to unmap; dropping the handler closes its source.
  if (handler_) {
    handler_.reset();
  } else if (base_ && alloc_size_) {
    pages_free(base_, alloc_size_);
  }
  base_ = nullptr;
  size_ = 0;
  alloc_size_ = 0;
}

int UDataFile::Unload() {
  if (!base_ && !handler_) return 0;
  Release();
  return 1;
}

const uint8_t* UDataFile::Lock() {
  if (!locked_ && !handler_ && alloc_size_ > 0 && base_) {
    size_t bytes = alloc_size_ / page_size() * page_size();
    if (bytes) ::mprotect(base_, bytes, PROT_READ);
    locked_ = 1;
  }
  return base_;
}

bool UDataFile::Load(const char* name, bool map_only) {
  Release();
  auto h = std::make_unique<UFileHandler>();
  // Both modes ask for a view; when there is none, map_only makes LoadFromHandler give up instead
  // of reading a copy.
  if (!h->Open(name, map_only ? 8 : 9)) return false;
  return LoadFromHandler(std::move(h), map_only, name);
}

bool UDataFile::LoadFromMemory(const void* data, size_t size, bool in_place) {
  Release();
  auto h = std::make_unique<UFileHandler>();
  if (!h->OpenMemory(data, size, in_place)) return false;
  return LoadFromHandler(std::move(h), false, "memory");
}

bool UDataFile::LoadFromHandler(std::unique_ptr<UFileHandler> h, bool map_only,
                                const char* name) {
  Release();
  if (!name) name = "";
  if (!h || !h->IsOpen()) {
    KILN_ERROR("UDataFile::Load - %s is not open\n", name);
    return false;
  }
  size_t size = h->Size();
  if (size == 0) {
    KILN_ERROR("UDataFile::Load - %s is empty\n", name);
    return false;
  }
  if (size > 0xFFFFFFFFu) {
    KILN_ERROR("UDataFile::Load - %s is too large (%zu bytes)\n", name, size);
    return false;
  }
  const uint8_t* source = h->MappedBase();
  uint8_t* pages = nullptr;
  size_t pages_size = 0;
  if (!source) {
    if (map_only) {
      KILN_ERROR("UDataFile::Load - %s cannot be mapped\n", name);
      return false;
    }
    pages_size = round_pages(size);
    pages = pages_alloc(pages_size);
    if (!pages) {
      KILN_ERROR("UDataFile::Load - no memory for %s (%zu bytes)\n", name,
                 size);
      return false;
    }
    size_t got = h->Read(pages, size);
    h.reset();
    if (got == 0) {
      pages_free(pages, pages_size);
      KILN_ERROR("UDataFile::Load - unable to read %s\n", name);
      return false;
    }
    // A short read is accepted: size shrinks to the bytes that arrived and validation sees only
    // those, while pages_size keeps the full length for unmapping.
    size = got;
    source = pages;
  }

  if (int64_t unpacked = packed_size(source, size); unpacked >= 0) {
    // Packed packs arrive with the packed-file module.
    if (pages) pages_free(pages, pages_size);
    KILN_ERROR("UDataFile::Load - %s is packed (%lld bytes), which this build "
               "cannot unpack\n",
               name, static_cast<long long>(unpacked));
    return false;
  }

  if (!UData_Validate(source, size)) {
    if (pages) pages_free(pages, pages_size);
    KILN_ERROR("UDataFile::Load - %s is not a valid pack\n", name);
    return false;
  }
  // Keeping the handler keeps the view valid; for own pages h is already gone and handler_ must
  // stay null, or Release would not unmap them.
  handler_ = pages ? nullptr : std::move(h);
  base_ = const_cast<uint8_t*>(source);
  size_ = static_cast<uint32_t>(size);
  alloc_size_ = static_cast<uint32_t>(pages_size);
  return true;
}
