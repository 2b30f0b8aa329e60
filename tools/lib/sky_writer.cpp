/*
 * Builds the three files of a track's sky: a configuration of 32-bit words, a tab-separated
 * description of its levels and a bank of images. The setters fill a SkyConfig in place, the build
 * functions turn it into bytes, and SkyWriter_WriteFiles saves the set in the track's "Sky"
 * folder. Four sample skies are made from these parts, three of them starting from the stadium's
 * day configuration. The rest prints a configuration for kilntool and feeds arbitrary bytes to the
 * sky readers, with seeds made by the same writers.
 */
#include "tools/lib/sky_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/common/render/render_frame.h"
#include "game/common/render/sky_levels.h"
#include "kiln/cmn/bytes.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/trackgen.h"

namespace tools {

namespace {

// The old layout ends with the sun flare word, so its length is that word's index plus one.
constexpr int32_t kOldWords = kSkyWSunFlare + 1;  // 887 words in versions 0-8

void PutF(SkyConfig* c, int32_t w, float v) { c->SetF(w, v); }

// Entry k takes two words, at first + 2k and first + 2k + 1. All slots are written: those past the
// list get node -1 and value 0, so a shorter list leaves nothing of a longer one behind. Items
// beyond the capacity are dropped.
void Blend(SkyConfig* c, int32_t first, int32_t entries, const std::vector<SkyBlendEntry>& e) {
  for (int32_t k = 0; k < entries; ++k) {
    const bool in = k < static_cast<int32_t>(e.size());
    c->SetI(first + 2 * k, in ? e[static_cast<size_t>(k)].node : -1);
    PutF(c, first + 2 * k + 1, in ? e[static_cast<size_t>(k)].value : 0.0f);
  }
}

void Atmosphere(SkyConfig* c, int32_t first, int32_t entries, const std::vector<SkyAtmosphereEntry>& e) {
  for (int32_t k = 0; k < entries; ++k) {
    const int32_t w = first + kSkyAtmosphereWords * k;
    // The slot is cleared first because the lines below never set word 3, and an unused slot gets
    // just its node of -1.
    for (int32_t f = 0; f < kSkyAtmosphereWords; ++f) c->SetI(w + f, 0);
    if (k >= static_cast<int32_t>(e.size())) {
      c->SetI(w, -1);
      continue;
    }
    const SkyAtmosphereEntry& a = e[static_cast<size_t>(k)];
    c->SetI(w, a.node);
    PutF(c, w + 1, a.fogA);
    PutF(c, w + 2, a.fogB);
    // Colours are stored as raw bits, so they go into the word array directly and not through the
    // float setter.
    c->w[static_cast<size_t>(w + 4)] = a.colourA;
    c->w[static_cast<size_t>(w + 5)] = a.colourB;
    PutF(c, w + 6, a.rain);
    PutF(c, w + 7, a.storm);
    PutF(c, w + 8, a.snow);
  }
}

// Laid out like the blend track, but the second word is a whole-number flag, not a float.
void Hidden(SkyConfig* c, int32_t first, int32_t entries, const std::vector<SkyHiddenEntry>& e) {
  for (int32_t k = 0; k < entries; ++k) {
    const bool in = k < static_cast<int32_t>(e.size());
    c->SetI(first + 2 * k, in ? e[static_cast<size_t>(k)].node : -1);
    c->SetI(first + 2 * k + 1, in ? e[static_cast<size_t>(k)].flag : 0);
  }
}

// The horizon band's colours "hzcl" (the top row `top`, the bottom row
// `bottom`) and its white texture "horz".
void HorizonImages(std::vector<SkyImage>* images, uint32_t top, uint32_t bottom) {
  // Sixteen columns and two rows make 32 pixels: indices 0 to 15 are the top row and 16 to 31 the
  // bottom row.
  SkyImage hz{"hzcl", 16, 2, std::vector<uint32_t>(32)};
  for (int32_t x = 0; x < 16; ++x) {
    hz.argb[static_cast<size_t>(x)] = top;
    hz.argb[static_cast<size_t>(16 + x)] = bottom;
  }
  images->push_back(hz);
  images->push_back(SkyImage{"horz", 8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu)});
}

std::string Num(float v) {
  char b[32];
  // %g keeps six significant digits and drops trailing zeros, so 0.02f is written as 0.02 and 3.0f
  // as 3.
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

}  // namespace

std::vector<uint8_t> SkyWriter_Build(const SkyConfig& c) {
  ByteWriter w;
  for (uint32_t v : c.w) w.u32(v);
  return w.buffer();
}

// Writes the given version in place of word 0 and copies the other words unchanged. Nothing is
// converted, so the tracks must already have been set with the SetOld functions.
std::vector<uint8_t> SkyWriter_BuildOld(const SkyConfig& c, int32_t version) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(version));
  for (int32_t k = 1; k < kOldWords; ++k) w.u32(c.w[static_cast<size_t>(k)]);
  return w.buffer();
}

