// Physical sanity of the reference car under scripted controls: at rest,
// acceleration, top speed, braking, a drop, coasting, steady cornering,
// orthonormal orientation, and bit-identical repeats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

constexpr int kTicksPerSecond = 64;

float Forward(const Car_tObj* c) { return Dot(c->velocity, Row(c->body, 2)); }

// A race of one reference car (automatic gearbox), past its countdown.
struct OneCar {
  explicit OneCar(const char* shape = "stadium", bool manual = false) : race(shape) {
    race.SetCars(1);
    if (manual) gGameSetup.cars[0].transmission = 0;
    ok = race.Start(true);
    car = race.car(0);
  }
  tools::CarTestRace race;
  Car_tObj* car = nullptr;
  bool ok = false;
};

// Runs full throttle until the forward speed reaches v (or the time runs
// out); returns the seconds taken.
float AccelerateTo(OneCar& r, float v, float maxSeconds) {
  r.car->controlFrame = tools::CarFrame(0, 126, 0);
  int ticks = 0;
  while (Forward(r.car) < v && ticks < maxSeconds * kTicksPerSecond) {
    r.race.Tick();
    ++ticks;
  }
  return static_cast<float>(ticks) / kTicksPerSecond;
}

}  // namespace

TEST(CarPhysics, AtRestOnFlatGroundFor60Seconds) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  const Vec3 p0 = r.car->position;
  const Vec3 f0 = Row(r.car->body, 2);
  r.car->controlFrame = tools::CarFrame(0, 0, 0);
  float worst = 0.0f;
  for (int s = 0; s < 60; ++s) {
    r.race.Ticks(kTicksPerSecond);
    worst = std::fmax(worst, Length(r.car->position - p0));
  }
  EXPECT_LT(worst, 0.001f);
  const Vec3 f1 = Row(r.car->body, 2);
  EXPECT_LT(std::fabs(std::atan2(f1.x, f1.z) - std::atan2(f0.x, f0.z)), 1e-5f);  // no yaw
  EXPECT_EQ(r.car->unsettled, 0);
  EXPECT_NEAR(r.car->clearance, 0.0f, 1e-4);
}

TEST(CarPhysics, FirstGearAccelerationAndZeroToHundred) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  r.car->controlFrame = tools::CarFrame(0, 126, 0);
  // Peak acceleration in first gear, over half-second windows.
  float best = 0.0f;
  float v = Forward(r.car);
  while (r.car->gear == 2 && r.race.tick() < 448 + 10 * kTicksPerSecond) {
    r.race.Ticks(kTicksPerSecond / 2);
    float nv = Forward(r.car);
    if (r.car->gear == 2) best = std::fmax(best, (nv - v) * 2.0f);
    v = nv;
  }
  EXPECT_GT(best, 8.0f);
  EXPECT_LT(best, 10.5f);

  OneCar r2;
  ASSERT_TRUE(r2.ok);
  const float t = AccelerateTo(r2, 100.0f / 3.6f, 20.0f);
  EXPECT_GE(t, 4.0f);
  EXPECT_LE(t, 12.0f);
  EXPECT_LT(std::fabs(r2.car->position.x - 98.0f), 0.05f);  // straight on
}

TEST(CarPhysics, FullThrottleReachesTopSpeedThroughTheGears) {
  // The stadium's straights are 600 m; the car needs about 1.5 km to come
  // within 3 % of its top speed, so this runs on the 4 km proving ground.
  OneCar r("proving");
  ASSERT_TRUE(r.ok);
  const float top = r.car->specs->topSpeed;
  const float limit = r.car->specs->maxRpm;
  r.car->controlFrame = tools::CarFrame(0, 126, 0);
  int lastGear = r.car->gear;
  int highest = lastGear;
  float maxRpm = 0.0f;
  bool rising = true;
  for (int t = 0; t < 60 * kTicksPerSecond; ++t) {
    r.race.Tick();
    if (r.car->gear < lastGear) rising = false;
    lastGear = r.car->gear;
    highest = std::max<int>(highest, r.car->gear);
    maxRpm = std::fmax(maxRpm, r.car->rpm);
  }
  const float v = Forward(r.car);
  EXPECT_GT(v, 0.97f * top);
  EXPECT_LT(v, 1.02f * top);
  EXPECT_NEAR(v * 2.2369363f, 150.0f, 5.0f);  // mph
  EXPECT_TRUE(rising);
  EXPECT_EQ(highest, r.car->specs->gearCount - 1);
  EXPECT_LE(maxRpm, limit + 250.0f);
  EXPECT_LT(std::fabs(r.car->position.x + 2.0f), 0.05f);
}

