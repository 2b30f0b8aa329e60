// Rules of the simulation steps on a placed reference car: tyre lock-up,
// ABS, traction control and lateral saturation; the engine in neutral, the
// automatic's reverse, slipstream; landing and resting; wheel contact when
// lifted; angular-velocity limits; sleeping prop vehicles; skipped cars.
#include <gtest/gtest.h>

#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"

using namespace csim;

namespace {

struct Placed {
  explicit Placed(int cars = 1, int props = 0) {
    race.SetCars(cars);
    gGameSetup.numSmackables = props;
    ok = race.Start(true);
    car = race.car(0);
  }
  tools::CarTestRace race;
  Car_tObj* car = nullptr;
  bool ok = false;
};

// One wheel's forces for a contact velocity, load and drive request.
void Wheel(Car_tObj* c, int i, float lat, float lng, float load, float drive) {
  CarWheel& w = c->wheels[i];
  w.latContactVel = lat;
  w.longContactVel = lng;
  w.load = load;
  w.driveRequest = drive;
  w.steerAngle = 0.0f;
  CarSim_WheelForces(c, &w, i);
}

}  // namespace

TEST(CarTyres, LockUpAbsTractionAndSaturation) {
  Placed p;
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  CarSim_StepContext() = CarStepContext{1, 1, 0.0f, 1.0f, 0.0f};

  // The handbrake slides a rear wheel at forward speed 1 whatever its load.
  c->handbrake = 1;
  c->localVelocity[2] = 1.0f;
  Wheel(c, 2, 0.0f, -16.0f, 50.0f, 0.0f);
  EXPECT_EQ(c->wheels[2].locked, 1);
  c->handbrake = 0;

  // A hard brake (236) at 20 m/s on a light wheel locks it without ABS.
  c->brake = 236;
  c->localVelocity[2] = 20.0f;
  Wheel(c, 0, 0.0f, -320.0f, 2.0f, -10.0f);
  EXPECT_EQ(c->wheels[0].locked, 1);
  EXPECT_LT(c->wheels[0].longForce, 0.0f);  // sliding against the motion
  // With ABS below 25 m/s the wheel slides only on every fourth tick.
  c->setup->abs = 1;
  int locks = 0;
  for (int tick = 1000; tick < 1008; ++tick) {
    CarSim_SetRaceTick(tick);
    Wheel(c, 0, 0.0f, -320.0f, 2.0f, -10.0f);
    locks += c->wheels[0].locked;
  }
  EXPECT_EQ(locks, 2);
  c->setup->abs = 0;
  c->brake = 0;

  // Lateral force by slip angle (1/256 turns): a front wheel gives L x |s| /
  // 12 up to |s| 16 and no more (before the friction limit); a rear wheel
  // between L/2 and L, never more than the lateral contact velocity.
  const float L = 3.0f;
  auto frontAt = [&](float slip) {
    float lat = 80.0f * std::tan(slip / 256.0f * 6.2831853f);
    Wheel(c, 0, lat, -160.0f, L, 0.0f);
    return c->wheels[0].latForce;
  };
  EXPECT_NEAR(frontAt(8.0f), L * 8.0f / 12.0f, 1e-3f);
  EXPECT_NEAR(frontAt(20.0f), frontAt(28.0f), 1e-5f);
  EXPECT_NEAR(frontAt(12.0f), L, 1e-3f);  // at the friction limit
  EXPECT_LE(frontAt(20.0f), L);            // past it the tyre slides
  Wheel(c, 2, 0.5f, -80.0f, L, 0.0f);
  EXPECT_NEAR(c->wheels[2].latForce, 0.5f, 1e-5f);
  Wheel(c, 2, -20.0f, -80.0f, L, 0.0f);
  EXPECT_GE(c->wheels[2].latForce, -L - 1e-4f);
  EXPECT_LE(c->wheels[2].latForce, -L / 2.0f);

  // Traction control: an over-driven rear wheel keeps skid 0 while the slip
  // ratio is below 0.15; without it the wheel skids.
  CarSim_StepContext().throttleLevel = 1.0f;
  c->throttle = 252;
  c->slipRatio = 0.05f;
  c->setup->traction = 1;
  Wheel(c, 2, 0.0f, -80.0f, 2.0f, 20.0f);
  EXPECT_EQ(c->wheels[2].skid, 0.0f);
  c->setup->traction = 0;
  Wheel(c, 2, 0.0f, -80.0f, 2.0f, 20.0f);
  EXPECT_GT(c->wheels[2].skid, 0.0f);
}