// The current and old setters share their helpers and differ in the track's first word and its
// number of slots.
void SkyWriter_SetBlend(SkyConfig* c, const std::vector<SkyBlendEntry>& e) {
  Blend(c, kSkyWBlend, kSkyTrackEntries, e);
}
void SkyWriter_SetAtmosphere(SkyConfig* c, const std::vector<SkyAtmosphereEntry>& e) {
  Atmosphere(c, kSkyWAtmosphere, kSkyTrackEntries, e);
}
void SkyWriter_SetHidden(SkyConfig* c, const std::vector<SkyHiddenEntry>& e) {
  Hidden(c, kSkyWHidden, kSkyTrackEntries, e);
}
void SkyWriter_SetOldBlend(SkyConfig* c, const std::vector<SkyBlendEntry>& e) {
  Blend(c, kSkyWOldBlend, kSkyOldTrackEntries, e);
}
void SkyWriter_SetOldAtmosphere(SkyConfig* c, const std::vector<SkyAtmosphereEntry>& e) {
  Atmosphere(c, kSkyWOldAtmosphere, kSkyOldTrackEntries, e);
}
void SkyWriter_SetOldHidden(SkyConfig* c, const std::vector<SkyHiddenEntry>& e) {
  Hidden(c, kSkyWOldHidden, kSkyOldTrackEntries, e);
}

void SkyWriter_SetBackground(SkyConfig* c, int32_t r, bool present, bool useFog, const float c0[3],
                             const float c1[3]) {
  // A background is one presence word and two halves of seven words: a fog flag, then three floats
  // each for c0 and c1. The halves start at base + 1 and base + 8, and the last float is at base +
  // 14. Both halves get the same values; SkyWriter_Print calls them main and mirror.
  const int32_t base = kSkyWBackground + r * kSkyBackgroundWords;
  c->SetI(base, present ? 1 : 0);
  for (int32_t half = 0; half < 2; ++half) {
    const int32_t h = base + 1 + 7 * half;
    c->SetI(h, useFog ? 1 : 0);
    for (int32_t k = 0; k < 3; ++k) {
      PutF(c, h + 1 + k, c0[k]);
      PutF(c, h + 4 + k, c1[k]);
    }
  }
}

std::string SkyWriter_BasicBlock(const std::string& header, const std::string& mode,
                                 const std::string& name, const SkyBasicState& s0,
                                 const SkyBasicState& s1) {
  // The header names the details the block is for. With "all", "basic" and "nodome" the first line
  // holds begin, all and basic, and the second a tab and nodome.
  std::string t = "begin\t" + header + "\t" + mode + "\n\t" + name + "\n";
  // Two state lines follow in a fixed order of ten fields. The fields have no labels, so a reader
  // can tell them apart by position alone.
  for (const SkyBasicState* s : {&s0, &s1}) {
    t += "\t" + s->map + "\t" + s->alpha + "\t" + s->texture + "\t" + Num(s->uTiling) + "\t" +
         Num(s->vTiling) + "\t" + Num(s->parallax) + "\t" + Num(s->windSpeed) + "\t" +
         Num(s->windDir) + "\t" + Num(s->turbSpeed) + "\t" + Num(s->turbAmp) + "\n";
  }
  return t;
}

// Unlike the other blocks this one has no name line. After the two states come three lines of
// kinds, written even for kinds the caller left at their defaults.
std::string SkyWriter_FreeCloudBlock(const std::string& header, const SkyCloudState& s0,
                                     const SkyCloudState& s1, const SkyCloudKind kinds[3]) {
  std::string t = "begin\t" + header + "\tfreecloud\n";
  for (const SkyCloudState* s : {&s0, &s1}) {
    t += "\t" + s->map + "\t" + s->alpha + "\t" + Num(s->scale) + "\t" + Num(s->windSpeed) + "\t" +
         Num(s->windDir);
    for (float r : s->rates) t += "\t" + Num(r);
    t += "\n";
  }
  for (int k = 0; k < 3; ++k)
    t += "\t" + kinds[k].texture + "\t" + std::to_string(kinds[k].stepX) + "\t" +
         std::to_string(kinds[k].stepY) + "\n";
  return t;
}

std::string SkyWriter_MultiBlock(const std::string& header, const std::string& mode,
                                 const std::string& name, const SkyMultiState& s0,
                                 const SkyMultiState& s1, const std::string textures[3]) {
  std::string t = "begin\t" + header + "\t" + mode + "\n\t" + name + "\n";
  // A state line has 18 fields: three maps, three u and three v tilings, the parallax, three wind
  // speeds, three wind directions and two turbulence values. The three textures are shared by both
  // states and come once, on the last line.
  for (const SkyMultiState* s : {&s0, &s1}) {
    for (const std::string& m : s->maps) t += "\t" + m;
    for (float v : s->uTiling) t += "\t" + Num(v);
    for (float v : s->vTiling) t += "\t" + Num(v);
    t += "\t" + Num(s->parallax);
    for (float v : s->windSpeed) t += "\t" + Num(v);
    for (float v : s->windDir) t += "\t" + Num(v);
    t += "\t" + Num(s->turbSpeed) + "\t" + Num(s->turbAmp) + "\n";
  }
  for (int k = 0; k < 3; ++k) t += "\t" + textures[k];
  return t + "\n";
}

