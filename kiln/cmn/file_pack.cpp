/*
 * Loads a whole file, unpacks it when PACK_unpackedsize gives a size above zero, and hands back
 * the raw bytes otherwise. The quiet calls do the work, and the reporting forms wrap them or
 * repeat the same steps with an error message. Blocks returned to the caller come from the memory
 * pool; the calls that fill a caller's buffer free their temporary blocks before returning.
 */
#include "kiln/cmn/file_pack.h"

#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pack.h"

uint32_t FILE_unpacksizequiet(const char* name) {
  uint8_t head[128];
  // At most the first 128 bytes are read, and a shorter file passes on just the bytes it has.
  int64_t got = FILE_loadatquiet(name, head, sizeof head);
  if (got <= 0) return 0;
  return PACK_unpackedsize(head, static_cast<size_t>(got));
}

uint32_t FILE_unpacksize(const char* name) {
  uint8_t head[128];
  int64_t got = FILE_loadatquiet(name, head, sizeof head);
  if (got <= 0) {
    KILN_ERROR("FILE_unpacksize - unable to open file %s\n", name ? name : "(null)");
    return 0;
  }
  return PACK_unpackedsize(head, static_cast<size_t>(got));
}

void* FILE_loadpackquiet(const char* name, uint32_t memflags) {
  void* block = FILE_loadquiet(name, memflags);
  if (!block) return nullptr;
  const int64_t length = MEM_size(block);
  const uint32_t n = length > 0 ? PACK_unpackedsize(block, static_cast<size_t>(length)) : 0;
  if (length <= 0 || n == 0) return block;
  // The packed data moves to the other end of the pool, so that the result
  // can take the place of the loaded file.
  void* copy = MEM_alloc(name, length, memflags ^ MEM_TOP);
  // The loaded block is released on this path too, so a failed call leaves nothing for the caller
  // to free.
  if (!copy) {
    MEM_free(block);
    return nullptr;
  }
  std::memcpy(copy, block, static_cast<size_t>(length));
  // Freed before the result is allocated, so that its space is available for it.
  MEM_free(block);
  void* result = MEM_alloc(name, n, memflags);
  if (result && PACK_unpack(copy, static_cast<size_t>(length), result, n) == 0) {
    MEM_free(result);
    result = nullptr;
  }
  MEM_free(copy);
  return result;
}

void* FILE_loadpack(const char* name, uint32_t memflags) {
  void* r = FILE_loadpackquiet(name, memflags);
  if (!r) KILN_ERROR("FILE_loadpack - unable to unpack file %s\n", name ? name : "(null)");
  return r;
}

void* FILE_loadpackfile(const char* name, uint32_t memflags) {
  return FILE_loadpack(name, memflags);
}

int64_t FILE_loadpackatquiet(const char* name, void* buffer, int64_t maximum) {
  if (!buffer) return 0;
  void* block = FILE_loadquiet(name, MEM_TOP);
  if (!block) return 0;
  const int64_t length = MEM_size(block);
  int64_t n = length > 0 ? PACK_unpackedsize(block, static_cast<size_t>(length)) : 0;
  if (n <= 0) {
    n = length;
  } else {
    void* unpacked = MEM_alloc(name, n, MEM_TOP);
    if (!unpacked || PACK_unpack(block, static_cast<size_t>(length), unpacked,
                                 static_cast<size_t>(n)) == 0) {
      if (unpacked) MEM_free(unpacked);
      MEM_free(block);
      return 0;
    }
    MEM_free(block);
    block = unpacked;
  }
  // The limit applies after unpacking: with n = 1000 and maximum = 300 all 1000 bytes are unpacked
  // and 300 copied.
  if (maximum > 0 && maximum < n) n = maximum;
  if (n > 0) std::memcpy(buffer, block, static_cast<size_t>(n));
  MEM_free(block);
  return n;
}

int64_t FILE_loadpackat(const char* name, void* buffer, int64_t maximum) {
  int64_t r = FILE_loadpackatquiet(name, buffer, maximum);
  if (r == 0) KILN_ERROR("FILE_loadpackat - unable to unpack file %s\n", name ? name : "(null)");
  return r;
}

void* FILE_loadpackinto(const char* name, void* buffer) {
  return FILE_loadpackat(name, buffer, 0) ? buffer : nullptr;
}

void* FILE_loadpackintoquiet(const char* name, void* buffer) {
  return FILE_loadpackatquiet(name, buffer, 0) ? buffer : nullptr;
}
