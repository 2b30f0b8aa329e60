/*
 * Drives computer racers in two stages that meet in the car's AI fields. The first looks along the
 * path ahead, settles which branch to take and turns the sharpest bends into a target speed,
 * scaled by damage, surface, skill and road width. The second turns that speed and branch into
 * throttle, brake and steering, aiming at the racing line and around cars just ahead. The speed
 * stage has to run first for the controls to follow current values. Racing in reverse is handled
 * by stepping through the nodes with a negative sign.
 */
#include "game/common/ai/ai_racer.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_high.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"

namespace {

constexpr float kStandardRoadWidth = 12.0f;
constexpr int32_t kLookAheadEntries = 24;
constexpr int32_t kCornerSpeedEntries = 40;
constexpr float kCurveCap = 115.0f;
constexpr float kDegreesPerRadian = 57.29f;
// Node counts a racer looks ahead are bounded whatever its ".ais" file holds.
constexpr int32_t kMaxLookNodes = 200;

// Tables by "SKILL" 0 / 1 / 2.
constexpr float kTwoBranchThreshold[2] = {0.55f, 0.7f};
constexpr float kThreeBranchLow[2] = {0.4f, 0.5f};
constexpr float kThreeBranchHigh[2] = {0.7f, 0.8f};
constexpr float kCatchUpLead[3] = {1.0f, 0.07f, 0.03f};
constexpr float kCatchUpFactor[3] = {1.0f, 0.98f, 0.95f};

constexpr int32_t kStuckSteps = 160;
constexpr uint8_t kActionReset = 5;

// Corner factors of tracks over node ranges (exclusive bounds), keyed by the
// track name's first four letters.  No track of this build has any.
struct CornerRange {
  const char* prefix;
  int32_t first, last;
  float factor;
};
constexpr CornerRange kCornerRanges[] = {{"", 0, 0, 1.0f}};

int32_t Skill() { return gGameSetup.skill < 0 ? 0 : (gGameSetup.skill > 2 ? 2 : gGameSetup.skill); }
int32_t Reverse() { return gGameSetup.reverse != 0 ? 1 : 0; }
float Fraction(uint32_t r) { return static_cast<float>(r) * (1.0f / 65536.0f); }
float Fixed(int32_t v) { return static_cast<float>(v) * (1.0f / 65536.0f); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Round half away from zero into a bounded int.
int32_t RoundBounded(float v, int32_t lo, int32_t hi) {
  // NaN fails this self-comparison. The bounds are tested before the conversion because a float
  // outside the integer range has no defined result there.
  if (!(v == v)) return lo;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return Clamp(static_cast<int32_t>(std::lround(v)), lo, hi);
}

int32_t TruncBounded(float v, int32_t lo, int32_t hi) {
  if (!(v == v)) return lo;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

float LeftExtent(const SimPathNode& n) { return n.leftInner + static_cast<float>(n.lanesLeft) * n.laneWidthLeft; }
float RightExtent(const SimPathNode& n) { return n.rightInner + static_cast<float>(n.lanesRight) * n.laneWidthRight; }

// Shortens look-ahead and lowers speed on roads narrower than 12: a width of 9 gives 0.75, and
// wider roads stay at 1.
float RoadWidthFactor(const SimPathNode& n) {
  const float w = (LeftExtent(n) + RightExtent(n)) / kStandardRoadWidth;
  return w < 1.0f ? (w > 0.0f ? w : 0.0f) : 1.0f;
}

float RoadSpeed(const Car_tObj* car) { return car->planarSpeed; }
float ForwardSpeed(const Car_tObj* car) { return car->localVelocity[2]; }

float GearRatio(const Car_tObj* car, int32_t g) {
  const CarSpecs& s = *car->specs;
  int32_t top = s.gearCount - 1;
  if (top > kCarGearSlots - 1) top = kCarGearSlots - 1;
  return s.gearRatio[Clamp(g, 0, top < 0 ? 0 : top)];
}

}  // namespace

// Only the track name is lowered, so table prefixes must be lower case. Where ranges overlap, the
// last matching row wins.
float AIRacer_TrackCornerFactor(const char* trackName, int32_t node) {
  char prefix[5] = {};
  for (int32_t i = 0; i < 4 && trackName[i]; ++i)
    prefix[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(trackName[i])));
  float f = 1.0f;
  for (const CornerRange& r : kCornerRanges)
    if (r.prefix[0] && std::strcmp(prefix, r.prefix) == 0 && node > r.first && node < r.last) f = r.factor;
  return f;
}

// Considers only branches whose finish flag matches the race direction. Returns an index into
// j.branch, or -1 when no branch fits the draw.
int32_t AIRacer_ChooseBranch(const SimPathJunction& j, uint32_t r, int32_t skill, int32_t reverse) {
  const SimPath* path = SimPath_Get();
  if (!path) return -1;
  const float x = Fraction(r);
  int32_t match[SimPathJunction::kMaxBranches];
  int32_t k = 0;
  const int32_t count = Clamp(j.branchCount, 0, SimPathJunction::kMaxBranches);
  for (int32_t b = 0; b < count; ++b)
    if (j.branch[b].finish == (reverse != 0 ? 1 : 0)) match[k++] = b;
  if (k == 0) return -1;
  auto weight = [&](int32_t b) { return path->End(j.branch[b]).weight; };
  if (skill >= 2) {
    // Picks in proportion to weight: weights 0.2, 0.5 and 0.3 with x = 0.6 reach 0.7 at the second
    // branch. Weights summing to less than x give -1.
    float sum = 0.0f;
    for (int32_t m = 0; m < k; ++m) {
      sum += weight(match[m]);
      if (sum >= x) return match[m];
    }
    return -1;
  }
  const int32_t s = skill < 0 ? 0 : skill;
  if (k == 2) {
    const bool low = x <= kTwoBranchThreshold[s];
    for (int32_t m = 0; m < k; ++m)
      if (low == (weight(match[m]) >= 0.5f)) return match[m];
    return -1;
  }
  // The draw selects a weight class, then the first branch in that class wins. At skill 0, x = 0.5
  // lies between 0.4 and 0.7, so a weight from 0.3 up to 0.4 is wanted.
  if (k == 3) {
    for (int32_t m = 0; m < k; ++m) {
      const float w = weight(match[m]);
      if (x <= kThreeBranchLow[s]) {
        if (w >= 0.4f) return match[m];
      } else if (x <= kThreeBranchHigh[s]) {
        if (w >= 0.3f && w < 0.4f) return match[m];
      } else if (w < 0.3f) {
        return match[m];
      }
    }
    return -1;
  }
  return match[0];
}

// Reads a speed from the car's corner table by the total bend ahead, then multiplies in the other
// factors. One random number is drawn on each full pass, with more at a new junction or a band
// change.
void AIRacer_TargetSpeed(Car_tObj* car) {
  const SimPath* path = SimPath_Get();
  AICarFields& ai = car->ai;
  if (!path || path->nodeCount <= 0 || !car->specs || !car->aiSpecs) {
    ai.targetSpeed = 0.0f;
    return;
  }
  const int32_t node = Clamp(car->locator.node, 0, path->nodeCount - 1);
  const SimPathNode& here = path->nodes[static_cast<size_t>(node)];
  const int32_t dir = Reverse() ? -1 : 1;

  // 1-2. Road width and look-ahead.
  const float w = RoadWidthFactor(here);
  // A speed of 50 with a scale of 1 reads lookAhead[10], the number of nodes to scan; dir makes it
  // negative in reverse.
  float li = 0.2f * RoadSpeed(car) * car->specs->aiLookAheadScale;
  const int32_t i = RoundBounded(li < 23.0f ? li : 23.0f, 0, kLookAheadEntries - 1);
  const int32_t n = RoundBounded(car->aiSpecs->lookAhead[i], 0, kMaxLookNodes) * dir;

  // 3. Branch choice at a new junction ahead.
  const SimPathJunction* j = path->JunctionAhead(node, n);
  // A junction is decided once while it stays ahead. lastJunction is set even when no branch fits,
  // so the choice is not drawn again on the next call and the previous chosenBranch stays.
  if (j && j != ai.lastJunction) {
    const uint32_t r = AI_Draw16();
    const int32_t b = AIRacer_ChooseBranch(*j, r, gGameSetup.skill, Reverse());
    ai.lastJunction = j;
    if (b >= 0) {
      ai.chosenBranch = b;
      car->locator.section = j->branch[b].section;
    }
  }

  // 4-5. Curvature over the look-ahead and the corner speed.
  const Vec3 f0 = here.forward;
  // These hold the sharpest angle to each side, not a running sum: an S-bend of 20 one way and 15
  // the other counts as 35 degrees.
  float left = 0.0f, right = 0.0f;
  const int32_t steps = n < 0 ? -n : n;
  for (int32_t s = 2; s <= steps; ++s) {
    const int32_t m = path->StepNode(node, s * dir, ai.chosenBranch);
    const SimPathNode& nd = path->nodes[static_cast<size_t>(m)];
    float d = Dot(f0, nd.forward);
    // Rounding can push the dot product just past 1, where acos returns NaN.
    d = d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);
    const float a = std::acos(d) * kDegreesPerRadian;
    if (Dot(nd.right, f0) < 0.0f) {
      if (a > left) left = a;
    } else if (a > right) {
      right = a;
    }
  }
  float c = (left + right) * car->specs->aiCornerScale * AIRacer_TrackCornerFactor(gGameSetup.trackName, node);
  if (!(c == c) || c < 0.0f) c = 0.0f;
  if (c > kCurveCap) c = kCurveCap;
  // One entry per 3 degrees: 30 gives entry 10, and the cap of 115 gives 38, inside the table's
  // 40.
  float v = car->aiSpecs->cornerSpeed[RoundBounded(c / 3.0f, 0, kCornerSpeedEntries - 1)];

