// Prop vehicles made from the world's smackable bodies: their set-up
// records and count (capped by the 7-bit car number), their physics values,
// the rest pose, waking when a car comes near, being knocked by a car, and
// going back to rest on a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_props.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/track_locator.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"
#include "tools/lib/scene_writer.h"

using namespace csim;

namespace {

// A pylon: a 0.4 x 0.8 x 0.4 box of hull points around (cx, cy, cz).
SmackBody Pylon(const Vec3& at, int32_t audioType = 4, float mass = 10.0f) {
  std::vector<Vec3> pts;
  for (int i = 0; i < 8; ++i)
    pts.push_back(V3((i & 1) ? 0.2f : -0.2f, (i & 2) ? 0.8f : 0.0f, (i & 4) ? 0.2f : -0.2f));
  const Mat3 R = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  return SmackBody::Make(pts.data(), static_cast<int>(pts.size()), R, at, mass, audioType);
}

struct BodiesInstalled {
  explicit BodiesInstalled(std::vector<SmackBody*> list) { PropVehicles_SetBodies(list); }
  ~BodiesInstalled() { PropVehicles_SetBodies({}); }
};

}  // namespace

TEST(PropVehicles, CountAndSetUpRecords) {
  std::vector<SmackBody> bodies(130, Pylon(V3(0, 0, 0)));
  std::vector<SmackBody*> list;
  for (SmackBody& b : bodies) list.push_back(&b);
  BodiesInstalled installed(list);
  struct Case {
    int numCars, expected;
  } cases[] = {{0, 128}, {3, 125}, {9, 119}};
  for (const Case& c : cases) {
    GameSetup_ClearBlock();
    gGameSetup.numCars = c.numCars;
    PropVehicles_InitSetup();
    EXPECT_EQ(gGameSetup.numSmackables, c.expected) << c.numCars;
  }
  const GameSetupCar* r = PropVehicles_SetupRecord(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 11);
  EXPECT_EQ(r->reserved4, 1);
  EXPECT_EQ(r->carClass, kClassSmackable);
  EXPECT_EQ(r->colour, -1);
  EXPECT_EQ(r->startingPos, 2);
  EXPECT_EQ(PropVehicles_SetupRecord(128), nullptr);
  PropVehicles_SetBodies({});
  PropVehicles_InitSetup();
  EXPECT_EQ(gGameSetup.numSmackables, 0);
  // Impact kinds by audio type; unknown types sound like a sign.
  const int32_t kinds[][2] = {{0, 19}, {3, 20}, {4, 16}, {7, 3}, {12, 13}, {13, 19}, {-1, 19}};
  for (const auto& k : kinds) EXPECT_EQ(PropVehicle_KindOfAudio(k[0]), k[1]) << k[0];
  GameSetup_ClearBlock();
}

TEST(PropVehicles, RestPoseWakeKnockAndRestart) {
  SmackBody pylon = Pylon(V3(0, 0, 0));
  BodiesInstalled installed({&pylon});
  tools::CarTestRace race("stadium");
  race.SetCars(1);
  PropVehicles_InitSetup();
  ASSERT_EQ(gGameSetup.numSmackables, 1);
  ASSERT_TRUE(race.Start(false));
  // Put the pylon 14 m ahead of the car on the ground and start again.
  Car_tObj* car = race.car(0);
  const Vec3 ahead = car->position + Row(car->body, 2) * 14.0f;
  const float ground = TrackLocator::GroundHeightAt(ahead);
  pylon = Pylon(V3(ahead.x, ground, ahead.z));
  race.Restart(true);

  Car_tObj* prop = race.car(1);
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->kind, kCarProp);
  EXPECT_EQ(prop->id, 1 | 0x100);
  EXPECT_FLOAT_EQ(prop->mass, 0.078125f);
  EXPECT_FLOAT_EQ(prop->inertia, 0.46875f);
  EXPECT_EQ(prop->impact.propKind, 16);
  EXPECT_EQ(prop->bodyPointCount, 8);
  EXPECT_FLOAT_EQ(prop->halfExtent.x, 0.2f);
  EXPECT_FLOAT_EQ(prop->halfExtent.y, 0.4f);
  EXPECT_EQ(prop->model, nullptr);
  // At rest on the ground, asleep; the world body follows the prop.
  EXPECT_NEAR(prop->position.y, ground + 0.4f, 1e-4f);
  EXPECT_EQ(prop->asleep, 1);
  EXPECT_EQ(prop->dynamic, 0);
  EXPECT_EQ(pylon.currentPosition, &prop->position);
  EXPECT_FALSE(pylon.HasMoved());
  EXPECT_NEAR(prop->wheels[0].contactPoint.y, ground, 1e-4f);

  // The car drives at it: the pylon wakes once the car is within 10 m,
  // is knocked (a heavy impact for a pylon) and moves off.
  car->controlFrame = tools::CarFrame(0, 126, 0);
  bool woke = false, knocked = false;
  for (int t = 0; t < 6 * 64 && !knocked; ++t) {
    race.Tick();
    woke = woke || prop->asleep == 0;
    knocked = prop->dynamic != 0;
  }
  EXPECT_TRUE(woke);
  ASSERT_TRUE(knocked);
  EXPECT_EQ(prop->impact.heavyImpact, 1);
  EXPECT_EQ(car->lastImpactOther, prop);
  race.Ticks(16);
  EXPECT_GT(Dot(prop->position - V3(ahead.x, ground + 0.4f, ahead.z), Row(car->body, 2)), 0.1f);
  EXPECT_TRUE(pylon.HasMoved());

  // A restart puts it back where it stood, asleep.
  race.Restart(false);
  EXPECT_EQ(prop->asleep, 1);
  EXPECT_EQ(prop->dynamic, 0);
  EXPECT_FALSE(pylon.HasMoved());
  EXPECT_FLOAT_EQ(prop->velocity.x, 0.0f);
  // Freed with the cars, the body goes back to its own rest pose.
  Car_DestroyAll(race.sc32, race.sc64);
  EXPECT_EQ(pylon.currentPosition, nullptr);
  EXPECT_EQ(&pylon.Position(), &pylon.restPosition);
}

