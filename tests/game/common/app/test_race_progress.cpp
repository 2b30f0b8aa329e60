// Race progress on a path of 100 nodes in one section (node n has the lap
// fraction n / 100): lap counting, finishes, the race end, the estimates of
// unfinished racers, knock-outs and the order of the cars.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/race_progress.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/scene_writer.h"

namespace {

constexpr int kNodes = 100;

class RaceProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSetup_ClearBlock();
    gGameSetup.numLaps = 3;
    gGameSetup.localCar = 0;
    Race_SetOver(false);
    AudioSpeech_State() = AudioSpeechState{};
    gCarLists = CarLists{};
    std::vector<SimPathNode> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      nodes[size_t(i)].position = Vec3{0.0f, 0.0f, 6.0f * float(i)};
      nodes[size_t(i)].forward = Vec3{0, 0, 1};
      nodes[size_t(i)].right = Vec3{1, 0, 0};
      nodes[size_t(i)].up = Vec3{0, 1, 0};
    }
    ASSERT_TRUE(SimPath_Create()->Build(nodes, {}));
    RaceProgress_ClearScratch();
  }
  void TearDown() override {
    gCarLists = CarLists{};
    Scene_Unload();
    SimPath_Destroy();
    Race_SetOver(false);
    AudioSpeech_State() = AudioSpeechState{};
    CarSim_SetRaceTick(0);
  }

  // A racer (human or computer) placed on a node for the start.
  Car_tObj* AddRacer(bool human, int node) {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->carNumber = static_cast<int32_t>(cars_.size()) - 1;
    c->setup = &gGameSetup.cars[c->carNumber];
    c->active = 1;
    c->kind = kCarRacer | (human ? kCarHuman : kCarComputer | kCarOpponent);
    c->humanIndex = human ? gCarLists.humanCount : -1;
    gCarLists.all[gCarLists.allCount++] = c;
    gCarLists.racers[gCarLists.racerCount++] = c;
    gCarLists.byPosition[0][gCarLists.byPositionCount[0]++] = c;
    gCarLists.byPosition[1][gCarLists.byPositionCount[1]++] = c;
    if (human)
      gCarLists.humans[gCarLists.humanCount++] = c;
    else
      gCarLists.opponents[gCarLists.opponentCount++] = c;
    RaceProgress_ResetCar(c);
    c->locator.node = static_cast<int16_t>(node);
    RaceProgress_StartAt(c, node);
    return c;
  }

  // The car on a node at an even tick: its progress step.
  static void At(Car_tObj* c, int node, int32_t tick) {
    c->locator.node = static_cast<int16_t>(node);
    CarSim_SetRaceTick(tick);
    RaceProgress_CarCallback(c);
  }

  // Drives forward from the car's node to `to` (wrapping), one node per even
  // tick from `tick`; returns the tick after the last step.
  static int32_t DriveTo(Car_tObj* c, int to, int32_t tick, int laps = 0) {
    int node = c->locator.node;
    int steps = ((to - node) % kNodes + kNodes) % kNodes + laps * kNodes;
    for (int s = 0; s < steps; ++s, tick += 2) {
      node = (node + 1) % kNodes;
      At(c, node, tick);
    }
    return tick;
  }

  // One odd tick of the race's end detection and position table.
  static void OddTick(int32_t tick) {
    CarSim_SetRaceTick(tick);
    RaceProgress_CheckRaceEnd();
    RaceProgress_UpdatePositionTable();
  }

  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

TEST_F(RaceProgressTest, LapFractionsOfNodesForwardAndReversed) {
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(0), 0.0f);
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(25), 0.25f);
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(kNodes), 0.0f);  // no such node
  gGameSetup.reverse = 1;
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(25), 0.75f);
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(0), 0.0f);  // 1 on a circuit is the line: 0
  gGameSetup.linearTrack = 1;
  EXPECT_FLOAT_EQ(Race_NodeToLapFraction(0), 1.0f);
}

