// The 3D rooms' timing logic, apart from drawing: the turntable angle, the
// dealer row's swap from one car to the next (and which stall model each
// place shows), and the track wall's turn from face to face.  Each takes
// the tick count it is given, so a test drives it on its own clock.  Main
// thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kDealerSwapTicks = 256;
constexpr float kWallTurnTicksPerTurn = 350.0f;

// The turntable angle in turns: ticks / (rate * spin); a spin of 0 (or a
// rate of 0) keeps the current angle.
float Room_SpinAngle(float current, uint32_t ticks, uint32_t rate, float spin);

// The stall model of dealer-list place n of `count` cars: "dealer2a" for
// the first, "dealer2b" between, "dealer2c" for the last (and past it).
const char* Room_DealerStallModel(int64_t n, int32_t count);

// Where the dealer row stands this frame: its origin and the relative
// stalls drawn (lo..hi).
struct DealerRow {
  float x0 = 0, y = 0, z0 = 0;
  int32_t lo = -1, hi = 1;
};
struct DealerPlacement {
  float x = 0, y = -1.1f, z = 4.8f, xOff = 10.53f, zOff = -2.1f, blend = 0;
};

class FEDealerSwap {
 public:
  // One frame's update with the index of "DealerCar.Car": a change of car
  // starts a 256-tick swap (input blocked until it ends).
  void Update(uint32_t now, int32_t index);
  // The row for this frame's drawing; a swap by more than one place, or any
  // swap on a lite machine, ends at once here.
  DealerRow Row(const DealerPlacement& p, bool lite);
  bool Swapping() const { return swapping_; }
  bool InputBlocked() const { return blocked_; }
  float Progress() const { return t_; }
  int32_t Current() const { return current_; }
  int32_t Previous() const { return previous_; }

 private:
  bool started_ = false, swapping_ = false, blocked_ = false;
  uint32_t start_ = 0;
  float t_ = 0;
  int32_t current_ = 0, previous_ = 0;
};

// The track wall: four faces a quarter turn apart.  A new track (or a
// changed mirror or reverse flag) steps the wanted face by one, up after the
// previous-track command and down after the next-track one; Update turns
// the wall towards it at one turn per 350 ticks, with input blocked until
// the face is reached.
class FEWallTurn {
 public:
  void Step(bool up);
  // Returns true while input is blocked (the wall is turning).
  bool Update(uint32_t now);
  int32_t WantedFace() const { return wanted_; }
  int32_t ReachedFace() const { return reached_; }
  float YRot() const { return yRot_; }

 private:
  int32_t wanted_ = 0, reached_ = 0;
  bool up_ = false, haveLast_ = false;
  uint32_t last_ = 0;
  float yRot_ = 0;
};
