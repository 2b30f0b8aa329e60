// The sample skill test driven by the computer: the whole program on the
// sample folder's fe_skilltest.txt (the stadium's test 1, started at its own
// gate an eighth of a lap in) with the player's car driven by the AI
// (.AIDRIVE).  The car must stay on the road, pass the checkpoints in their
// order, each chiming the fixed trigger sound, and finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/sample_race_run.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Two minutes of race time: the test is seven eighths of a lap.
constexpr int32_t kGiveUpTick = 448 + 64 * 120;

struct SkillRun {
  int32_t nodeCount = 0;
  int32_t startNode = -1;
  int32_t finishState = -1;
  int32_t finishTick = 0;
  int32_t raceTime = 0;
  float startForward = 0;             // the car's heading along the path at its start
  std::vector<int32_t> checkpoints;   // the next checkpoint, each time it moves on
  int32_t road = -1;                  // the surface it starts on
  int32_t pollsOffRoad = 0;           // polls on another surface (the grass beside the road)
  int32_t resetRequests = 0;
  std::vector<int32_t> chimes;        // the checkpoint passed when the trigger sound played
} gRun;

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (Replay_Mode() >= kReplayPlaying) return kActionExit;
  const SimPath* path = SimPath_Get();
  if (!path || Car_Count() < 1) return 0;
  Car_tObj* c = Car_Get(0);
  const CarRaceResult& r = c->race;
  if (gRun.startNode < 0) {
    gRun.startNode = r.startNode;
    gRun.nodeCount = path->nodeCount;
    gRun.road = c->surfaceType;
    const int32_t node = c->locator.node;
    if (node >= 0 && node < path->nodeCount) gRun.startForward = Dot(CarRow(c->body, 2), path->nodes[size_t(node)].forward);
  }
  if (gRace.tick >= 448 && gRun.finishState <= 0) {
    for (const std::string& call : AppTrace_Take())
      if (call == "AudioSfx_PlayTriggerSound") gRun.chimes.push_back(r.finishState == 2 ? 3 : r.checkpoint - 1);
    if (gRun.checkpoints.empty() || gRun.checkpoints.back() != r.checkpoint) gRun.checkpoints.push_back(r.checkpoint);
    if (c->surfaceType != gRun.road) ++gRun.pollsOffRoad;
    if (c->ai.action == 5) ++gRun.resetRequests;
    gRun.finishState = r.finishState;
    if (r.finishState != 0) {
      gRun.finishTick = gRace.tick;
      gRun.raceTime = r.time;
    }
  }
  return (gRun.finishState > 0 || gRace.tick > kGiveUpTick) ? kActionExit : 0;
}

TEST(AISkillTest, TheComputerDrivesTheSampleSkillTestFromItsGateToTheFinish) {
  gRun = SkillRun{};
  testing_support::SampleRace race;
  race.tag = "aiskill";
  race.words = {"FE=0", "LOCKSIM=1", "DRIVER=record", "@fe_skilltest", "CAR[0].AIDRIVE=1", "RAND_SEED=3"};
  race.script = &Script;
  std::string printed;
  AppTrace_Enable(true);
  AppTrace_Take();
  EXPECT_EQ(testing_support::RunSampleRace(race, &printed), 0) << printed;
  AppTrace_Enable(false);
  ASSERT_EQ(gGameSetup.raceType, 4) << printed;

  // It started at the test's own gate an eighth of a lap in, facing the
  // race direction (not at another track's start gate, backwards).
  ASSERT_GT(gRun.nodeCount, 0);
  EXPECT_NEAR(gRun.startNode, gRun.nodeCount / 8, 2);
  EXPECT_GT(gRun.startForward, 0.99f);
  // Through the three checkpoints in their order to the finish (sequence 3).
  EXPECT_EQ(gRun.checkpoints, (std::vector<int32_t>{0, 1, 2, 3})) << "finish state " << gRun.finishState;
  // Each checkpoint and the finish play the fixed trigger sound as the car
  // passes them, once.
  EXPECT_EQ(gRun.chimes, (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(gRun.finishState, 2) << "polls off the road " << gRun.pollsOffRoad << "\n" << printed;
  EXPECT_GT(gRun.raceTime, 0);
  // On the road all the way: never past its edge, never asking to be put back.
  EXPECT_EQ(gRun.pollsOffRoad, 0);
  EXPECT_EQ(gRun.resetRequests, 0);
}

}  // namespace
