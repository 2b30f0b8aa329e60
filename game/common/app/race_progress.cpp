/*
 * Follows each racer's progress as laps plus a lap fraction and turns it into places, lap times,
 * finishes and final records. On even ticks the scratch table is emptied, each car's callback
 * steps its record and inserts it by progress, and then all cars are measured and the two position
 * lists sorted. Odd ticks read that table for places and test for the end of the race, which makes
 * the final results. The steps share the car's record: its progress, finish state and change tick
 * drive ordering, knock-outs, estimates and the end delay alike.
 */
#include "game/common/app/race_progress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/game_random.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"

namespace {

CarRaceResult gResults[kRaceResultSlots];
// Refilled from empty on even ticks, so an entry is a copy taken when its car stepped; changes
// made to the car's record afterwards do not show here until the next refill.
RacePositionEntry gScratch[kRaceResultSlots];
int32_t gFinishes = 0;
CarRaceResult gRaceRecords[kRaceResultSlots];
int32_t gRaceRecordCount = -1;  // -1: none kept
bool gSoloNetworkRace = false;

constexpr int32_t kStartTick = 448;           // the countdown's end: the race clock's zero
constexpr float kDistancePerTick = 0.0003125f;  // m/s x 1/32 s in hundreds of metres
constexpr float kKnockoutPenalty = 0.01f;     // progress taken from a knocked-out car
constexpr int32_t kDerbyWreck = 30;           // damage of every zone that wrecks a derby car
constexpr int32_t kSkillTestOutTime = 99999;
constexpr int32_t kProgressPointsPeriod = 64;

int32_t Now() { return CarSim_RaceTick(); }
bool Circuit() { return gGameSetup.linearTrack == 0; }
bool SkillsTest() { return gGameSetup.raceType == 4; }
bool Knockout() { return gGameSetup.raceType == 3; }
int32_t NodeCount() {
  const SimPath* p = SimPath_Get();
  return p ? p->nodeCount : 0;
}
int32_t Laps() { return gGameSetup.numLaps; }
bool IsRacer(const Car_tObj* c) { return (c->kind & kCarRacer) != 0; }
bool IsHuman(const Car_tObj* c) { return (c->kind & kCarHuman) != 0; }
bool ValidNode(int32_t node) { return node >= 0 && node < NodeCount(); }
float FractionalPart(float x) { return x - std::floor(x); }

// Bounded rounding of a time in ticks.
int32_t RoundTicks(double t) {
  // The negated test also sends NaN to zero, and the upper bound is checked before rounding
  // because lround's result must still fit 32 bits.
  if (!(t > 0.0)) return 0;
  if (t >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(std::lround(t));
}

// One step of an insertion sort, so the table is in order after every car. Higher progress goes
// first; on equal progress the car that reached it at the earlier tick leads, and on equal ticks
// the car inserted first stays ahead. An empty entry ends the search, and a full table drops its
// last entry.
void InsertInScratch(const Car_tObj* car) {
  const CarRaceResult& r = car->race;
  int32_t at = 0;
  for (; at < kRaceResultSlots; ++at) {
    const RacePositionEntry& e = gScratch[at];
    if (e.car < 0 || r.progress > e.progress || (r.progress == e.progress && r.changeTick < e.changeTick)) break;
  }
  if (at >= kRaceResultSlots) return;
  for (int32_t i = kRaceResultSlots - 1; i > at; --i) gScratch[i] = gScratch[i - 1];
  gScratch[at] = RacePositionEntry{car->carNumber, r.progress, r.changeTick, IsHuman(car) ? 1 : 0};
}

// Places count from 1; 0 means the car has no entry in the table, as after a clear.
int32_t PlaceOf(const Car_tObj* car) {
  for (int32_t i = 0; i < kRaceResultSlots; ++i)
    if (gScratch[i].car == car->carNumber) return i + 1;
  return 0;
}

void SetOut(Car_tObj* car, int32_t now) {
  CarRaceResult& r = car->race;
  r.finishState = 3;
  r.changeTick = now;
  r.time = 0;
  // Moves the car behind one it was level with. With progress 2.405 it drops to 2.395, so a rival
  // at 2.400 is now ahead of it.
  r.progress -= kKnockoutPenalty;
}

void Finish(Car_tObj* car, int32_t now) {
  CarRaceResult& r = car->race;
  const float fraction = Race_NodeToLapFraction(car->locator.node);
  r.finishState = 2;
  r.changeTick = now;
  // Nodes times laps is widened to 64 bits and capped, so a long race on a long path cannot
  // overflow the 32-bit field.
  r.distance = static_cast<int32_t>(std::min<int64_t>(int64_t(NodeCount()) * (int64_t(Laps()) + 1), INT32_MAX));
  r.progress = Circuit() ? fraction + static_cast<float>(r.lapsDone) : fraction;
  // While a car races, this field holds the tick its current lap began; from here on it holds the
  // total race time. A finish at tick 12448 gives 12000.
  r.time = now - kStartTick;
  if (car->carNumber == gGameSetup.localCar && Replay_Mode() < kReplayPlaying) {
    NetSession* s = NetSession_Get();
    if (s && s->Connected()) {
      int32_t best = 0;
      // Unused lap slots hold 0 and are passed over, so the best lap sent stays 0 when no lap was
      // timed.
      for (int32_t t : r.lapTimes)
        if (t > 0 && (best == 0 || t < best)) best = t;
      NetSession_SendFinish(r.time, best);
    }
  }
}

// The network rules of a racer still racing; true when the car skips the
// lap counting (a derby has no laps).
bool NetworkStep(Car_tObj* car, int32_t now) {
  if (gGameSetup.feGameType != 3) return false;
  CarRaceResult& r = car->race;
  const int32_t before = r.finishState;
  NetSession* s = NetSession_Get();
  // A playback of a network race runs offline: its players stay in it, each
  // leaving as the recorded frames have it (the quit action).
  const bool playback = Replay_Mode() >= kReplayPlaying;
  // With positional communications only the link quality can put the car out; the quit action, the
  // session state and the derby rules below are not consulted.
  if (gGameSetup.commsPositional) {
    if (!playback && NetSession_GetLinkQuality(car->carNumber) > 2) r.finishState = 3;
  } else if (car->actionCode == 1 || !(playback || (s && s->InGame()))) {
    r.finishState = 3;
  } else if (gGameSetup.derby) {
    // Every one of the eight zones must be above the limit: a single zone at exactly 30 keeps the
    // car in.
    bool wrecked = true;
    for (int z = 0; z < 8; ++z) wrecked = wrecked && car->damageZones[z] > float(kDerbyWreck);
    if (wrecked) {
      r.finishState = 3;
    } else {
      int32_t others = 0, othersIn = 0;
      for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
        const Car_tObj* h = gCarLists.humans[i];
        if (h == car) continue;
        ++others;
        othersIn += h->race.finishState == 0 ? 1 : 0;
      }
      // The last human still in wins. Requiring at least one other human keeps a derby with a
      // single human from being won on its first step.
      if (others > 0 && othersIn == 0) r.finishState = 2;
    }
  }
  // Reached by every network racer, but acts only on the step where the state changes, so the
  // change tick is stamped and the derby message sent once.
  if (r.finishState != before) {
    r.changeTick = now;
    r.time = 0;
    if (gGameSetup.derby && !playback) NetSession_SendFinish(now - kStartTick, now);
  }
  return gGameSetup.derby != 0;
}

void LapCompleted(Car_tObj* car, int32_t now) {
  CarRaceResult& r = car->race;
  // The slot index is the lap count before it is raised, so the first lap lands in slot 0. A reset
  // car has 448 as its lap start: crossing the line at tick 4288 stores 3840 ticks, which is 60
  // seconds at 64 ticks a second.
  if (r.lapsDone >= 0 && r.lapsDone < kRaceLapSlots) r.lapTimes[r.lapsDone] = now - r.time;
  r.time = now;
  r.lapsDone = car->lapWraps;
  // With 7 laps, the first completed lap gives 7 - 1 + 2 = 8, so the car in place 8 goes out as it
  // completes that lap; the last lap gives 2, leaving one car. Places are those of the latest
  // position table update, not of this step.
  if (Knockout()) {
    // The last of the cars left in this round is out, and so is every car
    // placed behind it.
    const int32_t last = Laps() - r.lapsDone + 2;
    if (r.place == last) SetOut(car, now);
    for (int32_t i = 0; i < gCarLists.racerCount; ++i) {
      Car_tObj* o = gCarLists.racers[i];
      if (o != car && o->race.finishState == 0 && o->race.place > last) SetOut(o, now);
    }
  }
  // A set-up without a lap count (tools' test races) never finishes a car.
  if (Laps() > 0 && r.lapsDone >= Laps() && r.finishState == 0) Finish(car, now);
  if (IsHuman(car) && car->carNumber == gGameSetup.localCar) HudManager_LapCompleted(car);
}

void RaceStep(Car_tObj* car, int32_t now) {
  CarRaceResult& r = car->race;
  const float forward = car->localVelocity[2];
  // Forward speed is kept per lap, so the index must be checked: the lap count can pass the number
  // of slots. This also runs for cars that are no longer racing.
  if (r.lapsDone >= 0 && r.lapsDone < kRaceLapSlots && forward > r.topSpeed[r.lapsDone])
    r.topSpeed[r.lapsDone] = forward;
  // The state is tested again after the network rules, since those may just have taken the car out
  // while still returning false.
  if (r.finishState == 0 && !NetworkStep(car, now) && r.finishState == 0) {
    const int32_t node = car->locator.node;
    // Progress moves in node steps. While the car stays on one node its change tick is left alone,
    // so the tick tells when the present progress was reached, which the tie rule and the time
    // estimates rely on.
    if (ValidNode(node) && node != r.lastNode) {
      r.distance = node + NodeCount() * (r.lapsDone - car->lapWrapsCancelled);
      r.lastNode = node;
      r.changeTick = now;
      const float fraction = Race_NodeToLapFraction(node);
      // Progress is set twice because the lap count needs to see the fraction jump with the old
      // wraps, and the table needs the new ones. Crossing the line from 1.98 first gives 1.01; the
      // count adds a wrap and the second line gives 2.01. Without it the car would drop a whole
      // lap in the table for this tick.
      r.progress = fraction + static_cast<float>(car->lapWraps - car->lapWrapsCancelled);
      RaceProgress_CountLap(car);
      r.progress = fraction + static_cast<float>(car->lapWraps - car->lapWrapsCancelled);
    }
    // Wraps only grow during a race, as driving back raises the cancelled count instead. A
    // difference therefore means a newly gained lap, and a cancelled one that is regained is not
    // timed again.
    if (car->lapWraps != r.lapsDone) LapCompleted(car, now);
  }
  // Finished and knocked-out cars are inserted too; otherwise they would lose their place when the
  // table is rebuilt.
  InsertInScratch(car);
}

bool NoGroundContact(const Car_tObj* car) {
  for (const CarWheel& w : car->wheels)
    if (!w.airborne) return false;
  return true;
}

// Triggers are taken strictly in sequence: only the one whose number equals the record's
// checkpoint is tested, so driving through a later checkpoint, or the finish, has no effect until
// its turn comes. Passing a checkpoint raises the awaited number by one; passing the finish ends
// the test.
void SkillsTestStep(Car_tObj* car, int32_t now) {
  CarRaceResult& r = car->race;
  if (std::strncmp(gGameSetup.trackName, "skidpad", sizeof gGameSetup.trackName) == 0 && r.finishState == 0 &&
      NoGroundContact(car) && car->overturnTimer < 4) {
    r.finishState = 3;
    r.changeTick = now;
    r.time = kSkillTestOutTime;
  }
  if (r.finishState != 0) return;
  CTriggerElem* t = Scene_FindTriggerBySequence(r.checkpoint);
  if (!t || !t->TestCar(car)) return;
  if (t->GetKind() == kTriggerFinish) {
    t->fired = 1;
    t->ActivateAudio();
    r.finishState = 2;
    r.changeTick = now;
    r.time = now - kStartTick;
  } else if (t->GetKind() == kTriggerCheckpoint) {
    t->fired = 1;
    t->ActivateAudio();
    t->UpdateTargetObject();
    r.checkpoint += 1;
  }
}

// The first checkpoint of a skills test: the smallest sequence number of
// the scene's checkpoint and finish triggers.
int32_t FirstCheckpoint() {
  int32_t first = -1;
  for (const CTriggerElem* t : Scene_GetPlacementTriggers()) {
    if (!t || (t->GetKind() != kTriggerCheckpoint && t->GetKind() != kTriggerFinish) || t->GetSequence() < 0) continue;
    if (first < 0 || t->GetSequence() < first) first = t->GetSequence();
  }
  return first < 0 ? 0 : first;
}

// The estimated race time of a racer that did not finish, from its progress
// over the span from its start to the finish.
int32_t EstimateTime(float progress, float start, float finish, int32_t changeTick) {
  const double span = double(finish) - double(start);
  if (!(span > 1e-6)) return RoundTicks(double(kRaceUnknownLapTime) * Laps());
  // The share of the span covered scales the time so far. From start 0.1 to finish 0.9, a car at
  // 0.5 has done 0.4 / 0.8 = 0.5; with 3840 ticks driven and one lap the estimate is 7680. The
  // small floor keeps the share positive for a car at or behind its start, which then takes the
  // unknown time below.
  const double m = std::max(double(progress) - double(start), 0.001) / span;
  if (m < 0.005) return RoundTicks(double(kRaceUnknownLapTime) * Laps());
  return RoundTicks(double(std::max(changeTick - kStartTick, 0)) * Laps() / m);
}

void FinalCopies(Car_tObj* car, bool human) {
  CarRaceResult& r = car->race;
  // The place comes from the progress table and not from the times, so an estimated time never
  // changes the order.
  r.place = PlaceOf(car);
  r.finalPlace = r.place;
  r.finalTime = r.time;
  r.finalFinishState = r.finishState;
  r.finalPropsHit = r.propsHit;
  r.finalSpare[0] = r.spare[0];
  r.finalSpare[1] = r.spare[1];
  for (int z = 0; z < kCarDamageZones; ++z) r.damageZones[z] = car->damageZones[z];
  int32_t best = kRaceNoBestLap;
  for (int i = 0; i < kRaceLapSlots; ++i) {
    r.finalLapTimes[i] = r.lapTimes[i];
    if (r.lapTimes[i] > 0 && r.lapTimes[i] < best) best = r.lapTimes[i];
  }
  // A human without a timed lap gets 0, while an opponent keeps the no-lap marker; readers have to
  // treat both as no best lap.
  r.bestLap = human && best == kRaceNoBestLap ? 0 : best;
}

// The records of a recorded run's final results, by car number.
void KeepRaceRecords() {
  if (!Replay_RunRecorded()) return;
  gRaceRecordCount = 0;
  for (int32_t i = 0; i < gCarLists.allCount && i < kRaceResultSlots; ++i) {
    const Car_tObj* c = gCarLists.all[i];
    if (c->carNumber < 0 || c->carNumber >= kRaceResultSlots) continue;
    gRaceRecords[c->carNumber] = c->race;
    // The count is one past the highest car number, because the records are indexed by car number
    // and not by list position.
    gRaceRecordCount = std::max(gRaceRecordCount, c->carNumber + 1);
  }
}

}  // namespace

