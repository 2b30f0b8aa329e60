// Car lights: flare brightness by facing (directional types only near
// their axis), size, depth bias and missing textures; the LOD's lights by
// switch, intensity and mirrored twin; headlight beams at night.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/common/render/r3d_lod.h"
#include "game/common/render/r3d_lod_lights.h"
#include "game/common/world/track_spec.h"
#include "kiln/cmn/shape.h"
#include "support/utility/udata_file.h"
#include "tools/lib/car_light_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/model_writer.h"

namespace {

// The pool knows the glow and the glint, not the spike.
Texture* const kGlow = reinterpret_cast<Texture*>(uintptr_t(0x100));
Texture* const kGlint = reinterpret_cast<Texture*>(uintptr_t(0x200));
Texture* FindTexture(const char* name) {
  if (std::strcmp(name, "CARG") == 0) return kGlow;
  if (std::strcmp(name, "GLNT") == 0) return kGlint;
  return nullptr;
}

// A flare at the object's origin whose light faces along -z of the object
// (B x A), A and B of length 0.2.
CarFlareRecord Flare(uint8_t type) {
  ByteWriter w;
  ModelCarLight l;
  l.a[1] = -0.2f;
  l.type = type;
  l.colours[0] = 0xFF102030u;
  l.colours[1] = 0xFF405060u;
  ModelWriter_CarLightEffect(w, l);
  CarFlareRecord f;
  EXPECT_TRUE(CarFlareRecord::Read(w.buffer().data() + CarFlareRecord::kEffectOffset,
                                   w.buffer().size() - CarFlareRecord::kEffectOffset, &f));
  return f;
}

// The eye at the origin looking along +z; an identity projection.
class Lights : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.camera.Identity();
    view_.viewProjection.SetIdentity();
    view_.depthFactor = 1.0f;
    view_.texture = &FindTexture;
    CarLights_SetView(&view_);
    CarLights_TakeDrawn();
  }
  void TearDown() override {
    CarLights_SetView(nullptr);
    CarLights_TakeDrawn();
    TrackSpec_Current().SetNight(0);
  }
  // The object turned by `degrees` about y, 10 ahead of the eye.
  static Matrix4 Ahead(float degrees) {
    Matrix4 m, t;
    m.SetRotation(degrees, 0, 1, 0);
    t.SetTranslation(0, 0, 10);
    m.PostMultiply(t);
    return m;
  }
  // The written model, loaded into file_.
  void Load(CrpWriter& w) {
    ASSERT_TRUE(w.Build(&bytes_));
    ASSERT_TRUE(file_.LoadFromMemory(bytes_.data(), bytes_.size(), true));
  }
  CarLightView view_;
  std::vector<uint8_t> bytes_;
  UDataFile file_;
};

}  // namespace

TEST_F(Lights, FlaresShineByFacingAndDirectionalTypesOnlyNearTheirAxis) {
  struct Case {
    uint8_t type;
    float degrees;  // the light turned away from the eye
    std::vector<Texture*> layers;
    uint32_t alpha;
  };
  const Case cases[] = {
      {0, 0, {kGlow}, 255},  // the spike is not in the pool
      {0, 19, {kGlow}, 241},   // cos 19 = 0.9455
      {4, 0, {kGlow, kGlint}, 255},
      {4, 16, {kGlow, kGlint}, 58},  // (0.9613 - 0.95) x 20 x 255
      {4, 19, {}, 0},                // past about 18 degrees
      {0, 180, {}, 0},               // facing away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << c.degrees);
    CarLightFlare_Draw(Flare(c.type), 0, Ahead(c.degrees), 1.0f);
    std::vector<CarLightDrawn> d = CarLights_TakeDrawn();
    ASSERT_EQ(d.size(), c.layers.size());
    for (size_t k = 0; k < d.size(); ++k) {
      EXPECT_FALSE(d[k].beam);
      EXPECT_EQ(d[k].texture, c.layers[k]);
      EXPECT_NEAR(double(d[k].colours[0] >> 24), double(c.alpha), 1.0);
      EXPECT_EQ(d[k].colours[0] & 0xFFFFFF, k == 0 ? 0x102030u : 0x405060u);
    }
  }
}

