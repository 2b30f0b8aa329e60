/*
 * Remembers what human drivers did near a computer car and scores three candidate lanes, left,
 * ahead and right, to set the car's lane, lateral offset and speed. Events are recorded as
 * pending, turned into a timed current event by ageing, and read back through bit queries. The
 * scores and neighbour slots live in one record shared by all cars, so a car's reset, scoring and
 * choice must finish before the next car begins. Scoring fills the neighbour slots that the choice
 * later uses to place the car and limit its speed.
 */
#include "game/common/ai/ai_lane.h"

#include <cmath>

#include "game/common/ai/ai_data.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_car.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

namespace {

AILaneState gLane;
// The index less one is the lane step, so candidate s stands for lane - 1 + s.
constexpr int32_t kLeft = 0, kAhead = 1, kRight = 2;
constexpr int32_t kForgetTicks = 1280;

float Abs(float v) { return std::fabs(v); }
float HalfWidth(const Car_tObj* c) { return c->halfExtent.x; }
float HalfLength(const Car_tObj* c) { return c->halfExtent.z; }
int32_t Now() { return CarSim_RaceTick(); }
int32_t RaceDirection() { return gGameSetup.reverse != 0 ? -1 : 1; }
bool InPlay(const Car_tObj* c) { return c->active && !(c->ai.aiFlags & kAIFlagOutOfPlay); }

}  // namespace

// ---- event memory ----

void AIEventMemory_Init(AIEventMemory* m, int32_t scriptSet) {
  *m = AIEventMemory{};
  m->scriptSet = scriptSet;
  AIEventMemory_Clear(m);
}

// The script set and age survive. A script position of -1 means before the first step.
void AIEventMemory_Clear(AIEventMemory* m) {
  const int32_t set = m->scriptSet;
  const int32_t age = m->age;
  *m = AIEventMemory{};
  m->scriptSet = set;
  m->age = age;
  m->pendingKind = m->currentKind = kAIEventNone;
  m->pendingCar = m->currentCar = -1;
  for (int32_t& p : m->scriptPos) p = -1;
  m->lastRecordTick = 0;
}

// A lower kind has priority: it replaces a pending higher one, and the empty value loses to them
// all. While an event is current nothing becomes pending, but the tick is still noted, so scripts
// restart from their first step only after more than 1280 ticks without a record.
void AIEventMemory_Record(AIEventMemory* m, int32_t carNumber, int32_t kind, int32_t tick) {
  if (kind < 0 || kind >= kAIEventNone) return;
  if (tick - m->lastRecordTick > kForgetTicks)
    for (int32_t& p : m->scriptPos) p = -1;
  m->lastRecordTick = tick;
  if (m->currentKind == kAIEventNone && kind < m->pendingKind) {
    m->pendingKind = kind;
    m->pendingCar = carNumber;
  }
}

void AIEventMemory_Age(AIEventMemory* m, int32_t steps) {
  const int32_t kind = m->pendingKind;
  AIEventMemory_AgeWith(m, steps, kind >= 0 && kind < kAIEventNone ? AI_Script(m->scriptSet, kind) : nullptr);
}