std::vector<uint8_t> SkyWriter_Bank(const std::vector<SkyImage>& images) {
  FshWriter w;
  for (const SkyImage& im : images) {
    std::vector<uint8_t> px;
    px.reserve(im.argb.size() * 4);
    for (uint32_t v : im.argb)
      for (int b = 0; b < 4; ++b) px.push_back(static_cast<uint8_t>(v >> (8 * b)));
    w.Add(im.name, 0x7D, static_cast<int16_t>(im.width), static_cast<int16_t>(im.height), px);
  }
  return w.Build();
}

// A 16 x 16 map of one colour, 256 equal pixels.
SkyImage SkyWriter_ColourMap(const std::string& name, uint32_t argb) {
  return SkyImage{name, 16, 16, std::vector<uint32_t>(256, argb)};
}

SkyImage SkyWriter_GradientMap(const std::string& name, uint32_t top, uint32_t bottom) {
  SkyImage im{name, 16, 16, std::vector<uint32_t>(256)};
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint32_t v = 0;
      // Each 8-bit channel, alpha included, is blended on its own, so nothing carries over from
      // one channel to the next.
      for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((top >> shift) & 0xFF), b = static_cast<int32_t>((bottom >> shift) & 0xFF);
        // Dividing by 15 makes row 0 exactly the top colour and row 15 exactly the bottom one.
        // From 0x30 to 0x90, row 7 gives 48 + 96 * 7 / 15 = 92. The values are signed because the
        // bottom may be the smaller one.
        v |= static_cast<uint32_t>(a + (b - a) * y / 15) << shift;
      }
      im.argb[static_cast<size_t>(y * 16 + x)] = v;
    }
  return im;
}

// ---- Sample -------------------------------------------------------------------------------

SkyConfig SkyWriter_SampleConfig() {
  SkyConfig c;
  // The defaults go in first, so the lines below need to set just what differs. The other sample
  // configurations build on this one, so a change here reaches them too.
  SkyConfig_Defaults(&c);
  c.SetF(kSkyWSunX, 60.0f);
  c.SetF(kSkyWSunZ, 80.0f);
  // A pale blue clear colour for every detail, the horizon band in one cell.
  const float blue[3] = {120.0f, 170.0f, 230.0f};
  SkyWriter_SetBackground(&c, 0, true, false, blue, blue);
  c.SetI(kSkyWHorizonColumns, 1);
  c.SetI(kSkyWHorizonRows, 1);
  c.SetF(kSkyWHorizonBottom, -20.0f);
  c.SetF(kSkyWHorizonHeight, 60.0f);
  // Both nodes hold 0, and the description gives the same state twice, so the blend has no visible
  // effect in this sample.
  SkyWriter_SetBlend(&c, {{0, 0.0f}, {4, 0.0f}});
  return c;
}

std::string SkyWriter_SampleDescription() {
  SkyBasicState s;
  // The name must match an image in the bank: SkyWriter_SampleBank adds the dome under the same
  // four letters.
  s.map = "dome";
  s.texture = "flat";
  return "# The stadium's sky: one clear dome at every detail.\n" +
         SkyWriter_BasicBlock("all", "basic", "nodome", s, s);
}

std::vector<uint8_t> SkyWriter_SampleBank() {
  std::vector<SkyImage> images;
  images.push_back(SkyWriter_GradientMap("dome", 0xFF3070E0u, 0xFF90C0F0u));
  // The band fades into the dome at its top and shows distant green below.
  HorizonImages(&images, 0x00A0C8F0u, 0xFF406030u);
  return SkyWriter_Bank(images);
}

bool SkyWriter_WriteFiles(const std::string& trackFolder, const std::string& track,
                          const std::vector<uint8_t>& config, const std::string& text,
                          const std::vector<uint8_t>& bank) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(trackFolder) / "Sky";
  std::filesystem::create_directories(dir, ec);
  // An existing folder is not an error, so the files can be written again over older ones.
  if (ec) return false;
  // The first failure stops the chain, so files saved before it stay on disk and the result is
  // false.
  return TOOLS_savebytes((dir / (track + ".bin")).string(), config) &&
         TOOLS_savebytes((dir / (track + ".txt")).string(), std::vector<uint8_t>(text.begin(), text.end())) &&
         TOOLS_savebytes((dir / (track + ".fsh")).string(), bank);
}

bool SkyWriter_WriteSampleFiles(const std::string& trackFolder, const std::string& track) {
  return SkyWriter_WriteFiles(trackFolder, track, SkyWriter_Build(SkyWriter_SampleConfig()),
                              SkyWriter_SampleDescription(), SkyWriter_SampleBank());
}

