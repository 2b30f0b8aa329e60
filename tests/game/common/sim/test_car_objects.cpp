// Car objects: registration of kinds and lists by .CLASS, set-up checks, the
// callback slots and their order in the lists, grid places, the reset and
// stuck rules, sound events.
#include <gtest/gtest.h>

#include "game/common/world/track_spec.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "game/common/ai/ai_car.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/wtree.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"
#include "tools/lib/scene_writer.h"

using csim::Row;
using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

bool InList(Car_tObj* const* list, int count, const Car_tObj* car) {
  for (int i = 0; i < count; ++i)
    if (list[i] == car) return true;
  return false;
}

}  // namespace

TEST(CarObjects, KindsAndListsFollowTheClassBits) {
  tools::CarTestRace race;
  ASSERT_TRUE(race.ready);
  struct Row {
    int32_t cls;
    int32_t kind;
  };
  const Row rows[] = {
      {1, kCarHuman | kCarRacer | kCarPerpetrator},
      {2, kCarComputer | kCarOpponent | kCarRacer},
      {2 | 8, kCarComputer | kCarOpponent | kCarRacer | kCarCop},
      {4, kCarComputer | kCarTraffic},
      {16, kCarComputer | kCarCop | kCarSuperCop},
      {1 | 64, kCarHuman | kCarRacer | kCarPerpetrator | kCarHumanCop},
  };
  race.SetCars(6);
  for (int i = 0; i < 6; ++i) gGameSetup.cars[i].carClass = rows[i].cls;
  gGameSetup.numSmackables = 3;
  ASSERT_TRUE(race.Start(false)) << testing_support::errors().size() << (testing_support::errors().empty() ? "" : testing_support::errors().back());
  ASSERT_EQ(Car_Count(), 9);
  for (int i = 0; i < 6; ++i) {
    Car_tObj* c = race.car(i);
    EXPECT_EQ(c->kind, rows[i].kind) << "car " << i;
    EXPECT_EQ(c->carNumber, i);
    EXPECT_STREQ(c->modelCode, "CV10");
  }
  const CarLists& L = gCarLists;
  EXPECT_EQ(L.allCount, 6);
  EXPECT_EQ(L.humanCount, 2);
  EXPECT_EQ(race.car(5)->humanIndex, 1);
  EXPECT_EQ(race.car(1)->humanIndex, -1);
  EXPECT_EQ(L.racerCount, 4);
  EXPECT_EQ(L.opponentCount, 2);
  EXPECT_EQ(L.copCount, 2);
  EXPECT_EQ(L.trafficCount, 1);
  EXPECT_EQ(L.computerCount, 4);
  EXPECT_EQ(L.perpetratorCount, 2);  // humans; opponents only with COPS
  EXPECT_TRUE(InList(L.cops, L.copCount, race.car(2)));
  EXPECT_TRUE(InList(L.opponents, L.opponentCount, race.car(2)));
  // Prop vehicles come after the cars and are in no racer, human or
  // position list.
  EXPECT_EQ(L.propCount, 3);
  for (int k = 0; k < 3; ++k) {
    Car_tObj* p = race.car(6 + k);
    EXPECT_EQ(p->carNumber, 6 + k);
    EXPECT_EQ(p->kind, kCarProp);
    EXPECT_FALSE(InList(L.racers, L.racerCount, p));
    EXPECT_FALSE(InList(L.all, L.allCount, p));
    EXPECT_FALSE(InList(L.byPosition[0], L.byPositionCount[0], p));
    EXPECT_EQ(p->specs, nullptr);
    EXPECT_EQ(p->model, nullptr);
  }
}

TEST(CarObjects, OpponentsArePerpetratorsWithCops) {
  tools::CarTestRace race;
  race.SetCars(2);
  gGameSetup.cops = 1;
  ASSERT_TRUE(race.Start(false));
  EXPECT_TRUE(race.car(1)->kind & kCarPerpetrator);
  EXPECT_EQ(gCarLists.perpetratorCount, 2);
}

