/*
 * Generates the loading screen's sample pictures as flat 5-6-5 pixel blocks and packs them into
 * shape banks. Small functions give the colours, sizes and positions by index; the bank builders
 * loop over them, add one shape per index to an FshWriter and return the built bytes.
 * LoadingArt_WriteFiles builds the banks and stores them. As the placement and colour functions
 * are public, other code can work out what a drawn shape should look like.
 */
#include "tools/lib/loading_art.h"

#include <cstdio>

#include "tools/lib/fsh_writer.h"

namespace tools {

namespace {

// The shape type passed with the pixels made by Flat, which are two bytes each.
constexpr uint8_t kType565 = 0x78;

std::vector<uint8_t> Flat(int32_t w, int32_t h, uint16_t c) {
  // The cast makes the product a size_t, and the buffer holds two bytes per pixel, low byte first:
  // 0x07E0 is stored as E0 07.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 2);
  for (size_t i = 0; i < px.size(); i += 2) {
    px[i] = static_cast<uint8_t>(c);
    px[i + 1] = static_cast<uint8_t>(c >> 8);
  }
  return px;
}

FshShape& AddFlat(FshWriter& w, const std::string& name, int32_t width, int32_t height, uint16_t c) {
  return w.Add(name, kType565, static_cast<int16_t>(width), static_cast<int16_t>(height), Flat(width, height, c));
}

// Gives the letter and three digits, so ('t', 7) becomes "t007". The index should be 0 to 999:
// 1000 wraps to "000", and a negative one gives characters that are not digits.
std::string Name(char a, int32_t i) {
  return std::string(1, a) + static_cast<char>('0' + i / 100 % 10) + static_cast<char>('0' + i / 10 % 10) +
         static_cast<char>('0' + i % 10);
}

}  // namespace

uint16_t LoadingArt_TileColour(int32_t era, int32_t tile) {
  // Distinct, never 0, and dark: a slate backdrop the bars and pictures
  // stand out on, a step lighter from tile to tile along a row of fifteen
  // (green and blue), the row and the era in the red.  A bright red field
  // read as the red sample car's body filling the screen.
  const int32_t k = tile % 15, row = tile / 15 % 3, e = era % 4;
  // The largest values are 13 for red, 20 for green and 13 for blue, so none spills into its
  // neighbour's bits. Era 0, tile 16 has k = 1 and row = 1, giving 3, 7 and 6, packed as 0x18E6.
  const uint32_t r = uint32_t(2 + row + 3 * e), g = uint32_t(6 + k), b = uint32_t(6 + k / 2);
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}
// Shapes 0 to 5 run from 0x0842 to 0x1CE7, avoiding 0, the value the text bank uses for
// transparent pixels.
uint16_t LoadingArt_BarColour(int32_t shape) { return static_cast<uint16_t>(0x0421u * (shape + 2)); }

std::vector<uint8_t> LoadingArt_EraBank(int32_t era, bool track) {
  FshWriter w;
  // Both variants have the same 45 colours and differ in the letter of their shape names.
  for (int32_t t = 0; t < 45; ++t) AddFlat(w, Name(track ? 't' : 'e', t), 8, 8, LoadingArt_TileColour(era, t));
  return w.Build();
}

LoadingArtPlace LoadingArt_TrackShape(int32_t index) {
  static const LoadingArtPlace kPlaces[4] = {
      {100, 60, 64, 48, 0x07E0}, {120, 70, 40, 30, 0x001F}, {125, 75, 4, 4, 0xF800}, {150, 90, 4, 4, 0xFFE0}};
  // An index outside the table is held to its ends: -1 gives entry 0 and 9 gives entry 3.
  return kPlaces[index < 0 ? 0 : index > 3 ? 3 : index];
}

LoadingArtPlace LoadingArt_TextShape(int32_t language) {
  return {200 + 8 * language, 20, 32, 8, static_cast<uint16_t>(0x7BEF + language)};
}

std::vector<uint8_t> LoadingArt_TrackBank() {
  FshWriter w;
  for (int32_t i = 0; i < 4; ++i) {
    const LoadingArtPlace p = LoadingArt_TrackShape(i);
    std::vector<uint8_t> px = Flat(p.width, p.height, p.colour);
    // Setting the high byte of the first pixel in each row turns 0x07E0 into 0xFFE0.
    if (i == 0) {
      // The picture's left column is marked, so a mirrored draw shows.
      for (int32_t y = 0; y < p.height; ++y) px[static_cast<size_t>(y) * p.width * 2 + 1] = 0xFF;
    }
    FshShape& s = w.Add(Name('p', i), kType565, static_cast<int16_t>(p.width), static_cast<int16_t>(p.height), px);
    s.posx = p.x;
    s.posy = p.y;
  }
  return w.Build();
}

std::vector<uint8_t> LoadingArt_BarBank() {
  FshWriter w;
  for (int32_t i = 0; i < 6; ++i) AddFlat(w, Name('b', i), 16, 8, LoadingArt_BarColour(i));
  return w.Build();
}

std::vector<uint8_t> LoadingArt_TextBank(int32_t languages) {
  FshWriter w;
  for (int32_t l = 0; l < languages; ++l) {
    const LoadingArtPlace p = LoadingArt_TextShape(l);
    // A flat block with a transparent border one pixel wide.
    std::vector<uint8_t> px = Flat(p.width, p.height, p.colour);
    // Clearing the edge of a 32 x 8 block leaves 30 x 6 coloured pixels.
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        if (x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1) {
          px[(static_cast<size_t>(y) * p.width + x) * 2] = 0;
          px[(static_cast<size_t>(y) * p.width + x) * 2 + 1] = 0;
        }
    FshShape& s = w.Add(Name('l', l), kType565, static_cast<int16_t>(p.width), static_cast<int16_t>(p.height), px);
    // Language 1, placed at (208, 20), is stored as (-208, -20).
    s.posx = -p.x;
    s.posy = -p.y;
  }
  return w.Build();
}

bool LoadingArt_WriteFiles(const std::string& artDir, const std::string& trackArtDir, const std::string& track) {
  auto save = [](const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is tested as well because buffered bytes may fail only when flushed. It stands first
    // so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
  };
  return save(artDir + "/era0.fsh", LoadingArt_EraBank(0, false)) &&
         save(artDir + "/era0tr.fsh", LoadingArt_EraBank(0, true)) &&
         save(artDir + "/MLoading.fsh", LoadingArt_BarBank()) && save(artDir + "/loadtext.fsh", LoadingArt_TextBank(3)) &&
         save(trackArtDir + "/" + track + ".fsh", LoadingArt_TrackBank());
}

}  // namespace tools