// Starts from the day's configuration, so the horizon cells and the blend track stay the same.
SkyConfig SkyWriter_SampleNightConfig() {
  SkyConfig c = SkyWriter_SampleConfig();
  // No sun; a near-black blue clear colour; rain over the whole loop.
  c.SetF(kSkyWSunX, 0.0f);
  c.SetF(kSkyWSunZ, 0.0f);
  const float night[3] = {10.0f, 12.0f, 24.0f};
  SkyWriter_SetBackground(&c, 0, true, false, night, night);
  SkyAtmosphereEntry wet;
  wet.rain = 1.0f;
  // The same colour as the clear colour above: 0x0A, 0x0C and 0x18 are 10, 12 and 24. The two are
  // written separately, so a change to one needs the same change in the other.
  wet.colourA = wet.colourB = 0xFF0A0C18u;
  SkyAtmosphereEntry wetEnd = wet;
  // The second entry is a copy with another node, so rain and colours are equal at both ends and
  // stay even between them.
  wetEnd.node = 4;
  SkyWriter_SetAtmosphere(&c, {wet, wetEnd});
  return c;
}

// The level is the same as the day's; the dark look comes from the night bank's "dome" image and
// the configuration.
std::string SkyWriter_SampleNightDescription() {
  SkyBasicState s;
  s.map = "dome";
  s.texture = "flat";
  return "# The stadium's wet night: one overcast dome at every detail.\n" +
         SkyWriter_BasicBlock("all", "basic", "nodome", s, s);
}

std::vector<uint8_t> SkyWriter_SampleNightBank() {
  std::vector<SkyImage> images;
  images.push_back(SkyWriter_GradientMap("dome", 0xFF06080Eu, 0xFF181C28u));
  // The band's top colour is the dome's bottom colour with alpha 0, so the band fades out without
  // bringing in another tint.
  HorizonImages(&images, 0x00181C28u, 0xFF0C140Cu);
  return SkyWriter_Bank(images);
}

bool SkyWriter_WriteSampleNightFiles(const std::string& trackFolder, const std::string& track) {
  return SkyWriter_WriteFiles(trackFolder, track, SkyWriter_Build(SkyWriter_SampleNightConfig()),
                              SkyWriter_SampleNightDescription(), SkyWriter_SampleNightBank());
}

// The farmland circuit in winter: snow over the whole loop, heavier and
// foggier on the far side (node 150) where the overcast state of the blend
// takes over, and a heavy storm whose flashes light the dome (with "ltmp")
// and, one in ten, bring thunder.
SkyConfig SkyWriter_SampleWinterConfig() {
  SkyConfig c = SkyWriter_SampleConfig();
  c.SetF(kSkyWSunX, 0.0f);
  c.SetF(kSkyWSunZ, 0.0f);
  const float pale[3] = {176.0f, 184.0f, 196.0f}, slate[3] = {92.0f, 98.0f, 112.0f};
  SkyWriter_SetBackground(&c, 0, true, false, pale, slate);
  // The blend rises from 0 to 1 at node 150 and is back at 0 by node 300, so the description's
  // second state is strongest where the atmosphere is heaviest.
  SkyWriter_SetBlend(&c, {{0, 0.0f}, {150, 1.0f}, {300, 0.0f}});
  SkyAtmosphereEntry light;
  // Densities are cube roots: the world's fog 0.008 on the near side.
  light.fogA = 0.12f;
  light.fogB = 0.2f;
  light.colourA = light.colourB = 0xFFB0B8C4u;
  light.snow = 0.6f;
  light.storm = 0.7f;
  SkyAtmosphereEntry heavy = light;
  heavy.node = 150;
  heavy.fogA = 0.15f;
  // As cube roots, 0.2 stands for 0.008 and 0.24 for about 0.0138, so a small step here makes this
  // fog about 1.7 times as dense.
  heavy.fogB = 0.24f;
  heavy.colourA = heavy.colourB = 0xFF6A7080u;
  heavy.snow = 1.0f;
  heavy.storm = 0.8f;
  // The last entry repeats the first one's values at node 300, so the weather does not jump where
  // the loop closes.
  SkyAtmosphereEntry back = light;
  back.node = 300;
  SkyWriter_SetAtmosphere(&c, {light, heavy, back});
  return c;
}

std::string SkyWriter_SampleWinterDescription() {
  // Each level is described by a pair of states, one for blend 0 and one for blend 1; here the
  // dome goes from "dome" to "ovcd".
  SkyBasicState dome0, dome1;
  dome0.map = "dome";
  dome1.map = "ovcd";
  SkyBasicState cloud0;
  cloud0.map = "clda";
  cloud0.alpha = "noise 0.5";
  cloud0.texture = "clds";
  cloud0.uTiling = cloud0.vTiling = 3;
  cloud0.windSpeed = 6;
  cloud0.windDir = 30;
  cloud0.turbSpeed = 4;
  cloud0.turbAmp = 0.02f;
  // Copying the first state keeps tiling, direction and turbulence equal, so only the map and the
  // wind speed change along the blend.
  SkyBasicState cloud1 = cloud0;
  cloud1.map = "cldb";
  cloud1.windSpeed = 12;
  SkyCloudState puff0;
  puff0.map = "clda";
  puff0.scale = 2;
  puff0.windSpeed = 8;
  puff0.windDir = 30;
  puff0.rates[0] = 3;
  SkyCloudState puff1 = puff0;
  puff1.map = "cldb";
  puff1.rates[0] = 6;
  SkyCloudKind kinds[3];
  // Only the first of the three kinds is given a texture and steps, to go with the one rate set in
  // each state.
  kinds[0].texture = "puff";
  kinds[0].stepX = kinds[0].stepY = 2;
  return "# The farmland in winter: an overcast dome, clouds driven by the wind, and\n"
         "# loose patches of cloud at the higher details.\n" +
         SkyWriter_BasicBlock("all", "basic", "nodome", dome0, dome1) +
         SkyWriter_BasicBlock("all", "basic", "clouds", cloud0, cloud1) +
         SkyWriter_FreeCloudBlock("medium high amazing", puff0, puff1, kinds);
}

