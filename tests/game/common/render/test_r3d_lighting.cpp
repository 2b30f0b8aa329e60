// Light registry, environment table and a car's lighting record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/render/env_table.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_registry.h"
#include "game/common/render/r3d_lighting.h"
#include "game/common/render/sun_flares.h"
#include "game/common/sim/car.h"
#include "game/common/world/track_locator.h"
#include "kiln/cmn/bytes.h"
#include "library/bmgl2/include/texture.h"
#include "tests/common/error_capture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A 64-byte light record at (x, z) with the radius; word 6 marks it.
std::vector<uint8_t> Lamp(float x, float z, float radius, float mark = 0) {
  ByteWriter w;
  w.f32(x);
  w.f32(0);
  w.f32(z);
  w.f32(radius);
  // Twelve more words bring the record to 16 floats, 16 x 4 = 64 bytes, the stride the block test
  // below copies by. The mark lets a test tell that this record's data was used.
  for (int i = 4; i < 16; ++i) w.f32(i == 6 ? mark : 0);
  return w.buffer();
}

// A texture without texels in the pool under {0, name} with the states.
Texture* AddEmpty(TexturePool& pool, uint32_t name, const StateBlock& states) {
  // The source is freed when this returns, so callers get the texture held by the pool's entry,
  // never the source itself.
  std::unique_ptr<Texture> source(Texture::CreateEmpty(nullptr, 0, "empty"));
  return pool.AddTexture(source.get(), 0, name, &states, 0, true)->texture;
}

}  // namespace