TEST_F(RaceProgressTest, LapsCountedOnACircuit) {
  // Node paths from the start node 2; each row ends with the laps done.
  struct Case {
    const char* what;
    std::vector<int> nodes;
    int laps;
    int cancelled;
  } cases[] = {
      {"forwards over the line once", {50, 98, 99, 0, 1, 5}, 1, 0},
      {"backwards over the line and forwards again", {1, 0, 99, 98, 99, 0, 1, 2}, 0, 0},
      {"backwards over the line, then a whole lap forwards", {1, 0, 99, 50, 98, 99, 0, 3}, 0, 0},
      {"backwards over it once and no more", {1, 0, 99, 97}, 0, 1},
      {"twice round", {50, 99, 0, 50, 99, 0, 1}, 2, 0},
      {"wanders about in the first half of the lap", {10, 3, 30, 5, 40}, 0, 0},
  };
  for (const Case& k : cases) {
    cars_.clear();
    gCarLists = CarLists{};
    Car_tObj* c = AddRacer(true, 2);
    int32_t tick = 448;
    for (int n : k.nodes) At(c, n, tick += 2);
    EXPECT_EQ(c->race.lapsDone, k.laps) << k.what;
    EXPECT_EQ(c->lapWrapsCancelled, k.cancelled) << k.what;
    EXPECT_FLOAT_EQ(c->race.progress, float(k.laps - k.cancelled) + Race_NodeToLapFraction(k.nodes.back()))
        << k.what;
  }
}

TEST_F(RaceProgressTest, LapsCountedOnALinearTrack) {
  gGameSetup.linearTrack = 1;
  gGameSetup.numLaps = 1;
  Car_tObj* c = AddRacer(true, 10);
  EXPECT_FLOAT_EQ(c->race.startLapFraction, 0.10f);
  EXPECT_FLOAT_EQ(c->race.finishFraction, 0.99f);  // the path's far end
  EXPECT_FLOAT_EQ(c->race.previousFraction, 0.095f);
  int32_t tick = DriveTo(c, 98, 448);
  EXPECT_EQ(c->race.lapsDone, 0);
  At(c, 99, tick);
  EXPECT_EQ(c->race.lapsDone, 1);
  EXPECT_EQ(c->race.finishState, 2);
  EXPECT_FLOAT_EQ(c->race.progress, 0.99f);  // a linear finish keeps the fraction
}

TEST_F(RaceProgressTest, LapTimesAndTheFinish) {
  Car_tObj* c = AddRacer(true, 2);
  // Laps finish at ticks 1896, 3496 and 5000.
  DriveTo(c, 99, 450);
  At(c, 0, 1896);
  DriveTo(c, 99, 1898);
  At(c, 0, 3496);
  DriveTo(c, 99, 3498);
  At(c, 0, 5000);
  EXPECT_EQ(c->race.lapTimes[0], 1896 - 448);
  EXPECT_EQ(c->race.lapTimes[1], 3496 - 1896);
  EXPECT_EQ(c->race.lapTimes[2], 5000 - 3496);
  EXPECT_EQ(c->race.finishState, 2);
  EXPECT_EQ(c->race.time, 4552);
  EXPECT_EQ(c->race.changeTick, 5000);
  EXPECT_EQ(c->race.distance, kNodes * 4);
  EXPECT_FLOAT_EQ(c->race.progress, 3.0f);
  // Finished: driving on counts nothing more.
  DriveTo(c, 0, 5002, 1);
  EXPECT_EQ(c->race.lapsDone, 3);
  EXPECT_EQ(c->race.time, 4552);
}

TEST_F(RaceProgressTest, LongRacesKeepEightLapTimes) {
  gGameSetup.numLaps = 12;
  Car_tObj* c = AddRacer(true, 2);
  c->localVelocity[2] = 30.0f;
  int32_t tick = 450;
  for (int lap = 0; lap < 12; ++lap) tick = DriveTo(c, 0, tick, lap == 0 ? 0 : 1);
  EXPECT_EQ(c->race.lapsDone, 12);
  EXPECT_EQ(c->race.finishState, 2);
  for (int i = 0; i < kRaceLapSlots; ++i) EXPECT_GT(c->race.lapTimes[i], 0) << i;
  EXPECT_FLOAT_EQ(c->race.topSpeed[7], 30.0f);
}

