// Writers of the car paint files (reader: game/common/render/car_paint.h):
// the paint settings of a car's ".tpg", paint shapes whose alpha picks the
// bands, "packages.ini" and the five shared banks of the car folder
// ("shadow", "intglass", "suit", "head", "cabrio").  The decal and licence
// fonts are ffn_car_fonts (ffn_writer.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// An alpha that picks the band (0-17) under the band rule; 255 (a pixel
// that keeps its colour) for any other number.
uint8_t CarPaintWriter_BandAlpha(int32_t band);

// A 32-bit shape of a paint bank: every pixel is (alpha, grey r, r, r).
struct PaintShape {
  std::string name;
  int32_t width = 0, height = 0, x = 0, y = 0;
  std::vector<uint32_t> argb;  // width x height, rows from the top
};
// A shape of one band at grey `r` (all its pixels the same).
PaintShape CarPaintWriter_BandShape(const std::string& name, int32_t band, uint8_t r, int32_t width,
                                    int32_t height, int32_t x, int32_t y);
std::vector<uint8_t> CarPaintWriter_Bank(const std::vector<PaintShape>& shapes);

// The paint sections of a ".tpg".
struct TpgPage {
  int32_t width = 0, height = 0, bpp = 1555;
  int32_t source = 0;  // 0: its own
  int32_t damage = 1, global = 0, tile = 0;
};
struct TpgFile {
  int32_t tpage = 0;
  int32_t mirror = 0, mirrorx = 0, mirrory = 0;
  int32_t global = 0;
  int32_t tint = 1;
  int32_t number = 0;  // the file's number (from 1); 0: its place in the list
};
struct TpgShape {
  int32_t file = 1;  // from 1
  std::string name;  // four characters
  int32_t tint = -1;  // -1: not written
  int32_t license = 0, racedecal = 0, flyer = 0;
};
struct TpgPaint {
  std::vector<TpgPage> pages;  // page i + 1
  std::vector<TpgFile> files;  // file i + 1
  std::vector<TpgShape> shapes;
  std::vector<int32_t> stripeStyles;  // style numbers (from 1) with "stripe = 1"
  struct StyleSwitch {
    int32_t style = 0, geometry = 0, type = 0;  // "style<style>": geometry switch number and its value
  };
  std::vector<StyleSwitch> styleSwitches;
  float headlightExtent = 0;  // "headlightextent" in the header when not 0
};
// The "[header]" numtpages/numfiles lines and every section.
std::string CarPaintWriter_TpgText(const TpgPaint& paint);

// "packages.ini": "[header] count", then "[package<k>]" with band0..band17.
std::string CarPaintWriter_PackagesIni(const std::vector<std::array<uint8_t, 18>>& packages);
// The sample packages: 1 every band colour 0 but the defaults' 14 and 15
// (colour 3); 2 bands 0-8 colour 0, 9-17 colour 1; 3 band b colour b % 4.
std::vector<std::array<uint8_t, 18>> CarPaintWriter_SamplePackages();

// Shared bank `word` ("shadow": one 32 x 32 dark shape; "intglass": "glat"
// and "glai" 16 x 16 translucent; "suit", "head", "cabrio": one 16 x 16
// band shape each); empty for another word.
std::vector<uint8_t> CarPaintWriter_SharedBank(const std::string& word);

// The reference car's paint: page 1 (64 x 64, 1555) painted by file 1 from
// CarPaintWriter_RefcarBank (a band-0 body over the whole page, so no face
// shows a hole, then a band-9 stripe, a band-3
// licence plate "plat" with the licence decal and a band-17 "numb" with the
// race number), page 2 takes shared page 2; page 3 (64 x 64, 1555) the
// spoiler's wing, painted by model file 23 (section "file24") from
// CarPaintWriter_RefcarWingBank with "mirror" on: its band-0 wing and
// band-9 "flyr" strip fill the left half, and their copy the right half
// (mirroroffsetx 32); "flyr" carries the flyer number.  Body style 2
// ("style2", the set-up's ".BODYSTYLE" 1) has the stripe and sets
// geometry switch kRefcarSpoilerSwitch to 1: the spoiler's.  The header's
// "headlightextent" turns the pop-up headlights (model file 17) upright.
TpgPaint CarPaintWriter_RefcarPaint();
std::vector<uint8_t> CarPaintWriter_RefcarBank();
inline constexpr int32_t kRefcarSpoilerSwitch = 20;
// Body style 3 (the set-up's ".BODYSTYLE" 2, the car list's) sets switch
// kRefcarOpenSwitch to 1: the open body with its folding top.  The race
// sets switch kRefcarSuitSwitch to 1 or 2 by the driver: the driver's
// suit and helmet colours.
inline constexpr int32_t kRefcarOpenSwitch = 22, kRefcarSuitSwitch = 56;
inline constexpr uint32_t kRefcarSuits[2] = {0xFF2848B8u, 0xFF28A040u}, kRefcarHelmets[2] = {0xFFF0C818u, 0xFFF0F0F0u};
inline constexpr int32_t kRefcarWingPageWidth = 64, kRefcarWingPageHeight = 64;
std::vector<uint8_t> CarPaintWriter_RefcarWingBank();

// Writes "packages.ini" and the five shared banks into the car folder,
// "shadow.fsh" packed whole (Huffman), "intglass.fsh" too (byte pairs).
bool CarPaintWriter_WriteSampleFiles(const std::string& carDir);

}  // namespace tools
