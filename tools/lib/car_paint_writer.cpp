/*
 * Makes a car's paint files, as shape banks and as settings text. A band number becomes an alpha,
 * the alpha fills a one-colour shape, and a list of shapes is packed into the bytes of one bank;
 * the settings go from plain structures to sectioned text. The reference car's paint and its two
 * banks are separate functions that have to agree on page sizes, file numbers and shape names.
 * Everything is built in memory except by the last function, which saves the sample files.
 */
#include "tools/lib/car_paint_writer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "kiln/cmn/shape.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace fs = std::filesystem;

// Inverts the rule that turns an alpha into a band. Band 0 gives i = 1 and k = 19, which the
// alphas 243 to 254 satisfy, so the result is 248; band 9 gives k = 9, alphas 115 to 126, result
// 120. Alpha 255 gives 20, which no band uses, so it can stand for "no band".
uint8_t CarPaintWriter_BandAlpha(int32_t band) {
  if (band < 0 || band > 17) return 255;
  // Bands 0-8 take i = 1-9 and bands 9-17 take 11-19: i = 10 belongs to no band.
  const int32_t i = band < 9 ? band + 1 : band + 2;
  const int32_t k = 20 - i;
  // The alphas a with (a + 1) x 20 / 256 == k; the middle one.
  int32_t first = -1, last = -1;
  for (int32_t a = 0; a < 256; ++a)
    if ((a + 1) * 20 / 256 == k) {
      if (first < 0) first = a;
      last = a;
    }
  return static_cast<uint8_t>((first + last) / 2);
}

PaintShape CarPaintWriter_BandShape(const std::string& name, int32_t band, uint8_t r, int32_t width,
                                    int32_t height, int32_t x, int32_t y) {
  PaintShape s;
  s.name = name;
  s.width = width;
  s.height = height;
  s.x = x;
  s.y = y;
  // Band 9 at grey 255, for example, is 0x78FFFFFF.
  const uint32_t pixel = uint32_t(CarPaintWriter_BandAlpha(band)) << 24 | uint32_t(r) << 16 | uint32_t(r) << 8 | r;
  s.argb.assign(size_t(width) * size_t(height), pixel);
  return s;
}

std::vector<uint8_t> CarPaintWriter_Bank(const std::vector<PaintShape>& shapes) {
  FshWriter w;
  for (const PaintShape& s : shapes) {
    std::vector<uint8_t> px;
    px.reserve(s.argb.size() * 4);
    // Lowest byte first, so an ARGB value is stored as blue, green, red, alpha whatever the host's
    // byte order.
    for (uint32_t c : s.argb)
      for (int b = 0; b < 4; ++b) px.push_back(static_cast<uint8_t>(c >> (8 * b)));
    FshShape& f = w.Add(s.name, SHAPE_TYPE_8888, static_cast<int16_t>(s.width), static_cast<int16_t>(s.height), px);
    f.posx = s.x;
    f.posy = s.y;
  }
  return w.Build();
}

