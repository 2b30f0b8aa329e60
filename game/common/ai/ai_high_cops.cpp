// The high-level objects of traffic, cops and the racers' offence records.
#include <cmath>
#include <cstdlib>

#include "game/common/ai/ai_cops.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_place.h"
#include "game/common/ai/ai_states.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"

namespace {

int32_t Now() { return CarSim_RaceTick(); }
float Abs(float v) { return std::fabs(v); }
// At least one step, so unpursued time still grows and RamChance keeps a nonzero rate when the
// step count is zero.
int32_t Steps() { return gAIHighStep.stepCount > 0 ? gAIHighStep.stepCount : 1; }
int32_t RaceDirection() { return gGameSetup.reverse != 0 ? -1 : 1; }
bool OutOfPlay(const Car_tObj* c) { return (c->ai.aiFlags & kAIFlagOutOfPlay) != 0; }

constexpr PursuitLevelRecord kLevelRecord = {{2, 0, 0, 0, 0, 0, 2, 0}, 16.0f};

// One row per aggression 0 to 2. A chasing cop whose relationTime exceeds relationSteps, inside
// both distance limits, starts a manoeuvre of manoeuvreTicks. Higher rows wait less, accept a
// wider window and manoeuvre longer.
struct FormationRow {
  int32_t relationSteps;
  float lateralLimit, alongLimit;
  int32_t manoeuvreTicks, boostBudget;
};
constexpr FormationRow kFormation[3] = {
    {10, 10, 13, 512, 512}, {8, 14, 15, 768, 512}, {4, 18, 18, 1152, 1024}};
constexpr float kFormationOffsets[2][4][3] = {
    {{0, 0, 8}, {-6, 0, 8}, {6, 0, 0}, {0, 0, -10}},
    {{0, 0, 5}, {-4, 0, 5}, {4, 0, 5}, {0, 0, -5}},
};
constexpr float kBlendBySkill[3] = {0.05f, 0.1f, 1.0f};
constexpr float kBoostAhead[2] = {20.0f, 60.0f};
constexpr float kBoostBehind[2] = {20.0f, 25.0f};

int32_t Row(int32_t aggression) { return aggression < 0 ? 0 : (aggression > 2 ? 2 : aggression); }

// Slots 4 and 5 share the offset of slot 3, and the -1 that ReorderCop returns for a cop without a
// slot reads as slot 0. Aggression 1 and 2 share a table, so aggression 2 in slot 1 gives {-4, 0,
// 5}.
Vec3 FormationOffset(int32_t aggression, int32_t slot) {
  const int32_t r = Row(aggression) == 0 ? 0 : 1;
  const int32_t s = slot < 0 ? 0 : (slot > 3 ? 3 : slot);
  return Vec3{kFormationOffsets[r][s][0], kFormationOffsets[r][s][1], kFormationOffsets[r][s][2]};
}

int32_t CarIndex(const Car_tObj* car) {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] == car) return i;
  return -1;
}

// Gives null when the car's object is of another class, so callers test the result.
template <class T>
T* HighOf(const Car_tObj* car) {
  return dynamic_cast<T*>(AIHigh_Get(CarIndex(car)));
}

int32_t Skill() { return gGameSetup.skill < 0 ? 0 : (gGameSetup.skill > 2 ? 2 : gGameSetup.skill); }

}  // namespace

const PursuitLevelRecord& AI_PursuitLevelRecord() { return kLevelRecord; }

// ---- offence records ----

AIHigh_BasicPerp::AIHigh_BasicPerp(Car_tObj* c) : AIHigh_Base(c) {
  // -1 marks an empty entry. copSlots maps slot to cop and slotOfCop maps cop to slot; code that
  // changes one must change the other.
  for (Slot& s : copSlots) s = Slot{-1, -1};
  for (int32_t& s : slotOfCop) s = -1;
}

