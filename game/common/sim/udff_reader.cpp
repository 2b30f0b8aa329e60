/*
 * Opens a byte source, hands out 32-bit words and byte runs from a moving cursor, and releases it.
 * Opening fixes the end; each read checks the bytes left before touching memory and then moves the
 * cursor. A short read uses up whatever is left, so later reads of nonzero length fail too, and
 * one look at the overrun flag covers a whole record.
 */
#include "game/common/sim/udff_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "game/common/sim/car_data.h"
#include "kiln/cmn/error.h"

UdffReader* Udff_Opena(const char* name, const void* block, size_t blockSize,
                       int32_t reportErrors) {
  UdffReader* h = new (std::nothrow) UdffReader{};
  if (!h) {
    if (reportErrors) KILN_ERROR("Udff_Opena - not enough memory\n");
    return nullptr;
  }
  if (name && !block) {
    std::vector<uint8_t> bytes;
    if (!CarData_LoadFile(kCarDataAIFiles, name, &bytes, false)) {
      delete h;
      return nullptr;
    }
    // malloc(0) may return null, which would pass for a lack of memory, so an empty file still
    // gets one byte; end stays equal to the cursor.
    h->ownedData = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!h->ownedData) {
      delete h;
      if (reportErrors) KILN_ERROR("Udff_Opena - not enough memory\n");
      return nullptr;
    }
    if (!bytes.empty()) memcpy(h->ownedData, bytes.data(), bytes.size());
    h->wrapsBlock = 0;
    h->cursor = h->ownedData;
    h->end = h->ownedData + bytes.size();
    return h;
  }
  if (block && !name) {
    h->wrapsBlock = 1;
    h->cursor = static_cast<const uint8_t*>(block);
    h->end = h->cursor + blockSize;
    return h;
  }
  delete h;
  if (reportErrors) KILN_ERROR("Udff_Opena - bad usage\n");
  return nullptr;
}

int32_t Udff_Close(UdffReader* h) {
  if (!h) return 0;
  if (h->wrapsBlock == 0 && h->ownedData) free(h->ownedData);
  delete h;
  return 1;
}

size_t Udff_Remaining(const UdffReader* h) {
  return h ? static_cast<size_t>(h->end - h->cursor) : 0;
}

int32_t Udff_ReadInt(UdffReader* h) {
  if (!h) return 0;
  if (Udff_Remaining(h) < 4) {
    h->cursor = h->end;
    h->overrun = 1;
    return 0;
  }
  const uint8_t* p = h->cursor;
  // Built by shifts, so host byte order does not matter: bytes 01 02 00 00 give 0x0201, which is
  // 513.
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  h->cursor += 4;
  return static_cast<int32_t>(v);
}

void Udff_ReadBytes(UdffReader* h, void* destination, size_t length) {
  if (!h || length == 0) return;
  if (Udff_Remaining(h) < length) {
    h->cursor = h->end;
    h->overrun = 1;
    return;
  }
  memcpy(destination, h->cursor, length);
  h->cursor += length;
}