  // 6. Damage.
  v /= 1.0f + 0.006667f * ((car->damageZones[0] + car->damageZones[2]) * 0.5f);

  // 7. Surface.
  bool tableB = false;
  if (CarSim_Autobahn()) {
    WTreeElem_Face* roof = nullptr;
    tableB = car->locator.FindRoofFace(car->position, &roof) == 0 || !roof;
  }
  const int32_t tyre = Clamp(car->specs->tyreClass, 0, 2);
  const int32_t surface = Clamp(car->surfaceType, 0, 20);
  float f = (tableB ? kCarGripTableB : kCarGripTableA)[surface * 3 + tyre];
  if (f >= 1.0f) {
    f = 1.0f;
  } else {
    // Limits how far a poor surface slows the car: a table A value of 0.5 becomes 0.8, or 0.6 for
    // tyre class 2.
    const float floor = tableB ? (tyre == 2 ? 0.5f : 0.7f) : (tyre == 2 ? 0.6f : 0.8f);
    if (f < floor) f = floor;
  }
  v *= f;

  // 8. Skill band.
  const GameSetupCar* setup = car->setup;
  // Drawn even when the band stays the same and d goes unused, so this draw does not depend on the
  // band.
  const uint32_t r = AI_Draw16();
  const float skillDefault = setup ? Fixed(setup->skillDefault) : 1.0f;
  const float rangeDefault = setup ? Fixed(setup->skillRangeDefault) : 0.0f;
  const float d = (skillDefault - rangeDefault) + 2.0f * rangeDefault * Fraction(r);
  const float third = c / 3.0f;
  const int32_t band = third > 20.0f ? 0 : (third > 10.0f ? 1 : 2);
  // The factor is redrawn only when the bend enters another band (over 60 degrees, over 30, or
  // less), so the target speed does not jitter from call to call.
  if (band != ai.speedBand) {
    const uint32_t r2 = AI_Draw16();
    const int32_t skillRaw[3] = {setup ? setup->skillSlow : 65536, setup ? setup->skillMedium : 65536,
                                 setup ? setup->skillFast : 65536};
    const int32_t rangeRaw[3] = {setup ? setup->skillRangeSlow : 0, setup ? setup->skillRangeMedium : 0,
                                 setup ? setup->skillRangeFast : 0};
    const float skill = Fixed(skillRaw[band]), range = Fixed(rangeRaw[band]);
    // With a skill of 0.8, about one draw in five takes the band's own range; the rest take d.
    if (Fraction(r2) > skill) {
      const uint32_t r3 = AI_Draw16();
      ai.speedBandFactor = (skill - range) + 2.0f * range * Fraction(r3);
    } else {
      ai.speedBandFactor = d;
    }
    ai.speedBand = band;
  }

