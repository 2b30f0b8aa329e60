/*
 * Holds a sky's settings as one block of 32-bit words, loads it from disk, brings older layouts up
 * to date and reads values along the path from it. A load goes through the file search, the byte
 * conversion with its upgrade, and a check for non-finite numbers, with built-in defaults as the
 * last resort. The track classes keep no copy of the data: they read the block, and their
 * constructors write default entries into it, so the block must outlive them. Each lookup first
 * settles the current pair of entries, i_ and j_, which the value code then reads.
 */
#include "game/common/render/sky_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/common/app/install_paths.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr float kTurn = 6.28318530717958647692f;
// A sun whose x and z are both closer to 0 than this counts as absent.
constexpr float kNoSun = 0.02f;
// Compared with an entry's stored density, before the cubing that Density does.
constexpr float kFogFloor = 0.000003f;
constexpr int32_t kDefaultEndNode = 4;

// Atmosphere entry fields.
constexpr int32_t kAtNode = 0, kAtDensityA = 1, kAtDensityB = 2, kAtColourA = 4, kAtColourB = 5,
                  kAtRain = 6, kAtStorm = 7, kAtSnow = 8;

// Moves an old 50-entry track of `stride` words from `from` to its 400-entry
// place at `to`: entries inside the old block are copied, every other entry
// becomes node -1 with the rest zero.
void MoveTrack(SkyConfig* c, int32_t from, int32_t to, int32_t stride, size_t oldSize, bool copy) {
  std::vector<uint32_t> old(static_cast<size_t>(kSkyOldTrackEntries * stride));
  for (int32_t k = 0; k < kSkyOldTrackEntries * stride; ++k)
    old[static_cast<size_t>(k)] = c->w[static_cast<size_t>(from + k)];
  for (int32_t e = 0; e < kSkyTrackEntries; ++e) {
    const uint64_t end = (static_cast<uint64_t>(from) + static_cast<uint64_t>((e + 1) * stride)) * 4u;
    const bool inside = copy && e < kSkyOldTrackEntries && end <= oldSize;
    for (int32_t f = 0; f < stride; ++f)
      c->w[static_cast<size_t>(to + e * stride + f)] =
          inside ? old[static_cast<size_t>(e * stride + f)] : 0u;
    if (!inside) c->SetI(to + e * stride, -1);
  }
}

// Gives both halves of all four records the same two colours, each 254, 0, 0.
void SetBackgroundDefaults(SkyConfig* c) {
  static const float kRecord[kSkyBackgroundWords] = {0, 0, 254.0f, 0, 0, 254.0f, 0, 0,
                                                     0, 254.0f, 0, 0, 254.0f, 0, 0};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t k = 0; k < kSkyBackgroundWords; ++k) {
      const int32_t word = kSkyWBackground + r * kSkyBackgroundWords + k;
      // Words 0 and 1 of a half ("present", "use fog colour") are ints.
      if (k == 0 || k == 1 || k == 8) c->SetI(word, 0);
      else c->SetF(word, kRecord[k]);
    }
  // Only the first record is switched on; the other three keep a 0 flag from the loop.
  c->SetI(kSkyWBackground, 1);
}

}  // namespace

// Copies the bits instead of converting the number, so an integer word read this way gives a
// meaningless float. Callers must know each word's kind.
float SkyConfig::F(int32_t k) const {
  float f;
  const uint32_t b = w[static_cast<size_t>(k)];
  std::memcpy(&f, &b, 4);
  return f;
}

void SkyConfig::SetF(int32_t k, float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  w[static_cast<size_t>(k)] = b;
}

// Byte offsets count from the low end of each word whatever the machine's byte order: offset 5 is
// bits 8 to 15 of word 1.
uint8_t SkyConfig::Byte(int32_t offset) const {
  return static_cast<uint8_t>(w[static_cast<size_t>(offset / 4)] >> (8 * (offset % 4)));
}