TEST_F(Lights, AFlareIsACameraFacingSquareSizedByItsVectorsWithADistanceBias) {
  CarLightFlare_Draw(Flare(0), 0, Ahead(0), 0.5f);
  std::vector<CarLightDrawn> d = CarLights_TakeDrawn();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].count, 4);
  EXPECT_EQ(d[0].colours[0] >> 24, 128u);  // half intensity
  // Equal A and B: a square of half side |A| x brightness around the light.
  float cx = 0, cy = 0;
  for (const Vec4& v : std::vector<Vec4>(d[0].vertices, d[0].vertices + 4)) {
    EXPECT_FLOAT_EQ(v.z, 10.0f);
    cx += v.x / 4;
    cy += v.y / 4;
    EXPECT_NEAR(std::fabs(v.x), 0.1f, 0.01f);
    EXPECT_NEAR(std::fabs(v.y), 0.1f, 0.01f);
  }
  EXPECT_NEAR(cx, 0.0f, 1e-5f);
  EXPECT_NEAR(cy, 0.0f, 1e-5f);
  // Bias: brightness x -20000 x depth factor / squared distance.
  EXPECT_EQ(d[0].bias, -100);
  // Behind the eye nothing is drawn.
  Matrix4 behind;
  behind.SetTranslation(0, 0, -10);
  CarLightFlare_Draw(Flare(0), 0, behind, 1.0f);
  EXPECT_TRUE(CarLights_TakeDrawn().empty());
}