// An offence sticks: once set, only a hard hit on a cop changes it here, to 4. Contact is tested
// first, so a light touch by a racer without an offence gives 3 and skips the speed and lane
// tests.
void AIHigh_BasicPerp::CheckOffence() {
  const int32_t now = Now();
  // lastOffenceTick is never moved on: the spacing always passes.
  if (now - lastOffenceTick < 640 || car->race.finishState >= 2) return;
  int32_t k = offence;
  if (car->lastImpactOther && now - car->lastImpactTick < 15 && (car->lastImpactOther->kind & kCarCop)) {
    if (car->lastImpactStrength > 20.0f)
      k = 4;
    else if (k == 0)
      k = 3;
  }
  if (offence != 0 && k != 4) return;
  const float ts = car->ai.trackSpeed;
  if (k == 0 && Abs(ts) > Abs(AI_SpeedLimit(car->locator.node))) k = 1;
  // At 4 or slower the direction is not judged. On a two-way road lanes 7 and up belong to
  // positive track speed and lower lanes to negative, so a speed of 15 in lane 5 gives 2.
  if (k == 0 && Abs(ts) > 4.0f) {
    if (AI_IsOneWayTrack()) {
      if (ts < 0.0f || (ts > 0.0f && gGameSetup.reverse != 0)) k = 2;
    } else if ((ts >= 0.0f && car->ai.lane < 7) || (ts < 0.0f && car->ai.lane >= 7)) {
      k = 2;
    }
  }
  if (now < 512 || k == 0) return;
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    const Car_tObj* c = gCarLists.all[i];
    if (c && (c->kind & (kCarCop | kCarHumanCop)) && c->active) {
      offence = k;
      return;
    }
  }
}

// Counts the cop under its type, enters it at the rearmost slot and lets ReorderCop move it
// forward. The count rises even for a cop already held, so callers must pair this with ReleaseCop.
// A cop pushed out of slot 5 stays counted until it releases itself.
int32_t AIHigh_BasicPerp::AddCop(int32_t c, int32_t i, int32_t t) {
  if (c < 0 || c >= 6 || t < 0 || t > 1) return -1;
  assignedCops[t] += 1;
  // A cop added while all six slots are held takes slot 5 over: the cop there
  // loses its slot.
  const Slot old = copSlots[5];
  if (old.cop >= 0 && old.cop < 6 && old.cop != c) slotOfCop[old.cop] = -1;
  if (slotOfCop[c] >= 0 && slotOfCop[c] != 5) copSlots[slotOfCop[c]] = Slot{-1, -1};
  copSlots[5] = Slot{c, i};
  slotOfCop[c] = 5;
  return ReorderCop(c, i);
}

void AIHigh_BasicPerp::ReleaseCop(int32_t c, int32_t, int32_t t) {
  if (c < 0 || c >= 6 || t < 0 || t > 1) return;
  if (assignedCops[t] > 0) assignedCops[t] -= 1;
  const int32_t s = slotOfCop[c];
  if (s >= 0 && s < 6 && copSlots[s].cop == c) copSlots[s] = Slot{-1, -1};
  slotOfCop[c] = -1;
}

// Moves the cop forward one slot at a time, past empty slots and past cops whose signed distance
// from it, in the racer's direction, is below -12. That margin stops two nearly level cops from
// swapping at each call. With slots 1 to 4 empty and the cop in slot 0 at -5, a newcomer settles
// in slot 1; at -20 it takes slot 0 and the other drops to 1.
int32_t AIHigh_BasicPerp::ReorderCop(int32_t c, int32_t i) {
  if (c < 0 || c >= 6) return -1;
  int32_t k = slotOfCop[c];
  if (k < 0) return -1;
  const Car_tObj* cop = (i >= 0 && i < gCarLists.allCount) ? gCarLists.all[i] : nullptr;
  if (!cop) return k;
  const int32_t x = cop->locator.node;
  while (k > 0) {
    const Slot front = copSlots[k - 1];
    if (front.cop >= 0) {
      const Car_tObj* f = (front.carIndex >= 0 && front.carIndex < gCarLists.allCount) ? gCarLists.all[front.carIndex]
                                                                                       : nullptr;
      if (f && AI_PathDistanceToNode(f, x) * static_cast<float>(car->ai.travelDirection) >= -12.0f) break;
      // The overtaken cop's own index must follow its slot back, or its next reorder or release
      // would work on the wrong slot.
      if (front.cop < 6) slotOfCop[front.cop] = k;
    }
    copSlots[k] = front;
    copSlots[k - 1] = Slot{c, i};
    --k;
    slotOfCop[c] = k;
  }
  return k;
}

