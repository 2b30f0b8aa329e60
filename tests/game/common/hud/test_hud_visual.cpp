// Graphic visuals: sheet checks and texture sizes, placing, centring,
// flipping and the UV sets.
#include <gtest/gtest.h>

#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_visual.h"
#include "tests/common/error_capture.h"

namespace {

// Builds sprite sheets in memory as bare headers, so the sheet checks run without files or pixel
// data, then tests visuals made straight from a filled-in image record with a null texture. Only
// the last checks need the batcher, which is started just before the first draw.
struct Img {
  uint8_t type;
  int32_t w, h, x, y;
};

// Lays out a 16-byte header with the count at 8, an 8-byte directory entry per image, then 16-byte
// image headers. Two images give 64 bytes, with headers at 32 and 48.
std::vector<uint8_t> Sheet(const std::vector<Img>& imgs) {
  std::vector<uint8_t> b(16 + imgs.size() * 8 + imgs.size() * 16, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(8, static_cast<uint32_t>(imgs.size()));
  for (size_t i = 0; i < imgs.size(); ++i) {
    const size_t h = 16 + imgs.size() * 8 + i * 16;
    put32(16 + i * 8 + 4, static_cast<uint32_t>(h));
    b[h] = imgs[i].type;
    put32(h + 4, static_cast<uint32_t>(imgs[i].w) | static_cast<uint32_t>(imgs[i].h) << 16);
    // Positions are 12-bit fields, so the mask keeps a negative x out of its neighbours: -8 is
    // stored as 0xFF8.
    put32(h + 12, (static_cast<uint32_t>(imgs[i].x) & 0xFFF) | (static_cast<uint32_t>(imgs[i].y) & 0xFFF) << 16);
  }
  return b;
}

TEST(HudSheet, TextureSizesAndRefusals) {
  HudSheetImage img;
  const auto one = Sheet({{0x6D, 41, 55, 0, 0}, {0x6D, 300, 10, 0, 100}});
  // With true only the chosen image counts, and 41 x 55 fits 64. With false the whole sheet does,
  // and the second image's right edge at 300 needs 512.
  ASSERT_TRUE(HudSheet_Inspect(one.data(), one.size(), 0, true, &img));
  EXPECT_EQ(img.textureSize, 64);
  ASSERT_TRUE(HudSheet_Inspect(one.data(), one.size(), 0, false, &img));
  EXPECT_EQ(img.textureSize, 512);

  const auto negative = Sheet({{0x78, 16, 16, -8, 4}});
  ASSERT_TRUE(HudSheet_Inspect(negative.data(), negative.size(), 0, true, &img));
  EXPECT_EQ(img.x, -8);
  EXPECT_EQ(img.textureSize, 32);  // right edge 8, bottom 20

  testing_support::clear_errors();
  const auto wide = Sheet({{0x7D, 600, 10, 0, 0}});
  const auto odd = Sheet({{0x42, 10, 10, 0, 0}});
  EXPECT_FALSE(HudSheet_Inspect(wide.data(), wide.size(), 0, true, &img));
  EXPECT_FALSE(HudSheet_Inspect(odd.data(), odd.size(), 0, true, &img));
  EXPECT_FALSE(HudSheet_Inspect(one.data(), one.size(), 2, false, &img));
  EXPECT_FALSE(HudSheet_Inspect(one.data(), 20, 0, true, &img));  // directory cut
  auto far = one;
  far[16 + 4 + 3] = 0x7F;  // image 0's header offset far outside
  EXPECT_FALSE(HudSheet_Inspect(far.data(), far.size(), 0, true, &img));
  auto many = one;
  // Byte 11 tops the little-endian count, making 2 into 0x40000002. Times 8 that wraps to 16 in 32
  // bits, which would seem to fit.
  many[11] = 0x40;  // an image count the sheet cannot hold
  EXPECT_FALSE(HudSheet_Inspect(many.data(), many.size(), 0, false, &img));
  EXPECT_TRUE(testing_support::error_contains("HudSheet_Inspect"));
}

TEST(HGraphicVisual, PlacesCentresFlipsAndMirrors) {
  HudSheetImage img;
  img.textureSize = 64;
  img.x = 16;
  img.y = 32;
  img.width = 16;
  img.height = 8;
  HGraphicVisual centred(img, nullptr, 0, 100, 100, 45, 20, false, true);
  // Half of 45 is cut to 22, so 100 becomes 78.
  EXPECT_EQ(centred.Quad()[0], 78);
  EXPECT_EQ(centred.Quad()[1], 90);

  HGraphicVisual g(img, nullptr, 3, 5, 10, 20, 13, false, false);
  EXPECT_EQ(std::vector<float>(g.CurrentUV(), g.CurrentUV() + 8),
            (std::vector<float>{0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.625f, 0.25f, 0.625f}));
  g.SetFlipped(true, 0);
  // Flipping moves the top down by the height less one, 10 + 13 - 1, and the bottom lies 13 below
  // that.
  EXPECT_EQ(g.Quad()[1], 22);
  EXPECT_EQ(g.Quad()[9], 35);
  EXPECT_EQ(g.CurrentUV()[1], 0.625f);  // flipped: the bottom row first
  g.SetFlipped(false, 0);
  EXPECT_EQ(g.Quad()[1], 10);
  g.SetMirrored(true);
  EXPECT_EQ(g.CurrentUV()[0], 0.5f);

  // Drawn into the bucket of its texture id; an id past the buckets is refused.
  HudBatch_Init();
  g.Draw();
  EXPECT_EQ(HudBatch_BucketCount(3), 1);
  // Buckets count from 0, so this is the first id refused and the total stays 1.
  HGraphicVisual late(img, nullptr, kHudBatchBuckets, 0, 0, 8, 8, false, false);
  late.Draw();
  EXPECT_EQ(HudBatch_TexturedTotal(), 1);
  HudBatch_Shutdown();
}

}  // namespace
