// Car particles: smoke in the dry and not in the wet, debris by surface,
// the spray multiplier, sparks with a vertical direction, the set of aimed
// cars, budget 0, and which impacts throw sparks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/common/render/car_particles.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_frame.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/vec_ops.h"
#include "tools/lib/particle_writer.h"

namespace {

// Builds a car with a known place, speed and wheels, then checks which of its emitters run and
// with what values. A test sets surfaces, skid or rain, calls Aim or EmitSparks, and reads
// System(i) for the running state and Source(i) for place and direction. Aim also enters the car's
// emitters in a shared set, which CarParticles_UpdateAll steps and empties, so a further step
// needs a new Aim. The particle manager and the options are global, so the fixture sets them up
// before the emitters and clears them after.
class CarParticles : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxOptions_Reset();
    GfxOptions_Get().particleBudget = 256;
    GfxOptions_Get().drawDistance = 600.0f;
    ParticleManager* m = ParticleSystems_CreateManager();
    for (const ParticleDefinitionEntry& e : tools::ParticleWriter_SampleCar()) m->AddDefinition(e.id, e.definition);
    CarParticles_Init();
    RenderRandom_Seed(3);
    car_ = std::make_unique<Car_tObj>();
    car_->carNumber = 2;
    car_->position = Vec3{100, 5, 50};
    // World and local velocity must agree: with the identity body below, 20 along world z is also
    // localVelocity[2] = 20.
    car_->velocity = Vec3{0, 0, 20};
    // Facing +z.
    car_->body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    car_->localVelocity[2] = 20.0f;
    // Odd wheels stand at x 101, even ones at 99; wheels 0 and 1 are the front pair at z 51.5,
    // wheels 2 and 3 the rear pair at 48.5.
    for (int w = 0; w < 4; ++w) {
      car_->wheels[w].contactPoint = Vec3{100.0f + (w & 1 ? 1 : -1), 4.0f, 50.0f + (w < 2 ? 1.5f : -1.5f)};
      car_->wheels[w].surfaceWord = 0;  // class 0: nothing
    }
    particles_ = std::make_unique<R3DCarParticle>(car_.get());
    view_.budget = 256;
    view_.camera = Vec3{100, 8, 40};
    view_.readback = true;
  }
  void TearDown() override {
    // The emitters go before the manager, and the pool is counted last, so a particle that was not
    // given back fails the test that lost it.
    particles_.reset();
    CarParticles_Shutdown();
    ParticleSystems_DestroyManager();
    GfxOptions_Reset();
    EXPECT_EQ(ParticlePool_InUse(), 0);
  }
  // Declared before particles_, which is built on the raw pointer, so the car is destroyed after
  // it.
  std::unique_ptr<Car_tObj> car_;
  std::unique_ptr<R3DCarParticle> particles_;
  CarParticleView view_;
};

TEST_F(CarParticles, MadeIdleWithTheirKinds) {
  // The index is the layout the other tests rely on: 0 to 3 are smoke by wheel, then one spark
  // system, two for spray, and four for debris by wheel, which start as the dirt kind.
  const uint32_t kinds[11] = {ParticleId("SMRT"), ParticleId("SMRT"), ParticleId("SMRT"), ParticleId("SMRT"),
                              ParticleId("CSPK"), ParticleId("WTSP"), ParticleId("WTSP"), ParticleId("RDDT"),
                              ParticleId("RDDT"), ParticleId("RDDT"), ParticleId("RDDT")};
  for (int i = 0; i < R3DCarParticle::kSystems; ++i) {
    EXPECT_EQ(particles_->Source(i).id, kinds[i]) << i;
    EXPECT_EQ(particles_->System(i).Definition().maximum,
              ParticleManager_Get()->Find(kinds[i]).maximum) << i;
    EXPECT_FALSE(particles_->System(i).emitting) << i;
    EXPECT_EQ(particles_->System(i).SideC(), (Vec3{0, 0, 1})) << i;
  }
  EXPECT_EQ(particles_->System(R3DCarParticle::kSparks).SystemFlags() & kSystemRelative, kSystemRelative);
}