TEST(CarEngine, NeutralRevsReverseAndSlipstream) {
  Placed p(2);
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  const CarSpecs& s = *c->specs;

  // Neutral, full throttle: +250 per step.
  CarSim_StepContext() = CarStepContext{1, 1, 1.0f, 0.0f, 0.0f};
  c->gear = 1;
  c->shiftTimer = 0;
  c->rpm = 1000.0f;
  c->localVelocity[2] = 0.0f;
  CarSim_EngineStep(c);
  EXPECT_EQ(c->rpm, 1250.0f);
  CarSim_StepContext().throttleLevel = 1.0f;
  CarSim_EngineStep(c);
  EXPECT_EQ(c->rpm, 1500.0f);

  // The automatic: standing on the brake selects reverse, and then the
  // pedals swap.
  c->gear = c->requestedGear = 2;
  c->controlFrame = tools::CarFrame(0, 0, 126);
  p.race.Ticks(16);
  EXPECT_EQ(c->gear, 0);
  EXPECT_EQ(c->reverseLatch, 1);
  c->controlFrame = tools::CarFrame(0, 0, 126);  // brake pedal: drives backwards
  p.race.Ticks(64);
  EXPECT_LT(Dot(c->velocity, Row(c->body, 2)), -0.5f);
  c->controlFrame = tools::CarFrame(0, 0, 0);
  p.race.Ticks(64);
  (void)s;

  // Slipstream: 3 m behind another car at 60 m/s, only when the other car
  // lies within the narrow cone ahead (cosine above 0.991).
  Car_tObj* other = p.race.car(1);
  c->localVelocity[2] = 60.0f;
  c->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  other->position = c->position + V3(0.0f, 0.0f, 3.0f);
  const float ahead = CarSim_SlipstreamFactor(c);
  EXPECT_LT(ahead, 1.0f);
  EXPECT_NEAR(ahead, 1.0f - (1.0f - 9.0f / 60.0f) * (1.0f - 0.991f) * 111.111115f * 0.5f, 1e-4f);
  other->position = c->position + V3(0.5f, 0.0f, 3.0f);  // cosine 0.986
  EXPECT_EQ(CarSim_SlipstreamFactor(c), 1.0f);
}

TEST(CarGround, LandingRestingAndLiftedWheels) {
  Placed p;
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  const float restY = c->position.y;
  // Resting upright: all wheels in contact, settled, flat normal.
  Vec3 n;
  CarSim_GroundContact(c, &n);
  EXPECT_EQ(c->unsettled, 0);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  EXPECT_NEAR(c->clearance, 0.0f, 1e-4f);
  EXPECT_NEAR(c->meanClearance, 0.0f, 1e-4f);
  for (const CarWheel& w : c->wheels) EXPECT_EQ(w.airborne, 0);

  // Lifted by 0.3 every wheel hangs.
  c->position.y = restY + 0.3f;
  CarSim_GroundContact(c, &n);
  EXPECT_EQ(c->unsettled, 1);
  for (const CarWheel& w : c->wheels) EXPECT_EQ(w.airborne, 1);

  // A heavy landing: 0.1 into the ground closing at 7 m/s.
  c->position.y = restY - 0.1f;
  c->velocity = V3(0, -7.0f, 0);
  c->groundHeight = 0.0f;
  c->soundEventCount = 0;
  CarSim_GroundCallback(c);
  EXPECT_NEAR(c->position.y, restY - 0.05f, 1e-4f);
  EXPECT_FLOAT_EQ(c->clearance, -0.05f);
  const float R = kCarSurfaceRestitution[c->surfaceType];
  EXPECT_NEAR(c->velocity.y, c->groundVerticalSpeed + 0.4f * R * (c->groundVerticalSpeed + 7.0f), 1e-3f);
  ASSERT_GE(c->soundEventCount, 1);
  EXPECT_EQ(c->soundEvents[0].type, 1);
  EXPECT_EQ(c->soundEvents[0].sample, 5);

  // Standing 0.002 above the ground with no closing speed: lowered onto it.
  c->position.y = restY + 0.002f;
  c->velocity = V3(0, 0, 0);
  c->groundHeight = 0.0f;
  CarSim_GroundCallback(c);
  EXPECT_NEAR(c->position.y, restY, 1e-4f);
  EXPECT_EQ(c->velocity.y, c->groundVerticalSpeed);
  EXPECT_EQ(c->clearance, 0.0f);

  // With RALLY a surface of type 10 counts as 2.
  gGameSetup.rally = 1;
  EXPECT_EQ(CarSim_SurfaceType(10), 2);
  EXPECT_EQ(CarSim_SurfaceType(0x30 | 1), 2);
  gGameSetup.rally = 0;
  EXPECT_EQ(CarSim_SurfaceType(10), 10);
}

