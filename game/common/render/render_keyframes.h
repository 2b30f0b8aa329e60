// Render keyframes: the draw distance along the track.  A keyframe file per
// track and direction ("<track>_forward.key", "<track>_backwards.key" in the
// track folder, install path 6) gives a value for stretches of track slices:
//
//   0       u32  version (only 1 is read)
//   4       u32  pair count n (at least 2; the pairs must fit the file)
//   8 + 8k  i32  pair k: first slice of the stretch
//   12 + 8k f32  pair k: draw distance value
//
// Pairs are in ascending slice order.  A missing file, another version or a
// bad count gives the default table (600 everywhere).
#pragma once

#include <cstdint>
#include <vector>

struct RenderKeyPair {
  int32_t slice;
  float value;
};

class RenderKeyframes {
 public:
  // Loads the file of `trackName` for the direction of the setup key
  // REVERSE.
  explicit RenderKeyframes(const char* trackName);
  // Loads `path` (a whole file name) for the given direction.
  RenderKeyframes(const char* path, bool reverse);

  // The draw distance value of a slice.  Forward: the pair that starts the
  // stretch holding the slice; reverse: the pair that ends it.  The last
  // lookup's pair is tried first.
  float Value(int32_t slice);

  int32_t PairCount() const { return count_; }
  const char* FileName() const { return name_; }
  bool UsingDefault() const { return default_; }

  static constexpr uint32_t kVersion = 1;
  static constexpr int32_t kDefaultPairs = 400;

 private:
  void Load(const char* path);
  void MakeDefault();
  float Forward(int32_t slice);
  float Reverse(int32_t slice);

  std::vector<RenderKeyPair> pairs_;
  int32_t count_ = 0;
  int32_t cached_ = 0;
  bool reverse_ = false;
  bool default_ = false;
  char name_[301] = {};
};

// The race's keyframes, made at race set-up and freed at de-init.
void RenderKeyframes_Load(const char* trackName);
void RenderKeyframes_Free();
RenderKeyframes* RenderKeyframes_Get();
