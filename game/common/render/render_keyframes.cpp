/*
 * Answers which draw distance value applies at a track slice, from a keyframe file or a built-in
 * table. Both constructors end in Load, which sets count_ only for a file that passes its checks
 * and otherwise falls back to MakeDefault, so lookups can rely on at least two pairs. Value
 * searches by direction and remembers the pair found in cached_, so a lookup changes the object.
 */
#include "game/common/render/render_keyframes.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "game/common/app/app_print.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {
std::unique_ptr<RenderKeyframes> gKeyframes;
constexpr float kDefaultValue = 600.0f;
constexpr int32_t kDefaultEndSlice = 100000;
constexpr float kFillerValue = 400.0f;
}  // namespace

RenderKeyframes::RenderKeyframes(const char* trackName) : reverse_(gGameSetup.reverse != 0) {
  const char* folder = InstallPaths_Get(6);
  // Same size as name_, so Load copies the path without cutting it further; a path over 300
  // characters is already cut here.
  char path[sizeof name_];
  std::snprintf(path, sizeof path, reverse_ ? "%s%s_backwards.key" : "%s%s_forward.key",
                folder ? folder : "", trackName ? trackName : "");
  Load(path);
}

RenderKeyframes::RenderKeyframes(const char* path, bool reverse) : reverse_(reverse) {
  Load(path ? path : "");
}

void RenderKeyframes::Load(const char* path) {
  std::snprintf(name_, sizeof name_, "%s", path);
  std::vector<uint8_t> file;
  if (DataPath_LoadBytes(name_, &file)) {
    ByteReader r(file.data(), file.size());
    const uint32_t version = r.u32();
    const uint32_t n = r.u32();
    if (!r.ok()) {
      KILN_ERROR("RenderKeyframes - %s: %zu bytes hold no header", name_, file.size());
    } else if (version != kVersion) {
      App_Print("Old version of keyframes detected (v. %d)...ignoring\n",
                static_cast<int32_t>(version));
    } else if (n < 2 || static_cast<uint64_t>(n) > r.remaining() / 8) {
      KILN_ERROR("RenderKeyframes - %s: %u pairs do not fit its %zu bytes (at least 2)", name_,
                 n, file.size());
    } else {
      // The count has been checked against the file's size before this allocation: a 40-byte file
      // leaves 32 bytes after the header, room for four pairs at most.
      pairs_.resize(n);
      int64_t bad = -1;
      for (size_t k = 0; k < pairs_.size(); ++k) {
        pairs_[k].slice = r.i32();
        pairs_[k].value = r.f32();
        if (bad < 0 && !std::isfinite(pairs_[k].value)) bad = static_cast<int64_t>(k);
      }
      if (bad >= 0) {
        // A value that is not a number passes every floor taken later.
        KILN_WARNING("RenderKeyframes - %s: value %lld is not a finite number; the default keyframes are used",
                     name_, static_cast<long long>(bad));
        // count_ is still 0 here, which brings in the default table below.
        pairs_.clear();
      } else {
        count_ = static_cast<int32_t>(n);
      }
    }
  }
  if (count_ == 0) MakeDefault();
  cached_ = 0;
  Value(0);
}

void RenderKeyframes::MakeDefault() {
  // Only the first two pairs count, as count_ is 2; the fillers are never searched. Both hold 600,
  // so either direction gives the same answer.
  pairs_.assign(kDefaultPairs, RenderKeyPair{-1, kFillerValue});
  pairs_[0] = {0, kDefaultValue};
  pairs_[1] = {kDefaultEndSlice, kDefaultValue};
  count_ = 2;
  default_ = true;
}

float RenderKeyframes::Value(int32_t slice) { return reverse_ ? Reverse(slice) : Forward(slice); }

// The cached test is strict below and the search strict above, so a slice
// equal to a pair's slice may depend on the lookup before it.
float RenderKeyframes::Forward(int32_t s) {
  const int32_t j = cached_;
  if (j + 1 < count_ && pairs_[j].slice < s && s <= pairs_[j + 1].slice) return pairs_[j].value;
  int32_t k = 0;
  if (count_ - 2 > 0) {
    // With pairs at 0, 100 and 200, slice 150 ends at pair 1. A slice outside the table matches
    // nothing and ends there too, so the last pair's value is never returned.
    for (k = 0; k < count_ - 2; ++k)
      if (pairs_[k].slice <= s && s < pairs_[k + 1].slice) break;
  }
  cached_ = k;
  return pairs_[k].value;
}

float RenderKeyframes::Reverse(int32_t s) {
  const int32_t i = cached_;
  if (i >= 1 && i < count_ && pairs_[i - 1].slice <= s && s < pairs_[i].slice)
    return pairs_[i].value;
  int32_t k = count_ - 1;
  // The mirror image of Forward: with the same pairs, slice 150 gives pair 2. Without a match the
  // search stops at pair 1, so pair 0's value is never returned.
  while (k > 1) {
    if (pairs_[k - 1].slice < s && s <= pairs_[k].slice) break;
    --k;
  }
  cached_ = k;
  return pairs_[k].value;
}

void RenderKeyframes_Load(const char* trackName) {
  gKeyframes = std::make_unique<RenderKeyframes>(trackName);
}
void RenderKeyframes_Free() { gKeyframes.reset(); }
RenderKeyframes* RenderKeyframes_Get() { return gKeyframes.get(); }
