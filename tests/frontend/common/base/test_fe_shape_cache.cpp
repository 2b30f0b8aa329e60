// The shape-sheet cache: shapes placed on 256 x 256 page textures from
// their places on the 2048 x 2048 area, records in bank order, reference
// counts by lower-cased name, lookups, the broken sheets caught through the
// fatal hook, and single-shape textures.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/base/fe_error.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "kiln/cmn/shape.h"
#include "library/bmgl2/include/texture.h"
#include "tests/frontend/common/fe_display.h"
#include "tools/lib/fe_art.h"

namespace {

using testing_support::error_contains;
using testing_support::errors;
using testing_support::warning_contains;
using tools::FEArt_Flat;
using tools::FEArtShape;

// Thrown in place of ending the process, so a test can catch a fatal error and read its text. The
// message is held as a string of its own, which keeps it readable after the stack of the failing
// call has been unwound.
struct FEFatal {
  std::string message;
};
// Leaves by exception, so control never returns to the code that raised the error and a fatal load
// ends in the test's catch block.
void ThrowingHook(const char* message) { throw FEFatal{message}; }

// Runs each test with a fresh cache on the software display, with fatal errors turned into FEFatal
// exceptions.
class FEShapeCacheTest : public FEDisplayTest {
 protected:
  // The display comes up first because the cache makes textures, and the hook goes in before the
  // cache starts, so a fatal error from there on throws.
  void SetUp() override {
    FEDisplayTest::SetUp();
    previous_ = FEError_SetFatalHook(ThrowingHook);
    FEShapeCache_Init();
  }
  // Undoes SetUp in reverse: the cache goes while the display its textures belong to still stands,
  // and the earlier hook is put back so that later tests don't inherit the throwing one.
  void TearDown() override {
    FEShapeCache_Shutdown();
    FEError_SetFatalHook(previous_);
    FEDisplayTest::TearDown();
  }
  // Writes the shapes as a sheet under the absolute art path and returns the relative name, which
  // is the one the cache loads, counts and looks up by.
  std::string Sheet(const std::string& file, const std::vector<FEArtShape>& shapes) {
    EXPECT_TRUE(tools::FEArt_WriteSheet(Abs("art", file).string(), shapes));
    return Rel("art", file);
  }
  FEFatalHook previous_ = nullptr;
};

// A shape's page is its place divided by 256, and its corner on that page is the remainder: x =
// 300 gives column 1 and corner 44, y = 260 gives row 1 and corner 4.
TEST_F(FEShapeCacheTest, ShapesLandOnThePagesOfTheirPlacesInBankOrder) {
  FEArtShape named = FEArt_Flat("Tab1", 0x7D, 300, 20, 40, 16, 0xFF2040C0);
  // The hot spot is negated on loading, so 5 and -3 must come back as offsets -5 and 3.
  named.hotx = 5;
  named.hoty = -3;
  named.text = "tab label";
  const std::vector<FEArtShape> shapes = {
      named,                                                // page column 1, row 0
      FEArt_Flat("corn", 0x7D, 0, 0, 256, 8, 0xFFC02010),  // page 0, its whole width
      FEArt_Flat("low_", 0x7D, 10, 260, 4, 4, 0x80108040),  // page column 0, row 1
      FEArt_Flat("edge", 0x7D, 2047, 2047, 1, 1, 0xFFFFFFFF),  // the area's last pixel: page 7, 7
      FEArt_Flat("pack", 0xFD, 100, 100, 8, 8, 0xFF00FF00),    // packed, page 0
      FEArt_Flat("pal8", 0x7B, 120, 100, 8, 8, 0xFF8040FF),    // palettised into the 32-bit page 0
  };
  const std::string name = Sheet("pages.fsh", shapes);
  FEShapeCache_Load(name.c_str());
  ASSERT_EQ(FEShapeCache_GetShapeCount(name.c_str()), 6);
  // Six shapes need four pages: "corn", "pack" and "pal8" share page 0, 0, while "Tab1", "low_"
  // and "edge" have one each. Pages with no shape on them are not counted.
  EXPECT_EQ(FEShapeCache_PageCount(name.c_str()), 4);
  // Texture coordinates are page pixels over 256, with the right and bottom edges exclusive:
  // "Tab1" starts at 44 and is 40 wide, so it runs from 44/256 to 84/256.
  struct Expect {
    float uLeft, uRight, vTop, vBottom;
    int32_t pageX, pageY;  // the shape's corner on its page
  } expect[] = {
      {44 / 256.0f, 84 / 256.0f, 20 / 256.0f, 36 / 256.0f, 44, 20},
      {0, 1, 0, 8 / 256.0f, 0, 0},
      {10 / 256.0f, 14 / 256.0f, 4 / 256.0f, 8 / 256.0f, 10, 4},
      {255 / 256.0f, 1, 255 / 256.0f, 1, 255, 255},
      {100 / 256.0f, 108 / 256.0f, 100 / 256.0f, 108 / 256.0f, 100, 100},
      {120 / 256.0f, 128 / 256.0f, 100 / 256.0f, 108 / 256.0f, 120, 100},
  };
  // Collects the distinct textures the shapes point at, which must agree with the page count
  // reported by the cache.
  std::set<Texture*> pages;
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(shapes[i].name);
    const FEShape* s = FEShapeCache_GetShape(name.c_str(), i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->name), shapes[i].name);
    EXPECT_FLOAT_EQ(s->uLeft, expect[i].uLeft);
    EXPECT_FLOAT_EQ(s->uRight, expect[i].uRight);
    EXPECT_FLOAT_EQ(s->vTop, expect[i].vTop);
    EXPECT_FLOAT_EQ(s->vBottom, expect[i].vBottom);
    EXPECT_EQ(s->width, shapes[i].width);
    EXPECT_EQ(s->height, shapes[i].height);
    ASSERT_NE(s->texture, nullptr);
    pages.insert(s->texture);
    // The shape's corners on its page hold its colour.
    const int32_t x0 = expect[i].pageX, y0 = expect[i].pageY;
    EXPECT_EQ(FETexel(s->texture, x0, y0), shapes[i].argb);
    // The last pixel is at corner plus size less one, for "Tab1" 44 + 40 - 1 = 83 and 20 + 16 - 1
    // = 35. Checking both corners catches a copy that is shifted or cut short.
    EXPECT_EQ(FETexel(s->texture, x0 + s->width - 1, y0 + s->height - 1), shapes[i].argb);
  }
  EXPECT_EQ(pages.size(), 4u);
  const FEShape* tab = FEShapeCache_GetShape(name.c_str(), 0);
  EXPECT_EQ(tab->xOffset, -5);
  EXPECT_EQ(tab->yOffset, 3);
  EXPECT_STREQ(tab->attachment, "tab label");
  // Shapes on one page share its texture; the rest of a page is cleared.
  EXPECT_EQ(FEShapeCache_GetShape(name.c_str(), 1)->texture, FEShapeCache_GetShape(name.c_str(), 4)->texture);
  // Column 43 is just left of "Tab1" and row 36 just below its last row, 35, so a copy that spills
  // by one pixel shows up here.
  EXPECT_EQ(FETexel(tab->texture, 43, 20), 0u);
  EXPECT_EQ(FETexel(tab->texture, 44, 36), 0u);
  EXPECT_TRUE(errors().empty());
}