TEST_F(Lights, TheLodDrawsSwitchedLightsTheirTwinsAndBeamsAtNight) {
  // One article: light 2 at x = 0.5, with a twin on light 3 and a beam.
  CrpWriter w;
  ModelArticleDesc a;
  a.lods = {{1, 1, 0, 0, 1, 100}};
  a.vertexChunks = {{1, {0, 0, 0, 1}}};
  a.light = 2;
  ModelCarLight l;
  l.position[0] = 0.5f;
  l.a[1] = -0.2f;
  l.flags = 8;
  l.twinLight = 3;
  l.beam = 1;
  a.lights = {l};
  ModelWriter_AddArticle(w.Root(), a);
  ASSERT_NO_FATAL_FAILURE(Load(w));
  R3DCarState car;
  R3DCarLOD lod(&car, 1);
  lod.Build(file_.Root());
  ASSERT_EQ(lod.IsBuilt(), 1);

  struct Case {
    const char* name;
    bool main, twin;
    int16_t night;
    bool frontend;
    std::vector<float> flareX;  // the flares' centres, in order
    int beams;
  };
  const Case cases[] = {
      {"all off", false, false, 0, false, {}, 0},
      {"main by day", true, false, 0, false, {0.5f}, 0},
      {"twin only", false, true, 0, false, {-0.5f}, 0},
      {"both at night", true, true, 1, false, {0.5f, -0.5f}, 2},
      {"both at night in the frontend", true, true, 1, true, {0.5f, -0.5f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car.SetLight(2, c.main, 1.0f);
    car.SetLight(3, c.twin, 0.5f);
    car.frontend = c.frontend;
    TrackSpec_Current().SetNight(c.night);
    lod.DrawLightFlares(Ahead(0));
    std::vector<float> flares;
    int beams = 0;
    for (const CarLightDrawn& d : CarLights_TakeDrawn()) {
      if (d.beam) {
        ++beams;
        EXPECT_EQ(d.count, 18);
        EXPECT_EQ(d.texture, nullptr);
        EXPECT_EQ(d.colours[0], 0x10FFFFFFu);  // near ring faint, far ring clear
        EXPECT_EQ(d.colours[1], 0x00FFFFFFu);
        // The far ring lies 8 along the car's forward axis (-z of the object).
        EXPECT_NEAR(d.vertices[1].z - d.vertices[0].z, -8.0f, 0.5f);
        continue;
      }
      float x = 0;
      for (int k = 0; k < 4; ++k) x += d.vertices[k].x / 4;
      flares.push_back(x);
      // The twin shines at its own light's intensity.
      EXPECT_EQ(d.colours[0] >> 24, x < 0 ? 128u : 255u);
    }
    ASSERT_EQ(flares.size(), c.flareX.size());
    for (size_t k = 0; k < flares.size(); ++k) EXPECT_NEAR(flares[k], c.flareX[k], 1e-4f);
    EXPECT_EQ(beams, c.beams);
  }
}

TEST_F(Lights, TheReferenceCarsHeadlightsShineForwardAndItsTailLightsBack) {
  CrpWriter w;
  CarLightWriter_AddLights(w.Root(), -2.25f, 2.25f, 0.6f, 0.6f);
  ASSERT_NO_FATAL_FAILURE(Load(w));
  R3DCarState car;
  R3DCarLOD lod(&car, 1);
  lod.Build(file_.Root());
  ASSERT_EQ(lod.IsBuilt(), 2);
  // The car's matrix as the object makes it (x and z of the model negated),
  // 10 ahead of the eye, turned to face it or away from it.
  auto place = [](float degrees) {
    Matrix4 m, turn, t;
    m.SetScale(-1, 1, -1, 1);
    turn.SetRotation(degrees, 0, 1, 0);
    t.SetTranslation(0, 0, 10);
    m.PostMultiply(turn);
    m.PostMultiply(t);
    return m;
  };
  struct Case {
    const char* name;
    int first;  // lights first and first + 1 on
    float degrees;
    size_t flares;
  };
  const Case cases[] = {
      {"headlights from the front", 0, 180, 2},
      {"headlights from behind", 0, 0, 0},
      {"tail lights from behind", 2, 0, 2},
      {"tail lights from the front", 2, 180, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i) car.SetLight(i, i == c.first || i == c.first + 1, 1.0f);
    lod.DrawLightFlares(place(c.degrees));
    EXPECT_EQ(CarLights_TakeDrawn().size(), c.flares);
  }
}

TEST(CarLightsEntry, SetLightBoundsAndBlinkPhases) {
  R3DCarState car;
  car.SetLight(13, true, 0.25f);
  car.SetLight(14, true, 1.0f);  // past the lights: ignored
  car.SetLight(-1, true, 1.0f);
  EXPECT_EQ(car.lightSwitches[13], 1);
  EXPECT_EQ(car.lightIntensities[13], 0.25f);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(car.lightSwitches[i], 0) << i;
  // A phase per half second: ticks at 1000 a second.
  EXPECT_EQ(R3DCarState::BlinkPhase(499, 1000), 0);
  EXPECT_EQ(R3DCarState::BlinkPhase(500, 1000), 1);
  EXPECT_EQ(R3DCarState::BlinkPhase(1500, 1000), 3);
  EXPECT_EQ(R3DCarState::BlinkPhase(1500, 1), 0);
}

// The sample car bank's flare textures: the glow and the sun's glint are
// shapes in their alpha, clear along the whole square's edge (a square
// flare would show its edges as a hard box, and its stair-stepped rim on
// the body), solid in the middle; the star's spikes leave clear wedges
// between them.
TEST(CarFlareTextures, TheSampleFlaresFadeToClearEdgesAndTheStarHasSpikes) {
  std::vector<uint8_t> bank = tools::CarCommonBank();
  ASSERT_FALSE(bank.empty());
  const ShapeBank* b = reinterpret_cast<const ShapeBank*>(bank.data());
  auto alphaAt = [](const Shape* s, int x, int y) {
    const int w = s->bytes[4] | s->bytes[5] << 8;
    return int(s->bytes[16 + 4 * (y * w + x) + 3]);
  };
  for (const char* name : {"CARG", "SPIK", "GLNT", "FEGL"}) {
    SCOPED_TRACE(name);
    const Shape* s = SHAPE_find(b, name);
    ASSERT_NE(s, nullptr);
    const int w = s->bytes[4] | s->bytes[5] << 8, h = s->bytes[6] | s->bytes[7] << 8;
    ASSERT_GE(w, 16);
    ASSERT_EQ(w, h);
    int edge = 0;
    for (int i = 0; i < w; ++i)
      edge = std::max({edge, alphaAt(s, i, 0), alphaAt(s, i, h - 1), alphaAt(s, 0, i), alphaAt(s, w - 1, i)});
    EXPECT_EQ(edge, 0);
    EXPECT_GE(alphaAt(s, w / 2, h / 2), 200);
  }
  // The star: along its upright spike, halfway out, it shows; turned a
  // sixteenth of a turn from it, it is clear.
  const Shape* spik = SHAPE_find(b, "SPIK");
  ASSERT_NE(spik, nullptr);
  const int n = spik->bytes[4] | spik->bytes[5] << 8;
  EXPECT_GT(alphaAt(spik, n / 2, n / 4), 30);
  const float a = 3.14159265f / 8.0f;
  EXPECT_EQ(alphaAt(spik, n / 2 + int(std::lround(std::sin(a) * n / 4)), n / 2 - int(std::lround(std::cos(a) * n / 4))),
            0);
}