void SkyConfig::SetByte(int32_t offset, uint8_t v) {
  uint32_t& word = w[static_cast<size_t>(offset / 4)];
  const int shift = 8 * (offset % 4);
  word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
}

// Short data is padded with zeros and long data is cut at the block size. The upgrade gets the
// number of bytes really present, not the padded size, so that it can tell stored track entries
// from padding. A block at kSkyVersion or above is taken as it stands.
void SkyConfig_FromBytes(const uint8_t* data, size_t size, SkyConfig* out) {
  out->w.fill(0);
  const size_t used = std::min<size_t>(size, kSkyConfigBytes);
  std::vector<uint8_t> padded(kSkyConfigBytes, 0);
  if (used > 0) std::memcpy(padded.data(), data, used);
  ByteReader r(padded.data(), padded.size());
  for (uint32_t& word : out->w) word = r.u32();
  const int32_t version = out->Version();
  if (version < kSkyVersion) SkyConfig_Upgrade(out, version, used);
}

// The steps add up: version 4 skips the first two and runs all from `v < 5` on. The old version
// comes in as `v` because the block's own version word is overwritten at once. The tracks must
// still be in their old places, so a block may go through here only once.
void SkyConfig_Upgrade(SkyConfig* c, int32_t v, size_t oldSize) {
  c->SetI(kSkyWVersion, kSkyVersion);
  if (v < 1) {
    c->SetF(kSkyWHorizonRotation, 0.0f);
    c->SetI(kSkyWHorizonColourStart, 0);
    c->SetI(kSkyWHorizonColumns, 2);
    c->SetI(kSkyWHorizonRows, 2);
    c->SetF(kSkyWHorizonBottom, -100.0f);
    c->SetF(kSkyWHorizonHeight, 250.0f);
    for (int32_t b = kSkyHorizonSegmentsByte; b < kSkyHorizonSegmentsByte + 32; ++b) c->SetByte(b, 0);
    c->SetF(kSkyWDomeRotation, 0.0f);
    c->SetF(kSkyWDomeSize, 1000.0f);
    c->SetF(kSkyWDomeCurvature, 0.0004f);
    c->SetF(kSkyWDomeHeight, 75.0f);
  }
  if (v < 3) {
    c->SetF(kSkyWWaterRotation, 0.0f);
    c->SetF(kSkyWWaterSize, 1000.0f);
    c->SetF(kSkyWWaterCurvature, -0.0002f);
    c->SetF(kSkyWWaterHeight, -75.0f);
  }
  if (v < 5) {
    c->SetF(kSkyWSunX, 0.0f);
    c->SetF(kSkyWSunZ, 0.0f);
  }
  if (v < 6) c->SetF(kSkyWDomeScale, 0.1f);
  if (v < 7) SetBackgroundDefaults(c);
  if (v < 8) c->SetI(kSkyWSunFlare, 1);
  // Every old version has its tracks moved, but atmosphere entries are kept only from version 2
  // and hidden entries from version 4; before that the tracks come out empty.
  MoveTrack(c, kSkyWOldBlend, kSkyWBlend, 2, oldSize, true);
  MoveTrack(c, kSkyWOldAtmosphere, kSkyWAtmosphere, kSkyAtmosphereWords, oldSize, v > 1);
  MoveTrack(c, kSkyWOldHidden, kSkyWHidden, 2, oldSize, v > 3);
}

// Version 0 runs every step, and an old size of 0 leaves no entry inside the file, so all three
// tracks end up empty. The track constructors then supply their two default entries.
void SkyConfig_Defaults(SkyConfig* c) {
  c->w.fill(0);
  SkyConfig_Upgrade(c, 0, 0);
}