CarRaceResult* RaceProgress_Results() { return gResults; }

// Estimates plan distance without a square root, as the larger axis plus a quarter of the smaller:
// 30 and 40 metres give 47.5 where the true distance is 50. Height is ignored, and with no racer
// within 1000 the result stays 1000.
void Car_UpdateRacerDistance(Car_tObj* car) {
  if (car->kind & kCarRacer) {
    car->racerDistance = 0.0f;
    return;
  }
  float best = 1000.0f;
  for (int32_t i = 0; i < gCarLists.racerCount; ++i) {
    const Car_tObj* r = gCarLists.racers[i];
    if (!r || r == car) continue;
    const float dx = std::fabs(r->position.x - car->position.x), dz = std::fabs(r->position.z - car->position.z);
    const float d = dx > dz ? dx + 0.25f * dz : dz + 0.25f * dx;
    if (d < best) best = d;
  }
  car->racerDistance = best;
}
const RacePositionEntry* RaceProgress_Scratch() { return gScratch; }
int32_t RaceProgress_FinishCount() { return gFinishes; }

float Race_NodeToLapFraction(int32_t node) {
  const SimPath* p = SimPath_Get();
  if (!p || node < 0 || node >= p->nodeCount) return 0.0f;
  float s = 0.0f, e = 1.0f;
  int n = 1, first = node;
  p->GetSectionInfo(node, &s, &e, &n, &first);
  if (n <= 0) n = 1;
  // A section from 0.25 to 0.5 with 10 nodes starting at node 100 puts node 104 at 0.25 + 0.4 *
  // 0.25 = 0.35, or 0.65 in reverse. The fold of 1 to 0 must follow the reversal, since a reversed
  // 0 becomes 1 and would otherwise read as a lap ahead.
  float x = s + static_cast<float>(node - first) / static_cast<float>(n) * (e - s);
  if (gGameSetup.reverse != 0) x = 1.0f - x;
  if (Circuit() && x == 1.0f) x = 0.0f;
  return x;
}

