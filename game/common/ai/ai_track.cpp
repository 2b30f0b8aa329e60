/*
 * Turns path nodes and car positions into the measures the AI steers by: signed distances along
 * the road, lane numbers and lane bits, sideways offset and speed, and the bend ahead. Lookups go
 * through Path or AI_Node, and without a usable path they mostly fall back to zero or null.
 * AI_UpdateTrackMeasures refreshes one car in a fixed order, because its lanes are derived from
 * the lateral offset and cross-track extent written just before. Separately, the update-rate gate
 * decides from tick, distance and car id whether an object runs now and how much time that run
 * stands for.
 */
#include "game/common/ai/ai_track.h"

#include <cmath>

#include "game/common/app/race_progress_car.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

int32_t gAIOneWayTrack = 0;
// Both records start as one step of 1/32 s, the same values as gate level 6.
AIStepRecord gAIHighStep = {1, 0.03125f};
AIStepRecord gAIDriveStep = {1, 0.03125f};

namespace {

constexpr int32_t kReciprocalEntries = 20;
float gReciprocal[kReciprocalEntries];

// An empty path counts as no path, so callers need only one null check before indexing nodes.
const SimPath* Path() {
  const SimPath* p = SimPath_Get();
  return p && p->nodeCount > 0 ? p : nullptr;
}

int32_t NodeCount() {
  const SimPath* p = Path();
  return p ? p->nodeCount : 0;
}

int32_t CarNode(const Car_tObj* car) { return car->locator.node; }

// Horizontal projection of d on the forward row of a path frame.
float AlongForward(const Mat3& frame, const Vec3& d) {
  // Elements 6 and 8 are the x and z of the frame's third row; height differences are left out.
  return d.x * frame.m[6] + d.z * frame.m[8];
}

// Round half away from zero, as the lane arithmetic counts.
int32_t RoundToInt(float v) {
  // Non-finite values become 0 and huge ones are clamped first, since rounding them straight to an
  // integer has no dependable result.
  if (!std::isfinite(v)) return 0;
  if (v > 1.0e6f) return 1000000;
  if (v < -1.0e6f) return -1000000;
  return static_cast<int32_t>(std::lround(v));
}

// Gate levels 0..6: updates per second, step count, step time, mask.
struct GateLevel {
  int32_t perSecond, steps;
  float time;
  int32_t mask;
};
// From level 1 up, updates per second times steps is 32, so each object covers the same time at
// any rate. The mask is steps minus one: mask 7 passes one phase in 8.
constexpr GateLevel kGateLevels[7] = {
    {0, 32, 0.0f, 63},      {1, 32, 1.0f, 31},      {2, 16, 0.5f, 15},    {4, 8, 0.25f, 7},
    {8, 4, 0.125f, 3},      {16, 2, 0.0625f, 1},    {32, 1, 0.03125f, 0},
};
constexpr int32_t kGateBuckets = 20;
// Columns are distance buckets 16 units wide, nearest first; a higher level means more frequent
// updates.
constexpr int8_t kGateRows[4][kGateBuckets] = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},  // high-level AI
    {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},  // AI driving
    {6, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},  // no user
    {6, 6, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},  // ground contact
};
// The first ticks of a race run every gated object on every even tick.
constexpr int32_t kGateWarmupTicks = 15;

}  // namespace

// Out-of-range nodes are clamped to the ends, not wrapped round the track, so the result is null
// only without a path.
const SimPathNode* AI_Node(int32_t node) {
  const SimPath* p = Path();
  if (!p) return nullptr;
  if (node < 0) node = 0;
  if (node >= p->nodeCount) node = p->nodeCount - 1;
  return &p->nodes[static_cast<size_t>(node)];
}

// Gives the shorter way round a loop: with n = 1000, d = 990 becomes -10 and d = -990 becomes 10.
// It corrects by one lap only, so d must come from two nodes of the same track.
int32_t AI_WrapNodes(int32_t d, int32_t n) {
  if (n <= 0) return d;
  const int32_t half = n / 2;
  if (d > half) return d - n;
  if (d < -half) return d + n;
  return d;
}

// Positive when a is ahead of b.
float AI_PathDistance(const Car_tObj* a, const Car_tObj* b) {
  return static_cast<float>(AI_WrapNodes(CarNode(a) - CarNode(b), NodeCount())) * kAINodeSpacing;
}

float AI_PathDistanceToNode(const Car_tObj* car, int32_t node) {
  return static_cast<float>(AI_WrapNodes(CarNode(car) - node, NodeCount())) * kAINodeSpacing;
}

// Positive when the node is ahead of the car, the opposite sign to AI_PathDistanceToNode.
float AI_NodeToCarDistance(int32_t node, const Car_tObj* car) {
  return static_cast<float>(AI_WrapNodes(node - CarNode(car), NodeCount())) * kAINodeSpacing;
}

float AI_NodeDistance(int32_t a, int32_t b) {
  return static_cast<float>(AI_WrapNodes(a - b, NodeCount())) * kAINodeSpacing;
}