// The four shapes sit at the origins of pages 0,0, 1,0, 0,1 and 1,1, so no page has to hold two
// formats.
TEST_F(FEShapeCacheTest, DepthsMayDifferOnlyFromPageToPage) {
  const std::vector<FEArtShape> apart = {
      FEArt_Flat("s565", 0x78, 0, 0, 8, 8, 0xFF8040C0), FEArt_Flat("s888", 0x7D, 256, 0, 8, 8, 0xFF8040C0),
      FEArt_Flat("1555", 0x7E, 0, 256, 8, 8, 0xFF8040C0), FEArt_Flat("4444", 0x6D, 256, 256, 8, 8, 0x808040C0)};
  const std::string name = Sheet("apart.fsh", apart);
  FEShapeCache_Load(name.c_str());
  ASSERT_EQ(FEShapeCache_PageCount(name.c_str()), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const FEShape* s = FEShapeCache_GetShape(name.c_str(), i);
    ASSERT_NE(s, nullptr);
    // The colour expected is the one left after a round trip through the shape's own format, since
    // the narrower ones can't keep every bit of the original.
    EXPECT_EQ(FETexel(s->texture, 3, 3), tools::FEArt_Decoded(apart[i].type, apart[i].argb)) << apart[i].name;
  }
}

// A fatal load must report its exact message through both the hook and the error log, and must
// leave no entry behind under the sheet's name.
TEST_F(FEShapeCacheTest, BrokenSheetsAreFatalAndLeaveNothingLoaded) {
  struct Case {
    tools::FEArtFault fault;
    const char* message;  // after the sheet's name
  } cases[] = {
      {tools::FEArtFault::kType, ": shape 1 has invalid type 122"},
      {tools::FEArtFault::kMixedDepths, ": shape 1 changes has bpp 16 on a 32 bpp area"},
      {tools::FEArtFault::kOverlap, ": shape 1 overlaps 256.00, 256.00"},
      {tools::FEArtFault::kOutside, ""},
  };
  for (const Case& c : cases) {
    const std::string name = Sheet("broken" + std::to_string(static_cast<int>(c.fault)) + ".fsh",
                                   tools::FEArt_BrokenShapes(c.fault));
    // The outside fault has a message with the sheet's name in the middle, so it is built here and
    // the table's text for it goes unused.
    const std::string expected =
        c.fault == tools::FEArtFault::kOutside
            ? "Could not place all shapes in " + name + " (i.e. shape 2) (is something outside of 2048x2048?)"
            : name + c.message;
    // Clearing the log makes the later search find only what this case reported.
    testing_support::clear_errors();
    try {
      FEShapeCache_Load(name.c_str());
      // Reached only if the load returns instead of throwing.
      ADD_FAILURE() << name << " loaded";
    } catch (const FEFatal& fatal) {
      EXPECT_EQ(fatal.message, expected);
    }
    EXPECT_TRUE(error_contains("FEError - " + expected)) << name;
    EXPECT_EQ(FEShapeCache_References(name.c_str()), 0) << name;
    EXPECT_EQ(FEShapeCache_GetShape(name.c_str(), 0), nullptr) << name;
  }
  // The cache goes on: a good sheet still loads.
  const std::string good = Sheet("good.fsh", {FEArt_Flat("ok__", 0x7D, 0, 0, 4, 4, 0xFFFFFFFF)});
  FEShapeCache_Load(good.c_str());
  EXPECT_EQ(FEShapeCache_GetShapeCount(good.c_str()), 1);
}

