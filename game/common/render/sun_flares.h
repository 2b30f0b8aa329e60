// The sun and its lens flares.
//
// The sky makes a SunFlares with the sun's place on the sky dome and its
// world position.  Each view draws the sun's 'suna' sprites where the sun
// projects; each main view then draws the lens-flare elements 'sunb' to
// 'sunn' along the line from the screen centre through the sun, at the
// positions of "flarepos.dat" (install path 27: 14 little-endian floats,
// entry 0 unused; defaults when missing), as bright as the part of the sun
// still visible.
//
// Visibility is measured by reading back the 4 x 4 pixels around the sun:
// the first read after the sun is drawn is the reference (and tells 2- from
// 4-byte pixels); later reads, at most one every 200 ms, count the pixels
// still equal to it.  A failed first read, or reads that take more than
// 5 ms on average, switch the test off for good (the sun is still drawn).
// The clock and the reader are injectable.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/common/render/light_flares.h"
#include "game/common/render/sky_manager.h"
#include "kiln/cmn/vec_ops.h"
#include "library/bmgl2/include/renderstate.h"

class GameRenderView;
class Texture;
class TimerClock;

// The sun's position held by the current track's sky (its dome point
// around the camera; the car lighting takes its direction); outside a race
// a fixed point high, ahead and to the side.  Set moves it (tests).
void SunFlares_SunPosition(float out[3]);
void SunFlares_SetSunPosition(float x, float y, float z);

// The positions of the lens-flare elements 1-13 (entry 0 unused).
struct FlarePositions {
  static constexpr int kCount = 14;
  static constexpr size_t kFileBytes = kCount * 4;
  float at[kCount] = {0, 1.0f, 0.75f, -0.75f, 0.5f, -0.5f, 0.25f, -0.25f, 0.0f, -1.0f, 0, 0, 0, 0};
  // A file image; a missing (null) or short image keeps the defaults, a
  // short one reported.
  void Load(const uint8_t* data, size_t size, const char* who);
};

class SunFlares {
 public:
  static constexpr int kElements = 13;
  static constexpr int64_t kTestIntervalMs = 200;
  enum TestState : int32_t { kUntested = 0, kTesting = 1, kOff = 2 };
  // Reads w x h pixels at (x, y) of the page being drawn; false on failure.
  using Reader = bool (*)(int32_t x, int32_t y, int32_t w, int32_t h, void* buffer);

  // `domeX`, `domeY`: the sun's place on the dome (enabled unless both lie
  // strictly inside -0.02 .. 0.02); `position` its world position.  Loads
  // "flarepos.dat".
  SunFlares(float domeX, float domeY, const Vec3& position);

  // Per view, from the sky drawing.
  void DrawSun(GameRenderView* view);
  // Per main view after the world; `skyEnable` is the sky's sun-flare switch.
  void DrawFlares(GameRenderView* view, bool skyEnable);

  // The steps without a camera: the sun seen at screen (x, y) (on screen or
  // not), and the flares drawn around it.
  void SunAt(float x, float y, bool onScreen);
  void FlaresAt(float centreX, float centreY);

  void SetReader(Reader r) { reader_ = r; }
  void SetClock(TimerClock* c) { clock_ = c; }

  bool enabled = false;
  Vec3 position{};
  float screen[2] = {0, 0};
  bool onScreen = false;
  FlarePositions positions;
  int32_t state = kUntested;
  int32_t pixelSize = 2;
  uint8_t reference[64] = {};
  bool visible = false;
  int32_t visiblePixels = 0;
  int64_t lastTest = 0;
  int32_t reads = 0;
  int64_t readTime = 0;
  StateBlock states[kElements + 1];

 private:
  // Element k's type (0: the sun), looked up once; null when absent or
  // without a texture.
  const FlareTable::Entry* Type(int k);
  int64_t Now() const;
  int32_t testX_ = 0, testY_ = 0;
  bool looked_[kElements + 1] = {};
  const FlareTable::Entry* types_[kElements + 1] = {};
  Reader reader_ = nullptr;
  TimerClock* clock_ = nullptr;
};