float AI_PathDistanceFine(const Car_tObj* a, const Car_tObj* b) {
  const float d = AI_PathDistance(a, b);
  // Node counting is too coarse at close range, so within 12 either way the real positions are
  // projected on a's path frame. The sign convention stays the same.
  if (d < -12.0f || d > 12.0f) return d;
  return AlongForward(a->pathFrame, a->position - b->position);
}

float AI_PathDistanceFineToPoint(const Car_tObj* car, int32_t node, const Vec3& point) {
  const float d = AI_PathDistanceToNode(car, node);
  if (d < -12.0f || d > 12.0f) return d;
  return AlongForward(car->pathFrame, car->position - point);
}

float AI_RaceDistance(const Car_tObj* car) {
  const SimPath* p = Path();
  if (!p) return 0.0f;
  int32_t longest = 0;
  for (const SimPathSection& s : p->sections) {
    // Both end nodes count: a section from 10 to 19 is 10 nodes long.
    const int32_t len = s.Last() - s.First() + 1;
    if (len > longest) longest = len;
  }
  return static_cast<float>(longest) * RaceProgress_CarProgress(car) * kAINodeSpacing;
}

// ---- lanes ----

void AI_FillReciprocalTable() {
  gReciprocal[0] = 0.0f;
  for (int32_t i = 1; i < kReciprocalEntries; ++i) gReciprocal[i] = 1.0f / static_cast<float>(i);
}

// Works on the width rounded to a whole number, so 3.4 gives 1/3. A width that rounds to zero or
// less gives 0, which callers can multiply by without a division by zero.
float AI_ReciprocalWidth(float width) {
  const int32_t w = RoundToInt(width);
  if (w <= 0) return 0.0f;
  // Lanes wider than the table are computed rather than read past its end.
  if (w >= kReciprocalEntries) return 1.0f / static_cast<float>(w);
  // Entry 1 is 1.0 once the table is filled, so zero there means it still has to be built.
  if (gReciprocal[1] == 0.0f) AI_FillReciprocalTable();
  return gReciprocal[w];
}

// Lanes run from the top bit down: -9 is bit 31, 10 is bit 12 and 22 is bit 0. Lanes further left
// share bit 31, while those beyond 22 have no bit and so read as closed.
uint32_t AI_LaneBit(int32_t lane) {
  if (lane < -9) return 1u << 31;
  if (lane > 22) return 0;
  return 1u << (22 - lane);
}

uint32_t AI_LaneOpen(int32_t node, int32_t lane) {
  const SimPathNode* n = AI_Node(node);
  return n ? n->laneMask & AI_LaneBit(lane) : 0;
}

uint32_t AI_LaneBitsOpen(int32_t node, uint32_t bits) {
  const SimPathNode* n = AI_Node(node);
  return n ? n->laneMask & bits : 0;
}

// Checks both end lanes too, in either order, and returns 1 at the first closed one. Without a
// path every lane reads as closed.
uint32_t AI_LanesClosedBetween(int32_t node, int32_t a, int32_t b) {
  int32_t lo = a < b ? a : b, hi = a < b ? b : a;
  // Every lane outside -10..23 maps onto those two ends' bits.
  if (lo < -10) lo = -10;
  if (hi > 23) hi = 23;
  for (int32_t l = lo; l <= hi; ++l)
    if (!AI_LaneOpen(node, l)) return 1;
  return 0;
}

int32_t AI_LaneAtOffset(int32_t node, float x) {
  const SimPathNode* n = AI_Node(node);
  const bool right = !(x < 0.0f);
  const float w = n ? (right ? n->laneWidthRight : n->laneWidthLeft) : 0.0f;
  // Each side counts outward from its own first lane: at width 4, x = 5 gives 1.25, rounded to one
  // lane beyond the first right lane, and x = -5 mirrors it on the left.
  int32_t lane = (right ? kAIFirstRightLane : kAIFirstRightLane - 1) + RoundToInt(x * AI_ReciprocalWidth(w));
  if (lane < kAILaneMin) lane = kAILaneMin;
  if (lane > kAILaneMax) lane = kAILaneMax;
  return lane;
}

float AI_CrossTrackExtent(const Car_tObj* car) {
  const SimPathNode* n = AI_Node(CarNode(car));
  if (!n) return car->halfExtent.x;
  const Vec3& side = n->right;
  // Projects the rotated body box on the road's right axis. A car in line with the road measures
  // halfExtent.x; one turned square across it measures halfExtent.z.
  return std::fabs(Dot(side, CarRow(car->body, 0))) * car->halfExtent.x +
         std::fabs(Dot(side, CarRow(car->body, 1))) * car->halfExtent.y +
         std::fabs(Dot(side, CarRow(car->body, 2))) * car->halfExtent.z;
}

void AI_UpdateCrossTrackExtent(Car_tObj* car) { car->crossTrackExtent = AI_CrossTrackExtent(car); }

