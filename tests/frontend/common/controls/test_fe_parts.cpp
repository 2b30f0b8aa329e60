// The frontend's drawing parts on a software display: shapes from a sample
// sheet through the sheet cache, texts in a sample font through the
// resource cache, what they queue into the draw list (recorded), and the
// shapes a weak machine skips; the parts of a frontend control in its tint
// and its screen's fade; and where the mouse pointer draws.
#include "frontend/common/controls/fe_parts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/catalogue.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_art.h"

namespace {

using tools::FeTemplate;

class FEPartsTest : public FEDisplayTest {
 protected:
  void SetUp() override {
    FEDisplayTest::SetUp();
    ASSERT_GE(FEHeap_Create(), 0);
    FEResourceCache_Create();
    FEShapeCache_Init();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    SymbolTable_Init();
    TemplateCatalogue_Load("", "art/");
    PartFactory_ClearRegistrations();
    FEParts_Register();
    // Four shapes of distinct sizes; the font of the text parts.
    std::filesystem::create_directories(Abs("art", "sub"));
    const std::vector<tools::FEArtShape> shapes = {
        tools::FEArt_Flat("s0__", 0x7D, 0, 0, 10, 11, 0xFF102030),
        tools::FEArt_Flat("s1__", 0x7D, 20, 0, 12, 13, 0xFF102030),
        tools::FEArt_Flat("s2__", 0x7D, 40, 0, 14, 15, 0xFF102030),
        tools::FEArt_Flat("s3__", 0x7D, 60, 0, 16, 17, 0xFF102030),
    };
    for (const char* name : {"sheet.fsh", "whshow.fsh", "sub/whshow.fsh", "fdmaps.fsh", "fdmaps.fsh.fsh"})
      ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", name).string(), shapes));
    ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
  }
  void TearDown() override {
    control_.reset();
    PartFactory_ClearRegistrations();
    TemplateCatalogue_Free();
    SymbolTable_Free();
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FEShapeCache_Shutdown();
    FEResourceCache_Free();
    FEHeap_Destroy();
    gGameSetup.feLowEndCard = 0;
    FEMachine_SetProbe(FEMachineProbe{});
    FEDisplayTest::TearDown();
  }
  FERT::Control* Make(const FeTemplate& t, std::vector<tools::ParamEntry> instance = {}) {
    control_ = std::make_unique<FERT::Control>();
    fert_test::Build(control_.get(), t, std::move(instance));
    return control_.get();
  }
  FERT::Part* Part(const char* name) { return control_->GetPartAt(control_->FindPart(name)); }
  void Set(const char* attribute, const char* raw) {
    control_->FindAttribute(attribute)->SetRawText(raw);
    control_->Refresh();
  }
  void Flush() {
    rec_.runs.clear();
    FEDraw_BeginFrame();
    rec_.runs.clear();
    control_->Draw({1000, 2000});
    FEDraw_Flush();
  }
  fe_draw_test::Recorder rec_;
  std::unique_ptr<FERT::Control> control_;
};

FeTemplate ShapeTemplate(const char* path, const char* index, const char* flip = "0") {
  return {"T", "d", {}, {{"s", "SHAPE", {{"pos", "3,4"}, {"shapePathName", path}, {"shapeIndex", index},
                                         {"flip", flip}}}}, {{"on", {"s"}}}};
}

TEST_F(FEPartsTest, ShapeIndexChangesKeepTheSheet) {
  Make(ShapeTemplate("sheet.fsh", "2"));
  auto* s = static_cast<FEShapePart*>(Part("s"));
  ASSERT_NE(s, nullptr);
  struct Step {
    const char* index;
    const FEShape* shape;  // of the sheet, by index; null keeps the last
    int32_t width, height;
  } steps[] = {
      {"2", FEShapeCache_GetShape("art/sheet.fsh", 2), 14, 15},
      {"3", FEShapeCache_GetShape("art/sheet.fsh", 3), 16, 17},
      {"-1", FEShapeCache_GetShape("art/sheet.fsh", 3), 16, 17},  // loads nothing, keeps the shape
      {"0", FEShapeCache_GetShape("art/sheet.fsh", 0), 10, 11},
  };
  for (const Step& st : steps) {
    Set("s.shapeIndex", st.index);
    EXPECT_EQ(s->GetShape(), st.shape) << st.index;
    EXPECT_EQ(FEShapeCache_References("art/sheet.fsh"), 1) << st.index;
    EXPECT_EQ(s->GetBounds(), (FERT::Rect{3, 4, 3 + st.width, 4 + st.height})) << st.index;
    EXPECT_EQ(control_->FindAttribute("s.size")->RawText(),
              std::to_string(st.width) + "," + std::to_string(st.height)) << st.index;
  }
  // A shape past the sheet leaves none: nothing drawn, "size" kept.
  Set("s.shapeIndex", "9");
  EXPECT_EQ(s->GetShape(), nullptr);
  EXPECT_EQ(control_->FindAttribute("s.size")->RawText(), "10,11");
  Flush();
  EXPECT_TRUE(rec_.Quads().empty());
  control_.reset();
  EXPECT_EQ(FEShapeCache_References("art/sheet.fsh"), 0);  // the part released its sheet
}

// An owner that is no frontend control has no tint: its shapes draw in
// opaque white.
TEST_F(FEPartsTest, ShapeDrawsAtOriginPlusPosWithItsFlip) {
  Make(ShapeTemplate("sheet.fsh", "1", "1"));
  Flush();
  const auto quads = rec_.Quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_FLOAT_EQ(quads[0].xyzw[0][0], 1003.0f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[0][1], 2004.0f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[2][0], 1003.0f + 12);
  EXPECT_FLOAT_EQ(quads[0].xyzw[2][1], 2004.0f + 13);
  EXPECT_EQ(quads[0].colours[0], 0xFFFFFFFFu);
  // Mirrored left-right: the left edge takes the right texture edge.
  EXPECT_GT(quads[0].uv[0][0], quads[0].uv[1][0]);
}

// On a frontend control a shape takes the control's tint; rectangles and
// texts keep their own colours; while the screen fades the control out,
// with the fades on, every part's alpha is scaled by the fade; with the
// alpha switch off (FEALPHAENABLED 1) every part draws opaque.
TEST_F(FEPartsTest, PartsFollowTheOwnersTintAndTheScreensFade) {
  FEControl_SetScreenHooks({});  // an FEMenu parent is the control's screen
  FEMenu screen;
  FEControl c;
  fert_test::Build(&c,
                   {"T", "d", {},
                    {{"s", "SHAPE", {{"pos", "3,4"}, {"shapePathName", "sheet.fsh"}, {"shapeIndex", "1"}}},
                     {"r", "RECT", {{"pos", "20,30"}, {"size", "5,6"}, {"color", "0xff112233"}}},
                     {"t", "TEXT", {{"pos", "2,3"}, {"fontPathName", "univers11b.ffn"}, {"foreColor", "0xfff0e0d0"},
                                    {"text", "Hi"}}},
                     {"data", "DATA",
                      {{"tint", "0x80102030", "COLOR"}, {"transon", "fade", "STRING"}, {"transoff", "fade", "STRING"}}}},
                    {{"normal", {"s", "r", "t"}}}},
                   {{"name", "ID_TINTED", ""}});
  c.SetParent(&screen);
  c.ReadAttributes();
  struct Row {
    const char* what;
    int32_t fadeState, fadeAmount;
    int32_t fadesOff;  // the set-up key FEFADESENABLED
    uint32_t shape, rect, text;
    int32_t alphaOff = 0;  // the set-up key FEALPHAENABLED: translucent parts draw opaque
  } rows[] = {
      {"shown", FEMenu::kShown, 0, 0, 0x80102030u, 0xFF112233u, 0xFFF0E0D0u},
      {"half faded out", FEMenu::kFadingOut, 256, 0, 0x40102030u, 0x80112233u, 0x80F0E0D0u},
      {"fades off", FEMenu::kFadingOut, 256, 1, 0x80102030u, 0xFF112233u, 0xFFF0E0D0u},
      {"alpha off", FEMenu::kShown, 0, 0, 0xFF102030u, 0xFF112233u, 0xFFF0E0D0u, 1},
      {"alpha off, half faded out", FEMenu::kFadingOut, 256, 0, 0xFF102030u, 0xFF112233u, 0xFFF0E0D0u, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gGameSetup.feFadesEnabled = r.fadesOff;
    gGameSetup.feAlphaEnabled = r.alphaOff;
    screen.SetFade(r.fadeAmount, r.fadeState);
    rec_.runs.clear();
    FEDraw_BeginFrame();
    rec_.runs.clear();
    c.Draw({1000, 2000});
    FEDraw_Flush();
    std::map<int32_t, uint32_t> quadColours;  // by left edge
    for (const auto& q : rec_.Quads()) quadColours[int32_t(q.xyzw[0][0])] = q.colours[0];
    EXPECT_EQ(quadColours[1003], r.shape);
    EXPECT_EQ(quadColours[1020], r.rect);
    const auto texts = rec_.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colour, r.text);
  }
  gGameSetup.feFadesEnabled = 0;
  gGameSetup.feAlphaEnabled = 0;
}

TEST_F(FEPartsTest, WeakMachinesSkipTheDecorativeSheets) {
  struct Case {
    const char* path;
    int32_t lowEnd;
    bool skipped;
  } cases[] = {
      {"whshow.fsh", 1, true},
      {"sub/whshow.fsh", 1, false},
      {"whshow.fsh", 0, false},
      {"sheet.fsh", 1, false},
      {"fdmaps.fsh.fsh", 1, true},  // the name as the templates write it
      {"fdmaps.fsh", 1, false},
  };
  // A full card with plenty of memory, but for the set-up key.
  FEMachineProbe probe;
  probe.freeTextureBytes = [] { return int64_t(64) << 20; };
  probe.physicalBytes = [] { return uint64_t(1) << 30; };
  probe.shadedTranslucency = [] { return true; };
  FEMachine_SetProbe(probe);
  for (const Case& c : cases) {
    gGameSetup.feLowEndCard = c.lowEnd;
    FEScreen_SetMetrics(640, 480, 640, 480, 32);
    Make(ShapeTemplate(c.path, "0"));
    auto* s = static_cast<FEShapePart*>(Part("s"));
    const std::string sheet = std::string("art/") + c.path;
    EXPECT_EQ(s->Skipped(), c.skipped) << c.path;
    EXPECT_EQ(FEShapeCache_References(sheet.c_str()), c.skipped ? 0 : 1) << c.path;
    EXPECT_EQ(s->GetBounds(), (c.skipped ? FERT::Rect{} : FERT::Rect{3, 4, 13, 15})) << c.path;
    Flush();
    EXPECT_EQ(rec_.Quads().size(), c.skipped ? 0u : 1u) << c.path;
    control_.reset();
  }
}

TEST_F(FEPartsTest, RectsAndTextsQueueWhereTheirPartsSay) {
  Make({"T",
        "d",
        {},
        {{"r", "RECT", {{"pos", "5,6"}, {"size", "7,8"}, {"color", "0x80402010"}}},
         {"t", "TEXT", {{"pos", "2,3"}, {"fontPathName", "univers11b.ffn"}, {"foreColor", "0xff00ff00"},
                        {"backColor", "0"}, {"text", "Go %data.n%"}}},
         {"data", "DATA", {{"n", "12", "INT"}}}},
        {{"on", {"r", "t"}}}});
  auto* t = static_cast<FETextPart*>(Part("t"));
  ASSERT_NE(t->GetFont(), nullptr);
  EXPECT_STREQ(t->GetText(), "Go 12");
  // The recorder's letters are 8 x 12.
  EXPECT_EQ(t->GetBounds(), (FERT::Rect{2, 3, 2 + 5 * 8, 3 + 12}));
  EXPECT_EQ(FEResourceCache_References(t->GetFont()), 1);
  Flush();
  const auto quads = rec_.Quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_FLOAT_EQ(quads[0].xyzw[0][0], 1005.0f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[0][1], 2006.0f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[2][0], 1012.0f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[2][1], 2014.0f);
  EXPECT_EQ(quads[0].colours[0], 0x80402010u);
  const auto texts = rec_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Go 12");
  EXPECT_EQ(texts[0].colour, 0xff00ff00u);
  EXPECT_FLOAT_EQ(texts[0].x, 1002.0f);
  EXPECT_FLOAT_EQ(texts[0].y, 2003.0f);
  // A font that cannot be loaded: empty bounds, nothing drawn.
  testing_support::clear_errors();
  testing_support::clear_warnings();
  Set("t.fontPathName", "nofont.ffn");
  EXPECT_EQ(t->GetFont(), nullptr);
  EXPECT_EQ(t->GetBounds(), FERT::Rect{});
  Flush();
  EXPECT_TRUE(rec_.Texts().empty());
}

// The display's sink measures a text by laying it out in its font, some
// hundreds of bytes a letter: a text longer than a frame can draw (a
// hostile caption of 800 KB) is measured only as far as a frame can draw.
TEST_F(FEPartsTest, AnOverlongTextIsMeasuredOnlyAsFarAsAFrameDraws) {
  FEDraw_SetSink(nullptr);
  const std::string drawable(size_t(kFEDrawTextPoolBytes - 1), 'W');
  Make({"T", "d", {}, {{"t", "TEXT", {{"fontPathName", "univers11b.ffn"}, {"foreColor", "0xff00ff00"},
                                      {"text", "W"}}}}, {{"on", {"t"}}}});
  auto* t = static_cast<FETextPart*>(Part("t"));
  ASSERT_NE(t->GetFont(), nullptr);
  const int32_t letter = t->GetBounds().right - t->GetBounds().left;
  ASSERT_GT(letter, 0);
  Set("t.text", drawable.c_str());
  const int32_t most = t->GetBounds().right - t->GetBounds().left;
  EXPECT_GT(most, letter * 1000);
  Set("t.text", std::string(800000, 'W').c_str());
  EXPECT_EQ(t->GetBounds().right - t->GetBounds().left, most);
  FEDraw_SetSink(&rec_);
}

TEST_F(FEPartsTest, LocalizedTextTakesTheStringOfItsId) {
  Make({"T", "d", {}, {{"l", "LOCALIZEDTEXT", {{"fontPathName", "univers11b.ffn"}, {"text", "ignored"},
                                               {"stringID", "0"}}}}, {}});
  auto* l = static_cast<FETextPart*>(Part("l"));
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->GetText(), "");
  EXPECT_EQ(l->GetBounds().right - l->GetBounds().left, 0);
  EXPECT_EQ(l->FindAttribute("stringID"), l->GetAttributeCount() - 1);
}