float RaceProgress_CarProgress(const Car_tObj* car) {
  return static_cast<float>(car->lapWraps - car->lapWrapsCancelled) + Race_NodeToLapFraction(car->locator.node);
}

// Clears the record to its defaults, driver name included, and carries over only the table, the
// parts and the two directions. The time becomes the clock's zero so that the first lap is
// measured from there. Values that depend on the start node come from the start placement, which
// has to run after this.
void RaceProgress_ResetCar(Car_tObj* car) {
  CarRaceResult& r = car->race;
  const CarRaceResult keep = r;
  r = CarRaceResult{};
  std::memcpy(r.table, keep.table, sizeof r.table);
  std::memcpy(r.partNumber, keep.partNumber, sizeof r.partNumber);
  std::memcpy(r.partWear, keep.partWear, sizeof r.partWear);
  r.travelDirection = keep.travelDirection;
  r.wantedDirection = keep.wantedDirection;
  r.time = kStartTick;
  r.finishFraction = 1.0f;
  r.previousFraction = r.currentFraction = -1.0f;
  car->lapWraps = car->lapWrapsCancelled = 0;
  car->trackOrder = 0;
  car->overtakeOther = nullptr;
  car->overtakeTick = 0;
}

void RaceProgress_StartAt(Car_tObj* car, int32_t node) {
  CarRaceResult& r = car->race;
  r.startNode = node;
  r.lastNode = node;
  if (Circuit()) {
    r.startLapFraction = 0.0f;
    r.finishFraction = 1.0f;
    r.previousFraction = r.currentFraction = -1.0f;
  } else {
    r.startLapFraction = Race_NodeToLapFraction(node);
    // The finish trigger's place, else the far end of the path (its last
    // node never reaches a lap fraction of 1).
    const SimPath* p = SimPath_Get();
    r.finishFraction = 1.0f;
    if (p && p->nodeCount > 0) {
      const CTriggerElem* f = Scene_FindTriggerByKind(kTriggerFinish);
      r.finishFraction = f ? Race_NodeToLapFraction(p->NearestNode(f->Position(), node))
                           : std::max(Race_NodeToLapFraction(0), Race_NodeToLapFraction(p->nodeCount - 1));
    }
    // On linear tracks this is a lower limit, not a running value: the lap count only reads it. A
    // car started at 0.100 may roll back to 0.095 before it is reset to the track.
    r.previousFraction = r.currentFraction = r.startLapFraction - 0.005f;
  }
  r.progress = r.previousProgress = Race_NodeToLapFraction(node);
  if (SkillsTest()) r.checkpoint = r.checkpointCopy = FirstCheckpoint();
}