AIHigh_Player::AIHigh_Player(Car_tObj* c) : AIHigh_BasicPerp(c), levelRecord(kLevelRecord) {
  const CopPlacementBlock* b = CopData_Block();
  spawnChance = (gGameSetup.cops != 0 && b) ? b->inverseCount * levelRecord.chanceFactor : 0.0f;
  lastScannedNode = c->locator.node;
}

// A finished racer loses its offence, which makes ChooseTarget pass it over. unpursuedTime counts
// steps without an assigned cop, and chasing cops read it in AIHigh_Cop::Update.
void AIHigh_Player::UpdatePursuit() {
  if (gCarLists.copCount == 0) return;
  AI_AssignCopDuty();
  if (assignedCops[0] + assignedCops[1] == 0)
    unpursuedTime += Steps();
  else
    unpursuedTime = 0;
  if (car->race.finishState >= 2)
    offence = 0;
  else
    CheckOffence();
}

// ---- cops ----

AIHigh_BasicCop::AIHigh_BasicCop(Car_tObj* c, int32_t number)
    : AIHigh_Base(c), isSuperCop((c->kind & kCarSuperCop) ? 1 : 0), copNumber(number) {}

void AIHigh_Cop::DropPursuit() {
  if (pursued) pursued->ReleaseCop(copNumber, CarIndex(car), isSuperCop);
  pursued = nullptr;
}

// Takes the nearest offender that still has room for this type of cop; if there is none, the
// second pass ignores the quota. With a quota of 2, two other cops on A and one on B, B wins even
// when A is nearer. False means the target is unchanged or gone, so callers must also look at
// pursued.
bool AIHigh_Cop::ChooseTarget() {
  const int32_t t = isSuperCop;
  AIHigh_Player* best = nullptr;
  float bestD = 10000.0f;
  for (int32_t pass = 0; pass < 2 && !best; ++pass)
    for (int32_t i = 0; i < gCarLists.perpetratorCount; ++i) {
      AIHigh_Player* p = HighOf<AIHigh_Player>(gCarLists.perpetrators[i]);
      if (!p || p->offence == 0) continue;
      // The cop's own place is taken off the count, or its present target could look full because
      // of the cop itself.
      if (pass == 0 && p->assignedCops[t] - (p == pursued ? 1 : 0) >= p->levelRecord.words[t]) continue;
      const float d = Abs(AI_PathDistance(car, p->car));
      if (d < bestD) {
        bestD = d;
        best = p;
      }
    }
  if (best && best != pursued) {
    // The old racer must be released before pursued is overwritten, or its cop count would stay
    // too high.
    DropPursuit();
    pursued = best;
    pursued->AddCop(copNumber, CarIndex(car), t);
    chaseAggression = best->levelRecord.words[6 + t];
    return true;
  }
  if (!best) DropPursuit();
  return false;
}

// Looks for a cop-file entry on the nodes newly reached by a point 31 nodes in front of a racer. A
// racer without an offence is allowed one cop at most, at double chance; an offender is allowed
// its level's quota.
int32_t AIHigh_Cop::FindStart() {
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return -1;
  const int32_t t = isSuperCop;
  for (int32_t i = 0; i < gCarLists.byPositionCount[0]; ++i) {
    Car_tObj* rc = gCarLists.byPosition[0][i];
    if (!rc || !(rc->kind & kCarRacer)) continue;
    AIHigh_Player* r = HighOf<AIHigh_Player>(rc);
    if (!r) continue;
    float chance = r->spawnChance;
    const int32_t have = r->assignedCops[t];
    int32_t allowed;
    if (r->offence == 0) {
      chance *= 2.0f;
      allowed = (r->levelRecord.words[t] > 0 && AI_CopsFarFrom(rc->locator.node, 500.0f)) ? 1 : 0;
    } else {
      allowed = r->levelRecord.words[t];
    }
    if (gGameSetup.skill == 2) chance = 1.0f;
    if (!(Now() - r->lastOffenceTick >= 448 && have < allowed)) continue;
    const int32_t e = path->StepNode(rc->locator.node, rc->ai.trackSpeed < 0.0f ? -31 : 31, 0);
    // The window runs from the last scanned node up to, but without, the new one: 140 and 143 test
    // nodes 140, 141 and 142. The mark moves before the size test, so a jump of 6 nodes or more is
    // skipped once and scanning resumes from there. The mark belongs to the racer, so cops
    // searching for the same racer share it.
    const int32_t lo = r->lastScannedNode < e ? r->lastScannedNode : e;
    const int32_t hi = r->lastScannedNode < e ? e : r->lastScannedNode;
    r->lastScannedNode = e;
    if (!(lo < hi && hi - lo < 6)) continue;
    for (int32_t x = lo; x < hi; ++x) {
      const int32_t k = CopData_FindEntry(rc->carNumber, x);
      if (k == -1) continue;
      const uint32_t draw = AI_Draw16();
      // Scales the 16-bit draw to 0..99. A chance of 0.32 accepts draws below 32; a racer that
      // already has a cop of this type skips the chance.
      const int32_t p = static_cast<int32_t>((draw * 100u) >> 16);
      if (AI_HumanNearNode(x)) continue;
      if (have > 0 || p < static_cast<int32_t>(std::lround(chance * 100.0f))) {
        bool recent = false;
        CopData_TakeEntry(k, &recent);
        return k;
      }
    }
  }
  return -1;
}

