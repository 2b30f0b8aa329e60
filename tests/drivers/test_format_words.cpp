// Texture-format flag words as the program reads them, and the display-mode
// chooser behind GRAPH_findmode.
#include "kiln/cmn/window_gfx.h"
#include "tests/drivers/driver_fixture.h"

namespace {

using FormatWords = DriverTest;

TEST_F(FormatWords, SoftOffersEightEightEightEightTilesAndMarksFiveSixFiveWithoutAlpha) {
  ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
  const QuarryDescription* d = QUARRY_about();
  ASSERT_NE(d, nullptr);
  // The 8888 tile rule looks at word 6, so the list must reach at least that far.
  ASSERT_GE(d->texture_format_count, 7);
  EXPECT_EQ(QUARRY_TILES8888(d->texture_formats, d->texture_format_count), 1);
  const uint32_t* w = d->texture_formats;
  // Masking with 3 compares both low bits, so a word that also has bit 1 set fails here.
  EXPECT_EQ(w[QUARRY_TEX_ARGB_8888] & 3u, QUARRY_FORMAT_PREFERRED);
  EXPECT_NE(w[QUARRY_TEX_RGB_565] & QUARRY_FORMAT_NOALPHA, 0u);
  for (int f : {QUARRY_TEX_ARGB_1555, QUARRY_TEX_ARGB_4444, QUARRY_TEX_ARGB_8888})
    EXPECT_EQ(w[f] & QUARRY_FORMAT_NOALPHA, 0u) << f;
  for (int f : {QUARRY_TEX_ARGB_1555, QUARRY_TEX_RGB_565, QUARRY_TEX_ARGB_8888, QUARRY_TEX_ARGB_4444})
    EXPECT_NE(w[f], 0u) << f;  // offered
  EXPECT_EQ(w[QUARRY_TEX_INDEX_8], 0u);
}

TEST_F(FormatWords, RecordDefaultsAndConfiguredWords) {
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  const QuarryDescription* d = QUARRY_about();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->texture_formats[QUARRY_TEX_RGB_565] & (QUARRY_FORMAT_PREFERRED | QUARRY_FORMAT_NOALPHA),
            QUARRY_FORMAT_PREFERRED | QUARRY_FORMAT_NOALPHA);
  EXPECT_EQ(QUARRY_TILES8888(d->texture_formats, d->texture_format_count), 0);  // 8888 not preferred
  // The driver is dropped and the variables are set before it is selected again, so the second
  // description reflects the configured words.
  QUARRY_selectdll(nullptr);
  setenv("QUARRY_RECORD_FORMATS", "2=9,6=3,4=13", 1);
  setenv("QUARRY_RECORD_CLUTS", "4=1", 1);
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  d = QUARRY_about();
  // Each pair is index=word. The count follows the highest index, 6 here, not the three pairs
  // given; likewise the single pair 4=1 gives a count of 4 with entry 4 filled.
  EXPECT_EQ(d->texture_format_count, 6);
  EXPECT_EQ(d->texture_formats[2], 9u);
  EXPECT_EQ(d->clut_type_count, 4);
  EXPECT_EQ(d->clut_types[4], 1u);
  EXPECT_EQ(QUARRY_TILES8888(d->texture_formats, d->texture_format_count), 0);  // bit 1 set
}

TEST_F(FormatWords, TileRuleReadsTheLowTwoBitsOfFormatSix) {
  struct Case {
    uint32_t word;
    int32_t count;
    int expect;
  } cases[] = {{1, 7, 1}, {9, 7, 1}, {5, 7, 1}, {3, 7, 0}, {2, 7, 0}, {8, 7, 0}, {0, 7, 0}, {1, 5, 0}};
  for (const Case& c : cases) {
    uint32_t words[8] = {};
    words[6] = c.word;
    EXPECT_EQ(QUARRY_TILES8888(words, c.count), c.expect) << c.word << " count " << c.count;
  }
  EXPECT_EQ(QUARRY_TILES8888(nullptr, 7), 0);
}

TEST_F(FormatWords, FindModeAsksTheDriversModeList) {
  setenv("QUARRY_RECORD_MODES", "640x480x32,800x600x16,640x480x16", 1);
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  // Modes number from 1 in list order, and depth must match too: the first entry has this size at
  // 32 bits, so the third is chosen. Zero means no match.
  EXPECT_EQ(GRAPH_findmode(640, 480, 16, 2, 1), 3);
  EXPECT_EQ(DISPLAY_choosemode(800, 600, 16, 2, 1), 2);
  EXPECT_EQ(GRAPH_findmode(1024, 768, 16, 2, 1), 0);
  QUARRY_selectdll(nullptr);
  // The mode list is still in the environment, but with no driver selected the same request finds
  // nothing.
  EXPECT_EQ(GRAPH_findmode(640, 480, 16, 2, 1), 0);
}

}  // namespace
