#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/cmn/pack.h"
#include "tests/common/error_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes with_header(uint8_t type, uint8_t marker, uint32_t size, const Bytes& body) {
  Bytes b = {type, marker, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
             static_cast<uint8_t>(size)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Unpacks into a buffer of the block's unpacked size; result in *ret.
Bytes unpack(const Bytes& block, uint32_t* ret = nullptr) {
  Bytes out(PACK_rawsize(block.data(), block.size()), 0xEE);
  uint32_t r = PACK_unpack(block.data(), block.size(), out.data(), out.size());
  if (ret) *ret = r;
  return out;
}

// Appends bits (MSB first) for the Huffman examples.
struct Bits {
  Bytes out;
  int n = 0;
  void put(uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (n % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
      ++n;
    }
  }
};

}  // namespace

TEST(PackHeader, PackedTypesAndSizes) {
  struct Case { uint8_t type, marker; bool packed; };
  const Case cases[] = {
      {0x10, 0xFB, true}, {0x11, 0x32, true}, {0x18, 0xFB, true}, {0x19, 0xFB, true},
      {0x30, 0xFB, true}, {0x33, 0xFB, true}, {0x35, 0x32, true}, {0x46, 0xFB, true},
      {0x47, 0x32, true}, {0x12, 0xFB, false}, {0x36, 0xFB, false}, {0x10, 0xFA, false},
      {0x48, 0xFB, false}, {0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    Bytes b = with_header(c.type, c.marker, 0x010203, {});
    SCOPED_TRACE(c.type);
    EXPECT_EQ(PACK_ispacked(b.data(), b.size()), c.packed);
    EXPECT_EQ(PACK_unpackedsize(b.data(), b.size()), c.packed ? 0x010203u : 0u);
    EXPECT_EQ(PACK_rawsize(b.data(), b.size()), 0x010203u);
  }
  const uint8_t short_block[4] = {0x10, 0xFB, 0, 0};
  EXPECT_EQ(PACK_unpackedsize(short_block, 4), 0u);
  EXPECT_EQ(PACK_rawsize(short_block, 4), 0u);
  // Not packed: nothing is written.
  uint8_t out[4] = {9, 9, 9, 9};
  const Bytes plain = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(PACK_unpack(plain.data(), plain.size(), out, sizeof out), 0u);
  EXPECT_EQ(out[0], 9);
}

TEST(PackLz, ExampleStreams) {
  uint32_t r = 1;
  EXPECT_TRUE(unpack(with_header(0x10, 0xFB, 0, {0xFC}), &r).empty());
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(unpack(with_header(0x10, 0xFB, 1, {0xFD, 'x'}), &r), Bytes{'x'});
  EXPECT_EQ(r, 1u);
  // One literal with the 2-byte command 0x01 0x00 (L = 1), then distance 1,
  // length 3: the last byte repeated three times.
  EXPECT_EQ(unpack(with_header(0x10, 0xFB, 4, {0x01, 0x00, 'z', 0xFC})),
            (Bytes{'z', 'z', 'z', 'z'}));
  // After output, the command 0x00 0x00 alone copies 3 bytes from 1 back.
  EXPECT_EQ(unpack(with_header(0x10, 0xFB, 7, {0xE0, 'a', 'b', 'c', 'd', 0x00, 0x00, 0xFC})),
            (Bytes{'a', 'b', 'c', 'd', 'd', 'd', 'd'}));
  // A run of 4 literals (0xE0), a 3-byte and a 4-byte command.
  Bytes s = with_header(0x10, 0xFB, 4 + 4 + 6 + 1,
                        {0xE0, '1', '2', '3', '4',        // literals
                         0x80, 0x00, 0x03,                // len 4 dist 4
                         0xC0, 0x00, 0x07, 0x01,          // len 6 dist 8
                         0xFD, '!'});
  EXPECT_EQ(unpack(s), (Bytes{'1', '2', '3', '4', '1', '2', '3', '4', '1', '2', '3', '4', '1',
                              '2', '!'}));
  // Type 0x11 starts at byte 8 and returns bytes 5-7.
  Bytes t = with_header(0x11, 0xFB, 2, {0x00, 0x00, 0x07, 0xFE, 'o', 'k'});
  EXPECT_EQ(unpack(t, &r), (Bytes{'o', 'k'}));
  EXPECT_EQ(r, 7u);
}

TEST(PackLz, CorruptAndTruncatedStreamsAreRefused) {
  struct Case { const char* what; Bytes block; const char* error; };
  const Case cases[] = {
      {"distance before start", with_header(0x10, 0xFB, 8, {0x01, 0x01, 'a', 0xFC}),
       "reaches before the start"},
      {"output past size", with_header(0x10, 0xFB, 2, {0x01, 0x00, 'a', 0xFC}),
       "output runs past 2 bytes"},
      {"literals past size", with_header(0x10, 0xFB, 3, {0xE0, 1, 2, 3, 4, 0xFC}), "output runs past"},
      {"literals cut", with_header(0x10, 0xFB, 8, {0xE0, 1, 2}), "truncated"},
      {"command cut", with_header(0x10, 0xFB, 8, {0xC0, 1}), "truncated"},
      {"empty stream", with_header(0x10, 0xFB, 8, {}), "without an end command"},
      {"0x11 header cut", with_header(0x11, 0xFB, 8, {0, 0}), "shorter than its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::clear_errors();
    Bytes out(64);
    EXPECT_EQ(PACK_decodelz(c.block.data(), c.block.size(), out.data(), out.size()), 0u);
    EXPECT_TRUE(testing_support::error_contains(c.error));
  }
  // Output capacity below the size is honoured too.
  Bytes fill = with_header(0x10, 0xFB, 100, {0xC1, 0x00, 0x00, 0x50, 'a', 0xFC});
  Bytes small(10);
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodelz(fill.data(), fill.size(), small.data(), small.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("output runs past 10 bytes"));
}

TEST(PackLz, ShortStreamZeroesTheRest) {
  Bytes out = unpack(with_header(0x10, 0xFB, 4, {0xFD, 'q'}));
  EXPECT_EQ(out, (Bytes{'q', 0, 0, 0}));
}

TEST(PackBlocks, ExampleBlocks) {
  // One 4x4 block: width 4, 32 bytes.
  auto block = [](uint16_t c0, uint16_t c1, Bytes idx) {
    Bytes b = with_header(0x18, 0xFB, 32, {0, 0, 4, uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1),
                                           uint8_t(c1 >> 8)});
    b.insert(b.end(), idx.begin(), idx.end());
    return b;
  };
  auto pixel = [](const Bytes& o, int x, int y) {
    return static_cast<uint16_t>(o[(y * 4 + x) * 2] | (o[(y * 4 + x) * 2 + 1] << 8));
  };
  uint32_t r = 0;
  Bytes o = unpack(block(0xFFFF, 0x0000, {0x00, 0x55, 0xAA, 0xFF}), &r);
  EXPECT_EQ(r, 32u);
  // Two thirds: red 20, green 41, blue 20; one third: 10, 21, 10.
  const uint16_t two = (20 << 11) | (41 << 5) | 20, one = (10 << 11) | (21 << 5) | 10;
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(pixel(o, x, 0), 0xFFFF);
    EXPECT_EQ(pixel(o, x, 1), 0x0000);
    EXPECT_EQ(pixel(o, x, 2), two);
    EXPECT_EQ(pixel(o, x, 3), one);
  }
  o = unpack(block(0x0000, 0xFFFF, {0xFF, 0xAA, 0x1B, 0}));
  EXPECT_EQ(pixel(o, 0, 0), 0);  // index 3: transparent black
  EXPECT_EQ(pixel(o, 0, 1), (15 << 11) | (31 << 5) | 15);
  // 0x1B = indices 3, 2, 1, 0 from the left.
  EXPECT_EQ(pixel(o, 0, 2), 0);
  EXPECT_EQ(pixel(o, 2, 2), 0xFFFF);
  EXPECT_EQ(pixel(o, 3, 2), 0x0000);
}

