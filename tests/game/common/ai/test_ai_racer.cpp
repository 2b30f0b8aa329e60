// Racer driving: branch choice by skill, the start, braking, steering
// bounds, stuck and wrong-way requests, finishing, the curve cap and
// catch-up.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/common/ai/ai_racer.h"
#include "game/common/app/game_random.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/car_testrace.h"

namespace {

// A junction whose branches lead into sections of the given weights; the
// last branch ends a section (taken only in reverse).
class Junction : public ::testing::Test {
 protected:
  void Make(std::vector<float> weights) {
    SimPath_Create();
    SimPath* p = SimPath_Get();
    p->sections.resize(weights.size() + 1);
    junction_ = SimPathJunction{};
    for (size_t i = 0; i < weights.size(); ++i) {
      p->sections[i].start.weight = weights[i];
      junction_.branch[i] = SimPathBranch{static_cast<int>(i), 0};
    }
    p->sections[weights.size()].finish.weight = 1.0f;
    junction_.branch[weights.size()] = SimPathBranch{static_cast<int>(weights.size()), 1};
    junction_.branchCount = static_cast<int>(weights.size()) + 1;
  }
  void TearDown() override { SimPath_Destroy(); }
  // Share of all 65536 draws that picks each branch (last entry: none).
  std::vector<double> Shares(int skill, int reverse = 0) {
    std::vector<double> s(static_cast<size_t>(junction_.branchCount) + 1, 0.0);
    for (uint32_t r = 0; r < 65536; ++r) {
      const int b = AIRacer_ChooseBranch(junction_, r, skill, reverse);
      s[b < 0 ? s.size() - 1 : static_cast<size_t>(b)] += 1.0 / 65536.0;
    }
    return s;
  }
  SimPathJunction junction_;
};

TEST_F(Junction, ThreeBranchesBySkill) {
  Make({0.5f, 0.35f, 0.1f});
  struct Case {
    int skill;
    std::array<double, 3> share;
  } cases[] = {{0, {0.4, 0.3, 0.3}}, {1, {0.5, 0.3, 0.2}}, {2, {0.5, 0.35, 0.1}}};
  for (const Case& c : cases) {
    const std::vector<double> s = Shares(c.skill);
    for (size_t b = 0; b < 3; ++b) EXPECT_NEAR(s[b], c.share[b], 0.001) << "skill " << c.skill << " branch " << b;
    EXPECT_EQ(s[3], 0.0);  // the section end is never taken forward
  }
  // Weights that do not reach 1 leave some draws without a branch at skill 2.
  EXPECT_NEAR(Shares(2).back(), 0.05, 0.001);
}

TEST_F(Junction, TwoBranchesAndReverse) {
  Make({0.3f, 0.7f});
  std::vector<double> s = Shares(0);
  EXPECT_NEAR(s[1], 0.55, 0.001);  // the main route below the threshold
  EXPECT_NEAR(s[0], 0.45, 0.001);
  s = Shares(1);
  EXPECT_NEAR(s[1], 0.7, 0.001);
  // Reverse: only the branch that ends a section matches.
  s = Shares(0, 1);
  EXPECT_NEAR(s[2], 1.0, 0.001);
}

// One reference car on the stadium loop, standing on its grid place.
class Racer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(race_.ready);
    race_.SetCars(2);
    ASSERT_TRUE(race_.Start(false));
    car_ = race_.car(1);
    ASSERT_NE(car_, nullptr);
    GameRandom_Seed(1);
  }
  void TearDown() override { gGameSetup.feGameType = 0; }
  tools::CarTestRace race_{"stadium"};
  Car_tObj* car_ = nullptr;
};

TEST_F(Racer, EngagesFirstGearOnceTheCountdownIsOver) {
  for (uint32_t seed = 1; seed < 40; ++seed) {
    GameRandom_Seed(seed);
    car_->gear = 1;
    CarSim_SetRaceTick(448);
    AIRacer_Controls(car_);
    EXPECT_EQ(car_->gear, 1);
    CarSim_SetRaceTick(450);
    AIRacer_Controls(car_);
    EXPECT_EQ(car_->gear, 2);
    EXPECT_EQ(car_->requestedGear, 2);
    EXPECT_GE(car_->ai.clutchDelay, 4);
    EXPECT_LE(car_->ai.clutchDelay, 11);
  }
}

