// Particle systems: the definition files (first entry wins, damaged files
// refused, the built-in and lowest-identifier fallbacks), emission rates and
// live limits, the one-shot cycle, the drag rule, colour keys, the distance
// throttle, deletion of untouched systems, stable update order, emitter
// records, and the same pixels from two seeded runs on the software driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/particles.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/tex_pool.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/vec_ops.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/particle_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

// Each id repeats one letter, so kA < kB < kC whichever byte the letters are packed from. The
// fallback to the lowest identifier depends on that order.
constexpr uint32_t kA = ParticleId("AAAA"), kB = ParticleId("BBBB"), kC = ParticleId("CCCC");

// A plain definition: no spreads, no gravity, no drag, straight up.
ParticleDefinition Plain(uint32_t maximum, uint32_t lifetime) {
  ParticleDefinition d;
  d.maximum = maximum;
  d.speed = 1.0f;
  d.drag = 1.0f;
  d.lifetime = lifetime;
  // With the on time equal to the lifetime the emission rate is simply maximum / lifetime:
  // Plain(40, 40) and Plain(100, 100) both emit one particle per update, which the tests below
  // count on.
  d.onTime = lifetime;
  d.keyCount = 1;
  d.keys[0] = 0xFFFFFFFFu;
  d.sizeBirth = d.sizeEnd = 0.5f;
  d.innerFraction = 1.0f;
  return d;
}

// Shared set-up for tests that step particles without drawing them. The options are reset before
// and after, so no test sees another's budget or draw distance, and the fixed seed makes the
// random draws repeat.
class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxOptions_Reset();
    // 256 is the full budget: live limits scale by budget / 256, so here a definition's maximum
    // counts unscaled up to the cap of 256.
    GfxOptions_Get().particleBudget = 256;
    GfxOptions_Get().drawDistance = 600.0f;
    manager_ = ParticleSystems_CreateManager();
    RenderRandom_Seed(7);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    ParticleSystems_DestroyManager();
    GfxOptions_Reset();
    InstallPaths_Free();
    // Systems local to a test body are gone before TearDown runs, and the manager's went with it
    // above, so a particle still counted here was never given back to the pool.
    EXPECT_EQ(ParticlePool_InUse(), 0);
  }
  // A source at the origin emitting along +y with side axis +x.
  static ParticleEmitterSource Source(uint32_t id) {
    ParticleEmitterSource s;
    s.id = id;
    // The side axis is perpendicular to the direction; the third axis is their cross product,
    // (1,0,0) x (0,1,0) = (0,0,1).
    s.sideA = Vec3{1, 0, 0};
    s.direction = Vec3{0, 1, 0};
    return s;
  }
  // Points at the one global manager and does not own it. A test that destroys and recreates the
  // manager must store the new pointer here, or TearDown and later calls work beside a stale one.
  ParticleManager* manager_ = nullptr;
};

// ---- definitions --------------------------------------------------------------------------

class ParticleFiles : public Particles {
 protected:
  // Gives every install path a line and puts the temporary directory on number 27, where
  // LoadDefinitions looks for both data files. Call it before loading; TearDown frees the table.
  void Install() {
    std::string lines;
    for (int i = 0; i < kInstallPathCount; ++i)
      lines += std::string("D00") + (i == 27 ? dir_.slash() : "") + "\n";
    InstallPaths_Parse(lines);
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT in a helper leaves only the helper: the test is marked failed but carries on
    // after the call.
    ASSERT_TRUE(TOOLS_savebytes((dir_ / name).string(), bytes));
  }
  testing_support::TempDir dir_{"particles"};
};

