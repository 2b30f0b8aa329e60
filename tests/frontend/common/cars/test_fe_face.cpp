// The face picture: which source file is converted, the driver pictures
// when there is none, converting once per name, the held sheet across
// conversions and failures, and pictures the converter refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_face.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "kiln/cmn/shape.h"
#include "library/bmgl2/include/texture.h"
#include "tests/frontend/common/fe_display.h"
#include "tools/lib/fe_art.h"

namespace {

using testing_support::errors;
using testing_support::warning_contains;
using testing_support::warnings;

// Each channel is either at least 0xF0 or 0, so two of these colours differ by 240 somewhere and
// the tolerance of 8 in Near can't confuse them.
constexpr uint32_t kTop = 0xFFF00000, kBottom = 0xFF0000F0, kOther = 0xFF00F000;

// Colours through 5:6:5 lose their low bits: equal within 8 per channel.
testing::AssertionResult Near(uint32_t got, uint32_t want) {
  for (int shift = 0; shift < 32; shift += 8) {
    // The casts to int come before the subtraction, so a channel slightly below the wanted one
    // gives a small negative number: 0xF0 against 0xF7 is -7 and passes. Unsigned arithmetic would
    // wrap to a huge value. The loop covers alpha as well as the three colours.
    const int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    if (d > 8 || d < -8)
      return testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return testing::AssertionSuccess();
}

// A w x h picture whose upper half is top and lower half bottom.
std::vector<uint32_t> TwoTone(int32_t w, int32_t h, uint32_t top, uint32_t bottom) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // Integer division gives an odd height its extra row at the bottom: with h = 17, rows 0-7 are
  // top and rows 8-16 bottom.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = y < h / 2 ? top : bottom;
  return px;
}

uint32_t FaceTexel(const FEShape* face, int32_t x, int32_t y) {
  // The value for a null face has alpha 0xDE, 33 below the 0xFF of the three constants, so a
  // missing face fails Near against them instead of crashing the test.
  return face ? FETexel(face->texture, x, y) : 0xDEADBEEF;
}

// The driver sheet is written anew before each test, because a face without a usable source falls
// back on it. Teardown undoes the setup in reverse, so the cache is shut down before the base
// fixture.
class FEFaceTest : public FEDisplayTest {
 protected:
  void SetUp() override {
    FEDisplayTest::SetUp();
    FEShapeCache_Init();
    // A fatal failure here keeps the test body from running without its fallback pictures.
    ASSERT_TRUE(tools::FEArt_WriteSheet(Abs("art", "AllDrivr.fsh").string(), tools::FEArt_DriverShapes()));
  }
  void TearDown() override {
    // The player record outlives a test, so a driver index set by one must not reach the next.
    PlayerInfo_Init();
    FEShapeCache_Shutdown();
    FEDisplayTest::TearDown();
  }
  void Picture(const std::string& file, const std::vector<uint8_t>& bytes) { Write("save", file, bytes); }
  // This returns a temporary, so Sheet().c_str() is valid only within the full expression that
  // uses it; don't keep the pointer.
  static std::string Sheet() { return FEFaceInRace::SheetName(); }
};

TEST_F(FEFaceTest, TheFirstSourceInExtensionOrderIsConverted) {
  // The colours tell which source won: two tones mean the bmp, or the jpeg where one is written,
  // and solid kOther means the tga.
  const std::vector<uint8_t> bmp = tools::FEArt_Bmp(20, 30, 24, TwoTone(20, 30, kTop, kBottom));
  const std::vector<uint8_t> tga = tools::FEArt_Tga(8, 8, 32, TwoTone(8, 8, kOther, kOther));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    int32_t driverIndex;
    uint32_t top, bottom;  // 0: no face
  } cases[] = {
      {"bmp before jpg", {{"me.bmp", bmp}, {"me.jpg", {0xFF, 0xD8, 0xFF}}}, -1, kTop, kBottom},
      {"bmp before tga", {{"me.tga", tga}, {"me.bmp", bmp}}, -1, kTop, kBottom},
      {"tga alone", {{"me.tga", tga}}, -1, kOther, kOther},
      {"jpg before tga", {{"me.jpg", tools::FEArt_Jpeg(8, 8, TwoTone(8, 8, kTop, kBottom))}, {"me.tga", tga}}, -1,
       kTop, kBottom},
      // A file this converter refuses leaves the driver picture.
      {"damaged jpg found first: the player's driver", {{"me.jpg", {0xFF, 0xD8, 0xFF}}, {"me.tga", tga}}, -1,
       tools::FEArt_DriverColour(6), tools::FEArt_DriverColour(6)},
      {"damaged jpg alone: driver 3", {{"me.jpg", {0xFF, 0xD8, 0xFF}}}, 3, tools::FEArt_DriverColour(3),
       tools::FEArt_DriverColour(3)},
      {"none: driver 3", {}, 3, tools::FEArt_DriverColour(3),
       tools::FEArt_DriverColour(3)},
      {"none: the player's driver", {}, -1, tools::FEArt_DriverColour(6),
       tools::FEArt_DriverColour(6)},
      {"none: driver 10 is not there", {}, 10, 0, 0},
  };
  // The player record's driver index answers for -1.
  PlayerInfo_SetDriverIndex(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one base name, so a bmp left from an earlier case would win over the files
    // of the next.
    for (const char* ext : {".bmp", ".jpg", ".tga"}) std::filesystem::remove(Abs("save", std::string("me") + ext));
    for (const auto& [file, bytes] : c.files) Picture(file, bytes);
    // A new object is needed for each case: setting the same name twice converts nothing, so a
    // reused face would keep the previous picture.
    FEFaceInRace face;
    face.SetPicture("save/me", c.driverIndex);
    if (!c.top) {
      EXPECT_EQ(face.Face(), nullptr);
      continue;
    }
    ASSERT_NE(face.Face(), nullptr);
    EXPECT_EQ(face.Face()->width, kFEFaceWidth);
    EXPECT_EQ(face.Face()->height, kFEFaceHeight);
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), 0, 0), c.top));
    // Opposite corners are read, so a two-tone picture converted upside down fails.
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), kFEFaceWidth - 1, kFEFaceHeight - 1), c.bottom));
  }
}