// Sheet names ignore case, while shape names within a sheet must match exactly.
TEST_F(FEShapeCacheTest, OneSheetPerNameWhateverItsCase) {
  const std::string lower = Sheet("menu.fsh", {FEArt_Flat("TAB1", 0x7D, 0, 0, 4, 4, 0xFF102030),
                                               FEArt_Flat("tab2", 0x7D, 8, 0, 4, 4, 0xFF405060)});
  const std::string upper = "ART/MENU.FSH";
  FEShapeCache_Load(upper.c_str());
  // The second load, under another spelling, only adds a reference: the count becomes 2 and the
  // page count stays at 1.
  FEShapeCache_Load(lower.c_str());
  ASSERT_EQ(FEShapeCache_References(lower.c_str()), 2);
  EXPECT_EQ(FEShapeCache_PageCount(lower.c_str()), 1);
  EXPECT_EQ(FEShapeCache_References("Art/Menu.fsh"), 2);
  FEShape* first = FEShapeCache_GetShape("Art/Menu.FSH", 0);
  EXPECT_EQ(first, FEShapeCache_GetShape(lower.c_str(), 0));
  // "TAB1" and "tab2" are stored in different cases, so each lookup in the other case must fail,
  // and so must the prefix "TAB".
  struct Find {
    const char* name;
    int32_t index;  // -1: none
  } finds[] = {{"TAB1", 0}, {"tab1", -1}, {"tab2", 1}, {"TAB2", -1}, {"TAB", -1}, {"", -1}};
  for (const Find& f : finds)
    EXPECT_EQ(FEShapeCache_FindShape(lower.c_str(), f.name),
              f.index < 0 ? nullptr : FEShapeCache_GetShape(lower.c_str(), f.index))
        << f.name;
  // The sheet has indices 0 and 1, so 2 is the first one past the end. Out-of-range indices give
  // null, not a fatal error.
  EXPECT_EQ(FEShapeCache_GetShape(lower.c_str(), 2), nullptr);
  EXPECT_EQ(FEShapeCache_GetShape(lower.c_str(), -1), nullptr);
  // A release counts whatever the spelling, and the sheet stays loaded until the second one brings
  // the count to 0.
  FEShapeCache_Release("ART/menu.fsh");
  EXPECT_EQ(FEShapeCache_References(lower.c_str()), 1);
  FEShapeCache_Release(lower.c_str());
  EXPECT_EQ(FEShapeCache_References(lower.c_str()), 0);
  EXPECT_EQ(FEShapeCache_GetShapeCount(lower.c_str()), 0);
  FEShapeCache_Release(lower.c_str());  // unknown now: nothing happens
  EXPECT_TRUE(errors().empty());
}

