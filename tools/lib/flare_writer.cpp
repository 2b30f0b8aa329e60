/*
 * Builds the two flare files as byte buffers in memory and saves them into a directory. The sample
 * types pass through the table writer and the default positions through the float writer.
 */
#include "tools/lib/flare_writer.h"

#include <algorithm>

#include "game/common/render/sun_flares.h"
#include "kiln/cmn/bytes.h"
#include "tools/lib/save_bytes.h"

// Records keep the order of the list and are not sorted here, so a caller's own list must already
// be in key order.
std::vector<uint8_t> FlareWriter_Table(const std::vector<FlareType>& types) {
  std::vector<uint8_t> out;
  for (const FlareType& t : types) t.Write(&out);
  return out;
}

std::vector<uint8_t> FlareWriter_Positions(const float at[14]) {
  ByteWriter w;
  for (int i = 0; i < FlarePositions::kCount; ++i) w.f32(at[i]);
  return w.buffer();
}

std::vector<FlareType> FlareWriter_SampleTypes() {
  const uint32_t blur = FlareKey("BLUR");
  // Only slot 0 of the textures, colours and sizes is filled; the other slots keep FlareType's
  // defaults.
  auto type = [&](uint32_t key, uint32_t colour, float size, uint32_t flags) {
    FlareType t;
    t.key = key;
    t.textures[0] = blur;
    t.colours[0] = colour;
    t.sizes[0] = size;
    t.flags = flags;
    return t;
  };
  std::vector<FlareType> out;
  FlareType blink = type(FlareKey("blnk"), 0xFFFF4020u, 20.0f, kFlareRotate);
  blink.onTime = 10;
  blink.offTime = 20;
  out.push_back(blink);
  out.push_back(type(FlareKey("lamp"), 0xC0FFF0C0u, 30.0f, kFlareRotate | kFlareFadeByFacing));
  out.push_back(type(FlareKey("suna"), 0xFFFFFFE0u, 300.0f, kFlareRotate));
  out.push_back(type(FlareKey("sunb"), 0x80FFC080u, 60.0f, 0));
  out.push_back(type(FlareKey("sunc"), 0x6080C0FFu, 40.0f, 0));
  out.push_back(type(FlareKey("sund"), 0x60C0FF80u, 80.0f, 0));
  std::sort(out.begin(), out.end(), [](const FlareType& a, const FlareType& b) { return a.key < b.key; });
  return out;
}

bool FlareWriter_WriteSampleFiles(const std::string& dir) {
  const FlarePositions defaults;
  // The && stops at the first failure: when flare.dat cannot be saved, flarepos.dat is not
  // attempted.
  return TOOLS_savebytes(dir + "/flare.dat", FlareWriter_Table(FlareWriter_SampleTypes())) &&
         TOOLS_savebytes(dir + "/flarepos.dat", FlareWriter_Positions(defaults.at));
}