// The three kB entries carry different maximums (10, 11, 20), so the value found tells which entry
// won. The count of 2 shows that the later duplicates were dropped and not stored beside the
// first.
TEST_F(ParticleFiles, FirstDefinitionWinsAcrossBothFiles) {
  Install();
  Write("particle.dat", tools::ParticleWriter_Build({{kB, Plain(10, 40)}, {kB, Plain(11, 40)}}));
  Write("carpart.dat", tools::ParticleWriter_Build({{kB, Plain(20, 40)}, {kC, Plain(30, 40)}}));
  manager_->LoadDefinitions();
  EXPECT_EQ(manager_->DefinitionCount(), 2u);
  EXPECT_EQ(manager_->Find(kB).maximum, 10u);  // particle.dat first, its first entry
  EXPECT_EQ(manager_->Find(kC).maximum, 30u);
  // An identifier that is not there takes the lowest one.
  EXPECT_EQ(manager_->Find(kA).maximum, 10u);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(ParticleFiles, TheSampleFilesLoadWhole) {
  Install();
  ASSERT_TRUE(tools::ParticleWriter_WriteSampleFiles(dir_.str()));
  manager_->LoadDefinitions();
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(manager_->DefinitionCount(), 8u);
  for (const char* kind : {"SMRT", "CSPK", "WTSP", "RDDT", "RDGR", "RDSN", "STEM", "FOUN"}) {
    // The first letter goes in the lowest byte: "SMRT" becomes 0x54524D53.
    const uint32_t id = kind[0] | kind[1] << 8 | kind[2] << 16 | uint32_t(kind[3]) << 24;
    EXPECT_NE(manager_->Find(id).maximum, 0u) << kind;
  }
  // Texture names are stored last character first; the key reads them back.
  EXPECT_EQ(ParticleDefinition_TextureKey(manager_->Find(ParticleId("SMRT"))), TexPool_Name("SMOK"));
  EXPECT_EQ(ParticleDefinition_TextureKey(manager_->Find(ParticleId("CSPK"))), TexPool_Name("SPRK"));
}

// Reloads the same manager once per case while carpart.dat stays good. The count must be 2 each
// time, the built-in definition plus kC, so a refused particle.dat neither stops the second file
// from loading nor leaves entries of its own behind.
TEST_F(ParticleFiles, MissingOrDamagedParticleFileGivesTheBuiltInDefinition) {
  Install();
  std::vector<uint8_t> damaged = tools::ParticleWriter_Build({{kB, Plain(10, 40)}, {kC, Plain(10, 40)}});
  // The file opens with a 4-byte entry count, low byte first, so changing this one byte changes
  // the count.
  damaged[0] = 3;  // three entries claimed, two held
  struct Case {
    const char* name;
    bool writeParticle;
    std::vector<uint8_t> particle;
    // A file that is absent falls back without an error; one that is present but unreadable, even
    // an empty one, must report it.
    bool reported;
  };
  const Case cases[] = {
      {"missing", false, {}, false},
      {"damaged count", true, damaged, true},
      {"cut short", true, std::vector<uint8_t>(damaged.begin(), damaged.end() - 5), true},
      {"empty", true, {}, true},
  };
  Write("carpart.dat", tools::ParticleWriter_Build({{kC, Plain(30, 40)}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before, so "missing" holds wherever it stands in the table.
    std::remove((dir_ / "particle.dat").string().c_str());
    if (c.writeParticle) Write("particle.dat", c.particle);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    manager_->LoadDefinitions();
    EXPECT_EQ(manager_->DefinitionCount(), 2u);
    // Id 0 is below both kB and kC, so this lookup reaches the built-in definition and not the one
    // from carpart.dat.
    const ParticleDefinition& builtIn = manager_->Find(0);
    EXPECT_EQ(builtIn.maximum, 50u);
    EXPECT_EQ(ParticleDefinition_TextureKey(builtIn), ParticleId("GLAR"));
    EXPECT_EQ(builtIn.keys[3], 0xFF0000FFu);
    EXPECT_EQ(manager_->Find(kC).maximum, 30u);
    EXPECT_EQ(testing_support::error_contains("ParticleManager::LoadDefinitions - "), c.reported);
  }
}

TEST_F(Particles, ParseTakesFieldsAtTheirOffsetsAndRefusesBadValues) {
  ParticleDefinition d = tools::ParticleWriter_SampleCar()[1].definition;
  // Far over the cap. Too long a pre-run is cut to kParticleMaxPreRun with a warning, and the
  // entry is kept.
  d.preRun = 100000;
  std::vector<uint8_t> bytes = tools::ParticleWriter_Build({{kA, d}, {kB, Plain(5, 5)}});
  // The texture name sits at 4 + 4 + 36, stored last character first.
  EXPECT_EQ(bytes[8 + 36], 'K');
  // Past the 4-byte count and the 4-byte id, the definition starts at byte 8. The lifetime is at
  // offset 68 in it, low byte first.
  EXPECT_EQ(bytes[8 + 68], d.lifetime & 0xFF);
  // Entry B's drag (offset 32) becomes a NaN: that entry alone is dropped.
  const float nan = std::nanf("");
  // Entries are 128 bytes with their id, so B starts at 4 + 128 = 132, its definition at 136 and
  // its drag at 168. memcpy writes the float without needing alignment.
  std::memcpy(&bytes[4 + 128 + 4 + 32], &nan, 4);
  std::vector<ParticleDefinitionEntry> out;
  // A bad value costs only its own entry, so the parse still succeeds, unlike a wrong entry count,
  // which refuses the whole file.
  ASSERT_TRUE(ParticleDefinitions_Parse(bytes.data(), bytes.size(), "t", &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, kA);
  EXPECT_EQ(out[0].definition.preRun, kParticleMaxPreRun);
  EXPECT_EQ(out[0].definition.flags, d.flags);
  EXPECT_EQ(out[0].definition.keys[1], d.keys[1]);
  EXPECT_FLOAT_EQ(out[0].definition.gravity, d.gravity);
  EXPECT_EQ(out[0].definition.keyCount, d.keyCount);
  EXPECT_TRUE(testing_support::error_contains("not a number"));
  EXPECT_TRUE(testing_support::warning_contains("cut to 4096"));
}

// ---- rates, limits, cycles ----------------------------------------------------------------

TEST_F(Particles, RateAndLiveLimit) {
  struct Case {
    uint32_t maximum, lifetime, on, pause;
    int32_t budget;
    float rate;
    int32_t limit;
  };
  // The rate spreads the maximum over the emitting updates within one lifetime. In the second case
  // a lifetime of 100 covers two periods of 40 + 10, which is 80 emitting updates, so 80 / 80 = 1
  // per update.
  const Case cases[] = {
      {80, 40, 40, 40, 256, 80.0f / 40, 80},
      {80, 100, 40, 10, 256, 80.0f / ((100.0f / 50) * 40), 80},
      {80, 30, 40, 10, 256, 80.0f / 30, 80},       // lifetime below the on time: max / L
      {80, 40, 20, 0, 256, 80.0f / 40, 80},        // continuous: max / L
      {100, 40, 40, 0, 200, 100.0f / 40, 78},      // 100 x 200 / 256
      {1000, 40, 40, 0, 256, 1000.0f / 40, 256},   // over the draw buffers: 256
      {80, 0, 0, 0, 256, 0.0f, 80},                // no period: no emission
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum * 1000 + c.lifetime);
    GfxOptions_Get().particleBudget = c.budget;
    ParticleDefinition d = Plain(c.maximum, c.lifetime);
    d.onTime = c.on;
    d.pause = c.pause;
    manager_->ClearDefinitions();
    manager_->AddDefinition(kA, d);
    ParticleEmitterSource s = Source(kA);
    // The first argument is the squared distance; 0 keeps the distance throttle out of the result.
    // The source is declared before the system that takes its address, so it outlives it.
    RGenericParticleSystem sys(0, &s, true);
    EXPECT_FLOAT_EQ(sys.Rate(), c.rate);
    EXPECT_EQ(sys.LiveLimit(), c.limit);
  }
  // A large maximum fills to the 256 cap and no further.
  manager_->ClearDefinitions();
  manager_->AddDefinition(kA, Plain(4000, 100));
  ParticleEmitterSource s = Source(kA);
  RGenericParticleSystem sys(0, &s, true);
  // The rate is 4000 / 100 = 40 per update, so the cap is reached in about seven updates. With a
  // lifetime of 100 nothing ages out during these 30, so the count has to stay at the cap.
  for (int i = 0; i < 30; ++i) sys.Update();
  EXPECT_EQ(sys.LiveCount(), 256);
  // Walks the linked list itself, so the live counter is checked against the particles really
  // held.
  int n = 0;
  for (const Particle* p = sys.Head(); p; p = p->next) ++n;
  EXPECT_EQ(n, 256);
}

TEST_F(Particles, OneShotEmitsOneOnPhaseAfterRestart) {
  ParticleDefinition d = Plain(40, 6);  // rate 40 / 4 per update while on
  d.flags = kParticleOneShot;
  d.onTime = 4;
  d.pause = 4;
  manager_->AddDefinition(kA, d);
  ParticleEmitterSource s = Source(kA);
  RGenericParticleSystem sys(0, &s, true);
  // A one-shot system starts idle even when built like the others, and updates alone do not start
  // it; only Restart does.
  EXPECT_FALSE(sys.emitting);
  for (int i = 0; i < 20; ++i) sys.Update();
  EXPECT_EQ(sys.LiveCount(), 0);
  sys.Restart();
  std::vector<float> emitted;
  for (int i = 0; i < 20; ++i) {
    sys.Update();
    // Samples the running total after each update. A rise between entries 3 and 4 means the fifth
    // update still emitted, and equal entries 4 and 19 mean nothing was emitted afterwards.
    emitted.push_back(sys.emissions);
  }
  // On for cycles 0..4 (five updates), then paused and stopped.
  EXPECT_GT(emitted[4], emitted[3]);
  EXPECT_EQ(emitted[19], emitted[4]);
  EXPECT_FALSE(sys.emitting);
  EXPECT_EQ(sys.LiveCount(), 0);  // aged out
}

TEST_F(Particles, DragAboveOneScalesOnlyZ) {
  struct Case {
    float drag, vxFactor, vzFactor;
  };
  // A drag of 1.2 leaves vx at 0.6 and raises vz from 0.8 to 0.96; a drag of 0.5 halves both, to
  // 0.3 and 0.4.
  for (const Case& c : {Case{1.2f, 1.0f, 1.2f}, Case{0.5f, 0.5f, 0.5f}}) {
    SCOPED_TRACE(c.drag);
    ParticleDefinition d = Plain(100, 100);  // one emission every update
    d.drag = c.drag;
    manager_->ClearDefinitions();
    manager_->AddDefinition(kA, d);
    ParticleEmitterSource s = Source(kA);
    s.direction = Vec3{0.6f, 0.0f, 0.8f};
    RGenericParticleSystem sys(0, &s, true);
    sys.Update();
    sys.Update();  // the accumulator passes 1: one particle, stepped once
    // Must hold before Head() is read below, since an empty system has no particle to look at.
    ASSERT_EQ(sys.LiveCount(), 1);
    const Particle* p = sys.Head();
    EXPECT_FLOAT_EQ(p->vx, 0.6f * c.vxFactor);
    EXPECT_FLOAT_EQ(p->vz, 0.8f * c.vzFactor);
    EXPECT_FLOAT_EQ(p->x, 0.6f);  // moved before the drag
    EXPECT_FLOAT_EQ(p->age, 1.0f);
  }
}

TEST_F(Particles, BounceOnTheFloorAndGravity) {
  ParticleDefinition d = Plain(100, 100);
  d.flags = kParticleBounce;
  d.gravity = 200.0f;  // a step of 1.0 per update
  d.speed = 0.5f;
  manager_->AddDefinition(kA, d);
  ParticleEmitterSource s = Source(kA);
  s.direction = Vec3{0, -1, 0};
  s.floor = -0.25f;
  RGenericParticleSystem sys(0, &s, true);
  sys.Update();
  sys.Update();
  const Particle* p = sys.Head();
  // y = -0.5 is below the floor: held at -0.25, vy = -0.5 x -0.5 - 1.
  EXPECT_FLOAT_EQ(p->y, -0.25f);
  // This value also fixes the order of the step: move, bounce, then gravity. Gravity applied
  // before the bounce would make vy -1.5 and the rebound 0.75.
  EXPECT_FLOAT_EQ(p->vy, 0.25f - 1.0f);
}

TEST_F(Particles, ColourKeys) {
  ParticleDefinition d;
  d.keys[0] = 0xFF000000u;
  d.keys[1] = 0x80FF4000u;
  d.keys[2] = 0x00000080u;
  // No expected colour below draws on key 3, so reading past the key count would show up as a
  // wrong colour.
  d.keys[3] = 0x12345678u;
  struct Case {
    int8_t n;
    float t;
    uint32_t colour;
  };
  // Key counts of 0, 1 and 5 all give key 0 whatever the time. With three keys each pair spans
  // half the life, so t = 0.25 is halfway from key 0 to key 1, the same colour as two keys at 0.5.
  const Case cases[] = {
      {0, 0.7f, 0xFF000000u}, {1, 0.7f, 0xFF000000u}, {5, 0.7f, 0xFF000000u},
      {2, 0.5f, 0xC07F2000u},  // each channel halfway, truncated (alpha 255 - 63)
      {3, 0.5f, 0x80FF4000u},  // key 1
      {3, 0.25f, 0xC07F2000u},
  };
  for (const Case& c : cases) {
    d.keyCount = c.n;
    EXPECT_EQ(Particles_Colour(d, c.t), c.colour) << int(c.n) << " " << c.t;
  }
  // At the end of life three keys come within one step of key 2.
  d.keyCount = 3;
  const uint32_t end = Particles_Colour(d, 1.0f);
  // Compares one 8-bit channel at a time, as int so that a difference below zero does not wrap.
  for (int s = 0; s < 32; s += 8)
    EXPECT_LE(std::abs(int((end >> s) & 0xFF) - int((d.keys[2] >> s) & 0xFF)), 1) << s;
}

TEST_F(Particles, BeyondTheDrawDistanceEmissionStopsAndMustCatchUp) {
  ParticleDefinition d = Plain(40, 40);  // rate 1
  d.innerFraction = 0.5f;
  manager_->AddDefinition(kA, d);
  // Returns the number of the update that first leaves a live particle, or -1 if 200 updates bring
  // none; -1 fails both checks below.
  auto firstParticle = [&](RGenericParticleSystem& sys) {
    for (int i = 1; i <= 200; ++i) {
      sys.Update();
      if (sys.LiveCount() > 0) return i;
    }
    return -1;
  };
  ParticleEmitterSource s1 = Source(kA);
  RGenericParticleSystem near(0, &s1, true);
  const int fresh = firstParticle(near);
  EXPECT_EQ(fresh, 2);
  ParticleEmitterSource s2 = Source(kA);
  // Twice the draw distance of 600, given squared as the system stores it.
  RGenericParticleSystem far(1200.0f * 1200.0f, &s2, true);
  for (int i = 0; i < 10; ++i) far.Update();
  EXPECT_EQ(far.LiveCount(), 0);
  // Updates out of range drive the accumulator below zero. Once the system is near again it must
  // earn that back at 1 per update before the first particle, so it needs more than 7 updates
  // where a fresh one needs 2.
  EXPECT_LT(far.accumulator, 0.0f);
  far.squaredDistance = 0;
  EXPECT_GT(firstParticle(far), fresh + 5);
}

// ---- the manager ------------------------------------------------------------------------

TEST_F(Particles, UntouchedSystemsGoAfterOneHundredUpdatesAndComeBackFresh) {
  // Touch sets a system's counter to 100 and each UpdateAll takes one off: after 99 updates it is
  // 1, and the hundredth deletes the system. From then on t.system dangles, so only the pointer
  // from the second creation is used.
  ParticleDefinition d = Plain(40, 40);
  d.preRun = 10;
  manager_->AddDefinition(kA, d);
  RGenericParticleSystem::RGenericParticleCreator creator;
  const ParticleEmitterSource s = Source(kA);
  ParticleTouch t = manager_->Touch(7, s, creator, 25.0f);
  ASSERT_TRUE(t.created);
  EXPECT_EQ(t.system->touch, 100);
  EXPECT_EQ(t.system->cycle, 10u);  // the pre-run
  // Touching a live key makes nothing new; it refreshes the distance, here from 25 to 16.
  EXPECT_FALSE(manager_->Touch(7, s, creator, 16.0f).created);
  EXPECT_EQ(t.system->squaredDistance, 16.0f);
  for (int i = 0; i < 99; ++i) manager_->UpdateAll();
  EXPECT_EQ(manager_->FindSystem(7), t.system);
  EXPECT_EQ(t.system->touch, 1);
  manager_->UpdateAll();
  EXPECT_EQ(manager_->SystemCount(), 0u);
  ParticleTouch again = manager_->Touch(7, s, creator, 25.0f);
  EXPECT_TRUE(again.created);
  EXPECT_EQ(again.system->cycle, 10u);
  // With budget 0 nothing is stepped.
  GfxOptions_Get().particleBudget = 0;
  manager_->UpdateAll();
  EXPECT_EQ(again.system->touch, 100);
}

// Systems step in key order whatever order they were made in, so the
// random draws land on the same systems on every run.
TEST_F(Particles, UpdateOrderFollowsTheKeysNotTheOrderOfCreation) {
  ParticleDefinition d = Plain(40, 40);
  d.spreadX = 1.0f;
  manager_->AddDefinition(kA, d);
  auto run = [&](std::vector<uint64_t> order) {
    // Each run needs an empty manager, and a new one holds no definitions, so kA is added again.
    ParticleSystems_DestroyManager();
    manager_ = ParticleSystems_CreateManager();
    manager_->AddDefinition(kA, d);
    RGenericParticleSystem::RGenericParticleCreator creator;
    for (uint64_t key : order) manager_->Touch(key, Source(kA), creator, 0.0f);
    // Seeded after all three systems exist, so the order of creation cannot shift the random
    // sequence the updates draw from.
    RenderRandom_Seed(99);
    for (int i = 0; i < 5; ++i) manager_->UpdateAll();
    std::vector<float> xs;
    // Reads the systems in one fixed order for both runs, so positions in the two lists match up
    // and only the draws can differ.
    for (uint64_t key : {3u, 5u, 9u}) {
      auto* sys = static_cast<RGenericParticleSystem*>(manager_->FindSystem(key));
      for (const Particle* p = sys->Head(); p; p = p->next) xs.push_back(p->x);
    }
    return xs;
  };
  const std::vector<float> a = run({9, 3, 5});
  const std::vector<float> b = run({5, 9, 3});
  // Two empty lists would compare equal, so there must be particles before the comparison means
  // anything.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST_F(Particles, EmitterRecordsAreCheckedAndMovableSystemsKeepACopy) {
  ParticleEmitterSource s = Source(kA);
  s.position = Vec3{10, 2, -30};
  s.floor = 1.5f;
  std::vector<uint8_t> good = tools::ParticleWriter_Emitter(s);
  ASSERT_EQ(good.size(), kParticleEmitterBytes);
  // Copies the good record and overwrites one float at a byte offset: 0 is the position's x, 12
  // the floor and 28 a component of an axis.
  auto with = [&](size_t offset, float v) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[offset], &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const Case cases[] = {
      {"good", good, true},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
      {"outside the world", with(0, 9000.0f), false},
      {"floor not a number", with(12, std::nanf("")), false},
      {"axis infinite", with(28, INFINITY), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    ParticleEmitterSource out;
    EXPECT_EQ(ParticleEmitterSource_Read(c.bytes.data(), c.bytes.size(), &out), c.ok);
    EXPECT_EQ(testing_support::error_contains("ParticleEmitterSource_Read - "), !c.ok);
    if (c.ok) {
      EXPECT_EQ(out.position, s.position);
    }
  }
  // The record names kA, so the manager needs that definition before the emitter is touched.
  manager_->AddDefinition(kA, Plain(40, 40));
  RParticleSystem* m = ParticleSystems_TouchEmitter(4, good.data(), good.size(), 1.0f, true);
  ASSERT_NE(m, nullptr);
  auto* movable = static_cast<RGenericParticleSystem*>(m);
  m->SetEmitterPosition(Vec3{1, 2, 3}, 0.5f);
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(movable->Source()->position, (Vec3{1, 2, 3}));
  EXPECT_EQ(movable->Source()->floor, 0.5f);
  EXPECT_EQ(movable->SideC(), (Vec3{0, 0, 1}));  // A x B of the copy
  // Ten bytes are too few for a record, so no system is returned.
  EXPECT_EQ(ParticleSystems_TouchEmitter(5, good.data(), 10, 1.0f, false), nullptr);
}

// ---- pixels on the software driver ------------------------------------------------------

class ParticlePixels : public RenderContextTest {
 protected:
  void TearDown() override {
    // The manager, with the material it created, goes while the render context is still open; the
    // view is ended and deleted before the base class tears the rest down.
    ParticleSystems_DestroyManager();
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    RenderContextTest::TearDown();
  }
  // One seeded run: a fresh manager and system 20 units ahead, 30 updates,
  // drawn into a cleared view.
  std::vector<uint16_t> Run(uint32_t seed) {
    // Run returns with its view still begun, so the next call ends that view before drawing into
    // it again.
    if (view_) ctx_->EndView();
    GfxOptions_Get().particleBudget = 256;
    GfxOptions_Get().drawDistance = 600.0f;
    ParticleSystems_DestroyManager();
    ParticleManager* m = ParticleSystems_CreateManager();
    m->CreateMaterial();
    ParticleDefinition d = tools::ParticleWriter_SampleWorld()[0].definition;
    d.blend = 0;
    d.keyCount = 1;
    d.keys[0] = 0xFFFFFFFFu;
    // The spread on x and z is what makes the picture depend on the seed.
    d.spreadX = d.spreadZ = 2.0f;
    d.sizeBirth = d.sizeEnd = 0.08f;
    d.flags = kParticleStreak;
    m->AddDefinition(kA, d);
    // Seeded before the first touch, which creates the system, so creation and all 30 updates draw
    // from the same sequence.
    RenderRandom_Seed(seed);
    ParticleEmitterSource s;
    s.id = kA;
    s.position = Vec3{0, 0, 20};
    s.sideA = Vec3{1, 0, 0};
    s.direction = Vec3{0, 1, 0};
    std::vector<uint8_t> payload = tools::ParticleWriter_Emitter(s);
    for (int i = 0; i < 30; ++i) {
      // The first pass creates the system under key 1 and later ones find it again. The distance
      // is squared: 20 units ahead gives 400.
      EXPECT_NE(ParticleSystems_TouchEmitter(1, payload.data(), payload.size(), 400.0f, false), nullptr);
      ParticleSystems_UpdateAll();
    }
    // Drawing skips a system not touched since the last update, and the loop ends on an update, so
    // without this last touch the picture would be empty.
    ParticleSystems_TouchEmitter(1, payload.data(), payload.size(), 400.0f, false);
    ctx_->BeginView(view_);
    ParticleSystems_DrawAll();
    std::vector<uint16_t> px(640 * 480);
    EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    return px;
  }
  // Owned by the fixture and shared by all runs of a test; TearDown deletes it.
  GameRenderView* view_ = nullptr;
};

TEST_F(ParticlePixels, ASeededSystemDrawsTheSamePixelsOnTwoRuns) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
  const std::vector<uint16_t> a = Run(1234);
  const std::vector<uint16_t> b = Run(1234);
  int lit = 0;
  // The view clears to black, which reads back as 0, so a pixel that is not 0 was drawn by the
  // particles.
  for (uint16_t p : a) lit += p != 0;
  EXPECT_GT(lit, 20);
  EXPECT_EQ(a, b);
  // Another seed scatters the particles elsewhere.
  EXPECT_NE(Run(4321), a);
  // A system not touched since the last update is not drawn; with budget 0
  // nothing is.
  for (int budget : {256, 0}) {
    Run(1234);
    ctx_->EndView();
    // One update with no touch after it leaves the counter below 100, which is enough to keep the
    // system from being drawn at full budget.
    ParticleSystems_UpdateAll();
    // Set only after the update, since with a budget of 0 the update would not step anything.
    GfxOptions_Get().particleBudget = budget;
    if (budget == 0) ParticleManager_Get()->FindSystem(1)->touch = 100;  // touched, yet not drawn
    ctx_->BeginView(view_);
    ParticleSystems_DrawAll();
    std::vector<uint16_t> px(640 * 480);
    ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    EXPECT_EQ(std::count(px.begin(), px.end(), 0), 640 * 480) << budget;
  }
}

}  // namespace
