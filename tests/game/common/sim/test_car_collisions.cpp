// Collisions and damage: impact damage and its zone smoothing, DERBY, heavy
// impacts, the wall test on the stadium's walls (scrapes and head-on hits,
// both wall windings), scenery objects, and car-car separation, impulse and
// the NOCOLLISION rule.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/wtree.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"

using namespace csim;

namespace {

// A free car record: a 2 x 1.4 x 4.4 box facing +z, not on any track.
std::unique_ptr<Car_tObj> FreeCar(const Vec3& position, float mass = 1.5f) {
  auto c = std::make_unique<Car_tObj>();
  c->active = 1;
  c->dynamic = 1;
  c->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  c->groundFrame = c->body;
  c->position = position;
  c->halfExtent = V3(1.0f, 0.7f, 2.2f);
  c->boundRadius = Length(c->halfExtent);
  c->mass = mass;
  c->invMass = 1.0f / mass;
  c->inertia = 6.0f * mass;
  c->invInertia = 1.0f / c->inertia;
  c->clearance = 0.0f;
  c->upDotNormal = 1.0f;
  return c;
}

float Momentum(const Car_tObj& a, const Car_tObj& b, int axis) {
  auto comp = [axis](const Vec3& v) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
  return a.mass * comp(a.velocity) + b.mass * comp(b.velocity);
}

struct DamageSetup {
  DamageSetup(int damage, int derby) {
    GameSetup_ClearBlock();
    gGameSetup.damage = damage;
    gGameSetup.derby = derby;
  }
  ~DamageSetup() { GameSetup_ClearBlock(); }
};

}  // namespace