void RaceProgress_CountLap(Car_tObj* car) {
  if (SkillsTest()) return;
  CarRaceResult& r = car->race;
  if (r.progress == r.previousProgress) return;
  if (Circuit()) {
    const float p = FractionalPart(r.progress), q = FractionalPart(r.previousProgress);
    // A jump between the two ends of the lap is a line crossing: 0.98 to 0.01 is forward, 0.01 to
    // 0.98 is backward. Ordinary moves such as 0.45 to 0.55 match neither test.
    if (p > 0.5f && q < 0.1f) {
      car->lapWrapsCancelled += 1;  // back over the line
    } else if (p < 0.1f && q > 0.5f) {
      // A cancelled wrap is paid back before a new one is earned, so driving back and forth over
      // the line gains no laps.
      if (car->lapWrapsCancelled > 0)
        car->lapWrapsCancelled -= 1;
      else
        car->lapWraps += 1;
    }
  } else if (IsRacer(car)) {
    const float wraps = static_cast<float>(car->lapWraps - car->lapWrapsCancelled);
    const float p = r.progress - wraps, q = r.previousProgress - wraps;
    r.currentFraction = p;
    // Needs the previous value below the finish and the present one at or past it, so a car
    // standing beyond the finish does not count it again.
    if (p >= r.finishFraction && q < r.finishFraction)
      car->lapWraps += 1;
    else if (p < r.previousFraction)
      Car_ResetToTrack(car, 3);
  }
  r.previousProgress = r.progress;
}

