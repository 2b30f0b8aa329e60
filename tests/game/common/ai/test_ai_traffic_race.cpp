// A headless race on the two-way stadium loop with COPS on: one human driven
// by a simple steering script, one traffic car and one cop brought into play
// from the track's cop file.  The run is logged and must be identical twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "game/common/ai/ai_cops.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_place.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/car_testrace.h"
#include "tools/lib/cop_writer.h"

namespace {

// Starting values mean "not seen": the minima start huge and spawnMax below zero so the first
// sample replaces them, and a tick of -1 marks an event that never came.
struct Outcome {
  std::string log;
  float spawnMin = 1e9f, spawnMax = -1.0f;  // traffic: along-path distance to its racer at spawns
  float despawnMin = 1e9f;                  // traffic: planar distance just before it left play
  int trafficSpawns = 0, trafficDespawns = 0;
  int copEntered = -1;              // tick
  int offenceTick = -1;
  int chaseTick = -1;
};

// Steers the human toward its lane centre a few nodes ahead, full throttle
// up to 30 m/s.
uint32_t HumanFrame(Car_tObj* h) {
  const SimPath* path = SimPath_Get();
  const int32_t ahead = path->StepNode(h->locator.node, 4, 0);
  const SimPathNode& n = path->nodes[ahead];
  const Vec3 target{n.position.x + n.right.x * 2.0f, n.position.z, n.position.z + n.right.z * 2.0f};
  // Rows 2 and 0 of the body matrix serve as the car's forward and right axes, so the two dot
  // products below give the target's offset in the car's own frame.
  const Vec3 f = CarRow(h->body, 2), r = CarRow(h->body, 0);
  const float dx = target.x - h->position.x, dz = target.z - h->position.z;
  const float side = dx * r.x + dz * r.z, fwd = dx * f.x + dz * f.z;
  // A target 1 m to the side and 10 m ahead gives 0.0997 rad, so steer 12; beyond about 0.53 rad,
  // or with the target behind, the clamp holds it at 63 either way.
  int steer = static_cast<int>(std::lround(std::atan2(side, fwd) * 120.0f));
  steer = steer > 63 ? 63 : (steer < -63 ? -63 : steer);
  const float speed = std::sqrt(h->velocity.x * h->velocity.x + h->velocity.z * h->velocity.z);
  return tools::CarFrame(steer, speed < 30.0f ? 126 : 0, 0);
}

// Plays one race from a fixed seed and set-up, watching the AI missions after each tick. A failed
// start is reported with ADD_FAILURE, because gtest's fatal assertions cannot be used in a
// function that returns a value.
Outcome RunRace(int ticks) {
  Outcome out;
  tools::CarTestRace race("stadium");
  race.ai = true;
  race.SetCars(3);
  gGameSetup.cars[1].carClass = kClassTraffic;
  gGameSetup.cars[2].carClass = kClassCop;
  gGameSetup.cops = 1;
  gGameSetup.randSeed = 4321;
  // Cop places on the road every 20 nodes.
  std::vector<tools::CopFileEntry> entries;
  // Nodes 40, 60 and so on to 280: thirteen places.
  for (int node = 40; node < 300; node += 20) {
    tools::CopFileEntry e;
    e.type = 1;
    e.node = node;
    e.moving = 1;
    entries.push_back(e);
  }
  CopData_SetForTest(tools::CopFileBytes(entries));
  if (!race.Start()) {
    ADD_FAILURE() << "race did not start";
    return out;
  }
  Car_tObj* h = race.car(0);
  Car_tObj* t = race.car(1);
  Car_tObj* c = race.car(2);
  // The casts give null if a slot holds another kind of object, so the check below also proves
  // that each car class got its matching AI.
  AIHigh_Traffic* traffic = dynamic_cast<AIHigh_Traffic*>(AIHigh_Get(1));
  AIHigh_Cop* cop = dynamic_cast<AIHigh_Cop*>(AIHigh_Get(2));
  AIHigh_Human* human = dynamic_cast<AIHigh_Human*>(AIHigh_Get(0));
  if (!traffic || !cop || !human) {
    ADD_FAILURE() << "objects missing";
    return out;
  }
  std::ostringstream log;
  int lastTrafficMission = traffic->mission, lastCopMission = cop->mission;
  float previousDistance = -1.0f;
  for (int i = 0; i < ticks; ++i) {
    // The frame must be set before the tick that uses it; it depends only on the car's state after
    // the previous tick, which keeps the run repeatable.
    h->controlFrame = HumanFrame(h);
    race.Tick();
    const int tick = race.tick();
    const float d = AI_PlanarDistance(t, h);
    if (traffic->mission != lastTrafficMission) {
      log << tick << " traffic " << lastTrafficMission << "->" << traffic->mission << " d=" << std::lround(d)
          << " node=" << t->locator.node << "\n";
      if (lastTrafficMission == 1 && traffic->mission == 2) {
        ++out.trafficSpawns;
        // The path distance is signed by who is ahead, so its size is taken; the racer may meet
        // traffic from either side.
        const float p = std::fabs(AI_PathDistance(t, h));
        out.spawnMin = std::min(out.spawnMin, p);
        out.spawnMax = std::max(out.spawnMax, p);
      }
      if (traffic->mission == 1 && lastTrafficMission >= 2) {
        ++out.trafficDespawns;
        // The distance from the tick before is used, since by now the car has already left play
        // and its position may no longer tell where it was.
        out.despawnMin = std::min(out.despawnMin, previousDistance);
        log << "  left play at d=" << std::lround(previousDistance) << "\n";
      }
      lastTrafficMission = traffic->mission;
    }
    previousDistance = d;
    if (cop->mission != lastCopMission) {
      log << tick << " cop " << lastCopMission << "->" << cop->mission << " node=" << c->locator.node << "\n";
      // Only the first entry and the first chase are kept; later mission changes still go to the
      // log.
      if (lastCopMission == 1 && cop->mission >= 2 && out.copEntered < 0) out.copEntered = tick;
      if (cop->mission == 4 && out.chaseTick < 0) out.chaseTick = tick;
      lastCopMission = cop->mission;
    }
    if (human->offence != 0 && out.offenceTick < 0) {
      out.offenceTick = tick;
      log << tick << " offence " << human->offence << "\n";
    }
  }
  // Final positions catch a drift between runs that changed no mission, to the stream's default
  // six digits.
  log << "end h=" << h->position.x << "," << h->position.z << " t=" << t->position.x << "," << t->position.z
      << " c=" << c->position.x << "," << c->position.z << "\n";
  out.log = log.str();
  CopData_Free();
  return out;
}

// Each run lasts 3840 ticks, a minute at 64 ticks a second. The counts are checked as well as the
// distances, because the starting values of spawnMin, spawnMax and despawnMin would pass their
// limits with no event at all.
TEST(TrafficRace, TrafficCopAndOffenceOnTheTwoWayLoopTwiceAlike) {
  const Outcome a = RunRace(64 * 60);
  const Outcome b = RunRace(64 * 60);
  EXPECT_EQ(a.log, b.log);
  EXPECT_GE(a.trafficSpawns, 1) << a.log;
  EXPECT_GE(a.spawnMin, 360.0f) << a.log;
  EXPECT_LE(a.spawnMax, 390.0f) << a.log;
  EXPECT_GE(a.trafficDespawns, 1) << a.log;
  EXPECT_GT(a.despawnMin, 400.0f) << a.log;
  EXPECT_GE(a.copEntered, 0) << a.log;
  // The starting -1 fails here too, so this asks both that an offence happened and that none came
  // in the first 512 ticks, eight seconds.
  EXPECT_GE(a.offenceTick, 512) << a.log;
  EXPECT_GE(a.chaseTick, 0) << a.log;
}

}  // namespace
