// Writer of the frontend rooms' scene models: small ".crp" packs of
// coloured boxes in the frontend model folder (install entry 43), and the
// placeholder car "postship" in the car-model folder.
//
// Every scene pack is built like the reference car's body: one lit,
// textured method, one material per colour over an inline bank of solid
// shapes, and the same boxes in each of the 7 levels of detail.  The
// model's ground is y = 0; floors lie just under it.
//
//   "dealer2a", "dealer2b", "dealer2c": a stall (floor and back wall); the
//       first has a wall on its left, the last ("dealer2c") on its right.
//   "garage": a pale floor (the car's shadow shows on it), back and side
//       walls.
//   "factory": a floor, a back wall and two pillars.
//   "victory": a round-cornered stage and a back screen.
//   "track", "trackwall": the track room's floor and one face of its wall.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct RoomBox {
  float lo[3], hi[3];
  uint32_t argb;
};

// The scene models by name, in the order above.
std::vector<std::string> FeRoomsWriter_ModelNames();
// The boxes of a scene model (empty for a name it does not know).
std::vector<RoomBox> FeRoomsWriter_Boxes(const std::string& name);
// A pack of boxes (empty, reported, when the pack cannot be built).
std::vector<uint8_t> FeRoomsWriter_Pack(const std::vector<RoomBox>& boxes);
// The floor colour of the garage (the pixel tests look for it).
inline constexpr uint32_t kGarageFloorColour = 0xFFC8C8C0u;

// Writes every scene model into `modelDir` ("<name>.crp") and "postship.crp"
// with its paint settings into `carDir`.  False (reported) on failure.
bool FeRoomsWriter_WriteSampleFiles(const std::string& modelDir, const std::string& carDir);

}  // namespace tools
