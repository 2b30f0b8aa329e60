// The decoration's sample sheets; see fe_decor_art.h.
#include "tools/lib/fe_decor_art.h"

namespace tools {

std::vector<FEArtShape> FEArt_CircleShapes() {
  std::vector<FEArtShape> shapes;
  const uint32_t alpha[5] = {0xFF, 0xC0, 0x80, 0x60, 0x40};
  int32_t x = 0;
  for (int i = 0; i < 5; ++i) {
    const int16_t side = static_cast<int16_t>(8 + 4 * i);
    shapes.push_back(FEArt_Flat("cir" + std::to_string(i), 0x7D, x, 0, side, side, alpha[i] << 24 | 0xFFFFFFu));
    x += side;
  }
  return shapes;
}

std::vector<FEArtShape> FEArt_OvalShapes() {
  FEArtShape oval = FEArt_Flat("Oval", 0x7D, 0, 0, 160, 120, 0x80FFFFFFu);
  // The shape's offsets are minus its centre: (160, 153) puts its far
  // corner on (320, 273).
  oval.hotx = -160;
  oval.hoty = -153;
  return {oval};
}

bool FEArt_WriteDecorSheets(const std::string& artDir) {
  const std::string dir = artDir.empty() || artDir.back() == '/' ? artDir : artDir + "/";
  return FEArt_WriteSheet(dir + "circles.fsh", FEArt_CircleShapes()) &&
         FEArt_WriteSheet(dir + "ovalhilt.fsh", FEArt_OvalShapes());
}

}  // namespace tools
