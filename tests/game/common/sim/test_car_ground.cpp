// The reference car's body on its wheels, through the race's callbacks on
// the sample tracks: it leans out of a bend by a visible amount, its
// wheels take a landing within their travel, and a rough verge makes the wheels rumble where the road does not.
#include <gtest/gtest.h>

#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/car_testrace.h"

using namespace csim;

namespace {

constexpr int kTicksPerSecond = 64;

float Forward(const Car_tObj* c) { return Dot(c->velocity, Row(c->body, 2)); }

struct OneCar {
  explicit OneCar(const char* shape) : race(shape) {
    race.SetCars(1);
    ok = race.Start(true);
    car = race.car(0);
  }
  tools::CarTestRace race;
  Car_tObj* car = nullptr;
  bool ok = false;
};

TEST(CarGroundRun, TheBodyLeansOutOfABendByAVisibleAmount) {
  // A steady bend at full throttle, either way: the body rolls toward the
  // outside of the bend (its right side down in a left bend) by at least a
  // degree and a half, and stays well short of tipping.
  struct Case {
    const char* way;
    int steer;
    float outside;  // the sign of the right axis's height when leaning out
  } cases[] = {{"left", -40, -1.0f}, {"right", 40, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    OneCar r("proving");
    ASSERT_TRUE(r.ok);
    Car_tObj* car = r.car;
    car->controlFrame = tools::CarFrame(0, 126, 0);
    for (int t = 0; t < 30 * kTicksPerSecond && Forward(car) < 15.0f; ++t) r.race.Tick();
    ASSERT_GE(Forward(car), 15.0f);
    car->controlFrame = tools::CarFrame(c.steer, 126, 0);
    r.race.Ticks(3 * kTicksPerSecond);
    float least = 1.0f, most = 0.0f;
    for (int t = 0; t < 2 * kTicksPerSecond; ++t) {
      r.race.Tick();
      const float lean = car->body.m[1] * c.outside;  // sine of the roll outward
      least = std::fmin(least, lean);
      most = std::fmax(most, lean);
    }
    EXPECT_GT(least, std::sin(1.5f / 57.29578f));
    EXPECT_LT(most, std::sin(12.0f / 57.29578f));
    EXPECT_EQ(car->bodyContacts, 0);
  }
}

TEST(CarGroundRun, ALandingCompressesTheWheelsWithinTheirTravel) {
  // Dropped onto flat ground: from 15 cm the wheels settle back at their
  // rest height; from 2 m they take the landing, rising well into their
  // travel, never past its limit.
  struct Case {
    float height;
    float leastRise, mostRise;  // the highest suspension above its rest height
  } cases[] = {{0.15f, -0.001f, 0.005f}, {2.0f, 0.03f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    OneCar r("stadium");
    ASSERT_TRUE(r.ok);
    Car_tObj* car = r.car;
    car->controlFrame = tools::CarFrame(0, 0, 0);
    r.race.Ticks(kTicksPerSecond);
    const CarSpecs& s = *car->specs;
    const float rest[4] = {car->wheels[0].suspension, car->wheels[1].suspension, car->wheels[2].suspension,
                           car->wheels[3].suspension};
    car->position.y += c.height;
    car->clearance = car->meanClearance = c.height;
    float most[4] = {-1, -1, -1, -1};
    for (int t = 0; t < 2 * kTicksPerSecond; ++t) {
      r.race.Tick();
      for (int i = 0; i < 4; ++i) most[i] = std::fmax(most[i], car->wheels[i].suspension);
    }
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(most[i] - rest[i], c.leastRise);
      EXPECT_LE(most[i] - rest[i], c.mostRise);
      EXPECT_LE(most[i], (s.suspensionTravel - s.rideHeight) * (i < 2 ? 0.9f : 0.75f));
    }
  }
}

TEST(CarGroundRun, TheVergeRumblesAndTheRoadDoesNot) {
  // Straight along the stadium's start straight at 12 m/s, on the road and
  // on its verge (4 to 6 m out): the verge lifts and drops the wheels'
  // contact by up to 3 cm, the road's surface never.
  struct Case {
    const char* where;
    float offset;
    bool rumbles;
  } cases[] = {{"road", 1.5f, false}, {"verge", 5.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    OneCar r("stadium");
    ASSERT_TRUE(r.ok);
    Car_tObj* car = r.car;
    car->position += Row(car->body, 0) * (c.offset - Dot(car->position - SimPath_Get()->nodes[car->locator.node].position,
                                                          SimPath_Get()->nodes[car->locator.node].right));
    car->controlFrame = tools::CarFrame(0, 126, 0);
    for (int t = 0; t < 20 * kTicksPerSecond && Forward(car) < 12.0f; ++t) r.race.Tick();
    car->controlFrame = tools::CarFrame(0, 30, 0);
    // The wheels' rumble: the height each adds to its contact point now and
    // the one it moves toward.
    float lift = 0.0f;
    int32_t verge = 0;
    for (int t = 0; t < 2 * kTicksPerSecond; ++t) {
      r.race.Tick();
      for (const CarWheel& w : car->wheels) {
        lift = std::fmax(lift, std::fmax(std::fabs(w.rumble[0]), std::fabs(w.rumble[1])));
        verge += (w.surfaceWord & 15) == 2;
      }
    }
    if (c.rumbles) {
      EXPECT_GT(verge, 0);
      EXPECT_GT(lift, 0.003f);
      EXPECT_LE(lift, 0.03f);
    } else {
      EXPECT_EQ(verge, 0);
      EXPECT_EQ(lift, 0.0f);
    }
  }
}

}  // namespace
