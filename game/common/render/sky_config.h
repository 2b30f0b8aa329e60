// The track's sky configuration ("Sky\<name>.bin" in the track folder): the
// sky dome, water dome and horizon band geometry, the sun's place, the four
// background-colour records and three value tracks along the track (blend,
// atmosphere, hidden sky), with the upgrade of older versions and the
// lookups by simulation-path node.  Main thread only.
//
// The block is 7287 little-endian 32-bit words (29148 bytes).  A file is
// read into a zeroed block: a short version-9 file is padded with zeros, a
// longer one is cut; versions below 9 are upgraded (SkyConfig_Upgrade).
//
//   SkyConfigFile file;
//   SkyConfigFile_Load(&file, "stadium");
//   SkyBlendTrack blend(&file.block);
//   blend.SetPathNodes(SimPath_Get()->nodeCount);
//   float b = blend.Value(node);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kSkyConfigBytes = 29148;
constexpr int32_t kSkyConfigWords = kSkyConfigBytes / 4;
constexpr int32_t kSkyVersion = 9;
constexpr int32_t kSkyTrackEntries = 400;
constexpr int32_t kSkyOldTrackEntries = 50;

// Word indices of the block.
enum SkyWord : int32_t {
  kSkyWVersion = 0,
  kSkyWHorizonRotation = 1,
  kSkyWHorizonColourStart = 2,
  kSkyWHorizonColumns = 3,
  kSkyWHorizonRows = 4,
  kSkyWHorizonBottom = 5,
  kSkyWHorizonHeight = 6,
  kSkyWHorizonSegments = 7,  // bytes 28-59: 16 x {cell, mirror}
  kSkyWDomeRotation = 15,
  kSkyWDomeSize = 16,
  kSkyWDomeCurvature = 17,
  kSkyWDomeHeight = 18,
  kSkyWOldBlend = 19,
  kSkyWOldAtmosphere = 119,
  kSkyWWaterRotation = 719,
  kSkyWWaterSize = 720,
  kSkyWWaterCurvature = 721,
  kSkyWWaterHeight = 722,
  kSkyWOldHidden = 723,
  kSkyWSunX = 823,
  kSkyWSunZ = 824,
  kSkyWDomeScale = 825,
  kSkyWBackground = 826,  // 4 records of 15 words
  kSkyWSunFlare = 886,
  kSkyWBlend = 887,        // 400 x {node, value}
  kSkyWAtmosphere = 1687,  // 400 x 12 words
  kSkyWHidden = 6487,      // 400 x {node, flag byte}
};
constexpr int32_t kSkyBackgroundWords = 15;
constexpr int32_t kSkyAtmosphereWords = 12;
constexpr int32_t kSkyHorizonSegmentsByte = 28;

struct SkyConfig {
  std::array<uint32_t, kSkyConfigWords> w{};

  int32_t I(int32_t k) const { return static_cast<int32_t>(w[static_cast<size_t>(k)]); }
  float F(int32_t k) const;
  void SetI(int32_t k, int32_t v) { w[static_cast<size_t>(k)] = static_cast<uint32_t>(v); }
  void SetF(int32_t k, float v);
  // Byte `offset` of the block (little-endian words).
  uint8_t Byte(int32_t offset) const;
  void SetByte(int32_t offset, uint8_t v);
  int32_t Version() const { return I(kSkyWVersion); }
};

// A block from file bytes: the first 29148 bytes over a zeroed block; a
// version below 9 is upgraded with `size` as the old block's size.
void SkyConfig_FromBytes(const uint8_t* data, size_t size, SkyConfig* out);
// The upgrade of a block of version `version` whose first `oldSize` bytes
// hold the old block (the rest zero): defaults by version, the three
// tracks moved to their version-9 places (entries past the copied ones or
// past the old block read as node -1), version 9.
void SkyConfig_Upgrade(SkyConfig* c, int32_t version, size_t oldSize);
// The block a fresh install without sky files gets: a version-0 upgrade.
void SkyConfig_Defaults(SkyConfig* c);