void RaceProgress_CarCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  const int32_t now = Now();
  if (now & 1) return;
  if (IsRacer(car)) {
    // Runs on every second tick, hence the factor of 1/32 second. Reversing adds distance too, as
    // the speed's sign is dropped.
    car->race.distanceDriven += std::fabs(car->localVelocity[2]) * kDistancePerTick;
    if (SkillsTest())
      SkillsTestStep(car, now);
    else
      RaceStep(car, now);
  } else {
    car->race.progress = car->active ? Race_NodeToLapFraction(car->locator.node) : 0.0f;
  }
}

void RaceProgress_ClearScratch() {
  APP_TRACE_CALL();
  for (RacePositionEntry& e : gScratch) e = RacePositionEntry{-1, -100.0f, 0, 0};
}

float Car_GetLateralOffset(const Car_tObj* car) {
  const SimPathNode* n = AI_Node(car->locator.node);
  if (!n) return 0.0f;
  const Vec3 d{car->position.x - n->position.x, car->position.y - n->position.y, car->position.z - n->position.z};
  // The projection on the node's right vector: positive to the right of the path, negative to the
  // left.
  return Dot(n->right, d);
}

float Car_GetCrossTrackExtent(const Car_tObj* car) { return AI_CrossTrackExtent(car); }