  // 9.
  v = ai.speedBandFactor * v * w;

  // 10. Catch-up, not in network races.
  if (gGameSetup.feGameType != 3 && gCarLists.allCount > 0) {
    const Car_tObj* ref = gCarLists.all[0];
    const float diff = RaceProgress_CarProgress(car) - RaceProgress_CarProgress(ref);
    const int32_t tick = CarSim_RaceTick();
    const float gained = RaceProgress_CarProgress(ref) - ref->race.startLapFraction;
    const int32_t s = Skill();
    // Slows only a car leading the first car in the list, and only while that car's average pace
    // is above a minimum. Skill 0 has a factor of 1, so nothing changes there.
    if (std::fabs(diff) > kCatchUpLead[s] && tick > 0 &&
        gained * 640000.0f / static_cast<float>(tick) > 35.0f && diff > 0.0f)
      v *= kCatchUpFactor[s];
  }
  ai.targetSpeed = v;
}

// Works out the pedals and an aim point, lets the finish states override them, and only then
// derives the steering, so any change to aim must come before step 8.
void AIRacer_Controls(Car_tObj* car) {
  const SimPath* path = SimPath_Get();
  AICarFields& ai = car->ai;
  CarAIState& out = car->ai;
  if (!path || path->nodeCount <= 0 || !car->specs) {
    out.throttle = 0;
    out.brake = 0;
    out.steer = 0;
    return;
  }
  const CarSpecs& spec = *car->specs;
  const int32_t tick = CarSim_RaceTick();
  const int32_t dir = Reverse() ? -1 : 1;
  const int32_t node = Clamp(car->locator.node, 0, path->nodeCount - 1);
  const SimPathNode& here = path->nodes[static_cast<size_t>(node)];
  const float maxRpm = spec.maxRpm > 0.0f ? spec.maxRpm : 1.0f;
  const float roadSpeed = RoadSpeed(car), forward = ForwardSpeed(car);

  // 1. Throttle from the engine speed the target needs in this gear.
  const int32_t g = car->gear > 2 ? car->gear : 2;
  const float ratio = GearRatio(car, g);
  int32_t throttle = TruncBounded(ratio * ai.targetSpeed / maxRpm * 256.0f, 0, 254);
  int32_t brake = 0;

  // 2. Start: first gear once the countdown is over.
  if ((car->gear == 0 || car->gear == 1) && tick > kAIRaceStartTick) {
    out.clutchDelay = static_cast<uint8_t>(4 + ((8u * AI_Draw16()) >> 16));
    car->requestedGear = 2;
    car->gear = 2;
  }

  // 3. Braking.
  const float e = ratio * (ai.targetSpeed - forward);
  if (e < 0.0f) {
    // Overspeed worth 10% of maxRpm brakes at 51. The throttle is dropped only when the brake is
    // at least 1, so the two are not applied together.
    brake = TruncBounded(std::fabs(2.0f * e) / maxRpm * 256.0f, 0, 254);
    if (brake != 0) throttle = 0;
  }

  // 4. Steering look-ahead.
  const float w = RoadWidthFactor(here);
  float u = std::fabs(spec.aiSteerGain * forward) * 0.190476f;
  if (w < 1.0f) {
    u *= w;
    if (u < 2.0f) u = 2.0f;
  } else if (u < 4.0f) {
    u = 4.0f;
  }
  // Applied after the minimums, so a slow car may aim closer than 4 or 2 nodes: at speed 8 the
  // distance is halved.
  if (roadSpeed < 16.0f && tick > 2 * kAIRaceStartTick) u *= roadSpeed * 0.0625f;
  const int32_t b = TruncBounded(u, 0, kMaxLookNodes);

  // 5. Aim point: the racing line over four nodes.
  Vec3 aim{0, 0, 0};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t m = path->StepNode(node, (b + k) * dir, ai.chosenBranch);
    float line[2];
    AI_RacingLineAt(m, line);
    aim += Vec3{line[0], path->nodes[static_cast<size_t>(m)].position.y + 1.0f, line[1]};
  }
  aim = aim * 0.25f;

  // 6. Avoid the two cars just ahead in race order.
  int32_t self = -1;
  for (int32_t p = 0; p < gCarLists.byPositionCount[0]; ++p)
    if (gCarLists.byPosition[0][p] == car) self = p;
  for (int32_t k = 1; k <= 2 && self - k >= 0; ++k) {
    const Car_tObj* o = gCarLists.byPosition[0][self - k];
    if (!o || o == car || !o->active) continue;
    const Vec3 rel = o->position - car->position;
    const Vec3 toward = NormaliseMul(aim - car->position);
    const float along = Dot(rel, toward);
    if (!(along > -1.0f && (along < 11.0f || (along < 20.0f && forward - 3.0f > ForwardSpeed(o))))) continue;
    // q runs from the other car to the nearest point on the line to the aim. If that is closer
    // than p, the aim moves out to distance p on the same side. With along = 10 and half widths of
    // 1 each, p is 1.65 * 2 = 3.3.
    Vec3 q = toward * along - rel;
    float p = 1.15f + 0.05f * along;
    if (p > 2.0f) p = 2.0f;
    p *= o->halfExtent.x + car->halfExtent.x;
    const float len = Length(q);
    if (len < p) {
      // Straight behind the other car: pass it on the right of our body.
      q = len > 0.0f ? q * (p / len) : CarRow(car->body, 0) * p;
      aim = o->position + q;
    }
  }

  // 7. Finished racers stop; finish state 3 pulls over.
  const int32_t finish = car->race.finishState;
  if (finish == 2) {
    throttle = 0;
    brake = 255;
  } else if (finish == 3) {
    const int32_t ahead = Clamp(TruncBounded(roadSpeed, 0, 1000) / 2, 1, 15);
    const int32_t l = path->StepNode(node, ahead * dir, ai.chosenBranch);
    const SimPathNode& ln = path->nodes[static_cast<size_t>(l)];
    // Zero means no side is chosen yet. Once set, the sign keeps the car on that side, and later
    // calls only push the offset outward to reach the road edge.
    float& po = ai.preferredOffset;
    if (po > 0.0f) {
      if (po < RightExtent(ln)) po = RightExtent(ln);
    } else if (po < 0.0f) {
      if (po > -LeftExtent(ln)) po = -LeftExtent(ln);
    } else {
      float turn = Cross(here.right, ln.right).y;
      if (Reverse()) turn = -turn;
      const float dd = turn >= 0.0f ? -LeftExtent(ln) : RightExtent(ln);
      // An edge 6 away gives 12, while a nearer one such as 3.5 gives a full 10, so the aim lies
      // well outside the lanes.
      po = std::fabs(dd) > 5.0f ? dd * 2.0f : (dd != 0.0f ? dd * 10.0f / std::fabs(dd) : 0.0f);
    }
    aim = ln.position + ln.right * po;
    throttle = 0;
    brake = 40;
  }

  // 8. Steering toward the aim point.
  const float side = Dot(NormaliseMul(aim - car->position), CarRow(car->body, 0));
  out.steer = RoundBounded(256.0f * side, -126, 126);
  out.throttle = static_cast<uint8_t>(throttle);
  out.brake = static_cast<uint8_t>(brake);

  // 9. Stuck count.
  if (forward < 2.0f && tick >= kAIRaceStartTick && finish < 2)
    ai.stuckTicks += 1;
  else
    ai.stuckTicks = 0;

  // 10. Reset requests.
  if (out.action == kActionReset) out.action = 0;
  bool request = false;
  if (car->engineRunTicks != 0) {
    const float facing = Dot(CarRow(car->body, 2), here.forward);
    // The limit of 0.707 means the car points more than 135 degrees away from the race direction.
    if (!Reverse() ? (facing < -0.707f && roadSpeed < 10.0f) : (facing > 0.707f && roadSpeed < 10.0f)) {
      request = true;
    } else if (ai.stuckTicks >= kStuckSteps) {
      // Restarting the count spaces the requests of a car that stays stuck 160 calls apart.
      ai.stuckTicks = 0;
      request = true;
    }
  } else if (car->stuckTimer < 64) {
    request = true;
  }
  if (request) out.action = kActionReset;
}
