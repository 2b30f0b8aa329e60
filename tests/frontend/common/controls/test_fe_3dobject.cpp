// The frontend 3D object on the sample data's reference car: what its
// set-up record and car record hold after each setter, and a frame on the
// software driver showing the posed car in its paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_3dobject.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_object_layers.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_race.h"
#include "game/common/render/tex_budget.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/frontend/common/fe_sample_folder.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/car_writer.h"

namespace {

constexpr int32_t kGreen = int32_t(0xFF20C040u);
constexpr int32_t kBlue = int32_t(0xFF2040E0u);

// Orientations by hand (rows): a quarter turn about y, then a quarter
// about x applied after it.
constexpr float kYQuarter[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
constexpr float kYThenXQuarter[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
void MatrixIs(const Mat3& m, const float* want) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-6f) << "element " << i;
}

// Every switch 2 but entry 10, which is 5.
struct SwitchList {
  int32_t v[FE3DObject::kSwitchCount];
  SwitchList() {
    for (int32_t& x : v) x = 2;
    v[10] = 5;
  }
};
const SwitchList kList;

class Object3D : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    // The licence carries the profile's name, not the account's.
    std::snprintf(gGameSetup.userName, sizeof gGameSetup.userName, "%s", "account");
    PlayerInfo_SetName("Ines Varga");
    gGameSetup.localCar = 4;
    GfxOptions_Get().frontendMode = 1;
    FESample_UseFolders();
    MethodCache_Create();
    ModelCache_Create();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    ModelCache_Destroy();
    MethodCache_Destroy();
    InstallPaths_Free();
    GfxOptions_Reset();
    gGameSetup = saved_;
    PlayerInfo_SetName("");
  }
  static std::unique_ptr<FE3DObject> Car(const int32_t* switches = nullptr, int32_t style = 0, int32_t number = 7) {
    return std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kBlue, 2, 1, number, style,
                                        switches);
  }
  GameSetupBlock saved_;
};

