// Writer of the frontend's shape sheets (reader:
// frontend/common/base/fe_shape_cache.h) and its sample art.
//
// A sheet's shapes carry their place on the 2048 x 2048 area in header word
// 3 (x bits 0-11, y bits 16-27, signed 12-bit); the cache cuts the area
// into 256 x 256 pages.  Shapes here are flat: every pixel one colour,
// encoded in the shape's type:
//   0x7D 8:8:8:8   0x78 5:6:5   0x7E 1:5:5:5   0x6D 4:4:4:4
//   0x7B 8-bit, index 1 of a 32-bit palette (index 0 transparent black)
// and the same with bit 7 set are written packed.
//
//   std::vector<FEArtShape> s = {FEArt_Flat("Tab1", 0x7D, 10, 20, 32, 16, 0xFF2040C0)};
//   std::vector<uint8_t> bank = FEArt_Sheet(s);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FEArtShape {
  std::string name;  // four characters are kept
  uint8_t type = 0x7D;  // with 0x80: packed (LZ; a 5:6:5 shape in DXT1 blocks)
  int32_t x = 0, y = 0;  // place on the area (stored as 12 bits each)
  int16_t width = 1, height = 1;
  uint32_t argb = 0xFFFFFFFF;
  int16_t hotx = 0, hoty = 0;
  std::string text;  // an 'o' attachment when not empty
  // When not empty: width x height ARGB words, rows top first, used in
  // place of the flat colour.
  std::vector<uint32_t> pixels;
};

// A flat shape without centre or attachment.
FEArtShape FEArt_Flat(const std::string& name, uint8_t type, int32_t x, int32_t y, int16_t width, int16_t height,
                      uint32_t argb);

// The colour a flat pixel of the type holds after encoding `argb` and
// widening it back to 8:8:8:8 (bits replicated), as a reader sees it.
uint32_t FEArt_Decoded(uint8_t type, uint32_t argb);
// The pixel bytes of one flat shape.
std::vector<uint8_t> FEArt_Pixels(uint8_t type, int16_t width, int16_t height, uint32_t argb);
std::vector<uint8_t> FEArt_Sheet(const std::vector<FEArtShape>& shapes);
bool FEArt_WriteSheet(const std::string& path, const std::vector<FEArtShape>& shapes);

// Broken sheets, each with the shape the fault is in.
enum class FEArtFault {
  kType,        // shape 1 of a type no page takes (4-bit, 0x7A)
  kMixedDepths, // shape 1 a 5:6:5 shape on the page of 8:8:8:8 shape 0
  kOverlap,     // shape 1 at x 250 with width 10: crosses page column 0's edge
  kOutside,     // shape 2 at a negative x: never on any page
};
std::vector<FEArtShape> FEArt_BrokenShapes(FEArtFault fault);

// Face pictures (reader: frontend/common/cars/fe_face.h), from ARGB words with
// rows top first.  BMP: 8 (a palette of the distinct colours, at most 256),
// 24 or 32 bits, rows bottom first unless topDown (a negative height).
// TGA: 24 or 32 bits, run-length coded when rle, rows bottom first unless
// topFirst (descriptor bit 5).
std::vector<uint8_t> FEArt_Bmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& argb,
                               bool topDown = false);
std::vector<uint8_t> FEArt_Tga(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& argb,
                               bool rle = false, bool topFirst = false);
// JPEG (baseline, full-resolution colour, the given quality 1..100) through
// the JPEG library.
std::vector<uint8_t> FEArt_Jpeg(int32_t width, int32_t height, const std::vector<uint32_t>& argb, int quality = 100);