// The expected values fit larger side plus a quarter of the smaller: 300 + 300 / 4 = 375. A lamp
// is found while measure minus radius stays below 2.5, so 375 - 373 = 2 passes and 375 - 372.5 =
// 2.5 does not. A negative radius follows the same sum: 0 + 2.4 passes, 1 + 2 = 3 does not.
TEST(LightRegistry, OctagonalMeasureReachAndLimit) {
  struct Case {
    float x, z, radius;
    bool found;
  };
  // 300 along x and 300 along z measure 375: found only when the radius
  // reaches past 372.5; anything at 400 or more is never found.
  const Case cases[] = {{300, 300, 373, true},   {300, 300, 372.5f, false}, {-300, 300, 1000, true},
                        {400, 0, 1000, false},    {399, 0, 1000, true},      {0, 0, -2.4f, true},
                        {1, 0, -2.0f, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rec = Lamp(c.x, c.z, c.radius);
    // A fresh registry for each case, so a lamp from an earlier row can't answer for this one.
    LightRegistry reg;
    reg.Add(rec.data(), nullptr);
    // The query is 50 above the lamps, yet the lamp at (0, 0) with radius -2.4 must still be
    // found: height takes no part in the measure.
    EXPECT_EQ(reg.FindNearest(0, 50, 0).record != nullptr, c.found) << c.x << "," << c.z << " r=" << c.radius;
  }
}

TEST(LightRegistry, NearestWinsTiesGoToTheLowerRecordAndAddKeepsTheFirstTexture) {
  // All four records share one block because ties are settled by address; separate vectors would
  // have no known order.
  std::vector<uint8_t> block(4 * 64);
  auto put = [&](int slot, float x, float z) {
    std::vector<uint8_t> r = Lamp(x, z, 500);
    std::memcpy(block.data() + 64 * slot, r.data(), 64);
  };
  put(0, 100, 0);
  put(1, 0, -100);  // the same measure as slot 0
  put(2, 50, 50);   // 62.5: nearest
  put(3, 200, 0);
  // Made-up addresses that are only stored and compared. Nothing here may dereference them.
  Texture* t1 = reinterpret_cast<Texture*>(uintptr_t(0x10));
  Texture* t2 = reinterpret_cast<Texture*>(uintptr_t(0x20));
  LightRegistry reg;
  // Slot 1 goes in before slot 0 though both measure 100, so slot 0 can win the tie only by its
  // lower address, not by the order of adding.
  reg.Add(block.data() + 64, t1);
  reg.Add(block.data() + 0, nullptr);
  reg.Add(block.data() + 3 * 64, nullptr);
  EXPECT_EQ(reg.FindNearest(0, 0, 0).record, block.data());  // tie: lower address
  reg.Add(block.data() + 128, t1);
  // Adding a record a second time changes neither the count nor its texture: four entries remain
  // and t1 stays.
  reg.Add(block.data() + 128, t2);
  EXPECT_EQ(reg.Count(), 4u);
  LightRegistry::Found f = reg.FindNearest(0, 0, 0);
  EXPECT_EQ(f.record, block.data() + 128);
  EXPECT_EQ(f.texture, t1);
}

TEST(LightRegistry, RaceSetUpMakesAnEmptyRegistryAndTearDownFreesIt) {
  LightRegistry_Init();
  ASSERT_NE(LightRegistry_Get(), nullptr);
  std::vector<uint8_t> rec = Lamp(0, 0, 10);
  LightRegistry_Get()->Add(rec.data(), nullptr);
  // Init again without a Free between must drop the lamp just added, so a new race never sees the
  // last one's lights.
  LightRegistry_Init();
  EXPECT_EQ(LightRegistry_Get()->Count(), 0u);
  LightRegistry_Free();
  EXPECT_EQ(LightRegistry_Get(), nullptr);
}

TEST(EnvTable, MapHeaderSectionsAndDefaults) {
  const std::string text =
      "[header]\ncount=3\nambient=1,0.5,0.25,0.125\n"
      "[section0]\nstartslice=0\nendslice=9\ntexture1.open=1096040772\ntexturesize=4\naspect=2\n"
      "[section1]\nstartslice=5\nendslice=20\ntexturesize=0\n"
      "[section2]\nstartslice=30\nendslice=40\ntexturesize=-3\n"
      "[section3]\nstartslice=50\nendslice=60\n";
  EnvTable t("x");
  t.ReadMap(text.data(), text.size());
  // The four numbers of a colour are read alpha first: 1,0.5,0.25,0.125 gives a = 1, r = 0.5, g =
  // 0.25, b = 0.125.
  EXPECT_EQ(t.ambient.r, 0.5f);
  EXPECT_EQ(t.ambient.b, 0.125f);
  EXPECT_EQ(t.tint.r, 1.0f);      // file defaults once there is a header
  EXPECT_EQ(t.interior.a, 1.0f);
  ASSERT_EQ(t.sections.size(), 3u);  // section3 lies beyond the count
  // Reading the map already makes the first section current, before SelectSection is called.
  EXPECT_EQ(t.Current(), &t.sections[0]);
  // Keys count from 1 and the arrays from 0, so texture1.open lands in open[0]. Entries without a
  // key take the default name.
  EXPECT_EQ(t.sections[0].open[0], 1096040772u);
  EXPECT_EQ(t.sections[0].open[1], EnvTable::kDefaultTexture);
  EXPECT_EQ(t.sections[0].covered[2], EnvTable::kDefaultTexture);
  // Sizes not above 0 would divide by zero or flip the reflection.
  EXPECT_EQ(t.sections[1].textureSize, 6.0f);
  EXPECT_EQ(t.sections[2].textureSize, 6.0f);
  t.SelectSection(7);  // in both 0 and 1: the first
  EXPECT_EQ(t.GetTextureSize(), 4.0f);
  EXPECT_EQ(t.GetAspect(), 2.0f);
  t.SelectSection(12);
  EXPECT_EQ(t.Current(), &t.sections[1]);
  // Slice 55 lies only in section3, which the count of 3 cut off. With no current section the
  // getters fall back to size 6, aspect 1 and no texture.
  t.SelectSection(55);
  EXPECT_EQ(t.Current(), nullptr);
  EXPECT_EQ(t.GetTextureSize(), 6.0f);
  EXPECT_EQ(t.GetAspect(), 1.0f);
  EXPECT_EQ(t.GetTexture(false, 0), nullptr);

  // Without a header the colours stay zero instead of taking the file default of 1, and a count
  // under another heading makes no sections.
  EnvTable empty("y");
  empty.ReadMap("[other]\ncount=2\n", 17);
  EXPECT_EQ(empty.ambient.a, 0.0f);  // no header: all colours zero
  EXPECT_TRUE(empty.sections.empty());
}

TEST(EnvTable, TextureValueNamesAShapeOfTheBank) {
  const std::string text = "[header]\ncount=1\n[section0]\nendslice=10\ntexture2.covered=1146506821\n";
  EnvTable t("x");
  t.ReadMap(text.data(), text.size());
  StateBlock s;
  s.InitTexture();
  Texture* env0 = AddEmpty(t.Pool(), TexPool_Name("ENV0"), s);
  Texture* envc = AddEmpty(t.Pool(), TexPool_Name("ENVD"), s);
  ASSERT_EQ(TexPool_Name("ENVD"), 1146506821u);
  // The section gives no startslice, and slice 3 must still fall inside it.
  t.SelectSection(3);
  EXPECT_EQ(t.GetTexture(false, 1), env0);  // 810962501 is "ENV0"
  EXPECT_EQ(t.GetTexture(true, 1), envc);
  // Index 3 is past the entries of a section. A defaulted entry would have found ENV0, which is in
  // the pool.
  EXPECT_EQ(t.GetTexture(true, 3), nullptr);
}

TEST(EnvTable, TrackNamesMustBePlain) {
  // Old messages are cleared first, so the one found below must come from this call.
  testing_support::clear_errors();
  GfxOptions_Get().frontendMode = 0;
  EnvTable_Create("../secret");
  ASSERT_NE(EnvTable_Get(), nullptr);
  // A refused name still leaves a table in place, only without sections, so EnvTable_Get does not
  // return null after a create.
  EXPECT_TRUE(EnvTable_Get()->sections.empty());
  EXPECT_TRUE(testing_support::error_contains("EnvTable_Create - track name"));
  EnvTable_Destroy();
  EXPECT_EQ(EnvTable_Get(), nullptr);
}

// A car on a road square, under an optional covering roof, with an
// environment table and a lamp.
class CarLighting : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<WTree>(8192, 15);
    WorldCollision_SetTree(tree_.get());
    car_ = std::make_unique<Car_tObj>();
    car_->position = Vec3{5, 0.5f, 5};
    car_->pathFrame = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The tests change the global chrome and specular settings; TearDown puts this copy back so
    // later tests start from the same setup.
    savedSetup_ = gGameSetup;
    GfxOptions_Get().frontendMode = 0;
    const std::string map =
        "[header]\ncount=1\ntint=1,0.5,0.5,0.5\nambient=1,0.5,0.5,0.5\n"
        "[section0]\nstartslice=0\nendslice=100\ntexturesize=4\n";
    GfxOptions_Get().frontendMode = 1;  // made without reading files
    EnvTable_Create("test");
    GfxOptions_Get().frontendMode = 0;
    EnvTable_Get()->ReadMap(map.data(), map.size());
    StateBlock s;
    s.InitTexture();
    // The section names no textures, so its open and covered entries all resolve to this one
    // default texture.
    open_ = AddEmpty(EnvTable_Get()->Pool(), EnvTable::kDefaultTexture, s);
    LightRegistry_Init();
  }
  void TearDown() override {
    LightRegistry_Free();
    EnvTable_Destroy();
    gGameSetup = savedSetup_;
    // The fixture frees the tree only after TearDown, so the global pointer to it is cleared while
    // the tree still exists.
    WorldCollision_SetTree(nullptr);
  }
  void Road(bool roof) {
    std::vector<WTreeElem*> list{Quad(0, 0, 10, 10, 0, 1, kWhite)};
    if (roof) list.push_back(Quad(0, 0, 10, 10, 6, 0xC000, 0));
    tree_->InsertAll(list);
    // The locator is updated only once the squares are in the tree, so that it can find the road
    // under the car at (5, 5) and the roof above it.
    car_->locator.Update(car_->position, false);
  }
  static constexpr int16_t kWhite = 0x7FFF;  // 5-5-5 pre-lit shade
  WTreeElem_Quad* Quad(float x0, float z0, float x1, float z1, float y, uint16_t surface, int16_t shade) {
    Vec4* v = tree_->AllocVertices(4);
    // The corners go round the edge in order; swapping two neighbours would make the quad cross
    // itself.
    v[0] = {x0, y, z0};
    v[1] = {x1, y, z0};
    v[2] = {x1, y, z1};
    v[3] = {x0, y, z1};
    return new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], shade, shade, shade, shade, surface);
  }
  std::unique_ptr<WTree> tree_;
  std::unique_ptr<Car_tObj> car_;
  GameSetupBlock savedSetup_;
  Texture* open_ = nullptr;
};

