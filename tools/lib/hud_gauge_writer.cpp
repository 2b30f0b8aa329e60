#include "tools/lib/hud_gauge_writer.h"

#include <algorithm>
#include <fstream>

#include "tools/lib/embedded_files.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/fsh_writer.h"

namespace {

struct Img {
  int16_t w, h;
};

struct SheetDef {
  const char* name;
  uint32_t colour;
  std::vector<Img> images;
};

const std::vector<Img> kFaces = {{128, 128}, {128, 128}};
const std::vector<Img> kNeedles = {{5, 74}, {19, 60}, {18, 65}, {17, 71}, {17, 64}, {20, 20}};

// The table is built on first use and then shared, so names and sizes can be read from it
// repeatedly without copying.
const std::vector<SheetDef>& Defs() {
  static const std::vector<SheetDef> defs = {
      {"car", 0xFFFFFFFFu, {{49, 44}, {31, 35}, {9, 19}, {52, 13}, {41, 9}, {24, 14}, {120, 27}}},
      {"radar", 0xFFFFFFFFu, {{28, 63}}},
      {"circletach", 0xFFFFFFFFu, {{128, 128}}},
      {"speedK", 0xFF2040C0u, kFaces},
      {"speedKN", 0xFF102060u, kFaces},
      {"speedM", 0xFF4020C0u, kFaces},
      {"speedMN", 0xFF201060u, kFaces},
      {"tach", 0xFF20A040u, kFaces},
      {"tachN", 0xFF105020u, kFaces},
      {"needle", 0xFFFF3030u, kNeedles},
      {"needleN", 0xFFC02020u, kNeedles},
      {"needle2", 0xFFFF3030u, kNeedles},
      {"needle2N", 0xFFC02020u, kNeedles},
      {"321go", 0xFFFFFFFFu, {{44, 57}, {45, 58}, {47, 60}, {46, 59}}},
      {"321go2", 0xFFFFFFFFu, {{41, 55}, {44, 57}}},
      {"circlefull", 0xFFFFFFFFu, {{128, 128}}},
      {"circleoutline", 0xFFFFFFFFu, {{128, 128}}},
      {"pingmeter", 0xFFFFFFFFu, {{5, 5}}},
      {"pic16", 0xFF808080u, {{54, 64}}},
  };
  return defs;
}

// Stores the low byte first, which puts the pixel in B, G, R, A order.
std::vector<uint8_t> Flat32(uint32_t argb, int32_t w, int32_t h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>(argb);
    px[i + 1] = static_cast<uint8_t>(argb >> 8);
    px[i + 2] = static_cast<uint8_t>(argb >> 16);
    px[i + 3] = static_cast<uint8_t>(argb >> 24);
  }
  return px;
}

bool Save(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

}  // namespace

uint32_t HudGaugeWriter_SheetColour(const std::string& name) {
  for (const SheetDef& d : Defs())
    if (name == d.name) return d.colour;
  // Zero cannot be mistaken for a sheet's colour, since the table's colours all have alpha 255.
  return 0;
}

std::vector<std::string> HudGaugeWriter_SheetNames() {
  std::vector<std::string> out;
  for (const SheetDef& d : Defs()) out.push_back(d.name);
  return out;
}

std::vector<uint8_t> HudGaugeWriter_Sheet(const std::string& name) {
  for (const SheetDef& d : Defs()) {
    if (name != d.name) continue;
    // Images side by side in rows no wider than 256 pixels.
    FshWriter w;
    int32_t x = 0, y = 0, rowH = 0, k = 0;
    for (const Img& img : d.images) {
      // The first six "car" images take 206 pixels; the seventh, 120 wide, would reach 326, so it
      // goes to x = 0, y = 44, below the tallest.
      if (x + img.w > 256) x = 0, y += rowH, rowH = 0;
      FshShape& s = w.Add(std::string("i") + std::to_string(k++), 0x7D, img.w, img.h, Flat32(d.colour, img.w, img.h));
      s.posx = x;
      s.posy = y;
      x += img.w;
      rowH = std::max<int32_t>(rowH, img.h);
    }
    return w.Build();
  }
  return {};
}

std::vector<uint8_t> HudGaugeWriter_Picture(uint32_t argb) {
  // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8000 gives 31, 32
  // and 0, which is 0xFC00.
  const uint16_t p = static_cast<uint16_t>(((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 | ((argb >> 3) & 0x1F));
  std::vector<uint8_t> px(54 * 64 * 2);
  for (size_t i = 0; i < px.size(); i += 2) px[i] = static_cast<uint8_t>(p), px[i + 1] = static_cast<uint8_t>(p >> 8);
  FshWriter w;
  w.Add("pic", 0x78, 54, 64, px);
  return w.Build();
}

bool HudGaugeWriter_WriteFolder(const std::string& hudDir) {
  for (const SheetDef& d : Defs())
    if (!Save(hudDir + "/" + d.name + ".fsh", HudGaugeWriter_Sheet(d.name))) return false;
  // The same sample font is saved under all three names, without an extension.
  const std::vector<uint8_t> font = ffn_samples()[0].bytes;
  for (const char* f : {"hudfont1", "hudfont2", "hudfont3"})
    if (!Save(hudDir + "/" + f, font)) return false;
  return true;
}

bool HudGaugeWriter_WriteTypefaceFonts(const std::string& hudDir) {
  for (const char* f : {"hudfont1", "hudfont2", "hudfont3"}) {
    const std::vector<uint8_t> bytes = EmbeddedFont(std::string(f) + ".ffn");
    // An empty result means the font is not embedded; stopping here avoids writing an empty file.
    if (bytes.empty() || !Save(hudDir + "/" + f, bytes)) return false;
  }
  return true;
}