TEST_F(CarParticles, SmokeOnSealedRoadInTheDryOnly) {
  struct Case {
    const char* name;
    int32_t surface;
    float slide, rain;
    bool smoke;
  };
  // The slide threshold lies between 0.49 and 0.6. 0x31 still smokes because its low four bits are
  // 1, the sealed road.
  const Case cases[] = {
      {"dry sliding", 1, 0.6f, 0.0f, true},
      {"wet sliding", 1, 0.6f, 0.5f, false},
      {"just wet enough to stop", 1, 0.6f, 0.11f, false},
      {"slide too small", 1, 0.49f, 0.0f, false},
      {"loose ground", 2, 0.9f, 0.0f, false},
      {"surface code high bits ignored", 0x31, 0.6f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car_->wheels[1].surfaceWord = c.surface;
    car_->wheels[1].skid = c.slide;
    view_.rain = c.rain;
    particles_->Aim(true, view_);
    RGenericParticleSystem& s = particles_->System(1);
    EXPECT_EQ(s.emitting, c.smoke);
    // Wheel 0 keeps surface class 0, so wheel 1's slide must not start its neighbour's smoke.
    EXPECT_FALSE(particles_->System(0).emitting);
    if (c.smoke) {
      EXPECT_FLOAT_EQ(s.multiplier, c.slide);
      EXPECT_EQ(s.touch, 100);
      // Measured from the camera to the car's position, not to the wheel: (100, 8, 40) to (100, 5,
      // 50) gives 0 + 9 + 100.
      EXPECT_FLOAT_EQ(s.squaredDistance, 9 + 100);
      EXPECT_EQ(particles_->Source(1).position, car_->wheels[1].contactPoint);
      EXPECT_EQ(particles_->Source(1).direction, (Vec3{0, 0.8f, 20}));
    }
  }
}

TEST_F(CarParticles, DebrisBySurface) {
  struct Case {
    const char* name;
    int32_t surface;
    float slide, forward;
    uint32_t kind;  // 0: none
  };
  const Case cases[] = {
      {"dirt", 2, 0.4f, 20, ParticleId("RDDT")},
      {"gravel", 3, 0.4f, 20, ParticleId("RDGR")},
      {"sand", 9, 0.4f, 20, ParticleId("RDSN")},
      {"water", 6, 0.4f, 20, ParticleId("WTSP")},
      {"road", 1, 0.4f, 20, 0},
      {"slide too small", 3, 0.29f, 20, 0},
      {"rolling backwards", 3, 0.9f, -1, 0},
      {"standing", 3, 0.9f, 0, 0},
  };
  const Vec3 p = car_->wheels[2].contactPoint;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car_->wheels[2].surfaceWord = c.surface;
    car_->wheels[2].skid = c.slide;
    car_->localVelocity[2] = c.forward;
    particles_->Aim(true, view_);
    RGenericParticleSystem& s = particles_->System(R3DCarParticle::kDebris + 2);
    const ParticleEmitterSource& src = particles_->Source(R3DCarParticle::kDebris + 2);
    EXPECT_EQ(s.emitting, c.kind != 0);
    // With no debris the source may still hold an earlier case's values, so only the emitting flag
    // is checked.
    if (c.kind == 0) continue;
    EXPECT_EQ(src.id, c.kind);
    // The same system changes kind from case to case, so its definition has to follow the source's
    // id.
    EXPECT_EQ(s.Definition().maximum, ParticleManager_Get()->Find(c.kind).maximum);
    EXPECT_FLOAT_EQ(s.multiplier, c.slide);
    const bool dirt = c.kind == ParticleId("RDDT");
    // Forward axis +z: stones fly from one axis length behind the contact.
    EXPECT_EQ(src.position, (dirt ? p : Vec3{p.x, p.y, p.z - 1}));
    EXPECT_FLOAT_EQ(src.direction.y, dirt ? 0.8f : 6.32f);
    EXPECT_FLOAT_EQ(src.direction.z, 20 - 3.66f);
  }
}