// The sample art of the art folder (install entry 37), written into artDir:
//   AllDrivr.fsh   driver pictures: ten 54 x 64 faces (head, hair, eyes,
//                  mouth, shoulders), picture i on the colour
//                  FEArt_DriverColour(i) (its corners), each on its own place of the area
//                  (a profile's driver index is one digit; a new player's
//                  is 8)
//   the sheets of FEArt_SampleSheets (pointer, icons, circles, oval, career
//   tabs, legal screen, loading tiles)
//   the seven frontend fonts and the dialogs' "univers10b" (see
//   FEArt_FontFiles).
// (The era backdrop "era0.fsh" and the language overlay "loadtext.fsh"
// come from tools/lib/loading_art.h.)
uint32_t FEArt_DriverColour(int32_t index);
constexpr int32_t kFEArtDriverPictures = 10;
// The sample data's face picture of the profile kFEArtSampleFaceName (the
// demo's player): "<name>.jpg" in the game folder, a JPEG of
// kFEArtSampleFaceWidth x kFEArtSampleFaceHeight, a face like the driver
// pictures' with a cap, on kFEArtSampleFaceGround (no driver picture's
// colour).
constexpr const char* kFEArtSampleFaceName = "Player";
constexpr int32_t kFEArtSampleFaceWidth = 108, kFEArtSampleFaceHeight = 128;
constexpr uint32_t kFEArtSampleFaceGround = 0xFF60A8E0;
std::vector<uint8_t> FEArt_SampleFaceJpeg();
// The driver pictures "dr00" .. of AllDrivr.fsh, 54 x 64 of 5:6:5 each;
// `packed`: in DXT1 blocks, as the sample data holds them.
std::vector<FEArtShape> FEArt_DriverShapes(bool packed = false);
// The frontend font names and the generated font each is written from.
struct FEArtFont {
  const char* name;    // "univers7b" ...
  const char* source;  // an embedded generated font
};
const std::vector<FEArtFont>& FEArt_FontFiles();
struct FEArtSheet {
  std::string file;  // in the art folder
  std::vector<FEArtShape> shapes;
};
// The sample sheets, every shape with its place, centre and pixels:
//   Pointer.fsh     34 pointer frames of 32 x 32 (8:8:8:8): frame i an arrow
//                   (pixels x <= y of its upper 24 rows) of FEArt_PointerColour(i)
//                   on transparent black, centre (0, 0)
//   WeeIcons.fsh    "GLNT" the glint (16 x 16, white, alpha falling off from
//                   the middle), "COLB" the hue/saturation picture (64 x 64:
//                   hue along x, saturation down y), the arrows "ARup",
//                   "ARov", "ARin", "A2up", "A2ov", "A2in" (16 x 16 flat, one
//                   colour each), four more arrow icons to index 11 and
//                   "arc0".."arc7" (indexes 12..19: 16 x 16 white arrows on
//                   transparent black, arrow n pointing n eighths of a turn
//                   clockwise from up), "BDGE" the
//                   chronicle timeline's model badge (index 20: 40 x 14,
//                   flat kFEArtBadgeColour)
//   circles.fsh     five white rings of radius 4, 8, 12, 16, 20 in 48 x 48,
//                   centred (centre 24, 24)
//   ovalhilt.fsh    "Oval": the top-left quarter (100 x 20) of a white
//                   ellipse of 200 x 40 centred on the screen point
//                   (320, 273): its centre (-220, -253) puts the quarter's
//                   bottom-right corner there; alpha highest at the
//                   ellipse's centre, 0 outside it
//   careertabs.fsh  "Tab1", "Tab2", "Tab3": 96 x 24 tabs, centred on x 212,
//                   320 and 426, y 0 through their (negative) centres
//   legal.fsh       one kFEArtLegalWidth x kFEArtLegalHeight 5:6:5 screen
//                   (shown stretched over the window): "CORVANE" large in
//                   kFEArtLegalTitle over an evening sky, a road across it
//                   and "A sample data set" / "made for this game" in
//                   kFEArtLegalText under it
//   loadscrn.fsh    45 tiles of 16 x 16 5:6:5, tile t flat FEArt_TileColour(t)
//   license.fsh, license2.fsh, license3.fsh, license4.fsh
//                   the player badge's licence card of levels 0..3: "card",
//                   128 x 80 flat (blue, white, gold, black)
//   LicenseShadow.fsh  "shd0" (128 x 80) and "shd1" (128 x 8), half-black
//   refcar_logo.fsh, rl.fsh  name logos: four pairs, the left shape of a
//                   pair kFEArtLogoLeftWidth x kFEArtLogoHeight, the
//                   letters "REF" in kFEArtLogoInk centred on kFEArtLogoLeft,
//                   the right kFEArtLogoRightWidth wide flat kFEArtLogoRight
//                   (the reference car's logo 3 is pair 3): a silver and
//                   charcoal badge, no paint colour a player could take for
//                   the car's
const std::vector<FEArtSheet>& FEArt_SampleSheets();
constexpr int16_t kFEArtLogoLeftWidth = 60, kFEArtLogoRightWidth = 40, kFEArtLogoHeight = 20;
constexpr uint32_t kFEArtLogoLeft = 0xFFC8CCD4, kFEArtLogoRight = 0xFF3A3F48, kFEArtLogoInk = 0xFF20242C;
constexpr int16_t kFEArtOvalQuarterWidth = 100, kFEArtOvalQuarterHeight = 20;
constexpr int16_t kFEArtOvalCentreX = 320, kFEArtOvalCentreY = 273;
constexpr int16_t kFEArtBadgeWidth = 40, kFEArtBadgeHeight = 14;
constexpr uint32_t kFEArtBadgeColour = 0xFFD0A030;
constexpr int16_t kFEArtLegalWidth = 256, kFEArtLegalHeight = 192;
constexpr uint32_t kFEArtLegalTitle = 0xFFF0C040, kFEArtLegalText = 0xFFF0F0F0;
uint32_t FEArt_PointerColour(int32_t frame);
uint32_t FEArt_TileColour(int32_t tile);
bool FEArt_WriteSampleFiles(const std::string& artDir);

}  // namespace tools
