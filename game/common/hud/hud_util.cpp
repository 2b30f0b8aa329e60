/*
 * Shared helpers of the HUD, in two groups. One turns race data into values to show: the track
 * outline, the gap to other cars, damage sums and time texts, read from the car lists, the game
 * setup and the simulation path. The other builds quads and lines; some functions only fill the
 * caller's array, the rest hand their shapes to the HUD batch. The translucent frames, edges,
 * gloss and shadows draw nothing while the layout is opaque, but the letterbox bars are drawn
 * regardless.
 */
#include "game/common/hud/hud_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/race_progress.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"

float HudTrackOutline[kHudOutlinePoints][4];

namespace {

// Headings are fractions of a turn, so a difference of 0.9 is really a bend of 0.1. The sign is
// dropped: left and right bends count alike.
float Wrapped(float d) {
  const float a = std::fabs(d);
  return a <= 0.5f ? a : std::fabs(1.0f - a);
}

// Heading of the segment that ends at point i, in the x/z plane; i must be at least 1.
float HeadingInto(const Vec3* p, int32_t i) {
  return MATH_atan2(p[i].z - p[i - 1].z, p[i].x - p[i - 1].x);
}

void SetPoint(int32_t k, const Vec3& v) {
  HudTrackOutline[k][0] = v.x;
  HudTrackOutline[k][1] = v.y;
  HudTrackOutline[k][2] = v.z;
  HudTrackOutline[k][3] = 1.0f;
}

// A quad from four corners with per-vertex colours.
void Quad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c0,
          uint32_t c1, uint32_t c2, uint32_t c3) {
  const float p[16] = {x0, y0, 0, 1, x1, y1, 0, 1, x2, y2, 0, 1, x3, y3, 0, 1};
  const uint32_t c[4] = {c0, c1, c2, c3};
  HudBatch_AddQuad(p, c);
}

// An axis-aligned strip whose colour runs from `from` to `to` across it:
// vertical runs top to bottom, otherwise left to right.
void Strip(float x0, float y0, float x1, float y1, uint32_t from, uint32_t to, bool vertical) {
  // Corners go top left, top right, bottom right, bottom left. A vertical run therefore pairs the
  // first two colours, a horizontal run the first and last.
  if (vertical)
    Quad(x0, y0, x1, y0, x1, y1, x0, y1, from, from, to, to);
  else
    Quad(x0, y0, x1, y0, x1, y1, x0, y1, from, to, to, from);
}

void Edges(float x, float y, float w, float h, float e, uint32_t topLeftEdge, uint32_t topLeftInside,
           uint32_t bottomRightInside, uint32_t bottomRightEdge) {
  // The bands lie inside the rectangle and overlap at its corners.
  if (HudLayout_IsOpaque()) return;
  Strip(x, y, x + w, y + e, topLeftEdge, topLeftInside, true);                   // top
  Strip(x, y, x + e, y + h, topLeftEdge, topLeftInside, false);                  // left
  Strip(x + w - e, y, x + w, y + h, bottomRightInside, bottomRightEdge, false);  // right
  Strip(x, y + h - e, x + w, y + h, bottomRightInside, bottomRightEdge, true);   // bottom
}

// Null when no listed car has the local car's number, so callers must check.
const Car_tObj* LocalCar() {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == gGameSetup.localCar) return gCarLists.all[i];
  return nullptr;
}

}  // namespace

// Picks points by how much the path bends, not by distance, so curves get more points than
// straights. The first pass adds up all bends, the second emits a node each time another 1/200 of
// that total has gone by. Slots left over repeat the last node, so the whole array is valid
// afterwards. On a dead straight path the step is 0 and nodes are taken one after another until
// the array is full.
void HudUtil_BuildOutlineFrom(const Vec3* p, int32_t n) {
  if (!p || n <= 0) {
    for (auto& pt : HudTrackOutline) pt[0] = pt[1] = pt[2] = 0, pt[3] = 1.0f;
    return;
  }
  float total = 0;
  for (int32_t i = 1; i < n; ++i) {
    // The first segment has none before it and is compared with itself, giving a bend of 0.
    const float prev = i >= 2 ? HeadingInto(p, i - 1) : HeadingInto(p, i);
    total += Wrapped(HeadingInto(p, i) - prev);
  }
  const float step = total * 0.005f;
  int32_t k = 0;
  SetPoint(k++, p[0]);
  float acc = 0;
  for (int32_t i = 1; i < n && k < kHudOutlinePoints; ++i) {
    const float prev = i >= 2 ? HeadingInto(p, i - 1) : HeadingInto(p, i);
    acc += Wrapped(HeadingInto(p, i) - prev);
    // A node yields at most one point and the surplus is carried on. With a step of 0.01, a bend
    // of 0.035 emits its corner and then the next two nodes, even if they lie on a straight.
    if (acc >= step) {
      SetPoint(k++, p[i - 1]);
      acc -= step;
    }
  }
  while (k < kHudOutlinePoints) SetPoint(k++, p[n - 1]);
}

