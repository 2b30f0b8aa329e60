// Force feedback of the game controls on the recording input backend: the
// device chosen, the effects made, the callback listed once, the jolts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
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
#include "game/common/sim/car_parts.h"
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
    Controls_FFRestart();  // no jolt or hold-off left from another test
  }
  static std::vector<HeadlessInputBackend::Call> Calls(const std::string& op) {
    std::vector<HeadlessInputBackend::Call> out;
    for (const auto& c : HEADLESS_input()->calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  // The road effect's frequency (Hz) and magnitude sent by one even tick;
  // {0, 0} when it was not updated, {-1, -1} when it was stopped.
  std::pair<int32_t, int32_t> RoadTick() {
    HEADLESS_input()->clear_calls();
    CallbackList_Run(list_);
    const int32_t road = Controls_FFEffect(1);
    for (const auto& c : Calls("stop"))
      if (c.effect == road) return {-1, -1};
    for (const auto& c : Calls("update"))
      if (c.effect == road)
        return {int32_t(1000000 / c.values.params.periodic.period),
                int32_t(c.values.params.periodic.magnitude)};
    return {0, 0};
  }
  static bool Started(int32_t effect) {
    for (const auto& c : Calls("start"))
      if (c.effect == effect) return true;
    return false;
  }
  // The grip spring's first axis when one even tick started the spring
  // (nullopt: not started).
  std::optional<FFCondition> GripTick() {
    HEADLESS_input()->clear_calls();
    CallbackList_Run(list_);
    if (!Started(Controls_FFEffect(3))) return std::nullopt;
    return INPUT_ffsloteffect(Controls_FFEffect(3))->params.condition[0];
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

TEST_F(ControlsFFTest, ADeviceThatCannotBeAcquiredFallsBackToTheOneBoundBefore) {
  InputDeviceDesc joy;
  joy.axes = 3;
  joy.buttons = 15;
  joy.forcefeedback = true;
  HEADLESS_input()->add_device(joy);
  HEADLESS_input()->add_device(joy);
  HEADLESS_input()->lose_acquisition(1, 2);  // the reset on acquiring fails twice
  Controls_Init();
  for (int32_t d = 0; d < 2; ++d) {
    const uint32_t rec[2] = {uint32_t(kPlayerBlockCode[0] + kBindLeft + d),
                             uint32_t(kDeviceButton | (1 << 8) | (d << 24))};
    ASSERT_TRUE(GameSetup_ApplyRecord(rec, 2));
  }
  Controls_Start();
  EXPECT_EQ(Controls_FFDevice(), 0);
  EXPECT_EQ(Calls("create").size(), 4u);
  EXPECT_EQ(list_->count, 1);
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
  // A new race counts its 128 Hz ticks from 0 again: no jolt time is
  // carried over.
  Controls_FFRestart();
  Controls_FFCollision(car_.get(), right, 9.0f, 0);
  EXPECT_EQ(Calls("start").size(), 1u);
}

TEST_F(ControlsFFTest, RoadFollowsWornTyresAndLostGround) {
  Start(true);
  car_->planarSpeed = 20 / 2.24f + 0.01f;  // the 20 mph band: 9 Hz, 4500
  car_->clearance = 0.02f;
  Parts_tCarParts tyres{};
  tyres.type = kPartTyres;
  car_->parts[0] = &tyres;
  struct Case {
    const char* name;
    int32_t surface;
    float tyreWear;
    bool wheelsOff;
    std::pair<int32_t, int32_t> sent;
  };
  const Case cases[] = {
      {"gravel as it is", 4, 0, false, {10, 5500}},
      {"worn tyres: at most surface 3", 4, 30, false, {7, 3500}},
      {"wheels off the ground feel loose (7)", 4, 0, true, {4, 6500}},
      {"more worn: at most surface 2", 4, 45, false, {10, 4000}},
      {"flat tyres feel loose", 4, 60, false, {4, 6500}},
      {"unchanged: nothing sent", 4, 60, false, {0, 0}},
      {"worn tyres keep a smooth road smooth", 1, 30, false, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car_->surfaceType = c.surface;
    tyres.wear = c.tyreWear;
    for (CarWheel& w : car_->wheels) w.airborne = c.wheelsOff ? 1 : 0;
    car_->clearance = c.wheelsOff ? 0.3f : 0.02f;
    EXPECT_EQ(RoadTick(), c.sent);
    if (c.sent.first < 0) {
      // Stopped: start it again for the next row.
      car_->surfaceType = 3;
      tyres.wear = 0;
      ASSERT_EQ(RoadTick(), std::make_pair(7, 3500));
    }
  }
  car_->parts[0] = nullptr;
}

TEST_F(ControlsFFTest, EngineVibrationGrowsWithEngineDamage) {
  Start(true);
  car_->rpm = 3000;
  car_->clearance = 0.1f;
  car_->surfaceType = 6;  // the road sends nothing
  for (const auto& [damage, magnitude] : {std::pair{0.0f, 4710u}, {20.0f, 6710u}, {80.0f, 10000u}}) {
    car_->damageZones[1] = damage;  // the engine's zone
    HEADLESS_input()->clear_calls();
    CallbackList_Run(list_);
    bool sent = false;
    for (const auto& c : Calls("update"))
      if (c.effect == Controls_FFEffect(2)) {
        sent = true;
        EXPECT_EQ(c.values.params.periodic.magnitude, magnitude) << damage;
      }
    EXPECT_TRUE(sent);
  }
}

TEST_F(ControlsFFTest, GripSpringOffsetFollowsTheCarsRotationOnTheGround) {
  Start(true);
  car_->clearance = 0.02f;
  car_->localAngular[0] = 2.0f;  // -(2 x 0.125) x 32500
  auto g = GripTick();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->offset, -8125);
  EXPECT_EQ(g->positive_coefficient, 8125);
  EXPECT_EQ(g->negative_coefficient, 8125);
  car_->localAngular[0] = -4.0f;  // limited to 10000
  g = GripTick();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->offset, 10000);
  EXPECT_EQ(g->positive_coefficient, 10000);
  // All four wheels hanging well above the ground: a slack spring.
  for (CarWheel& w : car_->wheels) w.airborne = 1;
  car_->clearance = 0.5f;
  g = GripTick();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->offset, 0);
  EXPECT_EQ(g->positive_coefficient, 0);
}

TEST_F(ControlsFFTest, LandingOffTheBodyJoltsOnceAndRestsTheGrip) {
  Start(true);
  car_->clearance = 0.02f;
  car_->surfaceType = 2;
  car_->planarSpeed = 10;
  ASSERT_TRUE(GripTick());  // road and grip running
  // Lying on its body: road and grip stop, nothing is sent.
  car_->bodyContacts = 3;
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  std::vector<int32_t> stopped;
  for (const auto& c : Calls("stop")) stopped.push_back(c.effect);
  EXPECT_EQ(stopped, (std::vector<int32_t>{Controls_FFEffect(1), Controls_FFEffect(3)}));
  EXPECT_TRUE(Calls("update").empty());
  // Back on its wheels but standing: the jolt waits.
  car_->bodyContacts = 0;
  car_->planarSpeed = 0;
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  EXPECT_FALSE(Started(Controls_FFEffect(0)));
  // Moving: one jolt of full force for half a second, diagonal.
  car_->planarSpeed = 5;
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  ASSERT_TRUE(Started(Controls_FFEffect(0)));
  const FFEffect* jolt = INPUT_ffsloteffect(Controls_FFEffect(0));
  EXPECT_EQ(jolt->params.constant.magnitude, 10000);
  EXPECT_EQ(jolt->duration, 500000);
  const int32_t direction = (GameClock_Count128() & 1) ? 31500 : 4500;
  EXPECT_EQ(jolt->direction[0], direction);
  EXPECT_FALSE(Started(Controls_FFEffect(3)));  // held off for this tick and the next
  EXPECT_FALSE(GripTick());
  EXPECT_TRUE(GripTick());
  // No second jolt.
  HEADLESS_input()->clear_calls();
  CallbackList_Run(list_);
  EXPECT_FALSE(Started(Controls_FFEffect(0)));
}

TEST_F(ControlsFFTest, ReleaseTurnsTheActuatorsOffAndForgetsTheRace) {
  Start(true);
  HEADLESS_input()->clear_calls();
  Controls_FFRelease();
  const auto commands = Calls("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, FF_CMD_ACTUATORSOFF);
  // The race's list is freed; the next race lists the callback in its own.
  gRace.sc32 = nullptr;
  CallbackList_Destroy(list_);
  list_ = CallbackList_Create("Sc32", 8);
  gRace.sc32 = list_;
  Controls_Start();
  EXPECT_EQ(list_->count, 1);
}

TEST_F(ControlsFFTest, CarHousekeepingPlaysTheJoltOfEveryImpact) {
  Start(true);
  car_->active = 1;
  struct Case {
    const char* name;
    float strength, speed;
    int32_t kind;
    bool plays;
  } cases[] = {
      {"a scrape (kind 1) at rest", 3.0f, 0.0f, 0x10003, false},
      {"a touch below strength 1", 0.5f, 10.0f, 0x40008, false},
      {"a wall hit", 3.0f, 10.0f, 0x40008, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car_->planarSpeed = c.speed;
    car_->impact.strength = c.strength;
    car_->impact.kind = c.kind;
    car_->impact.point = Vec3{0, 0, 2};  // straight ahead
    HEADLESS_input()->clear_calls();
    Car_HousekeepingCallback(car_.get());
    EXPECT_EQ(Started(Controls_FFEffect(0)), c.plays);
    EXPECT_EQ(car_->impact.strength, 0.0f);  // the impact was used up
  }
}

}  // namespace