TEST(CarPhysics, BrakingFrom100KmhStopsIn40To50Metres) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  ASSERT_LT(AccelerateTo(r, 100.0f / 3.6f, 20.0f), 20.0f);
  const float z0 = r.car->position.z;
  r.car->controlFrame = tools::CarFrame(0, 0, 126);
  bool reversed = false;
  int ticks = 0;
  // Until the car stands (the automatic's standing speed, below which it
  // would take the held brake as a wish to reverse).
  while (r.car->planarSpeed >= 0.2f && ticks < 10 * kTicksPerSecond) {
    r.race.Tick();
    if (r.car->velocity.z < -1e-3f) reversed = true;
    ++ticks;
  }
  const float distance = r.car->position.z - z0;
  EXPECT_GE(distance, 40.0f);
  EXPECT_LE(distance, 50.0f);
  EXPECT_FALSE(reversed);

  // Held on the brake a manual car stays stopped (the automatic would
  // select reverse, by design).
  OneCar m("stadium", true);
  ASSERT_TRUE(m.ok);
  m.race.Ticks(2);  // gear changes take effect after tick 448
  m.car->controlFrame = tools::CarFrame(0, 0, 0, 2);  // neutral to first
  m.race.Ticks(2);
  ASSERT_EQ(m.car->gear, 2);
  ASSERT_LT(AccelerateTo(m, 15.0f, 10.0f), 10.0f);
  m.car->controlFrame = tools::CarFrame(0, 0, 126);
  float lowest = 1.0f;
  for (int t = 0; t < 4 * kTicksPerSecond; ++t) {
    m.race.Tick();
    lowest = std::fmin(lowest, m.car->velocity.z);  // the straight runs along +z
  }
  EXPECT_GE(lowest, -1e-3f);
  EXPECT_LT(m.car->planarSpeed, 0.01f);
}

TEST(CarPhysics, DroppedFromTwoMetresLandsInAboutPointSixSeconds) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  const float ground = r.car->position.y;
  r.car->position.y += 2.0f;
  r.car->clearance = 2.0f;
  r.car->meanClearance = 2.0f;
  int ticks = 0;
  while (r.car->position.y - ground > 0.02f && ticks < 3 * kTicksPerSecond) {
    r.race.Tick();
    ++ticks;
  }
  const float t = static_cast<float>(ticks) / kTicksPerSecond;
  EXPECT_GT(t, 0.55f);
  EXPECT_LT(t, 0.7f);
  // It comes to rest on its wheels.
  r.race.Ticks(2 * kTicksPerSecond);
  EXPECT_NEAR(r.car->position.y, ground, 0.01f);
  EXPECT_NEAR(r.car->velocity.y, 0.0f, 0.01f);
  EXPECT_GT(r.car->body.m[4], 0.999f);
}

