// Text visuals and the font and texture caches: shared fonts and sheets,
// texture ids per sheet, UVs of images of one sheet, the twenty-sheet
// limit, right alignment with the width cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_visual.h"
#include "library/bmgl2/include/textfont.h"
#include "tests/game/common/hud/hud_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace {

struct TextItem {
  std::string text;
  float x, y;
  TextFont* font;
};

class TextSink : public HudBatchSink {
 public:
  void Quads(const float*, const uint32_t*, const float*, int32_t, Texture*) override {}
  void Text(TextFont* font, const char* text, uint32_t, float x, float y, float, float) override {
    texts.push_back({text, x, y, font});
  }
  void Line(const float*, uint32_t, const float*, uint32_t) override {}
  std::vector<TextItem> texts;
};

class HudTextTest : public HudFolderTest {
 protected:
  void SetUp() override {
    HudFolderTest::SetUp();
    ASSERT_TRUE(ffn_builtin().WriteFile((tmp_ / "hud" / "hudfont.ffn").string()));
    HudBatch_Init();
    HudBatch_SetSink(&sink_);
  }
  void TearDown() override {
    HudBatch_SetSink(nullptr);
    HudBatch_Shutdown();
    HudFolderTest::TearDown();
  }
  TextSink sink_;
};

TEST_F(HudTextTest, SheetsAreSharedAndNumberedPerSheet) {
  WriteSheet("gauges", {{0, 0, 41, 55, 0xFF00FF00u}, {100, 200, 20, 10, 0xFF0000FFu}});
  WriteSheet("faces", {{0, 0, 41, 55, 0xFFFFFFFFu}});
  HGraphicVisual::ResetTextureIds();
  {
    HGraphicVisual a("gauges", 0, 10, 10, 41, 55, false, false, false);
    HGraphicVisual b("gauges", 1, 0, 0, 20, 10, false, false, false);
    HGraphicVisual c("faces", 0, 0, 0, 41, 55, false, false, true);
    ASSERT_TRUE(a.Loaded() && b.Loaded() && c.Loaded());
    EXPECT_EQ(a.TextureId(), 0);
    EXPECT_EQ(b.TextureId(), 0);  // one sheet, one texture id
    EXPECT_EQ(c.TextureId(), 1);
    EXPECT_EQ(a.TextureSize(), 256);  // images reach 210 pixels down
    EXPECT_EQ(c.TextureSize(), 64);   // one image of 41 x 55
    EXPECT_FLOAT_EQ(b.CurrentUV()[0], 100.0f / 256);
    EXPECT_FLOAT_EQ(b.CurrentUV()[1], 200.0f / 256);
    EXPECT_FLOAT_EQ(a.CurrentUV()[2], 41.0f / 256);
    EXPECT_EQ(HGraphicVisual::Instances(), 3);
    // The sheet file is freed; a later visual of the sheet still finds its
    // image's place.
    HGraphicVisual::ReleaseSheetImages();
    HGraphicVisual d("gauges", 1, 0, 0, 20, 10, false, true, false);
    EXPECT_EQ(d.TextureId(), 0);
    EXPECT_FLOAT_EQ(d.CurrentUV()[0], 100.0f / 256);
    EXPECT_FLOAT_EQ(d.CurrentUV()[5], 210.0f / 256);
    EXPECT_FLOAT_EQ(d.Quad()[0], -10.0f);  // centred
    testing_support::clear_errors();
    testing_support::clear_warnings();
    HGraphicVisual none("gauges", 2, 0, 0, 20, 10, false, false, false);
    EXPECT_FALSE(none.Loaded());
    EXPECT_TRUE(testing_support::warning_contains("has no image 2"));
  }
  EXPECT_EQ(HGraphicVisual::Instances(), 0);
  // The cache went with the last visual: ids count again from the reset.
  HGraphicVisual::ResetTextureIds();
  HGraphicVisual e("faces", 0, 0, 0, 41, 55, false, false, true);
  EXPECT_EQ(e.TextureId(), 0);
}