// Holds the maps and textures that SkyWriter_SampleWinterDescription sets by name, as well as the
// horizon images and the flash's light map. Renaming an image here means renaming it there too.
std::vector<uint8_t> SkyWriter_SampleWinterBank() {
  std::vector<SkyImage> images;
  images.push_back(SkyWriter_GradientMap("dome", 0xFF8C96A8u, 0xFFC8CED8u));
  images.push_back(SkyWriter_GradientMap("ovcd", 0xFF40444Eu, 0xFF7A808Cu));
  images.push_back(SkyWriter_GradientMap("clda", 0xFFE8ECF0u, 0xFFD0D4DCu));
  images.push_back(SkyWriter_GradientMap("cldb", 0xFF9096A0u, 0xFF70747Cu));
  // Soft cloud blobs: alpha from overlapping discs on a 32 x 32 tile.
  SkyImage clds{"clds", 32, 32, std::vector<uint32_t>(32 * 32)};
  // Each row is the disc's centre x, centre y and radius in pixels.
  const float blobs[4][3] = {{8, 9, 7}, {22, 6, 6}, {17, 21, 9}, {4, 27, 5}};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      float a = 0;
      for (const auto& b : blobs) {
        float dx = std::fabs(static_cast<float>(x) - b[0]), dy = std::fabs(static_cast<float>(y) - b[1]);
        // Takes the shorter way round the tile: pixel 31 and centre 4 are 27 apart directly but 5
        // across the edge. Without this a disc near the border would be cut off and show a seam.
        dx = std::min(dx, 32.0f - dx);  // the tile repeats
        dy = std::min(dy, 32.0f - dy);
        // A disc counts 1 at its centre and falls to 0 at its radius. Taking the largest value,
        // not the sum, keeps overlapping discs from growing denser than one alone.
        a = std::max(a, 1.0f - std::sqrt(dx * dx + dy * dy) / b[2]);
      }
      // The shift binds before the or, so alpha of up to 220 lands in the top byte over white.
      clds.argb[static_cast<size_t>(y * 32 + x)] = static_cast<uint32_t>(std::clamp(a, 0.0f, 1.0f) * 220.0f) << 24 | 0xFFFFFFu;
    }
  images.push_back(clds);
  SkyImage puff{"puff", 16, 16, std::vector<uint32_t>(256)};
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The centre of 16 pixels lies between 7 and 8, so the blob is symmetrical. The four middle
      // pixels are about 0.71 away and get alpha 182, not the full 200.
      const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
      const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / 8.0f, 0.0f, 1.0f);
      puff.argb[static_cast<size_t>(y * 16 + x)] = static_cast<uint32_t>(a * 200.0f) << 24 | 0xF0F0F0u;
    }
  images.push_back(puff);
  // The flash's light map: a blue-white core that fades and yellows outwards.
  SkyImage ltmp{"ltmp", 7, 7, std::vector<uint32_t>(49)};
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      // The larger of the two distances gives square rings, numbered 0 in the centre to 3 at the
      // edge.
      const int32_t d = std::max(std::abs(x - 3), std::abs(y - 3));
      // Blue drops fastest, which turns the edge yellow. At ring 3 the colour is 135, 120, 75, so
      // none of the subtractions goes below zero; a larger image would need smaller steps.
      const uint32_t r = static_cast<uint32_t>(255 - 40 * d), g = static_cast<uint32_t>(255 - 45 * d),
                     b = static_cast<uint32_t>(255 - 60 * d);
      ltmp.argb[static_cast<size_t>(y * 7 + x)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  images.push_back(ltmp);
  HorizonImages(&images, 0x00B0B8C4u, 0xFFD8DCE4u);  // snow-covered fields
  return SkyWriter_Bank(images);
}

bool SkyWriter_WriteSampleWinterFiles(const std::string& trackFolder, const std::string& track) {
  return SkyWriter_WriteFiles(trackFolder, track, SkyWriter_Build(SkyWriter_SampleWinterConfig()),
                              SkyWriter_SampleWinterDescription(), SkyWriter_SampleWinterBank());
}