void HudUtil_BuildTrackOutline() {
  AppTrace_Add("HudUtil_BuildTrackOutline");
  const SimPath* path = SimPath_Get();
  if (!path || path->nodes.empty()) {
    HudUtil_BuildOutlineFrom(nullptr, 0);
    return;
  }
  std::vector<Vec3> pos;
  pos.reserve(path->nodes.size());
  for (const SimPathNode& node : path->nodes) pos.push_back(node.position);
  HudUtil_BuildOutlineFrom(pos.data(), static_cast<int32_t>(pos.size()));
}

// Gives the largest gap in whole seconds: positive when a car is ahead, otherwise that of the
// closest car behind. Without a local car or any other car it stays -10000. At or below the moving
// speed each gap counts as 0 and valid is false.
void HudUtil_GapToLeader(int32_t* gap, bool* valid) {
  constexpr float kMovingSpeed = 13.39f;
  int32_t best = -10000;
  const Car_tObj* me = LocalCar();
  const bool moving = me && me->planarSpeed > kMovingSpeed;
  if (me) {
    for (int32_t i = 0; i < gCarLists.allCount; ++i) {
      const Car_tObj* other = gCarLists.all[i];
      if (!other || other == me) continue;
      const int64_t d = int64_t{other->race.distance} - me->race.distance;
      // The speed is that of the car behind, but at least half that of the car in front, so a
      // nearly stopped chaser does not produce a huge gap.
      float v;
      if (d > 0)
        v = me->planarSpeed > other->planarSpeed * 0.5f ? me->planarSpeed : other->planarSpeed * 0.5f;
      else
        v = other->planarSpeed > me->planarSpeed * 0.5f ? other->planarSpeed : me->planarSpeed * 0.5f;
      int32_t g = 0;
      if (moving && d != 0 && v > 0.0f) {
        // Rounded to 1/64 second, then cut to seconds: 100 at speed 30 is 213 ticks, so 3. The
        // clamp comes before the cast because converting an out-of-range double is undefined.
        const double ticks = std::round(static_cast<double>(d) * 64.0 / static_cast<double>(v));
        g = static_cast<int32_t>(std::clamp(ticks, -2e9, 2e9)) / 64;
      }
      best = std::max(best, g);
    }
  }
  if (gap) *gap = best;
  if (valid) *valid = moving;
}

// Prefers the race progress record and falls back to the car's own result. The reference points
// into one of the two, so it must not outlive them.
const CarRaceResult& HudUtil_RaceResult(const Car_tObj& car) {
  const CarRaceResult* r = RaceProgress_RaceRecord(car.carNumber);
  return r ? *r : car.race;
}

// Applies only to game type 9 with a limit other than -1. The sum is divided as an integer and
// must be above the limit: with a limit of 50, a sum of 509 passes and 510 exceeds it.
bool HudUtil_MissionDamageExceeded(bool live) {
  if (gGameSetup.feGameType != 9 || gGameSetup.factoryDriverDamageLimit == -1) return false;
  const Car_tObj* me = LocalCar();
  if (!me) return false;
  return HudUtil_DamageSum(live ? me->damageZones : me->race.damageZones) / 10 >
         gGameSetup.factoryDriverDamageLimit;
}

int32_t HudUtil_DamageSum(const float* zones) {
  int32_t sum = 0;
  for (int z = 0; z < kCarDamageZones; ++z) {
    // The fraction is cut after each zone, so 1.6 and 1.6 add up to 2, not 3. A zone that is not
    // finite is skipped.
    const double v = static_cast<double>(sum) + static_cast<double>(zones[z]);
    if (std::isfinite(v)) sum = static_cast<int32_t>(std::clamp(v, -2e9, 2e9));
  }
  return sum;
}

// Writes MM:SS.HH from ticks of 1/64 second: 5000 ticks are 78 seconds and 8 ticks, giving
// "01:18.12". The buffer needs 9 characters, or 10 with the sign. Without the sign a negative time
// reads like a positive one.
void HudUtil_FormatTime(int32_t ticks, char* buffer, bool withSign) {
  char* out = buffer;
  if (withSign) *out++ = ticks >= 0 ? '+' : '-';
  const int64_t a = std::llabs(static_cast<int64_t>(ticks));
  const int64_t secondsAll = static_cast<int64_t>(static_cast<double>(a) * 0.015625);
  int64_t m = secondsAll / 60, s = secondsAll % 60;
  int64_t h = (a % 64) * 100 / 64;
  if (m > 60) m = 59, s = 59, h = 99;
  const int64_t parts[3] = {m, s, h};
  const char seps[3] = {':', '.', 0};
  for (int i = 0; i < 3; ++i) {
    *out++ = static_cast<char>('0' + parts[i] / 10);
    *out++ = static_cast<char>('0' + parts[i] % 10);
    if (seps[i]) *out++ = seps[i];
  }
  *out = 0;
}