void RaceProgress_UpdateAllCars() {
  APP_TRACE_CALL();
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* car = gCarLists.all[i];
    if (!car || !car->active) continue;
    car->crossTrackExtent = Car_GetCrossTrackExtent(car);
    car->lateralOffset = Car_GetLateralOffset(car);
    AI_UpdateCarLanes(car);
    const SimPathNode* n = AI_Node(car->locator.node);
    if (n) car->ai.trackSpeed = Dot(n->forward, car->velocity);
    if (IsHuman(car)) {
      const float ax = std::fabs(car->velocity.x), az = std::fabs(car->velocity.z);
      car->ai.groundSpeed = ax > az ? ax + 0.25f * az : az + 0.25f * ax;
      const float along = car->ai.trackSpeed;
      // From 3 m/s the motion along the path decides the direction. Below that the sign of the
      // speed says little, so the way the car's body points is used, which also serves a standing
      // car.
      if (std::fabs(along) >= 3.0f)
        car->ai.travelDirection = along > 0.0f ? 1 : -1;
      else if (n)
        car->ai.travelDirection = Dot(CarRow(car->body, 2), n->forward) >= 0.0f ? 1 : -1;
      // The race record follows: the HUD's wrong-way sign and the chase
      // camera compare it with the race's direction.
      car->race.travelDirection = car->ai.travelDirection;
    }
    // Racers have already been counted in their own step; the others get only their progress
    // there.
    if (!IsRacer(car)) RaceProgress_CountLap(car);
  }
  RaceProgress_SortPositions();
  if (gCarLists.computerCount > 0 && gCarLists.humanCount > 0 && gCarLists.humans[0]) {
    // The random sequence follows the first human's driving.
    const int32_t draws = std::clamp(gCarLists.humans[0]->revCutCounter / 16, 0, 64);
    for (int32_t d = 0; d < draws; ++d) GameRandom_Next();
  }
  AI_UpdateRacerChain();
}

void RaceProgress_SortPositions() {
  const int32_t now = Now();
  Car_tObj** order = gCarLists.byPosition[0];
  const int32_t n0 = std::min(gCarLists.byPositionCount[0], int32_t(kCarMaxSetupCars));
  // Taking off the completed laps leaves the position around the track, so the first list orders
  // cars by where they are, whatever lap they are on.
  auto lapFraction = [](const Car_tObj* c) { return c->race.progress - static_cast<float>(c->race.lapsDone); };
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < n0; ++i) {
      // Only a strictly greater value swaps. Equal cars keep their order, and the loop could not
      // end if they were exchanged.
      if (lapFraction(order[i + 1]) > lapFraction(order[i])) {
        std::swap(order[i], order[i + 1]);
        swapped = true;
      }
    }
  }
  for (int32_t i = 0; i < n0; ++i) order[i]->trackOrder = i;

  Car_tObj** race = gCarLists.byPosition[1];
  const int32_t n1 = std::min(gCarLists.byPositionCount[1], int32_t(kCarMaxSetupCars));
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < n1; ++i) {
      if (race[i + 1]->race.progress > race[i]->race.progress) {
        // The pair is noted before the swap, while the lower index is still the car being passed.
        // A car that passes several in one sort keeps the last of them.
        race[i]->overtakeOther = race[i + 1];
        race[i + 1]->overtakeOther = race[i];
        race[i]->overtakeTick = race[i + 1]->overtakeTick = now;
        std::swap(race[i], race[i + 1]);
        swapped = true;
      }
    }
  }
}