// The draw comes before the position tests, so the generator advances on each call. With 2 steps
// and a rate of 0.25 the limit is 15.6, rounded to 16 in 1000. The cop must also be beside the
// target with a side gap under 4: for half extents of 1 and 2.2, more than 2 to the side and
// between 6.4 and 12 along the path.
bool AIHigh_Cop::RamChance(float a, const Car_tObj* target) {
  const uint32_t r = AI_Draw16();
  if (static_cast<int32_t>((r * 1000u) >> 16) >=
      static_cast<int32_t>(std::lround(static_cast<float>(Steps()) * a / 32.0f * 1000.0f)))
    return false;
  const float d = Abs(car->lateralOffset - target->lateralOffset);
  if (!(target->halfExtent.x + 1.0f < d && d < 4.0f)) return false;
  const float e = AI_PathDistanceFine(car, target) * static_cast<float>(car->ai.travelDirection);
  return 2.0f * (target->halfExtent.z + 1.0f) < e && e < 12.0f;
}

namespace {
// pursued must be set, which holds after ChooseTarget returns true. mission is written last
// because the print tests its old value.
void ToChase(AIHigh_Cop* cop) {
  cop->formationSlot = cop->pursued->ReorderCop(cop->copNumber, CarIndex(cop->car));
  const int32_t row = Row(cop->chaseAggression);
  cop->SwitchState<AIState_Chase>(cop->pursued->car, FormationOffset(cop->chaseAggression, cop->formationSlot),
                                  kFormation[row].boostBudget, kBoostAhead[cop->isSuperCop],
                                  kBoostBehind[cop->isSuperCop], cop->chaseAggression, kBlendBySkill[Skill()]);
  // A chase starting is one line of the program's output (a headless run
  // shows the cops at work).
  if (cop->mission != 4)
    App_Print("Cop %d (car %d) chases car %d at node %d, race tick %d\n", cop->copNumber, CarIndex(cop->car),
              CarIndex(cop->pursued->car), cop->car->locator.node, CarSim_RaceTick());
  cop->mission = 4;
}
void ToPurgatory(AIHigh_Cop* cop) {
  cop->DropPursuit();
  cop->SwitchState<AIState_Purgatory>();
  cop->mission = 1;
}
}  // namespace

