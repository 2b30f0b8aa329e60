// The DTEX font driver on the recording driver: strip layouts, quads sent
// strip by strip, and strips made again after a DTEX shut-down.
#include <algorithm>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "tests/drivers/driver_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace {

// Holds at most one font per test. MEM_initramsize comes before the driver is selected, and
// Calls() gives what the "record" driver logged as text lines such as "drawquadmesh 2".
class FontDtex : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MEM_initramsize(32u << 20);
    RecordTo();
    ASSERT_EQ(QUARRY_selectdll("record"), 1);
    FONT_setdriver(&FONT_dtexdriver);
  }
  // The font goes first, while its driver, DTEX and the memory pool are all still up. Tests that
  // never call Load get here with font_ null.
  void TearDown() override {
    FONT_destroy(font_);
    FONT_setdriver(nullptr);
    DTEX_shutdown();
    MEM_shutdown();
    DriverTest::TearDown();
  }
  // bytes_ stays in the fixture, so the pointer given to FONT_create remains valid until TearDown
  // has destroyed the font. A second Load in one test would overwrite font_, and TearDown frees
  // just the last one.
  FontObject* Load(const char* name) {
    for (const FfnSample& s : ffn_samples())
      if (s.name == name) bytes_ = s.bytes;
    font_ = FONT_create(bytes_.data(), static_cast<int64_t>(bytes_.size()));
    return font_;
  }
  // rfind with position 0 matches at the start of the line only; the calls keep their recorded
  // order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  std::vector<uint8_t> bytes_;
  FontObject* font_ = nullptr;
};

TEST_F(FontDtex, StripLayoutsFollowTheAtlas) {
  struct Row {
    int32_t width, height, type, size, strips, format;
  };
  // The strip size is the width rounded up to a power of two: 300 gives 512, and 600 rows then
  // need 2 strips. At 64 wide, 4000 rows would take 63 strips, but the layout stops at 10.
  for (const Row& r : {Row{128, 91, 122, 128, 1, QUARRY_TEX_INDEX_4}, Row{300, 600, 122, 512, 2, QUARRY_TEX_INDEX_4},
                       Row{20, 20, 125, 32, 1, QUARRY_TEX_ARGB_8888}, Row{64, 4000, 1, 64, 10, QUARRY_TEX_INDEX_4}}) {
    void* rec = FONT_dtexdriver.create(r.width, r.height, r.type);
    ASSERT_NE(rec, nullptr);
    FontDtexInfo info{};
    ASSERT_EQ(FONT_dtexinfo(rec, &info), 1);
    EXPECT_EQ(info.stripsize, r.size) << r.width;
    EXPECT_EQ(info.strips, r.strips) << r.width;
    EXPECT_EQ(info.format, r.format);
    for (int32_t k = 0; k < info.strips; ++k) {
      // Strips are full squares even past the atlas: for 300 x 600 the second starts at row 512
      // and still has 512 rows, though 88 remain.
      EXPECT_EQ(info.firstrow[k], k * r.size);
      EXPECT_EQ(info.rows[k], r.size);
    }
    FONT_dtexdriver.destroy(rec);
  }
  EXPECT_EQ(DTEX_texturecount(), 0);
  testing_support::clear_errors();
  void* bad = FONT_dtexdriver.create(16, 16, 0x7B);
  EXPECT_TRUE(testing_support::error_contains("FONT - Invalid shape type"));
  // The info starts zeroed, so bits == 8 shows that the record was filled in despite the reported
  // type.
  FontDtexInfo info{};
  FONT_dtexinfo(bad, &info);
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.bits, 8);
  FONT_dtexdriver.destroy(bad);
}

