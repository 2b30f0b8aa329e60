// Writer of the frontend rooms' scene models: small ".crp" packs of
// coloured boxes in the frontend model folder (install entry 43), and the
// placeholder car "postship" in the car-model folder.
//
// Every scene pack is built like the reference car's body: one lit,
// textured method, one material per colour over an inline bank of solid
// shapes, and the same boxes in each of the 7 levels of detail.  The
// model's ground is y = 0; floors lie just under it and are pieces of kind
// 0x40, which the floor reflection leaves out.
//
//   "dealer2a", "dealer2b", "dealer2c": a stall (floor and back wall); the
//       first has a wall on its left, the last ("dealer2c") on its right.
//   "garage": a pale floor (the car's shadow shows on it), back and side
//       walls.
//   "factory": a floor, a back wall and two pillars.
//   "victory": a round-cornered stage and a back screen; the screen's
//       picture is texture page 5 ("victory.tpg": 64 x 64, 16 bits), the
//       movie's 64 x 48 corner shown across it.
//   "track", "trackwall": the track room's floor and one face of its wall;
//       the wall carries three picture panels, texture pages 1, 3 and 2
//       from left to right ("trackwall.tpg": 128 x 128, 16 bits).
//
// Every box stands on a part switch: the floors on 0, the walls, pillars
// and screens on 1, 2, 3 ...
//
// A box with a page shows that texture page (bank tag 0, the page's name)
// across each face, uv from (u0, v0) at its top left to (u1, v1); other
// boxes are solid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The part switches a scene model's boxes may stand on (0-19).
inline constexpr int32_t kRoomPartSwitches = 20;

struct RoomBox {
  float lo[3], hi[3];
  uint32_t argb;
  int32_t page = 0;  // 0: the solid colour
  float uv[4] = {0, 0, 1, 1};
  // The part switch (0-19) the box shows on: it is drawn while the model's
  // switch holds 1, as the rooms' scenery keeps every part switch (-1: the
  // renderer's default, switch 0 at 0, which scenery never holds).
  int32_t partSwitch = -1;
};

// The scene models by name, in the order above.
std::vector<std::string> FeRoomsWriter_ModelNames();
// The boxes of a scene model (empty for a name it does not know).
std::vector<RoomBox> FeRoomsWriter_Boxes(const std::string& name);
// A pack of boxes (empty, reported, when the pack cannot be built).
std::vector<uint8_t> FeRoomsWriter_Pack(const std::vector<RoomBox>& boxes);
// The floor colour of the garage (the pixel tests look for it).
inline constexpr uint32_t kGarageFloorColour = 0xFFC8C8C0u;
// The settings ("<name>.tpg") of a model with texture pages; empty for one
// without.
std::string FeRoomsWriter_Settings(const std::string& name);

// A track's wall pictures ("<wall name>.fsh" in the track-picture folder):
// entries 0-4 are 128 x 128 pictures, each a left and a right half of its
// own colours; 5 and 6 the forward and reversed labels, 64 x 16 at
// (kWallLabelX, kWallLabelY), their first and last columns transparent.
inline constexpr int32_t kWallPictureSize = 128;
inline constexpr int32_t kWallLabelX = 8, kWallLabelY = 104, kWallLabelWidth = 64, kWallLabelHeight = 16;
uint32_t FeRoomsWriter_WallPictureColour(int32_t picture, bool right);
uint32_t FeRoomsWriter_WallLabelColour(bool reversed);
std::vector<uint8_t> FeRoomsWriter_WallSheet();
// Writes the wall sheet of every sample track into `trackArtDir`.
bool FeRoomsWriter_WriteWallSheets(const std::string& trackArtDir);

// Writes every scene model into `modelDir` ("<name>.crp") and "postship.crp"
// with its paint settings into `carDir`.  False (reported) on failure.
bool FeRoomsWriter_WriteSampleFiles(const std::string& modelDir, const std::string& carDir);

}  // namespace tools