// Starts the pending event or runs down the current one; the script is read only when starting.
// Repeats of a kind move its script on by a step, and a bit value of 1 ends the script. With bits
// {3, 5, 1, 1} and durations {2, 0, 0, 0}, the first event sets bits 0 and 3 for 32 ticks; the
// second sets bits 0 and 5 with a zero timer and ends at the next call.
void AIEventMemory_AgeWith(AIEventMemory* m, int32_t steps, const AIScript* s) {
  m->age += steps;
  if (m->currentKind == kAIEventNone) {
    if (m->pendingKind == kAIEventNone) return;
    const int32_t kind = m->pendingKind;
    m->currentKind = kind;
    m->currentCar = m->pendingCar;
    m->pendingKind = kAIEventNone;
    m->pendingCar = -1;
    m->timer = 0;
    m->activeBits = 1;
    m->step = m->scriptPos[kind];
    // At most one pass over the four steps: a script of zero durations ends
    // at its last step.
    for (int32_t guard = 0; guard < 5 && s; ++guard) {
      const bool advanced = m->step + 1 < 4 && s->bits[m->step + 1] != 1;
      if (advanced) m->scriptPos[kind] = ++m->step;
      if (m->step < 0) break;  // held before the first step
      const int32_t bit = s->bits[m->step];
      // Bit 0 already marks the event as active. Values of 31 and up are left out, as the shift
      // would not fit a signed 32-bit value.
      if (bit < 31) m->activeBits |= 1 << bit;
      if (s->durations[m->step] != 0) {
        m->timer = 16 * s->durations[m->step];
        break;
      }
      if (!advanced) break;
    }
    // A script that added no bit gives no reaction, so the event is dropped at once and the memory
    // is free for another.
    if (m->activeBits == 1 || !s) {
      m->currentKind = kAIEventNone;
      m->currentCar = -1;
      m->activeBits = 0;
      m->timer = 0;
    }
    return;
  }
  if (m->timer > 0) m->timer -= steps;
  if (m->timer <= 0) {
    m->timer = 0;
    m->currentKind = kAIEventNone;
    m->currentCar = -1;
    m->activeBits = 0;
  }
}

int32_t AIEventMemory_Query(const AIEventMemory* m, int32_t bits) {
  if (m->currentKind == kAIEventNone || !(m->activeBits & 1) || !(m->activeBits & bits)) return -1;
  return m->currentCar;
}

int32_t AIEventMemory_Timer(const AIEventMemory* m) {
  return m->currentKind == kAIEventNone ? 0 : m->timer;
}

// ---- lane choice ----

AILaneState& AILane_State() { return gLane; }

// The sum is cut to a whole number at each call, so fractions are lost and the order of additions
// matters: from 0, adding -6.5 and then -7.5 gives -6 and then -13, not -14.
void AILane_Add(int32_t which, float points) {
  gLane.score[which] = static_cast<int32_t>(static_cast<float>(gLane.score[which]) + points);
}

void AILane_ClearRaceState() { gLane = AILaneState{}; }

void AILane_ResetScores(Car_tObj*) {
  // The follow speeds stay: the oncoming-horn rule reads the ahead follow
  // speed that the previous lane choice (of whichever car) left here.
  for (int32_t i = 0; i < 3; ++i) {
    gLane.score[i] = 0;
    gLane.slot[i].car = nullptr;
    gLane.slot[i].distance = 0.0f;
  }
  gLane.chosenLane = 0;
  gLane.choice = kAhead;
}

void AILane_FavourLane(Car_tObj* car, int32_t lane) {
  if (lane > car->ai.lane) AILane_Add(kRight, 5.0f);
  if (lane < car->ai.lane) AILane_Add(kLeft, 5.0f);
}

// Charges the candidate lanes on the oncoming side, where lanes 7 and up are for positive travel.
// In lane 7 going forward only the left lane costs points; in lane 5 left and ahead do, which
// draws the car to the right.
void AILane_KeepRight(Car_tObj* car) {
  if (AI_IsOneWayTrack()) return;
  if ((car->kind & kCarCop) && (car->ai.aiFlags & kAIFlagPursuit)) return;
  if (gCarLists.trafficCount == 0 && gCarLists.perpetratorCount == 0) return;
  const float x = (car->kind & kCarTraffic) ? -12.0f : -4.0f;
  const int32_t lane = car->ai.lane;
  if (car->ai.travelDirection >= 0) {
    if (lane <= 7) AILane_Add(kLeft, x);
    if (lane < 7) AILane_Add(kAhead, x);
  } else {
    if (lane >= 7) AILane_Add(kAhead, x);
    if (lane >= 6) AILane_Add(kRight, x);
  }
}

