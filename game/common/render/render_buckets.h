// Render buckets: objects and world bundles drop entries here while the
// world is traversed; each view draws and empties them once, after the sky,
// world and objects and before the particles.
//
// Four ordered buckets, each with its alpha-test threshold (driver state
// 36): sorted (ascending key, near first, 10), cut-out (descending, 160),
// transparent (descending, 10) and second pass (descending, state left at
// 10).  Entries of equal key keep their insertion order.
//
// The key is 64 bits: a priority in the high 32 bits and the squared
// distance in the low 32, so every entry of priority 1 comes before every
// entry of priority 2 in the sorted bucket whatever the distances.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// What a drawable placed in buckets offers.  Both calls get the entry's
// sub-index and a pointer to the entry (an RBucketEntry, valid for the call).
class RBucketDrawable {
 public:
  virtual ~RBucketDrawable() = default;
  virtual void DrawBucketEntry(int32_t subIndex, void* entry) = 0;
  virtual void DrawSecondPass(int32_t subIndex, void* entry) = 0;
};

struct RBucketEntry {
  void* data = nullptr;
  RBucketDrawable* drawable = nullptr;
  uint8_t flag = 0;       // 1: the entry stands for a whole article, object or car
  uint16_t subIndex = 0;  // which part of the drawable
  uint64_t key = 0;
};

// A bucket key from a priority (the material's sort value) and a squared
// distance, rounded.
uint64_t RenderBuckets_Key(uint32_t priority, uint32_t distanceSquared);

class RenderBuckets {
 public:
  static constexpr uint32_t kAlphaRefOpaque = 10;
  static constexpr uint32_t kAlphaRefCutOut = 160;

  RenderBuckets() = default;
  void AddSorted(const RBucketEntry& e) { sorted_.emplace(e.key, e); }
  void AddCutOut(const RBucketEntry& e) { cutOut_.emplace(e.key, e); }
  void AddTransparent(const RBucketEntry& e) { transparent_.emplace(e.key, e); }
  void AddSecondPass(const RBucketEntry& e) { secondPass_.emplace(e.key, e); }
  // Draws the four buckets in order and empties them.
  void Draw();
  // Empties the buckets.
  void Free();
  // The entries of one bucket (0 sorted, 1 cut-out, 2 transparent, 3 second
  // pass) in drawing order.
  std::vector<RBucketEntry> Entries(int bucket) const;
  size_t Size() const {
    return sorted_.size() + cutOut_.size() + transparent_.size() + secondPass_.size();
  }

 private:
  // multimap inserts an equal key after the ones there, so equal keys keep
  // their order.
  std::multimap<uint64_t, RBucketEntry> sorted_;
  std::multimap<uint64_t, RBucketEntry, std::greater<uint64_t>> cutOut_, transparent_, secondPass_;
};