TEST(PropVehicles, IdentityWithoutBodyIsRefused) {
  GameSetup_ClearBlock();
  Car_tObj car{};
  testing_support::clear_errors();
  EXPECT_FALSE(PropVehicle_SetupPhysics(&car, 5 | 0x100));
  EXPECT_TRUE(testing_support::error_contains("names no smackable body"));
  EXPECT_FLOAT_EQ(car.mass, 0.0f);
}

TEST(PropVehicles, SmackableMassOfTheDefinitionsKeepsAKnockedPropFinite) {
  struct Case {
    const char* entry;  // the mass entry of the definition's text
    float mass;         // the definition's mass after the load
    bool warned;
  } cases[] = {
      {"mass = 0;", 1.0f, true},
      {"", 1.0f, true},  // no mass entry
      {"mass = 5;", 5.0f, false},
      {"mass = 1000000000000000000000000000000000;", 1e30f, false},  // the reader's cap
  };
  for (const Case& c : cases) {
    ObjectDef pylonDef;
    pylonDef.tag = AnimDefs_TagWord("PYLN");
    pylonDef.collideType = 3;
    pylonDef.audioType = 4;
    pylonDef.mass = 7;
    std::string text = tools::AnimDefsText({&pylonDef}, {});
    const size_t at = text.find("mass = 7;");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, c.entry);
    AnimDefs defs;
    testing_support::clear_warnings();
    defs.Parse(text);
    ASSERT_EQ(defs.Objects().size(), 1u) << c.entry;
    const float mass = defs.Objects()[0]->mass;
    EXPECT_EQ(mass, c.mass) << c.entry;
    EXPECT_EQ(testing_support::warning_contains("smackable object \"PYLN\" has mass"), c.warned) << c.entry;

    // A car drives into a prop of that mass: both stay finite.
    SmackBody pylon = Pylon(V3(0, 0, 0), 4, mass);
    BodiesInstalled installed({&pylon});
    tools::CarTestRace race("stadium");
    race.SetCars(1);
    PropVehicles_InitSetup();
    ASSERT_TRUE(race.Start(false)) << c.entry;
    Car_tObj* car = race.car(0);
    const Vec3 ahead = car->position + Row(car->body, 2) * 14.0f;
    pylon = Pylon(V3(ahead.x, TrackLocator::GroundHeightAt(ahead), ahead.z), 4, mass);
    race.Restart(true);
    Car_tObj* prop = race.car(1);
    ASSERT_NE(prop, nullptr);
    car->controlFrame = tools::CarFrame(0, 126, 0);
    bool touched = false;
    for (int t = 0; t < 6 * 64; ++t) {
      race.Tick();
      touched = touched || car->lastImpactOther == prop;
    }
    EXPECT_TRUE(touched) << c.entry;
    for (const Car_tObj* o : {car, prop})
      for (float v : {o->position.x, o->position.y, o->position.z, o->velocity.x, o->velocity.y, o->velocity.z})
        EXPECT_TRUE(std::isfinite(v)) << c.entry;
  }
}