// The first word the sky reads as a number that is not finite (the
// geometry, the sun, the background colours and the tracks' values over
// their entries), else -1.
int32_t SkyConfig_FirstNonFinite(const SkyConfig& c);

// The holder of the loaded block.
struct SkyConfigFile {
  std::string name;  // the file the block came from ("" for the defaults)
  SkyConfig block;
  int32_t spare = -1;
};
// "<track folder>Sky\<name>.bin", else "Sky\default.bin" (a missing
// default is told to the missing-file hook), else the defaults.  Names
// that are not plain file names are not joined to the folder.  A file with
// a value that is not a finite number gives the defaults, with a warning.
void SkyConfigFile_Load(SkyConfigFile* file, const char* skyName);
// Reads "Sky\<skyName>.<extension>" of install path 6 (a plain name only),
// else "Sky\default.<extension>"; `path` is the file read (or the last
// tried).  With `tellMissing` a missing default is told to the data path's
// missing-file hook.  False when neither file loads.
bool SkyFile_Load(const char* skyName, const char* extension, std::vector<uint8_t>* bytes, std::string* path,
                  bool tellMissing);
void SkyConfigFile_Free(SkyConfigFile* file);

// The point of a dome surface above plane position (x, z); rotation in
// turns: (s (cos r x + sin r z), s (h - (x^2 + z^2) c), s (cos r z - sin r x), 1).
void SkyDome_Point(float x, float z, float rotation, float height, float curvature, float scale,
                   float out[4]);
// The sun on the sky dome (words 823, 824 with the dome's rotation, height,
// curvature and scale); false when both of its plane coordinates lie within
// +-0.02 (no sun).
bool SkyConfig_SunPoint(const SkyConfig& c, float out[4]);

// A value track over its array in the block: entries run until the first
// negative node, at most 400; fewer than two are replaced in the block by
// the two defaults.  The current segment (i, j = i + 1 or 0 after the last)
// is kept between lookups.
class SkyTrack {
 public:
  // Path length for the wrap-around on the closed track.
  void SetPathNodes(int32_t n) { pathNodes_ = n; }
  int32_t Count() const { return count_; }
  int32_t SegmentI() const { return i_; }
  int32_t SegmentJ() const { return j_; }

 protected:
  SkyTrack(SkyConfig* c, int32_t firstWord, int32_t stride);
  int32_t Node(int32_t k) const { return c_->I(first_ + k * stride_); }
  int32_t Word(int32_t k, int32_t field) const { return first_ + k * stride_ + field; }
  // Finds the segment of node a; answers the fraction along it (0-1).
  float Fraction(int32_t a);
  void Find(int32_t a);
  void Fill(int32_t k, int32_t node);  // a default entry: node, the rest zero

  SkyConfig* c_;
  int32_t first_, stride_;
  int32_t count_ = 0;
  int32_t i_ = 0, j_ = 0;
  int32_t pathNodes_ = 0;
};

class SkyBlendTrack : public SkyTrack {
 public:
  explicit SkyBlendTrack(SkyConfig* c);
  float Value(int32_t node);
};

class SkyAtmosphereTrack : public SkyTrack {
 public:
  explicit SkyAtmosphereTrack(SkyConfig* c);
  // 1 - the fraction along the segment (1 on a segment of one node).
  float Weight(int32_t node);
  float FogDensityA(int32_t node);
  float FogDensityB(int32_t node);
  // 0x00RRGGBB held from entry i while the next entry's density is not
  // above 0.000003 (unless forced); mixed colours have alpha 0xFF.
  uint32_t FogColourA(int32_t node, bool force);
  uint32_t FogColourB(int32_t node, bool force);
  float RainAmount(int32_t node);
  float StormAmount(int32_t node);
  float SnowAmount(int32_t node);

 private:
  float Mix(int32_t node, int32_t field);
  float Density(int32_t node, int32_t field);
  uint32_t Colour(int32_t node, int32_t field, int32_t densityField, bool force);
};

class SkyHiddenTrack : public SkyTrack {
 public:
  explicit SkyHiddenTrack(SkyConfig* c);
  bool IsHidden(int32_t node);
};