// The end does not wait for speech still playing (its replay, which
// announces nothing, must end on the same tick).
TEST_F(RaceProgressTest, TheRaceEndsFiveSecondsAfterTheLastHumanWithOrWithoutSpeech) {
  for (bool speech : {false, true}) {
    cars_.clear();
    gCarLists = CarLists{};
    Race_SetOver(false);
    gGameSetup.numLaps = 1;
    AudioSpeech_State().queued = speech ? 1 : 0;
    Car_tObj* h = AddRacer(true, 2);
    AddRacer(false, 5);
    DriveTo(h, 99, 450);
    At(h, 0, 5000);
    ASSERT_EQ(h->race.finishState, 2);
    int32_t overAt = -1;
    const int before = RaceProgress_FinishCount();
    for (int32_t t = 5001; t < 6001 && overAt < 0; t += 2) {
      OddTick(t);
      if (gRace.raceOver) overAt = t;
    }
    EXPECT_EQ(overAt, 5321) << (speech ? "speech" : "no speech");
    EXPECT_EQ(RaceProgress_FinishCount(), before + 1);
  }
  AudioSpeech_State().queued = 0;
}

TEST_F(RaceProgressTest, ARaceOfComputerCarsOnlyEndsWithItsRacers) {
  gGameSetup.numLaps = 1;
  Car_tObj* a = AddRacer(false, 2);
  Car_tObj* b = AddRacer(false, 4);
  OddTick(449);
  EXPECT_FALSE(gRace.raceOver);  // nobody has finished
  DriveTo(a, 0, 450);
  OddTick(1001);
  EXPECT_FALSE(gRace.raceOver);  // one racer still races
  DriveTo(b, 0, 1000);
  const int32_t done = b->race.changeTick;
  OddTick(done + 319);
  EXPECT_FALSE(gRace.raceOver);
  OddTick(done + 321);
  EXPECT_TRUE(gRace.raceOver);
}

TEST_F(RaceProgressTest, EstimatedTimesOfRacersThatDidNotFinish) {
  gGameSetup.numLaps = 2;
  Car_tObj* h = AddRacer(true, 2);
  Car_tObj* o = AddRacer(false, 3);
  // The human is half way at tick 3448 (progress 1.0 of 2 laps) and leaves.
  DriveTo(h, 0, 450);
  At(h, 0, 3448);
  h->race.changeTick = 3448;
  // The opponent has done 1.5 laps of 2 at tick 3448.
  DriveTo(o, 50, 452, 1);
  o->race.changeTick = 3448;
  ASSERT_FLOAT_EQ(o->race.progress, 1.5f);
  RaceProgress_FinishResults(1);
  EXPECT_EQ(h->race.finishState, 1);
  EXPECT_EQ(h->race.finalTime, 6000);
  EXPECT_EQ(o->race.finishState, 2);
  EXPECT_EQ(o->race.finalTime, 4000);  // 3000 ticks for 3/4 of the race
  EXPECT_EQ(o->race.lapTimes[0] > 0, true);

  // No progress at all: the time of the "unknown" pace; a linear track whose
  // finish lies at its start divides by nothing and gives the same.
  cars_.clear();
  gCarLists = CarLists{};
  Car_tObj* still = AddRacer(true, 0);
  still->race.changeTick = 3448;
  RaceProgress_FinishResults(1);
  EXPECT_EQ(still->race.finalTime, kRaceUnknownLapTime * 2);
  gGameSetup.linearTrack = 1;
  cars_.clear();
  gCarLists = CarLists{};
  Car_tObj* flat = AddRacer(true, 40);
  flat->race.finishFraction = flat->race.startLapFraction;
  flat->race.progress = 0.9f;
  flat->race.changeTick = 3448;
  RaceProgress_FinishResults(1);
  EXPECT_EQ(flat->race.finalTime, kRaceUnknownLapTime * 2);
}