// The autobahn's day: the stadium's dome and sun, thin cloud in two
// layers that thickens towards the far side of the loop, a lake's water
// dome below the horizon, and no sky levels drawn while the camera is under
// the roof.  Its file is in the old layout of version 8, upgraded when read.
SkyConfig SkyWriter_SampleAutobahnConfig() {
  SkyConfig c = SkyWriter_SampleConfig();
  // The tracks go to their old places because this configuration is saved with SkyWriter_BuildOld,
  // which copies words without moving them.
  SkyWriter_SetOldBlend(&c, {{0, 0.0f}, {150, 1.0f}, {300, 0.0f}});
  // An empty list marks the old atmosphere slots unused with node -1, so this sky has no weather.
  SkyWriter_SetOldAtmosphere(&c, {});
  // The flag is 1 from the roof's first node and 0 again from its end node. The nodes come from
  // the track generator's model, so the hidden stretch follows the roof when it moves.
  SkyWriter_SetOldHidden(&c, {{0, 0}, {TrackGenModel::kRoofFirstNode, 1}, {TrackGenModel::kRoofEndNode, 0}});
  return c;
}

std::string SkyWriter_SampleAutobahnDescription() {
  SkyBasicState dome;
  dome.map = "dome";
  SkyBasicState lake;
  lake.map = "lake";
  SkyMultiState thin;
  thin.maps[0] = "cldw";
  thin.maps[1] = "cldw";
  thin.uTiling[0] = thin.vTiling[0] = 2;
  thin.uTiling[1] = thin.vTiling[1] = 3;
  thin.windSpeed[0] = 4;
  thin.windSpeed[1] = 7;
  thin.windDir[0] = 20;
  thin.windDir[1] = 50;
  // The thick state differs from the thin one in its first map alone, the grey "cldg" in place of
  // the white "cldw"; tiling and wind stay the same.
  SkyMultiState thick = thin;
  thick.maps[0] = "cldg";
  thick.maps[1] = "cldw";
  // The third layer is not used, but the block format still needs a name for it.
  const std::string textures[3] = {"cldh", "cldh", "none"};
  return "# The autobahn's day: the dome, two layers of cloud mixed over it that\n"
         "# thicken on the far side, and the lake's water below the horizon.\n" +
         SkyWriter_BasicBlock("all", "basic", "nodome", dome, dome) +
         SkyWriter_BasicBlock("all", "basicwater", "nolake", lake, lake) +
         SkyWriter_MultiBlock("all", "multinormal", "clouds", thin, thick, textures);
}

std::vector<uint8_t> SkyWriter_SampleAutobahnBank() {
  std::vector<SkyImage> images;
  images.push_back(SkyWriter_GradientMap("dome", 0xFF3070E0u, 0xFF90C0F0u));
  images.push_back(SkyWriter_GradientMap("lake", 0xFF204868u, 0xFF3C6C8Cu));
  images.push_back(SkyWriter_ColourMap("cldw", 0xFFF4F6F8u));
  images.push_back(SkyWriter_ColourMap("cldg", 0xFFA8ACB4u));
  // Cloud streaks: alpha in soft bands across a 32 x 32 tile.
  SkyImage cldh{"cldh", 32, 32, std::vector<uint32_t>(32 * 32)};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // Both waves go through a whole number of periods over 32 pixels in x and in y, so the tile
      // repeats without a seam.
      const double t = 6.283185307179586 * (x + 2.0 * y) / 32.0, u = 6.283185307179586 * (3.0 * x - y) / 32.0;
      // The sum is at most 0.5 + 0.3 + 0.1 = 0.9, so alpha stays at or below 180. Negative sums
      // are clamped to 0 and leave clear gaps between the streaks.
      const double a = std::clamp(0.5 * std::sin(t) + 0.3 * std::sin(u) + 0.1, 0.0, 1.0);
      cldh.argb[static_cast<size_t>(y * 32 + x)] = static_cast<uint32_t>(a * 200.0) << 24 | 0xFFFFFFu;
    }
  images.push_back(cldh);
  HorizonImages(&images, 0x00A0C8F0u, 0xFF406030u);
  return SkyWriter_Bank(images);
}

bool SkyWriter_WriteSampleAutobahnFiles(const std::string& trackFolder, const std::string& track) {
  // The number 8 becomes the version word and so tells the reader which layout to upgrade from.
  return SkyWriter_WriteFiles(trackFolder, track, SkyWriter_BuildOld(SkyWriter_SampleAutobahnConfig(), 8),
                              SkyWriter_SampleAutobahnDescription(), SkyWriter_SampleAutobahnBank());
}

// ---- kilntool -----------------------------------------------------------------------------

