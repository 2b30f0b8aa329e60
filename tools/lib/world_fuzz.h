// Fuzz entries of the track world's data parsers: scene files, object
// definitions ("animdefs.txt") and the "Vis " and "CmAn" items of a track
// pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int WORLD_fuzzscene(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> WORLD_sceneseeds();
int WORLD_fuzzanimdefs(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> WORLD_animdefsseeds();
int WORLD_fuzzpackitems(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> WORLD_packitemsseeds();