TEST(CarObjects, SetUpOutOfRangeIsRefused) {
  tools::CarTestRace race;
  struct Case {
    int numCars, numProps, localCar;
    const char* message;
  } cases[] = {
      {10, 0, 0, "do not fit"},
      {-1, 0, 0, "do not fit"},
      {2, -1, 0, "do not fit"},
      {9, 120, 0, "do not fit"},
      {2, 0, 2, "LOCAL_CAR 2"},
      {2, 0, -1, "LOCAL_CAR -1"},
  };
  for (const Case& c : cases) {
    race.SetCars(2);
    gGameSetup.numCars = c.numCars;
    gGameSetup.numSmackables = c.numProps;
    gGameSetup.localCar = c.localCar;
    clear_errors();
    EXPECT_FALSE(race.Start(false)) << c.message;
    EXPECT_TRUE(error_contains(c.message)) << c.message;
    EXPECT_EQ(Car_Count(), 0);
    EXPECT_EQ(race.sc32->count, 0);
  }
  // A model number outside the table gives "BAD!" with a report; .TYPE
  // counts from 0 as the setup text writes it.
  race.SetCars(2);
  gGameSetup.cars[0].type = 52;
  gGameSetup.cars[1].type = 51;
  clear_errors();
  ASSERT_TRUE(race.Start(false));
  EXPECT_STREQ(race.car(0)->modelCode, "BAD!");
  EXPECT_TRUE(error_contains("model number 52"));
  EXPECT_STRNE(race.car(1)->modelCode, "BAD!");
  // A missing spec falls back to the default spec; a missing model fails.
  Car_DestroyAll(race.sc32, race.sc64);
  race.SetCars(1);
  strcpy(gGameSetup.cars[0].specName, "nosuchcar");
  ASSERT_TRUE(race.Start(false));
  race.SetCars(1);
  strcpy(gGameSetup.cars[0].fileName, "nosuch.crp");
  clear_errors();
  EXPECT_FALSE(race.Start(false));
  EXPECT_TRUE(error_contains("cannot open"));
  EXPECT_EQ(race.sc32->count, 0);
}

TEST(CarObjects, SlotsAndTheirOrderInTheLists) {
  tools::CarTestRace race;
  race.SetCars(2);  // car 0 human, car 1 opponent
  gGameSetup.numSmackables = 1;
  ASSERT_TRUE(race.Start(false));
  Car_tObj* h = race.car(0);
  Car_tObj* ai = race.car(1);
  Car_tObj* prop = race.car(2);
  EXPECT_EQ(h->callbacks[kSlotTrackPosition], &Car_UpdateTrackPosition);
  EXPECT_EQ(h->callbacks[kSlotReplay], &Replay_CarCallback);
  EXPECT_EQ(h->callbacks[kSlotControls], &CarSim_ControlsCallback);
  EXPECT_EQ(h->callbacks[kSlotDrive], &CarSim_DriveCallback);
  EXPECT_EQ(h->callbacks[kSlotIntegratePosition], &CarSim_IntegratePosition);
  EXPECT_EQ(ai->callbacks[kSlotTrackPosition], &AI_DriveCallback);
  EXPECT_EQ(ai->callbacks[kSlotReplay], nullptr);
  EXPECT_EQ(ai->callbacks[kSlotControls], &AI_EmptyCallback);
  EXPECT_EQ(ai->callbacks[kSlotDrive], &AI_DriveCallback);
  EXPECT_EQ(prop->callbacks[kSlotControls], nullptr);
  EXPECT_EQ(prop->callbacks[kSlotDrive], &CarSim_RestCallback);
  EXPECT_EQ(prop->callbacks[kSlotTrackPosition], &Car_UpdateTrackPosition);
  for (Car_tObj* c : {h, ai, prop}) {
    EXPECT_EQ(c->callbacks[kSlotRaceProgress], &RaceProgress_CarCallback);
    EXPECT_EQ(c->callbacks[kSlotGround], &CarSim_GroundCallback);
    EXPECT_EQ(c->callbacks[kSlotIntegrateOrientation], &CarSim_IntegrateOrientation);
    EXPECT_EQ(c->callbacks[kSlotCollision], &CarSim_CollisionCallback);
    EXPECT_EQ(c->callbacks[kSlotHousekeeping], &Car_HousekeepingCallback);
  }

  // "Sc32": per priority, cars in creation order; a car's slot 4 before its
  // slot 5.  The empty slot 2 of the prop vehicle is listed all the same.
  struct E {
    Car_tObj* car;
    int slot;
  };
  const std::vector<E> want32 = {{h, 0}, {ai, 0}, {prop, 0}, {h, 2}, {ai, 2}, {prop, 2}, {h, 4},
                                 {h, 5}, {ai, 4}, {ai, 5},   {prop, 4}, {prop, 5}, {h, 8}, {ai, 8},
                                 {prop, 8}, {h, 9}, {ai, 9}, {prop, 9}};
  ASSERT_EQ(race.sc32->count, static_cast<int>(want32.size()));
  for (size_t i = 0; i < want32.size(); ++i) {
    const CallbackEntry& e = race.sc32->entries[i];
    EXPECT_EQ(e.argument, want32[i].car) << i;
    EXPECT_EQ(e.function, want32[i].car->callbacks[want32[i].slot]) << i;
  }
  const std::vector<E> want64 = {{h, 3}, {ai, 3}, {prop, 3}, {h, 6}, {h, 7},
                                 {ai, 6}, {ai, 7}, {prop, 6}, {prop, 7}};
  ASSERT_EQ(race.sc64->count, static_cast<int>(want64.size()));
  for (size_t i = 0; i < want64.size(); ++i) {
    EXPECT_EQ(race.sc64->entries[i].argument, want64[i].car) << i;
    EXPECT_EQ(race.sc64->entries[i].function, want64[i].car->callbacks[want64[i].slot]) << i;
  }
  // Destroying the cars removes every entry, the race's own stay.
  CallbackList_Add(race.sc64, &AI_EmptyCallback, nullptr, 100);
  Car_DestroyAll(race.sc32, race.sc64);
  EXPECT_EQ(race.sc32->count, 0);
  ASSERT_EQ(race.sc64->count, 1);
  EXPECT_EQ(race.sc64->entries[0].priority, 100);
}