void HudDraw_RectQuad(float x, float y, float w, float h, float out[16]) {
  const float v[16] = {x, y, 0, 1, x + w, y, 0, 1, x + w, y + h, 0, 1, x, y + h, 0, 1};
  for (int i = 0; i < 16; ++i) out[i] = v[i];
}

void HudDraw_LineTo(const float* a, const float* b, float out[8]) {
  const float v[8] = {a[0], a[1], 0, 1, b[0], b[1], 0, 1};
  for (int i = 0; i < 8; ++i) out[i] = v[i];
}

void HudDraw_LineOffset(const float* a, float dx, float dy, const float* b, float out[8]) {
  const float v[8] = {a[0] + dx, a[1] + dy, 0, 1, b[0] + dx, b[1], 0, 1};
  for (int i = 0; i < 8; ++i) out[i] = v[i];
}

void HudDraw_Frame(float x, float y, float w, float h, int32_t scheme, float e) {
  // Indexed by scheme, then side (top, right, bottom, left), then outer and inner colour. The four
  // quads lie outside the rectangle and meet at slanted corners.
  static const uint32_t kColours[3][4][2] = {
      {{0x05FFFFFF, 0x4C000000}, {0x4C000000, 0x05FFFFFF}, {0x4C000000, 0x05FFFFFF}, {0x05FFFFFF, 0x4C000000}},
      {{0x05FFFFFF, 0x4CFFFFFF}, {0x05000000, 0x4C000000}, {0x05000000, 0x4C000000}, {0x05FFFFFF, 0x4CFFFFFF}},
      {{0x05000000, 0x4C000000}, {0x05FFFFFF, 0x4CFFFFFF}, {0x05FFFFFF, 0x4CFFFFFF}, {0x05000000, 0x4C000000}},
  };
  if (scheme < 0 || scheme > 2 || HudLayout_IsOpaque()) return;
  const auto& c = kColours[scheme];
  Quad(x - e, y - e, x + w + e, y - e, x + w, y, x, y, c[0][0], c[0][0], c[0][1], c[0][1]);
  Quad(x + w + e, y - e, x + w + e, y + h + e, x + w, y + h, x + w, y, c[1][0], c[1][0], c[1][1], c[1][1]);
  Quad(x + w + e, y + h + e, x - e, y + h + e, x, y + h, x + w, y + h, c[2][0], c[2][0], c[2][1], c[2][1]);
  Quad(x - e, y + h + e, x - e, y - e, x, y, x, y + h, c[3][0], c[3][0], c[3][1], c[3][1]);
}

void HudDraw_Gloss(float x, float y, float w, float h, int32_t strength) {
  if (HudLayout_IsOpaque()) return;
  // Strength 0..100 becomes alpha 0..127, so 50 gives 63. White fades out down to the middle, then
  // black fades in to the bottom.
  const uint32_t a = static_cast<uint32_t>(std::clamp(strength, 0, 100) * 127 / 100) << 24;
  const float mid = y + static_cast<float>(static_cast<int32_t>(h) / 2);
  Strip(x, y, x + w, mid, a | 0xFFFFFFu, 0x00FFFFFFu, true);
  Strip(x, mid, x + w, y + h, 0x00000000u, a, true);
}

void HudDraw_DropShadow(float x, float y, float w, float h, float d, float i) {
  if (HudLayout_IsOpaque()) return;
  // The strips start i in from the left and top ends, which makes the shadow look offset, and both
  // cover the bottom right corner.
  Strip(x + i, y + h, x + w + d, y + h + d, 0xCC000000u, 0x19000000u, true);
  Strip(x + w, y + i, x + w + d, y + h + d, 0xCC000000u, 0x19000000u, false);
}

void HudDraw_SunkenEdge(float x, float y, float w, float h, float e) {
  Edges(x, y, w, h, e, 0xCC000000u, 0x19000000u, 0x19FFFFFFu, 0xCCFFFFFFu);
}

void HudDraw_RaisedEdge(float x, float y, float w, float h, float e) {
  Edges(x, y, w, h, e, 0xCCFFFFFFu, 0x19FFFFFFu, 0x19000000u, 0xCC000000u);
}

void HudDraw_Letterbox(int32_t width, int32_t height) {
  // Cut to whole pixels: a height of 480 gives bars of 74, the lower one starting at 406.
  const float b = static_cast<float>(static_cast<int32_t>(static_cast<float>(height) * 0.15f + 2.0f));
  float q[16];
  HudDraw_RectQuad(0, 0, static_cast<float>(width), b, q);
  HudBatch_AddRect(q, 0xFF000000u);
  HudDraw_RectQuad(0, static_cast<float>(height) - b, static_cast<float>(width), b, q);
  HudBatch_AddRect(q, 0xFF000000u);
}
