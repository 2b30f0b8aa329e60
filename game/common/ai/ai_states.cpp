/*
 * Provides the slot pool that AI states live in and runs the idle, cruising, go-to-node, racing
 * and out-of-play behaviours. AIState_Run is a state's single step: it may age the car's event
 * memory, then calls Update, which mostly writes targets into car->ai, while the racing state also
 * feeds the driver inputs and drives the car. Constructors and destructors carry part of the
 * behaviour, since they switch the car in or out of play and keep gTrafficOut, which limits how
 * much traffic may return. AIStatePool_Reset zeroes that count with the slots, so a state
 * destroyed after it would upset the bookkeeping.
 */
#include "game/common/ai/ai_states.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_lane.h"
#include "game/common/ai/ai_racer.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"

namespace {

// Raw storage aligned for any ordinary type, so whichever state class fits the slot size can be
// built in place.
alignas(std::max_align_t) unsigned char gSlots[kAIStateSlots][kAIStateSlotSize];
bool gInUse[kAIStateSlots];
int32_t gTrafficOut = 0;

// Indexed by traffic count, so the longest possible wait grows as more traffic shares the road.
constexpr int32_t kPurgatoryWait[10] = {25, 50, 75, 100, 200, 400, 500, 800, 900, 1000};
// The bus models wait five times as long out of play.  No code of the
// model-code table (setup_keys.cpp) is one of them, so no car of this game
// waits the longer time.
constexpr const char* kBusModelCodes[] = {"SBUS", "TBUS"};
constexpr int32_t kBusWaitFactor = 5;
// Out-of-play traffic counts down only from this tick on.
constexpr int32_t kPurgatoryStartTick = 960;
constexpr int32_t kTrafficInPlayLimit = 5;
constexpr int32_t kTrafficInPlayLimitSplit = 1;

// Nodes at which a track holds traffic back, by the track name's first four
// letters (lower case); ranges are inclusive.
struct TrafficHoldRange {
  const char* prefix;
  int32_t first, last;
};
constexpr TrafficHoldRange kTrafficHold[] = {
    {"cany", 1713, 1770}, {"cany", 1842, 1878}, {"indu", 1654, 1829},
    {"indu", 2271, 2306}, {"indu", 2360, 2411}, {"indu", 2461, 2510},
};

void PutInPlay(Car_tObj* car) { car->active = 1; }
void TakeOutOfPlay(Car_tObj* car) { car->active = 0; }

}  // namespace

// ---- pool ----

void AIStatePool_Reset() {
  for (bool& u : gInUse) u = false;
  gTrafficOut = 0;
}

// Takes the first free slot and leaves its old bytes in place, so constructors must set every
// field they rely on.
void* AIState_Alloc(size_t size) {
  if (size > kAIStateSlotSize) return nullptr;
  for (int32_t i = 0; i < kAIStateSlots; ++i)
    if (!gInUse[i]) {
      gInUse[i] = true;
      return gSlots[i];
    }
  return nullptr;
}

void AIState_Free(void* p) {
  for (int32_t i = 0; i < kAIStateSlots; ++i)
    if (p == gSlots[i]) gInUse[i] = false;
}

int32_t AIStatePool_InUse() {
  int32_t n = 0;
  for (bool u : gInUse) n += u ? 1 : 0;
  return n;
}

int32_t& AIStatePool_TrafficOut() { return gTrafficOut; }

// Being noexcept matters: a null result then makes the whole new expression null instead of
// running a constructor on address zero.
void* AIState_Base::operator new(size_t size) noexcept { return AIState_Alloc(size); }
void AIState_Base::operator delete(void* p) noexcept { AIState_Free(p); }

void AIState_Run(AIState_Base* state) {
  if (!state) return;
  Car_tObj* car = state->car;
  // Ages by the step count of the current high-level update, so a car updated less often still
  // ages its events by the full interval.
  if (car->active && !(car->kind & kCarHuman)) AIEventMemory_Age(&car->ai.eventMemory, gAIHighStep.stepCount);
  state->Update();
}

// ---- simple states ----

AIState_NonActive::~AIState_NonActive() { PutInPlay(car); }

AIState_Idle::~AIState_Idle() { car->kind &= ~kCarIdleRequest; }

void AIState_Idle::Update() {
  if (hold) {
    car->ai.targetSpeed = 0.0f;
    car->ai.targetOffset = car->lateralOffset;
    return;
  }
  // Moves at a quarter of cruise speed until less than 1.0 from the wanted offset, then stops. The
  // scaling must follow AI_CruiseSpeed, which sets the speed afresh.
  if (std::fabs(car->lateralOffset - wantedOffset) >= 1.0f) {
    AI_CruiseSpeed(car);
    car->ai.targetSpeed *= 0.25f;
  } else {
    car->ai.targetSpeed = 0.0f;
  }
  car->ai.targetOffset = wantedOffset;
}

AIState_Normal::AIState_Normal(Car_tObj* c) : AIState_Base(c) {
  car->ai.targetPoint = Vec3{0, 0, 0};
  car->ai.targetPointOffset = 0.0f;
  PutInPlay(car);
}

// Scores are cleared before events are scored, and the lane is chosen last; otherwise the choice
// would rest on the previous update's scores.
static void LaneFollowing(Car_tObj* car) {
  AI_CruiseSpeed(car);
  AILane_ResetScores(car);
  AILane_ScoreEvents(car);
  AILane_Choose(car);
}

void AIState_Normal::Update() { LaneFollowing(car); }

bool AIState_GotoSlice::IsWithin(float distance) const {
  return AI_NodeToCarDistance(targetNode, car) < distance;
}

