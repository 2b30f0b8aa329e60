// The decoration's sample sheets (reader: frontend/common/fe_decor.h), in
// the art folder (install entry 37):
//   circles.fsh   the sparkle's five frames: white squares 8, 12, 16, 20
//                 and 24 pixels wide, fading from opaque to a quarter
//   ovalhilt.fsh  "Oval": the top-left quarter of the highlight oval, 160 x
//                 120 in translucent white, its centre set so that the
//                 quarter ends at the screen point (320, 273)
// Shapes are flat (see fe_art.h).
#pragma once

#include <string>
#include <vector>

#include "tools/lib/fe_art.h"

namespace tools {

std::vector<FEArtShape> FEArt_CircleShapes();
std::vector<FEArtShape> FEArt_OvalShapes();
bool FEArt_WriteDecorSheets(const std::string& artDir);

}  // namespace tools