TEST_F(FEFaceTest, PictureFormsTheConverterReads) {
  // Odd sizes exercise row padding: 33 pixels of 24 bits take 99 bytes, which a BMP pads to 100,
  // and 33 bytes of 8 bits are padded to 36.
  const std::vector<uint32_t> px = TwoTone(33, 17, kTop, kBottom);
  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bmp 24", "p.bmp", tools::FEArt_Bmp(33, 17, 24, px)},
      {"bmp 32", "p.bmp", tools::FEArt_Bmp(33, 17, 32, px)},
      {"bmp 8", "p.bmp", tools::FEArt_Bmp(33, 17, 8, px)},
      {"bmp top down", "p.bmp", tools::FEArt_Bmp(33, 17, 24, px, true)},
      {"tga 24", "p.tga", tools::FEArt_Tga(33, 17, 24, px)},
      {"tga 32 top first", "p.tga", tools::FEArt_Tga(33, 17, 32, px, false, true)},
      {"tga run-length", "p.tga", tools::FEArt_Tga(33, 17, 24, px, true)},
      {"tga run-length top first", "p.tga", tools::FEArt_Tga(33, 17, 32, px, true, true)},
      {"jpeg", "p.jpg", tools::FEArt_Jpeg(33, 17, px)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture(c.file, c.bytes);
    ASSERT_TRUE(FEFace_ConvertPicture(Rel("save", c.file).c_str(), Sheet().c_str(), 0));
    FEShapeCache_Load(Sheet().c_str());
    const FEShape* face = FEShapeCache_GetShape(Sheet().c_str(), 0);
    // Face row y shows source row floor(y * 17 / 64): rows 0-30 the top
    // half (source rows 0-7), rows 31-63 the bottom half (rows 8-16).
    EXPECT_TRUE(::Near(FaceTexel(face, 0, 0), kTop));
    // Rows 30 and 31 straddle the colour edge: 30 * 17 / 64 is 7, the last top row, and 31 * 17 /
    // 64 is 8, the first bottom row.
    EXPECT_TRUE(::Near(FaceTexel(face, 53, 30), kTop));
    EXPECT_TRUE(::Near(FaceTexel(face, 0, 31), kBottom));
    EXPECT_TRUE(::Near(FaceTexel(face, 53, 63), kBottom));
    // Every case writes the same sheet name, so the reference must go before the next load, or the
    // cache could answer with the previous picture.
    FEShapeCache_Release(Sheet().c_str());
    std::filesystem::remove(Abs("save", c.file));
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FEFaceTest, OneConversionPerNameAndTheHeldSheetAcrossChanges) {
  Picture("a.bmp", tools::FEArt_Bmp(4, 4, 24, TwoTone(4, 4, kTop, kTop)));
  Picture("b.bmp", tools::FEArt_Bmp(4, 4, 24, TwoTone(4, 4, kOther, kOther)));
  std::vector<uint8_t> cut = tools::FEArt_Bmp(4, 4, 24, TwoTone(4, 4, kBottom, kBottom));
  // The 4 x 4 pixels take 48 bytes, with 12-byte rows that need no padding. Cutting 10 leaves the
  // header whole and 38 bytes of pixels, so the failure comes from the pixels.
  cut.resize(cut.size() - 10);
  Picture("cut.bmp", cut);
  {
    FEFaceInRace face;
    EXPECT_EQ(face.PictureName(), "leader");  // no leader picture: the player's driver picture
    ASSERT_NE(face.Face(), nullptr);
    EXPECT_EQ(FEShapeCache_References(Sheet().c_str()), 1);

    face.SetPicture("save/a", -1);
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), 5, 5), kTop));
    // The same name again converts nothing: even with its file gone the face stays.
    std::filesystem::remove(Abs("save", "a.bmp"));
    // A second conversion would find no source and show the driver picture instead of kTop.
    face.SetPicture("save/a", -1);
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), 5, 5), kTop));

    // A new name: the held sheet is released first, so the new file is read.
    face.SetPicture("save/b", -1);
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), 5, 5), kOther));
    // A count of 2 here would mean the old reference was kept when the new sheet was loaded.
    EXPECT_EQ(FEShapeCache_References(Sheet().c_str()), 1);

    // A damaged picture: the driver picture, the reason warned.
    testing_support::clear_warnings();
    face.SetPicture("save/cut", 2);
    EXPECT_TRUE(::Near(FaceTexel(face.Face(), 0, 0), tools::FEArt_DriverColour(2)));
    EXPECT_TRUE(warning_contains("save/cut.bmp: truncated pixels"));
    EXPECT_EQ(FEShapeCache_References(Sheet().c_str()), 1);

    // A failure leaves no face, and the sheet held before stays held.
    face.SetPicture("save/none", 10);
    EXPECT_EQ(face.Face(), nullptr);
    // Face() being null doesn't mean that nothing is held: the reference stays until a later
    // change or the destructor releases it.
    EXPECT_TRUE(face.SheetHeld());
    EXPECT_EQ(FEShapeCache_References(Sheet().c_str()), 1);
  }
  EXPECT_EQ(FEShapeCache_References(Sheet().c_str()), 0);  // the destructor let it go
  EXPECT_TRUE(errors().empty());
}