// Each mission may swap the state, and RunState then runs whichever state is current. Mission 0
// returns early, so a new cop first runs its state at the next update.
void AIHigh_Cop::Update() {
  AICarFields& ai = car->ai;
  car->lapWraps = 0;
  car->lapWrapsCancelled = 0;
  const uint32_t pursuit = kAIFlagPursuit;
  switch (mission) {
    case 0:
      DropPursuit();
      ai.aiFlags &= ~pursuit;
      SwitchState<AIState_Purgatory>();
      mission = 1;
      return;
    case 1: {
      ai.aiFlags &= ~pursuit;
      if (!(ai.aiFlags & kAIFlagOnDuty)) break;
      const int32_t k = FindStart();
      const CopPlacementBlock* b = CopData_Block();
      if (k < 0 || !b) break;
      // A copy, so forcing a moving lane start when two humans are within 300 of each other leaves
      // the cop file's entry as it was.
      CopEntry e = b->entries[k];
      if (gGameSetup.commMode == 1 && gCarLists.humanCount >= 2 &&
          Abs(AI_PathDistance(gCarLists.humans[0], gCarLists.humans[1])) < 300.0f) {
        e.type = 1;
        e.moving = 1;
      }
      const int32_t d = RaceDirection();
      // This branch discards one draw. Removing it would shift the later results of the shared
      // generator.
      if (e.type == 1) {
        (void)AI_Draw16();
        DropPursuit();
        if (e.moving) {
          SwitchState<AIState_Normal>();
          mission = 2;
        } else {
          SwitchState<AIState_Idle>();
          mission = 3;
        }
        // Placement follows the switch because the old state's destructor may change the car.
        AI_PlaceCopInLane(car, e.node, d, d, e.moving);
      } else if (e.type == 3 && (e.direction == 0 || e.direction == d)) {
        DropPursuit();
        SwitchState<AIState_Offroad>(e.node, e.position, e.orientation, e.speed, e.releaseFactor, e.driveToNode);
        mission = 5;
        AI_PlaceCopOffroad(car, e.node, 1, e.position, e.orientation);
      }
      break;
    }
    case 2:
    case 3:
      ai.aiFlags &= ~pursuit;
      if (ChooseTarget()) {
        ToChase(this);
        if (mission == 4 && AI_CopOutOfRange(car)) ToPurgatory(this);
      } else if (AI_CopOutOfRange(car)) {
        ToPurgatory(this);
      }
      break;
    case 4: {
      ai.aiFlags |= pursuit;
      AIState_Chase* c = dynamic_cast<AIState_Chase*>(state);
      if (!c) break;
      const FormationRow& R = kFormation[Row(chaseAggression)];
      // After more than 160 of blocked time the cop drives to its target's node instead. The
      // pursuit is dropped at the next update, in mission 9.
      if (c->blockedTime > 160) {
        const int32_t node = ai.targetCar ? ai.targetCar->locator.node : car->locator.node;
        SwitchState<AIState_GotoSlice>(node, 0);
        mission = 9;
        break;
      }
      if (pursued) {
        const int32_t t = isSuperCop;
        // With the level record in this file, super cops have 0 in both words and lose their
        // boost; ordinary cops have a quota of 2 and keep it.
        if (pursued->levelRecord.words[t] == 0 && pursued->levelRecord.words[t + 3] == 0) c->boostBudget = 0;
        if (Now() >= c->slowUntilTick)
          for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
            AIHigh_Player* h = HighOf<AIHigh_Player>(gCarLists.humans[i]);
            if (h && h->unpursuedTime > 800 && Abs(h->car->ai.trackSpeed) > 20.0f) c->slowUntilTick = Now() + 960;
          }
        const int32_t slot = pursued->ReorderCop(copNumber, CarIndex(car));
        if (slot != formationSlot) {
          formationSlot = slot;
          if (!c->manoeuvre) c->SetTarget(pursued->car, FormationOffset(chaseAggression, formationSlot));
        }
        if (c->relationTime > R.relationSteps && Abs(c->lateralDistance) < R.lateralLimit &&
            Abs(c->alongDistance) < R.alongLimit)
          c->StartManoeuvre(1, R.manoeuvreTicks);
        // RamChance stands first, so its draw is made even while a manoeuvre is running.
        if (RamChance(0.25f, pursued->car) && !c->manoeuvre) {
          c->SetTarget(pursued->car, Vec3{0, 0, 0});
          c->StartManoeuvre(1, 32);
        }
      }
      if (ChooseTarget()) {
        formationSlot = pursued->ReorderCop(copNumber, CarIndex(car));
        c->SetTarget(pursued->car, FormationOffset(chaseAggression, formationSlot));
      }
      // The switch deletes the chase state, so c must not be used from here on.
      if (!pursued || pursued->car->race.finishState >= 2) {
        DropPursuit();
        SwitchState<AIState_Normal>();
        mission = 2;
      }
      if (AI_CopOutOfRange(car)) ToPurgatory(this);
      break;
    }
    case 5: {
      AIState_Offroad* o = dynamic_cast<AIState_Offroad*>(state);
      for (int32_t i = 0; i < gCarLists.perpetratorCount && o; ++i) {
        AIHigh_Player* p = HighOf<AIHigh_Player>(gCarLists.perpetrators[i]);
        if (p && p->offence != 0) o->CheckRelease(p->car);
      }
      const SimPathNode* n = AI_Node(car->locator.node);
      if (n && car->lateralOffset >= -n->laneWidthLeft * static_cast<float>(n->lanesLeft) &&
          car->lateralOffset <= n->laneWidthRight * static_cast<float>(n->lanesRight)) {
        DropPursuit();
        SwitchState<AIState_Normal>();
        mission = 2;
      }
      if (AI_CopOutOfRange(car)) ToPurgatory(this);
      break;
    }
    case 9: {
      DropPursuit();
      AIState_GotoSlice* g = dynamic_cast<AIState_GotoSlice*>(state);
      if (g && g->IsWithin(10.0f)) {
        SwitchState<AIState_Normal>();
        mission = 2;
      }
      break;
    }
    default:
      break;
  }
  RunState();
}

