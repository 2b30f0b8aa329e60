#include "support/utility/udata_file.h"

#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/synctask.h"

namespace {

// Reads a byte of every page of a packed source before it is unpacked, so a
// mapped file is brought in ahead of the unpacker: at each page boundary one
// byte of that page and of up to 31 pages before it, with the task list run
// on every 16th boundary (the first included).
void touch_pages(const uint8_t* source, size_t size) {
  const size_t page = MEM_pagesize();
  if (size < page) return;
  volatile uint8_t sink = 0;
  size_t boundary = 0;
  for (size_t at = page; at < size; at += page, ++boundary) {
    if (boundary % 16 == 0) SYNCTASK_run(0);
    for (size_t back = 0; back < 32 && back * page <= at; ++back)
      sink = sink + source[at - back * page];
  }
  (void)sink;
}

}  // namespace

UDataFile::~UDataFile() { Release(); }

void UDataFile::Release() {
  if (handler_) {
    handler_.reset();
  } else if (base_ && alloc_size_) {
    MEM_pagefree(base_);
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
    MEM_protect(base_, alloc_size_, 1);
    locked_ = 1;
  }
  return base_;
}

bool UDataFile::Load(const char* name, bool map_only) {
  Release();
  auto h = std::make_unique<UFileHandler>();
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
    pages_size = size;
    pages = static_cast<uint8_t*>(MEM_pagealloc(&pages_size));
    if (!pages) {
      KILN_ERROR("UDataFile::Load - no memory for %s (%zu bytes)\n", name,
                 size);
      return false;
    }
    size_t got = h->Read(pages, size);
    h.reset();
    if (got == 0) {
      MEM_pagefree(pages);
      KILN_ERROR("UDataFile::Load - unable to read %s\n", name);
      return false;
    }
    size = got;
    source = pages;
  }

  if (uint32_t unpacked = PACK_unpackedsize(source, size); unpacked != 0) {
    if (map_only) {
      KILN_ERROR("UDataFile::Load - %s is packed and cannot be used mapped\n",
                 name);
      return false;
    }
    size_t out_size = size_t{unpacked} + 4;
    uint8_t* out = static_cast<uint8_t*>(MEM_pagealloc(&out_size));
    if (!out) {
      if (pages) MEM_pagefree(pages);
      KILN_ERROR("UDataFile::Load - no memory to unpack %s (%u bytes)\n", name,
                 unpacked);
      return false;
    }
    touch_pages(source, size);
    uint32_t got = PACK_unpack(source, size, out, unpacked);
    // The packed source goes: the mapping with its handler, or our pages.
    h.reset();
    if (pages) MEM_pagefree(pages);
    if (got == 0) {
      MEM_pagefree(out);
      KILN_ERROR("UDataFile::Load - unable to unpack %s\n", name);
      return false;
    }
    pages = out;
    pages_size = out_size;
    source = out;
    size = unpacked;
  }

  if (!UData_Validate(source, size)) {
    if (pages) MEM_pagefree(pages);
    KILN_ERROR("UDataFile::Load - %s is not a valid pack\n", name);
    return false;
  }
  handler_ = pages ? nullptr : std::move(h);
  base_ = const_cast<uint8_t*>(source);
  size_ = static_cast<uint32_t>(size);
  alloc_size_ = static_cast<uint32_t>(pages_size);
  return true;
}
