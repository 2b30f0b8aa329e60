// Writer of render keyframe files (".key"; reader:
// game/common/render/render_keyframes.h).
//
//   std::vector<uint8_t> bytes = KeyWriter_Build({{0, 300}, {100, 500}});
//   KeyWriter_WriteTrack(folder, "stadium", forward, backwards);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/render/render_keyframes.h"

namespace tools {

std::vector<uint8_t> KeyWriter_Build(const std::vector<RenderKeyPair>& pairs,
                                     uint32_t version = RenderKeyframes::kVersion);
// Writes "<folder>/<track>_forward.key" and "<folder>/<track>_backwards.key"
// (each to a temporary name, then renamed).
bool KeyWriter_WriteTrack(const std::string& folder, const std::string& track,
                          const std::vector<RenderKeyPair>& forward,
                          const std::vector<RenderKeyPair>& backwards);
// The sample track's keyframes: a long view on the straights, shorter in
// the middle of the lap.
std::vector<RenderKeyPair> KeyWriter_SamplePairs();

}  // namespace tools