// ---- traffic ----

AIHigh_Cop* AIHigh_Traffic::NearbyCop() const {
  // The nearest cop is chosen before its distance and speed are judged, so a near cop standing
  // idle hides a moving one farther away.
  AIHigh_Cop* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; i < gCarLists.copCount; ++i) {
    Car_tObj* c = gCarLists.cops[i];
    if (!c || OutOfPlay(c)) continue;
    AIHigh_Cop* o = HighOf<AIHigh_Cop>(c);
    if (!o) continue;
    const float d = Abs(AI_PathDistance(car, c));
    if (!best || d < bestD) {
      best = o;
      bestD = d;
    }
  }
  if (!best || bestD >= 75.0f) return nullptr;
  const float s = Abs(best->car->ai.trackSpeed);
  if (s > 2.0f || (s < 2.0f && best->pursued)) return best;
  return nullptr;
}

void AIHigh_Traffic::Update() {
  AICarFields& ai = car->ai;
  car->lapWraps = 0;
  car->lapWrapsCancelled = 0;
  switch (mission) {
    case 0:
      SwitchState<AIState_Purgatory>();
      mission = 1;
      Car_PlaceOnPath(car, 0, Vec3{0, 100.0f, 0}, 1);
      return;
    case 1:
      // Without a perpetrator there is nobody to spawn near: the car waits.
      if (state && state->MayLeave() && gCarLists.perpetratorCount > 0) {
        // The respawn comes last, since deleting the old state may still change the car.
        SwitchState<AIState_Normal>();
        mission = 2;
        AI_RespawnTraffic(car);
      }
      break;
    case 2: {
      if (AI_TrafficOutOfRange(car)) {
        SwitchState<AIState_Purgatory>();
        mission = 1;
        break;
      }
      AIHigh_Cop* c = NearbyCop();
      if (!c) {
        copIgnore = 0;
      } else if (copIgnore == 0) {
        // One draw per encounter, 0 to 9: 0 stops in place, 1 to 7 pull over to the road edge, 8
        // and 9 ignore the cop. copIgnore holds that last choice until no cop is near, or the car
        // would draw again at each update.
        const uint32_t v = (AI_Draw16() * 10u) >> 16;
        if (v == 0) {
          SwitchState<AIState_Idle>();
          mission = 3;
        } else if (v <= 7) {
          const SimPathNode* n = AI_Node(car->locator.node);
          float edge = 0.0f;
          if (n)
            edge = ai.travelDirection >= 0 ? n->laneWidthRight * static_cast<float>(n->lanesRight)
                                           : -(n->laneWidthLeft * static_cast<float>(n->lanesLeft));
          AIState_Idle* idle = SwitchState<AIState_Idle>();
          if (idle) idle->Init(edge);
          mission = 3;
        } else {
          copIgnore = 1;
        }
      }
      break;
    }
    case 3:
      if (AI_TrafficOutOfRange(car)) {
        SwitchState<AIState_Purgatory>();
        mission = 1;
      } else if (!NearbyCop()) {
        SwitchState<AIState_Normal>();
        mission = 2;
      }
      break;
    default:
      break;
  }
  RunState();
}
