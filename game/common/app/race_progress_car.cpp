/*
 * Gives the nearest racer's distance, a car's progress in laps and the start values of its race
 * record. Progress is worked out afresh from the path and the wrap counters at each call. The two
 * callbacks have empty bodies, so running them changes nothing.
 */
#include "game/common/app/race_progress_car.h"

#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"

void Car_UpdateRacerDistance(Car_tObj* car) {
  if (car->kind & kCarRacer) {
    car->racerDistance = 0.0f;
    return;
  }
  float best = 1000.0f;
  for (int32_t i = 0; i < gCarLists.racerCount; ++i) {
    const Car_tObj* r = gCarLists.racers[i];
    if (!r || r == car) continue;
    float dx = std::fabs(r->position.x - car->position.x), dz = std::fabs(r->position.z - car->position.z);
    // Larger axis plus a quarter of the smaller: 12 and 4 metres give 13.
    float d = dx > dz ? dx + 0.25f * dz : dz + 0.25f * dx;
    if (d < best) best = d;
  }
  car->racerDistance = best;
}

void RaceProgress_CarCallback(void*) {}

void RaceProgress_ResetCar(Car_tObj* car) {
  CarRaceRecord& r = car->race;
  r.finishState = 0;
  r.startNode = 0;
  r.startLapFraction = 0.0f;
  r.finishFraction = 0.0f;
  r.startedAtScene = 0;
  r.lastNode = 0;
}

float RaceProgress_CarProgress(const Car_tObj* car) {
  // STAND-IN: wraps + the node's lap fraction within its section.
  float fraction = 0.0f;
  const SimPath* path = SimPath_Get();
  const int32_t node = car->locator.node;
  if (path && node >= 0 && node < path->nodeCount) {
    float start = 0.0f, end = 1.0f;
    int32_t count = 1, first = 0;
    path->GetSectionInfo(node, &start, &end, &count, &first);
    // The count is checked before dividing; a section without nodes, or a node outside the path,
    // leaves the fraction at 0 and only whole wraps count.
    if (count > 0) fraction = start + (end - start) * static_cast<float>(node - first) / static_cast<float>(count);
  }
  return static_cast<float>(car->lapWraps - car->lapWrapsCancelled) + fraction;
}

void Replay_CarCallback(void*) {}