// Walks the position list from the car's own place in its travel direction and gives each
// candidate lane the first car that covers it. An empty lane keeps the car's target speed as its
// follow speed and so sets no limit.
void AILane_FindNeighbours(Car_tObj* car) {
  AICarFields& ai = car->ai;
  for (AILaneSlot& s : gLane.slot) {
    s.car = nullptr;
    s.distance = 0.0f;
    s.follow = s.slowFollow = ai.targetSpeed;
  }
  const int32_t n = gCarLists.byPositionCount[0];
  if (n <= 0) return;
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i)
    if (gCarLists.byPosition[0][i] == car) start = i;
  const int32_t dir = ai.travelDirection >= 0 ? 1 : -1;
  const float look = ai.personalityRecord ? ai.personalityRecord[kAIPersLookDistance] : 100.0f;
  const bool cop = (car->kind & kCarCop) != 0;
  for (int32_t k = 1; k < n; ++k) {
    if (gLane.slot[0].car && gLane.slot[1].car && gLane.slot[2].car) break;
    // The second modulo keeps the index in range when going backwards: start 0, one step back
    // among 8 cars gives 7.
    Car_tObj* o = gCarLists.byPosition[0][((start + dir * k) % n + n) % n];
    if (!o || o == car || !InPlay(o)) continue;
    const float dist = AI_PathDistanceFine(o, car);
    const float v = static_cast<float>(dir) * dist;
    if (!(HalfLength(car) < v && v < look)) continue;
    // The signed gap less a cushion of 2, stopped at zero; cops keep at least 1, so their follow
    // speed stays slightly above that of the car in front. For a car at speed 20 and a distance of
    // 25, H is 23 and follow is 20 + 28.75 = 48.75 when the follower is moving; at a distance of
    // 10, H is 8 and follow falls to about 21.3.
    float H;
    if (dir > 0) {
      H = static_cast<float>(std::lround(dist)) - 2.0f;
      if (H < 0.0f) H = 0.0f;
      if (cop && H < 1.0f) H = 1.0f;
    } else {
      H = static_cast<float>(std::lround(dist)) + 2.0f;
      if (H > 0.0f) H = 0.0f;
      if (cop && H > -1.0f) H = -1.0f;
    }
    float C, D;
    if (v >= 15.0f) {
      if (Abs(ai.trackSpeed) >= 2.2222f) {
        C = 0.5556f;
        D = 1.25f;
      } else {
        C = 0.4f;
        D = 0.8333f;
      }
    } else {
      C = 0.1f;
      D = 0.16667f;
    }
    const int32_t lanes[3] = {ai.lane - 1, ai.lane, ai.lane + 1};
    for (int32_t s = 0; s < 3; ++s) {
      if (gLane.slot[s].car || lanes[s] < 0 || lanes[s] > 13) continue;
      // A car may cover several lanes and then fills more than one slot.
      if (!(o->ai.laneMask & (1u << lanes[s]))) continue;
      gLane.slot[s].car = o;
      gLane.slot[s].distance = v;
      gLane.slot[s].follow = o->ai.trackSpeed + H * D;
      gLane.slot[s].slowFollow = o->ai.trackSpeed + H * C;
    }
  }
}