TEST(CarObjects, CatchUpHumansIntegrateScaled) {
  tools::CarTestRace race;
  race.SetCars(2);
  gGameSetup.catchupLogic = 1;
  gGameSetup.commMode = 1;
  ASSERT_TRUE(race.Start(false));
  EXPECT_EQ(race.car(0)->callbacks[kSlotIntegratePosition], &CarSim_IntegratePositionScaled);
  EXPECT_EQ(race.car(1)->callbacks[kSlotIntegratePosition], &CarSim_IntegratePosition);
}

TEST(CarObjects, GridPlaces) {
  tools::CarTestRace race;
  race.SetCars(6);
  ASSERT_TRUE(race.Start(false));
  ASSERT_EQ(gCarLists.racerCount, 6);
  int node;
  Vec3 off;
  Car_GetGridPosition(race.car(0), 1, &node, &off);
  EXPECT_EQ(node, 1 + 19);
  EXPECT_EQ(off.y, 0.5f);
  const float side0 = off.x;
  Car_GetGridPosition(race.car(5), 1, &node, &off);
  EXPECT_EQ(node, 1 + 4);
  Car_GetGridPosition(race.car(1), 1, &node, &off);
  EXPECT_EQ(node, 1 + 16);
  EXPECT_EQ(off.x, -side0);  // positions 0 and 1 on opposite sides
  EXPECT_EQ(std::fabs(side0), 2.0f);  // the middle of a 4 m lane
  // The cars stand there, on the ground, facing the race direction.
  for (int i = 0; i < 6; ++i) {
    Car_tObj* c = race.car(i);
    EXPECT_NEAR(c->clearance, 0.0f, 1e-4) << i;
    EXPECT_GT(c->body.m[8], 0.99f) << i;  // the first straight runs along +z
  }
  EXPECT_NEAR(race.car(0)->position.z, SimPath_Get()->nodes[20].position.z, 0.01f);

  // Reversed on a circuit: the base counts backwards from node 0 and the
  // cars step backwards.
  gGameSetup.reverse = 1;
  race.car(0)->race.travelDirection = race.car(0)->race.wantedDirection = -1;
  Car_GetGridPosition(race.car(0), 1, &node, &off);
  EXPECT_EQ(node, SimPath_Get()->nodeCount - 1 - 19);
  // With one or two racers the cars start a node from the base.
  race.SetCars(2);
  ASSERT_TRUE(race.Start(false));
  Car_GetGridPosition(race.car(1), 1, &node, &off);
  EXPECT_EQ(node, 2);
}