TEST_F(RaceProgressTest, KnockoutPutsOutTheLastOfEachRound) {
  gGameSetup.raceType = 3;
  gGameSetup.numLaps = 4;
  std::vector<Car_tObj*> c;
  for (int i = 0; i < 6; ++i) c.push_back(AddRacer(i == 0, 90 - 5 * i));
  // Places 1 to 6 in grid order.
  for (int i = 0; i < 6; ++i) c[size_t(i)]->race.place = i + 1;
  // The leader completes lap 1: the last place left for lap 2 is 4 - 1 + 2
  // = 5, so the car in place 6 is out at once; place 5 races on.
  DriveTo(c[0], 1, 450);
  EXPECT_EQ(c[0]->race.lapsDone, 1);
  EXPECT_EQ(c[5]->race.finishState, 3);
  EXPECT_EQ(c[5]->race.time, 0);
  EXPECT_EQ(c[4]->race.finishState, 0);
  // The car in place 5 completes lap 1 itself: out.
  DriveTo(c[4], 1, 700);
  EXPECT_EQ(c[4]->race.finishState, 3);
  EXPECT_FLOAT_EQ(c[4]->race.progress, 1.0f - 0.01f);  // out on the line
  EXPECT_EQ(c[3]->race.finishState, 0);
}

TEST_F(RaceProgressTest, EqualProgressPutsTheEarlierNodeChangeAhead) {
  Car_tObj* a = AddRacer(false, 2);
  Car_tObj* b = AddRacer(false, 3);
  At(a, 50, 500);
  At(b, 50, 502);
  for (bool bFirst : {true, false}) {
    RaceProgress_ClearScratch();
    CarSim_SetRaceTick(504);
    if (bFirst) RaceProgress_CarCallback(b);
    RaceProgress_CarCallback(a);
    if (!bFirst) RaceProgress_CarCallback(b);
    OddTick(505);
    EXPECT_EQ(a->race.place, 1);
    EXPECT_EQ(b->race.place, 2);
  }
  // The overtake memory of the progress order.
  RaceProgress_SortPositions();
  EXPECT_EQ(gCarLists.byPosition[1][0], a);
  At(b, 51, 506);
  CarSim_SetRaceTick(506);
  RaceProgress_SortPositions();
  EXPECT_EQ(gCarLists.byPosition[1][0], b);
  EXPECT_EQ(a->overtakeOther, b);
  EXPECT_EQ(b->overtakeOther, a);
  EXPECT_EQ(b->overtakeTick, 506);
  EXPECT_EQ(b->trackOrder, 0);
}

TEST_F(RaceProgressTest, SplitScreenCatchUp) {
  gGameSetup.catchupLogic = 1;
  gGameSetup.commMode = 1;
  Car_tObj* a = AddRacer(true, 2);
  Car_tObj* b = AddRacer(true, 3);
  struct Case {
    float behind;
    float factor;
  } cases[] = {{0.005f, 1.05f}, {0.05f, 1.1f}, {0.0f, 1.0f}};
  for (const Case& k : cases) {
    a->race.progress = 1.5f;
    b->race.progress = 1.5f - k.behind;
    OddTick(1001);
    EXPECT_NEAR(b->catchUp, k.factor, 1e-4) << k.behind;
    EXPECT_FLOAT_EQ(a->catchUp, 1.0f);
  }
  a->race.finishState = 2;
  OddTick(1003);
  EXPECT_FLOAT_EQ(b->catchUp, 1.0f);
}