TEST_F(Object3D, TheSampleCarIsBuiltFromItsOwnRecords) {
  std::unique_ptr<FE3DObject> o = Car();
  ASSERT_NE(o->GetModel(), nullptr);
  const GameSetupCar& s = o->Setup();
  EXPECT_STREQ(s.license, "Ines Varga");
  // Constructor order: colours 0, 3, 1, 2.
  EXPECT_EQ(s.colorConfig[0], kGreen);
  EXPECT_EQ(s.colorConfig[1], kBlue);
  EXPECT_EQ(s.colorConfig[2], 2);
  EXPECT_EQ(s.colorConfig[3], 3);
  EXPECT_EQ(s.raceNumber, 7);
  EXPECT_EQ(s.stripePackage, 1);
  EXPECT_EQ(s.tinyCar + s.glassCar + s.passenger, 0);
  EXPECT_EQ(gGameSetup.localCar, 0);
  // The model gave the car its size: the box of the reference car.
  EXPECT_NEAR(o->Car().halfExtent.y, 0.65f, 1e-4f);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(Object3D, EdgeCasesOfTheSetters) {
  struct Case {
    const char* name;
    void (*act)(FE3DObject&);
    void (*check)(FE3DObject&);
  };
  const Case cases[] = {
      {"a switch list whose entry 10 is 5 gives -1 there",
       [](FE3DObject& o) { o.SetBodyStyle(1, kList.v); },
       [](FE3DObject& o) {
         EXPECT_EQ(o.Setup().geomConfig[10], -1);
         EXPECT_EQ(o.Setup().geomConfig[9], 2);
         EXPECT_EQ(o.Setup().geomConfig[119], 2);
         EXPECT_EQ(o.Setup().bodyStyle, 1);
       }},
      {"no switch list: every switch -1", [](FE3DObject& o) { o.SetBodyStyle(0, nullptr); },
       [](FE3DObject& o) {
         for (int32_t v : o.Setup().geomConfig) ASSERT_EQ(v, -1);
       }},
      {"RotateX(0) keeps the orientation",
       [](FE3DObject& o) {
         o.SetRotationY(0.25f);
         o.RotateX(0.0f);
         o.RotateZ(0.0f);
       },
       [](FE3DObject& o) { MatrixIs(o.Car().body, kYQuarter); }},
      {"RotateX turns the current orientation further",
       [](FE3DObject& o) {
         o.SetRotationY(0.25f);
         o.RotateX(0.25f);
       },
       [](FE3DObject& o) { MatrixIs(o.Car().body, kYThenXQuarter); }},
      {"a race number of -1 clears the race-number switch",
       [](FE3DObject& o) {
         o.SetBodyStyle(1, nullptr);
         ASSERT_EQ(o.GetModel()->State().switches[10], 1);
         o.SetRaceNumber(-1);
       },
       [](FE3DObject& o) {
         EXPECT_EQ(o.Setup().raceNumber, -1);
         EXPECT_EQ(o.GetModel()->State().switches[10], 0);
       }},
      {"a race number of 12 sets it again",
       [](FE3DObject& o) {
         o.SetBodyStyle(1, nullptr);
         o.SetRaceNumber(-1);
         o.SetRaceNumber(12);
       },
       [](FE3DObject& o) { EXPECT_EQ(o.GetModel()->State().switches[10], 1); }},
      {"level 255 of channel 1 is its whole length",
       [](FE3DObject& o) {
         o.GetModel()->SetVertexAnimLength(1, 20.0f);
         o.SetAnimationLevel(1, 255);
       },
       [](FE3DObject& o) {
         const R3DCarState::Channel& c = o.GetModel()->State().channels[1];
         EXPECT_FLOAT_EQ(float(c.frame) + c.fraction, 20.0f);
         EXPECT_EQ(o.GetAnimationLevel(1), 255);
       }},
      {"level 51 is a fifth of channel 1's length, also on channel 2",
       [](FE3DObject& o) {
         o.GetModel()->SetVertexAnimLength(1, 20.0f);
         o.GetModel()->SetVertexAnimLength(2, 30.0f);
         o.SetAnimationLevel(2, 51);
       },
       [](FE3DObject& o) {
         const R3DCarState::Channel& c = o.GetModel()->State().channels[2];
         EXPECT_FLOAT_EQ(float(c.frame) + c.fraction, 4.0f);
         EXPECT_EQ(o.GetAnimationLevel(2), 0);
         EXPECT_EQ(o.GetAnimationLevel(1), 0);
       }},
      {"a level past 255 is 255",
       [](FE3DObject& o) {
         o.GetModel()->SetVertexAnimLength(1, 20.0f);
         o.SetAnimationLevel(1, 4000);
       },
       [](FE3DObject& o) {
         const R3DCarState::Channel& c = o.GetModel()->State().channels[1];
         EXPECT_FLOAT_EQ(float(c.frame) + c.fraction, 20.0f);
         EXPECT_EQ(o.GetAnimationLevel(1), 255);
       }},
      {"the position stands the model's ground on the point",
       [](FE3DObject& o) { o.SetPosition(3.0f, -1.0f, 8.0f); },
       [](FE3DObject& o) {
         EXPECT_FLOAT_EQ(o.Car().position.x, 3.0f);
         EXPECT_FLOAT_EQ(o.Car().position.y, -1.0f + 0.65f);
         EXPECT_FLOAT_EQ(o.Car().position.z, 8.0f);
         EXPECT_FLOAT_EQ(o.GetPosition().y, -1.0f);
       }},
      {"a damage word holds the zone's float",
       [](FE3DObject& o) {
         float v = 37.5f;
         int32_t bits;
         std::memcpy(&bits, &v, 4);
         o.SetCarWord(9, bits);
       },
       [](FE3DObject& o) { EXPECT_EQ(o.Car().damageZones[9], 37.5f); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<FE3DObject> o = Car(kList.v);
    ASSERT_NE(o->GetModel(), nullptr);
    k.act(*o);
    k.check(*o);
  }
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warnings().empty());
}

TEST_F(Object3D, BadArgumentsAreRefusedWithAWarningAndChangeNothing) {
  struct Case {
    const char* name;
    void (*act)(FE3DObject&);
    const char* warning;
  };
  const Case cases[] = {
      {"a position outside the world", [](FE3DObject& o) { o.SetPosition(1e9f, 0, 0); }, "is not a point of the world"},
      {"a position that is no number", [](FE3DObject& o) { o.SetPosition(0, std::nanf(""), 0); },
       "is not a point of the world"},
      {"an angle that is no number", [](FE3DObject& o) { o.SetRotationY(INFINITY); }, "the angle is not a number"},
      {"a damage word past the ten", [](FE3DObject& o) { o.SetCarWord(10, 0x42000000); }, "word 10 is not a damage word"},
      {"a damage word before them", [](FE3DObject& o) { o.SetCarWord(-1, 0x42000000); }, "word -1 is not a damage word"},
      {"a model name with a folder", [](FE3DObject& o) { o.SetModel("../refcar.crp"); }, "is not a plain model name"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<FE3DObject> o = Car();
    o->SetPosition(1, 2, 3);
    o->SetRotationY(0.125f);
    const Car_tObj before = o->Car();
    testing_support::clear_warnings();
    k.act(*o);
    EXPECT_TRUE(testing_support::warning_contains(k.warning)) << testing::PrintToString(testing_support::warnings());
    EXPECT_EQ(std::memcmp(&before.position, &o->Car().position, sizeof before.position), 0);
    EXPECT_EQ(std::memcmp(&before.body, &o->Car().body, sizeof before.body), 0);
    EXPECT_EQ(std::memcmp(before.damageZones, o->Car().damageZones, sizeof before.damageZones), 0);
  }
  // A damage pattern that is no number shows no damage; one past 100 is 100.
  std::unique_ptr<FE3DObject> o = Car();
  o->SetCarWord(2, 0x7FC00000);
  EXPECT_EQ(o->Car().damageZones[2], 0.0f);
  o->SetCarWord(3, 0x7F000000);
  EXPECT_EQ(o->Car().damageZones[3], 100.0f);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(Object3D, AMissingSceneryModelLeavesTheObjectEmptyAndItsSettersSafe) {
  // No scene model of that name is in the sample's model folder.
  FE3DObject o(FE3DObject::kSceneryKind, "nosuchroom", -1, -1, -1, -1, 0, -1, 0, nullptr);
  EXPECT_EQ(o.GetModel(), nullptr);
  EXPECT_TRUE(testing_support::warning_contains("the model \"")) << testing::PrintToString(testing_support::warnings());
  o.Draw();
  o.DrawSecondary();
  o.SetColourPackage(2);
  o.SetRaceNumber(3);
  o.SetBodyStyle(1, nullptr);
  o.SetAnimationLevel(1, 100);
  EXPECT_EQ(o.GetAnimationLevel(1), 100);
  EXPECT_EQ(o.Setup().raceNumber, 3);
  EXPECT_TRUE(testing_support::errors().empty());
  // An empty car name takes the default car model.
  FE3DObject car(FE3DObject::kCarKind, "", kGreen, 0, 0, 0, 1, -1, 0, nullptr);
  ASSERT_NE(car.GetModel(), nullptr);
  EXPECT_NEAR(car.Car().halfExtent.z, 2.25f, 1e-4f);
}

// The menus load a car by its model code, without ".crp" (the 3D car
// control passes the car list's code): the sample's cars read their paint
// settings under that name as the race does under the file's, so the
// menus' car has the race car's painted pages.
TEST_F(Object3D, ACarLoadedByItsModelCodeHasThePagesOfItsFile) {
  for (const char* code : {"refcar", "postship"}) {
    SCOPED_TRACE(code);
    const std::string file = std::string(code) + ".crp";
    FE3DObject byFile(FE3DObject::kCarKind, file.c_str(), kGreen, 0, 0, 0, 1, -1, 0, nullptr);
    FE3DObject byCode(FE3DObject::kCarKind, code, kGreen, 0, 0, 0, 1, -1, 0, nullptr);
    ASSERT_NE(byFile.GetModel(), nullptr);
    ASSERT_NE(byCode.GetModel(), nullptr);
    EXPECT_GT(byFile.GetModel()->Paint().PageCount(), 0);
    EXPECT_EQ(byCode.GetModel()->Paint().PageCount(), byFile.GetModel()->Paint().PageCount());
  }
}

// ---- a frame ----

class Object3DFrame : public RenderContextTest {
 protected:
  void SetUp() override {
    RenderContextTest::SetUp();
    PlayerInfo_SetName("Ines Varga");
  }
  void TearDown() override {
    object_.reset();
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    CarRender_Shutdown();
    MethodCache_Destroy();
    InstallPaths_Free();
    PlayerInfo_SetName("");
    RenderContextTest::TearDown();
  }
  std::unique_ptr<FE3DObject> object_;
  GameRenderView* view_ = nullptr;
};

struct Rgb {
  int r, g, b;
};

TEST_F(Object3DFrame, ASoftFrameShowsThePosedCarInsideItsProjectedBounds) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  FESample_UseFolders();
  GfxOptions_Get().frontendMode = 1;
  GfxOptions_Get().carMethodFlags = 1;
  MethodCache_Create();
  RegisterGameLayers();
  R3DObjectLayers_Register();
  CarRender_Init();
  TexBudget_SetupFrontend();
  // A frame was drawn before the object is made: the textures are uploaded.
  FEShapeCache_UploadTextures();
  const uint32_t background = 0xFF101030u;
  view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, background, 1, 100);
  // The car side on to the camera, its ground a metre below the eye and
  // nine ahead, two to the right.
  const Vec3 ground{2.0f, -1.0f, 9.0f};
  object_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kBlue, 0, 1, -1, 0, nullptr);
  ASSERT_NE(object_->GetModel(), nullptr);
  // Package 1 of the sample packages ("package2"): bands 0-8 colour 0,
  // 9-17 colour 1; package 2: band b colour b % 4.
  const CarPaint& paint = object_->GetModel()->Paint();
  EXPECT_EQ(paint.bands[0], uint32_t(kGreen));
  EXPECT_EQ(paint.bands[9], uint32_t(kBlue));
  EXPECT_EQ(paint.bands[14], uint32_t(kBlue));
  object_->SetColourConfig1(int32_t(0xFF0000FFu));
  object_->SetColourPackage(2);
  EXPECT_EQ(paint.bands[9], 0xFF0000FFu);
  EXPECT_EQ(paint.bands[3], 3u);
  EXPECT_EQ(paint.bands[4], uint32_t(kGreen));
  EXPECT_EQ(object_->Setup().stripePackage, 2);
  object_->SetRotationY(0.25f);
  object_->SetPosition(ground.x, ground.y, ground.z);
  // The body's light, as a room fills it before each draw: grey, so a
  // green face can only be the paint (colour 0) of the car's page.
  R3DLighting& light = object_->GetModel()->Lighting();
  for (int k = 0; k < 3; ++k) {
    light.base[k] = EnvColour{1.0f, 0.5f, 0.5f, 0.5f};
    light.lit[k] = EnvColour{1.0f, 0.3f, 0.3f, 0.3f};
  }
  // The next frame's upload.
  FEShapeCache_UploadTextures();
  ctx_->BeginView(view_);
  object_->Draw();
  ctx_->FlushBuckets();
  std::vector<uint16_t> px(640 * 480);
  ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);

  // The reference car's body box (x +-0.9, y 0..1.3, z +-2.25 on its
  // ground) turned a quarter about y: 4.5 across, 1.8 deep.
  std::vector<float> corners;
  for (float x : {-2.25f, 2.25f})
    for (float y : {0.0f, 1.3f})
      for (float z : {-0.9f, 0.9f}) corners.insert(corners.end(), {ground.x + x, ground.y + y, ground.z + z});
  std::vector<float> screen(4 * 8);
  Camera* cam = Camera::Current();
  ASSERT_NE(cam, nullptr);
  cam->ProjectPoints(8, corners.data(), screen.data());
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int i = 0; i < 8; ++i) {
    x0 = std::fmin(x0, screen[4 * i]);
    x1 = std::fmax(x1, screen[4 * i]);
    y0 = std::fmin(y0, screen[4 * i + 1]);
    y1 = std::fmax(y1, screen[4 * i + 1]);
  }
  // The menus show the pop-up headlights up: they stand up to their length
  // over the roof near its front end (either end of the turned body).
  std::vector<float> pods;
  for (float x : {-2.25f, 2.25f})
    for (float z : {-0.9f, 0.9f}) pods.insert(pods.end(), {ground.x + x, ground.y + 1.3f + tools::kCarPopUpLength, ground.z + z});
  std::vector<float> podScreen(4 * 4);
  cam->ProjectPoints(4, pods.data(), podScreen.data());
  float top = y0;
  for (int i = 0; i < 4; ++i) top = std::fmin(top, podScreen[4 * i + 1]);
  ASSERT_GT(x0, 10.0f);
  ASSERT_LT(x1, 630.0f);
  ASSERT_GT(y0, 10.0f);
  ASSERT_LT(y1, 470.0f);
  auto at = [&](float x, float y) {
    const uint16_t v = px[size_t(int(y)) * 640 + size_t(int(x))];
    return Rgb{int((v >> 11) & 31) * 255 / 31, int((v >> 5) & 63) * 255 / 63, int(v & 31) * 255 / 31};
  };
  const uint16_t clear = uint16_t(((background >> 19) & 31) << 11 | ((background >> 10) & 63) << 5 | ((background >> 3) & 31));
  auto isClear = [&](float x, float y) { return px[size_t(int(y)) * 640 + size_t(int(x))] == clear; };
  // Inside: the paint of the car's page under the grey light, in two
  // bands of the side face across its width.  The face shows the page
  // upright: the body band (band 0: colour 0) on its upper part, the
  // stripe (band 9: colour 1 under package 2) below its middle.  A face
  // showing the light alone is grey.
  const float cx = (x0 + x1) / 2, h = y1 - y0, w = x1 - x0;
  struct Band {
    const char* name;
    float fy;  // down the box's projection
    uint32_t paint;
    std::vector<float> across;  // the probes across the width
  } bands[] = {{"body, high", 0.155f, uint32_t(kGreen), {-0.4f, -0.3f, 0.3f, 0.4f}},
               {"body, upper", 0.27f, uint32_t(kGreen), {-0.4f, -0.3f, 0.3f, 0.4f}},
               {"stripe", 0.44f, 0xFF0000FFu, {-0.4f, -0.15f, 0.0f, 0.15f, 0.4f}}};
  // The side face spans y 0.3..1.3 over the wheels (the box's top 77%);
  // the wheels stand about 0.22..0.36 of the width off the centre, so the
  // probes keep clear of them.  The door stands in the middle: its window
  // across the body band, its panel carrying the page on across the stripe.
  for (const Band& b : bands) {
    const Rgb paint{int(b.paint >> 16 & 255), int(b.paint >> 8 & 255), int(b.paint & 255)};
    for (float fx : b.across) {
      const Rgb c = at(cx + fx * w, y0 + b.fy * h);
      // The paint scaled by the light's share: every channel in proportion
      // (within the 5-6-5 steps) and the face neither black nor full.
      const float k = float(std::max({c.r, c.g, c.b})) / float(std::max({paint.r, paint.g, paint.b}));
      const bool painted = k > 0.2f && k < 0.9f && std::abs(c.r - k * paint.r) <= 12 &&
                           std::abs(c.g - k * paint.g) <= 12 && std::abs(c.b - k * paint.b) <= 12;
      EXPECT_TRUE(painted) << b.name << " at " << fx << ": " << c.r << "," << c.g << "," << c.b;
    }
  }
  // Outside: the background all round, 4 pixels off the bounds.
  for (float t = 0; t <= 1.0f; t += 0.125f) {
    EXPECT_TRUE(isClear(x0 - 4, y0 + t * h)) << "left " << t;
    EXPECT_TRUE(isClear(x1 + 4, y0 + t * h)) << "right " << t;
    EXPECT_TRUE(isClear(x0 + t * w, top - 4)) << "above " << t;
    EXPECT_TRUE(isClear(x0 + t * w, y1 + 4)) << "below " << t;
  }
  EXPECT_TRUE(testing_support::errors().empty()) << testing::PrintToString(testing_support::errors());
}

}  // namespace