TEST(CarObjects, ResetRequestRules) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  const float startZ = c->position.z;
  // Off its lane: a reset puts it back on the path centre (x = 100 on the
  // first straight).
  auto moveAway = [&] { c->position.x = 103.0f; };
  auto wasReset = [&] { return std::fabs(c->position.x - 100.0f) < 0.01f; };
  moveAway();
  c->controlFrame = tools::CarFrame(0, 0, 0, 5);
  race.Ticks(768 - race.tick());  // the last step before tick 768 is ignored
  EXPECT_FALSE(wasReset());
  race.Ticks(4);
  EXPECT_TRUE(wasReset());
  EXPECT_NEAR(c->position.z, startZ, 6.1f);
  EXPECT_GE(c->resetCooldown, 158);
  // Further requests within 160 ticks do nothing.
  moveAway();
  race.Ticks(2 * 150);
  EXPECT_FALSE(wasReset());
  race.Ticks(2 * 12);  // cool-down over
  EXPECT_TRUE(wasReset());
  // At 27.6 m/s or faster the request is ignored.
  c->controlFrame = tools::CarFrame(0, 0, 0);
  race.Ticks(2 * 170);
  EXPECT_EQ(c->resetCooldown, 0);
  moveAway();
  c->actionCode = 5;
  c->velocity = Vec3{0, 0, 28.0f};
  c->planarSpeed = 28.0f;
  Car_HousekeepingCallback(c);
  EXPECT_FALSE(wasReset());
  c->planarSpeed = 27.0f;
  Car_HousekeepingCallback(c);
  EXPECT_TRUE(wasReset());
}

TEST(CarObjects, StuckCarIsResetAfter321Steps) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  c->position.x = 103.0f;
  c->stuckTimer = 1;
  int steps = 0;
  while (c->stuckTimer != 0 && steps < 400) {
    Car_HousekeepingCallback(c);
    ++steps;
  }
  EXPECT_EQ(steps, 321);
  EXPECT_NEAR(c->position.x, 100.0f, 0.01f);
  // Moving, the timer does not count.
  c->stuckTimer = 5;
  c->localVelocity[2] = 3.0f;
  Car_HousekeepingCallback(c);
  EXPECT_EQ(c->stuckTimer, 5);
  // While it runs, a reset for another reason does nothing.
  c->position.x = 103.0f;
  Car_ResetToTrack(c, 2);
  EXPECT_EQ(c->position.x, 103.0f);
}

TEST(CarObjects, OverturnedCarIsPutBackOnItsWheels) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  // Roll the car onto its roof.
  for (int i = 3; i < 6; ++i) c->body.m[i] = -c->body.m[i];
  for (int i = 0; i < 3; ++i) c->body.m[i] = -c->body.m[i];
  c->position.y += 1.5f;
  int ticks = 0;
  while (ticks < 64 * 10 && c->body.m[4] < 0.9f) {
    race.Tick();
    ++ticks;
  }
  EXPECT_GT(c->body.m[4], 0.99f);
  EXPECT_GT(ticks, 2 * 192 - 40);  // the overturn timer ran out first
  EXPECT_LT(ticks, 2 * 192 + 120);
  race.Ticks(128);
  EXPECT_NEAR(c->clearance, 0.0f, 0.01f);
  EXPECT_EQ(c->overturnTimer, 0);
}

TEST(CarObjects, PlacingClampsTheNodeAndResetsEndOnATrackWithoutSurface) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  const SimPath* path = SimPath_Get();
  const int last = path->nodeCount - 1;
  for (int node : {-5, 0, last + 1, 100000}) {
    Car_PlaceOnPath(c, node, Vec3{0, 0.5f, 0}, 1);
    const int want = node < 1 ? 1 : last;
    EXPECT_NEAR(c->position.x, path->nodes[want].position.x, 0.01f) << node;
    EXPECT_NEAR(c->position.z, path->nodes[want].position.z, 0.01f) << node;
  }
  // Without a collision tree no node has a surface: the search for a free
  // node stops after one lap and the car is placed all the same.
  WorldCollision_SetTree(nullptr);
  c->position.x = 103.0f;
  Car_ResetToTrack(c, 2);
  EXPECT_LT(std::fabs(c->position.x - 103.0f), 200.0f);
  EXPECT_TRUE(std::isfinite(c->position.y));
}