void AIState_GotoSlice::Update() {
  const float d = AI_NodeToCarDistance(targetNode, car);
  // A node ahead, or the car's own node, means forward; a node behind means reverse direction.
  // This is set before the lane following below.
  car->ai.wantedDirection = d >= 0.0f ? 1 : -1;
  LaneFollowing(car);
  if (!limitSpeed) return;
  const float a = std::fabs(d);
  // The cap tightens with distance either way and applies to both signs of speed: 100 from the
  // node gives 40, so 60 becomes 40 and -60 becomes -40.
  const float limit = a < 12.0f ? 4.0f : a < 50.0f ? 20.0f : a < 150.0f ? 40.0f : a < 400.0f ? 80.0f : 200.0f;
  float& v = car->ai.targetSpeed;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
}

// ---- racing ----

AIState_Racing::AIState_Racing(Car_tObj* c) : AIState_Base(c) {
  car->aiDrive = 1;
  PutInPlay(car);
}

void AIState_Racing::Update() {
  // Order matters: position first, then target speed, then the controls that work from that speed.
  // The inputs must be copied before the drive callback runs.
  Car_UpdateTrackPosition(car);
  AIRacer_TargetSpeed(car);
  AIRacer_Controls(car);
  car->brakeInput = car->ai.brake;
  car->throttleInput = car->ai.throttle;
  car->steerInput = car->ai.steer;
  // The racer's reset request reaches the car's housekeeping as its action.
  car->actionCode = car->ai.action;
  CarSim_DriveCallback(car);
}

// ---- out of play ----

int32_t AI_PurgatoryWaitLimit(int32_t trafficCount) {
  if (trafficCount < 0) trafficCount = 0;
  if (trafficCount > 9) trafficCount = 9;
  return kPurgatoryWait[trafficCount];
}

bool AI_TrackHoldsTrafficAt(const char* trackName, int32_t node) {
  char prefix[5] = {};
  // Copies at most four letters into a zero-filled buffer, so the prefix is terminated even for a
  // short name.
  for (int32_t i = 0; i < 4 && trackName[i]; ++i)
    prefix[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(trackName[i])));
  for (const TrafficHoldRange& r : kTrafficHold)
    if (std::strcmp(prefix, r.prefix) == 0 && node >= r.first && node <= r.last) return true;
  return false;
}

AIState_Purgatory::AIState_Purgatory(Car_tObj* c) : AIState_NonActive(c) {
  Car_PlaceOnPath(car, 0, Vec3{0, 10.0f * static_cast<float>(car->carNumber), 0}, 1);
  TakeOutOfPlay(car);
  // Falls back to the car itself when no car is listed.
  car->ai.targetCar = gCarLists.allCount > 0 ? gCarLists.all[0] : car;
  int32_t n = AI_PurgatoryWaitLimit(gCarLists.trafficCount);
  for (const char* bus : kBusModelCodes)
    if (std::strncmp(car->modelCode, bus, 4) == 0) n *= kBusWaitFactor;
  const uint32_t r = AI_Draw16();
  // Scales the 16-bit draw to 1..n ticks: n = 100 and r = 32768 give 1 + 50 = 51.
  car->ai.purgatoryTicks = 1 + static_cast<int32_t>((static_cast<uint64_t>(r) * static_cast<uint64_t>(n)) >> 16);
  car->ai.aiFlags |= kAIFlagOutOfPlay;
  if (car->kind & kCarTraffic) ++gTrafficOut;
}

AIState_Purgatory::~AIState_Purgatory() {
  car->stuckTimer = 0;
  car->impact.objectCooldown = 0;
  car->ai.aiFlags &= ~static_cast<uint32_t>(kAIFlagOutOfPlay);
  // Undoes the constructor's count under the same traffic test; the floor at zero covers a pool
  // reset in between.
  if ((car->kind & kCarTraffic) && gTrafficOut > 0) --gTrafficOut;
  car->ai.travelDirection = car->ai.wantedDirection = 1;
  // The first perpetrator in this list becomes the target; with none, the earlier target stays.
  for (int32_t i = 0; i < gCarLists.byPositionCount[0]; ++i) {
    Car_tObj* o = gCarLists.byPosition[0][i];
    if (o && (o->kind & kCarPerpetrator)) {
      car->ai.targetCar = o;
      break;
    }
  }
  // ~AIState_NonActive puts the car back in play.
}

void AIState_Purgatory::Update() {
  // A car waiting out of play keeps neither a stuck count nor the grace of
  // its last object collision into its return.
  car->stuckTimer = 0;
  car->impact.objectCooldown = 0;
  // A cop's wait does not run down here, so its positive starting value alone keeps MayLeave
  // false.
  if (!(car->kind & kCarCop) && CarSim_RaceTick() >= kPurgatoryStartTick)
    car->ai.purgatoryTicks -= gAIHighStep.stepCount;
}

bool AIState_Purgatory::MayLeave() {
  if (car->ai.purgatoryTicks > 0) return false;
  const int32_t limit = gGameSetup.commMode == 1 ? kTrafficInPlayLimitSplit : kTrafficInPlayLimit;
  // The difference is the traffic in play: 8 cars with 3 out leaves 5, which meets the normal
  // limit. Setting the wait to 1 has the car try again after the next countdown.
  if (gCarLists.trafficCount - gTrafficOut >= limit) {
    car->ai.purgatoryTicks = 1;
    return false;
  }
  const Car_tObj* t = car->ai.targetCar;
  // Tests the target's node, not this car's own. The expired wait is left alone, so the next call
  // tests again.
  if (t && AI_TrackHoldsTrafficAt(gGameSetup.trackName, t->locator.node)) return false;
  return true;
}