namespace {

// A lane costs more the further its follow speeds lie below the present and wanted speeds.
// Forward, with speed 40, target 50, follow 35 and slowFollow 30, the charges are 6.5, 7.5, 5 and
// 2, plus 14 if the car is under 30 away. The target charges wait until the race distance reaches
// 600 in forward travel.
void SpeedCosts(Car_tObj* car) {
  const AICarFields& ai = car->ai;
  const float e = ai.trackSpeed, f = ai.targetSpeed;
  const bool far = AI_RaceDistance(car) >= 600.0f;
  for (int32_t s = 0; s < 3; ++s) {
    const AILaneSlot& sl = gLane.slot[s];
    if (!sl.car) continue;
    if (sl.distance < 30.0f) AILane_Add(s, -14.0f);
    const float K = sl.follow, J = sl.slowFollow;
    if (ai.travelDirection >= 0) {
      if (K <= e) AILane_Add(s, -1.3f * (e - K));
      if (K <= f && far) AILane_Add(s, -0.5f * (f - K));
      if (J <= e) AILane_Add(s, -0.5f * (e - J));
      if (J <= f && far) AILane_Add(s, -0.1f * (f - J));
    } else {
      if (K >= e) AILane_Add(s, -1.3f * (K - e));
      if (K >= f) AILane_Add(s, -0.5f * (K - f));
      if (J >= e) AILane_Add(s, -0.5f * (J - e));
      if (J >= f) AILane_Add(s, -0.1f * (J - f));
    }
  }
}

void Alongside(Car_tObj* car) {
  if (car->kind & kCarTraffic) return;
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* o = gCarLists.all[i];
    if (!o || o == car || !InPlay(o)) continue;
    const float d = Abs(AI_PathDistanceFine(o, car));
    if (d >= 10.0f || d >= 2.5f * HalfLength(car)) continue;
    if (car->ai.lane == o->ai.lane + 1) AILane_Add(kLeft, -6.0f);
    if (o->ai.lane == car->ai.lane + 1) AILane_Add(kRight, -6.0f);
  }
}

void RoadAhead(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return;
  const int32_t node = car->locator.node;
  for (int32_t s = 0; s < 3; ++s)
    if (!AI_LaneOpen(node, ai.lane - 1 + s)) AILane_Add(s, -10.0f);
  const int32_t dir = ai.travelDirection >= 0 ? 1 : -1;
  // The look-ahead in nodes grows with speed: 30 gives 20 nodes.
  const int32_t e = static_cast<int32_t>(std::lround(Abs(ai.trackSpeed) * 4.0f / 6.0f));
  const SimPathNode* here = AI_Node(node);
  const SimPathNode* a = AI_Node(path->StepNode(node, dir * e, 0));
  const SimPathNode* b = AI_Node(path->StepNode(node, dir * (e + 1), 0));
  // A different lane mask at the far end starts a countdown of 73 ticks, during which the road
  // between is probed. Outside it the probing is skipped.
  if (here && a && b && (here->laneMask != a->laneMask || here->laneMask != b->laneMask)) ai.roadChangeTicks = 73;
  if (ai.roadChangeTicks <= 0) return;
  ai.roadChangeTicks -= gAIHighStep.stepCount > 0 ? gAIHighStep.stepCount : 1;
  int32_t h = static_cast<int32_t>(std::lround(0.04f * static_cast<float>(e)));
  if (h < 1) h = 1;
  // A candidate pays the 40 points once, however many probes find it closed.
  bool charged[3] = {false, false, false};
  for (int32_t k = h; k <= e; k += h) {
    const int32_t x = path->StepNode(node, dir * k, 0);
    for (int32_t s = 0; s < 3; ++s)
      if (!charged[s] && !AI_LaneOpen(x, ai.lane - 1 + s)) {
        charged[s] = true;
        AILane_Add(s, -40.0f);
      }
  }
}

// With two lanes on each side the road lanes are 5 to 8; lanes 4 and 9 are then the shoulders.
bool RoadLane(const SimPathNode& n, int32_t lane) {
  return lane >= 7 - n.lanesLeft && lane <= 6 + n.lanesRight;
}