TEST(CarObjects, PlacingTurnsTheHeadlightsOnOnlyOnANightTrack) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  for (int16_t night : {0, 1, 0}) {
    TrackSpec_Current().SetNight(night);
    c->lightFlags = 0x1C;  // signals and high beams from the run before
    Car_PlaceForStart(c, 0);
    EXPECT_EQ(c->lightFlags, night ? 0x03 : 0x00) << night;
  }
  TrackSpec_Reset();
}

TEST(CarObjects, HeavyWorldImpactsAboveOneHundred) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  for (float strength : {90.0f, 120.0f}) {
    c->heavyImpactFlag = 0;
    c->overturnTimer = 0;
    c->impact.strength = strength;
    c->impact.other = nullptr;
    c->impact.kind = 0x40008;
    c->soundEventCount = 0;
    Car_HousekeepingCallback(c);
    EXPECT_EQ(c->heavyImpactFlag, strength > 100.0f ? 1 : 0) << strength;
    EXPECT_EQ(c->impact.strength, 0.0f);
    ASSERT_GE(c->soundEventCount, 1);
    EXPECT_EQ(c->soundEvents[0].type, 1);
    EXPECT_FLOAT_EQ(c->soundEvents[0].strength, strength * 0.125f);
    EXPECT_EQ(c->lastImpactStrength, strength);
  }
}

TEST(CarObjects, SoundEventsAreCappedAtSeven) {
  Car_tObj car{};
  for (int i = 0; i < 8; ++i) Car_AddSoundEvent(&car, 1, -1, 0, i, 1.0f, 0);
  EXPECT_EQ(car.soundEventCount, 7);
  EXPECT_EQ(car.soundEvents[6].sample, 6);
}

namespace {

// A start gate across the road at a node, its local +x (the facing axis)
// turned by `turn` from the path's forward direction about the vertical.
CTriggerElem StartGateAt(const SimPathNode& n, const Vec3& shift, float turn) {
  CTriggerElem t;
  t.kind = kTriggerStart;
  const Vec3 f = n.forward * std::cos(turn) + n.right * std::sin(turn);
  const Vec3 side = Cross(f, n.up);
  const float rot[9] = {f.x, f.y, f.z, n.up.x, n.up.y, n.up.z, side.x, side.y, side.z};
  t.SetPosition(n.position.x + shift.x, n.position.y + shift.y, n.position.z + shift.z);
  t.SetRotation(rot);
  return t;
}

}  // namespace

// The scene's start gate: the grid counts from its node, and a skills test
// (RACE_TYPE 4) puts the car on the gate itself, turned as the gate is.
TEST(CarObjects, StartPlacesComeFromTheScenesStartGate) {
  tools::CarTestRace race;
  race.SetCars(6);
  ASSERT_TRUE(race.Start(false));
  const SimPath* path = SimPath_Get();
  const SimPathNode& at = path->nodes[30];
  tools::SceneWriter scene;
  scene.Add(StartGateAt(at, at.right * 2.0f, 0.25f * 3.14159265f));
  ASSERT_TRUE(Scene_LoadText(scene.Text(), 0, "gate.scn"));
  Scene_BuildPlacementTriggers();

  Car_PlaceAllForStart();
  EXPECT_EQ(race.car(0)->race.startNode, 30 + 19);  // ((6 - 0) x 3 + 1) from the gate's node
  EXPECT_EQ(race.car(5)->race.startNode, 30 + 4);
  EXPECT_EQ(race.car(0)->race.startedAtScene, 0);
  EXPECT_GT(Dot(Row(race.car(0)->body, 2), at.forward), 0.99f);  // the grid faces the race direction

  gGameSetup.raceType = 4;
  Car_PlaceAllForStart();
  Car_tObj* c = race.car(0);
  const CTriggerElem* gate = Scene_FindTriggerByKind(kTriggerStart);
  ASSERT_NE(gate, nullptr);
  EXPECT_NEAR(c->position.x, gate->Position().x, 0.01f);
  EXPECT_NEAR(c->position.z, gate->Position().z, 0.01f);
  EXPECT_NEAR(c->clearance, 0.0f, 1e-3f);  // standing on the road
  EXPECT_GT(Dot(Row(c->body, 2), Row(gate->Rotation(), 0)), 0.999f);  // facing the gate's way
  EXPECT_GT(Row(c->body, 1).y, 0.999f);
  EXPECT_EQ(c->race.startedAtScene, 1);
  EXPECT_EQ(c->race.startNode, c->locator.node);
  EXPECT_NEAR(static_cast<float>(c->locator.node), 30.0f, 1.0f);

  // Without a start gate a skills test has no place of its own: the grid.
  Scene_Unload();
  Car_PlaceAllForStart();
  EXPECT_EQ(race.car(0)->race.startNode, 1 + 19);
  EXPECT_EQ(race.car(0)->race.startedAtScene, 0);
}