std::string CarPaintWriter_TpgText(const TpgPaint& paint) {
  auto line = [](const char* key, int32_t v) { return std::string(key) + " = " + std::to_string(v) + "\n"; };
  // The highest file number, not the count: the reference car lists two files, numbered 1 and 24,
  // and so writes numfiles = 24.
  int32_t files = 0;
  for (size_t i = 0; i < paint.files.size(); ++i)
    files = std::max(files, paint.files[i].number ? paint.files[i].number : int32_t(i + 1));
  std::string t = "[header]\n" + line("numtpages", int32_t(paint.pages.size())) + line("numfiles", files);
  if (paint.headlightExtent != 0) t += "headlightextent = " + std::to_string(paint.headlightExtent) + "\n";
  for (size_t i = 0; i < paint.pages.size(); ++i) {
    const TpgPage& p = paint.pages[i];
    t += "\n[tpage" + std::to_string(i + 1) + ".details]\n" + line("width", p.width) + line("height", p.height) +
         line("bpp", p.bpp) + line("damage", p.damage) + line("global", p.global) + line("tile", p.tile);
    if (p.source) t += line("sourcetpage", p.source);
  }
  for (size_t i = 0; i < paint.files.size(); ++i) {
    const TpgFile& f = paint.files[i];
    t += "\n[file" + std::to_string(f.number ? f.number : int32_t(i + 1)) + ".details]\n" + line("tpage", f.tpage) +
         line("mirror", f.mirror) +
         line("mirroroffsetx", f.mirrorx) + line("mirroroffsety", f.mirrory) + line("global", f.global) +
         line("tint", f.tint);
  }
  for (const TpgShape& s : paint.shapes) {
    // The section is found by the file's number, not its place in the list, so a shape on the
    // wing's file says 24 and gives "[file24.flyr]". Longer names are cut to four characters.
    t += "\n[file" + std::to_string(s.file) + "." + s.name.substr(0, 4) + "]\n";
    if (s.tint >= 0) t += line("tint", s.tint);
    t += line("license", s.license) + line("racedecal", s.racedecal) + line("flyer", s.flyer);
  }
  // A style may be in both lists but gets one section, so the numbers are merged, sorted and made
  // unique. The reference car's stripe style 2 and switch styles 2 and 3 give the sections style2
  // and style3.
  std::vector<int32_t> styles = paint.stripeStyles;
  for (const TpgPaint::StyleSwitch& w : paint.styleSwitches) styles.push_back(w.style);
  std::sort(styles.begin(), styles.end());
  styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
  for (int32_t style : styles) {
    t += "\n[style" + std::to_string(style) + "]\n";
    if (std::find(paint.stripeStyles.begin(), paint.stripeStyles.end(), style) != paint.stripeStyles.end())
      t += "stripe = 1\n";
    // Switches are numbered from 1 within their own style, in list order; the total is known only
    // after the loop, so "count" comes last, and a style with just a stripe has none.
    int32_t n = 0;
    for (const TpgPaint::StyleSwitch& w : paint.styleSwitches)
      if (w.style == style) {
        ++n;
        t += "geometry" + std::to_string(n) + " = " + std::to_string(w.geometry) + "\ntype" + std::to_string(n) +
             " = " + std::to_string(w.type) + "\n";
      }
    if (n) t += line("count", n);
  }
  return t;
}

// Packages are numbered from 1 but their bands from 0.
std::string CarPaintWriter_PackagesIni(const std::vector<std::array<uint8_t, 18>>& packages) {
  std::string t = "[header]\ncount = " + std::to_string(packages.size()) + "\n";
  for (size_t k = 0; k < packages.size(); ++k) {
    t += "\n[package" + std::to_string(k + 1) + "]\n";
    for (size_t j = 0; j < 18; ++j) t += "band" + std::to_string(j) + " = " + std::to_string(packages[k][j]) + "\n";
  }
  return t;
}

std::vector<std::array<uint8_t, 18>> CarPaintWriter_SamplePackages() {
  std::array<uint8_t, 18> one{}, two{}, three{};
  one[14] = one[15] = 3;
  for (size_t b = 0; b < 18; ++b) {
    two[b] = b < 9 ? 0 : 1;
    three[b] = static_cast<uint8_t>(b % 4);
  }
  return {one, two, three};
}

std::vector<uint8_t> CarPaintWriter_SharedBank(const std::string& word) {
  if (word == "shadow") {
    PaintShape s;
    s.name = "shad";
    s.width = s.height = 32;
    // Darkest in the middle, clear at the edges.
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        // The distance from the middle in square rings, doubled to stay whole: 1 at the four
        // centre pixels (alpha 194) up to 31 along the border (alpha 14).
        const int32_t d = std::max(std::abs(2 * x - 31), std::abs(2 * y - 31));
        s.argb.push_back(uint32_t(std::max(0, 200 - 6 * d)) << 24);
      }
    return CarPaintWriter_Bank({s});
  }
  if (word == "intglass") {
    PaintShape glat, glai;
    glat.name = "glat";
    glai.name = "glai";
    glat.width = glat.height = glai.width = glai.height = 16;
    glat.argb.assign(256, 0x80406080u);
    glai.argb.assign(256, 0x60304050u);
    return CarPaintWriter_Bank({glat, glai});
  }
  if (word == "suit") return CarPaintWriter_Bank({CarPaintWriter_BandShape("suit", 0, 200, 16, 16, 0, 0)});
  if (word == "head") return CarPaintWriter_Bank({CarPaintWriter_BandShape("helm", 1, 200, 16, 16, 0, 0)});
  if (word == "cabrio") return CarPaintWriter_Bank({CarPaintWriter_BandShape("roof", 2, 160, 16, 16, 0, 0)});
  return {};
}