TEST_F(HudTextTest, MoreSheetsThanBucketsAndBadSheetsAreRefused) {
  HGraphicVisual::ResetTextureIds();
  std::vector<std::unique_ptr<HGraphicVisual>> v;
  for (int i = 0; i <= kHudBatchBuckets; ++i) {
    WriteSheet("s" + std::to_string(i), {{0, 0, 8, 8, 0xFFFFFFFFu}});
    v.push_back(std::make_unique<HGraphicVisual>(("s" + std::to_string(i)).c_str(), 0, 0, 0, 8, 8, false,
                                                 false, true));
  }
  for (int i = 0; i < kHudBatchBuckets; ++i) EXPECT_TRUE(v[static_cast<size_t>(i)]->Loaded());
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_FALSE(v.back()->Loaded());
  v.back()->Draw();  // draws nothing
  EXPECT_EQ(HudBatch_TexturedTotal(), 0);
  // A missing sheet and a name that leaves the folder.
  HGraphicVisual missing("nosuch", 0, 0, 0, 8, 8, false, false, true);
  HGraphicVisual escape("../x", 0, 0, 0, 8, 8, false, false, true);
  EXPECT_FALSE(missing.Loaded());
  EXPECT_FALSE(escape.Loaded());
  EXPECT_FALSE(testing_support::warnings().empty());
}

// When the last visual goes its sheets go too, and so do their numbers: a
// HUD made afterwards (a second race) has every bucket again.
TEST_F(HudTextTest, SheetNumbersStartAgainWhenTheLastVisualGoes) {
  HGraphicVisual::ResetTextureIds();
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<HGraphicVisual>> v;
    for (int i = 0; i < kHudBatchBuckets; ++i) {
      const std::string name = "r" + std::to_string(round) + "s" + std::to_string(i);
      WriteSheet(name, {{0, 0, 8, 8, 0xFFFFFFFFu}});
      v.push_back(std::make_unique<HGraphicVisual>(name.c_str(), 0, 0, 0, 8, 8, false, false, true));
      ASSERT_TRUE(v.back()->Loaded()) << "round " << round << " sheet " << i;
      EXPECT_EQ(v.back()->TextureId(), i) << "round " << round;
    }
  }
}

TEST_F(HudTextTest, TextVisualsShareFontsAndAlignRight) {
  {
    HTextVisual left("hudfont.ffn", 0xFFFFFFFFu, 0, 10, 20, 100, 12, 0, false);
    HTextVisual right("hudfont.ffn", 0xFFFFFFFFu, 0, 200, 20, 100, 12, 1, true);
    HTextVisual fresh("hudfont.ffn", 0xFFFFFFFFu, 0, 200, 40, 100, 12, 1, false);
    ASSERT_NE(left.Font(), nullptr);
    EXPECT_EQ(left.Font(), right.Font());
    EXPECT_EQ(HTextVisual::Instances(), 3);
    float l, t, w1, lh, w2;
    left.Measure("12", &l, &t, &w1, &lh);
    left.Measure("12345", &l, &t, &w2, nullptr);
    EXPECT_GT(w1, 0.0f);
    EXPECT_GT(w2, w1);
    EXPECT_GT(lh, 0.0f);
    char text[8] = "12";
    left.DrawText(text);
    right.DrawText(text);
    fresh.DrawText(text);
    std::snprintf(text, sizeof text, "12345");  // the batcher copied the first text
    right.DrawText(text);  // the cached width of "12" stays
    fresh.DrawText(text);  // measured again
    HudBatch_Flush();
    ASSERT_EQ(sink_.texts.size(), 5u);
    EXPECT_EQ(sink_.texts[0].text, "12");
    EXPECT_FLOAT_EQ(sink_.texts[0].x, 10.0f);
    EXPECT_FLOAT_EQ(sink_.texts[1].x, std::trunc(200.0f - w1));
    EXPECT_FLOAT_EQ(sink_.texts[3].x, std::trunc(200.0f - w1));
    EXPECT_FLOAT_EQ(sink_.texts[4].x, std::trunc(200.0f - w2));
    EXPECT_EQ(sink_.texts[3].text, "12345");
  }
  EXPECT_EQ(HTextVisual::Instances(), 0);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  HTextVisual none("nosuch.ffn", 0, 0, 0, 0, 10, 10, 0, false);
  EXPECT_EQ(none.Font(), nullptr);
  none.DrawText("x");  // queued without a font: nothing to draw it with
  testing_support::clear_errors();
  testing_support::clear_warnings();
}

}  // namespace