// Tries the named sky, then "default" with the same extension; true does not tell which one was
// loaded, but `path` does. The folder must end in its own separator, as none is added before
// "Sky". After a failure `path` holds the default's name.
bool SkyFile_Load(const char* skyName, const char* extension, std::vector<uint8_t>* bytes, std::string* path,
                  bool tellMissing) {
  const char* folder = InstallPaths_Get(6);
  if (folder == nullptr) folder = "";
  char at[512];
  if (skyName != nullptr && DataPath_PlainName(skyName)) {
    std::snprintf(at, sizeof at, "%sSky\\%s.%s", folder, skyName, extension);
    *path = at;
    if (DataPath_LoadBytes(at, bytes)) return true;
  }
  std::snprintf(at, sizeof at, "%sSky\\default.%s", folder, extension);
  *path = at;
  if (DataPath_LoadBytes(at, bytes)) return true;
  if (tellMissing) DataPath_FileSize(at);  // tells the missing-file hook
  return false;
}

// Returns the first bad word in the order of the list, which need not be the lowest index, or -1.
// Integer words must stay off the list: a node of -1 has all bits set and would read as NaN.
int32_t SkyConfig_FirstNonFinite(const SkyConfig& c) {
  std::vector<int32_t> words = {kSkyWHorizonRotation, kSkyWHorizonBottom, kSkyWHorizonHeight, kSkyWDomeRotation,
                                kSkyWDomeSize,        kSkyWDomeCurvature, kSkyWDomeHeight,    kSkyWWaterRotation,
                                kSkyWWaterSize,       kSkyWWaterCurvature, kSkyWWaterHeight,  kSkyWSunX,
                                kSkyWSunZ,            kSkyWDomeScale};
  // Each background record: two halves of a flag and two colours of three
  // channels (words 2-7 and 9-14).
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t k = 2; k < kSkyBackgroundWords; ++k)
      if (k != 8) words.push_back(kSkyWBackground + r * kSkyBackgroundWords + k);
  // The tracks' values, over the entries a track reads (up to the first
  // negative node).
  for (int32_t e = 0; e < kSkyTrackEntries && c.I(kSkyWBlend + 2 * e) >= 0; ++e) words.push_back(kSkyWBlend + 2 * e + 1);
  // Fields 4 and 5 are left out because they are packed colours, whose bits may look like a NaN.
  for (int32_t e = 0; e < kSkyTrackEntries && c.I(kSkyWAtmosphere + kSkyAtmosphereWords * e) >= 0; ++e)
    for (int32_t f : {kAtDensityA, kAtDensityB, kAtRain, kAtStorm, kAtSnow})
      words.push_back(kSkyWAtmosphere + kSkyAtmosphereWords * e + f);
  for (int32_t w : words)
    if (!std::isfinite(c.F(w))) return w;
  return -1;
}

// An empty name afterwards means the built-in defaults are in use. That happens when neither the
// named file nor the default file loads, or when the loaded one has a non-finite word; a bad named
// file does not lead to a try of the default file.
void SkyConfigFile_Load(SkyConfigFile* file, const char* skyName) {
  std::vector<uint8_t> bytes;
  std::string path;
  bool found = SkyFile_Load(skyName, "bin", &bytes, &path, true);
  if (found) {
    SkyConfig_FromBytes(bytes.data(), bytes.size(), &file->block);
    const int32_t bad = SkyConfig_FirstNonFinite(file->block);
    if (bad >= 0) {
      KILN_WARNING("SkyConfigFile_Load - %s: word %d is not a finite number; the default sky is used", path.c_str(),
                   bad);
      found = false;
    }
  }
  if (found) {
    file->name = path;
  } else {
    file->name.clear();
    SkyConfig_Defaults(&file->block);
  }
  file->spare = -1;
}

// Leaves an all-zero block, which is not the same as the defaults.
void SkyConfigFile_Free(SkyConfigFile* file) {
  file->name.clear();
  file->block.w.fill(0);
}