// A missing or truncated file is only a warning. A fatal error here would throw FEFatal out of the
// load and fail the test.
TEST_F(FEShapeCacheTest, UnreadableSheetsAreWarningsAndLoadNothing) {
  std::vector<uint8_t> bank = tools::FEArt_Sheet({FEArt_Flat("ok__", 0x7D, 0, 0, 16, 16, 0xFFFFFFFF)});
  // Keeping half the bytes leaves a file that exists but ends before its data does.
  bank.resize(bank.size() / 2);
  Write("art", "cut.fsh", bank);
  for (const char* file : {"art/none.fsh", "art/cut.fsh"}) {
    testing_support::clear_warnings();
    FEShapeCache_Load(file);
    EXPECT_TRUE(warning_contains(std::string("cannot load the sheet ") + file)) << file;
    EXPECT_EQ(FEShapeCache_References(file), 0) << file;
  }
  // A sheet without shapes is valid, unlike the two above: it holds a reference but needs no page.
  const std::string empty = Sheet("empty.fsh", {});
  FEShapeCache_Load(empty.c_str());
  EXPECT_EQ(FEShapeCache_References(empty.c_str()), 1);
  EXPECT_EQ(FEShapeCache_PageCount(empty.c_str()), 0);
  EXPECT_TRUE(errors().empty());
}

// Loading and releasing both change the set of textures, so each must mark the uploaded copies as
// out of date.
TEST_F(FEShapeCacheTest, MakingTexturesDropsTheUploadedCopies) {
  const std::string name = Sheet("up.fsh", {FEArt_Flat("ok__", 0x7D, 0, 0, 4, 4, 0xFFFFFFFF)});
  FEShapeCache_UploadTextures();
  EXPECT_TRUE(FEShapeCache_TexturesUploaded());
  EXPECT_TRUE(TextureManager::Current()->IsUploaded());
  FEShapeCache_Load(name.c_str());
  EXPECT_FALSE(FEShapeCache_TexturesUploaded());
  EXPECT_FALSE(TextureManager::Current()->IsUploaded());
  // Uploads again so that the final check can only be false because of the release.
  FEShapeCache_UploadTextures();
  FEShapeCache_Release(name.c_str());
  EXPECT_FALSE(TextureManager::Current()->IsUploaded());
}

// A shape turned directly into a texture keeps its hot spot's sign, 7 and 9, where a shape loaded
// through the cache would get -7 and -9.
TEST_F(FEShapeCacheTest, SingleShapeTexturesKeepTheCentreAsGiven) {
  std::vector<uint8_t> bank = tools::FEArt_Sheet({[] {
    FEArtShape s = FEArt_Flat("mov0", 0x7D, 0, 0, 64, 64, 0xFF336699);
    s.hotx = 7;
    s.hoty = 9;
    return s;
  }()});
  Write("art", "frame.fsh", bank);
  ShapeBank* loaded = DataPath_LoadShapeFile("art/frame.fsh", 0);
  ASSERT_NE(loaded, nullptr);
  FEShape* s = FEShape_FromShape(SHAPE_index(loaded, 0), "movie");
  ASSERT_NE(s, nullptr);
  // The 64 x 64 shape fills its texture, so the coordinates span 0 to 1. On a shared page it would
  // reach only 64/256 = 0.25.
  EXPECT_EQ(s->uLeft, 0.0f);
  EXPECT_EQ(s->uRight, 1.0f);
  EXPECT_EQ(s->vTop, 0.0f);
  EXPECT_EQ(s->vBottom, 1.0f);
  EXPECT_EQ(s->width, 64);
  EXPECT_EQ(s->xOffset, 7);
  EXPECT_EQ(s->yOffset, 9);
  EXPECT_STREQ(s->name, "");
  EXPECT_EQ(FETexel(s->texture, 10, 10), 0xFF336699u);
  // The shape and the bank it was made from are separate allocations, and the test frees both.
  FEShape_Free(s);
  MEM_free(loaded);
}

