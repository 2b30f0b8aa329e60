// The 3D rooms' timing logic; see fe_room_logic.h.
#include "frontend/common/app/fe_room_logic.h"

#include <algorithm>
#include <cmath>

// Works out the 3D rooms' motion from tick counts the caller passes in. In the dealer row, Update
// starts and times a swap, then Row turns its progress into an origin and stall range. On the
// track wall, Step picks a face and Update turns towards it, measuring elapsed ticks from its
// previous call.
float Room_SpinAngle(float current, uint32_t ticks, uint32_t rate, float spin) {
  if (spin == 0.0f || rate == 0 || !std::isfinite(spin)) return current;
  return static_cast<float>(static_cast<double>(ticks) / (static_cast<double>(rate) * spin));
}

const char* Room_DealerStallModel(int64_t n, int32_t count) {
  // Tested first, so a lone car gets "dealer2a"; of 5 cars, places 1 to 3 get "dealer2b".
  if (n == 0) return "dealer2a";
  if (n > 0 && n < static_cast<int64_t>(count) - 1) return "dealer2b";
  return "dealer2c";
}

void FEDealerSwap::Update(uint32_t now, int32_t index) {
  if (swapping_ && now - start_ > kDealerSwapTicks) {
    swapping_ = false;
    previous_ = current_;
  }
  // A new index is taken only between swaps; one changed mid-swap starts the next swap here once
  // the present one ends.
  if (!swapping_) {
    blocked_ = false;
    current_ = index;
    if (!started_) {
      started_ = true;  // the first car shown needs no swap
      previous_ = current_;
    }
    if (current_ != previous_) {
      swapping_ = true;
      start_ = now;
    }
  }
  if (swapping_) {
    t_ = std::clamp(static_cast<float>(now - start_) / static_cast<float>(kDealerSwapTicks), 0.0f, 1.0f);
    blocked_ = true;
  }
}

DealerRow FEDealerSwap::Row(const DealerPlacement& p, bool lite) {
  DealerRow r;
  const int64_t jump = static_cast<int64_t>(previous_) - current_;
  if (swapping_ && (lite || jump > 1 || jump < -1)) {
    swapping_ = false;
    // Without this the next Update would start the same swap again.
    previous_ = current_;
    r.x0 = p.x, r.y = p.y, r.z0 = p.z;
    return r;
  }
  if (!swapping_) {
    const float b = p.blend;
    r.x0 = (1 - b) * p.x;
    r.y = (1 - b) * p.y - 0.8f * b;
    r.z0 = (1 - b) * p.z + 0.3f * b;
    return r;
  }
  r.y = p.y;
  if (jump == 1) {  // back by one: along x first, then z
    // At t_ 0.3 x is halfway and z still fully offset; at 0.8 x is done and z halfway.
    const float a = std::min(t_, 0.6f), c = std::clamp((t_ - 0.6f) * 2.5f, 0.0f, 1.0f);
    r.x0 = p.x - (1 - a / 0.6f) * p.xOff;
    r.z0 = p.z - (1 - c) * p.zOff;
    r.hi = 2;
  } else {  // forward by one: along z first, then x
    const float a = std::min(t_, 0.4f), c = std::clamp((t_ - 0.4f) / 0.6f, 0.0f, 1.0f);
    r.x0 = p.x + (1 - c) * p.xOff;
    r.z0 = p.z + (1 - a / 0.4f) * p.zOff;
    r.lo = -2;
  }
  return r;
}

void FEWallTurn::Step(bool up) {
  up_ = up;
  wanted_ = ((wanted_ + (up ? 1 : -1)) % 4 + 4) % 4;
}

bool FEWallTurn::Update(uint32_t now) {
  const float dt = haveLast_ ? static_cast<float>(now - last_) : 0.0f;
  haveLast_ = true;
  // Kept current while idle too, so a new turn doesn't jump by the time spent resting.
  last_ = now;
  if (wanted_ == reached_) return false;
  // Turning up to face 0 ends at a whole turn, not back at 0.
  const float target = (wanted_ == 0 && up_) ? 1.0f : static_cast<float>(wanted_) / 4.0f;
  const float step = dt / kWallTurnTicksPerTurn;
  float y = yRot_;
  if (up_) {
    if (y <= target && y + step >= target) {
      y = target;
    } else {
      y += step;
      while (y > 1.0f) y -= 1.0f;
    }
  } else {
    if (y >= target && y - step <= target) {
      y = target;
    } else {
      y -= step;
      while (y < 0.0f) y += 1.0f;
    }
  }
  yRot_ = y;
  // Exact equality works because a step reaching the target is set to it above.
  if (yRot_ == target) {
    reached_ = wanted_;
    return false;
  }
  return true;
}