TEST_F(CarParticles, SprayMultiplierFromTheForwardSpeed) {
  struct Case {
    float forward, rain;
    bool readback;
    float multiplier;  // below 0: no spray
  };
  // The speeds fit (forward - 7.5) / 15, held at 1: 15 gives 0.5, 22.5 gives 1, and 40 would give
  // 2.17. At 7.5 the result is 0, which counts as no spray. Rain and readback are both required.
  const Case cases[] = {
      {15, 0.5f, true, 0.5f}, {22.5f, 0.5f, true, 1.0f}, {40, 0.5f, true, 1.0f},
      {7.5f, 0.5f, true, -1}, {15, 0.0f, true, -1},      {15, 0.5f, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forward * 100 + c.rain);
    for (int w = 2; w < 4; ++w) car_->wheels[w].surfaceWord = 1;
    car_->localVelocity[2] = c.forward;
    view_.rain = c.rain;
    view_.readback = c.readback;
    particles_->Aim(true, view_);
    // The two spray systems serve the rear wheels, so system w goes with wheel 2 + w.
    for (int w = 0; w < 2; ++w) {
      RGenericParticleSystem& s = particles_->System(R3DCarParticle::kSpray + w);
      EXPECT_EQ(s.emitting, c.multiplier >= 0);
      if (c.multiplier < 0) continue;
      EXPECT_FLOAT_EQ(s.multiplier, c.multiplier);
      const Vec3 p = car_->wheels[2 + w].contactPoint;
      EXPECT_EQ(particles_->Source(R3DCarParticle::kSpray + w).position, (Vec3{p.x, p.y, p.z - 1.14f}));
      EXPECT_FLOAT_EQ(particles_->Source(R3DCarParticle::kSpray + w).direction.y, c.forward * 0.05f + 4.35f);
    }
  }
}