// The pointer draws its frame at the mouse; in state 2 (the second control
// state) it is centred on the mouse, 6 pixels up and left.
TEST_F(FEPartsTest, PointerDrawsAtTheMouseCentredInStateTwo) {
  std::vector<tools::FEArtShape> frames;
  for (int i = 0; i < 34; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "p%03d", i);
    frames.push_back(tools::FEArt_Flat(name, 0x7D, 6 * (i % 16), 6 * (i / 16), 4, 4, 0xFF102030));
  }
  ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "Pointer.fsh").string(), frames));
  FEMousePointer_Init();
  const struct {
    int32_t state;
    float offset;
  } rows[] = {{0, 0}, {1, 0}, {2, 6}, {3, 0}, {7, 0}, {9, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.state);
    FEMousePointer_BeginFrame();
    FEMousePointer_RequestState(r.state);
    rec_.runs.clear();
    FEDraw_BeginFrame();
    rec_.runs.clear();
    FEMousePointer_Draw(100, 50);
    FEDraw_Flush();
    const auto quads = rec_.Quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].xyzw[0][0], 100 - r.offset);
    EXPECT_FLOAT_EQ(quads[0].xyzw[0][1], 50 - r.offset);
    EXPECT_EQ(quads[0].colours[0], 0xFFFFFFFFu);
  }
  FEMousePointer_Release();
}

}  // namespace