TEST(CarPhysics, CoastingInNeutralLosesSpeedAtTheFixedRates) {
  OneCar r("proving");
  ASSERT_TRUE(r.ok);
  ASSERT_LT(AccelerateTo(r, 30.0f, 30.0f), 30.0f);
  // Into neutral and off the throttle.
  r.car->controlFrame = tools::CarFrame(0, 0, 0);
  r.car->gear = r.car->requestedGear = 1;
  r.race.Ticks(r.race.tick() & 1);  // next tick is an even one
  const float drag = r.car->specs->dragCoeff;
  int fastSteps = 0, slowSteps = 0;
  for (int step = 0; step < 32 * 20 && r.car->planarSpeed > 1.0f; ++step) {
    const float v = Forward(r.car);
    r.race.Ticks(2);
    const float nv = Forward(r.car);
    const float rate = v >= 20.0f ? 0.998f : 0.99f;
    const float expect = (v - drag * v * v * v / 32.0f) * rate;
    EXPECT_NEAR(nv, expect, 2e-3f * v) << "at " << v;
    (v >= 20.0f ? fastSteps : slowSteps)++;
  }
  EXPECT_GT(fastSteps, 50);
  EXPECT_GT(slowSteps, 50);
}

TEST(CarPhysics, ConstantSteeringSettlesIntoACircle) {
  OneCar r("proving");
  ASSERT_TRUE(r.ok);
  ASSERT_LT(AccelerateTo(r, 12.0f, 20.0f), 20.0f);
  r.car->controlFrame = tools::CarFrame(20, 20, 0);
  r.race.Ticks(15 * kTicksPerSecond);  // settle
  // Sample a lap's worth of positions and fit the circle through thirds.
  std::vector<Vec3> pts;
  std::vector<float> speeds;
  for (int i = 0; i < 20 * 8; ++i) {
    r.race.Ticks(kTicksPerSecond / 8);
    pts.push_back(r.car->position);
    speeds.push_back(std::hypot(r.car->velocity.x, r.car->velocity.z));
  }
  // Centre: mean of the points over whole turns is close; use the circle
  // through three samples and check every other sample lies on it.
  auto centreOf = [](const Vec3& a, const Vec3& b, const Vec3& c) {
    float d = 2 * (a.x * (b.z - c.z) + b.x * (c.z - a.z) + c.x * (a.z - b.z));
    float a2 = a.x * a.x + a.z * a.z, b2 = b.x * b.x + b.z * b.z, c2 = c.x * c.x + c.z * c.z;
    return Vec3{(a2 * (b.z - c.z) + b2 * (c.z - a.z) + c2 * (a.z - b.z)) / d, 0,
                (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
  };
  const Vec3 c = centreOf(pts[0], pts[10], pts[20]);
  const float radius = std::hypot(pts[0].x - c.x, pts[0].z - c.z);
  EXPECT_GT(radius, 5.0f);
  EXPECT_LT(radius, 200.0f);
  float worst = 0.0f, vmin = 1e9f, vmax = 0.0f;
  for (size_t i = 0; i < pts.size(); ++i) {
    worst = std::fmax(worst, std::fabs(std::hypot(pts[i].x - c.x, pts[i].z - c.z) - radius));
    vmin = std::fmin(vmin, speeds[i]);
    vmax = std::fmax(vmax, speeds[i]);
  }
  EXPECT_LT(worst, 0.03f * radius);
  EXPECT_LT(vmax - vmin, 0.05f * vmax);
  EXPECT_GT(vmin, 3.0f);
  // Steering right turns the car towards its right.
  EXPECT_GT(r.car->angularVelocity.y, 0.0f);
}

TEST(CarPhysics, FullLockWithTheKeyboardsRampLeansTheCarALittleAndKeepsItOnItsWheels) {
  // The keyboard's left key held from speed with the throttle down: 15 m/s,
  // 80 km/h and the 31.5 m/s the car's own AI data takes its sharpest
  // corners at.  The body leans into a steady turn and no body point
  // touches the ground.
  for (float speed : {15.0f, 80.0f / 3.6f, 31.5f}) {
    SCOPED_TRACE(testing::Message() << speed << " m/s");
    tools::CarTestRace race("proving");
    race.SetCars(1);
    gGameSetup.cars[0].rampS = gGameSetup.cars[0].rampG = gGameSetup.cars[0].rampB = 1;
    ASSERT_TRUE(race.Start(true));
    Car_tObj* c = race.car(0);
    c->controlFrame = tools::CarFrame(0, 126, 0);
    for (int t = 0; t < 40 * kTicksPerSecond && Forward(c) < speed; ++t) race.Tick();
    ASSERT_GE(Forward(c), speed);
    c->controlFrame = tools::CarFrame(-63, 126, 0);
    float leastUp = 1.0f, turned = 0.0f;
    int touched = 0;
    for (int t = 0; t < 6 * kTicksPerSecond; ++t) {
      race.Tick();
      leastUp = std::fmin(leastUp, c->body.m[4]);
      touched += c->bodyContacts != 0;
      turned += c->angularVelocity.y / kTicksPerSecond;  // turns
    }
    EXPECT_GT(leastUp, std::cos(12.0f / 57.29578f));
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(c->unsettled, 0);
    EXPECT_LT(turned, -0.15f);  // left, a good part of a turn
  }
}

TEST(CarPhysics, DrivesALapOfTheStadiumOnTheRoad) {
  // A simple driver: steer against the heading and the offset from the path
  // centre, hold about 20 m/s (the turns have a 100 m radius).  The pedal
  // sets the engine's target speed, so it is used full or not at all.
  OneCar r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.car;
  const SimPath* path = SimPath_Get();
  int lastNode = c->locator.node, travelled = 0;
  float worstOffset = 0.0f;
  int shifts = 0, lastGear = c->gear;
  for (int t = 0; t < 150 * kTicksPerSecond && travelled < path->nodeCount + 5; ++t) {
    const SimPathNode& n = path->nodes[c->locator.node];
    const Vec3 d = c->position - n.position;
    const float lateral = Dot(d, n.right);
    const float steer = std::fmax(-63.0f, std::fmin(63.0f, -(c->heading * 120.0f + lateral * 4.0f)));
    const float v = std::hypot(c->velocity.x, c->velocity.z);
    c->controlFrame = tools::CarFrame(static_cast<int>(steer), v < 20.0f ? 126 : 0, v > 23.0f ? 40 : 0);
    r.race.Tick();
    int step = c->locator.node - lastNode;
    if (step < -path->nodeCount / 2) step += path->nodeCount;
    travelled += step;
    lastNode = c->locator.node;
    worstOffset = std::fmax(worstOffset, std::fabs(lateral));
    if (c->gear != lastGear) ++shifts;
    lastGear = c->gear;
  }
  EXPECT_GE(travelled, path->nodeCount);  // a whole lap
  EXPECT_LT(worstOffset, 4.0f);           // on the road (8 m each side)
  EXPECT_GE(shifts, 1);
  EXPECT_GT(c->gear, 2);
  // And it comes to rest on the road.
  c->controlFrame = tools::CarFrame(0, 0, 126);
  for (int t = 0; t < 10 * kTicksPerSecond && c->planarSpeed >= 0.2f; ++t) r.race.Tick();
  EXPECT_LT(c->planarSpeed, 0.2f);
  const SimPathNode& n = path->nodes[c->locator.node];
  EXPECT_LT(std::fabs(Dot(c->position - n.position, n.right)), 4.0f);
  EXPECT_EQ(c->unsettled, 0);
}

TEST(CarPhysics, OrientationStaysOrthonormalWhileSpinning) {
  Car_tObj car{};
  car.active = 1;
  car.body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  car.angularVelocity = V3(0.37f, 0.71f, -0.53f);
  float worst = 0.0f;
  for (int i = 0; i < 10000; ++i) {
    CarSim_IntegrateOrientation(&car);
    Mat3 t, p;
    MAT3_transpose(&car.body, &t);
    MAT3_multiply(&car.body, &t, &p);
    for (int k = 0; k < 9; ++k)
      worst = std::fmax(worst, std::fabs(p.m[k] - ((k % 4) == 0 ? 1.0f : 0.0f)));
  }
  EXPECT_LT(worst, 1e-5f);
  // And the spin went round: the body is not where it started.
  EXPECT_LT(car.body.m[0], 0.999f);
}

namespace {

// A scripted drive of car 0 (throttle, braking, steering both ways, gear
// requests), recording both cars' state every tick.
void ScriptedRun(tools::CarTestRace& race, std::vector<float>* out) {
  Car_tObj* c = race.car(0);
  for (int t = 0; t < 20 * kTicksPerSecond; ++t) {
    int phase = t / (2 * kTicksPerSecond);
    c->controlFrame = tools::CarFrame(phase % 3 == 2 ? 25 : (phase % 3) * -10, phase % 4 == 3 ? 0 : 110,
                                      phase % 4 == 3 ? 90 : 0, t % 200 == 0 ? 2 : 0);
    race.Tick();
    for (Car_tObj* car : {race.car(0), race.car(1)}) {
      for (float f : {car->position.x, car->position.y, car->position.z, car->velocity.x, car->velocity.z,
                      car->angularVelocity.y, car->rpm, car->body.m[0], car->wheels[0].spinPhase})
        out->push_back(f);
    }
  }
}

}  // namespace

TEST(CarPhysics, SameInputsGiveTheSameTrajectoryBitForBit) {
  auto fresh = [](std::vector<float>* out) {
    tools::CarTestRace race("stadium");
    race.SetCars(2);
    gGameSetup.randSeed = 7;
    if (!race.Start(true)) return false;
    ScriptedRun(race, out);
    return true;
  };
  std::vector<float> a, b, c;
  ASSERT_TRUE(fresh(&a));
  ASSERT_TRUE(fresh(&b));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  EXPECT_GT(std::fabs(a[a.size() - 18 + 2] - a[2]), 10.0f);  // the car did move

  // A restart of the same race runs the same way again.
  tools::CarTestRace race("stadium");
  race.SetCars(2);
  gGameSetup.randSeed = 7;
  ASSERT_TRUE(race.Start(true));
  std::vector<float> scratch;
  ScriptedRun(race, &scratch);
  race.car(0)->controlFrame = 0;  // the pedals released, as at the first start
  race.Restart(true);
  ScriptedRun(race, &c);
  ASSERT_EQ(a.size(), c.size());
  EXPECT_EQ(memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0);

}

TEST(CarPhysics, SlipAngleIsMirroredWhenRollingBackwards) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.car;
  CarSim_StepContext() = CarStepContext{1, 1, 0.0f, 0.0f, 0.0f};
  for (int rear = 0; rear < 2; ++rear) {
    const int i = rear ? 2 : 0;
    CarWheel& w = c->wheels[i];
    w.load = 3.0f;
    w.steerAngle = 0.0f;
    float forces[2][2];
    for (int dir = 0; dir < 2; ++dir) {
      for (int side = 0; side < 2; ++side) {
        w.driveRequest = 0.0f;
        w.latContactVel = side ? -4.0f : 4.0f;
        w.longContactVel = dir ? 80.0f : -80.0f;  // backwards : forwards
        CarSim_WheelForces(c, &w, i);
        forces[dir][side] = w.latForce;
      }
    }
    // The lateral force opposes the slide the same way in both directions.
    EXPECT_GT(forces[0][0], 0.0f) << i;
    EXPECT_LT(forces[0][1], 0.0f) << i;
    EXPECT_NEAR(forces[1][0], forces[0][0], 1e-5f) << i;
    EXPECT_NEAR(forces[1][1], forces[0][1], 1e-5f) << i;
  }
}

TEST(CarPhysics, RevLimiterCutsTheFuel) {
  OneCar r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.car;
  CarSim_StepContext() = CarStepContext{1, 1, 1.0f, 0.0f, 0.0f};
  c->gear = 3;
  c->shiftTimer = 0;
  c->rpm = c->specs->maxRpm;
  c->localVelocity[2] = c->specs->maxRpm * c->specs->speedPerRpm[3];
  CarSim_EngineStep(c);
  EXPECT_GE(c->revCutCounter, 3 * 3 - 1);  // gear x 3 + a random bit, one step used
  EXPECT_LE(c->revCutCounter, 3 * 3);
  EXPECT_EQ(CarSim_StepContext().throttleLevel, 0.0f);
}
