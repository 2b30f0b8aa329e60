/*
 * Checks the five-byte header of a packed block and hands the block to the decoder its type byte
 * picks. PACK_unpack goes through PACK_ispacked, which reads the fields with PACK_readheader, so a
 * short block or a foreign marker is turned away with 0 before a decoder runs. The size functions
 * share that header read, and no state is kept between calls.
 */
#include "kiln/cmn/pack.h"

#include "kiln/cmn/pack_internal.h"

using pack_detail::be24;

bool PACK_readheader(const void* block, size_t size, PackHeader* header) {
  if (!block || size < 5) return false;
  const uint8_t* p = static_cast<const uint8_t*>(block);
  if (header) {
    header->type = p[0];
    header->marker = p[1];
    header->size = be24(p + 2);
  }
  return true;
}

bool PACK_ispacked(const void* block, size_t size) {
  PackHeader h;
  if (!PACK_readheader(block, size, &h)) return false;
  if (h.marker != PACK_MARKER && h.marker != PACK_MARKER_ALT) return false;
  // Clearing bit 0 joins each even type with its odd neighbour: 0x11 is tested as 0x10 and 0x47 as
  // 0x46.
  switch (h.type & 0xFE) {
    case 0x10: case 0x18: case 0x30: case 0x32: case 0x34: case 0x46:
      return true;
    default:
      return false;
  }
}

uint32_t PACK_unpackedsize(const void* block, size_t size) {
  return PACK_ispacked(block, size) ? PACK_rawsize(block, size) : 0;
}

uint32_t PACK_rawsize(const void* block, size_t size) {
  PackHeader h;
  return PACK_readheader(block, size, &h) ? h.size : 0;
}

uint32_t PACK_unpack(const void* block, size_t size, void* out, size_t capacity) {
  if (!PACK_ispacked(block, size)) return 0;
  switch (static_cast<const uint8_t*>(block)[0] & 0xFE) {
    case 0x10: return PACK_decodelz(block, size, out, capacity);
    case 0x18: return PACK_decodeblocks(block, size, out, capacity);
    case 0x30: case 0x32: case 0x34: return PACK_decodehuffman(block, size, out, capacity);
    case 0x46: return PACK_decodepairs(block, size, out, capacity);
  }
  return 0;
}

uint32_t PACK_unpackdata(const void* block, size_t size, void* out, size_t capacity) {
  return PACK_unpack(block, size, out, capacity);
}