// Tyre squeal near a rival while upright, the roof scrape on its side or
// roof; each sound stops with its own event.
TEST(CarObjects, TyreSquealAndRoofScrapeEvents) {
  tools::CarTestRace race;
  race.SetCars(1);
  ASSERT_TRUE(race.Start(true));
  Car_tObj* c = race.car(0);
  c->specs->tyreClass = 1;  // bank 2
  c->surfaceType = 3;       // sample 12
  auto housekeep = [&] {
    c->soundEventCount = 0;
    c->asleep = 0;
    Car_HousekeepingCallback(c);
  };
  auto event = [&](int i) { return c->soundEvents[i]; };
  c->upDotNormal = 1.0f;
  c->clearance = 0.0f;
  c->racerDistance = 10.0f;
  const float skids[4] = {0.25f, 0.5f, 4.0f, 7.0f};
  for (int i = 0; i < 4; ++i) c->wheels[i].skid = skids[i];
  housekeep();
  ASSERT_EQ(c->soundEventCount, 2);
  EXPECT_EQ(event(0).type, 2);
  EXPECT_EQ(event(0).bank, 2);
  EXPECT_EQ(event(0).sample, 12);
  EXPECT_FLOAT_EQ(event(0).strength, 0.75f);
  EXPECT_EQ(event(0).flags, 18);
  EXPECT_EQ(event(1).type, 4);
  EXPECT_FLOAT_EQ(event(1).strength, 5.0f);  // rear 11 clamped to 10, halved
  EXPECT_EQ(event(1).flags, 20);
  housekeep();  // still sliding: the squeal goes on
  EXPECT_EQ(c->soundEventCount, 2);
  // The nearest racer 60 m away silences the tyres: both squeals stop.
  c->racerDistance = 60.0f;
  housekeep();
  ASSERT_EQ(c->soundEventCount, 2);
  EXPECT_EQ(event(0).type, 3);
  EXPECT_EQ(event(1).type, 5);
  housekeep();
  EXPECT_EQ(c->soundEventCount, 0);
  // On its roof and moving: the scrape, its strength a quarter of the speed
  // lowered by up to a third.
  c->upDotNormal = -1.0f;
  c->planarSpeed = 8.0f;
  housekeep();
  ASSERT_EQ(c->soundEventCount, 1);
  EXPECT_EQ(event(0).type, 4);
  EXPECT_EQ(event(0).bank, 0);
  EXPECT_EQ(event(0).flags, 20);
  EXPECT_LE(event(0).strength, 2.0f);
  EXPECT_GE(event(0).strength, 2.0f * 2.0f / 3.0f);
  // Stopped on its roof: the scrape ends; back on its wheels nothing more.
  c->planarSpeed = 0.0f;
  housekeep();
  ASSERT_EQ(c->soundEventCount, 1);
  EXPECT_EQ(event(0).type, 5);
  c->planarSpeed = 8.0f;
  housekeep();  // scraping again
  c->upDotNormal = 1.0f;
  housekeep();  // upright: the running scrape stops first
  ASSERT_GE(c->soundEventCount, 1);
  EXPECT_EQ(event(0).type, 5);
}
