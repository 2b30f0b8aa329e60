// Track spec file ("Tr00.bin" of the track folder) and the visibility
// segments of a track pack's "Vis " item.
//
// "Tr00.bin", little-endian: a word not read, the record count (signed 32-bit),
// then count records of 264 bytes.  A record's weather word (16-bit at 2)
// becomes WEATHER and its night word (16-bit at 8) becomes TIME; the other
// bytes are kept as they are.  One record per weather/time pair: record
// 2 * weather + time.
//
// Visibility segments are walls in plan: an article whose sight line to the
// camera crosses a near segment is not drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiln/cmn/vec_ops.h"

struct UDataEntry;

struct TrackSpecRecord {
  static constexpr size_t kSize = 264;
  uint8_t bytes[kSize];
  int16_t Weather() const;
  int16_t Night() const;
  void SetWeather(int16_t v);
  void SetNight(int16_t v);
};

// The current track spec: zero until the first load.
TrackSpecRecord& TrackSpec_Current();
// Loads spec number 2 * weather + time.  Weather and time other than 0 and 1
// have no spec: the set-up values stay and the current spec takes them.
void TrackSpec_Select(int32_t weather, int32_t time);
// Loads spec n from "<track folder>Tr00.bin" (quiet, install then CD) and
// sets WEATHER and TIME from it.  False when the file is missing, refused
// (its count does not fit its size) or has no record n.
bool TrackSpec_Load(int32_t n);
// Clears the current spec (tests; the program never does).
void TrackSpec_Reset();

struct VisSegment {
  uint8_t midGround = 0;
  float startX = 0, startZ = 0;
  float dx = 0, dz = 0;
  float lengthSq = 0, invLengthSq = 0;

  void Set(const Vec3& a, const Vec3& b);
  // Whether the squared plan distance from (x, z) to the segment exceeds
  // limit.
  bool IsFar(float x, float z, float limit) const;
};

// The segments of a world and their far flags.
class VisSegments {
 public:
  // Reads the "Vis " item of the pack root; none leaves no segments.  False
  // (reported, no segments) when the item's count does not fit its data or
  // a point is not finite.
  bool Load(const UDataEntry* root);
  void Clear();
  // Far flag i = segment i is farther than limit (squared) from (x, z).
  void UpdateFlags(float x, float z, float limit);
  // Whether a near segment crosses the sight line from p to the camera; a
  // mid-ground article is hidden only by mid-ground segments.
  bool IsHidden(const Vec3& p, const Vec3& camera, bool midGround) const;

  int32_t Count() const { return static_cast<int32_t>(segments_.size()); }
  const VisSegment& At(int32_t i) const { return segments_[static_cast<size_t>(i)]; }
  uint8_t FarFlag(int32_t i) const { return far_[static_cast<size_t>(i)]; }

 private:
  std::vector<VisSegment> segments_;
  std::vector<uint8_t> far_;
};