TEST(CarRigidBody, LimitsSkipsAndSleepingProps) {
  Placed p(1, 1);
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  Car_tObj* prop = p.race.car(1);
  c->angularVelocity = V3(5, -5, 5);
  CarSim_ClampAngularVelocity(c);
  EXPECT_EQ(c->angularVelocity.x, 0.75f);
  EXPECT_EQ(c->angularVelocity.y, -0.75f);
  c->setup->tinyCar = 1;
  c->angularVelocity = V3(5, 0, 0);
  CarSim_ClampAngularVelocity(c);
  EXPECT_EQ(c->angularVelocity.x, 2.25f);
  c->setup->tinyCar = 0;
  prop->mass = 0.078125f;
  prop->angularVelocity = V3(9, 0, 0);
  CarSim_ClampAngularVelocity(prop);
  EXPECT_EQ(prop->angularVelocity.x, 6.75f);

  // Inactive or sleeping cars are not moved.
  c->velocity = V3(1, 0, 0);
  c->active = 0;
  Vec3 before = c->position;
  CarSim_IntegratePosition(c);
  EXPECT_EQ(c->position.x, before.x);
  c->active = 1;
  c->asleep = 1;
  CarSim_IntegratePosition(c);
  CarSim_GroundCallback(c);
  EXPECT_EQ(c->position.x, before.x);
  c->asleep = 0;
  c->velocity = V3(0, 0, 0);

  // A sleeping prop keeps still until a car comes within 10 (octagonal).
  ASSERT_EQ(prop->asleep, 1);
  prop->dynamic = 1;
  prop->velocity = V3(3, 0, 0);
  prop->position = c->position + V3(12.0f, 0.0f, 0.0f);
  CarSim_RestCallback(prop);
  EXPECT_EQ(prop->asleep, 1);
  EXPECT_EQ(prop->velocity.x, 0.0f);
  prop->position = c->position + V3(8.0f, 0.0f, 3.0f);  // 8 + 0.75 < 10
  CarSim_RestCallback(prop);
  EXPECT_EQ(prop->asleep, 0);
  // A prop vehicle with no ground under it.
  prop->position = V3(5000.0f, 0.0f, 5000.0f);
  prop->locator = TrackLocator();
  Vec3 n;
  EXPECT_EQ(CarSim_PropGroundContact(prop, &n), -2.097152e9f);
}

namespace {

// The four loads of a car at rest on the road (surface word 1), with the
// last step's summed forces and its forward speed.
struct Loads {
  float w[4];
  float gravity;
};
Loads LoadsFor(Car_tObj* c, float longForce, float latForce, float forward, float upDot = 1.0f) {
  for (CarWheel& w : c->wheels) w.surfaceWord = 1;
  c->groundFrame.m[4] = 1.0f;
  c->localForce[0] = latForce;
  c->localForce[2] = longForce;
  c->localVelocity[2] = forward;
  c->throttle = 0;
  c->upDotNormal = upDot;
  CarSim_WheelLoads(c);
  return Loads{{c->wheels[0].load, c->wheels[1].load, c->wheels[2].load, c->wheels[3].load}, c->gravityFactor};
}

}  // namespace