void LaneEnds(Car_tObj* car) {
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return;
  int32_t e = static_cast<int32_t>(std::lround(Abs(car->ai.trackSpeed) * 0.41667f));
  if (e < 5) e = 5;
  const int32_t dir = car->ai.travelDirection >= 0 ? 1 : -1;
  const SimPathNode* here = AI_Node(car->locator.node);
  const SimPathNode* there = AI_Node(path->StepNode(car->locator.node, dir * e, 0));
  if (!here || !there) return;
  // When the car's lane is gone at the look-ahead node, 40 points pull it towards the middle of
  // the road.
  if (RoadLane(*here, car->ai.lane) && !RoadLane(*there, car->ai.lane))
    AILane_Add(car->ai.lane < 7 ? kRight : kLeft, 40.0f);
}

void Shoulders(Car_tObj* car) {
  const SimPathNode* n = AI_Node(car->locator.node);
  if (!n) return;
  // Racers take no shoulder charge and return below. Traffic is normally kept off by -38, but a
  // racer ahead moving faster than about 8.9 makes the shoulder attractive at +5. This reads the
  // ahead slot, so FindNeighbours must have run.
  float x = -38.0f;
  if (car->kind & kCarCop) {
    x = -4.9f;
  } else if (car->kind & kCarTraffic) {
    const Car_tObj* a = gLane.slot[kAhead].car;
    if (a && (a->kind & kCarRacer) && Abs(a->ai.trackSpeed) > 8.888889f) x = 5.0f;
  } else {
    return;
  }
  const int32_t lane = car->ai.lane;
  const float hw = HalfWidth(car);
  const float leftShoulder = n->leftInner;   // extent beyond the left lanes
  const float rightShoulder = n->rightInner;
  if (lane == 7 - n->lanesLeft || lane == 8 + n->lanesRight) {
    AILane_Add(kLeft, x);
    if (leftShoulder < hw) AILane_Add(kLeft, -100.0f);
  }
  if (lane == 5 - n->lanesLeft || lane == 6 + n->lanesRight) {
    AILane_Add(kRight, x);
    if (rightShoulder < hw) AILane_Add(kRight, -100.0f);
  }
  if (lane == 6 - n->lanesLeft || lane == 7 + n->lanesRight) {
    AILane_Add(kAhead, x);
    if ((lane < 7 ? leftShoulder : rightShoulder) < hw) AILane_Add(kAhead, -100.0f);
  }
  // Lanes beyond the shoulders are ruled out. With two lanes on each side these are lanes below 4
  // and above 9.
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t t = lane - 1 + s;
    if (t < 6 - n->lanesLeft || t > 7 + n->lanesRight) AILane_Add(s, -1000.0f);
  }
}

}  // namespace

void AILane_NoticeHuman(Car_tObj* car, Car_tObj* h) {
  const int32_t now = Now();
  const float d = AI_PathDistanceFine(h, car);  // + when the human is ahead (+1)
  const float dir = static_cast<float>(car->ai.travelDirection >= 0 ? 1 : -1);
  const int32_t number = h->carNumber;
  AIEventMemory* m = &car->ai.eventMemory;
  if (h->lastImpactOther == car && now - h->lastImpactTick < 15) AIEventMemory_Record(m, number, kAIEventContact, now);
  if (Abs(d) < 12.0f) {
    if (dir * (car->ai.trackSpeed - h->ai.trackSpeed) > 40.0f) AIEventMemory_Record(m, number, kAIEventFaster, now);
    if (h->ai.lane == car->ai.lane) {
      if (dir * d > 0.0f)
        AIEventMemory_Record(m, number, kAIEventHumanAhead, now);
      else
        AIEventMemory_Record(m, number, kAIEventHumanBehind, now);
    }
  }
  // Position swaps: the car passed the human (4) or the human passed it (5).
  if (number >= 0 && number < 9) {
    // A zero in seen means the human has not been met yet, so the first sighting is no swap. After
    // a change of side the event is offered for 15 ticks, which lets it in if another event is
    // current at the moment of passing.
    const int32_t side = dir * d > 0.0f ? 1 : -1;
    int32_t& seen = car->ai.humanSide[number];
    if (seen != 0 && seen != side) car->ai.humanSwapTick[number] = now;
    seen = side;
    if (car->ai.humanSwapTick[number] != 0 && now - car->ai.humanSwapTick[number] < 15)
      AIEventMemory_Record(m, number, side < 0 ? kAIEventPassedHuman : kAIEventHumanPassed, now);
  }
  if (h->horn && gGameSetup.time == 0 && Abs(d) < 30.0f) AIEventMemory_Record(m, number, kAIEventHorn, now);
}

