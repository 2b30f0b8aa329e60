// Sample art of the race's loading screen (reader:
// game/common/app/loading_screen.cpp), as ".fsh" banks of 5-6-5 shapes:
//   - an era backdrop: 45 flat tiles of 8 x 8, tile t of colour
//     LoadingArt_TileColour(era, t) (dark slate, each tile its own);
//   - a track picture: shape 0 the picture, 1 its outline, 2 the start
//     marker, 3 the reverse marker, each at a stored position;
//   - "MLoading": six flat bar shapes (colour LoadingArt_BarColour(i));
//   - "loadtext": one overlay per language, stored at a negated position,
//     with transparent (0) pixels around a flat block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

uint16_t LoadingArt_TileColour(int32_t era, int32_t tile);
uint16_t LoadingArt_BarColour(int32_t shape);
std::vector<uint8_t> LoadingArt_EraBank(int32_t era, bool track);
std::vector<uint8_t> LoadingArt_TrackBank();
std::vector<uint8_t> LoadingArt_BarBank();
std::vector<uint8_t> LoadingArt_TextBank(int32_t languages);

// Where the sample track picture's shapes are stored and their sizes.
struct LoadingArtPlace {
  int32_t x, y, width, height;
  uint16_t colour;
};
LoadingArtPlace LoadingArt_TrackShape(int32_t index);  // 0 .. 3
LoadingArtPlace LoadingArt_TextShape(int32_t language);  // from 0; drawn at (x, y)

// Writes era0.fsh, era0tr.fsh, MLoading.fsh and loadtext.fsh into artDir
// and "<track>.fsh" into trackArtDir.  False when a file cannot be written.
bool LoadingArt_WriteFiles(const std::string& artDir, const std::string& trackArtDir, const std::string& track);

}  // namespace tools