TEST(CarDamage, ImpactZonesAndNeighbourSmoothing) {
  struct Case {
    const char* name;
    int damage, derby;
    float strength;
    float zone7Before;
    float zone1, zone0, zone2;
  } cases[] = {
      // A head-on hit of 50: zone 1 gets 25, its neighbours the mean of
      // their own neighbours.
      {"head-on", 1, 0, 50.0f, 0.0f, 25.0f, 12.5f, 12.5f},
      {"head-on beside earlier damage", 1, 0, 50.0f, 40.0f, 25.0f, 32.5f, 12.5f},
      {"derby scales by 1.5 up to 100", 1, 1, 80.0f, 0.0f, 100.0f, 50.0f, 50.0f},
      {"no DAMAGE key: no zone changes", 0, 0, 50.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {"a weak impact is not counted", 1, 0, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    DamageSetup s(c.damage, c.derby);
    auto car = FreeCar(V3(0, 0, 0));
    car->damageZones[7] = c.zone7Before;
    car->impact.strength = c.strength;
    // The normal points backwards along the car: from the obstacle ahead.
    CarSim_ImpactZone(car.get(), V3(0, 0, -1), 0);
    EXPECT_FLOAT_EQ(car->damageZones[1], c.zone1) << c.name;
    EXPECT_FLOAT_EQ(car->damageZones[0], c.zone0) << c.name;
    EXPECT_FLOAT_EQ(car->damageZones[2], c.zone2) << c.name;
    EXPECT_FLOAT_EQ(car->damageZones[5], 0.0f) << c.name;
  }
  // A finished car takes no more zone damage; the values read by the HUD.
  DamageSetup s(1, 0);
  auto car = FreeCar(V3(0, 0, 0));
  car->race.finishState = 2;
  CarSim_ImpactDamage(car.get(), 60.0f, 3, 0);
  EXPECT_FLOAT_EQ(car->damageZones[3], 0.0f);
  car->race.finishState = 0;
  CarSim_ImpactDamage(car.get(), 60.0f, 0, 0);  // zone 0 = 30; 7 and 1 smoothed to 15
  EXPECT_FLOAT_EQ(CarDamage_FrontCornerDamage(car.get()), 15.0f);
  EXPECT_FLOAT_EQ(CarDamage_BodyDamage(car.get()), 60.0f * 0.083333336f);
  EXPECT_FLOAT_EQ(CarDamage_MeanDamage(car.get()), 6.0f);
  // The roof zone: a normal from above.
  car->impact.strength = 30.0f;
  CarSim_ImpactZone(car.get(), V3(0, -1, 0), 0);
  EXPECT_FLOAT_EQ(car->damageZones[8], 15.0f);
}

TEST(CarDamage, HeavyImpactsStopTheEngineExceptOnTinyCars) {
  struct Case {
    const char* name;
    float strength;
    bool tiny;
    bool engineStops, heavy;
  } cases[] = {
      {"mild", 30.0f, false, false, false},
      {"heavy, below 120", 100.0f, false, false, true},
      {"heavy, above 120", 130.0f, false, true, true},
      {"tiny car doubles it but keeps running", 65.0f, true, false, true},
  };
  for (const Case& c : cases) {
    DamageSetup s(1, 0);
    GameSetupCar setup{};
    setup.tinyCar = c.tiny ? 1 : 0;
    auto car = FreeCar(V3(0, 0, 0));
    car->setup = &setup;
    car->engineRunTicks = 500;
    const float vy = car->velocity.y;
    CarSim_ImpactDamage(car.get(), c.strength, 1, 1);
    EXPECT_EQ(car->engineRunTicks == 0, c.engineStops) << c.name;
    EXPECT_EQ(car->impact.heavyImpact == 1, c.heavy) << c.name;
    EXPECT_EQ(car->overturnTimer == 192, c.heavy) << c.name;
    // A heavy impact throws the car up.
    EXPECT_EQ(car->velocity.y > vy, c.heavy) << c.name;
    car->setup = nullptr;
  }
}

namespace {

// The stadium's first straight runs along +z at x = 100 with walls at
// x = 94 and x = 106.  A car placed beside one of them, facing +z.
struct WallFixture {
  WallFixture() : race("stadium") {
    race.SetCars(1);
    ok = race.Start(true);
    car = race.car(0);
  }
  void Put(float x, const Vec3& velocity) {
    car->position = V3(x, 0.7f, 0.0f);
    car->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
    car->groundFrame = car->body;
    car->velocity = velocity;
    car->angularVelocity = V3(0, 0, 0);
    car->planarSpeed = Octagonal(velocity.x, velocity.z);
    car->impact = CarImpact{};
    CarSim_UpdateLocator(car);
    CarSim_UpdateWorldPoints(car);
  }
  tools::CarTestRace race;
  Car_tObj* car = nullptr;
  bool ok = false;
};

}  // namespace

TEST(CarWalls, ScrapesAndHitsOnBothWalls) {
  WallFixture f;
  ASSERT_TRUE(f.ok);
  const float hx = f.car->halfExtent.x;
  for (int side : {+1, -1}) {
    const float wall = 100.0f + 6.0f * static_cast<float>(side);
    const Vec3 out = V3(static_cast<float>(side), 0, 0);  // from the road into the wall
    // 5 cm into the wall, drifting into it at 0.1 m/s while driving at 30.
    f.Put(wall - side * (hx - 0.05f), out * 0.1f + V3(0, 0, 30.0f));
    CarSim_WorldCollision(f.car);
    SCOPED_TRACE(side);
    EXPECT_EQ(f.car->impact.kind, 0x40015);  // a scrape on material 16
    EXPECT_NEAR(f.car->impact.strength, 3.0f * 30.0f * 0.083333336f, 0.02f);
    // The car is back on the road and leaves the wall at a tenth of the
    // speed it came in with.
    EXPECT_LE(side * (f.car->position.x + side * hx - wall), 0.001f);
    EXPECT_NEAR(Dot(f.car->velocity, out), -0.1f * 0.1f * 0.998f, 1e-4f);
    EXPECT_NEAR(f.car->velocity.z, 30.0f * 0.998f, 1e-3f);

    // Sliding sideways into it at 10 m/s: a hit (kind 0x40008), three
    // times the closing speed, and damage on the side that hit.
    gGameSetup.damage = 1;
    for (float& z : f.car->damageZones) z = 0;
    f.Put(wall - side * (hx - 0.05f), out * 10.0f);
    CarSim_WorldCollision(f.car);
    EXPECT_EQ(f.car->impact.kind, 0x40008);
    EXPECT_NEAR(f.car->impact.strength, 30.0f, 0.01f);
    EXPECT_NEAR(Dot(f.car->velocity, out), -1.0f * 0.998f, 1e-3f);
    const int zone = side > 0 ? 3 : 7;  // right side on the right wall
    EXPECT_FLOAT_EQ(f.car->damageZones[zone], 15.0f);
    gGameSetup.damage = 0;
  }
  // A car in the middle of the road touches nothing.
  f.Put(100.0f, V3(0, 0, 30));
  CarSim_WorldCollision(f.car);
  EXPECT_EQ(f.car->impact.kind, 0);
  EXPECT_FLOAT_EQ(f.car->impact.strength, 0.0f);
}

TEST(CarObjectsHit, PostsAndDriveThroughObjects) {
  WallFixture f;
  ASSERT_TRUE(f.ok);
  WTree* tree = WorldCollision_Tree();
  ASSERT_NE(tree, nullptr);
  // A post of radius 0.3 on the road ahead of x = 100, z = 3; a drive-
  // through marker at z = 40.
  auto* post = new WTreeElem_CylinderObject(ArticleRef{}, V3(99.7f, 0, 2.7f), V3(100.3f, 2, 3.3f), 0, 7, 0.3f);
  auto* marker = new WTreeElem_CylinderObject(ArticleRef{}, V3(99.7f, 0, 39.7f), V3(100.3f, 2, 40.3f), 1, 8, 0.3f);
  tree->InsertAll({post, marker});

  // The car's nose is 0.1 m into the post, driving at it at 4 m/s.
  f.Put(100.0f, V3(0, 0, 4));
  f.car->position.z = 3.0f - 0.3f - f.car->halfExtent.z + 0.1f;
  f.car->motionDir = V3(0, 0, 1);
  CarSim_ObjectCollisions(f.car);
  EXPECT_EQ(f.car->impact.kind, 0x50007);
  EXPECT_NEAR(f.car->position.z + f.car->halfExtent.z, 2.7f, 1e-3f);  // pushed back to the surface
  EXPECT_LT(f.car->velocity.z, 4.0f);
  EXPECT_NEAR(f.car->impact.point.z, 2.7f, 1e-3f);

  // Drive-through: no impact at 1 m/s, strength 15 and kind 0x6000f at 3.
  for (float speed : {1.0f, 3.0f}) {
    f.Put(100.0f, V3(0, 0, speed));
    f.car->position.z = 40.0f;
    CarSim_ObjectCollisions(f.car);
    EXPECT_EQ(f.car->impact.kind, speed > 2.0f ? 0x6000f : 0) << speed;
    EXPECT_FLOAT_EQ(f.car->impact.strength, speed > 2.0f ? 15.0f : 0.0f) << speed;
  }
  // While the object cool-down runs, objects are not tested.
  f.Put(100.0f, V3(0, 0, 3));
  f.car->position.z = 40.0f;
  f.car->impact.objectCooldown = 3;
  CarSim_ObjectCollisions(f.car);
  EXPECT_EQ(f.car->impact.kind, 0);
}

TEST(CarPairs, BoundingRadiiGateTheTest) {
  GameSetup_ClearBlock();
  auto a = FreeCar(V3(0, 0, 0));
  auto b = FreeCar(V3(0.5f, 0, 4.0f));  // boxes overlap by 0.4 m along z
  b->velocity = V3(0, 0, -3);
  // With radii too small to meet, the pair is never tested.
  a->boundRadius = b->boundRadius = 1.0f;
  CarSim_ResetCollisionStep();
  a->dynamic = b->dynamic = 0;  // no world here
  CarSim_CollisionCallback(a.get());
  CarSim_CollisionCallback(b.get());
  EXPECT_EQ(CarSim_CollisionListCount(), 2);
  EXPECT_FLOAT_EQ(b->velocity.z, -3.0f);
  EXPECT_EQ(a->impact.other, nullptr);
  // With their real radii the same cars collide.
  a->boundRadius = b->boundRadius = Length(a->halfExtent);
  CarSim_ResetCollisionStep();
  CarSim_CollisionCallback(a.get());
  CarSim_CollisionCallback(b.get());
  EXPECT_EQ(a->impact.other, b.get());
  EXPECT_EQ(b->impact.other, a.get());
  EXPECT_EQ(a->impact.kind, 0x50003);
  EXPECT_GT(b->velocity.z, -3.0f);
  Vec3 contact{}, normal{};
  EXPECT_FALSE(CarSim_BoxOverlap(a.get(), b.get(), &contact, &normal));
}

TEST(CarPairs, RamBacksOffAlongItsOwnVelocity) {
  GameSetup_ClearBlock();
  // A car at 70 m/s runs 0.5 m into a standing one dead ahead.
  auto a = FreeCar(V3(0, 0, 0));
  auto b = FreeCar(V3(0, 0, 3.9f));
  a->velocity = V3(0, 0, 70);
  Vec3 contact{}, normal{};
  ASSERT_TRUE(CarSim_SeparateCars(a.get(), b.get(), &contact, &normal));
  EXPECT_FLOAT_EQ(b->position.z, 3.9f);   // the standing car is not moved
  EXPECT_FLOAT_EQ(a->position.x, 0.0f);
  EXPECT_LT(a->position.z, -0.5f + 1e-3f);  // backed out by whole steps of 1/32 m
  EXPECT_FALSE(CarSim_BoxOverlap(a.get(), b.get(), &contact, &normal));

  // Slower, the two part along the line of their centres by mass.
  auto c = FreeCar(V3(0, 0, 0), 1.0f);
  auto d = FreeCar(V3(0, 0, 3.9f), 3.0f);
  c->velocity = V3(0, 0, 20);
  ASSERT_TRUE(CarSim_SeparateCars(c.get(), d.get(), &contact, &normal));
  EXPECT_GT(d->position.z, 3.9f);
  EXPECT_NEAR((0.0f - c->position.z) / (d->position.z - 3.9f), 3.0f, 1e-3f);  // the light car moves 3x as far

  // Two cars on one point part along a fixed axis (half a metre each in
  // the 32 rounds) instead of standing still or taking no direction.
  auto e = FreeCar(V3(0, 0, 0));
  auto g = FreeCar(V3(0, 0, 0));
  ASSERT_TRUE(CarSim_SeparateCars(e.get(), g.get(), &contact, &normal));
  EXPECT_FLOAT_EQ(e->position.x, -0.5f);
  EXPECT_FLOAT_EQ(g->position.x, 0.5f);
}

TEST(CarPairs, MildImpactConservesMomentum) {
  GameSetup_ClearBlock();
  auto a = FreeCar(V3(0, 0, 0), 1.2f);
  auto b = FreeCar(V3(0.3f, 0, 4.3f), 2.0f);
  a->velocity = V3(0.5f, 0, 3);
  b->velocity = V3(0, 0, -1);
  Vec3 contact{}, normal{};
  ASSERT_TRUE(CarSim_BoxOverlap(a.get(), b.get(), &contact, &normal));
  const float before[3] = {Momentum(*a, *b, 0), Momentum(*a, *b, 1), Momentum(*a, *b, 2)};
  const float closing = Dot(a->velocity - b->velocity, normal);
  ASSERT_LT(closing, 0.0f);  // the normal points from b to a
  ASSERT_TRUE(CarSim_CarImpulse(a.get(), b.get(), contact, normal));
  EXPECT_LT(a->impact.strength, 80.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Momentum(*a, *b, k), before[k], 1e-4f) << k;
  // A plastic impact: the closing speed is (nearly) taken away.
  EXPECT_LT(std::fabs(Dot(a->velocity - b->velocity, normal)), 0.1f * std::fabs(closing));
  EXPECT_EQ(a->unsettled, 1);
  EXPECT_NEAR(a->impact.point.z, 2.15f, 1e-4f);
  // Receding cars get no impulse.
  a->velocity = V3(0, 0, -3);
  b->velocity = V3(0, 0, 3);
  EXPECT_FALSE(CarSim_CarImpulse(a.get(), b.get(), contact, normal));
}

TEST(CarPairs, NoCollisionLetsCarsPassButWallsStillHit) {
  for (int noCollision : {0, 1}) {
    WallFixture f;
    ASSERT_TRUE(f.ok);
    // A second free car overlapping the race car, which is 5 cm into the
    // wall at x = 106 and sliding into it.
    auto other = FreeCar(V3(0, 0, 0));
    other->dynamic = 0;
    f.Put(106.0f - f.car->halfExtent.x + 0.05f, V3(2, 0, 0));
    other->position = f.car->position + V3(-1.0f, 0, 3.0f);
    gGameSetup.commsPositional = 1;
    gGameSetup.noCollision = noCollision;
    CarSim_ResetCollisionStep();
    CarSim_CollisionCallback(other.get());
    CarSim_CollisionCallback(f.car);
    SCOPED_TRACE(noCollision);
    EXPECT_LE(f.car->velocity.x, 0.0f);  // the wall still turned it back
    EXPECT_EQ(other->impact.other != nullptr, noCollision == 0);
    EXPECT_EQ(CarSim_CollisionListCount(), noCollision ? 0 : 2);
    gGameSetup.commsPositional = 0;
    gGameSetup.noCollision = 0;
  }
}

TEST(CarObjectsHit, BoxObjectsPushTheCarBack) {
  WallFixture f;
  ASSERT_TRUE(f.ok);
  WTree* tree = WorldCollision_Tree();
  ASSERT_NE(tree, nullptr);
  // A 2 m square crate across the road at z = 20..22, its corners wound
  // so that each side's normal points out of the box.
  const Vec3 corners[4] = {V3(99, 0, 20), V3(99, 0, 22), V3(101, 0, 22), V3(101, 0, 20)};
  auto* crate = new WTreeElem_BoxObject(ArticleRef{}, V3(99, 0, 20), V3(101, 2, 22), corners, 0, 5);
  tree->InsertAll({crate});
  // The car's nose is 5 cm into its near side, driving at it at 2 m/s; the
  // car's right side passes the crate's right side.
  f.Put(100.3f, V3(0, 0, 2));
  f.car->position.z = 20.0f - f.car->halfExtent.z + 0.05f;
  CarSim_UpdateWorldPoints(f.car);
  const float z0 = f.car->position.z;
  CarSim_ObjectCollisions(f.car);
  EXPECT_EQ(f.car->impact.kind, 0x50005);
  EXPECT_LT(f.car->position.z, z0 - 0.04f);
  EXPECT_LT(f.car->velocity.z, 2.0f);
}