namespace {

void React(Car_tObj* car) {
  const AIEventMemory* m = &car->ai.eventMemory;
  const bool pursuitRace = gGameSetup.raceType == 1;
  if (AIEventMemory_Query(m, kAIReactSiren) != -1 && !pursuitRace) {
    car->sirenRequest = 1;
    AudioCar_Siren(car, 1);
  } else if (car->horn) {
    car->sirenRequest = 0;
    AudioCar_Siren(car, 0);
  }
  if (AIEventMemory_Query(m, kAIReactHorn) != -1 && !pursuitRace) {
    static const int32_t kPatterns[4][3] = {{4, 16, 8}, {2, 32, 12}, {7, 40, 16}, {1, 32, 0}};
    const int32_t* p = kPatterns[(Now() / 8) & 3];
    AudioCar_Honk(car, p[0], p[1], p[2]);
  }
  const int32_t other = AIEventMemory_Query(m, kAIReactPassBy);
  Car_tObj* o = other >= 0 ? Car_Get(other) : nullptr;
  // The 30 points change sides every 32 ticks of the remaining timer, so the car weaves: 96 left
  // gives left, 64 gives right.
  if (o && Abs(AI_PathDistanceFine(o, car)) > 12.0f)
    AILane_Add(((AIEventMemory_Timer(m) / 32) & 1) ? kLeft : kRight, 30.0f);
  const int32_t roomFor = AIEventMemory_Query(m, kAIReactMakeRoom);
  Car_tObj* r = roomFor >= 0 ? Car_Get(roomFor) : nullptr;
  if (r) {
    const float ahead = static_cast<float>(car->ai.travelDirection) * AI_PathDistanceFine(r, car);
    if (ahead > 0.0f && ahead < 4.0f) {
      if (r->ai.lane > car->ai.lane) AILane_Add(kRight, 5.0f);
      if (r->ai.lane < car->ai.lane) AILane_Add(kLeft, 5.0f);
    }
  }
}

}  // namespace

void AILane_ScoreEvents(Car_tObj* car) {
  AICarFields& ai = car->ai;
  // Lane bias redraw.
  const SimPath* path = SimPath_Get();
  if (path && path->nodeCount > 0 && ai.personalityRecord) {
    const int32_t a = path->StepNode(car->locator.node, 2 * car->carNumber, 0);
    if ((car->kind & kCarCop) || ((car->kind & kCarTraffic) && (a % 2) == 0)) {
      const int64_t b = static_cast<int64_t>(ai.personalityRecord[kAIPersRedrawDivisor]);
      const uint32_t r = AI_Draw16();
      // True for about one draw in b: with b = 100, the draws 656 to 1310 pass, about 1 in 100. A
      // divisor of 1 gives no redraw, as the quotient stays 0.
      if ((b * r) / 65536 == 1) {
        const uint32_t r2 = AI_Draw16();
        ai.laneBias = ai.personalityRecord[kAIPersBias0 + ((r2 >> 8) & 3)];
      }
    }
  }
  // React reads the current event, which ageing sets, so what is recorded about humans below takes
  // effect in a later call.
  React(car);
  if (AI_RaceDistance(car) >= 800.0f)
    for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
      Car_tObj* h = gCarLists.humans[i];
      if (h && h != car && InPlay(h)) AILane_NoticeHuman(car, h);
    }
  // Oncoming traffic sounds its horn now and then near a human.
  if ((car->kind & kCarTraffic) && ai.travelDirection != RaceDirection() && gLane.slot[kAhead].follow > -3.0f &&
      gGameSetup.commMode != 1) {
    bool near = false;
    for (int32_t i = 0; i < gCarLists.humanCount && !near; ++i) {
      const Car_tObj* h = gCarLists.humans[i];
      if (!h) continue;
      const float dx = Abs(h->position.x - car->position.x), dz = Abs(h->position.z - car->position.z);
      // Estimates the distance without a square root as the longer side plus a quarter of the
      // shorter: 300 and 200 give 350, which is near.
      near = (dx > dz ? dx + dz / 4.0f : dz + dx / 4.0f) < 360.0f;
    }
    if (near && (AI_Draw16() * 1000u) >> 16 < 5u && Abs(ai.trackSpeed) > 0.2f) AudioCar_Honk(car, 2, 32, 8);
  }
  AILane_KeepRight(car);
  // Must follow the horn rule, which needs the old follow speed, and precede the scorers below
  // that read the slots.
  AILane_FindNeighbours(car);
  SpeedCosts(car);
  Alongside(car);
  RoadAhead(car);
  LaneEnds(car);
  Shoulders(car);
}