// `rotation` is in whole turns: 0.25 takes x 1, z 0 to x 0, z -1 before scaling. The height falls
// with the square of the distance from the centre: height 75, curvature 0.0004 and scale 0.1 at x
// 100, z 0 give 0.1 x (75 - 4) = 7.1.
void SkyDome_Point(float x, float z, float rotation, float height, float curvature, float scale,
                   float out[4]) {
  const float r = rotation * kTurn;
  const float c = std::cos(r), s = std::sin(r);
  out[0] = scale * (c * x + s * z);
  out[1] = scale * (height - (x * x + z * z) * curvature);
  out[2] = scale * (c * z - s * x);
  out[3] = 1.0f;
}

// On false `out` is left untouched. The default sun at 0, 0 takes this way out.
bool SkyConfig_SunPoint(const SkyConfig& c, float out[4]) {
  const float x = c.F(kSkyWSunX), z = c.F(kSkyWSunZ);
  if (!(std::fabs(x) >= kNoSun || std::fabs(z) >= kNoSun)) return false;
  SkyDome_Point(x, z, c.F(kSkyWDomeRotation), c.F(kSkyWDomeHeight), c.F(kSkyWDomeCurvature),
                c.F(kSkyWDomeScale), out);
  return true;
}

// ---- Tracks -------------------------------------------------------------------------------

SkyTrack::SkyTrack(SkyConfig* c, int32_t firstWord, int32_t stride)
    : c_(c), first_(firstWord), stride_(stride) {
  while (count_ < kSkyTrackEntries && Node(count_) >= 0) ++count_;
}

void SkyTrack::Fill(int32_t k, int32_t node) {
  for (int32_t f = 0; f < stride_; ++f) c_->SetI(Word(k, f), 0);
  c_->SetI(Word(k, 0), node);
}

// Keeps the last pair while `a` is still between its nodes, otherwise searches from the start.
// Nodes are expected in rising order. If no pair fits, i_ ends on the last entry and j_ on the
// first: the stretch across the path's end, which also serves nodes before the first entry.
void SkyTrack::Find(int32_t a) {
  auto inside = [&] { return a >= Node(i_) && a < Node(j_); };
  if (inside()) return;
  i_ = 0;
  j_ = count_ > 1 ? 1 : 0;
  while (!inside() && i_ < count_ - 1) {
    ++i_;
    j_ = i_ + 1 < count_ ? i_ + 1 : 0;
  }
}

// How far `a` lies from entry i_ towards j_, from 0 to 1. Negative distances are taken round the
// closed path: with 100 path nodes and the stretch from 80 to 20, the length is -60 + 100 = 40, so
// node 90 gives 10/40 = 0.25 and node 10 gives 30/40 = 0.75.
float SkyTrack::Fraction(int32_t a) {
  Find(a);
  if (i_ == j_ || Node(i_) == Node(j_)) return 0.0f;
  int64_t c = static_cast<int64_t>(Node(j_)) - Node(i_);
  int64_t d = static_cast<int64_t>(a) - Node(i_);
  if (c < 0) c += pathNodes_;
  if (d < 0) d += pathNodes_;
  if (c <= 0) return 0.0f;
  // Nodes outside the path give distances past the segment: held at its ends.
  return std::clamp(static_cast<float>(d) / static_cast<float>(c), 0.0f, 1.0f);
}

// A track with fewer than two entries, even one holding a single valid entry, is replaced in the
// block by a rise from 0 at node 0 to 1 at node 4.
SkyBlendTrack::SkyBlendTrack(SkyConfig* c) : SkyTrack(c, kSkyWBlend, 2) {
  if (count_ < 2) {
    Fill(0, 0);
    Fill(1, kDefaultEndNode);
    c_->SetF(Word(1, 1), 1.0f);
    count_ = 2;
  }
}

// With the default entries node 1 gives 0.25. On a path of 100 nodes the value falls back to 0
// over the 96 nodes after node 4, so node 28 gives 0.75.
float SkyBlendTrack::Value(int32_t node) {
  const float f = Fraction(node);
  if (i_ == j_ || Node(i_) == Node(j_)) return c_->F(Word(i_, 1));
  return c_->F(Word(i_, 1)) * (1.0f - f) + c_->F(Word(j_, 1)) * f;
}

