// Writers of the sky's files (readers: game/common/render/sky_config.h,
// sky_levels.h, sky_manager.h): the configuration "Sky\<name>.bin" in the
// current version 9 and the older layouts 0-8, the ".txt" descriptions and
// the sky bank ".fsh" (16 x 16 colour maps, "hzcl", "hor0".."hor3"/"horz",
// "ltmp", cloud images), the stadium's sample sky, `kilntool sky` and the
// fuzz entries "skybin" and "skytxt".
//
//   SkyConfig c;
//   SkyConfig_Defaults(&c);                     // version 9 with every default
//   SkyWriter_SetBlend(&c, {{10, 0.0f}, {90, 1.0f}});
//   TOOLS_savebytes(dir + "/Sky/stadium.bin", SkyWriter_Build(c));
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/common/render/sky_config.h"

namespace tools {

// The block as a version-9 file (29148 bytes, the version word as it is).
std::vector<uint8_t> SkyWriter_Build(const SkyConfig& c);
// An old-layout file of `version` (0-8): the block's first 887 words with
// that version word (the old tracks at words 19, 119 and 723).
std::vector<uint8_t> SkyWriter_BuildOld(const SkyConfig& c, int32_t version);

struct SkyAtmosphereEntry {
  int32_t node = 0;
  float fogA = 0, fogB = 0;
  uint32_t colourA = 0, colourB = 0;
  float rain = 0, storm = 0, snow = 0;
};
struct SkyBlendEntry {
  int32_t node;
  float value;
};
struct SkyHiddenEntry {
  int32_t node;
  uint8_t flag;
};

// The version-9 tracks (the rest of each track becomes node -1).
void SkyWriter_SetBlend(SkyConfig* c, const std::vector<SkyBlendEntry>& e);
void SkyWriter_SetAtmosphere(SkyConfig* c, const std::vector<SkyAtmosphereEntry>& e);
void SkyWriter_SetHidden(SkyConfig* c, const std::vector<SkyHiddenEntry>& e);
// The old (version 0-8) tracks of at most 50 entries, the rest node -1.
void SkyWriter_SetOldBlend(SkyConfig* c, const std::vector<SkyBlendEntry>& e);
void SkyWriter_SetOldAtmosphere(SkyConfig* c, const std::vector<SkyAtmosphereEntry>& e);
void SkyWriter_SetOldHidden(SkyConfig* c, const std::vector<SkyHiddenEntry>& e);
// Background record r: present flag, and per half (main, mirror) the
// use-fog flag and the two colours {r0, g0, b0}, {r1, g1, b1}.
void SkyWriter_SetBackground(SkyConfig* c, int32_t r, bool present, bool useFog,
                             const float c0[3], const float c1[3]);

// ---- Descriptions ------------------------------------------------------------------------

// One state of a "basic" block.
struct SkyBasicState {
  std::string map = "none", alpha = "none", texture = "flat";
  float uTiling = 1, vTiling = 1, parallax = 0, windSpeed = 0, windDir = 0, turbSpeed = 0,
        turbAmp = 0;
};
std::string SkyWriter_BasicBlock(const std::string& header, const std::string& mode,
                                 const std::string& name, const SkyBasicState& s0,
                                 const SkyBasicState& s1);
// One state of a "freecloud" block.
struct SkyCloudState {
  std::string map = "none", alpha = "none";
  float scale = 1, windSpeed = 0, windDir = 0, rates[3] = {0, 0, 0};
};
struct SkyCloudKind {
  std::string texture = "none";
  int32_t stepX = 1, stepY = 1;
};
std::string SkyWriter_FreeCloudBlock(const std::string& header, const SkyCloudState& s0,
                                     const SkyCloudState& s1, const SkyCloudKind kinds[3]);

// One state of a "multi..." block: three sub-layers.
struct SkyMultiState {
  std::string maps[3] = {"none", "none", "none"};
  float uTiling[3] = {1, 1, 1}, vTiling[3] = {1, 1, 1}, parallax = 0, windSpeed[3] = {0, 0, 0},
        windDir[3] = {0, 0, 0}, turbSpeed = 0, turbAmp = 0;
};
// A "multinormal" ... "multimodulatewater" block; `textures` one per
// sub-layer ("none", "flat" or an image name).
std::string SkyWriter_MultiBlock(const std::string& header, const std::string& mode,
                                 const std::string& name, const SkyMultiState& s0,
                                 const SkyMultiState& s1, const std::string textures[3]);

// ---- Banks --------------------------------------------------------------------------------

struct SkyImage {
  std::string name;  // up to 4 characters
  int32_t width, height;
  std::vector<uint32_t> argb;  // row by row
};
// A bank of 32-bit ARGB images.
std::vector<uint8_t> SkyWriter_Bank(const std::vector<SkyImage>& images);
// A 16 x 16 colour map of one colour; a 16 x 16 map fading from `top` to
// `bottom` down its rows.
SkyImage SkyWriter_ColourMap(const std::string& name, uint32_t argb);
SkyImage SkyWriter_GradientMap(const std::string& name, uint32_t top, uint32_t bottom);

// ---- Sample -------------------------------------------------------------------------------

// The stadium's sky: a blue dome (one "all" basic level, flat texture), a
// horizon band ("hzcl", "horz") and a sun at dome position (60, 80).
SkyConfig SkyWriter_SampleConfig();
std::string SkyWriter_SampleDescription();
std::vector<uint8_t> SkyWriter_SampleBank();
// Writes <trackFolder>/Sky/<track>.bin, .txt and .fsh.
bool SkyWriter_WriteSampleFiles(const std::string& trackFolder, const std::string& track);
// The stadium's wet night: a near-black blue clear colour, a dark dome and
// horizon, no sun, and rain (amount 1) along the whole loop.
SkyConfig SkyWriter_SampleNightConfig();
std::string SkyWriter_SampleNightDescription();
std::vector<uint8_t> SkyWriter_SampleNightBank();
bool SkyWriter_WriteSampleNightFiles(const std::string& trackFolder, const std::string& track);
// The farmland circuit in winter: snow along the whole loop, an exponential
// fog for the sky (A) and the world (B), both heavier on the far side (node
// 150) where the blend turns the pale dome ("dome") to overcast ("ovcd"); a
// heavy storm (0.7, 0.8 at node 150: the highest flash level all round)
// whose flashes spark on the dome by the light map "ltmp" and now and then
// bring thunder; wind-driven clouds ("clds", noise alpha) at every detail and
// free cloud patches ("puff") from the medium detail up.
SkyConfig SkyWriter_SampleWinterConfig();
std::string SkyWriter_SampleWinterDescription();
std::vector<uint8_t> SkyWriter_SampleWinterBank();
bool SkyWriter_WriteSampleWinterFiles(const std::string& trackFolder, const std::string& track);

// The autobahn's day: the stadium's dome and sun, a "multinormal" level of
// two cloud layers ("cldh" streaks coloured by "cldw", the far side's
// second state greyer "cldg") that thickens along the blend track (0 at
// the start, 1 at node 150), a "basicwater" lake ("lake") below the
// horizon, and the hidden-sky track set over the roofed nodes; written in
// the version-8 layout (the old tracks), which the game upgrades.
SkyConfig SkyWriter_SampleAutobahnConfig();
std::string SkyWriter_SampleAutobahnDescription();
std::vector<uint8_t> SkyWriter_SampleAutobahnBank();
bool SkyWriter_WriteSampleAutobahnFiles(const std::string& trackFolder, const std::string& track);
// Writes <trackFolder>/Sky/<track>.bin, .txt and .fsh from their bytes.
bool SkyWriter_WriteFiles(const std::string& trackFolder, const std::string& track,
                          const std::vector<uint8_t>& config, const std::string& text,
                          const std::vector<uint8_t>& bank);

// `kilntool sky FILE`: prints a configuration (after its upgrade).
int KILNTOOL_sky(int argc, char** argv, FILE* out);
void SkyWriter_Print(const SkyConfig& c, int32_t fileVersion, size_t fileSize, FILE* out);

// Fuzz entries: "skybin" (any bytes are a configuration) and "skytxt" (any
// text is a description).
int SKY_fuzzbin(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SKY_binseeds();
int SKY_fuzztxt(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> SKY_txtseeds();

}  // namespace tools