// A side lane must score strictly more than the lane ahead, so a tie keeps the car where it is,
// and left wins a tie with right. The offset is set before the speed because the speed limit reads
// the new target offset.
void AILane_Choose(Car_tObj* car) {
  int32_t lane = car->ai.lane;
  gLane.choice = kAhead;
  int32_t best = gLane.score[kAhead];
  if (gLane.score[kLeft] > best) {
    gLane.choice = kLeft;
    best = gLane.score[kLeft];
  }
  if (gLane.score[kRight] > best) gLane.choice = kRight;
  lane += gLane.choice - 1;
  if (lane < 0) lane = 0;
  if (lane > 13) lane = 13;
  gLane.chosenLane = lane;
  AILane_SetOffset(car);
  AILane_LimitSpeed(car);
}

namespace {
int32_t DirectionOfLane(const Car_tObj* car, int32_t lane) {
  return lane < car->ai.lane ? kLeft : (lane > car->ai.lane ? kRight : kAhead);
}
// Tests on a copy whether the weight would make this candidate the best; the real scores stay.
// Ties go to the lower index.
bool WouldWin(int32_t which, float weight) {
  int32_t s[3] = {gLane.score[0], gLane.score[1], gLane.score[2]};
  s[which] = static_cast<int32_t>(static_cast<float>(s[which]) + weight);
  int32_t best = kLeft;
  if (s[kAhead] > s[best]) best = kAhead;
  if (s[kRight] > s[best]) best = kRight;
  return best == which;
}
}  // namespace