SkyAtmosphereTrack::SkyAtmosphereTrack(SkyConfig* c)
    : SkyTrack(c, kSkyWAtmosphere, kSkyAtmosphereWords) {
  if (count_ < 2) {
    Fill(0, 0);
    Fill(1, kDefaultEndNode);
    count_ = 2;
  }
}

float SkyAtmosphereTrack::Weight(int32_t node) { return 1.0f - Fraction(node); }

float SkyAtmosphereTrack::Mix(int32_t node, int32_t field) {
  // Must come before the reads below, since it is this call that moves i_ and j_ to the node's
  // pair.
  const float w = Weight(node);
  return w * c_->F(Word(i_, field)) + (1.0f - w) * c_->F(Word(j_, field));
}

// Cubes after mixing, not before: halfway between stored 0.1 and 0.3 the result is 0.2 cubed,
// 0.008.
float SkyAtmosphereTrack::Density(int32_t node, int32_t field) {
  const float m = Mix(node, field);
  return m * m * m;
}

// Mixes the pair's colours channel by channel. When the next entry has practically no fog its
// colour is ignored and the current one is returned as stored, top byte included; `force` mixes
// regardless and, like any mix, sets the top byte to 255.
uint32_t SkyAtmosphereTrack::Colour(int32_t node, int32_t field, int32_t densityField, bool force) {
  const float w = Weight(node);
  const uint32_t ci = c_->w[static_cast<size_t>(Word(i_, field))];
  if (!force && c_->F(Word(j_, densityField)) <= kFogFloor) return ci;
  const uint32_t cj = c_->w[static_cast<size_t>(Word(j_, field))];
  // The weight as a fraction of 65536: 0.5 becomes 32768, and channels 200 and 100 give 100 + 50 =
  // 150. Each product is cut down separately, so two channels of 255 at half weight give 127 + 127
  // = 254.
  const uint32_t d = static_cast<uint32_t>(std::lround(w * 65536.0f));
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (ci >> shift) & 0xFFu, b = (cj >> shift) & 0xFFu;
    const uint32_t ch = (d * a) / 65536u + (b * (65536u - d)) / 65536u;
    out |= std::min<uint32_t>(ch, 255u) << shift;
  }
  return out;
}

float SkyAtmosphereTrack::FogDensityA(int32_t node) { return Density(node, kAtDensityA); }
float SkyAtmosphereTrack::FogDensityB(int32_t node) { return Density(node, kAtDensityB); }
uint32_t SkyAtmosphereTrack::FogColourA(int32_t node, bool force) {
  return Colour(node, kAtColourA, kAtDensityA, force);
}
uint32_t SkyAtmosphereTrack::FogColourB(int32_t node, bool force) {
  return Colour(node, kAtColourB, kAtDensityB, force);
}
float SkyAtmosphereTrack::RainAmount(int32_t node) { return Mix(node, kAtRain); }
float SkyAtmosphereTrack::StormAmount(int32_t node) { return Mix(node, kAtStorm); }
float SkyAtmosphereTrack::SnowAmount(int32_t node) { return Mix(node, kAtSnow); }

SkyHiddenTrack::SkyHiddenTrack(SkyConfig* c) : SkyTrack(c, kSkyWHidden, 2) {
  if (count_ < 2) {
    Fill(0, 0);
    Fill(1, kDefaultEndNode);
    count_ = 2;
  }
}

// Fraction is called only to settle i_; its result is not needed, as the flag is not mixed but
// holds from its entry up to the next. Only the low byte of the word counts.
bool SkyHiddenTrack::IsHidden(int32_t node) {
  Fraction(node);
  return (c_->w[static_cast<size_t>(Word(i_, 1))] & 0xFFu) != 0;
}