TEST_F(CarParticles, SparksAtTheContactRelativeToTheCar) {
  struct Case {
    const char* name;
    Vec3 d;
  };
  // The vertical case matters because a side axis built by crossing the direction with the up axis
  // would have no length there.
  const Case cases[] = {{"vertical", Vec3{0, -5, 0}}, {"along", Vec3{3, 0, 4}}, {"slanted", Vec3{1, 2, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 contact{101, 4.5f, 52};
    particles_->EmitSparks(contact, c.d, view_);
    RGenericParticleSystem& s = particles_->System(R3DCarParticle::kSparks);
    const ParticleEmitterSource& src = particles_->Source(R3DCarParticle::kSparks);
    EXPECT_TRUE(s.emitting);
    EXPECT_EQ(s.cycle, 0u);
    EXPECT_EQ(s.touch, 100);
    // Taken from the contact, not the car: the offsets from the camera are 1, -3.5 and 12, so
    // 157.25.
    EXPECT_FLOAT_EQ(s.squaredDistance, 1 + 3.5f * 3.5f + 144);
    // The contact less the car's position: (101, 4.5, 52) - (100, 5, 50). The identity body leaves
    // it unrotated.
    EXPECT_EQ(src.position, (Vec3{1, -0.5f, 2}));
    // 4.0 is the height of the wheel contacts and 4.5 that of the impact, so the floor lies half a
    // unit below where the sparks start.
    EXPECT_FLOAT_EQ(src.floor, 4.0f - 4.5f);
    EXPECT_EQ(src.direction, c.d * -0.1f);
    // One unit side axis, at right angles to the direction, shared by A and C.
    EXPECT_NEAR(Length(src.sideA), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(src.sideA, c.d), 0.0f, 1e-4f);
    EXPECT_EQ(s.SideC(), src.sideA);
  }
  // Stepped, the particles stay near the car as it moves.
  for (int i = 0; i < 3; ++i) particles_->System(R3DCarParticle::kSparks).Update();
  const Particle* p = particles_->System(R3DCarParticle::kSparks).Head();
  ASSERT_NE(p, nullptr);
  // In world coordinates x would be near 101; a value near 1 shows that the particles are kept
  // relative to the car.
  EXPECT_LT(std::fabs(p->x - 1), 5.0f);
}

TEST_F(CarParticles, TheSetOfAimedCarsAndBudgetZero) {
  particles_->Aim(true, view_);
  // No wheel has anything to emit yet, so entering the set does not depend on an emitter running.
  EXPECT_TRUE(CarParticles_InSet(particles_.get()));
  car_->wheels[0].surfaceWord = 1;
  car_->wheels[0].skid = 1.0f;
  particles_->Aim(true, view_);
  // Aimed twice since the set was last empty, the car is still in it once.
  EXPECT_EQ(CarParticles_SetSize(), 1);
  CarParticles_UpdateAll();
  EXPECT_EQ(CarParticles_SetSize(), 0);
  particles_->Aim(true, view_);
  CarParticles_UpdateAll();  // emitted on the second step (rate 0.8 passes 1)
  EXPECT_GT(particles_->System(0).LiveCount(), 0);
  // Not aimed: not stepped.
  const int32_t live = particles_->System(0).LiveCount();
  const uint32_t cycle = particles_->System(0).cycle;
  CarParticles_UpdateAll();
  EXPECT_EQ(particles_->System(0).cycle, cycle);
  EXPECT_EQ(particles_->System(0).LiveCount(), live);
  // Inactive: every emitter stops, the car still enters the set.
  particles_->Aim(false, view_);
  EXPECT_FALSE(particles_->System(0).emitting);
  EXPECT_TRUE(CarParticles_InSet(particles_.get()));
  // Empties the set, so that the size of 0 checked after the budget 0 calls shows they added
  // nothing.
  CarParticles_UpdateAll();
  // Budget 0: nothing is aimed and nothing enters the set; no sparks.
  view_.budget = 0;
  particles_->Aim(true, view_);
  particles_->EmitSparks(Vec3{100, 5, 50}, Vec3{1, 0, 0}, view_);
  EXPECT_EQ(CarParticles_SetSize(), 0);
  EXPECT_FALSE(particles_->System(0).emitting);
  EXPECT_FALSE(particles_->System(R3DCarParticle::kSparks).emitting);
  // A deleted car leaves the set.
  view_.budget = 256;
  particles_->Aim(true, view_);
  particles_.reset();
  // Otherwise the next CarParticles_UpdateAll would step a destroyed object.
  EXPECT_EQ(CarParticles_SetSize(), 0);
}

TEST_F(CarParticles, ScrapesOnTheGroundAndAlongWallsThrowSparks) {
  struct Case {
    int32_t kind;
    bool sparks;
  };
  // The upper half of the code does not decide alone: 0x40015 and 0x4001f spark, 0x40008 does not.
  const Case cases[] = {{0x30002, true},  {0x40015, true},  {0x4001f, true}, {0x40008, false},
                        {0x50003, false}, {0x6000f, false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(CarParticles_SparkingImpact(c.kind), c.sparks) << std::hex << c.kind;
  // Without a car object there is no set to throw them from.
  CarParticles_EmitSparks(car_.get(), Vec3{100, 5, 52}, Vec3{0, 0, 20});
  EXPECT_EQ(CarParticles_ForCar(car_.get()), nullptr);
  // The collision code's call reaches the set of the car's object.
  R3DCar model(car_.get(), 24, 14, 2);
  // The lookup goes through the car's model pointer, so it must be set before the sparks are
  // thrown.
  car_->model = &model;
  CarParticles_EmitSparks(car_.get(), Vec3{100, 5, 52}, Vec3{0, 0, 20});
  R3DCarParticle* own = CarParticles_ForCar(car_.get());
  ASSERT_NE(own, nullptr);
  // The sparks belong to the model's own set, not to the fixture's particles_, which is built on
  // the same car.
  EXPECT_EQ(own, model.Particles());
  EXPECT_TRUE(own->System(R3DCarParticle::kSparks).emitting);
  // The model is a local that dies before TearDown, so the car must not keep pointing at it.
  car_->model = nullptr;
}

TEST_F(CarParticles, CarObjectsOwnTheirSetsAndAimThemEachTick) {
  R3DCar race(car_.get(), 24, 14, 2);
  ASSERT_NE(race.Particles(), nullptr);
  EXPECT_EQ(race.Particles()->Car(), car_.get());
  // Construction alone does not enter the set; it takes an Aim, here made by the tick.
  EXPECT_FALSE(CarParticles_InSet(race.Particles()));
  // The race tick's step: every object aims its emitters, entering the set.
  R3DObject_TickAll();
  EXPECT_TRUE(CarParticles_InSet(race.Particles()));
  // A showroom car has none.
  GfxOptions_Get().frontendMode = 1;
  // The mode is read when the object is made, so the race car built earlier keeps its emitters
  // while this one gets none.
  R3DCar showroom(car_.get(), 24, 14, 2);
  EXPECT_EQ(showroom.Particles(), nullptr);
  GfxOptions_Get().frontendMode = 0;
}

}  // namespace