void SkyWriter_Print(const SkyConfig& c0, int32_t fileVersion, size_t fileSize, FILE* out) {
  // A copy that can be changed, as the track objects below are built from a pointer to it.
  SkyConfig c = c0;
  std::fprintf(out, "sky configuration: %zu bytes, version %d", fileSize, fileVersion);
  if (fileVersion < kSkyVersion) std::fprintf(out, " (upgraded to %d)", kSkyVersion);
  // The size is judged only for the current version, because an older file has a layout and length
  // of its own.
  if (fileVersion == kSkyVersion && fileSize < static_cast<size_t>(kSkyConfigBytes))
    std::fprintf(out, " (short: padded with zeros)");
  std::fprintf(out, "\n");
  std::fprintf(out, "horizon: rotation %g, colour start %d, cells %d x %d, bottom %g, height %g\n",
               c.F(kSkyWHorizonRotation), c.I(kSkyWHorizonColourStart), c.I(kSkyWHorizonColumns),
               c.I(kSkyWHorizonRows), c.F(kSkyWHorizonBottom), c.F(kSkyWHorizonHeight));
  std::fprintf(out, "horizon segments:");
  // The segments are sixteen byte pairs, a number and a flag; a set flag prints an "m" after the
  // number.
  for (int32_t k = 0; k < 16; ++k)
    std::fprintf(out, " %d%s", c.Byte(kSkyHorizonSegmentsByte + 2 * k),
                 c.Byte(kSkyHorizonSegmentsByte + 2 * k + 1) ? "m" : "");
  std::fprintf(out, "\n");
  std::fprintf(out, "sky dome: rotation %g, size %g, curvature %g, height %g, scale %g\n",
               c.F(kSkyWDomeRotation), c.F(kSkyWDomeSize), c.F(kSkyWDomeCurvature),
               c.F(kSkyWDomeHeight), c.F(kSkyWDomeScale));
  std::fprintf(out, "water dome: rotation %g, size %g, curvature %g, height %g\n",
               c.F(kSkyWWaterRotation), c.F(kSkyWWaterSize), c.F(kSkyWWaterCurvature),
               c.F(kSkyWWaterHeight));
  float sun[4];
  if (SkyConfig_SunPoint(c, sun))
    std::fprintf(out, "sun: at (%g, %g) on the dome, point (%g, %g, %g), flare %s\n", c.F(kSkyWSunX),
                 c.F(kSkyWSunZ), sun[0], sun[1], sun[2], c.I(kSkyWSunFlare) ? "on" : "off");
  else
    std::fprintf(out, "sun: none\n");
  for (int32_t r = 0; r < 4; ++r) {
    // The offsets repeat the layout that SkyWriter_SetBackground writes, so a change to one has to
    // be made in the other.
    const int32_t b = kSkyWBackground + r * kSkyBackgroundWords;
    std::fprintf(out, "background %d: %s", r, c.I(b) ? "present" : "absent");
    for (int32_t h = 0; h < 2; ++h) {
      const int32_t w = b + 1 + 7 * h;
      std::fprintf(out, "; %s %s (%g %g %g)-(%g %g %g)", h ? "mirror" : "main",
                   c.I(w) ? "fog" : "colours", c.F(w + 1), c.F(w + 2), c.F(w + 3), c.F(w + 4),
                   c.F(w + 5), c.F(w + 6));
    }
    std::fprintf(out, "\n");
  }
  SkyBlendTrack blend(&c);
  std::fprintf(out, "blend track: %d entries\n", blend.Count());
  // The count comes from the track object, while node and value are read from the raw words at the
  // offsets Blend writes.
  for (int32_t k = 0; k < blend.Count(); ++k)
    std::fprintf(out, "  node %d: %g\n", c.I(kSkyWBlend + 2 * k), c.F(kSkyWBlend + 2 * k + 1));
  SkyAtmosphereTrack atm(&c);
  std::fprintf(out, "atmosphere track: %d entries\n", atm.Count());
  for (int32_t k = 0; k < atm.Count(); ++k) {
    const int32_t w = kSkyWAtmosphere + kSkyAtmosphereWords * k;
    // Word 3 of the slot is passed over, as the writer leaves it 0, and the masks drop the alpha
    // byte so the colours print as six digits.
    std::fprintf(out, "  node %d: fog %g/%g colours %06X/%06X rain %g storm %g snow %g\n", c.I(w),
                 c.F(w + 1), c.F(w + 2), c.w[static_cast<size_t>(w + 4)] & 0xFFFFFFu,
                 c.w[static_cast<size_t>(w + 5)] & 0xFFFFFFu, c.F(w + 6), c.F(w + 7), c.F(w + 8));
  }
  SkyHiddenTrack hidden(&c);
  std::fprintf(out, "hidden-sky track: %d entries\n", hidden.Count());
  // Only the low byte of the flag is tested, so a word of 0x100 prints as shown.
  for (int32_t k = 0; k < hidden.Count(); ++k)
    std::fprintf(out, "  node %d: %s\n", c.I(kSkyWHidden + 2 * k),
                 (c.w[static_cast<size_t>(kSkyWHidden + 2 * k + 1)] & 0xFFu) ? "hidden" : "shown");
}