void AILane_SetOffset(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const SimPathNode* n = AI_Node(car->locator.node);
  const int32_t lane = gLane.chosenLane;
  if (!n) return;
  const float hw = HalfWidth(car);
  ai.lane = lane;
  if (ai.preferredWeight > 0.0f) {
    // Both sides of the car, with 0.25 to spare, must fall in winning lanes before the preferred
    // offset is used.
    const int32_t l = AI_LaneAtOffset(car->locator.node, ai.preferredOffset - (hw + 0.25f));
    const int32_t r = AI_LaneAtOffset(car->locator.node, ai.preferredOffset + (hw + 0.25f));
    if (WouldWin(DirectionOfLane(car, l), ai.preferredWeight) &&
        WouldWin(DirectionOfLane(car, r), ai.preferredWeight)) {
      ai.targetOffset = ai.preferredOffset;
      return;
    }
  }
  // Passing beside a car close ahead in the chosen lane: the middle of the
  // larger free space beside it, when the car fits there.
  const AILaneSlot& beside = gLane.slot[gLane.choice];
  if (beside.car && Abs(beside.distance) < 20.0f) {
    const SimPathNode* on = AI_Node(beside.car->locator.node);
    if (on) {
      const float w = lane < 7 ? on->laneWidthLeft : on->laneWidthRight;
      // The lane's borders as offsets from the middle line: lane 8 at width 4 spans 4 to 8. A car
      // at 5 with half extent 0.9 leaves 0.1 on the left and 2.1 on the right, so a car of half
      // width 1 aims for 8 - 1.05 = 6.95.
      const float lo = static_cast<float>(lane - 7) * w, hi = static_cast<float>(lane - 6) * w;
      const float ohw = beside.car->crossTrackExtent;
      const float leftSpace = beside.car->lateralOffset - ohw - lo;
      const float rightSpace = hi - (beside.car->lateralOffset + ohw);
      if (leftSpace > 1.5f * hw || rightSpace > 1.5f * hw) {
        ai.targetOffset = leftSpace >= rightSpace ? lo + leftSpace / 2.0f : hi - rightSpace / 2.0f;
        return;
      }
    }
  }
  // Road lanes use their middle: lane 8 at width 4 gives 6. On a shoulder the car's inner side
  // touches the edge of the outer lane: with two right lanes and half width 1, lane 9 gives 9. The
  // clamp below keeps the body within road and shoulder.
  float offset;
  if (lane == 6 - n->lanesLeft)
    offset = static_cast<float>(lane - 6) * n->laneWidthLeft - hw;
  else if (lane == 7 + n->lanesRight)
    offset = static_cast<float>(lane - 7) * n->laneWidthRight + hw;
  else
    offset = (static_cast<float>(lane) - 6.5f) * (lane < 7 ? n->laneWidthLeft : n->laneWidthRight);
  const float left = n->leftInner + static_cast<float>(n->lanesLeft) * n->laneWidthLeft;
  const float right = n->rightInner + static_cast<float>(n->lanesRight) * n->laneWidthRight;
  if (offset < hw - left) offset = hw - left;
  if (offset > right - hw) offset = right - hw;
  ai.targetOffset = offset;
}

void AILane_LimitSpeed(Car_tObj* car) {
  AICarFields& ai = car->ai;
  const AILaneSlot& ahead = gLane.slot[kAhead];
  float c = ahead.follow;
  const bool changing = gLane.choice != kAhead;
  if (changing && ahead.car) {
    const float d = Abs(ahead.distance);
    const float m = Abs(ai.trackSpeed - ahead.car->ai.trackSpeed);
    const float o = Abs(ai.targetOffset - car->lateralOffset);
    const float t = Abs(ai.lateralVelocity);
    // Compares, without dividing, the time to slide across plus 20 percent with the time to close
    // the gap. Distance 20, closing at 5, needs 4 s; a slide of 3 at 1 needs 3 s, and 20 > 18
    // frees the car from the speed ahead. With no sideways movement the test fails and that limit
    // stays.
    if (t * d > 1.2f * o * m) c = gLane.slot[gLane.choice].follow;
  }
  // The follow speed can only slow the car. A negative one may make it back away, at 1.3 at most.
  if (ai.travelDirection >= 0) {
    if (c < ai.targetSpeed) ai.targetSpeed = c;
    if (ai.targetSpeed < -1.3f) ai.targetSpeed = -1.3f;
  } else {
    if (c > ai.targetSpeed) ai.targetSpeed = c;
    if (ai.targetSpeed > 1.3f) ai.targetSpeed = 1.3f;
  }
  // Pulling out from behind a car slower than 10 keeps a target of at least 6.67, or the follow
  // limit could hold the car still and it would not get round.
  if (changing && ahead.car && Abs(ahead.car->ai.trackSpeed) < 10.0f && Abs(ai.targetSpeed) < 6.6666665f)
    ai.targetSpeed = 6.6666665f * static_cast<float>(ai.travelDirection >= 0 ? 1 : -1);
}