TEST(PackBlocks, WidthNotAMultipleOfFourIsClipped) {
  // Width 5, 4 rows: two blocks per band, 40 bytes.  The second block's
  // columns 6-8 would spill into the next row; they are dropped.
  Bytes b = with_header(0x18, 0xFB, 40, {0, 0, 5});
  const Bytes first = {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};        // all white
  const Bytes second = {0x00, 0x00, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55};  // all colour 1
  b.insert(b.end(), first.begin(), first.end());
  b.insert(b.end(), second.begin(), second.end());
  Bytes o = unpack(b);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      uint16_t p = static_cast<uint16_t>(o[(y * 5 + x) * 2] | (o[(y * 5 + x) * 2 + 1] << 8));
      EXPECT_EQ(p, 0xFFFF) << x << "," << y;
    }
}

TEST(PackBlocks, TruncatedAndDegenerateImagesAreRefused) {
  Bytes o(64);
  Bytes cut = with_header(0x18, 0xFB, 32, {0, 0, 4, 1, 2, 3, 4, 5});
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodeblocks(cut.data(), cut.size(), o.data(), o.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("bytes of blocks needed"));
  Bytes zero_width = with_header(0x18, 0xFB, 32, {0, 0, 0});
  EXPECT_EQ(PACK_decodeblocks(zero_width.data(), zero_width.size(), o.data(), o.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("width 0"));
  // A capacity smaller than the image is never written past.
  Bytes whole = with_header(0x18, 0xFB, 32, {0, 0, 4, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  Bytes small(7, 0x11);
  small.push_back(0x22);
  EXPECT_EQ(PACK_decodeblocks(whole.data(), whole.size(), small.data(), 7), 32u);
  EXPECT_EQ(small[7], 0x22);
}

TEST(PackHuffman, NumberCode) {
  // The symbol list is read as numbers: "1,1,1" is 3 and "0,1,0,0,0" is 4.
  // Three codes: count[1] = 1 ("1,0,1"), count[2] = 2 ("1,1,0"), which
  // fills the code space at length 2: codes 0, 10, 11.
  Bits c;
  c.put(3, 24);
  c.put(0xFF, 8);
  c.put(0b101, 3);    // count[1] = 1
  c.put(0b110, 3);    // count[2] = 2
  c.put(0b111, 3);    // d = 3 -> symbol 3
  c.put(0b01000, 5);  // d = 4 -> symbol 8
  c.put(0b01001, 5);  // d = 5 -> symbol 14
  // Data: 3 (code 0), 8 (code 10), 14 (code 11); no escape symbol coded, so
  // the stream cannot end: it runs out of input and is refused.
  c.put(0b0, 1);
  c.put(0b10, 2);
  c.put(0b11, 2);
  Bytes block = {0x30, 0xFB};
  block.insert(block.end(), c.out.begin(), c.out.end());
  Bytes out(3);
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodehuffman(block.data(), block.size(), out.data(), out.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("stream ends before its end code"));
  EXPECT_EQ(out, (Bytes{3, 8, 14}));
}

namespace {

// A Huffman block over the symbols 1 and the escape 0xFF (code 0 = 1,
// code 1 = escape) holding the bytes 1, 1, 1.
Bytes ones_block(uint8_t type, uint8_t marker) {
  Bits b;
  b.put(3, 24);
  b.put(0xFF, 8);
  b.put(0b110, 3);  // count[1] = 2: full at length 1
  b.put(0b101, 3);  // d = 1: from 255 two steps: 0 is skipped, symbol 1
  // d for 0xFF: from 1 up over unused values to 255: 254 steps -> d = 253.
  // 253 = v + 2^n - 4 with n = 8 (k = 6): v = 1.
  b.put(0, 6);
  b.put(1, 1);
  b.put(1, 8);
  b.put(0b000, 3);      // 1, 1, 1
  b.put(1, 1);          // escape
  b.put(0b100, 3);      // v = 0
  b.put(1, 1);          // end
  Bytes block = {type, marker};
  block.insert(block.end(), b.out.begin(), b.out.end());
  return block;
}

}  // namespace

TEST(PackHuffman, DeltaFilters) {
  uint32_t r = 0;
  EXPECT_EQ(unpack(ones_block(0x30, 0xFB), &r), (Bytes{1, 1, 1}));
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(unpack(ones_block(0x32, 0xFB)), (Bytes{1, 2, 3}));
  EXPECT_EQ(unpack(ones_block(0x34, 0xFB)), (Bytes{1, 3, 6}));
  EXPECT_EQ(unpack(ones_block(0x32, 0x32)), (Bytes{1, 1, 1}));
  EXPECT_EQ(unpack(ones_block(0x34, 0x32)), (Bytes{1, 1, 1}));
}

TEST(PackHuffman, CorruptStreamsAreRefused) {
  Bytes good = ones_block(0x30, 0xFB);
  Bytes out(3);
  // Every cut of a valid stream is refused without reading past the cut.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(good.begin(), good.begin() + n);
    EXPECT_EQ(PACK_decodehuffman(cut.data(), cut.size(), out.data(), out.size()), 0u);
  }
  // A code-length table that never fills: count 0 at every length.
  Bits never;
  never.put(3, 24);
  never.put(0, 8);
  for (int i = 0; i < 40; ++i) never.put(0b100, 3);
  Bytes block = {0x30, 0xFB};
  block.insert(block.end(), never.out.begin(), never.out.end());
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodehuffman(block.data(), block.size(), out.data(), out.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("never fill"));
  // Overfull: three codes of length 1.
  Bits over;
  over.put(3, 24);
  over.put(0, 8);
  over.put(0b111, 3);
  block = {0x30, 0xFB};
  block.insert(block.end(), over.out.begin(), over.out.end());
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodehuffman(block.data(), block.size(), out.data(), out.size()), 0u);
  EXPECT_TRUE(testing_support::error_contains("overfill"));
  // A size of 3 in a 2-byte buffer: output past the capacity.
  testing_support::clear_errors();
  EXPECT_EQ(PACK_decodehuffman(good.data(), good.size(), out.data(), 2), 0u);
  EXPECT_TRUE(testing_support::error_contains("output runs past 2 bytes"));
  // A prefix of more zeros than any number can have.
  Bits zeros;
  zeros.put(3, 24);
  zeros.put(0, 8);
  zeros.put(0, 30);
  zeros.put(1, 1);
  zeros.put(0, 32);
  block = {0x30, 0xFB};
  block.insert(block.end(), zeros.out.begin(), zeros.out.end());
  EXPECT_EQ(PACK_decodehuffman(block.data(), block.size(), out.data(), out.size()), 0u);
}

TEST(PackPairs, ExampleStream) {
  Bytes b = with_header(0x46, 0xFB, 4, {0xFF, 1, 0x80, 0x41, 0x42, 0x80, 0x43, 0xFF, 0x80, 0xFF, 0x00});
  uint32_t r = 0;
  EXPECT_EQ(unpack(b, &r), (Bytes{'A', 'B', 'C', 0x80}));
  EXPECT_EQ(r, 4u);
  // Nested pairs, and type 0x47 with marker 0xFB reading its size at 5-7.
  Bytes n = with_header(0x47, 0xFB, 6, {0, 0, 6, 0xFF, 2, 0x81, 0x80, 0x80, 0x80, 0x41, 0x42,
                                        0x81, 0x43, 0x43, 0xFF, 0x00});
  // 0x81 -> ABAB, then C, C: six bytes; a 5-byte size is too small.
  Bytes out = unpack(n, &r);
  EXPECT_EQ(out, (Bytes{'A', 'B', 'A', 'B', 'C', 'C'}));
  EXPECT_EQ(r, 6u);
}

TEST(PackPairs, SelfDefinedPairsAndOverrunsAreRefused) {
  Bytes out(16);
  struct Case { const char* what; Bytes block; const char* error; };
  const Case cases[] = {
      {"self pair", with_header(0x46, 0xFB, 16, {0xFF, 1, 0x80, 0x80, 0x41, 0x80, 0xFF, 0}),
       "nests deeper than 256 levels"},
      {"cycle", with_header(0x46, 0xFB, 16, {0xFF, 2, 0x80, 0x81, 0x41, 0x81, 0x80, 0x42, 0x80,
                                             0xFF, 0}),
       "nests deeper"},
      {"past size", with_header(0x46, 0xFB, 3, {0xFF, 1, 0x80, 0x41, 0x42, 0x80, 0x80, 0xFF, 0}),
       "output runs past 3 bytes"},
      {"pairs cut", with_header(0x46, 0xFB, 3, {0xFF, 2, 0x80, 0x41}), "truncated"},
      {"no end", with_header(0x46, 0xFB, 3, {0xFF, 0, 0x41}), "truncated"},
      {"escape cut", with_header(0x46, 0xFB, 3, {0xFF, 0, 0x41, 0xFF}), "truncated"},
      {"header cut", with_header(0x47, 0xFB, 3, {0, 0}), "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::clear_errors();
    EXPECT_EQ(PACK_decodepairs(c.block.data(), c.block.size(), out.data(), out.size()), 0u);
    EXPECT_TRUE(testing_support::error_contains(c.error));
  }
}