int KILNTOOL_sky(int argc, char** argv, FILE* out) {
  // The arguments start after the subcommand, so argv[0] is the file. Wrong use returns 2 and an
  // unreadable file 1.
  if (argc != 1) {
    std::fprintf(stderr, "usage: kilntool sky <file.bin>\n");
    return 2;
  }
  std::ifstream f(argv[0], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "kilntool: cannot read %s\n", argv[0]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int32_t version = 0;
  // The version is taken from the file's own bytes, so the printout names it even when the
  // configuration is upgraded. A file of fewer than four bytes counts as version 0.
  if (bytes.size() >= 4) {
    ByteReader r(bytes.data(), bytes.size());
    version = r.i32();
  }
  SkyConfig c;
  SkyConfig_FromBytes(bytes.data(), bytes.size(), &c);
  SkyWriter_Print(c, version, bytes.size(), out);
  return 0;
}

// ---- Fuzz ---------------------------------------------------------------------------------

int SKY_fuzzbin(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the file is caught by the sanitizer.
  const std::vector<uint8_t> file(data, data + size);
  SkyConfig c;
  SkyConfig_FromBytes(file.data(), file.size(), &c);
  SkyBlendTrack blend(&c);
  SkyAtmosphereTrack atm(&c);
  SkyHiddenTrack hidden(&c);
  // The three tracks are told the length of the path before the queries below use node numbers.
  for (SkyTrack* t : {static_cast<SkyTrack*>(&blend), static_cast<SkyTrack*>(&atm),
                      static_cast<SkyTrack*>(&hidden)})
    t->SetPathNodes(100);
  // The volatile sum gives the queries a visible use, so the compiler cannot drop them.
  volatile float sink = 0;
  // With 100 nodes this takes both ends, points between them, and 1000 and -3, which lie outside
  // the path.
  for (int32_t node : {0, 5, 50, 95, 99, 1000, -3}) {
    sink = sink + blend.Value(node) + atm.FogDensityA(node) + atm.RainAmount(node) +
           static_cast<float>(atm.FogColourA(node, false) & 1u) + (hidden.IsHidden(node) ? 1.0f : 0.0f);
  }
  float sun[4];
  SkyConfig_SunPoint(c, sun);
  float grid[256 * 4];
  SkyDomeGrid_Build(c, false, grid);
  return 1;
}

std::vector<std::vector<uint8_t>> SKY_binseeds() {
  SkyConfig v2;
  SkyConfig_Defaults(&v2);
  SkyWriter_SetOldAtmosphere(&v2, {{0, 0.1f, 0.2f, 0x102030u, 0x405060u, 0.5f, 0, 0}, {50, 0, 0, 0, 0, 0, 0, 0}});
  // The same old configuration is written under versions 2 and 8, so the fuzzer starts with two
  // different upgrades as well as the current layout.
  return {SkyWriter_Build(SkyWriter_SampleConfig()), SkyWriter_BuildOld(v2, 2),
          SkyWriter_BuildOld(v2, 8)};
}

int SKY_fuzztxt(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The comma expression in a static initialiser fills the noise tables once per process, before
  // the first level is created.
  static bool tables = (Noise_InitTables(), true);
  (void)tables;
  SkyConfig c;
  SkyConfig_Defaults(&c);
  // The text is parsed again for each detail, because a block's header limits it to the details it
  // names.
  for (int32_t detail = 0; detail < 4; ++detail) {
    SkyDescription d;
    d.Parse(text, detail, "fuzz");
    const SkyLevelContext ctx{nullptr, &c, detail};
    const float o[2] = {3.0f, -7.0f};
    for (const SkyDescEntry& e : d.entries) {
      std::unique_ptr<SkyLevel_Base> level = SkyLevel_Create(d, e, ctx);
      // Creation may give no level for an entry, and such an entry is skipped. The levels are
      // updated but not drawn.
      if (level) level->Update(o, o, 0.5f, 3);
    }
  }
  return 1;
}

std::vector<std::vector<uint8_t>> SKY_txtseeds() {
  SkyBasicState a, b;
  a.map = "dome";
  a.alpha = "noise 0.5";
  a.windSpeed = 2;
  a.turbSpeed = 4;
  a.turbAmp = 0.01f;
  b = a;
  // The second state differs from the first in its parallax alone.
  b.parallax = 50;
  SkyCloudState s;
  s.map = "clds";
  s.rates[0] = 1;
  s.rates[1] = 2;
  s.windSpeed = 3;
  s.scale = 2;
  SkyCloudKind kinds[3];
  kinds[1].texture = "puff";
  kinds[1].stepX = 2;
  kinds[1].stepY = 3;
  const std::string t1 = SkyWriter_SampleDescription();
  // The last block is spelled out by hand in the layout of SkyWriter_MultiBlock: a name, two lines
  // of 18 fields and a line of three textures. If that layout changes, this text must be changed
  // with it.
  const std::string t2 = "# two blocks\n" + SkyWriter_BasicBlock("low medium", "basicwater", "nowater", a, b) +
                         SkyWriter_FreeCloudBlock("all", s, s, kinds) +
                         "begin\tall\tmultiadditive\n\tsky\n\tm1\tm2\tnone\t1\t2\t1\t1\t1\t1\t0\t1\t2\t0\t0\t90\t0\t0\t0\n"
                         "\tm1\tm2\tnone\t1\t2\t1\t1\t1\t1\t0\t1\t2\t0\t0\t90\t0\t0\t0\n\tflat\tcld\tnone\n";
  return {std::vector<uint8_t>(t1.begin(), t1.end()), std::vector<uint8_t>(t2.begin(), t2.end())};
}

}  // namespace tools