TEST_F(FEShapeCacheTest, SampleArtLoadsWholeThroughTheCache) {
  ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
  std::vector<tools::FEArtSheet> sheets = tools::FEArt_SampleSheets();
  sheets.push_back({"AllDrivr.fsh", tools::FEArt_DriverShapes()});
  for (const tools::FEArtSheet& sheet : sheets) {
    SCOPED_TRACE(sheet.file);
    const std::string name = Rel("art", sheet.file);
    FEShapeCache_Load(name.c_str());
    ASSERT_EQ(FEShapeCache_GetShapeCount(name.c_str()), static_cast<int32_t>(sheet.shapes.size()));
    for (const FEArtShape& shape : sheet.shapes) {
      // The lookup uses the first four characters of the art's name, so longer names are found by
      // their shortened form.
      const FEShape* s = FEShapeCache_FindShape(name.c_str(), shape.name.substr(0, 4).c_str());
      ASSERT_NE(s, nullptr) << shape.name;
      EXPECT_EQ(s->width, shape.width) << shape.name;
      EXPECT_EQ(s->xOffset, -shape.hotx) << shape.name;
      // The middle pixel, where the page holds it.
      const int32_t mx = shape.width / 2, my = shape.height / 2;
      // Drawn shapes store their pixels row by row, so the middle is at my * width + mx. Flat ones
      // have no pixel list and use their single colour.
      const uint32_t want = shape.pixels.empty() ? shape.argb : shape.pixels[static_cast<size_t>(my) * shape.width + mx];
      // Multiplying by 256 recovers the corner on the page exactly, as the coordinates are whole
      // pixels over a power of two: 44/256 gives 44 again, and a shape 40 wide has its middle at
      // 44 + 20 = 64.
      const int32_t px = static_cast<int32_t>(s->uLeft * 256) + mx, py = static_cast<int32_t>(s->vTop * 256) + my;
      // Only the top four bits of each channel are compared, which leaves room for small
      // differences in depth conversion: 0x8F matches 0x80, but 0x90 does not.
      EXPECT_EQ(FETexel(s->texture, px, py) & 0xF0F0F0F0u, tools::FEArt_Decoded(shape.type, want) & 0xF0F0F0F0u)
          << shape.name;
    }
    FEShapeCache_Release(name.c_str());
  }
  EXPECT_TRUE(errors().empty());
}

// This test uses no fixture, so no throwing hook is installed and FEError takes its default way
// out. The exit happens in a child process, and the test run itself goes on.
TEST(FEErrorTest, DefaultFatalPathEndsWithExitCode78) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(FEError("Part %d not found.", 12), testing::ExitedWithCode(kFEErrorExitCode), "");
}

// The last byte of the buffer is kept for the terminator, so at most kFEErrorMessageBytes - 1 of
// the 2000 letters arrive at the hook.
TEST(FEErrorTest, LongMessagesAreCutToTheBuffer) {
  const FEFatalHook previous = FEError_SetFatalHook(ThrowingHook);
  const std::string word(2000, 'x');
  try {
    FEError("%s", word.c_str());
  } catch (const FEFatal& fatal) {
    EXPECT_EQ(fatal.message, word.substr(0, kFEErrorMessageBytes - 1));
  }
  // The hook is global, so it has to be put back by hand here, where no fixture does it.
  FEError_SetFatalHook(previous);
}

}  // namespace
