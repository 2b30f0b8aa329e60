// The car object: its model through the cache and the fallback, the
// settings header, bounds from the body's fifth level, and the view rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_services.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

class CarObject : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    setup_ = std::make_unique<GameSetupCar>();
    for (int32_t& g : setup_->geomConfig) g = -1;
    car_ = std::make_unique<Car_tObj>();
    car_->setup = setup_.get();
    car_->id = 0x100 | 1;
    GfxOptions_Get().frontendMode = 0;
    MethodCache_Create();
    ModelCache_Create();
    InstallPaths_Parse("t0 \n");
    testing_support::clear_errors();
  }
  void TearDown() override {
    ModelCache_Destroy();
    MethodCache_Destroy();
    InstallPaths_Free();
    RaceCamera_SetMirrorFlag(false);
    gGameSetup = saved_;
  }
  // Writes the reference model (and settings text, when given) as <name>.
  std::string Write(const std::string& name, const std::string& settings = "") {
    const std::string base = (dir_ / name).string();
    EXPECT_TRUE(TOOLS_savebytes(base + ".crp", tools::ReferenceCarModelPack()));
    if (!settings.empty()) std::ofstream(base + ".tpg") << settings;
    return base;
  }
  testing_support::TempDir dir_;
  GameSetupBlock saved_;
  std::unique_ptr<GameSetupCar> setup_;
  std::unique_ptr<Car_tObj> car_;
};

}  // namespace

TEST_F(CarObject, ReferenceModelGivesLevelsBoundsPointsAndMaterials) {
  const std::string name = Write("ref");
  R3DCar car(car_.get(), 24, 14, 2);
  ASSERT_TRUE(car.Load(name.c_str()));
  EXPECT_TRUE(car.Loaded());
  ASSERT_EQ(car.LodCount(), 7);
  // Every LOD holds the body and the four wheels, each wheel turned by its
  // own model file (the spoiler and the open body of LODs 1-3 are body
  // styles'); LODs 1-3 the two pop-up headlights (a painted and a trim
  // article each) and the driver of the race's suit 1 (body, head, left
  // and right arm); LOD 1 also the two doors (a painted and a trim article
  // each), their two doorways, the hood and trunk lids (a painted and a
  // trim article each) and the head and tail lights (an article each).
  for (int i = 0; i < 7; ++i) {
    std::vector<int> wheels;
    for (LODPiece& p : car.Lod(i)->Pieces())
      if (p.wheel >= 0) {
        wheels.push_back(p.wheel);
        EXPECT_EQ(p.animKind, 1 + p.wheel) << i;
      }
    EXPECT_EQ(wheels, (std::vector<int>{0, 1, 2, 3})) << i;
    EXPECT_EQ(car.Lod(i)->IsBuilt(), i == 0 ? 15 + 8 + 2 : i < 3 ? 5 + 8 : 5) << i;
  }
  // The wheels stand inside the body: the half extents the physics takes
  // are the body box's (1.8 wide, 4.5 long, 1.3 from the ground to the
  // roof).
  EXPECT_NEAR(car_->halfExtent.x, 0.9f, 1e-6);
  EXPECT_NEAR(car_->halfExtent.y, 0.65f, 1e-6);
  EXPECT_NEAR(car_->halfExtent.z, 2.25f, 1e-6);
  EXPECT_EQ(car.contactPointCount, 16);
  EXPECT_NEAR(car.contactPoints[0].y, -0.65f, 1e-6);  // the ground offset is the y half extent
  EXPECT_EQ(car.windowPointCount, 4);
  ASSERT_NE(car.Materials().Get(1), nullptr);
  // The lit body and the unlit stripe: one method, built once per variant,
  // the light layer only in the body's.
  const RenderMethod* lit = car.Materials().Get(0)->method;
  const RenderMethod* unlit = car.Materials().Get(1)->method;
  EXPECT_NE(lit, unlit);
  EXPECT_EQ(lit->Name(), unlit->Name());
  EXPECT_EQ(lit->LayerCount(), unlit->LayerCount() + 1);
  EXPECT_EQ(ModelCache_Get()->Uses((name + ".crp").c_str()), 1);
  R3DCar second(car_.get(), 24, 14, 2);
  ASSERT_TRUE(second.Load(name.c_str()));
  EXPECT_EQ(ModelCache_Get()->Uses((name + ".crp").c_str()), 2);
  second.Unload();
  car.Unload();
  EXPECT_EQ(ModelCache_Get()->Count(), 0u);
}

