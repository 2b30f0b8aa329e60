// Writers of the weather's and the night lighting's data: the rain and snow
// textures of the particle bank ("rain", "ran0".."ran3", "snow",
// "sno0".."sno3"; reader: weather.cpp through the particle pool) and the
// headlight pattern bank "night.psh" (one 8-bit image "nght" of 128 x 128;
// reader: night_lighting.cpp).
//
//   FshWriter w;  WeatherWriter_AddTextures(w);      // into "particle.fsh"
//   NightWriter_WriteBank(dir + "/night.psh", 128);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FshWriter;

namespace tools {

// Adds the numbered and plain rain and snow textures (32-bit, soft white
// streaks and flakes; the digit is the effects level's weather kind).
void WeatherWriter_AddTextures(FshWriter& w);

// A size x size headlight pattern: bright straight ahead (column size/2)
// a few rows out, fading with distance and to the sides.
std::vector<uint8_t> NightWriter_Pattern(int32_t size);
// "night.psh": the pattern as the 8-bit image "nght" with a grey palette.
// Packed: the image as a packed block.
std::vector<uint8_t> NightWriter_Bank(int32_t size, bool packed = false);
bool NightWriter_WriteBank(const std::string& path, int32_t size, bool packed = false);

// The sample folder's files: <root>/night.psh (install path 27 is the
// root) and "fe_rainnight.txt", the set-up of a wet night race ("WEATHER"
// 1, "TIME" 1, headlights on) beside "fe.txt", whose text it takes (the
// sample data's caller adds a police car to it).
bool NightWriter_WriteSampleFiles(const std::string& root, const std::string& feText);

}  // namespace tools