TpgPaint CarPaintWriter_RefcarPaint() {
  TpgPaint p;
  // The braces follow TpgPage's member order, so the last four numbers are source, damage, global
  // and tile; page 2's 2 is its global.
  p.pages.push_back({64, 64, 1555, 0, 1, 0, 0});
  p.pages.push_back({16, 16, 4444, 0, 0, 2, 0});
  p.files.push_back({1, 0, 0, 0, 0, 1});
  p.shapes.push_back({1, "plat", -1, 1, 0, 0});
  p.shapes.push_back({1, "numb", -1, 0, 1, 0});
  p.pages.push_back({kRefcarWingPageWidth, kRefcarWingPageHeight, 1555, 0, 1, 0, 0});
  // The mirror offset is half the page's width, the width CarPaintWriter_RefcarWingBank draws its
  // shapes at; if one changes, the copy no longer meets the original's edge.
  TpgFile wing{3, 1, kRefcarWingPageWidth / 2, 0, 0, 1};
  wing.number = 24;
  p.files.push_back(wing);
  p.shapes.push_back({24, "flyr", -1, 0, 0, 1});
  p.stripeStyles.push_back(2);
  p.styleSwitches.push_back({2, kRefcarSpoilerSwitch, 1});
  p.styleSwitches.push_back({3, kRefcarOpenSwitch, 1});
  p.headlightExtent = kCarPopUpExtent;
  return p;
}

std::vector<uint8_t> CarPaintWriter_RefcarWingBank() {
  const int32_t w = kRefcarWingPageWidth / 2, h = kRefcarWingPageHeight;
  // The strip is 48 rows high and starts at row 8, leaving 8 rows of wing above and below it.
  return CarPaintWriter_Bank({
      CarPaintWriter_BandShape("wing", 0, 255, w, h, 0, 0),
      CarPaintWriter_BandShape("flyr", 9, 255, w, h * 3 / 4, 0, h / 8),
  });
}

std::vector<uint8_t> CarPaintWriter_RefcarBank() {
  // The three smaller shapes stack without overlap over the page's lower half: rows 32-39, 40-51
  // and 52-63.
  return CarPaintWriter_Bank({
      CarPaintWriter_BandShape("body", 0, 255, 64, 64, 0, 0),
      CarPaintWriter_BandShape("strp", 9, 255, 64, 8, 0, 32),
      CarPaintWriter_BandShape("plat", 3, 255, 48, 12, 8, 40),
      CarPaintWriter_BandShape("numb", 17, 255, 32, 12, 16, 52),
  });
}

// Stops at the first file that cannot be written; those saved before it stay in the folder.
bool CarPaintWriter_WriteSampleFiles(const std::string& carDir) {
  const fs::path dir(carDir);
  const std::string ini = CarPaintWriter_PackagesIni(CarPaintWriter_SamplePackages());
  if (!TOOLS_savebytes((dir / "packages.ini").string(), std::vector<uint8_t>(ini.begin(), ini.end()))) return false;
  for (const char* word : {"shadow", "intglass", "suit", "head", "cabrio"}) {
    std::vector<uint8_t> bank = CarPaintWriter_SharedBank(word);
    // Packed whole files: the shadow Huffman coded, the glass in byte pairs.
    if (std::string(word) == "shadow") bank = pack_huffman(bank.data(), bank.size());
    if (std::string(word) == "intglass") bank = pack_pairs(bank.data(), bank.size());
    // The empty test catches a word CarPaintWriter_SharedBank does not know, as well as a packer
    // that returned nothing.
    if (bank.empty() || !TOOLS_savebytes((dir / (std::string(word) + ".fsh")).string(), bank)) return false;
  }
  return true;
}

}  // namespace tools