TEST_F(FontDtex, GlyphsInStripsOneZeroOneAreSentInTwoCalls) {
  FontObject* f = Load("tall");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FONT_tupdate(f), 1);
  DTEX_allocvram();
  ClearCalls();
  // Quads are grouped by strip, not by place in the text: the two glyphs that share the first
  // glyph's strip go out together, then the one between them.
  FONT_drawstring(f, 0, 0, "aAb");
  EXPECT_EQ(Only("drawquadmesh"), (std::vector<std::string>{"drawquadmesh 2", "drawquadmesh 1"}));

  // The quads' coordinates become strip coordinates.
  QuarryVertex v[8] = {};
  // Rows 520 and 530 lie in strip 1, which starts at row 512, so they become 8/512 and 18/512; row
  // 3 is in strip 0 and is only divided by 512.
  const float rows[8] = {520, 520, 530, 530, 3, 3, 10, 10};
  for (int i = 0; i < 8; ++i) v[i].u = 256, v[i].v = rows[i];
  uint32_t idx[8] = {};
  FONT_dtexdriver.select(f->driverdata);
  FONT_dtexdrawquadmesh(2, v, idx);
  EXPECT_FLOAT_EQ(v[0].u, 0.5f);
  EXPECT_FLOAT_EQ(v[0].v, 8.0f / 512);
  EXPECT_FLOAT_EQ(v[2].v, 18.0f / 512);
  EXPECT_FLOAT_EQ(v[4].v, 3.0f / 512);
  // Quad 0 (strip 1) first: its indices, then quad 1's for the second call.
  EXPECT_EQ(idx[0], 4u);
  // Each call's indices are written from the front of idx, so after the second call it holds quad
  // 1's vertices, 4 to 7.
  EXPECT_EQ(idx[3], 7u);
}

TEST_F(FontDtex, OneStripScalesBothCoordinatesAndRewritesTheIndices) {
  FontObject* f = Load("direct");
  ASSERT_EQ(FONT_tupdate(f), 1);
  QuarryVertex v[4] = {};
  v[2].u = 64, v[2].v = 32;
  // The nines are not valid indices for four vertices, so a 3 in the last place proves the
  // rewrite. The scale is 1/128: 64 gives 0.5 and 32 gives 0.25.
  uint32_t idx[4] = {9, 9, 9, 9};
  FONT_dtexdriver.select(f->driverdata);
  ClearCalls();
  FONT_dtexdrawquadmesh(1, v, idx);
  EXPECT_FLOAT_EQ(v[2].u, 0.5f);
  EXPECT_FLOAT_EQ(v[2].v, 0.25f);
  EXPECT_EQ(idx[3], 3u);
  EXPECT_EQ(Only("drawquadmesh"), std::vector<std::string>{"drawquadmesh 1"});
}

TEST_F(FontDtex, StripsAreMadeAgainAfterADtexShutdown) {
  FontObject* f = Load("tall");
  ASSERT_EQ(FONT_tupdate(f), 1);
  EXPECT_EQ(DTEX_texturecount(), 2);
  DTEX_shutdown();
  EXPECT_EQ(DTEX_texturecount(), 0);
  // Select makes them again (and gives them the texels of the last load);
  // nothing of the old pool is freed.
  testing_support::clear_errors();
  FONT_dtexdriver.select(f->driverdata);
  EXPECT_EQ(DTEX_texturecount(), 2);
  EXPECT_TRUE(testing_support::errors().empty());
  ClearCalls();
  DTEX_allocvram();
  FONT_drawstring(f, 0, 0, "Ab");
  EXPECT_EQ(Only("drawquadmesh").size(), 2u);
  EXPECT_FALSE(Only("tupdate").empty());
  FONT_destroy(f);
  // The font is already destroyed, so TearDown must not see the pointer again.
  font_ = nullptr;
  EXPECT_EQ(DTEX_texturecount(), 0);
}

}  // namespace

namespace {

TEST_F(FontDtex, PutPixelOnAnUnlockedPageDrawsThroughTheDriverAndRestoresItsStates) {
  ASSERT_EQ(QUARRY_open(0), 1);
  QUARRY_setstate(QS_TRANSPARENCY, 2);
  const DrawWindow saved = CurrentWindow;
  CurrentWindow = *WINDOW_hiddenrecord();
  // Without pixels there is no memory to write to, which forces the pixel through the driver. The
  // real window is put back before the checks, so a failing one cannot leave this record current.
  CurrentWindow.pixels = nullptr;
  WINDOW_resetclip();
  ClearCalls();
  WINDOW_putpixel(5, 6, 0xFFFF);
  const std::vector<std::string> calls = Calls();
  CurrentWindow = saved;
  EXPECT_EQ(Only("setstate 10"), (std::vector<std::string>{"setstate 10 0", "setstate 10 2"}));
  // The prefix also matches "drawquadmesh", so one draw of either kind is allowed in total.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("drawquad", 0) == 0; }),
            1);
}

}  // namespace
