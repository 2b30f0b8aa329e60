// STAND-IN lane choice and event memory; see ai_lane.h.
#include "game/common/ai/ai_lane.h"

#include "game/common/ai/ai_track.h"
#include "game/common/sim/car.h"

void AIEventMemory_Init(AIEventMemory* m, int32_t scriptSet) {
  *m = AIEventMemory{};
  m->scriptSet = scriptSet;
}

void AIEventMemory_Clear(AIEventMemory* m) {
  const int32_t set = m->scriptSet;
  *m = AIEventMemory{};
  m->scriptSet = set;
}

void AIEventMemory_Age(AIEventMemory* m, int32_t steps) { m->age += steps; }

void AILane_ResetScores(Car_tObj*) {}
void AILane_ScoreEvents(Car_tObj*) {}

void AILane_Choose(Car_tObj* car) { car->ai.lane = AI_LaneAtOffset(car->locator.node, car->ai.targetOffset); }

void AILane_ClearRaceState() {}