TEST_F(CarLighting, OpenRoadTakesTheSunSpecularAndReflections) {
  Road(false);
  gGameSetup.carChrome = 2;
  gGameSetup.specular = 1;
  // The sun's position is global, so it is saved here and restored on the last line. The checks
  // between are all EXPECT, which carry on after a failure, so the restore is still reached.
  float sun[3];
  SunFlares_SunPosition(sun);
  SunFlares_SetSunPosition(30, 40, 0);
  // The lamp is 1 away from the car on both axes, a measure of 1.25, well inside its radius of 10.
  std::vector<uint8_t> lamp = Lamp(6, 6, 10, 0.25f);
  Texture* lampTex = reinterpret_cast<Texture*>(uintptr_t(0x40));
  LightRegistry_Get()->Add(lamp.data(), lampTex);
  R3DLighting l;
  R3DLighting_UpdateCar(&l, car_.get());
  EXPECT_EQ(l.valid, 1);
  EXPECT_EQ(l.specularEnable, 1);
  EXPECT_EQ(l.specularFactor, 10.0f);
  // Away from the sun, whose direction is (3, 4, 0) / 5.
  EXPECT_NEAR(l.lightDirection[0], -0.6f, 1e-6);
  EXPECT_NEAR(l.lightDirection[1], -0.8f, 1e-6);
  EXPECT_EQ(l.lightDirection[2], 0.0f);
  EXPECT_EQ(l.skyMap[0], open_);
  EXPECT_EQ(l.skyMap[0]->Stages().v[5], 1);  // tiling on
  // One over the section's texture size: 1 / 4.
  EXPECT_EQ(l.skyUScale, 0.25f);
  EXPECT_EQ(l.lightTexture, lampTex);
  // The mark written in word 6 of the lamp's record shows that the matrix was filled from that
  // record.
  EXPECT_EQ(l.lightMatrix[6], 0.25f);
  // Colours: ambient and tint (both 0.5) scaled by the road's white shade
  // (31 of 31 steps, 248/255).
  const float white = 248.0f / 255.0f;
  // 0.5 x 248 / 255 is about 0.486. The shade scales only the colour channels, so alpha stays 1.
  EXPECT_NEAR(l.base[0].r, 0.5f * white, 1e-6);
  EXPECT_EQ(l.base[0].a, 1.0f);
  EXPECT_NEAR(l.lit[0].g, 0.5f * white, 1e-6);
  EXPECT_EQ(l.lit[0].a, 1.0f);
  SunFlares_SetSunPosition(sun[0], sun[1], sun[2]);
}

