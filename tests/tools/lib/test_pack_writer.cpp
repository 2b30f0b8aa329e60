/*
 * Packs sample data with each listed codec and unpacks it again through the PACK functions, which
 * must return the same bytes and size. Further tests set upper limits on packed sizes, cover the
 * 16-bit image codec, and feed cut or altered streams to the unpacker. The samples come from fixed
 * seeds, so a failure repeats from run to run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kiln/cmn/pack.h"
#include "tests/common/error_capture.h"
#include "tools/lib/pack_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sample inputs that stress different paths of the encoders.
std::vector<std::pair<std::string, Bytes>> samples() {
  // The order matters: other tests take the text sample by its index, 4, so new samples belong at
  // the end.
  std::vector<std::pair<std::string, Bytes>> s;
  s.push_back({"empty", {}});
  s.push_back({"one byte", {0x42}});
  s.push_back({"zero byte", {0}});
  s.push_back({"three bytes", {1, 2, 3}});
  std::string text;
  for (int i = 0; i < 200; ++i) text += "the quick brown car passes the slow brown car; ";
  s.push_back({"text", Bytes(text.begin(), text.end())});
  Bytes all;
  // As 7 is odd, v * 7 + r takes all 256 byte values once in each round, and r shifts the sequence
  // by one.
  for (int r = 0; r < 20; ++r)
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v * 7 + r));
  s.push_back({"every value", all});
  Bytes runs;
  // Run lengths grow from 1 to 1 + 49 * 37 = 1814 bytes, and the value cycles through 0, 1 and 2
  // so that neighbouring runs differ.
  for (int r = 0; r < 50; ++r) runs.insert(runs.end(), 1 + r * 37, static_cast<uint8_t>(r % 3));
  s.push_back({"runs", runs});
  std::mt19937 rng(7);
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  s.push_back({"noise", noise});
  Bytes ramp(5000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * i / 3);
  s.push_back({"ramp", ramp});
  // Far repeats exercise the long LZ distances.
  Bytes far(noise.begin(), noise.begin() + 40000);
  // These 3000 bytes repeat data 40000 bytes back. The 1100 after them match the start of the
  // noise 42900 back, and also the copy just added, only 2900 back.
  far.insert(far.end(), noise.begin(), noise.begin() + 3000);
  far.insert(far.end(), noise.begin() + 100, noise.begin() + 1200);
  s.push_back({"far repeats", far});
  return s;
}

// Sizes the buffer from the stream's own header. The unpacker's return value goes to ret, so
// callers can check it apart from the bytes.
Bytes unpack_all(const Bytes& packed, uint32_t* ret) {
  Bytes out(PACK_unpackedsize(packed.data(), packed.size()));
  *ret = PACK_unpack(packed.data(), packed.size(), out.data(), out.size());
  return out;
}

struct Codec {
  uint8_t type, marker;
};
// Types 0x32 and 0x47 appear with both markers, so the marker is tested apart from the type.
const Codec kCodecs[] = {
    {0x10, 0xFB}, {0x11, 0xFB}, {0x30, 0xFB}, {0x31, 0xFB}, {0x32, 0xFB}, {0x33, 0xFB},
    {0x34, 0xFB}, {0x35, 0x32}, {0x32, 0x32}, {0x46, 0xFB}, {0x47, 0xFB}, {0x47, 0x32},
};

Bytes pack(const Codec& c, const Bytes& d) {
  // Clearing the low bit sends both types of a pair to one encoder: 0x11 becomes 0x10 and goes to
  // LZ, 0x47 becomes 0x46. The rest are Huffman types.
  switch (c.type & 0xFE) {
    case 0x10: return tools::pack_lz(d.data(), d.size(), c.type);
    case 0x46: return tools::pack_pairs(d.data(), d.size(), c.type, c.marker);
    default: return tools::pack_huffman(d.data(), d.size(), c.type, c.marker);
  }
}

}  // namespace

TEST(PackWriter, EveryCodecRoundTrips) {
  for (const Codec& c : kCodecs) {
    for (const auto& [name, data] : samples()) {
      SCOPED_TRACE(testing::Message() << std::hex << int(c.type) << "/" << int(c.marker) << " "
                                      << name);
      Bytes packed = pack(c, data);
      // Holds for the empty sample too: a stream of no data still has bytes of its own.
      ASSERT_FALSE(packed.empty());
      ASSERT_TRUE(PACK_ispacked(packed.data(), packed.size()));
      EXPECT_EQ(PACK_unpackedsize(packed.data(), packed.size()), data.size());
      testing_support::clear_errors();
      uint32_t r = 0;
      EXPECT_EQ(unpack_all(packed, &r), data);
      EXPECT_EQ(r, data.size());
      EXPECT_TRUE(testing_support::errors().empty());
    }
  }
}

TEST(PackWriter, CompressesRedundantData) {
  const auto s = samples();
  const Bytes& text = s[4].second;
  // The text repeats one sentence: LZ and byte pairs fold it up; Huffman
  // only codes its few letters shorter.
  EXPECT_LT(tools::pack_data(0x10, text.data(), text.size()).size(), text.size() / 10);
  // The text is 200 * 47 = 9400 bytes, so byte pairs must come out below 3133 and Huffman below
  // 6266.
  EXPECT_LT(tools::pack_data(0x46, text.data(), text.size()).size(), text.size() / 3);
  EXPECT_LT(tools::pack_data(0x30, text.data(), text.size()).size(), text.size() * 2 / 3);
  // Type 0x18 is the block image codec, made by pack_blocks with a width and height; pack_data has
  // neither and answers with an empty result.
  EXPECT_TRUE(tools::pack_data(0x18, text.data(), text.size()).empty());
}

TEST(PackWriter, BlockImagesOfTwoColoursPerBlockRoundTrip) {
  // Widths 5, 7 and 33 and height 6 are no multiples of 4, so blocks at the right and bottom edges
  // are only partly filled.
  for (size_t width : {4u, 5u, 7u, 16u, 33u}) {
    for (size_t height : {4u, 8u, 6u}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      std::vector<uint16_t> img(width * height);
      for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
          // Two colours per 4x4 block, varying between blocks.
          const uint16_t base = static_cast<uint16_t>((x / 4) * 0x0841 + (y / 4) * 0x1000);
          // Neighbouring pixels alternate: at (4, 0) the sum is even and gives 0x0841 + 0x0020 =
          // 0x0861, at (5, 0) it is odd and gives 0x0841.
          img[y * width + x] = ((x + y) & 1) ? base : static_cast<uint16_t>(base + 0x0020);
        }
      for (uint8_t type : {0x18, 0x19}) {
        Bytes packed = tools::pack_blocks(img.data(), width, height, type);
        ASSERT_FALSE(packed.empty());
        uint32_t r = 0;
        Bytes out = unpack_all(packed, &r);
        ASSERT_EQ(r, width * height * 2);
        for (size_t i = 0; i < img.size(); ++i)
          ASSERT_EQ(out[i * 2] | (out[i * 2 + 1] << 8), img[i]) << "pixel " << i;
      }
    }
  }
}

TEST(PackWriter, EveryCutAndDamageOfAStreamIsSafe) {
  // Every proper prefix of a valid stream is refused (the end command or
  // end code is missing); flipped bytes may decode to something else but
  // never write past the buffer or read past the input.
  const auto s = samples();
  const Bytes& text = s[4].second;
  Bytes small(text.begin(), text.begin() + 300);
  std::vector<uint16_t> img(16 * 8, 0x1234);
  std::vector<Bytes> streams;
  for (const Codec& c : kCodecs) streams.push_back(pack(c, small));
  streams.push_back(tools::pack_blocks(img.data(), 16, 8));
  std::mt19937 rng(3);
  for (const Bytes& full : streams) {
    SCOPED_TRACE(testing::Message() << std::hex << int(full[0]));
    // Taken from the whole stream, so the buffer has the full size for every cut and a refusal
    // cannot come from lack of room.
    const size_t n = PACK_unpackedsize(full.data(), full.size());
    for (size_t cut = 5; cut < full.size(); ++cut) {
      Bytes part(full.begin(), full.begin() + cut);
      Bytes out(n);
      EXPECT_EQ(PACK_unpack(part.data(), part.size(), out.data(), out.size()), 0u) << cut;
    }
    for (int trial = 0; trial < 300; ++trial) {
      Bytes bad = full;
      // Leaves the first five bytes alone. The mask runs from 1 to 255, never 0, so the chosen
      // byte really changes.
      bad[5 + rng() % (bad.size() - 5)] ^= static_cast<uint8_t>(1 + rng() % 255);
      // The unpacker is told of n bytes only; the 16 filled with 0xAB behind them reveal a write
      // past the end. Its result is ignored, since an altered stream may still decode.
      Bytes out(n + 16, 0xAB);
      PACK_unpack(bad.data(), bad.size(), out.data(), n);
      for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB);
    }
  }
}
