// Encoders for every packed-block method.  They aim at valid streams, not at
// the best compression.  Each returns the whole packed block (header
// included), or an empty buffer when the input does not fit the format (more
// than 0xFFFFFF bytes, or a type the encoder does not write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

// LZ, type 0x10 or 0x11 (0x11 repeats the size at bytes 5-7).
std::vector<uint8_t> pack_lz(const uint8_t* data, size_t n, uint8_t type = 0x10);

// Huffman, types 0x30-0x35.  Types 0x32/0x33 (0x34/0x35) with marker 0xFB
// store the data delta coded once (twice); with the other marker no filter
// applies.
std::vector<uint8_t> pack_huffman(const uint8_t* data, size_t n, uint8_t type = 0x30,
                                  uint8_t marker = 0xFB);

// Byte pairs, type 0x46 or 0x47 (0x47 with marker 0xFB repeats the size at
// bytes 5-7).  max_pairs caps the pair table (at most 255).
std::vector<uint8_t> pack_pairs(const uint8_t* data, size_t n, uint8_t type = 0x46,
                                uint8_t marker = 0xFB, int max_pairs = 255);

// DXT1 blocks, type 0x18 or 0x19, of a width x height image of 16-bit 5:6:5
// pixels (row by row).  Each block takes its largest and smallest colour as
// its two end colours, so blocks of at most two colours come back exactly.
std::vector<uint8_t> pack_blocks(const uint16_t* pixels, size_t width, size_t height,
                                 uint8_t type = 0x18);

// Packs with the method named by type (LZ, Huffman or byte pairs).
std::vector<uint8_t> pack_data(uint8_t type, const uint8_t* data, size_t n);

}  // namespace tools