// Weight moves to the rear under a forward force and to the front under a
// braking one, to the outside in a turn (the inner side losing less by the
// roll stiffness), and the wings press each axle down by its downforce times
// the forward speed above 5 m/s.
TEST(CarWheels, LoadsTransferWeightAndAddDownforce) {
  Placed p;
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  CarSpecs& s = *c->specs;
  s.frontWeightShare = 0.5f;
  s.cgHeight = 0.5f;
  s.pitchStiffness = 2.0f;
  s.rollStiffness = 4.0f;
  s.frontDownforce = 0.25f;
  s.rearDownforce = 0.5f;
  CarSim_SetAutobahn(false);
  gGameSetup.rally = 0;
  const float W = s.grip * 9.8f;
  int cls = s.tyreClass >= 0 && s.tyreClass <= 2 ? s.tyreClass : 0;
  if (((c->kind & kCarOpponent) || c->aiDrive) && cls == 1) cls = 0;
  const float mu = kCarGripTableA[1 * 3 + cls];
  const float each = W * mu * 0.25f;

  const Loads still = LoadsFor(c, 0, 0, 0);
  for (float l : still.w) EXPECT_FLOAT_EQ(l, each);
  EXPECT_FLOAT_EQ(still.gravity, 1.16f);

  // Longitudinal: d = W x (F x cg x 0.10204081) x 0.2 / pitch stiffness.
  const float F = 10.0f, d = W * (F * 0.5f * 0.10204081f) * 0.2f / 2.0f;
  const Loads accel = LoadsFor(c, F, 0, 0);
  EXPECT_NEAR(accel.w[0], each - d, 1e-4f);
  EXPECT_NEAR(accel.w[1], each - d, 1e-4f);
  EXPECT_NEAR(accel.w[2], each + d, 1e-4f);
  EXPECT_NEAR(accel.w[3], each + d, 1e-4f);
  const Loads brake = LoadsFor(c, -F, 0, 0);
  EXPECT_NEAR(brake.w[0], each + d, 1e-4f);
  EXPECT_NEAR(brake.w[3], each - d, 1e-4f);

  // Lateral: t = W x (F x cg x -0.10204081) x 0.2 / pitch stiffness, the
  // lighter side losing t / roll stiffness.
  const float t = W * (F * 0.5f * 0.10204081f) * 0.2f / 2.0f;
  const Loads right = LoadsFor(c, 0, -F, 0);  // t > 0: the right wheels gain
  EXPECT_NEAR(right.w[0], each - t / 4.0f, 1e-4f);
  EXPECT_NEAR(right.w[2], each - t / 4.0f, 1e-4f);
  EXPECT_NEAR(right.w[1], each + t, 1e-4f);
  EXPECT_NEAR(right.w[3], each + t, 1e-4f);
  const Loads left = LoadsFor(c, 0, F, 0);
  EXPECT_NEAR(left.w[0], each + t, 1e-4f);
  EXPECT_NEAR(left.w[1], each - t / 4.0f, 1e-4f);

  // Downforce only above 5 m/s; on the road's plane the rear wing also
  // raises the gravity factor.
  const Loads slow = LoadsFor(c, 0, 0, 5.0f);
  for (float l : slow.w) EXPECT_FLOAT_EQ(l, each);
  const float v = 40.0f;
  const Loads fast = LoadsFor(c, 0, 0, v);
  EXPECT_NEAR(fast.w[0], each + 0.25f * v, 1e-3f);
  EXPECT_NEAR(fast.w[1], each + 0.25f * v, 1e-3f);
  EXPECT_NEAR(fast.w[2], each + 0.5f * v, 1e-3f);
  EXPECT_NEAR(fast.w[3], each + 0.5f * v, 1e-3f);
  EXPECT_NEAR(fast.gravity, 1.16f + 8.0f * 0.5f * v, 1e-3f);
  const Loads tilted = LoadsFor(c, 0, 0, v, 0.9f);
  EXPECT_FLOAT_EQ(tilted.gravity, 1.16f);
  EXPECT_NEAR(tilted.w[2], each + 0.5f * v, 1e-3f);
}

// A wheel turns by the road speed over its circumference on an undriven
// axle or in neutral, by the engine's speed through the gear on a driven
// one, not at all while locked, and by the planar speed on a car the
// network drives; the phase stays within one turn.
TEST(CarWheels, SpinFollowsRoadEngineOrNetwork) {
  Placed p;
  ASSERT_TRUE(p.ok);
  Car_tObj* c = p.car;
  CarSpecs& s = *c->specs;
  s.tyreCircumference = 2.0f;
  s.frontDriveShare = 0.0f;  // rear drive: the front wheels roll
  s.gearRatio[3] = 4.0f;
  c->netDriven = 0;
  auto spin = [&](int8_t gear, float forward, float rpm) {
    c->gear = gear;
    c->localVelocity[2] = forward;
    c->rpm = rpm;
    for (CarWheel& w : c->wheels) w.spinPhase = 0.0f;
    CarSim_WheelSpin(c);
  };
  spin(3, 32.0f, 256.0f);
  EXPECT_FLOAT_EQ(c->wheels[0].spinPhase, 32.0f / 2.0f / 64.0f);            // front: rolls
  EXPECT_FLOAT_EQ(c->wheels[2].spinPhase, 256.0f / (4.0f * 2.0f) / 64.0f);  // rear: the engine's
  spin(1, 32.0f, 256.0f);                                                   // neutral
  EXPECT_FLOAT_EQ(c->wheels[3].spinPhase, 32.0f / 2.0f / 64.0f);
  c->wheels[2].locked = 1;
  spin(3, 32.0f, 256.0f);
  EXPECT_FLOAT_EQ(c->wheels[2].spinPhase, 0.0f);
  EXPECT_GT(c->wheels[3].spinPhase, 0.0f);
  c->wheels[2].locked = 0;
  // Past one turn the phase comes back to within a turn.
  for (CarWheel& w : c->wheels) w.spinPhase = 0.99f;
  c->gear = 3;
  c->localVelocity[2] = 2.56f;  // 0.02 of a turn a tick
  CarSim_WheelSpin(c);
  EXPECT_NEAR(c->wheels[0].spinPhase, 0.01f, 1e-5f);
  c->netDriven = 1;
  c->planarSpeed = 64.0f;
  c->wheels[2].locked = 1;
  spin(3, 0.0f, 0.0f);
  for (const CarWheel& w : c->wheels) EXPECT_FLOAT_EQ(w.spinPhase, 64.0f / 2.0f / 64.0f);
  c->netDriven = 0;
  c->wheels[2].locked = 0;
}