// Each picture starts valid and has one thing spoiled, so the expected reason can be tied to that
// change. The offsets are those of the file formats' headers.
TEST_F(FEFaceTest, HostilePicturesAreRefusedWithTheirReason) {
  const std::vector<uint32_t> px = TwoTone(8, 8, kTop, kBottom);
  std::vector<uint8_t> wide = tools::FEArt_Bmp(8, 8, 24, px);
  // The width is little-endian at bytes 18-21: A0 86 01 00 is 0x186A0. The first 20 bytes also
  // serve as the truncated header case, ending inside this field.
  wide[18] = 0xA0, wide[19] = 0x86, wide[20] = 0x01;  // width 100000
  std::vector<uint8_t> sixteen = tools::FEArt_Bmp(8, 8, 24, px);
  sixteen[28] = 16;
  std::vector<uint8_t> negativeWidth = tools::FEArt_Bmp(8, 8, 24, px);
  // Byte 21 is the top byte of the signed width, so 8 becomes 0x80000008, which reads as
  // -2147483640.
  negativeWidth[21] = 0x80;
  std::vector<uint8_t> manyColours = tools::FEArt_Bmp(8, 8, 8, px);
  manyColours[46] = 0x01, manyColours[47] = 0x01;  // 257 colours
  std::vector<uint8_t> farPixels = tools::FEArt_Bmp(8, 8, 24, px);
  // The pixel offset at bytes 10-13 becomes 0x7F0000F0, just under the signed 32-bit limit and far
  // past the file's end.
  farPixels[10] = 0xF0, farPixels[13] = 0x7F;  // pixels at 2 GB
  std::vector<uint8_t> tallTga = tools::FEArt_Tga(8, 8, 24, px);
  tallTga[14] = 0xFF, tallTga[15] = 0xFF;  // 65535 rows
  std::vector<uint8_t> longRun = tools::FEArt_Tga(8, 8, 24, px, true);
  // The high bit marks a run and the low seven bits hold its length less one, so 0xFF means 127 +
  // 1 pixels.
  longRun[18] = 0xFF;  // a first run of 128 pixels in a picture of 64
  std::vector<uint8_t> mapped = tools::FEArt_Tga(8, 8, 24, px);
  // Only the colour map flag changes; type and depth stay as they were, which is why the reason
  // still names type 2 and 24 bits.
  mapped[1] = 1;
  std::vector<uint8_t> shortTga = tools::FEArt_Tga(8, 8, 24, px);
  shortTga.resize(shortTga.size() - 1);
  const std::vector<uint8_t> jpeg = tools::FEArt_Jpeg(8, 8, px);
  std::vector<uint8_t> halfJpeg(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
  std::vector<uint8_t> wideJpeg = jpeg;  // the frame header's width (big-endian) 5000
  for (size_t i = 0; i + 9 < wideJpeg.size(); ++i)
    if (wideJpeg[i] == 0xFF && wideJpeg[i + 1] == 0xC0) {
      // After the two marker bytes come length (2), precision (1) and height (2), which puts the
      // width at i + 7. 0x1388 is 5000.
      wideJpeg[i + 7] = 0x13, wideJpeg[i + 8] = 0x88;
      break;
    }
  std::vector<uint8_t> badSheet = tools::FEArt_Sheet(tools::FEArt_DriverShapes());
  badSheet.resize(40);
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    int32_t index;
    const char* reason;
  } cases[] = {
      {"w.bmp", wide, 0, "a size of 100000x8"},
      {"n.bmp", negativeWidth, 0, "a size of -2147483640x8"},
      {"s.bmp", sixteen, 0, "16-bit pixels"},
      {"c.bmp", manyColours, 0, "a palette of 257 colours"},
      {"f.bmp", farPixels, 0, "truncated pixels"},
      {"h.bmp", std::vector<uint8_t>(wide.begin(), wide.begin() + 20), 0, "a truncated header"},
      {"t.tga", tallTga, 0, "a size of 8x65535"},
      {"r.tga", longRun, 0, "a run past the picture's end"},
      {"m.tga", mapped, 0, "type 2 with 24-bit pixels"},
      {"e.tga", shortTga, 0, "truncated pixels"},
      {"d.fsh", badSheet, 0, "a damaged sheet"},
      {"h.jpg", halfJpeg, 0, "a damaged JPEG file"},
      {"b.jpg", {0xFF, 0xD8, 0xFF}, 0, "a damaged JPEG file"},
      {"x.jpg", wideJpeg, 0, "a size of 5000x8"},
      {"i.fsh", tools::FEArt_Sheet(tools::FEArt_DriverShapes()), 10, "no picture 10 among 10"},
      {"j.fsh", tools::FEArt_Sheet(tools::FEArt_DriverShapes()), -1, "no picture -1 among 10"},
      {"p.pcx", {10, 5, 1, 8}, 0, "not a picture this converter reads"},
      {"z.bmp", {}, 0, "cannot read the picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Picture(c.file, c.bytes);
    // Without this, a reason warned for an earlier case could satisfy the check for this one.
    testing_support::clear_warnings();
    EXPECT_FALSE(FEFace_ConvertPicture(Rel("save", c.file).c_str(), Sheet().c_str(), c.index));
    // The first warning is printed on failure; the empty check keeps the message from indexing an
    // empty list.
    EXPECT_TRUE(warning_contains(c.reason)) << (warnings().empty() ? "" : warnings()[0]);
    // No case here converts successfully, so the file can exist only if a refused picture still
    // wrote output.
    EXPECT_FALSE(std::filesystem::exists(Abs("save", "pic16.fsh")));
  }
  // A refused picture is reported as a warning and must not raise an error.
  EXPECT_TRUE(errors().empty());
}

}  // namespace