TEST_F(CarLighting, UnderARoofTheLightComesDownWithoutSpecular) {
  Road(true);
  gGameSetup.carChrome = 2;
  gGameSetup.specular = 1;
  R3DLighting l;
  R3DLighting_UpdateCar(&l, car_.get());
  // The setup asks for specular, but the roof overrides it. The factor also halves from 10 to 5,
  // and the light points straight down wherever the sun stands.
  EXPECT_EQ(l.specularEnable, 0);
  EXPECT_EQ(l.specularFactor, 5.0f);
  EXPECT_EQ(l.lightDirection[0], 0.0f);
  EXPECT_EQ(l.lightDirection[1], -1.0f);
  EXPECT_EQ(l.skyMap[0], open_);  // the covered name is "ENV0" too
}

TEST_F(CarLighting, ChromeBelowTwoSetsNoReflectionOrLampTexture) {
  Road(false);
  std::vector<uint8_t> lamp = Lamp(6, 6, 10);
  LightRegistry_Get()->Add(lamp.data(), reinterpret_cast<Texture*>(uintptr_t(0x40)));
  for (int chrome : {0, 1}) {
    gGameSetup.carChrome = chrome;
    R3DLighting l;
    // A stale pointer is planted first, so the null below proves that the update clears the field
    // rather than leaving it alone.
    l.lightTexture = reinterpret_cast<Texture*>(uintptr_t(0x80));
    R3DLighting_UpdateCar(&l, car_.get());
    EXPECT_EQ(l.lightTexture, nullptr);
    for (Texture* t : l.skyMap) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(l.skyUScale, 0.25f);  // the section is still chosen
  }
}
