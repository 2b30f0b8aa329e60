// Force feedback of the game controls on the recording input backend: the
// device chosen, the effects made, the callback listed once, the jolts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/common/app/callback_list.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"

namespace {

class ControlsFFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INPUT_shutdown();
    INPUT_setbackend(HEADLESS_input());
    HEADLESS_input()->reset();
    for (auto* v : {&gGameSetup.ffTotalVolume, &gGameSetup.ffRoadVolume, &gGameSetup.ffEngineVolume,
                    &gGameSetup.ffCollisionVolume, &gGameSetup.ffRoadGripVolume})
      (*v)[0] = 80;
    gGameSetup.replay = 0;
    car_ = std::make_unique<Car_tObj>();
    car_->body.m[0] = car_->body.m[4] = car_->body.m[8] = 1;  // right x, up y, forward z
    car_->planarSpeed = 10;
    gCarLists.all[0] = car_.get();
    gCarLists.allCount = 1;
    list_ = CallbackList_Create("Sc32", 8);
    gRace.sc32 = list_;
  }
  void TearDown() override {
    gRace.sc32 = nullptr;
    CallbackList_Destroy(list_);
    gCarLists.all[0] = nullptr;
    gCarLists.allCount = 0;
    Controls_Shutdown();
    INPUT_setbackend(nullptr);
  }
  // A joystick (device 0) and, when asked, a force-feedback one (device 1).
  void Start(bool withFF, const char* product = "Test Wheel") {
    InputDeviceDesc joy;
    joy.axes = 3;
    joy.buttons = 15;
    HEADLESS_input()->add_device(joy);
    joy.forcefeedback = withFF;
    joy.product = product;
    HEADLESS_input()->add_device(joy);
    Controls_Init();
    for (int32_t d = 0; d < 2; ++d) {
      const uint32_t rec[2] = {uint32_t(kPlayerBlockCode[0] + kBindLeft + d),
                               uint32_t(kDeviceButton | (1 << 8) | (d << 24))};
      ASSERT_TRUE(GameSetup_ApplyRecord(rec, 2));
    }
    Controls_Start();
  }
  static std::vector<HeadlessInputBackend::Call> Calls(const std::string& op) {
    std::vector<HeadlessInputBackend::Call> out;
    for (const auto& c : HEADLESS_input()->calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::unique_ptr<Car_tObj> car_;
  CallbackList* list_ = nullptr;
};

TEST_F(ControlsFFTest, NoForceFeedbackDeviceAddsNothing) {
  Start(false);
  EXPECT_EQ(Controls_FFDevice(), -1);
  EXPECT_EQ(list_->count, 0);
  EXPECT_TRUE(Calls("create").empty());
}

TEST_F(ControlsFFTest, EffectsAndGainOnTheDevice) {
  Start(true);
  ASSERT_EQ(Controls_FFDevice(), 1);
  const auto created = Calls("create");
  ASSERT_EQ(created.size(), 4u);
  EXPECT_EQ(created[0].values.kind, FF_CONSTANT);
  EXPECT_EQ(created[0].values.params.constant.magnitude, 10000);
  EXPECT_EQ(created[0].values.direction[0], 9000);  // a wheel: sideways
  EXPECT_EQ(created[1].values.kind, FF_SQUARE);
  EXPECT_EQ(created[1].values.params.periodic.magnitude, 10000u);
  EXPECT_EQ(created[1].values.params.periodic.period, 29412u);
  EXPECT_EQ(created[2].values.kind, FF_SINE);
  EXPECT_EQ(created[2].values.params.periodic.magnitude, 2000u);
  EXPECT_EQ(created[2].values.params.periodic.period, 100000u);
  EXPECT_EQ(created[3].values.kind, FF_SPRING);
  EXPECT_EQ(created[3].values.axis_count, 2);
  EXPECT_EQ(created[3].values.params.condition[1].positive_coefficient, 10000);
  EXPECT_EQ(created[3].values.params.condition[1].dead_band, 5000);
  EXPECT_EQ(INPUT_ffdevicegain(1), 8000);
}

TEST_F(ControlsFFTest, RepeatedStartsListTheCallbackOnce) {
  Start(true);
  EXPECT_EQ(list_->count, 1);
  for (int i = 0; i < 12; ++i) Controls_Start();  // the in-race options returning
  EXPECT_EQ(list_->count, 1);
  EXPECT_EQ(Calls("create").size(), 4u);
  // Without force-feedback volume nothing is listed.
  gGameSetup.ffTotalVolume[0] = 0;
  Controls_Start();
  EXPECT_EQ(list_->count, 0);
}

TEST_F(ControlsFFTest, EveryEvenTickDrivesRoadEngineAndGrip) {
  Start(true);
  car_->planarSpeed = 20 / 2.24f + 0.01f;  // 20 mph: 9 Hz, 4500
  car_->surfaceType = 4;                  // +1 Hz, +1000
  car_->rpm = 3000;
  car_->clearance = 0.2f;
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  const int32_t road = Controls_FFEffect(1), engine = Controls_FFEffect(2);
  bool sawRoad = false, sawEngine = false;
  for (const auto& c : Calls("update")) {
    if (c.effect == road) {
      sawRoad = true;
      EXPECT_EQ(c.values.params.periodic.magnitude, 5500u);
      EXPECT_EQ(c.values.params.periodic.period, 100000u);  // 10 Hz
    }
    if (c.effect == engine) {
      sawEngine = true;
      EXPECT_EQ(c.values.params.periodic.magnitude, 4710u);   // 10 + 1700 + 3000
      EXPECT_EQ(c.values.params.periodic.period, 55556u);     // 1e6 / (3000 x 0.00267 + 10)
    }
  }
  EXPECT_TRUE(sawRoad);
  EXPECT_TRUE(sawEngine);
  // Below the ground the road and grip effects stop; nothing else runs.
  car_->clearance = -0.1f;
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  EXPECT_EQ(Calls("stop").size(), 2u);
  EXPECT_TRUE(Calls("update").empty());
}

TEST_F(ControlsFFTest, CollisionJoltParameters) {
  Start(true);
  HEADLESS_input()->clear_calls();
  const float right[3] = {1, 0, 0};
  Controls_FFCollision(car_.get(), right, 3.0f, 0);
  auto updates = Calls("update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].effect, Controls_FFEffect(0));
  EXPECT_EQ(updates[0].values.params.constant.magnitude, 5000);  // 3 x 1000, at least 5000
  EXPECT_EQ(updates[0].values.duration, 100000);                  // 30000 us, at least 100000
  EXPECT_EQ(updates[0].values.direction[0], 9000);
  EXPECT_EQ(updates[0].values.envelope.attack_time, 50000u);
  EXPECT_EQ(updates[0].values.envelope.attack_level, 5000u);
  EXPECT_EQ(Calls("start").size(), 1u);
  // Within the jolt's own time no other plays.
  HEADLESS_input()->clear_calls();
  Controls_FFCollision(car_.get(), right, 9.0f, 0);
  EXPECT_TRUE(Calls("start").empty());
  // Other cars, weak impacts and scrapes at rest play nothing.
  Car_tObj other{};
  Controls_FFCollision(&other, right, 9.0f, 0);
  EXPECT_TRUE(Calls("start").empty());
}

}  // namespace