TEST_F(CarObject, BoundsComeFromTheFifthLevelOrTheFirstForTraffic) {
  CrpWriter w;
  std::vector<uint8_t> points = tools::CarModelPack(tools::ReferenceContactPoints());
  for (uint16_t lod : {1, 5}) {
    const float x = lod == 5 ? 2.0f : 1.0f;
    ModelArticleDesc a;
    a.lods = {{1, 0, 0, 0, lod, 100}};
    a.vertexChunks = {{lod, {x, 1, 3, 1, -x, 0, -3, 1}}};
    ModelWriter_AddArticle(w.Root(), a);
  }
  // The reference contact points, copied from their own pack.
  UDataFile f;
  ASSERT_TRUE(f.LoadFromMemory(points.data(), points.size(), false));
  const UDataEntry* bndp = f.Root()->Items();
  w.Root().AddItem(bndp->Tag()).SetValue(bndp->Value()).SetBytes(bndp->ItemData(), bndp->DataSize());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  R3DCar car(car_.get(), 24, 14, 2);
  ASSERT_TRUE(car.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_NEAR(car_->halfExtent.x, 2.0f, 1e-6);
  EXPECT_NEAR(car_->halfExtent.y, 0.5f, 1e-6);
  car_->kind = kCarTraffic;
  ASSERT_TRUE(car.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_NEAR(car_->halfExtent.x, 1.0f, 1e-6);
  // A tiny car's box is scaled by 0.4; the radius takes the length once more.
  car_->kind = 0;
  setup_->tinyCar = 1;
  ASSERT_TRUE(car.LoadFromMemory(bytes.data(), bytes.size()));
  const Vec3 h = car_->halfExtent;
  EXPECT_NEAR(h.x, 0.8f, 1e-6);
  EXPECT_NEAR(car_->boundRadius, std::sqrt(h.x * h.x + h.y * h.y + 2 * h.z * h.z), 1e-5);
}

TEST_F(CarObject, MissingModelsLoadTheFallbackOnce) {
  std::string install;
  for (int i = 0; i < 24; ++i) install += "e\n";  // short lines: empty entries
  InstallPaths_Parse(install + "t24" + dir_.slash() + "\n");
  R3DCar car(car_.get(), 24, 14, 2);
  // No fallback either: an empty object, Load still true, reported.
  EXPECT_TRUE(car.Load((dir_ / "nosuch").string().c_str()));
  EXPECT_FALSE(car.Loaded());
  EXPECT_EQ(car.LodCount(), 0);
  EXPECT_TRUE(testing_support::error_contains("cannot open the model or its fallback"));
  Write("quib2");
  EXPECT_TRUE(car.Load((dir_ / "nosuch").string().c_str()));
  EXPECT_TRUE(car.Loaded());
  EXPECT_EQ(car.contactPointCount, 16);
}

TEST_F(CarObject, SettingsDefaultsStylesAndMirror) {
  R3DCar plain(car_.get(), 24, 14, 2);
  ASSERT_TRUE(plain.Load(Write("plain").c_str()));
  EXPECT_FLOAT_EQ(plain.driverCamPos.x, -0.36f);
  EXPECT_FLOAT_EQ(plain.hoodExtent, 0.15f);
  EXPECT_FLOAT_EQ(plain.trunkExtent, -0.15f);

  car_->bodyStyle = 2;
  const std::string settings =
      "[header]\ndrivercampos = 0.5,0.6,0.7\ndrivercamposstyle1 = 9,9,9\ndrivercamrotstyle2 = 1,2,3\n"
      "noroof = 1\n[style3]\ncount = 2\ngeometry1 = 5\ntype1 = 4\ntexture2 = 3\ntype2 = 7\n";
  const std::string name = Write("styled", settings);
  R3DCar car(car_.get(), 24, 14, 2);
  car.SetStyle(2);
  ASSERT_TRUE(car.Load(name.c_str()));
  EXPECT_FLOAT_EQ(car.driverCamPos.x, 0.5f);   // no style-2 key: the header value
  EXPECT_FLOAT_EQ(car.driverCamRot.z, 3.0f);
  EXPECT_TRUE(car.IsRoofOpen());
  EXPECT_EQ(car.State().switches[5], 4);
  EXPECT_EQ(car.State().switches[63], 7);
  EXPECT_EQ(car.State().switches[10], 1);

  gGameSetup.mirror = 1;
  ASSERT_TRUE(car.Load(name.c_str()));
  EXPECT_FLOAT_EQ(car.driverCamPos.x, -0.5f);
  EXPECT_FLOAT_EQ(car.driverCamRot.x, -1.0f);
}

TEST_F(CarObject, TheViewedCarIsSkippedWhileTheMirrorViewDraws) {
  R3DCar car(car_.get(), 24, 14, 2);
  ASSERT_TRUE(car.Load(Write("ref").c_str()));
  gGameSetup.localCar = 1;
  gGameSetup.replay = 0;
  const int32_t mode = RaceCamera_View().mode;
  RaceCamera_View().mode = 3;  // a chase view: the bumper view hides the car
  RaceCamera_SetMirrorFlag(true);
  car.SubmitForDraw(false);
  EXPECT_EQ(car.Lighting().valid, 0);  // stopped before its lighting
  RaceCamera_SetMirrorFlag(false);
  car.SubmitForDraw(false);
  EXPECT_EQ(car.Lighting().valid, 1);
  RaceCamera_View().mode = mode;
}

TEST_F(CarObject, LightAndFileArraysAreBounded) {
  R3DCar car(car_.get(), 24, 14, 2);
  car.SetLightSwitch(13, true);
  car.SetLightSwitch(14, true);
  car.SetLightSwitch(-1, true);
  EXPECT_TRUE(car.GetLightSwitch(13));
  EXPECT_FALSE(car.GetLightSwitch(14));
  car.SetFilePosition(24, Vec3{1, 2, 3});
  EXPECT_EQ(car.GetFilePosition(24).x, 0.0f);
  car.SetFilePosition(23, Vec3{1, 2, 3});
  EXPECT_EQ(car.GetFilePosition(23).z, 3.0f);
  EXPECT_EQ(car.GetLightIntensity(3), 1.0f);
  EXPECT_EQ(car.GetLightIntensity(99), 0.0f);
}

// The object's world-bundle face: a bundle of kind 'Car ' over the object's
// own materials, with its own serial, taking every article offered to it
// and answering the same small sphere for each, as world code holds it.
TEST_F(CarObject, TheObjectIsAWorldBundleOfKindCar) {
  R3DCar car(car_.get(), 24, 14, 2);
  R3DCar other(car_.get(), 24, 14, 2);
  WWorldBundle& bundle = car.WorldBundle();
  EXPECT_EQ(bundle.kindTag, UDATA_TAG('C', 'a', 'r', ' '));
  EXPECT_EQ(bundle.materials, &car.Materials());
  EXPECT_NE(bundle.serial, other.WorldBundle().serial);
  EXPECT_FALSE(bundle.IsArticleBundle());
  // Every non-null entry is taken (its slot emptied); the nulls stay.
  alignas(16) const uint8_t blocks[2][UDataEntry::kSize] = {};
  const UDataEntry* a = UDataEntry::FromMemory(blocks[0]);
  const UDataEntry* b = UDataEntry::FromMemory(blocks[1]);
  const UDataEntry* entries[3] = {a, nullptr, b};
  EXPECT_EQ(bundle.Build(entries, 3), 2u);
  EXPECT_EQ(bundle.Article(0), a);
  EXPECT_EQ(bundle.Article(1), b);
  for (const UDataEntry* e : entries) EXPECT_EQ(e, nullptr);
  Vec3 centre{5, 5, 5};
  float radius = 0;
  bundle.GetBoundingSphere(&centre, &radius, 1);
  EXPECT_EQ(centre.x, 0.0f);
  EXPECT_EQ(centre.y, 0.0f);
  EXPECT_EQ(centre.z, 0.0f);
  EXPECT_EQ(radius, 10.0f);
  // Its box is the empty one at the origin, so its corners are too.
  Vec4 corners[8];
  bundle.GetCorners(0, corners);
  for (const Vec4& c : corners) EXPECT_EQ(c.x * c.x + c.y * c.y + c.z * c.z, 0.0f);
}