TEST_F(RaceProgressTest, SkillsTestsCountCheckpointsInTheirOrder) {
  // Sphere triggers: checkpoint 4 at z 60, checkpoint 5 at z 120, the
  // finish (6) at z 180.
  tools::SceneWriter scene;
  const struct {
    int32_t kind, sequence;
    float z;
  } triggers[] = {{kTriggerCheckpoint, 4, 60}, {kTriggerCheckpoint, 5, 120}, {kTriggerFinish, 6, 180}};
  for (const auto& t : triggers) {
    CTriggerElem e;
    e.kind = t.kind;
    e.sequence = static_cast<int16_t>(t.sequence);
    e.shape = 0;
    e.radius = 5.0f;
    e.SetPosition(0, 0, t.z);
    ASSERT_TRUE(scene.Add(e));
  }
  ASSERT_TRUE(Scene_LoadText(scene.Text(), 0, "skills.scn"));
  Scene_BuildPlacementTriggers();
  gGameSetup.raceType = 4;
  Car_tObj* c = AddRacer(true, 2);
  EXPECT_EQ(c->race.checkpoint, 4);
  auto at = [c](float z, int32_t tick) {
    c->position = Vec3{0, 0, z};
    CarSim_SetRaceTick(tick);
    RaceProgress_CarCallback(c);
  };
  at(120, 500);  // the second checkpoint first: not its turn
  EXPECT_EQ(c->race.checkpoint, 4);
  at(61, 502);
  EXPECT_EQ(c->race.checkpoint, 5);
  at(180, 504);
  EXPECT_EQ(c->race.finishState, 0);
  at(119, 506);
  at(181, 508);
  EXPECT_EQ(c->race.checkpoint, 6);
  EXPECT_EQ(c->race.finishState, 2);
  EXPECT_EQ(c->race.time, 508 - 448);
  RaceProgress_FinishResults(2);
  EXPECT_EQ(c->race.finalTime, 60);
  EXPECT_EQ(c->race.finalFinishState, 2);

  // On the skid pad a car off the ground is out.
  cars_.clear();
  gCarLists = CarLists{};
  std::snprintf(gGameSetup.trackName, sizeof gGameSetup.trackName, "skidpad");
  Car_tObj* d = AddRacer(true, 2);
  for (CarWheel& w : d->wheels) w.airborne = 1;
  CarSim_SetRaceTick(600);
  RaceProgress_CarCallback(d);
  EXPECT_EQ(d->race.finishState, 3);
  EXPECT_EQ(d->race.time, 99999);
}

TEST_F(RaceProgressTest, TheResultsTableListsCarsByPlace) {
  CarRaceResult r[2] = {};
  std::snprintf(r[0].driverName, sizeof r[0].driverName, "Slow");
  r[0].finalPlace = 2;
  r[0].finalFinishState = 2;
  r[0].finalTime = 64 * 61 + 32;
  std::snprintf(r[1].driverName, sizeof r[1].driverName, "Quick");
  r[1].finalPlace = 1;
  r[1].finalFinishState = 2;
  r[1].finalTime = 64 * 60;
  r[1].bestLap = 64 * 20;
  const std::string t = RaceProgress_FormatResults(r, 2);
  const size_t quick = t.find("Quick"), slow = t.find("Slow");
  ASSERT_NE(quick, std::string::npos);
  ASSERT_NE(slow, std::string::npos);
  EXPECT_LT(quick, slow);
  EXPECT_NE(t.find("1:01.50"), std::string::npos) << t;
  EXPECT_NE(t.find("0:20.00"), std::string::npos) << t;
}

TEST_F(RaceProgressTest, TheResultsTableTellsAnEstimatedPlaceFromAFinish) {
  // Three laps: one racer ran them all, one was still on its second when
  // the race ended and was placed by an estimated time.
  gGameSetup.numLaps = 3;
  CarRaceResult r[2] = {};
  r[0].finalPlace = 1, r[0].finalFinishState = 2, r[0].lapsDone = 3, r[0].finalTime = 64 * 90;
  r[1].finalPlace = 2, r[1].finalFinishState = 2, r[1].lapsDone = 1, r[1].finalTime = 64 * 95;
  const std::string t = RaceProgress_FormatResults(r, 2);
  const size_t second = t.find('\n', t.find('\n') + 1);
  ASSERT_NE(second, std::string::npos) << t;
  const std::string winner = t.substr(0, second), estimate = t.substr(second);
  EXPECT_NE(winner.find("finished"), std::string::npos) << t;
  EXPECT_NE(winner.find("3/3"), std::string::npos) << t;
  EXPECT_EQ(estimate.find("finished"), std::string::npos) << t;
  EXPECT_NE(estimate.find("estimated"), std::string::npos) << t;
  EXPECT_NE(estimate.find("1/3"), std::string::npos) << t;
}

}  // namespace