TEST_F(Racer, ThrottleAndBrakeStayInRange) {
  CarSim_SetRaceTick(1000);
  car_->gear = 4;
  struct Case {
    float target;
    bool throttle, brake;
  } cases[] = {{1000.0f, true, false}, {-30.0f, false, true}, {0.0f, false, false}, {-1.0e9f, false, true}};
  for (const Case& c : cases) {
    car_->ai.targetSpeed = c.target;
    AIRacer_Controls(car_);
    EXPECT_EQ(car_->ai.throttle != 0, c.throttle) << c.target;
    EXPECT_LE(car_->ai.throttle, 254);
    EXPECT_EQ(car_->ai.brake != 0, c.brake) << c.target;
    EXPECT_LE(car_->ai.brake, 254);
    EXPECT_LE(std::abs(car_->ai.steer), 126);
  }
  car_->ai.targetSpeed = 1000.0f;
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.throttle, 254);
}

TEST_F(Racer, StuckForOneHundredAndSixtyStepsAsksForAReset) {
  car_->ai.targetSpeed = 30.0f;
  CarSim_SetRaceTick(200);  // before the start nothing counts
  for (int i = 0; i < 200; ++i) AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.stuckTicks, 0);
  EXPECT_EQ(car_->ai.action, 0);
  CarSim_SetRaceTick(1000);
  for (int i = 0; i < 159; ++i) {
    AIRacer_Controls(car_);
    ASSERT_NE(car_->ai.action, 5) << i;
  }
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.action, 5);
  EXPECT_EQ(car_->ai.stuckTicks, 0);
  AIRacer_Controls(car_);  // the pending request is cleared first
  EXPECT_EQ(car_->ai.action, 0);
  EXPECT_EQ(car_->ai.stuckTicks, 1);
}

TEST_F(Racer, FacingBackwardsAsksAtOnce) {
  CarSim_SetRaceTick(1000);
  Car_AlignBodyToPath(car_, -1);
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.action, 5);
  gGameSetup.reverse = 1;  // raced in reverse that is the right way
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.action, 0);
  gGameSetup.reverse = 0;
}

TEST_F(Racer, FinishedRacersStopAndFinishStateThreePullsOver) {
  CarSim_SetRaceTick(1000);
  car_->ai.targetSpeed = 40.0f;
  car_->race.finishState = 2;
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.throttle, 0);
  EXPECT_EQ(car_->ai.brake, 255);
  EXPECT_EQ(car_->ai.stuckTicks, 0);  // a finished racer is never stuck
  car_->race.finishState = 3;
  car_->ai.preferredOffset = 0.0f;
  AIRacer_Controls(car_);
  EXPECT_EQ(car_->ai.throttle, 0);
  EXPECT_EQ(car_->ai.brake, 40);
  // A straight: the left side (4 m of road) taken as 10 m out.
  EXPECT_FLOAT_EQ(car_->ai.preferredOffset, -10.0f);
  car_->ai.preferredOffset = 2.0f;  // raised to the right extent
  AIRacer_Controls(car_);
  EXPECT_FLOAT_EQ(car_->ai.preferredOffset, 4.0f);
  car_->race.finishState = 0;
}

TEST_F(Racer, CurveSumsAboveTheCapUseEntryThirtyEight) {
  // Just before a 180-degree bend (52 nodes long), looking 80 nodes ahead:
  // the curve sum is 180 degrees.
  const SimPath* path = SimPath_Get();
  int corner = 0;
  for (int i = 0; i < path->nodeCount; ++i)
    if (path->nodes[static_cast<size_t>(i)].forward.z < -0.99f) {
      corner = i - 56;  // before the bend that ends on the back straight
      break;
    }
  car_->locator.node = static_cast<int16_t>(corner);
  for (float& n : car_->aiSpecs->lookAhead) n = 80.0f;
  for (float& v : car_->aiSpecs->cornerSpeed) v = 0.0f;
  car_->aiSpecs->cornerSpeed[38] = 30.0f;
  AIRacer_TargetSpeed(car_);
  EXPECT_GT(car_->ai.targetSpeed, 0.0f);
  EXPECT_EQ(car_->ai.speedBand, 0);  // the slow band
}

TEST_F(Racer, CatchUpSlowsALeaderButNeverInANetworkRace) {
  gGameSetup.skill = 1;
  car_->lapWraps = 1;  // a lap ahead of the first car
  CarSim_SetRaceTick(100);
  gGameSetup.feGameType = 3;
  AIRacer_TargetSpeed(car_);
  const float free = car_->ai.targetSpeed;
  ASSERT_GT(free, 0.0f);
  gGameSetup.feGameType = 0;
  AIRacer_TargetSpeed(car_);
  EXPECT_FLOAT_EQ(car_->ai.targetSpeed, free * 0.98f);
  car_->lapWraps = 0;  // level with it: no catch-up
  AIRacer_TargetSpeed(car_);
  EXPECT_FLOAT_EQ(car_->ai.targetSpeed, free);
  gGameSetup.skill = 0;
}

}  // namespace
