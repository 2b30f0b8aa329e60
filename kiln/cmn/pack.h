// Packed blocks: a 5-byte header naming a compression method and the
// unpacked size, then the compressed data.
//
//   byte 0     type: 0x10/0x11 LZ, 0x18/0x19 DXT1 blocks, 0x30-0x35 Huffman,
//              0x46/0x47 byte pairs
//   byte 1     marker: 0xFB or 0x32
//   bytes 2-4  unpacked size, big-endian
//
// Some odd types carry a second 24-bit size at bytes 5-7 and start their
// data three bytes later; their decoders return that second field.
//
// Every decoder takes the input's length and the output's capacity.  It
// writes at most min(capacity, unpacked size) bytes, never reads past the
// input, and returns the size field it read (nonzero) on success.  It returns
// 0 silently for a block of another type, and 0 with a reported error for a
// corrupt or truncated stream (a match reaching before the output's start,
// output past the size, input past its end, a code table that never fills,
// byte pairs nested past any valid depth).  When a valid stream ends before
// the size is reached the rest of the output is zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

struct PackHeader {
  uint8_t type = 0;
  uint8_t marker = 0;
  uint32_t size = 0;  // bytes 2-4
};

enum : uint8_t {
  PACK_TYPE_LZ = 0x10,
  PACK_TYPE_LZ2 = 0x11,
  PACK_TYPE_BLOCKS = 0x18,
  PACK_TYPE_BLOCKS2 = 0x19,
  PACK_TYPE_HUFFMAN = 0x30,
  PACK_TYPE_HUFFMAN_DELTA = 0x32,
  PACK_TYPE_HUFFMAN_DELTA2 = 0x34,
  PACK_TYPE_PAIRS = 0x46,
  PACK_TYPE_PAIRS2 = 0x47,
  PACK_MARKER = 0xFB,
  PACK_MARKER_ALT = 0x32,
};

// Reads the header fields (no check of their values); false when the block
// is shorter than 5 bytes.
bool PACK_readheader(const void* block, size_t size, PackHeader* header);
// True when the first two bytes name a packed block.
bool PACK_ispacked(const void* block, size_t size);
// The unpacked size, 0 when the block is not packed.
uint32_t PACK_unpackedsize(const void* block, size_t size);
// Bytes 2-4 without checking the header (0 when shorter than 5 bytes).
uint32_t PACK_rawsize(const void* block, size_t size);

// Unpacks by type; 0 when not packed or on failure.
uint32_t PACK_unpack(const void* block, size_t size, void* out, size_t capacity);
// A second entry point of PACK_unpack.
uint32_t PACK_unpackdata(const void* block, size_t size, void* out, size_t capacity);

uint32_t PACK_decodelz(const void* block, size_t size, void* out, size_t capacity);
uint32_t PACK_decodeblocks(const void* block, size_t size, void* out, size_t capacity);
uint32_t PACK_decodehuffman(const void* block, size_t size, void* out, size_t capacity);
uint32_t PACK_decodepairs(const void* block, size_t size, void* out, size_t capacity);

// Deepest nesting of byte pairs a stream may use: every pair code is a byte,
// so a chain of pairs that never repeats a code is at most this deep.
constexpr int PACK_PAIRS_MAXDEPTH = 256;