void AI_UpdateCarLanes(Car_tObj* car) {
  // Cleared before the early return, so a car out of play occupies no lane.
  car->ai.laneMask = 0;
  if (car->ai.aiFlags & kAIFlagOutOfPlay) return;
  const int32_t node = CarNode(car);
  const float x = car->lateralOffset;
  const float extent = car->crossTrackExtent;
  car->ai.lane = AI_LaneAtOffset(node, x);
  // Each edge is drawn in by 0.5, so a slight overhang does not claim the neighbouring lane.
  const int32_t l = AI_LaneAtOffset(node, x - extent + 0.5f);
  const int32_t r = AI_LaneAtOffset(node, x + extent - 0.5f);
  // Here bit i stands for lane i directly, unlike AI_LaneBit's reversed order; the two masks
  // cannot be combined without conversion.
  for (int32_t i = l; i <= r; ++i) car->ai.laneMask |= 1u << i;
}

void AI_UpdateTrackMeasures(Car_tObj* car) {
  const SimPathNode* n = AI_Node(CarNode(car));
  if (!n) return;
  car->ai.trackSpeed = Dot(car->velocity, n->forward);
  const Vec3 d{car->position.x - n->position.x, car->position.y - n->position.y, car->position.z - n->position.z};
  car->lateralOffset = Dot(d, n->right);
  AI_UpdateCrossTrackExtent(car);
  AI_UpdateCarLanes(car);
}

// ---- path frame ----

float AI_TurnAhead(const Car_tObj* car, int32_t n) {
  const SimPath* p = Path();
  if (!p) return 0.0f;
  const SimPathNode* here = AI_Node(CarNode(car));
  const SimPathNode& ahead = p->nodes[static_cast<size_t>(p->StepNode(CarNode(car), n, -1))];
  // About the sine of the heading change on level road: 0 when straight, positive for a bend to
  // the right, near 0.5 for 30 degrees.
  return here->right.x * ahead.forward.x + here->right.z * ahead.forward.z;
}

float AI_SideSpeedAhead(const Car_tObj* car, int32_t n) {
  const SimPath* p = Path();
  if (!p) return 0.0f;
  // Slow traffic is measured against the road at its own node instead of the one n nodes on.
  if ((car->kind & kCarTraffic) && std::fabs(car->ai.trackSpeed) < 20.0f) n = 0;
  const SimPathNode& ahead = p->nodes[static_cast<size_t>(p->StepNode(CarNode(car), n, -1))];
  return Dot(car->velocity, ahead.right);
}

// ---- track flags ----

bool AI_IsOneWayTrack() {
  const SimPath* p = Path();
  if (!p || p->nodeCount < 2) return false;
  // Judged from node 1 alone: no lanes on its left side means one-way for the whole track.
  return p->nodes[1].lanesLeft <= 0;
}

void AI_InitTrackFlags() { gAIOneWayTrack = AI_IsOneWayTrack() ? 1 : 0; }

// ---- update-rate gate ----

bool UpdateRate_ShouldUpdateAt(int32_t tick, int32_t multiplier, int32_t row, float distance,
                               int32_t carId, int32_t* perSecond, int32_t* steps, float* time,
                               int32_t racer) {
  if (tick <= kGateWarmupTicks) {
    const GateLevel& g = kGateLevels[6];
    *perSecond = g.perSecond;
    *steps = g.steps;
    *time = g.time;
    return true;
  }
  if (row < 0) row = 0;
  if (row > 3) row = 3;
  int32_t bucket = 0;
  if (!racer && distance > 0.0f) {
    // The range is tested as a float before the cast, so a huge distance cannot overflow the
    // integer. A distance of 100 falls in bucket 6; racers stay in bucket 0.
    bucket = distance >= 16.0f * kGateBuckets ? kGateBuckets - 1 : static_cast<int32_t>(distance) / 16;
    if (bucket > kGateBuckets - 1) bucket = kGateBuckets - 1;
  }
  const GateLevel& g = kGateLevels[kGateRows[row][bucket]];
  *perSecond = g.perSecond;
  *steps = g.steps;
  *time = g.time;
  // The car id shifts the phase so that cars take turns. With mask 3, multiplier 1 and tick 100,
  // car 1 has phase 51 and runs, while car 0 has 50 and waits until tick 102. The rate outputs are
  // filled in even when the answer is false.
  const uint32_t phase = static_cast<uint32_t>(multiplier) * static_cast<uint32_t>(carId) +
                         static_cast<uint32_t>(tick / 2);
  return (phase & static_cast<uint32_t>(g.mask)) == static_cast<uint32_t>(g.mask);
}

bool UpdateRate_ShouldUpdate(int32_t multiplier, int32_t row, float distance, int32_t carId,
                             int32_t* perSecond, int32_t* steps, float* time, int32_t racer) {
  return UpdateRate_ShouldUpdateAt(CarSim_RaceTick(), multiplier, row, distance, carId, perSecond, steps,
                                   time, racer);
}
