/*
 * Builds the buckets' sort keys and plays the gathered entries back through their drawables,
 * setting the alpha reference in the driver as it goes.
 */
#include "game/common/render/render_buckets.h"

#include "kiln/pc/quarry.h"

namespace {
constexpr uint32_t kStateAlphaRef = 36;
}

uint64_t RenderBuckets_Key(uint32_t priority, uint32_t distanceSquared) {
  // Priority 1 at squared distance 5 gives 0x100000005, still below priority 2 at distance 0.
  return (static_cast<uint64_t>(priority) << 32) | distanceSquared;
}

void RenderBuckets::Draw() {
  QUARRY_setstate(kStateAlphaRef, kAlphaRefOpaque);
  for (auto& [key, e] : sorted_)
    if (e.drawable) e.drawable->DrawBucketEntry(e.subIndex, &e);
  QUARRY_setstate(kStateAlphaRef, kAlphaRefCutOut);
  for (auto& [key, e] : cutOut_)
    if (e.drawable) e.drawable->DrawBucketEntry(e.subIndex, &e);
  // The cut-out threshold of 160 must be undone here; the second pass below relies on this same
  // setting.
  QUARRY_setstate(kStateAlphaRef, kAlphaRefOpaque);
  for (auto& [key, e] : transparent_)
    if (e.drawable) e.drawable->DrawBucketEntry(e.subIndex, &e);
  for (auto& [key, e] : secondPass_)
    if (e.drawable) e.drawable->DrawSecondPass(e.subIndex, &e);
  Free();
}

void RenderBuckets::Free() {
  sorted_.clear();
  cutOut_.clear();
  transparent_.clear();
  secondPass_.clear();
}

// Returns copies and leaves the buckets as they are; another bucket number gives an empty list.
std::vector<RBucketEntry> RenderBuckets::Entries(int bucket) const {
  std::vector<RBucketEntry> out;
  auto take = [&out](const auto& m) {
    for (const auto& kv : m) out.push_back(kv.second);
  };
  if (bucket == 0) take(sorted_);
  if (bucket == 1) take(cutOut_);
  if (bucket == 2) take(transparent_);
  if (bucket == 3) take(secondPass_);
  return out;
}