void RaceProgress_UpdatePositionTable() {
  APP_TRACE_CALL();
  for (int32_t i = 0; i < gCarLists.racerCount; ++i) gCarLists.racers[i]->race.place = PlaceOf(gCarLists.racers[i]);
  if (gGameSetup.catchupLogic == 0 || gGameSetup.commMode != 1 || gCarLists.humanCount < 2) return;
  Car_tObj* h[2] = {gCarLists.humans[0], gCarLists.humans[1]};
  if (h[0]->race.finishState >= 2 || h[1]->race.finishState >= 2) {
    h[0]->catchUp = h[1]->catchUp = 1.0f;
    return;
  }
  const float lead = std::max(h[0]->race.progress, h[1]->race.progress);
  for (Car_tObj* c : h) {
    const float behind = lead - c->race.progress;
    // Being 0.005 laps behind gives 1.05, and from 0.01 laps on the factor stays at its cap of
    // 1.1. The leader has 1.0.
    c->catchUp = behind > 0.0f ? std::min(1.0f + 10.0f * behind, 1.1f) : 1.0f;
  }
}


void RaceProgress_CheckRaceEnd() {
  APP_TRACE_CALL();
  const int32_t now = Now();
  // Outside skills tests the checkpoint fields carry progress points instead of a trigger number,
  // which is why those tests are excluded. With 500 nodes, 1.5 laps give 500 * 6 * 1.5 = 4500
  // points.
  if (gCarLists.racerCount >= 2 && !SkillsTest() && now % kProgressPointsPeriod == 1) {
    for (int32_t i = 0; i < gCarLists.racerCount; ++i) {
      CarRaceResult& r = gCarLists.racers[i]->race;
      const double laps = std::min(double(r.progress), double(Laps()));
      const double points = std::clamp(double(NodeCount()) * 6.0 * laps, double(INT32_MIN), double(INT32_MAX));
      r.checkpoint = r.checkpointCopy = static_cast<int32_t>(std::lround(points));
    }
  }
  if (gRace.raceOver) return;
  // The humans decide the end; a race without one ends with its racers.
  Car_tObj* const* deciders = gCarLists.humanCount > 0 ? gCarLists.humans : gCarLists.racers;
  const int32_t count = gCarLists.humanCount > 0 ? gCarLists.humanCount : gCarLists.racerCount;
  if (count <= 0 || gGameSetup.feGameType == 3) return;
  // The end does not wait for speech still playing: the speech plays by the
  // sound device's clock, not the race's, and a playback announces nothing,
  // so a race that waited for it would end at a tick its replay cannot repeat.
  for (int32_t i = 0; i < count; ++i) {
    const CarRaceResult& r = deciders[i]->race;
    const int32_t since = now - r.changeTick;
    // Every decider must be finished or out for more than 320 ticks, 5 seconds. If the last one
    // finished at tick 4288, tick 4608 is still too early and 4609 ends the race.
    if (!(r.finishState > 1 && since > kRaceEndDelay)) return;
  }
  Race_SetOver(true);
  RaceProgress_FinishResults(2);
}

void RaceProgress_FinishResults(int32_t mode) {
  APP_TRACE_CALL();
  ++gFinishes;
  const int32_t now = Now();
  int32_t touched = 0;
  for (int32_t i = 0; i < gCarLists.propCount; ++i) touched += gCarLists.props[i]->dynamic ? 1 : 0;
  Car_tObj* first = gCarLists.humanCount > 0 ? gCarLists.humans[0] : nullptr;
  // Moved props are counted for the whole scene and credited to the first human; other cars get no
  // count here.
  if (first) first->race.propsHit = touched;
  if (SkillsTest()) {
    if (first) FinalCopies(first, true);
    KeepRaceRecords();
    return;
  }
  for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
    Car_tObj* h = gCarLists.humans[i];
    CarRaceResult& r = h->race;
    // A human leaving now has left like one that left earlier: its time is
    // estimated too.
    if (mode == 1 && r.finishState == 0 && (gGameSetup.raceType != 2 || h->carNumber == gGameSetup.localCar))
      r.finishState = 1;
    // A player who left a network race has no time: the race went on
    // without it (an estimate read as a time it never drove).
    if (r.finishState == 1)
      r.time = gGameSetup.feGameType == 3 ? 0 : EstimateTime(r.progress, r.startLapFraction, r.finishFraction, r.changeTick);
    FinalCopies(h, true);
    CarDamage_UpdatePartWear(h, 0);
  }
  for (int32_t i = 0; i < gCarLists.opponentCount; ++i) {
    Car_tObj* o = gCarLists.opponents[i];
    CarRaceResult& r = o->race;
    if (r.finishState == 0) {
      // In a knock-out only the leader may be given a finish; every other opponent still racing
      // ends as out, without a time.
      if (Knockout() && PlaceOf(o) != 1) {
        r.finishState = 3;
        r.changeTick = now;
        r.time = 0;
      } else {
        int32_t estimate;
        if (Circuit()) {
          // The time so far over the share of the race done.
          estimate = r.progress < 0.005f ? RoundTicks(double(kRaceUnknownLapTime) * Laps())
                                         : RoundTicks(double(std::max(r.changeTick - kStartTick, 0)) *
                                                      Laps() / double(r.progress));
        } else {
          const float start = first ? first->race.startLapFraction : r.startLapFraction;
          estimate = EstimateTime(r.progress, start, r.finishFraction, r.changeTick);
        }
        r.finishState = 2;
        r.time = estimate;
        // Must precede the final copies, which take the best lap from these slots: an opponent
        // with no first lap time thus gets the estimate there.
        if (r.lapTimes[0] == 0) r.lapTimes[0] = estimate;
      }
    }
    FinalCopies(o, false);
  }
  KeepRaceRecords();
}

const CarRaceResult* RaceProgress_RaceRecord(int32_t carNumber) {
  // Both the -1 of no records and a count of 0 fail the range test. The pointer leads into a
  // shared array that the next recorded run's results overwrite.
  return carNumber >= 0 && carNumber < gRaceRecordCount ? &gRaceRecords[carNumber] : nullptr;
}

void RaceProgress_ForgetRaceRecords() { gRaceRecordCount = -1; }

void RaceProgress_SetSoloNetworkRace(bool solo) { gSoloNetworkRace = solo; }
bool RaceProgress_SoloNetworkRace() { return gSoloNetworkRace; }

std::string RaceProgress_FormatResults(const CarRaceResult* results, int32_t count) {
  count = std::clamp(count, 0, int32_t(kRaceResultSlots));
  int32_t order[kRaceResultSlots];
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  // Cars without a place sort last, and the stable sort keeps them in car order.
  std::stable_sort(order, order + count, [results](int32_t a, int32_t b) {
    const int32_t pa = results[a].finalPlace > 0 ? results[a].finalPlace : INT32_MAX;
    const int32_t pb = results[b].finalPlace > 0 ? results[b].finalPlace : INT32_MAX;
    return pa < pb;
  });
  auto clock = [](int32_t ticks, char* out, size_t size) {
    if (ticks <= 0 || ticks >= kRaceNoBestLap * 64) {
      std::snprintf(out, size, "-");
      return;
    }
    // 5000 ticks become 7812 hundredths, printed as 1:18.12; fractions are cut off, not rounded.
    const int64_t hundredths = int64_t(ticks) * 100 / 64;
    std::snprintf(out, size, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                  static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  };
  static const char* const kStates[] = {"racing", "left", "finished", "out"};
  std::string text = "Place  Car  Driver                State     Time        Best lap    Laps\n";
  for (int32_t k = 0; k < count; ++k) {
    const CarRaceResult& r = results[order[k]];
    char time[32], best[32], line[192], place[16];
    clock(r.finalTime, time, sizeof time);
    // The no-lap marker lies below the formatter's upper limit and would print as a real time, so
    // it is turned into 0 first.
    clock(r.bestLap == kRaceNoBestLap ? 0 : r.bestLap, best, sizeof best);
    if (r.finalPlace > 0)
      std::snprintf(place, sizeof place, "%d", r.finalPlace);
    else
      std::snprintf(place, sizeof place, "-");
    const int32_t s = r.finalFinishState;
    // A racer still on the track when the race ended is placed by an
    // estimated time: it has not finished its laps.
    const bool estimated = s == 2 && r.lapsDone < Laps();
    std::snprintf(line, sizeof line, "%-6s %-4d %-21.21s %-9s %-11s %-11s %d/%d\n", place, order[k],
                  r.driverName[0] ? r.driverName : "-", estimated ? "estimated" : s >= 0 && s <= 3 ? kStates[s] : "?",
                  time, best, r.lapsDone, Laps());
    text += line;
  }
  return text;
}
